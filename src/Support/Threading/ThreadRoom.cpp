#include "Support/Threading/ThreadRoom.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Drovo::Support
{
    namespace
    {
        // The proving threads' stack: they only wait and end. The C library's own minimum would do,
        // but a sanitizer's runtime takes some of it for itself.
        constexpr std::size_t PROVING_STACK = 64 * 1024;
        // How long the probe waits, at most, for the kernel to stop counting its ended threads.
        constexpr std::chrono::milliseconds ENDING_BOUND(500);

        // Opened when every thread was started or one was refused; the threads wait for it.
        struct ProvingGate
        {
            pthread_mutex_t m_lock = PTHREAD_MUTEX_INITIALIZER;
            pthread_cond_t m_opened = PTHREAD_COND_INITIALIZER;
            bool m_open = false;
        };

        // One proving thread: the gate it waits at, and its id once it runs.
        struct ProvingThread
        {
            ProvingGate* m_gate = nullptr;
            std::atomic<pid_t> m_id{0};
            pthread_t m_thread{};
        };

        void* WaitAtGate(void* in_thread)
        {
            auto* thread = static_cast<ProvingThread*>(in_thread);
            thread->m_id.store(static_cast<pid_t>(::gettid()), std::memory_order_release);
            ProvingGate* gate = thread->m_gate;
            pthread_mutex_lock(&gate->m_lock);
            while (!gate->m_open)
            {
                pthread_cond_wait(&gate->m_opened, &gate->m_lock);
            }
            pthread_mutex_unlock(&gate->m_lock);
            return nullptr;
        }

        // What a small file holds (its first 4 KiB), without its last line break; empty when it
        // cannot be read.
        std::string SmallFile(const std::string& in_path)
        {
            const int file = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
            if (file < 0)
            {
                return std::string();
            }
            char buffer[4096];
            ssize_t got = -1;
            while (((got = ::read(file, buffer, sizeof(buffer))) < 0) && (EINTR == errno))
            {
            }
            ::close(file);
            std::string text(buffer, (got > 0) ? static_cast<std::size_t>(got) : 0);
            while (!text.empty() && ('\n' == text.back()))
            {
                text.pop_back();
            }
            return text;
        }

        // The pids limit of this process's cgroup (cgroup v1's pids controller or v2), or of the
        // nearest of its ancestors that has one: "the pids limit of its cgroup /a/b is 40 (38 in
        // use)"; empty when none is set or none can be read.
        std::string CgroupPidsLimit()
        {
            const std::string groups = SmallFile("/proc/self/cgroup");
            std::string base;
            std::string path;
            std::size_t start = 0;
            while (start < groups.size())
            {
                std::size_t end = groups.find('\n', start);
                end = (std::string::npos == end) ? groups.size() : end;
                const std::string line = groups.substr(start, end - start);
                start = end + 1;
                const std::size_t first = line.find(':');
                const std::size_t second = (std::string::npos == first) ? first : line.find(':', first + 1);
                if (std::string::npos == second)
                {
                    continue;
                }
                const std::string controllers = line.substr(first + 1, second - first - 1);
                if ("pids" == controllers)
                {
                    base = "/sys/fs/cgroup/pids";
                    path = line.substr(second + 1);
                    break;
                }
                if (controllers.empty() && base.empty())
                {
                    base = "/sys/fs/cgroup";
                    path = line.substr(second + 1);
                }
            }
            // Up to the root; a path has few levels, and each is read once.
            while (!base.empty() && !path.empty() && ('/' == path.front()))
            {
                const std::string folder = base + ((1 == path.size()) ? std::string() : path);
                const std::string most = SmallFile(folder + "/pids.max");
                if (!most.empty() && ("max" != most))
                {
                    const std::string current = SmallFile(folder + "/pids.current");
                    return "the pids limit of its cgroup " + path + " is " + most +
                           (current.empty() ? std::string() : " (" + current + " in use)");
                }
                if (1 == path.size())
                {
                    break;
                }
                path.erase(std::max<std::size_t>(path.rfind('/'), 1));
            }
            return std::string();
        }
    }

    int ProveThreadRoom(std::size_t in_count) noexcept
    {
        const std::size_t count = std::min(in_count, MOST_THREADS_PROVED);
        pthread_attr_t attributes;
        if (0 != pthread_attr_init(&attributes))
        {
            return ENOMEM;
        }
        (void)pthread_attr_setstacksize(&attributes, std::max<std::size_t>(PROVING_STACK, PTHREAD_STACK_MIN));
        // A new thread takes the signal mask of the thread that starts it: the proving threads
        // take none of the application's signals.
        sigset_t every;
        sigset_t kept;
        sigfillset(&every);
        pthread_sigmask(SIG_SETMASK, &every, &kept);
        ProvingGate gate;
        ProvingThread started[MOST_THREADS_PROVED];
        std::size_t made = 0;
        int refused = 0;
        while ((made < count) && (0 == refused))
        {
            started[made].m_gate = &gate;
            refused = pthread_create(&started[made].m_thread, &attributes, &WaitAtGate, &started[made]);
            made += (0 == refused) ? 1 : 0;
        }
        pthread_sigmask(SIG_SETMASK, &kept, nullptr);
        pthread_attr_destroy(&attributes);
        pthread_mutex_lock(&gate.m_lock);
        gate.m_open = true;
        pthread_cond_broadcast(&gate.m_opened);
        pthread_mutex_unlock(&gate.m_lock);
        for (std::size_t i = 0; i < made; ++i)
        {
            pthread_join(started[i].m_thread, nullptr);
        }
        // A join returns as the thread ends, a moment before the kernel stops counting it against
        // the limits: at a tight limit the caller's next thread would be refused for the probe's
        // sake. The count has dropped once the thread has left /proc (bounded; without /proc, not
        // waited for).
        const auto bound = std::chrono::steady_clock::now() + ENDING_BOUND;
        for (std::size_t i = 0; i < made; ++i)
        {
            char task[64];
            std::snprintf(task, sizeof(task), "/proc/self/task/%d", static_cast<int>(started[i].m_id.load()));
            while ((0 == ::access(task, F_OK)) && (std::chrono::steady_clock::now() < bound))
            {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        return refused;
    }

    std::string DescribeThreadRefusal(int in_error) noexcept
    {
        try
        {
            char buffer[256] = {};
            // The GNU strerror_r: its answer may or may not be the buffer.
            std::string text = ::strerror_r(in_error, buffer, sizeof(buffer));
            if (EAGAIN != in_error)
            {
                return text;
            }
            std::string limits;
            rlimit processes{};
            // Root's own processes are not held to it.
            if ((0 != ::getuid()) && (0 == ::getrlimit(RLIMIT_NPROC, &processes)) &&
                (RLIM_INFINITY != processes.rlim_cur))
            {
                limits = "RLIMIT_NPROC (ulimit -u) is " + std::to_string(processes.rlim_cur) + " for user " +
                         std::to_string(::getuid());
            }
            const std::string pids = CgroupPidsLimit();
            if (!pids.empty())
            {
                limits += (limits.empty() ? "" : "; ") + pids;
            }
            if (limits.empty())
            {
                limits = "the system's threads-max or pid_max, or the memory for a thread's stack";
            }
            return text + ": a limit on processes and threads was reached (" + limits + ")";
        }
        catch (...)
        {
            return std::string();
        }
    }
}
