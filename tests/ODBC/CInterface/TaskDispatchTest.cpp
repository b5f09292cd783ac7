#include "ODBC/CInterface/TaskDispatch.h"
#include "ODBC/Driver/HandleMap.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/Task/ODBCTask.h"
#include "ODBC/Task/ODBCTaskContainer.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/SQLState.h"
#include "TestSupport/Gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Drovo::ODBC::DispatchTask;
    using Drovo::ODBC::ODBCTaskBase;

    using DrovoTest::Gate;

    struct TestHandle : Drovo::ODBC::ODBCTaskContainer
    {
        Drovo::ODBC::DiagManager m_diagnostics{nullptr, Drovo::Support::drovo_wstring(u""),
                                               Drovo::Support::drovo_wstring(u"")};
        Drovo::ODBC::DiagManager& GetDiagManager() { return m_diagnostics; }
        std::atomic<int> m_runs{0};
    };

    void StartTaskNotification(Drovo::ODBC::EventHandlerHelper&, TestHandle&) {}

    // A handle with bits of its own in the container's word, as a statement keeps its cancel marks.
    struct MarkingHandle : Drovo::ODBC::ODBCTaskContainer
    {
        static constexpr std::uint64_t MARK = OWNER_BITS;
        static constexpr std::uint64_t OTHER = OWNER_BITS << 1;

        std::uint64_t OwnerBits() { return GetActivityWord().load() & OWNER_MASK; }
        std::uint64_t Word() { return GetActivityWord().load(); }
        void SetOther() { GetActivityWord().fetch_or(OTHER); }
        void ClearOther() { GetActivityWord().fetch_and(~OTHER); }

        void OnMarkedOperationEnd(std::uint32_t in_marks) noexcept override
        {
            ++m_markedEnds;
            m_endMarks = in_marks;
            GetActivityWord().fetch_and(~in_marks);
        }

        Drovo::ODBC::DiagManager m_diagnostics{nullptr, Drovo::Support::drovo_wstring(u""),
                                               Drovo::Support::drovo_wstring(u"")};
        int m_markedEnds = 0;
        std::uint32_t m_endMarks = 0;
    };

    SQLRETURN DispatchMarked(MarkingHandle& io_handle, Drovo::Support::IThreadPool& io_pool,
                             const std::function<SQLRETURN()>& in_run)
    {
        return DispatchTask(
            "TestFunction", io_handle, io_handle.m_diagnostics, nullptr, SQL_API_SQLFETCH, 13, io_pool,
            [] { return std::unique_ptr<ODBCTaskBase>(); }, in_run, nullptr, MarkingHandle::MARK);
    }

    class TestTask : public Drovo::ODBC::ODBCTask<TestHandle, TestTask>
    {
    public:
        static constexpr const char* TASK_NAME = "TestTask";

        TestTask(TestHandle* in_handle, std::int32_t in_functionID, Gate* in_gate, SQLRETURN in_result)
            : ODBCTask(in_handle, in_functionID), m_gate(in_gate), m_result(in_result)
        {
        }

        SQLRETURN DoRun()
        {
            if (nullptr != m_gate)
            {
                m_gate->Pass();
            }
            ++m_handle->m_runs;
            return m_result;
        }

    private:
        Gate* m_gate;
        SQLRETURN m_result;
    };

    // Runs every posted task on a thread of its own; joins them when destroyed.
    class ThreadPerTaskPool : public Drovo::Support::IThreadPool
    {
    public:
        ~ThreadPerTaskPool() override
        {
            for (std::thread& thread : m_threads)
            {
                thread.join();
            }
        }
        Drovo::Support::PostedTask Post(std::unique_ptr<Drovo::Support::ITask> in_task) override
        {
            auto job = std::make_shared<Drovo::Support::PooledJob>(std::move(in_task));
            m_threads.emplace_back([job] { job->RunIfClaimed(); });
            return Drovo::Support::PostedTask(job);
        }

    private:
        std::vector<std::thread> m_threads;
    };

    class StoppedPool : public Drovo::Support::IThreadPool
    {
    public:
        Drovo::Support::PostedTask Post(std::unique_ptr<Drovo::Support::ITask>) override
        {
            DROVO_THROW(
                Drovo::Support::ErrorException(Drovo::Support::DIAG_GENERAL_ERROR, 1,
                                               Drovo::Support::drovo_wstring(u"CannotPostTaskToInactiveThreadPool")));
        }
    };

    constexpr std::int32_t EXEC_DIRECT_ID = SQL_API_SQLEXECDIRECT;
    constexpr std::int32_t EXEC_DIRECT_ASYNC = 10;
    constexpr std::int32_t FETCH_ID = SQL_API_SQLFETCH;
    constexpr std::int32_t FETCH_ASYNC = 13;

    class TaskDispatchTest : public ::testing::Test
    {
    protected:
        // One dispatched call; the synchronous step counts its runs and answers in_syncResult.
        SQLRETURN Call(Drovo::Support::IThreadPool& io_pool, std::int32_t in_functionID, std::int32_t in_asyncID,
                       Gate* in_gate = nullptr, SQLRETURN in_result = SQL_SUCCESS)
        {
            return DispatchTask(
                "TestFunction", m_handle, m_handle.m_diagnostics, nullptr, in_functionID, in_asyncID, io_pool,
                [&] { return std::make_unique<TestTask>(&m_handle, in_functionID, in_gate, in_result); },
                [&]
                {
                    if (nullptr != in_gate)
                    {
                        in_gate->Pass();
                    }
                    ++m_handle.m_runs;
                    return in_result;
                });
        }

        bool IsBusy()
        {
            Drovo::ODBC::ODBCTaskContainer::Locked state(m_handle);
            return state.IsSynchronousOperationRunning();
        }

        bool HasState(const char* in_state)
        {
            return m_handle.m_diagnostics.HasSQLState(Drovo::Support::SQLState(in_state));
        }

        TestHandle m_handle;
    };

    TEST_F(TaskDispatchTest, WithoutAsyncTheFunctionRunsOnTheCallingThread)
    {
        ThreadPerTaskPool pool;
        m_handle.SetAsyncEnabled(false);
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Call(pool, EXEC_DIRECT_ID, EXEC_DIRECT_ASYNC, nullptr, SQL_SUCCESS_WITH_INFO));
        EXPECT_EQ(1, m_handle.m_runs.load());
        EXPECT_FALSE(IsBusy());
    }

    TEST_F(TaskDispatchTest, AnAsyncCallIsPolledUntilItsResultIsCollectedOnce)
    {
        ThreadPerTaskPool pool;
        Gate gate;
        m_handle.SetAsyncEnabled(true);
        EXPECT_EQ(SQL_STILL_EXECUTING, Call(pool, EXEC_DIRECT_ID, EXEC_DIRECT_ASYNC, &gate, SQL_NO_DATA));
        EXPECT_EQ(SQL_STILL_EXECUTING, Call(pool, EXEC_DIRECT_ID, EXEC_DIRECT_ASYNC, &gate, SQL_NO_DATA));
        // Another function is refused and leaves the pending task alone.
        EXPECT_EQ(SQL_ERROR, Call(pool, FETCH_ID, FETCH_ASYNC));
        EXPECT_EQ(0, m_handle.m_runs.load());
        gate.Open();
        SQLRETURN result = SQL_STILL_EXECUTING;
        while (SQL_STILL_EXECUTING == result)
        {
            result = Call(pool, EXEC_DIRECT_ID, EXEC_DIRECT_ASYNC, &gate, SQL_NO_DATA);
            std::this_thread::yield();
        }
        EXPECT_EQ(SQL_NO_DATA, result);
        EXPECT_EQ(1, m_handle.m_runs.load());
        EXPECT_EQ(-1, m_handle.GetPendingFunctionID());
    }

    TEST_F(TaskDispatchTest, FunctionsWithoutAnAsyncIdAlwaysRunSynchronously)
    {
        ThreadPerTaskPool pool;
        m_handle.SetAsyncEnabled(true);
        EXPECT_EQ(SQL_SUCCESS, Call(pool, SQL_API_SQLSETCONNECTATTR, Drovo::ODBC::NEVER_ASYNC));
        EXPECT_EQ(SQL_SUCCESS, Call(pool, SQL_API_SQLNUMRESULTCOLS, 19));
        EXPECT_EQ(2, m_handle.m_runs.load());
    }

    TEST_F(TaskDispatchTest, ATaskThatCannotBePostedIsRemovedAndReportedOnce)
    {
        StoppedPool pool;
        m_handle.SetAsyncEnabled(true);
        EXPECT_EQ(SQL_ERROR, Call(pool, EXEC_DIRECT_ID, EXEC_DIRECT_ASYNC));
        EXPECT_EQ(-1, m_handle.GetPendingFunctionID());
        EXPECT_EQ(1, m_handle.m_diagnostics.GetRecordCount());
        EXPECT_TRUE(HasState("HY000"));
        // The handle is not stuck answering SQL_STILL_EXECUTING: the next call tries again.
        EXPECT_EQ(SQL_ERROR, Call(pool, EXEC_DIRECT_ID, EXEC_DIRECT_ASYNC));
        m_handle.SetAsyncEnabled(false);
        EXPECT_EQ(SQL_SUCCESS, Call(pool, EXEC_DIRECT_ID, EXEC_DIRECT_ASYNC));
    }

    TEST_F(TaskDispatchTest, ExceptionsBecomeTheHandlesOnlyDiagnostic)
    {
        ThreadPerTaskPool pool;
        struct Case
        {
            const char* m_name;
            void (*m_throw)();
            const char* m_state;
        };
        const Case cases[] = {
            {"ErrorException",
             []
             {
                 throw Drovo::Support::ErrorException(Drovo::Support::DIAG_INVALID_ATTR_VAL, 1,
                                                      Drovo::Support::drovo_wstring(u"InvalidAttrVal"));
             },
             "HY024"},
            {"bad_alloc", [] { throw std::bad_alloc(); }, "HY001"},
            {"runtime_error", [] { throw std::runtime_error("boom"); }, "HY000"},
        };
        for (const Case& entry : cases)
        {
            m_handle.m_diagnostics.PostWarning(Drovo::Support::DIAG_GENERAL_WARNING, 1,
                                               Drovo::Support::drovo_wstring(u"GenWarn"), -1, -1);
            const SQLRETURN result = DispatchTask(
                "TestFunction", m_handle, m_handle.m_diagnostics, nullptr, EXEC_DIRECT_ID, EXEC_DIRECT_ASYNC, pool,
                [] { return std::unique_ptr<ODBCTaskBase>(); },
                [&]() -> SQLRETURN
                {
                    entry.m_throw();
                    return SQL_SUCCESS;
                });
            EXPECT_EQ(SQL_ERROR, result) << entry.m_name;
            EXPECT_EQ(1, m_handle.m_diagnostics.GetRecordCount()) << entry.m_name;
            EXPECT_TRUE(HasState(entry.m_state)) << entry.m_name;
            EXPECT_FALSE(IsBusy()) << entry.m_name;
        }
    }

    // Before: what escaped the call was posted on the handle's diagnostics after the call had
    // dropped its mark (the busy bit, or its count as a caller), so a free waiting for the call
    // could delete the handle while the error was written into it. The exception's text, which
    // the posting reads, looks at the handle: the call is still on it, on either road.
    TEST_F(TaskDispatchTest, WhatEscapesTheCallIsPostedWhileTheCallIsStillOnTheHandle)
    {
        struct Probe : std::exception
        {
            TestHandle* m_handle;
            int* m_reads;
            bool* m_inUse;
            Probe(TestHandle* in_handle, int* io_reads, bool* io_inUse)
                : m_handle(in_handle), m_reads(io_reads), m_inUse(io_inUse)
            {
            }
            const char* what() const noexcept override
            {
                ++*m_reads;
                *m_inUse = m_handle->IsInUse();
                return "probe";
            }
        };
        struct Road
        {
            const char* m_name;
            bool m_asyncEnabled;
        };
        // With asynchronous execution on, a function that never runs asynchronously takes the
        // locked road.
        const Road roads[] = {{"uncontended", false}, {"locked", true}};
        ThreadPerTaskPool pool;
        for (const Road& road : roads)
        {
            SCOPED_TRACE(road.m_name);
            m_handle.SetAsyncEnabled(road.m_asyncEnabled);
            int reads = 0;
            bool inUse = false;
            const SQLRETURN result = DispatchTask(
                "TestFunction", m_handle, m_handle.m_diagnostics, nullptr, SQL_API_SQLSETCONNECTATTR,
                Drovo::ODBC::NEVER_ASYNC, pool, [] { return std::unique_ptr<ODBCTaskBase>(); },
                [&]() -> SQLRETURN { throw Probe(&m_handle, &reads, &inUse); });
            EXPECT_EQ(SQL_ERROR, result);
            EXPECT_TRUE(HasState("HY000"));
            EXPECT_LE(1, reads);
            EXPECT_TRUE(inUse);
            EXPECT_FALSE(m_handle.IsInUse());
        }
    }

    // A call that finds the handle busy waits for the running operation (which took the road
    // without the container lock) and runs after it; the operations never overlap, and the end of
    // the first wakes every waiter (a missed wake-up leaves a caller hanging).
    TEST_F(TaskDispatchTest, CallsOnABusyHandleWaitForTheRunningOperationAndRunOneAtATime)
    {
        ThreadPerTaskPool pool;
        m_handle.SetAsyncEnabled(false);
        Gate first;
        Gate entered(true);
        std::atomic<int> running{0};
        std::atomic<int> mostRunning{0};
        const auto run = [&](Gate* in_gate)
        {
            return DispatchTask(
                "TestFunction", m_handle, m_handle.m_diagnostics, nullptr, FETCH_ID, FETCH_ASYNC, pool,
                [] { return std::unique_ptr<ODBCTaskBase>(); },
                [&]
                {
                    const int now = ++running;
                    mostRunning = std::max(mostRunning.load(), now);
                    if (nullptr != in_gate)
                    {
                        in_gate->Pass();
                    }
                    ++m_handle.m_runs;
                    --running;
                    return SQL_SUCCESS;
                });
        };
        std::thread holder([&] { EXPECT_EQ(SQL_SUCCESS, run(&first)); });
        first.AwaitArrived(1);
        EXPECT_TRUE(IsBusy());
        std::vector<std::thread> callers;
        for (int i = 0; i < 3; ++i)
        {
            callers.emplace_back(
                [&]
                {
                    entered.Pass();
                    EXPECT_EQ(SQL_SUCCESS, run(nullptr));
                });
        }
        entered.AwaitArrived(3);
        EXPECT_EQ(0, m_handle.m_runs.load());
        first.Open();
        holder.join();
        for (std::thread& caller : callers)
        {
            caller.join();
        }
        EXPECT_EQ(4, m_handle.m_runs.load());
        EXPECT_EQ(1, mostRunning.load());
        EXPECT_FALSE(IsBusy());
    }

    // Two callers wait for a synchronous operation; when it ends, the first to get in installs
    // its asynchronous task, and the second must see that task instead of replacing it.
    TEST_F(TaskDispatchTest, AWaiterLooksForAPendingTaskAfterTheSynchronousOperationEnds)
    {
        ThreadPerTaskPool pool;
        Gate synchronousGate;
        Gate taskGate;
        m_handle.SetAsyncEnabled(true);
        std::thread synchronous([&]
                                { Call(pool, SQL_API_SQLSETCONNECTATTR, Drovo::ODBC::NEVER_ASYNC, &synchronousGate); });
        synchronousGate.AwaitArrived(1);
        std::atomic<SQLRETURN> first{SQL_SUCCESS};
        std::atomic<SQLRETURN> second{SQL_SUCCESS};
        std::thread callerA([&] { first = Call(pool, EXEC_DIRECT_ID, EXEC_DIRECT_ASYNC, &taskGate); });
        std::thread callerB([&] { second = Call(pool, FETCH_ID, FETCH_ASYNC, &taskGate); });
        // Either order of the callers proves the point, whether or not they reached the wait
        // before the operation ends.
        synchronousGate.Open();
        synchronous.join();
        callerA.join();
        callerB.join();
        const std::vector<SQLRETURN> results = {first.load(), second.load()};
        EXPECT_EQ(1, std::count(results.begin(), results.end(), SQL_STILL_EXECUTING));
        EXPECT_EQ(1, std::count(results.begin(), results.end(), SQL_ERROR));
        taskGate.Open();
        const std::int32_t pendingID = m_handle.GetPendingFunctionID();
        SQLRETURN collected = SQL_STILL_EXECUTING;
        while (SQL_STILL_EXECUTING == collected)
        {
            collected =
                Call(pool, pendingID, (EXEC_DIRECT_ID == pendingID) ? EXEC_DIRECT_ASYNC : FETCH_ASYNC, &taskGate);
            std::this_thread::yield();
        }
        EXPECT_EQ(SQL_SUCCESS, collected);
        EXPECT_EQ(2, m_handle.m_runs.load());
    }

    // The uncontended road sets the handle's marks with the busy bit and clears both in one
    // operation; when another owner bit came meanwhile (a cancel, a close), the handle clears its
    // marks itself first and the other bit stays. A contended call does not set them at all.
    TEST_F(TaskDispatchTest, MarksGoWithTheBusyBitAndTheHandleClearsThemWhenSomethingElseCame)
    {
        ThreadPerTaskPool pool;
        MarkingHandle handle;
        std::uint32_t seen = 0;
        EXPECT_EQ(SQL_SUCCESS, DispatchMarked(handle, pool,
                                              [&]
                                              {
                                                  seen = handle.OwnerBits();
                                                  return SQL_SUCCESS;
                                              }));
        EXPECT_EQ(MarkingHandle::MARK, seen);
        EXPECT_EQ(0u, handle.OwnerBits());
        EXPECT_EQ(0, handle.m_markedEnds);

        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, DispatchMarked(handle, pool,
                                                        [&]
                                                        {
                                                            handle.SetOther();
                                                            return SQL_SUCCESS_WITH_INFO;
                                                        }));
        EXPECT_EQ(1, handle.m_markedEnds);
        EXPECT_EQ(MarkingHandle::MARK, handle.m_endMarks);
        EXPECT_EQ(MarkingHandle::OTHER, handle.OwnerBits());
        {
            Drovo::ODBC::ODBCTaskContainer::Locked state(handle);
            EXPECT_FALSE(state.IsSynchronousOperationRunning());
        }

        // With a bit left over, the call takes the locked road, which leaves the marks alone.
        EXPECT_EQ(SQL_SUCCESS, DispatchMarked(handle, pool,
                                              [&]
                                              {
                                                  seen = handle.OwnerBits();
                                                  return SQL_SUCCESS;
                                              }));
        EXPECT_EQ(MarkingHandle::OTHER, seen);
        EXPECT_EQ(1, handle.m_markedEnds);
        handle.ClearOther();
        EXPECT_EQ(0u, handle.OwnerBits());
    }

    // A call that found a handle's object and was held up while the object was released, deleted
    // and its slot given to another object: the word it marks is the slot's, now of a new
    // generation, so its mark fails on both roads (the new object idle, or with a bit of its own),
    // it runs nothing, leaves the new object's word as it was and never touches the object it
    // found. A call that finds the new object runs as usual.
    TEST_F(TaskDispatchTest, ACallThatFoundAnEarlierObjectOfItsSlotLeavesTheSlotsNewObjectAlone)
    {
        using Drovo::ODBC::ActivityWord;
        using Map = Drovo::ODBC::HandleMap<MarkingHandle>;
        ThreadPerTaskPool pool;
        Drovo::ODBC::HandleGenerator<void*> generator(std::numeric_limits<std::uint64_t>::max(), 1);
        Map map(generator);
        const auto bindTo = [](MarkingHandle& io_handle)
        {
            return [&io_handle](ActivityWord& io_word, std::uint64_t in_generation)
            { io_handle.BindActivityWord(io_word, in_generation); };
        };
        auto first = std::make_unique<MarkingHandle>();
        void* const handle = map.GenerateHandle();
        map.AssociateHandle(handle, first.get(), bindTo(*first));
        const Map::Entry found = map.Lookup(handle);
        ASSERT_EQ(first.get(), found.m_object);

        // The free, whole, as SQLFreeHandle does it.
        map.WithdrawHandle(handle);
        first->ReleasePendingWork();
        first.reset();
        map.DisassociateHandle(handle);
        MarkingHandle second;
        ASSERT_EQ(handle, map.GenerateHandle());
        map.AssociateHandle(handle, &second, bindTo(second));

        const auto lateCall = [&](const Map::Entry& in_found, int& io_runs)
        {
            // Only the pointer is converted: the object may be gone.
            Drovo::ODBC::ODBCTaskContainer* const container = in_found.m_object;
            return DispatchTask(
                "TestFunction", *container, in_found.m_activity,
                [&]() -> Drovo::ODBC::DiagManager& { return second.m_diagnostics; }, nullptr, FETCH_ID, FETCH_ASYNC,
                pool, [] { return std::unique_ptr<ODBCTaskBase>(); },
                [&]
                {
                    ++io_runs;
                    return SQL_SUCCESS;
                },
                nullptr, MarkingHandle::MARK, [&]() { return in_found.IsStillMapped(); });
        };
        for (const bool withOther : {false, true})
        {
            SCOPED_TRACE(withOther ? "locked road" : "uncontended road");
            if (withOther)
            {
                second.SetOther();
            }
            const std::uint64_t before = second.Word();
            int runs = 0;
            EXPECT_EQ(SQL_INVALID_HANDLE, lateCall(found, runs));
            EXPECT_EQ(0, runs);
            EXPECT_EQ(before, second.Word());
            EXPECT_EQ(0, second.m_markedEnds);

            int currentRuns = 0;
            EXPECT_EQ(SQL_SUCCESS, lateCall(map.Lookup(handle), currentRuns));
            EXPECT_EQ(1, currentRuns);
            EXPECT_EQ(before, second.Word());
        }
        second.ClearOther();
        map.DisassociateHandle(handle);
    }
}
