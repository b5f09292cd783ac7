/*
 * Drives the jobs.query client against an emulated service: submitting, polling getQueryResults
 * until the job is done, finalizing, cancelling, dry runs, sessions, resending and the early start
 * of the storage read client. Time is simulated: pauses are recorded in m_clock.m_sleeps and move
 * m_clock.m_nowMs forward, so time-outs of many seconds and a window of 15 minutes pass without
 * real waiting. Running polls and faults are state of the emulator, set before the execution and,
 * where they could outlast it, put back afterwards. The cancel tests with a second thread hold the
 * execution at a known point, cancel from the test's thread and join before reading results.
 */
#include "Driver/DataEngine/QueryEngine/V2/Clients/KJobsQueryClient.h"
#include "Driver/DataEngine/QueryEngine/V1/Clients/KHighThroughputAPIClient.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsInsert.h"
#include "Driver/KevraAPI/HighThroughputAPI/IKHighThroughputAPI.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/QueryClientFixture.h"

#include <latch>
#include <optional>
#include <thread>

namespace Drovo::Kevra::QueryEngine::V2::Test
{
    namespace
    {
        using Drovo::Emulator::Route;

        class KJobsQueryClientTest : public QueryClientTest
        {
        protected:
            // The storage read road leads to the emulator's read API.
            void AimStorageReadsAtTheEmulator()
            {
                // The connection to the emulator's read endpoint is checked against the emulator's
                // own CA file, so it has to be named here.
                m_settings.m_sslSettings.m_trustedCerts = Service().CaFile().string();
                m_settings.m_privateServiceConnectUris = std::make_shared<KPrivateServiceConnectUris>(nullptr);
                m_settings.m_privateServiceConnectUris->SetReadApiUri(Service().ReadApiEndpoint());
                // A new slot on each call keeps a read channel opened for an earlier case from
                // being picked up by the next one.
                m_settings.m_readChannel = std::make_shared<HighThroughputAPI::KReadChannelSlot>();
            }
        };

        // The answer to jobs.query already holds the finished job and its first page, so there
        // must be neither a getQueryResults call nor a pause, and the context is filled from that
        // one answer.
        TEST_F(KJobsQueryClientTest, AJobDoneAtOnceIsFinalizedFromTheAnswerWithoutPolling)
        {
            auto client = MakeClient<KJobsQueryClient>();
            KQueryContext context("SELECT customer_id, name FROM `demo.customers` ORDER BY customer_id", &m_settings);

            const KResponsePtr page = client->ExecuteQuery(context);

            ASSERT_TRUE(page);
            EXPECT_EQ(1u, Calls(Route::JobsQuery));
            EXPECT_EQ(0u, Calls(Route::GetQueryResults));
            EXPECT_TRUE(m_clock.m_sleeps.empty());
            EXPECT_FALSE(context.main.jobId.empty());
            // A single statement has no child jobs, so current points at main itself.
            EXPECT_EQ(&context.main, context.current);
            EXPECT_EQ(2u, context.main.columns->GetColumnCount());
            // Five rows fit into one page, so the result stays on the REST road.
            EXPECT_FALSE(context.main.fetchWithHighThroughput);
            rapidjson::Document firstPage;
            firstPage.Parse(context.firstPageJson.c_str());
            ASSERT_TRUE(firstPage.IsObject());
            EXPECT_EQ(5u, firstPage["rows"].Size());

            const rapidjson::Document body = LastBody(Route::JobsQuery);
            EXPECT_FALSE(body["dryRun"].GetBool());
            // These are the values sent when the test changes no setting: 1,000 rows to a page and
            // a wait of 10,000 ms.
            EXPECT_EQ(1000, body["maxResults"].GetInt());
            EXPECT_EQ(10000, body["timeoutMs"].GetInt());
            EXPECT_FALSE(body["useLegacySql"].GetBool());
            EXPECT_FALSE(body["createSession"].GetBool());
            // Without parameters the mode is left out altogether, not sent empty.
            EXPECT_FALSE(body.HasMember("parameterMode"));
        }

