// FilteredMetadataResult: the result of every catalog function. It serves each standard column
// from the metadata source by the column's tag (derived columns are always NULL), the source's
// custom columns after them, and, with pass-down enabled, hides every row that one of the
// catalog call's filters rejects. Forward-only; one statement's thread uses it.
#ifndef DROVO_DSI_CLIENT_FILTEREDMETADATARESULT_H
#define DROVO_DSI_CLIENT_FILTEREDMETADATARESULT_H

#include "DSI/Client/DSIMetadataFilter.h"
#include "DSI/Interfaces/IResult.h"
#include "Support/AutoPtr.h"

#include <cstdint>
#include <vector>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::DSI
{
    class DSIMetadataColumns;
    class DSIMetadataSource;
    class DSIOutputMetadataColumn;
    class IColumn;

    class FilteredMetadataResult : public IResult
    {
    public:
        // Takes over the source, the columns and the filters (the caller's vectors are left
        // empty). A null source raises DSIException "MetadataSourceNotFound". With pass-down the
        // source is shown the filters first. On any failure the source is destroyed.
        FilteredMetadataResult(DSIMetadataSource* in_source, std::vector<DSIOutputMetadataColumn*>& io_columns,
                               DSIMetadataFilterList& io_filters, Support::ILogger* in_log, bool in_isPassdownEnabled);
        FilteredMetadataResult(Support::AutoPtr<DSIMetadataSource>& io_source,
                               std::vector<DSIOutputMetadataColumn*>& io_columns, DSIMetadataFilterList& io_filters,
                               Support::ILogger* in_log, bool in_isPassdownEnabled);
        ~FilteredMetadataResult() override;
        FilteredMetadataResult(const FilteredMetadataResult&) = delete;
        FilteredMetadataResult& operator=(const FilteredMetadataResult&) = delete;

        // Raises DSIException "FuncNotSupported".
        std::uint64_t BulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor) override;
        void CloseCursor() override;
        void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
        bool GetDataNeeded(std::uint16_t in_column) override;
        using IResult::RetrieveData;
        // Standard columns by tag, then custom columns; past both raises BadColumnException
        // "InvalidColumnNum". True while more of the value remains.
        bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                          std::int64_t in_maxSize) override;
        // Raises DSIException "CellmarkingNotSupported".
        void MarkCell(std::uint16_t in_column, std::uint64_t in_row) override;
        ResultType GetResultType() override { return RESULT_RESULT_SET; }
        bool HasRowCount() override;
        // Unknown while filters are applied here; otherwise the source's count when it knows it.
        bool TryGetRowCount(std::uint64_t& out_rowCount) override;
        IColumns* GetSelectColumns() override;
        bool IsPositionable() override { return false; }
        // Only DSI_FORWARD_ONLY; any other raises DSIException "CursorTypeNotSupported".
        void SetCursorType(std::int32_t in_cursorType) override;
        void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
        // The next row that every filter accepts (every row without pass-down).
        bool Move(std::int32_t in_direction, std::int64_t in_offset) override;

        // DSI_DERIVED_COLUMN: sets the holder NULL and answers false; any other kind is fatal.
        virtual bool GetDerivedMetadata(std::int32_t in_columnKind, Support::SqlData* io_data, std::int64_t in_offset,
                                        std::int64_t in_maxSize);

        bool IsPassdownEnabled() const { return m_isPassdownEnabled; }

    private:
        void Init(std::vector<DSIOutputMetadataColumn*>& io_columns, DSIMetadataFilterList& io_filters);
        // Reads each filter's cell and asks it; false at the first rejection.
        bool CurrentRowPasses();

        Support::AutoPtr<DSIMetadataSource> m_rawData;
        std::vector<DSIOutputMetadataColumn*> m_columns;
        std::vector<IColumn*> m_customColumns;
        DSIMetadataFilterList m_filters;
        Support::ILogger* m_log;
        std::vector<bool> m_dataNeededColumns;
        Support::AutoPtr<DSIMetadataColumns> m_selectColumns;
        bool m_isPassdownEnabled;
    };
}

#endif
