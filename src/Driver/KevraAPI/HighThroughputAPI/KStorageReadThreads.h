// The threads the storage read API's road needs at once in a process, judged before the road is
// taken: by the driver before it chooses that road for a result (else the result reads over REST
// pages), and by the storage read module before it starts gRPC and before each read session, in the
// driver's process and in a helper alike. The distribution's gRPC does not report a thread it could
// not start: it goes on without it, and then its deadlines never fire and its queued work never runs,
// so a read waits for ever. The room is judged from the kernel's limits and counts (ThreadRoom.h):
// no thread is started for it. Header-only: the module builds it from the same lines.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADTHREADS_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADTHREADS_H

#include "Support/Threading/ThreadRoom.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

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

    // What a read session adds once gRPC runs in the process: the watchdog of its row blocks, the
    // second thread of gRPC's timer manager, and as many again for gRPC's pools growing meanwhile.
    inline constexpr std::size_t STORAGE_READ_SESSION_THREADS = 4;

    // How the module's refusal for want of threads begins (with gRPC's RESOURCE_EXHAUSTED): the
    // driver then reads the result over REST pages, as where its own judgement found no room. A
    // service's RESOURCE_EXHAUSTED (a quota) never carries it.
    inline constexpr std::string_view STORAGE_READ_NO_ROOM = "the storage read API cannot serve this process: ";

    // Empty when in_needed more threads (by default all the storage read API's) can start here now;
    // else why not, naming the limit that leaves too little room.
    inline std::string StorageReadThreadShortfall(std::size_t in_needed = StorageReadThreadsNeeded()) noexcept
    {
        const std::string why = Support::ThreadRoomShortfall(in_needed);
        if (why.empty())
        {
            return why;
        }
        try
        {
            return "the " + std::to_string(in_needed) + " threads the storage read API needs cannot start in this process (" +
                   why + ")";
        }
        catch (...)
        {
            return "the threads the storage read API needs cannot start in this process";
        }
    }
}

#endif
