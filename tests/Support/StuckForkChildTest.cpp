// How the fork tests tell a child stranded inside the sanitizer's runtime from one that hangs
// (TestSupport/ChildProcess.h): a child that outlived its bound is stopped a few times and is
// counted apart only when its one thread does nothing but yield from inside the runtime. The
// runtime's own spin cannot be made on purpose, so the C library stands in for it: a child that
// yields for ever from the C library is "yielding inside" that library and no other object, and a
// child that spins without a call, or hangs in code of its own, is never counted apart.
#include "TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace
{
    // The base of the loaded object that holds in_address.
    const void* ObjectBaseOf(const void* in_address)
    {
        Dl_info info{};
        return (0 != dladdr(in_address, &info)) ? info.dli_fbase : nullptr;
    }

    const void* CLibraryBase()
    {
        return ObjectBaseOf(dlsym(RTLD_DEFAULT, "sched_yield"));
    }

    const void* TestExecutableBase()
    {
        return ObjectBaseOf(reinterpret_cast<const void*>(&CLibraryBase));
    }

    [[noreturn]] void YieldForEver()
    {
        for (;;)
        {
            sched_yield();
        }
    }

    [[noreturn]] void SpinWithoutCalls()
    {
        volatile unsigned long turns = 0;
        for (;;)
        {
            turns = turns + 1;
        }
    }

    [[noreturn]] void SleepForEver()
    {
        for (;;)
        {
            pause();
        }
    }

    pid_t ForkInto(void (*in_body)())
    {
        const pid_t child = fork();
        if (0 == child)
        {
            in_body();
        }
        return child;
    }

    // Why this account may not stop its own children (a kernel or container that forbids ptrace),
    // or empty when it may.
    std::string WhyChildrenCannotBeTraced()
    {
        const pid_t child = ForkInto(&SleepForEver);
        if (child <= 0)
        {
            return "fork failed";
        }
        std::string why;
        if (0 != ptrace(PTRACE_SEIZE, child, nullptr, nullptr))
        {
            why = std::string("ptrace refused: ") + std::strerror(errno);
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return why;
    }

    struct StuckChildCase
    {
        const char* m_name;
        void (*m_body)();
        const void* (*m_object)();
        DrovoTest::StuckChild m_expected;
    };

    TEST(StuckForkChildTest, OnlyAChildThatYieldsFromInsideTheObjectIsCountedApart)
    {
        const StuckChildCase cases[] = {
            {"yields from the C library, judged against it", &YieldForEver, &CLibraryBase,
             DrovoTest::StuckChild::YieldsInside},
            {"yields from the C library, judged against the test", &YieldForEver, &TestExecutableBase,
             DrovoTest::StuckChild::Unknown},
            {"spins without a call", &SpinWithoutCalls, &TestExecutableBase, DrovoTest::StuckChild::Unknown},
            {"sleeps in a call that is no yield", &SleepForEver, &CLibraryBase, DrovoTest::StuckChild::Unknown},
        };
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "ThreadSanitizer's runtime starts a thread of its own in a fork child, at a moment of its "
                        "choosing, and only a child of one thread is sampled: no child of this build is counted apart";
#endif
        const std::string untraceable = WhyChildrenCannotBeTraced();
        if (!untraceable.empty())
        {
            GTEST_SKIP() << "this account cannot stop its own children, so no child is ever counted apart: "
                         << untraceable;
        }
        ASSERT_NE(nullptr, CLibraryBase());
        ASSERT_NE(CLibraryBase(), TestExecutableBase());
        for (const StuckChildCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const pid_t child = ForkInto(c.m_body);
            ASSERT_LT(0, child);
            int status = 0;
            EXPECT_EQ(c.m_expected, DrovoTest::SampleStuckChild(child, c.m_object(), status));
            kill(child, SIGKILL);
            EXPECT_EQ(child, waitpid(child, &status, 0));
            EXPECT_TRUE(WIFSIGNALED(status));
        }
    }

    // Past its bound, a child spinning on a yield of its own hangs: only the sanitizer's runtime is
    // ever excused.
    TEST(StuckForkChildTest, AChildThatYieldsOutsideTheSanitizerHangs)
    {
        const pid_t child = ForkInto(&YieldForEver);
        ASSERT_LT(0, child);
        int status = 0;
        EXPECT_EQ(DrovoTest::ForkChildEnd::Hung, DrovoTest::WaitForForkChild(child, status, std::chrono::seconds(1)));
        EXPECT_TRUE(WIFSIGNALED(status));
    }
}
