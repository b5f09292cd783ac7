// The schema-rowset adapters over the real ODBC catalog columns: each rowset's layout, the cells
// read through or converted per column, what is forwarded to the wrapped result, what is refused,
// and that the wrapped result lives and dies with its adapter.
#include "SchemaResultAdapterTestSupport.h"

#include "DSI/Client/OLEDB/ProviderTypesResultAdapter.h"
#include "DSI/Client/OLEDB/SchemaResultAdapter.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/Variant.h"

#include <functional>

namespace Drovo::DSI::AdapterTest
{
    namespace
    {
        using Support::AutoPtr;
        using Support::drovo_wstring;
        using N = std::int64_t;

        // Creates an adapter without restrictions and without a result; the caller must still hand
        // it one with SetResult. The check is an EXPECT because GoogleTest's ASSERT macros can
        // only be used in functions that return void.
        AutoPtr<SchemaResultAdapter> MakeAdapter(DSIMetadataTableID in_tableId)
        {
            AutoPtr<SchemaResultAdapter> adapter = CreateSchemaResultAdapter(in_tableId, {});
            EXPECT_FALSE(adapter.IsNull()) << in_tableId;
            return adapter;
        }

        // "key:first parameter" of the ErrorException in_call raises.
        std::string Raised(const std::function<void()>& in_call)
        {
            // Only ErrorException and its subclasses are turned into text. Anything else leaves
            // this function and fails the test as an unexpected exception.
            try
            {
                in_call();
            }
            catch (const Support::ErrorException& in_exception)
            {
                const std::vector<drovo_wstring>& parameters = in_exception.GetParameterTexts();
                // An exception without parameters gives the key and a bare colon, so front() is
                // never called on an empty list.
                return in_exception.GetMessageKeyOrText().GetAsUTF8() + ":" +
                       (parameters.empty() ? std::string() : parameters.front().GetAsUTF8());
            }
            // This text matches no expected "key:parameter" string, so a call that wrongly
            // succeeds shows up as a plain mismatch.
            return "<nothing raised>";
        }

        // One adapted rowset and the exact column list it must show, in the "NAME:type" form that
        // Layout of the fixture writes. Order counts, since the position in the list is the OLE DB
        // column number used in the other tests.
        struct LayoutCase
        {
            DSIMetadataTableID m_tableId;
            std::vector<std::string> m_layout;
        };

