// Statements whose answer is spoiled or lost on the way back, through the unixODBC driver manager
// and the Corvalyn driver library against the emulator: a data change runs once whatever happened
// to its answer. A re-sent jobs.query carries the request id of its first send, so the service
// answers the job it made; a jobs.insert that meets its own job id (409) or lost its answer reads
// the job back; an answer that cannot be recovered says that the statement may have run.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;
    using Drovo::Emulator::Fault;
    using Drovo::Emulator::Route;

    constexpr const char* TABLE = "`demo.spoiled_answers`";

    // A fault on the statement's own run: a statement with parameters is first sent as a dry run
    // (its parameter types), which the fault passes over.
    Fault Spoil(Fault::Kind in_kind, bool in_afterDryRun)
    {
        Fault fault;
        fault.kind = in_kind;
        fault.status = 200;
        fault.call = in_afterDryRun ? 2 : 1;
        return fault;
    }

    // The "requestId" member of a jobs.query body; empty when there is none.
    std::string RequestIdOf(const std::string& in_body)
    {
        const std::string key = "\"requestId\":\"";
        const std::size_t start = in_body.find(key);
        if (std::string::npos == start)
        {
            return std::string();
        }
        const std::size_t end = in_body.find('"', start + key.size());
        return in_body.substr(start + key.size(), end - start - key.size());
    }

    class SpoiledAnswerEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        void SetUp() override
        {
            Service().ClearFaults();
            Service().Execute("demo-project", std::string("DROP TABLE IF EXISTS ") + TABLE);
            Service().Execute("demo-project", std::string("CREATE TABLE ") + TABLE + " (n INT64)");
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
            const std::string text = ServiceAccountConnection();
            ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr,
                                                       reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                                       SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
                << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt)));
            Service().ClearJournal();
        }

        void TearDown() override
        {
            Service().ClearFaults();
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            SQLDisconnect(m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        }

        // Inserts one row, with a literal (jobs.query) or a bound parameter (jobs.insert).
        SQLRETURN Insert(std::int64_t in_value, bool in_bound)
        {
            SQLFreeStmt(m_stmt, SQL_CLOSE);
            SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
            std::string sql = std::string("INSERT INTO ") + TABLE + " VALUES (";
            if (!in_bound)
            {
                sql += std::to_string(in_value) + ")";
                return SQLExecDirect(m_stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
            }
            sql += "?)";
            m_parameter = in_value;
            SQLBindParameter(m_stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &m_parameter, 0, nullptr);
            return SQLExecDirect(m_stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
        }

        // The values the table holds, in ascending order.
        std::vector<std::int64_t> Values()
        {
            SQLFreeStmt(m_stmt, SQL_CLOSE);
            SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
            std::string sql = std::string("SELECT n FROM ") + TABLE + " ORDER BY n";
            std::vector<std::int64_t> values;
            if (!SQL_SUCCEEDED(SQLExecDirect(m_stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
            {
                ADD_FAILURE() << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
                return values;
            }
            SQLBIGINT value = 0;
            SQLLEN indicator = 0;
            SQLBindCol(m_stmt, 1, SQL_C_SBIGINT, &value, sizeof(value), &indicator);
            while (SQL_SUCCEEDED(SQLFetch(m_stmt)))
            {
                values.push_back(value);
            }
            SQLFreeStmt(m_stmt, SQL_UNBIND);
            return values;
        }

        // The requests of a route that ran their statement (no dry run).
        static std::vector<Drovo::Emulator::JournalEntry> Runs(Route in_route)
        {
            std::vector<Drovo::Emulator::JournalEntry> runs;
            for (const auto& entry : Service().Journal(in_route))
            {
                if (std::string::npos != entry.body.find("\"dryRun\":false"))
                {
                    runs.push_back(entry);
                }
            }
            return runs;
        }

        // The journal, a line per request (route and status), for failure messages.
        static std::string Routes()
        {
            std::string text;
            for (const auto& entry : Service().Journal())
            {
                text += std::string(Drovo::Emulator::RouteName(entry.route)) + " " + std::to_string(entry.status) + "\n";
            }
            return text;
        }

        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;
        SQLHSTMT m_stmt = SQL_NULL_HSTMT;
        SQLBIGINT m_parameter = 0;
    };

    // Before: the re-sent jobs.query carried nothing the service could know it by, and ran the
    // INSERT a second time (two rows for one success); a cut answer failed the statement.
    TEST_F(SpoiledAnswerEndToEndTest, ADataChangeWhoseQueryAnswerIsSpoiledOrCutRunsOnce)
    {
        const Fault::Kind kinds[] = {Fault::Kind::TruncatedBody, Fault::Kind::NonJsonBody, Fault::Kind::DropMidBody};
        std::int64_t value = 0;
        std::set<std::string> ids;
        for (const Fault::Kind kind : kinds)
        {
            SCOPED_TRACE(static_cast<int>(kind));
            Service().ClearJournal();
            Service().AddFault(Route::JobsQuery, Spoil(kind, false));
            ASSERT_TRUE(SQL_SUCCEEDED(Insert(++value, false))) << DiagnosticText(SQL_HANDLE_STMT, m_stmt) << Routes();
            SQLLEN count = -2;
            SQLRowCount(m_stmt, &count);
            EXPECT_EQ(1, count);

            // Both sends carried one request id, a UUID; the service answered the second with the
            // job of the first.
            const auto sends = Runs(Route::JobsQuery);
            ASSERT_EQ(2u, sends.size()) << Routes();
            const std::string id = RequestIdOf(sends[0].body);
            EXPECT_EQ(36u, id.size()) << sends[0].body;
            EXPECT_EQ(id, RequestIdOf(sends[1].body));
            EXPECT_TRUE(ids.insert(id).second) << "each execution has its own request id";
        }
        EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3}), Values());
    }

    // Before: the re-sent jobs.insert met the job its first send had made and failed with 409
    // "Already Exists", although the row was in; a cut answer failed the statement.
    TEST_F(SpoiledAnswerEndToEndTest, AJobWhoseInsertAnswerIsSpoiledOrCutIsReadBackAndRunsOnce)
    {
        struct Case
        {
            Fault::Kind m_kind;
            std::size_t m_inserts; // jobs.insert requests sent
        };
        const Case cases[] = {{Fault::Kind::TruncatedBody, 2}, {Fault::Kind::NonJsonBody, 2}, {Fault::Kind::DropMidBody, 1}};
        std::int64_t value = 0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(static_cast<int>(c.m_kind));
            Service().ClearJournal();
            Service().AddFault(Route::JobsInsert, Spoil(c.m_kind, true));
            ASSERT_TRUE(SQL_SUCCEEDED(Insert(++value, true))) << DiagnosticText(SQL_HANDLE_STMT, m_stmt) << Routes();
            SQLLEN count = -2;
            SQLRowCount(m_stmt, &count);
            EXPECT_EQ(1, count);
            EXPECT_EQ(c.m_inserts, Runs(Route::JobsInsert).size()) << Routes();
            EXPECT_FALSE(Service().Journal(Route::JobsGet).empty()) << Routes();
        }
        EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3}), Values());
    }

    // Before: the lost answer was a general error (HY000) that did not say whether the row was in.
    TEST_F(SpoiledAnswerEndToEndTest, ALostAnswerThatCannotBeReadBackSaysTheStatementMayHaveRun)
    {
        Service().AddFault(Route::JobsInsert, Spoil(Fault::Kind::DropMidBody, true));
        Fault missing;
        missing.kind = Fault::Kind::Status;
        missing.status = 404;
        missing.reason = "notFound";
        Service().AddFault(Route::JobsGet, missing);
        EXPECT_EQ(SQL_ERROR, Insert(7, true));
        EXPECT_EQ("08S01", DiagnosticState(SQL_HANDLE_STMT, m_stmt)) << Routes();
        const std::string text = DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_NE(std::string::npos, text.find("the statement may have run")) << text;
        // It did run: the service made the job before its answer was cut.
        Service().ClearFaults();
        EXPECT_EQ((std::vector<std::int64_t>{7}), Values());
    }
}
