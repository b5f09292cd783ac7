// Large results read through the storage read API (gRPC, Avro row blocks) by the Corvalyn driver
// library under the unixODBC driver manager, against the emulator over TLS: a result above the
// activation threshold takes that road with the designed calls, one at the threshold stays on REST
// pages, both roads read the same values and texts, and the road's faults end in a clear error on
// the fetch that needed the rows, never in rows lost or a cut result read as complete.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;
    using Drovo::Emulator::Fault;
    using Drovo::Emulator::Route;

    using Row = std::vector<std::string>;

    // Pages of one row: with the default threshold of 3 pages a result of 4 rows or more is large.
    constexpr const char* ONE_ROW_PAGES = "RowsFetchedPerBlock=1;";
    // The threshold lies far above the row counts read here, so a result that would otherwise be
    // large stays on REST pages and gives the values the other road is compared with.
    constexpr const char* REST_ONLY = "RowsFetchedPerBlock=1;HTAPI_ActivationThreshold=1000000;";
    // Every column of the typed demo table but the INTERVAL one (which keeps a result on REST).
    constexpr const char* ALL_TYPES =
        "SELECT id, legacy_int, f64, legacy_float, num, bignum, flag, legacy_flag, label, raw, day, clock, moment, "
        "stamp, place, doc, tags, point, created_by FROM `demo.all_types` ORDER BY id";
    // One row more than the three pages that still stay on REST. The tests expect its first column
    // to count 1, 2, 3, 4 in the order of arrival.
    constexpr const char* FOUR_ROWS = "SELECT * FROM `demo-project.bench.rows_4`";

    // What a query came to: the columns' names and SQL types, the rows as texts (NULL as
    // "(null)"), and the state and text of the call that failed (empty when none did).
    struct Outcome
    {
        // Name first, then SQL type. It stays empty when the connect or the statement itself
        // failed.
        std::vector<std::pair<std::string, SQLSMALLINT>> columns;
        std::vector<Row> rows;
        // Holds the SQLSTATE of a failed connect, execute or fetch alike, so a test tells them
        // apart by what else was filled: rows read before a failed fetch are kept.
        std::string state;
        std::string text;
        // After a failed fetch: the state of the fetch after it.
        std::string stateAfter;
    };

    // Keeps just the ODBC environment between calls. The settings that choose the road are part of
    // the connection string, so Run opens a connection of its own for each query, and the tests
    // that must act between execute and fetch make theirs by hand.
    class StorageReadEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        void SetUp() override
        {
            Service().ClearFaults();
            Service().ClearJournal();
            // One row in each block makes blocks and rows count alike: a stream cut after two
            // blocks has delivered two rows, and a 50-row result has 49 blocks left after its
            // first fetch.
            Service().SetReadBlockRows(1);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            // Must come before the first connection handle is allocated, which the driver manager
            // refuses on an environment without a version. It also settles the family of
            // SQLSTATEs: ODBC 3 reports the HY000 that the tests compare with.
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        }

        void TearDown() override
        {
            Service().ClearFaults();
            // An environment can be freed after its connections are gone, so Run and the tests
            // free theirs before they return.
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        }

        // Connects with in_connection, runs in_sql and fetches every row with SQLGetData as text.
        Outcome Run(const std::string& in_connection, const std::string& in_sql)
        {
            Outcome outcome;
            SQLHDBC dbc = SQL_NULL_HDBC;
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc);
            SQLRETURN rc =
                SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_connection.c_str())),
                                 SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            if (!SQL_SUCCEEDED(rc))
            {
                // The diagnostics belong to the connection handle and have to be read before it is
                // freed.
                outcome.state = DiagnosticState(SQL_HANDLE_DBC, dbc);
                outcome.text = DiagnosticText(SQL_HANDLE_DBC, dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                return outcome;
            }
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            // From here rc carries the outcome through the rest of the method: a failed execute
            // skips the fetch loop and is reported by the same check that reports a failed fetch.
            rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())), SQL_NTS);
            // Stays 0 after a failed execute, which later tells that there is no cursor to fetch
            // from again.
            SQLSMALLINT count = 0;
            if (SQL_SUCCEEDED(rc))
            {
                SQLNumResultCols(stmt, &count);
            }
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c)
            {
                SQLCHAR name[128] = {};
                SQLSMALLINT type = 0;
                SQLDescribeCol(stmt, c, name, sizeof(name), nullptr, &type, nullptr, nullptr, nullptr);
                outcome.columns.emplace_back(reinterpret_cast<char*>(name), type);
            }
            // The first test keeps a failed execute from being followed by a fetch; the second
            // stores each fetch's code in rc. With four rows, four fetches succeed and the fifth
            // leaves SQL_NO_DATA, while a cut result leaves the error.
            while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(stmt)))
            {
                Row row;
                for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c)
                {
                    // Room for 4095 bytes and the terminator. A longer text would come back cut
                    // with SQL_SUCCESS_WITH_INFO, which counts as success below, so the queried
                    // values should stay shorter.
                    char buffer[4096];
                    SQLLEN indicator = 0;
                    const SQLRETURN got = SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
                    // The return code is tested first, because after a failed call neither
                    // indicator nor buffer can be relied on. A failed column becomes a text in its
                    // cell instead of ending the run, so a comparison of two outcomes shows which
                    // cell it was.
                    row.push_back(!SQL_SUCCEEDED(got)         ? "(error " + DiagnosticState(SQL_HANDLE_STMT, stmt) + ")"
                                  : SQL_NULL_DATA == indicator ? "(null)"
                                                               : std::string(buffer));
                }
                outcome.rows.push_back(row);
            }
            // SQL_NO_DATA is the one good ending; whatever else stopped the loop, or kept it from
            // starting, is recorded as the failure.
            if (SQL_NO_DATA != rc)
            {
                // Read before the next SQLFetch, since a new call on the handle replaces its
                // diagnostic records.
                outcome.state = DiagnosticState(SQL_HANDLE_STMT, stmt);
                outcome.text = DiagnosticText(SQL_HANDLE_STMT, stmt);
                if (0 != count)
                {
                    // Asks once more after the failure. The text "(no data)" is no SQLSTATE, so a
                    // cut result that then claims to have ended cannot match the state a test
                    // expects.
                    const SQLRETURN again = SQLFetch(stmt);
                    outcome.stateAfter = (SQL_NO_DATA == again) ? "(no data)" : DiagnosticState(SQL_HANDLE_STMT, stmt);
                }
            }
            // The order is fixed by ODBC: the statement goes first, and a connection must be
            // disconnected before its handle can be freed.
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            return outcome;
        }

        // The journal's calls, one line each, for failure messages.
        static std::string Calls()
        {
            std::ostringstream text;
            for (const auto& entry : Service().Journal())
            {
                text << entry.method << ' ' << entry.path << ' ' << entry.status << '\n';
            }
            return text.str();
        }

        SQLHENV m_env = SQL_NULL_HENV;
    };

    // Runs one query twice with the same page size, changing just the threshold, and takes the
    // REST outcome as the reference for column names, SQL types and every cell's text.
    TEST_F(StorageReadEndToEndTest, BothRoadsReadTheSameValuesAndTextsOfEveryServiceType)
    {
        const Outcome rest = Run(ServiceAccountConnection(REST_ONLY), ALL_TYPES);
        ASSERT_EQ("", rest.state) << rest.text;
        // Without this check both runs could take the same road, and their agreement would prove
        // nothing.
        ASSERT_TRUE(Service().Journal(Route::CreateReadSession).empty()) << Calls();
        // Four one-row pages are above the threshold of three, so the second run below qualifies
        // for the storage road.
        ASSERT_EQ(4u, rest.rows.size());

        // The counts that follow must cover the second run alone; the REST run's requests are in
        // the journal until now.
        Service().ClearJournal();
        const Outcome storage = Run(ServiceAccountConnection(ONE_ROW_PAGES), ALL_TYPES);
        ASSERT_EQ("", storage.state) << storage.text;
        EXPECT_EQ(1u, Service().Journal(Route::CreateReadSession).size()) << Calls();
        EXPECT_EQ(1u, Service().Journal(Route::ReadRows).size()) << Calls();
        EXPECT_TRUE(Service().Journal(Route::GetQueryResults).empty()) << "no REST page after the first\n" << Calls();

        EXPECT_EQ(rest.columns, storage.columns);
        // Asserted, not merely expected, because the loop indexes the storage rows by the REST row
        // count.
        ASSERT_EQ(rest.rows.size(), storage.rows.size());
        for (std::size_t r = 0; r < rest.rows.size(); ++r)
        {
            for (std::size_t c = 0; c < rest.columns.size(); ++c)
            {
                EXPECT_EQ(rest.rows[r][c], storage.rows[r][c]) << "row " << r << ", " << rest.columns[c].first;
            }
        }
    }

    // Checks for each case which road was taken and, where a session was opened, the exact
    // requests: the session's body and routing header, then the stream's.
    TEST_F(StorageReadEndToEndTest, AResultAboveTheThresholdOpensOneSessionOnItsDestinationTable)
    {
        struct Case
        {
            const char* sql;
            const char* settings;
            std::size_t rows;
            bool storage;
            // The expected jobs.get requests: one for each result above the threshold, even the
            // INTERVAL result that stays on REST, and none for the three rows at the threshold.
            std::size_t jobsGet;
        };
        // Pages of one row, three pages: three rows are at the threshold, four above it. An
        // INTERVAL column keeps a large result on REST unless that fallback is turned off.
        const char* const intervals = "SELECT id, span FROM `demo.all_types` ORDER BY id";
        const Case cases[] = {
            {"SELECT * FROM `demo-project.bench.rows_3`", "", 3, false, 0},
            {FOUR_ROWS, "", 4, true, 1},
            {intervals, "", 4, false, 1},
            {intervals, "UnsupportedHTAPIFallback=0;", 4, true, 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.sql) + " " + c.settings);
            Service().ClearJournal();
            const Outcome outcome = Run(ServiceAccountConnection(std::string(ONE_ROW_PAGES) + c.settings), c.sql);
            ASSERT_EQ("", outcome.state) << outcome.text;
            ASSERT_EQ(c.rows, outcome.rows.size());
            for (std::size_t r = 0; r < c.rows; ++r)
            {
                // The ids start at 1, so row index 0 must hold "1" and index 3 "4". A lost,
                // repeated or misplaced row shows up here on either road.
                EXPECT_EQ(std::to_string(r + 1), outcome.rows[r][0]);
            }
            const auto sessions = Service().Journal(Route::CreateReadSession);
            const auto streams = Service().Journal(Route::ReadRows);
            EXPECT_EQ(c.jobsGet, Service().Journal(Route::JobsGet).size()) << Calls();
            if (!c.storage)
            {
                EXPECT_TRUE(sessions.empty()) << Calls();
                continue;
            }
            ASSERT_EQ(1u, sessions.size()) << Calls();
            ASSERT_EQ(1u, streams.size()) << Calls();

            const std::string& body = sessions[0].body;
            const std::string tableKey = "\"table\":\"";
            const std::size_t at = body.find(tableKey);
            ASSERT_NE(std::string::npos, at) << body;
            // Cuts out the value between the key and its closing quote. The key has 9 characters:
            // found at 50, the value starts at 59, and a closing quote at 100 gives a length of
            // 41.
            const std::string table = body.substr(at + tableKey.size(), body.find('"', at + tableKey.size()) -
                                                                            (at + tableKey.size()));
            EXPECT_EQ(0u, table.find("projects/demo-project/datasets/")) << table;
            EXPECT_NE(std::string::npos, table.find("/tables/")) << table;
            // The table name taken from the body is put back into the full expected text, so an
            // added, missing or reordered member fails the comparison. The single stream asked for
            // matches the one ReadRows call asserted above.
            EXPECT_EQ("{\"parent\":\"projects/demo-project\",\"readSession\":{\"table\":\"" + table +
                          "\",\"dataFormat\":\"AVRO\",\"readOptions\":{\"avroSerializationOptions\":{"
                          "\"enableDisplayNameAttribute\":true}}},\"maxStreamCount\":1}",
                      body);
            // The header must name the same table as the body, with its slashes unescaped.
            EXPECT_EQ("read_session.table=" + table, sessions[0].Header("x-ombr-request-params"));
            // Position 0 means the header begins with the scheme; a header without it gives npos
            // and fails.
            EXPECT_EQ(0u, sessions[0].Header("authorization").find("Bearer ")) << "a bearer token on every call";
            EXPECT_EQ(0u, streams[0].Header("authorization").find("Bearer "));
            // The stream is read from its first row, so nothing is skipped at the start.
            EXPECT_NE(std::string::npos, streams[0].body.find("\"offset\":0")) << streams[0].body;
            const std::string streamKey = "\"readStream\":\"";
            // The stream's name is cut from the request body in the same way as the table's, and
            // must return in the routing header.
            const std::size_t streamAt = streams[0].body.find(streamKey) + streamKey.size();
            EXPECT_EQ("read_stream=" + streams[0].body.substr(streamAt, streams[0].body.find('"', streamAt) - streamAt),
                      streams[0].Header("x-ombr-request-params"));
        }
    }

    TEST_F(StorageReadEndToEndTest, EachFaultOfTheRoadEndsInAClearErrorOnTheFetchThatNeededTheRows)
    {
        struct Case
        {
            const char* name;
            Route route;
            Fault::Kind kind;
            // On these gRPC routes this is a gRPC status code, not an HTTP one: 7 is the denied
            // permission and 13 the INTERNAL that the messages name.
            int status;
            // The blocks sent before the fault strikes. At one row a block, 2 gives two rows
            // before a cut, while the empty message after two blocks costs no row and all four
            // arrive.
            unsigned blocks;
            std::size_t rows;       // rows read before the failure (all 4 when none)
            const char* state;      // of the failing fetch; "" when every row arrives
            const char* text;       // in its message
        };
        const Case cases[] = {
            // UNAVAILABLE is retried (see the fault table of ResultPagingEndToEndTest); these are not.
            {"an error on opening the session", Route::CreateReadSession, Fault::Kind::Status, 9, 0, 0, "HY000",
             "backend gone"},
            {"permission denied on the session", Route::CreateReadSession, Fault::Kind::Status, 7, 0, 0, "HY000",
             "denied permission"},
            {"an error on opening the stream", Route::ReadRows, Fault::Kind::Status, 13, 0, 0, "HY000",
             "Error: { code: INTERNAL, message: backend gone }"},
            {"a stream cut after two blocks", Route::ReadRows, Fault::Kind::CutStream, 13, 2, 2, "HY000",
             "Error: { code: INTERNAL, message: backend gone }"},
            {"an empty message in the middle of the stream", Route::ReadRows, Fault::Kind::EmptyBlock, 14, 2, 4, "",
             ""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Each case starts without the fault of the one before it, which could otherwise
            // strike on another route.
            Service().ClearFaults();
            Service().ClearJournal();
            Fault fault;
            fault.kind = c.kind;
            fault.status = c.status;
            fault.body = "backend gone";
            fault.blocks = c.blocks;
            Service().AddFault(c.route, fault);
            const Outcome outcome = Run(ServiceAccountConnection(ONE_ROW_PAGES), FOUR_ROWS);
            // Rows that arrived before the failure are still handed out: with the stream cut after
            // two blocks, fetches one and two succeed and the third reports the error.
            ASSERT_EQ(c.rows, outcome.rows.size()) << outcome.text << Calls();
            for (std::size_t r = 0; r < outcome.rows.size(); ++r)
            {
                EXPECT_EQ(std::to_string(r + 1), outcome.rows[r][0]);
            }
            EXPECT_EQ(c.state, outcome.state) << outcome.text;
            EXPECT_NE(std::string::npos, outcome.text.find(c.text)) << outcome.text;
            if (!outcome.state.empty())
            {
                // The result was cut: a later fetch fails too, it never reports the end of the data.
                EXPECT_EQ(c.state, outcome.stateAfter);
            }
        }
    }

    // Connects and executes with a good certificate file, then empties it of certificates before
    // the first fetch. This shows that the storage client's failure is reported by the fetch,
    // names the file, and comes before a session is requested.
    TEST_F(StorageReadEndToEndTest, TrustedCertificatesWithoutACertificateFailTheFirstFetch)
    {
        // Works on a copy because the file is overwritten below, and the emulator's own must stay
        // intact for the other tests.
        DrovoTest::TempDir folder;
        const std::string ca = Service().CaFile().string();
        const std::string copy = folder.Path("roots.pem");
        std::filesystem::copy_file(ca, copy);
        std::string connection = ServiceAccountConnection(ONE_ROW_PAGES);
        // Relies on the connection string containing the emulator's certificate path as it stands;
        // if it did not, find would give npos and replace would throw.
        connection.replace(connection.find(ca), ca.size(), copy);

        // Run cannot serve here, as it goes from execute to fetch without a break and the file has
        // to change in between.
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr,
                                                   reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection.c_str())),
                                                   SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << DiagnosticText(SQL_HANDLE_DBC, dbc);
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(FOUR_ROWS)), SQL_NTS)))
            << DiagnosticText(SQL_HANDLE_STMT, stmt);
        // The REST calls are done; the storage read client reads the file at the first fetch.
        std::ofstream(copy, std::ios::trunc) << "# the certificates were removed\n";
        // The temporary stream above is closed at the end of its own statement, so the new content
        // is in the file before this fetch opens it.
        EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
        EXPECT_EQ("HY000", DiagnosticState(SQL_HANDLE_STMT, stmt));
        const std::string text = DiagnosticText(SQL_HANDLE_STMT, stmt);
        EXPECT_NE(std::string::npos, text.find("holds no certificate")) << text;
        EXPECT_NE(std::string::npos, text.find(copy)) << text;
        // SetUp cleared the journal, so this covers the whole test, the successful execute
        // included.
        EXPECT_TRUE(Service().Journal(Route::CreateReadSession).empty()) << "no call without roots";
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }

    // Leaves a storage stream after its first row, closes the cursor, and does the same again on
    // the same statement handle.
    TEST_F(StorageReadEndToEndTest, ClosingTheCursorOfAStreamReadHalfWayEndsItAndTheStatementReadsOn)
    {
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc);
        const std::string connection = ServiceAccountConnection(ONE_ROW_PAGES);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr,
                                                   reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection.c_str())),
                                                   SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        const std::string sql = "SELECT * FROM `demo-project.bench.rows_50`";
        // The second round is the proof that the close left the statement usable: executing again
        // while a cursor is still open is an invalid cursor state in ODBC.
        for (int round = 0; round < 2; ++round)
        {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                                    SQL_NTS)))
                << DiagnosticText(SQL_HANDLE_STMT, stmt);
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt)) << DiagnosticText(SQL_HANDLE_STMT, stmt);
            SQLBIGINT id = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SBIGINT, &id, sizeof(id), nullptr)));
            // Must be 1 in the second round too; a 2 would mean that rows of the abandoned stream
            // were still being read.
            EXPECT_EQ(1, id);
            // Forty-nine blocks are still on their way: the close cancels the stream rather than
            // waiting for them.
            ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
        }
        // One session for each round: the second execute opens a new one and does not go on with
        // the first.
        EXPECT_EQ(2u, Service().Journal(Route::CreateReadSession).size()) << Calls();
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
}
