// Binary LIKE matching of catalog search patterns: wildcards, escapes, trailing blanks, code
// units of UTF-16 and UTF-8, and the escape errors raised while a pattern is compiled.
#include "DSI/Client/DSIBinaryLikeMatcher.h"
#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/Platform.h"

#include <gtest/gtest.h>

#include <string>

using namespace Drovo::DSI;
using Drovo::Support::AutoPtr;
using Drovo::Support::EncodingType;
using Drovo::Support::ErrorException;

namespace
{
    // Compiles LIKE patterns into matchers and runs them against values, with the platform started
    // before each test and stopped after it. The helpers turn UTF-16 strings into the byte lengths
    // the matcher expects, while the UTF-8 test calls the factory function directly. Mistakes in a
    // pattern or its escape character surface as exceptions during compilation, before there is a
    // matcher to run. The last test looks at the compiled steps instead of at match results.
    class LikeMatcherTest : public ::testing::Test
    {
    protected:
        // Matchers are locals of the test bodies, so they are destroyed before TearDown stops the
        // platform.
        void SetUp() override { Drovo::Support::Platform::InitializePlatform(false, Drovo::Support::Platform::ODBC); }
        void TearDown() override { Drovo::Support::Platform::UninitializePlatform(); }

        // An empty in_escape arrives as a length of 0 and means that the pattern has no escape
        // character. Callers pass temporaries that are gone before Match runs, so the matcher
        // cannot depend on the caller's buffers.
        static AutoPtr<ILikeMatcher> Compile(const std::u16string& in_pattern, const std::u16string& in_escape)
        {
            return DSIBinaryLikeMatcher::Create(in_pattern.data(), static_cast<std::int32_t>(in_pattern.size() * 2),
                                                in_escape.data(), static_cast<std::int32_t>(in_escape.size() * 2),
                                                Drovo::Support::ENC_UTF16_LE);
        }

        static bool Matches(const ILikeMatcher& in_matcher, const std::u16string& in_value)
        {
            return in_matcher.Match(in_value.data(), static_cast<std::int32_t>(in_value.size() * 2));
        }

        // The key of the escape error the pattern raises, or empty when it compiles.
        static std::string CompileError(const std::u16string& in_pattern, const std::u16string& in_escape,
                                        Drovo::Support::DiagState& out_state)
        {
            try
            {
                // The matcher is discarded at once, as only a raised error matters. Without one,
                // out_state keeps the value the caller gave it.
                Compile(in_pattern, in_escape);
            }
            catch (const ErrorException& e)
            {
                out_state = e.GetDiagState();
                return e.GetMessageKeyOrText().GetAsUTF8();
            }
            return std::string();
        }
    };

    struct MatchCase
    {
        const char16_t* m_pattern;
        const char16_t* m_value;
        bool m_matches;
    };

    TEST_F(LikeMatcherTest, PatternsAgainstValuesInUtf16)
    {
        // Blanks left over after the pattern is used up are ignored, but a blank can also satisfy
        // an underscore, as in "a c". Literals must be found in order: for "%A_B%C%" against
        // "AxxCxDAxB", the first fit of A_B is at index 6, and the C at index 3 lies before it, so
        // the match fails. In "axcabc", "%a_c" first fits at index 0 but leaves "abc", so the
        // search goes on to index 3.
        const MatchCase cases[] = {
            {u"", u"", true},
            {u"", u"   ", true},
            {u"", u"a", false},
            {u"%", u"", true},
            {u"%", u"anything", true},
            {u"abc", u"abc", true},
            {u"abc", u"abc  ", true},
            {u"abc", u"abcd", false},
            {u"abc", u"ab", false},
            {u"abc", u"ABC", false},
            {u"abc", u" abc", false},
            {u"a_c", u"abc", true},
            {u"a_c", u"a c", true},
            {u"a_c", u"ac", false},
            {u"a_c", u"abbc", false},
            {u"a%c", u"ac", true},
            {u"a%c", u"abbbc", true},
            {u"a%c", u"abc  ", true},
            {u"a%c", u"acd", false},
            {u"%b_d%", u"xbxd", true},
            {u"%b_d%", u"bbd d", true},
            {u"%b_d%", u"bcdx", true},
            {u"%b_d%", u"bd", false},
            {u"%A_B%C%", u"AxxCxDAxB", false},
            {u"%A_B%C%", u"zAxBzzC", true},
            {u"a\\%b", u"a%b", true},
            {u"a\\%b", u"axb", false},
            {u"a\\_b", u"a_b", true},
            {u"a\\_b", u"axb", false},
            {u"a\\\\b", u"a\\b", true},
            {u"_", u"", false},
            {u"_", u"x", true},
            {u"a__", u"abc", true},
            {u"a__", u"abc   ", true},
            {u"a__", u"ab", false},
            {u"%_", u"", false},
            {u"_%", u"q", true},
            {u"%%", u"", true},
            {u"%_%_", u"ab", true},
            {u"%_%_", u"a", false},
            // The first candidate for the literal leaves a non-blank rest: the search must
            // move on to the next one.
            {u"%a_", u"aab", true},
            {u"%a_", u"xaxb", false},
            {u"%ab", u"abab", true},
            {u"%a_c", u"axcabc", true},
            {u"TAB%", u"TABLE", true},
            {u"%LE", u"TABLE  ", true},
        };
        for (const MatchCase& test : cases)
        {
            const std::u16string pattern(test.m_pattern);
            const std::u16string value(test.m_value);
            // Copying each UTF-16 unit into a char is enough for the trace, since the table holds
            // ASCII only.
            SCOPED_TRACE(std::string(pattern.begin(), pattern.end()) + " ~ " + std::string(value.begin(), value.end()));
            AutoPtr<ILikeMatcher> matcher = Compile(pattern, u"\\");
            EXPECT_EQ(test.m_matches, Matches(*matcher, value));
        }
    }

