// The interval literal parser: a table of literals (qualifiers, signs, precisions, quoted text,
// what follows a literal, malformed text), the reset between parses, the scanner's errors, and
// literals of the thirteen interval types read through to their values.
#include "Support/IntervalParser/IntervalParser.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/IntervalParser/IntervalScanner.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Marks the rows in which no valid qualifier was recognised.
    constexpr std::int32_t NONE = INTERVAL_QUALIFIER_NONE;

    // One literal and the complete result expected for it. The two precisions hold a value even
    // when the literal names none; the two "has" flags tell whether the number was written in the
    // text.
    struct LiteralCase
    {
        const char* text;
        bool success;
        std::int32_t type;
        const char* string;
        bool negative;
        std::int32_t leading;
        std::int16_t fractional;
        bool hasLeading;
        bool hasFractional;
    };

    // Uses non-fatal checks, so one wrong row reports all its differing fields together.
    void ExpectData(const LiteralCase& in_case, const IntervalData& in_data)
    {
        EXPECT_EQ(in_case.type, in_data.IntervalType);
        EXPECT_EQ(in_case.string, in_data.IntervalString);
        EXPECT_EQ(in_case.negative, in_data.IsNegative);
        EXPECT_EQ(in_case.leading, in_data.LeadingPrecision);
        EXPECT_EQ(in_case.fractional, in_data.FractionalPrecision);
        EXPECT_EQ(in_case.hasLeading, in_data.HasLeadingPrecision);
        EXPECT_EQ(in_case.hasFractional, in_data.HasFractionalPrecision);
    }
}

