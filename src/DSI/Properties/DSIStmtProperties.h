// DSIStmtProperties: the vocabulary of data-store statement properties: the DSI_STMT ids with
// their names, value types and defaults, the limit properties that bound four of them, and the
// routes from ODBC statement attributes to ids. Constant data; the wide names and the default
// values are made once, on first use, and then only read.
#ifndef DROVO_DSI_DSISTMTPROPERTIES_H
#define DROVO_DSI_DSISTMTPROPERTIES_H

#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Drovo::DSI
{
    enum DSIStmtPropertyKey : std::int32_t
    {
        DSI_STMT_ALL = 0,
        DSI_STMT_MAX_LENGTH = 1,
        DSI_STMT_MAX_ROWS = 2,
        DSI_STMT_QUERY_TIMEOUT = 3,
        DSI_STMT_ADVANCED_CURSOR_TYPES = 4,
        DSI_STMT_RETRIEVE_DATA = 5,
        DSI_STMT_ROWSET_SIZE = 6,
        DSI_STMT_MAX_LENGTH_MAX_LIMIT = 100,
        DSI_STMT_MAX_LENGTH_MIN_LIMIT = 101,
        DSI_STMT_MAX_ROWS_MAX_LIMIT = 102,
        DSI_STMT_MAX_ROWS_MIN_LIMIT = 103,
        DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT = 104,
        DSI_STMT_QUERY_TIMEOUT_MIN_LIMIT = 105,
        DSI_STMT_ROWSET_SIZE_MAX_LIMIT = 106,
        DSI_STMT_ROWSET_SIZE_MIN_LIMIT = 107,
        DSI_STMT_NOSCAN = 108
    };

    // Names of the statement property ids, sorted by id; Get ends the process for an id without
    // a name.
    class PropNameMap
    {
    public:
        using Entry = std::pair<std::int32_t, Support::drovo_wstring>;

        explicit PropNameMap(std::vector<Entry> in_entries);

        const Support::drovo_wstring& Get(std::int32_t in_key) const;
        const std::vector<Entry>& GetEntries() const { return m_entries; }

    private:
        std::vector<Entry> m_entries;
    };

    class DSIStmtProperties
    {
    public:
        using DefaultMap = std::map<std::int32_t, Support::AutoPtr<Support::AttributeData>>;

        // The id's name; an id without one ends the process.
        static const Support::drovo_wstring& GetPropertyName(std::int32_t in_property);

        // The id's value type. DSI_STMT_ALL raises std::runtime_error; an unknown id ends the
        // process.
        static Support::AttributeType GetPropertyType(std::int32_t in_property);

        // The default value of every property (ids 1 to 6 and 100 to 108), owned by the table:
        // callers clone what they keep.
        static const DefaultMap& GetDefaults();

        // The (maximum-limit, minimum-limit) ids that bound a property; false for the others.
        static bool LookupLimitProperties(std::int32_t in_property, std::int32_t& out_maxLimitProperty,
                                          std::int32_t& out_minLimitProperty);

        // The property behind an ODBC statement attribute; false (output untouched) for others.
        static bool MapODBCAttribute(std::int32_t in_attribute, std::int32_t& out_property);

        // The ids checked against the name table when the tables are first built: 1 to 6, 100 to
        // 105 and 108.
        static const std::vector<std::int32_t>& GetCheckedPropertyIds();

        // The name table itself.
        static const PropNameMap& GetPropNameMap();
    };
}

#endif
