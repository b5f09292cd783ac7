/*
 * Finds the value behind an SQLGetInfo information type and turns information type and attribute
 * numbers into names. A lookup goes through a fixed chain of sources: the data-store driver, its
 * environment for one type, the data-store connection, and last a local table. The constructor
 * fills that table with fixed answers plus one derived from a driver property, and the data source
 * name is added later through the same setter. One lock guards the table, and the values handed
 * out are borrowed from whichever source answered. The name lookups are separate from this and
 * only scan constant tables.
 */
#include "ODBC/Connection/ConnectionInfoValues.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Connection/InfoPropertyRoutes.h"

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <memory>
#include <utility>

namespace Drovo::ODBC
{
    namespace
    {
        // One row of a name table. The name points at a string literal, so rows can be built at
        // compile time and the pointer can be handed out without copying.
        struct CodeName
        {
            // Signed 32 bits wide so that one row type serves both tables: attribute codes arrive
            // as int32_t, and information types are converted to it in GetInfoTypeName.
            std::int32_t m_code;
            const char* m_name;
        };

// Writes the number and the text of a constant from a single mention, so the two cannot drift
// apart. The # operator takes the argument as it was spelled, while the cast sees its expanded
// value: SQL_DBMS_NAME gives {17, "SQL_DBMS_NAME"}. Wrapping this in another macro that passes the
// argument on would expand it first and turn the text into "17".
#define DROVO_CODE_NAME(in_name)                                                                                       \
    CodeName                                                                                                           \
    {                                                                                                                  \
        static_cast<std::int32_t>(in_name), #in_name                                                                   \
    }