        TEST_F(KJobsQueryClientTest, ARunningJobIsPolledWithBackOffUntilDone)
        {
            auto client = MakeClient<KJobsQueryClient>();
            KQueryContext context("SELECT name FROM `demo.customers`", &m_settings);
            // Two polls find the job running and the third finds it done. That makes three
            // getQueryResults calls with two pauses between them; the first poll follows the
            // submission without a pause.
            Service().SetRunningPolls(2);

            client->ExecuteQuery(context);
            // Reset before the checks: a failed ASSERT leaves the test at once and would skip a
            // reset placed after it.
            Service().SetRunningPolls(0);

            const auto polls = Service().Journal(Route::GetQueryResults);
            ASSERT_EQ(3u, polls.size());
            EXPECT_EQ("10000", polls[0].Query("timeoutMs"));
            EXPECT_EQ("1000", polls[0].Query("maxResults"));
            ASSERT_EQ(2u, m_clock.m_sleeps.size());
            // The bounds fit a first step of 250 ms with 15 percent of spread either way, 212.5 to
            // 287.5, rounded outwards. The second step is twice as long: 500 ms gives 425 to 575.
            EXPECT_GE(m_clock.m_sleeps[0], 212);
            EXPECT_LE(m_clock.m_sleeps[0], 288);
            EXPECT_GE(m_clock.m_sleeps[1], 425);
            EXPECT_LE(m_clock.m_sleeps[1], 575);
            EXPECT_EQ(1u, context.main.columns->GetColumnCount());
        }

        TEST_F(KJobsQueryClientTest, PollingEndsWithATimeOutAfterTheConnectionsTimeout)
        {
            m_settings.m_timeoutMs = 10000;
            auto client = MakeClient<KJobsQueryClient>();
            KQueryContext context("SELECT 1", &m_settings);
            // Far more running polls than fit into 10 seconds of back-off, so the time-out is what
            // has to end the loop.
            Service().SetRunningPolls(1000);

            const Support::ErrorException error = ErrorOf([&] { client->ExecuteQuery(context); });
            Service().SetRunningPolls(0);

            EXPECT_EQ(Support::DIAG_TIMEOUT_EXPIRED, error.GetDiagState());
            // The message key and its first parameter are compared as well as the state, so that a
            // time-out raised somewhere else does not pass for this one.
            EXPECT_EQ("KOperationTimedOut", error.GetMessage().GetMessageKey().GetAsUTF8());
            EXPECT_EQ("Timed out polling the job.", error.GetParameterTexts().at(0).GetAsUTF8());
            std::int64_t waited = 0;
            for (const std::int64_t sleep : m_clock.m_sleeps)
            {
                waited += sleep;
            }
            // A loose limit: the recorded pauses may add up to 70 seconds for a time-out of 10.
            // The exact moment is checked by the next test.
            EXPECT_LE(waited, 10000 + 60000);
        }

        // Before: the pause after the last poll in time was the next back-off step whole, so the
        // time-out came up to a step late (3.7 s for 3, 16.7 s for 10, 30.9 s for 20).
        TEST_F(KJobsQueryClientTest, NoPauseBetweenPollsReachesPastTheTimeOut)
        {
            for (const std::uint32_t timeoutMs : {3000U, 10000U, 20000U})
            {
                SCOPED_TRACE(timeoutMs);
                m_settings.m_timeoutMs = timeoutMs;
                // Pauses of the previous round are dropped, but the clock itself runs on, which is
                // why the elapsed time is measured from a start value taken in each round.
                m_clock.m_sleeps.clear();
                auto client = MakeClient<KJobsQueryClient>();
                KQueryContext context("SELECT 1", &m_settings);
                Service().SetRunningPolls(1000);
                const std::int64_t start = m_clock.m_nowMs;

                const Support::ErrorException error = ErrorOf([&] { client->ExecuteQuery(context); });
                Service().SetRunningPolls(0);

                EXPECT_EQ(Support::DIAG_TIMEOUT_EXPIRED, error.GetDiagState());
                // The polls take no time on this clock: the time-out is reached exactly, by a pause
                // cut to what was left of it (and the millisecond that passes it).
                EXPECT_GE(m_clock.m_nowMs - start, std::int64_t{timeoutMs});
                EXPECT_LE(m_clock.m_nowMs - start, std::int64_t{timeoutMs} + 1);
            }
        }

