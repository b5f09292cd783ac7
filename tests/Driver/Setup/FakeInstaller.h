// An installer kept in memory for the setup's unit tests: data-source sections, the configuration
// mode, posted errors, driver-wide settings read from a real settings file, and switches that make
// one installer function fail.
#ifndef DROVO_TESTS_DRIVER_SETUP_FAKEINSTALLER_H
#define DROVO_TESTS_DRIVER_SETUP_FAKEINSTALLER_H

#include "Driver/Setup/DSInstaller.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace DrovoTest
{
    // Literals convert to std::u16string on the way in, so a null pointer must not be passed.
    // Callers with an optional text test it first.
    inline Drovo::Support::drovo_wstring W(const std::u16string& in_text)
    {
        return Drovo::Support::drovo_wstring(in_text);
    }

    inline std::string U8(const Drovo::Support::drovo_wstring& in_text)
    {
        return in_text.GetAsUTF8();
    }

    // Pairs each ended by a NUL, as the installer hands them to the setup entry.
    inline Drovo::Support::drovo_wstring Attributes(std::span<const std::u16string> in_pairs)
    {
        // Builds the block in a std::u16string because its length counts embedded NULs, where a
        // bare pointer would lose everything after the first. The pairs "DSN=a" and "UID=b" give
        // 12 characters, two of them NULs. No further NUL is appended to close the list, and no
        // pairs give an empty text.
        std::u16string text;
        for (const std::u16string& pair : in_pairs)
        {
            text += pair;
            text += u'\0';
        }
        return Drovo::Support::drovo_wstring(text);
    }

    // Lets callers write a braced list. The span refers to the list's own array, which lives until
    // the call has finished, so nothing may keep it.
    inline Drovo::Support::drovo_wstring Attributes(std::initializer_list<std::u16string> in_pairs)
    {
        return Attributes(std::span<const std::u16string>(in_pairs.begin(), in_pairs.size()));
    }

    // Serves profile and data-source calls from m_sections, where a section is an ordered list of
    // key and value pairs. Section names are matched exactly by the map, while keys inside a
    // section ignore ASCII case through Same. Tests steer it and inspect it through the public
    // fields.
    class FakeInstaller : public Drovo::DriverSupport::IDSInstaller
    {
    public:
        using Section = std::vector<std::pair<std::u16string, std::u16string>>;

        // Just stores the path. The file is opened when a setting is asked for, so a test may
        // write it after building the installer.
        explicit FakeInstaller(std::string in_settingsFile) : m_settingsFile(std::move(in_settingsFile)) {}

        bool ValidDSN(const std::u16string& in_name) override
        {
            // Refuses an empty name and one holding a listed character: "Sales" passes and
            // "Sales;1" does not. WriteDSNToIni applies the same check.
            return !in_name.empty() && (std::u16string::npos == in_name.find_first_of(u"[]{}(),;?*=!@\\"));
        }

        int GetPrivateProfileString(const std::u16string& in_section, const char16_t* in_key, char16_t* out_buffer,
                                    int in_bufferSize) override
        {
            ++m_profileReads;
            const auto section = m_sections.find(in_section);
            if (m_sections.end() == section)
            {
                // An unknown section leaves the buffer untouched, so a caller has to go by the
                // returned count.
                return 0;
            }
            std::u16string text;
            // A null key asks for the section's key names instead of a value. They come in stored
            // order with a NUL after each, for example "Driver\0UID\0".
            if (nullptr == in_key)
            {
                for (const auto& [key, value] : section->second)
                {
                    text += key + u'\0';
                }
            }
            else if (const std::u16string* value = Find(section->second, in_key))
            {
                text = *value;
            }
            // One place is reserved for the NUL, so in_bufferSize must be at least 1. A value of
            // 10 characters read into a buffer of 5 is cut to 4 and returns 4, which is how a
            // caller can notice truncation.
            const std::size_t count = std::min(text.size(), static_cast<std::size_t>(in_bufferSize - 1));
            std::copy_n(text.data(), count, out_buffer);
            out_buffer[count] = u'\0';
            return static_cast<int>(count);
        }

        bool WritePrivateProfileString(const std::u16string& in_section, const std::u16string& in_key,
                                       const char16_t* in_value) override
        {
            ++m_writes;
            // With m_failWriteAfter at 2, the first two writes succeed and the third and later
            // ones fail; at 0 the very first fails. Deletions count as writes too. The return
            // comes before m_sections is touched, so a failed write changes no data.
            if ((m_failWriteAfter >= 0) && (m_writes > m_failWriteAfter))
            {
                return false;
            }
            Section& section = m_sections[in_section];
            auto found = std::find_if(section.begin(), section.end(), [&](const auto& in_pair)
                                      { return Same(in_pair.first, in_key); });
            // A null value deletes the key. Deleting one that is not there still succeeds.
            if (nullptr == in_value)
            {
                if (section.end() != found)
                {
                    section.erase(found);
                }
                return true;
            }
            // A new key goes to the end, while a known one keeps its place and its original
            // spelling and gets just the new value.
            if (section.end() == found)
            {
                section.emplace_back(in_key, in_value);
            }
            else
            {
                found->second = in_value;
            }
            return true;
        }

        bool WriteDSNToIni(const std::u16string& in_name, const std::u16string& in_driver) override
        {
            if (m_failWriteDsn || !ValidDSN(in_name))
            {
                return false;
            }
            // Dropping the old section first means a rewritten data source starts with its Driver
            // entry alone, and keys from before do not linger. A refused name or a forced failure
            // returns earlier and leaves the old section in place.
            m_sections.erase(in_name);
            m_sections[in_name].emplace_back(u"Driver", in_driver);
            return true;
        }

        // The erase count is 0 or 1, so removing an unknown name reports failure.
        bool RemoveDSNFromIni(const std::u16string& in_name) override { return 0 != m_sections.erase(in_name); }

        bool GetConfigMode(std::uint16_t& out_mode) override
        {
            out_mode = m_configMode;
            return true;
        }

        void PostInstallerError(std::uint32_t in_code, const std::u16string& in_message) override
        {
            // Narrows the message one code unit at a time, which keeps ASCII text as it is for
            // comparing in tests.
            m_errors.emplace_back(in_code, std::string(in_message.begin(), in_message.end()));
        }

        Drovo::Support::drovo_wstring GetDriverSetting(const Drovo::Support::drovo_wstring& in_key,
                                                       const Drovo::Support::drovo_wstring& in_default,
                                                       std::int32_t) override
        {
            // Reads the file anew on each call, so a change made between two calls is seen. The
            // default is returned when the key is not found in the Driver section.
            Drovo::Support::ConnSettingMap values{Drovo::Support::CaseInsensitiveKeyLess(0)};
            const Drovo::Support::drovo_wstring section(u"Driver");
            Drovo::Support::IniFileConfigurationReader reader(true, nullptr);
            reader.LoadConfiguration(values, Drovo::Support::drovo_wstring::CreateFromUTF8(m_settingsFile), &section);
            const auto found = values.find(in_key);
            return (values.end() == found) ? in_default : found->second.GetWStringValue();
        }

        Drovo::DriverSupport::DSDriverSettingsPlace GetDriverSettingsPlace() override
        {
            // An empty m_file means the test has set no place of its own, and the answer then
            // points at the same file and section that GetDriverSetting reads.
            return m_settingsPlace.m_file.empty()
                       ? Drovo::DriverSupport::DSDriverSettingsPlace{
                             Drovo::DriverSupport::DSDriverSettingsSource::ConfigurationFile, m_settingsFile, "Driver"}
                       : m_settingsPlace;
        }

        // The place's section as the driver reads it; a registry hive's "sz:", "dword:" or "qword:"
        // (of a decimal number) taken off.
        Drovo::DriverSupport::DSDriverWideSettings ReadDriverSettings(const Drovo::DriverSupport::DSDriverSettingsPlace& in_place,
                                                                      std::int32_t) override
        {
            // Registry key paths compare with "/" as "\\".
            const auto path = [](std::string in_name)
            {
                std::replace(in_name.begin(), in_name.end(), '/', '\\');
                // The cast to unsigned char matters because std::tolower has undefined behaviour
                // for negative values, which bytes of non-ASCII UTF-8 text can be. "Software/App"
                // ends up as "software\app".
                std::transform(in_name.begin(), in_name.end(), in_name.begin(),
                               [](char in_c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(in_c))); });
                return in_name;
            };
            Drovo::Support::ConfigurationSectionMap sections{Drovo::Support::CaseInsensitiveKeyLess(0)};
            Drovo::Support::IniFileConfigurationReader reader(true, nullptr);
            reader.LoadConfiguration(sections, Drovo::Support::drovo_wstring::CreateFromUTF8(in_place.m_file), nullptr);
            Drovo::DriverSupport::DSDriverWideSettings settings{Drovo::Support::CaseInsensitiveKeyLess(0)};
            // The null test comes first so that a section without a name is skipped before its
            // text is converted. Both sides go through path, so slash direction and case do not
            // matter.
            const auto section = std::find_if(sections.begin(), sections.end(), [&](const auto& in_section)
                                              { return !in_section.first.IsNull() &&
                                                       (path(in_section.first.GetAsUTF8()) == path(in_place.m_section)); });
            if (sections.end() == section)
            {
                return settings;
            }
            for (const auto& [key, value] : section->second)
            {
                std::string text = value.GetWStringValue().GetAsUTF8();
                // The type tag is cut off by its length: "sz:abc" gives "abc" and "dword:10" gives
                // "10". Text without a tag passes through unchanged.
                if (text.starts_with("sz:"))
                {
                    text = text.substr(3);
                }
                else if (text.starts_with("dword:") || text.starts_with("qword:"))
                {
                    // A number reads as its decimal text.
                    text = text.substr(6);
                }
                settings.emplace(key, Drovo::Support::Variant(Drovo::Support::drovo_wstring::CreateFromUTF8(text)));
            }
            return settings;
        }

        std::string GetDataSourceFile() override { return m_dataSourceFile; }

        void ForgetCachedProfiles() override { ++m_forgotten; }

        // The stored value of a key, or null when the section or key is absent.
        const std::u16string* Value(const std::u16string& in_section, const std::u16string& in_key) const
        {
            const auto section = m_sections.find(in_section);
            return (m_sections.end() == section) ? nullptr : Find(section->second, in_key);
        }

        static bool Same(const std::u16string& in_left, const std::u16string& in_right)
        {
            // The four-iterator form also compares lengths, so "PWD" does not match "PWDX".
            // Folding covers A to Z by adding 32, as in 65 to 97, and other characters have to be
            // identical.
            return std::equal(in_left.begin(), in_left.end(), in_right.begin(), in_right.end(),
                              [](char16_t a, char16_t b)
                              {
                                  const auto lower = [](char16_t c)
                                  { return ((c >= u'A') && (c <= u'Z')) ? static_cast<char16_t>(c + 32) : c; };
                                  return lower(a) == lower(b);
                              });
        }

        std::map<std::u16string, Section> m_sections;
        std::vector<std::pair<std::uint32_t, std::string>> m_errors;
        std::uint16_t m_configMode = 1;
        // Makes WriteDSNToIni fail before it changes a section.
        bool m_failWriteDsn = false;
        // The number of key writes that succeed before every later one fails; -1: none fails.
        int m_failWriteAfter = -1;
        // Counts attempts, including deletions and the writes that were made to fail.
        int m_writes = 0;
        std::string m_settingsFile;
        // Where the driver-wide settings are read and written; unset: the [Driver] section of m_settingsFile.
        Drovo::DriverSupport::DSDriverSettingsPlace m_settingsPlace{};
        // What the installer names as its odbc.ini; empty: it cannot say.
        std::string m_dataSourceFile;
        // How often the setup said it changed m_dataSourceFile itself.
        int m_forgotten = 0;
        // How often the setup read a profile value (which unixODBC does by opening odbc.ini to append).
        int m_profileReads = 0;

    private:
        // Returns a pointer into the section's vector, which a later write or removal in that
        // section can invalidate, so it should be read at once.
        static const std::u16string* Find(const Section& in_section, const std::u16string& in_key)
        {
            for (const auto& [key, value] : in_section)
            {
                if (Same(key, in_key))
                {
                    return &value;
                }
            }
            return nullptr;
        }
    };
}

#endif
