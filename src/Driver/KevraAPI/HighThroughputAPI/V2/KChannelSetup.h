// What a storage read channel is made of, in the driver's own types so that it can be built and
// checked without gRPC: the root certificates read from the trusted-certificates file, and the
// channel arguments (user agent, unlimited receive size, bounded read-ahead, the proxy of the V3
// client). The gRPC layer turns them into its credentials and arguments in one place.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KCHANNELSETUP_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KCHANNELSETUP_H

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    // One gRPC channel argument: an integer or a text value under its gRPC key.
    struct KChannelArgument
    {
        std::string m_key;
        std::variant<std::int32_t, std::string> m_value;

        bool operator==(const KChannelArgument&) const = default;
    };

    using KChannelArguments = std::vector<KChannelArgument>;

    // The PEM root text of the file: every line but those starting with "#", each followed by
    // "\n". Nothing when the file cannot be read, or when it holds no certificate at all: an empty
    // root set would let gRPC fall back to its built-in roots, trusting what the user never chose.
    // Read within in_timeoutMs and a bounded size (Driver/Utils/KCredentialFile.h), which raise
    // when met.
    std::optional<std::string> ReadTrustedCertificates(const std::string& in_path, std::uint32_t in_timeoutMs);

    // Keep-alive pings on a storage read channel: after this long without a frame from the
    // service the channel pings it, and a ping unanswered for KEEPALIVE_TIMEOUT_MS ends the
    // connection, so that a peer that is gone is noticed even without a time-out on the wait.
    inline constexpr std::int32_t KEEPALIVE_TIME_MS = 60 * 1000;
    inline constexpr std::int32_t KEEPALIVE_TIMEOUT_MS = 20 * 1000;

    // How many bytes of a row stream the transport may receive ahead of the reader: enough to
    // keep a distant service streaming at full speed, small beside a result of millions of rows.
    inline constexpr std::int32_t READ_AHEAD_BYTES = 4 * 1024 * 1024;

    // The arguments every storage read channel gets: the user-agent prefix, no limit on the size
    // of a received message, so that a large row block is never refused, and a fixed receive
    // window of READ_AHEAD_BYTES (no bandwidth probing that widens it), so that the memory of a
    // read stays bounded whatever the size of the result and the pace of the reader, and keep-alive
    // pings while a call is open (KEEPALIVE_TIME_MS, KEEPALIVE_TIMEOUT_MS), also when the stream
    // carries no data, never on an idle channel.
    KChannelArguments BaseChannelArguments(const std::string& in_userAgent);
}

#endif
