// Children of fork of a process that read over the storage read API, through the unixODBC driver
// manager and the Corvalyn driver library against the emulator. The process that forks is a
// program of its own (StorageForkChild.cpp): it reads a large result, then frees every handle,
// keeps its connection with a result half read, or keeps a thread inside a fetch that waits on a
// silent row stream; it forks at once, or ten seconds later after a read over REST pages to its
// end. Every child connects anew and reads a large result whole, the first child's grandchild too,
// and the parent reads on after: its half-read result to its end and a new large result. A child
// cannot use the gRPC its parent used: the module's helper process serves its channels, so every
// read of every process takes the storage read API. Where the helper is not beside the module, the
// children read over REST pages instead, and say so in the log. Which road each read took is read
// from the emulator's journal once the program has ended: a read session per read over the storage
// read API, nine pages after the first per read over REST. Before, every child of a process that
// had read over the storage read API crashed in gRPC's executor (forked at once) or waited for ever
// in its first call (forked later).
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

extern char** environ;

namespace
{
    using Drovo::Emulator::Fault;
    using Drovo::Emulator::Route;

    // Only detects a program that hangs; each child's own bound is inside it.
    constexpr std::chrono::seconds FORK_PROGRAM_BOUND(600);
    constexpr int FORK_CHILDREN = 3;
    // Outlasts the run; the parent's free ends the silence early.
    constexpr std::chrono::milliseconds FORK_STALL = std::chrono::seconds(300);
    // The log's line, at WARNING, for a child's large result that no helper can serve.
    constexpr const char* REST_INSTEAD = "the result is read over REST pages instead";
    // The workers of the reaping and cannot-start layouts that read a result whole.
    constexpr std::size_t WHOLE_READERS = 2;

    namespace fs = std::filesystem;

    // A copy of the driver library and its module (and the helper, with in_helper) in in_folder,
    // which a connection names by its path: the copy's module can be taken away from under it.
    void CopyDriver(const fs::path& in_folder, bool in_helper)
    {
        const fs::path driver(DROVO_CORVALYN_LIBRARY);
        fs::create_directories(in_folder);
        for (const char* file : {"libcorvalynodbc.so", "libkevra_storage_read.so", "kevra_storage_read_helper"})
        {
            if (in_helper || (std::string("kevra_storage_read_helper") != file))
            {
                fs::copy_file(driver.parent_path() / file, in_folder / file, fs::copy_options::overwrite_existing);
            }
        }
        for (const auto& entry : fs::directory_iterator(driver.parent_path()))
        {
            if (entry.is_directory() && !fs::exists(in_folder / entry.path().filename()))
            {
                fs::create_directory_symlink(entry.path(), in_folder / entry.path().filename());
            }
        }
    }

    // in_connection, naming the copy in in_folder and logging at WARNING into in_folder/logs.
    std::string ConnectionOfCopy(std::string in_connection, const fs::path& in_folder)
    {
        const std::string named = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "}";
        EXPECT_EQ(0u, in_connection.find(named));
        in_connection.replace(0, named.size(), "Driver=" + (in_folder / "libcorvalynodbc.so").string());
        fs::remove_all(in_folder / "logs");
        fs::create_directories(in_folder / "logs");
        return in_connection + "LogLevel=3;LogPath=" + (in_folder / "logs").string() + ";";
    }

    // How many times the logs in in_folder say in_text.
    std::size_t TimesLogged(const fs::path& in_folder, const std::string& in_text)
    {
        std::size_t told = 0;
        for (const auto& entry : fs::recursive_directory_iterator(in_folder))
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

    struct StorageForkCase
    {
        const char* m_handles;
        const char* m_moment;
        // Read sessions of the parent: its first read, its held result, and its read after.
        std::size_t m_parentSessions;
        // Whether the children read over the storage read API (else over REST pages).
        bool m_childrenOnStorage;
        // Whether the driver library is one without the module's helper beside it.
        bool m_withoutHelper = false;
    };

    class StorageReadForkEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        void SetUp() override
        {
            Service().ClearFaults();
            Service().ClearJournal();
            Service().SetReadBlockRows(100);
        }

        void TearDown() override { Service().ClearFaults(); }

        // The pages read after the first ones, over every read.
        static std::size_t LaterPages()
        {
            std::size_t later = 0;
            for (const auto& page : Service().Journal(Route::GetQueryResults))
            {
                later += page.HasQuery("pageToken") ? 1 : 0;
            }
            return later;
        }
    };

