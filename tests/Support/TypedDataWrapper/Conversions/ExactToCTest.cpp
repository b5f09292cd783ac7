/*
 * Checks how exact decimal values turn into C integers, floating-point numbers, bits, numeric
 * structures and single-field intervals. Each value is parsed from text, handed to a conversion
 * together with a target, a length and a recording listener, and then judged on three results:
 * what was written, which length was reported and what was posted. Posts are compared as one text
 * of key and number, so a listener that is reused has to be cleared before a check that should see
 * later posts alone. Targets often start with a recognisable value, which tells a target that was
 * cleared from one that was left alone.
 */
#include "NumericConversionTestSupport.h"

#include "Support/TypedDataWrapper/Conversions/ExactToC.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <gtest/gtest.h>

#include <sqltypes.h>

#include <cmath>
#include <cstring>
#include <string>

namespace Drovo::Support::Test
{
    namespace
    {
        ZIVExactNumericType Exact(const char* in_text)
        {
            return ZIVExactNumericType(in_text, std::strlen(in_text), true);
        }

        // One conversion to an integer type: the source text, the C type that picks the functor,
        // the expected posts and the expected target value.
        struct IntegerCase
        {
            const char* m_value;
            std::int32_t m_cType;
            // The number after the key follows the sign, but in opposite senses for the two keys:
            // 127.9 gives FractionalTrunc:1 and -128.5 gives FractionalTrunc:0, while 128 gives
            // NumericValOutOfRange:0 and -1 gives NumericValOutOfRange:1.
            std::string m_posts;
            // Held as a signed 64-bit value for every target type, so the largest unsigned 64-bit
            // result, 18446744073709551615, is listed as -1.
            std::int64_t m_written;
        };

        // T must be the C++ type that matches C, because the functor receives the target as a bare
        // address and the compiler cannot catch a mismatch here.
        template <std::int32_t C, typename T>
        std::int64_t RunInteger(const ZIVExactNumericType& in_value, std::int64_t& out_length,
                                RecordingConversionListener& io_listener)
        {
            // The start value 55 appears in no expected result, so the 0 expected for an
            // out-of-range value shows that the conversion overwrote the target.
            T target = 55;
            SqlToCFunctor<ZIV_SQL_NUMERIC, C>()(&in_value, 68, &target, &out_length, &io_listener);
            return static_cast<std::int64_t>(target);
        }

        // The C type is a template argument of the functor, so this switch maps the run-time value
        // of a table row to an instantiation.
        std::int64_t RunIntegerCase(const IntegerCase& in_case, std::int64_t& out_length,
                                    RecordingConversionListener& io_listener)
        {
            const ZIVExactNumericType value = Exact(in_case.m_value);
            switch (in_case.m_cType)
            {
                case ZIV_C_STINYINT:
                    return RunInteger<ZIV_C_STINYINT, std::int8_t>(value, out_length, io_listener);
                case ZIV_C_UTINYINT:
                    return RunInteger<ZIV_C_UTINYINT, std::uint8_t>(value, out_length, io_listener);
                case ZIV_C_USHORT:
                    return RunInteger<ZIV_C_USHORT, std::uint16_t>(value, out_length, io_listener);
                case ZIV_C_LONG:
                    return RunInteger<ZIV_C_LONG, std::int32_t>(value, out_length, io_listener);
                case ZIV_C_SBIGINT:
                    return RunInteger<ZIV_C_SBIGINT, std::int64_t>(value, out_length, io_listener);
                // Stands for ZIV_C_UBIGINT. A row with a C type not listed above would also land
                // here and be converted as an unsigned 64-bit integer, so a new type needs its own
                // case.
                default:
                    return static_cast<std::int64_t>(
                        RunInteger<ZIV_C_UBIGINT, std::uint64_t>(value, out_length, io_listener));
            }
        }

        class ExactToIntegerCases : public ::testing::TestWithParam<IntegerCase>
        {
        };
    }

