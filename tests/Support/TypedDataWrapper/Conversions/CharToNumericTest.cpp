/*
 * Checks how character text becomes integers, bits, exact numerics and the C numeric struct. A
 * test hands text and a RecordingConversionListener to a conversion, then compares the stored
 * value and the posts, which PostsOf turns into one string such as "NumericValOutOfRange:0". The
 * integer and bit cores are driven from parameter tables; later tests go through SqlToCFunctor,
 * first with narrow text and then with UTF-16 text that NarrowedText reduces to bytes. Most
 * targets start with a recognisable value, so a refused conversion can be told from one that
 * stored something. A listener collects posts until it is cleared, so tests that reuse one depend
 * on the order of their calls.
 */
#include "NumericConversionTestSupport.h"

#include "Support/TypedDataWrapper/Conversions/CharToNumeric.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumericFunctors.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <gtest/gtest.h>

#include <sqltypes.h>

#include <cstring>
#include <string>

namespace Drovo::Support::Test
{
    namespace
    {
        // One text into one integer target through the narrow core; the target starts at a
        // marker so that an untouched target shows.
        struct IntegerCase
        {
            const char* m_text;
            std::int32_t m_cType;
            // The expected posts as PostsOf renders them; an empty string means that nothing may
            // be posted.
            std::string m_posts;
            // What the target holds afterwards, widened.
            std::int64_t m_value;
        };

        // 99 fits even the signed 8-bit target, so the cast in RunCore keeps it intact, and no row
        // expects 99 as a converted number.
        constexpr std::int64_t MARK = 99;

        // Passes the length without the terminator and widens the result, so one expected-value
        // type serves all the integer widths. A std::uint64_t above INT64_MAX would come back
        // negative, which matters when adding rows for that target.
        template <typename T>
        std::int64_t RunCore(const char* in_text, bool in_asError, RecordingConversionListener& io_listener)
        {
            T target = static_cast<T>(MARK);
            ConvertCharToInteger<T>(in_text, std::strlen(in_text), in_asError, &target, &io_listener);
            return static_cast<std::int64_t>(target);
        }

        // Turns the run-time type code of a table row into the matching template instantiation,
        // since ConvertCharToInteger needs its target type at compile time.
        std::int64_t RunIntegerCore(std::int32_t in_cType, const char* in_text, bool in_asError,
                                    RecordingConversionListener& io_listener)
        {
            switch (in_cType)
            {
                case ZIV_C_STINYINT:
                    return RunCore<std::int8_t>(in_text, in_asError, io_listener);
                case ZIV_C_UTINYINT:
                    return RunCore<std::uint8_t>(in_text, in_asError, io_listener);
                case ZIV_C_SSHORT:
                    return RunCore<std::int16_t>(in_text, in_asError, io_listener);
                case ZIV_C_USHORT:
                    return RunCore<std::uint16_t>(in_text, in_asError, io_listener);
                case ZIV_C_SLONG:
                    return RunCore<std::int32_t>(in_text, in_asError, io_listener);
                case ZIV_C_ULONG:
                    return RunCore<std::uint32_t>(in_text, in_asError, io_listener);
                case ZIV_C_SBIGINT:
                    return RunCore<std::int64_t>(in_text, in_asError, io_listener);
                default:
                    // ZIV_C_UBIGINT arrives here, and so would any code without a case above; a
                    // new target type needs its own case or it is tested as 64-bit unsigned.
                    return static_cast<std::int64_t>(RunCore<std::uint64_t>(in_text, in_asError, io_listener));
            }
        }

        class CharToIntegerCases : public ::testing::TestWithParam<IntegerCase>
        {
        };

        struct BitCase
        {
            const char* m_text;
            std::string m_posts;
            std::int32_t m_value;
        };

        class CharToBitCases : public ::testing::TestWithParam<BitCase>
        {
        };
    }

    TEST_P(CharToIntegerCases, TrimsParsesAndNarrows)
    {
        const IntegerCase& c = GetParam();
        RecordingConversionListener listener;
        // With false, a lost fraction is posted as FractionalTrunc; FractionCanBeAnError covers
        // the other setting.
        EXPECT_EQ(c.m_value, RunIntegerCore(c.m_cType, c.m_text, false, listener));
        EXPECT_EQ(c.m_posts, PostsOf(listener));
    }

