/*
 * Converts ODBC interval structures to text, integer, exact numeric and interval columns and
 * checks the key, the lengths and the value written. DayTime, YearMonth and Negative build the
 * structures; Interval attaches the leading and seconds precisions to the source before it hands
 * over to the fixture's Convert. Most tests are tables whose rows give a value, its precisions, a
 * column and the expected outcome. A posted key does not always mean that nothing was written, so
 * several tests compare the value for such rows too.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"

#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"

#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    SQL_INTERVAL_STRUCT DayTime(std::uint32_t in_day, std::uint32_t in_hour, std::uint32_t in_minute,
                                std::uint32_t in_second, std::uint32_t in_fraction = 0, bool in_isNegative = false)
    {
        SQL_INTERVAL_STRUCT value{};
        // The type stays SQL_IS_DAY_TO_SECOND even when a test converts the value as, say, a
        // single day field. The C type given to Interval decides which fields count, so the
        // expected results do not depend on this member.
        value.interval_type = SQL_IS_DAY_TO_SECOND;
        value.interval_sign = in_isNegative ? SQL_TRUE : SQL_FALSE;
        // The fields are stored as given, without range checks, so tests can build values such as
        // hour 24 or second 60.
        value.intval.day_second = {in_day, in_hour, in_minute, in_second, in_fraction};
        return value;
    }

    SQL_INTERVAL_STRUCT YearMonth(std::uint32_t in_year, std::uint32_t in_month, bool in_isNegative = false)
    {
        SQL_INTERVAL_STRUCT value{};
        // As in DayTime, the type is fixed, and a single year or month is picked by the C type of
        // the source.
        value.interval_type = SQL_IS_YEAR_TO_MONTH;
        value.interval_sign = in_isNegative ? SQL_TRUE : SQL_FALSE;
        value.intval.year_month = {in_year, in_month};
        return value;
    }

    // A negative value of the same fields.
    SQL_INTERVAL_STRUCT Negative(SQL_INTERVAL_STRUCT in_value)
    {
        // The parameter is a copy, so the caller's value keeps its sign. The flag is set even when
        // all fields are zero, which gives the "-0" cases.
        in_value.interval_sign = SQL_TRUE;
        return in_value;
    }

    // One byte becomes one character, so this is for narrow columns; UTF-16 and UTF-32 results are
    // checked byte by byte.
    std::string Text(const Outcome& in_outcome)
    {
        return std::string(in_outcome.m_bytes.begin(), in_outcome.m_bytes.end());
    }

    class IntervalToSqlConvertersTest : public CToSqlFixture
    {
    protected:
        // One interval of C type in_cType with leading precision in_leading and seconds precision
        // in_fraction into in_target.
        Outcome Interval(std::int32_t in_cType, const SQL_INTERVAL_STRUCT& in_value, SqlTypeMetadata& in_target,
                         std::uint64_t in_leading = 2, std::int16_t in_fraction = 6)
        {
            // A temporary passed as in_value lives until the full expression that calls Interval
            // ends, so its address stays valid through the conversion.
            AutoPtr<SqlCData> source = Source(in_cType, &in_value, sizeof(in_value));
            // The leading precision goes through the setter shared with lengths, the seconds
            // precision through SetPrecision. Both must be set before Convert reads the source.
            source->GetMetadata()->SetLengthOrIntervalPrecision(in_leading);
            source->GetMetadata()->SetPrecision(in_fraction);
            return Convert(*source, in_target);
        }
    };
}

TEST_F(IntervalToSqlConvertersTest, EveryKindReachesTextItsClassAndNumbersWhenSingleField)
{
    struct Row
    {
        std::int32_t m_cType;
        // Supported targets: six text types, the interval types of the same class (ten day-time or
        // three year-month) and, for a single field, ten numeric types. So a day has 6 + 10 + 10 =
        // 26, a year 6 + 3 + 10 = 19, day to hour 16 and year to month 9.
        std::size_t m_cells;
    } rows[] = {
        {ZIV_C_INTERVAL_DAY, 26},           {ZIV_C_INTERVAL_DAY_TO_HOUR, 16},   {ZIV_C_INTERVAL_DAY_TO_MINUTE, 16},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, 16}, {ZIV_C_INTERVAL_HOUR, 26},          {ZIV_C_INTERVAL_HOUR_TO_MINUTE, 16},
        {ZIV_C_INTERVAL_HOUR_TO_SECOND, 16}, {ZIV_C_INTERVAL_MINUTE, 26},       {ZIV_C_INTERVAL_MINUTE_TO_SECOND, 16},
        {ZIV_C_INTERVAL_MONTH, 19},         {ZIV_C_INTERVAL_SECOND, 26},        {ZIV_C_INTERVAL_YEAR, 19},
        {ZIV_C_INTERVAL_YEAR_TO_MONTH, 9},
    };
    // With every field zero the value also reads as zero through the year-month fields, so it
    // serves all thirteen kinds.
    const SQL_INTERVAL_STRUCT zero = DayTime(0, 0, 0, 0);
    for (const Row& row : rows)
    {
        std::size_t cells = 0;
        for (std::int32_t s = FIRST_C_TO_SQL_TARGET; s <= LAST_C_TO_SQL_TARGET; ++s)
        {
            // Asked for every pair before the skip below, so a converter for an unsupported pair
            // fails the test as well as a missing one.
            EXPECT_EQ(IsCToSqlCell(row.m_cType, s), m_converters.HasConverter(row.m_cType, s)) << row.m_cType << " to " << s;
            if (!IsCToSqlCell(row.m_cType, s))
            {
                continue;
            }
            ++cells;
            // Columns without a length: no room limit, no leading precision below nine digits.
            AutoPtr<SqlTypeMetadata> target = Target(s, 0);
            const Outcome outcome = Interval(row.m_cType, zero, *target);
            EXPECT_EQ("", outcome.m_key) << row.m_cType << " to " << s;
            EXPECT_FALSE(outcome.m_isNull) << row.m_cType << " to " << s;
        }
        // Catches a change in IsCToSqlCell that the comparison with HasConverter would miss if
        // both changed together.
        EXPECT_EQ(row.m_cells, cells) << row.m_cType;
    }
}

TEST_F(IntervalToSqlConvertersTest, TextIsTheLiteralValueCheckedAgainstItsPrecisionsAndTheColumn)
{
    struct Case
    {
        std::int32_t m_cType;
        SQL_INTERVAL_STRUCT m_value;
        // Most digits the leading field may have, without the sign. 100 hours pass at 3 as
        // "100:07" and are refused at 2.
        std::uint64_t m_leading;
        // Number of digits in the fraction, which counts units of the last one: 5 at precision 3
        // is ".005". 123 does not fit precision 2, so the text gets ".00" and a result is posted.
        // At precision 0 the fraction is ignored, as 59 seconds with 1234 give "59".
        std::int16_t m_fraction;
        std::uint64_t m_columnLength;
        std::string m_text;
        // InvalidLeadingPrecision marks a leading field with too many digits, such as 123 months
        // at 2. IntervalFieldOverflow marks a trailing field outside its range, such as hour 24,
        // second 60 or month 12, and also the ten-digit seconds value.
        std::string m_key;
        // The target's length: the text's, or the reserved room when nothing was written.
        std::uint32_t m_length;
    } cases[] = {
        {ZIV_C_INTERVAL_DAY, DayTime(5, 0, 0, 0), 2, 0, 10, "5", "", 1},
        {ZIV_C_INTERVAL_DAY, Negative(DayTime(0, 0, 0, 0)), 2, 0, 10, "-0", "", 2},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, Negative(DayTime(0, 0, 0, 0)), 2, 0, 20, "-0 00:00:00", "", 11},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, DayTime(1, 2, 3, 4, 5), 2, 3, 20, "1 02:03:04.005", "", 14},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, Negative(DayTime(5, 10, 4, 7, 25)), 2, 3, 0, "-5 10:04:07.025", "", 15},
        {ZIV_C_INTERVAL_DAY_TO_HOUR, DayTime(12, 23, 0, 0), 2, 0, 10, "12 23", "", 5},
        {ZIV_C_INTERVAL_DAY_TO_HOUR, DayTime(12, 24, 0, 0), 2, 0, 10, "", "IntervalFieldOverflow", 7},
        {ZIV_C_INTERVAL_DAY_TO_MINUTE, DayTime(3, 4, 59, 0), 3, 0, 20, "3 04:59", "", 7},
        {ZIV_C_INTERVAL_HOUR_TO_MINUTE, DayTime(0, 100, 7, 0), 3, 0, 20, "100:07", "", 6},
        {ZIV_C_INTERVAL_HOUR_TO_MINUTE, DayTime(0, 100, 7, 0), 2, 0, 20, "", "InvalidLeadingPrecision", 7},
        {ZIV_C_INTERVAL_HOUR_TO_MINUTE, DayTime(0, 0, 5, 0), 2, 0, 20, "0:05", "", 4},
        {ZIV_C_INTERVAL_HOUR_TO_SECOND, DayTime(0, 7, 8, 60), 2, 0, 20, "", "IntervalFieldOverflow", 10},
        {ZIV_C_INTERVAL_MINUTE_TO_SECOND, DayTime(0, 0, 45, 9, 12), 2, 2, 20, "45:09.12", "", 8},
        {ZIV_C_INTERVAL_MINUTE_TO_SECOND, DayTime(0, 0, 45, 9, 123), 2, 2, 20, "45:09.00", "InvalidFractionalPrecision", 8},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 59, 1234), 2, 3, 20, "59.000", "InvalidFractionalPrecision", 6},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 59, 1234), 2, 0, 20, "59", "", 2},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 1000000000), 9, 0, 20, "", "IntervalFieldOverflow", 11},
        {ZIV_C_INTERVAL_YEAR_TO_MONTH, YearMonth(3, 12), 2, 0, 10, "", "IntervalFieldOverflow", 7},
        {ZIV_C_INTERVAL_YEAR_TO_MONTH, YearMonth(3, 11), 2, 0, 10, "3-11", "", 4},
        {ZIV_C_INTERVAL_YEAR_TO_MONTH, Negative(YearMonth(3, 7)), 2, 0, 10, "-3-07", "", 5},
        {ZIV_C_INTERVAL_MONTH, YearMonth(0, 123), 2, 0, 10, "", "InvalidLeadingPrecision", 4},
        // The column bounds the room: one character short refuses the text, an exact fit takes it.
        {ZIV_C_INTERVAL_DAY, Negative(DayTime(12, 0, 0, 0)), 2, 0, 2, "", "StrRightTruncErr", 2},
        {ZIV_C_INTERVAL_DAY, Negative(DayTime(12, 0, 0, 0)), 2, 0, 3, "-12", "", 3},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, DayTime(999999999, 23, 59, 59, 999999999), 9, 9, 25, "", "StrRightTruncErr", 25},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, DayTime(999999999, 23, 59, 59, 999999999), 9, 9, 100,
         "999999999 23:59:59.999999999", "", 28},
        // A column without a length sets no limit below the longest text.
        {ZIV_C_INTERVAL_YEAR, YearMonth(99, 0), 2, 0, 0, "99", "", 2},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_VARCHAR, c.m_columnLength);
        const Outcome outcome = Interval(c.m_cType, c.m_value, *target, c.m_leading, c.m_fraction);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_cType << " " << c.m_text;
        // In the refused rows the length is one more than the longest text the precisions allow,
        // or the column length if that is smaller. Day to hour at leading precision 2 can reach
        // "-99 23", six characters, so 7 is expected; a day in a column of 2 gives 2.
        EXPECT_EQ(c.m_length, outcome.m_length) << c.m_cType << " " << c.m_text;
        // Rows with InvalidFractionalPrecision carry a text too, because the value is written with
        // a zero fraction. Only rows that write nothing leave it empty.
        if (!c.m_text.empty())
        {
            EXPECT_EQ(c.m_text, Text(outcome)) << c.m_cType;
        }
    }
}

TEST_F(IntervalToSqlConvertersTest, PaddingComesFromTheFlagsAndWideTextUsesTheColumnsEncoding)
{
    FixedFlags pad(false, false, true);
    // From here on text is built with the flags of this local object, until the source is reset to
    // nullptr below.
    m_converters.SetConversionFlagsSource(&pad);
    AutoPtr<SqlTypeMetadata> narrow = Target(ZIV_SQL_CHAR, 10);
    // The leading field is filled with zeros up to the leading precision, 2 by default here, so 5
    // becomes "05". The sign comes in front and takes none of those digits.
    EXPECT_EQ("05", Text(Interval(ZIV_C_INTERVAL_DAY, DayTime(5, 0, 0, 0), *narrow)));
    EXPECT_EQ("-05", Text(Interval(ZIV_C_INTERVAL_DAY, Negative(DayTime(5, 0, 0, 0)), *narrow)));
    // The width follows the source's leading precision and not the kind: at 4, the year 12 becomes
    // "0012".
    EXPECT_EQ("0012", Text(Interval(ZIV_C_INTERVAL_YEAR, YearMonth(12, 0), *narrow, 4)));
    // Only the day changes with padding; the trailing fields have two digits either way. The
    // temporary target lives until the end of this statement, long enough for the conversion and
    // the copy to text.
    EXPECT_EQ("-05 10:04:07.025",
              Text(Interval(ZIV_C_INTERVAL_DAY_TO_SECOND, Negative(DayTime(5, 10, 4, 7, 25)), *Target(ZIV_SQL_CHAR, 20), 2, 3)));

    AutoPtr<SqlTypeMetadata> wide = Target(ZIV_SQL_WVARCHAR, 20);
    wide->SetEncoding(ENC_UTF16_LE);
    const Outcome padded = Interval(ZIV_C_INTERVAL_HOUR_TO_MINUTE, DayTime(0, 7, 30, 0), *wide);
    EXPECT_EQ("", padded.m_key);
    // "07:30" in UTF-16 with the low byte first: five characters, ten bytes.
    EXPECT_EQ((std::vector<std::uint8_t>{'0', 0, '7', 0, ':', 0, '3', 0, '0', 0}), padded.m_bytes);

    // Ends the padding, so the year below is a single digit, and drops the pointer to pad before
    // that object is destroyed.
    m_converters.SetConversionFlagsSource(nullptr);
    // Two-byte code units: "-1-02" needs ten bytes, four characters' room refuses it.
    AutoPtr<SqlTypeMetadata> shortWide = Target(ZIV_SQL_WCHAR, 4);
    shortWide->SetEncoding(ENC_UTF16_LE);
    const Outcome refused = Interval(ZIV_C_INTERVAL_YEAR_TO_MONTH, Negative(YearMonth(1, 2)), *shortWide);
    EXPECT_EQ("StrRightTruncErr", refused.m_key);
    // Four characters of two bytes each: the length reports the room that was there, not the ten
    // bytes needed.
    EXPECT_EQ(8u, refused.m_length);
    AutoPtr<SqlTypeMetadata> utf32 = Target(ZIV_SQL_WLONGVARCHAR, 0);
    utf32->SetEncoding(ENC_UTF32_LE);
    const Outcome fits = Interval(ZIV_C_INTERVAL_YEAR_TO_MONTH, Negative(YearMonth(1, 2)), *utf32);
    EXPECT_EQ("", fits.m_key);
    // The five characters of "-1-02" at four bytes each make twenty. Character i starts at byte 4
    // * i with its low byte first, so the final '2' is at byte 16.
    EXPECT_EQ(20, fits.m_convertedLength);
    EXPECT_EQ('-', fits.m_bytes[0]);
    EXPECT_EQ('2', fits.m_bytes[16]);
}

TEST_F(IntervalToSqlConvertersTest, IntegerColumnsTakeTheFieldWithItsSign)
{
    // Signed ranges are not symmetric: 128 with the sign fits a signed byte, 128 without it does
    // not. For an unsigned column the sign flag alone is enough to refuse, even when the field is
    // zero.
    struct Case
    {
        std::int32_t m_cType;
        SQL_INTERVAL_STRUCT m_value;
        std::int32_t m_target;
        // 64 bits wide because a field goes up to 4294967295 and can also be negative.
        // Out-of-range rows hold 0 here, which is not compared.
        std::int64_t m_expected;
        std::string m_key;
    } cases[] = {
        {ZIV_C_INTERVAL_DAY, Negative(DayTime(128, 0, 0, 0)), ZIV_SQL_STINYINT, -128, ""},
        {ZIV_C_INTERVAL_DAY, DayTime(128, 0, 0, 0), ZIV_SQL_STINYINT, 0, "NumericValOutOfRange"},
        {ZIV_C_INTERVAL_DAY, Negative(DayTime(129, 0, 0, 0)), ZIV_SQL_STINYINT, 0, "NumericValOutOfRange"},
        {ZIV_C_INTERVAL_HOUR, DayTime(0, 255, 0, 0), ZIV_SQL_UTINYINT, 255, ""},
        {ZIV_C_INTERVAL_HOUR, Negative(DayTime(0, 0, 0, 0)), ZIV_SQL_UTINYINT, 0, "NumericValOutOfRange"},
        {ZIV_C_INTERVAL_MINUTE, DayTime(0, 0, 65536, 0), ZIV_SQL_USMALLINT, 0, "NumericValOutOfRange"},
        {ZIV_C_INTERVAL_MINUTE, DayTime(0, 0, 65536, 0), ZIV_SQL_UINTEGER, 65536, ""},
        {ZIV_C_INTERVAL_MINUTE, Negative(DayTime(0, 0, 32768, 0)), ZIV_SQL_SSMALLINT, -32768, ""},
        {ZIV_C_INTERVAL_MONTH, Negative(YearMonth(0, 2147483648u)), ZIV_SQL_SINTEGER, -2147483648LL, ""},
        {ZIV_C_INTERVAL_MONTH, YearMonth(0, 2147483648u), ZIV_SQL_SINTEGER, 0, "NumericValOutOfRange"},
        {ZIV_C_INTERVAL_YEAR, YearMonth(4294967295u, 0), ZIV_SQL_SBIGINT, 4294967295LL, ""},
        {ZIV_C_INTERVAL_YEAR, Negative(YearMonth(4294967295u, 0)), ZIV_SQL_SBIGINT, -4294967295LL, ""},
        {ZIV_C_INTERVAL_YEAR, Negative(YearMonth(1, 0)), ZIV_SQL_UBIGINT, 0, "NumericValOutOfRange"},
        // Seconds whose fraction the column drops are kept whole, with a fractional truncation.
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 12, 345678), ZIV_SQL_SINTEGER, 12, "FractionalTrunc"},
        {ZIV_C_INTERVAL_SECOND, Negative(DayTime(0, 0, 0, 12, 5)), ZIV_SQL_SBIGINT, -12, "FractionalTrunc"},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 12, 0), ZIV_SQL_UBIGINT, 12, ""},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target);
        const Outcome outcome = Interval(c.m_cType, c.m_value, *target);
        const auto width = static_cast<std::size_t>(GetCToSqlFixedSize(c.m_target));
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_cType << " to " << c.m_target << ": " << c.m_expected;
        // The converted length is the column's fixed width even when the value is refused.
        EXPECT_EQ(static_cast<std::int64_t>(width), outcome.m_convertedLength) << c.m_cType << " to " << c.m_target;
        // Tests for this one key and not for an empty one, because FractionalTrunc rows do write
        // their whole seconds and must be compared.
        if ("NumericValOutOfRange" != c.m_key)
        {
            // Little-endian: the value's low bytes are the target's.
            const std::vector<std::uint8_t> all = BytesOf(c.m_expected);
            // For -128 the eight bytes are 80 followed by seven FF, and a one-byte column is
            // compared with the 80 alone.
            EXPECT_EQ(std::vector<std::uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(width)),
                      outcome.m_bytes)
                << c.m_cType << " to " << c.m_target << ": " << c.m_expected;
        }
    }
}

TEST_F(IntervalToSqlConvertersTest, ExactColumnsTakeTheValueAtTheirScaleOrRefuseIt)
{
    struct Case
    {
        std::int32_t m_cType;
        SQL_INTERVAL_STRUCT m_value;
        // Digits of the source fraction. 250 at 3 is .250 and 25 at 3 is .025, while 5 at 1 is .5
        // and reads "0.50" at scale 2. 2500 has four digits, too many for 3, and is refused as an
        // interval before the column matters.
        std::int16_t m_fraction;
        std::int32_t m_target;
        // Precision less scale gives the room before the point. 12345 days need five digits, so
        // (6,2) with four refuses them and (7,2) with five takes them.
        std::int16_t m_precision;
        // Digits may be dropped to reach this scale only if they are zero: 5.250 becomes 5.25 at
        // scale 2, but 5.025 would lose its 5 and is refused.
        std::int16_t m_scale;
        std::string m_number;
        std::string m_key;
    } cases[] = {
        {ZIV_C_INTERVAL_DAY, DayTime(12345, 0, 0, 0), 0, ZIV_SQL_NUMERIC, 6, 2, "", "NumericValOutOfRange"},
        {ZIV_C_INTERVAL_DAY, DayTime(12345, 0, 0, 0), 0, ZIV_SQL_NUMERIC, 7, 2, "12345.00", ""},
        {ZIV_C_INTERVAL_DAY, DayTime(0, 0, 0, 0), 0, ZIV_SQL_NUMERIC, 2, 2, "0.00", ""},
        {ZIV_C_INTERVAL_HOUR, Negative(DayTime(0, 7, 0, 0)), 0, ZIV_SQL_DECIMAL, 10, 0, "-7", ""},
        {ZIV_C_INTERVAL_YEAR, Negative(YearMonth(5, 0)), 0, ZIV_SQL_DECIMAL, 1, 0, "-5", ""},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 5, 250), 3, ZIV_SQL_DECIMAL, 5, 3, "5.250", ""},
        // A fraction of zeros past the column's scale is no loss; a digit that is not zero is.
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 5, 250), 3, ZIV_SQL_DECIMAL, 5, 2, "5.25", ""},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 5, 25), 3, ZIV_SQL_DECIMAL, 5, 2, "", "NumericValOutOfRange"},
        // Zero seconds have no whole digits: a pure fraction fits NUMERIC(2,2).
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 0, 5), 1, ZIV_SQL_NUMERIC, 2, 2, "0.50", ""},
        {ZIV_C_INTERVAL_SECOND, Negative(DayTime(0, 0, 0, 123, 456)), 3, ZIV_SQL_NUMERIC, 6, 3, "-123.456", ""},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 1234, 0), 3, ZIV_SQL_NUMERIC, 6, 3, "", "NumericValOutOfRange"},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 5, 2500), 3, ZIV_SQL_DECIMAL, 5, 3, "", "IntervalFieldOverflow"},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target, {}, c.m_precision, c.m_scale);
        // A leading precision of 9 keeps the source's own limit out of the way, so rows with four
        // or five digits are decided by the column.
        const Outcome outcome = Interval(c.m_cType, c.m_value, *target, 9, c.m_fraction);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_cType << " " << c.m_number;
        // An exact column has the size of its structure, and that size is reported for refused
        // values too.
        EXPECT_EQ(static_cast<std::int64_t>(sizeof(ZIVExactNumericType)), outcome.m_convertedLength);
        if (c.m_key.empty())
        {
            EXPECT_EQ(c.m_number, ValueOf<ZIVExactNumericType>(outcome).ToString()) << c.m_cType;
        }
    }
}

TEST_F(IntervalToSqlConvertersTest, IntervalColumnsReExpressTheValueInTheirFields)
{
    // The target's fields by unit (day or year, hour or month, minute, second), its fraction.
    struct Fields
    {
        std::uint32_t m_first;
        std::uint32_t m_second;
        std::uint32_t m_third;
        std::uint32_t m_fourth;
        std::uint32_t m_fraction;

        // The defaulted comparison covers all five members, so positions a target lacks must be
        // equal on both sides.
        bool operator==(const Fields&) const = default;
    };
    struct Case
    {
        std::int32_t m_cType;
        SQL_INTERVAL_STRUCT m_value;
        // The fraction is rescaled between the two precisions: 500 at 3 is half a second, which is
        // 5 at 1 and 500000 at 6. 501 at 3 cannot be held at 1, so the fraction is written as 0
        // and a result is posted.
        std::int16_t m_sourceFraction;
        std::int32_t m_target;
        // Limits the column's leading field after the change of units: two days are 48 hours,
        // which fit 2 digits but not 1. That refused row expects zero hours.
        std::uint64_t m_leading;
        std::int16_t m_targetFraction;
        // Larger units are filled first. 90061 seconds are 86400 + 3600 + 60 + 1, so one of each
        // field; 1501 minutes are 1440 + 60 + 1; 29 months are two years and five. What the column
        // cannot express is dropped with a result, so 49 hours become two days with
        // IntervalFieldOverflow.
        Fields m_expected;
        std::string m_key;
    } cases[] = {
        {ZIV_C_INTERVAL_DAY, DayTime(2, 0, 0, 0), 0, ZIV_SQL_INTERVAL_HOUR, 2, 0, {0, 48, 0, 0, 0}, ""},
        {ZIV_C_INTERVAL_DAY, DayTime(2, 0, 0, 0), 0, ZIV_SQL_INTERVAL_HOUR, 1, 0, {0, 0, 0, 0, 0}, "IntervalFieldOverflow"},
        {ZIV_C_INTERVAL_DAY, DayTime(50000000, 0, 0, 0), 0, ZIV_SQL_INTERVAL_SECOND, 9, 0, {0, 0, 0, 0, 0},
         "IntervalFieldOverflow"},
        {ZIV_C_INTERVAL_HOUR, DayTime(0, 49, 0, 0), 0, ZIV_SQL_INTERVAL_DAY, 2, 0, {2, 0, 0, 0, 0}, "IntervalFieldOverflow"},
        {ZIV_C_INTERVAL_HOUR, DayTime(0, 48, 0, 0), 0, ZIV_SQL_INTERVAL_DAY, 2, 0, {2, 0, 0, 0, 0}, ""},
        {ZIV_C_INTERVAL_HOUR, DayTime(0, 49, 0, 0), 0, ZIV_SQL_INTERVAL_DAY_TO_HOUR, 2, 0, {2, 1, 0, 0, 0}, ""},
        {ZIV_C_INTERVAL_MINUTE, DayTime(0, 0, 1501, 0), 0, ZIV_SQL_INTERVAL_DAY_TO_HOUR, 2, 0, {1, 1, 0, 0, 0},
         "IntervalFieldOverflow"},
        {ZIV_C_INTERVAL_MINUTE, DayTime(0, 0, 1501, 0), 0, ZIV_SQL_INTERVAL_DAY_TO_MINUTE, 2, 0, {1, 1, 1, 0, 0}, ""},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 90061, 5), 6, ZIV_SQL_INTERVAL_DAY_TO_SECOND, 2, 6, {1, 1, 1, 1, 5}, ""},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, DayTime(1, 2, 3, 4, 500), 3, ZIV_SQL_INTERVAL_HOUR_TO_SECOND, 2, 1,
         {0, 26, 3, 4, 5}, ""},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, DayTime(1, 2, 3, 4, 501), 3, ZIV_SQL_INTERVAL_HOUR_TO_SECOND, 2, 1,
         {0, 26, 3, 4, 0}, "IntervalFieldOverflow"},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, DayTime(1, 2, 3, 4, 500), 3, ZIV_SQL_INTERVAL_HOUR_TO_SECOND, 2, 6,
         {0, 26, 3, 4, 500000}, ""},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, DayTime(1, 2, 3, 4, 0), 3, ZIV_SQL_INTERVAL_SECOND, 9, 3, {0, 0, 0, 93784, 0}, ""},
        {ZIV_C_INTERVAL_DAY_TO_SECOND, DayTime(1, 2, 3, 4, 7), 3, ZIV_SQL_INTERVAL_DAY_TO_MINUTE, 2, 0, {1, 2, 3, 0, 0},
         "IntervalFieldOverflow"},
        {ZIV_C_INTERVAL_HOUR_TO_MINUTE, DayTime(0, 30, 15, 0), 0, ZIV_SQL_INTERVAL_DAY_TO_MINUTE, 2, 0, {1, 6, 15, 0, 0}, ""},
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 7, 7), 0, ZIV_SQL_INTERVAL_SECOND, 2, 6, {0, 0, 0, 7, 0},
         "IntervalFieldOverflow"},
        // A fraction with more digits than its precision, or a trailing field out of range, is no
        // interval of its kind.
        {ZIV_C_INTERVAL_SECOND, DayTime(0, 0, 0, 1, 1234567), 6, ZIV_SQL_INTERVAL_SECOND, 2, 6, {0, 0, 0, 1, 0},
         "IntervalFieldOverflow"},
        {ZIV_C_INTERVAL_DAY_TO_HOUR, DayTime(1, 30, 0, 0), 0, ZIV_SQL_INTERVAL_DAY_TO_HOUR, 2, 0, {1, 30, 0, 0, 0},
         "IntervalFieldOverflow"},
        {ZIV_C_INTERVAL_YEAR_TO_MONTH, YearMonth(1, 5), 0, ZIV_SQL_INTERVAL_YEAR, 2, 0, {1, 0, 0, 0, 0},
         "IntervalFieldOverflow"},
        {ZIV_C_INTERVAL_YEAR_TO_MONTH, YearMonth(1, 5), 0, ZIV_SQL_INTERVAL_MONTH, 2, 0, {0, 17, 0, 0, 0}, ""},
        {ZIV_C_INTERVAL_MONTH, YearMonth(0, 29), 0, ZIV_SQL_INTERVAL_YEAR_TO_MONTH, 2, 0, {2, 5, 0, 0, 0}, ""},
        // A leading field longer than the column's leading precision is written and refused.
        {ZIV_C_INTERVAL_DAY, DayTime(123, 0, 0, 0), 0, ZIV_SQL_INTERVAL_DAY, 2, 0, {123, 0, 0, 0, 0},
         "IntervalFieldOverflow"},
    };
    for (const Case& c : cases)
    {
        // For interval columns the length argument carries the leading precision and the precision
        // argument the seconds precision.
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target, c.m_leading, c.m_targetFraction);
        // The source's leading precision of 2 does not limit these conversions: 1501 minutes are
        // accepted into day to minute.
        const Outcome outcome = Interval(c.m_cType, c.m_value, *target, 2, c.m_sourceFraction);
        const std::string label = std::to_string(c.m_cType) + " to " + std::to_string(c.m_target);
        EXPECT_EQ(c.m_key, outcome.m_key) << label;
        // The whole value is written, also when a result is posted.
        EXPECT_EQ(static_cast<std::uint32_t>(GetCToSqlFixedSize(c.m_target)), outcome.m_length) << label;
        // Field by field: a refused value may hold fields its type's constructors would refuse.
        const Fields& e = c.m_expected;
        // The stored bytes must be read as the structure that belongs to the column type, so each
        // target names its own class.
        switch (c.m_target)
        {
            case ZIV_SQL_INTERVAL_DAY:
            case ZIV_SQL_INTERVAL_YEAR:
                // Day and year share the first position, hour and month the second, so the
                // expected field depends on the unit and not on being the leading one.
                EXPECT_EQ(e.m_first, ValueOf<ZIVSingleFieldInterval>(outcome).Value) << label;
                break;
            case ZIV_SQL_INTERVAL_HOUR:
            case ZIV_SQL_INTERVAL_MONTH:
                EXPECT_EQ(e.m_second, ValueOf<ZIVSingleFieldInterval>(outcome).Value) << label;
                break;
            case ZIV_SQL_INTERVAL_DAY_TO_HOUR:
            {
                const auto value = ValueOf<ZIVDayHourInterval>(outcome);
                // Unused positions are set to zero on both sides, so only the fields this type has
                // are compared.
                EXPECT_EQ((Fields{e.m_first, e.m_second, 0, 0, 0}), (Fields{value.Day, value.Hour, 0, 0, 0})) << label;
                break;
            }
            case ZIV_SQL_INTERVAL_DAY_TO_MINUTE:
            {
                const auto value = ValueOf<ZIVDayMinuteInterval>(outcome);
                EXPECT_EQ((Fields{e.m_first, e.m_second, e.m_third, 0, 0}),
                          (Fields{value.Day, value.Hour, value.Minute, 0, 0}))
                    << label;
                break;
            }
            case ZIV_SQL_INTERVAL_DAY_TO_SECOND:
            {
                const auto value = ValueOf<ZIVDaySecondInterval>(outcome);
                EXPECT_EQ(e, (Fields{value.Day, value.Hour, value.Minute, value.Second, value.Fraction})) << label;
                break;
            }
            case ZIV_SQL_INTERVAL_HOUR_TO_SECOND:
            {
                const auto value = ValueOf<ZIVHourSecondInterval>(outcome);
                // The column has no day, so the literal 0 requires the row to expect none. The
                // days move into the hours: one day and two hours become 26.
                EXPECT_EQ(e, (Fields{0, value.Hour, value.Minute, value.Second, value.Fraction})) << label;
                break;
            }
            case ZIV_SQL_INTERVAL_SECOND:
            {
                const auto value = ValueOf<ZIVSecondInterval>(outcome);
                EXPECT_EQ(e, (Fields{0, 0, 0, value.Second, value.Fraction})) << label;
                break;
            }
            case ZIV_SQL_INTERVAL_YEAR_TO_MONTH:
            {
                const auto value = ValueOf<ZIVYearMonthInterval>(outcome);
                EXPECT_EQ((Fields{e.m_first, e.m_second, 0, 0, 0}), (Fields{value.Year, value.Month, 0, 0, 0})) << label;
                break;
            }
            // A new row whose target has no case above fails here and does not pass unchecked.
            default:
                ADD_FAILURE() << "no check for " << label;
        }
    }

    // The sign travels, and a negative leading field beyond the precision says so.
    AutoPtr<SqlTypeMetadata> day = Target(ZIV_SQL_INTERVAL_DAY, 2);
    const Outcome negative = Interval(ZIV_C_INTERVAL_DAY, Negative(DayTime(123, 0, 0, 0)), *day);
    EXPECT_EQ("IntervalFieldOverflow", negative.m_key);
    // The sign must survive although 123 has one digit more than the column's leading precision of
    // 2.
    EXPECT_TRUE(ValueOf<ZIVSingleFieldInterval>(negative).IsNegative);
    AutoPtr<SqlTypeMetadata> minuteSecond = Target(ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, 3, 2);
    // 75 seconds become one minute and 15 seconds. Both sides use a seconds precision of 2, so the
    // fraction 50 is carried over unchanged.
    const Outcome kept = Interval(ZIV_C_INTERVAL_SECOND, Negative(DayTime(0, 0, 0, 75, 50)), *minuteSecond, 2, 2);
    EXPECT_EQ("", kept.m_key);
    // This value is in range, so it can be built with the constructor and compared as a whole, its
    // sign included.
    EXPECT_EQ(ZIVMinuteSecondInterval(1, 15, 50, true), ValueOf<ZIVMinuteSecondInterval>(kept));
}
