/*
 * Launches the broker process and hands its pid and the read end of its "ended" pipe to the
 * caller. The launch data goes into an anonymous mapping that Broker::StartBrokerProgram receives;
 * a short-lived first process is reaped here, and the broker's own pid is then read back from that
 * mapping. Whatever the outcome, this process gives up in_socket, the pipe's write end and the
 * mapping, and out_broker is written only on success.
 */
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperBroker.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Broker/KBrokerProgram.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        // Leaves out_place untouched on refusal. An embedded NUL is refused because the kernel
        // would stop reading the path there and use a shorter one.
        bool CopyPath(char (&out_place)[Broker::MOST_PATH], const std::string& in_path)
        {
            if (in_path.empty() || (in_path.size() >= Broker::MOST_PATH) ||
                (std::string::npos != in_path.find('\0')))
            {
                return false;
            }
            // The size check above leaves room for the terminator: the longest accepted path has
            // MOST_PATH - 1 characters.
            std::memcpy(out_place, in_path.c_str(), in_path.size() + 1);
            return true;
        }
    }

    bool StartHelperBroker(int in_socket, const std::string& in_helperPath, const std::string& in_modulePath,
                           HelperBroker& out_broker, std::string* out_why) noexcept
    {
        int error = ENOSYS;
        // Building the text can throw; the catch keeps that inside this noexcept function, at the
        // cost of a missing reason.
        const auto failed = [&](int in_error) noexcept
        {
            if (nullptr == out_why)
            {
                return;
            }
            try
            {
                *out_why = (EAGAIN == in_error)   ? std::string("a process limit was reached (EAGAIN)")
                           : (ENOSYS == in_error) ? std::string("this processor has no tested form of it")
                                                  : std::string(std::strerror(in_error));
            }
            catch (...)
            {
            }
        };
        if (!Broker::FORM_TESTED)
        {
            ::close(in_socket);
            failed(ENOSYS);
            return false;
        }
        // The kernel attaches each request's sender to it (the broker checks that the sender made
        // the control socket it sends); set before the broker exists, so no request comes without.
        const int passCredentials = 1;
        int ended[2] = {-1, -1};
        if ((0 != ::setsockopt(in_socket, SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof(passCredentials))) ||
            (0 != ::pipe2(ended, O_CLOEXEC)))
        {
            // errno is read before close(), which could overwrite it. The pipe needs no closing
            // here, since either it was not tried or pipe2 failed.
            failed(errno);
            ::close(in_socket);
            return false;
        }
        const std::size_t size = sizeof(Broker::BrokerSetup);
        void* const place = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        long broker = -1;
        // Preset for a path that CopyPath refuses, so an empty path is reported as ENAMETOOLONG
        // too.
        error = (MAP_FAILED == place) ? errno : ENAMETOOLONG;
        if (MAP_FAILED != place)
        {
            auto* const setup = static_cast<Broker::BrokerSetup*>(place);
            if (CopyPath(setup->m_helperPath, in_helperPath) && CopyPath(setup->m_modulePath, in_modulePath))
            {
                setup->m_regionStart = reinterpret_cast<unsigned long>(place);
                // Rounds up to whole 4096-byte pages: a size of 5000 gives 9095, masked to 8192.
                setup->m_regionEnd = setup->m_regionStart + ((size + 4095) & ~static_cast<std::size_t>(4095));
                // The arguments point into the region itself, so they stay valid when the broker
                // drops its other mappings.
                setup->m_arguments[0] = setup->m_helperPath;
                setup->m_arguments[1] = setup->m_modulePath;
                setup->m_arguments[2] = nullptr;
                setup->m_socket = in_socket;
                setup->m_endedWrite = ended[1];
                setup->m_request = HELPER_REQUEST;
                setup->m_socketFd = HELPER_SOCKET_FD;
                // No handler of the application's may run in the copies before the broker has
                // blocked every signal itself (it starts with this thread's mask).
                sigset_t all;
                sigset_t before;
                ::sigfillset(&all);
                const bool masked = (0 == ::pthread_sigmask(SIG_SETMASK, &all, &before));
                const long first = masked ? Broker::StartBrokerProgram(setup) : -EINVAL;
                if (masked)
                {
                    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
                }
                if (0 < first)
                {
                    // It has ended (the thread waited for it as for a vfork); no exit signal, so
                    // no wait() of the application's sees it.
                    siginfo_t end{};
                    // __WALL is needed to wait for a child without an exit signal. The mask is
                    // already restored, so a handler can interrupt the wait, hence the retry.
                    while ((0 != ::waitid(P_PID, static_cast<id_t>(first), &end, WEXITED | __WALL)) && (EINTR == errno))
                    {
                    }
                    broker = setup->m_brokerPid;
                }
                // Failures arrive as negated errno values: a first of -11 gives error 11.
                error = static_cast<int>(-((first <= 0) ? first : broker));
            }
            ::munmap(place, size);
        }
        ::close(in_socket);
        ::close(ended[1]);
        if (broker <= 0)
        {
            failed(error);
            ::close(ended[0]);
            return false;
        }
        out_broker.m_pid = static_cast<pid_t>(broker);
        out_broker.m_ended = ended[0];
        return true;
    }
}
