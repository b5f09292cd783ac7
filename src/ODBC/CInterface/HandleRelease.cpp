#include "ODBC/CInterface/HandleRelease.h"

#include "ODBC/CInterface/DriverState.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/CInterface/ProfileLogger.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/Descriptor.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/FailurePosting.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Task/EventHandlerHelper.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/Step/StepUtilities.h"
#include "Tools/trace.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        constexpr const char* FUNCTION = "SQLFreeHandle";

        void ReportUnknownHandle(Support::ILogger* in_log, const char* in_message)
        {
            if (!Support::drovo_trace_is_off())
            {
                Support::Impl::Tr4ce("`anonymous-namespace'::DoSQLFreeHandle", __FILE__, __LINE__, "%s", in_message);
            }
            ERROR_LOG_SWALLOW_EXCEPTIONS(in_log, "", "CInterface", FUNCTION, "%s", in_message);
        }
    }

    namespace
    {
        // Inside a catch block: posts the exception in flight on the object behind the handle, when
        // it can still be found.
        void PostCaughtOnHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle) noexcept
        {
            if (SQL_HANDLE_ENV == in_handleType)
            {
                LogODBCApiException(in_handle, FUNCTION);
                return;
            }
            DiagManager* diagnostics = nullptr;
            // A refused free has put the handle back: another free may take it meanwhile.
            EnteredHandle<Connection> enteredConnection;
            EnteredHandle<Statement> enteredStatement;
            EnteredDescriptor enteredDescriptor;
            try
            {
                if (SQL_HANDLE_DBC == in_handleType)
                {
                    Connection* connection = EnterConnection(in_handle, nullptr, enteredConnection);
                    diagnostics = (nullptr != connection) ? &connection->GetDiagManager() : nullptr;
                }
                else if (SQL_HANDLE_STMT == in_handleType)
                {
                    Statement* statement = EnterStatement(in_handle, nullptr, enteredStatement);
                    diagnostics = (nullptr != statement) ? &statement->GetDiagManager() : nullptr;
                }
                else if (SQL_HANDLE_DESC == in_handleType)
                {
                    Descriptor* descriptor = EnterDescriptor(in_handle, nullptr, enteredDescriptor);
                    diagnostics = (nullptr != descriptor) ? &descriptor->GetDiagManager() : nullptr;
                }
            }
            catch (...)
            {
                diagnostics = nullptr;
            }
            PostCurrentException(diagnostics,
                                 FailureSite{Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", FUNCTION},
                                 PriorRecords::Replace);
        }
    }

    namespace
    {
        // Makes this free the only one of the object it found: marked on the handle's word as a
        // call is (so that no other free or disconnect deletes the object meanwhile, and nothing
        // of it is touched unless the mark holds), it withdraws the handle through in_withdraw,
        // () -> bool, true when this free withdrew it now. False: another free or a disconnect
        // has the handle, or had it before the mark.
        template <typename TObject, typename TWithdraw>
        bool ClaimForFree(const typename HandleMap<TObject>::Entry& in_found, TWithdraw&& in_withdraw)
        {
            EnteredHandle<TObject> entered;
            return (nullptr != entered.Enter(in_found)) && in_withdraw();
        }

        // The deletion of an object whose handle was withdrawn and whose calls were waited for:
        // refused or failed, the object stays, takes calls again, and its handle is put back.
        template <typename TMap, typename TObject, typename TFree>
        SQLRETURN FreeWithdrawn(TMap& io_map, SQLHANDLE in_handle, TObject* in_object, TFree&& in_free)
        {
            SQLRETURN result = SQL_ERROR;
            try
            {
                result = in_free();
            }
            catch (...)
            {
                in_object->ReopenAfterRelease();
                io_map.RestoreHandle(in_handle, in_object);
                throw;
            }
            if (!SQL_SUCCEEDED(result))
            {
                in_object->ReopenAfterRelease();
                io_map.RestoreHandle(in_handle, in_object);
            }
            return result;
        }
    }

    namespace
    {
        // The free of an object that a child of fork inherited with its connection: the handle goes
        // out of the map (the maps' locks are sound in the child, see Support/ProcessLocks.h), the
        // object stays as it is (Connection::IsInherited). No lock of the object is taken and nothing
        // of it is called: a thread of the parent may have been inside it at fork.
        template <typename TMap, typename TObject>
        SQLRETURN ForgetInherited(TMap& io_map, SQLHANDLE in_handle, TObject* in_object, Support::ILogger* in_log)
        {
            if (!io_map.WithdrawHandleOf(in_handle, in_object))
            {
                return SQL_INVALID_HANDLE;
            }
            INFO_LOG_SWALLOW_EXCEPTIONS(in_log, "", "CInterface", FUNCTION,
                                        "The handle was inherited from the parent process: only forgotten.");
            return SQL_SUCCESS;
        }
    }

    void LogODBCApiException(SQLHANDLE in_environmentHandle, const char* in_functionName) noexcept
    {
        Environment* environment = nullptr;
        try
        {
            environment = LookupEnvironment(in_environmentHandle, in_functionName);
        }
        catch (...)
        {
            environment = nullptr;
        }
        PostCurrentException((nullptr != environment) ? &environment->GetDiagManager() : nullptr,
                             FailureSite{Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName},
                             PriorRecords::Replace);
    }

    SQLRETURN DoSQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle,
                              std::unique_ptr<Driver>* io_handedBack) noexcept
    {
        // Declared first so that it is destroyed last, after the exit line.
        std::unique_ptr<Driver> handedBack;
        ProfileLogger profile(FUNCTION);
        EventHandlerHelper events(SQL_API_SQLFREEHANDLE);
        Driver* driver = Driver::GetDriverUnlocked();
        Support::ILogger* log = driver->GetLog();
        try
        {
            switch (in_handleType)
            {
                case SQL_HANDLE_ENV:
                {
                    INFO_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION, "Freeing environment handle.");
                    const SQLRETURN result = driver->FreeEnvironment(in_handle, handedBack);
                    if (handedBack)
                    {
                        SetDriverState(DRIVER_NOT_INITIALIZED);
                        if (nullptr != io_handedBack)
                        {
                            *io_handedBack = std::move(handedBack);
                        }
                    }
                    return result;
                }
                case SQL_HANDLE_DBC:
                {
                    INFO_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION, "Freeing connection handle.");
                    ConnectionHandleMap& connections = driver->GetConnectionHandleMap();
                    const ConnectionHandleMap::Entry found = connections.Lookup(in_handle);
                    Connection* const connection = found.m_object;
                    if ((nullptr != connection) && connection->IsInherited())
                    {
                        // Out of its environment's list too (the list's lock is sound in the
                        // child), so that the environment can go; the environment forgets it.
                        const SQLRETURN result = ForgetInherited(connections, in_handle, connection, log);
                        if (SQL_SUCCESS != result)
                        {
                            ReportUnknownHandle(log, "Invalid connection handle.");
                            return result;
                        }
                        return connection->GetParentEnvironment().SQLFreeHandle(in_handleType, in_handle);
                    }
                    if ((nullptr == connection) ||
                        !ClaimForFree<Connection>(found, [&]() { return connections.WithdrawHandleOf(in_handle, connection); }))
                    {
                        ReportUnknownHandle(log, "Invalid connection handle.");
                        return SQL_INVALID_HANDLE;
                    }
                    events.StartConnectionFunction(&connection->GetDSIConnection());
                    {
                        // As for a statement: withdrawn first, the handle is found by no later
                        // call; one that found it before and marked itself on it (its own task on
                        // a worker included) is waited for, and one that marks itself after the
                        // wait began finds the handle gone and leaves.
                        connection->ReleasePendingWork();
                        const Support::CriticalSectionLock callsEnded(connection->GetConnectionLock());
                    }
                    Environment& environment = connection->GetParentEnvironment();
                    return FreeWithdrawn(connections, in_handle, connection,
                                         [&]() { return environment.SQLFreeHandle(in_handleType, in_handle); });
                }
                case SQL_HANDLE_STMT:
                {
                    INFO_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION, "Freeing statement handle.");
                    StatementHandleMap& statements = driver->GetStatementHandleMap();
                    const StatementHandleMap::Entry found = statements.Lookup(in_handle);
                    Statement* const statement = found.m_object;
                    if ((nullptr != statement) && statement->GetParentConnection()->IsInherited())
                    {
                        const SQLRETURN result = ForgetInherited(statements, in_handle, statement, log);
                        if (SQL_SUCCESS != result)
                        {
                            ReportUnknownHandle(log, "Invalid statement handle.");
                        }
                        return result;
                    }
                    // Withdrawn under the connection's statement-list lock: a disconnect on
                    // another thread then leaves the statement to this free (it refuses with
                    // HY010), and this free never deletes, or puts back, a statement the
                    // disconnect deleted.
                    if ((nullptr == statement) ||
                        !ClaimForFree<Statement>(found,
                                      [&]()
                                      {
                                          return statement->GetParentConnection()->WithdrawStatementHandle(in_handle,
                                                                                                            statement);
                                      }))
                    {
                        ReportUnknownHandle(log, "Invalid statement handle.");
                        return SQL_INVALID_HANDLE;
                    }
                    events.StartStatementFunction(&statement->GetDSIStatement());
                    {
                        // A call still running on another thread is cancelled rather than waited
                        // for on the network; its end is waited for, since it still uses the
                        // statement. Withdrawn first, the handle is found by no later call; a call
                        // that found it before and has marked itself on it (busy, or counted as a
                        // caller) is waited for up to its last access, and one that marks itself
                        // after the wait began finds the handle gone and leaves.
                        Support::StepUtilities::RecordStep("ReleaseStatement_SQLFreeHandle");
                        const Statement::ClosingSection closing(*statement);
                        statement->ReleasePendingWork();
                        const Support::CriticalSectionLock callsEnded(statement->GetStatementLock());
                    }
                    Support::StepUtilities::RecordStep("WithdrawnHandle_SQLFreeHandle");
                    Connection* connection = statement->GetParentConnection();
                    DROVO_ASSERT(connection);
                    return FreeWithdrawn(statements, in_handle, statement,
                                         [&]() { return connection->SQLFreeHandle(in_handleType, in_handle); });
                }
                case SQL_HANDLE_DESC:
                {
                    INFO_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION, "Freeing descriptor handle.");
                    if (nullptr == driver->GetDescriptor(in_handle))
                    {
                        ReportUnknownHandle(log, "Invalid descriptor handle.");
                        return SQL_INVALID_HANDLE;
                    }
                    // Where the statement that owns the descriptor may be freed whole meanwhile.
                    Support::StepUtilities::RecordStep("FoundDescriptor_SQLFreeHandle");
                    // Counted as a call on the descriptor is (on its statement, or on its
                    // connection and in its own slot) until the free is done with it.
                    EnteredDescriptor entered;
                    Descriptor* const descriptor = EnterDescriptor(in_handle, nullptr, entered);
                    if (nullptr == descriptor)
                    {
                        ReportUnknownHandle(log, "Invalid descriptor handle.");
                        return SQL_INVALID_HANDLE;
                    }
                    Connection* const connection = descriptor->GetParentConnection();
                    DROVO_ASSERT(connection);
                    events.StartConnectionFunction(&connection->GetDSIConnection());
                    if (!descriptor->IsExplicit())
                    {
                        // A statement's own descriptor is not freed: the connection says so.
                        return connection->SQLFreeHandle(in_handleType, in_handle);
                    }
                    // Whoever withdraws the handle deletes the descriptor; a second free finds it
                    // gone. Withdrawn, it is found by no later call; the calls that found it before
                    // are waited for here, where this thread holds no lock they may need, and the
                    // connection then deletes it from its own list.
                    AppDescriptorHandleMap& descriptors = driver->GetAppDescriptorHandleMap();
                    AppDescriptor* const explicitDescriptor = static_cast<AppDescriptor*>(descriptor);
                    if (connection->IsInherited())
                    {
                        entered.LeaveOwnSlot();
                        const SQLRETURN result = ForgetInherited(descriptors, in_handle, explicitDescriptor, log);
                        if (SQL_SUCCESS != result)
                        {
                            ReportUnknownHandle(log, "Invalid descriptor handle.");
                        }
                        return result;
                    }
                    ActivityWord& word = *descriptors.Lookup(in_handle).m_activity.m_word;
                    if (!descriptors.WithdrawHandleOf(in_handle, explicitDescriptor))
                    {
                        ReportUnknownHandle(log, "Invalid descriptor handle.");
                        return SQL_INVALID_HANDLE;
                    }
                    entered.LeaveOwnSlot();
                    Support::StepUtilities::RecordStep("ReleaseDescriptor_SQLFreeHandle");
                    SlotCallers::Release(word);
                    const auto reopen = [&]()
                    {
                        SlotCallers::Reopen(word);
                        descriptors.RestoreHandle(in_handle, explicitDescriptor);
                    };
                    SQLRETURN result = SQL_ERROR;
                    try
                    {
                        result = connection->SQLFreeHandle(in_handleType, in_handle);
                    }
                    catch (...)
                    {
                        reopen();
                        throw;
                    }
                    if (!SQL_SUCCEEDED(result))
                    {
                        reopen();
                    }
                    return result;
                }
                default:
                    return SQL_ERROR;
            }
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION);
            PostCaughtOnHandle(in_handleType, in_handle);
            return SQL_ERROR;
        }
    }
}
