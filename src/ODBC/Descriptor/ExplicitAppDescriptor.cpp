/*
 * Ties an application-allocated descriptor to the listeners that use it. The constructor marks the
 * header as user-allocated and takes locale and ODBC version from the connection's diagnostics, so
 * in_connection must not be null. Registration and removal change one set under the descriptor's
 * own lock; the destructor copies that set, notifies the listeners, then clears it.
 */
#include "ODBC/Descriptor/ExplicitAppDescriptor.h"

#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/IDescriptorListener.h"

#include <vector>

namespace Drovo::ODBC
{
    ExplicitAppDescriptor::ExplicitAppDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource,
                                                 Support::ILogger* in_log, Connection* in_connection)
        : ExplicitAppDescriptorLock(),
          AppDescriptor(in_handle, in_messageSource, in_log, &m_ownLock, in_connection, true)
    {
        m_header.m_allocType = SQL_DESC_ALLOC_USER;
        DiagManager& connectionDiags = in_connection->GetDiagManager();
        m_diagMgr.SetLocale(connectionDiags.GetLocale());
        m_diagMgr.SetODBCVersion(connectionDiags.GetODBCVersion());
    }

    ExplicitAppDescriptor::~ExplicitAppDescriptor()
    {
        // A listener unregisters itself while it is told, so walk a copy.
        std::vector<IDescriptorListener*> listeners;
        {
            Support::CriticalSectionLock lock(m_ownLock);
            listeners.assign(m_listeners.begin(), m_listeners.end());
        }
        // The lock is not held here, so a listener can take its own locks and call
        // UnregisterListener without nesting them inside m_ownLock.
        for (IDescriptorListener* listener : listeners)
        {
            listener->DropDescriptor(this);
        }
        Support::CriticalSectionLock lock(m_ownLock);
        m_listeners.clear();
    }

    void ExplicitAppDescriptor::RegisterListener(IDescriptorListener* in_listener)
    {
        Support::CriticalSectionLock lock(m_ownLock);
        m_listeners.insert(in_listener);
    }

    void ExplicitAppDescriptor::UnregisterListener(IDescriptorListener* in_listener)
    {
        Support::CriticalSectionLock lock(m_ownLock);
        m_listeners.erase(in_listener);
    }
}
