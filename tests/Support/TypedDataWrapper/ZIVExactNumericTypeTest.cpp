/*
 * Checks an exact decimal number type, from parsing and binary conversion through scaling and
 * arithmetic to getters, keys, hashes and ODBC structures. Values are mostly built from text and
 * compared as text, because equality ignores the scale and would not notice 1.50 where 1.5 was
 * expected. Getters, parsing and conversions come in forms that raise and in forms that report
 * through a flag or an invalid mark, and both are exercised. Several limits recur: 134 digits for
 * a value, 38 significant digits for the default ODBC conversion and 55 bytes for a binary image.
 * Each test builds its own values, so none depends on another having run.
 */
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include "Support/drovo_wstring.h"
#include "ValueTestSupport.h"

#include <sqltypes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace Drovo::Support;
using Drovo::Support::ValueTest::Raised;
using Drovo::Support::ValueTest::RaisedKey;
using ZIV = ZIVExactNumericType;

namespace
{
    // Strict parsing: a bad literal raises, which the error tests use and the other tests rely on
    // to expose typing mistakes.
    ZIV N(const char* in_text)
    {
        return ZIV(in_text, true);
    }

    // Builds the string from the returned length, so it does not depend on a terminating zero in
    // the buffer.
    std::string Key(const ZIV& in_value)
    {
        char buffer[ZIV::MAX_CHAR_KEY_LENGTH];
        return std::string(buffer, static_cast<std::size_t>(in_value.ToCharKey(buffer)));
    }

    // Exact text and scale: "1.50" is not "1.5".
    void ExpectExact(const char* in_expected, const ZIV& in_value)
    {
        EXPECT_EQ(in_expected, in_value.ToString()) << in_expected;
    }
}

