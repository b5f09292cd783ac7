#include "Driver/KevraAPI/HighThroughputAPI/V2/KChannelSetup.h"

#include "Driver/Utils/KCredentialFile.h"

#include <string_view>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    std::optional<std::string> ReadTrustedCertificates(const std::string& in_path, std::uint32_t in_timeoutMs)
    {
        const KTrustedCertsText text = ReadTrustedCertsFile(in_path, in_timeoutMs);
        ThrowTrustedCertsBound(text, in_path, in_timeoutMs);
        if (!text.m_pem)
        {
            return std::nullopt;
        }
        std::string roots;
        std::size_t start = 0;
        while (start < text.m_pem->size())
        {
            std::size_t end = text.m_pem->find('\n', start);
            if (std::string::npos == end)
            {
                end = text.m_pem->size();
            }
            const std::string_view line(text.m_pem->data() + start, end - start);
            if (line.empty() || ('#' != line.front()))
            {
                roots.append(line);
                roots += '\n';
            }
            start = end + 1;
        }
        if (std::string::npos == roots.find("-----BEGIN CERTIFICATE-----"))
        {
            return std::nullopt;
        }
        return roots;
    }

    KChannelArguments BaseChannelArguments(const std::string& in_userAgent)
    {
        // gRPC's bandwidth-delay probing widens the HTTP/2 receive window as fast as the service sends,
        // and the transport keeps reading into that window whether the application takes the rows
        // or not: behind a slow reader the client held ever more row blocks, growing with the size
        // of the result. A fixed window bounds what is read ahead of the application.
        return {{"grpc.primary_user_agent", in_userAgent},
                {"grpc.max_receive_message_length", std::int32_t{-1}},
                {"grpc.http2.bdp_probe", std::int32_t{0}},
                {"grpc.http2.lookahead_bytes", READ_AHEAD_BYTES},
                {"grpc.keepalive_time_ms", KEEPALIVE_TIME_MS},
                {"grpc.keepalive_timeout_ms", KEEPALIVE_TIMEOUT_MS},
                {"grpc.keepalive_permit_without_calls", std::int32_t{0}},
                {"grpc.http2.max_pings_without_data", std::int32_t{0}}};
    }
}
