/*
 * Checks how SQL values in raw buffers become text, through a narrow conversion, a wide
 * conversion, a hexadecimal one and one that takes a whole SqlData holder. The raw-buffer tests
 * pass address, SQL type, byte length, maximum and sign or encoding through two fixture helpers,
 * so one buffer can be run through both the narrow and the wide path and compared with the same
 * UTF-8 literals. The two paths do not agree everywhere: binary maximums and time fractions
 * differ, and the expected values pin those differences. The holder test instead takes type,
 * length and encoding from the holder and its metadata.
 */
#include "Support/PlatformAbstraction/TypeConverter.h"

#include "CTypesTestSupport.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlVarLengthOwnedType.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Drovo::Support;
using namespace Drovo::Support::CTypesTest;

namespace
{
    // GoogleTest builds a new fixture object for each test, so m_utilities is not shared between
    // tests.
    class TypeConverterTest : public ::testing::Test
    {
    protected:
        // The default maximum of 1000 is far above the lengths used here, so text is cut only
        // where a test passes its own maximum. ENC_INVALID stands for "no encoding given".
        std::string Text(const void* in_data, std::int16_t in_sqlType, std::uint64_t in_length,
                         std::uint64_t in_maxLength = 1000, std::int16_t in_precision = 0, bool in_isUnsigned = false,
                         EncodingType in_encoding = ENC_INVALID)
        {
            return TypeConverter::ConvertToString(m_utilities, in_data, in_sqlType, in_length, in_maxLength,
                                                  in_precision, 0, in_isUnsigned, in_encoding);
        }

        // Takes the same arguments as Text and brings the wide result back to UTF-8, so both can
        // be compared with the same literal.
        std::string WideText(const void* in_data, std::int16_t in_sqlType, std::uint64_t in_length,
                             std::uint64_t in_maxLength = 1000, std::int16_t in_precision = 0,
                             bool in_isUnsigned = false, EncodingType in_encoding = ENC_INVALID)
        {
            const drovo_wstring text = TypeConverter::ConvertToWString(
                m_utilities, in_data, in_sqlType, in_length, in_maxLength, in_precision, 0, in_isUnsigned, in_encoding);
            // This check does not stop the helper, and it makes WideText unsuitable for null data,
            // whose wide result is expected to be null.
            EXPECT_FALSE(text.IsNull());
            return text.GetAsUTF8();
        }

        SqlDataTypeUtilities m_utilities;
    };

    // A fixed-size SQL value for the holder form: four bytes of an integer.
    class Int32Data : public SqlData
    {
    public:
        Int32Data(SqlTypeMetadata* in_metadata, std::int32_t in_value) : SqlData(in_metadata), m_value(in_value)
        {
            // The inherited length must be set to the 4 bytes of the value, since the holder
            // describes itself through it.
            m_length = sizeof(m_value);
        }
        // Points into the object itself, so the buffer lives exactly as long as the holder.
        void* GetBuffer() override { return &m_value; }

    private:
        std::int32_t m_value;
    };
}

TEST_F(TypeConverterTest, HexStringInBothDirections)
{
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x1F};
    // Three bytes need six digits plus a terminator, hence seven elements.
    char text[7] = "######";
    TypeConverter::ConvertToHexString(bytes, 3, text, false);
    EXPECT_STREQ("00AB1F", text);
    TypeConverter::ConvertToHexString(bytes, 3, text, true);
    // The flag reverses the order of the bytes, not of the digits: 00 AB 1F becomes 1F AB 00, and
    // AB does not turn into BA.
    EXPECT_STREQ("1FAB00", text);
    // Nothing is written for no bytes, not even a terminator.
    TypeConverter::ConvertToHexString(bytes, 0, text, false);
    EXPECT_STREQ("1FAB00", text);

    std::uint8_t all[256];
    for (int i = 0; i < 256; ++i)
    {
        all[i] = static_cast<std::uint8_t>(i);
    }
    // 256 bytes give 512 digits. A terminator written after them lands on the null that
    // std::string already keeps at index 512.
    std::string hex(512, '\0');
    TypeConverter::ConvertToHexString(all, 256, hex.data(), false);
    EXPECT_EQ("000102", hex.substr(0, 6));
    // The digits of byte i start at index 2 * i, so index 254 is byte 127 (7F) followed by byte
    // 128 (80).
    EXPECT_EQ("7F80", hex.substr(254, 4));
    EXPECT_EQ("FEFF", hex.substr(508, 4));
    // Catches lower-case digits as well as any position still holding the initial null character.
    EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789ABCDEF"));
}

