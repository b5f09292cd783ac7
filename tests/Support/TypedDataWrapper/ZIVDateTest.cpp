/*
 * Checks a calendar date type against hand-written tables and against std::chrono as an
 * independent calendar. Text enters through a strict constructor that raises or a lenient one that
 * keeps an invalid date, and results come back as fields, text, day numbers or sort keys. Failing
 * calls run inside lambdas given to Raised or RaisedKey, which turn the exception into a message
 * key and parameters to compare. Years have no zero, so -1 is followed by 1, and many cases sit on
 * that step or on the limits -9999 and 9999. The tests build their own dates and can run in any
 * order.
 */
#include "Support/TypedDataWrapper/ZIVDate.h"

#include "Support/drovo_wstring.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace Drovo::Support;
using Drovo::Support::ValueTest::Raised;
using Drovo::Support::ValueTest::RaisedKey;

namespace
{
    // Parses strictly, so a mistyped literal in a test raises at once instead of producing an
    // invalid date.
    ZIVDate Date(const char* in_text)
    {
        return ZIVDate(in_text, true);
    }

    // Reads the fields directly because ToString raises on an invalid date, and the lenient cases
    // must show what such a date holds. Nothing is padded: 2024-03-09 gives 2024/3/9.
    std::string Fields(const ZIVDate& in_date)
    {
        return std::to_string(in_date.Year) + "/" + std::to_string(in_date.Month) + "/" + std::to_string(in_date.Day);
    }

    // The day number by the standard library's proleptic Gregorian calendar (astronomical years).
    std::int64_t ChronoDayNumber(int in_year, unsigned in_month, unsigned in_day)
    {
        using namespace std::chrono;
        // Chrono has a year 0 and the tested type has none, so negative years move up by one: -1
        // becomes 0 and -44 becomes -43.
        const int astronomical = (0 < in_year) ? in_year : in_year + 1;
        const sys_days day{year{astronomical} / month{in_month} / std::chrono::day{in_day}};
        // Day 0 is 1899-12-30, which makes 1900-01-01 day 2.
        const sys_days zero{year{1899} / December / 30};
        return (day - zero).count();
    }
}

TEST(ZIVDate, ParsesStrictAndLenient)
{
    struct Case
    {
        const char* text;
        const char* strictKey; // "none" when the strict constructor accepts it
        // Year/month/day left by the lenient constructor. Text that cannot be read gives
        // 32767/65535/65535, while readable numbers that name no real day are kept as they are.
        const char* lenientFields;
    };
    // A wrong length or separator is a format error; the right shape with a bad digit or an
    // impossible day is a value error. "+024-01-01" has ten characters and its dashes in place, so
    // it fails on the value.
    const Case cases[] = {
        {"2024-02-29", "none", "2024/2/29"},
        {"-0044-03-15", "none", "-44/3/15"},
        {"2023-02-29", "InvalidDateValue", "2023/2/29"},
        {"0000-01-01", "InvalidDateValue", "0/1/1"},
        {"0000-13-00", "InvalidDateValue", "0/13/0"},
        {" 2024-01-01", "InvalidDateFormat", "32767/65535/65535"},
        {"2024-01-01 ", "InvalidDateFormat", "32767/65535/65535"},
        {"2024-1-01", "InvalidDateFormat", "32767/65535/65535"},
        {"2024/01/01", "InvalidDateFormat", "32767/65535/65535"},
        {"", "InvalidDateFormat", "32767/65535/65535"},
        {"20a4-01-01", "InvalidDateValue", "32767/65535/65535"},
        {"2024-01-0x", "InvalidDateValue", "32767/65535/65535"},
        {"+024-01-01", "InvalidDateValue", "32767/65535/65535"},
    };
    for (const Case& c : cases)
    {
        const auto error = Raised([&] { ZIVDate date(c.text, true); });
        EXPECT_EQ(c.strictKey, error.m_key) << c.text;
        if (std::string("none") != c.strictKey)
        {
            // Stops the test here on a wrong count, since the next line indexes the vector.
            ASSERT_EQ(1U, error.m_parameters.size()) << c.text;
            EXPECT_EQ(c.text, error.m_parameters[0]);
        }
        // Goes through the std::string overload, so both text constructors see every row.
        const ZIVDate lenient(std::string(c.text), false);
        EXPECT_EQ(c.lenientFields, Fields(lenient)) << c.text;
    }
    // A null pointer is reported like empty text, as a format error.
    EXPECT_EQ("InvalidDateFormat", RaisedKey([] { ZIVDate date(static_cast<const char*>(nullptr), true); }));
    EXPECT_EQ("2024/3/9", Fields(ZIVDate(drovo_wstring(u"2024-03-09"), true)));
    EXPECT_EQ("InvalidDateValue", RaisedKey([] { ZIVDate date(drovo_wstring(u"2023-02-29"), true); }));
}

