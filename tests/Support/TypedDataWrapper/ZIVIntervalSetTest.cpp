// Parsing interval text into each interval type: one table per type, each case run both with
// in_throwOnError true (value or error) and false (value or invalid marker).
#include "IntervalTestSupport.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

using namespace Drovo::Support;
using namespace IntervalTest;

namespace
{
    // Selects both the error a case expects when throwing and the fields it expects when not.
    // BAD_TEXT and RANGE raise the same key and differ only in the second pass: bad text leaves
    // markers, while a range failure leaves the fields as parsed.
    enum Outcome
    {
        OK,
        BAD_TEXT,
        LEADING,
        FRACTIONAL,
        RANGE
    };

    // No precision argument: the Set form without precisions.
    constexpr int NONE = -1;

    // One table row, filled positionally, so the member order must match every table below. For
    // BAD_TEXT, LEADING and FRACTIONAL the fields stay empty, because RunSetCases builds the
    // expected fields itself.
    struct SetCase
    {
        // A std::string rather than a pointer, so that a row can hold a NUL inside the text and
        // still pass its full length to Set.
        std::string text;
        // NONE here selects the Set form without precisions, and the fractional value of the row
        // is then ignored.
        int leading;
        int fractional;
        Outcome outcome;
        // OK and RANGE: the fields as parsed.
        FieldList fields;
        // Compared in the non-throwing pass for every outcome, so rejected text must leave the
        // right sign too: "-" is bad text and still expects true, while "-0" is accepted and
        // expects false.
        bool negative;
        // BAD_TEXT, RANGE: the text parameter; LEADING, FRACTIONAL: the precision.
        std::string parameter;
    };

    // True when T has a member called Fraction. CallSet uses it to tell the types whose Set takes
    // two precisions from those that take one.
    template <typename T>
    constexpr bool HAS_FRACTION = requires(T in_value)
    {
        // Only has to compile; it is never evaluated.
        in_value.Fraction;
    };

    // Maps a row to one of the three Set forms. A row that gives a leading precision for a type
    // with a fraction must give the fractional one as well: NONE is -1 and would be cast to
    // 4294967295.
    template <typename T>
    void CallSet(T& io_value, const SetCase& in_case, bool in_throwOnError)
    {
        if (NONE == in_case.leading)
        {
            io_value.Set(in_case.text.data(), in_case.text.size(), in_throwOnError);
        }
        else if constexpr (HAS_FRACTION<T>)
        {
            // The constexpr condition keeps the branch that does not apply from being
            // instantiated, so a type needs only the precision form that suits it.
            io_value.Set(in_case.text.data(), in_case.text.size(), static_cast<std::uint32_t>(in_case.leading),
                         static_cast<std::uint32_t>(in_case.fractional), in_throwOnError);
        }
        else
        {
            // The fractional column is not passed on here, which is why rows for these types can
            // leave it at NONE beside a real leading precision.
            io_value.Set(in_case.text.data(), in_case.text.size(), static_cast<std::uint32_t>(in_case.leading),
                         in_throwOnError);
        }
    }

