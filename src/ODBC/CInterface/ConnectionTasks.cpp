/*
 * Joins the task templates to the running driver. DispatchOnHandle picks the thread pool and wraps
 * the function pointers of one task class in the callables that DispatchTask takes, so the
 * templates deal with neither. The other two functions send the start event of a connection task
 * and log a handle lookup that threw.
 */
#include "ODBC/CInterface/ConnectionTasks.h"

#include "ODBC/CInterface/DoTask.h"
#include "ODBC/Connection/Connection.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/ILogger.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Threading/ThreadPool.h"

namespace Drovo::ODBC
{
    void StartTaskNotification(EventHandlerHelper& io_events, Connection& in_connection)
    {
        StartConnectionTaskNotification(io_events, in_connection);
    }

    namespace TaskDispatchImpl
    {
        void LogLookupFailure(const char* in_functionName) noexcept
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(Driver::GetDriverUnlocked()->GetLog(), "", "CInterface", in_functionName);
        }

        SQLRETURN DispatchOnHandle(const char* in_functionName, ODBCTaskContainer& io_container,
                                   ActivityRef in_activity, Support::ILogger* in_log, std::int32_t in_functionID,
                                   std::int32_t in_asyncID, const TaskCalls& in_calls, const void* in_parameters,
                                   std::uint32_t in_marks) noexcept
        {
            // GetInstance is asked only after HasInstance, so the lack of a pool matters only to a
            // call that tries to post a task.
            Support::IThreadPool* pool = Support::SingletonWrapperT<Support::ThreadPool>::HasInstance()
                                             ? Support::SingletonWrapperT<Support::ThreadPool>::GetInstance()
                                             : nullptr;
            struct NoPool final : Support::IThreadPool
            {
                Support::PostedTask Post(std::unique_ptr<Support::ITask>) override
                {
                    DROVO_THROW(Support::MakeError(Support::SupportMessage::CannotPostTaskToInactiveThreadPool));
                }
            } noPool;
            // The callables refer to this frame's arguments and to the context behind in_calls, so
            // they are usable only until DispatchTask returns. As the function is noexcept, an
            // exception leaving DispatchTask would end the process.
            return DispatchTask(
                in_functionName, io_container, in_activity,
                [&]() -> DiagManager& { return in_calls.m_diagnosticsOf(in_calls.m_context); }, in_log, in_functionID, in_asyncID,
                (nullptr != pool) ? *pool : static_cast<Support::IThreadPool&>(noPool),
                [&]() -> std::unique_ptr<ODBCTaskBase> { return in_calls.m_makeTask(in_calls.m_context); },
                [&]() -> SQLRETURN { return in_calls.m_runSynchronously(in_calls.m_context); }, in_parameters,
                in_marks, [&]() { return in_calls.m_isLive(in_calls.m_context); });
        }
    }
}
