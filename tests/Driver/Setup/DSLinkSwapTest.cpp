// The file a save writes is the file it judged: an account that owns a folder on the way swaps a
// symbolic link in at the very step between the judgement and the write (the driver's step hook, no
// timing), and neither odbc.ini's change nor the driver-wide settings file's follows it. Run as
// root, the folder and the swapped links are another account's and the victim is a 0600 file of
// root's; as an ordinary account, all are this account's own (what matters is the same: the file
// written is the judged one). The driver-wide file's links are judged as odbc.ini's are, and its
// CRLF line ends are kept.
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "Driver/Setup/DSDriverSettingsFile.h"
#include "TestSupport/ForkWithLockHeld.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    namespace DS = Drovo::DriverSupport;

    std::vector<std::string> SwapNames(const std::string& in_folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(in_folder))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    enum class SwapLayout
    {
        LeafToFile,     // the file's name becomes a link to the victim file
        LeafDangling,   // the file's name becomes a link to where a new file would be made
        MissingDangling, // no file yet; a dangling link is put where it is to be made
        MiddleFolder,   // a folder on the way is moved aside and a link to the victim's folder put there
    };

    struct SwapRow
    {
        const char* m_name;
        SwapLayout m_layout;
    };

    const SwapRow SWAP_ROWS[] = {
        {"a link to a 0600 file swapped in at the file's name", SwapLayout::LeafToFile},
        {"a dangling link swapped in at the file's name", SwapLayout::LeafDangling},
        {"a dangling link put where the file is to be made", SwapLayout::MissingDangling},
        {"a link swapped in for a folder on the way", SwapLayout::MiddleFolder},
    };

    constexpr int SWAPS_PER_LAYOUT = 10;

    // The layout: <base>/home (the swapping account's), with home/config/<name> the file; <base>/victims
    // (root's, or this account's) with victims/<name> a 0600 file and victims/made.ini absent.
    struct SwapFolders
    {
        explicit SwapFolders(const std::string& in_name)
            : m_home(m_base.Path("home")), m_config(m_base.Path("home/config")), m_victims(m_base.Path("victims")),
              m_file(m_config + "/" + in_name), m_victim(m_victims + "/" + in_name), m_absent(m_victims + "/made.ini")
        {
            std::filesystem::create_directories(m_config);
            std::filesystem::create_directories(m_victims);
            std::ofstream(m_victim, std::ios::binary) << "victim\n";
            ::chmod(m_victim.c_str(), 0600);
            const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
            m_swapper = other.m_unavailable.empty() ? other.m_uid : ::geteuid();
            m_swapperGroup = other.m_unavailable.empty() ? other.m_gid : ::getegid();
            for (const std::string& owned : {m_home, m_config})
            {
                static_cast<void>(::chown(owned.c_str(), m_swapper, m_swapperGroup));
            }
        }

        // Puts in_link at in_at as the swapping account would (a rename over the name, in one step).
        void Swap(const std::string& in_at, const std::string& in_link) const
        {
            const std::string made = in_at + ".swap";
            static_cast<void>(::symlink(in_link.c_str(), made.c_str()));
            static_cast<void>(::lchown(made.c_str(), m_swapper, m_swapperGroup));
            if (std::filesystem::is_directory(std::filesystem::symlink_status(in_at)))
            {
                static_cast<void>(::rename(in_at.c_str(), (in_at + ".aside").c_str()));
            }
            static_cast<void>(::rename(made.c_str(), in_at.c_str()));
        }

        void SwapFor(SwapLayout in_layout) const
        {
            switch (in_layout)
            {
            case SwapLayout::LeafToFile:
                Swap(m_file, m_victim);
                break;
            case SwapLayout::LeafDangling:
            case SwapLayout::MissingDangling:
                Swap(m_file, m_absent);
                break;
            case SwapLayout::MiddleFolder:
                Swap(m_config, m_victims);
                break;
            }
        }

        // Nothing of the victims' folder changed: the victim as it was, nothing made there.
        void ExpectVictimsUntouched(const std::string& in_name, const std::string& in_reason) const
        {
            EXPECT_EQ(std::optional<std::string>("victim\n"), DrovoTest::FileContentIfAny(m_victim)) << in_reason;
            EXPECT_EQ(std::vector<std::string>{in_name}, SwapNames(m_victims)) << in_reason;
            struct stat info = {};
            ASSERT_EQ(0, ::stat(m_victim.c_str(), &info));
            EXPECT_EQ(0600u, info.st_mode & 07777u);
            // The turn's lock is gone from the file's own folder too, wherever its name now leads.
            for (const std::string& own : {m_config, m_config + ".aside"})
            {
                EXPECT_FALSE(std::filesystem::exists(own + "/" + in_name + ".lock")) << own;
            }
        }

        DrovoTest::TempDir m_base;
        std::string m_home;
        std::string m_config;
        std::string m_victims;
        std::string m_file;
        std::string m_victim;
        std::string m_absent;
        uid_t m_swapper = 0;
        gid_t m_swapperGroup = 0;
    };

    // Runs in_save with the step hook swapping at the first step between the judgement and the write.
    void SaveWhileSwapping(const std::function<void()>& in_save, const std::function<void()>& in_swap, bool& out_swapped)
    {
        static DrovoTest::ForkStepKey s_key;
        out_swapped = false;
        DrovoTest::ForkStepChannel channel(s_key,
                                           [&](const std::string& in_step)
                                           {
                                               if (!out_swapped && ("FileReplace_Walked" == in_step))
                                               {
                                                   out_swapped = true;
                                                   in_swap();
                                               }
                                           });
        channel.Attach();
        in_save();
        channel.Detach();
    }

    const DS::DSDataSourceEntryChange SWAP_ENTRY{"Sales", {{"Driver", "Corvalyn ODBC Driver"}, {"Catalog", "p"}}, false};
}

