// OutputDataAnsiBinaryStrategy: binary sources into any C type, and character sources into
// SQL_C_BINARY as raw bytes, through an SQL-to-C converter applied chunk by chunk. Only as many
// source bytes are read per call as fit the buffer (half of it for hexadecimal text).
#ifndef DROVO_ODBC_DATAPROCESSING_OUTPUTDATAANSIBINARYSTRATEGY_H
#define DROVO_ODBC_DATAPROCESSING_OUTPUTDATAANSIBINARYSTRATEGY_H

#include "ODBC/DataProcessing/OutputDataStrategy.h"
#include "Support/AutoPtr.h"

namespace Drovo::Support
{
    class ISqlToCConverter;
    class SqlCData;
}

namespace Drovo::ODBC
{
    class OutputDataAnsiBinaryStrategy : public OutputDataStrategy
    {
    public:
        OutputDataAnsiBinaryStrategy(VariableWidthCellConverter& in_converter, std::int16_t in_cType,
                                     bool in_computeTotalLength);
        ~OutputDataAnsiBinaryStrategy() override;

        ConvertResult Convert(SQLLEN* out_length, SQLLEN* out_indicator) override;

    private:
        Support::AutoPtr<Support::ISqlToCConverter> m_chunkConverter;
        std::int64_t m_chunkConverterLength = -1;
        Support::AutoPtr<Support::SqlCData> m_chunkTarget;
        bool m_hexExpansion;
    };
}

#endif
