// IColumn: one column of a result, as the ODBC layer's row descriptor reads it: names, type and
// column metadata, attributes, collation and a hasher of its values. Columns are owned by the
// list that holds them (IColumns); the metadata objects handed out stay owned by the column.
#ifndef DROVO_DSI_ICOLUMN_H
#define DROVO_DSI_ICOLUMN_H

#include "Support/AutoPtr.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class ILogger;
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    struct DSIColumnMetadata;
    class ICollation;
    class IHasher;

    class IColumn
    {
    public:
        virtual ~IColumn() = default;

        // The type's column size for the declared character or binary length.
        virtual std::uint64_t GetColumnSize() const = 0;
        virtual std::int32_t GetSearchable() const = 0;
        virtual Support::drovo_wstring GetLabel() const = 0;
        // The name here; columns with their own base name answer it.
        virtual Support::drovo_wstring GetBaseColumnName() const;
        virtual Support::drovo_wstring GetName() const = 0;
        // The table name here; columns with their own base table name answer it.
        virtual Support::drovo_wstring GetBaseTableName() const;
        virtual Support::drovo_wstring GetTableName() const = 0;
        virtual Support::drovo_wstring GetCatalogName() const = 0;
        virtual Support::drovo_wstring GetSchemaName() const = 0;
        virtual Support::SqlTypeMetadata* GetMetadata() const = 0;
        virtual const DSIColumnMetadata& GetColumnMetadata() const = 0;
        virtual std::int32_t GetUpdatable() const = 0;
        // Writes the column's name and SQL type name to in_log (not null) at TRACE.
        virtual void LogColumn(Support::ILogger* in_log) const = 0;
        virtual bool IsAutoUnique() const = 0;
        virtual bool IsCaseSensitive() const = 0;
        virtual std::int32_t GetNullable() const = 0;
        virtual bool IsUnnamed() const = 0;
        // The metadata's m_columnFlag and m_columnAttribute; nothing here interprets them.
        virtual bool GetColumnFlag() const = 0;
        virtual std::int32_t GetColumnAttribute() const = 0;
        // A new reference to the column's collation.
        virtual Support::SharedRef<ICollation> GetCollation() const = 0;
        // A hasher of the column's values seeded with in_seed, owned by the caller; none for
        // types that cannot be hashed.
        virtual Support::AutoPtr<IHasher> GetHasher(std::uint32_t in_seed = 0) const = 0;
    };
}

#endif
