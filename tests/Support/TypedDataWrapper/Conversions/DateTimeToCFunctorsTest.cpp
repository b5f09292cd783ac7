/*
 * Checks how date, time and timestamp values are written as narrow text, wide text and C structs.
 * A functor gets the value, a target prefilled with marker bytes, a length and a listener. For
 * text the length brings in the capacity in bytes and takes out the size of the full text; for
 * structs it takes out the struct size. CheckTextCase runs the narrow text rows, while the wide
 * and struct tests inspect the target bytes themselves. The listener's keys separate a value that
 * was cut from one that was refused.
 */
#include "Support/TypedDataWrapper/Conversions/DateTimeToCFunctors.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include "Support/TypedDataWrapper/Conversions/DateTimeToCTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        using DateTimeTest::MarkedTarget;
        using DateTimeTest::PlatformTest;
        using DateTimeTest::RecordingListener;

        const std::string OUT_OF_RANGE = "NumericValOutOfRange";
        const std::string FIELD_OVERFLOW = "DatetimeFieldOverflow";
        const std::string RIGHT_TRUNC = "StrRightTrunc";
        const std::string FRAC_TRUNC = "FractionalTrunc";

        // Assigns the fields without checking them, so the tests can also build dates that do not
        // exist, such as 2023-02-29.
        ZIVDate MakeDate(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day)
        {
            ZIVDate date;
            date.Year = in_year;
            date.Month = in_month;
            date.Day = in_day;
            return date;
        }

        // The fraction counts nanoseconds: 123000000 is .123 of a second. Out-of-range fields are
        // passed on as given.
        ZIVTime MakeTime(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                         std::uint32_t in_fraction)
        {
            ZIVTime time;
            time.Hour = in_hour;
            time.Minute = in_minute;
            time.Second = in_second;
            time.Fraction = in_fraction;
            return time;
        }

        // Like the other two builders it checks nothing, which the row with February 30 and hour
        // 25 relies on.
        ZIVTimestamp MakeTimestamp(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day,
                                   std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                                   std::uint32_t in_fraction)
        {
            ZIVTimestamp value;
            value.Year = in_year;
            value.Month = in_month;
            value.Day = in_day;
            value.Hour = in_hour;
            value.Minute = in_minute;
            value.Second = in_second;
            value.Fraction = in_fraction;
            return value;
        }

        // One narrow text case: the value written (empty: nothing written), the length reported and
        // the keys posted.
        struct TextCase
        {
            const char* m_name;
            // The capacity in bytes, with the terminator counted; it may be negative.
            std::int64_t m_capacity;
            std::string m_text;
            // The length of the full text without its terminator, even where the written text was
            // cut. For an invalid value it equals the capacity, because the length is then left as
            // it came.
            std::int64_t m_length;
            std::vector<std::string> m_keys;
        };

        // Runs one row on a fresh target and listener, so rows do not influence each other and may
        // be reordered freely.
        template <typename Functor, typename Value>
        void CheckTextCase(const Functor& in_functor, const Value& in_value, const TextCase& in_case)
        {
            SCOPED_TRACE(in_case.m_name);
            MarkedTarget target;
            RecordingListener listener;
            // The same variable carries the capacity in and the text length out, so it has to be
            // set again before every call.
            std::int64_t length = in_case.m_capacity;
            in_functor(&in_value, sizeof(in_value), target.Data(), &length, &listener);
            EXPECT_EQ(in_case.m_length, length);
            EXPECT_EQ(in_case.m_keys, listener.Keys());
            if (in_case.m_text.empty())
            {
                // A refused text must leave the marker bytes alone, without even an empty string
                // being written.
                EXPECT_TRUE(target.Untouched());
            }
            else
            {
                EXPECT_EQ(in_case.m_text, target.Text());
                // Nothing beyond the capacity.
                const std::size_t capacity = static_cast<std::size_t>(in_case.m_capacity);
                // The cast is confined to this branch because a negative capacity would turn into
                // a huge index. The rows that expect text have a positive capacity, and the byte
                // at that index is the first one the functor may not touch.
                EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[capacity]);
            }
            for (const DateTimeTest::Posted& posted : listener.m_posts)
            {
                if (OUT_OF_RANGE == posted.m_key)
                {
                    // Text has no direction in which it overflows, so the post must say unknown
                    // rather than too large or too small.
                    EXPECT_EQ(OVERFLOW_UNKNOWN, posted.m_overflowInfo);
                }
            }
        }

        TEST(DateTimeToCFunctorsTest, DateToCharCases)
        {
            const SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_CHAR, void> functor;
            // Ten characters plus the terminator need exactly 11 bytes. With 10 the date is
            // refused as a whole, since a date is not shortened.
            CheckTextCase(functor, MakeDate(2024, 2, 29), {"fits", 11, "2024-02-29", 10, {}});
            CheckTextCase(functor, MakeDate(2024, 2, 29), {"no room for the terminator", 10, "", 10, {OUT_OF_RANGE}});
            // The sign comes on top of the four year digits, so the text grows to 11 characters
            // and needs 12 bytes.
            CheckTextCase(functor, MakeDate(-44, 3, 15), {"negative year", 12, "-0044-03-15", 11, {}});
            CheckTextCase(functor, MakeDate(1, 1, 1), {"small year padded", 20, "0001-01-01", 10, {}});
            // 2023 is no leap year. The check comes before any length is reported, which is why
            // the 40 survives.
            CheckTextCase(functor, MakeDate(2023, 2, 29),
                          {"invalid date keeps the length", 40, "", 40, {FIELD_OVERFLOW}});
            CheckTextCase(functor, MakeDate(0, 1, 1), {"year zero is invalid", 40, "", 40, {FIELD_OVERFLOW}});
            // A negative capacity is treated as no room at all, yet the needed length of 10 is
            // still reported.
            CheckTextCase(functor, MakeDate(2024, 2, 29),
                          {"negative capacity holds nothing", -40, "", 10, {OUT_OF_RANGE}});
        }

        TEST(DateTimeToCFunctorsTest, DateToCharWithoutTerminatorNeedsNoRoomForIt)
        {
            MarkedTarget target;
            RecordingListener listener;
            std::int64_t length = 10;
            // The last argument turns the terminator off, so 10 bytes are enough here, where the
            // functor in DateToCharCases refuses them.
            DateTimeTypesConversion::ConvertDateToChar(2024, 2, 29, reinterpret_cast<char*>(target.Data()), &length,
                                                       &listener, false);
            EXPECT_EQ(10, length);
            EXPECT_TRUE(listener.m_posts.empty());
            EXPECT_EQ("2024-02-29", std::string(target.m_bytes.begin(), target.m_bytes.begin() + 10));
            // The byte after the text keeps its marker, which shows that no terminator was
            // written.
            EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[10]);
        }

        TEST(DateTimeToCFunctorsTest, NullTextTargetsReportTheLengthOnly)
        {
            RecordingListener listener;
            std::int64_t length = 0;
            const ZIVDate date = MakeDate(2024, 2, 29);
            SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_CHAR, void>{}(&date, 6, nullptr, &length, &listener);
            EXPECT_EQ(10, length);

            const ZIVTime time = MakeTime(10, 20, 30, 5);
            length = 0;
            // The 5 nanoseconds vanish at precision 3, but the fraction is not zero and so it
            // still counts as shown: 8 characters, the point and 3 digits make 12. Nothing is
            // posted for the lost digits without a target.
            SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>{3, false}(&time, 12, nullptr, &length, &listener);
            EXPECT_EQ(12, length);

            // Even a capacity that could not have held the text posts nothing.
            const ZIVTimestamp timestamp = MakeTimestamp(2024, 1, 2, 3, 4, 5, 500000000);
            length = 0;
            // 19 characters for date and time, the point and one digit make 21.
            SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void>{1, false}(&timestamp, 16, nullptr, &length,
                                                                              &listener);
            EXPECT_EQ(21, length);
            // The listener was shared by the three calls, so this covers all of them.
            EXPECT_TRUE(listener.m_posts.empty());
        }

        TEST(DateTimeToCFunctorsTest, TimeToCharCases)
        {
            const ZIVTime zeroFraction = MakeTime(10, 20, 30, 0);
            // The constructor takes the precision and a flag that keeps a zero fraction visible.
            // Without the flag the point goes too, leaving 8 characters instead of 12.
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>(3, false), zeroFraction,
                          {"zero fraction hidden", 20, "10:20:30", 8, {}});
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>(3, true), zeroFraction,
                          {"zero fraction kept", 20, "10:20:30.000", 12, {}});
            // Precision 0 wins over the flag: there is no point, and the 5 nanoseconds that are
            // lost are not reported.
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>(0, true), MakeTime(10, 20, 30, 5),
                          {"precision 0 shows no fraction", 20, "10:20:30", 8, {}});
            // 13 bytes hold the whole text, so the post is due to the precision: the digits 456789
            // are not zero and get lost.
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>(3, false), MakeTime(10, 20, 30, 123456789),
                          {"digits beyond the precision", 13, "10:20:30.123", 12, {RIGHT_TRUNC}});
            // Seconds up to 61 pass the validity check. Nine digits show the whole fraction, so
            // nothing is lost.
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>(9, false), MakeTime(23, 59, 61, 999999999),
                          {"leap second, nine digits", 19, "23:59:61.999999999", 18, {}});

            const SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void> p6(6, false);
            // 12 bytes leave 11 characters after the terminator, which ends the text after two
            // fraction digits. The lost 3 is reported, and the length stays that of the full text:
            // 8 + 1 + 6 = 15.
            CheckTextCase(p6, MakeTime(10, 20, 30, 123000000),
                          {"fraction cut to fit", 12, "10:20:30.12", 15, {RIGHT_TRUNC}});
            // The same cut removes only zeros here, so the shortened text has the same value and
            // nothing is posted.
            CheckTextCase(p6, MakeTime(10, 20, 30, 120000000), {"only zeros cut", 12, "10:20:30.12", 15, {}});
            // 10 bytes leave room for 9 characters. The ninth would be a bare point, so it is
            // dropped along with the digits.
            CheckTextCase(p6, MakeTime(10, 20, 30, 123000000),
                          {"whole fraction cut", 10, "10:20:30", 15, {RIGHT_TRUNC}});
            CheckTextCase(p6, MakeTime(10, 20, 30, 0), {"zero fraction not shown fits", 9, "10:20:30", 8, {}});
            // A fraction to show raises the minimum by one byte: the row with 10 bytes above gets
            // its seconds, and 9 bytes are refused, although 9 suffice when the fraction is
            // hidden.
            CheckTextCase(p6, MakeTime(10, 20, 30, 123000000), {"no room for the seconds", 9, "", 15, {OUT_OF_RANGE}});
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>(3, false), zeroFraction,
                          {"text plus terminator needs 9", 8, "", 8, {OUT_OF_RANGE}});
            // Hour 24 is refused, and so is a fraction of 1000000000, which would be a full
            // second. Both leave the length alone.
            CheckTextCase(p6, MakeTime(24, 0, 0, 0), {"invalid hour keeps the length", 30, "", 30, {FIELD_OVERFLOW}});
            CheckTextCase(p6, MakeTime(1, 0, 0, 1000000000), {"invalid fraction", 30, "", 30, {FIELD_OVERFLOW}});
        }

        TEST(DateTimeToCFunctorsTest, TimestampToCharCases)
        {
            const ZIVTimestamp half = MakeTimestamp(2024, 1, 2, 3, 4, 5, 500000000);
            const SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void> p1(1, false);
            // This source shows one fraction digit: 19 characters, the point and the digit make
            // 21, so 22 bytes would be the exact fit.
            CheckTextCase(p1, half, {"fits", 30, "2024-01-02 03:04:05.5", 21, {}});
            // The only fraction digit gives way; the cut is reported rather than passed off as whole.
            CheckTextCase(p1, half, {"fraction dropped", 21, "2024-01-02 03:04:05", 21, {RIGHT_TRUNC}});
            // As with times, a shown fraction needs one byte more than the cut text itself: 21
            // bytes give the seconds, 20 give nothing.
            CheckTextCase(p1, half, {"no room for the seconds", 20, "", 21, {OUT_OF_RANGE}});
            CheckTextCase(p1, half, {"negative capacity", -30, "", 21, {OUT_OF_RANGE}});

            const SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void> p3(3, false);
            // Unlike a time, a timestamp posts nothing for the digits beyond its precision; 456789
            // is dropped silently.
            CheckTextCase(p3, MakeTimestamp(2024, 1, 2, 3, 4, 5, 123456789),
                          {"digits beyond the precision are not asked for", 24, "2024-01-02 03:04:05.123", 23, {}});
            // 23 bytes hold 22 characters, so the third digit falls away. It is a 3 here and is
            // reported; in the next row it is a 0 and is not.
            CheckTextCase(p3, MakeTimestamp(2024, 1, 2, 3, 4, 5, 123456789),
                          {"one digit cut", 23, "2024-01-02 03:04:05.12", 23, {RIGHT_TRUNC}});
            CheckTextCase(p3, MakeTimestamp(2024, 1, 2, 3, 4, 5, 120000000),
                          {"zero digit cut", 23, "2024-01-02 03:04:05.12", 23, {}});
            CheckTextCase(p3, MakeTimestamp(2024, 1, 2, 3, 4, 5, 0),
                          {"zero fraction hidden", 20, "2024-01-02 03:04:05", 19, {}});
            // The flag brings the point and three zeros back, taking the text from 19 to 23
            // characters.
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void>(3, true),
                          MakeTimestamp(2024, 1, 2, 3, 4, 5, 0),
                          {"zero fraction kept", 24, "2024-01-02 03:04:05.000", 23, {}});
            // The minus sign makes 20 characters, and 21 bytes hold them with the terminator.
            CheckTextCase(p3, MakeTimestamp(-1, 12, 31, 23, 59, 59, 0),
                          {"negative year", 21, "-0001-12-31 23:59:59", 20, {}});
            // Timestamps are formatted without a validity check.
            CheckTextCase(p3, MakeTimestamp(2023, 2, 30, 25, 0, 0, 0),
                          {"unchecked fields", 20, "2023-02-30 25:00:00", 19, {}});
        }

        // Every field keeps its width: small years and fields are padded with zeros, and the
        // fraction shows its leading zeros up to the precision.
        TEST(DateTimeToCFunctorsTest, TimestampFieldsKeepTheirWidths)
        {
            const SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void> p6(6, false);
            // 1000 nanoseconds are one microsecond, the last of the six digits; without the
            // leading zeros it would read as a tenth of a second.
            CheckTextCase(p6, MakeTimestamp(999, 1, 2, 3, 4, 5, 1000),
                          {"year below 1000", 30, "0999-01-02 03:04:05.000001", 26, {}});
            CheckTextCase(p6, MakeTimestamp(9999, 12, 31, 23, 59, 59, 999999000),
                          {"largest fields", 30, "9999-12-31 23:59:59.999999", 26, {}});
            CheckTextCase(p6, MakeTimestamp(7, 10, 9, 0, 0, 0, 0), {"midnight", 30, "0007-10-09 00:00:00", 19, {}});
            // At precision 9 the lowest nanosecond is still visible: 19 + 1 + 9 = 29 characters.
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void>(9, false),
                          MakeTimestamp(1970, 1, 1, 0, 0, 0, 5),
                          {"nine fraction digits", 40, "1970-01-01 00:00:00.000000005", 29, {}});
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_CHAR, void>(), MakeDate(45, 6, 7),
                          {"date of a small year", 11, "0045-06-07", 10, {}});
            // 40000000 nanoseconds are .04 of a second, so a zero has to come before the 4.
            CheckTextCase(SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR, void>(6, false), MakeTime(1, 2, 3, 40000000),
                          {"time with a fraction", 20, "01:02:03.040000", 15, {}});
        }

        TEST(DateTimeToCFunctorsTest, TimestampFieldWiderThanItsTextThrows)
        {
            // The year takes five digits where the text has room for four. The capacity of 40 is
            // ample, so the failure cannot come from the target.
            const ZIVTimestamp value = MakeTimestamp(10000, 1, 1, 0, 0, 0, 0);
            MarkedTarget target;
            RecordingListener listener;
            std::int64_t length = 40;
            const SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void> functor(0, false);
            try
            {
                functor(&value, 16, target.Data(), &length, &listener);
                // Reached only if no exception was thrown; without it the test would pass in that
                // case.
                FAIL() << "a five-digit year was formatted";
            }
            catch (const ErrorException& exception)
            {
                // This failure arrives as an exception and not as a post to the listener, so
                // callers of the functor have to expect both.
                EXPECT_EQ("NumToStrConvFailed", exception.GetMessage().GetMessageKey().GetAsUTF8());
            }
        }

        // Gives the wide text tests the PlatformTest fixture, which the narrow text and struct
        // tests do without.
        class DateTimeToWideTest : public PlatformTest
        {
        };

        TEST_F(DateTimeToWideTest, DateToWideText)
        {
            const ZIVDate date = MakeDate(2024, 2, 29);
            const SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_WCHAR, void> functor(ENC_UTF16_LE);
            {
                MarkedTarget target;
                RecordingListener listener;
                // Wide capacities and lengths are bytes as well: 10 units of 2 bytes make 20, and
                // the terminator takes 2 more.
                std::int64_t length = 22;
                functor(&date, 6, target.Data(), &length, &listener);
                EXPECT_EQ(20, length);
                bool terminated = false;
                EXPECT_EQ("2024-02-29", target.Utf16Text(10, terminated));
                EXPECT_TRUE(terminated);
                EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[22]);
                EXPECT_TRUE(listener.m_posts.empty());
            }
            {
                // One byte short: the capacity is zeroed and nothing else is touched.
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 21;
                functor(&date, 6, target.Data(), &length, &listener);
                EXPECT_EQ(20, length);
                // This differs from narrow text, where a refused target keeps its old content. All
                // 21 bytes are zero, including the odd last one.
                EXPECT_TRUE(target.ZeroUpTo(21));
                EXPECT_EQ(std::vector<std::string>{OUT_OF_RANGE}, listener.Keys());
            }
            {
                RecordingListener listener;
                std::int64_t length = 0;
                SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_WCHAR, void>{ENC_UTF32_LE}(&date, 6, nullptr, &length,
                                                                                  &listener);
                // Four bytes for each of the 10 characters; the terminator is not part of the
                // reported length.
                EXPECT_EQ(40, length);
                EXPECT_TRUE(listener.m_posts.empty());
            }
        }

        TEST_F(DateTimeToWideTest, DateToBigEndianWideText)
        {
            const ZIVDate date = MakeDate(2024, 2, 29);
            MarkedTarget target;
            RecordingListener listener;
            std::int64_t length = 22;
            SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_WCHAR, void>{ENC_UTF16_BE}(&date, 6, target.Data(), &length,
                                                                              &listener);
            EXPECT_EQ(20, length);
            // Big-endian puts the high byte first, so the character 2 is a zero byte followed by
            // its ASCII code. The terminator is two zero bytes at 20 and 21, where the marker
            // stood before.
            EXPECT_EQ(0, target.m_bytes[0]);
            EXPECT_EQ('2', target.m_bytes[1]);
            EXPECT_EQ(0, target.m_bytes[20]);
            EXPECT_EQ(0, target.m_bytes[21]);
        }

        TEST_F(DateTimeToWideTest, TimeToWideTextArrivesWholeOrNotAtAll)
        {
            const ZIVTime time = MakeTime(10, 20, 30, 123000000);
            const SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_WCHAR, void> functor(3, ENC_UTF16_LE, false);
            {
                MarkedTarget target;
                RecordingListener listener;
                // 12 characters take 24 bytes and the terminator 2, so 26 is the exact fit.
                std::int64_t length = 26;
                functor(&time, 12, target.Data(), &length, &listener);
                EXPECT_EQ(24, length);
                bool terminated = false;
                EXPECT_EQ("10:20:30.123", target.Utf16Text(12, terminated));
                EXPECT_TRUE(terminated);
                EXPECT_TRUE(listener.m_posts.empty());
            }
            {
                MarkedTarget target;
                RecordingListener listener;
                // One byte less loses everything. Narrow text would give up fraction digits here,
                // but wide text is not shortened.
                std::int64_t length = 25;
                functor(&time, 12, target.Data(), &length, &listener);
                EXPECT_EQ(24, length);
                EXPECT_TRUE(target.ZeroUpTo(25));
                // Stops the test before back() is called on an empty list. Only the last post is
                // compared, so earlier ones are permitted.
                ASSERT_FALSE(listener.m_posts.empty());
                EXPECT_EQ(OUT_OF_RANGE, listener.m_posts.back().m_key);
            }
            {
                // Not even the seconds fit: the narrow writer refuses and the length stays as it came.
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 10;
                functor(&time, 12, target.Data(), &length, &listener);
                EXPECT_EQ(10, length);
                EXPECT_TRUE(target.Untouched());
                EXPECT_EQ(std::vector<std::string>{OUT_OF_RANGE}, listener.Keys());
            }
            {
                RecordingListener listener;
                std::int64_t length = 0;
                functor(&time, 12, nullptr, &length, &listener);
                // A null target gets the length of the whole text, even though the length came in
                // as 0.
                EXPECT_EQ(24, length);
                EXPECT_TRUE(listener.m_posts.empty());
            }
            {
                // Minute 60 is invalid. The check runs without a target too, and the length keeps
                // the 77 it came with.
                const ZIVTime invalid = MakeTime(10, 60, 0, 0);
                RecordingListener listener;
                std::int64_t length = 77;
                functor(&invalid, 12, nullptr, &length, &listener);
                EXPECT_EQ(77, length);
                EXPECT_EQ(std::vector<std::string>{FIELD_OVERFLOW}, listener.Keys());
            }
        }

        TEST_F(DateTimeToWideTest, TimestampToWideText)
        {
            const ZIVTimestamp value = MakeTimestamp(2024, 1, 2, 3, 4, 5, 500000000);
            const SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_WCHAR, void> functor(1, ENC_UTF16_LE, false);
            {
                MarkedTarget target;
                RecordingListener listener;
                // 21 characters take 42 bytes, and the terminator brings it to 44.
                std::int64_t length = 44;
                functor(&value, 16, target.Data(), &length, &listener);
                EXPECT_EQ(42, length);
                bool terminated = false;
                EXPECT_EQ("2024-01-02 03:04:05.5", target.Utf16Text(21, terminated));
                EXPECT_TRUE(terminated);
                EXPECT_TRUE(listener.m_posts.empty());
            }
            {
                MarkedTarget target;
                RecordingListener listener;
                // At 43 bytes the text is not cut to its seconds, as the narrow functor would do;
                // the target is zeroed and the full length reported.
                std::int64_t length = 43;
                functor(&value, 16, target.Data(), &length, &listener);
                EXPECT_EQ(42, length);
                EXPECT_TRUE(target.ZeroUpTo(43));
                EXPECT_EQ(std::vector<std::string>{OUT_OF_RANGE}, listener.Keys());
            }
            {
                RecordingListener listener;
                std::int64_t length = 0;
                functor(&value, 16, nullptr, &length, &listener);
                EXPECT_EQ(42, length);
                EXPECT_TRUE(listener.m_posts.empty());
            }
        }

        TEST(DateTimeToCFunctorsTest, DateToTimestampStructIsMidnight)
        {
            const ZIVDate date = MakeDate(-5, 12, 31);
            MarkedTarget target;
            RecordingListener listener;
            // Struct targets do not read the length as a capacity: it comes in as 0 and the struct
            // is still written.
            std::int64_t length = 0;
            SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_TIMESTAMP, void>{}(&date, 6, target.Data(), &length, &listener);
            // Six fields of 2 bytes and a 4-byte fraction make 16.
            EXPECT_EQ(16, length);
            const CTimestampStruct result = target.As<CTimestampStruct>();
            EXPECT_EQ(-5, result.year);
            EXPECT_EQ(12, result.month);
            EXPECT_EQ(31, result.day);
            EXPECT_EQ(0, result.hour + result.minute + result.second);
            EXPECT_EQ(0u, result.fraction);
            // The first byte after the struct must still hold its marker.
            EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[16]);
            EXPECT_TRUE(listener.m_posts.empty());
        }

        TEST(DateTimeToCFunctorsTest, TimeToTimeStruct)
        {
            const SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIME, void> functor;
            {
                // The time struct has no field for a fraction, so even 5 nanoseconds have to be
                // reported.
                const ZIVTime time = MakeTime(10, 20, 30, 5);
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                functor(&time, 12, target.Data(), &length, &listener);
                EXPECT_EQ(6, length);
                const CTimeStruct result = target.As<CTimeStruct>();
                EXPECT_EQ(10, result.hour);
                EXPECT_EQ(20, result.minute);
                EXPECT_EQ(30, result.second);
                // Stops the test if the count differs, since the next lines read element 0.
                ASSERT_EQ(1u, listener.m_posts.size());
                EXPECT_EQ(FRAC_TRUNC, listener.m_posts[0].m_key);
                EXPECT_EQ(TRUNCATION_ROUNDED_DOWN, listener.m_posts[0].m_truncationInfo);
            }
            {
                const ZIVTime time = MakeTime(25, 0, 0, 0);
                MarkedTarget target;
                RecordingListener listener;
                // 99 is no struct size, so it shows that an invalid hour leaves the length alone
                // just as it leaves the target.
                std::int64_t length = 99;
                functor(&time, 12, target.Data(), &length, &listener);
                EXPECT_EQ(99, length);
                EXPECT_TRUE(target.Untouched());
                EXPECT_EQ(std::vector<std::string>{FIELD_OVERFLOW}, listener.Keys());
            }
        }

        TEST(DateTimeToCFunctorsTest, TimeToTimestampStructTakesTodaysLocalDate)
        {
            const ZIVTime time = MakeTime(8, 0, 0, 123456789);
            MarkedTarget target;
            RecordingListener listener;
            std::int64_t length = 0;

            // Reads the local date the same way before and after the conversion. Midnight may pass
            // in between, and a single reading would then make the test fail now and then.
            const auto today = []
            {
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_r(&now, &local);
                return local;
            };
            const std::tm before = today();
            // The precision of 3 cuts the fraction from 123456789 to 123000000, which is what the
            // FractionalTrunc post below reports.
            SqlToCFunctor<ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIMESTAMP, void>{3}(&time, 12, target.Data(), &length,
                                                                            &listener);
            const std::tm after = today();

            EXPECT_EQ(16, length);
            const CTimestampStruct result = target.As<CTimestampStruct>();
            // std::tm counts years from 1900 and months from 0, so both are shifted before the
            // comparison.
            const bool isBefore = (before.tm_year + 1900 == result.year) && (before.tm_mon + 1 == result.month) &&
                                  (before.tm_mday == result.day);
            const bool isAfter = (after.tm_year + 1900 == result.year) && (after.tm_mon + 1 == result.month) &&
                                 (after.tm_mday == result.day);
            // Either reading may match: if the day changed meanwhile, the functor may have seen
            // the old date or the new one.
            EXPECT_TRUE(isBefore || isAfter);
            EXPECT_EQ(8, result.hour);
            EXPECT_EQ(0, result.minute);
            EXPECT_EQ(0, result.second);
            EXPECT_EQ(123000000u, result.fraction);
            EXPECT_EQ(std::vector<std::string>{FRAC_TRUNC}, listener.Keys());
        }

        TEST(DateTimeToCFunctorsTest, TimestampToDateAndTimeStructs)
        {
            struct Case
            {
                ZIVTimestamp m_value;
                // True if the time of day or the fraction is not zero, because a date can keep
                // neither.
                bool m_dateDropsSomething;
                // True only for a nonzero fraction. Losing the date is not reported, so one
                // o'clock sharp posts for the date struct and not for the time struct.
                bool m_timeDropsSomething;
            };
            const Case cases[] = {
                {MakeTimestamp(2024, 2, 1, 0, 0, 0, 0), false, false},
                {MakeTimestamp(2024, 2, 1, 1, 0, 0, 0), true, false},
                {MakeTimestamp(2024, 2, 1, 0, 0, 0, 1), true, true},
            };
            for (const Case& testCase : cases)
            {
                {
                    MarkedTarget target;
                    RecordingListener listener;
                    std::int64_t length = 0;
                    SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_DATE, void>{}(&testCase.m_value, 16, target.Data(),
                                                                                   &length, &listener);
                    EXPECT_EQ(6, length);
                    const CDateStruct date = target.As<CDateStruct>();
                    EXPECT_EQ(2024, date.year);
                    EXPECT_EQ(2, date.month);
                    EXPECT_EQ(1, date.day);
                    EXPECT_EQ(testCase.m_dateDropsSomething ? std::vector<std::string>{FRAC_TRUNC}
                                                            : std::vector<std::string>{},
                              listener.Keys());
                }
                {
                    MarkedTarget target;
                    RecordingListener listener;
                    std::int64_t length = 0;
                    SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIME, void>{}(&testCase.m_value, 16, target.Data(),
                                                                                   &length, &listener);
                    EXPECT_EQ(6, length);
                    // Differs between the rows, 0 or 1, so it shows that the hour is taken from
                    // the source.
                    EXPECT_EQ(testCase.m_value.Hour, target.As<CTimeStruct>().hour);
                    EXPECT_EQ(testCase.m_timeDropsSomething ? std::vector<std::string>{FRAC_TRUNC}
                                                            : std::vector<std::string>{},
                              listener.Keys());
                }
            }
        }

        TEST(DateTimeToCFunctorsTest, TimestampToTimestampStructCutsToTheSourcePrecision)
        {
            const SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP, void> functor(3);
            // Both fractions must end as 123000000. Only the first loses nonzero digits, 456789,
            // and so only it may be reported.
            for (const std::uint32_t fraction : {123456789u, 123000000u})
            {
                const ZIVTimestamp value = MakeTimestamp(2024, 2, 1, 10, 20, 30, fraction);
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                functor(&value, 16, target.Data(), &length, &listener);
                EXPECT_EQ(16, length);
                const CTimestampStruct result = target.As<CTimestampStruct>();
                EXPECT_EQ(2024, result.year);
                EXPECT_EQ(30, result.second);
                EXPECT_EQ(123000000u, result.fraction);
                // The expected keys follow from the input: a fraction that already fits three
                // digits posts nothing.
                EXPECT_EQ((123000000u == fraction) ? std::vector<std::string>{} : std::vector<std::string>{FRAC_TRUNC},
                          listener.Keys());
            }
        }

        TEST(DateTimeToCFunctorsTest, NullStructTargetsGetTheirSize)
        {
            const ZIVTimestamp value = MakeTimestamp(2024, 2, 1, 10, 20, 30, 1);
            RecordingListener listener;
            std::int64_t length = 0;
            // Without a target the value is still checked: the dropped time of day is reported.
            SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_DATE, void>{}(&value, 16, nullptr, &length, &listener);
            EXPECT_EQ(6, length);
            // One post stands for the whole loss, although hours, minutes, seconds and the
            // fraction are all nonzero.
            EXPECT_EQ(1u, listener.m_posts.size());
            listener.m_posts.clear();
            // Precision 0 is given here, but just the size of 16 is checked, whatever was posted
            // for the single nanosecond.
            SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP, void>{0}(&value, 16, nullptr, &length,
                                                                                 &listener);
            EXPECT_EQ(16, length);
        }
    }
}
