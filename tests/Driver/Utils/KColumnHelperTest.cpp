/*
 * Feeds hand-written JSON replies to KColumnHelper and checks the column metadata, procedure rows
 * and parameter types it builds from them. Most tests wrap a field list with Extract, let the
 * helper append to a DSIResultSetColumns, and read the result back through At. Type codes are
 * compared as ODBC numbers, so an expectation depends on the dialect, the ODBC version and the
 * wide-string flag given to the helper's constructor. The later tests cover routine arguments,
 * connection settings and dry-run replies, where flags on the target decide which part of the
 * reply is read.
 */
#include "Driver/Utils/KColumnHelper.h"

#include "Driver/Core/KConnectionSettings.h"

#include "DSI/Results/DSIColumn.h"
#include "DSI/Results/DSIResultSetColumns.h"
#include "Driver/DataEngine/MetadataEngine/V1/KRoutineIdentifier.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <gtest/gtest.h>

using namespace Drovo::Kevra;
using Drovo::DSI::DSIResultSetColumns;
using MetadataEngine::V1::KColumnMetadata;
using MetadataEngine::V1::KRoutineIdentifier;

namespace
{
    // These values go both to the helper's constructor and to m_sqlDialect in the settings, so the
    // two must use the same numbering.
    constexpr std::int32_t STANDARD = 1;
    constexpr std::int32_t LEGACY = 0;

    // Owns one parsed document for the length of a test. The constructor doesn't report a syntax
    // error; a caller that needs to know asks HasParseError, as Extract does.
    struct Parsed
    {
        KJsonDocument m_document;
        explicit Parsed(const std::string& in_json) { m_document.Parse(in_json.c_str()); }
    };

    // A flat copy of the properties the tests compare. The strings and numbers are copies, but
    // m_metadata and m_type point into the column, so a Column must not outlive the
    // DSIResultSetColumns it was read from.
    struct Column
    {
        std::string m_name;
        std::int16_t m_sqlType;
        std::string m_typeName;
        std::int32_t m_nullable;
        std::int32_t m_length;
        const KColumnMetadata* m_metadata;
        const Drovo::Support::SqlTypeMetadata* m_type;
    };

    // Neither the index nor the column pointer is checked here, so tests assert the column count
    // before they call this.
    Column At(DSIResultSetColumns& in_columns, std::uint16_t in_index)
    {
        auto* column = in_columns.GetColumn(in_index);
        // The cast is unchecked. It holds because the columns come from KColumnHelper, which
        // describes them with KColumnMetadata; columns from another source must not be passed in.
        const auto& metadata = static_cast<const KColumnMetadata&>(column->GetColumnMetadata());
        return {metadata.m_name.GetAsUTF8(),
                column->GetMetadata()->GetSqlType(),
                column->GetMetadata()->GetTypeName().GetAsUTF8(),
                metadata.m_nullable,
                metadata.m_charOrBinarySize,
                &metadata,
                column->GetMetadata()};
    }

    // Returns void because a gtest ASSERT needs that. A failed ASSERT leaves only this function,
    // not the calling test, which then goes on with io_columns unchanged.
    void Extract(const KColumnHelper& in_helper, const std::string& in_fields, DSIResultSetColumns& io_columns)
    {
        // The field list goes in as a complete JSON array: [{"name":"x"}] becomes
        // {"schema":{"fields":[{"name":"x"}]}}.
        Parsed body(R"({"schema":{"fields":)" + in_fields + "}}");
        ASSERT_FALSE(body.m_document.HasParseError());
        // The document dies when this function returns, while the tests read the columns
        // afterwards, so the columns have to keep their own copies of names and type details.
        in_helper.ExtractSchemaAsColumns("p", "d", "t", body.m_document, io_columns);
    }

    // Record r holds the string a and the record b, which in turn holds the integer c. Two levels
    // are needed to show that a path is built up through each parent and not just the nearest one.
    const char* NESTED = R"([{"name":"r","type":"RECORD","fields":[{"name":"a","type":"STRING"},)"
                         R"({"name":"b","type":"RECORD","fields":[{"name":"c","type":"INT64"}]}]}])";
}