        // The table is a local static, built at the first call and then shared, so the returned
        // reference stays valid for the whole run.
        const std::vector<LayoutCase>& LayoutCases()
        {
            // A "u" marks an unsigned integer column, so "ORDINAL:4u" and "DEFERRABILITY:5" also
            // fix the signedness. Columns that have no ODBC source, such as COLUMN_GUID and
            // COLUMN_PROPID, are still listed, because leaving one out would shift every column
            // after it.
            static const std::vector<LayoutCase> s_cases = {
                {DSI_TABLE_PRIVILEGES_METADATA,
                 {"GRANTOR:-9", "GRANTEE:-9", "TABLE_CATALOG:-9", "TABLE_SCHEMA:-9", "TABLE_NAME:-9",
                  "PRIVILEGE_TYPE:-9", "IS_GRANTABLE:-7"}},
                {DSI_COLUMN_PRIVILEGES_METADATA,
                 {"GRANTOR:-9", "GRANTEE:-9", "TABLE_CATALOG:-9", "TABLE_SCHEMA:-9", "TABLE_NAME:-9", "COLUMN_NAME:-9",
                  "COLUMN_GUID:-11", "COLUMN_PROPID:4u", "PRIVILEGE_TYPE:-9", "IS_GRANTABLE:-7"}},
                {DSI_FOREIGN_KEYS_METADATA,
                 {"PK_TABLE_CATALOG:-9", "PK_TABLE_SCHEMA:-9", "PK_TABLE_NAME:-9", "PK_COLUMN_NAME:-9",
                  "PK_COLUMN_GUID:-11", "PK_COLUMN_PROPID:4u", "FK_TABLE_CATALOG:-9", "FK_TABLE_SCHEMA:-9",
                  "FK_TABLE_NAME:-9", "FK_COLUMN_NAME:-9", "FK_COLUMN_GUID:-11", "FK_COLUMN_PROPID:4u", "ORDINAL:4u",
                  "UPDATE_RULE:-9", "DELETE_RULE:-9", "PK_NAME:-9", "FK_NAME:-9", "DEFERRABILITY:5"}},
                {DSI_PRIMARY_KEYS_METADATA,
                 {"TABLE_CATALOG:-9", "TABLE_SCHEMA:-9", "TABLE_NAME:-9", "COLUMN_NAME:-9", "COLUMN_GUID:-11",
                  "COLUMN_PROPID:4u", "ORDINAL:4u", "PK_NAME:-9"}},
                {DSI_PROCEDURES_METADATA,
                 {"PROCEDURE_CATALOG:-9", "PROCEDURE_SCHEMA:-9", "PROCEDURE_NAME:-9", "PROCEDURE_TYPE:5",
                  "PROCEDURE_DEFINITION:-9", "DESCRIPTION:-9", "DATE_CREATED:93", "DATE_MODIFIED:93"}},
                {DSI_PROCEDURE_COLUMNS_METADATA,
                 {"PROCEDURE_CATALOG:-9", "PROCEDURE_SCHEMA:-9", "PROCEDURE_NAME:-9", "PARAMETER_NAME:-9",
                  "ORDINAL_POSITION:5u", "PARAMETER_TYPE:5", "PARAMETER_HASDEFAULT:-7", "PARAMETER_DEFAULT:-9",
                  "IS_NULLABLE:-7", "DATA_TYPE:5u", "CHARACTER_MAXIMUM_LENGTH:4", "CHARACTER_OCTET_LENGTH:4u",
                  "NUMERIC_PRECISION:5u", "NUMERIC_SCALE:5", "DESCRIPTION:-9", "TYPE_NAME:-9", "LOCAL_TYPE_NAME:-9"}},
                {DSI_COLUMNS_METADATA,
                 {"TABLE_CATALOG:-9",
                  "TABLE_SCHEMA:-9",
                  "TABLE_NAME:-9",
                  "COLUMN_NAME:-9",
                  "COLUMN_GUID:-11",
                  "COLUMN_PROPID:4u",
                  "ORDINAL_POSITION:4u",
                  "COLUMN_HASDEFAULT:-7",
                  "COLUMN_DEFAULT:-9",
                  "COLUMN_FLAGS:4u",
                  "IS_NULLABLE:-7",
                  "DATA_TYPE:5u",
                  "TYPE_GUID:-11",
                  "CHARACTER_MAXIMUM_LENGTH:4",
                  "CHARACTER_OCTET_LENGTH:4u",
                  "NUMERIC_PRECISION:5u",
                  "NUMERIC_SCALE:5",
                  "DATETIME_PRECISION:4u",
                  "CHARACTER_SET_CATALOG:-9",
                  "CHARACTER_SET_SCHEMA:-9",
                  "CHARACTER_SET_NAME:-9",
                  "COLLATION_CATALOG:-9",
                  "COLLATION_SCHEMA:-9",
                  "COLLATION_NAME:-9",
                  "DOMAIN_CATALOG:-9",
                  "DOMAIN_SCHEMA:-9",
                  "DOMAIN_NAME:-9",
                  "DESCRIPTION:-9"}},
                {DSI_TYPE_INFO_METADATA, {"TYPE_NAME:-9",        "DATA_TYPE:5u",
                                          "COLUMN_SIZE:4",       "LITERAL_PREFIX:-9",
                                          "LITERAL_SUFFIX:-9",   "CREATE_PARAMS:-9",
                                          "IS_NULLABLE:-7",      "CASE_SENSITIVE:-7",
                                          "SEARCHABLE:4u",       "UNSIGNED_ATTRIBUTE:-7",
                                          "FIXED_PREC_SCALE:4u", "AUTO_UNIQUE_VALUE:-7",
                                          "LOCAL_TYPE_NAME:-9",  "MINIMUM_SCALE:5",
                                          "MAXIMUM_SCALE:5",     "GUID:-11",
                                          "TYPELIB:-9",          "VERSION:-9",
                                          "IS_LONG:-7",          "BEST_MATCH:-7",
                                          "IS_FIXEDLENGTH:-7"}},
            };
            return s_cases;
        }

        class SchemaResultAdapterTest : public SchemaResultAdapterFixture
        {
        };

