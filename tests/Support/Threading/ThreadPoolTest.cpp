#include "Support/Exceptions/SupportExceptions.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Threading/Thread.h"
#include "Support/Threading/ThreadPool.h"
#include "TestSupport/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Records the order in which tasks ran.
    class OrderLog
    {
    public:
        void Add(int in_value)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_values.push_back(in_value);
        }
        std::vector<int> Values()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_values;
        }

    private:
        std::mutex m_mutex;
        std::vector<int> m_values;
    };

    class RecordingTask : public ITask
    {
    public:
        RecordingTask(OrderLog& io_log, int in_id) : m_log(io_log), m_id(in_id) {}
        void Run() override { m_log.Add(m_id); }

    private:
        OrderLog& m_log;
        int m_id;
    };

    using DrovoTest::Gate;

    class GatedTask : public ITask
    {
    public:
        explicit GatedTask(Gate& io_gate) : m_gate(io_gate) {}
        void Run() override
        {
            m_gate.Pass();
            m_ran = true;
        }
        std::atomic<bool> m_ran{false};

    private:
        Gate& m_gate;
    };

    class CountingTask : public ITask
    {
    public:
        explicit CountingTask(std::atomic<int>& io_count) : m_count(io_count) {}
        void Run() override { ++m_count; }

    private:
        std::atomic<int>& m_count;
    };

    std::string KeyOf(const ErrorException& in_exception)
    {
        return in_exception.GetMessageKeyOrText().GetAsUTF8();
    }

    void ExpectPostRefused(ThreadPool& io_pool, ITask& io_task)
    {
        try
        {
            io_pool.PostTask(&io_task);
            FAIL() << "posting to an inactive pool must throw";
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ("CannotPostTaskToInactiveThreadPool", KeyOf(e));
            EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
            EXPECT_EQ(-1, e.GetRowNumber());
            EXPECT_EQ(-1, e.GetColumnNumber());
        }
    }
}

TEST(ThreadPoolTest, PostingToAnInactivePoolThrowsAndQueuesNothing)
{
    ThreadPool pool(1);
    OrderLog log;
    RecordingTask before(log, 1);
    ExpectPostRefused(pool, before);

    pool.Start();
    pool.Stop();
    RecordingTask after(log, 2);
    ExpectPostRefused(pool, after);
    EXPECT_TRUE(log.Values().empty());
    EXPECT_TRUE(pool.IsStopped());
}

TEST(ThreadPoolTest, OneThreadRunsTasksInPostingOrder)
{
    ThreadPool pool(1);
    OrderLog log;
    std::vector<std::unique_ptr<RecordingTask>> tasks;
    pool.Start();
    for (int i = 0; i < 50; ++i)
    {
        tasks.push_back(std::make_unique<RecordingTask>(log, i));
        pool.PostTask(tasks.back().get());
    }
    pool.Stop();

    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
    {
        expected[i] = i;
    }
    EXPECT_EQ(expected, log.Values());
    EXPECT_EQ(0u, pool.GetThreadCount());
}

TEST(ThreadPoolTest, StopRunsEveryQueuedTaskFromManyPosters)
{
    ThreadPool pool;
    std::atomic<int> count{0};
    std::vector<std::unique_ptr<CountingTask>> tasks;
    for (int i = 0; i < 400; ++i)
    {
        tasks.push_back(std::make_unique<CountingTask>(count));
    }
    pool.Start();
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
    {
        posters.emplace_back([&, p] {
            for (int i = p; i < 400; i += 4)
            {
                pool.Post(tasks[i].get());
            }
        });
    }
    for (auto& poster : posters)
    {
        poster.join();
    }
    pool.Stop();
    EXPECT_EQ(400, count);
    EXPECT_TRUE(pool.IsStopped());
}