    TEST_P(ExactToIntegerCases, NarrowsAndPosts)
    {
        const IntegerCase& c = GetParam();
        RecordingConversionListener listener;
        std::int64_t length = 0;
        EXPECT_EQ(c.m_written, RunIntegerCase(c, length, listener));
        EXPECT_EQ(c.m_posts, PostsOf(listener));
        EXPECT_LT(0, length);
    }

    // The rows sit on the edges of the ranges. The fraction is dropped before the range check, so
    // -128.5 still fits a signed byte as -128, whereas 128 does not. Zeros after the point, as in
    // 12.000, do not count as a lost fraction.
    INSTANTIATE_TEST_SUITE_P(
        Values, ExactToIntegerCases,
        ::testing::Values(IntegerCase{"127.9", ZIV_C_STINYINT, "FractionalTrunc:1", 127},
                          IntegerCase{"-128.5", ZIV_C_STINYINT, "FractionalTrunc:0", -128},
                          IntegerCase{"128", ZIV_C_STINYINT, "NumericValOutOfRange:0", 0},
                          IntegerCase{"-1", ZIV_C_UTINYINT, "NumericValOutOfRange:1", 0},
                          IntegerCase{"65535", ZIV_C_USHORT, "", 65535},
                          IntegerCase{"-2147483648", ZIV_C_LONG, "", -2147483648LL},
                          IntegerCase{"1e3", ZIV_C_LONG, "", 1000}, IntegerCase{"12.000", ZIV_C_SBIGINT, "", 12},
                          IntegerCase{"18446744073709551615", ZIV_C_UBIGINT, "", -1},
                          IntegerCase{"18446744073709551616", ZIV_C_UBIGINT, "NumericValOutOfRange:0", 0}));

    // With a null target the length is still reported and the range still checked: 300 exceeds
    // 255, so the one-byte conversion posts although there is nothing to write.
    TEST(ExactToCTest, FixedLengthsAndNullTargets)
    {
        RecordingConversionListener listener;
        const ZIVExactNumericType value = Exact("300");
        std::int64_t length = 0;
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_UTINYINT>()(&value, 68, nullptr, &length, &listener);
        EXPECT_EQ(1, length);
        EXPECT_EQ("NumericValOutOfRange:0", PostsOf(listener));
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_SSHORT>()(&value, 68, nullptr, &length, &listener);
        EXPECT_EQ(2, length);
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_ULONG>()(&value, 68, nullptr, &length, &listener);
        EXPECT_EQ(4, length);
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_DOUBLE>()(&value, 68, nullptr, &length, &listener);
        EXPECT_EQ(8, length);
    }

    TEST(ExactToCTest, RealTargets)
    {
        RecordingConversionListener listener;
        std::int64_t length = 0;
        float single = 0;
        // 1e39 is above the largest float, about 3.4e38, but would fit a double.
        const ZIVExactNumericType big = Exact("1e39");
        SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_FLOAT>()(&big, 68, &single, &length, &listener);
        EXPECT_EQ(4, length);
        EXPECT_EQ("NumericValOutOfRange:0", PostsOf(listener));

        listener.m_posts.clear();
        const ZIVExactNumericType tenth = Exact("0.1");
        SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_FLOAT>()(&tenth, 68, &single, &length, &listener);
        // Exact equality is intended: the result must be the same float the compiler picks for
        // 0.1F, and likewise the same double below.
        EXPECT_EQ(0.1F, single);
        double wide = 0;
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_DOUBLE>()(&tenth, 68, &wide, &length, &listener);
        EXPECT_EQ(8, length);
        EXPECT_EQ(0.1, wide);
        EXPECT_EQ("", PostsOf(listener));

        // The magnitude exceeds the largest double, about 1.8e308; the 1 in the expected post goes
        // with the negative sign.
        const ZIVExactNumericType negative = Exact("-1e400");
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_DOUBLE>()(&negative, 68, &wide, &length, &listener);
        EXPECT_EQ("NumericValOutOfRange:1", PostsOf(listener));
    }

