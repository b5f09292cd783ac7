/*
 * Turns the service's JSON answers into ODBC descriptions: result-set columns from a table schema
 * or a dry run, parameter types from a dry run, and argument rows for a routine.
 * ExtractMetadataFromDryRun decides where the schema lies and which table the columns are credited
 * to, then goes through ExtractSchemaAsColumns to GetColumnMetadata, which may call itself for
 * nested records. Routines take a separate path but share the type lookup and the wide-character
 * choice. Results are appended to the caller's objects; the helper itself keeps only its settings
 * and the log.
 */
#include "Driver/Utils/KColumnHelper.h"

#include "DSI/Results/DSIColumn.h"
#include "DSI/Results/DSIResultSetColumns.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"
#include "Driver/DataEngine/MetadataEngine/V1/KRoutineIdentifier.h"
#include "Driver/Utils/KCVDatatype.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

namespace Drovo::Kevra::MetadataEngine::V1
{
    KColumnMetadata::~KColumnMetadata() = default;
}

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KColumnHelper";

        namespace JsonMembers = CorvalynApi::V3::JsonMembers;
        using MetadataEngine::V1::KColumnMetadata;
        using MetadataEngine::V1::KRoutineIdentifier;

        // The value feeds its own events to the writer, which puts no white space between them.
        std::string CompactJson(const KJsonValue& in_value)
        {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            in_value.Accept(writer);
            return std::string(buffer.GetString(), buffer.GetSize());
        }

        Support::drovo_wstring Wide(const std::string& in_text)
        {
            return Support::drovo_wstring::CreateFromUTF8(in_text);
        }

        // Reads the number from its string form and gives the default when there is none. The
        // result is signed, so it holds values up to 32767.
        std::int16_t ReadUInt16(const KJsonValue& in_field, const char* in_name, std::int16_t in_default)
        {
            std::string text;
            if (!JsonMembers::ReadString(in_field, in_name, text))
            {
                return in_default;
            }
            return static_cast<std::int16_t>(Support::NumberConverter::ConvertStringToUInt16(text, true));
        }

        // The COLUMN_SIZE and BUFFER_LENGTH cells of one argument row, which depend on the type
        // together.
        struct SizeRow
        {
            std::int64_t m_columnSize;
            std::int64_t m_bufferLength;
        };

        // Types of variable length take the configured default for both sizes; the others have
        // fixed pairs.
        SizeRow SizesOf(std::int16_t in_type, std::int32_t in_defaultLength)
        {
            if (TypeUtilities().IsAnyCharacterType(in_type) || (Support::ODBC_SQL_VARBINARY == in_type) ||
                (Support::ODBC_SQL_LONGVARBINARY == in_type))
            {
                return {in_defaultLength, in_defaultLength};
            }
            switch (in_type)
            {
                // 38 digits, and two more characters for the sign and the decimal point.
                case Support::ODBC_SQL_NUMERIC:
                case Support::ODBC_SQL_DECIMAL:
                    return {38, 40};
                // The integer types share the figures of the widest one: 19 digits, and 20
                // characters with the sign.
                case Support::ODBC_SQL_INTEGER:
                case Support::ODBC_SQL_SMALLINT:
                case Support::ODBC_SQL_TINYINT:
                case Support::ODBC_SQL_BIGINT:
                    return {19, 20};
                // The size counts bits of the mantissa, in keeping with the radix of 2 that
                // GetRoutineColumnMetadata gives such types; the value takes 8 bytes.
                case Support::ODBC_SQL_DOUBLE:
                    return {53, 8};
                // The size is the length as text, "yyyy-mm-dd" being 10 characters, and the second
                // figure is the size of ODBC's date structure. Both the older and the newer type
                // code are listed, since the date-time setting decides which one arrives.
                case Support::ODBC_SQL_DATE:
                case Support::ODBC_SQL_TYPE_DATE:
                    return {10, 6};
                case Support::ODBC_SQL_TIME:
                case Support::ODBC_SQL_TYPE_TIME:
                    return {15, 6};
                // 19 characters to the seconds, a point and 6 fraction digits make 26; the time
                // above has 8 + 1 + 6 = 15 in the same way.
                case Support::ODBC_SQL_TIMESTAMP:
                case Support::ODBC_SQL_TYPE_TIMESTAMP:
                    return {26, 16};
                case Support::ODBC_SQL_BIT:
                    return {1, 1};
                // The unknown type ends here too, with -1 because no size applies.
                default:
                    return {-1, 0};
            }
        }
    }

    KColumnHelper::KColumnHelper(Support::ILogger* in_log, std::int32_t in_sqlDialect,
                                 std::int32_t in_defaultStringColumnLength, bool in_odbc3DateTimes,
                                 bool in_wideCharacters)
        : m_log(in_log), m_sqlDialect(in_sqlDialect), m_defaultStringColumnLength(in_defaultStringColumnLength),
          m_odbc3DateTimes(in_odbc3DateTimes), m_wideCharacters(in_wideCharacters)
    {
    }

    // The object is made once, under the language's guard for local statics, and is deliberately
    // not destroyed, so code that runs during program exit can still use it.
    Support::SqlDataTypeUtilities& TypeUtilities()
    {
        static Support::SqlDataTypeUtilities& utilities = *new Support::SqlDataTypeUtilities();
        return utilities;
    }

    // The shared factory is looked for on each call, so one registered later is used from then on.
    // Until then a private factory stands in, built over the same type utilities.
    Support::SqlTypeMetadataFactory& TypeMetadataFactory()
    {
        if (Support::SingletonWrapperT<Support::SqlTypeMetadataFactory>::HasInstance())
        {
            return *Support::SingletonWrapperT<Support::SqlTypeMetadataFactory>::GetInstance();
        }
        static Support::SqlTypeMetadataFactory& own = *new Support::SqlTypeMetadataFactory(&TypeUtilities());
        return own;
    }

    // The settings are copied as they are now; a helper made earlier does not notice later changes
    // to the connection.
    KColumnHelper KColumnHelperFactory::CreateNewColumnHelper(Support::ILogger* in_log,
                                                              const KConnectionSettings& in_settings)
    {
        ENTRANCE_LOG(in_log, NS, "KColumnHelperFactory", "CreateNewColumnHelper", "unused");
        return KColumnHelper(in_log, in_settings.m_sqlDialect,
                             static_cast<std::int32_t>(in_settings.m_defaultStringColumnLength), in_settings.m_isOdbc3,
                             in_settings.m_useWVarChar);
    }

    // Only a plain VARCHAR is switched to its wide form; other types are passed on as looked up.
    // Columns and routine arguments both come through here, so they report the same type for the
    // same name.
    std::int16_t KColumnHelper::ReportedSqlType(const std::string& in_typeName) const
    {
        const std::int16_t sqlType = GetSqlTypeFromDatatypeName(in_typeName, m_odbc3DateTimes);
        return ((Support::ODBC_SQL_VARCHAR == sqlType) && m_wideCharacters) ? Support::ODBC_SQL_WVARCHAR : sqlType;
    }

    // Without a "schema" object or its "fields" array the column list is left as it was. The top
    // level starts with an empty name prefix.
    void KColumnHelper::ExtractSchemaAsColumns(const std::string& in_catalog, const std::string& in_schema,
                                               const std::string& in_table, const KJsonValue& in_response,
                                               DSI::DSIResultSetColumns& io_columns) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExtractSchemaAsColumns", "unused");
        const KJsonValue* schema = JsonMembers::ReadObject(in_response, "schema");
        if (nullptr == schema)
        {
            return;
        }
        const KJsonValue* fields = JsonMembers::ReadArray(*schema, "fields");
        if (nullptr == fields)
        {
            return;
        }
        GetColumnMetadata(in_catalog, in_schema, in_table, *fields, std::string(), io_columns);
    }

    // Appends columns in the order of the fields. In dialect 0 a record is replaced by its leaves:
    // record "a" with the field "b" gives one column "a.b" and none for "a". In dialect 1 the
    // record stays one column "a" of type STRUCT, with its JSON as the type detail.
    void KColumnHelper::GetColumnMetadata(const std::string& in_catalog, const std::string& in_schema,
                                          const std::string& in_table, const KJsonValue& in_fields,
                                          const std::string& in_prefix, DSI::DSIResultSetColumns& io_columns) const
    {
        static const std::string& RECORD = *new const std::string("RECORD");
        for (const KJsonValue& element : in_fields.GetArray())
        {
            const KJsonValue& field = JsonMembers::AsObject(element, "fields[]");
            std::string name;
            std::string type;
            // A field without a name or a type cannot be described and is left out; the others
            // still get their columns.
            if (!JsonMembers::ReadString(field, "name", name) || !JsonMembers::ReadString(field, "type", type))
            {
                continue;
            }
            const std::string fullName = in_prefix + name;

            std::string mode;
            const bool hasMode = JsonMembers::ReadString(field, "mode", mode);
            // An absent mode counts as nullable. A repeated field is neither nullable nor required
            // and is handled on its own below.
            const bool nullable = !hasMode || ("NULLABLE" == mode);
            const bool repeated = hasMode && ("REPEATED" == mode);

            std::string defaultValueExpression;
            JsonMembers::ReadString(field, "defaultValueExpression", defaultValueExpression);
            std::string description;
            JsonMembers::ReadString(field, "description", description);

            // Stays null for a record without a "fields" array too, so such a record still becomes
            // a column of its own, even in dialect 0.
            const KJsonValue* nested = (RECORD == type) ? JsonMembers::ReadArray(field, "fields") : nullptr;
            std::string typeDetail;
            if (1 == m_sqlDialect)
            {
                // The order of these steps matters: the detail has to be taken before the type
                // turns into ARRAY, or the element type would be lost. A repeated STRING ends as
                // type ARRAY with the detail "STRING"; a repeated RECORD with fields ends as ARRAY
                // with the field's JSON.
                if (nullptr != nested)
                {
                    typeDetail = CompactJson(field);
                }
                if (RECORD == type)
                {
                    type = "STRUCT";
                }
                if (typeDetail.empty() && ("STRUCT" != type))
                {
                    typeDetail = type;
                }
                if (repeated)
                {
                    type = "ARRAY";
                }
            }
            else if ((0 == m_sqlDialect) && (nullptr != nested))
            {
                // Only the name is handed down, as a prefix ending in a dot. The record's own
                // mode, default value and description do not reach its leaves.
                GetColumnMetadata(in_catalog, in_schema, in_table, *nested, fullName + ".", io_columns);
                continue;
            }

            // The lookup uses the name as it stands now, after STRUCT and ARRAY have been set but
            // before the renaming to INT64 and its like further down.
            const std::int16_t sqlType = ReportedSqlType(type);

            // Held by the base type that the column's constructor takes. The cast back is sound
            // because the object was created as KColumnMetadata on this very line.
            Support::AutoPtr<DSI::DSIColumnMetadata> columnMetadata(new KColumnMetadata());
            auto& metadata = static_cast<KColumnMetadata&>(*columnMetadata);
            metadata.m_catalogName = Wide(in_catalog);
            metadata.m_schemaName = Wide(in_schema);
            metadata.m_tableName = Wide(in_table);
            metadata.m_name = Wide(fullName);
            metadata.m_label = metadata.m_name;
            // Set for every type as a starting value; a "maxLength" may replace it below for
            // character and binary types.
            metadata.m_charOrBinarySize = m_defaultStringColumnLength;
            if (repeated)
            {
                // In ODBC's terms 0 is no nulls, 1 nullable and 2 unknown. An ARRAY column is
                // reported as never null; a repeated field that keeps its own type, outside
                // dialect 1, is reported as unknown.
                metadata.m_nullable = ("ARRAY" == type) ? 0 : 2;
            }
            else
            {
                metadata.m_nullable = nullable ? 1 : 0;
            }
            metadata.m_updatable = 0;
            metadata.m_autoUnique = false;
            metadata.m_unnamed = false;
            metadata.m_caseSensitive = TypeUtilities().IsAnyCharacterType(sqlType);
            metadata.m_isNested = ("RECORD" == type) || ("ARRAY" == type) || ("STRUCT" == type);
            metadata.m_isRepeated = repeated;
            metadata.m_typeDetail = std::move(typeDetail);
            metadata.m_defaultValueExpression = std::move(defaultValueExpression);
            metadata.m_description = std::move(description);

            Support::AutoPtr<Support::SqlTypeMetadata> typeMetadata =
                TypeMetadataFactory().CreateNewSqlTypeMetadata(sqlType, false);
            // Six digits for fractions of a second, the same number that the sizes of 15 and 26 in
            // SizesOf count on.
            if (TypeUtilities().IsTimeOrTimestampType(sqlType))
            {
                typeMetadata->SetPrecision(6);
            }
            std::string maxLength;
            if (TypeUtilities().IsCharacterOrBinaryType(sqlType) &&
                JsonMembers::ReadString(field, "maxLength", maxLength))
            {
                // Read as 64 bits and capped before the cast, since a larger value would not fit
                // the signed 32-bit member: "10" gives 10 and "3000000000" gives 2147483647.
                const std::uint64_t length = Support::NumberConverter::ConvertStringToUInt64(maxLength, true);
                metadata.m_charOrBinarySize = static_cast<std::int32_t>(std::min<std::uint64_t>(length, 2147483647u));
            }
            if (TypeUtilities().IsExactNumericType(sqlType))
            {
                // Compares the name as well as the SQL type, because the defaults differ: 38 and 9
                // for NUMERIC, 77 and 38 for BIGNUMERIC. A field with precision "10" and scale "2"
                // replaces both.
                const bool big = ("BIGNUMERIC" == type);
                if (big || ("NUMERIC" == type))
                {
                    typeMetadata->SetPrecision(ReadUInt16(field, "precision", big ? 77 : 38));
                    typeMetadata->SetScale(ReadUInt16(field, "scale", big ? 38 : 9));
                }
            }
            // Renames for display only, after the lookups that needed the name as sent. A plain
            // INTEGER column thus shows the type name INT64 while its type detail still reads
            // INTEGER.
            if (1 == m_sqlDialect)
            {
                if ("INTEGER" == type)
                {
                    type = "INT64";
                }
                else if ("FLOAT" == type)
                {
                    type = "FLOAT64";
                }
                else if ("BOOLEAN" == type)
                {
                    type = "BOOL";
                }
            }
            typeMetadata->SetTypeName(Wide(type));
            typeMetadata->SetSqlTypeName(Wide(type));

            // Built last, when both descriptions are complete.
            Support::AutoPtr<DSI::IColumn> column(new DSI::DSIResultSetColumn(typeMetadata, columnMetadata));
            io_columns.AddColumn(column);
        }
    }

    // Fills the target's columns and, for a parameterised candidate or a script, its parameter
    // types. Two shapes of answer are handled: one with the schema at the top level, and one with
    // it under "statistics" and "query".
    void KColumnHelper::ExtractMetadataFromDryRun(KDryRunTarget& io_target, const KJsonValue& in_response) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExtractMetadataFromDryRun", "unused");
        const bool classified = io_target.m_isScript || io_target.m_isDdl || io_target.m_isDml;
        // Large results count only for a statement that is none of script, DDL and DML, and only
        // when a dataset to hold them is named.
        const bool usesLargeResults =
            !classified && io_target.m_allowLargeResults && !io_target.m_largeResultsDatasetId.empty();
        // The simple case: a plain query or DDL without parameters, for instance, has its columns
        // credited to the destination table.
        if (!io_target.m_isParameterizedQueryCandidate && !io_target.m_isScript && !usesLargeResults)
        {
            ExtractSchemaAsColumns(io_target.m_destinationProjectId, io_target.m_destinationDatasetId,
                                   io_target.m_destinationTableId, in_response, *io_target.m_columns);
            return;
        }

        const KJsonValue* statistics = JsonMembers::ReadObject(in_response, "statistics");
        const KJsonValue* query = (nullptr != statistics) ? JsonMembers::ReadObject(*statistics, "query") : nullptr;
        // Without query statistics there is nothing to read, so neither columns nor parameters are
        // added.
        if (nullptr == query)
        {
            return;
        }
        if (const KJsonValue* parameters = JsonMembers::ReadArray(*query, "undeclaredQueryParameters"))
        {
            ExtractParameterMetadata(io_target, *parameters);
            // A script, DDL or DML statement with a parameter list is finished here and gets no
            // columns. A query goes on, since it needs both. A classified statement without the
            // list goes on as well.
            if (classified)
            {
                return;
            }
        }
        // These stay empty when the answer has no "referencedTables" at all; the columns are then
        // still made, with empty table names. That differs from an empty list, which ends the
        // method.
        std::string catalog;
        std::string schemaName;
        std::string table;
        if (const KJsonValue* referenced = JsonMembers::ReadArray(*query, "referencedTables"))
        {
            // An empty list names no table: the columns cannot be attributed, so none are made.
            if (referenced->Empty())
            {
                return;
            }
            // The first table stands for all: a query over two tables has every column credited to
            // the first one.
            const KJsonValue& first = JsonMembers::AsObject((*referenced)[0], "referencedTables[]");
            // A reference that lacks one of its three parts gives no columns rather than partly
            // named ones.
            if (!JsonMembers::ReadString(first, "projectId", catalog) ||
                !JsonMembers::ReadString(first, "datasetId", schemaName) ||
                !JsonMembers::ReadString(first, "tableId", table))
            {
                return;
            }
        }
        ExtractSchemaAsColumns(catalog, schemaName, table, *query, *io_target.m_columns);
    }

    void KColumnHelper::ExtractParameterMetadata(KDryRunTarget& io_target, const KJsonValue& in_parameters) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExtractParameterMetadata", "unused");
        for (const KJsonValue& element : in_parameters.GetArray())
        {
            const KJsonValue* parameterType =
                JsonMembers::ReadObject(JsonMembers::AsObject(element, "undeclaredQueryParameters[]"), "parameterType");
            std::string type;
            if ((nullptr == parameterType) || !JsonMembers::ReadString(*parameterType, "type", type))
            {
                continue;
            }
            // The type and the count are added together, so the count grows by the number of types
            // appended. Neither is reset here, and an entry without a type adds to neither.
            io_target.m_parameterTypes->emplace_back(type);
            ++*io_target.m_parameterCount;
        }
    }

    void KColumnHelper::ExtractProcedureColumns(const KJsonValue& in_routine, KRoutineIdentifier& io_routine) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ExtractProcedureColumns", "unused");
        // A routine without arguments leaves the identifier's rows untouched.
        if (nullptr != JsonMembers::Find(in_routine, "arguments"))
        {
            GetRoutineColumnMetadata(in_routine, io_routine);
        }
    }

    // Writes one row for each argument, in the order of the JSON array.
    void KColumnHelper::GetRoutineColumnMetadata(const KJsonValue& in_routine, KRoutineIdentifier& io_routine) const
    {
        using namespace MetadataEngine::V1;
        ENTRANCE_LOG(m_log, NS, CLASS, "GetRoutineColumnMetadata", "unused");
        std::string projectId;
        std::string datasetId;
        std::string routineId;
        // The three names are the same for all rows. Without a reference they stay empty and the
        // rows are still written.
        if (const KJsonValue* reference = JsonMembers::ReadObject(in_routine, "routineReference"))
        {
            JsonMembers::ReadString(*reference, "projectId", projectId);
            JsonMembers::ReadString(*reference, "datasetId", datasetId);
            JsonMembers::ReadString(*reference, "routineId", routineId);
        }
        const KJsonValue* arguments = JsonMembers::Find(in_routine, "arguments");
        if ((nullptr == arguments) || !arguments->IsArray())
        {
            return;
        }
        for (const KJsonValue& element : arguments->GetArray())
        {
            const KJsonValue& argument = JsonMembers::AsObject(element, "arguments[]");
            // Taken before the first cell is written and kept for the whole argument, so its cells
            // land in one row behind those already there.
            const std::uint64_t row = io_routine.GetColumnRowCount();

            std::string typeName;
            // An argument with a fixed type names it under "dataType"; otherwise the kind of the
            // argument serves, which is how "ANY_TYPE" gets here.
            if (const KJsonValue* dataType = JsonMembers::ReadObject(argument, "dataType"))
            {
                JsonMembers::ReadString(*dataType, "typeKind", typeName);
            }
            else
            {
                JsonMembers::ReadString(argument, "argumentKind", typeName);
            }
            // ANY_TYPE is caught before the lookup by name and becomes the unknown type.
            const std::int16_t sqlType =
                ("ANY_TYPE" == typeName) ? Support::ODBC_SQL_UNKNOWN_TYPE : ReportedSqlType(typeName);
            // A value of any type has no standard metadata to describe it.
            std::int16_t verboseType = 0;
            std::int16_t datetimeSub = 0;
            if (Support::ODBC_SQL_UNKNOWN_TYPE != sqlType)
            {
                const Support::AutoPtr<Support::SqlTypeMetadata> typeMetadata =
                    TypeMetadataFactory().CreateNewSqlTypeMetadata(sqlType, false);
                // ODBC describes a date-time type by a general code and a subcode: a timestamp,
                // type 93, is 9 with the subcode 3. These two feed SQL_DATA_TYPE and
                // SQL_DATETIME_SUB; for the unknown type both remain 0.
                verboseType = typeMetadata->GetVerboseSqlType();
                datetimeSub = typeMetadata->GetDatetimeIntervalCode();
            }

            std::string name;
            JsonMembers::ReadString(argument, "name", name);
            std::string mode;
            const bool hasMode = JsonMembers::ReadString(argument, "mode", mode);
            // The values are ODBC's parameter kinds: 1 input, 2 input and output, 4 output. A
            // missing mode means input, and an unrecognised one leaves 0, unknown.
            std::int32_t columnType = 0;
            if (!hasMode || ("IN" == mode))
            {
                columnType = 1;
            }
            else if ("INOUT" == mode)
            {
                columnType = 2;
            }
            else if ("OUT" == mode)
            {
                columnType = 4;
            }

            // -1 marks a value that does not apply to the type, as it does for the radix and the
            // octet length below. Integers are tested first so that they get 0 and not the 9 of
            // the other numbers.
            std::int32_t decimalDigits = -1;
            const Support::SqlDataTypeUtilities& types = TypeUtilities();
            if (types.IsIntegerType(sqlType))
            {
                decimalDigits = 0;
            }
            else if (types.IsExactNumericType(sqlType) || types.IsApproximateNumericType(sqlType))
            {
                decimalDigits = 9;
            }
            else if (types.IsTimeOrTimestampType(sqlType))
            {
                decimalDigits = 6;
            }
            // Tells in which unit the column size counts: base 2 for approximate numbers, whose 53
            // are bits, and base 10 for exact ones, whose 38 or 19 are decimal digits.
            const std::int32_t radix =
                types.IsApproximateNumericType(sqlType)
                    ? 2
                    : ((types.IsExactNumericType(sqlType) || types.IsIntegerType(sqlType)) ? 10 : -1);
            const bool characterOrBinary = types.IsCharacterOrBinaryType(sqlType);
            const SizeRow sizes = SizesOf(sqlType, m_defaultStringColumnLength);
            // Decided by the type's name, as in the column metadata: an array is reported as not
            // nullable, and any other argument as nullable whatever its mode.
            const bool isArray = ("ARRAY" == typeName);

            // All cells are passed as text, the numbers by way of std::to_string.
            io_routine.SetColumnValue(row, PROCEDURE_CAT, projectId);
            io_routine.SetColumnValue(row, PROCEDURE_SCHEM, datasetId);
            io_routine.SetColumnValue(row, PROCEDURE_NAME, routineId);
            io_routine.SetColumnValue(row, COLUMN_NAME, name);
            io_routine.SetColumnValue(row, REMARKS, std::string());
            // Each row here describes an argument, not a column of a result set the routine
            // returns.
            io_routine.SetColumnValue(row, IS_RESULT_SET_COLUMN, "0");
            io_routine.SetColumnValue(row, USER_DATA_TYPE, "0");
            io_routine.SetColumnValue(row, TYPE_NAME, typeName);
            // This cell and the next state the same fact as a word and as a number, so they have
            // to change together.
            io_routine.SetColumnValue(row, IS_NULLABLE, isArray ? "NO" : "YES");
            io_routine.SetColumnValue(row, NULLABLE, isArray ? "0" : "1");
            io_routine.SetColumnValue(row, DATA_TYPE, std::to_string(sqlType));
            io_routine.SetColumnValue(row, DECIMAL_DIGITS, std::to_string(decimalDigits));
            io_routine.SetColumnValue(row, NUM_PREC_RADIX, std::to_string(radix));
            io_routine.SetColumnValue(row, SQL_DATA_TYPE, std::to_string(verboseType));
            io_routine.SetColumnValue(row, SQL_DATETIME_SUB, std::to_string(datetimeSub));
            // Takes the configured default length, the same figure that SizesOf gives for
            // character types, since the argument's own length is not read.
            io_routine.SetColumnValue(row, CHAR_OCTET_LENGTH,
                                      characterOrBinary ? std::to_string(m_defaultStringColumnLength) : "-1");
            io_routine.SetColumnValue(row, COLUMN_SIZE, std::to_string(sizes.m_columnSize));
            io_routine.SetColumnValue(row, BUFFER_LENGTH, std::to_string(sizes.m_bufferLength));
            io_routine.SetColumnValue(row, COLUMN_TYPE, std::to_string(columnType));
        }
    }
}