        TEST_F(SchemaResultAdapterTest, EachRowsetHasItsOleDbLayoutOverTheOdbcColumns)
        {
            for (const LayoutCase& testCase : LayoutCases())
            {
                SCOPED_TRACE(testCase.m_tableId);
                FakeLog log;
                AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(testCase.m_tableId);
                // There are no columns before SetResult, since the layout is laid over those of
                // the wrapped result. Callers must not ask for metadata earlier.
                EXPECT_EQ(nullptr, adapter->GetSelectColumns());
                // No rows are given, because the layout must depend on the columns alone.
                adapter->SetResult(MakeWrapped(testCase.m_tableId, {}, log));
                EXPECT_EQ(testCase.m_layout, Layout(*adapter));
                // An empty result has to report the end at the first Move, also for the provider
                // types, whose rows are read in advance.
                EXPECT_FALSE(adapter->Move(DSI_DIR_NEXT, 0));
            }
        }

        TEST_F(SchemaResultAdapterTest, OnlyTheAdaptedCatalogFunctionsHaveAnAdapter)
        {
            struct Case
            {
                DSIMetadataTableID m_tableId;
                bool m_isAdapted;
            };
            // Eight of the fourteen catalog functions are adapted, the same eight that LayoutCases
            // describes. A newly adapted function needs a change here, a layout there and data
            // cases below.
            const Case cases[] = {{DSI_TABLES_METADATA, false},           {DSI_CATALOGONLY_METADATA, false},
                                  {DSI_SCHEMAONLY_METADATA, false},       {DSI_TABLETYPEONLY_METADATA, false},
                                  {DSI_TABLE_PRIVILEGES_METADATA, true},  {DSI_COLUMNS_METADATA, true},
                                  {DSI_COLUMN_PRIVILEGES_METADATA, true}, {DSI_FOREIGN_KEYS_METADATA, true},
                                  {DSI_PRIMARY_KEYS_METADATA, true},      {DSI_SPECIAL_COLUMNS_METADATA, false},
                                  {DSI_STATISTICS_METADATA, false},       {DSI_PROCEDURES_METADATA, true},
                                  {DSI_PROCEDURE_COLUMNS_METADATA, true}, {DSI_TYPE_INFO_METADATA, true}};
            for (const Case& testCase : cases)
            {
                // A function without an adapter is answered with a null pointer, not with an
                // exception, so callers have to test the result of CreateSchemaResultAdapter.
                EXPECT_EQ(testCase.m_isAdapted, !CreateSchemaResultAdapter(testCase.m_tableId, {}).IsNull())
                    << testCase.m_tableId;
            }
            // Two rowsets need a class of their own. The temporary AutoPtr lives until the end of
            // the full expression, so the cast works on a live adapter and only the comparison
            // with null is kept.
            EXPECT_NE(nullptr, dynamic_cast<ProviderTypesResultAdapter*>(
                                   CreateSchemaResultAdapter(DSI_TYPE_INFO_METADATA, {}).Get()));
            EXPECT_NE(nullptr, dynamic_cast<ForeignKeysResultAdapter*>(
                                   CreateSchemaResultAdapter(DSI_FOREIGN_KEYS_METADATA, {}).Get()));
        }

        // Rows go in under ODBC positions and come out under OLE DB positions, so each case checks
        // the column mapping and the conversion together.
        struct DataCase
        {
            const char* m_what;
            DSIMetadataTableID m_tableId;
            // Cells are keyed by the ODBC position in the source result, and a position left out
            // is a NULL cell.
            std::vector<FakeRow> m_rows;
            // OLE DB positions to read, which differ from the keys in m_rows. In the table
            // privileges, for example, GRANTOR is read at 0 but stored at 3.
            std::vector<std::uint16_t> m_columns;
            // One string per row, with the cells in the order of m_columns. The number of strings
            // thus also checks the number of rows.
            std::vector<std::string> m_expected;
        };

        // The text is compared exactly: the lower-case "yes" in the first case is expected to give
        // 0, the same as "NO", and only a missing cell gives NULL.
        const std::u16string YES = u"YES";

