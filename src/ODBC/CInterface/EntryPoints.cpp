#include "ODBC/CInterface/EntryPoints.h"

#include "ODBC/CInterface/DriverLoadState.h"
#include "ODBC/CInterface/DriverState.h"
#include "ODBC/CInterface/FPExceptionDisabler.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/CInterface/HandleRelease.h"
#include "ODBC/CInterface/ProfileLogger.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Tools/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

// The state check of one export: a refused call prints the state message and fails before
// anything else happens (no log line, no diagnostic, no change to the floating-point state).
#define DROVO_REFUSE_UNLESS_INITIALIZED(in_functionName)                     \
    do                                                                       \
    {                                                                        \
        if (::Drovo::ODBC::DRIVER_INITIALIZED != ::Drovo::ODBC::GetDriverState()) \
        {                                                                    \
            return Refuse((in_functionName), __LINE__);                      \
        }                                                                    \
    } while (0)

namespace Drovo::ODBC::EntryPoints
{
namespace
{
    constexpr const char* FREE_HANDLE_IMPL_NAME = "`anonymous-namespace'::SQLFreeHandle_IMPL";

    SQLRETURN Refuse(const char* in_functionName, int in_line) noexcept
    {
        const char* format = (DRIVER_DESTROYED == GetDriverState()) ? "%s:%s:%d: Driver already destroyed!\n"
                                                                     : "%s:%s:%d: Driver not yet initialized!\n";
        std::fprintf(stderr, format, __FILE__, in_functionName, in_line);
        std::fflush(stderr);
        return SQL_ERROR;
    }

    // Connection, statement and descriptor objects belong to layers that are not part of this
    // build, so their maps hold nothing and every such handle is unknown: the call answers
    // SQL_INVALID_HANDLE after the lookup has logged it. A found object would mean a layer
    // registered objects this front door cannot serve, a broken invariant.
    template <typename TLookup>
    SQLRETURN ObjectCall(SQLHANDLE in_handle, const char* in_functionName, TLookup in_lookup) noexcept
    {
        ProfileLogger profile(in_functionName);
        try
        {
            if (nullptr == in_lookup(in_handle, in_functionName))
            {
                return SQL_INVALID_HANDLE;
            }
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface",
                                             in_functionName);
            return SQL_ERROR;
        }
        DROVO_ABORT("%s reached an object kind this build does not serve", in_functionName);
    }

    SQLRETURN StatementCall(SQLHSTMT in_handle, const char* in_functionName) noexcept
    {
        return ObjectCall(in_handle, in_functionName, &LookupStatement);
    }

    SQLRETURN ConnectionCall(SQLHDBC in_handle, const char* in_functionName) noexcept
    {
        return ObjectCall(in_handle, in_functionName, &LookupConnection);
    }

    SQLRETURN DescriptorCall(SQLHDESC in_handle, const char* in_functionName) noexcept
    {
        return ObjectCall(in_handle, in_functionName, &LookupDescriptor);
    }

    // An environment method in the direct frame: unknown handle, SQL_INVALID_HANDLE; an
    // exception out of the method is posted on the environment and the call fails.
    template <typename TMethod>
    SQLRETURN EnvironmentCall(SQLHENV in_handle, const char* in_functionName, TMethod in_method) noexcept
    {
        ProfileLogger profile(in_functionName);
        try
        {
            Environment* environment = LookupEnvironment(in_handle, in_functionName);
            if (nullptr == environment)
            {
                return SQL_INVALID_HANDLE;
            }
            return in_method(*environment);
        }
        catch (...)
        {
            LogODBCApiException(in_handle, in_functionName);
            return SQL_ERROR;
        }
    }

