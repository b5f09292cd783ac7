// The provider-types rowset: the whole type list read once, kept by OLE DB type with the best
// match of each type, the DATA_TYPE and BEST_MATCH restrictions applied here, cells converted,
// forward-only walking and rewinding, and the wrapped result owned to the end.
#include "SchemaResultAdapterTestSupport.h"

#include "DSI/Client/OLEDB/ProviderTypesResultAdapter.h"
#include "Support/Variant.h"

namespace Drovo::DSI::AdapterTest
{
    namespace
    {
        using Support::AutoPtr;
        using N = std::int64_t;

        // A type-information row: name, ODBC type, size, nullable, case-sensitive, searchable,
        // unsigned (negative: NULL).
        FakeRow TypeRow(const char16_t* in_name, N in_type, N in_size, N in_nullable, N in_caseSensitive,
                        N in_searchable, N in_unsigned)
        {
            // Columns that are not listed here, such as 3 to 5 and 11, stay absent from the map,
            // and FakeCatalogResult reads an absent position as NULL. The name is stored twice, at
            // 0 and at 12, because LOCAL_TYPE_NAME is expected to repeat it.
            FakeRow row{{0, std::u16string(in_name)}, {1, in_type},       {2, in_size}, {6, in_nullable},
                        {7, in_caseSensitive},        {8, in_searchable}, {10, N{0}},   {12, std::u16string(in_name)}};
            // A negative flag leaves position 9 out of the row instead of storing a number, so
            // UNSIGNED_ATTRIBUTE reads NULL for text and BOOL rows.
            if (0 <= in_unsigned)
            {
                row[9] = in_unsigned;
            }
            return row;
        }

        // In the ODBC order: by ODBC type, the closest match first within a type.
        std::vector<FakeRow> TypeList()
        {
            // The rows are chosen so that mapping and order both show. TEXT, STRING and JSON all
            // become OLE DB type 130, so one best match must be picked among three. INT16 and
            // UINT16 share ODBC type 5 and differ only in the unsigned flag, so they must part
            // into 2 and 18. JSON has nullability 2, which is neither 0 nor 1 and has to read
            // NULL.
            return {TypeRow(u"TEXT", -10, 2147483647, 1, 1, 3, -1),
                    TypeRow(u"STRING", -9, 65535, 1, 1, 3, -1),
                    TypeRow(u"JSON", -9, 65535, 2, 1, 0, -1),
                    TypeRow(u"BOOL", -7, 1, 1, 0, 2, -1),
                    TypeRow(u"INT64", -5, 19, 1, 0, 2, 0),
                    TypeRow(u"INT16", 5, 5, 0, 0, 2, 0),
                    TypeRow(u"UINT16", 5, 5, 1, 0, 2, 1)};
        }

        // TYPE_NAME, DATA_TYPE, COLUMN_SIZE, IS_NULLABLE, CASE_SENSITIVE, SEARCHABLE, UNSIGNED_ATTRIBUTE,
        // IS_LONG, BEST_MATCH, IS_FIXEDLENGTH.
        const std::vector<std::uint16_t> s_columns = {0, 1, 2, 6, 7, 8, 9, 18, 19, 20};
        // The expected rows hold the cells of s_columns in that order. Here ODBC type 5 without
        // the unsigned flag gives 2, and the trailing 0, 1, 1 are IS_LONG, BEST_MATCH and
        // IS_FIXEDLENGTH.
        const std::string INT16 = "INT16|2|5|0|0|2|0|0|1|1";
        const std::string BOOL_ROW = "BOOL|11|1|1|0|2|<NULL>|0|1|1";
        // The same ODBC type 5 with the unsigned flag gives 18, a type of its own, so this row is
        // a best match as well as INT16.
        const std::string UINT16 = "UINT16|18|5|1|0|2|1|0|1|1";
        const std::string INT64 = "INT64|20|19|1|0|2|0|0|1|1";
        // First of the three rows of type 130 in the source list, hence the only one of them with
        // BEST_MATCH 1. It is also the only type expected to have IS_LONG 1.
        const std::string TEXT = "TEXT|130|2147483647|1|1|3|<NULL>|1|1|0";
        const std::string STRING = "STRING|130|65535|1|1|3|<NULL>|0|0|0";
        // The source nullability of 2 becomes NULL, and STRING and TEXT come before it under type
        // 130, so BEST_MATCH is 0.
        const std::string JSON = "JSON|130|65535|<NULL>|1|0|<NULL>|0|0|0";

