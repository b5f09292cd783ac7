/*
 * Exercises SafeRegex, a wrapper around ICU's uregex functions. The constructor compiles the
 * pattern, SetText attaches a text, Find searches from a given offset, and the group queries then
 * describe the current match, so the calls have to come in that order. Offsets count UTF-16 code
 * units, ends are exclusive, and a group that took no part reports -1. ICU failures arrive as a
 * SupportException whose two parameters name the ICU function and its error.
 */
#include "Support/PlatformAbstraction/SafeRegex.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/SupportError.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Drovo::Support;

namespace
{

    // The ICU function and error name a SupportException(DV_ERR_ICU) carries.
    void ExpectIcuError(const SupportException& in_exception, const char* in_function, const char* in_error)
    {
        EXPECT_EQ(SupportError(DV_ERR_ICU).GetMessageKey(), in_exception.GetMessage().GetMessageKey());
        const std::vector<drovo_wstring>& parameters = in_exception.GetParameterTexts();
        // The size check guards the indexing below. ASSERT_EQ returns from this helper alone, so
        // the calling test carries on after a failure here.
        ASSERT_EQ(2u, parameters.size());
        EXPECT_EQ(drovo_wstring(in_function), parameters[0]);
        // A null in_error leaves the ICU error name unchecked.
        if (nullptr != in_error)
        {
            EXPECT_EQ(drovo_wstring(in_error), parameters[1]);
        }
    }

} // namespace

TEST(SafeRegexTest, FindsMatchesAndReportsGroups)
{
    SafeRegex regex("(\\w+)=(\\d+)?;", 0);
    const drovo_wstring text(u"a=1;bb=;ccc=42;");
    regex.SetText(text);

    struct Expected
    {
        std::int32_t m_start;
        std::int32_t m_end;
        std::int32_t m_keyStart;
        std::int32_t m_keyEnd;
        std::int32_t m_valueStart;
        std::int32_t m_valueEnd;
    };
    // In the second match, bb fills 4 to 6, the equals sign is at 6 and the semicolon at 7, so the
    // match ends at 8. The optional digits are absent there, hence -1 for both ends of group 2.
    const Expected expected[] = {
        {0, 4, 0, 1, 2, 3},
        {4, 8, 4, 6, -1, -1},
        {8, 15, 8, 11, 12, 14},
    };

    std::int32_t position = 0;
    for (const Expected& match : expected)
    {
        ASSERT_TRUE(regex.Find(position));
        EXPECT_EQ(match.m_start, regex.GetGroupStart(0));
        EXPECT_EQ(match.m_end, regex.GetGroupEnd(0));
        EXPECT_EQ(match.m_keyStart, regex.GetGroupStart(1));
        EXPECT_EQ(match.m_keyEnd, regex.GetGroupEnd(1));
        EXPECT_EQ(match.m_valueStart, regex.GetGroupStart(2));
        EXPECT_EQ(match.m_valueEnd, regex.GetGroupEnd(2));
        EXPECT_EQ(-1 != match.m_valueStart, regex.IsGroupMatched(2));
        EXPECT_TRUE(regex.HasGroup(1));
        // Searching on from the exclusive end gives adjoining matches. After the third match the
        // position is 15, the length of the text: still a valid start, but with nothing left to
        // find.
        position = regex.GetGroupEnd(0);
    }
    EXPECT_FALSE(regex.Find(position));
}

TEST(SafeRegexTest, SetTextAgainRestartsOnTheNewText)
{
    SafeRegex regex("b+", 0);
    const drovo_wstring first(u"abba");
    const drovo_wstring second(u"bbbxb");
    regex.SetText(first);
    ASSERT_TRUE(regex.Find(0));
    EXPECT_EQ(1, regex.GetGroupStart(0));
    // A leftover of the old text or match would show up as start 1 instead of 0.
    regex.SetText(second);
    ASSERT_TRUE(regex.Find(0));
    EXPECT_EQ(0, regex.GetGroupStart(0));
    EXPECT_EQ(3, regex.GetGroupEnd(0));
    // Offset 3 is the x, so the search moves on to the b at 4.
    ASSERT_TRUE(regex.Find(3));
    EXPECT_EQ(4, regex.GetGroupStart(0));
}

TEST(SafeRegexTest, EmptyAndNullTextsHaveNoMatchForNonEmptyPattern)
{
    SafeRegex regex("x", 0);
    const drovo_wstring empty(u"");
    // A default-constructed string stands for the null case and must behave like an empty one.
    // Start 0 equals the length of both, so Find returns false rather than throwing.
    const drovo_wstring null;
    regex.SetText(empty);
    EXPECT_FALSE(regex.Find(0));
    regex.SetText(null);
    EXPECT_FALSE(regex.Find(0));
}