    SQLRETURN SQLFreeHandle_IMPL(SQLSMALLINT HandleType, SQLHANDLE Handle) noexcept
    {
        if (DRIVER_INITIALIZED != GetDriverState())
        {
            if (IsFakeCleanupDuringStaticDestruction())
            {
                return SQL_SUCCESS;
            }
            return Refuse(FREE_HANDLE_IMPL_NAME, __LINE__);
        }
        FPExceptionDisabler guard;
        auto callable = [&]() -> SQLRETURN {
            if (SQL_HANDLE_ENV == HandleType)
            {
                Support::CriticalSectionLock lock(GetEnvironmentAllocationLock());
                return DoSQLFreeHandle(HandleType, Handle, nullptr);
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
        constexpr const char* LOG_FUNCTION = "SQLAllocHandle";
        ProfileLogger profile(__PRETTY_FUNCTION__);
        Support::ILogger* log = in_driver.GetLog();
        try
        {
            switch (HandleType)
            {
                case SQL_HANDLE_ENV:
                {
                    INFO_LOG(log, "", "CInterface", LOG_FUNCTION, "Allocating environment handle.");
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
                    if ((SQL_ERROR == result) || !in_firstStart)
                    {
                        return result;
                    }
                    if (!SetFakeCleanupDuringStaticDestruction(log))
                    {
                        if (RegisterDriverStateExitHandler())
                        {
                            SetDriverState(DRIVER_INITIALIZED);
                            return SQL_SUCCESS;
                        }
                        DROVO_TR4CE(1, "atexit() failed:");
                        ERROR_LOG_SWALLOW_EXCEPTIONS(log, "<GLOBAL NAMESPACE>", "<NAMESPACE SCOPE>", LOG_FUNCTION,
                                                     "atexit() failed:");
                    }
                    const SQLRETURN freed = DoSQLFreeHandle(SQL_HANDLE_ENV, *OutputHandle, &io_handedBack);
                    DROVO_ASSERT_NAMED(__PRETTY_FUNCTION__, SQL_SUCCEEDED(freed));
                    *OutputHandle = nullptr;
                    return SQL_ERROR;
                }
                case SQL_HANDLE_DBC:
                {
                    INFO_LOG(log, "", "CInterface", LOG_FUNCTION, "Allocating connection handle.");
                    Environment* environment = in_driver.GetEnvironment(InputHandle);
                    if (nullptr == environment)
                    {
                        ERROR_LOG(log, "", "CInterface", LOG_FUNCTION, "Invalid environment handle.");
                        return SQL_INVALID_HANDLE;
                    }
                    const SQLRETURN result = environment->SQLAllocHandle(HandleType, InputHandle, OutputHandle);
                    if ((SQL_ERROR == result) && (nullptr != OutputHandle))
                    {
                        *OutputHandle = nullptr;
                    }
                    return result;
                }
                case SQL_HANDLE_STMT:
                case SQL_HANDLE_DESC:
                {
                    if (SQL_HANDLE_STMT == HandleType)
                    {
                        INFO_LOG(log, "", "CInterface", LOG_FUNCTION, "Allocating statement handle.");
                    }
                    if (nullptr == in_driver.GetConnectionHandleMap().GetConnection(InputHandle))
                    {
                        ERROR_LOG(log, "", "CInterface", LOG_FUNCTION, "Invalid connection handle.");
                        return SQL_INVALID_HANDLE;
                    }
                    DROVO_ABORT("SQLAllocHandle reached an object kind this build does not serve");
                }
                default:
                    return SQL_ERROR;
            }
        }
        catch (...)
        {
            if (DRIVER_INITIALIZED == GetDriverState())
            {
                DROVO_TR4CE(1, "Exception in SQLAllocHandle");
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", LOG_FUNCTION);
                if (SQL_HANDLE_DBC == HandleType)
                {
                    LogODBCApiException(InputHandle, LOG_FUNCTION);
                }
                else if (SQL_HANDLE_ENV == HandleType)
                {
                    bool failed = false;
                    char* text = Support::drovo_getCurrentExceptionMessageNoFail(&failed);
                    try
                    {
                        Support::Platform::LogToStdErr(std::string("[ODBC] Failed to allocate environment handle: ") +
                                                       ((nullptr != text) ? text : ""));
                    }
                    catch (...)
                    {
                    }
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
    const std::int32_t state = GetDriverState();
    const bool mayStart = (SQL_HANDLE_ENV == HandleType) && !IsProcessExiting() && (DRIVER_DESTROYED != state);
    if ((DRIVER_INITIALIZED != state) && !mayStart)
    {
        return Refuse("SQLAllocHandle", __LINE__);
    }
    FPExceptionDisabler guard;
    auto callable = [&]() -> SQLRETURN {
        if (nullptr != OutputHandle)
        {
            *OutputHandle = nullptr;
        }
        std::optional<Support::CriticalSectionLock> environmentLock;
        if (SQL_HANDLE_ENV == HandleType)
        {
            environmentLock.emplace(GetEnvironmentAllocationLock());
        }
        const bool firstStart = (DRIVER_NOT_INITIALIZED == GetDriverState());
        Driver* driver = nullptr;
        try
        {
            driver = firstStart ? Driver::GetDriver() : Driver::GetDriverUnlocked();
        }
        catch (...)
        {
            // The driver's initialisation has reported the failure; no driver remains.
            return SQL_ERROR;
        }

        std::unique_ptr<Driver> handedBack;
        SQLRETURN result = SQL_ERROR;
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
        handedBack.reset();
        return result;
    };
    return callable();
}

SQLRETURN SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) noexcept
{
    return SQLFreeHandle_IMPL(HandleType, Handle);
}

SQLRETURN SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) noexcept
{
    if (SQL_DROP == Option)
    {
        return SQLFreeHandle_IMPL(SQL_HANDLE_STMT, StatementHandle);
    }
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLFreeStmt");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLFreeStmt");
}

SQLRETURN SQLDisconnect(SQLHDBC ConnectionHandle) noexcept
{
    if ((DRIVER_INITIALIZED != GetDriverState()) && IsFakeCleanupDuringStaticDestruction())
    {
        return SQL_SUCCESS;
    }
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLDisconnect");
    FPExceptionDisabler guard;
    return ConnectionCall(ConnectionHandle, "SQLDisconnect");
}

SQLRETURN SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLEndTran");
    FPExceptionDisabler guard;
    switch (HandleType)
    {
        case SQL_HANDLE_ENV:
            return EnvironmentCall(Handle, "SQLEndTran",
                                   [&](Environment& io_environment) { return io_environment.SQLEndTran(CompletionType); });
        case SQL_HANDLE_DBC:
            return ConnectionCall(Handle, "SQLEndTran");
        default:
            return SQL_ERROR;
    }
}

SQLRETURN SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                        SQLINTEGER* StringLength) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetEnvAttr");
    FPExceptionDisabler guard;
    return EnvironmentCall(EnvironmentHandle, "SQLGetEnvAttr", [&](Environment& io_environment) {
        return io_environment.SQLGetEnvAttr(Attribute, Value, BufferLength, StringLength);
    });
}

