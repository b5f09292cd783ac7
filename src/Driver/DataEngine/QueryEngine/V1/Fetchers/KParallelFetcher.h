// KParallelFetcher: reads the rows of a finished query job through pipelined jobs.getQueryResults
// pages on its private pool. Each page is one KFetchTask; as soon as a task has read its page
// token the task for the following page is posted, so up to "MaxThreads" pages download while the
// reader uses the oldest; the pages held ahead of the reader are bounded by a number of rows (at
// least two pages, at most twice "MaxThreads"), so memory stays flat in the size of the result.
// Pages reach the reader in page order. A first page already downloaded by the query client is
// parsed on the reader's thread.
//
// A page that failed raises its error at the first MoveToNextRow that reaches it, and again at
// every later call: rows are never served past a page that could not be read. The result's
// "totalRows" (from the first page that names it) bounds what is served: a row beyond it is never
// delivered, and pages that hold more rows, or end before that many, fail the read (HY000), for
// the listing went wrong (a page lost). A listing that goes back to a page already read fails
// before any row of that page is served: a page whose next token was followed already from an
// earlier page is that earlier page again (however its own token was reached, for instance from an
// empty page pointing back at the first one) and fails in its own place; a page that names itself
// as next fails in its successor's place, unless it is the page asked for with the first page's
// token and holds the first page's rows: then it is the first page again (whose own token is none)
// and fails in its own place. Interrupt (a cancel) cancels every outstanding page:
// the read that waits for one ends with OperationCanceled (HY008).
//
// BulkFetch serves whole rowsets: each page's rows are handed to the bulk converters in blocks,
// each bound column's texts parsed into one reused array of typed values first (the same parse as
// RetrieveDataFromCell; character texts go as they are, for the result set lets only UTF-8 text
// columns take this road). Where the bound target takes the values' own texts and the service's
// texts are exactly those (INT64 and DATE in their canonical form, bound as text), the texts go
// as they are, unparsed. A text that does not parse fails the fetch. Stop (or
// StopFetching) cancels every outstanding page and returns once no task runs any more.
//
// Threads: the reader thread calls everything public; pool workers call PostTaskFromFunctor and,
// from it, PostFetchTask. Locks: post lock, then the fetcher base's locks; each future list has a
// lock of its own taken only around a push or pop; waits on futures happen outside all of them.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_FETCHERS_KPARALLELFETCHER_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_FETCHERS_KPARALLELFETCHER_H

