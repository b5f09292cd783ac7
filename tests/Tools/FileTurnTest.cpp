// The turn of a file among processes and threads (Tools/fileturn.h): its lock file only those who
// can write the file can open, gone when the turn ends; nothing planted at its name is followed or
// waited on; a holder keeps no one past the bound, and is named; an older lock file that any
// account may have opened is replaced rather than waited for; threads and processes taking turns
// lose nothing.
#include "Tools/fileturn.h"
#include "Tools/filereplace.h"
#include "TestSupport/LockHolderProcess.h"
#include "TestSupport/PlantedFile.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // The names in a folder, to see that a turn leaves nothing behind.
    std::set<std::string> TurnFolderNames(const std::string& in_folder)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(in_folder))
        {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    struct TurnRightsCase
    {
        const char* m_name;
        mode_t m_fileMode; // 0: no file yet
        mode_t m_lockMode;
        bool m_linked;     // the path is a link to the file in another folder
    };

    const TurnRightsCase TURN_RIGHTS_CASES[] = {
        {"a file only its owner writes", 0644, 0600, false},
        {"a file its group writes", 0664, 0660, false},
        {"a file anyone writes", 0666, 0666, false},
        {"a file no one may write but root", 0444, 0600, false},
        {"no file yet", 0, 0600, false},
        {"a dotfile linked into a repository", 0640, 0600, true},
    };

    std::chrono::milliseconds TurnElapsed(std::chrono::steady_clock::time_point in_start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - in_start);
    }

    // A long bound for turns that must not wait: a test that waits it out fails on the elapsed time.
    constexpr std::chrono::milliseconds TURN_LONG_BOUND{30000};
}

TEST(FileTurnTest, LockFileOpensOnlyToTheFilesWritersAndGoesWithTheTurn)
{
    for (const TurnRightsCase& rightsCase : TURN_RIGHTS_CASES)
    {
        SCOPED_TRACE(rightsCase.m_name);
        const DrovoTest::TempFolder folder;
        std::string path = folder.Path("odbc.ini");
        std::string file = path;
        if (rightsCase.m_linked)
        {
            file = folder.Write("dotfiles/odbc.ini", "[a]\n");
            symlink(file.c_str(), path.c_str());
        }
        else if (0 != rightsCase.m_fileMode)
        {
            folder.Write("odbc.ini", "[a]\n");
        }
        if (0 != rightsCase.m_fileMode)
        {
            chmod(file.c_str(), rightsCase.m_fileMode);
        }
        const std::set<std::string> before = TurnFolderNames(folder.Path());
        const std::set<std::string> beforeTarget = TurnFolderNames(FolderOfFile(file));
        {
            FileTurn turn(path);
            ASSERT_TRUE(turn.IsHeld()) << turn.GetFailureText();
            EXPECT_EQ(file, turn.GetFile());
            EXPECT_EQ(file + ".lock", turn.GetLockPath());
            struct stat lock = {};
            ASSERT_EQ(0, lstat((file + ".lock").c_str(), &lock));
            EXPECT_TRUE(S_ISREG(lock.st_mode));
            EXPECT_EQ(rightsCase.m_lockMode, lock.st_mode & 07777);
            EXPECT_EQ(geteuid(), lock.st_uid);
        }
        EXPECT_EQ(before, TurnFolderNames(folder.Path())) << "nothing is left where the path is";
        EXPECT_EQ(beforeTarget, TurnFolderNames(FolderOfFile(file))) << "nothing is left beside the file";
    }
}

