/*
 * Tests an unsigned integer of up to fourteen 32-bit words, stored lowest word first:
 * construction, arithmetic, comparison, scaling and conversion to and from text, machine integers
 * and binary floats. Dec and Text carry operands and results through decimal strings, so most
 * arithmetic checks also depend on parsing and formatting. ExpectLargeIntegerError checks failures
 * by exception type, message key and first parameter. The generated tests draw operands from
 * ValueSource, repeat the calculation in unsigned __int128 and compare, which needs a compiler
 * that has this type.
 */
#include "Support/TypedDataWrapper/LargeInteger.h"

#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Goes through the parsing constructor, so bad digits or a value that is too large throw from
    // here; the FromString error tests rely on that.
    LargeInteger Dec(const std::string& in_digits)
    {
        return LargeInteger(in_digits);
    }

    std::string Text(const LargeInteger& in_value, std::int32_t in_fracDigits = 0)
    {
        // ToString is given no buffer size. The largest value has 135 digits, so 300 characters
        // cover it with a point, the terminator and the fraction lengths used in these tests.
        char buffer[300];
        const std::int32_t length = in_value.ToString(buffer, in_fracDigits);
        // The returned length does not count the terminating NUL.
        EXPECT_EQ(std::strlen(buffer), static_cast<std::size_t>(length));
        return std::string(buffer);
    }

    LargeInteger PowerOfTwo(std::uint32_t in_exponent)
    {
        // The exponent has to be below 448: 447 lands in word 13, bit 31, and 416 in word 13, bit
        // 0.
        std::uint32_t words[LargeInteger::WORD_ARRAY_SIZE] = {};
        words[in_exponent / 32] = 1U << (in_exponent % 32);
        return LargeInteger(words);
    }

    // With every bit of the fourteen words set this is 2^448 - 1, so adding anything but zero
    // overflows.
    LargeInteger MaxValue()
    {
        std::uint32_t words[LargeInteger::WORD_ARRAY_SIZE];
        for (std::uint32_t& word : words)
        {
            word = 0xFFFFFFFFU;
        }
        return LargeInteger(words);
    }

    // Runs the call and checks the exception's type, message key and first parameter.
    template <typename E>
    void ExpectLargeIntegerError(const std::function<void()>& in_call, const char* in_key, const char* in_firstParam)
    {
        // The helper accepts E and types derived from it; another type escapes and fails the
        // calling test.
        try
        {
            in_call();
            ADD_FAILURE() << "no exception, expected " << in_key;
        }
        catch (const E& e)
        {
            EXPECT_EQ(in_key, e.GetMessageKeyOrText().GetAsUTF8());
            // A null in_firstParam skips the parameter check.
            if (nullptr != in_firstParam)
            {
                // The fatal assertion leaves the helper on an empty list, before element 0 is
                // read.
                ASSERT_FALSE(e.GetParameterTexts().empty());
                EXPECT_EQ(in_firstParam, e.GetParameterTexts()[0].GetAsUTF8());
            }
        }
    }
}

TEST(LargeIntegerConstruction, MachineIntegersAndWordArrays)
{
    // Zero is stored with a word count of 0, not as one zero word.
    EXPECT_EQ(0, LargeInteger().GetWordCount());
    EXPECT_EQ(0, LargeInteger(0U).GetWordCount());
    EXPECT_EQ(1, LargeInteger(0xFFFFFFFFU).GetWordCount());
    EXPECT_EQ(2, LargeInteger(static_cast<std::uint64_t>(1) << 32).GetWordCount());
    // A negative machine integer contributes its magnitude and the sign is dropped. The minimum
    // values matter because their magnitude does not fit the signed type they come from:
    // -2147483648 becomes 2147483648.
    EXPECT_EQ("2147483648", Text(LargeInteger(std::numeric_limits<std::int32_t>::min())));
    EXPECT_EQ("9223372036854775808", Text(LargeInteger(std::numeric_limits<std::int64_t>::min())));
    EXPECT_EQ("5", Text(LargeInteger(static_cast<std::int64_t>(-5))));

    const std::uint32_t words[3] = {5, 0, 0};
    // High zero words are trimmed, so three words holding 5, 0, 0 count as one.
    const LargeInteger fromWords(words, 3);
    EXPECT_EQ(1, fromWords.GetWordCount());
    EXPECT_EQ(5U, fromWords.GetWords()[0]);
}

TEST(LargeIntegerConstructionDeathTest, TooManyWordsIsFatal)
{
    // Fifteen is one more than the capacity. The words are all zero, so it is the count and not
    // the value that ends the process, and it does so by an assertion rather than an exception.
    const std::uint32_t words[15] = {};
    EXPECT_DEATH(LargeInteger(words, 15), "in_wordCount <= WORD_ARRAY_SIZE");
}

TEST(LargeIntegerArithmetic, AdditionTable)
{
    struct Case
    {
        const char* left;
        const char* right;
        const char* sum;
    };
    // The sums cross word boundaries: 2^32 - 1 plus 1 needs a second word, 2^64 - 1 plus 1 carries
    // through two words into a third, and 2^96 - 1 is doubled. A zero on either side has to leave
    // the other operand as it is.
    const Case cases[] = {
        {"0", "0", "0"},
        {"4294967295", "1", "4294967296"},
        {"18446744073709551615", "1", "18446744073709551616"},
        {"79228162514264337593543950335", "79228162514264337593543950335", "158456325028528675187087900670"},
        {"123456789012345678901234567890", "0", "123456789012345678901234567890"},
        {"0", "98765432109876543210", "98765432109876543210"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.sum, Text(Dec(c.left) + Dec(c.right))) << c.left << " + " << c.right;
        // The compound operator gets the same operands and has to agree with the binary one.
        LargeInteger target = Dec(c.left);
        target += Dec(c.right);
        EXPECT_EQ(c.sum, Text(target));
    }
    // Machine operands of 32 and 64 bits are covered as well as LargeInteger ones.
    EXPECT_EQ("4294967296", Text(LargeInteger(0xFFFFFFFFU) + 1U));
    EXPECT_EQ("18446744073709551616", Text(Dec("18446744073709551615") + static_cast<std::uint64_t>(1)));
    const LargeInteger twoWords = LargeInteger(0xFFFFFFFFU) + 1U;
    EXPECT_EQ(2, twoWords.GetWordCount());
}

