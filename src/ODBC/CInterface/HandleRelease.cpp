#include "ODBC/CInterface/HandleRelease.h"

#include "ODBC/CInterface/DriverState.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/CInterface/ProfileLogger.h"
#include "ODBC/Driver/Driver.h"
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
        if (!drovo_trace_is_off())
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
                INFO_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION, "Freeing connection handle.");
                if (nullptr == driver->GetConnectionHandleMap().GetConnection(in_handle))
                {
                    ReportUnknownHandle(log, "Invalid connection handle.");
                    return SQL_INVALID_HANDLE;
                }
                break;
            case SQL_HANDLE_STMT:
                INFO_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION, "Freeing statement handle.");
                if (nullptr == driver->GetStatementHandleMap().GetStatement(in_handle))
                {
                    ReportUnknownHandle(log, "Invalid statement handle.");
                    return SQL_INVALID_HANDLE;
                }
                break;
            case SQL_HANDLE_DESC:
                INFO_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION, "Freeing descriptor handle.");
                if (nullptr == driver->GetDescriptor(in_handle))
                {
                    ReportUnknownHandle(log, "Invalid descriptor handle.");
                    return SQL_INVALID_HANDLE;
                }
                break;
            default:
                return SQL_ERROR;
        }
    }
    catch (...)
    {
        EXCEPTION_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", FUNCTION);
        if (SQL_HANDLE_ENV == in_handleType)
        {
            LogODBCApiException(in_handle, FUNCTION);
        }
        return SQL_ERROR;
    }
    // Connection, statement and descriptor objects are not part of this build; their maps
    // hold nothing, so a found object is a broken invariant.
    DROVO_ABORT("SQLFreeHandle reached an object kind this build does not serve");
}
}
