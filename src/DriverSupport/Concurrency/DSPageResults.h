// The steps in which paged fetchers hand results from their page tasks to the consumer.
//
// A page task settles two promises: the next page token first (whose notifier posts the next
// page's task at once), then its page. DSPageTaskPromises makes sure both are always settled: a
// page stored without a token, a failure and the task's end each store an empty token when none
// was stored, so that no listing waits for a page that will never be posted and no promise is
// left to settle itself with an error from its destructor.
//
// The consumer side takes the futures strictly in posting order (DSLockedFutureList): an empty
// list of page futures means the listing is complete.
#ifndef DROVO_DRIVERSUPPORT_CONCURRENCY_DSPAGERESULTS_H
#define DROVO_DRIVERSUPPORT_CONCURRENCY_DSPAGERESULTS_H

#include "DriverSupport/Concurrency/DSLockedFutureList.h"
#include "DriverSupport/Concurrency/DSPromise.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace Drovo::DriverSupport
{
    // The two promises of one page task. Not copyable; the futures it hands out stay usable after
    // it is gone.
    template <typename Page, typename TokenNotifier = DSNotifications::DoNothing>
    class DSPageTaskPromises
    {
    public:
        // in_cancelTarget (the task, not owned, may be null) hears of a consumer's cancellation.
        DSPageTaskPromises(TokenNotifier in_tokenNotifier, INotifiable* in_cancelTarget)
            : m_token(std::move(in_tokenNotifier))
        {
            m_token.SetCancelNotifiable(in_cancelTarget);
            m_page.SetCancelNotifiable(in_cancelTarget);
        }

        DSPageTaskPromises(const DSPageTaskPromises&) = delete;
        DSPageTaskPromises& operator=(const DSPageTaskPromises&) = delete;

        // An unsettled token becomes empty, which ends the listing; nothing here can end the
        // process.
        ~DSPageTaskPromises()
        {
            try
            {
                SettleToken(std::string());
            }
            catch (...)
            {
            }
        }

        DSFuture<Page> GetPageFuture() { return m_page.GetFuture(); }
        DSFuture<std::string> GetTokenFuture() { return m_token.GetFuture(); }

        bool IsTokenSet() { return m_token.IsSet(); }
        bool IsPageSet() { return m_page.IsSet(); }

        // Stores the token unless one was stored; true when this call stored it.
        bool SettleToken(const std::string& in_token)
        {
            if (m_token.IsSet())
            {
                return false;
            }
            try
            {
                m_token.Set(in_token);
            }
            catch (const Support::ErrorException&)
            {
                // Stored meanwhile by another path (a cancellation): the first token stands.
                return false;
            }
            return true;
        }

        // A page without a token of its own ends the listing: the empty token goes first.
        void StorePage(Support::AutoPtr<Page> in_page)
        {
            SettleToken(std::string());
            m_page.Set(std::move(in_page));
        }

        // Failure or cancellation: an empty token when none was stored, then the error as the
        // page when no page was stored.
        void StoreError(const Support::ErrorException& in_error)
        {
            SettleToken(std::string());
            if (!m_page.IsSet())
            {
                try
                {
                    m_page.SetError(in_error);
                }
                catch (const Support::ErrorException&)
                {
                }
            }
        }

    private:
        DSPromise<Page> m_page;
        DSPromise<std::string, TokenNotifier> m_token;
    };

    // Takes pages from the front of the list, passing over pages that yield no entries, until one
    // yields some; in_consume(page, out_entries) moves a page's entries into out_entries. A page
    // task's error is thrown to the caller with its future already off the list; the pages behind
    // it stay queued. in_taken() runs for each future taken off the list, before its page is
    // waited for (a caller that numbers its pages counts the failed ones too). True when
    // out_entries holds at least one entry.
    template <typename Page, typename Entries, typename Consume, typename Taken>
    bool DSTakeNextEntries(DSLockedFutureList<Page>& io_pages, Entries& out_entries, Consume in_consume,
                           Taken in_taken)
    {
        out_entries.clear();
        DSFuture<Page> future;
        while (io_pages.TakeFront(future))
        {
            in_taken();
            Support::AutoPtr<Page> page = future.Get();
            in_consume(*page, out_entries);
            if (!out_entries.empty())
            {
                break;
            }
        }
        return !out_entries.empty();
    }

    template <typename Page, typename Entries, typename Consume>
    bool DSTakeNextEntries(DSLockedFutureList<Page>& io_pages, Entries& out_entries, Consume in_consume)
    {
        return DSTakeNextEntries(io_pages, out_entries, in_consume, []() {});
    }

    // The token notifier's step: takes the front token and posts the next page with it. An empty
    // token, a stopped fetcher, or a token future that holds an error ends the listing (nothing is
    // posted, nothing is thrown into the store that ran the notifier). True when a page was posted.
    template <typename Post>
    bool DSPostNextPage(DSLockedFutureList<std::string>& io_tokens, bool in_isStopped, Post in_post)
    {
        if (in_isStopped)
        {
            return false;
        }
        DSFuture<std::string> future;
        if (!io_tokens.TakeFront(future))
        {
            return false;
        }
        std::string token;
        try
        {
            token = *future.Get();
        }
        catch (const std::exception&)
        {
            return false;
        }
        if (token.empty())
        {
            return false;
        }
        in_post(token);
        return true;
    }

    // The same step for a fetcher that must never wait in its notifier: when the front token is not
    // stored yet (it belongs to a page still being read), nothing happens.
    template <typename Post>
    bool DSPostNextPageIfReady(DSLockedFutureList<std::string>& io_tokens, bool in_isStopped, Post in_post)
    {
        if (in_isStopped || !io_tokens.PeekFront().IsReady())
        {
            return false;
        }
        return DSPostNextPage(io_tokens, in_isStopped, in_post);
    }

    // Reads the rows of a paged result in order. Page must offer bool MoveToNextRow() (false after
    // its last row). A page with no rows is passed over: a row is reported only when a page has it.
    // Exhausted pages go to in_recycle (callable with AutoPtr<Page>&&) so that their storage can
    // serve a later page. Used by one consuming thread.
    template <typename Page>
    class DSPagedRowReader
    {
    public:
        explicit DSPagedRowReader(Support::ILogger* in_log = nullptr)
            : m_log(in_log), m_start(std::chrono::steady_clock::now())
        {
        }

        // Marks the beginning of the fetch and resets the row counter.
        void Start()
        {
            m_start = std::chrono::steady_clock::now();
            m_rowCount = 0;
        }

        template <typename Recycle>
        bool MoveToNextRow(DSLockedFutureList<Page>& io_pages, Recycle in_recycle)
        {
            if (!m_current.IsNull() && m_current->MoveToNextRow())
            {
                return CountRow();
            }
            for (;;)
            {
                if (0 == io_pages.Size())
                {
                    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
                    DEBUG_LOG(m_log, "Drovo::DriverSupport", "DSPagedRowReader", "MoveToNextRow",
                              "Complete fetch executed in %f seconds.", elapsed.count());
                    return false;
                }
                if (!m_current.IsNull())
                {
                    in_recycle(std::move(m_current));
                    m_current.Reset();
                }
                INFO_LOG(m_log, "Drovo::DriverSupport", "DSPagedRowReader", "MoveToNextRow",
                         "Number of rows processed: %lld.", static_cast<long long>(m_rowCount));
                DSFuture<Page> future;
                if (!io_pages.TakeFront(future))
                {
                    continue;
                }
                m_current = future.Get();
                if (m_current->MoveToNextRow())
                {
                    return CountRow();
                }
            }
        }

        std::uint64_t GetRowCount() const { return m_rowCount; }
        Page* GetCurrentPage() const { return m_current.Get(); }

    private:
        bool CountRow()
        {
            ++m_rowCount;
            DEBUG_LOG(m_log, "Drovo::DriverSupport", "DSPagedRowReader", "MoveToNextRow", "current row: %lld",
                      static_cast<long long>(m_rowCount));
            return true;
        }

        Support::ILogger* m_log;
        Support::AutoPtr<Page> m_current;
        std::uint64_t m_rowCount = 0;
        std::chrono::steady_clock::time_point m_start;
    };
}

#endif
