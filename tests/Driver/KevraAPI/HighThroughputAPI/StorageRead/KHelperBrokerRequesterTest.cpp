// The broker's table (KHelperBrokerTest.cpp), its rows of what each requester is given: a helper
// that begins as its requester, runs as its user, holds no privilege it does not, and a request
// that is not whole refused.
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperBrokerTestSupport.h"

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::BrokerTest
{
    // A helper begins as the process that asked for it, now: its environment (a variable
    // unset since the broker started is not there, one set since is), its folder, and nothing
    // else of the broker's (its arguments, descriptors 0 to 3, no signal blocked, ignored or
    // handled).
    void BrokerHelperBeginsAsTheRequesterRow(BrokerRowContext&, std::string&)
    {
        // Set before the broker starts, so that the broker's process begins with it; it is unset
        // again below before the helper is asked for. A helper that took its environment from the
        // broker would still show it.
        ASSERT_EQ(0, ::setenv("DROVO_BROKER_TEST_UNSET_LATER", "there at the broker's start", 1));
        // Ignored signals and the signal mask pass through both fork and exec, so a broker started
        // between here and the restoring calls begins with SIGUSR2 ignored and SIGUSR1 blocked.
        // The helper must show neither.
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
        // The result is kept and asserted only further down: a failed ASSERT returns from the
        // function at once, and would leave this process with SIGUSR1 blocked, SIGUSR2 ignored and
        // the test variables set for whatever runs next.
        const std::string started = broker.Start();
        ::pthread_sigmask(SIG_SETMASK, &beforeMask, nullptr);
        ::sigaction(SIGUSR2, &before, nullptr);
        ::unsetenv("DROVO_BROKER_TEST_UNSET_LATER");
        ::setenv("DROVO_BROKER_TEST_SET_LATER", "set after the broker's start", 1);
        // Taken between the setenv and the unsetenv of the later variable, so this copy holds that
        // variable although the process itself no longer does when the request is made. The
        // request and the comparisons below use the copy.
        const std::string environment = BrokerEnvironmentOf(environ);
        ::unsetenv("DROVO_BROKER_TEST_SET_LATER");
        ASSERT_EQ("", started);
        DrovoTest::TempDir other;
        // O_PATH gives a descriptor that only names the folder, which is enough to hand over as a
        // working folder. It can be closed once the call below returns.
        const int folder = ::open(other.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        BrokerAsked asked;
        BrokerHelperReport report;
        EXPECT_EQ("", BrokerStartHelper(broker.Socket(), environment, folder, asked, report));
        ::close(folder);
        EXPECT_EQ(BrokerEntriesOf(environment), report.m_environment);
        // The comparison above would also hold if the copy itself had been taken at the wrong
        // moment, as both sides would then be wrong alike. These two name the variables outright,
        // value included.
        EXPECT_EQ(1U, report.m_environment.count("DROVO_BROKER_TEST_SET_LATER=set after the broker's start"));
        EXPECT_EQ(0U, report.m_environment.count("DROVO_BROKER_TEST_UNSET_LATER=there at the broker's start"));
        // Canonical, because a temporary folder's path may lead through a symbolic link, which the
        // expected text must not contain.
        EXPECT_EQ(std::filesystem::canonical(other.Path()).string(), report.m_folder);
        EXPECT_EQ((std::vector<std::string>{BrokerHelperProgram(), BrokerModuleArgument()}), report.m_arguments);
        // Gathered only for the failure messages: one wrong count alone would not tell which
        // descriptor leaked into the helper.
        std::string fds;
        for (const auto& [fd, what] : report.m_fds)
        {
            fds += " " + std::to_string(fd) + ":" + what;
        }
        // The count and the four lookups by number belong together: with exactly four entries, and
        // 0, 1, 2 and 3 each checked, there is no room for a descriptor of the broker's under a
        // higher number.
        EXPECT_EQ(4U, report.m_fds.size()) << fds;
        EXPECT_EQ("/dev/null", report.m_fds[0]) << fds;
        EXPECT_EQ("/dev/null", report.m_fds[1]) << fds;
        // The requester's standard error, not the broker's (/dev/null).
        std::error_code unread;
        // Read in this process, which is the requester. The overload with an error code returns an
        // empty path instead of throwing, so a link that cannot be read shows as a mismatch.
        EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/2", unread).string(), report.m_fds[2]) << fds;
        // A socket's link reads "socket:[inode]" and the inode changes from run to run, so only
        // the beginning is compared: rfind from position 0 gives 0 only for a prefix.
        EXPECT_EQ(0U, report.m_fds[3].rfind("socket:", 0)) << fds;
        // Each mask is 16 hexadecimal digits with signal n at bit n-1. On x86-64, where SIGUSR1 is
        // 10 and SIGUSR2 is 12, an inherited block would read 0000000000000200 here and an
        // inherited ignore 0000000000000800 on the next line.
        EXPECT_EQ("0000000000000000", report.m_status["SigBlk"]);
        EXPECT_EQ("0000000000000000", report.m_status["SigIgn"]);
        EXPECT_EQ("0000000000000000", report.m_status["SigCgt"]);
        EXPECT_EQ("", BrokerEndHelper(asked, report.m_pid));
        BrokerClose(asked.m_control);
        BrokerClose(asked.m_status);
        EXPECT_EQ("", broker.End());
    }

    namespace
    {
        // In a child of this process that has become another user: it asks the broker for a
        // helper, tells this process its report, and lets the helper go when told to ('G').
        [[noreturn]] void BrokerAskAsAnotherUser(int in_broker, int in_words, const std::string& in_environment,
                                                 int in_folder)
        {
            const gid_t groups[] = {BROKER_OTHER_GROUPS};
            // The order matters: leaving user 0 takes the capabilities that setgroups and
            // setresgid need, so the user changes last. The real, effective and saved ids all
            // change, which leaves no way back to root.
            if ((0 != ::setgroups(1, groups)) ||
                (0 != ::setresgid(BROKER_OTHER_GROUP, BROKER_OTHER_GROUP, BROKER_OTHER_GROUP)) ||
                (0 != ::setresuid(BROKER_OTHER_USER, BROKER_OTHER_USER, BROKER_OTHER_USER)))
            {
                // Reported as 'U', not as a failure: the parent turns it into the row's reason for
                // being unavailable.
                BrokerChildSay(in_words, 'U', "this root cannot become another user (no CAP_SETUID here)");
                ::_exit(0);
            }
            BrokerAsked asked;
            // Static, so that this child of fork needs neither the heap nor 128 KiB of stack for
            // it. The same buffer takes the report first and the status words later, each sent on
            // before the next is read.
            static char s_brokerOtherUserReport[128 * 1024];
            if (!BrokerAsk(in_broker, in_environment.data(), in_environment.size(), in_folder, asked))
            {
                BrokerChildSay(in_words, 'F');
                ::_exit(0);
            }
            // The helper's report comes over the control socket. Nothing there means no helper
            // came, and then the reason is looked for on the status socket.
            const ssize_t got = BrokerReceive(asked.m_control, s_brokerOtherUserReport, sizeof(s_brokerOtherUserReport));
            if (got <= 0)
            {
                const ssize_t said = BrokerReceive(asked.m_status, s_brokerOtherUserReport, sizeof(s_brokerOtherUserReport));
                // Two messages, the kind and then the text, in the order the parent reads them.
                // The packet socket keeps them apart, so neither needs a length.
                BrokerChildSay(in_words, 'F');
                BrokerSendWord(in_words, s_brokerOtherUserReport, (0 < said) ? static_cast<std::size_t>(said) : 0);
                ::_exit(0);
            }
            BrokerChildSay(in_words, 'P');
            BrokerSendWord(in_words, s_brokerOtherUserReport, static_cast<std::size_t>(got));
            char go[sizeof(BrokerChildWord)];
            // Holds the control socket open until the parent sends 'G'. The parent reads the
            // helper's entry under /proc in the meantime, so the helper must not end before that.
            BrokerReceive(in_words, go, sizeof(go));
            // Closing the control socket lets the helper end; the word that then arrives on the
            // status socket tells how it ended, and goes on to the parent, which checks it.
            BrokerClose(asked.m_control);
            const ssize_t said = BrokerReceive(asked.m_status, s_brokerOtherUserReport, sizeof(s_brokerOtherUserReport));
            BrokerSendWord(in_words, s_brokerOtherUserReport, (0 < said) ? static_cast<std::size_t>(said) : 0);
            ::_exit(0);
        }
    }

    // A helper runs as the process it serves: a requester that became another user, group and
    // groups is served by a helper of that identity; a broker that may not take the
    // requester's identity says so on the status socket and starts nothing.
    void BrokerIdentityRow(BrokerRowContext& io_context, std::string& out_unavailable)
    {
        // Only the effective user is looked at here. A root that lacks the right to change its
        // user is found out later, by the forked children, which then say so themselves.
        if (0 != ::geteuid())
        {
            out_unavailable = "a requester of another user needs root: an ordinary account cannot change its "
                              "user, so each of its requesters has the broker's identity";
            return;
        }
        // A build under a folder that other accounts cannot search (root's 0700 home, in a
        // container) holds a test helper that user cannot run.
        const pid_t looker = ::fork();
        // Tried in a child, as the change of user cannot be undone. access() judges by the real
        // ids, which setresuid and setresgid change along with the effective ones, so the answer
        // is the other user's and not root's.
        if (0 == looker)
        {
            const bool can = (0 == ::setresgid(BROKER_OTHER_GROUP, BROKER_OTHER_GROUP, BROKER_OTHER_GROUP)) &&
                             (0 == ::setresuid(BROKER_OTHER_USER, BROKER_OTHER_USER, BROKER_OTHER_USER)) &&
                             (0 == ::access(BrokerHelperProgram().c_str(), X_OK));
            ::_exit(can ? 0 : 1);
        }
        // The -1 counts as a no when fork fails: the loop is then skipped, and the low seven bits
        // of -1 are all set, so WIFEXITED is false and the row is reported as unavailable.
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
            // A packet socket, so that each word arrives as one message. Each process closes the
            // end it does not use; a requester that dies then shows here as the end of the socket,
            // not as a wait without end.
            ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, words));
            const pid_t requester = ::fork();
            if (0 == requester)
            {
                ::close(words[0]);
                BrokerAskAsAnotherUser(broker.Socket(), words[1], io_context.m_environment, io_context.m_folderFd);
            }
            ::close(words[1]);
            BrokerChildWord word{};
            // Twice the requester's 128 KiB buffer, so a report it could hold is not cut here: a
            // packet longer than the receiving buffer would lose its tail.
            std::string said(256 * 1024, '\0');
            const bool heard =
                (sizeof(word) == BrokerReceive(words[0], reinterpret_cast<char*>(&word), sizeof(word)));
            const ssize_t got = heard ? BrokerReceive(words[0], said.data(), said.size()) : -1;
            said.resize((0 < got) ? static_cast<std::size_t>(got) : 0);
            std::string unavailable;
            // Only noted here; the return comes further down, after the requester has been waited
            // for and the socket closed.
            if (heard && ('U' == word.m_kind))
            {
                unavailable = word.m_text;
            }
            else
            {
                // EXPECT and not ASSERT: after a failure the requester must still get its 'G', be
                // waited for and have its socket closed, which an early return would skip.
                EXPECT_TRUE(heard && ('P' == word.m_kind)) << "no helper came: " << said;
                const BrokerHelperReport report = BrokerParseReport(said);
                const std::string user = std::to_string(BROKER_OTHER_USER);
                const std::string group = std::to_string(BROKER_OTHER_GROUP);
                EXPECT_LT(0, report.m_pid);
                // The kernel lists four ids: real, effective, saved and file system. For a user
                // 1000 the expected text is "1000 1000 1000 1000", so a helper that changed only
                // its effective id, and could go back, would fail here.
                EXPECT_EQ(user + " " + user + " " + user + " " + user, BrokerStatusField(report.m_pid, "Uid"));
                EXPECT_EQ(group + " " + group + " " + group + " " + group, BrokerStatusField(report.m_pid, "Gid"));
                EXPECT_EQ(std::to_string(BROKER_OTHER_GROUPS), BrokerStatusField(report.m_pid, "Groups"));
                // Sent only now that the helper's /proc fields have been read, since the requester
                // lets the helper go on this word.
                BrokerChildSay(words[0], 'G');
                std::string end(600, '\0');
                const ssize_t ended = BrokerReceive(words[0], end.data(), end.size());
                end.resize((0 < ended) ? static_cast<std::size_t>(ended) : 0);
                // The status socket's last word, passed on by the requester: the process that
                // ended must be the one whose report was read, with exit status 0.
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
        // Tells two outcomes apart: when set, the text in started is why this machine cannot make
        // such a broker, and the row is unavailable; when not, a text in started is a failure.
        bool cannot = false;
        const std::string started = child.Start(
            []() -> const char*
            {
                // An empty list drops the supplementary groups root came with. As in the requester
                // above, groups and group go before the user, while the process still may change
                // them.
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
        // The EXPECT above has recorded a failed start already; without a broker there is nothing
        // to ask, so the rest is left out.
        if (started.empty())
        {
            BrokerAsked asked;
            BrokerHelperReport report;
            const std::string refused =
                BrokerStartHelper(child.Socket(), io_context.m_environment, io_context.m_folderFd, asked, report);
            // The text stops at the opening bracket because the detail after it is not fixed by
            // this test, and it is searched for instead of compared whole. "user 0 (group 0)"
            // holds as this process asks as root: the row needs group 0 as well as user 0.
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
        // One broker takes all the bad requests in turn, so damage left by one of them would show
        // in the rounds that follow.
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
            // Takes the five descriptors by reference, so that a sender may replace one in place;
            // the loop below then closes what the array holds after the send, not what it held
            // before.
            std::function<bool(int, int (&)[5])> m_send;
        };
        const auto sendAll = [](char in_what, int in_count)
        {
            return [in_what, in_count](int in_broker, int(&io_given)[5])
            {
                // The sixth place repeats the fifth descriptor, so a count of 6 carries open
                // descriptors throughout and is wrong in number alone: sendmsg would fail on a -1
                // before the broker saw anything.
                int carried[6] = {io_given[0], io_given[1], io_given[2], io_given[3], io_given[4], io_given[4]};
                return BrokerSendCarrying(in_broker, in_what, carried, in_count);
            };
        };
        const auto replacing = [](int in_index, const std::function<int()>& in_make)
        {
            return [in_index, in_make](int in_broker, int(&io_given)[5])
            {
                // The whole descriptor is closed before its place is reused, as nothing else would
                // close it afterwards. The replacement belongs to the array from then on and is
                // closed with the rest.
                BrokerClose(io_given[in_index]);
                io_given[in_index] = in_make();
                return BrokerSendCarrying(in_broker, HELPER_REQUEST, io_given, 5);
            };
        };
        // Returns a maker that holds its own copy of the bytes: the file is created when the row
        // is sent, not while the table is built.
        const auto environmentOf = [](std::string in_bytes)
        { return [in_bytes] { return BrokerFileHolding(in_bytes.data(), in_bytes.size()); }; };
        std::string entries;
        // One entry over the limit, V0 to V4096. The longest takes 8 bytes with its NUL, so the
        // whole stays under 33 KiB and breaks the rule on the count but not the one on the size.
        for (int i = 0; i < 4097; ++i)
        {
            entries += "V" + std::to_string(i) + "=1";
            entries += '\0';
        }
        // 4 + 1048576 bytes, and 1 more for the NUL below: 1048581, five over 1 MiB. It is a
        // single entry that ends with a NUL, so size is the one rule it breaks.
        std::string oversized = "BIG=" + std::string(1024 * 1024, 'x');
        oversized += '\0';
        // As the rows use them, place 0 is the control socket, 1 the status socket, 2 the
        // environment's file and 3 the working folder. Each row spoils one thing and leaves the
        // rest whole, so the refusal can be told by its text.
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
                           // On Linux a socket pair keeps the credentials of the process that
                           // called socketpair, whoever holds it later. A pair made in this
                           // process would carry the requester's own, so another process has to
                           // make it.
                           const pid_t maker = ::fork();
                           if (0 == maker)
                           {
                               int pair[2] = {-1, -1};
                               ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
                               // The kernel holds the descriptor in the message while it is on its
                               // way, so the maker may end before the parent has received it.
                               BrokerSendCarrying(handover[1], 'M', &pair[1], 1);
                               ::_exit(0);
                           }
                           ::close(handover[1]);
                           // Stays -1 if nothing is handed over; the request cannot then be sent,
                           // and the EXPECT_TRUE on the send in the loop reports it.
                           int made = -1;
                           char byte = 0;
                           iovec data{&byte, 1};
                           // Aligned as a cmsghdr because the CMSG macros read the buffer through
                           // that type; CMSG_SPACE counts the padding as well as the one int.
                           alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                           msghdr message{};
                           message.msg_iov = &data;
                           message.msg_iovlen = 1;
                           message.msg_control = control;
                           message.msg_controllen = sizeof(control);
                           // Waits first, within a bound, as recvmsg alone would block if the
                           // maker hung. A maker that died without sending gives 0 bytes and fails
                           // the second test. MSG_CMSG_CLOEXEC marks the descriptor as it arrives,
                           // with no moment in which an exec could inherit it.
                           if ((0 != BrokerWaitFor(handover[0], POLLIN, BROKER_HANG_MS)) &&
                               (1 == ::recvmsg(handover[0], &message, MSG_CMSG_CLOEXEC)) &&
                               (nullptr != CMSG_FIRSTHDR(&message)))
                           {
                               // Copied, as CMSG_DATA is not promised to be aligned for an int.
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
            // Must come before the read below: while this process holds the far end of the status
            // socket, that read cannot see the socket's end.
            BrokerCloseGiven(given, 5);
            char told[600] = {};
            const ssize_t said = BrokerReceive(asked.m_status, told, sizeof(told));
            if (nullptr == bad.m_told)
            {
                // In both rows without a text the broker never got the far end of this status
                // socket: one request carried nothing, the other had it closed and replaced. With
                // the copies here closed as well, the read gives 0, the end of the socket.
                EXPECT_EQ(0, said) << std::string(told, (0 < said) ? static_cast<std::size_t>(said) : 0);
            }
            else
            {
                // Compared whole, so a request refused for another reason fails too. For four
                // descriptors the text is "the storage read broker refused the request: it carried
                // 4 descriptors where 5 are asked for".
                EXPECT_EQ(std::string("the storage read broker refused the request: ") + bad.m_told,
                          std::string(told, (0 < said) ? static_cast<std::size_t>(said) : 0));
            }
            // Served in turn: the bad one is behind the broker.
            EXPECT_EQ("", BrokerRoundTrip(broker.Socket(), environment, folder));
            // Checked after each request and not once at the end, so that a descriptor left open
            // is put down to the row that left it, by the trace's name.
            EXPECT_EQ("", BrokerHoldsOnlyItsOwn(broker.Pid()));
            BrokerClose(asked.m_control);
            BrokerClose(asked.m_status);
        }
        EXPECT_EQ("", broker.End());
    }

    namespace
    {
        // What a requester forked from this process was given: 'P' a helper (m_report), 'F' none
        // (m_told: the broker's word), 'U' the requester could not be made so here (m_told: why).
        struct BrokerRequesterAnswer
        {
            // Stays 0 when nothing was heard, which matches none of the three letters and so fails
            // the caller's check, with the reason in m_told.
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
                // Run in the child because what it gives up cannot be taken back: this process
                // must keep its privileges for the requesters that follow.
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
                    // 29 is the length of the text without its NUL; it changes with the text.
                    BrokerSendWord(words[1], "the request could not be sent", 29);
                    ::_exit(0);
                }
                const ssize_t got = BrokerReceive(asked.m_control, s_brokerRequesterReport, sizeof(s_brokerRequesterReport));
                const bool served = (0 < got);
                const ssize_t said =
                    served ? got : BrokerReceive(asked.m_status, s_brokerRequesterReport, sizeof(s_brokerRequesterReport));
                // The child ends right after these two words, which closes its sockets to the
                // helper. Unlike the identity row there is no waiting for a 'G': the caller needs
                // only the report, which already holds the helper's status fields.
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
                // Keeps two cases apart: an 'F' with an empty text means the requester found no
                // reason on the status socket, while this text means the requester itself never
                // spoke.
                answer.m_told = heard ? said : std::string("the requester said nothing");
            }
            DrovoTest::ForkChildEnds ends;
            EXPECT_TRUE(ends.Wait(requester, BROKER_CHILD_BOUND));
            ::close(words[0]);
            return answer;
        }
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
        // Started before any requester gives something up, so the broker still holds what they
        // lack; that difference is what each refusal below is about.
        BrokerUnderTest broker;
        ASSERT_EQ("", broker.Start());
        const std::string environment =
            io_context.m_environment + "LD_PRELOAD=/a/library/the/requester/chose.so" + std::string(1, '\0');
        // Made before the forks, so the child has only to set it. It names getpriority alone,
        // which leaves the requester able to send its request.
        const BrokerFilter filter({{SYS_getpriority, 0, EPERM}});
        // Copied out here so that the child, which may make system calls only, finds the path
        // ready.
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
                 // Comes before capset, because dropping from the bounding set needs a capability
                 // that capset takes away. Up to 63 covers a 64-bit set; numbers the kernel does
                 // not know fail, and that is ignored.
                 for (int capability = 0; capability < 64; ++capability)
                 {
                     ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
                 }
                 struct
                 {
                     std::uint32_t m_version;
                     int m_pid;
                 } header{0x20080522, 0};
                 // The effective, permitted and inheritable sets, each as two halves of 32 bits,
                 // make six words, all zero here. The 0 in the header's m_pid means the calling
                 // thread.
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
                 // The broker's socket and the folder's descriptor were opened before this, so
                 // they still work inside the new root and the request can be sent from there.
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
                // Reasons are joined as "name: why; name: why" and the loop goes on, so that one
                // setup this machine refuses does not keep the others from being tested.
                unavailable += std::string(unavailable.empty() ? "" : "; ") + requester.m_name + ": " + answer.m_told;
                continue;
            }
            if (nullptr == requester.m_refused)
            {
                // ASSERT here, since at() on the next line throws when there is no report to hold
                // the field.
                ASSERT_EQ('P', answer.m_kind) << answer.m_told;
                EXPECT_EQ("1", answer.m_report.m_status.at("NoNewPrivs"));
            }
            else
            {
                // Looked up with find, as in the expected case no helper came and the report is
                // empty, where at() would throw. It serves the failure message: which permitted
                // capabilities the unwanted helper held.
                const auto permitted = answer.m_report.m_status.find("CapPrm");
                EXPECT_EQ('F', answer.m_kind)
                    << "a helper came: pid " << answer.m_report.m_pid << ", CapPrm "
                    << ((answer.m_report.m_status.end() == permitted) ? std::string("?") : permitted->second);
                const std::string expected =
                    "the storage read helper would hold a privilege its requester does not: ";
                // The beginning is required in each refusal; the exact reason after it is checked
                // separately, because one answer may differ with the kernel.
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
        // Set even though the row has run: it names the requesters left out, and is empty when all
        // of them could be made.
        out_unavailable = unavailable;
    }
}