// In the legacy dialect a record gives no column of its own. Only its leaves appear, in document
// order, each named by its full dotted path.
TEST(KColumnHelperTest, LegacyDialectFlattensRecordsDepthFirst)
{
    // After the null pointer come the dialect, the length for strings without a maxLength, whether
    // ODBC 3 type codes are used, and whether strings are reported as wide.
    KColumnHelper helper(nullptr, LEGACY, 16384, true, false);
    DSIResultSetColumns columns(true);
    Extract(helper, NESTED, columns);
    ASSERT_EQ(2, columns.GetColumnCount());
    EXPECT_EQ("r.a", At(columns, 0).m_name);
    // The leaf c is reached through r and then b, which gives r.b.c.
    EXPECT_EQ("r.b.c", At(columns, 1).m_name);
    // -5 is SQL_BIGINT. The table name checked next is the third argument Extract passes, and it
    // reaches even a leaf two levels down.
    EXPECT_EQ(-5, At(columns, 1).m_sqlType);
    EXPECT_EQ("t", At(columns, 1).m_metadata->m_tableName.GetAsUTF8());
}

// The same input as in the legacy test gives a single column here, with the inner fields kept only
// as text in m_typeDetail.
TEST(KColumnHelperTest, StandardDialectKeepsARecordAsOneStructColumn)
{
    for (const bool wide : {false, true})
    {
        KColumnHelper helper(nullptr, STANDARD, 16384, true, wide);
        DSIResultSetColumns columns(true);
        Extract(helper, NESTED, columns);
        ASSERT_EQ(1, columns.GetColumnCount());
        const Column r = At(columns, 0);
        EXPECT_EQ("r", r.m_name);
        // A struct is delivered as text, so it follows the wide-string flag: -9 is SQL_WVARCHAR
        // and 12 is SQL_VARCHAR.
        EXPECT_EQ(wide ? -9 : 12, r.m_sqlType);
        EXPECT_EQ("STRUCT", r.m_typeName);
        EXPECT_TRUE(r.m_metadata->m_isNested);
        // The detail is the JSON of the whole field, its own name included, with member order kept
        // and no added white space. It equals NESTED without the enclosing array brackets.
        EXPECT_EQ(R"({"name":"r","type":"RECORD","fields":[{"name":"a","type":"STRING"},)"
                  R"({"name":"b","type":"RECORD","fields":[{"name":"c","type":"INT64"}]}]})",
                  r.m_metadata->m_typeDetail);
    }
}

