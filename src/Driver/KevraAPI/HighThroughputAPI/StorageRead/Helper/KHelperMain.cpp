// kevra_storage_read_helper: a helper that serves the storage read channels of one process where gRPC
// cannot (KHelperProcess.h), started with exec by the broker of that process's family, so that it
// begins with none of the state the process inherited. It loads the module it is given, says it is
// ready on its control socket, and serves each channel socket that comes on it on a thread of its
// own (KStorageReadHelper.h). It ends when its control socket closes: the process it serves has
// ended, or let go of it.
//
// Usage (by the module only): kevra_storage_read_helper <module path>, with the control socket as
// descriptor 3.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Helper/KStorageReadHelper.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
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

    [[noreturn]] void RunHelper(const char* in_modulePath)
    {
        constexpr int CONTROL = Process::HELPER_SOCKET_FD;
        // Bound at their first call, as the driver loads the module: most of gRPC's functions are never
        // called by a helper, and binding them all would cost its start.
        void* library = ::dlopen(in_modulePath, RTLD_LAZY | RTLD_LOCAL);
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
        // Its first word names the wire it speaks: a module of another build refuses it.
        char ready[StorageRead::Wire::READY_WORD_SIZE] = {Process::HELPER_READY};
        std::memcpy(ready + 1, &StorageRead::Wire::VERSION, sizeof(StorageRead::Wire::VERSION));
        if (::send(CONTROL, ready, sizeof(ready), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(ready)))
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
}

int main(int argc, char** argv)
{
    if (2 != argc)
    {
        std::fprintf(stderr, "%s is started by the Corvalyn ODBC driver's storage read module only\n",
                     (0 < argc) ? argv[0] : "kevra_storage_read_helper");
        return 2;
    }
    RunHelper(argv[1]);
}
