#include "Driver/KevraAPI/CorvalynApi/V3/KProjects.h"

#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KListing.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
    }

    KProjectsListRequest::KProjectsListRequest(Support::ILogger* in_log)
        : KHTTPRequest(in_log, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, std::string(), std::string())
    {
        ENTRANCE_LOG(m_log, NS, "KProjectsListRequest", "KProjectsListRequest", "unused");
        AddPrettyPrintParameter();
    }

    KProjectsListRequest& KProjectsListRequest::SetMaxResults(std::uint64_t in_maxResults)
    {
        if (0 != in_maxResults)
        {
            AddQueryParameter("maxResults", std::to_string(in_maxResults));
        }
        return *this;
    }

    KProjectsListRequest& KProjectsListRequest::SetPageToken(const std::string& in_pageToken)
    {
        if (!in_pageToken.empty())
        {
            AddQueryParameter("pageToken", in_pageToken);
        }
        return *this;
    }

    void KProjectsListRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, "KProjectsListRequest", "BuildApiEndpoint", "unused");
        out_stream << "projects";
    }

    KProjectsListResponse::KProjectsListResponse(Support::ILogger* in_log, const KProjectsListRequest& in_request,
                                                 const Support::drovo_wstring& in_restriction)
        : KHTTPResponse(in_log, in_request), m_restriction(in_restriction.GetAsAnsiString(Support::ENC_UTF8))
    {
        ENTRANCE_LOG(m_log, NS, "KProjectsListResponse", "KProjectsListResponse", "unused");
    }

    KProjectsListResponse::KProjectsListResponse(Support::ILogger* in_log, std::string in_baseUrl,
                                                 std::string in_endpoint, const Support::drovo_wstring& in_restriction)
        : KHTTPResponse(in_log, std::move(in_baseUrl), std::move(in_endpoint)),
          m_restriction(in_restriction.GetAsAnsiString(Support::ENC_UTF8))
    {
        ENTRANCE_LOG(m_log, NS, "KProjectsListResponse", "KProjectsListResponse", "unused");
    }

    void KProjectsListResponse::PostProcess()
    {
        ENTRANCE_LOG(m_log, NS, "KProjectsListResponse", "PostProcess", "unused");
        KHTTPResponse::PostProcess();
        m_nextPageToken.clear();
        const KJsonDocument* page = FinalPage(*this);
        if (nullptr == page)
        {
            return;
        }
        ReadNextPageToken(*page, m_nextPageToken, m_log, "KProjectsListResponse");
        const KJsonValue* projects = JsonMembers::ReadArray(*page, "projects");
        if (nullptr == projects)
        {
            return;
        }
        DEBUG_LOG(m_log, NS, "KProjectsListResponse", "PostProcess", "Parsing list of projects.");
        for (const KJsonValue& element : projects->GetArray())
        {
            const KJsonValue& project = JsonMembers::AsObject(element, "projects[]");
            std::string id;
            std::string friendlyName;
            if (!JsonMembers::ReadString(project, "id", id) ||
                !JsonMembers::ReadString(project, "friendlyName", friendlyName))
            {
                continue;
            }
            if (m_restriction.empty() || (id == m_restriction))
            {
                m_projects.emplace_back(std::move(id), std::move(friendlyName));
            }
        }
    }

    void KProjectsListResponse::ConsumeParsedProjects(Projects& io_projects)
    {
        ENTRANCE_LOG(m_log, NS, "KProjectsListResponse", "ConsumeParsedProjects", "unused");
        if (&io_projects != &m_projects)
        {
            io_projects = std::move(m_projects);
            m_projects.clear();
        }
    }

    bool KProjectsListResponse::IsBodyEmpty() const
    {
        return m_projects.empty() || KHTTPResponse::IsBodyEmpty();
    }
}