// Malformed text is an ordinary result here: Parse returns false and sets a message, without
// throwing. Well-formed text with an impossible field pair, such as HOUR TO DAY or DAY TO DAY,
// still succeeds but yields no qualifier.
TEST(IntervalParser, Literals)
{
    // Types are written as their numeric codes, 0 to 12. Leading precision starts at 2 and
    // fractional at 6, and a qualifier without seconds sets the fractional one to 0. In SECOND(3)
    // the number is the leading precision, while in HOUR TO SECOND(4) it is the fractional one.
    // Too large a leading precision stops at 2147483647; a fractional one keeps its low 16 bits,
    // so 70000 becomes 70000 - 65536 = 4464. The text comes back without its outer quotes, but a
    // doubled quote inside stays doubled.
    const LiteralCase cases[] = {
        // Qualifiers.
        {"INTERVAL '1-2' YEAR TO MONTH", true, 2, "1-2", false, 2, 0, false, false},
        {"INTERVAL '3' MONTH", true, 0, "3", false, 2, 0, false, false},
        {"INTERVAL '3' YEAR(4)", true, 1, "3", false, 4, 0, true, false},
        {"INTERVAL '3' DAY", true, 3, "3", false, 2, 0, false, false},
        {"INTERVAL '3' HOUR", true, 4, "3", false, 2, 0, false, false},
        {"INTERVAL '3' MINUTE", true, 5, "3", false, 2, 0, false, false},
        {"INTERVAL '1' SECOND", true, 6, "1", false, 2, 6, false, false},
        {"INTERVAL '1 2' DAY TO HOUR", true, 7, "1 2", false, 2, 0, false, false},
        {"INTERVAL '1 2:3' DAY TO MINUTE", true, 8, "1 2:3", false, 2, 0, false, false},
        {"INTERVAL '1 2:3:4' DAY(3) TO SECOND", true, 9, "1 2:3:4", false, 3, 6, true, false},
        {"INTERVAL '1:2' HOUR TO MINUTE", true, 10, "1:2", false, 2, 0, false, false},
        {"interval '1:2:3.5' hour to second(4)", true, 11, "1:2:3.5", false, 2, 4, false, true},
        {"INTERVAL '1:2' MINUTE TO SECOND", true, 12, "1:2", false, 2, 6, false, false},
        {"INTERVAL '1' MONTH TO YEAR", true, NONE, "1", false, 2, 0, false, false},
        {"INTERVAL '1' DAY TO DAY", true, NONE, "1", false, 2, 0, false, false},
        {"INTERVAL '1' HOUR TO DAY", true, NONE, "1", false, 2, 0, false, false},
        // Signs and the escape form.
        {"{INTERVAL -'5' DAY(3)}", true, 3, "5", true, 3, 0, true, false},
        {"{ interval +'5' day }", true, 3, "5", false, 2, 0, false, false},
        {"INTERVAL -'1-2' YEAR TO MONTH", true, 2, "1-2", true, 2, 0, false, false},
        // Precisions.
        {"INTERVAL '1' SECOND(5,2)", true, 6, "1", false, 5, 2, true, true},
        {"INTERVAL '1' SECOND(3)", true, 6, "1", false, 3, 6, true, false},
        {"INTERVAL '1' SECOND ( 5 , 2 )", true, 6, "1", false, 5, 2, true, true},
        {"INTERVAL '1' DAY(99999999999)", true, 3, "1", false, 2147483647, 0, true, false},
        {"INTERVAL '1' SECOND(2,70000)", true, 6, "1", false, 2, 4464, true, true},
        // Quoted text.
        {"INTERVAL '' DAY", true, 3, "", false, 2, 0, false, false},
        {"INTERVAL 'a''b' DAY", true, 3, "a''b", false, 2, 0, false, false},
        {"INTERVAL '1\n2' DAY", true, 3, "1\n2", false, 2, 0, false, false},
        // What follows a complete literal is not examined.
        {"INTERVAL '1' DAY extra", true, 3, "1", false, 2, 0, false, false},
        {"INTERVAL '1' DAY.", true, 3, "1", false, 2, 0, false, false},
        {"INTERVAL '1' DAYS", true, 3, "1", false, 2, 0, false, false},
        {"INTERVAL '1' SECOND TO SECOND", true, 6, "1", false, 2, 6, false, false},
        {"{INTERVAL '1' DAY} trailing", true, 3, "1", false, 2, 0, false, false},
        {"INTERVAL '1' DAY\nINTERVAL", true, 3, "1", false, 2, 0, false, false},
        {"\tIntErVal\t'1'\tdAy", true, 3, "1", false, 2, 0, false, false},
        // Nothing at all is an empty statement.
        {"", true, NONE, "", false, 2, 6, false, false},
        {"  \t ", true, NONE, "", false, 2, 6, false, false},
        // Malformed text; the result keeps what was recognised before the error.
        {"\n", false, NONE, "", false, 2, 6, false, false},
        {"'1' DAY", false, NONE, "", false, 2, 6, false, false},
        {"INTERVAL DAY", false, NONE, "", false, 2, 6, false, false},
        {"INTERVAL -+'1' DAY", false, NONE, "", true, 2, 6, false, false},
        {"INTERVAL '1' '2' DAY", false, NONE, "1", false, 2, 6, false, false},
        {"INTERVAL '1' DAY(", false, NONE, "1", false, 2, 6, false, false},
        {"INTERVAL '1' DAY TO", false, NONE, "1", false, 2, 0, false, false},
        {"INTERVAL '1' DAY(3) TO", false, NONE, "1", false, 3, 0, true, false},
        {"INTERVAL '1' HOUR(2,3)", false, NONE, "1", false, 2, 6, false, false},
        {"INTERVAL '1' DAY(5,2)", false, NONE, "1", false, 2, 6, false, false},
        {"INTERVAL '1' HOUR TO SECOND(3,2)", false, NONE, "1", false, 2, 0, false, false},
        {"{INTERVAL '1' DAY", false, 3, "1", false, 2, 0, false, false},
        {"{INTERVAL '1' DAY TO HOUR)", false, 7, "1", false, 2, 0, false, false},
        {"INTERVAL '1 DAY", false, NONE, "", false, 2, 6, false, false},
        {"INTERVAL '1' WEEK", false, NONE, "1", false, 2, 6, false, false},
        {"INTERVALE '1' DAY", false, NONE, "", false, 2, 6, false, false},
        {"INTERVAL '1' SECOND()", false, NONE, "1", false, 2, 6, false, false},
        {"{{INTERVAL '1' DAY}", false, NONE, "", false, 2, 6, false, false},
    };

    // One parser handles all rows in turn, so anything left behind by a failed literal would show
    // up in the row after it.
    IntervalParser parser;
    for (const LiteralCase& c : cases)
    {
        SCOPED_TRACE(std::string("literal \"") + c.text + "\"");
        IntervalData data;
        EXPECT_EQ(c.success, parser.Parse(c.text, data));
        EXPECT_EQ(c.success ? "SUCCESS" : "syntax error", parser.GetLastErrorMessage().GetAsUTF8());
        // Failed rows are compared too, and they show how far the parser got. "INTERVAL '1' DAY("
        // still has the fractional default 6, "INTERVAL '1' DAY TO" already has 0, and "{INTERVAL
        // '1' DAY" even has its type, because just the closing brace is missing.
        ExpectData(c, data);
    }
}

