/*
 * Pins down how integers become decimal text and how text becomes integers again, at the limits of
 * the 8 to 64 bit widths. The text-writing tests cover forms that return a string and forms that
 * fill a caller's buffer from its end. The parsing tests separate a strict mode, where the whole
 * text must be a number, from a lenient one that stops at the first non-digit. Failures are
 * checked through a shared helper by exception type, message key and parameter text. The last
 * tests compare the digit primitives with the standard library's own results.
 */
#include "Support/TypedDataWrapper/NumberConverter.h"

#include "Support/TypedDataWrapper/DecimalDigits.h"

#include "Support/Exceptions/NumberConversionException.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <random>
#include <limits>
#include <string>

using namespace Drovo::Support;

namespace
{
    // Runs the call and passes only if it throws E with the given key. A null in_parameter means
    // the exception must carry no parameter texts, otherwise exactly one equal to it. An exception
    // of an unrelated type isn't caught here, so it escapes to the test framework and fails the
    // test there.
    template <typename E>
    void ExpectError(const std::function<void()>& in_call, const char* in_key, const char* in_parameter)
    {
        try
        {
            in_call();
            ADD_FAILURE() << "no exception, expected " << in_key;
        }
        catch (const E& e)
        {
            EXPECT_EQ(in_key, e.GetMessageKeyOrText().GetAsUTF8());
            if (nullptr == in_parameter)
            {
                EXPECT_TRUE(e.GetParameterTexts().empty());
            }
            else
            {
                // The ASSERT leaves this helper when the count is wrong, so index 0 below is never
                // read from an empty list. The calling test still goes on.
                ASSERT_EQ(1U, e.GetParameterTexts().size());
                EXPECT_EQ(in_parameter, e.GetParameterTexts()[0].GetAsUTF8());
            }
        }
    }

    // Compares the string-returning forms with std::to_string at both ends of T and at zero. For
    // the 8-bit types std::to_string promotes to int, so the expected text is a number such as
    // "127" and not a single character.
    template <typename T>
    void ExpectScratchBounds()
    {
        EXPECT_EQ(std::to_string(std::numeric_limits<T>::max()),
                  NumberConverter::ConvertToString(std::numeric_limits<T>::max()));
        EXPECT_EQ(std::to_string(std::numeric_limits<T>::min()),
                  NumberConverter::ConvertToString(std::numeric_limits<T>::min()));
        EXPECT_EQ("0", NumberConverter::ConvertToString(static_cast<T>(0)));
        EXPECT_EQ(std::to_string(std::numeric_limits<T>::max()),
                  NumberConverter::ConvertToWString(std::numeric_limits<T>::max()).GetAsUTF8());
    }
}

TEST(NumberConverterToText, ScratchFormsAtEveryWidthsBounds)
{
    ExpectScratchBounds<std::int8_t>();
    ExpectScratchBounds<std::uint8_t>();
    ExpectScratchBounds<std::int16_t>();
    ExpectScratchBounds<std::uint16_t>();
    ExpectScratchBounds<std::int32_t>();
    ExpectScratchBounds<std::uint32_t>();
    ExpectScratchBounds<std::int64_t>();
    ExpectScratchBounds<std::uint64_t>();
    EXPECT_EQ("-42", NumberConverter::ConvertIntNativeToString(-42));
    // The magnitude 9223372036854775808 does not fit a signed 64-bit integer, so a conversion that
    // simply negated the value would overflow here.
    EXPECT_EQ("-9223372036854775808",
              NumberConverter::ConvertIntNativeToWString(std::numeric_limits<std::int64_t>::min()).GetAsUTF8());
    EXPECT_EQ("18446744073709551615",
              NumberConverter::ConvertUIntNativeToWString(std::numeric_limits<std::uint64_t>::max()).GetAsUTF8());
    EXPECT_EQ("-128", NumberConverter::ConvertInt8ToString(static_cast<std::int8_t>(-128)));
    EXPECT_EQ("4294967295", NumberConverter::ConvertUInt32ToWString(0xFFFFFFFFU).GetAsUTF8());
    // This form delivers the text twice, through the out parameter and as its result, so both are
    // checked.
    drovo_wstring out;
    EXPECT_EQ("-7", NumberConverter::ConvertToWString(out, static_cast<std::int16_t>(-7)).GetAsUTF8());
    EXPECT_EQ("-7", out.GetAsUTF8());
}

