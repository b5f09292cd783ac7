// The main of every test executable: GoogleTest's, run on a machine of the process's own (see
// MachineEnvironment.h), kept so between tests.
#include "TestSupport/MachineEnvironment.h"

#include <gtest/gtest.h>

#include <exception>
#include <iostream>

// The watch of what a test leaves in its process (ProcessStateWatch.cpp), in every layer's test
// executable; an executable without it runs without the watch.
extern "C" void Drovo_WatchProcessState() __attribute__((weak));

namespace
{
    class MachineVariableKeeper : public ::testing::EmptyTestEventListener
    {
    public:
        void OnTestSuiteStart(const ::testing::TestSuite&) override { DrovoTest::PointMachineVariables(true); }
        void OnTestStart(const ::testing::TestInfo&) override { DrovoTest::PointMachineVariables(true); }
        void OnTestEnd(const ::testing::TestInfo&) override { DrovoTest::PointMachineVariables(true); }
        void OnTestSuiteEnd(const ::testing::TestSuite&) override { DrovoTest::PointMachineVariables(true); }
    };
}

int main(int argc, char** argv)
{
    try
    {
        DrovoTest::MakeMachine();
    }
    catch (const std::exception& e)
    {
        // Without it, the tests would reach the machine's own files: none runs.
        std::cerr << "The tests' machine folder " << DrovoTest::MachineFolder() << " cannot be made: " << e.what()
                  << "\n";
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (nullptr != &Drovo_WatchProcessState)
    {
        Drovo_WatchProcessState();
    }
    // GoogleTest owns and deletes the listener.
    ::testing::UnitTest::GetInstance()->listeners().Append(new MachineVariableKeeper);
    const int result = RUN_ALL_TESTS();
    DrovoTest::RemoveMachine();
    return result;
}
