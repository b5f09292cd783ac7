/*
 * Checks a timestamp value type from parsing through arithmetic, negation and formatting to
 * ordering, sort keys and hashes. The cases mostly build values from text through Stamp, which
 * refuses impossible fields, and compare them through Text, which writes every fraction digit so
 * that a lost nanosecond shows. Failures are caught by Raised or RaisedKey and judged by message
 * key and parameters, not by message wording. Values built with the strict flag off keep their bad
 * fields, and later calls on them are expected to raise.
 */
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include "Support/drovo_wstring.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace Drovo::Support;
using Drovo::Support::ValueTest::Raised;
using Drovo::Support::ValueTest::RaisedKey;

namespace
{
    ZIVTimestamp Stamp(const char* in_text)
    {
        return ZIVTimestamp(in_text, true);
    }

    // The second argument asks for the fraction even when it is zero, so the expected texts here
    // end in nine digits.
    std::string Text(const ZIVTimestamp& in_value)
    {
        return in_value.ToString(9, true);
    }
}

TEST(ZIVTimestamp, ParsesTheFourShapes)
{
    // A bare date starts a new value at midnight, whether or not a blank follows; the two texts
    // differ only when Set is called on a value that already holds a time.
    EXPECT_EQ("2024-03-09 00:00:00.000000000", Text(Stamp("2024-03-09")));
    EXPECT_EQ("2024-03-09 00:00:00.000000000", Text(Stamp("2024-03-09 ")));
    EXPECT_EQ("2024-03-09 12:34:56.789000000", Text(Stamp("2024-03-09 12:34:56.789")));
    EXPECT_EQ("-0044-03-15 01:02:03.000000000", Text(Stamp("-0044-03-15 01:02:03")));
    // The fraction counts nanoseconds, so the three digits .789 are scaled to 789000000.
    EXPECT_EQ(789000000U, Stamp("2024-03-09 12:34:56.789").Fraction);

    // A date alone keeps the time already held; a date and one blank set midnight.
    ZIVTimestamp held(2020, 1, 1, 10, 11, 12, 0);
    held.Set("2024-03-09", true);
    EXPECT_EQ("2024-03-09 10:11:12.000000000", Text(held));
    held.Set("2024-03-09 ", true);
    EXPECT_EQ("2024-03-09 00:00:00.000000000", Text(held));

    // A time alone is dated today in UTC.
    const std::time_t now = std::time(nullptr);
    std::tm calendar{};
    gmtime_r(&now, &calendar);
    const ZIVTimestamp timeOnly = Stamp("12:34:56");
    const ZIVTimestamp timeOnlyAfter = Stamp("12:34:56");
    EXPECT_TRUE((calendar.tm_year + 1900 == timeOnly.Year) || (timeOnly.Day != timeOnlyAfter.Day));
    // tm_mon counts months from 0 while Month counts from 1, hence the added one.
    EXPECT_EQ(calendar.tm_mon + 1, timeOnly.Month);
    EXPECT_EQ(12, timeOnly.Hour);
    EXPECT_EQ(56, timeOnly.Second);
}