TEST(DSLinkSwapTest, ALinkSwappedInBetweenJudgementAndWriteNeverSendsOdbcIniElsewhere)
{
    for (const SwapRow& row : SWAP_ROWS)
    {
        SCOPED_TRACE(row.m_name);
        for (int round = 0; round < SWAPS_PER_LAYOUT; ++round)
        {
            SCOPED_TRACE(round);
            const SwapFolders folders("odbc.ini");
            if (SwapLayout::MissingDangling != row.m_layout)
            {
                std::ofstream(folders.m_file, std::ios::binary) << "[Old]\nDriver=Corvalyn ODBC Driver\n";
            }
            bool swapped = false;
            DS::DSFileChangeResult result;
            SaveWhileSwapping([&] { result = DS::ChangeDataSourceFile(folders.m_file, SWAP_ENTRY); },
                              [&] { folders.SwapFor(row.m_layout); }, swapped);
            ASSERT_TRUE(swapped);
            folders.ExpectVictimsUntouched("odbc.ini", result.m_reason);
        }
    }
}

TEST(DSLinkSwapTest, ALinkSwappedInBetweenJudgementAndWriteNeverSendsTheDriverSettingsElsewhere)
{
    for (const SwapRow& row : SWAP_ROWS)
    {
        SCOPED_TRACE(row.m_name);
        for (int round = 0; round < SWAPS_PER_LAYOUT; ++round)
        {
            SCOPED_TRACE(round);
            const SwapFolders folders("corvalyn.ini");
            if (SwapLayout::MissingDangling != row.m_layout)
            {
                std::ofstream(folders.m_file, std::ios::binary) << "[Driver]\nLogLevel=2\n";
                ::chmod(folders.m_file.c_str(), 0600);
            }
            // The settings file is judged to be root's or this account's; the folder may be another's.
            static_cast<void>(::chown(folders.m_config.c_str(), ::geteuid(), ::getegid()));
            bool swapped = false;
            std::string failure;
            SaveWhileSwapping(
                [&]
                {
                    static_cast<void>(DS::WriteSettingsValues(folders.m_file, DS::DSSettingsFileKind::ConfigurationFile,
                                                              "Driver", {{"LogLevel", "6"}}, &failure));
                },
                [&] { folders.SwapFor(row.m_layout); }, swapped);
            ASSERT_TRUE(swapped);
            folders.ExpectVictimsUntouched("corvalyn.ini", failure);
        }
    }
}

