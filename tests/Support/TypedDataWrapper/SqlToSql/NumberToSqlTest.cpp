// BIT, exact, integer and approximate sources through the SQL-to-SQL table.
#include "SqlToSqlTestSupport.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    // Pins down what numbers become in integer, bit, exact, approximate, text, binary and interval
    // targets. Rows given to the fixture's Run hold the source type and text, the target type and
    // setup, the text the target then shows and the result expected, empty when nothing is
    // reported. Whether a value fits and whether a fraction was cut are reported apart, each with
    // a direction, while rounding into an approximate type is silent. Converter options are
    // fixture state in m_flags and must be set before the Run they are meant for. Rows carry no
    // lengths, so those are checked on single holders through Convert.
    class NumberToSqlTest : public SqlToSqlFixture
    {
    };

    const std::string OUT_OF_RANGE_ABOVE = "NumericValOutOfRange/0";
    const std::string OUT_OF_RANGE_BELOW = "NumericValOutOfRange/1";
    // Has no direction because it is used for NaN, which lies neither above nor below a range.
    const std::string OUT_OF_RANGE = "NumericValOutOfRange/2";
    // Up and down name the way the value moves when its fraction is dropped: -3.7 to -3 goes up,
    // 3.7 to 3 goes down.
    const std::string FRACTION_UP = "FractionalTrunc/0";
    const std::string FRACTION_DOWN = "FractionalTrunc/1";
}

