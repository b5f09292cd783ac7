// Forks that meet the storage read module's first load and gRPC's start: a process whose thread
// makes its first storage read channel (the module's load, then gRPC's start and the broker's) while
// its main thread forks. The child must find the module and gRPC whole or not begun, and use the
// module at once.
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModuleLoader.h"

#include "TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

        // A channel that connects nowhere reachable: its making starts gRPC, and its Connect sends
        // gRPC's threads to work.
        std::unique_ptr<IKStorageReadChannel> ForkSweepChannel(const KStorageReadModule& in_module)
        {
            KStorageReadChannelSettings settings;
            settings.m_target = "127.0.0.1:1";
            settings.m_rootCertificates = "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";
            return std::unique_ptr<IKStorageReadChannel>(in_module.m_openChannel(settings));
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
        // (its own gRPC, or a helper's) and connects, within a bound.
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
                if (own)
                {
                    own->Connect();
                }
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