    // in_badTextMark: which fields bad text marks with 4294967295 when not throwing.
    template <typename T>
    void RunSetCases(const std::vector<SetCase>& in_cases, const std::string& in_invalidKey,
                     const std::vector<bool>& in_badTextMark)
    {
        // Each row goes through Set twice on separate objects, so nothing the throwing call leaves
        // behind can influence the non-throwing one.
        for (const SetCase& c : in_cases)
        {
            // Names the row in any failure, since every row reports from the same few lines.
            SCOPED_TRACE("text '" + c.text + "' leading " + std::to_string(c.leading) + " fractional " +
                         std::to_string(c.fractional));
            // The mark list doubles as the field count of T, so it needs exactly one entry per
            // field, in the order FieldsOf returns them.
            const std::size_t count = in_badTextMark.size();

            // Throwing.
            T thrown;
            switch (c.outcome)
            {
                case OK:
                    CallSet(thrown, c, true);
                    EXPECT_EQ(c.fields, FieldsOf(thrown));
                    EXPECT_EQ(c.negative, thrown.IsNegative);
                    EXPECT_TRUE(thrown.IsValid());
                    break;
                case BAD_TEXT:
                case RANGE:
                    // The parameter is compared as well as the key. It is not always the whole
                    // input: "--5" reports "-5".
                    ExpectError<SupportException>([&] { CallSet(thrown, c, true); }, in_invalidKey, {c.parameter});
                    break;
                case LEADING:
                    // Precision errors have keys shared by all interval types, so in_invalidKey
                    // plays no part, and their parameter is the precision that was exceeded, not
                    // the text.
                    ExpectError<SupportException>([&] { CallSet(thrown, c, true); }, "LeadingPrecisionExceeded",
                                                  {c.parameter});
                    break;
                case FRACTIONAL:
                    ExpectError<SupportException>([&] { CallSet(thrown, c, true); }, "FractionalPrecisionExceeded",
                                                  {c.parameter});
                    break;
            }

            // Not throwing, over a value whose fields all hold 7: fields Set does not reach keep it.
            T kept = Raw<T>(FieldList(count, 7u), false);
            // The seed 7 differs from the marker, so a field Set left alone can be told from one
            // it marked.
            CallSet(kept, c, false);
            FieldList expected;
            switch (c.outcome)
            {
                case OK:
                case RANGE:
                    // A range failure still stores what was parsed. "1 24" leaves day 1 and hour
                    // 24, and only IsValid tells the caller that the value is unusable.
                    expected = c.fields;
                    break;
                case BAD_TEXT:
                    for (const bool marked : in_badTextMark)
                    {
                        // Bad text need not mark every field. With marks {true, false, true} the
                        // expected fields are {MARK, 7, MARK}.
                        expected.push_back(marked ? MARK : 7u);
                    }
                    break;
                case LEADING:
                case FRACTIONAL:
                    // Exceeding a precision marks every field, whatever in_badTextMark says.
                    expected = FieldList(count, MARK);
                    break;
            }
            EXPECT_EQ(expected, FieldsOf(kept));
            // The seed value is not negative, so true here can only come from the minus sign that
            // Set read.
            EXPECT_EQ(c.negative, kept.IsNegative);
            // Set without throwing gives no other signal in these checks, so IsValid has to be
            // false for every outcome but OK.
            EXPECT_EQ(OK == c.outcome, kept.IsValid());
        }
    }
}

TEST(ZIVIntervalSet, SingleField)
{
    // One minus is taken off before the number is read, and the number may carry its own plus:
    // "-+5" is minus five, while "--5" fails on the remaining "-5". Without a precision the limit
    // is nine digits, so "-1000000000" is a LEADING error. Allowing ten digits lets 1000000000
    // through to the range check instead. 4294967296 does not fit 32 bits and counts as bad text,
    // not as too many digits.
    const std::vector<SetCase> cases = {
        {"5", NONE, NONE, OK, {5}, false, ""},
        {"-12", NONE, NONE, OK, {12}, true, ""},
        {"+7", NONE, NONE, OK, {7}, false, ""},
        {"-+5", NONE, NONE, OK, {5}, true, ""},
        {"-0", NONE, NONE, OK, {0}, false, ""},
        {"000042", NONE, NONE, OK, {42}, false, ""},
        {"999999999", NONE, NONE, OK, {999999999}, false, ""},
        {"99", 2, NONE, OK, {99}, false, ""},
        {"0", 0, NONE, OK, {0}, false, ""},
        {"100", 2, NONE, LEADING, {}, false, "2"},
        {"1", 0, NONE, LEADING, {}, false, "0"},
        {"-1000000000", NONE, NONE, LEADING, {}, true, "9"},
        {"1000000000", 10, NONE, RANGE, {1000000000}, false, "1000000000"},
        {"-4294967295", 10, NONE, RANGE, {4294967295u}, true, "-4294967295"},
        {"", NONE, NONE, BAD_TEXT, {}, false, ""},
        {"-", NONE, NONE, BAD_TEXT, {}, true, ""},
        {"--5", NONE, NONE, BAD_TEXT, {}, true, "-5"},
        {"5 ", NONE, NONE, BAD_TEXT, {}, false, "5 "},
        {" 5", NONE, NONE, BAD_TEXT, {}, false, " 5"},
        {"4294967296", NONE, NONE, BAD_TEXT, {}, false, "4294967296"},
        {"1.5", NONE, NONE, BAD_TEXT, {}, false, "1.5"},
        // A NUL inside the counted text is a character like any other; messages stop at it.
        {std::string("12\0", 3), NONE, NONE, BAD_TEXT, {}, false, "12"},
    };
    // The only field is also the one marked, so bad text leaves nothing of the earlier value
    // except what the sign check covers.
    RunSetCases<ZIVSingleFieldInterval>(cases, "InvalidSingleFieldIntervalValue", {true});
}

