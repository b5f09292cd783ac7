// Forks that meet the storage read module's first load and gRPC's start: a process whose thread
// makes its first storage read channel (the module's load, then gRPC's start and the broker's) while
// its main thread forks. The child must find the module and gRPC whole or not begun, and use the
// module at once; and a process whose broker cannot wait makes no other at its later forks.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModuleLoader.h"

#include "TestSupport/ChildProcess.h"
#include "TestSupport/ProcessTable.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace Drovo::Kevra::HighThroughputAPI
{
    namespace
    {
        // The fork moments, spread over the first channel's making; each child's bound only detects
        // one that hangs: it passes the driver's own 30 s for a helper's start (a child whose helper
        // still starts on a loaded machine is not hung: it ends by itself, over its helper or with
        // the start's error).
        constexpr int GRPC_FORK_MOMENTS = 60;
        constexpr std::chrono::seconds GRPC_FORK_CHILD_BOUND(45);
        constexpr std::chrono::seconds GRPC_FORK_ROUND_BOUND(120);
        constexpr int GRPC_FORK_ROUNDS_AT_ONCE = 4;
        // How a round ended (its process's exit status).
        using DrovoTest::FORK_ROUND_CHILD_FAILED;
        using DrovoTest::FORK_ROUND_CHILD_HUNG;
        using DrovoTest::FORK_ROUND_CHILD_IN_SANITIZER;
        using DrovoTest::FORK_ROUND_WHOLE;

        // A channel to where nothing listens, and its first session call, which fails: gRPC, its
        // channel and its threads are made at a channel's first session, never before it.
        std::unique_ptr<IKStorageReadChannel> ForkSweepChannel(const KStorageReadModule& in_module)
        {
            KStorageReadChannelSettings settings;
            settings.m_target = "127.0.0.1:1";
            settings.m_rootCertificates = "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";
            std::unique_ptr<IKStorageReadChannel> channel(in_module.m_openChannel(settings));
            if (channel)
            {
                KStorageReadSessionRequest request;
                request.m_parent = "projects/p";
                request.m_table = "projects/p/datasets/d/tables/t";
                request.m_call.m_accessToken = "token";
                request.m_call.m_routingKey = "x-ombr-request-params";
                request.m_call.m_routingValue = "read_session.table=projects/p/datasets/d/tables/t";
                request.m_call.m_timeoutMs = 5000;
                KStorageReadSession session;
                static_cast<void>(channel->CreateReadSession(request, session));
            }
            return channel;
        }

        // The first channel of a process that never loaded the module, on a thread of its own.
        std::thread FirstChannel(std::atomic<bool>& io_started, std::unique_ptr<IKStorageReadChannel>& out_channel)
        {
            return std::thread(
                [&io_started, &out_channel]
                {
                    io_started.store(true);
                    out_channel = ForkSweepChannel(GetStorageReadModule(nullptr));
                });
        }

        // One fork moment, in a process of its own that never loaded the module: its thread makes
        // the first channel while the main thread forks after in_spin. The child makes a channel
        // (its own gRPC, or a helper's) and calls on it, within a bound.
        [[noreturn]] void ForkAtOneMoment(std::chrono::nanoseconds in_spin)
        {
            std::atomic<bool> started{false};
            std::unique_ptr<IKStorageReadChannel> channel;
            std::thread first = FirstChannel(started, channel);
            while (!started.load())
            {
            }
            const auto moment = std::chrono::steady_clock::now() + in_spin;
            while (std::chrono::steady_clock::now() < moment)
            {
            }
            const pid_t child = ::fork();
            if (0 == child)
            {
                std::unique_ptr<IKStorageReadChannel> own = ForkSweepChannel(GetStorageReadModule(nullptr));
                std::_Exit(own ? 0 : 1);
            }
            int status = 0;
            const DrovoTest::ForkChildEnd end = (child < 0)
                                                    ? DrovoTest::ForkChildEnd::Ended
                                                    : DrovoTest::WaitForForkChild(child, status, GRPC_FORK_CHILD_BOUND);
            first.join();
            DrovoTest::EndForkRoundUnlessChildWhole(
                child, end, status, "a child forked " + std::to_string(in_spin.count()) + " ns into the first channel");
            // The channel and gRPC are kept: nothing of gRPC runs down at this end.
            static_cast<void>(channel.release());
            std::_Exit(FORK_ROUND_WHOLE);
        }

        // A round, run in a process of its own; its exit status, -1 when it did not end within its bound.
        template <typename TRound>
        pid_t StartRound(const TRound& in_round)
        {
            return DrovoTest::StartForkRound(in_round);
        }

        int EndOfRound(pid_t in_round)
        {
            return DrovoTest::EndOfForkRound(in_round, GRPC_FORK_ROUND_BOUND);
        }

        // Runs in a process of its own (the death test's), which has never loaded the module: a
        // round that measures how long the first channel takes, then the fork moments, spread over
        // that time and a little after.
        [[noreturn]] void SweepForksThroughTheFirstChannel()
        {
            // The brokers of the rounds' processes, which end with them, are reaped here.
            ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
            int took[2] = {-1, -1};
            if (0 != ::pipe(took))
            {
                std::_Exit(3);
            }
            EndOfRound(StartRound(
                [&took]
                {
                    std::atomic<bool> started{false};
                    std::unique_ptr<IKStorageReadChannel> channel;
                    const auto start = std::chrono::steady_clock::now();
                    FirstChannel(started, channel).join();
                    const long long microseconds =
                        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                            .count();
                    (void)!::write(took[1], &microseconds, sizeof(microseconds));
                    static_cast<void>(channel.release());
                }));
            long long span = 0;
            if (sizeof(span) != ::read(took[0], &span, sizeof(span)))
            {
                std::_Exit(4);
            }
            // A little past the end, where the child finds gRPC started.
            span += span / 5;
            int hung = 0;
            int failed = 0;
            int inSanitizer = 0;
            const auto count = [&](int in_moment, int in_status)
            {
                hung += (FORK_ROUND_CHILD_HUNG == in_status) ? 1 : 0;
                inSanitizer += (FORK_ROUND_CHILD_IN_SANITIZER == in_status) ? 1 : 0;
                if ((FORK_ROUND_WHOLE != in_status) && (FORK_ROUND_CHILD_HUNG != in_status) &&
                    (FORK_ROUND_CHILD_IN_SANITIZER != in_status))
                {
                    std::fprintf(stderr, "the round forked %lld us in ended with %d\n",
                                 span * in_moment / GRPC_FORK_MOMENTS, in_status);
                    ++failed;
                }
            };
            // A few rounds at once, each a process of its own.
            pid_t rounds[GRPC_FORK_MOMENTS] = {};
            for (int moment = 0; moment < GRPC_FORK_MOMENTS + GRPC_FORK_ROUNDS_AT_ONCE; ++moment)
            {
                if (moment < GRPC_FORK_MOMENTS)
                {
                    const std::chrono::microseconds spin(span * moment / GRPC_FORK_MOMENTS);
                    rounds[moment] = StartRound([spin] { ForkAtOneMoment(spin); });
                }
                const int ended = moment - GRPC_FORK_ROUNDS_AT_ONCE;
                if (0 <= ended)
                {
                    count(ended, EndOfRound(rounds[ended]));
                }
            }
            while (0 < ::waitpid(-1, nullptr, __WALL))
            {
            }
            std::fprintf(stderr, "fork moments=%d over %lld us: hung=%d failed=%d in-sanitizer=%d\n", GRPC_FORK_MOMENTS,
                         span, hung, failed, inSanitizer);
            // Children caught in the sanitizer's runtime judge nothing of the driver; most must not be.
            std::_Exit(((0 == hung) && (0 == failed) && (inSanitizer < GRPC_FORK_MOMENTS / 2)) ? 0 : 1);
        }

        // The forks of a process whose forking thread may not wait in ppoll, and the broker's bound
        // to end once made (it only detects one that does not).
        constexpr int REFUSED_WAIT_FORKS = 20;
        constexpr int REFUSED_WAIT_BROKER_BOUND_MS = 30000;

        // Whether in_broker, a child of this process that signals nothing at its end, ends within
        // the bound; it is left to the driver to reap.
        bool BrokerEnds(pid_t in_broker)
        {
            const int ending = static_cast<int>(::syscall(SYS_pidfd_open, in_broker, 0));
            if (ending < 0)
            {
                siginfo_t end{};
                return (ESRCH == errno) ||
                       (0 == ::waitid(P_PID, static_cast<id_t>(in_broker), &end, WEXITED | WNOWAIT | __WALL));
            }
            pollfd one{ending, POLLIN, 0};
            const int ready = ::poll(&one, 1, REFUSED_WAIT_BROKER_BOUND_MS);
            ::close(ending);
            return 0 < ready;
        }

        // Runs in a process of its own (the death test's): it starts gRPC with a first channel's
        // session call, then refuses ppoll (ENOSYS) to its main thread, which the broker its fork makes
        // inherits, and forks; after each fork it waits for the broker made there, if one was, to
        // end, so that the next fork finds it ended. Tells how many brokers were made and whether
        // any is left to reap.
        [[noreturn]] void ForkWhereTheBrokerCannotWait()
        {
            std::atomic<bool> started{false};
            std::unique_ptr<IKStorageReadChannel> channel;
            FirstChannel(started, channel).join();
            sock_filter code[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ppoll, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            sock_fprog program{static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};
            if (!channel || (0 != ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)) ||
                (0 != ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0)))
            {
                std::fprintf(stderr, "no channel, or no seccomp filter\n");
                std::_Exit(3);
            }
            int brokers = 0;
            pid_t last = 0;
            for (int fork = 0; fork < REFUSED_WAIT_FORKS; ++fork)
            {
                const pid_t child = ::fork();
                if (0 == child)
                {
                    std::_Exit(0);
                }
                int status = 0;
                while ((0 < child) && (::waitpid(child, &status, 0) < 0) && (EINTR == errno))
                {
                }
                const pid_t broker = DrovoTest::BrokerOf(::getpid());
                if ((child < 0) || ((0 != broker) && (last != broker) && !BrokerEnds(broker)))
                {
                    std::fprintf(stderr, "fork %d failed, or its broker did not end\n", fork);
                    std::_Exit(4);
                }
                brokers += ((0 != broker) && (last != broker)) ? 1 : 0;
                last = (0 != broker) ? broker : last;
            }
            siginfo_t zombie{};
            const int zombies =
                ((0 == ::waitid(P_ALL, 0, &zombie, WEXITED | WNOHANG | WNOWAIT | __WALL)) && (0 != zombie.si_pid)) ? 1
                                                                                                                 : 0;
            std::fprintf(stderr, "forks=%d brokers=%d zombies=%d\n", REFUSED_WAIT_FORKS, brokers, zombies);
            static_cast<void>(channel.release());
            std::_Exit(((brokers <= 1) && (0 == zombies)) ? 0 : 1);
        }
    }

    // A broker that ended at a kernel call that failed (a seccomp filter refuses ppoll to the thread
    // that forks, and so to the broker its fork makes) is reaped and not made again in that process,
    // whose children read over REST pages: 20 forks make one broker and leave none to reap. Before,
    // every fork made a broker, a copy of the application's page tables each, that ended at once.
    TEST(KGrpcForkTest, ABrokerThatEndedAtAFailedCallIsNotMadeAgain)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        if ((::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0) && (EINVAL == errno))
        {
            GTEST_SKIP() << "this kernel has no seccomp filters";
        }
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(ForkWhereTheBrokerCannotWait(), ::testing::ExitedWithCode(0), "forks=20 brokers=1 zombies=0");
    }

    // A child forked at any moment of the first channel's making (the module's load, gRPC's start
    // and the broker's) finds the module's gate free and gRPC whole or not begun, and makes a channel
    // of its own: its own gRPC, or its helper's. Before, the module's fork handlers were registered
    // by that first channel, and a fork whose handlers were already running did not run them: the
    // child found the gate held for ever by a thread it does not have (hung), or gRPC half started
    // and taken for its own (SIGSEGV).
    TEST(KGrpcForkTest, AChildForkedAtAnyMomentOfTheFirstChannelFindsGrpcWholeOrNotBegun)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        // A process of its own, started afresh: this one may have loaded the module already.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(SweepForksThroughTheFirstChannel(), ::testing::ExitedWithCode(0), "hung=0 failed=0");
    }
}
