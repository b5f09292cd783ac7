// DSISimpleResultSet: the base of forward-only, row-at-a-time result sets. It keeps the fetch
// position: the first Move or BulkFetch starts at row 0, each later one moves one row on, and a
// block of n rows ends n - 1 rows further; CloseCursor starts over. Only the forward-only cursor
// and the next direction are accepted; cell marking and (unless a subclass offers it) block
// fetching raise DSIException. A subclass supplies the flag form of RetrieveData, HasRowCount,
// GetSelectColumns, DoCloseCursor and MoveToNextRow, and normally GetRowCount.
#ifndef DROVO_DSI_DSISIMPLERESULTSET_H
#define DROVO_DSI_DSISIMPLERESULTSET_H

#include "DSI/Interfaces/IResult.h"

#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class DSISimpleResultSet : public IResult
    {
    public:
        DSISimpleResultSet();
        ~DSISimpleResultSet() override;

        std::uint64_t BulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor) override;
        void CloseCursor() override;
        // The first call sizes the flags to the column count; in_column must be below it.
        void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
        // False for a column never marked.
        bool GetDataNeeded(std::uint16_t in_column) override;
        using IResult::RetrieveData;
        // Raises "CellmarkingNotSupported".
        void MarkCell(std::uint16_t in_column, std::uint64_t in_row) override;
        ResultType GetResultType() override { return RESULT_RESULT_SET; }
        bool IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns) override;
        bool IsPositionable() override { return false; }
        // Anything but DSI_FORWARD_ONLY raises "CursorTypeNotSupported".
        void SetCursorType(std::int32_t in_cursorType) override;
        void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
        // Anything but DSI_DIR_NEXT raises "ResultSetTraverseDirNotSupported"; the offset is not
        // used. The answer of MoveToNextRow.
        bool Move(std::int32_t in_direction, std::int64_t in_offset) override;

        std::int64_t GetCurrentRow() const { return m_currentRow; }
        bool HasStartedFetch() const { return m_hasStartedFetch; }

    protected:
        virtual void DoCloseCursor() = 0;
        // Raises "FuncNotSupported"; override together with IsBulkFetchSupported.
        virtual std::uint64_t DoBulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor);
        // Steps to the next row; false past the last.
        virtual bool MoveToNextRow() = 0;

        bool m_hasStartedFetch;
        std::int64_t m_currentRow;
        std::vector<std::uint8_t> m_dataNeededColumns;

    private:
        void AdvancePosition();
    };
}

#endif
