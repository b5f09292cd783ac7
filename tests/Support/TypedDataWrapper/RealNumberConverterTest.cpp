/*
 * Checks the conversion between text and floating-point numbers in both directions. Parsing tests
 * run twice through a parameterized fixture, once for each setting of a process-wide switch that
 * selects the parser, so they hold only results on which both parsers agree. Formatting tests
 * compare tables of exact texts across the string, wide-string and buffer forms, then check random
 * bit patterns against the C runtime. Code that changes the switch must put the old value back,
 * because later tests in the process see the same setting.
 */
#include "Support/TypedDataWrapper/RealNumberConverter.h"

#include "Support/drovo_wstring.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace Drovo::Support;
using Drovo::Support::ValueTest::Raised;
using RNC = RealNumberConverter;

namespace
{
    // Runs each test with the parsing switch in a known state and restores it afterwards.
    class RealNumberConverterTest : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            // The old value has to be read before the parameter overwrites it; TearDown puts it
            // back.
            m_saved = RNC::UseCorrectlyRoundedStringToDouble();
            RNC::SetUseCorrectlyRoundedStringToDouble(GetParam());
        }
        void TearDown() override { RNC::SetUseCorrectlyRoundedStringToDouble(m_saved); }

    private:
        bool m_saved = false;
    };

    // The formatter's rule for doubles, independently: fixed notation from 1e-17 up to
    // 2147483647, else "%.17g"; parsed back, both must give the same double.
    std::string CText(const char* in_format, int in_precision, double in_value)
    {
        // The longest "%.17g" text of a double has 24 characters, as in
        // "-1.7976931348623157e+308", so 64 bytes also leave room for the NUL.
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), in_format, in_precision, in_value);
        return buffer;
    }
}

// The words are matched in any letter case, and every cut of "infinity" listed here, from "inf"
// upwards, counts as the whole word. A minus sign is accepted before infinity.
TEST_P(RealNumberConverterTest, SpecialWordsForBothWidths)
{
    struct Case
    {
        const char* text;
        int kind; // 1 +inf, -1 -inf, 0 NaN
    };
    const Case cases[] = {
        {"inf", 1},        {"INF", 1},      {"Infin", 1}, {"infinity", 1}, {"InFiNiTy", 1}, {"-inf", -1},
        {"-INFINITY", -1}, {"-Infini", -1}, {"nan", 0},   {"NAN", 0},      {"NaN", 0},
    };
    for (const Case& c : cases)
    {
        // Starts as true, so the check below passes only if the converter clears the flag on
        // success and doesn't merely leave it alone.
        bool failed = true;
        const double d = RNC::ConvertStringToFloatingPoint<double>(c.text, std::strlen(c.text), true, &failed);
        const float f = RNC::ConvertStringToFloatingPoint<float>(c.text, std::strlen(c.text), true, &failed);
        EXPECT_FALSE(failed) << c.text;
        if (0 == c.kind)
        {
            // NaN compares unequal to everything, itself included, so EXPECT_EQ could not be used
            // here.
            EXPECT_TRUE(IsNaN(d)) << c.text;
            EXPECT_TRUE(IsNaN(f)) << c.text;
        }
        else
        {
            // Multiplying by the kind gives the sign: -1 times infinity is negative infinity.
            EXPECT_EQ(c.kind * std::numeric_limits<double>::infinity(), d) << c.text;
            EXPECT_EQ(c.kind * std::numeric_limits<float>::infinity(), f) << c.text;
        }
    }
}

TEST_P(RealNumberConverterTest, BadTextThrowsWhenStrictAndFlagsOtherwise)
{
    // Each text breaks the grammar in its own way: "in" is shorter than the shortest word,
    // "infinityx" and "nan0" run on past one, "-nan" puts a sign before NaN, and "1x" starts as a
    // valid number but leaves a character unread.
    const char* const texts[] = {"in", "infinityx", "nan0", "-nan", "1x", "abc", "1.2.3", "--1"};
    for (const char* text : texts)
    {
        // A strict call throws, and the rejected text is the single parameter of the message.
        const auto error = Raised([&] { RNC::ConvertStringToDouble(text, true); });
        EXPECT_EQ("StrToNumConvFailed", error.m_key) << text;
        ASSERT_EQ(1U, error.m_parameters.size()) << text;
        EXPECT_EQ(text, error.m_parameters[0]);
        EXPECT_EQ("StrToNumConvFailed", Raised([&] { RNC::ConvertStringToFloat(std::string(text), true); }).m_key);

        bool failed = false;
        // With strict off the same text yields zero. Only the flag tells this apart from a real
        // zero, and the short forms below return no flag at all.
        EXPECT_EQ(0.0, RNC::ConvertStringToFloatingPoint<double>(text, std::strlen(text), false, &failed)) << text;
        EXPECT_TRUE(failed) << text;
        EXPECT_EQ(0.0f, RNC::ConvertStringToFloat(text, false)) << text;
    }
}

