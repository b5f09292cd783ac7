// SchemaResultAdapter: presents a finished catalog result (in the ODBC layout) as the schema
// rowset an OLE DB front end expects. Each adapter describes its rowset as a table of columns,
// each read through from a column of the wrapped result, converted from one, or always NULL
// where ODBC has no counterpart (GUIDs, property ids, dates). The adapter owns the wrapped
// result, handed over after construction through SetResult, and destroys it with itself.
// Cursor, row-count and movement calls go to the wrapped result; BulkFetch is refused.
#ifndef DROVO_DSI_CLIENT_OLEDB_SCHEMARESULTADAPTER_H
#define DROVO_DSI_CLIENT_OLEDB_SCHEMARESULTADAPTER_H

#include "DSI/Interfaces/IResult.h"
#include "Support/AutoPtr.h"
#include "Support/Variant.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Drovo::Support
{
    class SqlDataTypeUtilities;
    class SqlTypeMetadataFactory;
}

namespace Drovo::DSI
{
    class DSIResultSetColumns;

    // How a schema-rowset column gets its cells from the wrapped ODBC row.
    enum class SchemaCellRule : std::int32_t
    {
        // The wrapped column's cell as it is, with the wrapped column's type.
        PASS_THROUGH,
        // No counterpart in the ODBC layout: always NULL.
        ALWAYS_NULL,
        // Text "YES" reads true, any other text false (BIT).
        YES_TO_BIT,
        // 0 (not nullable) false, 1 (nullable) true, anything else NULL (BIT).
        NULLABLE_TO_BIT,
        // Any integer other than 0 reads true (BIT).
        NONZERO_TO_BIT,
        // The integer in the column's own integer type (signedness and width).
        INTEGER,
        // The integer plus one, in the column's own integer type.
        INTEGER_PLUS_ONE,
        // A referential rule (0 CASCADE, 2 SET NULL, 3 NO ACTION, 4 SET DEFAULT) as text; other
        // values NULL.
        RULE_TO_TEXT,
        // An ODBC SQL type code as the OLE DB type code (signed unless the row says otherwise).
        SQL_TYPE_TO_OLEDB,
        // From an ODBC SQL type code: whether it is a long data type (BIT).
        SQL_TYPE_IS_LONG,
        // From an ODBC SQL type code: whether its values have a fixed length (BIT).
        SQL_TYPE_IS_FIXED_LENGTH,
        // Whether the row is the best match of its OLE DB type; decided over the whole type list,
        // so only the provider-types adapter serves it (elsewhere NULL).
        BEST_MATCH
    };

    // No wrapped column feeds the rowset column.
    inline constexpr std::int32_t SCHEMA_NO_SOURCE = -1;

    // One column of a schema rowset. For PASS_THROUGH the type fields are not used.
    struct SchemaRowsetColumn
    {
        const char16_t* m_name;
        std::int16_t m_sqlType;
        bool m_isUnsigned;
        // SQL_NO_NULLS 0 or SQL_NULLABLE 1.
        std::int32_t m_nullable;
        // The position in the wrapped ODBC result, or SCHEMA_NO_SOURCE.
        std::int32_t m_source;
        SchemaCellRule m_rule;
        // The length of a text column (characters); 0 for the others.
        std::uint32_t m_length;
    };

    class SchemaResultAdapter : public IResult
    {
    public:
        ~SchemaResultAdapter() override;
        SchemaResultAdapter(const SchemaResultAdapter&) = delete;
        SchemaResultAdapter& operator=(const SchemaResultAdapter&) = delete;

