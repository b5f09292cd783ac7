// Scripted faults per route and the request journal.

#include "EmulatorFixture.h"

#include <chrono>

namespace Drovo::Emulator::Testing
{
    namespace
    {

        using FaultsTest = EmulatorTest;

        // One scripted fault and the three answers a client should then see from the same target.
        struct FaultCase
        {
            const char* name;
            Route route;
            Fault fault;
            std::string target;
            // Status of calls 1, 2, 3 after the fault is set (0: the transfer fails).
            std::vector<long> statuses;
            bool bodyParses; // of the faulted call
            std::string reason;
        };

        // The defaults make a fault that hits the first call once. The status is set for every
        // kind, but a truncated or non-JSON body is still expected to arrive with 200.
        Fault Make(Fault::Kind kind, int status = 500, unsigned call = 1, unsigned times = 1, std::string reason = "",
                   std::string body = "")
        {
            Fault fault;
            fault.kind = kind;
            fault.status = status;
            fault.call = call;
            fault.times = times;
            fault.reason = std::move(reason);
            fault.body = std::move(body);
            return fault;
        }

        TEST_F(FaultsTest, EachRouteMisbehavesAsScripted)
        {
            const std::string datasets = Rest("projects/demo-project/datasets?prettyPrint=false");
            const std::string tables =
                Rest("projects/demo-project/datasets/demo/tables?prettyPrint=false&maxResults=0");
            // The reason in a case is what the answer must carry, not what was scripted: the 503
            // is set up without one and is still expected to say backendError. A truncated 200
            // counts as a completed transfer whose JSON does not parse, while a drop mid-body
            // fails the transfer itself.
            const FaultCase cases[] = {
                {"503 on the second call",
                 Route::DatasetsList,
                 Make(Fault::Kind::Status, 503, 2),
                 datasets,
                 {200, 503, 200},
                 true,
                 "backendError"},
                {"403 quota three times",
                 Route::DatasetsList,
                 Make(Fault::Kind::Status, 403, 1, 3, "quotaExceeded"),
                 datasets,
                 {403, 403, 403},
                 true,
                 "quotaExceeded"},
                {"400 resourceInUse",
                 Route::TablesList,
                 Make(Fault::Kind::Status, 400, 1, 1, "resourceInUse"),
                 tables,
                 {400, 200, 200},
                 true,
                 "resourceInUse"},
                {"500 with a non-JSON body",
                 Route::TablesList,
                 Make(Fault::Kind::Status, 500, 1, 1, "", "<html>oops</html>"),
                 tables,
                 {500, 200, 200},
                 false,
                 ""},
                {"truncated 200",
                 Route::DatasetsList,
                 Make(Fault::Kind::TruncatedBody),
                 datasets,
                 {200, 200, 200},
                 false,
                 ""},
                {"non-JSON 200", Route::TablesList, Make(Fault::Kind::NonJsonBody), tables, {200, 200, 200}, false, ""},
                {"dropped mid-body",
                 Route::DatasetsList,
                 Make(Fault::Kind::DropMidBody),
                 datasets,
                 {0, 200, 200},
                 false,
                 ""},
                {"401 once on any REST call",
                 Route::AnyRest,
                 Make(Fault::Kind::Unauthorized),
                 tables,
                 {401, 200, 200},
                 true,
                 "authError"},
                {"an empty page mid-listing",
                 Route::TablesList,
                 Make(Fault::Kind::Status, 200, 1, 1, "",
                      "{\"kind\":\"corvalyn#tableList\",\"nextPageToken\":\"page-0\"}"),
                 tables,
                 {200, 200, 200},
                 true,
                 ""},
                {"other routes are untouched",
                 Route::ProjectsList,
                 Make(Fault::Kind::Status, 500),
                 tables,
                 {200, 200, 200},
                 true,
                 ""},
            };
            for (const FaultCase& c : cases)
            {
                SCOPED_TRACE(c.name);
                // A fault that has not fired would otherwise reach into the next case, as the one
                // set on ProjectsList would, since that case never calls its route.
                Service().ClearFaults();
                Service().AddFault(c.route, c.fault);
                for (std::size_t call = 0; call < c.statuses.size(); ++call)
                {
                    SCOPED_TRACE("call " + std::to_string(call + 1));
                    Answer answer = m_client->Get(c.target);
                    // With a failed transfer there is no whole body to look at, so the remaining
                    // checks are skipped.
                    if (c.statuses[call] == 0)
                    {
                        EXPECT_NE(CURLE_OK, answer.code);
                        continue;
                    }
                    ASSERT_EQ(CURLE_OK, answer.code) << curl_easy_strerror(answer.code);
                    EXPECT_EQ(c.statuses[call], answer.status);
                    // Faults count calls from 1 and the loop from 0. With call 1 and times 3,
                    // calls 1 to 3 are faulted; with call 2 and times 1, just the second is. The
                    // route is not considered, so the case for other routes also gets here on its
                    // first call, and passes because it expects a body that parses and names no
                    // reason.
                    bool faulted = c.fault.call == call + 1 ||
                                   (call + 1 >= c.fault.call && call + 1 < c.fault.call + c.fault.times);
                    auto json = answer.Json();
                    if (faulted)
                    {
                        EXPECT_EQ(c.bodyParses, !json.HasParseError()) << answer.body;
                        if (!c.reason.empty())
                        {
                            EXPECT_EQ(c.reason, At(json, "error.errors.0.reason"));
                        }
                    }
                    else
                    {
                        // Calls before and after the fault must bring ordinary JSON.
                        EXPECT_FALSE(json.HasParseError()) << answer.body;
                    }
                }
            }
        }