TEST_F(TypeConverterTest, IntegersBySizeAndSign)
{
    struct Case
    {
        std::int16_t m_sqlType;
        // Copied as 8 bytes for every type. In little-endian order the low bytes come first, so a
        // narrower type finds its value at the start.
        std::uint64_t m_bits;
        bool m_isUnsigned;
        const char* m_expected;
    };
    // The same bits are read with and without a sign: 0x80 as a signed SQL_TINYINT is 128 - 256 =
    // -128, and 0xFF is -1 or 255. The SQL_BIGINT rows cover both ends of the 64-bit range.
    const std::vector<Case> cases = {
        {SQL_TINYINT, 0xFF, false, "-1"},
        {SQL_TINYINT, 0xFF, true, "255"},
        {SQL_TINYINT, 0x80, false, "-128"},
        {SQL_SMALLINT, 0x8000, false, "-32768"},
        {SQL_SMALLINT, 0xFFFF, true, "65535"},
        {SQL_INTEGER, 0x7FFFFFFF, false, "2147483647"},
        {SQL_INTEGER, 0xFFFFFFFF, true, "4294967295"},
        {SQL_INTEGER, 0xFFFFFFFE, false, "-2"},
        {SQL_BIGINT, 0xFFFFFFFFFFFFFFFF, true, "18446744073709551615"},
        {SQL_BIGINT, 0xFFFFFFFFFFFFFFFF, false, "-1"},
        {SQL_BIGINT, 0x8000000000000000, false, "-9223372036854775808"},
        {SQL_BIGINT, 0, true, "0"},
    };
    for (const Case& testCase : cases)
    {
        // The value sits at an odd address: buffers of rows need not be aligned.
        unsigned char storage[16] = {};
        std::memcpy(storage + 1, &testCase.m_bits, 8);
        // The length passed is 8 even for SQL_TINYINT, so the width has to come from the SQL type.
        // Reading all 8 bytes of 0xFF would give 255 instead of -1.
        EXPECT_EQ(testCase.m_expected, Text(storage + 1, testCase.m_sqlType, 8, 100, 0, testCase.m_isUnsigned))
            << testCase.m_expected;
        EXPECT_EQ(testCase.m_expected, WideText(storage + 1, testCase.m_sqlType, 8, 100, 0, testCase.m_isUnsigned))
            << testCase.m_expected;
    }
}

TEST_F(TypeConverterTest, RealNumbers)
{
    // 1.5 is exact in binary, so widening the float to a double adds no stray digits.
    const float real = 1.5f;
    const double values[] = {2.5, 0.1, -1e300};
    EXPECT_EQ("1.5", Text(&real, SQL_REAL, 4));
    EXPECT_EQ("1.5", WideText(&real, SQL_REAL, 4));
    EXPECT_EQ("2.5", Text(&values[0], SQL_DOUBLE, 8));
    for (double value : values)
    {
        // Comparing with RealNumberConverter pins that both give the same text, without fixing how
        // 0.1 or -1e300 is spelled. SQL_FLOAT is read as an 8-byte double, just like SQL_DOUBLE;
        // only SQL_REAL is 4 bytes.
        EXPECT_EQ(RealNumberConverter::ConvertToString(value), Text(&value, SQL_DOUBLE, 8));
        EXPECT_EQ(RealNumberConverter::ConvertToString(value), Text(&value, SQL_FLOAT, 8));
        EXPECT_EQ(RealNumberConverter::ConvertToString(value), WideText(&value, SQL_FLOAT, 8));
    }
}