    // The rows fix three outcomes. Text that is no number, or spells infinity or NaN, leaves the
    // marker. A number outside the target's range stores 0, so "300" for an unsigned byte gives 0
    // with suffix 0 for too large, and "-129" for a signed byte gives suffix 1 for too small. A
    // lost fraction still stores the number cut toward zero. Spaces are trimmed but a tab is not,
    // and "Infinit" counts as infinity while "in" is too short.
    INSTANTIATE_TEST_SUITE_P(
        Texts, CharToIntegerCases,
        ::testing::Values(IntegerCase{"  42  ", ZIV_C_SLONG, "", 42},
                          IntegerCase{"4 2", ZIV_C_SLONG, "InvalidCharValForCast", MARK},
                          IntegerCase{"\t42", ZIV_C_SLONG, "InvalidCharValForCast", MARK},
                          IntegerCase{"", ZIV_C_SLONG, "InvalidCharValForCast", MARK},
                          IntegerCase{"   ", ZIV_C_SSHORT, "InvalidCharValForCast", MARK},
                          IntegerCase{"-", ZIV_C_SSHORT, "InvalidCharValForCast", MARK},
                          IntegerCase{"inf", ZIV_C_SLONG, "NumericValOutOfRange:0", MARK},
                          IntegerCase{"infinity", ZIV_C_SLONG, "NumericValOutOfRange:0", MARK},
                          IntegerCase{"Infinit", ZIV_C_SLONG, "NumericValOutOfRange:0", MARK},
                          IntegerCase{"-Inf", ZIV_C_SLONG, "NumericValOutOfRange:1", MARK},
                          IntegerCase{"nan", ZIV_C_SLONG, "NumericValOutOfRange:2", MARK},
                          IntegerCase{"in", ZIV_C_SLONG, "InvalidCharValForCast", MARK},
                          IntegerCase{"nan5", ZIV_C_SLONG, "InvalidCharValForCast", MARK},
                          IntegerCase{"300", ZIV_C_UTINYINT, "NumericValOutOfRange:0", 0},
                          IntegerCase{"-129", ZIV_C_STINYINT, "NumericValOutOfRange:1", 0},
                          IntegerCase{"-1", ZIV_C_UBIGINT, "NumericValOutOfRange:1", 0},
                          IntegerCase{"-7.9", ZIV_C_SSHORT, "FractionalTrunc:0", -7},
                          IntegerCase{"7.9", ZIV_C_SSHORT, "FractionalTrunc:1", 7},
                          IntegerCase{"12.000", ZIV_C_USHORT, "", 12}, IntegerCase{"1e2", ZIV_C_SLONG, "", 100},
                          IntegerCase{"4294967295", ZIV_C_ULONG, "", 4294967295LL},
                          IntegerCase{"-9223372036854775808", ZIV_C_SBIGINT, "", INT64_MIN},
                          IntegerCase{"9223372036854775808", ZIV_C_SBIGINT, "NumericValOutOfRange:0", 0}));

    TEST(CharToIntegerTest, FractionCanBeAnError)
    {
        RecordingConversionListener listener;
        // The flag changes the post, not the value: 12 is still stored although the fraction is
        // reported as an error.
        EXPECT_EQ(12, RunIntegerCore(ZIV_C_SLONG, "12.5", true, listener));
        EXPECT_EQ("StrRightTruncErr", PostsOf(listener));
    }

    TEST_P(CharToBitCases, FollowsTheBitRules)
    {
        const BitCase& c = GetParam();
        RecordingConversionListener listener;
        // The marker is neither 0 nor 1, so a refused text cannot look like a stored bit.
        std::uint8_t target = MARK;
        ConvertCharToBit(c.m_text, std::strlen(c.m_text), &target, &listener);
        EXPECT_EQ(c.m_posts, PostsOf(listener));
        EXPECT_EQ(c.m_value, target);
    }

