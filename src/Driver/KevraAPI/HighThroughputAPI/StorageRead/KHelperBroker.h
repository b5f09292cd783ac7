// The broker of the helper processes (KHelperProcess.h): a child of the process that holds gRPC,
// made when that process first forks (after the fork), that signals nothing at its end (no exit signal), so
// that no wait() of the application ever returns it; the process reaps it by its pid (waitid with
// __WALL) and knows it has ended when its "ended" descriptor reads end-of-file (the broker holds
// the pipe's only write end). No process descriptor: they do not exist before Linux 5.2, whose
// kernels ignore the clone flag that asks for one.
//
// It is a copy of that process, not a new program: the kernel makes the exit signal of a process
// that execs SIGCHLD whatever it was, so a broker that ran a program of its own would be reported
// to the application's wait() like any child. What it keeps of the process: its own code and
// constants (the module's read-only mappings), a small region made for it (its setup and stack),
// the kernel's pages, its socket (descriptor 3) and the ended pipe's write end (4); /dev/null is on
// 0, 1 and 2 and its folder is "/" (no pipe of the application's standard error, no folder it would
// unmount, is held for as long as a child of the application lives). What it lets go of at once: every other mapping (so it holds no
// copy of a page the application writes or frees later), every other descriptor (close_range;
// where that call is missing or refused, each entry of /proc/self/fd; without /proc, every number
// below the soft limit, bounded), its place in the application's session and process group (setsid:
// no hang-up, terminal signal or signal to the group reaches it), and every signal and handler of
// the application's (all blocked, but SIGCHLD while it waits, which only wakes it). It runs only
// system calls of its own (Broker/), no library code: the locks other threads of the process held
// at the copy stay held, and their memory is gone. Without /proc it cannot tell its pages from the
// application's and keeps them all.
//
// A process asks it for a helper over the socket: the byte HELPER_REQUEST carrying five
// descriptors, in order: the helper's end of a control socket pair (SOCK_SEQPACKET) the asking
// process made, whose recorded credentials (SO_PEERCRED, SO_PEERGROUPS) are the helper's user,
// group and groups; the status socket (SOCK_SEQPACKET) on which the broker tells the helper's end
// ("process N ended: killed by signal 9") or why it was not started; a file holding the helper's
// environment (NUL-terminated "NAME=value" strings, at most 1 MiB and 4096 entries); and the
// asking process's working folder (O_PATH), where the helper starts; and the asking process's
// standard error, the helper's. Each is checked for its kind
// before use; a request that is not whole, or whose control socket the sender did not make, is
// refused on the status socket, and every descriptor it carried is closed. Each helper is a copy
// of the (small) broker that takes that folder and identity (only where it differs, which only a
// broker running as root may do; else it says why and ends: the status socket carries that
// reason first, then that process's end), keeps only its control socket (3) and the standard
// descriptors, resets every signal, and execs the helper program with that environment. A helper
// holds no privilege its requester does not (KBrokerProgram.cpp, judged from the kernel's view of
// the requester): where it would, the status socket says which and the requester reads REST pages.
// The broker ends when no process holds its socket and no helper of its lives, and when a kernel
// call its work relies on fails (it never spins), with exit status Broker::ENDED_AT_A_FAILED_CALL:
// the process then makes no other, which would end the same way.
//
// Killed (by the out-of-memory killer, say), the broker is reaped by the process that started it;
// the helpers it started are reparented to the reaper of orphans (PID 1 or a subreaper), which
// sees them end with the processes they serve (each ends when its control socket closes).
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
    // out_why, when given, says why it could not be started.
    bool StartHelperBroker(int in_socket, const std::string& in_helperPath, const std::string& in_modulePath,
                           HelperBroker& out_broker, std::string* out_why = nullptr) noexcept;
}

#endif
