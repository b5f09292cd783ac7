#include "Driver/Setup/DSDriverSettingsFile.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ForkWithLockHeld.h"
#include "TestSupport/SystemCallStop.h"
#include "TestSupport/TempDir.h"
#include "Tools/filereplace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <barrier>
#include <chrono>
#include <random>
#include <cerrno>
#include <thread>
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
    }

    TEST(DSDriverSettingsFileTest, SavesOfDifferentValuesAtOnceEachKeepTheOthers)
    {
        // Each save read the file, then renamed its own content over it: the later rename dropped
        // the value the other had just saved.
        DrovoTest::TempDir folder;
        const std::string file = folder.Write("driver.ini", "; kept\n[Driver]\nLogLevel=0\nLogPath=/start\n");
        constexpr int rounds = 150;
        int lost = 0;
        for (int round = 0; round < rounds; ++round)
        {
            const std::string level = std::to_string(round % 7);
            const std::string path = "/var/log/é-" + std::to_string(round);
            std::barrier start(2);
            int levelSaved = -1;
            int pathSaved = -1;
            std::thread levelSave(
                [&]
                {
                    start.arrive_and_wait();
                    levelSaved = Drovo::DriverSupport::WriteSettingsValues(
                        file, Drovo::DriverSupport::DSSettingsFileKind::ConfigurationFile, "Driver", {{"LogLevel", level}});
                });
            std::thread pathSave(
                [&]
                {
                    start.arrive_and_wait();
                    pathSaved = Drovo::DriverSupport::WriteSettingsValues(
                        file, Drovo::DriverSupport::DSSettingsFileKind::ConfigurationFile, "Driver", {{"LogPath", path}});
                });
            levelSave.join();
            pathSave.join();
            ASSERT_EQ(0, levelSaved);
            ASSERT_EQ(0, pathSaved);
            lost += ((level != ReadBack(file, "LogLevel")) || (path != ReadBack(file, "LogPath"))) ? 1 : 0;
        }
        EXPECT_EQ(0, lost) << "rounds that lost a value, of " << rounds;
        EXPECT_EQ(0u, ReadFile(file).rfind("; kept\n[Driver]\n", 0));
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.Path()),
                                   std::filesystem::directory_iterator()));
    }

    // A settings file whose saves alternate between two contents of different lengths, large enough
    // that a write of it takes a while: a file that was seen half-changed differs from both.
    struct AlternatingSettings
    {
        std::string m_file;
        std::string m_long;
        std::string m_short;
        std::string m_values[2] = {std::string(300, 'L'), "short"};
    };

    AlternatingSettings MakeAlternatingSettings(const DrovoTest::TempDir& in_folder)
    {
        std::string content = "[Driver]\nLogPath=start\n";
        for (int line = 0; line < 3000; ++line)
        {
            content += "; comment line " + std::to_string(line) + " of the settings the driver reads\n";
        }
        AlternatingSettings made;
        made.m_file = in_folder.Write("driver.ini", content);
        using Drovo::DriverSupport::BuildSettingsContent;
        using Drovo::DriverSupport::DSSettingsFileKind;
        BuildSettingsContent(content, DSSettingsFileKind::ConfigurationFile, "Driver", {{"LogPath", made.m_values[0]}},
                             made.m_long);
        BuildSettingsContent(content, DSSettingsFileKind::ConfigurationFile, "Driver", {{"LogPath", made.m_values[1]}},
                             made.m_short);
        Drovo::DriverSupport::WriteSettingsValues(made.m_file, DSSettingsFileKind::ConfigurationFile, "Driver",
                                                  {{"LogPath", made.m_values[0]}});
        return made;
    }

    TEST(DSDriverSettingsFileTest, AReaderNeverSeesAFileHalfChanged)
    {
        // Rewritten in place, a reader between the write and the cut saw the short content followed
        // by the long one's tail, or a write half done.
        DrovoTest::TempDir folder;
        const AlternatingSettings settings = MakeAlternatingSettings(folder);
        constexpr int saves = 150;
        std::atomic<int> reads{0};
        std::atomic<bool> done{false};
        std::atomic<int> mixed{0};
        std::thread reader(
            [&]
            {
                while (!done.load())
                {
                    const std::string seen = ReadFile(settings.m_file);
                    if ((seen != settings.m_long) && (seen != settings.m_short))
                    {
                        ++mixed;
                    }
                    ++reads;
                }
            });
        for (int save = 0; save < saves; ++save)
        {
            // Each save begins once the reader has read since the last one began.
            const int before = reads.load();
            ASSERT_EQ(0, Drovo::DriverSupport::WriteSettingsValues(
                             settings.m_file, Drovo::DriverSupport::DSSettingsFileKind::ConfigurationFile, "Driver",
                             {{"LogPath", settings.m_values[(save + 1) % 2]}}));
            while ((reads.load() == before) && (0 == mixed.load()))
            {
                std::this_thread::yield();
            }
        }
        done = true;
        reader.join();
        EXPECT_EQ(0, mixed.load()) << "reads that saw neither the old nor the new file, of " << reads.load();
    }

    // Before, a killed save's staged "driver.ini.drovo-XXXXXX" stayed for ever (no later save removed
    // it, a name proving nothing). After a hundred kills and one whole save, nothing is left beside
    // the file but what the user keeps there.
    TEST(DSDriverSettingsFileTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileWholeAndNothingBeside)
    {
        DrovoTest::TempDir folder;
        const AlternatingSettings settings = MakeAlternatingSettings(folder);
        // The user's own files of the staged shapes.
        folder.Write("driver.ini.drovo-Ab12Cd", "; mine\n");
        folder.Write("driver.ini.drovo-3f-0", "; mine\n");
        constexpr int kills = 100;
        int broken = 0;
        int stranded = 0;
        std::mt19937 randomness(std::random_device{}());
        std::uniform_real_distribution<double> randomPart(0.0, 1.0);
        for (int kill = 0; kill < kills; ++kill)
        {
            int progress[2] = {-1, -1};
            ASSERT_EQ(0, ::pipe(progress));
            // A child that saves without end, telling each save's start; it is killed once it has
            // begun a number of saves that differs from kill to kill, somewhere inside the next one.
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_NE(-1, child);
            if (0 == child)
            {
                ::close(progress[0]);
                for (int save = 0;; ++save)
                {
                    const char started = 's';
                    if (1 != ::write(progress[1], &started, 1))
                    {
                        ::_exit(1);
                    }
                    Drovo::DriverSupport::WriteSettingsValues(
                        settings.m_file, Drovo::DriverSupport::DSSettingsFileKind::ConfigurationFile, "Driver",
                        {{"LogPath", settings.m_values[save % 2]}});
                }
            }
            ::close(progress[1]);
            // The moment: after one to three saves began, a random part of one save's time later.
            char started = 0;
            bool reading = (1 == ::read(progress[0], &started, 1));
            const auto first = std::chrono::steady_clock::now();
            reading = reading && (1 == ::read(progress[0], &started, 1));
            const auto saveTime = std::chrono::steady_clock::now() - first;
            for (int seen = 0; reading && (seen < kill % 2); ++seen)
            {
                reading = (1 == ::read(progress[0], &started, 1));
            }
            std::this_thread::sleep_for(saveTime * randomPart(randomness));
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(child, ::waitpid(child, &status, 0));
            ::close(progress[0]);
            const std::string left = ReadFile(settings.m_file);
            broken += ((left != settings.m_long) && (left != settings.m_short)) ? 1 : 0;
            stranded += (Drovo::Support::FindStagedFiles(settings.m_file).size() > 2) ? 1 : 0;
        }
        EXPECT_EQ(0, broken) << "kills that left a file neither old nor new, of " << kills;
        ASSERT_EQ(0, Drovo::DriverSupport::WriteSettingsValues(
                         settings.m_file, Drovo::DriverSupport::DSSettingsFileKind::ConfigurationFile, "Driver",
                         {{"LogPath", settings.m_values[0]}}));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"driver.ini", "driver.ini.drovo-3f-0", "driver.ini.drovo-Ab12Cd"}), names)
            << stranded << " of " << kills << " kills fell between a staged file's name and its rename";
        EXPECT_EQ("; mine\n", ReadFile(folder.Path("driver.ini.drovo-Ab12Cd")));
        std::printf("[          ] %d of %d kills fell between a staged file's name and its rename\n", stranded, kills);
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
            Drovo::DriverSupport::DSFileReplacement replacement(
                file, Drovo::DriverSupport::DSSettingsFileKind::ConfigurationFile, "Driver",
                {{"LogPath", std::string(4096, '#')}});
            const bool cut = (0 == ::setrlimit(RLIMIT_FSIZE, &limit)) && (0 == replacement.Check()) &&
                             (EFBIG == replacement.Commit()) &&
                             (0 == replacement.GetFailureText().rfind("File too large", 0));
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

    TEST(DSDriverSettingsFileTest, ALinkPutInPlaceBetweenReadAndSaveIsJudgedAsTheReaderJudgesIt)
    {
        // A dotfile manager that links the file into its repository while the Logging Options are
        // open is followed; a link that appeared meanwhile to a file others may write is not.
        struct LinkedLater
        {
            const char* m_name;
            mode_t m_targetMode;
            int m_error;
            const char* m_reason; // after "it leads to <target>: "; empty when the save goes through
        };
        const LinkedLater cases[] = {
            {"to the account's own file in a repository", 0600, 0, ""},
            {"to a file every account may write", 0666, EPERM,
             "every account may write it (mode 0666); let only its owner write it (chmod go-w)"},
        };
        for (const LinkedLater& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            DrovoTest::TempDir folder;
            const std::string file = folder.Write("driver.ini", "[Driver]\nLogLevel=2\n");
            const std::string target = folder.Write("dotfiles/drovo.ini", "; kept here\n[Driver]\nLogLevel=3\n");
            ASSERT_EQ(0, ::chmod(target.c_str(), c.m_targetMode));
            Drovo::DriverSupport::DSFileReplacement replacement(
                file, Drovo::DriverSupport::DSSettingsFileKind::ConfigurationFile, "Driver", {{"LogLevel", "6"}});
            ASSERT_EQ(0, replacement.Check());
            ASSERT_EQ(0, ::unlink(file.c_str()));
            ASSERT_EQ(0, ::symlink("dotfiles/drovo.ini", file.c_str()));
            EXPECT_EQ(c.m_error, replacement.Commit());
            struct stat status = {};
            ASSERT_EQ(0, ::lstat(file.c_str(), &status));
            EXPECT_TRUE(S_ISLNK(status.st_mode));
            if (0 == c.m_error)
            {
                // The values are set in what the file the link reaches holds.
                EXPECT_EQ("; kept here\n[Driver]\nLogLevel=6\n", ReadFile(target));
                ASSERT_EQ(0, ::stat(target.c_str(), &status));
                EXPECT_EQ(c.m_targetMode, status.st_mode & 07777u);
            }
            else
            {
                EXPECT_EQ("it leads to " + target + ": " + c.m_reason, replacement.GetFailureText());
                EXPECT_EQ("; kept here\n[Driver]\nLogLevel=3\n", ReadFile(target));
            }
            EXPECT_TRUE(Drovo::Support::FindStagedFiles(target).empty());
        }
    }
}

