// jobs.list for the children of a script (GET projects/{p}/jobs; the caller adds "parentJobId",
// "projection", "maxResults" and, after the first page, "pageToken"). Each page's children become
// KJobResultInfo records in the reverse of the listed order, without transaction-control
// statements and without failed children (index 1 and above); a failure at index 1 right inside a
// transaction begun on the same page raises KErrorInJobException. A page without "jobs" gives one
// default record flagged as a script row count.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSLIST_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSLIST_H

#include "DSI/Results/DSIResultSetColumns.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/DataEngine/MetadataEngine/V1/KTableIdentifier.h"
#include "Driver/Utils/KJobStatementType.h"
#include "Support/AutoPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3
{
    // The result of one job as the query engine keeps it. Copying passes the column list to the
    // copy (the source is left without one) and copies every other field.
    struct KJobResultInfo
    {
        KJobResultInfo();
        KJobResultInfo(const KJobResultInfo& in_other);
        KJobResultInfo& operator=(const KJobResultInfo& in_other);
        KJobResultInfo(KJobResultInfo&&) noexcept = default;
        KJobResultInfo& operator=(KJobResultInfo&&) noexcept = default;
        ~KJobResultInfo();

        mutable Support::AutoPtr<DSI::DSIResultSetColumns> m_columns;
        std::string m_location;
        bool m_queryEngineFlag1 = false;
        bool m_isDdl = false;
        bool m_isDml = false;
        bool m_queryEngineFlag2 = false;
        bool m_queryEngineFlag3 = false;
        bool m_hasRowCount = false;
        std::string m_jobId;
        // -1: no count.
        std::int64_t m_affectedRowCount = -1;
        MetadataEngine::V1::KTableIdentifier m_destinationTable{std::string(), std::string(), std::string()};
        bool m_isScript = false;
        std::vector<KJobResultInfo> m_childResults;
        KJobStatementType m_statementType;
    };

    class KJobsListRequest : public KHTTPRequest
    {
    public:
        KJobsListRequest(Support::ILogger* in_log, std::string in_projectId);

        void BuildApiEndpoint(std::ostream& out_stream) const override;
        const std::string& GetProjectId() const { return m_projectId; }

    private:
        std::string m_projectId;
    };

    class KJobsListResponse : public KHTTPResponse
    {
    public:
        KJobsListResponse(Support::ILogger* in_log, const KJobsListRequest& in_request);
        KJobsListResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                          std::string in_projectId);

        void Reset() override;
        void PostProcess() override;

        // Moves the page's records out; the response is left without records.
        std::vector<KJobResultInfo> TakeRecords();
        const std::string& GetNextPageToken() const { return m_nextPageToken; }

    private:
        std::vector<KJobResultInfo> m_records;
        std::string m_nextPageToken;
        std::string m_projectId;
    };
}

#endif