// Integer targets are checked against their own limits, so 4294967295 into SINTEGER is refused
// instead of turning into -1, and -1 into UBIGINT instead of turning into the largest value. A
// refused integer or bit target shows 0 here.
TEST_F(NumberToSqlTest, IntegersAndBits)
{
    // Rounding into approximate types gives no result: 9007199254740993 is 2^53 + 1 and becomes
    // 9007199254740992 as a DOUBLE, and 16777217 is 2^24 + 1 and becomes 16777216 as a REAL.
    // Images are stored low byte first, so -2 in 16 bits, FFFE, shows as FEFF. For intervals the
    // digits are counted: -123 needs three and overflows Leading(2), and 1000000000 needs ten and
    // overflows Leading(9). The overflow follows the sign of the source, and a target with several
    // fields is refused without a direction.
    Run({
        // Copies, widenings and range-checked narrowings: never wrapped.
        {ZIV_SQL_SBIGINT, "-9223372036854775808", ZIV_SQL_SBIGINT, DEFAULTS, "-9223372036854775808", ""},
        {ZIV_SQL_UTINYINT, "200", ZIV_SQL_UTINYINT, DEFAULTS, "200", ""},
        {ZIV_SQL_STINYINT, "-5", ZIV_SQL_SBIGINT, DEFAULTS, "-5", ""},
        {ZIV_SQL_UINTEGER, "4294967295", ZIV_SQL_UBIGINT, DEFAULTS, "4294967295", ""},
        {ZIV_SQL_SINTEGER, "-129", ZIV_SQL_STINYINT, DEFAULTS, "0", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_SINTEGER, "128", ZIV_SQL_STINYINT, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_SINTEGER, "-128", ZIV_SQL_STINYINT, DEFAULTS, "-128", ""},
        {ZIV_SQL_UINTEGER, "4294967295", ZIV_SQL_SINTEGER, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_STINYINT, "-1", ZIV_SQL_UBIGINT, DEFAULTS, "0", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_UBIGINT, "18446744073709551615", ZIV_SQL_SBIGINT, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_SBIGINT, "9007199254740993", ZIV_SQL_DOUBLE, DEFAULTS, "9007199254740992", ""},
        {ZIV_SQL_UBIGINT, "18446744073709551615", ZIV_SQL_FLOAT, DEFAULTS, "1.8446744073709552e+19", ""},
        {ZIV_SQL_SINTEGER, "16777217", ZIV_SQL_REAL, DEFAULTS, "16777216", ""},
        // Bits: a byte of 2 or more is refused, 0 and 1 pass; a BIT byte is read as it is stored.
        {ZIV_SQL_UBIGINT, "2", ZIV_SQL_BIT, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_SSMALLINT, "-1", ZIV_SQL_BIT, DEFAULTS, "0", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_SINTEGER, "1", ZIV_SQL_BIT, DEFAULTS, "1", ""},
        {ZIV_SQL_BIT, "1", ZIV_SQL_SINTEGER, DEFAULTS, "1", ""},
        {ZIV_SQL_BIT, "1", ZIV_SQL_CHAR, DEFAULTS, "1", ""},
        {ZIV_SQL_BIT, "0", ZIV_SQL_WVARCHAR, DEFAULTS, "0", ""},
        {ZIV_SQL_BIT, "1", ZIV_SQL_BINARY, DEFAULTS, "01", ""},
        {ZIV_SQL_BIT, "1", ZIV_SQL_NUMERIC, DEFAULTS, "1", ""},
        {ZIV_SQL_BIT, "1", ZIV_SQL_DOUBLE, DEFAULTS, "1", ""},
        // A stored byte of 2 or more is no bit value: refused everywhere, as for a C bit.
        {ZIV_SQL_BIT, "7", ZIV_SQL_CHAR, DEFAULTS, "", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_BIT, "7", ZIV_SQL_BINARY, DEFAULTS, "", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_BIT, "7", ZIV_SQL_NUMERIC, DEFAULTS, "", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_BIT, "2", ZIV_SQL_SINTEGER, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_BIT, "2", ZIV_SQL_BIT, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_BIT, "9", ZIV_SQL_INTERVAL_DAY, DEFAULTS, "", OUT_OF_RANGE_ABOVE},
        // Text: the digits whole, no terminator, no grouping.
        {ZIV_SQL_SBIGINT, "-9223372036854775808", ZIV_SQL_VARCHAR, DEFAULTS, "-9223372036854775808", ""},
        {ZIV_SQL_UTINYINT, "0", ZIV_SQL_CHAR, DEFAULTS, "0", ""},
        {ZIV_SQL_SSMALLINT, "-1", ZIV_SQL_LONGVARCHAR, DEFAULTS, "-1", ""},
        {ZIV_SQL_STINYINT, "-128", ZIV_SQL_WVARCHAR, DEFAULTS, "-128", ""},
        {ZIV_SQL_UBIGINT, "18446744073709551615", ZIV_SQL_WCHAR, DEFAULTS, "18446744073709551615", ""},
        // Exact targets take the integer's digits at scale 0.
        {ZIV_SQL_SINTEGER, "-42", ZIV_SQL_DECIMAL, Exact(10, 2), "-42", ""},
        {ZIV_SQL_UBIGINT, "18446744073709551615", ZIV_SQL_NUMERIC, DEFAULTS, "18446744073709551615", ""},
        // Images.
        {ZIV_SQL_SSMALLINT, "-2", ZIV_SQL_BINARY, DEFAULTS, "FEFF", ""},
        {ZIV_SQL_UINTEGER, "1", ZIV_SQL_LONGVARBINARY, DEFAULTS, "01000000", ""},
        // Intervals: a count of the target's own unit, within its leading precision.
        {ZIV_SQL_SINTEGER, "-5", ZIV_SQL_INTERVAL_HOUR, Leading(2), "-5", ""},
        {ZIV_SQL_SINTEGER, "-123", ZIV_SQL_INTERVAL_HOUR, Leading(2), "", "IntervalFieldOverflow/1"},
        {ZIV_SQL_UBIGINT, "1000000000", ZIV_SQL_INTERVAL_DAY, Leading(9), "", "IntervalFieldOverflow/0"},
        {ZIV_SQL_SBIGINT, "-1000000000", ZIV_SQL_INTERVAL_DAY, Leading(9), "", "IntervalFieldOverflow/1"},
        {ZIV_SQL_SINTEGER, "-42", ZIV_SQL_INTERVAL_SECOND, Leading(2), "-42,0", ""},
        {ZIV_SQL_SINTEGER, "-42", ZIV_SQL_INTERVAL_SECOND, Leading(1), "", "IntervalFieldOverflow/1"},
        {ZIV_SQL_SBIGINT, "-5000000000", ZIV_SQL_INTERVAL_SECOND, Leading(9), "", "IntervalFieldOverflow/1"},
        {ZIV_SQL_BIT, "1", ZIV_SQL_INTERVAL_YEAR, Leading(2), "1", ""},
        {ZIV_SQL_UTINYINT, "90", ZIV_SQL_INTERVAL_MINUTE, Leading(2), "90", ""},
        // No number says how to spread over several fields.
        {ZIV_SQL_BIT, "1", ZIV_SQL_INTERVAL_YEAR_TO_MONTH, DEFAULTS, "0,0", "IntervalFieldOverflow/2"},
        {ZIV_SQL_SINTEGER, "1", ZIV_SQL_INTERVAL_DAY_TO_HOUR, DEFAULTS, "0,0", "IntervalFieldOverflow/2"},
    });
}