// The text is written so that it ends at the end of the buffer. Callers must use the returned
// pointer, since the buffer's start is the start of the text only when the size fits exactly.
TEST(NumberConverterToText, BufferFormsAreRightAligned)
{
    // Twelve is the exact need for the smallest 32-bit value: a sign, ten digits and the
    // terminator. The text therefore starts at the buffer's first byte.
    char buffer[12];
    const char* text = NumberConverter::ConvertInt32ToString(std::numeric_limits<std::int32_t>::min(), 12, buffer);
    EXPECT_EQ(buffer, text);
    EXPECT_STREQ("-2147483648", text);
    EXPECT_EQ('\0', buffer[11]);

    // The final false leaves out the terminator. Five digits in eight bytes start at index 8 - 5 =
    // 3, and the three bytes in front must keep their 'x'.
    char unterminated[8];
    std::memset(unterminated, 'x', sizeof(unterminated));
    text = NumberConverter::ConvertToString(static_cast<std::int32_t>(12345), 8, unterminated, false);
    EXPECT_EQ(unterminated + 3, text);
    EXPECT_EQ(0, std::memcmp("xxx12345", unterminated, 8));

    // Zero still needs one digit, so a single byte is enough once no terminator is asked for.
    char single[1] = {'x'};
    EXPECT_EQ(single, NumberConverter::ConvertToString(static_cast<std::uint8_t>(0), 1, single, false));
    EXPECT_EQ('0', single[0]);

    // A sign, 19 digits and the terminator make 21, the exact fit for the smallest 64-bit value.
    char minimum[21];
    EXPECT_EQ(minimum, NumberConverter::ConvertInt64ToString(std::numeric_limits<std::int64_t>::min(), 21, minimum));
    EXPECT_STREQ("-9223372036854775808", minimum);

    char exact[4];
    EXPECT_STREQ("255", NumberConverter::ConvertUInt8ToString(static_cast<std::uint8_t>(255), 4, exact));
    char negative[5];
    EXPECT_STREQ("-128", NumberConverter::ConvertInt8ToString(static_cast<std::int8_t>(-128), 5, negative));
    char odd[5];
    EXPECT_STREQ("-100", NumberConverter::ConvertInt16ToString(static_cast<std::int16_t>(-100), 5, odd));
}

TEST(NumberConverterToText, SmallBuffersThrow)
{
    char buffer[21];
    // One byte less than the 12 this value needs. The size passed in decides, not the 21 bytes the
    // array really has.
    ExpectError<NumberConversionInvalidDataException>(
        [&] { NumberConverter::ConvertInt32ToString(std::numeric_limits<std::int32_t>::min(), 11, buffer); },
        "NumToStrConvFailed", nullptr);
    // The smallest 64-bit value fails differently from the other values here: it reports another
    // key and carries its own text as the parameter.
    ExpectError<NumberConversionInvalidDataException>(
        [&] { NumberConverter::ConvertInt64ToString(std::numeric_limits<std::int64_t>::min(), 20, buffer); },
        "StrToNumConvFailed", "-9223372036854775808");
    // The marker shows that a terminated form which fails still writes a NUL to the first byte: 5
    // needs two bytes with its terminator and gets one, yet the buffer ends up as an empty string.
    buffer[0] = 'x';
    ExpectError<NumberConversionInvalidDataException>(
        [&] { NumberConverter::ConvertUInt16ToString(static_cast<std::uint16_t>(5), 1, buffer); }, "NumToStrConvFailed",
        nullptr);
    EXPECT_EQ('\0', buffer[0]);
    ExpectError<NumberConversionInvalidDataException>(
        [&] { NumberConverter::ConvertToString(static_cast<std::uint64_t>(5), 0, buffer, false); },
        "NumToStrConvFailed", nullptr);
    ExpectError<NumberConversionInvalidDataException>(
        [&] { NumberConverter::ConvertToString(static_cast<std::uint32_t>(100), 2, buffer, false); },
        "NumToStrConvFailed", nullptr);
    // The sign counts towards the space: -5 has one digit but needs two bytes.
    ExpectError<NumberConversionInvalidDataException>(
        [&] { NumberConverter::ConvertToString(static_cast<std::int32_t>(-5), 1, buffer, false); },
        "NumToStrConvFailed", nullptr);
}