SQLRETURN SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                        SQLINTEGER StringLength) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetEnvAttr");
    FPExceptionDisabler guard;
    return EnvironmentCall(EnvironmentHandle, "SQLSetEnvAttr", [&](Environment& io_environment) {
        return io_environment.SQLSetEnvAttr(Attribute, Value, StringLength);
    });
}

SQLRETURN SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER, SQLPOINTER, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetStmtAttr");
    FPExceptionDisabler guard;
    ProfileLogger profile("SQLStmtAttr");
    if (nullptr == LookupStatement(StatementHandle, "SQLSetStmtAttr"))
    {
        return SQL_INVALID_HANDLE;
    }
    DROVO_ABORT("SQLSetStmtAttr reached an object kind this build does not serve");
}

SQLRETURN SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLCopyDesc");
    FPExceptionDisabler guard;
    ProfileLogger profile("SQLCopyDesc");
    Driver* driver = Driver::GetDriverUnlocked();
    if ((nullptr == driver->GetDescriptor(SourceDescHandle)) || (nullptr == driver->GetDescriptor(TargetDescHandle)))
    {
        ERROR_LOG_SWALLOW_EXCEPTIONS(driver->GetLog(), "", "CInterface", "SQLCopyDesc", "Invalid descriptor handle.");
        return SQL_INVALID_HANDLE;
    }
    DROVO_ABORT("SQLCopyDesc reached an object kind this build does not serve");
}

SQLRETURN SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT* StringLength,
                         SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision,
                         SQLSMALLINT* Scale, SQLSMALLINT* Nullable) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetDescRecW");
    FPExceptionDisabler guard;
    auto callable = [&]() -> SQLRETURN {
        const SQLRETURN result = DescriptorCall(DescriptorHandle, "SQLGetDescRecW");
        if (SQL_INVALID_HANDLE == result)
        {
            // The wide form zeroes its numeric outputs for an unknown descriptor.
            for (SQLSMALLINT* output : {StringLength, Type, SubType, Precision, Scale, Nullable})
            {
                if (nullptr != output)
                {
                    *output = 0;
                }
            }
            if (nullptr != Length)
            {
                *Length = 0;
            }
        }
        return result;
    };
    return callable();
}


