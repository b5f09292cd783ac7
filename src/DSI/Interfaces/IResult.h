// IResult: one result of an execution, a row count (type 0) or a result set (type 1). Defaults:
// RetrieveData's length form over its flag form, TryGetRowCount over HasRowCount/GetRowCount,
// GetRowCount raising InvalidOperationException; the flag form of RetrieveData is fatal when a
// subclass leaves it out.
#ifndef DROVO_DSI_IRESULT_H
#define DROVO_DSI_IRESULT_H

#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <set>

namespace Drovo::Support
{
    class SqlData;
}

namespace Drovo::DSI
{
    class IColumns;

    enum ResultType : std::int32_t
    {
        RESULT_ROW_COUNT = 0,
        RESULT_RESULT_SET = 1
    };

    // The cursor type and the move direction that forward-only results accept.
    inline constexpr std::int32_t DSI_FORWARD_ONLY = 0;
    inline constexpr std::int32_t DSI_DIR_NEXT = 2;

    // What the length form of RetrieveData answers while data remains.
    inline constexpr std::int64_t RETRIEVE_MORE_DATA = -4;

    class IBulkProcessor;

    class IResult
    {
    public:
        virtual ~IResult() = default;

        // Fetches the next rowset; the number of rows fetched.
        virtual std::uint64_t BulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor) = 0;
        virtual void CloseCursor() = 0;
        virtual void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) = 0;
        virtual bool GetDataNeeded(std::uint16_t in_column) = 0;

        // -4 while data remains after the piece, 0 for NULL, else the holder's length. A
        // negative offset raises "NumberCastError".
        virtual std::int64_t RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::int64_t in_offset,
                                          std::int64_t in_maxSize);
        // True while data remains after the piece.
        virtual bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                                  std::int64_t in_maxSize);

        virtual void MarkCell(std::uint16_t in_column, std::uint64_t in_row) = 0;
        virtual ResultType GetResultType() = 0;
        virtual bool HasRowCount() = 0;
        // False without a row count or for the all-ones count.
        virtual bool TryGetRowCount(std::uint64_t& out_rowCount);
        virtual std::uint64_t GetRowCount();
        // Owned by the result; null for a row count.
        virtual IColumns* GetSelectColumns() = 0;
        // Whether BulkFetch may serve a rowset whose bound columns are in_boundColumns; false here.
        virtual bool IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns);
        // Whether positioned updates and deletes are possible on the current row.
        virtual bool IsPositionable() = 0;
        virtual void SetCursorType(std::int32_t in_cursorType) = 0;
        virtual void SetFetchRowsetSize(std::uint64_t in_rowsetSize) = 0;
        // False when the move leaves the rows.
        virtual bool Move(std::int32_t in_direction, std::int64_t in_offset) = 0;
        // Extra descriptive properties; by default one shared empty map.
        virtual const std::map<std::int32_t, Support::drovo_wstring>& GetResultProperties();
    };
}

#endif
