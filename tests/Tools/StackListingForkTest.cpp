// Fork while another thread is inside a stack listing. The listing holds the C library's loader
// lock while it looks addresses up and walks the modules; a fork copied then left that lock held
// in the child, whose next listing (a traced exception, as every connect raises one with the
// trace at 3) waited for ever. The other thread is held inside the module walk at the listing's
// step and let go once the fork has begun; the child lists the stack itself and looks an address
// up, within a bound that only detects a child that hangs.
#include "TestSupport/ForkWithLockHeld.h"
#include "Tools/ToolsTestSupport.h"
#include "Tools/trace.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace
{
    constexpr const char* STACK_LISTING_STEP = "StackListing_ListModules";

    // The trace on at level 1 for the test's scope, into a file of its folder; off again after. With
    // the l flag each line is written under the trace's lock, which fork takes: a listing let go
    // once the fork has begun then waits for its next line inside the loader's lock until the
    // process is copied, unless fork waited for the listing first.
    class StackListingTraceScope
    {
    public:
        explicit StackListingTraceScope(const std::string& in_file)
        {
            ::setenv("TR4CE", ("1l:" + in_file).c_str(), 1);
            Drovo::Support::_drovo_trace_reset();
        }

        ~StackListingTraceScope()
        {
            ::unsetenv("TR4CE");
            Drovo::Support::_drovo_trace_reset();
        }

        StackListingTraceScope(const StackListingTraceScope&) = delete;
        StackListingTraceScope& operator=(const StackListingTraceScope&) = delete;
    };

    // What a fork child does that needs the loader's lock: a listing of its own, into the trace
    // and into a file, and an address lookup. True when all of it came back.
    bool StackListingInChild(const std::string& in_file)
    {
        Drovo::Support::drovo_trace_stack(1, "StackListingInChild", __FILE__, __LINE__);
        FILE* stream = std::fopen(in_file.c_str(), "w");
        if (nullptr == stream)
        {
            return false;
        }
        Drovo::Support::WriteStackTraceToStream(stream);
        std::fclose(stream);
        Dl_info info;
        return (0 != ::dladdr(reinterpret_cast<void*>(&StackListingInChild), &info)) &&
               (std::string::npos != DrovoTest::ReadFile(in_file).find("<END OF MODULE LIST>"));
    }
}

// Every road to a listing: the trace's (which every traced exception takes) and the fatal
// reports' (into a stream).
TEST(StackListingForkTest, AForkChildOfAThreadInsideAListingListsAgain)
{
    const DrovoTest::TempFolder folder;
    const StackListingTraceScope trace(folder.Path("trace"));
    const std::string streamFile = folder.Path("listing.txt");
    const struct
    {
        const char* m_name;
        std::function<void()> m_list;
    } cases[] = {
        {"the trace",
         []
         {
             Drovo::Support::drovo_trace_stack(1, "StackListingTest", __FILE__, __LINE__);
         }},
        {"a stream",
         [&streamFile]
         {
             FILE* stream = std::fopen((streamFile + ".parent").c_str(), "w");
             ASSERT_NE(nullptr, stream);
             Drovo::Support::WriteStackTraceToStream(stream);
             std::fclose(stream);
         }},
    };
    const DrovoTest::ForkStepKey key;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        std::optional<DrovoTest::ForkHeldCall> listing;
        EXPECT_TRUE(DrovoTest::ForkWhileHeld(
            key,
            [&]
            {
                listing.emplace(key, STACK_LISTING_STEP, c.m_list);
                EXPECT_TRUE(listing->IsHeld()) << "the listing never reached its step";
            },
            [&] { listing->Release(); }, [&streamFile] { return StackListingInChild(streamFile); }));
        listing.reset();
    }
}
