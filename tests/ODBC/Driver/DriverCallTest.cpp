#include "ODBC/Driver/DriverCall.h"
#include "TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace
{
    using Drovo::ODBC::DriverCall;

    bool Enters()
    {
        const DriverCall call;
        return call.HasEntered();
    }

    bool EntersOnANewThread()
    {
        bool entered = false;
        std::thread([&] { entered = Enters(); }).join();
        return entered;
    }

    // The release of the last environment opens the count again only when a new driver starts:
    // until then every call is turned away, on a thread that has called before, on a new one, and
    // on one that takes the record of a thread that has ended.
    TEST(DriverCallTest, ACallIsTurnedAwayFromTheReleaseUntilANewDriverOpens)
    {
        const struct
        {
            const char* m_name;
            std::function<bool()> m_enters;
        } callers[] = {
            {"this thread", Enters},
            {"a new thread", EntersOnANewThread},
            {"a new thread after one that ended", EntersOnANewThread},
        };
        // As a driver starts (an earlier test may have released the last environment).
        DriverCall::OpenDriver();
        for (const auto& caller : callers)
        {
            SCOPED_TRACE(caller.m_name);
            EXPECT_TRUE(caller.m_enters());
            DriverCall::ReleaseDriver();
            EXPECT_FALSE(caller.m_enters());
            DriverCall::OpenDriver();
            EXPECT_TRUE(caller.m_enters());
        }
    }

    // The release waits for a call still inside (one that has made and ended nested calls), not
    // for threads that have ended; a nested call made once the release has begun is turned away.
    TEST(DriverCallTest, TheReleaseWaitsForTheCallsInsideAndNotForThreadsThatEnded)
    {
        DriverCall::OpenDriver();
        std::vector<std::thread> ended;
        for (int thread = 0; thread < 8; ++thread)
        {
            ended.emplace_back([] { EXPECT_TRUE(Enters()); });
        }
        for (std::thread& thread : ended)
        {
            thread.join();
        }

        std::latch inside(1);
        std::atomic<bool> released{false};
        bool releasedWhileInside = true;
        std::thread caller(
            [&]
            {
                const DriverCall call;
                ASSERT_TRUE(call.HasEntered());
                EXPECT_TRUE(Enters());
                inside.count_down();
                // A nested call turned away: the release has begun, and must still be waiting.
                while (Enters())
                {
                    std::this_thread::yield();
                }
                releasedWhileInside = released.load();
            });
        inside.wait();
        std::thread release(
            [&]
            {
                DriverCall::ReleaseDriver();
                released = true;
            });
        caller.join();
        release.join();
        EXPECT_FALSE(releasedWhileInside);
        EXPECT_TRUE(released.load());
        DriverCall::OpenDriver();
        EXPECT_TRUE(Enters());
    }

    // A child of fork has only the forking thread: the calls that other threads had inside the
    // driver never end there. Its release waits only for its own calls, and a new driver counts
    // its calls again. (The child starts no thread: ThreadSanitizer does not follow one there.)
    TEST(DriverCallTest, AForkChildReleasesWithoutWaitingForTheParentsOtherThreads)
    {
        DriverCall::OpenDriver();
        std::latch inside(1);
        std::latch forked(1);
        std::thread caller(
            [&]
            {
                const DriverCall call;
                EXPECT_TRUE(call.HasEntered());
                inside.count_down();
                forked.wait();
            });
        inside.wait();
        const pid_t child = fork();
        if (0 == child)
        {
            DriverCall::ReleaseDriver();
            DriverCall::OpenDriver();
            _exit(Enters() ? 0 : 1);
        }
        forked.count_down();
        caller.join();
        ASSERT_LT(0, child);
        int status = 0;
        // The bound only detects a child that hangs.
        EXPECT_TRUE(DrovoTest::WaitForChild(child, status, std::chrono::seconds(120)))
            << "the child's release still waited for the parent's call";
        EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status)));
        EXPECT_TRUE(Enters());
    }
}
