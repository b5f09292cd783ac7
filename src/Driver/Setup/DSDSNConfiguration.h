// DSDSNConfiguration: the settings of one data source while the setup creates, edits or removes
// it, or of one connection while its prompt edits them. A map of text values under keys compared
// without regard to letter case, filled (strongest first) from an attribute string, the stored
// data-source entry, the driver-wide settings and the subclass's defaults, and written back as the
// entry plus those of the four driver-wide logging values that changed ("LogLevel", "LogPath",
// "LogFileCount", and "LogFileSize", held here in MB and in the driver-wide settings in bytes).
//
// A store lives for one request on one thread; its Save (and the setup's removal) takes the turn
// of the odbc.ini it writes among the threads and processes of the driver (DSDataSourceFileChange.h).
// Failures are DSSetupException (codes 1, 4, 6, 7, 8, 9) or ErrorException (a name or value that
// cannot be stored, a file that cannot be written); a failure leaves the map as it stood at the
// failure.
#ifndef DROVO_DRIVER_SETUP_DSDSNCONFIGURATION_H
#define DROVO_DRIVER_SETUP_DSDSNCONFIGURATION_H

#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Driver/Setup/DSInstaller.h"
#include "Driver/Setup/DSSetupException.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/ILogger.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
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
        // Writes the entry, and the driver-wide logging values that differ from what was read (only
        // the Logging Options change them; a request's own logging keys are the entry's), whole or
        // not at all: every line is
        // checked (CheckEntryLine: no control character, no line unixODBC would cut) and every file
        // prepared before the first one changes, and a step that still fails puts back what the
        // save changed, the files it created included (GetFilesASaveMayCreate); the odbc.ini is read
        // back and put back from its copy when the entry or another did not land whole (a full file
        // system), or the save refused when no copy can be made (DSDataSourceFileChange.h). Failures:
        // "KDataSourceFileNotWritable" naming the odbc.ini and the reason (code 4 when no reason can
        // be found), "KDriverSettingsNotWritable" naming the settings file and the reason. The
        // logging values of a user data source are the one exception: when they cannot be written
        // the data source is saved all the same, and GetLoggingNotSavedMessage says why.
        void Save();
        // Every value but the logging ones, as text Variants.
        void GetAttributes(DSAttributeMap& io_attributes);
        // Writes the logging values changed since they were read where the driver reads them (see
        // LoadLoggingProperties), in place; none changed, nothing is written or made. The same
        // failures as Save.
        void SaveLoggingProperties();
        // After a Save of a user data source that could not write the logging values: what to tell
        // the person ("KLoggingValuesNotSaved"); else empty.
        const Support::drovo_wstring& GetLoggingNotSavedMessage() const { return m_loggingNotSaved; }
        // "Driver={name};key={value}..." without "DSN" and the logging keys but the file rotation.
        Support::drovo_wstring BuildConnectionString() const;

        // ---- Steps, also callable ----
        void ParseDSNAttribute(const Support::drovo_wstring& in_attributes);
        void LoadDefaults();
        void LoadConnSettingDefaults();
        // The four driver-wide logging values as the driver reads them: from the one place its own
        // settings come from (DSDriverSettingsPlace), not a merge of places.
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
        // Files a save may make besides the entry and the settings file (a secret key): one that
        // a failed save made is removed with the empty folders made for it (DSCreatedFiles).
        virtual std::vector<std::string> GetFilesASaveMayCreate() const { return {}; }
        // A refusal of one line of the entry of the subclass's own (it raises), checked with the
        // others before the first is written.
        virtual void CheckEntryValue(const Support::drovo_wstring&, const Support::drovo_wstring&) const {}

    protected:
        bool IsLoggingKey(const Support::drovo_wstring& in_key) const;
        // The (key, value) lines Save writes to the entry, in order.
        DSDefaultList EntryLines() const;

    private:
        // An empty name, one longer than 32 bytes or one holding a control character raises
        // ErrorException saying so; one the installer refuses raises in_forbidden.
        void CheckDataSourceName(const Support::drovo_wstring& in_name, DSSetupError in_forbidden) const;
        [[noreturn]] void RaiseWriteFailure() const;
        // How the lines a save writes (EntryLines, "Driver" aside) differ from the entry Load read.
        struct StoredEntryChange
        {
            // The save starts from an entry it read under its name.
            bool m_fromEntry = false;
            bool m_driverUnchanged = false;
            // For each line: its value is the one read.
            std::vector<bool> m_unchanged;
            // Keys read that the save no longer holds.
            std::vector<Support::drovo_wstring> m_removed;
        };
        StoredEntryChange CompareWithStoredEntry(const DSDefaultList& in_lines) const;
        // The change of the logging values for the place the driver reads them from, checked as the
        // file is now; null when none changed, or when the change cannot be made for a user data
        // source (after noting why), else raises.
        std::unique_ptr<DSFileReplacement> StageLoggingProperties();
        // Logs, then notes why for a user data source or raises "KDriverSettingsNotWritable".
        void LoggingNotWritten(const std::string& in_file, const std::string& in_reason);
        void LoadStoredEntry(const Support::drovo_wstring& in_name);
        // A key of the stored entry, unless excluded or given by the request.
        void TakeStoredValue(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value);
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
        // The stored entry as Load read it, its name, and the odbc.ini it was found in: a save
        // writes only what differs from it (see DSDataSourceEntryChange), so every other line of
        // the entry stays as it stands, and another request's change made meanwhile stays too.
        DSDefaultList m_storedEntry;
        Support::drovo_wstring m_storedName;
        std::string m_storedFile;
        // The driver-wide logging values as read (null when absent; "Debug", or a size in bytes or
        // with K, M or G) and as shown: a save writes only a value no longer as shown, so neither a
        // level's word nor a size the dialog cannot show is lost.
        struct ReadLoggingValue
        {
            const char* m_key;
            Support::drovo_wstring m_read;
            Support::drovo_wstring m_shown;
        };
        std::array<ReadLoggingValue, 4> m_readLogging;
        Support::drovo_wstring m_loggingNotSaved;
    };
}

#endif
