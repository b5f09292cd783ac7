#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"

#include "Support/AppCharEncodingReset.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/RegistryConfigurationReader.h"
#include "Support/PlatformAbstraction/TextFile.h"
#include "Support/SettingsTestUtils.h"

#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/SettingPairs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <string>
#include <utility>
#include <vector>

using namespace Drovo::Support;

namespace
{

    using DrovoTest::Pairs;
    using DrovoTest::ToPairs;

    const int s_module = 0;

    class IniFileConfigurationReaderTest : public ::testing::Test
    {
    protected:
        drovo_wstring WriteFile(const std::string& in_content, const std::string& in_name = "test.ini")
        {
            return drovo_wstring(m_folder.Write(in_name, in_content));
        }

        // Loads one section flat; the exception's line number when the load fails, else -1.
        ConnSettingMap LoadFlat(const std::string& in_content, const char16_t* in_section,
                                bool in_preserveKeyCase = false)
        {
            IniFileConfigurationReader reader(in_preserveKeyCase, &s_module);
            ConnSettingMap settings;
            const drovo_wstring section(in_section);
            EXPECT_TRUE(reader.LoadConfiguration(settings, WriteFile(in_content),
                                                 (nullptr != in_section) ? &section : nullptr));
            return settings;
        }

        // What two loads of a file the reader ignores write on standard error: it is named once.
        std::string StderrOfTwoIgnoredLoads(const std::string& in_path)
        {
            const drovo_wstring section(u"Driver");
            testing::internal::CaptureStderr();
            for (int read = 0; read < 2; ++read)
            {
                IniFileConfigurationReader reader(false, &s_module);
                ConnSettingMap settings;
                EXPECT_FALSE(reader.LoadConfiguration(settings, drovo_wstring(in_path), &section));
                EXPECT_TRUE(settings.empty());
            }
            return testing::internal::GetCapturedStderr();
        }

        // The text of the error a load raises, formatted without any message source.
        std::string LoadError(const std::string& in_content)
        {
            IniFileConfigurationReader reader(false, &s_module);
            ConnSettingMap settings;
            const drovo_wstring section(u"Driver");
            try
            {
                reader.LoadConfiguration(settings, WriteFile(in_content), &section);
            }
            catch (const ProductException& in_exception)
            {
                EXPECT_TRUE(in_exception.GetMessage().IsPreformatted());
                EXPECT_EQ(INI_PARSE_ERROR, in_exception.GetMessage().GetNativeErrorCode());
                EXPECT_TRUE(settings.empty());
                return in_exception.what();
            }
            ADD_FAILURE() << "no error for:\n" << in_content;
            return {};
        }

        // What the error says of test.ini and its line in_line (counted from 1).
        std::string Said(int in_line) const
        {
            return "The configuration file \"" + m_folder.Path().string() + "/test.ini\" cannot be read: its line " +
                   std::to_string(in_line) +
                   " is no [section], KEY=VALUE setting, comment or blank line (or is too long, or its value's quote "
                   "is not closed); nothing is read from the file until it is mended.";
        }

        SettingsTest::TempFolder m_folder;
    };

    // Puts back the application encoding and its variable as the test found them, also when the
    // test body throws.
    class IniReaderAppEncodingRestore
    {
    public:
        IniReaderAppEncodingRestore()
            : m_wasInitialized(drovo_wstring::IsAppCharEncodingInitialized()),
              m_hadVariable(nullptr != std::getenv("DROVO_APP_ANSI_ENCODING")),
              m_variable(m_hadVariable ? std::getenv("DROVO_APP_ANSI_ENCODING") : "")
        {
        }

        ~IniReaderAppEncodingRestore()
        {
            if (m_hadVariable)
            {
                setenv("DROVO_APP_ANSI_ENCODING", m_variable.c_str(), 1);
            }
            else
            {
                unsetenv("DROVO_APP_ANSI_ENCODING");
            }
            if (m_wasInitialized)
            {
                drovo_wstring::InitializeAppCharEncoding();
            }
            else
            {
                ResetAppCharEncoding();
            }
        }

