/*
 * Runs character text through the functors that fill C date, time and timestamp records, and calls
 * two core functions directly to reach their strict mode. Where a test has a target, the text goes
 * in with its length, a marked buffer takes the output and a recording listener collects the
 * posts. The checks then work together: the reported length, the keys in order, and the bytes
 * written or left alone. Buffer and listener are made anew for a table row, so one row cannot hide
 * the result of another. Wide text runs under a platform fixture, narrow text without one.
 */
#include "Support/TypedDataWrapper/Conversions/CharToDateTimeFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"

#include "Support/TypedDataWrapper/Conversions/DateTimeToCTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        using DateTimeTest::MarkedTarget;
        using DateTimeTest::RecordingListener;

        // Expected keys are compared as whole vectors, so a missing post, an extra one or a
        // different order fails the row. The spelling has to match the posted key letter for
        // letter.
        const std::string INVALID_CHAR = "InvalidCharValForCast";
        const std::string OUT_OF_RANGE = "NumericValOutOfRange";
        const std::string FIELD_OVERFLOW = "DatetimeFieldOverflow";
        const std::string FRAC_TRUNC = "FractionalTrunc";

        using Keys = std::vector<std::string>;

        // When m_written is false the year, month and day are not looked at; the row then demands
        // that the whole buffer still holds its marker bytes.
        struct DateCase
        {
            std::string m_text;
            bool m_written;
            std::int16_t m_year;
            std::uint16_t m_month;
            std::uint16_t m_day;
            Keys m_keys;
        };

        // Checks the date target with the lenient functor. A time part is dropped, and that is
        // reported only if it is not midnight: 10:00:00 posts a fractional truncation, 00:00:00
        // posts nothing, and the date is written in both cases.
        TEST(CharToDateTimeFunctorsTest, TextToDate)
        {
            // The kind of refusal depends on how far the text gets. Empty or blank text and a
            // malformed escape, such as an unknown letter or a missing closing brace, give the
            // out-of-range key; text that is read as a plain value and does not fit gives the
            // invalid character key. A year needs four digits and may carry a minus but not a
            // plus, so -0044 becomes -44 while +2024 is refused.
            const DateCase cases[] = {
                {"2024-02-29", true, 2024, 2, 29, {}},
                {"  2024-02-29  ", true, 2024, 2, 29, {}},
                {"-0044-03-15", true, -44, 3, 15, {}},
                {"2024-13-01", false, 0, 0, 0, {INVALID_CHAR}},
                {"24-02-01", false, 0, 0, 0, {INVALID_CHAR}},
                {"+2024-02-01", false, 0, 0, 0, {INVALID_CHAR}},
                {"2024-02-01 10:00:00", true, 2024, 2, 1, {FRAC_TRUNC}},
                {"2024-02-01 00:00:00", true, 2024, 2, 1, {}},
                {"{d '2024-02-01'}", true, 2024, 2, 1, {}},
                {"{ts '2024-02-01 00:00:00'}", true, 2024, 2, 1, {}},
                {"{ts '2024-02-01 00:00:01'}", true, 2024, 2, 1, {FRAC_TRUNC}},
                // Only a value that opens with the brace is an escape.
                {" {d '2024-02-01'}", false, 0, 0, 0, {INVALID_CHAR}},
                {"{x '2024-02-01'}", false, 0, 0, 0, {OUT_OF_RANGE}},
                {"{d '2024-02-01'", false, 0, 0, 0, {OUT_OF_RANGE}},
                {"", false, 0, 0, 0, {OUT_OF_RANGE}},
                {"    ", false, 0, 0, 0, {OUT_OF_RANGE}},
                // A time alone is read on today's date by the parser, but a date target refuses it.
                {"10:20:30", false, 0, 0, 0, {INVALID_CHAR}},
                {"2024-02-01x", false, 0, 0, 0, {INVALID_CHAR}},
            };
            // One const functor serves the whole table, so a conversion must not depend on the
            // rows before it.
            const SqlToCFunctor<ZIV_SQL_VARCHAR, ZIV_C_TYPE_DATE> functor;
            for (const DateCase& testCase : cases)
            {
                SCOPED_TRACE("'" + testCase.m_text + "'");
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                functor(testCase.m_text.data(), static_cast<std::int64_t>(testCase.m_text.size()), target.Data(),
                        &length, &listener);
                // The length started at 0, so the functor itself must have set it, for refused
                // text too. Six bytes are the three 16-bit fields of the date record.
                EXPECT_EQ(6, length);
                EXPECT_EQ(testCase.m_keys, listener.Keys());
                if (testCase.m_written)
                {
                    const CDateStruct date = target.As<CDateStruct>();
                    EXPECT_EQ(testCase.m_year, date.year);
                    EXPECT_EQ(testCase.m_month, date.month);
                    EXPECT_EQ(testCase.m_day, date.day);
                    // Byte 6 is the first one past the date record; the marker there shows that
                    // the write did not run over the end.
                    EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[6]);
                }
                else
                {
                    EXPECT_TRUE(target.Untouched());
                }
                // Overflow and truncation posts carry a detail beside their key that the
                // comparison of keys would not notice. Rows without posts pass through this loop
                // with nothing to check.
                for (const DateTimeTest::Posted& posted : listener.m_posts)
                {
                    if (OUT_OF_RANGE == posted.m_key)
                    {
                        EXPECT_EQ(OVERFLOW_UNKNOWN, posted.m_overflowInfo);
                    }
                    if (FRAC_TRUNC == posted.m_key)
                    {
                        // The rows that truncate all hold dates in 2024, so cutting off the time
                        // moves the value back, which is rounding down.
                        EXPECT_EQ(TRUNCATION_ROUNDED_DOWN, posted.m_truncationInfo);
                    }
                }
            }
        }

        // Calls the cores with the strict flag off and on, as the same text must then post
        // different keys. Empty text changes from out of range to invalid character, and a lost
        // time of day changes from a truncation to a field overflow.
        TEST(CharToDateTimeFunctorsTest, StrictCoresReportOtherResults)
        {
            struct Case
            {
                std::string m_text;
                Keys m_lenient;
                Keys m_strict;
            };
            const Case cases[] = {
                {"", {OUT_OF_RANGE}, {INVALID_CHAR}},
                {"2024-02-01 10:00:00", {FRAC_TRUNC}, {FIELD_OVERFLOW}},
            };
            for (const Case& testCase : cases)
            {
                // Both modes get a new listener; with a shared one the strict run would also show
                // the keys of the lenient run.
                for (const bool strict : {false, true})
                {
                    RecordingListener listener;
                    std::int16_t year = 0;
                    std::uint16_t month = 0;
                    std::uint16_t day = 0;
                    // The core hands its result back through three separate references instead of
                    // a record. Their values are not checked here, as the posts are what differs
                    // between the modes.
                    ConvertCharToDate(testCase.m_text.data(), testCase.m_text.size(), strict, year, month, day,
                                      &listener);
                    EXPECT_EQ(strict ? testCase.m_strict : testCase.m_lenient, listener.Keys()) << testCase.m_text;
                }
            }

            // A strict time keeps the fraction it could not cut.
            RecordingListener listener;
            std::uint16_t hour = 0;
            std::uint16_t minute = 0;
            std::uint16_t second = 0;
            std::uint32_t fraction = 0;
            const std::string text = "10:20:30.5";
            ConvertCharToTime(text.data(), text.size(), true, 0, hour, minute, second, fraction, &listener);
            EXPECT_EQ(Keys{FIELD_OVERFLOW}, listener.Keys());
            // The fraction counts billionths of a second, so .5 is 500000000. It is still there
            // after the overflow post, where a lenient conversion to the time record reports a
            // truncation.
            EXPECT_EQ(500000000u, fraction);
        }

        // Works like DateCase: a row with m_written false expects an untouched buffer, and its
        // zeros are placeholders.
        struct TimeCase
        {
            std::string m_text;
            bool m_written;
            std::uint16_t m_hour;
            std::uint16_t m_minute;
            std::uint16_t m_second;
            Keys m_keys;
        };

        // Checks the time target, whose rules differ from those for dates. Empty text and an
        // unclosed escape post the invalid character key here, where the date target posts out of
        // range. A date in front of the time is dropped without a post, but a date with no time is
        // refused.
        TEST(CharToDateTimeFunctorsTest, TextToTime)
        {
            // Only a fraction with a digit other than zero counts as lost: 10:20:30.5 posts a
            // truncation and 10:20:30.000 does not. Hours, minutes and seconds must all be
            // present, so 10:20 is refused, as is an hour of 25.
            const TimeCase cases[] = {
                {"10:20:30", true, 10, 20, 30, {}},
                {"10:20:30.5", true, 10, 20, 30, {FRAC_TRUNC}},
                {"10:20:30.000", true, 10, 20, 30, {}},
                {"00:00:00", true, 0, 0, 0, {}},
                {"2024-02-01", false, 0, 0, 0, {INVALID_CHAR}},
                {"2024-02-01 10:20:30", true, 10, 20, 30, {}},
                {"{t '10:20:30'}", true, 10, 20, 30, {}},
                // The brace is looked for after the spaces here.
                {"  {t '10:20:30'}", true, 10, 20, 30, {}},
                {"{ts '2024-02-01 10:20:30'}", true, 10, 20, 30, {}},
                {"{t '10:20:30'", false, 0, 0, 0, {INVALID_CHAR}},
                {"", false, 0, 0, 0, {INVALID_CHAR}},
                {"25:00:00", false, 0, 0, 0, {INVALID_CHAR}},
                {"10:20", false, 0, 0, 0, {INVALID_CHAR}},
            };
            const SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_TYPE_TIME> functor;
            for (const TimeCase& testCase : cases)
            {
                SCOPED_TRACE("'" + testCase.m_text + "'");
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                functor(testCase.m_text.data(), static_cast<std::int64_t>(testCase.m_text.size()), target.Data(),
                        &length, &listener);
                // The time record has the same size as the date record, three 16-bit fields, and
                // the length is again set on refusal as well.
                EXPECT_EQ(6, length);
                EXPECT_EQ(testCase.m_keys, listener.Keys());
                if (testCase.m_written)
                {
                    const CTimeStruct time = target.As<CTimeStruct>();
                    EXPECT_EQ(testCase.m_hour, time.hour);
                    EXPECT_EQ(testCase.m_minute, time.minute);
                    EXPECT_EQ(testCase.m_second, time.second);
                    EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[6]);
                }
                else
                {
                    EXPECT_TRUE(target.Untouched());
                }
            }
        }

        // There is no written flag, because all these rows convert. m_precision is the number of
        // fraction digits the target keeps, and the fraction in m_expected is in billionths of a
        // second whatever that number is.
        struct TimestampCase
        {
            std::string m_text;
            std::int16_t m_precision;
            CTimestampStruct m_expected;
            Keys m_keys;
        };

        // Checks the values and posts of timestamps that convert, including a date alone, which
        // gets midnight as its time and posts nothing.
        TEST(CharToDateTimeFunctorsTest, TextToTimestamp)
        {
            // Digits past the precision are cut, not rounded. With precision 3, .123456 becomes
            // 123000000 and posts a truncation because 456 is lost, while .123000 gives the same
            // value silently because only zeros go. With precision 1, .25 becomes 200000000.
            const TimestampCase cases[] = {
                {"2024-02-01 10:20:30.123456", 3, {2024, 2, 1, 10, 20, 30, 123000000}, {FRAC_TRUNC}},
                {"2024-02-01 10:20:30.123", 3, {2024, 2, 1, 10, 20, 30, 123000000}, {}},
                {"2024-02-01 10:20:30.123000", 3, {2024, 2, 1, 10, 20, 30, 123000000}, {}},
                {"2024-02-01 10:20:30.123456789", 9, {2024, 2, 1, 10, 20, 30, 123456789}, {}},
                {"2024-02-01 10:20:30.5", 0, {2024, 2, 1, 10, 20, 30, 0}, {FRAC_TRUNC}},
                {"2024-02-01", 6, {2024, 2, 1, 0, 0, 0, 0}, {}},
                {"{ts '2024-02-01 10:20:30'} ", 6, {2024, 2, 1, 10, 20, 30, 0}, {}},
                {"{ts '2024-02-01 10:20:30.25'}", 1, {2024, 2, 1, 10, 20, 30, 200000000}, {FRAC_TRUNC}},
            };
            for (const TimestampCase& testCase : cases)
            {
                SCOPED_TRACE("'" + testCase.m_text + "'");
                // The precision is fixed when the functor is built, so a new one is needed for
                // each row.
                const SqlToCFunctor<ZIV_SQL_LONGVARCHAR, ZIV_C_TYPE_TIMESTAMP> functor(testCase.m_precision);
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                functor(testCase.m_text.data(), static_cast<std::int64_t>(testCase.m_text.size()), target.Data(),
                        &length, &listener);
                // Sixteen bytes are six 16-bit fields, which make 12, plus the 32-bit fraction.
                EXPECT_EQ(16, length);
                EXPECT_EQ(testCase.m_keys, listener.Keys());
                const CTimestampStruct result = target.As<CTimestampStruct>();
                EXPECT_EQ(testCase.m_expected.year, result.year);
                EXPECT_EQ(testCase.m_expected.month, result.month);
                EXPECT_EQ(testCase.m_expected.day, result.day);
                EXPECT_EQ(testCase.m_expected.hour, result.hour);
                EXPECT_EQ(testCase.m_expected.minute, result.minute);
                EXPECT_EQ(testCase.m_expected.second, result.second);
                EXPECT_EQ(testCase.m_expected.fraction, result.fraction);
            }
        }

        // Separates two kinds of refusal for timestamps: those found before the record is touched
        // and those found by the parser, after bytes have been written. Callers cannot take a
        // refused timestamp to mean an unchanged buffer.
        TEST(CharToDateTimeFunctorsTest, TextToTimestampFailures)
        {
            struct Case
            {
                std::string m_text;
                Keys m_keys;
                // True for empty or blank text and for a long escape of the wrong kind, which are
                // turned away early; false where the parser makes the decision.
                bool m_untouched;
            };
            const Case cases[] = {
                {"", {OUT_OF_RANGE}, true},
                {"   ", {OUT_OF_RANGE}, true},
                // Long enough to be an escape, but not the timestamp one.
                {"{d '2024-02-01 10:20:30.1'}", {OUT_OF_RANGE}, true},
                // Too short to be an escape: left to the parser, which refuses it (after the record
                // was written).
                {"{d '2024-02-01'}", {INVALID_CHAR}, false},
                {"2024-02-30 10:20:30", {INVALID_CHAR}, false},
                {"not a timestamp", {INVALID_CHAR}, false},
                // Only a value that opens with the brace is an escape.
                {" {ts '2024-02-01 10:20:30'}", {INVALID_CHAR}, false},
            };
            const SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_TYPE_TIMESTAMP> functor(6);
            for (const Case& testCase : cases)
            {
                SCOPED_TRACE("'" + testCase.m_text + "'");
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                functor(testCase.m_text.data(), static_cast<std::int64_t>(testCase.m_text.size()), target.Data(),
                        &length, &listener);
                EXPECT_EQ(16, length);
                EXPECT_EQ(testCase.m_keys, listener.Keys());
                EXPECT_EQ(testCase.m_untouched, target.Untouched());
                // Even where the record was written before the refusal, the byte right after its
                // 16 must keep the marker.
                EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[16]);
            }
        }

        // A time without a date converts to a timestamp by borrowing the current date, whereas the
        // date target refuses the same text.
        TEST(CharToDateTimeFunctorsTest, TimeAloneIsDatedToday)
        {
            const std::string text = "10:20:30";
            MarkedTarget target;
            RecordingListener listener;
            std::int64_t length = 0;
            // The clock is read before the conversion and taken apart in UTC. Of the date only the
            // year is compared, so a midnight that falls between the two readings does no harm
            // within a year.
            const std::time_t now = std::time(nullptr);
            std::tm calendar{};
            gmtime_r(&now, &calendar);
            SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_TYPE_TIMESTAMP>{6}(text.data(), static_cast<std::int64_t>(text.size()),
                                                                 target.Data(), &length, &listener);
            EXPECT_TRUE(listener.m_posts.empty());
            const CTimestampStruct result = target.As<CTimestampStruct>();
            // tm_year counts from 1900, so 2024 is held as 124 and needs the 1900 added back.
            EXPECT_EQ(calendar.tm_year + 1900, result.year);
            EXPECT_EQ(10, result.hour);
            EXPECT_EQ(20, result.minute);
            EXPECT_EQ(30, result.second);
        }

        // A null target means there is nowhere to write, yet the text is still converted far
        // enough to set the length and post the same keys. All three record types are tried on the
        // same text.
        TEST(CharToDateTimeFunctorsTest, NullTargetStillPosts)
        {
            struct Case
            {
                std::string m_text;
                Keys m_date;
                Keys m_time;
                Keys m_timestamp;
            };
            // The first text loses something for each target: the date loses the whole time, the
            // time loses .5, and the timestamp loses .5 because its functor is built with
            // precision 0.
            const Case cases[] = {
                {"2024-02-01 10:20:30.5", {FRAC_TRUNC}, {FRAC_TRUNC}, {FRAC_TRUNC}},
                {"garbage", {INVALID_CHAR}, {INVALID_CHAR}, {INVALID_CHAR}},
            };
            for (const Case& testCase : cases)
            {
                const auto length = static_cast<std::int64_t>(testCase.m_text.size());
                RecordingListener date;
                RecordingListener time;
                RecordingListener timestamp;
                std::int64_t reported = 0;
                SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_TYPE_DATE>{}(testCase.m_text.data(), length, nullptr, &reported,
                                                               &date);
                EXPECT_EQ(6, reported);
                SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_TYPE_TIME>{}(testCase.m_text.data(), length, nullptr, &reported,
                                                               &time);
                EXPECT_EQ(6, reported);
                SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_TYPE_TIMESTAMP>{0}(testCase.m_text.data(), length, nullptr, &reported,
                                                                     &timestamp);
                EXPECT_EQ(16, reported);
                EXPECT_EQ(testCase.m_date, date.Keys());
                EXPECT_EQ(testCase.m_time, time.Keys());
                EXPECT_EQ(testCase.m_timestamp, timestamp.Keys());
            }
        }

        // Copies each char into one 16-bit unit without decoding, which is correct for ASCII only.
        // The callers pass digits, punctuation and plain letters; other characters have to be
        // appended as UTF-16 units.
        std::u16string Utf16(const std::string& in_text)
        {
            return std::u16string(in_text.begin(), in_text.end());
        }

        // Narrowing wide text goes through the platform's string converter.
        class WideTextToDateTimeTest : public DateTimeTest::PlatformTest
        {
        };

        // Once narrowed, wide text must follow the same rules as narrow text, so an escape and a
        // cut fraction are tried again here.
        TEST_F(WideTextToDateTimeTest, WideTextIsNarrowedFirst)
        {
            const std::u16string date = Utf16("{d '2024-02-29'}");
            MarkedTarget target;
            RecordingListener listener;
            std::int64_t length = 0;
            // Source lengths are in bytes, not characters: the 16 units of this text are passed as
            // 32.
            SqlToCFunctor<ZIV_SQL_WVARCHAR, ZIV_C_TYPE_DATE>{ENC_UTF16_LE}(
                date.data(), static_cast<std::int64_t>(date.size() * 2), target.Data(), &length, &listener);
            EXPECT_EQ(6, length);
            EXPECT_TRUE(listener.m_posts.empty());
            EXPECT_EQ(29, target.As<CDateStruct>().day);

            const std::u16string timestamp = Utf16("2024-02-01 10:20:30.123456");
            MarkedTarget timestampTarget;
            SqlToCFunctor<ZIV_SQL_WCHAR, ZIV_C_TYPE_TIMESTAMP>{ENC_UTF16_LE, 3}(
                timestamp.data(), static_cast<std::int64_t>(timestamp.size() * 2), timestampTarget.Data(), &length,
                &listener);
            EXPECT_EQ(16, length);
            EXPECT_EQ(123000000u, timestampTarget.As<CTimestampStruct>().fraction);
            // The listener was already used for the date above, which posted nothing, so the
            // single key here belongs to the timestamp.
            EXPECT_EQ(Keys{FRAC_TRUNC}, listener.Keys());
        }

        // A character that does not fit in one byte must refuse the text for all three targets.
        // The buffer stays unmarked by any write, even for the timestamp, whose parser refusals do
        // write, so this refusal comes earlier.
        TEST_F(WideTextToDateTimeTest, WideCharacterAbove255IsRefused)
        {
            // Without the added character this is a valid time, and a valid timestamp dated today,
            // so for those two targets the euro sign alone causes the refusal.
            std::u16string text = Utf16("10:20:30");
            text.push_back(u'\u20AC');
            // The target type is a template argument and cannot come from a loop variable, so the
            // branches below pick the instantiation by hand.
            for (const std::int32_t target : {ZIV_C_TYPE_DATE, ZIV_C_TYPE_TIME, ZIV_C_TYPE_TIMESTAMP})
            {
                MarkedTarget buffer;
                RecordingListener listener;
                std::int64_t length = 0;
                const auto bytes = static_cast<std::int64_t>(text.size() * 2);
                if (ZIV_C_TYPE_DATE == target)
                {
                    SqlToCFunctor<ZIV_SQL_WCHAR, ZIV_C_TYPE_DATE>{ENC_UTF16_LE}(text.data(), bytes, buffer.Data(),
                                                                                &length, &listener);
                    EXPECT_EQ(6, length);
                }
                else if (ZIV_C_TYPE_TIME == target)
                {
                    SqlToCFunctor<ZIV_SQL_WLONGVARCHAR, ZIV_C_TYPE_TIME>{ENC_UTF16_LE}(
                        text.data(), bytes, buffer.Data(), &length, &listener);
                    EXPECT_EQ(6, length);
                }
                else
                {
                    SqlToCFunctor<ZIV_SQL_WCHAR, ZIV_C_TYPE_TIMESTAMP>{ENC_UTF16_LE, 6}(
                        text.data(), bytes, buffer.Data(), &length, &listener);
                    EXPECT_EQ(16, length);
                }
                EXPECT_EQ(Keys{INVALID_CHAR}, listener.Keys());
                EXPECT_TRUE(buffer.Untouched());
            }
        }
    }
}
