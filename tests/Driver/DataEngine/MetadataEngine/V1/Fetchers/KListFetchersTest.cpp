// The list fetchers against the emulator: listings of many pages consumed in order across many keys
// at once, a stop in the middle of a listing, failing pages, refused posts, and the table-columns
// fetcher. Run under ThreadSanitizer too: pages are posted from pool threads while the consumer
// adds keys and stops.
#include "Driver/DataEngine/MetadataEngine/V1/Fetchers/KListFetchers.h"
#include "Driver/DataEngine/MetadataEngine/V1/Fetchers/KTableColumnsFetcher.h"
#include "Driver/DataEngine/MetadataEngine/V1/MetadataTestSupport.h"

#include <set>

using namespace Drovo::Kevra::MetadataEngine::V1;
using namespace DrovoTest::Metadata;

namespace
{
    // Fixture for the fetcher tests. The emulator's dataset demo-project.many holds MANY_TABLES
    // (24) tables, so the page size handed to Tables decides how many pages a listing has: 1 gives
    // 24 pages, 2 gives 12.
    class KListFetchersTest : public MetadataTest
    {
    protected:
        // Start is called here, so the fetcher comes back ready for PostTask. A test posts a key,
        // reads its pages until false, and then calls Stop.
        std::unique_ptr<KTablesListFetcher> Tables(std::uint64_t in_pageSize)
        {
            auto fetcher = std::make_unique<KTablesListFetcher>(nullptr, Manager(), in_pageSize, 1, drovo_wstring());
            fetcher->Start();
            return fetcher;
        }

        // Every table of the key, page by page.
        static std::vector<std::string> Drain(KTablesListFetcher& io_fetcher, const KProjectDatasetKey& in_key,
                                              std::size_t* out_pages = nullptr)
        {
            // The one page vector serves every read, so the names come out right only if each read
            // replaces its contents instead of appending to them.
            std::vector<std::string> names;
            std::vector<KTableIdentifier> page;
            std::size_t pages = 0;
            // False ends the listing. An error thrown by a page is not caught here and goes on to
            // the test, which loses the names read so far.
            while (io_fetcher.GetTablesForProjectDatasetPair(in_key, page))
            {
                ++pages;
                for (const KTableIdentifier& table : page)
                {
                    names.push_back(table.GetTableId());
                }
            }
            if (nullptr != out_pages)
            {
                *out_pages = pages;
            }
            return names;
        }
    };
}

TEST_F(KListFetchersTest, ManyKeysOfManyPagesAreReadInPageOrder)
{
    // With one table per page, the number of pages must equal the number of tables, which the two
    // checks on MANY_TABLES rely on.
    std::unique_ptr<KTablesListFetcher> fetcher = Tables(1);
    const std::vector<KProjectDatasetKey> keys{{"demo-project", "many"}, {"demo-project", "sales"},
                                               {"demo-project", "demo"}, {"analytics-project", "events"}};
    // All four keys are posted before the first read, so their listings are under way together
    // while only keys[0] is drained. Pages of the other keys must be kept for their own key until
    // their turn comes.
    for (const KProjectDatasetKey& key : keys)
    {
        fetcher->PostTask(key, std::string());
    }
    std::size_t pages = 0;
    const std::vector<std::string> many = Drain(*fetcher, keys[0], &pages);
    ASSERT_EQ(static_cast<std::size_t>(MANY_TABLES), many.size());
    EXPECT_EQ(static_cast<std::size_t>(MANY_TABLES), pages);
    // The names run from t00 to t23 with two digits each, so sorted text is also page order. A
    // page handed out as soon as it arrived, ahead of an earlier one, would break it.
    EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
    // "order_totals" comes before "orders" because the names first differ at their sixth
    // character, where '_' sorts before 's' in ASCII. The table "wide" is added by the fixture.
    EXPECT_EQ((std::vector<std::string>{"order_totals", "orders", "wide"}), Drain(*fetcher, keys[1]));
    EXPECT_EQ((std::vector<std::string>{"all_types", "customers"}), Drain(*fetcher, keys[2]));
    EXPECT_EQ((std::vector<std::string>{"page_views"}), Drain(*fetcher, keys[3]));
    fetcher->Stop();
}

