// A child process that holds something (a lock on a file, a file's turn) until the test lets it
// go or kills it, as another program of the account, or another account, may: for the tests of
// turns that such a holder must not stall, must name, or must take over once it was killed. The
// child says when it holds (a pipe), so the test waits on its state, never on time.
#ifndef DROVO_TESTS_TESTSUPPORT_LOCKHOLDERPROCESS_H
#define DROVO_TESTS_TESTSUPPORT_LOCKHOLDERPROCESS_H

#include "TestSupport/PlantedFile.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DrovoTest
{
    // Why OtherAccount() cannot reach in_folder ("" when it can, as a child of that account finds):
    // a build in a folder closed to other accounts (a clone in root's 0700 home) leaves the rows
    // that need it nothing to run on. Also why no other account is at hand at all.
    inline std::string OtherAccountCannotReach(const std::string& in_folder)
    {
        if (!OtherAccount().m_unavailable.empty())
        {
            return OtherAccount().m_unavailable;
        }
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (0 == child)
        {
            struct stat info = {};
            const bool reaches = (0 == ::setgid(OtherAccount().m_gid)) && (0 == ::setuid(OtherAccount().m_uid)) &&
                                 (0 == ::stat(in_folder.c_str(), &info)) && (0 == ::access(in_folder.c_str(), X_OK));
            ::_exit(reaches ? 0 : 1);
        }
        int status = 0;
        if ((child < 0) || (child != ::waitpid(child, &status, 0)) || !WIFEXITED(status))
        {
            return "no child could be started to try the other account";
        }
        return (0 == WEXITSTATUS(status))
                   ? std::string()
                   : "the other account (uid " + std::to_string(OtherAccount().m_uid) + ") cannot reach the test's folder " +
                         in_folder + ": a folder on its way is closed to it (a build in a 0700 home)";
    }

    class HolderProcess
    {
    public:
        // in_hold runs in a child, as OtherAccount() where in_asOtherAccount (root only). It calls
        // its argument once it holds what it takes: the call tells the test so and returns when the
        // test lets go (LetGo, or the holder's end); then in_hold returns and the child exits, having
        // undone what it took as its scope ends. An in_hold that returns without the call held
        // nothing: Ready is false.
        explicit HolderProcess(const std::function<void(const std::function<void()>&)>& in_hold,
                               bool in_asOtherAccount = false)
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
                in_hold(
                    [&]
                    {
                        const char held = 'y';
                        static_cast<void>(::write(ready[1], &held, 1));
                        // Until the test closes its end.
                        char ignored = 0;
                        static_cast<void>(::read(release[0], &ignored, 1));
                    });
                ::_exit(0);
            }
            ::close(ready[1]);
            ::close(release[0]);
            m_release = release[1];
            char held = 0;
            m_ready = (m_child > 0) && (1 == ::read(ready[0], &held, 1)) && ('y' == held);
            ::close(ready[0]);
        }

        ~HolderProcess() { LetGo(); }

        HolderProcess(const HolderProcess&) = delete;
        HolderProcess& operator=(const HolderProcess&) = delete;

        bool Ready() const { return m_ready; }
        pid_t Pid() const { return m_child; }

        // The holder lets go as it would, and has ended.
        void LetGo()
        {
            if (m_release >= 0)
            {
                ::close(m_release);
                m_release = -1;
            }
            if (m_child > 0)
            {
                int status = 0;
                ::waitpid(m_child, &status, 0);
                m_child = -1;
            }
        }

        // The holder is killed while it holds (SIGKILL: nothing of it runs), and has ended.
        void Kill()
        {
            if (m_child > 0)
            {
                ::kill(m_child, SIGKILL);
            }
            LetGo();
        }

    private:
        pid_t m_child = -1;
        int m_release = -1;
        bool m_ready = false;
    };

    class LockHolderProcess
    {
    public:
        // in_path opened as in_openFlags and locked whole as in_type (F_RDLCK, F_WRLCK) with a lock
        // of a process (F_SETLK, which F_GETLK names by its process), or with flock (a write lock
        // LOCK_EX, a read lock LOCK_SH) where in_flock, as a user's own program takes its turns; by
        // OtherAccount() where in_asOtherAccount (root only). Ready tells whether the lock is held.
        LockHolderProcess(const std::string& in_path, int in_openFlags, short in_type, bool in_asOtherAccount = false,
                          bool in_flock = false)
            : m_holder(
                  [&](const std::function<void()>& in_held)
                  {
                      const int fd = ::open(in_path.c_str(), in_openFlags | O_NONBLOCK);
                      struct flock whole = {};
                      whole.l_type = in_type;
                      whole.l_whence = SEEK_SET;
                      const bool locked =
                          (fd >= 0) && (in_flock ? (0 == ::flock(fd, ((F_WRLCK == in_type) ? LOCK_EX : LOCK_SH) | LOCK_NB))
                                                 : (0 == ::fcntl(fd, F_SETLK, &whole)));
                      if (locked)
                      {
                          in_held();
                      }
                  },
                  in_asOtherAccount)
        {
        }

        bool Ready() const { return m_holder.Ready(); }
        pid_t Pid() const { return m_holder.Pid(); }

    private:
        HolderProcess m_holder;
    };
}

#endif
