// Waiting for a child process that a test started, with a bound that only detects a child that
// hangs: the test waits for the child's end, never on time for anything else.
//
// A child of fork in a process whose other threads allocate may find a lock of the sanitizer's
// runtime held for ever: the address and thread sanitizers of this compiler (GCC 12) take none of
// their allocator's locks around fork, where the C library's allocator, which the driver's users
// run, takes its locks. Two kinds were seen: a region lock of SizeClassAllocator64, taken on a
// refill (in both), which the child waits for on a futex; and a spin lock of the runtime's own
// allocators, of the stack depot where every allocation's stack is stored or of the blocks that
// describe each allocation (in the thread sanitizer; the address sanitizer stores its stacks
// alike), which the child spins on, yielding, for ever. WaitForForkChild tells such a child apart
// by its state: its one thread waits on a futex from inside the sanitizer's runtime; or a thread of
// it (beside threads the child started, gRPC's say, which wait on their own) has waited on one lock
// inside the runtime for seconds, never woken; or, when it outlived its bound, its one thread yields
// from inside it and makes no other call. Nothing left in the child can
// end either wait, and no lock of the driver's is there.
#ifndef DROVO_TESTS_TESTSUPPORT_CHILDPROCESS_H
#define DROVO_TESTS_TESTSUPPORT_CHILDPROCESS_H

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace DrovoTest
{
    // Why a case whose children of fork start threads cannot run under ThreadSanitizer.
    inline constexpr const char* THREADS_IN_A_FORK_CHILD_UNDER_TSAN =
        "GCC 12's ThreadSanitizer cannot start a thread in a child of fork of a threaded process: glibc gives the new "
        "thread a stack, and so an id, of one of the parent's threads, which the runtime still counts as running, "
        "and it dies (\"dup thread with used id\"). The children here read with the driver's own threads; the "
        "AddressSanitizer build runs this case";

    // Whether in_child ended within in_bound (else it is killed); its wait status in out_status.
    // The wait wakes at the child's end, through its process descriptor (on a kernel without
    // them, the child is looked at again every 50 ms).
    inline bool WaitForChild(pid_t in_child, int& out_status, std::chrono::seconds in_bound)
    {
        const auto bound = std::chrono::steady_clock::now() + in_bound;
        const int ending = static_cast<int>(syscall(SYS_pidfd_open, in_child, 0));
        pid_t ended = 0;
        while (0 == (ended = waitpid(in_child, &out_status, WNOHANG)))
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(bound - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                break;
            }
            pollfd child{ending, POLLIN, 0};
            poll(&child, (0 <= ending) ? 1 : 0, (0 <= ending) ? static_cast<int>(left.count()) : 50);
        }
        if (0 == ended)
        {
            kill(in_child, SIGKILL);
            waitpid(in_child, &out_status, 0);
        }
        if (0 <= ending)
        {
            close(ending);
        }
        return in_child == ended;
    }

    // A program's run: whether it ended within its bound, its wait status, and what it wrote.
    struct ProgramRun
    {
        bool m_ended = false;
        int m_status = 0;
        std::string m_output;
    };

    // This process's environment with in_variables ("NAME=value") in place of any of the same name:
    // what a program started with Get() receives; set in this process instead, a variable would race
    // with the threads of the test (the emulator's) that read the environment.
    class EnvironmentWith
    {
    public:
        explicit EnvironmentWith(std::vector<std::string> in_variables)
            : m_variables(std::move(in_variables))
        {
            for (std::string& variable : m_variables)
            {
                m_entries.push_back(variable.data());
            }
            for (char** variable = environ; nullptr != *variable; ++variable)
            {
                const char* const equals = std::strchr(*variable, '=');
                const std::size_t name =
                    (nullptr == equals) ? std::strlen(*variable) : static_cast<std::size_t>(equals - *variable) + 1;
                bool replaced = false;
                for (const std::string& given : m_variables)
                {
                    replaced = replaced || (0 == given.compare(0, name, *variable, name));
                }
                if (!replaced)
                {
                    m_entries.push_back(*variable);
                }
            }
            m_entries.push_back(nullptr);
        }

        EnvironmentWith(const EnvironmentWith&) = delete;
        EnvironmentWith& operator=(const EnvironmentWith&) = delete;

        // Null-terminated, as posix_spawn and execve take it.
        char* const* Get() const
        {
            return m_entries.data();
        }

    private:
        std::vector<std::string> m_variables;
        std::vector<char*> m_entries;
    };

    // Runs in_arguments[0] with in_arguments and in_environment (null-terminated), its standard output
    // and error both into in_outputFile, and waits for its end within in_bound.
    inline ProgramRun RunProgram(const std::vector<std::string>& in_arguments, char* const* in_environment,
                                 const std::string& in_outputFile, std::chrono::seconds in_bound)
    {
        ProgramRun run;
        std::vector<char*> arguments;
        for (const std::string& argument : in_arguments)
        {
            arguments.push_back(const_cast<char*>(argument.c_str()));
        }
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, in_outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), in_environment);
        posix_spawn_file_actions_destroy(&actions);
        if (0 != spawned)
        {
            run.m_output = "posix_spawn failed";
            return run;
        }
        run.m_ended = WaitForChild(child, run.m_status, in_bound);
        std::ifstream output(in_outputFile);
        std::ostringstream text;
        text << output.rdbuf();
        run.m_output = text.str();
        return run;
    }

    enum class ForkChildEnd
    {
        Ended,
        // Did not end within the bound, and was killed.
        Hung,
        // Killed: a thread of it waits for ever on a lock inside the sanitizer's runtime that a
        // thread of the parent held at the fork (when it waits on a futex: at once where it is the
        // only thread, else once the wait has lasted for seconds; past the bound when it spins).
        WaitsInSanitizerRuntime,
    };

    // The base address of the sanitizer's runtime in this process (and so in its fork children), or
    // null in a build without one.
    inline const void* SanitizerRuntimeBase()
    {
        static const void* const s_base = []() -> const void*
        {
            for (const char* const entry : {"__asan_init", "__tsan_init"})
            {
                void* const symbol = dlsym(RTLD_DEFAULT, entry);
                Dl_info info{};
                if ((nullptr != symbol) && (0 != dladdr(symbol, &info)))
                {
                    return info.dli_fbase;
                }
            }
            return nullptr;
        }();
        return s_base;
    }

    // The threads of in_child, or 0 when they cannot be read.
    inline int ThreadCountOf(pid_t in_child)
    {
        int threads = 0;
        if (DIR* const tasks = opendir(("/proc/" + std::to_string(in_child) + "/task").c_str()))
        {
            while (const dirent* const entry = readdir(tasks))
            {
                threads += ('.' == entry->d_name[0]) ? 0 : 1;
            }
            closedir(tasks);
        }
        return threads;
    }

    // Whether in_address lies in the loaded object based at in_base.
    inline bool InsideObject(unsigned long long in_address, const void* in_base)
    {
        Dl_info info{};
        return (0 != dladdr(reinterpret_cast<const void*>(in_address), &info)) && (in_base == info.dli_fbase);
    }

    enum class StuckChild
    {
        // Neither of the below, or its state could not be read (ptrace refused, several threads).
        Unknown,
        // Its one thread yields from inside the object, and makes no other call: it spins on a lock
        // that no thread of it holds.
        YieldsInside,
        // It ended while it was looked at.
        Ended,
        // It was stopped on its way out of the fork that made it: it has not run a step of its own
        // since, so there is nothing to judge (a child the scheduler has not come to yet). It is let
        // go, running and untraced.
        NotStarted,
    };

    // Whether in_registers, read at a stop on the way out of a call, are those of a child on its
    // way out of the fork that made it: only there does a fork's call return 0.
    inline bool LeavesItsOwnFork(const user_regs_struct& in_registers)
    {
        const long long call = static_cast<long long>(in_registers.orig_rax);
        return ((SYS_clone == call) || (SYS_clone3 == call) || (SYS_fork == call) || (SYS_vfork == call)) &&
               (0 == in_registers.rax);
    }

    // SampleStuckChild's look at in_child, which this process traces (seized) and which is in the
    // stop that in_stop, its wait status, reports; from there on as SampleStuckChild.
    inline StuckChild SampleStoppedChild(pid_t in_child, const void* in_object, int in_stop, int& out_status)
    {
        constexpr int STUCK_CHILD_SAMPLES = 16;
        int status = in_stop;
        int yields = 0;
        for (int sample = 0;; ++sample)
        {
            if (!WIFSTOPPED(status))
            {
                out_status = status;
                return StuckChild::Ended;
            }
            user_regs_struct registers{};
            // A stop for anything but the interrupt (a signal) is not worth telling apart.
            if ((PTRACE_EVENT_STOP != (status >> 16)) ||
                (0 != ptrace(PTRACE_GETREGS, in_child, nullptr, &registers)))
            {
                return StuckChild::Unknown;
            }
            if (LeavesItsOwnFork(registers))
            {
                return (0 == ptrace(PTRACE_DETACH, in_child, nullptr, nullptr)) ? StuckChild::NotStarted
                                                                                  : StuckChild::Unknown;
            }
            // Stopped on its way out of a call (else the number is negative: an interrupt's).
            const long long call = static_cast<long long>(registers.orig_rax);
            if (0 <= call)
            {
                if ((SYS_sched_yield != call) || !InsideObject(registers.rip, in_object))
                {
                    return StuckChild::Unknown;
                }
                ++yields;
            }
            if (0 != ptrace(PTRACE_CONT, in_child, nullptr, nullptr))
            {
                return StuckChild::Unknown;
            }
            if (STUCK_CHILD_SAMPLES == sample + 1)
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if ((0 != ptrace(PTRACE_INTERRUPT, in_child, nullptr, nullptr)) ||
                (in_child != waitpid(in_child, &status, __WALL)))
            {
                return StuckChild::Unknown;
            }
        }
        return (0 < yields) ? StuckChild::YieldsInside : StuckChild::Unknown;
    }

    // What in_child, a child of this process that outlived its bound, is doing: its one thread is
    // stopped a few times (ptrace), and where each stop finds it is read from its registers. A
    // thread that spins on a lock yielding is nearly always inside its yield when stopped; a spin
    // that takes no call at all (a loop of its own) is not this. When it ended meanwhile, its wait
    // status is in out_status and it is reaped; when it had not run since its fork, it is let go;
    // otherwise it is left running, traced, for the caller to kill.
    inline StuckChild SampleStuckChild(pid_t in_child, const void* in_object, int& out_status)
    {
        if ((1 != ThreadCountOf(in_child)) || (0 != ptrace(PTRACE_SEIZE, in_child, nullptr, nullptr)))
        {
            return StuckChild::Unknown;
        }
        int status = 0;
        if ((0 != ptrace(PTRACE_INTERRUPT, in_child, nullptr, nullptr)) ||
            (in_child != waitpid(in_child, &status, __WALL)))
        {
            return StuckChild::Unknown;
        }
        return SampleStoppedChild(in_child, in_object, status, out_status);
    }

    // Whether the thread whose folder is in_task (/proc/<pid>/task/<tid>) is blocked on a futex;
    // out_insideRuntime: from inside the object based at in_runtime; out_word: the futex's address.
    inline bool TaskWaitsOnAFutex(const std::string& in_task, const void* in_runtime, bool& out_insideRuntime,
                                  unsigned long* out_word = nullptr)
    {
        out_insideRuntime = false;
        // The call the thread is blocked in, its six arguments, its stack and its instruction
        // pointers ("running" while it runs).
        FILE* const file = std::fopen((in_task + "/syscall").c_str(), "r");
        if (nullptr == file)
        {
            return false;
        }
        long call = -1;
        unsigned long words[8] = {};
        const int read = std::fscanf(file, "%ld %lx %lx %lx %lx %lx %lx %lx %lx", &call, &words[0], &words[1],
                                     &words[2], &words[3], &words[4], &words[5], &words[6], &words[7]);
        std::fclose(file);
        if ((9 != read) || (SYS_futex != call))
        {
            return false;
        }
        out_insideRuntime = InsideObject(words[7], in_runtime);
        if (nullptr != out_word)
        {
            *out_word = words[0];
        }
        return true;
    }

    // The times the thread whose folder is in_task was switched out, of its own accord or not; -1
    // when they cannot be read.
    inline long long TaskSwitches(const std::string& in_task)
    {
        std::ifstream status(in_task + "/status");
        long long switches = -1;
        for (std::string line; std::getline(status, line);)
        {
            if ((0 == line.rfind("voluntary_ctxt_switches:", 0)) || (0 == line.rfind("nonvoluntary_ctxt_switches:", 0)))
            {
                switches = ((switches < 0) ? 0 : switches) + std::atoll(line.c_str() + line.find(':') + 1);
            }
        }
        return switches;
    }

    // Whether a thread of in_child, a fork child of this process, waits for ever on a lock inside
    // the object based at in_object (the sanitizer's runtime) that a thread of the parent held at
    // the fork, whatever its other threads do (gRPC's own, started in the child, wait on their
    // queues and their polls). A lock of the runtime is held for microseconds by a thread that
    // runs: a thread found, at every look for in_hold, waiting on the same futex from inside the
    // runtime and never woken between waits on a lock that nobody left in the child holds.
    class RuntimeLockWatch
    {
    public:
        RuntimeLockWatch(pid_t in_child, const void* in_object, std::chrono::milliseconds in_hold)
            : m_tasks("/proc/" + std::to_string(in_child) + "/task/"), m_object(in_object), m_hold(in_hold)
        {
        }

        // Looks at the child's threads once more: true when one of them has waited so for in_hold.
        bool Stuck()
        {
            if (nullptr == m_object)
            {
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            std::vector<Waiter> waiters;
            DIR* const folder = opendir(m_tasks.c_str());
            if (nullptr == folder)
            {
                return false;
            }
            bool stuck = false;
            while (const dirent* const entry = readdir(folder))
            {
                if ('.' == entry->d_name[0])
                {
                    continue;
                }
                const std::string task = m_tasks + entry->d_name;
                bool inside = false;
                unsigned long word = 0;
                if (!TaskWaitsOnAFutex(task, m_object, inside, &word) || !inside)
                {
                    continue;
                }
                Waiter waiter{task, word, TaskSwitches(task), now};
                for (const Waiter& earlier : m_waiters)
                {
                    // The same wait, never woken since: it goes on from when it was first seen.
                    if ((earlier.m_task == task) && (earlier.m_word == word) && (earlier.m_switches == waiter.m_switches) &&
                        (0 <= waiter.m_switches))
                    {
                        waiter.m_since = earlier.m_since;
                    }
                }
                stuck = stuck || (m_hold <= now - waiter.m_since);
                waiters.push_back(waiter);
            }
            closedir(folder);
            m_waiters = std::move(waiters);
            return stuck;
        }

    private:
        struct Waiter
        {
            std::string m_task;
            unsigned long m_word = 0;
            long long m_switches = -1;
            std::chrono::steady_clock::time_point m_since;
        };

        const std::string m_tasks;
        const void* const m_object;
        const std::chrono::milliseconds m_hold;
        std::vector<Waiter> m_waiters;
    };

    // How long a wait of a child's thread on one lock of the sanitizer's runtime, never woken, shows
    // the lock held for ever: far past any holding of it by a thread that runs, even one the
    // scheduler keeps waiting on a loaded machine.
    inline constexpr std::chrono::milliseconds RUNTIME_LOCK_HELD_FOR_EVER(3000);

    // Whether in_child, a fork child of this process, waits for ever on a lock of the sanitizer's
    // runtime that a thread of its parent held at the fork: every thread it has waits on a futex
    // from inside the runtime (a child of one thread, or one whose own threads, gRPC's say, met
    // the lock too), so none of them can wake another. With in_pastItsBound (a child that
    // outlived its bound): every thread waits on a futex and one at least inside the runtime (the
    // others wait for what that one never does). False when the state cannot be read (another
    // account's process, a child that ended meanwhile).
    inline bool WaitsInSanitizerRuntime(pid_t in_child, bool in_pastItsBound = false)
    {
        const void* const runtime = SanitizerRuntimeBase();
        if (nullptr == runtime)
        {
            return false;
        }
        const std::string tasks = "/proc/" + std::to_string(in_child) + "/task/";
        DIR* const folder = opendir(tasks.c_str());
        if (nullptr == folder)
        {
            return false;
        }
        int threads = 0;
        int insideRuntime = 0;
        bool everyOneWaits = true;
        while (const dirent* const entry = readdir(folder))
        {
            if ('.' == entry->d_name[0])
            {
                continue;
            }
            ++threads;
            bool inside = false;
            if (!TaskWaitsOnAFutex(tasks + entry->d_name, runtime, inside) || (!inside && !in_pastItsBound))
            {
                everyOneWaits = false;
                break;
            }
            insideRuntime += inside ? 1 : 0;
        }
        closedir(folder);
        return everyOneWaits && (0 < insideRuntime);
    }

    // Waits for the end of in_child, a fork child of this process (its wait status in out_status),
    // waking at its end; a child that is still there after in_bound, or that waits for ever inside
    // the sanitizer's runtime, is killed. The bound counts from the child's first step: a child
    // found still on its way out of its fork when the bound passed (on a busy machine) is given it
    // again.
    inline ForkChildEnd WaitForForkChild(pid_t in_child, int& out_status, std::chrono::seconds in_bound)
    {
        const int ending = static_cast<int>(syscall(SYS_pidfd_open, in_child, 0));
        ForkChildEnd end = ForkChildEnd::Hung;
        // A child found not yet started when its bound passed has had none of it: its bound starts
        // again.
        for (bool started = false; !started;)
        {
            started = true;
            end = ForkChildEnd::Hung;
            const auto bound = std::chrono::steady_clock::now() + in_bound;
            RuntimeLockWatch lock(in_child, SanitizerRuntimeBase(), RUNTIME_LOCK_HELD_FOR_EVER);
            for (;;)
            {
                const pid_t ended = waitpid(in_child, &out_status, WNOHANG);
                if (in_child == ended)
                {
                    end = ForkChildEnd::Ended;
                    break;
                }
                if ((0 != ended) || (std::chrono::steady_clock::now() >= bound))
                {
                    break;
                }
                if (WaitsInSanitizerRuntime(in_child) || lock.Stuck())
                {
                    end = ForkChildEnd::WaitsInSanitizerRuntime;
                    break;
                }
                // Wakes at the child's end (a kernel without process descriptors: after the pause);
                // between, the child's state is looked at again.
                pollfd child{ending, POLLIN, 0};
                poll(&child, 1, 20);
            }
            // A child all of whose threads still wait at its bound, one at least inside the
            // runtime, waits there for ever.
            if ((ForkChildEnd::Hung == end) && WaitsInSanitizerRuntime(in_child, true))
            {
                end = ForkChildEnd::WaitsInSanitizerRuntime;
            }
            // Spinning reads as running: only a child past its bound is stopped and looked at.
            if ((ForkChildEnd::Hung == end) && (nullptr != SanitizerRuntimeBase()))
            {
                switch (SampleStuckChild(in_child, SanitizerRuntimeBase(), out_status))
                {
                    case StuckChild::Ended:
                        end = ForkChildEnd::Ended;
                        break;
                    case StuckChild::YieldsInside:
                        end = ForkChildEnd::WaitsInSanitizerRuntime;
                        break;
                    case StuckChild::NotStarted:
                        started = false;
                        break;
                    case StuckChild::Unknown:
                        break;
                }
            }
        }
        if (ForkChildEnd::Ended != end)
        {
            kill(in_child, SIGKILL);
            waitpid(in_child, &out_status, 0);
        }
        if (0 <= ending)
        {
            close(ending);
        }
        return end;
    }

    // The ends of a series of fork children, counted by kind.
    struct ForkChildEnds
    {
        int m_hung = 0;
        int m_failed = 0; // ended, but not with status 0
        int m_inSanitizer = 0;

        // Waits for in_child as WaitForForkChild does and counts its end: true when it ended with
        // status 0.
        bool Wait(pid_t in_child, std::chrono::seconds in_bound)
        {
            int status = 0;
            switch (WaitForForkChild(in_child, status, in_bound))
            {
                case ForkChildEnd::Ended:
                    if (WIFEXITED(status) && (0 == WEXITSTATUS(status)))
                    {
                        return true;
                    }
                    ++m_failed;
                    return false;
                case ForkChildEnd::Hung:
                    ++m_hung;
                    return false;
                case ForkChildEnd::WaitsInSanitizerRuntime:
                    ++m_inSanitizer;
                    return false;
            }
            return false;
        }
    };

    // A round's exit status, which tells its sweep what became of the round's fork child.
    inline constexpr int FORK_ROUND_WHOLE = 0;
    inline constexpr int FORK_ROUND_CHILD_HUNG = 10;
    inline constexpr int FORK_ROUND_CHILD_FAILED = 11;
    inline constexpr int FORK_ROUND_CHILD_IN_SANITIZER = 12;

    // In a round's process, once its fork child in_child (-1 where the fork failed) came to in_end
    // with in_status: ends the round with the status that says so unless the child ended whole, and
    // names in_what on standard error where it ended with a status of its own.
    inline void EndForkRoundUnlessChildWhole(pid_t in_child, ForkChildEnd in_end, int in_status,
                                             const std::string& in_what)
    {
        if (in_child < 0)
        {
            std::_Exit(FORK_ROUND_CHILD_FAILED);
        }
        switch (in_end)
        {
            case ForkChildEnd::Ended:
                break;
            case ForkChildEnd::Hung:
                std::_Exit(FORK_ROUND_CHILD_HUNG);
            case ForkChildEnd::WaitsInSanitizerRuntime:
                std::_Exit(FORK_ROUND_CHILD_IN_SANITIZER);
        }
        if (!WIFEXITED(in_status) || (0 != WEXITSTATUS(in_status)))
        {
            std::fprintf(stderr, "%s ended with status %d\n", in_what.c_str(), in_status);
            std::_Exit(FORK_ROUND_CHILD_FAILED);
        }
    }

    // A round of a fork sweep: in_round runs in a process of its own, forked from this one, which
    // ends with in_round's own exit or status 0.
    template <typename TRound>
    pid_t StartForkRound(const TRound& in_round)
    {
        const pid_t round = fork();
        if (0 == round)
        {
            in_round();
            std::_Exit(0);
        }
        return round;
    }

    // The exit status of in_round (128 and the signal where a signal ended it); -1 when it did not
    // end within in_bound (it is killed).
    inline int EndOfForkRound(pid_t in_round, std::chrono::seconds in_bound)
    {
        int status = 0;
        if ((in_round < 0) || !WaitForChild(in_round, status, in_bound))
        {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

#endif