TEST_F(TypeConverterTest, CharacterTextIsCutToTheMaximum)
{
    const char text[] = "abcdefghij";
    EXPECT_EQ("abcd", Text(text, SQL_CHAR, 10, 4));
    EXPECT_EQ("abcdefghij", Text(text, SQL_VARCHAR, 10, 20));
    // The length decides, not the buffer: with length 0 the ten characters behind the pointer are
    // ignored.
    EXPECT_EQ("", Text(text, SQL_LONGVARCHAR, 0, 20));
    EXPECT_EQ("abcd", WideText(text, SQL_CHAR, 10, 4, 0, false, ENC_UTF8));

    // Latin-1 decoded explicitly; the narrow result is UTF-8.
    const char latin1[] = "caf\xE9";
    // The maximum of 4 applies to the source bytes. The UTF-8 result has five, because E9 becomes
    // C3 A9, and it is not cut.
    EXPECT_EQ("caf\xC3\xA9", WideText(latin1, SQL_VARCHAR, 4, 4, 0, false, ENC_LATIN1));
}

TEST_F(TypeConverterTest, WideTextBecomesUTF8)
{
    const std::u16string text = u"h\u00E9\u20AC!";
    // Lengths are in bytes, while size() counts code units: 4 units make 8 bytes.
    const std::uint64_t bytes = text.size() * 2;
    // In the next check, a maximum of 5 bytes covers two whole units and half of the third, so the
    // text ends before the euro sign.
    EXPECT_EQ("h\xC3\xA9\xE2\x82\xAC!", Text(text.data(), SQL_WVARCHAR, bytes, 100, 0, false, ENC_UTF16_LE));
    // The maximum counts bytes; a maximum inside a code unit keeps the whole units before it.
    EXPECT_EQ("h\xC3\xA9", Text(text.data(), SQL_WCHAR, bytes, 5, 0, false, ENC_UTF16_LE));
    EXPECT_EQ("h\xC3\xA9", WideText(text.data(), SQL_WLONGVARCHAR, bytes, 4, 0, false, ENC_UTF16_LE));

    // Without an encoding, the database wide-character encoding decodes.
    if (ENC_UTF16_LE == drovo_wstring::GetDatabaseWCharEncoding())
    {
        EXPECT_EQ("h\xC3\xA9\xE2\x82\xAC!", Text(text.data(), SQL_WVARCHAR, bytes));
    }
}

TEST_F(TypeConverterTest, BinaryAsHexadecimal)
{
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x1F};
    EXPECT_EQ("00AB1F", Text(bytes, SQL_BINARY, 3, 100));
    // The narrow maximum counts source bytes: 2 bytes give the four digits 00AB.
    EXPECT_EQ("00AB", Text(bytes, SQL_VARBINARY, 3, 2));
    EXPECT_EQ("00", Text(bytes, SQL_LONGVARBINARY, 3, 1));
    EXPECT_EQ("00AB1F", WideText(bytes, SQL_BINARY, 3, 100));
    // The wide maximum counts digits instead, so 2 leaves only the first byte.
    EXPECT_EQ("00", WideText(bytes, SQL_VARBINARY, 3, 2));
    // A cut by digits may split a byte: the fifth digit is the first half of 1F.
    EXPECT_EQ("00AB1", WideText(bytes, SQL_LONGVARBINARY, 3, 5));
    EXPECT_EQ("", Text(bytes, SQL_BINARY, 0, 100));
}

