/*
 * Renders single-field and multi-field SQL intervals as narrow and wide text and checks the text,
 * the length, the posts and the bytes left alone. Functors are built for a fixed capacity,
 * type-erased and run on the raw bytes of a source value. Three outcomes are told apart: the text
 * fits with its terminator; fraction digits are cut, with a truncation post and the shorter
 * length; or the text is refused whole, with an overflow post and the full length. Values whose
 * digits do not fit their column throw instead of posting. The direct writers differ from the
 * functors in taking the capacity from the length cell.
 */
#include "Support/TypedDataWrapper/Conversions/IntervalToCChar.h"

#include "IntervalConversionTestSupport.h"
#include "Support/Exceptions/NumberConversionException.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <gtest/gtest.h>

#include <vector>

namespace Drovo::Support
{
    namespace
    {
        using namespace IntervalConvTest;

        // Builds a functor for char text. in_capacity counts bytes with the terminator, so "10:05"
        // needs 6. in_pad fills the leading field with zeros up to the leading precision; the
        // lower fields get two digits either way.
        template <std::int32_t S>
        AnyFunctor Narrow(std::uint64_t in_lp, std::int16_t in_fp, std::int64_t in_capacity, bool in_pad = false)
        {
            return Erase(SqlToCFunctor<S, ZIV_C_CHAR>(in_lp, in_fp, in_capacity, in_pad));
        }

        // The capacity is in bytes here too, not in code units: "10:05" needs 12 in UTF-16 and 24
        // in UTF-32, terminator included.
        template <std::int32_t S>
        AnyFunctor Wide(std::uint64_t in_lp, std::int16_t in_fp, std::int64_t in_capacity, EncodingType in_encoding,
                        bool in_pad = false)
        {
            return Erase(SqlToCFunctor<S, ZIV_C_WCHAR>(in_lp, in_fp, in_capacity, in_encoding, in_pad));
        }

        // A zero interval that still carries a minus sign. The flag is set after construction, so
        // the result does not depend on how the constructor treats a negative zero.
        ZIVDayHourInterval NegativeZeroDayHour()
        {
            ZIVDayHourInterval value(0, 0, false);
            value.IsNegative = true;
            return value;
        }

        struct NarrowCase
        {
            const char* Name;
            AnyFunctor Call;
            // The object bytes of the interval, so that rows with different interval types share
            // one table.
            std::vector<unsigned char> Source;
            // Null: nothing may be written.
            const char* Text;
            // Bytes without the terminator: those of the written text when it fits or is cut,
            // those of the full text when it is refused.
            std::int64_t Length;
            std::vector<Post> Posts;
        };

