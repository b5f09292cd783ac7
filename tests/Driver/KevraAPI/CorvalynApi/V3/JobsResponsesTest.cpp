/*
 * Checks the job requests (path, query, body) and how the job responses read the service's
 * answers, with no network involved. A test builds a request, ties a response to it and passes
 * statuses and bodies in through Answer; KeyOfError gives the message key of the error raised, if
 * there is one. Where a retry is meant, the same response object takes several answers in a row,
 * so these tests also cover what one attempt may leave behind for the next.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGet.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsGetQueryResults.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsInsert.h"
#include "Driver/KevraAPI/CorvalynApi/V3/ResponseTestSupport.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Drovo::Kevra::CorvalynApi::V3;
using namespace DrovoTest;
using Drovo::Support::AutoPtr;

namespace
{
    // A jobs.insert request whose configuration writes to the large-results dataset of project p.
    void FillInsertBody(KJobsInsertRequest& io_request, bool in_dryRun, bool in_destination)
    {
        // The configuration is built from the inside out, since each part is moved into its parent
        // and can't be filled through the local pointer afterwards.
        AutoPtr<KJobConfigurationQuery> query(new KJobConfigurationQuery());
        query->SetQuery("SELECT 1");
        if (in_destination)
        {
            // Dataset big of project p is the name the error cases look for: a not-found message
            // about p:big means something else when the request itself writes there.
            AutoPtr<KTableReference> table(new KTableReference());
            table->SetProjectId("p").SetDatasetId("big").SetTableId("t1");
            query->SetDestinationTable(std::move(table));
        }
        AutoPtr<KJobConfiguration> configuration(new KJobConfiguration());
        configuration->SetDryRun(in_dryRun).SetQuery(std::move(query));
        io_request.GetRequestBody().SetConfiguration(std::move(configuration));
    }

    std::string NotFoundBody(const std::string& in_message)
    {
        // The message goes into both the error and its first record, so a test using this body
        // does not depend on which of the two is searched. It is pasted in unescaped and must not
        // hold quotes or backslashes.
        return R"({"error":{"code":404,"message":")" + in_message + R"(","errors":[{"reason":"notFound","message":")" +
               in_message + R"("}]}})";
    }

    std::string ErrorBody(int in_code, const std::string& in_reason, const std::string& in_message)
    {
        // Same shape as NotFoundBody with a free code and reason. The code in the body is separate
        // from the HTTP status given to Answer, so callers have to pass matching values.
        return R"({"error":{"code":)" + std::to_string(in_code) + R"(,"message":")" + in_message +
               R"(","errors":[{"reason":")" + in_reason + R"(","message":")" + in_message + R"("}]}})";
    }
}

TEST(JobsResponsesTest, GetQueryResultsRequestsCarryOnlyTheParametersSet)
{
    KJobsGetQueryResultsRequest request("p1", "j1", nullptr);
    // A maximum of 0, an empty location and an empty page token count as not set and stay out of
    // the query.
    request.SetTimeoutMs(10000).SetMaxResults(0).SetLocation("").SetPageToken("");
    EXPECT_EQ("projects/p1/queries/j1", request.GetApiEndpoint());
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}, {"timeoutMs", "10000"}}), PairsOf(request));

    KJobsGetQueryResultsRequest page("p1", "j1", nullptr);
    // A timeout of 0 is sent, unlike a maximum of 0, so the two setters must not share one rule
    // for zero.
    page.SetTimeoutMs(0).SetMaxResults(5).SetPageToken("tok").SetLocation("EU");
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"},
                          {"timeoutMs", "0"},
                          {"maxResults", "5"},
                          {"pageToken", "tok"},
                          {"location", "EU"}}),
              PairsOf(page));
}

TEST(JobsResponsesTest, GetQueryResultsStateFollowsJobComplete)
{
    struct Case
    {
        const char* body;
        bool complete;
    };
    // A missing jobComplete means done, but a member that is present has to be the boolean true:
    // the text "true" and null both leave the job running.
    const Case cases[] = {
        {R"({"jobComplete":false})", false},  {R"({"jobComplete":true})", true},  {R"({})", true},
        {R"({"jobComplete":"true"})", false}, {R"({"jobComplete":null})", false},
    };
    for (const Case& c : cases)
    {
        KJobsGetQueryResultsRequest request("p", "j", nullptr);
        KJobsGetQueryResultsResponse response(nullptr, request);
        Answer(response, 200, c.body);
        EXPECT_EQ(c.complete, response.IsJobComplete()) << c.body;
        EXPECT_EQ(c.complete ? "DONE" : "RUNNING", response.GetJobState().ToString()) << c.body;
    }
}

TEST(JobsResponsesTest, GetQueryResultsReadsTheAffectedRowText)
{
    KJobsGetQueryResultsRequest request("p", "j", nullptr);
    KJobsGetQueryResultsResponse response(nullptr, request);
    Answer(response, 200, R"({"numDmlAffectedRows":"42"})");
    EXPECT_EQ("42", response.GetNumDmlAffectedRows());
    const KDmlStatistics stats = response.GetDmlStats();
    // An answer without dmlStats gives three empty texts and no error.
    EXPECT_TRUE(stats.m_deletedRowCount.empty() && stats.m_insertedRowCount.empty() && stats.m_updatedRowCount.empty());
}

// A page of rows is counted, not built into the document: the document keeps every other member
// ("rows" an empty array), and the answer's text stays whole for the fetcher.
TEST(JobsResponsesTest, ResultPagesKeepTheirRowsAsTextAndCountThem)
{
    struct Case
    {
        const char* body;
        // -1 says the answer has no top-level rows array; 0 is an array that is there but empty.
        std::int64_t rows;
    };
    // The first page holds three rows, with nested records and a repeated value inside them and a
    // schema field called rows after them; just the three outer elements count. A rows array
    // inside another member, or a rows member that is a text, gives -1.
    const Case cases[] = {
        {R"({"totalRows":"3","pageToken":"t","rows":[{"f":[{"v":"1"},{"v":null}]},{"f":[{"v":{"f":[{"v":"a"}]}}]},)"
         R"({"f":[{"v":[{"v":"x"},{"v":"y"}]}]}],"schema":{"fields":[{"name":"rows","type":"RECORD","fields":[]}]},)"
         R"("jobComplete":true})",
         3},
        {R"({"rows":[],"totalRows":"0","jobComplete":true})", 0},
        {R"({"totalRows":"0","jobComplete":true,"x":{"rows":[1,2]}})", -1},
        {R"({"rows":"none","jobComplete":true})", -1},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.body);
        KJobsGetQueryResultsRequest request("p", "j", nullptr);
        KJobsGetQueryResultsResponse response(nullptr, request);
        ASSERT_TRUE(response.KeepsRowsAsText());
        Answer(response, 200, each.body);
        ASSERT_FALSE(response.HasParseError());
        EXPECT_EQ(each.rows, response.GetRowCount());
        EXPECT_TRUE(response.IsJobComplete());
        const auto& document = response.GetDocument();
        if (each.rows >= 0)
        {
            // Readers of the document still find an array here, though an empty one, so the number
            // of rows has to come from GetRowCount.
            ASSERT_TRUE(document["rows"].IsArray());
            EXPECT_EQ(0u, document["rows"].Size());
        }
        // The text must match byte for byte, because the row values are no longer in the document.
        EXPECT_EQ(each.body, response.TakeBodyText());
    }
    // A jobs.query answer carries the first page the same way; the members around the rows are read.
    KJobsQueryRequest query(nullptr, "p");
    // Here the rows stand in the middle of the answer, so reading has to pick up again after the
    // array for the schema, the total and jobComplete.
    KJobsQueryResponse answer(nullptr, query);
    ASSERT_TRUE(answer.KeepsRowsAsText());
    Answer(answer, 200,
           R"({"jobReference":{"projectId":"p","jobId":"j1","location":"EU"},"rows":[{"f":[{"v":"1"}]},{"f":[{"v":"2"}]}],)"
           R"("schema":{"fields":[{"name":"rows","type":"INT64"}]},"totalRows":"2","jobComplete":true})");
    EXPECT_EQ(2, answer.GetRowCount());
    EXPECT_EQ("j1", answer.GetJobId());
    EXPECT_EQ("EU", answer.GetLocation());
    EXPECT_TRUE(answer.IsJobComplete());
    // This rows is a value in the schema and not the member of that name, so it must survive as it
    // is.
    EXPECT_STREQ("rows", answer.GetDocument()["schema"]["fields"][0]["name"].GetString());
    EXPECT_STREQ("2", answer.GetDocument()["totalRows"].GetString());
}

TEST(JobsResponsesTest, ACutResultPageIsAParseErrorWithoutARowCount)
{
    KJobsGetQueryResultsRequest request("p", "j", nullptr);
    KJobsGetQueryResultsResponse response(nullptr, request);
    // The test does not fix which attempt raises the error: a cut answer may be asked for again
    // first, and one of five identical answers has to end in the exception.
    EXPECT_THROW(
        {
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                Answer(response, 200, R"({"totalRows":"2","rows":[{"f":[{"v":"1"}]},{"f":[)");
            }
        },
        Drovo::Support::ErrorException);
    EXPECT_TRUE(response.HasParseError());
    // One full row came before the cut, yet no partial count of 1 may be reported, or a caller
    // could take the page for a short one.
    EXPECT_EQ(-1, response.GetRowCount());
}

TEST(JobsResponsesTest, APollAnsweredOnlyWithServerErrorsIsNeverTakenAsDone)
{
    KJobsGetQueryResultsRequest request("p", "j", nullptr);
    KJobsGetQueryResultsResponse response(nullptr, request);
    // Puts the job into the running state first. An answer without jobComplete reads as done, so
    // an error body handled like an ordinary answer could end the poll too early.
    Answer(response, 200, R"({"jobComplete":false})");
    // Four server errors are accepted as retryable and the fifth, after the loop, is raised as
    // KHttpError. The job must still read as running at each step.
    for (int attempt = 1; attempt < 5; ++attempt)
    {
        Answer(response, 503, ERROR_BODY_503);
        ASSERT_TRUE(response.ShouldRetry());
        EXPECT_FALSE(response.IsJobComplete());
    }
    EXPECT_EQ("KHttpError", KeyOfError([&] { Answer(response, 503, ERROR_BODY_503); }));
    EXPECT_FALSE(response.IsJobComplete());
}

TEST(JobsResponsesTest, JobsInsertAfterARetriedErrorIsASuccess)
{
    KJobsInsertRequest request(nullptr, "p");
    FillInsertBody(request, false, false);
    KJobsInsertResponse response(nullptr, request);
    Answer(response, 503, ERROR_BODY_503);
    ASSERT_TRUE(response.ShouldRetry());
    // Goes to the same response object as the 503, so the earlier error and its wish for a retry
    // have to be cleared.
    Answer(response, 200,
           R"({"jobReference":{"projectId":"p","jobId":"cvOdbcJob_1","location":"EU"},)"
           R"("statistics":{"sessionInfo":{"sessionId":"s1"},"query":{"statementType":"SCRIPT"}}})");
    EXPECT_FALSE(response.ShouldRetry());
    EXPECT_EQ("cvOdbcJob_1", response.GetJobId());
    EXPECT_EQ("EU", response.GetLocation());
    EXPECT_EQ("s1", response.GetSessionId());
    EXPECT_TRUE(response.IsScript());
    // The insert answer carries no state, and a job that has just been created reads as running
    // until a later answer says otherwise.
    EXPECT_FALSE(response.IsJobComplete());
    EXPECT_EQ("RUNNING", response.GetJobState().ToString());
}

TEST(JobsResponsesTest, JobsInsertWithoutAJobIdFails)
{
    KJobsInsertRequest request(nullptr, "p");
    FillInsertBody(request, false, false);
    KJobsInsertResponse response(nullptr, request);
    // A 200 is not enough: without a job id the caller would have nothing to ask about later, so
    // the answer is turned into an error.
    EXPECT_EQ("KAPIErr", KeyOfError([&] { Answer(response, 200, R"({"jobReference":{}})"); }));
}

TEST(JobsResponsesTest, ADryRunAnswerIsNotRead)
{
    KJobsInsertRequest request(nullptr, "p");
    // The same lack of a job id that raises KAPIErr for a real insert is accepted here, because
    // the request is marked as a dry run. The response therefore depends on the request it was
    // built with.
    FillInsertBody(request, true, false);
    KJobsInsertResponse response(nullptr, request);
    Answer(response, 200, R"({"statistics":{}})");
    EXPECT_TRUE(response.GetJobId().empty());
    EXPECT_TRUE(response.GetSessionId().empty());
}

TEST(JobsResponsesTest, JobsInsertTranslatesServiceErrors)
{
    struct Case
    {
        bool destination;
        int status;
        std::string body;
        const char* key;
    };
    // The status alone does not choose the key. A message naming both a table and a dataset gives
    // the table error. Not found p:big becomes KLargeResultDatasetNotFound just when the request's
    // destination is that dataset; without a destination, or with p:other in the message, it stays
    // KDatasetNotFound. For 400 the reason decides: invalidQuery has its own key, badRequest falls
    // back to KHttpError.
    const Case cases[] = {
        {false, 404, NotFoundBody("Not found: Table p:d.t was not found; Not found: Dataset p:d"), "KTableNotFound"},
        {true, 404, NotFoundBody("Not found: Dataset p:big"), "KLargeResultDatasetNotFound"},
        {false, 404, NotFoundBody("Not found: Dataset p:big"), "KDatasetNotFound"},
        {true, 404, NotFoundBody("Not found: Dataset p:other"), "KDatasetNotFound"},
        {false, 404, NotFoundBody("Not found: Job"), "KHttpError"},
        {false, 400, ErrorBody(400, "invalidQuery", "Syntax error"), "KInvalidQuery"},
        {false, 400, ErrorBody(400, "badRequest", "bad"), "KHttpError"},
        {false, 403, ErrorBody(403, "accessDenied", "denied"), "KAPIErr"},
        {false, 401, ErrorBody(401, "authError", "expired"), "KHttpError"},
    };
    for (const Case& c : cases)
    {
        KJobsInsertRequest request(nullptr, "p");
        FillInsertBody(request, false, c.destination);
        KJobsInsertResponse response(nullptr, request);
        EXPECT_EQ(c.key, KeyOfError([&] { Answer(response, c.status, c.body); })) << c.body;
    }
}

TEST(JobsResponsesTest, AccessDeniedIsASyntaxOrAccessError)
{
    KJobsQueryRequest request(nullptr, "p");
    KJobsQueryResponse response(nullptr, request);
    try
    {
        Answer(response, 403, ErrorBody(403, "accessDenied", "denied"));
        // Reached when nothing was thrown; FAIL records the failure and leaves the test, so a
        // missing exception can't pass unnoticed.
        FAIL();
    }
    catch (const Drovo::Support::ErrorException& e)
    {
        // Applications see this state, so it is checked apart from the message key. The service's
        // own message travels as the first parameter.
        EXPECT_EQ(Drovo::Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, e.GetDiagState());
        EXPECT_EQ("denied", e.GetParameterTexts().at(0).GetAsUTF8());
    }
}

TEST(JobsResponsesTest, QuotaAndRateLimitsAreRetried)
{
    // These share status 403 with accessDenied, which is raised at once, so the reason in the body
    // has to tell a passing limit from a lasting refusal.
    for (const char* reason : {"quotaExceeded", "rateLimitExceeded"})
    {
        KJobsQueryRequest request(nullptr, "p");
        KJobsQueryResponse response(nullptr, request);
        Answer(response, 403, ErrorBody(403, reason, "slow down"));
        EXPECT_TRUE(response.ShouldRetry()) << reason;
        // The second answer shows that the response is usable again after the limit, with the job
        // id and completion taken from the new body.
        Answer(response, 200, R"({"jobReference":{"jobId":"j2"},"jobComplete":true})");
        EXPECT_EQ("j2", response.GetJobId());
        EXPECT_TRUE(response.IsJobComplete());
    }
}

TEST(JobsResponsesTest, JobsQueryReadsCompletionSessionAndDmlCounts)
{
    KJobsQueryRequest request(nullptr, "p");
    KJobsQueryResponse response(nullptr, request);
    Answer(response, 200,
           R"({"jobReference":{"jobId":"j","location":"US"},"sessionInfo":{"sessionId":"s"},)"
           R"("numDmlAffectedRows":"7","dmlStats":{"insertedRowCount":"7"}})");
    EXPECT_EQ("j", response.GetJobId());
    EXPECT_EQ("US", response.GetLocation());
    EXPECT_EQ("s", response.GetSessionId());
    // This body has no jobComplete, and for jobs.query that means not done, the opposite of what
    // jobs.getQueryResults makes of the same gap.
    EXPECT_FALSE(response.IsJobComplete());
    EXPECT_EQ("7", response.GetNumDmlAffectedRows());
    const KDmlStatistics stats = response.GetDmlStats();
    // A count the service left out stays an empty text and is not turned into "0", so callers can
    // tell unknown from none.
    EXPECT_EQ("", stats.m_deletedRowCount);
    EXPECT_EQ("7", stats.m_insertedRowCount);
    EXPECT_EQ("", stats.m_updatedRowCount);
}

TEST(JobsResponsesTest, JobsQuerySearchesTheRecordMessageForNotFound)
{
    struct Case
    {
        std::string body;
        const char* key;
    };
    // The useful text stands in the error's own message while the record below it says just x, so
    // looking at the record alone would miss it. A body that is not JSON falls back to the plain
    // HTTP error.
    const Case cases[] = {
        {R"({"error":{"code":404,"message":"Not found: Dataset p:d","errors":[{"reason":"notFound","message":"x"}]}})",
         "KDatasetNotFound"},
        {R"({"error":{"code":404,"message":"Not found: Table p:d.t","errors":[{"reason":"notFound","message":"x"}]}})",
         "KTableNotFound"},
        {"<html>gone</html>", "KHttpError"},
    };
    for (const Case& c : cases)
    {
        KJobsQueryRequest request(nullptr, "p");
        KJobsQueryResponse response(nullptr, request);
        EXPECT_EQ(c.key, KeyOfError([&] { Answer(response, 404, c.body); })) << c.body;
    }
}

TEST(JobsResponsesTest, JobsQueryTreatsANoContentAnswerAsAFailure)
{
    KJobsQueryRequest request(nullptr, "p");
    KJobsQueryResponse response(nullptr, request);
    // 204 is a success status, but it brings neither a job id nor rows, so it has to be raised
    // instead of passing as an empty result.
    EXPECT_EQ("KQueryExecFail", KeyOfError([&] { Answer(response, 204, ""); }));
}

TEST(JobsResponsesTest, JobsGetSettlesItsPromisesOnlyForTheFinalAnswer)
{
    KJobsGetRequest request(nullptr, "p", "j");
    KJobsGetResponse response(nullptr, request);
    // Had this attempt settled the stored results, the getters below would give its error and not
    // the values of the 200 that follows.
    Answer(response, 503, ERROR_BODY_503);
    ASSERT_TRUE(response.ShouldRetry());
    Answer(
        response, 200,
        R"({"configuration":{"query":{"destinationTable":{"projectId":"x","datasetId":"d","tableId":"t"}}},)"
        R"("statistics":{"query":{"statementType":"UPDATE","numDmlAffectedRows":"7","dmlStats":{"insertedRowCount":"7"}},)"
        R"("scriptStatistics":{"evaluationKind":"EXPRESSION"}}})");
    const AutoPtr<Drovo::Kevra::MetadataEngine::V1::KTableIdentifier> table = response.GetDestinationTable();
    // The answer says project x, but the result carries p, the project of the request. Dataset and
    // table do come from the answer.
    EXPECT_EQ("p", table->GetProjectId());
    EXPECT_EQ("d", table->GetDatasetId());
    EXPECT_EQ("t", table->GetTableId());
    EXPECT_EQ("7", response.GetNumDmlAffectedRows());
    EXPECT_EQ("7", response.GetDmlStats().m_insertedRowCount);
    // The statistics can be read more than once, unlike the destination table, which is handed
    // over a single time.
    EXPECT_EQ("", response.GetDmlStats().m_deletedRowCount);
    EXPECT_TRUE(response.IsExpressionEvaluation());
    EXPECT_EQ("UPDATE", response.GetStatementType().ToString());
}

TEST(JobsResponsesTest, JobsGetStoresMissingAnswersAsErrors)
{
    KJobsGetRequest request(nullptr, "p", "j");
    KJobsGetResponse response(nullptr, request);
    // Neither a destination table nor a row count is in this answer. Answer itself goes through;
    // each gap is stored and comes out as an exception from the getter that needs it.
    Answer(response, 200,
           R"({"statistics":{"query":{"statementType":"SELECT"},"scriptStatistics":{"evaluationKind":"STATEMENT"}}})");
    try
    {
        response.GetDestinationTable();
        FAIL();
    }
    catch (const Drovo::Support::ErrorException& e)
    {
        EXPECT_EQ("KJSONParsingFailedGeneral", e.GetMessage().GetMessageKey().GetAsUTF8());
        EXPECT_EQ("Error retrieving result schema/table", e.GetParameterTexts().at(0).GetAsUTF8());
    }
    try
    {
        response.GetNumDmlAffectedRows();
        FAIL();
    }
    catch (const Drovo::Support::ErrorException& e)
    {
        EXPECT_EQ("Unable to find number of affected DML rows.", e.GetParameterTexts().at(0).GetAsUTF8());
    }
    // A missing table or count does not spoil the other results: the evaluation kind is still
    // readable and STATEMENT is not an expression.
    EXPECT_FALSE(response.IsExpressionEvaluation());
}

TEST(JobsResponsesTest, ExportJobsReportTheirRowCount)
{
    struct Case
    {
        const char* statistics;
        const char* rows;
    };
    // The export's row count is reported through the getter for affected rows. Without a count the
    // text is 18446744073709551615, which is -1 seen as an unsigned 64-bit number, so callers must
    // treat it as unknown and not as a real total.
    const Case cases[] = {
        {R"({"statementType":"EXPORT_DATA","exportDataStatistics":{"rowCount":"100"}})", "100"},
        {R"({"statementType":"EXPORT_DATA","exportDataStatistics":{}})", "18446744073709551615"},
    };
    for (const Case& c : cases)
    {
        KJobsGetRequest request(nullptr, "p", "j");
        KJobsGetResponse response(nullptr, request);
        Answer(response, 200, std::string(R"({"statistics":{"query":)") + c.statistics + "}}");
        EXPECT_EQ(c.rows, response.GetNumDmlAffectedRows());
    }
}

TEST(JobsResponsesTest, AStatementTypeNewerThanTheDriverReadsAsUnknown)
{
    KJobsGetRequest request(nullptr, "p", "j");
    KJobsGetResponse response(nullptr, request);
    // TELEPORT is no known statement type. It must not fail the whole answer, since the row count
    // next to it is still good.
    Answer(response, 200, R"({"statistics":{"query":{"statementType":"TELEPORT","numDmlAffectedRows":"4"}}})");
    EXPECT_EQ("UNKNOWN", response.GetStatementType().ToString());
    EXPECT_EQ("4", response.GetNumDmlAffectedRows());
}

TEST(JobsResponsesTest, JobsGetAndCancelPaths)
{
    KJobsGetRequest get(nullptr, "p", "j");
    get.SetLocation("EU");
    EXPECT_EQ("projects/p/jobs/j", get.GetApiEndpoint());
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}, {"location", "EU"}}), PairsOf(get));

    KJobsCancelRequest cancel(nullptr, "p", "j");
    EXPECT_EQ("projects/p/jobs/j/cancel", cancel.GetApiEndpoint());
    // Cancel takes no parameters, not even prettyPrint, and posts an empty body.
    EXPECT_TRUE(PairsOf(cancel).empty());
    EXPECT_EQ(Drovo::DriverSupport::HTTP_REQUEST_POST, cancel.GetRequestType());
    EXPECT_TRUE(cancel.GetBody().empty());
}

TEST(JobsResponsesTest, RequestsRefuseIdsThatLeaveTheirSegment)
{
    // The constructors refuse such ids, so no request object with a bad path can exist. Pasted
    // into the path, "../j" would climb a level, "?" would start the query and "#" the fragment.
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KJobsGetRequest(nullptr, "p", "../j"); }));
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KJobsCancelRequest(nullptr, "p?x=1", "j"); }));
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KJobsInsertRequest(nullptr, "p#f"); }));
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KJobsGetQueryResultsRequest("p", "..", nullptr); }));
    // A colon is legal in a project id, so it is encoded as %3A and not refused.
    EXPECT_EQ("projects/example.com%3Ap/queries", KJobsQueryRequest(nullptr, "example.com:p").GetApiEndpoint());
}

TEST(JobsResponsesTest, BodiesAreWrittenOnceAndLogged)
{
    KJobsQueryRequest request(nullptr, "p");
    request.GetRequestBody().SetQuery("SELECT 1");
    // The first GetBody fixes the text. SELECT 2 set afterwards changes nothing that is sent, so a
    // request must be filled in completely before its body is first read.
    const std::string first = request.GetBody();
    request.GetRequestBody().SetQuery("SELECT 2");
    EXPECT_EQ(R"({"query":"SELECT 1"})", first);
    EXPECT_EQ(first, request.GetBody());
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}}), PairsOf(request));
    EXPECT_EQ(Drovo::DriverSupport::HTTP_REQUEST_POST, request.GetRequestType());
}

TEST(JobsResponsesTest, AnotherThreadWaitsForTheDestinationTable)
{
    KJobsGetRequest request(nullptr, "p", "j");
    KJobsGetResponse response(nullptr, request);
    std::string tableId;
    // The taker may ask before the answer is there, and then has to wait inside
    // GetDestinationTable. If it starts late it finds the table ready, so both timings give the
    // same result.
    std::thread taker([&] { tableId = response.GetDestinationTable()->GetTableId(); });
    Answer(response, 200, R"({"configuration":{"query":{"destinationTable":{"datasetId":"d","tableId":"t"}}}})");
    // The join has to come before tableId is read, as the other thread writes it without a lock.
    taker.join();
    EXPECT_EQ("t", tableId);
    // The taker already received the table, and a second request for it throws instead of
    // returning an empty pointer.
    EXPECT_THROW(response.GetDestinationTable(), std::exception);
}
