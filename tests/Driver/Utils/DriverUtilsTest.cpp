/*
 * Checks the small helpers that build identifiers, escape and unescape JSON text, recognise the
 * keys of secrets, and read numbers out of settings and dates. Most helpers hand their result back
 * through a reference argument, so a case prepares a variable, calls the helper and compares what
 * the variable became. ReadDateTimeComponent and SkipDigits also carry a position from one call to
 * the next, so the order of their calls matters.
 */
#include "Driver/Utils/DriverUtils.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <set>

using namespace Drovo::Kevra;
using Drovo::Support::drovo_wstring;

TEST(DriverUtilsTest, JobIdentifiersAreVersionFourUuidsBehindThePrefix)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        std::string id;
        CreateUuidWithoutDashes(id);
        // Ten characters of prefix and 32 hex digits make 42. This is an ASSERT because the fixed
        // indexes below would read past the end of a shorter text.
        ASSERT_EQ(42u, id.size());
        EXPECT_EQ(0u, id.rfind("cvOdbcJob_", 0));
        // Behind the prefix, index 22 is the 13th hex digit, which holds the UUID version. Index
        // 26 is the 17th, whose top bits are fixed at 10, leaving 8, 9, a or b.
        EXPECT_EQ('4', id[22]);
        EXPECT_NE(std::string::npos, std::string("89ab").find(id[26])) << id;
        EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef", 10)) << id;
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(DriverUtilsTest, RequestIdentifiersAreVersionFourUuidsInTheirDashedForm)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        const std::string id = CreateUuid();
        ASSERT_EQ(36u, id.size());
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes here; the version then opens the third
        // group at 14 and the variant the fourth at 19.
        for (const std::size_t dash : {8u, 13u, 18u, 23u})
        {
            EXPECT_EQ('-', id[dash]) << id;
        }
        EXPECT_EQ('4', id[14]) << id;
        EXPECT_NE(std::string::npos, std::string("89ab").find(id[19])) << id;
        std::string digits = id;
        // Removing every dash must leave 32 of the 36 characters, so a fifth dash anywhere would
        // show.
        std::erase(digits, '-');
        EXPECT_EQ(32u, digits.size());
        EXPECT_EQ(std::string::npos, digits.find_first_not_of("0123456789abcdef")) << id;
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(DriverUtilsTest, EscapingFollowsTheTable)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {std::string("\"\\\t\x01", 4), "\\\"\\\\\\t\\u0001"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\b\x0b\x1f", "\\u0008\\u000b\\u001f"},
        {"\n\r\f/", "\\n\\r\\f/"},
        {"\x7f\xe2\x82\xac", "\x7f\xe2\x82\xac"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        std::string text = c.in;
        EscapeJsonString(text);
        EXPECT_EQ(c.out, text);
    }
}

TEST(DriverUtilsTest, UnescapingDecodesEscapesAndUnicodeToUtf8)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\\nb", "a\nb"},
        {"\\u0041", "A"},
        {"\\u20ac", "\xe2\x82\xac"},
        {"\\u00e9t\\u00e9", "\xc3\xa9t\xc3\xa9"},
        {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
        {"x\\ud83dy", "x\xef\xbf\xbdy"},
        {"\\ude00", "\xef\xbf\xbd"},
        {"\\b\\f\\r\\t\\\"\\\\\\/\\q", "\b\f\r\t\"\\/q"},
        {"\\u00", "\\u00"},
        {"\\u00zz", "\\u00zz"},
        {"end\\", "end\\"},
    };
    for (const Case& c : cases)
    {
        // The old content must be replaced, not appended to.
        std::string out = "stale";
        UnescapeJsonString(out, c.in.data(), c.in.size());
        EXPECT_EQ(c.out, out) << c.in;
    }
}

TEST(DriverUtilsTest, UnescapingStopsAtTheLengthOrANulByte)
{
    const char text[] = "ab\0cd";
    std::string out;
    UnescapeJsonString(out, text, 5);
    EXPECT_EQ("ab", out);
    UnescapeJsonString(out, "abcdef", 3);
    EXPECT_EQ("abc", out);
}

TEST(DriverUtilsTest, SensitiveKeysMatchIgnoringCaseOnly)
{
    std::vector<std::string> keys;
    PopulateSensitiveKeys(keys);
    ASSERT_EQ(16u, keys.size());
    EXPECT_EQ("ProxyPwd", keys.front());
    EXPECT_EQ("ClientPrivateKeyPWD", keys.back());

    EXPECT_TRUE(IsSensitiveKey(drovo_wstring("clientsecret"), keys));
    EXPECT_TRUE(IsSensitiveKey(drovo_wstring("KEYFILE"), keys));
    EXPECT_FALSE(IsSensitiveKey(drovo_wstring("KeyFile_Enc"), keys));
    // The whole name is compared and nothing is trimmed, so one trailing space prevents a match.
    EXPECT_FALSE(IsSensitiveKey(drovo_wstring("ProxyPwd "), keys));
    EXPECT_FALSE(IsSensitiveKey(drovo_wstring(""), keys));

    // A list that already has entries is left as it is; only an empty one gets the default keys.
    std::vector<std::string> own{"Mine"};
    PopulateSensitiveKeys(own);
    EXPECT_EQ(std::vector<std::string>{"Mine"}, own);
}

TEST(DriverUtilsTest, AuthTypeIsTheNumberOrZero)
{
    EXPECT_EQ(2, ParseAuthType(drovo_wstring("2")));
    EXPECT_EQ(4, ParseAuthType(drovo_wstring("4")));
    EXPECT_EQ(0, ParseAuthType(drovo_wstring("two")));
    EXPECT_EQ(0, ParseAuthType(drovo_wstring("")));
    // Too large for a 32-bit integer: the result is zero, not a truncated number.
    EXPECT_EQ(0, ParseAuthType(drovo_wstring("99999999999")));
}

TEST(DriverUtilsTest, DateTimeComponentsAreReadOneRunAtATime)
{
    const char* text = "2024-07-09";
    const char* cursor = text;
    std::size_t consumed = 0;
    std::uint16_t value = 0;
    ReadDateTimeComponent(cursor, consumed, value);
    EXPECT_EQ(2024, value);
    EXPECT_EQ(text + 5, cursor);
    ReadDateTimeComponent(cursor, consumed, value);
    EXPECT_EQ(7, value);
    ReadDateTimeComponent(cursor, consumed, value);
    EXPECT_EQ(9, value);
    // The last run ends the text: the cursor stays on its terminator.
    EXPECT_EQ(text + 10, cursor);
    // The count adds up over the calls: 5 for "2024-", 3 for "07-" and 2 for "09".
    EXPECT_EQ(10u, consumed);

    // Neither -1 nor 70000 fits in 16 unsigned bits, whose maximum is 65535; both must raise
    // rather than wrap.
    const char* negative = "-1";
    EXPECT_THROW(ReadDateTimeComponent(negative, consumed, value), Drovo::Support::ErrorException);
    const char* big = "70000:";
    EXPECT_THROW(ReadDateTimeComponent(big, consumed, value), Drovo::Support::ErrorException);
}

TEST(DriverUtilsTest, SkipDigitsStopsAtTheFirstOtherCharacter)
{
    std::size_t index = 2;
    SkipDigits("ab123c", index);
    EXPECT_EQ(5u, index);
    // The index already stands on 'c', so a second call moves nothing.
    SkipDigits("ab123c", index);
    EXPECT_EQ(5u, index);
}
