// DSIResultSetColumns: the ordered columns of a result, numbered from 0, found by number or by
// exact name (the first match from the front). With the owns-columns flag the list deletes its
// columns, first to last, when destroyed. Unknown numbers and names raise BadColumnException
// ("InvalidColumnNum", "InvalidColumnName").
#ifndef DROVO_DSI_DSIRESULTSETCOLUMNS_H
#define DROVO_DSI_DSIRESULTSETCOLUMNS_H

#include "DSI/Interfaces/IColumns.h"
#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <string>
#include <vector>

namespace Drovo::DSI
{
    class IColumn;

    class DSIResultSetColumns : public IColumns
    {
    public:
        explicit DSIResultSetColumns(bool in_ownsColumns = true);
        ~DSIResultSetColumns() override;
        DSIResultSetColumns(const DSIResultSetColumns&) = delete;
        DSIResultSetColumns& operator=(const DSIResultSetColumns&) = delete;

        IColumn* GetColumn(std::uint16_t in_columnNumber) override;
        std::uint16_t GetColumnCount() override;
        void LogColumns(Support::ILogger* in_log) override;

        virtual IColumn* GetColumn(const Support::drovo_wstring& in_uniqueName);
        virtual IColumn* GetColumn(const std::string& in_uniqueName);
        virtual std::uint16_t GetColumnIndex(const Support::drovo_wstring& in_uniqueName);
        virtual std::uint16_t GetColumnIndex(const std::string& in_uniqueName);

        // A null column is fatal.
        void AddColumn(IColumn* in_newColumn);
        // Only for a list that owns its columns; io_newColumn is emptied.
        void AddColumn(Support::AutoPtr<IColumn>& io_newColumn);
        // Before in_position; at or past the end appends.
        void InsertColumn(IColumn* in_newColumn, std::uint16_t in_position);
        // Takes the column out of the list (found as GetColumn finds it, with the same errors)
        // and hands it to the caller.
        Support::AutoPtr<IColumn> RemoveColumn(std::uint16_t in_columnNumber);
        Support::AutoPtr<IColumn> RemoveColumn(const Support::drovo_wstring& in_uniqueName);
        Support::AutoPtr<IColumn> RemoveColumn(const std::string& in_uniqueName);
        // Empties the list, destroying the columns when the list owns them.
        void RemoveAllColumns();

    private:
        std::vector<IColumn*> m_columns;
        bool m_ownsColumns;
    };
}

#endif