        // For the foreign keys, positions 9 and 10 hold the update and delete rules as numbers and
        // are read as text at 13 and 14: 0 is CASCADE, 2 SET NULL, 3 NO ACTION and 4 SET DEFAULT,
        // while 1 and the unknown 9 read NULL. The key names change places: the source has the
        // foreign key's name at 11 and the primary key's at 12, the rowset has PK_NAME at 15 and
        // FK_NAME at 16.
        const std::vector<DataCase>& DataCases()
        {
            // The type and size columns are derived. For procedure parameters, source type 4 gives
            // DATA_TYPE 3, -9 gives 130 and -5 gives 20. The size at position 7 feeds both the
            // 32-bit CHARACTER_MAXIMUM_LENGTH and the unsigned 16-bit NUMERIC_PRECISION. So 100000
            // appears as a length but has NULL precision, while the 65535 in the last case is the
            // largest value that still fits and appears in both. PROCEDURE_TYPE is the source
            // value plus one, so 0, 1 and 2 read 1, 2 and 3.
            static const std::vector<DataCase> s_cases = {
                {"table privileges: IS_GRANTABLE true only for YES, NULL stays NULL",
                 DSI_TABLE_PRIVILEGES_METADATA,
                 {{{0, u"c"}, {1, u"s"}, {2, u"t"}, {3, u"alice"}, {4, u"bob"}, {5, u"SELECT"}, {6, YES}},
                  {{0, u"c"}, {1, u"s"}, {2, u"t"}, {3, u"alice"}, {4, u"bob"}, {5, u"INSERT"}, {6, u"NO"}},
                  {{0, u"c"}, {2, u"t"}, {4, u"bob"}, {5, u"DELETE"}},
                  {{2, u"t"}, {4, u"bob"}, {5, u"UPDATE"}, {6, u"yes"}}},
                 {0, 1, 2, 3, 4, 5, 6},
                 {"alice|bob|c|s|t|SELECT|1", "alice|bob|c|s|t|INSERT|0", "<NULL>|bob|c|<NULL>|t|DELETE|<NULL>",
                  "<NULL>|bob|<NULL>|<NULL>|t|UPDATE|0"}},
                {"column privileges: IS_GRANTABLE at 9, no GUID or property id",
                 DSI_COLUMN_PRIVILEGES_METADATA,
                 {{{0, u"c"}, {1, u"s"}, {2, u"t"}, {3, u"col"}, {4, u"alice"}, {5, u"bob"}, {6, u"UPDATE"}, {7, YES}},
                  {{2, u"t"}, {3, u"col"}, {5, u"bob"}, {6, u"SELECT"}, {7, u"NO"}}},
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                 {"alice|bob|c|s|t|col|<NULL>|<NULL>|UPDATE|1",
                  "<NULL>|bob|<NULL>|<NULL>|t|col|<NULL>|<NULL>|SELECT|0"}},
                {"foreign keys: every column of a row",
                 DSI_FOREIGN_KEYS_METADATA,
                 {{{0, u"pc"},
                   {1, u"ps"},
                   {2, u"pt"},
                   {3, u"pcol"},
                   {4, u"fc"},
                   {5, u"fs"},
                   {6, u"ft"},
                   {7, u"fcol"},
                   {8, N{1}},
                   {9, N{0}},
                   {10, N{3}},
                   {11, u"fk"},
                   {12, u"pk"},
                   {13, N{7}}}},
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
                 {"pc|ps|pt|pcol|<NULL>|<NULL>|fc|fs|ft|fcol|<NULL>|<NULL>|1|CASCADE|NO ACTION|pk|fk|7"}},
                {"foreign keys: rule names; SQL_RESTRICT, unknown rules and NULL read NULL",
                 DSI_FOREIGN_KEYS_METADATA,
                 {{{8, N{1}}, {9, N{1}}, {10, N{0}}},
                  {{8, N{2}}, {9, N{2}}, {10, N{4}}},
                  {{8, N{3}}, {9, N{4}}, {10, N{9}}},
                  {{8, N{4}}, {9, N{3}}}},
                 {12, 13, 14},
                 {"1|<NULL>|CASCADE", "2|SET NULL|SET DEFAULT", "3|SET DEFAULT|<NULL>", "4|NO ACTION|<NULL>"}},
                {"primary keys: ORDINAL from KEY_SEQ",
                 DSI_PRIMARY_KEYS_METADATA,
                 {{{0, u"c"}, {1, u"s"}, {2, u"t"}, {3, u"id"}, {4, N{1}}, {5, u"pk"}},
                  {{2, u"t"}, {3, u"name"}, {4, N{2}}}},
                 {0, 1, 2, 3, 4, 5, 6, 7},
                 {"c|s|t|id|<NULL>|<NULL>|1|pk", "<NULL>|<NULL>|t|name|<NULL>|<NULL>|2|<NULL>"}},
                {"procedures: PROCEDURE_TYPE counted from 1, DESCRIPTION from REMARKS",
                 DSI_PROCEDURES_METADATA,
                 {{{0, u"c"}, {1, u"s"}, {2, u"p"}, {3, N{2}}, {4, N{1}}, {5, N{1}}, {6, u"rem"}, {7, N{1}}},
                  {{2, u"q"}, {7, N{0}}},
                  {{2, u"f"}, {7, N{2}}},
                  {{2, u"x"}}},
                 {0, 1, 2, 3, 4, 5, 6, 7},
                 {"c|s|p|2|<NULL>|rem|<NULL>|<NULL>", "<NULL>|<NULL>|q|1|<NULL>|<NULL>|<NULL>|<NULL>",
                  "<NULL>|<NULL>|f|3|<NULL>|<NULL>|<NULL>|<NULL>",
                  "<NULL>|<NULL>|x|<NULL>|<NULL>|<NULL>|<NULL>|<NULL>"}},
                {"procedure parameters: every column of an INTEGER parameter",
                 DSI_PROCEDURE_COLUMNS_METADATA,
                 {{{0, u"c"},
                   {1, u"s"},
                   {2, u"p"},
                   {3, u"@x"},
                   {4, N{1}},
                   {5, N{4}},
                   {6, u"INTEGER"},
                   {7, N{10}},
                   {8, N{4}},
                   {9, N{0}},
                   {10, N{10}},
                   {11, N{1}},
                   {12, u"r"},
                   {13, u"5"},
                   {14, N{4}},
                   {17, N{1}},
                   {18, YES}}},
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                 {"c|s|p|@x|1|1|<NULL>|5|1|3|10|<NULL>|10|0|r|INTEGER|<NULL>"}},
                {"procedure parameters: a wide-text parameter; a size past 16 bits has no precision",
                 DSI_PROCEDURE_COLUMNS_METADATA,
                 {{{2, u"p"},
                   {3, u"@s"},
                   {4, N{4}},
                   {5, N{-9}},
                   {6, u"STRING"},
                   {7, N{100000}},
                   {16, N{200000}},
                   {17, N{2}},
                   {18, u"NO"}},
                  {{2, u"p"}, {3, u"@t"}, {5, N{-5}}, {7, N{19}}, {17, N{3}}}},
                 {4, 5, 8, 9, 10, 11, 12},
                 {"2|4|0|130|100000|200000|<NULL>", "3|<NULL>|<NULL>|20|19|<NULL>|19"}},
                {"columns: the rewritten columns and DESCRIPTION",
                 DSI_COLUMNS_METADATA,
                 {{{0, u"c"},
                   {1, u"s"},
                   {2, u"t"},
                   {3, u"n"},
                   {4, N{-5}},
                   {5, u"INT64"},
                   {6, N{19}},
                   {7, N{8}},
                   {8, N{0}},
                   {9, N{10}},
                   {10, N{1}},
                   {11, u"desc"},
                   {12, u"0"},
                   {13, N{-5}},
                   {16, N{3}},
                   {17, YES}},
                  {{2, u"t"}, {3, u"m"}, {4, N{-9}}, {6, N{65535}}, {15, N{131070}}, {16, N{4}}, {17, u"NO"}}},
                 {3, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 27},
                 {"n|3|<NULL>|0|<NULL>|1|20|19|<NULL>|19|0|desc",
                  "m|4|<NULL>|<NULL>|<NULL>|0|130|65535|131070|65535|<NULL>|<NULL>"}},
            };
            return s_cases;
        }

