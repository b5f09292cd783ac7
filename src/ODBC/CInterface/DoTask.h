// DoTask<TTask>: the body of every dispatched ODBC function. It writes the call's entry and exit
// lines, turns the handle into its object (SQL_INVALID_HANDLE, nothing posted, for an unknown
// one) and hands the call to DispatchTask with the task class's ids: the task is made from
// the object and the call's argument record, or the function runs on the calling thread
// through TTask::RunSynchronously. A finished task is collected with this call's record.
//
// A task class provides: Handle (Connection or Statement), Parameters (the argument record),
// FUNCTION_ID (the SQL_API_ code), ASYNC_ID (the AsyncConfig id, or NEVER_ASYNC), TASK_NAME,
// a constructor (Handle*, const Parameters&) and static RunSynchronously(Handle&, Parameters&).
#ifndef DROVO_ODBC_CINTERFACE_DOTASK_H
#define DROVO_ODBC_CINTERFACE_DOTASK_H

#include "ODBC/CInterface/HandleLookup.h"
#include "ODBC/CInterface/ProfileLogger.h"
#include "ODBC/CInterface/TaskDispatch.h"
#include "ODBC/Driver/Driver.h"
#include "Support/Exceptions/SupportMessages.h"

#include <cstdint>
#include <memory>

namespace Drovo::ODBC
{
    namespace TaskDispatchImpl
    {
        inline Connection* LookupTaskHandle(SQLHANDLE in_handle, const char* in_functionName, Connection*)
        {
            return LookupConnection(in_handle, in_functionName);
        }

        inline Statement* LookupTaskHandle(SQLHANDLE in_handle, const char* in_functionName, Statement*)
        {
            return LookupStatement(in_handle, in_functionName);
        }

        // Inside a catch block, before any handle object is known: logs the exception in flight.
        void LogLookupFailure(const char* in_functionName) noexcept;

        // What the dispatch needs of one task class, reached through its call's context so that
        // the dispatch itself is compiled once for every function.
        struct TaskCalls
        {
            void* m_context;
            std::unique_ptr<ODBCTaskBase> (*m_makeTask)(void* io_context);
            SQLRETURN (*m_runSynchronously)(void* io_context);
        };

        // DispatchTask on the handle's container with the driver's thread pool (or, when none
        // runs, a pool that refuses every task) and the driver's log.
        SQLRETURN DispatchOnHandle(const char* in_functionName, ODBCTaskContainer& io_container,
                                   DiagManager& io_diagnostics, std::int32_t in_functionID, std::int32_t in_asyncID,
                                   const TaskCalls& in_calls, const void* in_parameters) noexcept;
    }

    template <class TTask>
    SQLRETURN DoTask(const char* in_functionName, SQLHANDLE in_handle,
                     typename TTask::Parameters* in_parameters) noexcept
    {
        using THandle = typename TTask::Handle;
        ProfileLogger profile(in_functionName);
        THandle* object = nullptr;
        try
        {
            object = TaskDispatchImpl::LookupTaskHandle(in_handle, in_functionName, static_cast<THandle*>(nullptr));
        }
        catch (...)
        {
            TaskDispatchImpl::LogLookupFailure(in_functionName);
            return SQL_ERROR;
        }
        if (nullptr == object)
        {
            return SQL_INVALID_HANDLE;
        }
        struct Call
        {
            THandle* m_object;
            typename TTask::Parameters* m_parameters;
        } call{object, in_parameters};
        const TaskDispatchImpl::TaskCalls calls{
            &call,
            [](void* io_context) -> std::unique_ptr<ODBCTaskBase>
            {
                Call& context = *static_cast<Call*>(io_context);
                return std::make_unique<TTask>(context.m_object, *context.m_parameters);
            },
            [](void* io_context) -> SQLRETURN
            {
                Call& context = *static_cast<Call*>(io_context);
                return TTask::RunSynchronously(*context.m_object, *context.m_parameters);
            }};
        return TaskDispatchImpl::DispatchOnHandle(in_functionName, *object, object->GetDiagManager(),
                                                  TTask::FUNCTION_ID, TTask::ASYNC_ID, calls, in_parameters);
    }
}

#endif
