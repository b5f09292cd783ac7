/*
 * Submits queries in two ways, as an inserted job or as a direct query, and turns the answers into
 * a job ID, location, session and state. Both responses share DecideSubmission, which maps service
 * errors to driver exceptions or a retry, and each adds its own handling of a missing dataset.
 * DecideRetryOrThrow judges an attempt; PostProcess then reads the body of an accepted answer. An
 * insert also recognises a job that an earlier attempt of the same request created, and a flag
 * carries that finding from the decision to PostProcess.
 */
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
        constexpr std::uint16_t STATUS_CONFLICT = 409;

        using namespace KevraApiExceptions;

        // Case-sensitive substring search. An empty part is found in any text, so callers must
        // rule out empty search texts first.
        bool Contains(const std::string& in_text, const char* in_part)
        {
            return std::string::npos != in_text.find(in_part);
        }
    }

    // Runs the base decision and translates its exceptions. The first callback picks the text to
    // examine for a 404, because the two responses take it from different places; the second is
    // expected to throw the dataset exception that fits.
    bool KJobSubmissionResponse::DecideSubmission(
        const std::function<std::string(const KHttpNotFoundException&)>& in_notFoundText,
        const std::function<void(const std::string&)>& in_datasetNotFound)
    {
        try
        {
            // The qualified call goes straight to the base version. A plain call would dispatch to
            // the derived override, which calls this method again without end.
            return KHTTPResponse::DecideRetryOrThrow();
        }
        catch (const KHttpNotFoundException& e)
        {
            const std::string text = in_notFoundText(e);
            // Tested before the dataset, so a text that names both is reported as a missing table
            // or view.
            if (Contains(text, "Not found: Table"))
            {
                DROVO_THROW(KTableOrViewMissingException(text));
            }
            if (Contains(text, "Not found: Dataset"))
            {
                in_datasetNotFound(text);
            }
            // Reached for other 404 texts, and also if the dataset callback returns; the original
            // exception then goes on unchanged.
            throw;
        }
        catch (const KHttpBadRequestException& e)
        {
            // A substring test, so "invalid" and "invalidQuery" both become a query error, while
            // other reasons keep the original exception.
            if (Contains(e.GetServiceReason(), "invalid"))
            {
                DROVO_THROW(KInvalidQueryException(GetApiError().GetMessage()));
            }
            throw;
        }
        catch (const KHttpErrorException& e)
        {
            // Statuses such as 409 leave here unchanged; the insert override depends on that to
            // see its conflict.
            if (STATUS_FORBIDDEN != e.GetStatusCode())
            {
                throw;
            }
            // Quota and rate limits pass; any other refusal is an access error.
            const std::string& reason = GetApiError().GetReason();
            if (Contains(reason, "quotaExceeded") || Contains(reason, "rateLimitExceeded"))
            {
                SetRetryable();
                // Returns the answer of ShouldRetry rather than a fixed true, so the caller
                // follows the response's own decision after the mark is set.
                return ShouldRetry();
            }
            // Takes back any retry mark before throwing, so a refusal such as "accessDenied" is
            // not left looking like an attempt to repeat.
            ClearRetryable();
            DROVO_THROW(
                KApiErrorException(GetApiError().GetMessage().c_str(), Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION));
        }
    }

    // Ends in a throw on every path. With an unreadable body the exception carries an empty
    // message.
    void KJobSubmissionResponse::ThrowQueryExecFail(const char* in_class) const
    {
        std::string message;
        if (!HasParseError())
        {
            KJson::ExtractString(GetDocument(), "error", "message", message);
        }
        DEBUG_LOG(m_log, NS, in_class, "PostProcess", "%s", message.c_str());
        DROVO_THROW(KQueryExecFailException(message));
    }

    // Throws instead of returning an empty ID, so both PostProcess methods can go on in the
    // knowledge that the answer named a job.
    std::string KJobSubmissionResponse::ReadJobId() const
    {
        std::string jobId;
        if (HasParseError() || !KJson::ExtractString(GetDocument(), "jobReference", "jobId", jobId))
        {
            DROVO_THROW(KApiErrorException("Could not find the job ID for the query.", Support::DIAG_GENERAL_ERROR));
        }
        return jobId;
    }

    KJobsInsertRequest::KJobsInsertRequest(Support::ILogger* in_log, std::string in_projectId)
        : KRequestWithBody(in_log, "KJobsInsertRequest", "Request body for `jobs.insert` request: %s",
                           std::move(in_projectId), "jobs")
    {
    }

    // Differs from the insert request in its last argument, "queries" instead of "jobs";
    // KJobsGetQueryResultsRequest also reads under "/queries/".
    KJobsQueryRequest::KJobsQueryRequest(Support::ILogger* in_log, std::string in_projectId)
        : KRequestWithBody(in_log, "KJobsQueryRequest", "Request body for `jobs.query` request: %s",
                           std::move(in_projectId), "queries")
    {
    }

    // Takes what it needs from the request body now, so the body must be complete before the
    // response is constructed.
    KJobsInsertResponse::KJobsInsertResponse(Support::ILogger* in_log, const KJobsInsertRequest& in_request)
        : KJobSubmissionResponse(in_log, in_request),
          m_isDryRun(in_request.GetRequestBody().GetConfiguration().IsDryRun()),
          m_requestedJobId(in_request.GetRequestBody().GetJobReference().GetJobId()),
          m_requestedLocation(in_request.GetRequestBody().GetJobReference().GetLocation()),
          m_projectId(in_request.GetProjectId())
    {
        const KTableReference& destination =
            in_request.GetRequestBody().GetConfiguration().GetQuery().GetDestinationTable();
        // The three IDs are empty if the request set no destination; DecideRetryOrThrow tests for
        // that before comparing.
        m_destinationTable.SetProjectId(destination.GetProjectId())
            .SetDatasetId(destination.GetDatasetId())
            .SetTableId(destination.GetTableId());
        ENTRANCE_LOG(m_log, NS, "KJobsInsertResponse", "KJobsInsertResponse", "unused");
    }

    void KJobsInsertResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, "KJobsInsertResponse", "PostProcess", "unused");
        KHTTPResponse::PostProcess();
        // A dry run stops here, before ReadJobId, so an answer without a job ID is no error for
        // it.
        if (ShouldRetry() || m_isDryRun)
        {
            return;
        }
        // Must come before the status test: this attempt was answered with 409, which would
        // otherwise end in ThrowQueryExecFail. The conflict answer does not describe the job, so
        // ID and location come from the request.
        if (m_createdEarlier)
        {
            m_jobId = m_requestedJobId;
            m_location = m_requestedLocation;
            INFO_LOG(m_log, NS, "KJobsInsertResponse", "PostProcess", "Job ID %s exists: an earlier attempt created it.",
                     m_jobId.c_str());
            return;
        }
        // The current attempt's own status decides: an error record left by an earlier, retried
        // attempt says nothing about this answer.
        if (STATUS_OK != GetStatusCode())
        {
            ThrowQueryExecFail("KJobsInsertResponse");
        }
        m_jobId = ReadJobId();
        INFO_LOG(m_log, NS, "KJobsInsertResponse", "PostProcess", "Job ID: %s", m_jobId.c_str());
        ReadJob(GetDocument());
    }

    // Fills the response from a job resource obtained separately, using the same reader as a
    // normal answer. The ID is the requested one, not one read from in_job.
    void KJobsInsertResponse::AdoptJob(const KJsonValue& in_job)
    {
        ENTRANCE_LOG(m_log, NS, "KJobsInsertResponse", "AdoptJob", "unused");
        m_jobId = m_requestedJobId;
        ReadJob(in_job);
        // ReadJob clears the location if the resource has none, so the requested one has to be put
        // back after that call, not before.
        if (m_location.empty())
        {
            m_location = m_requestedLocation;
        }
    }

    // Reads the details common to a fresh answer and an adopted job. Missing texts are cleared so
    // that no value from an earlier read remains.
    void KJobsInsertResponse::ReadJob(const KJsonValue& in_job)
    {
        if (!KJson::ExtractString(in_job, "jobReference", "location", m_location))
        {
            m_location.clear();
        }
        if (KJson::ExtractString(in_job, "statistics", "sessionInfo", "sessionId", m_sessionId))
        {
            INFO_LOG(m_log, NS, "KJobsInsertResponse", "PostProcess", "Session ID: %s", m_sessionId.c_str());
        }
        else
        {
            m_sessionId.clear();
        }
        std::string statementType;
        // True for exactly "SCRIPT"; a missing type or another one, such as "SELECT", resets the
        // flag to false.
        m_isScript = KJson::ExtractString(in_job, "statistics", "query", "statementType", statementType) &&
                     ("SCRIPT" == statementType);
    }

    bool KJobsInsertResponse::DecideRetryOrThrow()
    {
        ENTRANCE_LOG(m_log, NS, "KJobsInsertResponse", "DecideRetryOrThrow", "unused");
        // Reset for each decision, so a finding from one attempt cannot colour the next.
        m_createdEarlier = false;
        try
        {
            return DecideSubmission([](const KHttpNotFoundException& e) { return e.GetServiceMessage(); },
                                    [this](const std::string& in_text)
                                    {
                                        const std::string& project = m_destinationTable.GetProjectId();
                                        const std::string& dataset = m_destinationTable.GetDatasetId();
                                        // Both IDs must be set: if both were empty the search text
                                        // would be ":", which "Not found: Dataset" already
                                        // contains. With destination p1 and ds1, a text holding
                                        // "p1:ds1" is reported as the missing large-results
                                        // dataset; another dataset gets the general exception.
                                        if (!project.empty() && !dataset.empty() &&
                                            Contains(in_text, (project + ":" + dataset).c_str()))
                                        {
                                            DROVO_THROW(KLargeResultsDatasetNotFoundException(in_text));
                                        }
                                        DROVO_THROW(KDatasetNotFoundException(in_text));
                                    });
        }
        catch (const KHttpErrorException& e)
        {
            // Only a re-send can meet a job of its own id: the first attempt ran, its answer was lost.
            if ((STATUS_CONFLICT != e.GetStatusCode()) || (GetAttemptCount() < 2) || m_requestedJobId.empty() ||
                !Contains(e.GetServiceMessage(), m_requestedJobId.c_str()))
            {
                throw;
            }
            // PostProcess asks ShouldRetry before it looks at m_createdEarlier, so the retry mark
            // has to be gone by then.
            ClearRetryable();
            m_createdEarlier = true;
            return false;
        }
    }

    KJobsQueryResponse::KJobsQueryResponse(Support::ILogger* in_log, const KJobsQueryRequest& in_request)
        : KJobSubmissionResponse(in_log, in_request), m_isDryRun(in_request.GetRequestBody().IsDryRun()),
          m_projectId(in_request.GetProjectId())
    {
        ENTRANCE_LOG(m_log, NS, "KJobsQueryResponse", "KJobsQueryResponse", "unused");
        // The answer of a finished query holds the first page of its rows.
        KeepRowsAsText();
    }

    // Follows the order of the insert version, but has no branch for a job created earlier, since
    // this request carries no job ID of its own.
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
            ThrowQueryExecFail("KJobsQueryResponse");
        }
        m_jobId = ReadJobId();
        INFO_LOG(m_log, NS, "KJobsQueryResponse", "PostProcess", "Job ID: %s", m_jobId.c_str());

        const KJsonDocument& document = GetDocument();
        const auto complete = document.FindMember("jobComplete");
        // FindMember can be used directly because ReadJobId has already found a member in this
        // document. Only a boolean true means done; a missing "jobComplete" gives RUNNING, so the
        // job is not taken as finished without the service saying so.
        const bool done = (document.MemberEnd() != complete) && complete->value.IsBool() && complete->value.GetBool();
        m_jobState = KJobState(done ? JOB_STATE_DONE : JOB_STATE_RUNNING);
        TRACE_LOG(m_log, NS, "KJobsQueryResponse", "PostProcess", "Job status: %s", m_jobState.ToString().c_str());

        if (!KJson::ExtractString(document, "jobReference", "location", m_location))
        {
            m_location.clear();
        }
        // The session sits at the top level of this answer, whereas ReadJob finds it under
        // "statistics".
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
        ReadDmlStatistics(document, m_dmlStats, m_log, "KJobsQueryResponse");
    }

    // Examines the message of the parsed API error, not the exception's service message as the
    // insert does. A missing dataset has one meaning here because this body has no destination
    // table, and a 409 is not treated specially.
    bool KJobsQueryResponse::DecideRetryOrThrow()
    {
        ENTRANCE_LOG(m_log, NS, "KJobsQueryResponse", "DecideRetryOrThrow", "unused");
        return DecideSubmission([this](const KHttpNotFoundException&) { return GetApiError().GetMessage(); },
                                [](const std::string& in_text) { DROVO_THROW(KDatasetNotFoundException(in_text)); });
    }
}
