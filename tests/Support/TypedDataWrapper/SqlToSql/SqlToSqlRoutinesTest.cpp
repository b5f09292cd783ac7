// The stand-alone conversion routines: one value converted outside a converter, with the result
// returned (or posted to a given listener), and the numeric-structure conversions that refuse.
#include "SqlToSqlTestSupport.h"

#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlToSql/NumericStructConversions.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlRoutines.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlSupport.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/drovo_wstring.h"

#include <cmath>
#include <limits>
#include <sql.h>
#include <sqlext.h>

using namespace Drovo::Support;
using namespace Drovo::Support::SqlToSql;
using namespace Drovo::Support::Test;

namespace
{
    // Calls the conversion routines directly, with plain variables, caller buffers or holders,
    // instead of going through the fixture's Convert. Where the C++ integer type depends on a row,
    // WithIntegerStorage turns the SQL type code into a zero of the matching type, and a generic
    // lambda takes the type from it. Several targets start with a marker value, so that a refused
    // conversion can be seen to have left them alone. FixedHolder limits the room in bytes, which
    // brings out the cut and refused texts. Results are compared as text through Describe, which
    // gives an empty text when there is no result.
    class SqlToSqlRoutinesTest : public SqlToSqlFixture
    {
    };

    // The one-byte types are promoted to int by std::to_string, so an int8_t of 42 shows as 42 and
    // not as a character.
    template <typename T>
    std::string ShowInteger(T in_value)
    {
        return std::to_string(in_value);
    }
}