        IniReaderAppEncodingRestore(const IniReaderAppEncodingRestore&) = delete;
        IniReaderAppEncodingRestore& operator=(const IniReaderAppEncodingRestore&) = delete;

    private:
        const bool m_wasInitialized;
        const bool m_hadVariable;
        const std::string m_variable;
    };

} // namespace

TEST_F(IniFileConfigurationReaderTest, ReadsOneSectionWithCommentsAndCase)
{
    const std::string content = "[Driver]\r\nLogLevel = 4 ; comment\r\n\r\n[Other]\nLogLevel=9\n";
    EXPECT_EQ((Pairs{{u"LOGLEVEL", u"4"}}), ToPairs(LoadFlat(content, u"driver")));
    EXPECT_EQ((Pairs{{u"LogLevel", u"4"}}), ToPairs(LoadFlat(content, u"driver", true)));
}

TEST_F(IniFileConfigurationReaderTest, LineSyntax)
{
    struct Case
    {
        const char* m_line;
        const char16_t* m_key;
        const char16_t* m_value; // nullptr: a null value
    };
    const Case cases[] = {
        {"Key=", u"KEY", nullptr},
        {"  Key  =  value with  spaces  ", u"KEY", u"value with  spaces"},
        {"K=a=b", u"K", u"a=b"},
        {"K='quoted'", u"K", u"quoted"},
        {"K=\"double\"", u"K", u"double"},
        {"K=''", u"K", u""},
        {"K='", u"K", u"'"},
        {"K=it's \"fine\"", u"K", u"it's \"fine\""},
        {"K=' padded '", u"K", u" padded "},
        // Comment characters inside a closed quote belong to the value.
        {"Path='C:\\a;b'", u"PATH", u"C:\\a;b"},
        {"Tag=\"a#b\" # comment", u"TAG", u"a#b"},
        {"K=v#comment", u"K", u"v"},
        {"K=v;'x;y'", u"K", u"v"},
    };
    for (const Case& testCase : cases)
    {
        const ConnSettingMap settings = LoadFlat(std::string("[Driver]\n") + testCase.m_line + "\n", u"Driver");
        ASSERT_EQ(1u, settings.size()) << testCase.m_line;
        EXPECT_EQ(drovo_wstring(testCase.m_key), settings.begin()->first) << testCase.m_line;
        const drovo_wstring& value = settings.begin()->second.GetWStringValue();
        if (nullptr == testCase.m_value)
        {
            EXPECT_TRUE(value.IsNull()) << testCase.m_line;
        }
        else
        {
            EXPECT_EQ(drovo_wstring(testCase.m_value), value) << testCase.m_line;
        }
        EXPECT_EQ(Variant::TYPE_WSTRING, settings.begin()->second.GetValueType());
    }
}

// Before: the error carried the line counted from 0 ("could not be parsed at line 0" for the
// first line, where the setup formats it).
TEST_F(IniFileConfigurationReaderTest, MalformedLinesNameTheirFileAndTheirLineCountedFromOne)
{
    struct Case
    {
        const char* m_content;
        int m_line;
    };
    const Case cases[] = {
        {"=value\n", 1},
        {"Key\n", 1},
        {"[Driver]\n\n; note\nA=1\nK=\"a\"b\"\n", 5},
        {"[Driver]\nK='never closed\n", 2},
        {"[Driver]\nK='a;b\n", 2},
        {"[Driver]\n[a;b]\n", 2},
        // Lines of other sections are checked too.
        {"[Other]\nbroken\n[Driver]\nA=1\n", 2},
    };
    for (const Case& testCase : cases)
    {
        EXPECT_EQ(Said(testCase.m_line), LoadError(testCase.m_content)) << testCase.m_content;
    }
}

// Before: a line without "=" in the driver-wide file (text before [Driver], a note typed in, a
// line being appended) failed the driver's start with only the unformatted dump of the error
// ("Unformatted ErrorException: {Message=...IniParseError..."), which no message file can format
// this early. The error is its own text, the same with or without a message source; the reader
// says nothing itself, for its caller reports the error (the driver's start, the setup) or says
// it once as it goes on without the file (a registry hive, a file DSN).
TEST_F(IniFileConfigurationReaderTest, AMalformedLineIsNamedWithItsFileAndLineWithoutAnyMessageFile)
{
    testing::internal::CaptureStderr();
    const std::string said = LoadError("Corvalyn settings\n[Driver]\nLogLevel=4\n");
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(Said(1), said);
    EXPECT_EQ(std::string::npos, said.find("Unformatted")) << said;
    EXPECT_EQ(std::string::npos, said.find("Corvalyn settings")) << "the line is not quoted";
}

