// Children of fork of a process that read over the storage read API, through the unixODBC driver
// manager and the Corvalyn driver library against the emulator. The process that forks is a
// program of its own (StorageForkChild.cpp): it reads a large result, then frees every handle,
// keeps its connection with a result half read, or keeps a thread inside a fetch that waits on a
// silent row stream; it forks at once, or after a read over REST pages to its end. Every child
// connects anew and reads a large result whole, the first child's grandchild too, and the parent
// reads on after: its half-read result to its end and a new large result. A child cannot use the
// gRPC its parent used, and reads over REST pages; a child of a process that read over REST pages
// alone reads over the storage read API. Which road each read took is read from the emulator's
// journal once the program has ended: a read session per read over the storage read API, nine pages
// after the first per read over REST. Before, every child of a process that had read over the
// storage read API crashed in gRPC's executor (forked at once) or waited for ever in its first
// call (forked later).
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstddef>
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

    struct StorageForkCase
    {
        const char* m_handles;
        const char* m_moment;
        // Read sessions of the parent: its first read, its held result, and its read after.
        std::size_t m_parentSessions;
        // Whether the children read over the storage read API (else over REST pages).
        bool m_childrenOnStorage;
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
    };

    TEST_F(StorageReadForkEndToEndTest, ChildrenForkedAtAnyMomentReadLargeResultsAndTheParentReadsOn)
    {
        const StorageForkCase cases[] = {
            {"freed", "at-once", 2, false},
            {"freed", "later", 2, false},
            {"held", "at-once", 3, false},
            {"held", "later", 3, false},
            {"fetching", "at-once", 3, false},
            // The parent never used gRPC: its only read session is its read after.
            {"rest-only", "at-once", 1, true},
        };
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
            const DrovoTest::ProgramRun run = DrovoTest::RunProgram(
                {DROVO_STORAGE_FORK_CHILD, ServiceAccountConnection(), c.m_handles, c.m_moment,
                 std::to_string(FORK_CHILDREN)},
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
                EXPECT_EQ(c.m_parentSessions + FORK_CHILDREN, sessions);
                // The grandchild's, whose parent used gRPC (the parent's first read came in one page).
                EXPECT_EQ(9u, laterPages);
            }
            else
            {
                EXPECT_EQ(c.m_parentSessions, sessions);
                // 1000 rows in pages of 100: nine pages after the first, for every child.
                EXPECT_EQ(9 * childReads, laterPages);
            }
        }
    }
}
