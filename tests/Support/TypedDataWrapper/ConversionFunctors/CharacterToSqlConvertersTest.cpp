/*
 * Sends text parameters, narrow and wide, to SQL columns of each family and checks what is stored
 * or which message key refuses it. A Text carries the C type, encoding and raw bytes; the
 * fixture's ConvertText puts them in a source holder, sets the encoding and hands it to the
 * inherited Convert, which returns an Outcome. Column limits come from the metadata built by
 * Target or Column, so the same text can pass or fail by length, precision or scale. Most cases
 * turn on one rule: text that would lose characters, digits or fields is refused, with binary
 * columns as the exception that stores a shortened value.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    // Text as the application binds it: narrow bytes, or wide text in UTF-16LE.
    struct Text
    {
        std::int32_t m_cType;
        EncodingType m_encoding;
        std::vector<std::uint8_t> m_bytes;
    };

    Text NarrowText(const std::string& in_text, EncodingType in_encoding = ENC_UTF8)
    {
        return {ZIV_C_CHAR, in_encoding, std::vector<std::uint8_t>(in_text.begin(), in_text.end())};
    }

    Text WideText(const std::string& in_utf8)
    {
        const std::u16string wide = SqlToCTest::Utf16(in_utf8);
        std::vector<std::uint8_t> bytes(wide.size() * 2);
        // Copies the UTF-16 units as they lie in memory, which agrees with the ENC_UTF16_LE label
        // on a little-endian host. The two UTF-8 bytes C3 A9 become one unit, so that sample word
        // takes 5 units and 10 bytes.
        std::memcpy(bytes.data(), wide.data(), bytes.size());
        return {ZIV_C_WCHAR, ENC_UTF16_LE, bytes};
    }

    std::vector<std::uint8_t> Utf16Bytes(const std::string& in_utf8)
    {
        return WideText(in_utf8).m_bytes;
    }

    class CharacterToSqlConvertersTest : public CToSqlFixture
    {
    protected:
        // Hides the inherited ConvertText, which takes a C type and a string and sets no encoding.
        Outcome ConvertText(const Text& in_text, SqlTypeMetadata& in_target)
        {
            AutoPtr<SqlCData> source = Source(in_text.m_cType, in_text.m_bytes.data(),
                                              static_cast<std::int64_t>(in_text.m_bytes.size()));
            // Has to come before Convert, because the converter is created from this holder.
            source->GetMetadata()->SetEncoding(in_text.m_encoding);
            return Convert(*source, in_target);
        }

        AutoPtr<SqlTypeMetadata> Column(std::int32_t in_type, std::uint64_t in_length, EncodingType in_encoding)
        {
            AutoPtr<SqlTypeMetadata> target = Target(in_type, in_length);
            target->SetEncoding(in_encoding);
            return target;
        }
    };
}

TEST_F(CharacterToSqlConvertersTest, TextIntoTextIsCopiedOrTranscodedAndNeverCut)
{
    struct Case
    {
        const char* m_name;
        Text m_text;
        std::int32_t m_target;
        // A length of 0 sets no limit: 300 characters pass whole into ZIV_SQL_LONGVARCHAR.
        std::uint64_t m_columnLength;
        EncodingType m_columnEncoding;
        std::vector<std::uint8_t> m_bytes;
        std::string m_key;
    } cases[] = {
        {"same encoding fits", NarrowText("hello", ENC_LATIN1), ZIV_SQL_VARCHAR, 10, ENC_LATIN1, BytesOf(std::string("hello")), ""},
        {"same encoding exactly fills", NarrowText("0123456789", ENC_LATIN1), ZIV_SQL_CHAR, 10, ENC_LATIN1, BytesOf(std::string("0123456789")), ""},
        {"same encoding too long", NarrowText("0123456789A", ENC_LATIN1), ZIV_SQL_CHAR, 10, ENC_LATIN1, {}, "StrRightTruncErr"},
        {"no column length", NarrowText(std::string(300, 'x'), ENC_LATIN1), ZIV_SQL_LONGVARCHAR, 0, ENC_LATIN1, BytesOf(std::string(300, 'x')), ""},
        {"wide into wide", WideText("h\xC3\xA9llo"), ZIV_SQL_WVARCHAR, 10, ENC_UTF16_LE, Utf16Bytes("h\xC3\xA9llo"), ""},
        {"wide into UTF-8", WideText("h\xC3\xA9llo"), ZIV_SQL_VARCHAR, 10, ENC_UTF8, BytesOf(std::string("h\xC3\xA9llo")), ""},
        {"UTF-8 into wide", NarrowText("h\xC3\xA9llo"), ZIV_SQL_WCHAR, 10, ENC_UTF16_LE, Utf16Bytes("h\xC3\xA9llo"), ""},
        {"transcoded too long", WideText("abcdef"), ZIV_SQL_VARCHAR, 2, ENC_LATIN1, {}, "StrRightTruncErr"},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Column(c.m_target, c.m_columnLength, c.m_columnEncoding);
        const Outcome outcome = ConvertText(c.m_text, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_name;
        // Refused rows list no bytes, so what they leave in the target is not compared here.
        if (c.m_key.empty())
        {
            EXPECT_EQ(c.m_bytes, outcome.m_bytes) << c.m_name;
            EXPECT_EQ(static_cast<std::int64_t>(c.m_bytes.size()), outcome.m_convertedLength) << c.m_name;
        }
    }
}

TEST_F(CharacterToSqlConvertersTest, RefusedTextLeavesNothingBehind)
{
    // Same encoding: the target stays at its preset with nothing written; transcoded: empty.
    AutoPtr<SqlTypeMetadata> copy = Column(ZIV_SQL_CHAR, 3, ENC_LATIN1);
    const Outcome copied = ConvertText(NarrowText("abcd", ENC_LATIN1), *copy);
    EXPECT_EQ("StrRightTruncErr", copied.m_key);
    // The 3 is the column's length used as the preset, not a count of stored characters. A caller
    // must go by the key, since the length looks like that of a full column.
    EXPECT_EQ(3, copied.m_convertedLength);

    AutoPtr<SqlTypeMetadata> transcoded = Column(ZIV_SQL_CHAR, 3, ENC_LATIN1);
    // The wide source has to be transcoded to Latin-1, which takes the other path: its length ends
    // at 0 rather than at the preset.
    const Outcome cut = ConvertText(WideText("abcd"), *transcoded);
    EXPECT_EQ("StrRightTruncErr", cut.m_key);
    EXPECT_EQ(0u, cut.m_length);
    EXPECT_EQ(0, cut.m_convertedLength);
}

TEST_F(CharacterToSqlConvertersTest, HexTextBecomesBytesAndMalformedTextIsRefused)
{
    // Accepted text is pairs of digits in either case, with an optional 0x in front and spaces at
    // the end. Empty text gives zero bytes without a message, yet 0x with nothing after it is
    // refused.
    struct Case
    {
        // The last row ends in U+0100, whose low byte in UTF-16 is 0. Reading just the low bytes
        // would lose that character, so the row checks that the whole unit is examined.
        Text m_text;
        // Counts bytes of the result, not digits of the text: 0A1B2C is three bytes, so a column
        // of 2 keeps 0A 1B and a column of 0 keeps them all.
        std::uint64_t m_columnLength;
        std::vector<std::uint8_t> m_bytes;
        std::string m_key;
    } cases[] = {
        {NarrowText("0A1B"), 4, {0x0A, 0x1B}, ""},
        {NarrowText("0x0a1b"), 4, {0x0A, 0x1B}, ""},
        {NarrowText("0A  "), 4, {0x0A}, ""},
        {NarrowText(""), 4, {}, ""},
        {NarrowText("0A1B2C"), 2, {0x0A, 0x1B}, "StrRightTrunc"},
        {NarrowText("0A1B2C"), 0, {0x0A, 0x1B, 0x2C}, ""},
        // A space between pairs would drop the digits after it.
        {NarrowText("0A 1B"), 4, {}, "InvalidCharValForCast"},
        {NarrowText("0A 1B  "), 4, {}, "InvalidCharValForCast"},
        {NarrowText("0x"), 4, {}, "InvalidCharValForCast"},
        {NarrowText("0G"), 4, {}, "InvalidCharValForCast"},
        {NarrowText("ABC"), 4, {}, "InvalidCharValForCast"},
        {NarrowText("0A1 B"), 4, {}, "InvalidCharValForCast"},
        {NarrowText("0 A1"), 4, {}, "InvalidCharValForCast"},
        {WideText("0A1B"), 4, {0x0A, 0x1B}, ""},
        {WideText("0A\xC4\x80"), 4, {}, "InvalidCharValForCast"},
    };
    for (const Case& c : cases)
    {
        for (const std::int32_t s : {ZIV_SQL_BINARY, ZIV_SQL_VARBINARY, ZIV_SQL_LONGVARBINARY})
        {
            AutoPtr<SqlTypeMetadata> target = Target(s, c.m_columnLength);
            const Outcome outcome = ConvertText(c.m_text, *target);
            const std::string text(c.m_text.m_bytes.begin(), c.m_text.m_bytes.end());
            EXPECT_EQ(c.m_key, outcome.m_key) << text << " into " << s;
            // StrRightTrunc still stores a value, unlike StrRightTruncErr for character columns,
            // so its shortened bytes are compared like those of a full success.
            if (c.m_key != "InvalidCharValForCast")
            {
                EXPECT_EQ(c.m_bytes, outcome.m_bytes) << text << " into " << s;
                EXPECT_EQ(static_cast<std::int64_t>(c.m_bytes.size()), outcome.m_convertedLength) << text;
            }
        }
    }
}

TEST_F(CharacterToSqlConvertersTest, NumberColumnsParseTheText)
{
    struct Case
    {
        Text m_text;
        std::int32_t m_target;
        std::vector<std::uint8_t> m_bytes; // empty: not compared
        // Three refusals are told apart: 300 is past the 127 that a signed tiny integer holds, 1.5
        // would lose its fraction in an integer column, and abc is not a number.
        std::string m_key;
    } cases[] = {
        {NarrowText("1"), ZIV_SQL_BIT, {1}, ""},
        {NarrowText(" 0 "), ZIV_SQL_BIT, {0}, ""},
        {NarrowText("2"), ZIV_SQL_BIT, {}, "NumericValOutOfRange"},
        {NarrowText("123"), ZIV_SQL_SINTEGER, BytesOf(std::int32_t{123}), ""},
        {NarrowText("-128"), ZIV_SQL_STINYINT, BytesOf(std::int8_t{-128}), ""},
        {NarrowText("300"), ZIV_SQL_STINYINT, {}, "NumericValOutOfRange"},
        {NarrowText("1.5"), ZIV_SQL_SBIGINT, {}, "StrRightTruncErr"},
        {NarrowText("abc"), ZIV_SQL_UINTEGER, {}, "InvalidCharValForCast"},
        {WideText("-5"), ZIV_SQL_SSMALLINT, BytesOf(std::int16_t{-5}), ""},
        {WideText("\xC4\x80"), ZIV_SQL_SSMALLINT, {}, "InvalidCharValForCast"},
        {NarrowText("18446744073709551615"), ZIV_SQL_UBIGINT, BytesOf(std::uint64_t{18446744073709551615ull}), ""},
        {NarrowText("1.25"), ZIV_SQL_DOUBLE, BytesOf(1.25), ""},
        {NarrowText("1.5"), ZIV_SQL_REAL, BytesOf(1.5f), ""},
        {WideText("-2.5"), ZIV_SQL_FLOAT, BytesOf(-2.5), ""},
        {NarrowText("x1"), ZIV_SQL_DOUBLE, {}, "InvalidCharValForCast"},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target);
        const Outcome outcome = ConvertText(c.m_text, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_target;
        if (!c.m_bytes.empty())
        {
            EXPECT_EQ(c.m_bytes, outcome.m_bytes) << c.m_target;
        }
        // Checked for refused text too: a number column reports its fixed size in both cases, so
        // 123 into ZIV_SQL_SINTEGER and abc into ZIV_SQL_UINTEGER both give 4.
        EXPECT_EQ(GetCToSqlFixedSize(c.m_target), outcome.m_convertedLength);
    }
}

TEST_F(CharacterToSqlConvertersTest, ExactColumnsTakeTheirScaleAndNumericItsPrecision)
{
    struct Case
    {
        Text m_text;
        std::int32_t m_target;
        // Precision counts the digits on both sides of the point. With precision 5 and scale 2
        // there is room for three digits in front, so 1234.5 is out of range. A precision of 0
        // sets no limit, as 99999 shows.
        std::int16_t m_precision;
        // The value is brought to exactly this many fraction digits: -1.5 at scale 3 reads back as
        // -1.500, and 123.4500 at scale 2 as 123.45.
        std::int16_t m_scale;
        std::string m_value;
        std::string m_key;
    } cases[] = {
        {NarrowText("123.45"), ZIV_SQL_NUMERIC, 5, 2, "123.45", ""},
        {NarrowText("1234.5"), ZIV_SQL_NUMERIC, 5, 2, "", "NumericValOutOfRange"},
        {NarrowText("-1.5"), ZIV_SQL_DECIMAL, 5, 3, "-1.500", ""},
        {WideText("7.25"), ZIV_SQL_NUMERIC, 10, 2, "7.25", ""},
        {NarrowText("99999"), ZIV_SQL_NUMERIC, 0, 0, "99999", ""},
        {NarrowText("12x"), ZIV_SQL_NUMERIC, 5, 2, "", "InvalidCharValForCast"},
        // A fraction digit the scale cannot keep is refused, never dropped; zeros may go.
        {NarrowText("123.456"), ZIV_SQL_NUMERIC, 5, 2, "", "StrRightTruncErr"},
        {WideText("-1.25"), ZIV_SQL_DECIMAL, 5, 1, "", "StrRightTruncErr"},
        {NarrowText("0.5"), ZIV_SQL_NUMERIC, 0, 0, "", "StrRightTruncErr"},
        {NarrowText("123.4500"), ZIV_SQL_NUMERIC, 5, 2, "123.45", ""},
        {NarrowText("1.20"), ZIV_SQL_DECIMAL, 5, 1, "1.2", ""},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target, {}, c.m_precision, c.m_scale);
        const Outcome outcome = ConvertText(c.m_text, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_value;
        // Outside the key check on purpose: the 68 bytes of the structure are reported for refused
        // text as well.
        EXPECT_EQ(68, outcome.m_convertedLength);
        if (c.m_key.empty())
        {
            EXPECT_EQ(c.m_value, ValueOf<ZIVExactNumericType>(outcome).ToString());
        }
    }
}

TEST_F(CharacterToSqlConvertersTest, DateTimeColumnsParseInParameterMode)
{
    AutoPtr<SqlTypeMetadata> dateColumn = Target(ZIV_SQL_TYPE_DATE);
    // 29 February is valid because 2024 is a leap year.
    const Outcome date = ConvertText(NarrowText("2024-02-29"), *dateColumn);
    EXPECT_EQ("", date.m_key);
    const ZIVDate dateValue = ValueOf<ZIVDate>(date);
    EXPECT_EQ(2024, dateValue.Year);
    EXPECT_EQ(2, dateValue.Month);
    EXPECT_EQ(29, dateValue.Day);
    // The text is a proper timestamp, but a date column would lose its time of 10:00:00, so it is
    // refused rather than cut.
    EXPECT_EQ("DatetimeFieldOverflow", ConvertText(NarrowText("2024-01-01 10:00:00"), *dateColumn).m_key);
    EXPECT_NE("", ConvertText(NarrowText("not a date"), *dateColumn).m_key);

    AutoPtr<SqlTypeMetadata> timeColumn = Target(ZIV_SQL_TYPE_TIME, {}, std::int16_t{0});
    const ZIVTime time = ValueOf<ZIVTime>(ConvertText(WideText("13:45:30"), *timeColumn));
    EXPECT_EQ(13, time.Hour);
    EXPECT_EQ(45, time.Minute);
    EXPECT_EQ(30, time.Second);

    AutoPtr<SqlTypeMetadata> stampColumn = Target(ZIV_SQL_TYPE_TIMESTAMP, {}, std::int16_t{6});
    const Outcome stamp = ConvertText(NarrowText("2024-01-02 03:04:05.123456"), *stampColumn);
    EXPECT_EQ("", stamp.m_key);
    const ZIVTimestamp stampValue = ValueOf<ZIVTimestamp>(stamp);
    EXPECT_EQ(2024, stampValue.Year);
    EXPECT_EQ(5, stampValue.Second);
    // Fraction counts billionths of a second, so .123456 is held as 123456000.
    EXPECT_EQ(123456000u, stampValue.Fraction);
    // The seventh fraction digit does not fit a precision of 6 and would be lost, so the text is
    // refused.
    EXPECT_EQ("DatetimeFieldOverflow", ConvertText(NarrowText("2024-01-02 03:04:05.1234567"), *stampColumn).m_key);
}

TEST_F(CharacterToSqlConvertersTest, IntervalColumnsReadLiteralsOfTheirKind)
{
    // For an interval the length argument is the leading precision: two digits admit 5, while 123
    // overflows.
    AutoPtr<SqlTypeMetadata> day = Target(ZIV_SQL_INTERVAL_DAY, 2);
    const ZIVSingleFieldInterval five = ValueOf<ZIVSingleFieldInterval>(ConvertText(NarrowText("5"), *day));
    EXPECT_EQ(5u, five.Value);
    EXPECT_FALSE(five.IsNegative);
    EXPECT_EQ("IntervalFieldOverflow", ConvertText(NarrowText("123"), *day).m_key);

    // A leading precision of 0 lifts the limit, so a three-digit hour count passes.
    AutoPtr<SqlTypeMetadata> unbounded = Target(ZIV_SQL_INTERVAL_HOUR, 0);
    const ZIVSingleFieldInterval hours = ValueOf<ZIVSingleFieldInterval>(ConvertText(WideText("-123"), *unbounded));
    EXPECT_EQ(123u, hours.Value);
    // The sign is kept apart from the value, which stays a magnitude of 123.
    EXPECT_TRUE(hours.IsNegative);

    AutoPtr<SqlTypeMetadata> daySecond = Target(ZIV_SQL_INTERVAL_DAY_TO_SECOND, 2, std::int16_t{6});
    const Outcome outcome = ConvertText(NarrowText("1 02:03:04.5"), *daySecond);
    EXPECT_EQ("", outcome.m_key);
    const ZIVDaySecondInterval value = ValueOf<ZIVDaySecondInterval>(outcome);
    EXPECT_EQ(1u, value.Day);
    EXPECT_EQ(2u, value.Hour);
    EXPECT_EQ(3u, value.Minute);
    EXPECT_EQ(4u, value.Second);
    // Interval fractions are in millionths here, so .5 reads as 500000; the timestamp test above
    // reads billionths.
    EXPECT_EQ(500000u, value.Fraction);

    AutoPtr<SqlTypeMetadata> yearMonth = Target(ZIV_SQL_INTERVAL_YEAR_TO_MONTH, 2);
    const ZIVYearMonthInterval ym = ValueOf<ZIVYearMonthInterval>(ConvertText(NarrowText("3-11"), *yearMonth));
    EXPECT_EQ(3u, ym.Year);
    EXPECT_EQ(11u, ym.Month);
    EXPECT_EQ("InvalidCharValForCast", ConvertText(NarrowText("3 days"), *yearMonth).m_key);
}

// A parameter is stored as the application wrote it or not at all: a literal that holds a lower
// field or more fraction digits than the interval column is refused, not sent cut.
TEST_F(CharacterToSqlConvertersTest, IntervalTextThatWouldLoseAFieldOrDigitsIsRefused)
{
    struct Case
    {
        const char* m_text;
        // The same literal can pass or fail by column: 3-6 is accepted for months, but a year
        // column has nowhere to put the 6.
        std::int32_t m_type;
        // Passed to Target as the precision. One digit is enough for 4.5, and with 0 the same text
        // is refused.
        std::int16_t m_fractionDigits;
        const char* m_key;
    } cases[] = {
        {"3-6", ZIV_SQL_INTERVAL_YEAR, 0, "IntervalFieldOverflow"},
        {"-3-6", ZIV_SQL_INTERVAL_YEAR, 0, "IntervalFieldOverflow"},
        {"3", ZIV_SQL_INTERVAL_YEAR, 0, ""},
        {"3-6", ZIV_SQL_INTERVAL_MONTH, 0, ""},
        {"4.5", ZIV_SQL_INTERVAL_SECOND, 0, "IntervalFieldOverflow"},
        {"4.5", ZIV_SQL_INTERVAL_SECOND, 1, ""},
        {"1 02:03:04.1234567", ZIV_SQL_INTERVAL_DAY_TO_SECOND, 6, "IntervalFieldOverflow"},
        {"1 02:03:04.123456", ZIV_SQL_INTERVAL_DAY_TO_SECOND, 6, ""},
    };
    for (const Case& c : cases)
    {
        // A leading precision of 9 leaves ample room in front, so an overflow key must come from a
        // lower field or a fraction digit.
        AutoPtr<SqlTypeMetadata> target = Target(c.m_type, 9, c.m_fractionDigits);
        EXPECT_EQ(c.m_key, ConvertText(NarrowText(c.m_text), *target).m_key) << c.m_text;
        // The wide form must give the same key as the narrow one.
        EXPECT_EQ(c.m_key, ConvertText(WideText(c.m_text), *target).m_key) << c.m_text;
    }

    // The overflow points the way of the value's sign, as an overflowing leading field does.
    for (const auto& [text, info] : {std::pair{"3-6", OVERFLOW_TOO_LARGE}, std::pair{"-3-6", OVERFLOW_TOO_SMALL}})
    {
        AutoPtr<SqlTypeMetadata> year = Target(ZIV_SQL_INTERVAL_YEAR, 9);
        // The source holder points into this string, so it has to live until Convert returns.
        const std::string value(text);
        AutoPtr<SqlCData> source = Source(ZIV_C_CHAR, value.data(), static_cast<std::int64_t>(value.size()));
        // The conversion is spelled out here because an Outcome keeps just the key, and the
        // overflow direction must be read from the result itself.
        AutoPtr<SqlData> holder = m_dataFactory.CreateNewSqlData(year.Get());
        AutoPtr<ICToSqlConverter> converter = m_converters.CreateNewCToSqlConverter(source.Get(), holder.Get(), &m_warnings);
        AutoPtr<ConversionResult> result = converter->Convert(*source, *holder);
        // Stops the test on an empty result, since the next lines dereference it.
        ASSERT_FALSE(result.IsNull()) << text;
        EXPECT_EQ(CONV_INTERVAL_FIELD_OVERFLOW, result->GetConversionState()) << text;
        EXPECT_EQ(info, result->GetOverflowInfo()) << text;
    }
}

TEST_F(CharacterToSqlConvertersTest, GuidColumnsReadGuidText)
{
    AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_GUID);
    const Outcome outcome = ConvertText(NarrowText("12345678-9abc-def0-0123-456789abcdef"), *target);
    EXPECT_EQ("", outcome.m_key);
    // The length is that of the whole ZIVGuid structure, 20 bytes, rather than the 16 bytes that
    // the GUID's 32 hex digits make up.
    EXPECT_EQ(20, outcome.m_convertedLength);
    // Lower-case digits are read, and ToString writes them back in upper case.
    EXPECT_EQ("12345678-9ABC-DEF0-0123-456789ABCDEF", ValueOf<ZIVGuid>(outcome).ToString());
    EXPECT_NE("", ConvertText(NarrowText("not a guid"), *target).m_key);
}

TEST_F(CharacterToSqlConvertersTest, EveryCellOfBothRowsConverts)
{
    // A NULL value through each of the 80 converters marks its target NULL.
    for (const std::int32_t c : {ZIV_C_CHAR, ZIV_C_WCHAR})
    {
        // No filter is needed as in the bit test, because text converts to each of the 40 SQL
        // codes in this range. A cell without a converter would make Convert throw and fail the
        // test.
        for (std::int32_t s = ZIV_SQL_CHAR; s <= ZIV_SQL_GUID; ++s)
        {
            AutoPtr<SqlTypeMetadata> target = Target(s);
            AutoPtr<SqlCData> source = Source(c, nullptr, 0);
            // A NULL needs no literal that suits the column, so a single loop can serve types as
            // different as dates, GUIDs and intervals.
            source->SetNull(true);
            const Outcome outcome = Convert(*source, *target);
            EXPECT_TRUE(outcome.m_isNull) << c << " -> " << s;
        }
    }
}