// Runs one field at a time through a new helper, so that each row can choose its own dialect and
// ODBC version.
TEST(KColumnHelperTest, FieldTypesAreReportedByDialect)
{
    struct Case
    {
        const char* field;
        std::int32_t dialect;
        bool odbc3;
        std::int16_t sqlType;
        const char* typeName;
        // Uses the ODBC codes: 0 is SQL_NO_NULLS, 1 is SQL_NULLABLE and 2 is SQL_NULLABLE_UNKNOWN.
        // A field without a mode counts as nullable.
        std::int32_t nullable;
        // In the standard dialect this is the type as the JSON spells it, or the element type of
        // an array. In the legacy dialect it stays empty.
        const char* typeDetail;
    };
    // INT64 with mode REPEATED becomes a non-null ARRAY sent as text (12) in the standard dialect,
    // but stays a -5 INT64 of unknown nullability in the legacy one. INTEGER, FLOAT and BOOLEAN
    // are renamed to INT64, FLOAT64 and BOOL only in the standard dialect. TIMESTAMP is 11 under
    // ODBC 2 and 93 under ODBC 3. A RECORD without fields is still a STRUCT, with an empty detail,
    // and an unknown type falls back to text under its own name.
    const Case cases[] = {
        {R"({"name":"x","type":"INT64","mode":"REPEATED"})", STANDARD, true, 12, "ARRAY", 0, "INT64"},
        {R"({"name":"x","type":"INT64","mode":"REPEATED"})", LEGACY, true, -5, "INT64", 2, ""},
        {R"({"name":"x","type":"INTEGER"})", STANDARD, true, -5, "INT64", 1, "INTEGER"},
        {R"({"name":"x","type":"INTEGER"})", LEGACY, true, -5, "INTEGER", 1, ""},
        {R"({"name":"x","type":"FLOAT","mode":"REQUIRED"})", STANDARD, true, 8, "FLOAT64", 0, "FLOAT"},
        {R"({"name":"x","type":"BOOLEAN","mode":"NULLABLE"})", STANDARD, true, -7, "BOOL", 1, "BOOLEAN"},
        {R"({"name":"x","type":"TIMESTAMP"})", STANDARD, false, 11, "TIMESTAMP", 1, "TIMESTAMP"},
        {R"({"name":"x","type":"TIMESTAMP"})", STANDARD, true, 93, "TIMESTAMP", 1, "TIMESTAMP"},
        {R"({"name":"x","type":"DATE"})", LEGACY, false, 9, "DATE", 1, ""},
        {R"({"name":"x","type":"BYTES"})", STANDARD, true, -3, "BYTES", 1, "BYTES"},
        {R"({"name":"x","type":"GEOGRAPHY"})", STANDARD, true, 12, "GEOGRAPHY", 1, "GEOGRAPHY"},
        {R"({"name":"x","type":"RECORD"})", STANDARD, true, 12, "STRUCT", 1, ""},
        {R"({"name":"x","type":"SOMETHING_NEW"})", STANDARD, true, 12, "SOMETHING_NEW", 1, "SOMETHING_NEW"},
    };
    for (const Case& c : cases)
    {
        KColumnHelper helper(nullptr, c.dialect, 16384, c.odbc3, false);
        DSIResultSetColumns columns(true);
        Extract(helper, std::string("[") + c.field + "]", columns);
        ASSERT_EQ(1, columns.GetColumnCount()) << c.field;
        const Column column = At(columns, 0);
        EXPECT_EQ(c.sqlType, column.m_sqlType) << c.field;
        EXPECT_EQ(c.typeName, column.m_typeName) << c.field;
        EXPECT_EQ(c.nullable, column.m_nullable) << c.field;
        EXPECT_EQ(c.typeDetail, column.m_metadata->m_typeDetail) << c.field;
    }
}

// The sizes arrive as JSON strings, not numbers. The cases cover a given size, an oversized one
// and the defaults that apply when none is given.
TEST(KColumnHelperTest, LengthsPrecisionsAndScalesComeFromTheirTexts)
{
    KColumnHelper helper(nullptr, STANDARD, 16384, true, false);
    DSIResultSetColumns columns(true);
    Extract(helper,
            R"([{"name":"a","type":"STRING","maxLength":"10"},{"name":"b","type":"STRING","maxLength":"9999999999"},)"
            R"({"name":"c","type":"STRING"},{"name":"d","type":"NUMERIC"},)"
            R"({"name":"e","type":"BIGNUMERIC"},{"name":"f","type":"NUMERIC","precision":"10","scale":"2"},)"
            R"x({"name":"g","type":"TIME","defaultValueExpression":"CURRENT_TIME()"}])x",
            columns);
    ASSERT_EQ(7, columns.GetColumnCount());
    EXPECT_EQ(10, At(columns, 0).m_length);
    // 9999999999 does not fit in 32 bits, so the length is held at the largest std::int32_t
    // instead of wrapping round.
    EXPECT_EQ(2147483647, At(columns, 1).m_length);
    // Without a maxLength the column takes the default length given to the helper's constructor.
    EXPECT_EQ(16384, At(columns, 2).m_length);
    // A NUMERIC without precision and scale gets 38 and 9, and a BIGNUMERIC gets 77 and 38. Field
    // f shows that given values, 10 and 2, replace the defaults.
    EXPECT_EQ(38, At(columns, 3).m_type->GetPrecision());
    EXPECT_EQ(9, At(columns, 3).m_type->GetScale());
    EXPECT_EQ(77, At(columns, 4).m_type->GetPrecision());
    EXPECT_EQ(38, At(columns, 4).m_type->GetScale());
    EXPECT_EQ(10, At(columns, 5).m_type->GetPrecision());
    EXPECT_EQ(2, At(columns, 5).m_type->GetScale());
    // For TIME the precision counts fractional-second digits, so 6 means microseconds.
    EXPECT_EQ(6, At(columns, 6).m_type->GetPrecision());
    EXPECT_EQ("CURRENT_TIME()", At(columns, 6).m_metadata->m_defaultValueExpression);
    EXPECT_TRUE(At(columns, 0).m_metadata->m_caseSensitive);
    EXPECT_FALSE(At(columns, 3).m_metadata->m_caseSensitive);
}

