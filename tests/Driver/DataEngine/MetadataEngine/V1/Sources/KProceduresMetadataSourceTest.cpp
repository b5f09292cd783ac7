// SQLProcedures and SQLProcedureColumns against the emulator: routines with their argument counts,
// argument rows in order, NULL rules, names narrowing and unknown columns.
#include "Driver/DataEngine/MetadataEngine/V1/KMetadataTables.h"
#include "Driver/DataEngine/MetadataEngine/V1/MetadataTestSupport.h"

using namespace Drovo::Kevra::MetadataEngine::V1;
using namespace DrovoTest::Metadata;
using Drovo::DSI::DSIMetadataRestrictions;

namespace
{
    class KProceduresMetadataSourceTest : public MetadataTest
    {
    protected:
        AutoPtr<Drovo::DSI::DSIMetadataSource> Make(Drovo::DSI::DSIMetadataTableID in_table,
                                                    const DSIMetadataRestrictions& in_restrictions = {})
        {
            return MakeNewMetadataSource(in_table, in_restrictions, false, nullptr, m_settings, Manager(), true);
        }
    };
}

TEST_F(KProceduresMetadataSourceTest, RoutinesReportTheirArgumentCounts)
{
    AutoPtr<Drovo::DSI::DSIMetadataSource> procedures = Make(Drovo::DSI::DSI_PROCEDURES_METADATA);
    // catalog, schema, name, inputs, outputs, result sets, type
    const std::vector<std::string> rows = Rows(*procedures, {0, 1, 5, 6, 7, 8, 9});
    const std::vector<std::string> expected{"analytics-project|events|purge_before|1|0|-1|1",
                                            "demo-project|sales|net_price|2|0|-1|2",
                                            "demo-project|sales|refund_order|3|2|-1|1"};
    EXPECT_EQ(expected, rows);
    EXPECT_EQ("InvalidColumnNum", ErrorKey([&] { Cell(*procedures, 2); }));
}

TEST_F(KProceduresMetadataSourceTest, ArgumentsComeInOrderWithTheirNullRules)
{
    AutoPtr<Drovo::DSI::DSIMetadataSource> arguments =
        Make(Drovo::DSI::DSI_PROCEDURE_COLUMNS_METADATA, {{5, drovo_wstring("refund_order")}});
    // name, column type, data type, ordinal, REMARKS, COLUMN_DEF, SQL_DATETIME_SUB
    const std::vector<std::string> rows = Rows(*arguments, {5, 10, 28, 15, 26, 4, 22, 24});
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ("refund_order|order_id|1|-5|1|<NULL>|<NULL>|<NULL>", rows[0]);
    EXPECT_EQ("refund_order|note|2|12|4|<NULL>|<NULL>|<NULL>", rows[3]);

    // A pattern on the procedure name is applied to each page; COLUMN_NAME is left to the result.
    AutoPtr<Drovo::DSI::DSIMetadataSource> pattern = Make(Drovo::DSI::DSI_PROCEDURE_COLUMNS_METADATA);
    AutoPtr<Drovo::DSI::DSIMetadataFilter> name = Pattern(5, "%price");
    AutoPtr<Drovo::DSI::DSIMetadataFilter> column = Pattern(10, "gross");
    pattern->PassdownFilters({name.Get(), column.Get()});
    EXPECT_EQ((std::vector<std::string>{"net_price|gross|1", "net_price|tax_rate|2"}), Rows(*pattern, {5, 10, 26}));
}

TEST_F(KProceduresMetadataSourceTest, ArgumentRowsStayEndedOnceTheWalkHasEnded)
{
    // A walk with no routine at all, and one that ran out after the arguments of its routine.
    for (const char* procedure : {"no_such_routine", "refund_order"})
    {
        AutoPtr<Drovo::DSI::DSIMetadataSource> arguments =
            Make(Drovo::DSI::DSI_PROCEDURE_COLUMNS_METADATA, {{5, drovo_wstring(procedure)}});
        Rows(*arguments, {10});
        EXPECT_FALSE(arguments->Move()) << procedure;
        EXPECT_FALSE(arguments->Move()) << procedure;
        EXPECT_EQ("InvalidColumnNum", ErrorKey([&] { Cell(*arguments, 10); })) << procedure;
    }
}
