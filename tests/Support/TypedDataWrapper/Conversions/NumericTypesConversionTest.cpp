/*
 * Pins how exact decimals become narrow and wide text when room is short: the whole value is
 * written if it fits, fraction digits are cut with a truncation post, and a value whose integer
 * part does not fit is refused with buffer and length unchanged. Table rows drive the narrow
 * conversion through one parameterized test, and separate tests cover missing targets, missing
 * terminators, encodings and the functors that wrap these conversions. The length argument works
 * both ways throughout: capacity going in, length of the text coming out, without the terminator.
 */
#include "NumericConversionTestSupport.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Drovo::Support::Test
{
    namespace
    {
        // One row: the value, the two format flags and the capacity go in, and the remaining
        // fields are what must come out.
        struct TextCase
        {
            // Decimal text that the test parses. Its scale survives parsing, so "1.50" is expected
            // back as "1.50" and not "1.5".
            const char* m_value;
            // Decides whether a zero integer part is written before the point: "0.05" with it,
            // ".05" without.
            bool m_leadingZero;
            // Collapses a zero value to a bare "0" whatever its scale; when off, "0.00" keeps its
            // fraction digits.
            bool m_plainZero;
            // In bytes and including the terminator, so "123.45" needs 7.
            std::int64_t m_capacity;
            // The expected return value. Cut text still counts as fitting; false means that
            // nothing was written.
            bool m_fits;
            // Compared only when m_fits is true; refused rows leave it empty.
            std::string m_text;
            // Counts the characters really written, after any cut, so "123.45" in 6 bytes gives 5.
            // For a refused row it equals m_capacity, because the length is not updated.
            std::int64_t m_length;
            std::string m_posts;
        };

        class ExactToCharCases : public ::testing::TestWithParam<TextCase>
        {
        };
    }

    // Return value, length and posts are checked for every row, while the buffer check depends on
    // whether the row fits.
    TEST_P(ExactToCharCases, WritesCutsOrRefuses)
    {
        const TextCase& c = GetParam();
        const ZIVExactNumericType value(c.m_value, std::strlen(c.m_value), true);
        RecordingConversionListener listener;
        char buffer[128];
        // The filler makes a refused conversion visible, as the first byte must still be 'X', and
        // it keeps a forgotten terminator from being hidden by a zero that was already there. The
        // buffer is larger than the largest capacity in the tables, 120.
        std::memset(buffer, 'X', sizeof(buffer));
        std::int64_t length = c.m_capacity;
        // The last argument asks for a terminator, which takes one byte of the capacity.
        EXPECT_EQ(c.m_fits, NumericTypesConversion::ConvertExactNumericToChar(value, buffer, &length, &listener,
                                                                              c.m_leadingZero, c.m_plainZero, true));
        EXPECT_EQ(c.m_length, length);
        EXPECT_EQ(c.m_posts, PostsOf(listener));
        if (c.m_fits)
        {
            EXPECT_EQ(std::string(c.m_text), std::string(buffer));
        }
        else
        {
            EXPECT_EQ('X', buffer[0]);
        }
    }

    // Tracing "123.45": capacity 6 leaves five characters, "123.4". Capacity 5 leaves four, but a
    // trailing point is dropped, so "123" remains with length 3. Capacity 3 leaves two, fewer than
    // the integer digits, and the value is refused. Digits are cut, not rounded: "-0.25" becomes
    // "-0.2". When no fraction digit fits behind a zero integer part, the result is a plain "0",
    // even for "-0.5" and even with the leading zero switched off.
    INSTANTIATE_TEST_SUITE_P(Values, ExactToCharCases,
                             ::testing::Values(TextCase{"123.45", true, false, 7, true, "123.45", 6, ""},
                                               TextCase{"123.45", true, false, 6, true, "123.4", 5, "StrRightTrunc"},
                                               TextCase{"123.45", true, false, 5, true, "123", 3, "StrRightTrunc"},
                                               TextCase{"123.45", true, false, 3, false, "", 3,
                                                        "NumericValOutOfRange:2"},
                                               TextCase{"-123", true, false, 5, true, "-123", 4, ""},
                                               TextCase{"-123", true, false, 4, false, "", 4, "NumericValOutOfRange:2"},
                                               TextCase{"0.05", true, false, 10, true, "0.05", 4, ""},
                                               TextCase{"0.05", false, false, 10, true, ".05", 3, ""},
                                               TextCase{"0.05", true, false, 3, true, "0", 1, "StrRightTrunc"},
                                               // The fraction alone fits: it is written, without a leading zero.
                                               TextCase{"0.5", false, false, 3, true, ".5", 2, ""},
                                               TextCase{"0.5", false, false, 2, true, "0", 1, "StrRightTrunc"},
                                               TextCase{"-0.5", false, false, 3, true, "0", 1, "StrRightTrunc"},
                                               TextCase{"0.5", false, false, 4, true, ".5", 2, ""},
                                               TextCase{"0.5", true, false, 4, true, "0.5", 3, ""},
                                               TextCase{"-0.5", true, false, 5, true, "-0.5", 4, ""},
                                               TextCase{"-0.25", true, false, 5, true, "-0.2", 4, "StrRightTrunc"},
                                               TextCase{"1.50", true, false, 10, true, "1.50", 4, ""},
                                               TextCase{"0.00", true, false, 10, true, "0.00", 4, ""},
                                               TextCase{"0.00", false, false, 10, true, ".00", 3, ""},
                                               TextCase{"0.00", true, true, 10, true, "0", 1, ""},
                                               TextCase{"0.000", true, false, 4, true, "0.0", 3, "StrRightTrunc"},
                                               TextCase{"0.000", false, false, 2, true, "0", 1, "StrRightTrunc"},
                                               TextCase{"0", false, false, 1, false, "", 1, "NumericValOutOfRange:2"}));

    // Magnitudes on both sides of the 64-bit and 128-bit word boundaries, the widest NUMERIC and
    // BIGNUMERIC values and scales beyond the digits: the text is the value's own, digit for digit.
    INSTANTIATE_TEST_SUITE_P(
        WideMagnitudes, ExactToCharCases,
        ::testing::Values(
            // One and two 32-bit words, and the service's widest values of up to 64 bits at scale 9.
            TextCase{"4294967295", true, false, 32, true, "4294967295", 10, ""},
            TextCase{"4294967296", true, false, 32, true, "4294967296", 10, ""},
            TextCase{"-9999999999.999999999", true, false, 32, true, "-9999999999.999999999", 21, ""},
            TextCase{"18446744073.709551615", false, false, 32, true, "18446744073.709551615", 21, ""},
            TextCase{"0.100000000", false, false, 32, true, ".100000000", 10, ""},
            TextCase{"18446744073709551615", true, false, 32, true, "18446744073709551615", 20, ""},
            TextCase{"18446744073709551616", true, false, 32, true, "18446744073709551616", 20, ""},
            TextCase{"-9999999999999999999", true, false, 32, true, "-9999999999999999999", 20, ""},
            TextCase{"10000000000000000000", true, false, 32, true, "10000000000000000000", 20, ""},
            TextCase{"99999999999999999999999999999.999999999", true, false, 64, true,
                     "99999999999999999999999999999.999999999", 39, ""},
            TextCase{"-99999999999999999999999999999.999999999", true, false, 64, true,
                     "-99999999999999999999999999999.999999999", 40, ""},
            TextCase{"340282366920938463463374607431768211455", true, false, 64, true,
                     "340282366920938463463374607431768211455", 39, ""},
            TextCase{"340282366920938463463374607431768211456", true, false, 64, true,
                     "340282366920938463463374607431768211456", 39, ""},
            TextCase{"10000000000000000000000000000000000000.5", true, false, 64, true,
                     "10000000000000000000000000000000000000.5", 40, ""},
            TextCase{"578960446186580977117854925043439539266.34992332820282019728792003956564819967", true,
                     false, 96, true,
                     "578960446186580977117854925043439539266.34992332820282019728792003956564819967", 78, ""},
            TextCase{"-578960446186580977117854925043439539266.34992332820282019728792003956564819968", true,
                     false, 50, true, "-578960446186580977117854925043439539266.34992332", 49, "StrRightTrunc"},
            TextCase{"-578960446186580977117854925043439539266.34992332820282019728792003956564819968", true,
                     false, 40, false, "", 40, "NumericValOutOfRange:2"},
            TextCase{"0.000000001", true, false, 32, true, "0.000000001", 11, ""},
            TextCase{"-0.000000001", false, false, 32, true, "-.000000001", 11, ""},
            TextCase{"0.00000000000000000000000000000000000001", true, false, 64, true,
                     "0.00000000000000000000000000000000000001", 40, ""},
            TextCase{"12345678901234567890123.456789012", true, false, 26, true, "12345678901234567890123.4", 25,
                     "StrRightTrunc"},
            TextCase{"12345678901234567890123.456789012", true, false, 25, true, "12345678901234567890123", 23,
                     "StrRightTrunc"},
            TextCase{"12345678901234567890123.456789012", true, false, 23, false, "", 23, "NumericValOutOfRange:2"},
            TextCase{"1E+30", true, false, 40, true, "1000000000000000000000000000000", 31, ""},
            TextCase{"-7E+2", true, false, 5, true, "-700", 4, ""},
            TextCase{"1.5E-90", true, false, 120, true, "0." + std::string(89, '0') + "15", 93, ""}));

    TEST(ExactToCharTest, PositiveExponentAndLengthQuery)
    {
        RecordingConversionListener listener;
        // The second argument is a scale, so -2 appends two zeros to the digits: 15 stands for
        // 1500.
        const ZIVExactNumericType thousands(std::int32_t{15}, std::int16_t{-2});
        char buffer[16];
        std::int64_t length = sizeof(buffer);
        EXPECT_TRUE(NumericTypesConversion::ConvertExactNumericToChar(thousands, buffer, &length, &listener, true,
                                                                      false, true));
        EXPECT_EQ(std::string("1500"), std::string(buffer));
        EXPECT_EQ(4, length);

        const ZIVExactNumericType value("123.45", 6, true);
        // Deliberately far from the answer, so the 6 expected below can only come from the
        // conversion.
        length = 100;
        // Without a target: the length of the whole text.
        EXPECT_TRUE(
            NumericTypesConversion::ConvertExactNumericToChar(value, nullptr, &length, &listener, true, false, true));
        EXPECT_EQ(6, length);

        // Without a terminator the whole capacity holds text.
        length = 6;
        // The final false drops the terminator, so all six bytes are free for text; with it, the
        // same capacity would cut the value to "123.4".
        EXPECT_TRUE(
            NumericTypesConversion::ConvertExactNumericToChar(value, buffer, &length, &listener, true, false, false));
        EXPECT_EQ(6, length);
        // Built from an explicit count, because no terminator follows the text in the buffer.
        EXPECT_EQ(std::string("123.45"), std::string(buffer, 6));
        // One listener served all three conversions, so this shows that none of them posted
        // anything.
        EXPECT_EQ("", PostsOf(listener));
    }

    using ExactToWCharTest = PlatformFixture;

    // Lengths are in bytes here, not characters, and a UTF-16 unit takes two of them, the
    // terminator included.
    TEST_F(ExactToWCharTest, WidensIntoTheEncoding)
    {
        const ZIVExactNumericType value("123.45", 6, true);
        RecordingConversionListener listener;
        char16_t buffer[8];
        // 16 bytes, eight units: room for the six characters and the terminator, with one unit to
        // spare.
        std::int64_t length = sizeof(buffer);
        NumericTypesConversion::ConvertExactNumericToWChar(value, buffer, &length, ENC_UTF16_LE, &listener, true, false,
                                                           true);
        EXPECT_EQ(12, length);
        EXPECT_EQ(std::u16string(u"123.45"), std::u16string(buffer));
        EXPECT_EQ("", PostsOf(listener));

        // A null target still reports what the capacity would hold.
        length = 14;
        // 14 bytes are exactly six units and the terminator, so the full 12 bytes are reported
        // with no post.
        NumericTypesConversion::ConvertExactNumericToWChar(value, nullptr, &length, ENC_UTF16_LE, &listener, true,
                                                           false, true);
        EXPECT_EQ(12, length);
        length = 10;
        // 10 bytes are five units. One goes to the terminator, the other four would end in the
        // point, so "123" remains: 6 bytes and a truncation post, although there is no buffer to
        // write to.
        NumericTypesConversion::ConvertExactNumericToWChar(value, nullptr, &length, ENC_UTF16_LE, &listener, true,
                                                           false, true);
        EXPECT_EQ(6, length);
        EXPECT_EQ("StrRightTrunc", PostsOf(listener));

        // Without this the truncation posted above would still be in the list and join the next
        // comparison.
        listener.m_posts.clear();
        // An odd count holds only three whole units. After the terminator two are left, too few
        // for "123", so the value is refused and the 7 stays as passed.
        length = 7;
        char16_t small[4] = {u'#', u'#', u'#', u'#'};
        NumericTypesConversion::ConvertExactNumericToWChar(value, small, &length, ENC_UTF16_LE, &listener, true, false,
                                                           true);
        EXPECT_EQ(7, length);
        EXPECT_EQ("NumericValOutOfRange:2", PostsOf(listener));
        EXPECT_EQ(u'#', small[0]);
    }

    // The narrow functor takes the leading-zero flag and then the plain-zero flag in its
    // constructor; the wide one takes the encoding before them.
    TEST_F(ExactToWCharTest, FunctorsUseTheirFlagsAndEncoding)
    {
        const ZIVExactNumericType half("0.5", 3, true);
        RecordingConversionListener listener;
        char narrow[8];
        std::int64_t length = sizeof(narrow);
        // With both flags off, 0.5 loses its leading zero.
        SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_CHAR>(false, false)(&half, 68, narrow, &length, &listener);
        EXPECT_EQ(std::string(".5"), std::string(narrow));
        EXPECT_EQ(2, length);

        const ZIVExactNumericType zero("0.00", 4, true);
        length = sizeof(narrow);
        // Plain zero on turns 0.00 into "0", where the leading-zero flag alone would give "0.00".
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_CHAR>(true, true)(&zero, 68, narrow, &length, &listener);
        EXPECT_EQ(std::string("0"), std::string(narrow));

        char32_t wide[8];
        length = sizeof(wide);
        SqlToCFunctor<ZIV_SQL_DECIMAL, ZIV_C_WCHAR>(ENC_UTF32_LE, true, false)(&half, 68, wide, &length, &listener);
        // Three UTF-32 units of four bytes each, without the terminator.
        EXPECT_EQ(12, length);
        EXPECT_EQ(std::u32string(U"0.5"), std::u32string(wide));
        // The listener was shared by all three functors, so none of them may have posted.
        EXPECT_EQ("", PostsOf(listener));
    }
}
