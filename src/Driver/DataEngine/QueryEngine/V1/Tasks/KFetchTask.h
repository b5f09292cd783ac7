// KFetchTask: reads one page of a finished job's rows (jobs.getQueryResults) on a worker of the
// REST fetcher's pool. While the page arrives its rows are parsed into the task's cache; the page
// token goes to the page-token promise as soon as it is read (whose functor posts the next page),
// and the complete response (with the filled cache) goes to the response promise. A failure stores
// its error in the response promise and an empty token, so no further page is requested. A
// cancelled task stores KTaskCancelledException instead and never sets its finished flag.
//
// Threads: Run on a pool worker; Cancel and Notify from the consumer (the fetcher's Stop, a
// future's cancellation). Run and Cancel may store into a promise at the same time: the first
// store wins. The promises and the request live as long as the task and are replaced only by
// Reset, which like the destructor is called only once the run is over (the thread-pool fetcher
// hands out and releases a task only then); a future's late cancellation never reaches a reset or
// destroyed task. The fetcher is told of a stored token (its functor) after the store, outside
// the token state's lock, so posting the next page never runs under a promise state's lock.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_TASKS_KFETCHTASK_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_TASKS_KFETCHTASK_H

#include "Driver/DataEngine/QueryEngine/V1/KResultColumnInfo.h"
#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KRestResponseCache.h"
#include "Driver/DataEngine/QueryEngine/V1/Utils/KFetchQueryResultsResponse.h"
#include "Driver/KevraAPI/ThreadpoolFetcher/KThreadpoolFetcher.h"
#include "DriverSupport/Concurrency/DSPromise.h"
#include "DriverSupport/Concurrency/INotifiable.h"

#include <memory>
#include <string>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KClientManager;
    class KJobsGetQueryResultsRequest;
}

namespace Drovo::Kevra::QueryEngine::V1
{
    // What a fetch task needs to know of its job and connection.
    struct KFetchJob
    {
        std::string m_projectId;
        std::string m_jobId;
        std::string m_location;
        // "maxResults" of each page; 0 leaves it to the service.
        std::uint64_t m_rowsPerPage = 0;
        // Standard SQL: RECORD and ARRAY cells are kept as JSON text.
        bool m_captureComplex = false;
        std::uint32_t m_timeoutMs = 0;
    };

    class KFetchTask : public KAbstractReusableTask, public DriverSupport::INotifiable, public IKPageTokenSink
    {
    public:
        using TokenPromise = DriverSupport::DSPromise<std::string>;
        using ResponsePromise = DriverSupport::DSPromise<KFetchQueryResultsResponse>;

        // in_job and in_columns must outlive the task; in_fetcher receives the page tokens.
        KFetchTask(KThreadpoolFetcher* in_fetcher, Support::ILogger* in_log,
                   Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager, const KFetchJob& in_job,
                   const std::vector<KResultColumnInfo>& in_columns, const std::string& in_pageToken);
        ~KFetchTask() override;

        void Run() override;
        void Cancel() override;
        // A future of this task was cancelled.
        void Notify() override;

        // Re-arms a task whose run is over for the page of in_pageToken, filling in_cache (may be null).
        void Reset(const std::string& in_pageToken, std::unique_ptr<KRestResponseCache> in_cache);
        using KAbstractReusableTask::Reset;

        DriverSupport::DSFuture<KFetchQueryResultsResponse> GetResponseFuture();
        DriverSupport::DSFuture<std::string> GetPageTokenFuture();

        // IKPageTokenSink, for the page's parser.
        bool HasPageToken() override;
        void SetPageToken(std::string_view in_token) override;

        const CorvalynApi::V3::KJobsGetQueryResultsRequest& GetRequest() const { return *m_request; }

    private:
        void BuildRequest(const std::string& in_pageToken);
        void DisarmPromises();
        void ArmPromises();
        // An empty token and in_error, for whichever is not set yet.
        void Fail(const Support::ErrorException& in_error);

        Support::SharedRef<CorvalynApi::V3::KClientManager> m_clientManager;
        const KFetchJob& m_job;
        const std::vector<KResultColumnInfo>& m_columns;
        KFetcherFunctor m_functor;

        std::unique_ptr<CorvalynApi::V3::KJobsGetQueryResultsRequest> m_request;
        std::unique_ptr<TokenPromise> m_tokenPromise;
        std::unique_ptr<ResponsePromise> m_responsePromise;

        std::unique_ptr<KRestResponseCache> m_cache;
    };
}

#endif
