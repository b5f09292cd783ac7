// DATE, TIME and TIMESTAMP sources through the SQL-to-SQL table.
#include "SqlToSqlTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    // Converts dates, times and timestamps to text, binary and one another, checking calendar
    // validation, fraction digits and lost parts. Rows go through Run as in a table, and their
    // optional last number is the source's fraction precision. The flags test changes m_flags on
    // the fixture between runs, so its steps depend on their order. The last test calls Convert
    // directly because its expected date depends on the clock.
    class DateTimeToSqlTest : public SqlToSqlFixture
    {
    };

    const std::string OVERFLOW = "DatetimeFieldOverflow";
    // Expected when a nonzero part is lost, either fraction digits or the time of day of a
    // timestamp turned into a date.
    const std::string CUT = "FractionalTrunc/1";
}

// 2023 is not a leap year, so February 29 is refused for text and timestamp targets alike. The
// binary form is three little-endian 16-bit fields: D007 is 0x07D0, the year 2000.
TEST_F(DateTimeToSqlTest, Dates)
{
    Run({
        {ZIV_SQL_TYPE_DATE, "2024-2-29", ZIV_SQL_VARCHAR, DEFAULTS, "2024-02-29", ""},
        {ZIV_SQL_TYPE_DATE, "-44-3-15", ZIV_SQL_CHAR, DEFAULTS, "-0044-03-15", ""},
        {ZIV_SQL_TYPE_DATE, "2023-2-29", ZIV_SQL_CHAR, DEFAULTS, "", OVERFLOW},
        {ZIV_SQL_TYPE_DATE, "2023-2-29", ZIV_SQL_WCHAR, DEFAULTS, "", OVERFLOW},
        {ZIV_SQL_TYPE_DATE, "2023-2-29", ZIV_SQL_TYPE_TIMESTAMP, DEFAULTS, "", OVERFLOW},
        {ZIV_SQL_TYPE_DATE, "1999-12-31", ZIV_SQL_WVARCHAR, DEFAULTS, "1999-12-31", ""},
        {ZIV_SQL_TYPE_DATE, "1999-12-31", ZIV_SQL_TYPE_TIMESTAMP, DEFAULTS, "1999-12-31 0:0:0.0", ""},
        {ZIV_SQL_TYPE_DATE, "1999-12-31", ZIV_SQL_TYPE_DATE, DEFAULTS, "1999-12-31", ""},
        {ZIV_SQL_TYPE_DATE, "2000-1-2", ZIV_SQL_BINARY, DEFAULTS, "D00701000200", ""},
    });
    SqlData& date = Source(ZIV_SQL_TYPE_DATE, "1999-12-31");
    SqlData& wide = Target(ZIV_SQL_WVARCHAR);
    EXPECT_TRUE(Convert(date, wide).IsNull());
    EXPECT_EQ(20, wide.GetConvertedLength());
}