        // Walks every case through a fresh adapter and a fresh wrapped result, so no position or
        // data mark carries over from one case to the next.
        TEST_F(SchemaResultAdapterTest, CellsReadThroughOrConvertedPerColumn)
        {
            // In the column cases ORDINAL_POSITION comes from source position 16 and IS_NULLABLE
            // from the text at 17. The second row leaves the numeric nullability at 10 out and
            // must still read 0 from "NO".
            for (const DataCase& testCase : DataCases())
            {
                SCOPED_TRACE(testCase.m_what);
                FakeLog log;
                AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(testCase.m_tableId);
                // The rows are copied into the wrapped result, so the shared static table stays
                // unchanged.
                adapter->SetResult(MakeWrapped(testCase.m_tableId, testCase.m_rows, log));
                EXPECT_EQ(testCase.m_expected, Rows(*adapter, testCase.m_columns));
            }
        }

        // A long value is fetched in several RetrieveData calls, each with the next offset. Text
        // that the adapter makes itself must follow the same protocol as text passed through from
        // the source.
        TEST_F(SchemaResultAdapterTest, ConvertedTextComesInPieces)
        {
            FakeLog log;
            AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(DSI_FOREIGN_KEYS_METADATA);
            // Position 3 is passed through as PK_COLUMN_NAME, whereas rule 2 at position 9 becomes
            // the text "SET NULL" in UPDATE_RULE.
            adapter->SetResult(MakeWrapped(DSI_FOREIGN_KEYS_METADATA, {{{3, u"pcol"}, {9, N{2}}}}, log));
            ASSERT_TRUE(adapter->Move(DSI_DIR_NEXT, 0));

            // Column 3 is the passed-through text and column 13 the converted one.
            for (const std::uint16_t column : {std::uint16_t{3}, std::uint16_t{13}})
            {
                Support::SqlTypeMetadata* const type = adapter->GetSelectColumns()->GetColumn(column)->GetMetadata();
                AutoPtr<Support::SqlData> holder = Support::SqlDataFactory().CreateNewSqlData(type);
                std::string whole;
                std::uint64_t offset = 0;
                // Starts as true so that the first piece is always fetched; after that the return
                // value of RetrieveData decides.
                bool more = true;
                while (more)
                {
                    // Two UTF-16 code units at a time.
                    more = adapter->RetrieveData(column, holder.Get(), offset, std::int64_t{4});
                    whole += drovo_wstring(*holder).GetAsUTF8();
                    // The holder's length is that of the piece just read, not of the whole value,
                    // so adding it gives the next offset. "pcol" takes two reads, at 0 and 4, and
                    // "SET NULL", with 16 bytes, takes four, at 0, 4, 8 and 12.
                    offset += holder->GetLength();
                }
                EXPECT_EQ((3 == column) ? "pcol" : "SET NULL", whole);
            }
        }