        // Where two names share a number the first one is shown.
        constexpr std::array<CodeName, 196> INFO_TYPE_NAMES = {{
            DROVO_CODE_NAME(SQL_ACCESSIBLE_PROCEDURES),
            DROVO_CODE_NAME(SQL_ACCESSIBLE_TABLES),
            DROVO_CODE_NAME(SQL_ACTIVE_CONNECTIONS),
            DROVO_CODE_NAME(SQL_ACTIVE_ENVIRONMENTS),
            DROVO_CODE_NAME(SQL_ACTIVE_STATEMENTS),
            DROVO_CODE_NAME(SQL_AGGREGATE_FUNCTIONS),
            DROVO_CODE_NAME(SQL_ALTER_DOMAIN),
            DROVO_CODE_NAME(SQL_ALTER_TABLE),
            DROVO_CODE_NAME(SQL_ASYNC_DBC_FUNCTIONS),
            DROVO_CODE_NAME(SQL_ASYNC_MODE),
            DROVO_CODE_NAME(SQL_ASYNC_NOTIFICATION),
            DROVO_CODE_NAME(SQL_BATCH_ROW_COUNT),
            DROVO_CODE_NAME(SQL_BATCH_SUPPORT),
            DROVO_CODE_NAME(SQL_BOOKMARK_PERSISTENCE),
            DROVO_CODE_NAME(SQL_CATALOG_LOCATION),
            DROVO_CODE_NAME(SQL_CATALOG_NAME),
            DROVO_CODE_NAME(SQL_CATALOG_NAME_SEPARATOR),
            DROVO_CODE_NAME(SQL_CATALOG_TERM),
            DROVO_CODE_NAME(SQL_CATALOG_USAGE),
            DROVO_CODE_NAME(SQL_COLLATION_SEQ),
            DROVO_CODE_NAME(SQL_COLUMN_ALIAS),
            DROVO_CODE_NAME(SQL_CONCAT_NULL_BEHAVIOR),
            DROVO_CODE_NAME(SQL_CONVERT_BIGINT),
            DROVO_CODE_NAME(SQL_CONVERT_BINARY),
            DROVO_CODE_NAME(SQL_CONVERT_BIT),
            DROVO_CODE_NAME(SQL_CONVERT_CHAR),
            DROVO_CODE_NAME(SQL_CONVERT_DATE),
            DROVO_CODE_NAME(SQL_CONVERT_DECIMAL),
            DROVO_CODE_NAME(SQL_CONVERT_DOUBLE),
            DROVO_CODE_NAME(SQL_CONVERT_FLOAT),
            DROVO_CODE_NAME(SQL_CONVERT_FUNCTIONS),
            DROVO_CODE_NAME(SQL_CONVERT_GUID),
            DROVO_CODE_NAME(SQL_CONVERT_INTEGER),
            DROVO_CODE_NAME(SQL_CONVERT_INTERVAL_YEAR_MONTH),
            DROVO_CODE_NAME(SQL_CONVERT_INTERVAL_DAY_TIME),
            DROVO_CODE_NAME(SQL_CONVERT_LONGVARBINARY),
            DROVO_CODE_NAME(SQL_CONVERT_LONGVARCHAR),
            DROVO_CODE_NAME(SQL_CONVERT_NUMERIC),
            DROVO_CODE_NAME(SQL_CONVERT_REAL),
            DROVO_CODE_NAME(SQL_CONVERT_SMALLINT),
            DROVO_CODE_NAME(SQL_CONVERT_TIME),
            DROVO_CODE_NAME(SQL_CONVERT_TIMESTAMP),
            DROVO_CODE_NAME(SQL_CONVERT_TINYINT),
            DROVO_CODE_NAME(SQL_CONVERT_VARBINARY),
            DROVO_CODE_NAME(SQL_CONVERT_VARCHAR),
            DROVO_CODE_NAME(SQL_CONVERT_WCHAR),
            DROVO_CODE_NAME(SQL_CONVERT_WLONGVARCHAR),
            DROVO_CODE_NAME(SQL_CONVERT_WVARCHAR),
            DROVO_CODE_NAME(SQL_CORRELATION_NAME),
            DROVO_CODE_NAME(SQL_CREATE_ASSERTION),
            DROVO_CODE_NAME(SQL_CREATE_CHARACTER_SET),
            DROVO_CODE_NAME(SQL_CREATE_COLLATION),
            DROVO_CODE_NAME(SQL_CREATE_DOMAIN),
            DROVO_CODE_NAME(SQL_CREATE_SCHEMA),
            DROVO_CODE_NAME(SQL_CREATE_TABLE),
            DROVO_CODE_NAME(SQL_CREATE_TRANSLATION),
            DROVO_CODE_NAME(SQL_CREATE_VIEW),
            DROVO_CODE_NAME(SQL_CURSOR_COMMIT_BEHAVIOR),
            DROVO_CODE_NAME(SQL_CURSOR_ROLLBACK_BEHAVIOR),
            DROVO_CODE_NAME(SQL_CURSOR_SENSITIVITY),
            DROVO_CODE_NAME(SQL_DATA_SOURCE_NAME),
            DROVO_CODE_NAME(SQL_DATA_SOURCE_READ_ONLY),
            DROVO_CODE_NAME(SQL_DATABASE_NAME),
            DROVO_CODE_NAME(SQL_DATETIME_LITERALS),
            DROVO_CODE_NAME(SQL_DBMS_NAME),
            DROVO_CODE_NAME(SQL_DBMS_VER),
            DROVO_CODE_NAME(SQL_DDL_INDEX),
            DROVO_CODE_NAME(SQL_DEFAULT_TXN_ISOLATION),
            DROVO_CODE_NAME(SQL_DESCRIBE_PARAMETER),
            DROVO_CODE_NAME(SQL_DM_VER),
            DROVO_CODE_NAME(SQL_DRIVER_AWARE_POOLING_SUPPORTED),
            DROVO_CODE_NAME(SQL_DRIVER_HDBC),
            DROVO_CODE_NAME(SQL_DRIVER_HDESC),
            DROVO_CODE_NAME(SQL_DRIVER_HENV),
            DROVO_CODE_NAME(SQL_DRIVER_HLIB),
            DROVO_CODE_NAME(SQL_DRIVER_HSTMT),
            DROVO_CODE_NAME(SQL_DRIVER_NAME),
            DROVO_CODE_NAME(SQL_DRIVER_ODBC_VER),
            DROVO_CODE_NAME(SQL_DRIVER_VER),
            DROVO_CODE_NAME(SQL_DROP_ASSERTION),
            DROVO_CODE_NAME(SQL_DROP_CHARACTER_SET),
            DROVO_CODE_NAME(SQL_DROP_COLLATION),
            DROVO_CODE_NAME(SQL_DROP_DOMAIN),
            DROVO_CODE_NAME(SQL_DROP_SCHEMA),
            DROVO_CODE_NAME(SQL_DROP_TABLE),
            DROVO_CODE_NAME(SQL_DROP_TRANSLATION),
            DROVO_CODE_NAME(SQL_DROP_VIEW),
            DROVO_CODE_NAME(SQL_DYNAMIC_CURSOR_ATTRIBUTES1),
            DROVO_CODE_NAME(SQL_DYNAMIC_CURSOR_ATTRIBUTES2),
            DROVO_CODE_NAME(SQL_EXPRESSIONS_IN_ORDERBY),
            DROVO_CODE_NAME(SQL_FETCH_DIRECTION),
            DROVO_CODE_NAME(SQL_FILE_USAGE),
            DROVO_CODE_NAME(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1),
            DROVO_CODE_NAME(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2),
            DROVO_CODE_NAME(SQL_GETDATA_EXTENSIONS),
            DROVO_CODE_NAME(SQL_GROUP_BY),
            DROVO_CODE_NAME(SQL_IDENTIFIER_CASE),
            DROVO_CODE_NAME(SQL_IDENTIFIER_QUOTE_CHAR),
            DROVO_CODE_NAME(SQL_INDEX_KEYWORDS),
            DROVO_CODE_NAME(SQL_INFO_SCHEMA_VIEWS),
            DROVO_CODE_NAME(SQL_INSERT_STATEMENT),
            DROVO_CODE_NAME(SQL_INTEGRITY),
            DROVO_CODE_NAME(SQL_KEYSET_CURSOR_ATTRIBUTES1),
            DROVO_CODE_NAME(SQL_KEYSET_CURSOR_ATTRIBUTES2),
            DROVO_CODE_NAME(SQL_KEYWORDS),
            DROVO_CODE_NAME(SQL_LIKE_ESCAPE_CLAUSE),
            DROVO_CODE_NAME(SQL_LOCK_TYPES),
            DROVO_CODE_NAME(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS),
            DROVO_CODE_NAME(SQL_MAX_BINARY_LITERAL_LEN),
            DROVO_CODE_NAME(SQL_MAX_CATALOG_NAME_LEN),
            DROVO_CODE_NAME(SQL_MAX_CHAR_LITERAL_LEN),
            DROVO_CODE_NAME(SQL_MAX_COLUMN_NAME_LEN),
            DROVO_CODE_NAME(SQL_MAX_COLUMNS_IN_GROUP_BY),
            DROVO_CODE_NAME(SQL_MAX_COLUMNS_IN_INDEX),
            DROVO_CODE_NAME(SQL_MAX_COLUMNS_IN_ORDER_BY),
            DROVO_CODE_NAME(SQL_MAX_COLUMNS_IN_SELECT),
            DROVO_CODE_NAME(SQL_MAX_COLUMNS_IN_TABLE),
            DROVO_CODE_NAME(SQL_MAX_CONCURRENT_ACTIVITIES),
            DROVO_CODE_NAME(SQL_MAX_CURSOR_NAME_LEN),
            DROVO_CODE_NAME(SQL_MAX_DRIVER_CONNECTIONS),
            DROVO_CODE_NAME(SQL_MAX_IDENTIFIER_LEN),
            DROVO_CODE_NAME(SQL_MAX_INDEX_SIZE),
            DROVO_CODE_NAME(SQL_MAX_PROCEDURE_NAME_LEN),
            DROVO_CODE_NAME(SQL_MAX_ROW_SIZE),
            DROVO_CODE_NAME(SQL_MAX_ROW_SIZE_INCLUDES_LONG),
            DROVO_CODE_NAME(SQL_MAX_SCHEMA_NAME_LEN),
            DROVO_CODE_NAME(SQL_MAX_STATEMENT_LEN),
            DROVO_CODE_NAME(SQL_MAX_TABLE_NAME_LEN),
            DROVO_CODE_NAME(SQL_MAX_TABLES_IN_SELECT),
            DROVO_CODE_NAME(SQL_MAX_USER_NAME_LEN),
            DROVO_CODE_NAME(SQL_MAX_OWNER_NAME_LEN),
            DROVO_CODE_NAME(SQL_MAX_QUALIFIER_NAME_LEN),
            DROVO_CODE_NAME(SQL_MULT_RESULT_SETS),
            DROVO_CODE_NAME(SQL_MULTIPLE_ACTIVE_TXN),
            DROVO_CODE_NAME(SQL_NEED_LONG_DATA_LEN),
            DROVO_CODE_NAME(SQL_NON_NULLABLE_COLUMNS),
            DROVO_CODE_NAME(SQL_NULL_COLLATION),
            DROVO_CODE_NAME(SQL_NUMERIC_FUNCTIONS),
            DROVO_CODE_NAME(SQL_ODBC_API_CONFORMANCE),
            DROVO_CODE_NAME(SQL_ODBC_INTERFACE_CONFORMANCE),
            DROVO_CODE_NAME(SQL_ODBC_SAG_CLI_CONFORMANCE),
            DROVO_CODE_NAME(SQL_ODBC_SQL_CONFORMANCE),
            DROVO_CODE_NAME(SQL_ODBC_SQL_OPT_IEF),
            DROVO_CODE_NAME(SQL_ODBC_VER),
            DROVO_CODE_NAME(SQL_OJ_CAPABILITIES),
            DROVO_CODE_NAME(SQL_ORDER_BY_COLUMNS_IN_SELECT),
            DROVO_CODE_NAME(SQL_OUTER_JOINS),
            DROVO_CODE_NAME(SQL_OWNER_TERM),
            DROVO_CODE_NAME(SQL_OWNER_USAGE),
            DROVO_CODE_NAME(SQL_PARAM_ARRAY_ROW_COUNTS),
            DROVO_CODE_NAME(SQL_PARAM_ARRAY_SELECTS),
            DROVO_CODE_NAME(SQL_POS_OPERATIONS),
            DROVO_CODE_NAME(SQL_POSITIONED_STATEMENTS),
            DROVO_CODE_NAME(SQL_PROCEDURE_TERM),
            DROVO_CODE_NAME(SQL_PROCEDURES),
            DROVO_CODE_NAME(SQL_QUALIFIER_USAGE),
            DROVO_CODE_NAME(SQL_QUOTED_IDENTIFIER_CASE),
            DROVO_CODE_NAME(SQL_QUALIFIER_NAME_SEPARATOR),
            DROVO_CODE_NAME(SQL_QUALIFIER_TERM),
            DROVO_CODE_NAME(SQL_QUALIFIER_LOCATION),
            DROVO_CODE_NAME(SQL_ROW_UPDATES),
            DROVO_CODE_NAME(SQL_SCHEMA_TERM),
            DROVO_CODE_NAME(SQL_SCHEMA_USAGE),
            DROVO_CODE_NAME(SQL_SCROLL_OPTIONS),
            DROVO_CODE_NAME(SQL_SCROLL_CONCURRENCY),
            DROVO_CODE_NAME(SQL_SEARCH_PATTERN_ESCAPE),
            DROVO_CODE_NAME(SQL_SERVER_NAME),
            DROVO_CODE_NAME(SQL_SPECIAL_CHARACTERS),
            DROVO_CODE_NAME(SQL_SQL_CONFORMANCE),
            DROVO_CODE_NAME(SQL_SQL92_DATETIME_FUNCTIONS),
            DROVO_CODE_NAME(SQL_SQL92_FOREIGN_KEY_DELETE_RULE),
            DROVO_CODE_NAME(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE),
            DROVO_CODE_NAME(SQL_SQL92_GRANT),
            DROVO_CODE_NAME(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS),
            DROVO_CODE_NAME(SQL_SQL92_PREDICATES),
            DROVO_CODE_NAME(SQL_SQL92_RELATIONAL_JOIN_OPERATORS),
            DROVO_CODE_NAME(SQL_SQL92_REVOKE),
            DROVO_CODE_NAME(SQL_SQL92_ROW_VALUE_CONSTRUCTOR),
            DROVO_CODE_NAME(SQL_SQL92_STRING_FUNCTIONS),
            DROVO_CODE_NAME(SQL_SQL92_VALUE_EXPRESSIONS),
            DROVO_CODE_NAME(SQL_STANDARD_CLI_CONFORMANCE),
            DROVO_CODE_NAME(SQL_STATIC_CURSOR_ATTRIBUTES1),
            DROVO_CODE_NAME(SQL_STATIC_CURSOR_ATTRIBUTES2),
            DROVO_CODE_NAME(SQL_STATIC_SENSITIVITY),
            DROVO_CODE_NAME(SQL_STRING_FUNCTIONS),
            DROVO_CODE_NAME(SQL_SUBQUERIES),
            DROVO_CODE_NAME(SQL_SYSTEM_FUNCTIONS),
            DROVO_CODE_NAME(SQL_TABLE_TERM),
            DROVO_CODE_NAME(SQL_TIMEDATE_ADD_INTERVALS),
            DROVO_CODE_NAME(SQL_TIMEDATE_DIFF_INTERVALS),
            DROVO_CODE_NAME(SQL_TIMEDATE_FUNCTIONS),
            DROVO_CODE_NAME(SQL_TXN_CAPABLE),
            DROVO_CODE_NAME(SQL_TXN_ISOLATION_OPTION),
            DROVO_CODE_NAME(SQL_UNION),
            DROVO_CODE_NAME(SQL_USER_NAME),
            DROVO_CODE_NAME(SQL_XOPEN_CLI_YEAR),
        }};
        // Adding or removing a row means changing the array size and this number together. A row
        // too many does not compile, but with too few the remaining rows are silently filled with
        // code 0 and a null name. Order matters as well for constants with equal values:
        // SQL_OWNER_TERM and SQL_SCHEMA_TERM are both 39, and the owner name is reported because
        // its row comes first.
        static_assert(196 == INFO_TYPE_NAMES.size());

