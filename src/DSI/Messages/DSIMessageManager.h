// DSIMessageManager: answers every request for a message text. It maps
// component ids to message files, keeps one reader per file and locale, and
// looks messages up through its cache. A lookup never fails: anything that
// goes wrong yields an explanatory text with native error code -1.
// Thread-safe: the manager's lock guards registrations, readers and resets,
// and is taken before the cache's lock; cache hits need only the cache's lock.
// Both are leaves of the driver's lock order (Support/LockOrder.h): the
// message folder setting is read before they are taken.
#ifndef DROVO_DSI_DSIMESSAGEMANAGER_H
#define DROVO_DSI_DSIMESSAGEMANAGER_H

#include "DSI/Messages/DSIMessageCache.h"
#include "DSI/Messages/IMessageSink.h"
#include "Support/CriticalSection.h"
#include "Support/ProcessLocks.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Drovo::DSI
{

    class DSIXmlMessageReader;

    class DSIMessageManager
    {
    public:
        static constexpr const char* DEFAULT_LOCALE = "en-US";

        // Registers the built-in components 1, 2, 3 ("ODBCMessages"), 4, 5, 7 and
        // 11, and prepares the readers of "en-US".
        explicit DSIMessageManager(bool in_useVendorPrefix);
        ~DSIMessageManager();

        DSIMessageManager(const DSIMessageManager&) = delete;
        DSIMessageManager& operator=(const DSIMessageManager&) = delete;

        // Files the components under the message file's base name. A component
        // already registered raises DSIException "DuplicateComponentErr" (the
        // ids before it stay registered). An empty name is fatal.
        void RegisterMessages(const Support::drovo_wstring& in_fileName,
                              const std::vector<std::int32_t>& in_componentIds);

        // The message of the key (prefixes and native error code included), or a
        // fallback text with code -1. in_parameters (may be null) only shapes the
        // fallback text. A locale that is not a safe locale name reads as
        // "en-US". Never throws.
        void GetErrorMessage(const std::string& in_locale, const Support::drovo_wstring& in_key,
                             std::int32_t in_componentId, Support::drovo_wstring& out_message,
                             std::int32_t& out_nativeErrorCode,
                             const std::vector<Support::drovo_wstring>* in_parameters = nullptr);

        // The lookup behind a cache miss.
        void FindMessage(const std::string& in_locale, const Support::drovo_wstring& in_key,
                         const std::vector<Support::drovo_wstring>* in_parameters, std::int32_t in_componentId,
                         Support::drovo_wstring& out_message, std::int32_t& out_nativeErrorCode);

        // "[name]" in front of texts while the vendor prefix is on; a change
        // drops cached texts.
        void SetVendorName(const Support::drovo_wstring& in_vendorName);
        void SetUseVendorPrefix(bool in_useVendorPrefix);
        // Overrides the "[component]" name of a component's messages.
        void SetComponentName(std::int32_t in_componentId, const Support::drovo_wstring& in_name);

        // Drops every reader and cached text (registrations stay), so that the
        // next lookups read the files again.
        void Reset();

        // "['a', 'b']": each parameter in single quotes, joined with ", ".
        static std::string MakeParameterListText(const std::vector<Support::drovo_wstring>& in_parameters);

    private:
        using ReaderMap = std::map<Support::drovo_wstring, std::unique_ptr<DSIXmlMessageReader>>;

        void AddLocale(const std::string& in_locale);
        ReaderMap& GetLocaleReaders(const std::string& in_locale);
        void MakeErrorText(const Support::drovo_wstring& in_key,
                           const std::vector<Support::drovo_wstring>* in_parameters, std::int32_t in_componentId,
                           const Support::drovo_wstring& in_detail, Support::drovo_wstring& out_message,
                           std::int32_t& out_nativeErrorCode);

        std::map<std::string, std::unique_ptr<ReaderMap>> m_localeReaders;
        std::map<std::int32_t, Support::drovo_wstring> m_componentsToFileMap;
        ComponentNameMap m_componentNames;
        DSIMessageCache m_cache;
        std::set<std::string> m_knownLocales;
        // The folder the current readers search, as last read from the settings.
        std::string m_messageDirectory;
        Support::CriticalSection m_lock;
        // Every handle's diagnostics load their texts through it.
        Support::ProcessLock m_lockEntry{"message manager", Support::ProcessLockRank::MessageManager, m_lock};
        Support::drovo_wstring m_vendorPrefix;
        bool m_useVendorPrefix;
    };

} // namespace Drovo::DSI

#endif
