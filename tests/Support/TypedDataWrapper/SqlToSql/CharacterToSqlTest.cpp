// Character and wide-character sources through the SQL-to-SQL table.
#include "SqlToSqlTestSupport.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    // Converts narrow and wide text to bits, numbers, binary, dates, times, GUIDs, intervals and
    // other text types. Most cases are table rows handed to Run, giving source type and text,
    // target type and setup, then the expected value and described result, where an empty
    // description means no warning or error. Two tests call Convert themselves, because they need
    // to patch the source bytes or look at the target's lengths.
    class CharacterToSqlTest : public SqlToSqlFixture
    {
    };

    const std::string INVALID = "InvalidCharValForCast";
    // The suffix tells the direction: 0 for a positive value too large for the leading field, 1
    // for a negative one.
    const std::string FIELD_OVERFLOW_ABOVE = "IntervalFieldOverflow/0";
    const std::string FIELD_OVERFLOW_BELOW = "IntervalFieldOverflow/1";
    // Reported when the text has a nonzero part smaller than the target's last field, such as the
    // 30 minutes of "47:30" for a day-to-hour interval.
    const std::string TRAILING = "IntervalFieldOverflow/2";
}

TEST_F(CharacterToSqlTest, NumbersAndBits)
{
    Run({
        {ZIV_SQL_CHAR, "  1  ", ZIV_SQL_BIT, DEFAULTS, "1", ""},
        {ZIV_SQL_VARCHAR, "0.0", ZIV_SQL_BIT, DEFAULTS, "0", ""},
        {ZIV_SQL_VARCHAR, "1.5", ZIV_SQL_BIT, DEFAULTS, "1", "FractionalTrunc/1"},
        {ZIV_SQL_WCHAR, "0.25", ZIV_SQL_BIT, DEFAULTS, "0", "FractionalTrunc/0"},
        {ZIV_SQL_CHAR, "-1", ZIV_SQL_BIT, DEFAULTS, "0", "NumericValOutOfRange/1"},
        {ZIV_SQL_CHAR, "2", ZIV_SQL_BIT, DEFAULTS, "0", "NumericValOutOfRange/0"},
        {ZIV_SQL_CHAR, "Infinity", ZIV_SQL_BIT, DEFAULTS, "", "NumericValOutOfRange/2"},
        {ZIV_SQL_CHAR, "in", ZIV_SQL_BIT, DEFAULTS, "", INVALID},
        {ZIV_SQL_CHAR, "   ", ZIV_SQL_BIT, DEFAULTS, "", "NumericValOutOfRange/2"},
        {ZIV_SQL_CHAR, " 42 ", ZIV_SQL_SSMALLINT, DEFAULTS, "42", ""},
        {ZIV_SQL_WCHAR, " 42 ", ZIV_SQL_SSMALLINT, DEFAULTS, "42", ""},
        {ZIV_SQL_VARCHAR, "3.9", ZIV_SQL_SINTEGER, DEFAULTS, "3", "FractionalTrunc/1"},
        {ZIV_SQL_VARCHAR, "300", ZIV_SQL_UTINYINT, DEFAULTS, "0", "NumericValOutOfRange/0"},
        {ZIV_SQL_LONGVARCHAR, "-1", ZIV_SQL_UBIGINT, DEFAULTS, "0", "NumericValOutOfRange/1"},
        {ZIV_SQL_WLONGVARCHAR, "abc", ZIV_SQL_SBIGINT, DEFAULTS, "0", INVALID},
        {ZIV_SQL_VARCHAR, "123.456", ZIV_SQL_NUMERIC, Exact(5, 2), "123.45", "FractionalTrunc/1"},
        {ZIV_SQL_VARCHAR, "-123.456", ZIV_SQL_NUMERIC, Exact(5, 2), "-123.45", "FractionalTrunc/0"},
        {ZIV_SQL_CHAR, "123456", ZIV_SQL_NUMERIC, Exact(5, 0), "", "NumericValOutOfRange/0"},
        {ZIV_SQL_CHAR, "123456", ZIV_SQL_DECIMAL, Exact(5, 0), "123456", ""},
        {ZIV_SQL_WVARCHAR, "-99999", ZIV_SQL_NUMERIC, Exact(4, 0), "", "NumericValOutOfRange/1"},
        {ZIV_SQL_CHAR, "x1", ZIV_SQL_DECIMAL, Exact(4, 0), "", INVALID},
        {ZIV_SQL_VARCHAR, " 1.5 ", ZIV_SQL_REAL, DEFAULTS, "1.5", ""},
        {ZIV_SQL_WVARCHAR, " 1.5 ", ZIV_SQL_DOUBLE, DEFAULTS, "1.5", ""},
        {ZIV_SQL_CHAR, "inf", ZIV_SQL_DOUBLE, DEFAULTS, "inf", ""},
        {ZIV_SQL_CHAR, "1e39", ZIV_SQL_REAL, DEFAULTS, "", "NumericValOutOfRange/0"},
        {ZIV_SQL_WCHAR, "abc", ZIV_SQL_FLOAT, DEFAULTS, "", INVALID},
    });
}

