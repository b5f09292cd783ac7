// What a test leaves in its process decides nothing for the next one: the process-wide state a test
// starts (the platform, which keeps the driver types and string converters of its first start) is
// compared as each test and each test suite ends with what it was as it began, and a test that
// left it changed fails by name, where the leak is, instead of a later test skipping or failing
// for it in one order and not another. The test main installs the watch in every layer's test
// executable, which links it (see drovo_test_watch in tests/CMakeLists.txt).
#include "Support/PlatformAbstraction/Platform.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string ProcessWideState()
    {
        return "the platform started " + std::to_string(Drovo::Support::Platform::GetInitCount()) +
               " time(s) without an end";
    }

    class ProcessStateWatch : public ::testing::EmptyTestEventListener
    {
    public:
        void OnTestSuiteStart(const ::testing::TestSuite&) override { m_atSuiteStart = ProcessWideState(); }

        void OnTestStart(const ::testing::TestInfo&) override { m_atTestStart = ProcessWideState(); }

        void OnTestEnd(const ::testing::TestInfo&) override { Compare(m_atTestStart, "test"); }

        void OnTestSuiteEnd(const ::testing::TestSuite&) override { Compare(m_atSuiteStart, "test suite"); }

    private:
        static void Compare(const std::string& in_before, const char* in_what)
        {
            const std::string after = ProcessWideState();
            if (after != in_before)
            {
                ADD_FAILURE() << "the " << in_what << " left the process changed for the tests after it: "
                              << in_before << " as it began, " << after << " as it ended";
            }
        }

        std::string m_atSuiteStart;
        std::string m_atTestStart;
    };
}

extern "C" __attribute__((visibility("default"))) void Drovo_WatchProcessState()
{
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    // Ahead of the printer, so that the failure is printed with the test that left the change.
    ::testing::TestEventListener* const printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(new ProcessStateWatch);
    if (nullptr != printer)
    {
        listeners.Append(printer);
    }
}
