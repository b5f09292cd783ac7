// The release of a handle (the body of SQLFreeHandle, and of SQLFreeStmt with SQL_DROP): finds
// the object behind the handle and has its owner free it. Releasing the last environment
// hands the driver back, sets the driver state to DRIVER_NOT_INITIALIZED and deletes the
// driver after the exit line, unless io_handedBack is given: then the driver goes there, for a
// caller that still writes through the driver's log. The caller holds the environment
// allocation lock for SQL_HANDLE_ENV.
#ifndef DROVO_ODBC_CINTERFACE_HANDLERELEASE_H
#define DROVO_ODBC_CINTERFACE_HANDLERELEASE_H

#include <sql.h>

#include <memory>

namespace Drovo::ODBC
{
    class Driver;

    SQLRETURN DoSQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle,
                              std::unique_ptr<Driver>* io_handedBack) noexcept;

    // Inside a catch block: posts the exception in flight on the environment behind in_handle
    // (ODBCDiagnostics/FailurePosting.h) after logging it; an unknown handle gets nothing
    // posted. Never throws.
    void LogODBCApiException(SQLHANDLE in_environmentHandle, const char* in_functionName) noexcept;
}

#endif
