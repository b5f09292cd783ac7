/*
 * Tests the thread pool through what its callers can see: the receipts from PostTask, the traces
 * left by tasks, thread counts and errors. A task keeps a reference to a gate, log or counter
 * owned by the test, so the pool has to be stopped before those go out of scope. Where timing
 * matters, a gate holds tasks in the middle of their run: post, await the arrival, check, open the
 * gate, stop. Stop drains the queue before it returns, which makes it the point from which results
 * can be compared. The last part tests Thread itself with the same kind of gate.
 */
#include "Support/Threading/ThreadPool.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Threading/Thread.h"
#include "TestSupport/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Drovo::Support;
using DrovoTest::Gate;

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
        // Hands out a copy made under the lock, so the caller can compare it without holding the
        // mutex.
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

    // Occupies a pool thread until the test opens the gate, which lets a test look at the pool
    // while the task is surely running.
    class GatedTask : public ITask
    {
    public:
        explicit GatedTask(Gate& io_gate) : m_gate(io_gate) {}
        void Run() override { m_gate.Pass(); }

    private:
        Gate& m_gate;
    };

    class CountingTask : public ITask
    {
    public:
        // The counter is atomic because several pool threads may raise it at once.
        explicit CountingTask(std::atomic<int>& io_count) : m_count(io_count) {}
        void Run() override { ++m_count; }

    private:
        std::atomic<int>& m_count;
    };

    // Counts its own destruction, so that tests see who deleted it and when.
    class TrackedTask : public ITask
    {
    public:
        TrackedTask(std::atomic<int>& io_runs, std::atomic<int>& io_destroyed)
            : m_runs(io_runs), m_destroyed(io_destroyed)
        {
        }
        ~TrackedTask() override { ++m_destroyed; }
        void Run() override { ++m_runs; }

    private:
        std::atomic<int>& m_runs;
        std::atomic<int>& m_destroyed;
    };

    // Tests compare the message key. ProductException is accepted here as well, as the Thread test
    // at the end shows.
    std::string ThreadPoolErrorKey(const ErrorException& in_exception)
    {
        return in_exception.GetMessageKeyOrText().GetAsUTF8();
    }

    // Takes the task by value, so a refused task is gone by the time this returns and the caller
    // can check the destruction count at once.
    void ExpectPostRefused(ThreadPool& io_pool, std::unique_ptr<ITask> in_task)
    {
        try
        {
            io_pool.PostTask(std::move(in_task));
            FAIL() << "posting to an inactive pool must throw";
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ("CannotPostTaskToInactiveThreadPool", ThreadPoolErrorKey(e));
            EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
            EXPECT_EQ(-1, e.GetRowNumber());
            EXPECT_EQ(-1, e.GetColumnNumber());
        }
    }
}

TEST(ThreadPoolTest, PostingToAnInactivePoolThrowsQueuesNothingAndDropsTheTask)
{
    ThreadPool pool(1);
    std::atomic<int> runs{0};
    std::atomic<int> destroyed{0};
    ExpectPostRefused(pool, std::make_unique<TrackedTask>(runs, destroyed));
    EXPECT_EQ(1, destroyed);

    // Shows that the refused task was not queued: otherwise this start and stop would run it, and
    // runs would be 1 below.
    pool.Start();
    pool.Stop();
    ExpectPostRefused(pool, std::make_unique<TrackedTask>(runs, destroyed));
    EXPECT_EQ(0, runs);
    EXPECT_EQ(2, destroyed);
    EXPECT_TRUE(pool.IsStopped());
}

TEST(ThreadPoolTest, OneThreadRunsTasksInPostingOrder)
{
    // One thread is what makes the order certain; with two, neighbouring tasks could log in either
    // order.
    ThreadPool pool(1);
    OrderLog log;
    pool.Start();
    for (int i = 0; i < 50; ++i)
    {
        pool.PostTask(std::make_unique<RecordingTask>(log, i));
    }
    pool.Stop();

    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
    {
        expected[i] = i;
    }
    EXPECT_EQ(expected, log.Values());
    // Stop ends the threads as well as emptying the queue.
    EXPECT_EQ(0u, pool.GetThreadCount());
}

TEST(ThreadPoolTest, StopRunsEveryQueuedTaskFromManyPosters)
{
    ThreadPool pool;
    std::atomic<int> count{0};
    pool.Start();
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
    {
        posters.emplace_back(
            [&]
            {
                for (int i = 0; i < 100; ++i)
                {
                    pool.Post(std::make_unique<CountingTask>(count));
                }
            });
    }
    // The posters must be done before the stop. A post to the stopped pool would throw inside a
    // poster's thread and end the process.
    for (auto& poster : posters)
    {
        poster.join();
    }
    pool.Stop();
    EXPECT_EQ(400, count);
    EXPECT_TRUE(pool.IsStopped());
}

