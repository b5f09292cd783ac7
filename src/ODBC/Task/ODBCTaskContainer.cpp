#include "ODBC/Task/ODBCTaskContainer.h"

#include "ODBC/Task/ODBCTask.h"
#include "Support/DrovoAbort.h"

#include <utility>

namespace Drovo::ODBC
{
    ODBCTaskContainer::ODBCTaskContainer() = default;

    ODBCTaskContainer::~ODBCTaskContainer()
    {
        // The owner's hooks are gone by now; only the task itself is left to release.
        Support::CriticalSectionLock lock(m_conditionVariable);
        std::unique_ptr<ODBCTaskBase> previous = std::move(m_task);
        Support::PostedTask receipt = std::exchange(m_receipt, Support::PostedTask());
        m_pendingFunctionID = NO_TASK;
        std::unique_ptr<Support::ITask> ran = WaitForReceipt(receipt);
    }

    ODBCTaskContainer::Locked::Locked(ODBCTaskContainer& io_container)
        : m_container(io_container), m_lock(io_container.m_conditionVariable)
    {
    }

    void ODBCTaskContainer::Locked::Wait()
    {
        // WAITING goes up before the operation's end is checked: an end after this sees it and
        // wakes the waiters, under the lock this caller releases only inside the wait.
        if (0 != (m_container.m_activity->fetch_or(WAITING, std::memory_order_acq_rel) & BUSY))
        {
            m_container.m_conditionVariable.Wait();
        }
    }

    SQLRETURN ODBCTaskContainer::Locked::CheckPendingTask(std::int32_t in_functionID, bool& out_handled,
                                                          const void* in_collectParameters)
    {
        out_handled = HasTask();
        if (!out_handled)
        {
            return SQL_SUCCESS;
        }
        if (m_container.m_pendingFunctionID != in_functionID)
        {
            return SQL_ERROR;
        }
        m_container.TakeBackFinishedTask();
        if (!m_container.m_task || !m_container.m_task->IsComplete())
        {
            return SQL_STILL_EXECUTING;
        }
        // The task goes whatever its collection does: a failed copy must not leave it pending.
        struct Remove
        {
            ODBCTaskContainer& m_container;
            ~Remove() { m_container.Replace(nullptr); }
        } remove{m_container};
        return m_container.m_task->CollectResult(in_collectParameters);
    }

    void ODBCTaskContainer::Locked::InstallAndPost(std::unique_ptr<ODBCTaskBase> in_task, Support::IThreadPool& io_pool)
    {
        DROVO_ASSERT(nullptr != in_task);
        m_container.Replace(std::move(in_task));
        try
        {
            m_container.m_receipt = io_pool.Post(std::move(m_container.m_task));
        }
        catch (...)
        {
            // Never queued, so never run (the refused task is gone with the call): clear the
            // handle rather than leave it answering SQL_STILL_EXECUTING for ever.
            m_container.Replace(nullptr);
            throw;
        }
    }

    void ODBCTaskContainer::Locked::Install(std::unique_ptr<ODBCTaskBase> in_task)
    {
        DROVO_ASSERT(nullptr != in_task);
        m_container.Replace(std::move(in_task));
    }

    void ODBCTaskContainer::Locked::RemoveTask()
    {
        m_container.Replace(nullptr);
    }

    void ODBCTaskContainer::Locked::WaitForRunningTask()
    {
        if (m_container.m_receipt.IsEmpty())
        {
            return;
        }
        // A copy of the receipt: the container may change while the lock is released.
        Support::PostedTask receipt = m_container.m_receipt;
        m_container.m_conditionVariable.Leave();
        receipt.Wait();
        m_container.m_conditionVariable.Enter();
        m_container.TakeBackFinishedTask();
    }

    bool ODBCTaskContainer::TryMarkBusy()
    {
        std::uint64_t activity = m_activity->load(std::memory_order_relaxed);
        do
        {
            if (0 != (activity & BUSY))
            {
                return false;
            }
        } while (!m_activity->compare_exchange_weak(activity, activity | BUSY, std::memory_order_acquire,
                                                   std::memory_order_relaxed));
        return true;
    }

    void ODBCTaskContainer::EndSynchronousOperation()
    {
        std::uint64_t activity = m_activity->load(std::memory_order_relaxed);
        while (0 == (activity & (WAITING | RELEASING)))
        {
            if (m_activity->compare_exchange_weak(activity, activity & ~BUSY, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed))
            {
                return;
            }
        }
        // A waiter checks under the lock: cleared outside it, a waiter woken for another reason
        // could see the handle idle, and a release free it, before this thread is done with it.
        Support::CriticalSectionLock lock(m_conditionVariable);
        m_activity->fetch_and(~(BUSY | WAITING), std::memory_order_acq_rel);
        m_conditionVariable.NotifyAll();
    }

    ODBCTaskContainer::Caller::Caller(ODBCTaskContainer& io_container, ActivityRef in_activity)
        : m_container(io_container)
    {
        // Only the word is read until the count is in: the container may be gone when the release
        // began before, or the slot went to another object (the container then is not this one).
        std::uint64_t word = in_activity.m_word->load(std::memory_order_relaxed);
        while (((word & ACTIVITY_GENERATION_MASK) == in_activity.m_generation) && (0 == (word & RELEASING)))
        {
            if (in_activity.m_word->compare_exchange_weak(word, word + ONE_CALLER, std::memory_order_acq_rel,
                                                          std::memory_order_relaxed))
            {
                m_hasEntered = true;
                return;
            }
        }
    }

