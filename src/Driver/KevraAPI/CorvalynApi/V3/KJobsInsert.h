// jobs.insert (POST projects/{p}/jobs) and jobs.query (POST projects/{p}/queries): the two calls
// that submit a statement. The responses read the job id (required: "Could not find the job ID for
// the query."), the location, the session and, for jobs.query, completion and DML counts; a dry
// run's answer is not read. Service errors become the API exceptions: 404 "Not found: Table" /
// "Not found: Dataset" (jobs.insert: the large-results dataset), 400 "invalid" as an invalid query,
// 403 quota and rate limits retried, any other 403 an API error (42000). Every judgement is made
// on the current attempt's own answer, so an answer that follows a retried error counts for what
// it is; an attempt that is to be retried reads nothing. A jobs.insert re-sent after a lost or
// spoiled answer may meet the job its first attempt created: that 409 is the job, not an error.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSINSERT_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSINSERT_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/CorvalynApi/V3/IHasJobState.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobConfiguration.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KRequestWithBody.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KTableReference.h"

#include <functional>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KJobsInsertRequest : public KRequestWithBody<KJobsInsertRequestBody>
    {
    public:
        KJobsInsertRequest(Support::ILogger* in_log, std::string in_projectId);
    };

    class KJobsQueryRequest : public KRequestWithBody<KJobsQueryRequestBody>
    {
    public:
        KJobsQueryRequest(Support::ILogger* in_log, std::string in_projectId);
    };

    class KHttpNotFoundException;

    // What the two submissions share: the translation of service errors, the error branch and
    // the job id.
    class KJobSubmissionResponse : public KHTTPResponse
    {
    protected:
        using KHTTPResponse::KHTTPResponse;

        // The status table with the submissions' translations. A 404 is searched in the text that
        // in_notFoundText picks; "Not found: Dataset" goes to in_datasetNotFound, which raises.
        bool DecideSubmission(const std::function<std::string(const KHttpNotFoundException&)>& in_notFoundText,
                              const std::function<void(const std::string&)>& in_datasetNotFound);
        // KQueryExecFailException with the service's "error"."message".
        [[noreturn]] void ThrowQueryExecFail(const char* in_class) const;
        // "jobReference"."jobId", or "Could not find the job ID for the query." (HY000).
        std::string ReadJobId() const;
    };

    class KJobsInsertResponse : public KJobSubmissionResponse, public IHasJobState
    {
    public:
        KJobsInsertResponse(Support::ILogger* in_log, const KJobsInsertRequest& in_request);

        void PostProcess() override;
        bool DecideRetryOrThrow() override;

        // The insert call only creates the job: it is always polled to completion.
        KJobState GetJobState() const override { return KJobState(JOB_STATE_RUNNING); }
        bool IsJobComplete() const override { return false; }

        const std::string& GetJobId() const { return m_jobId; }
        const std::string& GetLocation() const { return m_location; }
        const std::string& GetSessionId() const { return m_sessionId; }
        bool IsScript() const { return m_isScript; }
        const KTableReference& GetDestinationTable() const { return m_destinationTable; }

        // True when a re-send was answered 409 for the very job id this request carries: an
        // earlier attempt created the job and only its answer was lost. The job id and location
        // are the request's; the rest must be read from the job (AdoptJob).
        bool WasCreatedEarlier() const { return m_createdEarlier; }
        // Takes the job resource as jobs.get answers it (the requested job) as this answer: job id,
        // location, session and script flag.
        void AdoptJob(const KJsonValue& in_job);

    private:
        void ReadJob(const KJsonValue& in_job);

        bool m_isDryRun;
        bool m_isScript = false;
        bool m_createdEarlier = false;
        std::string m_requestedJobId;
        std::string m_requestedLocation;
        std::string m_location;
        std::string m_jobId;
        std::string m_projectId;
        KTableReference m_destinationTable;
        std::string m_sessionId;
    };

    class KJobsQueryResponse : public KJobSubmissionResponse, public IHasJobState, public IHasDmlQueryMetadata
    {
    public:
        KJobsQueryResponse(Support::ILogger* in_log, const KJobsQueryRequest& in_request);

        void PostProcess() override;
        bool DecideRetryOrThrow() override;

        KJobState GetJobState() const override { return m_jobState; }
        bool IsJobComplete() const override { return JOB_STATE_DONE == m_jobState.GetValue(); }
        KDmlStatistics GetDmlStats() override { return m_dmlStats; }
        std::string GetNumDmlAffectedRows() override { return m_numDmlAffectedRows; }

        const std::string& GetJobId() const { return m_jobId; }
        const std::string& GetLocation() const { return m_location; }
        const std::string& GetSessionId() const { return m_sessionId; }

    private:
        bool m_isDryRun;
        std::string m_location;
        std::string m_jobId;
        std::string m_sessionId;
        std::string m_projectId;
        KDmlStatistics m_dmlStats;
        std::string m_numDmlAffectedRows;
        KJobState m_jobState{JOB_STATE_DONE};
    };
}

#endif
