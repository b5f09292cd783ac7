/*
 * Checks the name arguments of a catalog call before it goes to the data store, and builds the
 * default used for a null catalog name. Both public checks construct a Checker, which rejects an
 * unknown function id by exception, and then switch on the id to decide which argument position
 * holds which kind of name. The Checker looks up limits and supported features through the
 * statement's connection at the moment of each check and keeps no results. A broken rule throws at
 * once, so the order of the checks decides which diagnostic the application gets when several
 * rules are broken.
 */
#include "ODBC/CatalogFunctions/CatalogFunctionUtilities.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Properties/DSIPropertyUtilities.h"
#include "ODBC/Attributes/StatementAttributes.h"
#include "ODBC/CatalogFunctions/CatalogFunctionInfo.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/AttributeData.h"
#include "Support/Drovo.h"
#include "Support/DrovoAbort.h"

#include <sqlext.h>

#include <iterator>

namespace Drovo::ODBC
{
    namespace
    {
        // Works in place, left to right, in one pass over the text. in_find must hold at least one
        // character, because the scan moves on by what it finds and inserts.
        void ReplaceAll(std::u16string& io_text, const std::u16string& in_find, const std::u16string& in_replacement)
        {
            std::size_t position = 0;
            while (std::u16string::npos != (position = io_text.find(in_find, position)))
            {
                io_text.replace(position, in_find.size(), in_replacement);
                // Continues behind the inserted text. With "\" replaced by "\\", a search
                // restarted at the match would find the backslash just written and grow the text
                // without end.
                position += in_replacement.size();
            }
        }
    }

    // With the escape "\", the name "A\_B" first becomes "A\\_B" and then "A\\\_B", a pattern in
    // which both the backslash and the underscore stand for themselves.
    std::u16string CatalogFunctionUtilities::EscapePattern(const std::u16string& in_text,
                                                           const std::u16string& in_escape)
    {
        std::u16string result = in_text;
        // Doubling first: the escapes added for "%" and "_" must not be doubled again.
        ReplaceAll(result, in_escape, in_escape + in_escape);
        ReplaceAll(result, u"%", in_escape + u"%");
        ReplaceAll(result, u"_", in_escape + u"_");
        return result;
    }

    // The default comes from the driver-wide semantics, which get the function id as a 16-bit
    // value and the data-store statement. The flag in_isPattern must say how the catalog argument
    // will be read for this function, since it decides whether the text is escaped.
    Support::drovo_wstring CatalogFunctionUtilities::GetFilterForNullCatalog(std::int32_t in_catalogFunctionId,
                                                                             Statement& in_statement, bool in_isPattern)
    {
        const Support::drovo_wstring filter = Driver::GetDriver()->GetSemantics().GetNullCatalogFilter(
            static_cast<std::uint16_t>(in_catalogFunctionId), &in_statement.GetDSIStatement());
        // A null or empty default goes back unchanged, so null stays distinguishable from empty
        // for the caller. A name that is not read as a pattern must not be escaped either: the
        // added characters would count as part of the name.
        if (filter.IsNull() || (0 == filter.GetLength()) || !in_isPattern)
        {
            return filter;
        }
        const Support::AttributeData* escapeCharAttr =
            in_statement.GetParentConnection()->GetInfoProperty(SQL_SEARCH_PATTERN_ESCAPE);
        // Both the property and its text are required here, unlike in SearchPatternEscape below,
        // which turns a missing escape into an empty string.
        DROVO_ASSERT(escapeCharAttr);
        const Support::drovo_wstring* escapeChar = escapeCharAttr->GetWStringValue();
        DROVO_ASSERT(escapeChar);
        return Support::drovo_wstring(EscapePattern(filter.GetAsPlatformWString(), escapeChar->GetAsPlatformWString()));
    }
}

namespace Drovo::ODBC
{
    namespace
    {
        using Support::drovo_wstring;

        // The enumerators double as indexes into NAME_KINDS. They are separate from
        // CatalogArgumentKind, whose values have gaps (0, 1, 2, 5, 10) and serve to look up
        // whether an argument is a pattern.
        enum class NameKind
        {
            CATALOG,
            SCHEMA,
            TABLE,
            PROCEDURE,
            COLUMN
        };

        // Ties a kind of name to the SQLGetInfo type that reports its maximum length and to the
        // message raised when a name exceeds it.
        struct NameKindRow
        {
            NameKind m_kind;
            SQLUSMALLINT m_maxLengthInfo;
            ODBCMessage m_tooLong;
        };