TEST(ZIVIntervalSet, YearMonth)
{
    // The leading minus is removed before the separator is sought, so "-1" has no month and is
    // reported as "1". Months run from 0 to 11. The sign is dropped only when both fields are
    // zero: "-0-0" is not negative, but "-0-12" stays negative although its month is out of range.
    const std::vector<SetCase> cases = {
        {"1-6", NONE, NONE, OK, {1, 6}, false, ""},          {"-2-11", NONE, NONE, OK, {2, 11}, true, ""},
        {"+0-3", NONE, NONE, OK, {0, 3}, false, ""},         {"5-+3", NONE, NONE, OK, {5, 3}, false, ""},
        {"-0-0", NONE, NONE, OK, {0, 0}, false, ""},         {"99-11", 2, NONE, OK, {99, 11}, false, ""},
        {"100-0", 2, NONE, LEADING, {}, false, "2"},         {"1000000000-0", NONE, NONE, LEADING, {}, false, "9"},
        {"0-12", NONE, NONE, RANGE, {0, 12}, false, "0-12"}, {"-0-12", NONE, NONE, RANGE, {0, 12}, true, "0-12"},
        {"1-2-3", NONE, NONE, BAD_TEXT, {}, false, "1-2-3"}, {"12", NONE, NONE, BAD_TEXT, {}, false, "12"},
        {"1-", NONE, NONE, BAD_TEXT, {}, false, "1-"},       {"-1", NONE, NONE, BAD_TEXT, {}, true, "1"},
        {"-1-", NONE, NONE, BAD_TEXT, {}, true, "1-"},       {"", NONE, NONE, BAD_TEXT, {}, false, ""},
        {"1--2", NONE, NONE, BAD_TEXT, {}, false, "1--2"},
    };
    // Bad text marks the year alone; the month keeps its earlier value, so a caller must not read
    // the month without checking IsValid.
    RunSetCases<ZIVYearMonthInterval>(cases, "InvalidYearMonthIntervalValue", {true, false});
}

TEST(ZIVIntervalSet, DayHour)
{
    // Exactly one space separates day and hour, so "1  02" is bad text. Hours end at 23, and "1
    // 24" parses but fails the range check. The day is limited only by the leading precision.
    const std::vector<SetCase> cases = {
        {"3 04", NONE, NONE, OK, {3, 4}, false, ""},
        {"-1 23", NONE, NONE, OK, {1, 23}, true, ""},
        {"+0 00", NONE, NONE, OK, {0, 0}, false, ""},
        {"-0 00", NONE, NONE, OK, {0, 0}, false, ""},
        {"99 00", 2, NONE, OK, {99, 0}, false, ""},
        {"100 00", 2, NONE, LEADING, {}, false, "2"},
        {"1 24", NONE, NONE, RANGE, {1, 24}, false, "1 24"},
        {"1", NONE, NONE, BAD_TEXT, {}, false, "1"},
        {"1 2 3", NONE, NONE, BAD_TEXT, {}, false, "1 2 3"},
        {"1  02", NONE, NONE, BAD_TEXT, {}, false, "1  02"},
        {"1:02", NONE, NONE, BAD_TEXT, {}, false, "1:02"},
        // Separators are sought only up to a NUL.
        {std::string("1\0 02", 5), NONE, NONE, BAD_TEXT, {}, false, "1"},
    };
    // As with year and month, bad text marks just the first field.
    RunSetCases<ZIVDayHourInterval>(cases, "InvalidDayHourIntervalValue", {true, false});
}