TEST(IntervalParser, EveryParseStartsFromTheDefaults)
{
    IntervalParserFacade facade;
    IntervalData data;
    // This literal moves the sign, both precisions and the type away from their defaults, which
    // gives the next parse something to clear.
    ASSERT_TRUE(facade.Parse("{INTERVAL -'1 2:3:4.5' DAY(4) TO SECOND(3)}", data));
    EXPECT_EQ(INTERVAL_QUALIFIER_DAY_TO_SECOND, data.IntervalType);
    EXPECT_EQ(3, data.FractionalPrecision);
    EXPECT_TRUE(data.IsNegative);

    // The same data object is passed again on purpose. Parsing empty text succeeds and must
    // overwrite all the fields that the first literal filled.
    ASSERT_TRUE(facade.Parse("", data));
    ExpectData({"", true, NONE, "", false, 2, 6, false, false}, data);
    EXPECT_EQ("SUCCESS", facade.GetLastErrorMessage().GetAsUTF8());

    // A failure sets the message, and the success that follows must replace it, so the message
    // belongs to the latest parse.
    EXPECT_FALSE(facade.Parse("INTERVAL", data));
    EXPECT_EQ("syntax error", facade.GetLastErrorMessage().GetAsUTF8());
    EXPECT_TRUE(facade.Parse("INTERVAL '7' HOUR", data));
    EXPECT_EQ(INTERVAL_QUALIFIER_HOUR, data.IntervalType);
    EXPECT_EQ("SUCCESS", facade.GetLastErrorMessage().GetAsUTF8());
}

TEST(IntervalParser, ScannerFailuresAreErrorsNotProcessExits)
{
    IntervalScanner scanner;
    IntervalToken token;
    // Asking for a token before any input was set is an error, not an end token.
    EXPECT_THROW(scanner.NextToken(token), ErrorException);
    try
    {
        scanner.SetInput(nullptr, 3);
        // Reached only when SetInput returned normally; without it, a missing exception would go
        // unnoticed.
        ADD_FAILURE() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ("GenErr1", e.GetMessageKeyOrText().GetAsUTF8());
        EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
    }

    // A parser handed no text reports the scanner's error and stays usable.
    IntervalParser parser;
    IntervalData data;
    // Null text throws, unlike malformed text, for which Parse returns false. Callers have to be
    // ready for both.
    EXPECT_THROW(parser.Parse(nullptr, data), ErrorException);
    EXPECT_TRUE(parser.Parse("INTERVAL '1' DAY", data));
    EXPECT_EQ(INTERVAL_QUALIFIER_DAY, data.IntervalType);
}

