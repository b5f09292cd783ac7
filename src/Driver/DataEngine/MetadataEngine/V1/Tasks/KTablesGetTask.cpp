/*
 * Fetches one table's columns on a worker thread and publishes the outcome through a promise.
 * Construction and Reset each install a new request and a new promise, so a future taken before
 * Reset does not see the next run. Run and Cancel compete to settle the promise: both test IsSet
 * under m_promiseLock, and the first outcome stands. The promise refers back to the task as its
 * cancel target, and that link is cut before the promise is let go.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Tasks/KTablesGetTask.h"

#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/Utils/KColumnHelper.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";
        constexpr const char* CLASS = "KTablesGetTask";
    }

    KTablesGetTask::KTablesGetTask(Support::ILogger* in_log,
                                   Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                   KTableIdentifier in_table, std::shared_ptr<const KColumnHelper> in_columnHelper,
                                   Support::drovo_wstring in_filter)
        : KApiTask(in_log, std::move(in_clientManager)), m_columnHelper(std::move(in_columnHelper)),
          m_filter(std::move(in_filter)), m_table(std::move(in_table))
    {
        TRACE_LOG(m_log, NS, CLASS, CLASS, "Constructing task.");
        ReplaceRequest(MakeRequest());
        ReplacePromise();
    }

    KTablesGetTask::~KTablesGetTask()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KTablesGetTask", "~KTablesGetTask");
        // Comes before the promise is taken out, because Cancel settles through m_responsePromise:
        // a waiter on an unfinished task gets the cancellation error. After a finished or
        // cancelled run it returns at once.
        Cancel();
        Support::AutoPtr<Promise> promise;
        {
            std::lock_guard<std::mutex> lock(m_promiseLock);
            // Taken out under the lock but detached after its release: a notification leads
            // through Notify to SettleError, which locks the same non-recursive mutex.
            std::swap(m_responsePromise, promise);
        }
        if (!promise.IsNull())
        {
            promise->SetCancelNotifiable(nullptr);
        }
    }

    Support::AutoPtr<CorvalynApi::V3::KTablesGetRequest> KTablesGetTask::MakeRequest() const
    {
        return Support::AutoPtr<CorvalynApi::V3::KTablesGetRequest>(new CorvalynApi::V3::KTablesGetRequest(
            m_log, m_table.GetProjectId(), m_table.GetDatasetId(), m_table.GetTableId()));
    }

    void KTablesGetTask::ReplacePromise()
    {
        Support::AutoPtr<Promise> promise(new Promise());
        // Linked to the task before the swap makes it visible, so a future taken from it can
        // cancel the task from the start. After the swap the local holds the previous promise,
        // null on construction.
        promise->SetCancelNotifiable(this);
        {
            std::lock_guard<std::mutex> lock(m_promiseLock);
            std::swap(m_responsePromise, promise);
        }
        if (!promise.IsNull())
        {
            promise->SetCancelNotifiable(nullptr);
        }
    }

    void KTablesGetTask::SettleError(const Support::ErrorException& in_error)
    {
        std::lock_guard<std::mutex> lock(m_promiseLock);
        if (!m_responsePromise.IsNull() && !m_responsePromise->IsSet())
        {
            m_responsePromise->SetError(in_error);
        }
    }

    void KTablesGetTask::Run()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "Run", "Run");
        SetThreadId(KevraApiExceptions::CurrentThreadId());
        bool isCancelled = false;
        RunSettlingFailures(
            [&]
            {
                INFO_LOG(m_log, NS, CLASS, "Run", "Getting columns for table {%s.%s.%s}.",
                         m_table.GetProjectId().c_str(), m_table.GetDatasetId().c_str(), m_table.GetTableId().c_str());
                Support::AutoPtr<Response> response(new Response(m_log, *m_request, m_filter, *m_columnHelper));
                if (!IsMarkedCancelled())
                {
                    ExecuteRequest(*response);
                }
                // Tested again because the mark may be set during the transfer. The response is
                // then dropped and the promise left to Cancel, which stores the cancellation
                // error. A cancellation arriving after this test is settled by the IsSet check
                // under the lock.
                if (IsMarkedCancelled())
                {
                    isCancelled = true;
                    return;
                }
                std::lock_guard<std::mutex> lock(m_promiseLock);
                if (!m_responsePromise.IsNull() && !m_responsePromise->IsSet())
                {
                    m_responsePromise->Set(std::move(response));
                }
            },
            [this](const Support::ErrorException& in_error) { SettleError(in_error); });
        if (isCancelled)
        {
            return;
        }
        SetFinished();
    }

    void KTablesGetTask::Cancel()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "Cancel", "Cancel");
        if (IsMarkedCancelled() || IsFinished())
        {
            return;
        }
        try
        {
            KAbstractTask::Cancel();
            // Settled before the transfer stops: the run it ends must not settle first with the
            // request's own cancellation.
            SettleError(KevraApiExceptions::KTaskCancelledException(CLASS, KevraApiExceptions::CurrentThreadId()));
            CancelRequest();
        }
        catch (...)
        {
        }
    }

    void KTablesGetTask::Notify()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "Notify", "Notify");
        Cancel();
    }

    void KTablesGetTask::Reset()
    {
        TRACE_LOG(m_log, NS, CLASS, "Reset", "Reset");
        KAbstractReusableTask::Reset();
        ReplaceRequest(MakeRequest());
        ReplacePromise();
    }

    // The request carries the ids it was built with, so a new table needs a new request. The
    // promise is kept: once a run has settled it, Reset is needed as well, or the next response is
    // discarded. Run reads m_table without a lock, so call this between runs.
    void KTablesGetTask::SetTableIdentifier(KTableIdentifier in_table)
    {
        TRACE_LOG(m_log, NS, CLASS, "SetTableIdentifier", "SetTableIdentifier");
        m_table = std::move(in_table);
        ReplaceRequest(MakeRequest());
    }

    // The future belongs to the promise in place at the time of the call.
    DriverSupport::DSFuture<KTablesGetTask::Response> KTablesGetTask::GetResponseFuture()
    {
        std::lock_guard<std::mutex> lock(m_promiseLock);
        return m_responsePromise->GetFuture();
    }
}
