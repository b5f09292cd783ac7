/*
 * Checks how a drovo_wstring is built from an SqlData value. The fixture's factories create
 * metadata for an ODBC type, then a data holder from it, which is filled with raw bytes. The
 * string is then constructed from the holder, whose metadata selects the encoding and whose length
 * and null flag decide how much is read, if anything.
 */
#include "Support/drovo_wstring.h"

#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Drovo::Support;

namespace
{
    class DrovoWStringFromSqlDataTest : public ::testing::Test
    {
    protected:
        // Narrow character types in Latin-1 make a wrong encoding visible on "é".
        DrovoWStringFromSqlDataTest() : m_metadataFactory(&m_utilities, ENC_LATIN1, ENC_UTF16_LE) {}

        // An owned holder of the ODBC type holding in_bytes.
        AutoPtr<SqlData> Holding(std::int16_t in_sqlType, const std::string& in_bytes)
        {
            // The data factory is given only a raw pointer, so the fixture keeps ownership and the
            // metadata is still alive when the returned holder is read. The next call replaces it.
            m_metadata = m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType);
            m_metadata->SetLengthOrIntervalPrecision(64);
            AutoPtr<SqlData> data = m_dataFactory.CreateNewSqlData(m_metadata.Get());
            data->SetLength(static_cast<std::uint32_t>(in_bytes.size()));
            std::memcpy(data->GetBuffer(), in_bytes.data(), in_bytes.size());
            return data;
        }

        SqlDataTypeUtilities m_utilities;
        SqlTypeMetadataFactory m_metadataFactory;
        SqlDataFactory m_dataFactory;
        AutoPtr<SqlTypeMetadata> m_metadata;
    };
}

TEST_F(DrovoWStringFromSqlDataTest, CharacterValuesAreReadInTheirMetadataEncoding)
{
    struct Case
    {
        std::int16_t m_sqlType;
        // The UTF-16 values contain zero bytes, so they are built with an explicit length; a plain
        // literal would end at the first zero.
        std::string m_bytes;
    };
    const Case cases[] = {
        {1, std::string("caf\xE9", 4)},           // CHAR, Latin-1
        {12, std::string("caf\xE9", 4)},          // VARCHAR, Latin-1
        {-9, std::string("c\0a\0f\0\xE9\0", 8)},  // WVARCHAR, UTF-16LE
        {-10, std::string("c\0a\0f\0\xE9\0", 8)}, // WLONGVARCHAR, UTF-16LE
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.m_sqlType);
        AutoPtr<SqlData> data = Holding(row.m_sqlType, row.m_bytes);
        const drovo_wstring text(*data);
        EXPECT_EQ(u"caf\u00E9", text.GetAsPlatformWString());
    }
}

TEST_F(DrovoWStringFromSqlDataTest, SqlNullGivesTheNullStringAndLengthZeroTheEmptyOne)
{
    AutoPtr<SqlData> data = Holding(12, "ignored");
    data->SetNull(true);
    EXPECT_TRUE(drovo_wstring(*data).IsNull());

    // The null flag is cleared first, so only the zero length is left to decide the result.
    data->SetNull(false);
    data->SetLength(0);
    const drovo_wstring empty(*data);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(DrovoWStringFromSqlDataTest, OnlyTheValuesLengthIsRead)
{
    AutoPtr<SqlData> data = Holding(12, "abcdef");
    // The buffer still holds all six bytes, so reading past the length would show "def".
    data->SetLength(3);
    EXPECT_EQ("abc", drovo_wstring(*data).GetAsUTF8());
}

TEST_F(DrovoWStringFromSqlDataTest, NonCharacterMetadataEndsTheProcess)
{
    AutoPtr<SqlTypeMetadata> metadata = m_metadataFactory.CreateNewSqlTypeMetadata(4);
    AutoPtr<SqlData> data = m_dataFactory.CreateNewSqlData(metadata.Get());
    // The expected message is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(drovo_wstring{*data}, "typeMeta && typeMeta->IsAnyCharacterType\\(\\)");
}
