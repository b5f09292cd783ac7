/*
 * Tests a decimal text to double conversion for exact rounding, for where parsing stops and for
 * leaving errno untouched. Fixed tables state the expected values directly, while the harder and
 * the generated inputs go through a helper that uses the C library's strtod as the reference. Two
 * more helpers build inputs: one finds a short text that reads back as a given double, the other
 * writes out the exact point halfway between two neighbouring doubles, where the smallest rounding
 * mistake changes the result.
 */
#include "Support/TypedDataWrapper/CorrectlyRoundedStrToDouble.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <random>
#include <string>

using namespace Drovo::Support;

namespace
{
    // glibc's strtod is correctly rounded; bits are compared so that signed zeros count.
    void ExpectSameAsStrtod(const std::string& in_text)
    {
        const char* end = nullptr;
        const double value = CorrectlyRoundedStrToDouble(in_text.c_str(), &end);
        // The "C" locale fixes the decimal point whatever locale the process runs in.
        static const locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        char* expectedEnd = nullptr;
        const double expected = strtod_l(in_text.c_str(), &expectedEnd, s_cLocale);
        std::uint64_t valueBits = 0;
        std::uint64_t expectedBits = 0;
        std::memcpy(&valueBits, &value, sizeof(value));
        std::memcpy(&expectedBits, &expected, sizeof(expected));
        EXPECT_EQ(expectedBits, valueBits) << in_text << ": got " << value << ", expected " << expected;
        // Both end pointers point into in_text's own buffer, so the offsets can be compared. A
        // parse that stops too early or too late fails even when the value happens to match.
        EXPECT_EQ(expectedEnd - in_text.c_str(), end - in_text.c_str()) << in_text;
    }

    // Tries 1 to 17 significant digits and stops at the first text that strtod reads back as the
    // same value; 17 digits are enough for any finite double. For 0.1 the first attempt, "0.1",
    // already matches.
    std::string Shortest(double in_value)
    {
        char text[40];
        for (int precision = 1; precision <= 17; ++precision)
        {
            std::snprintf(text, sizeof(text), "%.*g", precision, in_value);
            if (std::strtod(text, nullptr) == in_value)
            {
                break;
            }
        }
        return text;
    }

    // The exact decimal expansion of the midpoint between in_value and the next double up.
    std::string ExactMidpoint(double in_value)
    {
        const double up = std::nextafter(in_value, std::numeric_limits<double>::infinity());
        char text[1200];
        // The cast makes the addition run in long double, whose extra precision is needed to hold
        // the midpoint; in double the sum would round to one of the neighbours. 1100 decimals
        // cover the full expansion even for subnormals, and with the sign, point and exponent the
        // text still fits in 1200 bytes.
        std::snprintf(text, sizeof(text), "%.1100Le", (static_cast<long double>(in_value) + up) / 2);
        std::string result(text);
        // Trim the trailing zeros of the mantissa.
        const std::size_t e = result.find('e');
        std::string mantissa = result.substr(0, e);
        while (mantissa.back() == '0')
        {
            mantissa.pop_back();
        }
        return mantissa + result.substr(e);
    }
}

TEST(CorrectlyRoundedStrToDouble, KnownValues)
{
    EXPECT_EQ(0.1, CorrectlyRoundedStrToDouble("0.1"));
    EXPECT_EQ(1e23, CorrectlyRoundedStrToDouble("1e23"));
    EXPECT_EQ(0.0, CorrectlyRoundedStrToDouble("1e-400"));
    EXPECT_TRUE(std::signbit(CorrectlyRoundedStrToDouble("-1e-400")));
    EXPECT_TRUE(std::signbit(CorrectlyRoundedStrToDouble("-0")));
    EXPECT_EQ(std::numeric_limits<double>::infinity(), CorrectlyRoundedStrToDouble("1e309"));
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), CorrectlyRoundedStrToDouble("-1e309"));
    // An exponent this large does not fit in 32 bits, so it must saturate to infinity, or to zero
    // on the negative side, and not wrap round.
    EXPECT_EQ(std::numeric_limits<double>::infinity(), CorrectlyRoundedStrToDouble("1e99999999999"));
    EXPECT_EQ(0.0, CorrectlyRoundedStrToDouble("1e-99999999999"));
    EXPECT_EQ(0.0, CorrectlyRoundedStrToDouble("1e-19999"));
    EXPECT_EQ(1.0, CorrectlyRoundedStrToDouble("0000000000000000000000000000001"));
    // The 400 zeros and the exponent cancel out, so neither the digit count nor the exponent may
    // decide overflow or underflow alone.
    EXPECT_EQ(1.0, CorrectlyRoundedStrToDouble(("1" + std::string(400, '0') + "e-400").c_str()));
}

