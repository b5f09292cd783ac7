/*
 * Walks the rows of a storage read, singly or as column blocks for bulk conversion, and loads the
 * next block when the current one is used up. The session opens lazily in the first fetch, unless
 * StartOrFindNoThreadRoom has opened it earlier; m_firstRowPending then records that a block is
 * loaded but no row of it has been visited. Row moves, bulk fetches and the early start run
 * through Guarded, which makes a driver error final for the fetcher. m_streamDone stops further
 * blocks from being requested, whether the stream ended, failed or was stopped.
 */
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KHighThroughputAPIFetcher.h"

#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KHighThroughputAPIResponseCache.h"

#include "DSI/Interfaces/IBulkProcessor.h"
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadThreads.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHighThroughputAPIFetcher";
    }

    KHighThroughputAPIFetcher::KHighThroughputAPIFetcher(Support::ILogger* in_log,
                                                         std::unique_ptr<KHighThroughputAPIClient> in_client,
                                                         const std::vector<KResultColumnInfo>& in_columns)
        : m_log(in_log), m_client(std::move(in_client)), m_columns(in_columns)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KHighThroughputAPIFetcher", "unused");
    }

    KHighThroughputAPIFetcher::~KHighThroughputAPIFetcher()
    {
        // The cache points into the client's last block: it goes first.
        m_cache.reset();
        m_client.reset();
    }

    // Runs a read and remembers its failure. A failed early start leaves both m_startFailure and
    // m_failure set: the first fetch rethrows the original exception with its exact type, and
    // later ones throw the stored copy, which has the base type ErrorException. Clearing
    // m_startFailure before the rethrow is what limits it to one use.
    template <typename Read>
    auto KHighThroughputAPIFetcher::Guarded(Read in_read)
    {
        if (m_startFailure)
        {
            // As it was raised ahead of the first fetch, once; later fetches raise the kept copy.
            std::rethrow_exception(std::exchange(m_startFailure, nullptr));
        }
        if (m_failure)
        {
            throw *m_failure;
        }
        try
        {
            return in_read();
        }
        catch (const Support::ErrorException& in_error)
        {
            m_failure = in_error;
            // Stops later reads from asking the broken stream for another block.
            m_streamDone = true;
            throw;
        }
    }

    // Made on first use and then reused for each block. IsBulkFetchSupported may create it before
    // a session exists, since it needs only the column descriptions.
    KHighThroughputAPIResponseCache& KHighThroughputAPIFetcher::Cache()
    {
        if (!m_cache)
        {
            m_cache = std::make_unique<KHighThroughputAPIResponseCache>(m_log, m_columns);
        }
        return *m_cache;
    }

    bool KHighThroughputAPIFetcher::Start()
    {
        // Set before the session is attempted, so a failed start is not tried a second time.
        m_started = true;
        m_client->CreateReadSession();
        if (!NextBlock())
        {
            // A session without a stream, or a stream without rows: an empty result.
            return false;
        }
        // Follows NextBlock because that call creates the cache, and precedes any row move or
        // decoding of the block.
        m_cache->SetAvroSchema(m_client->GetAvroSchema());
        INFO_LOG(m_log, NS, CLASS, "MoveToNextRow", "response %08lx",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(m_cache.get())));
        return true;
    }

    // Opens the stream ahead of the first fetch. It returns the reason when no thread could be
    // started, and an empty string when the caller can carry on, even if the start failed in
    // another way. After a thread refusal Guarded has kept the error, so later fetches on this
    // object raise it.
    std::string KHighThroughputAPIFetcher::StartOrFindNoThreadRoom()
    {
        if (m_started || m_streamDone)
        {
            return std::string();
        }
        try
        {
            m_firstRowPending = Guarded([this] { return Start(); });
        }
        catch (const HighThroughputAPI::V2::KNoThreadRoomException& in_noRoom)
        {
            const std::vector<Support::drovo_wstring>& texts = in_noRoom.GetParameterTexts();
            std::string why = texts.empty() ? std::string("no thread can start") : texts.front().GetAsUTF8();
            if (0 == why.rfind(HighThroughputAPI::STORAGE_READ_NO_ROOM, 0))
            {
                // Cuts the marker off and leaves the explanation: the marker followed by "limit
                // reached" becomes "limit reached".
                why.erase(0, HighThroughputAPI::STORAGE_READ_NO_ROOM.size());
            }
            return why;
        }
        catch (const Support::ErrorException&)
        {
            // The exception pointer preserves the exact type, so the first fetch raises the error
            // as if the session had been opened there.
            m_startFailure = std::current_exception();
        }
        return std::string();
    }

    // Once m_streamDone is set, the client is not asked again. On false, the cache still holds the
    // previous block.
    bool KHighThroughputAPIFetcher::NextBlock()
    {
        // Every block the client hands on holds rows, so one read decides.
        if (m_streamDone || !m_client->GetNextResponse(Cache()))
        {
            m_streamDone = true;
            return false;
        }
        return true;
    }

    bool KHighThroughputAPIFetcher::MoveToNextRow()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "MoveToNextRow", "unused");
        return Guarded([this] { return NextRow(); });
    }

    bool KHighThroughputAPIFetcher::NextRow()
    {
        // The block is already loaded, so the move enters its first row; going on to the code
        // below would treat it as a block in progress.
        if (m_firstRowPending)
        {
            m_firstRowPending = false;
            return m_cache->MoveToNextRow(true);
        }
        if (!m_started)
        {
            // The order matters: a fetcher stopped before its first fetch returns false without
            // opening a session.
            return !m_streamDone && Start() && m_cache->MoveToNextRow(true);
        }
        // Passing false advances within the current block, true enters a new one. With blocks of 2
        // and 1 rows, the third call fails here, loads the second block and enters it; the fourth
        // finds no further block and returns false.
        if (m_cache && m_cache->MoveToNextRow(false))
        {
            return true;
        }
        if (!NextBlock())
        {
            return false;
        }
        INFO_LOG(m_log, NS, CLASS, "MoveToNextRow", "response at 'dataLeft' %08lx",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(m_cache.get())));
        return m_cache->MoveToNextRow(true);
    }

    bool KHighThroughputAPIFetcher::IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns)
    {
        return Guarded(
            [&]
            {
                KHighThroughputAPIResponseCache& cache = Cache();
                // True for an empty set of columns. No session is opened, but a failure kept from
                // an early start is raised here.
                return std::all_of(in_boundColumns.begin(), in_boundColumns.end(),
                                   [&](std::uint16_t in_column) { return cache.CanDecodeInBlocks(in_column); });
            });
    }

    std::uint64_t KHighThroughputAPIFetcher::BulkFetch(std::uint64_t in_rowsetSize, DSI::IBulkProcessor* in_processor)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "BulkFetch", "unused");
        return Guarded(
            [&]() -> std::uint64_t
            {
                // A block read ahead is decoded from its first unread row.
                m_firstRowPending = false;
                // Rebuilt on each call so that position i means the same column in m_bulkColumns,
                // in the decoded blocks and in the processor.
                m_bulkColumns.clear();
                for (std::size_t i = 0; i < in_processor->GetColumnCount(); ++i)
                {
                    m_bulkColumns.push_back(in_processor->GetColumn(i).GetColumnIndex());
                }
                if (!m_started && (m_streamDone || !Start()))
                {
                    return 0;
                }
                std::uint64_t fetched = 0;
                while (fetched < in_rowsetSize)
                {
                    const std::uint64_t unread = m_cache ? m_cache->GetUnreadRows() : 0;
                    if (0 == unread)
                    {
                        if (!NextBlock())
                        {
                            break;
                        }
                        // Goes back to read the unread count of the new block.
                        continue;
                    }
                    // For a rowset of 100 and blocks of 60 and 70 rows, the first pass takes 60
                    // and the second min(70, 40) = 40, leaving 30 unread for the next call. If the
                    // stream ends early, the smaller total is returned.
                    const std::uint64_t count = std::min(unread, in_rowsetSize - fetched);
                    const std::vector<Support::BulkSourceLayout>& blocks = m_cache->DecodeRows(count, m_bulkColumns);
                    for (std::size_t i = 0; i < m_bulkColumns.size(); ++i)
                    {
                        // Converted at once, because blocks refers to storage that belongs to the
                        // cache, which the next pass uses again.
                        in_processor->GetColumn(i).ConvertBlock(blocks[i]);
                    }
                    fetched += count;
                }
                return fetched;
            });
    }

    bool KHighThroughputAPIFetcher::RetrieveDataFromCell(std::uint16_t in_column, Support::SqlData* io_data,
                                                         std::uint64_t in_offset, std::int64_t in_maxSize)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "RetrieveDataFromCell", "unused");
        // Requires a preceding MoveToNextRow that returned true, as the cache must exist and stand
        // on a row. It runs outside Guarded, so an error in one cell does not end the stream.
        return m_cache->RetrieveDataFromCell(in_column, io_data, in_offset, in_maxSize, m_columns[in_column]);
    }

    void KHighThroughputAPIFetcher::Interrupt()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Interrupt", "unused");
        // Leaves the fetcher's own state alone, since the reading thread may be using it. An error
        // this causes in a running fetch is recorded by Guarded on that thread.
        m_client->Interrupt();
    }

    void KHighThroughputAPIFetcher::StopFetching()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "StopFetching", "unused");
        m_client->Cancel();
        // From here on NextBlock returns false, and a fetch that had not yet started yields no
        // rows.
        m_streamDone = true;
    }
}
