// ODBCTaskContainer: the part of a connection or statement handle that holds at most one pending
// asynchronous task and marks a synchronous operation in progress. Its state is private and is
// reached only through Locked, which holds the container lock (the condition variable's critical
// section) for as long as it lives; the dispatcher waits on that lock for a synchronous operation
// to end.
//
// Every dispatched call passes here, so the common case takes no lock: while no task is pending,
// asynchronous execution is off and nobody waits, TryRunUncontended marks the handle busy with one
// atomic operation, and the end of a synchronous operation takes the lock only to wake waiters.
// The busy mark lives in an atomic word (ActivityWord.h); what the lock guards decides whether
// that road is open (see m_activity). A handle in the driver's map keeps that word in its slot
// (BindActivityWord), where it outlives the object: a call marks itself there with the generation
// it found, and a call that comes after the release began, or after the slot went to another
// object, fails its mark and never reaches the object.
//
// Ownership: an installed task belongs to the container until it is posted; then the pool owns it
// and the container keeps the pool's receipt, through which it waits for the task, withdraws it
// while it is still queued, and takes it back once it has run to collect its result and destroy
// it. A task is destroyed only after its run has finished.
#ifndef DROVO_ODBC_TASK_ODBCTASKCONTAINER_H
#define DROVO_ODBC_TASK_ODBCTASKCONTAINER_H

#include "ODBC/Task/ActivityWord.h"
#include "Support/ConditionVariable.h"
#include "Support/Threading/ThreadPool.h"

