// projects.list (GET projects, page by page): each page's projects as (id, friendly name) pairs,
// optionally only the one whose id equals a restriction, and the next page token.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KPROJECTS_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KPROJECTS_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KProjectsListRequest : public KHTTPRequest
    {
    public:
        explicit KProjectsListRequest(Support::ILogger* in_log);

        KProjectsListRequest& SetMaxResults(std::uint64_t in_maxResults);
        KProjectsListRequest& SetPageToken(const std::string& in_pageToken);

        void BuildApiEndpoint(std::ostream& out_stream) const override;
    };

    class KProjectsListResponse : public KHTTPResponse
    {
    public:
        using Projects = std::vector<std::pair<std::string, std::string>>;

        KProjectsListResponse(Support::ILogger* in_log, const KProjectsListRequest& in_request,
                              const Support::drovo_wstring& in_restriction);
        KProjectsListResponse(Support::ILogger* in_log, std::string in_baseUrl, std::string in_endpoint,
                              const Support::drovo_wstring& in_restriction);

        void PostProcess() override;

        void ConsumeParsedProjects(Projects& io_projects);
        const std::string& GetNextPageToken() const { return m_nextPageToken; }
        // True unless a project was collected from a non-empty body.
        bool IsBodyEmpty() const;

    private:
        std::string m_nextPageToken;
        std::string m_restriction;
        Projects m_projects;
    };
}

#endif
