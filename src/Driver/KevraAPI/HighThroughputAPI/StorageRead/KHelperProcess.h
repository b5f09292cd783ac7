// The helper processes that serve the storage read channels of a process where gRPC cannot
// (KGrpcFork.h), one per process, serving all of that process's channels.
//
// No helper is a descendant of the process it serves. The process that initialises gRPC starts, at
// its first fork (under the gate, right after the fork, in the parent), a broker (KHelperBroker.h):
// its child, which signals nothing at its end, so that an application's wait() (which sees only
// children that signal) never returns it; a process that never forks has none and pays nothing for
// it. This process reaps it by its process id at its exit, once the broker's "ended" pipe has
// closed. Every descendant inherits this process's socket to the broker; a process that needs its
// helper makes a control socket pair and a status socket pair, a memory file of its environment, a
// descriptor of its working folder and one of its standard error, and sends the broker the
// helper's ends and those three (HELPER_REQUEST); the broker starts the helper with exec
// (kevra_storage_read_helper beside the module) as the user that made the control socket, in that environment and folder, and
// the helper loads the module and serves every channel that process opens over its control socket.
// The broker reaps its helpers and writes each one's end to its status socket ("process N ended:
// killed by signal 9"). A helper ends when its control socket closes (the process it serves ended or
// let go of it); the broker ends when no process holds its socket and none of its helpers lives. So
// a worker that ends with _exit or a signal leaves no helper, nothing is reparented to PID 1 or to a
// child subreaper while the application lives, and nothing reaches the application's wait().
//
// Every descriptor kept here is proven before each use (KKeptDescriptor.h): a child that closed the
// socket to the broker (a daemon closing its descriptors) reads over REST pages, one whose helper's
// socket was closed gets a new helper, and none of the driver's bytes reach a descriptor the
// application put in their place. A child of fork closes the helper sockets it inherited (its
// parent's control sockets and channels) and the broker's "ended" pipe, so a grandchild never keeps
// its parent's helper alive; it keeps the broker's socket and gets a helper of its own.
//
// The helper's start is waited for within the statement's bounds (its time-out and its cancel) and
// the helper's own (START_BOUND_MS from the request): a statement that stops waiting leaves the
// helper starting for the next one; a helper that never answers within its own bound is not asked
// for again, and that process's large results read over REST pages.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERPROCESS_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERPROCESS_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    // How long a wait for the helper's start may last: until m_deadline (none: only the helper's own
    // bound), or until *m_cancel turns true (looked at whenever m_wake, a pipe's reading end that
    // the canceller writes to, is readable, and at least every tenth of a second).
    struct HelperWait
    {
        Deadline m_deadline;
        const std::atomic<bool>* m_cancel = nullptr;
        int m_wake = -1;
        // Nothing is waited for: a helper on its way answers Starting.
        bool m_withoutWaiting = false;
    };

    enum class HelperAnswer
    {
        // A helper serves this process.
        Serves,
        // One is on its way (m_withoutWaiting only).
        Starting,
        // None can serve it (the result reads over REST pages); why is said.
        Unavailable,
        // The wait's deadline came, or its cancel: the helper goes on starting.
        TimedOut,
        Cancelled
    };

    // Whether this process's helper serves it, starting it when it has none and waiting for its
    // start within in_wait. A helper killed while it starts is replaced once. With Serves, the
    // process is also known to have the descriptors a channel takes.
    HelperAnswer AwaitHelper(const HelperWait& in_wait, std::string& out_why) noexcept;

    // Whether this process can make the descriptors of one more channel now (false, with why naming
    // the limit, at its limit of open descriptors).
    bool RoomForAChannel(std::string& out_why) noexcept;

    // A connected socket (SOCK_STREAM, close-on-exec) whose other end this process's helper serves,
    // on a thread of its own running ServeChannel; the helper is waited for (or started) first, as
    // AwaitHelper does. -1, with out_answer and out_why, when there is none.
    int ConnectHelperChannel(const HelperWait& in_wait, HelperAnswer& out_answer, std::string& out_why) noexcept;

    // Once the helper that serves in_channel (a socket ConnectHelperChannel gave) has ended: its
    // process id and why it ended ("process 1234 ended: killed by signal 9"), waited for a short
    // while at most. Empty when that is not known (the helper lives, or the broker did not say).
    std::string HelperEndOf(int in_channel) noexcept;

    // Under the gate, before a fork of the process that holds gRPC: a broker that has ended (killed)
    // is reaped; where none lives, the socket of the next is made, so that the child inherits its
    // end and may ask before the broker exists. No process is made here: the application's fork
    // never meets a process slot the driver took. A broker that ended at a kernel call that failed
    // is not made again in this process (its children read REST pages, with one WARNING each).
    void PrepareBrokerOfChildren() noexcept;
    // In the parent after that fork, under the gate: the broker is made on that socket. Where it
    // cannot be, the parent leaves its children a note why on the socket (they read REST pages with
    // one WARNING that says it) and lets go of it; its next fork tries again.
    void StartPendingBroker() noexcept;
    // In a child of fork, under the gate: lets go of the descriptors that were the parent's alone
    // (its helpers' sockets and channels, the broker's "ended" pipe and its end of the socket of a
    // broker not yet made), proven as they are closed.
    void HelperInChildAfterFork() noexcept;

    // Between this process, the broker and the helpers (one build on one machine). The broker's
    // socket, and a helper's control socket (`kevra_storage_read_helper <module path>`), are
    // HELPER_SOCKET_FD.
    inline constexpr int HELPER_SOCKET_FD = 3;
    // To the broker: one byte, with HELPER_REQUEST_FDS descriptors in this order: the helper's end of
    // its control socket pair (SOCK_SEQPACKET; the requester made it, so its credentials name the
    // requester's user), the broker's end of its status socket pair (SOCK_SEQPACKET), a memory file
    // of the requester's environment ("NAME=value" strings, each ended by a NUL, at most
    // HELPER_ENVIRONMENT_BYTES and HELPER_ENVIRONMENT_ENTRIES), an O_PATH descriptor of its
    // working folder ("/" when that cannot be opened) and its standard error (/dev/null when it has
    // none), the helper's.
    inline constexpr char HELPER_REQUEST = 'H';
    inline constexpr std::size_t HELPER_REQUEST_FDS = 5;
    inline constexpr std::size_t HELPER_ENVIRONMENT_BYTES = std::size_t{1} << 20;
    inline constexpr std::size_t HELPER_ENVIRONMENT_ENTRIES = 4096;
    // From a helper, once it has loaded the module: the first byte of its first word on the control
    // socket (Wire::READY_WORD_SIZE).
    inline constexpr char HELPER_READY = 'R';
    // To a helper: one byte with one channel socket, which it serves on a thread of its own.
    inline constexpr char HELPER_CHANNEL = 'C';
}

#endif
