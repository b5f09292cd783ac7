/*
 * Runs jobs.insert statements and transaction statements against an emulated service, then checks
 * both the JSON that was sent and what the query context holds afterwards. A test adjusts
 * m_settings, makes a client, fills in a KQueryContext and executes it. Calls and LastBody then
 * read the emulator's journal by route, while job, children and first page are read from the
 * context. LastBody sees just the newest request of a route, so a body that matters has to be
 * fetched before the next job goes out.
 */
#include "Driver/DataEngine/QueryEngine/V2/Clients/KJobsInsertClient.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KTransactionClient.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/QueryClientFixture.h"

#include "DSI/Interfaces/IColumn.h"

#include <regex>

namespace Drovo::Kevra::QueryEngine::V2::Test
{
    namespace
    {
        using Drovo::Emulator::Route;

        class KJobsInsertClientTest : public QueryClientTest
        {
        };

        // The dataset named in the settings does not exist yet, so the first jobs.insert fails,
        // one datasets.insert creates it, and the job is sent again. That gives two job inserts
        // and one dataset insert.
        TEST_F(KJobsInsertClientTest, LargeResultsCreateTheMissingDatasetOnceAndRepeatTheJob)
        {
            m_settings.m_allowLargeResults = true;
            m_settings.m_largeResultsDatasetId = "large_results_once";
            m_settings.m_kmsKeyName = "projects/p/keys/k";
            auto client = MakeClient<KJobsInsertClient>();
            KQueryContext context("SELECT customer_id FROM `demo.customers`", &m_settings);

            client->ExecuteQuery(context);

            ASSERT_EQ(2u, Calls(Route::JobsInsert));
            ASSERT_EQ(1u, Calls(Route::DatasetsInsert));
            const rapidjson::Document dataset = LastBody(Route::DatasetsInsert);
            // The number travels as a JSON string. 3,600,000 ms is one hour, so result tables left
            // behind in this dataset expire by themselves.
            EXPECT_STREQ("3600000", dataset["defaultTableExpirationMs"].GetString());
            EXPECT_STREQ("large_results_once", dataset["datasetReference"]["datasetId"].GetString());
            const rapidjson::Document job = LastBody(Route::JobsInsert);
            const auto& query = job["configuration"]["query"];
            EXPECT_TRUE(query["allowLargeResults"].GetBool());
            EXPECT_STREQ("WRITE_TRUNCATE", query["writeDisposition"].GetString());
            EXPECT_STREQ("large_results_once", query["destinationTable"]["datasetId"].GetString());
            // The table name is made at run time, so just its shape can be checked: groups of 2,
            // 2, 4, 2, 2 and 2 digits, then a number of any length. regex_match must cover the
            // whole string, so extra characters fail too.
            EXPECT_TRUE(std::regex_match(query["destinationTable"]["tableId"].GetString(),
                                         std::regex("[0-9]{2}_[0-9]{2}_[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]+")));
            // The context has to name the table of the job that succeeded, which is the repeated
            // one, as LastBody returns the second insert.
            EXPECT_EQ(context.tempTableId, query["destinationTable"]["tableId"].GetString());
            EXPECT_STREQ("projects/p/keys/k", query["destinationEncryptionConfiguration"]["kmsKeyName"].GetString());
            EXPECT_TRUE(std::regex_match(job["jobReference"]["jobId"].GetString(), std::regex("cvOdbcJob_[0-9a-f]{32}")));
            EXPECT_EQ(1u, context.main.columns->GetColumnCount());
            EXPECT_FALSE(context.firstPageJson.empty());
        }

