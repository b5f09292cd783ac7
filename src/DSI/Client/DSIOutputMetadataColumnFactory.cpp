/*
 * Builds the result columns of a catalog function from constant tables. A metadata table id
 * selects an ordered list of tags; each tag is looked up for its SQL type, nullability and names,
 * and a second table corrects names that differ between functions. The statement's connection
 * supplies the type metadata, and the helper supplies lengths and the collation of string columns.
 * Finished columns are appended one by one to the caller's vector, and only when the list is
 * complete are the overrides of an optional metadata source applied. The tables are never written,
 * so the calls share no changing state here.
 */
#include "DSI/Client/DSIOutputMetadataColumnFactory.h"

#include "DSI/Client/DSICatalogFunctionHelper.h"
#include "DSI/Client/DSIOutputMetadataColumn.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Results/DSIColumnMetadata.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <array>
#include <iterator>
#include <span>

namespace Drovo::DSI
{
    using Support::AutoPtr;
    using Support::drovo_wstring;

    namespace
    {
        // ODBC SQL type codes of catalog columns.
        constexpr std::int16_t TYPE_WVARCHAR = -9;
        // Used by a single catalog column, ASC_OR_DESC; the other string columns are
        // TYPE_WVARCHAR.
        constexpr std::int16_t TYPE_WCHAR = -8;
        constexpr std::int16_t TYPE_INTEGER = 4;
        constexpr std::int16_t TYPE_SMALLINT = 5;

        // These two values go unchanged into DSIColumnMetadata::m_nullable and match ODBC's
        // SQL_NO_NULLS and SQL_NULLABLE.
        constexpr std::int32_t NO_NULLS = 0;
        constexpr std::int32_t NULLABLE = 1;

        // One kind of catalog column. A null ODBC 2 name means the same name in both modes.
        struct TagInfo
        {
            // The search key of InfoOf. The first match wins, so a second row with the same tag
            // would never be reached.
            DSIOutputMetadataColumnTag m_tag;
            const char16_t* m_odbc3Name;
            const char16_t* m_odbc2Name;
            // Decides two things: which type metadata is created, and, through IsStringType,
            // whether the column gets a length and a collation.
            std::int16_t m_sqlType;
            // Set only for the last two rows, IS RESULT SET COLUMN and USER_DATA_TYPE.
            bool m_isUnsigned;
            // The default nullability; NullableOf raises it to NULLABLE for the table name in the
            // SQLTables variants.
            std::int32_t m_nullable;
        };

