/*
 * Checks the conversion of SQL interval values into the ODBC C interval structure: the value
 * written, the length reported and the diagnostics posted. Table rows pair a type-erased functor
 * with the raw bytes of a source interval; a loop passes them through Convert and compares the
 * resulting Outcome with the row's expectations. Lower fields that do not fit the target are cut
 * toward zero, while a leading field too wide for the target precision is reported yet still
 * written. Further tests repeat one conversion without a target and read back the stored
 * precisions and the interval code mapping.
 */
#include "Support/TypedDataWrapper/Conversions/IntervalToCInterval.h"

#include "IntervalConversionTestSupport.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        using namespace IntervalConvTest;

        // Hides the functor's type behind AnyFunctor, so that rows with different type pairs can
        // share one vector. The default precision of 2 allows leading fields up to 99; a row
        // passes its own value when it tests that limit or needs more room, as 1563 minutes needs
        // 4.
        template <std::int32_t S, std::int32_t C>
        AnyFunctor Functor(std::uint64_t in_targetLeadingPrecision = 2)
        {
            // The second argument is the source leading precision, fixed at 2. Rows such as DAY
            // 123 still expect no post once the target precision is 3, so a source wider than its
            // own precision is not reported.
            return Erase(SqlToCFunctor<S, C>(in_targetLeadingPrecision, 2));
        }

        // One conversion and its complete expected result; an empty Posts list means that no
        // diagnostic may be posted.
        struct Case
        {
            const char* Name;
            AnyFunctor Call;
            std::vector<unsigned char> Source;
            IntervalImage Expected;
            // The flags run in opposite directions: Truncation carries 1 for a positive source and
            // 0 for a negative one, FieldOverflow 0 for positive and 1 for negative. HOUR -49 to
            // DAY at precision 0 therefore expects Truncation(0), then FieldOverflow(1).
            std::vector<Post> Posts;
        };

        // Rows near a boundary come in pairs to show a limit from both sides: 172800 seconds has
        // six digits and passes at precision 6 but overflows at 5, and 2:00.0 drops nothing where
        // 2:00.5 is truncated.
        TEST(IntervalToCIntervalTest, FieldArithmeticAndReports)
        {
            // DaySecond takes the interval code, the sign (1 for negative), then day, hour,
            // minute, second and fraction; YearMonth takes code, sign, year and month. SECOND
            // 90061 is 86400 + 3600 + 60 + 1, hence 1 day 1:01:01. DAY TO SECOND 1 2:03:04 is 1440
            // + 120 + 3 = 1563 minutes and 4 seconds. In the row beyond 32 bits, 999999999 * 86400
            // = 86399999913600 does not fit, so its low 32 bits, 2437787264, are expected along
            // with the overflow post.
            const std::vector<Case> cases = {
                {"HOUR 49 to DAY drops an hour",
                 Functor<ZIV_SQL_INTERVAL_HOUR, ZIV_C_INTERVAL_DAY>(),
                 Bytes(ZIVSingleFieldInterval(49, false)),
                 DaySecond(SQL_IS_DAY, 0, 2),
                 {Truncation(1)}},
                {"HOUR -48 to DAY is whole",
                 Functor<ZIV_SQL_INTERVAL_HOUR, ZIV_C_INTERVAL_DAY>(),
                 Bytes(ZIVSingleFieldInterval(48, true)),
                 DaySecond(SQL_IS_DAY, 1, 2),
                 {}},
                {"HOUR -49 to DAY truncates toward zero",
                 Functor<ZIV_SQL_INTERVAL_HOUR, ZIV_C_INTERVAL_DAY>(),
                 Bytes(ZIVSingleFieldInterval(49, true)),
                 DaySecond(SQL_IS_DAY, 1, 2),
                 {Truncation(0)}},
                {"HOUR 49 to DAY TO HOUR",
                 Functor<ZIV_SQL_INTERVAL_HOUR, ZIV_C_INTERVAL_DAY_TO_HOUR>(),
                 Bytes(ZIVSingleFieldInterval(49, false)),
                 DaySecond(SQL_IS_DAY_TO_HOUR, 0, 2, 1),
                 {}},
                {"SECOND 90061.5 to DAY TO MINUTE",
                 Functor<ZIV_SQL_INTERVAL_SECOND, ZIV_C_INTERVAL_DAY_TO_MINUTE>(),
                 Bytes(ZIVSecondInterval(90061, 5, false)),
                 DaySecond(SQL_IS_DAY_TO_MINUTE, 0, 1, 1, 1),
                 {Truncation(1)}},
                {"SECOND 90061.5 to DAY TO SECOND",
                 Functor<ZIV_SQL_INTERVAL_SECOND, ZIV_C_INTERVAL_DAY_TO_SECOND>(),
                 Bytes(ZIVSecondInterval(90061, 5, false)),
                 DaySecond(SQL_IS_DAY_TO_SECOND, 0, 1, 1, 1, 1, 5),
                 {}},
                {"SECOND 125.5 to MINUTE TO SECOND keeps the fraction",
                 Functor<ZIV_SQL_INTERVAL_SECOND, ZIV_C_INTERVAL_MINUTE_TO_SECOND>(),
                 Bytes(ZIVSecondInterval(125, 5, false)),
                 DaySecond(SQL_IS_MINUTE_TO_SECOND, 0, 0, 0, 2, 5, 5),
                 {}},
                {"DAY 2 to SECOND within precision 6",
                 Functor<ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_SECOND>(6),
                 Bytes(ZIVSingleFieldInterval(2, false)),
                 DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 172800),
                 {}},
                {"DAY 2 to SECOND beyond precision 5 keeps the value",
                 Functor<ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_SECOND>(5),
                 Bytes(ZIVSingleFieldInterval(2, false)),
                 DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, 172800),
                 {FieldOverflow(0)}},
                {"DAY -2 to SECOND beyond precision 5",
                 Functor<ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_SECOND>(5),
                 Bytes(ZIVSingleFieldInterval(2, true)),
                 DaySecond(SQL_IS_SECOND, 1, 0, 0, 0, 172800),
                 {FieldOverflow(1)}},
                {"DAY 2 to HOUR beyond precision 1 keeps the value",
                 Functor<ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_HOUR>(1),
                 Bytes(ZIVSingleFieldInterval(2, false)),
                 DaySecond(SQL_IS_HOUR, 0, 0, 48),
                 {FieldOverflow(0)}},
                {"HOUR -49 to DAY drops an hour, then overflows precision 0",
                 Functor<ZIV_SQL_INTERVAL_HOUR, ZIV_C_INTERVAL_DAY>(0),
                 Bytes(ZIVSingleFieldInterval(49, true)),
                 DaySecond(SQL_IS_DAY, 1, 2),
                 {Truncation(0), FieldOverflow(1)}},
                {"DAY to DAY TO SECOND fills zeros",
                 Functor<ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_DAY_TO_SECOND>(),
                 Bytes(ZIVSingleFieldInterval(7, false)),
                 DaySecond(SQL_IS_DAY_TO_SECOND, 0, 7),
                 {}},
                {"DAY TO SECOND to MINUTE TO SECOND",
                 Functor<ZIV_SQL_INTERVAL_DAY_TO_SECOND, ZIV_C_INTERVAL_MINUTE_TO_SECOND>(4),
                 Bytes(ZIVDaySecondInterval(1, 2, 3, 4, 5, false)),
                 DaySecond(SQL_IS_MINUTE_TO_SECOND, 0, 0, 0, 1563, 4, 5),
                 {}},
                {"DAY TO SECOND to HOUR drops minutes and fraction",
                 Functor<ZIV_SQL_INTERVAL_DAY_TO_SECOND, ZIV_C_INTERVAL_HOUR>(),
                 Bytes(ZIVDaySecondInterval(1, 2, 3, 4, 5, true)),
                 DaySecond(SQL_IS_HOUR, 1, 0, 26),
                 {Truncation(0)}},
                {"MINUTE TO SECOND 2:00.5 to MINUTE drops only a fraction",
                 Functor<ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, ZIV_C_INTERVAL_MINUTE>(),
                 Bytes(ZIVMinuteSecondInterval(2, 0, 5, false)),
                 DaySecond(SQL_IS_MINUTE, 0, 0, 0, 2),
                 {Truncation(1)}},
                {"MINUTE TO SECOND 2:00.0 to MINUTE drops nothing",
                 Functor<ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, ZIV_C_INTERVAL_MINUTE>(),
                 Bytes(ZIVMinuteSecondInterval(2, 0, 0, false)),
                 DaySecond(SQL_IS_MINUTE, 0, 0, 0, 2),
                 {}},
                {"DAY TO HOUR 3 04 to DAY TO SECOND",
                 Functor<ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_C_INTERVAL_DAY_TO_SECOND>(1),
                 Bytes(ZIVDayHourInterval(3, 4, false)),
                 DaySecond(SQL_IS_DAY_TO_SECOND, 0, 3, 4),
                 {}},
                {"a seconds total beyond 32 bits is an overflow",
                 Functor<ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_C_INTERVAL_SECOND>(9),
                 Bytes(ZIVDayHourInterval(999999999, 0, false)),
                 DaySecond(SQL_IS_SECOND, 0, 0, 0, 0, static_cast<std::uint32_t>(999999999ULL * 86400)),
                 {FieldOverflow(0)}},
                {"YEAR TO MONTH 3-7 to MONTH",
                 Functor<ZIV_SQL_INTERVAL_YEAR_TO_MONTH, ZIV_C_INTERVAL_MONTH>(),
                 Bytes(ZIVYearMonthInterval(3, 7, false)),
                 YearMonth(SQL_IS_MONTH, 0, 0, 43),
                 {}},
                {"YEAR TO MONTH 3-7 to YEAR drops months",
                 Functor<ZIV_SQL_INTERVAL_YEAR_TO_MONTH, ZIV_C_INTERVAL_YEAR>(),
                 Bytes(ZIVYearMonthInterval(3, 7, false)),
                 YearMonth(SQL_IS_YEAR, 0, 3, 0),
                 {Truncation(1)}},
                {"MONTH 25 to YEAR TO MONTH",
                 Functor<ZIV_SQL_INTERVAL_MONTH, ZIV_C_INTERVAL_YEAR_TO_MONTH>(),
                 Bytes(ZIVSingleFieldInterval(25, false)),
                 YearMonth(SQL_IS_YEAR_TO_MONTH, 0, 2, 1),
                 {}},
                {"YEAR -4 to MONTH",
                 Functor<ZIV_SQL_INTERVAL_YEAR, ZIV_C_INTERVAL_MONTH>(),
                 Bytes(ZIVSingleFieldInterval(4, true)),
                 YearMonth(SQL_IS_MONTH, 1, 0, 48),
                 {}},
            };
            for (const Case& c : cases)
            {
                // The checks in this loop do not stop at a failure, so the trace is what ties a
                // message to its row.
                SCOPED_TRACE(c.Name);
                // The 3 differs from the expected length, so an outcome that merely echoed it
                // would fail the check for 28.
                const Outcome outcome = Convert(c.Call, c.Source.data(), static_cast<std::int64_t>(c.Source.size()), 3);
                // The length covers the whole structure, a 4-byte type, a sign padded to 4 bytes
                // and five 4-byte fields, even when the target uses a single field.
                EXPECT_EQ(28, outcome.Length);
                EXPECT_EQ(c.Expected, ImageOf(outcome));
                // Comparing the vectors also fixes the number and order of the posts: truncation
                // of the lower fields comes before overflow of the leading one.
                EXPECT_EQ(c.Posts, outcome.Posts);
                // The structure is exactly 28 bytes: nothing beyond it is written.
                EXPECT_EQ(MARKER, outcome.Target[28]);
            }
        }

        struct LeadingCase
        {
            const char* Name;
            AnyFunctor PrecisionTwo;
            AnyFunctor PrecisionThree;
            std::vector<unsigned char> Source;
        };

        // Builds both functors from the same type pair, so the target precision is the sole
        // difference between the two conversions of a row. The name is kept as a pointer and must
        // outlive the row, as a literal does.
        template <std::int32_t S, std::int32_t C>
        LeadingCase Leading(const char* in_name, std::vector<unsigned char> in_source)
        {
            return {in_name, Functor<S, C>(2), Functor<S, C>(3), std::move(in_source)};
        }

        // Every C interval type checks its leading field against the target's leading precision:
        // a three-digit leading field overflows precision 2 and fits precision 3.
        TEST(IntervalToCIntervalTest, EveryTargetChecksItsLeadingPrecision)
        {
            // In the target's unit each leading field must have three digits, be positive and
            // convert without remainder, otherwise an extra or different post would break the
            // exact expectations below. Small sources get there by multiplication: DAY 5 is 120
            // hours, DAY TO HOUR 4 08 is 4 * 24 + 8 = 104 hours, HOUR 2 is 120 minutes, MINUTE 2
            // is 120 seconds and YEAR 9 is 108 months.
            const std::vector<LeadingCase> cases = {
                Leading<ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_DAY>("DAY 123", Bytes(ZIVSingleFieldInterval(123, false))),
                Leading<ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_C_INTERVAL_DAY_TO_HOUR>(
                    "DAY TO HOUR 123 04", Bytes(ZIVDayHourInterval(123, 4, false))),
                Leading<ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_C_INTERVAL_DAY_TO_MINUTE>(
                    "DAY TO HOUR 123 04 to DAY TO MINUTE", Bytes(ZIVDayHourInterval(123, 4, false))),
                Leading<ZIV_SQL_INTERVAL_DAY_TO_SECOND, ZIV_C_INTERVAL_DAY_TO_SECOND>(
                    "DAY TO SECOND 123 01:02:03", Bytes(ZIVDaySecondInterval(123, 1, 2, 3, 0, false))),
                Leading<ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_HOUR>("DAY 5 to HOUR",
                                                                   Bytes(ZIVSingleFieldInterval(5, false))),
                Leading<ZIV_SQL_INTERVAL_HOUR, ZIV_C_INTERVAL_HOUR_TO_MINUTE>(
                    "HOUR 100 to HOUR TO MINUTE", Bytes(ZIVSingleFieldInterval(100, false))),
                Leading<ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_C_INTERVAL_HOUR_TO_SECOND>(
                    "DAY TO HOUR 4 08 to HOUR TO SECOND", Bytes(ZIVDayHourInterval(4, 8, false))),
                Leading<ZIV_SQL_INTERVAL_HOUR, ZIV_C_INTERVAL_MINUTE>("HOUR 2 to MINUTE",
                                                                      Bytes(ZIVSingleFieldInterval(2, false))),
                Leading<ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, ZIV_C_INTERVAL_MINUTE_TO_SECOND>(
                    "MINUTE TO SECOND 100:00", Bytes(ZIVMinuteSecondInterval(100, 0, 0, false))),
                Leading<ZIV_SQL_INTERVAL_MINUTE, ZIV_C_INTERVAL_SECOND>("MINUTE 2 to SECOND",
                                                                        Bytes(ZIVSingleFieldInterval(2, false))),
                Leading<ZIV_SQL_INTERVAL_YEAR, ZIV_C_INTERVAL_YEAR>("YEAR 100",
                                                                    Bytes(ZIVSingleFieldInterval(100, false))),
                Leading<ZIV_SQL_INTERVAL_YEAR, ZIV_C_INTERVAL_MONTH>("YEAR 9 to MONTH",
                                                                     Bytes(ZIVSingleFieldInterval(9, false))),
                Leading<ZIV_SQL_INTERVAL_YEAR_TO_MONTH, ZIV_C_INTERVAL_YEAR_TO_MONTH>(
                    "YEAR TO MONTH 100-01", Bytes(ZIVYearMonthInterval(100, 1, false))),
            };
            for (const LeadingCase& c : cases)
            {
                SCOPED_TRACE(c.Name);
                const Outcome overflow =
                    Convert(c.PrecisionTwo, c.Source.data(), static_cast<std::int64_t>(c.Source.size()));
                EXPECT_EQ(std::vector<Post>{FieldOverflow(0)}, overflow.Posts);
                const Outcome fits =
                    Convert(c.PrecisionThree, c.Source.data(), static_cast<std::int64_t>(c.Source.size()));
                EXPECT_TRUE(fits.Posts.empty());
                // The value is written either way.
                EXPECT_EQ(ImageOf(fits), ImageOf(overflow));
            }
        }

        // Without a target nothing is written, but the value is still checked.
        TEST(IntervalToCIntervalTest, NullTargetReportsTheLengthAndTheResults)
        {
            // 49 hours leave one hour over when turned into days, so there is a diagnostic to
            // observe even though no target receives the 2.
            const std::vector<unsigned char> source = Bytes(ZIVSingleFieldInterval(49, false));
            const Outcome outcome =
                Convert(Functor<ZIV_SQL_INTERVAL_HOUR, ZIV_C_INTERVAL_DAY>(), source.data(), 8, 0, false);
            EXPECT_EQ(28, outcome.Length);
            // This has to be an ASSERT: with no post, Posts[0] below would index an empty vector.
            ASSERT_EQ(1u, outcome.Posts.size());
            EXPECT_EQ("FractionalTrunc", outcome.Posts[0].Key);
            EXPECT_TRUE(outcome.Untouched());
        }

        TEST(IntervalToCIntervalTest, KeepsThePrecisionsItWasGiven)
        {
            // Two different numbers, so that swapped constructor arguments cannot go unnoticed.
            const SqlToCFunctor<ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_SECOND> functor(7, 3);
            EXPECT_EQ(7u, functor.GetTargetLeadingPrecision());
            EXPECT_EQ(3u, functor.GetSourceLeadingPrecision());
            EXPECT_EQ(SQL_IS_MINUTE_TO_SECOND, GetOdbcIntervalCode(ZIV_C_INTERVAL_MINUTE_TO_SECOND));
            EXPECT_EQ(SQL_IS_YEAR, GetOdbcIntervalCode(ZIV_C_INTERVAL_YEAR));
            // A C type that is not an interval yields 0, which cannot be mistaken for an interval,
            // since the ODBC codes start at 1 with SQL_IS_YEAR.
            EXPECT_EQ(0, GetOdbcIntervalCode(ZIV_C_CHAR));
        }
    }
}
