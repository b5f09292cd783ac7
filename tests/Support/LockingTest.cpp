#include "Support/ConditionVariable.h"
#include "Support/CriticalSection.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Semaphore.h"
#include "Support/TryableCriticalSection.h"
#include "TestSupport/Blocked.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Exposes the variable's spurious wake-up for tests.
    class TestConditionVariable : public ConditionVariable
    {
    public:
        using ConditionVariable::WakeWithoutGrant;
    };

    std::uint32_t WaitersOf(ConditionVariable& io_condition)
    {
        CriticalSectionLock lock(io_condition);
        return io_condition.GetWaiterCount();
    }

    void AwaitWaiters(ConditionVariable& io_condition, std::uint32_t in_count)
    {
        while (WaitersOf(io_condition) != in_count)
        {
            std::this_thread::yield();
        }
    }

    std::string KeyOf(const ErrorException& in_exception)
    {
        return in_exception.GetMessageKeyOrText().GetAsUTF8();
    }
}

TEST(CriticalSectionTest, IsReentrantAndExcludesOtherThreads)
{
    CriticalSection section;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 5000; ++i)
                {
                    CriticalSectionLock outer(section);
                    CriticalSectionLock inner(section);
                    ++counter;
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(20000, counter);
}

TEST(CriticalSectionTest, GuardReleasesOnException)
{
    CriticalSection section;
    try
    {
        CriticalSectionLock lock(section);
        throw 1;
    }
    catch (int)
    {
    }
    bool acquired = false;
    std::thread other(
        [&]
        {
            CriticalSectionLock lock(section);
            acquired = true;
        });
    other.join();
    EXPECT_TRUE(acquired);
}

namespace
{
    // Whether another thread could take the section at this moment (it gives it back at once).
    bool FreeForAnotherThread(TryableCriticalSection& io_section)
    {
        bool taken = false;
        std::thread other(
            [&]
            {
                taken = io_section.TryEnter();
                if (taken)
                {
                    io_section.Leave();
                }
            });
        other.join();
        return taken;
    }
}

// The statement lock is one of these: its owner's nested takes (a call that re-enters its own
// statement) and try-takes (a cancel on the calling thread) count, and only the last Leave frees it.
TEST(CriticalSectionTest, NestedAndTriedHoldsCountAndOnlyTheLastLeaveFreesTheSection)
{
    TryableCriticalSection section;
    EXPECT_TRUE(FreeForAnotherThread(section));
    section.Enter();
    EXPECT_TRUE(section.TryEnter());
    {
        CriticalSectionLock nested(section);
        CriticalSectionTryLock tried(section);
        EXPECT_TRUE(tried.Owns());
        EXPECT_FALSE(FreeForAnotherThread(section));
    }
    section.Leave();
    EXPECT_FALSE(FreeForAnotherThread(section));
    section.Leave();
    EXPECT_TRUE(FreeForAnotherThread(section));

    // Another thread's hold: the try fails without blocking and without leaving a hold behind.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread owner(
        [&]
        {
            CriticalSectionLock lock(section);
            CriticalSectionLock again(section);
            held = true;
            while (!release)
            {
                std::this_thread::yield();
            }
        });
    ASSERT_TRUE(DrovoTest::AwaitState([&] { return held.load(); }));
    {
        CriticalSectionTryLock tried(section);
        EXPECT_FALSE(tried.Owns());
    }
    release = true;
    owner.join();
    EXPECT_TRUE(FreeForAnotherThread(section));
}

// A wait lets the whole hold go, however deep, and gives it back whole: the notifier gets in, and
// the waiter afterwards still holds as many levels as before.
TEST(ConditionVariableTest, AWaitUnderANestedHoldLetsTheNotifierInAndRestoresTheDepth)
{
    ConditionVariable condition;
    std::atomic<bool> waited{false};
    std::atomic<bool> leftOnce{false};
    std::atomic<bool> release{false};
    std::thread waiter(
        [&]
        {
            condition.Enter();
            condition.Enter();
            condition.Wait();
            waited = true;
            condition.Leave();
            leftOnce = true;
            while (!release)
            {
                std::this_thread::yield();
            }
            condition.Leave();
        });
    AwaitWaiters(condition, 1);
    {
        CriticalSectionLock lock(condition);
        condition.NotifyOne();
    }
    ASSERT_TRUE(DrovoTest::AwaitState([&] { return leftOnce.load(); }));
    EXPECT_TRUE(waited);
    // One level is still the waiter's: nobody else may hold the section now.
    std::atomic<bool> enteredMeanwhile{false};
    std::atomic<pid_t> otherId{0};
    std::thread other(
        [&]
        {
            otherId = DrovoTest::CurrentThreadId();
            CriticalSectionLock lock(condition);
            enteredMeanwhile = !release.load();
        });
    ASSERT_TRUE(DrovoTest::AwaitState([&] { return 0 != otherId.load(); }));
    EXPECT_TRUE(DrovoTest::AwaitThreadSleeping(otherId));
    release = true;
    other.join();
    waiter.join();
    EXPECT_FALSE(enteredMeanwhile);
    CriticalSectionLock lock(condition);
    EXPECT_EQ(0u, condition.GetWaiterCount());
}

TEST(ConditionVariableTest, NotificationBeforeAnyWaiterIsNotRemembered)
{
    ConditionVariable condition;
    CriticalSectionLock lock(condition);
    condition.NotifyOne();
    condition.NotifyAll();
    EXPECT_EQ(0u, condition.GetPendingSignalCount());
    EXPECT_FALSE(condition.Wait(30));
    EXPECT_EQ(0u, condition.GetWaiterCount());
}