TEST_F(SqlToSqlRoutinesTest, TextToIntegerReturnsTheLastResult)
{
    struct Case
    {
        std::int32_t m_type;
        std::string m_text;
        // False in every row here, so 12.5 is cut to 12 and reported as a truncation.
        bool m_fractionIsError;
        std::string m_value; // the target afterwards ("" when not looked at)
        std::string m_result;
    };
    // The rows show that blanks around the digits are accepted, that a fraction is cut toward
    // zero, and that text which is no number has a result of its own, apart from the range errors.
    const Case cases[] = {
        {ZIV_SQL_STINYINT, " 42 ", false, "42", ""},
        {ZIV_SQL_UTINYINT, "300", false, "", "NumericValOutOfRange/0"},
        {ZIV_SQL_STINYINT, "-129", false, "", "NumericValOutOfRange/1"},
        {ZIV_SQL_SSMALLINT, "-32768", false, "-32768", ""},
        {ZIV_SQL_USMALLINT, "-1", false, "", "NumericValOutOfRange/1"},
        {ZIV_SQL_SINTEGER, "12.5", false, "12", "FractionalTrunc/1"},
        {ZIV_SQL_SINTEGER, "-12.5", false, "-12", "FractionalTrunc/0"},
        {ZIV_SQL_UINTEGER, "4294967295", false, "4294967295", ""},
        {ZIV_SQL_SBIGINT, "abc", false, "", "InvalidCharValForCast"},
        {ZIV_SQL_UBIGINT, "18446744073709551615", false, "18446744073709551615", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        std::string value;
        const SqlToSqlResult result =
            WithIntegerStorage(c.m_type,
                               [&](auto in_zero)
                               {
                                   // Any value that no row expects will do as a start, so a
                                   // conversion that reports success without writing is noticed.
                                   decltype(in_zero) target = 7;
                                   SqlToSqlResult converted = ConvertCharToIntegerResult(
                                       c.m_text.c_str(), c.m_text.size(), c.m_fractionIsError, &target);
                                   // The typed target exists only inside the lambda, so its value
                                   // has to leave as text.
                                   value = ShowInteger(target);
                                   return converted;
                               });
        // Rows with a range or cast error leave m_value empty, because what the target then
        // contains is not part of the check.
        if (!c.m_value.empty())
        {
            EXPECT_EQ(c.m_value, value);
        }
        EXPECT_EQ(c.m_result, Describe(result.Get()));
    }
}

// Shows what a refused conversion leaves in the buffer as well as what a successful one writes,
// and that the routine stays within the capacity it is given.
TEST_F(SqlToSqlRoutinesTest, IntegerTextIntoACallersBuffer)
{
    struct Case
    {
        std::int32_t m_type;
        std::string m_value;
        std::uint64_t m_capacity;
        bool m_terminate;
        std::string m_text; // the characters written, in the order they stand
        std::int32_t m_length;
        std::string m_result;
    };
    // A text that does not fit leaves its digits lowest first, behind the sign: 255 in two bytes
    // gives 55, and -128 in three gives -82. The length then counts the characters written. The
    // terminator needs room too, so 255 with a terminator is refused in 3 bytes and -128 needs 5.
    // With capacity 0 neither the buffer nor the length is touched.
    const Case cases[] = {
        {ZIV_SQL_UTINYINT, "255", 3, false, "255", 3, ""},
        {ZIV_SQL_UTINYINT, "255", 3, true, "552", 3, "NumericValOutOfRange/2"},
        {ZIV_SQL_UTINYINT, "255", 2, false, "55", 2, "NumericValOutOfRange/2"},
        {ZIV_SQL_UTINYINT, "255", 0, false, "", -5, "NumericValOutOfRange/2"},
        {ZIV_SQL_UTINYINT, "0", 1, false, "0", 1, ""},
        {ZIV_SQL_STINYINT, "-128", 3, false, "-82", 3, "NumericValOutOfRange/2"},
        {ZIV_SQL_STINYINT, "-128", 4, true, "-821", 4, "NumericValOutOfRange/2"},
        {ZIV_SQL_STINYINT, "-128", 5, true, "-128", 4, ""},
        {ZIV_SQL_SSMALLINT, "-1", 2, false, "-1", 2, ""},
        {ZIV_SQL_SINTEGER, "2147483647", 11, true, "2147483647", 10, ""},
        {ZIV_SQL_UINTEGER, "4294967295", 10, false, "4294967295", 10, ""},
        {ZIV_SQL_SBIGINT, "-9223372036854775808", 21, true, "-9223372036854775808", 20, ""},
        {ZIV_SQL_UBIGINT, "18446744073709551615", 21, true, "18446744073709551615", 20, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_value + " in " + std::to_string(c.m_capacity));
        SqlData& source = Source(c.m_type, c.m_value);
        char buffer[32];
        // The fill makes any byte written past the expected characters visible.
        std::memset(buffer, 'x', sizeof(buffer));
        // No text has a negative length, so -5 afterwards means that the routine did not set it.
        std::int32_t length = -5;
        const SqlToSqlResult result = WithIntegerStorage(c.m_type,
                                                         [&](auto in_zero) {
                                                             return ConvertIntegerToCharBuffer<decltype(in_zero)>(
                                                                 source, buffer, c.m_capacity, &length, c.m_terminate);
                                                         });
        EXPECT_EQ(c.m_result, Describe(result.Get()));
        EXPECT_EQ(c.m_length, length);
        EXPECT_EQ(c.m_text, std::string(buffer, c.m_text.size()));
        // Nothing past the characters, except the terminator of a text that fitted.
        const bool terminated = c.m_terminate && c.m_result.empty();
        // For 255 refused in 3 bytes this looks at buffer[3], which must still be x: a refused
        // text gets no terminator.
        EXPECT_EQ(terminated ? '\0' : 'x', buffer[c.m_text.size()]);
    }
    // A null buffer is refused like one that is too small, even with a capacity of 8, and the
    // length keeps its start value.
    std::int32_t length = -5;
    EXPECT_EQ(
        "NumericValOutOfRange/2",
        Describe(
            ConvertIntegerToCharBuffer<std::int32_t>(Source(ZIV_SQL_SINTEGER, "1"), nullptr, 8, &length, false).Get()));
    EXPECT_EQ(-5, length);
}

TEST_F(SqlToSqlRoutinesTest, IntegerTextIntoWideHolders)
{
    // The wide holders of the fixture use two-byte code units.
    SqlData& wide = Target(ZIV_SQL_WVARCHAR);
    // Six characters make 12 bytes. The converted length leaves the terminator out, while the
    // holder's length includes its 2 bytes and comes to 14.
    EXPECT_TRUE(ConvertIntegerToWChar<std::int16_t>(Source(ZIV_SQL_SSMALLINT, "-32768"), wide, true).IsNull());
    EXPECT_FALSE(wide.IsNull());
    EXPECT_EQ(12, wide.GetConvertedLength());
    EXPECT_EQ(14u, wide.GetLength());
    // The holder's length counts the terminator here, so the text is compared by its first six
    // characters.
    EXPECT_EQ("-32768", TextOf(wide).substr(0, 6));
    // The two bytes are joined with a bitwise or, so the result is 0 only if both bytes of the
    // terminator are.
    EXPECT_EQ(0, static_cast<const std::uint8_t*>(wide.GetBuffer())[12] |
                     static_cast<const std::uint8_t*>(wide.GetBuffer())[13]);

    SqlData& plain = Target(ZIV_SQL_WCHAR);
    // Twenty digits without a terminator take 40 bytes.
    EXPECT_TRUE(
        ConvertIntegerToWChar<std::uint64_t>(Source(ZIV_SQL_UBIGINT, "18446744073709551615"), plain, false).IsNull());
    EXPECT_EQ("18446744073709551615", TextOf(plain));
    EXPECT_EQ(40, plain.GetConvertedLength());

    // A NULL source makes the target NULL and is not an error.
    SqlData& nullTarget = Target(ZIV_SQL_WCHAR);
    EXPECT_TRUE(ConvertIntegerToWChar<std::int32_t>(Null(ZIV_SQL_SINTEGER), nullTarget, false).IsNull());
    EXPECT_TRUE(nullTarget.IsNull());

    // A holder that keeps 6 bytes takes three characters, not four.
    FixedHolder small(Meta(ZIV_SQL_WVARCHAR), 6);
    EXPECT_EQ("NumericValOutOfRange/2",
              Describe(ConvertIntegerToWChar<std::int8_t>(Source(ZIV_SQL_STINYINT, "-128"), small, false).Get()));
}

TEST_F(SqlToSqlRoutinesTest, ApproximateToIntegerWithTheResultReturned)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::int32_t m_type;
        // Chooses between the float and the double overload of the routine.
        bool m_isReal;
        double m_value;
        std::string m_target; // "7" when untouched
        std::string m_result;
    };
    // The range is judged before the fraction is cut: 2147483647.5 is refused although 2147483647
    // would fit, and -0.5 is already below an unsigned type. The values marked as REAL are exact
    // in single precision, so the cast to float does not change what is tested. Infinities are
    // refused by sign, NaN without a direction.
    const Case cases[] = {
        {ZIV_SQL_SINTEGER, true, 2147483648.0, "7", "NumericValOutOfRange/0"},
        {ZIV_SQL_SINTEGER, false, 2147483647.5, "7", "NumericValOutOfRange/0"},
        {ZIV_SQL_SINTEGER, false, 2147483646.5, "2147483646", "FractionalTrunc/1"},
        {ZIV_SQL_STINYINT, false, -128.5, "7", "NumericValOutOfRange/1"},
        {ZIV_SQL_STINYINT, false, -128.0, "-128", ""},
        {ZIV_SQL_UTINYINT, false, -0.5, "7", "NumericValOutOfRange/1"},
        {ZIV_SQL_SSMALLINT, true, -2.75f, "-2", "FractionalTrunc/0"},
        {ZIV_SQL_UBIGINT, false, 9223372036854775808.0, "9223372036854775808", ""},
        {ZIV_SQL_SBIGINT, false, 9223372036854775808.0, "7", "NumericValOutOfRange/0"},
        {ZIV_SQL_UINTEGER, false, nan, "7", "NumericValOutOfRange/2"},
        {ZIV_SQL_USMALLINT, true, nan, "7", "NumericValOutOfRange/2"},
        {ZIV_SQL_SBIGINT, false, infinity, "7", "NumericValOutOfRange/0"},
        {ZIV_SQL_STINYINT, true, -infinity, "7", "NumericValOutOfRange/1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_value) + " to " + std::to_string(c.m_type));
        std::string target;
        const SqlToSqlResult result =
            WithIntegerStorage(c.m_type,
                               [&](auto in_zero)
                               {
                                   // A refused conversion must leave this 7 in place, which is the
                                   // value those rows expect.
                                   decltype(in_zero) value = 7;
                                   SqlToSqlResult converted =
                                       c.m_isReal ? ConvertApproxToInteger(static_cast<float>(c.m_value), &value)
                                                  : ConvertApproxToInteger(c.m_value, &value);
                                   target = ShowInteger(value);
                                   return converted;
                               });
        EXPECT_EQ(c.m_target, target);
        EXPECT_EQ(c.m_result, Describe(result.Get()));
    }
}