// Absent members are tolerated, unlike members of the wrong JSON kind, which raise an error. Of
// the three fields only the one with both a name and a type becomes a column.
TEST(KColumnHelperTest, FieldsWithoutNameOrTypeAreSkippedAndMissingSchemasGiveNothing)
{
    KColumnHelper helper(nullptr, STANDARD, 16384, true, false);
    DSIResultSetColumns columns(true);
    Extract(helper, R"([{"type":"STRING"},{"name":"n"},{"name":"ok","type":"STRING"}])", columns);
    EXPECT_EQ(1, columns.GetColumnCount());
    for (const char* body : {"{}", R"({"schema":{}})"})
    {
        Parsed parsed(body);
        DSIResultSetColumns none(true);
        helper.ExtractSchemaAsColumns("p", "d", "t", parsed.m_document, none);
        EXPECT_EQ(0, none.GetColumnCount());
    }
}

TEST(KColumnHelperTest, UnexpectedJsonIsAnErrorNeverACrash)
{
    KColumnHelper helper(nullptr, STANDARD, 16384, true, false);
    // Each body has one value of the wrong JSON kind, from the schema object down to single
    // attributes. A maxLength of 10 is refused because sizes must be strings.
    const char* bodies[] = {
        R"({"schema":[]})",
        R"({"schema":{"fields":{}}})",
        R"({"schema":{"fields":[1]}})",
        R"({"schema":{"fields":[{"name":1,"type":"STRING"}]}})",
        R"({"schema":{"fields":[{"name":"a","type":["STRING"]}]}})",
        R"({"schema":{"fields":[{"name":"a","type":"STRING","mode":7}]}})",
        R"({"schema":{"fields":[{"name":"a","type":"STRING","maxLength":10}]}})",
        R"({"schema":{"fields":[{"name":"a","type":"RECORD","fields":"x"}]}})",
        R"({"schema":{"fields":[{"name":"a","type":"NUMERIC","precision":true}]}})",
    };
    for (const char* body : bodies)
    {
        Parsed parsed(body);
        DSIResultSetColumns columns(true);
        try
        {
            helper.ExtractSchemaAsColumns("p", "d", "t", parsed.m_document, columns);
            // ADD_FAILURE records the failure without stopping, so the remaining bodies are still
            // tried.
            ADD_FAILURE() << "accepted " << body;
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            // Comparing the key tells a parsing error from other ErrorExceptions. An exception of
            // another type is not caught here and fails the test by itself.
            EXPECT_EQ("KJSONParsingFailedGeneral", e.GetMessage().GetMessageKey().GetAsUTF8()) << body;
        }
    }
}

// "ten" is a string, so it passes the check of the JSON kind and fails only when it is converted
// to a number.
TEST(KColumnHelperTest, ANumberTextThatIsNoNumberRaisesTheConverterError)
{
    KColumnHelper helper(nullptr, STANDARD, 16384, true, false);
    DSIResultSetColumns columns(true);
    Parsed parsed(
        R"({"schema":{"fields":[{"name":"a","type":"INT64"},{"name":"b","type":"STRING","maxLength":"ten"}]}})");
    EXPECT_THROW(helper.ExtractSchemaAsColumns("p", "d", "t", parsed.m_document, columns),
                 Drovo::Support::ErrorException);
    // Columns are appended as the fields are read, so the first field stays in place after the
    // second one throws. Callers can't treat a failed extraction as having changed nothing.
    EXPECT_EQ(1, columns.GetColumnCount());
}