TEST(ZIVDate, StrictSetKeepsFieldsReadBeforeTheFailure)
{
    ZIVDate date;
    // The year is stored before the month fails, and the day after the bad month is not taken: the
    // result shows 1, not 5.
    EXPECT_EQ("InvalidDateValue", RaisedKey([&] { date.Set("2024-0x-05", true); }));
    EXPECT_EQ("2024/1/1", Fields(date));
}

TEST(ZIVDate, LeapYearsAndValidity)
{
    // For negative years the rule applies to year + 1: -1, -5 and -401 stand for 0, -4 and -400,
    // all leap.
    const std::int64_t leap[] = {2000, 2024, 1600, -1, -5, -401, 4};
    // -101 stands for -100, a century not divisible by 400, and is therefore common.
    const std::int64_t common[] = {1900, 2023, 2100, -101, 1, -2};
    for (std::int64_t year : leap)
    {
        EXPECT_TRUE(ZIVDate::IsLeapYear(year)) << year;
        EXPECT_EQ(29, ZIVDate::GetDaysInMonth(year, 2)) << year;
    }
    for (std::int64_t year : common)
    {
        EXPECT_FALSE(ZIVDate::IsLeapYear(year)) << year;
    }
    // Year 0 does not exist, so it is not leap although 400 divides it.
    EXPECT_FALSE(ZIVDate::IsLeapYear(0));
    // An impossible month has 0 days; the lookup itself raises nothing.
    EXPECT_EQ(0, ZIVDate::GetDaysInMonth(2024, 13));
    EXPECT_TRUE(ZIVDate::IsValid(9999, 12, 31));
    EXPECT_TRUE(ZIVDate::IsValid(-9999, 1, 1));
    EXPECT_FALSE(ZIVDate::IsValid(10000, 1, 1));
    EXPECT_FALSE(ZIVDate::IsValid(-10000, 12, 31));
    EXPECT_FALSE(ZIVDate::IsValid(2024, 4, 31));
    // The field constructor uses a different key from the text constructor, which reports
    // InvalidDateValue for the same day.
    EXPECT_EQ("InvalidDatetimeValue", RaisedKey([] { ZIVDate date(2023, 2, 29); }));
}

TEST(ZIVDate, DayNumbersMatchTheStandardCalendar)
{
    EXPECT_EQ(2, Date("1900-01-01").GetDayNumber());
    EXPECT_EQ(36526, Date("2000-01-01").GetDayNumber());
    // The two days around the absent year 0 must be direct neighbours.
    EXPECT_EQ(Date("-0001-12-31").GetDayNumber() + 1, Date("0001-01-01").GetDayNumber());
    // Covers both limits, centuries, leap years on both sides of year 0 and the year of day 0.
    // 1582 must show no gap, because the calendar is Gregorian throughout.
    const int years[] = {-9999, -4713, -401, -101, -1, 1, 4, 100, 1582, 1899, 1900, 1970, 2000, 2024, 9999};
    for (int year : years)
    {
        for (unsigned month = 1; month <= 12; ++month)
        {
            const unsigned lastDay = ZIVDate::GetDaysInMonth(year, static_cast<std::uint16_t>(month));
            for (unsigned day : {1U, 15U, lastDay})
            {
                const ZIVDate date(static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month),
                                   static_cast<std::uint16_t>(day));
                EXPECT_EQ(ChronoDayNumber(year, month, day), date.GetDayNumber()) << Fields(date);
            }
        }
    }
}

