// Compiled freestanding (driver/CMakeLists.txt): everything here runs where the application's
// memory is gone or about to be, so it makes system calls itself and calls nothing outside this
// object (no C library, no errno, no thread-local storage, no sanitizer runtime). The declarations
// of the system headers below are used for their constants and structures only.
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

#define DROVO_BROKER_TEXT(x) #x
#define DROVO_BROKER_NUMBER(x) DROVO_BROKER_TEXT(x)

// Two pieces that C++ cannot say. DrovoBrokerCloneOnStack(flags, stack top, function, argument):
// clone with a new stack on which the child calls the function and exits with what it returns;
// the parent gets the child's id or -errno. DrovoBrokerSignalReturn: the return from a signal
// handler, which the kernel needs on x86_64 (there is no C library to lend its own). Written for the
// processor the tests run on only (KBrokerProgram.h): elsewhere no broker is made.
#if DROVO_BROKER_FORM_TESTED
__asm__(".pushsection .text\n"
        ".p2align 4\n"
        ".type DrovoBrokerCloneOnStack, @function\n"
        "DrovoBrokerCloneOnStack:\n"
        "  andq $-16, %rsi\n"
        "  subq $16, %rsi\n"
        "  movq %rdx, 0(%rsi)\n"
        "  movq %rcx, 8(%rsi)\n"
        "  xorl %edx, %edx\n"
        "  xorl %r10d, %r10d\n"
        "  xorl %r8d, %r8d\n"
        "  movl $" DROVO_BROKER_NUMBER(SYS_clone) ", %eax\n"
        "  syscall\n"
        "  testq %rax, %rax\n"
        "  jnz 1f\n"
        "  xorl %ebp, %ebp\n"
        "  popq %rax\n"
        "  popq %rdi\n"
        "  callq *%rax\n"
        "  movq %rax, %rdi\n"
        "  movl $" DROVO_BROKER_NUMBER(SYS_exit) ", %eax\n"
        "  syscall\n"
        "  hlt\n"
        "1:\n"
        "  ret\n"
        ".size DrovoBrokerCloneOnStack, .-DrovoBrokerCloneOnStack\n"
        ".p2align 4\n"
        ".type DrovoBrokerSignalReturn, @function\n"
        "DrovoBrokerSignalReturn:\n"
        "  movl $" DROVO_BROKER_NUMBER(SYS_rt_sigreturn) ", %eax\n"
        "  syscall\n"
        "  hlt\n"
        ".size DrovoBrokerSignalReturn, .-DrovoBrokerSignalReturn\n"
        ".popsection\n");

extern "C" __attribute__((visibility("hidden"))) long DrovoBrokerCloneOnStack(unsigned long in_flags, void* in_stackTop,
                                                                             int (*in_function)(void*), void* in_argument);
extern "C" __attribute__((visibility("hidden"))) void DrovoBrokerSignalReturn();