    ODBCTaskContainer::Caller::~Caller()
    {
        if (!m_hasEntered)
        {
            return;
        }
        ActivityWord& activity = *m_container.m_activity;
        std::uint64_t word = activity.load(std::memory_order_relaxed);
        while (0 == (word & RELEASING))
        {
            if (activity.compare_exchange_weak(word, word - ONE_CALLER, std::memory_order_acq_rel,
                                               std::memory_order_relaxed))
            {
                return;
            }
        }
        // The release counts the callers under the lock: once it is released, this thread no
        // longer touches the handle.
        Support::CriticalSectionLock lock(m_container.m_conditionVariable);
        activity.fetch_sub(ONE_CALLER, std::memory_order_acq_rel);
        m_container.m_conditionVariable.NotifyAll();
    }

    void ODBCTaskContainer::EndUncontendedOperation(std::uint64_t in_quiet, std::uint32_t in_marks) noexcept
    {
        std::uint64_t marked = in_quiet | BUSY | in_marks;
        if (m_activity->compare_exchange_strong(marked, in_quiet, std::memory_order_acq_rel, std::memory_order_relaxed))
        {
            return;
        }
        if (0 != in_marks)
        {
            OnMarkedOperationEnd(in_marks);
        }
        EndSynchronousOperation();
    }

    void ODBCTaskContainer::UpdateGuard()
    {
        if (m_isAsyncEnabled || (NO_TASK != m_pendingFunctionID))
        {
            m_activity->fetch_or(GUARDED, std::memory_order_acq_rel);
        }
        else
        {
            m_activity->fetch_and(~GUARDED, std::memory_order_acq_rel);
        }
    }

    void ODBCTaskContainer::Replace(std::unique_ptr<ODBCTaskBase> in_task)
    {
        DROVO_ASSERT(!IsBusy());
        const bool hadTask = (NO_TASK != m_pendingFunctionID);
        if (!hadTask && in_task)
        {
            OnStartAsync();
        }
        else if (hadTask && !in_task)
        {
            OnFinishAsync();
        }
        // The previous task leaves the container before the wait releases the lock: another
        // caller meanwhile sees the new state and can never collect or destroy the old task too.
        std::unique_ptr<ODBCTaskBase> previous = std::move(m_task);
        Support::PostedTask receipt = std::exchange(m_receipt, Support::PostedTask());
        m_task = std::move(in_task);
        m_pendingFunctionID = m_task ? m_task->GetFunctionID() : NO_TASK;
        UpdateGuard();
        // A worker may still be inside Run: the task is destroyed only once it has finished.
        std::unique_ptr<Support::ITask> ran = WaitForReceipt(receipt);
    }

    void ODBCTaskContainer::TakeBackFinishedTask()
    {
        if (!m_receipt.IsEmpty() && m_receipt.IsDone())
        {
            // Only tasks of this container are posted through it.
            m_task.reset(static_cast<ODBCTaskBase*>(m_receipt.TakeTask().release()));
            m_receipt = Support::PostedTask();
        }
    }

    std::unique_ptr<Support::ITask> ODBCTaskContainer::WaitForReceipt(Support::PostedTask& io_receipt)
    {
        if (io_receipt.IsEmpty())
        {
            return nullptr;
        }
        if (!io_receipt.IsDone())
        {
            m_conditionVariable.Leave();
            io_receipt.Wait();
            m_conditionVariable.Enter();
        }
        return io_receipt.TakeTask();
    }

    void ODBCTaskContainer::SetAsyncEnabled(bool in_isAsyncEnabled)
    {
        Support::CriticalSectionLock lock(m_conditionVariable);
        m_isAsyncEnabled = in_isAsyncEnabled;
        UpdateGuard();
    }

    bool ODBCTaskContainer::IsAsyncEnabled()
    {
        Support::CriticalSectionLock lock(m_conditionVariable);
        return m_isAsyncEnabled;
    }

    std::int32_t ODBCTaskContainer::GetPendingFunctionID()
    {
        Support::CriticalSectionLock lock(m_conditionVariable);
        return m_pendingFunctionID;
    }

    bool ODBCTaskContainer::IsInUse()
    {
        Support::CriticalSectionLock lock(m_conditionVariable);
        const std::uint64_t activity = m_activity->load(std::memory_order_acquire);
        return (NO_TASK != m_pendingFunctionID) || (0 != (activity & (BUSY | CALLER_MASK)));
    }

    void ODBCTaskContainer::ReleasePendingWork()
    {
        Locked state(*this);
        // RELEASING turns every later call away before it touches the container (the word may
        // outlive it); the marks read here are those of every call that may not have seen the
        // handle withdrawn.
        std::uint64_t activity = m_activity->fetch_or(RELEASING | WAITING, std::memory_order_acq_rel);
        while (0 != (activity & (BUSY | CALLER_MASK)))
        {
            m_conditionVariable.Wait();
            activity = m_activity->fetch_or(WAITING, std::memory_order_acq_rel);
        }
        if (!state.HasTask())
        {
            return;
        }
        // Withdrawn while still queued, it never runs; otherwise the removal waits for it.
        m_receipt.Cancel();
        state.RemoveTask();
    }

    void ODBCTaskContainer::ReopenAfterRelease()
    {
        // The release waited until no call was on the handle, and calls since were turned away:
        // nobody waits, so WAITING goes with RELEASING.
        Support::CriticalSectionLock lock(m_conditionVariable);
        m_activity->fetch_and(~(RELEASING | WAITING), std::memory_order_acq_rel);
    }

    void ODBCTaskContainer::BindActivityWord(ActivityWord& io_slot, std::uint64_t in_generation)
    {
        DROVO_ASSERT(0 == (in_generation & ~ACTIVITY_GENERATION_MASK));
        const std::uint64_t bits = m_activity->load(std::memory_order_acquire) & ~ACTIVITY_GENERATION_MASK;
        io_slot.store(in_generation | bits, std::memory_order_release);
        m_activity = &io_slot;
    }
}
