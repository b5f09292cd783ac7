/*
 * Holds an environment's properties and warning listener, and passes requests for the log and the
 * message source on to its driver. The constructor stores the defaults through SetProperty; reads
 * and writes of the property map run under one lock that all environments share. CreateConnection
 * only throws here, so a concrete environment has to override it to offer connections.
 */
#include "DSI/Core/DSIEnvironment.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ProcessLocks.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <utility>

using Drovo::Support::AttributeData;
using Drovo::Support::drovo_wstring;

namespace Drovo::DSI
{
    namespace
    {
        Support::CriticalSection& DataStoreEnvironmentsLock()
        {
            // Made on first call, so an environment built during static initialization finds the
            // lock ready whatever the order of the units.
            static Support::CriticalSection& s_lock =
                Support::MakeProcessSection("data-store environments", Support::ProcessLockRank::DataStore);
            return s_lock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::CriticalSection& s_environmentsLockAtLoad = DataStoreEnvironmentsLock();
    }

    DSIEnvironment::DSIEnvironment(IDriver* in_driver)
        : m_driver(in_driver), m_warningListener(nullptr), m_lock(DataStoreEnvironmentsLock())
    {
        DROVO_ASSERT(nullptr != m_driver);
        // The map is still empty, so this call takes SetProperty's insert path and stores 1
        // without the special check for this key. From then on the key is present and later writes
        // to it meet that check.
        SetProperty(DSI_ENV_OUTPUT_NTS, AttributeData::MakeNewAttributeDataFromUInt32(1));
        SetProperty(DSI_ENV_KEY_2, AttributeData::MakeNewAttributeDataFromUInt16(0));
        SetProperty(DSI_ENV_ODBC_VERSION, AttributeData::MakeNewAttributeDataFromInt32(3));
        SetProperty(DSI_ENV_KEY_5, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"")));
        SetProperty(DSI_ENV_KEY_6, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"")));
    }

    DSIEnvironment::~DSIEnvironment() = default;

    Support::SharedRef<DSIMessageSource> DSIEnvironment::GetMessageSource()
    {
        return m_driver->GetMessageSource();
    }

    Support::IWarningListener* DSIEnvironment::GetWarningListener()
    {
        return m_warningListener;
    }

    void DSIEnvironment::SetWarningListener(Support::IWarningListener* in_listener)
    {
        m_warningListener = in_listener;
    }

    Support::AutoPtr<IConnection> DSIEnvironment::CreateConnection(Support::ICredentials* /* in_credentials */)
    {
        DROVO_THROW(DSIException(DSIMessage::FuncNotSupported));
    }

    Support::ILogger* DSIEnvironment::GetLog()
    {
        return m_driver->GetDriverLog();
    }

    IDriver* DSIEnvironment::GetParentDriver()
    {
        return m_driver;
    }

    const AttributeData* DSIEnvironment::GetProperty(std::int32_t in_key)
    {
        Support::CriticalSectionLock lock(m_lock);
        const auto found = m_properties.find(in_key);
        if (m_properties.end() == found)
        {
            DROVO_THROW(DSIException(DSIMessage::DSIEnvPropNotFound,
                                     {Support::NumberConverter::ConvertInt32ToWString(in_key)}));
        }
        // The pointer is borrowed from the map and the lock ends with this return. It stays usable
        // until the same key is given a new value or the environment is destroyed, so callers
        // should not keep it.
        return found->second.Get();
    }

    void DSIEnvironment::SetProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value)
    {
        DROVO_ASSERT(nullptr != in_value);
        // Both holders are declared outside the lock's scope, so a value that is not stored is
        // also destroyed after the lock is released, even when the throw below leaves early.
        Support::AutoPtr<AttributeData> value(std::move(in_value));
        Support::AutoPtr<AttributeData> old;
        {
            Support::CriticalSectionLock lock(m_lock);
            auto found = m_properties.find(in_key);
            if (m_properties.end() == found)
            {
                m_properties.emplace(in_key, std::move(value));
                return;
            }
            // With the default 1 stored, offering 0 throws, while offering 1 or 5 returns and
            // leaves the stored object, and pointers to it, untouched.
            if (DSI_ENV_OUTPUT_NTS == in_key)
            {
                // Strings are always NUL-terminated: asking for that changes nothing, asking for
                // anything else is refused. Either way the offered value is dropped.
                if (0 == value->GetInt32Value())
                {
                    DROVO_THROW(Support::MakeError(DSIMessage::EnvAttrOutputNtsNotSupported));
                }
                return;
            }
            old = std::exchange(found->second, std::move(value));
        }
        // The old value goes after the lock is released.
        old.Reset();
    }
}
