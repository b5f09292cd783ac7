/*
 * Converts signed and unsigned SQL integers of 8 to 64 bits to single-field C interval structures
 * and checks the bytes, the reported length and the posted overflow. A table binds each value to
 * its functor as a deferred call, so cases with different template arguments share one loop. The
 * expected fields are read by byte offset, which lets year-month and day-second targets use the
 * same five slots. Two further tests cover a call without a target and a functor that holds a
 * seconds precision.
 */
#include "Support/TypedDataWrapper/Conversions/IntegerToCInterval.h"

#include "IntegerConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <sqltypes.h>

using namespace Drovo::Support;
using namespace Drovo::Support::IntegerConversionTest;

namespace
{
    // Binds one conversion as a call without arguments, so that functors of different SQL and C
    // types fit into one IntervalCase table. T is deduced from the argument, which is why the
    // cases spell out the integer type, as in std::int8_t{-128}.
    template <std::int32_t SqlType, std::int32_t CType, typename T>
    std::function<FunctorOutcome()> Interval(T in_value, std::uint64_t in_leadingPrecision)
    {
        // Captures by copy, as the returned call runs after this function's parameters are gone.
        return [=]()
        {
            return RunFunctor(SqlToCFunctor<SqlType, CType>(in_leadingPrecision), in_value, true, 0);
        };
    }

    struct IntervalCase
    {
        const char* m_name;
        std::function<FunctorOutcome()> m_run;
        SQLINTERVAL m_type;
        SQLSMALLINT m_sign;
        std::uint32_t m_fields[5];   // day (or year), hour (or month), minute, second, fraction
        std::int32_t m_overflowInfo; // -1: nothing posted
    };

    // Copies a field out of the raw target bytes with memcpy, which needs neither alignment nor a
    // choice between the union's year-month and day-second members. Offset 8 is the first field,
    // 20 the seconds and 24 the fraction.
    std::uint32_t FieldAt(const FunctorOutcome& in_outcome, std::size_t in_offset)
    {
        std::uint32_t field = 0;
        std::memcpy(&field, in_outcome.m_target.data() + in_offset, sizeof(field));
        return field;
    }
}

