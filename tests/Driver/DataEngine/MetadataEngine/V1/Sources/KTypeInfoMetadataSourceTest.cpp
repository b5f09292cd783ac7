// SQLGetTypeInfo's table: rows by dialect and requested type, date-time codes by ODBC version,
// string codes by "UseWVarChar", the computed columns, bad columns and rewinding; and the
// table-type listing.
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KTableTypeMetadataSource.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KTypeInfoMetadataSource.h"
#include "Driver/DataEngine/MetadataEngine/V1/MetadataTestSupport.h"

using namespace Drovo::Kevra::MetadataEngine::V1;
using namespace DrovoTest::Metadata;
using Drovo::DSI::DSIMetadataRestrictions;

namespace
{
    class KTypeInfoMetadataSourceTest : public MetadataTest
    {
    protected:
        // Each call builds a new source and returns "type name|DATA_TYPE" rows. A null
        // in_requested leaves the restriction out of the map, which is a different input from the
        // text "0" although both list every type.
        std::vector<std::string> Names(std::int32_t in_dialect, const char* in_requested, bool in_isODBC3 = true)
        {
            // The dialect stays in m_settings after the call, as does a setting changed by the
            // test itself, so later calls in one test build on it.
            m_settings.m_sqlDialect = in_dialect;
            DSIMetadataRestrictions restrictions;
            if (nullptr != in_requested)
            {
                restrictions[Drovo::DSI::DSI_DATA_TYPE_COLUMN_TAG] = drovo_wstring(in_requested);
            }
            KTypeInfoMetadataSource source(restrictions, nullptr, m_settings, in_isODBC3);
            return Rows(source, {16, 15});
        }
    };
}

TEST_F(KTypeInfoMetadataSourceTest, RowsFollowTheDialectAndTheRequestedType)
{
    struct Case
    {
        std::int32_t dialect;
        const char* requested;
        std::vector<std::string> rows;
    };
    const std::string W = "12"; // SQL_VARCHAR without UseWVarChar
    // A requested code is not simply compared with the DATA_TYPE shown: 4 finds INT64, reported as
    // -5, 3 finds the two rows reported as 2, and -9 finds the string rows reported as 12. There
    // are limits to this: -2 does not find BYTES, reported as -3, and -11 finds nothing.
    const Case cases[] = {
        // Ordered by DATA_TYPE; rows of one DATA_TYPE keep the table's order.
        {1, nullptr, {"BOOL|-7", "INT64|-5", "BYTES|-3", "NUMERIC|2", "BIGNUMERIC|2", "FLOAT64|8", "STRING|" + W,
                      "ARRAY|" + W, "STRUCT|" + W, "INTERVAL|" + W, "JSON|" + W, "GEOGRAPHY|" + W, "DATE|91",
                      "TIME|92", "TIMESTAMP|93", "DATETIME|93"}},
        {0, "0", {"BOOLEAN|-7", "INTEGER|-5", "BYTES|-3", "NUMERIC|2", "BIGNUMERIC|2", "FLOAT|8", "STRING|" + W,
                  "GEOGRAPHY|" + W, "DATE|91", "TIME|92", "TIMESTAMP|93", "DATETIME|93"}},
        {1, "4", {"INT64|-5"}},
        {1, "3", {"NUMERIC|2", "BIGNUMERIC|2"}},
        {1, "93", {"TIMESTAMP|93", "DATETIME|93"}},
        {1, "-2", {}},
        {1, "-11", {}},
        {0, "-9", {"STRING|" + W, "GEOGRAPHY|" + W}},
    };
    for (const Case& c : cases)
    {
        // The null check is needed for the message, because streaming a null char pointer is
        // undefined behaviour.
        EXPECT_EQ(c.rows, Names(c.dialect, c.requested)) << c.dialect << " " << (c.requested ? c.requested : "none");
    }
}

TEST_F(KTypeInfoMetadataSourceTest, DateTimeCodesFollowTheOdbcVersionAndStringsFollowUseWVarChar)
{
    // An ODBC 2 application asks with the old codes and must get them back: 11 where ODBC 3 has
    // 93, and 9 where it has 91.
    EXPECT_EQ((std::vector<std::string>{"TIMESTAMP|11", "DATETIME|11"}), Names(1, "11", false));
    EXPECT_EQ((std::vector<std::string>{"DATE|9"}), Names(1, "9", false));
    m_settings.m_useWVarChar = true;
    // A request for 12 still finds the string rows, which now report -9. An application asking for
    // the narrow type must not get an empty result because the setting is on.
    EXPECT_EQ((std::vector<std::string>{"STRING|-9", "GEOGRAPHY|-9"}), Names(0, "12"));
    // The wide string code sorts the string rows first.
    const std::vector<std::string> all = Names(0, nullptr);
    // The setting changes codes and order but not the set of rows: dialect 0 keeps its twelve
    // types.
    ASSERT_EQ(12u, all.size());
    EXPECT_EQ((std::vector<std::string>{"STRING|-9", "GEOGRAPHY|-9", "BOOLEAN|-7"}),
              std::vector<std::string>(all.begin(), all.begin() + 3));
}

