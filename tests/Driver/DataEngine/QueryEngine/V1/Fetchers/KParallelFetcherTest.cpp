// The REST fetcher against the emulator over TLS: result pages pipelined on the private pool and
// served in page order, a failing later page retried once or surfacing at the reader, and an
// early stop. The emulator's generated table bench.rows_N gives rows whose values follow their id.
#include "Driver/DataEngine/QueryEngine/V1/Fetchers/KParallelFetcher.h"

#include "DSI/Interfaces/IBulkProcessor.h"

#include "Driver/KevraAPI/CorvalynApi/V3/Client/RestClientFixture.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/SentRequestLatch.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsInsert.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/Utils/DriverUtils.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        using CorvalynApi::V3::KClientManager;
        using Drovo::Emulator::Fault;
        using Drovo::Emulator::Route;
        using Support::AutoPtr;

        // Serves both as the project of the jobs and as the first part of the table name in their
        // queries.
        const std::string PROJECT = "demo-project";

        // Describes the columns of the generated table in their order. The position is the column
        // number the tests pass to RetrieveDataFromCell, so reordering the list breaks them: 0 is
        // the id, 4 the timestamp, 5 the numeric.
        std::vector<KResultColumnInfo> GeneratedColumns()
        {
            const std::pair<std::int16_t, CorvalynDatatype> types[] = {
                {Support::ODBC_SQL_BIGINT, CV_INT64}, {Support::ODBC_SQL_DOUBLE, CV_FLOAT64},       {Support::ODBC_SQL_VARCHAR, CV_STRING},
                {Support::ODBC_SQL_TYPE_DATE, CV_DATE}, {Support::ODBC_SQL_TYPE_TIMESTAMP, CV_TIMESTAMP}, {Support::ODBC_SQL_NUMERIC, CV_NUMERIC}};
            std::vector<KResultColumnInfo> columns;
            for (const auto& [sqlType, type] : types)
            {
                KResultColumnInfo column;
                column.sqlType = sqlType;
                column.dataType = KCVDatatype(type);
                columns.push_back(column);
            }
            return columns;
        }

        // One emulator serves the whole suite, while each test gets its own client manager, clock
        // and holder. Faults and journal live in the shared emulator, so tests have to start from
        // a cleared state and must not leave requests running into the next one.
        class KParallelFetcherTest : public ::testing::Test
        {
        protected:
            // Runs once before the first test of the suite, so the emulator is not started again
            // for each case.
            static void SetUpTestSuite()
            {
                s_launcher = new DrovoTest::EmulatorLauncher(DrovoTest::EmulatorLauncher::Settings{true, false});
            }
            static void TearDownTestSuite()
            {
                // Deleted by hand at the end of the suite rather than by a static destructor,
                // whose order against other statics would be hard to control.
                delete s_launcher;
                s_launcher = nullptr;
            }

            void SetUp() override
            {
                // A fault that an earlier test set but did not use up would otherwise hit this
                // test's requests.
                Service().ClearFaults();
                Service().ClearJournal();
                m_manager = Support::SharedRef<KClientManager>(
                    new KClientManager(std::make_shared<CorvalynApi::V3::Test::EmulatorAuth>(Service()),
                                       CorvalynApi::V3::Test::EmulatorClientSettings(Service()), nullptr));
                // Retries wait for nothing; the clock moves only when they would.
                KClientManager::Pacing pacing;
                pacing.m_backoffSource.m_nowMs = [this] { return m_nowMs.load(); };
                // A constant in place of a random number makes the waits between retries the same
                // on each run.
                pacing.m_backoffSource.m_random = [] { return 0; };
                // Moves the clock by the wait instead of sleeping: a wait of 1000 ms adds 1000 to
                // m_nowMs, so time limits measured on this clock still run out although no real
                // time passes.
                pacing.m_sleepMs = [this](std::int64_t in_ms) { m_nowMs += in_ms; };
                m_manager->SetPacing(pacing);
                m_bigint = m_metadataFactory.CreateNewSqlTypeMetadata(Support::ODBC_SQL_BIGINT);
                m_idHolder = m_dataFactory.CreateNewSqlData(m_bigint.Get());
            }

            // Usable only between SetUpTestSuite and TearDownTestSuite, because it dereferences
            // the launcher without a check.
            static Drovo::Emulator::Emulator& Service() { return s_launcher->Service(); }

            // A finished query job over bench.rows_<in_rows>.
            KFetchJob InsertJob(std::uint64_t in_rows, std::uint64_t in_rowsPerPage)
            {
                using namespace CorvalynApi::V3;
                KJobsInsertRequest request(nullptr, PROJECT);
                std::string jobId;
                // A fresh id for each job keeps the jobs of different cases apart in the one
                // shared emulator.
                CreateUuidWithoutDashes(jobId);
                AutoPtr<KJobReference> reference(new KJobReference());
                reference->SetProjectId(PROJECT).SetJobId(jobId);
                request.GetRequestBody().SetJobReference(std::move(reference));
                AutoPtr<KJobConfigurationQuery> query(new KJobConfigurationQuery());
                // For 100 rows this asks for demo-project.bench.rows_100; the number in the table
                // name decides how many rows the result has.
                query->SetQuery("SELECT * FROM `" + PROJECT + ".bench.rows_" + std::to_string(in_rows) + "`")
                    .SetUseQueryCache(true)
                    .SetUseLegacySql(false)
                    .SetCreateSession(false);
                // The request is assembled from the inside out: each part is moved into its parent
                // once it is complete, and the local pointer is not used afterwards.
                AutoPtr<KJobConfiguration> configuration(new KJobConfiguration());
                configuration->SetDryRun(false).SetQuery(std::move(query));
                request.GetRequestBody().SetConfiguration(std::move(configuration));
                KJobsInsertResponse response(nullptr, request);
                m_manager->ExecuteRetriable(request, response);
                KFetchJob job;
                job.m_projectId = PROJECT;
                // Id and location are taken from the service's answer, so the page requests name
                // the job as the service knows it.
                job.m_jobId = response.GetJobId();
                job.m_location = response.GetLocation();
                job.m_rowsPerPage = in_rowsPerPage;
                job.m_captureComplex = true;
                // Also expected, as the text "10000", in the query of each page request in the
                // page order test.
                job.m_timeoutMs = 10000;
                // Drops the calls made for the insert, so that a test counts only what comes after
                // it. Faults are not touched here.
                Service().ClearJournal();
                return job;
            }

            // The first page as the query client hands it on: asked for without a token.
            std::string FirstPage(const KFetchJob& in_job)
            {
                using namespace CorvalynApi::V3;
                KJobsGetQueryResultsRequest request(in_job.m_projectId, in_job.m_jobId, nullptr);
                // Page size and location are those of the job the fetcher gets, so the tokens that
                // follow from this page fit the fetcher's own requests.
                request.SetMaxResults(in_job.m_rowsPerPage).SetLocation(in_job.m_location);
                KJobsGetQueryResultsResponse response(nullptr, request);
                // Has to be set before the request runs, since the rows are wanted as the service
                // sent them: the fetcher is handed the page as text.
                response.KeepRowsAsText();
                EXPECT_TRUE(m_manager->ExecuteRetriable(request, response));
                return response.TakeBodyText();
            }

            // The third page request (and the ones after it, in_times in all) answers 404.
            static void FailThirdPage(unsigned in_times)
            {
                // With in_times 1 the third call fails and the fourth, the retry, succeeds. With 2
                // the retry fails as well, which is when the fetcher gives up on the page.
                Fault fault;
                fault.kind = Fault::Kind::Status;
                fault.status = 404;
                fault.reason = "notFound";
                fault.call = 3;
                fault.times = in_times;
                Service().AddFault(Route::GetQueryResults, fault);
            }

            // Without in_page the fetcher requests the first page itself. With it, reading starts
            // from that text; callers declare the string before the fetcher, so it lives at least
            // as long.
            std::unique_ptr<KParallelFetcher> MakeFetcher(const KFetchJob& in_job, const std::string* in_page = nullptr)
            {
                return std::make_unique<KParallelFetcher>(nullptr, m_manager, in_job, in_page, m_columns, m_schemas);
            }

            // Needs a current row. All calls share m_idHolder, so the id is copied out before the
            // next one overwrites it.
            std::int64_t CurrentId(KParallelFetcher& io_fetcher)
            {
                io_fetcher.RetrieveDataFromCell(0, m_idHolder.Get(), 0, -1);
                EXPECT_FALSE(m_idHolder->IsNull());
                return *static_cast<std::int64_t*>(m_idHolder->GetBuffer());
            }

            // Reads every row, checking that the ids run 1, 2, 3...: the number of rows read.
            std::int64_t ReadInOrder(KParallelFetcher& io_fetcher)
            {
                // The count doubles as the expected id, since ids start at 1. If the second page
                // of ten were lost, row 11 would carry id 21 and the comparison would fail there.
                std::int64_t rows = 0;
                while (io_fetcher.MoveToNextRow())
                {
                    ++rows;
                    EXPECT_EQ(rows, CurrentId(io_fetcher));
                }
                return rows;
            }

            // Reads rows in order until the fetcher fails: the text of the general error it fails
            // with ("" when it ends without one, or fails otherwise); out_rows counts the rows read.
            std::string ReadUntilFailure(KParallelFetcher& io_fetcher, std::int64_t& out_rows)
            {
                try
                {
                    while (io_fetcher.MoveToNextRow())
                    {
                        // Counts on from the caller's value, so the caller has to start it at
                        // zero.
                        ++out_rows;
                        EXPECT_EQ(out_rows, CurrentId(io_fetcher));
                    }
                }
                catch (const Support::ErrorException& e)
                {
                    // Any other kind of error gives the same empty text as a regular end. Callers
                    // compare with the full message, so neither can pass for the expected failure.
                    return (Support::DIAG_GENERAL_ERROR == e.GetDiagState()) ? e.GetParameterTexts().at(0).GetAsUTF8()
                                                                           : std::string();
                }
                return std::string();
            }

            static DrovoTest::EmulatorLauncher* s_launcher;
            Support::SharedRef<KClientManager> m_manager;
            // Atomic because the pacing callbacks can be reached from the pool's threads as well
            // as from the reader's.
            std::atomic<std::int64_t> m_nowMs{1700000000000};
            const std::vector<KResultColumnInfo> m_columns = GeneratedColumns();
            // Must name the same types in the same order as m_columns; both are handed to the
            // fetcher side by side.
            const std::vector<std::string> m_schemas{"INT64", "FLOAT64", "STRING", "DATE", "TIMESTAMP", "NUMERIC"};
            Support::SqlDataTypeUtilities m_utilities;
            // Keeps the address of m_utilities, so that member has to be declared, and thereby
            // built, before this one.
            Support::SqlTypeMetadataFactory m_metadataFactory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF8};
            Support::SqlDataFactory m_dataFactory;
            AutoPtr<Support::SqlTypeMetadata> m_bigint;
            AutoPtr<Support::SqlData> m_idHolder;
        };

        DrovoTest::EmulatorLauncher* KParallelFetcherTest::s_launcher = nullptr;

        TEST_F(KParallelFetcherTest, ManyPagesAreServedInPageOrderWithEachTokenRequestedOnce)
        {
            // 100 rows in pages of 7 make 14 full pages, 98 rows, and a last page of 2: the 15
            // calls expected below.
            const KFetchJob job = InsertJob(100, 7);
            std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job);
            EXPECT_EQ(100, ReadInOrder(*fetcher));
            // Asking again after the end must return false and must not start the listing over.
            EXPECT_FALSE(fetcher->MoveToNextRow());
            fetcher->StopFetching();

            const auto calls = Service().Journal(Route::GetQueryResults);
            ASSERT_EQ(15u, calls.size());
            // A set drops repeats, so 15 calls with 15 different tokens rule out that a page was
            // requested twice.
            std::set<std::string> tokens;
            for (const auto& call : calls)
            {
                EXPECT_EQ("7", call.Query("maxResults"));
                EXPECT_EQ(job.m_location, call.Query("location"));
                EXPECT_EQ("10000", call.Query("timeoutMs"));
                tokens.insert(call.Query("pageToken"));
            }
            EXPECT_EQ(15u, tokens.size()) << "the first page without a token, then each token once";
        }

        TEST_F(KParallelFetcherTest, EveryColumnTypeOfAPageConvertsIntoItsHolder)
        {
            const KFetchJob job = InsertJob(5, 0);
            std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job);
            // The first move lands on row 1, the second on row 2, whose values are checked below.
            ASSERT_TRUE(fetcher->MoveToNextRow());
            ASSERT_TRUE(fetcher->MoveToNextRow());
            // Row 2 of the generated table.
            AutoPtr<Support::SqlTypeMetadata> doubleMeta = m_metadataFactory.CreateNewSqlTypeMetadata(Support::ODBC_SQL_DOUBLE);
            AutoPtr<Support::SqlData> value = m_dataFactory.CreateNewSqlData(doubleMeta.Get());
            fetcher->RetrieveDataFromCell(1, value.Get(), 0, -1);
            // Exact comparison works here because 0.5 has an exact binary form.
            EXPECT_EQ(0.5, *static_cast<double*>(value->GetBuffer()));

            AutoPtr<Support::SqlTypeMetadata> textMeta = m_metadataFactory.CreateNewSqlTypeMetadata(Support::ODBC_SQL_VARCHAR);
            AutoPtr<Support::SqlData> text = m_dataFactory.CreateNewSqlData(textMeta.Get());
            EXPECT_FALSE(fetcher->RetrieveDataFromCell(2, text.Get(), 0, -1));
            // Built from pointer and length, so the check does not depend on a terminating zero in
            // the buffer.
            EXPECT_EQ("name-2", std::string(static_cast<const char*>(text->GetBuffer()), text->GetLength()));

            AutoPtr<Support::SqlTypeMetadata> stampMeta = m_metadataFactory.CreateNewSqlTypeMetadata(Support::ODBC_SQL_TYPE_TIMESTAMP);
            AutoPtr<Support::SqlData> stamp = m_dataFactory.CreateNewSqlData(stampMeta.Get());
            fetcher->RetrieveDataFromCell(4, stamp.Get(), 0, -1);
            EXPECT_EQ(2020, static_cast<Support::ZIVTimestamp*>(stamp->GetBuffer())->Year);

            AutoPtr<Support::SqlTypeMetadata> numericMeta = m_metadataFactory.CreateNewSqlTypeMetadata(Support::ODBC_SQL_NUMERIC);
            AutoPtr<Support::SqlData> numeric = m_dataFactory.CreateNewSqlData(numericMeta.Get());
            fetcher->RetrieveDataFromCell(5, numeric.Get(), 0, -1);
            // The text shows the scale of NUMERIC: nine digits after the point, filled up with
            // zeros.
            EXPECT_EQ("2.140000000", static_cast<Support::ZIVExactNumericType*>(numeric->GetBuffer())->ToString());

            // A column the row does not have reads as NULL.
            fetcher->RetrieveDataFromCell(6, text.Get(), 0, -1);
            EXPECT_TRUE(text->IsNull());
            fetcher->StopFetching();
        }

        TEST_F(KParallelFetcherTest, AFailedLaterPageIsRetriedOnceAndNoRowIsLost)
        {
            const KFetchJob job = InsertJob(30, 10);
            // Set after the job is inserted and before the fetcher exists, so the fault is in
            // place for the first page request.
            FailThirdPage(1);
            std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job);
            EXPECT_EQ(30, ReadInOrder(*fetcher));
            fetcher->StopFetching();
            // Three pages of ten rows plus the one failed attempt. A count of 3 would mean the
            // fault was missed, 5 that a page was fetched once too often.
            EXPECT_EQ(4u, Service().Journal(Route::GetQueryResults).size());
        }

        TEST_F(KParallelFetcherTest, APageThatFailsTwiceSurfacesAfterTheRowsBeforeItAndStaysFailed)
        {
            const KFetchJob job = InsertJob(30, 10);
            FailThirdPage(2);
            std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job);
            // The third page may fail while these rows are still being read, because pages are
            // fetched ahead. The error has to wait until the reader arrives at that page, so the
            // 20 rows before it come out intact.
            for (std::int64_t id = 1; id <= 20; ++id)
            {
                ASSERT_TRUE(fetcher->MoveToNextRow());
                EXPECT_EQ(id, CurrentId(*fetcher));
            }
            // The second round checks that the failure is kept: reporting the end there would pass
            // a cut result off as a complete one.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                try
                {
                    fetcher->MoveToNextRow();
                    // FAIL records a failure and returns; it throws no ErrorException, so the
                    // catch below cannot hide it.
                    FAIL() << "the third page failed";
                }
                catch (const Support::ErrorException& e)
                {
                    EXPECT_EQ(u"KHttpError", e.GetMessageKeyOrText()) << e.GetMessageKeyOrText().GetAsUTF8();
                }
            }
            fetcher->StopFetching();
        }

        TEST_F(KParallelFetcherTest, StoppingEarlyCancelsThePagesAheadAndEndsAfterTheCurrentPage)
        {
            // 2000 rows in pages of 50 are 40 pages, far more than the reader gets to before it
            // stops.
            const KFetchJob job = InsertJob(2000, 50);
            std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job);
            // 60 rows end at the tenth row of the second page, which leaves the 40 rows counted
            // further down.
            for (int i = 0; i < 60; ++i)
            {
                ASSERT_TRUE(fetcher->MoveToNextRow());
            }
            fetcher->StopFetching();
            EXPECT_TRUE(fetcher->IsStopped());
            // The rest of the second page is still served, then nothing.
            std::int64_t rest = 0;
            while (fetcher->MoveToNextRow())
            {
                ++rest;
            }
            EXPECT_EQ(40, rest);
            // The fetcher is gone before its calls are counted, so it can no longer add to the
            // journal.
            fetcher.reset();
            // Fewer calls than the result has pages: the stop kept the remaining pages from being
            // requested.
            EXPECT_LT(Service().Journal(Route::GetQueryResults).size(), 40u);
        }

        TEST_F(KParallelFetcherTest, AnInterruptEndsAReadWaitingForAPageAsCancelledAndEveryLaterRead)
        {
            const KFetchJob job = InsertJob(30, 10);
            Fault silent;
            silent.kind = Fault::Kind::Delay;
            // Longer than the 10 seconds allowed below, so a read that merely waited for the
            // answer would miss the limit.
            silent.delay = std::chrono::seconds(20);
            silent.call = 2;
            Service().AddFault(Route::GetQueryResults, silent);
            // The pages' requests: the first page's, then the second's, which the service holds.
            CorvalynApi::V3::Test::SentRequestLatch pagesSent(
                [](const CorvalynApi::V3::KHTTPRequest& in_request)
                { return nullptr != dynamic_cast<const CorvalynApi::V3::KJobsGetQueryResultsRequest*>(&in_request); });
            // Created after the latch, so that the latch sees the fetcher's page requests from the
            // first one on.
            std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job);
            for (std::int64_t id = 1; id <= 10; ++id)
            {
                // The first page is not delayed, so its ten rows can be read; the next move has to
                // wait for the second page.
                ASSERT_TRUE(fetcher->MoveToNextRow());
            }
            bool secondPageSent = false;
            // Interrupts from another thread, because the test's own thread is about to block in
            // MoveToNextRow.
            std::thread canceller(
                [&]
                {
                    // Once the second page's request went out, its transfer waits for the silent service.
                    secondPageSent = pagesSent.WaitFor(2, std::chrono::seconds(30));
                    fetcher->Interrupt();
                });
            const auto start = std::chrono::steady_clock::now();
            // The first round ends a wait that is in progress; the second starts after the
            // interrupt and must report the cancellation again instead of waiting.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                try
                {
                    fetcher->MoveToNextRow();
                    FAIL() << "the read was interrupted";
                }
                catch (const Support::ErrorException& e)
                {
                    // A cancelled read has its own state, so the application can tell it from a
                    // failed request.
                    EXPECT_EQ(Support::DIAG_OPER_CANCELED, e.GetDiagState());
                }
            }
            EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            // The join also orders the write of secondPageSent before the check that follows.
            canceller.join();
            EXPECT_TRUE(secondPageSent);
            // The silent transfer ends at libcurl's next progress call: the stop does not wait for the peer.
            const auto stop = std::chrono::steady_clock::now();
            // Timed apart from the reads, since it has to deal with a transfer the service still
            // holds.
            fetcher->StopFetching();
            EXPECT_LE(std::chrono::steady_clock::now() - stop, std::chrono::seconds(10));
            // The transfer may end before the service reads the second page's request. The case
            // ends once the service holds it silent, so that it neither takes a fault of the next
            // case nor counts among its calls.
            EXPECT_TRUE(Service().WaitForSilence(1, std::chrono::seconds(30)));
        }

        TEST_F(KParallelFetcherTest, PagesThatDisagreeWithTheResultsTotalFailTheRead)
        {
            // A listing that goes back to a page already read fails before any row of that page
            // comes again, however its token was reached. "page-0" names the first page, which was
            // asked for without a token: a first page that names it leads back to itself.
            struct Rewind
            {
                const char* m_name;
                // RewindToken keeps the page's rows and changes where it leads; Status replaces
                // the whole answer with m_body.
                Fault::Kind m_kind;
                const char* m_body; // of the faulted page
                unsigned m_call;    // the faulted page: 1 the first
                // Two for a first page that leads back to itself, so that the request following
                // its token is faulted as well as the first.
                unsigned m_times;
                bool m_preloaded;   // the first page comes with the fetcher, as the query client's
                // Rows served before the error. A page's own rows still count when just its
                // successor is wrong: if page two names itself, rows 1 to 20 are good. An empty
                // second page leaves 10, and one with a single row leaves 11.
                std::int64_t m_rows;
            };
            const Rewind rewinds[] = {
                {"a page naming itself as next", Fault::Kind::RewindToken, "", 2, 1, false, 20},
                {"an empty page pointing back at the first page", Fault::Kind::Status,
                 R"({"jobComplete":true,"totalRows":"30","pageToken":"page-0"})", 2, 1, false, 10},
                {"a page of rows pointing back at the first page", Fault::Kind::Status,
                 R"({"jobComplete":true,"totalRows":"30","pageToken":"page-0","rows":[{"f":[{"v":"11"},{"v":"5.5"},)"
                 R"({"v":"n"},{"v":"2020-01-01"},{"v":"1.5E9"},{"v":"1"}]}]})",
                 2, 1, false, 11},
                {"a first page that leads back to itself", Fault::Kind::RewindToken, "", 1, 2, false, 10},
                {"a pre-loaded first page that leads back to itself", Fault::Kind::RewindToken, "", 1, 2, true, 10},
                {"a pre-loaded page naming itself as next", Fault::Kind::RewindToken, "", 2, 1, true, 20},
            };
            for (const Rewind& c : rewinds)
            {
                SCOPED_TRACE(c.m_name);
                // The cases run against one emulator, and faults are addressed by call number, so
                // a leftover from the previous case would hit the wrong page.
                Service().ClearFaults();
                const KFetchJob job = InsertJob(30, 10);
                Fault rewind;
                rewind.kind = c.m_kind;
                rewind.status = 200;
                rewind.body = c.m_body;
                rewind.call = c.m_call;
                rewind.times = c.m_times;
                Service().AddFault(Route::GetQueryResults, rewind);
                std::string firstPage;
                if (c.m_preloaded)
                {
                    // Fetched after the fault is set, so this request is call 1. The fetcher's own
                    // first request is then call 2, and m_call means the same page with and
                    // without a pre-loaded one.
                    firstPage = FirstPage(job);
                }
                std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job, c.m_preloaded ? &firstPage : nullptr);
                std::int64_t rows = 0;
                // The rows served before the failure are also checked for order, because
                // ReadUntilFailure compares each id with its count.
                EXPECT_EQ("the result's pages went back to a page already read.", ReadUntilFailure(*fetcher, rows));
                EXPECT_EQ(c.m_rows, rows) << "no row twice";
                EXPECT_THROW(fetcher->MoveToNextRow(), Support::ErrorException) << "and it stays failed";
                fetcher->StopFetching();
            }
            {
                SCOPED_TRACE("a page without its successor");
                Service().ClearFaults();
                const KFetchJob job = InsertJob(30, 10);
                Fault lost;
                lost.kind = Fault::Kind::Status;
                lost.status = 200;
                lost.call = 2;
                // This second page has one row and no pageToken, so the listing ends after 10 + 1
                // = 11 rows while the total says 30. The shortfall must be an error, as a plain
                // end would lose 19 rows unnoticed.
                lost.body = R"({"jobComplete":true,"totalRows":"30","rows":[{"f":[{"v":"11"},{"v":"5.5"},{"v":"n"},)"
                            R"({"v":"2020-01-01"},{"v":"1.5E9"},{"v":"1"}]}]})";
                Service().AddFault(Route::GetQueryResults, lost);
                std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job);
                std::int64_t rows = 0;
                EXPECT_EQ("the result's pages hold 11 rows, but the result has 30.", ReadUntilFailure(*fetcher, rows));
                EXPECT_EQ(11, rows);
                fetcher->StopFetching();
            }
            {
                SCOPED_TRACE("a page with more rows than the total");
                // No job is inserted: the pre-loaded page names no successor, so nothing has to be
                // requested and the id can be any text.
                KFetchJob job;
                job.m_projectId = PROJECT;
                job.m_jobId = "unused";
                job.m_captureComplex = true;
                const std::string page = R"({"jobComplete":true,"totalRows":"1","rows":[)"
                                         R"({"f":[{"v":"1"},{"v":"0.25"}]},{"f":[{"v":"2"},{"v":null}]}]})";
                std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job, &page);
                // Two rows against a total of 1 are noticed before the first row is handed out,
                // unlike the cases above, where good rows come first.
                EXPECT_THROW(fetcher->MoveToNextRow(), Support::ErrorException) << "none of the page is served";
                EXPECT_THROW(fetcher->MoveToNextRow(), Support::ErrorException);
                fetcher->StopFetching();
            }
        }

        // The pages fetched ahead of a reader that takes its time hold a bounded number of rows
        // (here 7,500-row pages: five of them), so that memory does not grow with the result.
        TEST_F(KParallelFetcherTest, PagesAheadOfTheReaderAreBoundedByRows)
        {
            constexpr std::int64_t PAGE = 7500;
            constexpr std::size_t AHEAD = 5;
            // Twelve pages, 90,000 rows, so the result is much longer than the five pages allowed
            // ahead.
            const KFetchJob job = InsertJob(12 * PAGE, PAGE);
            std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job);
            std::int64_t rows = 0;
            std::size_t mostRequested = 0;
            while (fetcher->MoveToNextRow())
            {
                ++rows;
                // Stops at the first wrong row; a plain expectation could report tens of thousands
                // of failures.
                ASSERT_EQ(rows, CurrentId(*fetcher));
                // True on the first row of each page: rows 1, 7501, 15001 and so on. The journal
                // is looked at there and not on each row.
                if (1 == rows % PAGE)
                {
                    // Pages the reader has entered so far: at row 7501 the division gives 1, so 2.
                    // The service may then have seen at most 2 + 5 = 7 requests.
                    const std::size_t taken = static_cast<std::size_t>(rows / PAGE) + 1;
                    const std::size_t requested = Service().Journal(Route::GetQueryResults).size();
                    EXPECT_LE(requested, taken + AHEAD) << "at row " << rows;
                    mostRequested = std::max(mostRequested, requested);
                }
            }
            fetcher->StopFetching();
            EXPECT_EQ(12 * PAGE, rows);
            // One request per page: holding the fetching back and resuming it must not ask for a
            // page again.
            EXPECT_EQ(12u, Service().Journal(Route::GetQueryResults).size());
            EXPECT_GE(mostRequested, 2u) << "pages are still fetched ahead of the reader";
        }

        // A bound column that records what its blocks held: the layout kind of each block and each
        // row's value as text (NULL as "<null>").
        class RecordingColumnConverter : public DSI::IBulkColumnConverter
        {
        public:
            RecordingColumnConverter(std::uint16_t in_column, bool in_takesTexts)
                : m_column(in_column), m_takesTexts(in_takesTexts)
            {
            }
            std::uint16_t GetColumnIndex() const override { return m_column; }
            // Tells the fetcher whether this column accepts unparsed texts; the test runs each
            // case with both answers.
            bool TakesValueTexts() const override { return m_takesTexts; }
            std::uint64_t ConvertBlock(const Support::BulkSourceLayout& in_block) override
            {
                // Noted once per block, before its rows, so the test can tell how many blocks came
                // and in which form.
                m_kinds.push_back(in_block.m_layoutKind);
                for (std::uint64_t row = 0; row < in_block.m_rowCount; ++row)
                {
                    if (Support::BULK_LAYOUT_STRIDED != in_block.m_layoutKind)
                    {
                        // In this layout each row has its own pointer and length, and a NULL is
                        // marked in the length. The pointer must not be read for such a row.
                        const Support::BulkSourceValue& value = in_block.m_values[row];
                        m_values.push_back((Support::NULL_DATA_LENGTH == value.m_length)
                                               ? "<null>"
                                               : std::string(static_cast<const char*>(value.m_value),
                                                             static_cast<std::size_t>(value.m_length)));
                    }
                    else if (Support::NULL_DATA_LENGTH == in_block.m_lengths[row])
                    {
                        m_values.push_back("<null>");
                    }
                    else if (0 == m_column)
                    {
                        // Indexed by row without looking at the stride, so it counts on values
                        // lying one directly after the other.
                        m_values.push_back(std::to_string(static_cast<const std::int64_t*>(in_block.m_data)[row]));
                    }
                    else
                    {
                        // Any strided column other than 0 is read as dates, so the converter suits
                        // the INT64 column 0 and DATE columns and nothing else.
                        m_values.push_back(static_cast<const Support::ZIVDate*>(in_block.m_data)[row].ToString());
                    }
                }
                return in_block.m_rowCount;
            }

            std::uint16_t m_column;
            bool m_takesTexts;
            std::vector<std::uint32_t> m_kinds;
            std::vector<std::string> m_values;
        };

        class RecordingProcessor : public DSI::IBulkProcessor
        {
        public:
            std::size_t GetColumnCount() const override { return m_columns.size(); }
            DSI::IBulkColumnConverter& GetColumn(std::size_t in_index) override { return *m_columns[in_index]; }
            // Not owned: the converters live on the test's stack and have to outlast the fetch.
            // The fetcher asks for them by position here, while the result column each stands for
            // comes from its GetColumnIndex.
            std::vector<RecordingColumnConverter*> m_columns;
        };

        // INT64 and DATE texts in the form the converters write go unparsed to a target that takes
        // them; a block holding any other form of a value (a plus sign, a leading zero, "-0", a short
        // year) is read into values as before, and a target that does not take texts always gets
        // values.
        TEST_F(KParallelFetcherTest, CanonicalTextsOfIntegersAndDatesGoUnparsedToTargetsThatTakeThem)
        {
            KFetchJob job;
            job.m_projectId = PROJECT;
            job.m_jobId = "unused";
            job.m_captureComplex = true;
            // Builds a complete last page from pairs of an integer and a date. They become columns
            // 0 and 3, with fixed values between them, and totalRows is the number of rows so that
            // the page agrees with its total.
            const auto page = [](const std::vector<std::pair<const char*, const char*>>& in_rows)
            {
                std::string text = R"({"jobComplete":true,"totalRows":")" + std::to_string(in_rows.size()) + R"(","rows":[)";
                for (std::size_t i = 0; i < in_rows.size(); ++i)
                {
                    // A null pointer becomes a bare JSON null; anything else is quoted, as the
                    // service sends numbers and dates as strings.
                    const auto cell = [](const char* in_value)
                    { return (nullptr == in_value) ? std::string("null") : '"' + std::string(in_value) + '"'; };
                    text += std::string((0 == i) ? "" : ",") + R"({"f":[{"v":)" + cell(in_rows[i].first) +
                            R"(},{"v":"0.5"},{"v":"x"},{"v":)" + cell(in_rows[i].second) + "}]}";
                }
                return text + "]}";
            };
            struct Case
            {
                std::vector<std::pair<const char*, const char*>> m_rows;
                // Expected form of the integer block for a target that takes texts; a target that
                // does not gets values whatever this says.
                bool m_integersAsTexts;
                bool m_datesAsTexts;
                std::vector<std::string> m_integers;
                std::vector<std::string> m_dates;
            };
            // The form is decided per column and for a whole block. In the second case "+5" also
            // turns the "1" before it into a value, while in the third "007" affects the integers
            // and leaves the dates as texts. The first case holds the limits of INT64 and of the
            // date range together with NULLs, which do not prevent texts.
            const Case cases[] = {
                {{{"1", "2024-02-29"}, {nullptr, nullptr}, {"-9223372036854775808", "0001-01-01"},
                  {"9223372036854775807", "9999-12-31"}, {"0", "1970-01-01"}},
                 true,
                 true,
                 {"1", "<null>", "-9223372036854775808", "9223372036854775807", "0"},
                 {"2024-02-29", "<null>", "0001-01-01", "9999-12-31", "1970-01-01"}},
                {{{"1", "2024-01-15"}, {"+5", "999-12-31"}}, false, false, {"1", "5"}, {"2024-01-15", "0999-12-31"}},
                {{{"007", "2024-01-15"}}, false, true, {"7"}, {"2024-01-15"}},
                {{{"-0", "2024-01-15"}}, false, true, {"0"}, {"2024-01-15"}},
            };
            for (const Case& c : cases)
            {
                for (const bool takes : {true, false})
                {
                    const std::string text = page(c.m_rows);
                    std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job, &text);
                    RecordingColumnConverter integers(0, takes);
                    RecordingColumnConverter dates(3, takes);
                    RecordingProcessor processor;
                    processor.m_columns = {&integers, &dates};
                    // Asks for more rows than the page has, so the returned count has to be that
                    // of the page.
                    EXPECT_EQ(c.m_rows.size(), fetcher->BulkFetch(100, &processor));
                    fetcher->StopFetching();
                    const std::uint32_t integerKind = (takes && c.m_integersAsTexts) ? Support::BULK_LAYOUT_VALUE_TEXTS
                                                                                     : Support::BULK_LAYOUT_STRIDED;
                    const std::uint32_t dateKind = (takes && c.m_datesAsTexts) ? Support::BULK_LAYOUT_VALUE_TEXTS
                                                                               : Support::BULK_LAYOUT_STRIDED;
                    // Comparing with a one-element list also checks that the page arrived as a
                    // single block.
                    EXPECT_EQ(std::vector<std::uint32_t>{integerKind}, integers.m_kinds) << text;
                    EXPECT_EQ(std::vector<std::uint32_t>{dateKind}, dates.m_kinds) << text;
                    // The same expectation serves both forms, because a canonical text equals what
                    // its parsed value prints. Where the text was not canonical, the parsed form
                    // shows: "007" is recorded as "7" and "999-12-31" as "0999-12-31".
                    EXPECT_EQ(c.m_integers, integers.m_values) << text;
                    EXPECT_EQ(c.m_dates, dates.m_values) << text;
                }
            }
        }

        TEST_F(KParallelFetcherTest, APreloadedLastPageIsServedWithoutAnyRequest)
        {
            KFetchJob job;
            job.m_projectId = PROJECT;
            job.m_jobId = "unused";
            job.m_captureComplex = true;
            // Two rows, a total of 2 and no pageToken: the page is complete by itself, so there is
            // nothing left to ask for.
            const std::string page = R"({"jobComplete":true,"totalRows":"2","rows":[)"
                                     R"({"f":[{"v":"1"},{"v":"0.25"}]},{"f":[{"v":"2"},{"v":null}]}]})";
            std::unique_ptr<KParallelFetcher> fetcher = MakeFetcher(job, &page);
            EXPECT_EQ(2, ReadInOrder(*fetcher));
            fetcher->StopFetching();
            // The job id does not exist in the emulator, and the empty journal confirms that the
            // fetcher did not try it.
            EXPECT_TRUE(Service().Journal(Route::GetQueryResults).empty());
        }
    }
}
