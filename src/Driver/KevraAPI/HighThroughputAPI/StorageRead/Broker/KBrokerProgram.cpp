// The broker's start, what it keeps of the application's memory and signals, and its loop. Compiled
// freestanding (driver/CMakeLists.txt) with its other pieces (KBrokerCalls.h): everything here runs
// where the application's memory is gone or about to be, so it makes system calls itself and calls
// nothing outside the broker's own objects (no C library, no errno, no thread-local storage, no
// sanitizer runtime). The declarations of the system headers are used for their constants and
// structures only.
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Broker/KBrokerCalls.h"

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

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Broker::Program
{
    namespace
    {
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
    }

    // A new program's signals: every disposition the default, none blocked.
    void DefaultSignals()
    {
        SetDispositions(nullptr);
        const unsigned long none = 0;
        Raw(SYS_rt_sigprocmask, SIG_SETMASK, Arg(&none), 0, (long)SIGNAL_SET_SIZE);
    }

    namespace
    {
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
        // The process side then reads over REST pages (the broker's socket reads end-of-file), and,
        // told so by its exit status, makes no other broker, which would end the same way.
        void Must(bool in_done)
        {
            if (!in_done)
            {
                ExitGroup(ENDED_AT_A_FAILED_CALL);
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
            bool failed = false;
            for (;;)
            {
                const long living = Reap(io_setup);
                Must(0 <= living);
                if (!open && (0 == living))
                {
                    ExitGroup(failed ? ENDED_AT_A_FAILED_CALL : 0);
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
                    // and ends with its last helper, its exit status saying why, rather than spin on
                    // a socket ppoll keeps calling readable.
                    open = (-EAGAIN == request.m_got);
                    failed = !open;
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
}

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Broker
{
    long StartBrokerProgram(BrokerSetup* io_setup) noexcept
    {
        io_setup->m_brokerPid = -ECHILD;
        return DrovoBrokerCloneOnStack(CLONE_VM | CLONE_VFORK, io_setup->m_stack + STACK_SIZE, &Program::MakeBroker, io_setup);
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
