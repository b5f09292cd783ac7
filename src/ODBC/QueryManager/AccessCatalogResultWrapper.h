// AccessCatalogResultWrapper: an SQLStatistics result whose tenth column (ASC_OR_DESC) always
// reads NULL, for applications that cannot handle a sort order there. Used when the connection
// setting "NullStatisticsSortOrder" is 1; every other column and operation is the wrapped
// result's. Bulk fetch is refused so that every cell passes through RetrieveData.
#ifndef DROVO_ODBC_QUERYMANAGER_ACCESSCATALOGRESULTWRAPPER_H
#define DROVO_ODBC_QUERYMANAGER_ACCESSCATALOGRESULTWRAPPER_H

#include "DSI/Interfaces/IResult.h"
#include "Support/AutoPtr.h"

namespace Drovo::ODBC
{
    class AccessCatalogResultWrapper : public DSI::IResult
    {
    public:
        // The zero-based index of ASC_OR_DESC.
        static constexpr std::uint16_t SORT_ORDER_COLUMN = 9;

        explicit AccessCatalogResultWrapper(Support::AutoPtr<DSI::IResult> in_result);

        std::uint64_t BulkFetch(std::uint64_t in_rowsetSize, DSI::IBulkProcessor* in_processor) override;
        void CloseCursor() override;
        void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
        bool GetDataNeeded(std::uint16_t in_column) override;
        std::int64_t RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::int64_t in_offset,
                                  std::int64_t in_maxSize) override;
        bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                          std::int64_t in_maxSize) override;
        void MarkCell(std::uint16_t in_column, std::uint64_t in_row) override;
        DSI::ResultType GetResultType() override;
        bool HasRowCount() override;
        bool TryGetRowCount(std::uint64_t& out_rowCount) override;
        std::uint64_t GetRowCount() override;
        DSI::IColumns* GetSelectColumns() override;
        bool IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns) override;
        bool IsPositionable() override;
        void SetCursorType(std::int32_t in_cursorType) override;
        void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
        bool Move(std::int32_t in_direction, std::int64_t in_offset) override;
        const std::map<std::int32_t, Support::drovo_wstring>& GetResultProperties() override;

    private:
        Support::AutoPtr<DSI::IResult> m_result;
    };
}

#endif
