#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using Drovo::DriverSupport::WriteDriverSettingsValue;

    std::string ReadFile(const std::string& in_path)
    {
        std::ifstream stream(in_path);
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    // The value as the driver reads it back.
    std::string ReadBack(const std::string& in_file, const std::string& in_key)
    {
        Drovo::Support::ConnSettingMap values{Drovo::Support::CaseInsensitiveKeyLess(0)};
        const Drovo::Support::drovo_wstring section(u"Driver");
        Drovo::Support::IniFileConfigurationReader reader(true, nullptr);
        reader.LoadConfiguration(values, Drovo::Support::drovo_wstring::CreateFromUTF8(in_file), &section);
        const auto found = values.find(Drovo::Support::drovo_wstring::CreateFromUTF8(in_key));
        return (values.end() == found) ? std::string("<absent>") : found->second.GetWStringValue().GetAsUTF8();
    }

    TEST(DSDriverSettingsFileTest, AValueIsReplacedInItsSectionAndEverythingElseIsKept)
    {
        DrovoTest::TempDir folder;
        const std::string file = folder.Write("driver.ini", "; settings\n[Other]\nLogLevel=9\n\n[Driver]\nlogLevel=2\n"
                                                            "LogPath=/tmp\n\n[Last]\nx=1\n");
        ASSERT_EQ(0, WriteDriverSettingsValue(file, "Driver", "LogLevel", "4"));
        EXPECT_EQ("; settings\n[Other]\nLogLevel=9\n\n[Driver]\nLogLevel=4\nLogPath=/tmp\n\n[Last]\nx=1\n",
                  ReadFile(file));
        ASSERT_EQ(0, WriteDriverSettingsValue(file, "driver", "LogFileCount", "50"));
        EXPECT_EQ("; settings\n[Other]\nLogLevel=9\n\n[Driver]\nLogLevel=4\nLogPath=/tmp\nLogFileCount=50\n\n[Last]\nx=1\n",
                  ReadFile(file));
    }

    TEST(DSDriverSettingsFileTest, AMissingFileIsMadeOnlyForItsOwner)
    {
        DrovoTest::TempDir folder;
        const std::string file = folder.Path("driver.ini");
        ASSERT_EQ(0, WriteDriverSettingsValue(file, "Driver", "LogLevel", "6"));
        EXPECT_EQ("[Driver]\nLogLevel=6\n", ReadFile(file));
        struct stat status = {};
        ASSERT_EQ(0, ::stat(file.c_str(), &status));
        EXPECT_EQ(0600u, status.st_mode & 0777u);
        // Only the file itself is left: the staged one was linked into its place and removed.
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.Path()),
                                   std::filesystem::directory_iterator()));
    }

    TEST(DSDriverSettingsFileTest, ValuesReadBackAsWritten)
    {
        DrovoTest::TempDir folder;
        const std::string file = folder.Path("driver.ini");
        for (const char* value : {"/var/log/a;b", "x#y", " padded ", "it's", "say \"hi\"", ""})
        {
            ASSERT_EQ(0, WriteDriverSettingsValue(file, "Driver", "LogPath", value)) << value;
            EXPECT_EQ(value, ReadBack(file, "LogPath"));
        }
    }

    TEST(DSDriverSettingsFileTest, AValueThatWouldAddALineIsRefused)
    {
        DrovoTest::TempDir folder;
        const std::string file = folder.Write("driver.ini", "[Driver]\nLogLevel=2\n");
        EXPECT_EQ(EINVAL, WriteDriverSettingsValue(file, "Driver", "LogPath", "/tmp\nLogLevel=6"));
        EXPECT_EQ(EINVAL, WriteDriverSettingsValue(file, "Driver", "LogPath", "both ' and \" and ;"));
        EXPECT_EQ("[Driver]\nLogLevel=2\n", ReadFile(file));
    }

    TEST(DSDriverSettingsFileTest, AFolderThatDoesNotExistFailsWithItsError)
    {
        DrovoTest::TempDir folder;
        EXPECT_EQ(ENOENT, WriteDriverSettingsValue(folder.Path("none/driver.ini"), "Driver", "LogLevel", "1"));
        EXPECT_FALSE(Drovo::DriverSupport::GetSystemErrorText(ENOENT).empty());
    }

    TEST(DSDriverSettingsFileTest, AWriteCutShortPutsTheFileBackWholeAndLeavesNoCopy)
    {
        // Changed in place, a file whose write stops half-way (a full disk) would keep half of it.
        DrovoTest::TempDir folder;
        const std::string before = "[Driver]\nLogLevel=2\nLogPath=/var/log/journal-é\n";
        const std::string file = folder.Write("driver.ini", before);
        // A child whose files cannot grow past the old size, as on a full disk: the longer content
        // fails with EFBIG, while the old content still fits.
        const pid_t child = ::fork();
        ASSERT_NE(-1, child);
        if (0 == child)
        {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {before.size(), before.size()};
            Drovo::DriverSupport::DSFileReplacement replacement(file);
            const bool cut = (0 == ::setrlimit(RLIMIT_FSIZE, &limit)) && (0 == replacement.Open()) &&
                             (0 == replacement.Stage(before + std::string(4096, '#'), 0600)) &&
                             (EFBIG == replacement.Commit()) && (replacement.GetFailureText() == "File too large");
            ::_exit(cut ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ(before, ReadFile(file));
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.Path()),
                                   std::filesystem::directory_iterator()));
    }
}
