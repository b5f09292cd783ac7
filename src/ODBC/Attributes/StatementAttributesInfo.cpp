/*
 * Answers, from constant tables, what value type a statement attribute has and which groups it
 * belongs to. Each of the 31 ids in the type table sits in exactly one of four storage groups (10
 * local, 5 data-store, 12 descriptor header, 4 descriptor handle), while the read-only and
 * substitutable lists cut across those groups. The queries are lookups through the AttributeTable
 * helpers, and the two list getters hand out the tables themselves for iteration. A new attribute
 * therefore needs a type row, one storage group and, where they apply, the two extra lists, with
 * the asserted counts raised to match.
 */
#include "ODBC/Attributes/StatementAttributesInfo.h"

#include "ODBC/Attributes/AttributeTable.h"

#include <sql.h>
#include <sqlext.h>

namespace Drovo::ODBC
{
    using namespace Support;

    namespace
    {
        using AttributeTable::TypeRow;

        // An id counts as a standard attribute exactly when it has a row here, because
        // IsODBCAttribute tests nothing else. ATTR_POINTER marks the values that are addresses or
        // descriptor handles.
        constexpr TypeRow TYPES[] = {
            {SQL_ATTR_CURSOR_SENSITIVITY, ATTR_UINT_NATIVE},
            {SQL_ATTR_CURSOR_SCROLLABLE, ATTR_UINT_NATIVE},
            {SQL_ATTR_QUERY_TIMEOUT, ATTR_UINT_NATIVE},
            {SQL_ATTR_MAX_ROWS, ATTR_UINT_NATIVE},
            {SQL_ATTR_NOSCAN, ATTR_UINT_NATIVE},
            {SQL_ATTR_MAX_LENGTH, ATTR_UINT_NATIVE},
            {SQL_ATTR_ASYNC_ENABLE, ATTR_UINT_NATIVE},
            {SQL_ATTR_ROW_BIND_TYPE, ATTR_UINT_NATIVE},
            {SQL_ATTR_CURSOR_TYPE, ATTR_UINT_NATIVE},
            {SQL_ATTR_CONCURRENCY, ATTR_UINT_NATIVE},
            {SQL_ROWSET_SIZE, ATTR_UINT_NATIVE},
            {SQL_ATTR_RETRIEVE_DATA, ATTR_UINT_NATIVE},
            {SQL_ATTR_USE_BOOKMARKS, ATTR_UINT_NATIVE},
            {SQL_ATTR_ROW_NUMBER, ATTR_UINT_NATIVE},
            {SQL_ATTR_ENABLE_AUTO_IPD, ATTR_UINT_NATIVE},
            {SQL_ATTR_PARAM_BIND_OFFSET_PTR, ATTR_POINTER},
            {SQL_ATTR_PARAM_BIND_TYPE, ATTR_UINT_NATIVE},
            {SQL_ATTR_PARAM_OPERATION_PTR, ATTR_POINTER},
            {SQL_ATTR_PARAM_STATUS_PTR, ATTR_POINTER},
            {SQL_ATTR_PARAMS_PROCESSED_PTR, ATTR_POINTER},
            {SQL_ATTR_PARAMSET_SIZE, ATTR_UINT_NATIVE},
            {SQL_ATTR_ROW_BIND_OFFSET_PTR, ATTR_POINTER},
            {SQL_ATTR_ROW_OPERATION_PTR, ATTR_POINTER},
            {SQL_ATTR_ROW_STATUS_PTR, ATTR_POINTER},
            {SQL_ATTR_ROWS_FETCHED_PTR, ATTR_POINTER},
            {SQL_ATTR_ROW_ARRAY_SIZE, ATTR_UINT_NATIVE},
            {SQL_ATTR_APP_ROW_DESC, ATTR_POINTER},
            {SQL_ATTR_APP_PARAM_DESC, ATTR_POINTER},
            {SQL_ATTR_IMP_ROW_DESC, ATTR_POINTER},
            {SQL_ATTR_IMP_PARAM_DESC, ATTR_POINTER},
            {SQL_ATTR_METADATA_ID, ATTR_UINT_NATIVE},
        };
        // Ties the public count to the table, so a row added or removed without changing
        // ATTRIBUTE_COUNT stops the build. It compares sizes only and does not notice an id listed
        // twice.
        static_assert(StatementAttributesInfo::ATTRIBUTE_COUNT == sizeof(TYPES) / sizeof(TYPES[0]));

        // SQL_ROWSET_SIZE is local although SQL_ATTR_ROW_ARRAY_SIZE is a descriptor header field:
        // ODBC keeps the row count of SQLExtendedFetch apart from that of SQLFetchScroll, so the
        // two must not be merged.
        constexpr std::int32_t LOCAL[] = {SQL_ATTR_CURSOR_SENSITIVITY, SQL_ATTR_CURSOR_SCROLLABLE,
                                          SQL_ATTR_ASYNC_ENABLE,       SQL_ATTR_CURSOR_TYPE,
                                          SQL_ATTR_CONCURRENCY,        SQL_ROWSET_SIZE,
                                          SQL_ATTR_USE_BOOKMARKS,      SQL_ATTR_ROW_NUMBER,
                                          SQL_ATTR_ENABLE_AUTO_IPD,    SQL_ATTR_METADATA_ID};
        static_assert(10 == sizeof(LOCAL) / sizeof(LOCAL[0]));