TEST(LargeIntegerArithmetic, AdditionOverflowIsReported)
{
    const LargeInteger maximum = MaxValue();
    // Adding zero at the maximum is still allowed.
    EXPECT_EQ(maximum, maximum + LargeInteger());
    ExpectLargeIntegerError<SupportException>([&] { (void)(maximum + LargeInteger(1U)); }, "ZIVNumericArithmeticError", "Add");
    ExpectLargeIntegerError<SupportException>([&] { (void)(maximum + 1U); }, "ZIVNumericArithmeticError", "Add");
    // 2^40 has its bit in word 1, so the carry starts there and runs through the words above
    // before it falls off the top.
    ExpectLargeIntegerError<SupportException>([&] { (void)(maximum + (static_cast<std::uint64_t>(1) << 40)); },
                                  "ZIVNumericArithmeticError", "Add");
}

TEST(LargeIntegerArithmetic, SubtractionTable)
{
    struct Case
    {
        const char* left;
        const char* right;
        const char* difference;
    };
    // The cases include equal operands and borrows that pass through zero words, such as 2^64 - 1.
    // The last one is 2^128 - 2^64.
    const Case cases[] = {
        {"7", "7", "0"},
        {"18446744073709551616", "1", "18446744073709551615"},
        {"4294967296", "4294967295", "1"},
        {"100000000000000000000000000000000", "1", "99999999999999999999999999999999"},
        {"340282366920938463463374607431768211456", "18446744073709551616", "340282366920938463444927863358058659840"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.difference, Text(Dec(c.left) - Dec(c.right))) << c.left << " - " << c.right;
    }
    const LargeInteger twoToThe64 = Dec("18446744073709551616");
    EXPECT_EQ(3, twoToThe64.GetWordCount());
    // 2^64 has the words 0, 0, 1. Taking 1 away borrows through both low words and empties the
    // third, so the count has to drop to 2.
    const LargeInteger below = twoToThe64 - LargeInteger(1U);
    EXPECT_EQ(2, below.GetWordCount());
    EXPECT_EQ(0xFFFFFFFFU, below.GetWords()[1]);
    // Equal operands have to give the same zero form as the default constructor.
    EXPECT_EQ(0, (Dec("7") - Dec("7")).GetWordCount());
}

TEST(LargeIntegerArithmetic, NegativeDifferenceIsRefusedAndLeavesTargetIntact)
{
    // The type has no sign, so a difference below zero is an error instead of a wrapped value.
    ExpectLargeIntegerError<InvalidArgumentException>([] { (void)(LargeInteger() - LargeInteger(1U)); }, "InvalidArgumentParam",
                                          "Subtract");
    ExpectLargeIntegerError<InvalidArgumentException>([] { (void)(Dec("5") - Dec("7")); }, "InvalidArgumentParam", "Subtract");
    // Same word count, larger only in a high word: the borrow shows it after the low words.
    LargeInteger target = Dec("18446744069414584321");
    // In hexadecimal this is FFFFFFFF00000001 minus FFFFFFFFFFFFFFFF. The low word 1 needs a
    // borrow, and the equal high words cannot supply it.
    ExpectLargeIntegerError<InvalidArgumentException>([&] { target -= Dec("18446744073709551615"); }, "InvalidArgumentParam",
                                          "Subtract");
    // The low word had already been found too small when the call failed, so this shows that no
    // partial difference reached the target.
    EXPECT_EQ("18446744069414584321", Text(target));
    // 2^65 - 1 takes three words against the target's two, so here the word count differs.
    ExpectLargeIntegerError<InvalidArgumentException>([&] { target -= Dec("36893488147419103231"); }, "InvalidArgumentParam",
                                          "Subtract");
}

TEST(LargeIntegerArithmetic, MultiplicationTable)
{
    struct Case
    {
        const char* left;
        const char* right;
        const char* product;
    };
    // Besides factors of 0 and 1, the squares of 2^32 - 1 and 2^64 - 1 give the largest partial
    // products and carries for their widths.
    const Case cases[] = {
        {"0", "123456789", "0"},
        {"1", "98765432109876543210", "98765432109876543210"},
        {"98765432109876543210", "1", "98765432109876543210"},
        {"4294967295", "4294967295", "18446744065119617025"},
        {"18446744073709551615", "18446744073709551615", "340282366920938463426481119284349108225"},
        {"12345678901234567890123456789", "98765432109876543210987654321",
         "1219326311370217952261850327336229233322374638011112635269"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.product, Text(Dec(c.left) * Dec(c.right))) << c.left << " * " << c.right;
        LargeInteger target = Dec(c.left);
        target *= Dec(c.right);
        EXPECT_EQ(c.product, Text(target));
    }
    // The product 0xFFFFFFFF * 10 grows from one word to two.
    EXPECT_EQ("42949672950", Text(LargeInteger(0xFFFFFFFFU) * 10U));
    EXPECT_EQ("7", Text(LargeInteger(1U) * 7U));
    EXPECT_EQ("36893488147419103230", Text(Dec("18446744073709551615") * static_cast<std::uint64_t>(2)));
}

