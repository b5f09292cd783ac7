#include "ODBC/Task/ODBCTaskContainer.h"

#include "ODBC/Task/ODBCTask.h"
#include "Support/DrovoAbort.h"
#include "Support/Threading/ThreadPool.h"

#include <memory>

namespace Drovo::ODBC
{
    namespace
    {
        // Caller holds the container lock, which is released while waiting. The task must no
        // longer be reachable through the container, so nobody else can collect or destroy it.
        void WaitUntilFinished(ODBCTaskBase* in_task, Support::ConditionVariable& io_condition)
        {
            while ((nullptr != in_task) && in_task->IsPosted() && !in_task->IsComplete())
            {
                // Polling with a short timed wait: the worker never takes the container lock, so
                // it cannot signal this condition.
                io_condition.Wait(5);
            }
        }
    }

    ODBCTaskContainer::~ODBCTaskContainer()
    {
        // The owner's hooks are gone by now; only the task itself is left to release.
        Support::CriticalSectionLock lock(m_conditionVariable);
        std::unique_ptr<ODBCTaskBase> previous(m_task);
        m_task = nullptr;
        WaitUntilFinished(previous.get(), m_conditionVariable);
    }

    ODBCTaskBase* ODBCTaskContainer::SetTask(ODBCTaskBase* in_task)
    {
        DROVO_ASSERT(!m_operationExecutingSynchronously);
        std::unique_ptr<ODBCTaskBase> guard(in_task);
        if ((nullptr == m_task) && (nullptr != in_task))
        {
            OnStartAsync();
        }
        else if ((nullptr != m_task) && (nullptr == in_task))
        {
            OnFinishAsync();
        }
        // The previous task leaves the container before the wait releases the lock: another
        // caller meanwhile sees the new state and can never collect or destroy the old task too.
        std::unique_ptr<ODBCTaskBase> previous(m_task);
        m_task = guard.release();
        // A worker may still be inside Run: destroying it under the worker would be fatal.
        WaitUntilFinished(previous.get(), m_conditionVariable);
        return in_task;
    }

    void ODBCTaskContainer::SetAsyncEnabled(bool in_isAsyncEnabled)
    {
        Support::CriticalSectionLock lock(m_conditionVariable);
        m_isAsyncEnabled = in_isAsyncEnabled;
    }

    bool ODBCTaskContainer::IsAsyncEnabled()
    {
        Support::CriticalSectionLock lock(m_conditionVariable);
        return m_isAsyncEnabled;
    }

    void ODBCTaskContainer::InstallAndPost(ODBCTaskBase* in_task, Support::IThreadPool& io_pool)
    {
        SetTask(in_task);
        in_task->MarkPosted(true);
        try
        {
            io_pool.Post(in_task);
        }
        catch (...)
        {
            // Never queued, so never run: drop it at once rather than leave the handle answering
            // SQL_STILL_EXECUTING for ever.
            in_task->MarkPosted(false);
            SetTask(nullptr);
            throw;
        }
    }

    SQLRETURN ODBCTaskContainer::CheckPendingTask(std::int32_t in_functionID, bool& out_handled,
                                                  const void* in_collectParameters)
    {
        out_handled = (nullptr != m_task);
        if (!out_handled)
        {
            return SQL_SUCCESS;
        }
        if (m_task->GetFunctionID() != in_functionID)
        {
            return SQL_ERROR;
        }
        if (!m_task->IsComplete())
        {
            return SQL_STILL_EXECUTING;
        }
        // The task goes whatever its collection does: a failed copy must not leave it pending.
        struct Remove
        {
            ODBCTaskContainer& m_container;
            ~Remove() { m_container.SetTask(nullptr); }
        } remove{*this};
        return m_task->CollectResult(in_collectParameters);
    }

    std::int32_t ODBCTaskContainer::GetPendingFunctionID()
    {
        Support::CriticalSectionLock lock(m_conditionVariable);
        return (nullptr == m_task) ? -1 : m_task->GetFunctionID();
    }

    void ODBCTaskContainer::WaitForRunningTask()
    {
        while ((nullptr != m_task) && m_task->IsPosted() && !m_task->IsComplete())
        {
            m_conditionVariable.Wait(5);
        }
    }

    void ODBCTaskContainer::ReleasePendingWork(Support::IThreadPool* in_pool)
    {
        Support::CriticalSectionLock lock(m_conditionVariable);
        while (m_operationExecutingSynchronously)
        {
            m_conditionVariable.Wait();
        }
        if (nullptr == m_task)
        {
            return;
        }
        if ((nullptr != in_pool) && m_task->IsPosted() && !m_task->IsComplete() && in_pool->CancelQueuedTask(m_task))
        {
            // Withdrawn before a worker took it: it will never run.
            m_task->MarkPosted(false);
        }
        SetTask(nullptr);
    }
}
