/*
 * Rejects cursor and data calls on a result that consists of a row count, and stores such a count
 * in DSIFixedRowCountResult. The count travels with a flag that says whether it is known:
 * UINT64_MAX given alone means unknown, and TryGetRowCount then answers false.
 */
#include "DSI/Results/DSIRowCountResult.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Results/DSIFixedRowCountResult.h"

namespace Drovo::DSI
{
    namespace
    {
        // Being noreturn lets the bool methods below end in this call without a return statement.
        [[noreturn]] void RefuseOnRowCount()
        {
            DROVO_THROW(DSIException(DSIMessage::CannotPerformCursorOrDataRetrievalOperationOnRowCountResult));
        }
    }

    std::uint64_t DSIRowCountResult::BulkFetch(std::uint64_t, IBulkProcessor*)
    {
        DROVO_THROW(DSIException(DSIMessage::FuncNotSupported));
    }

    void DSIRowCountResult::CloseCursor()
    {
        RefuseOnRowCount();
    }

    void DSIRowCountResult::SetDataNeeded(std::uint16_t, bool)
    {
        RefuseOnRowCount();
    }

    bool DSIRowCountResult::GetDataNeeded(std::uint16_t)
    {
        RefuseOnRowCount();
    }

    bool DSIRowCountResult::RetrieveData(std::uint16_t, Support::SqlData*, std::uint64_t, std::int64_t)
    {
        RefuseOnRowCount();
    }

    void DSIRowCountResult::MarkCell(std::uint16_t, std::uint64_t)
    {
        DROVO_THROW(DSIException(DSIMessage::CellmarkingNotSupported));
    }

    void DSIRowCountResult::SetCursorType(std::int32_t)
    {
        RefuseOnRowCount();
    }

    void DSIRowCountResult::SetFetchRowsetSize(std::uint64_t)
    {
        RefuseOnRowCount();
    }

    bool DSIRowCountResult::Move(std::int32_t, std::int64_t)
    {
        RefuseOnRowCount();
    }

    DSIFixedRowCountResult::DSIFixedRowCountResult(std::uint64_t in_rowCount)
        : m_rowCount(in_rowCount), m_hasRowCount(UINT64_MAX != in_rowCount)
    {
    }

    bool DSIFixedRowCountResult::TryGetRowCount(std::uint64_t& out_rowCount)
    {
        if (!m_hasRowCount)
        {
            // out_rowCount is left untouched when the count is unknown.
            return false;
        }
        out_rowCount = m_rowCount;
        return true;
    }

    // Takes the flag as given, so UINT64_MAX can be stored here as a known count by passing true.
    void DSIFixedRowCountResult::SetRowCount(std::uint64_t in_rowCount, bool in_hasRowCount)
    {
        m_rowCount = in_rowCount;
        m_hasRowCount = in_hasRowCount;
    }

    void DSIFixedRowCountResult::SetRowCount(std::uint64_t in_rowCount)
    {
        // SetRowCount(5) stores a known 5; SetRowCount(UINT64_MAX) stores an unknown count.
        SetRowCount(in_rowCount, UINT64_MAX != in_rowCount);
    }
}