    TEST(ExactToCTest, BitAndNumericTargets)
    {
        struct BitCase
        {
            const char* m_value;
            std::string m_posts;
            int m_written;
        };
        // Only values from 0 up to but not including 2 are accepted. -0.5 is out of range rather
        // than truncated to 0. The number after FractionalTrunc differs between 0.5 and 1.5
        // although both are positive.
        const BitCase bits[] = {{"0", "", 0},
                                {"1.00", "", 1},
                                {"0.5", "FractionalTrunc:0", 0},
                                {"1.5", "FractionalTrunc:1", 1},
                                {"2", "NumericValOutOfRange:0", 9},
                                {"-0.5", "NumericValOutOfRange:1", 9}};
        for (const BitCase& c : bits)
        {
            RecordingConversionListener listener;
            const ZIVExactNumericType value = Exact(c.m_value);
            // Unlike the integer targets, a bit target keeps its old value when the source is out
            // of range, which the expected 9 shows.
            std::uint8_t target = 9;
            std::int64_t length = 0;
            SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_BIT>()(&value, 68, &target, &length, &listener);
            EXPECT_EQ(1, length);
            EXPECT_EQ(c.m_posts, PostsOf(listener)) << c.m_value;
            EXPECT_EQ(c.m_written, target) << c.m_value;
        }

        RecordingConversionListener listener;
        const ZIVExactNumericType value = Exact("-3.14159");
        SQL_NUMERIC_STRUCT numeric{};
        std::int64_t length = 0;
        // Precision 6 and scale 3 cut -3.14159 to -3.141, stored as the unscaled integer 3141 with
        // the sign held apart; rounding would have given 3142.
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_NUMERIC>(6, 3)(&value, 68, &numeric, &length, &listener);
        EXPECT_EQ(19, length);
        // In this structure a sign of 0 means negative and 1 means positive, the reverse of
        // interval_sign.
        EXPECT_EQ(0, numeric.sign);
        EXPECT_EQ(3, numeric.scale);
        // The magnitude is stored with its lowest byte first: 3141 is 12 * 256 + 69, so the first
        // byte is 69 and the second 12.
        EXPECT_EQ(3141 % 256, numeric.val[0]);
        EXPECT_EQ(3141 / 256, numeric.val[1]);
        EXPECT_EQ("FractionalTrunc:0", PostsOf(listener));

        listener.m_posts.clear();
        // With precision 3 and scale 3 all digits lie after the point, leaving no room for the
        // leading 3, so the value overflows even without a target.
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_NUMERIC>(3, 3)(&value, 68, nullptr, &length, &listener);
        EXPECT_EQ("NumericValOutOfRange:1", PostsOf(listener));
    }

