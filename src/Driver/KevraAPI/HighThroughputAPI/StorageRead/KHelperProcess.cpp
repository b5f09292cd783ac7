#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Broker/KBrokerProgram.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KGrpcFork.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperBroker.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KKeptDescriptor.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // How long a helper may take to load the module and answer, from the request (a stopped or
        // stuck one is given up: the process's large results read over REST pages). Generous: the
        // statement's time-out and its cancel end the wait first where they are shorter, and several
        // helpers loading the module at once on one loaded processor were seen to take over 10 s
        // (under the sanitizers). How long the
        // broker may take to tell a helper's end once its sockets have closed; how long this
        // process's exit waits for the broker it started to end, once nothing holds it.
        constexpr int START_BOUND_MS = 30000;
        constexpr int END_BOUND_MS = 2000;
        constexpr int BROKER_END_BOUND_MS = 500;
        // A wait for a helper's start looks again at least this often: another thread may have
        // taken the helper's first word, and a cancel without a wake-up descriptor is only looked at.
        constexpr int LOOK_AGAIN_MS = 100;
        // A wait's helper whose socket this process lost, or that was killed while it started, is
        // replaced this many times at most.
        constexpr int MOST_REPLACED = 1;

        std::string ModulePath()
        {
            Dl_info info{};
            if ((0 == ::dladdr(reinterpret_cast<void*>(&AwaitHelper), &info)) || (nullptr == info.dli_fname))
            {
                return std::string();
            }
            return info.dli_fname;
        }

        std::string HelperPath(const std::string& in_modulePath)
        {
            const std::size_t slash = in_modulePath.rfind('/');
            return (std::string::npos == slash) ? std::string()
                                                : in_modulePath.substr(0, slash + 1) + Wire::HELPER_FILE;
        }

        std::string SystemError(const std::string& in_what, int in_error)
        {
            return in_what + ": " + std::strerror(in_error);
        }

        // Why a descriptor could not be made, naming the limit that was met.
        std::string DescriptorError(const std::string& in_what, int in_error)
        {
            if (EMFILE == in_error)
            {
                rlimit limit{};
                const std::string most =
                    ((0 != ::getrlimit(RLIMIT_NOFILE, &limit)) || (RLIM_INFINITY == limit.rlim_cur))
                        ? std::string("?")
                        : std::to_string(static_cast<unsigned long long>(limit.rlim_cur));
                return in_what + ": this process has reached its limit of open descriptors (RLIMIT_NOFILE " + most +
                       ", EMFILE)";
            }
            if (ENFILE == in_error)
            {
                return in_what + ": the system's limit of open files is reached (ENFILE)";
            }
            return SystemError(in_what, in_error);
        }

        void CloseAll(std::initializer_list<int> in_fds) noexcept
        {
            for (const int fd : in_fds)
            {
                if (0 <= fd)
                {
                    ::close(fd);
                }
            }
        }

        // Waits up to in_boundMs for in_fd to be readable (or closed); false at the bound.
        bool WaitReadable(int in_fd, int in_boundMs) noexcept
        {
            pollfd one{in_fd, POLLIN, 0};
            int ready = 0;
            while (((ready = ::poll(&one, 1, in_boundMs)) < 0) && (EINTR == errno))
            {
            }
            return 0 < ready;
        }

        bool SendFds(int in_socket, char in_what, const int* in_fds, std::size_t in_count) noexcept
        {
            char byte = in_what;
            iovec data{&byte, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(HELPER_REQUEST_FDS * sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(in_count * sizeof(int));
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(in_count * sizeof(int));
            std::memcpy(CMSG_DATA(header), in_fds, in_count * sizeof(int));
            // Never waits: a broker or helper that does not take it (stopped, its queue full) has
            // failed this request.
            ssize_t sent = -1;
            while (((sent = ::sendmsg(in_socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0) && (EINTR == errno))
            {
            }
            return 1 == sent;
        }

        void LetGo(KeptDescriptor& io_kept) noexcept;

        // One helper this process asked for: its control socket (channels are sent over it) and the
        // socket on which the broker tells its end, among the process's own descriptors while they
        // are kept. Changed under the gate; the last owner lets go of it without the gate held.
        struct HelperRecord
        {
            KeptDescriptor m_control;
            KeptDescriptor m_status;
            // Its start's end, from the request.
            Clock::time_point m_startBound;
            // Its first word came, with this wire's version.
            bool m_ready = false;
            // Why it did not start (empty while it starts or serves).
            std::string m_failure;
            // The broker's word on its end, read once, under m_endLock.
            std::mutex m_endLock;
            std::string m_end;
            bool m_endRead = false;

            HelperRecord() = default;
            HelperRecord(const HelperRecord&) = delete;
            HelperRecord& operator=(const HelperRecord&) = delete;
            ~HelperRecord()
            {
                if (m_control.IsKept() || m_status.IsKept())
                {
                    const GateGuard guard;
                    LetGo(m_control);
                    LetGo(m_status);
                }
            }
        };

        // A channel socket given out (the channel owns it), known by its inode, so that a number the
        // channel has closed and the process reused for something else is never taken for it.
        struct ChannelRecord
        {
            KeptDescriptor m_socket;
            std::shared_ptr<HelperRecord> m_helper;
        };

        // The process's record, under the gate (which fork holds, so that a child finds it whole).
        struct ProcessState
        {
            std::shared_ptr<HelperRecord> m_helper;
            std::vector<ChannelRecord> m_channels;
            // Every descriptor of the helper records: a child closes them all, whoever held the
            // records in the parent.
            std::vector<KeptDescriptor> m_owned;
            // Why no broker serves this process, once that is known.
            std::string m_noBroker;
            // Why no helper is asked for again: one did not answer within its bound (each would cost
            // the statement that asks the bound again), or spoke another wire.
            std::string m_refused;
        };

        // Constant-initialised: a fork may come while the process's exit handlers run.
        // The socket to the broker, inherited by every child.
        constinit KeptDescriptor s_broker;
        // Where this process started the broker: its process id, to reap it, and its "ended" pipe
        // (end-of-file once it has ended).
        constinit pid_t s_brokerPid = -1;
        constinit KeptDescriptor s_brokerEnded;
        // Set once the broker this process made ended at a kernel call that failed (its exit status
        // says so): another would end the same way (the same seccomp filter, the same kernel), so
        // none is made again in this process or its children, which read over REST pages.
        constinit bool s_brokerRoadClosed = false;
        // Between a fork's prepare step and the parent's step after it: the broker's end of the
        // socket made for the broker that the parent makes after the fork (a child may queue its
        // request on the other end before the broker exists).
        constinit int s_pendingBrokerEnd = -1;
        // The longest note a parent leaves its children on the broker's socket when it could not
        // make the broker.
        constexpr std::size_t MOST_NOTE = 512;

        // The parent's note, left on the socket in place of a broker that could not be made: read
        // without taking it (every process that holds the socket finds it), empty when there is none.
        std::string NoBrokerNote(int in_broker)
        {
            char note[MOST_NOTE];
            ssize_t got = -1;
            while (((got = ::recv(in_broker, note, sizeof(note), MSG_PEEK | MSG_DONTWAIT)) < 0) && (EINTR == errno))
            {
            }
            return (0 < got) ? std::string(note, static_cast<std::size_t>(got)) : std::string();
        }
        // Made at its first use, never freed.
        constinit ProcessState* s_state = nullptr;

        bool MakeState() noexcept
        {
            try
            {
                if (nullptr == s_state)
                {
                    s_state = new ProcessState();
                    s_state->m_owned.reserve(16);
                }
                return true;
            }
            catch (...)
            {
                return false;
            }
        }

        // Under the gate.
        bool Own(KeptDescriptor in_kept) noexcept
        {
            try
            {
                s_state->m_owned.push_back(in_kept);
                return true;
            }
            catch (...)
            {
                return false;
            }
        }

        // Under the gate: closes a record's descriptor (when proven) and forgets it.
        void LetGo(KeptDescriptor& io_kept) noexcept
        {
            if (!io_kept.IsKept())
            {
                return;
            }
            if (nullptr != s_state)
            {
                auto& owned = s_state->m_owned;
                owned.erase(std::remove_if(owned.begin(), owned.end(),
                                           [&](const KeptDescriptor& in_owned) { return in_owned == io_kept; }),
                            owned.end());
            }
            io_kept.Close();
        }

        // A memory file holding this process's environment, as the helper takes it; -1 with
        // out_why when it cannot be passed.
        int EnvironmentFile(std::string& out_why)
        {
            std::string all;
            std::size_t entries = 0;
            for (char** at = environ; (nullptr != at) && (nullptr != *at); ++at)
            {
                all.append(*at);
                all.push_back('\0');
                ++entries;
            }
            if ((HELPER_ENVIRONMENT_ENTRIES < entries) || (HELPER_ENVIRONMENT_BYTES < all.size()))
            {
                out_why = "this process's environment (" + std::to_string(entries) + " variables, " +
                          std::to_string(all.size()) + " bytes) is larger than a storage read helper takes (" +
                          std::to_string(HELPER_ENVIRONMENT_ENTRIES) + " variables, " +
                          std::to_string(HELPER_ENVIRONMENT_BYTES) + " bytes)";
                return -1;
            }
            const int file = ::memfd_create("kevra-helper-environment", MFD_CLOEXEC);
            if (file < 0)
            {
                out_why = DescriptorError("the storage read helper's environment could not be passed", errno);
                return -1;
            }
            for (std::size_t done = 0; done < all.size();)
            {
                const ssize_t written = ::write(file, all.data() + done, all.size() - done);
                if (written < 0)
                {
                    if (EINTR == errno)
                    {
                        continue;
                    }
                    out_why = SystemError("the storage read helper's environment could not be written", errno);
                    ::close(file);
                    return -1;
                }
                done += static_cast<std::size_t>(written);
            }
            return file;
        }

        // Under the gate: asks the broker for a helper. Null, with out_why, when it cannot be asked.
        std::shared_ptr<HelperRecord> RequestHelper(std::string& out_why)
        {
            if (!s_broker.IsKept())
            {
                out_why =
                    s_state->m_noBroker.empty() ? "no storage read broker serves this process" : s_state->m_noBroker;
                return nullptr;
            }
            const int broker = s_broker.Proven();
            if (broker < 0)
            {
                // A daemon's child that closed its descriptors, or a dup2() onto the number: nothing
                // is sent there.
                out_why = "the socket to the storage read broker (descriptor " + std::to_string(s_broker.Number()) +
                          ") was closed by this process, or that number holds another object now: the broker "
                          "cannot be reached";
                s_state->m_noBroker = out_why;
                s_broker.Forget();
                return nullptr;
            }
            const std::string note = NoBrokerNote(broker);
            if (!note.empty())
            {
                out_why = note;
                s_state->m_noBroker = note;
                s_broker.Close();
                return nullptr;
            }
            auto helper = std::make_shared<HelperRecord>();
            int control[2] = {-1, -1};
            int status[2] = {-1, -1};
            if (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control))
            {
                out_why = DescriptorError("the storage read helper's sockets could not be made", errno);
                return nullptr;
            }
            if (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, status))
            {
                out_why = DescriptorError("the storage read helper's sockets could not be made", errno);
                CloseAll({control[0], control[1]});
                return nullptr;
            }
            const int environment = EnvironmentFile(out_why);
            if (environment < 0)
            {
                CloseAll({control[0], control[1], status[0], status[1]});
                return nullptr;
            }
            int folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0)
            {
                folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
            if (folder < 0)
            {
                out_why = DescriptorError("the storage read helper's working folder could not be passed", errno);
                CloseAll({control[0], control[1], status[0], status[1], environment});
                return nullptr;
            }
            // The helper writes where this process does (/dev/null where it has no standard error).
            int standardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
            if (standardError < 0)
            {
                standardError = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            }
            if (standardError < 0)
            {
                out_why = DescriptorError("the storage read helper's standard error could not be passed", errno);
                CloseAll({control[0], control[1], status[0], status[1], environment, folder});
                return nullptr;
            }
            const int given[HELPER_REQUEST_FDS] = {control[1], status[1], environment, folder, standardError};
            const bool asked = SendFds(broker, HELPER_REQUEST, given, HELPER_REQUEST_FDS);
            const int sendError = errno;
            CloseAll({control[1], status[1], environment, folder, standardError});
            helper->m_control = KeptDescriptor::Of(control[0]);
            helper->m_status = KeptDescriptor::Of(status[0]);
            if (!asked || !helper->m_control.IsKept() || !helper->m_status.IsKept() || !Own(helper->m_control) ||
                !Own(helper->m_status))
            {
                LetGo(helper->m_control);
                LetGo(helper->m_status);
                CloseAll({helper->m_control.IsKept() ? -1 : control[0], helper->m_status.IsKept() ? -1 : status[0]});
                out_why = asked ? std::string("the storage read helper's sockets could not be kept")
                          : ((EAGAIN == sendError) || (EWOULDBLOCK == sendError))
                              ? std::string("the storage read broker takes no request now (it is stopped, or its "
                                            "queue is full)")
                          : ((EPIPE == sendError) || (ECONNRESET == sendError) || (ECONNREFUSED == sendError) ||
                             (ENOTCONN == sendError))
                              ? (NoBrokerNote(broker).empty() ? std::string("the storage read broker has ended")
                                                              : NoBrokerNote(broker))
                              : SystemError("the storage read broker could not be asked for a helper", sendError);
                return nullptr;
            }
            helper->m_startBound = Clock::now() + std::chrono::milliseconds(START_BOUND_MS);
            return helper;
        }

        // The broker's word on the helper's end, read once; empty when it said nothing within
        // in_boundMs.
        std::string EndOf(HelperRecord& io_helper, int in_boundMs)
        {
            const std::lock_guard<std::mutex> guard(io_helper.m_endLock);
            const int status = io_helper.m_status.Proven();
            if (!io_helper.m_endRead && (0 <= status) && WaitReadable(status, in_boundMs))
            {
                char text[512];
                ssize_t got = -1;
                while (((got = ::recv(status, text, sizeof(text), MSG_DONTWAIT)) < 0) && (EINTR == errno))
                {
                }
                io_helper.m_end.assign(text, (0 < got) ? static_cast<std::size_t>(got) : 0);
                io_helper.m_endRead = true;
            }
            return io_helper.m_end;
        }

        // Whether the helper has gone: its control socket, of which it holds the only other end, has
        // closed, or is no longer this process's.
        bool Gone(const HelperRecord& in_helper) noexcept
        {
            const int fd = in_helper.m_control.Proven();
            if (fd < 0)
            {
                return true;
            }
            pollfd control{fd, POLLIN, 0};
            return (0 < ::poll(&control, 1, 0)) && (0 != (control.revents & (POLLHUP | POLLERR)));
        }

        enum class WaitEnd
        {
            Look,
            TimedOut,
            Cancelled
        };

        // Until the helper's sockets have something to say, the wait's deadline or cancel, or
        // LOOK_AGAIN_MS.
        WaitEnd WaitForWord(const HelperRecord& in_helper, const HelperWait& in_wait) noexcept
        {
            for (;;)
            {
                if ((nullptr != in_wait.m_cancel) && in_wait.m_cancel->load())
                {
                    return WaitEnd::Cancelled;
                }
                const Clock::time_point now = Clock::now();
                if (in_wait.m_deadline && (*in_wait.m_deadline <= now))
                {
                    return WaitEnd::TimedOut;
                }
                Clock::time_point until =
                    std::min(now + std::chrono::milliseconds(LOOK_AGAIN_MS), in_helper.m_startBound);
                if (in_wait.m_deadline)
                {
                    until = std::min(until, *in_wait.m_deadline);
                }
                const int timeout = static_cast<int>(
                    std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
                pollfd waits[3] = {{in_helper.m_control.Proven(), POLLIN, 0},
                                   {in_helper.m_status.Proven(), POLLIN, 0},
                                   {in_wait.m_wake, POLLIN, 0}};
                if (waits[0].fd < 0)
                {
                    return WaitEnd::Look;
                }
                const int ready = ::poll(waits, 3, timeout);
                if ((ready < 0) && (EINTR == errno))
                {
                    continue;
                }
                if ((0 < ready) && (0 != waits[2].revents))
                {
                    // Taken off, then the cancel tells whether this wait is the one woken.
                    char drained[64];
                    (void)!::read(in_wait.m_wake, drained, sizeof(drained));
                    if ((0 == waits[0].revents) && (0 == waits[1].revents))
                    {
                        continue;
                    }
                }
                if ((0 == ready) && in_wait.m_deadline && (*in_wait.m_deadline <= Clock::now()) &&
                    (Clock::now() < in_helper.m_startBound))
                {
                    return WaitEnd::TimedOut;
                }
                return WaitEnd::Look;
            }
        }

        enum class Word
        {
            None,
            Ready,
            Refused,
            Ended,
            Lost
        };

        // Under the gate: the helper's first word, if it came.
        Word TakeWord(HelperRecord& io_helper, std::string& out_why)
        {
            const int control = io_helper.m_control.Proven();
            if (control < 0)
            {
                out_why = "the storage read helper's control socket (descriptor " +
                          std::to_string(io_helper.m_control.Number()) +
                          ") was closed by this process, or that number holds another object now";
                return Word::Lost;
            }
            char word[16];
            ssize_t got = -1;
            while (((got = ::recv(control, word, sizeof(word), MSG_DONTWAIT)) < 0) && (EINTR == errno))
            {
            }
            if (0 < got)
            {
                std::uint32_t version = 1;
                if ((HELPER_READY != word[0]) || ((1 != got) && (static_cast<ssize_t>(Wire::READY_WORD_SIZE) != got)))
                {
                    out_why = "the storage read helper answered its start with what no storage read helper says";
                    return Word::Refused;
                }
                if (1 < got)
                {
                    std::memcpy(&version, word + 1, sizeof(version));
                }
                if (Wire::VERSION == version)
                {
                    return Word::Ready;
                }
                out_why = "the storage read helper program beside the module speaks version " +
                          std::to_string(version) +
                          " of the wire between the module and its helper, and this "
                          "process's module version " +
                          std::to_string(Wire::VERSION) +
                          ": the two come from different builds of the driver (one installed after this process "
                          "loaded the module)";
                return Word::Refused;
            }
            if ((0 == got) || ((EAGAIN != errno) && (EWOULDBLOCK != errno)))
            {
                return Word::Ended;
            }
            // Nothing from the helper: the broker may have said why it could not start it.
            const int status = io_helper.m_status.Proven();
            pollfd told{status, POLLIN, 0};
            return ((0 <= status) && (0 < ::poll(&told, 1, 0))) ? Word::Ended : Word::None;
        }

        // Under the gate: drops the records of channel sockets that have been closed since, into
        // io_dropped (let go of after the gate).
        void DropClosedChannels(std::vector<std::shared_ptr<HelperRecord>>& io_dropped)
        {
            auto& channels = s_state->m_channels;
            auto kept = channels.begin();
            for (auto at = channels.begin(); at != channels.end(); ++at)
            {
                if (0 <= at->m_socket.Proven())
                {
                    if (kept != at)
                    {
                        *kept = std::move(*at);
                    }
                    ++kept;
                }
                else
                {
                    io_dropped.push_back(std::move(at->m_helper));
                }
            }
            channels.erase(kept, channels.end());
        }

        // Under the gate: reaps the broker this process started once it has ended. True when it
        // has ended (or is no child of this process any longer).
        bool ReapEndedBroker() noexcept
        {
            if (s_brokerPid <= 0)
            {
                return true;
            }
            siginfo_t ended{};
            const int waited = ::waitid(P_PID, static_cast<id_t>(s_brokerPid), &ended, WEXITED | WNOHANG | __WALL);
            if ((0 == waited) && (0 == ended.si_pid))
            {
                return false;
            }
            if ((0 != waited) && (ECHILD != errno))
            {
                return false;
            }
            if ((0 == waited) && (CLD_EXITED == ended.si_code) && (Broker::ENDED_AT_A_FAILED_CALL == ended.si_status))
            {
                s_brokerRoadClosed = true;
            }
            s_brokerPid = -1;
            s_brokerEnded.Close();
            return true;
        }

        // At this process's exit: its socket to the broker closes, and a broker that no child holds
        // ends and is reaped here, so that it is never left to whoever reaps this process's orphans.
        // One that serves children goes on, and ends with the last of them. A gate held by another
        // thread at exit is not waited for.
        void ReapBrokerAtExit() noexcept
        {
            if (!TryLockGate())
            {
                return;
            }
            if (0 < s_brokerPid)
            {
                s_broker.Close();
                const int ended = s_brokerEnded.Proven();
                if ((ended < 0) || WaitReadable(ended, BROKER_END_BOUND_MS))
                {
                    ReapEndedBroker();
                }
            }
            UnlockGate();
        }
    }

    HelperAnswer AwaitHelper(const HelperWait& in_wait, std::string& out_why) noexcept
    {
        try
        {
            int replaced = 0;
            for (;;)
            {
                std::shared_ptr<HelperRecord> helper;
                {
                    std::shared_ptr<HelperRecord> dropped;
                    const GateGuard guard;
                    if (!MakeState())
                    {
                        out_why = "the storage read helper could not be asked for: out of memory";
                        return HelperAnswer::Unavailable;
                    }
                    if (!s_state->m_refused.empty())
                    {
                        out_why = s_state->m_refused;
                        return HelperAnswer::Unavailable;
                    }
                    helper = s_state->m_helper;
                    if (helper && helper->m_ready)
                    {
                        if (!Gone(*helper))
                        {
                            return HelperAnswer::Serves;
                        }
                        dropped = std::move(s_state->m_helper);
                        helper.reset();
                    }
                    else if (helper && !helper->m_failure.empty())
                    {
                        // Its start failed for an earlier statement: this one asks again.
                        dropped = std::move(s_state->m_helper);
                        helper.reset();
                    }
                    if (!helper)
                    {
                        helper = RequestHelper(out_why);
                        if (!helper)
                        {
                            return HelperAnswer::Unavailable;
                        }
                        s_state->m_helper = helper;
                    }
                }
                if (in_wait.m_withoutWaiting)
                {
                    return HelperAnswer::Starting;
                }
                switch (WaitForWord(*helper, in_wait))
                {
                    case WaitEnd::TimedOut:
                        return HelperAnswer::TimedOut;
                    case WaitEnd::Cancelled:
                        return HelperAnswer::Cancelled;
                    case WaitEnd::Look:
                        break;
                }
                Word word = Word::None;
                {
                    const GateGuard guard;
                    if (helper->m_ready || (s_state->m_helper != helper))
                    {
                        // Another wait took its word, or replaced it.
                        continue;
                    }
                    if (!helper->m_failure.empty())
                    {
                        out_why = helper->m_failure;
                        return HelperAnswer::Unavailable;
                    }
                    word = TakeWord(*helper, out_why);
                    switch (word)
                    {
                        case Word::Ready:
                            helper->m_ready = true;
                            continue;
                        case Word::Refused:
                            // The program on disk does not change: no helper is asked for again.
                            helper->m_failure = out_why;
                            s_state->m_refused = out_why;
                            LetGo(helper->m_control);
                            LetGo(helper->m_status);
                            return HelperAnswer::Unavailable;
                        case Word::None:
                            if (helper->m_startBound <= Clock::now())
                            {
                                out_why = "the storage read helper did not answer within " +
                                          std::to_string(START_BOUND_MS / 1000) + " s of its start";
                                helper->m_failure = out_why;
                                s_state->m_refused = out_why;
                                // Its sockets close: a helper that was only stopped ends when it goes on.
                                LetGo(helper->m_control);
                                LetGo(helper->m_status);
                                return HelperAnswer::Unavailable;
                            }
                            continue;
                        case Word::Ended:
                        case Word::Lost:
                            break;
                    }
                }
                // It ended at its start (or this process lost its socket): the broker says how,
                // within the wait's bounds.
                std::string end;
                if (Word::Ended == word)
                {
                    int bound = END_BOUND_MS;
                    if (in_wait.m_deadline)
                    {
                        bound = static_cast<int>(std::clamp<std::int64_t>(
                            std::chrono::ceil<std::chrono::milliseconds>(*in_wait.m_deadline - Clock::now()).count(), 0,
                            END_BOUND_MS));
                    }
                    end = EndOf(*helper, bound);
                }
                const bool killed = (Word::Lost == word) || (std::string::npos != end.find("killed by signal"));
                std::shared_ptr<HelperRecord> dropped;
                const GateGuard guard;
                if (s_state->m_helper == helper)
                {
                    dropped = std::move(s_state->m_helper);
                }
                if (killed && (replaced < MOST_REPLACED))
                {
                    ++replaced;
                    continue;
                }
                if (Word::Ended == word)
                {
                    out_why = "the storage read helper could not start" + (end.empty() ? std::string() : ": " + end);
                }
                helper->m_failure = out_why;
                return HelperAnswer::Unavailable;
            }
        }
        catch (...)
        {
            out_why = "the storage read helper could not be asked for: out of memory";
            return HelperAnswer::Unavailable;
        }
    }

    int ConnectHelperChannel(const HelperWait& in_wait, HelperAnswer& out_answer, std::string& out_why) noexcept
    {
        try
        {
            HelperWait wait = in_wait;
            wait.m_withoutWaiting = false;
            // A helper found gone at the send is replaced once.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                out_answer = AwaitHelper(wait, out_why);
                if (HelperAnswer::Serves != out_answer)
                {
                    return -1;
                }
                std::vector<std::shared_ptr<HelperRecord>> dropped;
                const GateGuard guard;
                const std::shared_ptr<HelperRecord> helper = s_state->m_helper;
                if (!helper || !helper->m_ready)
                {
                    continue;
                }
                int channel[2] = {-1, -1};
                if (0 != ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel))
                {
                    out_answer = HelperAnswer::Unavailable;
                    out_why = DescriptorError("a storage read channel's socket could not be made", errno);
                    return -1;
                }
                const int control = helper->m_control.Proven();
                const bool sent = (0 <= control) && SendFds(control, HELPER_CHANNEL, &channel[1], 1);
                ::close(channel[1]);
                const KeptDescriptor kept = KeptDescriptor::Of(channel[0]);
                if (!sent || !kept.IsKept())
                {
                    ::close(channel[0]);
                    out_why = "the storage read helper has ended";
                    dropped.push_back(std::move(s_state->m_helper));
                    continue;
                }
                DropClosedChannels(dropped);
                s_state->m_channels.push_back(ChannelRecord{kept, helper});
                return channel[0];
            }
            out_answer = HelperAnswer::Unavailable;
            return -1;
        }
        catch (...)
        {
            out_answer = HelperAnswer::Unavailable;
            out_why = "the storage read helper could not be asked for: out of memory";
            return -1;
        }
    }

    bool RoomForAChannel(std::string& out_why) noexcept
    {
        // A channel holds its socket and a wake-up pipe, and the helper's end of the socket on its
        // way: made and let go of here, so that a process at its limit of descriptors reads over
        // REST pages rather than failing its first call.
        int pair[2] = {-1, -1};
        int wake[2] = {-1, -1};
        if (0 != ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair))
        {
            out_why = DescriptorError("no descriptor is left for a storage read channel", errno);
            return false;
        }
        const bool made = (0 == ::pipe2(wake, O_CLOEXEC));
        const int error = errno;
        CloseAll({pair[0], pair[1], wake[0], wake[1]});
        if (!made)
        {
            out_why = DescriptorError("no descriptor is left for a storage read channel", error);
        }
        return made;
    }

    std::string HelperEndOf(int in_channel) noexcept
    {
        try
        {
            std::shared_ptr<HelperRecord> helper;
            {
                const GateGuard guard;
                struct stat identity{};
                if ((nullptr == s_state) || (0 != ::fstat(in_channel, &identity)))
                {
                    return std::string();
                }
                for (const ChannelRecord& channel : s_state->m_channels)
                {
                    if (channel.m_socket.Holds(in_channel, identity.st_dev, identity.st_ino))
                    {
                        helper = channel.m_helper;
                    }
                }
            }
            return helper ? EndOf(*helper, END_BOUND_MS) : std::string();
        }
        catch (...)
        {
            return std::string();
        }
    }

    void PrepareBrokerOfChildren() noexcept
    {
        if (!MakeState())
        {
            return;
        }
        if (0 < s_brokerPid)
        {
            // Its pid is waited on only once its pipe says it has ended (unless the pipe was lost):
            // one look per fork, and never a wait on a number the process no longer knows to be
            // the broker's.
            const int ended = s_brokerEnded.Proven();
            pollfd end{ended, POLLIN, 0};
            if (((0 <= ended) && (::poll(&end, 1, 0) <= 0)) || !ReapEndedBroker())
            {
                return;
            }
            // Killed (the out-of-memory killer takes it for a copy of the application): its socket
            // goes, and the children forked from here on are served by another; ended at a kernel
            // call that failed: by none.
            s_broker.Close();
        }
        if (s_brokerRoadClosed)
        {
            try
            {
                s_state->m_noBroker = "no storage read broker serves children of fork of this process: the one it "
                                      "made ended at a kernel call that failed (refused by a seccomp filter, or "
                                      "missing from this kernel), and another would end the same way";
            }
            catch (...)
            {
            }
            return;
        }
        if (s_broker.IsKept() || (0 <= s_pendingBrokerEnd))
        {
            return;
        }
        if (!Broker::FORM_TESTED)
        {
            s_state->m_noBroker = "no storage read broker serves children of fork on this processor: its form of the "
                                  "broker has not run in the driver's tests";
            return;
        }
        int pair[2] = {-1, -1};
        if (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair))
        {
            try
            {
                s_state->m_noBroker = DescriptorError("the storage read broker's socket could not be made", errno);
            }
            catch (...)
            {
            }
            return;
        }
        // The kernel attaches each request's sender to it (the broker checks that the sender made
        // the control socket it sends): set before any child can ask.
        const int passCredentials = 1;
        if (0 != ::setsockopt(pair[1], SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof(passCredentials)))
        {
            CloseAll({pair[0], pair[1]});
            return;
        }
        s_broker = KeptDescriptor::Of(pair[0]);
        s_pendingBrokerEnd = pair[1];
    }

    void StartPendingBroker() noexcept
    {
        if (s_pendingBrokerEnd < 0)
        {
            return;
        }
        const int end = s_pendingBrokerEnd;
        s_pendingBrokerEnd = -1;
        // Kept to leave the note on where the broker cannot be made (StartHelperBroker closes end).
        const int noteEnd = ::fcntl(end, F_DUPFD_CLOEXEC, 0);
        std::string why;
        try
        {
            const std::string module = ModulePath();
            const std::string program = HelperPath(module);
            HelperBroker broker;
            if (program.empty())
            {
                ::close(end);
                why = "no storage read broker serves this process: the module's folder is unknown";
            }
            else if (StartHelperBroker(end, program, module, broker, &why))
            {
                s_brokerPid = broker.m_pid;
                s_brokerEnded = KeptDescriptor::Of(broker.m_ended);
                s_state->m_noBroker.clear();
                static const bool s_atExit = (0 == std::atexit(&ReapBrokerAtExit));
                static_cast<void>(s_atExit);
                CloseAll({noteEnd});
                return;
            }
            else
            {
                why = "the storage read broker could not be started: " + why;
            }
        }
        catch (...)
        {
            why = "the storage read broker could not be started: out of memory";
        }
        // The child that was just forked (and its descendants) finds the note where it would ask;
        // this process lets go of its end, and its next fork makes another socket.
        if (0 <= noteEnd)
        {
            while ((::send(noteEnd, why.data(), std::min(why.size(), MOST_NOTE), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) &&
                   (EINTR == errno))
            {
            }
            ::close(noteEnd);
        }
        s_broker.Close();
        try
        {
            s_state->m_noBroker = why;
        }
        catch (...)
        {
        }
    }

    void HelperInChildAfterFork() noexcept
    {
        // Only the parent can reap the broker, and only it makes the broker on its pending socket;
        // the socket to it stays, for this process's own helper.
        s_brokerPid = -1;
        s_brokerEnded.Close();
        if (0 <= s_pendingBrokerEnd)
        {
            ::close(s_pendingBrokerEnd);
            s_pendingBrokerEnd = -1;
        }
        if (nullptr == s_state)
        {
            return;
        }
        // The parent's helpers and the channels they serve are not this process's: their sockets
        // close here (the channel objects the child inherited find their numbers lost, and never
        // touch what the child puts there), so that nothing of the child keeps the parent's helper
        // alive. The records, which threads of the parent may have owned, are let go of without
        // closing anything again.
        for (KeptDescriptor& owned : s_state->m_owned)
        {
            owned.Close();
        }
        s_state->m_owned.clear();
        for (ChannelRecord& channel : s_state->m_channels)
        {
            channel.m_socket.Close();
            channel.m_helper->m_control.Forget();
            channel.m_helper->m_status.Forget();
        }
        s_state->m_channels.clear();
        if (s_state->m_helper)
        {
            s_state->m_helper->m_control.Forget();
            s_state->m_helper->m_status.Forget();
            s_state->m_helper.reset();
        }
        s_state->m_refused.clear();
    }
}