TEST(SafeRegexTest, FlagsArePassedToIcu)
{
    SafeRegex sensitive("abc", 0);
    // The two objects differ in the flag alone, so the match on the upper-case text comes from
    // passing 2 through to ICU.
    SafeRegex insensitive("abc", 2);
    const drovo_wstring text(u"xABCx");
    sensitive.SetText(text);
    insensitive.SetText(text);
    EXPECT_FALSE(sensitive.Find(0));
    ASSERT_TRUE(insensitive.Find(0));
    EXPECT_EQ(1, insensitive.GetGroupStart(0));
}

TEST(SafeRegexTest, InvalidPatternThrowsNamingUregexOpenC)
{
    try
    {
        // Compilation happens in the constructor, so the exception leaves no object behind. FAIL
        // returns from the test instead of throwing, so the handler below can't catch it by
        // mistake.
        SafeRegex regex("(unclosed", 0);
        FAIL() << "an invalid pattern must throw";
    }
    catch (const SupportException& in_exception)
    {
        ExpectIcuError(in_exception, "uregex_openC", "U_REGEX_MISMATCHED_PAREN");
    }
}

TEST(SafeRegexTest, GroupQueriesFailCleanly)
{
    SafeRegex regex("(a)", 0);
    const drovo_wstring text(u"a");
    regex.SetText(text);
    // No match yet: ICU refuses, and the object stays usable.
    try
    {
        regex.GetGroupStart(1);
        FAIL() << "a group query before a match must throw";
    }
    catch (const SupportException& in_exception)
    {
        ExpectIcuError(in_exception, "uregex_start", "U_REGEX_INVALID_STATE");
    }
    ASSERT_TRUE(regex.Find(0));
    try
    {
        // The pattern has one capturing group, so 5 is out of range even though a match exists.
        regex.GetGroupEnd(5);
        FAIL() << "a group beyond the pattern must throw";
    }
    catch (const SupportException& in_exception)
    {
        ExpectIcuError(in_exception, "uregex_end", "U_INDEX_OUTOFBOUNDS_ERROR");
    }
    // The refused query must leave the current match intact: group 1 still ends at 1.
    EXPECT_EQ(1, regex.GetGroupEnd(1));
    try
    {
        // The text has length 1. Starting at 1 would be allowed, starting at 7 is an error and not
        // merely a failed search.
        regex.Find(7);
        FAIL() << "a start past the text must throw";
    }
    catch (const SupportException& in_exception)
    {
        ExpectIcuError(in_exception, "uregex_find", "U_INDEX_OUTOFBOUNDS_ERROR");
    }
}

TEST(SafeRegexTest, CopyIsIndependentOfTheOriginal)
{
    SafeRegex original("o+", 0);
    const drovo_wstring first(u"foo");
    original.SetText(first);
    ASSERT_TRUE(original.Find(0));

    // Copied while the original holds a match at 1 to 3. Giving the copy another text and
    // searching it must not move that match; the copy's own match runs from 0 to 3.
    SafeRegex copy(original);
    const drovo_wstring second(u"ooo-o");
    copy.SetText(second);
    ASSERT_TRUE(copy.Find(0));
    EXPECT_EQ(3, copy.GetGroupEnd(0));
    // The original still answers for its own text and match.
    EXPECT_EQ(1, original.GetGroupStart(0));
    EXPECT_EQ(3, original.GetGroupEnd(0));
}

