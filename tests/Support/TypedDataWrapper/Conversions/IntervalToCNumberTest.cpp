/*
 * Checks the conversion of SQL interval values into C integers and into the ODBC numeric
 * structure. Table rows send an erased functor and source bytes through Convert, and the Outcome
 * is checked for its posts, its reported length and either the written value or an untouched
 * buffer. A value outside the target's range is refused without a write, whereas a dropped
 * fraction is posted and the shortened value still written. ReadSigned and ValueOf turn the target
 * bytes back into numbers for the comparison. A separate test runs both kinds of target without a
 * buffer.
 */
#include "Support/TypedDataWrapper/Conversions/IntervalToCNumber.h"

#include "IntervalConversionTestSupport.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include <gtest/gtest.h>

#include <vector>

namespace Drovo::Support
{
    namespace
    {
        using namespace IntervalConvTest;

        std::vector<unsigned char> Single(std::uint32_t in_value, bool in_isNegative)
        {
            ZIVSingleFieldInterval value(in_value, false);
            // The sign is assigned after construction so that the bytes carry it for magnitude 0
            // as well; the two HOUR -0 rows depend on that.
            value.IsNegative = in_isNegative;
            return Bytes(value);
        }

        template <std::int32_t S, std::int32_t C>
        AnyFunctor Integer(std::int64_t in_capacity = 8)
        {
            return Erase(SqlToCFunctor<S, C>(in_capacity));
        }

        struct IntegerCase
        {
            const char* Name;
            AnyFunctor Call;
            std::vector<unsigned char> Source;
            // Written value, read as a signed 64-bit number of the target's width; ignored when
            // nothing may be written.
            std::int64_t Value;
            // Bytes the target type occupies, independent of the capacity: it selects how the
            // value is read back and which marker after it must survive.
            std::size_t Width;
            bool Written;
            // Overflow carries 0 for a positive value out of range, 1 for a negative one and 2 for
            // a buffer that is too small; Truncation carries 1 for positive and 0 for negative
            // sources.
            std::vector<Post> Posts;
            // The functor's capacity, which is also the length it reports.
            std::int64_t Length = 8;
        };

        // Sign-extends the value from the given width to 64 bits. Unsigned targets take the same
        // path, so a UTINYINT of 255 reads back as -1, the number its row expects. A width other
        // than 1, 2 or 4 is read as 8 bytes.
        std::int64_t ReadSigned(const Outcome& in_outcome, std::size_t in_width)
        {
            switch (in_width)
            {
                case 1:
                    return in_outcome.As<std::int8_t>();
                case 2:
                    return in_outcome.As<std::int16_t>();
                case 4:
                    return in_outcome.As<std::int32_t>();
                default:
                    return in_outcome.As<std::int64_t>();
            }
        }

