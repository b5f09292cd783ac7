// The socket watch set: a readiness multiplexer over poll(2). Steady sockets stay in the set and
// are watched for reading on every wait (listening or long-lived sockets); one-shot needs leave
// the set as soon as they have fired. The set never owns its sockets. One thread at a time.
#ifndef DROVO_TOOLS_SWATCH_H
#define DROVO_TOOLS_SWATCH_H

#include "Tools/sock.h"

#include <cstdint>
#include <utility>
#include <vector>

struct pollfd;

namespace Drovo::Support
{
    struct swatch;

    // Need flags of swatch_need.
    constexpr int32_t SWATCH_WRITE = 1;
    constexpr int32_t SWATCH_READ = 2;

    swatch* swatch_new();
    void swatch_free(swatch* in_set);

    // Registers a socket; a steady one is watched for reading, another only for error conditions.
    void swatch_add(swatch* io_set, SOCKET in_socket, bool in_steady);
    // Registers a one-shot need (SWATCH_WRITE, SWATCH_READ); a steady socket ends the process.
    void swatch_need(swatch* io_set, SOCKET in_socket, int32_t in_needs);

    // Waits once (seconds; negative without limit) and fills the lists: ready (read events),
    // writy (write events), errors (socket and returned events of entries with neither; appended,
    // optional). Returns the number of entries with events, 0 on time-out, or the getSockErr()
    // status. An empty set returns 0 at once.
    int32_t swatch_get(swatch* io_set, int32_t in_seconds, std::vector<SOCKET>& out_ready,
                       std::vector<SOCKET>& out_writy, std::vector<std::pair<SOCKET, int32_t>>* io_errors);

    void swatch_del(swatch* io_set, SOCKET in_socket);
    // Every watched socket, from the last registered to the first.
    void swatch_list(const swatch* in_set, std::vector<SOCKET>& out_sockets);
    bool has_steady(const swatch* in_set, SOCKET in_socket);
}

#endif