// The escape rewriter's three patterns compile with case-insensitive, comments and multi-line
// flags (14) and recognise what they are for.
TEST(SafeRegexTest, EscapeRewriterPatternsCompileWithFlags14)
{
    // Matches a run of SQL that can be passed over: quoted and bracketed names, string literals,
    // comments, and single characters other than the listed punctuation. The lookahead ends the
    // run before CONVERT( or LIKE. The outer star lets the run be empty, so Find(0) succeeds at 0
    // on whatever text it gets. Blanks in the pattern are layout, because the comments flag makes
    // ICU skip them.
    const char* plainText =
        "(?:           \" [^\"]* \" |              ` [^`]*   ` |      \\b E   ' (?: \\\\.  |  [^'] )* ' | "
        "(?<! \\b E ) ' [^']*   ' |  \\[ [^\\]]* \\] | -- [^\\n]*   $| /[*]  (?: [^/] | (?<= [^*]) / )*  \\*/| "
        "(?! \\b ( CONVERT \\( | LIKE \\b) \\s*  ) [^$,{?}()] )*";
    // Matches what follows an opening brace. Group 2 is the literal of a d, ts or similar escape,
    // group 3 the name after call or fn, and group 4 the parenthesis or brace after that name.
    const char* escapeBody =
        " \\s* (  (?:    (?: d | escape | guid | interval | ts | t ) \\s*     ( (?: - \\s* )?      ' [^']* '      "
        "[-().,:/\\s\\w]*    )  ) \\s* [}]| oj | (?: call | fn | [?] \\s* = \\s* call ) \\s* ((?: [\\w.]+ | \" "
        "[^\"]* \" | ` [^`]* ` | \\[ [^\\]]* \\]  ) (?:  \\s* [.] \\s* (?: [\\w.]+ | \" [^\"]* \" | ` [^`]* ` | "
        "\\[ [^\\]]* \\]  ))* ) \\s*   ( [(] |[}] )) \\s* ";
    // Group 2 is the LIKE operand. The escape character lands in group 3 when ESCAPE is written
    // bare and in group 4 when it stands inside braces, so at most one of the two is matched.
    const char* likeEscape =
        "(LIKE \\s* ( (?: ' [^']* ' )+ | \\? | (?: \" [^\"]* \" )+ ) \\s* (?: ESCAPE \\b \\s* ( (?: ' [^']* ' )+ | "
        "\\? | (?: \" [^\"]* \" )+ )| \\{ \\s* ESCAPE \\b \\s* ( (?: ' [^']* ' )+ | \\? | (?: \" [^\"]* \" )+ ) "
        "\\s* \\} ))";

    // The brace in 'a{b' is at offset 9 and is swallowed by the literal branch; the run ends at
    // offset 30, where {fn begins.
    SafeRegex plain(plainText, 14);
    const drovo_wstring sql(u"select 'a{b' from t where x = {fn ucase('q')}");
    plain.SetText(sql);
    ASSERT_TRUE(plain.Find(0));
    EXPECT_EQ(0, plain.GetGroupStart(0));
    // The run stops at the escape's brace, after skipping the brace inside the literal.
    EXPECT_EQ(sql.Find(drovo_wstring(u"{fn")), plain.GetGroupEnd(0));

    SafeRegex body(escapeBody, 14);
    // The upper-case D matches the lower-case d of the pattern through the case-insensitive flag,
    // and the closing brace is part of the match.
    const drovo_wstring clause(u"D '2024-01-02'}");
    body.SetText(clause);
    ASSERT_TRUE(body.Find(0));
    EXPECT_EQ(clause.GetLength(), body.GetGroupEnd(0));

    SafeRegex like(likeEscape, 14);
    const drovo_wstring predicate(u"name like 'a\\_%' escape '\\'");
    like.SetText(predicate);
    ASSERT_TRUE(like.Find(0));
    EXPECT_TRUE(like.IsGroupMatched(3));
    EXPECT_FALSE(like.IsGroupMatched(4));
}

// A pattern whose backtracking stack outgrows the cap fails with the ICU stack-overflow error
// instead of consuming memory without bound. The optional groups make each saved state large,
// so under a million characters reach the cap.
TEST(SafeRegexTest, BacktrackingBeyondTheStackLimitFailsCleanly)
{
    // The anchor holds the search to offset 0. The text has no c, so the starred group keeps
    // saving a state for each character it takes.
    std::string pattern = "^";
    for (int group = 0; group < 60; ++group)
    {
        pattern += "(x)?";
    }
    pattern += "(?:a|b)*c";
    SafeRegex regex(pattern.c_str(), 0);

    const std::int32_t length = 1000000;
    drovo_wstring text;
    // The size is given in bytes: 1,000,000 char16_t units take 2,000,000. The release call below
    // must be given the same size for the string to hold the whole run.
    char16_t* buffer = text.GetWritableBuffer(length * 2);
    for (std::int32_t index = 0; index < length; ++index)
    {
        buffer[index] = u'a';
    }
    text.ReleaseWritableBuffer(length * 2);
    regex.SetText(text);

    try
    {
        regex.Find(0);
        FAIL() << "the match must stop at the stack limit";
    }
    catch (const SupportException& in_exception)
    {
        ExpectIcuError(in_exception, "uregex_find", "U_REGEX_STACK_OVERFLOW");
    }

    // The expression stays usable on a text within the limit.
    const drovo_wstring small(u"ababc");
    regex.SetText(small);
    EXPECT_TRUE(regex.Find(0));
}