TEST(ZIVIntervalSet, DayMinute)
{
    // The sign is stored even when the precision check fails: "-10 00:00" at precision 1 ends up
    // marked and negative. Out-of-range fields do not stop the parse, so "1 24:00" still yields
    // all three fields.
    const std::vector<SetCase> cases = {
        {"2 05:30", NONE, NONE, OK, {2, 5, 30}, false, ""},
        {"+0 00:01", NONE, NONE, OK, {0, 0, 1}, false, ""},
        {"-1 02:07", NONE, NONE, OK, {1, 2, 7}, true, ""},
        {"-0 00:00", NONE, NONE, OK, {0, 0, 0}, false, ""},
        {"-10 00:00", 1, NONE, LEADING, {}, true, "1"},
        {"1 02:60", NONE, NONE, RANGE, {1, 2, 60}, false, "1 02:60"},
        {"1 24:00", NONE, NONE, RANGE, {1, 24, 0}, false, "1 24:00"},
        {"1:30", NONE, NONE, BAD_TEXT, {}, false, "1:30"},
        {"2 05:30:00", NONE, NONE, BAD_TEXT, {}, false, "2 05:30:00"},
        {"2 05", NONE, NONE, BAD_TEXT, {}, false, "2 05"},
        {"2 05:", NONE, NONE, BAD_TEXT, {}, false, "2 05:"},
    };
    // The middle field is the one bad text leaves alone here, so {7, 7, 7} becomes {MARK, 7,
    // MARK}.
    RunSetCases<ZIVDayMinuteInterval>(cases, "InvalidDayMinuteIntervalValue", {true, false, true});
}

TEST(ZIVIntervalSet, HourMinute)
{
    // The hour leads this type, so the limit of 23 does not apply and "25:00" is valid. Minutes
    // still end at 59. "-0:59" keeps its sign because the minutes are not zero.
    const std::vector<SetCase> cases = {
        {"10:15", NONE, NONE, OK, {10, 15}, false, ""},      {"-0:59", NONE, NONE, OK, {0, 59}, true, ""},
        {"25:00", NONE, NONE, OK, {25, 0}, false, ""},       {"100:00", 2, NONE, LEADING, {}, false, "2"},
        {"0:60", NONE, NONE, RANGE, {0, 60}, false, "0:60"}, {"1", NONE, NONE, BAD_TEXT, {}, false, "1"},
        {"1:2:3", NONE, NONE, BAD_TEXT, {}, false, "1:2:3"}, {":30", NONE, NONE, BAD_TEXT, {}, false, ":30"},
    };
    RunSetCases<ZIVHourMinuteInterval>(cases, "InvalidHourMinuteIntervalValue", {true, false});
}