// Unlike the number conversions, this one accepts no surrounding blank and no 0x prefix. Digits of
// either case are read, and the holder's bytes are shown in uppercase, so "00ff10" comes back as
// "00FF10".
TEST_F(CharacterToSqlTest, HexadecimalTextIsStrict)
{
    Run({
        {ZIV_SQL_VARCHAR, "00ff10", ZIV_SQL_VARBINARY, DEFAULTS, "00FF10", ""},
        {ZIV_SQL_CHAR, "00FF10", ZIV_SQL_BINARY, DEFAULTS, "00FF10", ""},
        {ZIV_SQL_CHAR, "", ZIV_SQL_BINARY, DEFAULTS, "", ""},
        {ZIV_SQL_WVARCHAR, "7F", ZIV_SQL_LONGVARBINARY, DEFAULTS, "7F", ""},
        {ZIV_SQL_CHAR, "0G", ZIV_SQL_BINARY, DEFAULTS, "", INVALID},
        {ZIV_SQL_CHAR, " 00", ZIV_SQL_BINARY, DEFAULTS, "", INVALID},
        {ZIV_SQL_CHAR, "0x00", ZIV_SQL_BINARY, DEFAULTS, "", INVALID},
        // A lone last digit is half a byte: refused, never dropped silently.
        {ZIV_SQL_VARCHAR, "ABCDE", ZIV_SQL_VARBINARY, DEFAULTS, "", INVALID},
    });
}

// Both plain text and the brace escape forms are read, but the GUID escape needs single quotes:
// the double-quoted one is refused as out of range. Expected dates and times list the stored
// fields without padding, and a timestamp fraction is in nanoseconds, so ".5" is 500000000.
TEST_F(CharacterToSqlTest, DatesTimesAndGuids)
{
    Run({
        {ZIV_SQL_VARCHAR, "2024-02-29", ZIV_SQL_TYPE_DATE, DEFAULTS, "2024-2-29", ""},
        {ZIV_SQL_WCHAR, "{d '1999-12-31'}", ZIV_SQL_TYPE_DATE, DEFAULTS, "1999-12-31", ""},
        {ZIV_SQL_CHAR, "10:20:30", ZIV_SQL_TYPE_TIME, DEFAULTS, "10:20:30.0", ""},
        {ZIV_SQL_CHAR, "2024-01-02 03:04:05.5", ZIV_SQL_TYPE_TIMESTAMP, TargetSetup{3, -1, -1},
         "2024-1-2 3:4:5.500000000", ""},
        {ZIV_SQL_CHAR, "  00112233-4455-6677-8899-AABBCCDDEEFF  ", ZIV_SQL_GUID, DEFAULTS,
         "00112233-4455-6677-8899-AABBCCDDEEFF", ""},
        {ZIV_SQL_WVARCHAR, "{guid '00112233-4455-6677-8899-AABBCCDDEEFF'}", ZIV_SQL_GUID, DEFAULTS,
         "00112233-4455-6677-8899-AABBCCDDEEFF", ""},
        {ZIV_SQL_CHAR, "{guid \"00112233-4455-6677-8899-AABBCCDDEEFF\"}", ZIV_SQL_GUID, DEFAULTS, "",
         "NumericValOutOfRange/2"},
        {ZIV_SQL_CHAR, "   ", ZIV_SQL_GUID, DEFAULTS, "", "NumericValOutOfRange/2"},
    });
}

