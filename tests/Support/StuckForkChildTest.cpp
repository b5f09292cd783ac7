// How the fork tests tell a child stranded inside the sanitizer's runtime from one that hangs
// (TestSupport/ChildProcess.h): a child that outlived its bound is stopped a few times and is
// counted apart only when its one thread does nothing but yield from inside the runtime. The
// runtime's own spin cannot be made on purpose, so the C library stands in for it: a child that
// yields for ever from the C library is "yielding inside" that library and no other object, and a
// child that spins without a call, or hangs in code of its own, is never counted apart.
#include "TestSupport/Blocked.h"
#include "TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <linux/futex.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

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

    // Set by a child once it is in its loop, in memory it shares with the test: the child says so
    // without a call, so that no stop finds it on its way out of one (a write to a pipe would be
    // such a call, and read as the child's own).
    class StuckChildInItsLoop
    {
    public:
        StuckChildInItsLoop()
            : m_page(mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))
        {
            if (MAP_FAILED != m_page)
            {
                m_flag = new (m_page) std::atomic<int>(0);
            }
        }

        ~StuckChildInItsLoop()
        {
            if (MAP_FAILED != m_page)
            {
                munmap(m_page, sizeof(std::atomic<int>));
            }
        }

        StuckChildInItsLoop(const StuckChildInItsLoop&) = delete;
        StuckChildInItsLoop& operator=(const StuckChildInItsLoop&) = delete;

        bool Usable() const
        {
            return nullptr != m_flag;
        }

        void Say()
        {
            m_flag->store(1, std::memory_order_release);
        }

        // Waits until in_child said it is in its loop; false when it is gone first. The test
        // yields to it meanwhile: on one core, the child runs only when the test stands aside.
        bool WaitFor(pid_t in_child) const
        {
            while (0 == m_flag->load(std::memory_order_acquire))
            {
                if (!StuckChildIsThere(in_child))
                {
                    return false;
                }
                sched_yield();
            }
            return true;
        }

    private:
        // Whether in_child is there and not yet ended (a child of this test, or of its child).
        static bool StuckChildIsThere(pid_t in_child)
        {
            const char state = DrovoTest::KernelStateAt("/proc/" + std::to_string(in_child) + "/stat");
            return ('\0' != state) && ('Z' != state) && ('X' != state);
        }

        void* m_page = MAP_FAILED;
        std::atomic<int>* m_flag = nullptr;
    };

    [[noreturn]] void YieldForEver(StuckChildInItsLoop& in_loop)
    {
        in_loop.Say();
        for (;;)
        {
            sched_yield();
        }
    }

    [[noreturn]] void SpinWithoutCalls(StuckChildInItsLoop& in_loop)
    {
        in_loop.Say();
        volatile unsigned long turns = 0;
        for (;;)
        {
            turns = turns + 1;
        }
    }

    [[noreturn]] void SleepForEver(StuckChildInItsLoop& in_loop)
    {
        in_loop.Say();
        for (;;)
        {
            pause();
        }
    }

    using StuckChildBody = void (*)(StuckChildInItsLoop&);

    pid_t ForkInto(StuckChildBody in_body, StuckChildInItsLoop& in_loop)
    {
        const pid_t child = fork();
        if (0 == child)
        {
            in_body(in_loop);
        }
        return child;
    }

    // Why this account may not stop its own children (a kernel or container that forbids ptrace),
    // or empty when it may.
    std::string WhyChildrenCannotBeTraced()
    {
        StuckChildInItsLoop loop;
        if (!loop.Usable())
        {
            return "no shared memory";
        }
        const pid_t child = ForkInto(&SleepForEver, loop);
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

    // A child that is stopped on its way out of the fork that made it, before it ran a step: the
    // test traces the child's parent, and so the child from its birth on (which only a tracer
    // can hold so). The parent waits for the child's end, and ends.
    class StuckChildHeldAtItsFork
    {
    public:
        StuckChildHeldAtItsFork(StuckChildBody in_body, StuckChildInItsLoop& in_loop)
        {
            int go[2] = {-1, -1};
            if (0 != pipe(go))
            {
                return;
            }
            m_parent = fork();
            if (0 == m_parent)
            {
                close(go[1]);
                char byte = 0;
                if (1 != read(go[0], &byte, 1))
                {
                    _exit(2);
                }
                const pid_t child = ForkInto(in_body, in_loop);
                _exit(((0 < child) && (child == waitpid(child, nullptr, 0))) ? 0 : 1);
            }
            close(go[0]);
            int status = 0;
            constexpr int FORK_STOP = SIGTRAP | (PTRACE_EVENT_FORK << 8);
            unsigned long child = 0;
            const bool held = (0 < m_parent) &&
                              (0 == ptrace(PTRACE_SEIZE, m_parent, nullptr, PTRACE_O_TRACEFORK)) &&
                              (1 == write(go[1], "g", 1)) && (m_parent == waitpid(m_parent, &status, __WALL)) &&
                              WIFSTOPPED(status) && (FORK_STOP == (status >> 8)) &&
                              (0 == ptrace(PTRACE_GETEVENTMSG, m_parent, nullptr, &child));
            close(go[1]);
            if (!held)
            {
                return;
            }
            // The child's first stop, where the fork left it; its parent goes on to wait for it.
            m_child = static_cast<pid_t>(child);
            if ((m_child != waitpid(m_child, &m_stop, __WALL)) ||
                (0 != ptrace(PTRACE_DETACH, m_parent, nullptr, nullptr)))
            {
                m_child = 0;
            }
        }

        // Kills the child (its end is taken by this test while it traces it, then by its parent,
        // which ends with it) and reaps the parent.
        ~StuckChildHeldAtItsFork()
        {
            if (0 < m_child)
            {
                kill(m_child, SIGKILL);
                waitpid(m_child, nullptr, __WALL);
            }
            else if (0 < m_parent)
            {
                kill(m_parent, SIGKILL);
            }
            if (0 < m_parent)
            {
                waitpid(m_parent, nullptr, __WALL);
            }
        }

        StuckChildHeldAtItsFork(const StuckChildHeldAtItsFork&) = delete;
        StuckChildHeldAtItsFork& operator=(const StuckChildHeldAtItsFork&) = delete;

        // The child, traced by this test and in the stop m_stop reports; 0 when it could not be made.
        pid_t Child() const
        {
            return m_child;
        }

        int Stop() const
        {
            return m_stop;
        }

    private:
        pid_t m_parent = 0;
        pid_t m_child = 0;
        int m_stop = 0;
    };

    struct StuckChildCase
    {
        const char* m_name;
        StuckChildBody m_body;
        const void* (*m_object)();
        DrovoTest::StuckChild m_expected;
        // First stopped on its way out of its fork, where it is not judged: sampled again once
        // in its loop.
        bool m_heldAtItsFork;
    };

    TEST(StuckForkChildTest, OnlyAChildThatYieldsFromInsideTheObjectIsCountedApart)
    {
        const StuckChildCase cases[] = {
            {"yields from the C library, judged against it", &YieldForEver, &CLibraryBase,
             DrovoTest::StuckChild::YieldsInside, false},
            {"yields from the C library, judged against the test", &YieldForEver, &TestExecutableBase,
             DrovoTest::StuckChild::Unknown, false},
            {"spins without a call", &SpinWithoutCalls, &TestExecutableBase, DrovoTest::StuckChild::Unknown, false},
            {"sleeps in a call that is no yield", &SleepForEver, &CLibraryBase, DrovoTest::StuckChild::Unknown, false},
            {"stopped on its way out of its fork, then yields from the C library, judged against it", &YieldForEver,
             &CLibraryBase, DrovoTest::StuckChild::YieldsInside, true},
            {"stopped on its way out of its fork, then spins without a call", &SpinWithoutCalls, &TestExecutableBase,
             DrovoTest::StuckChild::Unknown, true},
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
            StuckChildInItsLoop loop;
            ASSERT_TRUE(loop.Usable());
            int status = 0;
            if (c.m_heldAtItsFork)
            {
                StuckChildHeldAtItsFork held(c.m_body, loop);
                ASSERT_LT(0, held.Child());
                ASSERT_EQ(DrovoTest::StuckChild::NotStarted,
                          DrovoTest::SampleStoppedChild(held.Child(), c.m_object(), held.Stop(), status));
                ASSERT_TRUE(loop.WaitFor(held.Child()));
                EXPECT_EQ(c.m_expected, DrovoTest::SampleStuckChild(held.Child(), c.m_object(), status));
                continue;
            }
            const pid_t child = ForkInto(c.m_body, loop);
            ASSERT_LT(0, child);
            EXPECT_TRUE(loop.WaitFor(child));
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
        StuckChildInItsLoop loop;
        ASSERT_TRUE(loop.Usable());
        const pid_t child = ForkInto(&YieldForEver, loop);
        ASSERT_LT(0, child);
        int status = 0;
        EXPECT_EQ(DrovoTest::ForkChildEnd::Hung, DrovoTest::WaitForForkChild(child, status, std::chrono::seconds(1)));
        EXPECT_TRUE(WIFSIGNALED(status));
    }
}

namespace
{
    // A thread of the test that waits on a futex through the C library's syscall(), and waits again
    // each time it is woken; the word stays 0, so only a wake ends a wait.
    class FutexWaiter
    {
    public:
        FutexWaiter()
            : m_thread(
                  [this]
                  {
                      m_task.store(DrovoTest::CurrentThreadId());
                      while (!m_done.load())
                      {
                          syscall(SYS_futex, &m_word, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
                          m_wakes.fetch_add(1);
                      }
                      m_ended.store(true);
                  })
        {
        }

        ~FutexWaiter()
        {
            m_done.store(true);
            // A wake sent before the thread is back in its wait is lost: it is sent until the thread left.
            while (!m_ended.load())
            {
                syscall(SYS_futex, &m_word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
                std::this_thread::yield();
            }
            m_thread.join();
        }

        FutexWaiter(const FutexWaiter&) = delete;
        FutexWaiter& operator=(const FutexWaiter&) = delete;

        // Whether the thread is blocked in its wait (as the kernel shows it), within the bound of
        // a hung test.
        bool AwaitWaiting() const
        {
            return DrovoTest::AwaitState(
                [this]
                {
                    bool inside = false;
                    return (0 != m_task.load()) &&
                           DrovoTest::TaskWaitsOnAFutex("/proc/self/task/" + std::to_string(m_task.load()),
                                                        nullptr, inside);
                });
        }

        // Wakes it and waits until it waits again.
        bool WakeOnce()
        {
            const int before = m_wakes.load();
            syscall(SYS_futex, &m_word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
            return DrovoTest::AwaitState([&] { return before != m_wakes.load(); }) && AwaitWaiting();
        }

    private:
        std::atomic<int> m_word{0};
        std::atomic<int> m_wakes{0};
        std::atomic<pid_t> m_task{0};
        std::atomic<bool> m_done{false};
        std::atomic<bool> m_ended{false};
        std::thread m_thread;
    };
}

namespace
{
    struct RuntimeLockCase
    {
        const char* m_name;
        const void* (*m_object)();
        // Woken, and back in its wait on the same word, between the looks.
        bool m_wokenBetween;
        bool m_stuck;
    };

    // A thread that waits on one lock from inside the object, never woken, for the watch's hold is
    // caught whatever the process's other threads do (here the test's own, which runs); one woken
    // between two looks, or waiting from another object, is not. The C library stands in for the
    // sanitizer's runtime, whose locks cannot be held for ever on purpose.
    TEST(StuckForkChildTest, AThreadWaitingOnOneLockOfTheObjectNeverWokenIsCaught)
    {
        const RuntimeLockCase cases[] = {
            {"never woken, judged against the C library", &CLibraryBase, false, true},
            {"never woken, judged against the test", &TestExecutableBase, false, false},
            {"woken and waiting again on the same lock, judged against the C library", &CLibraryBase, true, false},
        };
        constexpr std::chrono::milliseconds HOLD(50);
        for (const RuntimeLockCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            FutexWaiter waiter;
            ASSERT_TRUE(waiter.AwaitWaiting());
            DrovoTest::RuntimeLockWatch watch(getpid(), c.m_object(), HOLD);
            // Seen waiting, not yet for the hold.
            EXPECT_FALSE(watch.Stuck());
            if (c.m_wokenBetween)
            {
                ASSERT_TRUE(waiter.WakeOnce());
            }
            std::this_thread::sleep_for(HOLD * 2);
            EXPECT_EQ(c.m_stuck, watch.Stuck());
        }
    }
}