        // Here the missing dataset is named by the statement itself and large results are not
        // switched on, so the service's error has to reach the caller instead of starting a
        // dataset insert.
        TEST_F(KJobsInsertClientTest, WithoutLargeResultsAMissingDatasetIsNeverCreated)
        {
            auto client = MakeClient<KJobsInsertClient>();
            KQueryContext context("SELECT * FROM `no_such_dataset.t`", &m_settings);

            const Support::ErrorException error = ErrorOf([&] { client->ExecuteQuery(context); });

            EXPECT_EQ(0u, Calls(Route::DatasetsInsert));
            EXPECT_NE(std::string::npos, error.GetParameterTexts().back().GetAsUTF8().find("no_such_dataset"));
        }

        TEST_F(KJobsInsertClientTest, ParametersAreSentPositionallyWithTheirTypesAndNullsStayNull)
        {
            auto client = MakeClient<KJobsInsertClient>();
            KQueryContext context("SELECT name FROM `demo.customers` WHERE customer_id = ? OR email = ?", &m_settings);
            context.parameterized = true;
            // Values are handed over as text whatever their type; the type beside them tells the
            // service how to read "2".
            context.parameterValues.emplace_back(KCVDatatype(CV_INT64), std::string("2"));
            // An empty optional stands for SQL NULL. It still carries a type, because the service
            // is sent one for each position.
            context.parameterValues.emplace_back(KCVDatatype(CV_STRING), std::nullopt);

            client->ExecuteQuery(context);

            const rapidjson::Document job = LastBody(Route::JobsInsert);
            const auto& query = job["configuration"]["query"];
            EXPECT_FALSE(job["configuration"]["dryRun"].GetBool());
            EXPECT_STREQ("POSITIONAL", query["parameterMode"].GetString());
            const auto& parameters = query["queryParameters"];
            ASSERT_EQ(2u, parameters.Size());
            EXPECT_STREQ("INT64", parameters[0]["parameterType"]["type"].GetString());
            EXPECT_STREQ("2", parameters[0]["parameterValue"]["value"].GetString());
            EXPECT_STREQ("STRING", parameters[1]["parameterType"]["type"].GetString());
            EXPECT_TRUE(parameters[1]["parameterValue"]["value"].IsNull());
            // Sending must not use up the bound values: both are still in the context after the
            // execution.
            ASSERT_EQ(2u, context.parameterValues.size());
            rapidjson::Document page;
            page.Parse(context.firstPageJson.c_str());
            // One row comes back because customer_id = 2 matches one customer, while comparing
            // email with NULL is not true for any row.
            ASSERT_EQ(1u, page["rows"].Size());
            EXPECT_STREQ("Grace Hopper", page["rows"][0]["f"][0]["v"].GetString());
        }

        TEST_F(KJobsInsertClientTest, AScriptListsItsChildrenInExecutionOrderAndStartsAtTheFirstResult)
        {
            // With one entry to a page, listing three child jobs takes at least three jobs.list
            // calls, so this also exercises following the list from page to page.
            m_settings.m_rowsFetchedPerBlock = 1;
            auto client = MakeClient<KJobsInsertClient>();
            KQueryContext context("SELECT 1 AS a; SELECT 'x' AS b, 'y' AS c; SELECT 3 AS d", &m_settings);
            context.main.isScript = true;
            context.main.isRowCount = true;

            client->ExecuteQuery(context);

            ASSERT_TRUE(context.main.hasChildJobs);
            ASSERT_EQ(3u, context.main.children.size());
            EXPECT_GE(Calls(Route::JobsList), 3u);
            // Addresses are compared: current must be the first child itself, not a copy of it,
            // and childCursor must agree with index 0.
            EXPECT_EQ(&context.main.children[0], context.current);
            EXPECT_EQ(0u, context.childCursor.value());
            EXPECT_EQ(1u, context.current->columns->GetColumnCount());
            // Column "a" belongs to the first statement of the script. Children kept in reverse
            // order would show "d" here, and the second statement would show two columns.
            EXPECT_EQ("a", context.current->columns->GetColumn(0)->GetName().GetAsUTF8());
            rapidjson::Document page;
            page.Parse(context.firstPageJson.c_str());
            EXPECT_STREQ("1", page["rows"][0]["f"][0]["v"].GetString());
        }

