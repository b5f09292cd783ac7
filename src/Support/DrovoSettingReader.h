// The driver-wide settings of the process: named settings with narrow (UTF-8) string values.
//
// On the first read of any setting the whole table is loaded once: from the INI file
// (GetIniFileName, section = branch; a relative name means the driver's own folder) whenever
// that file can be opened, else from the registry key "SOFTWARE\<registry path>\<branch>" of
// the user hive or, when the user hive lacks it, the machine hive. A failed load (a malformed
// INI file) reaches the caller and the next read tries again. Afterwards reads answer from
// memory and writes change memory only; nothing is written back.
//
// Keys compare case-insensitively (ASCII by default; OverrideKeyComparator switches to the
// Unicode or Turkic comparison). A key set with the custom flag is never overwritten by the
// file or registry. Listeners registered on a key are told every change of its value, on the
// changing thread, after the reader's table lock is released: that lock is a leaf of the
// driver's lock order (see Support/LockOrder.h) and is held only while the table is read
// or written, so a setting may be read under any other lock. Changes made through SetSetting
// are serialised by a second lock, held while their listeners run (listeners take their own
// locks under it, never the reverse, and unregistering waits for a running notification);
// the changes made by the first load are stored first and told afterwards.
//
// Every operation is static. Misuse (empty keys, registering a listener twice, unregistering
// one that is not registered) ends the process.
#ifndef DROVO_SUPPORT_DROVOSETTINGREADER_H
#define DROVO_SUPPORT_DROVOSETTINGREADER_H

