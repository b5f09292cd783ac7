/*
 * Exercises drovo_wstring, a nullable UTF-16 string, through comparison, search, editing, joining,
 * tokenizing, direct buffer access and regular expressions, without initializing the platform. A
 * rule that runs through the tests is that null and empty are different values, so many checks pin
 * which of the two comes back. Larger groups are tables of cases walked by one loop, which prints
 * the case name or text on failure. Checks that end the process, or that depend on a value fixed
 * per process, run in child processes as death tests.
 */
#include "Support/drovo_wstring.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Drovo::Support;
using namespace std::string_literals;

namespace
{
    // The pointer carries no length, so the text ends at its first NUL. Cases with embedded NULs
    // build the string from a u16string literal with the s suffix instead.
    drovo_wstring W(const char16_t* in_text)
    {
        return drovo_wstring(in_text);
    }

    // Splits the whole text; "<null>" marks the null string that ends a loop.
    std::vector<std::u16string> TokenizeAll(const drovo_wstring& in_text, const drovo_wstring& in_delimiter)
    {
        std::vector<std::u16string> tokens;
        std::int32_t position = 0;
        // Tokenize moves position past each token and sets it to -1 after the last one, which is
        // what ends this loop.
        while (-1 != position)
        {
            const drovo_wstring token = in_text.Tokenize(position, in_delimiter);
            // The marker keeps a null token apart from an empty one: "a,b," yields "a", "b",
            // "<null>", while the middle token of "a,,b" is u"".
            tokens.push_back(token.IsNull() ? u"<null>" : token.GetAsPlatformWString());
        }
        return tokens;
    }
}

// Null equals only null and sorts below every other string, the empty one included. The order null
// < empty < "a" holds in each Compare overload used here, whatever the case mode.
TEST(DrovoWStringOperations, NullAndEmptyInComparisons)
{
    const drovo_wstring null;
    const drovo_wstring empty(u"");
    const drovo_wstring a(u"a");

    EXPECT_TRUE(null == drovo_wstring());
    EXPECT_EQ(0, null.Compare(drovo_wstring()));
    EXPECT_FALSE(null == empty);
    EXPECT_TRUE(null != empty);
    EXPECT_TRUE(null < empty);
    EXPECT_TRUE(null <= empty);
    EXPECT_FALSE(null > empty);
    EXPECT_TRUE(empty >= null);
    EXPECT_FALSE(null < null);
    EXPECT_TRUE(null <= null);
    EXPECT_TRUE(empty < a);
    // The results are exactly -1, 0 or 1, not just a sign, so callers may compare against those
    // values.
    EXPECT_EQ(-1, null.Compare(empty));
    EXPECT_EQ(1, empty.Compare(null));
    EXPECT_EQ(-1, null.Compare(a, false));
    EXPECT_EQ(1, a.Compare(null, CASE_FOLD_FULL));
    EXPECT_EQ(0, null.Compare(null, 3, CASE_FOLD_LOCALE));
    EXPECT_TRUE(null.IsEqual(drovo_wstring(), false));
    EXPECT_FALSE(null.IsEqual(empty));
    EXPECT_TRUE(null.IsEqualIgnoreCase(drovo_wstring()));
    EXPECT_FALSE(a.IsEqualIgnoreCase(null));
}