TEST(LargeIntegerArithmetic, MultiplicationOverflowIsReportedAndLeavesTargetIntact)
{
    // The product is 2^416, the lowest bit of the top word. Another factor of 2^32 would give
    // 2^448, one bit past the capacity.
    const LargeInteger top = PowerOfTwo(416) * PowerOfTwo(0);
    ExpectLargeIntegerError<SupportException>([&] { (void)(top * PowerOfTwo(32)); }, "ZIVNumericArithmeticError", "Multiply");
    // 2^415 * 2 crosses from word 12 into word 13 and still fits.
    const LargeInteger product = PowerOfTwo(415) * LargeInteger(2U);
    EXPECT_EQ(PowerOfTwo(416), product);
    EXPECT_EQ(14, product.GetWordCount());
    EXPECT_EQ(1U, product.GetWords()[13]);

    LargeInteger target = MaxValue();
    ExpectLargeIntegerError<SupportException>([&] { target *= 2U; }, "ZIVNumericArithmeticError", "Multiply");
    EXPECT_EQ(MaxValue(), target);
    // Rows that each fit but whose sum does not: reported by the addition.
    std::uint32_t words[LargeInteger::WORD_ARRAY_SIZE] = {};
    // Word 12 times 3 is 0x2FFFFFFFD, which passes 2 up to word 13. Word 13 times 3 is exactly
    // 0xFFFFFFFF, so adding that 2 overflows the top word.
    words[12] = 0xFFFFFFFFU;
    words[13] = 0x55555555U;
    ExpectLargeIntegerError<SupportException>([&] { (void)(LargeInteger(words) * LargeInteger(3U)); }, "ZIVNumericArithmeticError",
                                  "Add");
    // A row word beyond word 13.
    const LargeInteger third = PowerOfTwo(447) + PowerOfTwo(446);
    ExpectLargeIntegerError<SupportException>([&] { (void)(third * LargeInteger(3U)); }, "ZIVNumericArithmeticError", "Multiply");
}

TEST(LargeIntegerArithmetic, DivisionAndModulusTable)
{
    struct Case
    {
        const char* dividend;
        const char* divisor;
        const char* quotient;
        const char* remainder;
    };
    // The cases cover exact quotients, dividends smaller than the divisor, equal operands and a
    // zero dividend. 2^64 + 5 divided by 2^32 gives 2^32 with remainder 5.
    const Case cases[] = {
        {"10", "5", "2", "0"},
        {"7", "10", "0", "7"},
        {"18446744073709551621", "4294967296", "4294967296", "5"},
        {"98765432109876543210", "98765432109876543210", "1", "0"},
        {"98765432109876543210", "98765432109876543211", "0", "98765432109876543210"},
        {"1219326311370217952261850327336229233322374638011112635269", "98765432109876543210987654321",
         "12345678901234567890123456789", "0"},
        {"1219326311370217952261850327336229233322374638011112635300", "98765432109876543210987654321",
         "12345678901234567890123456789", "31"},
        // Quotient digits that need the add-back correction of the estimate.
        {"340282366920938463463374607431768211455", "18446744073709551617", "18446744073709551615", "0"},
        {"79228162514264337593543950336", "79228162514264337589248983041", "1", "4294967295"},
        {"0", "12345678901234567890", "0", "0"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.quotient, Text(Dec(c.dividend) / Dec(c.divisor))) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(c.remainder, Text(Dec(c.dividend) % Dec(c.divisor))) << c.dividend << " % " << c.divisor;
    }
    // An exact division leaves a remainder with no words.
    EXPECT_EQ(0, (Dec("10") % Dec("5")).GetWordCount());
}

TEST(LargeIntegerArithmetic, DivisionMatchesMultiplicationOnLargeValues)
{
    // q * d + r == n with r < d over values spread across the whole word range.
    const LargeInteger dividends[] = {
        MaxValue(),
        PowerOfTwo(447) + Dec("12345"),
        Dec(std::string(134, '9')),
        Dec("3") * PowerOfTwo(300) + Dec("7"),
    };
    const LargeInteger divisors[] = {
        Dec("3"),
        Dec("4294967297"),
        PowerOfTwo(64) - LargeInteger(1U),
        Dec(std::string(60, '7')),
        PowerOfTwo(200) + LargeInteger(1U),
        Dec("340282366920938463463374607431768211297"),
    };
    for (const LargeInteger& n : dividends)
    {
        for (const LargeInteger& d : divisors)
        {
            const LargeInteger q = n / d;
            const LargeInteger r = n % d;
            // The identity below would also hold for a quotient that is too small with a remainder
            // that is too big, so the bound on r is needed too.
            EXPECT_LT(r, d);
            // q * d + r cannot overflow when the division is right, because it equals n, which
            // already fits.
            EXPECT_EQ(n, q * d + r) << Text(n) << " / " << Text(d);
        }
    }
}

TEST(LargeIntegerArithmetic, ZeroDivisorIsAnError)
{
    ExpectLargeIntegerError<InvalidArgumentException>([] { (void)(Dec("5") / LargeInteger()); }, "InvalidArgumentParam", "Divide");
    ExpectLargeIntegerError<InvalidArgumentException>([] { (void)(Dec("5") % LargeInteger()); }, "InvalidArgumentParam", "Modulus");
    // A zero dividend does not hide the zero divisor.
    ExpectLargeIntegerError<InvalidArgumentException>([] { (void)(LargeInteger() / 0U); }, "InvalidArgumentParam", "Divide");
    LargeInteger target = Dec("5");
    ExpectLargeIntegerError<InvalidArgumentException>([&] { target %= LargeInteger(); }, "InvalidArgumentParam", "Modulus");
    // The failed compound operator must leave its target as it was.
    EXPECT_EQ("5", Text(target));
}

