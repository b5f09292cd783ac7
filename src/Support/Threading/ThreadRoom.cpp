#include "Support/Threading/ThreadRoom.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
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

        // What a small file holds (its first 4 KiB, without its last line break), or why it cannot
        // be read (an errno).
        struct SmallRead
        {
            int m_error = 0;
            std::string m_text;
        };

        SmallRead SmallFile(const std::string& in_path)
        {
            SmallRead read;
            const int file = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
            if (file < 0)
            {
                read.m_error = errno;
                return read;
            }
            char buffer[4096];
            ssize_t got = -1;
            while (((got = ::read(file, buffer, sizeof(buffer))) < 0) && (EINTR == errno))
            {
            }
            read.m_error = (got < 0) ? errno : 0;
            ::close(file);
            read.m_text.assign(buffer, (got > 0) ? static_cast<std::size_t>(got) : 0);
            while (!read.m_text.empty() && ('\n' == read.m_text.back()))
            {
                read.m_text.pop_back();
            }
            return read;
        }

        std::string ErrorText(int in_error)
        {
            char buffer[256] = {};
            // The GNU strerror_r: its answer may or may not be the buffer.
            return ::strerror_r(in_error, buffer, sizeof(buffer));
        }

        // The decimal number that in_text starts with (after blanks); false when there is none.
        bool LeadingNumber(std::string_view in_text, long long& out_number)
        {
            std::size_t at = 0;
            while ((at < in_text.size()) && ((' ' == in_text[at]) || ('\t' == in_text[at])))
            {
                ++at;
            }
            const char* const first = in_text.data() + at;
            const std::from_chars_result parsed = std::from_chars(first, in_text.data() + in_text.size(), out_number);
            return (std::errc() == parsed.ec) && (parsed.ptr != first);
        }

        // The value of a "Name:\tvalue" line of a status file; empty when it has none.
        std::string_view StatusField(std::string_view in_status, std::string_view in_name)
        {
            for (std::size_t at = 0; at < in_status.size();)
            {
                std::size_t end = in_status.find('\n', at);
                end = (std::string_view::npos == end) ? in_status.size() : end;
                const std::string_view line = in_status.substr(at, end - at);
                if ((line.size() > in_name.size()) && (0 == line.compare(0, in_name.size(), in_name)) &&
                    (':' == line[in_name.size()]))
                {
                    return line.substr(in_name.size() + 1);
                }
                at = end + 1;
            }
            return std::string_view();
        }

        // A limit that holds this process: its text, its most and what is used of it (m_used < 0:
        // what is used cannot be read, m_unread says why).
        struct LimitInForce
        {
            std::string m_name;
            long long m_most = 0;
            long long m_used = -1;
            std::string m_unread;
        };

        // The tasks (threads) of the whole system, the total of /proc/loadavg's "running/total"
        // field; -1 when it cannot be read. Every pid namespace's and every user's are counted.
        long long SystemTasks(const ThreadRoomView& in_view)
        {
            const SmallRead load = SmallFile(in_view.m_proc + "/loadavg");
            const std::size_t slash = load.m_text.find('/');
            long long tasks = -1;
            if ((0 != load.m_error) || (std::string::npos == slash) ||
                !LeadingNumber(std::string_view(load.m_text).substr(slash + 1), tasks))
            {
                return -1;
            }
            return tasks;
        }

        // Whether the kernel holds the process's new tasks to RLIMIT_NPROC: not for the root user
        // of the initial user namespace, nor for a process holding CAP_SYS_ADMIN or CAP_SYS_RESOURCE
        // there. Held where that cannot be read.
        bool HeldToProcessLimit(const ThreadRoomView& in_view)
        {
            // The initial user namespace maps every id to itself; a kernel without user namespaces
            // has no map to show.
            const SmallRead map = SmallFile(in_view.m_proc + "/self/uid_map");
            bool initial = (ENOENT == map.m_error);
            if (0 == map.m_error)
            {
                std::istringstream fields(map.m_text);
                std::string inside;
                std::string outside;
                std::string length;
                std::string more;
                initial = (fields >> inside >> outside >> length) && ("0" == inside) && ("0" == outside) &&
                          ("4294967295" == length) && !(fields >> more);
            }
            if (!initial)
            {
                return true;
            }
            if (0 == in_view.m_user)
            {
                return false;
            }
            const SmallRead status = SmallFile(in_view.m_proc + "/self/status");
            std::string_view effective = StatusField(status.m_text, "CapEff");
            while (!effective.empty() && (('\t' == effective.front()) || (' ' == effective.front())))
            {
                effective.remove_prefix(1);
            }
            unsigned long long capabilities = 0;
            if ((0 != status.m_error) ||
                (std::errc() !=
                 std::from_chars(effective.data(), effective.data() + effective.size(), capabilities, 16).ec))
            {
                return true;
            }
            constexpr unsigned long long EXEMPT = (1ULL << 21) | (1ULL << 24);  // CAP_SYS_ADMIN, CAP_SYS_RESOURCE
            return 0 == (capabilities & EXEMPT);
        }

        // The tasks of in_view.m_user that /proc shows (every thread of every process whose real
        // user it is); -1, with out_unread, when /proc cannot be listed.
        long long TasksOfUser(const ThreadRoomView& in_view, std::string& out_unread)
        {
            DIR* const processes = ::opendir(in_view.m_proc.c_str());
            if (nullptr == processes)
            {
                out_unread = "the tasks of user " + std::to_string(in_view.m_user) + " cannot be counted: " +
                             in_view.m_proc + ": " + ErrorText(errno);
                return -1;
            }
            long long tasks = 0;
            while (const dirent* const entry = ::readdir(processes))
            {
                const std::string_view name(entry->d_name);
                if (name.empty() || (std::string_view::npos != name.find_first_not_of("0123456789")))
                {
                    continue;
                }
                // A process that ended meanwhile has no status: it counts no more.
                const SmallRead status = SmallFile(in_view.m_proc + "/" + std::string(name) + "/status");
                long long user = -1;
                long long threads = 0;
                if ((0 == status.m_error) && LeadingNumber(StatusField(status.m_text, "Uid"), user) &&
                    (static_cast<long long>(in_view.m_user) == user) &&
                    LeadingNumber(StatusField(status.m_text, "Threads"), threads))
                {
                    tasks += threads;
                }
            }
            ::closedir(processes);
            return tasks;
        }

        // The pids limits of this process's cgroup and of its ancestors (cgroup v1's pids
        // controller, else v2), nearest first, each with its pids.current where in_withUse; out_unread
        // names what cannot be read where a limit may hold. A folder the cgroup path names but the
        // file system does not show is an ancestor of the mount's root (a container's cgroup
        // namespace, or a v1 hierarchy mounted at the container's cgroup): the walk goes up to it.
        void CgroupLimits(const ThreadRoomView& in_view, bool in_withUse, std::vector<LimitInForce>& out_limits,
                          std::string& out_unread)
        {
            const SmallRead groups = SmallFile(in_view.m_proc + "/self/cgroup");
            if (0 != groups.m_error)
            {
                // A kernel without cgroups shows no file; no /proc at all is another matter.
                if ((ENOENT != groups.m_error) || (0 != ::access((in_view.m_proc + "/self").c_str(), F_OK)))
                {
                    out_unread = "the cgroup of this process cannot be read: " + in_view.m_proc +
                                 "/self/cgroup: " + ErrorText(groups.m_error);
                }
                return;
            }
            std::string base;
            std::string path;
            std::string unified;
            for (std::size_t start = 0; start < groups.m_text.size();)
            {
                std::size_t end = groups.m_text.find('\n', start);
                end = (std::string::npos == end) ? groups.m_text.size() : end;
                const std::string line = groups.m_text.substr(start, end - start);
                start = end + 1;
                const std::size_t first = line.find(':');
                const std::size_t second = (std::string::npos == first) ? first : line.find(':', first + 1);
                if (std::string::npos == second)
                {
                    continue;
                }
                const std::string controllers = line.substr(first + 1, second - first - 1);
                std::size_t listed = 0;
                for (std::size_t at = 0; at <= controllers.size(); at = listed + 1)
                {
                    listed = std::min(controllers.find(',', at), controllers.size());
                    if ("pids" == controllers.substr(at, listed - at))
                    {
                        base = in_view.m_cgroups + "/pids";
                        path = line.substr(second + 1);
                    }
                }
                if (controllers.empty() && ("0" == line.substr(0, first)))
                {
                    unified = line.substr(second + 1);
                }
            }
            if (base.empty())
            {
                if (unified.empty())
                {
                    return;
                }
                path = unified;
                for (const char* place : {"", "/unified"})
                {
                    if (base.empty() &&
                        (0 == ::access((in_view.m_cgroups + place + "/cgroup.controllers").c_str(), F_OK)))
                    {
                        base = in_view.m_cgroups + place;
                    }
                }
                if (base.empty())
                {
                    // The cgroup file system is there without a v2 hierarchy (v1 without the pids
                    // controller): no pids limit holds. Where it is not there at all, one may.
                    if (0 != ::access(in_view.m_cgroups.c_str(), F_OK))
                    {
                        out_unread = "the pids limit of this process's cgroup cannot be read: " + in_view.m_cgroups +
                                     ": " + ErrorText(errno);
                    }
                    return;
                }
            }
            else if (0 != ::access(base.c_str(), F_OK))
            {
                out_unread = "the pids limit of this process's cgroup cannot be read: " + base + ": " + ErrorText(errno);
                return;
            }
            // Up to the root; a path has few levels, and each is read once.
            while (!path.empty() && ('/' == path.front()))
            {
                const std::string folder = base + ((1 == path.size()) ? std::string() : path);
                // A level the file system does not show, or one without the file (a root cgroup),
                // answers ENOENT: no limit there.
                {
                    const SmallRead most = SmallFile(folder + "/pids.max");
                    long long limit = 0;
                    if ((0 != most.m_error) && (ENOENT != most.m_error))
                    {
                        out_unread = "the pids limit of this process's cgroup cannot be read: " + folder +
                                     "/pids.max: " + ErrorText(most.m_error);
                        return;
                    }
                    if ((0 == most.m_error) && ("max" != most.m_text) && LeadingNumber(most.m_text, limit))
                    {
                        LimitInForce found;
                        found.m_name = "the pids limit of its cgroup " + path + " is " + std::to_string(limit);
                        found.m_most = limit;
                        if (in_withUse)
                        {
                            const SmallRead current = SmallFile(folder + "/pids.current");
                            if ((0 != current.m_error) || !LeadingNumber(current.m_text, found.m_used))
                            {
                                found.m_used = -1;
                                found.m_unread = "what is used of the pids limit of its cgroup " + path +
                                                 " cannot be read: " + folder + "/pids.current: " +
                                                 ErrorText((0 != current.m_error) ? current.m_error : EINVAL);
                            }
                        }
                        out_limits.push_back(std::move(found));
                    }
                }
                if (1 == path.size())
                {
                    break;
                }
                path.erase(std::max<std::size_t>(path.rfind('/'), 1));
            }
        }

        // The limits that hold this process now and what is used of each (the counts only where
        // in_needed would not fit under a limit whatever the user's share of the system's tasks).
        void LimitsInForce(const ThreadRoomView& in_view, long long in_needed, std::vector<LimitInForce>& out_limits,
                           std::string& out_unread)
        {
            const long long system = SystemTasks(in_view);
            const long long processMost = static_cast<long long>(std::min<rlim_t>(in_view.m_processLimit, LLONG_MAX));
            // The user's tasks are some of the system's: where the limit is far above the system's
            // count (the common case: a default far above the machine's use), that count settles it,
            // whoever the limit holds. Only near it is the user, and then each of its tasks, looked at.
            if ((RLIM_INFINITY != in_view.m_processLimit) && ((system < 0) || (processMost - system < in_needed)) &&
                HeldToProcessLimit(in_view))
            {
                LimitInForce process;
                process.m_most = processMost;
                process.m_name = "RLIMIT_NPROC (ulimit -u) is " + std::to_string(process.m_most) + " for user " +
                                 std::to_string(in_view.m_user);
                process.m_used = TasksOfUser(in_view, process.m_unread);
                out_limits.push_back(std::move(process));
            }
            CgroupLimits(in_view, true, out_limits, out_unread);
            // The machine's threads-max as this process last read it, read again only where the
            // system's tasks come near it: a setting of the machine's, far above any use, that
            // rarely changes.
            long long most = in_view.m_threadsMax;
            if ((most < 0) || (system < 0) || (most - system < in_needed))
            {
                const SmallRead threadsMax = SmallFile(in_view.m_proc + "/sys/kernel/threads-max");
                // Unreadable, threads-max is passed over: it is the machine's, set far above any
                // use (a machine at it fails far more than one read).
                most = ((0 == threadsMax.m_error) && LeadingNumber(threadsMax.m_text, most)) ? most : -1;
                if ((most >= 0) && (nullptr != in_view.m_threadsMaxRead))
                {
                    in_view.m_threadsMaxRead->store(most, std::memory_order_relaxed);
                }
            }
            if ((system >= 0) && (most >= 0))
            {
                LimitInForce machine;
                machine.m_name = "the system's threads-max is " + std::to_string(most);
                machine.m_most = most;
                machine.m_used = system;
                out_limits.push_back(std::move(machine));
            }
        }
    }

    ThreadRoomView ThreadRoomView::OfThisProcess() noexcept
    {
        // The machine's threads-max, once read (a child of fork shares the machine).
        constinit static std::atomic<long long> s_threadsMax{-1};
        ThreadRoomView view;
        view.m_threadsMax = s_threadsMax.load(std::memory_order_relaxed);
        view.m_threadsMaxRead = &s_threadsMax;
        rlimit processes{};
        view.m_processLimit = (0 == ::getrlimit(RLIMIT_NPROC, &processes)) ? processes.rlim_cur : 0;
        view.m_user = ::getuid();
        return view;
    }

    std::string ThreadRoomShortfall(std::size_t in_count, const ThreadRoomView& in_view) noexcept
    {
        try
        {
            const long long needed = static_cast<long long>(std::min<std::size_t>(in_count, LLONG_MAX / 2));
            std::vector<LimitInForce> limits;
            std::string unread;
            LimitsInForce(in_view, needed, limits, unread);
            for (const LimitInForce& limit : limits)
            {
                if (limit.m_used < 0)
                {
                    return "the room for threads is not known, and so not taken for granted (" + limit.m_unread + ")";
                }
                if (limit.m_most - limit.m_used < needed)
                {
                    return "a limit on processes and threads was reached (" + limit.m_name + ", with " +
                           std::to_string(limit.m_used) + " in use: room for " +
                           std::to_string(std::max(0LL, limit.m_most - limit.m_used)) + ")";
                }
            }
            if (!unread.empty())
            {
                return "the room for threads is not known, and so not taken for granted (" + unread + ")";
            }
            return std::string();
        }
        catch (...)
        {
            return "the room for threads could not be judged";
        }
    }

    std::string ThreadRoomShortfall(std::size_t in_count) noexcept
    {
        return ThreadRoomShortfall(in_count, ThreadRoomView::OfThisProcess());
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
            std::string text = ErrorText(in_error);
            if (EAGAIN != in_error)
            {
                return text;
            }
            const ThreadRoomView view = ThreadRoomView::OfThisProcess();
            std::string limits;
            if ((RLIM_INFINITY != view.m_processLimit) && HeldToProcessLimit(view))
            {
                limits = "RLIMIT_NPROC (ulimit -u) is " + std::to_string(view.m_processLimit) + " for user " +
                         std::to_string(view.m_user);
            }
            std::vector<LimitInForce> groups;
            std::string unread;
            CgroupLimits(view, true, groups, unread);
            if (!groups.empty())
            {
                limits += (limits.empty() ? "" : "; ") + groups.front().m_name +
                          ((groups.front().m_used < 0) ? std::string()
                                                       : " (" + std::to_string(groups.front().m_used) + " in use)");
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
