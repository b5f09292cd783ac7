// What a turn (Tools/fileturn.h) may do with what lies at its lock's name, and what a killed turn
// leaves. Before, a kill inside a turn's release left "<file>.lock.XXXXXX" beside the file, which
// no later turn removed; a user's own file at the lock's name was removed by the next turn, and a
// flock the user held on it was not waited for; the writers a file's access control list names
// were refused at once while another's turn ran, or kept waiting for a lock file they could not
// open; and a lock file of another writer this account cannot open stalled every turn for the whole
// bound, without saying what to do.
#include "Tools/fileturn.h"
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/LockHolderProcess.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/SystemCallStop.h"
#include "TestSupport/TurnHolder.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Drovo::Support;

namespace
{
    std::set<std::string> OwnershipFolderNames(const std::string& in_folder)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(in_folder))
        {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    ino_t InodeOf(const std::string& in_path)
    {
        struct stat info = {};
        return (0 == lstat(in_path.c_str(), &info)) ? info.st_ino : ino_t{0};
    }

    std::chrono::milliseconds OwnershipElapsed(std::chrono::steady_clock::time_point in_start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - in_start);
    }

    constexpr std::chrono::milliseconds OWNERSHIP_LONG_BOUND{30000};
    constexpr std::chrono::milliseconds OWNERSHIP_SHORT_BOUND{300};

    // What a turn in a child (as the other account where asked) came to: "held", or its errno and text.
    std::string TurnOutcomeInChild(const std::string& in_path, std::chrono::milliseconds in_bound, bool in_asOther)
    {
        int channel[2] = {-1, -1};
        if (0 != pipe(channel))
        {
            return "no pipe";
        }
        DrovoTest::HolderProcess child(
            [&](const std::function<void()>&)
            {
                close(channel[0]);
                const FileTurn turn(in_path, in_bound);
                const std::string said =
                    turn.IsHeld() ? std::string("held") : (std::to_string(turn.GetError()) + " " + turn.GetFailureText());
                static_cast<void>(write(channel[1], said.data(), said.size()));
            },
            in_asOther);
        close(channel[1]);
        child.LetGo();
        std::string said;
        char buffer[512];
        for (ssize_t count = 0; (count = read(channel[0], buffer, sizeof(buffer))) > 0;)
        {
            said.append(buffer, static_cast<std::size_t>(count));
        }
        close(channel[0]);
        return said;
    }
}

TEST(FileTurnOwnershipTest, ATurnKilledAtAnyStepLeavesNothingTheNextTurnLeaves)
{
    // Each row kills the turn as it enters one system call of its steps (by the process's own
    // state, not by time): the next turn is had and nothing is left beside the file.
    const struct
    {
        const char* m_name;
        std::vector<long> m_calls;
    } rows[] = {
        {"as it gives its lock file its rights", {SYS_fchmod}},
        {"as it marks its lock file", {SYS_pwrite64}},
        {"as it locks its lock file", {SYS_flock}},
#if defined(SYS_link)
        {"as it links its lock file at the name", {SYS_linkat, SYS_link}},
        {"as it names anything aside", {SYS_rename, SYS_renameat, SYS_renameat2}},
        {"as it removes anything", {SYS_unlink, SYS_unlinkat}},
#else
        {"as it links its lock file at the name", {SYS_linkat}},
        {"as it names anything aside", {SYS_renameat, SYS_renameat2}},
        {"as it removes anything", {SYS_unlinkat}},
#endif
        {"as it ends", {SYS_exit_group}},
    };
    DrovoTest::RowsNotTried skipped;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string path = folder.Write("odbc.ini", "[a]\n");
        const DrovoTest::SystemCallStopRun run = DrovoTest::RunStoppedAtSystemCalls(row.m_calls,
                                                                                    [&path]
                                                                                    {
                                                                                        FileTurn turn(path);
                                                                                        turn.Release();
                                                                                    });
        if (!skipped.Runs(row.m_name, run.m_unavailable))
        {
            continue;
        }
        {
            FileTurn next(path, OWNERSHIP_LONG_BOUND);
            EXPECT_TRUE(next.IsHeld()) << next.GetFailureText();
        }
        EXPECT_EQ((std::set<std::string>{"odbc.ini"}), OwnershipFolderNames(folder.Path()))
            << (run.m_stopped ? "killed there" : "it never got there");
    }
}

