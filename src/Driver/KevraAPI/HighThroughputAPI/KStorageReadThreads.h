// The threads the storage read API's road needs at once in a process, proved before the road is
// taken: by the driver before it chooses that road for a result (else the result reads over REST
// pages), and by the storage read module before it starts gRPC and before each read session, in the
// driver's process and in a helper alike. The distribution's gRPC does not report a thread it could
// not start: it goes on without it, and then its deadlines never fire and its queued work never runs,
// so a read waits for ever. Header-only: the module builds it from the same lines.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADTHREADS_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADTHREADS_H

#include "Support/Threading/ThreadRoom.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI
{
    // gRPC's: its event engine's pool (one per processor it counts, 2 to 32), that engine's timer
    // thread, two executors, and the timer manager's thread with the one it starts beside it while
    // timers run. The driver's: the watchdog of a row block, the client made ahead of the first page,
    // and, in a child of fork, its helper's process and the helper's thread for the channel.
    inline std::size_t StorageReadThreadsNeeded() noexcept
    {
        const long processors = ::sysconf(_SC_NPROCESSORS_CONF);
        return static_cast<std::size_t>(std::clamp(processors, 2L, 32L)) + 5 + 4;
    }

    // Empty when the storage read API's threads can all start here now; else why not, naming the
    // limit that refused them.
    inline std::string StorageReadThreadShortfall() noexcept
    {
        const std::size_t needed = StorageReadThreadsNeeded();
        const int refused = Support::ProveThreadRoom(needed);
        if (0 == refused)
        {
            return std::string();
        }
        try
        {
            return "the " + std::to_string(needed) + " threads the storage read API needs cannot start in this process (" +
                   Support::DescribeThreadRefusal(refused) + ")";
        }
        catch (...)
        {
            return "the threads the storage read API needs cannot start in this process";
        }
    }
}

#endif