// The files are UTF-8 (the data-source setup writes the driver's configuration file so, with a
// log folder a user typed): read at start-up, before the application's encoding is known, and
// later in a process whose narrow text is in another encoding, they give the same text.
TEST_F(IniFileConfigurationReaderTest, TextBeyondAsciiIsReadAsUtf8WhateverTheApplicationsEncoding)
{
    const std::string content = "[Driver é]\n"
                                "LogPath=/var/log/é ü 日本 🙂\n"
                                "Clé=\"a;b # 日本\"\n";
    const Pairs expected{{u"CLÉ", u"a;b # 日本"}, {u"LOGPATH", u"/var/log/é ü 日本 🙂"}};
    const IniReaderAppEncodingRestore restore;

    ResetAppCharEncoding();
    EXPECT_EQ(expected, ToPairs(LoadFlat(content, u"driver é"))) << "before the application's encoding is read";
    setenv("DROVO_APP_ANSI_ENCODING", "ISO-8859-1", 1);
    drovo_wstring::InitializeAppCharEncoding();
    EXPECT_EQ(expected, ToPairs(LoadFlat(content, u"driver é"))) << "with a Latin-1 application";
}

TEST_F(IniFileConfigurationReaderTest, SectionsAndDuplicates)
{
    const std::string content = "Top=t\n"
                                "[ Driver ]\nSpaced=1\n"
                                "[driver]\nA=1\na=2\n"
                                "[DRIVER]\nB=3\n";
    // The blanks inside the brackets are no part of the name: "[ Driver ]" is the section Driver.
    EXPECT_EQ((Pairs{{u"A", u"2"}, {u"B", u"3"}, {u"SPACED", u"1"}}), ToPairs(LoadFlat(content, u"Driver")));
    EXPECT_TRUE(LoadFlat(content, u" driver ").empty());
    EXPECT_EQ((Pairs{{u"TOP", u"t"}}), ToPairs(LoadFlat(content, nullptr)));

    IniFileConfigurationReader reader(false, &s_module);
    ConfigurationSectionMap sections;
    ASSERT_TRUE(reader.LoadConfiguration(sections, WriteFile(content), nullptr));
    ASSERT_EQ(2u, sections.size());
    auto section = sections.begin();
    EXPECT_TRUE(section->first.IsNull());
    EXPECT_EQ((Pairs{{u"TOP", u"t"}}), ToPairs(section->second));
    ++section;
    EXPECT_EQ(drovo_wstring(u"DRIVER"), section->first);
    EXPECT_EQ((Pairs{{u"A", u"2"}, {u"B", u"3"}, {u"SPACED", u"1"}}), ToPairs(section->second));
}

// Before: a file an editor saved with a byte-order mark failed on its first line (every connect
// answered IM004), and a padded section name was a section nobody could ask for.
TEST_F(IniFileConfigurationReaderTest, AByteOrderMarkIsNothingAndBlanksInsideTheBracketsAreNoPartOfTheName)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct Case
    {
        const char* m_name;
        std::string m_content;
    };
    const Case cases[] = {
        {"mark before the section", bom + "[Driver]\nLogLevel=4\n"},
        {"mark and CRLF lines", bom + "[Driver]\r\nLogLevel=4\r\n"},
        {"mark before a comment", bom + "; saved by an editor\n[Driver]\nLogLevel=4\n"},
        {"mark before a blank line", bom + "\n[Driver]\nLogLevel=4\n"},
        {"spaced section", "[ Driver ]\nLogLevel=4\n"},
        {"tabbed section", "[\tDriver\t]\nLogLevel=4\n"},
        {"mark and spaced section", bom + "[  Driver ]\nLogLevel=4\n"},
    };
    for (const Case& testCase : cases)
    {
        EXPECT_EQ((Pairs{{u"LOGLEVEL", u"4"}}), ToPairs(LoadFlat(testCase.m_content, u"Driver"))) << testCase.m_name;
    }
    // A mark is only a mark at the start of the file: further on it is text, and a key that
    // begins with one is no key the driver knows.
    EXPECT_EQ((Pairs{{u"\uFEFFLOGLEVEL", u"4"}}), ToPairs(LoadFlat("[Driver]\n" + bom + "LogLevel=4\n", u"Driver")));
}