TEST(LargeIntegerComparison, OrderAndMachineIntegers)
{
    // The operands differ in word count, one word against two, and in the next line they have the
    // same count and differ in the lowest word.
    EXPECT_EQ(-1, LargeInteger::Compare(Dec("4294967295"), Dec("4294967296")));
    EXPECT_EQ(1, LargeInteger::Compare(Dec("18446744073709551617"), Dec("18446744073709551616")));
    EXPECT_EQ(0, LargeInteger::Compare(Dec("123"), LargeInteger(123U)));
    // The value is never negative, so it is greater than any negative machine integer. Converting
    // -1 to an unsigned number first would turn this comparison round.
    EXPECT_TRUE(LargeInteger() > -1);
    EXPECT_TRUE(Dec("5") > static_cast<std::int64_t>(-1));
    EXPECT_TRUE(LargeInteger() == 0);
    EXPECT_TRUE(Dec("4294967296") > 0xFFFFFFFFU);
    // The last value that equals a 64-bit maximum, and after it the first one that exceeds it.
    EXPECT_TRUE(Dec("18446744073709551615") == std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(Dec("18446744073709551616") > std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(Dec("9223372036854775807") <= std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(Dec("7") != 8);
    EXPECT_TRUE(Dec("7") >= 7U);
}

TEST(LargeIntegerGetters, SignedAndUnsignedBounds)
{
    // The int fields hold the expected results, with 0 where the value does not fit, and the fits
    // flags are the opposite of the expected outOfRange.
    struct Case
    {
        const char* magnitude;
        bool negative;
        std::int64_t int8;
        std::int64_t int16;
        std::int64_t int32;
        bool fits8;
        bool fits16;
        bool fits32;
    };
    // The limits are not symmetric: 128 fits 8 bits as -128 but not as +128, and 32768 and
    // 2147483648 do the same for 16 and 32 bits.
    const Case cases[] = {
        {"127", false, 127, 127, 127, true, true, true},
        {"128", false, 0, 128, 128, false, true, true},
        {"128", true, -128, -128, -128, true, true, true},
        {"129", true, 0, -129, -129, false, true, true},
        {"32768", true, 0, -32768, -32768, false, true, true},
        {"32768", false, 0, 0, 32768, false, false, true},
        {"2147483648", true, 0, 0, std::numeric_limits<std::int32_t>::min(), false, false, true},
        {"2147483648", false, 0, 0, 0, false, false, false},
        {"4294967296", false, 0, 0, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        const LargeInteger value = Dec(c.magnitude);
        // One flag serves all three calls, so a getter has to clear it as well as set it. For
        // positive 128, GetInt8 sets it and GetInt16 must reset it.
        bool outOfRange = false;
        EXPECT_EQ(c.int8, value.GetInt8(c.negative, outOfRange)) << c.magnitude;
        EXPECT_EQ(!c.fits8, outOfRange) << c.magnitude;
        EXPECT_EQ(c.int16, value.GetInt16(c.negative, outOfRange)) << c.magnitude;
        EXPECT_EQ(!c.fits16, outOfRange) << c.magnitude;
        EXPECT_EQ(c.int32, value.GetInt32(c.negative, outOfRange)) << c.magnitude;
        EXPECT_EQ(!c.fits32, outOfRange) << c.magnitude;
    }

    bool outOfRange = false;
    // The magnitude 2^63 is valid with the negative flag and out of range without it.
    EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), Dec("9223372036854775808").GetInt64(true, outOfRange));
    EXPECT_FALSE(outOfRange);
    EXPECT_EQ(0, Dec("9223372036854775808").GetInt64(false, outOfRange));
    EXPECT_TRUE(outOfRange);
    EXPECT_EQ(255, Dec("255").GetUInt8(outOfRange));
    EXPECT_FALSE(outOfRange);
    EXPECT_EQ(0, Dec("256").GetUInt8(outOfRange));
    EXPECT_TRUE(outOfRange);
    EXPECT_EQ(65535, Dec("65535").GetUInt16(outOfRange));
    EXPECT_FALSE(outOfRange);
    EXPECT_EQ(0U, Dec("4294967296").GetUInt32(outOfRange));
    EXPECT_TRUE(outOfRange);
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), Dec("18446744073709551615").GetUInt64(outOfRange));
    EXPECT_FALSE(outOfRange);
    EXPECT_EQ(0U, Dec("18446744073709551616").GetUInt64(outOfRange));
    EXPECT_TRUE(outOfRange);
}

TEST(LargeIntegerValidate, CountBeyondTheArrayIsInvalid)
{
    std::uint32_t words[LargeInteger::WORD_ARRAY_SIZE] = {1};
    LargeInteger value;
    value.SetRaw(words, 1);
    EXPECT_NO_THROW(value.Validate());
    // SetRaw takes the count 15 without complaint, and Validate is what reports it. The null
    // parameter below leaves the parameter list unchecked.
    value.SetRaw(words, 15);
    ExpectLargeIntegerError<SupportException>([&] { value.Validate(); }, "InvalidNumeric", nullptr);
}

TEST(LargeIntegerText, FromStringTable)
{
    EXPECT_EQ(0, Dec("0").GetWordCount());
    // Text made of zeros has to end up in the wordless zero form, whatever its length.
    EXPECT_EQ(0, Dec("000000000").GetWordCount());
    EXPECT_EQ(0, Dec("0000000000").GetWordCount());
    const LargeInteger twoToThe32 = Dec("4294967296");
    EXPECT_EQ(2, twoToThe32.GetWordCount());
    // The low word comes first: 2^32 is stored as 0, 1.
    EXPECT_EQ(0U, twoToThe32.GetWords()[0]);
    EXPECT_EQ(1U, twoToThe32.GetWords()[1]);
    EXPECT_EQ("42", Text(Dec("0000000000000000000042")));

    // Every 134-digit number fits in 448 bits, as this largest one shows; with 135 digits it
    // depends on the value.
    const std::string nines(134, '9');
    EXPECT_EQ(nines, Text(Dec(nines)));
    // 2^448 - 1 is the largest 135-digit value that fits.
    const std::string maximum = "72683872429560689054932380788800453435364136068731806028149019918063928811339792332619"
                                "1050713763565560762521606266177933534601628614655";
    EXPECT_EQ(MaxValue(), Dec(maximum));
    EXPECT_EQ(maximum, Text(MaxValue()));
    // Leading zeros do not count towards the bound.
    EXPECT_EQ(MaxValue(), Dec(std::string(20, '0') + maximum));
}