// Each argument gives one row whose values are all read back as text. The arguments differ in
// mode, in how the type is given and in whether they have a name.
TEST(KColumnHelperTest, RoutineArgumentsBecomeProcedureColumnRows)
{
    using namespace MetadataEngine::V1;
    // The default string length of 100 shows up below as the column size, buffer length and octet
    // length of the arguments sent as text.
    KColumnHelper helper(nullptr, STANDARD, 100, true, false);
    Parsed routine(R"({"routineReference":{"projectId":"p","datasetId":"d","routineId":"r"},"arguments":[)"
                   R"({"name":"a","dataType":{"typeKind":"INT64"},"mode":"IN"},)"
                   R"({"name":"b","argumentKind":"ANY_TYPE","mode":"OUT"},)"
                   R"({"name":"c","dataType":{"typeKind":"STRING"},"mode":"INOUT"},)"
                   R"({"name":"d","dataType":{"typeKind":"ARRAY"},"mode":"SOMETIMES"},)"
                   R"({"dataType":{"typeKind":"TIMESTAMP"}},)"
                   R"({"name":"f","dataType":{"typeKind":"FLOAT64"}}]})");
    KRoutineIdentifier identifier("r");
    helper.ExtractProcedureColumns(routine.m_document, identifier);
    ASSERT_EQ(6u, identifier.GetColumnRowCount());

    struct Row
    {
        const char* name;
        const char* dataType;
        const char* typeName;
        const char* columnSize;
        const char* bufferLength;
        const char* decimalDigits;
        const char* radix;
        const char* octetLength;
        const char* columnType;
        const char* isNullable;
    };
    // The column type follows the mode: IN is 1, INOUT is 2, OUT is 4, an unknown mode is 0 and a
    // missing mode counts as IN. An argument without a dataType is named after its argumentKind
    // and gets data type 0. The argument without a name still gets a row, with an empty name.
    // Sizes that don't apply are -1, and the FLOAT64 size of 53 counts bits, which is why its
    // radix is 2.
    const Row rows[] = {
        {"a", "-5", "INT64", "19", "20", "0", "10", "-1", "1", "YES"},
        {"b", "0", "ANY_TYPE", "-1", "0", "-1", "-1", "-1", "4", "YES"},
        {"c", "12", "STRING", "100", "100", "-1", "-1", "100", "2", "YES"},
        {"d", "12", "ARRAY", "100", "100", "-1", "-1", "100", "0", "NO"},
        {"", "93", "TIMESTAMP", "26", "16", "6", "-1", "-1", "1", "YES"},
        {"f", "8", "FLOAT64", "53", "8", "9", "2", "-1", "1", "YES"},
    };
    for (std::uint64_t i = 0; i < 6; ++i)
    {
        const Row& r = rows[i];
        EXPECT_EQ("p", identifier.GetColumnValue(i, PROCEDURE_CAT));
        EXPECT_EQ("d", identifier.GetColumnValue(i, PROCEDURE_SCHEM));
        EXPECT_EQ("r", identifier.GetColumnValue(i, PROCEDURE_NAME));
        EXPECT_EQ(r.name, identifier.GetColumnValue(i, COLUMN_NAME)) << i;
        EXPECT_EQ(r.dataType, identifier.GetColumnValue(i, DATA_TYPE)) << i;
        EXPECT_EQ(r.typeName, identifier.GetColumnValue(i, TYPE_NAME)) << i;
        EXPECT_EQ(r.columnSize, identifier.GetColumnValue(i, COLUMN_SIZE)) << i;
        EXPECT_EQ(r.bufferLength, identifier.GetColumnValue(i, BUFFER_LENGTH)) << i;
        EXPECT_EQ(r.decimalDigits, identifier.GetColumnValue(i, DECIMAL_DIGITS)) << i;
        EXPECT_EQ(r.radix, identifier.GetColumnValue(i, NUM_PREC_RADIX)) << i;
        EXPECT_EQ(r.octetLength, identifier.GetColumnValue(i, CHAR_OCTET_LENGTH)) << i;
        EXPECT_EQ(r.columnType, identifier.GetColumnValue(i, COLUMN_TYPE)) << i;
        EXPECT_EQ(r.isNullable, identifier.GetColumnValue(i, IS_NULLABLE)) << i;
        EXPECT_EQ("0", identifier.GetColumnValue(i, IS_RESULT_SET_COLUMN));
    }
    // ODBC splits a datetime type in these two columns: 9 is the general SQL_DATETIME and 3 the
    // timestamp subcode, while DATA_TYPE holds the concise 93.
    EXPECT_EQ("9", identifier.GetColumnValue(4, SQL_DATA_TYPE));
    EXPECT_EQ("3", identifier.GetColumnValue(4, SQL_DATETIME_SUB));
}

