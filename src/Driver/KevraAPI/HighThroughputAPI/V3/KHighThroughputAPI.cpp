#include "Driver/KevraAPI/HighThroughputAPI/V3/KHighThroughputAPI.h"

#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "DriverSupport/Proxy/Proxy.h"

#include <utility>

namespace Drovo::Kevra::HighThroughputAPI::V3
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHighThroughputAPI";

        // The host of a "host:port" target ("[v6]:port" keeps its brackets).
        std::string HostOfTarget(const std::string& in_target)
        {
            const std::size_t colon = in_target.rfind(':');
            const std::size_t bracket = in_target.rfind(']');
            if ((std::string::npos == colon) || ((std::string::npos != bracket) && (colon < bracket)))
            {
                return in_target;
            }
            return in_target.substr(0, colon);
        }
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

    bool KHighThroughputAPI::Tunnels() const
    {
        return m_proxy && !m_proxy->GetHost().empty() && !m_proxy->Bypasses(HostOfTarget(m_target));
    }

    std::string KHighThroughputAPI::ChannelTarget() const
    {
        if (!Tunnels())
        {
            return m_target;
        }
        if (DriverSupport::URI_SCHEME_HTTPS == m_proxy->GetUri().GetScheme())
        {
            // gRPC opens its tunnel in plain text: going round the proxy instead would be the
            // bypass the proxy is there to prevent.
            DROVO_THROW(V2::KHighThroughputApiErrorException(
                "the storage read API cannot be reached through an https:// proxy; name an http:// proxy."));
        }
        return m_proxy->GetHost() + ":" + std::to_string(m_proxy->GetPort());
    }

    V2::KChannelArguments KHighThroughputAPI::ChannelArguments(const std::string& in_userAgent) const
    {
        V2::KChannelArguments arguments = V2::BaseChannelArguments(in_userAgent);
        // gRPC's own proxy support reads the environment (grpc_proxy, https_proxy, http_proxy,
        // no_grpc_proxy, no_proxy) by rules of its own, even beside an explicit proxy: it stays
        // off, and the channel is opened to the connection's proxy with the CONNECT request to the
        // READ_API endpoint in the arguments. The TLS session still names, and verifies, that
        // endpoint (the channel's authority).
        arguments.push_back({"grpc.enable_http_proxy", std::int32_t{0}});
        if (!Tunnels())
        {
            INFO_LOG(m_log, NS, CLASS, "SetupChannel", "No proxy to enable.");
            return arguments;
        }
        INFO_LOG(m_log, NS, CLASS, "SetupChannel", "Enabling proxy.");
        arguments.push_back({"grpc.http_connect_server", m_target});
        if (DriverSupport::Proxy::AUTH_USERNAME_PASSWORD == m_proxy->GetAuthenticationKind())
        {
            const std::string pair = m_proxy->GetUsername() + ":" + m_proxy->GetPassword();
            std::string encoded;
            DriverSupport::DSEncryptionUtils::Base64Encode(reinterpret_cast<const unsigned char*>(pair.data()),
                                                           static_cast<std::int32_t>(pair.size()), encoded);
            arguments.push_back({"grpc.http_connect_headers", "Proxy-Authorization:Basic " + encoded});
        }
        arguments.push_back({"grpc.default_authority", m_target});
        INFO_LOG(m_log, NS, CLASS, "SetupChannel", "Connecting through proxy `%s`.",
                 m_proxy->GetProxyUri(false).c_str());
        return arguments;
    }
}
