// Binary and GUID sources, and targets whose holder cannot grow to what a conversion asks for.
#include "SqlToSqlTestSupport.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlConverter.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    // Sends binary and GUID values through Convert and checks both the stored value and the
    // described result. The first test uses holders with room for the whole value. The other two
    // build FixedHolder targets with a set byte length, which separates two outcomes: text and
    // binary data are cut to fit with StrRightTrunc, while numbers, dates, times, intervals and
    // GUIDs that do not fit are refused with NumericValOutOfRange/2.
    class BinaryGuidToSqlTest : public SqlToSqlFixture
    {
    };

    // 36 characters, 32 digits and 4 hyphens; the length checks below depend on that count. The
    // digits are uppercase because the output is compared exactly.
    const std::string GUID_TEXT = "00112233-4455-6677-8899-AABBCCDDEEFF";
}

TEST_F(BinaryGuidToSqlTest, BinaryAndGuidSources)
{
    Run({
        {ZIV_SQL_BINARY, "00FF10", ZIV_SQL_VARCHAR, DEFAULTS, "00FF10", ""},
        {ZIV_SQL_VARBINARY, "00FF10", ZIV_SQL_WVARCHAR, DEFAULTS, "00FF10", ""},
        {ZIV_SQL_LONGVARBINARY, "", ZIV_SQL_CHAR, DEFAULTS, "", ""},
        {ZIV_SQL_BINARY, "0102", ZIV_SQL_LONGVARBINARY, DEFAULTS, "0102", ""},
        {ZIV_SQL_GUID, GUID_TEXT, ZIV_SQL_CHAR, DEFAULTS, GUID_TEXT, ""},
        {ZIV_SQL_GUID, GUID_TEXT, ZIV_SQL_WLONGVARCHAR, DEFAULTS, GUID_TEXT, ""},
        {ZIV_SQL_GUID, GUID_TEXT, ZIV_SQL_GUID, DEFAULTS, GUID_TEXT, ""},
    });
    SqlData& binary = Source(ZIV_SQL_BINARY, "00FF10");
    SqlData& wide = Target(ZIV_SQL_WVARCHAR);
    EXPECT_TRUE(Convert(binary, wide).IsNull());
    // Three bytes become six hexadecimal digits of two bytes each, so 12 bytes.
    EXPECT_EQ(12, wide.GetConvertedLength());
    SqlData& guid = Source(ZIV_SQL_GUID, GUID_TEXT);
    SqlData& guidText = Target(ZIV_SQL_WCHAR);
    EXPECT_TRUE(Convert(guid, guidText).IsNull());
    EXPECT_EQ(72, guidText.GetConvertedLength());
}

TEST_F(BinaryGuidToSqlTest, TextAndBinaryCopiesAreCutWithATruncationWarning)
{
    SqlData& text = Source(ZIV_SQL_VARCHAR, "hello world");
    FixedHolder narrow(Meta(ZIV_SQL_CHAR), 5);
    EXPECT_EQ("StrRightTrunc", Describe(Convert(text, narrow).Get()));
    EXPECT_EQ("hello", TextOf(narrow));
    // The converted length reports the full 11 bytes the text needed, not the 5 that were kept.
    EXPECT_EQ(11, narrow.GetConvertedLength());

    // Re-encoding keeps whole characters.
    FixedHolder wide(Meta(ZIV_SQL_WCHAR), 7);
    // Seven bytes hold three two-byte characters; the odd seventh byte cannot hold half of a
    // fourth.
    EXPECT_EQ("StrRightTrunc", Describe(Convert(text, wide).Get()));
    EXPECT_EQ("hel", TextOf(wide));

    SqlData& binary = Source(ZIV_SQL_VARBINARY, "0102030405");
    FixedHolder bytes(Meta(ZIV_SQL_BINARY), 3);
    EXPECT_EQ("StrRightTrunc", Describe(Convert(binary, bytes).Get()));
    EXPECT_EQ("010203", Show(bytes));

    // Hexadecimal text keeps whole bytes: two digits each.
    FixedHolder hex(Meta(ZIV_SQL_VARCHAR), 5);
    EXPECT_EQ("StrRightTrunc", Describe(Convert(binary, hex).Get()));
    // Five bytes have room for two digit pairs. The fifth position is left out of the comparison,
    // so nothing is promised about its content.
    EXPECT_EQ("0102", TextOf(hex).substr(0, 4));
    EXPECT_EQ(10, hex.GetConvertedLength());

    SqlData& hexText = Source(ZIV_SQL_CHAR, "0A0B0C");
    FixedHolder decoded(Meta(ZIV_SQL_VARBINARY), 2);
    EXPECT_EQ("StrRightTrunc", Describe(Convert(hexText, decoded).Get()));
    EXPECT_EQ("0A0B", Show(decoded));
}

