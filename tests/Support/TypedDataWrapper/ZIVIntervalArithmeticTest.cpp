// Interval arithmetic: addition and subtraction with signs, products and quotients by every kind
// of operand, 64-bit totals, overflow, zero divisors, and the carried fraction of a quotient.
#include "IntervalTestSupport.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Drovo::Support;
using namespace IntervalTest;

namespace
{
    // The fields hold magnitudes only, so the sign is compared separately; a negative zero would
    // otherwise pass for a plain zero. in_fields lists the fields from the leading one down, with
    // the fraction last where the type has one.
    template <typename T>
    void ExpectValue(const T& in_value, const FieldList& in_fields, bool in_negative)
    {
        EXPECT_EQ(in_fields, FieldsOf(in_value));
        EXPECT_EQ(in_negative, in_value.IsNegative);
    }

    ZIVExactNumericType Exact(const char* in_text)
    {
        return ZIVExactNumericType(in_text, true);
    }
}

TEST(ZIVIntervalArithmetic, AdditionAndSubtractionFollowTheSigns)
{
    // Operands and results are a magnitude with a sign flag: {3, true} is -3.
    struct Case
    {
        std::uint32_t left;
        bool leftNegative;
        char operation;
        std::uint32_t right;
        bool rightNegative;
        std::uint32_t result;
        bool resultNegative;
    };
    // A sum or difference of zero comes out non-negative, even for -3 - -3. The last row lands
    // exactly on the largest leading field, 999999999, and must still succeed.
    const Case cases[] = {
        {3, true, '+', 5, false, 2, false}, {3, false, '+', 5, true, 2, true},
        {3, true, '+', 5, true, 8, true},   {3, false, '-', 3, false, 0, false},
        {3, true, '-', 3, true, 0, false},  {3, true, '-', 5, false, 8, true},
        {5, false, '-', 3, true, 8, false}, {999999998, false, '+', 1, false, 999999999, false},
    };
    for (const Case& c : cases)
    {
        const ZIVSingleFieldInterval left(c.left, c.leftNegative);
        const ZIVSingleFieldInterval right(c.right, c.rightNegative);
        const ZIVSingleFieldInterval result = ('+' == c.operation) ? (left + right) : (left - right);
        SCOPED_TRACE(left.ToString() + c.operation + right.ToString());
        ExpectValue(result, {c.result}, c.resultNegative);
    }

    // The operands meet as totals in the smallest field: 23 months + 1 month = 24 months, which is
    // 2 years 0 months.
    ExpectValue(ZIVYearMonthInterval(1, 11, false) + ZIVYearMonthInterval(0, 1, false), {2, 0}, false);
    ExpectValue(ZIVYearMonthInterval(1, 0, false) - ZIVYearMonthInterval(2, 0, false), {1, 0}, true);
    ExpectValue(ZIVDayHourInterval(1, 23, false) + ZIVDayHourInterval(0, 1, false), {2, 0}, false);
    // 30 minutes - 1440 minutes = -1410 minutes, which splits into 23 hours 30 minutes with a
    // negative sign.
    ExpectValue(ZIVDayMinuteInterval(0, 0, 30, false) - ZIVDayMinuteInterval(1, 0, 0, false), {0, 23, 30}, true);
    // With + a cancelled total is a positive zero, although the left operand is negative. The +=
    // operator behaves differently, as the PlusAssign test pins down.
    ExpectValue(ZIVHourMinuteInterval(1, 30, true) + ZIVHourMinuteInterval(1, 30, false), {0, 0}, false);
}