TEST(ZIVDate, MovesByDaysMonthsAndYears)
{
    struct Case
    {
        // Held by value, so a row does not depend on the temporaries that built it.
        ZIVDate result;
        const char* expected;
    };
    // AddDays leaves the date alone for a negative count, while operator+ moves back and AddMonths
    // accepts negatives. Month and year moves cut the day to the target month: 2024-01-31 plus one
    // month is 2024-02-29. They also skip year 0, so 0001-03-01 less three months is -0001-12-01.
    const Case cases[] = {
        {Date("-0001-12-31") + 1, "0001-01-01"},
        {Date("0001-01-01") - 1, "-0001-12-31"},
        {Date("2000-03-01") - 1, "2000-02-29"},
        {Date("1900-03-01") - 1, "1900-02-28"},
        {Date("2000-03-05").SubtractDays(5), "2000-02-29"},
        {Date("2024-12-31").AddDays(366), "2026-01-01"},
        {Date("2024-12-31") + (-366), "2023-12-31"},
        {Date("2024-03-09").AddDays(-5), "2024-03-09"},
        {Date("2024-01-31").AddMonths(1), "2024-02-29"},
        {Date("2024-03-31").SubtractMonths(1), "2024-02-29"},
        {Date("2024-03-15").AddMonths(-3), "2023-12-15"},
        {Date("2024-01-15").AddMonths(-13), "2022-12-15"},
        {Date("0001-03-01").AddMonths(-3), "-0001-12-01"},
        {Date("2024-02-29").AddYears(1), "2025-02-28"},
        {Date("-0001-06-01").AddYears(1), "0001-06-01"},
        {Date("0001-06-01").SubtractYears(1), "-0001-06-01"},
        {Date("-9999-01-01") + (ChronoDayNumber(9999, 12, 31) - ChronoDayNumber(-9999, 1, 1)), "9999-12-31"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, c.result.ToString());
    }
    // February 2000 has a 29th, which makes the distance 2. An earlier date minus a later one is
    // negative.
    EXPECT_EQ(2.0, Date("2000-03-01") - Date("2000-02-28"));
    EXPECT_EQ(2.0, Date("1900-01-01") - Date("1899-12-30"));
    EXPECT_EQ(-366.0, Date("2023-12-31") - Date("2024-12-31"));
}

TEST(ZIVDate, MovesOutOfRangeOrFromInvalidDatesRaise)
{
    // Month and year moves report an overflow, unlike the day moves below. The extreme counts must
    // not wrap round, and INT64_MIN cannot be turned into an addition because its negation does
    // not fit 64 bits.
    EXPECT_EQ("DatetimeFieldOverflow", RaisedKey([] { Date("9999-12-31").AddYears(1); }));
    EXPECT_EQ("DatetimeFieldOverflow", RaisedKey([] { Date("-9999-01-31").AddMonths(-1); }));
    EXPECT_EQ("DatetimeFieldOverflow", RaisedKey([] { Date("2024-01-31").AddMonths(INT64_MAX); }));
    EXPECT_EQ("DatetimeFieldOverflow", RaisedKey([] { Date("2024-01-31").SubtractMonths(INT64_MIN); }));

    const auto error = Raised([] { Date("9999-12-31") + 1; });
    EXPECT_EQ("InvalidDateValue", error.m_key);
    ASSERT_EQ(1U, error.m_parameters.size());
    // The parameter is the date that would have resulted, even with a five-digit year.
    EXPECT_EQ("10000-01-01", error.m_parameters[0]);
    EXPECT_EQ("InvalidDateValue", RaisedKey([] { Date("-9999-01-01") - 1; }));
    EXPECT_EQ("InvalidDateValue", RaisedKey([] { Date("2024-01-01") + INT64_MAX; }));
    EXPECT_EQ("InvalidDateValue", RaisedKey([] { Date("2024-01-01") - INT64_MIN; }));
    EXPECT_EQ("InvalidDateValue", RaisedKey([] { Date("2024-01-01").AddDays(INT64_MAX); }));

    // Lenient parsing keeps the numbers, so later errors can name the invalid date.
    const ZIVDate invalid("2023-02-29", false);
    const auto invalidError = Raised([&] { invalid + 1; });
    EXPECT_EQ("InvalidDateValue", invalidError.m_key);
    ASSERT_EQ(1U, invalidError.m_parameters.size());
    EXPECT_EQ("2023-02-29", invalidError.m_parameters[0]);
    // The starting date is checked even when the move is zero days.
    EXPECT_EQ("InvalidDateValue", RaisedKey([&] { invalid.AddDays(0); }));
    EXPECT_EQ("InvalidDateValue", RaisedKey([&] { invalid.AddMonths(1); }));
    EXPECT_EQ("InvalidDateValue", RaisedKey([&] { invalid - Date("2023-01-01"); }));
    EXPECT_EQ("InvalidOperation", RaisedKey([&] { invalid.ToString(); }));
}

