// routines.list (GET projects/{p}/datasets/{d}/routines with readMask=routineType,language,arguments
// and maxResults capped at 1000): per routine one KRoutineIdentifier holding either its
// SQLProcedures row or, through the column helper, its argument rows for SQLProcedureColumns.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KROUTINES_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KROUTINES_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/DataEngine/MetadataEngine/V1/KRoutineIdentifier.h"
#include "Driver/Utils/KColumnHelper.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KRoutinesListRequest : public KHTTPRequest
    {
    public:
        KRoutinesListRequest(Support::ILogger* in_log, std::string in_projectId, std::string in_datasetId);

        // The smaller of the count and 1000; sent for every count, 0 included.
        KRoutinesListRequest& SetMaxResults(std::uint64_t in_maxResults);
        KRoutinesListRequest& SetPageToken(const std::string& in_pageToken);

        void BuildApiEndpoint(std::ostream& out_stream) const override;

        const std::string& GetDatasetId() const { return m_datasetId; }
        const std::string& GetProjectId() const { return m_projectId; }

    private:
        std::string m_datasetId;
        std::string m_projectId;
    };

    class KRoutinesListResponse : public KHTTPResponse
    {
    public:
        // in_helper is borrowed and must outlive the response; in_procedureColumns asks for the
        // argument rows instead of the procedure rows.
        KRoutinesListResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                              std::string in_projectId, std::string in_datasetId, std::int32_t in_sqlDialect,
                              const Support::drovo_wstring& in_routineRestriction, const KColumnHelper& in_helper,
                              bool in_procedureColumns);

        void PostProcess() override;

        void ConsumeParsedRoutines(std::vector<MetadataEngine::V1::KRoutineIdentifier>& io_routines);
        const std::string& GetNextPageToken() const { return m_nextPageToken; }
        bool IsBodyEmpty() const;

    private:
        void ParseRoutine(const KJsonValue& in_routine, MetadataEngine::V1::KRoutineIdentifier& io_routine) const;

        const KColumnHelper& m_columnHelper;
        std::string m_datasetId;
        std::string m_nextPageToken;
        std::string m_projectId;
        std::int32_t m_sqlDialect;
        std::vector<MetadataEngine::V1::KRoutineIdentifier> m_routines;
        std::string m_restriction;
        bool m_procedureColumns;
    };
}

#endif