TEST(CorrectlyRoundedStrToDouble, ExtremesRoundTrip)
{
    // Covers both ends of the normal range and of the subnormal range. 9007199254740993 is 2^53 +
    // 1, which a double cannot hold, so that literal is already rounded to 9007199254740992.
    const double values[] = {
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        std::nextafter(std::numeric_limits<double>::min(), 0.0),
        5e-324 * 3,
        1.7976931348623155e308,
        2.2250738585072011e-308,
        9007199254740993.0,
        123456789012345678.0,
    };
    for (const double value : values)
    {
        const std::string text = Shortest(value);
        EXPECT_EQ(value, CorrectlyRoundedStrToDouble(text.c_str())) << text;
        // Leading blanks and the sign must be accepted; multiplying by -1.0 turns the result back
        // for the comparison.
        EXPECT_EQ(value, CorrectlyRoundedStrToDouble(("  -" + text).c_str()) * -1.0) << text;
    }
}

TEST(CorrectlyRoundedStrToDouble, HalfwayCasesGoToEvenAndOneMoreDigitDecides)
{
    const double values[] = {
        1.0, 9007199254740992.0, 0.1, 1e-300, 1e300, 4.9406564584124654e-324, 2.2250738585072009e-308, 123.456};
    for (const double value : values)
    {
        const std::string midpoint = ExactMidpoint(value);
        ExpectSameAsStrtod(midpoint);
        const std::size_t e = midpoint.find('e');
        // Far beyond 17 digits, the final 1 puts the text just above the midpoint, so it must
        // round up and not to even.
        ExpectSameAsStrtod(midpoint.substr(0, e) + "0000000000000000000001" + midpoint.substr(e));
        // Just below the midpoint: the long tail decides in the other direction.
        std::string below = midpoint.substr(0, e);
        // The last character is a nonzero digit because the zeros were trimmed, so lowering it by
        // one gives another digit. After 9007199254740992 the midpoint 9.007199254740993e+15
        // becomes 9.00719925474099299...e+15, which must round down.
        below.back() = static_cast<char>(below.back() - 1);
        ExpectSameAsStrtod(below + "99999999999999999999" + midpoint.substr(e));
    }
}

TEST(CorrectlyRoundedStrToDouble, AgreesWithStrtodOnHardAndLongInputs)
{
    // Several texts sit on either side of a rounding limit. 2.4703282292062327e-324 is just under
    // half the smallest subnormal and gives zero, while the same text ending in 8 gives that
    // subnormal. Likewise 1.7976931348623158e308 is still the largest double and
    // 1.7976931348623159e308 is infinity.
    const char* texts[] = {
        "2.2250738585072011e-308",
        "2.2250738585072012e-308",
        "4.9406564584124654e-324",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "9007199254740993",
        "9007199254740993.0000000000000000000000000000001",
        "7.038531e-26",
        "8.533e+68",
        "4.1006e-184",
        "9.998e+307",
        "9.9538452227e-280",
        "6.47660115e-260",
        "7.4e+47",
        "5.92e+48",
        "7.35e+66",
        "8.32116e+55",
        "1e22",
        "1e23",
        "123456789012345e10",
        "0.000000000000000000000000000000000000000001e42",
        "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633028641"
        "66928879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700698555713669"
        "59622842914819860834936475292719074168444365510704342711559699508093042880177904174497791."
        "9999999999999999999999999999999999999999999999999999999999999999999999",
    };
    for (const char* text : texts)
    {
        ExpectSameAsStrtod(text);
    }
    // Every power of ten, and long digit strings built from it.
    for (int exponent = -330; exponent <= 310; ++exponent)
    {
        ExpectSameAsStrtod("1e" + std::to_string(exponent));
        ExpectSameAsStrtod("8.9884656743115795386e" + std::to_string(exponent));
        // The 61 digits form an integer, so lowering the exponent by 60 keeps the value near 3.33
        // times 10^exponent.
        ExpectSameAsStrtod("3" + std::string(60, '3') + "e" + std::to_string(exponent - 60));
    }
}