        TEST_F(KJobsQueryClientTest, ACancelBeforeTheJobExistsOnlyMarksTheContextAndNothingIsSent)
        {
            auto client = MakeClient<KJobsQueryClient>();
            KQueryContext context("SELECT 1", &m_settings);

            // There is no job id yet, so nothing can be cancelled at the service. The mark left in
            // the context is found by ExecuteQuery before it sends anything, hence no call on
            // either route.
            client->CancelQuery(context);
            const Support::ErrorException error = ErrorOf([&] { client->ExecuteQuery(context); });

            EXPECT_EQ(Support::DIAG_OPER_CANCELED, error.GetDiagState());
            EXPECT_EQ("KOperationCanceled", error.GetMessage().GetMessageKey().GetAsUTF8());
            EXPECT_EQ(0u, Calls(Route::JobsCancel));
            EXPECT_EQ(0u, Calls(Route::JobsQuery));
        }

        TEST_F(KJobsQueryClientTest, ACancelFromAnotherThreadWhilePollingCancelsTheJobAndEndsThePoll)
        {
            auto client = std::make_shared<KJobsQueryClient>(nullptr, &m_settings, &m_session, Manager());
            KQueryContext context("SELECT 1", &m_settings);
            // Two latches fix the order of the threads. The first tells the test that the poll
            // loop has reached its pause, the second holds that pause until CancelQuery has
            // returned.
            std::latch waiting(1);
            std::latch cancelled(1);
            KAbstractQueryClient::Pacing pacing = PollPacing();
            // The pause between polls serves as the meeting point. Each latch has a count of one,
            // so this hook is good for a single pause; the loop has to end after the first.
            pacing.m_sleepMs = [&](std::int64_t) {
                waiting.count_down();
                cancelled.wait();
            };
            client->SetPacing(pacing);
            Service().SetRunningPolls(1000);

            // A start value that no expected outcome uses, so an execution that ends without an
            // error is told apart from a cancelled one.
            Support::DiagState state = Support::DIAG_INVALID;
            // The exception has to be caught inside the thread, since one that leaves a thread
            // function ends the whole process.
            std::thread executing([&] {
                try
                {
                    client->ExecuteQuery(context);
                }
                catch (const Support::ErrorException& e)
                {
                    state = e.GetDiagState();
                }
            });
            waiting.wait();
            client->CancelQuery(context);
            cancelled.count_down();
            // Joining comes before state and the context's job id are read, as both are written by
            // the other thread.
            executing.join();
            Service().SetRunningPolls(0);

            EXPECT_EQ(Support::DIAG_OPER_CANCELED, state);
            const auto cancels = Service().Journal(Route::JobsCancel);
            ASSERT_EQ(1u, cancels.size());
            // The cancel request names the job in its path, which shows that the id from the
            // submission was used.
            EXPECT_NE(std::string::npos, cancels[0].path.find(context.main.jobId));
            // One poll before the pause and none after it: the loop looks at the cancel mark
            // before it asks again.
            EXPECT_EQ(1u, Calls(Route::GetQueryResults));
        }

