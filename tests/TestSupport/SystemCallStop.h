// A process killed at an exact point of a file change: a child process runs the change with a
// seccomp filter that ends it (SIGSYS, like a SIGKILL: no handler, no clean-up) when it enters one
// of the given system calls, so that a test sees what the change leaves between its steps (after
// the write and before the cut, after the staged write and before the rename) without a hook in the
// driver and without timing; or, given an errno, has those calls fail with it (a file system or a
// policy that refuses them). Needs no privilege (no_new_privs first).
#ifndef DROVO_TESTS_TESTSUPPORT_SYSTEMCALLSTOP_H
#define DROVO_TESTS_TESTSUPPORT_SYSTEMCALLSTOP_H

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace DrovoTest
{
    struct SystemCallStopRun
    {
        std::string m_unavailable; // why the filter could not be set: the row cannot run here
        bool m_stopped = false;    // the child ended at one of the calls
        int m_exitCode = -1;       // when it was not stopped and exited: its code
    };

    // Runs in_body in a child once in_prepare (run in the child first) says nothing stands in the
    // way: what it returns is why the row cannot run here, handed back in m_unavailable. m_status
    // is waitpid's status of the child.
    struct PreparedChildRun
    {
        std::string m_unavailable;
        int m_status = 0;
    };

    inline PreparedChildRun RunPreparedChild(const std::function<std::string()>& in_prepare,
                                             const std::function<void()>& in_body)
    {
        int channel[2] = {-1, -1};
        if (0 != ::pipe(channel))
        {
            return {std::string("pipe: ") + std::strerror(errno), 0};
        }
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child < 0)
        {
            return {std::string("fork: ") + std::strerror(errno), 0};
        }
        if (0 == child)
        {
            ::close(channel[0]);
            const std::string why = in_prepare();
            if (!why.empty())
            {
                static_cast<void>(::write(channel[1], why.data(), why.size()));
                ::_exit(0);
            }
            ::close(channel[1]);
            in_body();
            ::_exit(0);
        }
        ::close(channel[1]);
        PreparedChildRun run;
        char buffer[256];
        for (ssize_t count = 0; (count = ::read(channel[0], buffer, sizeof(buffer))) > 0;)
        {
            run.m_unavailable.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(channel[0]);
        while ((child != ::waitpid(child, &run.m_status, 0)) && (EINTR == errno))
        {
        }
        return run;
    }

    // The system calls that rename a file on this machine.
    inline std::vector<long> RenameSystemCalls()
    {
#if defined(SYS_rename)
        return {SYS_rename, SYS_renameat, SYS_renameat2};
#else
        return {SYS_renameat, SYS_renameat2};
#endif
    }

    // Runs in_body in a child that is ended as it enters any of in_calls (system call numbers), or,
    // with in_failWith, in which those calls fail with that errno instead.
    inline SystemCallStopRun RunStoppedAtSystemCalls(const std::vector<long>& in_calls,
                                                     const std::function<void()>& in_body, int in_failWith = 0)
    {
#if defined(__x86_64__)
        constexpr unsigned THIS_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
        constexpr unsigned THIS_ARCH = AUDIT_ARCH_AARCH64;
#else
        return {"no seccomp architecture is known for this machine", false, -1};
#endif
        std::vector<sock_filter> program;
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCH, 1, 0));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        for (const long call : in_calls)
        {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K,
                                       (0 == in_failWith)
                                           ? SECCOMP_RET_KILL_PROCESS
                                           : (SECCOMP_RET_ERRNO | (static_cast<unsigned>(in_failWith) & SECCOMP_RET_DATA))));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        const PreparedChildRun child = RunPreparedChild(
            [&program]
            {
                const sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
                if ((0 != ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)) ||
                    (0 != ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0)))
                {
                    return std::string("a seccomp filter cannot be set: ") + std::strerror(errno);
                }
                return std::string();
            },
            in_body);
        SystemCallStopRun run;
        run.m_unavailable = child.m_unavailable;
        run.m_stopped = WIFSIGNALED(child.m_status) && (SIGSYS == WTERMSIG(child.m_status));
        run.m_exitCode = WIFEXITED(child.m_status) ? WEXITSTATUS(child.m_status) : -1;
        return run;
    }
}

#endif
