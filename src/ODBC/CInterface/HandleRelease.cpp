#include "ODBC/CInterface/HandleRelease.h"

#include "ODBC/CInterface/DriverState.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/CInterface/ProfileLogger.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/Descriptor.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Task/EventHandlerHelper.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Threading/ThreadPool.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Tools/trace.h"

#include <cstdlib>
#include <vector>

namespace Drovo::ODBC
{
namespace
{
    constexpr const char* FUNCTION = "SQLFreeHandle";
    constexpr std::int32_t ODBC_COMPONENT_ID = 1;

    void ReportUnknownHandle(Support::ILogger* in_log, const char* in_message)
    {
        if (!Support::drovo_trace_is_off())
        {
            Support::Impl::Tr4ce("`anonymous-namespace'::DoSQLFreeHandle", __FILE__, __LINE__, "%s", in_message);
        }
        ERROR_LOG_SWALLOW_EXCEPTIONS(in_log, "", "CInterface", FUNCTION, "%s", in_message);
    }

    // The exception in flight as an ErrorException: itself, or HY000 "GenErr1" with its text.
    Support::ErrorException CurrentAsErrorException()
    {
        try
        {
            throw;
        }
        catch (const Support::ErrorException& e)
        {
            return e;
        }
        catch (...)
        {
            bool failed = false;
            char* text = Support::drovo_getCurrentExceptionMessageNoFail(&failed);
            const Support::drovo_wstring message((nullptr != text) ? text : "Unknown exception type.");
            if (!failed)
            {
                std::free(text);
            }
            return Support::ErrorException(Support::DIAG_GENERAL_ERROR, ODBC_COMPONENT_ID,
                                           Support::drovo_wstring(u"GenErr1"),
                                           std::vector<Support::drovo_wstring>{message});
        }
    }
}

namespace
{
    Support::IThreadPool* CurrentPool()
    {
        return Support::SingletonWrapperT<Support::ThreadPool>::HasInstance()
            ? Support::SingletonWrapperT<Support::ThreadPool>::GetInstance()
            : nullptr;
    }

    // Inside a catch block: posts the exception in flight on the object behind the handle, when
    // it can still be found (an ErrorException as itself, anything else as HY000 "GenErr1").
    void PostCaughtOnHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle) noexcept
    {
        if (SQL_HANDLE_ENV == in_handleType)
        {
            LogODBCApiException(in_handle, FUNCTION);
            return;
        }
        try
        {
            Support::ErrorException error = CurrentAsErrorException();
            Driver* driver = Driver::GetDriverUnlocked();
            DiagManager* diagnostics = nullptr;
            if (SQL_HANDLE_DBC == in_handleType)
            {
                Connection* connection = driver->GetConnectionHandleMap().GetConnection(in_handle);
                diagnostics = (nullptr != connection) ? &connection->GetDiagManager() : nullptr;
            }
            else if (SQL_HANDLE_STMT == in_handleType)
            {
                Statement* statement = driver->GetStatementHandleMap().GetStatement(in_handle);
                diagnostics = (nullptr != statement) ? &statement->GetDiagManager() : nullptr;
            }
            else if (SQL_HANDLE_DESC == in_handleType)
            {
                Descriptor* descriptor = driver->GetDescriptor(in_handle);
                diagnostics = (nullptr != descriptor) ? &descriptor->GetDiagManager() : nullptr;
            }
            if (nullptr != diagnostics)
            {
                diagnostics->Clear();
                diagnostics->PostError(error);
            }
        }
        catch (...)
        {
            Support::Impl::TraceLoggingFailure("LogODBCApiException", __FILE__, __LINE__,
                                               "EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
        }
    }
}

void LogODBCApiException(SQLHANDLE in_environmentHandle, const char* in_functionName) noexcept
{
    try
    {
        Support::ErrorException error = CurrentAsErrorException();
        Support::ILogger* log = Driver::GetDriverUnlocked()->GetLog();
        if (nullptr != log)
        {
            log->LogError("", "CInterface", in_functionName, error);
        }
        Environment* environment = LookupEnvironment(in_environmentHandle, in_functionName);
        if (nullptr != environment)
        {
            environment->GetDiagManager().Clear();
            environment->GetDiagManager().PostError(error);
        }
    }
    catch (...)
    {
        Support::Impl::TraceLoggingFailure("LogODBCApiException", __FILE__, __LINE__,
                                           "EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
    }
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
                Connection* connection = driver->GetConnectionHandleMap().GetConnection(in_handle);
                if (nullptr == connection)
                {
                    ReportUnknownHandle(log, "Invalid connection handle.");
                    return SQL_INVALID_HANDLE;
                }
                events.StartConnectionFunction(&connection->GetDSIConnection());
                // The connection's own task may still run on a worker: it goes first.
                connection->ReleasePendingWork(CurrentPool());
                return connection->GetParentEnvironment().SQLFreeHandle(in_handleType, in_handle);
            }
            case SQL_HANDLE_STMT:
            {
                INFO_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION, "Freeing statement handle.");
                Statement* statement = driver->GetStatementHandleMap().GetStatement(in_handle);
                if (nullptr == statement)
                {
                    ReportUnknownHandle(log, "Invalid statement handle.");
                    return SQL_INVALID_HANDLE;
                }
                events.StartStatementFunction(&statement->GetDSIStatement());
                statement->ReleasePendingWork(CurrentPool());
                Connection* connection = statement->GetParentConnection();
                DROVO_ASSERT(connection);
                return connection->SQLFreeHandle(in_handleType, in_handle);
            }
            case SQL_HANDLE_DESC:
            {
                INFO_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION, "Freeing descriptor handle.");
                Descriptor* descriptor = driver->GetDescriptor(in_handle);
                if (nullptr == descriptor)
                {
                    ReportUnknownHandle(log, "Invalid descriptor handle.");
                    return SQL_INVALID_HANDLE;
                }
                Connection* conn = descriptor->GetParentConnection();
                DROVO_ASSERT(conn);
                events.StartConnectionFunction(&conn->GetDSIConnection());
                return conn->SQLFreeHandle(in_handleType, in_handle);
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
