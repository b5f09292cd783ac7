// The turn of a file among processes and threads (Tools/fileturn.h): its lock file only those who
// can write the file can open, gone when the turn ends; nothing planted at its name is followed or
// waited on; a holder keeps no one past the bound, and is named; a lock file wider than the file's
// writers is never taken from a turn, yet no reader stalls it; another group member's lock file of a file its group
// writes is taken in turn; threads and processes taking turns lose nothing.
#include "Tools/fileturn.h"
#include "Tools/filereplace.h"
#include "TestSupport/ForkWithLockHeld.h"
#include "TestSupport/LockHolderProcess.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TurnHolder.h"
#include "Tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <filesystem>
#include <functional>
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

    mode_t TurnModeOf(const std::string& in_path)
    {
        struct stat info = {};
        return (0 == lstat(in_path.c_str(), &info)) ? (info.st_mode & 07777) : mode_t{0};
    }

    // A long bound for turns that must not wait: a test that waits it out fails on the elapsed time.
    constexpr std::chrono::milliseconds TURN_LONG_BOUND{30000};

    // The lock file a turn killed while it held it leaves (of the other account where asked): a
    // turn in a child, killed once it said it holds the turn. False when the child had no turn.
    bool LeaveKilledTurnsLockFile(const std::string& in_path, bool in_asOther)
    {
        const auto holder = DrovoTest::TurnHolder(in_path, in_asOther);
        const bool held = holder->Ready();
        holder->Kill();
        return held && (0 == access((in_path + ".lock").c_str(), F_OK));
    }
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
    DrovoTest::RowsNotTried skipped;
    for (const auto& row : rows)
    {
        if (!skipped.Runs(row.m_name, DrovoTest::PlantedKindUnavailable(row.m_planted)))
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

TEST(FileTurnTest, LockFileAnyAccountMayOpenIsNeverTakenFromATurnYetNoReaderStallsIt)
{
    // A turn's lock file left wider than its file's writers (a killed turn's, before the file's
    // rights were narrowed). A read lock on it is no turn's (a turn holds a write lock), so the
    // file is exchanged for a new one at once; a write lock may be a writer's turn, so it is waited
    // for, and one held past the bound is named with what to do. A second turn once took it over
    // from a holder of either kind. A wide file the driver did not make (an older driver's, the
    // user's) is not the driver's to exchange: a reader's lock on it fails the turn at once.
    enum class TooOpenHolder
    {
        Nobody,
        Reader,
        OtherAccountsReader,
        Writer
    };
    const struct
    {
        const char* m_name;
        TooOpenHolder m_holder;
        bool m_turns; // a turn made it (else a file of the user's, or of an older driver)
    } rows[] = {
        {"held by no one: taken and narrowed", TooOpenHolder::Nobody, true},
        {"read-locked by a process of this account: exchanged at once", TooOpenHolder::Reader, true},
        {"read-locked by another account: exchanged at once", TooOpenHolder::OtherAccountsReader, true},
        {"write-locked, as a writer's turn holds it: waited for", TooOpenHolder::Writer, true},
        {"not a turn's, held by no one: taken as it is and left", TooOpenHolder::Nobody, false},
        {"not a turn's, read-locked: the turn fails at once saying to remove it", TooOpenHolder::Reader, false},
        {"not a turn's, read-locked by another account: fails at once", TooOpenHolder::OtherAccountsReader, false},
    };
    DrovoTest::RowsNotTried skipped;
    for (const auto& row : rows)
    {
        const bool other = TooOpenHolder::OtherAccountsReader == row.m_holder;
        const DrovoTest::TempFolder folder;
        chmod(folder.Path().c_str(), 0755);
        if (!skipped.Runs(row.m_name, other ? DrovoTest::OtherAccountCannotReach(folder.Path()) : std::string()))
        {
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const std::string path = folder.Write("odbc.ini", "[a]\n");
        chmod(path.c_str(), 0644);
        // With the file's mode, so any account can open it for reading.
        if (row.m_turns)
        {
            ASSERT_TRUE(LeaveKilledTurnsLockFile(path, false));
        }
        else
        {
            DrovoTest::WriteFile(path + ".lock", "");
        }
        chmod((path + ".lock").c_str(), (TooOpenHolder::Writer == row.m_holder) ? 0664 : 0644);
        struct stat old = {};
        ASSERT_EQ(0, stat((path + ".lock").c_str(), &old));
        std::unique_ptr<DrovoTest::LockHolderProcess> holder;
        if (TooOpenHolder::Nobody != row.m_holder)
        {
            const bool writer = TooOpenHolder::Writer == row.m_holder;
            holder = std::make_unique<DrovoTest::LockHolderProcess>(path + ".lock", writer ? O_RDWR : O_RDONLY,
                                                                    writer ? F_WRLCK : F_RDLCK, other);
            ASSERT_TRUE(holder->Ready());
        }
        if (TooOpenHolder::Writer == row.m_holder)
        {
            FileTurn turn(path, std::chrono::milliseconds{300});
            EXPECT_FALSE(turn.IsHeld()) << "a turn was had while another held the lock";
            EXPECT_EQ(ETIMEDOUT, turn.GetError());
            EXPECT_NE(std::string::npos, turn.GetFailureText().find("process " + std::to_string(holder->Pid())))
                << turn.GetFailureText();
            EXPECT_NE(std::string::npos, turn.GetFailureText().find(
                                             "can be opened by accounts that cannot write the file: narrow it (chmod "
                                             "0600 " + path + ".lock)"))
                << turn.GetFailureText();
            EXPECT_EQ(0664u, TurnModeOf(path + ".lock")) << "a waiter changes no one's lock file";
            holder.reset();
        }
        const auto start = std::chrono::steady_clock::now();
        if (!row.m_turns)
        {
            {
                FileTurn turn(path, TURN_LONG_BOUND);
                EXPECT_LT(TurnElapsed(start), TURN_LONG_BOUND / 2) << "a reader was waited for";
                const bool read = TooOpenHolder::Nobody != row.m_holder;
                EXPECT_EQ(!read, turn.IsHeld()) << turn.GetFailureText();
                if (read)
                {
                    EXPECT_EQ(EACCES, turn.GetError());
                    EXPECT_NE(std::string::npos, turn.GetFailureText().find("process " + std::to_string(holder->Pid())))
                        << turn.GetFailureText();
                    EXPECT_NE(std::string::npos, turn.GetFailureText().find("remove it")) << turn.GetFailureText();
                }
                EXPECT_EQ(0644u, TurnModeOf(path + ".lock")) << "its rights stay as they were";
            }
            holder.reset();
            struct stat left = {};
            ASSERT_EQ(0, lstat((path + ".lock").c_str(), &left)) << "a file the driver did not make stays";
            EXPECT_EQ(old.st_ino, left.st_ino);
            EXPECT_EQ((std::set<std::string>{"odbc.ini", "odbc.ini.lock"}), TurnFolderNames(folder.Path()));
            continue;
        }
        {
            FileTurn turn(path, TURN_LONG_BOUND);
            EXPECT_LT(TurnElapsed(start), TURN_LONG_BOUND / 2) << "a reader was waited for";
            ASSERT_TRUE(turn.IsHeld()) << turn.GetFailureText();
            EXPECT_EQ(0600u, TurnModeOf(path + ".lock")) << "no other account opens it from now on";
            struct stat now = {};
            ASSERT_EQ(0, lstat((path + ".lock").c_str(), &now));
            const bool readerHolds = (TooOpenHolder::Reader == row.m_holder) || other;
            EXPECT_EQ(readerHolds, old.st_ino != now.st_ino) << "exchanged only while a reader held it";
        }
        holder.reset();
        EXPECT_EQ(-1, access((path + ".lock").c_str(), F_OK));
        EXPECT_EQ((std::set<std::string>{"odbc.ini"}), TurnFolderNames(folder.Path()));
    }
}

TEST(FileTurnTest, WritersTurnOnALockWiderThanTheFileIsNotTakenOver)
{
    // A turn holds the lock file of a file its group may write; the file's rights are narrowed
    // meanwhile, so the held lock is wider than the file's writers. A second turn took it over at
    // once, and the two changed the file together.
    const DrovoTest::TempFolder folder;
    const std::string path = folder.Write("odbc.ini", "[a]\n");
    chmod(path.c_str(), 0664);
    std::mutex mutex;
    std::condition_variable changed;
    bool firstHeld = false;
    bool firstMayGo = false;
    std::thread first(
        [&]
        {
            FileTurn turn(path, TURN_LONG_BOUND);
            std::unique_lock<std::mutex> lock(mutex);
            firstHeld = turn.IsHeld();
            changed.notify_all();
            changed.wait(lock, [&] { return firstMayGo; });
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return firstHeld; });
    }
    chmod(path.c_str(), 0644);
    {
        FileTurn second(path, std::chrono::milliseconds{300});
        EXPECT_FALSE(second.IsHeld()) << "two turns at once";
        EXPECT_EQ(ETIMEDOUT, second.GetError()) << second.GetFailureText();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        firstMayGo = true;
    }
    changed.notify_all();
    first.join();
    FileTurn after(path, TURN_LONG_BOUND);
    EXPECT_TRUE(after.IsHeld()) << after.GetFailureText();
}

TEST(FileTurnTest, ThreadsTakingTurnsWhileTheFilesRightsChangeLoseNothing)
{
    // While the file's group loses and regains its right to write, a held lock file is now and
    // then wider than the file's writers: no turn may take it over from its holder.
    const DrovoTest::TempFolder folder;
    const std::string path = folder.Write("counter", "0");
    chmod(path.c_str(), 0664);
    constexpr int threads = 3;
    constexpr int rounds = 60;
    std::atomic<int> running{threads};
    std::atomic<int> failures{0};
    std::vector<std::thread> counting;
    for (int thread = 0; thread < threads; ++thread)
    {
        counting.emplace_back(
            [&]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    FileTurn turn(path, std::chrono::milliseconds{60000});
                    const int count = turn.IsHeld() ? std::stoi(DrovoTest::ReadFile(path)) : -1;
                    if ((count < 0) || !ReplaceFileWhole(path, std::to_string(count + 1)).Succeeded())
                    {
                        ++failures;
                    }
                }
                --running;
            });
    }
    for (int toggle = 0; running.load() > 0; ++toggle)
    {
        chmod(path.c_str(), (0 == toggle % 2) ? 0644 : 0664);
        std::this_thread::yield();
    }
    for (std::thread& thread : counting)
    {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(std::to_string(threads * rounds), DrovoTest::ReadFile(path));
    EXPECT_EQ((std::set<std::string>{"counter"}), TurnFolderNames(folder.Path()));
}