TEST(ZIVExactNumericType, ParsesTexts)
{
    struct Case
    {
        const char* text;
        const char* printed;
        // Only a non-zero fraction loses its leading zero: -0.50 becomes -.50, but 0.000 stays
        // whole.
        const char* printedWithoutLeadingZero;
        // Digits after the point, or a negative count of whole-number zeros kept as a power of
        // ten: 1200 is 12 with scale -2.
        std::int32_t scale;
        // Counts the zeros held in the scale as well: 1200 has 4 although only 12 is stored, and
        // 0.0012 has 4 because its scale is 4.
        std::int32_t precision;
        // Leaves out a leading zero and trailing fraction zeros, so 1.5 and 1.50 share one key.
        const char* key;
    };
    // An exponent is subtracted from the scale of the digits before it. 1.5E-3 starts at scale 1
    // and ends at 4; -120e+1 is 12 with scale -1 and ends at -2.
    const Case cases[] = {
        {"0.000", "0.000", "0.000", 3, 3, "0"},
        {"1200", "1200", "1200", -2, 4, "1200"},
        {"-0.50", "-0.50", "-.50", 2, 2, "-.5"},
        {"1.50", "1.50", "1.50", 2, 3, "1.5"},
        {"+12.", "12", "12", 0, 2, "12"},
        {"0.", "0", "0", 0, 1, "0"},
        {".5", "0.5", ".5", 1, 1, ".5"},
        {"00.00", "0.00", "0.00", 2, 2, "0"},
        {"0.0012", "0.0012", ".0012", 4, 4, ".0012"},
        {"-", "0", "0", 0, 1, "0"},
        {"1e5", "100000", "100000", -5, 6, "100000"},
        {"1.5E-3", "0.0015", ".0015", 4, 4, ".0015"},
        {"-120e+1", "-1200", "-1200", -2, 4, "-1200"},
        {"007", "7", "7", 0, 1, "7"},
        {"12x", nullptr, nullptr, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        if (nullptr == c.printed)
        {
            continue;
        }
        const ZIV value = N(c.text);
        EXPECT_EQ(c.printed, value.ToString(true)) << c.text;
        EXPECT_EQ(c.printedWithoutLeadingZero, value.ToString(false)) << c.text;
        EXPECT_EQ(c.scale, value.GetScale()) << c.text;
        EXPECT_EQ(c.precision, value.GetPrecision()) << c.text;
        EXPECT_EQ(c.key, Key(value)) << c.text;
        EXPECT_TRUE(value.IsValidNumber());
    }
    EXPECT_TRUE(N("-0.50").HasFractionalPart());
    // The digits decide, not the scale: 1.00 has scale 2 and no fractional part.
    EXPECT_FALSE(N("1.00").HasFractionalPart());
    EXPECT_FALSE(N("1200").HasFractionalPart());
    ExpectExact("3.25", ZIV(drovo_wstring(u"3.25"), true));
    ExpectExact("-7", ZIV(std::string("-7"), true));
}

TEST(ZIVExactNumericType, RefusesBadTexts)
{
    struct Case
    {
        const char* text;
        const char* key;
    };
    // Signs, points and exponents are refused when doubled or incomplete, and blanks are not
    // skipped. 1e99999 counts as bad text, whereas 10e32767 is well formed and only out of range.
    const Case cases[] = {
        {"", "ZIVNumericStringError"},    {"1.2.3", "ZIVNumericStringError"},        {"1e", "ZIVNumericStringError"},
        {"1x", "ZIVNumericStringError"},  {" 1", "ZIVNumericStringError"},           {"abc", "ZIVNumericStringError"},
        {".", "ZIVNumericStringError"},   {"1e99999", "ZIVNumericStringError"},      {"1e5x", "ZIVNumericStringError"},
        {"--1", "ZIVNumericStringError"}, {"10e32767", "ZIVNumericOutOfRangeError"},
    };
    for (const Case& c : cases)
    {
        const auto error = Raised([&] { N(c.text); });
        EXPECT_EQ(c.key, error.m_key) << c.text;
        ASSERT_EQ(2U, error.m_parameters.size()) << c.text;
        EXPECT_EQ(c.text, error.m_parameters[0]);
        EXPECT_EQ("ToString", error.m_parameters[1]);
        // The same text without raising gives a value marked invalid, which callers must test for
        // themselves.
        const ZIV lenient(std::string(c.text), false);
        EXPECT_FALSE(lenient.IsValidNumber()) << c.text;
    }
    // 134 digits are the most a value holds; one more is out of range in strict mode and marks the
    // value invalid in lenient mode.
    const std::string digits134(134, '9');
    EXPECT_EQ(digits134, N(digits134.c_str()).ToString());
    const std::string digits135 = "1" + digits134;
    EXPECT_EQ("ZIVNumericOutOfRangeError", RaisedKey([&] { N(digits135.c_str()); }));
    EXPECT_FALSE(ZIV(digits135, false).IsValidNumber());
    // Trailing zeros of a whole number are no digits; those of a fraction are.
    EXPECT_EQ(-1, N(("1" + std::string(200, '0')).c_str()).GetScale() + 199);
    // The 1 and its 134 fraction zeros make 135 digits.
    EXPECT_EQ("ZIVNumericOutOfRangeError", RaisedKey([] { N(("1." + std::string(134, '0')).c_str()); }));
    // This needs a scale of 32768, one past the 16-bit signed maximum, and is reported as bad text
    // rather than as out of range.
    EXPECT_EQ("ZIVNumericStringError", RaisedKey([] { N(("0." + std::string(32768, '1')).c_str()); }));
    // A copy of an invalid value is valid; assignment keeps the mark.
    const ZIV invalid("x", false);
    EXPECT_TRUE(ZIV(invalid).IsValidNumber());
    ZIV assigned;
    assigned = invalid;
    EXPECT_FALSE(assigned.IsValidNumber());
}

TEST(ZIVExactNumericType, IntegerGetters)
{
    // Starts as true so the first call has to clear it; a getter that only ever set the flag would
    // fail here.
    bool outOfRange = true;
    EXPECT_EQ(0, N("-0.50").GetInt32(outOfRange));
    EXPECT_FALSE(outOfRange);
    // The fraction is dropped before the range check: -0.50 becomes 0 and fits an unsigned type,
    // while -1.5 becomes -1 and does not.
    EXPECT_EQ(0U, N("-0.50").GetUInt32(outOfRange));
    EXPECT_FALSE(outOfRange);
    EXPECT_EQ(0U, N("-1.5").GetUInt32(outOfRange));
    EXPECT_TRUE(outOfRange);
    EXPECT_EQ(-1, N("-1.9").GetInt8());
    EXPECT_EQ(127, N("127.99").GetInt8());
    EXPECT_EQ(-128, N("-128").GetInt8());
    // With a flag the getter returns 0 and does not raise, so a 0 means something only after the
    // flag has been read.
    EXPECT_EQ(0, N("128").GetInt8(outOfRange));
    EXPECT_TRUE(outOfRange);
    EXPECT_EQ(255U, N("255").GetUInt8());
    EXPECT_EQ(-32768, N("-32768").GetInt16());
    EXPECT_EQ(65535U, N("65535").GetUInt16());
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), N("-2147483648").GetInt32());
    EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), N("-9223372036854775808").GetInt64());
    // The .9 must go before the comparison with the maximum, or this value would count as too
    // large.
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), N("18446744073709551615.9").GetUInt64());
    EXPECT_EQ(1200, N("12e2").GetInt32());
    EXPECT_EQ(0, N("1e300").GetInt64(outOfRange));
    EXPECT_TRUE(outOfRange);
    // A tiny value is simply 0 as an integer, not out of range, in contrast to the float getter
    // for 1e-60.
    EXPECT_EQ(0, N("1e-300").GetInt64(outOfRange));
    EXPECT_FALSE(outOfRange);

    const auto error = Raised([] { N("-1.5").GetUInt32(); });
    EXPECT_EQ("ZIVNumericOutOfRangeError", error.m_key);
    ASSERT_EQ(2U, error.m_parameters.size());
    EXPECT_EQ("-1.5", error.m_parameters[0]);
    // The second parameter names the target type, so each getter passes its own word.
    EXPECT_EQ("uint32", error.m_parameters[1]);
    EXPECT_EQ("int16", Raised([] { N("40000").GetInt16(); }).m_parameters.at(1));
}