namespace
{
    // The diagnostics of the object behind a handle of the given type, or null. Connection,
    // statement and descriptor objects are not part of this build, so only environments have
    // diagnostics to read.
    DiagManager* DiagManagerOf(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
    {
        Driver* driver = Driver::GetDriverUnlocked();
        switch (in_handleType)
        {
            case SQL_HANDLE_ENV:
            {
                Environment* environment = driver->GetEnvironment(in_handle);
                return (nullptr != environment) ? &environment->GetDiagManager() : nullptr;
            }
            case SQL_HANDLE_DBC:
                DROVO_ASSERT(nullptr == driver->GetConnectionHandleMap().GetConnection(in_handle));
                return nullptr;
            case SQL_HANDLE_STMT:
                DROVO_ASSERT(nullptr == driver->GetStatementHandleMap().GetStatement(in_handle));
                return nullptr;
            case SQL_HANDLE_DESC:
                DROVO_ASSERT(nullptr == driver->GetDescriptor(in_handle));
                return nullptr;
            default:
                return nullptr;
        }
    }

    // The diagnostic functions never post what goes wrong while reading diagnostics: they log it.
    void LogDiagnosticFunctionFailure(const char* in_functionName) noexcept
    {
        Support::ILogger* log = Driver::GetDriverUnlocked()->GetLog();
        try
        {
            throw;
        }
        catch (const std::bad_alloc&)
        {
            try
            {
                Support::ErrorException error(Support::DIAG_MEM_ALLOC_ERR, 1, Support::drovo_wstring(u"MemAllocErr"));
                if (nullptr != log)
                {
                    log->LogError("", "CInterface", in_functionName, error);
                }
            }
            catch (...)
            {
            }
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(log, "", "CInterface", in_functionName);
        }
    }

    template <typename TRead>
    SQLRETURN ReadDiagnostics(SQLSMALLINT in_handleType, SQLHANDLE in_handle, const char* in_functionName,
                              TRead in_read) noexcept
    {
        ProfileLogger profile(in_functionName);
        try
        {
            DiagManager* diagnostics = DiagManagerOf(in_handleType, in_handle);
            if (nullptr == diagnostics)
            {
                ERROR_LOG(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName, "Invalid handle.");
                return SQL_INVALID_HANDLE;
            }
            return in_read(*diagnostics);
        }
        catch (...)
        {
            LogDiagnosticFunctionFailure(in_functionName);
            return SQL_ERROR;
        }
    }

    constexpr SQLSMALLINT MAX_WIDE_BUFFER_CHARS = 32767;

    // Wide text from the diagnostics as application ANSI text into a buffer of in_bufferBytes
    // bytes. Returns the narrow length; sets io_truncated when it did not fit.
    std::int64_t CopyWideAsAnsi(const SQLWCHAR* in_wide, std::int64_t in_wideUnits, SQLCHAR* out_buffer,
                                std::int64_t in_bufferBytes, bool& io_truncated)
    {
        const Support::drovo_wstring text(in_wide, static_cast<std::int32_t>(in_wideUnits * sizeof(SQLWCHAR)),
                                          Support::drovo_wstring::GetDriverManagerEncoding());
        const std::string narrow = text.GetAsAnsiString(Support::drovo_wstring::GetAppCharEncoding());
        if ((nullptr != out_buffer) && (0 < in_bufferBytes))
        {
            const std::size_t copied = std::min<std::size_t>(narrow.size(), static_cast<std::size_t>(in_bufferBytes - 1));
            std::memcpy(out_buffer, narrow.data(), copied);
            out_buffer[copied] = 0;
            io_truncated = io_truncated || (copied < narrow.size());
        }
        else if (!narrow.empty())
        {
            io_truncated = io_truncated || (nullptr != out_buffer);
        }
        return static_cast<std::int64_t>(narrow.size());
    }

    void LogTruncation(const char* in_functionName)
    {
        WARNING_LOG_SWALLOW_EXCEPTIONS(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName,
                                       "String data, right truncated.");
    }

    bool IsCharacterDiagField(SQLSMALLINT in_identifier)
    {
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
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetDiagRecW");
    FPExceptionDisabler guard;
    return ReadDiagnostics(HandleType, Handle, "SQLGetDiagRecW", [&](DiagManager& io_diagnostics) {
        return io_diagnostics.SQLGetDiagRecW(RecNumber, Sqlstate, NativeError, MessageText, BufferLength, TextLength);
    });
}

SQLRETURN SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                           SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                           SQLSMALLINT* StringLength) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetDiagFieldW");
    FPExceptionDisabler guard;
    return ReadDiagnostics(HandleType, Handle, "SQLGetDiagFieldW", [&](DiagManager& io_diagnostics) {
        return io_diagnostics.SQLGetDiagFieldW(RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength);
    });
}

