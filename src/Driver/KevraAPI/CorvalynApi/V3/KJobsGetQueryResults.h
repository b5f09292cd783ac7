// jobs.getQueryResults: the completion state of a query job and one page of its results. The
// request is GET projects/{p}/queries/{job}; "prettyPrint" first, then the optional parameters in
// the order set (maxResults unless 0, pageToken and location unless empty, timeoutMs always when
// set). The response reads "jobComplete" (absent or true: DONE, else RUNNING) and
// "numDmlAffectedRows"; the rest of the page stays in its document for the query engine. An
// attempt that is to be retried reads nothing: the state always comes from a final answer.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSGETQUERYRESULTS_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSGETQUERYRESULTS_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/CorvalynApi/V3/IHasJobState.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KJobsGetQueryResultsRequest : public KHTTPRequest
    {
    public:
        // Ids holding "/", "?", "#" or a dot segment, or empty, are refused ("KInvalidResourceId").
        KJobsGetQueryResultsRequest(std::string in_projectId, std::string in_jobId, Support::ILogger* in_log);

        KJobsGetQueryResultsRequest& SetLocation(const std::string& in_location);
        KJobsGetQueryResultsRequest& SetMaxResults(std::uint64_t in_maxResults);
        KJobsGetQueryResultsRequest& SetPageToken(const std::string& in_pageToken);
        KJobsGetQueryResultsRequest& SetTimeoutMs(std::int64_t in_milliseconds);

        void BuildApiEndpoint(std::ostream& out_stream) const override;

        const std::string& GetProjectId() const { return m_projectId; }
        const std::string& GetJobId() const { return m_jobId; }

    private:
        std::string m_projectId;
        std::string m_jobId;
    };

    class KJobsGetQueryResultsResponse : public KHTTPResponse, public IHasJobState, public IHasDmlQueryMetadata
    {
    public:
        KJobsGetQueryResultsResponse(Support::ILogger* in_log, const KJobsGetQueryResultsRequest& in_request);
        KJobsGetQueryResultsResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                                     std::string in_jobId, std::string in_projectId);

        void PostProcess() override;

        KJobState GetJobState() const override { return m_jobState; }
        bool IsJobComplete() const override { return JOB_STATE_DONE == m_jobState.GetValue(); }
        // jobs.getQueryResults carries no per-operation counts.
        KDmlStatistics GetDmlStats() override { return KDmlStatistics(); }
        std::string GetNumDmlAffectedRows() override { return m_numDmlAffectedRows; }

    private:
        std::string m_jobId;
        std::string m_projectId;
        KJobState m_jobState{JOB_STATE_DONE};
        std::string m_numDmlAffectedRows;
    };
}

#endif
