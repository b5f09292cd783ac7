/*
 * Turns numeric descriptor field identifiers and statement attribute numbers into the names of
 * their ODBC constants, as text for log lines. Two constexpr tables pair each number with a name,
 * one shared search scans whichever table it is handed, and the two public functions pick the
 * table and the fallback text. Nothing changes at run time, so calls need no lock and no order.
 * The returned pointers refer to string literals, so callers must not free them.
 */
#include "ODBC/Statement/StatementLogNames.h"

#include <algorithm>
#include <array>

namespace Drovo::ODBC::StatementLogNames
{
    namespace
    {
        // One table row. The id is signed because the attribute table starts at -2.
        struct NamedId
        {
            std::int32_t m_id;
            const char* m_name;
        };

        // SQLColAttribute still receives the ODBC 2 identifiers 3 to 5, which SQL_DESC_ names
        // would misreport.
        constexpr std::array<NamedId, 45> FIELD_IDENTIFIERS = {{
            {2, "SQL_DESC_CONCISE_TYPE"},
            {3, "SQL_COLUMN_LENGTH"},
            {4, "SQL_COLUMN_PRECISION"},
            {5, "SQL_COLUMN_SCALE"},
            {6, "SQL_DESC_DISPLAY_SIZE"},
            {8, "SQL_DESC_UNSIGNED"},
            {9, "SQL_DESC_FIXED_PREC_SCALE"},
            {10, "SQL_DESC_UPDATABLE"},
            {11, "SQL_DESC_AUTO_UNIQUE_VALUE"},
            {12, "SQL_DESC_CASE_SENSITIVE"},
            {13, "SQL_DESC_SEARCHABLE"},
            {14, "SQL_DESC_TYPE_NAME"},
            {15, "SQL_DESC_TABLE_NAME"},
            {16, "SQL_DESC_SCHEMA_NAME"},
            {17, "SQL_DESC_CATALOG_NAME"},
            {18, "SQL_DESC_LABEL"},
            {20, "SQL_DESC_ARRAY_SIZE"},
            {21, "SQL_DESC_ARRAY_STATUS_PTR"},
            {22, "SQL_DESC_BASE_COLUMN_NAME"},
            {23, "SQL_DESC_BASE_TABLE_NAME"},
            {24, "SQL_DESC_BIND_OFFSET_PTR"},
            {25, "SQL_DESC_BIND_TYPE"},
            {26, "SQL_DESC_DATETIME_INTERVAL_PRECISION"},
            {27, "SQL_DESC_LITERAL_PREFIX"},
            {28, "SQL_DESC_LITERAL_SUFFIX"},
            {29, "SQL_DESC_LOCAL_TYPE_NAME"},
            {32, "SQL_DESC_NUM_PREC_RADIX"},
            {33, "SQL_DESC_PARAMETER_TYPE"},
            {34, "SQL_DESC_ROWS_PROCESSED_PTR"},
            {35, "SQL_DESC_ROWSET_SIZE"},
            {1001, "SQL_DESC_COUNT"},
            {1002, "SQL_DESC_TYPE"},
            {1003, "SQL_DESC_LENGTH"},
            {1004, "SQL_DESC_OCTET_LENGTH_PTR"},
            {1005, "SQL_DESC_PRECISION"},
            {1006, "SQL_DESC_SCALE"},
            {1007, "SQL_DESC_DATETIME_INTERVAL_CODE"},
            {1008, "SQL_DESC_NULLABLE"},
            {1009, "SQL_DESC_INDICATOR_PTR"},
            {1010, "SQL_DESC_DATA_PTR"},
            {1011, "SQL_DESC_NAME"},
            {1012, "SQL_DESC_UNNAMED"},
            {1013, "SQL_DESC_OCTET_LENGTH"},
            {1099, "SQL_DESC_ALLOC_TYPE"},
            {16385, "SQL_DESC_DATA_SOURCE_TYPE"},
        }};
        // The declared size must match the number of rows. Surplus rows fail to compile, while
        // missing ones would be filled with id 0 and a null name, which Find would then return for
        // 0.
        static_assert(FIELD_IDENTIFIERS.size() == 45);

