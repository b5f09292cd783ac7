// Interval sources through the SQL-to-SQL table.
#include "SqlToSqlTestSupport.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    // Checks what an interval becomes as another interval, a number or a text. Most cases are rows
    // handed to the fixture's Run: source type and text, target type and setup, the text expected
    // in the target, the result expected (empty when nothing is reported) and, where given, the
    // digits of the source's fraction. The number after a result's slash gives the direction: a
    // positive overflow ends in /0 and a negative one in /1, a cut fraction the other way round,
    // and /2 has no direction. Lengths, raw bytes and changed metadata are checked on holders
    // passed to Convert directly.
    class IntervalToSqlTest : public SqlToSqlFixture
    {
    };

    // Expected when a non-zero lower field is lost, as the odd hour of 25 hours put into DAY, and
    // also when a source field is itself invalid, as hour 24 behind a day.
    const std::string TRAILING = "IntervalFieldOverflow/2";
}

// Fields are regrouped by total: 1 day 2 hours 3 minutes is 1440 + 120 + 3 = 1563 minutes, and -3
// days 4 hours is -76 hours or -273600 seconds. The leading precision limits the digits of the
// first field only, so 5 days, being 120 hours, overflow Leading(2).
TEST_F(IntervalToSqlTest, IntoIntervalsOfTheSameFamily)
{
    // A lost trailing field still leaves a value in the target: 90 minutes into DAY TO HOUR give
    // 0,1 and report the missing 30 minutes. Fractions are cut, not rounded, and report only
    // non-zero digits: -7,125 becomes -7,12 with a result, while -7,120 becomes -0,7,12 without
    // one.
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
    // Only single-field intervals have a numeric value. The sign is judged before the amount, so
    // -0 is below the range of an unsigned target. A fraction counts units of its precision: 5,5
    // with two digits is 5.05, which scale 1 cuts to 5.0. DECIMAL(6, 2) leaves four whole digits,
    // too few for 123456. Seconds take the target's scale (12.50), other units stay at scale 0
    // (7).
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
    // This conversion is refused, as its row above shows, yet the converted length must still be
    // the 4 bytes of the integer.
    SqlData& interval = Source(ZIV_SQL_INTERVAL_DAY_TO_SECOND, "1,2,3,4,5");
    SqlData& integer = Target(ZIV_SQL_SINTEGER);
    Convert(interval, integer);
    EXPECT_EQ(4, integer.GetConvertedLength());

    // The image of an interval: its fields and sign byte (the padding after it is the holder's).
    SqlData& dayHour = Source(ZIV_SQL_INTERVAL_DAY_TO_HOUR, "-3,4");
    SqlData& binary = Target(ZIV_SQL_VARBINARY);
    EXPECT_TRUE(Convert(dayHour, binary).IsNull());
    EXPECT_EQ(12, binary.GetConvertedLength());
    // Fields are stored low byte first: 03000000 is 3 days, 04000000 is 4 hours and 01 marks the
    // negative sign. That makes 9 bytes or 18 hex digits; the last 3 of the 12 bytes are left out
    // of the comparison.
    EXPECT_EQ("030000000400000001", Show(binary).substr(0, 18));
}

TEST_F(IntervalToSqlTest, IntoText)
{
    // The leading field is written without padding and later fields with two digits. The fraction
    // is padded on the left to the source's precision, so 45 with three digits reads .045, and
    // with precision 0 no point is written.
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

    // The holder still contains 123, but its type now allows two leading digits, so the source is
    // refused by its own precision before any text is expected.
    hour.GetMetadata()->SetLengthOrIntervalPrecision(2);
    SqlData& other = Target(ZIV_SQL_CHAR);
    EXPECT_EQ("InvalidLeadingPrecision/2", Describe(Convert(hour, other).Get()));

    // With this flag the leading field is filled with zeros up to the source's leading precision,
    // so -3 at precision 2 reads -03.
    m_flags.m_padInterval = true;
    SqlData& minutes = Source(ZIV_SQL_INTERVAL_DAY_TO_MINUTE, "-3,4,5");
    minutes.GetMetadata()->SetLengthOrIntervalPrecision(2);
    SqlData& padded = Target(ZIV_SQL_WCHAR);
    EXPECT_EQ("", Describe(Convert(minutes, padded).Get()));
    EXPECT_EQ("-03 04:05", TextOf(padded));
    // Nine characters of two bytes each.
    EXPECT_EQ(18, padded.GetConvertedLength());
}

namespace
{
    // The text an exact target shows for seconds (whole, then the fraction's p digits) at the
    // scale in_scale, with what the conversion answers, worked out digit by digit: the fraction is
    // padded with zeros or cut, and the value fits NUMERIC(38, s) only while its whole digits
    // and the scale together make at most 38.
    struct SecondsAtScale
    {
        std::string m_text;
        std::string m_result;
    };

