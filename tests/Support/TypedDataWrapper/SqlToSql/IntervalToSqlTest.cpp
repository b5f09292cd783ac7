// Interval sources through the SQL-to-SQL table.
#include "SqlToSqlTestSupport.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    class IntervalToSqlTest : public SqlToSqlFixture
    {
    };

    const std::string TRAILING = "IntervalFieldOverflow/2";
}

TEST_F(IntervalToSqlTest, IntoIntervalsOfTheSameFamily)
{
    Run({
        {ZIV_SQL_INTERVAL_HOUR, "25", ZIV_SQL_INTERVAL_DAY_TO_HOUR, Leading(2), "1,1", ""},
        {ZIV_SQL_INTERVAL_HOUR, "25", ZIV_SQL_INTERVAL_DAY, Leading(2), "1", TRAILING},
        {ZIV_SQL_INTERVAL_HOUR, "48", ZIV_SQL_INTERVAL_DAY, Leading(2), "2", ""},
        {ZIV_SQL_INTERVAL_DAY_TO_SECOND, "1,2,3,4,5", ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, Leading(2), "26,3", TRAILING},
        {ZIV_SQL_INTERVAL_DAY_TO_SECOND, "1,2,3,4,5", ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, Leading(4, 1), "1563,4,5", "",
         1},
        {ZIV_SQL_INTERVAL_DAY_TO_HOUR, "-3,4", ZIV_SQL_INTERVAL_SECOND, Leading(6, 0), "-273600,0", ""},
        {ZIV_SQL_INTERVAL_MINUTE, "1501", ZIV_SQL_INTERVAL_DAY_TO_MINUTE, Leading(2), "1,1,1", ""},
        {ZIV_SQL_INTERVAL_MINUTE, "90", ZIV_SQL_INTERVAL_DAY_TO_HOUR, Leading(2), "0,1", TRAILING},
        {ZIV_SQL_INTERVAL_SECOND, "3661,5", ZIV_SQL_INTERVAL_HOUR, Leading(2), "1", TRAILING, 1},
        {ZIV_SQL_INTERVAL_DAY, "2", ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, Leading(2), "48,0", ""},
        {ZIV_SQL_INTERVAL_DAY, "5", ZIV_SQL_INTERVAL_HOUR, Leading(2), "", "IntervalFieldOverflow/0"},
        {ZIV_SQL_INTERVAL_DAY, "-5", ZIV_SQL_INTERVAL_MINUTE, Leading(3), "", "IntervalFieldOverflow/1"},
        {ZIV_SQL_INTERVAL_YEAR_TO_MONTH, "2,3", ZIV_SQL_INTERVAL_MONTH, Leading(2), "27", ""},
        {ZIV_SQL_INTERVAL_YEAR_TO_MONTH, "2,3", ZIV_SQL_INTERVAL_YEAR, Leading(2), "2", TRAILING},
        {ZIV_SQL_INTERVAL_MONTH, "30", ZIV_SQL_INTERVAL_YEAR_TO_MONTH, Leading(2), "2,6", ""},
        // Fractions are rescaled between the two precisions.
        {ZIV_SQL_INTERVAL_SECOND, "7,123", ZIV_SQL_INTERVAL_SECOND, Leading(2, 6), "7,123000", "", 3},
        {ZIV_SQL_INTERVAL_SECOND, "7,123", ZIV_SQL_INTERVAL_SECOND, Leading(2, 2), "7,12", "FractionalTrunc/1", 3},
        {ZIV_SQL_INTERVAL_SECOND, "-7,120", ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, Leading(2, 2), "-0,7,12", "", 3},
        {ZIV_SQL_INTERVAL_SECOND, "-7,125", ZIV_SQL_INTERVAL_SECOND, Leading(2, 2), "-7,12", "FractionalTrunc/0", 3},
        // 64 bits all the way: 999999999 days are 86399999913600 seconds, far past 32 bits.
        {ZIV_SQL_INTERVAL_DAY, "999999999", ZIV_SQL_INTERVAL_SECOND, Leading(9, 0), "", "IntervalFieldOverflow/0"},
    });
}