TEST(ThreadPoolTest, TheReceiptWaitsForTheTaskAndHandsItBack)
{
    ThreadPool pool(1);
    Gate gate;
    pool.Start();
    PostedTask receipt = pool.PostTask(std::make_unique<GatedTask>(gate));
    // From here on the task is inside Run, so "not done" and "cannot be cancelled" do not depend
    // on timing.
    gate.AwaitArrived(1);
    EXPECT_FALSE(receipt.IsDone());
    EXPECT_FALSE(receipt.Cancel());

    std::shared_future<void> completion = receipt.GetCompletion();
    gate.Open();
    completion.wait();
    EXPECT_TRUE(receipt.IsDone());
    EXPECT_FALSE(receipt.WasCancelled());
    // Taking the task moves its ownership out of the receipt, so the second call below gets null.
    std::unique_ptr<ITask> task = receipt.TakeTask();
    EXPECT_NE(nullptr, dynamic_cast<GatedTask*>(task.get()));
    EXPECT_EQ(nullptr, receipt.TakeTask());
    pool.Stop();

    // An empty receipt is done and holds nothing.
    PostedTask empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsDone());
    empty.Wait();
    EXPECT_FALSE(empty.Cancel());
    EXPECT_EQ(nullptr, empty.TakeTask());
}

TEST(ThreadPoolTest, ATaskWhoseReceiptWasDroppedIsDeletedByThePoolAfterItRan)
{
    ThreadPool pool(1);
    std::atomic<int> runs{0};
    std::atomic<int> destroyed{0};
    pool.Start();
    (void)pool.PostTask(std::make_unique<TrackedTask>(runs, destroyed));
    PostedTask kept = pool.PostTask(std::make_unique<TrackedTask>(runs, destroyed));
    kept.Wait();
    // The single thread runs the tasks in order, so both have run after the wait. The stop makes
    // sure that the pool has also let go of them before the count is read.
    pool.Stop();
    EXPECT_EQ(2, runs);
    // The first went with the pool's last reference; the second waits for its receipt.
    EXPECT_EQ(1, destroyed);
    // Assigning an empty receipt drops the last hold on the second task, which deletes it.
    kept = PostedTask();
    EXPECT_EQ(2, destroyed);
}

TEST(ThreadPoolTest, ThreadLimitCapsConcurrency)
{
    ThreadPool pool(2);
    EXPECT_EQ(2u, pool.GetThreadLimit());
    Gate gate;
    pool.Start();
    pool.PostTask(std::make_unique<GatedTask>(gate));
    pool.PostTask(std::make_unique<GatedTask>(gate));
    PostedTask third = pool.PostTask(std::make_unique<GatedTask>(gate));
    // Both threads are now held at the gate, so the third task has to stay queued.
    gate.AwaitArrived(2);
    EXPECT_EQ(2u, pool.GetThreadCount());

    gate.Open();
    pool.Stop();
    EXPECT_TRUE(third.IsDone());
    EXPECT_FALSE(third.WasCancelled());
    EXPECT_EQ(3, gate.Arrived());
    // Three tasks arrived in all, but no more than two waited together, so the limit held
    // throughout.
    EXPECT_EQ(2, gate.MaxWaiting());
}

TEST(ThreadPoolTest, ZeroLimitMeansNoLimit)
{
    ThreadPool pool(0);
    // A limit of 0 is reported as NO_THREAD_LIMIT, not as 0.
    EXPECT_EQ(ThreadPool::NO_THREAD_LIMIT, pool.GetThreadLimit());
    Gate gate;
    pool.Start();
    for (int i = 0; i < 5; ++i)
    {
        pool.PostTask(std::make_unique<GatedTask>(gate));
    }
    // Five tasks can be held at the gate together only if each has a thread of its own.
    gate.AwaitArrived(5);
    EXPECT_EQ(5u, pool.GetThreadCount());
    gate.Open();
    pool.Stop();
}

TEST(ThreadPoolTest, CountedStartKeepsThePoolActiveUntilTheLastStop)
{
    ThreadPool pool(1);
    std::atomic<int> count{0};
    pool.Start();
    pool.Start();
    // Two starts less one stop leave one, so the pool still takes the task posted below; the next
    // stop brings the count to zero and drains it.
    pool.Stop();
    EXPECT_FALSE(pool.IsStopped());
    pool.PostTask(std::make_unique<CountingTask>(count));
    pool.Stop();
    EXPECT_EQ(1, count);
    EXPECT_TRUE(pool.IsStopped());

    // A stopped pool starts again with new threads.
    pool.Start();
    pool.PostTask(std::make_unique<CountingTask>(count));
    pool.Stop();
    EXPECT_EQ(2, count);
}