// An exact source is cut toward zero, never rounded: 123.456 into NUMERIC(5, 2) gives 123.45. Too
// many whole digits are refused by NUMERIC(5, 0), but the DECIMAL(5, 0) row expects 123456 to be
// kept in full, so the two targets must not be treated as one.
TEST_F(NumberToSqlTest, ExactNumbers)
{
    // As text the number keeps its own scale (12.50), an exponent is written out (1E+5 reads
    // 100000) and, with the default flags, the zero before the point is left off (-.5). In a
    // SECOND target the fraction is cut to the fraction precision and reported only if a non-zero
    // digit goes: 3.14159 at two digits gives 3,14 with a result, 3.100 gives 3,10 without one.
    // 3000000000 has ten digits, one more than Leading(9) allows.
    Run({
        {ZIV_SQL_NUMERIC, "3.7", ZIV_SQL_SINTEGER, DEFAULTS, "3", FRACTION_DOWN},
        {ZIV_SQL_NUMERIC, "-3.7", ZIV_SQL_SINTEGER, DEFAULTS, "-3", FRACTION_UP},
        {ZIV_SQL_NUMERIC, "5000000000", ZIV_SQL_SINTEGER, DEFAULTS, "", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_DECIMAL, "-5000000000", ZIV_SQL_UINTEGER, DEFAULTS, "", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_NUMERIC, "0.5", ZIV_SQL_BIT, DEFAULTS, "0", FRACTION_UP},
        {ZIV_SQL_NUMERIC, "1.5", ZIV_SQL_BIT, DEFAULTS, "1", FRACTION_DOWN},
        {ZIV_SQL_NUMERIC, "-1", ZIV_SQL_BIT, DEFAULTS, "0", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_NUMERIC, "2", ZIV_SQL_BIT, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_NUMERIC, "123.456", ZIV_SQL_NUMERIC, Exact(5, 2), "123.45", FRACTION_DOWN},
        {ZIV_SQL_NUMERIC, "-123.456", ZIV_SQL_DECIMAL, Exact(5, 2), "-123.45", FRACTION_UP},
        {ZIV_SQL_NUMERIC, "123456", ZIV_SQL_NUMERIC, Exact(5, 0), "", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_NUMERIC, "123456", ZIV_SQL_DECIMAL, Exact(5, 0), "123456", ""},
        {ZIV_SQL_DECIMAL, "-99999", ZIV_SQL_NUMERIC, Exact(4, 0), "", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_NUMERIC, "2.5", ZIV_SQL_DOUBLE, DEFAULTS, "2.5", ""},
        {ZIV_SQL_NUMERIC, "1e40", ZIV_SQL_REAL, DEFAULTS, "", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_NUMERIC, "12.50", ZIV_SQL_VARCHAR, DEFAULTS, "12.50", ""},
        {ZIV_SQL_NUMERIC, "-0.5", ZIV_SQL_WCHAR, DEFAULTS, "-.5", ""},
        {ZIV_SQL_NUMERIC, "1E+5", ZIV_SQL_CHAR, DEFAULTS, "100000", ""},
        // Intervals: the whole part in the target's unit; a dropped fraction is reported by sign.
        {ZIV_SQL_NUMERIC, "-5.25", ZIV_SQL_INTERVAL_MINUTE, Leading(2), "-5", FRACTION_UP},
        {ZIV_SQL_NUMERIC, "3.14159", ZIV_SQL_INTERVAL_SECOND, Leading(2, 2), "3,14", FRACTION_DOWN},
        {ZIV_SQL_NUMERIC, "3.10", ZIV_SQL_INTERVAL_SECOND, Leading(2, 2), "3,10", ""},
        {ZIV_SQL_NUMERIC, "3.100", ZIV_SQL_INTERVAL_SECOND, Leading(2, 2), "3,10", ""},
        {ZIV_SQL_NUMERIC, "3000000000", ZIV_SQL_INTERVAL_DAY, Leading(9), "", "IntervalFieldOverflow/0"},
        {ZIV_SQL_NUMERIC, "-123", ZIV_SQL_INTERVAL_DAY, Leading(2), "", "IntervalFieldOverflow/1"},
        {ZIV_SQL_DECIMAL, "7", ZIV_SQL_INTERVAL_HOUR_TO_MINUTE, DEFAULTS, "", "IntervalFieldOverflow/2"},
    });
}

