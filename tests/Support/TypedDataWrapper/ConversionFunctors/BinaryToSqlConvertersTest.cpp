/*
 * Feeds raw byte buffers, as ZIV_C_BINARY, to the fixture's conversion and checks what reaches the
 * SQL target. Character and binary targets take sources of varying length and report
 * StrRightTruncErr when the column is too small. Fixed-size targets want a source of one exact
 * size whose fields are valid, and report NumericValOutOfRange otherwise. Both refusals come back
 * as the key of the Outcome, while a negative length is thrown as an ErrorException. Invalid
 * images are made by copying a valid one and spoiling a single field, so that nothing else can
 * explain the refusal.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    class BinaryToSqlConvertersTest : public CToSqlFixture
    {
    protected:
        // Takes the length from the vector, so it can never be negative; the negative length test
        // has to call Convert itself.
        Outcome ConvertBytes(const std::vector<std::uint8_t>& in_bytes, SqlTypeMetadata& in_target)
        {
            return Convert(ZIV_C_BINARY, in_bytes.data(), static_cast<std::int64_t>(in_bytes.size()), in_target);
        }
    };

    // Counts up from in_first and wraps after 255, so the 1000-byte source runs 1 to 255, then 0,
    // 1 and on. Neighbouring bytes differ, which makes a shifted or repeated copy show in a
    // comparison.
    std::vector<std::uint8_t> SourceBytes(std::size_t in_count, std::uint8_t in_first = 1)
    {
        std::vector<std::uint8_t> bytes(in_count);
        for (std::size_t i = 0; i < in_count; ++i)
        {
            bytes[i] = static_cast<std::uint8_t>(in_first + i);
        }
        return bytes;
    }

    template <typename T>
    std::vector<std::uint8_t> ImageOf(const T& in_value)
    {
        return BytesOf(in_value);
    }
}

TEST_F(BinaryToSqlConvertersTest, TextAndBinaryTargetsTakeTheBytesWholeOrRefuseThem)
{
    struct Case
    {
        std::int32_t m_target;
        // Counted in code units, so the byte capacity depends on the encoding: 10 units of UTF-16
        // hold 20 bytes, which is why 30 source bytes are refused with both lengths at 20. The
        // ZIV_SQL_LONGVARBINARY row has 0 here and still takes 1000 bytes.
        std::uint64_t m_columnLength;
        EncodingType m_encoding;
        std::size_t m_sourceLength;
        std::string m_key;
        std::uint32_t m_length;
        std::int64_t m_converted;
    } cases[] = {
        {ZIV_SQL_VARBINARY, 10, ENC_UTF8, 5, "", 5, 5},
        {ZIV_SQL_VARBINARY, 10, ENC_UTF8, 10, "", 10, 10},
        {ZIV_SQL_VARBINARY, 10, ENC_UTF8, 11, "StrRightTruncErr", 10, 10},
        {ZIV_SQL_BINARY, 0, ENC_UTF8, 0, "", 0, 0},
        {ZIV_SQL_LONGVARBINARY, 0, ENC_UTF8, 1000, "", 1000, 1000},
        // A character column counts code units of its encoding, not characters of up to four bytes.
        {ZIV_SQL_VARCHAR, 10, ENC_UTF8, 10, "", 10, 10},
        {ZIV_SQL_VARCHAR, 10, ENC_UTF8, 11, "StrRightTruncErr", 10, 10},
        {ZIV_SQL_WCHAR, 10, ENC_UTF16_LE, 8, "", 8, 8},
        {ZIV_SQL_WCHAR, 10, ENC_UTF16_LE, 30, "StrRightTruncErr", 20, 20},
        {ZIV_SQL_WLONGVARCHAR, 4, ENC_UTF32_LE, 16, "", 16, 16},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target, c.m_columnLength);
        target->SetEncoding(c.m_encoding);
        const std::vector<std::uint8_t> source = SourceBytes(c.m_sourceLength);
        const Outcome outcome = ConvertBytes(source, *target);
        EXPECT_EQ(c.m_key, outcome.m_key) << c.m_target << " " << c.m_sourceLength;
        EXPECT_EQ(c.m_length, outcome.m_length) << c.m_target << " " << c.m_sourceLength;
        EXPECT_EQ(c.m_converted, outcome.m_convertedLength) << c.m_target << " " << c.m_sourceLength;
        // A refused row is checked by its key and lengths only; the bytes left in the target are
        // not compared.
        if (c.m_key.empty())
        {
            EXPECT_EQ(source, outcome.m_bytes);
        }
    }
}

TEST_F(BinaryToSqlConvertersTest, NegativeLengthIsAnInvalidLength)
{
    static const std::uint8_t VALUE[4] = {1, 2, 3, 4};
    for (const std::int32_t s : {ZIV_SQL_VARBINARY, ZIV_SQL_CHAR, ZIV_SQL_SINTEGER, ZIV_SQL_GUID})
    {
        AutoPtr<SqlTypeMetadata> target = Target(s, 10);
        try
        {
            // The buffer really has four bytes, so only the sign of the length is wrong, even for
            // the four-byte integer target.
            Convert(ZIV_C_BINARY, VALUE, -4, *target);
            ADD_FAILURE() << s << " accepted a negative length";
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ(DIAG_INVALID_STR_OR_BUFFER_LENGTH, e.GetDiagState()) << s;
        }
    }
}

TEST_F(BinaryToSqlConvertersTest, NumberTargetsTakeAnImageOfExactlyTheirSize)
{
    AutoPtr<SqlTypeMetadata> integer = Target(ZIV_SQL_SINTEGER);
    const Outcome stored = ConvertBytes(ImageOf(std::int32_t{-123456}), *integer);
    EXPECT_EQ("", stored.m_key);
    EXPECT_EQ(-123456, ValueOf<std::int32_t>(stored));
    // One byte short, one byte long and empty: an empty source is refused like the others, not
    // stored as zero. The converted length stays 4, the size of the target and not of the source.
    for (const std::size_t length : {std::size_t{3}, std::size_t{5}, std::size_t{0}})
    {
        const Outcome refused = ConvertBytes(SourceBytes(length), *integer);
        EXPECT_EQ("NumericValOutOfRange", refused.m_key) << length;
        EXPECT_EQ(4, refused.m_convertedLength) << length;
    }
    AutoPtr<SqlTypeMetadata> real = Target(ZIV_SQL_DOUBLE);
    EXPECT_EQ(2.5, ValueOf<double>(ConvertBytes(ImageOf(2.5), *real)));
}

TEST_F(BinaryToSqlConvertersTest, ValueImagesAreCheckedBeforeTheyAreStored)
{
    ZIVExactNumericType numeric("-123.45", true);
    std::vector<std::uint8_t> numericImage = ImageOf(numeric);
    std::vector<std::uint8_t> tooManyWords = numericImage;
    const std::uint16_t fifteen = 15;
    // Overwrites the 16-bit field at offset 60 with 15; the digits and the sign stay as they were.
    std::memcpy(tooManyWords.data() + 4 + 56, &fifteen, sizeof(fifteen));
    std::vector<std::uint8_t> noSign = numericImage;
    noSign[64] = 0;

    const ZIVGuid guid(0x12345678, 0x9ABC, 0xDEF0, SourceBytes(8).data());
    std::vector<std::uint8_t> guidImage = ImageOf(guid);
    std::vector<std::uint8_t> invalidGuid = guidImage;
    // Clears the byte that follows the 4 + 2 + 2 + 8 bytes of the GUID's value. The sixteen value
    // bytes without it are refused as well, in a row of their own below.
    invalidGuid[16] = 0;

    const ZIVDaySecondInterval interval(1, 2, 3, 4, 500, true);
    std::vector<std::uint8_t> intervalImage = ImageOf(interval);
    std::vector<std::uint8_t> badSign = intervalImage;
    // The sign follows five four-byte fields, at offset 20, and 2 is neither of the values a bool
    // can give it.
    badSign[20] = 2;
    const ZIVDayHourInterval dayHour(1, 2, false);
    std::vector<std::uint8_t> badHour = ImageOf(dayHour);
    const std::uint32_t hour24 = 24;
    // The hour follows the four-byte day; 24 is one past the last valid hour.
    std::memcpy(badHour.data() + 4, &hour24, sizeof(hour24));

    const ZIVDate date(2024, 2, 29);
    std::vector<std::uint8_t> badDate = ImageOf(date);
    // The day starts at offset 4, after a two-byte year and month. This makes 30 February 2024,
    // while the 29th is valid because 2024 is a leap year.
    badDate[4] = 30;

    struct Case
    {
        std::int32_t m_target;
        std::vector<std::uint8_t> m_image;
        bool m_stored;
        // The leading bytes that are fields, not padding (0: compared by value below).
        std::size_t m_fieldBytes;
    } cases[] = {
        {ZIV_SQL_NUMERIC, numericImage, true, 0},
        {ZIV_SQL_DECIMAL, tooManyWords, false, 0},
        {ZIV_SQL_NUMERIC, noSign, false, 0},
        {ZIV_SQL_GUID, guidImage, true, 17},
        {ZIV_SQL_GUID, invalidGuid, false, 0},
        {ZIV_SQL_GUID, SourceBytes(16), false, 0},
        {ZIV_SQL_INTERVAL_DAY_TO_SECOND, intervalImage, true, 21},
        {ZIV_SQL_INTERVAL_DAY_TO_SECOND, badSign, false, 0},
        {ZIV_SQL_INTERVAL_DAY_TO_HOUR, ImageOf(dayHour), true, 9},
        {ZIV_SQL_INTERVAL_DAY_TO_HOUR, badHour, false, 0},
        {ZIV_SQL_TYPE_DATE, ImageOf(date), true, 6},
        {ZIV_SQL_TYPE_DATE, badDate, false, 0},
        {ZIV_SQL_BIT, {1}, true, 1},
        {ZIV_SQL_BIT, {2}, false, 0},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target);
        const Outcome outcome = ConvertBytes(c.m_image, *target);
        EXPECT_EQ(c.m_stored ? "" : "NumericValOutOfRange", outcome.m_key) << c.m_target;
        // The fixed size of the target is reported whether the image was stored or refused.
        EXPECT_EQ(GetCToSqlFixedSize(c.m_target), outcome.m_convertedLength) << c.m_target;
        if (0 != c.m_fieldBytes)
        {
            // Must stop the test when it fails, as std::equal would otherwise read past the end of
            // the outcome's bytes.
            ASSERT_LE(c.m_fieldBytes, outcome.m_bytes.size());
            EXPECT_TRUE(std::equal(c.m_image.begin(), c.m_image.begin() + c.m_fieldBytes, outcome.m_bytes.begin()))
                << c.m_target;
        }
    }
    AutoPtr<SqlTypeMetadata> exact = Target(ZIV_SQL_NUMERIC);
    EXPECT_EQ("-123.45", ValueOf<ZIVExactNumericType>(ConvertBytes(numericImage, *exact)).ToString());
}

TEST_F(BinaryToSqlConvertersTest, TimeTakesTenPackedBytes)
{
    // Three two-byte fields and a four-byte fraction with no gap make 10 bytes. The stored value
    // is 12 bytes long, so source and target sizes differ here.
    std::vector<std::uint8_t> packed(10);
    const std::uint16_t fields[3] = {13, 45, 30};
    const std::uint32_t fraction = 250000000;
    std::memcpy(packed.data(), fields, sizeof(fields));
    // Offset 6 is not aligned for a 32-bit value, hence the memcpy.
    std::memcpy(packed.data() + 6, &fraction, sizeof(fraction));
    AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_TYPE_TIME);

    const Outcome outcome = ConvertBytes(packed, *target);
    EXPECT_EQ("", outcome.m_key);
    EXPECT_EQ(12, outcome.m_convertedLength);
    const ZIVTime time = ValueOf<ZIVTime>(outcome);
    EXPECT_EQ(13, time.Hour);
    EXPECT_EQ(45, time.Minute);
    EXPECT_EQ(30, time.Second);
    EXPECT_EQ(fraction, time.Fraction);

    // The same time in the layout of ZIVTime is refused: only the packed form is accepted as a
    // source.
    EXPECT_EQ("NumericValOutOfRange", ConvertBytes(ImageOf(time), *target).m_key);
    std::vector<std::uint8_t> badMinute = packed;
    // The minute is the second two-byte field; 60 is one past its range, and the length stays
    // right at 10.
    badMinute[2] = 60;
    EXPECT_EQ("NumericValOutOfRange", ConvertBytes(badMinute, *target).m_key);
}