    // Bits differ from integers in several ways. An out-of-range number such as "2" leaves the
    // target alone instead of storing 0, empty text is a range post rather than an invalid
    // character, and infinity gets suffix 2 whatever its sign. The truncation suffix differs too:
    // 0.5 stores 0 with suffix 0, while 1.5 stores 1 with suffix 1.
    INSTANTIATE_TEST_SUITE_P(
        Texts, CharToBitCases,
        ::testing::Values(BitCase{" 1 ", "", 1}, BitCase{"0", "", 0}, BitCase{"1.0", "", 1},
                          BitCase{"1.5", "FractionalTrunc:1", 1}, BitCase{"0.5", "FractionalTrunc:0", 0},
                          BitCase{"2", "NumericValOutOfRange:0", MARK}, BitCase{"-1", "NumericValOutOfRange:1", MARK},
                          BitCase{"", "NumericValOutOfRange:2", MARK}, BitCase{"inf", "NumericValOutOfRange:2", MARK},
                          BitCase{"-INF", "NumericValOutOfRange:2", MARK},
                          BitCase{"x", "InvalidCharValForCast", MARK}));

    TEST(CharToExactNumericTest, ParsesTheTrimmedTextOrPosts)
    {
        // Infinity carries its sign in the suffix, 0 or 1. NaN gets 2, and so does a run of 200
        // sevens, which is too long for the type although its sign is known.
        const std::pair<std::string, std::string> cases[] = {
            {"", "InvalidCharValForCast"},           {"inf", "NumericValOutOfRange:0"},
            {"-infinity", "NumericValOutOfRange:1"}, {"NaN", "NumericValOutOfRange:2"},
            {"1.2.3", "InvalidCharValForCast"},      {std::string(200, '7'), "NumericValOutOfRange:2"}};
        for (const auto& [text, posts] : cases)
        {
            // A fresh listener for each text keeps the posts of one failure out of the next
            // comparison.
            RecordingConversionListener listener;
            ZIVExactNumericType value;
            EXPECT_FALSE(ConvertCharToExactNumeric(text.data(), text.size(), value, &listener)) << text;
            EXPECT_EQ(posts, PostsOf(listener)) << text;
        }

        RecordingConversionListener listener;
        ZIVExactNumericType value;
        const char* start = nullptr;
        const char* end = nullptr;
        // The array includes its terminator, so sizeof(text) - 1 passes the 9 visible characters,
        // spaces included.
        const char text[] = "  -12.50 ";
        // The assertion must stop the test on failure, because start and end would still be null
        // when the string is built from them.
        ASSERT_TRUE(ConvertCharToExactNumeric(text, sizeof(text) - 1, value, &listener, &start, &end));
        // start and end enclose the trimmed text as a half-open range, with end one past the last
        // digit.
        EXPECT_EQ("-12.50", std::string(start, end));
        // The trailing zero survives, so the scale comes from the text as written and not from the
        // shortest form of the number.
        EXPECT_EQ("-12.50", value.ToString());
        std::size_t digits = 0;
        ASSERT_TRUE(ConvertCharToExactNumericCountingDigits(text, sizeof(text) - 1, value, &listener, digits));
        // The digits 1, 2, 5 and 0 count; the sign and the point do not.
        EXPECT_EQ(4U, digits);
        // Both successful conversions used this listener, so one check covers the two of them.
        EXPECT_EQ("", PostsOf(listener));
    }