TEST(ZIVIntervalArithmetic, SumsBeyondTheRangeAreErrorsNotWrappedValues)
{
    // -999999999 - 1 is one step beyond nine digits. The total still fits the field's 32 bits, so
    // the failure comes from the validity check and carries the text of the computed value, not an
    // overflow report.
    ExpectError<SupportException>([] { ZIVSingleFieldInterval(999999999u, true) - ZIVSingleFieldInterval(1u, false); },
                                  "InvalidSingleFieldIntervalValue", {"-1000000000"});
    // Each operand is 11999999999 months; the sum 23999999998 splits into 1999999999 years and 10
    // months, the value named in the error.
    ExpectError<SupportException>(
        [] { ZIVYearMonthInterval(999999999, 11, false) + ZIVYearMonthInterval(999999999, 11, false); },
        "InvalidYearMonthIntervalValue", {"1999999999-10"});
    // At precision 3, .999 + .001 makes a full second, which carries through seconds, minutes and
    // hours into day 1000000000.
    ExpectError<SupportException>(
        []
        { ZIVDaySecondInterval(999999999, 23, 59, 59, 999, false).Add(ZIVDaySecondInterval(0, 0, 0, 0, 1, false), 3); },
        "InvalidDaySecondIntervalValue", {"1000000000 00:00:00"});
    // Operands marked invalid by Set: their total does not fit a leading field at all.
    ExpectOverflow([] { ZIVDayMinuteInterval("x", false) + ZIVDayMinuteInterval("x", false); }, "+");
}

TEST(ZIVIntervalArithmetic, PlusAssign)
{
    ZIVDayHourInterval value(1, 23, false);
    value += ZIVDayHourInterval(0, 1, false);
    ExpectValue(value, {2, 0}, false);

    // Equal totals of opposite signs leave a zero with the right operand's sign.
    ZIVHourMinuteInterval zero(1, 30, false);
    zero += ZIVHourMinuteInterval(1, 30, true);
    ExpectValue(zero, {0, 0}, true);

    // One more month makes 1000000000 years. Unlike +, which reports an invalid value, += reports
    // an overflow under its own name.
    ZIVYearMonthInterval big(999999999, 11, false);
    ExpectOverflow([&] { big += ZIVYearMonthInterval(0, 1, false); }, "+=");
    // The left operand must be unchanged after the failure, so += has to check the range before it
    // stores any field.
    ExpectValue(big, {999999999, 11}, false);
}

TEST(ZIVIntervalArithmetic, TotalsAreSixtyFourBits)
{
    // 60,000 days is more seconds than 32 bits count.
    const ZIVDaySecondInterval days(60000, 0, 0, 0, 0, false);
    // The total is 60000 * 86400 = 5184000000 seconds, above the 32-bit limit of 4294967295.
    ExpectValue(days.Add(ZIVDaySecondInterval(0, 0, 0, 1, 0, false), 0), {60000, 0, 0, 1, 0}, false);
    // Taking off one second borrows through every field down from the days.
    ExpectValue(days.Subtract(ZIVDaySecondInterval(0, 0, 0, 1, 0, false), 0), {59999, 23, 59, 59, 0}, false);
    ExpectValue(days.Multiply(2, 0), {120000, 0, 0, 0, 0}, false);
    ExpectValue(days.Divide(2, 0), {30000, 0, 0, 0, 0}, false);
    // Totals pass 32 bits in the other units too: 2000000 hours are 7200000000 seconds, 400000000
    // years are 4800000000 months and 3000000 days are 4320000000 minutes.
    ExpectValue(ZIVHourSecondInterval(2000000, 0, 0, 0, false).Divide(std::uint64_t{4}, 0), {500000, 0, 0, 0}, false);
    ExpectValue(ZIVYearMonthInterval(400000000, 0, false) / 2, {200000000, 0}, false);
    ExpectValue(ZIVDayMinuteInterval(3000000, 0, 0, false) * 2, {6000000, 0, 0}, false);
}

