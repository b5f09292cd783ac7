// The words, views and brokers the rows of the broker's table share (KHelperBrokerTestSupport.h).
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperBrokerTestSupport.h"

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::BrokerTest
{
    // Takes the variable itself so that it can mark it closed: a second call on it does nothing,
    // and a descriptor that was never opened (-1) is skipped. Cleanup paths can therefore call it
    // without knowing how far the work got.
    void BrokerClose(int& io_fd)
    {
        if (0 <= io_fd)
        {
            ::close(io_fd);
            // The kernel hands freed numbers out again, so closing the old number a second time
            // could close an unrelated file.
            io_fd = -1;
        }
    }

    // Returns the events poll reports, or 0 when the time ran out or poll failed. POLLHUP and
    // POLLERR can come back without being asked for, so a caller that asks for POLLIN must also
    // expect a hang-up. A negative in_fd is ignored by poll, so the call then lasts the whole
    // in_ms and returns 0.
    short BrokerWaitFor(int in_fd, short in_events, int in_ms)
    {
        pollfd one{in_fd, in_events, 0};
        int ready = 0;
        // A signal restarts the wait with the full in_ms, so the bound holds for one uninterrupted
        // wait, not for the sum of them.
        while (((ready = ::poll(&one, 1, in_ms)) < 0) && (EINTR == errno))
        {
        }
        return (0 < ready) ? one.revents : 0;
    }

    // One message: its size; 0 at the other end's close; -1 when none came within the bound.
    ssize_t BrokerReceive(int in_fd, char* out_buffer, std::size_t in_size)
    {
        // Any event lets the call go on, a hang-up included: recv then tells a queued message from
        // a close.
        if (0 == BrokerWaitFor(in_fd, POLLIN, BROKER_HANG_MS))
        {
            return -1;
        }
        ssize_t got = -1;
        // The bounded wait is already over, so recv must not block again: with MSG_DONTWAIT an
        // event without a message gives -1 instead of a hang.
        while (((got = ::recv(in_fd, out_buffer, in_size, MSG_DONTWAIT)) < 0) && (EINTR == errno))
        {
        }
        return got;
    }

    // Sends one byte with in_count descriptors attached as SCM_RIGHTS. The receiver gets
    // duplicates, so the caller still owns in_fds and must close them. With in_count 0 the byte
    // goes alone; the control buffer has room for 8 descriptors, so in_count must not exceed that.
    bool BrokerSendCarrying(int in_socket, char in_what, const int* in_fds, int in_count)
    {
        char byte = in_what;
        iovec data{&byte, 1};
        // A char array has no alignment of its own, and CMSG_FIRSTHDR reads a cmsghdr at its
        // start, hence the alignas.
        alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))];
        std::memset(control, 0, sizeof(control));
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (0 < in_count)
        {
            message.msg_control = control;
            // The buffer length counts the padding after the descriptors, while cmsg_len below
            // does not. For 5 descriptors on 64-bit Linux that is 16 + 24 = 40 here and 16 + 20 =
            // 36 there.
            message.msg_controllen = CMSG_SPACE(static_cast<std::size_t>(in_count) * sizeof(int));
            cmsghdr* const header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(static_cast<std::size_t>(in_count) * sizeof(int));
            std::memcpy(CMSG_DATA(header), in_fds, static_cast<std::size_t>(in_count) * sizeof(int));
        }
        ssize_t sent = -1;
        // MSG_NOSIGNAL turns a closed other end into an EPIPE error; without it SIGPIPE could end
        // the process.
        while (((sent = ::sendmsg(in_socket, &message, MSG_NOSIGNAL)) < 0) && (EINTR == errno))
        {
        }
        return 1 == sent;
    }

    // Puts the bytes in an anonymous memory file and returns its descriptor, which the caller must
    // close, or -1. The file offset is left at the end of the bytes, and a descriptor sent over a
    // socket shares that offset.
    int BrokerFileHolding(const char* in_bytes, std::size_t in_size)
    {
        const int file = static_cast<int>(::syscall(SYS_memfd_create, "broker-test-environment", MFD_CLOEXEC));
        // A write may take fewer bytes than asked, so the loop goes on from what was written. It
        // is skipped when the file could not be made, and in_size 0 gives an empty file.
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
        // Neither end of the first pair has reached the caller's variables yet, so both must be
        // closed here or they would leak.
        if (0 != ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, status))
        {
            ::close(control[0]);
            ::close(control[1]);
            return false;
        }
        out_given[0] = control[1];
        out_given[1] = status[1];
        out_given[2] = BrokerFileHolding(in_environment, in_environmentSize);
        // The folder and standard error are duplicated so that the caller can close the whole set
        // afterwards without losing its own.
        out_given[3] = ::fcntl(in_folder, F_DUPFD_CLOEXEC, 0);
        out_given[4] = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        out_asked.m_control = control[0];
        out_asked.m_status = status[0];
        // On false, what could be made is still in out_given and out_asked, and the caller must
        // close it.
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
        // Starting from -1 lets the closing below skip whatever was never made.
        int given[5] = {-1, -1, -1, -1, -1};
        const bool sent = BrokerMakeRequest(in_environment, in_environmentSize, in_folder, given, out_asked) &&
                          BrokerSendCarrying(in_broker, HELPER_REQUEST, given, 5);
        // The message holds its own references, so these copies can go once it is sent, and must:
        // were the far ends of the control and status sockets still open here, this process would
        // never read their close.
        BrokerCloseGiven(given, 5);
        return sent;
    }

    // Reports nothing: a word that could not be sent shows as a missing answer on the other side.
    void BrokerSendWord(int in_socket, const void* in_word, std::size_t in_size)
    {
        while ((::send(in_socket, in_word, in_size, MSG_NOSIGNAL) < 0) && (EINTR == errno))
        {
        }
    }

    // Ends each entry with a NUL, so A=1 and B=2 become "A=1\0B=2\0". A null array gives an empty
    // string.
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

    // The reverse of BrokerEnvironmentOf, as a set so that order and duplicates do not count in a
    // comparison. The last entry must have its NUL too, since the step to the next entry starts
    // from it: "A=1\0B=2\0" has its ends at 3 and 7, and the loop stops at 8, the size.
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

    // Splits the report into NUL-separated records, each a kind, a space and a value. Unknown
    // kinds are skipped; a number that cannot be read makes std::stol or std::stoi throw.
    BrokerHelperReport BrokerParseReport(const std::string& in_report)
    {
        BrokerHelperReport report;
        std::size_t at = 0;
        while (at < in_report.size())
        {
            // A last record without a NUL runs to the end of the report: the end becomes the size,
            // and the next position lies past it, which ends the loop.
            const std::size_t end = std::min(in_report.find('\0', at), in_report.size());
            const std::string record = in_report.substr(at, end - at);
            at = end + 1;
            const std::size_t space = record.find(' ');
            const std::string kind = record.substr(0, space);
            // The first space alone splits the record, so an argument or folder with spaces in it
            // stays whole.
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
                // Reading word by word turns tabs and runs of blanks into one space:
                // "Uid:\t1000\t1000" is kept as "1000 1000" under "Uid". BrokerStatusField gives
                // the same form, so the two can be compared.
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
        // A report is one message, taken by one recv; whatever does not fit in this buffer would
        // be cut off.
        std::string report(256 * 1024, '\0');
        const ssize_t got = BrokerReceive(out_asked.m_control, report.data(), report.size());
        if (got <= 0)
        {
            // Without a report the reason may be waiting on the status socket, which is read with
            // a bound of its own. Both sockets stay open on this path, for the caller to close.
            char told[600] = {};
            const ssize_t said = BrokerReceive(out_asked.m_status, told, sizeof(told));
            return "no helper reported (" + std::string((got < 0) ? "none within the bound" : "it closed") +
                   "); the broker said: " + ((0 < said) ? std::string(told, static_cast<std::size_t>(said)) : "nothing");
        }
        // Drops the unused zeros, which the parser would otherwise walk through as empty records.
        report.resize(static_cast<std::size_t>(got));
        out_report = BrokerParseReport(report);
        return std::string();
    }

    // Lets the helper go (its control socket closes, so it exits 0) and reads the broker's word
    // on its end; then waits for the broker to close the status socket. Empty, or what went
    // otherwise.
    std::string BrokerEndHelper(BrokerAsked& io_asked, pid_t in_pid)
    {
        // This must come before the reads: the helper ends because of this close, and the broker's
        // word follows from that end.
        BrokerClose(io_asked.m_control);
        char told[600] = {};
        const ssize_t said = BrokerReceive(io_asked.m_status, told, sizeof(told));
        const std::string word = (0 < said) ? std::string(told, static_cast<std::size_t>(said)) : std::string();
        const std::string expected = "process " + std::to_string(in_pid) + " ended: exit status 0";
        // The first word is already copied, so the buffer can be used again. Here 0, the close, is
        // the wanted result; a further message or a timeout is not.
        const ssize_t closed = BrokerReceive(io_asked.m_status, told, sizeof(told));
        // Closed before the checks, so both sockets are let go whichever way the method returns.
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
            // The pid comes from the helper's own report and is matched against the pid in the
            // broker's word, so the two must agree on which process ended.
            failure = BrokerEndHelper(asked, report.m_pid);
        }
        // After BrokerEndHelper both are already -1; these closes serve a start that failed
        // halfway.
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
        // The buffer is larger than the word, so a longer answer shows as a count other than 4.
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
        // With the error code given, a process that is gone or may not be looked into yields an
        // empty map instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        {
            std::error_code unread;
            // A descriptor closed between the listing and this read is kept with an empty text.
            fds[std::stoi(entry.path().filename().string())] =
                std::filesystem::read_symlink(entry.path(), unread).string();
        }
        return fds;
    }

    // Each entry starts with a space, as in " 0:/dev/null 1:/dev/null", so the text can follow a
    // word directly.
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
        // Five entries, with 0 to 4 all present, leave no room for another descriptor. Each count
        // comes before its at(), which would throw for a missing number. Sockets and pipes read as
        // "socket:[inode]" and "pipe:[inode]", so their start alone is compared.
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
            // The colon keeps a name from matching a longer one: "Seccomp" must not find
            // "Seccomp_filters".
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
        // Also the answer when the process has no status file to open; a field that is there
        // without words gives an empty string instead.
        return "(none)";
    }

    // Reads one size from smaps_rollup: for "Pss:   128 kB" std::stol skips the blanks, stops at
    // the unit and gives 128. A file that cannot be opened or a field that is not there gives -1,
    // which a check against an upper limit alone would let through.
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

    // The string is built at the first call and its reference stays good afterwards.
    // BrokerInChild::Start takes it before fork, so the child has nothing to allocate for it.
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

    // Sends the whole fixed-size struct even for a short text, because BrokerInChild::Hear accepts
    // no other size. A null in_text leaves the text empty.
    void BrokerChildSay(int in_socket, char in_kind, const char* in_text)
    {
        BrokerChildWord word{};
        word.m_kind = in_kind;
        // Copies at most 199 characters: the last index written is 198, and m_text[199] keeps the
        // zero it was initialised with, so the text stays terminated.
        for (std::size_t i = 0; (nullptr != in_text) && ('\0' != in_text[i]) && (i + 1 < sizeof(word.m_text)); ++i)
        {
            word.m_text[i] = in_text[i];
        }
        BrokerSendWord(in_socket, &word, sizeof(word));
    }

    // A broker started in io_child under in_filter: empty when it started, else why not, also in
    // out_unavailable where the filter cannot be set here (the row cannot run).
    std::string BrokerStartFiltered(BrokerInChild& io_child, const BrokerFilter& in_filter,
                                    std::string& out_unavailable)
    {
        bool cannot = false;
        // The filter's program is built before this call, so the child of fork just installs its
        // copy. in_filter is held by reference, which suffices because Start runs the function
        // before it returns.
        const std::string started = io_child.Start([&in_filter] { return in_filter.Set(); }, nullptr, cannot);
        if (cannot)
        {
            // Left untouched for any other failure, so the caller can tell a row that cannot run
            // from one that failed.
            out_unavailable = started;
        }
        return started;
    }
}
