// Forks that meet a first use of the driver's: the Avro library's load at the first schema, and
// the tables, locks, singletons and objects the driver makes at their first call. Each moment is
// a process of its own in which one thread makes the first use while the main thread forks; the
// child makes the same first use at once, within a bound that only detects one that hangs.
#include "DSI/Memory/MemoryManager.h"
#include "Driver/Core/KConnectionProperties.h"
#include "Driver/Utils/KNameTables.h"
#include "Support/FirstUse.h"
#include "Support/SupportError.h"

#include "TestSupport/ChildProcess.h"

#include <avro.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Drovo::Support::FirstUseMoment;

    // The Avro library's first load is swept by time from the moment it appears in the process's
    // maps; every other first use at the moment it begins, at the moment its object is whole, and
    // a little after it begins.
    constexpr int AVRO_MOMENTS = 50;
    constexpr int SPREAD_MOMENTS = 6;
    constexpr std::chrono::microseconds SPREAD_STEP(4);
    constexpr std::chrono::seconds CHILD_BOUND(20);
    constexpr std::chrono::seconds ROUND_BOUND(60);
    constexpr int ROUNDS_AT_ONCE = 4;
    using DrovoTest::FORK_ROUND_CHILD_FAILED;
    using DrovoTest::FORK_ROUND_CHILD_HUNG;
    using DrovoTest::FORK_ROUND_CHILD_IN_SANITIZER;
    using DrovoTest::FORK_ROUND_WHOLE;

    bool CompilesASchema()
    {
        static constexpr char SCHEMA[] =
            R"({"type":"record","name":"r","fields":[{"name":"a","type":"long"},{"name":"b","type":"string"}]})";
        avro_schema_t schema = nullptr;
        if (0 != avro_schema_from_json_length(SCHEMA, sizeof(SCHEMA) - 1, &schema))
        {
            std::fprintf(stderr, "no schema: %s\n", avro_strerror());
            return false;
        }
        avro_schema_decref(schema);
        return true;
    }

    bool MakesTheDefaultScopes()
    {
        return 1 == Drovo::Kevra::GetDefaultScopes().size();
    }

    bool MakesTheConnectionPropertyNames()
    {
        return !Drovo::Kevra::GetConnectionPropertyKeyNames().empty();
    }

    bool MakesTheSupportErrorKeys()
    {
        return 0 != std::strlen(Drovo::Support::GetSupportErrorKeyText(Drovo::Support::DV_ERR_STR_RIGHT_TRUNC));
    }

    bool MakesTheMemoryManager()
    {
        static_cast<void>(Drovo::DSI::MemoryManager::GetInstance());
        return true;
    }

    // An object with a destructor, registered when it is whole: a child that made it again would
    // register it twice, and destroy its text twice as it exits. It counts its makings.
    std::atomic<int> s_keptTextMakings{0};

    struct KeptText
    {
        KeptText() { s_keptTextMakings.fetch_add(1); }
        std::string m_text{"a text too long to be kept inside the string's own object"};
    };

    bool MakesAnObjectWithADestructor()
    {
        static const KeptText s_text;
        return !s_text.m_text.empty();
    }

    int KeptTextMakings()
    {
        return s_keptTextMakings.load();
    }

    struct FirstUseRow
    {
        const char* m_name;
        bool (*m_use)();
        // For an object with a destructor, how many times it was made: a child forked once its
        // destructor was registered must not make it again.
        int (*m_makings)();
    };

    const FirstUseRow FIRST_USES[] = {
        {"a table made at its first call", &MakesTheDefaultScopes, nullptr},
        {"a table of names made at its first call", &MakesTheConnectionPropertyNames, nullptr},
        {"texts made at their first call", &MakesTheSupportErrorKeys, nullptr},
        {"a singleton with a lock of the process, made at its first call", &MakesTheMemoryManager, nullptr},
        {"an object whose destructor is registered at its first call", &MakesAnObjectWithADestructor, &KeptTextMakings},
    };

    // Where the thread that makes the first use is held, or not.
    enum class Hold
    {
        None,
        AtBegun,
        AtWhole,
    };

    std::atomic<Hold> s_hold{Hold::None};
    std::atomic<bool> s_held{false};
    std::atomic<bool> s_go{false};

    void HoldAtFirstUse(FirstUseMoment in_moment) noexcept
    {
        const Hold hold = s_hold.load();
        const bool here = ((Hold::AtBegun == hold) && (FirstUseMoment::Begun == in_moment)) ||
                          ((Hold::AtWhole == hold) && (FirstUseMoment::Whole == in_moment));
        if (!here || s_held.exchange(true))
        {
            return;
        }
        while (!s_go.load())
        {
            sched_yield();
        }
    }

    bool AvroIsMapped()
    {
        const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps < 0)
        {
            return false;
        }
        std::string text;
        char buffer[16384];
        for (ssize_t got; 0 < (got = ::read(maps, buffer, sizeof(buffer)));)
        {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(maps);
        return std::string::npos != text.find("libavro");
    }

    void Spin(std::chrono::nanoseconds in_spin)
    {
        const auto moment = std::chrono::steady_clock::now() + in_spin;
        while (std::chrono::steady_clock::now() < moment)
        {
        }
    }

    // One moment, in a process of its own that never made in_use: a thread makes it while this
    // one forks, held where in_hold says (then after in_spin), or in_spin after the Avro library
    // appears in the maps.
    [[noreturn]] void ForkAtOneMoment(const FirstUseRow& in_row, Hold in_hold, bool in_atAvroMapping,
                                      std::chrono::nanoseconds in_spin)
    {
        s_hold.store(in_hold);
        Drovo::Support::WatchFirstUses(&HoldAtFirstUse);
        std::atomic<bool> ended{false};
        std::thread first(
            [&in_row, &ended]
            {
                static_cast<void>(in_row.m_use());
                ended.store(true);
            });
        if (in_atAvroMapping)
        {
            while (!ended.load() && !AvroIsMapped())
            {
            }
        }
        else
        {
            while (!ended.load() && !s_held.load())
            {
                sched_yield();
            }
        }
        if (Hold::AtBegun == in_hold)
        {
            s_go.store(true);
        }
        Spin(in_spin);
        const pid_t child = ::fork();
        if (0 == child)
        {
            Drovo::Support::WatchFirstUses(nullptr);
            const bool whole = s_held.load() && (Hold::AtWhole == in_hold);
            const bool made = in_row.m_use();
            const bool madeOnce = (nullptr == in_row.m_makings) || !whole || (1 == in_row.m_makings());
            std::_Exit((made && madeOnce) ? 0 : 1);
        }
        s_go.store(true);
        int status = 0;
        const DrovoTest::ForkChildEnd end =
            (child < 0) ? DrovoTest::ForkChildEnd::Ended : DrovoTest::WaitForForkChild(child, status, CHILD_BOUND);
        first.join();
        DrovoTest::EndForkRoundUnlessChildWhole(child, end, status,
                                                std::string(in_row.m_name) + ": a child forked " +
                                                    std::to_string(in_spin.count()) + " ns in");
        std::_Exit(FORK_ROUND_WHOLE);
    }

    template <typename TRound>
    pid_t StartRound(const TRound& in_round)
    {
        return DrovoTest::StartForkRound(in_round);
    }

    int EndOfRound(pid_t in_round)
    {
        return DrovoTest::EndOfForkRound(in_round, ROUND_BOUND);
    }

    struct Moment
    {
        const FirstUseRow* m_row;
        Hold m_hold;
        bool m_atAvroMapping;
        std::chrono::nanoseconds m_spin;
    };

    // Runs in a process of its own (the death test's), which has made none of the first uses: a
    // round that measures the Avro library's load from its mapping, then every moment.
    [[noreturn]] void SweepForksThroughFirstUses()
    {
        const FirstUseRow avro{"the Avro library, loaded at the first schema", &CompilesASchema, nullptr};
        int took[2] = {-1, -1};
        if (0 != ::pipe(took))
        {
            std::_Exit(3);
        }
        EndOfRound(StartRound(
            [&took]
            {
                std::atomic<bool> ended{false};
                std::thread first(
                    [&ended]
                    {
                        static_cast<void>(CompilesASchema());
                        ended.store(true);
                    });
                while (!ended.load() && !AvroIsMapped())
                {
                }
                const auto mapped = std::chrono::steady_clock::now();
                first.join();
                const long long microseconds =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - mapped)
                        .count();
                (void)!::write(took[1], &microseconds, sizeof(microseconds));
            }));
        long long span = 0;
        if (sizeof(span) != ::read(took[0], &span, sizeof(span)))
        {
            std::_Exit(4);
        }
        span += span / 5;
        std::vector<Moment> moments;
        for (int moment = 0; moment < AVRO_MOMENTS; ++moment)
        {
            moments.push_back({&avro, Hold::None, true, std::chrono::microseconds(span * moment / AVRO_MOMENTS)});
        }
        for (const FirstUseRow& row : FIRST_USES)
        {
            moments.push_back({&row, Hold::AtBegun, false, std::chrono::nanoseconds(0)});
            moments.push_back({&row, Hold::AtWhole, false, std::chrono::nanoseconds(0)});
            for (int step = 1; step <= SPREAD_MOMENTS; ++step)
            {
                moments.push_back({&row, Hold::AtBegun, false, SPREAD_STEP * step});
            }
        }
        int hung = 0;
        int failed = 0;
        int inSanitizer = 0;
        std::vector<pid_t> rounds(moments.size(), -1);
        for (std::size_t next = 0; next < moments.size() + ROUNDS_AT_ONCE; ++next)
        {
            if (next < moments.size())
            {
                const Moment moment = moments[next];
                rounds[next] = StartRound(
                    [moment] { ForkAtOneMoment(*moment.m_row, moment.m_hold, moment.m_atAvroMapping, moment.m_spin); });
            }
            if (next < ROUNDS_AT_ONCE)
            {
                continue;
            }
            const std::size_t ended = next - ROUNDS_AT_ONCE;
            const int status = EndOfRound(rounds[ended]);
            hung += (FORK_ROUND_CHILD_HUNG == status) ? 1 : 0;
            inSanitizer += (FORK_ROUND_CHILD_IN_SANITIZER == status) ? 1 : 0;
            if ((FORK_ROUND_WHOLE != status) && (FORK_ROUND_CHILD_HUNG != status) &&
                (FORK_ROUND_CHILD_IN_SANITIZER != status))
            {
                std::fprintf(stderr, "%s: the round forked %lld ns in ended with %d\n", moments[ended].m_row->m_name,
                             static_cast<long long>(moments[ended].m_spin.count()), status);
                ++failed;
            }
            if (FORK_ROUND_CHILD_HUNG == status)
            {
                std::fprintf(stderr, "%s: the child forked %lld ns in hung\n", moments[ended].m_row->m_name,
                             static_cast<long long>(moments[ended].m_spin.count()));
            }
        }
        std::fprintf(stderr, "fork moments=%zu (Avro's load over %lld us): hung=%d failed=%d in-sanitizer=%d\n",
                     moments.size(), span, hung, failed, inSanitizer);
        // Children caught in the sanitizer's runtime judge nothing of the driver; most must not be.
        const bool whole = (0 == hung) && (0 == failed) && (inSanitizer < static_cast<int>(moments.size()) / 2);
        std::_Exit(whole ? 0 : 1);
    }

    // A child forked at any moment of a first use (the Avro library's load, a table, a lock, a
    // singleton, an object with a destructor) finds it whole or not begun and makes it itself.
    // Before, a child forked while another thread was inside the first use found its guard held
    // for ever by a thread it does not have: it hung.
    TEST(FirstUseForkTest, AChildForkedAtAnyMomentOfAFirstUseFindsItWholeOrNotBegun)
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << DrovoTest::THREADS_IN_A_FORK_CHILD_UNDER_TSAN;
#endif
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(SweepForksThroughFirstUses(), ::testing::ExitedWithCode(0), "hung=0 failed=0");
    }
}
