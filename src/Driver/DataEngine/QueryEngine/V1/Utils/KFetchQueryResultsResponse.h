// KFetchQueryResultsResponse: the answer to one jobs.getQueryResults page request, parsed into its
// KRestResponseCache while the bytes arrive (the page token reaches the token sink as soon as it
// is read). A transfer stops at the next received chunk once the request is cancelled.
//
// Retries: an HTTP error other than 401 is retried once ("Retrying fetch request once."); the
// second one is raised. A 401 goes unchanged to the client manager, which authenticates again.
// Statuses that the response base retries itself stay with the base (500 and 503 up to five
// times, an answer that does not parse up to three); a cancelled transfer is no error of its own
// here (the fetch task reports the cancellation).
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_UTILS_KFETCHQUERYRESULTSRESPONSE_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_UTILS_KFETCHQUERYRESULTSRESPONSE_H

#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KRestResponseCache.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"

#include <memory>
#include <vector>

namespace Drovo::Kevra::QueryEngine::V1
{
    class KFetchQueryResultsResponse : public CorvalynApi::V3::KJobsGetQueryResultsResponse
    {
    public:
        // Takes the cache out of io_cacheSlot, or makes one when it is empty. in_tokenSink and
        // in_columns must outlive the response; the request must outlive its transfers.
        KFetchQueryResultsResponse(Support::ILogger* in_log, const CorvalynApi::V3::KJobsGetQueryResultsRequest& in_request,
                                   IKPageTokenSink* in_tokenSink, const std::vector<KResultColumnInfo>& in_columns,
                                   bool in_captureComplex, std::uint64_t in_rowsPerPage,
                                   std::unique_ptr<KRestResponseCache>& io_cacheSlot);

        // Before every attempt: the cache is emptied, so no row of a failed attempt remains.
        void Reset() override;
        void PostProcess() override;
        bool DecideRetryOrThrow() override;

        // Hands the filled cache to the caller's slot.
        void ConsumeParsedData(std::unique_ptr<KRestResponseCache>& out_slot);
        KRestResponseCache& GetCache() { return *m_cache; }

    private:
        void InstallSink();

        const CorvalynApi::V3::KJobsGetQueryResultsRequest& m_request;
        IKPageTokenSink* m_tokenSink;
        std::uint64_t m_rowsPerPage;
        std::unique_ptr<KRestResponseCache> m_cache;
        bool m_retriedOnce = false;
    };
}

#endif
