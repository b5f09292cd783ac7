/*
 * Checks a GUID value type from text to fields and back: parsing with and without exceptions, the
 * byte layout, printing, ordering, hashing and the hex helpers. Most cases start from one sample
 * text, build a ZIVGuid and compare its fields, bytes or printed form. The bool given with a text
 * chooses how failure shows: true throws a SupportException that carries the text, false leaves an
 * object whose IsValid is false. Equality looks at IsValid too, so comparing two objects also
 * compares their validity, while ordering and hashing look at the value alone.
 */
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include "CTypesTestSupport.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Drovo::Support;
using namespace Drovo::Support::CTypesTest;

namespace
{
    // Upper case without braces is the form ToString prints, so this text serves both as input and
    // as expected output. Its digits differ from byte to byte, which makes a swapped or shifted
    // byte visible.
    const std::string CANONICAL = "01234567-89AB-CDEF-0123-456789ABCDEF";
}

TEST(ZIVGuidTest, ParsesFieldsAsNumbersAndBytes)
{
    const ZIVGuid guid(CANONICAL, true);
    EXPECT_TRUE(guid.IsValid);
    EXPECT_EQ(0x01234567u, guid.Data1);
    EXPECT_EQ(0x89ABu, guid.Data2);
    EXPECT_EQ(0xCDEFu, guid.Data3);
    // Data4 is the last two groups of the text joined, 0123 and 456789ABCDEF, eight bytes in
    // written order.
    const std::uint8_t data4[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(0, std::memcmp(data4, guid.Data4, 8));

    // SQLGUID layout: the numbers in machine (little-endian) order, Data4 as written.
    std::uint8_t bytes[16];
    guid.CopyToBytes(bytes);
    // Data1 0x01234567 becomes 67 45 23 01, Data2 0x89AB becomes AB 89 and Data3 0xCDEF becomes EF
    // CD; the last eight bytes are not swapped.
    const std::uint8_t expected[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                       0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(0, std::memcmp(expected, bytes, 16));
    // The object itself must begin with the low byte of Data1, so Data1 has to stay the first
    // member and no other data may come before it.
    EXPECT_EQ(0x67, reinterpret_cast<const std::uint8_t*>(&guid)[0]);
    // Equality covers IsValid, so FromBytes must mark its result valid as well as restore the
    // fields.
    EXPECT_EQ(guid, ZIVGuid::FromBytes(bytes));
}

TEST(ZIVGuidTest, AcceptedFormsAllPrintCanonically)
{
    // Blanks around the text, a matching pair of braces and either letter case are accepted, alone
    // or together.
    const std::vector<std::string> texts = {
        CANONICAL,
        "{01234567-89ab-cdef-0123-456789abcdef}",
        "   01234567-89AB-CDEF-0123-456789ABCDEF  ",
        " {01234567-89aB-CdEf-0123-456789AbCdEf} ",
    };
    for (const std::string& text : texts)
    {
        const ZIVGuid guid(text, true);
        EXPECT_TRUE(guid.IsValid) << text;
        EXPECT_EQ(CANONICAL, guid.ToString()) << text;
        // And back again.
        EXPECT_EQ(guid, ZIVGuid(guid.ToString(), true)) << text;
    }
}

TEST(ZIVGuidTest, EveryInputFormParses)
{
    const ZIVGuid expected(CANONICAL, true);
    const std::string padded = "{" + CANONICAL + "}xyz";
    // The length is 36 + 2 = 38, which ends right after the closing brace. The parser must stop
    // there: reading on to the terminator would take in "xyz" and fail.
    EXPECT_EQ(expected, ZIVGuid(padded.c_str(), CANONICAL.size() + 2, true));
    EXPECT_EQ(expected, ZIVGuid(CANONICAL.c_str(), true));
    EXPECT_EQ(expected, ZIVGuid(drovo_wstring(u"{01234567-89ab-cdef-0123-456789abcdef}"), true));
    const std::uint8_t data4[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(expected, ZIVGuid(0x01234567, 0x89AB, 0xCDEF, data4));

    ZIVGuid reused(CANONICAL, true);
    // Set on an object in use must replace the whole old value, not just some fields.
    reused.Set("ffffffff-ffff-ffff-ffff-ffffffffffff", true);
    EXPECT_EQ("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", reused.ToString());
}

TEST(ZIVGuidTest, MalformedTextsFailWithTheirText)
{
    // m_reported is the text expected in the exception. It differs from m_text where the
    // surrounding blanks are trimmed before the failure is reported.
    struct Case
    {
        std::string m_text;
        std::string m_reported;
    };
    // Blanks are trimmed from the reported text, but braces stay, and a text of blanks alone is
    // reported untrimmed. Several rows keep the right length of 36 and fail on position alone: a
    // hyphen one place early, a blank or underscore for a hyphen, or a hyphen or plus sign where a
    // digit belongs.
    const std::vector<Case> cases = {
        {"", ""},
        {"    ", "    "},
        {"{" + CANONICAL, "{" + CANONICAL},
        {" " + CANONICAL + "} ", CANONICAL + "}"},
        {"{}", "{}"},
        {"{", "{"},
        {CANONICAL.substr(0, 35), CANONICAL.substr(0, 35)},
        {CANONICAL + "0", CANONICAL + "0"},
        {"01234567-89AB-CDEF-0123 456789ABCDEF", "01234567-89AB-CDEF-0123 456789ABCDEF"},
        {"01234567-89AB CDEF-0123-456789ABCDEF", "01234567-89AB CDEF-0123-456789ABCDEF"},
        {"01234567_89AB-CDEF-0123-456789ABCDEF", "01234567_89AB-CDEF-0123-456789ABCDEF"},
        {"0123456-789AB-CDEF-0123-456789ABCDEF", "0123456-789AB-CDEF-0123-456789ABCDEF"},
        {"  {01234567-89AB-CDEF-0123-456789ABCDEG}", "{01234567-89AB-CDEF-0123-456789ABCDEG}"},
        {"0123456x-89AB-CDEF-0123-456789ABCDEF", "0123456x-89AB-CDEF-0123-456789ABCDEF"},
        {"01234567-89AB-CDEF-01-3-456789ABCDEF", "01234567-89AB-CDEF-01-3-456789ABCDEF"},
        {"+1234567-89AB-CDEF-0123-456789ABCDEF", "+1234567-89AB-CDEF-0123-456789ABCDEF"},
    };
    for (const Case& testCase : cases)
    {
        try
        {
            ZIVGuid guid(testCase.m_text, true);
            ADD_FAILURE() << "accepted: [" << testCase.m_text << "]";
        }
        catch (const SupportException& e)
        {
            EXPECT_EQ("InvalidGuidValue", KeyOf(e)) << testCase.m_text;
            EXPECT_EQ(std::vector<std::string>{testCase.m_reported}, ParamsOf(e)) << testCase.m_text;
        }
        // The same text must fail without an exception when the switch is false.
        ZIVGuid quiet(testCase.m_text, false);
        EXPECT_FALSE(quiet.IsValid) << testCase.m_text;
    }
}

TEST(ZIVGuidTest, FailedQuietSetMarksAValidValueInvalid)
{
    ZIVGuid guid(CANONICAL, true);
    // A failed Set may not leave the earlier success standing: IsValid drops to false, also for a
    // null pointer, and a later good Set raises it again.
    guid.Set("not a guid", false);
    EXPECT_FALSE(guid.IsValid);
    guid.Set(static_cast<const char*>(nullptr), false);
    EXPECT_FALSE(guid.IsValid);
    guid.Set(CANONICAL, false);
    EXPECT_TRUE(guid.IsValid);
}

TEST(ZIVGuidTest, NullTextFailsWithTheNullString)
{
    try
    {
        ZIVGuid guid(static_cast<const char*>(nullptr), true);
        ADD_FAILURE() << "accepted a null text";
    }
    catch (const SupportException& e)
    {
        EXPECT_EQ("InvalidGuidValue", KeyOf(e));
        // ASSERT rather than EXPECT, because the next line indexes the first element.
        ASSERT_EQ(1u, e.GetParameterTexts().size());
        EXPECT_TRUE(e.GetParameterTexts()[0].IsNull() || e.GetParameterTexts()[0].IsEmpty());
    }
}

TEST(ZIVGuidTest, UnreadableBytesStillReportTheGuidError)
{
    // 0xFF is no valid UTF-8 byte: the message parameter must not turn into a conversion error.
    const std::string text = "0123456\xFF-89AB-CDEF-0123-456789ABCDEF";
    try
    {
        ZIVGuid guid(text, true);
        ADD_FAILURE() << "accepted";
    }
    catch (const SupportException& e)
    {
        EXPECT_EQ("InvalidGuidValue", KeyOf(e));
        ASSERT_EQ(1u, e.GetParameterTexts().size());
        // The bad byte still counts as one character, so the 36 bytes of text give a parameter of
        // length 36.
        EXPECT_EQ(36, e.GetParameterTexts()[0].GetLength());
    }
}

TEST(ZIVGuidTest, TextOutputForms)
{
    const ZIVGuid zero;
    // A default object is all zeros and not valid, yet it still prints.
    EXPECT_FALSE(zero.IsValid);
    EXPECT_EQ("00000000-0000-0000-0000-000000000000", zero.ToString());

    const ZIVGuid guid(CANONICAL, true);
    char buffer[40];
    // The '#' fill shows exactly how far ToString writes: 36 characters without the terminator, 37
    // with it.
    std::memset(buffer, '#', sizeof(buffer));
    guid.ToString(buffer, false);
    EXPECT_EQ(CANONICAL, std::string(buffer, 36));
    EXPECT_EQ('#', buffer[36]);
    guid.ToString(buffer, true);
    EXPECT_EQ('\0', buffer[36]);
    EXPECT_EQ('#', buffer[37]);

    std::size_t length = 0;
    std::memset(buffer, '#', sizeof(buffer));
    guid.ToString(buffer, length);
    EXPECT_EQ(36u, length);
    EXPECT_STREQ(CANONICAL.c_str(), buffer);

    length = 0;
    // This overload allocates the text and hands it to the caller, who must release it with free,
    // not delete.
    char* allocated = guid.ToString(length);
    EXPECT_EQ(36u, length);
    EXPECT_STREQ(CANONICAL.c_str(), allocated);
    std::free(allocated);
}

TEST(ZIVGuidTest, ComparisonOrdersFieldsThenBytes)
{
    // Data4 compares byte by byte from the left: 01 00 ... is above 00 ... 01, which a
    // little-endian 64-bit load would reverse.
    const std::vector<std::string> ascending = {
        "00000000-0000-0000-0000-000000000000",
        "00000000-0000-0000-0000-000000000001",
        "00000000-0000-0000-0100-000000000000",
        "00000000-0000-0001-0000-000000000000",
        "00000000-0000-FFFF-0000-000000000000",
        "00000000-0001-0000-0000-000000000000",
        "00000001-0000-0000-0000-000000000000",
        // Data1 compares as a number: 0x100 is above 0xFF although its first byte is lower.
        "000000FF-0000-0000-0000-000000000000",
        "00000100-0000-0000-0000-000000000000",
        "FFFFFFFF-0000-0000-0000-000000000000",
    };
    // Each pair is tried in both directions and each value against itself, so the relation of the
    // indexes must equal the relation of the values.
    for (std::size_t i = 0; i < ascending.size(); ++i)
    {
        for (std::size_t j = 0; j < ascending.size(); ++j)
        {
            const ZIVGuid left(ascending[i], true);
            const ZIVGuid right(ascending[j], true);
            SCOPED_TRACE(ascending[i] + " vs " + ascending[j]);
            EXPECT_EQ(i == j, left == right);
            EXPECT_EQ(i != j, left != right);
            EXPECT_EQ(i < j, left < right);
            EXPECT_EQ(i <= j, left <= right);
            EXPECT_EQ(i > j, left > right);
            EXPECT_EQ(i >= j, left >= right);
        }
    }
}

TEST(ZIVGuidTest, ValidityTakesPartInEqualityOnly)
{
    // The field constructor gives a valid object even for zeros, so these two differ in IsValid
    // alone. The temporary that supplies Data4 lives until the end of this declaration.
    const ZIVGuid valid(0, 0, 0, ZIVGuid().Data4);
    const ZIVGuid invalid;
    EXPECT_FALSE(valid == invalid);
    EXPECT_TRUE(valid != invalid);
    EXPECT_FALSE(valid < invalid);
    EXPECT_FALSE(invalid < valid);
    // With equal fields neither side is less, but <= and >= are false as well, because they need
    // equality and that includes IsValid. So a <= b can't be rewritten as !(b < a).
    EXPECT_FALSE(valid <= invalid);
    EXPECT_FALSE(valid >= invalid);
    EXPECT_EQ(valid.Hash(7), invalid.Hash(7));
}

TEST(ZIVGuidTest, HashDependsOnTheValueAndSeedOnly)
{
    const ZIVGuid guid(CANONICAL, true);
    // The same value at an odd address hashes alike.
    alignas(8) unsigned char storage[sizeof(ZIVGuid) + 1];
    std::memcpy(storage + 1, &guid, sizeof(ZIVGuid));
    ZIVGuid copy;
    std::memcpy(&copy, storage + 1, sizeof(ZIVGuid));
    EXPECT_EQ(guid.Hash(0), copy.Hash(0));
    EXPECT_EQ(guid.Hash(12345), ZIVGuid("{01234567-89ab-cdef-0123-456789abcdef}", true).Hash(12345));
    EXPECT_NE(guid.Hash(0), guid.Hash(1));
    // Only the last hex digit differs, EF against EE, so the hash must reach the final byte.
    EXPECT_NE(guid.Hash(0), ZIVGuid("01234567-89AB-CDEF-0123-456789ABCDEE", true).Hash(0));
}

TEST(ZIVGuidTest, HexHelpers)
{
    std::uint8_t bytes[3] = {0, 0, 0};
    EXPECT_TRUE(FromBinaryHex("00aB1F", 6, bytes, false));
    EXPECT_EQ(0x00, bytes[0]);
    EXPECT_EQ(0xAB, bytes[1]);
    EXPECT_EQ(0x1F, bytes[2]);
    // The true switch reverses the order of the bytes, not the two digits within a byte: 00 AB 1F
    // is stored as 1F AB 00.
    EXPECT_TRUE(FromBinaryHex("00aB1F", 6, bytes, true));
    EXPECT_EQ(0x1F, bytes[0]);
    EXPECT_EQ(0x00, bytes[2]);

    // The bytes before a bad pair stay written, the rest stay as they were.
    std::uint8_t partial[3] = {9, 9, 9};
    EXPECT_FALSE(FromBinaryHex("12G456", 6, partial, false));
    EXPECT_EQ(9, partial[1]);
    // The third pair "5G" fails on its second digit, after 12 and 34 have been stored.
    EXPECT_FALSE(FromBinaryHex("12345G", 6, partial, false));
    EXPECT_EQ(0x12, partial[0]);
    EXPECT_EQ(0x34, partial[1]);
    EXPECT_TRUE(FromBinaryHex("", 0, partial, false));

    // ToBinaryHex writes two characters per byte and no terminator is expected, so the string
    // below is built with an explicit length of 6.
    char text[6];
    const std::uint8_t source[3] = {0x00, 0xAB, 0x1F};
    ToBinaryHex(source, 3, text, false);
    EXPECT_EQ("00AB1F", std::string(text, 6));
    ToBinaryHex(source, 3, text, true);
    EXPECT_EQ("1FAB00", std::string(text, 6));
}

TEST(ZIVGuidDeathTest, OddHexLengthIsFatal)
{
    // The threadsafe style runs the test binary again for the child process instead of continuing
    // from a fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::uint8_t bytes[2];
    // The expected output is a regular expression, hence the escaped parentheses. It matches the
    // text of the failed condition, so rewording that condition in FromBinaryHex breaks this test.
    EXPECT_DEATH(FromBinaryHex("123", 3, bytes, false), "0 == \\(in_sourceLength % 2\\)");
}
