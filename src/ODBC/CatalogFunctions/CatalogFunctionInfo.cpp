/*
 * Answers questions about catalog functions from two constant tables, both indexed directly by the
 * function id. The first gives the name and metadata table id, the second the kinds of arguments
 * that are search patterns. Each lookup checks the id with IsKnown before indexing, but an unknown
 * id is answered differently: a null name, an exception for the metadata table id, and an empty
 * list of patterns. The tables do not change once built, so the lookups need no order and no lock.
 */
#include "ODBC/CatalogFunctions/CatalogFunctionInfo.h"

#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/SupportExceptions.h"

#include <algorithm>
#include <array>

namespace Drovo::ODBC
{
    using namespace Support;

    namespace
    {
        struct FunctionRow
        {
            CatalogFunctionId m_id;
            const char* m_name;
            std::int32_t m_metadataTableId;
        };

        // The position of a row is its key, so rows must stand in the order of their ids, starting
        // at 0. The metadata table id is a separate column, although its numbers equal the
        // positions at present.
        constexpr FunctionRow FUNCTIONS[] = {
            {CATALOG_TABLES, "SQLTables", 0},
            {CATALOG_TABLES_CATALOGS, "SQLTables (catalogs)", 1},
            {CATALOG_TABLES_SCHEMAS, "SQLTables (schemas)", 2},
            {CATALOG_TABLES_TABLE_TYPES, "SQLTables (table types)", 3},
            {CATALOG_TABLE_PRIVILEGES, "SQLTablePrivileges", 4},
            {CATALOG_COLUMNS, "SQLColumns", 5},
            {CATALOG_COLUMN_PRIVILEGES, "SQLColumnPrivileges", 6},
            {CATALOG_FOREIGN_KEYS, "SQLForeignKeys", 7},
            {CATALOG_PRIMARY_KEYS, "SQLPrimaryKeys", 8},
            {CATALOG_SPECIAL_COLUMNS, "SQLSpecialColumns", 9},
            {CATALOG_STATISTICS, "SQLStatistics", 10},
            {CATALOG_PROCEDURES, "SQLProcedures", 11},
            {CATALOG_PROCEDURE_COLUMNS, "SQLProcedureColumns", 12},
            {CATALOG_GET_TYPE_INFO, "SQLGetTypeInfo", 13},
        };
        // A row added without raising FUNCTION_COUNT, or the other way round, stops the build.
        static_assert(CatalogFunctionInfo::FUNCTION_COUNT == sizeof(FUNCTIONS) / sizeof(FUNCTIONS[0]));

        // Runs at compile time for the assertion below. Two swapped rows would otherwise give one
        // function the name of another without any error.
        constexpr bool IdsMatchIndexes()
        {
            for (std::size_t i = 0; i < CatalogFunctionInfo::FUNCTION_COUNT; ++i)
            {
                if (static_cast<std::size_t>(FUNCTIONS[i].m_id) != i)
                {
                    return false;
                }
            }
            return true;
        }
        static_assert(IdsMatchIndexes());

        bool IsKnown(std::int32_t in_functionId)
        {
            // The sign is tested before the conversion to an unsigned type. With the 14 rows
            // above, 0 to 13 are known; -1 and 14 are not.
            return (0 <= in_functionId) &&
                   (static_cast<std::size_t>(in_functionId) < CatalogFunctionInfo::FUNCTION_COUNT);
        }

        const std::array<std::vector<std::int32_t>, CatalogFunctionInfo::FUNCTION_COUNT>& GetPatternTable()
        {
            // Built on the first call, which C++ makes safe between threads, and deliberately not
            // deleted: references handed out stay valid even while static objects are destroyed at
            // exit. Rows are matched to functions by position alone. No assertion guards their
            // order, and a row left out would shift the later ones and leave the last list empty,
            // so this table must be changed together with FUNCTIONS.
            static const std::array<std::vector<std::int32_t>, CatalogFunctionInfo::FUNCTION_COUNT>& s_table =
                *new const std::array<std::vector<std::int32_t>, CatalogFunctionInfo::FUNCTION_COUNT>{{
                    {ARG_SCHEMA_NAME, ARG_TABLE_NAME},                      // SQLTables
                    {},                                                     // SQLTables (catalogs)
                    {ARG_SCHEMA_NAME},                                      // SQLTables (schemas)
                    {},                                                     // SQLTables (table types)
                    {ARG_SCHEMA_NAME, ARG_TABLE_NAME},                      // SQLTablePrivileges
                    {ARG_SCHEMA_NAME, ARG_TABLE_NAME, ARG_COLUMN_NAME},     // SQLColumns
                    {ARG_COLUMN_NAME},                                      // SQLColumnPrivileges
                    {},                                                     // SQLForeignKeys
                    {},                                                     // SQLPrimaryKeys
                    {},                                                     // SQLSpecialColumns
                    {},                                                     // SQLStatistics
                    {ARG_SCHEMA_NAME, ARG_PROCEDURE_NAME},                  // SQLProcedures
                    {ARG_SCHEMA_NAME, ARG_PROCEDURE_NAME, ARG_COLUMN_NAME}, // SQLProcedureColumns
                    {},                                                     // SQLGetTypeInfo
                }};
            return s_table;
        }
    }

    const char* CatalogFunctionInfo::GetCatalogFunctionName(std::int32_t in_functionId)
    {
        // Callers must be ready for null before using the name as text.
        return IsKnown(in_functionId) ? FUNCTIONS[in_functionId].m_name : nullptr;
    }

    std::int32_t CatalogFunctionInfo::GetDSIMetadataTableIdForCatalogFunctionId(std::int32_t in_functionId)
    {
        // Unlike the name lookup this throws, since any number returned could be mistaken for a
        // real table id.
        if (!IsKnown(in_functionId))
        {
            DROVO_THROW(MakeError(ODBCMessage::MetadataTableIDNotFoundForCatalogFunctionId));
        }
        return FUNCTIONS[in_functionId].m_metadataTableId;
    }

    const std::vector<std::int32_t>& CatalogFunctionInfo::GetPatternArguments(std::int32_t in_functionId)
    {
        // A lasting empty list, needed because the method returns a reference and a temporary
        // would be gone by the time the caller reads it.
        static const std::vector<std::int32_t>& s_none = *new const std::vector<std::int32_t>();
        return IsKnown(in_functionId) ? GetPatternTable()[static_cast<std::size_t>(in_functionId)] : s_none;
    }

    bool CatalogFunctionInfo::IsPatternArgument(std::int32_t in_functionId, std::int32_t in_argumentKind)
    {
        // For SQLColumnPrivileges the list holds only ARG_COLUMN_NAME, so that kind gives true and
        // ARG_TABLE_NAME gives false. An unknown function id yields the empty list and therefore
        // false.
        const std::vector<std::int32_t>& kinds = GetPatternArguments(in_functionId);
        return kinds.end() != std::find(kinds.begin(), kinds.end(), in_argumentKind);
    }
}
