/*
 * Asks for the state of a query job with a page of its rows, and reads the completion flag and
 * affected-row count from the answer. The request collects optional parameters through chained
 * setters, which leave out values that mean "not given", and writes its path on demand. The
 * response asks for rows to be kept as text while it is being constructed, before any answer is
 * processed. PostProcess runs the base step, then updates the state only from a final, parsed
 * answer.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"
#include "Driver/KevraAPI/Helpers/KJson.h"

#include <sstream>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
    }

    // The log comes last here but first in KJobsGetRequest, while project ID before job ID is the
    // same in both.
    KJobsGetQueryResultsRequest::KJobsGetQueryResultsRequest(std::string in_projectId, std::string in_jobId,
                                                             Support::ILogger* in_log)
        : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, std::string(), std::string()),
          m_projectId(std::move(in_projectId)), m_jobId(std::move(in_jobId))
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetQueryResultsRequest", "KJobsGetQueryResultsRequest", "unused");
        CheckResourceId("project", m_projectId);
        CheckResourceId("job", m_jobId);
        AddPrettyPrintParameter();
    }

    // An empty location means unknown and adds nothing, so callers can pass on a location they may
    // not have.
    KJobsGetQueryResultsRequest& KJobsGetQueryResultsRequest::SetLocation(const std::string& in_location)
    {
        if (!in_location.empty())
        {
            AddQueryParameter("location", in_location);
        }
        return *this;
    }

    // Zero stands for no limit given and leaves the page size to the service; 500 is sent as
    // "maxResults=500".
    KJobsGetQueryResultsRequest& KJobsGetQueryResultsRequest::SetMaxResults(std::uint64_t in_maxResults)
    {
        if (0 != in_maxResults)
        {
            AddQueryParameter("maxResults", std::to_string(in_maxResults));
        }
        return *this;
    }

    // The first page has no token, so an empty one is skipped; a later page passes the token it
    // was given.
    KJobsGetQueryResultsRequest& KJobsGetQueryResultsRequest::SetPageToken(const std::string& in_pageToken)
    {
        if (!in_pageToken.empty())
        {
            AddQueryParameter("pageToken", in_pageToken);
        }
        return *this;
    }

    // Has no "not given" value: zero is sent as "0", so leave the call out to omit the parameter.
    KJobsGetQueryResultsRequest& KJobsGetQueryResultsRequest::SetTimeoutMs(std::int64_t in_milliseconds)
    {
        AddQueryParameter("timeoutMs", std::to_string(in_milliseconds));
        return *this;
    }

    void KJobsGetQueryResultsRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetQueryResultsRequest", "BuildApiEndpoint", "unused");
        // The path is put together in a local stream so that it can be logged alone, whatever
        // out_stream already holds. Project "p1" and job "j1" give "projects/p1/queries/j1".
        std::ostringstream path;
        path << "projects/";
        WritePathSegment(path, m_projectId);
        path << "/queries/";
        WritePathSegment(path, m_jobId);
        DEBUG_LOG(m_log, NS, "KJobsGetQueryResultsRequest", "BuildApiEndpoint", "URL Endpoint: %s", path.str().c_str());
        out_stream << path.str();
    }

    KJobsGetQueryResultsResponse::KJobsGetQueryResultsResponse(Support::ILogger* in_log,
                                                               const KJobsGetQueryResultsRequest& in_request)
        : KHTTPResponse(in_log, in_request), m_jobId(in_request.GetJobId()), m_projectId(in_request.GetProjectId())
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetQueryResultsResponse", "KJobsGetQueryResultsResponse", "unused");
        KeepRowsAsText();
    }

    // Takes the job ID before the project ID, the reverse of the request's constructor. Both are
    // strings, so a swap compiles without complaint.
    KJobsGetQueryResultsResponse::KJobsGetQueryResultsResponse(Support::ILogger* in_log, std::string in_baseUrl,
                                                               std::string in_endpoint, std::string in_jobId,
                                                               std::string in_projectId)
        : KHTTPResponse(in_log, std::move(in_baseUrl), std::move(in_endpoint)), m_jobId(std::move(in_jobId)),
          m_projectId(std::move(in_projectId))
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetQueryResultsResponse", "KJobsGetQueryResultsResponse", "unused");
        // Both constructors must make this call, or the way rows are kept would depend on how the
        // response was created.
        KeepRowsAsText();
    }

    void KJobsGetQueryResultsResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetQueryResultsResponse", "PostProcess", "unused");
        // Decides whether this attempt is final, so it has to run before ShouldRetry is asked.
        KHTTPResponse::PostProcess();
        // For an answer without a body m_jobState is left as it was, which is DONE if no earlier
        // answer changed it.
        if (ShouldRetry() || HasParseError())
        {
            // Not a final answer (a retry follows), or a 204 without a body: nothing to read.
            return;
        }
        const KJsonDocument& document = GetDocument();
        const auto complete = document.IsObject() ? document.FindMember("jobComplete") : document.MemberEnd();
        // In an object, a missing "jobComplete" counts as done, true as done, and false as
        // running. A value that is not a boolean, such as the text "true", counts as running.
        // KJobsQueryResponse treats a missing member the other way round.
        const bool done = (!document.IsObject() || (document.MemberEnd() == complete)) ||
                          (complete->value.IsBool() && complete->value.GetBool());
        m_jobState = KJobState(done ? JOB_STATE_DONE : JOB_STATE_RUNNING);
        KJson::ExtractString(document, "numDmlAffectedRows", m_numDmlAffectedRows);
    }
}