TEST(ZIVIntervalArithmetic, ProductsOfWholeFieldTypes)
{
    // 18 months * 1.5 = 27 months, which is 2 years 3 months.
    ExpectValue(ZIVYearMonthInterval(1, 6, false) * 1.5, {2, 3}, false);
    ExpectValue(ZIVYearMonthInterval(1, 6, false) * -1, {1, 6}, true);
    ExpectValue(ZIVYearMonthInterval(1, 6, true) * -1, {1, 6}, false);
    ExpectValue(ZIVHourMinuteInterval(1, 30, false) * 2, {3, 0}, false);
    ExpectValue(ZIVHourMinuteInterval(1, 30, false) * 2.5f, {3, 45}, false);
    ExpectValue(ZIVDayHourInterval(1, 0, false) * std::uint64_t{3}, {3, 0}, false);
    ExpectValue(ZIVDayHourInterval(1, 0, false) * std::int8_t{-2}, {2, 0}, true);
    // 10 * 0.25 = 2.5 is cut to 2, not rounded.
    ExpectValue(ZIVSingleFieldInterval(10u, false) * 0.25, {2}, false);
    ExpectValue(ZIVSingleFieldInterval(500000000u, false) * -1, {500000000}, true);

    // A negative double factor flips a single-field zero only when the product is negative.
    ExpectValue(ZIVSingleFieldInterval(0u, false) * -2.0, {0}, false);
    // An integer factor flips the sign by its own sign alone, so 0 * -2 gives a negative zero. The
    // year-month type does the same for a double factor, as the next line shows.
    ExpectValue(ZIVSingleFieldInterval(0u, false) * std::int64_t{-2}, {0}, true);
    ExpectValue(ZIVYearMonthInterval(0u, 0u, false) * -2.0, {0, 0}, true);
}

TEST(ZIVIntervalArithmetic, ProductsBeyondTheRangeOverflow)
{
    // The product 1000000000 is the first value that no longer fits a leading field.
    ExpectOverflow([] { ZIVSingleFieldInterval(500000000u, false) * 2; }, "*");
    ExpectOverflow([] { ZIVSingleFieldInterval(500000000u, false) * 2.0; }, "*");
    // 24 months times this factor doesn't fit 64 bits, so the check must catch the wrap itself,
    // not just test the finished product against the range.
    ExpectOverflow([] { ZIVYearMonthInterval(2, 0, false) * std::numeric_limits<std::uint64_t>::max(); }, "*");
    // The smallest 64-bit integer has no positive counterpart in its own type. Its magnitude is
    // 2^63, and 1440 * 2^63 wraps to exactly 0 in 64 bits, which would look like a valid result.
    ExpectOverflow([] { ZIVDayMinuteInterval(1, 0, 0, false) * std::numeric_limits<std::int64_t>::min(); }, "*");
    // A double outside the integer's range, an infinity or a NaN can't be converted to an integer
    // with a defined result, so the range test must come before the conversion. NaN fails every
    // ordered comparison, so that test must also be phrased to refuse it.
    ExpectOverflow([] { ZIVDayHourInterval(1, 0, false) * 1e300; }, "*");
    ExpectOverflow([] { ZIVDayHourInterval(1, 0, false) * std::numeric_limits<double>::infinity(); }, "*");
    ExpectOverflow([] { ZIVDayHourInterval(1, 0, false) * std::nan(""); }, "*");
    // The operand was marked invalid by its failed parse, so even a factor of 1 must be refused.
    ExpectOverflow([] { ZIVYearMonthInterval("0-12", false) * 1; }, "*");
    ExpectOverflow([] { ZIVSecondInterval(600000000, 0, false).Multiply(2, 3); }, "*");
    ExpectOverflow([] { ZIVSecondInterval(1, 0, false).Multiply(std::numeric_limits<std::uint64_t>::max(), 3); }, "*");
    // The fraction's product carries into the seconds and is checked too.
    ExpectOverflow([] { ZIVSecondInterval(333333333, 500, false).Multiply(3, 3); }, "*");
    // The same seconds without the half give exactly 999999999 and pass, so the failure above
    // comes from the carry alone: 3 * 500 = 1500 thousandths add one second.
    ExpectValue(ZIVSecondInterval(333333333, 0, false).Multiply(3, 3), {999999999, 0}, false);
}