        // All five ids are in SUBSTITUTABLE as well, so an id added here needs a decision about
        // that list too.
        constexpr std::int32_t DSI[] = {SQL_ATTR_QUERY_TIMEOUT, SQL_ATTR_MAX_ROWS, SQL_ATTR_NOSCAN, SQL_ATTR_MAX_LENGTH,
                                        SQL_ATTR_RETRIEVE_DATA};
        static_assert(5 == sizeof(DSI) / sizeof(DSI[0]));

        // Overlaps the storage groups: the row number is also local, and the two implementation
        // descriptors are also descriptor handles. Membership of a storage group therefore says
        // nothing about whether an attribute can be set.
        constexpr std::int32_t READ_ONLY[] = {SQL_ATTR_ROW_NUMBER, SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC};
        static_assert(3 == sizeof(READ_ONLY) / sizeof(READ_ONLY[0]));

        constexpr std::int32_t DESCRIPTOR_HEADER[] = {
            SQL_ATTR_ROW_BIND_TYPE,       SQL_ATTR_PARAM_BIND_OFFSET_PTR, SQL_ATTR_PARAM_BIND_TYPE,
            SQL_ATTR_PARAM_OPERATION_PTR, SQL_ATTR_PARAM_STATUS_PTR,      SQL_ATTR_PARAMS_PROCESSED_PTR,
            SQL_ATTR_PARAMSET_SIZE,       SQL_ATTR_ROW_BIND_OFFSET_PTR,   SQL_ATTR_ROW_OPERATION_PTR,
            SQL_ATTR_ROW_STATUS_PTR,      SQL_ATTR_ROWS_FETCHED_PTR,      SQL_ATTR_ROW_ARRAY_SIZE};
        static_assert(12 == sizeof(DESCRIPTOR_HEADER) / sizeof(DESCRIPTOR_HEADER[0]));

        constexpr std::int32_t DESCRIPTOR_HANDLE[] = {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC,
                                                      SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC};
        static_assert(4 == sizeof(DESCRIPTOR_HANDLE) / sizeof(DESCRIPTOR_HANDLE[0]));

        // Draws on three storage groups: the five data-store attributes, the local cursor type and
        // concurrency, and the row array size from the descriptor headers. Code that handles a
        // substitution cannot assume a single place where the value lives.
        constexpr std::int32_t SUBSTITUTABLE[] = {SQL_ATTR_QUERY_TIMEOUT, SQL_ATTR_MAX_ROWS,      SQL_ATTR_NOSCAN,
                                                  SQL_ATTR_MAX_LENGTH,    SQL_ATTR_CURSOR_TYPE,   SQL_ATTR_CONCURRENCY,
                                                  SQL_ATTR_RETRIEVE_DATA, SQL_ATTR_ROW_ARRAY_SIZE};
        static_assert(8 == sizeof(SUBSTITUTABLE) / sizeof(SUBSTITUTABLE[0]));
    }

    AttributeType StatementAttributesInfo::GetAttributeType(std::int32_t in_attribute)
    {
        return AttributeTable::GetType(TYPES, in_attribute);
    }

    // FindType reports a missing row as null, where GetAttributeType raises an error, so this is
    // the question to ask first when the id may be a custom property.
    bool StatementAttributesInfo::IsODBCAttribute(std::int32_t in_attribute)
    {
        return nullptr != AttributeTable::FindType(TYPES, in_attribute);
    }

    bool StatementAttributesInfo::IsLocalAttribute(std::int32_t in_attribute)
    {
        return AttributeTable::Contains(LOCAL, in_attribute);
    }

    bool StatementAttributesInfo::IsDSIAttribute(std::int32_t in_attribute)
    {
        return AttributeTable::Contains(DSI, in_attribute);
    }

    bool StatementAttributesInfo::IsReadOnlyAttribute(std::int32_t in_attribute)
    {
        return AttributeTable::Contains(READ_ONLY, in_attribute);
    }

    bool StatementAttributesInfo::IsDescriptorHeaderAttribute(std::int32_t in_attribute)
    {
        return AttributeTable::Contains(DESCRIPTOR_HEADER, in_attribute);
    }

    bool StatementAttributesInfo::IsDescriptorHandleAttribute(std::int32_t in_attribute)
    {
        return AttributeTable::Contains(DESCRIPTOR_HANDLE, in_attribute);
    }

    bool StatementAttributesInfo::IsSubstitutableAttribute(std::int32_t in_attribute)
    {
        return AttributeTable::Contains(SUBSTITUTABLE, in_attribute);
    }

    // The returned pointer refers to the constant table itself, which lives as long as the program
    // and must not be freed. No end marker follows the last id, so out_count is the only loop
    // bound.
    const std::int32_t* StatementAttributesInfo::GetLocalAttributes(std::size_t& out_count)
    {
        out_count = sizeof(LOCAL) / sizeof(LOCAL[0]);
        return LOCAL;
    }

    const std::int32_t* StatementAttributesInfo::GetDSIAttributes(std::size_t& out_count)
    {
        out_count = sizeof(DSI) / sizeof(DSI[0]);
        return DSI;
    }
}