// The target type decides how the text is read, so the same characters can mean different things.
// "12:30" is minutes and seconds for a minute-to-second target, but hours and minutes for an
// hour-to-minute one.
TEST_F(CharacterToSqlTest, IntervalText)
{
    // A lone number fills the leading field, so "48" is 48 days for day-to-hour, while "48:00" is
    // hours and minutes and folds to 2 days 0 hours. Folding also gives 12 * 60 + 30 = 750 seconds
    // for "12:30" and 2 * 12 + 6 = 30 months for "2-6". The leading precision applies to the
    // folded value, which is why the 750 row asks for three digits. A trailing field outside its
    // range, such as month 12 in "2-12", makes the text invalid instead of carrying over.
    Run({
        {ZIV_SQL_VARCHAR, "1 02:03:04.5", ZIV_SQL_INTERVAL_DAY_TO_SECOND, Leading(2, 6), "1,2,3,4,500000", ""},
        {ZIV_SQL_CHAR, "1.1234567", ZIV_SQL_INTERVAL_SECOND, Leading(2, 6), "1,123456", "FractionalTrunc/1"},
        {ZIV_SQL_CHAR, "-1.1234567", ZIV_SQL_INTERVAL_SECOND, Leading(2, 6), "-1,123456", "FractionalTrunc/0"},
        {ZIV_SQL_CHAR, "48", ZIV_SQL_INTERVAL_DAY_TO_HOUR, Leading(2), "48,0", ""},
        {ZIV_SQL_CHAR, "48:00", ZIV_SQL_INTERVAL_DAY_TO_HOUR, Leading(2), "2,0", ""},
        {ZIV_SQL_CHAR, "47:30", ZIV_SQL_INTERVAL_DAY_TO_HOUR, Leading(2), "", TRAILING},
        {ZIV_SQL_CHAR, "12:30", ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, Leading(2, 0), "12,30,0", ""},
        {ZIV_SQL_CHAR, "12:30", ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, Leading(2), "12,30", ""},
        {ZIV_SQL_CHAR, "12:30", ZIV_SQL_INTERVAL_SECOND, Leading(3, 0), "750,0", ""},
        {ZIV_SQL_CHAR, "90", ZIV_SQL_INTERVAL_MINUTE, Leading(2), "90", ""},
        {ZIV_SQL_CHAR, "1:30", ZIV_SQL_INTERVAL_MINUTE, Leading(2), "90", ""},
        {ZIV_SQL_CHAR, "5.5", ZIV_SQL_INTERVAL_SECOND, Leading(2, 1), "5,5", ""},
        {ZIV_SQL_CHAR, "1234567890", ZIV_SQL_INTERVAL_DAY, Leading(9), "", FIELD_OVERFLOW_ABOVE},
        {ZIV_SQL_CHAR, "-1234567890", ZIV_SQL_INTERVAL_DAY, Leading(9), "", FIELD_OVERFLOW_BELOW},
        {ZIV_SQL_CHAR, "1 123:00", ZIV_SQL_INTERVAL_DAY_TO_MINUTE, Leading(2), "", INVALID},
        {ZIV_SQL_CHAR, "1:2:3:4", ZIV_SQL_INTERVAL_HOUR_TO_SECOND, Leading(2), "", INVALID},
        {ZIV_SQL_CHAR, "100", ZIV_SQL_INTERVAL_DAY, Leading(2), "", FIELD_OVERFLOW_ABOVE},
        {ZIV_SQL_CHAR, "2-6", ZIV_SQL_INTERVAL_YEAR_TO_MONTH, Leading(2), "2,6", ""},
        {ZIV_SQL_CHAR, "2-6", ZIV_SQL_INTERVAL_MONTH, Leading(2), "30", ""},
        {ZIV_SQL_CHAR, "2-6", ZIV_SQL_INTERVAL_YEAR, Leading(2), "", TRAILING},
        {ZIV_SQL_CHAR, "2-12", ZIV_SQL_INTERVAL_YEAR_TO_MONTH, Leading(2), "", INVALID},
        {ZIV_SQL_CHAR, "  +5  ", ZIV_SQL_INTERVAL_YEAR, Leading(2), "5", ""},
        {ZIV_SQL_CHAR, "", ZIV_SQL_INTERVAL_YEAR, Leading(2), "", INVALID},
        {ZIV_SQL_CHAR, "-", ZIV_SQL_INTERVAL_DAY, Leading(2), "", INVALID},
        {ZIV_SQL_CHAR, "0.5", ZIV_SQL_INTERVAL_DAY, Leading(2), "", TRAILING},
        {ZIV_SQL_CHAR, ".5", ZIV_SQL_INTERVAL_SECOND, Leading(2, 1), "", INVALID},
        {ZIV_SQL_WVARCHAR, "-3 04", ZIV_SQL_INTERVAL_DAY_TO_HOUR, Leading(2), "-3,4", ""},
        // The fraction keeps its first p written digits, leading zeros included.
        {ZIV_SQL_CHAR, "0.0012345", ZIV_SQL_INTERVAL_SECOND, Leading(2, 6), "0,1234", "FractionalTrunc/1"},
        {ZIV_SQL_CHAR, "1 00:00:00.000001", ZIV_SQL_INTERVAL_DAY_TO_SECOND, Leading(2, 6), "1,0,0,0,1", ""},
        // Folding runs in 64 bits: a leading field past its precision is an overflow, never a
        // value wrapped at 32 bits.
        // (357913942 years are 4294967304 months, 8 after a 32-bit wrap; 2982617 days are
        // 4294968480 minutes, 1184 after one.)
        {ZIV_SQL_CHAR, "357913942-0", ZIV_SQL_INTERVAL_MONTH, Leading(9), "", FIELD_OVERFLOW_ABOVE},
        {ZIV_SQL_CHAR, "-2982617 00:00", ZIV_SQL_INTERVAL_MINUTE, Leading(9), "", FIELD_OVERFLOW_BELOW},
        {ZIV_SQL_CHAR, "999999999", ZIV_SQL_INTERVAL_SECOND, Leading(9, 0), "999999999,0", ""},
    });
}

