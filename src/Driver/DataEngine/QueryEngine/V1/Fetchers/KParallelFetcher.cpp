/*
 * Reads a result page by page ahead of its reader: pool tasks fetch and parse the pages, and the
 * reader takes them in order from a queue of response futures. The pages form a chain, because a
 * page's token is needed to ask for the next one; PostTaskFromFunctor follows the chain and leaves
 * the token to the reader once enough pages are queued. Row reads and bulk reads both advance
 * through NextCheckedPage, which holds the rows received against the result's total. Workers and
 * reader share the lists of futures under m_responseLock and m_tokenLock; m_postLock is taken
 * first when it is held together with one of them.
 */
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KParallelFetcher.h"

#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "DSI/Client/OperationCanceledException.h"
#include "DSI/Interfaces/IBulkProcessor.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/Utils/KMessages.h"
#include "Support/TypedDataWrapper/DecimalDigits.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <sqlext.h>

#include <algorithm>
#include <limits>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KParallelFetcher";

        // What the pages fetched ahead of the reader hold at most: about this many rows, in at least
        // two pages and at most two a worker. Memory then stays flat whatever the size of the
        // result and of its pages, and the workers still keep a fast reader fed.
        constexpr std::uint64_t ROWS_AHEAD = 40000;

        std::size_t PagesAhead(std::uint64_t in_pageRows, std::size_t in_limit)
        {
            // Pages of 5000 rows give 40000 / 5000 = 8 pages, pages of 100000 give 0, which the
            // clamp raises to 2, and pages of 1000 give 40, which in_limit cuts. The inner max(1,
            // ...) keeps a page size of 0 from dividing by zero, and max(2, in_limit) keeps the
            // upper bound from falling below the lower one, which std::clamp does not allow.
            const std::uint64_t pages = ROWS_AHEAD / std::max<std::uint64_t>(1, in_pageRows);
            return static_cast<std::size_t>(std::clamp<std::uint64_t>(pages, 2, std::max<std::size_t>(2, in_limit)));
        }

        constexpr const char* REWOUND = "the result's pages went back to a page already read.";

        [[noreturn]] void ThrowCancelled()
        {
            DROVO_THROW(DSI::OperationCanceledException(K_COMPONENT_ID, RowOf(KMessage::OperationCanceled).Key()));
        }

        // in_rows: the rows the pages hold, or -1 when they hold more than in_total.
        [[noreturn]] void ThrowTotalMismatch(std::int64_t in_rows, std::int64_t in_total)
        {
            const std::string text =
                (in_rows < 0) ? "the result's pages hold more rows than its total of " + std::to_string(in_total) + "."
                              : "the result's pages hold " + std::to_string(in_rows) + " rows, but the result has " +
                                    std::to_string(in_total) + ".";
            DROVO_THROW(KevraApiExceptions::KApiErrorException(text.c_str(), Support::DIAG_GENERAL_ERROR));
        }
    }

    KParallelFetcher::KParallelFetcher(Support::ILogger* in_log,
                                       Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                                       const KFetchJob& in_job, const std::string* in_preloadedPage,
                                       const std::vector<KResultColumnInfo>& in_columns,
                                       const std::vector<std::string>& in_columnSchemas)
        : KThreadpoolFetcher(in_log, std::move(in_clientManager), Support::AutoPtr<Support::ThreadPool>()),
          m_preloadedPage(in_preloadedPage), m_job(in_job), m_columns(in_columns), m_columnSchemas(in_columnSchemas),
          m_converter(in_log), m_functor(this)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KParallelFetcher", "unused");
        const std::uint32_t threads = GetThreadPool().GetThreadLimit();
        // Two pages a worker: 4 threads allow 8 pages, 1 thread allows 2. A pool without a limit
        // gives no number to multiply, so 16 stands in for it.
        m_pagesAheadLimit = (Support::ThreadPool::NO_THREAD_LIMIT == threads) ? 16 : std::max<std::size_t>(2, 2 * threads);
        // Until a page shows how many rows the service puts in one: the size asked for.
        m_maxPagesAhead = PagesAhead((0 == m_job.m_rowsPerPage) ? 100000 : m_job.m_rowsPerPage, m_pagesAheadLimit);
        // Last in the constructor: from here on workers may call back into PostTaskFromFunctor,
        // which reads m_maxPagesAhead and the lists. Without a preloaded page this call also
        // blocks until the first page is ready.
        Start();
    }

    KParallelFetcher::~KParallelFetcher()
    {
        TRACE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KParallelFetcher", "~KParallelFetcher");
        // The tasks refer to this fetcher's job, columns and functor: none may outlive them.
        try
        {
            // An exception that left the destructor would end the process, so a failing stop is
            // logged and dropped.
            Stop();
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~KParallelFetcher");
        }
    }

    // A preloaded first page is parsed on the calling thread and only its successor is posted.
    // Otherwise the first page is posted without a token and waited for, but left in the queue:
    // the first NextPage takes it out and raises its failure, if it has one.
    void KParallelFetcher::Start()
    {
        TRACE_LOG(m_log, NS, CLASS, "Start", "Start");
        m_start = std::chrono::steady_clock::now();
        KThreadpoolFetcher::Start();
        if ((nullptr != m_preloadedPage) && !m_preloadedPage->empty())
        {
            INFO_LOG(m_log, NS, CLASS, "Start", "Have pre-loaded response. Parsing.");
            ParseResponse(*m_preloadedPage);
            INFO_LOG(m_log, NS, CLASS, "Start", "Rows parsed: %lld",
                     static_cast<long long>(m_cache->GetCompletedRows()));
            // Comes before CheckAgainstTotal, which drops m_cache when the page holds more rows
            // than the total. That is also why m_cache is tested again below: no successor is
            // asked for after such a page.
            AdjustPagesAhead(m_cache->GetCompletedRows());
            CheckAgainstTotal();
            // Page numbers count queued pages from 0, and the preloaded page was never queued. The
            // second page of the result is therefore number 0 here, and NextPage compares that one
            // with the first.
            m_secondPage = 0;
            if (m_cache && !m_cache->GetPageToken().empty())
            {
                {
                    Support::CriticalSectionLock postLock(m_postLock);
                    // Set before the successor is posted. IsRepeatedPage fills this in only while
                    // the last posted token is empty, which does not happen once the first posted
                    // page already has a token.
                    m_firstNextToken = m_cache->GetPageToken();
                }
                PostFetchTask(m_cache->GetPageToken());
            }
        }
        else
        {
            PostFetchTask(std::string());
            DriverSupport::DSFuture<KFetchQueryResultsResponse> first;
            {
                std::lock_guard<std::mutex> lock(m_responseLock);
                if (!m_responseFutures.empty())
                {
                    // A copy, so that the wait below runs without m_responseLock: the worker needs
                    // that lock when it follows the page's token.
                    first = m_responseFutures.front();
                }
            }
            first.WaitUntilReady();
        }
        m_currentRow = 0;
    }

    // Replaces m_cache with the rows of in_text. Serves the preloaded page only; the other pages
    // are parsed by their tasks and reach m_cache in NextPage.
    void KParallelFetcher::ParseResponse(const std::string& in_text)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ParseResponse", "unused");
        m_cache = std::make_unique<KRestResponseCache>(m_log, m_columns, m_job.m_captureComplex);
        m_cache->Reset(m_job.m_rowsPerPage);
        // Errors in the text are not reported: the rows parsed before them are served.
        m_cache->ParseWhole(in_text);
    }

    void KParallelFetcher::AdjustPagesAhead(std::uint64_t in_pageRows)
    {
        // An empty page says nothing about the page size, so m_pageSizeSeen stays false and
        // NextPage tries again with a later page.
        if (0 == in_pageRows)
        {
            return;
        }
        m_pageSizeSeen = true;
        std::lock_guard<std::mutex> lock(m_responseLock);
        // If 100000 rows were asked for but 2500 arrive in a page, the window grows from 2 pages
        // to 40000 / 2500 = 16, as far as m_pagesAheadLimit allows. The lock is needed because
        // workers read m_maxPagesAhead when they decide whether to post.
        m_maxPagesAhead = PagesAhead(in_pageRows, m_pagesAheadLimit);
    }

    // Hands out the page caches the reader is done with, oldest first, so that a reused task can
    // be given one again. Null entries are dropped on the way, and null comes back when none is
    // left.
    std::unique_ptr<KRestResponseCache> KParallelFetcher::TakeRetiredCache()
    {
        std::lock_guard<std::mutex> lock(m_retiredLock);
        while (!m_retiredCaches.empty())
        {
            std::unique_ptr<KRestResponseCache> cache = std::move(m_retiredCaches.front());
            m_retiredCaches.pop_front();
            if (cache)
            {
                return cache;
            }
        }
        return nullptr;
    }

    // Queues the page in_pageToken asks for; an empty token asks for the first page and is not
    // recorded as requested. Runs on the reader's thread from Start and NextPage, and from
    // PostTaskFromFunctor for the pages that follow. The caller must not hold m_responseLock or
    // m_tokenLock, since both are taken here.
    void KParallelFetcher::PostFetchTask(const std::string& in_pageToken)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PostFetchTask", "unused");
        if (IsStopped() || m_interrupted.load())
        {
            DEBUG_LOG(m_log, NS, CLASS, "PostFetchTask", "Fetcher is stopped, not posting task.");
            return;
        }
        INFO_LOG(m_log, NS, CLASS, "PostFetchTask", "Posting task.");
        if (!in_pageToken.empty())
        {
            INFO_LOG(m_log, NS, CLASS, "PostFetchTask", "Page token: %s", in_pageToken.c_str());
            Support::CriticalSectionLock postLock(m_postLock);
            // insert reports false in second when the token is already in the set, so the test and
            // the registration are one step under m_postLock.
            if (!m_requestedTokens.insert(in_pageToken).second)
            {
                // The listing went back to a page it gave already: its rows would come twice. The
                // page fails in its place, after the rows before it.
                ERROR_LOG(m_log, NS, CLASS, "PostFetchTask", "Page token requested a second time: %s",
                          in_pageToken.c_str());
                DriverSupport::DSPromise<KFetchQueryResultsResponse> repeated;
                // A future that has already failed takes the page's place in the queue. No token
                // future goes with it, so the chain ends here, and the page is still counted to
                // keep the page numbers in step with the queue.
                repeated.SetError(KevraApiExceptions::KApiErrorException(REWOUND, Support::DIAG_GENERAL_ERROR));
                std::lock_guard<std::mutex> lock(m_responseLock);
                m_responseFutures.push_back(repeated.GetFuture());
                ++m_pagesQueued;
                return;
            }
        }
        // The task is armed before the post lock: arming registers with its promises' states,
        // whose listeners take the post lock.
        Support::AutoPtr<KAbstractReusableTask> task = GetNextAvailableTask();
        KFetchTask* fetchTask = nullptr;
        if (!task.IsNull())
        {
            // This fetcher posts fetch tasks only.
            fetchTask = static_cast<KFetchTask*>(task.Get());
            fetchTask->Reset(in_pageToken, TakeRetiredCache());
        }
        else
        {
            fetchTask = new KFetchTask(this, m_log, m_clientManager, m_job, m_columns, in_pageToken);
            task.Attach(fetchTask);
        }
        // Both futures are fetched while the task is still owned here. PostTask below moves it
        // away, and a worker may run it at once.
        DriverSupport::DSFuture<KFetchQueryResultsResponse> response = fetchTask->GetResponseFuture();
        DriverSupport::DSFuture<std::string> token = fetchTask->GetPageTokenFuture();

        // Registering and posting are one step, so the response futures are in page order.
        Support::CriticalSectionLock postLock(m_postLock);
        // Must change together with the queue under m_postLock: IsRepeatedPage takes this token to
        // be the one that asked for the last queued page.
        m_lastPostedToken = in_pageToken;
        {
            std::lock_guard<std::mutex> lock(m_responseLock);
            m_responseFutures.push_back(std::move(response));
            ++m_pagesQueued;
        }
        {
            // The token future is in the list before the task is posted. The other way round, a
            // fast worker could reach PostTaskFromFunctor while the list is still empty, and the
            // page's token would not be followed then.
            std::lock_guard<std::mutex> lock(m_tokenLock);
            m_tokenFutures.push_back(std::move(token));
        }
        PostTask(std::move(task));
    }

    // Follows the chain by one link: takes the oldest token future once it is ready and posts the
    // page it names, or keeps the token for the reader when the queue is full. A call that comes
    // before the token is ready does nothing.
    void KParallelFetcher::PostTaskFromFunctor(IKFunctor* /*in_functor*/)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "PostTaskFromFunctor", "unused");
        if (IsStopped())
        {
            return;
        }
        DriverSupport::DSFuture<std::string> head;
        {
            std::lock_guard<std::mutex> lock(m_tokenLock);
            if (m_tokenFutures.empty() || !m_tokenFutures.front().IsReady())
            {
                return;
            }
            // Taken out under the lock, so a token is followed once even if two calls meet here.
            // Its value is read after the lock is released.
            head = std::move(m_tokenFutures.front());
            m_tokenFutures.pop_front();
        }
        Support::AutoPtr<std::string> token;
        try
        {
            token = head.Get();
        }
        catch (const KevraApiExceptions::KTaskCancelledException&)
        {
            INFO_LOG(m_log, NS, CLASS, "PostTaskFromFunctor", "Task cancelled, not posting task.");
            return;
        }
        catch (const Support::ErrorException&)
        {
            // A page without a token whose task went away: the chain ends; the page's own
            // response future carries whatever went wrong.
            return;
        }
        // A missing or empty token marks the last page. Nothing more is queued, and the reader
        // recognises the end by the empty queue.
        if (!token.IsNull() && !token->empty())
        {
            INFO_LOG(m_log, NS, CLASS, "PostTaskFromFunctor", "Found page token.");
            if (IsRepeatedPage(*token))
            {
                return;
            }
            {
                std::lock_guard<std::mutex> lock(m_responseLock);
                // The queue counts pages that are fetched or under way but not yet taken; the page
                // being read has left it. With a limit of 2 and pages 1 and 2 queued, the token
                // for page 3 waits until the reader takes page 1. Test and store share one lock
                // with the pop in NextPage: otherwise the reader could take a page in between,
                // miss the token, and nobody would post it. One slot is enough because the chain
                // has a single open end.
                if (m_responseFutures.size() >= m_maxPagesAhead)
                {
                    // The reader posts it when it takes the next page.
                    m_deferredToken = *token;
                    m_hasDeferredToken = true;
                    return;
                }
            }
            try
            {
                PostFetchTask(*token);
            }
            catch (const Support::ErrorException& e)
            {
                // The page being parsed must not fail for its successor; the reader finds the
                // chain ended after it.
                ERROR_LOG(m_log, NS, CLASS, "PostTaskFromFunctor", "Error: %s",
                          e.GetMessageText().GetAsUTF8().c_str());
            }
        }
    }

    // Tells whether the chain must stop at the last posted page because the token it gave was
    // followed before. Say the first page gives A, page A gives B and page B gives A again: only
    // the first page led to A, so page B is taken for a repeat of it. Its number is stored for
    // NextPage to refuse, and true is returned so that nothing is posted after it.
    bool KParallelFetcher::IsRepeatedPage(const std::string& in_nextToken)
    {
        // The page that gave in_nextToken is the last one posted: its successor is posted only now.
        Support::CriticalSectionLock postLock(m_postLock);
        if (m_lastPostedToken.empty())
        {
            // The first page, asked for without a token.
            m_firstNextToken = in_nextToken;
        }
        if (in_nextToken == m_lastPostedToken)
        {
            if (in_nextToken == m_firstNextToken)
            {
                // Asked for with the first page's token, it gives that token again: the reader
                // compares its rows with the first page's.
                std::lock_guard<std::mutex> lock(m_responseLock);
                // m_pagesQueued - 1 is the number of the page queued last, counted from 0. It
                // equals m_pagesTaken at the moment the reader has that page at the head: with 3
                // pages queued, page 2 is marked and met after 2 pages were taken.
                m_firstPageAgain.store(m_pagesQueued - 1);
            }
            // A page naming itself: its successor fails in its place.
            return false;
        }
        if (0 == m_requestedTokens.count(in_nextToken))
        {
            // A new page.
            return false;
        }
        ERROR_LOG(m_log, NS, CLASS, "PostTaskFromFunctor", "A page leads to page token %s, followed already.",
                  in_nextToken.c_str());
        std::lock_guard<std::mutex> lock(m_responseLock);
        m_repeatedPage.store(m_pagesQueued - 1);
        return true;
    }

    std::int64_t KParallelFetcher::RowsReceived() const
    {
        // The current page counts in full, however many of its rows were read so far.
        return m_rowsOfEarlierPages + (m_cache ? static_cast<std::int64_t>(m_cache->GetCompletedRows()) : 0);
    }

    // Takes the total from the first page that states one (a negative value means unknown) and
    // drops a page that goes beyond it. With a total of 250 and pages of 100, 100 and 60 rows, the
    // third brings the sum to 260 and is refused whole. It only sets m_beyondTotal and does not
    // throw, because Start calls it while the fetcher is being built; NextCheckedPage raises the
    // error on the fetch.
    void KParallelFetcher::CheckAgainstTotal()
    {
        if ((m_totalRows < 0) && m_cache)
        {
            m_totalRows = m_cache->GetTotalRows();
        }
        if ((m_totalRows >= 0) && (RowsReceived() > m_totalRows))
        {
            ERROR_LOG(m_log, NS, CLASS, "CheckAgainstTotal", "Pages hold more rows than the result's %lld.",
                      static_cast<long long>(m_totalRows));
            // None of the page's rows is served, now or later.
            m_beyondTotal = true;
            m_cache.reset();
        }
    }

    // Moves to the next page and keeps the row count. Returns false at the end of the result and
    // throws when the pages hold more or fewer rows than the total; m_beyondTotal makes the first
    // of these errors come back on every later call.
    bool KParallelFetcher::NextCheckedPage()
    {
        if (m_beyondTotal)
        {
            ThrowTotalMismatch(-1, m_totalRows);
        }
        // Read before NextPage, which gives the current page away. It is added to the earlier
        // pages only after a new page has arrived, or the page would count twice.
        const std::int64_t before = m_cache ? static_cast<std::int64_t>(m_cache->GetCompletedRows()) : 0;
        if (!NextPage())
        {
            // A stopped fetcher ends early on purpose: its reader gave the rest up.
            if (!IsStopped() && (m_totalRows >= 0) && (RowsReceived() < m_totalRows))
            {
                ThrowTotalMismatch(RowsReceived(), m_totalRows);
            }
            return false;
        }
        m_rowsOfEarlierPages += before;
        CheckAgainstTotal();
        if (m_beyondTotal)
        {
            ThrowTotalMismatch(-1, m_totalRows);
        }
        return true;
    }

    // Takes the page at the head of the queue into m_cache, waiting for it if need be. False means
    // that the queue is empty, and then the current page is left as it is.
    bool KParallelFetcher::NextPage()
    {
        if (m_interrupted.load())
        {
            ThrowCancelled();
        }
        if (m_rewound)
        {
            DROVO_THROW(KevraApiExceptions::KApiErrorException(REWOUND, Support::DIAG_GENERAL_ERROR));
        }
        DriverSupport::DSFuture<KFetchQueryResultsResponse> head;
        {
            std::lock_guard<std::mutex> lock(m_responseLock);
            if (m_responseFutures.empty())
            {
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
                DEBUG_LOG(m_log, NS, CLASS, "MoveToNextRow", "Complete fetch executed in %f seconds.",
                          elapsed.count());
                return false;
            }
            // Copied, not popped. While the reader waits, the future must stay in the list for
            // Interrupt to find and cancel it, and a failed page must be met again by the next
            // call.
            head = m_responseFutures.front();
        }
        const std::uint64_t taken = m_pagesTaken;
        // The first page's rows stay until the page after it is in: that page may be it again.
        std::unique_ptr<KRestResponseCache> firstPage;
        // An empty first page is not kept, since it has no rows that could come twice.
        if (m_cache && (taken == m_secondPage) && (0 != m_cache->GetCompletedRows()))
        {
            firstPage = std::move(m_cache);
        }
        if (m_cache)
        {
            std::lock_guard<std::mutex> lock(m_retiredLock);
            // Retired before a deferred page is posted below, so that the task for that page can
            // already pick this cache up.
            m_retiredCaches.push_back(std::move(m_cache));
        }
        INFO_LOG(m_log, NS, CLASS, "MoveToNextRow", "Number of rows processed: %d.", static_cast<int>(m_currentRow));
        // A failed page raises here, and stays at the head: no row past it is served.
        Support::AutoPtr<KFetchQueryResultsResponse> response;
        try
        {
            response = head.Get();
        }
        catch (const Support::ErrorException&)
        {
            // After an interrupt any failure of the page is reported as a cancelled operation,
            // whatever error the cancelled future carries.
            if (m_interrupted.load())
            {
                ThrowCancelled();
            }
            throw;
        }
        if (m_pagesTaken == m_repeatedPage.load())
        {
            // Its rows were served already: none of them is served again, and no page after it.
            m_rewound = true;
            DROVO_THROW(KevraApiExceptions::KApiErrorException(REWOUND, Support::DIAG_GENERAL_ERROR));
        }
        std::string deferred;
        bool postDeferred = false;
        {
            // Popping the page and picking up the deferred token are one step, the counterpart of
            // the size test in PostTaskFromFunctor. The post itself waits until the lock is
            // released, because PostFetchTask takes m_postLock and then this lock.
            std::lock_guard<std::mutex> lock(m_responseLock);
            m_responseFutures.pop_front();
            ++m_pagesTaken;
            if (m_hasDeferredToken)
            {
                deferred.swap(m_deferredToken);
                m_hasDeferredToken = false;
                postDeferred = true;
            }
        }
        if (postDeferred)
        {
            PostFetchTask(deferred);
        }
        response->ConsumeParsedData(m_cache);
        if (firstPage)
        {
            // Equal rows alone do not prove a repeat. The page must also have been marked by
            // IsRepeatedPage for giving back the token it was asked for with, so a second page
            // that merely looks like the first is served.
            const bool again =
                (taken == m_firstPageAgain.load()) && m_cache && m_cache->HoldsSameRowsAs(*firstPage);
            {
                std::lock_guard<std::mutex> lock(m_retiredLock);
                m_retiredCaches.push_back(std::move(firstPage));
                if (again)
                {
                    // None of its rows is served, and no page after it.
                    m_retiredCaches.push_back(std::move(m_cache));
                }
            }
            if (again)
            {
                m_rewound = true;
                DROVO_THROW(KevraApiExceptions::KApiErrorException(REWOUND, Support::DIAG_GENERAL_ERROR));
            }
        }
        // Only until a page with rows has set the window; later pages do not change it.
        if (m_cache && !m_pageSizeSeen)
        {
            AdjustPagesAhead(m_cache->GetCompletedRows());
        }
        INFO_LOG(m_log, NS, CLASS, "MoveToNextRow", "response %08x",
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_cache.get())));
        return true;
    }

    bool KParallelFetcher::MoveToNextRow()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "MoveToNextRow", "unused");
        // Rows come from the current page while it has any. The loop then goes past pages without
        // rows, since an empty page may still have a successor.
        if (!(m_cache && m_cache->MoveToNextRow()))
        {
            do
            {
                if (!NextCheckedPage())
                {
                    return false;
                }
            } while (!m_cache->MoveToNextRow());
        }
        ++m_currentRow;
        DEBUG_LOG(m_log, NS, CLASS, "MoveToNextRow", "current row: %d", static_cast<int>(m_currentRow));
        return true;
    }

    // Fills a rowset from as many pages as it takes, one block a page. With 300 unread rows and a
    // rowset of 1000, the first block has 300 rows and the next page gives up to 700. A result
    // below in_rowsetSize means that the pages have ended.
    std::uint64_t KParallelFetcher::BulkFetch(std::uint64_t in_rowsetSize, DSI::IBulkProcessor* in_processor)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "BulkFetch", "unused");
        if (m_bulkColumns.size() < m_columns.size())
        {
            m_bulkColumns.resize(m_columns.size());
        }
        std::uint64_t fetched = 0;
        while (fetched < in_rowsetSize)
        {
            const std::uint64_t unread = m_cache ? m_cache->GetUnreadRows() : 0;
            if (0 == unread)
            {
                if (!NextCheckedPage())
                {
                    break;
                }
                // Back to the test, because the new page may be empty.
                continue;
            }
            const std::uint64_t count = std::min(unread, in_rowsetSize - fetched);
            for (std::size_t i = 0; i < in_processor->GetColumnCount(); ++i)
            {
                DSI::IBulkColumnConverter& converter = in_processor->GetColumn(i);
                const std::uint16_t column = converter.GetColumnIndex();
                Support::BulkSourceLayout texts{};
                // The page's own text is passed on when the converter takes it and every cell of
                // the block is in canonical form. One cell that is not sends the whole block
                // through DecodeBlock.
                if (converter.TakesValueTexts() && ValueTextBlock(column, count, texts))
                {
                    converter.ConvertBlock(texts);
                }
                else
                {
                    converter.ConvertBlock(DecodeBlock(column, count));
                }
            }
            // Only after the last column: every column reads the same unread rows, counted from
            // the page's current position.
            m_cache->SkipRows(count);
            fetched += count;
            m_currentRow += static_cast<std::int64_t>(count);
        }
        return fetched;
    }

    namespace
    {
        // A block of in_count fixed-size values of one column, parsed by in_parse; a missing cell
        // is NULL.
        template <typename T, typename Parse>
        Support::BulkSourceLayout FixedBlock(const KRestResponseCache& in_cache, std::uint16_t in_column,
                                             std::uint64_t in_count, std::vector<T>& io_values,
                                             std::vector<std::int64_t>& io_lengths, Parse in_parse)
        {
            // The buffers belong to the column and are used again for its next block. The returned
            // layout is built on pointers into them, so it must be converted before that.
            io_values.resize(in_count);
            io_lengths.resize(in_count);
            std::string_view text;
            for (std::uint64_t row = 0; row < in_count; ++row)
            {
                if (in_cache.GetUnreadCell(row, in_column, text))
                {
                    io_values[row] = in_parse(text);
                    io_lengths[row] = static_cast<std::int64_t>(sizeof(T));
                }
                else
                {
                    // The value slot keeps what an earlier block left there; the length alone
                    // marks the cell as NULL.
                    io_lengths[row] = Support::NULL_DATA_LENGTH;
                }
            }
            return Support::MakeStridedLayout(io_values.data(), io_lengths.data(), in_count);
        }
    }

    namespace
    {
        // The service's text of an INT64 is the converters' text of its value when it has no sign
        // but a minus, no leading zero and no "-0", and lies within 64 bits; out_value gets that
        // value, read in the same pass.
        bool ReadCanonicalInteger(std::string_view in_text, std::int64_t& out_value)
        {
            const char* at = in_text.data();
            const char* const end = at + in_text.size();
            const bool negative = (at < end) && ('-' == *at);
            at += negative ? 1 : 0;
            const std::size_t digits = static_cast<std::size_t>(end - at);
            // "0" passes, while "-0", "007", a lone "-" and an empty text do not. The limit of 19
            // digits also keeps the unsigned sum below from overflowing.
            if ((0 == digits) || (digits > 19) || (('0' == *at) && ((1 != digits) || negative)))
            {
                return false;
            }
            std::uint64_t magnitude = 0;
            // The run must reach the end of the text, so "12a" fails at the letter and "+5" at its
            // sign.
            if (Support::DecimalDigits::ReadDigitRun(at, end, magnitude) != end)
            {
                return false;
            }
            // Nineteen digits stay below 2^64; the sign decides the last value allowed.
            constexpr std::uint64_t LARGEST = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            // The largest magnitude is 9223372036854775807 for a positive value and one more for a
            // negative one, so "-9223372036854775808" is accepted and the same digits without the
            // minus are not.
            if (magnitude > LARGEST + (negative ? 1 : 0))
            {
                return false;
            }
            // The negation is done in unsigned arithmetic, where it wraps: the magnitude 2^63 has
            // no positive signed counterpart, and negating it as a signed value would overflow.
            out_value = static_cast<std::int64_t>(negative ? (0 - magnitude) : magnitude);
            return true;
        }

        // The check without the value, in the form ValueTextBlock needs for its function pointer.
        bool IsCanonicalInteger(std::string_view in_text)
        {
            std::int64_t value = 0;
            return ReadCanonicalInteger(in_text, value);
        }

        // Does not check its input: both characters must be digits already, as the loop in
        // ReadCanonicalDate makes sure. "42" gives 10 * 4 + 2 = 42.
        unsigned TwoDigits(const char* in_text)
        {
            return 10u * static_cast<unsigned>(in_text[0] - '0') + static_cast<unsigned>(in_text[1] - '0');
        }

        // The service's text of a DATE is the converters' text of its value when it is "yyyy-mm-dd"
        // of a valid date of the years 1 to 9999; out_date gets that date.
        bool ReadCanonicalDate(std::string_view in_text, Support::ZIVDate& out_date)
        {
            // The length is tested first, so that the fixed positions read from here on exist.
            if ((10 != in_text.size()) || ('-' != in_text[4]) || ('-' != in_text[7]))
            {
                return false;
            }
            for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9})
            {
                if ((in_text[at] < '0') || (in_text[at] > '9'))
                {
                    return false;
                }
            }
            const unsigned year = 100u * TwoDigits(in_text.data()) + TwoDigits(in_text.data() + 2);
            const unsigned month = TwoDigits(in_text.data() + 5);
            const unsigned day = TwoDigits(in_text.data() + 8);
            // The month must be known to lie in 1 to 12 before it indexes DAYS_IN_MONTH.
            if ((0 == year) || (0 == month) || (month > 12) || (0 == day))
            {
                return false;
            }
            constexpr unsigned DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            const bool leap = (0 == year % 4) && ((0 != year % 100) || (0 == year % 400));
            // February gets its 29th day in leap years only: "2024-02-29" and "2000-02-29" pass,
            // "2023-02-29" and "1900-02-29" do not.
            if (day > DAYS_IN_MONTH[month - 1] + ((leap && (2 == month)) ? 1u : 0u))
            {
                return false;
            }
            out_date.Year = static_cast<std::int16_t>(year);
            out_date.Month = static_cast<std::uint16_t>(month);
            out_date.Day = static_cast<std::uint16_t>(day);
            return true;
        }

        bool IsCanonicalDate(std::string_view in_text)
        {
            Support::ZIVDate date;
            return ReadCanonicalDate(in_text, date);
        }
    }

    // Offers the cells of a BIGINT or DATE column as the page's own text, without parsing them
    // into values. Returns false for other types and at the first cell whose text is not
    // canonical; out_block is then unchanged. The texts point into the current page, so they must
    // be used before the reader leaves it.
    bool KParallelFetcher::ValueTextBlock(std::uint16_t in_column, std::uint64_t in_count,
                                          Support::BulkSourceLayout& out_block)
    {
        bool (*canonical)(std::string_view) = nullptr;
        switch (m_columns[in_column].sqlType)
        {
            case SQL_BIGINT:
                canonical = &IsCanonicalInteger;
                break;
            case SQL_TYPE_DATE:
                canonical = &IsCanonicalDate;
                break;
            default:
                return false;
        }
        std::vector<Support::BulkSourceValue>& texts = m_bulkColumns[in_column].m_texts;
        texts.resize(in_count);
        std::string_view text;
        for (std::uint64_t row = 0; row < in_count; ++row)
        {
            if (!m_cache->GetUnreadCell(row, in_column, text))
            {
                texts[row] = Support::BulkSourceValue{nullptr, Support::NULL_DATA_LENGTH};
                continue;
            }
            if (!canonical(text))
            {
                // The values are read as usual; whatever the text holds is theirs to judge.
                return false;
            }
            texts[row] = Support::BulkSourceValue{text.data(), static_cast<std::int64_t>(text.size())};
        }
        out_block = Support::BulkSourceLayout{};
        out_block.m_layoutKind = Support::BULK_LAYOUT_VALUE_TEXTS;
        out_block.m_rowCount = in_count;
        out_block.m_values = texts.data();
        return true;
    }

    // Turns the next in_count unread cells of a column into a block of typed values, or of texts
    // for the types not listed. The block lies in the column's own buffers and is overwritten by
    // the next one, so BulkFetch converts it at once.
    Support::BulkSourceLayout KParallelFetcher::DecodeBlock(std::uint16_t in_column, std::uint64_t in_count)
    {
        BulkColumn& column = m_bulkColumns[in_column];
        const KResultColumnInfo& info = m_columns[in_column];
        switch (info.sqlType)
        {
            case SQL_BIGINT:
                return FixedBlock(*m_cache, in_column, in_count, column.m_integers, column.m_lengths,
                                  [](std::string_view in_text)
                                  {
                                      // A canonical text is read by the one scan that checks it.
                                      std::int64_t value = 0;
                                      if (ReadCanonicalInteger(in_text, value))
                                      {
                                          return value;
                                      }
                                      return Support::NumberConverter::ConvertStringToInt64(in_text.data(),
                                                                                            in_text.size(), true);
                                  });
            case SQL_DOUBLE:
            case SQL_FLOAT:
                return FixedBlock(*m_cache, in_column, in_count, column.m_doubles, column.m_lengths,
                                  [](std::string_view in_text) { return KRestCellConverter::ToDouble(in_text); });
            case SQL_TYPE_DATE:
                return FixedBlock(*m_cache, in_column, in_count, column.m_dates, column.m_lengths,
                                  [](std::string_view in_text)
                                  {
                                      Support::ZIVDate date;
                                      return ReadCanonicalDate(in_text, date) ? date
                                                                              : KRestCellConverter::ToDate(in_text);
                                  });
            case SQL_TYPE_TIMESTAMP:
                return FixedBlock(*m_cache, in_column, in_count, column.m_timestamps, column.m_lengths,
                                  [&info](std::string_view in_text)
                                  { return KRestCellConverter::ToTimestamp(in_text, info.dataType); });
            case SQL_NUMERIC:
            case SQL_DECIMAL:
                return FixedBlock(*m_cache, in_column, in_count, column.m_numerics, column.m_lengths,
                                  [&info](std::string_view in_text)
                                  { return KRestCellConverter::ToNumeric(info.dataType, in_text); });
            default:
                break;
        }
        // Text, in the page's own UTF-8.
        column.m_texts.resize(in_count);
        std::string_view text;
        for (std::uint64_t row = 0; row < in_count; ++row)
        {
            // NULL and an empty text stay apart: NULL has a null pointer and NULL_DATA_LENGTH, an
            // empty text has length 0.
            column.m_texts[row] = m_cache->GetUnreadCell(row, in_column, text)
                                      ? Support::BulkSourceValue{text.data(), static_cast<std::int64_t>(text.size())}
                                      : Support::BulkSourceValue{nullptr, Support::NULL_DATA_LENGTH};
        }
        Support::BulkSourceLayout block{};
        block.m_layoutKind = Support::BULK_LAYOUT_PAIRS;
        block.m_rowCount = in_count;
        block.m_values = column.m_texts.data();
        return block;
    }

    bool KParallelFetcher::RetrieveDataFromCell(std::uint16_t in_column, Support::SqlData* io_data,
                                                std::uint64_t in_offset, std::int64_t in_maxSize)
    {
        std::string_view text;
        // The tests run in this order, so a missing page or a column out of range never reaches
        // GetCell. The converter gets a null text in these cases, as it does for a cell that
        // GetCell does not find.
        const bool present = m_cache && (in_column < m_columns.size()) && m_cache->GetCell(in_column, text);
        // Allocated once and not freed, so the reference stays valid even while the process's
        // other statics are being destroyed. NO_COLUMN below is held the same way.
        static const std::string& NO_SCHEMA = *new const std::string();
        const std::string& schema = (in_column < m_columnSchemas.size()) ? m_columnSchemas[in_column] : NO_SCHEMA;
        static const KResultColumnInfo& NO_COLUMN = *new const KResultColumnInfo();
        const KResultColumnInfo& column = (in_column < m_columns.size()) ? m_columns[in_column] : NO_COLUMN;
        return m_converter.Retrieve(present ? &text : nullptr, column, schema, io_data, in_offset, in_maxSize);
    }

    // Leaves m_cache alone, so the rest of the current page can still be read. The next page
    // change then finds an empty queue and ends without comparing the rows with the total.
    void KParallelFetcher::StopFetching()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "StopFetching", "unused");
        if (!IsStopped())
        {
            Stop();
        }
    }

    void KParallelFetcher::Interrupt()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "Interrupt", "unused");
        // Set before any future is cancelled: a reader woken by the cancelled page tests this flag
        // to report a cancelled operation, and PostFetchTask tests it to post nothing more.
        m_interrupted.store(true);
        // Copies: a cancelled page tells its functor, which takes these locks itself.
        std::vector<DriverSupport::DSFuture<std::string>> tokens;
        {
            std::lock_guard<std::mutex> lock(m_tokenLock);
            tokens.assign(m_tokenFutures.begin(), m_tokenFutures.end());
        }
        std::vector<DriverSupport::DSFuture<KFetchQueryResultsResponse>> responses;
        {
            std::lock_guard<std::mutex> lock(m_responseLock);
            responses.assign(m_responseFutures.begin(), m_responseFutures.end());
        }
        for (DriverSupport::DSFuture<std::string>& future : tokens)
        {
            future.Cancel();
        }
        for (DriverSupport::DSFuture<KFetchQueryResultsResponse>& future : responses)
        {
            future.Cancel();
        }
    }

    // Ends the read and empties the lists; a second call returns at once. The futures are moved
    // out of the lists first and cancelled without the list locks, because cancelling can lead
    // back into PostTaskFromFunctor, which takes them.
    void KParallelFetcher::Stop()
    {
        TRACE_LOG(m_log, NS, CLASS, "Stop", "Stop");
        Support::CriticalSectionLock stopLock(m_stopLock);
        if (GetState() == STATE_STOPPED)
        {
            return;
        }
        SetStopping();
        std::deque<DriverSupport::DSFuture<std::string>> tokens;
        {
            std::lock_guard<std::mutex> lock(m_tokenLock);
            // With the list empty, a functor called by one of the cancels below finds no token to
            // follow.
            tokens.swap(m_tokenFutures);
        }
        for (DriverSupport::DSFuture<std::string>& future : tokens)
        {
            future.Cancel();
        }
        std::deque<DriverSupport::DSFuture<KFetchQueryResultsResponse>> responses;
        {
            std::lock_guard<std::mutex> lock(m_responseLock);
            responses.swap(m_responseFutures);
        }
        for (DriverSupport::DSFuture<KFetchQueryResultsResponse>& future : responses)
        {
            future.Cancel();
        }
        KThreadpoolFetcher::Stop();
        // A worker may have registered a page while the lists were emptied; its task is cancelled
        // now, and nothing after the current page is served.
        {
            std::lock_guard<std::mutex> lock(m_tokenLock);
            m_tokenFutures.clear();
        }
        std::lock_guard<std::mutex> lock(m_responseLock);
        m_responseFutures.clear();
        // A token kept for the reader must go too, or taking a page could post another one.
        m_hasDeferredToken = false;
    }
}
