/*
 * Runs the paging helpers against a scripted service with real threads, and against hand-set
 * promises where one rule has to be seen alone. Posting a page queues its token and page futures
 * and starts a thread for it. Settling the token runs the functor, which takes that token from the
 * list and posts the next page, while the test thread takes pages from the results list in the
 * order they were queued. The threads use the listing and its tasks through raw pointers, so they
 * have to be joined before those members are destroyed.
 */
#include "DriverSupport/Concurrency/DSPageResults.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using namespace Drovo::DriverSupport;
    using Drovo::Support::AutoPtr;
    using Drovo::Support::ErrorException;

    typedef std::vector<std::string> Entries;

    struct Page
    {
        Entries m_entries;
        std::size_t m_next = 0;
        // The first call moves onto row 0, so it must come before a row is read. With two entries
        // m_next goes 0, 1, 2 and the results are true, true, false.
        bool MoveToNextRow() { return m_next++ < m_entries.size(); }
    };

    ErrorException PageError()
    {
        return ErrorException(Drovo::Support::DIAG_GENERAL_ERROR, 100, "KPageFailed");
    }

    void ConsumePage(Page& io_page, Entries& out_entries)
    {
        // Assignment replaces whatever the caller's list held, so entries of an earlier page
        // cannot mix with this one.
        out_entries = std::move(io_page.m_entries);
    }

    // A small listing fetcher over a scripted service: page i holds the entries given for it and,
    // unless it is the last, the token of page i + 1. Each page runs on its own thread; storing a
    // token posts the next page from inside the store, as the fetchers do.
    class ScriptedListing
    {
    public:
        struct Functor
        {
            ScriptedListing* m_listing;
            void operator()() const
            {
                // The token text is the index of the next page in decimal: page 0 stores "1",
                // which becomes Post(1). An empty token posts nothing, and that is how the chain
                // stops.
                DSPostNextPage(m_listing->m_tokens, false,
                               [this](const std::string& in_token) { m_listing->Post(std::stoul(in_token)); });
            }
        };

        // The default failing index matches no page, so a listing fails only when a test asks for
        // it.
        explicit ScriptedListing(std::vector<Entries> in_pages, std::size_t in_failingPage = SIZE_MAX)
            : m_pages(std::move(in_pages)), m_failingPage(in_failingPage)
        {
        }

        ~ScriptedListing()
        {
            for (std::thread& t : TakeThreads())
            {
                t.join();
            }
        }

        // Both futures are queued before the thread starts. The functor needs the token future in
        // the list when it runs, and page i + 1 is posted from the thread of page i, so the
        // results list keeps page order.
        void Post(std::size_t in_index)
        {
            auto promises = std::make_unique<DSPageTaskPromises<Page, Functor>>(Functor{this}, nullptr);
            m_tokens.PushBack(promises->GetTokenFuture());
            m_results.PushBack(promises->GetPageFuture());
            DSPageTaskPromises<Page, Functor>* task = promises.get();
            // The new thread may post its own successor before this call returns. It then waits
            // here until this thread and its task are recorded.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(promises));
            m_threads.emplace_back([this, task, in_index] { Run(*task, in_index); });
        }

        DSLockedFutureList<Page>& Results() { return m_results; }

    private:
        // The token is settled before the page is stored. That queues the future of the next page
        // first, so a reader who has just taken page i cannot find the list empty and believe the
        // listing is over.
        void Run(DSPageTaskPromises<Page, Functor>& io_task, std::size_t in_index)
        {
            if (in_index == m_failingPage)
            {
                io_task.StoreError(PageError());
                return;
            }
            // With five pages, index 4 gives 5 < 5 and stores no token; StorePage then settles it
            // as empty.
            if (in_index + 1 < m_pages.size())
            {
                io_task.SettleToken(std::to_string(in_index + 1));
            }
            // The entries are copied, and m_pages does not change after construction, so the
            // threads read it without the lock.
            io_task.StorePage(AutoPtr<Page>(new Page{m_pages[in_index]}));
        }

        // Joins in rounds until a round finds nothing new. A thread adds its successor before it
        // ends, so once a batch is joined, whatever it started is already in m_threads. The lock
        // is released before joining because a running thread needs it inside Post.
        std::vector<std::thread> TakeThreads()
        {
            // Threads may be added by notifiers while earlier ones are joined.
            std::vector<std::thread> all;
            for (;;)
            {
                std::vector<std::thread> batch;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    batch.swap(m_threads);
                }
                if (batch.empty())
                {
                    return all;
                }
                for (std::thread& t : batch)
                {
                    t.join();
                }
            }
        }

        std::vector<Entries> m_pages;
        std::size_t m_failingPage;
        DSLockedFutureList<std::string> m_tokens;
        DSLockedFutureList<Page> m_results;
        std::mutex m_mutex;
        std::vector<std::thread> m_threads;
        // Keeps each task alive for the thread that uses it. Declared last and so destroyed first,
        // while the lists and the mutex that the functors reach still exist.
        std::vector<std::unique_ptr<DSPageTaskPromises<Page, Functor>>> m_tasks;
    };

    // The first take skips pages 0 and 1, the second skips page 3. The last take finds no page
    // left, returns false and also clears the output, so old entries cannot be mistaken for new
    // ones.
    TEST(DSPageResultsTest, PagesArriveInOrderAndEmptyPagesArePassedOver)
    {
        ScriptedListing listing({{}, {}, {"a", "b"}, {}, {"c"}});
        listing.Post(0);
        Entries entries{"stale"};
        ASSERT_TRUE(DSTakeNextEntries(listing.Results(), entries, ConsumePage));
        EXPECT_EQ((Entries{"a", "b"}), entries);
        ASSERT_TRUE(DSTakeNextEntries(listing.Results(), entries, ConsumePage));
        EXPECT_EQ((Entries{"c"}), entries);
        EXPECT_FALSE(DSTakeNextEntries(listing.Results(), entries, ConsumePage));
        EXPECT_TRUE(entries.empty());
    }

    TEST(DSPageResultsTest, AListingWithoutEntriesEndsAfterItsLastPage)
    {
        ScriptedListing listing(std::vector<Entries>{Entries{}, Entries{}});
        listing.Post(0);
        Entries entries;
        EXPECT_FALSE(DSTakeNextEntries(listing.Results(), entries, ConsumePage));
        EXPECT_EQ(0u, listing.Results().Size());
    }

    // Page 1 fails without giving a token, so page 2 is never posted. The error is thrown once;
    // the take after it reports a plain end.
    TEST(DSPageResultsTest, AFailedPageThrowsItsErrorAndEndsTheListing)
    {
        ScriptedListing listing({{"a"}, {"b"}, {"c"}}, 1);
        listing.Post(0);
        Entries entries;
        ASSERT_TRUE(DSTakeNextEntries(listing.Results(), entries, ConsumePage));
        EXPECT_THROW(DSTakeNextEntries(listing.Results(), entries, ConsumePage), ErrorException);
        EXPECT_FALSE(DSTakeNextEntries(listing.Results(), entries, ConsumePage));
    }

    TEST(DSPageResultsTest, APageStoredWithoutATokenStillSettlesTheTokenAsEmpty)
    {
        DSPageTaskPromises<Page> task(DSNotifications::DoNothing{}, nullptr);
        DSFuture<std::string> token = task.GetTokenFuture();
        task.StorePage(AutoPtr<Page>(new Page{{"x"}}));
        ASSERT_TRUE(token.IsReady());
        EXPECT_EQ("", *token.Get());
    }

    // The inner scope destroys the task while both futures are still held. Neither may wait
    // forever: the token reads as empty, which ends a listing quietly, and the page carries the
    // error.
    TEST(DSPageResultsTest, ATaskThatEndsWithoutResultsLeavesAnEmptyTokenAndAnError)
    {
        DSFuture<std::string> token;
        DSFuture<Page> page;
        {
            DSPageTaskPromises<Page> task(DSNotifications::DoNothing{}, nullptr);
            token = task.GetTokenFuture();
            page = task.GetPageFuture();
        }
        EXPECT_EQ("", *token.Get());
        EXPECT_THROW(page.Get(), ErrorException);
    }

    // The call runs inside the store of a token, so a bad token has to come back as false and not
    // as an exception.
    TEST(DSPageResultsTest, AnErrorTokenEndsTheListingInsteadOfThrowingIntoTheStore)
    {
        DSPromise<std::string> promise;
        DSLockedFutureList<std::string> tokens;
        tokens.PushBack(promise.GetFuture());
        promise.SetError(PageError());
        bool posted = false;
        EXPECT_FALSE(DSPostNextPage(tokens, false, [&](const std::string&) { posted = true; }));
        EXPECT_FALSE(posted);
    }

    TEST(DSPageResultsTest, NothingIsPostedWhenStoppedForAnEmptyTokenOrAnUnreadyFront)
    {
        DSPromise<std::string> pending;
        DSLockedFutureList<std::string> tokens;
        tokens.PushBack(pending.GetFuture());
        int posts = 0;
        auto post = [&](const std::string&)
        {
            ++posts;
        };
        // An unready token stays at the front of the list for a later try.
        EXPECT_FALSE(DSPostNextPageIfReady(tokens, false, post));
        EXPECT_EQ(1u, tokens.Size());
        pending.Set(std::string("next"));
        // Stopping leaves the ready token in place too, since the next call still finds it and
        // posts.
        EXPECT_FALSE(DSPostNextPage(tokens, true, post));
        EXPECT_TRUE(DSPostNextPageIfReady(tokens, false, post));
        EXPECT_EQ(1, posts);
        DSPromise<std::string> empty;
        tokens.PushBack(empty.GetFuture());
        empty.Set(std::string());
        EXPECT_FALSE(DSPostNextPage(tokens, false, post));
        EXPECT_EQ(1, posts);
    }

    // The pages hold 2, 0 and 1 rows, so the empty middle one must neither count as a row nor end
    // the walk.
    TEST(DSPageResultsTest, TheRowReaderReportsOnlyRowsThatPagesHave)
    {
        DSPromise<Page> p1, p2, p3;
        DSLockedFutureList<Page> pages;
        pages.PushBack(p1.GetFuture());
        pages.PushBack(p2.GetFuture());
        pages.PushBack(p3.GetFuture());
        p1.Set(AutoPtr<Page>(new Page{{"a", "b"}}));
        p2.Set(AutoPtr<Page>(new Page{}));
        p3.Set(AutoPtr<Page>(new Page{{"c"}}));
        DSPagedRowReader<Page> reader;
        reader.Start();
        std::vector<AutoPtr<Page>> recycled;
        auto recycle = [&](AutoPtr<Page>&& io_page)
        {
            recycled.push_back(std::move(io_page));
        };
        int rows = 0;
        while (reader.MoveToNextRow(pages, recycle))
        {
            ++rows;
        }
        EXPECT_EQ(3, rows);
        EXPECT_EQ(3u, reader.GetRowCount());
        // Two of the three pages have gone to the recycler by the time the walk ends.
        EXPECT_EQ(2u, recycled.size());
        EXPECT_FALSE(reader.MoveToNextRow(pages, recycle));
    }

    TEST(DSPageResultsTest, ACancelledTaskIsToldThroughEitherFuture)
    {
        class Task : public INotifiable
        {
        public:
            void Notify() override { ++m_calls; }
            int m_calls = 0;
        };
        Task target;
        DSPageTaskPromises<Page> task(DSNotifications::DoNothing{}, &target);
        task.GetTokenFuture().Cancel();
        task.GetPageFuture().Cancel();
        // One notification for each cancelled future. Storing the error afterwards must still
        // settle both promises.
        EXPECT_EQ(2, target.m_calls);
        task.StoreError(PageError());
        EXPECT_TRUE(task.IsTokenSet());
        EXPECT_TRUE(task.IsPageSet());
    }
}
