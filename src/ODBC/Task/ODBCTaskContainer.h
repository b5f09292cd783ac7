// ODBCTaskContainer: the part of a connection or statement handle that holds at most one pending
// asynchronous task and marks a synchronous operation in progress. Its state is private and is
// reached only through Locked, which holds the container lock (the condition variable's critical
// section) for as long as it lives; the dispatcher waits on that lock for a synchronous operation
// to end.
//
// Every dispatched call passes here, so the common case takes no lock: while no task is pending,
// asynchronous execution is off and nobody waits, TryRunUncontended marks the handle busy with one
// atomic operation, and the end of a synchronous operation takes the lock only to wake waiters.
// The busy mark lives in an atomic word beside the lock; what the lock guards decides whether that
// road is open (see m_activity).
//
// Ownership: an installed task belongs to the container until it is posted; then the pool owns it
// and the container keeps the pool's receipt, through which it waits for the task, withdraws it
// while it is still queued, and takes it back once it has run to collect its result and destroy
// it. A task is destroyed only after its run has finished.
#ifndef DROVO_ODBC_TASK_ODBCTASKCONTAINER_H
#define DROVO_ODBC_TASK_ODBCTASKCONTAINER_H

#include "Support/ConditionVariable.h"
#include "Support/Threading/ThreadPool.h"

