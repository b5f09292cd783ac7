// SQLColumns against the emulator: sizes and lengths by type, nullability, ordinal positions kept
// through a column-name pattern, and tables without columns.
#include "Driver/DataEngine/MetadataEngine/V1/KMetadataTables.h"
#include "Driver/DataEngine/MetadataEngine/V1/MetadataTestSupport.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KColumnsMetadataSource.h"

using namespace Drovo::Kevra::MetadataEngine::V1;
using namespace DrovoTest::Metadata;
using Drovo::DSI::DSIMetadataRestrictions;

namespace
{
    class KColumnsMetadataSourceTest : public MetadataTest
    {
    protected:
        // Builds the source for the columns of one table in demo-project.sales. Restriction keys
        // 0, 1 and 2 carry the project, the dataset and the table. Without a column pattern no
        // filter is passed and all columns come back.
        AutoPtr<Drovo::DSI::DSIMetadataSource> Columns(const char* in_table, const char* in_columnPattern = nullptr)
        {
            const DSIMetadataRestrictions restrictions{
                {0, drovo_wstring("demo-project")}, {1, drovo_wstring("sales")}, {2, drovo_wstring(in_table)}};
            AutoPtr<Drovo::DSI::DSIMetadataSource> source = MakeNewMetadataSource(
                Drovo::DSI::DSI_COLUMNS_METADATA, restrictions, false, nullptr, m_settings, Manager(), true);
            if (nullptr != in_columnPattern)
            {
                // The source is handed a bare pointer, so m_filter keeps the filter alive while
                // the rows are read. Another call with a pattern replaces it, so read one source
                // to its end before asking for the next.
                m_filter = Pattern(10, in_columnPattern);
                source->PassdownFilters({m_filter.Get()});
            }
            return source;
        }

        AutoPtr<Drovo::DSI::DSIMetadataFilter> m_filter;
    };
}

TEST_F(KColumnsMetadataSourceTest, EachTypeReportsItsSizesAndNullability)
{
    AutoPtr<Drovo::DSI::DSIMetadataSource> columns = Columns("wide");
    // name, DATA_TYPE, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX, NULLABLE, IS_NULLABLE,
    // CHAR_OCTET_LENGTH, ORDINAL_POSITION, SQL_DATA_TYPE, SQL_DATETIME_SUB, REMARKS, COLUMN_DEF
    const std::vector<std::string> rows = Rows(*columns, {10, 15, 17, 18, 19, 20, 21, 27, 25, 26, 23, 24, 4, 22});
    // Some values follow from the declared type. NUMERIC(20,4) has size 20 and length 22, for the
    // digits plus a sign and a point. A timestamp is 26 characters: 10 for the date, a space, 8
    // for the time, a point and 6 decimals. Date and time types also split their code: 93 is
    // reported as 9 with subcode 3, 91 as 9 with 1, and 92 as 9 with 2.
    const std::vector<std::string> expected{
        "a|-5|19|20|0|10|0|NO|<NULL>|1|-5|<NULL>|<NULL>|<NULL>",
        "b|12|30|30|<NULL>|<NULL>|1|YES|30|2|12|<NULL>|<NULL>|<NULL>",
        "c|8|53|8|0|2|1|YES|<NULL>|3|8|<NULL>|<NULL>|<NULL>",
        "d|2|20|22|4|10|1|YES|<NULL>|4|2|<NULL>|<NULL>|<NULL>",
        "e|93|26|16|6|<NULL>|1|YES|<NULL>|5|9|3|<NULL>|<NULL>",
        "f|91|10|6|<NULL>|<NULL>|1|YES|<NULL>|6|9|1|<NULL>|<NULL>",
        "g|-7|1|1|<NULL>|<NULL>|1|YES|<NULL>|7|-7|<NULL>|<NULL>|<NULL>",
        "h|-3|16384|16384|<NULL>|<NULL>|1|YES|16384|8|-3|<NULL>|<NULL>|<NULL>",
        "i|92|15|6|6|<NULL>|1|YES|<NULL>|9|9|2|<NULL>|<NULL>"};
    EXPECT_EQ(expected, rows);
}

TEST_F(KColumnsMetadataSourceTest, OrdinalPositionStaysThePlaceInTheTableThroughANamePattern)
{
    // The pattern leaves a single row, yet c keeps position 3. Numbering the rows that pass the
    // filter would give 1.
    AutoPtr<Drovo::DSI::DSIMetadataSource> third = Columns("wide", "c");
    EXPECT_EQ((std::vector<std::string>{"c|3"}), Rows(*third, {10, 26}));

    AutoPtr<Drovo::DSI::DSIMetadataSource> last = Columns("wide", "i");
    EXPECT_EQ((std::vector<std::string>{"i|9"}), Rows(*last, {10, 26}));

    // A pattern that matches no column gives an empty result and not an error.
    AutoPtr<Drovo::DSI::DSIMetadataSource> none = Columns("wide", "zz%");
    EXPECT_TRUE(Rows(*none, {10, 26}).empty());

    // An exact column name travels to the schema requests as a restriction: the place stays too.
    const DSIMetadataRestrictions exactName{{0, drovo_wstring("demo-project")},
                                            {1, drovo_wstring("sales")},
                                            {2, drovo_wstring("wide")},
                                            {10, drovo_wstring("d")}};
    AutoPtr<Drovo::DSI::DSIMetadataSource> exact = MakeNewMetadataSource(
        Drovo::DSI::DSI_COLUMNS_METADATA, exactName, false, nullptr, m_settings, Manager(), true);
    // The restriction and the filter both name the column here, and the two together must still
    // give d once, at its place 4 in the table.
    m_filter = Pattern(10, "d");
    exact->PassdownFilters({m_filter.Get()});
    EXPECT_EQ((std::vector<std::string>{"d|4"}), Rows(*exact, {10, 26}));
}

TEST_F(KColumnsMetadataSourceTest, ColumnsOfEveryListedTableFollowTableOrder)
{
    // With no table restriction the source walks every table of the dataset.
    const DSIMetadataRestrictions restrictions{{0, drovo_wstring("demo-project")}, {1, drovo_wstring("sales")}};
    AutoPtr<Drovo::DSI::DSIMetadataSource> columns = MakeNewMetadataSource(
        Drovo::DSI::DSI_COLUMNS_METADATA, restrictions, false, nullptr, m_settings, Manager(), true);
    m_filter = Pattern(10, "%a%");
    columns->PassdownFilters({m_filter.Get()});
    const std::vector<std::string> rows = Rows(*columns, {2, 10, 26});
    ASSERT_FALSE(rows.empty());
    // "wide" is the last table by name, and a is its only column with that letter, so this row has
    // to close the result.
    EXPECT_EQ("wide|a|1", rows.back());
    for (const std::string& row : rows)
    {
        // The search starts after the first "|", in the column name. Searching the whole row would
        // prove nothing for "order_totals", whose own name contains an 'a'.
        EXPECT_NE(std::string::npos, row.find('a', row.find('|') + 1)) << row;
    }
    // Tag 5 is not a column this source serves, so asking for it raises an error instead of giving
    // a NULL cell.
    EXPECT_EQ("InvalidColumnNum", ErrorKey([&] { Cell(*columns, 5); }));
}
