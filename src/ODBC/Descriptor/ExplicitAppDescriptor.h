// ExplicitAppDescriptor: an application descriptor allocated with SQLAllocHandle(SQL_HANDLE_DESC)
// on a connection. It has its own lock, alloc type SQL_DESC_ALLOC_USER and a bookmark record,
// and keeps the statements that use it as ARD or APD: freeing it tells each of them first.
#ifndef DROVO_ODBC_DESCRIPTOR_EXPLICITAPPDESCRIPTOR_H
#define DROVO_ODBC_DESCRIPTOR_EXPLICITAPPDESCRIPTOR_H

#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Driver/HandleLockKinds.h"
#include "Support/CriticalSection.h"

#include <set>

namespace Drovo::ODBC
{
    // Holds the lock as a base so that it exists before the descriptor base takes its address
    // and outlives it.
    struct ExplicitAppDescriptorLock
    {
        Support::CriticalSection m_ownLock{HandleLockKinds::DESCRIPTOR_OWN};
    };

    class ExplicitAppDescriptor : private ExplicitAppDescriptorLock, public AppDescriptor
    {
    public:
        ExplicitAppDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource, Support::ILogger* in_log,
                              Connection* in_connection);
        // Calls DropDescriptor on every registered listener before anything is destroyed.
        ~ExplicitAppDescriptor() override;

        bool IsExplicit() const override { return true; }
        // Registering twice keeps one entry.
        void RegisterListener(IDescriptorListener* in_listener) override;
        void UnregisterListener(IDescriptorListener* in_listener) override;

    private:
        std::set<IDescriptorListener*> m_listeners;
    };
}

#endif