    TEST(ExactToCTest, SingleFieldIntervals)
    {
        struct Case
        {
            const char* m_value;
            std::int32_t m_cType;
            std::uint64_t m_leadingPrecision;
            std::int16_t m_secondsPrecision;
            std::string m_posts;
            // Overflow rows expect a type of 0, which is no SQLINTERVAL enumerator and therefore
            // needs the cast.
            SQLINTERVAL m_type;
            SQLSMALLINT m_sign;
            std::uint32_t m_field;
            std::uint32_t m_fraction;
        };
        // A leading precision of 20 does not admit every value: 1000000000 overflows although it
        // would fit a 32-bit field. Seconds are not carried into minutes, so 61 stays 61. The
        // fraction is scaled to the seconds precision and cut, not rounded: .3456 becomes 34 at
        // precision 2 and 345600 at precision 6.
        const Case cases[] = {
            {"-42", ZIV_C_INTERVAL_YEAR, 2, 0, "", SQL_IS_YEAR, 1, 42, 0},
            {"-42", ZIV_C_INTERVAL_YEAR, 1, 0, "IntervalFieldOverflow:1", static_cast<SQLINTERVAL>(0), 1, 0, 0},
            {"1000000000", ZIV_C_INTERVAL_DAY, 20, 0, "IntervalFieldOverflow:0", static_cast<SQLINTERVAL>(0), 0, 0, 0},
            {"99999999999", ZIV_C_INTERVAL_HOUR, 20, 0, "IntervalFieldOverflow:0", static_cast<SQLINTERVAL>(0), 0, 0,
             0},
            {"5.25", ZIV_C_INTERVAL_MINUTE, 2, 0, "FractionalTrunc:1", SQL_IS_MINUTE, 0, 5, 0},
            {"11", ZIV_C_INTERVAL_MONTH, 2, 0, "", SQL_IS_MONTH, 0, 11, 0},
            {"61.5", ZIV_C_INTERVAL_SECOND, 2, 3, "", SQL_IS_SECOND, 0, 61, 500},
            {"61.5005", ZIV_C_INTERVAL_SECOND, 2, 3, "FractionalTrunc:1", SQL_IS_SECOND, 0, 61, 500},
            {"12.3456", ZIV_C_INTERVAL_SECOND, 2, 2, "FractionalTrunc:1", SQL_IS_SECOND, 0, 12, 34},
            {"12.3456", ZIV_C_INTERVAL_SECOND, 2, 6, "", SQL_IS_SECOND, 0, 12, 345600},
            {"-7", ZIV_C_INTERVAL_SECOND, 2, 6, "", SQL_IS_SECOND, 1, 7, 0}};
        for (const Case& c : cases)
        {
            RecordingConversionListener listener;
            const ZIVExactNumericType value = Exact(c.m_value);
            SQL_INTERVAL_STRUCT target;
            // The fill makes stale bytes visible, so the zeros expected after an overflow must
            // have been written by the conversion.
            std::memset(&target, 0xEE, sizeof(target));
            std::int64_t length = 0;
            // Called directly rather than through a functor, so that the interval type can come
            // from the table at run time.
            ConvertExactNumericToInterval(value, c.m_cType, c.m_leadingPrecision, c.m_secondsPrecision, &target,
                                          &length, &listener);
            EXPECT_EQ(28, length) << c.m_value;
            EXPECT_EQ(c.m_posts, PostsOf(listener)) << c.m_value;
            EXPECT_EQ(c.m_type, target.interval_type) << c.m_value;
            EXPECT_EQ(c.m_sign, target.interval_sign) << c.m_value;
            std::uint32_t field = 0;
            // The fields share a union, so the one to read depends on the interval type. The
            // fraction is compared for seconds alone; the value listed in other rows is not
            // checked.
            switch (c.m_cType)
            {
                case ZIV_C_INTERVAL_YEAR:
                    field = target.intval.year_month.year;
                    break;
                case ZIV_C_INTERVAL_MONTH:
                    field = target.intval.year_month.month;
                    break;
                case ZIV_C_INTERVAL_DAY:
                    field = target.intval.day_second.day;
                    break;
                case ZIV_C_INTERVAL_HOUR:
                    field = target.intval.day_second.hour;
                    break;
                case ZIV_C_INTERVAL_MINUTE:
                    field = target.intval.day_second.minute;
                    break;
                default:
                    field = target.intval.day_second.second;
                    EXPECT_EQ(c.m_fraction, target.intval.day_second.fraction) << c.m_value;
                    break;
            }
            EXPECT_EQ(c.m_field, field) << c.m_value;
        }
    }

    TEST(ExactToCTest, IntervalFunctorsCarryTheirPrecisions)
    {
        RecordingConversionListener listener;
        const ZIVExactNumericType value = Exact("9.87");
        SQL_INTERVAL_STRUCT target{};
        std::int64_t length = 0;
        // The functor takes the leading precision first and the seconds precision second: 9 fits
        // one digit, and .87 is cut to 8.
        SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_INTERVAL_SECOND>(1, 1)(&value, 68, &target, &length, &listener);
        EXPECT_EQ(9U, target.intval.day_second.second);
        EXPECT_EQ(8U, target.intval.day_second.fraction);
        EXPECT_EQ("FractionalTrunc:1", PostsOf(listener));

        listener.m_posts.clear();
        // Without a target the value is still checked.
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_INTERVAL_HOUR>(0)(&value, 68, nullptr, &length, &listener);
        EXPECT_EQ(28, length);
        // A leading precision of 0 has no room for the digit 9, and the overflow is posted without
        // a second post for the lost .87.
        EXPECT_EQ("IntervalFieldOverflow:0", PostsOf(listener));
    }
}
