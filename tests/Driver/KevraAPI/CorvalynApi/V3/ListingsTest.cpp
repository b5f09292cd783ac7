/*
 * Checks the listing calls for datasets, projects, tables, routines and jobs, along with the
 * single-table and dataset-insert calls. A request yields its path and query; a response is given
 * a page through Answer and then emptied by a Consume or Take method, with the next page token
 * read beside it. The restriction text given to many of the responses keeps just the entries that
 * match it exactly. The later tests deal with job listings, where order, transactions and failed
 * children decide which records remain.
 */
#include "DSI/Results/DSIColumn.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KDatasets.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KJobsList.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KProjects.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KRoutines.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KTables.h"
#include "Driver/KevraAPI/CorvalynApi/V3/ResponseTestSupport.h"
#include "TestSupport/LineLogger.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Drovo::Kevra::CorvalynApi::V3;
using namespace Drovo::Kevra::MetadataEngine::V1;
using namespace DrovoTest;
using Drovo::Kevra::KColumnHelper;
using Drovo::Support::drovo_wstring;

namespace
{
    std::vector<std::string> TableIds(const std::vector<KTableIdentifier>& in_tables)
    {
        std::vector<std::string> ids;
        for (const KTableIdentifier& t : in_tables)
        {
            ids.push_back(t.GetTableId());
        }
        return ids;
    }

    std::vector<std::string> JobIds(const std::vector<KJobResultInfo>& in_records)
    {
        std::vector<std::string> ids;
        for (const KJobResultInfo& r : in_records)
        {
            ids.push_back(r.m_jobId);
        }
        return ids;
    }

    std::string Job(const std::string& in_id, const std::string& in_query, const std::string& in_status = "{}")
    {
        // Query and status are pasted in as raw JSON objects, so callers must pass valid ones. The
        // default status {} stands for a job without an error.
        return R"({"jobReference":{"jobId":")" + in_id + R"(","location":"EU"},"status":)" + in_status +
               R"(,"statistics":{"query":)" + in_query + "}}";
    }

    // Has both a message and a reason. A failed job whose errorResult lacks the reason is a
    // parsing error of its own further down.
    const std::string FAILED = R"({"errorResult":{"message":"boom","reason":"invalidQuery"}})";
}

TEST(ListingsTest, DatasetRequestsAndPages)
{
    KDatasetsListRequest request(nullptr, "p");
    request.SetMaxResults(1).SetPageToken("");
    EXPECT_EQ("projects/p/datasets", request.GetApiEndpoint());
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}, {"maxResults", "1"}}), PairsOf(request));
    // Setting the project again rebuilds the path and does not add to it.
    request.SetProjectId("p");
    EXPECT_EQ("projects/p/datasets", request.GetApiEndpoint());
    // The setter reports an empty project as KAPIErr, while an id with a slash gives
    // KInvalidResourceId from the same setter.
    EXPECT_EQ("KAPIErr", KeyOfError([&] { request.SetProjectId(""); }));

    // Five entries, of which two have no dataset id, one with an empty reference and one with
    // none. They are passed over without failing the page, which leaves a, b and c.
    const char* page =
        R"({"nextPageToken":"n","datasets":[{"datasetReference":{"datasetId":"a"}},{"datasetReference":{}},)"
        R"({"id":"x"},{"datasetReference":{"datasetId":"b"}},{"datasetReference":{"datasetId":"c"}}]})";
    struct Case
    {
        const char* filter;
        std::vector<std::string> ids;
    };
    // An empty filter lets everything through. Otherwise the match is exact and case-sensitive, so
    // B finds nothing although b is there.
    const Case cases[] = {{"", {"a", "b", "c"}}, {"b", {"b"}}, {"B", {}}};
    for (const Case& c : cases)
    {
        KDatasetsListResponse response(nullptr, request, drovo_wstring(c.filter));
        Answer(response, 200, page);
        // The old entry has to be gone afterwards: the method replaces the content of the vector
        // and does not append to it.
        std::vector<std::string> ids{"stale"};
        response.ConsumeParsedDatasets(ids);
        EXPECT_EQ(c.ids, ids) << c.filter;
        EXPECT_EQ("n", response.GetNextPageToken());
    }

    KDatasetsListResponse last(nullptr, request, drovo_wstring(""));
    Answer(last, 200, R"({"datasets":[]})");
    EXPECT_TRUE(last.GetNextPageToken().empty());
}

