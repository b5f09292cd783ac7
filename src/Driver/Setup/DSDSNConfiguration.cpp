/*
 * Holds one data source's settings as a map from key to text, fills it from an installer request
 * or a ready attribute map, and writes it back as an odbc.ini entry. A request load remembers the
 * entry as read, so that Save can write only the differences. Logging values go a separate way:
 * they belong to the driver-wide settings, are remembered as shown at load, and are staged and
 * committed beside the entry when changed. Save therefore compares against what the load left
 * behind, and a load must come first.
 */
#include "Driver/Setup/DSDSNConfiguration.h"

#include "DSI/Logging/DSILogger.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Driver/Setup/DSEntryText.h"
#include "Driver/Setup/DSSetupException.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/drovotools.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace Drovo::DriverSupport
{
    using Support::drovo_wstring;

    namespace
    {
        constexpr const char* NS = "Drovo::DriverSupport";
        constexpr const char* CLASS = "DSDSNConfiguration";

        // The installer's buffers, in wide characters: the key list of a section and each value.
        constexpr int PROFILE_BUFFER_SIZE = 32767;
        constexpr std::uint64_t BYTES_PER_MB = 1048576;
        constexpr std::uint32_t LARGEST_LOG_FILE_SIZE_MB = 4096;
        // SQL_MAX_DSN_LENGTH, counted in bytes of UTF-8 as unixODBC's SQLValidDSN counts it.
        constexpr std::size_t LONGEST_DATA_SOURCE_NAME = 32;

        drovo_wstring Key(const char* in_text)
        {
            return drovo_wstring::CreateFromUTF8(in_text);
        }

        // A static object, so that GetValue can return a reference even for a missing key.
        const drovo_wstring& EmptyValue()
        {
            static const drovo_wstring s_empty(u"");
            return s_empty;
        }

        std::u16string Wide(const drovo_wstring& in_text) { return in_text.GetAsPlatformWString(); }

        drovo_wstring Decimal(std::uint64_t in_value)
        {
            return Support::NumberConverter::ConvertUInt64ToWString(in_value);
        }
    }

    // The order of the m_readLogging entries is fixed: the loading and staging code addresses
    // level, path, count and size as 0, 1, 2 and 3. The excluded keys and the synonyms may be
    // null, which means none; a null installer selects the system's.
    DSDSNConfiguration::DSDSNConfiguration(const drovo_wstring& in_driverName, Support::ILogger* in_log,
                                           std::int32_t in_configType, bool in_allowAdvancedOptions,
                                           const DSKeySet* in_excludedKeys, const DSKeySynonyms* in_keySynonyms,
                                           std::int32_t in_compareMode, IDSInstaller* in_installer)
        : m_configMap(Support::CaseInsensitiveKeyLess(in_compareMode)), m_excludedKeys(in_excludedKeys),
          m_compareMode(in_compareMode), m_keySynonyms(in_keySynonyms), m_driverName(in_driverName), m_log(in_log),
          m_configType(in_configType), m_isLoadedFromConnSettings(false),
          m_allowAdvancedOptions(in_allowAdvancedOptions),
          m_installer((nullptr != in_installer) ? in_installer : &GetSystemInstaller()),
          m_readLogging{{{"LogLevel", {}, {}}, {"LogPath", {}, {}}, {"LogFileCount", {}, {}}, {"LogFileSize", {}, {}}}}
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DSDSNConfiguration", "+++++ enter +++++");
    }

    DSDSNConfiguration::~DSDSNConfiguration() = default;

    // A missing key and a key stored with an empty value look the same here; HasKey tells them
    // apart. The returned reference lasts only until the key is removed, and a later SetValue on
    // the key changes the text behind it.
    const drovo_wstring& DSDSNConfiguration::GetValue(const drovo_wstring& in_key) const
    {
        const auto found = m_configMap.find(in_key);
        return (m_configMap.end() == found) ? EmptyValue() : found->second;
    }

    // A null text is stored as an empty one, so that readers of the map need not handle null for
    // values set here.
    void DSDSNConfiguration::SetValue(const drovo_wstring& in_key, const drovo_wstring& in_value)
    {
        // insert_or_assign keeps the letter case of the key as first inserted.
        m_configMap.insert_or_assign(in_key, in_value.IsNull() ? EmptyValue() : in_value);
    }

    bool DSDSNConfiguration::HasKey(const drovo_wstring& in_key) const
    {
        return m_configMap.end() != m_configMap.find(in_key);
    }

    void DSDSNConfiguration::RemoveKey(const drovo_wstring& in_key)
    {
        m_configMap.erase(in_key);
    }

    // Only the first character decides: "0", "false" and "No" read as false, "1" and "yes" as
    // true. A missing or empty value is false.
    bool DSDSNConfiguration::GetBoolean(const drovo_wstring& in_key) const
    {
        const std::u16string value = Wide(GetValue(in_key));
        if (value.empty())
        {
            return false;
        }
        switch (value.front())
        {
        case u'0':
        case u'F':
        case u'f':
        case u'N':
        case u'n':
            return false;
        default:
            return true;
        }
    }

    void DSDSNConfiguration::SetBoolean(const drovo_wstring& in_key, bool in_value)
    {
        SetValue(in_key, drovo_wstring(in_value ? u"1" : u"0"));
    }

    const drovo_wstring& DSDSNConfiguration::GetDSN() const
    {
        return GetValue(Key("DSN"));
    }

    // After a load from connection settings the call does nothing, without an error. Otherwise the
    // name is checked before it is stored, so a refused name leaves the previous one in place.
    void DSDSNConfiguration::SetDSN(const drovo_wstring& in_name)
    {
        if (m_isLoadedFromConnSettings)
        {
            return;
        }
        CheckDataSourceName(in_name, DSSetupError::InvalidDataSourceName);
        SetValue(Key("DSN"), in_name);
    }

    // The checks run from the most specific message to the least: empty, too long, a character an
    // entry cannot hold, and last the installer's plain refusal, reported with the error the
    // caller chose. The length counts UTF-8 bytes: a name of 20 two-byte letters has 40 bytes and
    // is refused, though it has fewer than 32 letters.
    void DSDSNConfiguration::CheckDataSourceName(const drovo_wstring& in_name, DSSetupError in_forbidden) const
    {
        // The installer answers only yes or no; the reasons it has besides a forbidden character
        // are told as such.
        if (in_name.IsEmpty())
        {
            DROVO_THROW(Support::MakeError(Kevra::KMessage::DataSourceNameEmpty));
        }
        const std::size_t bytes = in_name.GetAsUTF8().size();
        if (bytes > LONGEST_DATA_SOURCE_NAME)
        {
            DROVO_THROW(Support::MakeError(Kevra::KMessage::DataSourceNameTooLong,
                                           {in_name, Key((std::to_string(bytes) + " bytes").c_str())}));
        }
        CheckEntryText(Key("DSN"), in_name);
        if (!m_installer->ValidDSN(Wide(in_name)))
        {
            throw DSSetupException(in_forbidden);
        }
    }

    const drovo_wstring& DSDSNConfiguration::GetDescription() const
    {
        return GetValue(Key("DESCRIPTION"));
    }

    void DSDSNConfiguration::SetDescription(const drovo_wstring& in_description)
    {
        SetValue(Key("DESCRIPTION"), in_description);
    }

    const drovo_wstring& DSDSNConfiguration::GetLogLevel() const
    {
        return GetValue(Key("LogLevel"));
    }

    const drovo_wstring& DSDSNConfiguration::GetLogPath() const
    {
        return GetValue(Key("LogPath"));
    }

    const drovo_wstring& DSDSNConfiguration::GetLogFileCount() const
    {
        return GetValue(Key("LogFileCount"));
    }

    const drovo_wstring& DSDSNConfiguration::GetLogFileSize() const
    {
        return GetValue(Key("LogFileSize"));
    }

    // Level and path are stored as given; only the file count and the file size are checked in
    // their setters.
    void DSDSNConfiguration::SetLogLevel(const drovo_wstring& in_value)
    {
        SetValue(Key("LogLevel"), in_value);
    }

    void DSDSNConfiguration::SetLogPath(const drovo_wstring& in_value)
    {
        SetValue(Key("LogPath"), in_value);
    }

    // The conversion serves only as a check: its result is dropped and the text is stored as
    // typed. An empty value is accepted unchecked. The number error is replaced by the setup's own
    // error for this field.
    void DSDSNConfiguration::SetLogFileCount(const drovo_wstring& in_value)
    {
        if (!in_value.IsEmpty())
        {
            try
            {
                Support::NumberConverter::ConvertWStringToUInt32(in_value, true);
            }
            catch (const Support::ErrorException&)
            {
                throw DSSetupException(DSSetupError::InvalidLogFileCount);
            }
        }
        SetValue(Key("LogFileCount"), in_value);
    }

    // The value is in megabytes. 4096 passes and 4097 is refused by the limit, although it fits
    // the 16-bit type. An empty value is accepted, and StageLoggingProperties later turns it into
    // 0 bytes.
    void DSDSNConfiguration::SetLogFileSize(const drovo_wstring& in_value)
    {
        if (!in_value.IsEmpty())
        {
            std::uint16_t size = 0;
            try
            {
                size = Support::NumberConverter::ConvertWStringToUInt16(in_value, true);
            }
            catch (const Support::ErrorException&)
            {
                throw DSSetupException(DSSetupError::InvalidLogFileSize);
            }
            if (size > LARGEST_LOG_FILE_SIZE_MB)
            {
                throw DSSetupException(DSSetupError::InvalidLogFileSize);
            }
        }
        SetValue(Key("LogFileSize"), in_value);
    }

    // The order of the steps sets the precedence. The attribute string fills the map first; the
    // stored entry and the ordinary defaults then add only keys that are still missing. Driver and
    // the logging values differ: LoadDefaults overwrites them.
    void DSDSNConfiguration::Load(const drovo_wstring& in_attributes)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Load", "+++++ enter +++++");
        // Must be cleared before parsing, because SetDSN ignores the name while the flag is set.
        m_isLoadedFromConnSettings = false;
        ParseDSNAttribute(in_attributes);
        const drovo_wstring name = GetDSN();
        if (!name.IsEmpty())
        {
            // Checked again before the name is used as a section to read, this time with the error
            // for a bad keyword value.
            CheckDataSourceName(name, DSSetupError::InvalidKeywordValue);
            LoadStoredEntry(name);
        }
        // Must run before the defaults: a default stored under the primary key would make HasKey
        // true, and the value given under a synonym would be left unused.
        MergeKeySynonyms();
        // Must also run before the defaults, which store the driver-wide logging values under the
        // same keys and would overwrite those of the entry.
        TakeEntryLogging();
        LoadDefaults();
        InitializeAfterLoad(in_attributes);
    }

    // Keeps the entry twice: as read in m_storedEntry, for the comparison at save, and filtered
    // through TakeStoredValue in the map. m_storedFile receives the file the entry came from, so
    // that Save can tell an entry of another odbc.ini from one of its own.
    void DSDSNConfiguration::LoadStoredEntry(const drovo_wstring& in_name)
    {
        const std::u16string section = Wide(in_name);
        // One read of each file, where the installer's files can be read as it reads them: its
        // profile reads parse the whole file again for every key (seconds for an entry of a file of
        // 10,000).
        m_storedEntry.clear();
        m_storedName = in_name;
        m_storedFile.clear();
        std::vector<std::pair<std::u16string, std::u16string>> stored;
        // A change of a data source only the system's odbc.ini defines starts from that entry, in
        // the user mode too, where the installer's reads find none: saved to the user's file, the
        // entry then holds what the system's held (a user entry of defaults would hide it).
        if (m_installer->ReadDataSourceEntry(section, stored, DS_CONFIG_EXISTING_DSN == m_configType, &m_storedFile))
        {
            for (const auto& [keyName, value] : stored)
            {
                // The raw list also keeps excluded keys and repeated lines, which the map drops;
                // CompareWithStoredEntry needs them to see the entry as it stands in the file.
                m_storedEntry.emplace_back(drovo_wstring(keyName), drovo_wstring(value));
                TakeStoredValue(drovo_wstring(keyName), drovo_wstring(value));
            }
            return;
        }
        std::u16string names(PROFILE_BUFFER_SIZE, u'\0');
        // A null key asks the installer for the names of all keys in the section, each ended by a
        // NUL, as in "Host", NUL, "Port", NUL, NUL. A length of zero or less means there is no
        // entry to take.
        const int length = m_installer->GetPrivateProfileString(section, nullptr, names.data(), PROFILE_BUFFER_SIZE);
        if (length <= 0)
        {
            return;
        }
        std::u16string value(PROFILE_BUFFER_SIZE, u'\0');
        std::size_t start = 0;
        // An empty name, that is a NUL where the next name would start, ends the list.
        while ((start < names.size()) && (u'\0' != names[start]))
        {
            const std::size_t end = names.find(u'\0', start);
            const std::u16string keyName = names.substr(start, end - start);
            start = end + 1;
            // The buffer is shared by all keys; clearing it keeps the previous key's value from
            // showing through when the call writes nothing.
            std::fill(value.begin(), value.end(), u'\0');
            m_installer->GetPrivateProfileString(section, keyName.c_str(), value.data(), PROFILE_BUFFER_SIZE);
            m_storedEntry.emplace_back(drovo_wstring(keyName), drovo_wstring(value.c_str()));
            TakeStoredValue(drovo_wstring(keyName), drovo_wstring(value.c_str()));
        }
    }

    // Since emplace does not replace, the first of several lines with the same key also wins,
    // which matches how CompareWithStoredEntry looks up a stored value.
    void DSDSNConfiguration::TakeStoredValue(const drovo_wstring& in_key, const drovo_wstring& in_value)
    {
        if ((nullptr != m_excludedKeys) && (m_excludedKeys->end() != m_excludedKeys->find(in_key)))
        {
            return;
        }
        // The attribute string wins over the stored entry.
        m_configMap.emplace(in_key, in_value);
    }

    // Moves the logging keys out of the map into m_entryLogging, since the map is about to show
    // the driver-wide values under those names. EntryLines puts them back, so a save does not lose
    // the entry's own lines. The iterator continues from what erase returns, because the erased
    // one is no longer valid.
    void DSDSNConfiguration::TakeEntryLogging()
    {
        m_entryLogging.clear();
        for (auto entry = m_configMap.begin(); m_configMap.end() != entry;)
        {
            if (IsLoggingKey(entry->first))
            {
                m_entryLogging.emplace_back(entry->first, entry->second);
                entry = m_configMap.erase(entry);
            }
            else
            {
                ++entry;
            }
        }
    }

    // Splits NUL-separated "key=value" pairs. "DSN=Sales", NUL, "Host=a=b", NUL gives DSN "Sales"
    // and Host "a=b", because only the first equals sign splits. Pieces without one, such as the
    // empty piece after the last NUL, are skipped. When a key is repeated the last value wins,
    // unlike in the stored entry.
    void DSDSNConfiguration::ParseDSNAttribute(const drovo_wstring& in_attributes)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ParseDSNAttribute", "+++++ enter +++++");
        const std::u16string text = Wide(in_attributes);
        if (text.empty())
        {
            return;
        }
        // Values may be secrets: only the keys reach the log.
        std::u16string keys;
        std::size_t start = 0;
        while (start <= text.size())
        {
            std::size_t end = text.find(u'\0', start);
            if (std::u16string::npos == end)
            {
                end = text.size();
            }
            const std::u16string pair = text.substr(start, end - start);
            start = end + 1;
            const std::size_t equals = pair.find(u'=');
            if (std::u16string::npos == equals)
            {
                continue;
            }
            const std::u16string key = pair.substr(0, equals);
            const drovo_wstring value(pair.substr(equals + 1));
            keys += (keys.empty() ? u"" : u", ") + key;
            // The name goes through SetDSN for its checks, so a bad name raises here and ends the
            // parse; pairs already read stay in the map.
            if (u"DSN" == key)
            {
                SetDSN(value);
            }
            else
            {
                SetValue(drovo_wstring(key), value);
            }
        }
        INFO_LOG(m_log, NS, CLASS, "ParseDSNAttribute", "Attribute keys: %s", drovo_wstring(keys).GetAsUTF8().c_str());
    }

    // Driver and the logging values are overwritten whatever the entry held. The other defaults
    // only fill gaps.
    void DSDSNConfiguration::LoadDefaults()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "LoadDefaults", "+++++ enter +++++");
        SetValue(Key("Driver"), m_driverName);
        LoadLoggingProperties();
        DSDefaultList defaults;
        GetDefaultDriverProperties(defaults);
        for (const auto& [key, fallback] : defaults)
        {
            // The driver-wide setting, if there is one, takes the place of the built-in fallback;
            // emplace then leaves a key that the request or the entry has already set.
            m_configMap.emplace(key, m_installer->GetDriverSetting(key, fallback, m_compareMode));
        }
    }

    // Unlike LoadDefaults, this sets every default over what the map holds and does not ask the
    // installer for driver-wide replacements of the driver's properties. LoadSettings then lays
    // the given attributes on top, so the order of the two calls matters.
    void DSDSNConfiguration::LoadConnSettingDefaults()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "LoadConnSettingDefaults", "+++++ enter +++++");
        LoadLoggingProperties();
        DSDefaultList defaults;
        GetDefaultDriverProperties(defaults);
        for (const auto& [key, value] : defaults)
        {
            SetValue(key, value);
        }
    }

    // Keeps two texts for each logging value: m_read, what the settings hold, and m_shown, the
    // form the setup displays. The map receives m_shown, and StageLoggingProperties later compares
    // the map with it to find what the user changed.
    void DSDSNConfiguration::LoadLoggingProperties()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "LoadLoggingProperties", "+++++ enter +++++");
        const DSDriverWideSettings settings =
            m_installer->ReadDriverSettings(m_installer->GetDriverSettingsPlace(), m_compareMode);
        for (ReadLoggingValue& entry : m_readLogging)
        {
            const auto found = settings.find(Key(entry.m_key));
            // Null marks a setting that is absent, for which readOr supplies the default; a
            // setting that is present but empty stays empty.
            entry.m_read = (settings.end() == found) ? drovo_wstring() : found->second.GetWStringValue();
        }
        const auto readOr = [](const ReadLoggingValue& in_entry, const drovo_wstring& in_default)
        { return in_entry.m_read.IsNull() ? in_default : in_entry.m_read; };
        // The level is shown as the number ParseLogLevel gives for the stored text, so a different
        // spelling of the same level in the file does not count as a change at save.
        m_readLogging[0].m_shown = Decimal(
            static_cast<std::uint64_t>(DSI::DSILogger::ParseLogLevel(readOr(m_readLogging[0], drovo_wstring(u"0"))
                                                                         .GetAsPlatformString())));
        m_readLogging[1].m_shown = readOr(m_readLogging[1], EmptyValue());
        m_readLogging[2].m_shown = readOr(m_readLogging[2], drovo_wstring(u"50"));
        // Read in 64 bits: 4096 MB, the largest size the setup accepts, is 2^32 bytes.
        m_readLogging[3].m_shown = drovo_wstring(u"20");
        try
        {
            // Bytes become whole megabytes with the remainder dropped: 20971520 is shown as 20 and
            // 1572864 as 1. The rounding does not reach the file unless the shown value is
            // changed, because a save compares with m_shown.
            m_readLogging[3].m_shown = Decimal(
                Support::NumberConverter::ConvertWStringToUInt64(readOr(m_readLogging[3], Decimal(20 * BYTES_PER_MB)),
                                                                 true) /
                BYTES_PER_MB);
        }
        catch (const Support::ErrorException&)
        {
            // A value that does not read keeps the default size.
        }
        // Right after this loop the map and m_shown agree, so a save without edits stages nothing.
        for (const ReadLoggingValue& entry : m_readLogging)
        {
            SetValue(Key(entry.m_key), entry.m_shown);
        }
    }

    // Fills the map from defaults and given attributes only and does not read a stored entry; what
    // an earlier request load recorded in m_storedEntry stays as it was. The attributes come after
    // the defaults because both overwrite.
    void DSDSNConfiguration::Load(const DSAttributeMap& in_attributes, bool in_fromConnSettings)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Load", "+++++ enter +++++");
        m_isLoadedFromConnSettings = in_fromConnSettings;
        LoadConnSettingDefaults();
        LoadSettings(in_attributes);
        MergeKeySynonyms();
        InitializeAfterLoadSettings(in_attributes);
    }

    void DSDSNConfiguration::LoadSettings(const DSAttributeMap& in_attributes)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "LoadSettings", "+++++ enter +++++");
        for (const auto& [key, value] : in_attributes)
        {
            const drovo_wstring text = value.GetWStringValue();
            // Stored directly and not through SetDSN, so a DSN among the attributes is taken even
            // when the connection settings flag blocks that setter, and it is not checked here.
            SetValue(key, text);
            if (key == Key("Driver"))
            {
                // The driver name is also held outside the map, and Save and BuildConnectionString
                // use that copy; without this line they would still write the old driver.
                m_driverName = text;
            }
        }
    }

    // Moves a value from a synonym to its primary key when the primary is missing. With synonyms A
    // and B both present, A's value is taken and both are removed, because the second emplace
    // finds the primary already set. If the primary was there from the start, its synonyms stay
    // untouched.
    void DSDSNConfiguration::MergeKeySynonyms()
    {
        if (nullptr == m_keySynonyms)
        {
            return;
        }
        for (const auto& [primary, synonyms] : *m_keySynonyms)
        {
            if (HasKey(primary))
            {
                continue;
            }
            for (const drovo_wstring& synonym : synonyms)
            {
                const auto found = m_configMap.find(synonym);
                if (m_configMap.end() == found)
                {
                    continue;
                }
                m_configMap.emplace(primary, found->second);
                m_configMap.erase(found);
            }
        }
    }

    // Names the four values kept in the driver-wide settings. LogNamespace is not one of them, so
    // it is loaded and saved like an ordinary key.
    bool DSDSNConfiguration::IsLoggingKey(const drovo_wstring& in_key) const
    {
        for (const char* key : {"LogLevel", "LogPath", "LogFileCount", "LogFileSize"})
        {
            if (0 == in_key.DoCaseInsensitiveCompare(Key(key), static_cast<Support::CaseFoldMode>(m_compareMode)))
            {
                return true;
            }
        }
        return false;
    }

    // The DSN key is left out because it names the section and is not a line in it. The map's
    // logging values are left out because they are the driver-wide ones; the entry's own come from
    // m_entryLogging at the end.
    DSDefaultList DSDSNConfiguration::EntryLines() const
    {
        DSDefaultList lines;
        const Support::CaseInsensitiveKeyLess less(m_compareMode);
        for (const auto& [key, value] : m_configMap)
        {
            const bool isDsn = !less(key, Key("DSN")) && !less(Key("DSN"), key);
            // An empty key cannot be a line of the entry; nothing is asked of the installer for it.
            if (isDsn || key.IsEmpty() || IsLoggingKey(key) ||
                ((nullptr != m_excludedKeys) && (m_excludedKeys->end() != m_excludedKeys->find(key))))
            {
                continue;
            }
            lines.emplace_back(key, value);
        }
        // The installer writes the section afresh: the entry's own logging keys go back into it.
        lines.insert(lines.end(), m_entryLogging.begin(), m_entryLogging.end());
        return lines;
    }

    // Works out what a save has to touch; m_unchanged runs parallel to in_lines. With Host=a,
    // Port=1 and Proxy=p stored, and the lines Host=a and Port=2, Host is unchanged, Port is to be
    // written and Proxy is to be removed. When no entry was read or the name differs, m_fromEntry
    // keeps its initial value and every line counts as changed.
    DSDSNConfiguration::StoredEntryChange DSDSNConfiguration::CompareWithStoredEntry(const DSDefaultList& in_lines) const
    {
        StoredEntryChange delta;
        delta.m_unchanged.assign(in_lines.size(), false);
        // Only the entry the request read, under the name it read it (a renamed data source is
        // written afresh under its new name).
        const Support::CaseInsensitiveKeyLess less(m_compareMode);
        const auto same = [&less](const drovo_wstring& in_left, const drovo_wstring& in_right)
        { return !less(in_left, in_right) && !less(in_right, in_left); };
        if (m_storedEntry.empty() || !same(m_storedName, GetDSN()))
        {
            return delta;
        }
        delta.m_fromEntry = true;
        // The value the request read for a key: that of the key's first line, as the reads give it.
        const auto stored = [this, &same](const drovo_wstring& in_key) -> const drovo_wstring*
        {
            for (const auto& [key, value] : m_storedEntry)
            {
                if (same(key, in_key))
                {
                    return &value;
                }
            }
            return nullptr;
        };
        const drovo_wstring* driver = stored(Key("Driver"));
        delta.m_driverUnchanged = (nullptr != driver) && (*driver == m_driverName);
        for (std::size_t i = 0; i < in_lines.size(); ++i)
        {
            const drovo_wstring* value = stored(in_lines[i].first);
            // Keys match under the compare mode, but the values must be equal as text; a line with
            // no stored counterpart counts as changed.
            delta.m_unchanged[i] = (nullptr != value) && (*value == in_lines[i].second);
        }
        // What the request took out of the entry; the keys a save never writes ("DSN", an empty or
        // excluded one) stay as they stand.
        for (const auto& [key, value] : m_storedEntry)
        {
            // Driver is counted as written even when in_lines lacks it, because Save adds that
            // line itself; otherwise it would be listed for removal.
            const bool written = same(key, Key("Driver")) ||
                                 std::any_of(in_lines.begin(), in_lines.end(),
                                             [&](const auto& in_line) { return same(in_line.first, key); });
            const bool neverWritten = key.IsEmpty() || same(key, Key("DSN")) ||
                                      ((nullptr != m_excludedKeys) && (m_excludedKeys->end() != m_excludedKeys->find(key)));
            // A key that stands on several lines of the stored entry is listed for removal once.
            const bool listed = std::any_of(delta.m_removed.begin(), delta.m_removed.end(),
                                            [&](const drovo_wstring& in_removed) { return same(in_removed, key); });
            if (!written && !neverWritten && !listed)
            {
                delta.m_removed.push_back(key);
            }
        }
        return delta;
    }

    // Does not return: it throws on both paths. The detailed message needs both a known file and
    // an obstacle found on it now; otherwise the general request failure is all that can be told.
    void DSDSNConfiguration::RaiseWriteFailure() const
    {
        const std::string file = m_installer->GetDataSourceFile();
        const int obstacle = file.empty() ? 0 : FindWriteObstacle(file);
        if (0 == obstacle)
        {
            throw DSSetupException(DSSetupError::RequestFailed);
        }
        DROVO_THROW(Support::MakeError(Kevra::KMessage::DataSourceFileNotWritable,
                                       {GetDSN(), drovo_wstring::CreateFromUTF8(file),
                                        drovo_wstring::CreateFromUTF8(Support::drovo_strerror(obstacle))}));
    }

    // Runs in a fixed order: ask the destinations, stage the logging values, run the pre-save
    // step, compare and check the lines, then write the entry and commit the logging values.
    // Everything that can refuse on its content comes before the first write. The entry goes out
    // key by key through the installer when its file is unknown, and otherwise as one change to
    // that file.
    void DSDSNConfiguration::Save()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Save", "+++++ enter +++++");
        // Cleared first, so that a note from an earlier save is not reported for this one.
        m_loggingNotSaved = drovo_wstring();
        // Lives until the method ends and is told of success only near the end, so when an
        // exception leaves the method it is destroyed without Landed having been called.
        DSCreatedFiles createdFiles(GetFilesASaveMayCreate());
        // Every destination is asked before anything is written or sealed (sealing may make a key):
        // a file that cannot be written fails the save while every file is as it was.
        const std::string dataSourceFile = m_installer->GetDataSourceFile();
        if (!dataSourceFile.empty() && (0 != FindWriteObstacle(dataSourceFile)))
        {
            RaiseWriteFailure();
        }
        if (const std::string link = dataSourceFile.empty() ? std::string() : FindLinkObstacle(dataSourceFile);
            !link.empty())
        {
            DROVO_THROW(Support::MakeError(Kevra::KMessage::DataSourceFileNotWritable,
                                           {GetDSN(), drovo_wstring::CreateFromUTF8(dataSourceFile),
                                            drovo_wstring::CreateFromUTF8(link)}));
        }
        // Staged means checked but not yet written; null means there is nothing to commit. In
        // other modes than the user one, an unwritable driver-wide file raises here, before the
        // entry is touched.
        const std::unique_ptr<DSFileReplacement> logging = StageLoggingProperties();
        FinalizeBeforeSave();
        // Taken after FinalizeBeforeSave, so that the lines hold whatever that step changed in the
        // map.
        const DSDefaultList lines = EntryLines();
        const StoredEntryChange delta = CompareWithStoredEntry(lines);
        // Every line is checked before the first is written: a refused value leaves the stored
        // entry as it was. A line the save leaves as it stands is not written, and is never
        // refused for what it holds (a tab, a carriage return, a NUL that came with the file).
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            if (!delta.m_unchanged[i])
            {
                CheckEntryLine(lines[i].first, lines[i].second);
            }
            // Asked of every line, including those the save leaves as they stand, unlike the check
            // above.
            CheckEntryValue(lines[i].first, lines[i].second);
        }
        const std::u16string section = Wide(GetDSN());
        // The driver-wide file is read and written in its own turn, taken within odbc.ini's (see
        // DSDriverSettingsFile.h): odbc.ini's turn first, never the other way round.
        const auto commitLogging = [this, &logging]
        {
            if (logging)
            {
                // A failed commit either raises or, for a user data source, only leaves a note;
                // LoggingNotWritten decides which.
                if (0 != logging->Commit())
                {
                    LoggingNotWritten(logging->GetFile(), logging->GetFailureText());
                }
            }
        };
        if (dataSourceFile.empty())
        {
            // The installer cannot say where it writes: it writes the entry, key by key, and nothing
            // can be read back or put back. A section it refuses is a failed request: going on would
            // report success for a data source that was never written.
            bool written = m_installer->WriteDSNToIni(section, Wide(m_driverName));
            // Stops at the first line the installer refuses. The failure is raised below, so the
            // logging values are not committed for an entry that was not fully written.
            for (auto line = lines.begin(); written && (lines.end() != line); ++line)
            {
                const std::u16string text = Wide(line->second);
                written = m_installer->WritePrivateProfileString(section, Wide(line->first), text.c_str());
            }
            if (!written)
            {
                RaiseWriteFailure();
            }
            commitLogging();
        }
        else
        {
            // What the installer's SQLWriteDSNToIni refuses, the driver's own write refuses too.
            if (m_driverName.IsEmpty() || !m_installer->ValidDSN(section))
            {
                RaiseWriteFailure();
            }
            // The section name and all keys and values are handed over as UTF-8, and the same
            // encoding is used for the unchanged and removed keys below so that they match these
            // lines.
            DSDataSourceEntryChange change{GetDSN().GetAsUTF8(), {{"Driver", m_driverName.GetAsUTF8()}}, false};
            for (const auto& [key, value] : lines)
            {
                change.m_lines.emplace_back(key.GetAsUTF8(), value.GetAsUTF8());
            }
            // Set only when the entry was read under this same name. The change then lists what to
            // keep and what to remove; for a new or renamed data source all lines are written
            // afresh.
            if (delta.m_fromEntry)
            {
                change.m_changesOnly = true;
                if (delta.m_driverUnchanged)
                {
                    change.m_unchangedKeys.emplace_back("Driver");
                }
                for (std::size_t i = 0; i < lines.size(); ++i)
                {
                    if (delta.m_unchanged[i])
                    {
                        change.m_unchangedKeys.push_back(lines[i].first.GetAsUTF8());
                    }
                }
                for (const drovo_wstring& key : delta.m_removed)
                {
                    change.m_removedKeys.push_back(key.GetAsUTF8());
                }
                // An entry read from another odbc.ini (the system's) is copied into this one.
                if (m_storedFile != dataSourceFile)
                {
                    change.m_copyFrom = m_storedFile;
                }
            }
            const DSFileChangeResult result = ChangeDataSourceFile(dataSourceFile, change, commitLogging);
            switch (result.m_outcome)
            {
            case DSFileChangeOutcome::Landed:
                // The file was changed without going through the installer, whose own profile
                // reads could otherwise still answer with the old contents.
                m_installer->ForgetCachedProfiles();
                break;
            case DSFileChangeOutcome::Refused:
                // No break is needed: RaiseWriteFailure throws on both of its paths, so control
                // does not run into the next case.
                RaiseWriteFailure();
            case DSFileChangeOutcome::Unreadable:
                DROVO_THROW(Support::MakeError(Kevra::KMessage::DataSourceFileUnreadable,
                                               {GetDSN(), drovo_wstring::CreateFromUTF8(dataSourceFile),
                                                drovo_wstring::CreateFromUTF8(result.m_reason)}));
            case DSFileChangeOutcome::Failed:
                DROVO_THROW(Support::MakeError(Kevra::KMessage::DataSourceFileNotWritable,
                                               {GetDSN(), drovo_wstring::CreateFromUTF8(dataSourceFile),
                                                drovo_wstring::CreateFromUTF8(result.m_reason)}));
            }
        }
        // Reached only when the entry has been written; each failure above leaves by an exception.
        createdFiles.Landed();
        FinalizeAfterSave();
    }

    // Collects the changed logging values and prepares their file without writing it; the caller
    // commits. Null comes back in two cases: nothing changed, or the file failed its check for a
    // user data source and a note was left instead.
    std::unique_ptr<DSFileReplacement> DSDSNConfiguration::StageLoggingProperties()
    {
        // Only what differs from what was read: a save that changes no logging value neither asks
        // for nor makes a driver-wide file, whose mere existence would hide every other place the
        // driver reads its settings from.
        DSSettingsValues values;
        for (const ReadLoggingValue& entry : m_readLogging)
        {
            const drovo_wstring& current = GetValue(Key(entry.m_key));
            if (current == entry.m_shown)
            {
                continue;
            }
            drovo_wstring text = current;
            // Recognizes the size entry by its address, so the size must stay at index 3 of
            // m_readLogging.
            if (&entry == &m_readLogging[3])
            {
                // Shown in MB, read by the driver in bytes.
                const std::uint64_t size =
                    current.IsEmpty() ? 0 : Support::NumberConverter::ConvertWStringToUInt32(current, true);
                // The product is formed in 64 bits because 4096 MB is 4294967296 bytes, one more
                // than 32 bits can hold. A shown 25 is written as 26214400, and an empty size as
                // 0.
                text = Decimal(size * BYTES_PER_MB);
            }
            values.emplace_back(entry.m_key, text.GetAsUTF8());
        }
        if (values.empty())
        {
            return nullptr;
        }
        const DSDriverSettingsPlace place = m_installer->GetDriverSettingsPlace();
        DSSettingsFileKind kind = DSSettingsFileKind::ConfigurationFile;
        switch (place.m_source)
        {
        // User and machine registry places are both files in the registry hive format; they differ
        // only in the file and section that place names.
        case DSDriverSettingsSource::UserRegistry:
        case DSDriverSettingsSource::MachineRegistry:
            kind = DSSettingsFileKind::RegistryHive;
            break;
        case DSDriverSettingsSource::ConfigurationFile:
        case DSDriverSettingsSource::Nowhere:
            break;
        }
        auto replacement = std::make_unique<DSFileReplacement>(place.m_file, kind, place.m_section, values);
        // Zero means the file can be replaced. Asking now and committing later lets Save fail
        // before it has changed anything.
        if (0 == replacement->Check())
        {
            return replacement;
        }
        const std::string& failureText = replacement->GetFailureText();
        for (const auto& [name, value] : values)
        {
            ERROR_LOG(m_log, NS, CLASS, "SetDriverRegistryValue",
                      "Error occurred while saving configuration %s=%s. Error message: %s", name.c_str(),
                      value.c_str(), (place.m_file + ": " + failureText).c_str());
        }
        LoggingNotWritten(place.m_file, failureText);
        // Reached only when LoggingNotWritten left a note instead of raising, so the save goes on
        // without the logging values.
        return nullptr;
    }

    // Raises unless the installer reports user mode. If the mode cannot be read, the failure is
    // treated as an error and not as a note. In user mode the text stays in m_loggingNotSaved and
    // goes to the log as a warning.
    void DSDSNConfiguration::LoggingNotWritten(const std::string& in_file, const std::string& in_reason)
    {
        const std::vector<drovo_wstring> parameters = {GetDSN(), drovo_wstring::CreateFromUTF8(in_file),
                                                       drovo_wstring::CreateFromUTF8(in_reason)};
        // The driver-wide values are machine-wide: a user data source is saved without them.
        std::uint16_t mode = Support::ODBCInstaller::ODBC_BOTH_DSN;
        if (m_installer->GetConfigMode(mode) && (Support::ODBCInstaller::ODBC_USER_DSN == mode))
        {
            const Support::ErrorException note = Support::MakeError(Kevra::KMessage::LoggingValuesNotSaved, parameters);
            m_loggingNotSaved = GetExceptionMessageText(note);
            // Falls back to the message key or raw text when no message text can be found, so the
            // note is not left null, which is also its cleared state.
            if (m_loggingNotSaved.IsNull())
            {
                m_loggingNotSaved = note.GetMessageKeyOrText();
            }
            WARNING_LOG(m_log, NS, CLASS, "SaveLoggingProperties", "%s", m_loggingNotSaved.GetAsUTF8().c_str());
            return;
        }
        DROVO_THROW(Support::MakeError(Kevra::KMessage::DriverSettingsNotWritable, parameters));
    }

    // Saves the logging values alone, with the same staging and failure rules as Save but without
    // touching the entry. Nothing here refreshes m_shown, so a second call before the next load
    // stages the same changes again.
    void DSDSNConfiguration::SaveLoggingProperties()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "SaveLoggingProperties", "+++++ enter +++++");
        m_loggingNotSaved = drovo_wstring();
        const std::unique_ptr<DSFileReplacement> logging = StageLoggingProperties();
        if (logging)
        {
            if (0 != logging->Commit())
            {
                LoggingNotWritten(logging->GetFile(), logging->GetFailureText());
            }
        }
    }

    // Writes one driver-wide value at once, with no staging. A failure is logged and raises in
    // every mode, unlike LoggingNotWritten, which lets a user data source go on.
    void DSDSNConfiguration::WriteDriverRegistryValue(const drovo_wstring& in_name, const drovo_wstring& in_value)
    {
        const DSDriverSettingsPlace place = m_installer->GetDriverSettingsPlace();
        const bool isRegistry = (DSDriverSettingsSource::UserRegistry == place.m_source) ||
                                (DSDriverSettingsSource::MachineRegistry == place.m_source);
        std::string failure;
        const int status = WriteSettingsValues(
            place.m_file, isRegistry ? DSSettingsFileKind::RegistryHive : DSSettingsFileKind::ConfigurationFile,
            place.m_section, {{in_name.GetAsUTF8(), in_value.GetAsUTF8()}}, &failure);
        if (0 == status)
        {
            return;
        }
        ERROR_LOG(m_log, NS, CLASS, "SetDriverRegistryValue",
                  "Error occurred while saving configuration %s=%s. Error message: %s", in_name.GetAsUTF8().c_str(),
                  in_value.GetAsPlatformString().c_str(), (place.m_file + ": " + failure).c_str());
        throw DSSetupException(DSSetupError::WritingSettingsFailed);
    }

    // Runs the same pre-save step as Save, so the caller receives the values in the form they
    // would be stored in, and the map itself may change. Logging keys are left out. Entries
    // already in io_attributes stay unless the configuration has the same key, and the closing
    // step sees the filled map.
    void DSDSNConfiguration::GetAttributes(DSAttributeMap& io_attributes)
    {
        FinalizeBeforeSave();
        for (const auto& [key, value] : m_configMap)
        {
            if (!IsLoggingKey(key))
            {
                io_attributes.insert_or_assign(key, Support::Variant(value));
            }
        }
        FinalizeAfterGetAttributes(io_attributes);
    }

    drovo_wstring DSDSNConfiguration::BuildConnectionString() const
    {
        // Inside braces a semicolon or an equals sign is plain text; only a closing brace needs
        // doubling, so "a}b" becomes "{a}}b}".
        const auto braced = [](const drovo_wstring& in_text)
        {
            std::u16string text = Wide(in_text);
            std::u16string out = u"{";
            for (const char16_t unit : text)
            {
                out += unit;
                if (u'}' == unit)
                {
                    out += u'}';
                }
            }
            return out + u"}";
        };
        std::u16string result = u"Driver=" + braced(m_driverName);
        const Support::CaseInsensitiveKeyLess less(m_compareMode);
        const auto same = [&less](const drovo_wstring& in_left, const char* in_right)
        { return !less(in_left, Key(in_right)) && !less(Key(in_right), in_left); };
        // Pairs follow in the key order of the map, after the driver. DSN is left out, so the
        // string describes the connection by its driver and values and not by a stored name.
        for (const auto& [key, value] : m_configMap)
        {
            if (key.IsEmpty() || same(key, "LogLevel") || same(key, "LogNamespace") || same(key, "LogPath") ||
                same(key, "DSN"))
            {
                continue;
            }
            result += u";" + Wide(key) + u"=" + braced(value);
        }
        return drovo_wstring(result);
    }

    // Hands out the value as the map holds it and decodes nothing itself. A key that is missing
    // and one that is empty both give the default.
    void DSDSNConfiguration::GetDecryptedValue(const drovo_wstring& in_key, drovo_wstring& out_value,
                                               const drovo_wstring& in_default)
    {
        const drovo_wstring& value = GetValue(in_key);
        out_value = value.IsEmpty() ? in_default : value;
    }
}