TEST(ZIVIntervalArithmetic, QuotientsOfWholeFieldTypes)
{
    // 24 months / 3 = 8 months; a negative divisor changes only the sign.
    ExpectValue(ZIVYearMonthInterval(2, 0, false) / 3, {0, 8}, false);
    ExpectValue(ZIVYearMonthInterval(2, 0, false) / -3, {0, 8}, true);
    ExpectValue(ZIVDayHourInterval(1, 0, false) / 0.5, {2, 0}, false);
    // Quotients are cut toward zero: -7 / 2 gives -3, not -4.
    ExpectValue(ZIVSingleFieldInterval(7u, true) / std::uint16_t{2}, {3}, true);
    ExpectValue(ZIVSingleFieldInterval(7u, false) / -2.0f, {3}, true);
    ExpectValue(ZIVHourMinuteInterval(0, 1, false) / 2, {0, 0}, false);
}

TEST(ZIVIntervalArithmetic, ZeroDivisorsAndOversizedQuotientsAreErrors)
{
    const ZIVDayHourInterval day(1, 0, false);
    // Division by zero is reported as an overflow of "/" for integers, doubles and exact numerics
    // alike.
    ExpectOverflow([&] { day / 0; }, "/");
    ExpectOverflow([&] { day / std::uint64_t{0}; }, "/");
    ExpectOverflow([&] { day / 0.0; }, "/");
    // -0.0 compares equal to 0.0, but NaN on the next line does not, so a test against zero alone
    // would let NaN through.
    ExpectOverflow([&] { day / -0.0; }, "/");
    ExpectOverflow([&] { day / std::nan(""); }, "/");
    ExpectOverflow([&] { day / ZIVExactNumericType(); }, "/");
    // A divisor below one makes the value grow: 600000000 / 0.5 = 1200000000, too large for the
    // field.
    ExpectOverflow([] { ZIVSingleFieldInterval(600000000u, false) / 0.5; }, "/");
    ExpectOverflow([] { ZIVDayHourInterval(999999999, 0, false) / 1e-300; }, "/");

    const ZIVSecondInterval second(9, 0, false);
    ExpectOverflow([&] { second.Divide(0, 3); }, "/");
    ExpectOverflow([&] { second.Divide(0.0, 3); }, "/");
    ExpectOverflow([&] { second.Divide(ZIVExactNumericType(), 3); }, "/");
    ExpectOverflow([] { ZIVSecondInterval(999999999, 0, false).Divide(0.5, 3); }, "/");
}