SQLRETURN SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR* Sqlstate,
                        SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                        SQLSMALLINT* TextLength) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetDiagRec");
    FPExceptionDisabler guard;
    return ReadDiagnostics(HandleType, Handle, "SQLGetDiagRec", [&](DiagManager& io_diagnostics) -> SQLRETURN {
        SQLWCHAR wideState[6] = {};
        const SQLSMALLINT wideChars =
            std::min<SQLSMALLINT>(MAX_WIDE_BUFFER_CHARS, static_cast<SQLSMALLINT>(std::max<SQLSMALLINT>(BufferLength, 0)));
        std::vector<SQLWCHAR> wideMessage((nullptr != MessageText) ? static_cast<std::size_t>(wideChars) + 1 : 0);
        SQLSMALLINT wideLength = 0;
        const SQLRETURN result = io_diagnostics.SQLGetDiagRecW(
            RecNumber, (nullptr != Sqlstate) ? wideState : nullptr, NativeError,
            wideMessage.empty() ? nullptr : wideMessage.data(), wideChars, &wideLength);
        if (!SQL_SUCCEEDED(result))
        {
            return result;
        }
        if (nullptr != Sqlstate)
        {
            bool stateTruncated = false;
            SQLCHAR state[6] = {};
            if (5 != CopyWideAsAnsi(wideState, 5, state, sizeof(state), stateTruncated))
            {
                return SQL_ERROR;
            }
            std::memcpy(Sqlstate, state, sizeof(state));
        }
        bool truncated = false;
        const std::int64_t available = std::min<std::int64_t>(wideLength, wideChars);
        std::int64_t narrowLength = 0;
        if (nullptr != MessageText)
        {
            narrowLength = CopyWideAsAnsi(wideMessage.data(), std::max<std::int64_t>(available, 0), MessageText,
                                          BufferLength, truncated);
            truncated = truncated || (wideLength > available);
        }
        if (nullptr != TextLength)
        {
            *TextLength = static_cast<SQLSMALLINT>(std::max<std::int64_t>(wideLength, narrowLength));
        }
        if (truncated && (SQL_SUCCESS == result))
        {
            LogTruncation("SQLGetDiagRec");
            return SQL_SUCCESS_WITH_INFO;
        }
        return result;
    });
}

SQLRETURN SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLSMALLINT DiagIdentifier,
                          SQLPOINTER DiagInfo, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetDiagField");
    FPExceptionDisabler guard;
    return ReadDiagnostics(HandleType, Handle, "SQLGetDiagField", [&](DiagManager& io_diagnostics) -> SQLRETURN {
        if (!IsCharacterDiagField(DiagIdentifier))
        {
            return io_diagnostics.SQLGetDiagFieldW(RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength);
        }
        if (0 > BufferLength)
        {
            return SQL_ERROR;
        }
        const SQLSMALLINT wideChars = std::min<SQLSMALLINT>(MAX_WIDE_BUFFER_CHARS / 2, BufferLength);
        std::vector<SQLWCHAR> wide((nullptr != DiagInfo) ? static_cast<std::size_t>(wideChars) + 1 : 0);
        SQLSMALLINT wideBytes = -1;
        const SQLRETURN result = io_diagnostics.SQLGetDiagFieldW(
            RecNumber, DiagIdentifier, wide.empty() ? nullptr : wide.data(),
            static_cast<SQLSMALLINT>((wideChars + 1) * sizeof(SQLWCHAR)), &wideBytes);
        if (!SQL_SUCCEEDED(result) || (-1 == wideBytes))
        {
            return result;
        }
        const std::int64_t wideUnits = wideBytes / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR));
        bool truncated = false;
        std::int64_t narrowLength = wideUnits;
        if (nullptr != DiagInfo)
        {
            const std::int64_t available = std::min<std::int64_t>(wideUnits, wideChars);
            narrowLength = std::max<std::int64_t>(
                wideUnits, CopyWideAsAnsi(wide.data(), available, static_cast<SQLCHAR*>(DiagInfo), BufferLength,
                                          truncated));
            truncated = truncated || (wideUnits > available);
        }
        if (nullptr != StringLength)
        {
            *StringLength = static_cast<SQLSMALLINT>(narrowLength);
        }
        if (truncated && (SQL_SUCCESS == result))
        {
            LogTruncation("SQLGetDiagField");
            return SQL_SUCCESS_WITH_INFO;
        }
        return result;
    });
}

