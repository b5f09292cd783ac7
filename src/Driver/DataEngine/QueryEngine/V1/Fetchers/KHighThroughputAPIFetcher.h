// KHighThroughputAPIFetcher: the rows of a large result read through the storage read API. The
// read session opens lazily at the first row, so its errors surface on the first fetch; each row
// block is read on the caller's thread when the rows of the previous one are used up (no worker
// threads, no read-ahead). A failure of the session or of the stream is raised on the fetch that
// needed the rows, and again on every later fetch: a cut result never reads as complete.
// Used by the statement's thread only.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_FETCHERS_KHIGHTHROUGHPUTAPIFETCHER_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_FETCHERS_KHIGHTHROUGHPUTAPIFETCHER_H

#include "Driver/DataEngine/QueryEngine/V1/Clients/KHighThroughputAPIClient.h"
#include "Driver/DataEngine/QueryEngine/V1/IKQueryResultsFetcher.h"
#include "Driver/DataEngine/QueryEngine/V1/KResultColumnInfo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Drovo::Kevra::QueryEngine::V1
{
    class KHighThroughputAPIResponseCache;

    class KHighThroughputAPIFetcher : public IKQueryResultsFetcher
    {
    public:
        // in_columns must outlive the fetcher and stay unchanged while it reads.
        KHighThroughputAPIFetcher(Support::ILogger* in_log, std::unique_ptr<KHighThroughputAPIClient> in_client,
                                  const std::vector<KResultColumnInfo>& in_columns);
        ~KHighThroughputAPIFetcher() override;

        bool MoveToNextRow() override;
        bool RetrieveDataFromCell(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                                  std::int64_t in_maxSize) override;
        // Abandons the read; rows of the current block stay readable.
        void StopFetching() override;
        void Interrupt() override;

        // Whole rowsets go to the bulk converters straight from the row blocks when the cache
        // decodes every bound column in blocks.
        bool IsBulkFetchSupported(const std::set<std::uint16_t>& in_boundColumns) override;
        std::uint64_t BulkFetch(std::uint64_t in_rowsetSize, DSI::IBulkProcessor* in_processor) override;

        // Opens the session and reads its first block ahead of the first row. Empty when that was
        // done, or failed otherwise (the failure is raised by the first fetch); else why the road's
        // threads cannot start in this process, with no row delivered: the caller reads the result
        // another way.
        std::string StartOrFindNoThreadRoom();

    private:
        // Runs in_read; a failure is kept and raised again by every later fetch.
        template <typename Read>
        auto Guarded(Read in_read);
        // Opens the session and reads its first block; false for an empty result.
        bool Start();
        bool NextRow();
        // Reads the next block into the cache; false once the stream has ended.
        bool NextBlock();
        KHighThroughputAPIResponseCache& Cache();

        Support::ILogger* m_log;
        std::unique_ptr<KHighThroughputAPIClient> m_client;
        std::unique_ptr<KHighThroughputAPIResponseCache> m_cache;
        const std::vector<KResultColumnInfo>& m_columns;
        // The read session was asked for (once).
        bool m_started = false;
        // The first block was read ahead (StartOrFindNoThreadRoom) and its first row not moved to.
        bool m_firstRowPending = false;
        // No block follows the current one: the stream ended or the read was abandoned.
        bool m_streamDone = false;
        std::optional<Support::ErrorException> m_failure;
        // The failure of the start made ahead, for the first fetch to raise as it was.
        std::exception_ptr m_startFailure;
        // The bound columns of the last bulk fetch, in the processor's order.
        std::vector<std::uint16_t> m_bulkColumns;
    };
}

#endif
