// DispatchTask: the one place where a dispatched ODBC function meets its handle's task
// container. Under the container lock it
//  - answers a pending asynchronous task: SQL_ERROR for another function, SQL_STILL_EXECUTING
//    while it runs, its result (once) when it has finished;
//  - waits while a synchronous operation runs on the handle, and after every wake-up looks for
//    a pending task again (one may have been installed meanwhile) before installing its own;
//  - runs the function asynchronously when the function's async id is allowed and the handle
//    has asynchronous execution on: diagnostics cleared, task made, installed and posted (a
//    task whose posting fails is removed again), SQL_STILL_EXECUTING;
//  - otherwise runs it on the calling thread with the lock released, marking the handle busy.
// The usual call meets no pending task, no asynchronous execution and nobody busy: it marks the
// handle busy and runs without taking the container lock (ODBCTaskContainer::TryRunUncontended).
// ANSI and wide forms pass the same function id, so they see each other's pending task.
// Exceptions become the handle's only diagnostic and SQL_ERROR (ODBCDiagnostics/FailurePosting.h).
#ifndef DROVO_ODBC_CINTERFACE_TASKDISPATCH_H
#define DROVO_ODBC_CINTERFACE_TASKDISPATCH_H

#include "ODBC/ODBCDiagnostics/CallFrame.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/Task/AsyncConfig.h"
#include "ODBC/Task/ODBCTaskContainer.h"
#include "Support/CriticalSection.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/Threading/ThreadPool.h"
#include "Tools/trace.h"

#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace Drovo::ODBC
{
    class ODBCTaskBase;

    // The async id of a function that always runs synchronously.
    inline constexpr std::int32_t NEVER_ASYNC = -1;

    // in_makeTask: () -> std::unique_ptr of an ODBCTaskBase, a new task holding the call's arguments.
    // in_runSynchronously: () -> SQLRETURN, the function on the calling thread.
    // in_collectParameters: this call's argument record, for collecting a finished task.
    // in_marks: the handle's own bits the uncontended road sets with the busy mark
    // (ODBCTaskContainer::TryRunUncontended); the other roads leave them to the handle.
    // in_activity: the container's word with the generation the call found it in (in the handle
    // map's slot, for a handle the application passed). in_isLive: () -> bool, whether the handle
    // is still in its map; asked once the call has marked itself on the handle (busy, or counted
    // as a caller), so that a free that withdrew the handle either waits for this call or is seen
    // here (SQL_INVALID_HANDLE, nothing run). Nothing of the handle is touched before that mark,
    // and a mark refused because the release began or the slot went to another object gives
    // SQL_INVALID_HANDLE: then the container may be gone, so io_container is only passed on
    // (no member of it is used, which a vptr check would read) until the mark holds.
    // in_diagnosticsOf: () -> DiagManager&, the handle's diagnostics, asked once the mark holds.
    template <typename TDiagnosticsOf, typename TMakeTask, typename TRunSynchronously, typename TIsLive>
    SQLRETURN DispatchTask(const char* in_functionName, ODBCTaskContainer& io_container, ActivityRef in_activity,
                           TDiagnosticsOf&& in_diagnosticsOf, Support::ILogger* in_log, std::int32_t in_functionID,
                           std::int32_t in_asyncID, Support::IThreadPool& io_pool, TMakeTask&& in_makeTask,
                           TRunSynchronously&& in_runSynchronously, const void* in_collectParameters,
                           std::uint32_t in_marks, TIsLive&& in_isLive) noexcept
    {
        DiagManager* diagnostics = nullptr;
        const FailureSite site{in_log, "", "CInterface", in_functionName};
        // What escapes the call is posted on the handle while the call is still on it (busy, or
        // counted here): a free waiting for the call must not delete the handle under the post.
        std::optional<ODBCTaskContainer::Caller> caller;
        return FramedCall(diagnostics, site, CALL_BODY,
                          [&]() -> SQLRETURN
                          {
                              SQLRETURN result = SQL_SUCCESS;
                              if (ODBCTaskContainer::TryRunUncontended(
                                      io_container, in_activity,
                                      [&]() -> SQLRETURN
                                      {
                                          diagnostics = &in_diagnosticsOf();
                                          return FramedCall(diagnostics, site, CALL_BODY, in_runSynchronously);
                                      },
                                      result, in_marks, in_isLive))
                              {
                                  return result;
                              }
                              caller.emplace(io_container, in_activity);
                              if (!caller->HasEntered() || !in_isLive())
                              {
                                  return SQL_INVALID_HANDLE;
                              }
                              diagnostics = &in_diagnosticsOf();
                              DiagManager& io_diagnostics = *diagnostics;
                              ODBCTaskContainer::Locked container(io_container);
                              for (;;)
                              {
                                  bool handled = false;
                                  const SQLRETURN pending =
                                      container.CheckPendingTask(in_functionID, handled, in_collectParameters);
                                  if (handled)
                                  {
                                      return pending;
                                  }
                                  if (!container.IsSynchronousOperationRunning())
                                  {
                                      // With asynchronous execution on, no operation can start
                                      // without the lock, so none has since the check.
                                      if ((NEVER_ASYNC != in_asyncID) && AsyncConfig::IsAsyncAllowed(in_asyncID) &&
                                          container.IsAsyncEnabled())
                                      {
                                          io_diagnostics.Clear();
                                          container.InstallAndPost(in_makeTask(), io_pool);
                                          return SQL_STILL_EXECUTING;
                                      }
                                      if (container.TryMarkBusy())
                                      {
                                          break;
                                      }
                                  }
                                  if (!Support::drovo_trace_is_off())
                                  {
                                      Support::Impl::Tr4ce("DoTask", __FILE__, __LINE__,
                                                           "Waiting for synchronous operation to finish...");
                                  }
                                  container.Wait();
                              }
                              return container.RunSynchronously(std::forward<TRunSynchronously>(in_runSynchronously));
                          });
    }

    // A handle nobody frees while calls run on it (the tests' own containers).
    template <typename TMakeTask, typename TRunSynchronously>
    SQLRETURN DispatchTask(const char* in_functionName, ODBCTaskContainer& io_container, DiagManager& io_diagnostics,
                           Support::ILogger* in_log, std::int32_t in_functionID, std::int32_t in_asyncID,
                           Support::IThreadPool& io_pool, TMakeTask&& in_makeTask,
                           TRunSynchronously&& in_runSynchronously, const void* in_collectParameters = nullptr,
                           std::uint32_t in_marks = 0) noexcept
    {
        return DispatchTask(in_functionName, io_container, io_container.GetOwnActivity(),
                            [&]() -> DiagManager& { return io_diagnostics; }, in_log, in_functionID, in_asyncID, io_pool,
                            std::forward<TMakeTask>(in_makeTask), std::forward<TRunSynchronously>(in_runSynchronously),
                            in_collectParameters, in_marks, []() { return true; });
    }
}

#endif
