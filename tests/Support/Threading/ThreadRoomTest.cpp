// Threads refused as a process or thread limit refuses them: the room a component proves before it
// relies on its threads, and a pool that cannot start another thread. The limit is made for one
// thread of the test (TestSupport/ThreadRefusal.h), which ends with it; the rest of the process is
// not held to it.
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Threading/ThreadPool.h"
#include "Support/Threading/ThreadRoom.h"
#include "TestSupport/Gate.h"
#include "TestSupport/ThreadRefusal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

namespace
{
    using namespace Drovo::Support;

    // Runs in_body on a thread of its own whose new threads are refused; what it returned.
    template <typename Body>
    std::string AtThreadLimit(Body in_body)
    {
        std::string report;
        std::thread(
            [&]
            {
                if (!DrovoTest::RefuseNewThreadsOfThisThread())
                {
                    report = "no seccomp filter";
                    return;
                }
                report = in_body();
            })
            .join();
        return report;
    }

    constexpr const char* ROOM_LIMIT_NAMED = "a limit on processes and threads was reached";

    TEST(ThreadRoomTest, TheRoomIsProvedWhereThreadsStartAndTheRefusalNamesTheLimit)
    {
        struct RoomCase
        {
            bool m_atLimit;
            std::size_t m_threads;
        };
        for (const RoomCase c : {RoomCase{false, 1}, RoomCase{false, 24}, RoomCase{true, 1}, RoomCase{true, 24}})
        {
            SCOPED_TRACE(std::to_string(c.m_threads) + (c.m_atLimit ? " at the limit" : ""));
            const auto prove = [&]
            {
                const int refused = ProveThreadRoom(c.m_threads);
                return std::to_string(refused) + ": " + DescribeThreadRefusal(refused);
            };
            const std::string report = c.m_atLimit ? AtThreadLimit(prove) : prove();
            if (c.m_atLimit)
            {
                EXPECT_EQ(0u, report.rfind(std::to_string(EAGAIN) + ": ", 0)) << report;
                EXPECT_NE(std::string::npos, report.find(ROOM_LIMIT_NAMED)) << report;
            }
            else
            {
                EXPECT_EQ(0u, report.rfind("0: ", 0)) << report;
            }
        }
    }

    class RoomCountedTask : public ITask
    {
    public:
        RoomCountedTask(std::atomic<int>& io_runs, std::atomic<int>& io_gone, DrovoTest::Gate* in_hold = nullptr)
            : m_runs(io_runs), m_gone(io_gone), m_hold(in_hold)
        {
        }
        ~RoomCountedTask() override { ++m_gone; }
        void Run() override
        {
            if (nullptr != m_hold)
            {
                m_hold->Pass();
            }
            ++m_runs;
        }

    private:
        std::atomic<int>& m_runs;
        std::atomic<int>& m_gone;
        DrovoTest::Gate* m_hold;
    };

    // A pool that cannot start another thread: where it has a thread (busy now), the task waits
    // for it and the post stands; where it has none, the post fails naming the limit, and the task
    // is gone with it, queued nowhere. Before, the post failed in both, while the first pool kept
    // the task queued and ran it: its poster, told it failed, freed what the task used.
    TEST(ThreadRoomTest, APoolAtAThreadLimitKeepsATaskOnlyWhereOneOfItsThreadsWillRunIt)
    {
        for (const bool withThread : {true, false})
        {
            SCOPED_TRACE(withThread ? "a pool with a busy thread" : "a pool without a thread");
            ThreadPool pool(4);
            pool.Start();
            DrovoTest::Gate hold;
            std::atomic<int> runs{0};
            std::atomic<int> gone{0};
            PostedTask busy;
            if (withThread)
            {
                busy = pool.Post(std::make_unique<RoomCountedTask>(runs, gone, &hold));
                hold.AwaitWaiting(1);
            }
            PostedTask posted;
            const std::string report = AtThreadLimit(
                [&]() -> std::string
                {
                    try
                    {
                        posted = pool.Post(std::make_unique<RoomCountedTask>(runs, gone));
                        return "posted";
                    }
                    catch (const ErrorException& e)
                    {
                        std::string text = e.GetMessageKeyOrText().GetAsUTF8();
                        for (const drovo_wstring& parameter : e.GetParameterTexts())
                        {
                            text += " " + parameter.GetAsUTF8();
                        }
                        return text;
                    }
                });
            hold.Open();
            if (withThread)
            {
                EXPECT_EQ("posted", report);
                posted.Wait();
                EXPECT_EQ(2, runs.load());
            }
            else
            {
                EXPECT_EQ(0u, report.rfind("ThreadCreationFailed ", 0)) << report;
                EXPECT_NE(std::string::npos, report.find(ROOM_LIMIT_NAMED)) << report;
                EXPECT_EQ(1, gone.load());
            }
            pool.Stop();
            EXPECT_EQ(withThread ? 2 : 0, runs.load());
        }
    }
}