        // Rows are found by tag, so their order has no effect on a result; the order of columns
        // comes from the ColumnEntry lists below. A tag used in one of those lists needs a row
        // here, or building that list stops with InvalidColumnTag. The DSI_PK_ rows hold the plain
        // names that the primary key result uses, such as TABLE_CAT, and the foreign key result
        // renames them through s_nameOverrides.
        constexpr TagInfo s_tags[] = {
            {DSI_CATALOG_NAME_COLUMN_TAG, u"TABLE_CAT", u"TABLE_QUALIFIER", TYPE_WVARCHAR, false, NULLABLE},
            {DSI_SCHEMA_NAME_COLUMN_TAG, u"TABLE_SCHEM", u"TABLE_OWNER", TYPE_WVARCHAR, false, NULLABLE},
            {DSI_TABLE_NAME_COLUMN_TAG, u"TABLE_NAME", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_TABLE_TYPE_COLUMN_TAG, u"TABLE_TYPE", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_REMARKS_COLUMN_TAG, u"REMARKS", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_PROCEDURE_NAME_COLUMN_TAG, u"PROCEDURE_NAME", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_NUM_INPUT_PARAMS_COLUMN_TAG, u"NUM_INPUT_PARAMS", nullptr, TYPE_INTEGER, false, NULLABLE},
            {DSI_NUM_OUTPUT_PARAMS_COLUMN_TAG, u"NUM_OUTPUT_PARAMS", nullptr, TYPE_INTEGER, false, NULLABLE},
            {DSI_NUM_RESULT_SETS_COLUMN_TAG, u"NUM_RESULT_SETS", nullptr, TYPE_INTEGER, false, NULLABLE},
            {DSI_PROCEDURE_TYPE_COLUMN_TAG, u"PROCEDURE_TYPE", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_COLUMN_NAME_COLUMN_TAG, u"COLUMN_NAME", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_GRANTOR_COLUMN_TAG, u"GRANTOR", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_GRANTEE_COLUMN_TAG, u"GRANTEE", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_PRIVILEGE_COLUMN_TAG, u"PRIVILEGE", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_IS_GRANTABLE_COLUMN_TAG, u"IS_GRANTABLE", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_DATA_TYPE_COLUMN_TAG, u"DATA_TYPE", nullptr, TYPE_SMALLINT, false, NO_NULLS},
            {DSI_TYPE_NAME_COLUMN_TAG, u"TYPE_NAME", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_COLUMN_SIZE_COLUMN_TAG, u"COLUMN_SIZE", u"PRECISION", TYPE_INTEGER, false, NULLABLE},
            {DSI_BUFFER_LENGTH_COLUMN_TAG, u"BUFFER_LENGTH", u"LENGTH", TYPE_INTEGER, false, NULLABLE},
            {DSI_DECIMAL_DIGITS_COLUMN_TAG, u"DECIMAL_DIGITS", u"SCALE", TYPE_SMALLINT, false, NULLABLE},
            {DSI_NUM_PREC_RADIX_COLUMN_TAG, u"NUM_PREC_RADIX", u"RADIX", TYPE_INTEGER, false, NULLABLE},
            {DSI_NULLABLE_COLUMN_TAG, u"NULLABLE", nullptr, TYPE_SMALLINT, false, NO_NULLS},
            {DSI_COLUMN_DEF_COLUMN_TAG, u"COLUMN_DEF", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_SQL_DATA_TYPE_COLUMN_TAG, u"SQL_DATA_TYPE", nullptr, TYPE_SMALLINT, false, NO_NULLS},
            {DSI_SQL_DATETIME_SUB_COLUMN_TAG, u"SQL_DATETIME_SUB", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_CHAR_OCTET_LENGTH_COLUMN_TAG, u"CHAR_OCTET_LENGTH", nullptr, TYPE_INTEGER, false, NULLABLE},
            {DSI_ORDINAL_POSITION_COLUMN_TAG, u"ORDINAL_POSITION", nullptr, TYPE_INTEGER, false, NO_NULLS},
            {DSI_IS_NULLABLE_COLUMN_TAG, u"IS_NULLABLE", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_COLUMN_TYPE_COLUMN_TAG, u"COLUMN_TYPE", nullptr, TYPE_SMALLINT, false, NO_NULLS},
            {DSI_PK_CATALOG_NAME_COLUMN_TAG, u"TABLE_CAT", u"TABLE_QUALIFIER", TYPE_WVARCHAR, false, NULLABLE},
            {DSI_PK_SCHEMA_NAME_COLUMN_TAG, u"TABLE_SCHEM", u"TABLE_OWNER", TYPE_WVARCHAR, false, NULLABLE},
            {DSI_PK_TABLE_NAME_COLUMN_TAG, u"TABLE_NAME", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_PK_COLUMN_NAME_COLUMN_TAG, u"COLUMN_NAME", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_PK_NAME_COLUMN_TAG, u"PK_NAME", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_FK_CATALOG_NAME_COLUMN_TAG, u"FKTABLE_CAT", u"FKTABLE_QUALIFIER", TYPE_WVARCHAR, false, NULLABLE},
            {DSI_FK_SCHEMA_NAME_COLUMN_TAG, u"FKTABLE_SCHEM", u"FKTABLE_OWNER", TYPE_WVARCHAR, false, NULLABLE},
            {DSI_FK_TABLE_NAME_COLUMN_TAG, u"FKTABLE_NAME", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_FK_COLUMN_NAME_COLUMN_TAG, u"FKCOLUMN_NAME", nullptr, TYPE_WVARCHAR, false, NO_NULLS},
            {DSI_KEY_SEQ_COLUMN_TAG, u"KEY_SEQ", nullptr, TYPE_SMALLINT, false, NO_NULLS},
            {DSI_UPDATE_RULE_COLUMN_TAG, u"UPDATE_RULE", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_DELETE_RULE_COLUMN_TAG, u"DELETE_RULE", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_FK_NAME_COLUMN_TAG, u"FK_NAME", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_DEFERRABILITY_COLUMN_TAG, u"DEFERRABILITY", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_NON_UNIQUE_COLUMN_TAG, u"NON_UNIQUE", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_INDEX_QUALIFIER_COLUMN_TAG, u"INDEX_QUALIFIER", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_INDEX_NAME_COLUMN_TAG, u"INDEX_NAME", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_INDEX_TYPE_COLUMN_TAG, u"TYPE", nullptr, TYPE_SMALLINT, false, NO_NULLS},
            {DSI_ASC_OR_DESC_COLUMN_TAG, u"ASC_OR_DESC", u"COLLATION", TYPE_WCHAR, false, NULLABLE},
            {DSI_CARDINALITY_COLUMN_TAG, u"CARDINALITY", nullptr, TYPE_INTEGER, false, NULLABLE},
            {DSI_PAGES_COLUMN_TAG, u"PAGES", nullptr, TYPE_INTEGER, false, NULLABLE},
            {DSI_FILTER_CONDITION_COLUMN_TAG, u"FILTER_CONDITION", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_LITERAL_PREFIX_COLUMN_TAG, u"LITERAL_PREFIX", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_LITERAL_SUFFIX_COLUMN_TAG, u"LITERAL_SUFFIX", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_CREATE_PARAMS_COLUMN_TAG, u"CREATE_PARAMS", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_CASE_SENSITIVE_COLUMN_TAG, u"CASE_SENSITIVE", nullptr, TYPE_SMALLINT, false, NO_NULLS},
            {DSI_SEARCHABLE_COLUMN_TAG, u"SEARCHABLE", nullptr, TYPE_SMALLINT, false, NO_NULLS},
            {DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG, u"UNSIGNED_ATTRIBUTE", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_FIXED_PREC_SCALE_COLUMN_TAG, u"FIXED_PREC_SCALE", u"MONEY", TYPE_SMALLINT, false, NO_NULLS},
            {DSI_AUTO_UNIQUE_VALUE_COLUMN_TAG, u"AUTO_UNIQUE_VALUE", u"AUTO_INCREMENT", TYPE_SMALLINT, false, NULLABLE},
            {DSI_LOCAL_TYPE_NAME_COLUMN_TAG, u"LOCAL_TYPE_NAME", nullptr, TYPE_WVARCHAR, false, NULLABLE},
            {DSI_MINIMUM_SCALE_COLUMN_TAG, u"MINIMUM_SCALE", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_MAXIMUM_SCALE_COLUMN_TAG, u"MAXIMUM_SCALE", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_INTERVAL_PRECISION_COLUMN_TAG, u"INTERVAL_PRECISION", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_SCOPE_COLUMN_TAG, u"SCOPE", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_PSEUDO_COLUMN_COLUMN_TAG, u"PSEUDO_COLUMN", nullptr, TYPE_SMALLINT, false, NULLABLE},
            {DSI_IS_RESULT_SET_COLUMN_COLUMN_TAG, u"IS RESULT SET COLUMN", nullptr, TYPE_SMALLINT, true, NO_NULLS},
            {DSI_USER_DATA_TYPE_COLUMN_TAG, u"USER_DATA_TYPE", nullptr, TYPE_SMALLINT, true, NO_NULLS},
        };
        // Adding or removing a row breaks the build until this count is changed with it. It checks
        // the number of rows, not that each tag occurs once.
        static_assert(std::size(s_tags) == 67);

