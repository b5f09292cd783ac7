/*
 * Writes registry hives as .ini files into a temporary folder and checks what the configuration
 * reader and the registry keys beneath it make of them. A section name in such a file is a key
 * path, and an environment variable points the lookup at the folder, so the host's own hives stay
 * out of the tests. Flat loads turn the values of one key into a setting map, and grouped loads
 * turn the direct sub-keys into sections. A wrong root throws, while a key that is absent or
 * cannot be read leaves the caller's map as it was. The closing tests walk keys directly and check
 * where the hive files are looked for.
 */
#include "Support/PlatformAbstraction/RegistryConfigurationReader.h"

#include "Support/PlatformAbstraction/FileRegistry.h"
#include "Support/SettingsTestUtils.h"

#include "TestSupport/SettingPairs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Drovo::Support;

namespace
{

    using DrovoTest::Pairs;
    using DrovoTest::ToPairs;

    // A registry of its own in a temporary folder.
    class RegistryTest : public ::testing::Test
    {
    protected:
        RegistryTest() : m_registryDir("DROVO_REGISTRY_DIR", m_folder.Path().string()) {}

        void WriteHive(RegistryHive in_hive, const std::string& in_content)
        {
            m_folder.Write((REGHIVE_LOCAL_MACHINE == in_hive) ? "HKEY_LOCAL_MACHINE.ini" : "HKEY_CURRENT_USER.ini",
                           in_content);
        }

        // A null in_branch reads the key at in_path itself; otherwise the branch is a sub-key, so
        // SOFTWARE\Drovo with Driver reads the section [SOFTWARE\Drovo\Driver]. Each call uses a
        // new reader and a new map, so nothing carries over between loads.
        ConnSettingMap LoadFlat(const char16_t* in_root, const char16_t* in_path, const char16_t* in_branch,
                                bool in_includeDriver = false, bool in_preserveKeyCase = false)
        {
            RegistryConfigurationReader reader(in_preserveKeyCase);
            ConnSettingMap settings;
            const drovo_wstring branch(in_branch);
            reader.LoadConfiguration(settings, drovo_wstring(in_root), drovo_wstring(in_path),
                                     (nullptr != in_branch) ? &branch : nullptr, in_includeDriver);
            return settings;
        }

        // Must be declared before m_registryDir: members are built in the order of declaration,
        // and that one is initialised with this folder's path.
        SettingsTest::TempFolder m_folder;
        SettingsTest::ScopedEnv m_registryDir;
    };

} // namespace

