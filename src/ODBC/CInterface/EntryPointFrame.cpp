/*
 * Supplies the parts of the call frame that differ by driver state or by handle type: the refusal
 * message, the place failures are logged, the object an event is reported on and the diagnostics
 * to post to. DirectAs picks the Start and DiagnosticsOf overloads by the type of the object it
 * found.
 */
#include "ODBC/CInterface/EntryPointFrame.h"

#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/Descriptor.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace Drovo::ODBC::EntryPointFrame
{
    SQLRETURN Refuse(const char* in_file, const char* in_functionName, int in_line) noexcept
    {
        if (DRIVER_DESTROYED == GetDriverState())
        {
            // After the exit handler every call of every thread still running is refused, hundreds
            // in a run: the process hears it once, and the build's source path says nothing to it.
            if (ClaimDestroyedReport())
            {
                std::fprintf(stderr, "%s: Driver already destroyed!\n", in_functionName);
                std::fflush(stderr);
            }
            return SQL_ERROR;
        }
        std::fprintf(stderr, "%s:%s:%d: Driver not yet initialized!\n", in_file, in_functionName, in_line);
        std::fflush(stderr);
        return SQL_ERROR;
    }

    FailureSite Site(const char* in_functionName) noexcept
    {
        // Dereferences the driver unchecked, so a driver must exist: callers come here only after
        // passing the state check.
        return FailureSite{Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName};
    }

    void Start(EventHandlerHelper& io_events, Connection& in_connection)
    {
        io_events.StartConnectionFunction(&in_connection.GetDSIConnection());
    }

    void Start(EventHandlerHelper& io_events, Statement& in_statement)
    {
        io_events.StartStatementFunction(&in_statement.GetDSIStatement());
    }

    void Start(EventHandlerHelper& io_events, Descriptor& in_descriptor)
    {
        // A descriptor is reported as a function of its parent connection, which must therefore be
        // set before the event can start.
        Connection* conn = in_descriptor.GetParentConnection();
        DROVO_ASSERT(conn);
        io_events.StartConnectionFunction(&conn->GetDSIConnection());
    }

    DiagManager& DiagnosticsOf(Connection& in_connection)
    {
        return in_connection.GetDiagManager();
    }

    DiagManager& DiagnosticsOf(Statement& in_statement)
    {
        return in_statement.GetDiagManager();
    }

    DiagManager& DiagnosticsOf(Descriptor& in_descriptor)
    {
        return in_descriptor.GetDiagManager();
    }
}
