// FixedWidthCellConverter: converts one whole value of one result column per call, for targets
// where reading in parts makes no sense (numbers, dates, and character columns read as such).
#ifndef DROVO_ODBC_DATAPROCESSING_FIXEDWIDTHCELLCONVERTER_H
#define DROVO_ODBC_DATAPROCESSING_FIXEDWIDTHCELLCONVERTER_H

#include "ODBC/DataProcessing/OutputDataStrategy.h"
#include "Support/AutoPtr.h"

#include <cstdint>

namespace Drovo::DSI
{
    class IConnection;
    class IResult;
}

namespace Drovo::Support
{
    class ISqlToCConverter;
    class SqlCData;
    class SqlData;
}

namespace Drovo::ODBC
{
    class DiagManager;

    class FixedWidthCellConverter
    {
    public:
        // in_columnNumber counts from 1.
        FixedWidthCellConverter(DSI::IConnection& in_connection, DSI::IResult& in_result, DiagManager& in_diagMgr,
                                std::uint16_t in_columnNumber);
        ~FixedWidthCellConverter();

        FixedWidthCellConverter(const FixedWidthCellConverter&) = delete;
        FixedWidthCellConverter& operator=(const FixedWidthCellConverter&) = delete;

        // Makes the converter for in_target's C type (null is ignored).
        void SetTarget(Support::SqlCData* in_target);

        // Warnings of the conversion are posted for (in_row, column); errors are thrown.
        ConvertResult ConvertFixedWidthType(SQLLEN* out_length, SQLLEN* out_indicator, std::uint64_t in_row);

    private:
        DSI::IResult& m_result;
        Support::AutoPtr<Support::SqlData> m_sqlData;
        Support::SqlCData* m_target = nullptr;
        DiagManager& m_diagMgr;
        Support::AutoPtr<Support::ISqlToCConverter> m_converter;
        std::uint16_t m_column;
        std::int16_t m_targetCType = 0;
        DSI::IConnection& m_dsiConnection;
    };
}

#endif
