// The REST resources against the emulator over TLS: what each request puts on the wire (from the
// emulator's journal), what each response reads from the answer, the listings paged to the end,
// and the answers that earlier took a failure for a success.

#include "DSI/Interfaces/IColumn.h"
#include "Driver/KevraAPI/CorvalynApi/V3/EmulatorExchange.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KDatasets.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGet.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsInsert.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsList.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KProjects.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KRoutines.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KTables.h"
#include "Driver/KevraAPI/CorvalynApi/V3/ResponseTestSupport.h"
#include "Driver/Utils/DriverUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Drovo::Kevra::CorvalynApi::V3;
using namespace Drovo::Kevra::MetadataEngine::V1;
using namespace DrovoTest;
using Drovo::Emulator::Fault;
using Drovo::Emulator::JournalEntry;
using Drovo::Emulator::Route;
using Drovo::Support::AutoPtr;
using Drovo::Support::drovo_wstring;

namespace
{
    const std::string PROJECT = "demo-project";

    // Runs requests through one exchange shared by the whole suite. A test sets up faults or
    // running polls on the service, sends requests with Execute, and then compares both the
    // response object and the journal of what arrived. As the service outlives each test, SetUp
    // has to return it to a known state.
    class RestEmulatorTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { s_exchange = new EmulatorExchange(); }
        static void TearDownTestSuite()
        {
            delete s_exchange;
            // Cleared so that the static pointer does not go on pointing at the deleted exchange.
            s_exchange = nullptr;
        }
        void SetUp() override
        {
            // Leftover faults would fail the next test's calls, and leftover journal entries would
            // upset the exact call counts and the use of calls[0] for a test's first request.
            Service().ClearFaults();
            Service().ClearJournal();
            Service().SetRunningPolls(0);
        }

        static Drovo::Emulator::Emulator& Service() { return s_exchange->Service(); }
        // Returns or throws whatever the exchange does; tests that expect an error wrap this call
        // in KeyOfError.
        static bool Execute(KHTTPRequest& io_request, KHTTPResponse& io_response)
        {
            return s_exchange->Execute(io_request, io_response);
        }

        // Hands out the entries by value, so a result held in a variable does not grow with later
        // requests. Calls that were answered with a fault are in it too, which is how the tests
        // count retries.
        static std::vector<JournalEntry> Calls(Route in_route) { return Service().Journal(in_route); }

        // Inserts a query job and returns its id.
        static std::string InsertJob(const std::string& in_sql)
        {
            KJobsInsertRequest request(nullptr, PROJECT);
            std::string jobId;
            // The id is chosen on this side, before sending, so a repeated insert names the same
            // job and the response can be checked against a known id.
            Drovo::Kevra::CreateUuidWithoutDashes(jobId);
            AutoPtr<KJobReference> reference(new KJobReference());
            reference->SetProjectId(PROJECT).SetJobId(jobId);
            request.GetRequestBody().SetJobReference(std::move(reference));
            AutoPtr<KJobConfigurationQuery> query(new KJobConfigurationQuery());
            query->SetQuery(in_sql).SetUseQueryCache(true).SetUseLegacySql(false).SetCreateSession(false);
            AutoPtr<KJobConfiguration> configuration(new KJobConfiguration());
            configuration->SetDryRun(false).SetQuery(std::move(query));
            request.GetRequestBody().SetConfiguration(std::move(configuration));
            KJobsInsertResponse response(nullptr, request);
            Execute(request, response);
            // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and
            // so cannot be used in a function that returns one.
            EXPECT_EQ(jobId, response.GetJobId());
            return jobId;
        }

        static EmulatorExchange* s_exchange;
    };

    EmulatorExchange* RestEmulatorTest::s_exchange = nullptr;
}

