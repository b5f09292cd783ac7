// Jobs as the query engine drives them: jobs.query and jobs.insert, polling, paging, jobs.get,
// cancel, scripts and their children, sessions, transactions, dry runs, positional parameters,
// large results, DML and DDL.

#include "EmulatorFixture.h"

namespace Drovo::Emulator::Testing
{
    namespace
    {

        // Drives the emulator through its REST interface as a query client would and checks the
        // JSON that comes back. A statement goes in either through the fixture's Query, whose
        // reply already carries rows, or through Insert, after which Results polls for rows and
        // Job reads the job's metadata, both by job id. Replies are read with At and a dotted
        // path, where "<missing>" stands for an absent value. Tests that create tables or datasets
        // give them unique names, so that they do not collide in the catalog. SetRunningPolls has
        // to be called before the statement it should slow down is sent.
        class JobsTest : public EmulatorTest
        {
        protected:
            // Builds the jobs.insert body by joining text. Only sql is quoted, so jobId and
            // project must need no JSON escaping, and queryExtra must be ready-made JSON members
            // without a leading comma, such as "createSession":false. They land inside
            // configuration.query, while dryRun sits one level up, next to query. The project is
            // used both in the URL and in the job reference, so the two agree.
            Answer Insert(const std::string& sql, const std::string& jobId, const std::string& queryExtra = "",
                          bool dryRun = false, const std::string& project = "demo-project")
            {
                std::string body = "{\"jobReference\":{\"projectId\":\"" + project + "\",\"jobId\":\"" + jobId +
                                   "\"},\"configuration\":{\"dryRun\":" + (dryRun ? "true" : "false") +
                                   ",\"query\":{\"query\":" + Quote(sql) +
                                   ",\"useQueryCache\":true,\"useLegacySql\":false" +
                                   (queryExtra.empty() ? "" : "," + queryExtra) + "}}}";
                return m_client->Post(Rest("projects/" + project + "/jobs?prettyPrint=false"), body);
            }
            // The parameters are appended to a URL that already has a query string, so they must
            // start with "&". The project is fixed, so a job inserted under another project cannot
            // be polled with this.
            Answer Results(const std::string& jobId, const std::string& parameters = "")
            {
                return m_client->Get(
                    Rest("projects/demo-project/queries/" + jobId + "?prettyPrint=false" + parameters));
            }
            // Reads the job's state, configuration and statistics, which the query replies carry
            // only in part. No location is sent.
            Answer Job(const std::string& jobId)
            {
                return m_client->Get(Rest("projects/demo-project/jobs/" + jobId + "?prettyPrint=false"));
            }
            // Gives a new id on each call, so a test that needs the id again for polling has to
            // keep it in a variable.
            std::string NewJobId() { return Unique("cvOdbcJob_0123456789abcdef0123456789abcdef"); }
        };

        // Five customers read two at a time make three pages: rows 1 and 2 in the jobs.query
        // reply, rows 3 and 4 by the first token, and row 5 on a last page without a token.
        TEST_F(JobsTest, JobsQueryAnswersTheFirstPageAndPagesFollowByToken)
        {
            Answer first = Query("SELECT customer_id, name FROM `demo-project.demo.customers` ORDER BY customer_id",
                                 "\"dryRun\":false,\"maxResults\":2,\"useLegacySql\":false,\"timeoutMs\":10000");
            ASSERT_EQ(200, first.status) << first.body;
            auto json = first.Json();
            EXPECT_EQ("true", At(json, "jobComplete"));
            EXPECT_EQ("5", At(json, "totalRows"));
            EXPECT_EQ("1", At(json, "rows.0.f.0.v"));
            // Rows count from zero, so a missing rows.2 shows that maxResults held the page to two
            // rows.
            EXPECT_EQ("<missing>", At(json, "rows.2"));
            // This reply spells the type INT64, while the polled result of an integer in the next
            // test says INTEGER. Clients see both spellings, so the difference has to stay.
            EXPECT_EQ("INT64", At(json, "schema.fields.0.type"));
            EXPECT_EQ("US", At(json, "jobReference.location"));
            std::string jobId = At(json, "jobReference.jobId");
            std::string token = At(json, "pageToken");
            // Without a token the loop below would not run at all, and the failure would only show
            // later as an empty list of names.
            ASSERT_NE("<missing>", token);

            std::vector<std::string> names;
            while (token != "<missing>")
            {
                Answer page = Results(jobId, "&timeoutMs=300000&maxResults=2&pageToken=" + token + "&location=US");
                // Stops before the rows are read, because an error reply has no rows array and
                // indexing a missing member is not allowed in RapidJSON.
                ASSERT_EQ(200, page.status) << page.body;
                auto pageJson = page.Json();
                // The total is that of the whole result on each page, not of the rows still to
                // come.
                EXPECT_EQ("5", At(pageJson, "totalRows"));
                // Each row holds its cells in f and each cell its value in v, so index 1 is the
                // name, the second selected column.
                for (const auto& row : pageJson["rows"].GetArray())
                    names.push_back(row["f"][1]["v"].GetString());
                token = At(pageJson, "pageToken");
            }
            EXPECT_EQ((std::vector<std::string>{"Katherine Johnson", "Edsger Dijkstra", "Hedy Lamarr"}), names);
        }