        TEST(IntervalToCNumberTest, IntegerTargetsKeepTheirRanges)
        {
            // Signed limits are asymmetric: DAY -128 fits a signed byte while 128 would not.
            // Unsigned targets refuse the sign itself, so HOUR -0 overflows there but is a plain 0
            // in STINYINT. Minus 5 seconds with a fraction is cut toward zero to -5. When the
            // whole seconds are already out of range, as 500 is for one byte, the lost fraction is
            // not posted as well. In the last row a capacity of 2 is below the 4 bytes of SLONG,
            // so even the value 1 is refused.
            const std::vector<IntegerCase> cases = {
                {"DAY 300 above STINYINT",
                 Integer<ZIV_SQL_INTERVAL_DAY, ZIV_C_STINYINT>(),
                 Single(300, false),
                 0,
                 1,
                 false,
                 {Overflow(0)}},
                {"DAY -128 into STINYINT",
                 Integer<ZIV_SQL_INTERVAL_DAY, ZIV_C_STINYINT>(),
                 Single(128, true),
                 -128,
                 1,
                 true,
                 {}},
                {"DAY -129 below STINYINT",
                 Integer<ZIV_SQL_INTERVAL_DAY, ZIV_C_STINYINT>(),
                 Single(129, true),
                 0,
                 1,
                 false,
                 {Overflow(1)}},
                {"TINYINT is signed",
                 Integer<ZIV_SQL_INTERVAL_DAY, ZIV_C_TINYINT>(),
                 Single(127, false),
                 127,
                 1,
                 true,
                 {}},
                {"HOUR -0 into UTINYINT",
                 Integer<ZIV_SQL_INTERVAL_HOUR, ZIV_C_UTINYINT>(),
                 Single(0, true),
                 0,
                 1,
                 false,
                 {Overflow(1)}},
                {"HOUR -0 into STINYINT",
                 Integer<ZIV_SQL_INTERVAL_HOUR, ZIV_C_STINYINT>(),
                 Single(0, true),
                 0,
                 1,
                 true,
                 {}},
                {"UTINYINT 255", Integer<ZIV_SQL_INTERVAL_HOUR, ZIV_C_UTINYINT>(), Single(255, false), -1, 1, true, {}},
                {"MONTH 70000 above USHORT",
                 Integer<ZIV_SQL_INTERVAL_MONTH, ZIV_C_USHORT>(),
                 Single(70000, false),
                 0,
                 2,
                 false,
                 {Overflow(0)}},
                {"SHORT -32768",
                 Integer<ZIV_SQL_INTERVAL_MINUTE, ZIV_C_SHORT>(),
                 Single(32768, true),
                 -32768,
                 2,
                 true,
                 {}},
                {"SSHORT 32768",
                 Integer<ZIV_SQL_INTERVAL_MINUTE, ZIV_C_SSHORT>(),
                 Single(32768, false),
                 0,
                 2,
                 false,
                 {Overflow(0)}},
                {"MONTH 70000 into ULONG",
                 Integer<ZIV_SQL_INTERVAL_MONTH, ZIV_C_ULONG>(),
                 Single(70000, false),
                 70000,
                 4,
                 true,
                 {}},
                {"LONG -999999999",
                 Integer<ZIV_SQL_INTERVAL_YEAR, ZIV_C_LONG>(),
                 Single(999999999, true),
                 -999999999,
                 4,
                 true,
                 {}},
                {"SBIGINT negative",
                 Integer<ZIV_SQL_INTERVAL_YEAR, ZIV_C_SBIGINT>(),
                 Single(999999999, true),
                 -999999999,
                 8,
                 true,
                 {}},
                {"UBIGINT refuses a negative value",
                 Integer<ZIV_SQL_INTERVAL_YEAR, ZIV_C_UBIGINT>(),
                 Single(3, true),
                 0,
                 8,
                 false,
                 {Overflow(1)}},
                {"SECOND fraction dropped",
                 Integer<ZIV_SQL_INTERVAL_SECOND, ZIV_C_SLONG>(),
                 Bytes(ZIVSecondInterval(5, 25, false)),
                 5,
                 4,
                 true,
                 {Truncation(1)}},
                {"negative SECOND fraction dropped",
                 Integer<ZIV_SQL_INTERVAL_SECOND, ZIV_C_SSHORT>(),
                 Bytes(ZIVSecondInterval(5, 25, true)),
                 -5,
                 2,
                 true,
                 {Truncation(0)}},
                {"SECOND out of range reports no truncation",
                 Integer<ZIV_SQL_INTERVAL_SECOND, ZIV_C_UTINYINT>(),
                 Bytes(ZIVSecondInterval(500, 25, false)),
                 0,
                 1,
                 false,
                 {Overflow(0)}},
                {"a buffer below the type's size",
                 Integer<ZIV_SQL_INTERVAL_DAY, ZIV_C_SLONG>(2),
                 Single(1, false),
                 0,
                 4,
                 false,
                 {Overflow(2)},
                 2},
            };
            for (const IntegerCase& c : cases)
            {
                SCOPED_TRACE(c.Name);
                // The source length is given as 0 and full values are still expected, so these
                // conversions do not depend on it. The 999 differs from each row's expected
                // length, so an echo of it would be caught.
                const Outcome outcome = Convert(c.Call, c.Source.data(), 0, 999);
                EXPECT_EQ(c.Posts, outcome.Posts);
                EXPECT_EQ(c.Length, outcome.Length);
                if (c.Written)
                {
                    EXPECT_EQ(c.Value, ReadSigned(outcome, c.Width));
                    // A capacity of 8 leaves room to write too much; the marker right behind the
                    // type's width shows that a 1-byte target did not receive, say, four bytes.
                    EXPECT_EQ(MARKER, outcome.Target[c.Width]);
                }
                else
                {
                    EXPECT_TRUE(outcome.Untouched());
                }
            }
        }