        TEST_F(SchemaResultAdapterTest, CursorRowCountAndDataNeededGoToTheWrappedColumns)
        {
            FakeLog log;
            AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(DSI_TABLE_PRIVILEGES_METADATA);
            // Two rows without any cells are enough, because this test looks at counts and
            // forwarded calls, never at values.
            adapter->SetResult(MakeWrapped(DSI_TABLE_PRIVILEGES_METADATA, {{}, {}}, log));

            // GRANTOR is column 0 of the rowset but 3 of the source, so the wrapped result must
            // see 3. IS_GRANTABLE is 6 on both sides.
            adapter->SetDataNeeded(0, true);
            adapter->SetDataNeeded(6, false);
            EXPECT_EQ((std::vector<std::pair<std::uint16_t, bool>>{{3, true}, {6, false}}), log.m_dataNeeded);
            // Queries use the rowset's own numbering: asking for 0 must find the mark that was set
            // on source column 3.
            EXPECT_TRUE(adapter->GetDataNeeded(0));
            EXPECT_FALSE(adapter->GetDataNeeded(6));

            adapter->SetCursorType(DSI_FORWARD_ONLY);
            adapter->SetFetchRowsetSize(10);
            // MarkCell is expected to hand on both numbers unchanged, whereas SetDataNeeded above
            // translates its column.
            adapter->MarkCell(2, 5);
            adapter->CloseCursor();
            EXPECT_EQ(std::vector<std::int32_t>{DSI_FORWARD_ONLY}, log.m_cursorTypes);
            EXPECT_EQ(std::vector<std::uint64_t>{10}, log.m_rowsetSizes);
            EXPECT_EQ((std::vector<std::pair<std::uint16_t, std::uint64_t>>{{2, 5}}), log.m_marks);
            // For these adapters CloseCursor goes to the wrapped result, in contrast to the
            // provider types, which rewind their own copy.
            EXPECT_EQ(1, log.m_closes);

            EXPECT_EQ(RESULT_RESULT_SET, adapter->GetResultType());
            EXPECT_TRUE(adapter->HasRowCount());
            std::uint64_t count = 0;
            EXPECT_TRUE(adapter->TryGetRowCount(count));
            EXPECT_EQ(2u, count);
            // Callers have to fetch cell by cell. BulkFetch itself refuses with an exception, as
            // BulkFetchAndUnknownColumnsAreRefused shows.
            EXPECT_FALSE(adapter->IsBulkFetchSupported({0, 1}));
            EXPECT_TRUE(adapter->Move(DSI_DIR_NEXT, 0));
            // One Move on the adapter is one Move on the source. The count of 1 also shows that
            // SetResult and TryGetRowCount read no row in advance.
            EXPECT_EQ(1, log.m_moves);
        }

