/*
 * Runs every listed numeric SQL type against every listed interval C type that has more than one
 * field and expects one outcome: an interval overflow of unknown direction, with target and length
 * left alone. Two tables span the grid of pairs, and an index sequence instantiates one functor
 * check per pair at compile time. A second test runs a single pair with a listener that retains
 * its result, to show that the refusal arrives there as an error.
 */
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"

#include "IntegerConversionTestSupport.h"

#include <gtest/gtest.h>

#include <utility>

using namespace Drovo::Support;
using namespace Drovo::Support::IntegerConversionTest;

namespace
{
    constexpr std::int32_t NUMBER_SOURCES[] = {ZIV_SQL_BIT,      ZIV_SQL_NUMERIC,   ZIV_SQL_DECIMAL,   ZIV_SQL_STINYINT,
                                               ZIV_SQL_UTINYINT, ZIV_SQL_SSMALLINT, ZIV_SQL_USMALLINT, ZIV_SQL_SINTEGER,
                                               ZIV_SQL_UINTEGER, ZIV_SQL_SBIGINT,   ZIV_SQL_UBIGINT,   ZIV_SQL_REAL,
                                               ZIV_SQL_FLOAT,    ZIV_SQL_DOUBLE};
    constexpr std::int32_t MULTI_FIELD_TARGETS[] = {ZIV_C_INTERVAL_DAY_TO_HOUR,    ZIV_C_INTERVAL_DAY_TO_MINUTE,
                                                    ZIV_C_INTERVAL_DAY_TO_SECOND,  ZIV_C_INTERVAL_HOUR_TO_MINUTE,
                                                    ZIV_C_INTERVAL_HOUR_TO_SECOND, ZIV_C_INTERVAL_MINUTE_TO_SECOND,
                                                    ZIV_C_INTERVAL_YEAR_TO_MONTH};
    // 14 sources times 7 targets. The same 98 sizes the index sequence below, so a longer table
    // stops the build here instead of leaving its last pairs untested.
    static_assert(std::size(NUMBER_SOURCES) * std::size(MULTI_FIELD_TARGETS) == 98);

    template <std::size_t Pair>
    void CheckPair()
    {
        // The index runs through all targets of one source before the next source: pair 9 gives 9
        // / 7 = 1, ZIV_SQL_NUMERIC, and 9 % 7 = 2, ZIV_C_INTERVAL_DAY_TO_SECOND.
        constexpr std::int32_t sqlType = NUMBER_SOURCES[Pair / std::size(MULTI_FIELD_TARGETS)];
        constexpr std::int32_t cType = MULTI_FIELD_TARGETS[Pair % std::size(MULTI_FIELD_TARGETS)];
        SCOPED_TRACE(std::to_string(sqlType) + " -> " + std::to_string(cType));
        for (bool withTarget : {true, false})
        {
            // The source is never read: a one-byte value stands for any of them.
            const FunctorOutcome outcome =
                RunFunctor(SqlToCFunctor<sqlType, cType>(), std::uint8_t{1}, withTarget, 12345);
            EXPECT_EQ(12345, outcome.m_length);
            EXPECT_TRUE(outcome.PostedOnly("IntervalFieldOverflow", OVERFLOW_UNKNOWN));
            EXPECT_EQ(CONV_INTERVAL_FIELD_OVERFLOW, outcome.m_posts[0].m_state);
            EXPECT_TRUE(outcome.TargetUntouched());
        }
    }

    template <std::size_t... Pairs>
    void CheckAll(std::index_sequence<Pairs...>)
    {
        (CheckPair<Pairs>(), ...);
    }
}

// Every numeric source into every multi-field interval: the overflow without direction, nothing
// written and the length cell as it was.
TEST(NumberToMultiFieldIntervalTest, EveryPairRefusesEveryValue)
{
    CheckAll(std::make_index_sequence<98>{});
}

// A single-value conversion keeps the refusal as its error result.
TEST(NumberToMultiFieldIntervalTest, RefusalIsAnErrorResult)
{
    RetainingConversionListener listener;
    const double value = 1.0;
    // Differs from the 8 bytes of the double, so a length written by the functor would show.
    std::int64_t length = 28;
    SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_INTERVAL_YEAR_TO_MONTH>()(&value, sizeof(value), nullptr, &length, &listener);
    // Stops the test on null, because the next checks dereference the result.
    ASSERT_NE(nullptr, listener.GetResult());
    EXPECT_EQ(CONV_INTERVAL_FIELD_OVERFLOW, listener.GetResult()->GetConversionState());
    EXPECT_EQ(OVERFLOW_UNKNOWN, listener.GetResult()->GetOverflowInfo());
    EXPECT_EQ(28, length);
}