        // Names that depend on the catalog function. A null ODBC 2 name means the ODBC 3 name.
        struct NameOverride
        {
            // Table id and tag together form the key; a row has no effect on the same tag in
            // another catalog function.
            DSIMetadataTableID m_tableId;
            DSIOutputMetadataColumnTag m_tag;
            const char16_t* m_odbc3Name;
            // Null falls back to the ODBC 3 name of this row, not to a name in s_tags, since
            // GetColumnName takes both names from the row.
            const char16_t* m_odbc2Name;
        };

        // For example, DSI_PK_CATALOG_NAME_COLUMN_TAG is TABLE_CAT in the primary key result but
        // PKTABLE_CAT in the foreign key result. DSI_ORDINAL_POSITION_COLUMN_TAG differs only for
        // statistics in ODBC 2 mode, where it becomes SEQ_IN_INDEX; its ODBC 3 name is repeated
        // because a row replaces both names.
        constexpr NameOverride s_nameOverrides[] = {
            {DSI_PROCEDURES_METADATA, DSI_CATALOG_NAME_COLUMN_TAG, u"PROCEDURE_CAT", u"PROCEDURE_QUALIFIER"},
            {DSI_PROCEDURES_METADATA, DSI_SCHEMA_NAME_COLUMN_TAG, u"PROCEDURE_SCHEM", u"PROCEDURE_OWNER"},
            {DSI_PROCEDURE_COLUMNS_METADATA, DSI_CATALOG_NAME_COLUMN_TAG, u"PROCEDURE_CAT", u"PROCEDURE_QUALIFIER"},
            {DSI_PROCEDURE_COLUMNS_METADATA, DSI_SCHEMA_NAME_COLUMN_TAG, u"PROCEDURE_SCHEM", u"PROCEDURE_OWNER"},
            {DSI_FOREIGN_KEYS_METADATA, DSI_PK_CATALOG_NAME_COLUMN_TAG, u"PKTABLE_CAT", u"PKTABLE_QUALIFIER"},
            {DSI_FOREIGN_KEYS_METADATA, DSI_PK_SCHEMA_NAME_COLUMN_TAG, u"PKTABLE_SCHEM", u"PKTABLE_OWNER"},
            {DSI_FOREIGN_KEYS_METADATA, DSI_PK_TABLE_NAME_COLUMN_TAG, u"PKTABLE_NAME", nullptr},
            {DSI_FOREIGN_KEYS_METADATA, DSI_PK_COLUMN_NAME_COLUMN_TAG, u"PKCOLUMN_NAME", nullptr},
            {DSI_STATISTICS_METADATA, DSI_ORDINAL_POSITION_COLUMN_TAG, u"ORDINAL_POSITION", u"SEQ_IN_INDEX"},
        };
        static_assert(std::size(s_nameOverrides) == 9);

        // One position in a catalog result. The place of an entry in its array is the place of the
        // column in the result, so reordering entries changes the column numbers an application
        // sees.
        struct ColumnEntry
        {
            DSIOutputMetadataColumnTag m_tag;
            // Handed to the column as it is; nothing in the factory treats source and derived
            // columns differently.
            DSIOutputMetadataColumnKind m_kind;
        };