#include "Support/EncodingType.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Drovo::Support
{
    enum KeyComparatorType : std::int32_t
    {
        // Bytes as unsigned values with A-Z taken as a-z.
        KEYCOMPARE_ASCII_NOCASE = 0,
        // The keys as Unicode text, ICU case folding (CASE_FOLD_LOCALE).
        KEYCOMPARE_UNICODE_NOCASE = 1,
        // The keys as Unicode text, full folding with the dotted-i rule (CASE_FOLD_FULL).
        KEYCOMPARE_TURKIC_NOCASE = 2
    };

    // Orders setting keys with one of the comparison functions above.
    class KeyComparator
    {
    public:
        typedef bool (*CompareFunction)(const std::string& in_left, const std::string& in_right);

        // A null function ends the process.
        explicit KeyComparator(CompareFunction in_cmpFn);

        bool operator()(const std::string& in_left, const std::string& in_right) const
        {
            return m_cmpFn(in_left, in_right);
        }

        // The comparison function of a kind; an invalid kind ends the process.
        static CompareFunction GetCompareFunction(KeyComparatorType in_type);

    private:
        CompareFunction m_cmpFn;
    };

    // Told when a setting's value changes. Not owned by the reader.
    class ISettingListener
    {
    public:
        virtual ~ISettingListener() = default;

        // Runs with no lock of the reader's table held. For SetSetting the stored value is still
        // in_oldValue while this runs, and an exception stops the change: later listeners are
        // not called and the value is not stored. For the first load the value is already
        // stored, and an exception reaches the reading caller.
        virtual void OnSettingChanged(const std::string& in_key, const std::string& in_oldValue,
                                      const std::string& in_newValue) = 0;
    };

    class DrovoSettingReader
    {
    public:
        // Switches the platform's optimized stream converters off while
        // "DisableOptimizedEncodingConverter" is true.
        class DrovoOptimizedEncoderListener : public ISettingListener
        {
        public:
            // Equal values end the process.
            void OnSettingChanged(const std::string& in_key, const std::string& in_oldValue,
                                  const std::string& in_newValue) override;
        };

        // ---- Location and configuration (none of these loads or drops the table) ----
        static void SetSettingsLocation(const drovo_wstring& in_iniFileName, const drovo_wstring& in_registryPath,
                                        const drovo_wstring& in_branch);
        // Registry only: the INI file name becomes empty.
        static void SetRegistrySettingsLocation(const drovo_wstring& in_registryPath, const drovo_wstring& in_branch);
        static void SetIniFileName(const drovo_wstring& in_iniFileName);
        static const drovo_wstring& GetIniFileName();
        static void SetRegistryPath(const drovo_wstring& in_registryPath);
        static const drovo_wstring& GetRegistryPath();
        // Any address inside the driver's module; null refuses relative INI file names.
        static void SetModuleHandle(const void* in_module);
        static const void* GetModuleHandle();
        static void SetDefaultLocale(const std::string& in_locale);
        // Re-sorts the table under another comparison; when that would merge two settings it
        // throws std::runtime_error and changes nothing.
        static void OverrideKeyComparator(KeyComparatorType in_type);
        // Back to the constructed state: ASCII comparison, no settings, empty location,
        // unloaded, only the built-in listener registered.
        static void Clear();

        // ---- Settings and listeners ----
        // The value, empty when no source holds the key (the key is then recorded as empty).
        static std::string ReadSetting(const std::string& in_key);
        // Stores the value and tells the key's listeners when it changes. With in_isCustom the
        // file and registry never overwrite the key.
        static void SetSetting(const std::string& in_key, const std::string& in_value, bool in_isCustom);
        static void RegisterListener(ISettingListener* in_listener, const std::string& in_key);
        static void UnregisterListener(ISettingListener* in_listener, const std::string& in_key);

        // ---- Typed settings (each read loads the table on first use) ----
        // "DROVO_APP_ANSI_ENCODING" from the environment when it exists (even empty), else
        // "ANSIENCODING". "UTF-16"/"UTF-32" give UTF-16LE/UTF-32LE, other names go through
        // ICU's names; an unknown name throws StartupInitException; nothing gives ENC_INVALID.
        static EncodingType GetAppCharEncoding();
        // "DRIVERMANAGERENCODING": exactly "UTF-8", "UTF-16" or "UTF-32"; UTF-16LE when unset;
        // anything else throws StartupInitException.
        static EncodingType GetDriverManagerEncoding();
        static std::string GetConfigErrorMessagesPath();
        // The default locale ("en-US" after Clear) when unset or unreadable.
        static std::string GetDriverLocale();
        static void SetDriverLocale(const std::string& in_value);
        static bool GetEnableFIPS();
        static std::string GetEncryptSwapFile();
        // A relative setting is taken below in_basePath; paths end in "/".
        static std::string GetErrorMessagesPath(const std::string& in_basePath);
        static void SetErrorMessagesPath(const std::string& in_value);
        static std::string GetLogFileCount();
        static void SetLogFileCount(const std::string& in_value);
        static std::string GetLogFileSize();
        static void SetLogFileSize(const std::string& in_value);
        static std::string GetLogLevel();
        static void SetLogLevel(const std::string& in_value);
        static std::string GetLogNamespace();
        static void SetLogNamespace(const std::string& in_value);
        // "./" when unset; ends in "/".
        static std::string GetLogPath();
        static void SetLogPath(const std::string& in_value);
        static std::string GetLogType();
        static void SetLogType(const std::string& in_value);
        static std::string GetMemoryManagerMemoryLimit();
        static std::string GetMemoryManagerStrategy();
        static std::string GetMemoryManagerThresholdPercent();
        static std::string GetMemoryManagerSwapDiskLimit();
        static std::string GetODBCInstLib();
        // The setting as a one-element list, or an empty list when unset.
        static std::vector<std::string> GetODBCInstLibs();
        static void SetODBCInstLib(const std::string& in_value);
        // 0 when unset; a strict decimal parse that throws on bad text.
        static std::uint64_t GetICURegexStackLimit();
        static std::string GetServiceName();
        static void SetServiceName(const std::string& in_value);
        // The temporary directory when unset; ends in "/".
        static std::string GetSwapFilePath();
        static void SetSwapFilePath(const std::string& in_value);
        // True only for exactly "1".
        static bool GetTraceToStdErr();
        // True for "true" (any case) or "1".
        static bool GetUseLogPrefix();
        static void SetUseLogPrefix(bool in_value);
        // The negation of "DisableOptimizedEncodingConverter"; true when unset.
        static bool GetUseOptimizedEncodingConverter();
        static void SetUseOptimizedEncodingConverter(bool in_value);

        DrovoSettingReader(const DrovoSettingReader&) = delete;
        DrovoSettingReader& operator=(const DrovoSettingReader&) = delete;

    private:
        typedef std::map<std::string, std::string, KeyComparator> SettingsMap;
        typedef std::set<std::string, KeyComparator> KeySet;
        typedef std::map<std::string, std::vector<ISettingListener*>, KeyComparator> ListenerMap;

        struct Globals;
        friend struct Globals;

        // A change of a key's value as its listeners are to be told of it.
        struct Notification
        {
            std::string m_key;
            std::string m_oldValue;
            std::string m_newValue;
            std::vector<ISettingListener*> m_listeners;
        };
        using Notifications = std::vector<Notification>;

        // Tells each change to its listeners; called with no lock of the table held.
        static void Tell(const Notifications& in_notifications);

        DrovoSettingReader();
        ~DrovoSettingReader();

        void Internal_Clear();
        void Internal_OverrideKeyComparator(KeyComparatorType in_type);
        std::string Internal_ReadSetting(const std::string& in_valueName, Notifications& io_notifications);
        void Internal_RegisterListener(ISettingListener* in_listener, const std::string& in_key);
        // Stores the value; a change with listeners is appended to io_notifications.
        void Internal_SetSetting(const std::string& in_name, const std::string& in_value, bool in_isCustom,
                                 Notifications& io_notifications);
        void Internal_UnregisterListener(ISettingListener* in_listener, const std::string& in_key);
        void LoadSettings(Notifications& io_notifications);

        KeyComparatorType m_keyComparatorType;
        SettingsMap m_settings;
        KeySet m_customSettings;
        drovo_wstring m_iniFileName;
        drovo_wstring m_registryPath;
        const void* m_module;
        drovo_wstring m_branch;
        ListenerMap m_listeners;
        bool m_isLoaded;
        std::string m_defaultLocale;
        DrovoOptimizedEncoderListener m_optimizedEncoderListener;
    };
}

#endif