        // Raises InvalidOperationException "FuncNotSupported" (source file and line).
        std::uint64_t BulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor) override;
        void CloseCursor() override;
        // Forwarded to the column that feeds in_column; the adapter remembers the flag itself.
        void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
        bool GetDataNeeded(std::uint16_t in_column) override;
        using IResult::RetrieveData;
        // The current row's cell in the rowset layout; a number past the layout raises
        // BadColumnException "InvalidColumnNum". True while more of the value remains.
        bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                          std::int64_t in_maxSize) override;
        void MarkCell(std::uint16_t in_column, std::uint64_t in_row) override;
        ResultType GetResultType() override;
        bool HasRowCount() override;
        bool TryGetRowCount(std::uint64_t& out_rowCount) override;
        // The rowset's columns; null before SetResult.
        IColumns* GetSelectColumns() override;
        bool IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns) override;
        bool IsPositionable() override;
        void SetCursorType(std::int32_t in_cursorType) override;
        void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
        bool Move(std::int32_t in_direction, std::int64_t in_offset) override;

        // Takes over the wrapped result (not null) and builds the rowset's columns over its
        // columns; a layout that names a column the result does not have raises
        // BadColumnException "InvalidColumnNum" (the result is still owned and destroyed).
        virtual void SetResult(Support::AutoPtr<IResult> in_result);

        // The wrapped result, still owned by the adapter; null before SetResult.
        IResult* GetWrappedResult() const { return m_result.Get(); }

    protected:
        // in_layout is constant data that outlives the adapter. in_signednessSource is the
        // wrapped column whose nonzero value marks a row's type unsigned (SQL_TYPE_TO_OLEDB),
        // or SCHEMA_NO_SOURCE when the ODBC layout does not say and types count as signed.
        SchemaResultAdapter(std::span<const SchemaRowsetColumn> in_layout, std::int32_t in_signednessSource);

        // The rowset column, or BadColumnException "InvalidColumnNum".
        const SchemaRowsetColumn& GetLayoutColumn(std::uint16_t in_column) const;
        std::span<const SchemaRowsetColumn> GetLayout() const { return m_layout; }

        // One evaluated cell: NULL, an integer, or a text.
        struct SchemaCell
        {
            bool m_isNull = true;
            bool m_isText = false;
            std::int64_t m_number = 0;
            Support::drovo_wstring m_text;
        };

        // The rule's value of in_column for the wrapped result's current row, read whole
        // (BEST_MATCH reads NULL here). A wrapped type that the rule cannot read raises
        // DSIException "DataConvNotSupported".
        SchemaCell EvaluateCell(const SchemaRowsetColumn& in_column);

        // Writes a cell into a holder: text in pieces (offset and maximum size), integers into a
        // holder of an integer type or BIT, where a value the type cannot hold reads NULL.
        static bool OutputCell(const SchemaCell& in_cell, Support::SqlData* io_data, std::uint64_t in_offset,
                               std::int64_t in_maxSize);

        // The process's SQL type vocabulary (the installed one, else a private instance).
        static const Support::SqlDataTypeUtilities& GetTypeUtilities();

        Support::AutoPtr<IResult> m_result;
        // The flags the caller set, by rowset column.
        std::vector<bool> m_dataNeeded;

    private:
        class WrappedHolders;

        bool ReadWrappedInteger(std::int32_t in_source, std::int64_t& out_value);
        bool ReadWrappedText(std::int32_t in_source, Support::drovo_wstring& out_value);
        // Whether the current row's type is unsigned, from the signedness column.
        bool IsCurrentRowUnsigned();

        std::span<const SchemaRowsetColumn> m_layout;
        std::int32_t m_signednessSource;
        // Declared before the columns: their type metadata points at it.
        Support::AutoPtr<Support::SqlTypeMetadataFactory> m_typeFactory;
        Support::AutoPtr<DSIResultSetColumns> m_columns;
        Support::AutoPtr<WrappedHolders> m_holders;
    };

    // SQLTablePrivileges as TABLE_PRIVILEGES: IS_GRANTABLE (6) is a BIT.
    class TablePrivilegesResultAdapter : public SchemaResultAdapter
    {
    public:
        TablePrivilegesResultAdapter();
    };

    // SQLColumnPrivileges as COLUMN_PRIVILEGES: IS_GRANTABLE (9) is a BIT.
    class ColumnPrivilegesResultAdapter : public SchemaResultAdapter
    {
    public:
        ColumnPrivilegesResultAdapter();
    };

    // SQLForeignKeys as FOREIGN_KEYS: ORDINAL (12) unsigned INTEGER, UPDATE_RULE and DELETE_RULE
    // (13, 14) as rule names.
    class ForeignKeysResultAdapter : public SchemaResultAdapter
    {
    public:
        ForeignKeysResultAdapter();
    };

    // SQLPrimaryKeys as PRIMARY_KEYS: ORDINAL (6) unsigned INTEGER.
    class PrimaryKeysResultAdapter : public SchemaResultAdapter
    {
    public:
        PrimaryKeysResultAdapter();
    };

    // SQLProcedures as PROCEDURES: PROCEDURE_TYPE (3) is the ODBC value plus one.
    class ProceduresResultAdapter : public SchemaResultAdapter
    {
    public:
        ProceduresResultAdapter();
    };

    // SQLProcedureColumns as PROCEDURE_PARAMETERS: ORDINAL_POSITION, IS_NULLABLE (8, BIT from
    // "YES"), DATA_TYPE (9, OLE DB code), CHARACTER_OCTET_LENGTH and NUMERIC_PRECISION take the
    // OLE DB types.
    class ProcedureParametersResultAdapter : public SchemaResultAdapter
    {
    public:
        ProcedureParametersResultAdapter();
    };

    // SQLColumns as COLUMNS, with the same five rewritten columns as the parameters.
    class ColumnsResultAdapter : public SchemaResultAdapter
    {
    public:
        ColumnsResultAdapter();
    };

    // The adapter for a catalog function (metadata table id 4, 5, 6, 7, 8, 11, 12 or 13; for 13
    // built from the first two parameters, a 16-bit data type and a flag, each when present and
    // not null), without its result; null for any other id.
    Support::AutoPtr<SchemaResultAdapter> CreateSchemaResultAdapter(std::int32_t in_tableId,
                                                                    const std::vector<Support::Variant>& in_parameters);
}

#endif