TEST_F(TypeConverterTest, ValueTypes)
{
    const std::uint8_t bit = 1;
    EXPECT_EQ("1", Text(&bit, SQL_BIT, 1));
    EXPECT_EQ("1", WideText(&bit, SQL_BIT, 1));

    // Braces and lower case are accepted on input, but the text comes back in upper case without
    // braces.
    const ZIVGuid guid("{01234567-89ab-cdef-0123-456789abcdef}", true);
    EXPECT_EQ("01234567-89AB-CDEF-0123-456789ABCDEF", Text(&guid, SQL_GUID, sizeof(guid)));
    EXPECT_EQ("01234567-89AB-CDEF-0123-456789ABCDEF", WideText(&guid, SQL_GUID, sizeof(guid)));

    const ZIVExactNumericType numeric(std::string("-123.450"), true);
    EXPECT_EQ(numeric.ToString(), Text(&numeric, SQL_NUMERIC, sizeof(numeric)));
    EXPECT_EQ(numeric.ToString(), WideText(&numeric, SQL_DECIMAL, sizeof(numeric)));
    // find returning 0 means the text starts with -123.45, which leaves open whether the trailing
    // zero is kept.
    EXPECT_EQ(0u, numeric.ToString().find("-123.45"));

    const ZIVDate date(2024, 2, 29);
    EXPECT_EQ("2024-02-29", Text(&date, SQL_TYPE_DATE, sizeof(date)));
    // SQL_DATE and SQL_TYPE_DATE are the older and newer ODBC codes for a date, and both must give
    // the same text.
    EXPECT_EQ("2024-02-29", WideText(&date, SQL_DATE, sizeof(date)));
}

TEST_F(TypeConverterTest, TimesShowTheirFractionInNarrowTextOnly)
{
    const ZIVTime time(13, 5, 9, 123456789);
    // The last constructor argument is in nanoseconds: 123456789 at precision 3 gives .123.
    EXPECT_EQ("13:05:09.123", Text(&time, SQL_TYPE_TIME, sizeof(time), 100, 3));
    EXPECT_EQ("13:05:09", Text(&time, SQL_TIME, sizeof(time), 100, 0));
    // The wide form of a time drops the fraction even though precision 3 is requested.
    EXPECT_EQ("13:05:09", WideText(&time, SQL_TYPE_TIME, sizeof(time), 100, 3));

    const ZIVTimestamp stamp(1999, 12, 31, 23, 59, 58, 500000000);
    EXPECT_EQ("1999-12-31 23:59:58.5", Text(&stamp, SQL_TYPE_TIMESTAMP, sizeof(stamp), 100, 1));
    // Timestamps differ from times here: the wide form does show the fraction, with 500000000
    // nanoseconds padded to six digits.
    EXPECT_EQ("1999-12-31 23:59:58.500000", WideText(&stamp, SQL_TIMESTAMP, sizeof(stamp), 100, 6));
    EXPECT_EQ("1999-12-31 23:59:58", Text(&stamp, SQL_TIMESTAMP, sizeof(stamp), 100, 0));
}

TEST_F(TypeConverterTest, NullDataGivesEmptyOrNullText)
{
    EXPECT_EQ("", Text(nullptr, SQL_INTEGER, 4));
    // Even for a type that has no text form: nothing is read, nothing is refused.
    EXPECT_EQ("", Text(nullptr, SQL_INTERVAL_DAY, 4));
    // Called directly because WideText expects a result that is not null. Narrow text cannot
    // express null and gives an empty string.
    EXPECT_TRUE(
        TypeConverter::ConvertToWString(m_utilities, nullptr, SQL_CHAR, 4, 4, 0, 0, false, ENC_INVALID).IsNull());
}

