// The one road from a caught exception to a diagnostic. Every boundary of the ODBC layer (the
// handle methods, the call bodies, the dispatch and the asynchronous tasks) calls
// PostCurrentException inside its catch-all and returns what it answers:
//  - an ErrorException is posted as itself;
//  - memory exhaustion as HY001 "MemAllocErr";
//  - anything else as HY000 "GenErr1" with the exception's text ("Unknown exception type." when
//    it has none that can be read);
//  - when even that cannot be built or posted, HY000 "GenErr" is tried, and then nothing.
// The error is traced and logged at error level under the given site. Call bodies replace what
// the call had posted (PriorRecords::Replace); handle methods add to it (PriorRecords::Keep).
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_FAILUREPOSTING_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_FAILUREPOSTING_H

#include "Support/Exceptions/ErrorException.h"

#include <sql.h>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::ODBC
{
    class DiagManager;

    // Where a failure is logged.
    struct FailureSite
    {
        Support::ILogger* m_log;
        const char* m_namespace;
        const char* m_class;
        const char* m_function;
    };

    enum class PriorRecords
    {
        Keep,
        Replace
    };

    enum class NoData
    {
        // A NoDataException is an error like any other.
        IsError,
        // A NoDataException answers SQL_NO_DATA and posts nothing.
        IsResult
    };

    // Only inside a catch block: the exception in flight as the error that is posted for it.
    // Throws only when memory runs out while building it.
    Support::ErrorException CurrentExceptionAsError();

    // Only inside a catch block. A null diagnostics manager posts nothing (the failure is only
    // logged). Answers SQL_ERROR, or SQL_NO_DATA as above.
    SQLRETURN PostCurrentException(DiagManager* io_diagnostics, const FailureSite& in_site, PriorRecords in_prior,
                                   NoData in_noData = NoData::IsError) noexcept;
}

#endif