TEST_F(IniFileConfigurationReaderTest, EmptyFilesMissingSectionsAndMissingFiles)
{
    EXPECT_TRUE(LoadFlat("", u"Driver").empty());
    EXPECT_TRUE(LoadFlat("[Other]\nA=1\n", u"Driver").empty());

    IniFileConfigurationReader reader(false, &s_module);
    ConnSettingMap settings;
    settings[drovo_wstring(u"KEEP")] = Variant(u"me");
    const drovo_wstring section(u"Driver");
    const drovo_wstring missing(m_folder.Path().string() + "/missing.ini");
    EXPECT_FALSE(reader.LoadConfiguration(settings, missing, &section));
    EXPECT_FALSE(reader.LoadConfiguration(settings, drovo_wstring(u""), &section));
    EXPECT_EQ((Pairs{{u"KEEP", u"me"}}), ToPairs(settings));

    // A successful load replaces what the map held.
    ASSERT_TRUE(reader.LoadConfiguration(settings, WriteFile("[Driver]\nX=1\n"), &section));
    EXPECT_EQ((Pairs{{u"X", u"1"}}), ToPairs(settings));

    // The grouped form keeps what it read before a bad line.
    ConfigurationSectionMap sections;
    EXPECT_THROW(reader.LoadConfiguration(sections, WriteFile("[Driver]\nX=1\nbad\n"), nullptr), ProductException);
    ASSERT_EQ(1u, sections.size());
    EXPECT_EQ((Pairs{{u"X", u"1"}}), ToPairs(sections.begin()->second));
}

// Relative names mean the driver's own folder, never the current directory.
TEST_F(IniFileConfigurationReaderTest, RelativeNamesResolveAgainstTheModuleFolder)
{
    const drovo_wstring savedModule = ModuleLocation::GetModulePath();
    m_folder.Write("drovo.ini", "[Driver]\nFrom=module\n");
    ModuleLocation::SetModulePath(drovo_wstring(m_folder.Path().string() + "/libdriver.so"));
    EXPECT_EQ(drovo_wstring(m_folder.Path().string() + "/"), ModuleLocation::GetModuleDirectory());
    EXPECT_EQ(drovo_wstring(u"libdriver.so"), ModuleLocation::GetModuleName());

    const drovo_wstring section(u"Driver");
    ConnSettingMap settings;
    IniFileConfigurationReader withModule(false, &s_module);
    EXPECT_TRUE(withModule.LoadConfiguration(settings, drovo_wstring(u"drovo.ini"), &section));
    EXPECT_EQ((Pairs{{u"FROM", u"module"}}), ToPairs(settings));

    // Without a module the relative name is refused, even when the current directory has it.
    const std::filesystem::path savedDirectory = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.Path());
    IniFileConfigurationReader withoutModule(false, nullptr);
    ConnSettingMap none;
    EXPECT_FALSE(withoutModule.LoadConfiguration(none, drovo_wstring(u"drovo.ini"), &section));
    EXPECT_FALSE(withoutModule.LoadConfiguration(none, drovo_wstring(u"./drovo.ini"), &section));
    std::filesystem::current_path(savedDirectory);

    if (!savedModule.IsNull())
    {
        ModuleLocation::SetModulePath(savedModule);
    }
}