    TEST_F(LikeMatcherTest, WithoutEscapeTheBackslashIsAnOrdinaryCharacter)
    {
        // The backslash becomes a literal and the percent sign stays a wildcard, so a value needs
        // "a\" at its start and may then go on freely.
        AutoPtr<ILikeMatcher> matcher = Compile(u"a\\%", u"");
        EXPECT_TRUE(Matches(*matcher, u"a\\xyz"));
        EXPECT_FALSE(Matches(*matcher, u"a%"));
    }

    TEST_F(LikeMatcherTest, UnderscoreIsOneCodeUnitSoASupplementaryCharacterTakesTwo)
    {
        // The emoji is a surrogate pair, which makes the value four units long: x, two surrogates
        // and y. "x_y" covers three units and fails, "x__y" covers all four.
        const std::u16string value = u"x\U0001F600y";
        EXPECT_FALSE(Matches(*Compile(u"x_y", u"\\"), value));
        EXPECT_TRUE(Matches(*Compile(u"x__y", u"\\"), value));
        EXPECT_TRUE(Matches(*Compile(u"x\U0001F600%", u"\\"), value));
    }

    TEST_F(LikeMatcherTest, Utf8ValuesMatchByteForByteWithOneByteCodeUnits)
    {
        const std::string pattern = "T_b%";
        // With one-byte units the pattern's size is its byte length, so nothing is doubled as in
        // the UTF-16 helper.
        AutoPtr<ILikeMatcher> matcher = DSIBinaryLikeMatcher::Create(
            pattern.data(), static_cast<std::int32_t>(pattern.size()), "\\", 1, Drovo::Support::ENC_UTF8);
        const std::string yes = "Tabelle ";
        const std::string no = "tabelle";
        EXPECT_TRUE(matcher->Match(yes.data(), static_cast<std::int32_t>(yes.size())));
        EXPECT_FALSE(matcher->Match(no.data(), static_cast<std::int32_t>(no.size())));
        // A two-byte character needs two underscores in UTF-8.
        const std::string accented = "T\xC3\xA4"
                                     "b";
        EXPECT_FALSE(matcher->Match(accented.data(), static_cast<std::int32_t>(accented.size())));
        // The two underscores take the bytes C3 and A4, so the four pattern units line up with the
        // four bytes of the value.
        AutoPtr<ILikeMatcher> two = DSIBinaryLikeMatcher::Create("T__b", 4, "\\", 1, Drovo::Support::ENC_UTF8);
        EXPECT_TRUE(two->Match(accented.data(), static_cast<std::int32_t>(accented.size())));
    }

    TEST_F(LikeMatcherTest, EscapeErrorsAreRaisedWhileCompiling)
    {
        struct ErrorCase
        {
            const char16_t* m_pattern;
            const char16_t* m_escape;
            const char* m_key;
            Drovo::Support::DiagState m_state;
        };
        // An escape must be followed by a wildcard or by itself, so one at the end of the pattern
        // or before x is an invalid sequence. The escape argument is rejected when it is two
        // characters long or is itself a wildcard.
        const ErrorCase cases[] = {
            {u"ab\\", u"\\", "InvalidEscapeSequence", Drovo::Support::DIAG_INVALID_ESC_SQNCE},
            {u"a\\xb", u"\\", "InvalidEscapeSequence", Drovo::Support::DIAG_INVALID_ESC_SQNCE},
            {u"ab", u"\\\\", "InvalidEscapeChar", Drovo::Support::DIAG_INVALID_ESC_CHAR},
            {u"ab", u"%", "InvalidEscapeChar", Drovo::Support::DIAG_INVALID_ESC_CHAR},
            {u"ab", u"_", "InvalidEscapeChar", Drovo::Support::DIAG_INVALID_ESC_CHAR},
        };
        for (const ErrorCase& test : cases)
        {
            const std::u16string pattern(test.m_pattern);
            SCOPED_TRACE(std::string(pattern.begin(), pattern.end()));
            // Starts with a state that no row expects, so the check below passes only if the
            // exception supplied the right one.
            Drovo::Support::DiagState state = Drovo::Support::DIAG_GENERAL_ERROR;
            EXPECT_EQ(test.m_key, CompileError(pattern, test.m_escape, state));
            EXPECT_EQ(test.m_state, state);
        }
    }

    TEST_F(LikeMatcherTest, AdjacentWildcardsCompileToOneSkipAndOneSearch)
    {
        // Two underscores demand at least two characters and the percent signs allow more, so the
        // order of the wildcards does not matter. "abx" skips a and b and finds x, while "ax" is
        // too short.
        AutoPtr<ILikeMatcher> matcher = Compile(u"%_%_x", u"");
        const auto& steps = dynamic_cast<const DSIBinaryLikeMatcher&>(*matcher).GetSteps();
        // Has to be an ASSERT: with fewer steps the test stops here instead of indexing past the
        // end.
        ASSERT_EQ(2u, steps.size());
        EXPECT_EQ(LIKE_STEP_SKIP, steps[0].m_kind);
        EXPECT_EQ(2, steps[0].m_count);
        EXPECT_EQ(LIKE_STEP_SEARCH, steps[1].m_kind);
        // The literal length is in bytes, so the single UTF-16 unit x counts as 2.
        EXPECT_EQ(2, steps[1].m_literalLength);
    }
}
