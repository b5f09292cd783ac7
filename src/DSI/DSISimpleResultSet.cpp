/*
 * Tracks the row position around the subclass's DoBulkFetch and records which columns need data.
 */
#include "DSI/DSISimpleResultSet.h"

namespace Drovo::DSI
{
DSISimpleResultSet::DSISimpleResultSet() : m_hasStartedFetch(false), m_currentRow(0)
{
}

std::uint64_t DSISimpleResultSet::BulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor)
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
    const std::uint64_t fetched = DoBulkFetch(in_rowsetSize, in_processor);
    // After a fetch of 10 rows from row 0 the position is 9, and the next fetch starts at 10.
    // Without the test, an unsigned 0 - 1 would wrap.
    if (0 != fetched)
    {
        m_currentRow += static_cast<std::int64_t>(fetched - 1);
    }
    return fetched;
}

void DSISimpleResultSet::CloseCursor()
{
    m_hasStartedFetch = false;
    m_currentRow = 0;
    // The position is already reset when the subclass runs; the data-needed marks are kept.
    DoCloseCursor();
}

void DSISimpleResultSet::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
{
    if (in_column >= m_dataNeeded.size())
    {
        // Columns skipped by the growth start as not needed.
        m_dataNeeded.resize(static_cast<std::size_t>(in_column) + 1, 0);
    }
    m_dataNeeded[in_column] = in_dataNeeded ? 1 : 0;
}

bool DSISimpleResultSet::GetDataNeeded(std::uint16_t in_column)
{
    return (in_column < m_dataNeeded.size()) && (0 != m_dataNeeded[in_column]);
}
}