// Files named by users are data sources: regular files of bounded size and line length.
TEST_F(IniFileConfigurationReaderTest, OnlyRegularFilesWithBoundedLinesAreRead)
{
    IniFileConfigurationReader reader(false, &s_module);
    const drovo_wstring section(u"Driver");
    ConnSettingMap settings;

    std::filesystem::create_directory(m_folder.Path() / "folder.ini");
    EXPECT_FALSE(
        reader.LoadConfiguration(settings, drovo_wstring((m_folder.Path() / "folder.ini").string()), &section));

    const std::string fifo = (m_folder.Path() / "fifo.ini").string();
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_FALSE(reader.LoadConfiguration(settings, drovo_wstring(fifo), &section));

    const std::string longLine = "[Driver]\nA=1\nK=" + std::string(TextFile::MAX_LINE_LENGTH + 10, 'x') + "\n";
    EXPECT_EQ(Said(3), LoadError(longLine));
}

TEST(IsRelativePathTest, Table)
{
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"./x", true},
        {"../x", true},
        {".hidden", true},
        {"x/y", true},
        {"drovo.ini", true},
        {"/etc/drovo.ini", false},
        {"/", false},
    };
    for (const auto& testCase : cases)
    {
        EXPECT_EQ(testCase.second, IsRelativePath(std::string(testCase.first))) << testCase.first;
        EXPECT_EQ(testCase.second, IsRelativePath(drovo_wstring(testCase.first))) << testCase.first;
    }
    EXPECT_TRUE(IsRelativePath(drovo_wstring()));
}

namespace
{
    // What lies at the name of a configuration file (the driver's own, a registry hive); a planted
    // file holds settings that would be read.
    const DrovoTest::PlantedCase IGNORED_INI_CASES[] = {
        {"a symbolic link to nothing", DrovoTest::PlantedKind::DanglingSymbolicLink, "it is a symbolic link to nothing"},
        {"a FIFO a writer holds open", DrovoTest::PlantedKind::FifoWithWriter, "it is a FIFO, not a regular file"},
        {"a folder", DrovoTest::PlantedKind::Folder, "it is a folder, not a regular file"},
        {"another account's file", DrovoTest::PlantedKind::OtherAccountsFile, DrovoTest::OTHER_ACCOUNTS_FILE_REASON},
    };
}

// A configuration file that is a symbolic link to nothing, a FIFO, a folder or another account's
// file is ignored: the load returns at once without it, and standard error says so in one line, once per
// file and process. Before, a link or a folder was skipped without a word (the user never learnt
// why the file had no effect), and another account's file was read.
TEST_F(IniFileConfigurationReaderTest, AnIgnoredFileIsNamedOnceOnStandardError)
{
    DrovoTest::RowsNotTried notTried;
    for (const DrovoTest::PlantedCase& c : IGNORED_INI_CASES)
    {
        SCOPED_TRACE(c.m_name);
        if (!notTried.Runs(c.m_name, DrovoTest::PlantedKindUnavailable(c.m_kind)))
        {
            continue;
        }
        const std::string path = (m_folder.Path() / (std::string(c.m_name) + ".ini")).string();
        const DrovoTest::PlantedFile planted(c.m_kind, path, "[Driver]\nLogLevel=6\n", 0644);
        EXPECT_EQ(DrovoTest::RefusedFileLine("configuration file", path, "is ignored", c.m_reason),
                  StderrOfTwoIgnoredLoads(path));
    }
}

// Before: a configuration file or hive of 2 GB was ignored without the line an ignored file gets.
// The file is sparse: it costs no room.
TEST_F(IniFileConfigurationReaderTest, AFileTooLargeToReadIsNamedOnceOnStandardError)
{
    const std::string path = (m_folder.Path() / "huge.ini").string();
    {
        std::ofstream(path) << "[Driver]\nLogLevel=6\n";
    }
    ASSERT_EQ(0, ::truncate(path.c_str(), 2LL * 1024 * 1024 * 1024));
    EXPECT_EQ("[ODBC] The configuration file \"" + path + "\" is ignored: it is larger than 67108864 bytes.\n",
              StderrOfTwoIgnoredLoads(path));
}

