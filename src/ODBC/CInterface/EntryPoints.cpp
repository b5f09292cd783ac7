/*
 * Implements the exported calls that allocate and free handles, end transactions, get and set
 * environment attributes and read diagnostics. A call that passes the driver-state check sets up
 * its floating-point guard and either holds the environment allocation lock or is counted on the
 * driver, so that the driver stays while it works. Allocating the first environment also starts
 * the driver, and a start that fails part way is undone before the call returns. The narrow
 * diagnostic calls fetch character data whole, then convert and cut it here, while the wide ones
 * hand the application's buffers on.
 */
#include "ODBC/CInterface/EntryPoints.h"

#include "ODBC/CInterface/ConnectionTasks.h"
#include "ODBC/CInterface/DoTask.h"
#include "ODBC/CInterface/DriverLoadState.h"
#include "ODBC/CInterface/DriverState.h"
#include "ODBC/CInterface/EntryPointFrame.h"
#include "ODBC/CInterface/FPExceptionDisabler.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/CInterface/HandleRelease.h"
#include "ODBC/CInterface/ProfileLogger.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/Descriptor.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Driver/DriverCall.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Task/EventHandlerHelper.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/FitLength.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/Step/StepUtilities.h"
#include "Tools/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace Drovo::ODBC::EntryPoints
{
    namespace
    {
        // Given to Refuse as the function name, so a free turned away by the driver state is
        // reported on standard error under this text and not as SQLFreeHandle.
        constexpr const char* FREE_HANDLE_IMPL_NAME = "`anonymous-namespace'::SQLFreeHandle_IMPL";

        // An environment method in the direct frame: unknown handle, SQL_INVALID_HANDLE; an
        // exception out of the method is posted on the environment and the call fails.
        template <typename TMethod>
        SQLRETURN EnvironmentCall(SQLHENV in_handle, const char* in_functionName, TMethod in_method) noexcept
        {
            ProfileLogger profile(in_functionName);
            try
            {
                // The lookup takes no holder object, unlike those for connections and statements.
                // What keeps the environment's driver in place is the DriverCall of the exported
                // function, so this helper must be called only after DROVO_ENTER_RUNNING_DRIVER.
                Environment* environment = LookupEnvironment(in_handle, in_functionName);
                if (nullptr == environment)
                {
                    return SQL_INVALID_HANDLE;
                }
                return in_method(*environment);
            }
            catch (...)
            {
                // The environment pointer is local to the try block, so the handler passes the raw
                // handle on for the exception to be posted.
                LogODBCApiException(in_handle, in_functionName);
                return SQL_ERROR;
            }
        }

        SQLRETURN SQLFreeHandle_IMPL(SQLSMALLINT HandleType, SQLHANDLE Handle) noexcept
        {
            // Written out instead of using DROVO_ENTER_RUNNING_DRIVER for two reasons: a refused
            // free may have to report success, and an environment must not be counted on the
            // driver as the macro would do.
            if (DRIVER_INITIALIZED != GetDriverState())
            {
                // With the relaxed setting on, an application that frees its handles after the
                // driver has gone gets SQL_SUCCESS and no message. The handle is not looked at.
                if (IsFakeCleanupDuringStaticDestruction())
                {
                    return SQL_SUCCESS;
                }
                return EntryPointFrame::Refuse(__FILE__, FREE_HANDLE_IMPL_NAME, __LINE__);
            }
            FPExceptionDisabler guard;
            auto callable = [&]() -> SQLRETURN
            {
                if (SQL_HANDLE_ENV == HandleType)
                {
                    // Not counted on the driver: the release of the last environment waits for
                    // the counted calls under this lock. A release of that environment on another
                    // thread may have ended while this one waited for the lock; the driver and the
                    // handle are gone then.
                    Support::StepUtilities::RecordStep("PassedStateCheck_GetEnvironmentLock");
                    Support::CriticalSectionLock lock(GetEnvironmentAllocationLock());
                    // The check before the lock can be out of date by now. Example: two threads
                    // free the last environment, both read state 1, and the second gets the lock
                    // after the first has set the state to 0; it must not touch the driver any
                    // more.
                    if (DRIVER_INITIALIZED != GetDriverState())
                    {
                        return SQL_INVALID_HANDLE;
                    }
                    return DoSQLFreeHandle(HandleType, Handle, nullptr);
                }
                // Must stay alive until DoSQLFreeHandle has returned, since a release of the last
                // environment waits for the calls counted this way.
                const DriverCall call;
                if (!call.HasEntered())
                {
                    return SQL_INVALID_HANDLE;
                }
                return DoSQLFreeHandle(HandleType, Handle, nullptr);
            };
            return callable();
        }

        // The part of SQLAllocHandle that runs once the driver is there; writes the entry and exit
        // lines. in_firstStart: this call found no driver running and must make the state
        // initialised. A driver handed back by undoing a failed first start goes to io_handedBack
        // so that it is deleted only after the exit line has been written through its log.
        SQLRETURN AllocHandleWithDriver(Driver& in_driver, bool in_firstStart, SQLSMALLINT HandleType,
                                        SQLHANDLE InputHandle, SQLHANDLE* OutputHandle,
                                        std::unique_ptr<Driver>& io_handedBack) noexcept
        {
            // Log records use this short name, while the entry and exit lines written by the
            // profile logger use the full signature.
            constexpr const char* LOG_FUNCTION = "SQLAllocHandle";
            ProfileLogger profile(__PRETTY_FUNCTION__);
            EventHandlerHelper events(SQL_API_SQLALLOCHANDLE);
            // The connection a statement or descriptor is allocated on, counted on until the
            // failure handling below is done with it.
            EnteredHandle<Connection> enteredConnection;
            Support::ILogger* log = in_driver.GetLog();
            try
            {
                switch (HandleType)
                {
                    case SQL_HANDLE_ENV:
                    {
                        INFO_LOG(log, "", "CInterface", LOG_FUNCTION, "Allocating environment handle.");
                        // An environment has no parent, so ODBC requires a null input handle here.
                        // The two argument checks come before CreateEnvironment, so a bad call
                        // makes nothing that would have to be undone.
                        if (nullptr != InputHandle)
                        {
                            ERROR_LOG(log, "", "CInterface", LOG_FUNCTION, "Invalid non-null handle.");
                            return SQL_INVALID_HANDLE;
                        }
                        if (nullptr == OutputHandle)
                        {
                            // Nowhere to put the handle: allocating one would only leak it.
                            ERROR_LOG(log, "", "CInterface", LOG_FUNCTION, "Null output handle pointer.");
                            return SQL_ERROR;
                        }
                        const SQLRETURN result = in_driver.CreateEnvironment(reinterpret_cast<SQLHENV*>(OutputHandle));
                        // With a driver already running, the result of CreateEnvironment is final.
                        // On a first start a failure also leaves here, with the state still not
                        // initialised; SQLAllocHandle sees that and takes the new driver down.
                        if ((SQL_ERROR == result) || !in_firstStart)
                        {
                            return result;
                        }
                        // The function returns true when reading the setting failed, so the
                        // negated call means that the flag is now set from the setting. A failed
                        // read skips the registration and goes straight to the undo below.
                        if (!SetFakeCleanupDuringStaticDestruction(log))
                        {
                            // The exit handler has to be in place before the state becomes
                            // initialised. In the other order, calls could be let in to a driver
                            // for which nothing would set DRIVER_DESTROYED at exit.
                            if (RegisterDriverStateExitHandler())
                            {
                                // From here on other threads pass the state check, so this is the
                                // last step of a first start and comes after everything that can
                                // fail.
                                SetDriverState(DRIVER_INITIALIZED);
                                return SQL_SUCCESS;
                            }
                            DROVO_TR4CE(1, "atexit() failed:");
                            ERROR_LOG_SWALLOW_EXCEPTIONS(log, "<GLOBAL NAMESPACE>", "<NAMESPACE SCOPE>", LOG_FUNCTION,
                                                         "atexit() failed:");
                        }
                        // Both failures, the unread setting and the refused registration, arrive
                        // here with an environment already made. Freeing it undoes the start, and
                        // io_handedBack receives the driver so that the log used by the exit line
                        // still exists when this function returns.
                        const SQLRETURN freed = DoSQLFreeHandle(SQL_HANDLE_ENV, *OutputHandle, &io_handedBack);
                        // The environment was made a moment ago under the lock that is still held,
                        // so a failure to free it breaks an assumption of the undo and is not
                        // handled as an ordinary error.
                        DROVO_ASSERT_NAMED(__PRETTY_FUNCTION__, SQL_SUCCEEDED(freed));
                        *OutputHandle = nullptr;
                        return SQL_ERROR;
                    }
                    case SQL_HANDLE_DBC:
                    {
                        INFO_LOG(log, "", "CInterface", LOG_FUNCTION, "Allocating connection handle.");
                        Environment* environment = in_driver.GetEnvironment(InputHandle);
                        // The parent is checked before the event starts, because the event is
                        // reported on the environment's DSI object.
                        if (nullptr == environment)
                        {
                            ERROR_LOG(log, "", "CInterface", LOG_FUNCTION, "Invalid environment handle.");
                            return SQL_INVALID_HANDLE;
                        }
                        events.StartEnvironmentFunction(&environment->GetDSIEnvironment());
                        const SQLRETURN result = environment->SQLAllocHandle(HandleType, InputHandle, OutputHandle);
                        // On SQL_ERROR the application must not be left with a value it could take
                        // for a handle, so whatever the environment wrote is cleared. Other
                        // results leave the output as the environment set it.
                        if ((SQL_ERROR == result) && (nullptr != OutputHandle))
                        {
                            *OutputHandle = nullptr;
                        }
                        return result;
                    }
                    // Statements and descriptors share this path because both are allocated on a
                    // connection. The connection is told which one to make through HandleType.
                    case SQL_HANDLE_STMT:
                    case SQL_HANDLE_DESC:
                    {
                        if (SQL_HANDLE_STMT == HandleType)
                        {
                            INFO_LOG(log, "", "CInterface", LOG_FUNCTION, "Allocating statement handle.");
                        }
                        // Entering the connection keeps a free on another thread from removing it
                        // during the allocation. The holder is declared outside the try block
                        // because the handler below still needs the connection to post on.
                        Connection* connection = EnterConnection(InputHandle, LOG_FUNCTION, enteredConnection);
                        if (nullptr == connection)
                        {
                            return SQL_INVALID_HANDLE;
                        }
                        events.StartConnectionFunction(&connection->GetDSIConnection());
                        const SQLRETURN result = connection->SQLAllocHandle(HandleType, InputHandle, OutputHandle);
                        if ((SQL_ERROR == result) && (nullptr != OutputHandle))
                        {
                            *OutputHandle = nullptr;
                        }
                        return result;
                    }
                    // A handle type outside the four cases fails without a log record. The output
                    // is already null, since SQLAllocHandle clears it first.
                    default:
                        return SQL_ERROR;
                }
            }
            catch (...)
            {
                // Reporting is limited to a driver in service. If CreateEnvironment throws on a
                // first start, the state is still 0, so nothing is reported here: the output is
                // cleared, SQL_ERROR is returned and SQLAllocHandle removes the driver.
                if (DRIVER_INITIALIZED == GetDriverState())
                {
                    DROVO_TR4CE(1, "Exception in SQLAllocHandle");
                    EXCEPTION_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", LOG_FUNCTION);
                    // The error belongs on the parent, as no new handle exists to carry it: a
                    // failed connection allocation is posted on the environment given as
                    // InputHandle, a failed statement or descriptor allocation on the connection.
                    if (SQL_HANDLE_DBC == HandleType)
                    {
                        LogODBCApiException(InputHandle, LOG_FUNCTION);
                    }
                    else if ((SQL_HANDLE_STMT == HandleType) || (SQL_HANDLE_DESC == HandleType))
                    {
                        // Null when the exception came before the connection was entered. There is
                        // then no object to post on, and a null diagnostics manager is passed.
                        Connection* connection = enteredConnection.Get();
                        PostCurrentException((nullptr != connection) ? &connection->GetDiagManager() : nullptr,
                                             EntryPointFrame::Site(LOG_FUNCTION), PriorRecords::Replace);
                    }
                    else if (SQL_HANDLE_ENV == HandleType)
                    {
                        // A new environment has no parent to post on, so its failure text goes to
                        // standard error. The flag tells whether fetching the text itself failed,
                        // which decides below whether the text is released.
                        bool failed = false;
                        char* text = Support::drovo_getCurrentExceptionMessageNoFail(&failed);
                        // Building the string can throw, for example when memory is short. Inside
                        // a handler of a noexcept function that would end the process, so the
                        // message is given up instead.
                        try
                        {
                            Support::Platform::LogToStdErr(
                                std::string("[ODBC] Failed to allocate environment handle: ") +
                                ((nullptr != text) ? text : ""));
                        }
                        catch (...)
                        {
                        }
                        // The text is released with free only when it was fetched successfully;
                        // otherwise the pointer is left alone.
                        if (!failed)
                        {
                            std::free(text);
                        }
                    }
                }
                if (nullptr != OutputHandle)
                {
                    *OutputHandle = nullptr;
                }
                return SQL_ERROR;
            }
        }
    }

    SQLRETURN SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) noexcept
    {
        // Read once, so that both conditions below judge the same value even if another thread
        // changes the state in between.
        const std::int32_t state = GetDriverState();
        // Only an environment allocation may start a driver. With state 0 an environment passes
        // and a connection is refused; with state 1 every type passes, even during process exit,
        // because the next condition looks at mayStart only when no driver is running.
        const bool mayStart = (SQL_HANDLE_ENV == HandleType) && !IsProcessExiting() && (DRIVER_DESTROYED != state);
        if ((DRIVER_INITIALIZED != state) && !mayStart)
        {
            return EntryPointFrame::Refuse(__FILE__, "SQLAllocHandle", __LINE__);
        }
        // Declared outside the lambda, so it is destroyed after everything the lambda holds: the
        // lock, the count and a driver being deleted are all released while the guard is still in
        // force.
        FPExceptionDisabler guard;
        auto callable = [&]() -> SQLRETURN
        {
            // Clearing the output first means that the early returns below need not do it. A call
            // refused above leaves the output untouched.
            if (nullptr != OutputHandle)
            {
                *OutputHandle = nullptr;
            }
            // An environment is made under the environment allocation lock, which the release of
            // the last environment holds while it waits for the calls counted on the driver; any
            // other handle is made by a counted call.
            std::optional<Support::CriticalSectionLock> environmentLock;
            // One of the two optionals is filled, never both. An environment allocation that
            // counted itself on the driver while waiting for the lock would block a release that
            // holds the lock and waits for the counted calls.
            std::optional<DriverCall> call;
            if (SQL_HANDLE_ENV == HandleType)
            {
                environmentLock.emplace(GetEnvironmentAllocationLock());
                Support::StepUtilities::RecordStep("GetEnvironmentLock_SQLAllocHandle");
            }
            else if (!call.emplace().HasEntered())
            {
                return SQL_INVALID_HANDLE;
            }
            // The state is read again because it may have changed during the wait for the lock.
            // Example: two threads both see state 0 and ask for an environment; the first starts
            // the driver, and the second then reads 1 here and uses the running one.
            const bool firstStart = (DRIVER_NOT_INITIALIZED == GetDriverState());
            Driver* driver = nullptr;
            try
            {
                // On a first start GetDriver may have to create the driver, which can throw. In
                // the other case the driver is already there and is only fetched.
                driver = firstStart ? Driver::GetDriver() : Driver::GetDriverUnlocked();
            }
            catch (...)
            {
                // The driver's initialisation has reported the failure; no driver remains.
                return SQL_ERROR;
            }

            std::unique_ptr<Driver> handedBack;
            SQLRETURN result = SQL_ERROR;
            // Without a log the driver cannot be used by the code below, which writes through it,
            // so the call fails with a message on standard error. On a first start the driver is
            // then removed like after any other failed start.
            if (nullptr == driver->GetLog())
            {
                Support::Platform::LogToStdErr("[ODBC] Failed to initialize IDriver log, check that a non-null log is "
                                               "being returned for your IDriver instance.");
            }
            else
            {
                result = AllocHandleWithDriver(*driver, firstStart, HandleType, InputHandle, OutputHandle, handedBack);
            }
            // A driver this call created but did not bring into service does not outlive the call.
            if (firstStart && (DRIVER_INITIALIZED != GetDriverState()) && !handedBack && Driver::HasDriver())
            {
                handedBack = Driver::TakeDriver();
            }
            // Deletes the driver while the environment allocation lock is still held, so another
            // thread cannot begin a new start until the old driver is completely gone.
            handedBack.reset();
            return result;
        };
        return callable();
    }

    // Makes no state check of its own, because a refused free can be answered with success and
    // that decision is made in SQLFreeHandle_IMPL.
    SQLRETURN SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) noexcept
    {
        return SQLFreeHandle_IMPL(HandleType, Handle);
    }

    SQLRETURN SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) noexcept
    {
        // The macro can return from this function and declares the DriverCall in its scope. It
        // therefore has to stand first and outside any inner block, so that the count lasts until
        // the function returns.
        DROVO_ENTER_RUNNING_DRIVER("SQLEndTran");
        FPExceptionDisabler guard;
        switch (HandleType)
        {
            case SQL_HANDLE_ENV:
                // An environment is handled directly in this frame, while a connection goes
                // through DoTask like other connection work.
                return EnvironmentCall(Handle, "SQLEndTran",
                                       [&](Environment& io_environment)
                                       { return io_environment.SQLEndTran(CompletionType); });
            case SQL_HANDLE_DBC:
            {
                SQLEndTranTask<>::Parameters parameters{CompletionType};
                return DoTask<SQLEndTranTask<>>("SQLEndTran", Handle, &parameters);
            }
            // Transactions are ended on environments and connections only. Any other type, a valid
            // statement handle included, is answered with SQL_INVALID_HANDLE without a lookup. The
            // swallowing form of the log macro is needed because no try block surrounds it in this
            // noexcept function.
            default:
            {
                ProfileLogger profile("SQLEndTran");
                ERROR_LOG_SWALLOW_EXCEPTIONS(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", "SQLEndTran",
                                             "Invalid handle.");
                return SQL_INVALID_HANDLE;
            }
        }
    }

    SQLRETURN SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                            SQLINTEGER* StringLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetEnvAttr");
        FPExceptionDisabler guard;
        // The attribute, buffer and length go to the environment as received, and its result is
        // returned unchanged. An exception is posted on the environment by the shared frame.
        return EnvironmentCall(EnvironmentHandle, "SQLGetEnvAttr",
                               [&](Environment& io_environment)
                               { return io_environment.SQLGetEnvAttr(Attribute, Value, BufferLength, StringLength); });
    }

    SQLRETURN SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                            SQLINTEGER StringLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLSetEnvAttr");
        FPExceptionDisabler guard;
        // StringLength is passed by value as the length of the input, whereas SQLGetEnvAttr passes
        // a pointer through which a length can be returned.
        return EnvironmentCall(EnvironmentHandle, "SQLSetEnvAttr",
                               [&](Environment& io_environment)
                               { return io_environment.SQLSetEnvAttr(Attribute, Value, StringLength); });
    }

    namespace
    {
        // A connection or statement whose diagnostics are being read, counted on (HandleLookup.h).
        struct EnteredForDiagnostics
        {
            // At most one of the three is filled, according to the handle type. An environment
            // fills none, as its lookup has no holder.
            EnteredHandle<Connection> m_connection;
            EnteredHandle<Statement> m_statement;
            EnteredDescriptor m_descriptor;
        };

        // The diagnostics of the object behind a handle of the given type, or null (the caller
        // logs it). A connection, statement or descriptor is entered through io_entered, which
        // must outlive the read.
        DiagManager* DiagManagerOf(SQLSMALLINT in_handleType, SQLHANDLE in_handle, EnteredForDiagnostics& io_entered)
        {
            // The driver is used unchecked, so the calling export must already have passed the
            // state check and be counted.
            Driver* driver = Driver::GetDriverUnlocked();
            switch (in_handleType)
            {
                case SQL_HANDLE_ENV:
                {
                    Environment* environment = driver->GetEnvironment(in_handle);
                    return (nullptr != environment) ? &environment->GetDiagManager() : nullptr;
                }
                case SQL_HANDLE_DBC:
                {
                    Connection* connection = EnterConnection(in_handle, nullptr, io_entered.m_connection);
                    return (nullptr != connection) ? &connection->GetDiagManager() : nullptr;
                }
                case SQL_HANDLE_STMT:
                {
                    Statement* statement = EnterStatement(in_handle, nullptr, io_entered.m_statement);
                    return (nullptr != statement) ? &statement->GetDiagManager() : nullptr;
                }
                case SQL_HANDLE_DESC:
                {
                    Descriptor* descriptor = EnterDescriptor(in_handle, nullptr, io_entered.m_descriptor);
                    return (nullptr != descriptor) ? &descriptor->GetDiagManager() : nullptr;
                }
                // An unknown handle type gives null just like an unknown handle, so the caller
                // answers both with SQL_INVALID_HANDLE.
                default:
                    return nullptr;
            }
        }

        template <typename TRead>
        SQLRETURN ReadDiagnostics(SQLSMALLINT in_handleType, SQLHANDLE in_handle, const char* in_functionName,
                                  TRead in_read) noexcept
        {
            ProfileLogger profile(in_functionName);
            // Declared before the try block so that the object stays entered while in_read works
            // on its diagnostics, and until a failure has been logged.
            EnteredForDiagnostics entered;
            try
            {
                DiagManager* diagnostics = DiagManagerOf(in_handleType, in_handle, entered);
                if (nullptr == diagnostics)
                {
                    ERROR_LOG(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName,
                              "Invalid handle.");
                    return SQL_INVALID_HANDLE;
                }
                return in_read(*diagnostics);
            }
            catch (...)
            {
                // The diagnostic functions never post what goes wrong while reading diagnostics: they
                // only log it.
                return PostCurrentException(nullptr, EntryPointFrame::Site(in_functionName), PriorRecords::Keep);
            }
        }

        // A diagnostic text as application ANSI text into a buffer of in_bufferBytes bytes, cut to
        // fit with its terminator. Returns the whole narrow length; sets io_truncated when it was cut.
        std::int64_t CopyTextAsAnsi(const Support::drovo_wstring& in_text, SQLCHAR* out_buffer,
                                    std::int64_t in_bufferBytes, bool& io_truncated,
                                    Support::EncodingType in_ansiEncoding)
        {
            // Converted before any length is looked at, because the count the application needs is
            // in bytes of its own encoding, which can differ from the number of wide characters.
            const std::string narrow = in_text.GetAsAnsiString(in_ansiEncoding);
            // A null buffer asks for the length alone and does not count as truncation.
            if (nullptr == out_buffer)
            {
                return static_cast<std::int64_t>(narrow.size());
            }
            if (0 < in_bufferBytes)
            {
                // One byte is kept for the terminator. Example: 10 bytes of text and a buffer of 6
                // give copied = 5, a zero at index 5, io_truncated true and a return value of 10.
                // With a buffer of 11 all 10 bytes fit and the flag stays as it was.
                const std::size_t copied =
                    std::min<std::size_t>(narrow.size(), static_cast<std::size_t>(in_bufferBytes - 1));
                std::memcpy(out_buffer, narrow.data(), copied);
                out_buffer[copied] = 0;
                io_truncated = io_truncated || (copied < narrow.size());
            }
            else if (!narrow.empty())
            {
                // A buffer of no bytes cannot even take the terminator, so nothing is written.
                // Text that is not empty counts as cut; empty text does not.
                io_truncated = true;
            }
            return static_cast<std::int64_t>(narrow.size());
        }

        void LogTruncation(const char* in_functionName)
        {
            // Runs after the application's buffers have been filled. An exception from logging
            // would turn that finished result into a failure in ReadDiagnostics, so it is
            // swallowed. The warning goes to the log only and is not posted on the handle being
            // read.
            WARNING_LOG_SWALLOW_EXCEPTIONS(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName,
                                           "String data, right truncated.");
        }

        // Row and column numbers belong to statement records only: asked of any other handle the
        // call fails at once, before the handle is looked up, and posts nothing.
        bool IsRowOrColumnOfNonStatement(SQLSMALLINT in_handleType, SQLSMALLINT in_identifier)
        {
            // Example: a connection asked for SQL_DIAG_ROW_NUMBER gives true and the call fails;
            // the same connection asked for SQL_DIAG_NATIVE gives false, as does a statement asked
            // for either number.
            if ((SQL_HANDLE_STMT == in_handleType) ||
                ((SQL_DIAG_ROW_NUMBER != in_identifier) && (SQL_DIAG_COLUMN_NUMBER != in_identifier)))
            {
                return false;
            }
            Support::drovo_trace(1, __func__, __FILE__, __LINE__, "HandleType: %d, DiagIdentifier: %d",
                                 static_cast<int>(in_handleType), static_cast<int>(in_identifier));
            return true;
        }

        bool IsCharacterDiagField(SQLSMALLINT in_identifier)
        {
            // Decides whether SQLGetDiagField converts the value to narrow text. An identifier
            // that is not listed goes to the wide function unchanged, so a new character field has
            // to be added here or narrow callers would receive wide characters.
            switch (in_identifier)
            {
                case SQL_DIAG_SQLSTATE:
                case SQL_DIAG_MESSAGE_TEXT:
                case SQL_DIAG_DYNAMIC_FUNCTION:
                case SQL_DIAG_CLASS_ORIGIN:
                case SQL_DIAG_SUBCLASS_ORIGIN:
                case SQL_DIAG_CONNECTION_NAME:
                case SQL_DIAG_SERVER_NAME:
                    return true;
                default:
                    return false;
            }
        }
    }

    SQLRETURN SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLWCHAR* Sqlstate,
                             SQLINTEGER* NativeError, SQLWCHAR* MessageText, SQLSMALLINT BufferLength,
                             SQLSMALLINT* TextLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetDiagRecW");
        FPExceptionDisabler guard;
        // The application's buffers are wide already, so the diagnostics manager fills them
        // directly and does its own cutting and length reporting.
        return ReadDiagnostics(HandleType, Handle, "SQLGetDiagRecW",
                               [&](DiagManager& io_diagnostics) {
                                   return io_diagnostics.SQLGetDiagRecW(RecNumber, Sqlstate, NativeError, MessageText,
                                                                        BufferLength, TextLength);
                               });
    }

    SQLRETURN SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                               SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                               SQLSMALLINT* StringLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetDiagFieldW");
        FPExceptionDisabler guard;
        // Comes before ReadDiagnostics, so even an invalid handle gets SQL_ERROR here instead of
        // SQL_INVALID_HANDLE when a row or column number is asked of a type other than statement.
        if (IsRowOrColumnOfNonStatement(HandleType, DiagIdentifier))
        {
            return SQL_ERROR;
        }
        return ReadDiagnostics(HandleType, Handle, "SQLGetDiagFieldW",
                               [&](DiagManager& io_diagnostics) {
                                   return io_diagnostics.SQLGetDiagFieldW(RecNumber, DiagIdentifier, DiagInfo,
                                                                          BufferLength, StringLength);
                               });
    }

    SQLRETURN SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR* Sqlstate,
                            SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                            SQLSMALLINT* TextLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetDiagRec");
        FPExceptionDisabler guard;
        return ReadDiagnostics(
            HandleType, Handle, "SQLGetDiagRec",
            [&](DiagManager& io_diagnostics) -> SQLRETURN
            {
                const Support::EncodingType ansiEncoding =
                    CInterfaceUtilities::GetHandleAnsiEncoding(HandleType, Handle, "SQLGetDiagRec");
                // A negative length matters only if the message or its length is wanted. With both
                // pointers null it is ignored, and the state and native error can still be read.
                if ((0 > BufferLength) && ((nullptr != MessageText) || (nullptr != TextLength)))
                {
                    return SQL_ERROR;
                }
                // The texts whole, cut here into the application's buffers: no wide buffer with a
                // 16-bit capacity stands in between.
                Support::drovo_wstring state;
                // Read even when Sqlstate is null, because the result also tells whether the
                // record can be read at all. Anything but SQL_SUCCESS is returned as it is, before
                // any output has been written.
                SQLRETURN result = io_diagnostics.GetDiagFieldText(RecNumber, SQL_DIAG_SQLSTATE, state);
                if (SQL_SUCCESS != result)
                {
                    return result;
                }
                Support::drovo_wstring message;
                // When neither the text nor its length is wanted, message stays empty. The copy
                // further down then sees a null buffer and reports no truncation.
                if ((nullptr != MessageText) || (nullptr != TextLength))
                {
                    result = io_diagnostics.GetDiagFieldText(RecNumber, SQL_DIAG_MESSAGE_TEXT, message);
                    if (SQL_SUCCESS != result)
                    {
                        return result;
                    }
                }
                if (nullptr != NativeError)
                {
                    // Goes through the wide function although this is the narrow call: the native
                    // error is an integer, so there is no text to convert.
                    result = io_diagnostics.SQLGetDiagFieldW(RecNumber, SQL_DIAG_NATIVE, NativeError, 0, nullptr);
                    if (SQL_SUCCESS != result)
                    {
                        return result;
                    }
                }
                if (nullptr != Sqlstate)
                {
                    bool stateTruncated = false;
                    SQLCHAR narrowState[6] = {};
                    // A state is five characters, and the local buffer holds them with the
                    // terminator. Any other converted length fails the call before Sqlstate is
                    // written. This is why stateTruncated need not be looked at: a cut text would
                    // have a length above 5.
                    if (5 != CopyTextAsAnsi(state, narrowState, sizeof(narrowState), stateTruncated, ansiEncoding))
                    {
                        return SQL_ERROR;
                    }
                    // Copies all six bytes, terminator included, so the application's buffer must
                    // have room for six.
                    std::memcpy(Sqlstate, narrowState, sizeof(narrowState));
                }
                bool truncated = false;
                const std::int64_t narrowLength =
                    CopyTextAsAnsi(message, MessageText, BufferLength, truncated, ansiEncoding);
                // Reports the length of the whole message, not of the part copied. Example: 300
                // bytes into a buffer of 100 deliver 99 bytes and a zero, set TextLength to 300
                // and return SQL_SUCCESS_WITH_INFO, so the application can come back with a larger
                // buffer.
                if (nullptr != TextLength)
                {
                    *TextLength = Support::FitLength<SQLSMALLINT>(narrowLength);
                }
                if (truncated)
                {
                    LogTruncation("SQLGetDiagRec");
                    return SQL_SUCCESS_WITH_INFO;
                }
                return SQL_SUCCESS;
            });
    }

    SQLRETURN SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                              SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                              SQLSMALLINT* StringLength) noexcept
    {
        DROVO_ENTER_RUNNING_DRIVER("SQLGetDiagField");
        FPExceptionDisabler guard;
        if (IsRowOrColumnOfNonStatement(HandleType, DiagIdentifier))
        {
            return SQL_ERROR;
        }
        return ReadDiagnostics(
            HandleType, Handle, "SQLGetDiagField",
            [&](DiagManager& io_diagnostics) -> SQLRETURN
            {
                // Numbers and other values that are not text have the same form in both versions
                // of the call, so they skip the encoding lookup and the length check below.
                if (!IsCharacterDiagField(DiagIdentifier))
                {
                    return io_diagnostics.SQLGetDiagFieldW(RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                                                           StringLength);
                }
                const Support::EncodingType ansiEncoding =
                    CInterfaceUtilities::GetHandleAnsiEncoding(HandleType, Handle, "SQLGetDiagField");
                // Checked for character fields only, and even when DiagInfo is null. Here
                // BufferLength is always a size in bytes, so a negative value has no meaning.
                if (0 > BufferLength)
                {
                    return SQL_ERROR;
                }
                // The text whole, cut here into the application's buffer of up to 32,767 bytes.
                Support::drovo_wstring text;
                // A result other than SQL_SUCCESS is passed on with DiagInfo and StringLength
                // untouched.
                const SQLRETURN result = io_diagnostics.GetDiagFieldText(RecNumber, DiagIdentifier, text);
                if (SQL_SUCCESS != result)
                {
                    return result;
                }
                bool truncated = false;
                // A null DiagInfo is allowed and yields only the length with SQL_SUCCESS. With a
                // buffer of 0 bytes the length is reported as well, but text that is not empty
                // then counts as truncated.
                const std::int64_t narrowLength =
                    CopyTextAsAnsi(text, static_cast<SQLCHAR*>(DiagInfo), BufferLength, truncated, ansiEncoding);
                if (nullptr != StringLength)
                {
                    *StringLength = Support::FitLength<SQLSMALLINT>(narrowLength);
                }
                // The cut text and its full length have been delivered by now, so truncation is a
                // warning to the application and not a failure.
                if (truncated)
                {
                    LogTruncation("SQLGetDiagField");
                    return SQL_SUCCESS_WITH_INFO;
                }
                return SQL_SUCCESS;
            });
    }

}