TEST_F(KTypeInfoMetadataSourceTest, ComputedColumnsFollowTheTypeClasses)
{
    // This length has to be set before the source is made; it returns as the size 100 of the BYTES
    // and ARRAY rows below.
    m_settings.m_defaultStringColumnLength = 100;
    KTypeInfoMetadataSource source(DSIMetadataRestrictions(), nullptr, m_settings, true);
    // name, size, prefix, suffix, params, unsigned, auto-unique, min, max, SQL_DATA_TYPE, sub, radix,
    // interval precision, searchable, case sensitive, nullable, user type
    const std::vector<std::string> rows =
        Rows(source, {16, 17, 53, 54, 55, 58, 60, 62, 63, 23, 24, 20, 64, 57, 56, 21, 72});
    // The indexes used below rest on the DATA_TYPE order of the full list: INT64 is row 1 and DATE
    // row 12. A new type would shift them.
    ASSERT_EQ(16u, rows.size());
    EXPECT_EQ("INT64|19|<NULL>|<NULL>|<NULL>|0|<NULL>|0|0|-5|<NULL>|10|<NULL>|2|0|1|0", rows[1]);
    // DATA_TYPE for a date is 91, but SQL_DATA_TYPE holds the general date-time code 9 with
    // subcode 1. TIME and TIMESTAMP share the 9 and differ by subcodes 2 and 3.
    EXPECT_EQ("DATE|10|\"|\"|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>|9|1|<NULL>|<NULL>|2|0|1|0", rows[12]);
    // Size and radix belong together: 53 is counted in binary digits because the radix is 2, while
    // the 19 of INT64 is in decimal digits with radix 10.
    EXPECT_EQ("FLOAT64|53|<NULL>|<NULL>|<NULL>|0|<NULL>|<NULL>|<NULL>|8|<NULL>|2|<NULL>|2|0|1|0", rows[5]);
    EXPECT_EQ("TIME|15|\"|\"|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>|9|2|<NULL>|<NULL>|3|0|1|0", rows[13]);
    // The sizes are text lengths: 10 for a date, 15 for a time with six fraction digits (8 + 1 +
    // 6), and 26 for both with one separator (10 + 1 + 15).
    EXPECT_EQ("TIMESTAMP|26|\"|\"|<NULL>|<NULL>|<NULL>|0|6|9|3|<NULL>|<NULL>|3|0|1|0", rows[14]);
    EXPECT_EQ("DATETIME|26|'|'|<NULL>|<NULL>|<NULL>|0|0|9|3|<NULL>|<NULL>|3|0|1|0", rows[15]);
    EXPECT_EQ("BYTES|100|0x'|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>|-3|<NULL>|<NULL>|<NULL>|2|0|1|0", rows[2]);
    // ARRAY differs from the other rows checked here in its last columns: it is neither searchable
    // nor nullable, and it is marked case sensitive.
    EXPECT_EQ("ARRAY|100|'|'|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>|12|<NULL>|<NULL>|<NULL>|0|1|0|0", rows[7]);
    EXPECT_EQ("BIGNUMERIC|77|<NULL>|<NULL>|PRECISION,SCALE|0|<NULL>|38|38|2|<NULL>|10|<NULL>|2|0|1|0", rows[4]);
}

TEST_F(KTypeInfoMetadataSourceTest, BadColumnsAndBadTypesFailAndCloseCursorRewinds)
{
    DSIMetadataRestrictions restrictions{{Drovo::DSI::DSI_DATA_TYPE_COLUMN_TAG, drovo_wstring("-7")}};
    KTypeInfoMetadataSource source(restrictions, nullptr, m_settings, true);
    ASSERT_TRUE(source.Move());
    // The source stands on a valid row here, so the refusal is due to the column and not to the
    // cursor position.
    EXPECT_EQ("InvalidColumnNum", ErrorKey([&] { Cell(source, Drovo::DSI::DSI_TABLE_NAME_COLUMN_TAG); }));
    EXPECT_FALSE(source.Move());
    // Type -7 leaves a single row, which the Moves above used up. Only after the rewind can the
    // same source list it again.
    source.CloseCursor();
    EXPECT_EQ((std::vector<std::string>{"BOOL"}), Rows(source, {16}));

    DSIMetadataRestrictions bad{{Drovo::DSI::DSI_DATA_TYPE_COLUMN_TAG, drovo_wstring("varchar")}};
    // The requested type is parsed in the constructor, so text that is not a number fails there
    // and not at the first Move.
    EXPECT_NE("no error", ErrorKey([&] { KTypeInfoMetadataSource(bad, nullptr, m_settings, true); }));
}

TEST_F(KTypeInfoMetadataSourceTest, TableTypesAreTheFiveSupportedOnesInOrder)
{
    KTableTypeMetadataSource source(DSIMetadataRestrictions(), nullptr);
    const std::vector<std::string> all{"TABLE", "VIEW", "EXTERNAL", "MATERIALIZED_VIEW", "SNAPSHOT"};
    EXPECT_EQ(all, Rows(source, {3}));
    // Rows has run the source to its end. After the rewind Move opens the first row again, which
    // the column checks below need.
    source.CloseCursor();
    ASSERT_TRUE(source.Move());
    for (std::int32_t tag : {0, 1, 2, 4})
    {
        EXPECT_EQ("InvalidColumnNum", ErrorKey([&] { Cell(source, tag); })) << tag;
    }
    // Four refused reads must leave the cursor where it was, with the first row still readable.
    EXPECT_EQ("TABLE", Cell(source, 3));
}