        // With two running polls, the insert answers RUNNING, the next two result reads answer
        // incomplete, and the third read has the row. The insert's own reply does not use up a
        // poll.
        TEST_F(JobsTest, JobsInsertAnswersARunningJobThatPollsToDone)
        {
            std::string jobId = NewJobId();
            Service().SetRunningPolls(2);
            Answer inserted = Insert("SELECT 1 AS one", jobId, "\"createSession\":false");
            ASSERT_EQ(200, inserted.status) << inserted.body;
            auto json = inserted.Json();
            EXPECT_EQ(jobId, At(json, "jobReference.jobId"));
            EXPECT_EQ("RUNNING", At(json, "status.state"));
            // The statement type is known while the job is still running, so a client can tell a
            // SELECT from DML before it polls.
            EXPECT_EQ("SELECT", At(json, "statistics.query.statementType"));
            for (int poll = 0; poll < 2; ++poll)
            {
                auto running = Results(jobId, "&maxResults=100&timeoutMs=10000").Json();
                EXPECT_EQ("false", At(running, "jobComplete"));
                // An unfinished job must leave rows out altogether, so that a client cannot take
                // it for an empty result.
                EXPECT_EQ("<missing>", At(running, "rows"));
            }
            auto done = Results(jobId, "&maxResults=100&timeoutMs=10000").Json();
            EXPECT_EQ("true", At(done, "jobComplete"));
            EXPECT_EQ("1", At(done, "rows.0.f.0.v"));
            EXPECT_EQ("1", At(done, "totalRows"));
            EXPECT_EQ("INTEGER", At(done, "schema.fields.0.type"));

            auto job = Job(jobId).Json();
            EXPECT_EQ("DONE", At(job, "status.state"));
            EXPECT_EQ("SELECT", At(job, "statistics.query.statementType"));
            // A SELECT without a destination still gets one, in the _anonymous dataset. The table
            // id is not fixed, so it is read from the job and then looked up like an ordinary
            // table, which must give the column name "one".
            EXPECT_EQ("_anonymous", At(job, "configuration.query.destinationTable.datasetId"));
            std::string table = At(job, "configuration.query.destinationTable.tableId");
            auto schema = m_client->Get(Rest("projects/demo-project/datasets/_anonymous/tables/" + table)).Json();
            EXPECT_EQ("one", At(schema, "schema.fields.0.name"));
        }

        TEST_F(JobsTest, JobsQueryWithRunningPollsAnswersIncompleteAndCancelStopsIt)
        {
            // Five is more than the number of requests made before the cancel, so the job cannot
            // finish by itself first.
            Service().SetRunningPolls(5);
            auto json = Query("SELECT 2", "\"dryRun\":false").Json();
            EXPECT_EQ("false", At(json, "jobComplete"));
            EXPECT_EQ("<missing>", At(json, "rows"));
            // The id was chosen by the service here, since no job reference was sent, and even an
            // incomplete reply must carry it or the job could be neither polled nor cancelled.
            std::string jobId = At(json, "jobReference.jobId");
            Answer cancel = m_client->Post(Rest("projects/demo-project/jobs/" + jobId + "/cancel?location=US"), "");
            EXPECT_EQ(200, cancel.status);
            // The cancel reply wraps the job in a "job" member, unlike jobs.get. A cancelled job
            // counts as DONE, so only errorResult tells it from one that succeeded.
            EXPECT_EQ("DONE", At(cancel.Json(), "job.status.state"));
            EXPECT_EQ("stopped", At(cancel.Json(), "job.status.errorResult.reason"));
            // Once cancelled, the job's results read as an error rather than as incomplete, which
            // ends a client's polling loop.
            Answer after = Results(jobId);
            EXPECT_EQ(400, after.status);
            EXPECT_EQ("stopped", At(after.Json(), "error.errors.0.reason"));
        }