#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KRestCellConverter.h"
#include "Driver/DataEngine/QueryEngine/V1/IKQueryResultsFetcher.h"
#include "Driver/DataEngine/QueryEngine/V1/Tasks/KFetchTask.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Drovo::Kevra::QueryEngine::V1
{
    class KParallelFetcher : public IKQueryResultsFetcher, public KThreadpoolFetcher
    {
    public:
        // Starts fetching at once. in_preloadedPage (may be null or empty) is the query client's
        // text of the first page; in_columns and in_columnSchemas (one schema text per column: the
        // JSON of a record column's schema field, else the service type name) must outlive the
        // fetcher. Without a pre-loaded page the constructor waits until the first page is in.
        KParallelFetcher(Support::ILogger* in_log, Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                         const KFetchJob& in_job, const std::string* in_preloadedPage,
                         const std::vector<KResultColumnInfo>& in_columns,
                         const std::vector<std::string>& in_columnSchemas);
        // Stops a fetcher that is still running.
        ~KParallelFetcher() override;

        bool MoveToNextRow() override;
        bool RetrieveDataFromCell(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                                  std::int64_t in_maxSize) override;
        void StopFetching() override;
        void Interrupt() override;
        // The result set has checked the columns already.
        bool IsBulkFetchSupported(const std::set<std::uint16_t>& /*in_boundColumns*/) override { return true; }
        std::uint64_t BulkFetch(std::uint64_t in_rowsetSize, DSI::IBulkProcessor* in_processor) override;

        void PostTaskFromFunctor(IKFunctor* in_functor) override;
        void Start() override;
        void Stop() override;

    private:
        // One bound column's block of typed values, reused from block to block.
        struct BulkColumn
        {
            std::vector<std::int64_t> m_lengths;
            std::vector<std::int64_t> m_integers;
            std::vector<double> m_doubles;
            std::vector<Support::ZIVDate> m_dates;
            std::vector<Support::ZIVTimestamp> m_timestamps;
            std::vector<Support::ZIVExactNumericType> m_numerics;
            std::vector<Support::BulkSourceValue> m_texts;
        };

        // Takes the next page into m_cache; false once every page was read.
        bool NextPage();
        // Takes the next page, checked against the result's total; false once every page was read.
        bool NextCheckedPage();
        // Takes the total from the current page when none is known yet; a page whose rows go
        // beyond it is dropped and the read fails from the next page on (m_beyondTotal).
        void CheckAgainstTotal();
        // The rows the pages hold so far beyond the ones taken: the current page's unread ones.
        std::int64_t RowsReceived() const;
        // The next in_count unread rows of column in_column as a block.
        Support::BulkSourceLayout DecodeBlock(std::uint16_t in_column, std::uint64_t in_count);
        // The same rows as a block of the values' own texts (BULK_LAYOUT_VALUE_TEXTS), for a target
        // that takes them: false unless the column is INT64 or DATE and every text is the canonical
        // text of its value.
        bool ValueTextBlock(std::uint16_t in_column, std::uint64_t in_count, Support::BulkSourceLayout& out_block);
        void ParseResponse(const std::string& in_text);
        // Bounds the pages ahead by the rows of a page the service sent (0: none known yet).
        void AdjustPagesAhead(std::uint64_t in_pageRows);
        void PostFetchTask(const std::string& in_pageToken);
        // True when in_nextToken, the next token of the page posted last, shows that page to be one
        // read already (the page is then marked to fail in its place).
        bool IsRepeatedPage(const std::string& in_nextToken);
        std::unique_ptr<KRestResponseCache> TakeRetiredCache();

        const std::string* m_preloadedPage;
        const KFetchJob m_job;
        const std::vector<KResultColumnInfo>& m_columns;
        const std::vector<std::string>& m_columnSchemas;
        KRestCellConverter m_converter;
        std::chrono::steady_clock::time_point m_start;

        Support::CriticalSection m_stopLock;
        Support::CriticalSection m_postLock;
        std::int64_t m_currentRow = 0;
        KFetcherFunctor m_functor;

        // Pages posted and not yet read are bounded: beyond this many (about a fixed number of rows,
        // from the size of the first page that holds rows; under m_responseLock), the next page's
        // token waits (m_deferredToken) until the reader takes a page, so memory does not grow
        // with the result.
        std::size_t m_maxPagesAhead = 0;
        std::size_t m_pagesAheadLimit = 0;
        bool m_pageSizeSeen = false;
        std::mutex m_responseLock;
        std::deque<DriverSupport::DSFuture<KFetchQueryResultsResponse>> m_responseFutures;
        bool m_hasDeferredToken = false;
        std::string m_deferredToken;
        std::mutex m_tokenLock;
        std::deque<DriverSupport::DSFuture<std::string>> m_tokenFutures;

        std::unique_ptr<KRestResponseCache> m_cache;
        // Every page token asked for, and the one the last posted page was asked with (under the
        // post lock): a page naming one of them as its next one went back in the listing.
        std::set<std::string> m_requestedTokens;
        std::string m_lastPostedToken;
        // Pages whose futures were queued (under m_responseLock) and taken by the reader: the k-th
        // future taken is the k-th queued.
        std::uint64_t m_pagesQueued = 0;
        std::uint64_t m_pagesTaken = 0;
        // The number of the queued page found to repeat an earlier one (NO_PAGE: none); set by the
        // worker that parsed the page before that page's response is stored, so that the reader,
        // which waits for the response, always sees it.
        static constexpr std::uint64_t NO_PAGE = ~std::uint64_t{0};
        std::atomic<std::uint64_t> m_repeatedPage{NO_PAGE};
        // The next token the first page named (under the post lock), and the queued page that,
        // asked for with it, names it again (NO_PAGE: none; set as m_repeatedPage is): that page is
        // the first page again when it holds the first page's rows, and fails in its own place. The
        // first page is read under no token that a later page could be seen to name.
        std::string m_firstNextToken;
        std::atomic<std::uint64_t> m_firstPageAgain{NO_PAGE};
        // The queued number of the page that follows the first one (0 after a pre-loaded page).
        std::uint64_t m_secondPage = 1;
        // The reader met the repeated page: every later fetch fails the same way.
        bool m_rewound = false;
        // The result's total from its pages (-1 until one names it), and the rows of the pages
        // taken before the current one.
        std::int64_t m_totalRows = -1;
        std::int64_t m_rowsOfEarlierPages = 0;
        // The pages went beyond the total: the read has failed for good.
        bool m_beyondTotal = false;
        std::atomic<bool> m_interrupted{false};
        std::vector<BulkColumn> m_bulkColumns;
        std::mutex m_retiredLock;
        std::deque<std::unique_ptr<KRestResponseCache>> m_retiredCaches;
    };
}

#endif