TEST(ZIVDate, UnaryMinusLeavesTheDateUnchangedWhenItRaises)
{
    ZIVDate date = Date("2000-02-29");
    // The year -2000 is not leap, so the negated date has no February 29. The check has to come
    // before the change for the date to survive the error.
    const auto error = Raised([&] { -date; });
    EXPECT_EQ("InvalidDateValue", error.m_key);
    ASSERT_EQ(1U, error.m_parameters.size());
    EXPECT_EQ("-2000-02-29", error.m_parameters[0]);
    EXPECT_EQ("2000-02-29", date.ToString());

    ZIVDate negatable = Date("-0044-03-15");
    // Unary minus changes its operand and returns that same object, not a negated copy.
    EXPECT_EQ(&negatable, &(-negatable));
    EXPECT_EQ("0044-03-15", negatable.ToString());

    ZIVDate marker("bad", false);
    EXPECT_EQ("InvalidDateValue", RaisedKey([&] { -marker; }));
    EXPECT_EQ(ZIVDate::INVALID_YEAR, marker.Year);
}

TEST(ZIVDate, ClampsToTheLastDayOfTheMonth)
{
    ZIVDate date;
    // Assigning fields bypasses validation, which is how day 31 gets into February.
    date.Year = 2023;
    date.Month = 2;
    date.Day = 31;
    date.ClampToLastDayOfMonth();
    EXPECT_EQ("2023-02-28", date.ToString());
    date.Month = 13;
    EXPECT_EQ("InvalidDateValue", RaisedKey([&] { date.ClampToLastDayOfMonth(); }));
}

TEST(ZIVDate, OrderSortKeysAndHashes)
{
    // Strictly ascending, so comparing neighbours is enough. A new date must go in its sorted
    // place.
    const std::vector<ZIVDate> ordered = {Date("-9999-01-01"), Date("-0044-03-15"), Date("-0001-12-31"),
                                          Date("0001-01-01"),  Date("1899-12-30"),  Date("2024-02-29"),
                                          Date("2024-03-01"),  Date("9999-12-31")};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    {
        const ZIVDate& a = ordered[i];
        const ZIVDate& b = ordered[i + 1];
        EXPECT_TRUE((a < b) && (a <= b) && (b > a) && (b >= a) && (a != b)) << a.ToString();
        std::uint8_t keyA[ZIVDate::SORT_KEY_LENGTH];
        std::uint8_t keyB[ZIVDate::SORT_KEY_LENGTH];
        EXPECT_EQ(ZIVDate::SORT_KEY_LENGTH, a.GetSortKey(keyA));
        b.GetSortKey(keyB);
        // Keys must order by plain byte comparison exactly as the dates do, and must convert back
        // to the same date.
        EXPECT_LT(std::memcmp(keyA, keyB, sizeof(keyA)), 0) << a.ToString();
        EXPECT_EQ(a, ZIVDate(keyA, sizeof(keyA), true));
    }
    std::uint8_t key[ZIVDate::SORT_KEY_LENGTH];
    Date("-0001-01-01").GetSortKey(key);
    // The year is stored high byte first with its sign bit flipped: -1 is 0xFFFF and becomes
    // 0x7FFF, below the 0x8000 of year 0.
    EXPECT_EQ(0x7F, key[0]);
    EXPECT_EQ(0xFF, key[1]);
    const std::uint8_t badKey[ZIVDate::SORT_KEY_LENGTH] = {0x80, 0x00, 0x00, 0x01, 0x00, 0x01};
    EXPECT_EQ("InvalidDatetimeValue", RaisedKey([&] { ZIVDate date(badKey, sizeof(badKey), true); }));
    EXPECT_EQ(0, ZIVDate(badKey, sizeof(badKey), false).Year);

    // A null date hashes to the seed itself.
    EXPECT_EQ(77U, ZIVDate::Hash(nullptr, 77));
    const ZIVDate a = Date("2024-03-09");
    const ZIVDate b = Date("2024-03-09");
    EXPECT_EQ(ZIVDate::Hash(&a, 5), ZIVDate::Hash(&b, 5));
    EXPECT_NE(ZIVDate::Hash(&a, 5), ZIVDate::Hash(&a, 6));
    const ZIVDate c = Date("2024-03-10");
    EXPECT_NE(ZIVDate::Hash(&a, 5), ZIVDate::Hash(&c, 5));
}