TEST_F(BinaryGuidToSqlTest, ValuesThatCannotBeCutAreRefusedWithoutWritingPastTheHolder)
{
    struct Row
    {
        std::int32_t m_sourceType;
        std::string m_source;
        std::int32_t m_targetType;
        std::uint32_t m_length;
    };
    // Several lengths sit just below the need: 9 for a 10-character date, 35 for a 36-character
    // GUID, 7 for an 8-byte double.
    const Row rows[] = {
        {ZIV_SQL_INTERVAL_DAY_TO_SECOND, "1,2,3,4,0", ZIV_SQL_CHAR, 5},
        {ZIV_SQL_INTERVAL_YEAR_TO_MONTH, "12,3", ZIV_SQL_WVARCHAR, 6},
        {ZIV_SQL_SBIGINT, "-123456", ZIV_SQL_VARCHAR, 4},
        {ZIV_SQL_NUMERIC, "123456.5", ZIV_SQL_CHAR, 4},
        {ZIV_SQL_DOUBLE, "123456.5", ZIV_SQL_LONGVARCHAR, 3},
        // An exponent text goes whole or not at all: "1e+020" cut would name another number.
        {ZIV_SQL_DOUBLE, "1e20", ZIV_SQL_CHAR, 5},
        {ZIV_SQL_TYPE_DATE, "2024-1-2", ZIV_SQL_CHAR, 9},
        {ZIV_SQL_TYPE_TIMESTAMP, "2024-1-2 3:4:5.0", ZIV_SQL_WCHAR, 20},
        {ZIV_SQL_GUID, GUID_TEXT, ZIV_SQL_VARCHAR, 35},
        {ZIV_SQL_BIT, "1", ZIV_SQL_CHAR, 0},
        {ZIV_SQL_DOUBLE, "1.5", ZIV_SQL_BINARY, 7},
        {ZIV_SQL_INTERVAL_DAY_TO_SECOND, "1,2,3,4,0", ZIV_SQL_VARBINARY, 23},
        {ZIV_SQL_TYPE_TIME, "1:2:3.0", ZIV_SQL_BINARY, 9},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.m_sourceType) + " to " + std::to_string(row.m_targetType));
        SqlData& source = Source(row.m_sourceType, row.m_source, 0);
        FixedHolder target(Meta(row.m_targetType), row.m_length);
        // The marker must be set before Convert runs, so that a stray write, even of zeros, shows
        // up afterwards.
        std::fill(std::begin(target.m_bytes), std::end(target.m_bytes), 0xAB);
        EXPECT_EQ("NumericValOutOfRange/2", Describe(Convert(source, target).Get()));
        // The scan starts at the first byte past the allowed length; bytes inside it may have
        // changed.
        for (std::size_t i = row.m_length; i < sizeof(target.m_bytes); ++i)
        {
            ASSERT_EQ(0xAB, target.m_bytes[i]) << "byte " << i;
        }
    }
}
