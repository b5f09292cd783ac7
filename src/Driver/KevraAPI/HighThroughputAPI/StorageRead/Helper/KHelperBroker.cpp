// kevra_storage_read_helper: the broker and the helpers that serve the storage read channels of the
// processes where gRPC cannot (KHelperProcess.h).
//
// The broker (`kevra_storage_read_helper --broker <module path>`, its socket as descriptor 3) is
// started with exec by the process that holds gRPC, and is single threaded: it never loads the
// module, so a fork of it is a whole process. For each request on its socket (one byte, with a
// control socket and a status socket) it forks a helper; it reaps each helper and writes how it
// ended to that helper's status socket. It ends once no process holds its socket and none of its
// helpers lives.
//
// A helper loads the module, says it is ready on its control socket, and serves each channel
// socket that comes on it on a thread of its own (KStorageReadHelper.h). It ends when its control
// socket closes: the process it serves has ended, or let go of it.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Helper/KStorageReadHelper.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using namespace Drovo::Kevra::HighThroughputAPI;
    namespace Process = StorageRead;

    // Receives one byte and up to in_most descriptors (the others a message carried are closed).
    // 0 at the other end's close; -1 on an error; else 1, with out_count descriptors.
    int ReceiveFds(int in_socket, char& out_what, int* out_fds, std::size_t in_most, std::size_t& out_count)
    {
        iovec data{&out_what, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t got = -1;
        while (((got = ::recvmsg(in_socket, &message, MSG_CMSG_CLOEXEC)) < 0) && (EINTR == errno))
        {
        }
        out_count = 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); nullptr != header; header = CMSG_NXTHDR(&message, header))
        {
            if ((SOL_SOCKET != header->cmsg_level) || (SCM_RIGHTS != header->cmsg_type))
            {
                continue;
            }
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i)
            {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(header) + (i * sizeof(int)), sizeof(int));
                if (out_count < in_most)
                {
                    out_fds[out_count++] = fd;
                }
                else
                {
                    ::close(fd);
                }
            }
        }
        return (got < 0) ? -1 : (0 == got) ? 0 : 1;
    }

    std::string EndText(pid_t in_pid, int in_status)
    {
        std::string text = "process " + std::to_string(in_pid) + " ended: ";
        if (WIFSIGNALED(in_status))
        {
            const char* name = ::sigabbrev_np(WTERMSIG(in_status));
            return text + "killed by signal " + std::to_string(WTERMSIG(in_status)) +
                   ((nullptr == name) ? std::string() : std::string(" (SIG") + name + ")");
        }
        return text + "exit status " + std::to_string(WEXITSTATUS(in_status));
    }

    void Tell(int in_status, const std::string& in_text)
    {
        while ((::send(in_status, in_text.data(), in_text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) &&
               (EINTR == errno))
        {
        }
    }

    // A helper: the control socket is descriptor 3 (nothing else of the broker's is kept).
    [[noreturn]] void RunHelper(const char* in_modulePath)
    {
        constexpr int CONTROL = Process::HELPER_SOCKET_FD;
        void* library = ::dlopen(in_modulePath, RTLD_NOW | RTLD_LOCAL);
        const auto entry = (nullptr == library)
                               ? nullptr
                               : reinterpret_cast<KStorageReadModuleEntry>(::dlsym(library, STORAGE_READ_MODULE_ENTRY));
        const KStorageReadModule* module = (nullptr == entry) ? nullptr : entry();
        if ((nullptr == module) || (STORAGE_READ_MODULE_ABI != module->m_abi))
        {
            std::fprintf(stderr, "kevra_storage_read_helper: the module %s cannot be used: %s\n", in_modulePath,
                         (nullptr == library) ? ::dlerror() : "it is not this helper's");
            std::fflush(stderr);
            ::_exit(1);
        }
        // gRPC's lines would reach the application's standard error: they are dropped, and what
        // fails reaches the driver as the status of its call.
        module->m_routeLog(nullptr);
        const char ready = Process::HELPER_READY;
        if (::send(CONTROL, &ready, 1, MSG_NOSIGNAL) != 1)
        {
            ::_exit(0);
        }
        for (;;)
        {
            char what = 0;
            int channel = -1;
            std::size_t count = 0;
            const int got = ReceiveFds(CONTROL, what, &channel, 1, count);
            if (got <= 0)
            {
                break;
            }
            if ((Process::HELPER_CHANNEL != what) || (1 != count))
            {
                if (1 == count)
                {
                    ::close(channel);
                }
                continue;
            }
            try
            {
                std::thread([module, channel] { StorageRead::Helper::ServeChannel(*module, channel); }).detach();
            }
            catch (...)
            {
                // No thread: the channel finds its socket closed, and says so.
                ::close(channel);
            }
        }
        // The process it serves has gone, and its channels with it. Nothing this process holds
        // outlives it, and the clean-ups at exit (gRPC's, c-ares', OpenSSL's) would only race
        // gRPC's idle threads: the helper ends here, as a process killed would.
        std::fflush(stderr);
        ::_exit(0);
    }

    int RunBroker(const char* in_modulePath)
    {
        constexpr int REQUESTS = Process::HELPER_SOCKET_FD;
        // The helpers' ends come as signals read from a descriptor, never as a handler.
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        if ((0 != ::sigprocmask(SIG_BLOCK, &child, nullptr)))
        {
            return 1;
        }
        const int ends = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
        if (ends < 0)
        {
            return 1;
        }
        // Each helper's status socket, by its process id.
        std::map<pid_t, int> helpers;
        bool open = true;
        while (open || !helpers.empty())
        {
            pollfd watched[2] = {{ends, POLLIN, 0}, {open ? REQUESTS : -1, POLLIN, 0}};
            if ((::poll(watched, 2, -1) < 0) && (EINTR != errno))
            {
                return 1;
            }
            if (0 != watched[0].revents)
            {
                signalfd_siginfo drained{};
                while (sizeof(drained) == ::read(ends, &drained, sizeof(drained)))
                {
                }
                int status = 0;
                pid_t ended = 0;
                while (0 < (ended = ::waitpid(-1, &status, WNOHANG)))
                {
                    const auto helper = helpers.find(ended);
                    if (helpers.end() != helper)
                    {
                        Tell(helper->second, EndText(ended, status));
                        ::close(helper->second);
                        helpers.erase(helper);
                    }
                }
            }
            if (0 == watched[1].revents)
            {
                continue;
            }
            char what = 0;
            int fds[2] = {-1, -1};
            std::size_t count = 0;
            const int got = ReceiveFds(REQUESTS, what, fds, 2, count);
            if (got <= 0)
            {
                // No process holds the other end any longer.
                if ((0 == got) || (EAGAIN != errno))
                {
                    open = false;
                }
                continue;
            }
            if ((Process::HELPER_REQUEST != what) || (2 != count))
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    ::close(fds[i]);
                }
                continue;
            }
            const pid_t helper = ::fork();
            if (0 == helper)
            {
                ::sigprocmask(SIG_UNBLOCK, &child, nullptr);
                if (Process::HELPER_SOCKET_FD != ::dup2(fds[0], Process::HELPER_SOCKET_FD))
                {
                    ::_exit(1);
                }
                ::close_range(Process::HELPER_SOCKET_FD + 1, ~0U, 0);
                RunHelper(in_modulePath);
            }
            ::close(fds[0]);
            if (helper < 0)
            {
                Tell(fds[1], std::string("the broker could not fork it: ") + std::strerror(errno));
                ::close(fds[1]);
                continue;
            }
            try
            {
                helpers.emplace(helper, fds[1]);
            }
            catch (...)
            {
                ::close(fds[1]);
            }
        }
        return 0;
    }
}

int main(int argc, char** argv)
{
    if ((3 != argc) || (0 != std::strcmp(argv[1], Process::HELPER_BROKER_MODE)))
    {
        std::fprintf(stderr, "%s is started by the Corvalyn ODBC driver's storage read module only\n",
                     (0 < argc) ? argv[0] : "kevra_storage_read_helper");
        return 2;
    }
    return RunBroker(argv[2]);
}
