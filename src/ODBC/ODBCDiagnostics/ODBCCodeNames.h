// Names of ODBC codes for log lines: connection, environment and statement attributes,
// SQLGetInfo information types and descriptor fields, spelled as the ODBC headers spell them.
// A code without a name gives "Unknown Attribute", "Unknown InfoType" or "Unknown
// FieldIdentifier". Constant data, read without locks.
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_ODBCCODENAMES_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_ODBCCODENAMES_H

#include <cstddef>
#include <cstdint>

namespace Drovo::ODBC
{
    // Where two names share a number the first listed wins (e.g. SQL_CATALOG_TERM over
    // SQL_QUALIFIER_TERM).
    const char* GetInfoTypeName(std::int32_t in_infoType);
    const char* GetConnectionAttributeName(std::int32_t in_attribute);
    const char* GetEnvironmentAttributeName(std::int32_t in_attribute);
    const char* GetStatementAttributeName(std::int32_t in_attribute);
    // Descriptor header and record fields (47 names, SQL_COLUMN_LENGTH, SQL_COLUMN_PRECISION and
    // SQL_COLUMN_SCALE for 3 to 5).
    const char* GetDescriptorFieldName(std::int32_t in_field);
    // The fields a statement names (SQLColAttribute): those of the descriptor but the minimum and
    // maximum scale.
    const char* GetStatementFieldName(std::int32_t in_field);

    // Number of names listed per table.
    inline constexpr std::size_t INFO_TYPE_NAME_COUNT = 196;
    inline constexpr std::size_t CONNECTION_ATTRIBUTE_NAME_COUNT = 22;
    inline constexpr std::size_t ENVIRONMENT_ATTRIBUTE_NAME_COUNT = 6;
    inline constexpr std::size_t STATEMENT_ATTRIBUTE_NAME_COUNT = 31;
    inline constexpr std::size_t DESCRIPTOR_FIELD_NAME_COUNT = 47;
    inline constexpr std::size_t STATEMENT_FIELD_NAME_COUNT = 45;
}

#endif