        TEST_F(SchemaResultAdapterTest, DataNeededOfAColumnWithoutCounterpartStaysWithTheAdapter)
        {
            FakeLog log;
            // Column 6 of this rowset is COLUMN_GUID, which has no ODBC source and reads NULL in
            // the data cases.
            AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(DSI_COLUMN_PRIVILEGES_METADATA);
            adapter->SetResult(MakeWrapped(DSI_COLUMN_PRIVILEGES_METADATA, {}, log));
            // A column without a source starts out as not needed.
            EXPECT_FALSE(adapter->GetDataNeeded(6));
            adapter->SetDataNeeded(6, true);
            EXPECT_TRUE(adapter->GetDataNeeded(6));
            // Nothing may reach the wrapped result, as there is no source column number that could
            // be passed on.
            EXPECT_TRUE(log.m_dataNeeded.empty());

            // The parameters' DATA_TYPE comes from the ODBC DATA_TYPE column.
            FakeLog parameterLog;
            AutoPtr<SchemaResultAdapter> parameters = MakeAdapter(DSI_PROCEDURE_COLUMNS_METADATA);
            parameters->SetResult(MakeWrapped(DSI_PROCEDURE_COLUMNS_METADATA, {}, parameterLog));
            // A converted column still has a source. Asking for DATA_TYPE at 9 must request source
            // position 5, or the value to convert might not be fetched.
            parameters->SetDataNeeded(9, true);
            EXPECT_EQ((std::vector<std::pair<std::uint16_t, bool>>{{5, true}}), parameterLog.m_dataNeeded);
        }

        TEST_F(SchemaResultAdapterTest, BulkFetchAndUnknownColumnsAreRefused)
        {
            FakeLog log;
            AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(DSI_PRIMARY_KEYS_METADATA);
            // One empty row is needed so that the Move below succeeds and the column number is the
            // only reason for the refusal.
            adapter->SetResult(MakeWrapped(DSI_PRIMARY_KEYS_METADATA, {{}}, log));
            try
            {
                adapter->BulkFetch(1, nullptr);
                // Reached only if BulkFetch returns, which would otherwise let the test pass
                // without looking at any exception.
                ADD_FAILURE() << "BulkFetch answered";
            }
            catch (const Support::InvalidOperationException& in_exception)
            {
                // The catch names the exact exception class, and the key and component are checked
                // as well, since callers may tell errors apart by them.
                EXPECT_EQ("FuncNotSupported", in_exception.GetMessageKeyOrText().GetAsUTF8());
                EXPECT_EQ(Support::SUPPORT_ERROR, in_exception.GetComponentId());
                // An ASSERT, because the next line indexes the list. Only the first of the two
                // parameters is compared.
                ASSERT_EQ(2u, in_exception.GetParameterTexts().size());
                EXPECT_EQ("SchemaResultAdapter.cpp", in_exception.GetParameterTexts()[0].GetAsUTF8());
            }

            ASSERT_TRUE(adapter->Move(DSI_DIR_NEXT, 0));
            Support::SqlTypeMetadata* const type = adapter->GetSelectColumns()->GetColumn(0)->GetMetadata();
            // The holder is made for the valid column 0, because column 8 has no metadata to make
            // one from.
            AutoPtr<Support::SqlData> holder = Support::SqlDataFactory().CreateNewSqlData(type);
            // The rowset has eight columns, 0 to 7, so 8 is the first number outside it. Reading,
            // marking and asking for metadata must all refuse it with the same error.
            EXPECT_EQ("InvalidColumnNum:8",
                      Raised([&] { adapter->RetrieveData(8, holder.Get(), std::uint64_t{0}, RETRIEVE_ALL_DATA); }));
            EXPECT_EQ("InvalidColumnNum:8", Raised([&] { adapter->SetDataNeeded(8, true); }));
            EXPECT_EQ("InvalidColumnNum:8", Raised([&] { adapter->GetSelectColumns()->GetColumn(8); }));
        }