        // A job asked for in EU is found only there. The same id looked up in US is a 404, and the
        // message names the location that was asked for, US, not the one where the job is.
        TEST_F(JobsTest, LocationMustMatchTheJob)
        {
            auto json = Query("SELECT 3", "\"location\":\"EU\"").Json();
            std::string jobId = At(json, "jobReference.jobId");
            EXPECT_EQ("EU", At(json, "jobReference.location"));
            EXPECT_EQ(200, Results(jobId, "&location=EU").status);
            Answer wrong = Results(jobId, "&location=US");
            EXPECT_EQ(404, wrong.status);
            EXPECT_EQ("Not found: Job demo-project:US." + jobId, At(wrong.Json(), "error.message"));
        }

        TEST_F(JobsTest, DmlAndDdlChangeTheCatalogAndReportCounts)
        {
            std::string table = Unique("scratch");
            std::string name = "`demo-project.demo." + table + "`";
            auto created = Query("CREATE TABLE " + name + " (k INT64 NOT NULL, v STRING)").Json();
            EXPECT_EQ("true", At(created, "jobComplete"));
            // The query reply does not need to say what kind of statement ran. The test follows
            // the job id to jobs.get for the statement type and the DDL operation.
            std::string createJob = At(created, "jobReference.jobId");
            auto createdJob = Job(createJob).Json();
            EXPECT_EQ("CREATE_TABLE", At(createdJob, "statistics.query.statementType"));
            EXPECT_EQ("CREATE", At(createdJob, "statistics.query.ddlOperationPerformed"));
            // A maxResults of 0 must still list the tables. The list is searched as text, so the
            // position of the new table among the others does not matter.
            auto listing = m_client->Get(Rest("projects/demo-project/datasets/demo/tables?maxResults=0")).Json();
            EXPECT_NE(std::string::npos, std::string(At(listing, "tables")).find(table));

            auto inserted = Query("INSERT INTO " + name + " VALUES (1, 'a'), (2, 'b'), (3, NULL)").Json();
            EXPECT_EQ("3", At(inserted, "numDmlAffectedRows"));
            EXPECT_EQ("3", At(inserted, "dmlStats.insertedRowCount"));
            // The condition k >= 2 matches the rows 2 and 3, so the count is 2, and the row whose
            // v was NULL is counted as well.
            auto updated = Query("UPDATE " + name + " SET v = 'z' WHERE k >= 2").Json();
            EXPECT_EQ("2", At(updated, "numDmlAffectedRows"));
            EXPECT_EQ("2", At(updated, "dmlStats.updatedRowCount"));
            auto job = Job(At(updated, "jobReference.jobId")).Json();
            EXPECT_EQ("UPDATE", At(job, "statistics.query.statementType"));
            // The count has to be the same in the job's statistics as in the query reply, since a
            // client may read either one.
            EXPECT_EQ("2", At(job, "statistics.query.numDmlAffectedRows"));
            auto deleted = Query("DELETE FROM " + name + " WHERE k = 1").Json();
            // Only the row with k = 1 matches, so one row is deleted and two are left when the
            // table is dropped.
            EXPECT_EQ("1", At(deleted, "dmlStats.deletedRowCount"));

            Query("DROP TABLE " + name);
            Answer gone = m_client->Get(Rest("projects/demo-project/datasets/demo/tables/" + table));
            EXPECT_EQ(404, gone.status);
        }

