// A process that read over the storage read API, through the unixODBC driver manager and the
// Corvalyn driver library against the emulator, ends with its own status at its ordinary exit, and
// the sanitizers' checks at exit find nothing: no leak of gRPC's objects or of what gRPC's threads
// hold of OpenSSL, and no crash, run after run. The process is a program of its own
// (StorageForkChild.cpp, without a fork). gRPC's teardown, were it started when the last channel
// ends, could still be ending gRPC's threads on a thread of gRPC's own while the process exits.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <string>

extern char** environ;

namespace
{
    using Drovo::Emulator::Route;

    // Only detects a program that hangs.
    constexpr std::chrono::seconds EXIT_PROGRAM_BOUND(300);
    constexpr int EXIT_RUNS = 10;

    class StorageReadExitEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    };

    TEST_F(StorageReadExitEndToEndTest, AProcessThatReadOverTheStorageReadApiExitsWithNoLeakAndNoCrash)
    {
        Service().SetReadBlockRows(100);
        for (int run = 0; run < EXIT_RUNS; ++run)
        {
            SCOPED_TRACE(run);
            Service().ClearJournal();
            const DrovoTest::ProgramRun ended =
                DrovoTest::RunProgram({DROVO_STORAGE_FORK_CHILD, ServiceAccountConnection(), "exit", "at-once", "0"},
                                      environ, s_folder + "/storage-exit.out", EXIT_PROGRAM_BOUND);
            ASSERT_TRUE(ended.m_ended) << ended.m_output;
            ASSERT_TRUE(WIFEXITED(ended.m_status) && (0 == WEXITSTATUS(ended.m_status)))
                << "status " << ended.m_status << "\n"
                << ended.m_output;
            for (const char* report : {"Sanitizer", "runtime error", "leak"})
            {
                ASSERT_EQ(std::string::npos, ended.m_output.find(report)) << ended.m_output;
            }
            // The read went over the storage read API.
            EXPECT_EQ(1u, Service().Journal(Route::CreateReadSession).size());
        }
    }

    // A process that reads a large result and never forks has no process of the driver's: no child
    // a supervisor or a test fixture would find (or a subreaper be handed at its end), and
    // waitpid(-1, WNOHANG | __WALL) answers ECHILD as in a process that read over REST pages alone.
    // Before, the broker of the helpers was made with gRPC, at the first large result.
    TEST_F(StorageReadExitEndToEndTest, AProcessThatNeverForksHasNoProcessOfTheDriver)
    {
        Service().SetReadBlockRows(100);
        Service().ClearJournal();
        const DrovoTest::ProgramRun ended =
            DrovoTest::RunProgram({DROVO_STORAGE_FORK_CHILD, ServiceAccountConnection(), "exit", "at-once", "0"},
                                  environ, s_folder + "/storage-never-forks.out", EXIT_PROGRAM_BOUND);
        ASSERT_TRUE(ended.m_ended) << ended.m_output;
        ASSERT_TRUE(WIFEXITED(ended.m_status) && (0 == WEXITSTATUS(ended.m_status))) << ended.m_output;
        EXPECT_NE(std::string::npos, ended.m_output.find("processes of the driver=0 wait=ECHILD\n")) << ended.m_output;
        EXPECT_EQ(1u, Service().Journal(Route::CreateReadSession).size());
    }

    // A child of fork that read through its helper and ends with exit() (the leak check at exit
    // runs in it) finds nothing either: what it inherited of its parent's is freed at its exit or
    // still reached.
    TEST_F(StorageReadExitEndToEndTest, AChildThatReadThroughItsHelperExitsWithNoLeak)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        Service().SetReadBlockRows(100);
        Service().ClearJournal();
        const DrovoTest::ProgramRun ended =
            DrovoTest::RunProgram({DROVO_STORAGE_FORK_CHILD, ServiceAccountConnection(), "child-exit", "at-once", "1"},
                                  environ, s_folder + "/storage-child-exit.out", EXIT_PROGRAM_BOUND);
        ASSERT_TRUE(ended.m_ended) << ended.m_output;
        EXPECT_TRUE(WIFEXITED(ended.m_status) && (0 == WEXITSTATUS(ended.m_status)))
            << "status " << ended.m_status << "\n"
            << ended.m_output;
        // (The leak check of a child of a threaded process says that the parent's threads, which
        // it lists, could not be stopped: that is no report.)
        for (const char* report : {"ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "SUMMARY:", "runtime error"})
        {
            EXPECT_EQ(std::string::npos, ended.m_output.find(report)) << ended.m_output;
        }
        // The parent's read and the child's went over the storage read API.
        EXPECT_EQ(2u, Service().Journal(Route::CreateReadSession).size());
    }
}
