// A process that calls exit(0) while its threads are inside driver calls (a connect, an execution
// and a fetch) ends with its own status, and the sanitizers find nothing: what a running call can
// reach of the driver outlives the exit handlers. Before, the exit destroyed the driver's
// process-wide objects (the SQL type utilities, the type and connection state tables, the message
// and setting stores) under the running calls: the process ended with the driver's abort (7) or a
// sanitizer's report. The calls are held at steps inside the driver and let go once the exit has
// run the driver's static destruction (CallsAtExitChild.cpp), on both read roads. The connect then
// completes, and the driver manager's SQLGetFunctions that follows was refused: unixODBC called
// through a null pointer (a SEGV in the driver manager). The calls the exit turns away are said
// once on standard error, not once each.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // Only a failure detector for a child that hangs; the child itself waits on nothing timed.
    constexpr std::chrono::seconds EXIT_CHILD_BOUND(300);

    DrovoTest::ProgramRun RunExitChild(const std::string& in_settings, const std::string& in_query,
                                       const std::string& in_outputFile)
    {
        // A page read ahead on the driver's pool may be half parsed when LeakSanitizer looks at the
        // exit: rapidjson keeps its pointers packed with flags, which the scan cannot follow.
        const std::string suppressions = in_outputFile + ".lsan";
        std::ofstream(suppressions) << "leak:rapidjson::CrtAllocator::Malloc\n";
        const char* options = std::getenv("LSAN_OPTIONS");
        const std::string lsanOptions =
            "LSAN_OPTIONS=" + std::string((nullptr == options) ? "" : options) + ":suppressions=" + suppressions;
        // The child exits with the driver's threads still running by design: under ThreadSanitizer
        // that is no leak to report, while every race still is.
        const char* tsan = std::getenv("TSAN_OPTIONS");
        const std::string tsanOptions =
            "TSAN_OPTIONS=" + std::string((nullptr == tsan) ? "" : tsan) + " report_thread_leaks=0";
        const DrovoTest::EnvironmentWith environment({lsanOptions, tsanOptions});
        return DrovoTest::RunProgram({DROVO_CALLS_AT_EXIT_CHILD, in_settings, in_query}, environment.Get(),
                                     in_outputFile, EXIT_CHILD_BOUND);
    }

    class CallsAtExitEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    };

    TEST_F(CallsAtExitEndToEndTest, AProcessThatExitsWithCallsInsideTheDriverEndsWithItsOwnStatus)
    {
        const struct
        {
            const char* m_road;
            const char* m_settings;
        } roads[] = {
            {"REST pages", "RowsFetchedPerBlock=100;HTAPI_ActivationThreshold=1000000;"},
            {"storage read API", "RowsFetchedPerBlock=100;"},
        };
        const std::string query = "SELECT * FROM `demo-project.bench.rows_1000`";
        for (const auto& road : roads)
        {
            SCOPED_TRACE(road.m_road);
            const DrovoTest::ProgramRun result =
                RunExitChild(ServiceAccountConnection(road.m_settings), query, s_folder + "/calls-at-exit.log");
            ASSERT_TRUE(result.m_ended) << "the child still ran after " << EXIT_CHILD_BOUND.count() << " s\n"
                                        << result.m_output;
            EXPECT_TRUE(WIFEXITED(result.m_status)) << "signal " << WTERMSIG(result.m_status) << "\n"
                                                    << result.m_output;
            EXPECT_EQ(0, WEXITSTATUS(result.m_status)) << result.m_output;
            for (const char* report : {"Sanitizer", "runtime error", "Invalid attribute type"})
            {
                EXPECT_EQ(std::string::npos, result.m_output.find(report)) << result.m_output;
            }
            // The calls that the exit turned away say so once for the process, without the
            // build's source path; before, every refused call printed
            // "<source path>/EntryPointsDispatched.cpp:SQLExecDirect:165: Driver already destroyed!",
            // hundreds of lines in a run.
            std::istringstream lines(result.m_output);
            std::size_t destroyedLines = 0;
            for (std::string line; std::getline(lines, line);)
            {
                if (std::string::npos != line.find("Driver already destroyed!"))
                {
                    ++destroyedLines;
                }
                EXPECT_EQ(std::string::npos, line.find(".cpp:")) << line;
            }
            EXPECT_LE(destroyedLines, 1u) << result.m_output.substr(0, 2000);
        }
    }
}