TEST(DrovoWStringOperations, CompareForms)
{
    const drovo_wstring six(u"abcDEF");
    const drovo_wstring three(u"abc");
    EXPECT_EQ(0, six.Compare(three, 3));
    // In the case-sensitive form the length cuts only the left operand. Here "abc" meets the whole
    // of "abcDEF" and is smaller, while the line above cuts "abcDEF" to "abc" and finds them
    // equal.
    EXPECT_EQ(-1, three.Compare(six, 3));
    EXPECT_EQ(0, six.Compare(three, 3, false));
    // With a case argument the length cuts both operands, so "abc" meets the first three units of
    // "abcDEF" and the result is 0, unlike the -1 above.
    EXPECT_EQ(0, three.Compare(six, 3, false));
    EXPECT_EQ(0, W(u"ABCdef").Compare(six, 3, CASE_FOLD_FULL));
    // With two numbers the compared part of the left operand is a start and a length: units 3 to 5
    // of "abcDEF" are "DEF". The right operand is used whole, so "DE" below is smaller.
    EXPECT_EQ(0, six.Compare(W(u"DEF"), 3, 3));
    EXPECT_EQ(1, six.Compare(W(u"DE"), 3, 3));
    EXPECT_EQ(-1, W(u"abc").Compare(W(u"abd")));
    // The first differing unit decides before length does, so "b" is greater than the longer
    // "abc".
    EXPECT_EQ(1, W(u"b").Compare(W(u"abc")));
    EXPECT_EQ(1, W(u"abc").Compare(W(u"ABC")));
    EXPECT_EQ(0, W(u"abc").Compare(W(u"ABC"), false));
    // Folding can change the length: the sharp s becomes "ss", so six units equal seven. A
    // shortcut that compares lengths first would break this.
    EXPECT_EQ(0, W(u"Stra\u00DFe").Compare(W(u"STRASSE"), CASE_FOLD_LOCALE));
    EXPECT_TRUE(W(u"Key").IsEqual(W(u"kEY"), false));
    EXPECT_FALSE(W(u"Key").IsEqual(W(u"kEY")));
    // Code-unit order: a surrogate (U+D83D) sorts below U+FF41.
    EXPECT_TRUE(W(u"\U0001F600") < W(u"\uFF41"));
}

// Standard full case folding turns U+0130 into "i" plus a combining dot, which would not equal a
// plain "i". This mode must treat U+0130, "I" and "i" as the same letter.
TEST(DrovoWStringOperations, FullFoldModeEqualsDottedCapitalIWithI)
{
    EXPECT_EQ(0, W(u"\u0130stanbul").Compare(W(u"istanbul"), CASE_FOLD_FULL));
    EXPECT_EQ(0, W(u"\u0130STANBUL").Compare(W(u"Istanbul"), CASE_FOLD_FULL));
    EXPECT_TRUE(W(u"\u0130").IsEqualIgnoreCase(W(u"I"), CASE_FOLD_FULL));
    // The limit of 1 leaves only U+0130 against "i". Without it, the next line reaches "x" against
    // "y" and the strings differ.
    EXPECT_EQ(0, W(u"\u0130x").DoCaseInsensitiveCompare(W(u"iy"), 1, CASE_FOLD_FULL));
    EXPECT_NE(0, W(u"\u0130x").DoCaseInsensitiveCompare(W(u"iy"), CASE_FOLD_FULL));
}

