/*
 * Answers the ODBC calls made on a statement that has been executed and whose current result has
 * no columns to fetch. Calls that need a row or a cursor throw the invalid cursor state error
 * without touching the results. A new execution, a catalog call or SQLMoreResults replaces the
 * current result through helpers that the cursor state uses too. No abandonment check is needed
 * before that, as no cursor would be lost. LeaveResults is the way back once the results are given
 * up.
 */
#include "ODBC/Statement/StatementStateExecuted.h"

#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/QueryManager/QueryManager.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Statement/StatementState1.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

namespace Drovo::ODBC
{
    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "StatementStateExecuted";
    }

    StatementStateExecuted::StatementStateExecuted(Statement* in_statement) : StatementState(in_statement)
    {
        // Called for its check alone; the reference it returns is not used.
        RequireQueryManager();
    }

    StatementStateResult StatementStateExecuted::SQLColAttributeW(SQLUSMALLINT, SQLUSMALLINT in_fieldIdentifier,
                                                                  SQLPOINTER, SQLSMALLINT,
                                                                  SQLSMALLINT* out_stringLength,
                                                                  SQLLEN* out_numericAttribute)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLColAttributeW", "unused");
        // The column number and the text buffer are ignored, because without result columns only
        // the column count can be answered.
        return DoColAttributeOnlyCount(in_fieldIdentifier, out_stringLength, out_numericAttribute);
    }

    void StatementStateExecuted::SQLDescribeColW(SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                                                 SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)
    {
        // Describing a column fails with its own message rather than a sequence error: the call is
        // in order, but the statement produced no columns.
        DROVO_THROW(MakeError(ODBCMessage::PreparedStmtNotCursorSpec));
    }

    StatementStateResult StatementStateExecuted::EndTransaction(SQLSMALLINT in_completionType, bool in_flag)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "EndTransaction", "unused");
        // Unlike the cursor state, no branch calls CloseCursor first, since nothing is open.
        switch (CursorBehaviorAfter(in_completionType))
        {
            case SQL_CB_DELETE:
                return StatementStateResult(std::make_unique<StatementState1>(m_statement), SQL_SUCCESS);
            case SQL_CB_CLOSE:
                // With in_flag set the statement stays as it is and its row count remains
                // readable. Without it, closing behaviour ends the results here too, although
                // there is no cursor.
                if (!in_flag)
                {
                    return StatementStateResult(LeaveResults(), SQL_SUCCESS);
                }
                return StatementStateResult(SQL_SUCCESS);
            default:
                return StatementStateResult(SQL_SUCCESS);
        }
    }

    StatementStateResult StatementStateExecuted::SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExecDirectW", "unused");
        // Runs without a guard of its own: an exception from the replacement passes straight to
        // the caller.
        return ExecDirectReplacing(in_statementText, in_textLength);
    }

    StatementStateResult StatementStateExecuted::SQLExecute()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExecute", "unused");
        // Only a prepared statement can run again; one that was executed directly has to be passed
        // as text once more.
        if (!m_statement->IsPrepared())
        {
            ThrowFunctionSequenceError();
        }
        const SQLRETURN result = InternalExecute();
        if (SQL_ERROR == result)
        {
            // A failed repeat goes through LeaveResults, so a prepared statement stays prepared
            // and can be executed again. The cursor state differs: there the same failure ends in
            // S1.
            return StatementStateResult(LeaveResults(), SQL_ERROR);
        }
        return AfterExecute(result);
    }

    StatementStateResult StatementStateExecuted::SQLFetch()
    {
        // The helper throws, which is why this function and the similar ones below have no return
        // statement.
        ThrowInvalidCursorState();
    }

    StatementStateResult StatementStateExecuted::SQLFetchScroll(SQLSMALLINT, SQLLEN)
    {
        ThrowInvalidCursorState();
    }

    std::unique_ptr<StatementState> StatementStateExecuted::SQLFreeStmt(SQLUSMALLINT in_option)
    {
        std::unique_ptr<StatementState> next = StatementState::SQLFreeStmt(in_option);
        if (SQL_CLOSE == in_option)
        {
            // The query manager is told before LeaveResults, which may let go of it when the
            // statement was not prepared. The state returned by the base class is dropped for
            // SQL_CLOSE.
            RequireQueryManager().NotifyCursorClosed();
            return LeaveResults();
        }
        return next;
    }

    StatementStateResult StatementStateExecuted::SQLGetData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
    {
        ThrowInvalidCursorState();
    }

    StatementStateResult StatementStateExecuted::SQLMoreResults()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLMoreResults", "unused");
        // The next result may be rows, in which case the statement moves on to a cursor state.
        return MoveToNextResult();
    }

    StatementStateResult StatementStateExecuted::SQLSetPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)
    {
        ThrowInvalidCursorState();
    }

    void StatementStateExecuted::SQLSetCursorNameW(SQLWCHAR*, SQLSMALLINT)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLSetCursorNameW", "unused");
        ThrowInvalidCursorState();
    }

    void StatementStateExecuted::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                                 SQLINTEGER in_stringLength)
    {
        // The rule about fixed attributes lives in the shared helper, so a change there affects
        // the cursor state as well.
        SetStmtAttrOfExecutedStatement(in_attribute, in_value, in_stringLength);
    }

    StatementStateResult
    StatementStateExecuted::ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                   const std::vector<Support::Variant>& in_arguments)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "ExecuteCatalogFunction", "unused");
        // The class name is passed along so that the shared helper logs under this state.
        return ExecuteCatalogFunctionReplacing(LOG_CLASS, in_catalogFunctionId, in_arguments);
    }
}
