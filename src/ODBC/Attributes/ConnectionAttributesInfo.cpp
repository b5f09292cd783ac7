/*
 * Answers, from three constant tables, what value type a connection attribute has, whether it is a
 * standard one, and whether it counts as local or read-only. Each query is a single lookup through
 * AttributeTable: the type table serves both the type query and the membership query, while the
 * two short lists serve the flags. Nothing here changes at run time, so the calls need no order
 * and no lock.
 */
#include "ODBC/Attributes/ConnectionAttributesInfo.h"

#include "ODBC/Attributes/AttributeTable.h"

#include <sql.h>
#include <sqlext.h>

namespace Drovo::ODBC
{
    using namespace Support;

    namespace
    {
        // Not every unixODBC release names these ODBC 3.8 attributes.
        constexpr std::int32_t ATTR_RESET_CONNECTION = 116;
        constexpr std::int32_t ATTR_ASYNC_DBC_FUNCTIONS_ENABLE = 117;

        using AttributeTable::TypeRow;

        // Each id in LOCAL and READ_ONLY also has a row here, so an id that passes either test has
        // a type too. Keep that true when adding to those lists.
        constexpr TypeRow TYPES[] = {
            {ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, ATTR_UINT32},
            {SQL_ATTR_AUTO_IPD, ATTR_UINT32},
            {SQL_ATTR_METADATA_ID, ATTR_UINT32},
            {SQL_ATTR_CONNECTION_DEAD, ATTR_UINT32},
            {SQL_ATTR_CONNECTION_TIMEOUT, ATTR_UINT32},
            {SQL_ATTR_ACCESS_MODE, ATTR_UINT32},
            {SQL_ATTR_AUTOCOMMIT, ATTR_UINT32},
            {SQL_ATTR_LOGIN_TIMEOUT, ATTR_UINT32},
            {SQL_ATTR_PACKET_SIZE, ATTR_UINT32},
            {ATTR_RESET_CONNECTION, ATTR_UINT32},
            {SQL_ATTR_TXN_ISOLATION, ATTR_UINT32},
            {SQL_ATTR_TRANSLATE_OPTION, ATTR_UINT32},
            {SQL_ATTR_ASYNC_ENABLE, ATTR_UINT_NATIVE},
            {SQL_ATTR_QUIET_MODE, ATTR_UINT_NATIVE},
            {SQL_ATTR_ANSI_APP, ATTR_INT32},
            {SQL_ATTR_CURRENT_CATALOG, ATTR_WSTRING},
            {SQL_ATTR_TRANSLATE_LIB, ATTR_WSTRING},
        };
        // Adding or removing a row fails to compile until this count is changed with it.
        static_assert(17 == sizeof(TYPES) / sizeof(TYPES[0]));

        constexpr std::int32_t LOCAL[] = {ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_METADATA_ID,
                                          ATTR_RESET_CONNECTION};
        static_assert(4 == sizeof(LOCAL) / sizeof(LOCAL[0]));

        constexpr std::int32_t READ_ONLY[] = {SQL_ATTR_AUTO_IPD, SQL_ATTR_CONNECTION_DEAD};
        static_assert(2 == sizeof(READ_ONLY) / sizeof(READ_ONLY[0]));
    }

    AttributeType ConnectionAttributesInfo::GetAttributeType(std::int32_t in_attribute)
    {
        return AttributeTable::GetType(TYPES, in_attribute);
    }

    // A miss gives false here, whereas GetAttributeType throws for it, so ask this first when the
    // id may be a custom one.
    bool ConnectionAttributesInfo::IsODBCAttribute(std::int32_t in_attribute)
    {
        return nullptr != AttributeTable::FindType(TYPES, in_attribute);
    }

    bool ConnectionAttributesInfo::IsLocalAttribute(std::int32_t in_attribute)
    {
        return AttributeTable::Contains(LOCAL, in_attribute);
    }

    bool ConnectionAttributesInfo::IsReadOnlyAttribute(std::int32_t in_attribute)
    {
        return AttributeTable::Contains(READ_ONLY, in_attribute);
    }
}
