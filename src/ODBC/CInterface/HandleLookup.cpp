#include "ODBC/CInterface/HandleLookup.h"

#include "ODBC/Driver/Driver.h"
#include "Support/ILogger.h"

namespace Drovo::ODBC
{
    namespace
    {
        template <typename T>
        T* Found(T* in_object, const char* in_message, const char* in_functionName)
        {
            if (nullptr == in_object)
            {
                ERROR_LOG(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName, "%s", in_message);
            }
            return in_object;
        }
    }

    void LogUnknownHandle(SQLSMALLINT in_handleType, const char* in_functionName)
    {
        Found<void>(nullptr,
                    (SQL_HANDLE_DBC == in_handleType) ? "Invalid connection handle." : "Invalid statement handle.",
                    in_functionName);
    }

    Environment* LookupEnvironment(SQLHANDLE in_handle, const char* in_functionName)
    {
        return Found(Driver::GetDriverUnlocked()->GetEnvironment(in_handle), "Invalid environment handle.",
                     in_functionName);
    }

    Connection* LookupConnection(SQLHANDLE in_handle, const char* in_functionName)
    {
        return LookupConnection(*Driver::GetDriverUnlocked(), in_handle, in_functionName);
    }

    Statement* LookupStatement(SQLHANDLE in_handle, const char* in_functionName)
    {
        return LookupStatement(*Driver::GetDriverUnlocked(), in_handle, in_functionName);
    }

    Connection* LookupConnection(Driver& in_driver, SQLHANDLE in_handle, const char* in_functionName)
    {
        return Found(in_driver.GetConnectionHandleMap().GetConnection(in_handle), "Invalid connection handle.",
                     in_functionName);
    }

    Statement* LookupStatement(Driver& in_driver, SQLHANDLE in_handle, const char* in_functionName)
    {
        return Found(in_driver.GetStatementHandleMap().GetStatement(in_handle), "Invalid statement handle.",
                     in_functionName);
    }

    Descriptor* LookupDescriptor(SQLHANDLE in_handle, const char* in_functionName)
    {
        return Found(Driver::GetDriverUnlocked()->GetDescriptor(in_handle), "Invalid descriptor handle.",
                     in_functionName);
    }
}