TEST(IntervalParser, ScannerTokens)
{
    // What one token should carry. In the table below, text is filled for quoted values alone and
    // number for precisions alone.
    struct Expected
    {
        std::int32_t code;
        std::string text;
        std::int32_t number;
    };
    IntervalScanner scanner;
    // Tokens need no blanks between them, and "yearsTo" is split into YEAR, a stray "s" and TO.
    // Blanks and tabs are skipped, but the line break is a token of its own.
    const std::string input = "Interval'a'''yearsTo\t2147483648 07 'x''' ')\n.";
    scanner.SetInput(input.c_str(), input.size());
    // A character that starts no known token is returned as its own character code. The number
    // 2147483648 is one above the 32-bit maximum and is held at 2147483647, and "07" reads as 7.
    // The end token is listed twice because asking again after the end must give the same answer.
    const Expected expected[] = {
        {INTERVAL_T, "", 0},
        {INTERVALVALUE_T, "'a'''", 0},
        {YEAR_T, "", 0},
        {'s', "", 0},
        {TO_T, "", 0},
        {PRECISION_T, "", 2147483647},
        {PRECISION_T, "", 7},
        {INTERVALVALUE_T, "'x'''", 0},
        // An unterminated quote stands for itself.
        {'\'', "", 0},
        {')', "", 0},
        {EOL_T, "", 0},
        {'.', "", 0},
        {INTERVAL_TOKEN_END, "", 0},
        {INTERVAL_TOKEN_END, "", 0},
    };
    for (const Expected& e : expected)
    {
        // A new token for each step, so text or a number from the step before can't pass for this
        // one's.
        IntervalToken token;
        scanner.NextToken(token);
        EXPECT_EQ(e.code, token.Code);
        EXPECT_EQ(e.text, token.Text);
        EXPECT_EQ(e.number, token.Number);
    }

    // The longest quoted text: a doubled quote inside it, or the first quote closing it.
    scanner.SetInput("'a'' b", 6);
    IntervalToken token;
    scanner.NextToken(token);
    EXPECT_EQ(INTERVALVALUE_T, token.Code);
    EXPECT_EQ("'a'", token.Text);
}

// Checks that parsers hold no state in common: four threads parse different literals at once, and
// a mix-up would show as a foreign value or precision.
TEST(IntervalParser, SeparateParsersRunInParallel)
{
    std::vector<std::thread> threads;
    // One counter per thread. Each thread writes to its own element and the vector is not resized
    // while they run, so no lock is needed.
    std::vector<int> failures(4, 0);
    for (std::size_t t = 0; t < failures.size(); ++t)
    {
        threads.emplace_back(
            [t, &failures]
            {
                IntervalParserFacade facade;
                // The value and the precision both depend on the thread: thread 2 parses "INTERVAL
                // '2' DAY(3)".
                const std::string literal = "INTERVAL '" + std::to_string(t) + "' DAY(" + std::to_string(t + 1) + ")";
                for (int i = 0; i < 200; ++i)
                {
                    IntervalData data;
                    if (!facade.Parse(literal.c_str(), data) || (std::to_string(t) != data.IntervalString) ||
                        (static_cast<std::int32_t>(t + 1) != data.LeadingPrecision))
                    {
                        // Failures are counted here and checked once on the main thread, which
                        // avoids a flood of messages from 200 rounds.
                        ++failures[t];
                    }
                }
            });
    }
    // The counters may be read only after all threads have been joined.
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(std::vector<int>(4, 0), failures);
}

