// The turn a change of odbc.ini takes (ChangeDataSourceFile): no account that cannot write the file
// can hold it, nothing planted at the lock's name stalls it, a holder keeps a save no longer than
// the bound and is named, and nothing stays beside the file. Before, the lock file took odbc.ini's
// mode (0644: any account could take a read lock on it and stall every save for ever), a FIFO at its
// name blocked the open, and the lock file stayed beside the file, in the dotfiles repository of a
// linked ~/.odbc.ini too. Each save runs in a child process with a bound, as a stalled one never
// returns.
#include "Driver/Setup/DSDataSourceFileChange.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/Gate.h"
#include "TestSupport/LockHolderProcess.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TurnHolder.h"
#include "Tools/fileturn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    namespace DS = Drovo::DriverSupport;

    const std::string TURN_OLD_CONTENT = "[Kept]\nDriver=Corvalyn ODBC Driver\nDescription=caf\xC3\xA9\n";

    std::string TurnFileText(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    std::set<std::string> TurnFolderEntries(const std::string& in_folder)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(in_folder))
        {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // What a save in a child process came to: 'L' landed, 'R' refused, 'U' unreadable, 'F' failed (its reason
    // after it), or nothing when it did not return within the bound and was killed.
    std::string SaveInChild(const std::string& in_file)
    {
        int result[2] = {-1, -1};
        if (0 != ::pipe(result))
        {
            return std::string();
        }
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (0 == child)
        {
            ::close(result[0]);
            const DS::DSDataSourceEntryChange change{"Nouveau", {{"Driver", "Corvalyn ODBC Driver"}, {"Catalog", "ventes-\xC3\xA9t\xC3\xA9"}}, false};
            const DS::DSFileChangeResult outcome = DS::ChangeDataSourceFile(in_file, change);
            const char kinds[] = {'L', 'R', 'U', 'F'};
            const std::string said = kinds[static_cast<int>(outcome.m_outcome)] + outcome.m_reason;
            static_cast<void>(::write(result[1], said.data(), said.size()));
            ::_exit(0);
        }
        ::close(result[1]);
        int status = 0;
        const bool ended = DrovoTest::WaitForChild(child, status, std::chrono::seconds(30));
        std::string said;
        char buffer[512];
        for (ssize_t count = 0; ended && ((count = ::read(result[0], buffer, sizeof(buffer))) > 0);)
        {
            said.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(result[0]);
        return said;
    }

    TEST(DSDataSourceFileTurnTest, ALockFileAnyAccountCanHoldNoLongerStallsASave)
    {
        // A killed save's lock file, with the file's mode (as the driver once made it): any account
        // can read-lock it, yet the save goes on. A file the driver did not make at that name is
        // not the driver's to replace: held so, the save fails at once saying what to do.
        const struct
        {
            const char* m_name;
            bool m_asOther;
            bool m_saves; // a save made it (else the user's own file)
        } rows[] = {
            {"a read lock of another process of the account", false, true},
            {"a read lock of another account", true, true},
            {"a read lock on the user's own file: the save fails at once naming it", false, false},
        };
        DrovoTest::RowsNotTried skipped;
        for (const auto& row : rows)
        {
            const DrovoTest::TempDir folder;
            ::chmod(folder.Path().c_str(), 0755);
            if (!skipped.Runs(row.m_name, row.m_asOther ? DrovoTest::OtherAccountCannotReach(folder.Path()) : std::string()))
            {
                continue;
            }
            SCOPED_TRACE(row.m_name);
            const std::string file = folder.Write("odbc.ini", TURN_OLD_CONTENT);
            ::chmod(file.c_str(), 0644);
            if (row.m_saves)
            {
                const auto killed = DrovoTest::TurnHolder(file);
                ASSERT_TRUE(killed->Ready());
                killed->Kill();
            }
            else
            {
                folder.Write("odbc.ini.lock", "");
            }
            ::chmod((file + ".lock").c_str(), 0644);
            const DrovoTest::LockHolderProcess holder(file + ".lock", O_RDONLY, F_RDLCK, row.m_asOther);
            ASSERT_TRUE(holder.Ready());
            const std::string said = SaveInChild(file);
            ASSERT_FALSE(said.empty()) << "the save did not return";
            if (!row.m_saves)
            {
                EXPECT_EQ('F', said[0]) << said;
                EXPECT_NE(std::string::npos, said.find(file + ".lock")) << said;
                EXPECT_NE(std::string::npos, said.find("remove it")) << said;
                EXPECT_EQ(TURN_OLD_CONTENT, TurnFileText(file));
                EXPECT_EQ((std::set<std::string>{"odbc.ini", "odbc.ini.lock"}), TurnFolderEntries(folder.Path()));
                continue;
            }
            EXPECT_EQ('L', said[0]) << said;
            EXPECT_NE(std::string::npos, TurnFileText(file).find("[Nouveau]"));
            EXPECT_EQ((std::set<std::string>{"odbc.ini"}), TurnFolderEntries(folder.Path()));
        }
    }

    TEST(DSDataSourceFileTurnTest, AThingPlantedAtTheLocksNameFailsTheSaveAtOnceNamingIt)
    {
        const struct
        {
            const char* m_name;
            DrovoTest::PlantedKind m_planted;
            const char* m_words;
        } rows[] = {
            {"a FIFO", DrovoTest::PlantedKind::Fifo, "FIFO"},
            {"a symbolic link", DrovoTest::PlantedKind::SymbolicLink, "symbolic link"},
            {"another account's file", DrovoTest::PlantedKind::OtherAccountsFile, "another account"},
        };
        DrovoTest::RowsNotTried skipped;
        for (const auto& row : rows)
        {
            if (!skipped.Runs(row.m_name, DrovoTest::PlantedKindUnavailable(row.m_planted)))
            {
                continue;
            }
            SCOPED_TRACE(row.m_name);
            const DrovoTest::TempDir folder;
            const std::string file = folder.Write("odbc.ini", TURN_OLD_CONTENT);
            const DrovoTest::PlantedFile planted(row.m_planted, file + ".lock", "planted\n", 0600);
            const std::string said = SaveInChild(file);
            ASSERT_FALSE(said.empty()) << "the save did not return";
            EXPECT_EQ('F', said[0]) << said;
            EXPECT_NE(std::string::npos, said.find(file + ".lock")) << said;
            EXPECT_NE(std::string::npos, said.find(row.m_words)) << said;
            EXPECT_EQ(TURN_OLD_CONTENT, TurnFileText(file));
        }
    }

    // The command in the last parentheses of a refusal that begin with one ("rm ...", "chattr ..."),
    // or "".
    std::string NamedRemedy(const std::string& in_said)
    {
        std::string command;
        for (std::size_t open = in_said.find('('); std::string::npos != open; open = in_said.find('(', open + 1))
        {
            const std::size_t close = in_said.find(')', open);
            const std::string inside = in_said.substr(open + 1, close - open - 1);
            if (inside.starts_with("rm ") || inside.starts_with("chattr "))
            {
                command = inside;
            }
        }
        return command;
    }

    // Before: a folder at the lock's name was to be removed with "rm", which leaves a folder (rm:
    // cannot remove: Is a directory), and a file marked immutable failed the save with "Operation
    // not permitted" and no remedy (rm fails on it, root's too). Now the refusal names a command that
    // removes what lies there, and once it ran the next save lands.
    TEST(DSDataSourceFileTurnTest, TheRemedyALockRefusalNamesWorks)
    {
        const struct
        {
            const char* m_name;
            const char* m_plant; // run in the folder; the lock's name is odbc.ini.lock
            const char* m_words;
        } rows[] = {
            {"an empty folder", "mkdir odbc.ini.lock", "a folder"},
            {"a folder holding a file", "mkdir odbc.ini.lock && echo x > odbc.ini.lock/inside", "a folder"},
            {"a file marked immutable", "echo x > odbc.ini.lock && chmod 600 odbc.ini.lock && chattr +i odbc.ini.lock",
             "immutable"},
            {"a file marked append-only", "echo x > odbc.ini.lock && chmod 600 odbc.ini.lock && chattr +a odbc.ini.lock",
             "append-only"},
        };
        DrovoTest::RowsNotTried skipped;
        for (const auto& row : rows)
        {
            const DrovoTest::TempDir folder;
            const std::string file = folder.Write("odbc.ini", TURN_OLD_CONTENT);
            const std::string plant = "cd '" + folder.Path() + "' && (" + row.m_plant + ") 2>/dev/null";
            const bool planted = 0 == std::system(plant.c_str());
            if (!skipped.Runs(row.m_name, planted ? std::string()
                                                  : std::string("it cannot be made here (a mark needs root and a file "
                                                                "system that keeps marks)")))
            {
                // A plant made in part goes with the folder.
                EXPECT_EQ(0, std::system(("chattr -i -a '" + file + ".lock' 2>/dev/null; true").c_str()));
                continue;
            }
            SCOPED_TRACE(row.m_name);
            const std::string said = SaveInChild(file);
            ASSERT_FALSE(said.empty()) << "the save did not return";
            EXPECT_EQ('F', said[0]) << said;
            EXPECT_NE(std::string::npos, said.find(row.m_words)) << said;
            const std::string remedy = NamedRemedy(said);
            EXPECT_NE(std::string::npos, remedy.find(file + ".lock")) << said;
            const bool ran = !remedy.empty() && (0 == std::system((remedy + " 2>&1").c_str()));
            EXPECT_TRUE(ran) << remedy;
            if (!ran)
            {
                EXPECT_EQ(0, std::system(("chattr -i -a '" + file + ".lock' 2>/dev/null; rm -rf '" + file + ".lock'").c_str()));
                continue;
            }
            const std::string again = SaveInChild(file);
            ASSERT_FALSE(again.empty()) << "the save did not return";
            EXPECT_EQ('L', again[0]) << again;
            EXPECT_EQ((std::set<std::string>{"odbc.ini"}), TurnFolderEntries(folder.Path()));
        }
    }

    TEST(DSDataSourceFileTurnTest, AHolderKeepsASaveNoLongerThanTheBoundAndIsNamed)
    {
        const DrovoTest::TempDir folder;
        const std::string file = folder.Write("odbc.ini", TURN_OLD_CONTENT);
        ::chmod(file.c_str(), 0600);
        // The lock file of a save of another process of the account that holds its turn.
        folder.Write("odbc.ini.lock", "");
        ::chmod((file + ".lock").c_str(), 0600);
        const DrovoTest::LockHolderProcess holder(file + ".lock", O_RDWR, F_WRLCK, false);
        ASSERT_TRUE(holder.Ready());
        const auto start = std::chrono::steady_clock::now();
        const std::string said = SaveInChild(file);
        ASSERT_FALSE(said.empty()) << "the save did not return";
        EXPECT_GE(std::chrono::steady_clock::now() - start, Drovo::Support::FILE_TURN_BOUND);
        EXPECT_EQ('F', said[0]) << said;
        EXPECT_NE(std::string::npos, said.find(file + ".lock is held by process " + std::to_string(holder.Pid())))
            << said;
        EXPECT_EQ(TURN_OLD_CONTENT, TurnFileText(file));
    }

    TEST(DSDataSourceFileTurnTest, ASaveThroughALinkedDotfileLeavesNothingBesideEither)
    {
        const DrovoTest::TempDir folder;
        const std::string target = folder.Write("dotfiles/odbc.ini", TURN_OLD_CONTENT);
        const std::string link = folder.Path("home/.odbc.ini");
        std::filesystem::create_directories(folder.Path("home"));
        ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
        const std::string said = SaveInChild(link);
        ASSERT_FALSE(said.empty()) << "the save did not return";
        EXPECT_EQ('L', said[0]) << said;
        EXPECT_EQ((std::set<std::string>{"odbc.ini"}), TurnFolderEntries(folder.Path("dotfiles")));
        EXPECT_EQ((std::set<std::string>{".odbc.ini"}), TurnFolderEntries(folder.Path("home")));
        struct stat status = {};
        ASSERT_EQ(0, ::lstat(link.c_str(), &status));
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    }

    TEST(DSDataSourceFileTurnTest, AnotherThreadsSaveKeepsASaveNoLongerThanTheBound)
    {
        // Before, a thread waited for the process's save lock without a bound while another thread's
        // save was held up.
        const DrovoTest::TempDir folder;
        const std::string file = folder.Write("odbc.ini", TURN_OLD_CONTENT);
        const DS::DSDataSourceEntryChange change{"Nouveau", {{"Driver", "Corvalyn ODBC Driver"}}, false};
        DrovoTest::Gate heldInside;
        std::thread first(
            [&]
            {
                // Held inside its turn, once its text landed.
                DS::ChangeDataSourceFile(file, change, [&heldInside] { heldInside.Pass(); });
            });
        heldInside.AwaitWaiting(1);
        std::promise<DS::DSFileChangeResult> secondResult;
        std::future<DS::DSFileChangeResult> second = secondResult.get_future();
        std::thread secondThread(
            [&]
            {
                secondResult.set_value(DS::ChangeDataSourceFile(file, change));
            });
        // A bound against a hung test only: the save is expected back after its own bound.
        const bool returned =
            (std::future_status::ready == second.wait_for(Drovo::Support::FILE_TURN_BOUND + std::chrono::seconds(25)));
        heldInside.Open();
        first.join();
        secondThread.join();
        ASSERT_TRUE(returned) << "the second save did not return while the first was held";
        const DS::DSFileChangeResult result = second.get();
        EXPECT_EQ(DS::DSFileChangeOutcome::Failed, result.m_outcome);
        // Threads take the file's turn as processes do: the reason names its lock.
        EXPECT_NE(std::string::npos, result.m_reason.find(file + ".lock")) << result.m_reason;
    }
}
