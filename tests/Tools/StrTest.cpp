/*
 * Checks the string helpers, mostly through tables of input and expected result, with the failing
 * text streamed into the message. Helpers that return allocated text go through Take, which frees
 * it, while the split array is freed by the test itself. The last test covers calls that break a
 * precondition; these end the process with status 7, so each runs as a death test in a child
 * process.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Tools/str.h"

using namespace Drovo::Support;

namespace
{
    // Copies the text before freeing it, so the argument must come from malloc and must not be
    // used afterwards. A null result becomes "<null>", which shows up as a plain mismatch instead
    // of a crash.
    std::string Take(char* in_text)
    {
        std::string result = (nullptr != in_text) ? in_text : "<null>";
        std::free(in_text);
        return result;
    }

    // A null text gets length -1 and an empty one 0, so the compare can tell them apart.
    counted_str Counted(const char* in_text)
    {
        return counted_str{in_text, (nullptr != in_text) ? static_cast<ptrdiff_t>(std::strlen(in_text)) : -1};
    }
}

TEST(ErrnameTest, NamesByTableAndByLinuxErrno)
{
    struct Case
    {
        int32_t m_code;
        const char* m_name;
    };
    // The sign is ignored, and 2, -2 and 10002 all give ENOENT. A gap inside the socket range
    // gives the number itself, as with 10072, while codes past its end, such as 10113, give
    // "Eunknown". INT32_MIN is listed because its negation does not fit in an int32_t.
    const Case cases[] = {
        {0, ""},
        {2, "ENOENT"},
        {-2, "ENOENT"},
        {10002, "ENOENT"},
        {34, "ERANGE"},
        {10061, "ECONNREFUSED"},
        {10035, "EWOULDBLOCK"},
        {10072, "10072"},
        {10091, "SYSNOTREADY"},
        {10100, "10100"},
        {10112, "EREFUSED"},
        {10113, "Eunknown"},
        {20000, "Eunknown"},
        {INT32_MIN, "Eunknown"},
        // Linux numbers these differently from the socket table; they are named by value.
        {ECONNREFUSED, "ECONNREFUSED"},
        {ETIMEDOUT, "ETIMEDOUT"},
        {EHOSTUNREACH, "EHOSTUNREACH"},
        {-ELOOP, "ELOOP"},
        {9999, "Eunknown"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.m_name, errname(c.m_code)) << c.m_code;
    }
}

TEST(StrTest, CountInLengthOrWholeText)
{
    // Length -1 means the whole text. With length 2 only "a," is looked at, so one comma is
    // counted.
    EXPECT_EQ(3u, strcount("a,b,,c", ',', -1));
    EXPECT_EQ(1u, strcount("a,b,,c", ',', 2));
    EXPECT_EQ(0u, strcount("abc", ',', -1));
}

TEST(StrTest, SplitGivesPiecesAndCount)
{
    struct Case
    {
        const char* m_text;
        std::vector<std::string> m_pieces;
    };
    // Empty pieces are kept, so n separators give n + 1 pieces: ",x," has two and gives "", "x",
    // "". An empty text still gives one empty piece.
    const Case cases[] = {
        {"a,,b", {"a", "", "b"}},
        {"plain", {"plain"}},
        {"", {""}},
        {",x,", {"", "x", ""}},
    };
    for (const Case& c : cases)
    {
        int32_t count = -1;
        char** pieces = strsplit(',', c.m_text, &count);
        ASSERT_NE(nullptr, pieces);
        EXPECT_EQ(static_cast<int32_t>(c.m_pieces.size()), count) << c.m_text;
        std::vector<std::string> got;
        // The array ends with a null pointer, so it can be walked without the count. Only the
        // array is freed; the pieces are not freed one by one.
        for (char** p = pieces; nullptr != *p; ++p)
        {
            got.emplace_back(*p);
        }
        EXPECT_EQ(c.m_pieces, got) << c.m_text;
        std::free(pieces);
    }
    int32_t count = -1;
    // Unlike an empty text, a null one gives no pieces at all, but still an array to free that
    // holds just the ending null.
    char** none = strsplit(',', nullptr, &count);
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, none[0]);
    std::free(none);
}

TEST(StrTest, JoinWithCountOrNullTerminatedArray)
{
    const char* texts[] = {"a", "bc", "", "d", nullptr};
    // A count of -1 reads up to the null entry, and an empty text keeps its separators, hence the
    // double slash. A count of 0 or an array with no texts gives an empty text, not null.
    EXPECT_EQ("a/bc//d", Take(strjoin('/', texts, -1)));
    EXPECT_EQ("a/bc", Take(strjoin('/', texts, 2)));
    EXPECT_EQ("", Take(strjoin('/', texts, 0)));
    const char* empty[] = {nullptr};
    EXPECT_EQ("", Take(strjoin('/', empty, -1)));
}

TEST(StrTest, SubstituteScansLeftToRightWithoutOverlap)
{
    struct Case
    {
        const char* m_text;
        const char* m_find;
        const char* m_replace;
        const char* m_expected;
    };
    // In "aaa" the match at 0 uses up two characters, so the scan goes on at 2 and the last "a" is
    // copied: "ba". Replaced text is not scanned again, so "%" can become "%%".
    const Case cases[] = {
        {"aaa", "aa", "b", "ba"}, {"a.b.c", ".", "::", "a::b::c"}, {"none", "x", "y", "none"},
        {"xx", "x", "", ""},      {"%s%d", "%", "%%", "%%s%%d"},   {"", "a", "b", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, Take(strsub(c.m_text, c.m_find, c.m_replace))) << c.m_text;
    }
}

TEST(StrTest, MatchFindsClosersAndSkipsQuotes)
{
    struct Case
    {
        const char* m_text;
        ptrdiff_t m_offset; // 0: the input pointer comes back
    };
    // The result points at the closer itself: in "(a(b)c)d" the inner pair is passed over and the
    // outer one closes at 6. Brackets inside quotes do not count, so "(')')" closes at 4, and a
    // quote that never ends hides the rest. Offset 0 cannot be a real match, since the opener
    // stands there.
    const Case cases[] = {
        {"(a(b)c)d", 6},  {"[x]", 2},
        {"{a(})}", 3}, // only the same bracket kind nests
        {"(')')", 4},     {"(\"a)\" `)` )", 10},
        {"(unclosed", 0}, {"('open)", 0},
        {"abc", 0},       {"", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_offset, strmatch(c.m_text) - c.m_text) << c.m_text;
    }
}

TEST(StrTest, QuoteOnlyWhenNeededWithTheOppositeQuote)
{
    struct Case
    {
        const char* m_text;
        const char* m_expected;
    };
    // Double quotes are the default, and single ones are used when the text holds a double quote.
    // Text already in a matching pair, or holding both kinds, comes back unchanged. An empty text
    // is quoted, and so is a lone quote character, which is not a pair.
    const Case cases[] = {
        {"plain", "plain"},
        {"a b", "\"a b\""},
        {"it's a", "\"it's a\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"'already'", "'already'"},
        {"\"already\"", "\"already\""},
        {"x'y\"z w", "x'y\"z w"},
        {"", "\"\""},
        {"'", "\"'\""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, Take(strquote(c.m_text))) << c.m_text;
    }
    EXPECT_EQ(nullptr, strquote(nullptr));
}

TEST(StrTest, UnquoteStripsOneMatchingPair)
{
    struct Case
    {
        const char* m_text;
        const char* m_expected;
    };
    // Both ends must be the same quote character and must be two separate characters, so a lone
    // quote stays as it is while "''" becomes empty.
    const Case cases[] = {{"\"a b\"", "a b"}, {"'x'", "x"},       {"'x\"", "'x\""},
                          {"\"", "\""},       {"plain", "plain"}, {"''", ""}};
    for (const Case& c : cases)
    {
        char buffer[16];
        EXPECT_STREQ(c.m_expected, strunquote(c.m_text, buffer, sizeof(buffer))) << c.m_text;
    }
}

TEST(StrTest, CountedCompareOrdersNullsAndLengths)
{
    struct Case
    {
        const char* m_left;
        const char* m_right;
        int32_t m_expected;
    };
    // Null sorts after any text and equals another null. When one text is the start of the other,
    // the shorter comes first. The results are exactly -1, 0 or 1.
    const Case cases[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"b", "abc", 1},       {"ab", "abc", -1}, {"abc", "ab", 1},
        {nullptr, "a", 1}, {"a", nullptr, -1}, {nullptr, nullptr, 0}, {"", "", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, strcmp_counted(Counted(c.m_left), Counted(c.m_right)))
            << (c.m_left ? c.m_left : "null") << " vs " << (c.m_right ? c.m_right : "null");
    }
    // The third argument caps the count, so equal texts with a cap of 2 give 2. With a cap of 10
    // the count stops at the end of the text.
    EXPECT_EQ(3u, strprefixlen("abcd", "abcx", 10));
    EXPECT_EQ(2u, strprefixlen("abcd", "abcd", 2));
    EXPECT_EQ(3u, strprefixlen("abc", "abc", 10));
}

TEST(StrTest, KeyListsAddGetAndDelete)
{
    char list[32] = "";
    keyadd(list, "a", "1", sizeof(list));
    keyadd(list, "b", "22", sizeof(list));
    keyadd(list, "ab", "3", sizeof(list));
    EXPECT_STREQ("a=1 b=22 ab=3", list);

    struct Case
    {
        const char* m_key;
        const char* m_value; // null: missing
    };
    const Case cases[] = {{"b", "22"}, {"a", "1"}, {"ab", "3"}, {"c", nullptr}, {"", nullptr}};
    for (const Case& c : cases)
    {
        // Starts at 0 so that the -1 expected for a missing key must have been written by keyget.
        ptrdiff_t length = 0;
        const char* value = keyget(list, c.m_key, &length);
        if (nullptr == c.m_value)
        {
            EXPECT_EQ(nullptr, value) << c.m_key;
            EXPECT_EQ(-1, length);
        }
        else
        {
            ASSERT_NE(nullptr, value) << c.m_key;
            // The value is taken by its length, not up to a NUL, so that only the key's own value
            // is compared.
            EXPECT_EQ(c.m_value, std::string(value, length)) << c.m_key;
        }
    }

    char first[] = "a=12 b=2";
    keydel(first, "a");
    // Deleting a pair also removes the space after it, but not the one before it, so deleting the
    // last pair leaves a trailing space.
    EXPECT_STREQ("b=2", first);
    char last[] = "a=12 b=2";
    keydel(last, "b");
    EXPECT_STREQ("a=12 ", last);
    char missing[] = "a=12\tb=2";
    keydel(missing, "c");
    EXPECT_STREQ("a=12\tb=2", missing);
}

// "a=1 b=22" is 8 characters and needs 9 bytes with its NUL, one more than the list has. "toolong"
// does not fit into 4 bytes either. An empty search text is refused by an assertion of its own.
TEST(StrDeathTest, CallerBuffersAndEmptyFindAreAsserted)
{
    EXPECT_EXIT(
        {
            char list[8] = "a=1";
            keyadd(list, "b", "22", sizeof(list));
        },
        testing::ExitedWithCode(7), "Assertion failed: srclen <= dstsize");
    EXPECT_EXIT(
        {
            char buffer[4];
            strunquote("toolong", buffer, sizeof(buffer));
        },
        testing::ExitedWithCode(7), "Assertion failed: srclen <= dstsize");
    EXPECT_EXIT(std::free(strsub("abc", "", "x")), testing::ExitedWithCode(7), "Assertion failed: findlen > 0");
}