// A text whose length or separators fit no shape raises InvalidTimestampFormat; one that has the
// shape but holds a non-digit or an impossible field raises InvalidTimestampValue. The parameter
// is the part at fault: "2024-03-09 12:34:5x" reports only "12:34:5x", but hour 25 is found after
// both parts have parsed, so the whole text is reported.
TEST(ZIVTimestamp, ErrorsNameTheOffendingPart)
{
    struct Case
    {
        const char* text;
        const char* key;
        const char* parameter;
    };
    const Case cases[] = {
        {"2024-03-09T12:34:56.789", "InvalidTimestampFormat", "T12:34:56.789"},
        {"2024-03-09  12:34:56", "InvalidTimestampFormat", " 12:34:56"},
        {"-12:34:56", "InvalidTimestampFormat", "-12:34:56"},
        {"2024-3-09", "InvalidTimestampFormat", "2024-3-09"},
        {"12345", "InvalidTimestampFormat", "12345"},
        {"2024-0x-09", "InvalidTimestampValue", "2024-0x-09"},
        {"+024-03-09", "InvalidTimestampValue", "+024-03-09"},
        {"2024-03-09 12:34:5x", "InvalidTimestampValue", "12:34:5x"},
        {"2024-03-09 12:34:56.", "InvalidTimestampValue", "12:34:56."},
        {"2024-03-09 25:00:00", "InvalidTimestampValue", "2024-03-09 25:00:00"},
        {"2024-02-30", "InvalidTimestampValue", "2024-02-30"},
    };
    for (const Case& c : cases)
    {
        const auto error = Raised([&] { ZIVTimestamp value(c.text, true); });
        EXPECT_EQ(c.key, error.m_key) << c.text;
        // Stops the test here when the count is wrong, because the next check indexes the first
        // parameter.
        ASSERT_EQ(1U, error.m_parameters.size()) << c.text;
        EXPECT_EQ(c.parameter, error.m_parameters[0]) << c.text;

        // The wide-text constructor has to report the same key and parameter as the narrow one for
        // each case.
        const auto wideError = Raised([&] { ZIVTimestamp value(drovo_wstring(c.text), true); });
        EXPECT_EQ(c.key, wideError.m_key) << c.text;
        EXPECT_EQ(c.parameter, wideError.m_parameters.at(0)) << c.text;
    }
    // Out-of-range fields parse; only the strict constructor refuses them.
    ZIVTimestamp loose;
    loose.Set("2024-03-09 25:00:00", true);
    EXPECT_EQ(25, loose.Hour);
    EXPECT_FALSE(loose.IsValid());

    // Malformed text does not raise with the flag off: the fields take the largest values of their
    // types, 32767 for the signed year and 65535 for the unsigned month. Text that parses but is
    // out of range keeps its own fields instead.
    const ZIVTimestamp marker("2024-03-09x", false);
    EXPECT_EQ(32767, marker.Year);
    EXPECT_EQ(65535, marker.Month);
    EXPECT_EQ(65535, marker.Second);
    EXPECT_EQ(4294967295U, marker.Fraction);
    // Building from separate fields reports an impossible date under a different key than building
    // from text does.
    EXPECT_EQ("InvalidDatetimeValue", RaisedKey([] { ZIVTimestamp value(2024, 2, 30, 0, 0, 0, 0); }));
}

TEST(ZIVTimestamp, UncheckedSetReadsByPosition)
{
    ZIVTimestamp value;
    // The length is passed by the caller: 10 for the date, 1 blank, 8 for the time, then the point
    // and one digit make 21. A leading minus shifts each later position by one.
    value.UncheckedSet("2024-03-09 08:07:06.5", 21);
    EXPECT_EQ("2024-03-09 08:07:06.500000000", Text(value));
    value.UncheckedSet("-0001-12-31 23:59:59", 20);
    EXPECT_EQ("-0001-12-31 23:59:59.000000000", Text(value));
    value.UncheckedSet("2024-03-09 08:07:06.123456789", 29);
    EXPECT_EQ(123456789U, value.Fraction);
    // A time part cut short reads missing positions as zero, never past the text.
    value.UncheckedSet("2024-03-09 08", 13);
    EXPECT_EQ("2024-03-09 08:00:00.000000000", Text(value));
}

