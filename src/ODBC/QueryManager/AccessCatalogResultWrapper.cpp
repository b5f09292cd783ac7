/*
 * Passes calls on a catalog result through to the result it owns and steps in at two points: both
 * RetrieveData overloads answer column index 9 with NULL themselves, and bulk fetch is declared
 * unsupported. The second point backs the first, because a bulk transfer would not come through
 * RetrieveData. Apart from the owned pointer the wrapper has no state, so Move and the retrieval
 * calls work on the one cursor position held by the wrapped result.
 */
#include "ODBC/QueryManager/AccessCatalogResultWrapper.h"

#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/SqlData.h"

namespace Drovo::ODBC
{
    AccessCatalogResultWrapper::AccessCatalogResultWrapper(Support::AutoPtr<DSI::IResult> in_result)
        : m_result(std::move(in_result))
    {
        // The methods below use the pointer without a check, so an empty one has to be caught
        // here.
        DROVO_ASSERT(m_result);
    }

    std::uint64_t AccessCatalogResultWrapper::BulkFetch(std::uint64_t in_rowsetSize, DSI::IBulkProcessor* in_processor)
    {
        // Column 9 is not replaced on this path, which is why IsBulkFetchSupported answers false
        // whatever columns are bound.
        return m_result->BulkFetch(in_rowsetSize, in_processor);
    }

    void AccessCatalogResultWrapper::CloseCursor()
    {
        m_result->CloseCursor();
    }

    void AccessCatalogResultWrapper::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
    {
        m_result->SetDataNeeded(in_column, in_dataNeeded);
    }

    bool AccessCatalogResultWrapper::GetDataNeeded(std::uint16_t in_column)
    {
        return m_result->GetDataNeeded(in_column);
    }

    std::int64_t AccessCatalogResultWrapper::RetrieveData(std::uint16_t in_column, Support::SqlData* io_data,
                                                          std::int64_t in_offset, std::int64_t in_maxSize)
    {
        if (SORT_ORDER_COLUMN == in_column)
        {
            // The wrapped result is not asked for this cell, so its value never reaches the
            // holder. Offset and maximum size play no part, and each call gives the same NULL and
            // 0.
            io_data->SetNull(true);
            return 0;
        }
        return m_result->RetrieveData(in_column, io_data, in_offset, in_maxSize);
    }

    bool AccessCatalogResultWrapper::RetrieveData(std::uint16_t in_column, Support::SqlData* io_data,
                                                  std::uint64_t in_offset, std::int64_t in_maxSize)
    {
        // This overload differs in its unsigned offset and bool result but needs the same test, or
        // its callers would see the wrapped value.
        if (SORT_ORDER_COLUMN == in_column)
        {
            io_data->SetNull(true);
            return false;
        }
        return m_result->RetrieveData(in_column, io_data, in_offset, in_maxSize);
    }

    void AccessCatalogResultWrapper::MarkCell(std::uint16_t in_column, std::uint64_t in_row)
    {
        m_result->MarkCell(in_column, in_row);
    }

    DSI::ResultType AccessCatalogResultWrapper::GetResultType()
    {
        return m_result->GetResultType();
    }

    bool AccessCatalogResultWrapper::HasRowCount()
    {
        return m_result->HasRowCount();
    }

    bool AccessCatalogResultWrapper::TryGetRowCount(std::uint64_t& out_rowCount)
    {
        return m_result->TryGetRowCount(out_rowCount);
    }

    std::uint64_t AccessCatalogResultWrapper::GetRowCount()
    {
        return m_result->GetRowCount();
    }

    DSI::IColumns* AccessCatalogResultWrapper::GetSelectColumns()
    {
        return m_result->GetSelectColumns();
    }

    bool AccessCatalogResultWrapper::IsBulkFetchSupported(const std::set<std::uint16_t>&)
    {
        // A bulk rowset would carry the wrapped result's sort order past RetrieveData.
        return false;
    }

    bool AccessCatalogResultWrapper::IsPositionable()
    {
        return m_result->IsPositionable();
    }

    void AccessCatalogResultWrapper::SetCursorType(std::int32_t in_cursorType)
    {
        m_result->SetCursorType(in_cursorType);
    }

    void AccessCatalogResultWrapper::SetFetchRowsetSize(std::uint64_t in_rowsetSize)
    {
        m_result->SetFetchRowsetSize(in_rowsetSize);
    }

    bool AccessCatalogResultWrapper::Move(std::int32_t in_direction, std::int64_t in_offset)
    {
        return m_result->Move(in_direction, in_offset);
    }

    const std::map<std::int32_t, Support::drovo_wstring>& AccessCatalogResultWrapper::GetResultProperties()
    {
        return m_result->GetResultProperties();
    }
}
