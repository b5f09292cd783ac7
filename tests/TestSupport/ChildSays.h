// A body run in a child of fork that tells its result as text: what a test cannot do in its own
// process (a limit, another user, a kill) is done in the child, and the test reads what came of it.
#ifndef DROVO_TESTS_TESTSUPPORT_CHILDSAYS_H
#define DROVO_TESTS_TESTSUPPORT_CHILDSAYS_H

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace DrovoTest
{
    struct ChildSaid
    {
        bool m_piped = false;  // the pipe was made (else nothing was forked)
        pid_t m_child = -1;    // what fork() returned
        pid_t m_reaped = -1;   // what waitpid() returned
        int m_status = 0;      // the child's wait status
        std::string m_said;    // all the child wrote
    };

    // Forks; the child runs in_body, writes what it returns and _exits with 0. The text is read to
    // its end (the child's end), then the child is reaped.
    inline ChildSaid RunInChildAndHear(const std::function<std::string()>& in_body)
    {
        ChildSaid result;
        int channel[2] = {-1, -1};
        if (0 != ::pipe(channel))
        {
            return result;
        }
        result.m_piped = true;
        std::fflush(nullptr);
        result.m_child = ::fork();
        if (0 == result.m_child)
        {
            ::close(channel[0]);
            const std::string said = in_body();
            static_cast<void>(::write(channel[1], said.data(), said.size()));
            ::_exit(0);
        }
        ::close(channel[1]);
        if (result.m_child < 0)
        {
            ::close(channel[0]);
            return result;
        }
        char buffer[512];
        for (ssize_t count = 0; (count = ::read(channel[0], buffer, sizeof(buffer))) > 0;)
        {
            result.m_said.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(channel[0]);
        while (((result.m_reaped = ::waitpid(result.m_child, &result.m_status, 0)) < 0) && (EINTR == errno))
        {
        }
        return result;
    }
}

#endif
