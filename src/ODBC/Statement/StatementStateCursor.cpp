/*
 * Answers the ODBC calls made on a statement while its cursor is open. The phase is fixed for the
 * life of the object: the first fetch returns a replacement state object, and later fetches return
 * a bare result code, which keeps the current one. Both fetch families end in the query manager's
 * FetchScroll but take their rowset size and output pointers from different places. Calls that
 * start a new statement must first pass RequireAbandonment, and only then may they give up the
 * cursor. Cancel, close and SQL_CLOSE share one way out, CloseCursorAndLeave.
 */
#include "ODBC/Statement/StatementStateCursor.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Attributes/StatementAttributes.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/ImplRowDescriptor.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/QueryManager/QueryManager.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Statement/StatementState1.h"
#include "ODBC/Statement/StatementStateExecuted.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

#include <optional>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::ErrorException;

    namespace
    {
        // These names label the log entries; LOG_CLASS is also handed to the shared catalog
        // helper, so that its entries appear under this state.
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "StatementStateCursor";
    }

    // This form can only choose between OPENED and FETCHED. EXTENDED_FETCHED needs the constructor
    // that takes a Phase, which After uses.
    StatementStateCursor::StatementStateCursor(Statement* in_statement, bool in_hasFetched)
        : StatementStateCursor(in_statement, in_hasFetched ? Phase::FETCHED : Phase::OPENED)
    {
    }

    StatementStateCursor::StatementStateCursor(Statement* in_statement, Phase in_phase)
        : StatementState(in_statement), m_phase(in_phase)
    {
        // The returned reference is dropped on purpose. The call is here for its refusal when the
        // statement has no query manager, so that no cursor state comes into being without one.
        RequireQueryManager();
    }

    // Turns a fetch result into a state change without looking at the result code. A first fetch
    // that returns SQL_NO_DATA therefore also leaves OPENED; a fetch that throws never gets here
    // and leaves the phase as it was.
    StatementStateResult StatementStateCursor::After(Phase in_phase, SQLRETURN in_result)
    {
        if (Phase::OPENED == m_phase)
        {
            // The phase is never modified in place. From OPENED, SQLFetch builds a FETCHED object
            // and SQLExtendedFetch an EXTENDED_FETCHED one, and that choice then holds for as long
            // as this cursor state lasts.
            return StatementStateResult(std::make_unique<StatementStateCursor>(m_statement, in_phase), in_result);
        }
        // Reached only when the phase already matches the fetch family, because both callers
        // refuse the other family before they fetch.
        return StatementStateResult(in_result);
    }

    std::unique_ptr<StatementState> StatementStateCursor::SQLCancel()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLCancel", "unused");
        // This test must come first: closing the cursor below while another thread is fetching
        // from it would pull it away from the running call.
        if (m_statement->IsCancelable())
        {
            // A fetch is running on another thread: ask the data store to stop; the running call
            // keeps its own state.
            return StatementState::SQLCancel();
        }
        // ODBC 2 applications close cursors with SQLCancel and are told so (01S05). ODBC 3 gives an
        // idle SQLCancel no effect, but the driver manager (unixODBC) moves its own state to
        // "closed" after any successful idle SQLCancel; a cursor kept open here would make the
        // next statement fail with 24000 while the driver manager refuses SQLCloseCursor. The
        // cursor therefore closes for every application, so both state machines agree.
        if (IsODBC2Application())
        {
            // Only the warning depends on the application's ODBC version; the close that follows
            // does not.
            PostWarningRow(m_statement->GetDiagManager(), ODBCMessage::CancelTreatedAsCloseWarn);
        }
        return CloseCursorAndLeave();
    }

    std::unique_ptr<StatementState> StatementStateCursor::SQLCloseCursor()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLCloseCursor", "unused");
        return CloseCursorAndLeave();
    }

    StatementStateResult
    StatementStateCursor::SQLColAttributeW(SQLUSMALLINT in_columnNumber, SQLUSMALLINT in_fieldIdentifier,
                                           SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                           SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute)
    {
        // There is no phase check here: the columns of an open cursor can be described before the
        // first fetch as well as after it.
        return DoColAttributeAllFields(in_columnNumber, in_fieldIdentifier, out_characterAttribute, in_bufferLength,
                                       out_stringLength, out_numericAttribute);
    }

    // The connection's cursor behaviour for this completion type decides the outcome. Deleting
    // loses the statement, closing loses only the results, and any other behaviour keeps cursor
    // and phase, so fetching can go on after the transaction.
    StatementStateResult StatementStateCursor::EndTransaction(SQLSMALLINT in_completionType, bool in_flag)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "EndTransaction", "unused");
        switch (CursorBehaviorAfter(in_completionType))
        {
            case SQL_CB_DELETE:
                // The cursor is closed before the S1 object is built, because entering S1 releases
                // the query manager that has to do the closing.
                RequireQueryManager().CloseCursor();
                return StatementStateResult(std::make_unique<StatementState1>(m_statement), SQL_SUCCESS);
            case SQL_CB_CLOSE:
                RequireQueryManager().CloseCursor();
                // With in_flag set the statement stays executed but has no cursor any more.
                // Without it LeaveResults chooses the state, which depends on whether the
                // statement was prepared.
                if (in_flag)
                {
                    return StatementStateResult(std::make_unique<StatementStateExecuted>(m_statement), SQL_SUCCESS);
                }
                return StatementStateResult(LeaveResults(), SQL_SUCCESS);
            default:
                return StatementStateResult(SQL_SUCCESS);
        }
    }

    // Callers run this before any work that touches the cursor. Its exception then leaves the open
    // cursor and its phase intact, and the application can go on fetching.
    void StatementStateCursor::RequireAbandonment()
    {
        const Support::AttributeData* allowed =
            m_statement->GetParentConnection()->GetDSIConnection().GetProperty(DSI::DSI_CONN_ALLOW_CURSOR_ABANDONMENT);
        // Only the value 1 grants permission. A property that is absent, 0 or any other number
        // counts as a refusal.
        if ((nullptr == allowed) || (1 != allowed->GetUInt32Value()))
        {
            ThrowInvalidCursorState();
        }
    }

    // Guards the work from the moment the old cursor may be gone. A normal return of in_work
    // passes through unchanged, even if it carries SQL_ERROR; only an exception leads to the
    // cleanup. Checks that should leave the cursor open belong before this call, not inside
    // in_work.
    StatementStateResult StatementStateCursor::Abandoning(const char* in_function,
                                                          const std::function<StatementStateResult()>& in_work)
    {
        try
        {
            return in_work();
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, in_function);
            // Dropping the query manager discards whatever the failed work left half replaced, so
            // no later call can reach results of either statement.
            m_statement->SetQueryManager(nullptr);
            // The conversion reads the exception being handled, so it has to stay inside the catch
            // block.
            m_statement->GetDiagManager().PostError(ErrorException::GetCurrentExceptionAsErrorException());
        }
        return StatementStateResult(std::make_unique<StatementState1>(m_statement), SQL_ERROR);
    }

    StatementStateResult StatementStateCursor::SQLExecDirectW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExecDirectW", "unused");
        // Placed outside Abandoning: inside it, a mere refusal would be caught and would cost the
        // application its cursor.
        RequireAbandonment();
        return Abandoning("SQLExecDirectW", [&]() { return ExecDirectReplacing(in_statementText, in_textLength); });
    }

    StatementStateResult StatementStateCursor::SQLExecute()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExecute", "unused");
        // A statement executed directly cannot be executed again, cursor or not.
        if (!m_statement->IsPrepared())
        {
            ThrowFunctionSequenceError();
        }
        RequireAbandonment();
        return Abandoning("SQLExecute",
                          [&]()
                          {
                              // Execution can fail in two ways: by returning SQL_ERROR, handled
                              // just below, or by throwing, handled in Abandoning. Both end in S1
                              // with SQL_ERROR, but only the thrown error still has to be posted.
                              const SQLRETURN result = InternalExecute();
                              if (SQL_ERROR == result)
                              {
                                  // The execution posted its diagnostics; the prepared statement
                                  // went with the cursor it replaced.
                                  return StatementStateResult(std::make_unique<StatementState1>(m_statement),
                                                              SQL_ERROR);
                              }
                              // Every code other than SQL_ERROR arrives here, warnings included,
                              // and AfterExecute supplies the state result.
                              return AfterExecute(result);
                          });
    }

    StatementStateResult StatementStateCursor::SQLPrepareW(SQLWCHAR* in_statementText, SQLINTEGER in_textLength)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLPrepareW", "unused");
        RequireAbandonment();
        // The base class is named explicitly because an unqualified call would come back to this
        // override and recurse.
        return Abandoning("SQLPrepareW",
                          [&]() { return StatementState::SQLPrepareW(in_statementText, in_textLength); });
    }

    // Shared by SQLFetch and SQLFetchScroll. It refuses a cursor already read by SQLExtendedFetch,
    // then fetches one rowset as the descriptor headers describe it.
    StatementStateResult StatementStateCursor::Fetch(SQLSMALLINT in_orientation, SQLLEN in_offset)
    {
        if (Phase::EXTENDED_FETCHED == m_phase)
        {
            ThrowFunctionSequenceError();
        }
        QueryManager& manager = RequireQueryManager();
        AppDescriptor& ard = *m_statement->GetARD();
        ImplRowDescriptor& ird = *m_statement->GetIRD();
        // An explicit ARD brings its own lock (other statements may share it); the implicit one
        // shares the statement lock, which the call holds already.
        std::optional<CriticalSectionLock> ardLock;
        if (&ard.GetLock() != &m_statement->GetStatementLock())
        {
            ardLock.emplace(ard.GetLock());
        }
        // Read straight from the headers: the ARD's lock is held here and the IRD's is the
        // statement lock (these are header fields of every kind).
        const DescriptorHeader& ardHeader = ard.GetHeader();
        const DescriptorHeader& irdHeader = ird.GetHeader();
        // The row count wanted comes from the ARD, while the status array and the processed-rows
        // counter belong to the IRD. The ARD lock stays held until the fetch returns, so the array
        // size and bindings cannot be changed through another statement halfway.
        const SQLRETURN result = manager.FetchScroll(in_orientation, in_offset, ardHeader.m_arraySize,
                                                     irdHeader.m_arrayStatusPtr, irdHeader.m_rowsProcessedPtr);
        return After(Phase::FETCHED, result);
    }

    StatementStateResult StatementStateCursor::SQLExtendedFetch(SQLUSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset,
                                                                SQLULEN* out_rowCount, SQLUSMALLINT* out_rowStatusArray)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLExtendedFetch", "unused");
        // The mirror image of the check in Fetch: OPENED and EXTENDED_FETCHED pass, FETCHED does
        // not.
        if (Phase::FETCHED == m_phase)
        {
            ThrowFunctionSequenceError();
        }
        QueryManager& manager = RequireQueryManager();
        // The ARD's array size plays no part here. With SQL_ROWSET_SIZE at 10 and an ARD array
        // size of 1, this call asks for 10 rows where SQLFetch asks for 1.
        const SQLULEN rowsetSize =
            static_cast<SQLULEN>(m_statement->GetAttributes()->GetAttribute(SQL_ROWSET_SIZE)->GetUIntNativeValue());
        AppDescriptor& ard = *m_statement->GetARD();
        // FetchScroll counts into a local variable because the application may pass a null
        // out_rowCount.
        SQLULEN rowsFetched = 0;
        CriticalSectionLock lock(ard.GetLock());
        const SQLRETURN result = manager.FetchScroll(static_cast<SQLSMALLINT>(in_fetchOrientation), in_fetchOffset,
                                                     rowsetSize, out_rowStatusArray, &rowsFetched);
        // The count is handed over for every result code that FetchScroll returns, but not when it
        // throws.
        if (nullptr != out_rowCount)
        {
            *out_rowCount = rowsFetched;
        }
        return After(Phase::EXTENDED_FETCHED, result);
    }

    StatementStateResult StatementStateCursor::SQLFetch()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLFetch", "unused");
        // SQL_FETCH_NEXT does not use an offset, so 0 is only a filler.
        return Fetch(SQL_FETCH_NEXT, 0);
    }

    StatementStateResult StatementStateCursor::SQLFetchScroll(SQLSMALLINT in_fetchOrientation, SQLLEN in_fetchOffset)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLFetchScroll", "unused");
        return Fetch(in_fetchOrientation, in_fetchOffset);
    }

    std::unique_ptr<StatementState> StatementStateCursor::SQLFreeStmt(SQLUSMALLINT in_option)
    {
        // The base class handles the option first in all cases. For SQL_CLOSE its answer is then
        // replaced by the state that closing the cursor yields; for other options, such as
        // SQL_UNBIND, its answer stands.
        std::unique_ptr<StatementState> next = StatementState::SQLFreeStmt(in_option);
        if (SQL_CLOSE == in_option)
        {
            return CloseCursorAndLeave();
        }
        return next;
    }

    StatementStateResult StatementStateCursor::SQLGetData(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType,
                                                          SQLPOINTER out_targetValue, SQLLEN in_bufferLength,
                                                          SQLLEN* out_strLenOrInd)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLGetData", "unused");
        // Either fetch family satisfies this check, since HasFetched is true for both phases after
        // OPENED.
        if (!HasFetched())
        {
            ThrowInvalidCursorState();
        }
        return StatementStateResult(RequireQueryManager().GetData(in_columnNumber, in_targetType, out_targetValue,
                                                                  in_bufferLength, out_strLenOrInd));
    }

    void StatementStateCursor::SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value,
                                               SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength)
    {
        if (SQL_ATTR_ROW_NUMBER == in_attribute)
        {
            QueryManager& manager = RequireQueryManager();
            // Having fetched is not enough: the query manager must still have a cursor, or there
            // is no row number to report. Both failures give the same invalid cursor state error.
            if (!HasFetched() || !manager.HasCursor())
            {
                ThrowInvalidCursorState();
            }
            // A null out_value is accepted and simply receives nothing. Otherwise a full SQLULEN
            // is written, whatever in_bufferLength says, and out_stringLength is left untouched.
            if (nullptr != out_value)
            {
                *static_cast<SQLULEN*>(out_value) = manager.GetCursorRow();
            }
            return;
        }
        StatementState::SQLGetStmtAttrW(in_attribute, out_value, in_bufferLength, out_stringLength);
    }

    StatementStateResult StatementStateCursor::SQLMoreResults()
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLMoreResults", "unused");
        // MoveToNextResult is also what the executed state uses, so a cursor may be followed by a
        // row count and the other way round.
        return MoveToNextResult();
    }

    // Every path throws, so the checks only decide which error is reported: fetch state first,
    // then cursor type, then position.
    StatementStateResult StatementStateCursor::SQLSetPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLSetPos", "unused");
        if (!HasFetched())
        {
            ThrowInvalidCursorState();
        }
        // Only forward-only cursors are ever opened; the type cannot change while one is open.
        if (SQL_CURSOR_FORWARD_ONLY !=
            m_statement->GetAttributes()->GetAttribute(SQL_ATTR_CURSOR_TYPE)->GetUIntNativeValue())
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidCursorType));
        }
        // A forward-only cursor positions no row of its own: on a row the operation is what is
        // refused, off the rows the position.
        if (RequireQueryManager().IsCursorOnRowset())
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidForwardSetPosOper));
        }
        DROVO_THROW(MakeError(ODBCMessage::InvalidCursorPos));
    }

    void StatementStateCursor::SQLSetCursorNameW(SQLWCHAR*, SQLSMALLINT)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "SQLSetCursorNameW", "unused");
        ThrowInvalidCursorState();
    }

    void StatementStateCursor::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_stringLength)
    {
        // Shared with the executed state, so both refuse the same attributes.
        SetStmtAttrOfExecutedStatement(in_attribute, in_value, in_stringLength);
    }

    StatementStateResult StatementStateCursor::ExecuteCatalogFunction(std::int32_t in_catalogFunctionId,
                                                                      const std::vector<Support::Variant>& in_arguments)
    {
        ENTRANCE_LOG(m_statement->GetLog(), LOG_NAMESPACE, LOG_CLASS, "ExecuteCatalogFunction", "unused");
        // The permission check has to precede the helper, because the catalog result replaces the
        // open cursor. The helper runs outside Abandoning, so an exception from it passes on to
        // the caller.
        RequireAbandonment();
        return ExecuteCatalogFunctionReplacing(LOG_CLASS, in_catalogFunctionId, in_arguments);
    }
}
