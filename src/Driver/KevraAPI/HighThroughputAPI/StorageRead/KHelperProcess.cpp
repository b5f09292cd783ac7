#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperProcess.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperBroker.h"
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KStorageReadWire.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead
{
    namespace
    {
        // How long a helper may take to load the module and answer (a stopped or stuck one is given
        // up: the result reads over REST pages); and how long the broker may take to tell a helper's
        // end once its sockets have closed.
        constexpr int START_BOUND_MS = 10000;
        constexpr int END_BOUND_MS = 2000;
        // How long this process's exit waits for the broker it started to end, once nothing holds it.
        constexpr int BROKER_END_BOUND_MS = 500;


        std::string ModulePath()
        {
            Dl_info info{};
            if ((0 == ::dladdr(reinterpret_cast<void*>(&ConnectHelperChannel), &info)) ||
                (nullptr == info.dli_fname))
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

        void CloseFd(int& io_fd) noexcept
        {
            if (0 <= io_fd)
            {
                ::close(io_fd);
                io_fd = -1;
            }
        }

        void ForgetAndClose(int& io_fd) noexcept;

        // One helper this process asked for: its control socket (channels are sent over it) and the
        // socket on which the broker tells its end. Both are among the process's helper
        // descriptors (s_fds) while they are open; the last owner lets go of the record without
        // s_lock held.
        struct HelperRecord
        {
            int m_control = -1;
            int m_status = -1;
            // Read once, under m_endLock.
            std::mutex m_endLock;
            std::string m_end;
            bool m_endRead = false;

            HelperRecord() = default;
            HelperRecord(const HelperRecord&) = delete;
            HelperRecord& operator=(const HelperRecord&) = delete;
            ~HelperRecord()
            {
                ForgetAndClose(m_control);
                ForgetAndClose(m_status);
            }
        };

        // A channel socket given out, known by its inode, so that a number the channel has closed
        // and the process reused for something else is never taken for it.
        struct ChannelRecord
        {
            int m_fd;
            dev_t m_device;
            ino_t m_inode;
            std::shared_ptr<HelperRecord> m_helper;
        };

        // The process's state. s_lock is held only for short steps (no wait on a helper under it),
        // and across fork by the module's fork handler, so that a child finds it whole.
        constinit std::mutex s_lock;
        // The socket to the broker, inherited by every child (-1: none).
        constinit int s_broker = -1;
        // Where this process started the broker: its process id, to reap it, and its "ended"
        // descriptor (end-of-file once it has ended).
        constinit pid_t s_brokerPid = -1;
        constinit int s_brokerProcess = -1;
        std::shared_ptr<HelperRecord>* s_helper = nullptr;
        std::vector<ChannelRecord>* s_channels = nullptr;
        // Every helper descriptor this process holds (the records' and those on their way to the
        // broker or a helper), made and closed under s_lock: a child closes them all.
        std::vector<int>* s_fds = nullptr;
        // Why a helper of this process did not answer within the bound: no other is waited for (each
        // would cost the statement that asks the bound again), and its large results read over REST
        // pages. Under the start lock; a child starts without it.
        std::string* s_unanswered = nullptr;
        // Serialises the start of the process's helper (held across the wait for it, never across
        // fork's handlers: a child makes it anew).
        alignas(std::mutex) unsigned char s_startLockPlace[sizeof(std::mutex)];
        std::mutex* s_startLock = new (s_startLockPlace) std::mutex();

        // Under s_lock.
        bool MakeState() noexcept
        {
            try
            {
                if (nullptr == s_channels)
                {
                    s_helper = new std::shared_ptr<HelperRecord>();
                    s_channels = new std::vector<ChannelRecord>();
                    s_fds = new std::vector<int>();
                    s_fds->reserve(16);
                }
                return true;
            }
            catch (...)
            {
                return false;
            }
        }

        // Under s_lock.
        void Forget(int in_fd) noexcept
        {
            for (auto at = s_fds->begin(); at != s_fds->end(); ++at)
            {
                if (*at == in_fd)
                {
                    s_fds->erase(at);
                    return;
                }
            }
        }

        void ForgetAndClose(int& io_fd) noexcept
        {
            if (io_fd < 0)
            {
                return;
            }
            const std::lock_guard<std::mutex> guard(s_lock);
            Forget(io_fd);
            CloseFd(io_fd);
        }

        // Under s_lock: a socket pair whose two ends a child closes until Forget.
        bool MakePair(int in_type, int (&out_pair)[2], std::string& out_why) noexcept
        {
            if (0 != ::socketpair(AF_UNIX, in_type | SOCK_CLOEXEC, 0, out_pair))
            {
                out_why = SystemError("the storage read helper's socket could not be made", errno);
                return false;
            }
            try
            {
                s_fds->push_back(out_pair[0]);
                s_fds->push_back(out_pair[1]);
                return true;
            }
            catch (...)
            {
                ::close(out_pair[0]);
                ::close(out_pair[1]);
                out_why = "the storage read helper's socket could not be made: out of memory";
                return false;
            }
        }

        bool SendFds(int in_socket, char in_what, const int* in_fds, std::size_t in_count) noexcept
        {
            char byte = in_what;
            iovec data{&byte, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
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

        // This process's environment as the broker reads it (NUL-terminated entries, at most 1 MiB
        // and 4096 entries: beyond, the broker refuses the request); -1 when it cannot be made.
        int EnvironmentFile() noexcept
        {
            const int file = static_cast<int>(::syscall(SYS_memfd_create, "kevra-helper-environment", MFD_CLOEXEC));
            if (file < 0)
            {
                return -1;
            }
            for (char** entry = environ; (nullptr != entry) && (nullptr != *entry); ++entry)
            {
                const char* at = *entry;
                std::size_t left = std::strlen(at) + 1;
                while (0 < left)
                {
                    const ssize_t written = ::write(file, at, left);
                    if ((written < 0) && (EINTR == errno))
                    {
                        continue;
                    }
                    if (written <= 0)
                    {
                        ::close(file);
                        return -1;
                    }
                    at += written;
                    left -= static_cast<std::size_t>(written);
                }
            }
            return file;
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

        // The broker's word on the helper's end, read once; empty when it said nothing within
        // in_boundMs.
        std::string EndOf(HelperRecord& io_helper, int in_boundMs)
        {
            const std::lock_guard<std::mutex> guard(io_helper.m_endLock);
            if (!io_helper.m_endRead && (0 <= io_helper.m_status) && WaitReadable(io_helper.m_status, in_boundMs))
            {
                char text[512];
                ssize_t got = -1;
                while (((got = ::recv(io_helper.m_status, text, sizeof(text), MSG_DONTWAIT)) < 0) && (EINTR == errno))
                {
                }
                io_helper.m_end.assign(text, (0 < got) ? static_cast<std::size_t>(got) : 0);
                io_helper.m_endRead = true;
            }
            return io_helper.m_end;
        }

        // Whether the helper has gone: its control socket, of which it holds the only other end, has
        // closed. (The status socket closes with the broker too, which a living helper outlives.)
        bool Gone(const HelperRecord& in_helper) noexcept
        {
            pollfd control{in_helper.m_control, POLLIN, 0};
            return (0 < ::poll(&control, 1, 0)) && (0 != (control.revents & (POLLHUP | POLLERR)));
        }

        // Starts the process's helper (s_startLock held, s_lock not): asks the broker for it and
        // waits for its first word, within START_BOUND_MS.
        std::shared_ptr<HelperRecord> StartHelper(std::string& out_why)
        {
            auto helper = std::make_shared<HelperRecord>();
            int control[2] = {-1, -1};
            int status[2] = {-1, -1};
            {
                const std::lock_guard<std::mutex> guard(s_lock);
                if (!MakeState())
                {
                    out_why = "the storage read helper could not be asked for: out of memory";
                    return nullptr;
                }
                if (s_broker < 0)
                {
                    out_why = "no storage read broker serves this process (it is started by the process that used "
                              "gRPC, at its first fork after that)";
                    return nullptr;
                }
                if (!MakePair(SOCK_SEQPACKET, control, out_why))
                {
                    return nullptr;
                }
                if (!MakePair(SOCK_SEQPACKET, status, out_why))
                {
                    Forget(control[0]);
                    Forget(control[1]);
                    ::close(control[0]);
                    ::close(control[1]);
                    return nullptr;
                }
                helper->m_control = control[0];
                helper->m_status = status[0];
                // The helper's environment and working folder are this process's, as they are now.
                const int environment = EnvironmentFile();
                int folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (folder < 0)
                {
                    folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                }
                const int given[4] = {control[1], status[1], environment, folder};
                const bool asked = (0 <= environment) && (0 <= folder) && SendFds(s_broker, HELPER_REQUEST, given, 4);
                const int sendError = (0 <= environment) && (0 <= folder) ? errno : EMFILE;
                CloseFd(folder);
                if (0 <= environment)
                {
                    ::close(environment);
                }
                Forget(control[1]);
                Forget(status[1]);
                ::close(control[1]);
                ::close(status[1]);
                if (!asked)
                {
                    out_why = SystemError("the storage read broker could not be asked for a helper", sendError);
                    return nullptr;
                }
            }
            // Its first word, once it has loaded the module; or the broker's word on its end.
            pollfd two[2] = {{helper->m_control, POLLIN, 0}, {helper->m_status, POLLIN, 0}};
            int ready = 0;
            while (((ready = ::poll(two, 2, START_BOUND_MS)) < 0) && (EINTR == errno))
            {
            }
            if (0 == ready)
            {
                out_why = "the storage read helper did not answer within " + std::to_string(START_BOUND_MS / 1000) +
                          " s of its start";
                s_unanswered = new std::string(out_why);
                return nullptr;
            }
            char word = 0;
            if ((0 != (two[0].revents & POLLIN)) && (1 == ::recv(helper->m_control, &word, 1, MSG_DONTWAIT)) &&
                (HELPER_READY == word))
            {
                return helper;
            }
            const std::string end = EndOf(*helper, END_BOUND_MS);
            out_why = "the storage read helper could not start" + (end.empty() ? std::string() : ": " + end);
            return nullptr;
        }

        // The process's helper that lives, started now when there is none.
        std::shared_ptr<HelperRecord> LiveHelper(std::string& out_why)
        {
            const std::lock_guard<std::mutex> start(*s_startLock);
            if (nullptr != s_unanswered)
            {
                out_why = *s_unanswered;
                return nullptr;
            }
            // Let go of after s_lock.
            std::shared_ptr<HelperRecord> gone;
            {
                const std::lock_guard<std::mutex> guard(s_lock);
                if (!MakeState())
                {
                    out_why = "the storage read helper could not be asked for: out of memory";
                    return nullptr;
                }
                if (*s_helper && !Gone(**s_helper))
                {
                    return *s_helper;
                }
                gone = std::move(*s_helper);
            }
            std::shared_ptr<HelperRecord> helper = StartHelper(out_why);
            if (helper)
            {
                const std::lock_guard<std::mutex> guard(s_lock);
                *s_helper = helper;
            }
            return helper;
        }

        // Under s_lock: drops the records of channel sockets that have been closed since, into
        // io_dropped (let go of after s_lock).
        void DropClosedChannels(std::vector<std::shared_ptr<HelperRecord>>& io_dropped)
        {
            auto kept = s_channels->begin();
            for (auto at = s_channels->begin(); at != s_channels->end(); ++at)
            {
                struct stat now{};
                if ((0 == ::fstat(at->m_fd, &now)) && (now.st_dev == at->m_device) && (now.st_ino == at->m_inode))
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
            s_channels->erase(kept, s_channels->end());
        }

        // Under s_lock (in the fork handler): starts the broker of this process's children.
        void StartBroker() noexcept
        {
            try
            {
                const std::string module = ModulePath();
                const std::string program = HelperPath(module);
                int pair[2] = {-1, -1};
                if (program.empty() || (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair)))
                {
                    return;
                }
                HelperBroker broker;
                if (!StartHelperBroker(pair[1], program, module, broker))
                {
                    ::close(pair[0]);
                    return;
                }
                s_broker = pair[0];
                s_brokerPid = broker.m_pid;
                s_brokerProcess = broker.m_ended;
            }
            catch (...)
            {
                // Out of memory: the children read over REST pages.
            }
        }

        // Under s_lock: reaps the broker this process started when it has ended (else keeps it).
        // True when there is none left.
        bool ReapEndedBroker() noexcept
        {
            if (s_brokerProcess < 0)
            {
                return s_broker < 0;
            }
            siginfo_t ended{};
            if ((0 != ::waitid(P_PID, static_cast<id_t>(s_brokerPid), &ended, WEXITED | WNOHANG | __WALL)) ||
                (0 == ended.si_pid))
            {
                return false;
            }
            CloseFd(s_brokerProcess);
            s_brokerPid = -1;
            CloseFd(s_broker);
            return true;
        }

        // At this process's exit: its socket to the broker closes, and a broker that no child holds
        // ends and is reaped here, so that it is never left to whoever reaps this process's orphans.
        // One that serves children goes on, and ends with the last of them.
        void ReapBrokerAtExit() noexcept
        {
            const std::lock_guard<std::mutex> guard(s_lock);
            if (s_brokerProcess < 0)
            {
                return;
            }
            CloseFd(s_broker);
            if (WaitReadable(s_brokerProcess, BROKER_END_BOUND_MS))
            {
                ReapEndedBroker();
            }
        }
    }

    int ConnectHelperChannel(std::string& out_why) noexcept
    {
        try
        {
            // A helper found gone at the send is replaced once.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                std::shared_ptr<HelperRecord> helper = LiveHelper(out_why);
                if (!helper)
                {
                    return -1;
                }
                std::vector<std::shared_ptr<HelperRecord>> dropped;
                const std::lock_guard<std::mutex> guard(s_lock);
                int channel[2] = {-1, -1};
                if (!MakePair(SOCK_STREAM, channel, out_why))
                {
                    return -1;
                }
                const bool sent = SendFds(helper->m_control, HELPER_CHANNEL, &channel[1], 1);
                Forget(channel[0]);
                Forget(channel[1]);
                ::close(channel[1]);
                struct stat identity{};
                if (!sent || (0 != ::fstat(channel[0], &identity)))
                {
                    ::close(channel[0]);
                    out_why = "the storage read helper has ended";
                    continue;
                }
                DropClosedChannels(dropped);
                s_channels->push_back(ChannelRecord{channel[0], identity.st_dev, identity.st_ino, helper});
                return channel[0];
            }
            return -1;
        }
        catch (...)
        {
            out_why = "the storage read helper could not be asked for: out of memory";
            return -1;
        }
    }

    std::string HelperEndOf(int in_channel) noexcept
    {
        try
        {
            std::shared_ptr<HelperRecord> helper;
            {
                const std::lock_guard<std::mutex> guard(s_lock);
                struct stat identity{};
                if ((nullptr == s_channels) || (0 != ::fstat(in_channel, &identity)))
                {
                    return std::string();
                }
                for (const ChannelRecord& channel : *s_channels)
                {
                    if ((channel.m_fd == in_channel) && (channel.m_device == identity.st_dev) &&
                        (channel.m_inode == identity.st_ino))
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

    bool HelperCanServe() noexcept
    {
        try
        {
            std::string why;
            return nullptr != LiveHelper(why);
        }
        catch (...)
        {
            return false;
        }
    }

    void HelperBeforeFork(bool in_startBroker) noexcept
    {
        s_lock.lock();
        // The broker serves the children of the process that holds gRPC, and theirs: it is
        // started once there, and again when it has ended.
        if (in_startBroker && ((s_broker < 0) || ReapEndedBroker()))
        {
            const bool first = (s_broker < 0) && (s_brokerProcess < 0);
            StartBroker();
            static const bool s_atExit = first && (0 == std::atexit(&ReapBrokerAtExit));
            static_cast<void>(s_atExit);
        }
    }

    void HelperAfterForkInParent() noexcept
    {
        s_lock.unlock();
    }

    void HelperInChildAfterFork() noexcept
    {
        // Only the parent can reap the broker; the socket to it stays, for this process's own helper.
        CloseFd(s_brokerProcess);
        s_brokerPid = -1;
        if (nullptr != s_channels)
        {
            // The parent's helper and the channels it serves are not this process's: a channel the
            // child inherited (with a handle it was given) finds a closed socket in place of its own,
            // under its own number, so that nothing of the child keeps the parent's helper alive and
            // the number is the channel's to close.
            int closed[2] = {-1, -1};
            int dead = -1;
            if (0 == ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, closed))
            {
                ::close(closed[1]);
                dead = closed[0];
            }
            else
            {
                dead = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            }
            for (const ChannelRecord& channel : *s_channels)
            {
                struct stat now{};
                if ((0 <= dead) && (0 == ::fstat(channel.m_fd, &now)) && (now.st_dev == channel.m_device) &&
                    (now.st_ino == channel.m_inode))
                {
                    ::dup3(dead, channel.m_fd, O_CLOEXEC);
                }
            }
            CloseFd(dead);
            // The records' descriptors (and those a thread of the parent had on their way) close
            // here; the records, which threads of the parent may still have owned, are let go of
            // without closing anything again.
            for (const int fd : *s_fds)
            {
                ::close(fd);
            }
            s_fds->clear();
            if (*s_helper)
            {
                (*s_helper)->m_control = -1;
                (*s_helper)->m_status = -1;
            }
            for (ChannelRecord& channel : *s_channels)
            {
                channel.m_helper->m_control = -1;
                channel.m_helper->m_status = -1;
            }
            s_channels->clear();
            s_helper->reset();
        }
        // A thread of the parent may have held it, waiting for a helper of the parent's.
        s_startLock = new (s_startLockPlace) std::mutex();
        delete s_unanswered;
        s_unanswered = nullptr;
        s_lock.unlock();
    }
}
