// A thread limit made for one thread: a seccomp filter on the calling thread (and whatever it forks
// or execs) that answers every new thread with EAGAIN, as a process limit (pids.max, RLIMIT_NPROC)
// answers it. clone3, whose flags a filter cannot read, is answered as a kernel without it answers
// (ENOSYS), so that the C library falls back to clone. New processes are let through. The filter
// cannot be taken off: a test sets it on a thread of its own, which ends with it, or in a child.
#ifndef DROVO_TESTS_TESTSUPPORT_THREADREFUSAL_H
#define DROVO_TESTS_TESTSUPPORT_THREADREFUSAL_H

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace DrovoTest
{
    // Whether the filter is set (false, errno set, where seccomp filters are refused).
    inline bool RefuseNewThreadsOfThisThread()
    {
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};
        return (0 == prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)) &&
               (0 == syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program));
    }
}

#endif
