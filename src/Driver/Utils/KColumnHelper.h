// KColumnHelper: turns the service's JSON descriptions of columns into what ODBC reports: a table
// or query schema into result columns (SQL type, length, precision, scale, nullability, names) and
// a routine's arguments into procedure-column rows. Four connection settings steer it: the SQL
// dialect (1 standard: records and arrays stay one column; 0 legacy: records are flattened into
// a.b.c columns), the default string column length, the ODBC 3 date-time codes and wide
// characters. A member of an unexpected JSON type raises KJSONParsingFailedGeneralException; a
// number text that is no number raises the number converter's error; columns added before a
// failure stay in the list. A small value, copied freely, shared by no one; any thread.
#ifndef DROVO_DRIVER_UTILS_KCOLUMNHELPER_H
#define DROVO_DRIVER_UTILS_KCOLUMNHELPER_H

#include "DSI/Results/DSIColumnMetadata.h"
#include "Driver/KevraAPI/Helpers/KJson.h"
#include "Support/ILogger.h"

#include "Driver/Utils/KCVDatatype.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::DSI
{
    class DSIResultSetColumns;
}

namespace Drovo::Support
{
    class SqlDataTypeUtilities;
    class SqlTypeMetadataFactory;
}

namespace Drovo::Kevra::MetadataEngine::V1
{
    class KRoutineIdentifier;

    struct KColumnMetadata : public DSI::DSIColumnMetadata
    {
        ~KColumnMetadata() override;

        // The type name ended as RECORD, ARRAY or STRUCT.
        bool m_isNested = false;
        bool m_isRepeated = false;
        // Standard dialect: a record field's schema as compact JSON, else the received type name.
        std::string m_typeDetail;
        std::string m_defaultValueExpression;
        // The field's "description", empty when it has none.
        std::string m_description;
    };
}

namespace Drovo::Kevra
{
    struct KConnectionSettings;

    // What a dry run's metadata is read into: the parts of the query engine's per-statement context
    // that ExtractMetadataFromDryRun reads and fills.
    struct KDryRunTarget
    {
        bool m_isParameterizedQueryCandidate = false;
        // The statement's classification.
        bool m_isDdl = false;
        bool m_isDml = false;
        bool m_isScript = false;
        // The connection's large-results permission and dataset.
        bool m_allowLargeResults = false;
        std::string m_largeResultsDatasetId;
        // The destination table, empty while unknown.
        std::string m_destinationProjectId;
        std::string m_destinationDatasetId;
        std::string m_destinationTableId;
        // Filled: the result columns, the parameter types and their count.
        DSI::DSIResultSetColumns* m_columns = nullptr;
        std::vector<KCVDatatype>* m_parameterTypes = nullptr;
        std::uint16_t* m_parameterCount = nullptr;
    };

    class KColumnHelper
    {
    public:
        KColumnHelper(Support::ILogger* in_log, std::int32_t in_sqlDialect, std::int32_t in_defaultStringColumnLength,
                      bool in_odbc3DateTimes, bool in_wideCharacters);

        // One column per field of in_response's "schema"."fields" (flattened in the legacy dialect).
        void ExtractSchemaAsColumns(const std::string& in_catalog, const std::string& in_schema,
                                    const std::string& in_table, const KJsonValue& in_response,
                                    DSI::DSIResultSetColumns& io_columns) const;

        // The result columns (and, for a parameterised statement, the parameter types) of a dry
        // run's answer: its top-level schema for a plain query, else its job statistics.
        void ExtractMetadataFromDryRun(KDryRunTarget& io_target, const KJsonValue& in_response) const;

        // One argument row per element of the routine's "arguments".
        void ExtractProcedureColumns(const KJsonValue& in_routine,
                                     MetadataEngine::V1::KRoutineIdentifier& io_routine) const;

        // One fields array to columns, names behind in_prefix.
        void GetColumnMetadata(const std::string& in_catalog, const std::string& in_schema, const std::string& in_table,
                               const KJsonValue& in_fields, const std::string& in_prefix,
                               DSI::DSIResultSetColumns& io_columns) const;

    private:
        void ExtractParameterMetadata(KDryRunTarget& io_target, const KJsonValue& in_parameters) const;
        std::int16_t ReportedSqlType(const std::string& in_typeName) const;
        void GetRoutineColumnMetadata(const KJsonValue& in_routine,
                                      MetadataEngine::V1::KRoutineIdentifier& io_routine) const;

        Support::ILogger* m_log;
        std::int32_t m_sqlDialect;
        std::int32_t m_defaultStringColumnLength;
        bool m_odbc3DateTimes;
        bool m_wideCharacters;
    };

    // Makes column helpers from a connection's settings: its SQL dialect, default string column
    // length, ODBC 3 date-time codes and wide characters. Stateless.
    // The plain type categories, not a data store's subclass: what a column reports does not
    // depend on which driver happens to be loaded.
    Support::SqlDataTypeUtilities& TypeUtilities();
    // The process-wide type-metadata factory once the driver has started; a private one before
    // (tests, tools).
    Support::SqlTypeMetadataFactory& TypeMetadataFactory();

    class KColumnHelperFactory
    {
    public:
        virtual ~KColumnHelperFactory() = default;

        static KColumnHelper CreateNewColumnHelper(Support::ILogger* in_log, const KConnectionSettings& in_settings);
    };
}

#endif
