/*
 * Describes the statement properties: their names, types, defaults, limit pairs and the ODBC
 * attributes that map to them. Constant tables hold the facts. Type, limit and attribute lookups
 * scan those directly, while names, defaults and the checked-id list go through one Tables object
 * built on first use and shared from then on. A new property needs a row in PROPERTIES, and rows
 * in the other tables where they apply; the static_asserts on table sizes must be raised with
 * them.
 */
#include "DSI/Properties/DSIStmtProperties.h"

#include "Support/DrovoAbort.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <stdexcept>

namespace Drovo::DSI
{
    using Support::ATTR_UINT16;
    using Support::ATTR_UINT_NATIVE;
    using Support::AttributeData;
    using Support::AttributeType;

    namespace
    {
        // One property with all that is needed to name it and to build its default.
        struct PropertyRow
        {
            DSIStmtPropertyKey m_id;
            const char* m_name;
            AttributeType m_type;
            // Held in 64 bits for every type; MakeDefault narrows it where the type is smaller.
            std::uint64_t m_default;
        };

        // Every property but DSI_STMT_ALL; sorted by id.
        constexpr PropertyRow PROPERTIES[] = {
            {DSI_STMT_MAX_LENGTH, "DSI_STMT_MAX_LENGTH", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_MAX_ROWS, "DSI_STMT_MAX_ROWS", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_QUERY_TIMEOUT, "DSI_STMT_QUERY_TIMEOUT", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_ADVANCED_CURSOR_TYPES, "DSI_STMT_ADVANCED_CURSOR_TYPES", ATTR_UINT16, 0},
            {DSI_STMT_RETRIEVE_DATA, "DSI_STMT_RETRIEVE_DATA", ATTR_UINT_NATIVE, 1},
            {DSI_STMT_ROWSET_SIZE, "DSI_STMT_ROWSET_SIZE", ATTR_UINT_NATIVE, 1},
            // The 32-bit all-ones value, not the 64-bit one.
            {DSI_STMT_MAX_LENGTH_MAX_LIMIT, "DSI_STMT_MAX_LENGTH_MAX_LIMIT", ATTR_UINT_NATIVE, 0xFFFFFFFFu},
            {DSI_STMT_MAX_LENGTH_MIN_LIMIT, "DSI_STMT_MAX_LENGTH_MIN_LIMIT", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_MAX_ROWS_MAX_LIMIT, "DSI_STMT_MAX_ROWS_MAX_LIMIT", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_MAX_ROWS_MIN_LIMIT, "DSI_STMT_MAX_ROWS_MIN_LIMIT", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT, "DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT, "DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_ROWSET_SIZE_MAX_LIMIT, "DSI_STMT_ROWSET_SIZE_MAX_LIMIT", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_ROWSET_SIZE_MIN_LIMIT, "DSI_STMT_ROWSET_SIZE_MIN_LIMIT", ATTR_UINT_NATIVE, 0},
            {DSI_STMT_NOSCAN, "DSI_STMT_NOSCAN", ATTR_UINT_NATIVE, 0},
        };
        // Pins the row count, so adding or dropping a property fails to build until this number is
        // looked at again.
        static_assert(15 == sizeof(PROPERTIES) / sizeof(PROPERTIES[0]));

        // Ties a property to the two other properties that hold its upper and lower limit. These
        // are ids, not the limit values.
        struct LimitRow
        {
            DSIStmtPropertyKey m_property;
            DSIStmtPropertyKey m_maxLimit;
            DSIStmtPropertyKey m_minLimit;
        };

        constexpr LimitRow LIMITS[] = {
            {DSI_STMT_MAX_LENGTH, DSI_STMT_MAX_LENGTH_MAX_LIMIT, DSI_STMT_MAX_LENGTH_MIN_LIMIT},
            {DSI_STMT_MAX_ROWS, DSI_STMT_MAX_ROWS_MAX_LIMIT, DSI_STMT_MAX_ROWS_MIN_LIMIT},
            {DSI_STMT_QUERY_TIMEOUT, DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT, DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT},
            {DSI_STMT_ROWSET_SIZE, DSI_STMT_ROWSET_SIZE_MAX_LIMIT, DSI_STMT_ROWSET_SIZE_MIN_LIMIT},
        };
        static_assert(4 == sizeof(LIMITS) / sizeof(LIMITS[0]));

