// The connection's explicitly allocated application descriptors: allocation, release and the
// list they live in.
#include "ODBC/Connection/Connection.h"

#include "DSI/Messages/DSIMessageSource.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/ExplicitAppDescriptor.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"

#include <algorithm>
#include <memory>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;

    // The new descriptor has to be in two places, the driver's handle map and this connection's
    // list. The unique_ptr owns it until both steps are done, so a failure in either one frees it,
    // and each catch block takes the handle out of the driver before that happens.
    void Connection::AllocateExplicitAppDescriptor(SQLHANDLE* out_handle)
    {
        Driver* driver = Driver::GetDriverUnlocked();
        Support::SharedRef<DSI::DSIMessageSource> messageSource = m_parentEnvironment.GetMessageSource();
        void* handle = driver->GenerateDescriptorHandle();
        std::unique_ptr<ExplicitAppDescriptor> descriptor;
        try
        {
            descriptor = std::make_unique<ExplicitAppDescriptor>(handle, messageSource.Get(), m_log, this);
            // Locale and ODBC version are copied from the connection before registration, so
            // whoever finds the handle in the map meets a descriptor that is already set up.
            descriptor->GetDiagManager().SetLocale(m_diagManager.GetLocale());
            descriptor->GetDiagManager().SetODBCVersion(m_diagManager.GetODBCVersion());
            driver->RegisterAppDescriptor(handle, descriptor.get());
        }
        catch (...)
        {
            // Gives the handle value back to the generator.
            driver->UnregisterAppDescriptor(handle);
            throw;
        }
        try
        {
            AddExplicitAppDescriptor(descriptor.get());
        }
        catch (...)
        {
            driver->UnregisterAppDescriptor(handle);
            throw;
        }
        // From here the list owns the object; DeleteExplicitAppDescriptor or
        // DestroyExplicitAppDescriptors deletes it.
        descriptor.release();
        if (nullptr != out_handle)
        {
            *out_handle = handle;
        }
    }

    void Connection::FreeExplicitAppDescriptor(SQLHANDLE in_handle)
    {
        Driver* driver = Driver::GetDriverUnlocked();
        // SQLFreeHandle withdraws the handle from the driver's map and waits for the calls on the
        // descriptor before it comes here: the connection still knows it.
        AppDescriptor* descriptor = FindExplicitAppDescriptor(in_handle);
        if (nullptr == descriptor)
        {
            // The caller is counted on the statement of a statement's own descriptor.
            const AppDescriptor* mapped = driver->GetAppDescriptor(in_handle);
            // A mapped descriptor that was not allocated explicitly gets its own error. Other
            // handles, including an explicit descriptor of another connection, fall through to
            // InvalidAppDesc.
            if ((nullptr != mapped) && !mapped->IsExplicit())
            {
                DROVO_THROW(MakeError(ODBCMessage::FreeImplicitAppDesc));
            }
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidAppDesc));
        }
        // Out of the map before it goes: whoever still finds it there may use it.
        AppDescriptorHandleMap& descriptors = driver->GetAppDescriptorHandleMap();
        // False when the handle had already been withdrawn, as SQLFreeHandle does; the catch block
        // then has nothing of its own to put back.
        const bool wasMapped = descriptors.WithdrawHandleOf(in_handle, descriptor);
        try
        {
            DeleteExplicitAppDescriptor(descriptor);
        }
        catch (...)
        {
            if (wasMapped)
            {
                descriptors.RestoreHandle(in_handle, descriptor);
            }
            throw;
        }
        // The handle value is given back last, so the generator cannot hand it out again while the
        // old descriptor is still being destroyed.
        driver->UnregisterAppDescriptor(in_handle);
    }

    // Linear search by handle value, null when this connection does not hold it. The lock covers
    // the search, not the later use of the returned pointer.
    AppDescriptor* Connection::FindExplicitAppDescriptor(SQLHANDLE in_handle)
    {
        CriticalSectionLock lock(m_explicitAppDescriptorsLock);
        const auto found = std::find_if(m_explicitAppDescriptors.begin(), m_explicitAppDescriptors.end(),
                                        [in_handle](const AppDescriptor* in_descriptor)
                                        { return in_descriptor->GetHandle() == in_handle; });
        return (m_explicitAppDescriptors.end() == found) ? nullptr : *found;
    }

    // The list holds each descriptor once: a second entry would make DestroyExplicitAppDescriptors
    // delete the same object twice.
    void Connection::AddExplicitAppDescriptor(AppDescriptor* in_descriptor)
    {
        CriticalSectionLock lock(m_explicitAppDescriptorsLock);
        DROVO_ASSERT(in_descriptor);
        DROVO_ASSERT(m_explicitAppDescriptors.end() ==
                     std::find(m_explicitAppDescriptors.begin(), m_explicitAppDescriptors.end(), in_descriptor));
        m_explicitAppDescriptors.push_back(in_descriptor);
    }

    void Connection::DeleteExplicitAppDescriptor(AppDescriptor* in_descriptor)
    {
        {
            CriticalSectionLock lock(m_explicitAppDescriptorsLock);
            const auto found =
                std::find(m_explicitAppDescriptors.begin(), m_explicitAppDescriptors.end(), in_descriptor);
            if (m_explicitAppDescriptors.end() == found)
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidExplAppDesc));
            }
            // Swapping with the last entry avoids shifting the others but does not keep their
            // order: removing A from A, B, C leaves C, B.
            std::iter_swap(found, m_explicitAppDescriptors.end() - 1);
            m_explicitAppDescriptors.pop_back();
            DROVO_ASSERT(m_explicitAppDescriptors.end() ==
                         std::find(m_explicitAppDescriptors.begin(), m_explicitAppDescriptors.end(), in_descriptor));
        }
        // Out of the list, it is deleted without the list's lock: it tells the statements that use
        // it, which take their own locks.
        delete in_descriptor;
    }

    // Empties the list in one step under the lock and deletes from the local copy, so the lock is
    // not held while descriptors tell their statements. A second call finds nothing to do.
    void Connection::DestroyExplicitAppDescriptors()
    {
        std::vector<AppDescriptor*> descriptors;
        {
            CriticalSectionLock lock(m_explicitAppDescriptorsLock);
            descriptors.swap(m_explicitAppDescriptors);
        }
        // With no driver object left there is no handle map to clean, and only the deletes remain.
        Driver* driver = Driver::HasDriver() ? Driver::GetDriverUnlocked() : nullptr;
        for (AppDescriptor* descriptor : descriptors)
        {
            DROVO_ASSERT(descriptor);
            if (nullptr != driver)
            {
                // Done before the delete, since the handle is read from the descriptor and the map
                // must not be left pointing at a deleted object.
                driver->UnregisterAppDescriptor(descriptor->GetHandle());
            }
            delete descriptor;
        }
    }
}
