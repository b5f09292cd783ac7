#pragma once
// Whether threads can be started in this process before a component that needs them relies on them.
// A library that cannot start its threads does not always say so: the storage read API's gRPC goes
// on without them, and then its deadlines never fire and its queued work never runs. At a process or
// thread limit (a cgroup's pids.max, RLIMIT_NPROC, threads-max) every new thread is refused with
// EAGAIN, so a component proves its room first and takes another road when it has none.
//
// The proof starts the threads for a moment only, on small stacks and with every signal blocked (no
// signal of the application lands on them), and joins them before it answers. It needs nothing but
// the C library: the storage read module, which shares none of the driver's code, builds it too.

#include <cstddef>
#include <string>

namespace Drovo::Support
{
    // At most this many threads are proved at once.
    inline constexpr std::size_t MOST_THREADS_PROVED = 64;

    // Starts in_count threads (at most MOST_THREADS_PROVED) that all run at once, then joins them:
    // 0 when every one started, else the error pthread_create gave for the first one refused (EAGAIN
    // at a process or thread limit). Never throws; holds no lock of the caller's.
    int ProveThreadRoom(std::size_t in_count) noexcept;

    // Why a thread was refused with in_error, naming the limit that was reached where it is one:
    // "Resource temporarily unavailable: a limit on processes and threads was reached (...)". The
    // parenthesis names the limits in force: RLIMIT_NPROC (`ulimit -u`) where it is finite, the pids
    // limit of the process's cgroup where one is set, else the system's threads-max. Never throws
    // (an empty text when even that cannot be made).
    std::string DescribeThreadRefusal(int in_error) noexcept;
}