TEST(ThreadPoolTest, ThreadLimitCapsConcurrency)
{
    ThreadPool pool(2);
    EXPECT_EQ(2u, pool.GetThreadLimit());
    Gate gate;
    GatedTask first(gate), second(gate), third(gate);
    pool.Start();
    pool.PostTask(&first);
    pool.PostTask(&second);
    pool.PostTask(&third);
    gate.AwaitArrived(2);
    EXPECT_EQ(2u, pool.GetThreadCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(2, gate.Arrived());

    gate.Open();
    pool.Stop();
    EXPECT_TRUE(third.m_ran);
    EXPECT_EQ(2, gate.MaxWaiting());
}

TEST(ThreadPoolTest, ZeroLimitMeansNoLimit)
{
    ThreadPool pool(0);
    EXPECT_EQ(ThreadPool::NO_THREAD_LIMIT, pool.GetThreadLimit());
    Gate gate;
    std::vector<std::unique_ptr<GatedTask>> tasks;
    pool.Start();
    for (int i = 0; i < 5; ++i)
    {
        tasks.push_back(std::make_unique<GatedTask>(gate));
        pool.PostTask(tasks.back().get());
    }
    gate.AwaitArrived(5);
    EXPECT_EQ(5u, pool.GetThreadCount());
    gate.Open();
    pool.Stop();
}

TEST(ThreadPoolTest, CountedStartKeepsThePoolActiveUntilTheLastStop)
{
    ThreadPool pool(1);
    std::atomic<int> count{0};
    CountingTask task(count);
    pool.Start();
    pool.Start();
    pool.Stop();
    EXPECT_FALSE(pool.IsStopped());
    pool.PostTask(&task);
    pool.Stop();
    EXPECT_EQ(1, count);
    EXPECT_TRUE(pool.IsStopped());

    // A stopped pool starts again with new threads.
    pool.Start();
    pool.PostTask(&task);
    pool.Stop();
    EXPECT_EQ(2, count);
}

TEST(ThreadPoolTest, CancelledTaskNeverRuns)
{
    ThreadPool pool(1);
    Gate gate;
    GatedTask running(gate);
    OrderLog log;
    RecordingTask queued(log, 7), kept(log, 8);
    pool.Start();
    pool.PostTask(&running);
    gate.AwaitArrived(1);
    pool.PostTask(&queued);
    pool.PostTask(&kept);

    EXPECT_TRUE(pool.CancelQueuedTask(&queued));
    EXPECT_FALSE(pool.CancelQueuedTask(&queued));
    EXPECT_FALSE(pool.CancelQueuedTask(&running));
    EXPECT_FALSE(pool.CancelQueuedTask(nullptr));

    gate.Open();
    pool.Stop();
    EXPECT_EQ((std::vector<int>{8}), log.Values());
    EXPECT_FALSE(pool.CancelQueuedTask(&kept));
}

namespace
{
    std::atomic<int> s_callbackStarts{0};
    std::atomic<int> s_callbackStops{0};

    void CountingCallback(std::int32_t in_event, std::uintptr_t in_argument)
    {
        EXPECT_EQ(0u, in_argument);
        (0 == in_event ? s_callbackStarts : s_callbackStops)++;
    }
}

TEST(ThreadPoolTest, PrivatePoolWorksWithoutASharedPoolAndUsesItsOwnCallback)
{
    ASSERT_FALSE(SingletonWrapperT<ThreadPool>::HasInstance());
    s_callbackStarts = 0;
    s_callbackStops = 0;

    ThreadPool pool(3);
    pool.SetThreadCallback(&CountingCallback);
    EXPECT_EQ(&CountingCallback, pool.GetThreadCallback());
    Gate gate;
    GatedTask a(gate), b(gate);
    pool.Start();
    pool.PostTask(&a);
    pool.PostTask(&b);
    gate.AwaitArrived(2);
    gate.Open();
    pool.Stop();

    EXPECT_EQ(2, s_callbackStarts);
    EXPECT_EQ(2, s_callbackStops);
}

TEST(ThreadPoolTest, StartDuringTheLastStopWaitsForItToFinish)
{
    ThreadPool pool(1);
    Gate gate;
    GatedTask blocking(gate);
    pool.Start();
    pool.PostTask(&blocking);
    gate.AwaitArrived(1);

    std::thread stopper([&] { pool.Stop(); });
    // Let the stopper reach the join, where it waits for the blocked task.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::atomic<bool> started{false};
    std::thread starter([&] {
        pool.Start();
        started = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(started);

    gate.Open();
    stopper.join();
    starter.join();
    EXPECT_TRUE(started);
    EXPECT_FALSE(pool.IsStopped());
    pool.Stop();
    EXPECT_TRUE(pool.IsStopped());
}

TEST(ThreadPoolDeathTest, StopWithoutStartEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadPool pool;
    EXPECT_DEATH(pool.Stop(), "Assertion Failed: m_startCount");
}

TEST(ThreadPoolDeathTest, TaskThatThrowsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct ThrowingTask : ITask
    {
        void Run() override { throw std::runtime_error("task failed"); }
    };
    EXPECT_DEATH(
        {
            ThreadPool pool(1);
            ThrowingTask task;
            pool.Start();
            pool.PostTask(&task);
            pool.Stop();
        },
        "Unexpected exception occurred: task failed");
}

namespace
{
    class SleepingThread : public Thread
    {
    public:
        explicit SleepingThread(Gate& io_gate) : m_gate(io_gate) {}
        ~SleepingThread() override { Join(); }
        std::atomic<bool> m_finished{false};

    protected:
        void DoExecute() override
        {
            m_gate.Pass();
            m_finished = true;
        }

    private:
        Gate& m_gate;
    };
}

TEST(ThreadTest, StartWhileRunningThrowsAndJoinWaits)
{
    Gate gate;
    SleepingThread thread(gate);
    thread.Join(); // never started: returns at once
    thread.Start();
    EXPECT_TRUE(thread.IsRunning());
    try
    {
        thread.Start();
        FAIL() << "a second Start must throw";
    }
    catch (const ProductException& e)
    {
        EXPECT_EQ("ThreadAlreadyStarted", KeyOf(e));
    }
    gate.Open();
    thread.Join();
    EXPECT_TRUE(thread.m_finished);
    EXPECT_FALSE(thread.IsRunning());
    thread.Join(); // already joined: returns at once

    // Joined threads start again.
    thread.Start();
    thread.Join();
    EXPECT_NE(0u, Thread::GetCurrentThreadID());
}
