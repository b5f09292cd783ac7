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
#include "Support/SingletonWrapperT.h"
#include "Support/Threading/ThreadPool.h"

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
        return DispatchTask(
            in_functionName, *object, object->GetDiagManager(), Driver::GetDriverUnlocked()->GetLog(),
            TTask::FUNCTION_ID, TTask::ASYNC_ID, (nullptr != pool) ? *pool : static_cast<Support::IThreadPool&>(noPool),
            [&]() -> std::unique_ptr<ODBCTaskBase> { return std::make_unique<TTask>(object, *in_parameters); },
            [&]() -> SQLRETURN { return TTask::RunSynchronously(*object, *in_parameters); }, in_parameters);
    }
}

#endif
