// A child process that holds a lock of a process (F_SETLK, which F_GETLK names by its process) on a
// file until the holder goes, as another program of the account, or another account, may: for the
// tests of turns that such a lock must not stall, or must name.
#ifndef DROVO_TESTS_TESTSUPPORT_LOCKHOLDERPROCESS_H
#define DROVO_TESTS_TESTSUPPORT_LOCKHOLDERPROCESS_H

#include "TestSupport/PlantedFile.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DrovoTest
{
    class LockHolderProcess
    {
    public:
        // in_path opened as in_openFlags and locked whole as in_type (F_RDLCK, F_WRLCK), by
        // OtherAccount() where in_asOtherAccount (root only). Ready tells whether the lock is held.
        LockHolderProcess(const std::string& in_path, int in_openFlags, short in_type, bool in_asOtherAccount = false)
        {
            int ready[2] = {-1, -1};
            int release[2] = {-1, -1};
            if ((0 != ::pipe(ready)) || (0 != ::pipe(release)))
            {
                return;
            }
            std::fflush(nullptr);
            m_child = ::fork();
            if (0 == m_child)
            {
                ::close(ready[0]);
                ::close(release[1]);
                if (in_asOtherAccount &&
                    ((0 != ::setgid(OtherAccount().m_gid)) || (0 != ::setuid(OtherAccount().m_uid))))
                {
                    ::_exit(2);
                }
                const int fd = ::open(in_path.c_str(), in_openFlags | O_NONBLOCK);
                struct flock whole = {};
                whole.l_type = in_type;
                whole.l_whence = SEEK_SET;
                const char held = ((fd >= 0) && (0 == ::fcntl(fd, F_SETLK, &whole))) ? 'y' : 'n';
                static_cast<void>(::write(ready[1], &held, 1));
                // Until the holder closes its end.
                char ignored = 0;
                static_cast<void>(::read(release[0], &ignored, 1));
                ::_exit(0);
            }
            ::close(ready[1]);
            ::close(release[0]);
            m_release = release[1];
            char held = 0;
            m_ready = (m_child > 0) && (1 == ::read(ready[0], &held, 1)) && ('y' == held);
            ::close(ready[0]);
        }

        ~LockHolderProcess()
        {
            if (m_release >= 0)
            {
                ::close(m_release);
            }
            if (m_child > 0)
            {
                int status = 0;
                ::waitpid(m_child, &status, 0);
            }
        }

        LockHolderProcess(const LockHolderProcess&) = delete;
        LockHolderProcess& operator=(const LockHolderProcess&) = delete;

        bool Ready() const { return m_ready; }
        pid_t Pid() const { return m_child; }

    private:
        pid_t m_child = -1;
        int m_release = -1;
        bool m_ready = false;
    };
}

#endif