// Before: a turn that found the lock's write lock refused, then had a read lock on it, took it for
// a lock only readers held, though its holder had let go in between; a turn's own was then
// exchanged with a name by then removed (the turn failed: "it cannot be replaced (No such file or
// directory)"), and the user's own failed the turn saying a reader held it. A lock file that could
// not be opened and was removed before it was examined failed the turn too. Whatever happens to
// the lock between a look and what the turn does next, the turn looks again.
TEST(FileTurnTest, ALockThatChangesBetweenALookAndTheTurnsNextStepIsLookedAtAgain)
{
    enum class Lock
    {
        TurnsOwn,   // a turn's, held by a turn in another process
        UsersOwn,   // the user's own (flock(1)'s), held by a turn in another process
        KilledTurns,// a killed turn's, read-locked by another process
        Unopenable, // one this account cannot open, held by no one
    };
    enum class Then
    {
        Nothing,
        LetGo,  // the holder's turn ends as it would: a turn's own lock file goes with it
        Kill,   // the holder is killed: the lock file stays, held by no one
        Remove, // the lock file is removed (a holder that ends, a person told to remove it)
    };
    const struct
    {
        const char* m_name;
        Lock m_lock;
        mode_t m_lockMode; // beside a file only its owner writes: 0600 opens to its writers only
        int m_atLook;      // the look after which it happens
        Then m_then;
        bool m_held;
        bool m_lockStays; // the user's file at the lock's name stays as it was
    } rows[] = {
        {"a turn's lock wider than the file's writers, its holder's turn ends", Lock::TurnsOwn, 0644, 1, Then::LetGo, true,
         false},
        {"the user's lock wider than the file's writers, a turn holding it ends", Lock::UsersOwn, 0644, 1, Then::LetGo,
         true, true},
        {"a turn's lock of the file's writers, its holder's turn ends", Lock::TurnsOwn, 0600, 1, Then::LetGo, true, false},
        {"a turn's lock wider than the file's writers, its holder killed", Lock::TurnsOwn, 0644, 1, Then::Kill, true,
         false},
        {"a killed turn's wide lock a reader holds, removed before its exchange", Lock::KilledTurns, 0644, 2,
         Then::Remove, true, false},
        {"the user's wide lock a reader holds through every look: fails at once", Lock::UsersOwn, 0644, 1,
         Then::Nothing, false, true},
        {"a lock this account cannot open, removed once the opening was refused", Lock::Unopenable, 0000, 1,
         Then::Remove, true, false},
    };
    DrovoTest::RowsNotTried skipped;
    for (const auto& row : rows)
    {
        const bool unopenable = Lock::Unopenable == row.m_lock;
        if (!skipped.Runs(row.m_name, (unopenable && (0 == geteuid())) ? "root opens any file" : ""))
        {
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string path = folder.Write("odbc.ini", "[a]\n");
        const std::string lock = path + ".lock";
        chmod(path.c_str(), 0644);
        std::unique_ptr<DrovoTest::HolderProcess> turnHolder;
        std::unique_ptr<DrovoTest::LockHolderProcess> reader;
        if (Lock::KilledTurns == row.m_lock)
        {
            ASSERT_TRUE(LeaveKilledTurnsLockFile(path, false));
        }
        else if (Lock::UsersOwn == row.m_lock || unopenable)
        {
            DrovoTest::WriteFile(lock, "");
        }
        if (Lock::TurnsOwn == row.m_lock || ((Lock::UsersOwn == row.m_lock) && (Then::Nothing != row.m_then)))
        {
            turnHolder = DrovoTest::TurnHolder(path);
            ASSERT_TRUE(turnHolder->Ready());
        }
        chmod(lock.c_str(), row.m_lockMode);
        if ((Lock::KilledTurns == row.m_lock) || (Then::Nothing == row.m_then))
        {
            reader = std::make_unique<DrovoTest::LockHolderProcess>(lock, O_RDONLY, F_RDLCK);
            ASSERT_TRUE(reader->Ready());
        }
        struct stat old = {};
        ASSERT_EQ(0, lstat(lock.c_str(), &old));
        // The step's own thread acts while the turn waits at its look; the lock orders what it did
        // before what the test reads afterwards.
        std::mutex acted;
        int looks = 0;
        bool happened = false;
        {
            const DrovoTest::ForkStepKey key;
            DrovoTest::ForkStepChannel channel(
                key,
                [&](const std::string& in_step)
                {
                    const std::lock_guard<std::mutex> guard(acted);
                    if ((FILE_TURN_STEP_LOOKED != in_step) || (++looks != row.m_atLook))
                    {
                        return;
                    }
                    happened = true;
                    switch (row.m_then)
                    {
                        case Then::LetGo:
                            turnHolder->LetGo();
                            break;
                        case Then::Kill:
                            turnHolder->Kill();
                            break;
                        case Then::Remove:
                            unlink(lock.c_str());
                            break;
                        case Then::Nothing:
                            break;
                    }
                });
            channel.Attach();
            const auto start = std::chrono::steady_clock::now();
            {
                FileTurn turn(path, TURN_LONG_BOUND);
                channel.Detach();
                EXPECT_LT(TurnElapsed(start), TURN_LONG_BOUND / 2) << "the turn waited out its bound";
                EXPECT_EQ(row.m_held, turn.IsHeld()) << turn.GetFailureText();
                if (!row.m_held)
                {
                    EXPECT_EQ(EACCES, turn.GetError()) << turn.GetFailureText();
                    EXPECT_NE(std::string::npos, turn.GetFailureText().find("holds a read lock")) << turn.GetFailureText();
                }
            }
        }
        const std::lock_guard<std::mutex> guard(acted);
        EXPECT_TRUE(happened) << "the turn looked " << looks << " times";
        turnHolder.reset();
        reader.reset();
        if (row.m_lockStays)
        {
            struct stat left = {};
            ASSERT_EQ(0, lstat(lock.c_str(), &left)) << "the user's file stays";
            EXPECT_EQ(old.st_ino, left.st_ino);
            EXPECT_EQ(row.m_lockMode, TurnModeOf(lock)) << "its rights stay as the user gave them";
            EXPECT_EQ((std::set<std::string>{"odbc.ini", "odbc.ini.lock"}), TurnFolderNames(folder.Path()));
        }
        else
        {
            EXPECT_EQ((std::set<std::string>{"odbc.ini"}), TurnFolderNames(folder.Path()));
        }
    }
}

TEST(FileTurnTest, ReleaseLeavesALockFileAnotherPutInItsPlace)
{
    const DrovoTest::TempFolder folder;
    const std::string path = folder.Write("odbc.ini", "[a]\n");
    chmod(path.c_str(), 0600);
    FileTurn turn(path, TURN_LONG_BOUND);
    ASSERT_TRUE(turn.IsHeld()) << turn.GetFailureText();
    // Another's lock file at the name: made aside and renamed over it.
    const std::string other = folder.Write("other.lock", "");
    chmod(other.c_str(), 0600);
    struct stat placed = {};
    ASSERT_EQ(0, stat(other.c_str(), &placed));
    ASSERT_EQ(0, rename(other.c_str(), (path + ".lock").c_str()));
    turn.Release();
    struct stat left = {};
    ASSERT_EQ(0, lstat((path + ".lock").c_str(), &left)) << "the other lock file was removed";
    EXPECT_EQ(placed.st_ino, left.st_ino);
    EXPECT_EQ((std::set<std::string>{"odbc.ini", "odbc.ini.lock"}), TurnFolderNames(folder.Path()));
}

TEST(FileTurnTest, LockFilesOfTheFilesWritersAreTakenInTurnAndOthersRefused)
{
    // A shared odbc.ini its group writes (0664 in a setgid folder of that group): the lock file of
    // another member's save is that member's, with the group's rights. It was refused at once as
    // another account's, and one a killed save left stopped every later save, root's too.
    struct GroupLockRow
    {
        const char* m_name;
        mode_t m_fileMode;
        mode_t m_lockMode;
        bool m_lockOfFilesGroup; // the lock has the file's group (else the other account's own)
        bool m_heldByOwner;      // the lock's owner holds it (a save in progress)
        bool m_otherAccount;     // the lock belongs to another account
        int m_error;             // 0: the turn is had (after the holder lets go); ETIMEDOUT while held
    };
    const GroupLockRow rows[] = {
        {"another member's save in progress: waited for", 0664, 0660, true, true, true, ETIMEDOUT},
        {"a lock left by a killed member's save: taken and removed", 0664, 0660, true, false, true, 0},
        {"a lock left by a killed save of this account: taken and removed", 0664, 0660, true, false, false, 0},
        {"a member's lock others may open: refused", 0664, 0666, true, false, true, EPERM},
        {"a member's lock beside a file the group may not write: refused", 0644, 0660, true, false, true, EPERM},
        {"a lock of an account outside the file's group: refused", 0664, 0660, false, false, true, EPERM},
    };
    DrovoTest::RowsNotTried skipped;
    for (const GroupLockRow& row : rows)
    {
        const DrovoTest::TempFolder folder;
        const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
        if (row.m_otherAccount)
        {
            chmod(folder.Path().c_str(), 0755);
        }
        if (!skipped.Runs(row.m_name,
                          row.m_otherAccount ? DrovoTest::OtherAccountCannotReach(folder.Path()) : std::string()))
        {
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const gid_t group = row.m_otherAccount ? other.m_gid : getegid();
        const std::string path = folder.Write("odbc.ini", "[a]\n");
        ASSERT_EQ(0, chown(folder.Path().c_str(), static_cast<uid_t>(-1), group));
        ASSERT_EQ(0, chmod(folder.Path().c_str(), 02775));
        ASSERT_EQ(0, chown(path.c_str(), static_cast<uid_t>(-1), group));
        ASSERT_EQ(0, chmod(path.c_str(), 0664));
        const std::string lock = path + ".lock";
        // A lock a turn of its account made: the file's writers take it over once that turn is gone.
        ASSERT_TRUE(LeaveKilledTurnsLockFile(path, row.m_otherAccount));
        ASSERT_EQ(0, chmod(path.c_str(), row.m_fileMode));
        if (row.m_otherAccount && !row.m_lockOfFilesGroup)
        {
            // Outside the file's group: root's group, which the other account is not in.
            ASSERT_EQ(0, chown(lock.c_str(), other.m_uid, gid_t{0}));
        }
        ASSERT_EQ(0, chmod(lock.c_str(), row.m_lockMode));
        std::unique_ptr<DrovoTest::LockHolderProcess> holder;
        if (row.m_heldByOwner)
        {
            holder = std::make_unique<DrovoTest::LockHolderProcess>(lock, O_RDWR, F_WRLCK, row.m_otherAccount);
            ASSERT_TRUE(holder->Ready());
        }
        const auto start = std::chrono::steady_clock::now();
        {
            FileTurn turn(path, (ETIMEDOUT == row.m_error) ? std::chrono::milliseconds{300} : TURN_LONG_BOUND);
            EXPECT_EQ(0 == row.m_error, turn.IsHeld()) << turn.GetFailureText();
            EXPECT_EQ(row.m_error, turn.GetError()) << turn.GetFailureText();
            if (EPERM == row.m_error)
            {
                EXPECT_LT(TurnElapsed(start), TURN_LONG_BOUND / 2) << "refused at once";
                EXPECT_NE(std::string::npos, turn.GetFailureText().find("another account")) << turn.GetFailureText();
            }
            if (ETIMEDOUT == row.m_error)
            {
                EXPECT_EQ(holder->Pid(), turn.GetHolder());
            }
        }
        if (EPERM == row.m_error)
        {
            EXPECT_EQ(0, access(lock.c_str(), F_OK)) << "a refused lock is left as it was";
            continue;
        }
        holder.reset();
        {
            FileTurn turn(path, TURN_LONG_BOUND);
            EXPECT_TRUE(turn.IsHeld()) << turn.GetFailureText();
        }
        EXPECT_EQ(-1, access(lock.c_str(), F_OK)) << "the turn removed the lock at its end";
        EXPECT_EQ((std::set<std::string>{"odbc.ini"}), TurnFolderNames(folder.Path()));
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

namespace
{
    // flock(1) on this machine, from PATH; empty where it is not installed.
    std::string FlockRecipeProgram()
    {
        const char* path = std::getenv("PATH");
        std::string folders = (nullptr == path) ? std::string("/usr/bin:/bin") : std::string(path);
        for (std::size_t at = 0; at <= folders.size();)
        {
            const std::size_t end = std::min(folders.find(':', at), folders.size());
            const std::string candidate = folders.substr(at, end - at) + "/flock";
            if ((end > at) && (0 == access(candidate.c_str(), X_OK)))
            {
                return candidate;
            }
            at = end + 1;
        }
        return std::string();
    }

    // A user's command run under flock(1) by a shell line, as the README gives it: the command says
    // "held" once flock(1) holds the lock, then holds it until its input ends.
    class FlockRecipeRun
    {
    public:
        explicit FlockRecipeRun(const std::string& in_line)
        {
            int input[2] = {-1, -1};
            int output[2] = {-1, -1};
            if ((0 != pipe2(input, O_CLOEXEC)) || (0 != pipe2(output, O_CLOEXEC)))
            {
                return;
            }
            m_child = fork();
            if (0 == m_child)
            {
                dup2(input[0], 0);
                dup2(output[1], 1);
                execl("/bin/sh", "sh", "-c", in_line.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            close(input[0]);
            close(output[1]);
            m_input = input[1];
            std::string said;
            char c = 0;
            while ((said.size() < 16) && (1 == read(output[0], &c, 1)) && ('\n' != c))
            {
                said += c;
            }
            close(output[0]);
            m_holding = ("held" == said);
        }

        // The command ends (its input closes), and flock(1) with it.
        ~FlockRecipeRun() { End(); }

        FlockRecipeRun(const FlockRecipeRun&) = delete;
        FlockRecipeRun& operator=(const FlockRecipeRun&) = delete;

        bool Holding() const { return m_holding; }

        void End()
        {
            if (m_input >= 0)
            {
                close(m_input);
                m_input = -1;
            }
            if (m_child > 0)
            {
                int status = 0;
                while ((m_child != waitpid(m_child, &status, 0)) && (EINTR == errno))
                {
                }
                m_child = -1;
            }
        }

    private:
        pid_t m_child = -1;
        int m_input = -1;
        bool m_holding = false;
    };
}

// The README's recipe for a command that must not run beside a save: the lock file made once 0600
// (install -m 600 /dev/null), then `flock -o` on it; a reader's command with `flock -s -o`. Before,
// the recipe let flock(1) make the file under the umask (0644), and a save waiting on it said after
// its bound to remove it: removed, the next save made a new lock file and ran beside the command.
// Each row runs flock(1) as the README writes it: the save's turn waits for the command, says what
// the README says, and once the command ends is had, with the user's lock file left as it was.
TEST(FileTurnTest, TheReadmesFlockRecipeMakesSavesWaitForTheCommand)
{
    const std::string flock = FlockRecipeProgram();
    if (flock.empty())
    {
        GTEST_SKIP() << "flock(1) is not installed";
    }
    const struct
    {
        const char* m_name;
        const char* m_made;  // how the lock file is made before flock(1) runs, if at all
        const char* m_flock; // flock(1)'s options
        bool m_narrow;       // the failure says to narrow it
    } rows[] = {
        {"made 0600, held exclusively", "install -m 600 /dev/null", "-o", false},
        {"made 0600, held shared by a reader's command", "install -m 600 /dev/null", "-s -o", false},
        {"made by flock(1) itself, 0644 under umask 022", nullptr, "-o", true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_name);
        const DrovoTest::TempFolder folder;
        const std::string path = folder.Write("odbc.ini", "[a]\nDriver=a\n");
        chmod(path.c_str(), 0600);
        const std::string lock = path + ".lock";
        std::string line = "umask 022 && ";
        if (nullptr != row.m_made)
        {
            line += std::string(row.m_made) + " '" + lock + "' && ";
        }
        line += "exec '" + flock + "' " + row.m_flock + " '" + lock + "' sh -c 'echo held; read line'";
        FlockRecipeRun command(line);
        ASSERT_TRUE(command.Holding()) << line;
        struct stat made = {};
        ASSERT_EQ(0, stat(lock.c_str(), &made));
        EXPECT_EQ(row.m_narrow ? 0644u : 0600u, made.st_mode & 07777);
        {
            const FileTurn turn(path, std::chrono::milliseconds{200});
            EXPECT_FALSE(turn.IsHeld()) << "a turn was had while the command ran";
            EXPECT_EQ(ETIMEDOUT, turn.GetError());
            const std::string& said = turn.GetFailureText();
            EXPECT_NE(std::string::npos, said.find("a flock on it")) << said;
            EXPECT_EQ(std::string::npos, said.find("remove it")) << said;
            EXPECT_EQ(row.m_narrow, std::string::npos != said.find("narrow it (chmod 0600 " + lock + ")")) << said;
        }
        if (row.m_narrow)
        {
            // What the failure says to do, while the command runs: the lock stays the command's.
            ASSERT_EQ(0, chmod(lock.c_str(), 0600));
            const FileTurn turn(path, std::chrono::milliseconds{200});
            EXPECT_FALSE(turn.IsHeld());
            EXPECT_EQ(std::string::npos, turn.GetFailureText().find("narrow it")) << turn.GetFailureText();
        }
        command.End();
        {
            const FileTurn turn(path, TURN_LONG_BOUND);
            ASSERT_TRUE(turn.IsHeld()) << turn.GetFailureText();
            EXPECT_TRUE(ReplaceFileWhole(path, "[b]\nDriver=b\n").Succeeded());
        }
        EXPECT_EQ("[b]\nDriver=b\n", DrovoTest::ReadFile(path));
        struct stat left = {};
        ASSERT_EQ(0, lstat(lock.c_str(), &left)) << "the user's lock file stays";
        EXPECT_EQ(made.st_ino, left.st_ino);
    }
}