// The functions below take a connection, statement or descriptor handle.

SQLRETURN SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLBindCol");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLBindCol");
}

SQLRETURN SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLBindParameter");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLBindParameter");
}

SQLRETURN SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLBrowseConnect");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLBrowseConnect");
}

SQLRETURN SQLCancel(SQLHSTMT StatementHandle) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLCancel");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLCancel");
}

SQLRETURN SQLCloseCursor(SQLHSTMT StatementHandle) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLCloseCursor");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLCloseCursor");
}

SQLRETURN SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLLEN *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLColAttribute");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLColAttribute");
}

SQLRETURN SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLColumnPrivileges");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLColumnPrivileges");
}

SQLRETURN SQLColumns(SQLHSTMT StatementHandle, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLColumns");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLColumns");
}

SQLRETURN SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLConnect");
    FPExceptionDisabler guard;
    return ConnectionCall(ConnectionHandle, "SQLConnect");
}

SQLRETURN SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *, SQLSMALLINT *, SQLULEN *, SQLSMALLINT *, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLDescribeCol");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLDescribeCol");
}

SQLRETURN SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT, SQLSMALLINT *, SQLULEN *, SQLSMALLINT *, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLDescribeParam");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLDescribeParam");
}

SQLRETURN SQLDriverConnect(SQLHDBC hdbc, SQLHWND, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *, SQLUSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLDriverConnect");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLDriverConnect");
}

SQLRETURN SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR *, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLExecDirect");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLExecDirect");
}

SQLRETURN SQLExecute(SQLHSTMT StatementHandle) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLExecute");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLExecute");
}

SQLRETURN SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT, SQLLEN, SQLULEN *, SQLUSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLExtendedFetch");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLExtendedFetch");
}

SQLRETURN SQLFetch(SQLHSTMT StatementHandle) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLFetch");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLFetch");
}

SQLRETURN SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT, SQLLEN) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLFetchScroll");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLFetchScroll");
}

SQLRETURN SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLForeignKeys");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLForeignKeys");
}

SQLRETURN SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetConnectAttr");
    FPExceptionDisabler guard;
    return ConnectionCall(ConnectionHandle, "SQLGetConnectAttr");
}

SQLRETURN SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetCursorName");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLGetCursorName");
}

SQLRETURN SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetData");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLGetData");
}

SQLRETURN SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetDescField");
    FPExceptionDisabler guard;
    return DescriptorCall(DescriptorHandle, "SQLGetDescField");
}

SQLRETURN SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *, SQLSMALLINT *, SQLSMALLINT *, SQLLEN *, SQLSMALLINT *, SQLSMALLINT *, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetDescRec");
    FPExceptionDisabler guard;
    return DescriptorCall(DescriptorHandle, "SQLGetDescRec");
}

SQLRETURN SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT, SQLUSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetFunctions");
    FPExceptionDisabler guard;
    return ConnectionCall(ConnectionHandle, "SQLGetFunctions");
}

SQLRETURN SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetInfo");
    FPExceptionDisabler guard;
    return ConnectionCall(ConnectionHandle, "SQLGetInfo");
}

SQLRETURN SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetStmtAttr");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLGetStmtAttr");
}

SQLRETURN SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetTypeInfo");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLGetTypeInfo");
}

SQLRETURN SQLMoreResults(SQLHSTMT hstmt) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLMoreResults");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLMoreResults");
}

SQLRETURN SQLNativeSql(SQLHDBC hdbc, SQLCHAR *, SQLINTEGER, SQLCHAR *, SQLINTEGER, SQLINTEGER *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLNativeSql");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLNativeSql");
}

SQLRETURN SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLNumParams");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLNumParams");
}

SQLRETURN SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLNumResultCols");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLNumResultCols");
}

SQLRETURN SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLParamData");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLParamData");
}

SQLRETURN SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR *, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLPrepare");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLPrepare");
}

SQLRETURN SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLPrimaryKeys");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLPrimaryKeys");
}

SQLRETURN SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLProcedureColumns");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLProcedureColumns");
}

SQLRETURN SQLProcedures(SQLHSTMT hstmt, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLProcedures");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLProcedures");
}