TEST(ZIVIntervalSet, DaySecond)
{
    // With precision 3, ".5" becomes 500 and ".05" becomes 50; without precisions both store 5, so
    // leading zeros of the fraction are lost. At precision 10, ".5" would scale to 5000000000,
    // above the 32-bit maximum of 4294967295. A fraction of 1 is enough to keep the minus on an
    // otherwise zero value. The point needs at least one digit after it.
    const std::vector<SetCase> cases = {
        {"1 02:03:04", NONE, NONE, OK, {1, 2, 3, 4, 0}, false, ""},
        {"1 02:03:04", 9, 3, OK, {1, 2, 3, 4, 0}, false, ""},
        // Without precisions the fraction is the number written; with them it is scaled.
        {"1 02:03:04.5", NONE, NONE, OK, {1, 2, 3, 4, 5}, false, ""},
        {"1 02:03:04.05", NONE, NONE, OK, {1, 2, 3, 4, 5}, false, ""},
        {"1 02:03:04.5", 9, 3, OK, {1, 2, 3, 4, 500}, false, ""},
        {"1 02:03:04.05", 9, 3, OK, {1, 2, 3, 4, 50}, false, ""},
        {"1 02:03:04.123", 9, 3, OK, {1, 2, 3, 4, 123}, false, ""},
        {"-0 00:00:00.000", 9, 3, OK, {0, 0, 0, 0, 0}, false, ""},
        {"-0 00:00:00.000", NONE, NONE, OK, {0, 0, 0, 0, 0}, false, ""},
        {"-0 00:00:00.001", NONE, NONE, OK, {0, 0, 0, 0, 1}, true, ""},
        {"99 00:00:00", 2, 6, OK, {99, 0, 0, 0, 0}, false, ""},
        {"1 02:03:04.1234", 9, 3, FRACTIONAL, {}, false, "3"},
        {"-1 02:03:04.1234", 9, 3, FRACTIONAL, {}, true, "3"},
        {"100 00:00:00", 2, 6, LEADING, {}, false, "2"},
        // The leading precision is checked before the fractional one.
        {"100 00:00:00.1234", 2, 3, LEADING, {}, false, "2"},
        // A fraction scaled past 32 bits cannot be held: it exceeds the precision.
        {"0 00:00:00.5", 9, 10, FRACTIONAL, {}, false, "10"},
        {"1 24:00:00", NONE, NONE, RANGE, {1, 24, 0, 0, 0}, false, "1 24:00:00"},
        {"1 00:00:60.5", 9, 3, RANGE, {1, 0, 0, 60, 500}, false, "1 00:00:60.5"},
        {"1:02:03", NONE, NONE, BAD_TEXT, {}, false, "1:02:03"},
        {"1 02:03", NONE, NONE, BAD_TEXT, {}, false, "1 02:03"},
        {"1 02:03:04.", NONE, NONE, BAD_TEXT, {}, false, "1 02:03:04."},
        {"1 02:03:04.", 9, 6, BAD_TEXT, {}, false, "1 02:03:04."},
        {"1 02:03:04.5.6", NONE, NONE, BAD_TEXT, {}, false, "1 02:03:04.5.6"},
    };
    // Unlike the types without seconds, bad text marks all the fields here.
    RunSetCases<ZIVDaySecondInterval>(cases, "InvalidDaySecondIntervalValue", {true, true, true, true, true});
}

TEST(ZIVIntervalSet, HourSecond)
{
    // Scaling to precision 6 turns ".25" into 250000; without precisions the same digits store 25.
    // A day part in front is bad text, not an extra field.
    const std::vector<SetCase> cases = {
        {"2:03:04", NONE, NONE, OK, {2, 3, 4, 0}, false, ""},
        {"-2:03:04.25", NONE, NONE, OK, {2, 3, 4, 25}, true, ""},
        {"2:03:04.25", 2, 6, OK, {2, 3, 4, 250000}, false, ""},
        {"100:00:00", 2, 6, LEADING, {}, false, "2"},
        {"2:60:00", NONE, NONE, RANGE, {2, 60, 0, 0}, false, "2:60:00"},
        {"2:03", NONE, NONE, BAD_TEXT, {}, false, "2:03"},
        {"1 02:03:04", NONE, NONE, BAD_TEXT, {}, false, "1 02:03:04"},
    };
    RunSetCases<ZIVHourSecondInterval>(cases, "InvalidHourSecondIntervalValue", {true, true, true, true});
}

TEST(ZIVIntervalSet, MinuteSecond)
{
    // ".25" has two digits, so precision 1 refuses it instead of cutting it to one digit.
    const std::vector<SetCase> cases = {
        {"3:04.25", NONE, NONE, OK, {3, 4, 25}, false, ""}, {"+3:04", NONE, NONE, OK, {3, 4, 0}, false, ""},
        {"3:04.25", 9, 1, FRACTIONAL, {}, false, "1"},      {"3:60", NONE, NONE, RANGE, {3, 60, 0}, false, "3:60"},
        {"3.25", NONE, NONE, BAD_TEXT, {}, false, "3.25"},  {"3:", NONE, NONE, BAD_TEXT, {}, false, "3:"},
    };
    RunSetCases<ZIVMinuteSecondInterval>(cases, "InvalidMinuteSecondIntervalValue", {true, true, true});
}