        // Without a target nothing is written, but the value is still checked.
        TEST(IntervalToCNumberTest, NullTargetsReportTheLengthAndTheResults)
        {
            // 300 is out of range for both targets below: a signed byte ends at 127 and
            // NUMERIC(2,0) at 99.
            const std::vector<unsigned char> source = Single(300, false);
            const Outcome integer =
                Convert(Integer<ZIV_SQL_INTERVAL_DAY, ZIV_C_STINYINT>(1), source.data(), 0, 0, false);
            EXPECT_EQ(1, integer.Length);
            ASSERT_EQ(1u, integer.Posts.size());
            EXPECT_EQ("NumericValOutOfRange", integer.Posts[0].Key);
            EXPECT_TRUE(integer.Untouched());
            const Outcome numeric = Convert(Erase(SqlToCFunctor<ZIV_SQL_INTERVAL_DAY, ZIV_C_NUMERIC>(2, 0, 2, 0)),
                                            source.data(), 0, 0, false);
            // 19 is the size of the numeric structure: one byte each for precision, scale and
            // sign, plus 16 for the value.
            EXPECT_EQ(19, numeric.Length);
            ASSERT_EQ(1u, numeric.Posts.size());
            EXPECT_EQ("NumericValOutOfRange", numeric.Posts[0].Key);
            EXPECT_TRUE(numeric.Untouched());
        }

        // Expected content of the numeric structure. When Written is false, Precision, Scale, Sign
        // and Value are not compared.
        struct NumericCase
        {
            const char* Name;
            AnyFunctor Call;
            std::vector<unsigned char> Source;
            bool Written;
            // Not always the precision that was requested: DAY 12 into NUMERIC(5,2) expects
            // precision 2, the leading precision, and scale 0, while the SECOND rows expect the
            // requested pair.
            int Precision;
            int Scale;
            // 1 means positive and 0 negative, the reverse of the sign in the ODBC interval
            // structure.
            int Sign;
            // The magnitude as an integer with the scale applied: 5 seconds at scale 2 is 500.
            unsigned __int128 Value;
            std::vector<Post> Posts;
        };

        // The seconds precision decides what the source's fraction number means: 1234 at precision
        // 6 is .001234, and 25 at precision 2 is .25. A row must pass the precision that matches
        // its source.
        template <std::int32_t S>
        AnyFunctor Numeric(std::int16_t in_precision, std::int16_t in_scale, std::uint64_t in_leadingPrecision = 2,
                           std::int16_t in_secondsPrecision = 6)
        {
            return Erase(
                SqlToCFunctor<S, ZIV_C_NUMERIC>(in_precision, in_scale, in_leadingPrecision, in_secondsPrecision));
        }

        // Rebuilds the number from bytes stored least significant first, walking from the top byte
        // down. Indexing with i - 1 lets the unsigned counter stop at 0 instead of wrapping. Bytes
        // F4 01 followed by zeros give 1, then 1 * 256 + 244 = 500.
        unsigned __int128 ValueOf(const CNumericStruct& in_numeric)
        {
            unsigned __int128 value = 0;
            for (std::size_t i = sizeof(in_numeric.val); i > 0; --i)
            {
                value = (value << 8) | in_numeric.val[i - 1];
            }
            return value;
        }

