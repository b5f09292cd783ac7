/*
 * Converts SQL integers to C bit, numeric, float and double targets and checks the written bytes,
 * the length and the posts. The length is the fixed size of the target type, also where the value
 * is refused or no target is passed. Bits and numerics refuse values they cannot hold exactly,
 * with a post that tells the direction, while float and double round without one. A marker byte
 * behind the value shows that a write stops at its end.
 */
#include "Support/TypedDataWrapper/Conversions/IntegerToCNumber.h"

#include "IntegerConversionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <sqltypes.h>

using namespace Drovo::Support;
using namespace Drovo::Support::IntegerConversionTest;

namespace
{
    struct BitCase
    {
        const char* m_name;
        std::function<FunctorOutcome(bool)> m_run;
        std::int32_t m_expected; // the bit, or -1 above and -2 below the range
    };

    template <std::int32_t SqlType, typename T>
    std::function<FunctorOutcome(bool)> Bit(T in_value)
    {
        return [=](bool in_withTarget)
        {
            return RunFunctor(SqlToCFunctor<SqlType, ZIV_C_BIT>(), in_value, in_withTarget);
        };
    }
}

// Only 0 and 1 are bits; the range is checked also when only the length is asked.
TEST(IntegerToCNumberTest, Bit)
{
    // The largest unsigned 64-bit value has the same bits as a signed -1, yet must be reported as
    // too large: the range check has to respect the signedness of the source.
    const BitCase cases[] = {
        {"one", Bit<ZIV_SQL_SINTEGER>(std::int32_t{1}), 1},
        {"zero", Bit<ZIV_SQL_UTINYINT>(std::uint8_t{0}), 0},
        {"two", Bit<ZIV_SQL_SINTEGER>(std::int32_t{2}), -1},
        {"minus one", Bit<ZIV_SQL_SINTEGER>(std::int32_t{-1}), -2},
        {"smallest 64-bit", Bit<ZIV_SQL_SBIGINT>(std::numeric_limits<std::int64_t>::min()), -2},
        {"largest unsigned 64-bit", Bit<ZIV_SQL_UBIGINT>(std::numeric_limits<std::uint64_t>::max()), -1},
        {"five", Bit<ZIV_SQL_UTINYINT>(std::uint8_t{5}), -1},
    };
    for (const BitCase& testCase : cases)
    {
        for (bool withTarget : {true, false})
        {
            SCOPED_TRACE(std::string(testCase.m_name) + (withTarget ? "" : " without target"));
            const FunctorOutcome outcome = testCase.m_run(withTarget);
            EXPECT_EQ(1, outcome.m_length);
            if (0 <= testCase.m_expected)
            {
                EXPECT_TRUE(outcome.m_posts.empty());
                if (withTarget)
                {
                    EXPECT_EQ(testCase.m_expected, outcome.m_target[0]);
                    EXPECT_EQ(TARGET_MARKER, outcome.m_target[1]);
                }
                else
                {
                    EXPECT_TRUE(outcome.TargetUntouched());
                }
            }
            else
            {
                EXPECT_TRUE(outcome.PostedOnly("NumericValOutOfRange",
                                               (-1 == testCase.m_expected) ? OVERFLOW_TOO_LARGE : OVERFLOW_TOO_SMALL));
                // A refused value leaves the target alone even if one was passed; 2 is not stored
                // as 1.
                EXPECT_TRUE(outcome.TargetUntouched());
            }
        }
    }
}