TEST(FileTurnOwnershipTest, AUsersOwnFileAtTheLocksNameIsALockAndStays)
{
    // The user's file (one of its own, or the one "flock odbc.ini.lock ..." made) is no turn's to
    // remove; a flock the user holds on it is waited for, so the user's program and the saves take
    // turns.
    const struct
    {
        const char* m_name;
        mode_t m_mode;
        bool m_userHoldsFlock;
    } rows[] = {
        {"a plain file of the user's", 0600, false},
        {"a file flock made, as wide as the user's umask leaves it", 0644, false},
        {"a file whose flock the user holds", 0644, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string path = folder.Write("odbc.ini", "[a]\n");
        chmod(path.c_str(), 0600);
        const std::string lock = folder.Write("odbc.ini.lock", "the user's own\n");
        chmod(lock.c_str(), row.m_mode);
        const ino_t inode = InodeOf(lock);
        std::unique_ptr<DrovoTest::LockHolderProcess> user;
        if (row.m_userHoldsFlock)
        {
            user = std::make_unique<DrovoTest::LockHolderProcess>(lock, O_RDONLY, F_WRLCK, false, true);
            ASSERT_TRUE(user->Ready());
            FileTurn turn(path, OWNERSHIP_SHORT_BOUND);
            EXPECT_FALSE(turn.IsHeld()) << "a turn was had while the user held its flock";
            EXPECT_EQ(ETIMEDOUT, turn.GetError());
            EXPECT_NE(std::string::npos, turn.GetFailureText().find(lock + " is held by another process (a flock on it)"))
                << turn.GetFailureText();
            user.reset();
        }
        {
            FileTurn turn(path, OWNERSHIP_LONG_BOUND);
            ASSERT_TRUE(turn.IsHeld()) << turn.GetFailureText();
            EXPECT_EQ(lock, turn.GetLockPath());
        }
        EXPECT_EQ(inode, InodeOf(lock)) << "the user's file stays where it was";
        EXPECT_EQ("the user's own\n", DrovoTest::ReadFile(lock));
        struct stat info = {};
        ASSERT_EQ(0, stat(lock.c_str(), &info));
        EXPECT_EQ(row.m_mode, info.st_mode & 07777) << "its rights are the user's";
        EXPECT_EQ((std::set<std::string>{"odbc.ini", "odbc.ini.lock"}), OwnershipFolderNames(folder.Path()));
    }
}

TEST(FileTurnOwnershipTest, ALockFileThisAccountCannotOpenFailsTheTurnAtOnceSayingToRemoveIt)
{
    // A turn gives its lock file to every writer of the file, so a lock file a writer cannot open was
    // made otherwise, and no wait would end: the turn says so at once.
    const struct
    {
        const char* m_name;
        bool m_forRoot;
    } rows[] = {
        {"a lock file of this account that it may not open", false},
        {"another member's lock file at 0600 beside a file their group writes", true},
    };
    DrovoTest::RowsNotTried skipped;
    const bool isRoot = 0 == geteuid();
    for (const auto& row : rows)
    {
        const DrovoTest::TempFolder folder;
        std::string unavailable;
        if (row.m_forRoot != isRoot)
        {
            unavailable = isRoot ? "root opens every file" : "only root can give a file to another account";
        }
        else if (row.m_forRoot)
        {
            chmod(folder.Path().c_str(), 0755);
            unavailable = DrovoTest::OtherAccountCannotReach(folder.Path());
        }
        if (!skipped.Runs(row.m_name, unavailable))
        {
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const std::string path = folder.Write("odbc.ini", "[a]\n");
        const std::string lock = folder.Write("odbc.ini.lock", "");
        if (row.m_forRoot)
        {
            // The file and its folder of the other account's group, the lock root's at 0600.
            const gid_t group = DrovoTest::OtherAccount().m_gid;
            ASSERT_EQ(0, chown(folder.Path().c_str(), 0, group));
            ASSERT_EQ(0, chmod(folder.Path().c_str(), 02775));
            ASSERT_EQ(0, chown(path.c_str(), 0, group));
            ASSERT_EQ(0, chmod(path.c_str(), 0664));
            ASSERT_EQ(0, chown(lock.c_str(), 0, group));
            ASSERT_EQ(0, chmod(lock.c_str(), 0600));
        }
        else
        {
            chmod(lock.c_str(), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string said = TurnOutcomeInChild(path, OWNERSHIP_LONG_BOUND, row.m_forRoot);
        EXPECT_LT(OwnershipElapsed(start), OWNERSHIP_LONG_BOUND / 2) << "failed at once, not at its bound";
        EXPECT_EQ(std::to_string(EACCES) + " ", said.substr(0, std::to_string(EACCES).size() + 1)) << said;
        EXPECT_NE(std::string::npos, said.find(lock)) << said;
        EXPECT_NE(std::string::npos, said.find("remove it")) << said;
        EXPECT_EQ(0, access(lock.c_str(), F_OK)) << "the lock file is left to the person";
    }
}

TEST(FileTurnOwnershipTest, WritersByTheFilesAccessListTakeTurnsWithItsOwner)
{
    // odbc.ini and its folder with "u:<other>:rw" (setfacl), the file this account's: the other
    // account's turns and this account's wait for each other, and a killed one's lock file is taken
    // over, as with the file's group.
    DrovoTest::RowsNotTried skipped;
    const DrovoTest::TempFolder folder;
    chmod(folder.Path().c_str(), 0755);
    const std::string path = folder.Write("odbc.ini", "[a]\n");
    chmod(path.c_str(), 0644);
    const std::string lock = path + ".lock";
    ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Setfacl));
    // The list names another account: "nobody", or root where the test runs as "nobody".
    const uid_t otherUid = (DrovoTest::OtherAccount().m_uid != geteuid()) ? DrovoTest::OtherAccount().m_uid : uid_t{0};
    const std::string other = std::to_string(otherUid);
    const std::string setfacl = DrovoTest::RunShell("setfacl -m u:" + other + ":rwx '" + folder.Path() + "' 2>&1 && setfacl -m u:" +
                                                    other + ":rw '" + path + "' 2>&1 && echo ok");
    if (!skipped.Runs("every row", ("ok\n" == setfacl) ? std::string() : "the test's folder keeps no access lists: " + setfacl))
    {
        return;
    }
    {
        SCOPED_TRACE("this account's lock file opens to the writer the list names");
        FileTurn turn(path, OWNERSHIP_LONG_BOUND);
        ASSERT_TRUE(turn.IsHeld()) << turn.GetFailureText();
        const std::string list = DrovoTest::RunShell("getfacl -n -c '" + lock + "' 2>&1");
        EXPECT_NE(std::string::npos, list.find("user:" + other + ":rw-")) << list;
        EXPECT_EQ(std::string::npos, list.find("other::r")) << list;
    }
    const std::string reach = DrovoTest::OtherAccountCannotReach(folder.Path());
    if (skipped.Runs("the other account's turn in progress: waited for, then taken", reach))
    {
        auto holder = DrovoTest::TurnHolder(path, true);
        ASSERT_TRUE(holder->Ready());
        {
            FileTurn turn(path, OWNERSHIP_SHORT_BOUND);
            EXPECT_FALSE(turn.IsHeld());
            EXPECT_EQ(ETIMEDOUT, turn.GetError()) << turn.GetFailureText();
        }
        holder->LetGo();
        FileTurn turn(path, OWNERSHIP_LONG_BOUND);
        EXPECT_TRUE(turn.IsHeld()) << turn.GetFailureText();
    }
    if (skipped.Runs("the other account's killed turn: its lock file taken and removed", reach))
    {
        auto holder = DrovoTest::TurnHolder(path, true);
        ASSERT_TRUE(holder->Ready());
        holder->Kill();
        ASSERT_EQ(0, access(lock.c_str(), F_OK)) << "the kill left its lock file";
        {
            FileTurn turn(path, OWNERSHIP_LONG_BOUND);
            EXPECT_TRUE(turn.IsHeld()) << turn.GetFailureText();
        }
        EXPECT_EQ(-1, access(lock.c_str(), F_OK));
    }
    if (skipped.Runs("this account's turn in progress: the other account waits, then takes it", reach))
    {
        auto holder = DrovoTest::TurnHolder(path, false);
        ASSERT_TRUE(holder->Ready());
        const std::string waited = TurnOutcomeInChild(path, OWNERSHIP_SHORT_BOUND, true);
        EXPECT_EQ(std::to_string(ETIMEDOUT) + " ", waited.substr(0, std::to_string(ETIMEDOUT).size() + 1)) << waited;
        holder->LetGo();
        EXPECT_EQ("held", TurnOutcomeInChild(path, OWNERSHIP_LONG_BOUND, true));
    }
    EXPECT_EQ((std::set<std::string>{"odbc.ini"}), OwnershipFolderNames(folder.Path()));
}
