/*
 * Checks how the C structs for date, time and timestamp convert to SQL targets: narrow and wide
 * text, and the date, time and timestamp types. A test describes a target column, runs one
 * conversion through the fixture and compares the Outcome, which carries a message key, the
 * written bytes and the converted length. An empty key means that nothing was reported. Refused
 * values differ in their key by target: text and datetime columns name the same bad hour
 * differently.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"

#include <gtest/gtest.h>

#include <sqltypes.h>

#include <ctime>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    class DateTimeToSqlConvertersTest : public CToSqlFixture
    {
    protected:
        // A timestamp into text, the descriptor holding in_precision fraction digits.
        Outcome TimestampText(const SQL_TIMESTAMP_STRUCT& in_value, std::int16_t in_precision, SqlTypeMetadata& in_target)
        {
            AutoPtr<SqlCData> source = Source(ZIV_C_TYPE_TIMESTAMP, &in_value, sizeof(in_value));
            // The fraction digits are read from the source's descriptor, so they are set there,
            // before the converter is created from source and target. The precision of in_target
            // stays as the caller made it.
            source->GetMetadata()->SetPrecision(in_precision);
            AutoPtr<SqlData> target = m_dataFactory.CreateNewSqlData(&in_target);
            AutoPtr<ICToSqlConverter> converter =
                m_converters.CreateNewCToSqlConverter(source.Get(), target.Get(), &m_warnings);
            return Read(converter->Convert(*source, *target), *target);
        }
    };

    // Copies byte by byte, so the result reads as text only for targets with one byte per
    // character; wide targets are compared through Utf16 instead.
    std::string Text(const Outcome& in_outcome)
    {
        return std::string(in_outcome.m_bytes.begin(), in_outcome.m_bytes.end());
    }

    // Builds the expected little-endian bytes: the character first, then a zero, so "0" becomes
    // 0x30 0x00. This holds for ASCII input only, where the high byte is zero.
    std::vector<std::uint8_t> Utf16(const std::string& in_ascii)
    {
        std::vector<std::uint8_t> bytes;
        for (char c : in_ascii)
        {
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(0);
        }
        return bytes;
    }
}

TEST_F(DateTimeToSqlConvertersTest, TheThreeTypesFillTheirTwentyFiveCells)
{
    std::size_t cells = 0;
    // Walks the C type ids as a range, so the date, time and timestamp ids must stay consecutive.
    // Counting the accepted pairs makes the test fail when a cell is added or dropped, even if the
    // remaining ones convert well.
    for (std::int32_t c = ZIV_C_TYPE_DATE; c <= ZIV_C_TYPE_TIMESTAMP; ++c)
    {
        for (std::int32_t s = FIRST_C_TO_SQL_TARGET; s <= LAST_C_TO_SQL_TARGET; ++s)
        {
            if (IsCToSqlCell(c, s))
            {
                ++cells;
                // Text targets of length 0: no limit below the longest text.
                AutoPtr<SqlTypeMetadata> target = IsCharacterSqlType(s) ? Target(s, 0) : Target(s);
                const SQL_DATE_STRUCT date{2024, 5, 6};
                const SQL_TIME_STRUCT time{1, 2, 3};
                // Midnight is needed here: a timestamp with a time part reports
                // DatetimeFieldOverflow for a date target, and the loop expects an empty key for
                // each cell.
                const SQL_TIMESTAMP_STRUCT timestamp{2024, 5, 6, 0, 0, 0, 0};
                // The struct must match c, because the three types differ in size and layout.
                const Outcome outcome = (ZIV_C_TYPE_DATE == c)   ? ConvertValue(c, date, *target)
                                        : (ZIV_C_TYPE_TIME == c) ? ConvertValue(c, time, *target)
                                                                 : ConvertValue(c, timestamp, *target);
                EXPECT_EQ("", outcome.m_key) << c << " to " << s;
            }
        }
    }
    EXPECT_EQ(25u, cells);
}

TEST_F(DateTimeToSqlConvertersTest, DatesAndTimesAsText)
{
    AutoPtr<SqlTypeMetadata> text = Target(ZIV_SQL_VARCHAR, 0);
    // A negative year keeps its sign in front of four padded digits, so -44 becomes "-0044".
    const SQL_DATE_STRUCT date{-44, 3, 15};
    EXPECT_EQ("-0044-03-15", Text(ConvertValue(ZIV_C_TYPE_DATE, date, *text)));
    // 2023 is no leap year, so the day is checked against the month and year, not just against 31.
    const SQL_DATE_STRUCT february{2023, 2, 29};
    EXPECT_EQ("DatetimeFieldOverflow", ConvertValue(ZIV_C_TYPE_DATE, february, *text).m_key);

    // Second 61 is accepted and written unchanged, while hour 24 below is refused even with zero
    // minutes and seconds.
    const SQL_TIME_STRUCT time{23, 59, 61};
    EXPECT_EQ("23:59:61", Text(ConvertValue(ZIV_C_TYPE_TIME, time, *text)));
    const SQL_TIME_STRUCT midnight{24, 0, 0};
    EXPECT_EQ("DatetimeFieldOverflow", ConvertValue(ZIV_C_TYPE_TIME, midnight, *text).m_key);
    // The text "23:59:61" takes 8 characters. With room for 7 it is refused as a whole, since a
    // cut time would read as another one.
    AutoPtr<SqlTypeMetadata> seven = Target(ZIV_SQL_CHAR, 7);
    EXPECT_EQ("NumericValOutOfRange", ConvertValue(ZIV_C_TYPE_TIME, time, *seven).m_key);
    // The column length counts characters and the converted length counts bytes: 8 characters fit
    // exactly and give 16 bytes in UTF-16.
    AutoPtr<SqlTypeMetadata> wide = Target(ZIV_SQL_WCHAR, 8);
    wide->SetEncoding(ENC_UTF16_LE);
    const Outcome wideTime = ConvertValue(ZIV_C_TYPE_TIME, SQL_TIME_STRUCT{7, 5, 9}, *wide);
    EXPECT_EQ(Utf16("07:05:09"), wideTime.m_bytes);
    EXPECT_EQ(16, wideTime.m_convertedLength);
}

TEST_F(DateTimeToSqlConvertersTest, TimestampTextCarriesTheDescriptorPrecision)
{
    // The fraction counts nanoseconds: 120000000 at precision 3 gives ".120", and 5 at precision 9
    // gives ".000000005". A zero fraction leaves out the point as well. 123456789 at precision 3
    // is refused because digits would be lost. The row with length 22 falls one short, as
    // "2024-05-06 07:08:09.123" has 23 characters.
    struct Case
    {
        SQL_TIMESTAMP_STRUCT m_value;
        std::int16_t m_precision;
        std::uint64_t m_length;
        std::string m_text;
        std::string m_key;
    } cases[] = {
        {{2024, 5, 6, 7, 8, 9, 0}, 3, 0, "2024-05-06 07:08:09", ""},
        {{2024, 5, 6, 7, 8, 9, 120000000}, 3, 0, "2024-05-06 07:08:09.120", ""},
        {{2024, 5, 6, 7, 8, 9, 5}, 9, 0, "2024-05-06 07:08:09.000000005", ""},
        {{2024, 5, 6, 7, 8, 9, 123456789}, 3, 0, "", "InvalidFractionalPrecision"},
        // Without fraction digits a fraction cannot be written.
        {{2024, 5, 6, 7, 8, 9, 500000000}, 0, 0, "", "DatetimeFieldOverflow"},
        {{2024, 5, 6, 7, 8, 9, 123000000}, 3, 22, "", "StrRightTruncErr"},
        {{2024, 2, 30, 7, 8, 9, 0}, 3, 0, "", "DatetimeFieldOverflow"},
        {{-44, 3, 15, 1, 2, 3, 123456789}, 9, 0, "-0044-03-15 01:02:03.123456789", ""},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_VARCHAR, c.m_length);
        const Outcome outcome = TimestampText(c.m_value, c.m_precision, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_text;
        // A refused value has no text to compare, so those rows end with the key.
        if (c.m_key.empty())
        {
            EXPECT_EQ(c.m_text, Text(outcome));
        }
    }

    // A negative year with nine fraction digits fits a wide target as well.
    AutoPtr<SqlTypeMetadata> wide = Target(ZIV_SQL_WVARCHAR, 0);
    wide->SetEncoding(ENC_UTF16_LE);
    const Outcome outcome = TimestampText({-44, 3, 15, 1, 2, 3, 123456789}, 9, *wide);
    EXPECT_EQ("", outcome.m_key);
    EXPECT_EQ(Utf16("-0044-03-15 01:02:03.123456789"), outcome.m_bytes);
}

TEST_F(DateTimeToSqlConvertersTest, DateTimeTargetsKeepWhatTheyCanHold)
{
    AutoPtr<SqlTypeMetadata> date = Target(ZIV_SQL_TYPE_DATE);
    AutoPtr<SqlTypeMetadata> time = Target(ZIV_SQL_TYPE_TIME, {}, 3);
    AutoPtr<SqlTypeMetadata> timestamp = Target(ZIV_SQL_TYPE_TIMESTAMP, {}, 3);

    // Year 0 is refused here, and so is hour 24 below, with InvalidDatetimeFormat; the text
    // targets report DatetimeFieldOverflow for hour 24.
    EXPECT_EQ("InvalidDatetimeFormat", ConvertValue(ZIV_C_TYPE_DATE, SQL_DATE_STRUCT{0, 1, 1}, *date).m_key);
    const Outcome midnight = ConvertValue(ZIV_C_TYPE_DATE, SQL_DATE_STRUCT{2024, 2, 29}, *timestamp);
    EXPECT_EQ(BytesOf(SQL_TIMESTAMP_STRUCT{2024, 2, 29, 0, 0, 0, 0}), midnight.m_bytes);
    EXPECT_EQ("InvalidDatetimeFormat", ConvertValue(ZIV_C_TYPE_TIME, SQL_TIME_STRUCT{24, 0, 0}, *time).m_key);

    // A time has no date of its own, so the timestamp takes the current one and keeps the hour,
    // minute and second given.
    const Outcome today = ConvertValue(ZIV_C_TYPE_TIME, SQL_TIME_STRUCT{1, 2, 3}, *timestamp);
    const SQL_TIMESTAMP_STRUCT stored = ValueOf<SQL_TIMESTAMP_STRUCT>(today);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900. Only the year is compared, not the month or day, as the clock is
    // read a second time after the conversion.
    EXPECT_EQ(local.tm_year + 1900, stored.year);
    EXPECT_EQ(1, stored.hour);
    EXPECT_EQ(3, stored.second);

    // A single nanosecond past midnight is enough for a date target to report the loss.
    const SQL_TIMESTAMP_STRUCT withTime{2024, 5, 6, 0, 0, 0, 1};
    EXPECT_EQ("DatetimeFieldOverflow", ConvertValue(ZIV_C_TYPE_TIMESTAMP, withTime, *date).m_key);
    const SQL_TIMESTAMP_STRUCT atMidnight{2024, 5, 6, 0, 0, 0, 0};
    const std::vector<std::uint8_t> bytes = BytesOf(atMidnight);
    // Year, month and day are three 16-bit fields at the start of both structs, so the first 6
    // bytes of the timestamp are the expected date.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6),
              ConvertValue(ZIV_C_TYPE_TIMESTAMP, atMidnight, *date).m_bytes);
    // The date part is dropped without a report; only the fraction matters. At precision 3,
    // 123000000 fits as 123, while 123400000 needs a fourth digit.
    EXPECT_EQ("", ConvertValue(ZIV_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 123000000}, *time).m_key);
    EXPECT_EQ("DatetimeFieldOverflow",
              ConvertValue(ZIV_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 123400000}, *time).m_key);
    const Outcome kept =
        ConvertValue(ZIV_C_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 123400000}, *timestamp);
    // The key is reported, yet the timestamp is still written with its full fraction, not cut to
    // 123000000.
    EXPECT_EQ("DatetimeFieldOverflow", kept.m_key);
    EXPECT_EQ(123400000u, ValueOf<SQL_TIMESTAMP_STRUCT>(kept).fraction);
}