TEST_F(RestEmulatorTest, JobsQueryPostsItsBodyAndReadsTheJob)
{
    KJobsQueryRequest request(nullptr, PROJECT);
    // The order of these setters is the order of members in the body compared below.
    request.GetRequestBody()
        .SetQuery("SELECT 1 AS one")
        .SetDryRun(false)
        .SetMaxResults(100000)
        .SetUseLegacySql(false)
        .SetTimeoutMs(10000)
        .SetUseQueryCache(true)
        .SetCreateSession(true);
    KJobsQueryResponse response(nullptr, request);
    EXPECT_TRUE(Execute(request, response));

    EXPECT_FALSE(response.GetJobId().empty());
    EXPECT_EQ("US", response.GetLocation());
    EXPECT_TRUE(response.IsJobComplete());
    // The session id is there because the body asked for a session with SetCreateSession(true).
    EXPECT_FALSE(response.GetSessionId().empty());

    const std::vector<JournalEntry> calls = Calls(Route::JobsQuery);
    // Fatal on purpose: calls[0] below must not be read when nothing was recorded.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("POST", calls[0].method);
    EXPECT_EQ("/corvalyn/v2/projects/demo-project/queries", calls[0].path);
    // The extra parentheses keep the commas inside the braces from being taken by the preprocessor
    // as separators between macro arguments.
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}}), calls[0].query);
    EXPECT_EQ(R"({"query":"SELECT 1 AS one","dryRun":false,"maxResults":100000,"useLegacySql":false,)"
              R"("timeoutMs":10000,"useQueryCache":true,"createSession":true})",
              calls[0].body);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // header begins with "Bearer ". The token after it is not compared.
    EXPECT_EQ(0u, calls[0].Header("Authorization").rfind("Bearer ", 0));
    EXPECT_EQ("*/*", calls[0].Header("Content-Type"));
    EXPECT_EQ("gzip", calls[0].Header("Accept-Encoding"));
}

TEST_F(RestEmulatorTest, AnInsertedJobIsPolledToDoneThenReadAndCancelled)
{
    // The next two polls find the job still running and the third finds it done, which gives the
    // three states expected below.
    Service().SetRunningPolls(2);
    const std::string jobId = InsertJob("UPDATE `demo-project.demo.customers` SET name = name WHERE customer_id = 1");
    const std::vector<JournalEntry> inserts = Calls(Route::JobsInsert);
    ASSERT_EQ(1u, inserts.size());
    EXPECT_EQ("/corvalyn/v2/projects/demo-project/jobs", inserts[0].path);
    // The expected text is joined around the generated id. The quote just before the first closing
    // )" belongs to the JSON and opens the id; the one right after the next opening R"( closes it.
    EXPECT_EQ(
        R"({"jobReference":{"projectId":"demo-project","jobId":")" + jobId +
            R"("},"configuration":{"dryRun":false,"query":{"query":"UPDATE `demo-project.demo.customers` SET )"
            R"(name = name WHERE customer_id = 1","useQueryCache":true,"useLegacySql":false,"createSession":false}}})",
        inserts[0].body);

    KJobsGetQueryResultsRequest poll(PROJECT, jobId, nullptr);
    poll.SetMaxResults(100).SetTimeoutMs(10000).SetLocation("US");
    // One response object serves all the polls, so each answer has to replace the state of the one
    // before. A RUNNING left over from an earlier poll would show up in the list of states.
    KJobsGetQueryResultsResponse state(nullptr, poll);
    std::vector<std::string> states;
    do
    {
        Execute(poll, state);
        states.push_back(state.GetJobState().ToString());
    } while (!state.IsJobComplete() && (states.size() < 10));
    EXPECT_EQ((std::vector<std::string>{"RUNNING", "RUNNING", "DONE"}), states);
    const std::vector<JournalEntry> polls = Calls(Route::GetQueryResults);
    ASSERT_EQ(3u, polls.size());
    EXPECT_EQ("/corvalyn/v2/projects/demo-project/queries/" + jobId, polls[0].path);
    // prettyPrint comes first, then the parameters in the order in which they were set on the
    // request.
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}, {"maxResults", "100"}, {"timeoutMs", "10000"}, {"location", "US"}}),
              polls[0].query);
    // The count is text, not a number. It is 1 because the WHERE clause of the UPDATE picks a
    // single customer.
    EXPECT_EQ("1", state.GetNumDmlAffectedRows());

    KJobsGetRequest get(nullptr, PROJECT, jobId);
    get.SetLocation("US");
    KJobsGetResponse job(nullptr, get);
    // Reads the same job through another resource, which also gives the statement type; the row
    // count has to agree with the one from polling.
    Execute(get, job);
    EXPECT_EQ("UPDATE", job.GetStatementType().ToString());
    EXPECT_EQ("1", job.GetNumDmlAffectedRows());
    const std::vector<JournalEntry> gets = Calls(Route::JobsGet);
    ASSERT_EQ(1u, gets.size());
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}, {"location", "US"}}), gets[0].query);

    KJobsCancelRequest cancel(nullptr, PROJECT, jobId);
    cancel.SetLocation("US");
    // The plain response class is enough, as nothing is read from the answer to a cancel.
    KHTTPResponse cancelled(nullptr, cancel);
    Execute(cancel, cancelled);
    const std::vector<JournalEntry> cancels = Calls(Route::JobsCancel);
    ASSERT_EQ(1u, cancels.size());
    EXPECT_EQ("POST", cancels[0].method);
    EXPECT_EQ("/corvalyn/v2/projects/demo-project/jobs/" + jobId + "/cancel", cancels[0].path);
    // Unlike the other calls in this test, a cancel carries no prettyPrint parameter, only the
    // location.
    EXPECT_EQ((QueryPairs{{"location", "US"}}), cancels[0].query);
    EXPECT_TRUE(cancels[0].body.empty());
}

