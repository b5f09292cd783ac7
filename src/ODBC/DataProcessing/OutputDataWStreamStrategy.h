// OutputDataWStreamStrategy: character data transcoded into the target's encoding through a
// stream converter of the platform, chunk by chunk; the converter holds back what does not fit
// and hands it to the next call.
#ifndef DROVO_ODBC_DATAPROCESSING_OUTPUTDATAWSTREAMSTRATEGY_H
#define DROVO_ODBC_DATAPROCESSING_OUTPUTDATAWSTREAMSTRATEGY_H

#include "ODBC/DataProcessing/OutputDataStrategy.h"
#include "Support/EncodingType.h"

#include <memory>

namespace Drovo::Support
{
    class IWideStreamConverter;
}

namespace Drovo::ODBC
{
    class OutputDataWStreamStrategy : public OutputDataStrategy
    {
    public:
        OutputDataWStreamStrategy(VariableWidthCellConverter& in_converter, std::int16_t in_cType,
                                  Support::EncodingType in_targetEncoding, bool in_computeTotalLength);
        ~OutputDataWStreamStrategy() override;

        ConvertResult Convert(SQLLEN* out_length, SQLLEN* out_indicator) override;

    protected:
        void OnReset() override;

    private:
        // The full length of the value in target bytes when it can be told (read ahead within the
        // allowance), else SQL_NO_TOTAL.
        SQLLEN CalculateLengthToEnd(std::int64_t in_written);

        std::int32_t m_chunkSize;
        Support::EncodingType m_sourceEncoding;
        Support::EncodingType m_targetEncoding;
        std::unique_ptr<Support::IWideStreamConverter> m_streamConverter;
    };
}

#endif
