/*
 * Exercises how a data source configuration is loaded, changed and saved, against a fake ODBC
 * installer and real files in a temporary folder. The usual path is to prepare the installer's
 * stored entries or a settings file, make a configuration, Load attribute pairs, call setters,
 * Save, then compare the entry held by the installer and the text of the driver-wide settings
 * file. Two stores therefore matter throughout: the entry of one data source, and the logging
 * values shared by the whole driver. Derived fixtures redirect environment variables into the
 * temporary folder and arrange places that are missing, linked, unwritable or owned by others.
 * Arrangements come before Load, because a save compares the logging values with those loaded.
 */
#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Driver/Setup/DSSetupException.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KDSNConfiguration.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"
#include "Tools/safefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Drovo::DriverSupport::DSAttributeMap;
    using Drovo::DriverSupport::DSSetupException;
    using Drovo::Kevra::KDSNConfiguration;
    using Drovo::Support::drovo_wstring;

    using DrovoTest::U8;
    using DrovoTest::W;

    // Reads the whole file through its stream buffer. A file that cannot be opened gives an empty
    // string rather than a failure, so tests that care whether a file exists ask the filesystem
    // separately.
    std::string ReadFile(const std::string& in_path)
    {
        std::ifstream stream(in_path);
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    // Gives each test its own folder and installer, so nothing written by one test is seen by the
    // next. The installer belongs to the fixture and is lent to each configuration by address,
    // which lets a test alter it between Load and Save.
    class DSDSNConfigurationTest : public ::testing::Test
    {
    protected:
        // Passes on a path without creating a file there: a test starts with no driver.ini, and
        // one that needs stored settings writes them before it loads.
        DSDSNConfigurationTest() : m_installer(m_folder.Path("driver.ini")) {}

        // The tests pass 1 to add an entry, 2 to change one and 0 for a connection. Several
        // configurations made in one test share the same installer, so a second one sees what the
        // first one saved.
        std::unique_ptr<KDSNConfiguration> Make(std::int32_t in_type = 1)
        {
            return std::make_unique<KDSNConfiguration>(W(u"Corvalyn ODBC Driver"), nullptr, in_type, true,
                                                       &m_installer);
        }

        // Turns a thrown setup exception into its code so that a test can compare numbers. An
        // action that throws nothing yields -1, which matches none of the codes expected here; an
        // exception of another type passes through and fails the test.
        std::int32_t CodeOf(const std::function<void()>& in_action)
        {
            try
            {
                in_action();
            }
            catch (const DSSetupException& e)
            {
                return e.GetCode();
            }
            return -1;
        }

        // Has to stay declared before m_installer: members are constructed in declaration order,
        // and the installer's initialiser asks this folder for a path.
        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
    };

    // Traces three sources of one value. Port is 9 in the stored entry, then 1 and 2 in the
    // attributes, and ends as 2; Email is only in the stored entry and survives; Driver is stored
    // as Other but comes back as the name given to the constructor.
    TEST_F(DSDSNConfigurationTest, LaterAttributePairsWinAndAttributesWinOverTheStoredEntry)
    {
        m_installer.m_sections[u"a"] = {{u"Driver", u"Other"}, {u"Port", u"9"}, {u"Email", u"stored@x"}};
        auto configuration = Make();
        configuration->Load(DrovoTest::Attributes({u"DSN=a", u"Port=1", u"Port=2"}));
        EXPECT_EQ("a", U8(configuration->GetDSN()));
        // Asked for in lower case although it was given as Port, so this line also checks that
        // keys are found whatever their case.
        EXPECT_EQ("2", U8(configuration->GetValue(W(u"port"))));
        EXPECT_EQ("stored@x", U8(configuration->GetValue(W(u"Email"))));
        // The stored driver always yields to the one the store was given.
        EXPECT_EQ("Corvalyn ODBC Driver", U8(configuration->GetValue(W(u"Driver"))));
    }

    // The pair with nothing before its equals sign is stored under the empty key and can be read
    // back, yet it must not reach the entry, where a line without a key could not be looked up.
    TEST_F(DSDSNConfigurationTest, AnEmptyKeyIsKeptButNeverWritten)
    {
        auto configuration = Make();
        configuration->Load(DrovoTest::Attributes({u"DSN=a", u"=orphan"}));
        EXPECT_EQ("orphan", U8(configuration->GetValue(W(u""))));
        configuration->Save();
        // Checks key and value separately, so the orphaned value may not turn up under some other
        // key either.
        for (const auto& [key, value] : m_installer.m_sections[u"a"])
        {
            EXPECT_FALSE(key.empty());
            EXPECT_NE(u"orphan", value);
        }
    }

    // The same unacceptable name, a*b, is reported with two codes depending on how its key is
    // spelled: 7 under the exact DSN, 1 under dsn. Key lookup ignores case, but this choice of
    // code does not.
    TEST_F(DSDSNConfigurationTest, ARejectedNameFailsAsDSNWithCode7AndUnderAnotherCaseWithCode1)
    {
        EXPECT_EQ(7, CodeOf([this] { Make()->Load(DrovoTest::Attributes({u"DSN=a*b"})); }));
        EXPECT_EQ(1, CodeOf([this] { Make()->Load(DrovoTest::Attributes({u"dsn=a*b"})); }));
    }

    TEST_F(DSDSNConfigurationTest, LogFileSizeLoadsInMegabytesWithTwentyForAnythingUnreadable)
    {
        // The file holds bytes and the getter gives whole megabytes: 31457280 / 1048576 = 30. Text
        // that is no number and a missing key both give the default of 20.
        const std::pair<const char*, const char*> cases[] = {
            {"LogFileSize=31457280\n", "30"}, {"LogFileSize=abc\n", "20"}, {"", "20"}};
        for (const auto& [line, expected] : cases)
        {
            // Rewritten before the configuration is made, so each round loads its own line and
            // nothing from the round before.
            m_folder.Write("driver.ini", std::string("[Driver]\n") + line);
            auto configuration = Make();
            configuration->Load(DrovoTest::Attributes({u"DSN=a"}));
            EXPECT_EQ(expected, U8(configuration->GetLogFileSize())) << line;
        }
    }

    // A save must compare the size with what was shown, not with the stored text. A stored 1000 is
    // shown as 0 megabytes, and writing that back would lose the real size, so a value nobody
    // changed keeps its original text, suffix included.
    TEST_F(DSDSNConfigurationTest, ASaveThatLeavesTheLogFileSizeAsShownKeepsTheSizeAsWritten)
    {
        // The dialog shows whole megabytes: a request that changes no logging value wrote 1000 bytes
        // back as 0, 3000000 as 2097152, and a size with a suffix as the 20 MB default.
        for (const char* size : {"1000", "3000000", "1.5M", "10K", "31457280"})
        {
            // The unnamed stream is destroyed at the end of the statement, which flushes and
            // closes the file before Load reads it.
            std::ofstream(m_folder.Path("driver.ini")) << "[Driver]\nLogFileSize=" << size << "\n";
            auto configuration = Make(2);
            configuration->Load(DrovoTest::Attributes({u"DSN=a", u"Catalog=p"}));
            configuration->Save();
            const std::string settings = ReadFile(m_folder.Path("driver.ini"));
            // The line end is part of the search, so a longer number that merely begins with the
            // expected digits does not pass.
            EXPECT_NE(std::string::npos, settings.find("LogFileSize=" + std::string(size) + "\n")) << settings;
        }
        // A size the user changes is written in bytes.
        std::ofstream(m_folder.Path("driver.ini")) << "[Driver]\nLogFileSize=1000\n";
        auto configuration = Make(2);
        configuration->Load(DrovoTest::Attributes({u"DSN=a"}));
        // Differs from the 0 megabytes shown for 1000 bytes, so it counts as a change and is
        // stored as 3 * 1048576 = 3145728.
        configuration->SetLogFileSize(drovo_wstring("3"));
        configuration->Save();
        EXPECT_NE(std::string::npos, ReadFile(m_folder.Path("driver.ini")).find("LogFileSize=3145728\n"));
    }

    // Covers both ends of the range and their neighbours. 4096 * 1048576 is 4294967296, one more
    // than 32 unsigned bits can hold, so the product needs a wider type both when it is written
    // and when it is read.
    TEST_F(DSDSNConfigurationTest, TheLargestLogFileSizeRoundTripsThroughTheDriverSettings)
    {
        // 4096 MB is 2^32 bytes: held in 32 bits it was written as 0 and read back as 0.
        for (const char* size : {"4096", "4095", "0", "1"})
        {
            // The settings file carries over between rounds. Each size differs from the one loaded
            // before it (20 by default, then 4096, 4095 and 0), so every round has a real change
            // to write.
            auto configuration = Make();
            configuration->Load(DrovoTest::Attributes({u"DSN=a"}));
            configuration->SetLogFileSize(drovo_wstring(size));
            configuration->Save();
            auto reloaded = Make();
            reloaded->Load(DrovoTest::Attributes({u"DSN=a"}));
            EXPECT_EQ(size, U8(reloaded->GetLogFileSize()));
        }
        // The last round set 1 megabyte, so the file ends up holding 1048576 bytes.
        EXPECT_NE(std::string::npos, ReadFile(m_folder.Path("driver.ini")).find("LogFileSize=1048576"));
    }

    // Anything outside a short list of false words is true, so an unexpected value switches a flag
    // on. Callers that need a false result must store one of the listed words, an empty value, or
    // no value at all.
    TEST_F(DSDSNConfigurationTest, BooleansAreFalseOnlyForNoFalseZeroEmptyOrAbsent)
    {
        auto configuration = Make();
        // The false words match in any case and as whole values. The entry with a leading space
        // shows that values are not trimmed: " 1" is true, as is 2.
        const std::pair<const char16_t*, bool> cases[] = {
            {u"no", false}, {u"False", false}, {u"0", false}, {u"N", false}, {u"f", false}, {u"", false},
            {u"yes", true}, {u"2", true},      {u" 1", true}, {u"true", true}};
        for (const auto& [value, expected] : cases)
        {
            // Set as Flag and read as flag, replacing the value of the round before, so the same
            // key serves every case.
            configuration->SetValue(W(u"Flag"), W(value));
            EXPECT_EQ(expected, configuration->GetBoolean(W(u"flag"))) << U8(W(value));
        }
        EXPECT_FALSE(configuration->GetBoolean(W(u"Absent")));
    }

    // Each setter checks its value before storing it. After three refused sizes the earlier 10 is
    // still there, so a caller can catch the exception and go on with the last good value.
    TEST_F(DSDSNConfigurationTest, LogRotationValuesAreCheckedAndARejectedValueStoresNothing)
    {
        auto configuration = Make();
        configuration->SetLogFileSize(W(u"10"));
        // One above the largest size of 4096 megabytes. This, a negative number and a word all
        // give code 9, while a refused file count gives 8, so the code tells which setting was
        // wrong.
        EXPECT_EQ(9, CodeOf([&] { configuration->SetLogFileSize(W(u"4097")); }));
        EXPECT_EQ(9, CodeOf([&] { configuration->SetLogFileSize(W(u"-1")); }));
        EXPECT_EQ(9, CodeOf([&] { configuration->SetLogFileSize(W(u"ten")); }));
        EXPECT_EQ("10", U8(configuration->GetLogFileSize()));
        // Empty text is accepted and stays empty: it is neither refused like a word nor replaced
        // by the default of 20.
        configuration->SetLogFileSize(W(u""));
        EXPECT_EQ("", U8(configuration->GetLogFileSize()));
        // The largest count accepted is 2^32 - 1. The next line tries one more, which must be
        // refused instead of wrapping round to 0.
        configuration->SetLogFileCount(W(u"4294967295"));
        EXPECT_EQ(8, CodeOf([&] { configuration->SetLogFileCount(W(u"4294967296")); }));
        EXPECT_EQ("4294967295", U8(configuration->GetLogFileCount()));
    }

    // Loading from connection settings fixes the name: a later SetDSN is ignored without an
    // exception, so code that renames a data source has to read the name back to learn whether it
    // took effect.
    TEST_F(DSDSNConfigurationTest, AStoreLoadedFromConnectionSettingsKeepsItsName)
    {
        auto configuration = Make(0);
        // The map needs a comparator that ignores case, because its keys have to match however
        // they were spelled in the connection string.
        DSAttributeMap settings{Drovo::Support::CaseInsensitiveKeyLess(0)};
        settings.emplace(W(u"DSN"), Drovo::Support::Variant(W(u"conn")));
        // The second argument marks the settings as coming from a connection.
        // IsLoadedFromConnSettings reports it below, and it is what makes the name fixed.
        configuration->Load(settings, true);
        configuration->SetDSN(W(u"other"));
        EXPECT_EQ("conn", U8(configuration->GetDSN()));
        EXPECT_TRUE(configuration->IsLoadedFromConnSettings());
        // The defaults of a connection prompt are there.
        EXPECT_EQ("0", U8(configuration->GetValue(W(u"AllowLargeResults"))));
        EXPECT_EQ("300", U8(configuration->GetValue(W(u"Timeout"))));
    }

    // The name is the section itself, so it is not repeated as a key inside it. Logging keys stay
    // out as well, since the attributes and the stored entry brought none and the logging values
    // held by the configuration belong to the whole driver.
    TEST_F(DSDSNConfigurationTest, SaveWritesTheEntryWithoutTheNameAndTheLoggingKeys)
    {
        auto configuration = Make();
        configuration->Load(DrovoTest::Attributes({u"DSN=a", u"DESCRIPTION=My source", u"DefaultDataset="}));
        configuration->Save();
        EXPECT_EQ(u"My source", *m_installer.Value(u"a", u"DESCRIPTION"));
        EXPECT_EQ(u"Corvalyn ODBC Driver", *m_installer.Value(u"a", u"Driver"));
        // An attribute given with an empty value is written as an empty value, not dropped. The
        // pointer is asserted first because the next line dereferences it.
        ASSERT_NE(nullptr, m_installer.Value(u"a", u"DefaultDataset"));
        EXPECT_EQ(u"", *m_installer.Value(u"a", u"DefaultDataset"));
        // The installer answers with a null pointer for a key that the section lacks, which is how
        // absence is told apart from an empty value.
        for (const char16_t* key : {u"DSN", u"LogLevel", u"LogPath", u"LogFileCount", u"LogFileSize"})
        {
            EXPECT_EQ(nullptr, m_installer.Value(u"a", key)) << U8(W(key));
        }
        // Nor are the driver-wide values, which no one changed: no settings file is made for them.
        EXPECT_FALSE(std::filesystem::exists(m_folder.Path("driver.ini")));
    }

    // Logging keys live in two places under the same names. The driver-wide LogLevel is 2 and the
    // entry's is 6: the getters answer 2, the save keeps 6 in the entry, and neither value may
    // leak into the other place.
    TEST_F(DSDSNConfigurationTest, TheDataSourcesOwnLoggingKeysSurviveAChangeAndAnAddStoresThem)
    {
        std::ofstream(m_folder.Path("driver.ini")) << "[Driver]\nLogLevel=2\nLogFileCount=9\n";
        // A change of an entry written by hand (a log per connection), bringing one logging key.
        m_installer.m_sections[u"a"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"LogLevel", u"6"},
                                        {u"LogPath", u"/var/log/a"}, {u"LogFileSize", u"5"}};
        auto change = Make(2);
        change->Load(DrovoTest::Attributes({u"DSN=a", u"LogFileCount=3", u"Catalog=p"}));
        // The Logging Options show and keep the driver-wide values.
        EXPECT_EQ(u"2", change->GetLogLevel().GetAsPlatformWString());
        // The attribute LogFileCount=3 goes to the entry alone; the getter still answers the
        // driver-wide 9.
        EXPECT_EQ(u"9", change->GetLogFileCount().GetAsPlatformWString());
        change->Save();
        // Three values come from the stored entry and the count from the attributes. LogFileSize
        // stays 5 exactly as stored: the entry's own text is not converted between bytes and
        // megabytes.
        const std::pair<const char16_t*, const char16_t*> kept[] = {
            {u"LogLevel", u"6"}, {u"LogPath", u"/var/log/a"}, {u"LogFileSize", u"5"}, {u"LogFileCount", u"3"}};
        for (const auto& [key, value] : kept)
        {
            ASSERT_NE(nullptr, m_installer.Value(u"a", key)) << U8(W(key));
            EXPECT_EQ(value, *m_installer.Value(u"a", key)) << U8(W(key));
        }
        // The save of the entry must leave both driver-wide values alone, although the entry holds
        // a different level and a different count.
        const std::string settings = ReadFile(m_folder.Path("driver.ini"));
        EXPECT_NE(std::string::npos, settings.find("LogLevel=2")) << settings;
        EXPECT_NE(std::string::npos, settings.find("LogFileCount=9")) << settings;

        // An added entry has nothing stored yet, so all four logging keys come from its attributes
        // and have to land in its own section, as they were given.
        auto add = Make(1);
        add->Load(DrovoTest::Attributes({u"DSN=b", u"LogLevel=4", u"LogPath=/tmp/b", u"LogFileCount=2",
                                         u"LogFileSize=1"}));
        add->Save();
        const std::pair<const char16_t*, const char16_t*> added[] = {
            {u"LogLevel", u"4"}, {u"LogPath", u"/tmp/b"}, {u"LogFileCount", u"2"}, {u"LogFileSize", u"1"}};
        for (const auto& [key, value] : added)
        {
            ASSERT_NE(nullptr, m_installer.Value(u"b", key)) << U8(W(key));
            EXPECT_EQ(value, *m_installer.Value(u"b", key)) << U8(W(key));
        }
        // Still 2 after an entry with LogLevel=4 was added, so attributes are not taken for a
        // change of the driver-wide level.
        EXPECT_NE(std::string::npos, ReadFile(m_folder.Path("driver.ini")).find("LogLevel=2"));
    }

    TEST_F(DSDSNConfigurationTest, ARefusedSectionFailsTheSaveWithCode4AndWritesNothing)
    {
        // The installer's refusal once went unnoticed: the request reported success and wrote nothing.
        m_installer.m_failWriteDsn = true;
        auto configuration = Make();
        configuration->Load(DrovoTest::Attributes({u"DSN=a", u"Catalog=p"}));
        // The refusal reaches the caller as code 4, and the write count stays at 0, so no key is
        // written for a section the installer would not create.
        EXPECT_EQ(4, CodeOf([&] { configuration->Save(); }));
        EXPECT_EQ(0, m_installer.m_writes);
    }

    // Here the section is accepted and a later key is refused. The same code 4 is expected as for
    // a refused section, so a caller cannot tell the two apart by the code.
    TEST_F(DSDSNConfigurationTest, ARefusedKeyFailsTheSaveWithCode4)
    {
        m_installer.m_failWriteAfter = 1;
        auto configuration = Make();
        configuration->Load(DrovoTest::Attributes({u"DSN=a", u"Catalog=p"}));
        EXPECT_EQ(4, CodeOf([&] { configuration->Save(); }));
    }

    // The same unwritable place is treated differently by scope. A user data source is saved and
    // the problem is reported through GetLoggingNotSavedMessage; a system data source fails as a
    // whole, with its entry not written and no such message set.
    TEST_F(DSDSNConfigurationTest, UnwritableDriverSettingsFailOnlyASystemDataSource)
    {
        // A system save wrote the entry first and failed after it, naming neither file nor reason.
        m_installer.m_settingsFile = m_folder.Path("missing-folder/driver.ini");
        auto user = Make();
        user->Load(DrovoTest::Attributes({u"DSN=a"}));
        // The level has to be changed, otherwise the save would have no reason to touch the
        // settings file and would not notice the missing folder.
        user->SetLogLevel(drovo_wstring("4"));
        // Mode 1 saves for the user and mode 2 for the system. It is set after Load here, so what
        // counts is the mode in force when Save runs.
        m_installer.m_configMode = 1;
        user->Save();
        EXPECT_NE(nullptr, m_installer.Value(u"a", u"Driver"));
        EXPECT_FALSE(user->GetLoggingNotSavedMessage().IsEmpty());

        auto system = Make();
        system->Load(DrovoTest::Attributes({u"DSN=b"}));
        system->SetLogLevel(drovo_wstring("4"));
        m_installer.m_configMode = 2;
        try
        {
            system->Save();
            ADD_FAILURE() << "the save did not fail";
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            // This failure is an ErrorException with a message key, not a numeric setup code. Its
            // three texts are, in order, the data source's name, the settings file and the
            // system's reason.
            EXPECT_EQ("KDriverSettingsNotWritable", e.GetMessageKeyOrText().GetAsUTF8());
            const auto& texts = e.GetParameterTexts();
            ASSERT_EQ(3u, texts.size());
            EXPECT_EQ("b", texts[0].GetAsUTF8());
            EXPECT_EQ(m_installer.m_settingsFile, texts[1].GetAsUTF8());
            EXPECT_EQ("No such file or directory", texts[2].GetAsUTF8());
        }
        // Entry b must not exist at all: a failed system save may not leave a data source behind
        // without its logging values.
        EXPECT_EQ(nullptr, m_installer.Value(u"b", u"Driver"));
        EXPECT_TRUE(system->GetLoggingNotSavedMessage().IsEmpty());
    }

    // Every file a failed save could change is as it was; a secret key it made is left whole.
    class DSDSNConfigurationFailedSaveTest : public DSDSNConfigurationTest
    {
    protected:
        // Saving a password creates a secret key below the configuration folder. Pointing that
        // folder into the temporary one keeps the account's real key out of the test and lets the
        // test look at the key file.
        DSDSNConfigurationFailedSaveTest() { setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1); }
        ~DSDSNConfigurationFailedSaveTest() override { unsetenv("XDG_CONFIG_HOME"); }
    };

    // Each case breaks the save at a different point: the settings file, the odbc.ini, a single
    // key, or the value itself. Afterwards the settings file must be identical, no staged file may
    // remain, and a secret key is either absent or complete.
    TEST_F(DSDSNConfigurationFailedSaveTest, AFailedSystemSaveChangesNoFileAndLeavesAnyNewSecretKeyWhole)
    {
        struct Case
        {
            const char* m_name;
            // Runs after the installer was replaced and its sections were copied, so an
            // arrangement can set refusal flags without disturbing the state that is compared
            // later.
            std::function<void(DrovoTest::FakeInstaller&, DrovoTest::TempDir&)> m_arrange;
            // Goes into the Description attribute. It is what makes the last case fail: a line
            // break inside a value cannot be kept on one line of an ini file.
            std::u16string m_description;
            // False where the installer wrote some keys before refusing one: its odbc.ini is put
            // back from the file, which this fake keeps in memory.
            bool m_entryChecked;
        };
        const Case cases[] = {
            {"the settings file in a missing folder",
             [](DrovoTest::FakeInstaller& io_installer, DrovoTest::TempDir& io_folder)
             { io_installer.m_settingsFile = io_folder.Path("missing-folder/driver.ini"); },
             u"New one", true},
            {"a folder where the settings file belongs",
             [](DrovoTest::FakeInstaller& io_installer, DrovoTest::TempDir& io_folder)
             {
                 std::filesystem::create_directories(io_folder.Path("settings-folder"));
                 io_installer.m_settingsFile = io_folder.Path("settings-folder");
             },
             u"New one", true},
            {"a folder where the odbc.ini belongs",
             [](DrovoTest::FakeInstaller& io_installer, DrovoTest::TempDir& io_folder)
             {
                 std::filesystem::create_directories(io_folder.Path("odbc-folder"));
                 io_installer.m_dataSourceFile = io_folder.Path("odbc-folder");
                 // The fake keeps its entries in memory and is told to refuse the section as well,
                 // so the case fails even though no real odbc.ini is written by it.
                 io_installer.m_failWriteDsn = true;
             },
             u"New one", true},
            {"a key the installer refuses",
             [](DrovoTest::FakeInstaller& io_installer, DrovoTest::TempDir&) { io_installer.m_failWriteAfter = 1; },
             u"New one", false},
            {"a value with a line break", [](DrovoTest::FakeInstaller&, DrovoTest::TempDir&) {}, u"one\ntwo", true},
        };
        // The comment line and the uneven spacing are deliberate: a save that parsed and rewrote
        // the file would alter them, and the comparison below would show it.
        const std::string settings = "; kept as written\n[Driver]\nLogLevel = Debug\nGSSAPI_LIB_NAME=libgssapi_krb5.so.2\n";
        const std::string keyFile = m_folder.Path("config/drovo/secret.key");
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            // Replacing the whole installer clears the refusal flags, paths and sections left by
            // the case before. Write puts the settings back and returns the path that the new
            // installer is built with.
            m_installer = DrovoTest::FakeInstaller(m_folder.Write("driver.ini", settings));
            m_installer.m_configMode = 2;
            m_installer.m_sections[u"Keep"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Description", u"Kept"}};
            // Copied before the save, so the comparison afterwards covers every section and not
            // just the one being saved.
            const auto before = m_installer.m_sections;
            c.m_arrange(m_installer, m_folder);
            // Removed so that each case starts without a key; a complete key left by an earlier
            // case would otherwise satisfy the size check below.
            std::filesystem::remove(keyFile);
            auto configuration = Make(1);
            // Uses the name of the existing entry, so a save that got part of the way would
            // visibly change Keep. The password makes the save need a secret key, and its accented
            // letter takes it beyond plain ASCII.
            configuration->Load(DrovoTest::Attributes(
                {u"DSN=Keep", u"Catalog=p", u"ProxyPwd=s3cr\u00e9t", u"Description=" + c.m_description}));
            // Changed in the Logging Options: the settings file is among the files the save writes.
            configuration->SetLogLevel(drovo_wstring("2"));
            // Accepts any exception, because the cases fail in different places and do not share
            // one exception type or code.
            EXPECT_ANY_THROW(configuration->Save());
            EXPECT_EQ(settings, ReadFile(m_folder.Path("driver.ini")));
            // A key the save made stays (another setup may have sealed with it meanwhile), whole.
            EXPECT_TRUE(!std::filesystem::exists(keyFile) || (32u == std::filesystem::file_size(keyFile)));
            if (c.m_entryChecked)
            {
                EXPECT_EQ(before, m_installer.m_sections);
            }
            // No staged file is left beside the settings.
            for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            {
                // Looks for the settings file's name followed by a further suffix, the shape of a
                // staged copy; driver.ini itself has nothing after .ini and does not match.
                EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".ini.")) << entry.path();
            }
        }
    }

    // Checks line by line that a save touches only what changed. The word Debug is shown as 5, and
    // keeping it means that the word itself stays in the file, not its number.
    TEST_F(DSDSNConfigurationTest, AnUnchangedLoggingValueIsLeftAsWrittenAndOnlyAChangedOneIsWritten)
    {
        // "Debug" was written back as 4; then every save wrote all four values, the defaults included.
        m_folder.Write("driver.ini", "[Driver]\nLogLevel = Debug\nLogFileCount=7\n");
        auto unchanged = Make(2);
        unchanged->Load(DrovoTest::Attributes({u"DSN=a", u"Catalog=p"}));
        EXPECT_EQ("5", U8(unchanged->GetLogLevel()));
        unchanged->Save();
        // The whole text is compared, so even the spaces round the equals sign must survive a save
        // that changes nothing here.
        EXPECT_EQ("[Driver]\nLogLevel = Debug\nLogFileCount=7\n", ReadFile(m_folder.Path("driver.ini")));

        auto changed = Make(2);
        changed->Load(DrovoTest::Attributes({u"DSN=a", u"Catalog=p"}));
        changed->SetLogLevel(drovo_wstring("2"));
        changed->Save();
        // Just the changed line is rewritten, without its spaces. LogFileCount stays as it was,
        // and no line is added for the path or the size.
        EXPECT_EQ("[Driver]\nLogLevel=2\nLogFileCount=7\n", ReadFile(m_folder.Path("driver.ini")));
    }

    // An installer that, once armed, lets another setup make the driver-wide settings file while a
    // save runs: after the save checked where the values go, before it writes them.
    class SettingsMadeMeanwhileInstaller : public DrovoTest::FakeInstaller
    {
    public:
        using DrovoTest::FakeInstaller::FakeInstaller;

        // One of two hooks that a save passes through. Whichever runs first while armed creates
        // the file, after which the normal behaviour of the fake follows unchanged.
        bool ValidDSN(const std::u16string& in_name) override
        {
            MakeSettingsIfArmed();
            return DrovoTest::FakeInstaller::ValidDSN(in_name);
        }

        // The second hook, for a save that reaches the installer's section write without having
        // checked the name while armed.
        bool WriteDSNToIni(const std::u16string& in_name, const std::u16string& in_driver) override
        {
            MakeSettingsIfArmed();
            return DrovoTest::FakeInstaller::WriteDSNToIni(in_name, in_driver);
        }

        // The text the other setup is supposed to write; the test compares the final file with
        // this text plus its own change.
        std::string m_madeMeanwhile;
        // Starts false and is set after Load, so that a call to a hook during loading does not
        // create the file too early.
        bool m_armed = false;

    private:
        // Works once per arming. The flag is cleared before the file is written, so a later hook
        // in the same save cannot overwrite what the save has written by then.
        void MakeSettingsIfArmed()
        {
            if (m_armed)
            {
                m_armed = false;
                std::ofstream(m_settingsFile) << m_madeMeanwhile;
            }
        }
    };

    // The configuration loads while no settings file exists, then one appears during the save. The
    // save has to read it again and add its line to it, keeping the other setup's comment and
    // LogPath.
    TEST_F(DSDSNConfigurationTest, ASettingsFileMadeWhileASaveRunsIsChangedNotReplaced)
    {
        // The file was missing when the save read it, and the save then put its one section where
        // the other setup's file had appeared.
        const std::string made = "; made by another setup\n[Driver]\nLogPath=/var/log/autre-é\n";
        // Runs the save along both routes for the data source entry, with and without an odbc.ini
        // named by the installer, because the settings file could be written at a different moment
        // in each.
        for (const bool odbcIniNamed : {false, true})
        {
            SCOPED_TRACE(odbcIniNamed ? "the driver changes the odbc.ini the installer names"
                                      : "the installer writes an odbc.ini it does not name");
            const std::string settings = m_folder.Path(odbcIniNamed ? "named/driver.ini" : "unnamed/driver.ini");
            // The folder has to exist beforehand, since opening an output stream creates a file
            // but not its folder.
            std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
            SettingsMadeMeanwhileInstaller installer(settings);
            installer.m_madeMeanwhile = made;
            installer.m_configMode = 2;
            if (odbcIniNamed)
            {
                installer.m_dataSourceFile = m_folder.Write("named/odbc.ini", "[ODBC Data Sources]\n");
            }
            // Built directly instead of through Make, which would hand over the fixture's
            // installer and not the one with the hooks.
            KDSNConfiguration configuration(W(u"Corvalyn ODBC Driver"), nullptr, 1, true, &installer);
            configuration.Load(DrovoTest::Attributes({u"DSN=Entrepôt", u"Catalog=ventes-été", u"ProxyPwd=s3cr€t"}));
            configuration.SetLogLevel(drovo_wstring("6"));
            // Armed last, so the file appears between loading and writing, the interval this test
            // is about.
            installer.m_armed = true;
            EXPECT_NO_THROW(configuration.Save());
            // Proves that the scenario took place: if no hook had run, the file comparison would
            // say nothing about a file appearing during the save.
            EXPECT_FALSE(installer.m_armed) << "the settings file was not made during the save";
            // The new line goes after the existing ones in the section, and the bytes before it
            // are unchanged, the accented path included.
            EXPECT_EQ(made + "LogLevel=6\n", ReadFile(settings));
        }
    }

    // The values are written back to the place they were read from, here a registry hive kept as
    // an ini file. The same key name in the section Other must stay at 1, so the write has to be
    // limited to the driver's own section.
    TEST_F(DSDSNConfigurationTest, TheLoggingValuesOfARegistryKeyAreWrittenBackToItsHiveAndNowhereElse)
    {
        // The values were read from the registry and the driver's configuration file, and written to
        // that file, which then hid every other registry setting from the driver.
        const std::string hive = m_folder.Write(
            "HKEY_CURRENT_USER.ini", "[SOFTWARE/Drovo/Corvalyn/Driver]\nLogLevel = 4\nLogPath = dword:5\n"
                                     "GSSAPI_LIB_NAME = libgssapi_krb5.so.2\n\n[Other]\nLogLevel = 1\n");
        // The key is given with backslashes while the section header in the file uses slashes;
        // both have to be recognised as the same key, or the values would not be found.
        m_installer.m_settingsPlace = {Drovo::DriverSupport::DSDriverSettingsSource::UserRegistry, hive,
                                       "SOFTWARE\\Drovo\\Corvalyn\\Driver"};
        auto configuration = Make(2);
        configuration->Load(DrovoTest::Attributes({u"DSN=a", u"Catalog=p"}));
        EXPECT_EQ("4", U8(configuration->GetLogLevel()));
        configuration->SetLogLevel(drovo_wstring("6"));
        // A path that looks like a typed value. It has to be stored with a string mark, as
        // sz:dword:9, or it would be read back as a number instead of this text.
        configuration->SetLogPath(drovo_wstring("dword:9"));
        configuration->Save();
        // Changed lines carry the sz: mark, while the untouched lines keep their spacing and
        // order.
        EXPECT_EQ("[SOFTWARE/Drovo/Corvalyn/Driver]\nLogLevel=sz:6\nLogPath=sz:dword:9\n"
                  "GSSAPI_LIB_NAME = libgssapi_krb5.so.2\n\n[Other]\nLogLevel = 1\n",
                  ReadFile(hive));
        EXPECT_FALSE(std::filesystem::exists(m_folder.Path("driver.ini")));
        auto reloaded = Make(2);
        reloaded->Load(DrovoTest::Attributes({u"DSN=a"}));
        EXPECT_EQ("6", U8(reloaded->GetLogLevel()));
        // Closes the circle: the mark is removed on reading, and the text comes back exactly as it
        // was set.
        EXPECT_EQ("dword:9", U8(reloaded->GetLogPath()));
    }

    // The expected string shows three rules together: values stand in braces with a closing brace
    // doubled, so p}q becomes {p}}q}; the driver is named first; DSN and LogLevel are left out
    // while LogFileSize is kept.
    TEST_F(DSDSNConfigurationTest, AConnectionStringBracesEveryValue)
    {
        auto configuration = Make(0);
        // Empties the map first, so that the defaults of a new configuration do not appear in the
        // exact string compared below.
        configuration->GetConfigMap().clear();
        configuration->SetValue(W(u"DSN"), W(u"a"));
        configuration->SetValue(W(u"Catalog"), W(u"p}q"));
        configuration->SetValue(W(u"LogLevel"), W(u"4"));
        configuration->SetValue(W(u"LogFileSize"), W(u"20"));
        EXPECT_EQ("Driver={Corvalyn ODBC Driver};Catalog={p}}q};LogFileSize={20}",
                  U8(configuration->BuildConnectionString()));
    }

    // Unlike the connection string, the attribute map keeps DSN and leaves out LogFileSize as well
    // as LogLevel, so the two outputs cannot stand in for each other.
    TEST_F(DSDSNConfigurationTest, AttributesLeaveOutOnlyTheLoggingKeys)
    {
        auto configuration = Make(0);
        configuration->Load(DrovoTest::Attributes({u"DSN=a", u"Catalog=p"}));
        DSAttributeMap attributes{Drovo::Support::CaseInsensitiveKeyLess(0)};
        configuration->GetAttributes(attributes);
        EXPECT_EQ(1u, attributes.count(W(u"DSN")));
        EXPECT_EQ(1u, attributes.count(W(u"Driver")));
        EXPECT_EQ(1u, attributes.count(W(u"Catalog")));
        EXPECT_EQ(0u, attributes.count(W(u"LogLevel")));
        EXPECT_EQ(0u, attributes.count(W(u"LogFileSize")));
    }

    // What a save may have changed of a driver-wide file: its kind, identity, owner, mode and bytes.
    struct DriverWideFileFacts
    {
        bool m_exists = false;
        bool m_isLink = false;
        ino_t m_inode = 0;
        mode_t m_mode = 0;
        uid_t m_owner = 0;
        std::string m_content;

        // Describes the path itself, without following a link, so a link replaced by a plain file
        // is noticed. A path that does not exist gives the default values, which lets absent
        // before and absent after compare as equal.
        static DriverWideFileFacts Of(const std::string& in_path)
        {
            DriverWideFileFacts facts;
            struct stat info = {};
            if (0 != ::lstat(in_path.c_str(), &info))
            {
                return facts;
            }
            facts.m_exists = true;
            facts.m_isLink = S_ISLNK(info.st_mode);
            facts.m_inode = info.st_ino;
            facts.m_mode = info.st_mode;
            facts.m_owner = info.st_uid;
            // Reading does follow a link, unlike the call above: for a link the content is that of
            // the file it reaches, while mode, owner and inode are the link's own.
            facts.m_content = ReadFile(in_path);
            return facts;
        }

        // Compares every field. The inode is what reveals a file that was replaced by a copy with
        // the same bytes, mode and owner.
        bool operator==(const DriverWideFileFacts&) const = default;
    };

    // One place the driver-wide values are read from, made for a case: the file to watch, the
    // reason the case cannot exist for this account (empty when it can), and for a save that
    // changes a value, the reason it is refused (empty when it is written) or what the file then holds.
    struct DriverWidePlace
    {
        std::string m_watched;
        std::string m_skipReason;
        std::string m_refusal;
        std::string m_written;
    };

    // Serves both as the key in the installer's settings place and as the section header in the
    // hive text, so the two cannot drift apart.
    constexpr const char* DRIVER_WIDE_KEY = "SOFTWARE\\Drovo\\Corvalyn\\Driver";

    // The setup's secrets are sealed with keys in the test's own folder.
    class DSDSNConfigurationDriverWideTest : public DSDSNConfigurationTest
    {
    protected:
        // Remembers each variable before overriding it, so the destructor can restore the
        // environment for the tests that follow in the same process.
        DSDSNConfigurationDriverWideTest()
        {
            for (const char* name : {"XDG_CONFIG_HOME", "DROVO_MACHINE_KEY_FILE", "HOME"})
            {
                const char* value = std::getenv(name);
                // An unset variable is kept as an empty optional, distinct from one set to an
                // empty string. The text is copied because a later setenv may invalidate the
                // pointer that getenv returned.
                m_saved.emplace_back(name, (nullptr == value) ? std::optional<std::string>() : std::string(value));
            }
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
            setenv("DROVO_MACHINE_KEY_FILE", m_folder.Path("machine/secret.key").c_str(), 1);
            setenv("HOME", m_folder.Path("home").c_str(), 1);
        }

        ~DSDSNConfigurationDriverWideTest() override
        {
            // Folders a case closed are opened again, so that the test's folder can go.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path()))
            {
                // Links are skipped because chmod follows them: a link to a folder would change
                // the mode of its target instead of the link.
                if (!entry.is_symlink() && entry.is_directory())
                {
                    ::chmod(entry.path().c_str(), 0700);
                }
            }
            for (const auto& [name, value] : m_saved)
            {
                // A variable that was unset before is removed again, not left as an empty string.
                value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
            }
        }

        // Root is not held back by permission bits, so the cases that rely on a refused write
        // cannot be built when this is true and give a reason to skip instead.
        static bool IsRoot() { return 0 == ::geteuid(); }

        // Every name in a case's folder and below, links with what they hold, sorted.
        std::vector<std::string> CaseTree(const std::string& in_case) const
        {
            std::vector<std::string> names;
            // The recursive iterator does not enter linked folders by default, so links that lead
            // back or go round in a loop do not trap it.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path(in_case)))
            {
                names.push_back(entry.path().string() +
                                (entry.is_symlink() ? " -> " + std::filesystem::read_symlink(entry.path()).string() : ""));
            }
            // The order in which a folder is listed is unspecified, and two listings are compared
            // as whole vectors.
            std::sort(names.begin(), names.end());
            return names;
        }

        // The cases: in_folder holds every file a case makes.
        DriverWidePlace Arrange(const std::string& in_case)
        {
            namespace DS = Drovo::DriverSupport;
            // Each branch below creates its files, points the installer's settings place at them,
            // and returns the file to watch, a reason to skip, the expected refusal and the
            // expected text, in that order.
            const std::string folder = m_folder.Path(in_case);
            std::filesystem::create_directories(folder);
            // The typed numbers and the untyped path let the cases check that a changed value
            // keeps its type and that the other lines keep their spelling.
            const std::string hiveText = std::string("[") + DRIVER_WIDE_KEY +
                                         "]\nLogLevel = dword:5\nLogFileCount = dword:9\nLogPath = /var/log/journal-é\n";
            if ("neither place present" == in_case)
            {
                const std::string file = folder + "/drovo.ombrixcorvalynodbc.ini";
                // Names the file a save would create without creating it, so the watched file is
                // absent at first and the save makes it with a single section.
                m_installer.m_settingsPlace = {DS::DSDriverSettingsSource::Nowhere, file, "Driver"};
                return {file, "", "", "[Driver]\nLogLevel=6\n"};
            }
            if ("a configuration file of mode 0640" == in_case)
            {
                const std::string file =
                    m_folder.Write(in_case + "/driver.ini", "; mine\n[Driver]\nLogLevel = 2\nGSSAPI_LIB_NAME=libgssapi_krb5.so.2\n");
                ::chmod(file.c_str(), 0640);
                m_installer.m_settingsPlace = {DS::DSDriverSettingsSource::ConfigurationFile, file, "Driver"};
                // Just the LogLevel line differs from the text written above; the comment line and
                // the library name must come through untouched.
                return {file, "", "", "; mine\n[Driver]\nLogLevel=6\nGSSAPI_LIB_NAME=libgssapi_krb5.so.2\n"};
            }
            if ("a hive of typed values" == in_case)
            {
                const std::string file = m_folder.Write(in_case + "/HKEY_CURRENT_USER.ini", hiveText);
                m_installer.m_settingsPlace = {DS::DSDriverSettingsSource::UserRegistry, file, DRIVER_WIDE_KEY};
                // dword:5 becomes dword:6: the type already in the hive is kept for the new
                // number. The spaces go from the changed line alone.
                return {file, "", "",
                        std::string("[") + DRIVER_WIDE_KEY +
                            "]\nLogLevel=dword:6\nLogFileCount = dword:9\nLogPath = /var/log/journal-é\n"};
            }
            // Links: the save goes through them to the file they reach, judged as the reader judges
            // it, and keeps them.
            const auto linked = [&](const std::vector<std::pair<std::string, std::string>>& in_links,
                                    DS::DSDriverSettingsSource in_source, const char* in_section)
            {
                // The targets are used as given, absolute or relative to the link's own folder. A
                // link can be made before its target exists, which is what the dangling and
                // looping cases need.
                for (const auto& [name, target] : in_links)
                {
                    std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
                    std::filesystem::create_symlink(target, folder + "/" + name);
                }
                // The first link in the list is the one the installer is told about and the test
                // watches; any further ones are steps on the way.
                const std::string link = folder + "/" + in_links.front().first;
                m_installer.m_settingsPlace = {in_source, link, in_section};
                return link;
            };
            if ("a symbolic link to the configuration file" == in_case)
            {
                const std::string target = m_folder.Write(in_case + "/réel.ini", "[Driver]\nLogLevel=2\n");
                const std::string link = linked({{"driver.ini", target}}, DS::DSDriverSettingsSource::ConfigurationFile, "Driver");
                return {link, "", "", "[Driver]\nLogLevel=6\n"};
            }
            if ("a dotfile manager's link to the account's hive" == in_case)
            {
                // The real hive sits in another folder under the case and has mode 0640, so a save
                // can be checked for changing it there while the link in the home folder stays a
                // link.
                const std::string target = m_folder.Write(in_case + "/dotfiles/drovo/HKEY_CURRENT_USER.ini", hiveText);
                ::chmod(target.c_str(), 0640);
                const std::string link =
                    linked({{"home/.drovo/HKEY_CURRENT_USER.ini", target}}, DS::DSDriverSettingsSource::UserRegistry, DRIVER_WIDE_KEY);
                return {link, "", "",
                        std::string("[") + DRIVER_WIDE_KEY +
                            "]\nLogLevel=dword:6\nLogFileCount = dword:9\nLogPath = /var/log/journal-é\n"};
            }
            if ("a relative chain of links, as a container mounts configuration" == in_case)
            {
                m_folder.Write(in_case + "/..data-2026/driver.ini", "; mounted\n[Driver]\nLogLevel=2\n");
                // Resolves step by step: driver.ini leads to conf/driver.ini, which leads up to
                // ..data/driver.ini, and ..data leads to ..data-2026. The name ..data is an
                // ordinary one that starts with two dots, not the parent folder.
                const std::string link =
                    linked({{"driver.ini", "conf/driver.ini"}, {"conf/driver.ini", "../..data/driver.ini"}, {"..data", "..data-2026"}},
                           DS::DSDriverSettingsSource::ConfigurationFile, "Driver");
                return {link, "", "", "; mounted\n[Driver]\nLogLevel=6\n"};
            }
            if ("a dangling symbolic link" == in_case)
            {
                const std::string link =
                    linked({{"driver.ini", "gone/driver.ini"}}, DS::DSDriverSettingsSource::ConfigurationFile, "Driver");
                // The relative target is reported as a full path, resolved against the folder of
                // the link, so the person can see which file is missing.
                return {link, "", "it is a symbolic link to " + folder + "/gone/driver.ini, which does not exist", ""};
            }
            if ("symbolic links in a loop" == in_case)
            {
                const std::string link = linked({{"driver.ini", "other.ini"}, {"other.ini", "driver.ini"}},
                                                DS::DSDriverSettingsSource::ConfigurationFile, "Driver");
                return {link, "", "its symbolic links go round in a loop", ""};
            }
            if ("a symbolic link to a file every account may write" == in_case)
            {
                // The file's mode decides, not the link's. The refusal names the target, since
                // that is the file whose mode has to be changed.
                const std::string target = m_folder.Write(in_case + "/shared/driver.ini", "[Driver]\nLogLevel=2\n");
                ::chmod(target.c_str(), 0666);
                const std::string link = linked({{"driver.ini", target}}, DS::DSDriverSettingsSource::ConfigurationFile, "Driver");
                return {link, "", "it leads to " + target +
                                      ": every account may write it (mode 0666); let only its owner write it (chmod go-w)",
                        ""};
            }
            if ("a configuration file every account may write" == in_case)
            {
                // The reader ignores it: a save would write what is never read.
                const std::string file = m_folder.Write(in_case + "/driver.ini", "[Driver]\nLogLevel=2\n");
                ::chmod(file.c_str(), 0666);
                // Nothing stops the account from writing this file; the expected refusal rests on
                // its mode alone, and the save must not quietly tighten the mode instead.
                m_installer.m_settingsPlace = {DS::DSDriverSettingsSource::ConfigurationFile, file, "Driver"};
                return {file, "", "every account may write it (mode 0666); let only its owner write it (chmod go-w)", ""};
            }
            if ("a symbolic link to another account's file" == in_case)
            {
                const std::string target = m_folder.Write(in_case + "/theirs/driver.ini", "[Driver]\nLogLevel=2\n");
                const std::string link = linked({{"driver.ini", target}}, DS::DSDriverSettingsSource::ConfigurationFile, "Driver");
                const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
                // The test for an available account comes first, so chown is not tried without
                // one. If the change of owner fails, the case is skipped with a reason and not run
                // against a file of the wrong owner.
                const bool made =
                    other.m_unavailable.empty() && (0 == ::chown(target.c_str(), other.m_uid, other.m_gid));
                return {link, made ? "" : "only root can make a file of another account",
                        "it leads to " + target + ": " + DrovoTest::FilledReason(DrovoTest::OTHER_ACCOUNTS_FILE_REASON), ""};
            }
            if ("a machine hive the account cannot write" == in_case)
            {
                const std::string file = m_folder.Write(in_case + "/HKEY_LOCAL_MACHINE.ini", hiveText);
                ::chmod(file.c_str(), 0444);
                ::chmod(folder.c_str(), 0555);
                // File and folder are both read-only here, so neither writing in place nor putting
                // a new file beside it can work, and the system's own reason is expected.
                m_installer.m_settingsPlace = {DS::DSDriverSettingsSource::MachineRegistry, file, DRIVER_WIDE_KEY};
                return {file, IsRoot() ? "root writes any file" : "", "Permission denied", ""};
            }
            if ("a writable file in a folder the account cannot write" == in_case)
            {
                const std::string file = m_folder.Write(in_case + "/driver.ini", "[Driver]\nLogLevel=2\n");
                ::chmod(folder.c_str(), 0555);
                m_installer.m_settingsPlace = {DS::DSDriverSettingsSource::ConfigurationFile, file, "Driver"};
                // No file can be made beside it: it is written whole in place, keeping its inode.
                return {file, IsRoot() ? "root writes any folder" : "", "", "[Driver]\nLogLevel=6\n"};
            }
            if ("another account's configuration file" == in_case)
            {
                const std::string file = m_folder.Write(in_case + "/drovo.ombrixcorvalynodbc.ini", "[Driver]\nLogLevel=2\n");
                m_installer.m_settingsPlace = {DS::DSDriverSettingsSource::ConfigurationFile, file, "Driver"};
                const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
                // Changes the owner of the file itself, with no link between, so the expected
                // reason lacks the part that names a target.
                const bool made =
                    other.m_unavailable.empty() && (0 == ::chown(file.c_str(), other.m_uid, other.m_gid));
                return {file, made ? "" : "only root can make a file of another account",
                        DrovoTest::FilledReason(DrovoTest::OTHER_ACCOUNTS_FILE_REASON), ""};
            }
            if ("another account's home without the file" == in_case)
            {
                const std::string file = folder + "/drovo.ombrixcorvalynodbc.ini";
                m_installer.m_settingsPlace = {DS::DSDriverSettingsSource::Nowhere, file, "Driver"};
                const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
                // Here the folder changes owner and the file does not exist. The save would have
                // to create a file in another account's folder, which is refused on account of the
                // folder.
                const bool made =
                    other.m_unavailable.empty() && (0 == ::chown(folder.c_str(), other.m_uid, other.m_gid));
                return {file, made ? "" : "only root can make a folder of another account",
                        "its folder " + folder + " " +
                            DrovoTest::FilledReason("belongs to another account (uid %o), not to this user (uid %u)"),
                        ""};
            }
            // A name in the list without a branch here fails the test at once instead of passing
            // as an empty place.
            ADD_FAILURE() << "no such case: " << in_case;
            return {};
        }

        // Each name with its earlier value, or no value if it was unset; filled by the constructor
        // and read by the destructor.
        std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    };

    // The spelling must match the comparisons in Arrange exactly. Each name is also used as a
    // folder name below the temporary folder, so it has to be unique and usable in a path.
    const char* const DRIVER_WIDE_CASES[] = {"neither place present",
                                             "a configuration file of mode 0640",
                                             "a hive of typed values",
                                             "a symbolic link to the configuration file",
                                             "a dotfile manager's link to the account's hive",
                                             "a relative chain of links, as a container mounts configuration",
                                             "a dangling symbolic link",
                                             "symbolic links in a loop",
                                             "a symbolic link to a file every account may write",
                                             "a symbolic link to another account's file",
                                             "a configuration file every account may write",
                                             "a machine hive the account cannot write",
                                             "a writable file in a folder the account cannot write",
                                             "another account's configuration file",
                                             "another account's home without the file"};

    // Runs each place with both scopes and with the dialog untouched or confirmed as shown. Even a
    // place that would refuse a change must let these saves succeed, because nothing has to be
    // written there.
    TEST_F(DSDSNConfigurationDriverWideTest, ASaveThatChangesNoLoggingValueTouchesNoDriverWideFile)
    {
        // Every save wrote the four values: with neither place present it made the configuration
        // file (which then hid the registry), and a place the account cannot write failed every
        // system save (and noted a failure for every user save).
        DrovoTest::RowsNotTried notTried;
        for (const char* name : DRIVER_WIDE_CASES)
        {
            // Arranged once for its four rounds; they can share it because none of them may change
            // anything in it.
            const DriverWidePlace place = Arrange(name);
            if (!notTried.Runs(name, place.m_skipReason))
            {
                continue;
            }
            for (const std::uint16_t mode : {std::uint16_t{1}, std::uint16_t{2}})
            {
                for (const bool optionsConfirmed : {false, true})
                {
                    SCOPED_TRACE(std::string(name) + (2 == mode ? ", system" : ", user") +
                                 (optionsConfirmed ? ", Logging Options confirmed as shown" : ""));
                    m_installer.m_configMode = mode;
                    m_installer.m_sections.clear();
                    const DriverWideFileFacts before = DriverWideFileFacts::Of(place.m_watched);
                    // Counts the entries so that a new file beside the watched one is noticed too,
                    // which the facts of the watched file alone would not show.
                    const std::size_t entries = std::distance(std::filesystem::directory_iterator(m_folder.Path(name)),
                                                              std::filesystem::directory_iterator());
                    auto add = Make(1);
                    add->Load(DrovoTest::Attributes({u"DSN=Entrepôt", u"Catalog=ventes-été", u"ProxyPwd=s3cr€t;\"x",
                                                     u"RefreshToken=jeton-é"}));
                    if (optionsConfirmed)
                    {
                        // Sets each value to the one just read, as a dialog does when it is
                        // confirmed without an edit. A setter being called must not count as a
                        // change; the value has to differ.
                        add->SetLogLevel(add->GetLogLevel());
                        add->SetLogPath(add->GetLogPath());
                        add->SetLogFileCount(add->GetLogFileCount());
                        add->SetLogFileSize(add->GetLogFileSize());
                    }
                    EXPECT_NO_THROW(add->Save());
                    auto change = Make(2);
                    // Loads the entry that the add has just saved and alters something other than
                    // logging, so changing an entry is covered as well as creating one.
                    change->Load(DrovoTest::Attributes({u"DSN=Entrepôt", u"Description=Änderung"}));
                    EXPECT_NO_THROW(change->Save());
                    EXPECT_TRUE(add->GetLoggingNotSavedMessage().IsEmpty());
                    EXPECT_TRUE(change->GetLoggingNotSavedMessage().IsEmpty());
                    // Shows that the change really reached the entry, so the untouched driver-wide
                    // file is not due to a save that did nothing.
                    ASSERT_NE(nullptr, m_installer.Value(u"Entrepôt", u"Description"));
                    EXPECT_TRUE(before == DriverWideFileFacts::Of(place.m_watched)) << ReadFile(place.m_watched);
                    EXPECT_EQ(entries, static_cast<std::size_t>(std::distance(
                                           std::filesystem::directory_iterator(m_folder.Path(name)),
                                           std::filesystem::directory_iterator())));
                }
            }
        }
    }

    // Each place ends in one of two ways. Either the new level is written with type, mode, owner
    // and links kept, or the save is refused with the file and the reason named and nothing
    // changed.
    TEST_F(DSDSNConfigurationDriverWideTest, AChangedLoggingValueIsWrittenWholeKeepingTheFileOrRefusedNamingTheFileAndWhy)
    {
        // The values were once written by a rename that kept nothing: another account's file became
        // root's, a symbolic link a plain file, a file's mode 0600 and a dword a string; a file in a
        // folder the account cannot write was refused as if the file could not be written.
        DrovoTest::RowsNotTried notTried;
        for (const char* name : DRIVER_WIDE_CASES)
        {
            SCOPED_TRACE(name);
            m_installer.m_sections.clear();
            const DriverWidePlace place = Arrange(name);
            if (!notTried.Runs(name, place.m_skipReason))
            {
                continue;
            }
            const DriverWideFileFacts before = DriverWideFileFacts::Of(place.m_watched);
            // The file a chain of links reaches, and the links on the way, as they were.
            std::error_code absent;
            // Finds the file at the end of the links even if its last part does not exist. The
            // form with an error code is used so that a loop of links does not end the test with
            // an exception.
            const std::string reached = std::filesystem::weakly_canonical(place.m_watched, absent).string();
            const DriverWideFileFacts reachedBefore = DriverWideFileFacts::Of(reached);
            // Taken before the first save, so a leftover copy or a changed link anywhere in the
            // case's folder shows up as a difference.
            const std::vector<std::string> treeBefore = CaseTree(name);
            m_installer.m_configMode = 2;
            auto system = Make(1);
            system->Load(DrovoTest::Attributes({u"DSN=Système", u"Catalog=ventes-été", u"ProxyPwd=s3cr€t"}));
            system->SetLogLevel(drovo_wstring("6"));
            // Stays empty when the save succeeds, so one comparison with the expected refusal
            // covers both an unexpected failure and a missing one.
            std::string refusal;
            try
            {
                system->Save();
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                EXPECT_EQ("KDriverSettingsNotWritable", e.GetMessageKeyOrText().GetAsUTF8());
                const auto& texts = e.GetParameterTexts();
                ASSERT_EQ(3u, texts.size());
                EXPECT_EQ("Système", texts[0].GetAsUTF8());
                EXPECT_EQ(place.m_watched, texts[1].GetAsUTF8());
                refusal = texts[2].GetAsUTF8();
            }
            EXPECT_EQ(place.m_refusal, refusal);
            const DriverWideFileFacts after = DriverWideFileFacts::Of(place.m_watched);
            if (!place.m_refusal.empty())
            {
                // Checks the watched path, the file reached through it and the whole tree, because
                // a save could spoil any one of them while the others look right.
                EXPECT_TRUE(before == after) << after.m_content;
                EXPECT_TRUE(reachedBefore == DriverWideFileFacts::Of(reached));
                EXPECT_EQ(treeBefore, CaseTree(name));
                EXPECT_EQ(nullptr, m_installer.Value(u"Système", u"Driver"));
                // A user data source is saved all the same, and the person is told.
                m_installer.m_configMode = 1;
                auto user = Make(1);
                user->Load(DrovoTest::Attributes({u"DSN=Utilisateur", u"Catalog=ventes-été"}));
                user->SetLogLevel(drovo_wstring("6"));
                EXPECT_NO_THROW(user->Save());
                EXPECT_FALSE(user->GetLoggingNotSavedMessage().IsEmpty());
                EXPECT_NE(nullptr, m_installer.Value(u"Utilisateur", u"Driver"));
                EXPECT_TRUE(before == DriverWideFileFacts::Of(place.m_watched));
                // The remaining checks describe a file that was written and do not apply to a
                // refused place.
                continue;
            }
            EXPECT_EQ(place.m_written, after.m_content);
            // A link stays a link, to the same place; the file it reaches is the one changed.
            EXPECT_EQ(before.m_isLink, after.m_isLink);
            // Looks at the same resolved path as before the save. It must still be a plain file
            // and hold the new text, so the change went to the target and did not replace the
            // link.
            const DriverWideFileFacts reachedAfter = DriverWideFileFacts::Of(reached);
            EXPECT_FALSE(reachedAfter.m_isLink);
            EXPECT_EQ(place.m_written, reachedAfter.m_content);
            if (before.m_exists)
            {
                // A rename gives the file a new inode; it keeps what it is, and where it cannot (a
                // folder the account cannot write) it is written whole in place.
                EXPECT_EQ(before.m_mode, after.m_mode);
                EXPECT_EQ(before.m_owner, after.m_owner);
                EXPECT_EQ(reachedBefore.m_mode, reachedAfter.m_mode);
                EXPECT_EQ(reachedBefore.m_owner, reachedAfter.m_owner);
                // Nothing is left beside it, nor beside the links: neither the copy nor a staged file.
                EXPECT_EQ(treeBefore, CaseTree(name));
            }
            else
            {
                // A file the save creates is readable and writable by its owner alone. The mask
                // drops the bits for the file type and keeps the permission bits.
                EXPECT_EQ(0600u, after.m_mode & 07777u);
                EXPECT_EQ(::geteuid(), after.m_owner);
                // The case's folder was empty, so the new settings file must be the single name in
                // it.
                EXPECT_EQ(std::vector<std::string>{place.m_watched}, CaseTree(name));
            }
        }
    }
}

