// The broker of the helper processes (KHelperProcess.h): a child of the process that holds gRPC
// that signals nothing at its end, so that an application's wait() never sees it.
//
// It is a copy of that process, not a new program: the kernel makes the exit signal of a process
// that execs SIGCHLD whatever it was, so a broker that ran a program of its own would be reported to
// the application's wait() like any child (and a wait for every child would wait for it). A copy of
// a threaded process has only the thread that made it, and the locks other threads held stay held:
// the broker runs only code that takes none (system calls on its own descriptors and stack, no
// allocation, no library state), and starts each helper with exec, so that the helper begins whole.
// Its copy of the process's memory is shared with the process until either writes to it.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERBROKER_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERBROKER_H

#include <string>

#include <sys/types.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    struct HelperBroker
    {
        // The broker: a child with no exit signal (wait for it with __WALL).
        pid_t m_pid = -1;
        // Close-on-exec; reads end-of-file (POLLHUP) once the broker has ended.
        int m_ended = -1;
    };

    // Starts the broker, whose socket's other end is in_socket's peer (in_socket is closed in this
    // process whatever happens): it runs in_helperPath with in_modulePath for each helper. False
    // (out_broker untouched) when it could not be started.
    bool StartHelperBroker(int in_socket, const std::string& in_helperPath, const std::string& in_modulePath,
                           HelperBroker& out_broker) noexcept;
}

#endif
