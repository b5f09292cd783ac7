#pragma once
// Whether threads can be started in this process before a component that needs them relies on them.
// A library that cannot start its threads does not always say so: the storage read API's gRPC goes
// on without them, and then its deadlines never fire and its queued work never runs. At a process or
// thread limit (a cgroup's pids.max, RLIMIT_NPROC, threads-max) every new thread is refused with
// EAGAIN, so a component judges its room first and takes another road when it has none.
//
// The room is judged from the limits and counts the kernel shows (ThreadRoomShortfall): no thread
// is started for it, so the judgement costs a few small reads and takes no slot the application
// may ask for meanwhile. ProveThreadRoom starts threads for a moment; it is kept for what no count
// shows (a filter that refuses new threads, no memory for a stack), for one thread, once. Both need
// nothing but the C library: the storage read module, which shares none of the driver's code,
// builds them too.

#include <atomic>
#include <cstddef>
#include <string>

#include <sys/resource.h>
#include <sys/types.h>

namespace Drovo::Support
{
    // At most this many threads are proved at once.
    inline constexpr std::size_t MOST_THREADS_PROVED = 64;

    // Starts in_count threads (at most MOST_THREADS_PROVED) that all run at once, then joins them:
    // 0 when every one started, else the error pthread_create gave for the first one refused (EAGAIN
    // at a process or thread limit). Never throws; holds no lock of the caller's.
    int ProveThreadRoom(std::size_t in_count) noexcept;

    // Where the kernel's limits and counts are read: this process's own by default. Another root is
    // a test's tree laid out as /proc and the cgroup file system are.
    struct ThreadRoomView
    {
        std::string m_proc = "/proc";
        std::string m_cgroups = "/sys/fs/cgroup";
        // The soft RLIMIT_NPROC and the real user it holds (the kernel counts that user's tasks).
        rlim_t m_processLimit = RLIM_INFINITY;
        uid_t m_user = 0;
        // The machine's threads-max as last read (-1: not read yet), and where a new reading is
        // kept: it is read again only near it.
        long long m_threadsMax = -1;
        std::atomic<long long>* m_threadsMaxRead = nullptr;

        // This process's.
        static ThreadRoomView OfThisProcess() noexcept;
    };

    // Empty when in_count more threads fit under every limit that holds this process, by what the
    // kernel shows now; else why not: "a limit on processes and threads was reached (RLIMIT_NPROC
    // (ulimit -u) is 40 for user 1000, and its tasks number 35: room for 5)", naming the nearest
    // limit (RLIMIT_NPROC, unless the user is root or holds CAP_SYS_ADMIN or CAP_SYS_RESOURCE in the
    // initial user namespace; the pids.max of the process's cgroup or of an ancestor, cgroup v1's
    // pids controller or v2; threads-max). Where a limit holds but what is used of it cannot be read
    // (no /proc, a cgroup whose files cannot be read), the room is not judged large: the answer says
    // what could not be read. Never throws (a bare text when even that cannot be made).
    std::string ThreadRoomShortfall(std::size_t in_count, const ThreadRoomView& in_view) noexcept;
    std::string ThreadRoomShortfall(std::size_t in_count) noexcept;

    // Why a thread was refused with in_error, naming the limit that was reached where it is one:
    // "Resource temporarily unavailable: a limit on processes and threads was reached (...)". The
    // parenthesis names the limits in force: RLIMIT_NPROC (`ulimit -u`) where it is finite and holds
    // the process, the pids limit of the process's cgroup where one is set, else the system's
    // threads-max. Never throws (an empty text when even that cannot be made).
    std::string DescribeThreadRefusal(int in_error) noexcept;
}