namespace
{
    // A settings file's size, identity, change time and last bytes: what a refused save must leave
    // as it was (its tens of megabytes are not compared byte by byte).
    struct LargeFileFacts
    {
        // Stays -1 for a file that cannot be examined, so a missing file is not mistaken for an
        // empty one.
        off_t m_size = -1;
        ino_t m_inode = 0;
        std::int64_t m_changed = 0;
        std::string m_tail;

        static LargeFileFacts Of(const std::string& in_path)
        {
            LargeFileFacts facts;
            struct stat info = {};
            if (0 != ::stat(in_path.c_str(), &info))
            {
                return facts;
            }
            facts.m_size = info.st_size;
            facts.m_inode = info.st_ino;
            // Joins seconds and nanoseconds into one number, so even a rewrite with the same bytes
            // within the same second can show up as a change.
            facts.m_changed = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            std::ifstream stream(in_path, std::ios::binary);
            // Starts 4096 bytes before the end, or at the beginning of a shorter file. The section
            // under test stands at the end, so this is the part that a change would alter.
            stream.seekg(std::max<off_t>(0, info.st_size - 4096));
            std::stringstream tail;
            tail << stream.rdbuf();
            facts.m_tail = tail.str();
            return facts;
        }

        bool operator==(const LargeFileFacts&) const = default;
    };