TEST(ThreadPoolTest, CancelledTaskNeverRunsAndIsHandedBack)
{
    ThreadPool pool(1);
    Gate gate;
    OrderLog log;
    pool.Start();
    PostedTask running = pool.PostTask(std::make_unique<GatedTask>(gate));
    // With the only thread held at the gate, the two tasks posted next are sure to be still queued
    // when Cancel is called.
    gate.AwaitArrived(1);
    PostedTask queued = pool.PostTask(std::make_unique<RecordingTask>(log, 7));
    PostedTask kept = pool.PostTask(std::make_unique<RecordingTask>(log, 8));

    EXPECT_TRUE(queued.Cancel());
    EXPECT_TRUE(queued.IsDone());
    EXPECT_TRUE(queued.WasCancelled());
    // Only the call that cancels the task returns true. A repeated cancel returns false, as does
    // one on a running task or, further down, on a finished one.
    EXPECT_FALSE(queued.Cancel());
    EXPECT_FALSE(running.Cancel());
    EXPECT_NE(nullptr, queued.TakeTask());

    gate.Open();
    pool.Stop();
    EXPECT_EQ((std::vector<int>{8}), log.Values());
    EXPECT_FALSE(kept.Cancel());
    EXPECT_FALSE(kept.WasCancelled());
}

namespace
{
    // The callback is a plain function pointer and cannot capture, so its counters live at
    // namespace scope and the test resets them before use.
    std::atomic<int> s_callbackStarts{0};
    std::atomic<int> s_callbackStops{0};

    // Event 0 counts as a thread's start and any other value as its stop.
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
    pool.Start();
    pool.PostTask(std::make_unique<GatedTask>(gate));
    pool.PostTask(std::make_unique<GatedTask>(gate));
    // Two tasks at the gate at once need two threads. The third that the limit allows is not made,
    // so the counts below are 2.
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
    pool.Start();
    PostedTask blocking = pool.PostTask(std::make_unique<GatedTask>(gate));
    gate.AwaitArrived(1);

    // Stop cannot return while the gate is closed, so it needs a thread of its own; called here,
    // it would keep this thread from ever opening the gate.
    std::thread stopper([&] { pool.Stop(); });
    // The stopper has reached its drain once the pool refuses work; until then probes are
    // accepted and run behind the blocked task.
    std::atomic<int> probes{0};
    for (;;)
    {
        try
        {
            pool.Post(std::make_unique<CountingTask>(probes));
            std::this_thread::yield();
        }
        catch (const ErrorException&)
        {
            break;
        }
    }
    std::atomic<bool> blockingDoneAtStart{false};
    std::thread starter(
        [&]
        {
            // Looks at the blocked task straight after Start returns, before anything else can
            // finish it and hide an early return.
            pool.Start();
            blockingDoneAtStart = blocking.IsDone();
        });

    // Must come before the joins: the stopper waits for the blocked task, and the starter may be
    // waiting for the stopper.
    gate.Open();
    stopper.join();
    starter.join();
    // Start returned only after the stop had drained the pool, so the blocked task had run.
    EXPECT_TRUE(blockingDoneAtStart);
    // The starter's Start counts as a new one, so the pool is active again and needs its own Stop.
    EXPECT_FALSE(pool.IsStopped());
    pool.Stop();
    EXPECT_TRUE(pool.IsStopped());
}

TEST(ThreadPoolDeathTest, StopWithoutStartEndsTheProcess)
{
    // In this style the child runs the test program afresh instead of going on from a bare fork,
    // which matters once there are threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadPool pool;
    EXPECT_DEATH(pool.Stop(), "Assertion Failed: m_startCount");
}

TEST(ThreadPoolDeathTest, PostingANullTaskEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadPool pool;
    pool.Start();
    EXPECT_DEATH(pool.PostTask(nullptr), "Assertion Failed: in_task");
    // The process that ended was the child; the pool in this one is still started and has to be
    // stopped.
    pool.Stop();
}

TEST(ThreadPoolDeathTest, TaskThatThrowsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct ThrowingTask : ITask
    {
        void Run() override { throw std::runtime_error("task failed"); }
    };
    // The pool is made inside the statement, so it exists only in the child. Stop waits for the
    // task, so the statement cannot finish before the exception has ended the process.
    EXPECT_DEATH(
        {
            ThreadPool pool(1);
            pool.Start();
            pool.PostTask(std::make_unique<ThrowingTask>());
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
        // Joins here and not in the base class: by the time a base destructor runs, the members
        // that DoExecute uses are already gone.
        ~SleepingThread() override { Join(); }
        std::atomic<bool> m_finished{false};

    protected:
        void DoExecute() override
        {
            m_gate.Pass();
            // Set only after the gate, so a true value after Join shows that Join waited for the
            // whole run.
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
    // The first run is still held at the gate, so the second Start is sure to meet a running
    // thread.
    try
    {
        thread.Start();
        FAIL() << "a second Start must throw";
    }
    catch (const ProductException& e)
    {
        EXPECT_EQ("ThreadAlreadyStarted", ThreadPoolErrorKey(e));
    }
    gate.Open();
    thread.Join();
    EXPECT_TRUE(thread.m_finished);
    EXPECT_FALSE(thread.IsRunning());
    thread.Join(); // already joined: returns at once

    // Joined threads start again.
    thread.Start();
    // The gate is still open from before, so the second run passes it without waiting.
    thread.Join();
    EXPECT_NE(0u, Thread::GetCurrentThreadID());
}