TEST(LargeIntegerText, FromStringErrors)
{
    ExpectLargeIntegerError<InvalidArgumentException>([] { (void)Dec("12a"); }, "InvalidArgumentParam", "FromString");
    // Empty text is an error, not zero, and a minus sign counts as an invalid character.
    ExpectLargeIntegerError<InvalidArgumentException>([] { (void)Dec(""); }, "InvalidArgumentParam", "FromString");
    ExpectLargeIntegerError<InvalidArgumentException>([] { (void)Dec("-1"); }, "InvalidArgumentParam", "FromString");
    // The number is 2^448, one more than the largest value that fits.
    ExpectLargeIntegerError<SupportException>(
        []
        {
            (void)Dec("726838724295606890549323807888004534353641360687318060281490199180639288113397923326191050713763"
                      "565560762521606266177933534601628614656");
        },
        "ZIVNumericArithmeticError", "RadixTwoConversion");
    ExpectLargeIntegerError<SupportException>([] { (void)Dec(std::string(200, '9')); }, "ZIVNumericArithmeticError",
                                  "RadixTwoConversion");
    // The text is both too long and malformed. The bad character has to be reported even though
    // 199 nines would overflow.
    ExpectLargeIntegerError<InvalidArgumentException>([] { (void)Dec(std::string(199, '9') + "x"); }, "InvalidArgumentParam",
                                          "FromString");
}

TEST(LargeIntegerText, ToStringWithPoint)
{
    struct Case
    {
        const char* digits;
        std::int32_t fraction;
        const char* text;
    };
    // The fraction count places the point from the right and pads with zeros, so 5 with three
    // digits is .005, without a zero before the point. Trailing zeros of the fraction stay. The
    // value zero prints as 0 with no point, and a count of 0 or below gives no point either.
    const Case cases[] = {
        {"1234", 2, "12.34"},
        {"1200", 2, "12.00"},
        {"5", 3, ".005"},
        {"1000000000", 9, "1.000000000"},
        {"5000000000", 0, "5000000000"},
        {"0", 2, "0"},
        {"123", 3, ".123"},
        {"123", -1, "123"},
        {"1234567890123456789", 9, "1234567890.123456789"},
        {"1234567890123456789", 10, "123456789.0123456789"},
        {"1000000000000000000", 18, "1.000000000000000000"},
        {"7", 40, ".0000000000000000000000000000000000000007"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.text, Text(Dec(c.digits), c.fraction)) << c.digits << " with " << c.fraction;
    }
}

TEST(LargeIntegerText, DigitCount)
{
    // Zero counts as one digit, in line with its text form.
    EXPECT_EQ(1, LargeInteger().GetDigitCount());
    EXPECT_EQ(1, Dec("9").GetDigitCount());
    EXPECT_EQ(2, Dec("10").GetDigitCount());
    EXPECT_EQ(10, Dec("4294967295").GetDigitCount());
    EXPECT_EQ(135, Dec("1" + std::string(134, '0')).GetDigitCount());
    EXPECT_EQ(134, Dec(std::string(134, '9')).GetDigitCount());
    EXPECT_EQ(135, MaxValue().GetDigitCount());
    // For each length the smallest and the largest number are tried, such as 100 and 999 for 3,
    // since a count estimated from the bit length would go wrong at these edges. The loop ends at
    // 134 because 135 nines do not fit.
    for (std::int32_t digits = 1; digits <= 134; ++digits)
    {
        EXPECT_EQ(digits, Dec("1" + std::string(digits - 1, '0')).GetDigitCount());
        EXPECT_EQ(digits, Dec(std::string(digits, '9')).GetDigitCount());
    }
}

TEST(LargeIntegerScale, ScaleWithRemainder)
{
    LargeInteger value = Dec("123456");
    LargeInteger remainder;
    // A negative exponent divides by a power of ten: 123456 / 1000 is 123 with remainder 456. The
    // result false means that nothing overflowed.
    EXPECT_FALSE(value.Scale(-3, &remainder));
    EXPECT_EQ("123", Text(value));
    EXPECT_EQ("456", Text(remainder));

    value = Dec("12345678901234");
    // Cleared so that the next check starts without the previous remainder.
    remainder.Clear();
    EXPECT_FALSE(value.Scale(-11, &remainder));
    EXPECT_EQ("123", Text(value));
    EXPECT_EQ("45678901234", Text(remainder));

    // 10^39 + 5 divided by 10^30 leaves the small remainder 5, far below the divisor.
    value = Dec("1000000000000000000000000000000000000005");
    remainder.Clear();
    EXPECT_FALSE(value.Scale(-30, &remainder));
    EXPECT_EQ("1000000000", Text(value));
    EXPECT_EQ("5", Text(remainder));

    value = Dec("42");
    remainder.Clear();
    // A divisor of 10^500 is beyond the range of the type. The value still becomes zero and the
    // whole number moves into the remainder.
    EXPECT_FALSE(value.Scale(-500, &remainder));
    EXPECT_EQ(0, value.GetWordCount());
    EXPECT_EQ("42", Text(remainder));

    value = Dec("123");
    // The remainder argument can be left out.
    EXPECT_FALSE(value.Scale(20));
    EXPECT_EQ("12300000000000000000000", Text(value));

    value = PowerOfTwo(447);
    // Overflow is returned as true here, not thrown as in the arithmetic operators.
    EXPECT_TRUE(value.Scale(1));
    value = Dec("5");
    // The largest exponent has to give the same answer as any other overflow.
    EXPECT_TRUE(value.Scale(std::numeric_limits<std::int32_t>::max()));
}