TEST(ZIVIntervalSet, Second)
{
    // Without precisions this type has no nine-digit check: "1000000000" is parsed and then fails
    // the range check, whereas the single-field and year-month types report LEADING for the same
    // number. Precision 0 admits no fraction digit at all, so "4.5" fails. Digits are required on
    // both sides of a point.
    const std::vector<SetCase> cases = {
        {"4.25", NONE, NONE, OK, {4, 25}, false, ""},
        {"4", NONE, NONE, OK, {4, 0}, false, ""},
        {"-4", NONE, NONE, OK, {4, 0}, true, ""},
        {"4.5", 9, 9, OK, {4, 500000000}, false, ""},
        {"4.5", 9, 0, FRACTIONAL, {}, false, "0"},
        {"1000000000", 9, 6, LEADING, {}, false, "9"},
        {"1000000000", NONE, NONE, RANGE, {1000000000, 0}, false, "1000000000"},
        {"5.", NONE, NONE, BAD_TEXT, {}, false, "5."},
        {".5", NONE, NONE, BAD_TEXT, {}, false, ".5"},
        {"", NONE, NONE, BAD_TEXT, {}, false, ""},
        {"1:00", NONE, NONE, BAD_TEXT, {}, false, "1:00"},
    };
    RunSetCases<ZIVSecondInterval>(cases, "InvalidSecondIntervalValue", {true, true});
}

TEST(ZIVIntervalSet, TextFormsAgreeWithCountedText)
{
    // NUL-terminated, std::string and drovo_wstring forms; the constructors start from zero.
    EXPECT_EQ(FieldList({1, 6}), FieldsOf(ZIVYearMonthInterval("1-6", true)));
    // All forms must give the same fields as the NUL-terminated one.
    EXPECT_EQ(FieldList({1, 6}), FieldsOf(ZIVYearMonthInterval(std::string("1-6"), true)));
    EXPECT_EQ(FieldList({1, 6}), FieldsOf(ZIVYearMonthInterval(drovo_wstring(u"1-6"), true)));
    // The count of 3 ends the text after "1-6"; reading on to the NUL would make it bad text.
    EXPECT_EQ(FieldList({1, 6}), FieldsOf(ZIVYearMonthInterval("1-6xyz", 3, true)));
    EXPECT_EQ(FieldList({1, 2, 3, 4, 5}), FieldsOf(ZIVDaySecondInterval(drovo_wstring(u"1 02:03:04.5"), true)));
    // The same text as the line before, now with precisions: the fraction is 500 instead of 5.
    EXPECT_EQ(FieldList({1, 2, 3, 4, 500}), FieldsOf(ZIVDaySecondInterval(drovo_wstring(u"1 02:03:04.5"), 9, 3, true)));
    EXPECT_EQ(FieldList({12}), FieldsOf(ZIVSingleFieldInterval(drovo_wstring(u"12"), 2, true)));
    ExpectError<SupportException>([] { ZIVSingleFieldInterval(drovo_wstring(u"123"), 2, true); },
                                  "LeadingPrecisionExceeded", {"2"});

    // The text constructors without in_throwOnError leave the marker on the zero they start from.
    const ZIVDayMinuteInterval bad("1:30", false);
    // The hour is the field bad text does not mark. It reads 0 here, where the table runs above
    // expect 7, because a constructor has no earlier value to keep.
    EXPECT_EQ(FieldList({MARK, 0, MARK}), FieldsOf(bad));
    EXPECT_FALSE(bad.IsValid());
}

