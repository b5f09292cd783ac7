/*
 * Answers the ODBC calls on a statement that has been prepared but not executed. Each method
 * refuses the call by throwing, hands it to a helper of StatementState, or returns a
 * StatementStateResult, which carries a return code and, when the statement must change state, the
 * next state object. One flag, m_isCursorSpecification, separates S3 from S2 and decides what
 * column metadata may be read. SQLExecute is the way on to a result: it first makes sure a
 * transaction is open, then executes and lets AfterExecute turn the outcome into the result.
 * EndTransaction can drop the statement back to S1.
 */
#include "ODBC/Statement/StatementStatePrepared.h"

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
        constexpr const char* LOG_CLASS = "StatementStatePrepared";
    }

    // Branches on whether the prepare described a result set. In S3 every field of a column can be
    // asked for; in S2 there are no columns to describe, so the request goes to the count-only
    // helper, which gets neither the column number nor the character buffer.
    StatementStateResult
    StatementStatePrepared::SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                             SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                             SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLColAttributeW", "unused");
        if (m_isCursorSpecification)
        {
            return DoColAttributeAllFields(in_columnNumber, in_fieldIdentifier, out_characterAttribute, in_bufferLength,
                                           out_stringLength, out_numericAttribute);
        }
        return DoColAttributeOnlyCount(in_fieldIdentifier, out_stringLength, out_numericAttribute);
    }

    void StatementStatePrepared::SQLDescribeColW(SQLUSMALLINT in_columnNumber, SQLWCHAR* out_columnName,
                                                 SQLSMALLINT in_bufferLength, SQLSMALLINT* out_nameLength,
                                                 SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                                                 SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable)
    {
        // Checked before the base class is called, so in S2 the call ends with the error and none
        // of the output arguments has been written.
        if (!m_isCursorSpecification)
        {
            DROVO_THROW(MakeError(ODBCMessage::PreparedStmtNotCursorSpec));
        }
        StatementState::SQLDescribeColW(in_columnNumber, out_columnName, in_bufferLength, out_nameLength, out_dataType,
                                        out_columnSize, out_decimalDigits, out_nullable);
    }

    // The outcome depends on the cursor behaviour that applies to this completion type, so a
    // commit and a rollback may differ. With SQL_CB_DELETE the statement goes to S1 and must be
    // prepared again before SQLExecute; with any other behaviour the result names no new state and
    // the prepared statement stays usable. The second argument plays no part here.
    StatementStateResult StatementStatePrepared::EndTransaction(SQLSMALLINT in_completionType, bool)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "EndTransaction", "unused");
        if (SQL_CB_DELETE == CursorBehaviorAfter(in_completionType))
        {
            // The data store forgets prepared statements at the end of a transaction.
            return StatementStateResult(std::make_unique<StatementState1>(m_statement), SQL_SUCCESS);
        }
        return StatementStateResult(SQL_SUCCESS);
    }

    StatementStateResult StatementStatePrepared::SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExecDirectW", "unused");
        return ExecDirectReplacing(in_statementText, in_textLength);
    }

    StatementStateResult StatementStatePrepared::SQLExecute()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExecute", "unused");
        // The transaction must be open before the statement runs. If it cannot be started,
        // SQL_ERROR is returned without a next state, so nothing has been executed and the
        // statement is still prepared.
        if (!m_statement->GetParentConnection()->BeginTransactionIfNeeded(m_statement))
        {
            return StatementStateResult(SQL_ERROR);
        }
        // InternalExecute runs first, as the argument; AfterExecute then builds the result from
        // what it returned.
        return AfterExecute(InternalExecute());
    }

    StatementStateResult StatementStatePrepared::SQLFetch()
    {
        // Reports HY010. There is no return after it, so ThrowFunctionSequenceError must leave by
        // an exception in this and the other methods that consist of this call alone.
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStatePrepared::SQLFetchScroll(SQLSMALLINT, SQLLEN)
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStatePrepared::SQLGetData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
    {
        ThrowFunctionSequenceError();
    }

    // Unlike the fetch calls this is no sequence error: with nothing executed there is no further
    // result, so the answer is SQL_NO_DATA and the state stays.
    StatementStateResult StatementStatePrepared::SQLMoreResults()
    {
        return StatementStateResult(SQL_NO_DATA);
    }

    void StatementStatePrepared::SQLRowCount(SQLLEN*)
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStatePrepared::SQLSetPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)
    {
        ThrowFunctionSequenceError();
    }

    void StatementStatePrepared::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                                 SQLINTEGER in_stringLength)
    {
        // The prepared statement was described with the cursor it asked for.
        if (Statement::IsCursorAttribute(in_attribute))
        {
            DROVO_THROW(MakeError(ODBCMessage::AttrCantBeSetNow));
        }
        StatementState::SQLSetStmtAttrW(in_attribute, in_value, in_stringLength);
    }

    StatementStateResult
    StatementStatePrepared::ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                   const std::vector<Support::Variant>& in_arguments)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "ExecuteCatalogFunction", "unused");
        return ExecuteCatalogFunctionReplacing(LOG_CLASS, in_catalogFunctionId, in_arguments);
    }
}
