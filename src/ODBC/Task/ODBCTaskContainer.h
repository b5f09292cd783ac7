// ODBCTaskContainer: the part of a connection or statement handle that holds at most one pending
// asynchronous task and marks a synchronous operation in progress. The dispatcher works under
// the container lock (the condition variable's critical section) and waits on it for a
// synchronous operation to end. Tasks are owned from SetTask on.
#ifndef DROVO_ODBC_TASK_ODBCTASKCONTAINER_H
#define DROVO_ODBC_TASK_ODBCTASKCONTAINER_H

#include "Support/ConditionVariable.h"

#include <sql.h>

#include <cstdint>

namespace Drovo::Support
{
    class IThreadPool;
}

namespace Drovo::ODBC
{
    class ODBCTaskBase;

    class ODBCTaskContainer
    {
    public:
        ODBCTaskContainer() = default;
        virtual ~ODBCTaskContainer();

        ODBCTaskContainer(const ODBCTaskContainer&) = delete;
        ODBCTaskContainer& operator=(const ODBCTaskContainer&) = delete;

        // Caller holds the lock. Installs, replaces or (null) removes and destroys the pending
        // task; calls OnStartAsync / OnFinishAsync when the container turns busy / idle. If a hook
        // throws, in_task is destroyed and the container is unchanged. A previous task that a
        // worker still runs is destroyed once it finished: it leaves the container first, and the
        // lock is released while waiting. Calling it during a synchronous operation ends the
        // process.
        ODBCTaskBase* SetTask(ODBCTaskBase* in_task);

        void SetAsyncEnabled(bool in_isAsyncEnabled);
        bool IsAsyncEnabled();

        // Installs the task and posts it to the pool; a failed post removes the task again
        // (so the handle never answers SQL_STILL_EXECUTING for a task that will not run) and
        // propagates. Caller holds the lock.
        void InstallAndPost(ODBCTaskBase* in_task, Support::IThreadPool& io_pool);

        // Caller holds the lock. With a task installed: a call of another function gets
        // SQL_ERROR; the same function gets SQL_STILL_EXECUTING while the task runs, else the
        // task's outputs are copied out, the task is removed and its result returned (once).
        // out_handled is false (and nothing happens) when no task is installed.
        // in_collectParameters: the calling function's argument record, handed to the task's
        // CollectResult.
        SQLRETURN CheckPendingTask(std::int32_t in_functionID, bool& out_handled,
                                   const void* in_collectParameters = nullptr);

        // Under the lock: the pending task's function id, or -1 when none is installed.
        std::int32_t GetPendingFunctionID();

        // Caller holds the lock. Waits until the installed task, if posted, has completed.
        void WaitForRunningTask();

        // Before the handle is freed: waits for a synchronous operation on it to end, withdraws a
        // pending task still queued in in_pool (may be null) or waits for it to finish, and
        // removes it. Takes the lock itself.
        void ReleasePendingWork(Support::IThreadPool* in_pool);

        Support::ConditionVariable m_conditionVariable;
        ODBCTaskBase* m_task = nullptr;
        bool m_isAsyncEnabled = false;
        bool m_operationExecutingSynchronously = false;

    protected:
        virtual void OnStartAsync() {}
        virtual void OnFinishAsync() {}
    };
}

#endif