        // Holds statement attributes such as SQL_ATTR_QUERY_TIMEOUT besides the connection ones.
        // The row for 117 spells out its number and text instead of using the macro, so it
        // compiles even where the ODBC headers do not define that constant.
        constexpr std::array<CodeName, 22> ATTRIBUTE_NAMES = {{
            DROVO_CODE_NAME(SQL_ATTR_ACCESS_MODE),
            DROVO_CODE_NAME(SQL_ATTR_ANSI_APP),
            CodeName{117, "SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE"},
            DROVO_CODE_NAME(SQL_ATTR_ASYNC_ENABLE),
            DROVO_CODE_NAME(SQL_ATTR_AUTO_IPD),
            DROVO_CODE_NAME(SQL_ATTR_AUTOCOMMIT),
            DROVO_CODE_NAME(SQL_ATTR_CONNECTION_DEAD),
            DROVO_CODE_NAME(SQL_ATTR_CONNECTION_TIMEOUT),
            DROVO_CODE_NAME(SQL_ATTR_CURRENT_CATALOG),
            DROVO_CODE_NAME(SQL_ATTR_DISCONNECT_BEHAVIOR),
            DROVO_CODE_NAME(SQL_ATTR_ENLIST_IN_DTC),
            DROVO_CODE_NAME(SQL_ATTR_ENLIST_IN_XA),
            DROVO_CODE_NAME(SQL_ATTR_LOGIN_TIMEOUT),
            DROVO_CODE_NAME(SQL_ATTR_METADATA_ID),
            DROVO_CODE_NAME(SQL_ATTR_MAX_ROWS),
            DROVO_CODE_NAME(SQL_ATTR_PACKET_SIZE),
            DROVO_CODE_NAME(SQL_ATTR_RESET_CONNECTION),
            DROVO_CODE_NAME(SQL_ATTR_QUIET_MODE),
            DROVO_CODE_NAME(SQL_ATTR_QUERY_TIMEOUT),
            DROVO_CODE_NAME(SQL_ATTR_TXN_ISOLATION),
            DROVO_CODE_NAME(SQL_ATTR_TRANSLATE_LIB),
            DROVO_CODE_NAME(SQL_ATTR_TRANSLATE_OPTION),
        }};
        // The size rule of the table above applies here too. No attribute listed here has code 0,
        // so a row left empty would match a lookup of 0 and return a null name instead of the
        // unknown text.
        static_assert(22 == ATTRIBUTE_NAMES.size());

#undef DROVO_CODE_NAME

