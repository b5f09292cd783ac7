// What the rows of the broker's table (KHelperBrokerTest.cpp: what it takes of the application;
// KHelperBrokerRequesterTest.cpp: what it gives each requester) share: words to and from a broker
// and its helpers in system calls alone (usable in a child of fork), what this process sees of a
// broker or helper, and a broker started here, in a child, or under a seccomp filter.
#ifndef DROVO_TESTS_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERBROKERTESTSUPPORT_H
#define DROVO_TESTS_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_STORAGEREAD_KHELPERBROKERTESTSUPPORT_H

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperBroker.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"
#include "DrovoStorageReadTestPaths.h"
#include "TestSupport/Blocked.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>


namespace Drovo::Kevra::HighThroughputAPI::StorageRead::BrokerTest
{
    // Only tells a broker or helper that hangs from one that is slow on a busy machine.
    inline constexpr int BROKER_HANG_MS = 30000;
    inline constexpr std::chrono::seconds BROKER_CHILD_BOUND(60);
    inline constexpr const char* BROKER_MODULE_ARGUMENT = "/the/module/given/to/the/helper.so";
    // What the broker may hold of the process's memory once the application rewrote and
    // unmapped the 256 MiB it filled before the broker started.
    inline constexpr long BROKER_MOST_MEMORY_KB = 4096;
    inline constexpr uid_t BROKER_OTHER_USER = 65534;
    inline constexpr gid_t BROKER_OTHER_GROUP = 65534;
    inline constexpr gid_t BROKER_OTHER_GROUPS = 4242;

    // Usable in a child of fork of this process: system calls, nothing allocated ------------

    void BrokerClose(int& io_fd);

    short BrokerWaitFor(int in_fd, short in_events, int in_ms);

    // One message: its size; 0 at the other end's close; -1 when none came within the bound.
    ssize_t BrokerReceive(int in_fd, char* out_buffer, std::size_t in_size);

    bool BrokerSendCarrying(int in_socket, char in_what, const int* in_fds, int in_count);

    int BrokerFileHolding(const char* in_bytes, std::size_t in_size);

    // The ends of a request that the asking process keeps.
    struct BrokerAsked
    {
        int m_control = -1;
        int m_status = -1;
    };

    // The five descriptors of a whole request (control, status, environment, folder, standard
    // error), made by this process; its own ends in out_asked.
    bool BrokerMakeRequest(const char* in_environment, std::size_t in_environmentSize, int in_folder,
                           int (&out_given)[5], BrokerAsked& out_asked);

    void BrokerCloseGiven(int* io_given, int in_count);

    // Asks the broker for a helper as a process does.
    bool BrokerAsk(int in_broker, const char* in_environment, std::size_t in_environmentSize, int in_folder,
                   BrokerAsked& out_asked);

    void BrokerSendWord(int in_socket, const void* in_word, std::size_t in_size);

    // In this process ------------------------------------------------------------------------

    std::string BrokerEnvironmentOf(char** in_environment);

    std::set<std::string> BrokerEntriesOf(const std::string& in_entries);

    struct BrokerHelperReport
    {
        pid_t m_pid = 0;
        std::vector<std::string> m_arguments;
        std::string m_folder;
        std::map<int, std::string> m_fds;
        std::map<std::string, std::string> m_status;
        std::set<std::string> m_environment;
    };

    BrokerHelperReport BrokerParseReport(const std::string& in_report);

    // Asks in_broker for a helper and reads its report; the helper lives on until
    // BrokerEndHelper. Empty, or why no helper came (the broker's word when it said one).
    std::string BrokerStartHelper(int in_broker, const std::string& in_environment, int in_folder,
                                  BrokerAsked& out_asked, BrokerHelperReport& out_report);

    // Lets the helper go (its control socket closes, so it exits 0) and reads the broker's word
    // on its end; then waits for the broker to close the status socket. Empty, or what went
    // otherwise.
    std::string BrokerEndHelper(BrokerAsked& io_asked, pid_t in_pid);