    // Example: 123456789 with fraction 000000001 at scale 8 loses its last digit, so the text is
    // 123456789.00000000 with a truncation; at scale 9 the same value is exact.
    SecondsAtScale ExpectSecondsAtScale(bool in_isNegative, const std::string& in_whole,
                                        const std::string& in_fraction, std::int32_t in_scale)
    {
        // A whole part of 0 takes up no digit: 0.5 still fits scale 38, while 1 fits up to scale
        // 37 and 12 up to 36.
        const std::size_t wholeDigits = ("0" == in_whole) ? 0 : in_whole.size();
        if (wholeDigits + static_cast<std::size_t>(in_scale) > 38)
        {
            return {"0", in_isNegative ? "NumericValOutOfRange/1" : "NumericValOutOfRange/0"};
        }
        std::string fraction = in_fraction;
        // Must be worked out before the resize below drops the digits. Only a non-zero digit at or
        // after position in_scale counts as a loss.
        const bool isCut = (fraction.size() > static_cast<std::size_t>(in_scale)) &&
                           (std::string::npos != fraction.find_first_not_of('0', static_cast<std::size_t>(in_scale)));
        fraction.resize(static_cast<std::size_t>(in_scale), '0');
        // Zero shows no sign, whichever sign it carries.
        const bool isZero = ("0" == in_whole) && (std::string::npos == fraction.find_first_not_of('0'));
        // For -0.5 at scale 0 the fraction is now empty, so the text is a plain 0, although the
        // cut is still reported with the direction of a negative value.
        std::string text = ((in_isNegative && !isZero) ? "-" : "") + in_whole;
        if (!fraction.empty())
        {
            text += "." + fraction;
        }
        // Cutting a negative number moves it up toward zero (/0), cutting a positive one moves it
        // down (/1).
        return {text, isCut ? (in_isNegative ? "FractionalTrunc/0" : "FractionalTrunc/1") : ""};
    }
}

TEST_F(IntervalToSqlTest, SecondsIntoExactNumbersOfEveryScale)
{
    struct Seconds
    {
        std::string m_whole;
        // Its size also serves as the source's fraction precision, so leading zeros matter:
        // 000000001 is one unit at nine digits.
        std::string m_fraction;
    };
    // One second, 12.5 seconds, a fraction alone, and the widest values of a SECOND interval.
    const Seconds values[] = {{"1", ""},           {"12", "5"},         {"0", "5"},
                              {"999999999", ""}, {"999999999", "999999999"}, {"123456789", "000000001"}};
    std::vector<SqlToSqlCase> cases;
    // Six values, two signs and 39 scales make 468 rows.
    for (const Seconds& value : values)
    {
        for (const bool isNegative : {false, true})
        {
            for (std::int32_t scale = 0; scale <= 38; ++scale)
            {
                const SecondsAtScale expected = ExpectSecondsAtScale(isNegative, value.m_whole, value.m_fraction, scale);
                const std::string source = (isNegative ? "-" : "") + value.m_whole + "," +
                                           (value.m_fraction.empty() ? "0" : value.m_fraction);
                // Even scales go to NUMERIC and odd ones to DECIMAL, so both types are covered
                // without doubling the rows.
                cases.push_back({ZIV_SQL_INTERVAL_SECOND, source, (0 == scale % 2) ? ZIV_SQL_NUMERIC : ZIV_SQL_DECIMAL,
                                 Exact(38, scale), expected.m_text, expected.m_result,
                                 static_cast<std::int32_t>(value.m_fraction.size())});
            }
        }
    }
    Run(cases);

    // These expectations are written out by hand and so do not depend on ExpectSecondsAtScale.
    // Exact(24, 22) leaves two whole digits, too few for 123, while Exact(24, 21) leaves three,
    // enough for 12.
    Run({
        // Scales above 19, where the value times ten to the scale no longer fits 64 bits: every
        // digit is still kept.
        {ZIV_SQL_INTERVAL_SECOND, "1,0", ZIV_SQL_NUMERIC, Exact(38, 20), "1.00000000000000000000", "", 6},
        {ZIV_SQL_INTERVAL_SECOND, "12,5", ZIV_SQL_NUMERIC, Exact(38, 30), "12.500000000000000000000000000000", "",
         1},
        // The fraction's own precision counts, not the digits it happens to have.
        {ZIV_SQL_INTERVAL_SECOND, "1,5", ZIV_SQL_NUMERIC, Exact(38, 25), "1.0000050000000000000000000", "", 6},
        // The precision below 38 bounds the whole digits the same way.
        {ZIV_SQL_INTERVAL_SECOND, "123,5", ZIV_SQL_DECIMAL, Exact(24, 22), "0", "NumericValOutOfRange/0", 1},
        {ZIV_SQL_INTERVAL_SECOND, "-12,5", ZIV_SQL_DECIMAL, Exact(24, 21), "-12.500000000000000000000", "", 1},
        {ZIV_SQL_INTERVAL_SECOND, "-0,25", ZIV_SQL_NUMERIC, Exact(30, 30), "-0.250000000000000000000000000000", "",
         2},
        // A fraction with more digits than its precision is no value of the type.
        {ZIV_SQL_INTERVAL_SECOND, "7,123", ZIV_SQL_NUMERIC, Exact(38, 30), "0", TRAILING, 2},
    });
}