TEST_P(RealNumberConverterTest, NumbersAndRangeEnds)
{
    // Overflow is not a conversion failure: even a strict call returns infinity with the right
    // sign.
    EXPECT_EQ(std::numeric_limits<double>::infinity(), RNC::ConvertStringToDouble("1e400", true));
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), RNC::ConvertStringToDouble("-1e400", true));
    EXPECT_EQ(std::numeric_limits<float>::infinity(), RNC::ConvertStringToFloat("1e39", true));
    // The smallest positive float is about 1.4e-45, so 1e-50 becomes zero, again without an error.
    EXPECT_EQ(0.0f, RNC::ConvertStringToFloat("1e-50", true));
    bool failed = true;
    // Empty text counts as zero and as success, even in a strict call.
    EXPECT_EQ(0.0, RNC::ConvertStringToFloatingPoint<double>("", 0, true, &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(0.0, RNC::ConvertStringToDouble("", false));
    EXPECT_EQ(1.5, RNC::ConvertStringToDouble("1.5", true));
    EXPECT_EQ(-250.0, RNC::ConvertStringToDouble(std::string("-2.5e2"), true));
    EXPECT_EQ(0.1f, RNC::ConvertStringToFloat("0.1", true));
    EXPECT_EQ(1.0, RNC::ConvertWStringToDouble(drovo_wstring(u"1"), true));
    EXPECT_EQ(2.5f, RNC::ConvertWStringToFloat(drovo_wstring(u"2.5"), true));
    // Only as many characters as given are read.
    EXPECT_EQ(12.0, RNC::ConvertStringToDouble("123", 2, true));
}

// False and true are the two values of the parser switch that SetUp applies, so every TEST_P above
// runs once with each.
INSTANTIATE_TEST_SUITE_P(BothParsers, RealNumberConverterTest, ::testing::Values(false, true));

TEST(RealNumberConverter, CorrectlyRoundedPathUsesTheWholeText)
{
    // This test doesn't use the fixture, so it saves the switch here and restores it on its last
    // line.
    const bool saved = RNC::UseCorrectlyRoundedStringToDouble();
    RNC::SetUseCorrectlyRoundedStringToDouble(true);
    // A trailing space is left over after the number, and on this path that makes the whole text
    // invalid.
    EXPECT_EQ("StrToNumConvFailed", Raised([] { RNC::ConvertStringToDouble("1.5 ", true); }).m_key);
    // A NUL inside the counted text ends the number.
    EXPECT_EQ(1.5, RNC::ConvertStringToDouble("1.5\0x", 5, true));
    // Correctly rounded: a halfway case the fast parser need not get right.
    EXPECT_EQ(std::strtod("9007199254740993", nullptr), RNC::ConvertStringToDouble("9007199254740993", true));
    // A long text goes through a heap copy; the error number survives it.
    const std::string longText = "0." + std::string(400, '0') + "1e401";
    // An arbitrary marker: if the conversion left its own error number behind, the check after it
    // would no longer find 1234.
    errno = 1234;
    // The digit 1 stands at the 401st decimal place, so the value is 1e-401 times 1e401, which is
    // exactly 1. A parser that gave up on the long run of zeros, or cut the text short, would
    // return something else.
    EXPECT_EQ(1.0, RNC::ConvertStringToDouble(longText, true));
    EXPECT_EQ(1234, errno);
    RNC::SetUseCorrectlyRoundedStringToDouble(saved);
}

TEST(RealNumberConverter, DoubleTexts)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Fixed notation ends at the 17th decimal and drops trailing zeros: 1.5e-17 becomes
    // 0.00000000000000002 and 3.0000000000000004e-05 becomes 0.00003. Negative zero loses its
    // sign. The literal 99999.999999999993 is closest to the double 100000, so its text is exact.
    const Case cases[] = {
        {0.1, "0.1"},
        {1.1, "1.1000000000000001"},
        {1.0 / 3.0, "0.33333333333333332"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {-0.0, "0"},
        {0.0, "0"},
        {2147483647.0, "2147483647"},
        {2147483648.0, "2147483648"},
        {1e-17, "0.00000000000000001"},
        {1e-18, "1.0000000000000001e-18"},
        {1e-5, "0.00001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {-2147483647.0, "-2147483647"},
        {4294967296.5, "4294967296.5"},
        {-123456789012345678.0, "-1.2345678901234568e+17"},
        {5e-324, "4.9406564584124654e-324"},
        {1e300, "1.0000000000000001e+300"},
        {1e20, "1e+20"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "INFINITY"},
        {-std::numeric_limits<double>::infinity(), "-INFINITY"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        // The fixed-point range as written: many or few fraction digits, fractions ending in
        // zeros, the last digit rounded in double arithmetic (so 0.99999999999999989 reads
        // 0.99999999999999984) and the edges of the range.
        {0.25, "0.25"},
        {12345.25, "12345.25"},
        {1000000.75, "1000000.75"},
        {0.001, "0.001"},
        {0.000123456789, "0.000123456789"},
        {1.5e-10, "0.00000000015"},
        {0.99999999999999989, "0.99999999999999984"},
        {0.12345678901234568, "0.12345678901234568"},
        {2147483646.9999998, "2147483646.9999998"},
        {1.0000000000000002, "1.0000000000000002"},
        {1234567.0000000999, "1234567.0000000999"},
        {99999.999999999993, "100000"},
        {5.0000000000000009, "5.0000000000000009"},
        {1.5e-17, "0.00000000000000002"},
        {123456789.125, "123456789.125"},
        {7.0 / 3.0, "2.3333333333333335"},
        {-7.0 / 3.0, "-2.3333333333333335"},
        {1000000000.5, "1000000000.5"},
        {3.0000000000000004e-05, "0.00003"},
        {0.0625, "0.0625"},
        {0.0030000000000000001, "0.003"},
        {65536.00390625, "65536.00390625"},
        {6.9999999999999994e-16, "0.0000000000000007"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.text, RNC::ConvertDoubleToString(c.value)) << c.text;
        EXPECT_EQ(c.text, RNC::ConvertToString(c.value)) << c.text;
        EXPECT_EQ(drovo_wstring(c.text), RNC::ConvertDoubleToWString(c.value)) << c.text;
        char buffer[RNC::REAL_TEXT_BUFFER_SIZE];
        // The returned length leaves out the terminating NUL, just as strlen does.
        EXPECT_EQ(std::strlen(c.text), RNC::ConvertDoubleToCharArray(c.value, buffer)) << c.text;
        EXPECT_STREQ(c.text, buffer);
    }
}

TEST(RealNumberConverter, FloatTexts)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // Floats get nine significant digits where doubles get 17, so 0.1f shows its binary error as
    // 0.100000001. Neighbouring floats near 123456792 are 8 apart, yet nine digits still write
    // that value in full.
    const Case cases[] = {
        {1.5f, "1.5"},
        {0.1f, "0.100000001"},
        {1e-5f, "0.00001"},
        {std::numeric_limits<float>::max(), "3.40282347e+38"},
        {123456792.0f, "123456792"},
        {-std::numeric_limits<float>::infinity(), "-INFINITY"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.text, RNC::ConvertFloatToString(c.value)) << c.text;
        EXPECT_EQ(drovo_wstring(c.text), RNC::ConvertToWString(c.value)) << c.text;
        char buffer[RNC::REAL_TEXT_BUFFER_SIZE];
        EXPECT_EQ(std::strlen(c.text), RNC::ConvertFloatToCharArray(c.value, buffer)) << c.text;
        EXPECT_STREQ(c.text, buffer);
    }
}

TEST(RealNumberConverter, NaNOfAnyPayloadAndTheTest)
{
    // A quiet NaN, a NaN with only the lowest fraction bit set, and a negative one with all bits
    // set. The middle one is a single bit away from infinity, so a test that looked at the
    // exponent alone would confuse the two.
    const std::uint64_t payloads[] = {0x7FF8000000000000ULL, 0x7FF0000000000001ULL, 0xFFFFFFFFFFFFFFFFULL};
    for (std::uint64_t bits : payloads)
    {
        double value = 0.0;
        // Copying the bytes builds the exact bit pattern without any arithmetic that could change
        // the payload.
        std::memcpy(&value, &bits, sizeof(value));
        EXPECT_TRUE(IsNaN(value));
        EXPECT_EQ("NaN", RNC::ConvertDoubleToString(value));
    }
    float floatNaN = 0.0f;
    const std::uint32_t floatBits = 0xFF800001U;
    std::memcpy(&floatNaN, &floatBits, sizeof(floatNaN));
    EXPECT_TRUE(IsNaN(floatNaN));
    EXPECT_EQ("NaN", RNC::ConvertFloatToString(floatNaN));
    // Infinity has the same exponent bits as NaN and differs only in its zero fraction, so it's
    // the value most easily mistaken for one.
    EXPECT_FALSE(IsNaN(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(IsNaN(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(IsNaN(1.0));
}

TEST(RealNumberConverter, TextsMatchTheCRuntimeAndReadBack)
{
    // A null locale only queries the setting. snprintf and strtod use the decimal point of the
    // current locale, so the comparisons below hold only under "C".
    ASSERT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr));
    // The fixed seed gives the same 2000 patterns on every run, so a failure can be repeated.
    std::mt19937_64 random(20240309);
    for (int i = 0; i < 2000; ++i)
    {
        // Random bits spread the values evenly over the binary exponents, from the tiniest to the
        // largest doubles, which makes values inside the fixed-notation range rare.
        std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof(value));
        if (!std::isfinite(value))
        {
            continue;
        }
        const std::string text = RNC::ConvertDoubleToString(value);
        const double magnitude = std::fabs(value);
        // Only values outside the fixed range are compared with printf. Inside it the last digit
        // may differ: 0.1 is written "0.1", while "%.17g" gives "0.10000000000000001".
        if ((2147483647.0 < magnitude) || (magnitude < 1e-17))
        {
            EXPECT_EQ(CText("%.*g", 17, value), text);
        }
        // 17 significant digits read back to the same double; fixed notation below 1 keeps
        // only 17 fraction digits, so there fewer digits may be significant.
        if (1.0 <= magnitude)
        {
            EXPECT_EQ(value, std::strtod(text.c_str(), nullptr)) << text;
        }
        else
        {
            EXPECT_NEAR(value, std::strtod(text.c_str(), nullptr), 1e-17) << text;
        }
        const float single = static_cast<float>(value);
        // A finite double can overflow as a float, hence the second finite test. Floats from 1e-9
        // up to 1 are left out because fixed notation can drop significant digits there and the
        // text need not read back exactly.
        if (std::isfinite(single) && ((1.0f <= std::fabs(single)) || (std::fabs(single) < 1e-9f)))
        {
            const std::string floatText = RNC::ConvertFloatToString(single);
            EXPECT_EQ(single, std::strtof(floatText.c_str(), nullptr)) << floatText;
        }
    }
}

TEST(RealNumberConverter, BufferFormsWriteFromTheStartWithinTheSize)
{
    char buffer[40];
    std::memset(buffer, 'z', sizeof(buffer));
    // The result must be the buffer's own address, so the text begins at the first byte and not
    // somewhere further in.
    EXPECT_EQ(buffer, RNC::ConvertToString(-2.5, sizeof(buffer), buffer, false));
    EXPECT_STREQ("-2.5", buffer);
    // The text fills bytes 0 to 3 and its NUL byte 4, so byte 5 must still hold the filler.
    EXPECT_EQ('z', buffer[5]);

    // A buffer that exactly holds the text and its NUL is enough.
    char exact[5];
    EXPECT_EQ(4U, RNC::ConvertDoubleToCharArray(-2.5, exact, sizeof(exact)));
    EXPECT_STREQ("-2.5", exact);
    char word[4];
    EXPECT_EQ(3U, RNC::ConvertFloatToCharArray(std::numeric_limits<float>::quiet_NaN(), word, sizeof(word)));
    EXPECT_STREQ("NaN", word);
}

TEST(RealNumberConverterDeathTest, TooSmallBufferStopsBeforeWriting)
{
    // The text is never written past the buffer's size: a too-small buffer is a broken
    // precondition.
    EXPECT_DEATH(
        {
            char small[4];
            RNC::ConvertDoubleToCharArray(1.1, small, sizeof(small));
        },
        "");
    // "-INFINITY" needs 9 characters and a NUL, 10 bytes in all, so 8 are too few. The words are
    // held to the size just as digits are.
    EXPECT_DEATH(
        {
            char small[8];
            RNC::ConvertDoubleToCharArray(-std::numeric_limits<double>::infinity(), small, sizeof(small));
        },
        "");
    // The buffer is large enough here, so it is the last argument that stops the call; the
    // expected message names that parameter.
    EXPECT_DEATH(
        {
            char buffer[32];
            RNC::ConvertToString(1.0, sizeof(buffer), buffer, true);
        },
        "in_nullTerminate");
}