        TEST_F(KJobsQueryClientTest, DataChangesCountTheirRowsAndDefinitionsReportNone)
        {
            Service().Execute("demo-project", "CREATE TABLE `demo.counted` (n INT64)");
            struct Case
            {
                const char* sql;
                bool isDml;
                bool isDdl;
                std::int64_t rows;
            };
            // The cases build on each other. The first inserts 1, 2 and 3; the UPDATE then matches
            // n > 1, which is 2 and 3, so two rows. A definition changes no rows and reports -1,
            // not 0.
            for (const Case& c : {Case{"INSERT INTO `demo.counted` VALUES (1), (2), (3)", true, false, 3},
                                  Case{"UPDATE `demo.counted` SET n = n + 1 WHERE n > 1", true, false, 2},
                                  Case{"CREATE TABLE `demo.other` (n INT64)", false, true, -1}})
            {
                auto client = MakeClient<KJobsQueryClient>();
                KQueryContext context(c.sql, &m_settings);
                // The kind of statement is set by hand, as the client is called directly here. It
                // decides how the answer is turned into a row count.
                context.main.isDML = c.isDml;
                context.main.isDDL = c.isDdl;
                context.main.isRowCount = true;

                client->ExecuteQuery(context);

                EXPECT_EQ(c.rows, context.main.rowCount) << c.sql;
            }
            Service().Execute("demo-project", "DROP TABLE `demo.counted`; DROP TABLE `demo.other`");
        }

        TEST_F(KJobsQueryClientTest, ADryRunLearnsParameterTypesAndColumnsAndSendsNoValues)
        {
            auto client = MakeClient<KJobsQueryClient>();
            KQueryContext context("SELECT name FROM `demo.customers` WHERE customer_id = ? AND country = ?",
                                  &m_settings);
            // A prepare comes before values are bound, so the context says there are parameters
            // but holds none.
            context.preparePhase = true;
            context.parameterized = true;

            client->ExecuteDryRun(context);

            const rapidjson::Document body = LastBody(Route::JobsQuery);
            EXPECT_TRUE(body["dryRun"].GetBool());
            EXPECT_STREQ("POSITIONAL", body["parameterMode"].GetString());
            // Either form is accepted, a missing list or an empty one; what matters is that no
            // value is sent.
            EXPECT_TRUE(!body.HasMember("queryParameters") || body["queryParameters"].Empty());
            EXPECT_EQ(2u, context.numParams);
            ASSERT_EQ(2u, context.parameterTypes.size());
            // The types come from the service, which derives them from the compared columns:
            // customer_id gives INT64 and country gives STRING. They are in the order of the
            // question marks.
            EXPECT_EQ(CV_INT64, context.parameterTypes[0].GetValue());
            EXPECT_EQ(CV_STRING, context.parameterTypes[1].GetValue());
        }

        TEST_F(KJobsQueryClientTest, LegacySqlWritesNoParameterMode)
        {
            // Dialect 0 selects legacy SQL, seen below as useLegacySql being true. The statement
            // is prepared, not executed, so this covers the dry run's body.
            m_settings.m_sqlDialect = 0;
            auto client = MakeClient<KJobsQueryClient>();
            KQueryContext context("SELECT 1", &m_settings);
            context.preparePhase = true;

            client->ExecuteDryRun(context);

            const rapidjson::Document body = LastBody(Route::JobsQuery);
            EXPECT_TRUE(body["useLegacySql"].GetBool());
            EXPECT_FALSE(body.HasMember("parameterMode"));
        }

