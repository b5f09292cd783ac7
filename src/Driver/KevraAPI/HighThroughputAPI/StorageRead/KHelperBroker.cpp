#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperBroker.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Everything the broker runs: no sanitizer's code (its runtime's locks and threads are the
// parent's), and system calls made through syscall(), which touches no library state.
#define DROVO_BROKER_CODE __attribute__((no_sanitize("address", "thread", "undefined"), noinline))

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        // The helpers a broker keeps at once; a request beyond is refused (the process it serves
        // reads over REST pages).
        constexpr std::size_t MOST_HELPERS = 1024;
        constexpr std::size_t STACK_SIZE = 64 * 1024;
        constexpr std::size_t MOST_PATH = 4096;

        // What the broker needs, made by the process before the copy (the broker allocates nothing).
        struct BrokerSetup
        {
            char m_helperPath[MOST_PATH];
            char m_modulePath[MOST_PATH];
            char* m_arguments[3];
            char** m_environment;
            int m_socket;
            int m_endedWrite;
            // Each helper's process id and status socket (-1: a free place).
            pid_t m_pids[MOST_HELPERS];
            int m_status[MOST_HELPERS];
            // The helper's start, on a stack of the broker's own.
            int m_control;
            alignas(16) unsigned char m_stack[STACK_SIZE];
        };

        // The kernel's sigaction.
        struct KernelSignalAction
        {
            void* m_handler;
            unsigned long m_flags;
            void* m_restorer;
            std::uint64_t m_mask;
        };

        DROVO_BROKER_CODE long Call(long in_number, long in_a = 0, long in_b = 0, long in_c = 0, long in_d = 0,
                                    long in_e = 0)
        {
            long result = 0;
            do
            {
                result = ::syscall(in_number, in_a, in_b, in_c, in_d, in_e);
            } while ((result < 0) && (EINTR == errno));
            return result;
        }

        DROVO_BROKER_CODE void Append(char*& io_at, const char* in_end, const char* in_text)
        {
            while (('\0' != *in_text) && (io_at < in_end))
            {
                *io_at++ = *in_text++;
            }
        }

        DROVO_BROKER_CODE void AppendNumber(char*& io_at, const char* in_end, long in_number)
        {
            char digits[24];
            int count = 0;
            unsigned long left = (in_number < 0) ? static_cast<unsigned long>(-in_number)
                                                 : static_cast<unsigned long>(in_number);
            do
            {
                digits[count++] = static_cast<char>('0' + (left % 10));
                left /= 10;
            } while (0 != left);
            if ((in_number < 0) && (io_at < in_end))
            {
                *io_at++ = '-';
            }
            while ((0 < count) && (io_at < in_end))
            {
                *io_at++ = digits[--count];
            }
        }

        // Tells a helper's end, or why it could not start, on its status socket, and closes it.
        DROVO_BROKER_CODE void Tell(int in_status, const char* in_text, std::size_t in_size)
        {
            Call(SYS_sendto, in_status, reinterpret_cast<long>(in_text), static_cast<long>(in_size),
                 MSG_NOSIGNAL | MSG_DONTWAIT, 0);
            Call(SYS_close, in_status);
        }

        DROVO_BROKER_CODE void TellEnd(int in_status, pid_t in_pid, int in_wait)
        {
            char text[128];
            char* at = text;
            const char* end = text + sizeof(text);
            Append(at, end, "process ");
            AppendNumber(at, end, in_pid);
            if (WIFSIGNALED(in_wait))
            {
                Append(at, end, " ended: killed by signal ");
                AppendNumber(at, end, WTERMSIG(in_wait));
            }
            else
            {
                Append(at, end, " ended: exit status ");
                AppendNumber(at, end, WEXITSTATUS(in_wait));
            }
            Tell(in_status, text, static_cast<std::size_t>(at - text));
        }

        // The helper, before its exec: its control socket as HELPER_SOCKET_FD, nothing else of the
        // broker's, signals as a new program's.
        DROVO_BROKER_CODE int ExecHelper(void* in_setup)
        {
            auto* setup = static_cast<BrokerSetup*>(in_setup);
            Call(SYS_dup3, setup->m_control, HELPER_SOCKET_FD, 0);
            Call(SYS_close_range, HELPER_SOCKET_FD + 1, ~0U, 0);
            const std::uint64_t none = 0;
            Call(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof(none));
            Call(SYS_execve, reinterpret_cast<long>(setup->m_helperPath), reinterpret_cast<long>(setup->m_arguments),
                 reinterpret_cast<long>(setup->m_environment));
            Call(SYS_exit, 127);
            return 127;
        }

        DROVO_BROKER_CODE void Serve(BrokerSetup& io_setup, int in_control, int in_status)
        {
            std::size_t place = 0;
            while ((place < MOST_HELPERS) && (0 <= io_setup.m_status[place]))
            {
                ++place;
            }
            if (MOST_HELPERS == place)
            {
                Call(SYS_close, in_control);
                const char full[] = "the broker serves as many helpers as it can";
                Tell(in_status, full, sizeof(full) - 1);
                return;
            }
            io_setup.m_control = in_control;
            // The helper's exec comes before the broker goes on (its stack and setup are shared).
            const long helper = ::clone(&ExecHelper, io_setup.m_stack + STACK_SIZE, CLONE_VM | CLONE_VFORK | SIGCHLD,
                                        &io_setup);
            const int error = errno;
            Call(SYS_close, in_control);
            if (helper <= 0)
            {
                char text[160];
                char* at = text;
                const char* end = text + sizeof(text);
                Append(at, end, "the broker could not start it: ");
                Append(at, end, (EAGAIN == error) ? "a process limit was reached (EAGAIN)" : "error ");
                if (EAGAIN != error)
                {
                    AppendNumber(at, end, error);
                }
                Tell(in_status, text, static_cast<std::size_t>(at - text));
                return;
            }
            io_setup.m_pids[place] = static_cast<pid_t>(helper);
            io_setup.m_status[place] = in_status;
        }

        // Reaps every helper that has ended, and tells its end.
        DROVO_BROKER_CODE std::size_t Reap(BrokerSetup& io_setup)
        {
            int status = 0;
            long ended = 0;
            while (0 < (ended = Call(SYS_wait4, -1, reinterpret_cast<long>(&status), WNOHANG | __WALL, 0)))
            {
                for (std::size_t i = 0; i < MOST_HELPERS; ++i)
                {
                    if ((0 <= io_setup.m_status[i]) && (io_setup.m_pids[i] == ended))
                    {
                        TellEnd(io_setup.m_status[i], static_cast<pid_t>(ended), status);
                        io_setup.m_status[i] = -1;
                        break;
                    }
                }
            }
            std::size_t living = 0;
            for (std::size_t i = 0; i < MOST_HELPERS; ++i)
            {
                living += (0 <= io_setup.m_status[i]) ? 1 : 0;
            }
            return living;
        }

        DROVO_BROKER_CODE int RunBroker(void* in_setup)
        {
            auto* setup = static_cast<BrokerSetup*>(in_setup);
            // Nothing of the process's is held open by the broker (a pipe its application waits to
            // see closed, a lock, a socket): only its own socket, and the standard error.
            const long null = Call(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/dev/null"), O_RDWR);
            if (0 <= null)
            {
                Call(SYS_dup3, null, 0, 0);
                Call(SYS_dup3, null, 1, 0);
            }
            Call(SYS_dup3, setup->m_socket, HELPER_SOCKET_FD, O_CLOEXEC);
            Call(SYS_dup3, setup->m_endedWrite, HELPER_SOCKET_FD + 1, O_CLOEXEC);
            Call(SYS_close_range, HELPER_SOCKET_FD + 2, ~0U, 0);
            // The process's handlers are the process's: every signal is the default's (an ignored
            // SIGCHLD would take the helpers' ends from the broker); the helpers' ends are looked for
            // at each wake, and SIGCHLD wakes the poll.
            KernelSignalAction byDefault{};
            for (long signal = 1; signal < 65; ++signal)
            {
                if ((SIGKILL != signal) && (SIGSTOP != signal))
                {
                    Call(SYS_rt_sigaction, signal, reinterpret_cast<long>(&byDefault), 0, sizeof(std::uint64_t));
                }
            }
            std::uint64_t childOnly = 1ULL << (SIGCHLD - 1);
            Call(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&childOnly), 0, sizeof(childOnly));
            const long ends = Call(SYS_signalfd4, -1, reinterpret_cast<long>(&childOnly), sizeof(childOnly),
                                   SFD_CLOEXEC | SFD_NONBLOCK);
            if (ends < 0)
            {
                // It could not tell its helpers' ends: the processes that ask it find it gone.
                Call(SYS_exit_group, 1);
            }
            bool open = true;
            std::size_t living = 0;
            while (open || (0 < living))
            {
                pollfd watched[2] = {{static_cast<int>(ends), POLLIN, 0}, {open ? HELPER_SOCKET_FD : -1, POLLIN, 0}};
                if ((Call(SYS_poll, reinterpret_cast<long>(watched), 2, -1) < 0) && (EINTR != errno))
                {
                    break;
                }
                if (0 != watched[0].revents)
                {
                    unsigned char drained[128];
                    while (0 < ::syscall(SYS_read, ends, reinterpret_cast<long>(drained), sizeof(drained)))
                    {
                    }
                }
                living = Reap(*setup);
                if (0 == watched[1].revents)
                {
                    continue;
                }
                char what = 0;
                iovec data{&what, 1};
                alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
                msghdr message{};
                message.msg_iov = &data;
                message.msg_iovlen = 1;
                message.msg_control = control;
                message.msg_controllen = sizeof(control);
                const long got = Call(SYS_recvmsg, HELPER_SOCKET_FD, reinterpret_cast<long>(&message),
                                      MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
                if (got <= 0)
                {
                    // No process holds the other end any longer.
                    open = (got < 0) && (EAGAIN == errno);
                    continue;
                }
                int fds[4] = {-1, -1, -1, -1};
                std::size_t count = 0;
                for (cmsghdr* header = CMSG_FIRSTHDR(&message); nullptr != header;
                     header = CMSG_NXTHDR(&message, header))
                {
                    if ((SOL_SOCKET == header->cmsg_level) && (SCM_RIGHTS == header->cmsg_type))
                    {
                        const std::size_t carried = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                        for (std::size_t i = 0; (i < carried) && (count < 4); ++i)
                        {
                            const unsigned char* bytes = CMSG_DATA(header) + (i * sizeof(int));
                            int fd = 0;
                            for (std::size_t b = 0; b < sizeof(int); ++b)
                            {
                                reinterpret_cast<unsigned char*>(&fd)[b] = bytes[b];
                            }
                            fds[count++] = fd;
                        }
                    }
                }
                if ((HELPER_REQUEST == what) && (2 == count))
                {
                    Serve(*setup, fds[0], fds[1]);
                    living = Reap(*setup);
                }
                else
                {
                    for (std::size_t i = 0; i < count; ++i)
                    {
                        Call(SYS_close, fds[i]);
                    }
                }
            }
            Call(SYS_exit_group, 0);
            return 0;
        }

        bool CopyPath(char (&out_place)[MOST_PATH], const std::string& in_path)
        {
            if (in_path.size() >= MOST_PATH)
            {
                return false;
            }
            std::memcpy(out_place, in_path.c_str(), in_path.size() + 1);
            return true;
        }
    }

    bool StartHelperBroker(int in_socket, const std::string& in_helperPath, const std::string& in_modulePath,
                           HelperBroker& out_broker) noexcept
    {
        int ended[2] = {-1, -1};
        if (0 != ::pipe2(ended, O_CLOEXEC))
        {
            ::close(in_socket);
            return false;
        }
        void* place = ::mmap(nullptr, sizeof(BrokerSetup) + STACK_SIZE, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (MAP_FAILED == place)
        {
            ::close(in_socket);
            ::close(ended[0]);
            ::close(ended[1]);
            return false;
        }
        auto* setup = static_cast<BrokerSetup*>(place);
        unsigned char* stack = static_cast<unsigned char*>(place) + sizeof(BrokerSetup);
        long process = -1;
        if (CopyPath(setup->m_helperPath, in_helperPath) && CopyPath(setup->m_modulePath, in_modulePath))
        {
            setup->m_arguments[0] = setup->m_helperPath;
            setup->m_arguments[1] = setup->m_modulePath;
            setup->m_arguments[2] = nullptr;
            setup->m_environment = environ;
            setup->m_socket = in_socket;
            setup->m_endedWrite = ended[1];
            for (std::size_t i = 0; i < MOST_HELPERS; ++i)
            {
                setup->m_pids[i] = 0;
                setup->m_status[i] = -1;
            }
            // A copy of this process (no CLONE_VM) that signals nothing at its end.
            process = ::clone(&RunBroker, stack + STACK_SIZE, 0, setup);
        }
        ::close(in_socket);
        ::close(ended[1]);
        ::munmap(place, sizeof(BrokerSetup) + STACK_SIZE);
        if (process <= 0)
        {
            ::close(ended[0]);
            return false;
        }
        out_broker.m_pid = static_cast<pid_t>(process);
        out_broker.m_ended = ended[0];
        return true;
    }
}