        // Kept apart from the field identifiers because the two number ranges overlap: 3 is
        // SQL_COLUMN_LENGTH there and SQL_ATTR_MAX_LENGTH here.
        constexpr std::array<NamedId, 31> ATTRIBUTES = {{
            {-2, "SQL_ATTR_CURSOR_SENSITIVITY"},
            {-1, "SQL_ATTR_CURSOR_SCROLLABLE"},
            {0, "SQL_ATTR_QUERY_TIMEOUT"},
            {1, "SQL_ATTR_MAX_ROWS"},
            {2, "SQL_ATTR_NOSCAN"},
            {3, "SQL_ATTR_MAX_LENGTH"},
            {4, "SQL_ATTR_ASYNC_ENABLE"},
            {5, "SQL_ATTR_ROW_BIND_TYPE"},
            {6, "SQL_ATTR_CURSOR_TYPE"},
            {7, "SQL_ATTR_CONCURRENCY"},
            {9, "SQL_ROWSET_SIZE"},
            {11, "SQL_ATTR_RETRIEVE_DATA"},
            {12, "SQL_ATTR_USE_BOOKMARKS"},
            {14, "SQL_ATTR_ROW_NUMBER"},
            {15, "SQL_ATTR_ENABLE_AUTO_IPD"},
            {17, "SQL_ATTR_PARAM_BIND_OFFSET_PTR"},
            {18, "SQL_ATTR_PARAM_BIND_TYPE"},
            {19, "SQL_ATTR_PARAM_OPERATION_PTR"},
            {20, "SQL_ATTR_PARAM_STATUS_PTR"},
            {21, "SQL_ATTR_PARAMS_PROCESSED_PTR"},
            {22, "SQL_ATTR_PARAMSET_SIZE"},
            {23, "SQL_ATTR_ROW_BIND_OFFSET_PTR"},
            {24, "SQL_ATTR_ROW_OPERATION_PTR"},
            {25, "SQL_ATTR_ROW_STATUS_PTR"},
            {26, "SQL_ATTR_ROWS_FETCHED_PTR"},
            {27, "SQL_ATTR_ROW_ARRAY_SIZE"},
            {10010, "SQL_ATTR_APP_ROW_DESC"},
            {10011, "SQL_ATTR_APP_PARAM_DESC"},
            {10012, "SQL_ATTR_IMP_ROW_DESC"},
            {10013, "SQL_ATTR_IMP_PARAM_DESC"},
            {10014, "SQL_ATTR_METADATA_ID"},
        }};
        static_assert(ATTRIBUTES.size() == 31);

        // Scans from the front and stops at the first match, so rows need no sorting, but a second
        // row with the same id would never be reached. N is deduced, which lets both table sizes
        // share this code.
        template <std::size_t N>
        const char* Find(const std::array<NamedId, N>& in_table, std::int32_t in_id, const char* in_unknown)
        {
            const auto found = std::find_if(in_table.begin(), in_table.end(),
                                            [in_id](const NamedId& in_entry) { return in_entry.m_id == in_id; });
            // With the field table, 1011 gives "SQL_DESC_NAME", while 7 has no row and gives the
            // fallback text. The result is therefore never null as long as every row has a name.
            return (in_table.end() == found) ? in_unknown : found->m_name;
        }
    }

    // Expects a descriptor field number; an attribute number would find a wrong name or none.
    const char* GetFieldIdentifierName(std::int32_t in_fieldIdentifier)
    {
        return Find(FIELD_IDENTIFIERS, in_fieldIdentifier, "Unknown FieldIdentifier");
    }

    // Negative attributes are valid input: -1 gives "SQL_ATTR_CURSOR_SCROLLABLE", while 8 has no
    // row.
    const char* GetAttributeName(std::int32_t in_attribute)
    {
        return Find(ATTRIBUTES, in_attribute, "Unknown Attribute");
    }
}