        // Pairs an ODBC statement attribute number with the property id that stores it; the two
        // are separate numberings.
        struct AttributeRoute
        {
            std::int32_t m_attribute;
            DSIStmtPropertyKey m_property;
        };

        constexpr AttributeRoute ATTRIBUTE_ROUTES[] = {
            {SQL_ATTR_QUERY_TIMEOUT, DSI_STMT_QUERY_TIMEOUT},
            {SQL_ATTR_MAX_ROWS, DSI_STMT_MAX_ROWS},
            {SQL_ATTR_NOSCAN, DSI_STMT_NOSCAN},
            {SQL_ATTR_MAX_LENGTH, DSI_STMT_MAX_LENGTH},
            {SQL_ATTR_RETRIEVE_DATA, DSI_STMT_RETRIEVE_DATA},
        };
        static_assert(5 == sizeof(ATTRIBUTE_ROUTES) / sizeof(ATTRIBUTE_ROUTES[0]));

        // DSI_STMT_ROWSET_SIZE_MAX_LIMIT and _MIN_LIMIT are left out, as they always were.
        constexpr DSIStmtPropertyKey CHECKED_IDS[] = {
            DSI_STMT_MAX_LENGTH,
            DSI_STMT_MAX_ROWS,
            DSI_STMT_QUERY_TIMEOUT,
            DSI_STMT_ADVANCED_CURSOR_TYPES,
            DSI_STMT_RETRIEVE_DATA,
            DSI_STMT_ROWSET_SIZE,
            DSI_STMT_MAX_LENGTH_MAX_LIMIT,
            DSI_STMT_MAX_LENGTH_MIN_LIMIT,
            DSI_STMT_MAX_ROWS_MAX_LIMIT,
            DSI_STMT_MAX_ROWS_MIN_LIMIT,
            DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT,
            DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT,
            DSI_STMT_NOSCAN,
        };
        // 13 is the 15 rows of PROPERTIES less the two rowset-size limits.
        static_assert(13 == sizeof(CHECKED_IDS) / sizeof(CHECKED_IDS[0]));

        // Returns the row or null for an unknown id, DSI_STMT_ALL included. The row lives in a
        // constant table, so the pointer stays valid.
        const PropertyRow* FindRow(std::int32_t in_property)
        {
            for (const PropertyRow& row : PROPERTIES)
            {
                if (row.m_id == in_property)
                {
                    return &row;
                }
            }
            return nullptr;
        }

        // Tells only two types apart: whatever is not ATTR_UINT16 becomes a native unsigned value.
        // A row with a third type needs its own branch here.
        Support::AutoPtr<AttributeData> MakeDefault(const PropertyRow& in_row)
        {
            if (ATTR_UINT16 == in_row.m_type)
            {
                return AttributeData::MakeNewAttributeDataFromUInt16(static_cast<std::uint16_t>(in_row.m_default));
            }
            return AttributeData::MakeNewAttributeDataFromUIntNative(in_row.m_default);
        }

        // The tables in the order they depend on each other: names first, then the check of every
        // listed id against them, so that a missing name stops the process at first use.
        struct Tables
        {
            PropNameMap m_names;
            DSIStmtProperties::DefaultMap m_defaults;
            std::vector<std::int32_t> m_checkedIds;

            // m_names is filled in the initialiser list, so it is complete before the body looks
            // names up in it.
            Tables() : m_names(BuildNames())
            {
                for (const PropertyRow& row : PROPERTIES)
                {
                    m_defaults.emplace(row.m_id, MakeDefault(row));
                }
                m_checkedIds.assign(std::begin(CHECKED_IDS), std::end(CHECKED_IDS));
                for (std::int32_t id : m_checkedIds)
                {
                    // The result is dropped on purpose; the call is made for the assertions inside
                    // Get.
                    m_names.Get(id);
                }
            }