        // A client that resends a request after a lost reply must not insert twice. The request id
        // ties the second request to the first job.
        TEST_F(JobsTest, ARepeatedRequestIdAnswersTheFirstJobInsteadOfRunningAgain)
        {
            std::string name = "`demo-project.demo." + Unique("repeat") + "`";
            Query("CREATE TABLE " + name + " (k INT64)");
            // The id is built once and used for three requests, since the test depends on the same
            // text being sent again.
            const std::string id = "\"requestId\":\"" + Unique("0f6c2d1e-8a4b-4c3d-9e5f") + "\"";
            auto first = Query("INSERT INTO " + name + " VALUES (1)", id).Json();
            auto again = Query("INSERT INTO " + name + " VALUES (1)", id).Json();
            EXPECT_EQ(At(first, "jobReference.jobId"), At(again, "jobReference.jobId"));
            // The repeated reply still reports one affected row, although it inserted nothing. The
            // count below is what shows that the INSERT ran once.
            EXPECT_EQ("1", At(again, "numDmlAffectedRows"));
            auto count = Query("SELECT COUNT(*) AS n FROM " + name).Json();
            EXPECT_EQ("1", At(count, "rows.0.f.0.v"));

            // The same id asking for something else is refused; without an id every request runs.
            Answer other = Query("INSERT INTO " + name + " VALUES (2)", id);
            EXPECT_EQ(400, other.status) << other.body;
            Query("INSERT INTO " + name + " VALUES (3)");
            Query("INSERT INTO " + name + " VALUES (3)");
            // The total is 3: one row from the first INSERT, none from the refused one, and two
            // from the identical INSERTs without an id.
            count = Query("SELECT COUNT(*) AS n FROM " + name).Json();
            EXPECT_EQ("3", At(count, "rows.0.f.0.v"));
        }

        // One refused statement and the error expected for it. The status is compared twice, with
        // the HTTP status and with error.code in the body, and messagePart only has to occur
        // somewhere in the message.
        struct RefusalCase
        {
            const char* name;
            std::string sql;
            long status;
            std::string reason;
            std::string messagePart;
        };

        // Covers two kinds of refusal: valid requests whose SQL is refused, and bodies that are
        // wrong before any SQL is looked at. A missing table or dataset is a 404 with reason
        // notFound, and the other SQL cases are a 400 with invalidQuery.
        TEST_F(JobsTest, QueriesTheServiceWouldRefuseGetItsErrorShape)
        {
            const RefusalCase cases[] = {
                {"SQLite's own message", "SELECT FROM WHERE", 400, "invalidQuery", "syntax error"},
                {"unknown column", "SELECT nope FROM `demo-project.demo.customers`", 400, "invalidQuery",
                 "no such column: nope"},
                {"unknown table", "SELECT * FROM `demo-project.demo.missing`", 404, "notFound",
                 "Not found: Table demo-project:demo.missing"},
                {"unknown dataset", "SELECT * FROM `demo-project.nowhere.t`", 404, "notFound",
                 "Not found: Dataset demo-project:nowhere"},
                {"unknown statement", "GRANT ALL ON x TO y", 400, "invalidQuery", "Unexpected keyword GRANT"},
                {"transaction outside a session", "BEGIN TRANSACTION;", 400, "invalidQuery",
                 "only in scripts or sessions"},
                {"empty text", "  ;  ", 400, "invalidQuery", "Unexpected end of script"},
                {"unclosed string", "SELECT 'abc", 400, "invalidQuery", "Unclosed string literal"},
            };
            for (const RefusalCase& c : cases)
            {
                SCOPED_TRACE(c.name);
                Answer answer = Query(c.sql);
                EXPECT_EQ(c.status, answer.status) << answer.body;
                auto json = answer.Json();
                EXPECT_EQ(c.reason, At(json, "error.errors.0.reason"));
                EXPECT_NE(std::string::npos, At(json, "error.errors.0.message").find(c.messagePart)) << answer.body;
                // The message appears both at the top of the error and in its first entry, and the
                // two must agree because clients differ in which they read.
                EXPECT_EQ(At(json, "error.message"), At(json, "error.errors.0.message"));
                EXPECT_EQ(std::to_string(c.status), At(json, "error.code"));
            }
            // These are posted as they stand, because the fault is in the JSON body itself and not
            // in a statement. The last one has valid SQL but gives the parameters as an object
            // instead of an array.
            const std::pair<const char*, std::string> bodies[] = {
                {"not JSON", "{\"query\":"},
                {"not an object", "[1]"},
                {"query missing", "{\"dryRun\":false}"},
                {"query not a string", "{\"query\":5}"},
                {"parameters not an array", "{\"query\":\"SELECT ?\",\"queryParameters\":{}}"},
            };
            for (const auto& [name, body] : bodies)
            {
                SCOPED_TRACE(name);
                Answer answer = m_client->Post(Rest("projects/demo-project/queries?prettyPrint=false"), body);
                EXPECT_EQ(400, answer.status);
                EXPECT_EQ("400", At(answer.Json(), "error.code"));
            }
            // The statement is valid, so the 404 comes from the project in the URL.
            EXPECT_EQ(404, Query("SELECT 1", "", "no-such-project").status);
        }

