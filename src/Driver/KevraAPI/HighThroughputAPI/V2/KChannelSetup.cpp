#include "Driver/KevraAPI/HighThroughputAPI/V2/KChannelSetup.h"

#include <fstream>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    std::optional<std::string> ReadTrustedCertificates(const std::string& in_path)
    {
        std::ifstream file(in_path);
        if (!file.is_open())
        {
            return std::nullopt;
        }
        std::string roots;
        std::string line;
        while (std::getline(file, line))
        {
            if (!line.empty() && ('#' == line.front()))
            {
                continue;
            }
            roots += line;
            roots += '\n';
        }
        if (file.bad() || (std::string::npos == roots.find("-----BEGIN CERTIFICATE-----")))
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