SQLRETURN SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER, SQLLEN) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLPutData");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLPutData");
}

SQLRETURN SQLRowCount(SQLHSTMT StatementHandle, SQLLEN *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLRowCount");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLRowCount");
}

SQLRETURN SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER, SQLPOINTER, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetConnectAttr");
    FPExceptionDisabler guard;
    return ConnectionCall(ConnectionHandle, "SQLSetConnectAttr");
}

SQLRETURN SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetCursorName");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLSetCursorName");
}

SQLRETURN SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetDescField");
    FPExceptionDisabler guard;
    return DescriptorCall(DescriptorHandle, "SQLSetDescField");
}

SQLRETURN SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN *, SQLLEN *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetDescRec");
    FPExceptionDisabler guard;
    return DescriptorCall(DescriptorHandle, "SQLSetDescRec");
}

SQLRETURN SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetPos");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLSetPos");
}

SQLRETURN SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSpecialColumns");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLSpecialColumns");
}

SQLRETURN SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLStatistics");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLStatistics");
}

SQLRETURN SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLTablePrivileges");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLTablePrivileges");
}

SQLRETURN SQLTables(SQLHSTMT StatementHandle, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLTables");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLTables");
}

SQLRETURN SQLBrowseConnectW(SQLHDBC hdbc, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLBrowseConnectW");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLBrowseConnectW");
}

SQLRETURN SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLLEN *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLColAttributeW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLColAttributeW");
}

SQLRETURN SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLColumnPrivilegesW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLColumnPrivilegesW");
}

SQLRETURN SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLColumnsW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLColumns");
}

SQLRETURN SQLConnectW(SQLHDBC hdbc, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLConnectW");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLConnectW");
}

SQLRETURN SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *, SQLSMALLINT *, SQLULEN *, SQLSMALLINT *, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLDescribeColW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLDescribeColW");
}

SQLRETURN SQLDriverConnectW(SQLHDBC hdbc, SQLHWND, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *, SQLUSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLDriverConnectW");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLDriverConnectW");
}

SQLRETURN SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR *, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLExecDirectW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLExecDirectW");
}

SQLRETURN SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLForeignKeysW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLForeignKeysW");
}

SQLRETURN SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetCursorNameW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLGetCursorNameW");
}

SQLRETURN SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetConnectAttrW");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLGetConnectAttrW");
}

SQLRETURN SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetDescFieldW");
    FPExceptionDisabler guard;
    return DescriptorCall(hdesc, "SQLGetDescFieldW");
}

SQLRETURN SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetInfoW");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLGetInfoW");
}

SQLRETURN SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetStmtAttrW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLGetStmtAttrW");
}

SQLRETURN SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLGetTypeInfoW");
    FPExceptionDisabler guard;
    return StatementCall(StatementHandle, "SQLGetTypeInfoW");
}

SQLRETURN SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR *, SQLINTEGER, SQLWCHAR *, SQLINTEGER, SQLINTEGER *) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLNativeSqlW");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLNativeSqlW");
}

SQLRETURN SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR *, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLPrepareW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLPrepareW");
}

SQLRETURN SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLPrimaryKeysW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLPrimaryKeysW");
}

SQLRETURN SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLProcedureColumnsW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLProcedureColumnsW");
}

SQLRETURN SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLProceduresW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLProceduresW");
}

SQLRETURN SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER, SQLPOINTER, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetConnectAttrW");
    FPExceptionDisabler guard;
    return ConnectionCall(hdbc, "SQLSetConnectAttr");
}

SQLRETURN SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetCursorNameW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLSetCursorNameW");
}

SQLRETURN SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetDescFieldW");
    FPExceptionDisabler guard;
    return DescriptorCall(DescriptorHandle, "SQLSetDescFieldW");
}

SQLRETURN SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER, SQLPOINTER, SQLINTEGER) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSetStmtAttrW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLSetStmtAttrW");
}

SQLRETURN SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLSpecialColumnsW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLSpecialColumns");
}

SQLRETURN SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLStatisticsW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLStatisticsW");
}

SQLRETURN SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLTablePrivilegesW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLTablePrivilegesW");
}

SQLRETURN SQLTablesW(SQLHSTMT hstmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) noexcept
{
    DROVO_REFUSE_UNLESS_INITIALIZED("SQLTablesW");
    FPExceptionDisabler guard;
    return StatementCall(hstmt, "SQLTablesW");
}
}
