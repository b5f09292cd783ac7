// KHighThroughputAPI (V3): the storage read client of a connection: the V2 client aimed at the
// connection's READ_API endpoint ("host:port") and, when the connection has a proxy with a host,
// tunnelling through it ("grpc.http_proxy" carries the proxy URI with its credentials; the log
// shows it without them). The endpoint table and the proxy are shared with the connection.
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

    private:
        std::shared_ptr<KPrivateServiceConnectUris> m_uris;
        std::shared_ptr<DriverSupport::Proxy> m_proxy;
    };
}

#endif
