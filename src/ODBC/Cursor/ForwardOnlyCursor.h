// ForwardOnlyCursor: the cursor of every result of this driver. Rows come one at a time from the
// result's Move; the statement's maximum row count (or the driver's own row limit) caps what it
// delivers; SQLFetchScroll may only skip forward, and only where the driver allows scrolling.
// Truncations are collected and posted 100 cells at a time.
#ifndef DROVO_ODBC_CURSOR_FORWARDONLYCURSOR_H
#define DROVO_ODBC_CURSOR_FORWARDONLYCURSOR_H

#include "ODBC/Cursor/Cursor.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"

#include <array>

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

        std::array<TruncationCell, MAX_TRUNCATED_CELLS> m_truncatedCells{};
        std::uint64_t m_truncatedCellCount = 0;
        std::uint64_t m_rowsetStartRow = 0;
        std::uint64_t m_rowLimit = 0;
        std::uint64_t m_rowsetRowCount = 1;
        bool m_rowLimitFromSemantics = false;
        bool m_fetchScrollRestricted;
    };
}

#endif