        TEST_F(FaultsTest, DelayHoldsTheAnswerBack)
        {
            Fault fault;
            fault.kind = Fault::Kind::Delay;
            fault.delay = std::chrono::milliseconds(300);
            Service().AddFault(Route::ProjectsList, fault);
            auto start = std::chrono::steady_clock::now();
            Answer answer = m_client->Get(Rest("projects"));
            // Just a lower bound is checked, so a slow machine cannot fail the test. The steady
            // clock is not moved by changes to the system time.
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
            EXPECT_EQ(200, answer.status);
        }

        TEST_F(FaultsTest, AStallMidBodySendsHalfTheAnswerKeepsSilentThenCloses)
        {
            Fault fault;
            fault.kind = Fault::Kind::StallMidBody;
            fault.delay = std::chrono::milliseconds(300);
            Service().AddFault(Route::ProjectsList, fault);
            auto start = std::chrono::steady_clock::now();
            Answer answer = m_client->Get(Rest("projects"));
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
            // The connection closes before the announced length has arrived, which libcurl reports
            // as a partial file. What did arrive is kept, but half a JSON object does not parse.
            EXPECT_EQ(CURLE_PARTIAL_FILE, answer.code) << curl_easy_strerror(answer.code);
            EXPECT_FALSE(answer.body.empty());
            EXPECT_TRUE(answer.Json().HasParseError());
            // The fault keeps its default count, so it is used up by the first call.
            EXPECT_EQ(CURLE_OK, m_client->Get(Rest("projects")).code) << "the next call is whole";
        }

        TEST_F(FaultsTest, ARewoundPageTokenPointsBackAtThePageJustAskedFor)
        {
            // One table per page, so a dataset with at least two tables must offer a next page.
            // The two assertions below make sure of that before anything is scripted.
            const std::string tables = Rest("projects/demo-project/datasets/demo/tables?prettyPrint=false&maxResults=1");
            // Unscripted, the first page (row 0, "page-0") leads to the second.
            const std::string second = At(m_client->Get(tables).Json(), "nextPageToken");
            ASSERT_NE("<missing>", second);
            ASSERT_NE("page-0", second);
            Fault fault;
            fault.kind = Fault::Kind::RewindToken;
            // Covers the two listings that follow. The one above ran before the fault was added
            // and does not count.
            fault.times = 2;
            Service().AddFault(Route::TablesList, fault);
            EXPECT_EQ("page-0", At(m_client->Get(tables).Json(), "nextPageToken")) << "the first page";
            // Asking for page-0 and getting page-0 back means that a client which simply follows
            // tokens would never reach the end.
            Answer rewound = m_client->Get(tables + "&pageToken=page-0");
            ASSERT_EQ(200, rewound.status);
            EXPECT_EQ("page-0", At(rewound.Json(), "nextPageToken"));
            EXPECT_NE("<missing>", At(rewound.Json(), "tables.0.tableReference.tableId")) << "the page itself is real";
        }

