// Shared pieces of the exported calls' bodies: the driver-state refusal and the frame of the
// directly executed functions (entry and exit lines, the start and end events, the handle
// lookup with SQL_INVALID_HANDLE for an unknown handle, and the call frame whose boundary posts
// what escaped on the handle and answers SQL_ERROR). A connection, statement or descriptor is
// entered (HandleLookup.h) before its first use, so that a free on another thread waits for the
// call or turns it away untouched.
#ifndef DROVO_ODBC_CINTERFACE_ENTRYPOINTFRAME_H
#define DROVO_ODBC_CINTERFACE_ENTRYPOINTFRAME_H

#include "ODBC/CInterface/DriverState.h"
#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/CInterface/ProfileLogger.h"
#include "ODBC/Driver/DriverCall.h"
#include "ODBC/ODBCDiagnostics/CallFrame.h"
#include "ODBC/Task/EventHandlerHelper.h"

#include <sql.h>

#include <cstdint>

// The start of one export's body: a call refused by the driver state prints the state message
// and fails before anything else happens (no log line, no diagnostic, no change to the
// floating-point state); an accepted one is counted on the running driver until the body
// returns (DriverCall), or, when the release of the last environment has begun meanwhile,
// answers SQL_INVALID_HANDLE touching nothing: its handle is gone with the driver.
#define DROVO_ENTER_RUNNING_DRIVER(in_functionName)                                                                    \
    if (::Drovo::ODBC::DRIVER_INITIALIZED != ::Drovo::ODBC::GetDriverState())                                          \
    {                                                                                                                  \
        return ::Drovo::ODBC::EntryPointFrame::Refuse(__FILE__, (in_functionName), __LINE__);                          \
    }                                                                                                                  \
    const ::Drovo::ODBC::DriverCall drovoDriverCall;                                                                   \
    if (!drovoDriverCall.HasEntered())                                                                                 \
    {                                                                                                                  \
        return SQL_INVALID_HANDLE;                                                                                     \
    }                                                                                                                  \
    static_cast<void>(0)

namespace Drovo::ODBC
{
    class DiagManager;

    namespace EntryPointFrame
    {
        // SQL_ERROR for a call the driver state turns away. Before a driver runs, each refusal names
        // the source place and the function on standard error; once the exit handler has run, only
        // the first refusal of the process says so, by the function's name alone.
        SQLRETURN Refuse(const char* in_file, const char* in_functionName, int in_line) noexcept;

        // Where a call body logs a failure: the driver's log, class "CInterface".
        FailureSite Site(const char* in_functionName) noexcept;

        inline Connection* Find(SQLHANDLE in_handle, const char* in_name, EnteredHandle<Connection>& io_entered)
        {
            return EnterConnection(in_handle, in_name, io_entered);
        }
        inline Statement* Find(SQLHANDLE in_handle, const char* in_name, EnteredHandle<Statement>& io_entered)
        {
            return EnterStatement(in_handle, in_name, io_entered);
        }

        inline Descriptor* Find(SQLHANDLE in_handle, const char* in_name, EnteredDescriptor& io_entered)
        {
            return EnterDescriptor(in_handle, in_name, io_entered);
        }

        // What a direct call holds on the object it found.
        template <class TObject>
        struct Entry
        {
            using Type = EnteredHandle<TObject>;
        };
        template <>
        struct Entry<Descriptor>
        {
            using Type = EnteredDescriptor;
        };

        void Start(EventHandlerHelper& io_events, Connection& in_connection);
        void Start(EventHandlerHelper& io_events, Statement& in_statement);
        void Start(EventHandlerHelper& io_events, Descriptor& in_descriptor);

        DiagManager& DiagnosticsOf(Connection& in_connection);
        DiagManager& DiagnosticsOf(Statement& in_statement);
        DiagManager& DiagnosticsOf(Descriptor& in_descriptor);

        // The common frame; in_body(TObject&) -> SQLRETURN. in_profileName names the entry and exit
        // lines, in_functionName every other record. What escapes replaces the diagnostics of the
        // handle once it is found.
        template <class TObject, class TBody>
        SQLRETURN DirectAs(const char* in_profileName, const char* in_functionName, std::int32_t in_functionID,
                           SQLHANDLE in_handle, TBody&& in_body) noexcept
        {
            ProfileLogger profile(in_profileName);
            EventHandlerHelper events(in_functionID);
            // Counted on the object until the frame's boundary has posted what escaped on it.
            typename Entry<TObject>::Type entered;
            DiagManager* diagnostics = nullptr;
            return FramedCall(diagnostics, Site(in_functionName), CALL_BODY,
                              [&]() -> SQLRETURN
                              {
                                  TObject* object = Find(in_handle, in_functionName, entered);
                                  if (nullptr == object)
                                  {
                                      return SQL_INVALID_HANDLE;
                                  }
                                  diagnostics = &DiagnosticsOf(*object);
                                  Start(events, *object);
                                  return in_body(*object);
                              });
        }

        template <class TObject, class TBody>
        SQLRETURN Direct(const char* in_functionName, std::int32_t in_functionID, SQLHANDLE in_handle,
                         TBody&& in_body) noexcept
        {
            return DirectAs<TObject>(in_functionName, in_functionName, in_functionID, in_handle, in_body);
        }
    }
}

#endif
