#include "ODBC/CInterface/HandleLookup.h"

#include "ODBC/Connection/Connection.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Statement/Statement.h"
#include "Support/ILogger.h"
#include "Support/Step/StepUtilities.h"

namespace Drovo::ODBC
{
    namespace
    {
        template <typename T>
        T* Found(T* in_object, const char* in_message, const char* in_functionName)
        {
            if ((nullptr == in_object) && (nullptr != in_functionName))
            {
                ERROR_LOG(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName, "%s", in_message);
            }
            return in_object;
        }

        template <class TObject>
        TObject* EnterFound(const HandleMap<TObject>& in_map, SQLHANDLE in_handle, const char* in_message,
                            const char* in_functionName, EnteredHandle<TObject>& io_entered)
        {
            const typename HandleMap<TObject>::Entry found = in_map.Lookup(in_handle);
            if (nullptr != found.m_object)
            {
                // Where a free on another thread may run whole between the lookup and the count.
                Support::StepUtilities::RecordStep("FoundHandle_EnterHandle");
            }
            return Found(io_entered.Enter(found), in_message, in_functionName);
        }
    }

    Connection* EnterConnection(SQLHANDLE in_handle, const char* in_functionName, EnteredHandle<Connection>& io_entered)
    {
        return EnterFound<Connection>(Driver::GetDriverUnlocked()->GetConnectionHandleMap(), in_handle,
                                      "Invalid connection handle.", in_functionName, io_entered);
    }

    Statement* EnterStatement(SQLHANDLE in_handle, const char* in_functionName, EnteredHandle<Statement>& io_entered)
    {
        return EnterFound<Statement>(Driver::GetDriverUnlocked()->GetStatementHandleMap(), in_handle,
                                     "Invalid statement handle.", in_functionName, io_entered);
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
        return Found(Driver::GetDriverUnlocked()->GetConnectionHandleMap().GetConnection(in_handle),
                     "Invalid connection handle.", in_functionName);
    }

    Descriptor* LookupDescriptor(SQLHANDLE in_handle, const char* in_functionName)
    {
        return Found(Driver::GetDriverUnlocked()->GetDescriptor(in_handle), "Invalid descriptor handle.",
                     in_functionName);
    }
}
