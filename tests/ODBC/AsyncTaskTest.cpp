/*
 * Tests how a handle runs an ODBC function asynchronously: a task is installed on the handle and
 * posted to a thread pool, and calling the same function again returns SQL_STILL_EXECUTING until
 * the finished task is collected. The fixture's Call plays the dispatcher, while GatedTask stands
 * for the driver function and stops at a gate so a test decides when it may finish. Threads follow
 * each other through the gate's arrivals and the handle's m_finishes count instead of sleeping.
 * GatedTask's counters are static and run on from test to test, so tests compare them with a value
 * taken beforehand.
 */
#include "ODBCDiagTestSupport.h"

#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/Task/EventHandlerHelper.h"
#include "ODBC/Task/ODBCTask.h"
#include "ODBC/Task/ODBCTaskContainer.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Threading/ThreadPool.h"
#include "TestSupport/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using namespace Drovo::Support;

        // A handle with diagnostics and a task container, counting its busy/idle turns. The counts
        // are step hooks: a test waits on them (atomic wait) to know how far another thread got.
        class TestHandle : public ODBCTaskContainer
        {
        public:
            DiagManager& GetDiagManager() { return m_diags; }

            TestSupport::SpellingMessageSource m_source;
            // Takes the address of m_source, so m_source has to stay declared above it: members
            // are built in declaration order and destroyed in reverse.
            DiagManager m_diags{&m_source, drovo_wstring(u""), drovo_wstring(u"")};
            std::atomic<int> m_starts{0};
            std::atomic<int> m_finishes{0};

        protected:
            void OnStartAsync() override { ++m_starts; }
            void OnFinishAsync() override
            {
                // The count must change before the notification, because a thread in wait(0) goes
                // back to sleep if it still reads 0.
                ++m_finishes;
                m_finishes.notify_all();
            }
        };

        // Chooses the statement kind of start event for a TestHandle. EventHandlerSeesStartAndEnd
        // relies on this when it expects EVENT_START_STATEMENT_FUNCTION first.
        void StartTaskNotification(EventHandlerHelper& io_events, TestHandle& io_handle)
        {
            io_events.StartStatementFunction(&io_handle);
        }

        using DrovoTest::Gate;

        // How DoRun ends. The three throwing values use different exception types because each has
        // to come out as a different SQLSTATE: 24000, HY000 and HY001.
        enum class Behaviour
        {
            RETURN_CODE,
            THROW_ODBC,
            THROW_STD,
            THROW_BAD_ALLOC
        };

        // Waits at the test's gate, posts a warning, then returns or throws as told.
        class GatedTask : public ODBCTask<TestHandle, GatedTask>
        {
        public:
            static constexpr const char* TASK_NAME = "GatedTask";

            // The gate is held by reference and so must outlive the task, including a task that is
            // still queued.
            GatedTask(TestHandle* in_handle, std::int32_t in_functionID, Behaviour in_behaviour, SQLRETURN in_code,
                      Gate& io_gate)
                : ODBCTask(in_handle, in_functionID), m_behaviour(in_behaviour), m_code(in_code), m_gate(io_gate)
            {
            }

            ~GatedTask() override { ++s_destroyed; }

            // The order matters: the gate comes first, so a held task has posted nothing and
            // counted nothing yet; the warning and the count come before the switch, so runs that
            // throw have them too.
            SQLRETURN DoRun()
            {
                m_gate.Pass();
                // Gives a successful run a diagnostic to keep, read back as 01000, and a throwing
                // run one that must be discarded in favour of the error.
                m_handle->GetDiagManager().PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"Before"), -1,
                                                       -1);
                // Counted before the outcome is chosen, so it means the run got past the gate, not
                // that it succeeded.
                ++s_finished;
                switch (m_behaviour)
                {
                    case Behaviour::RETURN_CODE:
                        return m_code;
                    case Behaviour::THROW_ODBC:
                        throw ErrorException(DIAG_INVALID_CURSOR_STATE, ODBC_ERROR,
                                             drovo_wstring(u"InvalidCursorState"));
                    case Behaviour::THROW_STD:
                        throw std::runtime_error("engine exploded");
                    case Behaviour::THROW_BAD_ALLOC:
                        throw std::bad_alloc();
                }
                return SQL_ERROR;
            }

            // Counts collections, so a test can tell that a result was handed over once and not
            // again.
            void CollectOutputs() override { ++s_collected; }

            // Static because the task is already destroyed when a test looks at the counts. Atomic
            // because DoRun counts on a worker while the test thread reads.
            static std::atomic<int> s_collected;
            static std::atomic<int> s_finished;
            static std::atomic<int> s_destroyed;

        private:
            Behaviour m_behaviour;
            SQLRETURN m_code;
            Gate& m_gate;
        };

        std::atomic<int> GatedTask::s_collected{0};
        std::atomic<int> GatedTask::s_finished{0};
        std::atomic<int> GatedTask::s_destroyed{0};

        class AsyncTaskTest : public TestSupport::PlatformTest
        {
        protected:
            void SetUp() override
            {
                PlatformTest::SetUp();
                // The pool has to be started before a test posts to it: InstallAndPost throws on a
                // pool that was never started.
                m_pool.Start();
            }

            void TearDown() override
            {
                // Opened before the pool stops, so that a task which a failed test left at the
                // gate can still run to its end.
                m_gate.Open();
                m_pool.Stop();
                PlatformTest::TearDown();
            }

            std::unique_ptr<GatedTask> MakeTask(TestHandle& io_handle, std::int32_t in_functionID,
                                                Behaviour in_behaviour = Behaviour::RETURN_CODE,
                                                SQLRETURN in_code = SQL_SUCCESS)
            {
                return std::make_unique<GatedTask>(&io_handle, in_functionID, in_behaviour, in_code, m_gate);
            }

            // The dispatcher's steps for one call of a function.
            SQLRETURN Call(std::int32_t in_functionID, Behaviour in_behaviour = Behaviour::RETURN_CODE,
                           SQLRETURN in_code = SQL_SUCCESS)
            {
                // Held from the check to the installation, so no other caller can install a task
                // between the two.
                ODBCTaskContainer::Locked state(m_handle);
                bool handled = false;
                // Sets handled in three cases: the task is still running (SQL_STILL_EXECUTING), it
                // has finished (its own result), or a different function is pending (SQL_ERROR).
                // Otherwise there is no task to answer for and the call goes on to start one.
                const SQLRETURN pending = state.CheckPendingTask(in_functionID, handled);
                if (handled)
                {
                    return pending;
                }
                // Reached only when a new task starts. Clearing any earlier would wipe the
                // diagnostics of a task just collected, which FirstState reads after CallWhenDone.
                m_handle.GetDiagManager().Clear();
                // The behaviour and code count only here. A repeated Call(10) with default
                // arguments therefore still collects the SQL_SUCCESS_WITH_INFO given to the first
                // one.
                state.InstallAndPost(MakeTask(m_handle, in_functionID, in_behaviour, in_code), m_pool);
                return SQL_STILL_EXECUTING;
            }

            // Waits for the pending task to run, then calls again to collect it.
            SQLRETURN CallWhenDone(std::int32_t in_functionID)
            {
                {
                    // The gate must be open by now, or the wait has no end. The block gives up
                    // this Locked before Call makes its own.
                    ODBCTaskContainer::Locked state(m_handle);
                    state.WaitForRunningTask();
                }
                // The ID has to be that of the pending task; another one would be refused with
                // SQL_ERROR instead of collecting the result.
                return Call(in_functionID);
            }

            std::string FirstState()
            {
                // Five characters of SQLSTATE and the terminator.
                SQLWCHAR state[6] = {};
                m_handle.GetDiagManager().SQLGetDiagRecW(1, state, nullptr, nullptr, 0, nullptr);
                return drovo_wstring(TestSupport::Wide(state)).GetAsUTF8();
            }

            // Declared before the pool and the handle, so it is destroyed after both and tasks can
            // refer to it for as long as either exists.
            Gate m_gate;
            ThreadPool m_pool{2};
            TestHandle m_handle;
        };

        TEST_F(AsyncTaskTest, StillExecutingUntilDoneThenTheResultOnce)
        {
            EXPECT_EQ(SQL_STILL_EXECUTING, Call(10, Behaviour::RETURN_CODE, SQL_SUCCESS_WITH_INFO));
            EXPECT_EQ(1, m_handle.m_starts.load());
            // The gate is still closed, so the task cannot have finished and this answer does not
            // depend on timing.
            EXPECT_EQ(SQL_STILL_EXECUTING, Call(10));
            // Another function is refused and leaves the pending task alone.
            EXPECT_EQ(SQL_ERROR, Call(13));
            EXPECT_EQ(10, m_handle.GetPendingFunctionID());

            const int collectedBefore = GatedTask::s_collected.load();
            m_gate.Open();
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, CallWhenDone(10));
            EXPECT_EQ(collectedBefore + 1, GatedTask::s_collected.load());
            // -1 means that no function is pending.
            EXPECT_EQ(-1, m_handle.GetPendingFunctionID());
            EXPECT_EQ(1, m_handle.m_finishes.load());
            EXPECT_EQ("01000", FirstState());

            // The next call of the function starts a new task rather than repeating the old result.
            EXPECT_EQ(SQL_STILL_EXECUTING, Call(10, Behaviour::RETURN_CODE, SQL_SUCCESS));
            // SQL_SUCCESS although DoRun posted a warning again: the code is the one the task
            // returned and is not raised to SQL_SUCCESS_WITH_INFO.
            EXPECT_EQ(SQL_SUCCESS, CallWhenDone(10));
        }

        TEST_F(AsyncTaskTest, ExceptionsBecomeTheOnlyDiagnostic)
        {
            struct Case
            {
                Behaviour m_behaviour;
                const char* m_state;
            };
            const Case cases[] = {
                {Behaviour::THROW_ODBC, "24000"},
                {Behaviour::THROW_STD, "HY000"},
                {Behaviour::THROW_BAD_ALLOC, "HY001"},
            };
            // Opened once for the whole loop. The first Call of each case still gives
            // SQL_STILL_EXECUTING even if the worker is already done, because the call that
            // installs a task returns that code without looking at it.
            m_gate.Open();
            for (const Case& c : cases)
            {
                EXPECT_EQ(SQL_STILL_EXECUTING, Call(11, c.m_behaviour));
                EXPECT_EQ(SQL_ERROR, CallWhenDone(11));
                // The warning posted before the failure is gone.
                EXPECT_EQ(1, m_handle.GetDiagManager().GetRecordCount()) << c.m_state;
                EXPECT_EQ(c.m_state, FirstState());
            }
            SQLWCHAR text[128] = {};
            EXPECT_EQ(SQL_STILL_EXECUTING, Call(11, Behaviour::THROW_STD));
            EXPECT_EQ(SQL_ERROR, CallWhenDone(11));
            m_handle.GetDiagManager().SQLGetDiagRecW(1, nullptr, nullptr, text, 128, nullptr);
            // Searches for the exception's what() text instead of comparing the whole message,
            // which may carry other text around it.
            EXPECT_NE(std::u16string::npos, TestSupport::Wide(text).find(u"engine exploded"));
        }

        TEST_F(AsyncTaskTest, FailedPostRemovesAndDestroysTheTask)
        {
            ThreadPool stopped(1); // never started
            const int destroyedBefore = GatedTask::s_destroyed.load();
            ODBCTaskContainer::Locked state(m_handle);
            // The task is installed before posting fails, so the failure has to undo the
            // installation: one start, one finish, no pending ID and the task destroyed.
            EXPECT_THROW(state.InstallAndPost(MakeTask(m_handle, 3), stopped), ErrorException);
            EXPECT_EQ(-1, state.GetPendingFunctionID());
            EXPECT_EQ(destroyedBefore + 1, GatedTask::s_destroyed.load());
            EXPECT_EQ(1, m_handle.m_starts.load());
            EXPECT_EQ(1, m_handle.m_finishes.load());
            // Starts as true so that the check below proves CheckPendingTask wrote false.
            bool handled = true;
            state.CheckPendingTask(3, handled);
            EXPECT_FALSE(handled);
        }

        TEST_F(AsyncTaskTest, RemovingARunningTaskWaitsForItsRunBeforeDestroyingIt)
        {
            const int finishedBefore = GatedTask::s_finished.load();
            const int destroyedBefore = GatedTask::s_destroyed.load();
            auto handle = std::make_unique<TestHandle>();
            {
                ODBCTaskContainer::Locked state(*handle);
                state.InstallAndPost(MakeTask(*handle, 17), m_pool);
            }
            // Makes sure a worker is inside DoRun. A task still in the queue could be withdrawn
            // without running, and s_finished would not rise.
            m_gate.AwaitArrived(1);
            // Opens the gate once the removal has begun (it turned the handle idle first).
            std::thread opener(
                [&]
                {
                    // Sleeps while the count is 0. RemoveTask must therefore turn the handle idle
                    // before it waits for the run; the other way round, the gate would stay closed
                    // and the test would hang.
                    handle->m_finishes.wait(0);
                    m_gate.Open();
                });
            {
                ODBCTaskContainer::Locked state(*handle);
                state.RemoveTask();
            }
            EXPECT_EQ(finishedBefore + 1, GatedTask::s_finished.load());
            EXPECT_EQ(destroyedBefore + 1, GatedTask::s_destroyed.load());
            // Joined before the handle is reset, because the opener reads the handle's m_finishes.
            opener.join();
            handle.reset();
        }

        TEST_F(AsyncTaskTest, EventHandlerSeesStartAndEnd)
        {
            // Static so that the callback below can use them without capturing anything.
            static std::mutex s_lock;
            static std::vector<DriverEventCode> s_codes;
            s_codes.clear();
            EventHandlerHelper::SetEventHandler(
                [](std::int32_t in_code, const void*)
                {
                    std::lock_guard<std::mutex> guard(s_lock);
                    s_codes.push_back(static_cast<DriverEventCode>(in_code));
                });
            m_gate.Open();
            EXPECT_EQ(SQL_STILL_EXECUTING, Call(21));
            EXPECT_EQ(SQL_SUCCESS, CallWhenDone(21));
            // The handler is set for the whole process, not for this fixture, so it is taken out
            // again before other tests run.
            EventHandlerHelper::SetEventHandler(nullptr);
            {
                std::lock_guard<std::mutex> guard(s_lock);
                EXPECT_EQ((std::vector<DriverEventCode>{EVENT_START_STATEMENT_FUNCTION, EVENT_END_FUNCTION}), s_codes);
            }
            // Without a callback nothing is sent, and a helper that never started sends no end.
            {
                EventHandlerHelper helper(5);
            }
            EXPECT_EQ(2u, s_codes.size());
        }

        TEST_F(AsyncTaskTest, RemovingATaskDuringASynchronousOperationIsFatal)
        {
            // The statement runs in a child process that has to die. The pattern is matched
            // against its error output, with the parentheses escaped to be taken literally.
            EXPECT_DEATH(
                {
                    ODBCTaskContainer::Locked state(m_handle);
                    state.RunSynchronously(
                        [this]
                        {
                            // Made from inside the operation, so RemoveTask finds the handle busy
                            // with the very work that called it.
                            ODBCTaskContainer::Locked inner(m_handle);
                            inner.RemoveTask();
                            return SQL_SUCCESS;
                        });
                },
                "IsBusy\\(\\)");
        }

        // A finished task whose collection fails on copying its outputs.
        class ThrowingCollectTask : public ODBCTask<TestHandle, ThrowingCollectTask>
        {
        public:
            static constexpr const char* TASK_NAME = "ThrowingCollectTask";
            ThrowingCollectTask(TestHandle* in_handle) : ODBCTask(in_handle, 8) {}
            SQLRETURN DoRun() { return SQL_SUCCESS; }
            SQLRETURN CollectResult(const void*) override { throw std::runtime_error("copy failed"); }
        };

        TEST_F(AsyncTaskTest, AFinishedTaskIsRemovedEvenWhenCollectingItFails)
        {
            ODBCTaskContainer::Locked state(m_handle);
            state.InstallAndPost(std::make_unique<ThrowingCollectTask>(&m_handle), m_pool);
            // Without this wait CheckPendingTask could find the task still running and return
            // SQL_STILL_EXECUTING instead of reaching the throwing CollectResult.
            state.WaitForRunningTask();
            bool handled = false;
            EXPECT_THROW(state.CheckPendingTask(8, handled), std::runtime_error);
            // The failure reaches the caller, but the task is gone: the next call starts afresh.
            EXPECT_FALSE(state.HasTask());
            // The handle is turned idle exactly once on the exception path too, matching its one
            // start.
            EXPECT_EQ(1, m_handle.m_finishes.load());
        }

        TEST_F(AsyncTaskTest, ReleasingPendingWorkWaitsForTheRunningTaskAndRemovesIt)
        {
            const int finishedBefore = GatedTask::s_finished.load();
            {
                ODBCTaskContainer::Locked state(m_handle);
                state.InstallAndPost(MakeTask(m_handle, 13), m_pool);
            }
            // Running, not merely queued.
            m_gate.AwaitArrived(1);
            std::thread opener(
                [this]
                {
                    // Opens the gate only once the release has begun, so ReleasePendingWork really
                    // meets a running task and has to wait for it.
                    m_handle.m_finishes.wait(0);
                    m_gate.Open();
                });
            m_handle.ReleasePendingWork();
            // Returned only after the worker let go of the task.
            EXPECT_EQ(finishedBefore + 1, GatedTask::s_finished.load());
            EXPECT_EQ(-1, m_handle.GetPendingFunctionID());
            EXPECT_EQ(1, m_handle.m_finishes.load());
            opener.join();
            // Nothing pending: releasing again changes nothing.
            m_handle.ReleasePendingWork();
            EXPECT_EQ(1, m_handle.m_finishes.load());
        }

        TEST_F(AsyncTaskTest, ATaskBeingReleasedCanNoLongerBeReachedByAnotherCaller)
        {
            {
                ODBCTaskContainer::Locked state(m_handle);
                state.InstallAndPost(MakeTask(m_handle, 13), m_pool);
            }
            m_gate.AwaitArrived(1);
            std::thread releaser([this] { m_handle.ReleasePendingWork(); });
            // Returns once the release has turned the handle idle. The gate is still closed, so
            // the releaser cannot have finished waiting.
            m_handle.m_finishes.wait(0);
            {
                // The releaser waits for the worker with the lock released; the task must be out of
                // reach by then, or this caller could collect and destroy it a second time.
                ODBCTaskContainer::Locked state(m_handle);
                bool handled = true;
                state.CheckPendingTask(13, handled);
                EXPECT_FALSE(handled);
                EXPECT_FALSE(state.HasTask());
            }
            // Opened only after the checks above; any earlier, the release might be over before
            // the second caller looked.
            m_gate.Open();
            releaser.join();
            EXPECT_EQ(1, m_handle.m_finishes.load());
        }

        TEST_F(AsyncTaskTest, ReleasingPendingWorkWithdrawsATaskStillQueued)
        {
            ThreadPool single(1);
            single.Start();
            TestHandle busy;
            TestHandle queued;
            // If the queued task did run, it would arrive here, and the count checked at the end
            // would not be 0.
            Gate neverOpened;
            const int destroyedBefore = GatedTask::s_destroyed.load();
            {
                ODBCTaskContainer::Locked state(busy);
                state.InstallAndPost(MakeTask(busy, 13), single);
            }
            // The first task must hold the only worker before the second is posted, so that the
            // second is sure to stay queued.
            m_gate.AwaitArrived(1);
            {
                ODBCTaskContainer::Locked state(queued);
                state.InstallAndPost(
                    std::make_unique<GatedTask>(&queued, 13, Behaviour::RETURN_CODE, SQL_SUCCESS, neverOpened), single);
            }
            // The only worker is held by the first task, so the second never started: releasing its
            // handle takes it out of the queue instead of waiting for a run that is not coming.
            queued.ReleasePendingWork();
            EXPECT_EQ(-1, queued.GetPendingFunctionID());
            EXPECT_EQ(1, queued.m_finishes.load());
            // Just one more: the queued task is gone, while the busy one is still at its gate.
            EXPECT_EQ(destroyedBefore + 1, GatedTask::s_destroyed.load());
            m_gate.Open();
            busy.ReleasePendingWork();
            EXPECT_EQ(-1, busy.GetPendingFunctionID());
            single.Stop();
            // Checked after the pool has stopped, when no worker is left that could still arrive.
            EXPECT_EQ(0, neverOpened.Arrived());
        }

        TEST_F(AsyncTaskTest, ReleasingPendingWorkWaitsForASynchronousOperation)
        {
            std::atomic<bool> ended{false};
            std::thread operation(
                [this, &ended]
                {
                    ODBCTaskContainer::Locked state(m_handle);
                    state.RunSynchronously(
                        [this, &ended]
                        {
                            m_gate.Pass();
                            ended = true;
                            return SQL_SUCCESS;
                        });
                });
            m_gate.AwaitArrived(1);
            // Waits for no signal, so the gate may open before or after the release begins. The
            // result is the same, because the operation was already under way when
            // ReleasePendingWork was called.
            std::thread opener([this] { m_gate.Open(); });
            m_handle.ReleasePendingWork();
            // Checked before the join, which would make it true however early ReleasePendingWork
            // returned.
            EXPECT_TRUE(ended.load());
            operation.join();
            opener.join();
        }
    }
}