TEST(ZIVIntervalSet, ConstructorFromFieldsChecksBoundsAndNormalisesZero)
{
    // 1000000000 is the first value past the nine-digit maximum of 999999999. These constructors
    // take no in_throwOnError and raise at once, unlike the text forms.
    ExpectError<SupportException>([] { ZIVSingleFieldInterval(1000000000u, false); }, "InvalidSingleFieldIntervalValue",
                                  {"1000000000"});
    ExpectError<SupportException>([] { ZIVYearMonthInterval(5, 13, false); }, "InvalidYearMonthIntervalValue",
                                  {"5-13"});
    // The parameter is text rebuilt from the fields, so it carries the minus that came in as a
    // bool.
    ExpectError<SupportException>([] { ZIVDayHourInterval(1, 24, true); }, "InvalidDayHourIntervalValue", {"-1 24"});
    ExpectError<SupportException>([] { ZIVDayMinuteInterval(1, 2, 60, false); }, "InvalidDayMinuteIntervalValue",
                                  {"1 02:60"});
    ExpectError<SupportException>([] { ZIVHourMinuteInterval(1, 60, false); }, "InvalidHourMinuteIntervalValue",
                                  {"1:60"});
    // The rebuilt text pads hour and minute to two digits but writes the fraction as the plain
    // number 25.
    ExpectError<SupportException>([] { ZIVDaySecondInterval(1, 2, 3, 60, 25, false); }, "InvalidDaySecondIntervalValue",
                                  {"1 02:03:60.25"});
    ExpectError<SupportException>([] { ZIVHourSecondInterval(1, 60, 0, 0, false); }, "InvalidHourSecondIntervalValue",
                                  {"1:60:00"});
    ExpectError<SupportException>([] { ZIVMinuteSecondInterval(1, 60, 0, false); }, "InvalidMinuteSecondIntervalValue",
                                  {"1:60"});
    ExpectError<SupportException>([] { ZIVSecondInterval(1000000000, 5, true); }, "InvalidSecondIntervalValue",
                                  {"-1000000000.5"});

    // A minus on a value whose fields are all zero is dropped, so zero has one representation when
    // built from fields.
    EXPECT_FALSE(ZIVDaySecondInterval(0u, 0u, 0u, 0u, 0u, true).IsNegative);
    EXPECT_FALSE(ZIVYearMonthInterval(0u, 0u, true).IsNegative);
    // The fraction counts as part of the value, so a single unit of it keeps the sign.
    EXPECT_TRUE(ZIVSecondInterval(0u, 1u, true).IsNegative);
    // The fraction has no bound of its own.
    EXPECT_TRUE(ZIVSecondInterval(1u, 4000000000u, false).IsValid());
}

TEST(ZIVIntervalSet, InvalidateMarksEveryFieldAndKeepsTheSign)
{
    // Starts negative, so that the sign check below can fail if Invalidate clears it.
    ZIVDayMinuteInterval value(1, 2, 3, true);
    value.Invalidate();
    // Invalidate marks the hour as well, unlike bad text given to this type.
    EXPECT_EQ(FieldList({MARK, MARK, MARK}), FieldsOf(value));
    EXPECT_TRUE(value.IsNegative);
    EXPECT_FALSE(value.IsValid());

    ZIVSecondInterval seconds(4, 5, false);
    seconds.Invalidate();
    // The fraction is marked together with the seconds.
    EXPECT_EQ(FieldList({MARK, MARK}), FieldsOf(seconds));
}

TEST(ZIVIntervalSet, BadTextOutsideASCIIIsReportedAsBadText)
{
    // Whatever the application encoding, the text of the message never fails on its own.
    for (const char* text : {"5\xE9", "1\xFF-2", "\xC3\xA9"})
    {
        SCOPED_TRACE(text);
        // Caught by hand because the wording of the parameter may depend on the encoding: only the
        // key and the number of parameters are fixed.
        try
        {
            ZIVYearMonthInterval value(text, true);
            // Reached only when the constructor accepts the text.
            ADD_FAILURE() << "no exception";
        }
        catch (const SupportException& e)
        {
            EXPECT_EQ("InvalidYearMonthIntervalValue", e.GetMessageKeyOrText().GetAsUTF8());
            EXPECT_EQ(1U, e.GetParameterTexts().size());
        }
        const ZIVYearMonthInterval marked(text, false);
        // Only the year is checked, since bad text does not mark the month of this type.
        EXPECT_EQ(MARK, marked.Year);
    }
}
