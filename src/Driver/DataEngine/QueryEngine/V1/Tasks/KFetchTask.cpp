/*
 * Fetches one page of a job's results and hands it over through two promises, one for the next
 * page's token and one for the response. The constructor and Reset build the request and arm new
 * promises; Run then executes the request. The token is stored through SetPageToken, separately
 * from the response, and the fetcher is told through m_functor, so it need not wait for the whole
 * page. Cancel can come from another thread while Run is working, so the promises are filled
 * through StoreOnce.
 */
#include "Driver/DataEngine/QueryEngine/V1/Tasks/KFetchTask.h"

#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KFetchTask";
    }

    namespace
    {
        // Run and Cancel may store into one promise at the same time: the first store wins and the
        // other is dropped. True when this store was the one.
        template <typename Promise, typename Store>
        bool StoreOnce(Promise& io_promise, Store in_store)
        {
            // This test alone does not settle the race, as the other thread may store right after
            // it. The store then throws, the promise is found set, and the loss is reported as
            // false; an error with the promise still unset is a real one and is thrown on.
            if (io_promise.IsSet())
            {
                return false;
            }
            try
            {
                in_store();
                return true;
            }
            catch (const Support::ErrorException&)
            {
                if (!io_promise.IsSet())
                {
                    throw;
                }
                return false;
            }
        }
    }

    KFetchTask::KFetchTask(KThreadpoolFetcher* in_fetcher, Support::ILogger* in_log,
                           Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager, const KFetchJob& in_job,
                           const std::vector<KResultColumnInfo>& in_columns, const std::string& in_pageToken)
        : KAbstractReusableTask(in_log), m_clientManager(std::move(in_clientManager)), m_job(in_job),
          m_columns(in_columns), m_functor(in_fetcher)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KFetchTask", "unused");
        if (!in_pageToken.empty())
        {
            INFO_LOG(m_log, NS, CLASS, "KFetchTask", "Page Token: %s", in_pageToken.c_str());
        }
        BuildRequest(in_pageToken);
        ArmPromises();
    }

    // Cancel fills the promises that are still unset, so whoever waits on a future gets an answer.
    // It does nothing for a task that was finished or cancelled before.
    KFetchTask::~KFetchTask()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KFetchTask", "unused");
        try
        {
            // No future may reach this task once it is gone.
            DisarmPromises();
            Cancel();
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KFetchTask");
        }
    }

    // A page size of 0, an empty token and an empty location are left out of the request; the
    // timeout is set in any case.
    void KFetchTask::BuildRequest(const std::string& in_pageToken)
    {
        auto request =
            std::make_unique<CorvalynApi::V3::KJobsGetQueryResultsRequest>(m_job.m_projectId, m_job.m_jobId, m_log);
        request->SetTimeoutMs(m_job.m_timeoutMs);
        if (0 != m_job.m_rowsPerPage)
        {
            request->SetMaxResults(m_job.m_rowsPerPage);
        }
        if (!in_pageToken.empty())
        {
            request->SetPageToken(in_pageToken);
        }
        if (!m_job.m_location.empty())
        {
            request->SetLocation(m_job.m_location);
        }
        m_request = std::move(request);
    }

    // Testing one promise is enough, because ArmPromises creates both together.
    void KFetchTask::DisarmPromises()
    {
        // Outside the promise lock: a cancellation being delivered right now takes it, and is
        // waited for here.
        if (m_tokenPromise)
        {
            m_tokenPromise->SetCancelNotifiable(nullptr);
            m_responsePromise->SetCancelNotifiable(nullptr);
        }
    }

    void KFetchTask::ArmPromises()
    {
        auto tokenPromise = std::make_unique<TokenPromise>();
        auto responsePromise = std::make_unique<ResponsePromise>();
        // The new promises are in the members before the old ones are destroyed, so code called
        // during that destruction does not meet a dying promise there.
        std::swap(m_tokenPromise, tokenPromise);
        std::swap(m_responsePromise, responsePromise);
        // An unset previous promise tells its functor as it goes.
        tokenPromise.reset();
        responsePromise.reset();
        // Registered last, since a cancellation leads through Notify to Cancel, which stores into
        // both promises.
        m_tokenPromise->SetCancelNotifiable(this);
        m_responsePromise->SetCancelNotifiable(this);
    }

    void KFetchTask::Run()
    {
        SetThreadId(KevraApiExceptions::CurrentThreadId());
        std::unique_ptr<KFetchQueryResultsResponse> response;
        try
        {
            response = std::make_unique<KFetchQueryResultsResponse>(m_log, *m_request, this, m_columns,
                                                                    m_job.m_captureComplex, m_job.m_rowsPerPage, m_cache);
            // Returning without a store leaves no waiter hanging: Cancel itself fills both
            // promises.
            if (IsCanceled())
            {
                return;
            }
            m_clientManager->ExecuteRetriable(*m_request, *response);
            if (IsCanceled())
            {
                return;
            }
            // The response is released inside the store. If a cancellation has already filled the
            // promise, the store is skipped and the unique_ptr still owns and frees the response.
            StoreOnce(*m_responsePromise, [&] { m_responsePromise->Set(Support::AutoPtr<KFetchQueryResultsResponse>(response.release())); });
            // Comes after the store, so a task seen as finished has its response promise filled.
            SetFinished();
        }
        catch (const Support::ErrorException& e)
        {
            const std::string text = e.GetMessageText().GetAsUTF8();
            ERROR_LOG(m_log, NS, CLASS, "Run", "Error: %s", text.c_str());
            Fail(e);
            SetFinished();
        }
    }

    void KFetchTask::Fail(const Support::ErrorException& in_error)
    {
        // The response first: a fetcher told of the empty token finds the page's outcome.
        StoreOnce(*m_responsePromise, [&] { m_responsePromise->SetError(in_error); });
        // An empty token means that no further page can be asked for. The functor runs only if
        // this store won, so Run and Cancel do not both tell the fetcher about one page.
        if (StoreOnce(*m_tokenPromise, [&] { m_tokenPromise->Set(std::string()); }))
        {
            m_functor();
        }
    }

    void KFetchTask::Cancel()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Cancel", "unused");
        if (IsCanceled() || IsFinished())
        {
            return;
        }
        try
        {
            // The task is marked before the request is interrupted, so a Run that returns from the
            // request early finds IsCanceled true.
            KAbstractReusableTask::Cancel();
            m_request->Cancel();
            Fail(KevraApiExceptions::KTaskCancelledException(CLASS, GetThreadId()));
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "Cancel");
        }
    }

    // Reached from either promise, so cancelling one future gives up the whole page, token and
    // response.
    void KFetchTask::Notify()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Notify", "unused");
        Cancel();
    }

    // Prepares the task for another page. It replaces the request that Run uses without a lock, so
    // it must not be called during a Run.
    void KFetchTask::Reset(const std::string& in_pageToken, std::unique_ptr<KRestResponseCache> in_cache)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Reset", "unused");
        // A late cancellation of the previous page's futures must not reach the next page.
        DisarmPromises();
        KAbstractReusableTask::Reset();
        BuildRequest(in_pageToken);
        ArmPromises();
        // Without a new cache the task keeps the one it holds.
        if (in_cache)
        {
            m_cache = std::move(in_cache);
        }
    }

    // The future belongs to the current page; after Reset it has to be fetched again.
    DriverSupport::DSFuture<KFetchQueryResultsResponse> KFetchTask::GetResponseFuture()
    {
        return m_responsePromise->GetFuture();
    }

    DriverSupport::DSFuture<std::string> KFetchTask::GetPageTokenFuture()
    {
        return m_tokenPromise->GetFuture();
    }

    // Also true after a failure, when the stored token is empty.
    bool KFetchTask::HasPageToken()
    {
        return m_tokenPromise->IsSet();
    }

    void KFetchTask::SetPageToken(std::string_view in_token)
    {
        if (StoreOnce(*m_tokenPromise, [&] { m_tokenPromise->Set(std::string(in_token)); }))
        {
            m_functor();
        }
    }
}