TEST_F(CharacterToSqlTest, WideTextOutsideAsciiIsInvalidForEveryKindOfTarget)
{
    const std::int32_t targets[] = {ZIV_SQL_BIT,          ZIV_SQL_BINARY,    ZIV_SQL_NUMERIC,   ZIV_SQL_SINTEGER,
                                    ZIV_SQL_DOUBLE,       ZIV_SQL_TYPE_DATE, ZIV_SQL_TYPE_TIME, ZIV_SQL_TYPE_TIMESTAMP,
                                    ZIV_SQL_INTERVAL_DAY, ZIV_SQL_GUID};
    for (const std::int32_t target : targets)
    {
        SCOPED_TRACE(target);
        // The text starts out valid and is then patched in place. In little-endian UTF-16 "12" is
        // the bytes 31 00 32 00, so index 3 is the high byte of the second character. The low byte
        // still reads as '2', so a conversion that merely dropped high bytes would see "12" and
        // wrongly succeed for the integer targets.
        SqlData& source = Source(ZIV_SQL_WVARCHAR, "12");
        // A code unit above one byte: the second character is U+0132.
        static_cast<std::uint8_t*>(source.GetBuffer())[3] = 0x01;
        SqlData& to = Target(target);
        EXPECT_EQ(INVALID, Describe(Convert(source, to).Get()));
    }
}

TEST_F(CharacterToSqlTest, TextCopiesAndReencodings)
{
    Run({
        {ZIV_SQL_VARCHAR, "hello", ZIV_SQL_CHAR, DEFAULTS, "hello", ""},
        {ZIV_SQL_VARCHAR, "hello", ZIV_SQL_WVARCHAR, DEFAULTS, "hello", ""},
        {ZIV_SQL_WCHAR, "wide", ZIV_SQL_LONGVARCHAR, DEFAULTS, "wide", ""},
        {ZIV_SQL_CHAR, "", ZIV_SQL_WCHAR, DEFAULTS, "", ""},
    });
    SqlData& source = Source(ZIV_SQL_VARCHAR, "hello");
    SqlData& target = Target(ZIV_SQL_WVARCHAR);
    EXPECT_TRUE(Convert(source, target).IsNull());
    // Five characters at two bytes each. The holder's own length below is also 10, so no
    // terminator is counted in either.
    EXPECT_EQ(10, target.GetConvertedLength());
    EXPECT_EQ(10U, target.GetLength());
}
