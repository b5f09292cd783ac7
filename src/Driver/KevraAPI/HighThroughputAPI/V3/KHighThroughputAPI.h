// KHighThroughputAPI (V3): the storage read client of a connection: the V2 client aimed at the
// connection's READ_API endpoint ("host:port") and, when the connection has a proxy with a host
// that its NO_PROXY list does not bypass for that endpoint, tunnelling through it: the channel
// goes to the proxy and asks it to CONNECT to the endpoint (with the proxy's credentials as
// Proxy-Authorization; the log shows the proxy without them). The same proxy the REST client
// uses, never one that gRPC reads from the environment. The endpoint table and the proxy are
// shared with the connection.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V3_KHIGHTHROUGHPUTAPI_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V3_KHIGHTHROUGHPUTAPI_H

#include "Driver/Core/KPrivateServiceConnectUris.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputAPI.h"

#include <memory>
#include <string>

namespace Drovo::DriverSupport
{
    class Proxy;
}

namespace Drovo::Kevra::HighThroughputAPI::V3
{
    class KHighThroughputAPI : public V2::KHighThroughputAPI
    {
    public:
        // in_uris must not be null; in_proxy may be.
        KHighThroughputAPI(Support::ILogger* in_log, std::string in_accessToken, std::string in_certificatesPath,
                           std::shared_ptr<KPrivateServiceConnectUris> in_uris,
                           std::shared_ptr<DriverSupport::Proxy> in_proxy);
        ~KHighThroughputAPI() override;

        V2::KChannelArguments ChannelArguments(const std::string& in_userAgent) const override;
        // The proxy's "host:port" when the channel tunnels through it, else the READ_API endpoint.
        // Raises KHighThroughputApiErrorException for an https proxy, which gRPC cannot tunnel
        // through.
        std::string ChannelTarget() const override;

    private:
        bool Tunnels() const;

        std::shared_ptr<KPrivateServiceConnectUris> m_uris;
        std::shared_ptr<DriverSupport::Proxy> m_proxy;
    };
}

#endif