        // The rows must stand in the order of the NameKind enumerators, since RowOfKind picks them
        // by position: PROCEDURE has the value 3 and so must be the fourth row.
        constexpr NameKindRow NAME_KINDS[] = {
            {NameKind::CATALOG, SQL_MAX_CATALOG_NAME_LEN, ODBCMessage::CatalogNameTooLong},
            {NameKind::SCHEMA, SQL_MAX_SCHEMA_NAME_LEN, ODBCMessage::SchemaNameTooLong},
            {NameKind::TABLE, SQL_MAX_TABLE_NAME_LEN, ODBCMessage::TableNameTooLong},
            {NameKind::PROCEDURE, SQL_MAX_PROCEDURE_NAME_LEN, ODBCMessage::ProcNameTooLong},
            {NameKind::COLUMN, SQL_MAX_COLUMN_NAME_LEN, ODBCMessage::ColumnNameTooLong},
        };
        // Holds the table to one row for each of the five kinds. It counts the rows and does not
        // notice two of them in the wrong order.
        static_assert(std::size(NAME_KINDS) == 5);

        // The index is not range-checked, so in_kind has to be one of the declared enumerators.
        const NameKindRow& RowOfKind(NameKind in_kind)
        {
            return NAME_KINDS[static_cast<std::size_t>(in_kind)];
        }

        // The checks of one call: its statement, function, arguments and metadata-identifier flag.
        class Checker
        {
        public:
            // Keeps references to the statement and the argument vector, so both must outlive the
            // Checker. The table id looked up in the body is dropped; the lookup is made for the
            // exception it raises, which comes before the switches of the public methods can reach
            // their DROVO_ABORT.
            Checker(Statement& in_statement, std::int32_t in_functionId,
                    const std::vector<Support::Variant>& in_arguments, bool in_isMetadataId)
                : m_statement(in_statement), m_functionId(in_functionId), m_arguments(in_arguments),
                  m_isMetadataId(in_isMetadataId)
            {
                // An identifier outside the table is an internal error (HY000), not a reason to end
                // the process.
                CatalogFunctionInfo::GetDSIMetadataTableIdForCatalogFunctionId(in_functionId);
            }

            // An index past the end throws std::out_of_range through at(), but the callers state
            // the needed count with RequireArguments first. The result can be a null string, so
            // users test IsNull before reading the text.
            const drovo_wstring& Name(std::size_t in_index) const { return m_arguments.at(in_index).GetWStringValue(); }

            // Lets a name that is not null pass, and otherwise decides by kind. Apart from the
            // table name, a null is refused just in metadata-identifier mode, where the name is an
            // identifier and not an optional filter.
            void CheckNull(std::size_t in_index, NameKind in_kind) const
            {
                const drovo_wstring& name = Name(in_index);
                if (!name.IsNull())
                {
                    return;
                }
                switch (in_kind)
                {
                    case NameKind::CATALOG:
                        // "Y" for SQL_CATALOG_NAME means that the data source has catalog names.
                        // Without them a null catalog is the natural argument even in identifier
                        // mode.
                        if (m_isMetadataId && IsInfoText(SQL_CATALOG_NAME, u"Y"))
                        {
                            DROVO_THROW(MakeError(ODBCMessage::InvalidNullCatalogName));
                        }
                        return;
                    case NameKind::SCHEMA:
                        // The same exemption for a data source without schemas, asked of the
                        // data-store connection here and not through an info value.
                        if (m_isMetadataId && DSI::DSIPropertyUtilities::HasSchemaSupport(&DataStoreConnection()))
                        {
                            DROVO_THROW(MakeError(ODBCMessage::InvalidNullSchemaName));
                        }
                        return;
                    case NameKind::TABLE:
                        // Refused in either mode. Functions that accept a null table name, such as
                        // CATALOG_TABLES outside identifier mode, therefore have to skip this
                        // check themselves.
                        DROVO_THROW(MakeError(ODBCMessage::InvalidNullTableName));
                    case NameKind::COLUMN:
                        if (m_isMetadataId)
                        {
                            DROVO_THROW(MakeError(ODBCMessage::InvalidNullColumnName));
                        }
                        return;
                    case NameKind::PROCEDURE:
                        if (m_isMetadataId)
                        {
                            DROVO_THROW(MakeError(ODBCMessage::InvalidNullProcName));
                        }
                        return;
                }
            }