// SECOND has a routine and a structure of its own because it carries a fraction beside the field;
// the other single-field units share one routine.
TEST_F(SqlToSqlRoutinesTest, IntegersIntoSingleFieldIntervals)
{
    struct Case
    {
        std::int32_t m_sourceType;
        std::string m_source;
        std::int32_t m_targetType;
        std::int64_t m_leadingPrecision;
        std::string m_expected; // field value, "-" first when negative
        std::string m_result;
    };
    // The digits are compared with the leading precision: -128 fits three, 255 overflows two, and
    // 4000000000 has ten where nine are allowed. The sign of the source decides between /0 and /1.
    const Case cases[] = {
        {ZIV_SQL_SINTEGER, "-5", ZIV_SQL_INTERVAL_HOUR, 2, "-5", ""},
        {ZIV_SQL_SINTEGER, "-123", ZIV_SQL_INTERVAL_HOUR, 2, "", "IntervalFieldOverflow/1"},
        {ZIV_SQL_UBIGINT, "1000000000", ZIV_SQL_INTERVAL_DAY, 9, "", "IntervalFieldOverflow/0"},
        {ZIV_SQL_SBIGINT, "-1000000000", ZIV_SQL_INTERVAL_DAY, 9, "", "IntervalFieldOverflow/1"},
        {ZIV_SQL_SBIGINT, "-999999999", ZIV_SQL_INTERVAL_YEAR, 9, "-999999999", ""},
        {ZIV_SQL_STINYINT, "-128", ZIV_SQL_INTERVAL_MONTH, 3, "-128", ""},
        {ZIV_SQL_UTINYINT, "255", ZIV_SQL_INTERVAL_MINUTE, 2, "", "IntervalFieldOverflow/0"},
        {ZIV_SQL_USMALLINT, "0", ZIV_SQL_INTERVAL_SECOND, 1, "0.0", ""},
        {ZIV_SQL_UINTEGER, "4000000000", ZIV_SQL_INTERVAL_SECOND, 9, "", "IntervalFieldOverflow/0"},
        {ZIV_SQL_SSMALLINT, "-42", ZIV_SQL_INTERVAL_SECOND, 2, "-42.0", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_source + " into " + std::to_string(c.m_targetType));
        SqlData& source = Source(c.m_sourceType, c.m_source);
        SqlData& target = Target(c.m_targetType, Leading(c.m_leadingPrecision));
        const bool isSecond = ZIV_SQL_INTERVAL_SECOND == c.m_targetType;
        const SqlToSqlResult result =
            WithIntegerStorage(c.m_sourceType,
                               [&](auto in_zero)
                               {
                                   using T = decltype(in_zero);
                                   // T is the storage type of the source, while the choice of
                                   // routine depends on the target.
                                   return isSecond ? ConvertIntegerToSecondInterval<T>(source, target)
                                                   : ConvertIntegerToSingleFieldInterval<T>(source, target);
                               });
        EXPECT_EQ(c.m_result, Describe(result.Get()));
        // Checked for refused rows as well, so the length must be set even when no value is
        // stored.
        EXPECT_EQ(isSecond ? 12 : 8, target.GetConvertedLength());
        // A refused conversion has no value to compare.
        if (!c.m_expected.empty())
        {
            std::string shown;
            if (isSecond)
            {
                // The target's buffer is read in place as the structure of its type, so the cast
                // must match the type that the holder was created with.
                const ZIVSecondInterval& interval = *static_cast<const ZIVSecondInterval*>(target.GetBuffer());
                shown = (interval.IsNegative ? "-" : "") + std::to_string(interval.Second) + "." +
                        std::to_string(interval.Fraction);
            }
            else
            {
                const ZIVSingleFieldInterval& interval =
                    *static_cast<const ZIVSingleFieldInterval*>(target.GetBuffer());
                shown = (interval.IsNegative ? "-" : "") + std::to_string(interval.Value);
            }
            EXPECT_EQ(c.m_expected, shown);
        }
    }
    // A NULL source still sets the converted length.
    SqlData& second = Target(ZIV_SQL_INTERVAL_SECOND);
    EXPECT_TRUE(ConvertIntegerToSecondInterval<std::int32_t>(Null(ZIV_SQL_SINTEGER), second).IsNull());
    EXPECT_TRUE(second.IsNull());
    EXPECT_EQ(12, second.GetConvertedLength());
    // The routine for the other units must treat NULL in the same way: no result, a NULL target
    // and a length of 8.
    SqlData& day = Target(ZIV_SQL_INTERVAL_DAY);
    EXPECT_TRUE(ConvertIntegerToSingleFieldInterval<std::int64_t>(Null(ZIV_SQL_SBIGINT), day).IsNull());
    EXPECT_TRUE(day.IsNull());
    EXPECT_EQ(8, day.GetConvertedLength());
}