        TEST_F(KJobsInsertClientTest, AScriptWhoseChildrenAllVanishReadsAsOneCountlessStatement)
        {
            Drovo::Emulator::Fault fault;
            fault.status = 200;
            // The fault is used to replace a good answer, not to cause an error: status 200 with
            // an empty job list.
            fault.body = R"({"kind":"corvalyn#jobList","jobs":[]})";
            Service().AddFault(Route::JobsList, fault);
            auto client = MakeClient<KJobsInsertClient>();
            KQueryContext context("SELECT 1; SELECT 2", &m_settings);
            context.main.isScript = true;
            context.main.isRowCount = true;

            client->ExecuteQuery(context);

            // With no child listed, one entry still stands in for the script, so current has
            // something to point to. Its row count of -1 means that no count is known.
            ASSERT_EQ(1u, context.main.children.size());
            EXPECT_TRUE(context.current->isRowCount);
            EXPECT_EQ(-1, context.current->rowCount);
        }

        TEST_F(KJobsInsertClientTest, TransactionStatementsRunAsJobsInsertJobsInTheSession)
        {
            m_settings.m_enableSession = true;
            m_settings.m_kmsKeyName = "projects/p/keys/k";
            auto client = MakeClient<KTransactionClient>();
            // The table is created outside the client's session and before the transaction begins,
            // so the rollback takes back the inserted row but not the table.
            Service().Execute("demo-project", "CREATE TABLE `demo.tx` (n INT64)");

            client->BeginTransaction();
            // Must be read now: the INSERT below is a jobs.insert as well and would become the
            // last body.
            const rapidjson::Document begin = LastBody(Route::JobsInsert);
            KQueryContext insert("INSERT INTO `demo.tx` VALUES (1)", &m_settings);
            // This client is a new object, so it can join the open transaction only through
            // session state kept outside the clients.
            MakeClient<KJobsInsertClient>()->ExecuteQuery(insert);
            client->RollbackTransaction();
            const rapidjson::Document rollback = LastBody(Route::JobsInsert);
            KQueryContext count("SELECT COUNT(*) FROM `demo.tx`", &m_settings);
            MakeClient<KJobsInsertClient>()->ExecuteQuery(count);
            Service().Execute("demo-project", "DROP TABLE `demo.tx`");

            EXPECT_STREQ("begin transaction;", begin["configuration"]["query"]["query"].GetString());
            EXPECT_FALSE(begin["configuration"]["dryRun"].GetBool());
            EXPECT_TRUE(begin["configuration"]["query"]["createSession"].GetBool());
            EXPECT_STREQ("projects/p/keys/k",
                         begin["configuration"]["query"]["destinationEncryptionConfiguration"]["kmsKeyName"].GetString());
            EXPECT_FALSE(begin["configuration"]["query"].HasMember("parameterMode"));
            // Jobs of the transaction client carry a bare 32-digit hexadecimal id, without the
            // cvOdbcJob_ prefix that query jobs have.
            EXPECT_TRUE(std::regex_match(begin["jobReference"]["jobId"].GetString(), std::regex("[0-9a-f]{32}")));
            EXPECT_STREQ("rollback transaction;", rollback["configuration"]["query"]["query"].GetString());
            // Only the opening statement asks for a session; asking again here would put the
            // rollback into a session that has no transaction.
            EXPECT_FALSE(rollback["configuration"]["query"]["createSession"].GetBool());
            rapidjson::Document page;
            page.Parse(count.firstPageJson.c_str());
            // A count of 0 shows that INSERT and ROLLBACK reached the same session. Outside it,
            // the row would have stayed and the count would be 1.
            EXPECT_STREQ("0", page["rows"][0]["f"][0]["v"].GetString());
            // The transaction client answers a dry run with null, so callers have to expect a
            // missing response from it.
            EXPECT_EQ(nullptr, client->ExecuteDryRun(insert));
        }
    }
}
