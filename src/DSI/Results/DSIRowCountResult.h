// DSIRowCountResult: a row-count result. Every cursor and data operation raises DSIException
// ("CannotPerformCursorOrDataRetrievalOperationOnRowCountResult"; BulkFetch "FuncNotSupported",
// MarkCell "CellmarkingNotSupported"); the result type is 0 and there are no columns.
// DSIFixedRowCountResult holds a count given by the driver.
#ifndef DROVO_DSI_DSIROWCOUNTRESULT_H
#define DROVO_DSI_DSIROWCOUNTRESULT_H

#include "DSI/Interfaces/IResult.h"

namespace Drovo::DSI
{
    class DSIRowCountResult : public IResult
    {
    public:
        using IResult::RetrieveData;

        std::uint64_t BulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor) override;
        void CloseCursor() override;
        void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
        bool GetDataNeeded(std::uint16_t in_column) override;
        bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                          std::int64_t in_maxSize) override;
        void MarkCell(std::uint16_t in_column, std::uint64_t in_row) override;
        ResultType GetResultType() override { return RESULT_ROW_COUNT; }
        IColumns* GetSelectColumns() override { return nullptr; }
        bool IsPositionable() override { return false; }
        void SetCursorType(std::int32_t in_cursorType) override;
        void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
        bool Move(std::int32_t in_direction, std::int64_t in_offset) override;
    };
}

#endif