        // A dry run describes a statement without running it, and the two ways in place the answer
        // differently: jobs.query puts the schema at the top level, jobs.insert under
        // statistics.query.
        TEST_F(JobsTest, DryRunsDescribeSchemaParametersAndReferencedTables)
        {
            // Neither parameter has a declared type, so each takes that of the column it is
            // compared with: the first is INT64 from customer_id, the second BOOL from vip.
            std::string sql =
                "SELECT name, signed_up FROM `demo-project.demo.customers` WHERE customer_id = ? AND vip = ?";
            auto query = Query(sql, "\"dryRun\":true,\"parameterMode\":\"POSITIONAL\"").Json();
            EXPECT_EQ("name", At(query, "schema.fields.0.name"));
            EXPECT_EQ("STRING", At(query, "schema.fields.0.type"));
            EXPECT_EQ("DATE", At(query, "schema.fields.1.type"));
            EXPECT_EQ("INT64", At(query, "statistics.query.undeclaredQueryParameters.0.parameterType.type"));
            EXPECT_EQ("BOOL", At(query, "statistics.query.undeclaredQueryParameters.1.parameterType.type"));
            EXPECT_EQ("customers", At(query, "statistics.query.referencedTables.0.tableId"));
            // No job is left behind to poll, so the reply must not offer a job reference.
            EXPECT_EQ("<missing>", At(query, "jobReference"));

            // The last argument sets dryRun in the configuration, beside the query object, where
            // jobs.insert expects it.
            auto insert = Insert(sql, NewJobId(), "\"parameterMode\":\"POSITIONAL\"", true).Json();
            EXPECT_EQ("DATE", At(insert, "statistics.query.schema.fields.1.type"));
            EXPECT_EQ("demo", At(insert, "statistics.query.referencedTables.0.datasetId"));
            EXPECT_EQ("SELECT", At(insert, "statistics.query.statementType"));
            // A dry run changes nothing.
            std::string table = Unique("never");
            Query("CREATE TABLE `demo-project.demo." + table + "` (a INT64)", "\"dryRun\":true");
            EXPECT_EQ(404, m_client->Get(Rest("projects/demo-project/datasets/demo/tables/" + table)).status);
        }

        // Values bind in the order of the question marks in the text, including the one in the
        // select list. NULL goes to "? IS NULL", "2" to customer_id and "Grace Hopper" to name,
        // which leaves one row.
        TEST_F(JobsTest, PositionalParametersBindByTheirType)
        {
            auto json =
                Query("SELECT customer_id, ? IS NULL FROM `demo-project.demo.customers` WHERE customer_id = ? AND name "
                      "= ?",
                      "\"parameterMode\":\"POSITIONAL\",\"queryParameters\":["
                      "{\"parameterType\":{\"type\":\"BOOL\"},\"parameterValue\":{\"value\":null}},"
                      "{\"parameterType\":{\"type\":\"INT64\"},\"parameterValue\":{\"value\":\"2\"}},"
                      "{\"parameterType\":{\"type\":\"STRING\"},\"parameterValue\":{\"value\":\"Grace Hopper\"}}]")
                    .Json();
            EXPECT_EQ("1", At(json, "totalRows"));
            EXPECT_EQ("2", At(json, "rows.0.f.0.v"));
            // The result of IS NULL comes back as "1", not as "true".
            EXPECT_EQ("1", At(json, "rows.0.f.1.v"));
            // The same binding has to work through jobs.insert, where the parameters sit inside
            // configuration.query and the row is fetched by a later read.
            auto inserted =
                Insert("SELECT name FROM `demo-project.demo.customers` WHERE customer_id = ?", NewJobId(),
                       "\"parameterMode\":\"POSITIONAL\",\"queryParameters\":[{\"parameterType\":{\"type\":\"INT64\"},"
                       "\"parameterValue\":{\"value\":\"4\"}}]")
                    .Json();
            auto results = Results(At(inserted, "jobReference.jobId")).Json();
            EXPECT_EQ("Edsger Dijkstra", At(results, "rows.0.f.0.v"));
            EXPECT_EQ(400, Query("SELECT ?", "").status); // a parameter without a value
            // Integers travel as JSON strings, so "x" has the right JSON type and must be refused
            // by its INT64 parameter type instead.
            EXPECT_EQ(400, Query("SELECT ?", "\"queryParameters\":[{\"parameterType\":{\"type\":\"INT64\"},"
                                             "\"parameterValue\":{\"value\":\"x\"}}]")
                               .status);
        }

