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
//
// This file holds the rows of what the broker takes of the application, and the table;
// KHelperBrokerRequesterTest.cpp the rows of what each requester is given; KHelperBrokerTestSupport.h
// what they share.
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/KHelperBrokerTestSupport.h"

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::BrokerTest
{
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

    namespace
    {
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