    TEST_F(StorageReadForkEndToEndTest, ChildrenForkedAtAnyMomentReadLargeResultsAndTheParentReadsOn)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        const StorageForkCase cases[] = {
            {"freed", "at-once", 2, true},
            {"freed", "later", 2, true},
            {"held", "at-once", 3, true},
            {"held", "later", 3, true},
            {"fetching", "at-once", 3, true},
            // The parent never used gRPC: its only read session is its read after.
            {"rest-only", "at-once", 1, true},
            {"held", "at-once", 3, false, true},
        };
        // A copy of the driver library and its module, without the helper.
        const fs::path withoutHelper = fs::path(s_folder) / "without-helper";
        CopyDriver(withoutHelper, false);
        ASSERT_TRUE(fs::exists(fs::path(DROVO_CORVALYN_LIBRARY).parent_path() / "kevra_storage_read_helper"));
        for (const StorageForkCase& c : cases)
        {
            SCOPED_TRACE(std::string(c.m_handles) + ", " + c.m_moment);
            Service().ClearFaults();
            Service().ClearJournal();
            if (std::string("fetching") == c.m_handles)
            {
                // The parent's second row stream goes silent after its first block.
                Fault stall;
                stall.kind = Fault::Kind::StallStream;
                stall.delay = FORK_STALL;
                stall.call = 2;
                stall.blocks = 1;
                Service().AddFault(Route::ReadRows, stall);
            }
            std::string connection = ServiceAccountConnection();
            if (c.m_withoutHelper)
            {
                connection = ConnectionOfCopy(connection, withoutHelper);
            }
            const DrovoTest::ProgramRun run = DrovoTest::RunProgram(
                {DROVO_STORAGE_FORK_CHILD, connection, c.m_handles, c.m_moment, std::to_string(FORK_CHILDREN)},
                environ, s_folder + "/storage-fork.out", FORK_PROGRAM_BOUND);
            ASSERT_TRUE(run.m_ended) << run.m_output;
            EXPECT_TRUE(WIFEXITED(run.m_status) && (0 == WEXITSTATUS(run.m_status))) << run.m_output;
            int forked = 0;
            int hung = -1;
            int failed = -1;
            int inSanitizer = -1;
            const std::size_t counts = run.m_output.find("children forked=");
            ASSERT_NE(std::string::npos, counts) << run.m_output;
            ASSERT_EQ(4, std::sscanf(run.m_output.c_str() + counts,
                                     "children forked=%d hung=%d failed=%d in-sanitizer=%d", &forked, &hung, &failed,
                                     &inSanitizer))
                << run.m_output;
            EXPECT_EQ(FORK_CHILDREN, forked);
            EXPECT_EQ(0, hung) << run.m_output;
            EXPECT_EQ(0, failed) << run.m_output;
            // A child that waits for ever inside the sanitizer's runtime (TestSupport/ChildProcess.h)
            // read nothing; the reads are counted exactly without such children.
            EXPECT_GT(FORK_CHILDREN, inSanitizer) << run.m_output;
            EXPECT_NE(std::string::npos, run.m_output.find("parent failed=0")) << run.m_output;
            for (const char* report : {"Sanitizer", "runtime error"})
            {
                EXPECT_EQ(std::string::npos, run.m_output.find(report)) << run.m_output;
            }
            // The children and the first one's grandchild.
            const std::size_t childReads = FORK_CHILDREN + 1;
            std::size_t laterPages = 0;
            for (const auto& page : Service().Journal(Route::GetQueryResults))
            {
                laterPages += page.HasQuery("pageToken") ? 1 : 0;
            }
            const std::size_t sessions = Service().Journal(Route::CreateReadSession).size();
            if (0 != inSanitizer)
            {
                std::printf("%d children of %d waited in the sanitizer's runtime\n", inSanitizer, FORK_CHILDREN);
                // Every read took one road whole: a session, or nine pages after the first.
                EXPECT_EQ(0u, laterPages % 9) << laterPages;
                EXPECT_LE(c.m_parentSessions, sessions);
            }
            else if (c.m_childrenOnStorage)
            {
                // The children's and the grandchild's, besides the parent's; no read over REST pages
                // (the parent's read before a later fork came in one page).
                EXPECT_EQ(c.m_parentSessions + childReads, sessions);
                EXPECT_EQ(0u, laterPages);
            }
            else
            {
                EXPECT_EQ(c.m_parentSessions, sessions);
                // 1000 rows in pages of 100: nine pages after the first, for every child.
                EXPECT_EQ(9 * childReads, laterPages);
                // Each child's road is told in its log.
                const std::size_t told = TimesLogged(withoutHelper / "logs", REST_INSTEAD);
                EXPECT_EQ(childReads, told);
            }
        }
    }

    // An application that reaps its own children (PID 1 of a container without an init, or a child
    // subreaper) after its read over the storage read API: its workers read through helpers and
    // end with _exit or a signal, the first with two results open (one helper serves both) and a
    // grandchild that outlives it.
    // Its wait() returns its workers and that grandchild and nothing else, no zombie is left, and
    // the first worker's helper ends though the grandchild lives. Before, each helper detached from
    // its worker and was left to the application: wait() returned helpers, which stayed zombies,
    // and a grandchild kept its parent's helper for as long as it lived.
    TEST_F(StorageReadForkEndToEndTest, AnApplicationThatReapsItsChildrenGetsOnlyItsWorkersAndNoHelperOutlivesOne)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        // A layout this account cannot make is reported after the others ran, so that a run as
        // another account (CI's root rerun of the skipped cases) runs it.
        std::string skipped;
        for (const char* layout : {"subreaper", "pid1"})
        {
            SCOPED_TRACE(layout);
            Service().ClearJournal();
            const DrovoTest::ProgramRun run = DrovoTest::RunProgram(
                {DROVO_STORAGE_FORK_CHILD, ServiceAccountConnection(), layout}, environ,
                s_folder + "/storage-reaping.out", FORK_PROGRAM_BOUND);
            ASSERT_TRUE(run.m_ended) << run.m_output;
            if (WIFEXITED(run.m_status) && (3 == WEXITSTATUS(run.m_status)))
            {
                // Only the PID namespace needs the user namespace an ordinary account makes.
                ASSERT_STREQ("pid1", layout) << run.m_output;
                std::string why = run.m_output;
                while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back())))
                {
                    why.pop_back();
                }
                skipped += " the PID 1 layout (" + why + ")";
                continue;
            }
            EXPECT_TRUE(WIFEXITED(run.m_status) && (0 == WEXITSTATUS(run.m_status))) << run.m_output;
            EXPECT_NE(std::string::npos, run.m_output.find("others=0 failed=0 kept=0 zombies=0")) << run.m_output;
            for (const char* report : {"Sanitizer", "runtime error"})
            {
                EXPECT_EQ(std::string::npos, run.m_output.find(report)) << run.m_output;
            }
            // The application's read, the first worker's two and the whole reads: all over the
            // storage read API.
            EXPECT_EQ(3 + WHOLE_READERS, Service().Journal(Route::CreateReadSession).size()) << run.m_output;
            EXPECT_EQ(0u, LaterPages());
        }
        if (!skipped.empty())
        {
            GTEST_SKIP() << "the other layouts ran; this account cannot make a user namespace for" << skipped;
        }
    }

    // A child that takes back the descriptors it inherited, as daemons and servers do after their
    // fork: it closes every one above 2 and opens nothing, or fills those numbers with TCP
    // connections or socket pairs of its own, or dup2()s a socket of its own onto each; or it does
    // so once its helper has started, and reads again. Its objects receive not one byte of the
    // driver's, and every read is whole within a short bound: the socket to the broker is gone, so
    // the read after takes REST pages, with one WARNING naming why. Before, the driver sent its
    // request for a helper into the child's own connection or socket pair ("H" and two
    // descriptors), then waited ten seconds for an answer that never came; after the helper had
    // started, it sent its channel into the driver's own TLS connection, and the read failed.
    TEST_F(StorageReadForkEndToEndTest, AChildThatTookBackItsDescriptorsGetsNoByteOfTheDriverAndReadsWhole)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        struct Layout
        {
            const char* m_name;
            // The child's reads through its helper (before it took its descriptors back).
            std::size_t m_helperReads;
        };
        const Layout layouts[] = {{"closed", 0},  {"tcp", 0}, {"pair", 0}, {"dup2", 0}, {"after-helper-closed", 1},
                                  {"after-helper-pair", 1}};
        // A stall was ten seconds at least.
        constexpr double READ_BOUND_SECONDS = 8;
        const fs::path copy = fs::path(s_folder) / "descriptors";
        CopyDriver(copy, true);
        for (const Layout& layout : layouts)
        {
            SCOPED_TRACE(layout.m_name);
            Service().ClearJournal();
            const DrovoTest::ProgramRun run = DrovoTest::RunProgram(
                {DROVO_STORAGE_FORK_CHILD, ConnectionOfCopy(ServiceAccountConnection(), copy), "descriptors",
                 layout.m_name},
                environ, s_folder + "/storage-descriptors.out", FORK_PROGRAM_BOUND);
            ASSERT_TRUE(run.m_ended) << run.m_output;
            EXPECT_TRUE(WIFEXITED(run.m_status) && (0 == WEXITSTATUS(run.m_status))) << run.m_output;
            EXPECT_NE(std::string::npos, run.m_output.find("children forked=1 hung=0 failed=0")) << run.m_output;
            long long first = -1;
            long long rows = -1;
            double seconds = -1;
            long waiting = -1;
            const std::size_t report = run.m_output.find("layout=");
            ASSERT_NE(std::string::npos, report) << run.m_output;
            ASSERT_EQ(4, std::sscanf(run.m_output.c_str() + run.m_output.find(' ', report),
                                     " first=%lld rows=%lld seconds=%lf waiting=%ld", &first, &rows, &seconds,
                                     &waiting))
                << run.m_output;
            EXPECT_EQ(0, waiting) << run.m_output;
            EXPECT_EQ(1000, rows) << run.m_output;
            EXPECT_GT(READ_BOUND_SECONDS, seconds) << run.m_output;
            // The application's read and the child's reads through its helper took the storage read
            // API; the read after the descriptors were taken back, nine pages after the first.
            EXPECT_EQ(1 + layout.m_helperReads, Service().Journal(Route::CreateReadSession).size()) << run.m_output;
            EXPECT_EQ(9u, LaterPages());
            EXPECT_EQ(1u, TimesLogged(copy / "logs", REST_INSTEAD));
            EXPECT_EQ(1u, TimesLogged(copy / "logs", "the broker cannot be reached"));
        }
    }

    // Workers whose helper cannot start read their large results whole over REST pages, with one
    // WARNING each: the broker stopped (the start's wait is bounded), its helper's start answered
    // EAGAIN (a process limit), a helper that exits 1 (its module gone), a helper program of another
    // build, which speaks another version of the wire (refused, both versions named). Before, such
    // a read failed with 08S01 after seconds of retries, and a helper of another wire was taken at
    // its word. A broker that was killed is reaped at the next fork, which starts another: the
    // workers read through helpers again, and no zombie is left. A broker that ended at a kernel
    // call that failed (ppoll refused to the application's thread that forks, and so to the
    // broker) is reaped and not made again: 20 forks make one broker and leave no zombie. Before,
    // every fork made a broker that ended at once.
    TEST_F(StorageReadForkEndToEndTest, WorkersWhoseHelperCannotStartReadOverRestPagesWithOneWarningEach)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        for (const char* fault : {"eagain", "exit1", "stopped", "killed", "wire", "ppoll"})
        {
            SCOPED_TRACE(fault);
            Service().ClearJournal();
            const fs::path copy = fs::path(s_folder) / (std::string("cannot-start-") + fault);
            CopyDriver(copy, true);
            if (std::string("wire") == fault)
            {
                // The program answers as a helper of the next version of the wire.
                fs::copy_file(DROVO_STORAGE_FORK_CHILD, copy / "kevra_storage_read_helper",
                              fs::copy_options::overwrite_existing);
            }
            const DrovoTest::ProgramRun run = DrovoTest::RunProgram(
                {DROVO_STORAGE_FORK_CHILD, ConnectionOfCopy(ServiceAccountConnection(), copy), "cannot-start", fault,
                 (copy / "libkevra_storage_read.so").string()},
                environ, s_folder + "/storage-cannot-start.out", FORK_PROGRAM_BOUND);
            ASSERT_TRUE(run.m_ended) << run.m_output;
            EXPECT_TRUE(WIFEXITED(run.m_status) && (0 == WEXITSTATUS(run.m_status))) << run.m_output;
            int inSanitizer = -1;
            const std::size_t counts = run.m_output.find("hung=0 failed=0 in-sanitizer=");
            ASSERT_NE(std::string::npos, counts) << run.m_output;
            ASSERT_EQ(1, std::sscanf(run.m_output.c_str() + counts, "hung=0 failed=0 in-sanitizer=%d", &inSanitizer));
            EXPECT_NE(std::string::npos, run.m_output.find("zombies=0")) << run.m_output;
            if (std::string("ppoll") == fault)
            {
                EXPECT_NE(std::string::npos, run.m_output.find("brokers=1")) << run.m_output;
            }
            // A worker that waits for ever inside the sanitizer's runtime read nothing.
            const std::size_t readers = WHOLE_READERS - static_cast<std::size_t>(inSanitizer);
            if (std::string("killed") == fault)
            {
                EXPECT_EQ(1 + readers, Service().Journal(Route::CreateReadSession).size()) << run.m_output;
                EXPECT_EQ(0u, LaterPages());
                EXPECT_EQ(0u, TimesLogged(copy / "logs", REST_INSTEAD));
                continue;
            }
            // Only the application's read took the storage read API; each worker's took nine pages
            // after the first, and said so once.
            EXPECT_EQ(1u, Service().Journal(Route::CreateReadSession).size()) << run.m_output;
            EXPECT_EQ(9 * readers, LaterPages());
            EXPECT_EQ(readers, TimesLogged(copy / "logs", REST_INSTEAD));
            if (std::string("wire") == fault)
            {
                // Both versions are named: the helper's ("speaks version N of the wire ...") and the
                // module's.
                EXPECT_EQ(readers, TimesLogged(copy / "logs", " of the wire between the module and its helper, and "
                                                              "this process's module version "));
            }
        }
    }

    // "app 2>&1 | cat" ends with the application while the application's background child (which
    // pointed its own standard streams at /dev/null) lives on and reads through its helper: no
    // process of the driver's holds the application's standard error. Before, the broker kept it
    // for the child's life (and the application's folder).
    TEST_F(StorageReadForkEndToEndTest, APipelineEndsWithTheApplicationWhileItsBackgroundChildLives)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        constexpr auto PIPELINE_ENDS_WITHIN = std::chrono::seconds(2);
        constexpr auto PIPELINE_BOUND = std::chrono::seconds(120);
        using Clock = std::chrono::steady_clock;
        int out[2] = {-1, -1};
        ASSERT_EQ(0, ::pipe2(out, O_CLOEXEC));
        const std::string connection = ServiceAccountConnection();
        const char* const arguments[] = {DROVO_STORAGE_FORK_CHILD, connection.c_str(), "background", "at-once", "0",
                                         nullptr};
        const pid_t app = ::fork();
        if (0 == app)
        {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::execve(DROVO_STORAGE_FORK_CHILD, const_cast<char* const*>(arguments), environ);
            ::_exit(127);
        }
        ::close(out[1]);
        ASSERT_LT(0, app);
        std::string output;
        std::optional<Clock::time_point> exited;
        std::optional<Clock::time_point> ended;
        int status = 0;
        const Clock::time_point until = Clock::now() + PIPELINE_BOUND;
        while (!ended && (Clock::now() < until))
        {
            pollfd reading{out[0], POLLIN, 0};
            if ((0 < ::poll(&reading, 1, 50)) && (0 != reading.revents))
            {
                char piece[4096];
                const ssize_t got = ::read(out[0], piece, sizeof(piece));
                if (0 == got)
                {
                    ended = Clock::now();
                }
                output.append(piece, (0 < got) ? static_cast<std::size_t>(got) : 0);
            }
            if (!exited && (app == ::waitpid(app, &status, WNOHANG)))
            {
                exited = Clock::now();
            }
        }
        ::close(out[0]);
        if (!exited && (app == ::waitpid(app, &status, 0)))
        {
            exited = Clock::now();
        }
        const std::size_t at = output.find("background child=");
        const pid_t child = (std::string::npos == at) ? 0 : static_cast<pid_t>(std::atol(output.c_str() + at + 17));
        const bool childLived = (0 < child) && (0 == ::kill(child, 0));
        if (0 < child)
        {
            ::kill(child, SIGKILL);
        }
        ASSERT_TRUE(exited.has_value()) << output;
        EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status))) << output;
        EXPECT_TRUE(childLived) << "the background child had ended: " << output;
        ASSERT_TRUE(ended.has_value()) << "the pipeline did not end within "
                                       << std::chrono::duration_cast<std::chrono::seconds>(PIPELINE_BOUND).count()
                                       << " s: " << output;
        EXPECT_LT(*ended - *exited, PIPELINE_ENDS_WITHIN)
            << "the pipeline ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(*ended - *exited).count()
            << " ms after the application: " << output;
    }
}
