/*
 * Checks how a single BIT value is converted to C numbers, binary, text, BIT and interval targets.
 * For the fixed-size targets a parameterised test sends each FixedCase through RunFixedCase, which
 * turns the run-time type code into the template argument that RunFixed needs, then checks length,
 * posts and bytes. The other targets have tests of their own, because their functors take
 * different constructor arguments. In the fixed-size and character tests a buffer that is too
 * small is refused with a post instead of receiving part of the value, and the length still
 * reports the size needed.
 */
#include "NumericConversionTestSupport.h"

#include "Support/TypedDataWrapper/Conversions/BitToC.h"

#include <gtest/gtest.h>

#include <sqltypes.h>

#include <cstring>
#include <string>

namespace Drovo::Support::Test
{
    namespace
    {
        // One BIT into one fixed target whose functor holds m_bufferLength as its capacity.
        struct FixedCase
        {
            std::int32_t m_cType;
            std::uint8_t m_bit;
            std::int64_t m_bufferLength;
            std::int64_t m_size;
            std::string m_posts;
            Bytes m_written;
        };

        // C has to be known at compile time to pick the functor, so this cannot take the type code
        // from the case itself.
        template <std::int32_t C>
        void RunFixed(const FixedCase& in_case, std::uint8_t* io_target, std::int64_t& io_length,
                      RecordingConversionListener& io_listener)
        {
            SqlToCFunctor<ZIV_SQL_BIT, C> functor(in_case.m_bufferLength);
            functor(&in_case.m_bit, 1, io_target, &io_length, &io_listener);
        }

        void RunFixedCase(const FixedCase& in_case, std::uint8_t* io_target, std::int64_t& io_length,
                          RecordingConversionListener& io_listener)
        {
            switch (in_case.m_cType)
            {
                case ZIV_C_BINARY:
                    return RunFixed<ZIV_C_BINARY>(in_case, io_target, io_length, io_listener);
                case ZIV_C_NUMERIC:
                    return RunFixed<ZIV_C_NUMERIC>(in_case, io_target, io_length, io_listener);
                case ZIV_C_UTINYINT:
                    return RunFixed<ZIV_C_UTINYINT>(in_case, io_target, io_length, io_listener);
                case ZIV_C_SHORT:
                    return RunFixed<ZIV_C_SHORT>(in_case, io_target, io_length, io_listener);
                case ZIV_C_ULONG:
                    return RunFixed<ZIV_C_ULONG>(in_case, io_target, io_length, io_listener);
                case ZIV_C_SBIGINT:
                    return RunFixed<ZIV_C_SBIGINT>(in_case, io_target, io_length, io_listener);
                case ZIV_C_FLOAT:
                    return RunFixed<ZIV_C_FLOAT>(in_case, io_target, io_length, io_listener);
                // A type code without its own label ends up here and runs as a double. A new
                // target type in the table therefore needs a label above, or its row would test
                // the wrong functor.
                default:
                    return RunFixed<ZIV_C_DOUBLE>(in_case, io_target, io_length, io_listener);
            }
        }

        // Builds the expected ODBC numeric structure: precision 1, scale 0, sign 1 for a positive
        // number, then a 16-byte little-endian value whose lowest byte is the bit. Zero also
        // carries the positive sign.
        Bytes NumericBytes(std::uint8_t in_bit)
        {
            Bytes bytes(19, 0);
            bytes[0] = 1;
            bytes[2] = 1;
            bytes[3] = in_bit;
            return bytes;
        }

        // The fixture holds no state; it only ties the FixedCase parameter to the test and to the
        // list of values below.
        class BitToFixedCases : public ::testing::TestWithParam<FixedCase>
        {
        };
    }

