// The frame of every call that ends at an ODBC boundary: the handle methods of the four handle
// kinds, the call bodies and the dispatch. Locks and sections stay with each caller (their order
// differs by handle kind); the frame writes the entrance line, clears the handle's diagnostics,
// runs the body and turns whatever escapes it into a diagnostic through PostCurrentException.
//
// The diagnostics are passed as a reference to a pointer that is read only when something
// escapes, so a body that finds its handle first (the call bodies) can set it on the way.
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_CALLFRAME_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_CALLFRAME_H

#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/FailurePosting.h"
#include "Support/ILogger.h"

#include <sql.h>

namespace Drovo::ODBC
{
    struct CallOptions
    {
        // A handle method writes its entrance line and starts from empty diagnostics; a call
        // body leaves both to the method it calls.
        bool m_logsEntrance = true;
        bool m_clearsDiagnostics = true;
        PriorRecords m_prior = PriorRecords::Keep;
        NoData m_noData = NoData::IsError;
    };

    // The options of a call body (an exported call, the dispatch, an asynchronous task): its
    // error replaces what the call had posted.
    inline constexpr CallOptions CALL_BODY{false, false, PriorRecords::Replace, NoData::IsError};

    template <class TBody>
    SQLRETURN FramedCall(DiagManager* const& in_diagnostics, const FailureSite& in_site, const CallOptions& in_options,
                         TBody&& in_body) noexcept
    {
        try
        {
            if (in_options.m_logsEntrance)
            {
                ENTRANCE_LOG_SWALLOW_EXCEPTIONS(in_site.m_log, in_site.m_namespace, in_site.m_class, in_site.m_function,
                                                "unused");
            }
            if (in_options.m_clearsDiagnostics && (nullptr != in_diagnostics))
            {
                in_diagnostics->Clear();
            }
            return in_body();
        }
        catch (...)
        {
            return PostCurrentException(in_diagnostics, in_site, in_options.m_prior, in_options.m_noData);
        }
    }
}

#endif