        TEST_F(KJobsQueryClientTest, TheFirstJobOpensTheSessionAndLaterJobsNameIt)
        {
            m_settings.m_enableSession = true;
            m_settings.m_sessionLocation = "EU";
            m_settings.m_queryProperties = {{"a_key", "a_value"}};
            auto client = MakeClient<KJobsQueryClient>();

            KQueryContext first("SELECT 1", &m_settings);
            client->ExecuteQuery(first);
            // Has to be read between the two executions, because the second request replaces it as
            // the last body.
            const rapidjson::Document opening = LastBody(Route::JobsQuery);
            KQueryContext second("SELECT 2", &m_settings);
            client->ExecuteQuery(second);
            const rapidjson::Document following = LastBody(Route::JobsQuery);

            EXPECT_TRUE(opening["createSession"].GetBool());
            EXPECT_STREQ("EU", opening["location"].GetString());
            // The session id is taken from the first answer and kept in m_session. An empty id
            // would make the comparisons below meaningless, so the test stops here.
            ASSERT_FALSE(m_session.m_sessionId.empty());
            EXPECT_FALSE(following["createSession"].GetBool());
            const auto& properties = following["connectionProperties"];
            // The configured property comes first and session_id is appended, which makes two
            // entries. The session must not push out what the user has configured.
            ASSERT_EQ(2u, properties.Size());
            EXPECT_STREQ("a_key", properties[0]["key"].GetString());
            EXPECT_STREQ("session_id", properties[1]["key"].GetString());
            EXPECT_EQ(m_session.m_sessionId, properties[1]["value"].GetString());
        }

        TEST_F(KJobsQueryClientTest, WithSessionsOffNoSessionIsAskedForOrNamed)
        {
            // An id is already present, so the test shows that the setting decides and not the id:
            // with sessions off it must not be sent.
            m_session.m_sessionId = "stale-session";
            auto client = MakeClient<KJobsQueryClient>();
            KQueryContext context("SELECT 1", &m_settings);

            client->ExecuteQuery(context);

            const rapidjson::Document body = LastBody(Route::JobsQuery);
            EXPECT_FALSE(body["createSession"].GetBool());
            EXPECT_FALSE(body.HasMember("connectionProperties"));
        }

