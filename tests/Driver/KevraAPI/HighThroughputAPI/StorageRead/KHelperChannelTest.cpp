// The storage read client in a child of fork, whose channels a helper process serves, when the
// helper fails: killed at several points of a row stream, or stopped while the client waits for a
// block or a session. The parent of each child reads first (its gRPC is the one a child cannot
// use) and serves the emulator; the child reads with the driver's client and reports how its read
// ended on a pipe.
#include "DSI/Client/OperationCanceledException.h"
#include "DSI/Core/DSIDriverServices.h"
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModuleLoader.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KChannelSetup.h"
#include "Driver/KevraAPI/HighThroughputAPI/V3/KHighThroughputAPI.h"
#include "Driver/KevraAPI/Helpers/KHighThroughputStatus.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/Blocked.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"
#include "TestSupport/LineLogger.h"
#include "TestSupport/ProcessTable.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI::HelperChannelTest
{
    constexpr std::int64_t ROWS = 300000;
    constexpr std::size_t BLOCK_ROWS = 100;
    constexpr std::chrono::seconds CHILD_BOUND(60);

    // The driver log of the child: where the module names the helper that serves it.
    class LogServices : public DSI::IDSIDriverServices
    {
    public:
        LogServices() { DSI::DSIDriverServices::Install(this); }
        ~LogServices() override { DSI::DSIDriverServices::Install(nullptr); }
        Support::ILogger* GetDriverLog() override { return &m_log; }
        Support::SharedRef<Support::IMessageSource> GetMessageSource() override { return nullptr; }
        std::string GetModuleDirectory() override { return std::string(); }

        // The process id of the helper the log names; 0 when none.
        pid_t Helper() const
        {
            static const std::string NAME = "storage read helper (process ";
            for (const std::string& line : m_log.m_lines)
            {
                const std::size_t at = line.find(NAME);
                if (std::string::npos != at)
                {
                    return static_cast<pid_t>(std::stol(line.substr(at + NAME.size())));
                }
            }
            return 0;
        }

        DrovoTest::LineLogger m_log;
    };

    // The emulator, a parent that has read over gRPC itself, and a child of fork that reads with a
    // client of the driver.
    class HelperChannelTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
#if defined(__SANITIZE_THREAD__)
            GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
            m_emulator = std::make_unique<DrovoTest::EmulatorLauncher>(DrovoTest::EmulatorLauncher::Settings{true, false});
            m_emulator->Service().SetReadBlockRows(BLOCK_ROWS);
            m_uris = std::make_shared<KPrivateServiceConnectUris>(nullptr);
            m_uris->SetReadApiUri(m_emulator->Service().ReadApiEndpoint());
            m_roots = m_folder.Path("roots.pem");
            std::filesystem::copy_file(m_emulator->Service().CaFile(), m_roots);
            m_token = m_emulator->Service().IssueAccessToken();
            // gRPC serves this process from here: its children read through a helper.
            auto parent = Client();
            ASSERT_TRUE(Open(*parent, 10)) << parent->GetStatusText();
            ASSERT_EQ(10, ReadToEnd(*parent));
        }

        std::unique_ptr<IKHighThroughputAPI> Client()
        {
            return std::make_unique<V3::KHighThroughputAPI>(nullptr, m_token, m_roots, m_uris, nullptr);
        }

        static bool Open(IKHighThroughputAPI& io_api, std::int64_t in_rows)
        {
            return io_api.CreateReadSession("demo-project", "bench", "rows_" + std::to_string(in_rows), "agent") &&
                   io_api.PrepareRowRequest();
        }

        // Reads up to in_blocks blocks (all when negative), counting the rows in io_total as they
        // come: the rows read, or -1 when the read ended before in_blocks blocks.
        static std::int64_t ReadToEnd(IKHighThroughputAPI& io_api, std::int64_t in_blocks = -1,
                                      std::int64_t* io_total = nullptr)
        {
            std::int64_t total = 0;
            const char* data = nullptr;
            std::uint64_t length = 0;
            std::int64_t rows = 0;
            for (std::int64_t block = 0; (in_blocks < 0) || (block < in_blocks); ++block)
            {
                if (HTAPI_READDATA_SUCCESS != io_api.GetNextDataBlock(data, length, rows))
                {
                    return (in_blocks < 0) ? total : -1;
                }
                total += rows;
                if (nullptr != io_total)
                {
                    *io_total += rows;
                }
            }
            return total;
        }

        // How the rest of a read ended: "no data after <rows>", or "state <DiagState> after <rows>:
        // <text>", or "cancelled after <rows>".
        static std::string ReadOn(IKHighThroughputAPI& io_api, std::int64_t in_rowsBefore)
        {
            std::int64_t total = in_rowsBefore;
            try
            {
                ReadToEnd(io_api, -1, &total);
                return "no data after " + std::to_string(total);
            }
            catch (const DSI::OperationCanceledException&)
            {
                return "cancelled after " + std::to_string(total);
            }
            catch (const Support::ErrorException& in_error)
            {
                std::string text;
                for (const Support::drovo_wstring& parameter : in_error.GetParameterTexts())
                {
                    text += parameter.GetAsUTF8();
                }
                return "state " + std::to_string(in_error.GetDiagState()) + " after " + std::to_string(total) + ": " +
                       text;
            }
        }

        // Stops in_helper and waits until every thread of it has stopped: the signal takes a thread
        // where it next enters the kernel, and until then it goes on (on a busy machine, long enough
        // to answer a call).
        static bool StopWhole(pid_t in_helper)
        {
            if (0 != ::kill(in_helper, SIGSTOP))
            {
                return false;
            }
            const std::string tasks = "/proc/" + std::to_string(in_helper) + "/task";
            return DrovoTest::AwaitState(
                [&tasks]
                {
                    std::error_code error;
                    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
                    {
                        const char state = DrovoTest::KernelStateAt((task.path() / "stat").string());
                        if (('T' != state) && ('t' != state))
                        {
                            return false;
                        }
                    }
                    return !error;
                });
        }

        // Ends a helper a child stopped, once the child has gone: only a stopped process that runs
        // this build's helper, which nothing else here stops.
        static void EndStoppedHelper(pid_t in_helper)
        {
            std::error_code error;
            const std::filesystem::path program =
                std::filesystem::read_symlink("/proc/" + std::to_string(in_helper) + "/exe", error);
            const std::filesystem::path ours = std::filesystem::canonical("/proc/self/exe").parent_path() /
                                               "kevra_storage_read_helper";
            if (!error && (program == ours) &&
                ('T' == DrovoTest::KernelStateAt("/proc/" + std::to_string(in_helper) + "/stat")))
            {
                ::kill(in_helper, SIGKILL);
            }
        }

        // Runs in_body in a child of fork; what it returned, or why there is nothing. A child caught
        // in the sanitizer's runtime by the fork is let go and the body runs in another (three
        // children at most). The body writes "stopped <pid>\n" for a helper it stops, which is ended here
        // should the child not end it, and "broker <pid>\n" for the broker it stops, which goes on here.
        static std::string InChild(const std::function<std::string(int)>& in_body)
        {
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                int report[2] = {-1, -1};
                if (0 != ::pipe2(report, O_CLOEXEC))
                {
                    return "no pipe";
                }
                const pid_t child = ::fork();
                if (0 == child)
                {
                    ::close(report[0]);
                    std::string text;
                    try
                    {
                        text = in_body(report[1]);
                    }
                    catch (const std::exception& in_error)
                    {
                        text = std::string("the child failed: ") + in_error.what();
                    }
                    (void)!::write(report[1], text.data(), text.size());
                    ::_exit(0);
                }
                ::close(report[1]);
                if (child < 0)
                {
                    ::close(report[0]);
                    return "no fork";
                }
                const int ending = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
                const auto bound = std::chrono::steady_clock::now() + CHILD_BOUND;
                DrovoTest::RuntimeLockWatch lock(child, DrovoTest::SanitizerRuntimeBase(),
                                                 DrovoTest::RUNTIME_LOCK_HELD_FOR_EVER);
                bool stuck = false;
                bool ended = false;
                // A child caught on a lock of the sanitizer's runtime that its parent held is let go.
                while (!ended && !stuck && (std::chrono::steady_clock::now() < bound))
                {
                    pollfd end{ending, POLLIN, 0};
                    ended = (0 < ::poll(&end, 1, 100));
                    stuck = !ended && lock.Stuck();
                }
                if (!ended)
                {
                    ::kill(child, SIGKILL);
                }
                int status = 0;
                ::waitpid(child, &status, 0);
                ::close(ending);
                std::string text;
                char buffer[4096];
                for (ssize_t got = 0; 0 < (got = ::read(report[0], buffer, sizeof(buffer)));)
                {
                    text.append(buffer, static_cast<std::size_t>(got));
                }
                ::close(report[0]);
                // A broker the body stopped goes on, whatever the body did.
                std::size_t broker = 0;
                while (std::string::npos != (broker = text.find("broker ")))
                {
                    const std::size_t line = text.find('\n', broker);
                    ::kill(static_cast<pid_t>(std::stol(text.substr(broker + 7))), SIGCONT);
                    text.erase(broker, (std::string::npos == line) ? std::string::npos : line + 1 - broker);
                }
                std::size_t stopped = 0;
                while (std::string::npos != (stopped = text.find("stopped ")))
                {
                    const std::size_t line = text.find('\n', stopped);
                    EndStoppedHelper(static_cast<pid_t>(std::stol(text.substr(stopped + 8))));
                    text.erase(stopped, (std::string::npos == line) ? std::string::npos : line + 1 - stopped);
                }
                if (ended)
                {
                    return text;
                }
                // Where a sanitizer runs, a thread the child started may also spin on such a lock,
                // which cannot be told apart from here: a child that did not end is tried again
                // there, so that only a case that hangs every time fails.
                if (!stuck && (nullptr == DrovoTest::SanitizerRuntimeBase()))
                {
                    return "the child did not end: " + text;
                }
            }
            return "three children in a row did not end: caught in the sanitizer's runtime, or hung";
        }

        DrovoTest::TempDir m_folder;
        std::unique_ptr<DrovoTest::EmulatorLauncher> m_emulator;
        std::shared_ptr<KPrivateServiceConnectUris> m_uris;
        std::string m_roots;
        std::string m_token;
    };

    class HelperKilledTest : public HelperChannelTest, public testing::WithParamInterface<std::int64_t>
    {
    public:
        // "<how the read ended>\t<helper id>": the child's read of ROWS rows, its helper killed
        // with SIGKILL (as the out-of-memory killer does) once in_blocks blocks were read.
        std::string ReadKilledAt(std::int64_t in_blocks)
        {
            return InChild(
                [&](int)
                {
                    LogServices services;
                    auto api = Client();
                    if (!Open(*api, ROWS))
                    {
                        return "no session: " + api->GetStatusText();
                    }
                    const pid_t helper = services.Helper();
                    if (0 == helper)
                    {
                        return std::string("no helper named in the driver log");
                    }
                    const std::int64_t before = ReadToEnd(*api, in_blocks);
                    ::kill(helper, SIGKILL);
                    return ReadOn(*api, before) + "\t" + std::to_string(helper);
                });
        }
    };

    // Killed before the first block, after the first, and well into the stream (the helper sends
    // ahead only what the socket holds, far less than the rest): the read fails, with the helper
    // named, and never ends as if the rows were all there.
    TEST_P(HelperKilledTest, AHelperKilledMidReadFailsTheReadNamingTheHelper)
    {
        const std::string report = ReadKilledAt(GetParam());
        const std::size_t tab = report.find('\t');
        ASSERT_NE(std::string::npos, tab) << report;
        const std::string helper = report.substr(tab + 1);
        EXPECT_EQ(0u, report.rfind("state " + std::to_string(Support::DIAG_GENERAL_ERROR) + " after ", 0)) << report;
        EXPECT_NE(std::string::npos, report.find("the storage read helper (process " + helper +
                                                  ") ended: killed by signal 9"))
            << report;
        EXPECT_EQ(std::string::npos, report.find("after " + std::to_string(ROWS) + ":")) << report;
    }

    INSTANTIATE_TEST_SUITE_P(Blocks, HelperKilledTest, testing::Values(0, 1, 40, 400));

    // Kills at moments drawn from a fixed seed (printed; DROVO_HELPER_KILL_SEED replays another by
    // hand), anywhere from before the first block to near the stream's end: not one read may end
    // short as if it were whole. A read either fails naming the helper or, where the helper had
    // already sent every block into the socket before it was killed, ends with every row.
    TEST_F(HelperKilledTest, TwentyKillsAtRandomMomentsGiveNoShortResult)
    {
        constexpr int KILLS = 20;
        const char* given = std::getenv("DROVO_HELPER_KILL_SEED");
        const std::uint64_t seed = (nullptr != given) ? std::strtoull(given, nullptr, 10) : 20261217;
        std::printf("DROVO_HELPER_KILL_SEED=%llu\n", static_cast<unsigned long long>(seed));
        SCOPED_TRACE("DROVO_HELPER_KILL_SEED=" + std::to_string(seed));
        std::mt19937_64 random(seed);
        std::uniform_int_distribution<std::int64_t> block(0, ROWS / static_cast<std::int64_t>(BLOCK_ROWS) - 100);
        int shortResults = 0;
        int errors = 0;
        int whole = 0;
        for (int kill = 0; kill < KILLS; ++kill)
        {
            const std::int64_t at = block(random);
            const std::string report = ReadKilledAt(at);
            if (0 == report.rfind("no data after " + std::to_string(ROWS) + "\t", 0))
            {
                ++whole;
            }
            else if (0 == report.rfind("no data after ", 0))
            {
                ++shortResults;
            }
            else if (std::string::npos != report.find("the storage read helper (process "))
            {
                ++errors;
            }
            std::printf("killed after %lld blocks: %s\n", static_cast<long long>(at), report.c_str());
        }
        std::printf("short results: %d, errors naming the helper: %d, whole reads: %d of %d\n", shortResults, errors,
                    whole, KILLS);
        EXPECT_EQ(0, shortResults);
        EXPECT_EQ(KILLS, errors + whole);
    }

    // Waits (bounded) until the thread in_reader of this process waits in poll: a read that waits on
    // its helper, for a cancel to find. Whether it was seen.
    bool AwaitPollOf(pid_t in_reader)
    {
        const std::string task = "/proc/self/task/" + std::to_string(in_reader);
        return DrovoTest::AwaitState(
            [&task]
            {
                const long call = DrovoTest::SystemCallAt(task);
                return (SYS_poll == call) || (SYS_ppoll == call);
            });
    }

    // Where the child's helper is stopped (SIGSTOP), and what frees the wait.
    struct StopCase
    {
        const char* m_name;
        bool m_inSession; // else while a block is awaited
        bool m_byCancel;  // else by the statement's time-out
    };

    class HelperStoppedTest : public HelperChannelTest, public testing::WithParamInterface<StopCase>
    {
    };

    // A stopped helper answers nothing: the time-out frees the wait as HYT00, and SQLCancel's
    // TryCancel from another thread (once the reading thread waits in the channel's poll) as a
    // cancel, for a block as for a session. The helper is killed at the end.
    TEST_P(HelperStoppedTest, AStoppedHelperIsLeftByTheTimeoutAndByACancel)
    {
        const StopCase stop = GetParam();
        const std::string report = InChild(
            [&](int in_report)
            {
                LogServices services;
                auto api = Client();
                std::int64_t before = 0;
                if (stop.m_inSession)
                {
                    // A first result starts the helper; the second session finds it stopped.
                    if (!Open(*api, 10) || (10 != ReadToEnd(*api)))
                    {
                        return "the first read failed: " + api->GetStatusText();
                    }
                }
                else if (!Open(*api, ROWS) || (0 > (before = ReadToEnd(*api, 1))))
                {
                    return "no first block: " + api->GetStatusText();
                }
                const pid_t helper = services.Helper();
                if (0 == helper)
                {
                    return std::string("no helper to stop");
                }
                const std::string stopped = "stopped " + std::to_string(helper) + "\n";
                (void)!::write(in_report, stopped.data(), stopped.size());
                if (!StopWhole(helper))
                {
                    return std::string("the helper did not stop");
                }
                std::thread canceller;
                if (stop.m_byCancel)
                {
                    const pid_t reader = DrovoTest::CurrentThreadId();
                    canceller = std::thread(
                        [&api, reader]
                        {
                            AwaitPollOf(reader);
                            api->TryCancel();
                        });
                }
                else
                {
                    api->SetTimeoutMs(500);
                }
                std::string outcome;
                if (stop.m_inSession)
                {
                    try
                    {
                        outcome = Open(*api, 20) ? "session opened" : "session failed: " + api->GetStatusText();
                    }
                    catch (const DSI::OperationCanceledException&)
                    {
                        outcome = "cancelled";
                    }
                    catch (const Support::ErrorException& in_error)
                    {
                        outcome = "state " + std::to_string(in_error.GetDiagState());
                    }
                }
                else
                {
                    outcome = ReadOn(*api, before);
                }
                if (canceller.joinable())
                {
                    canceller.join();
                }
                ::kill(helper, SIGKILL);
                return outcome;
            });
        const std::string expected =
            stop.m_byCancel ? "cancelled" : "state " + std::to_string(Support::DIAG_TIMEOUT_EXPIRED);
        EXPECT_EQ(0u, report.rfind(expected, 0)) << report;
        EXPECT_EQ(std::string::npos, report.find("after " + std::to_string(ROWS))) << report;
    }

    INSTANTIATE_TEST_SUITE_P(Waits, HelperStoppedTest,
                             testing::Values(StopCase{"BlockByTimeout", false, false},
                                             StopCase{"BlockByCancel", false, true},
                                             StopCase{"SessionByTimeout", true, false},
                                             StopCase{"SessionByCancel", true, true}),
                             [](const testing::TestParamInfo<StopCase>& in_case) { return in_case.param.m_name; });

    // ---- The helper's start ----

    // The broker of this child's parent, made in the parent right after the fork that made this
    // child: waited for until it has named itself (the first copy that makes it signals nothing at
    // its end either); 0 when none came.
    pid_t BrokerOfParent()
    {
        pid_t broker = 0;
        const auto named = [&broker]
        {
            broker = DrovoTest::BrokerOf(::getppid());
            std::ifstream name("/proc/" + std::to_string(broker) + "/comm");
            std::string text;
            std::getline(name, text);
            return (0 != broker) && ("kevra-broker" == text);
        };
        return DrovoTest::AwaitState(named) ? broker : 0;
    }

    // A helper program the broker started that waits in its dynamic loader, opening the FIFO its
    // LD_PRELOAD names (a helper in its start, held there); 0 when there is none.
    pid_t HelperHeldAtItsStart(pid_t in_broker)
    {
        const std::filesystem::path program =
            std::filesystem::canonical("/proc/self/exe").parent_path() / "kevra_storage_read_helper";
        for (const pid_t helper : DrovoTest::ChildrenOf(in_broker))
        {
            std::error_code error;
            const std::string base = "/proc/" + std::to_string(helper);
            if ((std::filesystem::read_symlink(base + "/exe", error) == program) &&
                (SYS_openat == DrovoTest::SystemCallAt(base)))
            {
                return helper;
            }
        }
        return 0;
    }

    // The limit of descriptors that leaves this process exactly in_free more.
    rlim_t LimitLeaving(int in_free)
    {
        std::vector<bool> open;
        DIR* folder = ::opendir("/proc/self/fd");
        const int own = (nullptr == folder) ? -1 : ::dirfd(folder);
        while (const dirent* entry = (nullptr == folder) ? nullptr : ::readdir(folder))
        {
            const int number = std::atoi(entry->d_name);
            if (('.' != entry->d_name[0]) && (own != number))
            {
                open.resize(std::max(open.size(), static_cast<std::size_t>(number) + 1), false);
                open[static_cast<std::size_t>(number)] = true;
            }
        }
        if (nullptr != folder)
        {
            ::closedir(folder);
        }
        int free = 0;
        rlim_t number = 0;
        for (; free < in_free; ++number)
        {
            free += ((number < open.size()) && open[number]) ? 0 : 1;
        }
        return number;
    }

    enum class StartKind
    {
        // The broker is stopped: the start is cut by the statement's time-out, or by a cancel.
        TimedOut,
        Cancelled,
        // The helper is killed in its start, once (it is replaced) or twice (REST pages).
        KilledOnce,
        KilledTwice,
        // The process has few descriptors left.
        DescriptorLimit
    };

    struct HelperStartCase
    {
        const char* m_name;
        StartKind m_kind;
    };

    class HelperStartTest : public HelperChannelTest, public testing::WithParamInterface<HelperStartCase>
    {
    protected:
        // A statement's session of a small result: "opened", "cancelled", or "state <n>".
        static std::string OpenOutcome(IKHighThroughputAPI& io_api)
        {
            try
            {
                return Open(io_api, 10) ? "opened" : "failed: " + io_api.GetStatusText();
            }
            catch (const DSI::OperationCanceledException&)
            {
                return "cancelled";
            }
            catch (const Support::ErrorException& in_error)
            {
                return "state " + std::to_string(in_error.GetDiagState());
            }
        }

        // The broker stopped while a statement starts the child's helper: the statement's time-out
        // (2 s), or its cancel from another thread once the statement waits in the driver, ends
        // the wait; then the broker goes on, and the next statement reads through the helper the
        // first one asked for. "<outcome>\t<ms from the start or the cancel>\t<rows after>".
        std::string StartCutShort(int in_report, bool in_byCancel)
        {
            const pid_t broker = BrokerOfParent();
            if (0 == broker)
            {
                return "no broker";
            }
            const std::string stopped = "broker " + std::to_string(broker) + "\n";
            (void)!::write(in_report, stopped.data(), stopped.size());
            if ((0 != ::kill(broker, SIGSTOP)) ||
                !DrovoTest::AwaitState(
                    [broker] { return 'T' == DrovoTest::KernelStateAt("/proc/" + std::to_string(broker) + "/stat"); }))
            {
                return "the broker did not stop";
            }
            LogServices services;
            auto api = Client();
            std::atomic<std::int64_t> cancelledAt{0};
            std::thread canceller;
            auto start = std::chrono::steady_clock::now();
            if (in_byCancel)
            {
                const pid_t reader = DrovoTest::CurrentThreadId();
                canceller = std::thread(
                    [&api, &cancelledAt, reader]
                    {
                        AwaitPollOf(reader);
                        cancelledAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
                        api->TryCancel();
                    });
            }
            else
            {
                api->SetTimeoutMs(2000);
            }
            const std::string outcome = OpenOutcome(*api);
            const auto end = std::chrono::steady_clock::now();
            if (canceller.joinable())
            {
                canceller.join();
                start = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(cancelledAt.load()));
            }
            ::kill(broker, SIGCONT);
            auto next = Client();
            const std::int64_t rows = Open(*next, 10) ? ReadToEnd(*next) : -1;
            return outcome + "\t" +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count()) + "\t" +
                   std::to_string(rows) + "\t" + next->GetStatusText();
        }

        // The helper held in its start (an LD_PRELOAD naming a FIFO) and killed there in_kills
        // times; the first kill but the last finds the FIFO still named, so that its replacement is
        // held too. "<road> <why>\t<rows read after>".
        std::string KilledInItsStart(int in_kills)
        {
            const pid_t broker = BrokerOfParent();
            const std::string fifo = m_folder.Path("held-" + std::to_string(::getpid()) + ".so");
            if ((0 == broker) || (0 != ::mkfifo(fifo.c_str(), 0600)) || (0 != ::setenv("LD_PRELOAD", fifo.c_str(), 1)))
            {
                return "no broker, FIFO or environment";
            }
            LogServices services;
            StorageReadAnswer answer;
            std::thread reader([&answer] { answer = StorageReadServesThisProcess(0, nullptr); });
            for (int kill = 0; kill < in_kills; ++kill)
            {
                pid_t helper = 0;
                DrovoTest::AwaitState([&] { return 0 != (helper = HelperHeldAtItsStart(broker)); });
                if (kill + 1 == in_kills)
                {
                    // The replacement's environment is taken after this kill.
                    ::unsetenv("LD_PRELOAD");
                }
                if ((0 == helper) || (0 != ::kill(helper, SIGKILL)))
                {
                    ::unsetenv("LD_PRELOAD");
                    reader.join();
                    return "no helper held in its start";
                }
                // Gone before the next is looked for.
                DrovoTest::AwaitState(
                    [&]
                    {
                        const char state = DrovoTest::KernelStateAt("/proc/" + std::to_string(helper) + "/stat");
                        return ('\0' == state) || ('Z' == state);
                    });
            }
            reader.join();
            auto api = Client();
            const std::int64_t rows = Open(*api, 10) ? ReadToEnd(*api) : -1;
            return std::to_string(static_cast<int>(answer.m_road)) + " " + answer.m_why + "\t" + std::to_string(rows);
        }

        // The module's answer where only in_free descriptors are left: "<free>: <road> <why>" per
        // line. With its helper serving, 3 left are too few for a channel; once it has ended, 1 is
        // too few for the new helper's sockets and 4 for its environment's file and folder. (A
        // first start with room to spare, before: the sanitizers' first look at a type opens a pipe.)
        static std::string AtTheDescriptorLimit()
        {
            std::string report;
            rlimit before{};
            ::getrlimit(RLIMIT_NOFILE, &before);
            const auto answerWith = [&](int in_free)
            {
                rlimit tight = before;
                tight.rlim_cur = LimitLeaving(in_free);
                ::setrlimit(RLIMIT_NOFILE, &tight);
                const StorageReadAnswer answer = StorageReadServesThisProcess(0, nullptr);
                ::setrlimit(RLIMIT_NOFILE, &before);
                report += std::to_string(in_free) + ": " + std::to_string(static_cast<int>(answer.m_road)) + " " +
                          answer.m_why + "\n";
            };
            const pid_t broker = BrokerOfParent();
            if ((0 == broker) || (StorageReadRoad::Storage != StorageReadServesThisProcess(0, nullptr).m_road))
            {
                return "no helper serves with room to spare";
            }
            answerWith(3);
            pid_t helper = 0;
            for (const pid_t child : DrovoTest::ChildrenOf(broker))
            {
                helper = child;
            }
            if ((0 == helper) || (0 != ::kill(helper, SIGKILL)) ||
                !DrovoTest::AwaitState(
                    [helper]
                    {
                        const char state = DrovoTest::KernelStateAt("/proc/" + std::to_string(helper) + "/stat");
                        return ('\0' == state) || ('Z' == state);
                    }))
            {
                return report + "its helper was not killed";
            }
            answerWith(1);
            answerWith(4);
            return report;
        }
    };

    // The start of a child's helper is waited for as a call of the service is: the statement's
    // time-out ends it (HYT00 at 2 s) and so does its cancel, at once, and the helper goes on
    // starting for the next statement, which reads through it; a helper killed in its start is
    // replaced once, and the second kill leaves the result to REST pages, naming the kill; a
    // process at its limit of descriptors reads over REST pages, naming the limit. Before, the
    // start waited 10 s whatever the statement's bounds and sent the process to REST pages for
    // good; a helper killed in its start, and a process short of descriptors, failed the read.
    TEST_P(HelperStartTest, TheHelpersStartEndsWithinTheStatementsBoundsAndEndsWholeOrOnRestPages)
    {
        const HelperStartCase start = GetParam();
        const std::string report = InChild(
            [&](int in_report) -> std::string
            {
                switch (start.m_kind)
                {
                    case StartKind::TimedOut:
                    case StartKind::Cancelled:
                        return StartCutShort(in_report, StartKind::Cancelled == start.m_kind);
                    case StartKind::KilledOnce:
                        return KilledInItsStart(1);
                    case StartKind::KilledTwice:
                        return KilledInItsStart(2);
                    case StartKind::DescriptorLimit:
                        return AtTheDescriptorLimit();
                }
                return std::string();
            });
        const std::string rest = std::to_string(static_cast<int>(StorageReadRoad::RestPages)) + " ";
        switch (start.m_kind)
        {
            case StartKind::TimedOut:
            case StartKind::Cancelled:
            {
                const std::size_t tab = report.find('\t');
                ASSERT_NE(std::string::npos, tab) << report;
                EXPECT_EQ((StartKind::Cancelled == start.m_kind)
                              ? std::string("cancelled")
                              : "state " + std::to_string(Support::DIAG_TIMEOUT_EXPIRED),
                          report.substr(0, tab))
                    << report;
                const long milliseconds = std::stol(report.substr(tab + 1));
                // The time-out at 2 s, not the helper's own 10 s; a cancel at once.
                EXPECT_GT((StartKind::Cancelled == start.m_kind) ? 2000 : 6000, milliseconds) << report;
                EXPECT_LE((StartKind::Cancelled == start.m_kind) ? 0 : 1900, milliseconds) << report;
                EXPECT_NE(std::string::npos, report.find("\t10\t")) << report;
                break;
            }
            case StartKind::KilledOnce:
                EXPECT_EQ(0u, report.find(std::to_string(static_cast<int>(StorageReadRoad::Storage)) + " \t10"))
                    << report;
                break;
            case StartKind::KilledTwice:
                EXPECT_EQ(0u, report.find(rest + "the storage read helper could not start: process ")) << report;
                EXPECT_NE(std::string::npos, report.find("ended: killed by signal 9")) << report;
                // A later statement starts a helper anew.
                EXPECT_NE(std::string::npos, report.find("\t10")) << report;
                break;
            case StartKind::DescriptorLimit:
                for (const char* free : {"1: ", "4: ", "3: "})
                {
                    const std::size_t line = report.find(free);
                    ASSERT_NE(std::string::npos, line) << report;
                    EXPECT_EQ(line + std::string(free).size(), report.find(rest, line)) << report;
                    EXPECT_NE(std::string::npos,
                              report.substr(line, report.find('\n', line) - line).find("RLIMIT_NOFILE"))
                        << report;
                }
                break;
        }
    }

    INSTANTIATE_TEST_SUITE_P(Starts, HelperStartTest,
                             testing::Values(HelperStartCase{"CutByTheTimeout", StartKind::TimedOut},
                                             HelperStartCase{"CutByACancel", StartKind::Cancelled},
                                             HelperStartCase{"KilledOnce", StartKind::KilledOnce},
                                             HelperStartCase{"KilledTwice", StartKind::KilledTwice},
                                             HelperStartCase{"AtTheDescriptorLimit", StartKind::DescriptorLimit}),
                             [](const testing::TestParamInfo<HelperStartCase>& in_case)
                             { return in_case.param.m_name; });
}