TEST(ListingsTest, DatasetInsertPostsTheBody)
{
    KDatasetsInsertRequest request(nullptr, "p");
    request.GetRequestBody().SetDefaultTableExpirationMs(3600000);
    request.GetRequestBody().SetDatasetReference(
        Drovo::Support::AutoPtr<KDatasetReference>(new KDatasetReference("p", "_cvodbc_temp_tables")));
    EXPECT_EQ("projects/p/datasets", request.GetApiEndpoint());
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}}), PairsOf(request));
    // The 64-bit expiration goes out as a JSON text, not a number. The comparison also fixes the
    // order of the members, which here is the order in which they were set.
    EXPECT_EQ(
        R"({"defaultTableExpirationMs":"3600000","datasetReference":{"projectId":"p","datasetId":"_cvodbc_temp_tables"}})",
        request.GetBody());
}

TEST(ListingsTest, ProjectPagesNeedIdAndFriendlyName)
{
    KProjectsListRequest request(nullptr);
    // For projects a maximum of 0 is left out of the query; the tables request below sends it as
    // 0.
    request.SetMaxResults(0).SetPageToken("");
    EXPECT_EQ("projects", request.GetApiEndpoint());
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}}), PairsOf(request));

    // p3 has no friendly name and is dropped. p1 and P1 differ in case alone and stay two
    // projects, so the restricted listing returns just one of them.
    const char* page =
        R"({"projects":[{"id":"p1","friendlyName":"One"},{"id":"P1","friendlyName":"Two"},{"id":"p3"}]})";
    KProjectsListResponse all(nullptr, request, drovo_wstring(""));
    Answer(all, 200, page);
    KProjectsListResponse::Projects projects;
    all.ConsumeParsedProjects(projects);
    EXPECT_EQ((KProjectsListResponse::Projects{{"p1", "One"}, {"P1", "Two"}}), projects);

    KProjectsListResponse restricted(nullptr, request, drovo_wstring("p1"));
    Answer(restricted, 200, page);
    // Reuses the list filled above, so it also shows that two old entries give way to the single
    // new one.
    restricted.ConsumeParsedProjects(projects);
    EXPECT_EQ((KProjectsListResponse::Projects{{"p1", "One"}}), projects);

    KProjectsListResponse tokenOnly(nullptr, request, drovo_wstring(""));
    Answer(tokenOnly, 200, R"({"nextPageToken":"t2"})");
    EXPECT_EQ("t2", tokenOnly.GetNextPageToken());
    // IsBodyEmpty is true although the body has text: it tells of a missing project list. The
    // token has to be looked at separately, or the listing would stop too early.
    EXPECT_TRUE(tokenOnly.IsBodyEmpty());
    // A second answer on the same response must clear the token t2 of the first.
    Answer(tokenOnly, 200, R"({})");
    EXPECT_TRUE(tokenOnly.GetNextPageToken().empty());
}