TEST(ZIVIntervalArithmetic, AddWithFractions)
{
    struct Case
    {
        ZIVSecondInterval left;
        ZIVSecondInterval right;
        FieldList sum;
        bool sumNegative;
    };
    // The fraction is a raw count in units of the precision given to the operation, so {1, 750} at
    // precision 3 is 1.750 seconds. Rows with opposite signs need whole value and fraction taken
    // together: 5.300 - 5.700 = -0.400 has no whole second left to carry the sign, and 1.250 -
    // 2.500 = -1.250 must borrow.
    const Case cases[] = {
        {ZIVSecondInterval(1, 750, false), ZIVSecondInterval(0, 500, false), {2, 250}, false},
        {ZIVSecondInterval(5, 300, false), ZIVSecondInterval(5, 700, true), {0, 400}, true},
        {ZIVSecondInterval(1, 250, false), ZIVSecondInterval(2, 500, true), {1, 250}, true},
        {ZIVSecondInterval(2, 500, true), ZIVSecondInterval(1, 250, false), {1, 250}, true},
        {ZIVSecondInterval(0, 999, false), ZIVSecondInterval(0, 1, false), {1, 0}, false},
        {ZIVSecondInterval(3, 0, false), ZIVSecondInterval(3, 0, true), {0, 0}, false},
        {ZIVSecondInterval(3, 100, true), ZIVSecondInterval(3, 100, false), {0, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.left.ToString(3, true) + " + " + c.right.ToString(3, true));
        ExpectValue(c.left.Add(c.right, 3), c.sum, c.sumNegative);
        // Subtracting the negated right operand must give the same result as adding it, including
        // the positive sign of a cancelled sum.
        ZIVSecondInterval negated = c.right;
        negated.Negate();
        ExpectValue(c.left.Subtract(negated, 3), c.sum, c.sumNegative);
    }
    ExpectValue(ZIVDaySecondInterval(0, 23, 59, 59, 900, false).Add(ZIVDaySecondInterval(0, 0, 0, 0, 100, false), 3),
                {1, 0, 0, 0, 0}, false);
    // At precision 6 a borrowed second is worth 1000000 units, so one minute minus one unit leaves
    // 59 seconds and 999999.
    ExpectValue(ZIVMinuteSecondInterval(1, 0, 0, false).Subtract(ZIVMinuteSecondInterval(0, 0, 1, false), 6),
                {0, 59, 999999}, false);
}

TEST(ZIVIntervalArithmetic, ProductsWithFractions)
{
    // 3 * 500 = 1500 thousandths, so one second carries and 500 remain.
    ExpectValue(ZIVDaySecondInterval(1, 0, 0, 0, 500, false).Multiply(3, 3), {3, 0, 0, 1, 500}, false);
    ExpectValue(ZIVSecondInterval(600000000, 0, false).Multiply(-1, 3), {600000000, 0}, true);
    ExpectValue(ZIVSecondInterval(600000000, 0, false).Multiply(0.5, 3), {300000000, 0}, false);
    ExpectValue(ZIVSecondInterval(1, 500, false).Multiply(1.5, 3), {2, 250}, false);
    ExpectValue(ZIVHourSecondInterval(0, 0, 1, 500, false).Multiply(-2.0, 3), {0, 0, 3, 0}, true);
    // 2 * 59.6 = 119.2 seconds, which carries into the minutes as 1:59.200.
    ExpectValue(ZIVMinuteSecondInterval(0, 59, 600, false).Multiply(std::uint32_t{2}, 3), {1, 59, 200}, false);
    // A zero product keeps the left operand's sign.
    ZIVSecondInterval negativeZero;
    negativeZero.Negate();
    ExpectValue(negativeZero.Multiply(5, 3), {0, 0}, true);
    // The factor's own sign still counts: a negative zero times a negative factor is a positive
    // zero.
    ExpectValue(negativeZero.Multiply(-5.0, 3), {0, 0}, false);
    // Precisions outside 0..9 are clamped.
    ExpectValue(ZIVSecondInterval(0, 600000000, false).Multiply(2, 40), {1, 200000000}, false);
}

TEST(ZIVIntervalArithmetic, QuotientsWithFractionsCarry)
{
    // The 9 seconds left over by the whole division go into the fraction: 9 * 10^9 / 10 =
    // 900000000. That intermediate value needs more than 32 bits.
    ExpectValue(ZIVSecondInterval(9, 0, false).Divide(10, 9), {0, 900000000}, false);
    // 86401 seconds / 4 = 21600 remainder 1, so 6 hours and 250 thousandths.
    ExpectValue(ZIVDaySecondInterval(1, 0, 0, 1, 0, false).Divide(4, 3), {0, 6, 0, 0, 250}, false);
    ExpectValue(ZIVSecondInterval(1, 0, false).Divide(-3, 3), {0, 333}, true);
    // At precision 0 there is no fraction to take the remainder, so it is dropped.
    ExpectValue(ZIVSecondInterval(1, 0, false).Divide(std::int64_t{3}, 0), {0, 0}, false);
    // Divisors below one or not whole: the fraction of the quotient carries into the seconds.
    ExpectValue(ZIVSecondInterval(1, 600, false).Divide(0.5, 3), {3, 200}, false);
    // 0.900 / 0.25 = 3.600: a value with no whole seconds can still gain some from its fraction.
    ExpectValue(ZIVSecondInterval(0, 900, false).Divide(0.25, 3), {3, 600}, false);
    ExpectValue(ZIVMinuteSecondInterval(0, 59, 500, false).Divide(0.5, 3), {1, 59, 0}, false);
    ExpectValue(ZIVSecondInterval(9, 0, false).Divide(2.5, 3), {3, 600}, false);
    // A fraction of a second or more given to the operation carries as well.
    ExpectValue(ZIVSecondInterval(0, 3000, false).Divide(2, 3), {1, 500}, false);
}

TEST(ZIVIntervalArithmetic, ExactNumericOperands)
{
    ExpectValue(ZIVYearMonthInterval(1, 6, false) * Exact("1.5"), {2, 3}, false);
    ExpectValue(ZIVYearMonthInterval(1, 6, false) * Exact("-1"), {1, 6}, true);
    ExpectValue(ZIVSingleFieldInterval(10u, false) * Exact("-0.25"), {2}, true);
    // A zero keeps its positive sign here, as with a double factor on this type and unlike an
    // integer factor.
    ExpectValue(ZIVSingleFieldInterval(0u, false) * Exact("-3"), {0}, false);
    ExpectValue(ZIVDayHourInterval(2, 0, false) / Exact("3"), {0, 16}, false);
    ExpectValue(ZIVDayHourInterval(2, 0, false) / Exact("-0.5"), {4, 0}, true);
    ExpectOverflow([] { ZIVSingleFieldInterval(600000000u, false) / Exact("0.5"); }, "/");
    ExpectOverflow([] { ZIVSingleFieldInterval(500000000u, false) * Exact("2"); }, "*");

    ExpectValue(ZIVSecondInterval(1, 500, false).Multiply(Exact("2.5"), 3), {3, 750}, false);
    ExpectValue(ZIVSecondInterval(1, 500, false).Multiply(Exact("-2"), 3), {3, 0}, true);
    ExpectValue(ZIVDaySecondInterval(1, 0, 0, 0, 0, false).Multiply(Exact("0.5"), 6), {0, 12, 0, 0, 0}, false);
    ExpectValue(ZIVSecondInterval(9, 0, false).Divide(Exact("10"), 9), {0, 900000000}, false);
    // 3600 / 7 = 514 remainder 2; 514 seconds are 8:34, and 2000 / 7 is cut to 285.
    ExpectValue(ZIVHourSecondInterval(1, 0, 0, 0, false).Divide(Exact("-7"), 3), {0, 8, 34, 285}, true);
    ExpectValue(ZIVSecondInterval(1, 600, false).Divide(Exact("0.5"), 3), {3, 200}, false);
}

TEST(ZIVIntervalArithmetic, TruncateFraction)
{
    // status is the return value of TruncateFraction: 0 when no digit is cut, 6 after a cut in a
    // non-negative value and 5 after a cut in a negative one. The magnitude is always cut toward
    // zero.
    struct Case
    {
        std::uint32_t fraction;
        bool negative;
        std::int16_t precision;
        std::uint32_t result;
        std::int32_t status;
    };
    // A precision above the number of digits present changes nothing. The last row uses the
    // largest 32-bit fraction, ten digits, and drops eight of them to leave 42.
    const Case cases[] = {
        {123456, false, 3, 123, 6},
        {123456, true, 3, 123, 5},
        {123456, false, 6, 123456, 0},
        {123456, false, 9, 123456, 0},
        {0, false, 0, 0, 0},
        // The digits counted are those of the number itself.
        {5, false, 1, 5, 0},
        {5, false, 0, 0, 6},
        {4294967295u, false, 2, 42, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.fraction) + " to " + std::to_string(c.precision));
        ZIVDaySecondInterval value(1, 2, 3, 4, c.fraction, c.negative);
        EXPECT_EQ(c.status, value.TruncateFraction(c.precision));
        // Only the fraction may change; the other fields and the sign stay as they were.
        ExpectValue(value, {1, 2, 3, 4, c.result}, c.negative);
    }
    ZIVSecondInterval second(7, 987, false);
    EXPECT_EQ(6, second.TruncateFraction(1));
    ExpectValue(second, {7, 9}, false);
}
