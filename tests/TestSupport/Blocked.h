// Waits until another thread or process is blocked where a test expects it, read from what the
// kernel reports (/proc), so that a test can check that "nothing happened yet" at a known point
// instead of sleeping and hoping. Each wait polls with a bound against a hung test (not a pace)
// and answers whether the state was seen.
#ifndef DROVO_TESTS_TESTSUPPORT_BLOCKED_H
#define DROVO_TESTS_TESTSUPPORT_BLOCKED_H

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace DrovoTest
{
    inline constexpr std::chrono::seconds BLOCKED_WAIT_LIMIT{30};

    // Polls in_isReached until it holds (true) or BLOCKED_WAIT_LIMIT has passed (false).
    template <typename Predicate>
    bool AwaitState(Predicate in_isReached)
    {
        const auto limit = std::chrono::steady_clock::now() + BLOCKED_WAIT_LIMIT;
        while (!in_isReached())
        {
            if (std::chrono::steady_clock::now() > limit)
            {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    // The calling thread's kernel id, to hand to AwaitThreadSleeping from another thread.
    inline pid_t CurrentThreadId()
    {
        return static_cast<pid_t>(::syscall(SYS_gettid));
    }

    // True when some process waits for a lock (flock or fcntl) on the file at in_path: the kernel
    // lists each blocked waiter in /proc/locks with "->" before its entry.
    inline bool HasBlockedLockWaiter(const std::string& in_path)
    {
        struct stat info = {};
        if (0 != ::stat(in_path.c_str(), &info))
        {
            return false;
        }
        const std::string inode = ":" + std::to_string(info.st_ino);
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line))
        {
            if (std::string::npos == line.find("->"))
            {
                continue;
            }
            // Fields: id, "->", class, kind, access, pid, MAJOR:MINOR:INODE, start, end.
            std::istringstream fields(line);
            std::string field;
            while (fields >> field)
            {
                const std::size_t last = field.rfind(':');
                if ((std::string::npos != last) && (field.find(':') != last) && (field.substr(last) == inode))
                {
                    return true;
                }
            }
        }
        return false;
    }

    inline bool AwaitBlockedLockWaiter(const std::string& in_path)
    {
        return AwaitState([&in_path] { return HasBlockedLockWaiter(in_path); });
    }

    // The state the kernel gives in the stat file at in_statPath (a process's or a thread's: 'R',
    // 'S', 'Z', ...), or 0 when it cannot be read (it is gone).
    inline char KernelStateAt(const std::string& in_statPath)
    {
        std::ifstream stat(in_statPath);
        std::string text;
        std::getline(stat, text);
        // "tid (name) S ...": the name may hold spaces and parentheses; the state follows the last ')'.
        const std::size_t close = text.rfind(')');
        return ((std::string::npos != close) && (close + 2 < text.size())) ? text[close + 2] : '\0';
    }

    // True when the thread of this process is asleep in the kernel (state S: a futex, a lock, a
    // timed wait).
    inline bool IsThreadSleeping(pid_t in_threadId)
    {
        return 'S' == KernelStateAt("/proc/self/task/" + std::to_string(in_threadId) + "/stat");
    }

    inline bool AwaitThreadSleeping(pid_t in_threadId)
    {
        return AwaitState([in_threadId] { return IsThreadSleeping(in_threadId); });
    }
}

#endif
