// Names of field identifiers and statement attributes in the statement's log lines.
#include "ODBC/Statement/StatementLogNames.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>

namespace Drovo::ODBC
{
    namespace
    {
        // Checks the two lookups that turn a numeric identifier into the name the statement's log
        // lines use. Each test walks a table of id and expected name, and a failing row prints its
        // id.
        struct NameCase
        {
            std::int32_t m_id;
            const char* m_name;
        };

        TEST(StatementLogNamesTest, FieldIdentifiersKeepTheirOdbc2NamesAndUnknownsAreNamedSo)
        {
            // Ids 3, 4 and 5 are expected under their SQL_COLUMN names, not SQL_DESC ones. 16385
            // has a name while 16387 has none, so a neighbouring number must not borrow one.
            const NameCase cases[] = {
                {SQL_DESC_CONCISE_TYPE, "SQL_DESC_CONCISE_TYPE"},
                {3, "SQL_COLUMN_LENGTH"},
                {4, "SQL_COLUMN_PRECISION"},
                {5, "SQL_COLUMN_SCALE"},
                {SQL_DESC_OCTET_LENGTH, "SQL_DESC_OCTET_LENGTH"},
                {SQL_DESC_ALLOC_TYPE, "SQL_DESC_ALLOC_TYPE"},
                {16385, "SQL_DESC_DATA_SOURCE_TYPE"},
                {7, "Unknown FieldIdentifier"},
                {16387, "Unknown FieldIdentifier"},
            };
            for (const NameCase& entry : cases)
            {
                // The expected name is wrapped in std::string so that the text is compared, not
                // two char pointers.
                EXPECT_EQ(std::string(entry.m_name), StatementLogNames::GetFieldIdentifierName(entry.m_id))
                    << entry.m_id;
            }
        }

        TEST(StatementLogNamesTest, AttributesAreNamedAndOthersAreUnknown)
        {
            // Being defined in the ODBC headers is not enough for a name: the keyset size,
            // simulate cursor and fetch bookmark attributes are expected as unknown, just like the
            // made-up 30001.
            const NameCase cases[] = {
                {SQL_ATTR_CURSOR_SENSITIVITY, "SQL_ATTR_CURSOR_SENSITIVITY"},
                {SQL_ROWSET_SIZE, "SQL_ROWSET_SIZE"},
                {SQL_ATTR_METADATA_ID, "SQL_ATTR_METADATA_ID"},
                {SQL_ATTR_KEYSET_SIZE, "Unknown Attribute"},
                {SQL_ATTR_SIMULATE_CURSOR, "Unknown Attribute"},
                {SQL_ATTR_FETCH_BOOKMARK_PTR, "Unknown Attribute"},
                {30001, "Unknown Attribute"},
            };
            for (const NameCase& entry : cases)
            {
                EXPECT_EQ(std::string(entry.m_name), StatementLogNames::GetAttributeName(entry.m_id)) << entry.m_id;
            }
        }
    }
}
