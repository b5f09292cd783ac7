/*
 * Checks that a GUID converts to text columns only as a whole, and to a GUID column as a ZIVGuid
 * marked valid. Both tests send the same GUID constant through the fixture and compare the result
 * with TEXT, its written form.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlTestSupport.h"

#include <gtest/gtest.h>

#include <sqltypes.h>

#include <string>

using namespace Drovo::Support;
using namespace Drovo::Support::CToSqlTest;

namespace
{
    class GuidToSqlConvertersTest : public CToSqlFixture
    {
    };

    const SQLGUID GUID = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    // 32 hexadecimal digits and 4 dashes make 36 characters, the shortest column length that
    // accepts the value.
    const std::string TEXT = "12345678-9ABC-DEF0-0123-456789ABCDEF";

    // in_unit is the number of bytes per character, 2 for UTF-16 and 4 for UTF-32, and must be at
    // least 1. The character comes first and zeros fill the rest, which is little-endian order for
    // ASCII.
    std::vector<std::uint8_t> Wide(const std::string& in_text, std::size_t in_unit)
    {
        std::vector<std::uint8_t> bytes;
        for (const char c : in_text)
        {
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.insert(bytes.end(), in_unit - 1, 0);
        }
        return bytes;
    }
}

TEST_F(GuidToSqlConvertersTest, TextTargetsTakeTheWholeTextOrNothing)
{
    struct Case
    {
        std::int32_t m_target;
        // Counted in characters, whatever the encoding: 36 is enough for UTF-16 and 35 is refused.
        // A length of 0 sets no limit.
        std::uint64_t m_columnLength;
        EncodingType m_encoding;
        std::vector<std::uint8_t> m_bytes; // empty: refused
    } cases[] = {
        {ZIV_SQL_VARCHAR, 36, ENC_UTF8, BytesOf(TEXT)},
        {ZIV_SQL_CHAR, 100, ENC_UTF8, BytesOf(TEXT)},
        {ZIV_SQL_LONGVARCHAR, 0, ENC_UTF8, BytesOf(TEXT)},
        {ZIV_SQL_VARCHAR, 35, ENC_UTF8, {}},
        {ZIV_SQL_WVARCHAR, 36, ENC_UTF16_LE, Wide(TEXT, 2)},
        {ZIV_SQL_WCHAR, 40, ENC_UTF32_LE, Wide(TEXT, 4)},
        {ZIV_SQL_WLONGVARCHAR, 0, ENC_UTF16_LE, Wide(TEXT, 2)},
        {ZIV_SQL_WVARCHAR, 35, ENC_UTF16_LE, {}},
    };
    for (const Case& c : cases)
    {
        AutoPtr<SqlTypeMetadata> target = Target(c.m_target, c.m_columnLength);
        target->SetEncoding(c.m_encoding);
        const Outcome outcome = ConvertValue(ZIV_C_GUID, GUID, *target);
        if (c.m_bytes.empty())
        {
            EXPECT_EQ("NumericValOutOfRange", outcome.m_key) << c.m_target << " " << c.m_columnLength;
        }
        else
        {
            EXPECT_EQ("", outcome.m_key) << c.m_target << " " << c.m_columnLength;
            EXPECT_EQ(c.m_bytes, outcome.m_bytes) << c.m_target << " " << c.m_columnLength;
            // The converted length counts bytes, so the same 36 characters report 36, 72 or 144.
            EXPECT_EQ(static_cast<std::int64_t>(c.m_bytes.size()), outcome.m_convertedLength);
        }
    }
}

TEST_F(GuidToSqlConvertersTest, GuidTargetHoldsTheValueMarkedValid)
{
    AutoPtr<SqlTypeMetadata> target = Target(ZIV_SQL_GUID);
    const Outcome outcome = ConvertValue(ZIV_C_GUID, GUID, *target);
    EXPECT_EQ("", outcome.m_key);
    // More than the 16 bytes of an SQLGUID, as the stored ZIVGuid also carries IsValid.
    EXPECT_EQ(20, outcome.m_convertedLength);
    const ZIVGuid value = ValueOf<ZIVGuid>(outcome);
    EXPECT_TRUE(value.IsValid);
    EXPECT_EQ(TEXT, value.ToString());
}
