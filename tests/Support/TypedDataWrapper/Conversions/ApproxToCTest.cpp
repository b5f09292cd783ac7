/*
 * Checks how REAL, FLOAT and DOUBLE values convert to C text, integers, bits, floating types,
 * numerics and intervals. Each conversion takes the source, its size, a target, a length cell and
 * a listener, and the tests compare the target, the length and the posts together. A post is
 * rendered as its key and a number. For truncation, 1 goes with a positive value and 0 with a
 * negative one; for range errors, 0 means too large, 1 too small, and 2 appears for NaN or a text
 * buffer that is too small. Targets are often prefilled so that a refused conversion can be told
 * from a written one.
 */
#include "NumericConversionTestSupport.h"

#include "Support/TypedDataWrapper/Conversions/ApproxToC.h"

#include <gtest/gtest.h>

#include <sqltypes.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace Drovo::Support::Test
{
    namespace
    {
        constexpr double INF = std::numeric_limits<double>::infinity();
        constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

        // One value into a C CHAR buffer of m_capacity bytes.
        struct TextCase
        {
            // Stored as double even for REAL rows; the runner narrows it to float just before the
            // call.
            double m_value;
            bool m_isReal;
            std::int64_t m_capacity;
            // "X" means that the buffer must be left untouched.
            const char* m_text;
            // The length of the complete text without its terminator, even when the buffer
            // received only part of it or nothing.
            std::int64_t m_length;
            std::string m_posts;
        };

        class ApproxToCharCases : public ::testing::TestWithParam<TextCase>
        {
        };

        // Runs one narrow conversion and returns what the buffer then holds. The length cell
        // carries the capacity in and the text length out, so the caller reads out_length only
        // after this returns.
        std::string RunNarrow(double in_value, bool in_isReal, std::int64_t in_capacity, std::int64_t& out_length,
                              RecordingConversionListener& io_listener)
        {
            char buffer[64];
            std::memset(buffer, 'X', sizeof(buffer));
            // Ends the fill so that strlen stays inside the buffer when the conversion writes
            // nothing. An untouched buffer then measures 63 characters, which the return statement
            // turns into a single "X".
            buffer[sizeof(buffer) - 1] = '\0';
            out_length = in_capacity;
            if (in_isReal)
            {
                // The REAL functor reads a 4-byte float through the pointer, so the double must be
                // narrowed into a variable of its own first.
                const float value = static_cast<float>(in_value);
                SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_CHAR>()(&value, 4, buffer, &out_length, &io_listener);
            }
            else
            {
                SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_CHAR>()(&in_value, 8, buffer, &out_length, &io_listener);
            }
            // An untouched buffer reads as its fill.
            return std::string(buffer, std::strlen(buffer) < sizeof(buffer) - 1 ? std::strlen(buffer) : 1);
        }
    }

    TEST_P(ApproxToCharCases, FormatsCutsOrRefuses)
    {
        const TextCase& c = GetParam();
        RecordingConversionListener listener;
        std::int64_t length = 0;
        // This call fills length and the listener, so it has to come before the two checks that
        // follow.
        EXPECT_EQ(c.m_text, RunNarrow(c.m_value, c.m_isReal, c.m_capacity, length, listener));
        EXPECT_EQ(c.m_length, length);
        EXPECT_EQ(c.m_posts, PostsOf(listener));
    }

    // Only the fraction may be cut. 123.456 needs 7 characters; capacity 4 holds "123" and the
    // terminator and posts a truncation, while capacity 3 cannot hold the integer part and is
    // refused. Exponents have at least three digits, so "1.234568e+020" is 13 characters and needs
    // 14 bytes. INFINITY needs 9 bytes in the same way. A capacity of -1 is refused even for 1.5.
    INSTANTIATE_TEST_SUITE_P(
        Values, ApproxToCharCases,
        ::testing::Values(TextCase{0.1, true, 32, "0.1", 3, ""}, TextCase{3000000000.0, true, 32, "3e+009", 6, ""},
                          TextCase{1e-10, true, 32, "1e-010", 6, ""}, TextCase{1e100, false, 32, "1e+100", 6, ""},
                          TextCase{1234567890.12345, false, 32, "1234567890.12345", 16, ""},
                          TextCase{12345678.0, true, 32, "12345678", 8, ""}, TextCase{-0.0, false, 32, "0", 1, ""},
                          TextCase{-1.5, false, 32, "-1.5", 4, ""},
                          TextCase{123.456, false, 4, "123", 7, "FractionalTrunc:1"},
                          TextCase{-123.456, false, 5, "-123", 8, "FractionalTrunc:0"},
                          TextCase{123.456, false, 3, "X", 7, "NumericValOutOfRange:2"},
                          // An exponent text is never cut: it fits whole or is out of range.
                          TextCase{1.234568e20, true, 6, "X", 13, "NumericValOutOfRange:2"},
                          TextCase{1.234568e20, true, 14, "1.234568e+020", 13, ""},
                          TextCase{1.5, false, -1, "X", 3, "NumericValOutOfRange:2"},
                          TextCase{INF, false, 8, "X", 8, "NumericValOutOfRange:2"},
                          TextCase{INF, false, 9, "INFINITY", 8, ""}, TextCase{-INF, true, 10, "-INFINITY", 9, ""},
                          TextCase{NOT_A_NUMBER, false, 4, "NaN", 3, ""}));

    TEST(ApproxToCharTest, NullTargetReportsTheLengthOnly)
    {
        RecordingConversionListener listener;
        const double value = 123.456;
        std::int64_t length = 2;
        // The capacity of 2 would be far too small for "123.456", but without a target nothing is
        // cut or refused, so no post is made and the length is the full 7.
        SqlToCFunctor<ZIV_SQL_FLOAT, ZIV_C_CHAR>()(&value, 8, nullptr, &length, &listener);
        EXPECT_EQ(7, length);
        EXPECT_EQ("", PostsOf(listener));
    }

    using ApproxToWCharTest = PlatformFixture;

    TEST_F(ApproxToWCharTest, WidensCutsAndRefuses)
    {
        struct Case
        {
            double m_value;
            std::int64_t m_capacity;
            std::u16string m_text;
            std::int64_t m_length;
            std::string m_posts;
        };
        // Capacities and lengths are in bytes, two for each UTF-16 unit. 8 bytes hold "12." and a
        // terminator, while the reported length is 5 * 2 = 10 for the whole "12.75". 4 bytes have
        // no room for "12" plus its terminator, so that row is refused. INFINITY takes 16 bytes by
        // itself and is refused at exactly 16. A capacity of -12 gives the same result as 12,
        // unlike the -1 of the narrow cases.
        const Case cases[] = {{12.75, 8, u"12.", 10, "FractionalTrunc:1"},
                              {12.75, 12, u"12.75", 10, ""},
                              {12.75, -12, u"12.75", 10, ""},
                              {12.75, 4, u"", 10, "NumericValOutOfRange:2"},
                              {-INF, 20, u"-INFINITY", 18, ""},
                              {INF, 16, u"", 16, "NumericValOutOfRange:2"},
                              {NOT_A_NUMBER, 8, u"NaN", 6, ""}};
        for (const Case& c : cases)
        {
            RecordingConversionListener listener;
            char16_t buffer[16];
            // Filled with a visible character so that the checks below can tell a refused
            // conversion from one that wrote an empty string.
            std::fill(std::begin(buffer), std::end(buffer), u'#');
            std::int64_t length = c.m_capacity;
            // The wide functor takes the target encoding at construction, and that encoding
            // decides how many bytes each character needs.
            SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_WCHAR> functor(ENC_UTF16_LE);
            functor(&c.m_value, 8, buffer, &length, &listener);
            EXPECT_EQ(c.m_length, length) << c.m_capacity;
            EXPECT_EQ(c.m_posts, PostsOf(listener)) << c.m_capacity;
            // An empty expected text stands for a refusal. The buffer then holds no terminator, so
            // only its first unit is looked at.
            if (!c.m_text.empty())
            {
                EXPECT_EQ(c.m_text, std::u16string(buffer)) << c.m_capacity;
            }
            else
            {
                EXPECT_EQ(u'#', buffer[0]) << c.m_capacity;
            }
        }

        // REAL text in a 4-byte encoding.
        RecordingConversionListener listener;
        const float real = 0.1F;
        char32_t wide[8] = {};
        std::int64_t length = sizeof(wide);
        SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_WCHAR> functor(ENC_UTF32_LE);
        functor(&real, 4, wide, &length, &listener);
        // Three characters at 4 bytes each make 12; the terminator is written but not counted.
        EXPECT_EQ(12, length);
        EXPECT_EQ(std::u32string(U"0.1"), std::u32string(wide));
    }

    namespace
    {
        struct IntegerCase
        {
            double m_value;
            bool m_isReal;
            std::int32_t m_cType;
            std::string m_posts;
            // What the target holds afterwards, widened to 64 bits: the converted value, or MARK
            // when the conversion was refused.
            std::int64_t m_written;
        };

        // Small enough to fit in a signed 8-bit target, so it survives the cast to each tested
        // type. No case may expect 77 as a real result, or a refusal would look like a success.
        constexpr std::int64_t MARK = 77;

        // T has to be the C type that belongs to the code C, because the functor writes through a
        // pointer to target. A narrower T would let it write past the variable.
        template <std::int32_t C, typename T>
        std::int64_t RunInteger(const IntegerCase& in_case, std::int64_t& out_length,
                                RecordingConversionListener& io_listener)
        {
            T target = static_cast<T>(MARK);
            out_length = 0;
            if (in_case.m_isReal)
            {
                const float value = static_cast<float>(in_case.m_value);
                SqlToCFunctor<ZIV_SQL_REAL, C>()(&value, 4, &target, &out_length, &io_listener);
            }
            else
            {
                SqlToCFunctor<ZIV_SQL_FLOAT, C>()(&in_case.m_value, 8, &target, &out_length, &io_listener);
            }
            // An unsigned 64-bit result from 2^63 upwards turns negative here, which is why one
            // table row expects INT64_MIN for 2^63.
            return static_cast<std::int64_t>(target);
        }

        // Turns the run-time type code of a table row into the template argument that the functor
        // needs. A code without its own case runs as unsigned 64-bit, so a new integer type needs
        // an entry here and, unless it is 8 bytes wide, in SizeOf too.
        std::int64_t RunIntegerCase(const IntegerCase& in_case, std::int64_t& out_length,
                                    RecordingConversionListener& io_listener)
        {
            switch (in_case.m_cType)
            {
                case ZIV_C_STINYINT:
                    return RunInteger<ZIV_C_STINYINT, std::int8_t>(in_case, out_length, io_listener);
                case ZIV_C_UTINYINT:
                    return RunInteger<ZIV_C_UTINYINT, std::uint8_t>(in_case, out_length, io_listener);
                case ZIV_C_SHORT:
                    return RunInteger<ZIV_C_SHORT, std::int16_t>(in_case, out_length, io_listener);
                case ZIV_C_USHORT:
                    return RunInteger<ZIV_C_USHORT, std::uint16_t>(in_case, out_length, io_listener);
                case ZIV_C_SLONG:
                    return RunInteger<ZIV_C_SLONG, std::int32_t>(in_case, out_length, io_listener);
                case ZIV_C_ULONG:
                    return RunInteger<ZIV_C_ULONG, std::uint32_t>(in_case, out_length, io_listener);
                case ZIV_C_SBIGINT:
                    return RunInteger<ZIV_C_SBIGINT, std::int64_t>(in_case, out_length, io_listener);
                default:
                    return static_cast<std::int64_t>(
                        RunInteger<ZIV_C_UBIGINT, std::uint64_t>(in_case, out_length, io_listener));
            }
        }

        // The default covers both 64-bit types.
        std::int64_t SizeOf(std::int32_t in_cType)
        {
            switch (in_cType)
            {
                case ZIV_C_STINYINT:
                case ZIV_C_UTINYINT:
                    return 1;
                case ZIV_C_SHORT:
                case ZIV_C_USHORT:
                    return 2;
                case ZIV_C_SLONG:
                case ZIV_C_ULONG:
                    return 4;
                default:
                    return 8;
            }
        }

        class ApproxToIntegerCases : public ::testing::TestWithParam<IntegerCase>
        {
        };
    }

    TEST_P(ApproxToIntegerCases, ChecksExactlyAndTruncates)
    {
        const IntegerCase& c = GetParam();
        RecordingConversionListener listener;
        std::int64_t length = 0;
        EXPECT_EQ(c.m_written, RunIntegerCase(c, length, listener));
        // The length is the size of the target type even when the value is refused and nothing is
        // written.
        EXPECT_EQ(SizeOf(c.m_cType), length);
        EXPECT_EQ(c.m_posts, PostsOf(listener));
    }

    // The range is checked before the fraction is dropped. 127.5 is refused for a signed byte
    // although it would truncate to 127, and -0.5 is refused for an unsigned one although it would
    // truncate to 0. Inside the range the fraction is cut toward zero with a post, so -2.5 gives
    // -2. The bounds are exact: -2^63 fits a signed 64-bit target while 2^63 does not, and the
    // latter does fit the unsigned one.
    INSTANTIATE_TEST_SUITE_P(
        Values, ApproxToIntegerCases,
        ::testing::Values(IntegerCase{127.5, true, ZIV_C_STINYINT, "NumericValOutOfRange:0", MARK},
                          IntegerCase{127.0, true, ZIV_C_STINYINT, "", 127},
                          IntegerCase{-128.5, false, ZIV_C_STINYINT, "NumericValOutOfRange:1", MARK},
                          IntegerCase{-0.5, false, ZIV_C_UTINYINT, "NumericValOutOfRange:1", MARK},
                          IntegerCase{-2.5, false, ZIV_C_SLONG, "FractionalTrunc:0", -2},
                          IntegerCase{2147483648.0, true, ZIV_C_SLONG, "NumericValOutOfRange:0", MARK},
                          IntegerCase{2147483647.0, false, ZIV_C_SLONG, "", 2147483647},
                          IntegerCase{4294967295.5, false, ZIV_C_ULONG, "NumericValOutOfRange:0", MARK},
                          IntegerCase{9223372036854775808.0, false, ZIV_C_SBIGINT, "NumericValOutOfRange:0", MARK},
                          IntegerCase{-9223372036854775808.0, false, ZIV_C_SBIGINT, "", INT64_MIN},
                          IntegerCase{9223372036854775808.0, false, ZIV_C_UBIGINT, "", INT64_MIN},
                          IntegerCase{65534.25, true, ZIV_C_USHORT, "FractionalTrunc:1", 65534},
                          IntegerCase{-32768.0, false, ZIV_C_SHORT, "", -32768},
                          IntegerCase{NOT_A_NUMBER, false, ZIV_C_SLONG, "NumericValOutOfRange:2", MARK},
                          IntegerCase{INF, false, ZIV_C_UBIGINT, "NumericValOutOfRange:0", MARK}));

    TEST(ApproxToIntegerTest, NullTargetStillPosts)
    {
        RecordingConversionListener listener;
        const double value = 1e10;
        std::int64_t length = 0;
        // Leaving out the target skips the write but not the range check, so 1e10 is still
        // reported as too large for 32 bits.
        SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_LONG>()(&value, 8, nullptr, &length, &listener);
        EXPECT_EQ(4, length);
        EXPECT_EQ("NumericValOutOfRange:0", PostsOf(listener));
    }

    TEST(ApproxToBitTest, RangeAndFraction)
    {
        struct Case
        {
            double m_value;
            std::string m_posts;
            int m_written;
        };
        // The upper limit differs from the integer conversions: 1.5 lies above the largest bit
        // value, yet it is cut to 1 with a truncation post, and 2.0 is refused. Below zero there
        // is no such tolerance, so -0.1 is out of range.
        const Case cases[] = {{0.0, "", 0},
                              {1.0, "", 1},
                              {1.5, "FractionalTrunc:1", 1},
                              {0.5, "FractionalTrunc:1", 0},
                              {2.0, "NumericValOutOfRange:0", 9},
                              {-0.1, "NumericValOutOfRange:1", 9},
                              {NOT_A_NUMBER, "NumericValOutOfRange:2", 9}};
        for (const Case& c : cases)
        {
            RecordingConversionListener listener;
            // 9 is not a possible bit value, so finding it afterwards proves that the target was
            // not written.
            std::uint8_t target = 9;
            std::int64_t length = 0;
            SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_BIT>()(&c.m_value, 8, &target, &length, &listener);
            EXPECT_EQ(1, length);
            EXPECT_EQ(c.m_posts, PostsOf(listener)) << c.m_value;
            EXPECT_EQ(c.m_written, target) << c.m_value;
        }
        RecordingConversionListener listener;
        const float real = 3.0F;
        std::int64_t length = 0;
        SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_BIT>()(&real, 4, nullptr, &length, &listener);
        EXPECT_EQ("NumericValOutOfRange:0", PostsOf(listener));
    }

    TEST(ApproxToFloatTest, NarrowsAndKeepsTheNarrowedValue)
    {
        RecordingConversionListener listener;
        const double big = 1e39;
        float target = 0;
        std::int64_t length = 0;
        SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_FLOAT>()(&big, 8, &target, &length, &listener);
        EXPECT_EQ(4, length);
        // Unlike the integer conversions, an out-of-range value is still stored. 1e39 exceeds the
        // largest float, about 3.4e38, and becomes infinity alongside the post.
        EXPECT_TRUE(std::isinf(target));
        EXPECT_EQ("NumericValOutOfRange:0", PostsOf(listener));

        listener.m_posts.clear();
        const double small = -1e39;
        SqlToCFunctor<ZIV_SQL_FLOAT, ZIV_C_FLOAT>()(&small, 8, nullptr, &length, &listener);
        // The direction follows the sign, and the post is made even though there is no target.
        EXPECT_EQ("NumericValOutOfRange:1", PostsOf(listener));

        listener.m_posts.clear();
        const double fine = 0.25;
        SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_FLOAT>()(&fine, 8, &target, &length, &listener);
        EXPECT_EQ(0.25F, target);
        const double nan = NOT_A_NUMBER;
        // NaN passes through as NaN without a post. The list was last cleared before the 0.25
        // conversion, so the final check covers both calls.
        SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_FLOAT>()(&nan, 8, &target, &length, &listener);
        EXPECT_TRUE(std::isnan(target));
        EXPECT_EQ("", PostsOf(listener));
    }

    TEST(ApproxToDoubleTest, RealWidensAndTheSameLayoutsCopy)
    {
        RecordingConversionListener listener;
        const float real = 0.1F;
        double widened = 0;
        std::int64_t length = 0;
        SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_DOUBLE>()(&real, 4, &widened, &length, &listener);
        EXPECT_EQ(8, length);
        // Widening is exact, so the result is the double equal to 0.1F, about 0.100000001, and not
        // the double nearest to 0.1.
        EXPECT_EQ(static_cast<double>(0.1F), widened);

        float copy = 0;
        SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_FLOAT>()(&real, 4, &copy, &length, &listener);
        EXPECT_EQ(4, length);
        EXPECT_EQ(0.1F, copy);

        const double value = -2.75;
        SqlToCFunctor<ZIV_SQL_FLOAT, ZIV_C_DOUBLE>()(&value, 8, &widened, &length, &listener);
        EXPECT_EQ(8, length);
        EXPECT_EQ(-2.75, widened);
        EXPECT_EQ("", PostsOf(listener));
    }

    TEST(ApproxToNumericTest, ExactDigitsAtPrecisionAndScale)
    {
        struct Case
        {
            double m_value;
            std::int16_t m_precision;
            std::int16_t m_scale;
            std::string m_posts;
            // 1 for a positive number and 0 for a negative one, as in SQL_NUMERIC_STRUCT.
            std::uint8_t m_sign;
            std::uint32_t m_value32;
        };
        // The expected integer is the value times ten to the scale, cut toward zero: 12.5 at scale
        // 1 gives 125, and -12.75 gives 127 with sign 0 and a truncation post. 123456 has six
        // digits and does not fit precision 5. For rows that are refused, the last two columns are
        // not compared.
        const Case cases[] = {{12.5, 5, 1, "", 1, 125},
                              {-12.75, 5, 1, "FractionalTrunc:0", 0, 127},
                              {123456.0, 5, 0, "NumericValOutOfRange:0", 0, 0},
                              {-123456.0, 5, 0, "NumericValOutOfRange:1", 0, 0},
                              {INF, 5, 0, "NumericValOutOfRange:0", 0, 0},
                              {NOT_A_NUMBER, 5, 0, "NumericValOutOfRange:2", 0, 0}};
        for (const Case& c : cases)
        {
            RecordingConversionListener listener;
            SQL_NUMERIC_STRUCT target{};
            std::int64_t length = 0;
            SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_NUMERIC> functor(c.m_precision, c.m_scale);
            functor(&c.m_value, 8, &target, &length, &listener);
            // One byte each for precision, scale and sign, plus 16 bytes of value, make 19.
            EXPECT_EQ(19, length);
            EXPECT_EQ(c.m_posts, PostsOf(listener)) << c.m_value;
            // A truncation post, recognised by its first letter, still delivers a number, so the
            // structure is checked for it as well as for rows without posts.
            if ((c.m_posts.empty()) || ('F' == c.m_posts[0]))
            {
                std::uint32_t low = 0;
                // The value array is little-endian, so on a little-endian host its first four
                // bytes give the low 32 bits directly.
                std::memcpy(&low, target.val, sizeof(low));
                EXPECT_EQ(c.m_value32, low) << c.m_value;
                EXPECT_EQ(c.m_sign, target.sign) << c.m_value;
                EXPECT_EQ(c.m_scale, target.scale) << c.m_value;
            }
        }

        // REAL keeps 9 significant digits: 0.1F is 0.100000001.
        RecordingConversionListener listener;
        const float real = 0.1F;
        SQL_NUMERIC_STRUCT target{};
        std::int64_t length = 0;
        // Scale 9 keeps all nine digits: 0.100000001 becomes 100000001 with nothing left to cut.
        // At a smaller scale the last 1 would be lost.
        SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_NUMERIC> functor(20, 9);
        functor(&real, 4, &target, &length, &listener);
        std::uint32_t low = 0;
        std::memcpy(&low, target.val, sizeof(low));
        EXPECT_EQ(100000001U, low);
        EXPECT_EQ("", PostsOf(listener));

        // A null target still checks.
        const double big = 1e30;
        SqlToCFunctor<ZIV_SQL_FLOAT, ZIV_C_NUMERIC> small(5, 0);
        small(&big, 8, nullptr, &length, &listener);
        EXPECT_EQ("NumericValOutOfRange:0", PostsOf(listener));
    }

    TEST(ApproxToIntervalTest, SingleFieldIntervals)
    {
        RecordingConversionListener listener;
        SQL_INTERVAL_STRUCT target;
        std::int64_t length = 0;

        const double day = -12.75;
        // Filling the structure with a non-zero pattern shows that the zero hour checked below was
        // really written and did not just happen to be there.
        std::memset(&target, 0xEE, sizeof(target));
        SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_INTERVAL_DAY>(2)(&day, 8, &target, &length, &listener);
        EXPECT_EQ(28, length);
        EXPECT_EQ(SQL_IS_DAY, target.interval_type);
        EXPECT_EQ(1, target.interval_sign);
        // The day holds the magnitude, and the sign is kept apart: -12.75 becomes 12 with sign 1,
        // and the lost 0.75 is posted as a truncation.
        EXPECT_EQ(12U, target.intval.day_second.day);
        EXPECT_EQ(0U, target.intval.day_second.hour);
        EXPECT_EQ("FractionalTrunc:0", PostsOf(listener));

        listener.m_posts.clear();
        const double thousand = 1000.0;
        std::memset(&target, 0xEE, sizeof(target));
        // 1000 has four digits but the leading precision is 2. On overflow the interval type and
        // sign are still set and the day is 0, so only the post tells this result from a real zero
        // interval.
        SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_INTERVAL_DAY>(2)(&thousand, 8, &target, &length, &listener);
        EXPECT_EQ(SQL_IS_DAY, target.interval_type);
        EXPECT_EQ(0, target.interval_sign);
        EXPECT_EQ(0U, target.intval.day_second.day);
        EXPECT_EQ("IntervalFieldOverflow:0", PostsOf(listener));

        listener.m_posts.clear();
        const double seconds = 1.5;
        SqlToCFunctor<ZIV_SQL_FLOAT, ZIV_C_INTERVAL_SECOND>(2, 6)(&seconds, 8, &target, &length, &listener);
        EXPECT_EQ(SQL_IS_SECOND, target.interval_type);
        EXPECT_EQ(1U, target.intval.day_second.second);
        // The second argument is the number of fraction digits, and the fraction is counted in
        // that unit: 0.5 at six digits is 500000.
        EXPECT_EQ(500000U, target.intval.day_second.fraction);
        EXPECT_EQ("", PostsOf(listener));

        const double cut = 1.125;
        SqlToCFunctor<ZIV_SQL_FLOAT, ZIV_C_INTERVAL_SECOND>(2, 2)(&cut, 8, &target, &length, &listener);
        // At two digits 0.125 becomes 12 hundredths, and the remaining 0.005 causes the truncation
        // post.
        EXPECT_EQ(12U, target.intval.day_second.fraction);
        EXPECT_EQ("FractionalTrunc:1", PostsOf(listener));

        listener.m_posts.clear();
        const float year = 7.0F;
        SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_INTERVAL_YEAR>(1)(&year, 4, &target, &length, &listener);
        EXPECT_EQ(SQL_IS_YEAR, target.interval_type);
        EXPECT_EQ(7U, target.intval.year_month.year);
        const float month = 1e9F;
        // 1e9 has ten digits and overflows even with a leading precision of 10. The list is not
        // cleared after the year conversion, so the next check also shows that the year made no
        // post.
        SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_INTERVAL_MONTH>(10)(&month, 4, &target, &length, &listener);
        EXPECT_EQ("IntervalFieldOverflow:0", PostsOf(listener));

        listener.m_posts.clear();
        const double nan = NOT_A_NUMBER;
        // NaN is out of range for an interval and leaves the target as it was.
        target.interval_type = SQL_IS_YEAR;
        // The type set just before serves as the marker: had the conversion written its own type,
        // it would no longer be SQL_IS_YEAR. This differs from an overflow, which does fill the
        // structure.
        SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_INTERVAL_MINUTE>(9)(&nan, 8, &target, &length, &listener);
        EXPECT_EQ("NumericValOutOfRange:2", PostsOf(listener));
        EXPECT_EQ(SQL_IS_YEAR, target.interval_type);

        listener.m_posts.clear();
        length = 0;
        // Without a target the value is still checked.
        SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_INTERVAL_HOUR>(0)(&thousand, 8, nullptr, &length, &listener);
        // The length was reset to 0 above, so 28 has to come from this call, which reports the
        // structure's size despite the missing target and the overflow.
        EXPECT_EQ(28, length);
        EXPECT_EQ("IntervalFieldOverflow:0", PostsOf(listener));
    }
}