TEST_F(SqlToSqlRoutinesTest, IntegersIntoABit)
{
    struct Case
    {
        std::int32_t m_type;
        // Wide enough for all rows; the lambda below narrows it to the row's own type, which can
        // represent each value listed.
        std::int64_t m_value;
        int m_bit; // 9 when untouched
        std::string m_result;
    };
    // Only 0 and 1 are bit values. Anything larger is above the range and anything negative below
    // it, and both leave the target alone.
    const Case cases[] = {
        {ZIV_SQL_SSMALLINT, 2, 9, "NumericValOutOfRange/0"},
        {ZIV_SQL_SSMALLINT, -1, 9, "NumericValOutOfRange/1"},
        {ZIV_SQL_UBIGINT, 2, 9, "NumericValOutOfRange/0"},
        {ZIV_SQL_UBIGINT, 1, 1, ""},
        {ZIV_SQL_STINYINT, 0, 0, ""},
        {ZIV_SQL_SBIGINT, -9, 9, "NumericValOutOfRange/1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_value) + " of " + std::to_string(c.m_type));
        // 9 is no bit value, so it cannot be mistaken for a converted one.
        std::uint8_t bit = 9;
        const SqlToSqlResult result = WithIntegerStorage(c.m_type,
                                                         [&](auto in_zero)
                                                         {
                                                             const auto value =
                                                                 static_cast<decltype(in_zero)>(c.m_value);
                                                             return ConvertIntegerToBit(&value, nullptr, &bit);
                                                         });
        EXPECT_EQ(c.m_result, Describe(result.Get()));
        EXPECT_EQ(c.m_bit, bit);
    }
}

// Covers the two forms of the range check and of the fraction check: one that returns its answer,
// and one that posts a result to a listener.
TEST_F(SqlToSqlRoutinesTest, ExactNumericRangeAndFractionChecks)
{
    const ZIVExactNumericType big("5000000000", true);
    const ZIVExactNumericType negativeBig("-5000000000", true);
    const ZIVExactNumericType fraction("3.7", true);
    const ZIVExactNumericType negativeFraction("-3.7", true);

    std::int32_t int32 = 0;
    // The type behind the pointer decides the range: 5000000000 is too large for 32 bits here but
    // fits the uint64_t further down.
    EXPECT_TRUE(IsExactNumericOutOfRange(big, &int32));
    // A fraction does not put a number out of range. It is cut, -3.7 to -3, and reporting that is
    // left to CheckFractionalTruncation.
    EXPECT_FALSE(IsExactNumericOutOfRange(negativeFraction, &int32));
    EXPECT_EQ(-3, int32);
    std::uint8_t uint8 = 0;
    EXPECT_TRUE(IsExactNumericOutOfRange(ZIVExactNumericType("256", true), &uint8));
    EXPECT_FALSE(IsExactNumericOutOfRange(ZIVExactNumericType("255", true), &uint8));
    EXPECT_EQ(255, uint8);
    std::uint64_t uint64 = 0;
    EXPECT_FALSE(IsExactNumericOutOfRange(big, &uint64));
    EXPECT_EQ(5000000000u, uint64);
    double real64 = 0;
    EXPECT_FALSE(IsExactNumericOutOfRange(fraction, &real64));
    EXPECT_DOUBLE_EQ(3.7, real64);
    float real32 = 0;
    // 1e39 is beyond the largest float, about 3.4e38.
    EXPECT_TRUE(IsExactNumericOutOfRange(ZIVExactNumericType("1e39", true), &real32));
    EXPECT_FALSE(IsExactNumericOutOfRange(negativeFraction, &real32));
    EXPECT_FLOAT_EQ(-3.7f, real32);

    // The listener form answers true when the value fitted and posts the overflow by sign.
    RetainingConversionListener above;
    // Mind the reversed sense: false here means what true means for IsExactNumericOutOfRange.
    EXPECT_FALSE(CheckExactNumericRange(big, &above, &int32));
    EXPECT_EQ("NumericValOutOfRange/0", Describe(above.GetResult()));
    RetainingConversionListener below;
    std::uint32_t uint32 = 0;
    EXPECT_FALSE(CheckExactNumericRange(ZIVExactNumericType("-1", true), &below, &uint32));
    EXPECT_EQ("NumericValOutOfRange/1", Describe(below.GetResult()));
    RetainingConversionListener quiet;
    EXPECT_TRUE(CheckExactNumericRange(negativeFraction, &quiet, &int32));
    EXPECT_EQ(-3, int32);
    // Has to be checked before the listener is used again below, where an overflow is posted to
    // it.
    EXPECT_EQ(nullptr, quiet.GetResult());
    EXPECT_FALSE(CheckExactNumericRange(negativeBig, &quiet, &int32));
    EXPECT_EQ("NumericValOutOfRange/1", Describe(quiet.GetResult()));

    // The direction follows the sign: dropping .7 lowers 3.7 and raises -3.7.
    EXPECT_EQ("FractionalTrunc/1", Describe(CheckFractionalTruncation(fraction).Get()));
    EXPECT_EQ("FractionalTrunc/0", Describe(CheckFractionalTruncation(negativeFraction).Get()));
    EXPECT_TRUE(CheckFractionalTruncation(big).IsNull());
    RetainingConversionListener posted;
    // A number without a fraction posts nothing, so the same listener can then show that the next
    // call does.
    CheckFractionalTruncation(big, &posted);
    EXPECT_EQ(nullptr, posted.GetResult());
    CheckFractionalTruncation(negativeFraction, &posted);
    EXPECT_EQ("FractionalTrunc/0", Describe(posted.GetResult()));
}

// The same texts are written narrow and wide, with a terminator that must stand behind the text
// without being counted in the converted length.
TEST_F(SqlToSqlRoutinesTest, ApproximateNumbersAsTextWithOrWithoutATerminator)
{
    struct Case
    {
        std::int32_t m_sourceType;
        std::string m_value;
        std::int32_t m_targetType;
        bool m_terminate;
        std::string m_text;
        // In bytes and without the terminator: -0.125 has six characters and so 12 bytes in a wide
        // target.
        std::int64_t m_convertedLength;
    };
    const Case cases[] = {
        {ZIV_SQL_DOUBLE, "1234.5678", ZIV_SQL_VARCHAR, false, "1234.5678", 9},
        {ZIV_SQL_FLOAT, "1234.5678", ZIV_SQL_CHAR, true, "1234.5678", 9},
        {ZIV_SQL_REAL, "nan", ZIV_SQL_CHAR, false, "NaN", 3},
        {ZIV_SQL_REAL, "-inf", ZIV_SQL_LONGVARCHAR, true, "-INFINITY", 9},
        {ZIV_SQL_REAL, "2.5", ZIV_SQL_WVARCHAR, false, "2.5", 6},
        {ZIV_SQL_DOUBLE, "-0.125", ZIV_SQL_WCHAR, true, "-0.125", 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_value + (c.m_terminate ? " terminated" : ""));
        SqlData& source = Source(c.m_sourceType, c.m_value);
        SqlData& target = Target(c.m_targetType);
        const bool isWide = IsWideCharacterSqlType(c.m_targetType);
        const bool isReal = ZIV_SQL_REAL == c.m_sourceType;
        // The template argument has to match the storage of the source: float for REAL, double for
        // both FLOAT and DOUBLE.
        const SqlToSqlResult result = isWide ? (isReal ? ConvertApproxToWChar<float>(source, target, c.m_terminate)
                                                       : ConvertApproxToWChar<double>(source, target, c.m_terminate))
                                             : (isReal ? ConvertApproxToChar<float>(source, target, c.m_terminate)
                                                       : ConvertApproxToChar<double>(source, target, c.m_terminate));
        EXPECT_EQ(nullptr, result.Get());
        EXPECT_EQ(c.m_text, TextOf(target));
        EXPECT_EQ(c.m_convertedLength, target.GetConvertedLength());
        if (c.m_terminate)
        {
            const std::uint32_t unit = isWide ? 2 : 1;
            const auto* bytes = static_cast<const std::uint8_t*>(target.GetBuffer());
            // The terminator is one code unit, so a wide target needs two zero bytes right after
            // the text.
            for (std::uint32_t b = 0; b < unit; ++b)
            {
                EXPECT_EQ(0, bytes[c.m_convertedLength + b]);
            }
        }
    }

    // A holder that keeps 7 bytes: the fraction is cut, and with a terminator one digit more.
    FixedHolder seven(Meta(ZIV_SQL_VARCHAR), 7);
    SqlData& value = Source(ZIV_SQL_DOUBLE, "1234.5678");
    EXPECT_EQ("FractionalTrunc/1", Describe(ConvertApproxToChar<double>(value, seven, false).Get()));
    EXPECT_EQ("1234.56", std::string(reinterpret_cast<const char*>(seven.m_bytes), 7));
    // Tells the length of the whole text, 1234.5678, and not the 7 bytes that were stored, so a
    // caller can see how much was cut.
    EXPECT_EQ(9, seven.GetConvertedLength());
    FixedHolder terminated(Meta(ZIV_SQL_VARCHAR), 7);
    EXPECT_EQ("FractionalTrunc/1", Describe(ConvertApproxToChar<double>(value, terminated, true).Get()));
    // The length is passed because the literal contains a zero byte; without it the comparison
    // text would end before the terminator. One of the 7 bytes goes to the terminator, which
    // leaves six characters.
    EXPECT_EQ(std::string("1234.5\0", 7), std::string(reinterpret_cast<const char*>(terminated.m_bytes), 7));
    // Three bytes cannot take the four whole digits. Cutting those would change the size of the
    // number, so it is refused instead of truncated.
    FixedHolder three(Meta(ZIV_SQL_VARCHAR), 3);
    EXPECT_EQ("NumericValOutOfRange/2", Describe(ConvertApproxToChar<double>(value, three, false).Get()));

    // An application value, and a NULL source.
    SqlCDataTypeUtilities cUtilities;
    SqlCTypeMetadataFactory cMetadata(&cUtilities);
    float real = -2.5f;
    // The routines also accept an application value as their source; it reads its number from the
    // local variable set as its buffer.
    SqlCData cReal(&cMetadata, SQL_C_FLOAT);
    cReal.SetBuffer(&real);
    cReal.SetBufferLength(sizeof(real));
    SqlData& fromC = Target(ZIV_SQL_WLONGVARCHAR);
    EXPECT_TRUE(ConvertApproxToWChar<float>(cReal, fromC, true).IsNull());
    EXPECT_EQ("-2.5", TextOf(fromC));
    SqlData& nullTarget = Target(ZIV_SQL_CHAR);
    // The buffer still contains -2.5, so this shows that the null flag is looked at and not only
    // the data.
    cReal.SetNull(true);
    EXPECT_TRUE(ConvertApproxToChar<float>(cReal, nullTarget, true).IsNull());
    EXPECT_TRUE(nullTarget.IsNull());
    SqlData& nullTarget2 = Target(ZIV_SQL_CHAR);
    EXPECT_TRUE(ConvertApproxToChar<double>(Null(ZIV_SQL_DOUBLE), nullTarget2, false).IsNull());
    EXPECT_TRUE(nullTarget2.IsNull());
}

// Half a word would be no readable value, so unlike the digits of a fraction it is not cut to fit.
TEST_F(SqlToSqlRoutinesTest, SpecialWordsAreWrittenWholeOrNotAtAll)
{
    SqlData& narrow = Target(ZIV_SQL_CHAR);
    EXPECT_TRUE(WriteSpecialText("INFINITY", narrow, true).IsNull());
    EXPECT_EQ("INFINITY", TextOf(narrow));
    EXPECT_EQ(8, narrow.GetConvertedLength());
    // The terminator follows the 8 characters and is not part of the converted length.
    EXPECT_EQ('\0', static_cast<const char*>(narrow.GetBuffer())[8]);

    SqlData& wide = Target(ZIV_SQL_WVARCHAR);
    EXPECT_TRUE(WriteWideSpecialText(drovo_wstring("-INFINITY"), wide, true).IsNull());
    EXPECT_EQ("-INFINITY", TextOf(wide));
    // Nine characters take 18 bytes, so the terminator occupies bytes 18 and 19.
    EXPECT_EQ(18, wide.GetConvertedLength());
    EXPECT_EQ(0, static_cast<const std::uint8_t*>(wide.GetBuffer())[18] |
                     static_cast<const std::uint8_t*>(wide.GetBuffer())[19]);

    // Too little room: out of range without direction, nothing written.
    FixedHolder two(Meta(ZIV_SQL_CHAR), 3);
    // NaN with its terminator needs 4 bytes, one more than the holder keeps.
    EXPECT_EQ("NumericValOutOfRange/2", Describe(WriteSpecialText("NaN", two, true).Get()));
    EXPECT_EQ(0, two.m_bytes[0]);
    // Three wide characters and a terminator need 8 bytes, so 6 are too few.
    FixedHolder wideFive(Meta(ZIV_SQL_WCHAR), 6);
    EXPECT_EQ("NumericValOutOfRange/2", Describe(WriteWideSpecialText(drovo_wstring("NaN"), wideFive, true).Get()));
    EXPECT_EQ(0, wideFive.m_bytes[0]);
    // The same 6 bytes are enough once no terminator is asked for.
    FixedHolder wideSix(Meta(ZIV_SQL_WCHAR), 6);
    EXPECT_TRUE(WriteWideSpecialText(drovo_wstring("NaN"), wideSix, false).IsNull());
    EXPECT_EQ('N', wideSix.m_bytes[0]);
    // With two bytes to a character, the third letter starts at byte 4.
    EXPECT_EQ('N', wideSix.m_bytes[4]);
}

TEST_F(SqlToSqlRoutinesTest, BitsAsTextWithOrWithoutATerminator)
{
    struct Case
    {
        std::string m_bit;
        std::int32_t m_targetType;
        std::uint32_t m_room; // 0: a holder that grows
        bool m_terminate;
        std::string m_text;
        std::string m_result;
    };
    // The room is exact at the edges: one byte holds a narrow digit but not its terminator, and a
    // wide digit with its terminator needs 4 bytes, so 3 are refused. A stored bit of 2 is refused
    // for its value, whatever the room.
    const Case cases[] = {
        {"1", ZIV_SQL_CHAR, 0, false, "1", ""},
        {"0", ZIV_SQL_VARCHAR, 0, true, "0", ""},
        {"1", ZIV_SQL_WCHAR, 0, true, "1", ""},
        {"0", ZIV_SQL_WLONGVARCHAR, 0, false, "0", ""},
        {"1", ZIV_SQL_CHAR, 1, false, "1", ""},
        {"1", ZIV_SQL_CHAR, 1, true, "", "NumericValOutOfRange/2"},
        {"1", ZIV_SQL_WCHAR, 2, false, "1", ""},
        {"1", ZIV_SQL_WCHAR, 3, true, "", "NumericValOutOfRange/2"},
        {"2", ZIV_SQL_CHAR, 0, false, "", "NumericValOutOfRange/0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_bit + " into " + std::to_string(c.m_targetType) + (c.m_terminate ? " terminated" : ""));
        SqlData& source = Source(ZIV_SQL_BIT, c.m_bit);
        FixedHolder fixed(Meta(c.m_targetType), c.m_room);
        // The fixed holder is built for each row but used only when the row sets a limit.
        SqlData& target = (0 == c.m_room) ? Target(c.m_targetType) : fixed;
        EXPECT_EQ(c.m_result, Describe(ConvertBitToText(source, target, c.m_terminate).Get()));
        if (c.m_result.empty())
        {
            const std::uint32_t unit = IsWideCharacterSqlType(c.m_targetType) ? 2 : 1;
            // Only the first character is compared, so a terminator counted in the holder's length
            // does not matter.
            EXPECT_EQ(c.m_text, TextOf(target).substr(0, 1));
            EXPECT_EQ(unit, target.GetConvertedLength());
            if (c.m_terminate)
            {
                const auto* bytes = static_cast<const std::uint8_t*>(target.GetBuffer());
                // Covers both widths: a narrow target looks at byte 1 twice, a wide one at bytes 2
                // and 3.
                EXPECT_EQ(0, bytes[unit] | bytes[2 * unit - 1]);
            }
        }
        else if (0 != c.m_room)
        {
            // A digit must not be written before the room for its terminator is known to be there.
            EXPECT_EQ(0, fixed.m_bytes[0]);
        }
    }
    SqlData& nullTarget = Target(ZIV_SQL_CHAR);
    EXPECT_TRUE(ConvertBitToText(Null(ZIV_SQL_BIT), nullTarget, true).IsNull());
    EXPECT_TRUE(nullTarget.IsNull());
}

TEST_F(SqlToSqlRoutinesTest, WideTextIntoApproximateNumbers)
{
    SqlData& dbl = Target(ZIV_SQL_DOUBLE);
    // Blanks around the number are skipped, as for text converted to integers.
    EXPECT_TRUE(ConvertWCharToApprox<double>(Source(ZIV_SQL_WVARCHAR, " 1.5 "), dbl).IsNull());
    EXPECT_EQ("1.5", Show(dbl));
    EXPECT_EQ(8, dbl.GetConvertedLength());
    SqlData& real = Target(ZIV_SQL_REAL);
    EXPECT_EQ("InvalidCharValForCast", Describe(ConvertWCharToApprox<float>(Source(ZIV_SQL_WCHAR, "abc"), real).Get()));
    // The length is set to the size of a REAL although the text was no number.
    EXPECT_EQ(4, real.GetConvertedLength());
    // 1e39 is a valid number but too large for single precision, so the answer is a range error
    // and not a cast error.
    EXPECT_EQ("NumericValOutOfRange/0",
              Describe(ConvertWCharToApprox<float>(Source(ZIV_SQL_WCHAR, "1e39"), real).Get()));
    SqlData& nullTarget = Target(ZIV_SQL_FLOAT);
    EXPECT_TRUE(ConvertWCharToApprox<double>(Null(ZIV_SQL_WLONGVARCHAR), nullTarget).IsNull());
    EXPECT_TRUE(nullTarget.IsNull());
}

TEST_F(SqlToSqlRoutinesTest, NumericStructureConversionsRefuseToConvert)
{
    SqlData& source = Source(ZIV_SQL_NUMERIC, "1");
    SqlData& target = Target(ZIV_SQL_INTERVAL_DAY);
    // Runs one conversion and passes only if it throws InvalidOperationException with the expected
    // texts. An exception of another type is not caught here and fails the test.
    const auto expectRefusal = [&](auto&& in_convert, const char* in_unit)
    {
        try
        {
            in_convert();
            // Reached only when the conversion returned without throwing.
            ADD_FAILURE() << "converted";
        }
        catch (const InvalidOperationException& e)
        {
            // An ASSERT, so that a wrong count leaves the lambda before the texts are indexed.
            ASSERT_EQ(3u, e.GetParameterTexts().size());
            EXPECT_EQ("Convert", e.GetParameterTexts()[0].GetAsUTF8());
            EXPECT_EQ(in_unit, e.GetParameterTexts()[1].GetAsUTF8());
            // The third text has to be a positive number; its exact value is left open so that
            // changes elsewhere do not break the test.
            EXPECT_LT(0, std::stoi(e.GetParameterTexts()[2].GetAsUTF8()));
        }
    };
    expectRefusal([&] { BitCvt<SQL_NUMERIC_STRUCT>().Convert(source, target); },
                  "Support/TypedDataWrapper/Conversions/BitCvt");
    expectRefusal([&] { NumToSecondIntervalCvt<SQL_NUMERIC_STRUCT>().Convert(source, target); },
                  "Support/TypedDataWrapper/Conversions/NumToSecondIntervalCvt");
    // The units from YEAR to MINUTE are separate instantiations that must all report this one
    // name.
    const char* single = "Support/TypedDataWrapper/Conversions/NumToSingleFieldIntervalCvt";
    expectRefusal([&]
                  { NumToSingleFieldIntervalCvt<ZIV_SQL_INTERVAL_DAY, SQL_NUMERIC_STRUCT>().Convert(source, target); },
                  single);
    expectRefusal([&]
                  { NumToSingleFieldIntervalCvt<ZIV_SQL_INTERVAL_HOUR, SQL_NUMERIC_STRUCT>().Convert(source, target); },
                  single);
    expectRefusal(
        [&] { NumToSingleFieldIntervalCvt<ZIV_SQL_INTERVAL_MINUTE, SQL_NUMERIC_STRUCT>().Convert(source, target); },
        single);
    expectRefusal(
        [&] { NumToSingleFieldIntervalCvt<ZIV_SQL_INTERVAL_MONTH, SQL_NUMERIC_STRUCT>().Convert(source, target); },
        single);
    expectRefusal([&]
                  { NumToSingleFieldIntervalCvt<ZIV_SQL_INTERVAL_YEAR, SQL_NUMERIC_STRUCT>().Convert(source, target); },
                  single);
    // None of the refused calls may have changed the source they shared.
    EXPECT_EQ("1", Show(source));
}