// A missing arguments member and one that is not an array are treated alike: no rows and no
// exception. This is more lenient than the handling of a malformed schema.
TEST(KColumnHelperTest, RoutinesWithoutArgumentArraysGetNoRows)
{
    KColumnHelper helper(nullptr, STANDARD, 100, true, false);
    for (const char* body : {R"({"routineReference":{"routineId":"r"}})", R"({"arguments":"none"})"})
    {
        Parsed routine(body);
        KRoutineIdentifier identifier("r");
        helper.ExtractProcedureColumns(routine.m_document, identifier);
        EXPECT_EQ(0u, identifier.GetColumnRowCount()) << body;
    }
}

// Sets each option to a value that shows in the result, so a setting the factory failed to pass on
// would change an expectation.
TEST(KColumnHelperTest, HelpersFollowTheConnectionSettings)
{
    // The false selects ODBC 2, which is why the timestamp below is expected as 11 and not 93.
    Drovo::Kevra::KConnectionSettings settings(false);
    settings.m_sqlDialect = LEGACY;
    settings.m_defaultStringColumnLength = 77;
    settings.m_useWVarChar = true;
    const KColumnHelper helper = KColumnHelperFactory::CreateNewColumnHelper(nullptr, settings);
    DSIResultSetColumns columns(true);
    Extract(helper, R"([{"name":"s","type":"STRING"},{"name":"t","type":"TIMESTAMP"},{"name":"i","type":"INTEGER"}])",
            columns);
    ASSERT_EQ(3, columns.GetColumnCount());
    EXPECT_EQ(-9, At(columns, 0).m_sqlType);
    EXPECT_EQ(77, At(columns, 0).m_length);
    EXPECT_EQ(11, At(columns, 1).m_sqlType);
    EXPECT_EQ("INTEGER", At(columns, 2).m_typeName);
}

namespace
{
    // Bundles a KDryRunTarget with the storage it writes to. The target holds pointers to the
    // sibling members, so a copy of a DryRun would still write into the original; the tests
    // therefore build each one in place.
    struct DryRun
    {
        DSIResultSetColumns m_columns{true};
        std::vector<KCVDatatype> m_types;
        std::uint16_t m_count = 0;
        KDryRunTarget m_target;

        DryRun()
        {
            m_target.m_columns = &m_columns;
            m_target.m_parameterTypes = &m_types;
            m_target.m_parameterCount = &m_count;
        }
    };

    // Holds two different schemas, "top" at the top level and "a" and "b" in the job statistics,
    // so the column names reveal which one was read. The second of the three parameters has no
    // type.
    const char* DRY_RUN = R"({"schema":{"fields":[{"name":"top","type":"STRING"}]},)"
                          R"("statistics":{"query":{"undeclaredQueryParameters":[{"parameterType":{"type":"INT64"}},)"
                          R"({"name":"no type"},{"parameterType":{"type":"STRING"}}],)"
                          R"("referencedTables":[{"projectId":"p","datasetId":"d","tableId":"t"}],)"
                          R"("schema":{"fields":[{"name":"a","type":"INT64"},{"name":"b","type":"DATE"}]}}}})";
}

TEST(KColumnHelperTest, APlainDryRunTakesTheTopLevelSchema)
{
    KColumnHelper helper(nullptr, STANDARD, 16384, true, false);
    DryRun run;
    Parsed body(DRY_RUN);
    helper.ExtractMetadataFromDryRun(run.m_target, body.m_document);
    ASSERT_EQ(1, run.m_columns.GetColumnCount());
    EXPECT_EQ("top", At(run.m_columns, 0).m_name);
    // The reply does list undeclared parameters, but they are left alone unless the target is
    // marked as a candidate for a parameterised query.
    EXPECT_EQ(0u, run.m_count);
}

