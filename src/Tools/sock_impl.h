// Internals shared by the parts of the socket layer (and its tests).
#ifndef DROVO_TOOLS_SOCK_IMPL_H
#define DROVO_TOOLS_SOCK_IMPL_H

#include "Tools/sock.h"

#include <functional>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace Drovo::Support
{
    struct swatch;

    namespace Impl
    {
        // Ends the process (TABORT "g_initCount") when the layer is not started.
        void AssertInitialized();

        // The socket address of an address text and a port; false (EINVAL) for another text.
        bool ToSocketAddress(const char* in_ip, int32_t in_port, INxADDR& out_address, socklen_t& out_length);

        // The host's first address as text; false unless exactly one was found.
        bool OneAddress(const char* in_host, int32_t in_port, IPSTR out_ip);

        // The wait of the racing connect: swatch_get's shape.
        using SwatchWait = std::function<int32_t(swatch*, int32_t, std::vector<SOCKET>&, std::vector<SOCKET>&,
                                                 std::vector<std::pair<SOCKET, int32_t>>*)>;
        SOCKET sock_connects_with(const char* in_host, int32_t in_port, int32_t in_timeoutSeconds,
                                  const SwatchWait& in_wait);

        // The keep-alive times of SOCK_KEEPALIVE: a first probe and the interval, in milliseconds.
        void KeepAliveTimes(int32_t in_seconds, int32_t& out_firstMs, int32_t& out_intervalMs);
    }
}

#endif
