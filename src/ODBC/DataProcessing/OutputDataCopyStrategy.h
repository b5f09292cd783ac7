// OutputDataCopyStrategy<N>: character data whose encoding is the target's, copied unchanged in
// code units of N bytes (1, 2 or 4) with an N-byte terminator. Bytes read beyond the buffer stay
// in the adaptor's chunk as leftover and are delivered by the next call without a new retrieval.
// For bound columns the total length of a truncated value is read ahead (at most the driver's
// retrieve-for-length allowance).
#ifndef DROVO_ODBC_DATAPROCESSING_OUTPUTDATACOPYSTRATEGY_H
#define DROVO_ODBC_DATAPROCESSING_OUTPUTDATACOPYSTRATEGY_H

#include "ODBC/DataProcessing/OutputDataStrategy.h"

#include <cstddef>
#include <memory>

namespace Drovo::ODBC
{
    template <std::size_t N>
    class OutputDataCopyStrategy : public OutputDataStrategy
    {
    public:
        OutputDataCopyStrategy(VariableWidthCellConverter& in_converter, std::int16_t in_cType,
                               bool in_computeTotalLength);

        ConvertResult Convert(SQLLEN* out_length, SQLLEN* out_indicator) override;

    protected:
        void OnReset() override
        {
            m_leftover = 0;
            m_sourceHasMore = true;
        }

    private:
        void SetLengthAndIndicator(SQLLEN* out_length, SQLLEN* out_indicator, std::uint64_t in_written);
        ConvertResult OnNull(SQLLEN* out_indicator);

        std::uint32_t m_leftover = 0;
        bool m_sourceHasMore = true;
    };

    // The copy strategy for in_cType: code unit 1, or for SQL_C_WCHAR the driver manager's.
    // Another code-unit size: internal error "UnsupportedCodeUnitSize".
    std::unique_ptr<OutputDataStrategy> CreateNewOutputDataCopyStrategy(VariableWidthCellConverter& in_converter,
                                                                        std::int16_t in_cType,
                                                                        bool in_computeTotalLength);
}

#endif