    TEST_P(BitToFixedCases, WritesWhenTheBufferHoldsTheSize)
    {
        const FixedCase& c = GetParam();
        // Any preset length is ignored: the functor's own buffer length counts.
        for (const std::int64_t preset : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{1000}})
        {
            RecordingConversionListener listener;
            // The largest m_size in the table is 19, so 24 bytes leave room for the guard byte
            // that is read at index m_size. A larger target type would need a larger array.
            std::uint8_t target[24];
            std::memset(target, FILL, sizeof(target));
            std::int64_t length = preset;
            RunFixedCase(c, target, length, listener);
            EXPECT_EQ(c.m_size, length);
            EXPECT_EQ(c.m_posts, PostsOf(listener));
            // For a refused value the expectation is m_size bytes of FILL, which proves that no
            // part of the value was written.
            const Bytes expected = c.m_written.empty() ? Bytes(static_cast<std::size_t>(c.m_size), FILL) : c.m_written;
            EXPECT_EQ(expected, Bytes(target, target + c.m_size));
            // The byte just behind the value must be untouched, which catches a functor that
            // writes wider than the size it reports.
            EXPECT_EQ(FILL, target[c.m_size]);
        }
    }

    // The rows pair exact fits with buffers that are too small: 19 bytes hold a numeric and 18 do
    // not. For ZIV_C_ULONG a buffer length of -4 is refused, so a negative length is not taken as
    // its magnitude here, unlike in the wide character functor.
    INSTANTIATE_TEST_SUITE_P(Targets, BitToFixedCases,
                             ::testing::Values(FixedCase{ZIV_C_BINARY, 1, 1, 1, "", Bytes{1}},
                                               FixedCase{ZIV_C_BINARY, 1, 0, 1, "NumericValOutOfRange:2", {}},
                                               FixedCase{ZIV_C_NUMERIC, 0, 19, 19, "", NumericBytes(0)},
                                               FixedCase{ZIV_C_NUMERIC, 1, 19, 19, "", NumericBytes(1)},
                                               FixedCase{ZIV_C_NUMERIC, 1, 18, 19, "NumericValOutOfRange:2", {}},
                                               FixedCase{ZIV_C_UTINYINT, 1, 1, 1, "", Bytes{1}},
                                               FixedCase{ZIV_C_SHORT, 1, 2, 2, "", Bytes{1, 0}},
                                               FixedCase{ZIV_C_ULONG, 0, 4, 4, "", Bytes{0, 0, 0, 0}},
                                               FixedCase{ZIV_C_ULONG, 1, -4, 4, "NumericValOutOfRange:2", {}},
                                               FixedCase{ZIV_C_SBIGINT, 1, 4, 8, "NumericValOutOfRange:2", {}},
                                               FixedCase{ZIV_C_SBIGINT, 1, 8, 8, "", Bytes{1, 0, 0, 0, 0, 0, 0, 0}},
                                               FixedCase{ZIV_C_FLOAT, 1, 4, 4, "", BytesOf(1.0F)},
                                               FixedCase{ZIV_C_DOUBLE, 1, 8, 8, "", BytesOf(1.0)},
                                               FixedCase{ZIV_C_DOUBLE, 0, 7, 8, "NumericValOutOfRange:2", {}}));

    TEST(BitToCTest, CharNeedsRoomForTheTerminator)
    {
        const std::uint8_t one = 1;
        // Length 2 holds the digit and its terminator. Length 1 would hold the digit alone, and
        // the functor then refuses the value and writes nothing. Both report 1, because the
        // terminator is not counted.
        for (const std::int64_t bufferLength : {std::int64_t{2}, std::int64_t{1}})
        {
            RecordingConversionListener listener;
            char target[4] = {'x', 'x', 'x', 'x'};
            std::int64_t length = 100;
            SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_CHAR>{bufferLength}(&one, 1, target, &length, &listener);
            EXPECT_EQ(1, length);
            if (2 == bufferLength)
            {
                // The array starts as four 'x' characters, so this equality also proves that the
                // terminator was written.
                EXPECT_EQ(std::string("1"), std::string(target));
                EXPECT_EQ("", PostsOf(listener));
            }
            else
            {
                EXPECT_EQ('x', target[0]);
                EXPECT_EQ("NumericValOutOfRange:2", PostsOf(listener));
            }
        }

        RecordingConversionListener listener;
        const std::uint8_t zero = 0;
        std::int64_t length = 0;
        // A null target makes the call a length query: the buffer length of 0 would be too small
        // for a write, yet nothing is posted.
        SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_CHAR>(0)(&zero, 1, nullptr, &length, &listener);
        EXPECT_EQ(1, length);
        EXPECT_EQ("", PostsOf(listener));
    }

    TEST(BitToCTest, CopiesToCBit)
    {
        RecordingConversionListener listener;
        const std::uint8_t one = 1;
        std::uint8_t target = 0;
        std::int64_t length = 0;
        // This functor takes no buffer length.
        SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_BIT>()(&one, 1, &target, &length, &listener);
        EXPECT_EQ(1, length);
        EXPECT_EQ(1, target);
    }

    using BitToWCharTest = PlatformFixture;

    TEST_F(BitToWCharTest, OneCodeUnitAndATerminator)
    {
        const std::uint8_t one = 1;
        RecordingConversionListener listener;
        char16_t target[3] = {u'#', u'#', u'#'};
        std::int64_t length = 0;
        // The buffer length is in bytes, so 4 covers one UTF-16 digit and its terminator. It comes
        // before the encoding here, while the binary to wide functor takes the encoding first.
        SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_WCHAR>(4, ENC_UTF16_LE)(&one, 1, target, &length, &listener);
        EXPECT_EQ(2, length);
        EXPECT_EQ(std::u16string(u"1"), std::u16string(target));
        EXPECT_EQ("", PostsOf(listener));

        // Two bytes hold the digit without its terminator, so the value is refused, while the
        // length still reports the 2 bytes of the digit.
        SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_WCHAR>(2, ENC_UTF16_LE)(&one, 1, target, &length, &listener);
        EXPECT_EQ(2, length);
        EXPECT_EQ("NumericValOutOfRange:2", PostsOf(listener));

        // A negative buffer length counts as its magnitude.
        listener.m_posts.clear();
        const std::uint8_t zero = 0;
        char32_t wide[2] = {U'#', U'#'};
        // The magnitude 8 holds exactly two UTF-32 code units, the digit and its terminator. The
        // reported 4 covers the digit only.
        SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_WCHAR>(-8, ENC_UTF32_LE)(&zero, 1, wide, &length, &listener);
        EXPECT_EQ(4, length);
        EXPECT_EQ(U'0', wide[0]);
        EXPECT_EQ(U'\0', wide[1]);
        EXPECT_EQ("", PostsOf(listener));
    }

    TEST(BitToCTest, SingleFieldIntervals)
    {
        const std::uint8_t one = 1;
        RecordingConversionListener listener;
        SQL_INTERVAL_STRUCT target;
        // The nonzero fill matters: the zeros expected in the day and fraction fields can then
        // only come from the functor clearing them.
        std::memset(&target, 0xEE, sizeof(target));
        std::int64_t length = 0;
        SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_INTERVAL_HOUR>(2)(&one, 1, &target, &length, &listener);
        // This is the size of the whole interval structure: 4 bytes of type, 2 of sign, 2 of
        // padding and five 4-byte fields.
        EXPECT_EQ(28, length);
        EXPECT_EQ(SQL_IS_HOUR, target.interval_type);
        EXPECT_EQ(0, target.interval_sign);
        EXPECT_EQ(1U, target.intval.day_second.hour);
        EXPECT_EQ(0U, target.intval.day_second.day);
        EXPECT_EQ(0U, target.intval.day_second.fraction);
        EXPECT_EQ("", PostsOf(listener));

        // The target is not refilled, so the type and the year must both replace what the hour
        // conversion left behind.
        SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_INTERVAL_YEAR>(1)(&one, 1, &target, &length, &listener);
        EXPECT_EQ(SQL_IS_YEAR, target.interval_type);
        EXPECT_EQ(1U, target.intval.year_month.year);

        std::memset(&target, 0xEE, sizeof(target));
        // With an argument of 0 the value 1 overflows, while 1 and 2 accepted it above. The type
        // is set even so and the seconds field becomes 0, which the refill just before makes
        // visible.
        SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_INTERVAL_SECOND>(0)(&one, 1, &target, &length, &listener);
        EXPECT_EQ(SQL_IS_SECOND, target.interval_type);
        EXPECT_EQ(0U, target.intval.day_second.second);
        // The listener is shared by the three conversions, so this single post also shows that the
        // first two stayed silent.
        EXPECT_EQ("IntervalFieldOverflow:0", PostsOf(listener));
    }
}