TEST(LargeIntegerScale, ScaleAndRoundHalfUp)
{
    struct Case
    {
        const char* digits;
        std::int32_t exponent;
        const char* result;
    };
    // A remainder of half the divisor or more rounds up, so 12.5 becomes 13. The decision is made
    // once on the full remainder: 1.49999 gives 1, while rounding digit by digit would reach 1.5
    // and then 2. The nines show a carry that runs through the whole number, and a positive
    // exponent just multiplies.
    const Case cases[] = {
        {"125", -1, "13"},
        {"124", -1, "12"},
        {"4", -1, "0"},
        {"5", -1, "1"},
        {"149999", -5, "1"},
        {"150000", -5, "2"},
        {"99999999999999999999", -1, "10000000000000000000"},
        {"7", 2, "700"},
    };
    for (const Case& c : cases)
    {
        LargeInteger value = Dec(c.digits);
        EXPECT_FALSE(value.ScaleAndRound(c.exponent));
        EXPECT_EQ(c.result, Text(value)) << c.digits << " by " << c.exponent;
    }
}

TEST(LargeIntegerBinary, FromBinaryFloatMatchesTheDouble)
{
    LargeInteger value;
    // The stored value times ten to the returned power stands for mantissa * 2^exponent. 2^52 *
    // 2^32 is the integer 2^84 with decimal exponent 0.
    EXPECT_EQ(0, value.FromBinaryFloat(static_cast<std::uint64_t>(1) << 52, 32));
    EXPECT_EQ(PowerOfTwo(84), value);
    // 2^-1 is 5 * 10^-1, hence the value 5 and the exponent -1.
    EXPECT_EQ(-1, value.FromBinaryFloat(1, -1));
    EXPECT_EQ("5", Text(value));
    EXPECT_EQ(0, value.FromBinaryFloat(0, 12));
    EXPECT_EQ(0, value.GetWordCount());

    // value * 10^D, read back through the text form, is the double itself.
    const double doubles[] = {
        0.1,   1.0 / 3.0, 123456.789,        5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
        1e300, 3e-200,    9007199254740993.0};
    for (const double d : doubles)
    {
        int binaryExponent = 0;
        // frexp returns a fraction from 0.5 up to 1. Scaling it by 2^53 makes it an integer
        // without loss, and the exponent goes down by 53 to balance that. For 0.1 the pair is 0.8
        // and -3, so the exponent passed on is -56.
        const double fraction = std::frexp(d, &binaryExponent);
        const std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        const std::int32_t decimalExponent =
            value.FromBinaryFloat(mantissa, static_cast<std::int16_t>(binaryExponent - 53));
        const std::string text = Text(value) + "e" + std::to_string(decimalExponent);
        EXPECT_EQ(d, std::strtod(text.c_str(), nullptr)) << text;
        EXPECT_LE(value.GetDigitCount(), 135);
    }
}

// 1 * 2^-k is 5^k * 10^-k, so a mantissa of one reads the power-of-five factors back exactly,
// each compared with a power built by repeated multiplication, words and word count.
TEST(LargeIntegerBinary, PowersOfFiveAreExact)
{
    // The reference power grows by one factor of 5 per round, independently of the conversion
    // under test.
    LargeInteger expected(1U);
    for (std::int16_t k = 1; k <= 165; ++k)
    {
        expected *= 5U;
        LargeInteger value;
        // Fatal checks stop at the first wrong power, as the later ones would add little.
        ASSERT_EQ(-k, value.FromBinaryFloat(1, static_cast<std::int16_t>(-k)));
        ASSERT_EQ(Text(expected), Text(value)) << "5^" << k;
        ASSERT_EQ(expected.GetWordCount(), value.GetWordCount()) << "5^" << k;
    }
    struct Case
    {
        std::int16_t m_exponent;
        std::uint16_t m_words;
    };
    // 5^13 = 1220703125 is the last power in one word; 5^165 needs twelve.
    const Case cases[] = {{13, 1}, {14, 2}, {27, 2}, {28, 3}, {165, 12}};
    for (const Case& c : cases)
    {
        LargeInteger value;
        value.FromBinaryFloat(1, static_cast<std::int16_t>(-c.m_exponent));
        EXPECT_EQ(c.m_words, value.GetWordCount()) << "5^" << c.m_exponent;
    }
    LargeInteger value;
    value.FromBinaryFloat(1, -13);
    EXPECT_EQ("1220703125", Text(value));
}