#include <sql.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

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
                m_container.m_activity->fetch_or(BUSY, std::memory_order_acquire);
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

        // Without the lock: when the word in_activity (the container's, as its caller found it)
        // still has the generation found, no task is pending, asynchronous execution is off, no
        // operation runs, nobody waits, the handle is not being released and none of the owner's
        // bits is set, marks the handle busy (and sets in_marks, bits of the owner, in the same
        // operation), runs in_run (on the calling thread) and marks it idle again; returns false,
        // running nothing and touching nothing of the container, otherwise. in_isLive () -> bool
        // is asked once the mark is set: false (the handle was withdrawn meanwhile) runs nothing
        // and gives SQL_INVALID_HANDLE. The end clears the marks with the busy bit in one
        // operation when nothing else changed meanwhile; else OnMarkedOperationEnd clears them
        // first (under whatever lock the owner needs).
        // Static, so that nothing of io_container is used (not even for a vptr check) before the
        // mark holds.
        template <typename TRun, typename TIsLive>
        static bool TryRunUncontended(ODBCTaskContainer& io_container, ActivityRef in_activity, TRun&& in_run,
                                      SQLRETURN& out_result, std::uint32_t in_marks, TIsLive&& in_isLive)
        {
            std::uint64_t idle = in_activity.m_generation;
            if (!in_activity.m_word->compare_exchange_strong(idle, idle | BUSY | in_marks, std::memory_order_acq_rel,
                                                             std::memory_order_relaxed))
            {
                return false;
            }
            struct SynchronousEnd
            {
                ODBCTaskContainer& m_container;
                std::uint64_t m_quiet;
                std::uint32_t m_marks;
                ~SynchronousEnd() { m_container.EndUncontendedOperation(m_quiet, m_marks); }
            } synchronousEnd{io_container, in_activity.m_generation, in_marks};
            out_result = in_isLive() ? in_run() : SQLRETURN{SQL_INVALID_HANDLE};
            return true;
        }

        template <typename TRun>
        bool TryRunUncontended(TRun&& in_run, SQLRETURN& out_result, std::uint32_t in_marks = 0)
        {
            return TryRunUncontended(*this, GetOwnActivity(), std::forward<TRun>(in_run), out_result, in_marks,
                                     []() { return true; });
        }

        // The container's word and its generation now, for a caller that holds the container
        // already (not found through a handle that may be freed meanwhile).
        ActivityRef GetOwnActivity() const
        {
            return ActivityRef{m_activity, m_activity->load(std::memory_order_relaxed) & ACTIVITY_GENERATION_MASK};
        }

        // A call on the locked road, from before it takes the container lock until after its
        // last use of the handle: ReleasePendingWork waits for every one. It counts itself in the
        // word in_activity only while the word has the generation found and no release has begun
        // (HasEntered); otherwise it leaves the container untouched. The end takes the lock only
        // while a release waits.
        class Caller
        {
        public:
            Caller(ODBCTaskContainer& io_container, ActivityRef in_activity);
            explicit Caller(ODBCTaskContainer& io_container) : Caller(io_container, io_container.GetOwnActivity()) {}
            ~Caller();
            Caller(const Caller&) = delete;
            Caller& operator=(const Caller&) = delete;

            bool HasEntered() const { return m_hasEntered; }

        private:
            ODBCTaskContainer& m_container;
            bool m_hasEntered = false;
        };

        // Moves the word into in_slot (a handle map's slot, renewed to in_generation), keeping
        // its bits. Once, before the container is published in the map: no other thread may
        // reach the container yet.
        void BindActivityWord(ActivityWord& io_slot, std::uint64_t in_generation);

        // Each takes the lock itself.
        void SetAsyncEnabled(bool in_isAsyncEnabled);
        bool IsAsyncEnabled();
        std::int32_t GetPendingFunctionID();
        // Whether a task is pending (running or not yet collected) or a call is on the handle
        // (busy, or counted on the locked road). A snapshot: a call may come right after.
        bool IsInUse();

        // Before the handle is freed: from now on every call takes the locked road; waits until
        // no synchronous operation runs and no call is on the handle (Caller), withdraws a
        // pending task still queued in its pool or waits for it to finish, and removes it. A
        // handle withdrawn from its map before this call is then used by no call any more: a
        // later one finds it gone (the in_isLive of TryRunUncontended, or its own check after
        // Caller) and leaves without touching it again.
        void ReleasePendingWork();

        // After a release whose free was refused, the handle takes calls again (the caller puts
        // it back in its map afterwards).
        void ReopenAfterRelease();

    protected:
        virtual void OnStartAsync() {}
        virtual void OnFinishAsync() {}

        // The bits from OWNER_BITS up to OWNER_MASK belong to the handle that owns the container:
        // it keeps its own flags beside the busy mark, so that one atomic operation marks both.
        static constexpr std::uint64_t OWNER_BITS = 0x100;
        static constexpr std::uint64_t OWNER_MASK = 0xFF00;
        ActivityWord& GetActivityWord() { return *m_activity; }
        // An uncontended operation that set in_marks ends while other bits are set: clears the
        // marks (the busy bit is cleared after it returns). Never throws.
        virtual void OnMarkedOperationEnd(std::uint32_t in_marks) noexcept { (void)in_marks; }

    private:
        static constexpr std::int32_t NO_TASK = -1;

        // The bits of m_activity.
        static constexpr std::uint64_t BUSY = 1;     // a synchronous operation runs
        static constexpr std::uint64_t WAITING = 2;  // a caller waits on the lock for it to end
        static constexpr std::uint64_t GUARDED = 4;  // a task is pending or asynchronous execution is on
        static constexpr std::uint64_t RELEASING = 8;  // the handle is being freed (ReleasePendingWork)
        // The count of calls on the locked road (Caller), above the owner's bits and below the
        // generation.
        static constexpr std::uint64_t ONE_CALLER = OWNER_MASK + OWNER_BITS;
        static constexpr std::uint64_t CALLER_MASK = ACTIVITY_GENERATION_ONE - ONE_CALLER;

        bool IsBusy() const { return 0 != (m_activity->load(std::memory_order_acquire) & BUSY); }
        // Sets BUSY when it is clear.
        bool TryMarkBusy();
        // Clears BUSY; when anybody waits, does so under the lock and wakes them, so that a
        // waiter that sees the handle idle finds this thread done with it.
        void EndSynchronousOperation();
        // The end of TryRunUncontended: BUSY and in_marks go together when nothing else is set
        // (in_quiet: the word's generation).
        void EndUncontendedOperation(std::uint64_t in_quiet, std::uint32_t in_marks) noexcept;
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
        // BUSY, WAITING, GUARDED and RELEASING, the owner's bits (OWNER_MASK), the count of
        // callers (CALLER_MASK) and the generation (ActivityWord.h), which only BindActivityWord
        // and the map change. BUSY is taken by compare-and-swap, by TryRunUncontended only from
        // the bare generation (hence never beside a pending task, asynchronous execution, a
        // waiter, a release, a caller or an owner's bit) and under the lock by TryMarkBusy;
        // WAITING is set under the lock before a wait and cleared, with BUSY, by the operation's
        // end, which then wakes the waiters under the lock; GUARDED changes under the lock only;
        // RELEASING is set under the lock and cleared only when a refused free reopens the
        // handle. A caller leaves under the lock while RELEASING is set. The word is m_ownWord
        // until the container is bound to a slot of a handle map.
        ActivityWord m_ownWord{0};
        ActivityWord* m_activity = &m_ownWord;
    };
}

#endif