// An empty root tries the user's hive first and turns to the machine's only when the key is not
// there. LogLevel is therefore 4, and MachineOnly, which only the machine's copy of the key holds,
// does not appear. Value names come back in upper case.
TEST_F(RegistryTest, UserHiveWinsAndMachineHiveIsTheFallback)
{
    WriteHive(REGHIVE_CURRENT_USER, "[SOFTWARE\\Drovo\\Driver]\nLogLevel=4\n");
    WriteHive(REGHIVE_LOCAL_MACHINE,
              "[SOFTWARE\\Drovo\\Driver]\nLogLevel=6\nMachineOnly=1\n[SOFTWARE\\Drovo\\Server]\nPort=dword:99\n");

    // Only one hive is read: never merged.
    EXPECT_EQ((Pairs{{u"LOGLEVEL", u"4"}}), ToPairs(LoadFlat(u"", u"SOFTWARE\\Drovo", u"Driver")));
    EXPECT_EQ((Pairs{{u"LOGLEVEL", u"4"}}), ToPairs(LoadFlat(u"HKEY_CURRENT_USER", u"SOFTWARE\\Drovo", u"Driver")));
    // A named root switches the search off: the machine's values are returned although the user's
    // hive has the same key.
    EXPECT_EQ((Pairs{{u"LOGLEVEL", u"6"}, {u"MACHINEONLY", u"1"}}),
              ToPairs(LoadFlat(u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Drovo", u"Driver")));
    // The user hive lacks the key: the machine hive answers.
    EXPECT_EQ((Pairs{{u"PORT", u"99"}}), ToPairs(LoadFlat(u"", u"SOFTWARE\\Drovo", u"Server")));
    // Neither has it.
    EXPECT_TRUE(LoadFlat(u"", u"SOFTWARE\\Drovo", u"Missing").empty());
}

TEST_F(RegistryTest, RootsAreComparedExactly)
{
    WriteHive(REGHIVE_LOCAL_MACHINE, "[SOFTWARE\\X]\nA=1\n");
    // The key exists in the machine's hive, so it is the root alone that is refused: wrong case, a
    // short form, and a root that is neither of the two hives.
    for (const char16_t* root : {u"hkey_local_machine", u"HKLM", u"HKEY_USERS"})
    {
        RegistryConfigurationReader reader(false);
        ConnSettingMap settings;
        try
        {
            reader.LoadConfiguration(settings, drovo_wstring(root), drovo_wstring(u"SOFTWARE\\X"), nullptr, false);
            ADD_FAILURE() << "root accepted: " << drovo_wstring(root).GetAsUTF8();
        }
        catch (const std::runtime_error& in_error)
        {
            EXPECT_STREQ("Invalid root passed to RegistryConfigurationReader::LoadConfiguration().", in_error.what());
        }
    }
}

TEST_F(RegistryTest, ValueTypes)
{
    // A known type word before the colon decides how the rest is read, whatever its case. "C:" is
    // no such word, so the path is kept whole, and "sz:4" stays the text 4. A value named @ is the
    // key's default value.
    WriteHive(REGHIVE_CURRENT_USER, "[SOFTWARE\\Types]\n"
                                    "Plain=C:\\path\\x\n"
                                    "Text=sz:4\n"
                                    "Empty=sz:\n"
                                    "Null=\n"
                                    "Port=dword:443\n"
                                    "Mask=DWORD:0xFFFFFFFF\n"
                                    "Big=qword:18446744073709551615\n"
                                    "Expand=expand_sz:%HOME%\n"
                                    "Multi=multi_sz:a|b\n"
                                    "Blob=binary:0a0b\n"
                                    "@=sz:default\n");
    const ConnSettingMap settings = LoadFlat(u"HKEY_CURRENT_USER", u"SOFTWARE\\Types", nullptr);
    // The default value is listed under an empty name, and 0xFFFFFFFF appears as the decimal
    // 4294967295. Expand, Multi and Blob are missing because values of those three types are not
    // passed on to the map.
    EXPECT_EQ((Pairs{
                  {u"", u"default"},
                  {u"BIG", u"18446744073709551615"},
                  {u"EMPTY", u""},
                  {u"MASK", u"4294967295"},
                  {u"NULL", u""},
                  {u"PLAIN", u"C:\\path\\x"},
                  {u"PORT", u"443"},
                  {u"TEXT", u"4"},
              }),
              ToPairs(settings));
    // The pairs above compare text only, where the number 443 and the string "443" look alike, so
    // the stored types are checked separately.
    EXPECT_EQ(Variant::TYPE_UINT32, settings.find(drovo_wstring(u"PORT"))->second.GetValueType());
    EXPECT_EQ(Variant::TYPE_UINT64, settings.find(drovo_wstring(u"BIG"))->second.GetValueType());
    EXPECT_EQ(Variant::TYPE_WSTRING, settings.find(drovo_wstring(u"TEXT"))->second.GetValueType());
    EXPECT_EQ(443u, settings.find(drovo_wstring(u"PORT"))->second.GetUInt32Value());
}

TEST_F(RegistryTest, DriverValuesAndKeyCase)
{
    WriteHive(REGHIVE_CURRENT_USER, "[SOFTWARE\\D]\nDriver=/lib/x.so\nLogLevel=3\n[SOFTWARE\\E]\ndriver=y\n");
    EXPECT_EQ((Pairs{{u"LOGLEVEL", u"3"}}), ToPairs(LoadFlat(u"", u"SOFTWARE\\D", nullptr)));
    // The only value is spelt "driver" in lower case, so an empty result shows that the name is
    // left out whatever its case.
    EXPECT_TRUE(LoadFlat(u"", u"SOFTWARE\\E", nullptr).empty());
    // The fourth argument asks for the driver value to be included.
    EXPECT_EQ((Pairs{{u"DRIVER", u"/lib/x.so"}, {u"LOGLEVEL", u"3"}}),
              ToPairs(LoadFlat(u"", u"SOFTWARE\\D", nullptr, true)));

    // The last argument keeps the names as the file spells them; without it they are turned into
    // upper case.
    const ConnSettingMap preserved = LoadFlat(u"", u"SOFTWARE\\D", nullptr, true, true);
    EXPECT_EQ((Pairs{{u"Driver", u"/lib/x.so"}, {u"LogLevel", u"3"}}), ToPairs(preserved));
    // The map finds a value whatever the case of the lookup.
    EXPECT_NE(preserved.end(), preserved.find(drovo_wstring(u"LOGLEVEL")));
}

TEST_F(RegistryTest, GroupedLoadsReadSubKeysAsSections)
{
    // Own belongs to the parent key itself and Deeper lies two levels down, so neither reaches the
    // result. The DRIVER value is left out of a grouped load too.
    WriteHive(REGHIVE_CURRENT_USER, "[SOFTWARE\\Vendor]\nOwn=not read\n"
                                    "[SOFTWARE\\Vendor\\Driver]\nA=1\nDRIVER=skipped\n"
                                    "[SOFTWARE\\Vendor\\Server]\nB=2\n"
                                    "[SOFTWARE\\Vendor\\Server\\Deeper]\nC=3\n");

    RegistryConfigurationReader reader(false);
    ConfigurationSectionMap sections;
    reader.LoadConfiguration(sections, drovo_wstring(u""), drovo_wstring(u"SOFTWARE\\Vendor"), nullptr);
    ASSERT_EQ(2u, sections.size());
    // The sections are visited in name order, driver before server. Section names come back in
    // lower case, while value names are in upper case.
    auto section = sections.begin();
    EXPECT_EQ(drovo_wstring(u"driver"), section->first);
    EXPECT_EQ((Pairs{{u"A", u"1"}}), ToPairs(section->second));
    ++section;
    EXPECT_EQ(drovo_wstring(u"server"), section->first);
    EXPECT_EQ((Pairs{{u"B", u"2"}}), ToPairs(section->second));

    ConfigurationSectionMap branch;
    const drovo_wstring name(u"Server");
    // A branch name narrows the load to that one sub-key, still returned as a section and still
    // without the key below it.
    reader.LoadConfiguration(branch, drovo_wstring(u""), drovo_wstring(u"SOFTWARE\\Vendor"), &name);
    ASSERT_EQ(1u, branch.size());
    EXPECT_EQ(drovo_wstring(u"server"), branch.begin()->first);
    EXPECT_EQ((Pairs{{u"B", u"2"}}), ToPairs(branch.begin()->second));

    // The platform reader hands everything to the registry reader.
    ConfigurationReader platformReader(true);
    ConnSettingMap flat;
    platformReader.LoadConfiguration(flat, drovo_wstring(u"HKEY_CURRENT_USER"), drovo_wstring(u"SOFTWARE\\Vendor"),
                                     &name, false);
    EXPECT_EQ((Pairs{{u"B", u"2"}}), ToPairs(flat));
}

TEST_F(RegistryTest, UnreadableKeysLeaveTheMapUnchanged)
{
    WriteHive(REGHIVE_CURRENT_USER, "[SOFTWARE\\Bad]\nPort=dword:notanumber\n");
    ConnSettingMap settings;
    // An entry from before the loads shows that the map is neither added to nor cleared.
    settings[drovo_wstring(u"KEEP")] = Variant(u"1");
    RegistryConfigurationReader reader(false);
    // The text after dword: is no number. The load returns without an exception and without a
    // partial result, just as it does for the absent key on the next line.
    reader.LoadConfiguration(settings, drovo_wstring(u""), drovo_wstring(u"SOFTWARE\\Bad"), nullptr, false);
    reader.LoadConfiguration(settings, drovo_wstring(u""), drovo_wstring(u"SOFTWARE\\Absent"), nullptr, false);
    EXPECT_EQ((Pairs{{u"KEEP", u"1"}}), ToPairs(settings));
}

// A hive with a line that is no setting is passed over, as it was (the machine's hive answers);
// standard error names the file and the line once, however often the hive is read, in the text the
// error itself carries.
TEST_F(RegistryTest, AHiveWithAMalformedLineIsIgnoredAndNamedOnceOnStandardError)
{
    // The first line is no setting, and that puts the whole file out of use: the valid LogLevel=4
    // below it is ignored and the machine's 6 is returned.
    WriteHive(REGHIVE_CURRENT_USER, "Corvalyn settings\n[SOFTWARE\\Drovo\\Driver]\nLogLevel=4\n");
    WriteHive(REGHIVE_LOCAL_MACHINE, "[SOFTWARE\\Drovo\\Driver]\nLogLevel=6\n");
    testing::internal::CaptureStderr();
    for (int read = 0; read < 2; ++read)
    {
        // Each load builds a new reader, so the memory of having printed the message must live
        // outside the reader for it to appear once.
        EXPECT_EQ((Pairs{{u"LOGLEVEL", u"6"}}), ToPairs(LoadFlat(u"", u"SOFTWARE\\Drovo", u"Driver")));
    }
    EXPECT_EQ("[ODBC] The configuration file \"" + m_folder.Path().string() +
                  "/HKEY_CURRENT_USER.ini\" cannot be read: its line 1 is no [section], KEY=VALUE setting, comment "
                  "or blank line (or is too long, or its value's quote is not closed); nothing is read from the file "
                  "until it is mended.\n",
              testing::internal::GetCapturedStderr());
}

TEST_F(RegistryTest, KeysEnumerateValuesAndSubKeys)
{
    // The section is written with forward slashes and opened below with backslashes and in lower
    // case, so neither the separator nor the case matters in a key path.
    WriteHive(REGHIVE_LOCAL_MACHINE,
              "[SOFTWARE/Drovo/Driver]\nName=sz:ab\nPort=dword:258\n[SOFTWARE\\Other]\nX=1\n[SOFTWARE\\Empty]\n");

    AutoPtr<RegistryKey> key;
    ASSERT_EQ(DROVO_REG_SUCCESS,
              RegistryKey::Open(REGHIVE_LOCAL_MACHINE, drovo_wstring(u"software\\drovo\\driver"), key));
    std::uint32_t maxName = 0;
    std::uint32_t maxData = 0;
    std::uint32_t maxSubKey = 0;
    ASSERT_EQ(DROVO_REG_SUCCESS, key->QueryInfo(maxName, maxData, maxSubKey));
    // Name and Port both have four characters.
    EXPECT_EQ(4u, maxName);
    // The largest value is "ab" stored as UTF-16 with its terminator, three units of two bytes;
    // the dword takes only 4.
    EXPECT_EQ(6u, maxData);
    EXPECT_EQ(0u, maxSubKey);

    const RegistryKey::Value* value = nullptr;
    ASSERT_EQ(DROVO_REG_SUCCESS, key->EnumValue(0, value));
    EXPECT_EQ(drovo_wstring(u"Name"), value->m_name);
    EXPECT_EQ(static_cast<std::uint32_t>(DROVO_REG_SZ), value->m_type);
    EXPECT_EQ((std::vector<std::uint8_t>{'a', 0, 'b', 0, 0, 0}), value->m_data);
    ASSERT_EQ(DROVO_REG_SUCCESS, key->EnumValue(1, value));
    EXPECT_EQ(static_cast<std::uint32_t>(DROVO_REG_DWORD), value->m_type);
    // 258 is 0x0102, stored with the lowest byte first.
    EXPECT_EQ((std::vector<std::uint8_t>{2, 1, 0, 0}), value->m_data);
    // Values are numbered from 0 in the order of the file, and the index after the last one
    // reports the end of the list.
    EXPECT_EQ(DROVO_REG_NO_MORE_ITEMS, key->EnumValue(2, value));

    // A key exists above the sections that lie below it.
    AutoPtr<RegistryKey> software;
    ASSERT_EQ(DROVO_REG_SUCCESS, RegistryKey::Open(REGHIVE_LOCAL_MACHINE, drovo_wstring(u"SOFTWARE"), software));
    drovo_wstring name;
    std::vector<std::u16string> names;
    // The number of sub-keys is not asked for; the loop ends at the first index that does not
    // succeed.
    for (std::uint32_t index = 0; DROVO_REG_SUCCESS == software->EnumKey(index, name); ++index)
    {
        names.push_back(name.GetAsPlatformWString());
    }
    // DROVO has no section of its own and exists through the Driver section below it. EMPTY is
    // missing because its section holds no value.
    EXPECT_EQ((std::vector<std::u16string>{u"DROVO", u"OTHER"}), names);
    AutoPtr<RegistryKey> drovo;
    EXPECT_EQ(DROVO_REG_SUCCESS, software->OpenSubKey(drovo_wstring(u"Drovo"), drovo));
    // A name must match a whole part of the path, so the beginning of "Drovo" is not enough.
    EXPECT_EQ(DROVO_REG_FILE_NOT_FOUND, software->OpenSubKey(drovo_wstring(u"Dro"), drovo));
    EXPECT_EQ(DROVO_REG_FILE_NOT_FOUND, software->OpenSubKey(drovo_wstring(u"Empty"), drovo));
    // The user's hive was never written here, and opening a key in it does not fall back to the
    // machine's hive.
    EXPECT_EQ(DROVO_REG_FILE_NOT_FOUND, RegistryKey::Open(REGHIVE_CURRENT_USER, drovo_wstring(u"SOFTWARE"), drovo));
}

TEST(RegistryLocationTest, DefaultHiveFilesAndOverride)
{
    // The override is removed first, because it would take the place of the default locations
    // checked next.
    SettingsTest::ScopedEnv noOverride("DROVO_REGISTRY_DIR", std::nullopt);
    SettingsTest::ScopedEnv xdg("XDG_CONFIG_HOME", std::string("/home/u/.cfg"));
    EXPECT_EQ("/etc/drovo/registry/HKEY_LOCAL_MACHINE.ini", GetRegistryHiveFile(REGHIVE_LOCAL_MACHINE));
    EXPECT_EQ("/home/u/.cfg/drovo/registry/HKEY_CURRENT_USER.ini", GetRegistryHiveFile(REGHIVE_CURRENT_USER));
    {
        // Without XDG_CONFIG_HOME the user's hive is looked for under .config in the home folder.
        // The block limits both changes, so the earlier value applies again after it.
        SettingsTest::ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
        SettingsTest::ScopedEnv home("HOME", std::string("/home/u"));
        EXPECT_EQ("/home/u/.config/drovo/registry/HKEY_CURRENT_USER.ini", GetRegistryHiveFile(REGHIVE_CURRENT_USER));
    }
    // The override serves both hives and is used as it is, with no drovo/registry added.
    // XDG_CONFIG_HOME is still set at this point, so the override also wins over it.
    SettingsTest::ScopedEnv folder("DROVO_REGISTRY_DIR", std::string("/tmp/reg"));
    EXPECT_EQ("/tmp/reg/HKEY_LOCAL_MACHINE.ini", GetRegistryHiveFile(REGHIVE_LOCAL_MACHINE));
    EXPECT_EQ("/tmp/reg/HKEY_CURRENT_USER.ini", GetRegistryHiveFile(REGHIVE_CURRENT_USER));
}
