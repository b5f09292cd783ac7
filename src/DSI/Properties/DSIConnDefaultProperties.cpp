/*
 * Fills a connection with its starting property values by passing one typed attribute per key to
 * SetProperty. Constant defaults sit in compile-time tables, one for each attribute type, and
 * SetDefaultProperties walks them in turn. It calls the DSIPropertyUtilities setters first, then
 * applies the tables, then the computed values, and last clones the driver's values. Where two
 * steps write the same key, the later one wins. A compile-time count ties the tables and the
 * computed keys to DSI_CONN_MAX, so a new key needs a default here before the code builds.
 */
#include "DSI/Properties/DSIConnDefaultProperties.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIPropertyUtilities.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/ICUUtils.h"

#include <array>

using Drovo::Support::AttributeData;
using Drovo::Support::drovo_wstring;

namespace Drovo::DSI
{
    namespace
    {
        // One row of a default table. T settles the type of the value, and the loop that walks the
        // table uses the matching AttributeData factory, so moving a row to another table changes
        // the type that readers of the property must ask for.
        template <typename T>
        struct KeyValue
        {
            // The connection property to set. It belongs in one table only, since a second row for
            // the same key would overwrite the first.
            DSIConnPropertyKey m_key;
            // The default itself, except in DRIVER_COPIES, where it is the key of the driver
            // property to copy from.
            T m_value;
        };