        TEST_F(JobsTest, ScriptsRunAsChildJobsListedNewestFirst)
        {
            std::string table = Unique("script_target");
            std::string name = "`demo-project.demo." + table + "`";
            // Three statements make three child jobs. The parent takes the result of the last one,
            // so reading it gives the count of 2.
            std::string script = "CREATE TABLE " + name + " (k INT64); INSERT INTO " + name +
                                 " VALUES (1), (2); SELECT COUNT(*) AS n FROM " + name + ";";
            std::string parent = NewJobId();
            auto inserted = Insert(script, parent).Json();
            EXPECT_EQ("SCRIPT", At(inserted, "statistics.query.statementType"));
            auto results = Results(parent).Json();
            EXPECT_EQ("2", At(results, "rows.0.f.0.v"));

            // The children come newest first, so the indexes run against the script: 0 is the
            // SELECT, 1 the INSERT and 2 the CREATE TABLE.
            auto list = m_client
                            ->Get(Rest("projects/demo-project/jobs?prettyPrint=false&parentJobId=" + parent +
                                       "&projection=full&maxResults=100000"))
                            .Json();
            EXPECT_EQ("SELECT", At(list, "jobs.0.statistics.query.statementType"));
            EXPECT_EQ("INSERT", At(list, "jobs.1.statistics.query.statementType"));
            EXPECT_EQ("2", At(list, "jobs.1.statistics.query.numDmlAffectedRows"));
            EXPECT_EQ("CREATE_TABLE", At(list, "jobs.2.statistics.query.statementType"));
            EXPECT_EQ("CREATE", At(list, "jobs.2.statistics.query.ddlOperationPerformed"));
            // A fourth entry would mean that the parent was listed among its children or that the
            // semicolon at the end made an empty statement.
            EXPECT_EQ("<missing>", At(list, "jobs.3"));
            std::string child = At(list, "jobs.0.jobReference.jobId");
            auto childJob = Job(child).Json();
            // The link back to the parent is in the child's statistics, and each child can be read
            // as a job of its own, with its own destination table.
            EXPECT_EQ(parent, At(childJob, "statistics.parentJobId"));
            EXPECT_NE("<missing>", At(childJob, "configuration.query.destinationTable.tableId"));

            // The token page-2 skips the two newest children, so the first entry on this page is
            // the oldest one, the CREATE TABLE.
            auto paged = m_client
                             ->Get(Rest("projects/demo-project/jobs?prettyPrint=false&parentJobId=" + parent +
                                        "&projection=full&maxResults=2&pageToken=page-2"))
                             .Json();
            EXPECT_EQ("CREATE_TABLE", At(paged, "jobs.0.statistics.query.statementType"));

            std::string failing = NewJobId();
            // The second statement fails, so the third never becomes a job. The list has the
            // failed child at index 0, the finished "SELECT 1" at index 1 and nothing at index 2.
            Insert("SELECT 1; SELECT nope FROM " + name + "; SELECT 3", failing);
            Answer failed = Results(failing);
            EXPECT_EQ(400, failed.status);
            EXPECT_NE(std::string::npos, At(failed.Json(), "error.message").find("no such column"));
            auto failedList =
                m_client->Get(Rest("projects/demo-project/jobs?parentJobId=" + failing + "&projection=full")).Json();
            EXPECT_EQ("invalidQuery", At(failedList, "jobs.0.status.errorResult.reason"));
            EXPECT_EQ("<missing>", At(failedList, "jobs.2"));
        }