TEST(FileTurnTest, ThingsPlantedAtTheLocksNameFailTheTurnAtOnceNamingIt)
{
    const struct
    {
        const char* m_name;
        DrovoTest::PlantedKind m_planted;
        int m_error;
        const char* m_words;
    } rows[] = {
        {"a symbolic link is not followed", DrovoTest::PlantedKind::SymbolicLink, ELOOP, "is a symbolic link"},
        {"a dangling link makes nothing at its target", DrovoTest::PlantedKind::DanglingSymbolicLink, ELOOP,
         "is a symbolic link"},
        {"a FIFO is not waited on", DrovoTest::PlantedKind::Fifo, EINVAL, "FIFO"},
        {"a folder is refused", DrovoTest::PlantedKind::Folder, EINVAL, "folder"},
        {"another account's file is refused", DrovoTest::PlantedKind::OtherAccountsFile, EPERM, "another account"},
    };
    DrovoTest::UnplantableCases skipped;
    for (const auto& row : rows)
    {
        if (!skipped.Runs(row.m_name, row.m_planted))
        {
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string path = folder.Write("odbc.ini", "[a]\n");
        const DrovoTest::PlantedFile planted(row.m_planted, path + ".lock", "planted\n", 0600);
        const auto start = std::chrono::steady_clock::now();
        FileTurn turn(path, TURN_LONG_BOUND);
        EXPECT_LT(TurnElapsed(start), TURN_LONG_BOUND / 2) << "the turn failed at once, not at its bound";
        EXPECT_FALSE(turn.IsHeld());
        EXPECT_EQ(row.m_error, turn.GetError());
        EXPECT_NE(std::string::npos, turn.GetFailureText().find(path + ".lock")) << turn.GetFailureText();
        EXPECT_NE(std::string::npos, turn.GetFailureText().find(row.m_words)) << turn.GetFailureText();
        if (DrovoTest::PlantedKind::SymbolicLink == row.m_planted)
        {
            EXPECT_EQ("planted\n", DrovoTest::ReadFile(planted.LinkTarget()));
        }
        if (DrovoTest::PlantedKind::DanglingSymbolicLink == row.m_planted)
        {
            EXPECT_EQ(-1, access(planted.LinkTarget().c_str(), F_OK));
        }
        struct stat still = {};
        EXPECT_EQ(0, lstat((path + ".lock").c_str(), &still)) << "what was planted is left as it was";
    }
    skipped.SkipIfAnyWerePassedOver();
}

TEST(FileTurnTest, HolderKeepsNoOnePastTheBoundAndIsNamed)
{
    const DrovoTest::TempFolder folder;
    const std::string path = folder.Write("odbc.ini", "[a]\n");
    chmod(path.c_str(), 0600);
    // The lock file a turn of another process made and holds.
    DrovoTest::WriteFile(path + ".lock", "");
    chmod((path + ".lock").c_str(), 0600);
    for (const short type : {short{F_WRLCK}, short{F_RDLCK}})
    {
        SCOPED_TRACE((F_WRLCK == type) ? "a write lock" : "a read lock");
        const DrovoTest::LockHolderProcess holder(path + ".lock", (F_WRLCK == type) ? O_RDWR : O_RDONLY, type);
        ASSERT_TRUE(holder.Ready());
        constexpr std::chrono::milliseconds bound{300};
        const auto start = std::chrono::steady_clock::now();
        FileTurn turn(path, bound);
        EXPECT_GE(TurnElapsed(start), bound) << "it waited for its bound";
        EXPECT_FALSE(turn.IsHeld());
        EXPECT_EQ(ETIMEDOUT, turn.GetError());
        EXPECT_EQ(holder.Pid(), turn.GetHolder());
        EXPECT_NE(std::string::npos, turn.GetFailureText().find("process " + std::to_string(holder.Pid())))
            << turn.GetFailureText();
        EXPECT_NE(std::string::npos, turn.GetFailureText().find(path + ".lock")) << turn.GetFailureText();
        EXPECT_EQ(0, access((path + ".lock").c_str(), F_OK)) << "a waiter removes no one's lock file";
    }
}

TEST(FileTurnTest, LockFileAnyAccountMayHoldIsReplacedNotWaitedFor)
{
    const struct
    {
        const char* m_name;
        bool m_otherAccount;
    } rows[] = {
        {"held by a process of this account", false},
        {"held by another account", true},
    };
    std::string skipped;
    for (const auto& row : rows)
    {
        if (row.m_otherAccount && !DrovoTest::OtherAccount().m_unavailable.empty())
        {
            skipped += std::string("\n- ") + row.m_name + ": " + DrovoTest::OtherAccount().m_unavailable;
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        chmod(folder.Path().c_str(), 0755);
        const std::string path = folder.Write("odbc.ini", "[a]\n");
        chmod(path.c_str(), 0644);
        // As an older driver left it: with the file's mode, so any account can open it for reading.
        DrovoTest::WriteFile(path + ".lock", "");
        chmod((path + ".lock").c_str(), 0644);
        struct stat old = {};
        ASSERT_EQ(0, stat((path + ".lock").c_str(), &old));
        const DrovoTest::LockHolderProcess holder(path + ".lock", O_RDONLY, F_RDLCK, row.m_otherAccount);
        ASSERT_TRUE(holder.Ready());
        const auto start = std::chrono::steady_clock::now();
        {
            FileTurn turn(path, TURN_LONG_BOUND);
            EXPECT_LT(TurnElapsed(start), TURN_LONG_BOUND / 2) << "the read lock was not waited for";
            ASSERT_TRUE(turn.IsHeld()) << turn.GetFailureText();
            struct stat now = {};
            ASSERT_EQ(0, lstat((path + ".lock").c_str(), &now));
            EXPECT_NE(old.st_ino, now.st_ino);
            EXPECT_EQ(0600u, now.st_mode & 07777);
        }
        EXPECT_EQ(-1, access((path + ".lock").c_str(), F_OK));
        EXPECT_TRUE(FindStagedFiles(path + ".lock").empty());
    }
    if (!skipped.empty())
    {
        GTEST_SKIP() << "the other cases ran; these cannot exist for this account:" << skipped;
    }
}

TEST(FileTurnTest, ThreadsAndProcessesTakingTurnsLoseNothing)
{
    const DrovoTest::TempFolder folder;
    const std::string path = folder.Write("counter", "0");
    const std::string link = folder.Path("counter-link");
    symlink(path.c_str(), link.c_str());
    constexpr int processes = 3;
    constexpr int threads = 3;
    constexpr int rounds = 25;
    // One round: the counter read and written again under the turn (through the link or not).
    const auto countRounds = [&](int in_thread)
    {
        int failures = 0;
        for (int round = 0; round < rounds; ++round)
        {
            FileTurn turn((0 == (in_thread % 2)) ? path : link, std::chrono::milliseconds{60000});
            if (!turn.IsHeld())
            {
                ++failures;
                continue;
            }
            const int count = std::stoi(DrovoTest::ReadFile(path));
            if (!ReplaceFileWhole(path, std::to_string(count + 1)).Succeeded())
            {
                ++failures;
            }
        }
        return failures;
    };
    const auto runThreads = [&]
    {
        std::vector<std::thread> running;
        std::vector<int> failures(threads, 0);
        for (int thread = 0; thread < threads; ++thread)
        {
            running.emplace_back([&, thread] { failures[static_cast<std::size_t>(thread)] = countRounds(thread); });
        }
        int total = 0;
        for (int thread = 0; thread < threads; ++thread)
        {
            running[static_cast<std::size_t>(thread)].join();
            total += failures[static_cast<std::size_t>(thread)];
        }
        return total;
    };
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int process = 1; process < processes; ++process)
    {
        const pid_t child = fork();
        if (0 == child)
        {
            _exit(std::min(runThreads(), 100));
        }
        children.push_back(child);
    }
    EXPECT_EQ(0, runThreads());
    for (const pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status))) << status;
    }
    EXPECT_EQ(std::to_string(processes * threads * rounds), DrovoTest::ReadFile(path));
    EXPECT_EQ((std::set<std::string>{"counter", "counter-link"}), TurnFolderNames(folder.Path()));
}