        // The service recognises a requestId for 15 minutes after the request that first carried
        // it. A data change is never sent again after that: a lost answer, or a retry that would
        // go out later, reports that the statement may have run (08S01). A query may go again.
        TEST_F(KJobsQueryClientTest, NothingThatMayChangeDataIsSentAgainOnceTheServiceForgetsItsRequestId)
        {
            constexpr std::int64_t WINDOW_MS = 15 * 60 * 1000;
            Service().Execute("demo-project", "DROP TABLE IF EXISTS `demo.windowed`");
            Service().Execute("demo-project", "CREATE TABLE `demo.windowed` (n INT64)");
            // The answer begins with status 200 and then breaks off, so the client cannot tell
            // whether the statement was carried out.
            Drovo::Emulator::Fault dropped;
            dropped.kind = Drovo::Emulator::Fault::Kind::DropMidBody;
            dropped.status = 200;
            Drovo::Emulator::Fault quota;
            quota.kind = Drovo::Emulator::Fault::Kind::Status;
            quota.status = 403;
            quota.reason = "quotaExceeded";
            // More refusals than the client can use up before the window closes, so the retries
            // end by time and not by a success.
            quota.times = 100;
            struct Case
            {
                const char* m_name;
                const char* m_sql;
                bool m_isDml;
                Drovo::Emulator::Fault m_fault;
                // Added to the client's clock after its first reading (the first send); -1: the
                // clock the retry loop's waits advance, with no time-out.
                std::int64_t m_laterMs;
                bool m_mayHaveRun; // else the statement succeeds
                std::size_t m_sends;
            };
            // The window is 900,000 ms and its end is already outside it: after 899,999 ms the
            // INSERT goes out a second time, after 900,000 ms it does not. The SELECT may be
            // repeated after 900,000 ms because running it twice changes nothing. A send count of
            // 0 means that the number is not fixed and is checked by time instead.
            const Case cases[] = {
                {"a data change whose answer was lost within the window is sent again",
                 "INSERT INTO `demo.windowed` VALUES (1)", true, dropped, WINDOW_MS - 1, false, 2},
                {"a data change whose answer was lost after the window is not",
                 "INSERT INTO `demo.windowed` VALUES (2)", true, dropped, WINDOW_MS, true, 1},
                {"a query whose answer was lost after the window is sent again", "SELECT 1", false, dropped, WINDOW_MS,
                 false, 2},
                {"retries of a refused data change stop at the window", "INSERT INTO `demo.windowed` VALUES (3)", true,
                 quota, -1, true, 0},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.m_name);
                Service().ClearFaults();
                // Calls counts over the whole journal, so it is emptied to make the sends belong
                // to this case alone.
                Service().ClearJournal();
                Service().AddFault(Route::JobsQuery, c.m_fault);
                const std::int64_t start = m_clock.m_nowMs;
                std::shared_ptr<KJobsQueryClient> client;
                if (c.m_laterMs < 0)
                {
                    // Zero switches the time-out off. Otherwise the time-out could end the retries
                    // before the window does.
                    m_settings.m_timeoutMs = 0;
                    client = MakeClient<KJobsQueryClient>();
                }
                else
                {
                    client = MakeClient<KJobsQueryClient>();
                    KAbstractQueryClient::Pacing pacing = PollPacing();
                    // The counter is shared through a pointer, so copies of the pacing go on
                    // counting together instead of each starting again at zero.
                    auto readings = std::make_shared<int>(0);
                    pacing.m_backoffSource.m_nowMs = [start, readings, later = c.m_laterMs]
                    {
                        // The first reading returns the start, which becomes the time of the first
                        // send. Each later one returns start plus the delay, so the lost answer
                        // seems to arrive that much later.
                        return start + ((0 == (*readings)++) ? 0 : later);
                    };
                    client->SetPacing(pacing);
                }
                KQueryContext context(c.m_sql, &m_settings);
                context.main.isDML = c.m_isDml;
                context.main.isRowCount = c.m_isDml;

                std::optional<Support::ErrorException> error;
                try
                {
                    client->ExecuteQuery(context);
                }
                catch (const Support::ErrorException& e)
                {
                    error = e;
                }
                // The next case, and whatever follows, gets the time-out of a freshly made
                // settings object back.
                m_settings.m_timeoutMs = KConnectionSettings(true).m_timeoutMs;

                EXPECT_EQ(c.m_mayHaveRun, error.has_value()) << (error ? error->what() : "");
                if (c.m_mayHaveRun && error)
                {
                    EXPECT_EQ(Support::DIAG_COMM_LINK_FAILURE, error->GetDiagState());
                    EXPECT_EQ("KStatementMayHaveRun", error->GetMessage().GetMessageKey().GetAsUTF8());
                }
                const std::size_t sends = Calls(Route::JobsQuery);
                if (0 != c.m_sends)
                {
                    EXPECT_EQ(c.m_sends, sends);
                }
                else
                {
                    // Retried with back-off until the next one would have gone out after the
                    // window, and not once more.
                    EXPECT_LT(sends, 100u);
                    // The last pause must carry the clock to the window's end or past it, while
                    // the time before that pause still lies inside. With 910,000 ms elapsed and a
                    // last pause of 30,000, the last send was at 880,000, and no other followed.
                    EXPECT_GE(m_clock.m_nowMs - start, WINDOW_MS);
                    std::int64_t sentBeforeLastWait = m_clock.m_nowMs - start - m_clock.m_sleeps.back();
                    EXPECT_LT(sentBeforeLastWait, WINDOW_MS);
                }
            }
            Service().ClearFaults();
            Service().Execute("demo-project", "DROP TABLE `demo.windowed`");
        }