        // A transaction begun in one job stays open for later jobs that send the same session id,
        // until one of them rolls back or commits.
        TEST_F(JobsTest, SessionsCarryTransactionsAcrossJobs)
        {
            std::string table = Unique("accounts");
            std::string name = "`demo-project.demo." + table + "`";
            // The table is created and filled before the transaction begins, so the rollback below
            // undoes the UPDATE but not this setup.
            Query("CREATE TABLE " + name + " (id INT64, balance NUMERIC)");
            Query("INSERT INTO " + name + " VALUES (1, '10.00')");
            // The first job both creates the session and opens the transaction. The session id
            // appears only in its reply, and the later steps cannot join the transaction without
            // it.
            auto begun = Insert("begin transaction;", NewJobId(), "\"createSession\":true").Json();
            std::string session = At(begun, "statistics.sessionInfo.sessionId");
            ASSERT_NE("<missing>", session);
            std::string properties =
                "\"connectionProperties\":[{\"key\":\"session_id\",\"value\":\"" + session + "\"}]";
            auto update =
                Query("UPDATE " + name + " SET balance = '0.00'", properties + ",\"createSession\":false").Json();
            EXPECT_EQ("1", At(update, "numDmlAffectedRows"));
            // jobs.query reports the session at the top level of the reply, while jobs.insert
            // above has it under statistics.
            EXPECT_EQ(session, At(update, "sessionInfo.sessionId"));
            // Another connection meets the open transaction.
            EXPECT_EQ(400, Query("SELECT 1").status);
            // The rollback has to come before the next read, because that read sends no session
            // and would be refused while the transaction is open.
            Insert("rollback transaction;", NewJobId(), properties);
            auto after = Query("SELECT balance FROM " + name).Json();
            EXPECT_EQ("10.00", At(after, "rows.0.f.0.v"));

            // The session outlives its first transaction. This time the DELETE is committed, so a
            // read outside the session sees the empty table.
            Insert("begin transaction;", NewJobId(), properties);
            Query("DELETE FROM " + name, properties);
            Insert("commit transaction;", NewJobId(), properties);
            EXPECT_EQ("0", At(Query("SELECT COUNT(*) FROM " + name).Json(), "rows.0.f.0.v"));
            // An unknown session id is refused rather than ignored, since running the statement
            // outside the session would silently lose its transaction.
            EXPECT_EQ(
                400,
                Query("SELECT 1", "\"connectionProperties\":[{\"key\":\"session_id\",\"value\":\"unknown\"}]").status);
        }

        TEST_F(JobsTest, LargeResultsNeedTheirDatasetAndLandInTheDestinationTable)
        {
            // Named to sort after the seeded datasets, which other tests list.
            std::string dataset = Unique("temp_tables");
            // These members go into configuration.query through Insert's queryExtra. The same text
            // is used before and after the dataset exists, so the dataset is the only difference
            // between the two inserts.
            std::string destination =
                "\"allowLargeResults\":true,\"writeDisposition\":\"WRITE_TRUNCATE\",\"destinationTable\":"
                "{\"projectId\":\"demo-project\",\"datasetId\":\"" +
                dataset + "\",\"tableId\":\"d_1_1_2024_0_0_0_1\"}";
            std::string sql = "SELECT order_id, amount FROM `demo-project.sales.orders` ORDER BY order_id";
            // The missing dataset is reported by the insert itself, not by a later read of the
            // results.
            Answer missing = Insert(sql, NewJobId(), destination);
            EXPECT_EQ(404, missing.status);
            EXPECT_EQ("Not found: Dataset demo-project:" + dataset, At(missing.Json(), "error.errors.0.message"));

            Answer created =
                m_client->Post(Rest("projects/demo-project/datasets?prettyPrint=false"),
                               "{\"defaultTableExpirationMs\":\"3600000\",\"datasetReference\":{\"projectId\":"
                               "\"demo-project\",\"datasetId\":\"" +
                                   dataset + "\"}}");
            EXPECT_EQ(200, created.status);
            EXPECT_EQ(dataset, At(created.Json(), "datasetReference.datasetId"));
            // Creating the same dataset again is a conflict, so a client can tell "already there"
            // from a real failure.
            EXPECT_EQ(409, m_client
                               ->Post(Rest("projects/demo-project/datasets"),
                                      "{\"datasetReference\":{\"projectId\":\"demo-project\",\"datasetId\":\"" +
                                          dataset + "\"}}")
                               .status);

            std::string jobId = NewJobId();
            EXPECT_EQ(200, Insert(sql, jobId, destination).status);
            auto job = Job(jobId).Json();
            EXPECT_EQ(dataset, At(job, "configuration.query.destinationTable.datasetId"));
            EXPECT_EQ("d_1_1_2024_0_0_0_1", At(job, "configuration.query.destinationTable.tableId"));
            // The result must exist as an ordinary table with the column types of the query, and
            // the SELECT below must be able to read it by name.
            auto stored =
                m_client->Get(Rest("projects/demo-project/datasets/" + dataset + "/tables/d_1_1_2024_0_0_0_1")).Json();
            EXPECT_EQ("amount", At(stored, "schema.fields.1.name"));
            EXPECT_EQ("NUMERIC", At(stored, "schema.fields.1.type"));
            auto read =
                Query("SELECT amount FROM `demo-project." + dataset + ".d_1_1_2024_0_0_0_1` WHERE order_id = 1002")
                    .Json();
            EXPECT_EQ("19.99", At(read, "rows.0.f.0.v"));
        }