TEST_F(RestEmulatorTest, JobsInsertAfterARetriedServerErrorReportsTheCreatedJob)
{
    Fault fault;
    fault.status = 503;
    // With just the status filled in, the fault strikes a single call. The first insert gets the
    // 503 and the second goes through, so the journal shows two.
    Service().AddFault(Route::JobsInsert, fault);
    // The helper itself checks that the answer after the retry reports the id that was sent.
    const std::string jobId = InsertJob("SELECT 2");
    EXPECT_EQ(2u, Calls(Route::JobsInsert).size());
}

TEST_F(RestEmulatorTest, JobsGetAfterARetriedServerErrorSettlesItsAnswersOnce)
{
    const std::string jobId = InsertJob("SELECT 3 AS three");
    Fault fault;
    fault.status = 503;
    // Added after the insert and for another route, so only the reading of the job meets the 503.
    Service().AddFault(Route::JobsGet, fault);
    KJobsGetRequest get(nullptr, PROJECT, jobId);
    KJobsGetResponse job(nullptr, get);
    EXPECT_TRUE(Execute(get, job));
    EXPECT_EQ(2u, Calls(Route::JobsGet).size());
    EXPECT_EQ("SELECT", job.GetStatementType().ToString());
    const AutoPtr<KTableIdentifier> table = job.GetDestinationTable();
    // The query named no destination, so the table read here is one that the service assigned; its
    // project is known, its id only has to be present.
    EXPECT_EQ(PROJECT, table->GetProjectId());
    EXPECT_FALSE(table->GetTableId().empty());
}

TEST_F(RestEmulatorTest, APollThatOnlyMeetsServerErrorsFailsInsteadOfLookingDone)
{
    const std::string jobId = InsertJob("SELECT 4");
    Fault fault;
    fault.status = 503;
    // As many failures as the client makes attempts, so no attempt succeeds. With 4 the fifth poll
    // would get a real answer and no error would be raised.
    fault.times = 5;
    Service().AddFault(Route::GetQueryResults, fault);
    KJobsGetQueryResultsRequest poll(PROJECT, jobId, nullptr);
    poll.SetTimeoutMs(10000);
    KJobsGetQueryResultsResponse state(nullptr, poll);
    // The error must come out of Execute itself. A caller that loops on IsJobComplete would
    // otherwise have to judge the job by a response that never held a real answer.
    EXPECT_EQ("KHttpError", KeyOfError([&] { Execute(poll, state); }));
    EXPECT_EQ(5u, Calls(Route::GetQueryResults).size());
}