        // Scans from the front and stops at the first match, which is what decides between rows
        // that share a number. The array size is a template parameter because the two tables
        // differ in length. The result is a pointer to constant text that the caller must not
        // free.
        template <std::size_t N>
        const char* FindName(const std::array<CodeName, N>& in_table, std::int32_t in_code, const char* in_unknown)
        {
            for (const CodeName& entry : in_table)
            {
                if (entry.m_code == in_code)
                {
                    return entry.m_name;
                }
            }
            return in_unknown;
        }

        // Data-store driver property whose INT16 value 1 means SQLGetData works on any column,
        // in any order, with bound columns and on blocks of rows.
        constexpr std::int32_t DRIVER_PROP_GETDATA_ANY_ORDER = 12;
        // The sum of the four lowest bits, 1 + 2 + 4 + 8, which sqlext.h defines as
        // SQL_GD_ANY_COLUMN, SQL_GD_ANY_ORDER, SQL_GD_BLOCK and SQL_GD_BOUND.
        constexpr std::uint32_t GETDATA_EXTENSIONS_ALL = 15;

        // The one information type the data-store environment answers. (The environment
        // attribute routes are not used here: their codes collide with information types,
        // SQL_ATTR_OUTPUT_NTS with SQL_CURSOR_SENSITIVITY.)
        constexpr std::int32_t ENV_PROP_ACTIVE_CONNECTIONS = 2;
        constexpr std::uint32_t GETDATA_EXTENSIONS_BOUND = 4;
    }