        // Defaults stored as unsigned 32-bit attributes, sorted by value and not by key. The
        // length is written out, so adding or removing a row means changing 109 too: a surplus row
        // does not compile, while a missing one is filled with zeros and still counts in the size
        // check below. The rows for DSI_CONN_ACCESS_MODE, DSI_CONN_CATALOG_USAGE and
        // DSI_CONN_SCHEMA_USAGE have to agree with what the DSIPropertyUtilities setters store,
        // here 0, 31 and 31.
        constexpr std::array<KeyValue<std::uint32_t>, 109> UINT32_DEFAULTS = {
            {{DSI_CONN_BOOKMARK_PERSISTENCE, 0},
             {DSI_CONN_ACCESS_MODE, 0},
             {DSI_CONN_CONNECTION_DEAD, 0},
             {DSI_CONN_CONNECTION_TIMEOUT, 0},
             {DSI_CONN_LOGIN_TIMEOUT, 0},
             {DSI_CONN_CREATE_ASSERTION, 0},
             {DSI_CONN_CREATE_CHARACTER_SET, 0},
             {DSI_CONN_CREATE_COLLATION, 0},
             {DSI_CONN_CREATE_DOMAIN, 0},
             {DSI_CONN_CREATE_SCHEMA, 0},
             {DSI_CONN_CREATE_TABLE, 0},
             {DSI_CONN_CREATE_TRANSLATION, 0},
             {DSI_CONN_CREATE_VIEW, 0},
             {DSI_CONN_DDL_INDEX, 0},
             {DSI_CONN_DROP_ASSERTION, 0},
             {DSI_CONN_DROP_CHARACTER_SET, 0},
             {DSI_CONN_DROP_COLLATION, 0},
             {DSI_CONN_DROP_DOMAIN, 0},
             {DSI_CONN_DROP_SCHEMA, 0},
             {DSI_CONN_DROP_TABLE, 0},
             {DSI_CONN_DROP_TRANSLATION, 0},
             {DSI_CONN_DROP_VIEW, 0},
             {DSI_CONN_INDEX_KEYWORDS, 0},
             {DSI_CONN_MAX_ASYNC_CONCURRENT_STATEMENTS, 0},
             {DSI_CONN_MAX_BINARY_LITERAL_LEN, 0},
             {DSI_CONN_MAX_CHAR_LITERAL_LEN, 0},
             {DSI_CONN_MAX_INDEX_SIZE, 0},
             {DSI_CONN_MAX_ROW_SIZE, 0},
             {DSI_CONN_MAX_STATEMENT_LEN, 0},
             {DSI_CONN_BATCH_ROW_COUNT, 0},
             {DSI_CONN_BATCH_SUPPORT, 0},
             {DSI_CONN_DYNAMIC_CURSOR_ATTRIBUTES1, 0},
             {DSI_CONN_DYNAMIC_CURSOR_ATTRIBUTES2, 0},
             {DSI_CONN_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 0},
             {DSI_CONN_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 0},
             {DSI_CONN_INFO_SCHEMA_VIEWS, 0},
             {DSI_CONN_KEYSET_CURSOR_ATTRIBUTES1, 0},
             {DSI_CONN_KEYSET_CURSOR_ATTRIBUTES2, 0},
             {DSI_CONN_STATIC_CURSOR_ATTRIBUTES1, 0},
             {DSI_CONN_STATIC_CURSOR_ATTRIBUTES2, 0},
             {DSI_CONN_SQL92_FOREIGN_KEY_DELETE_RULE, 0},
             {DSI_CONN_SQL92_FOREIGN_KEY_UPDATE_RULE, 0},
             {DSI_CONN_SQL92_NUMERIC_VALUE_FUNCTIONS, 0},
             {DSI_CONN_MAX_PARAMSET_COUNT, 0},
             {DSI_CONN_TRANSLATE_OPTION, 0},
             {DSI_CONN_RETURN_ESCAPE_CLAUSE, 0},
             {DSI_CONN_ALLOW_CURSOR_ABANDONMENT, 0},
             {DSI_CONN_ODBC_PARAMSET_EXECUTION_ERROR_BEHAVIOUR, 0},
             {DSI_CONN_STOP_ON_ERROR, 0},
             {DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT, 0},
             {DSI_CONN_ALTER_DOMAIN, 1},
             {DSI_CONN_AUTO_IPD, 1},
             {DSI_CONN_AUTOCOMMIT, 1},
             {DSI_CONN_TRANSACTION_ISOLATION, 1},
             {DSI_CONN_DEFAULT_TXN_ISOLATION, 1},
             {DSI_CONN_PARAM_ARRAY_ROW_COUNTS, 1},
             {DSI_CONN_SQL_CONFORMANCE, 1},
             {DSI_CONN_TXN_ISOLATION_OPTION, 1},
             {DSI_CONN_CONVERT_FUNCTIONS, 3},
             {DSI_CONN_UNION, 3},
             {DSI_CONN_PARAM_ARRAY_SELECTS, 3},
             {DSI_CONN_SQL92_STRING_FUNCTIONS, 6},
             {DSI_CONN_INSERT_STATEMENT, 7},
             {DSI_CONN_SYSTEM_FUNCTIONS, 7},
             {DSI_CONN_SQL92_DATETIME_FUNCTIONS, 7},
             {DSI_CONN_SQL92_VALUE_EXPRESSIONS, 13},
             {DSI_CONN_SQL92_ROW_VALUE_CONSTRUCTOR, 15},
             {DSI_CONN_SQL92_GRANT, 16},
             {DSI_CONN_SQL92_REVOKE, 16},
             {DSI_CONN_CATALOG_USAGE, 31},
             {DSI_CONN_SCHEMA_USAGE, 31},
             {DSI_CONN_SUBQUERIES, 31},
             {DSI_CONN_AGGREGATE_FUNCTIONS, 127},
             {DSI_CONN_OJ_CAPABILITIES, 127},
             {DSI_CONN_ALTER_TABLE, 256},
             {DSI_CONN_SQL92_RELATIONAL_JOIN_OPERATORS, 346},
             {DSI_CONN_TIMEDATE_ADD_INTERVALS, 511},
             {DSI_CONN_TIMEDATE_DIFF_INTERVALS, 511},
             {DSI_CONN_PACKET_SIZE, 4096},
             {DSI_CONN_SQL92_PREDICATES, 16135},
             {DSI_CONN_DATETIME_LITERALS, 65535},
             {DSI_CONN_STRING_FUNCTIONS, 491519},
             {DSI_CONN_TIMEDATE_FUNCTIONS, 1048575},
             {DSI_CONN_SUPPORTED_SQL_DATE_CONVERSIONS, 14847745},
             {DSI_CONN_SUPPORTED_SQL_TIME_CONVERSIONS, 14880513},
             {DSI_CONN_SUPPORTED_SQL_TIMESTAMP_CONVERSIONS, 14913281},
             {DSI_CONN_SUPPORTED_SQL_BINARY_CONVERSIONS, 14946049},
             {DSI_CONN_SUPPORTED_SQL_LONGVARBINARY_CONVERSIONS, 14946049},
             {DSI_CONN_SUPPORTED_SQL_VARBINARY_CONVERSIONS, 14946049},
             {DSI_CONN_SUPPORTED_SQL_BIT_CONVERSIONS, 14974975},
             {DSI_CONN_SUPPORTED_SQL_INTERVAL_YEAR_MONTH_CONVERSIONS, 15232799},
             {DSI_CONN_SUPPORTED_SQL_INTERVAL_DAY_TIME_CONVERSIONS, 15757087},
             {DSI_CONN_SUPPORTED_SQL_DECIMAL_CONVERSIONS, 16278527},
             {DSI_CONN_SUPPORTED_SQL_NUMERIC_CONVERSIONS, 16278527},
             {DSI_CONN_SUPPORTED_SQL_BIGINT_CONVERSIONS, 16285695},
             {DSI_CONN_SUPPORTED_SQL_DOUBLE_CONVERSIONS, 16285695},
             {DSI_CONN_SUPPORTED_SQL_FLOAT_CONVERSIONS, 16285695},
             {DSI_CONN_SUPPORTED_SQL_INTEGER_CONVERSIONS, 16285695},
             {DSI_CONN_SUPPORTED_SQL_REAL_CONVERSIONS, 16285695},
             {DSI_CONN_SUPPORTED_SQL_SMALLINT_CONVERSIONS, 16285695},
             {DSI_CONN_SUPPORTED_SQL_TINYINT_CONVERSIONS, 16285695},
             {DSI_CONN_NUMERIC_FUNCTIONS, 16777215},
             {DSI_CONN_SUPPORTED_SQL_GUID_CONVERSIONS, 31461121},
             {DSI_CONN_SUPPORTED_SQL_LONGVARCHAR_CONVERSIONS, 33289215},
             {DSI_CONN_SUPPORTED_SQL_WLONGVARCHAR_CONVERSIONS, 33289215},
             {DSI_CONN_SUPPORTED_SQL_CHAR_CONVERSIONS, 33554431},
             {DSI_CONN_SUPPORTED_SQL_VARCHAR_CONVERSIONS, 33554431},
             {DSI_CONN_SUPPORTED_SQL_WCHAR_CONVERSIONS, 33554431},
             {DSI_CONN_SUPPORTED_SQL_WVARCHAR_CONVERSIONS, 33554431}}};