TEST_F(KListFetchersTest, StoppingInTheMiddleOfAListingCancelsItsPages)
{
    // Where the stop lands depends on how far the pool threads have got, so several rounds give it
    // a chance to cut the listing at different places.
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<KTablesListFetcher> fetcher = Tables(1);
        const KProjectDatasetKey key("demo-project", "many");
        fetcher->PostTask(key, std::string());
        std::vector<KTableIdentifier> page;
        // Reading one page first proves the listing is running when Stop is called.
        ASSERT_TRUE(fetcher->GetTablesForProjectDatasetPair(key, page));
        EXPECT_EQ("t00", page.at(0).GetTableId());
        fetcher->Stop();
        EXPECT_TRUE(fetcher->IsStopped());
        // What is left is either a page fetched before the stop or the cancellation; the listing ends.
        std::size_t read = 1;
        // A cancellation does not leave this loop; only a false result does. The fetcher must
        // therefore report the cancelled page once and then end the listing, since a read that
        // threw on every call would keep the loop going forever.
        for (;;)
        {
            try
            {
                if (!fetcher->GetTablesForProjectDatasetPair(key, page))
                {
                    break;
                }
                ++read;
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                EXPECT_EQ("KTaskCancelled", e.GetMessageKeyOrText().GetAsUTF8());
            }
        }
        // read began at 1 for the page taken before the stop. A whole listing would bring it to 24
        // pages, so anything below that shows the listing was cut short.
        EXPECT_GT(static_cast<std::size_t>(MANY_TABLES), read);
        // The journal is cleared in SetUp but not between rounds, so the count is compared with
        // itself and not with zero. A post to a stopped fetcher must neither throw nor send a
        // request.
        const std::size_t sent = Service().Journal(Drovo::Emulator::Route::TablesList).size();
        fetcher->PostTask(key, std::string());
        EXPECT_EQ(sent, Service().Journal(Drovo::Emulator::Route::TablesList).size());
    }
}

TEST_F(KListFetchersTest, AFailingPageIsRethrownAndEndsItsListing)
{
    // The second tables request is answered with 404 while the first succeeds. The fault has to be
    // in place before PostTask, because pages are fetched in the background from then on.
    Drovo::Emulator::Fault failure;
    failure.kind = Drovo::Emulator::Fault::Kind::Status;
    failure.status = 404;
    failure.reason = "notFound";
    failure.call = 2;
    Service().AddFault(Drovo::Emulator::Route::TablesList, failure);
    std::unique_ptr<KTablesListFetcher> fetcher = Tables(2);
    const KProjectDatasetKey key("demo-project", "many");
    fetcher->PostTask(key, std::string());
    std::vector<KTableIdentifier> page;
    ASSERT_TRUE(fetcher->GetTablesForProjectDatasetPair(key, page));
    EXPECT_EQ(2u, page.size());
    // The failure of the background request surfaces in the read that reaches its page, after the
    // good page before it has been handed out.
    EXPECT_NE("no error", ErrorKey([&] { fetcher->GetTablesForProjectDatasetPair(key, page); }));
    // The error is delivered once. Afterwards the listing counts as ended, so a caller that reads
    // on gets false and does not wait for a page that will not come.
    EXPECT_FALSE(fetcher->GetTablesForProjectDatasetPair(key, page));
    // One request for the good page and one for the failing page: the 404 was not tried again and
    // no third page was asked for.
    EXPECT_EQ(2u, Service().Journal(Drovo::Emulator::Route::TablesList).size());
}