TEST_F(IntervalToSqlTest, IntoNumbers)
{
    Run({
        {ZIV_SQL_INTERVAL_DAY, "-128", ZIV_SQL_STINYINT, DEFAULTS, "-128", ""},
        {ZIV_SQL_INTERVAL_DAY, "-129", ZIV_SQL_STINYINT, DEFAULTS, "0", "NumericValOutOfRange/1"},
        {ZIV_SQL_INTERVAL_DAY, "128", ZIV_SQL_STINYINT, DEFAULTS, "0", "NumericValOutOfRange/0"},
        {ZIV_SQL_INTERVAL_HOUR, "-0", ZIV_SQL_UTINYINT, DEFAULTS, "0", "NumericValOutOfRange/1"},
        {ZIV_SQL_INTERVAL_YEAR, "999999999", ZIV_SQL_SINTEGER, DEFAULTS, "999999999", ""},
        {ZIV_SQL_INTERVAL_YEAR, "999999999", ZIV_SQL_SSMALLINT, DEFAULTS, "0", "NumericValOutOfRange/0"},
        {ZIV_SQL_INTERVAL_SECOND, "12,5", ZIV_SQL_SINTEGER, DEFAULTS, "12", "FractionalTrunc/1", 1},
        {ZIV_SQL_INTERVAL_SECOND, "-12,5", ZIV_SQL_SINTEGER, DEFAULTS, "-12", "FractionalTrunc/0", 1},
        {ZIV_SQL_INTERVAL_SECOND, "12,5", ZIV_SQL_DECIMAL, Exact(5, 2), "12.50", "", 1},
        {ZIV_SQL_INTERVAL_SECOND, "12,5", ZIV_SQL_DECIMAL, Exact(5, 0), "12", "FractionalTrunc/1", 1},
        {ZIV_SQL_INTERVAL_SECOND, "5,5", ZIV_SQL_DECIMAL, Exact(6, 1), "5.0", "FractionalTrunc/1", 2},
        {ZIV_SQL_INTERVAL_SECOND, "123456,0", ZIV_SQL_DECIMAL, Exact(6, 2), "", "NumericValOutOfRange/0", 2},
        {ZIV_SQL_INTERVAL_MINUTE, "7", ZIV_SQL_DECIMAL, Exact(10, 2), "7", ""},
        {ZIV_SQL_INTERVAL_MONTH, "-7", ZIV_SQL_NUMERIC, Exact(10, 0), "-7", ""},
        {ZIV_SQL_INTERVAL_DAY_TO_SECOND, "1,2,3,4,5", ZIV_SQL_SINTEGER, DEFAULTS, "0",
         "InvalidMultiFieldIntervalConversion"},
        {ZIV_SQL_INTERVAL_YEAR_TO_MONTH, "1,2", ZIV_SQL_NUMERIC, DEFAULTS, "", "InvalidMultiFieldIntervalConversion"},
        {ZIV_SQL_INTERVAL_DAY_TO_HOUR, "-3,4", ZIV_SQL_VARBINARY, DEFAULTS, "", ""},
    });
    SqlData& interval = Source(ZIV_SQL_INTERVAL_DAY_TO_SECOND, "1,2,3,4,5");
    SqlData& integer = Target(ZIV_SQL_SINTEGER);
    Convert(interval, integer);
    EXPECT_EQ(4, integer.GetConvertedLength());

    // The image of an interval: its fields and sign byte (the padding after it is the holder's).
    SqlData& dayHour = Source(ZIV_SQL_INTERVAL_DAY_TO_HOUR, "-3,4");
    SqlData& binary = Target(ZIV_SQL_VARBINARY);
    EXPECT_TRUE(Convert(dayHour, binary).IsNull());
    EXPECT_EQ(12, binary.GetConvertedLength());
    EXPECT_EQ("030000000400000001", Show(binary).substr(0, 18));
}

TEST_F(IntervalToSqlTest, IntoText)
{
    Run({
        {ZIV_SQL_INTERVAL_DAY_TO_MINUTE, "3,4,5", ZIV_SQL_VARCHAR, DEFAULTS, "3 04:05", "", -1},
        {ZIV_SQL_INTERVAL_HOUR_TO_SECOND, "1,2,3,0", ZIV_SQL_CHAR, DEFAULTS, "1:02:03", "", 0},
        {ZIV_SQL_INTERVAL_HOUR_TO_SECOND, "1,2,3,45", ZIV_SQL_CHAR, DEFAULTS, "1:02:03.045", "", 3},
        {ZIV_SQL_INTERVAL_SECOND, "7,5", ZIV_SQL_WVARCHAR, DEFAULTS, "7.5", "", 1},
        {ZIV_SQL_INTERVAL_SECOND, "7,0", ZIV_SQL_CHAR, DEFAULTS, "7", "", 0},
        {ZIV_SQL_INTERVAL_YEAR_TO_MONTH, "2,3", ZIV_SQL_LONGVARCHAR, DEFAULTS, "2-03", ""},
        {ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, "-9,8,0", ZIV_SQL_CHAR, DEFAULTS, "-9:08", "", 0},
        {ZIV_SQL_INTERVAL_DAY_TO_HOUR, "1,24", ZIV_SQL_CHAR, DEFAULTS, "", TRAILING},
    });
}

TEST_F(IntervalToSqlTest, TheLeadingFieldAgainstTheSourcePrecisionAndThePadFlag)
{
    TargetSetup three;
    three.m_leadingPrecision = 3;
    SqlData& hour = Holder(Meta(ZIV_SQL_INTERVAL_HOUR, three));
    Set(hour, "123");
    SqlData& text = Target(ZIV_SQL_CHAR);
    EXPECT_EQ("", Describe(Convert(hour, text).Get()));
    EXPECT_EQ("123", TextOf(text));

    hour.GetMetadata()->SetLengthOrIntervalPrecision(2);
    SqlData& other = Target(ZIV_SQL_CHAR);
    EXPECT_EQ("InvalidLeadingPrecision/2", Describe(Convert(hour, other).Get()));

    m_flags.m_padInterval = true;
    SqlData& minutes = Source(ZIV_SQL_INTERVAL_DAY_TO_MINUTE, "-3,4,5");
    minutes.GetMetadata()->SetLengthOrIntervalPrecision(2);
    SqlData& padded = Target(ZIV_SQL_WCHAR);
    EXPECT_EQ("", Describe(Convert(minutes, padded).Get()));
    EXPECT_EQ("-03 04:05", TextOf(padded));
    EXPECT_EQ(18, padded.GetConvertedLength());
}