            // in_argumentId: the identifier in the pattern map (-1: not a pattern argument).
            void CheckLength(std::size_t in_index, NameKind in_kind, std::int32_t in_argumentId) const
            {
                // The map is asked with the function id as well, because the same kind of argument
                // may be a pattern for one function and a plain name for another.
                const bool isPattern =
                    (in_argumentId >= 0) && CatalogFunctionInfo::IsPatternArgument(m_functionId, in_argumentId);
                CheckLengthAs(in_index, in_kind, isPattern);
            }

            // For callers that know themselves whether the argument is a pattern. With a limit of
            // 5 and the escape "\", the text "ab\_cd%" passes as a pattern, since it counts 5
            // characters, but is too long as an identifier, where all 7 count.
            void CheckLengthAs(std::size_t in_index, NameKind in_kind, bool in_isPattern) const
            {
                const NameKindRow& row = RowOfKind(in_kind);
                const Support::AttributeData* maximum = Connection().GetInfoProperty(row.m_maxLengthInfo);
                // ODBC reports 0 when there is no maximum or it is unknown. A missing property is
                // treated alike, and the length is then not checked.
                const std::size_t limit = (nullptr == maximum) ? 0 : maximum->GetUInt16Value();
                if (0 == limit)
                {
                    return;
                }
                const drovo_wstring& name = Name(in_index);
                const std::u16string text = name.IsNull() ? std::u16string() : name.GetAsPlatformWString();
                // Identifier mode overrules the pattern flag, so wildcards and escapes count in
                // full there. In pattern mode the escape is fetched and tested even for an empty
                // name, so an escape that is not one character raises its own error here.
                const std::size_t length = (!m_isMetadataId && in_isPattern)
                                               ? CatalogFunctionUtilities::GetPatternLength(text, SearchPatternEscape())
                                               : text.size();
                // A name exactly as long as the limit passes.
                if (length > limit)
                {
                    DROVO_THROW(MakeError(row.m_tooLong, {name}));
                }
            }

            // A name counts as given when it is not empty and, with in_allWildcard, not a lone "%".
            void CheckSupported(std::size_t in_index, NameKind in_kind, bool in_allWildcard) const
            {
                const drovo_wstring& name = Name(in_index);
                const std::u16string text = name.IsNull() ? std::u16string() : name.GetAsPlatformWString();
                // A lone "%" matches everything and so restricts nothing, which makes it as good
                // as no name where the argument is a pattern. Where it is not, "%" is a real name
                // and counts as given.
                const bool isGiven = !text.empty() && !(in_allWildcard && (u"%" == text));
                if (!isGiven)
                {
                    return;
                }
                // Catalogs and schemas are the two kinds with a support test; a name of another
                // kind passes through both conditions untouched.
                if ((NameKind::CATALOG == in_kind) &&
                    !DSI::DSIPropertyUtilities::HasCatalogSupport(&DataStoreConnection()))
                {
                    DROVO_THROW(MakeError(ODBCMessage::CatalogNameNotSupported));
                }
                if ((NameKind::SCHEMA == in_kind) &&
                    !DSI::DSIPropertyUtilities::HasSchemaSupport(&DataStoreConnection()))
                {
                    DROVO_THROW(MakeError(ODBCMessage::SchemaNotSupported));
                }
            }

            // Needed because the catalog argument of SQLTables is read differently for ODBC 2
            // applications. The version is a property of the parent environment; without an
            // environment or a version the application counts as not ODBC 2.
            bool IsODBC2Application() const
            {
                DSI::IEnvironment* environment = DataStoreConnection().GetParentEnvironment();
                const Support::AttributeData* version =
                    (nullptr == environment) ? nullptr : environment->GetProperty(DSI::DSI_ENV_ODBC_VERSION);
                return (nullptr != version) && (SQL_OV_ODBC2 == version->GetInt32Value());
            }

            // Sets a minimum, so extra arguments are accepted. It has to come before the first
            // access by position.
            void RequireArguments(std::size_t in_count) const { DROVO_ASSERT(in_count <= m_arguments.size()); }

            bool IsMetadataId() const { return m_isMetadataId; }

        private:
            // The return type is qualified because the method's own name hides the class inside
            // Checker. The parent is dereferenced without a test, so the statement must belong to
            // a connection.
            ODBC::Connection& Connection() const { return *m_statement.GetParentConnection(); }
            DSI::IConnection& DataStoreConnection() const { return Connection().GetDSIConnection(); }

