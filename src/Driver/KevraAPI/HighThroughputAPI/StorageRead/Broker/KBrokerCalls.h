// What the pieces of the broker's program (KBrokerProgram.h) share: its system calls, made
// without the C library, the texts it tells on a status socket, a request as it came, and the
// functions one piece calls in another. Compiled freestanding with them (driver/CMakeLists.txt).
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_BROKER_KBROKERCALLS_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_BROKER_KBROKERCALLS_H

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Broker/KBrokerProgram.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>

#if DROVO_BROKER_FORM_TESTED
namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Broker::Program
{
    // The descriptor the broker keeps beside its socket: the write end of its "ended" pipe.
    inline constexpr int ENDED_FD = 4;
    // At most this many descriptors are looked at in a request (more are refused, and the
    // kernel closes what does not fit).
    inline constexpr int MOST_CARRIED = 8;
    // Where neither close_range nor /proc/self/fd can be used, the numbers closed one by one:
    // those below the soft descriptor limit, at most the kernel's default ceiling (fs.nr_open).
    inline constexpr unsigned long MOST_CLOSED_BY_NUMBER = 1UL << 20;
    inline constexpr unsigned long MOST_GROUPS = 65536;
    inline constexpr unsigned long ALL_SIGNALS = ~0UL;
    inline constexpr unsigned long SIGNAL_SET_SIZE = sizeof(unsigned long);
    inline constexpr unsigned long KERNEL_SA_RESTORER = 0x04000000UL;
    // An exit status of a helper that was refused before its exec, and of one whose exec failed.
    inline constexpr int HELPER_REFUSED = 126;
    inline constexpr int HELPER_NOT_RUN = 127;

    inline long Raw(long in_number, long in_a = 0, long in_b = 0, long in_c = 0, long in_d = 0, long in_e = 0,
                    long in_f = 0)
    {
        register long r10 __asm__("r10") = in_d;
        register long r8 __asm__("r8") = in_e;
        register long r9 __asm__("r9") = in_f;
        long result = in_number;
        __asm__ volatile("syscall"
                         : "+a"(result)
                         : "D"(in_a), "S"(in_b), "d"(in_c), "r"(r10), "r"(r8), "r"(r9)
                         : "rcx", "r11", "memory");
        return result;
    }

    template <typename T>
    long Arg(T in_value)
    {
        return (long)(in_value);
    }

    // A call that a signal may cut short is made again (every signal is blocked outside the
    // broker's one wait, so this is for a stop and continue).
    inline long Call(long in_number, long in_a = 0, long in_b = 0, long in_c = 0, long in_d = 0, long in_e = 0)
    {
        long result = 0;
        do
        {
            result = Raw(in_number, in_a, in_b, in_c, in_d, in_e);
        } while (-EINTR == result);
        return result;
    }

    inline void Close(long in_fd)
    {
        Raw(SYS_close, in_fd);
    }

    [[noreturn]] inline void ExitGroup(int in_status)
    {
        for (;;)
        {
            Raw(SYS_exit_group, in_status);
        }
    }

    inline unsigned long Length(const char* in_text)
    {
        unsigned long length = 0;
        while ('\0' != in_text[length])
        {
            ++length;
        }
        return length;
    }

    inline bool Same(const char* in_a, unsigned long in_aLength, const char* in_b)
    {
        unsigned long i = 0;
        for (; (i < in_aLength) && ('\0' != in_b[i]); ++i)
        {
            if (in_a[i] != in_b[i])
            {
                return false;
            }
        }
        return (i == in_aLength) && ('\0' == in_b[i]);
    }

    inline void CopyBytes(void* out_to, const void* in_from, unsigned long in_size)
    {
        auto* to = static_cast<volatile unsigned char*>(out_to);
        const auto* from = static_cast<const unsigned char*>(in_from);
        for (unsigned long i = 0; i < in_size; ++i)
        {
            to[i] = from[i];
        }
    }

    // A message told on a status socket.
    struct Text
    {
        char m_chars[600];
        unsigned long m_size;
    };

    inline void Begin(Text& out_text)
    {
        out_text.m_size = 0;
    }

    inline void Add(Text& io_text, const char* in_piece)
    {
        for (; ('\0' != *in_piece) && (io_text.m_size < sizeof(io_text.m_chars)); ++in_piece)
        {
            io_text.m_chars[io_text.m_size++] = *in_piece;
        }
    }

    inline void AddNumber(Text& io_text, long in_number)
    {
        char digits[24];
        int count = 0;
        unsigned long left = (in_number < 0) ? (0UL - (unsigned long)in_number) : (unsigned long)in_number;
        do
        {
            digits[count++] = (char)('0' + (left % 10));
            left /= 10;
        } while (0 != left);
        if ((in_number < 0) && (io_text.m_size < sizeof(io_text.m_chars)))
        {
            io_text.m_chars[io_text.m_size++] = '-';
        }
        while ((0 < count) && (io_text.m_size < sizeof(io_text.m_chars)))
        {
            io_text.m_chars[io_text.m_size++] = digits[--count];
        }
    }

    // The name of a system call's error (its negative result), as the process side reports them.
    // A switch, not a table of pointers: the broker keeps no writable mapping of its file.
    inline void AddError(Text& io_text, long in_result)
    {
        const char* name = nullptr;
        switch (-in_result)
        {
            case EPERM: name = "EPERM"; break;
            case ENOENT: name = "ENOENT"; break;
            case EIO: name = "EIO"; break;
            case E2BIG: name = "E2BIG"; break;
            case ENOEXEC: name = "ENOEXEC"; break;
            case EBADF: name = "EBADF"; break;
            case EAGAIN: name = "EAGAIN"; break;
            case ENOMEM: name = "ENOMEM"; break;
            case EACCES: name = "EACCES"; break;
            case EFAULT: name = "EFAULT"; break;
            case ENOTDIR: name = "ENOTDIR"; break;
            case EISDIR: name = "EISDIR"; break;
            case EINVAL: name = "EINVAL"; break;
            case ENFILE: name = "ENFILE"; break;
            case EMFILE: name = "EMFILE"; break;
            case ETXTBSY: name = "ETXTBSY"; break;
            case ENOSYS: name = "ENOSYS"; break;
            case ELOOP: name = "ELOOP"; break;
            case ENAMETOOLONG: name = "ENAMETOOLONG"; break;
            case ENOTSOCK: name = "ENOTSOCK"; break;
            case ENOPROTOOPT: name = "ENOPROTOOPT"; break;
            case ENOTCONN: name = "ENOTCONN"; break;
            default: break;
        }
        if (nullptr != name)
        {
            Add(io_text, name);
            return;
        }
        Add(io_text, "error ");
        AddNumber(io_text, -in_result);
    }

    // Tells a helper's end, or why it was not started, on its status socket, and closes it.
    inline void Tell(int in_status, const Text& in_text)
    {
        Raw(SYS_sendto, in_status, Arg(in_text.m_chars), (long)in_text.m_size, MSG_NOSIGNAL | MSG_DONTWAIT, 0, 0);
        Close(in_status);
    }

    struct DirectoryEntry
    {
        unsigned long m_inode;
        long m_offset;
        unsigned short m_length;
        unsigned char m_type;
        char m_name[1];
    };

    inline bool ReadHex(const char*& io_at, const char* in_end, unsigned long& out_value)
    {
        out_value = 0;
        const char* const from = io_at;
        for (; io_at < in_end; ++io_at)
        {
            const char c = *io_at;
            const int digit = (('0' <= c) && (c <= '9'))   ? (c - '0')
                              : (('a' <= c) && (c <= 'f')) ? (c - 'a' + 10)
                                                           : -1;
            if (digit < 0)
            {
                break;
            }
            out_value = (out_value << 4) | (unsigned long)digit;
        }
        return io_at != from;
    }

    inline bool ReadDecimal(const char*& io_at, const char* in_end, unsigned long& out_value)
    {
        out_value = 0;
        const char* const from = io_at;
        for (; (io_at < in_end) && ('0' <= *io_at) && (*io_at <= '9'); ++io_at)
        {
            out_value = (out_value * 10) + (unsigned long)(*io_at - '0');
        }
        return io_at != from;
    }

    // Requests ---------------------------------------------------------------------------------

    enum Carried
    {
        CONTROL = 0,
        STATUS = 1,
        ENVIRONMENT = 2,
        FOLDER = 3,
        STANDARD_ERROR = 4,
        ASKED = 5
    };

    struct Request
    {
        long m_got;
        char m_what;
        int m_flags;
        int m_fds[MOST_CARRIED];
        int m_count;
        bool m_credentials;
        int m_senderPid;
    };

    // Descriptors (KBrokerDescriptors.cpp) ----------------------------------------------------

    // io_keep sorted, without repeats; its count.
    int SortKept(int* io_keep, int in_count);

    // Closes every descriptor but those kept (sorted, without repeats): with close_range; where
    // that call is missing (before Linux 5.9) or refused (a seccomp profile), each one listed in
    // /proc/self/fd; without /proc, every number below the soft limit.
    void CloseAllBut(BrokerSetup& io_setup, const int* in_keep, int in_count);

    // The broker's descriptors: /dev/null on 0, 1 and 2, its socket on 3 and the "ended" pipe's
    // write end on 4, nothing else of the process's (a pipe the application waits to see closed,
    // its standard error that a pipeline reads to its end, a lock, a socket, a number the process
    // reuses). Each helper gets its own requester's standard error. False when it cannot hold
    // its own.
    bool ArrangeDescriptors(BrokerSetup& io_setup);

    // A connected local packet socket (what the two sockets of a request are).
    bool IsPacketSocket(int in_fd);

    long FileKind(int in_fd, long& out_size);

    // One message from the broker's socket, with the descriptors it carried (close-on-exec)
    // and the credentials the kernel attached to it (SO_PASSCRED, set by the process).
    void Receive(int in_socket, Request& out_request);

    void CloseCarried(const Request& in_request, int in_from);

    // Requesters (KBrokerRequester.cpp) -------------------------------------------------------

    void BeginRefusal(Text& out_text);

    // Why the request is refused (in io_text, after BeginRefusal), or nothing when it is whole:
    // two sockets, a regular file within the bound, a folder, all looked at before any is used.
    bool Refused(const Request& in_request, char in_asking, Text& io_text);

    // In the helper, a copy of the broker: it takes the asking process's folder, identity and
    // environment, keeps only its control socket (as the broker's socket number), the standard
    // ones and, until its exec, its status socket (ENDED_FD, close-on-exec, in place of the
    // broker's own), and becomes the helper program.
    [[noreturn]] void RunHelper(BrokerSetup& io_setup, const Request& in_request);

    // Signals (KBrokerProgram.cpp) -------------------------------------------------------------

    // A new program's signals: every disposition the default, none blocked.
    void DefaultSignals();
}
#endif

#endif