// Scale 2 stores 12345 as 12345 * 100 = 1234500, seven digits within the precision of 10. The
// length 19 is one byte each for precision, scale and sign plus 16 value bytes.
TEST(IntegerToCNumberTest, NumericAtTheTargetPrecisionAndScale)
{
    const FunctorOutcome outcome =
        RunFunctor(SqlToCFunctor<ZIV_SQL_SINTEGER, ZIV_C_NUMERIC>(10, 2), std::int32_t{12345});
    EXPECT_EQ(19, outcome.m_length);
    EXPECT_TRUE(outcome.m_posts.empty());
    const SQL_NUMERIC_STRUCT numeric = outcome.TargetAs<SQL_NUMERIC_STRUCT>();
    EXPECT_EQ(10, numeric.precision);
    EXPECT_EQ(2, numeric.scale);
    // SQL_NUMERIC_STRUCT uses 1 for positive and 0 for negative, the reverse of interval_sign in
    // SQL_INTERVAL_STRUCT.
    EXPECT_EQ(1, numeric.sign);
    // 1234500 = 0x12D644, little-endian.
    const unsigned char expected[16] = {0x44, 0xD6, 0x12};
    // The 13 bytes not listed in expected are initialised to 0, so the loop also checks that the
    // high bytes are cleared.
    for (std::size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(expected[i], numeric.val[i]) << "byte " << i;
    }
    EXPECT_EQ(TARGET_MARKER, outcome.m_target[19]);
}