// A literal of each of the thirteen interval types, parsed and then read into the value type of
// its qualifier with the literal's leading precision.
TEST(IntervalParser, LiteralsOfTheThirteenTypesReadIntoTheirValues)
{
    // The text is both the quoted part of the literal and the output expected from the value type,
    // so a row is a full round trip.
    struct Case
    {
        const char* literal;
        std::int32_t type;
        const char* text;
    };
    // A minus sign stands inside the quotes in these rows, so it stays in the text and is read by
    // the value type, not by the parser. The precisions are chosen to fit the digits: "400" needs
    // DAY(3), and "3:04.250" needs three fractional digits to keep its last zero.
    const Case cases[] = {
        {"INTERVAL '-12' YEAR(3)", INTERVAL_QUALIFIER_YEAR, "-12"},
        {"INTERVAL '11' MONTH", INTERVAL_QUALIFIER_MONTH, "11"},
        {"INTERVAL '400' DAY(3)", INTERVAL_QUALIFIER_DAY, "400"},
        {"INTERVAL '23' HOUR", INTERVAL_QUALIFIER_HOUR, "23"},
        {"INTERVAL '59' MINUTE", INTERVAL_QUALIFIER_MINUTE, "59"},
        {"INTERVAL '7.25' SECOND(2,2)", INTERVAL_QUALIFIER_SECOND, "7.25"},
        {"INTERVAL '1-06' YEAR TO MONTH", INTERVAL_QUALIFIER_YEAR_TO_MONTH, "1-06"},
        {"INTERVAL '3 04' DAY TO HOUR", INTERVAL_QUALIFIER_DAY_TO_HOUR, "3 04"},
        {"INTERVAL '2 05:30' DAY TO MINUTE", INTERVAL_QUALIFIER_DAY_TO_MINUTE, "2 05:30"},
        {"INTERVAL '-1 02:03:04.5' DAY TO SECOND(1)", INTERVAL_QUALIFIER_DAY_TO_SECOND, "-1 02:03:04.5"},
        {"INTERVAL '10:15' HOUR TO MINUTE", INTERVAL_QUALIFIER_HOUR_TO_MINUTE, "10:15"},
        {"INTERVAL '2:03:04.25' HOUR TO SECOND(2)", INTERVAL_QUALIFIER_HOUR_TO_SECOND, "2:03:04.25"},
        {"INTERVAL '3:04.250' MINUTE TO SECOND(3)", INTERVAL_QUALIFIER_MINUTE_TO_SECOND, "3:04.250"},
    };
    IntervalParserFacade facade;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.literal);
        IntervalData data;
        ASSERT_TRUE(facade.Parse(c.literal, data));
        // Stops at a wrong type, because the switch below picks the value class from it.
        ASSERT_EQ(c.type, data.IntervalType);
        const drovo_wstring text(data.IntervalString);
        const std::uint32_t leading = static_cast<std::uint32_t>(data.LeadingPrecision);
        const std::uint32_t fractional = static_cast<std::uint32_t>(data.FractionalPrecision);
        std::string value;
        // There is no default branch, so a compiler can warn when a code is added without a case.
        switch (static_cast<IntervalQualifierCode>(data.IntervalType))
        {
            case INTERVAL_QUALIFIER_YEAR:
            case INTERVAL_QUALIFIER_MONTH:
            case INTERVAL_QUALIFIER_DAY:
            case INTERVAL_QUALIFIER_HOUR:
            case INTERVAL_QUALIFIER_MINUTE:
                // Five qualifiers share this class. It is handed the text and the leading
                // precision, but not which field is meant.
                value = ZIVSingleFieldInterval(text, leading, true).ToString();
                break;
            case INTERVAL_QUALIFIER_YEAR_TO_MONTH:
                value = ZIVYearMonthInterval(text, leading, true).ToString();
                break;
            case INTERVAL_QUALIFIER_DAY_TO_HOUR:
                value = ZIVDayHourInterval(text, leading, true).ToString();
                break;
            case INTERVAL_QUALIFIER_DAY_TO_MINUTE:
                value = ZIVDayMinuteInterval(text, leading, true).ToString();
                break;
            case INTERVAL_QUALIFIER_HOUR_TO_MINUTE:
                value = ZIVHourMinuteInterval(text, leading, true).ToString();
                break;
            case INTERVAL_QUALIFIER_SECOND:
                // Types that end in seconds also take the fractional precision, once for reading
                // and once for printing. With 2, "7.25" comes back with both digits.
                value = ZIVSecondInterval(text, leading, fractional, true).ToString(data.FractionalPrecision, false);
                break;
            case INTERVAL_QUALIFIER_DAY_TO_SECOND:
                value = ZIVDaySecondInterval(text, leading, fractional, true).ToString(data.FractionalPrecision, false);
                break;
            case INTERVAL_QUALIFIER_HOUR_TO_SECOND:
                value =
                    ZIVHourSecondInterval(text, leading, fractional, true).ToString(data.FractionalPrecision, false);
                break;
            case INTERVAL_QUALIFIER_MINUTE_TO_SECOND:
                value =
                    ZIVMinuteSecondInterval(text, leading, fractional, true).ToString(data.FractionalPrecision, false);
                break;
            case INTERVAL_QUALIFIER_NONE:
                // Leaves the test at once, so the comparison after the switch isn't made with an
                // empty value.
                FAIL() << "no qualifier";
        }
        EXPECT_EQ(c.text, value);
    }

    // The leading precision of the literal is the one the value checks.
    IntervalData data;
    // Without a written precision the default of 2 applies. The parser accepts the literal all the
    // same; the three digits of "400" are refused when the value is built. The DAY(3) row above
    // shows the same text being accepted.
    ASSERT_TRUE(facade.Parse("INTERVAL '400' DAY", data));
    EXPECT_THROW(ZIVSingleFieldInterval(drovo_wstring(data.IntervalString),
                                        static_cast<std::uint32_t>(data.LeadingPrecision), true),
                 ErrorException);
}