namespace
{
    // Runs WriteSettingsValues of in_values in a child, ended by SIGKILL at the in_count-th time it
    // records in_step: whether it was so ended.
    bool SettingsSaveKilledAt(const std::string& in_file, const Drovo::DriverSupport::DSSettingsValues& in_values,
                              const char* in_step, int in_count)
    {
        const DrovoTest::PreparedChildRun run = DrovoTest::RunPreparedChild(
            [] { return std::string(); },
            [&]
            {
                DrovoTest::RunKilledAtStep(in_step, in_count,
                                           [&]
                                           {
                                               static_cast<void>(Drovo::DriverSupport::WriteSettingsValues(
                                                   in_file, Drovo::DriverSupport::DSSettingsFileKind::ConfigurationFile,
                                                   "Driver", in_values));
                                           });
            });
        return WIFSIGNALED(run.m_status) && (SIGKILL == WTERMSIG(run.m_status));
    }
}

// A hard-linked settings file is written in place; a save killed after the first chunk left the
// new text's start with the old text's rest. The next save finishes that write from the copy
// before it reads the file (before, it read the mix first and wrote its change on top of it).
TEST(DSDriverSettingsFileTest, ASaveKilledInsideAWriteInPlaceIsFinishedBeforeTheNextReadsTheFile)
{
#if defined(__SANITIZE_THREAD__)
    // The child's step channel reads on a thread of its own.
    GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
    namespace DS = Drovo::DriverSupport;
    DrovoTest::TempDir folder;
    // The killed save adds a line to [Driver], the first section: every byte after it moves.
    std::string old = "[Driver]\r\nLogLevel=0\r\n\r\n[Other]\r\n";
    for (int line = 0; old.size() < 3 * Drovo::Support::FILE_REPLACE_IN_PLACE_CHUNK; ++line)
    {
        old += "Key" + std::to_string(line) + "=" + std::string(70, static_cast<char>('a' + line % 26)) + "\r\n";
    }
    const std::string file = folder.Write("driver.ini", old);
    ASSERT_EQ(0, ::link(file.c_str(), folder.Path("driver.ini.link").c_str()));
    const DS::DSSettingsValues killed = {{"LogPath", "/var/log/the-killed-save"}};
    const DS::DSSettingsValues later = {{"LogLevel", "3"}};
    std::string killedText;
    std::string expected;
    ASSERT_EQ(0, DS::BuildSettingsContent(old, DS::DSSettingsFileKind::ConfigurationFile, "Driver", killed, killedText));
    ASSERT_EQ(0,
              DS::BuildSettingsContent(killedText, DS::DSSettingsFileKind::ConfigurationFile, "Driver", later, expected));
    ASSERT_NE(old.size(), killedText.size());

    ASSERT_TRUE(SettingsSaveKilledAt(file, killed, Drovo::Support::FILE_REPLACE_STEP_CHUNK, 1))
        << "the save did not reach its first chunk in place";
    const std::string mixed = ReadFile(file);
    ASSERT_TRUE((killedText != mixed) && (old != mixed)) << "the kill left the file neither old nor new";
    EXPECT_EQ(0, DS::WriteSettingsValues(file, DS::DSSettingsFileKind::ConfigurationFile, "Driver", later));

    const std::string left = ReadFile(file);
    EXPECT_TRUE(expected == left) << "the killed save's text with the later change, byte for byte: " << left.size()
                                  << " bytes, expected " << expected.size() << "; " << left.substr(0, 80);
    EXPECT_TRUE(expected == ReadFile(folder.Path("driver.ini.link")));
    EXPECT_TRUE(Drovo::Support::FindStagedFiles(file).empty());
}