TEST_F(RestEmulatorTest, DatasetsArePagedToTheEnd)
{
    std::vector<std::string> all;
    std::string token;
    int pages = 0;
    do
    {
        KDatasetsListRequest request(nullptr, PROJECT);
        // On the first round the token is empty, and the journal shows that no pageToken parameter
        // is sent for it.
        request.SetMaxResults(1).SetPageToken(token);
        KDatasetsListResponse response(nullptr, request, drovo_wstring(""));
        Execute(request, response);
        std::vector<std::string> ids;
        response.ConsumeParsedDatasets(ids);
        all.insert(all.end(), ids.begin(), ids.end());
        // Carries the position to the next round, where a new request and a new response are
        // built. An empty token marks the last page.
        token = response.GetNextPageToken();
    } while (!token.empty() && (++pages < 10));
    EXPECT_EQ((std::vector<std::string>{"bench", "demo", "sales"}), all);
    const std::vector<JournalEntry> calls = Calls(Route::DatasetsList);
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("/corvalyn/v2/projects/demo-project/datasets", calls[0].path);
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}, {"maxResults", "1"}}), calls[0].query);
    // The token was set after maxResults, so it stands last in the query of the second call.
    EXPECT_EQ("pageToken", calls[1].query.back().first);
}

TEST_F(RestEmulatorTest, AListingCutShortByServerErrorsFails)
{
    Fault fault;
    fault.status = 500;
    // Lets the first listing call through and fails the five that follow, calls 2 to 6. The first
    // page thus arrives whole and the second meets a 500 on each attempt.
    fault.call = 2;
    fault.times = 5;
    Service().AddFault(Route::DatasetsList, fault);
    KDatasetsListRequest first(nullptr, PROJECT);
    first.SetMaxResults(1);
    KDatasetsListResponse page(nullptr, first, drovo_wstring(""));
    Execute(first, page);
    // Without a token the second request would ask for the first page again and the test would no
    // longer be about a listing cut short.
    ASSERT_FALSE(page.GetNextPageToken().empty());
    KDatasetsListRequest second(nullptr, PROJECT);
    second.SetMaxResults(1).SetPageToken(page.GetNextPageToken());
    KDatasetsListResponse failing(nullptr, second, drovo_wstring(""));
    // The failure has to be raised and not passed off as an empty page: an empty page has no next
    // token, so a paging loop would end there and return a partial list as if it were complete.
    EXPECT_EQ("KHttpError", KeyOfError([&] { Execute(second, failing); }));
}

TEST_F(RestEmulatorTest, ProjectsArePagedToTheEnd)
{
    KProjectsListResponse::Projects all;
    std::string token;
    int pages = 0;
    do
    {
        KProjectsListRequest request(nullptr);
        request.SetMaxResults(1).SetPageToken(token);
        KProjectsListResponse response(nullptr, request, drovo_wstring(""));
        Execute(request, response);
        KProjectsListResponse::Projects projects;
        response.ConsumeParsedProjects(projects);
        all.insert(all.end(), projects.begin(), projects.end());
        token = response.GetNextPageToken();
    } while (!token.empty() && (++pages < 10));
    ASSERT_EQ(2u, all.size());
    const std::pair<std::string, std::string> demo{"demo-project", "Demo Project"};
    // Searches for the pair of id and display name instead of comparing the whole list, so the
    // order of the projects does not matter.
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), demo));
    const std::vector<JournalEntry> calls = Calls(Route::ProjectsList);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("/corvalyn/v2/projects", calls[0].path);
}

TEST_F(RestEmulatorTest, TablesAreListedAndReadAsColumns)
{
    std::vector<KTableIdentifier> all;
    std::string token;
    int pages = 0;
    do
    {
        KTablesListRequest request(nullptr, PROJECT, "sales");
        request.SetMaxResults(1).SetPageToken(token);
        KTablesListResponse response(nullptr, request, 1, drovo_wstring(""));
        Execute(request, response);
        std::vector<KTableIdentifier> tables;
        response.ConsumeParsedTables(tables);
        all.insert(all.end(), tables.begin(), tables.end());
        token = response.GetNextPageToken();
    } while (!token.empty() && (++pages < 10));
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(2u, Calls(Route::TablesList).size());
    EXPECT_EQ("/corvalyn/v2/projects/demo-project/datasets/sales/tables", Calls(Route::TablesList)[0].path);

    Drovo::Kevra::KColumnHelper helper(nullptr, 1, 16384, true, false);
    KTablesGetRequest get(nullptr, PROJECT, "demo", "customers");
    KTablesGetResponse response(nullptr, get, drovo_wstring(""), helper);
    Execute(get, response);
    AutoPtr<KTableColumns> table;
    response.ConsumeParsedTable(table);
    // The table is dereferenced right below, so an empty pointer has to end the test here.
    ASSERT_TRUE(table);
    ASSERT_GT(table->m_columns->GetColumnCount(), 1);
    EXPECT_EQ("customer_id", table->m_columns->GetColumn(static_cast<std::uint16_t>(0))->GetName().GetAsUTF8());
    // at(0) throws if the call was not recorded, which gtest reports as a failure, where an index
    // past the end would be undefined.
    EXPECT_EQ("/corvalyn/v2/projects/demo-project/datasets/demo/tables/customers", Calls(Route::TablesGet).at(0).path);
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}}), Calls(Route::TablesGet).at(0).query);
}