    // Fills the fallback table. GetInfoProperty reaches these values only for information types
    // that none of the data-store routes claims, so changing one here has no effect on a type that
    // is routed elsewhere. The Make function picked for each value fixes its type, which has to
    // fit what ODBC specifies for that information type: a character string, a 16-bit or a 32-bit
    // number.
    ConnectionInfoValues::ConnectionInfoValues(DSI::IDriver* in_driver)
    {
        using Support::AttributeData;
        // A "Y" or "N" answer in ODBC; "N" tells the application that it need not give the length
        // of a long data value before sending it.
        Set(SQL_NEED_LONG_DATA_LEN, AttributeData::MakeNewAttributeDataFromWString(Support::drovo_wstring(u"N")));
        // Belongs together with the SQL_FETCH_DIRECTION value below: a forward-only cursor offers
        // fetching the next row and no other direction. A change to one calls for a change to the
        // other.
        Set(SQL_SCROLL_OPTIONS, AttributeData::MakeNewAttributeDataFromUInt32(SQL_SO_FORWARD_ONLY));
        Set(SQL_FETCH_DIRECTION, AttributeData::MakeNewAttributeDataFromInt32(SQL_FD_FETCH_NEXT));
        Set(SQL_LOCK_TYPES, AttributeData::MakeNewAttributeDataFromInt32(2));
        Set(SQL_ODBC_API_CONFORMANCE, AttributeData::MakeNewAttributeDataFromInt16(SQL_OAC_LEVEL2));
        // This type and the next one are bitmasks, so 0 says that no positioned operation and no
        // positioned statement is supported. It matches the read-only concurrency reported below.
        Set(SQL_POS_OPERATIONS, AttributeData::MakeNewAttributeDataFromInt32(0));
        Set(SQL_POSITIONED_STATEMENTS, AttributeData::MakeNewAttributeDataFromInt32(0));
        Set(SQL_SCROLL_CONCURRENCY, AttributeData::MakeNewAttributeDataFromInt32(SQL_SCCO_READ_ONLY));
        Set(SQL_STATIC_SENSITIVITY, AttributeData::MakeNewAttributeDataFromInt32(3));
        Set(SQL_ODBC_SAG_CLI_CONFORMANCE, AttributeData::MakeNewAttributeDataFromInt16(0));

        // Stays false unless the driver clearly says otherwise: a null driver, a missing property
        // or a value other than 1 all lead to the restricted answer.
        bool anyOrder = false;
        if (nullptr != in_driver)
        {
            // Read once, at construction. A later change of the driver property does not alter the
            // stored answer.
            const AttributeData* const property = in_driver->GetProperty(DRIVER_PROP_GETDATA_ANY_ORDER);
            anyOrder = (nullptr != property) && (1 == property->GetInt16Value());
        }
        // A property value of 1 stores 15, and everything else stores 4. In the second case bits 1
        // and 2 are clear, so applications are not told that they may read any column or read
        // columns in any order.
        Set(SQL_GETDATA_EXTENSIONS, AttributeData::MakeNewAttributeDataFromUInt32(anyOrder ? GETDATA_EXTENSIONS_ALL
                                                                                           : GETDATA_EXTENSIONS_BOUND));
    }