// The locale language is worked out once per process, so each locale runs in a fresh one.
TEST(DrovoWStringOperationsDeathTest, TurkishAndEnglishDefaultLocales)
{
    // The threadsafe style starts the test binary again for each death test. A plain fork would
    // inherit a locale language already worked out in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto runUnder = [](const char* in_language)
    {
        UErrorCode status = U_ZERO_ERROR;
        // The default locale must be set before the first call that asks for the language, because
        // later changes are not picked up.
        icu::Locale::setDefault(icu::Locale(in_language), status);
        const bool turkish = drovo_wstring::IsTurkishLocale();
        std::string failures;
        if (turkish != (std::string(in_language) != "en"))
        {
            failures += "IsTurkishLocale; ";
        }
        // Under the Turkish rule "I" pairs with the dotless U+0131 and not with "i"; otherwise it
        // pairs with "i" and not with U+0131. Both halves are checked, since a fold that made all
        // three equal would pass either one alone.
        const bool capitalIEqualsDotless = 0 == W(u"I").Compare(W(u"\u0131"), false);
        const bool capitalIEqualsI = 0 == W(u"I").Compare(W(u"i"), false);
        if ((capitalIEqualsDotless != turkish) || (capitalIEqualsI == turkish))
        {
            failures += "mode 0 dotted-i rule; ";
        }
        // Full fold mode has to give the same answer under all three locales, so this check does
        // not look at turkish.
        if (0 != W(u"\u0130").Compare(W(u"i"), CASE_FOLD_FULL))
        {
            failures += "mode 1; ";
        }
        // The empty pattern in EXPECT_EXIT matches any output, so only the exit code decides the
        // result. The text on stderr tells which rule failed.
        std::fputs(failures.c_str(), stderr);
        std::exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(runUnder("tr"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runUnder("az"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runUnder("en"), ::testing::ExitedWithCode(0), "");
}

TEST(DrovoWStringOperations, Search)
{
    const drovo_wstring text(u"abcabc");
    struct Case
    {
        const char* m_name;
        std::int32_t m_actual;
        std::int32_t m_expected;
    };
    // A start index is a lower bound for FindLast too: from 4, the "abc" at 3 is out of reach, but
    // from 1 the last "a" at 3 is found. With an empty set every unit qualifies, so FindFirstNotOf
    // returns the start itself, with -5 raised to 0 and 99 giving DROVO_NPOS. A null set finds
    // nothing, unlike an empty one.
    const std::vector<Case> cases = {
        {"Find", text.Find(W(u"bc")), 1},
        {"Find from 2", text.Find(W(u"bc"), 2), 4},
        {"Find missing", text.Find(W(u"x")), DROVO_NPOS},
        {"Find null other", text.Find(drovo_wstring()), DROVO_NPOS},
        {"Find in null", drovo_wstring().Find(W(u"a")), DROVO_NPOS},
        {"FindLast", text.FindLast(W(u"abc")), 3},
        {"FindLast from 4", text.FindLast(W(u"abc"), 4), DROVO_NPOS},
        {"FindLast from 1", text.FindLast(W(u"a"), 1), 3},
        {"FindFirstNotOf", text.FindFirstNotOf(W(u"ab")), 2},
        {"FindFirstNotOf from 3", text.FindFirstNotOf(W(u"ab"), 3), 5},
        {"FindFirstNotOf none", text.FindFirstNotOf(W(u"abc")), DROVO_NPOS},
        {"FindFirstNotOf empty set", text.FindFirstNotOf(W(u""), 2), 2},
        {"FindFirstNotOf negative start", text.FindFirstNotOf(W(u""), -5), 0},
        {"FindFirstNotOf start past end", text.FindFirstNotOf(W(u""), 99), DROVO_NPOS},
        {"FindFirstNotOf null set", text.FindFirstNotOf(drovo_wstring()), DROVO_NPOS},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, c.m_actual) << c.m_name;
    }
    EXPECT_TRUE(text.StartsWith(W(u"abc")));
    EXPECT_FALSE(text.StartsWith(W(u"bc")));
    EXPECT_FALSE(text.StartsWith(drovo_wstring()));
    // A null string has no prefix at all, not even the empty one.
    EXPECT_FALSE(drovo_wstring().StartsWith(W(u"")));
}

TEST(DrovoWStringOperations, Editing)
{
    struct Case
    {
        const char* m_name;
        drovo_wstring m_start;
        // Edits change the string in place, so the loop hands each one its own copy of m_start.
        std::function<void(drovo_wstring&)> m_edit;
        drovo_wstring m_expected;
    };
    // Replaced text is not searched again, or "-" to "--" would never finish. Null arguments leave
    // the text as it is, and a null string stays null under Replace and Insert, but appending even
    // an empty string makes it non-null. TruncateAtNul(3) skips the NUL at 2 and cuts at the one
    // at 5. Trim also strips line breaks and U+3000, while TrimLeft and TrimRight stop at anything
    // but a space or tab.
    const std::vector<Case> cases = {
        {"Replace all", W(u"a-b-c"), [](drovo_wstring& s) { s.Replace(W(u"-"), W(u"--")); }, W(u"a--b--c")},
        {"Replace null find", W(u"a-b"), [](drovo_wstring& s) { s.Replace(drovo_wstring(), W(u"x")); }, W(u"a-b")},
        {"Replace null replacement", W(u"a-b"), [](drovo_wstring& s) { s.Replace(W(u"-"), drovo_wstring()); },
         W(u"a-b")},
        {"Replace in null", drovo_wstring(), [](drovo_wstring& s) { s.Replace(W(u"-"), W(u"x")); }, drovo_wstring()},
        {"Replace range", W(u"abcd"), [](drovo_wstring& s) { s.Replace(1, 2, u'X'); }, W(u"aXd")},
        {"Insert", W(u"ad"), [](drovo_wstring& s) { s.Insert(1, W(u"bc")); }, W(u"abcd")},
        {"Insert into null", drovo_wstring(), [](drovo_wstring& s) { s.Insert(0, W(u"x")); }, drovo_wstring()},
        {"Remove", W(u"abcd"), [](drovo_wstring& s) { s.Remove(1, 2); }, W(u"ad")},
        {"Remove to end", W(u"abcd"), [](drovo_wstring& s) { s.Remove(1); }, W(u"a")},
        {"Trim", W(u"\n\t a b \u3000"), [](drovo_wstring& s) { s.Trim(); }, W(u"a b")},
        {"TrimLeft spaces and tabs only", W(u" \t\na "), [](drovo_wstring& s) { s.TrimLeft(); }, W(u"\na ")},
        {"TrimLeft keeps no-break space", W(u"\u00A0a"), [](drovo_wstring& s) { s.TrimLeft(); }, W(u"\u00A0a")},
        {"TrimRight", W(u" a\n \t"), [](drovo_wstring& s) { s.TrimRight(); }, W(u" a\n")},
        {"TrimRight all blank", W(u" \t "), [](drovo_wstring& s) { s.TrimRight(); }, W(u"")},
        {"TruncateAtNul", drovo_wstring(u"ab\0cd\0e"s), [](drovo_wstring& s) { s.TruncateAtNul(); }, W(u"ab")},
        {"TruncateAtNul from 3", drovo_wstring(u"ab\0cd\0e"s), [](drovo_wstring& s) { s.TruncateAtNul(3); },
         drovo_wstring(u"ab\0cd"s)},
        {"ToLower", W(u"\u00C9COLE"), [](drovo_wstring& s) { s.ToLower(CASE_MAP_US_ENGLISH); }, W(u"\u00E9cole")},
        {"ToUpper full mapping", W(u"stra\u00DFe"), [](drovo_wstring& s) { s.ToUpper(CASE_MAP_US_ENGLISH); },
         W(u"STRASSE")},
        {"append", W(u"ab"), [](drovo_wstring& s) { s += W(u"cd"); }, W(u"abcd")},
        {"append null", W(u"ab"), [](drovo_wstring& s) { s += drovo_wstring(); }, W(u"ab")},
        {"append to null", drovo_wstring(), [](drovo_wstring& s) { s += W(u""); }, W(u"")},
        {"regex replace all", W(u"a1b22c"), [](drovo_wstring& s) { s.RegexReplace(W(u"[0-9]+"), W(u"#")); },
         W(u"a#b#c")},
        {"regex replace first with group", W(u"k=v;x=y"),
         [](drovo_wstring& s) { s.RegexReplace(W(u"(\\w)=(\\w)"), W(u"$2:$1"), DROVO_REGEX_REPLACE_FIRST); },
         W(u"v:k;x=y")},
        {"regex replace drops unknown flags", W(u"AbA"),
         [](drovo_wstring& s) { s.RegexReplace(W(u"a"), W(u"-"), 0x02 | 0x100); }, W(u"-b-")},
    };
    for (const Case& c : cases)
    {
        drovo_wstring s = c.m_start;
        c.m_edit(s);
        // Checked apart from equality so that a mix-up of null and empty shows up as such, since
        // both would print as no text.
        EXPECT_EQ(c.m_expected.IsNull(), s.IsNull()) << c.m_name;
        EXPECT_EQ(c.m_expected, s) << c.m_name << ": " << s.GetAsUTF8();
    }

    drovo_wstring padded;
    // The number is the wanted total length, not the count to add, and the result tells whether
    // anything was added. Asking for 2 when the string already has 3 units returns false.
    EXPECT_TRUE(padded.PadTrailing(3, u'*'));
    EXPECT_EQ(W(u"***"), padded);
    EXPECT_FALSE(padded.PadTrailing(2, u'*'));
    drovo_wstring nullPad;
    // Nothing is added, so the result is false, yet the null string still becomes an empty one.
    EXPECT_FALSE(nullPad.PadTrailing(0, u'*'));
    EXPECT_FALSE(nullPad.IsNull());
}

TEST(DrovoWStringOperations, NewStrings)
{
    const drovo_wstring text(u"abcdef");
    EXPECT_EQ(W(u"cdef"), text.Substr(2));
    EXPECT_EQ(W(u"cd"), text.Substr(2, 2));
    // Lengths beyond the end are cut to what is left, and a start beyond the end gives an empty
    // string, not null. Only a null source gives null.
    EXPECT_EQ(W(u"ef"), text.Substr(4, 100));
    EXPECT_EQ(W(u""), text.Substr(10));
    EXPECT_TRUE(drovo_wstring().Substr(0).IsNull());

    EXPECT_EQ(W(u"abcd"), W(u"ab") + W(u"cd"));
    // Null adds nothing to a concatenation, and the result is null only when both sides are.
    EXPECT_EQ(W(u"ab"), drovo_wstring() + W(u"ab"));
    EXPECT_EQ(W(u"ab"), W(u"ab") + drovo_wstring());
    EXPECT_TRUE((drovo_wstring() + drovo_wstring()).IsNull());
    EXPECT_EQ(W(u"xy"), "x" + W(u"y"));
    EXPECT_EQ(W(u"xy"), std::string("x") + W(u"y"));
    EXPECT_EQ(W(u"\u00E9y"), u"\u00E9" + W(u"y"));

    EXPECT_EQ(W(u"abababab").Substr(0, 6), W(u"ab").Repeat(3));
    EXPECT_EQ(6, W(u"ab").Repeat(3).GetLength());
    // Repeating zero times gives an empty string, so a null result can only come from a null
    // source.
    EXPECT_FALSE(W(u"ab").Repeat(0).IsNull());
    EXPECT_TRUE(W(u"ab").Repeat(0).IsEmpty());
    EXPECT_FALSE(W(u"").Repeat(5).IsNull());
    EXPECT_TRUE(drovo_wstring().Repeat(3).IsNull());
}

TEST(DrovoWStringOperations, Join)
{
    const std::vector<drovo_wstring> none;
    // An empty range joins to null, while a range of empty strings with an empty separator,
    // further down, joins to an empty string.
    EXPECT_TRUE(drovo_wstring::Join(none.begin(), none.end(), W(u",")).IsNull());

    const std::vector<drovo_wstring> one{W(u"only")};
    EXPECT_EQ(W(u"only"), drovo_wstring::Join(one.begin(), one.end(), W(u", ")));

    const std::list<drovo_wstring> several{W(u"a"), drovo_wstring(), W(u""), W(u"\U0001F600")};
    // A null element adds no text but keeps its separators, just like an empty one, so four
    // elements always get three separators.
    EXPECT_EQ(W(u"a, , , \U0001F600"), drovo_wstring::Join(several.begin(), several.end(), W(u", ")));
    std::size_t count = 0;
    // The size counts UTF-16 units without separators: 1 + 0 + 0 + 2 = 3, the emoji being a
    // surrogate pair. The count includes the null element.
    EXPECT_EQ(3u, drovo_wstring::GetCombinedSize(several.begin(), several.end(), count));
    EXPECT_EQ(4u, count);

    const std::vector<drovo_wstring> empties{W(u""), W(u"")};
    const drovo_wstring joinedEmpty = drovo_wstring::Join(empties.begin(), empties.end(), W(u""));
    EXPECT_FALSE(joinedEmpty.IsNull());
    EXPECT_TRUE(joinedEmpty.IsEmpty());
    const std::initializer_list<drovo_wstring> pair{W(u"x"), W(u"y")};
    EXPECT_EQ(W(u"x|y"), drovo_wstring::Join(pair.begin(), pair.end(), W(u"|")));
    // A null separator joins with nothing in between.
    EXPECT_EQ(W(u"xy"), drovo_wstring::Join(pair.begin(), pair.end(), drovo_wstring()));
}

TEST(DrovoWStringOperations, Tokenize)
{
    struct Case
    {
        std::u16string m_text;
        std::u16string m_delimiter;
        std::vector<std::u16string> m_tokens;
    };
    // A delimiter at the very end leaves position at the end of the text, and the next call
    // returns null instead of an empty token. An escaped delimiter at the end does not split, so
    // "a\," gives the single token "a," and no null after it.
    const std::vector<Case> cases = {
        {u"a,,b", u",", {u"a", u"", u"b"}},
        {u"a,b,", u",", {u"a", u"b", u"<null>"}},
        {u"single", u",", {u"single"}},
        {u"", u",", {u"<null>"}},
        {u",", u",", {u"", u"<null>"}},
        {u"a::b::c", u"::", {u"a", u"b", u"c"}},
        // An escaped delimiter comes back once, without its backslash, inside the token.
        {u"a\\,b,c", u",", {u"a,b", u"c"}},
        {u"a\\,b\\,c", u",", {u"a,b,c"}},
        {u"a\\,", u",", {u"a,"}},
        {u"\\,a", u",", {u",a"}},
        {u"a\\::b::c", u"::", {u"a::b", u"c"}},
        // A backslash before anything else stays.
        {u"x\\y,z", u",", {u"x\\y", u"z"}},
        {u"a,\\,b", u",", {u"a", u",b"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_tokens, TokenizeAll(drovo_wstring(c.m_text), drovo_wstring(c.m_delimiter)))
            << drovo_wstring(c.m_text).GetAsUTF8();
    }

    std::int32_t position = 0;
    EXPECT_TRUE(drovo_wstring().Tokenize(position, W(u",")).IsNull());
    EXPECT_EQ(-1, position);
    // A position of -1 means the text is used up, so another call returns null and leaves it at
    // -1.
    position = -1;
    EXPECT_TRUE(W(u"a,b").Tokenize(position, W(u",")).IsNull());
    EXPECT_EQ(-1, position);
    position = 2;
    EXPECT_EQ(W(u"b"), W(u"a,b").Tokenize(position, W(u",")));
    EXPECT_EQ(-1, position);
    position = 0;
    const drovo_wstring first = W(u"a,b").Tokenize(position, W(u","));
    EXPECT_EQ(W(u"a"), first);
    // The new position lies past the delimiter: the comma is at 1, so the next token starts at 2.
    EXPECT_EQ(2, position);
}

TEST(DrovoWStringOperations, Access)
{
    // The emoji takes two units, at 1 and 2, so the space is at 3 and the digit at 4. That makes 5
    // units, 10 bytes and 4 code points.
    const drovo_wstring text(u"a\U0001F600 1");
    EXPECT_EQ(5, text.GetLength());
    EXPECT_EQ(10, text.GetLengthInBytes());
    EXPECT_EQ(4, text.GetLengthInCodePoints());
    EXPECT_GE(text.GetCapacityInBytes(), 10);
    EXPECT_EQ(0, drovo_wstring().GetLength());
    EXPECT_EQ(0, drovo_wstring().GetLengthInBytes());
    EXPECT_EQ(0, drovo_wstring().GetLengthInCodePoints());
    EXPECT_EQ(0, drovo_wstring().GetCapacityInBytes());

    EXPECT_EQ(u'a', text.CodeUnitAt(0));
    EXPECT_EQ(0xD83D, text.CodeUnitAt(1));
    EXPECT_EQ(0x1F600, text.Char32At(1));
    // Index 2 is the second half of the pair, and the whole character is still returned.
    EXPECT_EQ(0x1F600, text.Char32At(2));
    // Steps count code points while indexes count units: two steps from 0 pass "a" and the pair
    // and land on 3.
    EXPECT_EQ(3, text.MoveIndex32(0, 2));
    EXPECT_EQ(1, text.MoveIndex32(3, -1));

    EXPECT_TRUE(text.IsAlpha(0));
    EXPECT_TRUE(text.IsAlnum(4));
    EXPECT_TRUE(text.IsDigit(4));
    EXPECT_FALSE(text.IsDigit(0));
    EXPECT_TRUE(text.IsWhitespace(3));
    // Character tests answer false for a null string, whereas Char32At stops the process on one.
    EXPECT_FALSE(drovo_wstring().IsAlpha(0));

    EXPECT_EQ(nullptr, drovo_wstring().GetConstBuffer());
    EXPECT_EQ(std::u16string(u"a\U0001F600 1"), std::u16string(text.GetConstBuffer(), 5));
    EXPECT_FALSE(drovo_wstring::GetEmptyString().IsNull());
    EXPECT_TRUE(drovo_wstring::GetEmptyString().IsEmpty());
    EXPECT_EQ(&drovo_wstring::GetEmptyString(), &drovo_wstring::GetEmptyString());
}

TEST(DrovoWStringOperations, WritableBuffer)
{
    drovo_wstring s;
    EXPECT_EQ(nullptr, s.GetWritableBuffer());
    // Between this call and ReleaseWritableBuffer the string is locked: GetConstBuffer returns a
    // null pointer and a second request throws.
    char16_t* buffer = s.GetWritableBuffer(8);
    ASSERT_NE(nullptr, buffer);
    EXPECT_GE(s.GetCapacityInBytes(), 8);
    EXPECT_EQ(nullptr, s.GetConstBuffer());
    EXPECT_THROW(s.GetWritableBuffer(8), std::logic_error);
    buffer[0] = u'h';
    buffer[1] = u'i';
    buffer[2] = u'!';
    // The length is in bytes, so 4 keeps two units and drops the "!".
    s.ReleaseWritableBuffer(4);
    EXPECT_EQ(W(u"hi"), s);

    buffer = s.GetWritableBuffer(8);
    buffer[0] = u'x';
    buffer[1] = 0;
    // DROVO_NTS takes the length from the first NUL, so the buffer must be terminated before this
    // call.
    s.ReleaseWritableBuffer(DROVO_NTS);
    EXPECT_EQ(W(u"x"), s);

    // Without a size the existing storage is handed out with its content, so releasing 2 bytes
    // keeps the "x".
    buffer = s.GetWritableBuffer();
    ASSERT_NE(nullptr, buffer);
    s.ReleaseWritableBuffer(2);
    EXPECT_EQ(W(u"x"), s);
}

TEST(DrovoWStringOperations, RegexMatch)
{
    const drovo_wstring text(u"Key = Value");
    std::int32_t start = 0;
    std::int32_t length = -1;
    // start is both input and output: the search begins there, and a match overwrites it and
    // length, here with 6 and 5 for "Value". The flag lets "v" match "V"; the same pattern without
    // it fails below.
    EXPECT_TRUE(text.RegexMatch(W(u"v\\w+"), start, length, 0x02));
    EXPECT_EQ(6, start);
    EXPECT_EQ(5, length);

    start = 0;
    length = -1;
    // A failed match leaves both start and length as they were, so a caller must go by the return
    // value.
    EXPECT_FALSE(text.RegexMatch(W(u"v\\w+"), start, length));
    EXPECT_EQ(0, start);
    EXPECT_EQ(-1, length);

    start = 7;
    EXPECT_FALSE(text.RegexMatch(W(u"Key"), start, length));
    EXPECT_EQ(7, start);

    try
    {
        start = 0;
        text.RegexMatch(W(u"(unclosed"), start, length);
        FAIL() << "no exception";
    }
    catch (const ErrorException& e)
    {
        // A bad pattern surfaces as an ErrorException with a message key, and the pattern itself
        // travels as the only parameter.
        EXPECT_EQ(W(u"ICURegexError"), e.GetMessageKeyOrText());
        EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
        ASSERT_EQ(1u, e.GetParameterTexts().size());
        EXPECT_EQ(W(u"(unclosed"), e.GetParameterTexts()[0]);
    }
    drovo_wstring unchanged(u"abc");
    EXPECT_THROW(unchanged.RegexReplace(W(u"[a"), W(u"x")), ErrorException);
    // The edit must not touch the string when the pattern fails to compile.
    EXPECT_EQ(W(u"abc"), unchanged);
}

TEST(DrovoWStringOperationsDeathTest, AssertionStops)
{
    const drovo_wstring text(u"abc");
    // The range is half open, so an index equal to the length is already outside it.
    EXPECT_DEATH(text.CodeUnitAt(3), "Index 3 not in valid range \\[0, 3\\)");
    EXPECT_DEATH(drovo_wstring().Char32At(0), "Object is NULL");
    // Unlike Compare, which orders null strings, this function requires a non-null argument.
    EXPECT_DEATH(text.DoCaseInsensitiveCompare(drovo_wstring(), CASE_FOLD_LOCALE),
                 "Assertion Failed: in_string.m_string");
    EXPECT_DEATH(text.Compare(text, static_cast<CaseFoldMode>(2)), "Invalid enum value 2");
    std::int32_t start = 0;
    std::int32_t length = 0;
    // RegexMatch stops on a flag bit outside its valid mask, while RegexReplace drops unknown
    // bits.
    EXPECT_DEATH(text.RegexMatch(W(u"a"), start, length, 0x01),
                 "Assertion Failed: !\\(in_flags & \\(~DROVO_REGEX_VALID_FLAGS\\)\\)");
    // Release needs storage that GetWritableBuffer has provided, and a null string has none.
    EXPECT_DEATH(drovo_wstring().ReleaseWritableBuffer(0), "Assertion Failed: m_string");
}
