// datasets.insert (POST projects/{p}/datasets with a KDatasetsInsertRequestBody) and datasets.list
// (GET projects/{p}/datasets, page by page: "maxResults" unless 0, "pageToken" unless empty). The
// list response collects the ids of one page, optionally only the one equal to a filter, and the
// next page token; an empty token ends the listing.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KDATASETS_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KDATASETS_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KDatasetReference.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KRequestWithBody.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KDatasetsInsertRequest : public KRequestWithBody<KDatasetsInsertRequestBody>
    {
    public:
        KDatasetsInsertRequest(Support::ILogger* in_log, std::string in_projectId);
    };

    class KDatasetsListRequest : public KHTTPRequest
    {
    public:
        KDatasetsListRequest(Support::ILogger* in_log, std::string in_projectId);

        KDatasetsListRequest& SetMaxResults(std::uint64_t in_maxResults);
        KDatasetsListRequest& SetPageToken(const std::string& in_pageToken);
        // An empty id raises KInvalidProjectIdException; the parameters already added stay.
        KDatasetsListRequest& SetProjectId(const std::string& in_projectId);

        void BuildApiEndpoint(std::ostream& out_stream) const override;
        const std::string& GetProjectId() const { return m_projectId; }

    private:
        std::string m_projectId;
    };

    class KDatasetsListResponse : public KHTTPResponse
    {
    public:
        // An empty filter keeps every dataset.
        KDatasetsListResponse(Support::ILogger* in_log, const KDatasetsListRequest& in_request,
                              const Support::drovo_wstring& in_filter);
        KDatasetsListResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                              std::string in_projectId, const Support::drovo_wstring& in_filter);

        void PostProcess() override;

        const std::string& GetNextPageToken() const { return m_nextPageToken; }
        // Moves the page's ids into io_ids (its old contents are dropped); the response is left empty.
        void ConsumeParsedDatasets(std::vector<std::string>& io_ids);

    private:
        std::vector<std::string> m_datasetIds;
        std::string m_nextPageToken;
        std::string m_projectId;
        std::string m_filter;
    };
}

#endif