TEST_F(TypeConverterTest, TypesWithoutTextFormAreRefused)
{
    const std::uint8_t bytes[32] = {};
    // The casts give the list a single element type, which the range loop needs to deduce it.
    for (std::int16_t sqlType : {std::int16_t(0), std::int16_t(SQL_INTERVAL_DAY),
                                 std::int16_t(SQL_INTERVAL_YEAR_TO_MONTH), std::int16_t(99), std::int16_t(0x4001)})
    {
        for (bool wide : {false, true})
        {
            try
            {
                if (wide)
                {
                    WideText(bytes, sqlType, 4);
                }
                else
                {
                    Text(bytes, sqlType, 4);
                }
                // Reached only if the conversion did not throw. The failure is not fatal, so the
                // remaining types are still tried.
                ADD_FAILURE() << "accepted " << sqlType;
            }
            catch (const InvalidArgumentException& e)
            {
                EXPECT_EQ("InvalidArgumentParam", KeyOf(e));
                const std::vector<std::string> params = ParamsOf(e);
                // ASSERT leaves the test on a wrong count, before the list is indexed.
                ASSERT_EQ(3u, params.size());
                EXPECT_EQ("in_sqlType", params[0]);
                EXPECT_EQ("Support/PlatformAbstraction/TypeConverter", params[1]);
            }
        }
    }
}

TEST_F(TypeConverterTest, HolderAsUTF8)
{
    SqlTypeMetadataFactory factory(&m_utilities, ENC_LATIN1, ENC_UTF16_LE);

    AutoPtr<SqlTypeMetadata> latin = factory.CreateNewSqlTypeMetadata(SQL_VARCHAR);
    latin->SetLengthOrIntervalPrecision(16);
    latin->SetEncoding(ENC_LATIN1);
    // The holder works with this same metadata object: changing the encoding on latin further down
    // changes how latinData is converted. The AutoPtr is declared first and so outlives the
    // holder.
    SqlVarLengthOwnedType latinData(latin.Get());
    latinData.SetLength(4);
    std::memcpy(latinData.GetBuffer(), "caf\xE9", 4);
    // Old content shows that the result replaces the string and is not appended to it.
    std::string out = "old";
    TypeConverter::ConvertToUTF8String(m_utilities, &latinData, out);
    EXPECT_EQ("caf\xC3\xA9", out);

    // UTF-8 and ASCII are copied as they are.
    latin->SetEncoding(ENC_UTF8);
    TypeConverter::ConvertToUTF8String(m_utilities, &latinData, out);
    // A lone E9 is not valid UTF-8, so getting it back unchanged shows that the bytes were not
    // decoded.
    EXPECT_EQ("caf\xE9", out);

    AutoPtr<SqlTypeMetadata> wide = factory.CreateNewSqlTypeMetadata(SQL_WVARCHAR);
    wide->SetLengthOrIntervalPrecision(16);
    wide->SetEncoding(ENC_UTF16_LE);
    SqlVarLengthOwnedType wideData(wide.Get());
    const std::u16string text = u"\u00E9t\u00E9";
    wideData.SetLength(static_cast<std::uint32_t>(text.size() * 2));
    std::memcpy(wideData.GetBuffer(), text.data(), text.size() * 2);
    TypeConverter::ConvertToUTF8String(m_utilities, &wideData, out);
    EXPECT_EQ("\xC3\xA9t\xC3\xA9", out);

    // An empty or null value gives empty text.
    wideData.SetNull(true);
    // The null flag wins over the six bytes still in the buffer, and the text from the previous
    // call must be cleared.
    TypeConverter::ConvertToUTF8String(m_utilities, &wideData, out);
    EXPECT_EQ("", out);
    latinData.SetLength(0);
    out = "old";
    TypeConverter::ConvertToUTF8String(m_utilities, &latinData, out);
    EXPECT_EQ("", out);

    AutoPtr<SqlTypeMetadata> integer = factory.CreateNewSqlTypeMetadata(SQL_INTEGER);
    // A holder of a type without character data takes the number path, so no encoding is set on
    // its metadata.
    Int32Data number(integer.Get(), -42);
    TypeConverter::ConvertToUTF8String(m_utilities, &number, out);
    EXPECT_EQ("-42", out);
}
