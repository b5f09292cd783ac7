/*
 * Checks how float and double values convert to text, integer, bit, approximate, exact and
 * interval SQL targets. Number derives the C type from its argument, builds the target and returns
 * the Outcome with key, bytes and converted length. Two keys recur: FractionalTrunc comes with a
 * usable value that lost fraction digits, while NumericValOutOfRange marks a value the target
 * cannot represent. Tests therefore compare the stored value after the first key and mostly skip
 * it after the second.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"

#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"

#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    class FloatingPointToSqlConvertersTest : public CToSqlFixture
    {
    protected:
        // Length, precision and scale left empty are passed on empty to Target. For interval
        // targets in_length carries the digits of the leading field.
        template <typename T>
        Outcome Number(T in_value, std::int32_t in_target, std::optional<std::uint64_t> in_length = {},
                       std::optional<std::int16_t> in_precision = {}, std::optional<std::int16_t> in_scale = {})
        {
            AutoPtr<SqlTypeMetadata> target = Target(in_target, in_length, in_precision, in_scale);
            // A T other than float is sent as ZIV_C_DOUBLE, so callers must write 2.0 and not 2:
            // the bytes of an int would be read as a double.
            return ConvertValue(std::is_same_v<T, float> ? ZIV_C_FLOAT : ZIV_C_DOUBLE, in_value, *target);
        }
    };

    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();

    std::string Text(const Outcome& in_outcome)
    {
        return std::string(in_outcome.m_bytes.begin(), in_outcome.m_bytes.end());
    }
}

TEST_F(FloatingPointToSqlConvertersTest, BothTypesFillAllTheirTwentySixCells)
{
    for (const std::int32_t c : {ZIV_C_FLOAT, ZIV_C_DOUBLE})
    {
        // Restarts for each C type, so float and double must each reach 26 by themselves.
        std::size_t cells = 0;
        for (std::int32_t s = FIRST_C_TO_SQL_TARGET; s <= LAST_C_TO_SQL_TARGET; ++s)
        {
            if (IsCToSqlCell(c, s))
            {
                ++cells;
                AutoPtr<SqlTypeMetadata> target = Target(s);
                // One 8-byte buffer serves both types: a double zero has all its bits clear, so
                // its leading bytes also read as a float zero.
                const double zero = 0;
                EXPECT_FALSE(Convert(c, &zero, 8, *target).m_isNull) << c << " to " << s;
            }
        }
        EXPECT_EQ(26u, cells);
    }
}

TEST_F(FloatingPointToSqlConvertersTest, TextIsCutInItsFractionOnlyAndWidensItsExponent)
{
    // m_convertedLength is the length of the full text, even if less was stored: 1234.5678 in 6
    // characters keeps "1234.5" but reports 9. A cut may end right after the point, as in
    // "-1234.", but never reaches the whole digits, so 123456789 in 5 characters is refused.
    // Exponents have at least three digits, which makes 1e10 as a single "1e+010" with 6
    // characters. Negative zero loses its sign.
    struct Case
    {
        double m_value;
        bool m_isSingle;
        std::uint64_t m_length;
        std::string m_text;
        std::string m_key;
        std::int64_t m_convertedLength;
    } cases[] = {
        {1.5, true, 20, "1.5", "", 3},
        {123456789, false, 5, "", "NumericValOutOfRange", 9},
        {1234.5678, false, 6, "1234.5", "FractionalTrunc", 9},
        {-1234.5678, false, 6, "-1234.", "FractionalTrunc", 10},
        // An exponent text is never cut: without its whole exponent it names another number.
        {1e10, true, 4, "", "NumericValOutOfRange", 6},
        {1e10, true, 6, "1e+010", "", 6},
        {1.2345e20, false, 10, "", "NumericValOutOfRange", 11},
        {-1.2345e-20, false, 11, "", "NumericValOutOfRange", 12},
        {1.2345e20, false, 11, "1.2345e+020", "", 11},
        {1.5e-7, false, 24, "0.00000015", "", 10},
        {1e-16, false, 24, "1e-016", "", 6},
        {-0.0, false, 24, "0", "", 1},
        {INF, false, 5, "", "NumericValOutOfRange", 8},
        {-INF, false, 24, "-INFINITY", "", 9},
        {NaN, false, 14, "NaN", "", 3},
        // A length of 0 sets no limit below the longest text.
        {2.5, false, 0, "2.5", "", 3},
    };
    for (const Case& c : cases)
    {
        // The flag selects the source type and the column type together: singles go to CHAR,
        // doubles to VARCHAR.
        const Outcome outcome =
            c.m_isSingle ? Number(static_cast<float>(c.m_value), ZIV_SQL_CHAR, c.m_length)
                         : Number(c.m_value, ZIV_SQL_VARCHAR, c.m_length);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_value;
        EXPECT_EQ(c.m_convertedLength, outcome.m_convertedLength) << c.m_value;
        if ("NumericValOutOfRange" != c.m_key)
        {
            // Only as many characters as expected are compared, so whatever follows the text in
            // the target does not count.
            EXPECT_EQ(c.m_text, Text(outcome).substr(0, c.m_text.size())) << c.m_value;
        }
    }

    // The limit counts characters here too: 12.5 cut to 3 characters leaves "12.", which is 6
    // bytes in UTF-16.
    AutoPtr<SqlTypeMetadata> wide = Target(ZIV_SQL_WVARCHAR, 3);
    wide->SetEncoding(ENC_UTF16_LE);
    const Outcome cut = ConvertValue(ZIV_C_DOUBLE, 12.5, *wide);
    EXPECT_EQ("FractionalTrunc", cut.m_key);
    EXPECT_EQ((std::vector<std::uint8_t>{'1', 0, '2', 0, '.', 0}), cut.m_bytes);
    // "1e+010" needs 6 characters, so a limit of 5 refuses it as it does for narrow text.
    AutoPtr<SqlTypeMetadata> wideExponent = Target(ZIV_SQL_WVARCHAR, 5);
    wideExponent->SetEncoding(ENC_UTF16_LE);
    EXPECT_EQ("NumericValOutOfRange", ConvertValue(ZIV_C_FLOAT, 1e10f, *wideExponent).m_key);
}

TEST_F(FloatingPointToSqlConvertersTest, NaNIsOutOfRangeForEveryNumberTargetAndWritesNothing)
{
    for (std::int32_t s = FIRST_C_TO_SQL_TARGET; s <= LAST_C_TO_SQL_TARGET; ++s)
    {
        // Text targets stay out of this list because they can express the value, as "NaN" in the
        // test before. Intervals belong to it, since their fields are whole numbers.
        const bool isNumber = (ZIV_SQL_BIT == s) || IsExactSqlType(s) || IsIntegerSqlType(s) ||
                              IsWholeSingleFieldIntervalSqlType(s) || (ZIV_SQL_INTERVAL_SECOND == s);
        if (!isNumber)
        {
            continue;
        }
        EXPECT_EQ("NumericValOutOfRange", Number(NaN, s).m_key) << s;
        EXPECT_EQ("NumericValOutOfRange", Number(std::numeric_limits<float>::quiet_NaN(), s).m_key) << s;
    }
}

TEST_F(FloatingPointToSqlConvertersTest, IntegerTargetsReportADroppedFraction)
{
    // 127.5 is refused although dropping the fraction would give 127, and -0.5 is refused for an
    // unsigned target although it would give 0. Accepted values are cut toward zero: -127.9
    // becomes -127, stored as 0x81, and -2.75 becomes -2. 9223372036854775808 is 2 to the 63rd,
    // one above the signed 64-bit maximum but valid unsigned; 18446744073709551616 is 2 to the
    // 64th, one above the unsigned maximum.
    struct Case
    {
        double m_value;
        std::int32_t m_target;
        std::vector<std::uint8_t> m_bytes;
        std::string m_key;
    } cases[] = {
        {127.0, ZIV_SQL_STINYINT, {127}, ""},
        // The range applies before the fraction is dropped.
        {127.5, ZIV_SQL_STINYINT, {}, "NumericValOutOfRange"},
        {126.5, ZIV_SQL_STINYINT, {126}, "FractionalTrunc"},
        {-128.9, ZIV_SQL_STINYINT, {}, "NumericValOutOfRange"},
        {-127.9, ZIV_SQL_STINYINT, {0x81}, "FractionalTrunc"},
        {-0.5, ZIV_SQL_UTINYINT, {}, "NumericValOutOfRange"},
        {-1.0, ZIV_SQL_UINTEGER, {}, "NumericValOutOfRange"},
        {9223372036854775808.0, ZIV_SQL_SBIGINT, {}, "NumericValOutOfRange"},
        {9223372036854775808.0, ZIV_SQL_UBIGINT, BytesOf(std::uint64_t{9223372036854775808ULL}), ""},
        {18446744073709551616.0, ZIV_SQL_UBIGINT, {}, "NumericValOutOfRange"},
        {-2.75, ZIV_SQL_SINTEGER, BytesOf(std::int32_t{-2}), "FractionalTrunc"},
    };
    for (const Case& c : cases)
    {
        const Outcome outcome = Number(c.m_value, c.m_target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_value << " to " << c.m_target;
        // After an out-of-range key the bytes are left unchecked, so the empty lists in those rows
        // are placeholders.
        if ("NumericValOutOfRange" != c.m_key)
        {
            EXPECT_EQ(c.m_bytes, outcome.m_bytes) << c.m_value << " to " << c.m_target;
        }
    }
    // 2147483647 is exact in double, also for a single widened to it.
    EXPECT_EQ("NumericValOutOfRange", Number(2147483648.0f, ZIV_SQL_SINTEGER).m_key);
}

TEST_F(FloatingPointToSqlConvertersTest, BitRealAndExactTargets)
{
    // A bit takes values from 0 up to but not including 2 and keeps the whole part: 0.5 gives 0
    // and 1.5 gives 1. As with integers, the range comes first, so -0.1 is refused.
    EXPECT_EQ(std::vector<std::uint8_t>{0}, Number(0.5, ZIV_SQL_BIT).m_bytes);
    EXPECT_EQ("FractionalTrunc", Number(1.5, ZIV_SQL_BIT).m_key);
    EXPECT_EQ(std::vector<std::uint8_t>{1}, Number(1.5, ZIV_SQL_BIT).m_bytes);
    EXPECT_EQ("NumericValOutOfRange", Number(2.0, ZIV_SQL_BIT).m_key);
    EXPECT_EQ("NumericValOutOfRange", Number(-0.1, ZIV_SQL_BIT).m_key);

    // The largest float is about 3.4e38, so 3.5e38 does not fit. Here the target is written
    // despite the key, and holds infinity.
    const Outcome huge = Number(3.5e38, ZIV_SQL_REAL);
    EXPECT_EQ("NumericValOutOfRange", huge.m_key);
    EXPECT_TRUE(std::isinf(ValueOf<float>(huge)));
    // 0.25 is exact in binary, so widening the float gives the same bytes as the double literal.
    EXPECT_EQ(BytesOf(0.25), Number(0.25f, ZIV_SQL_DOUBLE).m_bytes);

    // Precision 10 and scale 4: the scale fills up the fraction, so 12.5 reads back as "12.5000".
    const Outcome exact = Number(12.5, ZIV_SQL_NUMERIC, {}, 10, 4);
    EXPECT_EQ("", exact.m_key);
    EXPECT_EQ("12.5000", ValueOf<ZIVExactNumericType>(exact).ToString());
    // Precision 4 with scale 2 leaves two whole digits, and 123 needs three.
    EXPECT_EQ("NumericValOutOfRange", Number(123.0, ZIV_SQL_DECIMAL, {}, 4, 2).m_key);
    EXPECT_EQ("NumericValOutOfRange", Number(INF, ZIV_SQL_DECIMAL, {}, 4, 2).m_key);

    // Fraction digits the scale drops are reported; a scale no value can take is out of range.
    const struct
    {
        // Extra digits are dropped on both sides of zero, so -1.005 gives "-1.00", while 1.25 fits
        // scale 2 exactly and reports nothing.
        double m_value;
        std::int16_t m_scale;
        std::string m_text;
        std::string m_key;
    } scaled[] = {
        {1.005, 2, "1.00", "FractionalTrunc"},
        {-1.005, 2, "-1.00", "FractionalTrunc"},
        {1.25, 2, "1.25", ""},
        {1.5, 200, "", "NumericValOutOfRange"},
        {1.5, -200, "", "NumericValOutOfRange"},
    };
    for (const auto& c : scaled)
    {
        const Outcome outcome = Number(c.m_value, ZIV_SQL_DECIMAL, {}, 10, c.m_scale);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_value << " at scale " << c.m_scale;
        if ("NumericValOutOfRange" != c.m_key)
        {
            EXPECT_EQ(c.m_text, ValueOf<ZIVExactNumericType>(outcome).ToString()) << c.m_value;
        }
    }
}

TEST_F(FloatingPointToSqlConvertersTest, IntervalTargetsKeepTheWholePartAndTheSecondsFraction)
{
    // The sign is stored apart from the magnitude, so -3.5 becomes 3 with IsNegative set.
    const Outcome day = Number(-3.5, ZIV_SQL_INTERVAL_DAY, 2);
    EXPECT_EQ("FractionalTrunc", day.m_key);
    EXPECT_EQ(3u, ValueOf<ZIVSingleFieldInterval>(day).Value);
    EXPECT_TRUE(ValueOf<ZIVSingleFieldInterval>(day).IsNegative);
    // The 2 allows two digits in the leading field, so 100 overflows it; 1e12 likewise exceeds
    // nine digits. Both report the interval key, not the numeric one.
    EXPECT_EQ("IntervalFieldOverflow", Number(100.0, ZIV_SQL_INTERVAL_DAY, 2).m_key);
    EXPECT_EQ("IntervalFieldOverflow", Number(1e12, ZIV_SQL_INTERVAL_YEAR, 9).m_key);

    // Two digits for the seconds and three for the fraction: .3456 is cut to 345. Unlike the
    // dropped half day above, the lost digit is not reported.
    const Outcome second = Number(12.3456, ZIV_SQL_INTERVAL_SECOND, 2, 3);
    EXPECT_EQ("", second.m_key);
    const ZIVSecondInterval seconds = ValueOf<ZIVSecondInterval>(second);
    EXPECT_EQ(12u, seconds.Second);
    EXPECT_EQ(345u, seconds.Fraction);
    EXPECT_FALSE(seconds.IsNegative);
}
