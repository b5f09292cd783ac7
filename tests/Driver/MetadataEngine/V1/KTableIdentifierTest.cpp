/*
 * Checks that table types convert between name and enum value, and that table and routine
 * identifiers keep their contents when copied.
 */
#include "Driver/MetadataEngine/V1/KRoutineIdentifier.h"
#include "Driver/MetadataEngine/V1/KTableIdentifier.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Drovo::Kevra::MetadataEngine::V1;

TEST(KTableIdentifierTest, TableTypesKnowTheirNamesAndKeepUnknownOnes)
{
    EXPECT_EQ("MATERIALIZED_VIEW", KTableType(MATERIALIZED_VIEW).ToString());
    EXPECT_EQ(VIEW, KTableType(std::string("VIEW")).GetValue());
    // Names match by exact case: lower-case "view" is not VIEW. It becomes the unsupported type,
    // yet its text is kept for ToString.
    const KTableType unknown(std::string("view"));
    EXPECT_EQ(UNSUPPORTED_TABLE_TYPE, unknown.GetValue());
    EXPECT_EQ("view", unknown.ToString());
    EXPECT_FALSE(IsSupportedTableType(unknown.GetValue()));
    EXPECT_TRUE(IsSupportedTableType(SNAPSHOT));
    try
    {
        // A number outside the known types has no name to look up, so construction throws, whereas
        // unknown text is accepted.
        KTableType bad(static_cast<TableTypeEnum>(7));
        ADD_FAILURE();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ("invalid map<K, T> key", e.what());
    }
}

TEST(KTableIdentifierTest, IdentifiersHoldTheirIdsAndType)
{
    const KTableIdentifier table("p", "d", "t", KTableType(VIEW));
    const KTableIdentifier copy = table;
    EXPECT_EQ("p", copy.GetProjectId());
    EXPECT_EQ("d", copy.GetDatasetId());
    EXPECT_EQ("t", copy.GetTableId());
    EXPECT_EQ("VIEW", copy.GetTableType().ToString());
    // Without a fourth argument the type is TABLE.
    EXPECT_EQ(TABLE, KTableIdentifier("", "", "").GetTableType().GetValue());
}

TEST(KTableIdentifierTest, RoutineIdentifiersCopyDeeply)
{
    KRoutineIdentifier routine("r");
    routine.SetValue(PROCEDURE_NAME, "r");
    routine.SetColumnValue(0, COLUMN_NAME, "a");
    KRoutineIdentifier copy = routine;
    // Changed after the copy was made, so a copy that shared storage would show "changed".
    routine.SetValue(PROCEDURE_NAME, "changed");
    routine.SetColumnValue(0, COLUMN_NAME, "changed");
    EXPECT_EQ("r", copy.GetValue(PROCEDURE_NAME));
    EXPECT_EQ("a", copy.GetColumnValue(0, COLUMN_NAME));
    // A value that was not set reads as empty text, yet HasValue still reports it.
    EXPECT_EQ("", copy.GetValue(REMARKS));
    EXPECT_TRUE(copy.HasValue(REMARKS));
    EXPECT_EQ("r", copy.GetRoutineId());
}