            // Compares the whole text exactly, case included. A missing property or text gives
            // false.
            bool IsInfoText(SQLUSMALLINT in_infoType, const char16_t* in_text) const
            {
                const Support::AttributeData* value = Connection().GetInfoProperty(in_infoType);
                const drovo_wstring* text = (nullptr == value) ? nullptr : value->GetWStringValue();
                return (nullptr != text) && (in_text == text->GetAsPlatformWString());
            }

            // Falls back to an empty string, which GetPatternLength refuses with
            // InvalidSearchPatternEscape, so a missing escape ends in a diagnostic and not in a
            // null access.
            std::u16string SearchPatternEscape() const
            {
                const Support::AttributeData* value = Connection().GetInfoProperty(SQL_SEARCH_PATTERN_ESCAPE);
                const drovo_wstring* text = (nullptr == value) ? nullptr : value->GetWStringValue();
                return ((nullptr == text) || text->IsNull()) ? std::u16string() : text->GetAsPlatformWString();
            }

            Statement& m_statement;
            std::int32_t m_functionId;
            const std::vector<Support::Variant>& m_arguments;
            bool m_isMetadataId;
        };

        // The three name arguments catalog, schema, table (or procedure) of most functions.
        void CheckCatalogSchemaNulls(const Checker& in_check, std::size_t in_first)
        {
            // The schema has to follow the catalog directly. Foreign keys use this with 0 and 3
            // for their two tables, and special columns with 1.
            in_check.CheckNull(in_first, NameKind::CATALOG);
            in_check.CheckNull(in_first + 1, NameKind::SCHEMA);
        }
    }

