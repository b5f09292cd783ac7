/*
 * Checks the calendar and clock arithmetic of DSConversionUtils against fixed values, against
 * std::chrono and, for dates, by converting there and back. The two parameterised suites run one
 * body over a table of rows, while the plain tests cover refusals, extreme counts and text output.
 * Where a conversion answers false, its output holds a marker value beforehand, which shows that a
 * refusal leaves it alone. The time zone test changes TZ for the whole process and has to put it
 * back before it ends.
 */
#include "DriverSupport/DataConversion/DSConversionUtils.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace
{
    using Drovo::DriverSupport::DSConversionUtils;
    using Drovo::Support::ZIVDate;
    using Drovo::Support::ZIVTime;
    using Drovo::Support::ZIVTimestamp;

    struct DateCase
    {
        std::int16_t m_year;
        std::uint16_t m_month;
        std::uint16_t m_day;
        // Days since 1970-01-01, negative before it.
        std::int64_t m_days;
    };

    class CivilDateTest : public ::testing::TestWithParam<DateCase>
    {
    };

    TEST_P(CivilDateTest, ConvertsBothWays)
    {
        const DateCase& c = GetParam();
        ZIVDate date;
        DSConversionUtils::DaysToCivilDate(c.m_days, date);
        EXPECT_EQ(c.m_year, date.Year);
        EXPECT_EQ(c.m_month, date.Month);
        EXPECT_EQ(c.m_day, date.Day);
        std::int64_t days = 0;
        // The return value is asserted on its own because the 1970-01-01 row expects 0, the very
        // value days starts with: a refusal would otherwise pass unnoticed there.
        ASSERT_TRUE(DSConversionUtils::CivilDateToDays(date, days));
        EXPECT_EQ(c.m_days, days);
    }

    // The rows sit where the arithmetic changes: the epoch and the day before it, and both kinds
    // of century year. 2000 is a leap year, so February 29 (11016) comes right before March 1
    // (11017); 1900 is not, so its March 1 lies 31 + 28 = 59 days after January 1, at -25567 + 59
    // = -25508.
    INSTANTIATE_TEST_SUITE_P(Cases, CivilDateTest,
                             ::testing::Values(DateCase{1970, 1, 1, 0}, DateCase{1969, 12, 31, -1},
                                               DateCase{2000, 3, 1, 11017}, DateCase{2000, 2, 29, 11016},
                                               DateCase{1900, 3, 1, -25508}, DateCase{1, 1, 1, -719162},
                                               DateCase{9999, 12, 31, 2932896}));

    // Against the standard library's calendar: every day of the service's years 1 to 9999 and a
    // margin around them, then every 97th day out to the ends of the 16-bit year and the days at
    // both ends.
    TEST(DSConversionUtilsTest, DaysToCivilDateAgreesWithTheStandardCalendar)
    {
        const auto check = [](std::int64_t in_days)
        {
            // The counts passed in stay within about 13 million either side of zero, so the cast
            // to 32 bits loses nothing.
            const std::chrono::year_month_day expected{
                std::chrono::sys_days{std::chrono::days{static_cast<std::int32_t>(in_days)}}};
            ZIVDate date;
            DSConversionUtils::DaysToCivilDate(in_days, date);
            const bool same = (static_cast<int>(expected.year()) == date.Year) &&
                              (static_cast<unsigned>(expected.month()) == date.Month) &&
                              (static_cast<unsigned>(expected.day()) == date.Day);
            EXPECT_TRUE(same) << in_days << ": " << date.Year << "-" << date.Month << "-" << date.Day;
            // EXPECT_TRUE does not end the test, so the callers get the result and stop at the
            // first mismatch; the first loop alone covers over 3.6 million days and could report
            // each of them.
            return same;
        };
        // A margin of 400 days is longer than a leap year: it reaches back through year 0 into
        // year -1 and forward through year 10000 into 10001.
        for (std::int64_t days = -719162 - 400; days <= 2932896 + 400; ++days)
        {
            if (!check(days))
            {
                return;
            }
        }
        constexpr std::int64_t FIRST = -12687795; // -32768-01-01
        constexpr std::int64_t LAST = 11248737;   // 32767-12-31
        for (std::int64_t days = FIRST; days <= LAST; days += 97)
        {
            if (!check(days))
            {
                return;
            }
        }
        // Steps of 97 from FIRST end 36 days short of LAST, so the last days need a check of their
        // own.
        for (const std::int64_t days : {FIRST, FIRST + 1, LAST - 1, LAST})
        {
            check(days);
        }
    }

    TEST(DSConversionUtilsTest, DatesWithANegativeYearOrAMonthOutsideTheYearAreRefused)
    {
        std::int64_t days = 42;
        ZIVDate date;
        // Starts from a valid 1970-01-01, so that each refusal below is due to the one field that
        // was changed.
        DSConversionUtils::DaysToCivilDate(0, date);
        date.Month = 13;
        EXPECT_FALSE(DSConversionUtils::CivilDateToDays(date, days));
        date.Month = 0;
        EXPECT_FALSE(DSConversionUtils::CivilDateToDays(date, days));
        // The month is made valid again first; otherwise the refusal could still come from it and
        // not from the year.
        date.Month = 1;
        date.Year = -1;
        EXPECT_FALSE(DSConversionUtils::CivilDateToDays(date, days));
        EXPECT_EQ(42, days);
    }

    struct CountCase
    {
        enum Unit
        {
            MICRO,
            MILLI,
            SECOND
        } m_unit;
        // Counted from the epoch in m_unit; negative counts lie before 1970.
        std::int64_t m_count;
        const char* m_expected;
    };

    class CountToTimestampTest : public ::testing::TestWithParam<CountCase>
    {
    };

    TEST_P(CountToTimestampTest, GivesTheUtcDateTimeWithItsFraction)
    {
        const CountCase& c = GetParam();
        ZIVTimestamp t;
        switch (c.m_unit)
        {
            case CountCase::MICRO:
                DSConversionUtils::MicrosecondsToTimestamp(c.m_count, t);
                break;
            case CountCase::MILLI:
                DSConversionUtils::MillisecondsToTimestamp(c.m_count, t);
                break;
            case CountCase::SECOND:
                DSConversionUtils::SecondsToTimestamp(c.m_count, t);
                break;
        }
        // The fields are joined into one text, so a single comparison covers them all and a
        // failure shows the whole timestamp. The expected texts are 29 characters long.
        char text[64];
        std::snprintf(text, sizeof(text), "%d-%02u-%02u %02u:%02u:%02u.%09u", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                      t.Second, t.Fraction);
        EXPECT_STREQ(c.m_expected, text);
    }

    // Counts before the epoch must round down, not towards zero: -1 microsecond belongs to second
    // -1, which is 23:59:59 of the day before, with a fraction of 1000000 - 1 = 999999
    // microseconds. The row of -1000000 divides evenly, so no further second may be borrowed and
    // the fraction is 0.
    INSTANTIATE_TEST_SUITE_P(
        Cases, CountToTimestampTest,
        ::testing::Values(CountCase{CountCase::MICRO, -1, "1969-12-31 23:59:59.999999000"},
                          CountCase{CountCase::MICRO, 0, "1970-01-01 00:00:00.000000000"},
                          CountCase{CountCase::MICRO, -1000000, "1969-12-31 23:59:59.000000000"},
                          CountCase{CountCase::MILLI, 1500, "1970-01-01 00:00:01.500000000"},
                          CountCase{CountCase::MILLI, -1, "1969-12-31 23:59:59.999000000"},
                          CountCase{CountCase::MILLI, 951782400123, "2000-02-29 00:00:00.123000000"},
                          CountCase{CountCase::SECOND, -86400, "1969-12-31 00:00:00.000000000"},
                          CountCase{CountCase::SECOND, 253402300799, "9999-12-31 23:59:59.000000000"}));

    // The year of such a count does not fit the 16-bit field, so there is no right date to compare
    // with; the test asks only for a month or day within its range.
    TEST(DSConversionUtilsTest, SecondsBeyondThePlatformRangeStillGiveADate)
    {
        ZIVTimestamp t;
        DSConversionUtils::SecondsToTimestamp(INT64_MAX, t);
        EXPECT_GE(t.Month, 1);
        EXPECT_LE(t.Month, 12);
        DSConversionUtils::SecondsToTimestamp(INT64_MIN, t);
        EXPECT_GE(t.Day, 1);
        EXPECT_LE(t.Day, 31);
    }

    TEST(DSConversionUtilsTest, TimestampsBecomeMillisecondsSinceTheEpoch)
    {
        std::int64_t ms = 0;
        // March 1 is day 11017, which is 951868800 seconds; 01:02:03 adds 3723, giving 951872523.
        // The fraction of 456789000 nanoseconds is cut to 456 milliseconds, not rounded to 457.
        ASSERT_TRUE(DSConversionUtils::TimestampToMilliseconds(ZIVTimestamp(2000, 3, 1, 1, 2, 3, 456789000), ms));
        EXPECT_EQ(951872523456, ms);
        ASSERT_TRUE(
            DSConversionUtils::TimestampToMillisecondsBySystemTime(ZIVTimestamp(2000, 3, 1, 1, 2, 3, 456789000), ms));
        EXPECT_EQ(951872523456, ms);
        // A time alone counts from midnight: 3601 seconds and 5000000 nanoseconds make 3601005
        // milliseconds.
        ASSERT_TRUE(DSConversionUtils::TimeToMilliseconds(ZIVTime(1, 0, 1, 5000000), ms));
        EXPECT_EQ(3601005, ms);
    }

    TEST(DSConversionUtilsTest, TheSystemTimeConversionRefusesFieldsOutsideTheCalendar)
    {
        std::int64_t ms = 7;
        ZIVTimestamp t(2001, 1, 1, 0, 0, 0, 0);
        // February 30 is set field by field on a valid value, so it reaches the conversion without
        // passing through the constructor.
        t.Day = 30;
        t.Month = 2;
        EXPECT_FALSE(DSConversionUtils::TimestampToMillisecondsBySystemTime(t, ms));
        // A real calendar day, but the last one before 1601, where the Windows system time range
        // begins.
        t = ZIVTimestamp(1600, 12, 31, 0, 0, 0, 0);
        EXPECT_FALSE(DSConversionUtils::TimestampToMillisecondsBySystemTime(t, ms));
        EXPECT_EQ(7, ms);
    }

    TEST(DSConversionUtilsTest, ATimeTheTimestampTypeRefusesRaisesItsError)
    {
        std::int64_t ms = 0;
        ZIVTime time(0, 0, 0, 0);
        // Set after construction, so that the bad hour is first met inside the conversion. Here
        // the refusal arrives as an exception, not as a false result.
        time.Hour = 24;
        EXPECT_THROW(DSConversionUtils::TimeToMilliseconds(time, ms), Drovo::Support::ErrorException);
    }

    // A zone with daylight saving: a UTC timestamp in its summer must not move by the saving hour.
    TEST(DSConversionUtilsTest, UtcTimestampsBecomeUnixSecondsWhateverTheLocalZone)
    {
        const char* previous = std::getenv("TZ");
        // Copied because setenv may invalidate the text getenv points to; afterwards the old
        // pointer is compared with null only, never read.
        const std::string saved = (nullptr == previous) ? std::string() : previous;
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
        std::int64_t seconds = 0;
        const std::int64_t returned =
            DSConversionUtils::TimestampToUnixSeconds(ZIVTimestamp(2021, 7, 1, 12, 0, 0, 0), seconds);
        // Noon UTC. Read as New York summer time, four hours behind UTC, it would come out 14400
        // seconds larger.
        EXPECT_EQ(1625140800, seconds);
        EXPECT_EQ(seconds, returned);
        DSConversionUtils::TimestampToUnixSeconds(ZIVTimestamp(2021, 1, 1, 0, 0, 0, 0), seconds);
        EXPECT_EQ(1609459200, seconds);
        // An unset TZ and an empty one mean different zones, so a variable that was absent is
        // removed again and not set to an empty text.
        if (nullptr == previous)
        {
            ::unsetenv("TZ");
        }
        else
        {
            ::setenv("TZ", saved.c_str(), 1);
        }
        ::tzset();
    }

    TEST(DSConversionUtilsTest, BytesBecomeLowerCaseHexAndAnEmptyInputLeavesTheOutput)
    {
        std::string hex = "keep";
        DSConversionUtils::BytesToHexString("", hex);
        EXPECT_EQ("keep", hex);
        // The byte 0x0a must keep its leading zero: two digits for each byte.
        DSConversionUtils::BytesToHexString(std::string("\x0a\xff", 2), hex);
        EXPECT_EQ("0aff", hex);
    }

    TEST(DSConversionUtilsTest, TheUnixTimestampIsTheMillisecondClockInWholeSeconds)
    {
        // The millisecond clock is read on both sides, so the test holds even when a second passes
        // between the calls.
        const std::uint64_t before = DSConversionUtils::GetCurrTimeAsNumMsSinceEpochUTC(nullptr) / 1000;
        const std::uint64_t seconds = DSConversionUtils::GetCurrTimeAsUnixTimestamp(nullptr);
        const std::uint64_t after = DSConversionUtils::GetCurrTimeAsNumMsSinceEpochUTC(nullptr) / 1000;
        EXPECT_LE(before, seconds);
        EXPECT_LE(seconds, after);
        // A lower bound in 2020, since the comparisons above would also hold if both clocks
        // counted from the same wrong start.
        EXPECT_GT(seconds, 1600000000u);
    }
}