        TEST(IntervalToCCharTest, NarrowTextForms)
        {
            // "1 02:03:04.005" has 14 characters and shows the limits. Capacity 15 holds it whole.
            // 14 leaves 13 characters, so one fraction digit goes. With a minus sign, 12 leaves
            // 11, just "-1 02:03:04", so the point goes too. 10 leaves 9, which would cut the
            // seconds, so nothing is written. The truncation info is 1 for the positive value and
            // 0 for the negative one. A fraction counts units of its precision: 5 at precision 3
            // prints as .005. Padding does not count the sign: -5 at leading precision 2 gives
            // -05.
            const std::vector<NarrowCase> cases = {
                {"DAY 5", Narrow<ZIV_SQL_INTERVAL_DAY>(2, 0, 20), Bytes(ZIVSingleFieldInterval(5, false)), "5", 1, {}},
                {"DAY 5 padded",
                 Narrow<ZIV_SQL_INTERVAL_DAY>(2, 0, 20, true),
                 Bytes(ZIVSingleFieldInterval(5, false)),
                 "05",
                 2,
                 {}},
                {"DAY -5 padded",
                 Narrow<ZIV_SQL_INTERVAL_DAY>(2, 0, 20, true),
                 Bytes(ZIVSingleFieldInterval(5, true)),
                 "-05",
                 3,
                 {}},
                {"one leading digit beyond the precision is written whole",
                 Narrow<ZIV_SQL_INTERVAL_DAY>(2, 0, 20, true),
                 Bytes(ZIVSingleFieldInterval(123, false)),
                 "123",
                 3,
                 {}},
                {"a negative leading field as long as its precision",
                 Narrow<ZIV_SQL_INTERVAL_DAY_TO_HOUR>(2, 0, 20),
                 Bytes(ZIVDayHourInterval(99, 23, true)),
                 "-99 23",
                 6,
                 {}},
                {"MONTH 14 stays months",
                 Narrow<ZIV_SQL_INTERVAL_MONTH>(2, 0, 20),
                 Bytes(ZIVSingleFieldInterval(14, false)),
                 "14",
                 2,
                 {}},
                {"YEAR TO MONTH padded",
                 Narrow<ZIV_SQL_INTERVAL_YEAR_TO_MONTH>(3, 0, 20, true),
                 Bytes(ZIVYearMonthInterval(2, 3, false)),
                 "002-03",
                 6,
                 {}},
                {"DAY TO HOUR",
                 Narrow<ZIV_SQL_INTERVAL_DAY_TO_HOUR>(2, 0, 20),
                 Bytes(ZIVDayHourInterval(3, 4, false)),
                 "3 04",
                 4,
                 {}},
                {"DAY TO HOUR negative zero",
                 Narrow<ZIV_SQL_INTERVAL_DAY_TO_HOUR>(2, 0, 20),
                 Bytes(NegativeZeroDayHour()),
                 "-0 00",
                 5,
                 {}},
                {"DAY TO MINUTE",
                 Narrow<ZIV_SQL_INTERVAL_DAY_TO_MINUTE>(2, 0, 20),
                 Bytes(ZIVDayMinuteInterval(1, 2, 3, true)),
                 "-1 02:03",
                 8,
                 {}},
                {"DAY TO SECOND",
                 Narrow<ZIV_SQL_INTERVAL_DAY_TO_SECOND>(2, 3, 15),
                 Bytes(ZIVDaySecondInterval(1, 2, 3, 4, 5, false)),
                 "1 02:03:04.005",
                 14,
                 {}},
                {"HOUR TO MINUTE",
                 Narrow<ZIV_SQL_INTERVAL_HOUR_TO_MINUTE>(2, 0, 6),
                 Bytes(ZIVHourMinuteInterval(10, 5, false)),
                 "10:05",
                 5,
                 {}},
                {"HOUR TO SECOND without fraction digits",
                 Narrow<ZIV_SQL_INTERVAL_HOUR_TO_SECOND>(2, 0, 20),
                 Bytes(ZIVHourSecondInterval(10, 5, 6, 0, false)),
                 "10:05:06",
                 8,
                 {}},
                {"MINUTE TO SECOND",
                 Narrow<ZIV_SQL_INTERVAL_MINUTE_TO_SECOND>(2, 6, 20),
                 Bytes(ZIVMinuteSecondInterval(7, 8, 90, false)),
                 "7:08.000090",
                 11,
                 {}},
                {"SECOND with fp 0",
                 Narrow<ZIV_SQL_INTERVAL_SECOND>(2, 0, 20),
                 Bytes(ZIVSecondInterval(7, 0, false)),
                 "7",
                 1,
                 {}},
                {"SECOND negative padded",
                 Narrow<ZIV_SQL_INTERVAL_SECOND>(4, 2, 20, true),
                 Bytes(ZIVSecondInterval(7, 5, true)),
                 "-0007.05",
                 8,
                 {}},

                {"no seconds and too small: out of range",
                 Narrow<ZIV_SQL_INTERVAL_HOUR_TO_MINUTE>(2, 0, 5),
                 Bytes(ZIVHourMinuteInterval(10, 5, false)),
                 nullptr,
                 5,
                 {Overflow(2)}},
                {"the terminator needs its byte",
                 Narrow<ZIV_SQL_INTERVAL_DAY>(2, 0, 1),
                 Bytes(ZIVSingleFieldInterval(5, false)),
                 nullptr,
                 1,
                 {Overflow(2)}},
                {"fraction digits cut",
                 Narrow<ZIV_SQL_INTERVAL_DAY_TO_SECOND>(2, 3, 14),
                 Bytes(ZIVDaySecondInterval(1, 2, 3, 4, 5, false)),
                 "1 02:03:04.00",
                 13,
                 {Truncation(1)}},
                {"the whole fraction cut from a negative value",
                 Narrow<ZIV_SQL_INTERVAL_DAY_TO_SECOND>(2, 3, 12),
                 Bytes(ZIVDaySecondInterval(1, 2, 3, 4, 5, true)),
                 "-1 02:03:04",
                 11,
                 {Truncation(0)}},
                {"whole seconds never cut",
                 Narrow<ZIV_SQL_INTERVAL_DAY_TO_SECOND>(2, 3, 10),
                 Bytes(ZIVDaySecondInterval(1, 2, 3, 4, 5, false)),
                 nullptr,
                 14,
                 {Overflow(2)}},
                {"a source with seconds but no fraction digits",
                 Narrow<ZIV_SQL_INTERVAL_SECOND>(2, 0, 2),
                 Bytes(ZIVSecondInterval(75, 0, false)),
                 nullptr,
                 2,
                 {Overflow(2)}},
            };
            for (const NarrowCase& c : cases)
            {
                SCOPED_TRACE(c.Name);
                // The length cell starts at 999, far above the capacities in the table, so a
                // functor that took its capacity from the cell would not cut or refuse the small
                // rows. The source length is 0, so the result cannot depend on it.
                const Outcome outcome = Convert(c.Call, c.Source.data(), 0, 999);
                EXPECT_EQ(c.Length, outcome.Length);
                EXPECT_EQ(c.Posts, outcome.Posts);
                if (nullptr == c.Text)
                {
                    EXPECT_TRUE(outcome.Untouched());
                }
                else
                {
                    EXPECT_EQ(std::string(c.Text), outcome.Text());
                    // Text() stops at the terminator; the byte after it must be untouched.
                    EXPECT_EQ(MARKER, outcome.Target[std::strlen(c.Text) + 1]);
                }
            }
        }