TEST(LargeIntegerBinary, ToBinaryFloatMatchesTheFloat)
{
    std::int16_t exponent = 0;
    // The mantissa has 24 bits with the leading one at bit 23, so the value 1 comes back as 2^23
    // with exponent 0.
    EXPECT_EQ(1U << 23, LargeInteger(1U).ToBinaryFloat(0, exponent));
    EXPECT_EQ(0, exponent);
    EXPECT_EQ(0U, LargeInteger().ToBinaryFloat(3, exponent));
    // Zero has no leading one; it is marked by mantissa 0 and exponent -127.
    EXPECT_EQ(-127, exponent);

    struct Case
    {
        const char* digits;
        std::int32_t decimalExponent;
        float expected;
    };
    // 16777217 lies halfway between the floats 16777216 and 16777218 and is expected to round up,
    // where rounding to even would pick the lower one. The cases around 1e-38 to 1e-45 cover the
    // smallest normal value and the subnormals below it.
    const Case cases[] = {
        {"3", -1, 0.3f},
        {"1", 0, 1.0f},
        {"16777217", 0, 16777218.0f},
        {"123456789", 0, 123456792.0f},
        {"34028234", 31, 3.4028234e38f},
        {"11754944", -45, 1.1754944e-38f},
        {"1", -40, 1e-40f},
        {"1", -45, 1.4e-45f},
        {"123456789012345678901234567890", -20, 1234567890.1234567f},
        {"25", 3, 25000.0f},
    };
    for (const Case& c : cases)
    {
        const std::uint32_t mantissa = Dec(c.digits).ToBinaryFloat(c.decimalExponent, exponent);
        // Drops bit 23, the leading one that the float format implies instead of storing.
        std::uint32_t bits = mantissa & 0x7FFFFFU;
        // An exponent of -127 stands for zero or a subnormal, whose exponent field stays 0.
        // Otherwise the bias is added: exponent 0 gives the field 127, so the value 1 becomes
        // 0x3F800000.
        if (-127 < exponent)
        {
            bits |= static_cast<std::uint32_t>(exponent + 127) << 23;
        }
        float result = 0.0f;
        // Copying the bytes reinterprets the bits without breaking the aliasing rules.
        std::memcpy(&result, &bits, sizeof(result));
        EXPECT_EQ(c.expected, result) << c.digits << "e" << c.decimalExponent;
    }
}

TEST(LargeIntegerBinary, NumericStructBytes)
{
    std::uint8_t bytes[16] = {};
    std::uint8_t precision = 0;
    bool overflow = false;
    // 65536 has five digits, returned and also stored in precision. It is 0x010000, and the bytes
    // are written lowest first, so the 1 is in byte 2.
    EXPECT_EQ(5, Dec("65536").ToNumericStructBytes(bytes, precision, overflow));
    EXPECT_FALSE(overflow);
    EXPECT_EQ(5, precision);
    const std::uint8_t expected[16] = {0x00, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(expected, bytes, 16));

    // Both the flag and the buffer are reset, so a true flag comes from the next call, and the
    // 0xAB bytes show whether that call wrote anything.
    overflow = false;
    std::memset(bytes, 0xAB, sizeof(bytes));
    // 2^128 needs a seventeenth byte, so the buffer is left alone.
    Dec("340282366920938463463374607431768211456").ToNumericStructBytes(bytes, precision, overflow);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(0xAB, bytes[0]);

    // 10^38 has 39 digits but still fits in 128 bits, so here the bytes are written, with the
    // highest one, 0x4B, at index 15.
    EXPECT_EQ(39, Dec("1" + std::string(38, '0')).ToNumericStructBytes(bytes, precision, overflow));
    EXPECT_TRUE(overflow);
    EXPECT_EQ(39, precision);
    EXPECT_EQ(0x00, bytes[0]);
    EXPECT_EQ(0x4B, bytes[15]);
}

namespace
{
    using U128 = unsigned __int128;

    // Always passes four words, lowest first, and leaves the trimming of high zero words to the
    // constructor.
    LargeInteger FromU128(U128 in_value)
    {
        std::uint32_t words[4];
        for (std::uint32_t& word : words)
        {
            word = static_cast<std::uint32_t>(in_value);
            in_value >>= 32;
        }
        return LargeInteger(words, 4);
    }

    // The low 128 bits of the value.
    U128 LowBits(const LargeInteger& in_value)
    {
        U128 result = 0;
        // Starts at word 3 or the highest word present, so that each shift makes room for the next
        // lower one. For zero the loop does not run and the result is 0.
        for (int i = std::min<int>(in_value.GetWordCount(), 4) - 1; i >= 0; --i)
        {
            result = (result << 32) | in_value.GetWords()[i];
        }
        return result;
    }

    std::string Decimal(U128 in_value)
    {
        std::string digits;
        // The body runs at least once, so that zero becomes "0" and not empty text.
        do
        {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(in_value % 10)));
            in_value /= 10;
        } while (0 != in_value);
        return digits;
    }

    // Values of every width from 0 to in_maxBits bits, with the top bit set so the width is real,
    // and now and then runs of one-bits so that carries and borrows cross whole words.
    class ValueSource
    {
    public:
        U128 Next(int in_maxBits)
        {
            // Drawing the width first gives small numbers the same chance as large ones; plain
            // random 128-bit values would hardly ever be short.
            const int bits = std::uniform_int_distribution<int>(0, in_maxBits)(m_generator);
            if (0 == bits)
            {
                return 0;
            }
            U128 value = (static_cast<U128>(m_generator()) << 64) | m_generator();
            // About one value in four is filled with extra ones. Joining two draws sets a bit with
            // probability 3/4, and joining the result with its own shift raises this to 15/16.
            if (0 == m_generator() % 4)
            {
                value |= (static_cast<U128>(m_generator()) << 64) | m_generator();
                value |= value >> 1;
            }
            // Cuts the value to the chosen width and forces its highest bit: for 5 bits top is 16
            // and the result lies between 16 and 31.
            const U128 top = static_cast<U128>(1) << (bits - 1);
            return (value & (top - 1)) | top;
        }

    private:
        // The fixed seed makes a failing case appear again on the next run. Each test creates its
        // own source and so starts from the beginning of the sequence.
        std::mt19937_64 m_generator{20261213};
    };

    constexpr int GENERATED_CASES = 3000;
}

