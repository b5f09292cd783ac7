#include "ODBCDiagTestSupport.h"

#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/Task/EventHandlerHelper.h"
#include "ODBC/Task/ODBCTask.h"
#include "ODBC/Task/ODBCTaskContainer.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Threading/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Drovo::ODBC
{
namespace
{
    using namespace Drovo::Support;

    // A handle with diagnostics and a task container, counting its busy/idle turns.
    class TestHandle : public ODBCTaskContainer
    {
    public:
        DiagManager& GetDiagManager() { return m_diags; }

        TestSupport::SpellingMessageSource m_source;
        DiagManager m_diags{ &m_source, drovo_wstring(u""), drovo_wstring(u"") };
        std::atomic<int> m_starts{ 0 };
        std::atomic<int> m_finishes{ 0 };

    protected:
        void OnStartAsync() override { ++m_starts; }
        void OnFinishAsync() override { ++m_finishes; }
    };

    void StartTaskNotification(EventHandlerHelper& io_events, TestHandle& io_handle)
    {
        io_events.StartStatementFunction(&io_handle);
    }

    enum class Behaviour
    {
        RETURN_CODE,
        THROW_ODBC,
        THROW_STD,
        THROW_BAD_ALLOC
    };

    // Waits for the test's go, posts a warning, then returns or throws as told.
    class GatedTask : public ODBCTask<TestHandle, GatedTask>
    {
    public:
        static constexpr const char* TASK_NAME = "GatedTask";

        GatedTask(TestHandle* in_handle, std::int32_t in_functionID, Behaviour in_behaviour, SQLRETURN in_code,
                  std::atomic<bool>& in_go)
            : ODBCTask(in_handle, in_functionID), m_behaviour(in_behaviour), m_code(in_code), m_go(in_go)
        {
        }

        SQLRETURN DoRun()
        {
            ++m_started;
            while (!m_go.load())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            m_handle->GetDiagManager().PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"Before"), -1, -1);
            switch (m_behaviour)
            {
                case Behaviour::RETURN_CODE:
                    return m_code;
                case Behaviour::THROW_ODBC:
                    throw ErrorException(DIAG_INVALID_CURSOR_STATE, ODBC_ERROR, drovo_wstring(u"InvalidCursorState"));
                case Behaviour::THROW_STD:
                    throw std::runtime_error("engine exploded");
                case Behaviour::THROW_BAD_ALLOC:
                    throw std::bad_alloc();
            }
            return SQL_ERROR;
        }

        void CollectOutputs() override { ++m_collected; }

        static std::atomic<int> m_collected;
        static std::atomic<int> m_started;

    private:
        Behaviour m_behaviour;
        SQLRETURN m_code;
        std::atomic<bool>& m_go;
    };

    std::atomic<int> GatedTask::m_collected{ 0 };
    std::atomic<int> GatedTask::m_started{ 0 };

    class AsyncTaskTest : public TestSupport::PlatformTest
    {
    protected:
        void SetUp() override
        {
            PlatformTest::SetUp();
            m_pool.Start();
        }

        void TearDown() override
        {
            m_pool.Stop();
            PlatformTest::TearDown();
        }

        // The dispatcher's steps for one call of a function.
        SQLRETURN Call(std::int32_t in_functionID, Behaviour in_behaviour = Behaviour::RETURN_CODE,
                       SQLRETURN in_code = SQL_SUCCESS)
        {
            CriticalSectionLock lock(m_handle.m_conditionVariable);
            bool handled = false;
            const SQLRETURN pending = m_handle.CheckPendingTask(in_functionID, handled);
            if (handled)
            {
                return pending;
            }
            m_handle.GetDiagManager().Clear();
            m_handle.InstallAndPost(new GatedTask(&m_handle, in_functionID, in_behaviour, in_code, m_go), m_pool);
            return SQL_STILL_EXECUTING;
        }

        SQLRETURN CallUntilDone(std::int32_t in_functionID)
        {
            SQLRETURN result = SQL_STILL_EXECUTING;
            while (SQL_STILL_EXECUTING == result)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                result = Call(in_functionID);
            }
            return result;
        }

        std::string FirstState()
        {
            SQLWCHAR state[6] = {};
            m_handle.GetDiagManager().SQLGetDiagRecW(1, state, nullptr, nullptr, 0, nullptr);
            return drovo_wstring(TestSupport::Wide(state)).GetAsUTF8();
        }

        std::atomic<bool> m_go{ false };
        ThreadPool m_pool{ 2 };
        TestHandle m_handle;
    };

    TEST_F(AsyncTaskTest, StillExecutingUntilDoneThenTheResultOnce)
    {
        EXPECT_EQ(SQL_STILL_EXECUTING, Call(10, Behaviour::RETURN_CODE, SQL_SUCCESS_WITH_INFO));
        EXPECT_EQ(1, m_handle.m_starts.load());
        EXPECT_EQ(SQL_STILL_EXECUTING, Call(10));
        // Another function is refused and leaves the pending task alone.
        EXPECT_EQ(SQL_ERROR, Call(13));
        EXPECT_EQ(10, m_handle.GetPendingFunctionID());

        const int collectedBefore = GatedTask::m_collected.load();
        m_go = true;
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, CallUntilDone(10));
        EXPECT_EQ(collectedBefore + 1, GatedTask::m_collected.load());
        EXPECT_EQ(-1, m_handle.GetPendingFunctionID());
        EXPECT_EQ(1, m_handle.m_finishes.load());
        EXPECT_EQ("01000", FirstState());

        // The next call of the function starts a new task rather than repeating the old result.
        EXPECT_EQ(SQL_STILL_EXECUTING, Call(10, Behaviour::RETURN_CODE, SQL_SUCCESS));
        EXPECT_EQ(SQL_SUCCESS, CallUntilDone(10));
    }

    TEST_F(AsyncTaskTest, ExceptionsBecomeTheOnlyDiagnostic)
    {
        struct Case
        {
            Behaviour m_behaviour;
            const char* m_state;
        };
        const Case cases[] = {
            { Behaviour::THROW_ODBC, "24000" },
            { Behaviour::THROW_STD, "HY000" },
            { Behaviour::THROW_BAD_ALLOC, "HY001" },
        };
        m_go = true;
        for (const Case& c : cases)
        {
            EXPECT_EQ(SQL_STILL_EXECUTING, Call(11, c.m_behaviour));
            EXPECT_EQ(SQL_ERROR, CallUntilDone(11));
            // The warning posted before the failure is gone.
            EXPECT_EQ(1, m_handle.GetDiagManager().GetRecordCount()) << c.m_state;
            EXPECT_EQ(c.m_state, FirstState());
        }
        SQLWCHAR text[128] = {};
        EXPECT_EQ(SQL_STILL_EXECUTING, Call(11, Behaviour::THROW_STD));
        EXPECT_EQ(SQL_ERROR, CallUntilDone(11));
        m_handle.GetDiagManager().SQLGetDiagRecW(1, nullptr, nullptr, text, 128, nullptr);
        EXPECT_NE(std::u16string::npos, TestSupport::Wide(text).find(u"engine exploded"));
    }

    TEST_F(AsyncTaskTest, FailedPostRemovesTheTask)
    {
        ThreadPool stopped(1); // never started
        CriticalSectionLock lock(m_handle.m_conditionVariable);
        EXPECT_THROW(m_handle.InstallAndPost(new GatedTask(&m_handle, 3, Behaviour::RETURN_CODE, SQL_SUCCESS, m_go),
                         stopped),
            ErrorException);
        EXPECT_EQ(-1, m_handle.GetPendingFunctionID());
        EXPECT_EQ(1, m_handle.m_starts.load());
        EXPECT_EQ(1, m_handle.m_finishes.load());
        bool handled = true;
        m_handle.CheckPendingTask(3, handled);
        EXPECT_FALSE(handled);
    }

    TEST_F(AsyncTaskTest, DestroyingAHandleWaitsForItsRunningTask)
    {
        auto handle = std::make_unique<TestHandle>();
        {
            CriticalSectionLock lock(handle->m_conditionVariable);
            handle->InstallAndPost(new GatedTask(handle.get(), 17, Behaviour::RETURN_CODE, SQL_SUCCESS, m_go), m_pool);
        }
        std::thread release([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_go = true;
        });
        {
            CriticalSectionLock lock(handle->m_conditionVariable);
            handle->SetTask(nullptr); // waits for the worker, then destroys the task
        }
        EXPECT_TRUE(m_go.load());
        handle.reset();
        release.join();
    }

    TEST_F(AsyncTaskTest, EventHandlerSeesStartAndEnd)
    {
        static std::mutex s_lock;
        static std::vector<DriverEventCode> s_codes;
        s_codes.clear();
        EventHandlerHelper::SetEventHandler([](std::int32_t in_code, const void*) {
            std::lock_guard<std::mutex> guard(s_lock);
            s_codes.push_back(static_cast<DriverEventCode>(in_code));
        });
        m_go = true;
        EXPECT_EQ(SQL_STILL_EXECUTING, Call(21));
        EXPECT_EQ(SQL_SUCCESS, CallUntilDone(21));
        EventHandlerHelper::SetEventHandler(nullptr);
        {
            std::lock_guard<std::mutex> guard(s_lock);
            EXPECT_EQ((std::vector<DriverEventCode>{ EVENT_START_STATEMENT_FUNCTION, EVENT_END_FUNCTION }), s_codes);
        }
        // Without a callback nothing is sent, and a helper that never started sends no end.
        {
            EventHandlerHelper helper(5);
        }
        EXPECT_EQ(2u, s_codes.size());
    }

    TEST_F(AsyncTaskTest, SetTaskDuringSynchronousOperationIsFatal)
    {
        EXPECT_DEATH(
            {
                CriticalSectionLock lock(m_handle.m_conditionVariable);
                m_handle.m_operationExecutingSynchronously = true;
                m_handle.SetTask(nullptr);
            },
            "m_operationExecutingSynchronously");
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
        CriticalSectionLock lock(m_handle.m_conditionVariable);
        m_handle.InstallAndPost(new ThrowingCollectTask(&m_handle), m_pool);
        bool threw = false;
        for (int i = 0; (i < 20000) && !threw; ++i)
        {
            bool handled = false;
            try
            {
                EXPECT_EQ(SQL_STILL_EXECUTING, m_handle.CheckPendingTask(8, handled));
                m_handle.m_conditionVariable.Wait(1);
            }
            catch (const std::runtime_error&)
            {
                threw = true;
            }
        }
        EXPECT_TRUE(threw);
        // The failure reaches the caller, but the task is gone: the next call starts afresh.
        EXPECT_EQ(nullptr, m_handle.m_task);
        EXPECT_EQ(1, m_handle.m_finishes.load());
    }

    TEST_F(AsyncTaskTest, ReleasingPendingWorkWaitsForTheRunningTaskAndRemovesIt)
    {
        const int startedBefore = GatedTask::m_started.load();
        {
            CriticalSectionLock lock(m_handle.m_conditionVariable);
            m_handle.InstallAndPost(new GatedTask(&m_handle, 13, Behaviour::RETURN_CODE, SQL_SUCCESS, m_go), m_pool);
        }
        // Running, not merely queued.
        while (GatedTask::m_started.load() == startedBefore)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::thread release([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            m_go = true;
        });
        m_handle.ReleasePendingWork(&m_pool);
        // Returned only after the worker let go of the task.
        EXPECT_TRUE(m_go.load());
        EXPECT_EQ(-1, m_handle.GetPendingFunctionID());
        EXPECT_EQ(1, m_handle.m_finishes.load());
        release.join();
        // Nothing pending: releasing again changes nothing.
        m_handle.ReleasePendingWork(&m_pool);
        EXPECT_EQ(1, m_handle.m_finishes.load());
    }

    TEST_F(AsyncTaskTest, ATaskBeingReleasedCanNoLongerBeReachedByAnotherCaller)
    {
        const int startedBefore = GatedTask::m_started.load();
        {
            CriticalSectionLock lock(m_handle.m_conditionVariable);
            m_handle.InstallAndPost(new GatedTask(&m_handle, 13, Behaviour::RETURN_CODE, SQL_SUCCESS, m_go), m_pool);
        }
        while (GatedTask::m_started.load() == startedBefore)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::thread releaser([this] { m_handle.ReleasePendingWork(&m_pool); });
        while (0 == m_handle.m_finishes.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        {
            // The releaser waits for the worker with the lock released; the task must be out of
            // reach by then, or this caller could collect and destroy it a second time.
            CriticalSectionLock lock(m_handle.m_conditionVariable);
            bool handled = true;
            m_handle.CheckPendingTask(13, handled);
            EXPECT_FALSE(handled);
            EXPECT_EQ(nullptr, m_handle.m_task);
        }
        m_go = true;
        releaser.join();
        EXPECT_EQ(1, m_handle.m_finishes.load());
    }

    TEST_F(AsyncTaskTest, ReleasingPendingWorkWithdrawsATaskStillQueued)
    {
        ThreadPool single(1);
        single.Start();
        TestHandle busy;
        TestHandle queued;
        std::atomic<bool> neverGo{ false };
        {
            CriticalSectionLock lock(busy.m_conditionVariable);
            busy.InstallAndPost(new GatedTask(&busy, 13, Behaviour::RETURN_CODE, SQL_SUCCESS, m_go), single);
        }
        {
            CriticalSectionLock lock(queued.m_conditionVariable);
            queued.InstallAndPost(new GatedTask(&queued, 13, Behaviour::RETURN_CODE, SQL_SUCCESS, neverGo), single);
        }
        // The only worker is held by the first task, so the second never started: releasing its
        // handle takes it out of the queue instead of waiting for a run that is not coming.
        queued.ReleasePendingWork(&single);
        EXPECT_EQ(-1, queued.GetPendingFunctionID());
        EXPECT_EQ(1, queued.m_finishes.load());
        m_go = true;
        busy.ReleasePendingWork(&single);
        EXPECT_EQ(-1, busy.GetPendingFunctionID());
        single.Stop();
    }

    TEST_F(AsyncTaskTest, ReleasingPendingWorkWaitsForASynchronousOperation)
    {
        {
            CriticalSectionLock lock(m_handle.m_conditionVariable);
            m_handle.m_operationExecutingSynchronously = true;
        }
        std::atomic<bool> ended{ false };
        std::thread operation([this, &ended] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            CriticalSectionLock lock(m_handle.m_conditionVariable);
            ended = true;
            m_handle.m_operationExecutingSynchronously = false;
            m_handle.m_conditionVariable.NotifyAll();
        });
        m_handle.ReleasePendingWork(&m_pool);
        EXPECT_TRUE(ended.load());
        operation.join();
    }
}
}
