/*
 * Tracks the row position for result sets read forward, while the subclass does the actual
 * reading. Move and BulkFetch both step the position through AdvancePosition before calling the
 * subclass hook, so the hook sees the number of the row it is about to deliver. m_currentRow is 0
 * before the first fetch as well as on the first row; m_hasStartedFetch tells the two apart.
 */
#include "DSI/Results/DSISimpleResultSet.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IColumns.h"
#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

namespace Drovo::DSI
{
    using Support::drovo_wstring;

    DSISimpleResultSet::DSISimpleResultSet() : m_hasStartedFetch(false), m_currentRow(0) {}

    DSISimpleResultSet::~DSISimpleResultSet() = default;

    void DSISimpleResultSet::AdvancePosition()
    {
        if (m_hasStartedFetch)
        {
            ++m_currentRow;
        }
        else
        {
            m_hasStartedFetch = true;
            m_currentRow = 0;
        }
    }

    std::uint64_t DSISimpleResultSet::BulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor)
    {
        AdvancePosition();
        const std::uint64_t fetched = DoBulkFetch(in_rowsetSize, in_processor);
        if (0 != fetched)
        {
            // AdvancePosition already counted the block's first row. A first block of 10 ends at 0
            // + 9 = 9; the next starts at 10 and, with 5 rows, ends at 14. An empty block skips
            // this, as 0 - 1 would wrap.
            m_currentRow += static_cast<std::int64_t>(fetched - 1);
        }
        return fetched;
    }

    void DSISimpleResultSet::CloseCursor()
    {
        // Reset before the hook runs, so the next fetch starts at row 0 even if DoCloseCursor
        // throws.
        m_hasStartedFetch = false;
        m_currentRow = 0;
        DoCloseCursor();
    }

    void DSISimpleResultSet::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
    {
        if (in_column >= m_dataNeededColumns.size())
        {
            m_dataNeededColumns.resize(GetSelectColumns()->GetColumnCount(), 0);
        }
        DROVO_ASSERT(m_dataNeededColumns.size() > in_column);
        m_dataNeededColumns[in_column] = in_dataNeeded ? 1 : 0;
    }

    bool DSISimpleResultSet::GetDataNeeded(std::uint16_t in_column)
    {
        return (in_column < m_dataNeededColumns.size()) && (0 != m_dataNeededColumns[in_column]);
    }

    void DSISimpleResultSet::MarkCell(std::uint16_t, std::uint64_t)
    {
        DROVO_THROW(DSIException(DSIMessage::CellmarkingNotSupported));
    }

    bool DSISimpleResultSet::IsBulkFetchSupported(const std::set<std::uint16_t>&)
    {
        return false;
    }

    void DSISimpleResultSet::SetCursorType(std::int32_t in_cursorType)
    {
        if (DSI_FORWARD_ONLY != in_cursorType)
        {
            DROVO_THROW(DSIException(
                DSIMessage::CursorTypeNotSupported,
                std::vector<drovo_wstring>{Support::NumberConverter::ConvertInt32ToWString(in_cursorType)}));
        }
    }

    void DSISimpleResultSet::SetFetchRowsetSize(std::uint64_t) {}

    bool DSISimpleResultSet::Move(std::int32_t in_direction, std::int64_t)
    {
        // Checked before the position moves, so a refused direction leaves it unchanged.
        if (DSI_DIR_NEXT != in_direction)
        {
            DROVO_THROW(DSIException(
                DSIMessage::ResultSetTraverseDirNotSupported,
                std::vector<drovo_wstring>{Support::NumberConverter::ConvertInt32ToWString(in_direction)}));
        }
        AdvancePosition();
        // The position has moved even when this answers false: after 3 rows, the fourth Move
        // leaves it at 3.
        return MoveToNextRow();
    }

    std::uint64_t DSISimpleResultSet::DoBulkFetch(std::uint64_t, IBulkProcessor*)
    {
        DROVO_THROW(DSIException(DSIMessage::FuncNotSupported));
    }
}