TEST(ZIVExactNumericType, RealGettersMatchTheCRuntime)
{
    // Includes a double below the normal range, the largest double, a value near the largest float
    // and one below the float's normal range, where rounding is hardest to get right.
    const char* const texts[] = {"0.1",          "-1.5",     "123456789012345678901234567890",
                                 "1e-300",       "2.5e-320", "1.7976931348623157e308",
                                 "3.4028234e38", "1e-40",    "-0.000123"};
    for (const char* text : texts)
    {
        // Compared for equality without tolerance, so the conversion must round to the same bits
        // as strtod.
        EXPECT_EQ(std::strtod(text, nullptr), N(text).GetDouble()) << text;
        bool outOfRange = false;
        const float single = N(text).GetSingle(outOfRange);
        const float expected = std::strtof(text, nullptr);
        // Skips texts a float cannot hold, where strtof gives infinity or turns a non-zero value
        // into 0. For 1e-300 strtof returns 0 but strtod does not, so the row is left out; the
        // flag for such values is checked below.
        if (!std::isinf(expected) && ((0.0f != expected) || (0.0 == std::strtod(text, nullptr))))
        {
            EXPECT_FALSE(outOfRange) << text;
            EXPECT_EQ(expected, single) << text;
        }
    }
    bool outOfRange = false;
    // Too large a value gives 0 with the flag set, never infinity.
    EXPECT_EQ(0.0, N("1e309").GetDouble(outOfRange));
    EXPECT_TRUE(outOfRange);
    EXPECT_EQ(0.0f, N("1e39").GetSingle(outOfRange));
    EXPECT_TRUE(outOfRange);
    // A non-zero value that would vanish in a float is out of range too.
    EXPECT_EQ(0.0f, N("1e-60").GetSingle(outOfRange));
    EXPECT_TRUE(outOfRange);
    EXPECT_EQ("double", Raised([] { N("-1e400").GetDouble(); }).m_parameters.at(1));
    EXPECT_EQ("single", Raised([] { N("1e40").GetSingle(); }).m_parameters.at(1));
}