TEST(ListingsTest, TablePagesKeepKnownTypesAndDropViewsOfTheOtherDialect)
{
    KTablesListRequest request(nullptr, "p", "d");
    request.SetMaxResults(0).SetPageToken("");
    EXPECT_EQ("projects/p/datasets/d/tables", request.GetApiEndpoint());
    EXPECT_EQ((QueryPairs{{"prettyPrint", "false"}, {"maxResults", "0"}}), PairsOf(request));

    // An entry without a type counts as a table. anyView does not say which dialect it uses and is
    // kept for both. The last two entries have no table id and are dropped, one despite a valid
    // type.
    const char* page = R"({"tables":[{"tableReference":{"tableId":"plain"}},)"
                       R"({"tableReference":{"tableId":"odd"},"type":"WORMHOLE"},)"
                       R"({"tableReference":{"tableId":"legacyView"},"type":"VIEW","view":{"useLegacySql":true}},)"
                       R"({"tableReference":{"tableId":"standardView"},"type":"VIEW","view":{"useLegacySql":false}},)"
                       R"({"tableReference":{"tableId":"anyView"},"type":"VIEW"},)"
                       R"({"tableReference":{}},{"type":"TABLE"}]})";
    struct Case
    {
        // With 1, views marked useLegacySql false are kept; with 0, those marked true. Plain
        // tables are listed either way.
        std::int32_t dialect;
        std::vector<std::string> ids;
    };
    // A type the driver does not know is left out of the listing, and the log says so.
    const Case cases[] = {{1, {"plain", "standardView", "anyView"}}, {0, {"plain", "legacyView", "anyView"}}};
    for (const Case& c : cases)
    {
        LineLogger log;
        KTablesListResponse response(&log, request, c.dialect, drovo_wstring(""));
        Answer(response, 200, page);
        std::vector<KTableIdentifier> tables;
        response.ConsumeParsedTables(tables);
        EXPECT_EQ(c.ids, TableIds(tables));
        // Stops here if entries are missing, since the checks below index the first two.
        ASSERT_GE(tables.size(), 2u);
        EXPECT_EQ(Drovo::Kevra::TABLE_TYPE_TABLE, tables[0].GetTableType().GetValue());
        EXPECT_EQ(Drovo::Kevra::TABLE_TYPE_VIEW, tables[1].GetTableType().GetValue());
        // The page names neither project nor dataset, so both are taken from the request.
        EXPECT_EQ("p", tables[0].GetProjectId());
        EXPECT_EQ("d", tables[0].GetDatasetId());
        EXPECT_TRUE(log.AnyLineContains("Table type 'WORMHOLE' is not supported."));
    }

    // The restriction is case-sensitive here too: orders is kept and Orders is not. The token is
    // still read when entries are filtered out.
    KTablesListResponse restricted(nullptr, request, 1, drovo_wstring("orders"));
    Answer(
        restricted, 200,
        R"({"tables":[{"tableReference":{"tableId":"orders"}},{"tableReference":{"tableId":"Orders"}}],"nextPageToken":"z"})");
    std::vector<KTableIdentifier> tables;
    restricted.ConsumeParsedTables(tables);
    EXPECT_EQ(std::vector<std::string>{"orders"}, TableIds(tables));
    EXPECT_EQ("z", restricted.GetNextPageToken());
}

TEST(ListingsTest, TablesGetTurnsTheSchemaIntoColumns)
{
    KColumnHelper helper(nullptr, 1, 16384, true, false);
    KTablesGetRequest request(nullptr, "p", "d", "t");
    EXPECT_EQ("projects/p/datasets/d/tables/t", request.GetApiEndpoint());
    KTablesGetResponse response(nullptr, request, drovo_wstring(""), helper);
    Drovo::Support::AutoPtr<KTableColumns> table;
    // Before an answer arrives there is no table to hand out, and the pointer stays empty instead
    // of an exception being raised.
    response.ConsumeParsedTable(table);
    EXPECT_FALSE(table);
    Answer(response, 200, R"({"schema":{"fields":[{"name":"a","type":"INT64"},{"name":"b","type":"STRING"}]}})");
    response.ConsumeParsedTable(table);
    ASSERT_TRUE(table);
    // The answer holds just the schema, so the id comes from the request.
    EXPECT_EQ("t", table->m_tableId);
    EXPECT_EQ(2, table->m_columns->GetColumnCount());

    // A table without a schema is still a table: the result is an object with zero columns, not an
    // empty pointer, so callers can tell it from no answer at all.
    KTablesGetResponse noSchema(nullptr, request, drovo_wstring(""), helper);
    Answer(noSchema, 200, R"({"id":"p:d.t"})");
    noSchema.ConsumeParsedTable(table);
    ASSERT_TRUE(table);
    EXPECT_EQ(0, table->m_columns->GetColumnCount());
}

