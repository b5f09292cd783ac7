// jobs.get (GET projects/{p}/jobs/{job}) and jobs.cancel (POST projects/{p}/jobs/{job}/cancel, an
// empty body, no "prettyPrint"). The jobs.get response answers through two promises, settled
// once, by the final accepted answer: the destination table (or "Error retrieving result
// schema/table") and the DML affected-row count (EXPORT_DATA: its row count, 2^64-1 when absent;
// else "numDmlAffectedRows"; else "Unable to find number of affected DML rows."). An attempt that
// is to be retried settles nothing. Each value can be taken once, from any thread; the response
// must outlive every wait on it.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSGET_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSGET_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/CorvalynApi/V3/IHasJobState.h"
#include "Driver/DataEngine/MetadataEngine/V1/KTableIdentifier.h"
#include "Driver/Utils/KJobStatementType.h"
#include "DriverSupport/Concurrency/DSPromise.h"

#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KJobsGetRequest : public KHTTPRequest
    {
    public:
        KJobsGetRequest(Support::ILogger* in_log, std::string in_projectId, std::string in_jobId);

        KJobsGetRequest& SetLocation(const std::string& in_location);
        void BuildApiEndpoint(std::ostream& out_stream) const override;

        const std::string& GetProjectId() const { return m_projectId; }
        const std::string& GetJobId() const { return m_jobId; }

    private:
        std::string m_projectId;
        std::string m_jobId;
    };

    class KJobsCancelRequest : public KHTTPRequest
    {
    public:
        KJobsCancelRequest(Support::ILogger* in_log, std::string in_projectId, std::string in_jobId);

        KJobsCancelRequest& SetLocation(const std::string& in_location);
        void BuildApiEndpoint(std::ostream& out_stream) const override;

    private:
        std::string m_projectId;
        std::string m_jobId;
    };

    class KJobsGetResponse : public KHTTPResponse, public IHasDmlQueryMetadata
    {
    public:
        KJobsGetResponse(Support::ILogger* in_log, const KJobsGetRequest& in_request);
        KJobsGetResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                         std::string in_projectId, std::string in_jobId);

        void PostProcess() override;

        // Waits for the answer; the owned table, or the stored error.
        Support::AutoPtr<MetadataEngine::V1::KTableIdentifier> GetDestinationTable();
        std::string GetNumDmlAffectedRows() override;
        KDmlStatistics GetDmlStats() override { return m_dmlStats; }

        bool IsExpressionEvaluation() const { return m_isExpression; }
        const KJobStatementType& GetStatementType() const { return m_statementType; }

    private:
        std::string m_jobId;
        std::string m_projectId;
        bool m_isExpression = false;
        KJobStatementType m_statementType;
        DriverSupport::DSPromise<MetadataEngine::V1::KTableIdentifier> m_destinationTable;
        DriverSupport::DSPromise<std::string> m_affectedRows;
        KDmlStatistics m_dmlStats;
    };
}

#endif
