/*
 * Checks a series of delays against a clock and a random draw that the tests set by hand, so
 * nothing waits and the expected delays are exact. The backoff reads both through callbacks into a
 * Source, so a changed field counts from the next call. Each granted delay is drawn around a
 * centre, which is then scaled by a factor and held to a maximum, until a time limit ends the
 * series.
 */
#include "Driver/Utils/KExponentialBackoff.h"

#include <gtest/gtest.h>

namespace Drovo::Kevra
{
    namespace
    {
        // A clock and a generator the test sets.
        struct Source
        {
            std::int64_t m_nowMs = 1000000;
            std::int32_t m_random = 0;

            KBackoffSource Get()
            {
                // Both callbacks capture this, so the Source must outlive the backoff and must not
                // move; the tests declare it first, so it is destroyed last.
                return KBackoffSource{[this] { return m_nowMs; },
                                      [this]
                                      {
                                          return m_random;
                                      }};
            }
        };

        TEST(KExponentialBackoffTest, DelaysDoubleUpToTheMaximumWithinTheirJitter)
        {
            Source source;
            KExponentialBackoff backoff(nullptr, source.Get());
            struct Step
            {
                std::int32_t m_random;
                std::int64_t m_delay;
            };
            // Lowest draw, highest draw, middle draw around 250, 500, 1000.
            const Step steps[] = {{0, 212}, {32767, 576}, {16384, 1000}};
            // 250 less 15 percent is 212.5, cut to 212; 500 plus 15 percent is 575, and the top
            // draw adds one; the middle draw gives the centre, 1000.
            for (const Step& step : steps)
            {
                source.m_random = step.m_random;
                EXPECT_EQ(step.m_delay, backoff.NextDelay());
            }
            EXPECT_EQ(2000, backoff.m_currentDelayMs);
            // Doubling from 2000 passes the maximum on the fifth call (64000 becomes 60000); the
            // other five show that it stays there.
            for (int i = 0; i < 10; ++i)
            {
                backoff.NextDelay();
            }
            EXPECT_EQ(60000, backoff.m_currentDelayMs);
        }

        TEST(KExponentialBackoffTest, WithoutJitterTheCentreIsReturnedAndTheTopDrawAddsOne)
        {
            Source source;
            KExponentialBackoff backoff(250, 60000, 300000, 2.0, 0.0, nullptr, source.Get());
            EXPECT_EQ(250, backoff.NextDelay());
            source.m_random = 32767;
            EXPECT_EQ(501, backoff.NextDelay());
        }

        TEST(KExponentialBackoffTest, TheTimeLimitEndsTheSeriesUntilItStartsAgain)
        {
            Source source;
            KExponentialBackoff backoff(nullptr, source.Get());
            backoff.m_timeoutMs = 1000;
            source.m_nowMs += 1000;
            // An elapsed time equal to the limit is still inside it; 1001 ms is the first value
            // past it.
            EXPECT_FALSE(backoff.IsTimedOut());
            EXPECT_EQ(212, backoff.NextDelay());
            source.m_nowMs += 1;
            EXPECT_TRUE(backoff.IsTimedOut());
            EXPECT_EQ(-1, backoff.NextDelay());
            // The refused call does not advance the centre; Start then sets it back to 250 and
            // restarts the clock.
            EXPECT_EQ(500, backoff.m_currentDelayMs);
            backoff.Start();
            EXPECT_FALSE(backoff.IsTimedOut());
            EXPECT_EQ(212, backoff.NextDelay());
        }

        TEST(KExponentialBackoffTest, ATimeOutOfZeroOrLessNeverEnds)
        {
            for (const std::int64_t timeout : {0, -5})
            {
                Source source;
                KExponentialBackoff backoff(nullptr, source.Get());
                backoff.m_timeoutMs = timeout;
                source.m_nowMs += 1000000000;
                EXPECT_FALSE(backoff.IsTimedOut());
                EXPECT_GT(backoff.NextDelay(), 0);
            }
        }

        TEST(KExponentialBackoffTest, FactorAndMaximumShapeTheSeries)
        {
            Source source;
            KExponentialBackoff shrinking(1000, 60000, 0, 0.5, 0.0, nullptr, source.Get());
            EXPECT_EQ(1000, shrinking.NextDelay());
            EXPECT_EQ(500, shrinking.NextDelay());
            KExponentialBackoff constant(300, 60000, 0, 1.0, 0.0, nullptr, source.Get());
            EXPECT_EQ(300, constant.NextDelay());
            EXPECT_EQ(300, constant.NextDelay());
            // The maximum applies only when the centre is scaled, so a larger first delay is
            // returned uncut.
            KExponentialBackoff capped(250, 100, 0, 2.0, 0.0, nullptr, source.Get());
            EXPECT_EQ(250, capped.NextDelay());
            EXPECT_EQ(100, capped.NextDelay());
            EXPECT_EQ(100, capped.NextDelay());
        }
    }
}