TEST(KColumnHelperTest, AParameterisedDryRunTakesTheJobStatistics)
{
    KColumnHelper helper(nullptr, STANDARD, 16384, true, false);
    DryRun run;
    run.m_target.m_isParameterizedQueryCandidate = true;
    Parsed body(DRY_RUN);
    helper.ExtractMetadataFromDryRun(run.m_target, body.m_document);
    // Three parameters are listed, but the one without a parameterType is skipped, which leaves
    // INT64 and STRING in their original order.
    ASSERT_EQ(2u, run.m_types.size());
    EXPECT_EQ(2u, run.m_count);
    EXPECT_EQ("INT64", run.m_types[0].ToString());
    EXPECT_EQ("STRING", run.m_types[1].ToString());
    ASSERT_EQ(2, run.m_columns.GetColumnCount());
    EXPECT_EQ("a", At(run.m_columns, 0).m_name);
    // Here the table name comes from the entry in referencedTables, as no table is passed to this
    // call.
    EXPECT_EQ("t", At(run.m_columns, 0).m_metadata->m_tableName.GetAsUTF8());
    EXPECT_EQ(91, At(run.m_columns, 1).m_sqlType);
}

// Covers the cases in which the statistics hold a schema but it can't be used for columns, and
// then a large-results query, which gets columns without naming a table.
TEST(KColumnHelperTest, DryRunsOfClassifiedOrUnattributableStatementsGiveNoColumns)
{
    KColumnHelper helper(nullptr, STANDARD, 16384, true, false);
    DryRun dml;
    dml.m_target.m_isParameterizedQueryCandidate = true;
    dml.m_target.m_isDml = true;
    Parsed body(DRY_RUN);
    helper.ExtractMetadataFromDryRun(dml.m_target, body.m_document);
    // The DML flag suppresses only the columns; the parameter types are still collected.
    EXPECT_EQ(2u, dml.m_count);
    EXPECT_EQ(0, dml.m_columns.GetColumnCount());

    // The first list names a table without a tableId and the second is empty. Either way the
    // script's columns can't be tied to a table, so none are made and no error is raised.
    for (const char* referenced : {R"([{"projectId":"p","datasetId":"d"}])", "[]"})
    {
        DryRun run;
        run.m_target.m_isScript = true;
        Parsed partial(std::string(R"({"statistics":{"query":{"referencedTables":)") + referenced +
                       R"(,"schema":{"fields":[{"name":"a","type":"INT64"}]}}}})");
        helper.ExtractMetadataFromDryRun(run.m_target, partial.m_document);
        EXPECT_EQ(0, run.m_columns.GetColumnCount()) << referenced;
    }

    // With large results allowed and a dataset set for them, the schema is used even though the
    // reply has no referencedTables, and the table name stays empty.
    DryRun large;
    large.m_target.m_allowLargeResults = true;
    large.m_target.m_largeResultsDatasetId = "big";
    Parsed plain(R"({"statistics":{"query":{"schema":{"fields":[{"name":"x","type":"BOOL"}]}}}})");
    helper.ExtractMetadataFromDryRun(large.m_target, plain.m_document);
    ASSERT_EQ(1, large.m_columns.GetColumnCount());
    EXPECT_EQ("", At(large.m_columns, 0).m_metadata->m_tableName.GetAsUTF8());
}

// Type names are case-sensitive, so "int64" is unknown. The error is a std::out_of_range and not
// the driver's ErrorException, and the count already includes the INT64 read before it.
TEST(KColumnHelperTest, AnUnknownParameterTypeKeepsTheTypesReadBeforeIt)
{
    KColumnHelper helper(nullptr, STANDARD, 16384, true, false);
    DryRun run;
    run.m_target.m_isParameterizedQueryCandidate = true;
    Parsed body(R"({"statistics":{"query":{"undeclaredQueryParameters":[{"parameterType":{"type":"INT64"}},)"
                R"({"parameterType":{"type":"int64"}}]}}})");
    EXPECT_THROW(helper.ExtractMetadataFromDryRun(run.m_target, body.m_document), std::out_of_range);
    EXPECT_EQ(1u, run.m_count);
}