        TEST_F(KJobsQueryClientTest, AFailedSubmissionRaisesTheServicesMessageAndAnEmptyAnswerIsNeverRead)
        {
            // One client serves all three failures, so an error must not leave anything behind
            // that spoils the next execution.
            auto client = MakeClient<KJobsQueryClient>();
            {
                KQueryContext context("SELECT * FROM `demo.no_such_table`", &m_settings);
                const Support::ErrorException error = ErrorOf([&] { client->ExecuteQuery(context); });
                ASSERT_FALSE(error.GetParameterTexts().empty());
                // The service's own text is the last parameter of the error, and it names the
                // missing table.
                EXPECT_NE(std::string::npos, error.GetParameterTexts().back().GetAsUTF8().find("no_such_table"));
            }
            for (const bool dryRun : {false, true})
            {
                Drovo::Emulator::Fault fault;
                fault.status = 200;
                // A success status with an empty object: there is neither a job id nor a schema to
                // read, so execution and dry run both have to raise an error.
                fault.body = "{}";
                Service().AddFault(Route::JobsQuery, fault);
                KQueryContext context("SELECT 1", &m_settings);
                context.preparePhase = dryRun;

                const Support::ErrorException error =
                    ErrorOf([&] { dryRun ? client->ExecuteDryRun(context) : client->ExecuteQuery(context); });

                EXPECT_EQ(Support::DIAG_GENERAL_ERROR, error.GetDiagState()) << dryRun;
                if (dryRun)
                {
                    // An executed job's answer without a job id is refused by the answer itself.
                    EXPECT_EQ("KEmptyJobResponse", error.GetMessage().GetMessageKey().GetAsUTF8());
                }
                // The context must not be left half filled: no columns are set when the answer is
                // refused.
                EXPECT_EQ(0u, context.main.columns->GetColumnCount());
            }
        }
    
        // Pages hold at most 1,000 rows (RowsFetchedPerBlock) and the threshold is 3: a "totalRows"
        // above 3,000 leaves the REST road no chance, so the storage read client is started while
        // the first page still arrives, and FinalizeExecute hands it to the result. A count that a
        // page could still keep on the REST road, or settings that keep every result there, start
        // nothing before the page is read, and a REST result never loads the storage read module.
        TEST_F(KJobsQueryClientTest, TheStorageReadClientStartsWhileTheFirstPageArrivesWhenNoPageCanKeepTheResultOnRest)
        {
            struct Case
            {
                const char* what;
                const char* table;
                std::function<void(KConnectionSettings&)> settings;
                bool early;
                bool storageRoad;
            };
            const auto none = [](KConnectionSettings&) {};
            // With 1,000 rows to a page, 3,000 rows make exactly three pages and do not exceed the
            // threshold of 3, but 3,001 do. A threshold of 6 allows 6,000 rows, so 5,000 stay on
            // REST. The remaining cases use 5,000 rows, enough by count, to show which settings
            // decide regardless of it.
            const Case cases[] = {
                {"above three pages", "rows_3001", none, true, true},
                {"three pages", "rows_3000", none, false, false},
                {"a higher threshold", "rows_5000", [](KConnectionSettings& s) { s.m_htapiActivationThreshold = 6; },
                 false, false},
                {"the system trust store", "rows_5000",
                 [](KConnectionSettings& s) { s.m_sslSettings.m_useSystemTrustStore = true; }, false, false},
                {"large results to a dataset without EnableHTAPI", "rows_5000",
                 [](KConnectionSettings& s)
                 {
                     s.m_allowLargeResults = true;
                     s.m_largeResultsDatasetId = "_cvodbc_temp_tables";
                 },
                 false, false},
                {"large results to a dataset with EnableHTAPI", "rows_5000",
                 [](KConnectionSettings& s)
                 {
                     s.m_allowLargeResults = true;
                     s.m_largeResultsDatasetId = "_cvodbc_temp_tables";
                     s.m_enableHtapi = true;
                 },
                 true, true},
            };
            for (const Case& c : cases)
            {
                // Assigning a new value clears what the previous case changed while m_settings
                // keeps its address. The emulator's endpoints are lost with it, so they are set
                // again below, before the case applies its own change.
                m_settings = KConnectionSettings(true);
                m_settings.m_catalog = "demo-project";
                m_settings.m_rowsFetchedPerBlock = 1000;
                AimStorageReadsAtTheEmulator();
                c.settings(m_settings);
                auto client = MakeClient<KJobsQueryClient>();
                KQueryContext context(std::string("SELECT * FROM `demo-project.bench.") + c.table + "`", &m_settings);

                // The execution is taken apart into request and finalizing, because the early
                // client can be seen only between the two: FinalizeExecute empties
                // storageClientEarly.
                const auto answer = client->DoJobsQueryRequest(context);
                ASSERT_TRUE(answer) << c.what;
                EXPECT_EQ(c.early, nullptr != context.storageClientEarly) << c.what;

                // Done by hand since ExecuteQuery is not used; afterwards current is main, as it
                // is after an ordinary execution.
                context.MakeMainCurrent();
                client->FinalizeExecute(context, answer);
                EXPECT_EQ(c.storageRoad, context.main.fetchWithHighThroughput) << c.what;
                // Holds for each case: an early client has moved on to the result, and where none
                // was started there is still none.
                EXPECT_EQ(nullptr, context.storageClientEarly) << c.what;
                ASSERT_EQ(c.storageRoad, nullptr != context.main.storageClient) << c.what;
                if (c.storageRoad)
                {
                    // The client made early is the one the result reads through.
                    std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> api = context.main.storageClient->Take();
                    ASSERT_NE(nullptr, api) << c.what;
                    V1::KHighThroughputAPIClient reader(nullptr, std::move(api), context.main.destinationTable.GetProjectId(),
                                                        context.main.destinationTable.GetDatasetId(),
                                                        context.main.destinationTable.GetTableId());
                    EXPECT_NO_THROW(reader.CreateReadSession()) << c.what;
                }
            }
        }

