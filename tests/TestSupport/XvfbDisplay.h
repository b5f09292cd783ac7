// A virtual X display for the tests of the setup dialogs' view: Xvfb on the first free display
// number (it reports the number itself), DISPLAY pointed at it while the object lives, and the
// server stopped at the end. Where no X server can run, Available() is false and the tests fail
// saying so (Xvfb is one of the packages scripts/install-deps.sh installs).
#ifndef DROVO_TESTS_TESTSUPPORT_XVFBDISPLAY_H
#define DROVO_TESTS_TESTSUPPORT_XVFBDISPLAY_H

#include <cstdlib>
#include <string>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace DrovoTest
{
    class XvfbDisplay
    {
    public:
        XvfbDisplay()
        {
            int pipeFds[2] = {-1, -1};
            if (0 != ::pipe(pipeFds))
            {
                return;
            }
            const std::string fd = std::to_string(pipeFds[1]);
            const char* arguments[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                                       "-nolisten", "tcp", nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
            const int spawned = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(arguments), environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(pipeFds[1]);
            if (0 != spawned)
            {
                m_pid = -1;
                ::close(pipeFds[0]);
                return;
            }
            // The server writes its display number once it accepts connections.
            std::string number;
            pollfd wait = {pipeFds[0], POLLIN, 0};
            char c = 0;
            while ((::poll(&wait, 1, 30000) > 0) && (1 == ::read(pipeFds[0], &c, 1)) && ('\n' != c))
            {
                number += c;
            }
            ::close(pipeFds[0]);
            if (number.empty())
            {
                Stop();
                return;
            }
            const char* previous = std::getenv("DISPLAY");
            m_previous = (nullptr != previous) ? previous : "";
            m_display = ":" + number;
            ::setenv("DISPLAY", m_display.c_str(), 1);
        }

        ~XvfbDisplay()
        {
            if (!m_display.empty())
            {
                if (m_previous.empty())
                {
                    ::unsetenv("DISPLAY");
                }
                else
                {
                    ::setenv("DISPLAY", m_previous.c_str(), 1);
                }
            }
            Stop();
        }

        XvfbDisplay(const XvfbDisplay&) = delete;
        XvfbDisplay& operator=(const XvfbDisplay&) = delete;

        bool Available() const { return !m_display.empty(); }
        const std::string& Display() const { return m_display; }

    private:
        void Stop()
        {
            if (m_pid > 0)
            {
                ::kill(m_pid, SIGTERM);
                int status = 0;
                ::waitpid(m_pid, &status, 0);
                m_pid = -1;
            }
        }

        pid_t m_pid = -1;
        std::string m_display;
        std::string m_previous;
    };
}

#endif