// A null buffer ends the process instead of throwing, so it can't be caught like a size error.
// Size 4 is ample for "5", which leaves the null pointer as the only cause, and the message must
// name the parameter.
TEST(NumberConverterToTextDeathTest, NullBufferIsFatal)
{
    EXPECT_DEATH(NumberConverter::ConvertInt32ToString(5, 4, nullptr), "io_buffer");
}

// The limits of each width must parse, and values just past a limit must throw the out-of-range
// exception, with one key for too large and another for too small.
TEST(NumberConverterFromText, StrictBoundsOfEveryWidth)
{
    EXPECT_EQ(127, NumberConverter::ConvertStringToInt8("127", true));
    EXPECT_EQ(-128, NumberConverter::ConvertStringToInt8("-128", true));
    EXPECT_EQ(255, NumberConverter::ConvertStringToUInt8("255", true));
    EXPECT_EQ(-32768, NumberConverter::ConvertStringToInt16("-32768", true));
    EXPECT_EQ(65535, NumberConverter::ConvertStringToUInt16("65535", true));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), NumberConverter::ConvertStringToInt32("-2147483648", true));
    EXPECT_EQ(4294967295U, NumberConverter::ConvertStringToUInt32("4294967295", true));
    EXPECT_EQ(std::numeric_limits<std::int64_t>::min(),
              NumberConverter::ConvertStringToInt64("-9223372036854775808", true));
    EXPECT_EQ(std::numeric_limits<std::int64_t>::max(),
              NumberConverter::ConvertStringToIntNative("9223372036854775807", true));
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(),
              NumberConverter::ConvertStringToUInt64("18446744073709551615", true));

    // The text is both the input and the expected parameter, because the exception hands back the
    // whole text it was given.
    struct Case
    {
        std::function<void()> call;
        const char* key;
        const char* text;
    };
    // Lenient mode does not soften a range error: "256" overflows 8 bits with false as well. In
    // "99999999999x" the digits overflow before the x could end the number, and the reported text
    // still includes the x.
    const Case cases[] = {
        {[] { NumberConverter::ConvertStringToInt8("128", true); }, "StrToNumConvFailedOverflow", "128"},
        {[] { NumberConverter::ConvertStringToInt8("-129", true); }, "StrToNumConvFailedUnderflow", "-129"},
        {[] { NumberConverter::ConvertStringToUInt8("256", false); }, "StrToNumConvFailedOverflow", "256"},
        {[] { NumberConverter::ConvertStringToInt16("32768", true); }, "StrToNumConvFailedOverflow", "32768"},
        {[] { NumberConverter::ConvertStringToUInt16("65536", true); }, "StrToNumConvFailedOverflow", "65536"},
        {[] { NumberConverter::ConvertStringToInt32("-2147483649", true); }, "StrToNumConvFailedUnderflow",
         "-2147483649"},
        {[] { NumberConverter::ConvertStringToUInt32("4294967296", true); }, "StrToNumConvFailedOverflow",
         "4294967296"},
        {[] { NumberConverter::ConvertStringToInt64("9223372036854775808", true); }, "StrToNumConvFailedOverflow",
         "9223372036854775808"},
        {[] { NumberConverter::ConvertStringToUInt64("18446744073709551616", true); }, "StrToNumConvFailedOverflow",
         "18446744073709551616"},
        {[] { NumberConverter::ConvertStringToInt32("99999999999x", false); }, "StrToNumConvFailedOverflow",
         "99999999999x"},
    };
    for (const Case& c : cases)
    {
        ExpectError<NumberConversionOutOfRangeException>(c.call, c.key, c.text);
    }
}