        TEST(IntervalToCNumberTest, NumericTargets)
        {
            // 999999999 seconds at scale 20 need a factor of 10^20, too large for a 64-bit
            // literal, so it is split into 10^17 and 1000. The cast comes first so that the
            // multiplication runs in 128 bits.
            const unsigned __int128 bigSeconds =
                static_cast<unsigned __int128>(999999999) * 100000000000000000ULL * 1000;
            // SECOND 5.25 at scale 1 becomes 52 and posts the lost digit; 1.5 at scale 8 becomes
            // 150000000. NUMERIC(5,2) leaves three integer digits, so DAY 1234 is refused, and a
            // fraction of 1000 needs four digits where the seconds precision grants three. The
            // widest value is 18 nines times 10^20, which is 38 digits and still below 2^128,
            // about 3.4 * 10^38. At scale 39 one second would be 10^39, which no longer fits.
            const std::vector<NumericCase> cases = {
                {"DAY 12 into NUMERIC(5,2)",
                 Numeric<ZIV_SQL_INTERVAL_DAY>(5, 2),
                 Single(12, false),
                 true,
                 2,
                 0,
                 1,
                 12,
                 {}},
                {"negative DAY", Numeric<ZIV_SQL_INTERVAL_DAY>(5, 2, 4), Single(12, true), true, 4, 0, 0, 12, {}},
                {"DAY 1234 beyond NUMERIC(5,2)",
                 Numeric<ZIV_SQL_INTERVAL_DAY>(5, 2),
                 Single(1234, false),
                 false,
                 0,
                 0,
                 0,
                 0,
                 {Overflow(0)}},
                {"DAY -1234 beyond NUMERIC(5,2)",
                 Numeric<ZIV_SQL_INTERVAL_DAY>(5, 2),
                 Single(1234, true),
                 false,
                 0,
                 0,
                 0,
                 0,
                 {Overflow(1)}},
                {"SECOND 5 into NUMERIC(6,2)",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(6, 2, 2, 2),
                 Bytes(ZIVSecondInterval(5, 0, false)),
                 true,
                 6,
                 2,
                 1,
                 500,
                 {}},
                {"SECOND 5.25 into NUMERIC(6,1)",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(6, 1, 2, 2),
                 Bytes(ZIVSecondInterval(5, 25, false)),
                 true,
                 6,
                 1,
                 1,
                 52,
                 {Truncation(1)}},
                {"SECOND -5.25 into NUMERIC(6,1)",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(6, 1, 2, 2),
                 Bytes(ZIVSecondInterval(5, 25, true)),
                 true,
                 6,
                 1,
                 0,
                 52,
                 {Truncation(0)}},
                {"SECOND 1.001234 into NUMERIC(10,3)",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(10, 3, 2, 6),
                 Bytes(ZIVSecondInterval(1, 1234, false)),
                 true,
                 10,
                 3,
                 1,
                 1001,
                 {Truncation(1)}},
                {"SECOND 1.001234 into NUMERIC(10,6)",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(10, 6, 2, 6),
                 Bytes(ZIVSecondInterval(1, 1234, false)),
                 true,
                 10,
                 6,
                 1,
                 1001234,
                 {}},
                {"SECOND 1.5 with trailing zeros into NUMERIC(10,8)",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(10, 8, 2, 6),
                 Bytes(ZIVSecondInterval(1, 500000, false)),
                 true,
                 10,
                 8,
                 1,
                 150000000,
                 {}},
                {"a fraction longer than its precision",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(10, 3, 2, 3),
                 Bytes(ZIVSecondInterval(1, 1000, false)),
                 false,
                 0,
                 0,
                 0,
                 0,
                 {FieldOverflow(2)}},
                {"SECOND beyond NUMERIC(4,2)",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(4, 2, 2, 2),
                 Bytes(ZIVSecondInterval(123, 0, true)),
                 false,
                 0,
                 0,
                 0,
                 0,
                 {Overflow(1)}},
                {"a scaled value beyond 64 bits",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(38, 20, 9, 6),
                 Bytes(ZIVSecondInterval(999999999, 0, false)),
                 true,
                 38,
                 20,
                 1,
                 bigSeconds,
                 {}},
                {"the widest value fills 38 digits",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(38, 29, 9, 9),
                 Bytes(ZIVSecondInterval(999999999, 999999999, true)),
                 true,
                 38,
                 29,
                 0,
                 static_cast<unsigned __int128>(999999999999999999ULL) * 100000000000000000ULL * 1000,
                 {}},
                // An application may ask for more than the structure's 16 bytes hold: the value is
                // not moved to another scale than the one the structure says.
                {"one second at a scale of 39",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(40, 39, 9, 0),
                 Bytes(ZIVSecondInterval(1, 0, false)),
                 false,
                 0,
                 0,
                 0,
                 0,
                 {Overflow(0)}},
                {"half a second at a scale of 40",
                 Numeric<ZIV_SQL_INTERVAL_SECOND>(41, 40, 9, 1),
                 Bytes(ZIVSecondInterval(0, 5, true)),
                 false,
                 0,
                 0,
                 0,
                 0,
                 {Overflow(1)}},
            };
            for (const NumericCase& c : cases)
            {
                SCOPED_TRACE(c.Name);
                const Outcome outcome = Convert(c.Call, c.Source.data(), 0, 999);
                EXPECT_EQ(c.Posts, outcome.Posts);
                // Checked ahead of the branch because the structure's size is reported for refused
                // values too.
                EXPECT_EQ(19, outcome.Length);
                if (!c.Written)
                {
                    EXPECT_TRUE(outcome.Untouched());
                    continue;
                }
                const CNumericStruct numeric = outcome.As<CNumericStruct>();
                EXPECT_EQ(c.Precision, numeric.precision);
                EXPECT_EQ(c.Scale, numeric.scale);
                EXPECT_EQ(c.Sign, numeric.sign);
                // Compared through EXPECT_TRUE, so a failure shows just false and not the two
                // 128-bit numbers; the trace names the row.
                EXPECT_TRUE(c.Value == ValueOf(numeric));
                EXPECT_EQ(MARKER, outcome.Target[19]);
            }
        }
    }
}