            static std::vector<PropNameMap::Entry> BuildNames()
            {
                std::vector<PropNameMap::Entry> entries;
                // DSI_STMT_ALL has a name but no row in PROPERTIES, so it is added by hand.
                entries.emplace_back(DSI_STMT_ALL, Support::drovo_wstring("DSI_STMT_ALL"));
                for (const PropertyRow& row : PROPERTIES)
                {
                    entries.emplace_back(row.m_id, Support::drovo_wstring(row.m_name));
                }
                return entries;
            }
        };

        const Tables& GetTables()
        {
            // Built once, on the first call, and C++ makes that initialisation thread-safe. The
            // object is never deleted, so references handed out stay valid even while other
            // statics are being destroyed at exit.
            static const Tables& s_tables = *new const Tables();
            return s_tables;
        }
    }

    PropNameMap::PropNameMap(std::vector<Entry> in_entries) : m_entries(std::move(in_entries))
    {
        // Get uses a binary search, which works only on entries sorted by key, so the caller may
        // pass them in any order.
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const Entry& in_left, const Entry& in_right) { return in_left.first < in_right.first; });
    }

    const Support::drovo_wstring& PropNameMap::Get(std::int32_t in_key) const
    {
        auto it =
            std::lower_bound(m_entries.begin(), m_entries.end(), in_key,
                             [](const Entry& in_entry, std::int32_t in_value) { return in_entry.first < in_value; });
        // Tested before the dereference below, for a key larger than every entry.
        DROVO_ASSERT(m_entries.end() != it);
        // lower_bound stops at the first key not less than the one sought: with keys 1 and 3, a
        // search for 2 lands on 3, and this test catches it.
        DROVO_ASSERT(it->first == in_key);
        return it->second;
    }

    const Support::drovo_wstring& DSIStmtProperties::GetPropertyName(std::int32_t in_property)
    {
        return GetTables().m_names.Get(in_property);
    }

    // DSI_STMT_ALL raises an exception that a caller can catch, whereas an unknown id fails the
    // assertion.
    AttributeType DSIStmtProperties::GetPropertyType(std::int32_t in_property)
    {
        if (DSI_STMT_ALL == in_property)
        {
            throw std::runtime_error(
                "Drovo::DSI::DSIStmtProperties::GetPropertyType(): DSI_STMT_ALL does not have a type!");
        }
        const PropertyRow* row = FindRow(in_property);
        DROVO_ASSERT(nullptr != row);
        return row->m_type;
    }

    const DSIStmtProperties::DefaultMap& DSIStmtProperties::GetDefaults()
    {
        return GetTables().m_defaults;
    }

    // For DSI_STMT_MAX_ROWS it gives DSI_STMT_MAX_ROWS_MAX_LIMIT and DSI_STMT_MAX_ROWS_MIN_LIMIT.
    // For a property without limits it returns false and leaves both outputs untouched, so check
    // the result before using them.
    bool DSIStmtProperties::LookupLimitProperties(std::int32_t in_property, std::int32_t& out_maxLimitProperty,
                                                  std::int32_t& out_minLimitProperty)
    {
        for (const LimitRow& row : LIMITS)
        {
            if (row.m_property == in_property)
            {
                out_maxLimitProperty = row.m_maxLimit;
                out_minLimitProperty = row.m_minLimit;
                return true;
            }
        }
        return false;
    }

    // Returns false and leaves out_property as it was when the attribute has no route.
    bool DSIStmtProperties::MapODBCAttribute(std::int32_t in_attribute, std::int32_t& out_property)
    {
        for (const AttributeRoute& route : ATTRIBUTE_ROUTES)
        {
            if (route.m_attribute == in_attribute)
            {
                out_property = route.m_property;
                return true;
            }
        }
        return false;
    }

    const std::vector<std::int32_t>& DSIStmtProperties::GetCheckedPropertyIds()
    {
        return GetTables().m_checkedIds;
    }

    const PropNameMap& DSIStmtProperties::GetPropNameMap()
    {
        return GetTables().m_names;
    }
}
