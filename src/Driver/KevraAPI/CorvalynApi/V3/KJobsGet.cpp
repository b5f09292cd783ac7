/*
 * Builds the requests that read and cancel a job, and turns the answer of the read into values
 * other threads can wait for. Both requests check their IDs on construction and share one path
 * writer. On the final answer PostProcess settles two promises, one for the destination table and
 * one for the affected rows, with a value or a stored error; the getters block on them. Statement
 * type, row statistics and the expression flag are plain members without such a wait, so they are
 * meaningful after PostProcess has run.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGet.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/KevraAPI/Helpers/KJson.h"
#include "Driver/DataEngine/QueryEngine/V1/KJSONParsingFailedGeneralException.h"

#include <limits>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";

        // Writes the path common to both requests; project "p1" and job "j1" give
        // "projects/p1/jobs/j1", to which the cancel request adds its suffix.
        void WriteJobPath(std::ostream& out_stream, const std::string& in_projectId, const std::string& in_jobId)
        {
            out_stream << "projects/";
            WritePathSegment(out_stream, in_projectId);
            out_stream << "/jobs/";
            WritePathSegment(out_stream, in_jobId);
        }
    }

    KJobsGetRequest::KJobsGetRequest(Support::ILogger* in_log, std::string in_projectId, std::string in_jobId)
        : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, std::string(), std::string()),
          m_projectId(std::move(in_projectId)), m_jobId(std::move(in_jobId))
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetRequest", "KJobsGetRequest", "unused");
        // The checks read the members because the parameters have already been moved from.
        // Checking here means a refused ID stops the request before a path is built from it.
        CheckResourceId("project", m_projectId);
        CheckResourceId("job", m_jobId);
        AddPrettyPrintParameter();
    }

    // Adds the parameter for whatever text is given, an empty one included, so a caller without a
    // location should leave the call out.
    KJobsGetRequest& KJobsGetRequest::SetLocation(const std::string& in_location)
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetRequest", "SetLocation", "unused");
        AddQueryParameter("location", in_location);
        return *this;
    }

    void KJobsGetRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetRequest", "BuildApiEndpoint", "unused");
        WriteJobPath(out_stream, m_projectId, m_jobId);
    }

    KJobsCancelRequest::KJobsCancelRequest(Support::ILogger* in_log, std::string in_projectId, std::string in_jobId)
        : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_POST, CONTENT_TYPE_ANY, std::string(), std::string()),
          m_projectId(std::move(in_projectId)), m_jobId(std::move(in_jobId))
    {
        ENTRANCE_LOG(m_log, NS, "KJobsCancelRequest", "KJobsCancelRequest", "unused");
        CheckResourceId("project", m_projectId);
        CheckResourceId("job", m_jobId);
    }

    KJobsCancelRequest& KJobsCancelRequest::SetLocation(const std::string& in_location)
    {
        AddQueryParameter("location", in_location);
        return *this;
    }

    void KJobsCancelRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        WriteJobPath(out_stream, m_projectId, m_jobId);
        out_stream << "/cancel";
    }

    KJobsGetResponse::KJobsGetResponse(Support::ILogger* in_log, const KJobsGetRequest& in_request)
        : KHTTPResponse(in_log, in_request), m_jobId(in_request.GetJobId()), m_projectId(in_request.GetProjectId())
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetResponse", "KJobsGetResponse", "unused");
    }

    // Takes the project ID before the job ID, the reverse of the matching
    // KJobsGetQueryResultsResponse constructor. Both are strings, so the compiler does not notice
    // a swap.
    KJobsGetResponse::KJobsGetResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                                       std::string in_projectId, std::string in_jobId)
        : KHTTPResponse(in_log, std::move(in_baseUrl), std::move(in_endpoint)), m_jobId(std::move(in_jobId)),
          m_projectId(std::move(in_projectId))
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetResponse", "KJobsGetResponse", "unused");
    }

    void KJobsGetResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, "KJobsGetResponse", "PostProcess", "unused");
        // The base step must come first, because the ShouldRetry test below depends on its
        // decision about this attempt.
        KHTTPResponse::PostProcess();
        if (ShouldRetry())
        {
            // Only the final accepted answer settles the promises.
            return;
        }
        // Each read of the document below is guarded by this flag, so an unreadable body still
        // reaches the error branches and both promises are settled.
        const bool parsed = !HasParseError();
        const KJsonDocument& document = GetDocument();

        std::string datasetId;
        std::string tableId;
        // Dataset and table IDs must both be present. The project ID of the result is the one of
        // the request, not one read from the answer.
        if (parsed &&
            KJson::ExtractString(document, "configuration", "query", "destinationTable", "datasetId", datasetId) &&
            KJson::ExtractString(document, "configuration", "query", "destinationTable", "tableId", tableId))
        {
            m_destinationTable.Set(Support::AutoPtr<MetadataEngine::V1::KTableIdentifier>(
                new MetadataEngine::V1::KTableIdentifier(m_projectId, datasetId, tableId)));
        }
        else
        {
            // The error is stored, not thrown here; it surfaces in the thread that calls
            // GetDestinationTable.
            m_destinationTable.SetError(
                QueryEngine::V1::KJSONParsingFailedGeneralException("Error retrieving result schema/table"));
        }

        std::string statementType;
        // Must precede the affected-row step, which tests the statement type. Without a readable
        // text m_statementType keeps its initial value.
        if (parsed && KJson::ExtractString(document, "statistics", "query", "statementType", statementType))
        {
            m_statementType = KJobStatementType::FromServiceText(statementType);
        }

        // Walks down one level at a time; a missing level leaves the later pointers null, which
        // the tests below rely on.
        const KJsonValue* statistics = parsed ? JsonMembers::Find(document, "statistics") : nullptr;
        const KJsonValue* query = (nullptr != statistics) ? JsonMembers::Find(*statistics, "query") : nullptr;
        const KJsonValue* exportStatistics =
            (nullptr != query) ? JsonMembers::Find(*query, "exportDataStatistics") : nullptr;

        std::string affected;
        // Needs both the type and the statistics object. An EXPORT_DATA answer without
        // "exportDataStatistics" falls through to "numDmlAffectedRows".
        if ((EXPORT_DATA == m_statementType.GetValue()) && (nullptr != exportStatistics))
        {
            if (!KJson::ExtractString(*exportStatistics, "rowCount", affected))
            {
                // Marks an unknown count with the largest 64-bit value, 18446744073709551615, so
                // waiting callers still get a number as text.
                affected = std::to_string(std::numeric_limits<std::uint64_t>::max());
            }
            m_affectedRows.Set(affected);
        }
        else if (parsed && KJson::ExtractString(document, "statistics", "query", "numDmlAffectedRows", affected))
        {
            m_affectedRows.Set(affected);
        }
        else
        {
            m_affectedRows.SetError(KevraApiExceptions::KApiErrorException(
                "Unable to find number of affected DML rows.", Support::DIAG_GENERAL_ERROR));
        }

        // The query pointer is null for an unparsed body or missing statistics, and the row counts
        // then stay empty.
        if (nullptr != query)
        {
            ReadDmlStatistics(*query, m_dmlStats, m_log, "KJobsGetResponse");
        }

        std::string evaluationKind;
        // The match is exact: a missing kind, or one such as "STATEMENT", gives false.
        m_isExpression =
            parsed &&
            KJson::ExtractString(document, "statistics", "scriptStatistics", "evaluationKind", evaluationKind) &&
            ("EXPRESSION" == evaluationKind);
    }

    Support::AutoPtr<MetadataEngine::V1::KTableIdentifier> KJobsGetResponse::GetDestinationTable()
    {
        return m_destinationTable.GetFuture().Get();
    }

    std::string KJobsGetResponse::GetNumDmlAffectedRows()
    {
        // The future hands over an owned string; the text is copied out before the AutoPtr frees
        // it.
        Support::AutoPtr<std::string> rows = m_affectedRows.GetFuture().Get();
        return *rows;
    }
}
