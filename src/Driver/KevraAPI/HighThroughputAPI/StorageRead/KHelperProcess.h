// The helper processes that serve the storage read channels of a process where gRPC cannot
// (KGrpcFork.h), one per process, serving all of that process's channels.
//
// No helper is a descendant of the process it serves. The process that initialised gRPC starts a
// broker at its first fork after that (KHelperBroker.h): its child, which signals nothing at its end,
// so that an application's wait() (which sees only children that signal) never returns it; this
// process reaps it through its process descriptor. Every descendant inherits this process's socket
// to it; a process that needs its helper sends the broker the helper's end of a fresh control socket
// and a status socket, and the broker starts the helper with exec (kevra_storage_read_helper beside
// the module), which loads the module and serves every channel that process opens over that control
// socket. The broker reaps its helpers and writes each one's end to its status socket ("process N
// ended: killed by signal 9"). A helper ends when its control socket closes (the process it serves
// ended or let go of it); the broker ends when no process holds its socket and none of its helpers
// lives. So a worker that ends with _exit or a signal leaves no helper, nothing is reparented to PID
// 1 or to a child subreaper, and nothing reaches the application's wait().
//
// A child of fork closes the helper sockets it inherited (its parent's control socket and
// channels), so a grandchild never keeps its parent's helper alive; it keeps the broker's socket
// and gets a helper of its own.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERPROCESS_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERPROCESS_H

#include <string>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    // A connected socket (SOCK_STREAM, close-on-exec) of which the other end is served by this
    // process's helper, on a thread of its own running ServeChannel; the helper is started first
    // when this process has none that lives (the wait for its start is bounded). -1, with out_why
    // saying why, when no helper can serve.
    int ConnectHelperChannel(std::string& out_why) noexcept;

    // Once the helper that serves in_channel (a socket ConnectHelperChannel gave) has ended: its
    // process id and why it ended ("process 1234 ended: killed by signal 9"), waited for a short
    // while at most. Empty when that is not known (the helper lives, or the broker did not say).
    std::string HelperEndOf(int in_channel) noexcept;

    // Whether this process's helper serves it, starting it now when it has none (bounded): false
    // where no helper can be started (no broker, none beside the module, a process limit, a helper
    // that exits or does not answer at its start).
    bool HelperCanServe() noexcept;

    // Fork: before it (with in_startBroker, in a process that holds gRPC or descends from one: starts
    // the broker when it has none, or reaps the one it started that has ended and starts another),
    // and after it, in the parent, and in the child (lets go of the helper sockets inherited).
    // Called from the module's fork handlers only.
    void HelperBeforeFork(bool in_startBroker) noexcept;
    void HelperAfterForkInParent() noexcept;
    void HelperInChildAfterFork() noexcept;

    // Between this process, the broker and the helpers (one build on one machine). The broker's
    // socket, and a helper's control socket (`kevra_storage_read_helper <module path>`), are
    // HELPER_SOCKET_FD.
    inline constexpr int HELPER_SOCKET_FD = 3;
    // To the broker: one byte, with the helper's control socket and its status socket.
    inline constexpr char HELPER_REQUEST = 'H';
    // From a helper, once it has loaded the module: its first word on the control socket.
    inline constexpr char HELPER_READY = 'R';
    // To a helper: one byte with one channel socket, which it serves on a thread of its own.
    inline constexpr char HELPER_CHANNEL = 'C';
}

#endif
