/*
 * Presents a metadata source as a forward-only result set. Construction takes ownership of the
 * source, columns and filters, shows the filters to the source when pass-down is on, and then
 * builds the column list from the standard and custom columns. Move advances the source and, with
 * pass-down, tests each row again here, so a source that ignores the filters still yields the
 * right rows. RetrieveData reads from the row on which the last Move stopped, so a successful Move
 * has to come first.
 */
#include "DSI/Client/FilteredMetadataResult.h"

#include "DSI/Client/DSIMetadataColumns.h"
#include "DSI/Client/DSIOutputMetadataColumn.h"
#include "DSI/Exceptions/BadColumnException.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IColumn.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Tools/trace.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    // Takes ownership of the raw pointer in the initializer list, before Init can throw, so the
    // source is released on failure too.
    FilteredMetadataResult::FilteredMetadataResult(DSIMetadataSource* in_source,
                                                   std::vector<DSIOutputMetadataColumn*>& io_columns,
                                                   DSIMetadataFilterList& io_filters, ILogger* in_log,
                                                   bool in_isPassdownEnabled)
        : m_rawData(in_source), m_log(in_log), m_isPassdownEnabled(in_isPassdownEnabled)
    {
        Init(io_columns, io_filters);
    }

    FilteredMetadataResult::FilteredMetadataResult(AutoPtr<DSIMetadataSource>& io_source,
                                                   std::vector<DSIOutputMetadataColumn*>& io_columns,
                                                   DSIMetadataFilterList& io_filters, ILogger* in_log,
                                                   bool in_isPassdownEnabled)
        : m_rawData(std::move(io_source)), m_log(in_log), m_isPassdownEnabled(in_isPassdownEnabled)
    {
        Init(io_columns, io_filters);
    }

    // The select columns were built from both column lists and go first, while those columns still
    // exist. The two lists hold plain owning pointers, so their elements have to be deleted by
    // hand.
    FilteredMetadataResult::~FilteredMetadataResult()
    {
        m_selectColumns.Reset();
        m_filters.clear();
        for (DSIOutputMetadataColumn* column : m_columns)
        {
            delete column;
        }
        m_columns.clear();
        m_rawData.Reset();
        for (IColumn* column : m_customColumns)
        {
            delete column;
        }
        m_customColumns.clear();
    }

    // Shared by both constructors. If it throws, the destructor does not run, because the object
    // was never fully constructed; the handler below therefore has to free what the raw-pointer
    // vectors own.
    void FilteredMetadataResult::Init(std::vector<DSIOutputMetadataColumn*>& io_columns,
                                      DSIMetadataFilterList& io_filters)
    {
        // Everything handed over is ours from here on, so nothing is left to the caller on failure.
        m_columns.swap(io_columns);
        io_columns.clear();
        m_filters.swap(io_filters);
        io_filters.clear();

        try
        {
            if (m_rawData.IsNull())
            {
                DROVO_THROW(DSIException(DSIMessage::MetadataSourceNotFound));
            }
            if (m_isPassdownEnabled)
            {
                // The source sees the filters without owning them.
                std::vector<DSIMetadataFilter*> filters;
                filters.reserve(m_filters.size());
                for (const AutoPtr<DSIMetadataFilter>& filter : m_filters)
                {
                    filters.push_back(filter.Get());
                }
                // The local vector of plain pointers dies at the end of this block, while the
                // filters themselves live on in m_filters.
                m_rawData->PassdownFilters(filters);
            }
            m_rawData->GetCustomColumns(m_customColumns);
            // Comes last because it needs the custom columns that the source has just supplied.
            m_selectColumns.Attach(new DSIMetadataColumns(m_columns, m_customColumns));
        }
        catch (...)
        {
            m_rawData.Reset();
            for (DSIOutputMetadataColumn* column : m_columns)
            {
                delete column;
            }
            m_columns.clear();
            for (IColumn* column : m_customColumns)
            {
                delete column;
            }
            m_customColumns.clear();
            m_filters.clear();
            DROVO_TR4CE(1, "Rethrowing current exception");
            throw;
        }
    }

    std::uint64_t FilteredMetadataResult::BulkFetch(std::uint64_t, IBulkProcessor*)
    {
        DROVO_THROW(DSIException(DSIMessage::FuncNotSupported));
    }

    void FilteredMetadataResult::CloseCursor()
    {
        m_rawData->CloseCursor();
    }

    // Grows the flags only to record a true. With no flags stored, asking for column 4 makes five
    // entries, of which the last is true. A false beyond the end is dropped, since GetDataNeeded
    // already answers false there.
    void FilteredMetadataResult::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
    {
        if (in_dataNeeded && (m_dataNeededColumns.size() <= in_column))
        {
            m_dataNeededColumns.resize(static_cast<std::size_t>(in_column) + 1, false);
        }
        if (in_column < m_dataNeededColumns.size())
        {
            m_dataNeededColumns[in_column] = in_dataNeeded;
        }
    }

    bool FilteredMetadataResult::GetDataNeeded(std::uint16_t in_column)
    {
        return (in_column < m_dataNeededColumns.size()) && m_dataNeededColumns[in_column];
    }

    // Column numbers run through the standard columns first and then the custom ones. With 18
    // standard and 2 custom columns, column 19 is custom column 1, and column 20 raises. The flags
    // of SetDataNeeded are not consulted.
    bool FilteredMetadataResult::RetrieveData(std::uint16_t in_column, SqlData* io_data, std::uint64_t in_offset,
                                              std::int64_t in_maxSize)
    {
        DROVO_ASSERT(m_rawData);
        const std::int64_t offset = static_cast<std::int64_t>(in_offset);
        if (in_column < m_columns.size())
        {
            DSIOutputMetadataColumn* const column = m_columns[in_column];
            if (DSI_SOURCE_COLUMN == column->GetColumnKind())
            {
                return m_rawData->GetMetadata(column->GetColumnTag(), io_data, offset, in_maxSize);
            }
            return GetDerivedMetadata(column->GetColumnKind(), io_data, offset, in_maxSize);
        }
        // Cannot wrap below zero, because a column number under m_columns.size() has already
        // returned.
        const std::size_t customIndex = in_column - m_columns.size();
        if (customIndex < m_customColumns.size())
        {
            return m_rawData->GetCustomMetadata(static_cast<std::uint16_t>(customIndex), io_data, offset, in_maxSize);
        }
        DROVO_THROW(BadColumnException(DSIMessage::InvalidColumnNum,
                                       std::vector<drovo_wstring>{NumberConverter::ConvertUInt16ToWString(in_column)}));
    }

    void FilteredMetadataResult::MarkCell(std::uint16_t, std::uint64_t)
    {
        DROVO_THROW(DSIException(DSIMessage::CellmarkingNotSupported));
    }

    bool FilteredMetadataResult::HasRowCount()
    {
        std::uint64_t rowCount = 0;
        return TryGetRowCount(rowCount);
    }

    // Callers may use out_rowCount only after a true answer: the early return leaves it untouched,
    // and an unknown count of -1 is stored as the largest 64-bit value.
    bool FilteredMetadataResult::TryGetRowCount(std::uint64_t& out_rowCount)
    {
        // Rows that the filters drop are found only while moving: the count is not known.
        if (m_isPassdownEnabled && !m_filters.empty())
        {
            return false;
        }
        const std::int64_t rowCount = m_rawData->GetRowCount();
        out_rowCount = static_cast<std::uint64_t>(rowCount);
        return -1 != rowCount;
    }

    IColumns* FilteredMetadataResult::GetSelectColumns()
    {
        return m_selectColumns.Get();
    }

    void FilteredMetadataResult::SetCursorType(std::int32_t in_cursorType)
    {
        if (DSI_FORWARD_ONLY != in_cursorType)
        {
            DROVO_THROW(
                DSIException(DSIMessage::CursorTypeNotSupported,
                             std::vector<drovo_wstring>{NumberConverter::ConvertInt32ToWString(in_cursorType)}));
        }
    }

    // Has no effect, since rows are fetched one at a time through Move and BulkFetch always
    // raises.
    void FilteredMetadataResult::SetFetchRowsetSize(std::uint64_t) {}

    // The filters are joined by AND, and an empty list accepts the row. Each filter owns the
    // holder its cell is read into, so GetMetadata has to fill that holder before DoFilter looks
    // at it.
    bool FilteredMetadataResult::CurrentRowPasses()
    {
        for (std::uint16_t index = 0; index < m_filters.size(); ++index)
        {
            DSIMetadataFilter* const filter = m_filters[index].Get();
            m_rawData->GetMetadata(static_cast<DSIOutputMetadataColumnTag>(filter->GetColumnTag()),
                                   filter->GetSqlData(), 0, -1);
            if (!filter->DoFilter())
            {
                return false;
            }
        }
        return true;
    }

    // False means that the source has run out of rows, not that a filter rejected one.
    bool FilteredMetadataResult::Move(std::int32_t, std::int64_t)
    {
        // The source moves forward only; direction and offset are the forward-only cursor's.
        if (!m_isPassdownEnabled)
        {
            return m_rawData->Move();
        }
        if (!m_rawData->Move())
        {
            return false;
        }
        // Skips rejected rows within one call. If the next two rows fail and the third passes, the
        // source moves three times and stays on the third row for RetrieveData.
        while (!CurrentRowPasses())
        {
            if (!m_rawData->Move())
            {
                return false;
            }
        }
        return true;
    }

    bool FilteredMetadataResult::GetDerivedMetadata(std::int32_t in_columnKind, SqlData* io_data, std::int64_t,
                                                    std::int64_t)
    {
        if (DSI_DERIVED_COLUMN != in_columnKind)
        {
            DROVO_INVALID_ENUM(in_columnKind);
        }
        // Derived columns have no source value to read, so the cell is NULL and false reports that
        // nothing remains to fetch.
        io_data->SetNull(true);
        return false;
    }
}
