// DSDSNConfiguration: the settings of one data source while the setup creates, edits or removes
// it, or of one connection while its prompt edits them. A map of text values under keys compared
// without regard to letter case, filled (strongest first) from an attribute string, the stored
// data-source entry, the driver-wide settings and the subclass's defaults, and written back as the
// entry plus the four driver-wide logging values ("LogLevel", "LogPath", "LogFileCount", and
// "LogFileSize", held here in MB and in the driver-wide settings in bytes).
//
// A store lives for one request on one thread and takes no lock. Failures are DSSetupException
// (codes 1, 4, 6, 7, 8, 9) or ErrorException (a name or value that cannot be stored, a file that
// cannot be written); a failure leaves the map as it stood at the failure.
#ifndef DROVO_DRIVER_SETUP_DSDSNCONFIGURATION_H
#define DROVO_DRIVER_SETUP_DSDSNCONFIGURATION_H

#include "Driver/Setup/DSInstaller.h"
#include "Driver/Setup/DSSetupException.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/ILogger.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Drovo::DriverSupport
{
    using DSConfigMap = std::map<Support::drovo_wstring, Support::drovo_wstring, Support::CaseInsensitiveKeyLess>;
    using DSKeySet = std::set<Support::drovo_wstring, Support::CaseInsensitiveKeyLess>;
    using DSKeySynonyms =
        std::map<Support::drovo_wstring, std::vector<Support::drovo_wstring>, Support::CaseInsensitiveKeyLess>;
    // Ordered (key, default) pairs: the first pair of a key wins under LoadDefaults.
    using DSDefaultList = std::vector<std::pair<Support::drovo_wstring, Support::drovo_wstring>>;
    // The settings of a connection, and the import and export maps.
    using DSAttributeMap = Support::ConnSettingMap;

    // Configuration types.
    inline constexpr std::int32_t DS_CONFIG_CONNECTION_DIALOG = 0;
    inline constexpr std::int32_t DS_CONFIG_NEW_DSN = 1;
    inline constexpr std::int32_t DS_CONFIG_EXISTING_DSN = 2;
    inline constexpr std::int32_t DS_CONFIG_REMOVE_DSN = 3;

    class DSDSNConfiguration
    {
    public:
        // in_excludedKeys and in_keySynonyms are not owned and may be null; in_installer (not
        // owned) defaults to the system's.
        DSDSNConfiguration(const Support::drovo_wstring& in_driverName, Support::ILogger* in_log,
                           std::int32_t in_configType, bool in_allowAdvancedOptions, const DSKeySet* in_excludedKeys,
                           const DSKeySynonyms* in_keySynonyms, std::int32_t in_compareMode,
                           IDSInstaller* in_installer = nullptr);
        virtual ~DSDSNConfiguration();

        DSDSNConfiguration(const DSDSNConfiguration&) = delete;
        DSDSNConfiguration& operator=(const DSDSNConfiguration&) = delete;

        // ---- Values ----
        // The value, or a shared empty string for an absent key.
        const Support::drovo_wstring& GetValue(const Support::drovo_wstring& in_key) const;
        void SetValue(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value);
        bool HasKey(const Support::drovo_wstring& in_key) const;
        void RemoveKey(const Support::drovo_wstring& in_key);
        // False for an absent or empty value and for one starting with 0, F, f, N or n.
        bool GetBoolean(const Support::drovo_wstring& in_key) const;
        void SetBoolean(const Support::drovo_wstring& in_key, bool in_value);

        const Support::drovo_wstring& GetDSN() const;
        // Checked (see CheckDataSourceName, code 7 for a forbidden character) unless the store was
        // loaded from a connection's settings, when it changes nothing.
        virtual void SetDSN(const Support::drovo_wstring& in_name);
        const Support::drovo_wstring& GetDescription() const;
        void SetDescription(const Support::drovo_wstring& in_description);

        const Support::drovo_wstring& GetLogLevel() const;
        const Support::drovo_wstring& GetLogPath() const;
        const Support::drovo_wstring& GetLogFileCount() const;
        const Support::drovo_wstring& GetLogFileSize() const;
        void SetLogLevel(const Support::drovo_wstring& in_value);
        void SetLogPath(const Support::drovo_wstring& in_value);
        // Empty, or an unsigned 32-bit number (code 8 otherwise).
        void SetLogFileCount(const Support::drovo_wstring& in_value);
        // Empty, or a number of MB from 0 to 4096 (code 9 otherwise).
        void SetLogFileSize(const Support::drovo_wstring& in_value);

        std::int32_t GetConfigType() const { return m_configType; }
        std::int32_t GetCompareMode() const { return m_compareMode; }
        const Support::drovo_wstring& GetDriverName() const { return m_driverName; }
        bool IsDSNSetup() const { return !m_isLoadedFromConnSettings; }
        bool IsLoadedFromConnSettings() const { return m_isLoadedFromConnSettings; }
        bool IsAdvancedOptionsAllowed() const { return m_allowAdvancedOptions; }
        Support::ILogger* GetLog() const { return m_log; }
        const DSConfigMap& GetConfigMap() const { return m_configMap; }
        DSConfigMap& GetConfigMap() { return m_configMap; }
        IDSInstaller& GetInstaller() const { return *m_installer; }

        // ---- Loading and saving ----
        // A data source for the setup entry: the NUL-separated attribute pairs, then the stored
        // entry named by "DSN", then the defaults. The logging keys of the request and of the
        // entry are the data source's own (a log per connection): they are kept apart from the
        // driver-wide logging values, which the map holds for the Logging Options, and written
        // back to the entry by Save.
        void Load(const Support::drovo_wstring& in_attributes);
        // A connection's settings (in_fromConnSettings true) or an imported map: the defaults,
        // then every attribute.
        void Load(const DSAttributeMap& in_attributes, bool in_fromConnSettings);
        // Writes the entry and the driver-wide logging values. Every line is checked first
        // (CheckEntryLine: no control character, no line unixODBC would cut), so a refused value
        // writes nothing. A write the installer refuses raises "KDataSourceFileNotWritable" naming
        // its odbc.ini and the reason, or code 4 when no reason can be found.
        void Save();
        // Every value but the logging ones, as text Variants.
        void GetAttributes(DSAttributeMap& io_attributes);
        void SaveLoggingProperties();
        // "Driver={name};key={value}..." without "DSN" and the logging keys but the file rotation.
        Support::drovo_wstring BuildConnectionString() const;

        // ---- Steps, also callable ----
        void ParseDSNAttribute(const Support::drovo_wstring& in_attributes);
        void LoadDefaults();
        void LoadConnSettingDefaults();
        void LoadLoggingProperties();
        void LoadSettings(const DSAttributeMap& in_attributes);
        void MergeKeySynonyms();
        void WriteDriverRegistryValue(const Support::drovo_wstring& in_name, const Support::drovo_wstring& in_value);

        // ---- What a subclass adds ----
        // The plain value when it is not empty, else what the subclass can recover, else the default.
        virtual void GetDecryptedValue(const Support::drovo_wstring& in_key, Support::drovo_wstring& out_value,
                                       const Support::drovo_wstring& in_default);
        virtual void GetDefaultDriverProperties(DSDefaultList& out_defaults) = 0;
        virtual void FinalizeBeforeSave() {}
        virtual void InitializeAfterLoadSettings(const DSAttributeMap&) {}
        virtual void InitializeAfterLoad(const Support::drovo_wstring&) {}
        virtual void FinalizeAfterGetAttributes(DSAttributeMap&) {}
        virtual void FinalizeAfterSave() {}

    protected:
        bool IsLoggingKey(const Support::drovo_wstring& in_key) const;
        // The (key, value) lines Save writes to the entry, in order.
        DSDefaultList EntryLines() const;

    private:
        // An empty name, one longer than 32 bytes or one holding a control character raises
        // ErrorException saying so; one the installer refuses raises in_forbidden.
        void CheckDataSourceName(const Support::drovo_wstring& in_name, DSSetupError in_forbidden) const;
        [[noreturn]] void RaiseWriteFailure() const;
        void LoadStoredEntry(const Support::drovo_wstring& in_name);
        void TakeEntryLogging();

        DSConfigMap m_configMap;
        const DSKeySet* m_excludedKeys;
        std::int32_t m_compareMode;
        const DSKeySynonyms* m_keySynonyms;
        Support::drovo_wstring m_driverName;
        Support::ILogger* m_log;
        std::int32_t m_configType;
        bool m_isLoadedFromConnSettings;
        bool m_allowAdvancedOptions;
        IDSInstaller* m_installer;
        // The data source's own logging keys and values, from the request over the entry.
        DSDefaultList m_entryLogging;
        // The driver-wide "LogFileSize" as read (bytes, or a size with K, M or G) and the whole
        // megabytes shown for it: a save that leaves the megabytes as shown writes the value as
        // read, so a size the dialog cannot show is not rounded away.
        Support::drovo_wstring m_readLogFileSize;
        Support::drovo_wstring m_shownLogFileSize;
    };
}

#endif
