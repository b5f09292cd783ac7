// Narrowing wide text to ASCII and widening ASCII into a character holder.
#include "SqlToSqlTestSupport.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"

#include <gtest/gtest.h>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    class AsciiTextTest : public SqlToSqlFixture
    {
    };
}

TEST_F(AsciiTextTest, NarrowsEachCodeUnitToItsLowByte)
{
    const unsigned char utf16le[] = {'a', 0, 'b', 0, 'c', 0};
    AsciiText text = ToAsciiString(utf16le, sizeof(utf16le), ENC_UTF16_LE);
    ASSERT_FALSE(text.IsEmpty());
    EXPECT_EQ(4U, text.m_count);
    EXPECT_STREQ("abc", text.Get());
    EXPECT_EQ(3U, text.GetLength());

    const unsigned char utf16be[] = {0, 'x', 0, 'y'};
    EXPECT_STREQ("xy", ToAsciiString(utf16be, sizeof(utf16be), ENC_UTF16_BE).Get());
    const unsigned char utf32le[] = {'7', 0, 0, 0};
    EXPECT_STREQ("7", ToAsciiString(utf32le, sizeof(utf32le), ENC_UTF32_LE).Get());

    // An odd trailing byte of a two-byte encoding is dropped; an empty source is the terminator.
    EXPECT_STREQ("ab", ToAsciiString(utf16le, 5, ENC_UTF16_LE).Get());
    AsciiText empty = ToAsciiString(utf16le, 0, ENC_UTF16_LE);
    ASSERT_FALSE(empty.IsEmpty());
    EXPECT_EQ(1U, empty.m_count);
    EXPECT_STREQ("", empty.Get());
}

TEST_F(AsciiTextTest, ACharacterOutsideAsciiOrAnOverlongSourceGivesNothing)
{
    const unsigned char nonAscii[] = {'a', 0, 0xE9, 0x01};
    AsciiText text = ToAsciiString(nonAscii, sizeof(nonAscii), ENC_UTF16_LE);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(0U, text.m_count);
    // Lengths of 2^31 bytes and more are refused without reading the source.
    EXPECT_TRUE(ToAsciiString(nonAscii, 0x80000000U, ENC_UTF16_LE).IsEmpty());
}

TEST_F(AsciiTextTest, WidensIntoTheHolderEncodingWithOrWithoutTerminator)
{
    SqlTypeMetadataFactory utf32(&m_utilities, ENC_UTF8, ENC_UTF32_LE);
    AutoPtr<SqlTypeMetadata> metadata = utf32.CreateNewSqlTypeMetadata(-9);
    SqlData& target = Holder(metadata.Get());
    EXPECT_FALSE(ToUnicodeString("123", 3, target, true));
    EXPECT_EQ(12, target.GetConvertedLength());
    EXPECT_EQ(16U, target.GetLength());
    const auto* bytes = static_cast<const unsigned char*>(target.GetBuffer());
    EXPECT_EQ('1', bytes[0]);
    EXPECT_EQ('3', bytes[8]);
    EXPECT_EQ(0, bytes[12] | bytes[13] | bytes[14] | bytes[15]);

    SqlData& empty = Target(ZIV_SQL_WCHAR);
    EXPECT_FALSE(ToUnicodeString("", 0, empty, false));
    EXPECT_EQ(0, empty.GetConvertedLength());
}

TEST_F(AsciiTextTest, AHolderThatDoesNotGrowReportsTheTextDidNotFit)
{
    // The base holder keeps the length it has: a custom holder of a driver may do the same.
    class FixedHolder : public SqlData
    {
    public:
        explicit FixedHolder(SqlTypeMetadata* in_metadata) : SqlData(in_metadata) { m_length = sizeof(m_bytes); }
        void* GetBuffer() override { return m_bytes; }
        unsigned char m_bytes[4] = {};
    };
    FixedHolder holder(Meta(ZIV_SQL_WVARCHAR));
    EXPECT_TRUE(ToUnicodeString("abc", 3, holder, false));
    EXPECT_FALSE(ToUnicodeString("ab", 2, holder, false));
    EXPECT_EQ('b', holder.m_bytes[2]);
}