    // With the escape "\", "a\_b%" counts 3: "a", the pair "\_" and "b", while "%" adds nothing
    // because it can match no characters at all. A bare "_" counts 1, since it stands for exactly
    // one character.
    std::size_t CatalogFunctionUtilities::GetPatternLength(const std::u16string& in_pattern,
                                                           const std::u16string& in_escape)
    {
        // Tested before the first character is read, which an empty escape would not have.
        if (1 != in_escape.size())
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidSearchPatternEscape));
        }
        const char16_t escape = in_escape[0];
        std::size_t count = 0;
        for (std::size_t i = 0; i < in_pattern.size(); ++i)
        {
            const char16_t c = in_pattern[i];
            if (escape == c)
            {
                // An escape character starts a sequence just in front of itself, "%" or "_".
                // Before another character, or at the end of the text, it counts as an ordinary
                // character, so "\x" counts 2.
                const bool escapesNext =
                    (i + 1 < in_pattern.size()) &&
                    ((escape == in_pattern[i + 1]) || (u'%' == in_pattern[i + 1]) || (u'_' == in_pattern[i + 1]));
                // Skips the second half of the pair. Otherwise the escape in "\\%" would be paired
                // with the "%" behind it, and the wildcard would be counted.
                i += escapesNext ? 1 : 0;
                ++count;
            }
            else if (u'%' != c)
            {
                ++count;
            }
        }
        return count;
    }

    // In the cases with names, the argument count is settled first and nulls are tested before
    // lengths for the same name. Every case returns, so the code behind the switch is reached when
    // no case matched.
    void CatalogFunctionUtilities::ValidateParametersForCatalogFunction(
        Statement& in_statement, std::int32_t in_catalogFunctionId, const std::vector<Support::Variant>& in_arguments,
        bool in_isMetadataId)
    {
        const Checker check(in_statement, in_catalogFunctionId, in_arguments, in_isMetadataId);
        const auto id = static_cast<CatalogFunctionId>(in_catalogFunctionId);
        switch (id)
        {
            case CATALOG_TABLES:
            case CATALOG_TABLE_PRIVILEGES:
                check.RequireArguments(3);
                CheckCatalogSchemaNulls(check, 0);
                // A null table name means no filter outside identifier mode. CheckNull would
                // refuse it in either mode, hence the condition around the call.
                if (in_isMetadataId)
                {
                    check.CheckNull(2, NameKind::TABLE);
                }
                // The catalog argument of SQLTables is a pattern unless the application is ODBC 2.
                // The pattern map is keyed by function and argument and knows nothing of the
                // version, so the answer is given directly here.
                if (CATALOG_TABLES == id)
                {
                    check.CheckLengthAs(0, NameKind::CATALOG, !check.IsODBC2Application());
                }
                else
                {
                    check.CheckLength(0, NameKind::CATALOG, ARG_CATALOG_NAME);
                }
                check.CheckLength(1, NameKind::SCHEMA, ARG_SCHEMA_NAME);
                check.CheckLength(2, NameKind::TABLE, ARG_TABLE_NAME);
                return;
            case CATALOG_TABLES_CATALOGS:
            case CATALOG_TABLES_SCHEMAS:
            case CATALOG_TABLES_TABLE_TYPES:
                // These special forms of SQLTables list catalogs, schemas or table types. The
                // exact argument count is the one thing checked for them.
                DROVO_ASSERT(4 == in_arguments.size());
                return;
            case CATALOG_COLUMNS:
            case CATALOG_COLUMN_PRIVILEGES:
                check.RequireArguments(4);
                CheckCatalogSchemaNulls(check, 0);
                // For SQLColumns a null table means no filter, but column privileges need a table
                // in either mode. The column check can stand beside it because CheckNull itself
                // lets a null column pass outside identifier mode.
                if (in_isMetadataId || (CATALOG_COLUMN_PRIVILEGES == id))
                {
                    check.CheckNull(2, NameKind::TABLE);
                    check.CheckNull(3, NameKind::COLUMN);
                }
                check.CheckLength(0, NameKind::CATALOG, ARG_CATALOG_NAME);
                check.CheckLength(1, NameKind::SCHEMA, ARG_SCHEMA_NAME);
                check.CheckLength(2, NameKind::TABLE, ARG_TABLE_NAME);
                check.CheckLength(3, NameKind::COLUMN, ARG_COLUMN_NAME);
                return;
            case CATALOG_FOREIGN_KEYS:
                check.RequireArguments(6);
                CheckCatalogSchemaNulls(check, 0);
                // Positions 0 to 2 name one table and 3 to 5 the other. In identifier mode both
                // table names are required; otherwise one of them is enough, and the call is
                // refused when both are null.
                if (in_isMetadataId)
                {
                    check.CheckNull(2, NameKind::TABLE);
                    check.CheckNull(5, NameKind::TABLE);
                }
                else if (check.Name(2).IsNull() && check.Name(5).IsNull())
                {
                    DROVO_THROW(MakeError(ODBCMessage::InvalidNullTableName));
                }
                check.CheckLength(0, NameKind::CATALOG, 29);
                check.CheckLength(1, NameKind::SCHEMA, 30);
                check.CheckLength(2, NameKind::TABLE, 31);
                // The second table's null checks come after the first table's lengths, so an
                // overlong first name is reported ahead of a null second catalog or schema.
                CheckCatalogSchemaNulls(check, 3);
                check.CheckLength(3, NameKind::CATALOG, 34);
                check.CheckLength(4, NameKind::SCHEMA, 35);
                check.CheckLength(5, NameKind::TABLE, 36);
                return;
            case CATALOG_PRIMARY_KEYS:
            case CATALOG_STATISTICS:
            case CATALOG_SPECIAL_COLUMNS:
            {
                // Special columns has another argument in front of the names, which moves catalog,
                // schema and table to positions 1 to 3 and raises the required count to 4.
                const std::size_t first = (CATALOG_SPECIAL_COLUMNS == id) ? 1 : 0;
                check.RequireArguments(first + 3);
                CheckCatalogSchemaNulls(check, first);
                check.CheckNull(first + 2, NameKind::TABLE);
                // The names are plain for these three functions in either mode, so a "%" counts
                // toward the length like any other character.
                check.CheckLengthAs(first, NameKind::CATALOG, false);
                check.CheckLengthAs(first + 1, NameKind::SCHEMA, false);
                check.CheckLengthAs(first + 2, NameKind::TABLE, false);
                return;
            }
            case CATALOG_PROCEDURES:
            case CATALOG_PROCEDURE_COLUMNS:
                // Procedure columns takes a column name as a fourth argument, which is also why
                // its column checks below are conditional.
                check.RequireArguments((CATALOG_PROCEDURES == id) ? 3 : 4);
                CheckCatalogSchemaNulls(check, 0);
                // A null procedure name passes here unless the mode is identifier mode; CheckNull
                // makes that distinction.
                check.CheckNull(2, NameKind::PROCEDURE);
                if (CATALOG_PROCEDURE_COLUMNS == id)
                {
                    check.CheckNull(3, NameKind::COLUMN);
                }
                check.CheckLength(0, NameKind::CATALOG, ARG_CATALOG_NAME);
                check.CheckLength(1, NameKind::SCHEMA, ARG_SCHEMA_NAME);
                check.CheckLength(2, NameKind::PROCEDURE, ARG_PROCEDURE_NAME);
                if (CATALOG_PROCEDURE_COLUMNS == id)
                {
                    check.CheckLength(3, NameKind::COLUMN, ARG_COLUMN_NAME);
                }
                return;
            case CATALOG_GET_TYPE_INFO:
                return;
        }
        DROVO_ABORT("Invalid enum value %ld", static_cast<long>(in_catalogFunctionId));
    }

    // Unlike the parameter check above, the cases here break and do not return, because the
    // bookmark test behind the switch applies to every function, also to those without a name to
    // look at.
    void CatalogFunctionUtilities::CheckOptionalFeaturesSupportedForCatalogFunction(
        Statement& in_statement, std::int32_t in_catalogFunctionId, const std::vector<Support::Variant>& in_arguments,
        bool in_isMetadataId)
    {
        const Checker check(in_statement, in_catalogFunctionId, in_arguments, in_isMetadataId);
        const auto id = static_cast<CatalogFunctionId>(in_catalogFunctionId);
        switch (id)
        {
            case CATALOG_TABLES:
            case CATALOG_TABLE_PRIVILEGES:
            case CATALOG_COLUMNS:
            case CATALOG_COLUMN_PRIVILEGES:
            case CATALOG_PRIMARY_KEYS:
            case CATALOG_STATISTICS:
            case CATALOG_PROCEDURES:
            case CATALOG_PROCEDURE_COLUMNS:
            {
                check.RequireArguments(2);
                // In this one combination catalog and schema are both patterns, so a lone "%" for
                // either passes on a data source that lacks catalogs or schemas.
                if ((CATALOG_TABLES == id) && !in_isMetadataId && !check.IsODBC2Application())
                {
                    check.CheckSupported(0, NameKind::CATALOG, true);
                    check.CheckSupported(1, NameKind::SCHEMA, true);
                    break;
                }
                // The functions whose schema argument is a pattern. With the schema "%" on a data
                // source without schemas, SQLColumns passes, while SQLStatistics fails because "%"
                // is a plain name there.
                const bool schemaIsPattern =
                    !in_isMetadataId &&
                    ((CATALOG_TABLES == id) || (CATALOG_TABLE_PRIVILEGES == id) || (CATALOG_COLUMNS == id) ||
                     (CATALOG_PROCEDURES == id) || (CATALOG_PROCEDURE_COLUMNS == id));
                check.CheckSupported(0, NameKind::CATALOG, false);
                check.CheckSupported(1, NameKind::SCHEMA, schemaIsPattern);
                break;
            }
            case CATALOG_SPECIAL_COLUMNS:
                // Again shifted by the leading argument: catalog at 1, schema at 2.
                check.RequireArguments(3);
                check.CheckSupported(1, NameKind::CATALOG, false);
                check.CheckSupported(2, NameKind::SCHEMA, false);
                break;
            case CATALOG_FOREIGN_KEYS:
                // Five suffice because the last position read is 4, the second schema; table names
                // need no support test.
                check.RequireArguments(5);
                check.CheckSupported(0, NameKind::CATALOG, false);
                check.CheckSupported(1, NameKind::SCHEMA, false);
                check.CheckSupported(3, NameKind::CATALOG, false);
                check.CheckSupported(4, NameKind::SCHEMA, false);
                break;
            case CATALOG_TABLES_CATALOGS:
            case CATALOG_TABLES_SCHEMAS:
            case CATALOG_TABLES_TABLE_TYPES:
            case CATALOG_GET_TYPE_INFO:
                break;
            default:
                DROVO_ABORT("Invalid enum value %ld", static_cast<long>(in_catalogFunctionId));
        }
        StatementAttributes& attributes = *in_statement.GetAttributes();
        const Support::AttributeData* bookmarks = attributes.GetAttributeData(SQL_ATTR_USE_BOOKMARKS);
        const Support::AttributeData* cursorType = attributes.GetAttributeData(SQL_ATTR_CURSOR_TYPE);
        // A missing cursor type counts as forward-only, the ODBC default, and a missing bookmark
        // setting as no bookmarks. The combination is refused here, before a catalog result is
        // opened with it.
        if ((nullptr != bookmarks) && (SQL_UB_VARIABLE == bookmarks->GetUIntNativeValue()) &&
            ((nullptr == cursorType) || (SQL_CURSOR_FORWARD_ONLY == cursorType->GetUIntNativeValue())))
        {
            DROVO_THROW(MakeError(ODBCMessage::BookmarkNotSupportedForCursorType));
        }
    }
}