TEST(ZIVTimestamp, MovesByDaysMonthsAndSeconds)
{
    // The difference counts calendar days and ignores the time: 22 hours within one day give 0,
    // while one second across midnight gives 1.
    EXPECT_EQ(0.0, Stamp("2024-03-09 23:00:00") - Stamp("2024-03-09 01:00:00"));
    EXPECT_EQ(1.0, Stamp("2024-03-10 00:00:00") - Stamp("2024-03-09 23:59:59"));
    // The fraction carries first: 999999999 + 1 nanoseconds make a full second, which together
    // with the added second moves 23:59:59 to 00:00:01 of the next year.
    EXPECT_EQ("2025-01-01 00:00:01.000000000", Text(Stamp("2024-12-31 23:59:59.999999999").AddSeconds(1, 1)));
    EXPECT_EQ("2024-12-31 23:59:59.000000000", Text(Stamp("2025-01-01 00:00:00").SubtractSeconds(1, 0)));
    // January 31 plus one month would be February 31, so the day is cut to the last of the month,
    // the 29th in the leap year 2024.
    EXPECT_EQ("2024-02-29 10:00:00.000000000", Text(Stamp("2024-01-31 10:00:00").AddMonths(1)));
    EXPECT_EQ("2024-02-29 10:00:00.000000000", Text(Stamp("2024-03-31 10:00:00").SubtractMonths(1)));
    EXPECT_EQ("2024-03-01 10:00:00.000000000", Text(Stamp("2024-02-28 10:00:00").AddDays(2)));
    EXPECT_EQ("2024-02-26 10:00:00.000000000", Text(Stamp("2024-02-28 10:00:00").AddDays(-2)));
    EXPECT_EQ("2024-02-26 10:00:00.000000000", Text(Stamp("2024-02-28 10:00:00").SubtractDays(2)));
    EXPECT_EQ("2024-03-01 10:00:00.000000000", Text(Stamp("2024-02-28 10:00:00") + 2));
    EXPECT_EQ("2024-02-27 10:00:00.000000000", Text(Stamp("2024-02-28 10:00:00") - 1));

    // With the flag off, hour 25 is kept, so each call that moves the value must detect it and
    // raise rather than calculate from it.
    const ZIVTimestamp invalid("2024-03-09 25:00:00", false);
    const auto error = Raised([&] { invalid.AddDays(1); });
    EXPECT_EQ("InvalidTimestampValue", error.m_key);
    EXPECT_EQ("2024-03-09 25:00:00", error.m_parameters.at(0));
    EXPECT_EQ("InvalidTimestampValue", RaisedKey([&] { invalid.AddSeconds(1, 0); }));
    EXPECT_EQ("InvalidTimestampValue", RaisedKey([&] { invalid.SubtractMonths(1); }));
    // 2023 is no leap year, so February 29 does not exist; both operators refuse it under the
    // datetime key.
    const ZIVTimestamp badDate("2023-02-29 10:00:00", false);
    EXPECT_EQ("InvalidDatetimeValue", RaisedKey([&] { badDate + 1; }));
    EXPECT_EQ("InvalidDatetimeValue", RaisedKey([&] { badDate - Stamp("2023-01-01"); }));
    // The start value is valid; it is the result, in year 10000, that cannot be held.
    EXPECT_EQ("InvalidDateValue", RaisedKey([] { Stamp("9999-12-31 23:59:59").AddSeconds(1, 0); }));
    // A fraction must stay below one second, so 1000000000 nanoseconds is the first amount
    // refused.
    EXPECT_EQ("FractionalPrecisionExceeded", RaisedKey([] { Stamp("2024-01-01").AddSeconds(1, 1000000000U); }));
}

TEST(ZIVTimestamp, UnaryMinusLeavesTheValueUnchangedWhenItRaises)
{
    ZIVTimestamp value = Stamp("2000-02-29 10:11:12.5");
    // February 29 is accepted for 2000 but not for -2000. The error shows the negated text, yet
    // the operand must still hold the positive year afterwards.
    const auto error = Raised([&] { -value; });
    EXPECT_EQ("InvalidTimestampValue", error.m_key);
    EXPECT_EQ("-2000-02-29 10:11:12.500000000", error.m_parameters.at(0));
    EXPECT_EQ("2000-02-29 10:11:12.500000000", Text(value));
    ZIVTimestamp negatable = Stamp("0044-03-15 01:00:00");
    // Negation works in place and returns the same object, so using -value in an expression
    // changes value itself.
    EXPECT_EQ(&negatable, &(-negatable));
    EXPECT_EQ(-44, negatable.Year);
}

