// FixedWidthOutputCellConverter: writes one whole output-parameter value per call through one
// SQL-to-C converter, for targets that are not filled piecewise (numbers, dates, and any pair
// that the output data strategies do not serve). The converter is made again when the target's
// C type changes.
#ifndef DROVO_ODBC_DATAPROCESSING_FIXEDWIDTHOUTPUTCELLCONVERTER_H
#define DROVO_ODBC_DATAPROCESSING_FIXEDWIDTHOUTPUTCELLCONVERTER_H

#include "ODBC/DataProcessing/CellConverter.h"
#include "Support/AutoPtr.h"

#include <sqlext.h>

namespace Drovo::Support
{
    class ISqlToCConverter;
}

namespace Drovo::ODBC
{
    class FixedWidthOutputCellConverter final : public CellConverter
    {
    public:
        FixedWidthOutputCellConverter(DSI::IConnection& in_connection, DiagManager& in_diagMgr,
                                      std::uint16_t in_paramNumber, Support::SqlData& in_value);
        ~FixedWidthOutputCellConverter() override;

        // The application's buffer of the current set.
        void SetTarget(Support::SqlCData& in_target);

        // Warnings are posted for (in_row, parameter); errors are thrown. A NULL value writes
        // SQL_NULL_DATA, or answers CONVERT_NULL_WITHOUT_INDICATOR without an indicator.
        ConvertResult Convert(SQLLEN* out_length, SQLLEN* out_indicator, std::int64_t in_row);

    private:
        Support::AutoPtr<Support::ISqlToCConverter> m_converter;
        Support::SqlCData* m_target = nullptr;
        std::int16_t m_targetCType = 0;
    };
}

#endif
