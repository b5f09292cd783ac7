/*
 * Checks the small value types the metadata engine uses to name tables, routines and
 * project-dataset pairs, without an emulator or a connection. Each test builds values directly,
 * then copies or compares them. Two rules matter to other code: a copy stands apart from its
 * source, and the order of keys is fixed by the bytes of their ids.
 */
#include "Driver/DataEngine/MetadataEngine/V1/KTableIdentifier.h"
#include "Driver/DataEngine/MetadataEngine/V1/KProjectDatasetKey.h"
#include "Driver/DataEngine/MetadataEngine/V1/KRoutineIdentifier.h"

#include <gtest/gtest.h>

using namespace Drovo::Kevra::MetadataEngine::V1;

TEST(KTableIdentifierTest, AnUnknownTableTypeKeepsTheServicesName)
{
    // A type name the driver does not know maps to the unsupported value, but its text is kept and
    // survives a copy.
    const Drovo::Kevra::KTableType unknown(std::string("WORMHOLE"));
    EXPECT_EQ(Drovo::Kevra::TABLE_TYPE_UNSUPPORTED, unknown.GetValue());
    EXPECT_EQ("WORMHOLE", unknown.ToString());
    const Drovo::Kevra::KTableType copy = unknown;
    EXPECT_EQ("WORMHOLE", copy.ToString());
    EXPECT_EQ("VIEW", Drovo::Kevra::KTableType(std::string("VIEW")).ToString());
}

TEST(KTableIdentifierTest, IdentifiersHoldTheirIdsAndType)
{
    const KTableIdentifier table("p", "d", "t", Drovo::Kevra::KTableType(Drovo::Kevra::TABLE_TYPE_VIEW));
    const KTableIdentifier copy = table;
    EXPECT_EQ("p", copy.GetProjectId());
    EXPECT_EQ("d", copy.GetDatasetId());
    EXPECT_EQ("t", copy.GetTableId());
    EXPECT_EQ("VIEW", copy.GetTableType().ToString());
    // Without a type argument an identifier counts as a plain table.
    EXPECT_EQ(Drovo::Kevra::TABLE_TYPE_TABLE, KTableIdentifier("", "", "").GetTableType().GetValue());
}

TEST(KTableIdentifierTest, RoutineIdentifiersCopyDeeply)
{
    KRoutineIdentifier routine("r");
    routine.SetValue(PROCEDURE_NAME, "r");
    routine.SetColumnValue(0, COLUMN_NAME, "a");
    KRoutineIdentifier copy = routine;
    // The source is changed after the copy was made, in a routine value and in a column value.
    // Shared storage would let "changed" show through in the copy.
    routine.SetValue(PROCEDURE_NAME, "changed");
    routine.SetColumnValue(0, COLUMN_NAME, "changed");
    EXPECT_EQ("r", copy.GetValue(PROCEDURE_NAME));
    EXPECT_EQ("a", copy.GetColumnValue(0, COLUMN_NAME));
    // REMARKS was not set above, yet it reads as empty text and HasValue is true, so HasValue does
    // not tell whether a caller set it.
    EXPECT_EQ("", copy.GetValue(REMARKS));
    EXPECT_TRUE(copy.HasValue(REMARKS));
    EXPECT_EQ("r", copy.GetRoutineId());
}

TEST(KTableIdentifierTest, KeysOrderByProjectThenDatasetByteWise)
{
    // The project decides first: "p" is a prefix of "p2" and sorts before it, although dataset "b"
    // is greater than "a".
    EXPECT_TRUE(KProjectDatasetKey("p", "b") < KProjectDatasetKey("p2", "a"));
    EXPECT_TRUE(KProjectDatasetKey("p", "a") < KProjectDatasetKey("p", "b"));
    // A key is not less than itself, which ordered containers such as std::map require.
    EXPECT_FALSE(KProjectDatasetKey("p", "b") < KProjectDatasetKey("p", "b"));
    // Bytes compare unsigned: a UTF-8 lead byte sorts after every ASCII letter.
    EXPECT_TRUE(KProjectDatasetKey("z", "") < KProjectDatasetKey("\xC3\xA9", ""));
    // The ids decide the order. As the next check shows, a view is not less than a table with the
    // same ids.
    EXPECT_TRUE(KTableIdentifier("p", "d", "a", Drovo::Kevra::KTableType(Drovo::Kevra::TABLE_TYPE_VIEW)) <
                KTableIdentifier("p", "d", "b"));
    EXPECT_FALSE(KTableIdentifier("p", "d", "a", Drovo::Kevra::KTableType(Drovo::Kevra::TABLE_TYPE_VIEW)) <
                 KTableIdentifier("p", "d", "a"));
}