        // Short forms that keep the lists below readable as tables.
        constexpr DSIOutputMetadataColumnKind S = DSI_SOURCE_COLUMN;
        constexpr DSIOutputMetadataColumnKind D = DSI_DERIVED_COLUMN;

        // This list and the three after it hold the same five tags in the same order, so the
        // SQLTables variants have one result shape and differ only in which columns are marked as
        // source.
        constexpr ColumnEntry s_tables[] = {{DSI_CATALOG_NAME_COLUMN_TAG, S},
                                            {DSI_SCHEMA_NAME_COLUMN_TAG, S},
                                            {DSI_TABLE_NAME_COLUMN_TAG, S},
                                            {DSI_TABLE_TYPE_COLUMN_TAG, S},
                                            {DSI_REMARKS_COLUMN_TAG, S}};
        // Only the catalog name is a source column here; the other four are derived. The next two
        // lists do the same for the schema name and the table type.
        constexpr ColumnEntry s_catalogOnly[] = {{DSI_CATALOG_NAME_COLUMN_TAG, S},
                                                 {DSI_SCHEMA_NAME_COLUMN_TAG, D},
                                                 {DSI_TABLE_NAME_COLUMN_TAG, D},
                                                 {DSI_TABLE_TYPE_COLUMN_TAG, D},
                                                 {DSI_REMARKS_COLUMN_TAG, D}};
        constexpr ColumnEntry s_schemaOnly[] = {{DSI_CATALOG_NAME_COLUMN_TAG, D},
                                                {DSI_SCHEMA_NAME_COLUMN_TAG, S},
                                                {DSI_TABLE_NAME_COLUMN_TAG, D},
                                                {DSI_TABLE_TYPE_COLUMN_TAG, D},
                                                {DSI_REMARKS_COLUMN_TAG, D}};
        constexpr ColumnEntry s_tableTypeOnly[] = {{DSI_CATALOG_NAME_COLUMN_TAG, D},
                                                   {DSI_SCHEMA_NAME_COLUMN_TAG, D},
                                                   {DSI_TABLE_NAME_COLUMN_TAG, D},
                                                   {DSI_TABLE_TYPE_COLUMN_TAG, S},
                                                   {DSI_REMARKS_COLUMN_TAG, D}};
        constexpr ColumnEntry s_tablePrivileges[] = {{DSI_CATALOG_NAME_COLUMN_TAG, S}, {DSI_SCHEMA_NAME_COLUMN_TAG, S},
                                                     {DSI_TABLE_NAME_COLUMN_TAG, S},   {DSI_GRANTOR_COLUMN_TAG, S},
                                                     {DSI_GRANTEE_COLUMN_TAG, S},      {DSI_PRIVILEGE_COLUMN_TAG, S},
                                                     {DSI_IS_GRANTABLE_COLUMN_TAG, S}};
        // The 18 columns that ODBC defines for SQLColumns, followed by USER_DATA_TYPE. The extra
        // column comes last so that the standard ones keep their ordinals.
        constexpr ColumnEntry s_columns[] = {
            {DSI_CATALOG_NAME_COLUMN_TAG, S},     {DSI_SCHEMA_NAME_COLUMN_TAG, S},
            {DSI_TABLE_NAME_COLUMN_TAG, S},       {DSI_COLUMN_NAME_COLUMN_TAG, S},
            {DSI_DATA_TYPE_COLUMN_TAG, S},        {DSI_TYPE_NAME_COLUMN_TAG, S},
            {DSI_COLUMN_SIZE_COLUMN_TAG, S},      {DSI_BUFFER_LENGTH_COLUMN_TAG, S},
            {DSI_DECIMAL_DIGITS_COLUMN_TAG, S},   {DSI_NUM_PREC_RADIX_COLUMN_TAG, S},
            {DSI_NULLABLE_COLUMN_TAG, S},         {DSI_REMARKS_COLUMN_TAG, S},
            {DSI_COLUMN_DEF_COLUMN_TAG, S},       {DSI_SQL_DATA_TYPE_COLUMN_TAG, S},
            {DSI_SQL_DATETIME_SUB_COLUMN_TAG, S}, {DSI_CHAR_OCTET_LENGTH_COLUMN_TAG, S},
            {DSI_ORDINAL_POSITION_COLUMN_TAG, S}, {DSI_IS_NULLABLE_COLUMN_TAG, S},
            {DSI_USER_DATA_TYPE_COLUMN_TAG, S}};
        // The table privileges list with COLUMN_NAME inserted after the table name, which moves
        // GRANTOR and the columns behind it up by one.
        constexpr ColumnEntry s_columnPrivileges[] = {
            {DSI_CATALOG_NAME_COLUMN_TAG, S}, {DSI_SCHEMA_NAME_COLUMN_TAG, S}, {DSI_TABLE_NAME_COLUMN_TAG, S},
            {DSI_COLUMN_NAME_COLUMN_TAG, S},  {DSI_GRANTOR_COLUMN_TAG, S},     {DSI_GRANTEE_COLUMN_TAG, S},
            {DSI_PRIVILEGE_COLUMN_TAG, S},    {DSI_IS_GRANTABLE_COLUMN_TAG, S}};
        // Holds both sides of the key: four DSI_PK_ tags, then four DSI_FK_ tags. The DSI_PK_
        // names come from s_nameOverrides here, so the two sides don't share column names.
        constexpr ColumnEntry s_foreignKeys[] = {
            {DSI_PK_CATALOG_NAME_COLUMN_TAG, S}, {DSI_PK_SCHEMA_NAME_COLUMN_TAG, S},
            {DSI_PK_TABLE_NAME_COLUMN_TAG, S},   {DSI_PK_COLUMN_NAME_COLUMN_TAG, S},
            {DSI_FK_CATALOG_NAME_COLUMN_TAG, S}, {DSI_FK_SCHEMA_NAME_COLUMN_TAG, S},
            {DSI_FK_TABLE_NAME_COLUMN_TAG, S},   {DSI_FK_COLUMN_NAME_COLUMN_TAG, S},
            {DSI_KEY_SEQ_COLUMN_TAG, S},         {DSI_UPDATE_RULE_COLUMN_TAG, S},
            {DSI_DELETE_RULE_COLUMN_TAG, S},     {DSI_FK_NAME_COLUMN_TAG, S},
            {DSI_PK_NAME_COLUMN_TAG, S},         {DSI_DEFERRABILITY_COLUMN_TAG, S}};
        // Uses the DSI_PK_ tags, not the general catalog, schema and table tags, although the
        // names come out the same. An override from a metadata source must therefore be keyed by
        // the DSI_PK_ tags.
        constexpr ColumnEntry s_primaryKeys[] = {
            {DSI_PK_CATALOG_NAME_COLUMN_TAG, S}, {DSI_PK_SCHEMA_NAME_COLUMN_TAG, S}, {DSI_PK_TABLE_NAME_COLUMN_TAG, S},
            {DSI_PK_COLUMN_NAME_COLUMN_TAG, S},  {DSI_KEY_SEQ_COLUMN_TAG, S},        {DSI_PK_NAME_COLUMN_TAG, S}};
        // Starts with SCOPE and has no catalog, schema or table name, unlike the other lists that
        // describe a table's columns or keys.
        constexpr ColumnEntry s_specialColumns[] = {
            {DSI_SCOPE_COLUMN_TAG, S},          {DSI_COLUMN_NAME_COLUMN_TAG, S},  {DSI_DATA_TYPE_COLUMN_TAG, S},
            {DSI_TYPE_NAME_COLUMN_TAG, S},      {DSI_COLUMN_SIZE_COLUMN_TAG, S},  {DSI_BUFFER_LENGTH_COLUMN_TAG, S},
            {DSI_DECIMAL_DIGITS_COLUMN_TAG, S}, {DSI_PSEUDO_COLUMN_COLUMN_TAG, S}};
        constexpr ColumnEntry s_statistics[] = {
            {DSI_CATALOG_NAME_COLUMN_TAG, S},    {DSI_SCHEMA_NAME_COLUMN_TAG, S},      {DSI_TABLE_NAME_COLUMN_TAG, S},
            {DSI_NON_UNIQUE_COLUMN_TAG, S},      {DSI_INDEX_QUALIFIER_COLUMN_TAG, S},  {DSI_INDEX_NAME_COLUMN_TAG, S},
            {DSI_INDEX_TYPE_COLUMN_TAG, S},      {DSI_ORDINAL_POSITION_COLUMN_TAG, S}, {DSI_COLUMN_NAME_COLUMN_TAG, S},
            {DSI_ASC_OR_DESC_COLUMN_TAG, S},     {DSI_CARDINALITY_COLUMN_TAG, S},      {DSI_PAGES_COLUMN_TAG, S},
            {DSI_FILTER_CONDITION_COLUMN_TAG, S}};
        constexpr ColumnEntry s_procedures[] = {
            {DSI_CATALOG_NAME_COLUMN_TAG, S},      {DSI_SCHEMA_NAME_COLUMN_TAG, S},
            {DSI_PROCEDURE_NAME_COLUMN_TAG, S},    {DSI_NUM_INPUT_PARAMS_COLUMN_TAG, S},
            {DSI_NUM_OUTPUT_PARAMS_COLUMN_TAG, S}, {DSI_NUM_RESULT_SETS_COLUMN_TAG, S},
            {DSI_REMARKS_COLUMN_TAG, S},           {DSI_PROCEDURE_TYPE_COLUMN_TAG, S}};
        // The 19 columns that ODBC defines for SQLProcedureColumns, then two additional ones.
        // Their position at the end leaves the standard ordinals alone.
        constexpr ColumnEntry s_procedureColumns[] = {
            {DSI_CATALOG_NAME_COLUMN_TAG, S},      {DSI_SCHEMA_NAME_COLUMN_TAG, S},
            {DSI_PROCEDURE_NAME_COLUMN_TAG, S},    {DSI_COLUMN_NAME_COLUMN_TAG, S},
            {DSI_COLUMN_TYPE_COLUMN_TAG, S},       {DSI_DATA_TYPE_COLUMN_TAG, S},
            {DSI_TYPE_NAME_COLUMN_TAG, S},         {DSI_COLUMN_SIZE_COLUMN_TAG, S},
            {DSI_BUFFER_LENGTH_COLUMN_TAG, S},     {DSI_DECIMAL_DIGITS_COLUMN_TAG, S},
            {DSI_NUM_PREC_RADIX_COLUMN_TAG, S},    {DSI_NULLABLE_COLUMN_TAG, S},
            {DSI_REMARKS_COLUMN_TAG, S},           {DSI_COLUMN_DEF_COLUMN_TAG, S},
            {DSI_SQL_DATA_TYPE_COLUMN_TAG, S},     {DSI_SQL_DATETIME_SUB_COLUMN_TAG, S},
            {DSI_CHAR_OCTET_LENGTH_COLUMN_TAG, S}, {DSI_ORDINAL_POSITION_COLUMN_TAG, S},
            {DSI_IS_NULLABLE_COLUMN_TAG, S},       {DSI_IS_RESULT_SET_COLUMN_COLUMN_TAG, S},
            {DSI_USER_DATA_TYPE_COLUMN_TAG, S}};
        // TYPE_NAME comes before DATA_TYPE here, the reverse of the column lists above, as ODBC
        // defines it for SQLGetTypeInfo. USER_DATA_TYPE again follows the 19 standard columns.
        constexpr ColumnEntry s_typeInfo[] = {
            {DSI_TYPE_NAME_COLUMN_TAG, S},          {DSI_DATA_TYPE_COLUMN_TAG, S},
            {DSI_COLUMN_SIZE_COLUMN_TAG, S},        {DSI_LITERAL_PREFIX_COLUMN_TAG, S},
            {DSI_LITERAL_SUFFIX_COLUMN_TAG, S},     {DSI_CREATE_PARAMS_COLUMN_TAG, S},
            {DSI_NULLABLE_COLUMN_TAG, S},           {DSI_CASE_SENSITIVE_COLUMN_TAG, S},
            {DSI_SEARCHABLE_COLUMN_TAG, S},         {DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG, S},
            {DSI_FIXED_PREC_SCALE_COLUMN_TAG, S},   {DSI_AUTO_UNIQUE_VALUE_COLUMN_TAG, S},
            {DSI_LOCAL_TYPE_NAME_COLUMN_TAG, S},    {DSI_MINIMUM_SCALE_COLUMN_TAG, S},
            {DSI_MAXIMUM_SCALE_COLUMN_TAG, S},      {DSI_SQL_DATA_TYPE_COLUMN_TAG, S},
            {DSI_SQL_DATETIME_SUB_COLUMN_TAG, S},   {DSI_NUM_PREC_RADIX_COLUMN_TAG, S},
            {DSI_INTERVAL_PRECISION_COLUMN_TAG, S}, {DSI_USER_DATA_TYPE_COLUMN_TAG, S}};