TEST(ConditionVariableTest, TwoNotificationsForOneWaiterGrantOneWakeUp)
{
    ConditionVariable condition;
    std::atomic<int> returns{0};
    std::thread waiter(
        [&]
        {
            CriticalSectionLock lock(condition);
            condition.Wait();
            ++returns;
        });
    AwaitWaiters(condition, 1);
    {
        CriticalSectionLock lock(condition);
        condition.NotifyOne();
        condition.NotifyOne();
        EXPECT_EQ(1u, condition.GetPendingSignalCount());
    }
    waiter.join();
    EXPECT_EQ(1, returns);
    CriticalSectionLock lock(condition);
    EXPECT_EQ(0u, condition.GetPendingSignalCount());
    EXPECT_EQ(0u, condition.GetWaiterCount());
}

TEST(ConditionVariableTest, NotifyAllReleasesEveryWaiterOnce)
{
    ConditionVariable condition;
    std::atomic<int> returns{0};
    std::vector<std::thread> waiters;
    // Untimed, infinite (-1) and a long timed wait all take one grant each.
    const std::int32_t limits[] = {0, -1, 60000};
    for (std::int32_t limit : limits)
    {
        waiters.emplace_back(
            [&, limit]
            {
                CriticalSectionLock lock(condition);
                if (condition.Wait(limit))
                {
                    ++returns;
                }
            });
    }
    AwaitWaiters(condition, 3);
    {
        CriticalSectionLock lock(condition);
        condition.NotifyAll();
        EXPECT_EQ(3u, condition.GetPendingSignalCount());
    }
    for (auto& waiter : waiters)
    {
        waiter.join();
    }
    EXPECT_EQ(3, returns);
    CriticalSectionLock lock(condition);
    EXPECT_EQ(0u, condition.GetPendingSignalCount());
    EXPECT_EQ(0u, condition.GetWaiterCount());
}

TEST(ConditionVariableTest, SpuriousWakeUpDoesNotEndAnUntimedWait)
{
    TestConditionVariable condition;
    std::atomic<bool> returned{false};
    std::thread waiter(
        [&]
        {
            CriticalSectionLock lock(condition);
            condition.Wait();
            returned = true;
        });
    AwaitWaiters(condition, 1);
    for (int i = 0; i < 5; ++i)
    {
        CriticalSectionLock lock(condition);
        condition.WakeWithoutGrant();
    }
    // The waiter is back asleep, still counted, and has not returned.
    EXPECT_EQ(1u, WaitersOf(condition));
    EXPECT_FALSE(returned);
    {
        CriticalSectionLock lock(condition);
        condition.NotifyOne();
    }
    waiter.join();
    EXPECT_TRUE(returned);
}

TEST(ConditionVariableTest, TimedWaitKeepsItsDeadlineThroughSpuriousWakeUps)
{
    // A wait that restarted its full time after every wake-up would outlast
    // the waker, which keeps waking it without pause for 5 seconds. The times
    // checked are the wait's own deadline and a bound against a hung wait.
    TestConditionVariable condition;
    std::atomic<bool> done{false};
    std::thread waker(
        [&]
        {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done && std::chrono::steady_clock::now() < giveUp)
            {
                {
                    CriticalSectionLock lock(condition);
                    condition.WakeWithoutGrant();
                }
                std::this_thread::yield();
            }
        });

    const auto start = std::chrono::steady_clock::now();
    bool result = true;
    {
        CriticalSectionLock lock(condition);
        result = condition.Wait(100);
        EXPECT_EQ(0u, condition.GetWaiterCount());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    done = true;
    waker.join();

    EXPECT_FALSE(result);
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, std::chrono::seconds(4));
}

TEST(SemaphoreTest, CountsUpAndDown)
{
    Semaphore semaphore(2);
    EXPECT_TRUE(semaphore.TryDown());
    EXPECT_TRUE(semaphore.Down());
    EXPECT_FALSE(semaphore.TryDown());
    EXPECT_FALSE(semaphore.TimedDown(0));
    EXPECT_FALSE(semaphore.TimedDown(20));
    semaphore.Up();
    EXPECT_TRUE(semaphore.TimedDown(20));

    Semaphore empty;
    EXPECT_FALSE(empty.TryDown());
}

TEST(SemaphoreTest, TimedDownTakesACountPostedByAnotherThread)
{
    Semaphore semaphore;
    const pid_t waiter = DrovoTest::CurrentThreadId();
    std::thread poster(
        [&]
        {
            // Posts once the waiter sleeps in TimedDown, so that the count wakes a waiting thread.
            DrovoTest::AwaitThreadSleeping(waiter);
            semaphore.Up();
        });
    EXPECT_TRUE(semaphore.TimedDown(60000));
    poster.join();
    EXPECT_FALSE(semaphore.TryDown());
}

TEST(SemaphoreTest, MaximumCountIsEnforced)
{
    Semaphore full(Semaphore::MAX_COUNT);
    try
    {
        full.Up();
        FAIL() << "Up past the maximum must throw";
    }
    catch (const SupportException& e)
    {
        EXPECT_EQ("ErrSemaphoreMaxValue", KeyOf(e));
    }
    // The count is unchanged: one Down takes it below the maximum and Up works again.
    EXPECT_TRUE(full.TryDown());
    EXPECT_NO_THROW(full.Up());

    try
    {
        Semaphore tooLarge(Semaphore::MAX_COUNT + 1u);
        FAIL() << "an initial count above the maximum must throw";
    }
    catch (const SupportException& e)
    {
        EXPECT_EQ("ErrSemaphoreMaxValue", KeyOf(e));
    }
}