TEST(ZIVExactNumericType, FromBinaryFloatingPoint)
{
    // A double is taken with 17 significant digits and a float with 9, trailing zeros included:
    // -2.5 gets 16 fraction digits after its 2.
    ExpectExact("0.10000000000000001", ZIV(0.1));
    EXPECT_EQ(17, ZIV(0.1).GetPrecision());
    ExpectExact("-2.5000000000000000", ZIV(-2.5));
    ExpectExact("0", ZIV(-0.0));
    // Negative zero loses its sign.
    EXPECT_TRUE(ZIV(-0.0).IsNonNegative());
    ExpectExact("0.100000001", ZIV(0.1f));
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 500; ++i)
    {
        std::uint64_t bits = random();
        double value = 0.0;
        // Random bit patterns reach very large and very small exponents, which a uniform range of
        // values would hardly touch.
        std::memcpy(&value, &bits, sizeof(value));
        // The constructor raises on infinity and NaN, which a later test covers.
        if (!std::isfinite(value))
        {
            continue;
        }
        // 17 significant digits identify the double.
        EXPECT_EQ(value, ZIV(value).GetDouble()) << value;
        const float single = static_cast<float>(value);
        // Floats below the smallest normal one are left out of the round trip, as are doubles that
        // turn into 0 or infinity.
        if (std::isfinite(single) && (std::numeric_limits<float>::min() <= std::fabs(single)))
        {
            EXPECT_EQ(single, ZIV(single).GetSingle()) << single;
        }
    }
    ZIV assigned;
    assigned = 1.5f;
    ExpectExact("1.50000000", assigned);
}