TEST_F(RestEmulatorTest, RoutinesAreListedWithTheirArguments)
{
    Drovo::Kevra::KColumnHelper helper(nullptr, 1, 16384, true, false);
    KRoutinesListRequest request(nullptr, PROJECT, "sales");
    // More than a request will ask for: the journal below shows 5000 cut down to 1000.
    request.SetMaxResults(5000);
    // The routine name goes to the response and not to the request, so it does not appear in the
    // path or query that the journal records.
    KRoutinesListResponse response(nullptr, request.GetBaseURL(), request.GetEndpoint(), PROJECT, "sales", 1,
                                   drovo_wstring("refund_order"), helper, false);
    Execute(request, response);
    std::vector<KRoutineIdentifier> routines;
    response.ConsumeParsedRoutines(routines);
    ASSERT_EQ(1u, routines.size());
    // The values are read as text, so the numbers of parameters are compared as "3" and "2".
    EXPECT_EQ("1", routines[0].GetValue(PROCEDURE_TYPE));
    EXPECT_EQ("3", routines[0].GetValue(NUM_INPUT_PARAMS));
    EXPECT_EQ("2", routines[0].GetValue(NUM_OUTPUT_PARAMS));
    const std::vector<JournalEntry> calls = Calls(Route::RoutinesList);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("/corvalyn/v2/projects/demo-project/datasets/sales/routines", calls[0].path);
    EXPECT_EQ(
        (QueryPairs{{"prettyPrint", "false"}, {"readMask", "routineType,language,arguments"}, {"maxResults", "1000"}}),
        calls[0].query);
}

TEST_F(RestEmulatorTest, AScriptsChildrenAreListedPageByPage)
{
    const std::string parent = InsertJob("SELECT 1; SELECT 2; SELECT 3;");
    std::vector<KJobResultInfo> children;
    std::string token;
    int pages = 0;
    do
    {
        KJobsListRequest request(nullptr, PROJECT);
        request.AddQueryParameter("parentJobId", parent);
        request.AddQueryParameter("projection", "full");
        request.AddQueryParameter("maxResults", "1");
        // Parameters are added by hand here, so the first page has to leave out pageToken itself;
        // the expected query of calls[0] has none.
        if (!token.empty())
        {
            request.AddQueryParameter("pageToken", token);
        }
        KJobsListResponse response(nullptr, request);
        Execute(request, response);
        std::vector<KJobResultInfo> page = response.TakeRecords();
        // Puts each page in front of the earlier ones, so pages A, B, C end up as C, B, A. Only
        // the number of children is checked below, not their order.
        children.insert(children.begin(), page.begin(), page.end());
        token = response.GetNextPageToken();
    } while (!token.empty() && (++pages < 10));
    // On the last page the empty token ends the condition before ++pages is reached. Three pages
    // leave the counter at 2, and this step brings it to 3.
    ++pages;
    EXPECT_EQ(3u, children.size());
    EXPECT_EQ(3, pages);
    const std::vector<JournalEntry> calls = Calls(Route::JobsList);
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(
        (QueryPairs{{"prettyPrint", "false"}, {"parentJobId", parent}, {"projection", "full"}, {"maxResults", "1"}}),
        calls[0].query);
}