// Every operation checked against the compiler's 128-bit arithmetic over generated operands of all
// widths; the first failures print the operands in decimal.
TEST(LargeIntegerGenerated, AddAndSubtractMatchMachineArithmetic)
{
    ValueSource source;
    for (int i = 0; i < GENERATED_CASES; ++i)
    {
        // With 127 bits per operand the machine sum stays below 2^128 and does not wrap.
        const U128 a = source.Next(127);
        const U128 b = source.Next(127);
        const LargeInteger la = FromU128(a);
        const LargeInteger lb = FromU128(b);
        ASSERT_EQ(Decimal(a + b), Text(la + lb)) << Decimal(a) << " + " << Decimal(b);
        LargeInteger sum = la;
        sum += lb;
        ASSERT_EQ(Decimal(a + b), Text(sum)) << Decimal(a) << " += " << Decimal(b);
        // Sorted first, because both sides are unsigned and the smaller one has to be subtracted.
        const U128 high = std::max(a, b);
        const U128 low = std::min(a, b);
        ASSERT_EQ(Decimal(high - low), Text(FromU128(high) - FromU128(low))) << Decimal(high) << " - " << Decimal(low);
        // Casting b keeps its low 64 or 32 bits, which supplies operands for the machine integer
        // overloads.
        ASSERT_EQ(Decimal(a + static_cast<std::uint64_t>(b)), Text(la + static_cast<std::uint64_t>(b)));
        ASSERT_EQ(Decimal(a + static_cast<std::uint32_t>(b)), Text(la + static_cast<std::uint32_t>(b)));
        // Skipped when the difference would be negative.
        if (a >= static_cast<std::uint64_t>(b))
        {
            ASSERT_EQ(Decimal(a - static_cast<std::uint64_t>(b)), Text(la - static_cast<std::uint64_t>(b)));
        }
        // Equal operands are left out, as their difference of zero is valid.
        if (low < high)
        {
            EXPECT_THROW(FromU128(low) - FromU128(high), InvalidArgumentException) << Decimal(low);
        }
    }
}

TEST(LargeIntegerGenerated, MultiplyMatchesMachineArithmetic)
{
    ValueSource source;
    for (int i = 0; i < GENERATED_CASES; ++i)
    {
        // Full 128-bit factors are allowed here, since 256 bits are well inside the 448 available.
        const U128 a = source.Next(128);
        const U128 b = source.Next(128);
        const LargeInteger product = FromU128(a) * FromU128(b);
        // The full product has up to 256 bits: its low half is the wrapped machine product and
        // dividing it by one factor gives back the other.
        ASSERT_EQ(a * b, LowBits(product)) << Decimal(a) << " * " << Decimal(b);
        // A product with zero cannot be divided back.
        if (0 != b)
        {
            ASSERT_EQ(Decimal(a), Text(product / FromU128(b))) << Decimal(a) << " * " << Decimal(b);
            ASSERT_EQ(0, (product % FromU128(b)).GetWordCount());
        }
        const std::uint64_t b64 = static_cast<std::uint64_t>(b);
        const std::uint32_t b32 = static_cast<std::uint32_t>(b);
        // The machine product wraps modulo 2^128, and LowBits cuts the full product at the same
        // place.
        ASSERT_EQ(a * b64, LowBits(FromU128(a) * b64)) << Decimal(a) << " * " << b64;
        ASSERT_EQ(a * b32, LowBits(FromU128(a) * b32)) << Decimal(a) << " * " << b32;
        LargeInteger target = FromU128(a);
        target *= FromU128(b);
        ASSERT_EQ(Text(product), Text(target));
    }
}

TEST(LargeIntegerGenerated, DivideAndModulusMatchMachineArithmetic)
{
    ValueSource source;
    for (int i = 0; i < GENERATED_CASES; ++i)
    {
        const U128 a = source.Next(128);
        U128 b = source.Next(128);
        // Division by zero is undefined for the machine type and throws for LargeInteger, so zero
        // is replaced.
        if (0 == b)
        {
            b = 1;
        }
        const LargeInteger la = FromU128(a);
        ASSERT_EQ(Decimal(a / b), Text(la / FromU128(b))) << Decimal(a) << " / " << Decimal(b);
        ASSERT_EQ(Decimal(a % b), Text(la % FromU128(b))) << Decimal(a) << " % " << Decimal(b);
        LargeInteger quotient = la;
        quotient /= FromU128(b);
        LargeInteger remainder = la;
        remainder %= FromU128(b);
        ASSERT_EQ(Decimal(a / b), Text(quotient));
        ASSERT_EQ(Decimal(a % b), Text(remainder));

        // The low bits of a nonzero b can still be zero, as for b = 2^64. Setting bit 0 keeps the
        // shortened divisors valid.
        const std::uint64_t b64 = static_cast<std::uint64_t>(b) | 1;
        const std::uint32_t b32 = static_cast<std::uint32_t>(b) | 1;
        ASSERT_EQ(Decimal(a / b64), Text(la / b64)) << Decimal(a) << " / " << b64;
        ASSERT_EQ(Decimal(a % b64), Text(la % b64)) << Decimal(a) << " % " << b64;
        ASSERT_EQ(Decimal(a / b32), Text(la / b32)) << Decimal(a) << " / " << b32;
        ASSERT_EQ(Decimal(a % b32), Text(la % b32)) << Decimal(a) << " % " << b32;
    }
}

TEST(LargeIntegerGenerated, DecimalTextRoundTrips)
{
    ValueSource source;
    for (int i = 0; i < GENERATED_CASES; ++i)
    {
        const U128 a = source.Next(128);
        const std::string digits = Decimal(a);
        const LargeInteger value = FromU128(a);
        ASSERT_EQ(digits, Text(value));
        // For zero both sides are 1, since Decimal returns "0".
        ASSERT_EQ(digits.size(), value.GetDigitCount()) << digits;
        const LargeInteger parsed(digits);
        ASSERT_EQ(value, parsed) << digits;
        // Compares the parsed words with the machine value directly, without going through the
        // formatter or the equality operator.
        ASSERT_EQ(a, LowBits(parsed)) << digits;
        // Leading zeros do not change the value.
        ASSERT_EQ(value, LargeInteger("000" + digits)) << digits;
    }
}