    ConnectionInfoValues::~ConnectionInfoValues() = default;

    // Null when nothing is stored for the type. The lock is released on return and the pointer is
    // borrowed from the table, so it stays valid only until Set replaces the value of the same
    // type or the object is destroyed.
    const Support::AttributeData* ConnectionInfoValues::Get(std::uint16_t in_infoType)
    {
        Support::CriticalSectionLock lock(m_infoPropertiesLock);
        // Uses find and not the index operator, which would add an empty entry for each type that
        // is merely asked about.
        const auto found = m_infoProperties.find(in_infoType);
        return (m_infoProperties.end() == found) ? nullptr : found->second.Get();
    }

    // Takes over the new value and drops the one stored before, if there was one. Pointers that
    // Get returned earlier for this type must no longer be used afterwards.
    void ConnectionInfoValues::Set(std::uint16_t in_infoType, Support::AutoPtr<Support::AttributeData> in_value)
    {
        // Declared before the lock on purpose: locals are destroyed in reverse order, so the lock
        // is released first and the old value is freed outside it. Swapping these two lines would
        // run that destructor with the lock held.
        Support::AutoPtr<Support::AttributeData> previous;
        Support::CriticalSectionLock lock(m_infoPropertiesLock);
        // The index operator creates an empty slot for a type seen for the first time; exchange
        // then puts the new value in and hands back the old content, which is empty in that case.
        previous = std::exchange(m_infoProperties[in_infoType], std::move(in_value));
    }