    // A helper started and let go, and so a request the broker has served whole.
    std::string BrokerRoundTrip(int in_broker, const std::string& in_environment, int in_folder);

    // The helper of io_living still answers (a word sent on its control socket comes back), and
    // ends when let go.
    void BrokerHelperAnswersThenEnds(BrokerAsked& io_living, pid_t in_helper);

    // The open descriptors of in_pid, each with what it is.
    std::map<int, std::string> BrokerFdsOf(pid_t in_pid);

    std::string BrokerFdsText(const std::map<int, std::string>& in_fds);

    // The descriptors the broker keeps: the standard ones (/dev/null on 0, 1 and 2: none of the
    // application's streams), its socket and the ended pipe's write end; its folder "/" (none of
    // the application's). Empty, or what it holds otherwise.
    std::string BrokerHoldsOnlyItsOwn(pid_t in_pid);

    // A field of /proc/<pid>/status, its words joined by one space.
    std::string BrokerStatusField(pid_t in_pid, const std::string& in_field);

    long BrokerRollupKb(pid_t in_pid, const std::string& in_field);

    const std::string& BrokerHelperProgram();

    const std::string& BrokerModuleArgument();

    // A broker started from this process.
    class BrokerUnderTest
    {
    public:
        BrokerUnderTest() = default;
        BrokerUnderTest(const BrokerUnderTest&) = delete;
        BrokerUnderTest& operator=(const BrokerUnderTest&) = delete;

        ~BrokerUnderTest()
        {
            BrokerClose(m_socket);
            if (!m_reaped && (0 < m_broker.m_pid))
            {
                if (0 == BrokerWaitFor(m_broker.m_ended, POLLIN, BROKER_HANG_MS))
                {
                    ::kill(m_broker.m_pid, SIGKILL);
                }
                siginfo_t end{};
                ::waitid(P_PID, static_cast<id_t>(m_broker.m_pid), &end, WEXITED | __WALL);
            }
            BrokerClose(m_broker.m_ended);
        }

        // Empty, or why it could not be started.
        std::string Start()
        {
            int pair[2] = {-1, -1};
            if (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair))
            {
                return std::string("socketpair: ") + std::strerror(errno);
            }
            m_socket = pair[0];
            return StartHelperBroker(pair[1], BrokerHelperProgram(), BrokerModuleArgument(), m_broker)
                       ? std::string()
                       : std::string("the broker could not be started");
        }

        int Socket() const { return m_socket; }
        pid_t Pid() const { return m_broker.m_pid; }
        void CloseSocket() { BrokerClose(m_socket); }

        // Lets go of this process's socket, so that no process holds it. Empty when then (its
        // helpers gone) the broker ended, its ended descriptor read end-of-file, no wait of an
        // application's (without __WALL) saw it and it was reaped by its pid with exit status
        // 0; else what went otherwise.
        std::string End()
        {
            BrokerClose(m_socket);
            if (0 == (BrokerWaitFor(m_broker.m_ended, POLLIN, BROKER_HANG_MS) & (POLLIN | POLLHUP)))
            {
                return "the broker did not end once no process held its socket";
            }
            char byte = 0;
            if (0 != ::read(m_broker.m_ended, &byte, 1))
            {
                return "its ended descriptor did not read end-of-file";
            }
            siginfo_t end{};
            if ((0 == ::waitid(P_PID, static_cast<id_t>(m_broker.m_pid), &end, WEXITED | WNOHANG)) &&
                (m_broker.m_pid == end.si_pid))
            {
                m_reaped = true;
                return "a wait() without __WALL returned the broker";
            }
            end = siginfo_t{};
            if (0 != ::waitid(P_PID, static_cast<id_t>(m_broker.m_pid), &end, WEXITED | __WALL))
            {
                return std::string("the broker could not be reaped by its pid: ") + std::strerror(errno);
            }
            m_reaped = true;
            if ((CLD_EXITED != end.si_code) || (0 != end.si_status))
            {
                return "the broker ended with code " + std::to_string(end.si_code) + ", status " +
                       std::to_string(end.si_status);
            }
            return std::string();
        }

