/*
 * Looks up statement kinds by name in the shared table and checks their codes, the table's size
 * and the separate entry for an unknown statement.
 */
#include "DSI/Core/DSIStatementKinds.h"

#include <gtest/gtest.h>

#include <string>

using namespace Drovo::DSI;

TEST(DSIStatementKindsTest, CodesOfNamedKindsAndTheUnknownOne)
{
    std::size_t count = 0;
    const DSIStatementKind* kinds = GetStatementKinds(count);
    ASSERT_EQ(31u, count);

    auto codeOf = [&](const std::u16string& in_name) -> int
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            // Entries may have no name, and comparing a string with a null pointer is undefined,
            // so the name is tested first.
            if (kinds[i].m_name && (in_name == kinds[i].m_name))
            {
                return kinds[i].m_code;
            }
        }
        ADD_FAILURE() << "no kind";
        // Equals none of the expected codes, so a missing name fails the comparison too.
        return -100;
    };
    EXPECT_EQ(82, codeOf(u"UPSERT"));
    EXPECT_EQ(82, codeOf(u"UPDATE WHERE"));
    EXPECT_EQ(-1, codeOf(u"CREATE INDEX"));
    EXPECT_EQ(-2, codeOf(u"DROP INDEX"));
    EXPECT_EQ(85, codeOf(u"SELECT CURSOR"));
    EXPECT_EQ(50, codeOf(u"INSERT"));

    EXPECT_EQ(0, GetUnknownStatementKind().m_code);
    EXPECT_EQ(nullptr, GetUnknownStatementKind().m_name);
}