TEST(ZIVExactNumericType, InfinityAndNaNAreNoNumbers)
{
    const double specials[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    // Same order as the specials above; the loop pairs them by index.
    const char* const words[] = {"INFINITY", "-INFINITY", "NaN"};
    for (int i = 0; i < 3; ++i)
    {
        const auto error = Raised([&] { ZIV value(specials[i]); });
        EXPECT_EQ("ZIVNumericOutOfRangeError", error.m_key);
        EXPECT_EQ(words[i], error.m_parameters.at(0));
        EXPECT_EQ("double", error.m_parameters.at(1));
        EXPECT_EQ("ZIVNumericOutOfRangeError", RaisedKey([&] { ZIV value(static_cast<float>(specials[i])); }));
    }
    ZIV kept = N("4.5");
    // The check has to precede the change, so a refused assignment keeps the old 4.5.
    EXPECT_EQ("ZIVNumericOutOfRangeError", RaisedKey([&] { kept = std::numeric_limits<double>::infinity(); }));
    ExpectExact("4.5", kept);
}

TEST(ZIVExactNumericType, ScaleChanges)
{
    ZIV value = N("123.456");
    bool truncated = false;
    // The arguments are precision and scale. Surplus digits are cut, not rounded: 123.456 becomes
    // 123.45, and the flag reports the loss.
    value.Adjust(5, 2, &truncated);
    ExpectExact("123.45", value);
    EXPECT_TRUE(truncated);

    ZIV rescaledFirst = N("123.456");
    // An error does not imply an unchanged value. Here the scale is cut to 2 before the five
    // digits of 123.45 prove too many for precision 4; with precision 1 below, the call is refused
    // before anything changes.
    EXPECT_EQ("ZIVNumericOutOfRangeError", RaisedKey([&] { rescaledFirst.Adjust(4, 2); }));
    ExpectExact("123.45", rescaledFirst);
    ZIV untouched = N("123.456");
    const auto error = Raised([&] { untouched.Adjust(1, 2); });
    EXPECT_EQ("ZIVNumericOutOfRangeError", error.m_key);
    EXPECT_EQ("Adjust", error.m_parameters.at(1));
    ExpectExact("123.456", untouched);

    struct Case
    {
        const char* text;
        std::int16_t scale;
        const char* rounded;
        const char* truncatedText;
    };
    // Rounding looks at the first dropped digit and goes away from zero on 5: -0.25 gives -0.3,
    // but 0.05 at scale 0 gives 0. A carry may add a digit, as in 9.99 to 10.0. A negative scale
    // works on whole digits, so 1250 at -2 gives 1300 or, truncated, 1200. A larger scale pads
    // with zeros.
    const Case cases[] = {
        {"0.25", 1, "0.3", "0.2"},  {"-0.25", 1, "-0.3", "-0.2"}, {"0.24", 1, "0.2", "0.2"},
        {"9.99", 1, "10.0", "9.9"}, {"0.5", 0, "1", "0"},         {"0.05", 0, "0", "0"},
        {"0.0004", 0, "0", "0"},    {"1.5", 3, "1.500", "1.500"}, {"1250", -2, "1300", "1200"},
    };
    for (const Case& c : cases)
    {
        ZIV rounded = N(c.text);
        rounded.Round(c.scale);
        ExpectExact(c.rounded, rounded);
        EXPECT_EQ(c.scale, rounded.GetScale());
        ZIV cut = N(c.text);
        cut.Truncate(c.scale);
        ExpectExact(c.truncatedText, cut);
    }

    ZIV scaled = N("1.25");
    // Returns whether digits were lost: padding to 1.2500 loses none, cutting to 1.2 does.
    EXPECT_FALSE(scaled.SetScale(4));
    ExpectExact("1.2500", scaled);
    EXPECT_TRUE(scaled.SetScale(1));
    ExpectExact("1.2", scaled);
    ZIV fractionOnly = N("1200.5");
    // Only the fraction and two whole-number zeros go, which is allowed. For 1234 the same scale
    // would drop the 34, so it raises instead.
    EXPECT_TRUE(fractionOnly.SetScale(-2));
    ExpectExact("1200", fractionOnly);
    ZIV integerDigits = N("1234");
    const auto scaleError = Raised([&] { integerDigits.SetScale(-2); });
    EXPECT_EQ("ZIVNumericArithmeticError", scaleError.m_key);
    EXPECT_EQ("SetScale", scaleError.m_parameters.at(1));
    // 130 digits with 10 more fraction places would need 140, past the limit of 134. Round meets
    // the same limit when it pads.
    ZIV wide(std::string(130, '9'), true);
    EXPECT_EQ("ZIVNumericArithmeticError", RaisedKey([&] { wide.SetScale(10); }));
    EXPECT_EQ("ZIVNumericArithmeticError", RaisedKey([&] { wide.Round(10); }));

    ZIV shifted = N("12.5");
    // The point moves through the scale. The 4 returned equals the number of digits in 1250.
    EXPECT_EQ(4, shifted.MultiplyByTenToThePowerOf(2));
    ExpectExact("1250", shifted);
    EXPECT_EQ("ZIVNumericArithmeticError", RaisedKey([&] { shifted.MultiplyByTenToThePowerOf(200); }));
}

TEST(ZIVExactNumericType, Arithmetic)
{
    // A sum takes the larger scale of its operands, even when it is zero (0.0), and a product adds
    // the scales: 1.5 times -2.0 is -3.00. A remainder keeps the sign of the dividend, so -7 % 2
    // is -1.
    ExpectExact("3.75", N("1.5") + N("2.25"));
    ExpectExact("-0.75", N("1.5") - N("2.25"));
    ExpectExact("0.0", N("-1.5") + N("1.5"));
    ExpectExact("1200.5", N("12e2") + N("0.5"));
    ExpectExact("-3.00", N("1.5") * N("-2.0"));
    ExpectExact("1", N("10") / N("10"));
    ExpectExact("2.0", N("7") % N("2.5"));
    ExpectExact("-1", N("-7") % N("2"));
    ExpectExact("2", N("2") % N("7"));
    ExpectExact("0", N("0") / N("3"));
    ExpectExact("3.5", N("1.5") + 2);
    ExpectExact("4.5", N("1.5") * 3);
    // 4000000000 does not fit a signed 32-bit integer, so this fails if the operand is narrowed on
    // the way.
    ExpectExact("6000000000.0", N("1.5") * std::int64_t{4000000000});

    const ZIV third = N("1") / N("3");
    // An endless quotient stops at 133 fraction digits, one below the digit limit.
    EXPECT_EQ(133, third.GetScale());
    EXPECT_EQ("0." + std::string(133, '3'), third.ToString());
    // Compared by value, which leaves the scale of the quotient open.
    EXPECT_EQ(N("2.5"), N("10") / std::uint64_t{4});
    EXPECT_EQ(N("-0.5"), N("1") / N("-2"));

    // Runs through 1.5, 1.25, 5, 2.5, 3.5 and 7, and the remainder by 4 then leaves 3.
    ZIV accumulator = N("1");
    accumulator += N("0.5");
    accumulator -= N("0.25");
    accumulator *= N("4");
    accumulator /= N("2");
    accumulator += 1;
    accumulator *= 2;
    EXPECT_EQ(N("7"), accumulator);
    accumulator %= N("4");
    EXPECT_EQ(N("3"), accumulator);
    ZIV negated = N("3");
    // As with the date type, unary minus works in place and returns its operand.
    EXPECT_EQ(&negated, &(-negated));
    ExpectExact("-3", negated);

    // Too wide to align, division and remainder by zero (also of a zero dividend).
    const ZIV wide(std::string(134, '9'), true);
    // Aligning to one fraction digit would add a 135th digit to the 134 nines.
    EXPECT_EQ("ZIVNumericArithmeticError", RaisedKey([&] { wide + N("0.1"); }));
    EXPECT_EQ("ZIVNumericArithmeticError", RaisedKey([&] { wide* wide; }));
    EXPECT_EQ("InvalidArgumentParam", RaisedKey([] { N("1") / N("0.00"); }));
    // The divisor is checked even when the dividend is 0, although 0 divided by 3 needs no real
    // division.
    EXPECT_EQ("InvalidArgumentParam", RaisedKey([] { N("0") / N("0"); }));
    EXPECT_EQ("InvalidArgumentParam", RaisedKey([] { N("0") % N("0"); }));
    EXPECT_EQ("ZIVNumericOutOfRangeError", RaisedKey([&] { wide % N("1e-10"); }));
}

TEST(ZIVExactNumericType, ComparesAcrossScalesAndHashesAlike)
{
    // Ascending order matters, since the expected result below is derived from the two indexes.
    // Scales and signs are mixed so that alignment takes part in the comparison.
    const char* const ordered[] = {"-1e10", "-100", "-1.5", "-0.001", "0", "0.001", "1.4999", "1.5", "2", "1e10"};
    const std::size_t count = sizeof(ordered) / sizeof(ordered[0]);
    for (std::size_t i = 0; i < count; ++i)
    {
        for (std::size_t j = 0; j < count; ++j)
        {
            const std::int32_t expected = (i < j) ? -1 : ((j < i) ? 1 : 0);
            // Requires exactly -1, 0 or 1 for both orders of a pair and for a value against
            // itself.
            EXPECT_EQ(expected, ZIV::Compare(N(ordered[i]), N(ordered[j]))) << ordered[i] << " vs " << ordered[j];
        }
    }
    const char* const equalPairs[][2] = {
        {"1.5", "1.50"}, {"1E2", "100"}, {"0", "-0.000"}, {"-2.500", "-2.5"}, {"12e-1", "1.2"}};
    for (const auto& pair : equalPairs)
    {
        EXPECT_EQ(N(pair[0]), N(pair[1])) << pair[0];
        EXPECT_EQ(Key(N(pair[0])), Key(N(pair[1]))) << pair[0];
        // Equal values must hash alike whatever their scale, or a hash table would miss 1.50 when
        // it holds 1.5.
        EXPECT_EQ(N(pair[0]).Hash(11), N(pair[1]).Hash(11)) << pair[0];
    }
    EXPECT_NE(N("1.5").Hash(11), N("1.6").Hash(11));
    EXPECT_NE(N("1.5").Hash(11), N("1.5").Hash(12));
    EXPECT_TRUE(N("2") > 1);
    EXPECT_TRUE(N("-2") < -1);
    EXPECT_TRUE(N("1.0") == 1);
    EXPECT_TRUE(N("1.0") >= 1);
    EXPECT_TRUE(N("0.9") <= 1);
    EXPECT_TRUE(N("0.9") != 1);
    // A value too wide for a short key.
    EXPECT_EQ("X", Key(N("1e-140")));
    // 1e133 parses as a number of 134 digits but still gets the placeholder key, so values sharing
    // "X" need not be equal.
    EXPECT_EQ("X", Key(N("1e133")));
    // Comparison does not go through the key: these two are ordered correctly although they are as
    // small as values that have none.
    EXPECT_EQ(ZIV::Compare(N("1e-200"), N("1e-201")), 1);
}

TEST(ZIVExactNumericType, OdbcNumericStructures)
{
    SQL_NUMERIC_STRUCT numeric{};
    // Both flags start as true to prove that a successful conversion clears them.
    bool outOfRange = true;
    bool truncated = true;
    // The return value is the scale written to the structure.
    EXPECT_EQ(2, N("-123.45").ToSqlNumericStruct(numeric, outOfRange, truncated));
    EXPECT_FALSE(outOfRange);
    EXPECT_FALSE(truncated);
    // In ODBC a sign of 0 means negative and 1 means positive.
    EXPECT_EQ(0, numeric.sign);
    EXPECT_EQ(2, numeric.scale);
    EXPECT_EQ(5, numeric.precision);
    // The magnitude is stored low byte first: 12345 is 0x3039, giving 0x39 and then 0x30.
    EXPECT_EQ(12345 & 0xFF, numeric.val[0]);
    EXPECT_EQ(12345 >> 8, numeric.val[1]);
    ExpectExact("-123.45", ZIV(numeric));
    // An explicit scale replaces the 2 in the structure, so the same digits read as -1.2345.
    ExpectExact("-1.2345", ZIV(numeric, 4));

    EXPECT_EQ(3, N("0.005").ToSqlNumericStruct(numeric, outOfRange, truncated));
    // One significant digit, yet precision 3, because the precision must not fall below the scale.
    EXPECT_EQ(3, numeric.precision);
    EXPECT_EQ(1, numeric.sign);

    // 39 significant digits with a fraction: cut to 38, the dropped digit reported.
    const ZIV wide39 = N("1234567890123456789012345678901234567.89");
    EXPECT_EQ(1, wide39.ToSqlNumericStruct(numeric, outOfRange, truncated));
    EXPECT_FALSE(outOfRange);
    EXPECT_TRUE(truncated);
    ExpectExact("1234567890123456789012345678901234567.8", ZIV(numeric));
    // Integer digits are never cut away: too many of them is out of range.
    N("123456789012345678901234567890123456789.5").ToSqlNumericStruct(numeric, outOfRange, truncated);
    EXPECT_TRUE(outOfRange);
    // 1e40 stores a single digit but has 41 once written out, so its short form does not help it
    // fit.
    N("1e40").ToSqlNumericStruct(numeric, outOfRange, truncated);
    EXPECT_TRUE(outOfRange);
    // The scale field is a signed byte and stops at 127. The only digit of 1e-130 lies beyond
    // that, so it is lost and reported as truncated, not as out of range.
    EXPECT_EQ(127, N("1e-130").ToSqlNumericStruct(numeric, outOfRange, truncated));
    EXPECT_TRUE(truncated);

    N("123.456").ToSqlNumericStruct(numeric, 300, 2, outOfRange, truncated);
    EXPECT_FALSE(outOfRange);
    EXPECT_TRUE(truncated);
    // The requested precision of 300 is capped at 127.
    EXPECT_EQ(127, numeric.precision);
    EXPECT_EQ(2, numeric.scale);
    ExpectExact("123.45", ZIV(numeric));
    // 123.45 needs five digits, so precision 4 cannot hold it even after the cut.
    N("123.456").ToSqlNumericStruct(numeric, 4, 2, outOfRange, truncated);
    EXPECT_TRUE(outOfRange);
    // Scale -2 would discard the 34, and losing whole digits is out of range. 1200 loses only
    // zeros and is stored as 12.
    N("1234").ToSqlNumericStruct(numeric, 5, -2, outOfRange, truncated);
    EXPECT_TRUE(outOfRange);
    N("1200").ToSqlNumericStruct(numeric, 5, -2, outOfRange, truncated);
    EXPECT_FALSE(outOfRange);
    EXPECT_EQ(12, numeric.val[0]);

    const auto allocated = N("-9.5").ToSqlNumericStruct();
    // Must hold before the structure is dereferenced on the next line.
    ASSERT_TRUE(allocated.Get() != nullptr);
    ExpectExact("-9.5", ZIV(*allocated));
}

TEST(ZIVExactNumericType, ByteImagesAndWords)
{
    const std::uint8_t bytes[] = {0x39, 0x30};
    // The bytes come low byte first and make 12345. After the length follow the sign, where false
    // is negative, the scale, and whether a failure raises.
    ExpectExact("-123.45", ZIV(bytes, 2, false, 2, true));
    const std::uint32_t words[] = {0, 1};
    // Words also come lowest first, so {0, 1} is 2 to the power of 32. Here the scale precedes the
    // sign, which is given as 1 or -1.
    ExpectExact("4294967296", ZIV(words, 2, 0, 1));
    ExpectExact("-42949672.96", ZIV(words, 2, 2, -1));
    ExpectExact("7", ZIV(std::uint8_t{7}));
    ExpectExact("-0.07", ZIV(std::uint8_t{7}, 2, -1));
    ExpectExact("-128", ZIV(std::int8_t{-128}));
    // The magnitude of the smallest 64-bit integer has no positive signed counterpart, so it
    // cannot be obtained by a plain signed negation.
    ExpectExact("-92233720368547758.08", ZIV(std::numeric_limits<std::int64_t>::min(), 2));
    ExpectExact("18446744073709551615", ZIV(std::numeric_limits<std::uint64_t>::max()));

    std::uint8_t longImage[56] = {};
    // Index 54 is the last byte of a 55-byte image, so the longest accepted image really uses its
    // top byte.
    longImage[54] = 1;
    const auto error = Raised([&] { ZIV value(longImage, 56, true, 0, true); });
    EXPECT_EQ("ZIVNumericOutOfRangeError", error.m_key);
    EXPECT_EQ("Value length out-of-range", error.m_parameters.at(0));
    EXPECT_EQ("Set", error.m_parameters.at(1));
    EXPECT_EQ("Negative value length", Raised([&] { ZIV value(longImage, -1, true, 0, true); }).m_parameters.at(0));
    // With raising switched off, the same length produces a value marked invalid.
    EXPECT_FALSE(ZIV(longImage, 56, true, 0, false).IsValidNumber());
    const ZIV widest(longImage, 55, true, 0, true);
    EXPECT_TRUE(widest.IsValidNumber());
    EXPECT_EQ(N("1e1").GetMagnitude().GetWordCount(), 1);
}

TEST(ZIVExactNumericType, ValidatesByteImages)
{
    ZIV value = N("-12.5");
    // An intact value passes without raising, which shows that the refusals below come from the
    // altered bytes.
    ZIV::Validate(&value, sizeof(value));
    unsigned char image[sizeof(ZIV)];
    std::memcpy(image, &value, sizeof(value));
    // The sign byte is where the images of a value and its negation differ; any byte but 1
    // and -1 is refused.
    const ZIV positive = N("12.5");
    unsigned char positiveImage[sizeof(ZIV)];
    std::memcpy(positiveImage, &positive, sizeof(positive));
    std::size_t signOffset = 0;
    // Finds the sign byte by comparison instead of by a fixed offset, so this part needs no
    // knowledge of the layout.
    while ((signOffset < sizeof(ZIV)) && (positiveImage[signOffset] == image[signOffset]))
    {
        ++signOffset;
    }
    // Without a difference the next line would write past the end of the image.
    ASSERT_LT(signOffset, sizeof(ZIV));
    image[signOffset] = 3;
    EXPECT_EQ("InvalidNumeric", RaisedKey([&] { ZIV::Validate(image, sizeof(image)); }));
    // Restores the good image, so the second refusal can come only from the changed count.
    std::memcpy(image, &value, sizeof(value));
    const std::uint16_t badCount = 15;
    // Writes at byte 60 of the object. The offset is fixed here and has to follow any change to
    // the layout of the type.
    std::memcpy(image + 4 + 56, &badCount, sizeof(badCount));
    EXPECT_EQ("InvalidNumeric", RaisedKey([&] { ZIV::Validate(image, sizeof(image)); }));
}

// Broken preconditions end the process instead of raising, so each statement runs in a child
// process and its error output is matched against the given text. The DeathTest suffix makes
// GoogleTest run this suite ahead of the ordinary ones.
TEST(ZIVExactNumericTypeDeathTest, BrokenPreconditionsStop)
{
    EXPECT_DEATH(ZIV::Validate(nullptr, sizeof(ZIV)), "in_data");
    EXPECT_DEATH(
        {
            ZIV value;
            ZIV::Validate(&value, 3);
        },
        "sizeof");
    EXPECT_DEATH(N("1").ToCharKey(nullptr), "io_char");
}