    private:
        int m_socket = -1;
        HelperBroker m_broker;
        bool m_reaped = false;
    };

    // What a child that starts a broker tells this process, one message each.
    struct BrokerChildWord
    {
        char m_kind;       // 'U' unavailable (m_text says why), 'F' not started, 'P' started,
                           // 'S' its action done, 'R' the broker's end
        pid_t m_broker;    // 'P'
        bool m_endedRead;  // 'R': the ended descriptor read end-of-file
        bool m_reaped;     // 'R': reaped by its pid (waitid P_PID, __WALL)
        int m_code;        // 'R': si_code
        int m_status;      // 'R': si_status
        char m_text[200];  // 'U'
    };

    void BrokerChildSay(int in_socket, char in_kind, const char* in_text = nullptr);

    // A broker started in a child of fork of this process, after in_prepare ran there (system
    // calls only; it returns why it cannot, or null); this process keeps the broker's socket.
    // in_action, when given, runs in the child once the broker has started, exchanging words
    // with this process over the socket it is given.
    class BrokerInChild
    {
    public:
        BrokerInChild() = default;
        BrokerInChild(const BrokerInChild&) = delete;
        BrokerInChild& operator=(const BrokerInChild&) = delete;

        ~BrokerInChild()
        {
            BrokerClose(m_socket);
            if (0 < m_child)
            {
                DrovoTest::ForkChildEnds ends;
                ends.Wait(m_child, BROKER_CHILD_BOUND);
            }
            BrokerClose(m_words);
        }

        // Empty when it started; else why not, with out_unavailable telling a row that cannot
        // run here from one that failed.
        std::string Start(const std::function<const char*()>& in_prepare,
                          const std::function<void(int)>& in_action, bool& out_unavailable)
        {
            out_unavailable = false;
            int pair[2] = {-1, -1};
            int words[2] = {-1, -1};
            if ((0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair)) ||
                (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, words)))
            {
                return std::string("socketpair: ") + std::strerror(errno);
            }
            const std::string& program = BrokerHelperProgram();
            const std::string& module = BrokerModuleArgument();
            m_child = ::fork();
            if (0 == m_child)
            {
                ::close(words[0]);
                RunChild(pair, words[1], in_prepare, in_action, program, module);
            }
            ::close(pair[1]);
            ::close(words[1]);
            m_socket = pair[0];
            m_words = words[0];
            if (m_child < 0)
            {
                return std::string("fork: ") + std::strerror(errno);
            }
            BrokerChildWord word{};
            if (!Hear(word))
            {
                return "the child said nothing";
            }
            if ('U' == word.m_kind)
            {
                out_unavailable = true;
                return word.m_text;
            }
            if ('P' != word.m_kind)
            {
                return "the broker could not be started";
            }
            m_broker = word.m_broker;
            return std::string();
        }

        int Socket() const { return m_socket; }
        int Words() const { return m_words; }
        pid_t Pid() const { return m_broker; }
        void CloseSocket() { BrokerClose(m_socket); }

        bool Hear(BrokerChildWord& out_word)
        {
            return sizeof(out_word) == BrokerReceive(m_words, reinterpret_cast<char*>(&out_word), sizeof(out_word));
        }

        // As BrokerUnderTest::End, told by the child, the broker's parent.
        std::string End()
        {
            BrokerClose(m_socket);
            BrokerChildWord word{};
            if (!Hear(word) || ('R' != word.m_kind))
            {
                return "the child did not tell the broker's end";
            }
            if (!word.m_endedRead)
            {
                return "the broker did not end once no process held its socket";
            }
            if (!word.m_reaped)
            {
                return "the broker could not be reaped by its pid";
            }
            if ((CLD_EXITED != word.m_code) || (0 != word.m_status))
            {
                return "the broker ended with code " + std::to_string(word.m_code) + ", status " +
                       std::to_string(word.m_status);
            }
            return std::string();
        }

    private:
        // The child holds its end of the broker's socket while it starts the broker, as the
        // process that starts it does, and then lets go of it (this process keeps its copy).
        [[noreturn]] static void RunChild(const int (&in_pair)[2], int in_words,
                                          const std::function<const char*()>& in_prepare,
                                          const std::function<void(int)>& in_action, const std::string& in_program,
                                          const std::string& in_module)
        {
            const char* const unavailable = in_prepare ? in_prepare() : nullptr;
            if (nullptr != unavailable)
            {
                BrokerChildSay(in_words, 'U', unavailable);
                ::_exit(0);
            }
            HelperBroker broker;
            const bool started = StartHelperBroker(in_pair[1], in_program, in_module, broker);
            ::close(in_pair[0]);
            if (!started)
            {
                BrokerChildSay(in_words, 'F');
                ::_exit(0);
            }
            BrokerChildWord word{};
            word.m_kind = 'P';
            word.m_broker = broker.m_pid;
            BrokerSendWord(in_words, &word, sizeof(word));
            if (in_action)
            {
                in_action(in_words);
            }
            word = BrokerChildWord{};
            word.m_kind = 'R';
            char byte = 0;
            word.m_endedRead = (0 != (BrokerWaitFor(broker.m_ended, POLLIN, BROKER_HANG_MS) & (POLLIN | POLLHUP))) &&
                               (0 == ::read(broker.m_ended, &byte, 1));
            if (!word.m_endedRead)
            {
                ::kill(broker.m_pid, SIGKILL);
            }
            siginfo_t end{};
            word.m_reaped = (0 == ::waitid(P_PID, static_cast<id_t>(broker.m_pid), &end, WEXITED | __WALL)) &&
                            (broker.m_pid == end.si_pid);
            word.m_code = end.si_code;
            word.m_status = end.si_status;
            BrokerSendWord(in_words, &word, sizeof(word));
            ::_exit(0);
        }

        pid_t m_child = -1;
        pid_t m_broker = -1;
        int m_socket = -1;
        int m_words = -1;
    };

    // A seccomp filter (made here, set in a child): calls that fail with an error, each when its
    // first argument has any of the given bits (0: always).
    struct BrokerFailedCall
    {
        long m_call;
        unsigned m_bits;
        int m_error;
    };

    class BrokerFilter
    {
    public:
        explicit BrokerFilter(const std::vector<BrokerFailedCall>& in_calls)
        {
#if defined(__x86_64__)
            constexpr unsigned THIS_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
            constexpr unsigned THIS_ARCH = AUDIT_ARCH_AARCH64;
#endif
            m_program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
            m_program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCH, 1, 0));
            m_program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
            for (const BrokerFailedCall& call : in_calls)
            {
                const unsigned failure = SECCOMP_RET_ERRNO | (static_cast<unsigned>(call.m_error) & SECCOMP_RET_DATA);
                m_program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
                if (0 == call.m_bits)
                {
                    m_program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call.m_call), 0, 1));
                }
                else
                {
                    m_program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call.m_call), 0, 3));
                    m_program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
                    m_program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, call.m_bits, 0, 1));
                }
                m_program.push_back(BPF_STMT(BPF_RET | BPF_K, failure));
            }
            m_program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
            m_filter = {static_cast<unsigned short>(m_program.size()), m_program.data()};
        }

        // In the child: null, or why the filter cannot be set.
        const char* Set() const
        {
            if ((0 != ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)) ||
                (0 != ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &m_filter, 0, 0)))
            {
                return "a seccomp filter cannot be set here";
            }
            return nullptr;
        }

    private:
        std::vector<sock_filter> m_program;
        sock_fprog m_filter{};
    };

    // A broker started in io_child under in_filter: empty when it started, else why not, also in
    // out_unavailable where the filter cannot be set here (the row cannot run).
    std::string BrokerStartFiltered(BrokerInChild& io_child, const BrokerFilter& in_filter,
                                    std::string& out_unavailable);

    // The rows ---------------------------------------------------------------------------------

    // What every row shares: the environment and folder its requests carry.
    struct BrokerRowContext
    {
        std::string m_environment = BrokerEnvironmentOf(environ);
        DrovoTest::TempDir m_folder;
        int m_folderFd = ::open(m_folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

        ~BrokerRowContext() { BrokerClose(m_folderFd); }
    };

    // The rows, each with why it cannot run for this account (out_unavailable), or nothing.
    // The broker keeps no copy of what the application writes or frees after it started.
    void BrokerMemoryRow(BrokerRowContext& io_context, std::string& out_unavailable);
    // The broker holds none of the application's descriptors (a pipe whose reader waits for
    // its end among them), whether close_range works, is missing, or is refused, and when
    // /proc/self/fd cannot be listed either.
    void BrokerDescriptorsRow(BrokerRowContext& io_context, std::string& out_unavailable);
    // No signal of the application's reaches the broker or its helpers: a session of its own,
    // every signal blocked (SIGCHLD only while it waits, to learn a helper's end), and a
    // hang-up or interrupt sent to the process group of an application that ignores them ends
    // neither.
    void BrokerSignalsRow(BrokerRowContext& io_context, std::string& out_unavailable);
    // On a kernel that ignores CLONE_PIDFD (before 5.2), or a profile that refuses it, the broker
    // starts all the same and is reaped by its pid.
    void BrokerNoProcessDescriptorRow(BrokerRowContext& io_context, std::string& out_unavailable);
    // The broker lives while a helper of its lives, though no process holds its socket, and
    // ends with the last one: reaped by its pid, its ended descriptor at end-of-file, never seen
    // by a wait() of the application's; also where close_range is refused (the broker must not
    // keep the process's own end of its socket).
    void BrokerEndRow(BrokerRowContext& io_context, std::string& out_unavailable);
    // The application's standard error is a pipe that a reader ("app 2>&1 | cat") reads to its
    // end, and it runs in a folder of its own; it starts the broker, then lets go of its stream
    // (it ends, say) while a child of its still holds the broker's socket (this process): the
    // pipe ends at once, and the broker holds neither the stream nor the folder.
    void BrokerStreamsAndFolderRow(BrokerRowContext& io_context, std::string& out_unavailable);
    // A broker whose wait, or any other call of its loop, fails (a seccomp filter refuses ppoll
    // with ENOSYS or EPERM, alone or with close_range and memfd_create) ends at once, though a
    // process still holds its socket: it never spins, nor outlives the application; a request
    // then finds it gone (the process reads REST pages).
    void BrokerCannotWaitRow(BrokerRowContext& io_context, std::string& out_unavailable);
    // A helper begins as the process that asked for it, now: its environment (a variable
    // unset since the broker started is not there, one set since is), its folder, and nothing
    // else of the broker's (its arguments, descriptors 0 to 3, no signal blocked, ignored or
    // handled).
    void BrokerHelperBeginsAsTheRequesterRow(BrokerRowContext&, std::string&);
    // A helper runs as the process it serves: a requester that became another user, group and
    // groups is served by a helper of that identity; a broker that may not take the
    // requester's identity says so on the status socket and starts nothing.
    void BrokerIdentityRow(BrokerRowContext& io_context, std::string& out_unavailable);
    // A request that is not whole is refused (on its status socket, where it carried one),
    // every descriptor it carried is closed, and the next request is served.
    void BrokerBadRequestsRow(BrokerRowContext& io_context, std::string&);
    // A helper holds no privilege its requester does not: a requester that gave some up (its
    // user namespace, a seccomp filter of its own, root's capabilities, its root folder), with
    // LD_PRELOAD in its environment, gets no helper, and the broker says why (its process
    // reads REST pages); the requester's no_new_privs is taken on by the helper. The
    // legitimate setups stay served: the broker's own user and privileges (every row), a root
    // application's root child with its capabilities (every row as root), a root child that
    // became another user (the identity row).
    void BrokerPrivilegeRow(BrokerRowContext& io_context, std::string& out_unavailable);
}

#endif