        // The three lists that carry additional columns have their lengths pinned: 18 + 1, 19 + 2
        // and 19 + 1. An accidentally lost or added entry fails the build instead of shifting
        // ordinals.
        static_assert(std::size(s_columns) == 19);
        static_assert(std::size(s_procedureColumns) == 21);
        static_assert(std::size(s_typeInfo) == 20);

        // Maps a table id to its list. The returned span points at constant arrays with static
        // lifetime, so it stays valid after the call.
        std::span<const ColumnEntry> ColumnsOf(DSIMetadataTableID in_tableId)
        {
            // There is no default label, which lets a compiler warn when a new enumerator has no
            // case.
            switch (in_tableId)
            {
                case DSI_TABLES_METADATA:
                    return s_tables;
                case DSI_CATALOGONLY_METADATA:
                    return s_catalogOnly;
                case DSI_SCHEMAONLY_METADATA:
                    return s_schemaOnly;
                case DSI_TABLETYPEONLY_METADATA:
                    return s_tableTypeOnly;
                case DSI_TABLE_PRIVILEGES_METADATA:
                    return s_tablePrivileges;
                case DSI_COLUMNS_METADATA:
                    return s_columns;
                case DSI_COLUMN_PRIVILEGES_METADATA:
                    return s_columnPrivileges;
                case DSI_FOREIGN_KEYS_METADATA:
                    return s_foreignKeys;
                case DSI_PRIMARY_KEYS_METADATA:
                    return s_primaryKeys;
                case DSI_SPECIAL_COLUMNS_METADATA:
                    return s_specialColumns;
                case DSI_STATISTICS_METADATA:
                    return s_statistics;
                case DSI_PROCEDURES_METADATA:
                    return s_procedures;
                case DSI_PROCEDURE_COLUMNS_METADATA:
                    return s_procedureColumns;
                case DSI_TYPE_INFO_METADATA:
                    return s_typeInfo;
            }
            // Reached by a number outside the enumerators, for example 14 cast to
            // DSIMetadataTableID. The enum has a fixed 32-bit underlying type, so such a value is
            // legal and has to be handled. The exception carries the number as its argument.
            DROVO_THROW(
                DSIException(DSIMessage::InvalidMetadataTableID,
                             std::vector<drovo_wstring>{Support::NumberConverter::ConvertInt32ToWString(in_tableId)}));
        }