TEST_F(NumberToSqlTest, ExactNumbersAsTextFollowTheConverterFlags)
{
    // The same -0.5 reads -.5 under the default flags in the test before.
    m_flags.m_keepLeadingZero = true;
    Run({{ZIV_SQL_NUMERIC, "-0.5", ZIV_SQL_VARCHAR, DEFAULTS, "-0.5", ""}});
    // The first flag stays set, so this row runs with both: 0.000 loses its zero fraction, and a
    // single 0 remains.
    m_flags.m_truncateZero = true;
    Run({{ZIV_SQL_DECIMAL, "0.000", ZIV_SQL_WVARCHAR, DEFAULTS, "0", ""}});
}

TEST_F(NumberToSqlTest, ApproximateNumbers)
{
    // Special values depend on the target. Into an interval an infinity is a field overflow by its
    // sign, but NaN is a numeric value out of range. A DOUBLE too large for REAL leaves an
    // infinity and is reported, whereas one too small becomes 0 silently. FLOAT carries double
    // precision here: 0.1 arrives in a DOUBLE as 0.10000000000000001, with no single-precision
    // error. 1.125 is exact in binary, so 1.12 at scale 2 shows a cut. Text exponents have three
    // digits (1e+020). In the images, 1 is 3FF0000000000000 as a DOUBLE and 3F800000 as a REAL,
    // both shown low byte first.
    Run({
        {ZIV_SQL_REAL, "2147483648", ZIV_SQL_SINTEGER, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_DOUBLE, "2147483647.5", ZIV_SQL_SINTEGER, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_DOUBLE, "2147483646.5", ZIV_SQL_SINTEGER, DEFAULTS, "2147483646", FRACTION_DOWN},
        {ZIV_SQL_FLOAT, "-2.5", ZIV_SQL_SSMALLINT, DEFAULTS, "-2", FRACTION_UP},
        {ZIV_SQL_DOUBLE, "-128.5", ZIV_SQL_STINYINT, DEFAULTS, "0", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_DOUBLE, "-128", ZIV_SQL_STINYINT, DEFAULTS, "-128", ""},
        {ZIV_SQL_DOUBLE, "-0.5", ZIV_SQL_UTINYINT, DEFAULTS, "0", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_DOUBLE, "9223372036854775808", ZIV_SQL_UBIGINT, DEFAULTS, "9223372036854775808", ""},
        {ZIV_SQL_DOUBLE, "9223372036854775808", ZIV_SQL_SBIGINT, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        // Not a number and the infinities have no integer, exact or interval value.
        {ZIV_SQL_DOUBLE, "nan", ZIV_SQL_SINTEGER, DEFAULTS, "0", OUT_OF_RANGE},
        {ZIV_SQL_REAL, "nan", ZIV_SQL_UBIGINT, DEFAULTS, "0", OUT_OF_RANGE},
        {ZIV_SQL_DOUBLE, "inf", ZIV_SQL_SBIGINT, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_FLOAT, "-inf", ZIV_SQL_SINTEGER, DEFAULTS, "0", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_DOUBLE, "nan", ZIV_SQL_NUMERIC, DEFAULTS, "", OUT_OF_RANGE},
        {ZIV_SQL_DOUBLE, "inf", ZIV_SQL_DECIMAL, DEFAULTS, "", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_REAL, "-inf", ZIV_SQL_NUMERIC, DEFAULTS, "", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_DOUBLE, "nan", ZIV_SQL_INTERVAL_DAY, Leading(9), "0", OUT_OF_RANGE},
        {ZIV_SQL_DOUBLE, "inf", ZIV_SQL_INTERVAL_SECOND, Leading(9), "", "IntervalFieldOverflow/0"},
        {ZIV_SQL_REAL, "-inf", ZIV_SQL_INTERVAL_MONTH, Leading(9), "", "IntervalFieldOverflow/1"},
        {ZIV_SQL_DOUBLE, "nan", ZIV_SQL_BIT, DEFAULTS, "0", OUT_OF_RANGE},
        // Intervals.
        {ZIV_SQL_DOUBLE, "12.75", ZIV_SQL_INTERVAL_SECOND, Leading(2, 3), "12,750", ""},
        {ZIV_SQL_DOUBLE, "-0.5", ZIV_SQL_INTERVAL_SECOND, Leading(2, 1), "-0,5", ""},
        {ZIV_SQL_DOUBLE, "1e9", ZIV_SQL_INTERVAL_DAY, Leading(9), "", "IntervalFieldOverflow/0"},
        {ZIV_SQL_DOUBLE, "123", ZIV_SQL_INTERVAL_HOUR, Leading(2), "", "IntervalFieldOverflow/0"},
        {ZIV_SQL_REAL, "2.5", ZIV_SQL_INTERVAL_MONTH, Leading(2), "2", FRACTION_DOWN},
        {ZIV_SQL_DOUBLE, "2.5", ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, DEFAULTS, "", "IntervalFieldOverflow/2"},
        // Approximate targets.
        {ZIV_SQL_DOUBLE, "1e39", ZIV_SQL_REAL, DEFAULTS, "inf", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_DOUBLE, "-1e39", ZIV_SQL_REAL, DEFAULTS, "-inf", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_DOUBLE, "1e-50", ZIV_SQL_REAL, DEFAULTS, "0", ""},
        {ZIV_SQL_REAL, "1.5", ZIV_SQL_DOUBLE, DEFAULTS, "1.5", ""},
        {ZIV_SQL_FLOAT, "0.1", ZIV_SQL_DOUBLE, DEFAULTS, "0.10000000000000001", ""},
        // Bits.
        {ZIV_SQL_REAL, "0.5", ZIV_SQL_BIT, DEFAULTS, "0", FRACTION_DOWN},
        {ZIV_SQL_DOUBLE, "1.999", ZIV_SQL_BIT, DEFAULTS, "1", FRACTION_DOWN},
        {ZIV_SQL_DOUBLE, "2", ZIV_SQL_BIT, DEFAULTS, "0", OUT_OF_RANGE_ABOVE},
        {ZIV_SQL_DOUBLE, "-0.1", ZIV_SQL_BIT, DEFAULTS, "0", OUT_OF_RANGE_BELOW},
        {ZIV_SQL_DOUBLE, "1", ZIV_SQL_BIT, DEFAULTS, "1", ""},
        // Exact targets at the target's scale and precision.
        {ZIV_SQL_DOUBLE, "1.5", ZIV_SQL_NUMERIC, Exact(5, 2), "1.50", ""},
        {ZIV_SQL_DOUBLE, "1.125", ZIV_SQL_DECIMAL, Exact(5, 2), "1.12", FRACTION_DOWN},
        {ZIV_SQL_DOUBLE, "123456", ZIV_SQL_NUMERIC, Exact(5, 0), "", OUT_OF_RANGE_ABOVE},
        // Text: the shortest digits of the precision, the words for the special values.
        {ZIV_SQL_DOUBLE, "1234.5678", ZIV_SQL_VARCHAR, DEFAULTS, "1234.5678", ""},
        {ZIV_SQL_REAL, "2.5", ZIV_SQL_WCHAR, DEFAULTS, "2.5", ""},
        {ZIV_SQL_REAL, "nan", ZIV_SQL_CHAR, DEFAULTS, "NaN", ""},
        {ZIV_SQL_DOUBLE, "-inf", ZIV_SQL_WLONGVARCHAR, DEFAULTS, "-INFINITY", ""},
        {ZIV_SQL_DOUBLE, "1e20", ZIV_SQL_CHAR, DEFAULTS, "1e+020", ""},
        // Images.
        {ZIV_SQL_DOUBLE, "1", ZIV_SQL_VARBINARY, DEFAULTS, "000000000000F03F", ""},
        {ZIV_SQL_REAL, "1", ZIV_SQL_BINARY, DEFAULTS, "0000803F", ""},
    });
}

TEST_F(NumberToSqlTest, LengthsOfTheTargets)
{
    // The text -128 has four characters of two bytes. The converted length and the holder's length
    // agree at 8, so no terminator is counted.
    SqlData& tiny = Source(ZIV_SQL_STINYINT, "-128");
    SqlData& wide = Target(ZIV_SQL_WVARCHAR);
    EXPECT_TRUE(Convert(tiny, wide).IsNull());
    EXPECT_EQ(8, wide.GetConvertedLength());
    EXPECT_EQ(8U, wide.GetLength());

    // The converted length follows the target type: 4 bytes for a REAL although the DOUBLE source
    // has 8.
    SqlData& dbl = Source(ZIV_SQL_DOUBLE, "2.5");
    SqlData& real = Target(ZIV_SQL_REAL);
    EXPECT_TRUE(Convert(dbl, real).IsNull());
    EXPECT_EQ(4, real.GetConvertedLength());

    // An exact source of one digit still fills the 8 bytes of an SBIGINT.
    SqlData& exact = Source(ZIV_SQL_NUMERIC, "5");
    SqlData& integer = Target(ZIV_SQL_SBIGINT);
    EXPECT_TRUE(Convert(exact, integer).IsNull());
    EXPECT_EQ(8, integer.GetConvertedLength());
}

// Copying between equal types must not go through the range check used for narrowing, or an
// infinity would come back with an out-of-range result.
TEST_F(NumberToSqlTest, ARealCopiedIntoARealKeepsEveryValueWithoutAResult)
{
    // The rows cover the edges of the type: both infinities, NaN, the largest finite value, the
    // smallest subnormal and a negative zero, whose sign must survive. Nine significant digits are
    // enough to tell any two single-precision values apart.
    Run({
        {ZIV_SQL_REAL, "inf", ZIV_SQL_REAL, DEFAULTS, "inf", ""},
        {ZIV_SQL_REAL, "-inf", ZIV_SQL_REAL, DEFAULTS, "-inf", ""},
        {ZIV_SQL_REAL, "nan", ZIV_SQL_REAL, DEFAULTS, "nan", ""},
        {ZIV_SQL_REAL, "3.40282347e38", ZIV_SQL_REAL, DEFAULTS, "3.40282347e+38", ""},
        {ZIV_SQL_REAL, "-1.40129846e-45", ZIV_SQL_REAL, DEFAULTS, "-1.40129846e-45", ""},
        {ZIV_SQL_REAL, "-0", ZIV_SQL_REAL, DEFAULTS, "-0", ""},
        // A finite DOUBLE beyond the REAL range is still out of range when narrowed.
        {ZIV_SQL_DOUBLE, "3.5e38", ZIV_SQL_REAL, DEFAULTS, "inf", OUT_OF_RANGE_ABOVE},
    });
    // Run compares the value and the result, so the length of an infinity is checked on its own
    // holders.
    SqlData& infinity = Source(ZIV_SQL_REAL, "-inf");
    SqlData& real = Target(ZIV_SQL_REAL);
    EXPECT_TRUE(Convert(infinity, real).IsNull());
    EXPECT_EQ(4, real.GetConvertedLength());
}