    // The constructor stores no data source name, so until this is called the local table answers
    // null for it. A repeated call replaces the name.
    void ConnectionInfoValues::SetDataSourceName(const Support::drovo_wstring& in_name)
    {
        Set(SQL_DATA_SOURCE_NAME, Support::AttributeData::MakeNewAttributeDataFromWString(in_name));
    }

    // Tries the sources in a fixed order, and the first one that claims the type gives the final
    // answer: if it returns null, the later sources are not asked. The connection must not be
    // null, because the data-store routes use it without a check. The result is borrowed from its
    // source.
    const Support::AttributeData* GetInfoProperty(DSI::IConnection* in_connection, ConnectionInfoValues& in_local,
                                                  std::uint16_t in_infoType)
    {
        // Filled in by the route lookups and meaningful only after one of them returned true, or
        // after the assignment in the environment branch.
        std::int32_t property = 0;
        if (GetDriverPropertyForInfoType(in_infoType, property))
        {
            // The value lives on the driver object, reached through the connection's environment,
            // and so is not specific to this connection.
            return in_connection->GetParentEnvironment()->GetParentDriver()->GetProperty(property);
        }
        // SQL_MAX_DRIVER_CONNECTIONS has the same number, 0, as this constant, so a request under
        // that name takes this branch as well.
        if (SQL_ACTIVE_CONNECTIONS == in_infoType)
        {
            property = ENV_PROP_ACTIVE_CONNECTIONS;
            return in_connection->GetParentEnvironment()->GetProperty(property);
        }
        if (DSI::DSIConnProperties::GetInfoPropertyKey(in_infoType, property))
        {
            return in_connection->GetProperty(property);
        }
        // Reached only when no route knows the type. A null from here means that the type is
        // unknown to the data-store routes and to the local table alike.
        return in_local.Get(in_infoType);
    }

    // For an unknown type it returns a fixed text and not null, so the result can go straight into
    // a message.
    const char* GetInfoTypeName(std::uint32_t in_infoType)
    {
        // Codes above INT32_MAX do not fit the signed column of the table. Without this test
        // 0x80000000 would be looked up as a negative number.
        if (in_infoType > static_cast<std::uint32_t>(INT32_MAX))
        {
            return "Unknown InfoType";
        }
        return FindName(INFO_TYPE_NAMES, static_cast<std::int32_t>(in_infoType), "Unknown InfoType");
    }

    // Uses a table of its own because the two number ranges overlap: 117 is
    // SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE here but SQL_ALTER_DOMAIN as an information type.
    // Calling the wrong one of the two functions gives a plausible but false name.
    const char* GetAttributeName(std::int32_t in_attribute)
    {
        return FindName(ATTRIBUTE_NAMES, in_attribute, "Unknown Attribute");
    }
}