        // Linear search over s_tags. The reference is to constant data, so callers may keep it.
        const TagInfo& InfoOf(DSIOutputMetadataColumnTag in_tag)
        {
            for (const TagInfo& info : s_tags)
            {
                if (info.m_tag == in_tag)
                {
                    return info;
                }
            }
            // Raised for a number that is no tag, and equally for a tag that was added to a column
            // list but not to s_tags.
            DROVO_THROW(
                DSIException(DSIMessage::InvalidColumnTag,
                             std::vector<drovo_wstring>{Support::NumberConverter::ConvertInt32ToWString(in_tag)}));
        }

        // Among the four type codes in s_tags, these two take a length and a collation;
        // TYPE_INTEGER and TYPE_SMALLINT do not.
        bool IsStringType(std::int16_t in_sqlType)
        {
            return (TYPE_WVARCHAR == in_sqlType) || (TYPE_WCHAR == in_sqlType);
        }

        // Relies on the four SQLTables variants having the ids 0 to 3, so renumbering
        // DSIMetadataTableID can break it. The table name is NO_NULLS in s_tags: with id 1 the
        // result is NULLABLE, with id 5 (columns) it stays NO_NULLS. The other four tags of those
        // variants are NULLABLE already and need no exception.
        std::int32_t NullableOf(const TagInfo& in_info, DSIMetadataTableID in_tableId)
        {
            // The SQLTables variants declare every column nullable, the table name included.
            if ((DSI_TABLE_NAME_COLUMN_TAG == in_info.m_tag) && (in_tableId <= DSI_TABLETYPEONLY_METADATA))
            {
                return NULLABLE;
            }
            return in_info.m_nullable;
        }

