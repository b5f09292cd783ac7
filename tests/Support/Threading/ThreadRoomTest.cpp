// Threads refused as a process or thread limit refuses them: the room a component proves before it
// relies on its threads, and a pool that cannot start another thread. The limit is made for one
// thread of the test (TestSupport/ThreadRefusal.h), which ends with it; the rest of the process is
// not held to it.
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Threading/ThreadPool.h"
#include "Support/Threading/ThreadRoom.h"
#include "TestSupport/Gate.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThreadRefusal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    using namespace Drovo::Support;

    // Runs in_body on a thread of its own whose new threads are refused; what it returned.
    template <typename Body>
    std::string AtThreadLimit(Body in_body)
    {
        std::string report;
        std::thread(
            [&]
            {
                if (!DrovoTest::RefuseNewThreadsOfThisThread())
                {
                    report = "no seccomp filter";
                    return;
                }
                report = in_body();
            })
            .join();
        return report;
    }

    constexpr const char* ROOM_LIMIT_NAMED = "a limit on processes and threads was reached";

    TEST(ThreadRoomTest, TheRoomIsProvedWhereThreadsStartAndTheRefusalNamesTheLimit)
    {
        struct RoomCase
        {
            bool m_atLimit;
            std::size_t m_threads;
        };
        for (const RoomCase c : {RoomCase{false, 1}, RoomCase{false, 24}, RoomCase{true, 1}, RoomCase{true, 24}})
        {
            SCOPED_TRACE(std::to_string(c.m_threads) + (c.m_atLimit ? " at the limit" : ""));
            const auto prove = [&]
            {
                const int refused = ProveThreadRoom(c.m_threads);
                return std::to_string(refused) + ": " + DescribeThreadRefusal(refused);
            };
            const std::string report = c.m_atLimit ? AtThreadLimit(prove) : prove();
            if (c.m_atLimit)
            {
                EXPECT_EQ(0u, report.rfind(std::to_string(EAGAIN) + ": ", 0)) << report;
                EXPECT_NE(std::string::npos, report.find(ROOM_LIMIT_NAMED)) << report;
            }
            else
            {
                EXPECT_EQ(0u, report.rfind("0: ", 0)) << report;
            }
        }
    }

    // A file of a kernel tree laid out as /proc ("proc/...") and the cgroup file system ("cg/...").
    struct KernelFile
    {
        const char* m_path;
        const char* m_text;
    };

    struct JudgedRoomCase
    {
        const char* m_name;
        std::vector<KernelFile> m_files;
        rlim_t m_processLimit;
        uid_t m_user;
        // Empty: room for the threads asked; else a piece of the answer.
        const char* m_expected;
    };

    constexpr const char* ROOM_NOT_KNOWN = "the room for threads is not known, and so not taken for granted";

    // The room judged from a tree of the kernel's files: each limit that holds (RLIMIT_NPROC where
    // the user is held to it, the pids.max of the cgroup and its ancestors in v1 and v2, threads-max)
    // and each place where what is used cannot be read. 17 threads are asked for throughout.
    TEST(ThreadRoomTest, TheRoomIsJudgedFromTheKernelsLimitsAndCountsAndNotTakenForGrantedWhereTheyCannotBeRead)
    {
        const KernelFile load{"proc/loadavg", "0.10 0.20 0.30 2/300 4242"};
        const KernelFile threadsMax{"proc/sys/kernel/threads-max", "100000"};
        const KernelFile identity{"proc/self/uid_map", "         0          0 4294967295"};
        const KernelFile noCaps{"proc/self/status", "Name:\tapp\nUid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000000000\n"};
        const KernelFile v2Root{"proc/self/cgroup", "0::/"};
        const KernelFile v2Mounted{"cg/cgroup.controllers", "cpu memory pids"};
        // Processes of the user (1000) and of another (2000): 90 tasks of the user's.
        const std::vector<KernelFile> tasks = {
            {"proc/10/status", "Name:\ta\nUid:\t1000\t1000\t1000\t1000\nThreads:\t60\n"},
            {"proc/11/status", "Name:\tb\nUid:\t2000\t2000\t2000\t2000\nThreads:\t300\n"},
            {"proc/12/status", "Name:\tc\nUid:\t1000\t0\t0\t0\nThreads:\t30\n"},
            {"proc/self/status", "Name:\tapp\nUid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000000000\n"},
        };
        const auto with = [](std::vector<KernelFile> in_files, const std::vector<KernelFile>& in_more)
        {
            in_files.insert(in_files.end(), in_more.begin(), in_more.end());
            return in_files;
        };
        const std::vector<KernelFile> plain = {load, threadsMax, identity, noCaps, v2Root, v2Mounted};
        const std::vector<JudgedRoomCase> cases = {
            {"no limit holds", plain, RLIM_INFINITY, 1000, ""},
            // Far: the system's 300 tasks leave room whatever the user's share; its tasks are not
            // counted (they would leave none).
            {"RLIMIT_NPROC far above the system's tasks",
             with({load, threadsMax, identity, v2Root, v2Mounted},
                  {{"proc/self/status", "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0\n"},
                   {"proc/20/status", "Uid:\t1000\t1000\t1000\t1000\nThreads:\t9000\n"}}),
             1000, 1000, ""},
            {"RLIMIT_NPROC near, the user's tasks counted: room",
             with({load, threadsMax, identity, v2Root, v2Mounted}, tasks), 107, 1000, ""},
            {"RLIMIT_NPROC near, the user's tasks counted: no room",
             with({load, threadsMax, identity, v2Root, v2Mounted}, tasks), 106, 1000,
             "a limit on processes and threads was reached (RLIMIT_NPROC (ulimit -u) is 106 for user 1000, with 90 in "
             "use: room for 16)"},
            {"root of the initial user namespace is not held to RLIMIT_NPROC",
             with({load, threadsMax, identity, v2Root, v2Mounted}, tasks), 10, 0, ""},
            {"root of another user namespace is held to it",
             with({load, threadsMax, {"proc/self/uid_map", "0 1000 1"}, v2Root, v2Mounted},
                  {{"proc/10/status", "Uid:\t0\t0\t0\t0\nThreads:\t5\n"}}),
             10, 0, "RLIMIT_NPROC (ulimit -u) is 10 for user 0, with 5 in use: room for 5"},
            {"CAP_SYS_RESOURCE frees a user of RLIMIT_NPROC",
             {load, threadsMax, identity, v2Root, v2Mounted,
              {"proc/self/status", "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000001000000\n"}},
             10, 1000, ""},
            {"CAP_SYS_ADMIN too",
             {load, threadsMax, identity, v2Root, v2Mounted,
              {"proc/self/status", "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000200000\n"}},
             10, 1000, ""},
            {"cgroup v2: an ancestor's pids.max",
             with(plain, {{"proc/self/cgroup", "0::/a/b"},
                          {"cg/a/pids.max", "50"},
                          {"cg/a/pids.current", "40"},
                          {"cg/a/b/pids.max", "max"},
                          {"cg/a/b/pids.current", "3"}}),
             RLIM_INFINITY, 1000, "the pids limit of its cgroup /a is 50, with 40 in use: room for 10"},
            {"cgroup v2: room under every level",
             with(plain, {{"proc/self/cgroup", "0::/a/b"},
                          {"cg/a/pids.max", "100"},
                          {"cg/a/pids.current", "40"},
                          {"cg/a/b/pids.max", "30"},
                          {"cg/a/b/pids.current", "13"}}),
             RLIM_INFINITY, 1000, ""},
            {"cgroup v2 beside v1 (hybrid): the unified hierarchy",
             {load, threadsMax, identity, noCaps,
              {"proc/self/cgroup", "1:cpu:/\n0::/u"},
              {"cg/unified/cgroup.controllers", "pids"},
              {"cg/unified/u/pids.max", "20"},
              {"cg/unified/u/pids.current", "10"}},
             RLIM_INFINITY, 1000, "the pids limit of its cgroup /u is 20, with 10 in use: room for 10"},
            {"cgroup v1's pids controller",
             {load, threadsMax, identity, noCaps,
              {"proc/self/cgroup", "9:name=systemd:/s\n8:blkio,pids:/s\n0::/s"},
              {"cg/pids/s/pids.max", "25"},
              {"cg/pids/s/pids.current", "12"}},
             RLIM_INFINITY, 1000, "the pids limit of its cgroup /s is 25, with 12 in use: room for 13"},
            {"cgroup v1 mounted at a container's cgroup: its root holds the limit",
             {load, threadsMax, identity, noCaps,
              {"proc/self/cgroup", "8:pids:/docker/abc\n0::/"},
              {"cg/pids/pids.max", "30"},
              {"cg/pids/pids.current", "20"}},
             RLIM_INFINITY, 1000, "the pids limit of its cgroup / is 30, with 20 in use: room for 10"},
            {"no cgroup in this kernel", {load, threadsMax, identity, noCaps}, RLIM_INFINITY, 1000, ""},
            {"cgroup v1 without a pids hierarchy",
             {load, threadsMax, identity, noCaps, {"proc/self/cgroup", "1:cpu:/x\n0::/x"}, {"cg/cpu/x/tasks", "1"}},
             RLIM_INFINITY, 1000, ""},
            {"threads-max",
             {load, {"proc/sys/kernel/threads-max", "310"}, identity, noCaps, v2Root, v2Mounted},
             RLIM_INFINITY, 1000, "the system's threads-max is 310, with 300 in use: room for 10"},
            // What cannot be read where a limit may hold.
            {"no /proc", {}, 1000, 1000, ROOM_NOT_KNOWN},
            {"no /proc, RLIMIT_NPROC unlimited", {}, RLIM_INFINITY, 1000, "/self/cgroup"},
            {"RLIMIT_NPROC near and /proc cannot be listed",
             {{"cg/cgroup.controllers", "pids"}}, 10, 1000, ROOM_NOT_KNOWN},
            {"the pids hierarchy is not there",
             {load, threadsMax, identity, noCaps, {"proc/self/cgroup", "8:pids:/s\n0::/s"}},
             RLIM_INFINITY, 1000, "the pids limit of this process's cgroup cannot be read"},
            {"the cgroup file system is not there",
             {load, threadsMax, identity, noCaps, {"proc/self/cgroup", "0::/s"}}, RLIM_INFINITY, 1000,
             "the pids limit of this process's cgroup cannot be read"},
            {"a limit whose use cannot be read",
             with(plain, {{"proc/self/cgroup", "0::/a"}, {"cg/a/pids.max", "100"}}), RLIM_INFINITY, 1000,
             "what is used of the pids limit of its cgroup /a cannot be read"},
        };
        for (const JudgedRoomCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            DrovoTest::TempDir tree;
            for (const KernelFile& file : c.m_files)
            {
                const std::filesystem::path path = std::filesystem::path(tree.Path()) / file.m_path;
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path) << file.m_text << "\n";
            }
            std::filesystem::create_directories(std::filesystem::path(tree.Path()) / "cg");
            if (std::string("the cgroup file system is not there") == c.m_name)
            {
                std::filesystem::remove_all(std::filesystem::path(tree.Path()) / "cg");
            }
            ThreadRoomView view;
            view.m_proc = tree.Path() + "/proc";
            view.m_cgroups = tree.Path() + "/cg";
            view.m_processLimit = c.m_processLimit;
            view.m_user = c.m_user;
            const std::string answer = ThreadRoomShortfall(17, view);
            if (std::string(c.m_expected).empty())
            {
                EXPECT_EQ("", answer);
            }
            else
            {
                EXPECT_NE(std::string::npos, answer.find(c.m_expected)) << answer;
            }
        }
    }

    // The machine's threads-max is read once a process and again only near it: a judgement far from
    // the value last read answers from that value, whatever the file says now, and one near it reads
    // the file and keeps what it read for the next. Before, every judgement read it (with two more
    // files it reads no longer far from every limit, twice a result: 28 files a result with the
    // trusted certificates' walks).
    TEST(ThreadRoomTest, TheMachinesThreadsMaxIsReadAgainOnlyNearTheValueLastRead)
    {
        DrovoTest::TempDir tree;
        const std::filesystem::path root(tree.Path());
        for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
                 {"proc/loadavg", "0.10 0.20 0.30 2/300 4242"},
                 {"proc/sys/kernel/threads-max", "310"},
                 {"proc/self/cgroup", "0::/"},
                 {"cg/cgroup.controllers", "pids"}})
        {
            std::filesystem::create_directories((root / path).parent_path());
            std::ofstream(root / path) << text << "\n";
        }
        std::atomic<long long> kept{100000};
        ThreadRoomView view;
        view.m_proc = tree.Path() + "/proc";
        view.m_cgroups = tree.Path() + "/cg";
        view.m_threadsMax = kept.load();
        view.m_threadsMaxRead = &kept;
        // Far from the 100,000 last read: the file's 310 is not looked at.
        EXPECT_EQ("", ThreadRoomShortfall(17, view));
        EXPECT_EQ(100000, kept.load());
        // Near the 316 last read (room for 16 of the 17): the file is read again, its 310 judged and kept.
        view.m_threadsMax = 316;
        EXPECT_NE(std::string::npos,
                  ThreadRoomShortfall(17, view).find("the system's threads-max is 310, with 300 in use: room for 10"));
        EXPECT_EQ(310, kept.load());
        // Not read yet in this process: read.
        view.m_threadsMax = -1;
        EXPECT_NE(std::string::npos, ThreadRoomShortfall(17, view).find("threads-max is 310"));
    }

    // Judging the room starts no thread: where every new thread is refused, as a filter refuses
    // them, the judgement still reads the counts (this process's limits leave room), and only the
    // proof of a thread meets the refusal.
    TEST(ThreadRoomTest, JudgingTheRoomStartsNoThread)
    {
        const std::string live = ThreadRoomShortfall(24);
        if (!live.empty())
        {
            GTEST_SKIP() << "this process has no room for 24 threads: " << live;
        }
        const std::string report = AtThreadLimit(
            [] { return "judged: [" + ThreadRoomShortfall(24) + "] proved: " + std::to_string(ProveThreadRoom(1)); });
        EXPECT_EQ("judged: [] proved: " + std::to_string(EAGAIN), report);
    }

    class RoomCountedTask : public ITask
    {
    public:
        RoomCountedTask(std::atomic<int>& io_runs, std::atomic<int>& io_gone, DrovoTest::Gate* in_hold = nullptr)
            : m_runs(io_runs), m_gone(io_gone), m_hold(in_hold)
        {
        }
        ~RoomCountedTask() override { ++m_gone; }
        void Run() override
        {
            if (nullptr != m_hold)
            {
                m_hold->Pass();
            }
            ++m_runs;
        }

    private:
        std::atomic<int>& m_runs;
        std::atomic<int>& m_gone;
        DrovoTest::Gate* m_hold;
    };

    // A pool that cannot start another thread: where it has a thread (busy now), the task waits
    // for it and the post stands; where it has none, the post fails naming the limit, and the task
    // is gone with it, queued nowhere. Before, the post failed in both, while the first pool kept
    // the task queued and ran it: its poster, told it failed, freed what the task used.
    TEST(ThreadRoomTest, APoolAtAThreadLimitKeepsATaskOnlyWhereOneOfItsThreadsWillRunIt)
    {
        for (const bool withThread : {true, false})
        {
            SCOPED_TRACE(withThread ? "a pool with a busy thread" : "a pool without a thread");
            ThreadPool pool(4);
            pool.Start();
            DrovoTest::Gate hold;
            std::atomic<int> runs{0};
            std::atomic<int> gone{0};
            PostedTask busy;
            if (withThread)
            {
                busy = pool.Post(std::make_unique<RoomCountedTask>(runs, gone, &hold));
                hold.AwaitWaiting(1);
            }
            PostedTask posted;
            const std::string report = AtThreadLimit(
                [&]() -> std::string
                {
                    try
                    {
                        posted = pool.Post(std::make_unique<RoomCountedTask>(runs, gone));
                        return "posted";
                    }
                    catch (const ErrorException& e)
                    {
                        std::string text = e.GetMessageKeyOrText().GetAsUTF8();
                        for (const drovo_wstring& parameter : e.GetParameterTexts())
                        {
                            text += " " + parameter.GetAsUTF8();
                        }
                        return text;
                    }
                });
            hold.Open();
            if (withThread)
            {
                EXPECT_EQ("posted", report);
                posted.Wait();
                EXPECT_EQ(2, runs.load());
            }
            else
            {
                EXPECT_EQ(0u, report.rfind("ThreadCreationFailed ", 0)) << report;
                EXPECT_NE(std::string::npos, report.find(ROOM_LIMIT_NAMED)) << report;
                EXPECT_EQ(1, gone.load());
            }
            pool.Stop();
            EXPECT_EQ(withThread ? 2 : 0, runs.load());
        }
    }
}
