// DSIMessageCache: every message text a parse has delivered, per locale,
// component and key; the first text delivered for an entry stays. Misses are
// served by the file reader, which parses only as far as the wanted key and
// caches the messages it passes on the way. All maps are guarded by the
// cache's own lock; callers that also hold the manager's lock take it first.
#ifndef DROVO_DSI_DSIMESSAGECACHE_H
#define DROVO_DSI_DSIMESSAGECACHE_H

#include "Support/CriticalSection.h"
#include "Support/ProcessLocks.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <string>

namespace Drovo::DSI
{

    class DSIXmlMessageReader;

    class DSIMessageCache
    {
    public:
        struct Entry
        {
            Support::drovo_wstring m_message;
            std::int32_t m_nativeErrorCode;
        };
        using KeyMap = std::map<Support::drovo_wstring, Entry>;
        using ComponentMap = std::map<std::int32_t, KeyMap>;

        enum Result : std::int32_t
        {
            CACHE_FOUND = 0,          // the message is in the outputs
            CACHE_NOT_IN_FILE = 1,    // the reader's file holds no such key
            CACHE_FILE_NOT_OPENED = 2 // the reader's file could not be opened
        };

        DSIMessageCache() = default;
        DSIMessageCache(const DSIMessageCache&) = delete;
        DSIMessageCache& operator=(const DSIMessageCache&) = delete;

        // Under the lock: the cached entry, else what the reader finds (and
        // caches). in_vendorPrefix (may be null) goes in front of every text the
        // reader delivers. Parse errors of the reader propagate.
        Result GetErrorMessage(DSIXmlMessageReader& in_reader, const std::string& in_locale,
                               const Support::drovo_wstring& in_key, std::int32_t in_componentId,
                               const Support::drovo_wstring* in_vendorPrefix, Support::drovo_wstring& out_message,
                               std::int32_t& out_nativeErrorCode);

        // True and both outputs set when the entry exists. Takes the lock.
        bool Lookup(const std::string& in_locale, const Support::drovo_wstring& in_key, std::int32_t in_componentId,
                    Support::drovo_wstring& out_message, std::int32_t& out_nativeErrorCode);

        // As Lookup; the caller holds the lock.
        bool LookupLocked(const std::string& in_locale, const Support::drovo_wstring& in_key,
                          std::int32_t in_componentId, Support::drovo_wstring& out_message,
                          std::int32_t& out_nativeErrorCode) const;

        // Inserts unless the entry exists.
        void AddMessage(const std::string& in_locale, const Support::drovo_wstring& in_key, std::int32_t in_componentId,
                        const Support::drovo_wstring& in_message, std::int32_t in_nativeErrorCode);

        // Drops the component's entries in every locale.
        void RemoveComponent(std::int32_t in_componentId);

        // Empties the component maps of every locale.
        void Clear();

        // The component map of a locale, created when absent; the caller holds the lock.
        ComponentMap& GetComponentMapLocked(const std::string& in_locale);

        Support::CriticalSection& GetLock() { return m_lock; }

    private:
        std::map<std::string, ComponentMap> m_locales;
        mutable Support::CriticalSection m_lock;
        // Every handle's diagnostics read their texts here.
        Support::ProcessLock m_lockEntry{"message cache", Support::ProcessLockRank::MessageCache, m_lock};
    };

} // namespace Drovo::DSI

#endif