        // Defaults stored as unsigned 16-bit attributes, again in ascending order of value.
        // DSI_CONN_TXN_CAPABLE has to stay in this table because HasTransactionSupport reads it
        // with GetUInt16Value; its 0 equals DSI_TC_NONE, so a connection with these defaults
        // reports no transaction support. DSI_CONN_MAX_SCHEMA_NAME_LEN repeats the 256 that
        // SetSchemaSupport writes.
        constexpr std::array<KeyValue<std::uint16_t>, 28> UINT16_DEFAULTS = {{{DSI_CONN_ADVANCED_CURSOR_TYPES, 0},
                                                                              {DSI_CONN_CONCAT_NULL_BEHAVIOR, 0},
                                                                              {DSI_CONN_MAX_CATALOG_NAME_LEN, 0},
                                                                              {DSI_CONN_MAX_COLUMN_NAME_LEN, 0},
                                                                              {DSI_CONN_MAX_COLUMNS_IN_GROUP_BY, 0},
                                                                              {DSI_CONN_MAX_COLUMNS_IN_INDEX, 0},
                                                                              {DSI_CONN_MAX_COLUMNS_IN_ORDER_BY, 0},
                                                                              {DSI_CONN_MAX_COLUMNS_IN_SELECT, 0},
                                                                              {DSI_CONN_MAX_COLUMNS_IN_TABLE, 0},
                                                                              {DSI_CONN_MAX_CONCURRENT_ACTIVITIES, 0},
                                                                              {DSI_CONN_MAX_CURSOR_NAME_LEN, 0},
                                                                              {DSI_CONN_MAX_PROCEDURE_NAME_LEN, 0},
                                                                              {DSI_CONN_MAX_TABLE_NAME_LEN, 0},
                                                                              {DSI_CONN_MAX_TABLES_IN_SELECT, 0},
                                                                              {DSI_CONN_MAX_USER_NAME_LEN, 0},
                                                                              {DSI_CONN_NON_NULLABLE_COLUMNS, 0},
                                                                              {DSI_CONN_TXN_CAPABLE, 0},
                                                                              {DSI_CONN_SHOULD_COMPRESS, 0},
                                                                              {DSI_CONN_CATALOG_LOCATION, 1},
                                                                              {DSI_CONN_CURSOR_COMMIT_BEHAVIOR, 1},
                                                                              {DSI_CONN_CURSOR_ROLLBACK_BEHAVIOR, 1},
                                                                              {DSI_CONN_NULL_COLLATION, 1},
                                                                              {DSI_CONN_CORRELATION_NAME, 2},
                                                                              {DSI_CONN_GROUP_BY, 2},
                                                                              {DSI_CONN_QUOTED_IDENTIFIER_CASE, 3},
                                                                              {DSI_CONN_IDENTIFIER_CASE, 4},
                                                                              {DSI_CONN_MAX_IDENTIFIER_LEN, 255},
                                                                              {DSI_CONN_MAX_SCHEMA_NAME_LEN, 256}}};

