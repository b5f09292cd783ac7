// The broker's descriptors: those it keeps of its own and closes of the application's (compiled
// freestanding, KBrokerCalls.h), and those a request carries to it.
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Broker/KBrokerCalls.h"

#if DROVO_BROKER_FORM_TESTED
namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Broker::Program
{
    namespace
    {
        bool Kept(long in_fd, const int* in_keep, int in_count)
        {
            for (int i = 0; i < in_count; ++i)
            {
                if (in_keep[i] == in_fd)
                {
                    return true;
                }
            }
            return false;
        }
    }

    // io_keep sorted, without repeats; its count.
    int SortKept(int* io_keep, int in_count)
    {
        for (int i = 1; i < in_count; ++i)
        {
            for (int j = i; (0 < j) && (io_keep[j] < io_keep[j - 1]); --j)
            {
                const int swapped = io_keep[j];
                io_keep[j] = io_keep[j - 1];
                io_keep[j - 1] = swapped;
            }
        }
        int kept = 0;
        for (int i = 0; i < in_count; ++i)
        {
            if ((0 <= io_keep[i]) && ((0 == kept) || (io_keep[kept - 1] != io_keep[i])))
            {
                io_keep[kept++] = io_keep[i];
            }
        }
        return kept;
    }

    namespace
    {
        bool CloseRanges(const int* in_keep, int in_count)
        {
            unsigned long from = 0;
            for (int i = 0; i < in_count; ++i)
            {
                const unsigned long kept = (unsigned long)in_keep[i];
                if ((kept > from) && (Raw(SYS_close_range, (long)from, (long)(kept - 1), 0) < 0))
                {
                    return false;
                }
                from = kept + 1;
            }
            return 0 <= Raw(SYS_close_range, (long)from, (long)(~0U), 0);
        }

        // Closes each entry of /proc/self/fd not kept, pass after pass until one closes nothing.
        bool CloseListed(BrokerSetup& io_setup, const int* in_keep, int in_count)
        {
            const long folder =
                Call(SYS_openat, AT_FDCWD, Arg("/proc/self/fd"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0)
            {
                return false;
            }
            for (int pass = 0; pass < 8; ++pass)
            {
                long closed = 0;
                if (Raw(SYS_lseek, folder, 0, SEEK_SET) < 0)
                {
                    Close(folder);
                    return false;
                }
                for (;;)
                {
                    const long got = Call(SYS_getdents64, folder, Arg(io_setup.m_scratch), (long)SCRATCH_SIZE);
                    if (got < 0)
                    {
                        Close(folder);
                        return false;
                    }
                    if (0 == got)
                    {
                        break;
                    }
                    for (long at = 0; at < got;)
                    {
                        const auto* entry = reinterpret_cast<const DirectoryEntry*>(io_setup.m_scratch + at);
                        if (0 == entry->m_length)
                        {
                            break;
                        }
                        at += entry->m_length;
                        long fd = 0;
                        bool number = ('\0' != entry->m_name[0]);
                        for (const char* digit = entry->m_name; number && ('\0' != *digit); ++digit)
                        {
                            number = ('0' <= *digit) && (*digit <= '9') && (fd < 100000000);
                            fd = (fd * 10) + (*digit - '0');
                        }
                        if (number && (fd != folder) && !Kept(fd, in_keep, in_count))
                        {
                            Close(fd);
                            ++closed;
                        }
                    }
                }
                if (0 == closed)
                {
                    break;
                }
            }
            Close(folder);
            return true;
        }

        void CloseByNumber(const int* in_keep, int in_count)
        {
            struct Limit
            {
                unsigned long m_soft;
                unsigned long m_hard;
            } limit;
            limit.m_soft = 1024;
            limit.m_hard = 1024;
            if (Raw(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, Arg(&limit)) < 0)
            {
                limit.m_soft = 1024;
            }
            const unsigned long most = (limit.m_soft < MOST_CLOSED_BY_NUMBER) ? limit.m_soft : MOST_CLOSED_BY_NUMBER;
            for (unsigned long fd = 0; fd < most; ++fd)
            {
                if (!Kept((long)fd, in_keep, in_count))
                {
                    Close((long)fd);
                }
            }
        }
    }

    // Closes every descriptor but those kept (sorted, without repeats): with close_range; where
    // that call is missing (before Linux 5.9) or refused (a seccomp profile), each one listed in
    // /proc/self/fd; without /proc, every number below the soft limit.
    void CloseAllBut(BrokerSetup& io_setup, const int* in_keep, int in_count)
    {
        if (!CloseRanges(in_keep, in_count) && !CloseListed(io_setup, in_keep, in_count))
        {
            CloseByNumber(in_keep, in_count);
        }
    }

    // The broker's descriptors: /dev/null on 0, 1 and 2, its socket on 3 and the "ended" pipe's
    // write end on 4, nothing else of the process's (a pipe the application waits to see closed,
    // its standard error that a pipeline reads to its end, a lock, a socket, a number the process
    // reuses). Each helper gets its own requester's standard error. False when it cannot hold
    // its own.
    bool ArrangeDescriptors(BrokerSetup& io_setup)
    {
        int keep[2] = {io_setup.m_socket, io_setup.m_endedWrite};
        CloseAllBut(io_setup, keep, SortKept(keep, 2));
        // Out of the way of the numbers they go to, and of the standard ones.
        const long socket = Raw(SYS_fcntl, io_setup.m_socket, F_DUPFD_CLOEXEC, ENDED_FD + 1);
        const long ended = Raw(SYS_fcntl, io_setup.m_endedWrite, F_DUPFD_CLOEXEC, ENDED_FD + 1);
        if ((socket < 0) || (ended < 0))
        {
            return false;
        }
        Close(io_setup.m_socket);
        Close(io_setup.m_endedWrite);
        const long null = Call(SYS_openat, AT_FDCWD, Arg("/dev/null"), O_RDWR);
        for (long standard = 0; standard < 3; ++standard)
        {
            if ((null < 0) || ((null != standard) && (Raw(SYS_dup3, null, standard, 0) < 0)))
            {
                // Nothing to put there: at least none of the process's stays.
                Close(standard);
            }
        }
        if (2 < null)
        {
            Close(null);
        }
        const bool placed = (0 <= Raw(SYS_dup3, socket, io_setup.m_socketFd, O_CLOEXEC)) &&
                            (0 <= Raw(SYS_dup3, ended, ENDED_FD, O_CLOEXEC));
        Close(socket);
        Close(ended);
        return placed;
    }

    // A connected local packet socket (what the two sockets of a request are).
    bool IsPacketSocket(int in_fd)
    {
        int value = 0;
        socklen_t size = sizeof(value);
        if ((Raw(SYS_getsockopt, in_fd, SOL_SOCKET, SO_DOMAIN, Arg(&value), Arg(&size)) < 0) ||
            (AF_UNIX != value))
        {
            return false;
        }
        size = sizeof(value);
        if ((Raw(SYS_getsockopt, in_fd, SOL_SOCKET, SO_TYPE, Arg(&value), Arg(&size)) < 0) ||
            (SOCK_SEQPACKET != value))
        {
            return false;
        }
        sockaddr_un peer;
        socklen_t peerSize = sizeof(peer);
        return 0 <= Raw(SYS_getpeername, in_fd, Arg(&peer), Arg(&peerSize));
    }

    long FileKind(int in_fd, long& out_size)
    {
        struct stat status;
        if (Raw(SYS_fstat, in_fd, Arg(&status)) < 0)
        {
            return -1;
        }
        out_size = status.st_size;
        return (long)(status.st_mode & S_IFMT);
    }

    namespace
    {
        cmsghdr* NextHeader(msghdr& in_message, cmsghdr* in_header)
        {
            if (in_header->cmsg_len < sizeof(cmsghdr))
            {
                return nullptr;
            }
            auto* const next = reinterpret_cast<unsigned char*>(in_header) + CMSG_ALIGN(in_header->cmsg_len);
            auto* const end = static_cast<unsigned char*>(in_message.msg_control) + in_message.msg_controllen;
            if ((next + sizeof(cmsghdr)) > end)
            {
                return nullptr;
            }
            auto* const header = reinterpret_cast<cmsghdr*>(next);
            return ((next + CMSG_ALIGN(header->cmsg_len)) > end) ? nullptr : header;
        }
    }

    // One message from the broker's socket, with the descriptors it carried (close-on-exec)
    // and the credentials the kernel attached to it (SO_PASSCRED, set by the process).
    void Receive(int in_socket, Request& out_request)
    {
        iovec data;
        data.iov_base = &out_request.m_what;
        data.iov_len = 1;
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(MOST_CARRIED * sizeof(int))];
        msghdr message;
        message.msg_name = nullptr;
        message.msg_namelen = 0;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        message.msg_flags = 0;
        out_request.m_what = 0;
        out_request.m_count = 0;
        out_request.m_credentials = false;
        out_request.m_senderPid = 0;
        out_request.m_got = Call(SYS_recvmsg, in_socket, Arg(&message), MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        out_request.m_flags = message.msg_flags;
        if (out_request.m_got < 0)
        {
            return;
        }
        for (cmsghdr* header = (message.msg_controllen < sizeof(cmsghdr)) ? nullptr : CMSG_FIRSTHDR(&message);
             nullptr != header; header = NextHeader(message, header))
        {
            if (SOL_SOCKET != header->cmsg_level)
            {
                continue;
            }
            if ((SCM_RIGHTS == header->cmsg_type) && (header->cmsg_len >= CMSG_LEN(0)))
            {
                const unsigned long carried = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (unsigned long i = 0; i < carried; ++i)
                {
                    int fd = -1;
                    CopyBytes(&fd, CMSG_DATA(header) + (i * sizeof(int)), sizeof(int));
                    if (out_request.m_count < MOST_CARRIED)
                    {
                        out_request.m_fds[out_request.m_count++] = fd;
                    }
                    else
                    {
                        Close(fd);
                    }
                }
            }
            else if ((SCM_CREDENTIALS == header->cmsg_type) && (header->cmsg_len >= CMSG_LEN(sizeof(ucred))))
            {
                ucred sender;
                CopyBytes(&sender, CMSG_DATA(header), sizeof(sender));
                out_request.m_credentials = true;
                out_request.m_senderPid = sender.pid;
            }
        }
    }

    void CloseCarried(const Request& in_request, int in_from)
    {
        for (int i = in_from; i < in_request.m_count; ++i)
        {
            Close(in_request.m_fds[i]);
        }
    }
}
#endif
