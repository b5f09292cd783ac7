/*
 * Runs the exchange in which the application supplies parameter values after execution has begun.
 * SQLParamData names the next parameter that awaits data, SQLPutData delivers its value in one or
 * more pieces, and the SQLParamData after the last value completes the execution. StatementState8,
 * StatementState9 and StatementState10 mark the position in that exchange and pass
 * m_needDataSource along, which tells where to return on failure or cancel. Both steps run inside
 * Supplying, which turns exceptions into posted errors and ends the exchange. Nearly all other
 * calls are refused as out of sequence.
 */
#include "ODBC/Statement/StatementStateNeedData.h"

#include "DSI/Interfaces/IResult.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/Descriptor/ImplRowDescriptor.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/QueryManager/QueryManager.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Statement/StatementState1.h"
#include "ODBC/Statement/StatementStateCursor.h"
#include "ODBC/Statement/StatementStateExecuted.h"
#include "ODBC/Statement/StatementStatePrepared.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

#include <new>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        // Used where the shared base logs for itself. The numbered states pass their own names, so
        // the log shows which one took the call.
        constexpr const char* LOG_CLASS = "StatementStateNeedData";
    }

    // ---- Calls that have no place in a data-at-execution sequence ----

    void StatementStateNeedData::SQLBindCol(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
    {
        // Throws and does not return, which is why the refusing functions below need no return
        // value. The exchange itself is unaffected, and the application can carry on with it.
        ThrowFunctionSequenceError();
    }

    void StatementStateNeedData::SQLBindParameter(SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                                                  SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
    {
        ThrowFunctionSequenceError();
    }

    std::unique_ptr<StatementState> StatementStateNeedData::SQLCloseCursor()
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::SQLColAttributeW(SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                                                                  SQLSMALLINT*, SQLLEN*)
    {
        ThrowFunctionSequenceError();
    }

    void StatementStateNeedData::SQLDescribeColW(SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                                                 SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::EndTransaction(SQLSMALLINT, bool)
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::SQLExecDirectW(SQLWCHAR*, SQLINTEGER)
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::SQLExecute()
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::SQLFetch()
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::SQLFetchScroll(SQLSMALLINT, SQLLEN)
    {
        ThrowFunctionSequenceError();
    }

    std::unique_ptr<StatementState> StatementStateNeedData::SQLFreeStmt(SQLUSMALLINT)
    {
        // Refused for every option, SQL_CLOSE included; SQLCancel is the call that gives up the
        // exchange.
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::SQLGetData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
    {
        ThrowFunctionSequenceError();
    }

    void StatementStateNeedData::SQLGetStmtAttrW(SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::SQLMoreResults()
    {
        ThrowFunctionSequenceError();
    }

    void StatementStateNeedData::SQLNumParams(SQLSMALLINT*)
    {
        ThrowFunctionSequenceError();
    }

    void StatementStateNeedData::SQLNumResultCols(SQLSMALLINT*)
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::SQLPrepareW(SQLWCHAR*, SQLINTEGER)
    {
        ThrowFunctionSequenceError();
    }

    void StatementStateNeedData::SQLRowCount(SQLLEN*)
    {
        ThrowFunctionSequenceError();
    }

    void StatementStateNeedData::SQLSetCursorNameW(SQLWCHAR*, SQLSMALLINT)
    {
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::SQLSetPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)
    {
        ThrowFunctionSequenceError();
    }

    void StatementStateNeedData::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER, SQLINTEGER)
    {
        // Both paths refuse the attribute and differ only in the error. A cursor attribute on a
        // prepared statement is reported as not settable now; a directly executed statement, or
        // another attribute, gives the sequence error.
        if (Statement::IsCursorAttribute(in_attribute) && m_statement->IsPrepared())
        {
            DROVO_THROW(MakeError(ODBCMessage::AttrCantBeSetNow));
        }
        ThrowFunctionSequenceError();
    }

    StatementStateResult StatementStateNeedData::ExecuteCatalogFunction(std::int32_t,
                                                                        const std::vector<Support::Variant>&)
    {
        ThrowFunctionSequenceError();
    }

    // ---- The sequence ----

    std::unique_ptr<StatementState> StatementStateNeedData::SQLCancel()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLCancel", "unused");
        // A SQLParamData or SQLPutData running on another thread owns the sequence; the data
        // store has nothing running to stop.
        if (m_statement->IsCancelable())
        {
            // A null state means no transition, so the running call keeps the state object it is
            // working in.
            return nullptr;
        }
        // The pending execution is cancelled before the next state is chosen. For a prepared
        // statement that choice still reads the query manager's metadata.
        RequireQueryManager().CancelExecute(false);
        return MakeNewLeaveNeedDataState();
    }

    // Picks the state from before the execution: a direct execution has no statement to fall back
    // on and goes to S1, a prepared one becomes prepared again.
    std::unique_ptr<StatementState> StatementStateNeedData::MakeNewLeaveNeedDataState()
    {
        switch (m_needDataSource)
        {
            case DIRECT:
                return std::make_unique<StatementState1>(m_statement);
            case PREPARED:
            {
                // A null pointer means the prepared statement yields no result columns, and the
                // flag passed on tells the prepared state which kind it is.
                DSI::IColumns* columns = RequireQueryManager().GetPrepareMetadata();
                return std::make_unique<StatementStatePrepared>(m_statement, nullptr != columns);
            }
        }
        // Reached only if m_needDataSource holds neither of the two values above.
        DROVO_ABORT("Invalid need data source %d", static_cast<int>(m_needDataSource));
    }

    // Wraps one step of the exchange. Whatever the step returns goes straight out, including an
    // SQL_ERROR for which NextParameter has already cancelled; only exceptions reach the cleanup
    // at the end.
    StatementStateResult StatementStateNeedData::Supplying(const char* in_class, const char* in_function,
                                                           const std::function<StatementStateResult()>& in_step)
    {
        try
        {
            return in_step();
        }
        catch (const std::bad_alloc&)
        {
            m_statement->GetDiagManager().PostError(MakeError(ODBCMessage::MemAllocErr));
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement->GetLog(), LOG_NAMESPACE, in_class, in_function);
        }
        catch (...)
        {
            m_statement->GetDiagManager().PostError(ErrorException::GetCurrentExceptionAsErrorException());
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement->GetLog(), LOG_NAMESPACE, in_class, in_function);
        }
        // The application must execute again: nothing of this sequence survives.
        RequireQueryManager().CancelExecute(false);
        return StatementStateResult(MakeNewLeaveNeedDataState(), SQL_ERROR);
    }

    // Either announces the next parameter that awaits data or, when none is left, completes the
    // execution and moves to the state that fits its result. in_mayComplete says whether finding
    // none is legitimate at this point.
    StatementStateResult StatementStateNeedData::NextParameter(SQLPOINTER* out_value, bool in_mayComplete)
    {
        QueryManager& manager = RequireQueryManager();
        QueryExecutor& executor = manager.GetQueryExecutor();
        AppDescriptor& apd = *m_statement->GetAPD();
        ImplParamDescriptor& ipd = *m_statement->GetIPD();
        // Both descriptor locks are held until the function returns, so the bindings stay put
        // during CompleteExecution too. The APD is locked before the IPD; keep that order in other
        // code that takes both.
        CriticalSectionLock apdLock(apd.GetLock());
        CriticalSectionLock ipdLock(ipd.GetLock());
        // A separate flag is needed because the token is the application's own value and may
        // itself be null.
        bool found = false;
        SQLPOINTER token = executor.GetNextNeedDataPtr(found);
        if (found)
        {
            // The exchange advances even if the application does not ask for the token.
            if (nullptr != out_value)
            {
                *out_value = token;
            }
            return StatementStateResult(std::make_unique<StatementState9>(m_statement, m_needDataSource),
                                        SQL_NEED_DATA);
        }
        // The sequence starts only when a parameter awaits data.
        DROVO_ASSERT_NAMED("needMoreData", in_mayComplete);
        // Clears messages left from earlier steps, so that what remains afterwards belongs to the
        // completed execution.
        m_statement->GetDiagManager().Clear();
        const SQLRETURN result = executor.CompleteExecution();
        if (SQL_ERROR == result)
        {
            // A returned error does not pass through the handlers in Supplying, so the same cancel
            // and state change are done here.
            manager.CancelExecute(false);
            return StatementStateResult(MakeNewLeaveNeedDataState(), SQL_ERROR);
        }
        DSI::IResult* current = manager.GetCurrentResult();
        // A missing current result is treated like a row count and leads to the executed state.
        const bool isResultSet = (nullptr != current) && (DSI::RESULT_RESULT_SET == current->GetResultType());
        {
            ImplRowDescriptor& ird = *m_statement->GetIRD();
            CriticalSectionLock lock(ird.GetLock());
            // The IRD is updated before the new state takes over, so a cursor finds its columns
            // described. Without a result set, null removes the columns of an earlier one.
            ird.SetColumns(isResultSet ? current->GetSelectColumns() : nullptr);
        }
        if (isResultSet)
        {
            // The false argument means nothing has been fetched yet. The completion's own result
            // code is passed on, so a warning is not lost.
            return StatementStateResult(std::make_unique<StatementStateCursor>(m_statement, false), result);
        }
        return StatementStateResult(std::make_unique<StatementStateExecuted>(m_statement), result);
    }

    StatementStateResult StatementStateNeedData::PutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd)
    {
        RequireQueryManager().GetQueryExecutor().PutData(in_data, in_strLenOrInd);
        // No new state is returned, so StatementState10 stays in place while further pieces
        // arrive.
        return StatementStateResult(SQL_SUCCESS);
    }

    StatementStateResult StatementState8::SQLParamData(SQLPOINTER* out_value)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, "StatementState8", "SQLParamData", "unused");
        // Passes false: the exchange has just begun, so at least one parameter must be waiting.
        return Supplying("StatementState8", "SQLParamData", [&]() { return NextParameter(out_value, false); });
    }

    StatementStateResult StatementState9::SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, "StatementState9", "SQLPutData", "unused");
        return Supplying("StatementState9", "SQLPutData",
                         [&]()
                         {
                             // Only the effect of PutData is wanted here; its result is dropped
                             // because the first piece must also move the statement to
                             // StatementState10.
                             PutData(in_data, in_strLenOrInd);
                             return StatementStateResult(
                                 std::make_unique<StatementState10>(m_statement, m_needDataSource), SQL_SUCCESS);
                         });
    }

    StatementStateResult StatementState10::SQLParamData(SQLPOINTER* out_value)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, "StatementState10", "SQLParamData", "unused");
        // Passes true, since the value just supplied may have been the last. With two such
        // parameters, the first call here returns SQL_NEED_DATA for the second one and goes back
        // to StatementState9; the next call, after its data, completes the execution.
        return Supplying("StatementState10", "SQLParamData", [&]() { return NextParameter(out_value, true); });
    }

    StatementStateResult StatementState10::SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, "StatementState10", "SQLPutData", "unused");
        // Each further call adds a piece to the same parameter; only SQLParamData ends the value.
        return Supplying("StatementState10", "SQLPutData", [&]() { return PutData(in_data, in_strLenOrInd); });
    }
}