// Each precision is the digit count of its value: 20 for 18446744073709551615 and 19 for
// -9223372036854775808. The latter has no positive counterpart in std::int64_t, so its magnitude
// 2^63 needs an unsigned type; it shows as 0x80 in byte 7.
TEST(IntegerToCNumberTest, NumericOfTheExtremes)
{
    const FunctorOutcome largest =
        RunFunctor(SqlToCFunctor<ZIV_SQL_UBIGINT, ZIV_C_NUMERIC>(20, 0), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(largest.m_posts.empty());
    const SQL_NUMERIC_STRUCT big = largest.TargetAs<SQL_NUMERIC_STRUCT>();
    EXPECT_EQ(1, big.sign);
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(0xFF, big.val[i]);
    }
    EXPECT_EQ(0, big.val[8]);

    const FunctorOutcome smallest =
        RunFunctor(SqlToCFunctor<ZIV_SQL_SBIGINT, ZIV_C_NUMERIC>(19, 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(smallest.m_posts.empty());
    const SQL_NUMERIC_STRUCT small = smallest.TargetAs<SQL_NUMERIC_STRUCT>();
    EXPECT_EQ(0, small.sign);
    EXPECT_EQ(0x80, small.val[7]);
}

// Too many integer digits is an error in the value's direction, also when a negative scale would
// have to drop non-zero integer digits: whole digits are never cut. A length-only call reports
// the same.
TEST(IntegerToCNumberTest, NumericOutOfRange)
{
    struct Case
    {
        const char* m_name;
        std::int32_t m_value;
        std::int16_t m_precision;
        std::int16_t m_scale;
        std::int32_t m_overflowInfo;
    };
    // Precision 6 with scale 2 leaves 6 - 2 = 4 integer digits, one too few for 12345. Precision 5
    // with scale -2 would store 123 and lose the 45, so it is refused although 123 itself would
    // fit.
    const Case cases[] = {
        {"too many digits", 12345, 3, 0, OVERFLOW_TOO_LARGE},
        {"too many digits, negative", -12345, 3, 0, OVERFLOW_TOO_SMALL},
        {"scale pushes it over", 12345, 6, 2, OVERFLOW_TOO_LARGE},
        {"negative scale would cut whole digits", 12345, 5, -2, OVERFLOW_TOO_LARGE},
        {"negative scale would cut whole digits, negative", -12345, 5, -2, OVERFLOW_TOO_SMALL},
    };
    for (const Case& testCase : cases)
    {
        for (bool withTarget : {true, false})
        {
            SCOPED_TRACE(std::string(testCase.m_name) + (withTarget ? "" : " without target"));
            const FunctorOutcome outcome =
                RunFunctor(SqlToCFunctor<ZIV_SQL_SINTEGER, ZIV_C_NUMERIC>(testCase.m_precision, testCase.m_scale),
                           testCase.m_value, withTarget);
            EXPECT_EQ(19, outcome.m_length);
            EXPECT_TRUE(outcome.PostedOnly("NumericValOutOfRange", testCase.m_overflowInfo));
            // Guards the index in the next line, as a failed EXPECT above lets the test go on.
            ASSERT_FALSE(outcome.m_posts.empty());
            EXPECT_EQ(CONV_NUMERIC_OUT_OF_RANGE, outcome.m_posts[0].m_state);
            if (!withTarget)
            {
                EXPECT_TRUE(outcome.TargetUntouched());
            }
        }
    }
}

// A negative scale that drops only zeros stores the value in hundreds, without a result.
TEST(IntegerToCNumberTest, NumericNegativeScale)
{
    // -12300 / 100 = -123 is stored as the magnitude 123 with sign 0, and scale -2 tells the
    // reader to multiply by 100.
    const FunctorOutcome outcome =
        RunFunctor(SqlToCFunctor<ZIV_SQL_SBIGINT, ZIV_C_NUMERIC>(5, -2), std::int64_t{-12300});
    EXPECT_TRUE(outcome.m_posts.empty());
    const SQL_NUMERIC_STRUCT numeric = outcome.TargetAs<SQL_NUMERIC_STRUCT>();
    EXPECT_EQ(5, numeric.precision);
    EXPECT_EQ(-2, numeric.scale);
    EXPECT_EQ(0, numeric.sign);
    EXPECT_EQ(123, numeric.val[0]);
    EXPECT_EQ(0, numeric.val[1]);
}

TEST(IntegerToCNumberTest, FloatAndDoubleTakeTheNearestValueSilently)
{
    // 2^53 + 1 lies halfway between two doubles, 9007199254740992 and 9007199254740994; the tie
    // goes to the one with the even significand, here the lower.
    const FunctorOutcome twoTo53 =
        RunFunctor(SqlToCFunctor<ZIV_SQL_SBIGINT, ZIV_C_DOUBLE>(), std::int64_t{(std::int64_t{1} << 53) + 1});
    EXPECT_EQ(8, twoTo53.m_length);
    EXPECT_TRUE(twoTo53.m_posts.empty());
    EXPECT_EQ(9007199254740992.0, twoTo53.TargetAs<double>());

    // 2^64 - 1 needs 64 significant bits and float has 24, so it rounds up to 2^64.
    const FunctorOutcome largest =
        RunFunctor(SqlToCFunctor<ZIV_SQL_UBIGINT, ZIV_C_FLOAT>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(4, largest.m_length);
    EXPECT_TRUE(largest.m_posts.empty());
    EXPECT_EQ(std::ldexp(1.0f, 64), largest.TargetAs<float>());
    EXPECT_EQ(TARGET_MARKER, largest.m_target[4]);

    // Unsigned values with the top bit set round as unsigned, not as negative numbers.
    const FunctorOutcome topBit =
        RunFunctor(SqlToCFunctor<ZIV_SQL_UBIGINT, ZIV_C_DOUBLE>(), std::uint64_t{0x8000000000000401u});
    // 2^63 + 1025 lies between doubles 2048 apart; 1025 is just past the middle, so it rounds up
    // to 2^63 + 2048. Losing the lowest bit on the way would make a tie and give 2^63.
    EXPECT_EQ(9223372036854777856.0, topBit.TargetAs<double>());

    const FunctorOutcome negative = RunFunctor(SqlToCFunctor<ZIV_SQL_STINYINT, ZIV_C_FLOAT>(), std::int8_t{-128});
    EXPECT_EQ(-128.0f, negative.TargetAs<float>());

    const FunctorOutcome lengthOnly =
        RunFunctor(SqlToCFunctor<ZIV_SQL_UINTEGER, ZIV_C_DOUBLE>(), std::uint32_t{7}, false);
    EXPECT_EQ(8, lengthOnly.m_length);
    EXPECT_TRUE(lengthOnly.TargetUntouched());
}
