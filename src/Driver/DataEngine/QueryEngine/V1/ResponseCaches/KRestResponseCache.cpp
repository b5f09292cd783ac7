/*
 * Turns the JSON text of a result page into three flat tables: one string with all cell texts, one
 * list of cells pointing into it, and one list of row ends. A streaming SAX handler walks the text
 * once per pass and calls back into the cache to begin, fill and end rows. With AppendChunk and
 * ParseReceived the page may arrive in pieces: each pass keeps the rows that ended, drops the row
 * still open and cuts the ended rows from the buffer, so the next pass resumes at the open row.
 * ParseWhole does the same for a complete text in one pass. Reading steps through the row ends
 * with its own index, independent of parsing, so rows can be taken between chunks.
 */
#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KRestResponseCache.h"

#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/Utils/DriverUtils.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KRestResponseCache";

        // Open containers around a token: the page object, "rows", a row object, its "f" list, a
        // cell object.
        constexpr int ROW_DEPTH = 3;
        // In {"rows":[{"f":[{"v":"1"}]}]} the key "f" is read with three containers open and the
        // outer "v" with five; the same keys inside a nested value lie deeper and do not match.
        constexpr int CELL_DEPTH = 5;
    }

    // One parse pass over a page text. Events arrive in document order; the handler keeps no text of
    // its own apart from the complex cell being captured.
    class KQueryResultsSaxHandler
    {
    public:
        // in_stream must be the very stream the reader consumes, because row positions are taken
        // from its Tell.
        KQueryResultsSaxHandler(KRestResponseCache& io_cache, IKPageTokenSink* in_tokenSink,
                                const rapidjson::MemoryStream& in_stream, std::string& io_captureText)
            : m_cache(io_cache), m_tokenSink(in_tokenSink), m_stream(in_stream), m_text(io_captureText),
              m_captureEnabled(io_cache.m_captureComplex)
        {
        }

        // Also runs when a callback throws, so a half-filled row never stays in the tables.
        ~KQueryResultsSaxHandler()
        {
            if (m_rowOpen)
            {
                // The row's text ends with the received bytes: it is parsed again with the next ones.
                m_cache.DropOpenRow();
            }
        }

        // Byte positions of the first and the latest row's "f" key in this pass; equal when the
        // pass saw one row, NONE when it saw none.
        std::size_t m_firstRow = NONE;
        std::size_t m_lastRow = NONE;
        static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

        bool Key(const char* in_text, rapidjson::SizeType in_length, bool /*in_copy*/)
        {
            const std::string_view key(in_text, in_length);
            // Inside a captured value keys are plain text to copy and must not steer the row and
            // cell state.
            if (m_capturing)
            {
                AppendQuoted(key);
                m_text += ':';
                return true;
            }
            if (1 == m_depth)
            {
                // Set anew at each top-level key, so an expectation never outlives the member it
                // belongs to.
                m_expectToken = ("pageToken" == key);
                m_expectTotal = ("totalRows" == key);
            }
            else if ((ROW_DEPTH == m_depth) && ("f" == key))
            {
                // The key's opening quote: Tell stands after its closing one.
                const std::size_t position = m_stream.Tell() - 3;
                m_lastRow = position;
                if (NONE == m_firstRow)
                {
                    m_firstRow = position;
                }
                // A row is ended by the next row's "f", not by its own closing brace. That way the
                // rows counted in the table are exactly those whose text Parse cuts away before
                // the last "f".
                if (m_rowOpen)
                {
                    m_cache.EndRow();
                }
                m_cache.BeginRow();
                m_rowOpen = true;
            }
            else if ((CELL_DEPTH == m_depth) && ("v" == key) && m_rowOpen)
            {
                // Requiring an open row keeps a "v" that happens to lie at the same depth before
                // the rows from adding a cell.
                m_expectCell = true;
            }
            return true;
        }

        bool String(const char* in_text, rapidjson::SizeType in_length, bool /*in_copy*/)
        {
            if (nullptr == in_text)
            {
                throw KevraApiExceptions::KApiErrorException("the string that is returned to parser is null.",
                                                             Support::DIAG_GENERAL_ERROR);
            }
            if (m_capturing)
            {
                AppendQuoted(std::string_view(in_text, in_length));
            }
            else if (m_expectToken)
            {
                m_expectToken = false;
                // Text ahead of the rows stays in the buffer and is parsed again with each chunk,
                // so the same token can be reported repeatedly; the sink keeps the first one.
                if (nullptr == m_tokenSink)
                {
                    m_cache.m_pageToken.assign(in_text, in_length);
                }
                else if (!m_tokenSink->HasPageToken())
                {
                    m_tokenSink->SetPageToken(std::string_view(in_text, in_length));
                }
            }
            else if (m_expectTotal)
            {
                m_expectTotal = false;
                std::int64_t total = 0;
                // A total that does not start with a number, or overflows 64 bits, leaves
                // m_totalRows as it was.
                if (std::errc() == std::from_chars(in_text, in_text + in_length, total).ec)
                {
                    m_cache.m_totalRows = total;
                }
            }
            else if (m_expectCell)
            {
                m_cache.AddCell(in_text, in_length);
                m_expectCell = false;
            }
            return true;
        }

        bool Null()
        {
            if (m_capturing)
            {
                m_text += "null";
            }
            else if (m_expectCell)
            {
                m_cache.AddNullCell();
                m_expectCell = false;
            }
            ClearScalarExpectations();
            return true;
        }

        bool StartObject() { return Open('{'); }
        bool StartArray() { return Open('['); }

        bool EndObject(rapidjson::SizeType /*in_members*/)
        {
            Close('}');
            if (0 == m_depth)
            {
                if (m_rowOpen)
                {
                    // No further "f" follows the last row, so the end of the page object ends it;
                    // clearing m_rowOpen keeps the destructor from dropping it.
                    m_cache.EndRow();
                    m_rowOpen = false;
                }
                m_cache.MarkDone();
                // Returning false makes the reader stop, so bytes after the document are not
                // looked at.
                return false;
            }
            return true;
        }

        bool EndArray(rapidjson::SizeType /*in_elements*/)
        {
            Close(']');
            return true;
        }

        // Numbers and booleans carry nothing the cache keeps.
        bool Bool(bool) { return ClearScalarExpectations(); }
        bool Int(int) { return ClearScalarExpectations(); }
        bool Uint(unsigned) { return ClearScalarExpectations(); }
        bool Int64(std::int64_t) { return ClearScalarExpectations(); }
        bool Uint64(std::uint64_t) { return ClearScalarExpectations(); }
        bool Double(double) { return ClearScalarExpectations(); }
        bool RawNumber(const char*, rapidjson::SizeType, bool) { return ClearScalarExpectations(); }

    private:
        // Called for values that are not strings: a "pageToken" or "totalRows" holding one must
        // not leave its expectation to a later string. Returns true so that the number and boolean
        // events can pass it on.
        bool ClearScalarExpectations()
        {
            m_expectToken = false;
            m_expectTotal = false;
            return true;
        }

        // Starts or continues the capture of a nested cell. The value {"f":[{"v":"1"},{"v":null}]}
        // becomes the cell text {"v":{"f":[{"v":"1"},{"v":null}]}}: the outer {"v": is written
        // here, and Close adds its final brace.
        bool Open(char in_bracket)
        {
            ClearScalarExpectations();
            if (m_captureEnabled)
            {
                if (m_capturing)
                {
                    if (('{' == in_bracket) && !m_text.empty() && ('}' == m_text.back()))
                    {
                        // Consecutive cell objects of a list.
                        m_text += ',';
                    }
                    m_text += in_bracket;
                }
                else if (m_expectCell)
                {
                    m_capturing = true;
                    // Taken before the increment below, so Close sees the same depth again exactly
                    // when the captured value's own bracket closes.
                    m_captureDepth = m_depth;
                    m_text.assign("{\"v\":");
                    m_text += in_bracket;
                }
            }
            ++m_depth;
            return true;
        }

        void Close(char in_bracket)
        {
            --m_depth;
            if (!m_capturing)
            {
                return;
            }
            m_text += in_bracket;
            // Back at the depth where the capture began: the text is complete and is stored like a
            // plain string cell.
            if (m_depth == m_captureDepth)
            {
                m_text += '}';
                m_cache.AddCell(m_text.data(), m_text.size());
                m_capturing = false;
                m_expectCell = false;
            }
        }

        void AppendQuoted(std::string_view in_text)
        {
            // The reader hands over unescaped text, so it is escaped again to keep the captured
            // cell valid JSON.
            m_escaped.assign(in_text);
            EscapeJsonString(m_escaped);
            m_text += '"';
            m_text += m_escaped;
            m_text += '"';
        }

        KRestResponseCache& m_cache;
        IKPageTokenSink* m_tokenSink;
        const rapidjson::MemoryStream& m_stream;
        std::string& m_text;
        // Scratch for AppendQuoted, kept as a member so its storage is reused between strings.
        std::string m_escaped;
        const bool m_captureEnabled;
        int m_depth = 0;
        int m_captureDepth = 0;
        bool m_capturing = false;
        bool m_rowOpen = false;
        bool m_expectToken = false;
        bool m_expectTotal = false;
        bool m_expectCell = false;
    };

    KRestResponseCache::KRestResponseCache(Support::ILogger* in_log, const std::vector<KResultColumnInfo>& in_columns,
                                           bool in_captureComplex)
        : m_log(in_log), m_columns(in_columns), m_captureComplex(in_captureComplex)
    {
    }

    void KRestResponseCache::Reset(std::uint64_t in_rowCapacity)
    {
        m_buffer.clear();
        m_text.clear();
        m_cells.clear();
        m_rowEnds.clear();
        m_openRowCells = 0;
        m_openRowText = 0;
        m_pageToken.clear();
        // -1 stands for no total reported yet.
        m_totalRows = -1;
        m_isDone = false;
        // One before the first row, so that the first MoveToNextRow lands on row 0.
        m_readIndex = -1;
        m_readBegin = 0;
        m_readEnd = 0;
        // A hint only: a page with more rows grows the table.
        m_rowEnds.reserve(static_cast<std::size_t>(in_rowCapacity));
    }

    void KRestResponseCache::AppendChunk(const char* in_data, std::size_t in_count)
    {
        // Only gathers bytes; rows appear in the table once ParseReceived runs.
        m_buffer.append(in_data, in_count);
    }

    void KRestResponseCache::ParseReceived(IKPageTokenSink* in_tokenSink)
    {
        // A complete document is never parsed again: its rows are all in the table.
        if (!m_isDone)
        {
            Parse(m_buffer, in_tokenSink, true);
        }
    }

    void KRestResponseCache::ParseWhole(std::string_view in_text)
    {
        // The cells are copied out of the text, which the caller keeps: no copy of the whole page.
        // The cells' text is shorter than the page's, and the cells are at most one per 8 bytes
        // ({"v":""}): room reserved once, so the tables never move while they fill.
        m_buffer.clear();
        // The tables are not cleared here: without a Reset before it, the rows are added after
        // those already held.
        m_text.reserve(in_text.size());
        m_cells.reserve(in_text.size() / 8);
        // No trimming: the row positions refer to the caller's text, while m_buffer is empty.
        Parse(in_text, nullptr, false);
    }

    // One pass over in_text. The handler lives in an inner scope so that its destructor has
    // dropped the open row before the buffer is changed, and the stream's view of m_buffer is no
    // longer read when bytes are erased.
    void KRestResponseCache::Parse(std::string_view in_text, IKPageTokenSink* in_tokenSink, bool in_trim)
    {
        rapidjson::MemoryStream stream(in_text.data(), in_text.size());
        std::string captureText;
        std::size_t firstRow = KQueryResultsSaxHandler::NONE;
        std::size_t lastRow = KQueryResultsSaxHandler::NONE;
        {
            KQueryResultsSaxHandler handler(*this, in_tokenSink, stream, captureText);
            rapidjson::Reader reader;
            // The text usually ends inside the document: the error that reports it is expected.
            reader.Parse<rapidjson::kParseDefaultFlags>(stream, handler);
            firstRow = handler.m_firstRow;
            lastRow = handler.m_lastRow;
        }
        // With {"rows":[{"f":[{"v":"1"}]},{"f":[{"v":"2 received, the "f" keys start at bytes 10
        // and 28. Erasing 18 bytes from 10 leaves {"rows":[{"f":[{"v":"2, a valid beginning to
        // which the next chunk is appended. With a single row the positions are equal and nothing
        // has ended.
        if (in_trim && !m_isDone && (KQueryResultsSaxHandler::NONE != firstRow) && (firstRow < lastRow))
        {
            // The ended rows lie between the first row's "f" and the open row's "f".
            m_buffer.erase(firstRow, lastRow - firstRow);
        }
    }

    void KRestResponseCache::BeginRow()
    {
        // The sizes to which DropOpenRow returns the tables.
        m_openRowCells = m_cells.size();
        m_openRowText = m_text.size();
    }

    void KRestResponseCache::AddCell(const char* in_text, std::size_t in_length)
    {
        // Offsets and lengths are stored in 32 bits, and no real length may reach NULL_LENGTH,
        // which marks a null cell.
        if ((m_text.size() + in_length) >= NULL_LENGTH)
        {
            throw KevraApiExceptions::KApiErrorException("a page of the result is too large.",
                                                         Support::DIAG_GENERAL_ERROR);
        }
        m_cells.push_back(Cell{static_cast<std::uint32_t>(m_text.size()), static_cast<std::uint32_t>(in_length)});
        m_text.append(in_text, in_length);
    }

    void KRestResponseCache::AddNullCell()
    {
        // Adds no text; the mark in the length tells null from an empty string, whose length is 0.
        m_cells.push_back(Cell{static_cast<std::uint32_t>(m_text.size()), NULL_LENGTH});
    }

    void KRestResponseCache::EndRow()
    {
        // Row ends are running cell counts: two rows of three cells give 3 and 6, so the second
        // row spans cells 3 up to, not including, 6.
        m_rowEnds.push_back(m_cells.size());
    }

    void KRestResponseCache::DropOpenRow()
    {
        m_cells.resize(m_openRowCells);
        m_text.resize(m_openRowText);
    }

    void KRestResponseCache::MarkDone()
    {
        INFO_LOG(m_log, NS, CLASS, "MarkDone", "%d", static_cast<int>(m_rowEnds.size()));
        m_isDone = true;
    }

    bool KRestResponseCache::MoveToNextRow()
    {
        const std::size_t next = static_cast<std::size_t>(m_readIndex + 1);
        // m_readIndex is left unchanged here, so once a later chunk has added rows the next call
        // goes on with the first of them.
        if (next >= m_rowEnds.size())
        {
            INFO_LOG(m_log, NS, CLASS, "MoveToNextRow", "%08x false",
                     static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
            // No current row any more.
            m_readBegin = 0;
            m_readEnd = 0;
            return false;
        }
        m_readBegin = (0 == next) ? 0 : m_rowEnds[next - 1];
        m_readEnd = m_rowEnds[next];
        m_readIndex = static_cast<std::int64_t>(next);
        return true;
    }

    bool KRestResponseCache::GetCell(std::uint16_t in_column, std::string_view& out_text) const
    {
        // The index test covers the time before the first row; after the last one the range is
        // empty.
        return (m_readIndex >= 0) && CellOfRow(m_readBegin, m_readEnd, in_column, out_text);
    }

    // Makes the row in_count places further on current: from row 1, a count of 3 selects row 4.
    // The caller must make sure that row has already ended, as the index is not checked against
    // the table.
    void KRestResponseCache::SkipRows(std::uint64_t in_count)
    {
        // Before the first row m_readIndex is -1, and a count of 0 would otherwise index the table
        // with it.
        if (0 == in_count)
        {
            return;
        }
        const std::size_t last = static_cast<std::size_t>(m_readIndex + static_cast<std::int64_t>(in_count));
        m_readBegin = (0 == last) ? 0 : m_rowEnds[last - 1];
        m_readEnd = m_rowEnds[last];
        m_readIndex = static_cast<std::int64_t>(last);
    }

    bool KRestResponseCache::HoldsSameRowsAs(const KRestResponseCache& in_other) const
    {
        // Equal row ends mean equal row and cell counts, which makes the cell indexes below valid
        // in both caches.
        if (m_rowEnds != in_other.m_rowEnds)
        {
            return false;
        }
        // Counts cells of ended rows only.
        const std::size_t cells = m_rowEnds.empty() ? 0 : m_rowEnds.back();
        for (std::size_t i = 0; i < cells; ++i)
        {
            const Cell& mine = m_cells[i];
            const Cell& theirs = in_other.m_cells[i];
            if (mine.m_length != theirs.m_length)
            {
                return false;
            }
            // Texts are compared through each cache's own offsets; for two nulls the equal lengths
            // already decide.
            if ((NULL_LENGTH != mine.m_length) &&
                (0 != m_text.compare(mine.m_offset, mine.m_length, in_other.m_text, theirs.m_offset, theirs.m_length)))
            {
                return false;
            }
        }
        return true;
    }
}
