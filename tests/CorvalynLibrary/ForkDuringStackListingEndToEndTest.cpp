// Children of fork that connect while two parent threads connect with the trace at 3, through the
// Corvalyn driver library against the emulator, on both roads: through the unixODBC driver manager
// and straight into the driver library. With the trace at 3 every connect lists the stack of an
// exception it raises, and the listing holds the C library's loader lock; a child forked inside a
// listing once found that lock held for ever and its first connect never ended. Each fork is
// paced by the driver's step hooks: one parent thread is held inside a listing's module walk, and
// let go once the fork has begun; the other is held where its connect begins until the fork is
// over, never inside OpenSSL, whose locks a fork child does not get back.
//
// The process that forks is a program of its own (ListingForkChild.cpp), which loads the driver
// library for the first time with the trace setting, and whose forks copy little more than the
// driver; the emulator answers from this process. The program counts its children by how they
// ended: a child that hangs, or fails, fails the case; a child that waits for ever on a lock of the
// sanitizer's allocator (TestSupport/ChildProcess.h) is counted apart and not held against the
// driver.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

extern char** environ;

namespace
{
    constexpr int LISTING_FORK_CHILDREN = 50;
    // Only detects a program that hangs: it bounds each of its own waits.
    constexpr std::chrono::seconds LISTING_PROGRAM_BOUND(1500);

    DrovoTest::ProgramRun RunListingForkProgram(const std::string& in_connection, const std::string& in_traceFile,
                                                const std::string& in_outputFile)
    {
        return DrovoTest::RunProgram({DROVO_LISTING_FORK_CHILD, in_connection, in_traceFile,
                                      std::to_string(LISTING_FORK_CHILDREN)},
                                     environ, in_outputFile, LISTING_PROGRAM_BOUND);
    }

    // The counts of one road as the program wrote them; m_found false when it wrote none.
    struct ListingForkRoad
    {
        bool m_found = false;
        int m_forked = -1;
        int m_outside = -1;
        int m_hung = -1;
        int m_failed = -1;
        int m_inSanitizer = -1;
    };

    ListingForkRoad ListingForkRoadOf(const std::string& in_output, const std::string& in_road)
    {
        ListingForkRoad road;
        std::istringstream lines(in_output);
        const std::string format = "road " + in_road + " forked=%d outside=%d hung=%d failed=%d in-sanitizer=%d";
        for (std::string line; std::getline(lines, line);)
        {
            if (5 == std::sscanf(line.c_str(), format.c_str(), &road.m_forked, &road.m_outside, &road.m_hung,
                                 &road.m_failed, &road.m_inSanitizer))
            {
                road.m_found = true;
            }
        }
        return road;
    }

    // The parent connects that failed, or -1 when the program did not say.
    int ListingForkParentFailures(const std::string& in_output)
    {
        std::istringstream lines(in_output);
        int failed = -1;
        for (std::string line; std::getline(lines, line);)
        {
            std::sscanf(line.c_str(), "parent failed=%d", &failed);
        }
        return failed;
    }

    class ForkDuringStackListingEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    };

    TEST_F(ForkDuringStackListingEndToEndTest, ChildrenForkedInsideAListingConnectOnBothRoads)
    {
        const DrovoTest::TempDir folder;
        const DrovoTest::ProgramRun run =
            RunListingForkProgram(ServiceAccountConnection(), folder.Path("trace"), folder.Path("output"));
        ASSERT_TRUE(run.m_ended) << "the program still ran after " << LISTING_PROGRAM_BOUND.count() << " s\n"
                                 << run.m_output;
        // The counts of a passing run too: how many children a stress run saw caught in the
        // sanitizer's allocator.
        std::printf("%s", run.m_output.c_str());
        for (const char* name : {"manager", "library"})
        {
            SCOPED_TRACE(name);
            const ListingForkRoad road = ListingForkRoadOf(run.m_output, name);
            ASSERT_TRUE(road.m_found) << run.m_output;
            EXPECT_EQ(0, road.m_hung) << run.m_output;
            EXPECT_EQ(0, road.m_failed) << run.m_output;
            EXPECT_EQ(0, road.m_outside) << "forks that no listing held\n" << run.m_output;
            EXPECT_EQ(LISTING_FORK_CHILDREN, road.m_forked) << run.m_output;
            // A road none of whose children connected proves nothing.
            EXPECT_LT(road.m_inSanitizer, road.m_forked) << run.m_output;
        }
        EXPECT_EQ(0, ListingForkParentFailures(run.m_output)) << run.m_output;
        EXPECT_TRUE(WIFEXITED(run.m_status)) << "signal " << WTERMSIG(run.m_status) << "\n" << run.m_output;
        EXPECT_EQ(0, WEXITSTATUS(run.m_status)) << run.m_output;
        EXPECT_EQ(std::string::npos, run.m_output.find("Sanitizer")) << run.m_output;
    }
}