        // Capacity 2 is far too small for the 14 characters, yet nothing is posted: without a
        // target the call is a length query. The wide length is 14 * 2 = 28 bytes.
        TEST(IntervalToCCharTest, NullTargetGetsTheFullLengthOnly)
        {
            const std::vector<unsigned char> source = Bytes(ZIVDaySecondInterval(1, 2, 3, 4, 5, false));
            const Outcome narrow = Convert(Narrow<ZIV_SQL_INTERVAL_DAY_TO_SECOND>(2, 3, 2), source.data(), 0, 0, false);
            EXPECT_EQ(14, narrow.Length);
            EXPECT_TRUE(narrow.Posts.empty());
            const Outcome wide =
                Convert(Wide<ZIV_SQL_INTERVAL_DAY_TO_SECOND>(2, 3, 2, ENC_UTF16_LE), source.data(), 0, 0, false);
            EXPECT_EQ(28, wide.Length);
            EXPECT_TRUE(wide.Posts.empty());
        }

        TEST(IntervalToCCharTest, WideTextCountsCodeUnits)
        {
            const std::vector<unsigned char> source = Bytes(ZIVHourMinuteInterval(10, 5, false));
            const std::u16string expected = u"10:05";

            // Five units and the terminator take (5 + 1) * 2 = 12 bytes, an exact fit; the length
            // leaves the terminator out.
            const Outcome fits =
                Convert(Wide<ZIV_SQL_INTERVAL_HOUR_TO_MINUTE>(2, 0, 12, ENC_UTF16_LE), source.data(), 0);
            EXPECT_EQ(10, fits.Length);
            EXPECT_TRUE(fits.Posts.empty());
            // Compares 12 bytes, so the terminator that c_str() supplies is checked with the text.
            // The literal is in host byte order, which equals ENC_UTF16_LE on a little-endian
            // host.
            EXPECT_EQ(0, std::memcmp(fits.Target.data(), expected.c_str(), 12));
            EXPECT_EQ(MARKER, fits.Target[12]);

            // The odd 11th byte cannot hold a unit, so 11 bytes count as five units and leave no
            // room for the terminator. There is no fraction to cut, so the text is refused.
            const Outcome tooSmall =
                Convert(Wide<ZIV_SQL_INTERVAL_HOUR_TO_MINUTE>(2, 0, 11, ENC_UTF16_LE), source.data(), 0);
            EXPECT_EQ(10, tooSmall.Length);
            EXPECT_EQ(std::vector<Post>{Overflow(2)}, tooSmall.Posts);
            EXPECT_TRUE(tooSmall.Untouched());

            const Outcome utf32 =
                Convert(Wide<ZIV_SQL_INTERVAL_HOUR_TO_MINUTE>(2, 0, 24, ENC_UTF32_LE), source.data(), 0);
            EXPECT_EQ(20, utf32.Length);
            const std::u32string expected32 = U"10:05";
            EXPECT_EQ(0, std::memcmp(utf32.Target.data(), expected32.c_str(), 24));
        }