// A listing that goes back to a page already read ends before any entry of that page comes again,
// however its token was reached. "page-0" names the first page, which was asked for without a token:
// a first page that names it leads back to itself.
TEST_F(KListFetchersTest, AListingThatGoesBackToAPageAlreadyReadFailsBeforeItsEntriesComeAgain)
{
    // One way of leading the listing backwards. m_names holds the tables that must still be handed
    // out before the error is raised.
    struct Case
    {
        const char* m_name;
        Drovo::Emulator::Fault::Kind m_kind;
        const char* m_body; // of the faulted page
        unsigned m_call;    // the faulted page: 1 the first
        unsigned m_times;
        std::vector<std::string> m_names;
    };
    // Pages hold two tables, so the first brings t00 and t01. The faulted page's own entries still
    // count: in the first case the second page adds t02 and t03 and only the step after it fails,
    // the empty page adds nothing, and the page with one table adds t02.
    const Case cases[] = {
        {"a page naming itself as next", Drovo::Emulator::Fault::Kind::RewindToken, "", 2, 1,
         {"t00", "t01", "t02", "t03"}},
        {"an empty page pointing back at the first page", Drovo::Emulator::Fault::Kind::Status,
         R"({"nextPageToken":"page-0"})", 2, 1, {"t00", "t01"}},
        {"a page of tables pointing back at the first page", Drovo::Emulator::Fault::Kind::Status,
         R"({"nextPageToken":"page-0","tables":[{"tableReference":{"projectId":"demo-project","datasetId":"many",)"
         R"("tableId":"t02"},"type":"TABLE"}]})",
         2, 1, {"t00", "t01", "t02"}},
        {"a first page naming itself once", Drovo::Emulator::Fault::Kind::RewindToken, "", 1, 1, {"t00", "t01"}},
        {"a first page naming itself every time", Drovo::Emulator::Fault::Kind::RewindToken, "", 1, 2, {"t00", "t01"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        Service().ClearFaults();
        Drovo::Emulator::Fault rewind;
        rewind.kind = c.m_kind;
        // The answer is a success, so it is the page token that has to stop the listing and not an
        // HTTP error.
        rewind.status = 200;
        rewind.body = c.m_body;
        rewind.call = c.m_call;
        rewind.times = c.m_times;
        Service().AddFault(Drovo::Emulator::Route::TablesList, rewind);
        std::unique_ptr<KTablesListFetcher> fetcher = Tables(2);
        const KProjectDatasetKey key("demo-project", "many");
        fetcher->PostTask(key, std::string());
        std::vector<std::string> names;
        std::string failure;
        std::vector<KTableIdentifier> page;
        try
        {
            // The loop is written out here instead of calling Drain, because the names gathered
            // before the exception are needed for the check below.
            while (fetcher->GetTablesForProjectDatasetPair(key, page))
            {
                for (const KTableIdentifier& table : page)
                {
                    names.push_back(table.GetTableId());
                }
            }
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            // The reason is carried in the first parameter of the message, not in its key. With no
            // parameters, or no exception at all, failure stays empty and the comparison below
            // reports it.
            failure = e.GetParameterTexts().empty() ? std::string() : e.GetParameterTexts().at(0).GetAsUTF8();
        }
        EXPECT_EQ(c.m_names, names) << "no table twice";
        EXPECT_EQ("the listing's pages went back to a page already read.", failure);
        EXPECT_FALSE(fetcher->GetTablesForProjectDatasetPair(key, page)) << "and the listing has ended";
        fetcher->Stop();
    }
    Service().ClearFaults();
}

TEST_F(KListFetchersTest, IncompleteKeysAndUnknownListingsGiveNothing)
{
    std::unique_ptr<KTablesListFetcher> tables = Tables(0);
    std::vector<KTableIdentifier> page;
    // A key that was never posted gives false at once; the read must not wait for a listing nobody
    // asked for.
    EXPECT_FALSE(tables->GetTablesForProjectDatasetPair({"demo-project", "demo"}, page));
    // A key lacking its project or its dataset is dropped without an error, and the empty journal
    // below shows that no request went out for it.
    tables->PostTask({"demo-project", ""}, std::string());
    tables->PostTask({"", "demo"}, std::string());
    EXPECT_FALSE(tables->GetTablesForProjectDatasetPair({"demo-project", ""}, page));
    EXPECT_TRUE(Service().Journal(Drovo::Emulator::Route::TablesList).empty());

    KDatasetsListFetcher datasets(nullptr, Manager(), 0, drovo_wstring());
    datasets.Start();
    // Unlike the tables fetcher, this one raises an error for an empty project while it is
    // running.
    EXPECT_EQ("KAPIErr", ErrorKey([&] { datasets.PostTask(std::string(), std::string()); }));
    datasets.PostTask("demo-project", std::string());
    std::vector<std::string> ids;
    ASSERT_TRUE(datasets.GetDatasetsForProject("demo-project", ids));
    EXPECT_EQ((std::vector<std::string>{"bench", "demo", "many", "sales"}), ids);
    EXPECT_FALSE(datasets.GetDatasetsForProject("demo-project", ids));
    datasets.Stop();
    datasets.Stop();
    // The same call that raised KAPIErr above is now silent. Once stopped, the fetcher has to
    // ignore a post before it looks at the project, and the second Stop must have done no harm.
    EXPECT_NO_THROW(datasets.PostTask(std::string(), std::string()));

    KProjectsListFetcher projects(nullptr, Manager(), 1, drovo_wstring("demo-project"));
    projects.Start();
    // This listing has no key, so PostTask takes a single argument and GetProjects needs only the
    // output. Reading past its end gives false, both before and after Stop.
    projects.PostTask(std::string());
    std::vector<std::pair<std::string, std::string>> found;
    ASSERT_TRUE(projects.GetProjects(found));
    EXPECT_EQ("demo-project", found.at(0).first);
    EXPECT_FALSE(projects.GetProjects(found));
    projects.Stop();
    EXPECT_FALSE(projects.GetProjects(found));
}

TEST_F(KListFetchersTest, TableColumnsArriveForEachPostedTable)
{
    KTableColumnsFetcher fetcher(nullptr, Manager(), m_settings, drovo_wstring());
    fetcher.Start();
    const KTableIdentifier wide("demo-project", "sales", "wide");
    const KTableIdentifier missing("demo-project", "sales", "gone");
    fetcher.PostTask(wide);
    fetcher.PostTask(missing);
    AutoPtr<Drovo::DSI::DSIResultSetColumns> columns;
    // The table "orders" exists in the dataset but was not posted, so the read gives false and
    // leaves the output null.
    EXPECT_FALSE(fetcher.GetColumnsForTable(KTableIdentifier("demo-project", "sales", "orders"), columns));
    EXPECT_TRUE(columns.IsNull());
    ASSERT_TRUE(fetcher.GetColumnsForTable(wide, columns));
    EXPECT_EQ(9, columns->GetColumnCount());
    // The columns of a posted table are handed out once. The second read gives false and leaves
    // the result of the first one in place, still with the nine columns a to i.
    EXPECT_FALSE(fetcher.GetColumnsForTable(wide, columns));
    EXPECT_EQ(9, columns->GetColumnCount());
    // The missing table was posted next to a good one, yet its error comes only from the read of
    // that table and does not disturb the other.
    EXPECT_NE("no error", ErrorKey([&] { fetcher.GetColumnsForTable(missing, columns); }));
    fetcher.Stop();
    // A post after Stop is ignored, so there is nothing to read for a table that was served
    // before.
    fetcher.PostTask(wide);
    EXPECT_FALSE(fetcher.GetColumnsForTable(wide, columns));
}
