// KRestResponseCache: the rows of one jobs.getQueryResults page, cut out of the JSON text while
// its bytes arrive. AppendChunk adds received bytes; ParseReceived parses what is buffered with the
// SAX reader, ends every row that is complete (a row ends when the next row's "f" starts or the
// document closes), hands the page token on as soon as it is read, and cuts the text of the ended
// rows out of the buffer, so the buffer holds only the head of the document and the unfinished
// tail. ParseWhole does the same for a page that is already complete (the query client's first).
//
// Cells are kept as texts in one arena per page with an offset table (no allocation per cell; a
// reused cache allocates nothing once its first page has sized it). RECORD and ARRAY cells of a
// standard-SQL result are kept as the JSON text of the whole cell ({"v":...}); with legacy SQL the
// first scalar met after a cell's "v" is the cell. A page may carry more rows than its capacity:
// the row table grows. A row with fewer cells than columns reads the missing cells as NULL.
//
// Threads: one thread fills a cache, and its rows are read only after it was handed over (the
// response future of its page), so the cache takes no lock.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_RESPONSECACHES_KRESTRESPONSECACHE_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_RESPONSECACHES_KRESTRESPONSECACHE_H

#include "Driver/DataEngine/QueryEngine/V1/KResultColumnInfo.h"
#include "Support/ILogger.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Drovo::Kevra::QueryEngine::V1
{
    // Where a streamed page hands its page token: set once, as soon as it has been read.
    class IKPageTokenSink
    {
    public:
        virtual ~IKPageTokenSink() = default;
        virtual bool HasPageToken() = 0;
        virtual void SetPageToken(std::string_view in_token) = 0;
    };

    class KRestResponseCache
    {
    public:
        // in_log (not owned) may be null; in_columns must outlive the cache.
        KRestResponseCache(Support::ILogger* in_log, const std::vector<KResultColumnInfo>& in_columns,
                           bool in_captureComplex);
        KRestResponseCache(const KRestResponseCache&) = delete;
        KRestResponseCache& operator=(const KRestResponseCache&) = delete;

        // Empties the cache for a new page of about in_rowCapacity rows (0: unknown), keeping the
        // memory it has.
        void Reset(std::uint64_t in_rowCapacity);

        void AppendChunk(const char* in_data, std::size_t in_count);

        // One parse pass over the buffered text (see above). The token goes to in_tokenSink; without
        // one it is kept as this cache's page token.
        void ParseReceived(IKPageTokenSink* in_tokenSink);

        // Parses a complete page text; the page token is kept as this cache's page token. A parse
        // error is not reported: the rows ended before it are kept.
        void ParseWhole(std::string_view in_text);

        // Moves to the next complete row: false once every row was read.
        bool MoveToNextRow();

        // The cell of the current row; false for SQL NULL, for a column past the row's cells and
        // before the first row.
        bool GetCell(std::uint16_t in_column, std::string_view& out_text) const;

        // Whole blocks of rows, for bulk reads: the complete rows not read yet; the cell of the
        // in_row-th of them (as GetCell); and reading in_count of them at once (the last becomes
        // the current row).
        std::uint64_t GetUnreadRows() const { return m_rowEnds.size() - static_cast<std::size_t>(m_readIndex + 1); }
        bool GetUnreadCell(std::uint64_t in_row, std::uint16_t in_column, std::string_view& out_text) const
        {
            const std::size_t row = static_cast<std::size_t>(m_readIndex + 1) + static_cast<std::size_t>(in_row);
            return CellOfRow((0 == row) ? 0 : m_rowEnds[row - 1], m_rowEnds[row], in_column, out_text);
        }
        void SkipRows(std::uint64_t in_count);
        // The same complete rows, cell for cell, as in_other holds, wherever either was read to.
        bool HoldsSameRowsAs(const KRestResponseCache& in_other) const;

        bool IsDone() const { return m_isDone; }
        std::uint64_t GetCompletedRows() const { return m_rowEnds.size(); }
        const std::string& GetPageToken() const { return m_pageToken; }
        // The page's "totalRows"; -1 when it names none.
        std::int64_t GetTotalRows() const { return m_totalRows; }
        // The received text not cut out yet: the whole text once the document is complete (empty
        // after ParseWhole, which parses the caller's text in place).
        const std::string& GetBuffer() const { return m_buffer; }

    private:
        friend class KQueryResultsSaxHandler;

        // Eight bytes a cell: a page's text stays far below 4 GiB (AddCell checks).
        struct Cell
        {
            std::uint32_t m_offset;
            std::uint32_t m_length;
        };
        static constexpr std::uint32_t NULL_LENGTH = 0xFFFFFFFFu;

        // in_trim: in_text is m_buffer, whose ended rows are cut out after the pass.
        void Parse(std::string_view in_text, IKPageTokenSink* in_tokenSink, bool in_trim);
        // The cell of the row whose cells are [in_begin, in_end).
        bool CellOfRow(std::size_t in_begin, std::size_t in_end, std::uint16_t in_column,
                       std::string_view& out_text) const
        {
            if (in_begin + in_column >= in_end)
            {
                return false;
            }
            const Cell& cell = m_cells[in_begin + in_column];
            if (NULL_LENGTH == cell.m_length)
            {
                return false;
            }
            out_text = std::string_view(m_text.data() + cell.m_offset, cell.m_length);
            return true;
        }

        // For the parser.
        void BeginRow();
        void AddCell(const char* in_text, std::size_t in_length);
        void AddNullCell();
        void EndRow();
        void DropOpenRow();
        void MarkDone();

        Support::ILogger* m_log;
        const std::vector<KResultColumnInfo>& m_columns;
        const bool m_captureComplex;

        std::string m_buffer;
        std::string m_text;
        std::vector<Cell> m_cells;
        // The end of each complete row in m_cells.
        std::vector<std::size_t> m_rowEnds;
        // Where the open row began, to drop it when its text is not complete yet.
        std::size_t m_openRowCells = 0;
        std::size_t m_openRowText = 0;

        std::string m_pageToken;
        std::int64_t m_totalRows = -1;
        bool m_isDone = false;
        std::int64_t m_readIndex = -1;
        std::size_t m_readBegin = 0;
        std::size_t m_readEnd = 0;
    };
}

#endif
