/*
 * Keeps a result's columns as raw pointers in a vector, where a column's number is simply its
 * current place. Name lookups go through GetColumnIndex, which raises instead of returning a
 * marker, so the name forms of GetColumn and RemoveColumn can use its answer unchecked. The
 * std::string forms convert to drovo_wstring and call the wide form. The flag given at
 * construction decides whether the destructor and RemoveAllColumns delete the columns.
 */
#include "DSI/Results/DSIResultSetColumns.h"

#include "DSI/Exceptions/BadColumnException.h"
#include "DSI/Interfaces/IColumn.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/NarrowingCast.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

namespace Drovo::DSI
{
    using Support::drovo_wstring;

    namespace
    {
        [[noreturn]] void RaiseBadColumn(DSIMessage in_id, const drovo_wstring& in_parameter)
        {
            DROVO_THROW(BadColumnException(in_id, std::vector<drovo_wstring>{in_parameter}));
        }

        [[noreturn]] void RaiseBadNumber(std::uint16_t in_columnNumber)
        {
            RaiseBadColumn(DSIMessage::InvalidColumnNum,
                           Support::NumberConverter::ConvertUInt16ToWString(in_columnNumber));
        }
    }

    DSIResultSetColumns::DSIResultSetColumns(bool in_ownsColumns) : m_ownsColumns(in_ownsColumns)
    {
        m_columns.reserve(10);
    }

    DSIResultSetColumns::~DSIResultSetColumns()
    {
        // Borrowed columns belong to someone else. Emptying the list first leaves the delete loop
        // below with nothing to visit.
        if (!m_ownsColumns)
        {
            m_columns.clear();
        }
        for (IColumn* column : m_columns)
        {
            delete column;
        }
    }

    IColumn* DSIResultSetColumns::GetColumn(std::uint16_t in_columnNumber)
    {
        // The number is unsigned, so the upper bound is the one check needed: with 3 columns, 2 is
        // the last number accepted and 3 raises.
        if (in_columnNumber >= m_columns.size())
        {
            RaiseBadNumber(in_columnNumber);
        }
        return m_columns[in_columnNumber];
    }

    std::uint16_t DSIResultSetColumns::GetColumnCount()
    {
        return DROVO_NARROWING_CAST(std::uint16_t, m_columns.size());
    }

    void DSIResultSetColumns::LogColumns(Support::ILogger* in_log)
    {
        DROVO_ASSERT(in_log);
        ENTRANCE_LOG(in_log, "Drovo::DSI", "DSIResultSetColumns", "LogColumns", "unused");
        for (IColumn* column : m_columns)
        {
            column->LogColumn(in_log);
        }
    }

    IColumn* DSIResultSetColumns::GetColumn(const drovo_wstring& in_uniqueName)
    {
        return m_columns[GetColumnIndex(in_uniqueName)];
    }

    IColumn* DSIResultSetColumns::GetColumn(const std::string& in_uniqueName)
    {
        return GetColumn(drovo_wstring(in_uniqueName));
    }

    std::uint16_t DSIResultSetColumns::GetColumnIndex(const drovo_wstring& in_uniqueName)
    {
        for (std::size_t index = 0; index < m_columns.size(); ++index)
        {
            if (m_columns[index]->GetName() == in_uniqueName)
            {
                return static_cast<std::uint16_t>(index);
            }
        }
        RaiseBadColumn(DSIMessage::InvalidColumnName, in_uniqueName);
    }

    std::uint16_t DSIResultSetColumns::GetColumnIndex(const std::string& in_uniqueName)
    {
        return GetColumnIndex(drovo_wstring(in_uniqueName));
    }

    void DSIResultSetColumns::AddColumn(IColumn* in_newColumn)
    {
        DROVO_ASSERT(in_newColumn);
        m_columns.push_back(in_newColumn);
    }

    void DSIResultSetColumns::AddColumn(Support::AutoPtr<IColumn>& io_newColumn)
    {
        // A borrowing list would not delete the column after Detach, leaving it without an owner.
        DROVO_ASSERT(m_ownsColumns);
        DROVO_ASSERT(!io_newColumn.IsNull());
        // Store first, detach second: if push_back throws, io_newColumn still owns the column.
        m_columns.push_back(io_newColumn.Get());
        io_newColumn.Detach();
    }

    void DSIResultSetColumns::InsertColumn(IColumn* in_newColumn, std::uint16_t in_position)
    {
        DROVO_ASSERT(in_newColumn);
        if (in_position >= m_columns.size())
        {
            m_columns.push_back(in_newColumn);
            return;
        }
        // Columns from in_position on move up by one, so numbers looked up for them earlier no
        // longer fit.
        m_columns.insert(m_columns.begin() + in_position, in_newColumn);
    }

    Support::AutoPtr<IColumn> DSIResultSetColumns::RemoveColumn(std::uint16_t in_columnNumber)
    {
        // GetColumn raises for a bad number before the list changes. The erase below drops just
        // the pointer, so the column lives on in the returned AutoPtr.
        Support::AutoPtr<IColumn> column(GetColumn(in_columnNumber));
        m_columns.erase(m_columns.begin() + in_columnNumber);
        return column;
    }

    Support::AutoPtr<IColumn> DSIResultSetColumns::RemoveColumn(const drovo_wstring& in_uniqueName)
    {
        return RemoveColumn(GetColumnIndex(in_uniqueName));
    }

    Support::AutoPtr<IColumn> DSIResultSetColumns::RemoveColumn(const std::string& in_uniqueName)
    {
        return RemoveColumn(drovo_wstring(in_uniqueName));
    }

    void DSIResultSetColumns::RemoveAllColumns()
    {
        if (m_ownsColumns)
        {
            for (IColumn* column : m_columns)
            {
                delete column;
            }
        }
        // The list can be used again after this, so the deleted pointers must go; otherwise the
        // destructor would delete them a second time.
        m_columns.clear();
    }
}
