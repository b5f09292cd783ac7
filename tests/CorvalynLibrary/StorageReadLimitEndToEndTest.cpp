// Large results read at a process or thread limit, through the unixODBC driver manager and the
// Corvalyn driver library against the emulator: an application (StorageLimitChild.cpp) whose every
// new thread is refused (a seccomp filter answers EAGAIN, as a process limit does), or whose
// RLIMIT_NPROC leaves room for a few more processes (counted in a user namespace of its own, so
// that the count is the program's alone), or whose cgroup's pids.max does (a cgroup the test
// makes, where the account may). It reads a large result itself, over the road the driver
// chooses or over REST pages alone, or from a child of fork whose helper is held to the same limit;
// or it forks itself where exactly one more process fits, and that fork succeeds.
// Where REST pages can serve, the result is read whole over them, with one WARNING that names the
// limit; where nothing can, the read ends within its Timeout with an error that names the limit.
// Before, gRPC went on without the threads it could not start: the in-process read waited for ever
// in its read session (its deadline never fired), the child's read waited its whole Timeout for its
// helper's and ended with HYT00, a child without threads failed with a bare "Resource temporarily
// unavailable", and the REST road at the limit freed a page's task that a thread of its pool still
// ran; and the broker of the helpers, made in the application's first fork's preparation, took the
// one process slot left for that fork (EAGAIN).
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/PidsCgroup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Drovo::Emulator::Route;

    // The connection's Timeout: the bound of a read that nothing can serve.
    constexpr int LIMIT_TIMEOUT_SECONDS = 10;
    // Only detects a program that hangs (the reads' own bounds are inside it).
    constexpr std::chrono::seconds LIMIT_PROGRAM_BOUND(180);
    // The same where the close or the exit is what may hang: the program's read, close and exit fit
    // in a Timeout each, its child's bound (40 s) fits inside, and a hang costs a sweep less.
    constexpr std::chrono::seconds CLOSING_PROGRAM_BOUND(60);
    constexpr const char* LIMIT_NAMED = "a limit on processes and threads was reached";
    constexpr const char* REST_INSTEAD_AT_LIMIT =
        "The storage read API cannot serve this process now: the ";

    // CLOCK_MONOTONIC, which the program reads alike, in seconds.
    double MonotonicSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<double>(now.tv_sec) + (static_cast<double>(now.tv_nsec) / 1e9);
    }

    // The cgroup a row at in_limit runs in: one the test makes for "pids", none for other limits;
    // false, the reason added to io_skipped, where it cannot be made.
    bool CgroupOfRow(const char* in_limit, std::unique_ptr<DrovoTest::PidsCgroup>& out_cgroup, std::string& io_skipped)
    {
        if (std::string("pids") != in_limit)
        {
            return true;
        }
        out_cgroup = std::make_unique<DrovoTest::PidsCgroup>("drovo-limit");
        if (out_cgroup->Folder().empty())
        {
            io_skipped += std::string("\n- ") + in_limit + ": " + out_cgroup->Why();
            return false;
        }
        return true;
    }

    struct LimitCase
    {
        const char* m_limit;
        const char* m_road;
        // Whether the read is whole over REST pages (else it fails naming the limit).
        bool m_wholeOverRest;
    };

    class StorageReadLimitEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        void SetUp() override
        {
            Service().ClearFaults();
            Service().ClearJournal();
            Service().SetReadBlockRows(100);
        }

        // Runs the program at a limit (in_arguments after its connection string), logging at
        // LogLevel 3 into in_logs, made empty; the service's journal is cleared first. in_cgroup:
        // the folder of the cgroup the pids limit holds it in.
        static DrovoTest::ProgramRun RunAtLimit(const std::vector<std::string>& in_arguments,
                                                const std::filesystem::path& in_logs,
                                                const std::string& in_cgroup = std::string(),
                                                std::chrono::seconds in_bound = LIMIT_PROGRAM_BOUND)
        {
            Service().ClearJournal();
            std::filesystem::remove_all(in_logs);
            std::filesystem::create_directories(in_logs);
            std::vector<std::string> command = {
                DROVO_STORAGE_LIMIT_CHILD,
                ServiceAccountConnection("Timeout=" + std::to_string(LIMIT_TIMEOUT_SECONDS) +
                                         ";LogLevel=3;LogPath=" + in_logs.string() + ";")};
            command.insert(command.end(), in_arguments.begin(), in_arguments.end());
            const DrovoTest::EnvironmentWith environment({"DROVO_TEST_PIDS_CGROUP=" + in_cgroup});
            return DrovoTest::RunProgram(command, environment.Get(), s_folder + "/storage-limit.out", in_bound);
        }

        // Whether in_run says its limit cannot be made for this account or kernel; out_why: its reason.
        static bool CannotBeMade(const DrovoTest::ProgramRun& in_run, std::string& out_why)
        {
            if (!WIFEXITED(in_run.m_status) || (3 != WEXITSTATUS(in_run.m_status)))
            {
                return false;
            }
            out_why = in_run.m_output;
            while (!out_why.empty() && ('\n' == out_why.back()))
            {
                out_why.pop_back();
            }
            return true;
        }

        static std::size_t LaterPagesAtLimit()
        {
            std::size_t later = 0;
            for (const auto& page : Service().Journal(Route::GetQueryResults))
            {
                later += page.HasQuery("pageToken") ? 1 : 0;
            }
            return later;
        }

        // How many times the logs under in_folder say in_text.
        static std::size_t TimesLoggedAtLimit(const std::filesystem::path& in_folder, const std::string& in_text)
        {
            std::size_t told = 0;
            std::error_code error;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(in_folder, error))
            {
                std::ifstream file(entry.path());
                const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                for (std::size_t at = text.find(in_text); std::string::npos != at; at = text.find(in_text, at + 1))
                {
                    ++told;
                }
            }
            return told;
        }
    };

    TEST_F(StorageReadLimitEndToEndTest, ALargeResultAtAProcessLimitReadsOverRestPagesOrFailsNamingTheLimitInTime)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        const LimitCase cases[] = {
            // Not even REST pages can serve without a thread: an error within the Timeout.
            {"no-threads", "in-process", false},
            {"no-threads", "child", false},
            // Room for the REST road's few threads, not for the storage read API's.
            {"nproc", "in-process", true},
            {"nproc", "rest", true},
            {"nproc", "child", true},
            // The application's own fork with room for exactly one more process: the driver's
            // broker is made after that fork, where there is no room for it, and the child reads
            // REST pages told why.
            {"nproc", "application-fork", true},
            // The room taken between the road's choice and the first fetch (by gRPC's own threads,
            // or the application's): the module's refusal ends in REST pages, not in an error.
            {"nproc", "after-execute", true},
        };
        std::string skipped;
        for (const LimitCase& c : cases)
        {
            const std::string name = std::string(c.m_limit) + ", " + c.m_road;
            SCOPED_TRACE(name);
            const std::filesystem::path logs = std::filesystem::path(s_folder) / "limit-logs";
            const DrovoTest::ProgramRun run = RunAtLimit({c.m_limit, c.m_road}, logs);
            ASSERT_TRUE(run.m_ended) << run.m_output;
            std::string why;
            if (CannotBeMade(run, why))
            {
                skipped += " " + name + " (" + why + ");";
                continue;
            }
            ASSERT_TRUE(WIFEXITED(run.m_status) && (0 == WEXITSTATUS(run.m_status))) << run.m_output;
            for (const char* report : {"Sanitizer", "runtime error"})
            {
                EXPECT_EQ(std::string::npos, run.m_output.find(report)) << run.m_output;
            }
            // The read of the limited process: the last report line (the child's where the
            // application forked).
            const bool applicationFork = (std::string("application-fork") == c.m_road);
            const std::size_t at =
                applicationFork ? run.m_output.find("child processes=") : run.m_output.rfind("read rows=");
            ASSERT_NE(std::string::npos, at) << run.m_output;
            long long rows = -1;
            char state[8] = {};
            double seconds = -1;
            const std::size_t line = run.m_output.find("read rows=", at);
            ASSERT_NE(std::string::npos, line) << run.m_output;
            ASSERT_EQ(3, std::sscanf(run.m_output.c_str() + line, "read rows=%lld state=%7s seconds=%lf", &rows, state,
                                     &seconds))
                << run.m_output;
            EXPECT_LT(seconds, LIMIT_TIMEOUT_SECONDS) << run.m_output;
            // Where the application forked, it reads on at its limit (over REST pages: no room for
            // the storage read API's threads), as whole as its child.
            const std::size_t reads = applicationFork ? 2 : 1;
            if (applicationFork)
            {
                // The program alone, also after its read (a process that has not forked has no
                // broker); the child made the second; the broker, made after the fork, none (its
                // children read REST pages, told why), nor its helper.
                EXPECT_NE(std::string::npos, run.m_output.find("processes before=1 after-read=1 after-reap=1\n"))
                    << run.m_output;
                EXPECT_NE(std::string::npos, run.m_output.find("child processes=2 read rows=")) << run.m_output;
                const std::size_t on = run.m_output.rfind("read rows=");
                EXPECT_EQ(0, run.m_output.compare(on, 26, "read rows=1000 state=none ")) << run.m_output;
            }
            // The program's own read before its child's took the storage read API. A child whose
            // every thread a filter refuses (which no count shows) may have its helper, which the
            // filter does not hold, open a session before the child's own first thread is refused.
            const std::size_t ownSessions = (applicationFork || (std::string("child") == c.m_road)) ? 1 : 0;
            const std::size_t sessions = Service().Journal(Route::CreateReadSession).size();
            if ((std::string("no-threads") == c.m_limit) && (std::string("child") == c.m_road))
            {
                EXPECT_LE(sessions, ownSessions + 1) << run.m_output;
            }
            else
            {
                EXPECT_EQ(ownSessions, sessions) << run.m_output;
            }
            if (c.m_wholeOverRest)
            {
                EXPECT_EQ(1000, rows) << run.m_output;
                EXPECT_STREQ("none", state) << run.m_output;
                EXPECT_EQ(9 * reads, LaterPagesAtLimit()) << run.m_output;
                // The road's choice says why, once a read: not when REST pages were the road anyway.
                // The application's child, with no broker to start its helper, is told that (the
                // room for threads is judged at a first fetch that takes the storage road).
                EXPECT_EQ((std::string("rest") == c.m_road) ? 0u : (reads - (applicationFork ? 1 : 0)),
                          TimesLoggedAtLimit(logs, REST_INSTEAD_AT_LIMIT))
                    << run.m_output;
                if (applicationFork)
                {
                    EXPECT_EQ(1u, TimesLoggedAtLimit(logs, "no storage read helper can serve it")) << run.m_output;
                }
            }
            else
            {
                EXPECT_STREQ("HY000", state) << run.m_output;
                EXPECT_NE(std::string::npos, run.m_output.find(LIMIT_NAMED, at)) << run.m_output;
            }
        }
        if (!skipped.empty())
        {
            GTEST_SKIP() << "the other cases ran; these cannot be made for this account:" << skipped;
        }
    }
    // RLIMIT_NPROC, and a cgroup's pids.max, from the program's count up to 64 above it, in steps
    // that meet every room the road's needs make a window of (REST pages alone, the road's choice,
    // gRPC's start, the read session), in the program and in a forked child: every read is whole
    // (over REST pages with one WARNING where the storage read API cannot serve), or fails within
    // its Timeout naming the limit. The window where the road's choice found room and the session
    // did not is the after-execute row above; this sweep keeps every other room whole. Each limit
    // runs where this account can set it: RLIMIT_NPROC holds no process of root's, and a cgroup
    // can be made only by root or in a subtree given to the account.
    TEST_F(StorageReadLimitEndToEndTest, AtEveryProcessLimitNearTheRoadsNeedsALargeResultReadsWholeOrFailsNamingTheLimit)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        std::string failures;
        std::string skipped;
        for (const char* limit : {"nproc", "pids"})
        {
            bool made = true;
            for (const char* road : {"in-process", "child"})
            {
                if (!made)
                {
                    break;
                }
                for (const int room : {0, 8, 16, 20, 24, 28, 40, 64})
                {
                    const std::string name =
                        std::string(limit) + ", " + std::string(road) + " +" + std::to_string(room);
                    SCOPED_TRACE(name);
                    const std::filesystem::path logs = std::filesystem::path(s_folder) / "limit-logs";
                    std::unique_ptr<DrovoTest::PidsCgroup> cgroup;
                    if (!CgroupOfRow(limit, cgroup, skipped))
                    {
                        made = false;
                        break;
                    }
                    const DrovoTest::ProgramRun run = RunAtLimit({limit, road, std::to_string(room)}, logs,
                                                                 cgroup ? cgroup->Folder() : std::string());
                    ASSERT_TRUE(run.m_ended) << run.m_output;
                    std::string why;
                    if (CannotBeMade(run, why))
                    {
                        skipped += std::string("\n- ") + limit + ": " + why;
                        made = false;
                        break;
                    }
                    ASSERT_TRUE(WIFEXITED(run.m_status) && (0 == WEXITSTATUS(run.m_status))) << run.m_output;
                    const std::size_t at = run.m_output.rfind("read rows=");
                    ASSERT_NE(std::string::npos, at) << run.m_output;
                    long long rows = -1;
                    char state[8] = {};
                    double seconds = -1;
                    ASSERT_EQ(3, std::sscanf(run.m_output.c_str() + at, "read rows=%lld state=%7s seconds=%lf",
                                             &rows, state, &seconds))
                        << run.m_output;
                    const bool whole = (1000 == rows) && (std::string("none") == state);
                    const bool named = (std::string("HY000") == state) &&
                                       (std::string::npos != run.m_output.find(LIMIT_NAMED, at));
                    if ((!whole && !named) || (seconds >= LIMIT_TIMEOUT_SECONDS))
                    {
                        failures += "\n" + name + ": " + run.m_output.substr(at);
                    }
                    // With no room above its use, the limit held the program: no read session.
                    if ((0 == room) && (std::string("in-process") == road))
                    {
                        EXPECT_TRUE(Service().Journal(Route::CreateReadSession).empty()) << run.m_output;
                    }
                    // In the program, a read that took REST pages said why once.
                    if (whole && (std::string("in-process") == road) &&
                        Service().Journal(Route::CreateReadSession).empty())
                    {
                        EXPECT_EQ(1u, TimesLoggedAtLimit(logs, REST_INSTEAD_AT_LIMIT)) << run.m_output;
                    }
                }
            }
        }
        EXPECT_EQ("", failures);
        if (!skipped.empty())
        {
            GTEST_SKIP() << "the other limits ran; these cannot be set for this account:" << skipped;
        }
    }

    // The room taken between the execute (the storage read API's road chosen, its client started
    // ahead) and the first fetch, a few tasks above the count, by RLIMIT_NPROC and by a cgroup's
    // pids.max, in the program and in a forked child: each read is whole (REST pages) or fails
    // naming the limit, and its close and the process's exit each end within the Timeout. Before,
    // a gRPC channel made while the room went had threads counted that never started: the close
    // (or the exit) waited for them for ever, the limit long given back.
    TEST_F(StorageReadLimitEndToEndTest, RoomTakenAfterTheExecuteLeavesNoCloseOrExitWaiting)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        std::string failures;
        std::string skipped;
        for (const char* limit : {"nproc", "pids"})
        {
            bool made = true;
            for (const char* road : {"after-execute", "child-after-execute"})
            {
                for (int room = 1; made && (room <= 5); ++room)
                {
                    const std::string name =
                        std::string(limit) + ", " + std::string(road) + " +" + std::to_string(room);
                    SCOPED_TRACE(name);
                    const std::filesystem::path logs = std::filesystem::path(s_folder) / "limit-logs";
                    std::unique_ptr<DrovoTest::PidsCgroup> cgroup;
                    if (!CgroupOfRow(limit, cgroup, skipped))
                    {
                        made = false;
                        break;
                    }
                    const DrovoTest::ProgramRun run =
                        RunAtLimit({limit, road, std::to_string(room)}, logs, cgroup ? cgroup->Folder() : std::string(),
                                   CLOSING_PROGRAM_BOUND);
                    const double ended = MonotonicSeconds();
                    if (!run.m_ended)
                    {
                        failures += "\n" + name + ": hung (killed after " +
                                    std::to_string(CLOSING_PROGRAM_BOUND.count()) + " s): " + run.m_output;
                        continue;
                    }
                    std::string why;
                    if (CannotBeMade(run, why))
                    {
                        skipped += std::string("\n- ") + limit + ": " + why;
                        made = false;
                        break;
                    }
                    const std::size_t at = run.m_output.rfind("read rows=");
                    const std::size_t exiting = run.m_output.rfind("exit from=");
                    long long rows = -1;
                    char state[8] = {};
                    double seconds = -1;
                    double closed = -1;
                    long long exitFrom = 0;
                    if (!WIFEXITED(run.m_status) || (0 != WEXITSTATUS(run.m_status)) || (std::string::npos == at) ||
                        (std::string::npos == exiting) ||
                        (4 != std::sscanf(run.m_output.c_str() + at, "read rows=%lld state=%7s seconds=%lf closed=%lf",
                                          &rows, state, &seconds, &closed)) ||
                        (1 != std::sscanf(run.m_output.c_str() + exiting, "exit from=%lld", &exitFrom)))
                    {
                        failures += "\n" + name + ": " + run.m_output;
                        continue;
                    }
                    const bool whole = (1000 == rows) && (std::string("none") == state);
                    const bool named = (std::string("HY000") == state) &&
                                       (std::string::npos != run.m_output.find(LIMIT_NAMED, at));
                    // The child's own exit, as its parent saw it; then the program's.
                    double childExit = 0;
                    const std::size_t child = run.m_output.find("child exited seconds=", at);
                    const bool inChild = (std::string("child-after-execute") == road);
                    const bool childTimed =
                        !inChild || ((std::string::npos != child) &&
                                     (1 == std::sscanf(run.m_output.c_str() + child, "child exited seconds=%lf",
                                                       &childExit)));
                    const double exit = ended - (static_cast<double>(exitFrom) / 1e9);
                    if ((!whole && !named) || !childTimed || (seconds >= LIMIT_TIMEOUT_SECONDS) ||
                        (closed >= LIMIT_TIMEOUT_SECONDS) || (childExit >= LIMIT_TIMEOUT_SECONDS) ||
                        (exit >= LIMIT_TIMEOUT_SECONDS))
                    {
                        failures += "\n" + name + " (exit " + std::to_string(exit) + " s): " + run.m_output.substr(at);
                    }
                }
            }
        }
        EXPECT_EQ("", failures);
        if (!skipped.empty())
        {
            GTEST_SKIP() << "the other limits ran; these cannot be set for this account:" << skipped;
        }
    }
}