TEST(ZIVTimestamp, FormatsWithPrecision)
{
    const ZIVTimestamp value(2024, 3, 9, 8, 7, 6, 5000);
    EXPECT_EQ("2024-03-09 08:07:06.000005", value.ToString(6, false));
    EXPECT_EQ("2024-03-09 08:07:06", value.ToString(0, true));
    // A precision above nine is cut to nine, the number of digits a nanosecond fraction has.
    EXPECT_EQ("2024-03-09 08:07:06.000005000", value.ToString(12, false));
    // Digits are cut, not rounded, and a fraction that is not zero is still written when the
    // digits kept are all zero.
    EXPECT_EQ("2024-03-09 08:07:06.0000", value.ToString(4, false));
    const ZIVTimestamp whole(2024, 3, 9, 8, 7, 6, 0);
    EXPECT_EQ("2024-03-09 08:07:06", whole.ToString(6, false));
    EXPECT_EQ("2024-03-09 08:07:06.000000", whole.ToString(6, true));

    char buffer[ZIVTimestamp::MIN_TEXT_BUFFER_SIZE + 9];
    // The returned length leaves out the terminator: 11 for the signed date, 1 blank, 8 for the
    // time, 1 point and 9 digits make 30.
    EXPECT_EQ(30U, ZIVTimestamp(-1, 12, 31, 23, 59, 59, 999999999).ToCharArray(buffer, 9, false));
    EXPECT_STREQ("-0001-12-31 23:59:59.999999999", buffer);
    const auto allocated = value.ToCharArray(3, true);
    EXPECT_STREQ("2024-03-09 08:07:06.000", allocated.Get());

    const ZIVTimestamp invalid("2024-13-01", false);
    const auto error = Raised([&] { invalid.ToString(6, true); });
    EXPECT_EQ("InvalidOperation", error.m_key);
    // The error names ToCharArray although ToString was called.
    EXPECT_EQ("ToCharArray", error.m_parameters.at(0));
    EXPECT_EQ("InvalidOperation", RaisedKey([&] { invalid.ToCharArray(buffer, 6, true); }));
}

TEST(ZIVTimestamp, OrderSortKeysAndHashes)
{
    // The list must stay strictly ascending, since neighbours are compared. It covers a negative
    // year, steps of one nanosecond and one second, and second 61, which the strict constructor
    // accepts.
    const std::vector<ZIVTimestamp> ordered = {Stamp("-0001-01-01 00:00:00"), Stamp("0001-01-01 00:00:00"),
                                               Stamp("2024-03-09 00:00:00"),  Stamp("2024-03-09 00:00:00.000000001"),
                                               Stamp("2024-03-09 00:00:01"),  Stamp("9999-12-31 23:59:61.999999999")};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    {
        EXPECT_LT(ordered[i], ordered[i + 1]) << Text(ordered[i]);
        std::uint8_t keyA[ZIVTimestamp::SORT_KEY_LENGTH];
        std::uint8_t keyB[ZIVTimestamp::SORT_KEY_LENGTH];
        EXPECT_EQ(ZIVTimestamp::SORT_KEY_LENGTH, ordered[i].GetSortKey(keyA));
        ordered[i + 1].GetSortKey(keyB);
        // memcmp compares unsigned bytes from the front, so the key must place year -1 before year
        // 1 for byte order to agree with operator<.
        EXPECT_LT(std::memcmp(keyA, keyB, sizeof(keyA)), 0) << Text(ordered[i]);
        EXPECT_EQ(ordered[i], ZIVTimestamp(keyA, sizeof(keyA), true));
    }
    const ZIVTimestamp a = Stamp("2024-03-09 08:07:06.5");
    const ZIVTimestamp b = Stamp("2024-03-09 08:07:06.5");
    const ZIVTimestamp c = Stamp("2024-03-09 08:07:06.6");
    // Two separate objects with equal fields must hash alike, so the hash cannot depend on the
    // address.
    EXPECT_EQ(ZIVTimestamp::Hash(&a, 3), ZIVTimestamp::Hash(&b, 3));
    EXPECT_NE(ZIVTimestamp::Hash(&a, 3), ZIVTimestamp::Hash(&c, 3));
    // A null pointer gives back the second argument unchanged.
    EXPECT_EQ(3U, ZIVTimestamp::Hash(nullptr, 3));
}
