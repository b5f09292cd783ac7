// The standard result columns of the catalog functions (names in both ODBC modes, types, lengths,
// nullability, attributes), the column sizes of the catalog function helper, metadata-source
// overrides, the catalog column list and objects, and the SQLGetTypeInfo type-code mapping.
#include "DSI/StatementTestSupport.h"

#include "DSI/Client/DSIBinaryCollation.h"
#include "DSI/Client/DSICatalogFunctionHelper.h"
#include "DSI/Client/DSIMetadataColumns.h"
#include "DSI/Client/DSIOutputMetadataColumn.h"
#include "DSI/Client/DSIOutputMetadataColumnFactory.h"
#include "DSI/Exceptions/BadColumnException.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/Variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Drovo::DSI::StatementTest
{
    namespace
    {
        using Support::AutoPtr;

        // "key:parameter" of the DSIException that in_call raises.
        std::string Raised(const std::function<void()>& in_call)
        {
            // Only a DSIException is turned into text; an exception of another type passes through
            // and fails the calling test.
            try
            {
                in_call();
            }
            catch (const DSIException& in_exception)
            {
                const std::vector<drovo_wstring> parameters = in_exception.GetParameterTexts();
                // The colon stays when the exception has no parameters, so such a case reads
                // "FuncNotSupported:". Of several parameters only the first is shown.
                return Narrow(in_exception.GetMessageKeyOrText()) + ":" +
                       (parameters.empty() ? std::string() : Narrow(parameters.at(0)));
            }
            // Reached when in_call returns normally. The text matches no expected key, so a
            // missing exception shows up as a readable mismatch.
            return "<nothing raised>";
        }

        // A source whose only contribution is a replacement for some standard columns.
        class OverridingSource : public DSIEmptyMetadataSource
        {
        public:
            OverridingSource() : DSIEmptyMetadataSource(DSIMetadataRestrictions()) {}
            void GetColumnMetadataOverrides(DSIColumnTypeOverrides& io_types,
                                            DSIColumnMetadataOverrides& io_columns) override
            {
                // Only the name is set here. The entry replaces the column metadata of the remarks
                // column and leaves its SQL type alone, so name and type can be overridden
                // independently.
                AutoPtr<DSIColumnMetadata> remarks(new DSIColumnMetadata());
                remarks->m_name = drovo_wstring(u"NOTES");
                io_columns[DSI_REMARKS_COLUMN_TAG] = std::move(remarks);
                // A tag that no column of SQLTables has: dropped with the maps.
                io_columns[DSI_GRANTOR_COLUMN_TAG] = AutoPtr<DSIColumnMetadata>(new DSIColumnMetadata());
                // The opposite case: a new type under an unchanged name. The standard type of this
                // column is -9, so a 12 in the result can only come from here.
                io_types[DSI_TABLE_TYPE_COLUMN_TAG] = m_factory->CreateNewSqlTypeMetadata(12);
            }
            // Borrowed, not owned. It must be set before the source is handed to Build, because
            // GetColumnMetadataOverrides dereferences it without a check.
            Support::SqlTypeMetadataFactory* m_factory = nullptr;
        };

        class CatalogColumnsTest : public StatementFixture
        {
        protected:
            // The columns were built from the fixture's statement and connection, so they are
            // deleted before the base class tears down.
            void TearDown() override
            {
                Clear();
                StatementFixture::TearDown();
            }

            // Returns a reference to m_columns, not a copy. The next Build or Clear deletes these
            // columns, so a column pointer or reference taken from one call must not be used after
            // another. Without in_source the standard columns stay as they are.
            std::vector<DSIOutputMetadataColumn*>& Build(DSIMetadataTableID in_tableId, bool in_odbc3,
                                                         DSIMetadataSource* in_source = nullptr)
            {
                // Deletes the columns of the previous call first. The list is therefore empty on
                // entry to the factory, and it stays empty if the factory raises before adding
                // anything.
                Clear();
                // A new helper is made for each build from the connection as it is now, so lengths
                // set through SetLength beforehand take effect. It is gone on return, while the
                // columns live on in m_columns.
                DSICatalogFunctionHelper helper(m_connection.Get());
                DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
                    m_statement.get(), in_tableId, in_odbc3, m_columns, &helper, in_source);
                return m_columns;
            }

            // Copies the names into strings, so the result stays usable after a later Build has
            // deleted the columns it was read from. A test can hold the names of one mode while
            // asking for the other.
            std::vector<std::string> Names(DSIMetadataTableID in_tableId, bool in_odbc3)
            {
                std::vector<std::string> names;
                for (DSIOutputMetadataColumn* column : Build(in_tableId, in_odbc3))
                {
                    names.push_back(Narrow(column->GetName()));
                }
                return names;
            }

            // Emptying the list after the deletes makes a second call harmless. That happens
            // regularly: Build starts with a Clear and TearDown ends with one.
            void Clear()
            {
                for (DSIOutputMetadataColumn* column : m_columns)
                {
                    delete column;
                }
                m_columns.clear();
            }

            // Stores the value as an unsigned 16-bit attribute on the connection. Call it before
            // Build or before making a helper if the new length is to be seen.
            void SetLength(std::int32_t in_property, std::uint16_t in_value)
            {
                m_connection->SetProperty(in_property,
                                          Support::AttributeData::MakeNewAttributeDataFromUInt16(in_value));
            }

            // Owns its elements through raw pointers. A test that takes columns out, as the column
            // list test does with a swap, becomes responsible for deleting them.
            std::vector<DSIOutputMetadataColumn*> m_columns;
        };

        TEST_F(CatalogColumnsTest, EveryCatalogFunctionHasItsColumnCount)
        {
            struct Case
            {
                DSIMetadataTableID m_table;
                std::size_t m_count;
            };
            // The catalog-only, schema-only and table-type-only ids are listed separately because
            // they too must give the full five columns of SQLTables, not just the one they
            // enumerate.
            const Case cases[] = {{DSI_TABLES_METADATA, 5},
                                  {DSI_CATALOGONLY_METADATA, 5},
                                  {DSI_SCHEMAONLY_METADATA, 5},
                                  {DSI_TABLETYPEONLY_METADATA, 5},
                                  {DSI_TABLE_PRIVILEGES_METADATA, 7},
                                  {DSI_COLUMNS_METADATA, 19},
                                  {DSI_COLUMN_PRIVILEGES_METADATA, 8},
                                  {DSI_FOREIGN_KEYS_METADATA, 14},
                                  {DSI_PRIMARY_KEYS_METADATA, 6},
                                  {DSI_SPECIAL_COLUMNS_METADATA, 8},
                                  {DSI_STATISTICS_METADATA, 13},
                                  {DSI_PROCEDURES_METADATA, 8},
                                  {DSI_PROCEDURE_COLUMNS_METADATA, 21},
                                  {DSI_TYPE_INFO_METADATA, 20}};
            for (const Case& row : cases)
            {
                // Only the number of columns is checked here, in ODBC 3 mode; names and order are
                // left to the next test.
                EXPECT_EQ(row.m_count, Build(row.m_table, true).size()) << row.m_table;
            }
        }

        TEST_F(CatalogColumnsTest, NamesInBothODBCModes)
        {
            struct Case
            {
                DSIMetadataTableID m_table;
                bool m_odbc3;
                std::vector<std::string> m_names;
            };
            // Position decides the pairing between modes: COLUMN_SIZE at 6 in SQLColumns is
            // PRECISION in ODBC 2. A rename belongs to one function and not to the name itself:
            // ORDINAL_POSITION becomes SEQ_IN_INDEX in SQLStatistics but is unchanged in
            // SQLColumns.
            const Case cases[] = {
                {DSI_COLUMNS_METADATA,
                 true,
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
                  "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
                  "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE",
                  "USER_DATA_TYPE"}},
                {DSI_COLUMNS_METADATA,
                 false,
                 {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION",
                  "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB",
                  "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE", "USER_DATA_TYPE"}},
                {DSI_STATISTICS_METADATA,
                 true,
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
                  "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"}},
                {DSI_STATISTICS_METADATA,
                 false,
                 {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
                  "SEQ_IN_INDEX", "COLUMN_NAME", "COLLATION", "CARDINALITY", "PAGES", "FILTER_CONDITION"}},
                {DSI_PRIMARY_KEYS_METADATA,
                 true,
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}},
                {DSI_FOREIGN_KEYS_METADATA,
                 false,
                 {"PKTABLE_QUALIFIER", "PKTABLE_OWNER", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_QUALIFIER",
                  "FKTABLE_OWNER", "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "FK_NAME",
                  "PK_NAME", "DEFERRABILITY"}},
                {DSI_PROCEDURES_METADATA,
                 false,
                 {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
                  "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}},
                {DSI_SPECIAL_COLUMNS_METADATA,
                 true,
                 {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                  "PSEUDO_COLUMN"}},
                {DSI_TYPE_INFO_METADATA,
                 false,
                 {"TYPE_NAME",     "DATA_TYPE",        "PRECISION",       "LITERAL_PREFIX",     "LITERAL_SUFFIX",
                  "CREATE_PARAMS", "NULLABLE",         "CASE_SENSITIVE",  "SEARCHABLE",         "UNSIGNED_ATTRIBUTE",
                  "MONEY",         "AUTO_INCREMENT",   "LOCAL_TYPE_NAME", "MINIMUM_SCALE",      "MAXIMUM_SCALE",
                  "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "RADIX",           "INTERVAL_PRECISION", "USER_DATA_TYPE"}},
            };
            for (const Case& row : cases)
            {
                // Comparing whole vectors checks order and count along with the spelling, so a
                // swapped pair of columns fails as well.
                EXPECT_EQ(row.m_names, Names(row.m_table, row.m_odbc3)) << row.m_table << " odbc3=" << row.m_odbc3;
            }
            // The 21 procedure columns are only sampled. The vector holds copies, so it is
            // unaffected by the second Names call further down.
            const std::vector<std::string> procedureColumns = Names(DSI_PROCEDURE_COLUMNS_METADATA, true);
            EXPECT_EQ("PROCEDURE_CAT", procedureColumns.at(0));
            EXPECT_EQ("ORDINAL_POSITION", procedureColumns.at(17));
            // Position 19 comes after the 19 columns that ODBC defines for SQLProcedureColumns, 0
            // to 18. The spaces are part of the expected name.
            EXPECT_EQ("IS RESULT SET COLUMN", procedureColumns.at(19));
            // The counterpart of SEQ_IN_INDEX: at this position the ODBC 2 name is the same as the
            // ODBC 3 one.
            EXPECT_EQ("ORDINAL_POSITION", Names(DSI_PROCEDURE_COLUMNS_METADATA, false).at(17));
        }

        TEST_F(CatalogColumnsTest, TypesLengthsNullabilityAndAttributes)
        {
            // 300 is unlike the other lengths in the table below, so a row expecting 300 proves
            // that the width came from this property. It has to be set before the first Build.
            SetLength(DSI_CONN_MAX_TABLE_NAME_LEN, 300);
            struct Case
            {
                DSIMetadataTableID m_table;
                std::size_t m_position;
                std::int16_t m_sqlType;
                bool m_unsigned;
                std::int32_t m_length;
                std::int32_t m_nullable;
                DSIOutputMetadataColumnKind m_kind;
            };
            // Several rows differ in one respect only. TABLE_NAME at position 2 is nullable in
            // SQLTables but not in SQLColumns, and it is a derived column instead of a source
            // column when only catalogs are listed. Length 0 marks the numeric columns, which have
            // no character width.
            const Case cases[] = {
                {DSI_TABLES_METADATA, 2, -9, false, 300, 1, DSI_SOURCE_COLUMN},
                {DSI_CATALOGONLY_METADATA, 2, -9, false, 300, 1, DSI_DERIVED_COLUMN},
                {DSI_CATALOGONLY_METADATA, 0, -9, false, 1024, 1, DSI_SOURCE_COLUMN},
                {DSI_COLUMNS_METADATA, 2, -9, false, 300, 0, DSI_SOURCE_COLUMN},
                {DSI_COLUMNS_METADATA, 4, 5, false, 0, 0, DSI_SOURCE_COLUMN},
                {DSI_COLUMNS_METADATA, 9, 4, false, 0, 1, DSI_SOURCE_COLUMN},
                {DSI_COLUMNS_METADATA, 12, -9, false, 4000, 1, DSI_SOURCE_COLUMN},
                {DSI_COLUMNS_METADATA, 18, 5, true, 0, 0, DSI_SOURCE_COLUMN},
                {DSI_STATISTICS_METADATA, 7, 4, false, 0, 0, DSI_SOURCE_COLUMN},
                {DSI_STATISTICS_METADATA, 9, -8, false, 1, 1, DSI_SOURCE_COLUMN},
                {DSI_TABLE_PRIVILEGES_METADATA, 6, -9, false, 3, 1, DSI_SOURCE_COLUMN},
                {DSI_PROCEDURE_COLUMNS_METADATA, 19, 5, true, 0, 0, DSI_SOURCE_COLUMN},
                {DSI_TYPE_INFO_METADATA, 0, -9, false, 128, 0, DSI_SOURCE_COLUMN},
            };
            for (const Case& row : cases)
            {
                // The reference is valid until the Build of the next row deletes the column.
                const DSIOutputMetadataColumn& column = *Build(row.m_table, true).at(row.m_position);
                // Names the column and table in failure messages, since a bare position would say
                // little.
                const std::string where = Narrow(column.GetName()) + " of " + std::to_string(row.m_table);
                EXPECT_EQ(row.m_sqlType, column.GetMetadata()->GetSqlType()) << where;
                // The character columns in this table have the negative codes -8 and -9, so a
                // positive code selects the numeric ones. A row with type 12, which is VARCHAR,
                // would need a different test.
                if (row.m_sqlType > 0)
                {
                    // Character types report SQL_DESC_UNSIGNED true whatever they were created with.
                    EXPECT_EQ(row.m_unsigned, column.GetMetadata()->IsUnsigned()) << where;
                }
                EXPECT_EQ(row.m_length, column.GetColumnMetadata().m_charOrBinarySize) << where;
                EXPECT_EQ(row.m_nullable, column.GetNullable()) << where;
                EXPECT_EQ(row.m_kind, column.GetColumnKind()) << where;
                EXPECT_EQ(0, column.GetSearchable()) << where;
                EXPECT_EQ(0, column.GetUpdatable()) << where;
                EXPECT_FALSE(column.IsUnnamed()) << where;
                EXPECT_FALSE(column.IsCaseSensitive()) << where;
                // Without an override, label and base column name both follow the column's name.
                EXPECT_EQ(column.GetName(), column.GetLabel()) << where;
                EXPECT_EQ(column.GetName(), column.GetBaseColumnName()) << where;
                EXPECT_FALSE(column.GetCollation().IsNull()) << where;
                // A character width is held in three places: the column metadata checked above,
                // the type metadata and the column size. They must agree, for example 300 in each
                // for TABLE_NAME. Rows with 0 are left out because they state no width to compare.
                if (0 != row.m_length)
                {
                    EXPECT_EQ(static_cast<std::uint64_t>(row.m_length),
                              column.GetMetadata()->GetLengthOrIntervalPrecision());
                    EXPECT_EQ(static_cast<std::uint64_t>(row.m_length), column.GetColumnSize()) << where;
                }
            }
        }

        TEST_F(CatalogColumnsTest, NameLengthsComeFromTheConnection)
        {
            // A length of 0 is not used as a width of zero. The column falls back to 1024 instead.
            SetLength(DSI_CONN_MAX_CATALOG_NAME_LEN, 0);
            EXPECT_EQ(1024, Build(DSI_TABLES_METADATA, true).at(0)->GetColumnMetadata().m_charOrBinarySize);
            // The second build must show the new value, which proves that the width is taken anew
            // for every build and not remembered from the first one.
            SetLength(DSI_CONN_MAX_CATALOG_NAME_LEN, 128);
            EXPECT_EQ(128, Build(DSI_TABLES_METADATA, true).at(0)->GetColumnMetadata().m_charOrBinarySize);
        }

        TEST_F(CatalogColumnsTest, HelperColumnSizes)
        {
            // 77 is used for no other purpose in the table below, so the rows for tags 33, 50 and
            // 122 show which tags follow the column name length.
            SetLength(DSI_CONN_MAX_COLUMN_NAME_LEN, 77);
            SetLength(DSI_CONN_MAX_USER_NAME_LEN, 0);
            DSICatalogFunctionHelper helper(m_connection.Get());
            struct Case
            {
                std::int32_t m_tag;
                std::uint16_t m_size;
            };
            // A size of 0, as for tags 17, 72 and 129, is a valid answer for a known tag and
            // differs from a refusal. The remaining sizes include fixed ones such as 254 and 4000.
            // The table id is the same for each row, so only the tag varies.
            const Case cases[] = {{47, 1},  {14, 3},  {17, 0},    {3, 32}, {16, 128}, {27, 254},  {22, 4000},
                                  {33, 77}, {50, 77}, {12, 1024}, {72, 0}, {122, 77}, {91, 4000}, {129, 0}};
            for (const Case& row : cases)
            {
                EXPECT_EQ(row.m_size, helper.GetColumnSize(row.m_tag, DSI_COLUMNS_METADATA)) << row.m_tag;
            }
            // These tags are refused: gaps inside the range, and the values just outside it. -1
            // lies below the first tag, and 130 directly follows 129, which the rows above show to
            // be accepted.
            for (std::int32_t tag : {51, 52, 67, 70, 74, -1, 130})
            {
                // The message carries the tag in decimal, so tag 51 gives "InvalidColumnTag:51".
                EXPECT_EQ("InvalidColumnTag:" + std::to_string(tag),
                          Raised([&] { helper.GetColumnSize(tag, DSI_TABLES_METADATA); }));
            }
            // Compares addresses: the helper must hand out the shared default collation itself,
            // not an equal copy.
            EXPECT_EQ(DSIColumnMetadata::GetDefaultCollation().Get(), helper.GetCollation().Get());
        }

        TEST_F(CatalogColumnsTest, UnknownTableAndTagAreRefused)
        {
            // The table ids run from 0 to 13, so 14 is the first one past the end. The cast is
            // needed because no enumerator has this value.
            EXPECT_EQ("InvalidMetadataTableID:14", Raised([&] { Build(static_cast<DSIMetadataTableID>(14), true); }));
            // Build emptied the list before calling the factory, so this shows that the refused
            // call added no columns.
            EXPECT_TRUE(m_columns.empty());
            // The name lookup is static and takes no helper, so it has to refuse an unknown tag by
            // itself. It raises the same key as GetColumnSize does for tag 51.
            EXPECT_EQ("InvalidColumnTag:51",
                      Raised(
                          [&]
                          {
                              DSIOutputMetadataColumnFactory::GetColumnName(static_cast<DSIOutputMetadataColumnTag>(51),
                                                                            DSI_TABLES_METADATA, true);
                          }));
        }

        TEST_F(CatalogColumnsTest, SourceOverridesReplaceTheMatchingColumns)
        {
            OverridingSource source;
            // Must come before Build, which makes the factory call the source's override method.
            source.m_factory = m_connection->GetTypeMetadataFactory();
            std::vector<DSIOutputMetadataColumn*>& columns = Build(DSI_TABLES_METADATA, true, &source);
            // REMARKS is the last of the five columns, position 4, and now carries the replaced
            // name.
            EXPECT_EQ(drovo_wstring(u"NOTES"), columns.at(4)->GetName());
            // TABLE_TYPE at position 3 gets the type created by the source.
            EXPECT_EQ(12, columns.at(3)->GetMetadata()->GetSqlType());
            // TABLE_NAME has no entry in either map, so it must keep both its standard name and
            // its type -9.
            EXPECT_EQ(drovo_wstring(u"TABLE_NAME"), columns.at(2)->GetName());
            EXPECT_EQ(-9, columns.at(2)->GetMetadata()->GetSqlType());
        }

        TEST_F(CatalogColumnsTest, ReplacingAndCollationOverride)
        {
            DSIOutputMetadataColumn& column = *Build(DSI_TABLES_METADATA, true).at(0);
            // The addresses are kept to tell "left untouched" from "replaced by something equal".
            const Support::SqlTypeMetadata* const type = column.GetMetadata();
            const DSIColumnMetadata* const metadata = &column.GetColumnMetadata();
            // An empty pointer means there is no replacement for that part. Both parts are empty
            // here, so the column must keep the very objects it had and must not end up with null
            // metadata.
            column.ReplaceMetadata(AutoPtr<Support::SqlTypeMetadata>(), AutoPtr<DSIColumnMetadata>());
            EXPECT_EQ(type, column.GetMetadata());
            EXPECT_EQ(metadata, &column.GetColumnMetadata());

            // The reference is shared between the test and the column. The column must then return
            // this same object in place of the default collation.
            Support::SharedRef<ICollation> other(new DSIBinaryCollation());
            column.OverrideCollation(other);
            EXPECT_EQ(other.Get(), column.GetCollation().Get());
        }

        TEST_F(CatalogColumnsTest, ColumnListHasStandardThenCustomColumns)
        {
            // Two key columns stand in for a source's custom columns.
            std::vector<DSIOutputMetadataColumn*> keys;
            // These columns are built first because they have to leave m_columns before the next
            // Build deletes its contents.
            Build(DSI_PRIMARY_KEYS_METADATA, true);
            // The swap moves ownership to the test and leaves m_columns empty. Without it the
            // following Build would delete the two columns used below.
            keys.swap(m_columns);
            std::vector<DSIOutputMetadataColumn*>& standard = Build(DSI_COLUMNS_METADATA, true);
            // Borrowed pointers only; the columns still belong to keys.
            std::vector<IColumn*> custom;
            custom.push_back(keys.at(0));
            custom.push_back(keys.at(1));
            {
                // The inner block ends the list before the key columns it refers to are deleted.
                DSIMetadataColumns list(standard, custom);
                // 19 standard columns of SQLColumns plus 2 custom ones.
                EXPECT_EQ(21u, list.GetColumnCount());
                // Custom columns continue the numbering of the standard ones, so index 19 is
                // custom column 19 - 19 = 0. Index 18 is still the last standard column.
                EXPECT_EQ(custom.at(0), list.GetColumn(19));
                EXPECT_EQ(standard.at(18), list.GetColumn(18));
                // With 21 columns the last valid index is 20, so 21 is the first one refused.
                EXPECT_EQ("InvalidColumnNum:21", Raised([&] { list.GetColumn(21); }));

                TestSupport::CapturingLogger log;
                list.LogColumns(&log);
                bool sawName = false;
                for (const TestSupport::CapturingLogger::Record& record : log.GetRecords())
                {
                    // The flag stays set once a matching record was seen, since the order and
                    // number of the other log records do not matter here. The leading tab is part
                    // of the logged text.
                    sawName = sawName || ("\tName: TABLE_CAT" == record.m_text);
                }
                EXPECT_TRUE(sawName);
            }
            // The fixture gave these columns up in the swap, so its Clear no longer reaches them.
            // All of them are deleted, not only the two that were used as custom columns.
            for (DSIOutputMetadataColumn* column : keys)
            {
                delete column;
            }
        }

        TEST_F(CatalogColumnsTest, LogColumnWritesNameAndTypeLines)
        {
            TestSupport::CapturingLogger log;
            Build(DSI_TABLES_METADATA, true).at(0)->LogColumn(&log);
            std::vector<std::string> lines;
            for (const TestSupport::CapturingLogger::Record& record : log.GetRecords())
            {
                // Keeps what LogColumn itself wrote and drops its entry trace, so records of other
                // functions cannot disturb the count below.
                if ("LogColumn" == record.m_function && "+++++ enter +++++" != record.m_text)
                {
                    lines.push_back(record.m_text);
                }
            }
            // An assertion, not an expectation, because the lines are indexed next.
            ASSERT_EQ(2u, lines.size());
            EXPECT_EQ("\tName: TABLE_CAT", lines.at(0));
            // The column built above is still held by m_columns, so the expected type name can be
            // read from it.
            EXPECT_EQ("\tType: " + Narrow(m_columns.at(0)->GetMetadata()->GetSqlTypeName()), lines.at(1));
            // Guards the line before it: an empty type name would make both sides equal and pass
            // unnoticed.
            EXPECT_NE("\tType: ", lines.at(1));
        }

        using DataEngineCatalogTest = StatementFixture;

        TEST_F(DataEngineCatalogTest, TypeInfoArgumentFollowsTheApplicationsODBCVersion)
        {
            struct Case
            {
                std::int32_t m_version;
                std::int16_t m_given;
                std::int16_t m_reached;
            };
            // The date, time and timestamp codes are 9, 10 and 11 in ODBC 2 and 91, 92 and 93 in
            // ODBC 3. A code in the other version's form is translated: 91 from an ODBC 2
            // application becomes 9. A code already in the right form, a code of another type such
            // as 12, and 0 are passed on unchanged.
            const Case cases[] = {{2, 91, 9}, {2, 92, 10}, {2, 93, 11}, {3, 9, 91},  {3, 10, 92}, {3, 11, 93},
                                  {2, 0, 0},  {3, 0, 0},   {2, 12, 12}, {3, 12, 12}, {3, 91, 91}, {2, 9, 9}};
            for (const Case& row : cases)
            {
                // The version is set before the engine is made, and each row gets its own engine,
                // so no row can see the version of an earlier one.
                m_environment->SetProperty(DSI_ENV_ODBC_VERSION,
                                           Support::AttributeData::MakeNewAttributeDataFromInt32(row.m_version));
                TestDataEngine engine(m_statement.get(), m_script);
                const std::vector<Support::Variant> mapped =
                    engine.MapTypeValuesIfNecessary({Support::Variant(row.m_given)}, 0);
                ASSERT_EQ(1u, mapped.size());
                EXPECT_EQ(row.m_reached, mapped.at(0).GetInt16Value()) << row.m_version << " " << row.m_given;
            }
            TestDataEngine engine(m_statement.get(), m_script);
            // The last row left the environment at version 2, where 93 would become 11. With 3 as
            // second argument the result is 0 instead, the code that asks SQLGetTypeInfo for all
            // types.
            const std::vector<Support::Variant> all =
                engine.MapTypeValuesIfNecessary({Support::Variant(std::int16_t{93})}, 3);
            ASSERT_EQ(1u, all.size());
            EXPECT_EQ(0, all.at(0).GetInt16Value());
        }

        TEST_F(DataEngineCatalogTest, EmptySourceAndBaseSourceAnswers)
        {
            DSIMetadataRestrictions restrictions{{1, drovo_wstring(u"main")}};
            DSIEmptyMetadataSource source(restrictions);
            // Clearing the caller's map after construction shows that the source keeps its own
            // copy of the restrictions.
            restrictions.clear();
            EXPECT_EQ(drovo_wstring(u"main"), source.GetRestrictions().at(1));
            EXPECT_FALSE(source.Move());
            // The count is -1 and not 0, although the first Move already finds no row.
            EXPECT_EQ(-1, source.GetRowCount());
            std::vector<IColumn*> custom;
            // The base source adds nothing to the list, so a driver without custom columns need
            // not override this.
            source.GetCustomColumns(custom);
            EXPECT_TRUE(custom.empty());
            // With no custom columns there is nothing to describe, so the base class refuses the
            // request. The exception has no parameters, hence the bare colon.
            EXPECT_EQ("FuncNotSupported:", Raised([&] { source.GetCustomMetadata(0, nullptr, 0, -1); }));
        }
    }
}