        TEST_F(JobsTest, ALargeResultOfAGeneratedTableNamesTheGeneratedTableAsItsDestination)
        {
            // The job named the destination it was given, which nothing wrote: the storage read API
            // answered "Not found: Table demo-project:demo.<table>".
            std::string destination =
                "\"allowLargeResults\":true,\"writeDisposition\":\"WRITE_TRUNCATE\",\"destinationTable\":"
                "{\"projectId\":\"demo-project\",\"datasetId\":\"demo\",\"tableId\":\"generated_large_result\"}";
            std::string jobId = NewJobId();
            // The whole of a generated table is selected, so the job must point at bench.rows_40,
            // where the rows can be read, instead of the destination in the request.
            ASSERT_EQ(200, Insert("SELECT * FROM `demo-project.bench.rows_40`", jobId, destination).status);
            auto job = Job(jobId).Json();
            EXPECT_EQ("bench", At(job, "configuration.query.destinationTable.datasetId"));
            EXPECT_EQ("rows_40", At(job, "configuration.query.destinationTable.tableId"));
            auto named = m_client->Get(Rest("projects/demo-project/datasets/bench/tables/rows_40")).Json();
            // The row count follows the number in the table's name, 40 for rows_40.
            EXPECT_EQ("40", At(named, "numRows"));
            EXPECT_EQ(404, m_client->Get(Rest("projects/demo-project/datasets/demo/tables/generated_large_result")).status);
        }

        // The number in a page token is how many rows come before the page. The first 1000 rows
        // end at page-1000, and page-2000 starts at id 2001 and holds the last 500 rows, at
        // indexes 0 to 499.
        TEST_F(JobsTest, GeneratedTablePagesAreRenderedOnDemand)
        {
            auto first = Query("SELECT * FROM `demo-project.bench.rows_2500`", "\"maxResults\":1000").Json();
            EXPECT_EQ("2500", At(first, "totalRows"));
            // The six values of row 1 are fixed, so they check each column's text form, such as
            // the date as 1970-01-02 and 1600000001.000001 in exponent form.
            EXPECT_EQ("1", At(first, "rows.0.f.0.v"));
            EXPECT_EQ("0.25", At(first, "rows.0.f.1.v"));
            EXPECT_EQ("name-1", At(first, "rows.0.f.2.v"));
            EXPECT_EQ("1970-01-02", At(first, "rows.0.f.3.v"));
            EXPECT_EQ("1.600000001000001E9", At(first, "rows.0.f.4.v"));
            EXPECT_EQ("1.07", At(first, "rows.0.f.5.v"));
            EXPECT_EQ("page-1000", At(first, "pageToken"));
            // The page at page-1000 is never fetched. A token is a position, so pages can be read
            // out of order.
            auto last = Results(At(first, "jobReference.jobId"), "&maxResults=1000&pageToken=page-2000").Json();
            EXPECT_EQ("2001", At(last, "rows.0.f.0.v"));
            EXPECT_EQ("2500", At(last, "rows.499.f.0.v"));
            EXPECT_EQ("<missing>", At(last, "rows.500"));
            EXPECT_EQ("<missing>", At(last, "pageToken"));
            // Naming a column of a generated table is refused with 400, although SELECT * from
            // such a table works.
            EXPECT_EQ(400, Query("SELECT id FROM `demo-project.bench.rows_10`").status);
            // The number in the name is too large for a table to be generated, so the name is
            // treated as an unknown table.
            EXPECT_EQ(404, Query("SELECT * FROM `demo-project.bench.rows_100000001`").status);
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
