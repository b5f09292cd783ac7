// ODBCTask: one ODBC function run on a worker of the process's thread pool. Run never throws:
// the function's return code, or SQL_ERROR when it threw (its exception becoming the handle's
// only diagnostic), is stored with the completion flag under the task lock, which is all the
// polling thread reads. After SetResult the worker never touches the task again.
//
// ODBCTask<THandle, TTask>: THandle gives GetDiagManager(); the handle's layer provides
// StartTaskNotification(EventHandlerHelper&, THandle&) (found by argument lookup) to send the
// start event with the handle's data-store object. TTask implements DoRun().
#ifndef DROVO_ODBC_TASK_ODBCTASK_H
#define DROVO_ODBC_TASK_ODBCTASK_H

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
            try
            {
                StartTaskNotification(events, *m_handle);
                SetResult(static_cast<TTask*>(this)->DoRun());
                return;
            }
            catch (const Support::ErrorException& in_exception)
            {
                ReportError(in_exception);
            }
            catch (const std::bad_alloc&)
            {
                ReportError(Support::DIAG_MEM_ALLOC_ERR, Support::drovo_wstring(u"MemAllocErr"));
            }
            catch (...)
            {
                try
                {
                    ReportError(Support::ErrorException(Support::DIAG_GENERAL_ERROR,
                        Support::LocalizableDiagnostic(Support::ODBC_ERROR, Support::drovo_wstring(u"GenErr1"),
                            std::vector<Support::drovo_wstring>{ Support::GetCurrentExceptionMessage() })));
                }
                catch (...)
                {
                    EXCEPTION_LOG_SWALLOW_EXCEPTIONS(EventHandlerHelper::GetDriverLog(), "", TTask::TASK_NAME, "Run");
                }
            }
            SetResult(SQL_ERROR);
        }

    protected:
        // What the function posted before it failed is replaced by its error. Never throws.
        void ReportError(const Support::ErrorException& in_exception)
        {
            try
            {
                Support::ILogger* log = EventHandlerHelper::GetDriverLog();
                if (nullptr != log)
                {
                    Support::ErrorException copy(in_exception);
                    log->LogError("", TTask::TASK_NAME, "Run", copy);
                }
            }
            catch (...)
            {
            }
            try
            {
                DiagManager& diags = m_handle->GetDiagManager();
                diags.Clear();
                diags.PostError(in_exception);
            }
            catch (...)
            {
            }
        }

        void ReportError(Support::DiagState in_state, const Support::drovo_wstring& in_key)
        {
            try
            {
                ReportError(Support::ErrorException(in_state, Support::ODBC_ERROR, in_key, -1, -1));
            }
            catch (...)
            {
            }
        }

        THandle* m_handle;
    };
}

#endif