TEST_F(RestEmulatorTest, IdsArePercentEncodedAndRefusedIdsNeverLeave)
{
    // The id contains a colon and a space, two characters that need care in a URL path.
    KDatasetsListRequest request(nullptr, "example.com:odd project");
    KDatasetsListResponse response(nullptr, request, drovo_wstring(""));
    // Any error will do, since the point is that the request went out at all; what it asked for is
    // checked in the journal.
    EXPECT_FALSE(KeyOfError([&] { Execute(request, response); }).empty());
    const std::vector<JournalEntry> calls = Calls(Route::DatasetsList);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("/corvalyn/v2/projects/example.com:odd project/datasets", calls[0].path);

    // The check below covers the journal of all routes, so the listing call from above has to be
    // removed first.
    Service().ClearJournal();
    // Constructing the request is enough to raise the error; nothing is executed. The table id
    // would otherwise climb out of the dataset's path through its ../ parts.
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KTablesGetRequest(nullptr, PROJECT, "demo", "../../projects"); }));
    EXPECT_TRUE(Service().Journal().empty());
}

TEST_F(RestEmulatorTest, SubmissionsTranslateTheServicesRefusals)
{
    KJobsQueryRequest missing(nullptr, PROJECT);
    missing.GetRequestBody()
        .SetQuery("SELECT * FROM `demo-project.demo.missing`")
        .SetDryRun(false)
        .SetUseLegacySql(false);
    KJobsQueryResponse missingResponse(nullptr, missing);
    // The service's answer about an unknown table arrives under a message key of its own, not the
    // general KAPIErr.
    EXPECT_EQ("KTableNotFound", KeyOfError([&] { Execute(missing, missingResponse); }));

    KJobsInsertRequest large(nullptr, PROJECT);
    AutoPtr<KJobReference> reference(new KJobReference());
    std::string jobId;
    Drovo::Kevra::CreateUuidWithoutDashes(jobId);
    reference->SetProjectId(PROJECT).SetJobId(jobId);
    large.GetRequestBody().SetJobReference(std::move(reference));
    AutoPtr<KTableReference> destination(new KTableReference());
    // The dataset does not exist. Together with the permission for large results set below, this
    // gives an error about the result dataset and not one about a missing table in the query.
    destination->SetProjectId(PROJECT).SetDatasetId("nowhere").SetTableId("t1");
    AutoPtr<KJobConfigurationQuery> query(new KJobConfigurationQuery());
    query->SetQuery("SELECT 1").SetAllowLargeResults(true).SetWriteDisposition("WRITE_TRUNCATE");
    query->SetDestinationTable(std::move(destination));
    AutoPtr<KJobConfiguration> configuration(new KJobConfiguration());
    configuration->SetDryRun(false).SetQuery(std::move(query));
    large.GetRequestBody().SetConfiguration(std::move(configuration));
    KJobsInsertResponse largeResponse(nullptr, large);
    EXPECT_EQ("KLargeResultDatasetNotFound", KeyOfError([&] { Execute(large, largeResponse); }));
}

TEST_F(RestEmulatorTest, QuotaRefusalsOfASubmissionAreRetried)
{
    Fault fault;
    fault.status = 403;
    // The status is 403 here and in the second half of the test; the reason alone decides whether
    // the client tries again.
    fault.reason = "quotaExceeded";
    Service().AddFault(Route::JobsQuery, fault);
    KJobsQueryRequest request(nullptr, PROJECT);
    request.GetRequestBody().SetQuery("SELECT 5").SetDryRun(false).SetUseLegacySql(false);
    KJobsQueryResponse response(nullptr, request);
    EXPECT_TRUE(Execute(request, response));
    EXPECT_FALSE(response.GetJobId().empty());
    // One refused call and one that succeeded. The fault is used up by now, so the second half
    // starts without it.
    EXPECT_EQ(2u, Calls(Route::JobsQuery).size());

    Fault denied;
    denied.status = 403;
    denied.reason = "accessDenied";
    Service().AddFault(Route::JobsQuery, denied);
    KJobsQueryRequest refused(nullptr, PROJECT);
    refused.GetRequestBody().SetQuery("SELECT 6").SetDryRun(false).SetUseLegacySql(false);
    KJobsQueryResponse refusedResponse(nullptr, refused);
    // This fault also strikes only one call, so a second attempt would have succeeded. The raised
    // error therefore shows that accessDenied is not retried.
    EXPECT_EQ("KAPIErr", KeyOfError([&] { Execute(refused, refusedResponse); }));
}