        // A table of one row, kept in the same form as the others so that it enters the size check
        // and gets its own loop with the signed 32-bit factory.
        constexpr std::array<KeyValue<std::int32_t>, 1> INT32_DEFAULTS = {{{DSI_CONN_ANSI_APP, 0}}};

        // These two are signed, unlike the rows of UINT16_DEFAULTS, so they must be stored with
        // the Int16 factory and not the UInt16 one.
        constexpr std::array<KeyValue<std::int16_t>, 2> INT16_DEFAULTS = {
            {{DSI_CONN_ODBC_SQL_CONFORMANCE, 1}, {DSI_CONN_REFRESH_MODEL, 1}}};

        // Native-width values, held as 64 bits in the table and handed to the UIntNative factory.
        constexpr std::array<KeyValue<std::uint64_t>, 2> UINT_NATIVE_DEFAULTS = {
            {{DSI_CONN_QUIET_MODE, 0}, {DSI_CONN_CURSOR_SENSITIVITY, 0}}};

        // Text defaults, held as pointers to literals so that the table can be constexpr; the
        // drovo_wstring objects are built only when the rows are stored. Readers compare the "Y"
        // and "N" flags exactly, so their case matters. The "Y" for DSI_CONN_DATA_SOURCE_READ_ONLY
        // is enough to make IsReadOnly return true, although the access mode defaults to 0.
        constexpr std::array<KeyValue<const char16_t*>, 28> WSTRING_DEFAULTS = {
            {{DSI_CONN_CURRENT_CATALOG, u""},
             {DSI_CONN_KEYWORDS, u""},
             {DSI_CONN_PROCEDURE_TERM, u""},
             {DSI_CONN_SERVER_NAME, u""},
             {DSI_CONN_SPECIAL_CHARACTERS, u""},
             {DSI_CONN_USER_NAME, u""},
             {DSI_CONN_CATALOG_NAME_SEPARATOR, u"."},
             {DSI_CONN_DBMS_VER, u"00.00.0000"},
             {DSI_CONN_OUTER_JOINS, u"F"},
             {DSI_CONN_INTEGRITY, u"N"},
             {DSI_CONN_MAX_ROW_SIZE_INCLUDES_LONG, u"N"},
             {DSI_CONN_MULT_RESULT_SETS, u"N"},
             {DSI_CONN_ORDER_BY_COLUMNS_IN_SELECT, u"N"},
             {DSI_CONN_PROCEDURES, u"N"},
             {DSI_CONN_ROW_UPDATES, u"N"},
             {DSI_CONN_DBMS_NAME, u"TEXT"},
             {DSI_CONN_ACCESSIBLE_PROCEDURES, u"Y"},
             {DSI_CONN_ACCESSIBLE_TABLES, u"Y"},
             {DSI_CONN_CATALOG_NAME, u"Y"},
             {DSI_CONN_COLUMN_ALIAS, u"Y"},
             {DSI_CONN_DATA_SOURCE_READ_ONLY, u"Y"},
             {DSI_CONN_DESCRIBE_PARAMETER, u"Y"},
             {DSI_CONN_EXPRESSIONS_IN_ORDERBY, u"Y"},
             {DSI_CONN_LIKE_ESCAPE_CLAUSE, u"Y"},
             {DSI_CONN_MULTIPLE_ACTIVE_TXN, u"Y"},
             {DSI_CONN_CATALOG_TERM, u"catalog"},
             {DSI_CONN_SCHEMA_TERM, u"schema"},
             {DSI_CONN_TABLE_TERM, u"table"}}};