        // Builds one column in full before handing it out: name and nullability from the tables,
        // type metadata from the connection's factory, length and collation from the helper. It
        // does not check in_statement or in_helper, which PopulateDSIOutputMetadataColumnList
        // asserts before its loop.
        AutoPtr<DSIOutputMetadataColumn>
        CreateDSIMetadataColumn(IStatement* in_statement, DSIMetadataTableID in_tableId,
                                DSIOutputMetadataColumnTag in_tag, DSIOutputMetadataColumnKind in_kind,
                                DSICatalogFunctionHelper* in_helper, bool in_useODBC3Names)
        {
            Support::SqlTypeMetadataFactory* const typeFactory =
                in_statement->GetParentConnection()->GetTypeMetadataFactory();
            // Asked for each tag, but the value is used only when the column turns out to be a
            // string.
            const std::uint16_t length = in_helper->GetColumnSize(in_tag, in_tableId);
            const TagInfo& info = InfoOf(in_tag);
            const drovo_wstring name =
                DSIOutputMetadataColumnFactory::GetColumnName(in_tag, in_tableId, in_useODBC3Names);

            // Held by an AutoPtr until the column takes it over, so an exception from the type
            // factory or the helper in between doesn't leak it.
            AutoPtr<DSIColumnMetadata> columnMetadata(new DSIColumnMetadata());
            columnMetadata->m_name = name;
            // The label is the name in the requested ODBC mode, so the two change together when
            // in_useODBC3Names changes.
            columnMetadata->m_label = name;
            columnMetadata->m_nullable = NullableOf(info, in_tableId);
            columnMetadata->m_unnamed = false;
            // From here to m_updatable the values are the same for each catalog column. A metadata
            // source that needs others has to supply its own column metadata.
            columnMetadata->m_autoUnique = false;
            columnMetadata->m_caseSensitive = false;
            columnMetadata->m_searchable = 0;
            columnMetadata->m_updatable = 0;

            AutoPtr<Support::SqlTypeMetadata> typeMetadata =
                typeFactory->CreateNewSqlTypeMetadata(info.m_sqlType, info.m_isUnsigned);
            // For an integer column, the size and collation stay as the DSIColumnMetadata
            // constructor left them, and the type metadata stays as the factory made it.
            if (IsStringType(info.m_sqlType))
            {
                // The same length goes into the column metadata here and into the type metadata
                // below. Keep the two in step, since they describe the same column.
                columnMetadata->m_charOrBinarySize = length;
                columnMetadata->m_collation = in_helper->GetCollation();
                typeMetadata->SetLengthOrIntervalPrecision(length);
            }
            // The constructor takes both pointers by reference and detaches them, so typeMetadata
            // and columnMetadata are empty afterwards and the column owns the objects.
            return AutoPtr<DSIOutputMetadataColumn>(
                new DSIOutputMetadataColumn(typeMetadata, columnMetadata, in_tag, in_kind));
        }