    TEST(CharToNumericFunctorTest, NumericTargetAtPrecisionAndScale)
    {
        struct Case
        {
            const char* m_text;
            std::int16_t m_precision;
            std::int16_t m_scale;
            std::string m_posts;
            // 1 marks a positive number and 0 a negative one; the magnitude is kept apart from it.
            std::uint8_t m_sign;
            std::uint8_t m_low;
        };
        // "-12.345" at scale 2 is cut to -12.34, so its magnitude is 1234 as in the first row and
        // only the sign byte differs. "12345" needs five digits where the precision allows four.
        const Case cases[] = {{"12.34", 5, 2, "", 1, 0xD2}, // 1234 = 0x04D2
                              {"-12.345", 5, 2, "FractionalTrunc:0", 0, 0xD2},
                              {"12345", 4, 0, "NumericValOutOfRange:0", 0xEE, 0xEE},
                              {"abc", 4, 0, "InvalidCharValForCast", 0xEE, 0xEE}};
        for (const Case& c : cases)
        {
            RecordingConversionListener listener;
            SQL_NUMERIC_STRUCT target;
            // Fills the struct with a byte that the written rows do not expect, so fields left
            // alone can be recognised.
            std::memset(&target, 0xEE, sizeof(target));
            std::int64_t length = 0;
            SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_NUMERIC> functor(c.m_precision, c.m_scale);
            functor(c.m_text, static_cast<std::int64_t>(std::strlen(c.m_text)), &target, &length, &listener);
            // 19 bytes are precision, scale and sign at one byte each plus 16 bytes of value; the
            // size is reported for refused texts as well.
            EXPECT_EQ(19, length) << c.m_text;
            EXPECT_EQ(c.m_posts, PostsOf(listener)) << c.m_text;
            // A value is expected without a post or with FractionalTrunc, which the first letter F
            // identifies. For an out-of-range post neither branch runs, so the struct's content is
            // left open there.
            if (c.m_posts.empty() || ('F' == c.m_posts[0]))
            {
                EXPECT_EQ(c.m_precision, target.precision) << c.m_text;
                EXPECT_EQ(c.m_scale, target.scale) << c.m_text;
                EXPECT_EQ(c.m_sign, target.sign) << c.m_text;
                EXPECT_EQ(c.m_low, target.val[0]) << c.m_text;
                // The value is stored lowest byte first: 0xD2 and then 0x04 make 0x04D2, which is
                // 1234.
                EXPECT_EQ(0x04, target.val[1]) << c.m_text;
            }
            else if ('I' == c.m_posts[0])
            {
                EXPECT_EQ(0xEE, target.val[0]) << c.m_text;
            }
        }
    }

    TEST(CharToNumericFunctorTest, ReportsSizesAndPostsWithNullTarget)
    {
        RecordingConversionListener listener;
        std::int64_t length = 0;
        // Without a target the text is still parsed, so the lost .5 is posted and the length is
        // the size of the 32-bit integer.
        SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_SLONG>()("7.5", 3, nullptr, &length, &listener);
        EXPECT_EQ(4, length);
        EXPECT_EQ("FractionalTrunc:1", PostsOf(listener));

        // The listener appends, so the previous post has to go before the next comparison.
        listener.m_posts.clear();
        SqlToCFunctor<ZIV_SQL_LONGVARCHAR, ZIV_C_UBIGINT>()("x", 1, nullptr, &length, &listener);
        EXPECT_EQ(8, length);
        EXPECT_EQ("InvalidCharValForCast", PostsOf(listener));

        listener.m_posts.clear();
        std::uint8_t bit = 0;
        SqlToCFunctor<ZIV_SQL_VARCHAR, ZIV_C_BIT>()("1", 1, &bit, &length, &listener);
        EXPECT_EQ(1, length);
        EXPECT_EQ(1, bit);

        std::int8_t tiny = 0;
        // The type code without a sign prefix behaves as signed here: -5 is stored as it stands.
        SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_TINYINT>()("-5", 2, &tiny, &length, &listener);
        EXPECT_EQ(1, length);
        EXPECT_EQ(-5, tiny);

        std::int16_t shortValue = 0;
        // -32768 is the lowest 16-bit value and must pass without a range post.
        SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_SHORT>()("-32768", 6, &shortValue, &length, &listener);
        EXPECT_EQ(2, length);
        EXPECT_EQ(-32768, shortValue);
        // Covers the bit, tiny and short conversions together, as the listener was last cleared
        // before the first of them.
        EXPECT_EQ("", PostsOf(listener));
    }

    TEST(DrovoPow10Test, TableAndCeiling)
    {
        EXPECT_EQ(1U, drovo_pow10(0));
        EXPECT_EQ(1000000000U, drovo_pow10(9));
        EXPECT_EQ(10000000000000000000ULL, drovo_pow10(19));
        // 10 to the 19th is the largest power of ten an unsigned 64-bit integer holds, so larger
        // exponents return that same value instead of wrapping.
        EXPECT_EQ(10000000000000000000ULL, drovo_pow10(25));
    }