#include <sql.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Drovo::ODBC
{
    class ODBCTaskBase;

    class ODBCTaskContainer
    {
    public:
        ODBCTaskContainer();
        virtual ~ODBCTaskContainer();

        ODBCTaskContainer(const ODBCTaskContainer&) = delete;
        ODBCTaskContainer& operator=(const ODBCTaskContainer&) = delete;

        // The container's state while its lock is held. Every operation that turns the container
        // busy or idle calls OnStartAsync / OnFinishAsync; if a hook throws, the task given is
        // destroyed and the container is unchanged. Installing or removing a task during a
        // synchronous operation ends the process.
        class Locked
        {
        public:
            explicit Locked(ODBCTaskContainer& io_container);

            Locked(const Locked&) = delete;
            Locked& operator=(const Locked&) = delete;

            bool IsAsyncEnabled() const { return m_container.m_isAsyncEnabled; }
            bool HasTask() const { return NO_TASK != m_container.m_pendingFunctionID; }
            // The pending task's function id, or -1 when none is installed.
            std::int32_t GetPendingFunctionID() const { return m_container.m_pendingFunctionID; }
            bool IsSynchronousOperationRunning() const { return m_container.IsBusy(); }

            // Releases the lock until the container is notified (a synchronous operation ended),
            // then holds it again; returns at once when no operation runs any more. Callers
            // re-check their condition.
            void Wait();

            // With a task installed: a call of another function gets SQL_ERROR; the same function
            // gets SQL_STILL_EXECUTING while the task runs, else the task's outputs are copied
            // out, the task is removed and its result returned (once). out_handled is false (and
            // nothing happens) when no task is installed. in_collectParameters: the calling
            // function's argument record, handed to the task's CollectResult.
            SQLRETURN CheckPendingTask(std::int32_t in_functionID, bool& out_handled,
                                       const void* in_collectParameters = nullptr);

            // Installs the task (not null) and posts it to the pool; a failed post removes the
            // task again (so the handle never answers SQL_STILL_EXECUTING for a task that will
            // not run) and propagates.
            void InstallAndPost(std::unique_ptr<ODBCTaskBase> in_task, Support::IThreadPool& io_pool);

            // Installs a task (not null) that nobody runs: it stays pending until removed.
            void Install(std::unique_ptr<ODBCTaskBase> in_task);

            // Removes and destroys the pending task, if any; a task still running is waited for
            // first, with the lock released while waiting.
            void RemoveTask();

            // Waits until the installed task, if posted, has run; the lock is released meanwhile.
            void WaitForRunningTask();

            // Marks the handle busy unless an operation runs already (one may have started
            // without the lock); false when it does.
            bool TryMarkBusy() { return m_container.TryMarkBusy(); }

            // Marks the handle busy (the caller saw no operation running, or marked it itself with
            // TryMarkBusy) and runs in_run with the lock released; then marks the handle idle,
            // wakes the waiters and holds the lock again, also when in_run throws.
            template <typename TRun>
            decltype(auto) RunSynchronously(TRun&& in_run)
            {
                m_container.m_activity.fetch_or(BUSY, std::memory_order_acquire);
                m_container.m_conditionVariable.Leave();
                struct SynchronousEnd
                {
                    ODBCTaskContainer& m_container;
                    ~SynchronousEnd()
                    {
                        m_container.EndSynchronousOperation();
                        m_container.m_conditionVariable.Enter();
                    }
                } synchronousEnd{m_container};
                return in_run();
            }

        private:
            ODBCTaskContainer& m_container;
            Support::CriticalSectionLock m_lock;
        };

        // Without the lock: when no task is pending, asynchronous execution is off, no operation
        // runs, nobody waits and none of the owner's bits is set, marks the handle busy (and sets
        // in_marks, bits of the owner, in the same operation), runs in_run (on the calling thread)
        // and marks it idle again; returns false, running nothing, otherwise. The end clears the
        // marks with the busy bit in one operation when nothing else changed meanwhile; else
        // OnMarkedOperationEnd clears them first (under whatever lock the owner needs).
        template <typename TRun>
        bool TryRunUncontended(TRun&& in_run, SQLRETURN& out_result, std::uint32_t in_marks = 0)
        {
            std::uint32_t idle = 0;
            if (!m_activity.compare_exchange_strong(idle, BUSY | in_marks, std::memory_order_acquire,
                                                    std::memory_order_relaxed))
            {
                return false;
            }
            struct SynchronousEnd
            {
                ODBCTaskContainer& m_container;
                std::uint32_t m_marks;
                ~SynchronousEnd() { m_container.EndUncontendedOperation(m_marks); }
            } synchronousEnd{*this, in_marks};
            out_result = in_run();
            return true;
        }

        // Each takes the lock itself.
        void SetAsyncEnabled(bool in_isAsyncEnabled);
        bool IsAsyncEnabled();
        std::int32_t GetPendingFunctionID();

        // Before the handle is freed: waits for a synchronous operation on it to end, withdraws
        // a pending task still queued in its pool or waits for it to finish, and removes it.
        void ReleasePendingWork();

    protected:
        virtual void OnStartAsync() {}
        virtual void OnFinishAsync() {}

        // The bits from OWNER_BITS up belong to the handle that owns the container: it keeps its
        // own flags beside the busy mark, so that one atomic operation marks both.
        static constexpr std::uint32_t OWNER_BITS = 0x100;
        std::atomic<std::uint32_t>& GetActivityWord() { return m_activity; }
        // An uncontended operation that set in_marks ends while other bits are set: clears the
        // marks (the busy bit is cleared after it returns). Never throws.
        virtual void OnMarkedOperationEnd(std::uint32_t in_marks) noexcept { (void)in_marks; }

    private:
        static constexpr std::int32_t NO_TASK = -1;

        // The bits of m_activity.
        static constexpr std::uint32_t BUSY = 1;     // a synchronous operation runs
        static constexpr std::uint32_t WAITING = 2;  // a caller waits on the lock for it to end
        static constexpr std::uint32_t GUARDED = 4;  // a task is pending or asynchronous execution is on

        bool IsBusy() const { return 0 != (m_activity.load(std::memory_order_acquire) & BUSY); }
        // Sets BUSY when it is clear.
        bool TryMarkBusy();
        // Clears BUSY; takes the lock to wake the waiters only when there are any.
        void EndSynchronousOperation();
        // The end of TryRunUncontended: BUSY and in_marks go together when nothing else is set.
        void EndUncontendedOperation(std::uint32_t in_marks) noexcept;
        // Caller holds the lock: GUARDED follows the task and the asynchronous switch.
        void UpdateGuard();

        // Caller holds the lock. Installs in_task (null removes); see Locked.
        void Replace(std::unique_ptr<ODBCTaskBase> in_task);

        // Caller holds the lock. Once the pool has run the posted task, takes it back.
        void TakeBackFinishedTask();

        // Caller holds the lock, which is released while the receipt's task finishes; then
        // returns the task it handed back (null when there was none).
        std::unique_ptr<Support::ITask> WaitForReceipt(Support::PostedTask& io_receipt);

        Support::ConditionVariable m_conditionVariable;
        // The installed task while the container holds it: before posting, or taken back.
        std::unique_ptr<ODBCTaskBase> m_task;
        // The pool's receipt while the pool holds the task.
        Support::PostedTask m_receipt;
        std::int32_t m_pendingFunctionID = NO_TASK;
        bool m_isAsyncEnabled = false;
        // BUSY, WAITING and GUARDED, and the owner's bits (OWNER_BITS up). BUSY is taken by
        // compare-and-swap, by TryRunUncontended only from 0 (hence never beside a pending task,
        // asynchronous execution, a waiter or an owner's bit) and under the lock by TryMarkBusy;
        // WAITING is set under the lock before a wait and cleared, with BUSY, by the operation's
        // end, which then wakes the waiters; GUARDED changes under the lock only.
        std::atomic<std::uint32_t> m_activity{0};
    };
}

#endif
