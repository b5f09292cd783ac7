// ODBCTask: one ODBC function run on a worker of the process's thread pool. Run never throws:
// the function's return code, or SQL_ERROR when it threw (its exception becoming the handle's
// only diagnostic, ODBCDiagnostics/FailurePosting.h), is stored with the completion flag under
// the task lock, which is all the polling thread reads. After SetResult the worker never touches the task again.
//
// ODBCTask<THandle, TTask>: THandle gives GetDiagManager(); the handle's layer provides
// StartTaskNotification(EventHandlerHelper&, THandle&) (found by argument lookup) to send the
// start event with the handle's data-store object. TTask implements DoRun().
#ifndef DROVO_ODBC_TASK_ODBCTASK_H
#define DROVO_ODBC_TASK_ODBCTASK_H

#include "ODBC/ODBCDiagnostics/CallFrame.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/Task/EventHandlerHelper.h"
#include "Support/CriticalSection.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/Threading/ThreadPool.h"

#include <sql.h>

#include <cstdint>
#include <new>

namespace Drovo::ODBC
{
    class ODBCTaskBase : public Support::ITask
    {
    public:
        explicit ODBCTaskBase(std::int32_t in_functionID) : m_functionID(in_functionID) {}
        ~ODBCTaskBase() override = default;

        std::int32_t GetFunctionID() const { return m_functionID; }

        bool IsComplete()
        {
            Support::CriticalSectionLock lock(m_taskLock);
            return m_isComplete;
        }

        SQLRETURN GetResult()
        {
            Support::CriticalSectionLock lock(m_taskLock);
            return m_result;
        }

        void SetResult(SQLRETURN in_result)
        {
            Support::CriticalSectionLock lock(m_taskLock);
            m_result = in_result;
            m_isComplete = true;
        }

        // Copies captured outputs to the application's buffers before the result is returned.
        virtual void CollectOutputs() {}

        // The result handed to the call that collects the finished task. in_collectParameters is
        // that call's own argument record (of the task's parameter type), or null when the
        // collector has none; a task that captured outputs copies them through it.
        virtual SQLRETURN CollectResult(const void* in_collectParameters)
        {
            (void)in_collectParameters;
            CollectOutputs();
            return GetResult();
        }

    private:
        std::int32_t m_functionID;
        Support::CriticalSection m_taskLock;
        SQLRETURN m_result = SQL_ERROR;
        bool m_isComplete = false;
    };

    template <class THandle, class TTask>
    class ODBCTask : public ODBCTaskBase
    {
    public:
        ODBCTask(THandle* in_handle, std::int32_t in_functionID) : ODBCTaskBase(in_functionID), m_handle(in_handle) {}

        void Run() final
        {
            EventHandlerHelper events(GetFunctionID());
            DiagManager* const diagnostics = &m_handle->GetDiagManager();
            // What the function posted before it failed is replaced by its error.
            SetResult(FramedCall(
                diagnostics, FailureSite{EventHandlerHelper::GetDriverLog(), "", TTask::TASK_NAME, "Run"}, CALL_BODY,
                [&]() -> SQLRETURN
                {
                    StartTaskNotification(events, *m_handle);
                    return static_cast<TTask*>(this)->DoRun();
                }));
        }

    protected:
        THandle* m_handle;
    };
}

#endif