        // Asks the source for two maps keyed by column tag, one for types and one for column
        // metadata, and moves each matching entry into its column. Entries whose tag matches no
        // column are ignored and go away with the maps. The walk covers the whole vector, so
        // columns that were there before the factory was called are matched as well.
        void ApplyOverrides(DSIMetadataSource& in_source, std::vector<DSIOutputMetadataColumn*>& io_columns)
        {
            DSIColumnTypeOverrides typeOverrides;
            DSIColumnMetadataOverrides columnOverrides;
            in_source.GetColumnMetadataOverrides(typeOverrides, columnOverrides);
            if (typeOverrides.empty() && columnOverrides.empty())
            {
                return;
            }
            for (DSIOutputMetadataColumn* column : io_columns)
            {
                // Fresh for each column: a pointer that finds no match stays empty, and
                // ReplaceMetadata then keeps the column's standard object.
                AutoPtr<Support::SqlTypeMetadata> type;
                AutoPtr<DSIColumnMetadata> metadata;
                if (auto found = typeOverrides.find(column->GetColumnTag()); found != typeOverrides.end())
                {
                    // The object has to be moved out before its entry is erased. Since the entry
                    // is gone afterwards, the first column with a tag is the one that gets the
                    // override.
                    type = std::move(found->second);
                    typeOverrides.erase(found);
                }
                if (auto found = columnOverrides.find(column->GetColumnTag()); found != columnOverrides.end())
                {
                    metadata = std::move(found->second);
                    columnOverrides.erase(found);
                }
                // An override replaces the whole object, without merging. Column metadata from the
                // source must therefore bring its own name, label, nullability, size and
                // collation, while a type override alone leaves the size in the column metadata
                // unchanged. Tag and kind are kept in either case.
                column->ReplaceMetadata(std::move(type), std::move(metadata));
            }
        }
    }

    // Starts from the names in s_tags and lets a row of s_nameOverrides replace both. It doesn't
    // check that the table has such a column: a valid tag with an unrelated or unknown table id
    // gives the default name.
    drovo_wstring DSIOutputMetadataColumnFactory::GetColumnName(DSIOutputMetadataColumnTag in_tag,
                                                                DSIMetadataTableID in_tableId, bool in_useODBC3Names)
    {
        const TagInfo& info = InfoOf(in_tag);
        const char16_t* odbc3Name = info.m_odbc3Name;
        const char16_t* odbc2Name = info.m_odbc2Name;
        for (const NameOverride& entry : s_nameOverrides)
        {
            if ((entry.m_tableId == in_tableId) && (entry.m_tag == in_tag))
            {
                odbc3Name = entry.m_odbc3Name;
                odbc2Name = entry.m_odbc2Name;
                break;
            }
        }
        // For DSI_COLUMN_SIZE_COLUMN_TAG this gives COLUMN_SIZE in ODBC 3 mode and PRECISION in
        // ODBC 2 mode. For DSI_TABLE_NAME_COLUMN_TAG the ODBC 2 name is null, so both modes give
        // TABLE_NAME.
        return drovo_wstring((in_useODBC3Names || (nullptr == odbc2Name)) ? odbc3Name : odbc2Name);
    }

    // Works in two passes: first the standard columns are created in list order, then the source's
    // overrides are applied. Existing elements of io_columns are not removed, so a caller that
    // wants only this result passes an empty vector.
    void DSIOutputMetadataColumnFactory::PopulateDSIOutputMetadataColumnList(
        IStatement* in_statement, DSIMetadataTableID in_tableId, bool in_useODBC3Names,
        std::vector<DSIOutputMetadataColumn*>& io_columns, DSICatalogFunctionHelper* in_helper,
        DSIMetadataSource* in_source)
    {
        DROVO_ASSERT(in_statement);
        DROVO_ASSERT(in_helper);
        // An unknown table id throws here, before anything is appended.
        for (const ColumnEntry& entry : ColumnsOf(in_tableId))
        {
            AutoPtr<DSIOutputMetadataColumn> column = CreateDSIMetadataColumn(
                in_statement, in_tableId, entry.m_tag, entry.m_kind, in_helper, in_useODBC3Names);
            // The column is appended before the AutoPtr lets go. If push_back throws while growing
            // the vector, the AutoPtr still owns the column and frees it; detaching first would
            // leak it.
            io_columns.push_back(column.Get());
            column.Detach();
        }
        // Without a source the standard metadata stands. If fetching the overrides throws, the
        // appended columns remain in the vector with that standard metadata, and the caller still
        // has to destroy them.
        if (nullptr != in_source)
        {
            ApplyOverrides(*in_source, io_columns);
        }
    }
}
