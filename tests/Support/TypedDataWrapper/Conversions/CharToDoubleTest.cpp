/*
 * Converts text to double and float and compares the stored bits, so that signed zeros, infinities
 * and NaN can be told apart exactly. Two parameterized suites feed ConvertCharToDouble, whose last
 * argument chooses double when true and float when false. A target starts with a fill pattern that
 * must survive a refusal, and a listener records the posts. Further tests cover a null target, a
 * capacity that is too small, wide text and the functors.
 */
#include "NumericConversionTestSupport.h"

#include "Support/TypedDataWrapper/Conversions/CharToDouble.h"
#include "Support/TypedDataWrapper/Conversions/CharToNumericFunctors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Drovo::Support::Test
{
    namespace
    {
        // No expected result in the tables has this bit pattern, so finding it afterwards proves
        // that nothing was stored.
        constexpr std::uint64_t UNTOUCHED64 = 0xCCCCCCCCCCCCCCCCULL;
        constexpr std::uint32_t UNTOUCHED32 = 0xCCCCCCCCU;

        // Copying the bytes keeps the exact pattern. Comparing values would treat -0.0 and 0.0 as
        // equal and a NaN as unequal to itself.
        std::uint64_t BitsOf(double in_value)
        {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &in_value, sizeof(bits));
            return bits;
        }

        std::uint32_t BitsOf(float in_value)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &in_value, sizeof(bits));
            return bits;
        }

        // m_posts is empty for a clean conversion; an out-of-range key is followed by a colon and
        // 0 for a positive or 1 for a negative value. m_bits is the fill pattern in rows that are
        // refused.
        struct DoubleCase
        {
            const char* m_text;
            std::string m_posts;
            std::uint64_t m_bits;
        };

        class CharToDoubleCases : public ::testing::TestWithParam<DoubleCase>
        {
        };

        struct FloatCase
        {
            const char* m_text;
            std::string m_posts;
            std::uint32_t m_bits;
        };

        class CharToFloatCases : public ::testing::TestWithParam<FloatCase>
        {
        };
    }

    TEST_P(CharToDoubleCases, WritesOrPostsAndKeepsTheLength)
    {
        const DoubleCase& c = GetParam();
        RecordingConversionListener listener;
        std::uint64_t target = UNTOUCHED64;
        std::int64_t length = 8;
        ConvertCharToDouble(c.m_text, std::strlen(c.m_text), &target, &length, &listener, true);
        EXPECT_EQ(c.m_posts, PostsOf(listener));
        EXPECT_EQ(c.m_bits, target);
        EXPECT_EQ(8, length);
    }

    // Spaces around the value are dropped, but a tab is not. The special words ignore case and
    // must be complete, so -in and infinityy fail. Too large a value is posted, while one too
    // small is not: 1e-320 is below the normal range of a double and silently becomes 0. The text
    // -0 gives a positive zero.
    INSTANTIATE_TEST_SUITE_P(
        Texts, CharToDoubleCases,
        ::testing::Values(
            DoubleCase{"", "InvalidCharValForCast", UNTOUCHED64},
            DoubleCase{"    ", "InvalidCharValForCast", UNTOUCHED64}, DoubleCase{"  12.5  ", "", BitsOf(12.5)},
            DoubleCase{"inf", "", 0x7FF0000000000000ULL}, DoubleCase{"INF", "", 0x7FF0000000000000ULL},
            DoubleCase{" Infinity ", "", 0x7FF0000000000000ULL}, DoubleCase{"-Inf", "", 0xFFF0000000000000ULL},
            DoubleCase{"NAN", "", 0x7FF8000000000000ULL}, DoubleCase{"-in", "InvalidCharValForCast", UNTOUCHED64},
            DoubleCase{"infinityy", "InvalidCharValForCast", UNTOUCHED64},
            DoubleCase{"1e400", "NumericValOutOfRange:0", UNTOUCHED64},
            DoubleCase{"-1e400", "NumericValOutOfRange:1", UNTOUCHED64}, DoubleCase{"1e-320", "", BitsOf(0.0)},
            DoubleCase{"-0", "", BitsOf(0.0)}, DoubleCase{"12abc", "InvalidCharValForCast", UNTOUCHED64},
            DoubleCase{"1,5", "InvalidCharValForCast", UNTOUCHED64},
            DoubleCase{"\t1", "InvalidCharValForCast", UNTOUCHED64}, DoubleCase{"-2.5e3", "", BitsOf(-2500.0)}));

    TEST_P(CharToFloatCases, WritesOrPostsInSinglePrecision)
    {
        const FloatCase& c = GetParam();
        RecordingConversionListener listener;
        std::uint32_t target = UNTOUCHED32;
        std::int64_t length = 4;
        ConvertCharToDouble(c.m_text, std::strlen(c.m_text), &target, &length, &listener, false);
        EXPECT_EQ(c.m_posts, PostsOf(listener));
        EXPECT_EQ(c.m_bits, target);
        EXPECT_EQ(4, length);
    }

    // The upper limit lies between two neighbouring texts: the largest float is about
    // 3.40282347e38, so 3.4028234e38 is stored and 3.4028235e38 is refused. At the other end 1e-39
    // is under the smallest normal float, about 1.18e-38, and becomes 0 without a post.
    INSTANTIATE_TEST_SUITE_P(Texts, CharToFloatCases,
                             ::testing::Values(FloatCase{"1e-39", "", BitsOf(0.0F)},
                                               FloatCase{"3.5e38", "NumericValOutOfRange:0", UNTOUCHED32},
                                               FloatCase{"3.4028235e38", "NumericValOutOfRange:0", UNTOUCHED32},
                                               FloatCase{"-3.5e38", "NumericValOutOfRange:1", UNTOUCHED32},
                                               FloatCase{"3.4028234e38", "", BitsOf(3.4028234e38F)},
                                               FloatCase{"0.1", "", BitsOf(0.1F)}, FloatCase{"inf", "", 0x7F800000U},
                                               FloatCase{"-infinity", "", 0xFF800000U},
                                               FloatCase{"nan", "", 0x7FC00000U}));

    // With no target the text is still parsed and its range checked, so the posts are those of a
    // real conversion.
    TEST(CharToDoubleTest, NullTargetStillChecks)
    {
        const std::pair<const char*, std::string> cases[] = {
            {"abc", "InvalidCharValForCast"}, {"1e400", "NumericValOutOfRange:0"}, {"inf", ""}, {"12", ""}};
        for (const auto& [text, posts] : cases)
        {
            RecordingConversionListener listener;
            std::int64_t length = 8;
            ConvertCharToDouble(text, std::strlen(text), nullptr, &length, &listener, true);
            EXPECT_EQ(posts, PostsOf(listener)) << text;
            EXPECT_EQ(8, length) << text;
        }
    }

    TEST(CharToDoubleDeathTest, SpecialValueIntoTooSmallCapacityAborts)
    {
        double target = 0;
        // The incoming length acts as the capacity. Four bytes cannot hold a double, so storing
        // infinity must stop the process with a message that names in_destSize.
        std::int64_t length = 4;
        RecordingConversionListener listener;
        EXPECT_DEATH(ConvertCharToDouble("inf", 3, &target, &length, &listener, true), "in_destSize");
    }

    using CharToDoubleWideTest = PlatformFixture;

    TEST_F(CharToDoubleWideTest, WideTextIsNarrowedFirst)
    {
        const std::u16string text = u" -1.25 ";
        RecordingConversionListener listener;
        double target = 0;
        std::int64_t length = 8;
        ConvertWCharToDouble(text.data(), static_cast<std::int64_t>(text.size() * 2), ENC_UTF16_LE, &target, &length,
                             &listener, true);
        EXPECT_EQ("", PostsOf(listener));
        EXPECT_EQ(-1.25, target);

        const std::u16string wide = u"1\u20AC";
        ConvertWCharToDouble(wide.data(), static_cast<std::int64_t>(wide.size() * 2), ENC_UTF16_LE, &target, &length,
                             &listener, true);
        EXPECT_EQ("InvalidCharValForCast", PostsOf(listener));
        // The target still holds -1.25 from the first conversion, so the refused text did not
        // overwrite it.
        EXPECT_EQ(-1.25, target);
    }

    // Unlike the date and time functors, these do not report a size: whatever length the caller
    // passes in comes back unchanged.
    TEST_F(CharToDoubleWideTest, FunctorsLeaveTheLengthAsSet)
    {
        RecordingConversionListener listener;
        const std::string narrow = "2.5";
        float floatTarget = 0;
        // 77 matches no size in play, so a functor that wrote 4 or 8 here would be noticed.
        std::int64_t length = 77;
        SqlToCFunctor<ZIV_SQL_VARCHAR, ZIV_C_FLOAT>()(narrow.data(), 3, &floatTarget, &length, &listener);
        EXPECT_EQ(2.5F, floatTarget);
        EXPECT_EQ(77, length);

        const std::u16string wide = u"2.5";
        double doubleTarget = 0;
        length = 8;
        // Six is the byte count of three UTF-16 units.
        SqlToCFunctor<ZIV_SQL_WVARCHAR, ZIV_C_DOUBLE>{ENC_UTF16_LE}(wide.data(), 6, &doubleTarget, &length, &listener);
        EXPECT_EQ(2.5, doubleTarget);
        EXPECT_EQ(8, length);
        EXPECT_EQ("", PostsOf(listener));
    }
}
