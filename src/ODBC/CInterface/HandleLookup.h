// Handle lookups of the call interface: each turns an application handle into the object the
// driver holds for it, or null. An unknown handle is logged at error level (class
// "CInterface", the calling function's name) with "Invalid <kind> handle." and nothing else
// happens: there is no object to post a diagnostic on. Only for use while a driver runs.
//
// A connection or statement may be freed on another thread at any moment after its lookup, so
// a call that is not dispatched (the direct frame, the diagnostic functions, SQLAllocHandle on a
// connection) reaches one only through EnterConnection / EnterStatement: they count the call as
// a caller on the handle's slot, with the generation the lookup read, before anything of the
// object is read, and the count stays until the EnteredHandle goes. A free then either waits
// for the call or, having begun first, makes it find the handle unknown with the object
// untouched. Entering never waits for a call running on the handle: SQLCancel enters beside a
// busy fetch.
//
// A descriptor is reached only through EnterDescriptor, which counts the call on what keeps the
// descriptor alive: a statement's own descriptor (IRD, IPD, implicit ARD and APD) on its
// statement, whose every deletion waits for the statement's callers or turns them away before the
// descriptors go with it; an explicitly allocated descriptor on its connection (whose free waits
// for the connection's callers) and in the descriptor's own slot (SlotCallers.h), for which its
// SQLFreeHandle waits. A call that found a descriptor thus either ends before the descriptor is
// deleted or answers SQL_INVALID_HANDLE without touching it.
#ifndef DROVO_ODBC_CINTERFACE_HANDLELOOKUP_H
#define DROVO_ODBC_CINTERFACE_HANDLELOOKUP_H

#include "ODBC/Driver/HandleMap.h"
#include "ODBC/Driver/SlotCallers.h"
#include "ODBC/Task/ODBCTaskContainer.h"
#include "Support/DrovoAbort.h"

#include <sql.h>

#include <optional>

namespace Drovo::ODBC
{
    class Environment;
    class Connection;
    class Statement;
    class Descriptor;
    class Driver;

    Environment* LookupEnvironment(SQLHANDLE in_handle, const char* in_functionName);
    // Not counted on the connection: only for a caller that keeps it alive by other means.
    Connection* LookupConnection(SQLHANDLE in_handle, const char* in_functionName);

    // Logs what the lookups log for an unknown handle of in_handleType (SQL_HANDLE_DBC or
    // SQL_HANDLE_STMT), for a caller that looked the handle up in its map itself.
    void LogUnknownHandle(SQLSMALLINT in_handleType, const char* in_functionName);

    // A call counted on the object it found for a connection or statement handle, for as long as
    // this lives. Declare it in the scope that outlives every use of the object, the posting of
    // what escapes the call included.
    template <class TObject>
    class EnteredHandle
    {
    public:
        EnteredHandle() = default;
        EnteredHandle(const EnteredHandle&) = delete;
        EnteredHandle& operator=(const EnteredHandle&) = delete;

        // Counts the call on the slot in_found was read from; the object when the count holds and
        // the handle still stands for it, else null (a free has begun, or has withdrawn the
        // handle) and nothing of the object was read. Once per EnteredHandle. Only the
        // translation units that see TObject whole can instantiate it.
        TObject* Enter(const typename HandleMap<TObject>::Entry& in_found)
        {
            DROVO_ASSERT(!m_caller);
            if (nullptr == in_found.m_object)
            {
                return nullptr;
            }
            // A conversion of the pointer only: the object is not used before the count holds.
            ODBCTaskContainer* const container = in_found.m_object;
            m_caller.emplace(*container, in_found.m_activity);
            if (m_caller->HasEntered() && in_found.IsStillMapped())
            {
                m_object = in_found.m_object;
            }
            return m_object;
        }

        // The object entered, or null.
        TObject* Get() const { return m_object; }

    private:
        std::optional<ODBCTaskContainer::Caller> m_caller;
        TObject* m_object = nullptr;
    };

    // A call counted on what keeps the descriptor it found alive (see above), for as long as this
    // lives. Declared, as EnteredHandle, in the scope that outlives every use of the descriptor.
    class EnteredDescriptor
    {
    public:
        EnteredDescriptor() = default;
        EnteredDescriptor(const EnteredDescriptor&) = delete;
        EnteredDescriptor& operator=(const EnteredDescriptor&) = delete;

        // The descriptor entered, or null.
        Descriptor* Get() const { return m_object; }

        // The free of an explicit descriptor, once it has withdrawn the handle: no longer counted
        // in the descriptor's slot, so that it can wait there for the other calls.
        void LeaveOwnSlot() noexcept { m_ownSlot.End(); }

    private:
        friend Descriptor* EnterDescriptor(SQLHANDLE, const char*, EnteredDescriptor&);

        // Under the lock of the map that holds in_descriptor for in_handle (the descriptor and
        // what owns it live meanwhile). Once per EnteredDescriptor.
        Descriptor* Enter(Driver& in_driver, SQLHANDLE in_handle, Descriptor* in_descriptor);

        // Destroyed in the reverse order: the descriptor's slot first, its owner last.
        EnteredHandle<Statement> m_statement;
        std::optional<ODBCTaskContainer::Caller> m_connection;
        SlotCallers::Call m_ownSlot;
        Descriptor* m_object = nullptr;
    };

    // Enters the call on the descriptor behind the handle; null, logged as an unknown handle is
    // (not at all for a null in_functionName), when there is none to enter.
    Descriptor* EnterDescriptor(SQLHANDLE in_handle, const char* in_functionName, EnteredDescriptor& io_entered);

    // Enters the call on the object behind the handle (EnteredHandle::Enter); null, logged as an
    // unknown handle is (not at all for a null in_functionName), when there is none to enter.
    Connection* EnterConnection(SQLHANDLE in_handle, const char* in_functionName,
                                EnteredHandle<Connection>& io_entered);
    Statement* EnterStatement(SQLHANDLE in_handle, const char* in_functionName, EnteredHandle<Statement>& io_entered);
}

#endif