        TEST(IntervalToCCharTest, WideTextCutsOnlyFractionDigits)
        {
            const std::vector<unsigned char> source = Bytes(ZIVSecondInterval(12, 345, true));
            // "-12.345" is 7 units; 6 units of capacity leave 5 characters and the terminator.
            const Outcome cut = Convert(Wide<ZIV_SQL_INTERVAL_SECOND>(2, 3, 12, ENC_UTF16_LE), source.data(), 0);
            EXPECT_EQ(10, cut.Length);
            EXPECT_EQ(std::vector<Post>{Truncation(0)}, cut.Posts);
            const std::u16string expected = u"-12.3";
            EXPECT_EQ(0, std::memcmp(cut.Target.data(), expected.c_str(), 12));

            // 6 bytes are three units, two characters and the terminator, too few for "-12". The
            // text is refused and the length is that of all seven units, 14.
            const Outcome refused = Convert(Wide<ZIV_SQL_INTERVAL_SECOND>(2, 3, 6, ENC_UTF16_LE), source.data(), 0);
            EXPECT_EQ(14, refused.Length);
            EXPECT_EQ(std::vector<Post>{Overflow(2)}, refused.Posts);
            EXPECT_TRUE(refused.Untouched());
        }

        // Calls the writers without a functor. The length cell is read as the capacity and
        // overwritten with the text length, so it must be set anew before each call.
        TEST(IntervalToCCharTest, WritersTakeTheCapacityFromTheLength)
        {
            RecordingListener listener;
            char buffer[8];
            std::int64_t length = sizeof(buffer);
            // Leading precision 2 counts the digits of the 12, not the sign; "-12-11" and its
            // terminator take 7 of the 8 bytes.
            WriteIntervalText(ZIVYearMonthInterval(12, 11, true), buffer, &length, 2, &listener, false);
            EXPECT_EQ(6, length);
            EXPECT_STREQ("-12-11", buffer);
            EXPECT_TRUE(listener.m_posts.empty());

            // The first call left 6 here. Capacity 3 leaves two characters of "1.25", so the point
            // stays as the last one.
            length = 3;
            WriteIntervalText(ZIVSecondInterval(1, 25, false), buffer, &length, 2, 2, &listener, false);
            EXPECT_EQ(2, length);
            EXPECT_STREQ("1.", buffer);
            EXPECT_EQ(std::vector<Post>{Truncation(1)}, listener.m_posts);
        }

        // A value with one field set beyond its range, as a broken source would deliver it.
        template <typename T>
        T WithField(T in_value, std::uint32_t T::*in_field, std::uint32_t in_fieldValue)
        {
            // Sets the field on the finished copy, past the constructor, so the value reaches the
            // functor just as given.
            in_value.*in_field = in_fieldValue;
            return in_value;
        }

        // Holds no expected text, length or post, since these rows all have to fail in the same
        // way.
        struct UnwritableCase
        {
            const char* Name;
            AnyFunctor Call;
            std::vector<unsigned char> Source;
        };

