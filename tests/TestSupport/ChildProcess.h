// Waiting for a child process that a test started, with a bound that only detects a child that
// hangs: the test waits for the child's end, never on time for anything else.
#ifndef DROVO_TESTS_TESTSUPPORT_CHILDPROCESS_H
#define DROVO_TESTS_TESTSUPPORT_CHILDPROCESS_H

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace DrovoTest
{
    // Whether in_child ended within in_bound (else it is killed); its wait status in out_status.
    inline bool WaitForChild(pid_t in_child, int& out_status, std::chrono::seconds in_bound)
    {
        const auto bound = std::chrono::steady_clock::now() + in_bound;
        pid_t ended = 0;
        while ((0 == (ended = waitpid(in_child, &out_status, WNOHANG))) && (std::chrono::steady_clock::now() < bound))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (0 == ended)
        {
            kill(in_child, SIGKILL);
            waitpid(in_child, &out_status, 0);
        }
        return in_child == ended;
    }
}

#endif
