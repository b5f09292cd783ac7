// Handle lookups of the call interface: each turns an application handle into the object the
// driver holds for it, or null. An unknown handle is logged at error level (class
// "CInterface", the calling function's name) with "Invalid <kind> handle." and nothing else
// happens: there is no object to post a diagnostic on. Only for use while a driver runs.
#ifndef DROVO_ODBC_CINTERFACE_HANDLELOOKUP_H
#define DROVO_ODBC_CINTERFACE_HANDLELOOKUP_H

#include <sql.h>

namespace Drovo::ODBC
{
    class Environment;
    class Connection;
    class Statement;
    class Descriptor;
    class Driver;

    Environment* LookupEnvironment(SQLHANDLE in_handle, const char* in_functionName);
    Connection* LookupConnection(SQLHANDLE in_handle, const char* in_functionName);
    Statement* LookupStatement(SQLHANDLE in_handle, const char* in_functionName);
    Descriptor* LookupDescriptor(SQLHANDLE in_handle, const char* in_functionName);

    // Logs what the lookups log for an unknown handle of in_handleType (SQL_HANDLE_DBC or
    // SQL_HANDLE_STMT), for a caller that looked the handle up in its map itself.
    void LogUnknownHandle(SQLSMALLINT in_handleType, const char* in_functionName);

    // The same in a driver the caller has already found.
    Connection* LookupConnection(Driver& in_driver, SQLHANDLE in_handle, const char* in_functionName);
    Statement* LookupStatement(Driver& in_driver, SQLHANDLE in_handle, const char* in_functionName);
}

#endif