TEST(NumberConverterFromText, SignsBlanksAndModes)
{
    EXPECT_EQ(7, NumberConverter::ConvertStringToInt32("+7", true));
    EXPECT_EQ(7U, NumberConverter::ConvertStringToUInt32("+7", true));
    // Only one sign is taken. After the plus, the minus is not a digit, so no digits are read and
    // lenient mode gives 0.
    EXPECT_EQ(0, NumberConverter::ConvertStringToInt32("+-7", false));
    EXPECT_EQ(12, NumberConverter::ConvertStringToInt32("12abc", false));
    EXPECT_EQ(0, NumberConverter::ConvertStringToInt32("abc", false));
    EXPECT_EQ(0, NumberConverter::ConvertStringToInt32("", false));
    EXPECT_EQ(0, NumberConverter::ConvertStringToInt32("-", false));
    EXPECT_EQ(0, NumberConverter::ConvertStringToInt32("-", 1, false));
    // Range is judged by value and not by length: 24 characters, 22 of them leading zeros, still
    // make 42.
    EXPECT_EQ(42, NumberConverter::ConvertStringToInt32(std::string(22, '0') + "42", true));

    // Texts that strict mode must refuse: a second sign, no digits at all, blanks before or after,
    // and letters. Blanks are not skipped, so " 12" fails although it holds a valid number.
    const struct
    {
        const char* text;
    } invalid[] = {{"+-7"}, {""}, {"+"}, {"1 "}, {" 12"}, {"abc"}};
    for (const auto& c : invalid)
    {
        ExpectError<NumberConversionInvalidDataException>([&] { NumberConverter::ConvertStringToInt32(c.text, true); },
                                                          "StrToNumConvFailed", c.text);
    }
    // A minus before an unsigned width fails whatever the mode.
    ExpectError<NumberConversionOutOfRangeException>([] { NumberConverter::ConvertStringToUInt16("-0", false); },
                                                     "StrToNumConvFailedUnsigned", "-0");
    ExpectError<NumberConversionOutOfRangeException>([] { NumberConverter::ConvertStringToUInt64("-0", true); },
                                                     "StrToNumConvFailedUnsigned", "-0");
    ExpectError<NumberConversionOutOfRangeException>([] { NumberConverter::ConvertStringToUInt8("-", false); },
                                                     "StrToNumConvFailedUnsigned", "-");
}

TEST(NumberConverterFromText, CountedTerminatedAndUncheckedFlavours)
{
    // The length 3 passed below includes the NUL, which makes it part of the counted text. Lenient
    // mode stops there with 12, while strict mode rejects it as a non-digit.
    const char withNul[3] = {'1', '2', '\0'};
    EXPECT_EQ(12, NumberConverter::ConvertStringToInt32(withNul, 3, false));
    // Written out instead of using ExpectError, because that helper takes the expected parameter
    // as a C string, which would end at the NUL and lose the third character.
    try
    {
        NumberConverter::ConvertStringToInt32(withNul, 3, true);
        ADD_FAILURE() << "a NUL inside a counted text is not a digit";
    }
    catch (const NumberConversionInvalidDataException& e)
    {
        EXPECT_EQ("StrToNumConvFailed", e.GetMessageKeyOrText().GetAsUTF8());
        ASSERT_EQ(1U, e.GetParameterTexts().size());
        EXPECT_EQ(std::string(withNul, 3), e.GetParameterTexts()[0].GetAsUTF8());
    }
    // Without a count the text ends at its first NUL, so strict mode accepts it. The std::string
    // form behaves the same way, even though its size is 3.
    EXPECT_EQ(12, NumberConverter::ConvertStringToInt32(withNul, true));
    EXPECT_EQ(12, NumberConverter::ConvertStringToInt32(std::string(withNul, 3), true));
    // Characters beyond the count are ignored, so strict mode sees only "123".
    EXPECT_EQ(123, NumberConverter::ConvertStringToInt32("12345", 3, true));

    // A count of zero throws even in lenient mode, unlike the uncounted "" that gives 0. The range
    // form treats an empty string in the same way.
    ExpectError<NumberConversionInvalidDataException>([] { NumberConverter::ConvertStringToInt32("5", 0, false); },
                                                      "StrToNumConvFailed", "");
    ExpectError<NumberConversionInvalidDataException>(
        [] { NumberConverter::ConvertStringRangeToUInt16(std::string(), true); }, "StrToNumConvFailed", "");

    // The unchecked forms take no mode argument and return 0 for a zero count instead of throwing.
    // A value too large for the width still throws, as 300 does for 8 bits.
    EXPECT_EQ(42, NumberConverter::UncheckedConvertStringToInt32("0042", 4));
    EXPECT_EQ(0, NumberConverter::UncheckedConvertStringToInt32("0042", 0));
    EXPECT_EQ(-42, NumberConverter::UncheckedConvertStringToInt64(std::string("-42")));
    ExpectError<NumberConversionOutOfRangeException>([] { NumberConverter::UncheckedConvertStringToUInt8("300", 3); },
                                                     "StrToNumConvFailedOverflow", "300");

    // The wide-string forms follow the same rules: signs are read, and an empty text gives 0 in
    // lenient mode.
    EXPECT_EQ(-17, NumberConverter::ConvertWStringToInt16(drovo_wstring("-17"), true));
    EXPECT_EQ(17U, NumberConverter::ConvertWStringRangeToUInt32(drovo_wstring("17"), true));
    EXPECT_EQ(0, NumberConverter::ConvertWStringToInt32(drovo_wstring(), false));
    EXPECT_EQ(99U, NumberConverter::UncheckedConvertWStringToUIntNative(drovo_wstring("99")));
}

