/*
 * Covers cooperative cancellation: a task looks at its own cancelled flag between steps and
 * returns when it is set. PageTask works in two counted steps, so the count shows how far a run
 * got: 0, 1 or 2. Two latches can hold it between the steps so that another thread cancels at a
 * known point. Reset clears the flags for another run, and the last test sends a task through a
 * real pool.
 */
#include "Driver/Utils/Threadpool/KAbstractTask.h"

#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace Drovo::Kevra
{
    namespace
    {
        // A page task as the fetchers write one: two steps, a cancellation check before each.
        class PageTask : public KAbstractReusableTask
        {
        public:
            // The latches are borrowed and go together: Run tests only in_between before it uses
            // both.
            explicit PageTask(std::latch* in_between = nullptr, std::latch* in_resume = nullptr)
                : KAbstractReusableTask(nullptr), m_between(in_between), m_resume(in_resume)
            {
            }

            void Run() override
            {
                SetThreadId(KevraApiExceptions::CurrentThreadId());
                if (IsCanceled())
                {
                    return;
                }
                ++m_steps;
                if (nullptr != m_between)
                {
                    m_between->count_down();
                    m_resume->wait();
                }
                if (IsCanceled())
                {
                    return;
                }
                ++m_steps;
                // Reached only when both checks pass, so a run that stops at a check stays
                // unfinished.
                SetFinished();
            }

            int m_steps = 0;

        private:
            std::latch* m_between;
            std::latch* m_resume;
        };

        TEST(KAbstractTaskTest, ATaskCancelledBeforeItRunsDoesNoWork)
        {
            PageTask task;
            task.Cancel();
            task.Run();
            EXPECT_EQ(0, task.m_steps);
            EXPECT_TRUE(task.IsCanceled());
            EXPECT_FALSE(task.IsFinished());
        }

        TEST(KAbstractTaskTest, AResetTaskRunsAgainAfterFinishingOrBeingCancelled)
        {
            PageTask task;
            task.Run();
            EXPECT_TRUE(task.IsFinished());
            EXPECT_EQ(2, task.m_steps);
            task.Cancel();
            EXPECT_TRUE(task.IsCanceled());
            task.Reset();
            EXPECT_FALSE(task.IsCanceled());
            EXPECT_FALSE(task.IsFinished());
            task.Run();
            // Reset leaves m_steps alone, as it belongs to PageTask: 2 from the first run and 2
            // from this one.
            EXPECT_EQ(4, task.m_steps);
            EXPECT_TRUE(task.IsFinished());
        }

        TEST(KAbstractTaskTest, ACancelFromTheConsumerStopsARunningTaskAtItsNextCheck)
        {
            std::latch between(1);
            std::latch resume(1);
            PageTask task(&between, &resume);
            // Until Run sets it, the id is that of the thread that built the task.
            EXPECT_EQ(KevraApiExceptions::CurrentThreadId(), task.GetThreadId());
            std::uint32_t runner = 0;
            std::jthread pool(
                [&]
                {
                    task.Run();
                    runner = KevraApiExceptions::CurrentThreadId();
                });
            // Once this returns the first step is done, and the task cannot reach its second check
            // until resume is counted down after the cancel.
            between.wait();
            task.Cancel();
            resume.count_down();
            // m_steps and runner are plain variables, so they are read only after the join.
            pool.join();
            EXPECT_EQ(1, task.m_steps);
            EXPECT_FALSE(task.IsFinished());
            EXPECT_EQ(runner, task.GetThreadId());
            EXPECT_NE(KevraApiExceptions::CurrentThreadId(), task.GetThreadId());
        }

        TEST(KAbstractTaskTest, APooledTaskRunsOnAPoolThread)
        {
            Support::ThreadPool pool(1);
            pool.Start();
            auto task = std::make_unique<PageTask>();
            // Taken before the move, which leaves task empty.
            PageTask* const posted = task.get();
            Support::PostedTask receipt = pool.PostTask(std::move(task));
            receipt.Wait();
            EXPECT_EQ(2, posted->m_steps);
            EXPECT_TRUE(posted->IsFinished());
            pool.Stop();
        }
    }
}