        // Connection properties that start as copies of driver properties.
        constexpr std::array<KeyValue<DSIDriverPropertyKey>, 10> DRIVER_COPIES = {
            {{DSI_CONN_DRIVER_NAME, DSI_DRIVER_DRIVER_NAME},
             {DSI_CONN_DRIVER_VER, DSI_DRIVER_DRIVER_VER},
             {DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, DSI_DRIVER_KEEP_NUMSTRING_LEADING_ZERO},
             {DSI_CONN_PAD_LEADING_INTERVAL_FIELD, DSI_DRIVER_PAD_LEADING_INTERVAL_FIELD},
             {DSI_CONN_KEEP_TIMESTAMPSTRING_FRACTION_ZERO, DSI_DRIVER_KEEP_TIMESTAMPSTRING_FRACTION_ZERO},
             {DSI_CONN_KEEP_TIMESTRING_FRACTION_ZERO, DSI_DRIVER_KEEP_TIMESTRING_FRACTION_ZERO},
             {DSI_CONN_TRUNCATE_NUMSTRING_ZERO, DSI_DRIVER_TRUNCATE_NUMSTRING_ZERO},
             {DSI_CONN_ENABLE_DEFAULT_ENCODING_FOR_BINARY_CONVERSION,
              DSI_DRIVER_ENABLE_DEFAULT_ENCODING_FOR_BINARY_CONVERSION},
             {DSI_CONN_STRING_DATA_ENCODING, DSI_DRIVER_DEFAULT_CHAR_ENCODING},
             {DSI_CONN_WIDE_STRING_DATA_ENCODING, DSI_DRIVER_DEFAULT_WCHAR_ENCODING}}};

        // Keys whose default is computed below rather than taken from a table.
        constexpr std::size_t COMPUTED_DEFAULT_COUNT = 6;

        // The sum is 109 + 28 + 1 + 2 + 2 + 28 + 10 + 6 = 186, which must equal DSI_CONN_MAX. Only
        // counts are compared, not keys: a key listed twice would make up for one left out, so
        // check that a new key is in exactly one place. When a computed default is added to or
        // removed from SetDefaultProperties, COMPUTED_DEFAULT_COUNT has to change by hand.
        static_assert(UINT32_DEFAULTS.size() + UINT16_DEFAULTS.size() + INT32_DEFAULTS.size() + INT16_DEFAULTS.size() +
                              UINT_NATIVE_DEFAULTS.size() + WSTRING_DEFAULTS.size() + DRIVER_COPIES.size() +
                              COMPUTED_DEFAULT_COUNT ==
                          static_cast<std::size_t>(DSI_CONN_MAX),
                      "every connection property has one default");

        // The collation every column has unless the data store names another.
        constexpr const char16_t* DEFAULT_COLLATION_NAME = u"BINARY";

        // Builds the collation name as encoding, underscore, collation. With an encoding name of
        // "UTF-8", for example, the result is "UTF-8_BINARY"; without a usable encoding name it is
        // plain "BINARY".
        drovo_wstring GetCollationSequence()
        {
            // The encoding is asked for on each call and not cached, so the result reflects the
            // setting at the moment the defaults are applied.
            const char* encodingName = Support::ICUUtils::GetEncoding(drovo_wstring::GetDatabaseWCharEncoding());
            const drovo_wstring collation(DEFAULT_COLLATION_NAME);
            // The null test has to come first, because the second test reads the first character.
            if ((nullptr == encodingName) || ('\0' == encodingName[0]))
            {
                // Returning early keeps a leading underscore out of the name when there is nothing
                // to put before it.
                return collation;
            }
            // The encoding name is a narrow string, so it is converted to drovo_wstring before it
            // is joined to the wide parts.
            return drovo_wstring(encodingName) + drovo_wstring(u"_") + collation;
        }
    }