TEST(NumberConverterFromTextDeathTest, NullTextIsFatal)
{
    // The cast selects the const char* overload. As with the null buffer, the process must end
    // with a message naming the parameter.
    EXPECT_DEATH(NumberConverter::ConvertStringToInt32(static_cast<const char*>(nullptr), true), "in_strValue");
}

// The sign is not counted, so -100 has three digits, and zero counts as one. The smallest signed
// values matter because their magnitude has no positive counterpart in the same type.
TEST(NumberConverterDigits, CountDecimalDigits)
{
    EXPECT_EQ(1, CountDecimalDigits(0));
    EXPECT_EQ(1, CountDecimalDigits(-1));
    EXPECT_EQ(2, CountDecimalDigits(99));
    EXPECT_EQ(3, CountDecimalDigits(-100));
    EXPECT_EQ(3, CountDecimalDigits(static_cast<std::int8_t>(-128)));
    EXPECT_EQ(3, CountDecimalDigits(static_cast<std::uint8_t>(255)));
    EXPECT_EQ(5, CountDecimalDigits(static_cast<std::int16_t>(-32768)));
    EXPECT_EQ(10, CountDecimalDigits(std::numeric_limits<std::int32_t>::min()));
    EXPECT_EQ(10, CountDecimalDigits(std::numeric_limits<std::uint32_t>::max()));
    EXPECT_EQ(19, CountDecimalDigits(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(19, CountDecimalDigits(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(20, CountDecimalDigits(std::numeric_limits<std::uint64_t>::max()));
    std::uint64_t power = 1;
    // Each round checks the first and last value with that many digits, such as 100 and 999 for
    // three, and the negated power. Stopping at 19 keeps 10^18 within the signed cast and the
    // final step to 10^19 within 64 unsigned bits.
    for (int digits = 1; digits <= 19; ++digits, power *= 10)
    {
        EXPECT_EQ(digits, CountDecimalDigits(power));
        EXPECT_EQ(digits, CountDecimalDigits(power * 10 - 1));
        EXPECT_EQ(digits, CountDecimalDigits(-static_cast<std::int64_t>(power)));
    }
}

// The digit count of every power of ten and of the value just below it, the extremes, and a
// sample of values against the text std::to_chars writes, which the writers must match.
TEST(DecimalDigitsTest, CountAndWriteMatchTheStandardText)
{
    EXPECT_EQ(1u, DecimalDigits::CountDigits(0));
    EXPECT_EQ(20u, DecimalDigits::CountDigits(std::numeric_limits<std::uint64_t>::max()));
    std::uint64_t power = 1;
    for (unsigned digits = 1; digits <= 19; ++digits, power *= 10)
    {
        EXPECT_EQ(digits, DecimalDigits::CountDigits(power)) << power;
        EXPECT_EQ(digits, DecimalDigits::CountDigits(power * 10 - 1)) << power;
        // Checks the step to the next length. In the last round this is 10^19, the first value
        // with 20 digits.
        EXPECT_EQ(digits + 1, DecimalDigits::CountDigits(power * 10)) << power;
    }
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 20000; ++i)
    {
        // Every width alike: the value is cut to a random bit length.
        const std::uint64_t value = random() >> (random() % 64);
        // The longest 64-bit value has 20 digits, so 24 bytes are enough. Neither writer's output
        // is read as a terminated string: the length comes from the end pointer each returns.
        char expected[24];
        const char* const expectedEnd = std::to_chars(expected, expected + sizeof expected, value).ptr;
        char written[24];
        const char* const writtenEnd = DecimalDigits::WriteUnsigned(written, value);
        ASSERT_EQ(std::string_view(expected, static_cast<std::size_t>(expectedEnd - expected)),
                  std::string_view(written, static_cast<std::size_t>(writtenEnd - written)))
            << value;
        ASSERT_EQ(static_cast<unsigned>(expectedEnd - expected), DecimalDigits::CountDigits(value)) << value;
    }
}

// Digit runs read eight and four at a time stop at the first character that is no digit, whatever
// its place in the word (the bytes next to '0' and '9' included), and give from_chars' value.
TEST(DecimalDigitsTest, DigitRunsStopAtTheFirstNonDigit)
{
    // Besides the direct neighbours of the digits, the list has bytes that differ from '0' (0x30)
    // in one bit: 0xB0 has the top bit added and 0x10 has one bit removed. A check that masks off
    // such bits would take them for digits.
    for (const char stop : {'/', ':', '.', 'E', ' ', '\0', '\x80', '\xB0', '\xFF', '\x10'})
    {
        // Nineteen digits always fit 64 unsigned bits, so overflow plays no part in this test.
        for (std::size_t length = 0; length <= 19; ++length)
        {
            // When at equals length no stop character is placed, and the run has to end at its
            // limit instead.
            for (std::size_t at = 0; at <= length; ++at)
            {
                // Eight more digits follow the run's end. A reader that used a character past the
                // limit would find a digit there and return a wrong end or value.
                std::string text = std::string("9081726354091827364").substr(0, length) + "12345678";
                text.resize(length + 8);
                if (at < length)
                {
                    text[at] = stop;
                }
                const std::string_view run(text.data(), length);
                std::uint64_t value = 0;
                const char* const end = DecimalDigits::ReadDigitRun(run.data(), run.data() + run.size(), value);
                const std::size_t digits = (at < length) ? at : length;
                ASSERT_EQ(digits, static_cast<std::size_t>(end - run.data())) << text << " " << at;
                std::uint64_t expected = 0;
                // With no digits to read, from_chars fails and leaves expected at 0, which matches
                // a value the reader has not changed.
                std::from_chars(run.data(), run.data() + digits, expected);
                ASSERT_EQ(expected, value) << text << " " << at;
            }
        }
    }
    std::uint32_t eight = 0;
    EXPECT_TRUE(DecimalDigits::ReadEightDigits("00000000", eight));
    EXPECT_EQ(0u, eight);
    EXPECT_TRUE(DecimalDigits::ReadEightDigits("99999999", eight));
    EXPECT_EQ(99999999u, eight);
    // The digits all differ, so a swap of places while they are combined would change the result.
    // The leading zero must not shift the others.
    EXPECT_TRUE(DecimalDigits::ReadEightDigits("01234567", eight));
    EXPECT_EQ(1234567u, eight);
    std::uint32_t four = 0;
    EXPECT_TRUE(DecimalDigits::ReadFourDigits("9087", four));
    EXPECT_EQ(9087u, four);
    // The colon follows '9' directly in ASCII. One such character makes the whole group fail.
    EXPECT_FALSE(DecimalDigits::ReadFourDigits("90:7", four));
    // The run appends to what the caller read before it.
    std::uint64_t value = 12;
    // Nine digits are appended to 12, giving 12 * 10^9 + 345678901 = 12345678901. The returned
    // pointer stands on the x.
    const std::string_view more = "345678901x";
    EXPECT_EQ(more.data() + 9, DecimalDigits::ReadDigitRun(more.data(), more.data() + more.size(), value));
    EXPECT_EQ(12345678901ULL, value);
}