TEST(ListingsTest, RoutinePagesGiveProcedureRows)
{
    KRoutinesListRequest request(nullptr, "p", "d");
    // 5000 is cut to 1000 before it is sent, so a caller can't count on getting pages of the size
    // it asked for.
    request.SetMaxResults(5000).SetPageToken("");
    EXPECT_EQ("projects/p/datasets/d/routines", request.GetApiEndpoint());
    EXPECT_EQ(
        (QueryPairs{{"prettyPrint", "false"}, {"readMask", "routineType,language,arguments"}, {"maxResults", "1000"}}),
        PairsOf(request));
    KRoutinesListRequest zero(nullptr, "p", "d");
    zero.SetMaxResults(0);
    // The cap leaves 0 alone. back() relies on maxResults being the last pair, as in the query
    // above.
    EXPECT_EQ("0", PairsOf(zero).back().second);

    KColumnHelper helper(nullptr, 1, 16384, true, false);
    // Four routines, the last without a routine id and therefore dropped. The other two functions
    // have no language, and P1 repeats p1 in another case.
    const char* page =
        R"({"nextPageToken":"n","routines":[)"
        R"({"routineReference":{"projectId":"p","datasetId":"d","routineId":"p1"},"routineType":"PROCEDURE","language":"SQL",)"
        R"("arguments":[{"mode":"IN"},{"mode":"OUT"},{"mode":"INOUT"},{}]},)"
        R"({"routineReference":{"projectId":"p","datasetId":"d","routineId":"P1"},"routineType":"SCALAR_FUNCTION"},)"
        R"({"routineReference":{"projectId":"p","datasetId":"d","routineId":"f3"},"routineType":"TABLE_VALUED_FUNCTION"},)"
        R"({"routineReference":{"projectId":"p"}}]})";
    // This response takes its address, path, project and dataset as separate values and not from a
    // request object, so they have to be kept in step by hand.
    KRoutinesListResponse response(nullptr, "https://h/", "corvalyn/v2/projects/p/datasets/d/routines", "p", "d", 1,
                                   drovo_wstring(""), helper, false);
    Answer(response, 200, page);
    EXPECT_EQ("n", response.GetNextPageToken());
    std::vector<KRoutineIdentifier> routines;
    response.ConsumeParsedRoutines(routines);
    ASSERT_EQ(3u, routines.size());
    // IN, INOUT and the argument without a mode count as inputs, which makes 3; OUT and INOUT
    // count as outputs, which makes 2. An INOUT argument is in both numbers.
    EXPECT_EQ("3", routines[0].GetValue(NUM_INPUT_PARAMS));
    EXPECT_EQ("2", routines[0].GetValue(NUM_OUTPUT_PARAMS));
    EXPECT_EQ("-1", routines[0].GetValue(NUM_RESULT_SETS));
    // The three kinds map to fixed codes: PROCEDURE to 1, SCALAR_FUNCTION to 2 and
    // TABLE_VALUED_FUNCTION to 0.
    EXPECT_EQ("1", routines[0].GetValue(PROCEDURE_TYPE));
    // The remarks column carries the routine's language, and is empty where the service names
    // none.
    EXPECT_EQ("SQL", routines[0].GetValue(REMARKS));
    EXPECT_EQ("p1", routines[0].GetValue(PROCEDURE_NAME));
    EXPECT_EQ("2", routines[1].GetValue(PROCEDURE_TYPE));
    EXPECT_EQ("", routines[1].GetValue(REMARKS));
    EXPECT_EQ("0", routines[2].GetValue(PROCEDURE_TYPE));

    // With the last flag set, the record describes arguments instead of the routine: p1 has four
    // of them and so four column rows, and there is no procedure type. The restriction keeps p1
    // but not P1.
    KRoutinesListResponse restricted(nullptr, "https://h/", "e", "p", "d", 1, drovo_wstring("p1"), helper, true);
    Answer(restricted, 200, page);
    restricted.ConsumeParsedRoutines(routines);
    ASSERT_EQ(1u, routines.size());
    EXPECT_FALSE(routines[0].HasValue(PROCEDURE_TYPE));
    EXPECT_EQ(4u, routines[0].GetColumnRowCount());

}