        // A cancel that comes while the client started with the first page may still be loading and
        // connecting (the execution's jobs.get is held by the service) ends the execution with HY008
        // as always; the client started early never fails it, and goes with the job.
        TEST_F(KJobsQueryClientTest, ACancelWhileTheStorageReadClientIsStartedEarlyEndsTheExecutionAsAlways)
        {
            AimStorageReadsAtTheEmulator();
            auto client = MakeClient<KJobsQueryClient>();
            KQueryContext context("SELECT * FROM `demo-project.bench.rows_5000`", &m_settings);
            // The client keeps the address of the context's flag, so a cancel can reach a request
            // that is under way. The context therefore has to outlive the execution.
            client->FollowCancelFlag(&context.cancelled);
            Drovo::Emulator::Fault held;
            held.kind = Drovo::Emulator::Fault::Kind::Delay;
            // The delay keeps the execution inside jobs.get for as long as the test needs; the
            // cancel has to end it without waiting for the answer.
            held.delay = std::chrono::seconds(30);
            Service().AddFault(Route::JobsGet, held);

            Support::DiagState state = Support::DIAG_INVALID;
            std::thread executing(
                [&]
                {
                    try
                    {
                        client->ExecuteQuery(context);
                    }
                    catch (const Support::ErrorException& e)
                    {
                        state = e.GetDiagState();
                    }
                });
            // The cancel must not be sent before the execution has come to rest on the held
            // request, or it would meet an earlier stage and test something else.
            EXPECT_TRUE(Service().WaitForSilence(1, std::chrono::seconds(30)));
            client->CancelQuery(context);
            executing.join();
            Service().ClearFaults();

            EXPECT_EQ(Support::DIAG_OPER_CANCELED, state);
            // The statement was submitted once: being cancelled during jobs.get does not lead to a
            // second submission.
            EXPECT_EQ(1u, Calls(Route::JobsQuery));
            EXPECT_EQ(nullptr, context.storageClientEarly);
            // The early client had already passed to the main job when the cancel came, so it
            // belongs to the job now. ClearJob then releases it together with the rest of the
            // job's state.
            EXPECT_NE(nullptr, context.main.storageClient);
            context.ClearJob();
            EXPECT_EQ(nullptr, context.main.storageClient);
        }
}
}
