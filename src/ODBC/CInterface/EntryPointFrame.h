// Shared pieces of the exported calls' bodies: the driver-state refusal and the frame of the
// directly executed functions (entry and exit lines, the start and end events, the handle
// lookup with SQL_INVALID_HANDLE for an unknown handle, and the exception boundary that posts
// what escaped on the handle and answers SQL_ERROR).
#ifndef DROVO_ODBC_CINTERFACE_ENTRYPOINTFRAME_H
#define DROVO_ODBC_CINTERFACE_ENTRYPOINTFRAME_H

#include "ODBC/CInterface/DriverState.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/CInterface/ProfileLogger.h"
#include "ODBC/Task/EventHandlerHelper.h"

#include <sql.h>

#include <cstdint>

// The state check of one export: a refused call prints the state message and fails before
// anything else happens (no log line, no diagnostic, no change to the floating-point state).
#define DROVO_REFUSE_UNLESS_INITIALIZED(in_functionName)                                       \
    do                                                                                         \
    {                                                                                          \
        if (::Drovo::ODBC::DRIVER_INITIALIZED != ::Drovo::ODBC::GetDriverState())              \
        {                                                                                      \
            return ::Drovo::ODBC::EntryPointFrame::Refuse(__FILE__, (in_functionName), __LINE__); \
        }                                                                                      \
    } while (0)

namespace Drovo::ODBC
{
    class DiagManager;

    namespace EntryPointFrame
    {
        SQLRETURN Refuse(const char* in_file, const char* in_functionName, int in_line) noexcept;

        // Inside a catch block: the exception in flight replaces the diagnostics (an
        // ErrorException as itself; std::bad_alloc as HY001 "MemAllocErr" when
        // in_memoryAsMemAllocErr, else as HY000 "GenErr1" like any other exception).
        void PostCurrent(DiagManager* io_diagnostics, const char* in_functionName, bool in_memoryAsMemAllocErr) noexcept;

        inline Connection* Find(SQLHANDLE in_handle, const char* in_name, Connection*)
        {
            return LookupConnection(in_handle, in_name);
        }
        inline Statement* Find(SQLHANDLE in_handle, const char* in_name, Statement*)
        {
            return LookupStatement(in_handle, in_name);
        }
        inline Descriptor* Find(SQLHANDLE in_handle, const char* in_name, Descriptor*)
        {
            return LookupDescriptor(in_handle, in_name);
        }

        void Start(EventHandlerHelper& io_events, Connection& in_connection);
        void Start(EventHandlerHelper& io_events, Statement& in_statement);
        void Start(EventHandlerHelper& io_events, Descriptor& in_descriptor);

        DiagManager& DiagnosticsOf(Connection& in_connection);
        DiagManager& DiagnosticsOf(Statement& in_statement);
        DiagManager& DiagnosticsOf(Descriptor& in_descriptor);

        // The common frame; in_body(TObject&) -> SQLRETURN. in_convertsStrings: the function is
        // an ANSI form with text, where memory exhaustion is reported as such.
        // in_profileName names the entry and exit lines, in_functionName every other record.
        template <class TObject, class TBody>
        SQLRETURN DirectAs(const char* in_profileName, const char* in_functionName, std::int32_t in_functionID,
                           SQLHANDLE in_handle, bool in_convertsStrings, TBody&& in_body) noexcept
        {
            ProfileLogger profile(in_profileName);
            EventHandlerHelper events(in_functionID);
            TObject* object = nullptr;
            try
            {
                object = Find(in_handle, in_functionName, static_cast<TObject*>(nullptr));
                if (nullptr == object)
                {
                    return SQL_INVALID_HANDLE;
                }
                Start(events, *object);
                return in_body(*object);
            }
            catch (...)
            {
                PostCurrent((nullptr != object) ? &DiagnosticsOf(*object) : nullptr, in_functionName,
                            in_convertsStrings);
                return SQL_ERROR;
            }
        }

        template <class TObject, class TBody>
        SQLRETURN Direct(const char* in_functionName, std::int32_t in_functionID, SQLHANDLE in_handle,
                         bool in_convertsStrings, TBody&& in_body) noexcept
        {
            return DirectAs<TObject>(in_functionName, in_functionName, in_functionID, in_handle, in_convertsStrings,
                                     in_body);
        }
    }
}

#endif
