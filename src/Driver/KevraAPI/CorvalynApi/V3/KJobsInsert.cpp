#include "Driver/KevraAPI/CorvalynApi/V3/KJobsInsert.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/KevraAPI/Helpers/KJson.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr std::uint16_t STATUS_OK = 200;
        constexpr std::uint16_t STATUS_FORBIDDEN = 403;

        using namespace KevraApiExceptions;

        const char* OrNotPresent(const std::string& in_count) { return in_count.empty() ? "<not present>" : in_count.c_str(); }

        [[noreturn]] void ThrowQueryExecFail(Support::ILogger* in_log, const char* in_class, const KHTTPResponse& in_response)
        {
            std::string message;
            if (!in_response.HasParseError())
            {
                KJson::ExtractString(in_response.GetDocument(), "error", "message", message);
            }
            DEBUG_LOG(in_log, NS, in_class, "PostProcess", "%s", message.c_str());
            DROVO_THROW(KQueryExecFailException(message));
        }

        std::string ReadJobId(const KHTTPResponse& in_response)
        {
            std::string jobId;
            if (in_response.HasParseError() ||
                !KJson::ExtractString(in_response.GetDocument(), "jobReference", "jobId", jobId))
            {
                DROVO_THROW(KApiErrorException("Could not find the job ID for the query.", Support::DIAG_GENERAL_ERROR));
            }
            return jobId;
        }

        // The quota rules of 403 answers, shared by both submissions: quota and rate limits are
        // retried, any other refusal is an access error. Other statuses pass through unchanged.
        bool DecideForbidden(const KHttpErrorException& in_error, const KCVApiError& in_record)
        {
            if (STATUS_FORBIDDEN != in_error.GetStatusCode())
            {
                throw;
            }
            const std::string& reason = in_record.GetReason();
            return (std::string::npos != reason.find("quotaExceeded")) ||
                   (std::string::npos != reason.find("rateLimitExceeded"));
        }
    }

    KJobsInsertRequest::KJobsInsertRequest(Support::ILogger* in_log, std::string in_projectId)
        : KRequestWithBody(in_log, "KJobsInsertRequest", "Request body for `jobs.insert` request: %s"),
          m_projectId(std::move(in_projectId))
    {
        ENTRANCE_LOG(m_log, NS, m_className, "KJobsInsertRequest", "unused");
        CheckResourceId("project", m_projectId);
        AddPrettyPrintParameter();
    }

    void KJobsInsertRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, m_className, "BuildApiEndpoint", "unused");
        out_stream << "projects/";
        WritePathSegment(out_stream, m_projectId);
        out_stream << "/jobs";
    }

    KJobsQueryRequest::KJobsQueryRequest(Support::ILogger* in_log, std::string in_projectId)
        : KRequestWithBody(in_log, "KJobsQueryRequest", "Request body for `jobs.query` request: %s"),
          m_projectId(std::move(in_projectId))
    {
        ENTRANCE_LOG(m_log, NS, m_className, "KJobsQueryRequest", "unused");
        CheckResourceId("project", m_projectId);
        AddPrettyPrintParameter();
    }

    void KJobsQueryRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, m_className, "BuildApiEndpoint", "unused");
        out_stream << "projects/";
        WritePathSegment(out_stream, m_projectId);
        out_stream << "/queries";
    }

    KJobsInsertResponse::KJobsInsertResponse(Support::ILogger* in_log, const KJobsInsertRequest& in_request)
        : KHTTPResponse(in_log, in_request),
          m_isDryRun(in_request.GetRequestBody().GetConfiguration().IsDryRun()),
          m_projectId(in_request.GetProjectId())
    {
        const KTableReference& destination = in_request.GetRequestBody().GetConfiguration().GetQuery().GetDestinationTable();
        m_destinationTable.SetProjectId(destination.GetProjectId())
            .SetDatasetId(destination.GetDatasetId())
            .SetTableId(destination.GetTableId());
        ENTRANCE_LOG(m_log, NS, "KJobsInsertResponse", "KJobsInsertResponse", "unused");
    }

    void KJobsInsertResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, "KJobsInsertResponse", "PostProcess", "unused");
        KHTTPResponse::PostProcess();
        if (ShouldRetry() || m_isDryRun)
        {
            return;
        }
        // The current attempt's own status decides: an error record left by an earlier, retried
        // attempt says nothing about this answer.
        if (STATUS_OK != GetStatusCode())
        {
            ThrowQueryExecFail(m_log, "KJobsInsertResponse", *this);
        }
        m_jobId = ReadJobId(*this);
        INFO_LOG(m_log, NS, "KJobsInsertResponse", "PostProcess", "Job ID: %s", m_jobId.c_str());

        const KJsonDocument& document = GetDocument();
        if (!KJson::ExtractString(document, "jobReference", "location", m_location))
        {
            m_location.clear();
        }
        if (KJson::ExtractString(document, "statistics", "sessionInfo", "sessionId", m_sessionId))
        {
            INFO_LOG(m_log, NS, "KJobsInsertResponse", "PostProcess", "Session ID: %s", m_sessionId.c_str());
        }
        else
        {
            m_sessionId.clear();
        }
        std::string statementType;
        m_isScript = KJson::ExtractString(document, "statistics", "query", "statementType", statementType) &&
                     ("SCRIPT" == statementType);
    }

    bool KJobsInsertResponse::DecideRetryOrThrow()
    {
        ENTRANCE_LOG(m_log, NS, "KJobsInsertResponse", "DecideRetryOrThrow", "unused");
        try
        {
            return KHTTPResponse::DecideRetryOrThrow();
        }
        catch (const KHttpNotFoundException& e)
        {
            const std::string& text = e.GetServiceMessage();
            if (std::string::npos != text.find("Not found: Table"))
            {
                DROVO_THROW(KTableOrViewMissingException(text));
            }
            if (std::string::npos == text.find("Not found: Dataset"))
            {
                throw;
            }
            const std::string& project = m_destinationTable.GetProjectId();
            const std::string& dataset = m_destinationTable.GetDatasetId();
            if (!project.empty() && !dataset.empty() && (std::string::npos != text.find(project + ":" + dataset)))
            {
                DROVO_THROW(KLargeResultsDatasetNotFoundException(text));
            }
            DROVO_THROW(KDatasetNotFoundException(text));
        }
        catch (const KHttpBadRequestException& e)
        {
            if (std::string::npos != e.GetServiceReason().find("invalid"))
            {
                DROVO_THROW(KInvalidQueryException(GetApiError().GetMessage()));
            }
            throw;
        }
        catch (const KHttpErrorException& e)
        {
            if (DecideForbidden(e, GetApiError()))
            {
                SetRetryable();
                return ShouldRetry();
            }
            ClearRetryable();
            DROVO_THROW(KApiErrorException(GetApiError().GetMessage().c_str(), Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION));
        }
    }

    KJobsQueryResponse::KJobsQueryResponse(Support::ILogger* in_log, const KJobsQueryRequest& in_request)
        : KHTTPResponse(in_log, in_request),
          m_isDryRun(in_request.GetRequestBody().IsDryRun()),
          m_projectId(in_request.GetProjectId())
    {
        ENTRANCE_LOG(m_log, NS, "KJobsQueryResponse", "KJobsQueryResponse", "unused");
    }

    void KJobsQueryResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, "KJobsQueryResponse", "PostProcess", "unused");
        KHTTPResponse::PostProcess();
        if (ShouldRetry() || m_isDryRun)
        {
            return;
        }
        if (STATUS_OK != GetStatusCode())
        {
            ThrowQueryExecFail(m_log, "KJobsQueryResponse", *this);
        }
        m_jobId = ReadJobId(*this);
        INFO_LOG(m_log, NS, "KJobsQueryResponse", "PostProcess", "Job ID: %s", m_jobId.c_str());

        const KJsonDocument& document = GetDocument();
        const auto complete = document.FindMember("jobComplete");
        const bool done = (document.MemberEnd() != complete) && complete->value.IsBool() && complete->value.GetBool();
        m_jobState = KJobState(done ? JOB_STATE_DONE : JOB_STATE_RUNNING);
        TRACE_LOG(m_log, NS, "KJobsQueryResponse", "PostProcess", "Job status: %s", m_jobState.ToString().c_str());

        if (!KJson::ExtractString(document, "jobReference", "location", m_location))
        {
            m_location.clear();
        }
        if (KJson::ExtractString(document, "sessionInfo", "sessionId", m_sessionId))
        {
            INFO_LOG(m_log, NS, "KJobsQueryResponse", "PostProcess", "Session ID: %s", m_sessionId.c_str());
        }
        else
        {
            m_sessionId.clear();
        }
        if (KJson::ExtractString(document, "numDmlAffectedRows", m_numDmlAffectedRows))
        {
            INFO_LOG(m_log, NS, "KJobsQueryResponse", "PostProcess", "Number of rows affected by DML: %s",
                     m_numDmlAffectedRows.c_str());
        }
        const auto stats = document.FindMember("dmlStats");
        if ((document.MemberEnd() != stats) && stats->value.IsObject())
        {
            KJson::ExtractString(stats->value, "deletedRowCount", m_dmlStats.m_deletedRowCount);
            KJson::ExtractString(stats->value, "insertedRowCount", m_dmlStats.m_insertedRowCount);
            KJson::ExtractString(stats->value, "updatedRowCount", m_dmlStats.m_updatedRowCount);
            INFO_LOG(m_log, NS, "KJobsQueryResponse", "PostProcess",
                     "Operation-specific DML statistics: { Deleted: %s, Inserted: %s, Updated: %s}",
                     OrNotPresent(m_dmlStats.m_deletedRowCount), OrNotPresent(m_dmlStats.m_insertedRowCount),
                     OrNotPresent(m_dmlStats.m_updatedRowCount));
        }
    }

    bool KJobsQueryResponse::DecideRetryOrThrow()
    {
        ENTRANCE_LOG(m_log, NS, "KJobsQueryResponse", "DecideRetryOrThrow", "unused");
        try
        {
            return KHTTPResponse::DecideRetryOrThrow();
        }
        catch (const KHttpNotFoundException&)
        {
            const std::string& text = GetApiError().GetMessage();
            if (std::string::npos != text.find("Not found: Table"))
            {
                DROVO_THROW(KTableOrViewMissingException(text));
            }
            if (std::string::npos != text.find("Not found: Dataset"))
            {
                DROVO_THROW(KDatasetNotFoundException(text));
            }
            throw;
        }
        catch (const KHttpBadRequestException& e)
        {
            if (std::string::npos != e.GetServiceReason().find("invalid"))
            {
                DROVO_THROW(KInvalidQueryException(GetApiError().GetMessage()));
            }
            throw;
        }
        catch (const KHttpErrorException& e)
        {
            if (DecideForbidden(e, GetApiError()))
            {
                SetRetryable();
                return ShouldRetry();
            }
            ClearRetryable();
            DROVO_THROW(KApiErrorException(GetApiError().GetMessage().c_str(), Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION));
        }
    }
}
