/*
 * Keeps message texts in nested maps, from locale to component id to key, and fills them through a
 * file reader on a miss. A request searches the maps, lets the reader parse with this cache as its
 * destination, then searches the maps again for the answer. The methods ending in Locked rely on
 * the caller holding m_lock; the other operations take it themselves. A reader that stores through
 * AddMessage does so while GetErrorMessage still holds m_lock, so the lock has to be re-entrant.
 */
#include "DSI/Messages/DSIMessageCache.h"

#include "DSI/Messages/DSIXmlMessageReader.h"
#include "Support/DrovoAbort.h"

namespace Drovo::DSI
{

    using Support::CriticalSectionLock;
    using Support::drovo_wstring;

    DSIMessageCache::Result DSIMessageCache::GetErrorMessage(DSIXmlMessageReader& in_reader,
                                                             const std::string& in_locale, const drovo_wstring& in_key,
                                                             std::int32_t in_componentId,
                                                             const drovo_wstring* in_vendorPrefix,
                                                             drovo_wstring& out_message,
                                                             std::int32_t& out_nativeErrorCode)
    {
        // Held across both lookups and the parse, so that no Clear or RemoveComponent from another
        // thread can slip in between the parse and the second lookup.
        CriticalSectionLock lock(m_lock);
        if (LookupLocked(in_locale, in_key, in_componentId, out_message, out_nativeErrorCode))
        {
            return CACHE_FOUND;
        }
        bool found = false;
        if (!in_reader.LoadMessages(in_key, in_componentId, in_vendorPrefix, *this, found))
        {
            return CACHE_FILE_NOT_OPENED;
        }
        if (!found)
        {
            return CACHE_NOT_IN_FILE;
        }
        // The text is taken from the maps, not from the reader, so in_locale must be the locale
        // the reader stores under; a mismatch would end in the abort below.
        if (!LookupLocked(in_locale, in_key, in_componentId, out_message, out_nativeErrorCode))
        {
            DROVO_ABORT("Should never happen.");
        }
        return CACHE_FOUND;
    }

    bool DSIMessageCache::Lookup(const std::string& in_locale, const drovo_wstring& in_key, std::int32_t in_componentId,
                                 drovo_wstring& out_message, std::int32_t& out_nativeErrorCode)
    {
        CriticalSectionLock lock(m_lock);
        return LookupLocked(in_locale, in_key, in_componentId, out_message, out_nativeErrorCode);
    }

    bool DSIMessageCache::LookupLocked(const std::string& in_locale, const drovo_wstring& in_key,
                                       std::int32_t in_componentId, drovo_wstring& out_message,
                                       std::int32_t& out_nativeErrorCode) const
    {
        // Searching with find keeps a miss from creating empty maps, and the outputs stay
        // untouched until all three levels match.
        const auto locale = m_locales.find(in_locale);
        if (m_locales.end() == locale)
        {
            return false;
        }
        const auto component = locale->second.find(in_componentId);
        if (locale->second.end() == component)
        {
            return false;
        }
        const auto entry = component->second.find(in_key);
        if (component->second.end() == entry)
        {
            return false;
        }
        out_message = entry->second.m_message;
        out_nativeErrorCode = entry->second.m_nativeErrorCode;
        return true;
    }

    void DSIMessageCache::AddMessage(const std::string& in_locale, const drovo_wstring& in_key,
                                     std::int32_t in_componentId, const drovo_wstring& in_message,
                                     std::int32_t in_nativeErrorCode)
    {
        CriticalSectionLock lock(m_lock);
        // operator[] creates the missing outer maps, while emplace drops a second text for the
        // same key.
        m_locales[in_locale][in_componentId].emplace(in_key, Entry{in_message, in_nativeErrorCode});
    }

    void DSIMessageCache::RemoveComponent(std::int32_t in_componentId)
    {
        CriticalSectionLock lock(m_lock);
        for (auto& locale : m_locales)
        {
            locale.second.erase(in_componentId);
        }
    }

    void DSIMessageCache::Clear()
    {
        CriticalSectionLock lock(m_lock);
        for (auto& locale : m_locales)
        {
            locale.second.clear();
        }
    }

    DSIMessageCache::ComponentMap& DSIMessageCache::GetComponentMapLocked(const std::string& in_locale)
    {
        return m_locales[in_locale];
    }

} // namespace Drovo::DSI
