// A child's file size limit as an application meets it: SIGXFSZ at its default disposition (it
// kills the process), optionally one already pending and blocked (the application's own, which a
// write of the driver must leave pending), then RLIMIT_FSIZE at in_limit bytes.
#ifndef DROVO_TESTS_TESTSUPPORT_FILESIZELIMIT_H
#define DROVO_TESTS_TESTSUPPORT_FILESIZELIMIT_H

#include <sys/resource.h>

#include <csignal>

namespace DrovoTest
{
    inline void LimitFileSize(rlim_t in_limit, bool in_pendingBefore)
    {
        std::signal(SIGXFSZ, SIG_DFL);
        if (in_pendingBefore)
        {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, SIGXFSZ);
            sigprocmask(SIG_BLOCK, &only, nullptr);
            raise(SIGXFSZ);
        }
        const struct rlimit limit = {in_limit, in_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
}

#endif
