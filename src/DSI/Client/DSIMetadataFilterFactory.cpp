/*
 * Turns the positional arguments of a catalog call into filters. PopulateDSIMetadataFilterList
 * fetches the ODBC version and the filter factory from the connection, then runs a FilterCreator,
 * which walks the arguments with a single cursor and a fixed recipe per metadata table. Each step
 * of a recipe uses up one argument, whether or not a filter comes of it, so the steps must stay in
 * the order of the arguments. The finished filters move to the caller's list only after the whole
 * recipe has succeeded.
 */
#include "DSI/Client/DSIMetadataFilterFactory.h"

#include "DSI/Client/DSIMetadataTableID.h"
#include "DSI/Client/DSIOutputMetadataColumnTag.h"
#include "DSI/Client/IsNullOrEmptyMetadataFilter.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        // The environment property holding the application's ODBC version, and its ODBC 2 value.
        constexpr std::int32_t ENV_ODBC_VERSION_PROPERTY = 3;
        // The version is compared with this value alone, and only for the catalog argument of the
        // tables list.
        constexpr std::int32_t ODBC_VERSION_2 = 2;
        // Table ids beyond the ODBC ones belong to other client types; they make no filters here.
        constexpr std::int32_t LAST_RESERVED_TABLE_ID = 21;

        // The state of one population run: reads the arguments strictly in order and makes each
        // argument's filter through the connection's factory.
        class FilterCreator
        {
        public:
            // The two strings are kept as references and the parameters as iterators, so all three
            // must outlive the creator and the vector must not change while it runs.
            FilterCreator(std::int32_t in_tableId, const drovo_wstring& in_escapeChar,
                          const drovo_wstring& in_identifierQuoteChar, IConnection* in_connection,
                          std::int32_t in_odbcVersion, DSIMetadataFilterFactory* in_factory, bool in_isMetadataId,
                          const std::vector<Variant>& in_parameters)
                : m_tableID(in_tableId), m_escapeChar(in_escapeChar), m_identifierQuoteChar(in_identifierQuoteChar),
                  m_connection(in_connection), m_odbcVersion(in_odbcVersion), m_factory(in_factory),
                  m_isMetadataId(in_isMetadataId), m_cursor(in_parameters.begin()), m_end(in_parameters.end())
            {
            }

            DSIMetadataFilterList& CreateFilters();

        private:
            // Looks at the next argument without using it up, so a caller can choose a filter kind
            // first. Each read passes through here, which makes this the one place where a list
            // that is too short is noticed.
            const Variant& Peek()
            {
                if (m_cursor == m_end)
                {
                    DROVO_THROW(DSIException(DSIMessage::CatFnTooFewFilters));
                }
                return *m_cursor;
            }

            const Variant& Consume()
            {
                const Variant& value = Peek();
                // Only the iterator moves; the reference taken above still points at its element
                // in the parameter vector.
                ++m_cursor;
                return value;
            }

            void Add(AutoPtr<DSIMetadataFilter> in_filter) { m_filters.push_back(std::move(in_filter)); }

            // An empty string and a null one mean different things here. An empty, non-null name
            // asks for rows whose catalog or schema is itself null or empty and gets its own
            // filter class, while null goes on to the usual path as a null filter value. The empty
            // case is settled before m_isMetadataId is looked at, so it applies in identifier mode
            // too.
            void CatalogOrSchema(std::int32_t in_tag, bool in_isPattern)
            {
                // The argument is only peeked at, because Ordinary or Pattern will consume it;
                // consuming it here as well would shift all later arguments by one.
                const drovo_wstring& value = Peek().GetWStringValue();
                if (!value.IsNull() && (0 == value.GetLength()))
                {
                    Consume();
                    Add(m_factory->MakeNewIsNullOrEmptyMetadataFilter(m_connection, m_tableID, in_tag, true));
                    return;
                }
                if (in_isPattern)
                {
                    Pattern(in_tag);
                }
                else
                {
                    Ordinary(in_tag);
                }
            }

            // A name argument that is no pattern. When m_isMetadataId is set, Ordinary and Pattern
            // both end in Identifier, so the difference between the two matters only when it is
            // off.
            void Ordinary(std::int32_t in_tag)
            {
                if (m_isMetadataId)
                {
                    Identifier(in_tag);
                    return;
                }
                const drovo_wstring value = Consume().GetWStringValue();
                Add(m_factory->MakeNewOAMetadataFilter(value, m_escapeChar, m_identifierQuoteChar, m_tableID, in_tag,
                                                       true));
            }

            // Like Ordinary, except that outside identifier mode the value goes to the PV maker,
            // which also receives the escape character.
            void Pattern(std::int32_t in_tag)
            {
                if (m_isMetadataId)
                {
                    Identifier(in_tag);
                    return;
                }
                const drovo_wstring value = Consume().GetWStringValue();
                Add(m_factory->MakeNewPVMetadataFilter(value, m_escapeChar, m_identifierQuoteChar, m_tableID, in_tag,
                                                       true));
            }

            void Identifier(std::int32_t in_tag)
            {
                const drovo_wstring value = Consume().GetWStringValue();
                Add(m_factory->MakeNewIDMetadataFilter(value, m_escapeChar, m_identifierQuoteChar, m_tableID, in_tag,
                                                       true));
            }

            // The identifier mode is not consulted: a list such as TABLE,VIEW names table types,
            // not database objects.
            void ValueList(std::int32_t in_tag)
            {
                const drovo_wstring value = Consume().GetWStringValue();
                Add(m_factory->MakeNewVLMetadataFilter(value, m_escapeChar, m_identifierQuoteChar, m_tableID, in_tag,
                                                       true));
            }

            // Numeric arguments have no null or empty case here: a filter is made for whatever
            // number the argument holds.
            void SmallInt(std::int32_t in_tag)
            {
                const std::int16_t value = Consume().GetInt16Value();
                Add(m_factory->MakeNewSmallIntMetadataFilter(m_tableID, in_tag, value));
            }

            // Still goes through Consume, so a missing argument raises even though its value is
            // not used here.
            void Skip() { Consume(); }

            std::int32_t m_tableID;
            const drovo_wstring& m_escapeChar;
            const drovo_wstring& m_identifierQuoteChar;
            IConnection* m_connection;
            std::int32_t m_odbcVersion;
            DSIMetadataFilterFactory* m_factory;
            bool m_isMetadataId;
            std::vector<Variant>::const_iterator m_cursor;
            std::vector<Variant>::const_iterator m_end;
            DSIMetadataFilterList m_filters;
        };

        // Runs the recipe of one table. The result refers to m_filters, so it is valid only while
        // the creator lives.
        DSIMetadataFilterList& FilterCreator::CreateFilters()
        {
            // Ids 0 to 21 pass; -1 or 22 raises with the id in the message, before any argument is
            // read.
            if ((0 > m_tableID) || (LAST_RESERVED_TABLE_ID < m_tableID))
            {
                DROVO_THROW(
                    DSIException(DSIMessage::InvalidMetadataTableID,
                                 std::vector<drovo_wstring>{NumberConverter::ConvertInt32ToWString(m_tableID)}));
            }
            // Ids from the table count up to 21 are valid but have no recipe: the list comes back
            // empty and the arguments stay unread. The check also keeps such ids out of the cast
            // below.
            if (DSI_METADATA_TABLE_COUNT <= m_tableID)
            {
                return m_filters;
            }
            switch (static_cast<DSIMetadataTableID>(m_tableID))
            {
                // Needs four arguments. For an empty catalog, S%, T1 and TABLE with m_isMetadataId
                // off, the filters are IsNullOrEmpty, PV, PV and VL, in that order. With it on,
                // the middle two become ID filters and the others stay as they are. With only
                // three arguments, ValueList raises.
                case DSI_TABLES_METADATA:
                    // An ODBC 2 application's catalog is a plain name, not a pattern.
                    CatalogOrSchema(DSI_CATALOG_NAME_COLUMN_TAG, ODBC_VERSION_2 != m_odbcVersion);
                    CatalogOrSchema(DSI_SCHEMA_NAME_COLUMN_TAG, true);
                    Pattern(DSI_TABLE_NAME_COLUMN_TAG);
                    ValueList(DSI_TABLE_TYPE_COLUMN_TAG);
                    break;
                // These lists read no arguments and make no filters. The catalog that may come
                // with the schema list is picked up by the restriction generator, straight from
                // the parameters.
                case DSI_CATALOGONLY_METADATA:
                case DSI_SCHEMAONLY_METADATA:
                case DSI_TABLETYPEONLY_METADATA:
                    break;
                case DSI_TABLE_PRIVILEGES_METADATA:
                    CatalogOrSchema(DSI_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_SCHEMA_NAME_COLUMN_TAG, true);
                    Pattern(DSI_TABLE_NAME_COLUMN_TAG);
                    break;
                case DSI_COLUMNS_METADATA:
                    CatalogOrSchema(DSI_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_SCHEMA_NAME_COLUMN_TAG, true);
                    Pattern(DSI_TABLE_NAME_COLUMN_TAG);
                    Pattern(DSI_COLUMN_NAME_COLUMN_TAG);
                    break;
                // Unlike the columns list above, schema and table are plain names here; only the
                // column name may be a pattern.
                case DSI_COLUMN_PRIVILEGES_METADATA:
                    CatalogOrSchema(DSI_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_SCHEMA_NAME_COLUMN_TAG, false);
                    Ordinary(DSI_TABLE_NAME_COLUMN_TAG);
                    Pattern(DSI_COLUMN_NAME_COLUMN_TAG);
                    break;
                // Six arguments, first the primary key's table and then the foreign key's. A side
                // whose names are all null still uses up its three arguments and gets three
                // filters made with null values, so the second group starts at the fourth argument
                // either way.
                case DSI_FOREIGN_KEYS_METADATA:
                    CatalogOrSchema(DSI_PK_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_PK_SCHEMA_NAME_COLUMN_TAG, false);
                    Ordinary(DSI_PK_TABLE_NAME_COLUMN_TAG);
                    CatalogOrSchema(DSI_FK_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_FK_SCHEMA_NAME_COLUMN_TAG, false);
                    Ordinary(DSI_FK_TABLE_NAME_COLUMN_TAG);
                    break;
                case DSI_PRIMARY_KEYS_METADATA:
                    CatalogOrSchema(DSI_PK_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_PK_SCHEMA_NAME_COLUMN_TAG, false);
                    Ordinary(DSI_PK_TABLE_NAME_COLUMN_TAG);
                    break;
                // Six arguments. The two skipped ones, at index 0 and 5, are read again from the
                // same positions by the restriction generator, so a change to this order must be
                // matched there.
                case DSI_SPECIAL_COLUMNS_METADATA:
                    Skip(); // identifier type: a restriction, no filter
                    CatalogOrSchema(DSI_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_SCHEMA_NAME_COLUMN_TAG, false);
                    Ordinary(DSI_TABLE_NAME_COLUMN_TAG);
                    SmallInt(DSI_SCOPE_COLUMN_TAG);
                    Skip(); // nullable: a restriction, no filter
                    break;
                // Five arguments. The restriction generator reads the two skipped ones by
                // position, at index 3 and 4.
                case DSI_STATISTICS_METADATA:
                    CatalogOrSchema(DSI_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_SCHEMA_NAME_COLUMN_TAG, false);
                    Ordinary(DSI_TABLE_NAME_COLUMN_TAG);
                    Skip(); // unique
                    Skip(); // reserved
                    break;
                case DSI_PROCEDURES_METADATA:
                    CatalogOrSchema(DSI_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_SCHEMA_NAME_COLUMN_TAG, true);
                    Pattern(DSI_PROCEDURE_NAME_COLUMN_TAG);
                    break;
                case DSI_PROCEDURE_COLUMNS_METADATA:
                    CatalogOrSchema(DSI_CATALOG_NAME_COLUMN_TAG, false);
                    CatalogOrSchema(DSI_SCHEMA_NAME_COLUMN_TAG, true);
                    Pattern(DSI_PROCEDURE_NAME_COLUMN_TAG);
                    Pattern(DSI_COLUMN_NAME_COLUMN_TAG);
                    break;
                case DSI_TYPE_INFO_METADATA:
                    // Peeking keeps the argument for whichever branch follows. 0 asks for all
                    // types and gives no filter; 12, the code of SQL_VARCHAR, gives a
                    // small-integer filter on the data type column.
                    if (0 == Peek().GetInt16Value())
                    {
                        Skip(); // SQL_ALL_TYPES
                    }
                    else
                    {
                        SmallInt(DSI_DATA_TYPE_COLUMN_TAG);
                    }
                    break;
            }
            return m_filters;
        }
    }

    // The one maker with a default body, so a factory has to supply the others but may leave this
    // one alone. The table id has no influence on the filter made here.
    AutoPtr<DSIMetadataFilter> DSIMetadataFilterFactory::MakeNewIsNullOrEmptyMetadataFilter(IConnection* in_connection,
                                                                                            std::int32_t,
                                                                                            std::int32_t in_columnTag,
                                                                                            bool in_isWide)
    {
        return AutoPtr<DSIMetadataFilter>(new IsNullOrEmptyMetadataFilter(in_connection, in_columnTag, in_isWide));
    }

    void DSIMetadataFilterFactory::PopulateDSIMetadataFilterList(
        const std::vector<Variant>& in_parameters, std::int32_t in_tableId, const drovo_wstring& in_escapeChar,
        const drovo_wstring& in_identifierQuoteChar, bool in_isMetadataId, DSIMetadataFilterList& io_filters,
        IConnection* in_parentConnection)
    {
        DROVO_ASSERT(in_parentConnection);
        // The environment keeps the version as a signed 32-bit value (as the data engine reads it).
        const std::int32_t odbcVersion =
            in_parentConnection->GetParentEnvironment()->GetProperty(ENV_ODBC_VERSION_PROPERTY)->GetInt32Value();
        // The factory belongs to the connection, so a driver's own filter classes are used without
        // any change here. It is checked before the creator exists, since every maker call goes
        // through it.
        DSIMetadataFilterFactory* const factory = in_parentConnection->GetMetadataFilterFactory();
        if (nullptr == factory)
        {
            DROVO_THROW(DSIException(DSIMessage::GenErr1,
                                     std::vector<drovo_wstring>{drovo_wstring(
                                         u"Drovo::DSI::DSIConnection::GetMetadataFilterFactory returned NULL")}));
        }

        // The creator owns what it made until the end: a failure destroys those filters with it.
        FilterCreator creator(in_tableId, in_escapeChar, in_identifierQuoteChar, in_parentConnection, odbcVersion,
                              factory, in_isMetadataId, in_parameters);
        // This is a reference into creator, so creator must stay alive until the loop below has
        // emptied the list.
        DSIMetadataFilterList& made = creator.CreateFilters();
        for (AutoPtr<DSIMetadataFilter>& filter : made)
        {
            // Ownership passes one filter at a time, behind whatever io_filters already held.
            // Nothing is appended before CreateFilters has returned, so a missing argument cannot
            // leave half a set behind.
            io_filters.push_back(std::move(filter));
        }
    }
}
