#include "Driver/KevraAPI/HighThroughputAPI/V3/KHighThroughputAPI.h"

#include "DriverSupport/Proxy/Proxy.h"

#include <utility>

namespace Drovo::Kevra::HighThroughputAPI::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHighThroughputAPI";
    }

    KHighThroughputAPI::KHighThroughputAPI(Support::ILogger* in_log, std::string in_accessToken,
                                           std::string in_certificatesPath,
                                           std::shared_ptr<KPrivateServiceConnectUris> in_uris,
                                           std::shared_ptr<DriverSupport::Proxy> in_proxy)
        : V2::KHighThroughputAPI(in_log, std::move(in_accessToken), std::move(in_certificatesPath)),
          m_uris(std::move(in_uris)), m_proxy(std::move(in_proxy))
    {
        m_target = m_uris->GetReadApiUri();
    }

    KHighThroughputAPI::~KHighThroughputAPI() = default;

    V2::KChannelArguments KHighThroughputAPI::ChannelArguments(const std::string& in_userAgent) const
    {
        V2::KChannelArguments arguments = V2::BaseChannelArguments(in_userAgent);
        if (m_proxy && !m_proxy->GetHost().empty())
        {
            INFO_LOG(m_log, NS, CLASS, "SetupChannel", "Enabling proxy.");
            arguments.push_back({"grpc.enable_http_proxy", std::int32_t{1}});
            arguments.push_back({"grpc.http_proxy", m_proxy->GetProxyUri(true)});
            INFO_LOG(m_log, NS, CLASS, "SetupChannel", "Connecting through proxy `%s`.",
                     m_proxy->GetProxyUri(false).c_str());
        }
        else
        {
            INFO_LOG(m_log, NS, CLASS, "SetupChannel", "No proxy to enable.");
            arguments.push_back({"grpc.enable_http_proxy", std::int32_t{0}});
        }
        return arguments;
    }
}