// A zero fraction prints no digits even at precision 3, but a nonzero one is padded to its
// precision, as in ".50". Second 61 is accepted while hour 24 is not. In the binary row the last
// four bytes, F4010000, are the fraction 500.
TEST_F(DateTimeToSqlTest, TimesAndTimestamps)
{
    Run({
        {ZIV_SQL_TYPE_TIME, "8:5:3.0", ZIV_SQL_VARCHAR, DEFAULTS, "08:05:03", "", 0},
        {ZIV_SQL_TYPE_TIME, "8:5:3.0", ZIV_SQL_VARCHAR, DEFAULTS, "08:05:03", "", 3},
        {ZIV_SQL_TYPE_TIME, "23:59:59.987654321", ZIV_SQL_CHAR, DEFAULTS, "23:59:59.987654", CUT, 6},
        {ZIV_SQL_TYPE_TIME, "23:59:59.987654000", ZIV_SQL_CHAR, DEFAULTS, "23:59:59.987654", "", 6},
        {ZIV_SQL_TYPE_TIME, "23:59:61.0", ZIV_SQL_CHAR, DEFAULTS, "23:59:61", "", 0},
        {ZIV_SQL_TYPE_TIME, "24:0:0.0", ZIV_SQL_CHAR, DEFAULTS, "", OVERFLOW, 0},
        {ZIV_SQL_TYPE_TIMESTAMP, "-44-3-15 10:0:0.0", ZIV_SQL_CHAR, DEFAULTS, "-0044-03-15 10:00:00", "", 0},
        {ZIV_SQL_TYPE_TIMESTAMP, "2024-2-29 12:0:0.500000000", ZIV_SQL_WVARCHAR, DEFAULTS, "2024-02-29 12:00:00.50", "",
         2},
        {ZIV_SQL_TYPE_TIMESTAMP, "2023-2-29 0:0:0.0", ZIV_SQL_TYPE_DATE, DEFAULTS, "", OVERFLOW, 0},
        {ZIV_SQL_TYPE_TIMESTAMP, "2024-1-1 0:0:0.0", ZIV_SQL_TYPE_DATE, DEFAULTS, "2024-1-1", "", 0},
        {ZIV_SQL_TYPE_TIMESTAMP, "2024-1-1 0:0:1.0", ZIV_SQL_TYPE_DATE, DEFAULTS, "2024-1-1", CUT, 0},
        {ZIV_SQL_TYPE_TIMESTAMP, "2024-1-1 1:2:3.123456789", ZIV_SQL_TYPE_TIME, Precision(9), "1:2:3.123456789", "", 9},
        {ZIV_SQL_TYPE_TIMESTAMP, "2024-1-1 1:2:3.123456789", ZIV_SQL_TYPE_TIMESTAMP, Precision(3),
         "2024-1-1 1:2:3.123000000", CUT, 9},
        {ZIV_SQL_TYPE_TIME, "10:20:30.123456789", ZIV_SQL_TYPE_TIME, Precision(3), "10:20:30.123000000", CUT, 9},
        {ZIV_SQL_TYPE_TIME, "13:45:30.500", ZIV_SQL_BINARY, DEFAULTS, "0D002D001E00F4010000", "", 3},
    });
}

TEST_F(DateTimeToSqlTest, TheFractionFlagsKeepZeroDigits)
{
    m_flags.m_keepTimeZero = true;
    Run({{ZIV_SQL_TYPE_TIME, "8:5:3.0", ZIV_SQL_VARCHAR, DEFAULTS, "08:05:03.000", "", 3}});
    // The time flag alone must leave timestamps unchanged, so this run has to come before the
    // timestamp flag is set.
    Run({{ZIV_SQL_TYPE_TIMESTAMP, "2024-1-1 8:5:3.0", ZIV_SQL_VARCHAR, DEFAULTS, "2024-01-01 08:05:03", "", 3}});
    m_flags.m_keepTimestampZero = true;
    Run({{ZIV_SQL_TYPE_TIMESTAMP, "2024-1-1 8:5:3.0", ZIV_SQL_VARCHAR, DEFAULTS, "2024-01-01 08:05:03.000", "", 3}});
}

TEST_F(DateTimeToSqlTest, ATimeBecomesThatTimeToday)
{
    // The clock is read on both sides of the conversion because midnight may pass in between; the
    // date may then match either reading.
    const std::time_t before = std::time(nullptr);
    SqlData& time = Source(ZIV_SQL_TYPE_TIME, "10:20:30.123456789", 9);
    SqlData& timestamp = Target(ZIV_SQL_TYPE_TIMESTAMP, Precision(3));
    AutoPtr<ConversionResult> result = Convert(time, timestamp);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(CUT, Describe(result.Get()));
    std::tm first{};
    std::tm last{};
    // Local time is used because the conversion fills in the local date, which can differ from the
    // UTC one.
    localtime_r(&before, &first);
    localtime_r(&after, &last);
    const ZIVTimestamp& value = *static_cast<const ZIVTimestamp*>(timestamp.GetBuffer());
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    const bool isFirstDay =
        (first.tm_year + 1900 == value.Year) && (first.tm_mon + 1 == value.Month) && (first.tm_mday == value.Day);
    const bool isLastDay =
        (last.tm_year + 1900 == value.Year) && (last.tm_mon + 1 == value.Month) && (last.tm_mday == value.Day);
    EXPECT_TRUE(isFirstDay || isLastDay);
    EXPECT_EQ(10, value.Hour);
    EXPECT_EQ(20, value.Minute);
    EXPECT_EQ(30, value.Second);
    // Precision 3 keeps 123 of the nine digits, still stored in nanoseconds; the lost 456789
    // causes the warning checked above.
    EXPECT_EQ(123000000U, value.Fraction);
}
