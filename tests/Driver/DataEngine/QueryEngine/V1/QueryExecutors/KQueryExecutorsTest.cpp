/*
 * Drives the query executors against an emulated service, from statement text to results. Unless
 * told that the statement is executed directly, a standard or legacy executor already sends a
 * prepare request from its constructor. Execute then runs the statement, once for each parameter
 * set if there are any, and leaves what it produced in GetResults(). The tests judge the executors
 * by those results and by the requests the service recorded, so a prepare request counts in the
 * totals a later check expects.
 */
#include "Driver/DataEngine/QueryEngine/V1/QueryExecutors/KAbstractQueryExecutor.h"

#include "DSI/Interfaces/IColumn.h"
#include "DSI/Interfaces/IParameterSet.h"
#include "Driver/DataEngine/QueryEngine/V1/ResultSets/KResultSet.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KJobsInsertClient.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KJobsQueryClient.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/QueryClientFixture.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/DataStore/BoundParamSource.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        using Drovo::Emulator::Route;
        using TestSupport::BoundParamSource;
        using V2::Test::QueryClientTest;

        // Parameter sets of VARCHAR values, as the ODBC layer hands them over.
        class BoundSets : public DSI::IParameterSetIter, public DSI::IParameterSet
        {
        public:
            // Owns the lists but only points to the sources, so a test must keep its
            // BoundParamSource objects alive as long as this iterator.
            explicit BoundSets(std::vector<std::vector<BoundParamSource*>> in_sets) : m_sets(std::move(in_sets)) {}
            // Starting from -1, the first call lands on set 0. With two sets it returns true,
            // true, then false, and after that the position is past the end and the current set
            // must not be read.
            bool MoveNext() override { return ++m_current < static_cast<std::int64_t>(m_sets.size()); }
            // The iterator is its own parameter set, so a set pointer obtained earlier shows the
            // new set's values after the next MoveNext.
            IParameterSet* GetCurrentParameterSet() override { return this; }
            // Counts from 1, the numbering that Statuses expects: index 0 is set number 1.
            std::uint64_t GetCurrentSetNumber() override { return static_cast<std::uint64_t>(m_current + 1); }
            std::uint64_t GetParameterSetCount() override { return m_sets.size(); }
            // Tests for an empty list first because front() is undefined on one. Only the first
            // set is looked at, so the sets are taken to be equally long.
            bool HasNoParameters() override { return m_sets.empty() || m_sets.front().empty(); }
            void GetParameters(std::vector<DSI::IParamSource*>& out_parameters) override
            {
                // Valid only after MoveNext has returned true; before the first call the index
                // would be -1.
                out_parameters.assign(m_sets[m_current].begin(), m_sets[m_current].end());
            }
            std::uint16_t GetParameterCount() override { return static_cast<std::uint16_t>(m_sets.front().size()); }

        private:
            std::vector<std::vector<BoundParamSource*>> m_sets;
            std::int64_t m_current = -1;
        };

        // Records the outcome reported for each parameter set. A set nobody reports on keeps
        // PARAM_SET_UNUSED, so an untouched set can be told from a successful one.
        class Statuses : public DSI::IParameterSetStatusSet
        {
        public:
            explicit Statuses(std::uint64_t in_count) : m_statuses(in_count, DSI::PARAM_SET_UNUSED) {}
            // Set numbers start at 1. A number of 0 would wrap to the largest unsigned value,
            // which at() answers with an exception instead of a stray read.
            DSI::ParameterSetStatus GetStatus(std::uint64_t in_index) override { return m_statuses.at(in_index - 1); }
            void SetStatus(std::uint64_t in_index, DSI::ParameterSetStatus in_status) override
            {
                m_statuses.at(in_index - 1) = in_status;
            }
            std::uint64_t GetParameterSetCount() override { return m_statuses.size(); }
            bool HasNoParameterSets() override { return m_statuses.empty(); }

            std::vector<DSI::ParameterSetStatus> m_statuses;
        };

        class KQueryExecutorsTest : public QueryClientTest
        {
        protected:
            template <typename T>
            std::unique_ptr<T> Make(const std::string& in_query, bool in_direct = false)
            {
                // The executor gets the addresses of the fixture's settings and session. A test
                // must therefore adjust m_settings before calling Make, since the constructor may
                // already send a request that depends on them.
                return std::make_unique<T>(nullptr, in_query, &m_settings, &m_session, Manager(), nullptr, in_direct);
            }

            // Copies the value's bytes exactly as they lie in memory, so the record does not
            // depend on the caller's variable. The size is in bytes, not characters.
            static DriverSupport::PushedParamData Pushed(std::int16_t in_sqlType, const void* in_data, std::size_t in_size)
            {
                DriverSupport::PushedParamData record;
                record.m_sqlType = in_sqlType;
                const auto* bytes = static_cast<const unsigned char*>(in_data);
                record.m_buffer.assign(bytes, bytes + in_size);
                return record;
            }

            static std::string ColumnName(DSI::IResult* in_result, std::uint16_t in_column)
            {
                return in_result->GetSelectColumns()->GetColumn(in_column)->GetName().GetAsUTF8();
            }
        };

        TEST_F(KQueryExecutorsTest, StatementsAreClassifiedAndQuestionMarksMakeCandidates)
        {
            struct Case
            {
                const char* sql;
                bool ddl;
                bool dml;
                bool script;
                bool parameterized;
            };
            // The first row shows that a leading comment is passed over before the statement is
            // judged. The second starts with CREATE and holds a semicolon, yet a temporary
            // function followed by its query is neither DDL nor a script.
            const Case cases[] = {
                {"-- first\nINSERT INTO t VALUES (1)", false, true, false, false},
                {"CREATE TEMP FUNCTION f(x INT64) AS (x + 1); SELECT f(1)", false, false, false, false},
                {"SELECT 1; SELECT 2", false, false, true, false},
                {"SET x = 1", false, false, true, false},
                {"SELECT ';DROP TABLE t' AS s", false, false, true, false},
                {"CREATE TABLE t (x INT64)", true, false, false, false},
                {"SELECT * FROM t WHERE a = ? -- why?", false, false, false, true},
            };
            for (const Case& c : cases)
            {
                // The four checks are static and work on the text alone, so no executor is built
                // and no request is sent.
                EXPECT_EQ(c.ddl, KAbstractQueryExecutor::HasDDLStatements(c.sql)) << c.sql;
                EXPECT_EQ(c.dml, KAbstractQueryExecutor::HasDMLStatements(c.sql)) << c.sql;
                EXPECT_EQ(c.script, KAbstractQueryExecutor::HasScriptStatements(c.sql)) << c.sql;
                EXPECT_EQ(c.parameterized, KAbstractQueryExecutor::IsParameterizedQueryCandidate(c.sql)) << c.sql;
            }
        }

        TEST_F(KQueryExecutorsTest, PreparingAStandardQueryLearnsItsParametersAndColumnsFromADryRun)
        {
            auto executor = Make<KStandardQueryExecutor>(
                " \n\tSELECT customer_id, name FROM `demo.customers` WHERE customer_id = ? AND country = ? ");

            // Only the blanks in front are removed; the one at the end of the text stays.
            EXPECT_EQ("SELECT customer_id, name FROM `demo.customers` WHERE customer_id = ? AND country = ? ",
                      executor->GetContext().query);
            // Nothing has been executed yet, so this one call is the dry run sent by the
            // constructor.
            EXPECT_EQ(1u, Calls(Route::JobsInsert));
            EXPECT_TRUE(LastBody(Route::JobsInsert)["configuration"]["dryRun"].GetBool());
            EXPECT_EQ(2u, executor->GetNumParams());
            ASSERT_EQ(1u, executor->GetResults()->GetResultCount());
            DSI::IResult* placeholder = executor->GetResults()->GetCurrentResult();
            ASSERT_NE(nullptr, dynamic_cast<KPlaceholderResult*>(placeholder));
            EXPECT_EQ(2u, placeholder->GetSelectColumns()->GetColumnCount());
            EXPECT_EQ("name", ColumnName(placeholder, 1));
            // The placeholder describes the columns but holds no rows, so the very first move
            // already fails.
            EXPECT_FALSE(placeholder->Move(DSI::DSI_DIR_NEXT, 0));
            EXPECT_NE(nullptr, dynamic_cast<V2::KJobsInsertClient*>(executor->GetQueryClient().get()));
        }

        TEST_F(KQueryExecutorsTest, DataChangesDryRunAtPrepareButNotWhenExecutedDirectly)
        {
            // Assigns the column to itself and matches no customer, so the later real execution
            // changes nothing and its expected count is 0.
            const std::string update = "UPDATE `demo.customers` SET vip = vip WHERE customer_id = 0";
            auto prepared = Make<KStandardQueryExecutor>(update);
            EXPECT_EQ(1u, Calls(Route::JobsQuery));
            ASSERT_EQ(1u, prepared->GetResults()->GetResultCount());
            // A dry run has no affected rows to report. TryGetRowCount must return false here
            // rather than claim a count of 0.
            std::uint64_t count = 0;
            EXPECT_FALSE(prepared->GetResults()->GetCurrentResult()->TryGetRowCount(count));

            auto direct = Make<KStandardQueryExecutor>(update, true);
            // Still 1, the call made by the prepared executor: the direct one has sent nothing and
            // has no result until Execute.
            EXPECT_EQ(1u, Calls(Route::JobsQuery));
            EXPECT_EQ(0u, direct->GetResults()->GetResultCount());
            EXPECT_NE(nullptr, dynamic_cast<V2::KJobsQueryClient*>(direct->GetQueryClient().get()));

            direct->Execute(nullptr, nullptr, nullptr, nullptr);
            ASSERT_EQ(1u, direct->GetResults()->GetResultCount());
            // The counterpart of the prepared case: the statement has really run, so 0 is now a
            // known count.
            EXPECT_TRUE(direct->GetResults()->GetCurrentResult()->TryGetRowCount(count));
            EXPECT_EQ(0u, count);
        }

        TEST_F(KQueryExecutorsTest, ALegacyPrepareSendsTheWrappedTextAndKeepsItsOwn)
        {
            // Has to be set before Make, because the legacy constructor sends its prepare request
            // at once.
            m_settings.m_sqlDialect = 0;
            auto executor = Make<KLegacyQueryExecutor>("SELECT name FROM `demo.customers` WHERE customer_id = ?");

            // Wrapping the statement in an outer SELECT with LIMIT 0 yields its columns without
            // any rows. The context must keep the unwrapped text, or a later execution would
            // return nothing.
            EXPECT_EQ("SELECT * FROM (SELECT name FROM `demo.customers` WHERE customer_id = ?) LIMIT 0",
                      std::string(LastBody(Route::JobsQuery)["query"].GetString()));
            EXPECT_EQ("SELECT name FROM `demo.customers` WHERE customer_id = ?", executor->GetContext().query);
            // The text has one marker, yet a legacy prepare reports 0 parameters, unlike the
            // standard dry run, which learned 2 for its two markers.
            EXPECT_EQ(0u, executor->GetNumParams());
            EXPECT_NE(nullptr, dynamic_cast<V2::KJobsQueryClient*>(executor->GetQueryClient().get()));

            // A failed prepare surfaces from the constructor, so no executor comes into being. The
            // total of 2 is the earlier prepare plus this one, which means the failure was not
            // sent again.
            EXPECT_THROW(Make<KLegacyQueryExecutor>("SELECT * FROM `demo.missing_table`"), Support::ErrorException);
            EXPECT_EQ(2u, Calls(Route::JobsQuery));
        }

        TEST_F(KQueryExecutorsTest, PushedValuesBecomeTheServicesParameterTexts)
        {
            // Built as direct so that the constructor sends nothing; the executor is needed only
            // for its conversion method.
            auto executor = Make<KStandardQueryExecutor>("SELECT 1", true);
            const std::int32_t integer = -42;
            // Any value but 0 counts as true for a bit, so 7 has to give "true" and not "7".
            const std::uint8_t bit = 7;
            const std::int8_t tiny = -3;
            const double real = 2.5;
            // Starts with a NUL byte, so the conversion has to go by the buffer's size. In Base64
            // the bytes 00 01 62 become "AAFi" and 69 6E become "aW4=".
            const char bytes[] = {'\x00', '\x01', 'b', 'i', 'n'};
            // Two UTF-16 units, passed as 4 bytes. The second, 00E9, becomes the two UTF-8 bytes
            // C3 A9.
            const std::u16string wide = u"h\u00e9";
            // The fraction 123000000 is in nanoseconds and comes out as microseconds, six digits:
            // ".123000".
            const Support::ZIVTime time(13, 45, 30, 123000000);
            struct Case
            {
                DriverSupport::PushedParamData record;
                // No value stands for SQL NULL, which must stay distinct from an empty text.
                std::optional<std::string> text;
            };
            // The buffer still holds -42, so this row shows that the null flag wins over whatever
            // data is present.
            DriverSupport::PushedParamData null = Pushed(SQL_INTEGER, &integer, sizeof(integer));
            null.m_isNull = true;
            const Case cases[] = {
                {null, std::nullopt},
                {Pushed(SQL_INTEGER, &integer, sizeof(integer)), "-42"},
                {Pushed(SQL_BIT, &bit, 1), "true"},
                {Pushed(SQL_TINYINT, &tiny, 1), "-3"},
                {Pushed(SQL_DOUBLE, &real, sizeof(real)), "2.5"},
                {Pushed(SQL_VARBINARY, bytes, sizeof(bytes)), "AAFiaW4="},
                {Pushed(SQL_VARCHAR, "abc", 3), "abc"},
                {Pushed(SQL_WVARCHAR, wide.data(), wide.size() * 2), "h\xc3\xa9"},
                {Pushed(SQL_TYPE_TIME, &time, sizeof(time)), "13:45:30.123000"},
            };
            for (const Case& c : cases)
            {
                // The requested type is returned unchanged, while the record's SQL type decides
                // how its bytes are read. That is why -42 arrives as "-42" even though CV_STRING
                // was asked for.
                const KParameterValue value =
                    executor->GetCorvalynParamFromPushedParam(KCVDatatype(CV_STRING), c.record);
                EXPECT_EQ(CV_STRING, value.first.GetValue());
                EXPECT_EQ(c.text, value.second) << c.record.m_sqlType;
            }

            const std::string unknown = ErrorOf([&] {
                executor->GetCorvalynParamFromPushedParam(KCVDatatype(CV_STRING), Pushed(SQL_GUID, bytes, 5));
            }).GetMessage().GetMessageKey().GetAsUTF8();
            EXPECT_EQ("KUnknownType", unknown);
            // A value shorter than its type is refused, never read past its end.
            EXPECT_THROW(executor->GetCorvalynParamFromPushedParam(KCVDatatype(CV_INT64), Pushed(SQL_BIGINT, bytes, 3)),
                         Support::ErrorException);
        }

        TEST_F(KQueryExecutorsTest, EachParameterSetIsAJobAndMoreParametersThanMarkersAreACountError)
        {
            auto executor =
                Make<KStandardQueryExecutor>("SELECT name FROM `demo.customers` WHERE name = ? ORDER BY name");
            ASSERT_EQ(1u, executor->GetNumParams());
            BoundParamSource first(1, std::string("Ada Lovelace"));
            BoundParamSource second(1, std::nullopt);
            BoundSets sets({{&first}, {&second}});
            Statuses statuses(2);

            executor->Execute(nullptr, &sets, nullptr, &statuses);

            // Three inserts: jobs[0] is the dry run from the constructor, jobs[1] and jobs[2] are
            // the two parameter sets in order.
            const auto jobs = Service().Journal(Route::JobsInsert);
            ASSERT_EQ(3u, jobs.size());
            rapidjson::Document firstJob;
            firstJob.Parse(jobs[1].body.c_str());
            const auto& parameters = firstJob["configuration"]["query"]["queryParameters"];
            ASSERT_EQ(1u, parameters.Size());
            EXPECT_STREQ("STRING", parameters[0]["parameterType"]["type"].GetString());
            EXPECT_STREQ("Ada Lovelace", parameters[0]["parameterValue"]["value"].GetString());
            rapidjson::Document secondJob;
            secondJob.Parse(jobs[2].body.c_str());
            EXPECT_TRUE(secondJob["configuration"]["query"]["queryParameters"][0]["parameterValue"]["value"].IsNull());
            // Results add up over the sets of one Execute call, one for each job, instead of the
            // last one replacing the others.
            EXPECT_EQ(2u, executor->GetResults()->GetResultCount());
            EXPECT_EQ((std::vector<DSI::ParameterSetStatus>{DSI::PARAM_SET_SUCCESS, DSI::PARAM_SET_SUCCESS}),
                      statuses.m_statuses);

            BoundParamSource extra(2, std::string("one too many"));
            // The type is spelled out so that the nested braces can only mean one set holding two
            // sources. The statement has a single marker, so the second source is one too many.
            BoundSets tooMany(std::vector<std::vector<BoundParamSource*>>{{&first, &extra}});
            const Support::ErrorException error =
                ErrorOf([&] { executor->Execute(nullptr, &tooMany, nullptr, nullptr); });
            EXPECT_EQ(Support::DIAG_WRONG_COUNT_FIELD, error.GetDiagState());
            EXPECT_EQ("KParameterCountMismatch", error.GetMessage().GetMessageKey().GetAsUTF8());
            // Unchanged from before: the mismatch is found before any job is sent for the set.
            EXPECT_EQ(3u, Calls(Route::JobsInsert));
        }

        TEST_F(KQueryExecutorsTest, AFailingParameterSetIsMarkedAndItsErrorPropagates)
        {
            auto executor = Make<KStandardQueryExecutor>("SELECT 1 / CAST(? AS INT64) AS q");
            BoundParamSource good(1, std::string("1"));
            BoundParamSource bad(1, std::string("not a number"));
            BoundSets sets({{&good}, {&bad}});
            Statuses statuses(2);
            // Added after the executor is built, because the constructor's dry run uses the same
            // route and must not meet the fault.
            Service().AddFault(Route::JobsInsert, Drovo::Emulator::Fault{Drovo::Emulator::Fault::Kind::Status, 400,
                                                                          "invalidQuery", "", {}, 2, 1});

            // The caller learns of the failure twice, from the exception and from the status, and
            // the status must be set before the exception leaves Execute.
            EXPECT_THROW(executor->Execute(nullptr, &sets, nullptr, &statuses), Support::ErrorException);

            EXPECT_EQ(DSI::PARAM_SET_SUCCESS, statuses.m_statuses[0]);
            EXPECT_EQ(DSI::PARAM_SET_ERROR, statuses.m_statuses[1]);
            // The result of the first set stays available although the call as a whole threw.
            EXPECT_EQ(1u, executor->GetResults()->GetResultCount());
        }

        TEST_F(KQueryExecutorsTest, AReExecutionIsANewJobAndForgetsThePreviousOne)
        {
            auto executor = Make<KStandardQueryExecutor>("SELECT COUNT(*) AS n FROM `demo.customers`", true);
            executor->Execute(nullptr, nullptr, nullptr, nullptr);
            // Copied as a string, since the next Execute clears the id in the context.
            const std::string firstJob = executor->GetContext().main.jobId;
            Drovo::Emulator::Fault failure{Drovo::Emulator::Fault::Kind::Status, 400, "invalidQuery", "", {}, 1, 1};
            Service().AddFault(Route::JobsQuery, failure);

            // The previous job is forgotten before the new one is sent. Otherwise the failed run
            // would leave the first run's id, result and columns in place, as if they were its
            // own.
            EXPECT_THROW(executor->Execute(nullptr, nullptr, nullptr, nullptr), Support::ErrorException);
            EXPECT_TRUE(executor->GetContext().main.jobId.empty());
            EXPECT_EQ(0u, executor->GetResults()->GetResultCount());
            EXPECT_EQ(0u, executor->GetContext().main.columns->GetColumnCount());

            // The failure does not spoil the executor: a further run gets a job id of its own and
            // a single fresh result.
            executor->Execute(nullptr, nullptr, nullptr, nullptr);
            EXPECT_NE(firstJob, executor->GetContext().main.jobId);
            EXPECT_EQ(1u, executor->GetResults()->GetResultCount());
            EXPECT_EQ(1u, executor->GetContext().main.columns->GetColumnCount());
        }

        TEST_F(KQueryExecutorsTest, AScriptGivesOneResultPerChildWalkedWithNext)
        {
            auto executor = Make<KStandardQueryExecutor>(
                "SELECT 1 AS a; INSERT INTO `demo.customers` (customer_id, name) VALUES (77, 'x'); SELECT 'b' AS b, 2 AS c",
                true);
            executor->Execute(nullptr, nullptr, nullptr, nullptr);
            DSI::IResults* results = executor->GetResults();

            ASSERT_EQ(3u, results->GetResultCount());
            // The first child is current without a call to Next, so three results take two
            // successful calls to walk through.
            EXPECT_EQ("a", ColumnName(results->GetCurrentResult(), 0));
            ASSERT_TRUE(results->Next());
            std::uint64_t count = 0;
            // The INSERT child takes its place between the two queries and answers with a row
            // count, here 1 for the single row added.
            EXPECT_TRUE(results->GetCurrentResult()->TryGetRowCount(count));
            EXPECT_EQ(1u, count);
            ASSERT_TRUE(results->Next());
            auto* last = dynamic_cast<KResultSet*>(results->GetCurrentResult());
            ASSERT_NE(nullptr, last);
            ASSERT_EQ(2u, last->GetColumnInfos().size());
            EXPECT_EQ("c", last->GetColumnInfos()[1].name);
            EXPECT_EQ(CV_INT64, last->GetColumnInfos()[1].dataType.GetValue());
            EXPECT_FALSE(results->Next());
            // Asking again past the end must keep returning false and not start over.
            EXPECT_FALSE(results->Next());
            // Removes the customer added by the script, directly through the service, so that the
            // table ends as it began.
            Service().Execute("demo-project", "DELETE FROM `demo.customers` WHERE customer_id = 77");
        }

        TEST_F(KQueryExecutorsTest, SchemaOnlyRefusesWhatItCannotDescribeAndReturnsTheSchemaText)
        {
            // A data change, a statement with a parameter marker and a script, one of each. They
            // are refused in the constructor, so the exception comes from Make itself.
            for (const char* refused : {"DELETE FROM t WHERE true", "SELECT * FROM t WHERE a = ?", "SELECT 1; SELECT 2"})
            {
                const Support::ErrorException error = ErrorOf([&] { Make<KSchemaOnlyQueryExecutor>(refused); });
                EXPECT_EQ(Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, error.GetDiagState()) << refused;
                EXPECT_EQ("KInvalidSchemaOnlyQuery", error.GetMessage().GetMessageKey().GetAsUTF8());
            }

            auto executor = Make<KSchemaOnlyQueryExecutor>("SELECT customer_id, name FROM `demo.customers`", true);
            // Counts from the start of the test, so it also shows that the three refused
            // statements caused no call on this route.
            EXPECT_EQ(0u, Calls(Route::JobsQuery));
            executor->Execute(nullptr, nullptr, nullptr, nullptr);
            DSI::IResult* result = executor->GetResults()->GetCurrentResult();
            ASSERT_NE(nullptr, dynamic_cast<KSchemaOnlyResultSet*>(result));
            EXPECT_EQ("SCHEMA", ColumnName(result, 0));
            // The schema arrives as data: one column named SCHEMA and exactly one row, so the
            // second move fails.
            ASSERT_TRUE(result->Move(DSI::DSI_DIR_NEXT, 0));
            EXPECT_FALSE(result->Move(DSI::DSI_DIR_NEXT, 0));
        }
    }
}
