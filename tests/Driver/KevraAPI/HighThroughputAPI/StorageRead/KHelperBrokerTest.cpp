// The broker of the storage read helpers (KHelperBroker.h), started from this test process as the
// module starts it from a process that holds gRPC, and asked for helpers as a process asks: a
// table of what the broker guarantees the application (it takes none of its memory, descriptors,
// signals or process group, needs no process descriptor, ends when nothing holds it) and each
// requester (its helper has the requester's environment, folder and identity, and nothing else of
// the broker's; a request that is not whole is refused and the next one served). The helper the
// broker starts is a stand-in (StorageReadBrokerHelper) that reports how it began.
//
// Some rows start the broker in a child of fork of this process (under a seccomp filter, in a
// process group of its own, as another user): the child only starts the broker and reaps it, with
// system calls and nothing allocated, and this process asks for the helpers through the socket it
// kept.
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

extern char** environ;

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::BrokerTest
{
    namespace
    {
        // Only tells a broker or helper that hangs from one that is slow on a busy machine.
        constexpr int BROKER_HANG_MS = 30000;
        constexpr std::chrono::seconds BROKER_CHILD_BOUND(60);
        constexpr const char* BROKER_MODULE_ARGUMENT = "/the/module/given/to/the/helper.so";
        // What the broker may hold of the process's memory once the application rewrote and
        // unmapped the 256 MiB it filled before the broker started.
        constexpr long BROKER_MOST_MEMORY_KB = 4096;
        constexpr uid_t BROKER_OTHER_USER = 65534;
        constexpr gid_t BROKER_OTHER_GROUP = 65534;
        constexpr gid_t BROKER_OTHER_GROUPS = 4242;

        // Usable in a child of fork of this process: system calls, nothing allocated ------------

        void BrokerClose(int& io_fd)
        {
            if (0 <= io_fd)
            {
                ::close(io_fd);
                io_fd = -1;
            }
        }

        short BrokerWaitFor(int in_fd, short in_events, int in_ms)
        {
            pollfd one{in_fd, in_events, 0};
            int ready = 0;
            while (((ready = ::poll(&one, 1, in_ms)) < 0) && (EINTR == errno))
            {
            }
            return (0 < ready) ? one.revents : 0;
        }

        // One message: its size; 0 at the other end's close; -1 when none came within the bound.
        ssize_t BrokerReceive(int in_fd, char* out_buffer, std::size_t in_size)
        {
            if (0 == BrokerWaitFor(in_fd, POLLIN, BROKER_HANG_MS))
            {
                return -1;
            }
            ssize_t got = -1;
            while (((got = ::recv(in_fd, out_buffer, in_size, MSG_DONTWAIT)) < 0) && (EINTR == errno))
            {
            }
            return got;
        }

        bool BrokerSendCarrying(int in_socket, char in_what, const int* in_fds, int in_count)
        {
            char byte = in_what;
            iovec data{&byte, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))];
            std::memset(control, 0, sizeof(control));
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            if (0 < in_count)
            {
                message.msg_control = control;
                message.msg_controllen = CMSG_SPACE(static_cast<std::size_t>(in_count) * sizeof(int));
                cmsghdr* const header = CMSG_FIRSTHDR(&message);
                header->cmsg_level = SOL_SOCKET;
                header->cmsg_type = SCM_RIGHTS;
                header->cmsg_len = CMSG_LEN(static_cast<std::size_t>(in_count) * sizeof(int));
                std::memcpy(CMSG_DATA(header), in_fds, static_cast<std::size_t>(in_count) * sizeof(int));
            }
            ssize_t sent = -1;
            while (((sent = ::sendmsg(in_socket, &message, MSG_NOSIGNAL)) < 0) && (EINTR == errno))
            {
            }
            return 1 == sent;
        }

        int BrokerFileHolding(const char* in_bytes, std::size_t in_size)
        {
            const int file = static_cast<int>(::syscall(SYS_memfd_create, "broker-test-environment", MFD_CLOEXEC));
            for (std::size_t written = 0; (0 <= file) && (written < in_size);)
            {
                const ssize_t wrote = ::write(file, in_bytes + written, in_size - written);
                if (wrote <= 0)
                {
                    ::close(file);
                    return -1;
                }
                written += static_cast<std::size_t>(wrote);
            }
            return file;
        }

        // The ends of a request that the asking process keeps.
        struct BrokerAsked
        {
            int m_control = -1;
            int m_status = -1;
        };

        // The five descriptors of a whole request (control, status, environment, folder, standard
        // error), made by this process; its own ends in out_asked.
        bool BrokerMakeRequest(const char* in_environment, std::size_t in_environmentSize, int in_folder,
                               int (&out_given)[5], BrokerAsked& out_asked)
        {
            int control[2] = {-1, -1};
            int status[2] = {-1, -1};
            if (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control))
            {
                return false;
            }
            if (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, status))
            {
                ::close(control[0]);
                ::close(control[1]);
                return false;
            }
            out_given[0] = control[1];
            out_given[1] = status[1];
            out_given[2] = BrokerFileHolding(in_environment, in_environmentSize);
            out_given[3] = ::fcntl(in_folder, F_DUPFD_CLOEXEC, 0);
            out_given[4] = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
            out_asked.m_control = control[0];
            out_asked.m_status = status[0];
            return (0 <= out_given[2]) && (0 <= out_given[3]) && (0 <= out_given[4]);
        }

        void BrokerCloseGiven(int* io_given, int in_count)
        {
            for (int i = 0; i < in_count; ++i)
            {
                BrokerClose(io_given[i]);
            }
        }

        // Asks the broker for a helper as a process does.
        bool BrokerAsk(int in_broker, const char* in_environment, std::size_t in_environmentSize, int in_folder,
                       BrokerAsked& out_asked)
        {
            int given[5] = {-1, -1, -1, -1, -1};
            const bool sent = BrokerMakeRequest(in_environment, in_environmentSize, in_folder, given, out_asked) &&
                              BrokerSendCarrying(in_broker, HELPER_REQUEST, given, 5);
            BrokerCloseGiven(given, 5);
            return sent;
        }

        void BrokerSendWord(int in_socket, const void* in_word, std::size_t in_size)
        {
            while ((::send(in_socket, in_word, in_size, MSG_NOSIGNAL) < 0) && (EINTR == errno))
            {
            }
        }

        // In this process ------------------------------------------------------------------------

        std::string BrokerEnvironmentOf(char** in_environment)
        {
            std::string entries;
            for (char** entry = in_environment; (nullptr != entry) && (nullptr != *entry); ++entry)
            {
                entries += *entry;
                entries += '\0';
            }
            return entries;
        }

        std::set<std::string> BrokerEntriesOf(const std::string& in_entries)
        {
            std::set<std::string> entries;
            std::size_t at = 0;
            while (at < in_entries.size())
            {
                const std::size_t end = in_entries.find('\0', at);
                entries.insert(in_entries.substr(at, end - at));
                at = end + 1;
            }
            return entries;
        }

        struct BrokerHelperReport
        {
            pid_t m_pid = 0;
            std::vector<std::string> m_arguments;
            std::string m_folder;
            std::map<int, std::string> m_fds;
            std::map<std::string, std::string> m_status;
            std::set<std::string> m_environment;
        };

        BrokerHelperReport BrokerParseReport(const std::string& in_report)
        {
            BrokerHelperReport report;
            std::size_t at = 0;
            while (at < in_report.size())
            {
                const std::size_t end = std::min(in_report.find('\0', at), in_report.size());
                const std::string record = in_report.substr(at, end - at);
                at = end + 1;
                const std::size_t space = record.find(' ');
                const std::string kind = record.substr(0, space);
                const std::string value = (std::string::npos == space) ? std::string() : record.substr(space + 1);
                if ("pid" == kind)
                {
                    report.m_pid = static_cast<pid_t>(std::stol(value));
                }
                else if ("arg" == kind)
                {
                    report.m_arguments.push_back(value);
                }
                else if ("cwd" == kind)
                {
                    report.m_folder = value;
                }
                else if ("fd" == kind)
                {
                    const std::size_t split = value.find(' ');
                    report.m_fds[std::stoi(value.substr(0, split))] = value.substr(split + 1);
                }
                else if ("status" == kind)
                {
                    const std::size_t colon = value.find(':');
                    std::istringstream words(value.substr(colon + 1));
                    std::string joined;
                    for (std::string word; words >> word;)
                    {
                        joined += (joined.empty() ? "" : " ") + word;
                    }
                    report.m_status[value.substr(0, colon)] = joined;
                }
                else if ("env" == kind)
                {
                    report.m_environment.insert(value);
                }
            }
            return report;
        }

        // Asks in_broker for a helper and reads its report; the helper lives on until
        // BrokerEndHelper. Empty, or why no helper came (the broker's word when it said one).
        std::string BrokerStartHelper(int in_broker, const std::string& in_environment, int in_folder,
                                      BrokerAsked& out_asked, BrokerHelperReport& out_report)
        {
            if (!BrokerAsk(in_broker, in_environment.data(), in_environment.size(), in_folder, out_asked))
            {
                return std::string("the request could not be sent: ") + std::strerror(errno);
            }
            std::string report(256 * 1024, '\0');
            const ssize_t got = BrokerReceive(out_asked.m_control, report.data(), report.size());
            if (got <= 0)
            {
                char told[600] = {};
                const ssize_t said = BrokerReceive(out_asked.m_status, told, sizeof(told));
                return "no helper reported (" + std::string((got < 0) ? "none within the bound" : "it closed") +
                       "); the broker said: " + ((0 < said) ? std::string(told, static_cast<std::size_t>(said)) : "nothing");
            }
            report.resize(static_cast<std::size_t>(got));
            out_report = BrokerParseReport(report);
            return std::string();
        }

        // Lets the helper go (its control socket closes, so it exits 0) and reads the broker's word
        // on its end; then waits for the broker to close the status socket. Empty, or what went
        // otherwise.
        std::string BrokerEndHelper(BrokerAsked& io_asked, pid_t in_pid)
        {
            BrokerClose(io_asked.m_control);
            char told[600] = {};
            const ssize_t said = BrokerReceive(io_asked.m_status, told, sizeof(told));
            const std::string word = (0 < said) ? std::string(told, static_cast<std::size_t>(said)) : std::string();
            const std::string expected = "process " + std::to_string(in_pid) + " ended: exit status 0";
            const ssize_t closed = BrokerReceive(io_asked.m_status, told, sizeof(told));
            BrokerClose(io_asked.m_status);
            if (expected != word)
            {
                return "the broker told \"" + word + "\" where \"" + expected + "\" was expected";
            }
            return (0 == closed) ? std::string() : std::string("the broker did not close the status socket");
        }

        // A helper started and let go, and so a request the broker has served whole.
        std::string BrokerRoundTrip(int in_broker, const std::string& in_environment, int in_folder)
        {
            BrokerAsked asked;
            BrokerHelperReport report;
            std::string failure = BrokerStartHelper(in_broker, in_environment, in_folder, asked, report);
            if (failure.empty())
            {
                failure = BrokerEndHelper(asked, report.m_pid);
            }
            BrokerClose(asked.m_control);
            BrokerClose(asked.m_status);
            return failure;
        }

        // The helper of io_living still answers (a word sent on its control socket comes back), and
        // ends when let go.
        void BrokerHelperAnswersThenEnds(BrokerAsked& io_living, pid_t in_helper)
        {
            BrokerSendWord(io_living.m_control, "ping", 4);
            char echo[8] = {};
            EXPECT_EQ(4, BrokerReceive(io_living.m_control, echo, sizeof(echo)));
            EXPECT_EQ("", BrokerEndHelper(io_living, in_helper));
            BrokerClose(io_living.m_control);
            BrokerClose(io_living.m_status);
        }

        // The open descriptors of in_pid, each with what it is.
        std::map<int, std::string> BrokerFdsOf(pid_t in_pid)
        {
            std::map<int, std::string> fds;
            std::error_code error;
            const std::filesystem::path folder = "/proc/" + std::to_string(in_pid) + "/fd";
            for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            {
                std::error_code unread;
                fds[std::stoi(entry.path().filename().string())] =
                    std::filesystem::read_symlink(entry.path(), unread).string();
            }
            return fds;
        }

        std::string BrokerFdsText(const std::map<int, std::string>& in_fds)
        {
            std::string text;
            for (const auto& [fd, what] : in_fds)
            {
                text += " " + std::to_string(fd) + ":" + what;
            }
            return text;
        }

        // The descriptors the broker keeps: the standard ones (/dev/null on 0, 1 and 2: none of the
        // application's streams), its socket and the ended pipe's write end; its folder "/" (none of
        // the application's). Empty, or what it holds otherwise.
        std::string BrokerHoldsOnlyItsOwn(pid_t in_pid)
        {
            const std::map<int, std::string> fds = BrokerFdsOf(in_pid);
            const bool own = (5 == fds.size()) && (1 == fds.count(0)) && ("/dev/null" == fds.at(0)) &&
                             (1 == fds.count(1)) && ("/dev/null" == fds.at(1)) && (1 == fds.count(2)) &&
                             ("/dev/null" == fds.at(2)) && (1 == fds.count(3)) &&
                             (0 == fds.at(3).rfind("socket:", 0)) && (1 == fds.count(4)) &&
                             (0 == fds.at(4).rfind("pipe:", 0));
            std::error_code error;
            const std::string folder =
                std::filesystem::read_symlink("/proc/" + std::to_string(in_pid) + "/cwd", error).string();
            return (own && ("/" == folder)) ? std::string()
                                            : "the broker holds" + BrokerFdsText(fds) + " in the folder " + folder;
        }

        // A field of /proc/<pid>/status, its words joined by one space.
        std::string BrokerStatusField(pid_t in_pid, const std::string& in_field)
        {
            std::ifstream status("/proc/" + std::to_string(in_pid) + "/status");
            for (std::string line; std::getline(status, line);)
            {
                if (0 == line.rfind(in_field + ":", 0))
                {
                    std::istringstream words(line.substr(in_field.size() + 1));
                    std::string joined;
                    for (std::string word; words >> word;)
                    {
                        joined += (joined.empty() ? "" : " ") + word;
                    }
                    return joined;
                }
            }
            return "(none)";
        }

        long BrokerRollupKb(pid_t in_pid, const std::string& in_field)
        {
            std::ifstream rollup("/proc/" + std::to_string(in_pid) + "/smaps_rollup");
            for (std::string line; std::getline(rollup, line);)
            {
                if (0 == line.rfind(in_field + ":", 0))
                {
                    return std::stol(line.substr(in_field.size() + 1));
                }
            }
            return -1;
        }

        const std::string& BrokerHelperProgram()
        {
            static const std::string s_program = DROVO_BROKER_TEST_HELPER;
            return s_program;
        }

        const std::string& BrokerModuleArgument()
        {
            static const std::string s_module = BROKER_MODULE_ARGUMENT;
            return s_module;
        }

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

        void BrokerChildSay(int in_socket, char in_kind, const char* in_text = nullptr)
        {
            BrokerChildWord word{};
            word.m_kind = in_kind;
            for (std::size_t i = 0; (nullptr != in_text) && ('\0' != in_text[i]) && (i + 1 < sizeof(word.m_text)); ++i)
            {
                word.m_text[i] = in_text[i];
            }
            BrokerSendWord(in_socket, &word, sizeof(word));
        }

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
                                        std::string& out_unavailable)
        {
            bool cannot = false;
            const std::string started = io_child.Start([&in_filter] { return in_filter.Set(); }, nullptr, cannot);
            if (cannot)
            {
                out_unavailable = started;
            }
            return started;
        }

        // The rows ---------------------------------------------------------------------------------

        // What every row shares: the environment and folder its requests carry.
        struct BrokerRowContext
        {
            std::string m_environment = BrokerEnvironmentOf(environ);
            DrovoTest::TempDir m_folder;
            int m_folderFd = ::open(m_folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

            ~BrokerRowContext() { BrokerClose(m_folderFd); }
        };

        // The broker keeps no copy of what the application writes or frees after it started.
        void BrokerMemoryRow(BrokerRowContext& io_context, std::string& out_unavailable)
        {
            constexpr std::size_t SIZE = 256UL * 1024 * 1024;
            void* const data = ::mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (MAP_FAILED == data)
            {
                out_unavailable = std::string("256 MiB cannot be mapped here: ") + std::strerror(errno);
                return;
            }
            std::memset(data, 0x5a, SIZE);
            {
                BrokerUnderTest broker;
                const std::string started = broker.Start();
                EXPECT_EQ("", started);
                // Served, so past its start.
                EXPECT_EQ("", started.empty() ? BrokerRoundTrip(broker.Socket(), io_context.m_environment,
                                                                 io_context.m_folderFd)
                                              : std::string());
                std::memset(data, 0xa5, SIZE);
                ::munmap(data, SIZE);
                if (started.empty())
                {
                    const long privateDirty = BrokerRollupKb(broker.Pid(), "Private_Dirty");
                    const long anonymous = BrokerRollupKb(broker.Pid(), "Anonymous");
                    EXPECT_LE(0, privateDirty);
                    EXPECT_LT(privateDirty + anonymous, BROKER_MOST_MEMORY_KB)
                        << "Private_Dirty " << privateDirty << " kB, Anonymous " << anonymous << " kB";
                    EXPECT_EQ("", broker.End());
                }
            }
        }

        // The broker holds none of the application's descriptors (a pipe whose reader waits for
        // its end among them), whether close_range works, is missing, or is refused, and when
        // /proc/self/fd cannot be listed either.
        void BrokerDescriptorsRow(BrokerRowContext& io_context, std::string& out_unavailable)
        {
            struct Setting
            {
                const char* m_name;
                std::vector<BrokerFailedCall> m_failed;
            };
            const Setting SETTINGS[] = {
                {"as it is", {}},
                {"close_range missing (ENOSYS)", {{SYS_close_range, 0, ENOSYS}}},
                {"close_range refused (EPERM)", {{SYS_close_range, 0, EPERM}}},
                {"close_range and getdents64 refused (EPERM)",
                 {{SYS_close_range, 0, EPERM}, {SYS_getdents64, 0, EPERM}}},
            };
            std::string unavailable;
            for (const Setting& setting : SETTINGS)
            {
                SCOPED_TRACE(setting.m_name);
                int pipeFds[2] = {-1, -1};
                ASSERT_EQ(0, ::pipe(pipeFds)) << std::strerror(errno);
                int nullFd = ::open("/dev/null", O_RDONLY);
                int pathFd = ::open("/", O_PATH);
                const BrokerFilter filter(setting.m_failed);
                const bool filtered = !setting.m_failed.empty();
                BrokerUnderTest here;
                BrokerInChild child;
                std::string started;
                pid_t pid = -1;
                int socket = -1;
                if (!filtered)
                {
                    started = here.Start();
                    pid = here.Pid();
                    socket = here.Socket();
                }
                else
                {
                    bool cannot = false;
                    started = child.Start(
                        [&filter, pipeFds]() -> const char*
                        {
                            // A bounded loop over the numbers when nothing else can list them.
                            const rlimit few{4096, 4096};
                            rlimit now{};
                            if ((0 == ::getrlimit(RLIMIT_NOFILE, &now)) && (few.rlim_cur < now.rlim_cur))
                            {
                                ::setrlimit(RLIMIT_NOFILE, &few);
                            }
                            const char* const why = filter.Set();
                            // The child's own copies: only the broker's could keep the pipe open.
                            ::close(pipeFds[0]);
                            ::close(pipeFds[1]);
                            return why;
                        },
                        nullptr, cannot);
                    if (cannot)
                    {
                        unavailable = started;
                        BrokerClose(pipeFds[0]);
                        BrokerClose(pipeFds[1]);
                        BrokerClose(nullFd);
                        BrokerClose(pathFd);
                        continue;
                    }
                    pid = child.Pid();
                    socket = child.Socket();
                }
                EXPECT_EQ("", started);
                if (started.empty())
                {
                    EXPECT_EQ("", BrokerRoundTrip(socket, io_context.m_environment, io_context.m_folderFd));
                    EXPECT_EQ("", BrokerHoldsOnlyItsOwn(pid));
                    // "app | sed" ends: no process but this one holds the pipe's write end.
                    BrokerClose(pipeFds[1]);
                    EXPECT_NE(0, BrokerWaitFor(pipeFds[0], POLLIN, BROKER_HANG_MS) & POLLHUP)
                        << "the pipe's write end is held elsewhere";
                    EXPECT_EQ("", filtered ? child.End() : here.End());
                }
                BrokerClose(pipeFds[0]);
                BrokerClose(pipeFds[1]);
                BrokerClose(nullFd);
                BrokerClose(pathFd);
            }
            out_unavailable = unavailable;
        }

        // No signal of the application's reaches the broker or its helpers: a session of its own,
        // every signal blocked (SIGCHLD only while it waits, to learn a helper's end), and a
        // hang-up or interrupt sent to the process group of an application that ignores them ends
        // neither.
        void BrokerSignalsRow(BrokerRowContext& io_context, std::string& out_unavailable)
        {
            {
                BrokerUnderTest broker;
                ASSERT_EQ("", broker.Start());
                EXPECT_EQ("", BrokerRoundTrip(broker.Socket(), io_context.m_environment, io_context.m_folderFd));
                EXPECT_EQ(broker.Pid(), ::getsid(broker.Pid()));
                const std::uint64_t blocked = std::stoull(BrokerStatusField(broker.Pid(), "SigBlk"), nullptr, 16);
                const std::uint64_t child = 1ULL << (SIGCHLD - 1);
                const std::uint64_t unblockable = (1ULL << (SIGKILL - 1)) | (1ULL << (SIGSTOP - 1));
                EXPECT_EQ(~0ULL, blocked | child | unblockable) << std::hex << blocked;
                const std::uint64_t caught = std::stoull(BrokerStatusField(broker.Pid(), "SigCgt"), nullptr, 16);
                EXPECT_EQ(child, caught) << std::hex << caught;
                EXPECT_EQ("kevra-broker", BrokerStatusField(broker.Pid(), "Name"));
                EXPECT_EQ("", broker.End());
            }
            // An application in a process group of its own (a job of a shell) that ignores SIGHUP
            // (under nohup) and SIGINT (in the background), which the terminal sends to the group.
            BrokerInChild child;
            bool cannot = false;
            const std::string started = child.Start(
                []() -> const char*
                {
                    struct sigaction ignored{};
                    ignored.sa_handler = SIG_IGN;
                    if ((0 != ::setpgid(0, 0)) || (0 != ::sigaction(SIGHUP, &ignored, nullptr)) ||
                        (0 != ::sigaction(SIGINT, &ignored, nullptr)))
                    {
                        return "a process group of its own cannot be made here";
                    }
                    return nullptr;
                },
                [](int in_words)
                {
                    BrokerChildWord word{};
                    if ((sizeof(word) == BrokerReceive(in_words, reinterpret_cast<char*>(&word), sizeof(word))) &&
                        ('G' == word.m_kind))
                    {
                        ::kill(0, SIGHUP);
                        ::kill(0, SIGINT);
                    }
                    BrokerChildSay(in_words, 'S');
                },
                cannot);
            if (cannot)
            {
                out_unavailable = started;
                return;
            }
            EXPECT_EQ("", started);
            if (started.empty())
            {
                BrokerAsked living;
                BrokerHelperReport report;
                EXPECT_EQ("", BrokerStartHelper(child.Socket(), io_context.m_environment, io_context.m_folderFd, living,
                                                report));
                BrokerChildSay(child.Words(), 'G');
                BrokerChildWord sent{};
                EXPECT_TRUE(child.Hear(sent) && ('S' == sent.m_kind));
                // The signals were delivered as kill() returned: a broker they ended serves nothing
                // after, a helper they ended answers nothing.
                EXPECT_EQ("", BrokerRoundTrip(child.Socket(), io_context.m_environment, io_context.m_folderFd));
                BrokerHelperAnswersThenEnds(living, report.m_pid);
                EXPECT_EQ("", child.End());
            }
        }

        // On a kernel that ignores CLONE_PIDFD (before 5.2), or a profile that refuses it, the broker
        // starts all the same and is reaped by its pid.
        void BrokerNoProcessDescriptorRow(BrokerRowContext& io_context, std::string& out_unavailable)
        {
            const BrokerFilter filter({{SYS_clone, CLONE_PIDFD, EINVAL}, {SYS_clone3, 0, ENOSYS}});
            BrokerInChild child;
            const std::string started = BrokerStartFiltered(child, filter, out_unavailable);
            if (!out_unavailable.empty())
            {
                return;
            }
            EXPECT_EQ("", started);
            if (started.empty())
            {
                EXPECT_EQ("", BrokerRoundTrip(child.Socket(), io_context.m_environment, io_context.m_folderFd));
                EXPECT_EQ("", child.End());
            }
        }

        // A helper begins as the process that asked for it, now: its environment (a variable
        // unset since the broker started is not there, one set since is), its folder, and nothing
        // else of the broker's (its arguments, descriptors 0 to 3, no signal blocked, ignored or
        // handled).
        void BrokerHelperBeginsAsTheRequesterRow(BrokerRowContext&, std::string&)
        {
            ASSERT_EQ(0, ::setenv("DROVO_BROKER_TEST_UNSET_LATER", "there at the broker's start", 1));
            struct sigaction ignored{};
            ignored.sa_handler = SIG_IGN;
            struct sigaction before{};
            ::sigaction(SIGUSR2, &ignored, &before);
            sigset_t blocked;
            sigset_t beforeMask;
            ::sigemptyset(&blocked);
            ::sigaddset(&blocked, SIGUSR1);
            ::pthread_sigmask(SIG_BLOCK, &blocked, &beforeMask);
            BrokerUnderTest broker;
            const std::string started = broker.Start();
            ::pthread_sigmask(SIG_SETMASK, &beforeMask, nullptr);
            ::sigaction(SIGUSR2, &before, nullptr);
            ::unsetenv("DROVO_BROKER_TEST_UNSET_LATER");
            ::setenv("DROVO_BROKER_TEST_SET_LATER", "set after the broker's start", 1);
            const std::string environment = BrokerEnvironmentOf(environ);
            ::unsetenv("DROVO_BROKER_TEST_SET_LATER");
            ASSERT_EQ("", started);
            DrovoTest::TempDir other;
            const int folder = ::open(other.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            BrokerAsked asked;
            BrokerHelperReport report;
            EXPECT_EQ("", BrokerStartHelper(broker.Socket(), environment, folder, asked, report));
            ::close(folder);
            EXPECT_EQ(BrokerEntriesOf(environment), report.m_environment);
            EXPECT_EQ(1U, report.m_environment.count("DROVO_BROKER_TEST_SET_LATER=set after the broker's start"));
            EXPECT_EQ(0U, report.m_environment.count("DROVO_BROKER_TEST_UNSET_LATER=there at the broker's start"));
            EXPECT_EQ(std::filesystem::canonical(other.Path()).string(), report.m_folder);
            EXPECT_EQ((std::vector<std::string>{BrokerHelperProgram(), BrokerModuleArgument()}), report.m_arguments);
            std::string fds;
            for (const auto& [fd, what] : report.m_fds)
            {
                fds += " " + std::to_string(fd) + ":" + what;
            }
            EXPECT_EQ(4U, report.m_fds.size()) << fds;
            EXPECT_EQ("/dev/null", report.m_fds[0]) << fds;
            EXPECT_EQ("/dev/null", report.m_fds[1]) << fds;
            // The requester's standard error, not the broker's (/dev/null).
            std::error_code unread;
            EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/2", unread).string(), report.m_fds[2]) << fds;
            EXPECT_EQ(0U, report.m_fds[3].rfind("socket:", 0)) << fds;
            EXPECT_EQ("0000000000000000", report.m_status["SigBlk"]);
            EXPECT_EQ("0000000000000000", report.m_status["SigIgn"]);
            EXPECT_EQ("0000000000000000", report.m_status["SigCgt"]);
            EXPECT_EQ("", BrokerEndHelper(asked, report.m_pid));
            BrokerClose(asked.m_control);
            BrokerClose(asked.m_status);
            EXPECT_EQ("", broker.End());
        }

        // In a child of this process that has become another user: it asks the broker for a
        // helper, tells this process its report, and lets the helper go when told to ('G').
        [[noreturn]] void BrokerAskAsAnotherUser(int in_broker, int in_words, const std::string& in_environment,
                                                 int in_folder)
        {
            const gid_t groups[] = {BROKER_OTHER_GROUPS};
            if ((0 != ::setgroups(1, groups)) ||
                (0 != ::setresgid(BROKER_OTHER_GROUP, BROKER_OTHER_GROUP, BROKER_OTHER_GROUP)) ||
                (0 != ::setresuid(BROKER_OTHER_USER, BROKER_OTHER_USER, BROKER_OTHER_USER)))
            {
                BrokerChildSay(in_words, 'U', "this root cannot become another user (no CAP_SETUID here)");
                ::_exit(0);
            }
            BrokerAsked asked;
            static char s_brokerOtherUserReport[128 * 1024];
            if (!BrokerAsk(in_broker, in_environment.data(), in_environment.size(), in_folder, asked))
            {
                BrokerChildSay(in_words, 'F');
                ::_exit(0);
            }
            const ssize_t got = BrokerReceive(asked.m_control, s_brokerOtherUserReport, sizeof(s_brokerOtherUserReport));
            if (got <= 0)
            {
                const ssize_t said = BrokerReceive(asked.m_status, s_brokerOtherUserReport, sizeof(s_brokerOtherUserReport));
                BrokerChildSay(in_words, 'F');
                BrokerSendWord(in_words, s_brokerOtherUserReport, (0 < said) ? static_cast<std::size_t>(said) : 0);
                ::_exit(0);
            }
            BrokerChildSay(in_words, 'P');
            BrokerSendWord(in_words, s_brokerOtherUserReport, static_cast<std::size_t>(got));
            char go[sizeof(BrokerChildWord)];
            BrokerReceive(in_words, go, sizeof(go));
            BrokerClose(asked.m_control);
            const ssize_t said = BrokerReceive(asked.m_status, s_brokerOtherUserReport, sizeof(s_brokerOtherUserReport));
            BrokerSendWord(in_words, s_brokerOtherUserReport, (0 < said) ? static_cast<std::size_t>(said) : 0);
            ::_exit(0);
        }

        // A helper runs as the process it serves: a requester that became another user, group and
        // groups is served by a helper of that identity; a broker that may not take the
        // requester's identity says so on the status socket and starts nothing.
        void BrokerIdentityRow(BrokerRowContext& io_context, std::string& out_unavailable)
        {
            if (0 != ::geteuid())
            {
                out_unavailable = "a requester of another user needs root: an ordinary account cannot change its "
                                  "user, so each of its requesters has the broker's identity";
                return;
            }
            // A build under a folder that other accounts cannot search (root's 0700 home, in a
            // container) holds a test helper that user cannot run.
            const pid_t looker = ::fork();
            if (0 == looker)
            {
                const bool can = (0 == ::setresgid(BROKER_OTHER_GROUP, BROKER_OTHER_GROUP, BROKER_OTHER_GROUP)) &&
                                 (0 == ::setresuid(BROKER_OTHER_USER, BROKER_OTHER_USER, BROKER_OTHER_USER)) &&
                                 (0 == ::access(BrokerHelperProgram().c_str(), X_OK));
                ::_exit(can ? 0 : 1);
            }
            int looked = -1;
            while ((0 < looker) && (::waitpid(looker, &looked, 0) < 0) && (EINTR == errno))
            {
            }
            if (!WIFEXITED(looked) || (0 != WEXITSTATUS(looked)))
            {
                out_unavailable = "user " + std::to_string(BROKER_OTHER_USER) + " cannot run the test helper " +
                                  BrokerHelperProgram() + " where this build lies (a folder on its way it may not "
                                  "search)";
                return;
            }
            {
                BrokerUnderTest broker;
                ASSERT_EQ("", broker.Start());
                int words[2] = {-1, -1};
                ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, words));
                const pid_t requester = ::fork();
                if (0 == requester)
                {
                    ::close(words[0]);
                    BrokerAskAsAnotherUser(broker.Socket(), words[1], io_context.m_environment, io_context.m_folderFd);
                }
                ::close(words[1]);
                BrokerChildWord word{};
                std::string said(256 * 1024, '\0');
                const bool heard =
                    (sizeof(word) == BrokerReceive(words[0], reinterpret_cast<char*>(&word), sizeof(word)));
                const ssize_t got = heard ? BrokerReceive(words[0], said.data(), said.size()) : -1;
                said.resize((0 < got) ? static_cast<std::size_t>(got) : 0);
                std::string unavailable;
                if (heard && ('U' == word.m_kind))
                {
                    unavailable = word.m_text;
                }
                else
                {
                    EXPECT_TRUE(heard && ('P' == word.m_kind)) << "no helper came: " << said;
                    const BrokerHelperReport report = BrokerParseReport(said);
                    const std::string user = std::to_string(BROKER_OTHER_USER);
                    const std::string group = std::to_string(BROKER_OTHER_GROUP);
                    EXPECT_LT(0, report.m_pid);
                    EXPECT_EQ(user + " " + user + " " + user + " " + user, BrokerStatusField(report.m_pid, "Uid"));
                    EXPECT_EQ(group + " " + group + " " + group + " " + group, BrokerStatusField(report.m_pid, "Gid"));
                    EXPECT_EQ(std::to_string(BROKER_OTHER_GROUPS), BrokerStatusField(report.m_pid, "Groups"));
                    BrokerChildSay(words[0], 'G');
                    std::string end(600, '\0');
                    const ssize_t ended = BrokerReceive(words[0], end.data(), end.size());
                    end.resize((0 < ended) ? static_cast<std::size_t>(ended) : 0);
                    EXPECT_EQ("process " + std::to_string(report.m_pid) + " ended: exit status 0", end);
                }
                DrovoTest::ForkChildEnds ends;
                EXPECT_TRUE(ends.Wait(requester, BROKER_CHILD_BOUND));
                ::close(words[0]);
                if (!unavailable.empty())
                {
                    out_unavailable = unavailable;
                    return;
                }
                EXPECT_EQ("", broker.End());
            }
            // A broker that runs as another user may not take this process's identity (root's).
            BrokerInChild child;
            bool cannot = false;
            const std::string started = child.Start(
                []() -> const char*
                {
                    if ((0 != ::setgroups(0, nullptr)) ||
                        (0 != ::setresgid(BROKER_OTHER_GROUP, BROKER_OTHER_GROUP, BROKER_OTHER_GROUP)) ||
                        (0 != ::setresuid(BROKER_OTHER_USER, BROKER_OTHER_USER, BROKER_OTHER_USER)))
                    {
                        return "this root cannot become another user (no CAP_SETUID here)";
                    }
                    return nullptr;
                },
                nullptr, cannot);
            if (cannot)
            {
                out_unavailable = started;
                return;
            }
            EXPECT_EQ("", started);
            if (started.empty())
            {
                BrokerAsked asked;
                BrokerHelperReport report;
                const std::string refused =
                    BrokerStartHelper(child.Socket(), io_context.m_environment, io_context.m_folderFd, asked, report);
                const std::string expected = "the storage read helper cannot run as user 0 (group 0): the broker, "
                                             "running as user " +
                                             std::to_string(BROKER_OTHER_USER) + ", may not take that identity (";
                EXPECT_NE(std::string::npos, refused.find(expected)) << refused;
                BrokerClose(asked.m_control);
                BrokerClose(asked.m_status);
                EXPECT_EQ("", child.End());
            }
        }

        // A request that is not whole is refused (on its status socket, where it carried one),
        // every descriptor it carried is closed, and the next request is served.
        void BrokerBadRequestsRow(BrokerRowContext& io_context, std::string&)
        {
            BrokerUnderTest broker;
            ASSERT_EQ("", broker.Start());
            const std::string& environment = io_context.m_environment;
            const int folder = io_context.m_folderFd;
            // Each makes a whole request's descriptors, spoils them, and sends.
            struct BadRequest
            {
                const char* m_name;
                // What the refusal says; null where it cannot be told (no packet status socket).
                const char* m_told;
                std::function<bool(int, int (&)[5])> m_send;
            };
            const auto sendAll = [](char in_what, int in_count)
            {
                return [in_what, in_count](int in_broker, int(&io_given)[5])
                {
                    int carried[6] = {io_given[0], io_given[1], io_given[2], io_given[3], io_given[4], io_given[4]};
                    return BrokerSendCarrying(in_broker, in_what, carried, in_count);
                };
            };
            const auto replacing = [](int in_index, const std::function<int()>& in_make)
            {
                return [in_index, in_make](int in_broker, int(&io_given)[5])
                {
                    BrokerClose(io_given[in_index]);
                    io_given[in_index] = in_make();
                    return BrokerSendCarrying(in_broker, HELPER_REQUEST, io_given, 5);
                };
            };
            const auto environmentOf = [](std::string in_bytes)
            { return [in_bytes] { return BrokerFileHolding(in_bytes.data(), in_bytes.size()); }; };
            std::string entries;
            for (int i = 0; i < 4097; ++i)
            {
                entries += "V" + std::to_string(i) + "=1";
                entries += '\0';
            }
            std::string oversized = "BIG=" + std::string(1024 * 1024, 'x');
            oversized += '\0';
            const BadRequest BAD_REQUESTS[] = {
                {"another byte", "it is not a helper request", sendAll('X', 5)},
                {"four descriptors", "it carried 4 descriptors where 5 are asked for", sendAll(HELPER_REQUEST, 4)},
                {"six descriptors", "it carried 6 descriptors where 5 are asked for", sendAll(HELPER_REQUEST, 6)},
                {"no descriptor", nullptr,
                 [](int in_broker, int(&)[5]) { return BrokerSendCarrying(in_broker, HELPER_REQUEST, nullptr, 0); }},
                {"a pipe for the control socket", "its control socket is not a connected local packet socket",
                 replacing(0,
                           []
                           {
                               int pipeFds[2] = {-1, -1};
                               ::pipe2(pipeFds, O_CLOEXEC);
                               ::close(pipeFds[0]);
                               return pipeFds[1];
                           })},
                {"a stream socket for the control socket", "its control socket is not a connected local packet socket",
                 replacing(0,
                           []
                           {
                               int pair[2] = {-1, -1};
                               ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
                               ::close(pair[0]);
                               return pair[1];
                           })},
                {"an unconnected socket for the control socket",
                 "its control socket is not a connected local packet socket",
                 replacing(0, [] { return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0); })},
                {"a stream socket for the status socket", nullptr,
                 replacing(1,
                           []
                           {
                               int pair[2] = {-1, -1};
                               ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
                               ::close(pair[0]);
                               return pair[1];
                           })},
                {"a folder for the environment", "its environment is not a regular file",
                 replacing(2, [folder] { return ::fcntl(folder, F_DUPFD_CLOEXEC, 0); })},
                {"an environment over 1 MiB", "its environment is larger than 1 MiB",
                 replacing(2, environmentOf(oversized))},
                {"an environment of 4097 entries", "its environment has more than 4096 entries",
                 replacing(2, environmentOf(entries))},
                {"an environment without its last NUL", "its environment does not end with a NUL",
                 replacing(2, environmentOf("A=1"))},
                {"a file for the working folder", "its working folder is not a folder",
                 replacing(3, environmentOf(std::string("A=1") + '\0'))},
                {"a control socket another process made", "its control socket was not made by the process that asked",
                 replacing(0,
                           []
                           {
                               // Made in a child of fork, which hands it over and ends.
                               int handover[2] = {-1, -1};
                               ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, handover);
                               const pid_t maker = ::fork();
                               if (0 == maker)
                               {
                                   int pair[2] = {-1, -1};
                                   ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
                                   BrokerSendCarrying(handover[1], 'M', &pair[1], 1);
                                   ::_exit(0);
                               }
                               ::close(handover[1]);
                               int made = -1;
                               char byte = 0;
                               iovec data{&byte, 1};
                               alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                               msghdr message{};
                               message.msg_iov = &data;
                               message.msg_iovlen = 1;
                               message.msg_control = control;
                               message.msg_controllen = sizeof(control);
                               if ((0 != BrokerWaitFor(handover[0], POLLIN, BROKER_HANG_MS)) &&
                                   (1 == ::recvmsg(handover[0], &message, MSG_CMSG_CLOEXEC)) &&
                                   (nullptr != CMSG_FIRSTHDR(&message)))
                               {
                                   std::memcpy(&made, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof(made));
                               }
                               ::close(handover[0]);
                               DrovoTest::ForkChildEnds ends;
                               ends.Wait(maker, BROKER_CHILD_BOUND);
                               return made;
                           })},
            };
            for (const BadRequest& bad : BAD_REQUESTS)
            {
                SCOPED_TRACE(bad.m_name);
                int given[5] = {-1, -1, -1, -1, -1};
                BrokerAsked asked;
                ASSERT_TRUE(BrokerMakeRequest(environment.data(), environment.size(), folder, given, asked));
                EXPECT_TRUE(bad.m_send(broker.Socket(), given));
                BrokerCloseGiven(given, 5);
                char told[600] = {};
                const ssize_t said = BrokerReceive(asked.m_status, told, sizeof(told));
                if (nullptr == bad.m_told)
                {
                    EXPECT_EQ(0, said) << std::string(told, (0 < said) ? static_cast<std::size_t>(said) : 0);
                }
                else
                {
                    EXPECT_EQ(std::string("the storage read broker refused the request: ") + bad.m_told,
                              std::string(told, (0 < said) ? static_cast<std::size_t>(said) : 0));
                }
                // Served in turn: the bad one is behind the broker.
                EXPECT_EQ("", BrokerRoundTrip(broker.Socket(), environment, folder));
                EXPECT_EQ("", BrokerHoldsOnlyItsOwn(broker.Pid()));
                BrokerClose(asked.m_control);
                BrokerClose(asked.m_status);
            }
            EXPECT_EQ("", broker.End());
        }

        // The broker lives while a helper of its lives, though no process holds its socket, and
        // ends with the last one: reaped by its pid, its ended descriptor at end-of-file, never seen
        // by a wait() of the application's; also where close_range is refused (the broker must not
        // keep the process's own end of its socket).
        void BrokerEndRow(BrokerRowContext& io_context, std::string& out_unavailable)
        {
            const auto endsWithItsLastHelper = [&io_context](int in_socket, const std::function<void()>& in_close,
                                                             const std::function<std::string()>& in_end)
            {
                BrokerAsked living;
                BrokerHelperReport report;
                ASSERT_EQ("", BrokerStartHelper(in_socket, io_context.m_environment, io_context.m_folderFd, living,
                                                report));
                // No process holds the socket any longer, but the helper lives: the broker serves it
                // on, and tells its end.
                in_close();
                BrokerHelperAnswersThenEnds(living, report.m_pid);
                EXPECT_EQ("", in_end());
            };
            {
                BrokerUnderTest broker;
                ASSERT_EQ("", broker.Start());
                endsWithItsLastHelper(
                    broker.Socket(), [&broker] { broker.CloseSocket(); }, [&broker] { return broker.End(); });
            }
            const BrokerFilter filter({{SYS_close_range, 0, EPERM}});
            BrokerInChild child;
            const std::string started = BrokerStartFiltered(child, filter, out_unavailable);
            if (!out_unavailable.empty())
            {
                return;
            }
            ASSERT_EQ("", started);
            endsWithItsLastHelper(
                child.Socket(), [&child] { child.CloseSocket(); }, [&child] { return child.End(); });
        }

        // The application's standard error is a pipe that a reader ("app 2>&1 | cat") reads to its
        // end, and it runs in a folder of its own; it starts the broker, then lets go of its stream
        // (it ends, say) while a child of its still holds the broker's socket (this process): the
        // pipe ends at once, and the broker holds neither the stream nor the folder.
        void BrokerStreamsAndFolderRow(BrokerRowContext& io_context, std::string& out_unavailable)
        {
            constexpr int PIPELINE_ENDS_MS = 2000;
            int pipeFds[2] = {-1, -1};
            ASSERT_EQ(0, ::pipe2(pipeFds, O_CLOEXEC)) << std::strerror(errno);
            const std::string folder = io_context.m_folder.Path();
            BrokerInChild child;
            bool cannot = false;
            const std::string started = child.Start(
                [&pipeFds, &folder]() -> const char*
                {
                    if ((0 != ::chdir(folder.c_str())) || (STDERR_FILENO != ::dup2(pipeFds[1], STDERR_FILENO)))
                    {
                        return "the application's standard error and folder cannot be set here";
                    }
                    ::close(pipeFds[0]);
                    ::close(pipeFds[1]);
                    return nullptr;
                },
                [](int in_words)
                {
                    // The application lets go of its standard error.
                    const int null = ::open("/dev/null", O_WRONLY);
                    ::dup2(null, STDERR_FILENO);
                    ::close(null);
                    BrokerChildSay(in_words, 'S');
                },
                cannot);
            BrokerClose(pipeFds[1]);
            if (cannot)
            {
                out_unavailable = started;
                BrokerClose(pipeFds[0]);
                return;
            }
            EXPECT_EQ("", started);
            if (started.empty())
            {
                BrokerChildWord word{};
                EXPECT_TRUE(child.Hear(word) && ('S' == word.m_kind));
                EXPECT_NE(0, BrokerWaitFor(pipeFds[0], POLLIN, PIPELINE_ENDS_MS) & POLLHUP)
                    << "the pipeline did not end within " << PIPELINE_ENDS_MS << " ms while the broker lived";
                // Served, so past its start.
                EXPECT_EQ("", BrokerRoundTrip(child.Socket(), io_context.m_environment, io_context.m_folderFd));
                EXPECT_EQ("", BrokerHoldsOnlyItsOwn(child.Pid()));
                EXPECT_EQ("", child.End());
            }
            BrokerClose(pipeFds[0]);
        }

        // A broker whose wait, or any other call of its loop, fails (a seccomp filter refuses ppoll
        // with ENOSYS or EPERM, alone or with close_range and memfd_create) ends at once, though a
        // process still holds its socket: it never spins, nor outlives the application; a request
        // then finds it gone (the process reads REST pages).
        void BrokerCannotWaitRow(BrokerRowContext& io_context, std::string& out_unavailable)
        {
            constexpr auto ENDS_WITHIN = std::chrono::seconds(5);
            const std::vector<BrokerFailedCall> FILTERS[] = {
                {{SYS_ppoll, 0, ENOSYS}},
                {{SYS_ppoll, 0, EPERM}},
                {{SYS_ppoll, 0, EPERM}, {SYS_close_range, 0, EPERM}, {SYS_memfd_create, 0, EPERM}},
            };
            for (const std::vector<BrokerFailedCall>& failed : FILTERS)
            {
                SCOPED_TRACE("refused calls: " + std::to_string(failed.size()) + ", ppoll's error " +
                             std::to_string(failed[0].m_error));
                const BrokerFilter filter(failed);
                BrokerInChild child;
                const std::string started = BrokerStartFiltered(child, filter, out_unavailable);
                if (!out_unavailable.empty())
                {
                    return;
                }
                ASSERT_EQ("", started);
                const std::string stat = "/proc/" + std::to_string(child.Pid()) + "/stat";
                const auto until = std::chrono::steady_clock::now() + ENDS_WITHIN;
                char state = DrovoTest::KernelStateAt(stat);
                while (('Z' != state) && ('\0' != state) && (std::chrono::steady_clock::now() < until))
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    state = DrovoTest::KernelStateAt(stat);
                }
                std::string cpu;
                std::ifstream times(stat);
                std::getline(times, cpu);
                EXPECT_TRUE(('Z' == state) || ('\0' == state))
                    << "the broker still runs " << std::chrono::duration_cast<std::chrono::seconds>(ENDS_WITHIN).count()
                    << " s on, in state " << state << ": " << cpu;
                BrokerAsked asked;
                BrokerHelperReport report;
                EXPECT_NE("", BrokerStartHelper(child.Socket(), io_context.m_environment, io_context.m_folderFd, asked,
                                                report));
                BrokerClose(asked.m_control);
                BrokerClose(asked.m_status);
                EXPECT_EQ("the broker ended with code 1, status 1", child.End());
            }
        }

        // What a requester forked from this process was given: 'P' a helper (m_report), 'F' none
        // (m_told: the broker's word), 'U' the requester could not be made so here (m_told: why).
        struct BrokerRequesterAnswer
        {
            char m_kind = 0;
            std::string m_told;
            BrokerHelperReport m_report;
        };

        // Forks a requester that runs in_prepare (system calls only; null, or why it cannot be made
        // here), asks in_broker for a helper with in_environment, tells this process what came and
        // lets its helper go.
        BrokerRequesterAnswer BrokerAskFromRequester(int in_broker, const std::string& in_environment, int in_folder,
                                                     const std::function<const char*()>& in_prepare)
        {
            BrokerRequesterAnswer answer;
            int words[2] = {-1, -1};
            if (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, words))
            {
                answer.m_told = std::string("socketpair: ") + std::strerror(errno);
                return answer;
            }
            const pid_t requester = ::fork();
            if (0 == requester)
            {
                ::close(words[0]);
                static char s_brokerRequesterReport[128 * 1024];
                const char* const unavailable = in_prepare();
                if (nullptr != unavailable)
                {
                    BrokerSendWord(words[1], "U", 1);
                    BrokerSendWord(words[1], unavailable, std::strlen(unavailable));
                    ::_exit(0);
                }
                BrokerAsked asked;
                if (!BrokerAsk(in_broker, in_environment.data(), in_environment.size(), in_folder, asked))
                {
                    BrokerSendWord(words[1], "F", 1);
                    BrokerSendWord(words[1], "the request could not be sent", 29);
                    ::_exit(0);
                }
                const ssize_t got = BrokerReceive(asked.m_control, s_brokerRequesterReport, sizeof(s_brokerRequesterReport));
                const bool served = (0 < got);
                const ssize_t said =
                    served ? got : BrokerReceive(asked.m_status, s_brokerRequesterReport, sizeof(s_brokerRequesterReport));
                BrokerSendWord(words[1], served ? "P" : "F", 1);
                BrokerSendWord(words[1], s_brokerRequesterReport, (0 < said) ? static_cast<std::size_t>(said) : 0);
                ::_exit(0);
            }
            ::close(words[1]);
            char kind = 0;
            std::string said(256 * 1024, '\0');
            const bool heard = (1 == BrokerReceive(words[0], &kind, 1));
            const ssize_t got = heard ? BrokerReceive(words[0], said.data(), said.size()) : -1;
            said.resize((0 < got) ? static_cast<std::size_t>(got) : 0);
            answer.m_kind = heard ? kind : 0;
            if ('P' == answer.m_kind)
            {
                answer.m_report = BrokerParseReport(said);
            }
            else
            {
                answer.m_told = heard ? said : std::string("the requester said nothing");
            }
            DrovoTest::ForkChildEnds ends;
            EXPECT_TRUE(ends.Wait(requester, BROKER_CHILD_BOUND));
            ::close(words[0]);
            return answer;
        }

        // A helper holds no privilege its requester does not: a requester that gave some up (its
        // user namespace, a seccomp filter of its own, root's capabilities, its root folder), with
        // LD_PRELOAD in its environment, gets no helper, and the broker says why (its process
        // reads REST pages); the requester's no_new_privs is taken on by the helper. The
        // legitimate setups stay served: the broker's own user and privileges (every row), a root
        // application's root child with its capabilities (every row as root), a root child that
        // became another user (the identity row).
        void BrokerPrivilegeRow(BrokerRowContext& io_context, std::string& out_unavailable)
        {
            BrokerUnderTest broker;
            ASSERT_EQ("", broker.Start());
            const std::string environment =
                io_context.m_environment + "LD_PRELOAD=/a/library/the/requester/chose.so" + std::string(1, '\0');
            const BrokerFilter filter({{SYS_getpriority, 0, EPERM}});
            const std::string rootFolder = io_context.m_folder.Path();
            const bool root = (0 == ::geteuid());
            struct Requester
            {
                const char* m_name;
                std::function<const char*()> m_prepare;
                // What the broker says, after "...does not: "; null where it serves.
                const char* m_refused;
            };
            const Requester REQUESTERS[] = {
                {"in a user namespace of its own",
                 []() -> const char*
                 { return (0 == ::unshare(CLONE_NEWUSER)) ? nullptr : "a user namespace cannot be made here"; },
                 "its user namespace differs"},
                {"under a seccomp filter of its own", [&filter]() -> const char* { return filter.Set(); },
                 "freedom from a seccomp filter of its own"},
                {"with no_new_privs", []() -> const char*
                 { return (0 == ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)) ? nullptr : "no_new_privs cannot be set"; },
                 nullptr},
                {"root without capabilities",
                 [root]() -> const char*
                 {
                     if (!root)
                     {
                         return "a requester that gave up root's capabilities needs root";
                     }
                     for (int capability = 0; capability < 64; ++capability)
                     {
                         ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
                     }
                     struct
                     {
                         std::uint32_t m_version;
                         int m_pid;
                     } header{0x20080522, 0};
                     std::uint32_t none[6] = {};
                     return (0 == ::syscall(SYS_capset, &header, none)) ? nullptr : "capabilities cannot be dropped";
                 },
                 "capabilities it dropped"},
                {"root in a root folder of its own",
                 [root, &rootFolder]() -> const char*
                 {
                     if (!root)
                     {
                         return "a requester in a root folder of its own needs root";
                     }
                     return (0 == ::chroot(rootFolder.c_str())) ? nullptr : "chroot is refused here";
                 },
                 "its root folder differs"},
            };
            std::string unavailable;
            for (const Requester& requester : REQUESTERS)
            {
                SCOPED_TRACE(requester.m_name);
                // A helper that is served loads no library of the requester's choosing here.
                const BrokerRequesterAnswer answer =
                    BrokerAskFromRequester(broker.Socket(),
                                           (nullptr == requester.m_refused) ? io_context.m_environment : environment,
                                           io_context.m_folderFd, requester.m_prepare);
                if ('U' == answer.m_kind)
                {
                    unavailable += std::string(unavailable.empty() ? "" : "; ") + requester.m_name + ": " + answer.m_told;
                    continue;
                }
                if (nullptr == requester.m_refused)
                {
                    ASSERT_EQ('P', answer.m_kind) << answer.m_told;
                    EXPECT_EQ("1", answer.m_report.m_status.at("NoNewPrivs"));
                }
                else
                {
                    const auto permitted = answer.m_report.m_status.find("CapPrm");
                    EXPECT_EQ('F', answer.m_kind)
                        << "a helper came: pid " << answer.m_report.m_pid << ", CapPrm "
                        << ((answer.m_report.m_status.end() == permitted) ? std::string("?") : permitted->second);
                    const std::string expected =
                        "the storage read helper would hold a privilege its requester does not: ";
                    EXPECT_EQ(0U, answer.m_told.rfind(expected, 0)) << answer.m_told;
                    // Where the kernel cannot count seccomp filters, that is what it says.
                    if (std::string::npos == answer.m_told.find("cannot compare"))
                    {
                        EXPECT_EQ(expected + requester.m_refused, answer.m_told);
                    }
                }
                // The broker serves on.
                EXPECT_EQ("", BrokerRoundTrip(broker.Socket(), io_context.m_environment, io_context.m_folderFd));
            }
            EXPECT_EQ("", broker.End());
            out_unavailable = unavailable;
        }

        struct BrokerRow
        {
            const char* m_name;
            // Runs the row; out_unavailable: why it cannot run for this account, or empty.
            void (*m_run)(BrokerRowContext&, std::string&);
        };

        const BrokerRow BROKER_ROWS[] = {
            {"it keeps no copy of the application's memory", &BrokerMemoryRow},
            {"it holds none of the application's descriptors", &BrokerDescriptorsRow},
            {"it holds neither the application's standard streams nor its folder", &BrokerStreamsAndFolderRow},
            {"no signal of the application's reaches it or its helpers", &BrokerSignalsRow},
            {"it needs no process descriptor", &BrokerNoProcessDescriptorRow},
            {"a helper begins as its requester, now, with nothing else", &BrokerHelperBeginsAsTheRequesterRow},
            {"a helper runs as its requester's user", &BrokerIdentityRow},
            {"a request that is not whole is refused, and the next served", &BrokerBadRequestsRow},
            {"a helper holds no privilege its requester does not", &BrokerPrivilegeRow},
            {"it ends with the last process and helper it serves", &BrokerEndRow},
            {"it ends, and never spins, where a call of its loop fails", &BrokerCannotWaitRow},
        };
    }

    TEST(KHelperBrokerTest, TakesNothingOfTheApplicationsAndServesEachRequesterAsItself)
    {
        DrovoTest::RowsNotTried notTried;
        BrokerRowContext context;
        ASSERT_LE(0, context.m_folderFd) << std::strerror(errno);
        for (const BrokerRow& row : BROKER_ROWS)
        {
            SCOPED_TRACE(row.m_name);
            std::string unavailable;
            row.m_run(context, unavailable);
            notTried.Runs(row.m_name, unavailable);
        }
    }
}