TEST(CorrectlyRoundedStrToDouble, SyntaxAndEndPosition)
{
    struct Case
    {
        const char* text;
        double value;
        std::ptrdiff_t end;
    };
    // The end is the offset of the first unread character, or 0 if no number was found, even after
    // blanks. An exponent without digits is left unread, so "1e+" ends at 1. The words inf and nan
    // and hexadecimal are not accepted here, unlike in strtod, which is why these cases have their
    // own table.
    const Case cases[] = {
        {" \t12", 12.0, 4}, {"+12", 12.0, 3},  {"12abc", 12.0, 2},  {"1e", 1.0, 1},
        {"1e+", 1.0, 1},    {"1e-x", 1.0, 1},  {"1.5E2", 150.0, 5}, {".5", 0.5, 2},
        {"5.", 5.0, 2},     {"1.2.3", 1.2, 3}, {"", 0.0, 0},        {"-", 0.0, 0},
        {"+", 0.0, 0},      {".", 0.0, 0},     {"  .e5", 0.0, 0},   {"abc", 0.0, 0},
        {"inf", 0.0, 0},    {"nan", 0.0, 0},   {"0x10", 0.0, 1},    {"1e000000000000000005", 1e5, 20},
    };
    for (const Case& c : cases)
    {
        const char* end = nullptr;
        EXPECT_EQ(c.value, CorrectlyRoundedStrToDouble(c.text, &end)) << c.text;
        EXPECT_EQ(c.end, end - c.text) << c.text;
    }
}

TEST(CorrectlyRoundedStrToDouble, LeavesErrnoAlone)
{
    // These inputs give a subnormal, an overflow and an underflow to zero, results for which
    // strtod may set ERANGE.
    errno = 0;
    CorrectlyRoundedStrToDouble("1e-320");
    CorrectlyRoundedStrToDouble("1e400");
    CorrectlyRoundedStrToDouble("2.4703282292062327e-324");
    EXPECT_EQ(0, errno);
}

// Random significands of 1 to 40 digits with the point anywhere and exponents from below the
// smallest subnormal to beyond the largest double; a fixed seed makes a failure repeatable.
TEST(CorrectlyRoundedStrToDouble, AgreesWithStrtodOnGeneratedInputs)
{
    std::mt19937_64 generator(20261213);
    std::uniform_int_distribution<int> digitCount(1, 40);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> coin(0, 1);
    // The decimal exponent of the leading digit: 10^-345 is below half the smallest subnormal and
    // 10^310 above the largest double, so both ends round to zero and infinity as well.
    std::uniform_int_distribution<int> magnitude(-345, 310);
    for (int i = 0; i < 4000; ++i)
    {
        const int count = digitCount(generator);
        std::string digits;
        // The first digit must not be zero, or the magnitude worked out below would be wrong.
        digits += static_cast<char>('1' + digit(generator) % 9);
        for (int d = 1; d < count; ++d)
        {
            digits += static_cast<char>('0' + digit(generator));
        }
        // Both ends are possible: 0 gives "0." before the digits and count gives a trailing point.
        // With the point at 2 and a magnitude of 10, the exponent becomes 9, so the leading digit
        // stands at 10^10.
        std::uniform_int_distribution<int> pointAt(0, count);
        const int point = pointAt(generator);
        // Leading digit at 10^(point - 1) before the exponent: choose the exponent that puts it at
        // the wanted magnitude.
        const int exponent = magnitude(generator) - (point - 1);
        std::string text = coin(generator) ? "-" : "";
        text += (0 == point) ? "0." + digits : digits.substr(0, point) + "." + digits.substr(point);
        text += (coin(generator) ? "e" : "E") + std::to_string(exponent);
        ExpectSameAsStrtod(text);
    }
}
