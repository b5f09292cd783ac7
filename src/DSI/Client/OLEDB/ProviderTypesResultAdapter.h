// ProviderTypesResultAdapter: SQLGetTypeInfo as the PROVIDER_TYPES schema rowset. SetResult reads
// the whole wrapped type list once and keeps it in memory, ordered by OLE DB type code (stable:
// the source's order within a type, so its first row of a type is that type's best match).
// The DATA_TYPE restriction (an OLE DB type code) and the BEST_MATCH restriction are applied
// here, since the source was asked for every type. Forward-only, no cell marking: other cursor
// types, directions and cell marks are broken preconditions.
#ifndef DROVO_DSI_CLIENT_OLEDB_PROVIDERTYPESRESULTADAPTER_H
#define DROVO_DSI_CLIENT_OLEDB_PROVIDERTYPESRESULTADAPTER_H

#include "DSI/Client/OLEDB/SchemaResultAdapter.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Drovo::DSI
{
    class ProviderTypesResultAdapter : public SchemaResultAdapter
    {
    public:
        ProviderTypesResultAdapter(bool in_hasDataType, std::int16_t in_dataType, bool in_hasBestMatch,
                                   bool in_bestMatch);
        ~ProviderTypesResultAdapter() override;

        // Reads and keeps every row of in_result; the result stays owned by the adapter.
        void SetResult(Support::AutoPtr<IResult> in_result) override;

        // Rewinds to before the first kept row.
        void CloseCursor() override;
        void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
        bool GetDataNeeded(std::uint16_t in_column) override;
        using SchemaResultAdapter::RetrieveData;
        // The current kept row's cell, honouring offset and maximum size; NULL cells read NULL.
        bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                          std::int64_t in_maxSize) override;
        // Fatal: cells cannot be marked.
        void MarkCell(std::uint16_t in_column, std::uint64_t in_row) override;
        // The number of kept rows.
        bool HasRowCount() override;
        bool TryGetRowCount(std::uint64_t& out_rowCount) override;
        std::uint64_t GetRowCount() override;
        // Only DSI_FORWARD_ONLY; anything else is fatal.
        void SetCursorType(std::int32_t in_cursorType) override;
        void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
        // Only DSI_DIR_NEXT; anything else is fatal. False past the last kept row.
        bool Move(std::int32_t in_direction, std::int64_t in_offset) override;

    private:
        using Row = std::vector<SchemaCell>;

        // The kept row at the current position; a position outside the rows is fatal.
        const Row& CurrentRow() const;

        std::optional<std::uint16_t> m_dataType;
        std::optional<bool> m_bestMatch;
        std::vector<Row> m_rows;
        // Before the first row: -1.
        std::int64_t m_position;
    };
}

#endif