// The structure is cleared, typed and signed; the one field holds the magnitude when it fits the
// leading precision and the field limit.
TEST(IntegerToCIntervalTest, SingleFieldIntervals)
{
    // The overflow rows show two separate limits. With leading precision 2, 100 has three digits
    // and leaves the field 0. 5000000000 fits 10 digits but exceeds 999999999; the field then
    // keeps the low 32 bits, 5000000000 - 4294967296 = 705032704, next to the post. The unsigned
    // sources over the limit leave 0 instead. With leading precision 0 even the value 0 has one
    // digit too many.
    const IntervalCase cases[] = {
        {"negative minutes",
         Interval<ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_MINUTE>(std::int32_t{-42}, 2),
         SQL_IS_MINUTE,
         1,
         {0, 0, 42, 0, 0},
         -1},
        {"too many digits",
         Interval<ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_MINUTE>(std::int32_t{100}, 2),
         SQL_IS_MINUTE,
         0,
         {0, 0, 0, 0, 0},
         OVERFLOW_TOO_LARGE},
        {"too many digits, negative",
         Interval<ZIV_SQL_SSMALLINT, ZIV_C_INTERVAL_HOUR>(std::int16_t{-100}, 2),
         SQL_IS_HOUR,
         1,
         {0, 0, 0, 0, 0},
         OVERFLOW_TOO_SMALL},
        {"zero years",
         Interval<ZIV_SQL_UINTEGER, ZIV_C_INTERVAL_YEAR>(std::uint32_t{0}, 2),
         SQL_IS_YEAR,
         0,
         {0, 0, 0, 0, 0},
         -1},
        {"months",
         Interval<ZIV_SQL_UTINYINT, ZIV_C_INTERVAL_MONTH>(std::uint8_t{255}, 3),
         SQL_IS_MONTH,
         0,
         {0, 255, 0, 0, 0},
         -1},
        {"days",
         Interval<ZIV_SQL_USMALLINT, ZIV_C_INTERVAL_DAY>(std::uint16_t{65535}, 5),
         SQL_IS_DAY,
         0,
         {65535, 0, 0, 0, 0},
         -1},
        {"hours",
         Interval<ZIV_SQL_STINYINT, ZIV_C_INTERVAL_HOUR>(std::int8_t{-128}, 3),
         SQL_IS_HOUR,
         1,
         {0, 128, 0, 0, 0},
         -1},
        {"seconds leave the fraction 0",
         Interval<ZIV_SQL_SBIGINT, ZIV_C_INTERVAL_SECOND>(std::int64_t{59}, 2),
         SQL_IS_SECOND,
         0,
         {0, 0, 0, 59, 0},
         -1},
        {"largest field",
         Interval<ZIV_SQL_SBIGINT, ZIV_C_INTERVAL_DAY>(std::int64_t{-999999999}, 9),
         SQL_IS_DAY,
         1,
         {999999999, 0, 0, 0, 0},
         -1},
        {"64-bit above the field limit",
         Interval<ZIV_SQL_SBIGINT, ZIV_C_INTERVAL_DAY>(std::int64_t{5000000000}, 10),
         SQL_IS_DAY,
         0,
         {705032704, 0, 0, 0, 0},
         OVERFLOW_TOO_LARGE},
        {"smallest 32-bit",
         Interval<ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_SECOND>(std::numeric_limits<std::int32_t>::min(), 10),
         SQL_IS_SECOND,
         1,
         {0, 0, 0, 2147483648u, 0},
         OVERFLOW_TOO_SMALL},
        {"unsigned above the limit stays 0",
         Interval<ZIV_SQL_UBIGINT, ZIV_C_INTERVAL_YEAR>(std::uint64_t{1000000000}, 12),
         SQL_IS_YEAR,
         0,
         {0, 0, 0, 0, 0},
         OVERFLOW_TOO_LARGE},
        {"unsigned 32-bit above the limit",
         Interval<ZIV_SQL_UINTEGER, ZIV_C_INTERVAL_MINUTE>(std::uint32_t{4294967295u}, 10),
         SQL_IS_MINUTE,
         0,
         {0, 0, 0, 0, 0},
         OVERFLOW_TOO_LARGE},
        {"leading precision 0",
         Interval<ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_DAY>(std::int32_t{0}, 0),
         SQL_IS_DAY,
         0,
         {0, 0, 0, 0, 0},
         OVERFLOW_TOO_LARGE},
        {"smallest 64-bit",
         Interval<ZIV_SQL_SBIGINT, ZIV_C_INTERVAL_HOUR>(std::numeric_limits<std::int64_t>::min(), 19),
         SQL_IS_HOUR,
         1,
         {0, 0, 0, 0, 0},
         OVERFLOW_TOO_SMALL},
    };
    for (const IntervalCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.m_name);
        const FunctorOutcome outcome = testCase.m_run();
        // 8 bytes for type, sign and padding plus five 4-byte fields make 28, reported on overflow
        // too.
        EXPECT_EQ(28, outcome.m_length);
        const SQL_INTERVAL_STRUCT interval = outcome.TargetAs<SQL_INTERVAL_STRUCT>();
        EXPECT_EQ(testCase.m_type, interval.interval_type);
        EXPECT_EQ(testCase.m_sign, interval.interval_sign);
        // Padding behind the sign is cleared too.
        EXPECT_EQ(0, outcome.m_target[6]);
        EXPECT_EQ(0, outcome.m_target[7]);
        for (std::size_t field = 0; field < 5; ++field)
        {
            EXPECT_EQ(testCase.m_fields[field], FieldAt(outcome, 8 + 4 * field)) << "field " << field;
        }
        // The byte behind the structure must still hold the marker, so nothing was written there.
        EXPECT_EQ(TARGET_MARKER, outcome.m_target[28]);
        if (testCase.m_overflowInfo < 0)
        {
            EXPECT_TRUE(outcome.m_posts.empty());
        }
        else
        {
            EXPECT_TRUE(outcome.PostedOnly("IntervalFieldOverflow", testCase.m_overflowInfo));
            EXPECT_EQ(CONV_INTERVAL_FIELD_OVERFLOW, outcome.m_posts[0].m_state);
        }
    }
}

// A length-only call writes nothing but still checks the value.
TEST(IntegerToCIntervalTest, NullTarget)
{
    // 100000 has six digits against a leading precision of 2, so the overflow is posted although
    // there is no target to write to.
    const FunctorOutcome outcome =
        RunFunctor(SqlToCFunctor<ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_MINUTE>(2), std::int32_t{100000}, false, 0);
    EXPECT_EQ(28, outcome.m_length);
    // Ends the test here when nothing was posted, since the next line indexes the first post.
    ASSERT_EQ(1u, outcome.m_posts.size());
    EXPECT_EQ(CONV_INTERVAL_FIELD_OVERFLOW, outcome.m_posts[0].m_state);
    EXPECT_TRUE(outcome.TargetUntouched());
}

// The seconds precision held for SECOND targets does not put a fraction into an integer.
TEST(IntegerToCIntervalTest, SecondsPrecisionIsKeptButUnused)
{
    // 12345 just fills the leading precision 5, so nothing is posted. The seconds field receives
    // 12345 and the fraction stays 0 in spite of seconds precision 6.
    const SqlToCFunctor<ZIV_SQL_SINTEGER, ZIV_C_INTERVAL_SECOND> functor(5, 6);
    EXPECT_EQ(5u, functor.GetLeadingPrecision());
    EXPECT_EQ(6, functor.GetSecondsPrecision());
    const FunctorOutcome outcome = RunFunctor(functor, std::int32_t{12345});
    EXPECT_TRUE(outcome.m_posts.empty());
    EXPECT_EQ(12345u, FieldAt(outcome, 20));
    EXPECT_EQ(0u, FieldAt(outcome, 24));
}