    TEST(DrovoPow10DeathTest, NegativeExponentAborts)
    {
        // The pattern is matched against the message of the dying process, so renaming the
        // parameter in_exponent or rewording its check breaks this test.
        EXPECT_DEATH(drovo_pow10(-1), "0 <= in_exponent");
    }

    using NarrowedTextTest = PlatformFixture;

    TEST_F(NarrowedTextTest, KeepsLowBytesOrFails)
    {
        const std::u16string latin = u"caf\u00E9";
        // The length is given in bytes, two for each UTF-16 unit: 4 units make 8 bytes.
        NarrowedText narrowed(latin.data(), static_cast<std::int64_t>(latin.size() * 2), ENC_UTF16_LE);
        ASSERT_NE(nullptr, narrowed.Get());
        EXPECT_EQ(4U, narrowed.GetLength());
        // U+00E9 becomes the single byte 0xE9, which is its code point and not the two-byte UTF-8
        // form.
        EXPECT_EQ(std::string("caf\xE9"), std::string(narrowed.Get()));

        // U+0100 does not fit one byte. The whole text is then refused, and not even the leading 1
        // is handed out.
        const std::u16string wide = u"1\u0100";
        NarrowedText failed(wide.data(), static_cast<std::int64_t>(wide.size() * 2), ENC_UTF16_LE);
        EXPECT_EQ(nullptr, failed.Get());

        const std::u32string utf32 = U" 7 ";
        NarrowedText narrowed32(utf32.data(), static_cast<std::int64_t>(utf32.size() * 4), ENC_UTF32_LE);
        ASSERT_NE(nullptr, narrowed32.Get());
        // Narrowing keeps the spaces; trimming is left to the conversion that follows.
        EXPECT_EQ(std::string(" 7 "), std::string(narrowed32.Get()));
    }

    TEST_F(NarrowedTextTest, WideFunctorsNarrowThenConvert)
    {
        struct Case
        {
            std::u16string m_text;
            std::string m_posts;
            std::int32_t m_value;
        };
        // The second and third rows end in the same post by different routes: U+0100 cannot be
        // narrowed at all, while U+00E9 narrows to a byte that is no digit. Both keep the initial
        // 5, whereas 70000 parses, exceeds 32767 and stores 0.
        const Case cases[] = {{u"  -300 ", "", -300},
                              {u"3\u0100", "InvalidCharValForCast", 5},
                              {u"\u00E9", "InvalidCharValForCast", 5},
                              {u"70000", "NumericValOutOfRange:0", 0}};
        for (const Case& c : cases)
        {
            RecordingConversionListener listener;
            std::int16_t target = 5;
            std::int64_t length = 0;
            SqlToCFunctor<ZIV_SQL_WCHAR, ZIV_C_SSHORT> functor(ENC_UTF16_LE);
            functor(c.m_text.data(), static_cast<std::int64_t>(c.m_text.size() * 2), &target, &length, &listener);
            EXPECT_EQ(2, length);
            EXPECT_EQ(c.m_posts, PostsOf(listener));
            EXPECT_EQ(c.m_value, target);
        }

        RecordingConversionListener listener;
        // 7 is no bit value, so the later 0 proves that the functor wrote it.
        std::uint8_t bit = 7;
        std::int64_t length = 0;
        const std::u16string half = u"0.5";
        SqlToCFunctor<ZIV_SQL_WLONGVARCHAR, ZIV_C_BIT>{ENC_UTF16_LE}(half.data(), 6, &bit, &length, &listener);
        EXPECT_EQ(0, bit);
        EXPECT_EQ("FractionalTrunc:0", PostsOf(listener));

        listener.m_posts.clear();
        SQL_NUMERIC_STRUCT numeric{};
        const std::u16string five = u"5";
        // Precision 3 and scale 1 follow the encoding. The value is held in tenths, so 5 is stored
        // as 50.
        SqlToCFunctor<ZIV_SQL_WVARCHAR, ZIV_C_NUMERIC>{ENC_UTF16_LE, 3, 1}(five.data(), 2, &numeric, &length,
                                                                           &listener);
        EXPECT_EQ(19, length);
        EXPECT_EQ("", PostsOf(listener));
        EXPECT_EQ(50, numeric.val[0]);
        EXPECT_EQ(1, numeric.scale);
    }
}
