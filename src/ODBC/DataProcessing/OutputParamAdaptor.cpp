/*
 * Serves one in-memory value through the chunked-read interface: the first GetData hands it over
 * whole with nothing remaining, and another read throws for as long as m_retrieved stays set.
 */
#include "ODBC/DataProcessing/OutputParamAdaptor.h"

#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"

namespace Drovo::ODBC
{
    OutputParamAdaptor::OutputParamAdaptor(Support::SqlData& in_value, std::uint16_t in_paramNumber)
        : DataAdaptor(&in_value, in_paramNumber)
    {
    }

    Support::SqlData& OutputParamAdaptor::GetData(std::uint64_t, std::int64_t)
    {
        if (m_retrieved)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::NoMoreDataToGet));
        }
        m_retrieved = true;
        m_dataRemaining = 0;
        return *m_data;
    }

    void OutputParamAdaptor::ResetSqlData(Support::SqlData& in_value)
    {
        // Swaps the holder only; m_retrieved keeps its state, so this call alone does not allow
        // another read.
        m_data = &in_value;
    }
}
