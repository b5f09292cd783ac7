/*
 * Checks how KThreadpoolFetcher posts reusable tasks to a thread pool, hands finished ones back
 * oldest first, and cancels, withdraws and releases them when it stops or is destroyed. A test
 * gives a Record, and gates where it needs them, to TestTask objects, posts these through a
 * TestFetcher and reads the counters afterwards. Gates and latches fix the moment of the
 * assertions, so a test must open a closed gate or have the task cancelled before it waits for
 * that run to end. The records and gates must outlive the runs that use them, and a record also
 * its tasks' destructors. The last test covers KFetcherFunctor and starts no pool.
 */
#include "Driver/KevraAPI/ThreadpoolFetcher/KThreadpoolFetcher.h"

#include "Driver/Core/KDriver.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/Gate.h"
#include "TestSupport/LineLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace Drovo::Kevra
{
    namespace
    {
        using Support::AutoPtr;

        // What every test task shares with its test: how many ran, how many are inside Run now
        // (and the most at once), which finished their run, which were destroyed too early.
        struct Record
        {
            // Raised once a run has got past the cancelled check, so a task that returns early
            // does not count.
            std::atomic<int> m_runs{0};
            std::atomic<int> m_inside{0};
            std::atomic<int> m_maxInside{0};
            std::atomic<int> m_destroyed{0};
            // Stays 0 as long as no task is destroyed between entering its run and leaving it.
            std::atomic<int> m_destroyedWhileRunning{0};
            // Counted down at the end of every run, when given.
            std::latch* m_runsOver = nullptr;
        };

        // A page task: waits at the gate (when given one) and finishes unless cancelled. With
        // in_untilCancelled it stays in Run until it is cancelled, as a page download does, and
        // then waits at the exit gate (when given one) before its run returns.
        class TestTask : public KAbstractReusableTask
        {
        public:
            // The record is kept by reference and the gates by plain pointer; the task owns none
            // of them.
            TestTask(Record& io_record, DrovoTest::Gate* in_gate = nullptr, bool in_untilCancelled = false,
                     DrovoTest::Gate* in_exitGate = nullptr)
                : KAbstractReusableTask(nullptr), m_record(io_record), m_gate(in_gate),
                  m_untilCancelled(in_untilCancelled), m_exitGate(in_exitGate)
            {
            }

            ~TestTask() override
            {
                // The flag is set from the start of a real run until after the exit gate. A task
                // that was withdrawn or returned early therefore counts as destroyed, but not as
                // destroyed while running.
                if (m_running.load())
                {
                    ++m_record.m_destroyedWhileRunning;
                }
                ++m_record.m_destroyed;
            }

            void Run() override
            {
                // As real page tasks do: a task cancelled before it starts does nothing.
                if (IsCanceled())
                {
                    // This path does not count m_runsOver down. A test that waits on the latch
                    // must not cancel a task before its run begins, or the wait would not end.
                    return;
                }
                // Set before the first point where the run can block, so that a destruction while
                // the task waits at a gate is noticed.
                m_running.store(true);
                ++m_record.m_runs;
                const int inside = ++m_record.m_inside;
                // Raises the maximum without a lock. A failed exchange loads the current maximum
                // into seen, so the loop ends once this count is stored or another thread has
                // stored one at least as high. With 2 inside and a stored 1 it writes 2; with 1
                // inside and a stored 2 it writes nothing.
                int seen = m_record.m_maxInside.load();
                while ((seen < inside) && !m_record.m_maxInside.compare_exchange_weak(seen, inside))
                {
                }
                if (nullptr != m_gate)
                {
                    m_gate->Pass();
                }
                if (m_untilCancelled)
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    // The predicate is tested before sleeping, so a Cancel that came earlier lets
                    // the run go on at once, and a spurious wakeup sends it back to sleep.
                    m_cancelled.wait(lock, [this] { return IsCanceled(); });
                }
                if (nullptr != m_exitGate)
                {
                    m_exitGate->Pass();
                }
                --m_record.m_inside;
                m_running.store(false);
                // A cancelled run is not marked finished, so the tests can tell the two ends of a
                // run apart.
                if (!IsCanceled())
                {
                    SetFinished();
                }
                if (nullptr != m_record.m_runsOver)
                {
                    // Comes last, so a test released by the latch already sees the counters
                    // settled and the task marked finished.
                    m_record.m_runsOver->count_down();
                }
            }

            void Cancel() override
            {
                // Run checks the flag under this same mutex. Without it the cancellation could
                // fall between that check and the sleep, and the notification would be lost.
                std::lock_guard<std::mutex> lock(m_mutex);
                KAbstractReusableTask::Cancel();
                m_cancelled.notify_all();
            }

        private:
            Record& m_record;
            DrovoTest::Gate* m_gate;
            bool m_untilCancelled;
            DrovoTest::Gate* m_exitGate;
            std::atomic<bool> m_running{false};
            std::mutex m_mutex;
            std::condition_variable m_cancelled;
        };

        // A fetcher with a pool of in_threads threads, or the private pool of "MaxThreads".
        class TestFetcher : public KThreadpoolFetcher
        {
        public:
            explicit TestFetcher(AutoPtr<Support::ThreadPool> in_pool, Support::ILogger* in_log = nullptr)
                : KThreadpoolFetcher(in_log, Support::SharedRef<CorvalynApi::V3::KClientManager>(), std::move(in_pool))
            {
            }

            // Records the call in place of running anything, so a test can see which fetcher was
            // reached and by which functor object. The members are plain, not atomic: the functor
            // tests call this on their own thread.
            void PostTaskFromFunctor(IKFunctor* in_functor) override
            {
                m_functorSeen = in_functor;
                ++m_functorCalls;
            }

            IKFunctor* m_functorSeen = nullptr;
            int m_functorCalls = 0;
        };

        // A limit of 0 does not mean a pool without threads: the tests that pass 0 need their
        // tasks to run, one of them two at the same time.
        AutoPtr<Support::ThreadPool> PoolOf(std::uint32_t in_threads)
        {
            return AutoPtr<Support::ThreadPool>(new Support::ThreadPool(in_threads));
        }

        TEST(KThreadpoolFetcherTest, AnEmptyPoolArgumentGivesAPrivatePoolLimitedByMaxThreads)
        {
            struct Case
            {
                std::int32_t m_setting;
                std::uint32_t m_limit;
            };
            // A positive setting is the limit itself, while 0 lifts the limit.
            const Case cases[] = {{8, 8}, {2, 2}, {0, Support::ThreadPool::NO_THREAD_LIMIT}};
            for (const Case& c : cases)
            {
                // The limit reaches the fetcher through this driver setting, not through an
                // argument, so it has to be set before the fetcher is made.
                GetDriverSetting(MAX_THREADS).SetValue(Support::Variant(c.m_setting));
                TestFetcher fetcher{AutoPtr<Support::ThreadPool>()};
                EXPECT_EQ(c.m_limit, fetcher.GetThreadPool().GetThreadLimit()) << c.m_setting;
            }
            // Clears the test's value for the tests that follow and for the default checked next.
            // The last row left 0, so the 8 below cannot be a remnant of the loop.
            GetDriverSetting(MAX_THREADS).ClearValue();
            TestFetcher fetcher{AutoPtr<Support::ThreadPool>()};
            EXPECT_EQ(8u, fetcher.GetThreadPool().GetThreadLimit());
        }

        TEST(KThreadpoolFetcherTest, AtMostTheThreadLimitOfTasksRunAtOnceAndFinishedTasksComeBackInPostingOrder)
        {
            Record record;
            std::latch runsOver(5);
            record.m_runsOver = &runsOver;
            DrovoTest::Gate gate;
            // Plain pointers kept for comparing identity; the fetcher owns the tasks once they are
            // posted.
            std::vector<KAbstractReusableTask*> posted;
            {
                TestFetcher fetcher(PoolOf(2));
                fetcher.Start();
                for (int i = 0; i < 5; ++i)
                {
                    posted.push_back(new TestTask(record, &gate));
                    fetcher.PostTask(AutoPtr<KAbstractReusableTask>(posted.back()));
                }
                // With both threads held at the closed gate the other three tasks must stay
                // queued, so the counts of 2 are steady when they are read.
                gate.AwaitWaiting(2);
                EXPECT_EQ(2, record.m_inside.load());
                EXPECT_EQ(2, record.m_runs.load());
                EXPECT_EQ(2u, fetcher.GetThreadPool().GetThreadCount());
                gate.Open();
                // Without this wait the oldest task might still be unfinished, and the fetcher
                // would hand out an empty pointer instead of the expected task.
                runsOver.wait();
                for (KAbstractReusableTask* expected : posted)
                {
                    // The task handed out belongs to this local pointer and is destroyed at the
                    // end of the pass. After five passes the fetcher's list is empty, which the
                    // check after the loop confirms.
                    AutoPtr<KAbstractReusableTask> task = fetcher.GetNextAvailableTask();
                    ASSERT_EQ(expected, task.Get());
                    EXPECT_FALSE(task->IsFinished()) << "reset";
                }
                EXPECT_TRUE(fetcher.GetNextAvailableTask().IsNull());
                fetcher.Stop();
            }
            EXPECT_EQ(5, record.m_runs.load());
            // Covers the three tasks that ran after the gate opened as well: they too kept to two
            // at once.
            EXPECT_EQ(2, record.m_maxInside.load());
            EXPECT_EQ(5, record.m_destroyed.load());
        }

        TEST(KThreadpoolFetcherTest, WhileTheOldestTaskRunsNothingIsRecycledEvenWhenCancelledOrAYoungerOneFinished)
        {
            Record record;
            // Made with true, this gate lets tasks through without a call to Open; it serves to
            // report that a task has arrived.
            DrovoTest::Gate gate(true);
            DrovoTest::Gate exitGate;
            {
                TestFetcher fetcher(PoolOf(0));
                EXPECT_TRUE(fetcher.GetNextAvailableTask().IsNull()) << "empty list";
                fetcher.Start();
                auto* oldest = new TestTask(record, &gate, true, &exitGate);
                fetcher.PostTask(AutoPtr<KAbstractReusableTask>(oldest));
                // The run must have begun before the Cancel below. A task cancelled earlier would
                // return at once and not reach the exit gate, where this test waits for it.
                gate.AwaitArrived(1);
                std::latch youngerOver(1);
                // A record of its own keeps the oldest task from counting down the latch meant for
                // the younger one. It is declared after the fetcher, so the Stop at the end of
                // this block has to release the younger task while the record still lives.
                Record youngerRecord;
                youngerRecord.m_runsOver = &youngerOver;
                auto* younger = new TestTask(youngerRecord);
                fetcher.PostTask(AutoPtr<KAbstractReusableTask>(younger));
                youngerOver.wait();
                EXPECT_TRUE(younger->IsFinished());
                // Recycling goes by posting order: the finished younger task is held back by the
                // unfinished one ahead of it.
                EXPECT_TRUE(fetcher.GetNextAvailableTask().IsNull()) << "oldest still running";

                // Cancelled, but its run has not returned: handing it out would let it be reset
                // and posted again while it runs.
                oldest->Cancel();
                // Cancel wakes the task from its wait and the exit gate then holds it, which gives
                // a task that is cancelled yet still inside Run.
                exitGate.AwaitWaiting(1);
                EXPECT_TRUE(fetcher.GetNextAvailableTask().IsNull()) << "cancelled but running";
                EXPECT_EQ(2u, fetcher.GetTaskCount());
                // Must come before Stop, which releases a task after its run: with the exit gate
                // closed that run could not end.
                exitGate.Open();
                fetcher.Stop();
                EXPECT_EQ(2, record.m_destroyed.load() + youngerRecord.m_destroyed.load());
            }
            EXPECT_EQ(0, record.m_destroyedWhileRunning.load());
        }

        TEST(KThreadpoolFetcherTest, ACancelledTaskStillQueuedIsWithdrawnAndRecycledWithoutRunning)
        {
            Record record;
            DrovoTest::Gate gate;
            TestFetcher fetcher(PoolOf(1));
            fetcher.Start();
            // Another poster's task holds the only thread, so the fetcher's task stays queued.
            TestTask blocker(record, &gate);
            // This overload takes a plain pointer and returns a receipt. The blocker lives on the
            // stack, so the fetcher does not own it, and the receipt must be waited for before the
            // blocker goes out of scope.
            Support::PostedTask blockerReceipt = fetcher.PostTask(&blocker);
            // Once the blocker is at the gate the single thread is surely taken, so the next task
            // cannot start.
            gate.AwaitWaiting(1);
            auto* queued = new TestTask(record);
            fetcher.PostTask(AutoPtr<KAbstractReusableTask>(queued));
            EXPECT_TRUE(fetcher.GetNextAvailableTask().IsNull()) << "neither finished nor cancelled";
            queued->Cancel();
            // The task comes back although it did not run: being cancelled and still queued is
            // enough. It is reset on the way out, so its cancelled flag is clear again.
            AutoPtr<KAbstractReusableTask> task = fetcher.GetNextAvailableTask();
            EXPECT_EQ(queued, task.Get());
            EXPECT_FALSE(task->IsCanceled()) << "reset";
            // The thread is freed after the task was taken back. Had that task been left in the
            // pool's queue, it could run now and raise m_runs to 2.
            gate.Open();
            blockerReceipt.Wait();
            fetcher.Stop();
            EXPECT_EQ(1, record.m_runs.load()) << "only the blocker ran";
        }

        TEST(KThreadpoolFetcherTest, StopCancelsRunningTasksWithdrawsQueuedOnesAndReleasesThemAfterTheirRun)
        {
            Record record;
            DrovoTest::Gate gate(true);
            {
                TestFetcher fetcher(PoolOf(2));
                fetcher.Start();
                for (int i = 0; i < 2; ++i)
                {
                    fetcher.PostTask(AutoPtr<KAbstractReusableTask>(new TestTask(record, &gate, true)));
                }
                // Both threads must be inside a run before the next three tasks are posted, so
                // that those stay queued.
                gate.AwaitArrived(2);
                for (int i = 0; i < 3; ++i)
                {
                    fetcher.PostTask(AutoPtr<KAbstractReusableTask>(new TestTask(record)));
                }
                // The two running tasks leave Run when they are cancelled and not before, so Stop
                // has to cancel them or it would wait without end.
                fetcher.Stop();
                EXPECT_EQ(KThreadpoolFetcher::STATE_STOPPED, fetcher.GetState());
                EXPECT_EQ(0u, fetcher.GetTaskCount());
                EXPECT_TRUE(fetcher.GetThreadPool().IsStopped());
                // Read while the fetcher still exists: Stop itself released all five tasks, two
                // after their runs and three that did not start.
                EXPECT_EQ(5, record.m_destroyed.load());
            }
            EXPECT_EQ(2, record.m_runs.load()) << "queued tasks were withdrawn";
            EXPECT_EQ(0, record.m_destroyedWhileRunning.load());
        }

        TEST(KThreadpoolFetcherTest, TheDestructorStopsARunningFetcherBeforeReleasingItsTasks)
        {
            Record record;
            DrovoTest::Gate gate(true);
            {
                TestFetcher fetcher(PoolOf(0));
                fetcher.Start();
                fetcher.PostTask(AutoPtr<KAbstractReusableTask>(new TestTask(record, &gate, true)));
                gate.AwaitArrived(1);
            }
            // No Stop was called, so the end of the block had to cancel the task, wait for its run
            // and then release it.
            EXPECT_EQ(1, record.m_destroyed.load());
            EXPECT_EQ(0, record.m_destroyedWhileRunning.load());
        }

        TEST(KThreadpoolFetcherTest, StartAndStopFollowTheStateTable)
        {
            TestFetcher fetcher(PoolOf(1));
            EXPECT_EQ(KThreadpoolFetcher::STATE_NEW, fetcher.GetState());
            EXPECT_FALSE(fetcher.IsStopped());
            fetcher.Start();
            // A second Start while running changes nothing; the single Stop below must still
            // balance both.
            fetcher.Start();
            EXPECT_EQ(KThreadpoolFetcher::STATE_RUNNING, fetcher.GetState());
            fetcher.Stop();
            // One Stop was enough: the pool was started once.
            EXPECT_TRUE(fetcher.GetThreadPool().IsStopped());
            EXPECT_TRUE(fetcher.IsStopped());
            fetcher.Stop();
            EXPECT_EQ(KThreadpoolFetcher::STATE_STOPPED, fetcher.GetState());
            fetcher.Start();
            EXPECT_EQ(KThreadpoolFetcher::STATE_RUNNING, fetcher.GetState());
            EXPECT_FALSE(fetcher.GetThreadPool().IsStopped());
            Record record;
            TestTask task(record);
            // Waiting on the receipt shows that the restarted pool really runs tasks, and keeps
            // the task on the stack alive until its run is over.
            fetcher.PostTask(&task).Wait();
            EXPECT_EQ(1, record.m_runs.load());
            fetcher.Stop();
        }

        TEST(KThreadpoolFetcherTest, StoppingAFetcherThatNeverStartedLeavesThePoolAlone)
        {
            TestFetcher fetcher(PoolOf(1));
            // A new fetcher does not report itself stopped, so Stop has to move it from new to
            // stopped even though there is nothing to end.
            fetcher.Stop();
            EXPECT_EQ(KThreadpoolFetcher::STATE_STOPPED, fetcher.GetState());
            EXPECT_TRUE(fetcher.GetThreadPool().IsStopped());
        }

        TEST(KThreadpoolFetcherTest, TasksPostedAfterStopAreNotRunAndAreReleasedByTheDestructor)
        {
            Record record;
            DrovoTest::LineLogger log;
            {
                TestFetcher fetcher(PoolOf(1), &log);
                fetcher.Start();
                fetcher.Stop();
                // The two ways of posting differ on a stopped fetcher. An owned task is kept in
                // the list without being run; a task passed by plain pointer is not kept, and the
                // caller gets an empty receipt.
                fetcher.PostTask(AutoPtr<KAbstractReusableTask>(new TestTask(record)));
                TestTask plain(record);
                EXPECT_TRUE(fetcher.PostTask(&plain).IsEmpty());
                EXPECT_EQ(1u, fetcher.GetTaskCount());
                EXPECT_TRUE(log.AnyLineContains(
                    "Threadpool fetcher is stopped. Start fetcher again before posting a task."));
            }
            EXPECT_EQ(0, record.m_runs.load());
            // One is the owned task, released by the fetcher's destructor; the other is the plain
            // one, which left its scope.
            EXPECT_EQ(2, record.m_destroyed.load());
        }

        TEST(KThreadpoolFetcherTest, PostingBeforeStartRaisesThePoolsError)
        {
            Record record;
            TestFetcher fetcher(PoolOf(1));
            TestTask task(record);
            try
            {
                // Before the first Start the pool's exception reaches the poster, unlike after a
                // Stop, when the fetcher logs a line and returns.
                fetcher.PostTask(&task);
                FAIL() << "posted to an inactive pool";
            }
            catch (const Support::ErrorException& e)
            {
                EXPECT_EQ("CannotPostTaskToInactiveThreadPool", e.GetMessageKeyOrText().GetAsUTF8());
            }
        }

        TEST(KFetcherFunctorTest, TheCallReachesTheTargetWithTheFunctorItselfAndTargetsCanBeExchanged)
        {
            TestFetcher first(PoolOf(1));
            TestFetcher second(PoolOf(1));
            KFetcherFunctor none;
            // A functor without a target can be called and does nothing.
            none();
            KFetcherFunctor functor(&first);
            functor();
            EXPECT_EQ(1, first.m_functorCalls);
            // The target receives the address of the functor that was called, so the copy below is
            // seen as a different object.
            EXPECT_EQ(&functor, first.m_functorSeen);

            // Copies carry the target, as every store of a page-token promise does.
            KFetcherFunctor copy = functor;
            copy();
            EXPECT_EQ(&copy, first.m_functorSeen);

            copy.Swap(none);
            EXPECT_EQ(nullptr, copy.GetTarget());
            EXPECT_EQ(&first, none.GetTarget());
            copy.SetTarget(&second);
            copy();
            // The copy's last call went to its new target alone. The first fetcher keeps its 2
            // calls, one by the functor and one by the copy before the swap.
            EXPECT_EQ(1, second.m_functorCalls);
            EXPECT_EQ(2, first.m_functorCalls);
        }
    }
}