// Root's Logging Options save run with another account's HOME (sudo without -H): that account's link
// at the user settings file leads to root's files, and is not followed; its own dotfile link is.
TEST(DSLinkSwapTest, TheDriverSettingsFileFollowsALinkOnlyToAFileItsOwnerCouldWrite)
{
    const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
    if (!other.m_unavailable.empty())
    {
        GTEST_SKIP() << other.m_unavailable;
    }
    struct Row
    {
        const char* m_name;
        const char* m_target;  // under the test's folder
        bool m_targetThere;
        bool m_othersTarget;   // the target is the other account's own file
        bool m_follows;
    };
    const Row rows[] = {
        {"to a root-owned INI-shaped file", "etc/drovo.ini", true, false, false},
        {"to a sudoers-shaped file", "sudoers.d/planted", true, false, false},
        {"to a file not there yet, in root's folder", "etc/nologin", false, false, false},
        {"to the account's own file in its dotfiles", "dotfiles/corvalyn.ini", true, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempDir folder;
        std::filesystem::create_directories(folder.Path("home"));
        std::filesystem::create_directories(folder.Path("etc"));
        std::filesystem::create_directories(folder.Path("sudoers.d"));
        std::filesystem::create_directories(folder.Path("dotfiles"));
        ASSERT_EQ(0, ::chown(folder.Path("home").c_str(), other.m_uid, other.m_gid));
        ASSERT_EQ(0, ::chown(folder.Path("dotfiles").c_str(), other.m_uid, other.m_gid));
        const std::string target = folder.Path(row.m_target);
        const std::string before = "# kept\n[Driver]\nLogLevel=2\n";
        if (row.m_targetThere)
        {
            std::ofstream(target, std::ios::binary) << before;
            ASSERT_EQ(0, ::chmod(target.c_str(), 0644));
            if (row.m_othersTarget)
            {
                ASSERT_EQ(0, ::chown(target.c_str(), other.m_uid, other.m_gid));
            }
        }
        const std::string link = folder.Path("home/.corvalyn.ini");
        ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
        ASSERT_EQ(0, ::lchown(link.c_str(), other.m_uid, other.m_gid));
        std::string failure;
        const int result = DS::WriteSettingsValues(link, DS::DSSettingsFileKind::ConfigurationFile, "Driver",
                                                   {{"LogLevel", "6"}, {"LogPath", "/tmp"}}, &failure);
        if (row.m_follows)
        {
            // The other account's own file: a root save never takes over another account's file.
            EXPECT_NE(0, result);
            EXPECT_EQ(std::string::npos, failure.find("symbolic link " + link)) << failure;
            EXPECT_EQ(std::optional<std::string>(before), DrovoTest::FileContentIfAny(target));
            continue;
        }
        EXPECT_EQ(EPERM, result);
        EXPECT_NE(std::string::npos, failure.find("symbolic link " + link + " of the account")) << failure;
        EXPECT_NE(std::string::npos, failure.find("leads to " + target)) << failure;
        EXPECT_EQ(row.m_targetThere ? std::optional<std::string>(before) : std::nullopt, DrovoTest::FileContentIfAny(target));
        EXPECT_EQ(row.m_targetThere ? std::vector<std::string>{std::filesystem::path(target).filename().string()}
                                    : std::vector<std::string>{},
                  SwapNames(std::filesystem::path(target).parent_path().string()));
    }
}

TEST(DSLinkSwapTest, TheDriverSettingsFileKeepsItsLineEnds)
{
    struct Row
    {
        const char* m_name;
        const char* m_before;
        const char* m_after;
    };
    const Row rows[] = {
        {"CRLF, a value changed and one added",
         "; by hand\r\n[Driver]\r\nLogLevel=2\r\n\r\n[Other]\r\nKey=v\r\n",
         "; by hand\r\n[Driver]\r\nLogLevel=6\r\nLogPath=/var/log/corvalyn\r\n\r\n[Other]\r\nKey=v\r\n"},
        {"CRLF, the section added", "[Other]\r\nKey=v\r\n",
         "[Other]\r\nKey=v\r\n[Driver]\r\nLogLevel=6\r\nLogPath=/var/log/corvalyn\r\n"},
        {"LF stays LF", "[Driver]\nLogLevel=2\n", "[Driver]\nLogLevel=6\nLogPath=/var/log/corvalyn\n"},
        {"each line keeps its own end in a mixed file", "[Driver]\r\nLogLevel=2\n; note\r\n",
         "[Driver]\r\nLogLevel=6\n; note\r\nLogPath=/var/log/corvalyn\r\n"},
        {"a last line without an end gets the file's", "[Driver]\r\nLogLevel=2",
         "[Driver]\r\nLogLevel=6\r\nLogPath=/var/log/corvalyn\r\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempDir folder;
        const std::string file = folder.Path("corvalyn.ini");
        std::ofstream(file, std::ios::binary) << row.m_before;
        ASSERT_EQ(0, ::chmod(file.c_str(), 0600));
        std::string failure;
        ASSERT_EQ(0, DS::WriteSettingsValues(file, DS::DSSettingsFileKind::ConfigurationFile, "Driver",
                                             {{"LogLevel", "6"}, {"LogPath", "/var/log/corvalyn"}}, &failure))
            << failure;
        EXPECT_EQ(std::optional<std::string>(row.m_after), DrovoTest::FileContentIfAny(file));
    }
}

// Two members of a shared odbc.ini's group: while one member saves, the other (who may make names in
// the shared folder) swaps in a link to the saving member's own private file. The saving member's
// save runs as that account in a child; the swap is the other member's, made at the step between the
// judgement and the write.
TEST(DSLinkSwapTest, AMemberOfASharedGroupNeverWritesThroughTheOtherMembersLinkIntoItsOwnFile)
{
    if (0 != ::geteuid())
    {
        GTEST_SKIP() << "two other accounts sharing a group need root to run one and to give the other its link";
    }
    constexpr uid_t SAVER = 65531;
    constexpr uid_t SWAPPER = 65532;
    constexpr gid_t SHARED = 65530;
    for (int round = 0; round < SWAPS_PER_LAYOUT; ++round)
    {
        SCOPED_TRACE(round);
        const DrovoTest::TempDir base;
        ASSERT_EQ(0, ::chmod(base.Path().c_str(), 0755));
        const std::string shared = base.Path("shared");
        const std::string saverHome = base.Path("saver");
        std::filesystem::create_directories(shared);
        std::filesystem::create_directories(saverHome);
        ASSERT_EQ(0, ::chown(shared.c_str(), 0, SHARED));
        ASSERT_EQ(0, ::chmod(shared.c_str(), 02775));
        const std::string file = shared + "/odbc.ini";
        std::ofstream(file, std::ios::binary) << "[Old]\nDriver=Corvalyn ODBC Driver\n";
        ASSERT_EQ(0, ::chown(file.c_str(), 0, SHARED));
        ASSERT_EQ(0, ::chmod(file.c_str(), 0664));
        const std::string victim = saverHome + "/private";
        std::ofstream(victim, std::ios::binary) << "victim\n";
        ASSERT_EQ(0, ::chown(victim.c_str(), SAVER, SAVER));
        ASSERT_EQ(0, ::chmod(victim.c_str(), 0600));
        ASSERT_EQ(0, ::chown(saverHome.c_str(), SAVER, SAVER));
        ASSERT_EQ(0, ::chmod(saverHome.c_str(), 0700));
        bool swapped = false;
        int status = -1;
        SaveWhileSwapping(
            [&]
            {
                std::fflush(nullptr);
                const pid_t child = ::fork();
                if (0 == child)
                {
                    const gid_t groups[] = {SHARED};
                    if ((0 != ::setgroups(1, groups)) || (0 != ::setresgid(SAVER, SAVER, SAVER)) ||
                        (0 != ::setresuid(SAVER, SAVER, SAVER)))
                    {
                        ::_exit(3);
                    }
                    if (0 != ::access(file.c_str(), W_OK))
                    {
                        ::_exit(4); // a folder on the test's way is closed to other accounts
                    }
                    const DS::DSFileChangeResult result = DS::ChangeDataSourceFile(file, SWAP_ENTRY);
                    ::_exit(DS::DSFileChangeOutcome::Landed == result.m_outcome ? 0 : 1);
                }
                while ((child != ::waitpid(child, &status, 0)) && (EINTR == errno))
                {
                }
            },
            [&]
            {
                const std::string made = file + ".swap";
                static_cast<void>(::symlink(victim.c_str(), made.c_str()));
                static_cast<void>(::lchown(made.c_str(), SWAPPER, SHARED));
                static_cast<void>(::rename(made.c_str(), file.c_str()));
            },
            swapped);
        ASSERT_TRUE(WIFEXITED(status));
        if (4 == WEXITSTATUS(status))
        {
            GTEST_SKIP() << "the saving account cannot reach " << file << ": a folder on the test's way is closed to "
                         << "other accounts";
        }
        ASSERT_NE(3, WEXITSTATUS(status));
        ASSERT_TRUE(swapped);
        EXPECT_EQ(std::optional<std::string>("victim\n"), DrovoTest::FileContentIfAny(victim));
        EXPECT_EQ(std::vector<std::string>{"private"}, SwapNames(saverHome));
    }
}