        // A value its column cannot hold is refused whole, never written cut or wrapped: a leading
        // field beyond its precision plus one digit (a negative one beyond its precision), a lower
        // field of 100 or more, a fraction beyond its precision.
        TEST(IntervalToCCharTest, ValuesTheColumnCannotHoldFailWithoutWriting)
        {
            // The capacities of 20 and 40 bytes are ample, so it is the digits that fail. At
            // leading precision 2 a positive value may have three digits, so 1234 fails while
            // NarrowTextForms writes 123. A negative one may have two, so -123 fails. A lower
            // field has two digits, so 100 does not fit. At precision 3 a fraction ends at 999, so
            // 1000 fails.
            const std::vector<UnwritableCase> cases = {
                {"DAY 1234 with leading precision 2", Narrow<ZIV_SQL_INTERVAL_DAY>(2, 0, 20),
                 Bytes(ZIVSingleFieldInterval(1234, false))},
                {"DAY -123 with leading precision 2", Narrow<ZIV_SQL_INTERVAL_DAY>(2, 0, 20, true),
                 Bytes(ZIVSingleFieldInterval(123, true))},
                {"DAY TO HOUR -123 04", Narrow<ZIV_SQL_INTERVAL_DAY_TO_HOUR>(2, 0, 20),
                 Bytes(ZIVDayHourInterval(123, 4, true))},
                {"HOUR TO MINUTE 1000:05 as wide text", Wide<ZIV_SQL_INTERVAL_HOUR_TO_MINUTE>(2, 0, 40, ENC_UTF16_LE),
                 Bytes(ZIVHourMinuteInterval(1000, 5, false))},
                {"DAY TO HOUR with hour 100", Narrow<ZIV_SQL_INTERVAL_DAY_TO_HOUR>(2, 0, 20),
                 Bytes(WithField(ZIVDayHourInterval(1, 2, false), &ZIVDayHourInterval::Hour, 100))},
                {"DAY TO MINUTE with minute 160", Narrow<ZIV_SQL_INTERVAL_DAY_TO_MINUTE>(2, 0, 20),
                 Bytes(WithField(ZIVDayMinuteInterval(1, 2, 3, false), &ZIVDayMinuteInterval::Minute, 160))},
                {"HOUR TO SECOND with second 100", Narrow<ZIV_SQL_INTERVAL_HOUR_TO_SECOND>(2, 0, 20),
                 Bytes(WithField(ZIVHourSecondInterval(1, 2, 3, 0, false), &ZIVHourSecondInterval::Second, 100))},
                {"MINUTE TO SECOND with second 100 as wide text",
                 Wide<ZIV_SQL_INTERVAL_MINUTE_TO_SECOND>(2, 0, 40, ENC_UTF16_LE),
                 Bytes(WithField(ZIVMinuteSecondInterval(1, 2, 0, false), &ZIVMinuteSecondInterval::Second, 100))},
                {"YEAR TO MONTH with month 112", Narrow<ZIV_SQL_INTERVAL_YEAR_TO_MONTH>(2, 0, 20),
                 Bytes(WithField(ZIVYearMonthInterval(1, 2, false), &ZIVYearMonthInterval::Month, 112))},
                {"SECOND with a fraction beyond its precision", Narrow<ZIV_SQL_INTERVAL_SECOND>(2, 3, 20),
                 Bytes(ZIVSecondInterval(1, 1000, false))},
            };
            for (const UnwritableCase& c : cases)
            {
                SCOPED_TRACE(c.Name);
                // Filled by hand instead of through Convert, which hands back its outcome on a
                // normal return: the exception would take the target, the length and the posts
                // with it.
                Outcome outcome;
                outcome.Target.fill(MARKER);
                outcome.Length = 999;
                RecordingListener listener;
                try
                {
                    c.Call(c.Source.data(), 0, outcome.Target.data(), &outcome.Length, &listener);
                    // Reached when the call returns normally, so a missing exception counts as a
                    // failure.
                    ADD_FAILURE() << "converted without failing";
                }
                catch (const NumberConversionInvalidDataException& in_error)
                {
                    EXPECT_EQ("NumToStrConvFailed", in_error.GetMessage().GetMessageKey().GetAsUTF8());
                }
                // The digits must be checked before the first byte is stored; a partial text would
                // show here.
                EXPECT_TRUE(outcome.Untouched());
                // This failure is thrown and not posted as well.
                EXPECT_TRUE(listener.m_posts.empty());
                // The length cell holds the buffer size, as for any refused cell.
                EXPECT_NE(999, outcome.Length);
            }
        }

        TEST(IntervalToCCharTest, KeepsItsSettings)
        {
            // Uses the distinct numbers 4, 3 and 40, so that swapped constructor arguments would
            // show in the getters.
            const SqlToCFunctor<ZIV_SQL_INTERVAL_SECOND, ZIV_C_WCHAR> functor(4, 3, 40, ENC_UTF32_LE, true);
            EXPECT_EQ(4u, functor.GetLeadingPrecision());
            EXPECT_EQ(3, functor.GetSecondsPrecision());
            EXPECT_EQ(40, functor.GetCapacity());
            EXPECT_EQ(ENC_UTF32_LE, functor.GetEncoding());
            EXPECT_TRUE(functor.IsPadLeadingField());
        }
    }
}
