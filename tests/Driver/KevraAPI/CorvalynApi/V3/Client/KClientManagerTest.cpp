/*
 * Drives KClientManager::ExecuteRetriable against an emulated REST service and checks how each
 * kind of answer ends: success, retry, time-out, cancel or error. A test queues faults on a route,
 * builds a manager, a request and a response, runs the call, then compares the service's journal
 * with the waits recorded in m_clock. The waits only advance that clock, so long back-off series
 * run without sleeping. The emulator is shared by the whole suite and SetUp clears it once per
 * test, so a test that runs several cases has to clear faults, journal and recorded waits between
 * them itself.
 */
#include "RestClientFixture.h"
#include "SentRequestLatch.h"

#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "DriverSupport/Proxy/Proxy.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace Drovo::Kevra::CorvalynApi::V3::Test
{
    namespace
    {
        using Drovo::Emulator::Fault;
        using Drovo::Emulator::Route;
        using Support::ErrorException;

        // projects.list as the resource requests are built: no base URL, "prettyPrint" first.
        class ProjectsRequest : public KHTTPRequest
        {
        public:
            ProjectsRequest() : KHTTPRequest(nullptr, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, "", "")
            {
                // Adds the parameter that the first test reads back from the journal as
                // prettyPrint=false.
                AddPrettyPrintParameter();
            }
            void BuildApiEndpoint(std::ostream& out_stream) const override { out_stream << "projects"; }
        };

        // in_times is the number of requests that get this answer before the route answers
        // normally again: with 2, the third request succeeds. A number above the retry limit makes
        // the limit end the call, not the end of the fault.
        Fault StatusFault(int in_status, const char* in_reason, unsigned in_times)
        {
            Fault fault;
            fault.kind = Fault::Kind::Status;
            fault.status = in_status;
            fault.reason = in_reason;
            fault.times = in_times;
            return fault;
        }

        // For faults that need no status or reason of their own, such as a cut body or a rejected
        // token; in_times counts as in StatusFault.
        Fault KindFault(Fault::Kind in_kind, unsigned in_times)
        {
            Fault fault;
            fault.kind = in_kind;
            fault.times = in_times;
            return fault;
        }

        // The waits must lie within +-15 % (plus one millisecond) of these centres.
        void ExpectWaitsAround(const std::vector<std::int64_t>& in_sleeps, const std::vector<std::int64_t>& in_centres)
        {
            // A failed ASSERT_EQ leaves only this helper, not the calling test. It has to come
            // before the loop, which indexes in_sleeps by the length of in_centres.
            ASSERT_EQ(in_centres.size(), in_sleeps.size());
            for (std::size_t i = 0; i < in_centres.size(); ++i)
            {
                const double centre = static_cast<double>(in_centres[i]);
                // The back-off is random, so only a range can be checked. A centre of 250 accepts
                // 212 to 288, as the casts cut off the fractions; 500 starts at 425, so a step
                // that failed to double is still noticed.
                EXPECT_GE(in_sleeps[i], static_cast<std::int64_t>(centre * 0.85)) << i;
                EXPECT_LE(in_sleeps[i], static_cast<std::int64_t>(centre * 1.15 + 1.0)) << i;
            }
        }

        class KClientManagerTest : public RestClientTest
        {
        protected:
            // Counts the requests to projects.list since the journal was last cleared, retries
            // included. Requests to other routes, such as JobsQuery, are not in this number.
            std::size_t Calls() const { return Service().Journal(Route::ProjectsList).size(); }

            // The key and parameters of the error the call ends with; none when it succeeds.
            static std::pair<std::string, std::vector<std::string>>
            Failure(KClientManager& io_manager, KHTTPRequest& io_request, KHTTPResponse& io_response)
            {
                // Only ErrorException is turned into a result; another exception type leaves the
                // helper and fails the test. A call that succeeds gives an empty key, so a
                // comparison with an expected key fails then too.
                try
                {
                    io_manager.ExecuteRetriable(io_request, io_response);
                }
                catch (const ErrorException& e)
                {
                    std::vector<std::string> parameters;
                    for (const Support::drovo_wstring& parameter : e.GetParameterTexts())
                    {
                        parameters.push_back(parameter.GetAsUTF8());
                    }
                    return {e.GetMessage().GetMessageKey().GetAsUTF8(), parameters};
                }
                return {};
            }
        };

        TEST_F(KClientManagerTest, ARequestWithoutABaseUrlGoesToTheRestEndpointWithAFreshToken)
        {
            auto manager = Manager();
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            EXPECT_TRUE(manager->ExecuteRetriable(request, response));
            // The request was built without a base URL; the call itself writes the endpoint from
            // the settings into it, with a slash added at the end so that the resource path can
            // follow.
            EXPECT_EQ(Service().BaseUrl() + "/", request.GetBaseURL());
            EXPECT_EQ(request.GetBaseURL(), response.GetBaseURL());
            const auto journal = Service().Journal(Route::ProjectsList);
            ASSERT_EQ(1u, journal.size());
            EXPECT_EQ("/corvalyn/v2/projects", journal[0].path);
            EXPECT_EQ("false", journal[0].Query("prettyPrint"));
            // Passing false returns the token already cached during the call. Passing true would
            // issue another one, and the comparison with the header that was sent would fail.
            EXPECT_EQ("Bearer " + m_auth->GetAuthCredentials(false).GetToken(), journal[0].Header("Authorization"));
            EXPECT_TRUE(m_clock.m_sleeps.empty());
            EXPECT_TRUE(response.GetDocument().HasMember("projects"));
        }

        TEST_F(KClientManagerTest, SuccessStatusesEndTheCallAtOnce)
        {
            for (const int status : {200, 204})
            {
                // SetUp does not run between passes of this loop. Without the clearing, the second
                // pass would find two calls in the journal instead of one.
                Service().ClearFaults();
                Service().ClearJournal();
                Fault fault = StatusFault(status, "", 1);
                // The 204 case has no body, so the call must succeed without any JSON to parse,
                // unlike a 200 whose body is not JSON, which is retried.
                fault.body = (200 == status) ? R"({"kind":"answer"})" : "";
                Service().AddFault(Route::ProjectsList, fault);
                auto manager = Manager();
                ProjectsRequest request;
                KHTTPResponse response(nullptr, request);
                EXPECT_TRUE(manager->ExecuteRetriable(request, response)) << status;
                EXPECT_EQ(1u, Calls()) << status;
                EXPECT_TRUE(m_clock.m_sleeps.empty()) << status;
            }
        }

        TEST_F(KClientManagerTest, UnavailableAnswersAreRetriedOnTheGeneralSeriesAndServerErrorsOnTheirOwn)
        {
            // 503, 500, 503, 500, then the real answer: each series doubles on its own.
            Service().AddFault(Route::ProjectsList, StatusFault(503, "backendError", 1));
            Fault second = StatusFault(500, "internalError", 1);
            // Ties the fault to the second request of the call, so the two statuses alternate in a
            // fixed order.
            second.call = 2;
            Service().AddFault(Route::ProjectsList, second);
            Fault third = StatusFault(503, "backendError", 1);
            third.call = 3;
            Service().AddFault(Route::ProjectsList, third);
            Fault fourth = StatusFault(500, "internalError", 1);
            fourth.call = 4;
            Service().AddFault(Route::ProjectsList, fourth);
            auto manager = Manager();
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            EXPECT_TRUE(manager->ExecuteRetriable(request, response));
            EXPECT_EQ(5u, Calls());
            // Requests 1 and 3 get 503 and wait 250, then 500; requests 2 and 4 get 500 and do the
            // same on their own series. A single shared series would give 250, 500, 1000, 2000.
            ExpectWaitsAround(m_clock.m_sleeps, {250, 250, 500, 500});
        }

        TEST_F(KClientManagerTest, TheFifthServerErrorRaisesTheHttpErrorAfterFourWaits)
        {
            for (const int status : {500, 503})
            {
                Service().ClearFaults();
                Service().ClearJournal();
                // The clock belongs to the fixture and outlives each manager, so the waits of the
                // 500 pass would otherwise be counted in the 503 pass.
                m_clock.m_sleeps.clear();
                // Ten faults outlast the five attempts, and the waits add up to about 3750 ms, far
                // below the default time-out of 300000 ms. So it is the attempt limit that ends
                // the call here.
                Service().AddFault(Route::ProjectsList, StatusFault(status, "backendError", 10));
                auto manager = Manager();
                ProjectsRequest request;
                KHTTPResponse response(nullptr, request);
                try
                {
                    manager->ExecuteRetriable(request, response);
                    // Reached only when the call returns instead of throwing; without it the test
                    // would pass with no error raised.
                    ADD_FAILURE() << status;
                }
                catch (const KHttpErrorException& e)
                {
                    EXPECT_EQ(status, e.GetStatusCode());
                    EXPECT_EQ("backendError", e.GetServiceReason());
                }
                EXPECT_EQ(5u, Calls()) << status;
                ExpectWaitsAround(m_clock.m_sleeps, {250, 500, 1000, 2000});
            }
        }

        TEST_F(KClientManagerTest, ResourceInUseIsRetriedUntilTheServiceAnswers)
        {
            // The reason decides here, not the status: a 400 with "invalidQuery" is not retried,
            // as ClientErrorsAreNotRetried checks.
            Service().AddFault(Route::ProjectsList, StatusFault(400, "resourceInUse", 2));
            auto manager = Manager();
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            EXPECT_TRUE(manager->ExecuteRetriable(request, response));
            EXPECT_EQ(3u, Calls());
            ExpectWaitsAround(m_clock.m_sleeps, {250, 500});
        }

        TEST_F(KClientManagerTest, AnUnauthorizedAnswerIsRetriedOnceWithARefreshedToken)
        {
            Service().AddFault(Route::ProjectsList, KindFault(Fault::Kind::Unauthorized, 1));
            auto manager = Manager();
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            EXPECT_TRUE(manager->ExecuteRetriable(request, response));
            // The authenticator counts forced refreshes only. The first token is fetched because
            // none is cached yet and does not count, so the one refresh is the answer to the
            // rejected token.
            EXPECT_EQ(1, m_auth->m_refreshes);
            const auto journal = Service().Journal(Route::ProjectsList);
            ASSERT_EQ(2u, journal.size());
            EXPECT_NE(journal[0].Header("Authorization"), journal[1].Header("Authorization"));
            // A new token is reason enough to send again at once, so this retry takes no back-off
            // step.
            EXPECT_TRUE(m_clock.m_sleeps.empty());
        }

        TEST_F(KClientManagerTest, ASecondUnauthorizedAnswerReachesTheCaller)
        {
            // The second fault rejects the refreshed token as well. The refresh is tried once per
            // call, so the second rejection ends it after two requests instead of looping.
            Service().AddFault(Route::ProjectsList, KindFault(Fault::Kind::Unauthorized, 2));
            auto manager = Manager();
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            EXPECT_THROW(manager->ExecuteRetriable(request, response), KHttpUnauthorizedException);
            EXPECT_EQ(2u, Calls());
        }

        TEST_F(KClientManagerTest, ClientErrorsAreNotRetried)
        {
            struct Case
            {
                int m_status;
                const char* m_reason;
                const char* m_body;
            };
            // The first three cases carry a reason from the service. The last is an answer in HTML
            // with no reason, as a server that does not know the path might give.
            const Case cases[] = {{403, "quotaExceeded", ""},
                                  {404, "notFound", ""},
                                  {400, "invalidQuery", ""},
                                  {404, "", "<html>not here</html>"}};
            for (const Case& c : cases)
            {
                Service().ClearFaults();
                Service().ClearJournal();
                Fault fault = StatusFault(c.m_status, c.m_reason, 1);
                fault.body = c.m_body;
                Service().AddFault(Route::ProjectsList, fault);
                auto manager = Manager();
                ProjectsRequest request;
                KHTTPResponse response(nullptr, request);
                try
                {
                    manager->ExecuteRetriable(request, response);
                    ADD_FAILURE() << c.m_status;
                }
                catch (const KHttpErrorException& e)
                {
                    EXPECT_EQ(c.m_status, e.GetStatusCode());
                    EXPECT_EQ(c.m_reason, e.GetServiceReason());
                    // True only for the HTML case. Its message is built from the URL that was
                    // requested, and the page's own text does not appear in it.
                    if (0 != *c.m_body)
                    {
                        EXPECT_EQ("( Service {" + Service().BaseUrl() + "/corvalyn/v2/projects} not found).",
                                  e.GetServiceMessage());
                    }
                }
                EXPECT_EQ(1u, Calls()) << c.m_status;
                EXPECT_TRUE(m_clock.m_sleeps.empty()) << c.m_status;
            }
        }

        TEST_F(KClientManagerTest, ASuccessThatIsNotJsonIsRetriedWithAWaitThenRaisesTheParseError)
        {
            Service().AddFault(Route::ProjectsList, KindFault(Fault::Kind::NonJsonBody, 10));
            auto manager = Manager();
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            EXPECT_EQ("DSkParseErrorValueInvalid", Failure(*manager, request, response).first);
            // The limit counts answers, not retries: the two waits below lie between three
            // answers, and the last one raises the parse error without a further wait.
            EXPECT_EQ(KHTTPResponse::MAX_UNPARSABLE_ANSWERS, Calls());
            ExpectWaitsAround(m_clock.m_sleeps, {250, 500});

            // Most of the ten faults are still queued after the first half and would hit the
            // second call before its own truncated body did.
            Service().ClearFaults();
            Service().ClearJournal();
            m_clock.m_sleeps.clear();
            Service().AddFault(Route::ProjectsList, KindFault(Fault::Kind::TruncatedBody, 1));
            // The same request can be sent again, but the outcome goes into a new response, so
            // nothing of the failed call is carried over.
            KHTTPResponse recovered(nullptr, request);
            EXPECT_TRUE(manager->ExecuteRetriable(request, recovered));
            EXPECT_EQ(2u, Calls());
            EXPECT_EQ(1u, m_clock.m_sleeps.size());
        }

        TEST_F(KClientManagerTest, RetriesStopAtTheConnectionsTimeOut)
        {
            Service().AddFault(Route::ProjectsList, StatusFault(400, "resourceInUse", 100));
            auto manager = Manager(1000);
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            const auto failure = Failure(*manager, request, response);
            EXPECT_EQ("KOperationTimedOut", failure.first);
            // The time-out error keeps the cause of the last retry: its one parameter holds the
            // status and the service's message, which is read from the response after the call has
            // ended.
            EXPECT_EQ(std::vector<std::string>{"Error happened in ExecuteRetriable. Error Code:400. Error Message:" +
                                               response.GetApiError().GetMessage()},
                      failure.second);
            // 250 + 500 stay within the second; the wait that crosses it is the last.
            EXPECT_EQ(3u, m_clock.m_sleeps.size());
            // One more request goes out after the wait that reaches the time-out, which is why
            // there are four calls for three waits.
            EXPECT_EQ(4u, Calls());
        }

        // Before: the wait that crossed the time-out was the back-off step whole (1000 ms from 750).
        TEST_F(KClientManagerTest, NoRetryWaitReachesPastTheConnectionsTimeOut)
        {
            Service().AddFault(Route::ProjectsList, StatusFault(400, "resourceInUse", 100));
            auto manager = Manager(1000);
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            // Taken after the manager is built and before the call. Only waits move this clock, so
            // the difference is the sum of the waits.
            const std::int64_t start = m_clock.m_nowMs;
            EXPECT_EQ("KOperationTimedOut", Failure(*manager, request, response).first);
            // The transfers take no time on this clock.
            EXPECT_GE(m_clock.m_nowMs - start, 1000);
            // Waits of about 250 and 500 leave some 250 ms, and the third wait is cut to that. A
            // whole step of 1000 would end near 1750. One millisecond over the time-out is
            // allowed.
            EXPECT_LE(m_clock.m_nowMs - start, 1001);
        }

        TEST_F(KClientManagerTest, WithoutATimeOutServerErrorsWaitAsLongAsTheyNeed)
        {
            Service().AddFault(Route::ProjectsList, StatusFault(500, "internalError", 4));
            // Zero means no time-out. Were it taken as a deadline, the call would end at once
            // instead of waiting about 3750 ms in all. The four faults use up the four retries,
            // and the fifth request succeeds.
            auto manager = Manager(0);
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            EXPECT_TRUE(manager->ExecuteRetriable(request, response));
            EXPECT_EQ(5u, Calls());
            ExpectWaitsAround(m_clock.m_sleeps, {250, 500, 1000, 2000});
        }

        TEST_F(KClientManagerTest, ACancelledRequestEndsWithoutATransferAsCancelled)
        {
            auto manager = Manager();
            ProjectsRequest request;
            // Cancelled before the call starts, so the cancel has to be noticed before the first
            // transfer; the journal stays empty.
            request.Cancel();
            KHTTPResponse response(nullptr, request);
            const auto failure = Failure(*manager, request, response);
            EXPECT_EQ("KOperationCanceled", failure.first);
            EXPECT_TRUE(response.IsInterrupted());
            EXPECT_EQ(0u, Calls());

            std::atomic<bool> statementCancelled{true};
            ProjectsRequest following;
            // The request keeps a pointer to the flag, so a cancel set elsewhere reaches it
            // without a call to Cancel(). Here the flag is already set when the call begins.
            following.FollowCancelFlag(&statementCancelled);
            KHTTPResponse followingResponse(nullptr, following);
            EXPECT_EQ("KOperationCanceled", Failure(*manager, following, followingResponse).first);
            EXPECT_EQ(0u, Calls());
        }

        // A cancel from another thread ends a transfer that waits for a silent peer at libcurl's next
        // progress call, whether it comes through the request or through the flag it follows.
        TEST_F(KClientManagerTest, ACancelEndsATransferInFlightAtOnce)
        {
            for (const bool throughFlag : {false, true})
            {
                SCOPED_TRACE(throughFlag ? "the followed flag" : "the request");
                Service().ClearFaults();
                Service().ClearJournal();
                Fault silent = KindFault(Fault::Kind::Delay, 1);
                // Twice the ten seconds allowed below, so a call that merely waited for the
                // service to answer would fail the check.
                silent.delay = std::chrono::seconds(20);
                Service().AddFault(Route::ProjectsList, silent);
                auto manager = Manager();
                ProjectsRequest request;
                std::atomic<bool> statementCancelled{false};
                request.FollowCancelFlag(&statementCancelled);
                KHTTPResponse response(nullptr, request);
                SentRequestLatch sent;
                // wasSent and cancelled are plain variables written by the canceller thread. They
                // may be read only after join(), which orders the writes before the reads.
                bool wasSent = false;
                std::chrono::steady_clock::time_point cancelled;
                // Has to start before the call, because ExecuteRetriable blocks this thread until
                // the transfer ends.
                std::thread canceller(
                    [&]
                    {
                        // Once the request went out, the transfer waits for the silent service.
                        wasSent = sent.WaitFor(1, std::chrono::seconds(30));
                        // The cancel follows even when the wait ran out, so the call is still
                        // ended; wasSent reports the missed request afterwards.
                        cancelled = std::chrono::steady_clock::now();
                        throughFlag ? statementCancelled.store(true) : request.Cancel();
                    });
                const auto failure = Failure(*manager, request, response);
                // Taken before join(), so that the time the canceller needs to finish is not
                // counted.
                const auto ended = std::chrono::steady_clock::now();
                canceller.join();
                EXPECT_TRUE(wasSent);
                EXPECT_EQ("KOperationCanceled", failure.first);
                // From the cancel, not from the call's start: the connection's set-up is no part of it.
                EXPECT_LE(ended - cancelled, std::chrono::seconds(10));
                // The one request went out, and none after the cancel.
                EXPECT_EQ(1u, sent.Sent());
                // The transfer may end before the service reads the request. The case ends once
                // the service holds it silent, so that it neither takes the next case's fault nor
                // lands in its journal; the service then saw that one request.
                EXPECT_TRUE(Service().WaitForSilence(1, std::chrono::seconds(30)));
                EXPECT_EQ(1u, Calls());
            }
        }

        TEST_F(KClientManagerTest, ACutAnswerToAGetIsSentAgainAndOneThatMayHaveRunIsNot)
        {
            auto manager = Manager();
            Service().AddFault(Route::ProjectsList, KindFault(Fault::Kind::DropMidBody, 2));
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            EXPECT_TRUE(manager->ExecuteRetriable(request, response));
            // Two answers are cut and the third is whole. Repeating a GET changes nothing at the
            // service, so it can be sent again.
            EXPECT_EQ(3u, Calls());
            EXPECT_EQ(2u, m_clock.m_sleeps.size()) << "every retry waits";

            // A POST that starts a query. When its answer is cut, the service may already have run
            // it, and sending it again could run it twice.
            class QueryRequest : public KHTTPRequest
            {
            public:
                QueryRequest() : KHTTPRequest(nullptr, DriverSupport::HTTP_REQUEST_POST, CONTENT_TYPE_JSON, "", "")
                {
                    AddPrettyPrintParameter();
                    SetBody(R"({"query":"SELECT 1"})");
                }
                void BuildApiEndpoint(std::ostream& out_stream) const override
                {
                    out_stream << "projects/demo-project/queries";
                }
            };
            // Only the first answer is cut, so a second attempt would succeed. The exception below
            // therefore shows that there was none.
            Service().AddFault(Route::JobsQuery, KindFault(Fault::Kind::DropMidBody, 1));
            QueryRequest query;
            KHTTPResponse queryResponse(nullptr, query);
            EXPECT_THROW(manager->ExecuteRetriable(query, queryResponse), KevraApiExceptions::KApiErrorException);
            // Read from the journal directly, as Calls() looks at projects.list only.
            EXPECT_EQ(1u, Service().Journal(Route::JobsQuery).size());
        }

        TEST_F(KClientManagerTest, PooledClientsAreReusedAndAFailedOneIsDiscarded)
        {
            auto manager = Manager();
            for (int i = 0; i < 3; ++i)
            {
                ProjectsRequest request;
                KHTTPResponse response(nullptr, request);
                EXPECT_TRUE(manager->ExecuteRetriable(request, response));
            }
            // The calls run one after another, so each one gets back the client the previous call
            // returned, and the pool does not grow beyond one.
            EXPECT_EQ(1u, manager->GetPoolSize());

            // A cut answer to a GET is sent again, up to MAX_CUT_ANSWERS times.
            Service().AddFault(Route::ProjectsList, KindFault(Fault::Kind::DropMidBody, KHTTPResponse::MAX_CUT_ANSWERS));
            ProjectsRequest request;
            KHTTPResponse response(nullptr, request);
            EXPECT_THROW(manager->ExecuteRetriable(request, response), KevraApiExceptions::KApiErrorException);
            // The pooled client was taken out for this call and is not put back after the failure,
            // so a connection in an unknown state is not handed to a later request.
            EXPECT_EQ(0u, manager->GetPoolSize());
        }

        // Needs no emulator, so it uses TEST without the fixture: it only checks how connection
        // settings are turned into client settings.
        TEST(KClientSettingsTest, TheConnectionsSettingsGiveTheTlsBlockWithItsProxyTheTimeOutAndTheRestEndpoint)
        {
            KConnectionSettings connection(true);
            connection.m_sslSettings.m_trustedCerts = "/etc/test/ca.pem";
            connection.m_proxy = std::make_shared<DriverSupport::Proxy>("proxy.example", 3128);
            connection.m_timeoutMs = 5000;
            connection.m_privateServiceConnectUris = std::make_shared<KPrivateServiceConnectUris>(nullptr);
            connection.m_privateServiceConnectUris->SetUri(CORVALYN, "https://rest.example:8443");
            const KClientSettings settings = MakeClientSettings(connection);
            EXPECT_EQ("/etc/test/ca.pem", settings.m_sslSettings.m_trustedCerts);
            // Compares pointers: the client settings share the connection's proxy object, and it
            // is carried inside the TLS block rather than beside it.
            EXPECT_EQ(connection.m_proxy, settings.m_sslSettings.m_proxy);
            EXPECT_EQ(5000u, settings.m_timeoutMs);
            EXPECT_EQ("https://rest.example:8443", settings.m_restEndpoint);
        }

        TEST_F(KClientManagerTest, AuthenticateForcesARefresh)
        {
            auto manager = Manager();
            EXPECT_TRUE(manager->Authenticate());
            // No token is cached at this point, so an unforced request would fetch one as well but
            // leave the count at zero. One shows that the refresh was forced.
            EXPECT_EQ(1, m_auth->m_refreshes);
        }
    }
}
