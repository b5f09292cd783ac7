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
#include <type_traits>

namespace Drovo::ODBC
{
    namespace TaskDispatchImpl
    {
        // What a call found for its handle in the driver's map: the object (null: nothing), and
        // the slot's activity word and generation, where it marks itself before it touches the
        // object.
        template <class THandle>
        using FoundHandle = typename HandleMap<THandle>::Entry;

        inline FoundHandle<Connection> LookupTaskHandle(Driver& in_driver, SQLHANDLE in_handle, Connection*)
        {
            return in_driver.GetConnectionHandleMap().Lookup(in_handle);
        }

        inline FoundHandle<Statement> LookupTaskHandle(Driver& in_driver, SQLHANDLE in_handle, Statement*)
        {
            return in_driver.GetStatementHandleMap().Lookup(in_handle);
        }

        inline constexpr SQLSMALLINT TaskHandleType(Connection*) { return SQL_HANDLE_DBC; }
        inline constexpr SQLSMALLINT TaskHandleType(Statement*) { return SQL_HANDLE_STMT; }

        // Inside a catch block, before any handle object is known: logs the exception in flight.
        void LogLookupFailure(const char* in_functionName) noexcept;

        // What the dispatch needs of one task class, reached through its call's context so that
        // the dispatch itself is compiled once for every function.
        struct TaskCalls
        {
            void* m_context;
            std::unique_ptr<ODBCTaskBase> (*m_makeTask)(void* io_context);
            SQLRETURN (*m_runSynchronously)(void* io_context);
            // The handle's diagnostics, once the call is marked on it.
            DiagManager& (*m_diagnosticsOf)(void* io_context);
            // Whether the handle is still in its map (DispatchTask's in_isLive).
            bool (*m_isLive)(void* io_context);
        };

        // DispatchTask on the handle's container with the driver's thread pool (or, when none
        // runs, a pool that refuses every task) and the driver's log (in_log).
        // in_activity: the handle's word as the lookup found it (FoundHandle::m_activity).
        SQLRETURN DispatchOnHandle(const char* in_functionName, ODBCTaskContainer& io_container,
                                   ActivityRef in_activity, Support::ILogger* in_log, std::int32_t in_functionID,
                                   std::int32_t in_asyncID, const TaskCalls& in_calls, const void* in_parameters,
                                   std::uint32_t in_marks) noexcept;

        // The handle's bits the dispatch sets with the busy mark: the fetches of a statement
        // are cancelable from their dispatch on, so one atomic operation marks both.
        template <class TTask>
        constexpr std::uint32_t UncontendedMarks()
        {
            if constexpr (std::is_same_v<typename TTask::Handle, Statement>)
            {
                constexpr std::int32_t id = TTask::FUNCTION_ID;
                if constexpr ((SQL_API_SQLFETCH == id) || (SQL_API_SQLFETCHSCROLL == id) || (SQL_API_SQLGETDATA == id))
                {
                    return TTask::Handle::CANCELABLE_MARK;
                }
            }
            return 0;
        }
    }

    namespace TaskDispatchImpl
    {
        // Reads only the map: the object is not touched (an unknown handle is logged).
        template <class THandle>
        FoundHandle<THandle> FindTaskHandle(Driver& in_driver, SQLHANDLE in_handle, const char* in_functionName)
        {
            FoundHandle<THandle> found = LookupTaskHandle(in_driver, in_handle, static_cast<THandle*>(nullptr));
            if (nullptr == found.m_object)
            {
                LogUnknownHandle(TaskHandleType(static_cast<THandle*>(nullptr)), in_functionName);
            }
            return found;
        }

        // The second half of DoTask: the dispatch of a call on the handle it found. Until the
        // dispatch has marked the call in the slot's word, a free may have deleted the object:
        // only addresses are taken from it (no virtual call, no read). However long the call was
        // held up since its lookup, the mark fails once the free has begun its release (or the
        // slot went to another object), and the call leaves without touching the object.
        template <class TTask>
        SQLRETURN DispatchFound(const char* in_functionName, Driver& in_driver,
                                const FoundHandle<typename TTask::Handle>& in_found,
                                typename TTask::Parameters* in_parameters) noexcept
        {
            using THandle = typename TTask::Handle;
            THandle* const object = in_found.m_object;
            struct Call
            {
                THandle* m_object;
                typename TTask::Parameters* m_parameters;
                const FoundHandle<THandle>& m_found;
            } call{object, in_parameters, in_found};
            const TaskCalls calls{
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
                },
                [](void* io_context) -> DiagManager&
                { return static_cast<Call*>(io_context)->m_object->THandle::GetDiagManager(); },
                [](void* io_context) -> bool
                {
                    return static_cast<const Call*>(io_context)->m_found.IsStillMapped();
                }};
            // A conversion of the pointer only: the object is not used before the mark.
            ODBCTaskContainer* const container = object;
            return DispatchOnHandle(in_functionName, *container, in_found.m_activity, in_driver.GetLog(),
                                    TTask::FUNCTION_ID, TTask::ASYNC_ID, calls, in_parameters,
                                    UncontendedMarks<TTask>());
        }
    }

    template <class TTask>
    SQLRETURN DoTask(const char* in_functionName, SQLHANDLE in_handle,
                     typename TTask::Parameters* in_parameters) noexcept
    {
        using THandle = typename TTask::Handle;
        // Read once: every call of a fetch loop passes here.
        Driver& driver = *Driver::GetDriverUnlocked();
        ProfileLogger profile(in_functionName, driver.GetLog());
        TaskDispatchImpl::FoundHandle<THandle> found;
        try
        {
            found = TaskDispatchImpl::FindTaskHandle<THandle>(driver, in_handle, in_functionName);
        }
        catch (...)
        {
            TaskDispatchImpl::LogLookupFailure(in_functionName);
            return SQL_ERROR;
        }
        if (nullptr == found.m_object)
        {
            return SQL_INVALID_HANDLE;
        }
        return TaskDispatchImpl::DispatchFound<TTask>(in_functionName, driver, found, in_parameters);
    }
}

#endif
