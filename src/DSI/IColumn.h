// IColumn: one column of a result: its name, its type and column metadata, and a description
// for the log. Columns are owned by the list that holds them (IColumns).
#ifndef DROVO_DSI_ICOLUMN_H
#define DROVO_DSI_ICOLUMN_H

#include "Support/drovo_wstring.h"

namespace Drovo::Support
{
    class ILogger;
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    struct DSIColumnMetadata;

    class IColumn
    {
    public:
        virtual ~IColumn() = default;

        virtual Support::drovo_wstring GetName() const = 0;
        // The base column name, or the column name when the metadata leaves it unset.
        virtual Support::drovo_wstring GetBaseColumnName() const = 0;
        // The base table name, or the table name when the metadata leaves it unset.
        virtual Support::drovo_wstring GetBaseTableName() const = 0;
        virtual Support::SqlTypeMetadata* GetMetadata() const = 0;
        virtual const DSIColumnMetadata& GetColumnMetadata() const = 0;
        // Writes the column's description to in_log at TRACE.
        virtual void LogColumn(Support::ILogger* in_log) const = 0;
    };
}

#endif
