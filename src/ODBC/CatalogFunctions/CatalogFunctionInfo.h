// CatalogFunctionInfo: the catalog functions by id (0 to 13), their display names, the data-store
// metadata table answering each (the table id of the same number), and which name arguments of
// each function take search patterns. Constant data.
#ifndef DROVO_ODBC_CATALOGFUNCTIONS_CATALOGFUNCTIONINFO_H
#define DROVO_ODBC_CATALOGFUNCTIONS_CATALOGFUNCTIONINFO_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Drovo::ODBC
{
    enum CatalogFunctionId : std::int32_t
    {
        CATALOG_TABLES = 0,
        CATALOG_TABLES_CATALOGS = 1,
        CATALOG_TABLES_SCHEMAS = 2,
        CATALOG_TABLES_TABLE_TYPES = 3,
        CATALOG_TABLE_PRIVILEGES = 4,
        CATALOG_COLUMNS = 5,
        CATALOG_COLUMN_PRIVILEGES = 6,
        CATALOG_FOREIGN_KEYS = 7,
        CATALOG_PRIMARY_KEYS = 8,
        CATALOG_SPECIAL_COLUMNS = 9,
        CATALOG_STATISTICS = 10,
        CATALOG_PROCEDURES = 11,
        CATALOG_PROCEDURE_COLUMNS = 12,
        CATALOG_GET_TYPE_INFO = 13
    };

    // The kinds of name argument a catalog function takes.
    enum CatalogArgumentKind : std::int32_t
    {
        ARG_CATALOG_NAME = 0,
        ARG_SCHEMA_NAME = 1,
        ARG_TABLE_NAME = 2,
        ARG_PROCEDURE_NAME = 5,
        ARG_COLUMN_NAME = 10
    };

    class CatalogFunctionInfo
    {
    public:
        static constexpr std::size_t FUNCTION_COUNT = 14;

        // The display name, e.g. "SQLTables (schemas)"; null for an unknown id.
        static const char* GetCatalogFunctionName(std::int32_t in_functionId);

        // The metadata table id; an unknown id raises ErrorException
        // "MetadataTableIDNotFoundForCatalogFunctionId" (HY000, ODBC component).
        static std::int32_t GetDSIMetadataTableIdForCatalogFunctionId(std::int32_t in_functionId);

        // The argument kinds of the function that are search patterns (empty for an unknown id).
        static const std::vector<std::int32_t>& GetPatternArguments(std::int32_t in_functionId);

        // Whether the argument of that kind is a search pattern for the function.
        static bool IsPatternArgument(std::int32_t in_functionId, std::int32_t in_argumentKind);
    };
}

#endif
