/*
 * Tests the product settings, the names and versions derived from them, and the search for the
 * place of the driver's own settings. SetProduct replaces the whole settings store, and the static
 * functions of the helper then answer from the store in force, so a test has to set its values
 * before it asks. The helper also caches a derived name, which must follow each replacement, even
 * with another thread reading. The last test changes the configuration file name and an
 * environment variable as well, and puts both back at its end.
 */
#include "DriverSupport/Core/DSProductHelper.h"

#include "DriverSupport/DriverSupportTestSupport.h"
#include "Support/DrovoSettingReader.h"
#include "TestSupport/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Drovo::DriverSupport::DSProductHelper;
    using Drovo::Support::drovo_wstring;

    class DSProductHelperTest : public DrovoTest::ProductSettingsTest
    {
    };

    struct SwitchCase
    {
        const char* m_key;
        const char* m_value; // null: absent
        // The static function that reads the switch, so that one test body serves all switches.
        bool (*m_read)();
        bool m_expected;
    };

    // The base is already a test fixture, so only the parameter interface is added; TestWithParam
    // would bring in a second Test base.
    class ProductSwitchTest : public DrovoTest::ProductSettingsTest, public ::testing::WithParamInterface<SwitchCase>
    {
    };

    TEST_P(ProductSwitchTest, FollowsItsExactRule)
    {
        const SwitchCase& c = GetParam();
        // A null value means no SetProduct call at all, which leaves the key absent instead of
        // empty.
        if (nullptr != c.m_value)
        {
            SetProduct({{c.m_key, c.m_value}});
        }
        EXPECT_EQ(c.m_expected, c.m_read()) << c.m_key << "=" << (c.m_value ? c.m_value : "(absent)");
    }

    // Each switch leaves its default for one exact text only. "false" does not turn the revocation
    // check off, "true" does not turn the system trust store on, and "RW" or "rw " with a space
    // stays read-only. A looser comparison would change what existing settings mean.
    INSTANTIATE_TEST_SUITE_P(
        Cases, ProductSwitchTest,
        ::testing::Values(
            SwitchCase{"check-cert-revocation", nullptr, DSProductHelper::IsCheckCertRevocation, true},
            SwitchCase{"check-cert-revocation", "0", DSProductHelper::IsCheckCertRevocation, false},
            SwitchCase{"check-cert-revocation", "false", DSProductHelper::IsCheckCertRevocation, true},
            SwitchCase{"use-system-trust-store", nullptr, DSProductHelper::IsUseSystemTrustStoreDefault, false},
            SwitchCase{"use-system-trust-store", "1", DSProductHelper::IsUseSystemTrustStoreDefault, true},
            SwitchCase{"use-system-trust-store", "true", DSProductHelper::IsUseSystemTrustStoreDefault, false},
            SwitchCase{"access-mode", "rw", DSProductHelper::IsReadOnly, false},
            SwitchCase{"access-mode", "RW", DSProductHelper::IsReadOnly, true},
            SwitchCase{"access-mode", "rw ", DSProductHelper::IsReadOnly, true},
            SwitchCase{"access-mode", nullptr, DSProductHelper::IsReadOnly, true},
            SwitchCase{"enable-oidc", "1", DSProductHelper::IsEnableOIDC, true},
            SwitchCase{"use-file-name-for-sql-driver-name", "0", DSProductHelper::IsUseFileNameForSqlDriverName,
                       false}));

    TEST_F(DSProductHelperTest, ConnectionLogsTakeThePrefixOrTheStemWithTheConnectionNumber)
    {
        SetProduct({{"driver-name", "Sample Warehouse Driver"}, {"connection-log-file-name-prefix", "trace"}});
        EXPECT_EQ(u"trace12.log", DSProductHelper::GetConnectionLogFileName(12).GetAsPlatformWString());
        // Replaces the store as a whole, so the prefix set above is gone and the name falls back
        // to the driver name, in lower case and without spaces.
        SetProduct({{"driver-name", "Sample Warehouse Driver"}});
        EXPECT_EQ(u"samplewarehousedriver_connection_12.log",
                  DSProductHelper::GetConnectionLogFileName(12).GetAsPlatformWString());
        EXPECT_EQ(u"samplewarehousedriver.log", DSProductHelper::GetDriverLogFileName().GetAsPlatformWString());
        EXPECT_EQ(u"SampleWarehouseDriver", DSProductHelper::GetSanitizedDriverName().GetAsPlatformWString());
    }

    // Replacing the store while other threads read the file-name form of the driver name: each
    // read gives the name of one whole store, never a stale cache, and the two locks involved are
    // taken in one order (ThreadSanitizer reports the pair otherwise).
    TEST_F(DSProductHelperTest, ReplacingTheStoreWhileTheSanitizedNameIsReadGivesTheNameOfOneStore)
    {
        const std::map<std::string, std::string> first{{"driver-name", "First Driver"}};
        const std::map<std::string, std::string> second{{"driver-name", "Second/Driver"}};
        constexpr int ROUNDS = 200;
        SetProduct(first);
        // Counts both threads, so reading and replacing begin together.
        std::latch start(2);
        // Filled by the reader alone and looked at only after the join, so it needs no lock.
        std::vector<std::u16string> seen;
        std::thread reader(
            [&]
            {
                start.arrive_and_wait();
                for (int i = 0; i < ROUNDS; ++i)
                {
                    seen.push_back(DSProductHelper::GetSanitizedDriverName().GetAsPlatformWString());
                }
            });
        start.arrive_and_wait();
        for (int i = 1; i <= ROUNDS; ++i)
        {
            // Odd rounds set the first store and even ones the second. Round 200 is even, so the
            // second store is the one left in force.
            SetProduct((0 == (i % 2)) ? second : first);
            // Taken by reference on purpose of the check that follows: the string must still be
            // readable while stores are being exchanged.
            const drovo_wstring& name = DSProductHelper::GetProductSetting(drovo_wstring("driver-name"));
            EXPECT_FALSE(name.IsNull());
        }
        reader.join();
        for (const std::u16string& name : seen)
        {
            // The slash in "Second/Driver" is dropped like the space in "First Driver", so these
            // two names are the only valid results.
            EXPECT_TRUE((u"FirstDriver" == name) || (u"SecondDriver" == name)) << std::string(name.begin(), name.end());
        }
        // The last store was the second one; the cache follows it.
        EXPECT_EQ(u"SecondDriver", DSProductHelper::GetSanitizedDriverName().GetAsPlatformWString());
    }

    TEST_F(DSProductHelperTest, AProductSettingReadBeforeTheStoreIsReplacedStaysReadable)
    {
        SetProduct({{"driver-name", "Kept Driver"}});
        // A reference and not a copy, so the check after the next SetProduct reads the string of
        // the replaced store. The helper must keep such strings alive for callers that still hold
        // them.
        const drovo_wstring& kept = DSProductHelper::GetProductSetting(drovo_wstring("driver-name"));
        SetProduct({{"driver-name", "Other"}});
        EXPECT_EQ(u"Kept Driver", kept.GetAsPlatformWString());
        EXPECT_EQ(u"Other", DSProductHelper::GetProductSetting(drovo_wstring("driver-name")).GetAsPlatformWString());
    }

    TEST_F(DSProductHelperTest, ADriverNameOfOnlyUnsafeCharactersGivesAnEmptyStem)
    {
        SetProduct({{"driver-name", "#%& {}<>*?/$!'\":@+`|=\t"}});
        // Every character of the name is removed. The result is the bare extension, not an error
        // or a substitute name.
        EXPECT_EQ(u".log", DSProductHelper::GetDriverLogFileName().GetAsPlatformWString());
    }

    TEST_F(DSProductHelperTest, TheUserAgentIsTheDriverNameAndTheVersionCutAtItsSecondDot)
    {
        SetProduct({{"driver-name", "Sample Warehouse Driver"}, {"version-number", "2.5.1.100"}});
        EXPECT_EQ(u"SampleWarehouseDriver/2.5 (OPN:Drovo;)", DSProductHelper::BuildUserAgent().GetAsPlatformWString());
        EXPECT_EQ(u"SampleWarehouseDriver/2.5 (OPN:Drovo;a)b",
                  DSProductHelper::BuildUserAgent(drovo_wstring("a"), drovo_wstring("b")).GetAsPlatformWString());
    }

    TEST_F(DSProductHelperTest, VersionNumbersAreTheFirstTwoParts)
    {
        EXPECT_EQ(2u, DSProductHelper::GetMajorVersion(drovo_wstring("2.5.1.100")));
        EXPECT_EQ(5u, DSProductHelper::GetMinorVersion(drovo_wstring("2.5.1.100")));
        // A version without a dot has no second part, and this is an error instead of a minor
        // version of 0.
        EXPECT_THROW(DSProductHelper::GetMinorVersion(drovo_wstring("2")), Drovo::Support::ErrorException);
    }

    TEST_F(DSProductHelperTest, BooleanProductSettingsAcceptOnlyBooleanWords)
    {
        SetProduct({{"a", "TRUE"}, {"b", "0"}, {"c", "yes"}});
        bool value = false;
        // The return value tells whether the setting held a boolean word; the boolean itself comes
        // back in the second argument. Case does not matter, and "0" counts as false.
        EXPECT_TRUE(DSProductHelper::GetBooleanProductSetting(drovo_wstring("a"), value));
        EXPECT_TRUE(value);
        EXPECT_TRUE(DSProductHelper::GetBooleanProductSetting(drovo_wstring("b"), value));
        EXPECT_FALSE(value);
        // Set to true first, so that a refused word which still wrote false would be noticed.
        // "yes" is refused and must leave the variable as it was.
        value = true;
        EXPECT_FALSE(DSProductHelper::GetBooleanProductSetting(drovo_wstring("c"), value));
        EXPECT_TRUE(value);
        EXPECT_TRUE(DSProductHelper::GetProductSetting(drovo_wstring("absent")).IsNull());
    }

    TEST_F(DSProductHelperTest, TheConfigurationFileGivesTheDriverWideSettingsWithKeysWithoutCase)
    {
        EXPECT_EQ(u"fromfile",
                  DSProductHelper::GetDriverWideSetting(drovo_wstring("driverwideonly"), 0).GetAsPlatformWString());
        EXPECT_EQ(u"second",
                  DSProductHelper::GetDriverWideSetting(drovo_wstring("mixedcase"), 1).GetAsPlatformWString());
        // An absent key gives a null string, unless the overload with a default is used, as in the
        // next check.
        EXPECT_TRUE(DSProductHelper::GetDriverWideSetting(drovo_wstring("Absent"), 0).IsNull());
        EXPECT_EQ(u"d", DSProductHelper::GetDriverWideSetting(drovo_wstring("Absent"), drovo_wstring("d"), 0)
                            .GetAsPlatformWString());
    }

    TEST_F(DSProductHelperTest, TheDriverSettingsPlaceIsTheOnePlaceTheDriversOwnSettingsComeFrom)
    {
        // The setup read the logging values from the machine hive and the configuration file merged,
        // and wrote them to that file, which the driver then read instead of the whole registry.
        using Drovo::DriverSupport::DSDriverSettingsSource;
        DrovoTest::TempDir folder;
        const drovo_wstring savedIni = Drovo::Support::DrovoSettingReader::GetIniFileName();
        const char* savedDirectory = std::getenv("DROVO_REGISTRY_DIR");
        // Copied into a string because setenv may invalidate the pointer from getenv. The optional
        // keeps an unset variable apart from an empty one, so that the end of the test can restore
        // either.
        const std::optional<std::string> savedRegistry =
            savedDirectory ? std::optional<std::string>(savedDirectory) : std::nullopt;
        setenv("DROVO_REGISTRY_DIR", folder.Path("registry").c_str(), 1);
        SetProduct({{"vendor-name", "Drovo"}, {"driver-name", "Sample Driver"}});
        // The key is made of the vendor name and the driver name set above. The hive files write
        // the same key with forward slashes, as in driverKey, which ends its line so that values
        // can follow directly.
        const std::string key = "SOFTWARE\\Drovo\\Sample Driver\\Driver";
        const std::string driverKey = "[SOFTWARE/Drovo/Sample Driver/Driver]\n";
        // One arrangement of files and the place that must be found for it. An empty hive text
        // means that no file is written for that hive.
        struct Case
        {
            const char* m_name;
            const char* m_configuration; // null: absent; "/": a folder in its place
            std::string m_userHive;
            std::string m_machineHive;
            DSDriverSettingsSource m_source;
            std::string m_file;
            std::string m_logLevel; // empty: absent
        };
        const std::string configuration = folder.Path("drovo.sample.ini");
        // The cases follow the order of precedence. An existing configuration file wins even
        // without a section for the driver, and then no level is found although both hives have
        // one. Next comes the user's key, then the machine's. A folder at the path of the file
        // does not count as a file, yet the result still names that path.
        const Case cases[] = {
            {"a configuration file without the section", "[Other]\nLogLevel=1\n", driverKey + "LogLevel=4\n",
             driverKey + "LogLevel=5\n", DSDriverSettingsSource::ConfigurationFile, configuration, ""},
            {"the user's key", nullptr, driverKey + "LogLevel = 4\nGSSAPI_LIB_NAME=libgssapi_krb5.so.2\n",
             driverKey + "LogLevel=5\nANSIENCODING=ISO-8859-1\n", DSDriverSettingsSource::UserRegistry,
             folder.Path("registry/HKEY_CURRENT_USER.ini"), "4"},
            {"the machine's key", nullptr, "[SOFTWARE/Other]\nx=1\n", driverKey + "LogLevel=dword:5\n",
             DSDriverSettingsSource::MachineRegistry, folder.Path("registry/HKEY_LOCAL_MACHINE.ini"), "5"},
            {"a folder for the file and no key", "/", "", "", DSDriverSettingsSource::Nowhere, configuration, ""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            // Files left from the case before would decide the source of this one, so both places
            // are emptied first.
            std::filesystem::remove_all(configuration);
            std::filesystem::remove_all(folder.Path("registry"));
            if (nullptr != c.m_configuration)
            {
                (std::string("/") == c.m_configuration) ? (void)std::filesystem::create_directories(configuration)
                                                        : (void)folder.Write("drovo.sample.ini", c.m_configuration);
            }
            if (!c.m_userHive.empty())
            {
                folder.Write("registry/HKEY_CURRENT_USER.ini", c.m_userHive);
            }
            if (!c.m_machineHive.empty())
            {
                folder.Write("registry/HKEY_LOCAL_MACHINE.ini", c.m_machineHive);
            }
            Drovo::Support::DrovoSettingReader::SetIniFileName(drovo_wstring::CreateFromUTF8(configuration));
            const Drovo::DriverSupport::DSDriverSettingsPlace place = DSProductHelper::FindDriverSettingsPlace();
            EXPECT_EQ(c.m_source, place.m_source);
            EXPECT_EQ(c.m_file, place.m_file);
            // For a registry source the section is the full key; for the file, and when nothing
            // was found, it is plain "Driver".
            const bool isRegistry = (DSDriverSettingsSource::UserRegistry == c.m_source) ||
                                    (DSDriverSettingsSource::MachineRegistry == c.m_source);
            EXPECT_EQ(isRegistry ? key : std::string("Driver"), place.m_section);
            // Read from that place alone: the user's key shows none of the machine's values.
            const Drovo::DriverSupport::DSDriverWideSettings settings = DSProductHelper::ReadDriverSettingsAt(place, 0);
            const auto level = settings.find(drovo_wstring("LogLevel"));
            // A missing level is turned into an empty string, so that it can be compared with the
            // empty m_logLevel of the case.
            EXPECT_EQ(c.m_logLevel, (settings.end() == level) ? std::string() : level->second.GetWStringValue().GetAsUTF8());
            // Only the machine hive of the second case holds this value. Finding it there would
            // mean that the two hives had been merged.
            EXPECT_EQ(settings.end(), settings.find(drovo_wstring("ANSIENCODING")));
        }
        // The file name and the variable belong to the whole process, so both are restored for the
        // tests that run after this one.
        Drovo::Support::DrovoSettingReader::SetIniFileName(savedIni);
        savedRegistry ? (void)setenv("DROVO_REGISTRY_DIR", savedRegistry->c_str(), 1)
                      : (void)unsetenv("DROVO_REGISTRY_DIR");
    }
}