        class ProviderTypesResultAdapterTest : public SchemaResultAdapterFixture
        {
        protected:
            // The restrictions go in when the adapter is created and SetResult reads the type list
            // at once, so the adapter comes back ready to walk. io_log is written again when the
            // wrapped result is destroyed, so a test must declare its log before the adapter.
            AutoPtr<SchemaResultAdapter> Make(const std::vector<Support::Variant>& in_parameters, FakeLog& io_log)
            {
                AutoPtr<SchemaResultAdapter> adapter = CreateSchemaResultAdapter(DSI_TYPE_INFO_METADATA, in_parameters);
                adapter->SetResult(MakeWrapped(DSI_TYPE_INFO_METADATA, TypeList(), io_log));
                return adapter;
            }
        };

        TEST_F(ProviderTypesResultAdapterTest, RestrictionsSelectAmongTheTypesKeptInOleDbOrder)
        {
            // A default-constructed Variant in a restriction's place means that the restriction is
            // not applied. It is also what lets BEST_MATCH, the second parameter, be given without
            // DATA_TYPE, the first.
            const Support::Variant none;
            struct Case
            {
                const char* m_what;
                std::vector<Support::Variant> m_parameters;
                std::vector<std::string> m_expected;
            };
            // Results are expected by rising OLE DB type: 2, 11, 18, 20, then 130 three times.
            // Within 130 the source order holds, so TEXT stays ahead of STRING and JSON.
            // BEST_MATCH false is a restriction of its own and keeps only the rows marked 0,
            // unlike a NULL parameter, which keeps both kinds.
            const std::vector<Case> cases = {
                {"no restriction", {}, {INT16, BOOL_ROW, UINT16, INT64, TEXT, STRING, JSON}},
                {"both NULL", {none, none}, {INT16, BOOL_ROW, UINT16, INT64, TEXT, STRING, JSON}},
                {"DATA_TYPE", {Support::Variant(std::int16_t{130})}, {TEXT, STRING, JSON}},
                {"DATA_TYPE that no type has", {Support::Variant(std::int16_t{7})}, {}},
                {"BEST_MATCH true", {none, Support::Variant(true)}, {INT16, BOOL_ROW, UINT16, INT64, TEXT}},
                {"BEST_MATCH false", {none, Support::Variant(false)}, {STRING, JSON}},
                {"both", {Support::Variant(std::int16_t{130}), Support::Variant(false)}, {STRING, JSON}},
            };
            for (const Case& testCase : cases)
            {
                SCOPED_TRACE(testCase.m_what);
                FakeLog log;
                AutoPtr<SchemaResultAdapter> adapter = Make(testCase.m_parameters, log);
                // The whole list was read once, whatever the restrictions keep.
                EXPECT_EQ(8, log.m_moves);
                std::uint64_t count = 0;
                // The count is asked before the first Move and must already be that of the kept
                // rows, for example 3 for DATA_TYPE 130, not the 7 rows of the source.
                EXPECT_TRUE(adapter->TryGetRowCount(count));
                EXPECT_EQ(testCase.m_expected.size(), count);
                EXPECT_EQ(testCase.m_expected, Rows(*adapter, s_columns));
                // Walking the kept rows must not move the wrapped result again. The 8 moves are
                // the seven rows plus the call that reported the end.
                EXPECT_EQ(8, log.m_moves);
            }
        }