#undef DROVO_BROKER_NUMBER
#undef DROVO_BROKER_TEXT

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Broker
{
    namespace
    {
        // The descriptor the broker keeps beside its socket: the write end of its "ended" pipe.
        constexpr int ENDED_FD = 4;
        // At most this many descriptors are looked at in a request (more are refused, and the
        // kernel closes what does not fit).
        constexpr int MOST_CARRIED = 8;
        // Where neither close_range nor /proc/self/fd can be used, the numbers closed one by one:
        // those below the soft descriptor limit, at most the kernel's default ceiling (fs.nr_open).
        constexpr unsigned long MOST_CLOSED_BY_NUMBER = 1UL << 20;
        constexpr unsigned long MOST_GROUPS = 65536;
        constexpr unsigned long ALL_SIGNALS = ~0UL;
        constexpr unsigned long SIGNAL_SET_SIZE = sizeof(unsigned long);
        constexpr unsigned long KERNEL_SA_RESTORER = 0x04000000UL;
        // An exit status of a helper that was refused before its exec, and of one whose exec failed.
        constexpr int HELPER_REFUSED = 126;
        constexpr int HELPER_NOT_RUN = 127;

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
        long Call(long in_number, long in_a = 0, long in_b = 0, long in_c = 0, long in_d = 0, long in_e = 0)
        {
            long result = 0;
            do
            {
                result = Raw(in_number, in_a, in_b, in_c, in_d, in_e);
            } while (-EINTR == result);
            return result;
        }

        void Close(long in_fd)
        {
            Raw(SYS_close, in_fd);
        }

        [[noreturn]] void ExitGroup(int in_status)
        {
            for (;;)
            {
                Raw(SYS_exit_group, in_status);
            }
        }

        unsigned long Length(const char* in_text)
        {
            unsigned long length = 0;
            while ('\0' != in_text[length])
            {
                ++length;
            }
            return length;
        }

        bool Same(const char* in_a, unsigned long in_aLength, const char* in_b)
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

        void CopyBytes(void* out_to, const void* in_from, unsigned long in_size)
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

        void Begin(Text& out_text)
        {
            out_text.m_size = 0;
        }

        void Add(Text& io_text, const char* in_piece)
        {
            for (; ('\0' != *in_piece) && (io_text.m_size < sizeof(io_text.m_chars)); ++in_piece)
            {
                io_text.m_chars[io_text.m_size++] = *in_piece;
            }
        }

        void AddNumber(Text& io_text, long in_number)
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
        void AddError(Text& io_text, long in_result)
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
        void Tell(int in_status, const Text& in_text)
        {
            Raw(SYS_sendto, in_status, Arg(in_text.m_chars), (long)in_text.m_size, MSG_NOSIGNAL | MSG_DONTWAIT, 0, 0);
            Close(in_status);
        }

        // Descriptors ----------------------------------------------------------------------------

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

        struct DirectoryEntry
        {
            unsigned long m_inode;
            long m_offset;
            unsigned short m_length;
            unsigned char m_type;
            char m_name[1];
        };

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

        // Memory -----------------------------------------------------------------------------------

        struct MapLine
        {
            unsigned long m_start;
            unsigned long m_end;
            unsigned long m_device;
            unsigned long m_inode;
            bool m_writable;
            const char* m_path;
            unsigned long m_pathLength;
        };

        bool ReadHex(const char*& io_at, const char* in_end, unsigned long& out_value)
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

        bool ReadDecimal(const char*& io_at, const char* in_end, unsigned long& out_value)
        {
            out_value = 0;
            const char* const from = io_at;
            for (; (io_at < in_end) && ('0' <= *io_at) && (*io_at <= '9'); ++io_at)
            {
                out_value = (out_value * 10) + (unsigned long)(*io_at - '0');
            }
            return io_at != from;
        }

        bool Skip(const char*& io_at, const char* in_end, char in_expected)
        {
            if ((io_at < in_end) && (in_expected == *io_at))
            {
                ++io_at;
                return true;
            }
            return false;
        }

        void SkipSpaces(const char*& io_at, const char* in_end)
        {
            while ((io_at < in_end) && (' ' == *io_at))
            {
                ++io_at;
            }
        }

        // "start-end perms offset major:minor inode   path"
        bool ParseMapLine(const char* in_line, const char* in_end, MapLine& out_line)
        {
            const char* at = in_line;
            unsigned long offset = 0;
            unsigned long major = 0;
            unsigned long minor = 0;
            if (!ReadHex(at, in_end, out_line.m_start) || !Skip(at, in_end, '-') ||
                !ReadHex(at, in_end, out_line.m_end) || !Skip(at, in_end, ' '))
            {
                return false;
            }
            out_line.m_writable = ((at + 1) < in_end) && ('w' == at[1]);
            while ((at < in_end) && (' ' != *at))
            {
                ++at;
            }
            SkipSpaces(at, in_end);
            if (!ReadHex(at, in_end, offset) || !Skip(at, in_end, ' ') || !ReadHex(at, in_end, major) ||
                !Skip(at, in_end, ':') || !ReadHex(at, in_end, minor) || !Skip(at, in_end, ' ') ||
                !ReadDecimal(at, in_end, out_line.m_inode))
            {
                return false;
            }
            SkipSpaces(at, in_end);
            out_line.m_device = (major << 32) | minor;
            out_line.m_path = at;
            out_line.m_pathLength = (unsigned long)(in_end - at);
            return true;
        }

        // What the broker keeps of the process's memory: its setup region (and so its stack), the
        // read-only mappings of the file its own code was loaded from (this module's code and
        // constants: the broker's code has no writable data, so the module's data, which the
        // application writes, is let go of too), and the kernel's pages. Found on a first look,
        // from where its code lies.
        struct Keeping
        {
            unsigned long m_code;
            unsigned long m_codeStart;
            unsigned long m_codeEnd;
            unsigned long m_device;
            unsigned long m_inode;
            bool m_found;
        };

        bool KeptWhole(const Keeping& in_keeping, const MapLine& in_line)
        {
            if ((in_line.m_start <= in_keeping.m_code) && (in_keeping.m_code < in_line.m_end))
            {
                return true;
            }
            if (!in_line.m_writable && (0 != in_line.m_inode) && (in_keeping.m_inode == in_line.m_inode) &&
                (in_keeping.m_device == in_line.m_device))
            {
                return true;
            }
            return Same(in_line.m_path, in_line.m_pathLength, "[vdso]") ||
                   Same(in_line.m_path, in_line.m_pathLength, "[vvar]") ||
                   Same(in_line.m_path, in_line.m_pathLength, "[vvar_vclock]") ||
                   Same(in_line.m_path, in_line.m_pathLength, "[vsyscall]");
        }

        long Unmap(unsigned long in_start, unsigned long in_end)
        {
            return ((in_start < in_end) && (0 == Raw(SYS_munmap, (long)in_start, (long)(in_end - in_start)))) ? 1 : 0;
        }

        // One mapping: noted on the first look, else unmapped unless kept. The setup region is cut
        // out of the mapping it lies in (the kernel merges it with a neighbour of the same kind).
        long Handle(const BrokerSetup& in_setup, Keeping& io_keeping, bool in_looking, const MapLine& in_line)
        {
            if (in_looking)
            {
                if ((in_line.m_start <= io_keeping.m_code) && (io_keeping.m_code < in_line.m_end))
                {
                    io_keeping.m_codeStart = in_line.m_start;
                    io_keeping.m_codeEnd = in_line.m_end;
                    io_keeping.m_device = in_line.m_device;
                    io_keeping.m_inode = in_line.m_inode;
                    io_keeping.m_found = true;
                }
                return 0;
            }
            if (KeptWhole(io_keeping, in_line))
            {
                return 0;
            }
            const unsigned long regionStart = in_setup.m_regionStart;
            const unsigned long regionEnd = in_setup.m_regionEnd;
            if ((in_line.m_end <= regionStart) || (regionEnd <= in_line.m_start))
            {
                return Unmap(in_line.m_start, in_line.m_end);
            }
            return Unmap(in_line.m_start, regionStart) + Unmap(regionEnd, in_line.m_end);
        }

        // One reading of /proc/self/maps, a piece at a time (the kernel goes on from the address
        // it stopped at, whatever was unmapped meanwhile): what it unmapped, or -1 when the list
        // cannot be read.
        long MappingPass(BrokerSetup& io_setup, Keeping& io_keeping, bool in_looking)
        {
            const long maps = Call(SYS_openat, AT_FDCWD, Arg("/proc/self/maps"), O_RDONLY | O_CLOEXEC);
            if (maps < 0)
            {
                return -1;
            }
            char* const buffer = io_setup.m_scratch;
            unsigned long held = 0;
            long unmapped = 0;
            for (;;)
            {
                const long got = Call(SYS_read, maps, Arg(buffer + held), (long)(SCRATCH_SIZE - held));
                if (got <= 0)
                {
                    break;
                }
                held += (unsigned long)got;
                unsigned long lineStart = 0;
                for (unsigned long i = 0; i < held; ++i)
                {
                    if ('\n' == buffer[i])
                    {
                        MapLine line;
                        if (ParseMapLine(buffer + lineStart, buffer + i, line))
                        {
                            unmapped += Handle(io_setup, io_keeping, in_looking, line);
                        }
                        lineStart = i + 1;
                    }
                }
                if ((0 == lineStart) && (SCRATCH_SIZE == held))
                {
                    // A line longer than any the kernel writes: passed over.
                    held = 0;
                    continue;
                }
                for (unsigned long i = lineStart; i < held; ++i)
                {
                    buffer[i - lineStart] = buffer[i];
                }
                held -= lineStart;
            }
            Close(maps);
            return unmapped;
        }

        // Lets go of every mapping of the process's but those kept, so that the broker holds no
        // copy of a page the application writes or frees later (the copy the clone made is shared
        // until then). Mappings may change under the reading: it is read again until a pass unmaps
        // nothing. Without /proc the broker cannot tell its own pages from the application's, and
        // keeps them all (as before: the application's later writes are copied for it).
        void LetGoOfTheProcessMemory(BrokerSetup& io_setup)
        {
            Keeping keeping;
            keeping.m_code = reinterpret_cast<unsigned long>(&LetGoOfTheProcessMemory);
            keeping.m_codeStart = 0;
            keeping.m_codeEnd = 0;
            keeping.m_device = 0;
            keeping.m_inode = 0;
            keeping.m_found = false;
            if ((MappingPass(io_setup, keeping, true) < 0) || !keeping.m_found)
            {
                return;
            }
            for (int pass = 0; pass < 16; ++pass)
            {
                if (MappingPass(io_setup, keeping, false) <= 0)
                {
                    break;
                }
            }
        }

        // Signals ----------------------------------------------------------------------------------

        struct KernelSignalAction
        {
            void (*m_handler)(int);
            unsigned long m_flags;
            void (*m_restorer)();
            unsigned long m_mask;
        };

        // Its only work is to cut the broker's wait short (ppoll returns EINTR).
        void NoteChildEnd(int)
        {
        }

        void SetDispositions(void (*in_handler)(int))
        {
            KernelSignalAction byDefault;
            byDefault.m_handler = in_handler;
            byDefault.m_flags = KERNEL_SA_RESTORER;
            byDefault.m_restorer = &DrovoBrokerSignalReturn;
            byDefault.m_mask = 0;
            for (long signal = 1; signal <= 64; ++signal)
            {
                if ((SIGKILL != signal) && (SIGSTOP != signal))
                {
                    Raw(SYS_rt_sigaction, signal, Arg(&byDefault), 0, (long)SIGNAL_SET_SIZE);
                }
            }
        }

        // Every signal is blocked but while the broker waits, when a helper's end (SIGCHLD) wakes
        // it: no signal of the application's (a hang-up, a Ctrl-C, one it ignores or handles) ends
        // it, and its wait holds no descriptor for the helpers' ends. The application's handlers,
        // whose code is gone, are let go of too (a fault the broker met would end it all the same).
        bool BlockSignals()
        {
            const unsigned long all = ALL_SIGNALS;
            if (Raw(SYS_rt_sigprocmask, SIG_SETMASK, Arg(&all), 0, (long)SIGNAL_SET_SIZE) < 0)
            {
                return false;
            }
            SetDispositions(nullptr);
            // The process's alternate stack is not the broker's (no handler of its own uses one).
            stack_t none;
            none.ss_sp = nullptr;
            none.ss_flags = SS_DISABLE;
            none.ss_size = 0;
            Raw(SYS_sigaltstack, Arg(&none), 0);
            KernelSignalAction child;
            child.m_handler = &NoteChildEnd;
            child.m_flags = KERNEL_SA_RESTORER | SA_NOCLDSTOP;
            child.m_restorer = &DrovoBrokerSignalReturn;
            child.m_mask = ALL_SIGNALS;
            return 0 <= Raw(SYS_rt_sigaction, SIGCHLD, Arg(&child), 0, (long)SIGNAL_SET_SIZE);
        }

        // A new program's signals: every disposition the default, none blocked.
        void DefaultSignals()
        {
            SetDispositions(nullptr);
            const unsigned long none = 0;
            Raw(SYS_rt_sigprocmask, SIG_SETMASK, Arg(&none), 0, (long)SIGNAL_SET_SIZE);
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

        void BeginRefusal(Text& out_text)
        {
            Begin(out_text);
            Add(out_text, "the storage read broker refused the request: ");
        }

        // Why the request is refused (in io_text, after BeginRefusal), or nothing when it is whole:
        // two sockets, a regular file within the bound, a folder, all looked at before any is used.
        bool Refused(const Request& in_request, char in_asking, Text& io_text)
        {
            if ((1 != in_request.m_got) || (in_asking != in_request.m_what) || (0 != (in_request.m_flags & MSG_TRUNC)))
            {
                Add(io_text, "it is not a helper request");
                return true;
            }
            if ((ASKED != in_request.m_count) || (0 != (in_request.m_flags & MSG_CTRUNC)))
            {
                Add(io_text, "it carried ");
                AddNumber(io_text, in_request.m_count);
                Add(io_text, (0 != (in_request.m_flags & MSG_CTRUNC)) ? " descriptors or more" : " descriptors");
                Add(io_text, " where 5 are asked for");
                return true;
            }
            if (!IsPacketSocket(in_request.m_fds[CONTROL]))
            {
                Add(io_text, "its control socket is not a connected local packet socket");
                return true;
            }
            long size = 0;
            if (S_IFREG != FileKind(in_request.m_fds[ENVIRONMENT], size))
            {
                Add(io_text, "its environment is not a regular file");
                return true;
            }
            if ((size < 0) || ((unsigned long)size > MOST_ENVIRONMENT))
            {
                Add(io_text, "its environment is larger than 1 MiB");
                return true;
            }
            if (S_IFDIR != FileKind(in_request.m_fds[FOLDER], size))
            {
                Add(io_text, "its working folder is not a folder");
                return true;
            }
            // Any kind of file may be a standard error (a terminal, a pipe, a socket, a file).
            if (FileKind(in_request.m_fds[STANDARD_ERROR], size) < 0)
            {
                Add(io_text, "its standard error is not an open file");
                return true;
            }
            // The helper takes the identity the kernel recorded on the control socket: that of
            // the process that made the pair, which must be the one that asks (a socket connected
            // to another process, a server's, would name that process's).
            ucred maker;
            socklen_t makerSize = sizeof(maker);
            if (!in_request.m_credentials ||
                (Raw(SYS_getsockopt, in_request.m_fds[CONTROL], SOL_SOCKET, SO_PEERCRED, Arg(&maker),
                     Arg(&makerSize)) < 0) ||
                (maker.pid != in_request.m_senderPid))
            {
                Add(io_text, "its control socket was not made by the process that asked");
                return true;
            }
            return false;
        }

        // The helper ------------------------------------------------------------------------------

        [[noreturn]] void RefuseHelper(int in_status, const Text& in_text)
        {
            Tell(in_status, in_text);
            ExitGroup(HELPER_REFUSED);
        }

        void BeginIdentity(Text& out_text, unsigned long in_uid, unsigned long in_gid)
        {
            Begin(out_text);
            Add(out_text, "the storage read helper cannot run as user ");
            AddNumber(out_text, (long)in_uid);
            Add(out_text, " (group ");
            AddNumber(out_text, (long)in_gid);
            Add(out_text, "): ");
        }

        // The process that made the control socket, as the kernel recorded it.
        bool PeerOf(int in_control, ucred& out_peer)
        {
            socklen_t size = sizeof(out_peer);
            return 0 <= Raw(SYS_getsockopt, in_control, SOL_SOCKET, SO_PEERCRED, Arg(&out_peer), Arg(&size));
        }

        // The helper runs as the process it serves: its user, group and groups, taken where they
        // differ from the broker's (which only a broker allowed to change them, root, can do).
        void TakeIdentity(int in_control, int in_status)
        {
            ucred peer;
            Text text;
            if (!PeerOf(in_control, peer))
            {
                Begin(text);
                Add(text, "the storage read helper cannot tell the asking process's user");
                RefuseHelper(in_status, text);
            }
            const long place = Raw(SYS_mmap, 0, (long)(2 * MOST_GROUPS * sizeof(gid_t)), PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if ((place < 0) && (place > -4096))
            {
                BeginIdentity(text, peer.uid, peer.gid);
                Add(text, "no memory for its groups (");
                AddError(text, place);
                Add(text, ")");
                RefuseHelper(in_status, text);
            }
            auto* const peerGroups = reinterpret_cast<gid_t*>(place);
            gid_t* const ownGroups = peerGroups + MOST_GROUPS;
            socklen_t groupsSize = (socklen_t)(MOST_GROUPS * sizeof(gid_t));
            const long peerRead =
                Raw(SYS_getsockopt, in_control, SOL_SOCKET, SO_PEERGROUPS, Arg(peerGroups), Arg(&groupsSize));
            const long ownCount = Raw(SYS_getgroups, (long)MOST_GROUPS, Arg(ownGroups));
            if ((peerRead < 0) || (ownCount < 0))
            {
                BeginIdentity(text, peer.uid, peer.gid);
                Add(text, "its groups cannot be read (");
                AddError(text, (peerRead < 0) ? peerRead : ownCount);
                Add(text, ")");
                RefuseHelper(in_status, text);
            }
            const long peerCount = (long)(groupsSize / sizeof(gid_t));
            uid_t real = 0;
            uid_t effective = 0;
            uid_t saved = 0;
            gid_t realGroup = 0;
            gid_t effectiveGroup = 0;
            gid_t savedGroup = 0;
            Raw(SYS_getresuid, Arg(&real), Arg(&effective), Arg(&saved));
            Raw(SYS_getresgid, Arg(&realGroup), Arg(&effectiveGroup), Arg(&savedGroup));
            // Both lists come sorted from the kernel.
            bool differs = (effective != peer.uid) || (effectiveGroup != peer.gid) || (ownCount != peerCount);
            for (long i = 0; !differs && (i < peerCount); ++i)
            {
                differs = (peerGroups[i] != ownGroups[i]);
            }
            if (differs)
            {
                const char* step = "setgroups";
                long result = Raw(SYS_setgroups, peerCount, Arg(peerGroups));
                if (0 == result)
                {
                    step = "setresgid";
                    result = Raw(SYS_setresgid, (long)peer.gid, (long)peer.gid, (long)peer.gid);
                }
                if (0 == result)
                {
                    step = "setresuid";
                    result = Raw(SYS_setresuid, (long)peer.uid, (long)peer.uid, (long)peer.uid);
                }
                if (0 != result)
                {
                    BeginIdentity(text, peer.uid, peer.gid);
                    Add(text, "the broker, running as user ");
                    AddNumber(text, (long)effective);
                    Add(text, ", may not take that identity (");
                    Add(text, step);
                    Add(text, ": ");
                    AddError(text, result);
                    Add(text, ")");
                    RefuseHelper(in_status, text);
                }
            }
            Raw(SYS_munmap, place, (long)(2 * MOST_GROUPS * sizeof(gid_t)));
        }

        // What the kernel shows of a process's privileges (/proc/PID/status).
        struct Privileges
        {
            unsigned long m_inheritable;
            unsigned long m_permitted;
            unsigned long m_bounding;
            unsigned long m_ambient;
            unsigned long m_noNewPrivileges;
            unsigned long m_seccomp;
            // Its seccomp filters (Linux 5.9 and later), or -1 where the kernel does not say.
            long m_filters;
        };

        // The value of "NAME:\tVALUE" in a status text, hexadecimal or decimal; false when it is not
        // there.
        bool StatusField(const char* in_text, unsigned long in_size, const char* in_name, bool in_hex,
                         unsigned long& out_value)
        {
            const unsigned long nameLength = Length(in_name);
            for (unsigned long line = 0; line < in_size;)
            {
                unsigned long end = line;
                while ((end < in_size) && ('\n' != in_text[end]))
                {
                    ++end;
                }
                if (((line + nameLength + 1) < end) && Same(in_text + line, nameLength, in_name) &&
                    (':' == in_text[line + nameLength]))
                {
                    const char* at = in_text + line + nameLength + 1;
                    while ((at < (in_text + end)) && (('\t' == *at) || (' ' == *at)))
                    {
                        ++at;
                    }
                    return in_hex ? ReadHex(at, in_text + end, out_value) : ReadDecimal(at, in_text + end, out_value);
                }
                line = end + 1;
            }
            return false;
        }

        // Reads in_path whole into out_text (at most in_size bytes); its size, or -errno.
        long ReadWhole(const char* in_path, char* out_text, unsigned long in_size)
        {
            const long file = Call(SYS_openat, AT_FDCWD, Arg(in_path), O_RDONLY | O_CLOEXEC);
            if (file < 0)
            {
                return file;
            }
            unsigned long held = 0;
            long got = 0;
            while ((held < in_size) && (0 < (got = Call(SYS_read, file, Arg(out_text + held), (long)(in_size - held)))))
            {
                held += (unsigned long)got;
            }
            Close(file);
            return (got < 0) ? got : (long)held;
        }

        // "/proc/PID/NAME" (or "/proc/self/NAME" for 0).
        void ProcPath(char (&out_path)[64], long in_pid, const char* in_name)
        {
            Text text;
            Begin(text);
            Add(text, "/proc/");
            if (0 == in_pid)
            {
                Add(text, "self");
            }
            else
            {
                AddNumber(text, in_pid);
            }
            Add(text, "/");
            Add(text, in_name);
            const unsigned long size = (text.m_size < (sizeof(out_path) - 1)) ? text.m_size : (sizeof(out_path) - 1);
            CopyBytes(out_path, text.m_chars, size);
            out_path[size] = '\0';
        }

        // A process's privileges, read into in_place (in_size bytes); 0, or -errno.
        long PrivilegesOf(long in_pid, char* in_place, unsigned long in_size, Privileges& out_privileges)
        {
            char path[64];
            ProcPath(path, in_pid, "status");
            const long size = ReadWhole(path, in_place, in_size);
            if (size < 0)
            {
                return size;
            }
            const unsigned long held = (unsigned long)size;
            unsigned long filters = 0;
            out_privileges.m_filters = StatusField(in_place, held, "Seccomp_filters", false, filters) ? (long)filters : -1;
            return (StatusField(in_place, held, "CapInh", true, out_privileges.m_inheritable) &&
                    StatusField(in_place, held, "CapPrm", true, out_privileges.m_permitted) &&
                    StatusField(in_place, held, "CapBnd", true, out_privileges.m_bounding) &&
                    StatusField(in_place, held, "CapAmb", true, out_privileges.m_ambient) &&
                    StatusField(in_place, held, "NoNewPrivs", false, out_privileges.m_noNewPrivileges) &&
                    StatusField(in_place, held, "Seccomp", false, out_privileges.m_seccomp))
                       ? 0
                       : -EIO;
        }

        // The entry at in_index of the "NSpid:" list of a status text (a process's id in each pid
        // namespace, from the one /proc was mounted in down to its own), and how many there are.
        bool NamespacePid(const char* in_text, unsigned long in_size, unsigned long in_index, unsigned long& out_pid,
                          unsigned long& out_count)
        {
            const char* const end = in_text + in_size;
            const char* at = in_text;
            for (; at < end; ++at)
            {
                if (((at == in_text) || ('\n' == at[-1])) && ((end - at) > 6) && Same(at, 6, "NSpid:"))
                {
                    break;
                }
            }
            if (at >= end)
            {
                return false;
            }
            at += 6;
            out_count = 0;
            bool found = false;
            for (;;)
            {
                while ((at < end) && (('\t' == *at) || (' ' == *at)))
                {
                    ++at;
                }
                unsigned long pid = 0;
                if (!ReadDecimal(at, end, pid))
                {
                    break;
                }
                if (out_count == in_index)
                {
                    out_pid = pid;
                    found = true;
                }
                ++out_count;
            }
            return found;
        }

        // Where the requester (in_pid, as the broker's pid namespace numbers it) is under /proc: the
        // same number where /proc shows the broker's namespace; else (an application that made a pid
        // namespace of its own and kept the /proc it had) the process whose id at the broker's
        // level of namespaces is in_pid, found by its NSpid list. -errno where there is none.
        long RequesterInProc(long in_pid, char* in_place, unsigned long in_size)
        {
            char self[24];
            const long length = Raw(SYS_readlinkat, AT_FDCWD, Arg("/proc/self"), Arg(self), (long)sizeof(self) - 1);
            if (length < 0)
            {
                return length;
            }
            unsigned long shown = 0;
            const char* digits = self;
            if (!ReadDecimal(digits, self + length, shown))
            {
                return -EIO;
            }
            if ((long)shown == Raw(SYS_getpid))
            {
                return in_pid;
            }
            char path[64];
            ProcPath(path, 0, "status");
            const long ownSize = ReadWhole(path, in_place, in_size);
            unsigned long level = 0;
            unsigned long ignored = 0;
            if ((ownSize < 0) || !NamespacePid(in_place, (unsigned long)ownSize, 0, ignored, level) || (0 == level))
            {
                return (ownSize < 0) ? ownSize : -EIO;
            }
            const long folder = Call(SYS_openat, AT_FDCWD, Arg("/proc"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0)
            {
                return folder;
            }
            // The listing in the second half of the place, each status in the first.
            char* const listing = in_place + (in_size / 2);
            const unsigned long half = in_size / 2;
            long found = -ESRCH;
            long got = 0;
            while ((-ESRCH == found) && (0 < (got = Call(SYS_getdents64, folder, Arg(listing), (long)half))))
            {
                for (long at = 0; (at < got) && (-ESRCH == found);)
                {
                    const auto* entry = reinterpret_cast<const DirectoryEntry*>(listing + at);
                    if (0 == entry->m_length)
                    {
                        break;
                    }
                    at += entry->m_length;
                    const char* name = entry->m_name;
                    unsigned long number = 0;
                    if (!ReadDecimal(name, name + 16, number) || ('\0' != *name))
                    {
                        continue;
                    }
                    ProcPath(path, (long)number, "status");
                    const long size = ReadWhole(path, in_place, half);
                    unsigned long pid = 0;
                    unsigned long count = 0;
                    if ((0 < size) && NamespacePid(in_place, (unsigned long)size, level - 1, pid, count) &&
                        ((long)pid == in_pid))
                    {
                        found = (long)number;
                    }
                }
            }
            Close(folder);
            return (got < 0) ? got : found;
        }

        // 1 when in_name (a namespace or the root folder under /proc/PID) is the same object for
        // the requester as for this process, 0 when it differs, -errno when it cannot be told.
        long SameObject(long in_pid, const char* in_name)
        {
            char path[64];
            struct stat own;
            struct stat theirs;
            ProcPath(path, 0, in_name);
            const long ownResult = Raw(SYS_newfstatat, AT_FDCWD, Arg(path), Arg(&own), 0);
            if (ownResult < 0)
            {
                return ownResult;
            }
            ProcPath(path, in_pid, in_name);
            const long theirResult = Raw(SYS_newfstatat, AT_FDCWD, Arg(path), Arg(&theirs), 0);
            if (theirResult < 0)
            {
                return theirResult;
            }
            return ((own.st_dev == theirs.st_dev) && (own.st_ino == theirs.st_ino)) ? 1 : 0;
        }

        void BeginPrivilege(Text& out_text)
        {
            Begin(out_text);
            Add(out_text, "the storage read helper would hold a privilege its requester does not: ");
        }

        // A helper holds no privilege its requester does not, judged from what the kernel shows of
        // the process that made the control socket (never from the request): the same user
        // namespace and root folder (a sandbox's are not left through the helper), no capability
        // the requester lacks (a root helper gets the broker's bounding set at its exec; a helper
        // of another user none; the broker's ambient ones where it keeps its user), no bounding
        // capability the requester dropped, and its seccomp filters, which the broker can only
        // match (same count of filters inherited from the same process) or refuse. The requester's
        // no_new_privs is taken on. Judged in the copy before it changes its identity (the
        // namespace of another user's process is readable to root only), carried out after.
        // What JudgePrivileges found: a refusal, and whether the helper takes on no_new_privs.
        struct Judgement
        {
            Text m_refusal;
            bool m_refused;
            bool m_noNewPrivileges;
        };

        void Refuse(Judgement& io_judgement, const Text& in_text)
        {
            // Copied byte by byte: an assignment may become a call to memcpy, which the broker has not.
            CopyBytes(&io_judgement.m_refusal, &in_text, sizeof(in_text));
            io_judgement.m_refused = true;
        }

        void JudgePrivileges(int in_control, Judgement& out_judgement)
        {
            out_judgement.m_refused = false;
            out_judgement.m_noNewPrivileges = false;
            ucred peer;
            Text text;
            if (!PeerOf(in_control, peer))
            {
                Begin(text);
                Add(text, "the storage read helper cannot tell the asking process");
                Refuse(out_judgement, text);
                return;
            }
            constexpr unsigned long STATUS_SIZE = 256 * 1024;
            const long place =
                Raw(SYS_mmap, 0, (long)STATUS_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if ((place < 0) && (place > -4096))
            {
                BeginPrivilege(text);
                Add(text, "no memory to compare them (");
                AddError(text, place);
                Add(text, ")");
                Refuse(out_judgement, text);
                return;
            }
            Privileges own;
            Privileges theirs;
            const long requester = RequesterInProc(peer.pid, reinterpret_cast<char*>(place), STATUS_SIZE);
            long result = (requester < 0) ? requester : PrivilegesOf(0, reinterpret_cast<char*>(place), STATUS_SIZE, own);
            if (0 == result)
            {
                result = PrivilegesOf(requester, reinterpret_cast<char*>(place), STATUS_SIZE, theirs);
            }
            Raw(SYS_munmap, place, (long)STATUS_SIZE);
            if (0 != result)
            {
                BeginPrivilege(text);
                Add(text, "they cannot be read (status of process ");
                AddNumber(text, peer.pid);
                Add(text, ": ");
                AddError(text, result);
                Add(text, ")");
                Refuse(out_judgement, text);
                return;
            }
            const char* const objects[2][2] = {{"ns/user", "its user namespace differs"},
                                               {"root", "its root folder differs"}};
            for (const auto& object : objects)
            {
                const long same = SameObject(requester, object[0]);
                if (1 != same)
                {
                    BeginPrivilege(text);
                    if (0 == same)
                    {
                        Add(text, object[1]);
                    }
                    else
                    {
                        Add(text, "its ");
                        Add(text, object[0]);
                        Add(text, " cannot be compared (");
                        AddError(text, same);
                        Add(text, ")");
                    }
                    Refuse(out_judgement, text);
                    return;
                }
            }
            uid_t real = 0;
            uid_t effective = 0;
            uid_t saved = 0;
            Raw(SYS_getresuid, Arg(&real), Arg(&effective), Arg(&saved));
            const unsigned long helperPermitted = (0 == peer.uid)           ? (own.m_bounding | own.m_inheritable)
                                                  : (effective == peer.uid) ? own.m_ambient
                                                                            : 0UL;
            const char* gained = nullptr;
            if (0 != (helperPermitted & ~theirs.m_permitted))
            {
                gained = "capabilities it dropped";
            }
            else if (0 != (own.m_bounding & ~theirs.m_bounding))
            {
                gained = "capabilities it dropped from its bounding set";
            }
            else if ((0 != theirs.m_seccomp) && ((own.m_seccomp != theirs.m_seccomp) || (own.m_filters < 0) ||
                                                 (own.m_filters != theirs.m_filters)))
            {
                gained = (own.m_filters < 0) ? "its seccomp filter (which this kernel cannot compare)"
                                             : "freedom from a seccomp filter of its own";
            }
            if (nullptr != gained)
            {
                BeginPrivilege(text);
                Add(text, gained);
                Refuse(out_judgement, text);
                return;
            }
            out_judgement.m_noNewPrivileges = (0 != theirs.m_noNewPrivileges) && (0 == own.m_noNewPrivileges);
        }

        // The judgement carried out, once the helper has its identity (a refusal for want of that
        // identity is told first).
        void TakeNoMorePrivilegeThanTheRequester(const Judgement& in_judgement, int in_status)
        {
            if (in_judgement.m_refused)
            {
                RefuseHelper(in_status, in_judgement.m_refusal);
            }
            const long set = in_judgement.m_noNewPrivileges ? Raw(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) : 0;
            if (set < 0)
            {
                Text text;
                BeginPrivilege(text);
                Add(text, "no_new_privs cannot be set (");
                AddError(text, set);
                Add(text, ")");
                RefuseHelper(in_status, text);
            }
        }

        // The helper's environment: exactly the entries the asking process wrote (NUL-terminated
        // "NAME=value" strings), read whole within the bound (the file may have changed since it
        // was looked at), in a place of the helper's own.
        char** BuildEnvironment(int in_environment, int in_status)
        {
            constexpr unsigned long DATA_SIZE = (MOST_ENVIRONMENT + 1 + 15) & ~15UL;
            constexpr unsigned long SIZE = DATA_SIZE + ((MOST_ENVIRONMENT_ENTRIES + 1) * sizeof(char*));
            Text text;
            const long place = Raw(SYS_mmap, 0, (long)SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if ((place < 0) && (place > -4096))
            {
                Begin(text);
                Add(text, "the storage read helper has no memory for its environment (");
                AddError(text, place);
                Add(text, ")");
                RefuseHelper(in_status, text);
            }
            char* const data = reinterpret_cast<char*>(place);
            char** const entries = reinterpret_cast<char**>(place + (long)DATA_SIZE);
            unsigned long held = 0;
            for (;;)
            {
                const long got =
                    Call(SYS_pread64, in_environment, Arg(data + held), (long)(MOST_ENVIRONMENT + 1 - held), (long)held);
                if (got < 0)
                {
                    Begin(text);
                    Add(text, "the storage read helper cannot read its environment (");
                    AddError(text, got);
                    Add(text, ")");
                    RefuseHelper(in_status, text);
                }
                if (0 == got)
                {
                    break;
                }
                held += (unsigned long)got;
                if (held > MOST_ENVIRONMENT)
                {
                    Begin(text);
                    Add(text, "the storage read broker refused the request: its environment is larger than 1 MiB");
                    RefuseHelper(in_status, text);
                }
            }
            if ((0 < held) && ('\0' != data[held - 1]))
            {
                Begin(text);
                Add(text, "the storage read broker refused the request: its environment does not end with a NUL");
                RefuseHelper(in_status, text);
            }
            unsigned long count = 0;
            for (unsigned long at = 0; at < held;)
            {
                const unsigned long length = Length(data + at);
                if (0 < length)
                {
                    if (MOST_ENVIRONMENT_ENTRIES == count)
                    {
                        Begin(text);
                        Add(text, "the storage read broker refused the request: its environment has more than 4096 "
                                  "entries");
                        RefuseHelper(in_status, text);
                    }
                    entries[count++] = data + at;
                }
                at += length + 1;
            }
            entries[count] = nullptr;
            return entries;
        }

        // In the helper, a copy of the broker: it takes the asking process's folder, identity and
        // environment, keeps only its control socket (as the broker's socket number), the standard
        // ones and, until its exec, its status socket (ENDED_FD, close-on-exec, in place of the
        // broker's own), and becomes the helper program.
        [[noreturn]] void RunHelper(BrokerSetup& io_setup, const Request& in_request)
        {
            const int control = in_request.m_fds[CONTROL];
            const int status = in_request.m_fds[STATUS];
            Text text;
            // Its folder as the broker first (the asking process is there already, whatever its
            // user may search now), else as that user.
            long entered = Raw(SYS_fchdir, in_request.m_fds[FOLDER]);
            char** const environment = BuildEnvironment(in_request.m_fds[ENVIRONMENT], status);
            Judgement judgement;
            JudgePrivileges(control, judgement);
            TakeIdentity(control, status);
            TakeNoMorePrivilegeThanTheRequester(judgement, status);
            if (entered < 0)
            {
                entered = Raw(SYS_fchdir, in_request.m_fds[FOLDER]);
            }
            if (entered < 0)
            {
                Begin(text);
                Add(text, "the storage read helper cannot start in the asking process's working folder (");
                AddError(text, entered);
                Add(text, ")");
                RefuseHelper(status, text);
            }
            if ((Raw(SYS_dup3, status, ENDED_FD, O_CLOEXEC) < 0) || (Raw(SYS_dup3, control, io_setup.m_socketFd, 0) < 0) ||
                (Raw(SYS_dup3, in_request.m_fds[STANDARD_ERROR], 2, 0) < 0))
            {
                Begin(text);
                Add(text, "the storage read helper could not place its control socket and standard error");
                RefuseHelper(status, text);
            }
            int keep[5] = {0, 1, 2, io_setup.m_socketFd, ENDED_FD};
            CloseAllBut(io_setup, keep, SortKept(keep, 5));
            DefaultSignals();
            const long result = Raw(SYS_execve, Arg(io_setup.m_helperPath), Arg(io_setup.m_arguments), Arg(environment));
            Begin(text);
            Add(text, "the storage read helper could not be run: ");
            Add(text, io_setup.m_helperPath);
            Add(text, ": ");
            AddError(text, result);
            Tell(ENDED_FD, text);
            ExitGroup(HELPER_NOT_RUN);
        }

        // The broker -------------------------------------------------------------------------------

        void TellEnd(int in_status, long in_pid, int in_wait)
        {
            Text text;
            Begin(text);
            Add(text, "process ");
            AddNumber(text, in_pid);
            if (WIFSIGNALED(in_wait))
            {
                Add(text, " ended: killed by signal ");
                AddNumber(text, WTERMSIG(in_wait));
            }
            else
            {
                Add(text, " ended: exit status ");
                AddNumber(text, WEXITSTATUS(in_wait));
            }
            Tell(in_status, text);
        }

        // Reaps every helper that has ended and tells its end: the helpers that live, or -1 when
        // they cannot be reaped (the call refused).
        long Reap(BrokerSetup& io_setup)
        {
            int wait = 0;
            long ended = 0;
            while (0 < (ended = Call(SYS_wait4, -1, Arg(&wait), WNOHANG | __WALL, 0)))
            {
                for (unsigned long i = 0; i < MOST_HELPERS; ++i)
                {
                    if ((0 <= io_setup.m_status[i]) && (io_setup.m_pids[i] == ended))
                    {
                        TellEnd(io_setup.m_status[i], ended, wait);
                        io_setup.m_status[i] = -1;
                        break;
                    }
                }
            }
            if ((ended < 0) && (-ECHILD != ended))
            {
                return -1;
            }
            long living = 0;
            for (unsigned long i = 0; i < MOST_HELPERS; ++i)
            {
                living += (0 <= io_setup.m_status[i]) ? 1 : 0;
            }
            return living;
        }

        void Serve(BrokerSetup& io_setup, const Request& in_request)
        {
            Text text;
            BeginRefusal(text);
            const bool told = (STATUS < in_request.m_count) && IsPacketSocket(in_request.m_fds[STATUS]);
            if (Refused(in_request, io_setup.m_request, text))
            {
                if (told)
                {
                    Tell(in_request.m_fds[STATUS], text);
                    CloseCarried(in_request, STATUS + 1);
                    Close(in_request.m_fds[CONTROL]);
                }
                else
                {
                    CloseCarried(in_request, 0);
                }
                return;
            }
            if (!told)
            {
                CloseCarried(in_request, 0);
                return;
            }
            unsigned long place = 0;
            while ((place < MOST_HELPERS) && (0 <= io_setup.m_status[place]))
            {
                ++place;
            }
            long helper = -EAGAIN;
            if (MOST_HELPERS == place)
            {
                Begin(text);
                Add(text, "the broker could not start it: it serves as many helpers as it can (");
                AddNumber(text, (long)MOST_HELPERS);
                Add(text, ")");
            }
            else
            {
                // A copy of the (small) broker, which becomes the helper with exec.
                helper = Raw(SYS_clone, SIGCHLD, 0, 0, 0, 0);
                if (0 == helper)
                {
                    RunHelper(io_setup, in_request);
                }
                if (helper < 0)
                {
                    Begin(text);
                    Add(text, "the broker could not start it: ");
                    if (-EAGAIN == helper)
                    {
                        Add(text, "a process limit was reached (EAGAIN)");
                    }
                    else
                    {
                        AddError(text, helper);
                    }
                }
            }
            if (helper < 0)
            {
                Tell(in_request.m_fds[STATUS], text);
            }
            else
            {
                io_setup.m_pids[place] = (int)helper;
                io_setup.m_status[place] = in_request.m_fds[STATUS];
            }
            Close(in_request.m_fds[CONTROL]);
            Close(in_request.m_fds[ENVIRONMENT]);
            Close(in_request.m_fds[FOLDER]);
            Close(in_request.m_fds[STANDARD_ERROR]);
        }

        // Every kernel call the broker's work relies on either works or ends it: a broker that
        // could not wait, reap or keep its signals would spin, or outlive the application unseen.
        // The process side then reads over REST pages (the broker's socket reads end-of-file).
        void Must(bool in_done)
        {
            if (!in_done)
            {
                ExitGroup(1);
            }
        }

        [[noreturn]] void RunBroker(BrokerSetup& io_setup)
        {
            Must(BlockSignals());
            Must(ArrangeDescriptors(io_setup));
            // No folder of the application's (one it would unmount) is held.
            Must(0 <= Raw(SYS_chdir, Arg("/")));
            LetGoOfTheProcessMemory(io_setup);
            // A session of its own: no terminal's signal, hang-up or signal to the application's
            // process group reaches it or its helpers.
            Must(0 <= Raw(SYS_setsid));
            Raw(SYS_prctl, PR_SET_NAME, Arg("kevra-broker"), 0, 0, 0);
            for (unsigned long i = 0; i < MOST_HELPERS; ++i)
            {
                io_setup.m_pids[i] = 0;
                io_setup.m_status[i] = -1;
            }
            const unsigned long waiting = ALL_SIGNALS & ~(1UL << (SIGCHLD - 1));
            bool open = true;
            for (;;)
            {
                const long living = Reap(io_setup);
                Must(0 <= living);
                if (!open && (0 == living))
                {
                    ExitGroup(0);
                }
                pollfd socket;
                socket.fd = io_setup.m_socketFd;
                socket.events = POLLIN;
                socket.revents = 0;
                // Only a helper's end (SIGCHLD) may cut the wait short; any other failure ends it.
                const long ready =
                    Raw(SYS_ppoll, open ? Arg(&socket) : 0, open ? 1 : 0, 0, Arg(&waiting), (long)SIGNAL_SET_SIZE);
                Must((0 <= ready) || (-EINTR == ready));
                if ((ready <= 0) || (0 == socket.revents))
                {
                    continue;
                }
                Request request;
                Receive(io_setup.m_socketFd, request);
                if (0 == request.m_got)
                {
                    // No process holds the other end any longer: the broker ends with its last
                    // helper.
                    open = false;
                    continue;
                }
                if (request.m_got < 0)
                {
                    // Nothing there after all (EAGAIN): it waits again. Any other error of a socket
                    // the broker owns will not mend (a refused call among them): it serves no more
                    // and ends with its last helper, rather than spin on a socket ppoll keeps
                    // calling readable.
                    open = (-EAGAIN == request.m_got);
                    continue;
                }
                Serve(io_setup, request);
            }
        }

        // The first copy, which shares the process's memory and runs on the setup region's stack
        // while the thread that made it waits: it makes the broker as a sibling of its own (the
        // process's child, with its exit signal: none) and ends. Made this way, the broker
        // inherits none of that thread's registrations that point into the memory the broker
        // unmaps (its restartable sequence area, which the kernel would write to): a copy sharing
        // the memory starts with none.
        int MakeBroker(void* in_setup)
        {
            auto* const setup = static_cast<BrokerSetup*>(in_setup);
            const long broker = Raw(SYS_clone, CLONE_PARENT, 0, 0, 0, 0);
            if (0 == broker)
            {
                RunBroker(*setup);
            }
            setup->m_brokerPid = broker;
            Raw(SYS_exit, 0);
            return 0;
        }
    }

    long StartBrokerProgram(BrokerSetup* io_setup) noexcept
    {
        io_setup->m_brokerPid = -ECHILD;
        return DrovoBrokerCloneOnStack(CLONE_VM | CLONE_VFORK, io_setup->m_stack + STACK_SIZE, &MakeBroker, io_setup);
    }
}
#else
namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Broker
{
    long StartBrokerProgram(BrokerSetup*) noexcept
    {
        return -ENOSYS;
    }
}
#endif