        // No fault is scripted: the refusal comes from the token alone. The first request shows
        // that the token from SetUp worked before it was expired. Later tests are not affected,
        // because SetUp issues a new token for each.
        TEST_F(FaultsTest, ExpiredTokensAreRefusedUntilANewOneIsIssued)
        {
            EXPECT_EQ(200, m_client->Get(Rest("projects")).status);
            Service().ExpireAccessTokens();
            Answer refused = m_client->Get(Rest("projects"));
            EXPECT_EQ(401, refused.status);
            EXPECT_EQ("UNAUTHENTICATED", At(refused.Json(), "error.status"));
            m_client->SetToken(Service().IssueAccessToken());
            EXPECT_EQ(200, m_client->Get(Rest("projects")).status);
        }

        TEST_F(FaultsTest, JournalRecordsWhatWasSentInOrder)
        {
            // The emulator is shared, so its journal may still hold requests from earlier tests.
            Service().ClearJournal();
            // The escapes show that the query is split before it is decoded: a%2Cb%3Dc must come
            // back as the single value a,b=c, although it contains an equals sign once decoded.
            m_client->Get(
                Rest("projects/demo-project/"
                     "jobs?prettyPrint=false&parentJobId=j%201&projection=full&maxResults=5&pageToken=a%2Cb%3Dc"));
            std::string body = "{\"query\":\"SELECT 1\",\"dryRun\":false}";
            m_client->Post(Rest("projects/demo-project/queries?prettyPrint=false"), body);
            // A copy held by this test, so the references taken into it below stay valid.
            auto entries = Service().Journal();
            ASSERT_EQ(2u, entries.size());
            const JournalEntry& list = entries[0];
            EXPECT_EQ(Route::JobsList, list.route);
            EXPECT_EQ("GET", list.method);
            EXPECT_EQ("/corvalyn/v2/projects/demo-project/jobs", list.path);
            const std::vector<std::pair<std::string, std::string>> expected = {{"prettyPrint", "false"},
                                                                               {"parentJobId", "j 1"},
                                                                               {"projection", "full"},
                                                                               {"maxResults", "5"},
                                                                               {"pageToken", "a,b=c"}};
            EXPECT_EQ(expected, list.query);
            EXPECT_EQ(404, list.status); // no such parent job
            // rfind from position 0 gives 0 just when the value starts with this prefix. The
            // lowercase name also shows that the lookup ignores letter case.
            EXPECT_EQ(0u, list.Header("authorization").rfind("Bearer ya29.", 0));
            EXPECT_EQ("DrovoODBCDriverforOmbrixCorvalyn/1.0 (OPN:Drovo;)", list.Header("User-Agent"));
            EXPECT_EQ("gzip", list.Header("Accept-Encoding"));
            const JournalEntry& query = entries[1];
            EXPECT_EQ(Route::JobsQuery, query.route);
            EXPECT_EQ(body, query.body);
            // The default content type of Post, as none was passed.
            EXPECT_EQ("*/*", query.Header("Content-Type"));
            EXPECT_EQ(200, query.status);
            // Filtering by one route finds the query alone, while AnyRest matches both requests.
            EXPECT_EQ(1u, Service().Journal(Route::JobsQuery).size());
            EXPECT_EQ(2u, Service().Journal(Route::AnyRest).size());
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
