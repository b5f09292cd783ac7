#include "ODBC/CInterface/HandleLookup.h"

#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/AppDescriptor.h"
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

    Descriptor* EnteredDescriptor::Enter(Driver& in_driver, SQLHANDLE in_handle, Descriptor* in_descriptor)
    {
        DROVO_ASSERT(!m_connection && (nullptr == m_object));
        Statement* const statement = in_descriptor->GetOwningStatement();
        if (nullptr != statement)
        {
            // Counted on the statement as a direct call on it is, through its own handle: a
            // statement that is being freed, withdrawn by a disconnect or not yet published is not
            // entered, and one that is waits for this call before it goes.
            const StatementHandleMap::Entry owner =
                in_driver.GetStatementHandleMap().Lookup(in_descriptor->GetOwningStatementHandle());
            if ((owner.m_object != statement) || (nullptr == m_statement.Enter(owner)))
            {
                return nullptr;
            }
            m_object = in_descriptor;
            return m_object;
        }
        // An explicit descriptor leaves the map before its connection goes, and the connection's
        // handle is given back only after that: while the map holds the descriptor, the
        // connection's word has the connection's generation.
        ODBCTaskContainer* const connection = in_descriptor->GetParentConnection();
        DROVO_ASSERT(connection);
        m_connection.emplace(*connection, connection->GetOwnActivity());
        if (!m_connection->HasEntered())
        {
            return nullptr;
        }
        const AppDescriptorHandleMap::Entry own = in_driver.GetAppDescriptorHandleMap().Lookup(in_handle);
        if ((static_cast<Descriptor*>(own.m_object) != in_descriptor) || !m_ownSlot.Begin(own.m_activity))
        {
            return nullptr;
        }
        m_object = in_descriptor;
        return m_object;
    }

    Descriptor* EnterDescriptor(SQLHANDLE in_handle, const char* in_functionName, EnteredDescriptor& io_entered)
    {
        Driver* const driver = Driver::GetDriverUnlocked();
        Descriptor* entered = nullptr;
        if (nullptr != driver->GetDescriptor(in_handle))
        {
            // Where a free on another thread may run whole between the lookup and the count.
            Support::StepUtilities::RecordStep("FoundHandle_EnterHandle");
            // Under the map's lock the descriptor, and so what owns it, is still there; only
            // atomic words are changed under it (the map's lock stays a leaf).
            driver->VisitDescriptor(in_handle, [&](Descriptor* in_descriptor)
                                    { entered = io_entered.Enter(*driver, in_handle, in_descriptor); });
        }
        return Found(entered, "Invalid descriptor handle.", in_functionName);
    }
}