        TEST_F(SchemaResultAdapterTest, AConversionOfAColumnOfAnotherTypeIsRefused)
        {
            // A source that overrode IS_GRANTABLE as an integer column cannot be read as "YES".
            FakeLog log;
            AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(DSI_TABLE_PRIVILEGES_METADATA);
            // The list is put together by hand from primary-key columns, because the factory's own
            // columns for table privileges would have the expected text type at position 6.
            std::vector<DSIOutputMetadataColumn*> columns;
            DSICatalogFunctionHelper helper(m_connection.Get());
            DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
                m_statement.get(), DSI_PRIMARY_KEYS_METADATA, true, columns, &helper, nullptr);
            // Primary keys: six columns, KEY_SEQ (SMALLINT) at 4; add one to reach position 6.
            std::vector<DSIOutputMetadataColumn*> more;
            DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
                m_statement.get(), DSI_PRIMARY_KEYS_METADATA, true, more, &helper, nullptr);
            // Ownership of this one column passes to the first list, where it becomes the seventh
            // entry, at position 6.
            columns.push_back(more[4]);
            // The moved pointer must leave this list before the loop below. Otherwise the column
            // would be deleted here and again by the wrapped result that takes it over.
            more.erase(more.begin() + 4);
            for (DSIOutputMetadataColumn* column : more)
            {
                delete column;
            }
            // The seven columns are enough for the layout, so SetResult accepts them. The cell at
            // 6 is not NULL, so there is a value that would need converting.
            adapter->SetResult(AutoPtr<IResult>(new FakeCatalogResult(columns, {{{6, N{1}}}}, log)));
            ASSERT_TRUE(adapter->Move(DSI_DIR_NEXT, 0));
            // The holder has the type the rowset declares for IS_GRANTABLE, not the integer type
            // of the source column.
            Support::SqlTypeMetadata* const type = adapter->GetSelectColumns()->GetColumn(6)->GetMetadata();
            AutoPtr<Support::SqlData> holder = Support::SqlDataFactory().CreateNewSqlData(type);
            // The refusal comes only when the cell is read, and its parameter names the source
            // column's type.
            EXPECT_EQ("DataConvNotSupported:SQL_SMALLINT",
                      Raised([&] { adapter->RetrieveData(6, holder.Get(), std::uint64_t{0}, RETRIEVE_ALL_DATA); }));
        }

        TEST_F(SchemaResultAdapterTest, TheWrappedResultIsDestroyedWithItsAdapter)
        {
            FakeLog log;
            {
                AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(DSI_PROCEDURES_METADATA);
                adapter->SetResult(MakeWrapped(DSI_PROCEDURES_METADATA, {{}}, log));
                // The adapter gives access to the wrapped result but stays its owner, so this
                // pointer must not be deleted.
                EXPECT_NE(nullptr, adapter->GetWrappedResult());
                EXPECT_EQ(0, log.m_destroyed);
            }
            EXPECT_EQ(1, log.m_destroyed);

            // A result too narrow for the layout is refused but still owned.
            FakeLog narrowLog;
            {
                // This layout needs source columns up to 13, but a primary-keys result has only
                // six, 0 to 5. Going through the layout in order, the FK_TABLE_CATALOG and
                // FK_TABLE_SCHEMA columns still find 4 and 5, and FK_TABLE_NAME is the first to
                // miss its source, hence the 6 in the error.
                AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(DSI_FOREIGN_KEYS_METADATA);
                EXPECT_EQ("InvalidColumnNum:6",
                          Raised([&] { adapter->SetResult(MakeWrapped(DSI_PRIMARY_KEYS_METADATA, {}, narrowLog)); }));
                // SetResult has taken ownership before it raises, so the refused result must still
                // be alive while the adapter is.
                EXPECT_EQ(0, narrowLog.m_destroyed);
            }
            // The refused result goes with the adapter, once, so it is neither leaked nor freed
            // twice.
            EXPECT_EQ(1, narrowLog.m_destroyed);
        }
    }
}
