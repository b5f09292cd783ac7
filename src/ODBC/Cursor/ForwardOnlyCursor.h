// ForwardOnlyCursor: the cursor of every result of this driver. Rows come one at a time from the
// result's Move, or, for rowsets of two rows or more whose bound columns the result can fetch in
// bulk, a whole rowset at a time through BulkFetch with one bulk converter per bound column (a
// column pair without a bulk converter keeps the rowset on the per-row path). The statement's
// maximum row count (or the driver's own row limit) caps what it delivers; SQLFetchScroll may only
// skip forward, and only where the driver allows scrolling. Truncations are collected and posted
// 100 cells at a time (the bulk path posts a rowset's in one batch).
#ifndef DROVO_ODBC_CURSOR_FORWARDONLYCURSOR_H
#define DROVO_ODBC_CURSOR_FORWARDONLYCURSOR_H

#include "DSI/Interfaces/IBulkProcessor.h"
#include "ODBC/Cursor/Cursor.h"
#include "ODBC/DataProcessing/SqlToCBulkConverterWrapper.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"

#include <array>
#include <memory>
#include <vector>

namespace Drovo::ODBC
{
    class ForwardOnlyCursor : public Cursor
    {
    public:
        ForwardOnlyCursor(Statement& in_statement, DSI::IResult& in_result, DiagManager& in_diagMgr,
                          bool in_bookmarksEnabled, bool in_restrictedGetData);
        ~ForwardOnlyCursor() override;

        // The number of the first row of the current rowset; 24000 "InvalidCursorPos" off the rows.
        SQLULEN GetCursorRow() override;

    protected:
        SQLRETURN DoFetchRowset(SQLSMALLINT in_orientation, SQLLEN in_offset, SQLULEN in_rowsetSize,
                                AppDescriptor& in_ard, SQLUSMALLINT* out_rowStatusArray,
                                SQLULEN* out_rowsFetched) override;
        // HY109 "InvalidCursorPos" while the rowset has two rows or more; then the base checks.
        void CheckForGetDataErrors(SQLUSMALLINT in_columnNumber) override;
        std::uint64_t RegisterTruncatedCell(std::int64_t in_row, std::uint16_t in_column) override;
        void PostPendingTruncationWarnings() override;

    private:
        static constexpr std::size_t MAX_TRUNCATED_CELLS = 100;

        // Forward positioning for SQL_FETCH_RELATIVE and SQL_FETCH_ABSOLUTE; anything else (or
        // any move that is not strictly forward) is HY106 "FetchTypeNotSupported".
        void SkipRows(SQLSMALLINT in_orientation, SQLLEN in_offset);

        // The bulk path: true when it fetched the rowset, with its return code in out_rc; false
        // leaves the rowset to the per-row path.
        bool FetchBulk(std::uint64_t in_rowsetSize, SQLULEN in_bindType,
                       std::int64_t in_bindOffset, SQLUSMALLINT* out_rowStatusArray, SQLULEN* out_rowsFetched,
                       SQLRETURN& out_rc);
        // Builds the wrappers of the bound columns, or re-points the existing ones at this fetch's
        // arrays; false when a bound pair is one the driver converts its own way (it stays on the
        // per-row path, so its values are the same whichever way a rowset is fetched).
        bool BindBulkConverters(SQLULEN in_bindType, std::int64_t in_bindOffset);
        bool HasDriverConverter(std::uint16_t in_columnNumber, Support::SqlCData& in_target);

        // The wrappers as the result sees them.
        class BulkConverters final : public DSI::IBulkProcessor
        {
        public:
            std::size_t GetColumnCount() const override { return m_wrappers.size(); }
            DSI::IBulkColumnConverter& GetColumn(std::size_t in_index) override { return *m_wrappers[in_index]; }

            std::vector<std::unique_ptr<SqlToCBulkConverterWrapper>> m_wrappers;
        };

        std::array<TruncationCell, MAX_TRUNCATED_CELLS> m_truncatedCells{};
        std::uint64_t m_truncatedCellCount = 0;
        std::uint64_t m_rowsetStartRow = 0;
        std::uint64_t m_rowLimit = 0;
        std::uint64_t m_rowsetRowCount = 1;
        BulkConverters m_bulkConverters;
        std::vector<SQLUSMALLINT> m_bulkStatuses;
        std::vector<TruncationCell> m_bulkTruncations;
        bool m_useBulkFetch = false;
        // The bulk path must look at the bindings again (and build its wrappers anew).
        bool m_bindingsChanged = true;
        // The per-row converters lag behind a change of bindings that the bulk path took.
        bool m_rowConvertersStale = false;
        bool m_rowLimitFromSemantics = false;
        bool m_fetchScrollRestricted;
    };
}

#endif
