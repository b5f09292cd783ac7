/*
 * Logs SQLPrepare on a statement in S1 and leaves the work to the base class, whose result carries
 * the next state; the other S1 answers are inherited from StatementStateAllocated.
 */
#include "ODBC/Statement/StatementState1.h"

#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/QueryManager/QueryManager.h"
#include "ODBC/Statement/Statement.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

namespace Drovo::ODBC
{
    StatementStateResult StatementState1::SQLPrepareW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), "Drovo::ODBC", "StatementState1", "SQLPrepareW", "unused");
        return StatementState::SQLPrepareW(in_statementText, in_textLength);
    }
}