    // Runs every way of writing a logging value against files just past and just at the size
    // limit. A writer must refuse a result that the reader would ignore, leave the file as it was,
    // and state the limit.
    TEST_F(DSDSNConfigurationDriverWideTest, EveryWriterOfTheSettingsFileRefusesWhatTheDriverWouldNotReadNamingFileAndBound)
    {
        // The Logging Options saved LogLevel=6 into a 64.7 MB settings file and answered success,
        // while the driver ignored the whole file ("it is larger than 67108864 bytes").
        namespace DS = Drovo::DriverSupport;
        constexpr std::int64_t most = Drovo::Support::CONFIGURATION_FILE_MOST_BYTES;
        const std::string bound = std::to_string(most);
        // Brings the different answers of the writers, an exception, a note or an error number,
        // into one form so that the loop below can judge them alike.
        struct Outcome
        {
            bool m_refused = false;
            std::string m_file;   // the file the refusal names ("" where the caller names it)
            std::string m_reason;
        };
        // One way of changing LogLevel to 6. m_hive selects the kind of file and its section, and
        // has to agree with what m_write expects.
        struct Writer
        {
            const char* m_name;
            bool m_hive;
            std::function<Outcome(DrovoTest::FakeInstaller&, const std::string& in_file)> m_write;
        };
        // Builds a writer that goes through a whole configuration. The scope and the choice
        // between a full save and the logging values alone are captured by value, since the writer
        // runs after this call has returned.
        const auto save = [this](std::uint16_t in_mode, bool in_loggingAlone)
        {
            return [this, in_mode, in_loggingAlone](DrovoTest::FakeInstaller& io_installer, const std::string&)
            {
                // odbc.ini is written as unixODBC names it: a save refused once it landed puts it back.
                const std::string odbcIni = m_folder.Path("odbc.ini");
                // Looks for the section of the data source in odbc.ini; a missing file counts as
                // not saved.
                const auto saved = [&odbcIni]
                { return std::string::npos != DrovoTest::FileContentIfAny(odbcIni).value_or("").find("[Borne]"); };
                // Removes the file left by an earlier writer or size, so that a section found
                // afterwards was written by this save.
                std::filesystem::remove(odbcIni);
                io_installer.m_dataSourceFile = odbcIni;
                io_installer.m_configMode = in_mode;
                auto configuration = Make(1);
                configuration->Load(DrovoTest::Attributes({u"DSN=Borne", u"Catalog=ventes-été"}));
                configuration->SetLogLevel(drovo_wstring("6"));
                Outcome outcome;
                try
                {
                    in_loggingAlone ? configuration->SaveLoggingProperties() : configuration->Save();
                }
                catch (const Drovo::Support::ErrorException& e)
                {
                    EXPECT_EQ("KDriverSettingsNotWritable", e.GetMessageKeyOrText().GetAsUTF8());
                    const auto& texts = e.GetParameterTexts();
                    // A plain expectation, since a fatal assertion returns without a value and
                    // cannot be used in a function that returns one. The size checks below
                    // therefore guard the access to the texts.
                    EXPECT_EQ(3u, texts.size());
                    outcome = {true, (texts.size() > 1) ? texts[1].GetAsUTF8() : "",
                               (texts.size() > 2) ? texts[2].GetAsUTF8() : ""};
                    EXPECT_FALSE(saved());
                    return outcome;
                }
                // A user data source is saved without the driver-wide values, and the person is told.
                const std::string note = configuration->GetLoggingNotSavedMessage().GetAsUTF8();
                // For a user data source the refusal shows as a note instead of an exception. An
                // empty note means that the values were written.
                outcome.m_refused = !note.empty();
                outcome.m_reason = note;
                // A full save leaves the section in odbc.ini, even if the logging values were
                // refused for a user; saving the logging values alone must not create it.
                EXPECT_EQ(!in_loggingAlone, saved());
                return outcome;
            };
        };
        const auto direct = [](bool in_hive)
        {
            return [in_hive](DrovoTest::FakeInstaller&, const std::string& in_file)
            {
                std::string failure;
                const int error = DS::WriteSettingsValues(
                    in_file, in_hive ? DS::DSSettingsFileKind::RegistryHive : DS::DSSettingsFileKind::ConfigurationFile,
                    in_hive ? DRIVER_WIDE_KEY : "Driver", {{"LogLevel", "6"}}, &failure);
                // Besides success, the size error is the one result allowed, so a failure for some
                // other reason is not taken for the expected refusal.
                EXPECT_TRUE((0 == error) || (EFBIG == error)) << error << ": " << failure;
                return Outcome{0 != error, "", failure};
            };
        };
        // The hive flag in each row has to match its writer: it decides which file and section the
        // loop prepares, while the direct writers are told the kind a second time.
        const Writer writers[] = {
            {"a value written into the configuration file", false, direct(false)},
            {"a value written into a registry hive", true, direct(true)},
            {"a system data source's save with the Logging Options", false, save(2, false)},
            {"a user data source's save with the Logging Options", false, save(1, false)},
            {"the Logging Options' values alone, into a machine hive", true, save(2, true)},
        };
        // The file as it is to be: in_size bytes, ending with the section, lines the reader reads
        // before it (comments), or a hole read as nothing (sparse: costs no disk).
        const auto make = [](const std::string& in_path, const std::string& in_section, std::int64_t in_size, bool in_sparse)
        {
            // The section comes last and holds no LogLevel, so the change has to add a line and
            // the file grows. The leading line end closes whatever comment line stands before it.
            const std::string end = "\n[" + in_section + "]\nLogPath=/var/log/corvalyn\n";
            // Truncates an existing file first, so the content of an earlier size does not remain
            // under the new one.
            const int fd = ::open(in_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_LE(0, fd);
            // Places the section so that the file has exactly the wanted size. For the section
            // Driver the ending is 36 bytes, so a file of 4096 bytes has it at offset 4060.
            const auto head = static_cast<std::size_t>(in_size) - end.size();
            if (in_sparse)
            {
                // Writing beyond the end of an empty file leaves a hole that counts towards the
                // size but takes no disk space.
                ASSERT_EQ(static_cast<ssize_t>(end.size()),
                          ::pwrite(fd, end.data(), end.size(), static_cast<off_t>(head)));
            }
            else
            {
                // Comment lines of 64 KiB, written a block at a time.
                std::string block(1 << 20, ';');
                // Puts a line end at offsets 65535, 131071 and so on. The block of 1 MiB thus
                // holds sixteen complete comment lines and can be repeated without a seam.
                for (std::size_t at = 65535; at < block.size(); at += 65536)
                {
                    block[at] = '\n';
                }
                for (std::size_t at = 0; at < head; at += block.size())
                {
                    // The last block is cut to what remains before the section, so the padding
                    // does not run into it or alter the size.
                    const std::size_t part = std::min(block.size(), head - at);
                    ASSERT_EQ(static_cast<ssize_t>(part), ::pwrite(fd, block.data(), part, static_cast<off_t>(at)));
                }
                ASSERT_EQ(static_cast<ssize_t>(end.size()),
                          ::pwrite(fd, end.data(), end.size(), static_cast<off_t>(head)));
            }
            ::close(fd);
        };
        for (const Writer& writer : writers)
        {
            SCOPED_TRACE(writer.m_name);
            // Writers of the same kind share a folder and a file; that works because the file is
            // made anew before each write.
            const std::string folder = m_folder.Path(std::string("bound-") + (writer.m_hive ? "hive" : "file"));
            std::filesystem::create_directories(folder);
            const std::string file = folder + (writer.m_hive ? "/HKEY_LOCAL_MACHINE.ini" : "/driver.ini");
            const char* section = writer.m_hive ? DRIVER_WIDE_KEY : "Driver";
            m_installer.m_settingsPlace = {writer.m_hive ? DS::DSDriverSettingsSource::MachineRegistry
                                                         : DS::DSDriverSettingsSource::ConfigurationFile,
                                           file, section};
            // What the change adds to a small file, so that the large ones end just at the bound or
            // just past it once changed.
            make(file, section, 4096, false);
            ASSERT_FALSE(writer.m_write(m_installer, file).m_refused);
            // Measured instead of assumed, because a line in a hive may carry a type mark that a
            // configuration file does not have. In the configuration file the line LogLevel=6 with
            // its line end takes 11 bytes.
            const std::int64_t added = LargeFileFacts::Of(file).m_size - 4096;
            ASSERT_LT(0, added);
            struct Size
            {
                const char* m_name;
                std::int64_t m_bytes;
                bool m_sparse;
                bool m_saved;
                const char* m_said; // what the refusal says of the file
            };
            // With a growth of 11 bytes and a limit of 67108864, the sizes are 67108865, refused
            // as it stands; 67108854, which would grow to 67108865; and 67108853, which grows to
            // exactly the limit. The last is made of real comment lines because it must be read
            // through to its section.
            const Size sizes[] = {
                {"one byte over the bound", most + 1, true, false, "it is larger than "},
                {"one byte over the bound once changed", most - added + 1, true, false,
                 "the change would make it larger than "},
                {"at the bound once changed", most - added, false, true, ""},
            };
            for (const Size& size : sizes)
            {
                SCOPED_TRACE(size.m_name);
                make(file, section, size.m_bytes, size.m_sparse);
                const LargeFileFacts before = LargeFileFacts::Of(file);
                const Outcome outcome = writer.m_write(m_installer, file);
                const LargeFileFacts after = LargeFileFacts::Of(file);
                // The settings file must be alone in its folder after a save as well as after a
                // refusal, so no staged copy of this size is left behind.
                EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder),
                                           std::filesystem::directory_iterator()));
                if (size.m_saved)
                {
                    EXPECT_FALSE(outcome.m_refused) << outcome.m_reason;
                    // The result is exactly as large as allowed, which shows that the limit itself
                    // is still accepted.
                    EXPECT_EQ(most, after.m_size);
                    // Read back as the driver reads its settings.
                    const DS::DSDriverWideSettings read = m_installer.ReadDriverSettings(m_installer.m_settingsPlace, 0);
                    const auto found = read.find(drovo_wstring("LogLevel"));
                    ASSERT_NE(read.end(), found);
                    EXPECT_EQ("6", found->second.GetWStringValue().GetAsUTF8());
                    continue;
                }
                EXPECT_TRUE(outcome.m_refused);
                // Size, inode, time and the last bytes are all unchanged, so the refusal came
                // before the file was touched.
                EXPECT_TRUE(before == after) << after.m_size;
                if ("KLoggingValuesNotSaved" == outcome.m_reason)
                {
                    // The user's note, as this program has no message files to word it with: what it
                    // names is the system data source's refusal's.
                    continue;
                }
                // The first part tells a file that is already too large from one that the change
                // would make too large; the limit is given in bytes in both.
                const std::string said = std::string(size.m_said) + bound + " bytes, the most the driver reads of a "
                                                                            "settings file";
                EXPECT_NE(std::string::npos, outcome.m_reason.find(said)) << outcome.m_reason;
                // Empty for the direct writers, whose caller already knows the file, and for a
                // user's note; a refused system save must name this very file.
                if (!outcome.m_file.empty())
                {
                    EXPECT_EQ(file, outcome.m_file);
                }
            }
        }
    }
}
