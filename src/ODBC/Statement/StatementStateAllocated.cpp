/*
 * Answers ODBC calls for a statement that holds neither a prepared nor an executed text.
 * Construction strips the statement of its query manager, so the calls that need one to describe,
 * execute or fetch throw HY010 and leave the state as it is. Two paths lead out of here: direct
 * execution, whose next state depends on the return code, and catalog functions, which open a
 * cursor at once. Ending a transaction and asking for more results succeed trivially or report no
 * data, since there is no result to act on.
 */
#include "ODBC/Statement/StatementStateAllocated.h"

#include "ODBC/Attributes/StatementAttributes.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/QueryManager/QueryManager.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Statement/StatementStateCursor.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

namespace Drovo::ODBC
{
    using Support::drovo_wstring;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "StatementStateAllocated";
    }

    // Building this object already changes the statement: the prepared flag and the query manager
    // are cleared here, not when the state is installed. Create it only once the statement is
    // really to give up what it held. The pointer is dereferenced at once, so it must not be null.
    StatementStateAllocated::StatementStateAllocated(Statement* in_statement) : StatementState(in_statement)
    {
        m_statement->SetPrepared(false);
        m_statement->SetQueryManager(nullptr);
    }

    StatementStateResult StatementStateAllocated::SQLColAttributeW(SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                                                                   SQLSMALLINT*, SQLLEN*)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLColAttributeW", "unused");
        ThrowFunctionSequenceError();
    }

    void StatementStateAllocated::SQLDescribeColW(SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                                                  SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLDescribeColW", "unused");
        ThrowFunctionSequenceError();
    }

    // With no cursor open, commit and rollback have the same effect on the statement, so neither
    // argument is looked at and the state is kept.
    StatementStateResult StatementStateAllocated::EndTransaction(SQLSMALLINT, bool)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "EndTransaction", "unused");
        return StatementStateResult(SQL_SUCCESS);
    }

    StatementStateResult StatementStateAllocated::SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExecDirectW", "unused");
        SQLRETURN result = SQL_ERROR;
        try
        {
            result = DoExecDirect(in_statementText, in_textLength);
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExecDirectW");
            // A throw returns no next state, so the statement stays in this one, which must hold
            // no query manager; whatever the failed attempt installed is dropped before the
            // exception goes on.
            m_statement->SetQueryManager(nullptr);
            throw;
        }
        // Reached only when nothing was thrown. SQL_NEED_DATA, for example, leads to S8, while
        // SQL_SUCCESS leads to S5 with a result set and to S4 without one.
        return AfterExecute(result);
    }

    // Only a prepared statement can be executed this way. ThrowFunctionSequenceError is declared
    // noreturn, which is why no return statement follows.
    StatementStateResult StatementStateAllocated::SQLExecute()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExecute", "unused");
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateAllocated::SQLFetch()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLFetch", "unused");
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateAllocated::SQLFetchScroll(SQLSMALLINT, SQLLEN)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLFetchScroll", "unused");
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateAllocated::SQLGetData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLGetData", "unused");
        ThrowFunctionSequenceError();
    }

    void StatementStateAllocated::SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value,
                                                  SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLGetStmtAttrW", "unused");
        // The row number exists only while a cursor is on a row, hence 24000 here and not HY010.
        // The other attributes can be read before anything is prepared.
        if (SQL_ATTR_ROW_NUMBER == in_attribute)
        {
            ThrowInvalidCursorState();
        }
        m_statement->GetAttributes()->GetAttribute(in_attribute, out_value, in_bufferLength, out_stringLength);
    }

    StatementStateResult StatementStateAllocated::SQLMoreResults()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLMoreResults", "unused");
        // Having no further result is not an error: the caller gets SQL_NO_DATA, and the null next
        // state keeps the statement where it is.
        return StatementStateResult(SQL_NO_DATA);
    }

    void StatementStateAllocated::SQLNumParams(SQLSMALLINT*)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLNumParams", "unused");
        ThrowFunctionSequenceError();
    }

    void StatementStateAllocated::SQLNumResultCols(SQLSMALLINT*)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLNumResultCols", "unused");
        ThrowFunctionSequenceError();
    }

    void StatementStateAllocated::SQLRowCount(SQLLEN*)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLRowCount", "unused");
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateAllocated::SQLSetPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLSetPos", "unused");
        ThrowFunctionSequenceError();
    }

    StatementStateResult
    StatementStateAllocated::ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                    const std::vector<Support::Variant>& in_arguments)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "ExecuteCatalogFunction", "unused");
        // Nothing is held here, so a failure simply propagates and the statement stays in S1.
        DoExecuteCatalogFunction(in_catalogFunctionId, in_arguments);
        // Built only after the catalog call has succeeded. A catalog function yields a result set,
        // so the cursor state is chosen directly, without StateForCurrentResult.
        return StatementStateResult(std::make_unique<StatementStateCursor>(m_statement, false), SQL_SUCCESS);
    }
}