        TEST_F(ProviderTypesResultAdapterTest, OtherColumnsAsReadAndTextInPieces)
        {
            FakeLog log;
            // Type 20 belongs to INT64 alone, so the adapter holds a single row and the second
            // Move must report the end.
            AutoPtr<SchemaResultAdapter> adapter = Make({Support::Variant(std::int16_t{20})}, log);
            ASSERT_TRUE(adapter->Move(DSI_DIR_NEXT, 0));
            // LITERAL_PREFIX, FIXED_PREC_SCALE, AUTO_UNIQUE_VALUE, LOCAL_TYPE_NAME, GUID, TYPELIB.
            for (const auto& [column, expected] : std::vector<std::pair<std::uint16_t, std::string>>{
                     {3, "<NULL>"}, {10, "0"}, {11, "<NULL>"}, {12, "INT64"}, {15, "<NULL>"}, {16, "<NULL>"}})
            {
                EXPECT_EQ(expected, Cell(*adapter, column)) << column;
            }

            Support::SqlTypeMetadata* const type = adapter->GetSelectColumns()->GetColumn(0)->GetMetadata();
            AutoPtr<Support::SqlData> holder = Support::SqlDataFactory().CreateNewSqlData(type);
            // Offset and size count bytes, so 6 bytes are three UTF-16 units. "INT64" gives "INT"
            // with true for more to come, then from offset 6 "64" with false.
            EXPECT_TRUE(adapter->RetrieveData(0, holder.Get(), std::uint64_t{0}, std::int64_t{6}));
            EXPECT_EQ("INT", Support::drovo_wstring(*holder).GetAsUTF8());
            EXPECT_FALSE(adapter->RetrieveData(0, holder.Get(), std::uint64_t{6}, std::int64_t{6}));
            EXPECT_EQ("64", Support::drovo_wstring(*holder).GetAsUTF8());
            EXPECT_FALSE(adapter->Move(DSI_DIR_NEXT, 0));
            // A further Move after the end must keep answering false and not start the walk again.
            EXPECT_FALSE(adapter->Move(DSI_DIR_NEXT, 0));
        }

        TEST_F(ProviderTypesResultAdapterTest, CloseCursorRewindsToTheFirstKeptRow)
        {
            FakeLog log;
            AutoPtr<SchemaResultAdapter> adapter = Make({Support::Variant(std::int16_t{130})}, log);
            // Rows walks until Move answers false, so the second walk below can only find rows if
            // CloseCursor has put the position back before the first one.
            EXPECT_EQ((std::vector<std::string>{"TEXT", "STRING", "JSON"}), Rows(*adapter, {0}));
            adapter->CloseCursor();
            EXPECT_EQ((std::vector<std::string>{"TEXT", "STRING", "JSON"}), Rows(*adapter, {0}));
            // Nothing reaches the wrapped result once its rows are kept.
            adapter->SetCursorType(DSI_FORWARD_ONLY);
            adapter->SetDataNeeded(1, true);
            // The mark is kept by the adapter itself. Column 2 was never marked and reads false.
            EXPECT_TRUE(adapter->GetDataNeeded(1));
            EXPECT_FALSE(adapter->GetDataNeeded(2));
            EXPECT_TRUE(log.m_dataNeeded.empty());
            EXPECT_TRUE(log.m_cursorTypes.empty());
            // CloseCursor was called on the adapter above, yet the wrapped result must not have
            // been closed, because rewinding concerns only the kept rows.
            EXPECT_EQ(0, log.m_closes);
        }

        TEST_F(ProviderTypesResultAdapterTest, TheWrappedResultLivesAsLongAsTheAdapter)
        {
            FakeLog log;
            {
                AutoPtr<SchemaResultAdapter> adapter = Make({}, log);
                // All rows have been copied by now, but the adapter must still hold the wrapped
                // result and not release it early.
                EXPECT_EQ(0, log.m_destroyed);
            }
            // Exactly 1 also rules out a second destruction. The log can be read here because it
            // outlives the inner block.
            EXPECT_EQ(1, log.m_destroyed);
        }

        using ProviderTypesResultAdapterDeathTest = ProviderTypesResultAdapterTest;

        // GoogleTest runs suites whose name ends in DeathTest before the others, which is why the
        // fixture has a second name here.
        TEST_F(ProviderTypesResultAdapterDeathTest, OnlyForwardOnlyNextWithoutCellMarks)
        {
            // The threadsafe style starts the test program afresh for each death statement instead
            // of continuing in a forked copy, so threads that are already running do no harm.
            GTEST_FLAG_SET(death_test_style, "threadsafe");
            FakeLog log;
            AutoPtr<SchemaResultAdapter> adapter = Make({}, log);
            // The second argument is matched against the error output of the dying process. It
            // repeats the text of the adapter's assertion, so rewording that condition means
            // changing this line too.
            EXPECT_DEATH(adapter->SetCursorType(1), "in_cursorType == DSI_FORWARD_ONLY");
            EXPECT_DEATH(adapter->Move(1, 0), "DSI_DIR_NEXT == in_direction");
            // The assertion is matched by the bare word "false", so marking a cell has to fail
            // whatever the column and row are.
            EXPECT_DEATH(adapter->MarkCell(0, 0), "false");
        }
    }
}
