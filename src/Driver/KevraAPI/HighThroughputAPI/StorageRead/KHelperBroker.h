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

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    // Starts the broker, whose socket's other end is in_socket's peer (in_socket is closed in this
    // process): it runs in_helperPath with in_modulePath for each helper. Its process descriptor,
    // or -1 when it could not be started.
    int StartHelperBroker(int in_socket, const std::string& in_helperPath, const std::string& in_modulePath) noexcept;
}

#endif