// A service leaves an empty list out of a page: the page lists nothing and the listing still goes
// on to the page it names, whatever the listing.
TEST(ListingsTest, APageWithoutItsListStillNamesTheNextPage)
{
    KColumnHelper helper(nullptr, 1, 16384, true, false);
    KDatasetsListRequest datasetsRequest(nullptr, "p");
    KProjectsListRequest projectsRequest(nullptr);
    KTablesListRequest tablesRequest(nullptr, "p", "d");
    KJobsListRequest jobsRequest(nullptr, "p");
    KDatasetsListResponse datasets(nullptr, datasetsRequest, drovo_wstring(""));
    KProjectsListResponse projects(nullptr, projectsRequest, drovo_wstring(""));
    KTablesListResponse tables(nullptr, tablesRequest, 1, drovo_wstring(""));
    KRoutinesListResponse routines(nullptr, "https://h/", "e", "p", "d", 1, drovo_wstring(""), helper, false);
    KRoutinesListResponse argumentRows(nullptr, "https://h/", "e", "p", "d", 1, drovo_wstring(""), helper, true);
    KJobsListResponse jobs(nullptr, jobsRequest);
    // The responses share the base class that Answer needs, but their methods for taking entries
    // differ, so each case brings its own functions. It refers to the responses above, which have
    // to outlive the table.
    struct Case
    {
        const char* m_name;
        KHTTPResponse& m_response;
        std::function<std::string()> m_nextPageToken;
        // The job case subtracts the one default record. If that record were missing, 0 - 1 would
        // wrap to a huge unsigned number and the check for 0 would fail as it should.
        std::function<std::size_t()> m_entries;
    };
    const Case cases[] = {
        {"datasets", datasets, [&] { return datasets.GetNextPageToken(); },
         [&]
         {
             std::vector<std::string> ids;
             datasets.ConsumeParsedDatasets(ids);
             return ids.size();
         }},
        {"projects", projects, [&] { return projects.GetNextPageToken(); },
         [&]
         {
             KProjectsListResponse::Projects ids;
             projects.ConsumeParsedProjects(ids);
             return ids.size();
         }},
        {"tables", tables, [&] { return tables.GetNextPageToken(); },
         [&]
         {
             std::vector<KTableIdentifier> ids;
             tables.ConsumeParsedTables(ids);
             return ids.size();
         }},
        {"routines", routines, [&] { return routines.GetNextPageToken(); },
         [&]
         {
             std::vector<KRoutineIdentifier> ids;
             routines.ConsumeParsedRoutines(ids);
             return ids.size();
         }},
        {"routines with their arguments", argumentRows, [&] { return argumentRows.GetNextPageToken(); },
         [&]
         {
             std::vector<KRoutineIdentifier> ids;
             argumentRows.ConsumeParsedRoutines(ids);
             return ids.size();
         }},
        // A script's listing without children reads as one record of its own (see above).
        {"child jobs", jobs, [&] { return jobs.GetNextPageToken(); }, [&] { return jobs.TakeRecords().size() - 1; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        Answer(c.m_response, 200, R"({"kind":"corvalyn#list","nextPageToken":"page-4"})");
        EXPECT_EQ("page-4", c.m_nextPageToken());
        EXPECT_EQ(0u, c.m_entries());
        // The next page without a token ends the listing.
        Answer(c.m_response, 200, R"({"kind":"corvalyn#list"})");
        // The same response has just held page-4. If that token stayed, a caller following tokens
        // would ask for the same page again and again.
        EXPECT_EQ("", c.m_nextPageToken());
    }
}

TEST(ListingsTest, JobListingsAreReversedWithoutTransactionControl)
{
    KJobsListRequest request(nullptr, "p");
    // Parameters added this way go out unchanged and in the order of the calls: 100000 is not
    // capped, unlike the routines' maximum.
    request.AddQueryParameter("parentJobId", "j");
    request.AddQueryParameter("projection", "full");
    request.AddQueryParameter("maxResults", "100000");
    EXPECT_EQ("projects/p/jobs", request.GetApiEndpoint());
    EXPECT_EQ(
        (QueryPairs{{"prettyPrint", "false"}, {"parentJobId", "j"}, {"projection", "full"}, {"maxResults", "100000"}}),
        PairsOf(request));

    KJobsListResponse response(nullptr, request);
    // Six jobs a to f go in. f is a COMMIT_TRANSACTION and yields no record, and the rest come
    // back in reverse, from e to a.
    Answer(response, 200,
           "{\"jobs\":[" + Job("a", R"({"statementType":"SELECT"})") + "," +
               Job("b", R"({"statementType":"UPDATE","numDmlAffectedRows":"7"})") + "," +
               Job("c", R"({"statementType":"CREATE_TABLE","ddlOperationPerformed":"CREATE"})") + "," +
               Job("d", R"({"statementType":"EXPORT_DATA","exportDataStatistics":{"rowCount":"42"}})") + "," +
               Job("e", R"({"statementType":"EXPORT_DATA","exportDataStatistics":{}})") + "," +
               Job("f", R"({"statementType":"COMMIT_TRANSACTION"})") + "]}");
    EXPECT_TRUE(response.GetNextPageToken().empty());
    const std::vector<KJobResultInfo> records = response.TakeRecords();
    // Also fixes the number of records at five, which the loop below needs, as it indexes expected
    // by record.
    ASSERT_EQ((std::vector<std::string>{"e", "d", "c", "b", "a"}), JobIds(records));
    struct Expect
    {
        bool ddl;
        bool dml;
        bool rowCount;
        std::int64_t rows;
    };
    // In reversed order: e is an export without a count and gives -1, d is an export of 42 rows, c
    // is DDL, b is an update of 7 rows and a is a SELECT. Exports count as DML. c has the
    // row-count flag set although its number is -1, so the flag alone does not promise a real
    // count.
    const Expect expected[] = {{false, true, true, -1},
                               {false, true, true, 42},
                               {true, false, true, -1},
                               {false, true, true, 7},
                               {false, false, false, -1}};
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(expected[i].ddl, records[i].m_isDdl) << i;
        EXPECT_EQ(expected[i].dml, records[i].m_isDml) << i;
        EXPECT_EQ(expected[i].rowCount, records[i].m_hasRowCount) << i;
        EXPECT_EQ(expected[i].rows, records[i].m_affectedRowCount) << i;
        EXPECT_TRUE(records[i].m_isScript);
        EXPECT_EQ("EU", records[i].m_location);
    }
    // The records were handed over by the first call, so a second one finds nothing.
    EXPECT_TRUE(response.TakeRecords().empty());
}

TEST(ListingsTest, JobListingsWithoutJobsGiveOneDefaultRecord)
{
    KJobsListRequest request(nullptr, "p");
    KJobsListResponse response(nullptr, request);
    // A missing jobs member gives one record with default values, whereas an empty jobs array,
    // further down, gives none. Callers must not treat the two alike.
    Answer(response, 200, R"({"nextPageToken":"t"})");
    EXPECT_EQ("t", response.GetNextPageToken());
    std::vector<KJobResultInfo> records = response.TakeRecords();
    ASSERT_EQ(1u, records.size());
    EXPECT_TRUE(records[0].m_isScript && records[0].m_isDdl && records[0].m_hasRowCount);
    EXPECT_EQ(-1, records[0].m_affectedRowCount);
    EXPECT_EQ("UNKNOWN", records[0].m_statementType.ToString());

    // Sent to the same response, so the default record and the token t must not linger.
    Answer(response, 200, R"({"jobs":[]})");
    EXPECT_TRUE(response.TakeRecords().empty());
    EXPECT_TRUE(response.GetNextPageToken().empty());
}

TEST(ListingsTest, FailedChildrenAreSkippedOrRaisedInsideATransaction)
{
    struct Case
    {
        std::string jobs;
        // An empty key means that no error may be raised, and just then are the ids compared.
        const char* key;
        std::vector<std::string> ids;
    };
    const std::string begin = Job("begin", R"({"statementType":"BEGIN_TRANSACTION"})");
    const std::string commit = Job("commit", R"({"statementType":"COMMIT_TRANSACTION"})");
    const std::string rollback = Job("rollback", R"({"statementType":"ROLLBACK_TRANSACTION"})");
    // A failed UPDATE; the cases below place it at different distances from the transaction's
    // begin and rollback.
    const std::string failed = Job("failed", R"({"statementType":"UPDATE"})", FAILED);
    const std::string insert = Job("insert", R"({"statementType":"INSERT","numDmlAffectedRows":"3"})");
    const std::string select = Job("select", R"({"statementType":"SELECT"})");
    // Pages list the newest job first, so read each from right to left. In the first, an update
    // fails just before the rollback of a begun transaction, which is raised. With a commit in
    // place of the begin it is skipped, leaving select and insert. A failed job at the head of the
    // page is kept as a record. A failure followed by a successful insert before the rollback is
    // skipped. An errorResult without a reason is a parsing error.
    const Case cases[] = {
        {rollback + "," + failed + "," + insert + "," + begin + "," + select, "KTransactionJobError", {}},
        {rollback + "," + failed + "," + insert + "," + commit + "," + select, "", {"select", "insert"}},
        {Job("first", "{}", FAILED) + "," + select, "", {"select", "first"}},
        {rollback + "," + insert + "," + failed + "," + begin, "", {"insert"}},
        {rollback + "," + Job("bad", "{}", R"({"errorResult":{"message":"m"}})"), "KJSONParsingFailedGeneral", {}},
    };
    for (const Case& c : cases)
    {
        KJobsListRequest request(nullptr, "p");
        KJobsListResponse response(nullptr, request);
        EXPECT_EQ(c.key, KeyOfError([&] { Answer(response, 200, "{\"jobs\":[" + c.jobs + "]}"); })) << c.jobs;
        if (std::string(c.key).empty())
        {
            EXPECT_EQ(c.ids, JobIds(response.TakeRecords())) << c.jobs;
        }
    }
}

TEST(ListingsTest, BadCountsEndTheListing)
{
    KJobsListRequest request(nullptr, "p");
    KJobsListResponse response(nullptr, request);
    // Neither a negative number nor a word is taken as a count. The test asks for some error and
    // leaves open which key it has.
    for (const char* query : {R"({"statementType":"UPDATE","numDmlAffectedRows":"-1"})",
                              R"({"statementType":"UPDATE","numDmlAffectedRows":"seven"})"})
    {
        EXPECT_FALSE(KeyOfError([&] { Answer(response, 200, "{\"jobs\":[" + Job("x", query) + "]}"); }).empty())
            << query;
    }
}

TEST(ListingsTest, AStatementTypeNewerThanTheDriverReadsAsUnknownAndTheJobStillCounts)
{
    KJobsListRequest request(nullptr, "p");
    KJobsListResponse response(nullptr, request);
    Answer(response, 200,
           "{\"jobs\":[" + Job("x", R"({"statementType":"TELEPORT","numDmlAffectedRows":"3"})") + "]}");
    const std::vector<KJobResultInfo> records = response.TakeRecords();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("UNKNOWN", records[0].m_statementType.ToString());
    // The type is unknown, so it can't be what marks the job as DML here; the affected-row count
    // in the answer is what sets it apart.
    EXPECT_TRUE(records[0].m_isDml);
    EXPECT_EQ(3, records[0].m_affectedRowCount);
}

TEST(ListingsTest, JobRecordsPassTheirColumnsOnCopy)
{
    KJobResultInfo record;
    Drovo::DSI::DSIResultSetColumns* columns = record.m_columns.get();
    record.m_jobId = "j";
    // Copying moves the columns: the copy ends up with the very same pointer and the source is
    // left without one, while the job id is copied as usual. Code that copies a record and goes on
    // using the original's columns would find none.
    const KJobResultInfo copy = record;
    EXPECT_EQ(columns, copy.m_columns.get());
    EXPECT_FALSE(record.m_columns);
    EXPECT_EQ("j", copy.m_jobId);
}

TEST(ListingsTest, ListingRequestsRefuseIdsThatLeaveTheirSegment)
{
    // The table id is checked as a whole, so a climb hidden after a harmless start is refused too.
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KTablesGetRequest(nullptr, "p", "d", "t/../../x"); }));
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KTablesListRequest(nullptr, "p", ".."); }));
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KRoutinesListRequest(nullptr, "p", "d?x"); }));
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KDatasetsListRequest(nullptr, "p#"); }));
    // An empty project would leave a gap in the path, so it is refused like the ids with
    // separators.
    EXPECT_EQ("KInvalidResourceId", KeyOfError([] { KJobsListRequest(nullptr, ""); }));
    KDatasetsListRequest request(nullptr, "p");
    EXPECT_EQ("KInvalidResourceId", KeyOfError([&] { request.SetProjectId("a/b"); }));
    // Unusual characters that stay within a segment are encoded, not refused: the space becomes
    // %20, the plus %2B and the colon %3A.
    EXPECT_EQ("projects/p%20q/datasets/d%2Bx/tables/t%3A1",
              KTablesGetRequest(nullptr, "p q", "d+x", "t:1").GetApiEndpoint());
}