    // Writes every default unconditionally, so values set earlier on the connection under these
    // keys are lost. It can be run again on the same connection, and then picks up the driver
    // properties and encodings as they are at that time.
    void DSIConnDefaultProperties::SetDefaultProperties(IConnection* in_connection, IDriver* in_driver)
    {
        // Both pointers are checked before the first write, so a null driver is caught here and
        // not after the connection has been partly filled.
        DROVO_ASSERT(nullptr != in_connection);
        DROVO_ASSERT(nullptr != in_driver);

        // These four calls set groups of related properties, but the tables below write the same
        // keys again and have the last word. Changing a flag here alone therefore has no lasting
        // effect: SetCatalogSupport with false would store "N", an empty term and usage 0, and the
        // loops would put back "Y", "catalog" and 31.
        DSIPropertyUtilities::SetCatalogSupport(in_connection, true);
        // Likewise, passing false here would store "N" only until WSTRING_DEFAULTS puts "Y" back.
        DSIPropertyUtilities::SetReadOnly(in_connection, true);
        DSIPropertyUtilities::SetSchemaSupport(in_connection, true);
        // Leaves the procedure term empty and procedures at "N", so HasStoredProcedureSupport is
        // false by default. To change that, edit both rows in WSTRING_DEFAULTS along with this
        // call.
        DSIPropertyUtilities::SetStoredProcedureSupport(in_connection, false);

        // The tables repeat the values the four calls above stored, so that each table states
        // the whole default of its keys.
        for (const auto& entry : UINT32_DEFAULTS)
        {
            // Each row gets a newly made attribute. The factory must match the table's type, since
            // later readers use typed getters such as GetUInt32Value.
            in_connection->SetProperty(entry.m_key, AttributeData::MakeNewAttributeDataFromUInt32(entry.m_value));
        }
        for (const auto& entry : UINT16_DEFAULTS)
        {
            // Stored as 16 bits because these keys are read back with the 16-bit getter, as
            // HasTransactionSupport does.
            in_connection->SetProperty(entry.m_key, AttributeData::MakeNewAttributeDataFromUInt16(entry.m_value));
        }
        for (const auto& entry : INT32_DEFAULTS)
        {
            in_connection->SetProperty(entry.m_key, AttributeData::MakeNewAttributeDataFromInt32(entry.m_value));
        }
        for (const auto& entry : INT16_DEFAULTS)
        {
            in_connection->SetProperty(entry.m_key, AttributeData::MakeNewAttributeDataFromInt16(entry.m_value));
        }
        for (const auto& entry : UINT_NATIVE_DEFAULTS)
        {
            in_connection->SetProperty(entry.m_key, AttributeData::MakeNewAttributeDataFromUIntNative(entry.m_value));
        }
        for (const auto& entry : WSTRING_DEFAULTS)
        {
            // The literal is turned into a drovo_wstring here, so the attribute is made from a
            // string object and not from a raw pointer.
            in_connection->SetProperty(entry.m_key,
                                       AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(entry.m_value)));
        }

        // The first of the six computed defaults that COMPUTED_DEFAULT_COUNT stands for. This one
        // cannot sit in a constexpr table because it depends on the encoding found at run time.
        in_connection->SetProperty(DSI_CONN_COLLATION_SEQ,
                                   AttributeData::MakeNewAttributeDataFromWString(GetCollationSequence()));
        // The value is a single double-quote character; the backslash belongs to the C++ literal.
        in_connection->SetProperty(DSI_CONN_IDENTIFIER_QUOTE_CHAR,
                                   AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"\"")));
        // The value is a single backslash, written twice only because of C++ escaping.
        in_connection->SetProperty(DSI_CONN_SEARCH_PATTERN_ESCAPE,
                                   AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"\\")));
        in_connection->SetProperty(DSI_CONN_CONNECTION_STRING,
                                   AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"")));
        in_connection->SetProperty(DSI_CONN_TRANSLATE_LIB,
                                   AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"")));
        // The process-wide application encoding at this moment, narrowed explicitly because the
        // attribute is a signed 16-bit one. A later change of the process setting does not reach a
        // connection that already holds its copy.
        in_connection->SetProperty(DSI_CONN_APP_CHAR_ENCODING,
                                   AttributeData::MakeNewAttributeDataFromInt16(
                                       static_cast<std::int16_t>(drovo_wstring::GetAppCharEncoding())));

        // Here m_value is a driver key, so the stored type and value are whatever the driver
        // holds. The driver must already have all ten properties, because the result of
        // GetProperty is used straight away.
        for (const auto& entry : DRIVER_COPIES)
        {
            // Clone gives the connection an attribute of its own, so the connection and the driver
            // do not share one object and later changes on either side stay apart.
            in_connection->SetProperty(entry.m_key, in_driver->GetProperty(entry.m_value)->Clone());
        }
    }
}
