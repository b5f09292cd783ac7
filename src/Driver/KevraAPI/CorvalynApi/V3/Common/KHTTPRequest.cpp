/*
 * Puts together the URL of a REST request and holds its credentials and cancel state.
 * GetCompleteURL joins the base URL to GetEndpoint, which sets the version path before whatever
 * BuildApiEndpoint writes, so a subclass changes the resource part by overriding that one method.
 * Base URL and path are kept here and in HTTPRequest as well, and the setters write both copies to
 * keep them in step.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"

#include <memory>
#include <sstream>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHTTPRequest";

        std::string WithTrailingSlash(std::string in_url)
        {
            // The empty test comes first because back() on an empty string is undefined; an empty
            // URL stays empty.
            if (!in_url.empty() && ('/' != in_url.back()))
            {
                in_url += '/';
            }
            return in_url;
        }
    }

    KHTTPRequest::KHTTPRequest(Support::ILogger* in_log, std::int32_t in_requestType, std::int32_t in_option,
                               const std::string& in_baseUrl, const std::string& in_path)
        : HTTPRequest(in_requestType, in_option, WithTrailingSlash(in_baseUrl), in_path), m_log(in_log),
          m_baseUrl(WithTrailingSlash(in_baseUrl)), m_path(in_path)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KHTTPRequest", "unused");
        // GetKHeaders downcasts the header list without a check, so the list installed here must
        // be a KHTTPHeaders.
        SetHeaderList(std::make_unique<KHTTPHeaders>());
    }

    KHTTPRequest::~KHTTPRequest() = default;

    std::string KHTTPRequest::GetCompleteURL() const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetCompleteURL", "unused");
        return m_baseUrl + GetEndpoint();
    }

    KHTTPRequest& KHTTPRequest::SetBaseURL(const std::string& in_baseUrl)
    {
        m_baseUrl = WithTrailingSlash(in_baseUrl);
        HTTPRequest::SetBaseURL(m_baseUrl);
        return *this;
    }

    KHTTPRequest& KHTTPRequest::SetPath(const std::string& in_path)
    {
        m_path = in_path;
        HTTPRequest::SetPath(in_path);
        return *this;
    }

    std::string KHTTPRequest::GetEndpoint() const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetEndpoint", "unused");
        std::string endpoint = m_apiVersionPath;
        const std::string resource = GetApiEndpoint();
        // "corvalyn/v2" with "items" gives "corvalyn/v2/items"; with "/items" the result is the
        // same and no slash is added. An empty resource leaves "corvalyn/v2" without a trailing
        // slash.
        if (!endpoint.empty() && ('/' != endpoint.back()) && !resource.empty() && ('/' != resource.front()))
        {
            endpoint += '/';
        }
        return endpoint + resource;
    }

    void KHTTPRequest::BuildApiEndpoint(std::ostream& out_stream) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "BuildApiEndpoint", "unused");
        if (!m_path.empty())
        {
            out_stream << m_path;
        }
    }

    std::string KHTTPRequest::GetApiEndpoint() const
    {
        std::ostringstream stream;
        BuildApiEndpoint(stream);
        return stream.str();
    }

    void KHTTPRequest::Cancel()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Cancel", "unused");
        m_isCancelled.store(true);
    }

    bool KHTTPRequest::IsCancelled() const
    {
        // The followed flag is read anew on each call, while the request's own flag is never set
        // back here.
        return m_isCancelled.load() || ((nullptr != m_followedCancel) && m_followedCancel->load());
    }

    void KHTTPRequest::SetCredentials(const KHttpCredentials& in_credentials)
    {
        m_credentials = in_credentials;
    }

    void KHTTPRequest::AddPrettyPrintParameter()
    {
        AddQueryParameter("prettyPrint", "false");
    }

    KHTTPHeaders& KHTTPRequest::GetKHeaders() const
    {
        // The constructor installs a KHTTPHeaders and nothing replaces it.
        return static_cast<KHTTPHeaders&>(GetHeaderList());
    }
}