// Before, a configuration file behind a link was ignored, though dotfile managers link the user's
// own file and container platforms mount configuration as chains of links; and one every account
// may write was read, so that another account steered the user's connects. Links are followed to
// the file reached; a file another account may write is ignored with one line.
TEST_F(IniFileConfigurationReaderTest, ALinkedFileIsReadAndOneOthersMayWriteIsIgnored)
{
    const std::string target = (m_folder.Path() / "dotfiles.ini").string();
    std::ofstream(target) << "[Driver]\nLogLevel=6\n";
    ASSERT_EQ(0, chmod(target.c_str(), 0644));
    const std::string linked = (m_folder.Path() / "linked.ini").string();
    ASSERT_EQ(0, symlink("dotfiles.ini", linked.c_str()));
    const drovo_wstring section(u"Driver");
    testing::internal::CaptureStderr();
    {
        IniFileConfigurationReader reader(false, &s_module);
        ConnSettingMap settings;
        EXPECT_TRUE(reader.LoadConfiguration(settings, drovo_wstring(linked), &section));
        EXPECT_EQ((DrovoTest::Pairs{{u"LOGLEVEL", u"6"}}), DrovoTest::ToPairs(settings));
    }
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    for (const mode_t mode : {mode_t{0666}, mode_t{0646}})
    {
        SCOPED_TRACE(mode);
        ASSERT_EQ(0, chmod(target.c_str(), mode));
        const std::string name = (m_folder.Path() / ("through-link-" + std::to_string(mode) + ".ini")).string();
        ASSERT_EQ(0, symlink("dotfiles.ini", name.c_str()));
        testing::internal::CaptureStderr();
        for (const std::string& path : {name, name})
        {
            IniFileConfigurationReader reader(false, &s_module);
            ConnSettingMap settings;
            EXPECT_FALSE(reader.LoadConfiguration(settings, drovo_wstring(path), &section));
            EXPECT_TRUE(settings.empty());
        }
        char modeText[8];
        std::snprintf(modeText, sizeof(modeText), "%04o", static_cast<unsigned>(mode));
        EXPECT_EQ("[ODBC] The configuration file \"" + name + "\" is ignored: every account may write it (mode " +
                      modeText + "); let only its owner write it (chmod go-w).\n",
                  testing::internal::GetCapturedStderr());
    }
}

// A registry hive is read as every configuration file is: a hive behind a link is read, one every
// account may write is ignored with one line, and the machine hive answers.
TEST(RegistryHiveSafeOpenTest, AHiveBehindALinkIsReadAndOneOthersMayWriteIsIgnored)
{
    SettingsTest::TempFolder folder;
    SettingsTest::ScopedEnv registryDir("DROVO_REGISTRY_DIR", folder.Path().string());
    folder.Write("elsewhere.ini", "[SOFTWARE\\Drovo\\Driver]\nLogLevel=4\n");
    const std::string elsewhere = (folder.Path() / "elsewhere.ini").string();
    ASSERT_EQ(0, chmod(elsewhere.c_str(), 0600));
    folder.Write("HKEY_LOCAL_MACHINE.ini", "[SOFTWARE\\Drovo\\Driver]\nLogLevel=6\n");
    const std::string hive = (folder.Path() / "HKEY_CURRENT_USER.ini").string();
    ASSERT_EQ(0, symlink(elsewhere.c_str(), hive.c_str()));
    const drovo_wstring branch(u"Driver");
    {
        testing::internal::CaptureStderr();
        RegistryConfigurationReader reader(false);
        ConnSettingMap settings;
        reader.LoadConfiguration(settings, drovo_wstring(u""), drovo_wstring(u"SOFTWARE\\Drovo"), &branch, false);
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        EXPECT_EQ((DrovoTest::Pairs{{u"LOGLEVEL", u"4"}}), DrovoTest::ToPairs(settings));
    }
    ASSERT_EQ(0, chmod(elsewhere.c_str(), 0666));
    testing::internal::CaptureStderr();
    RegistryConfigurationReader reader(false);
    ConnSettingMap settings;
    reader.LoadConfiguration(settings, drovo_wstring(u""), drovo_wstring(u"SOFTWARE\\Drovo"), &branch, false);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ((DrovoTest::Pairs{{u"LOGLEVEL", u"6"}}), DrovoTest::ToPairs(settings));
    EXPECT_EQ("[ODBC] The configuration file \"" + hive +
                  "\" is ignored: every account may write it (mode 0666); let only its owner write it (chmod go-w).\n",
              errors);
}