TEST(FileTurnTest, FolderWithoutRoomForALockFileTurnsOnTheFileItself)
{
    if (0 == geteuid())
    {
        GTEST_SKIP() << "root writes every folder";
    }
    const DrovoTest::TempFolder folder;
    const std::string path = folder.Write("odbc.ini", "[a]\n");
    chmod(path.c_str(), 0664);
    chmod(folder.Path().c_str(), 0555);
    {
        FileTurn turn(path);
        EXPECT_TRUE(turn.IsHeld()) << turn.GetFailureText();
        EXPECT_TRUE(turn.IsLockOnFileItself());
        EXPECT_EQ(path, turn.GetLockPath());
    }
    {
        const DrovoTest::LockHolderProcess holder(path, O_RDONLY, F_RDLCK);
        ASSERT_TRUE(holder.Ready());
        FileTurn turn(path, std::chrono::milliseconds{200});
        EXPECT_FALSE(turn.IsHeld());
        EXPECT_EQ(ETIMEDOUT, turn.GetError());
        EXPECT_EQ(holder.Pid(), turn.GetHolder());
        EXPECT_NE(std::string::npos, turn.GetFailureText().find("process " + std::to_string(holder.Pid())));
    }
    {
        FileTurn missing(folder.Path("absent.ini"));
        EXPECT_FALSE(missing.IsHeld());
        EXPECT_NE(std::string::npos, missing.GetFailureText().find("its folder " + folder.Path()))
            << missing.GetFailureText();
    }
    chmod(folder.Path().c_str(), 0755);
    EXPECT_EQ((std::set<std::string>{"odbc.ini"}), TurnFolderNames(folder.Path()));
}

TEST(FileTurnTest, FileItselfIsLockedOnlyWhereSomeWriterCannotMakeTheLockFile)
{
    const struct
    {
        const char* m_name;
        mode_t m_fileMode;
        bool m_readerStalls; // a read lock on the file itself makes the turn wait
    } rows[] = {
        {"a file only its owner writes: a reader cannot stall its turns", 0644, false},
        {"a file its group writes, in a folder the group cannot write: the file is locked too", 0664, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        chmod(folder.Path().c_str(), 0755);
        const std::string path = folder.Write("odbc.ini", "[a]\n");
        chmod(path.c_str(), row.m_fileMode);
        const DrovoTest::LockHolderProcess reader(path, O_RDONLY, F_RDLCK);
        ASSERT_TRUE(reader.Ready());
        FileTurn turn(path, std::chrono::milliseconds{300});
        EXPECT_EQ(!row.m_readerStalls, turn.IsHeld()) << turn.GetFailureText();
        EXPECT_FALSE(turn.IsLockOnFileItself());
        if (row.m_readerStalls)
        {
            EXPECT_EQ(ETIMEDOUT, turn.GetError());
            EXPECT_EQ(reader.Pid(), turn.GetHolder());
            EXPECT_NE(std::string::npos, turn.GetFailureText().find("its lock " + path + " is held by process " +
                                                                   std::to_string(reader.Pid())))
                << turn.GetFailureText();
        }
        turn.Release();
        EXPECT_EQ((std::set<std::string>{"odbc.ini"}), TurnFolderNames(folder.Path()));
    }
}
