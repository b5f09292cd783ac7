// Queries through the unixODBC driver manager and the Corvalyn driver library against the
// emulator on 127.0.0.1 over TLS: result sets of every service type with NULLs, row counts,
// definitions, polling and its time-out, scripts walked with SQLMoreResults, SQLCancel from
// another thread, manual commit in a session, bound parameters, both dialects.
#include "CorvalynLibrary/DriverSteps.h"
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Row = std::vector<std::string>;

    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;

    // What the executing thread records once its job runs on the service and a cancel reaches it.
    constexpr const char* QUERY_JOB_RUNNING_STEP = "JobRunning_PollJob";
    // Only a driver that never gets that far waits this long: the bound keeps a hang from holding
    // the suite.
    constexpr std::chrono::seconds QUERY_STEP_WAIT{30};

    // A result column as the tests compare it: the name and the ODBC type code. Size, digits and
    // nullability stay out of the comparison.
    struct ColumnType
    {
        std::string name;
        SQLSMALLINT type;
        // EXPECT_EQ compares whole vectors of columns, so an extra, missing or reordered column
        // fails as well as a wrong type.
        bool operator==(const ColumnType&) const = default;
        // googletest prints values through this operator, found by argument lookup, so a mismatch
        // shows names and type codes instead of raw bytes. The type appears as its number.
        friend std::ostream& operator<<(std::ostream& io_stream, const ColumnType& in_column)
        {
            return io_stream << in_column.name << " " << in_column.type;
        }
    };

    // Gives each test its own environment and connection handle, with the emulator's faults and
    // running polls reset first. A test calls Connect, which adds the statement, then executes
    // with Run or MustRun and reads the outcome with Columns, Rows and RowCount, which all work on
    // m_stmt's current result. Rows consumes that result, while Columns leaves its rows unread, so
    // a test that wants both asks for the columns first.
    class QueryEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        // The connection itself is left to Connect, because the tests differ in their connection
        // settings. The handles have to come in this order: the environment, its ODBC version,
        // then the connection.
        void SetUp() override
        {
            Service().ClearFaults();
            Service().SetRunningPolls(0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            // The driver manager refuses to allocate a connection on an environment whose ODBC
            // version is not set. The version also selects the ODBC 3 SQLSTATEs that the tests
            // compare, such as HYT00 and HY008. It is an integer passed in the pointer argument,
            // not an address.
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
        }

        // Releases from the inside out: statement, connection, environment. A connection handle
        // can be freed only after SQLDisconnect, and an environment only after its connections are
        // gone. A test that failed before it had a statement leaves m_stmt null, hence the check.
        void TearDown() override
        {
            if (SQL_NULL_HSTMT != m_stmt)
            {
                SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            }
            SQLDisconnect(m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
            // A test that leaves jobs running for a very large number of polls must not pass that
            // setting on.
            Service().SetRunningPolls(0);
        }

        // Connects with the service account and in_extra settings, and allocates a statement.
        void Connect(const std::string& in_extra = "")
        {
            // in_extra holds further "Key=Value;" pairs, such as "Timeout=1;". With the default
            // empty text the connection uses the plain service account settings.
            const std::string text = ServiceAccountConnection(in_extra);
            SQLCHAR out[2048];
            SQLSMALLINT outLength = 0;
            // SQL_DRIVER_NOPROMPT makes a missing setting an error instead of a dialog. The ODBC
            // functions take non-const text even for input, which is why the casts here and in Run
            // are needed. The completed connection string in out is not used.
            const SQLRETURN rc =
                SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS,
                                 out, sizeof(out), &outLength, SQL_DRIVER_NOPROMPT);
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
            // Overwrites m_stmt, so a test that connects more than once frees the old statement
            // and disconnects before it calls Connect again.
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt)));
        }

        // Returns the raw code without checking it, for tests that expect an error or a warning.
        // Tests that need the statement to succeed use MustRun.
        SQLRETURN Run(const std::string& in_sql)
        {
            return SQLExecDirect(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())), SQL_NTS);
        }

        // Runs in_sql on a thread of its own whose steps io_watch sees; the watch closes once the
        // call is over, so a wait for a step the call never reached ends with it.
        std::thread RunWatched(DrovoTest::DriverStepWatch& io_watch, std::atomic<SQLRETURN>& out_result,
                               const std::string& in_sql)
        {
            // in_sql is copied into the thread because the caller's string may be a temporary that
            // is gone once RunWatched returns. io_watch, out_result and the fixture are used by
            // reference, so they must outlive the thread: the caller joins it before they go out
            // of scope.
            return std::thread(
                [this, &io_watch, &out_result, in_sql]
                {
                    // Attach and Detach run on the new thread around the call, since it is this
                    // thread's steps that the watch is to see.
                    io_watch.Attach();
                    out_result = Run(in_sql);
                    io_watch.Detach();
                    io_watch.Close();
                });
        }

        // SQL_SUCCESS_WITH_INFO passes too. A failure reports the SQL text together with the
        // driver's diagnostics. The function returns void because the ASSERT macros need that.
        void MustRun(const std::string& in_sql)
        {
            const SQLRETURN rc = Run(in_sql);
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << in_sql << "\n" << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        }

        // Every row of the current result as texts; NULL reads as "(null)".
        std::vector<Row> Rows()
        {
            // Reads the result from the cursor's present position to its end, so rows fetched
            // earlier are not included. The column count is taken once, as it cannot change within
            // one result.
            SQLSMALLINT columns = 0;
            SQLNumResultCols(m_stmt, &columns);
            std::vector<Row> rows;
            SQLRETURN rc;
            // rc is declared outside the loop so that the code which ended it can be checked
            // afterwards: SQL_NO_DATA is the normal end, anything else is a failed fetch.
            while (SQL_SUCCEEDED(rc = SQLFetch(m_stmt)))
            {
                Row row;
                for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c)
                {
                    // Holds 4095 characters and the terminator. A longer value would arrive cut
                    // with SQL_SUCCESS_WITH_INFO, which counts as success here, so expected texts
                    // must stay below that length.
                    char buffer[4096];
                    SQLLEN indicator = 0;
                    if (!SQL_SUCCEEDED(SQLGetData(m_stmt, c, SQL_C_CHAR, buffer, sizeof(buffer), &indicator)))
                    {
                        // A failed cell becomes text with its SQLSTATE, so the comparison in the
                        // test shows which cell failed and why, and the remaining cells are still
                        // read.
                        row.push_back("(error " + DiagnosticState(SQL_HANDLE_STMT, m_stmt) + ")");
                        continue;
                    }
                    // The indicator decides before the buffer is looked at, because for NULL there
                    // is no text in the buffer to read.
                    row.push_back((SQL_NULL_DATA == indicator) ? "(null)" : std::string(buffer));
                }
                rows.push_back(row);
            }
            // EXPECT instead of ASSERT, since a function that returns a value cannot use ASSERT.
            // The rows read so far are still returned for the caller's comparison.
            EXPECT_EQ(SQL_NO_DATA, rc) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            return rows;
        }

        // The name and SQL type of every column of the current result.
        std::vector<ColumnType> Columns()
        {
            SQLSMALLINT count = 0;
            SQLNumResultCols(m_stmt, &count);
            std::vector<ColumnType> columns;
            // ODBC counts columns from 1; number 0 is the bookmark column.
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c)
            {
                // Zeroed on every pass, so a failed SQLDescribeCol gives an empty name and type 0
                // instead of the previous column's values.
                SQLCHAR name[128] = {};
                SQLSMALLINT nameLength = 0;
                SQLSMALLINT type = 0;
                SQLULEN size = 0;
                SQLSMALLINT digits = 0;
                SQLSMALLINT nullable = 0;
                SQLDescribeCol(m_stmt, c, name, sizeof(name), &nameLength, &type, &size, &digits, &nullable);
                columns.push_back({reinterpret_cast<char*>(name), type});
            }
            return columns;
        }

        SQLLEN RowCount()
        {
            // Starts at a value that differs from -1, which ODBC uses for an unknown count. A call
            // that wrote nothing therefore cannot pass for a statement without a count.
            SQLLEN count = -2;
            SQLRowCount(m_stmt, &count);
            return count;
        }

        // SQL_NULL_HSTMT in m_stmt means that there is nothing to free. Tests that free the
        // statement themselves set it back to null, or TearDown would free the same handle twice.
        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;
        SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    };

    TEST_F(QueryEndToEndTest, EveryServiceTypeAndNullsComeBackWithTheirSqlTypes)
    {
        Connect();
        // Id 1 is the row with values and id 3 the row of NULLs. The ORDER BY fixes which of them
        // is rows[0].
        MustRun("SELECT id, legacy_int, num, flag, label, raw, day, clock, stamp, tags, point, f64 "
                "FROM `demo.all_types` WHERE id IN (1, 3) ORDER BY id");
        const std::vector<ColumnType> expected = {
            {"id", SQL_BIGINT},          {"legacy_int", SQL_BIGINT},    {"num", SQL_NUMERIC},   {"flag", SQL_BIT},
            {"label", SQL_VARCHAR},      {"raw", SQL_VARBINARY},        {"day", SQL_TYPE_DATE}, {"clock", SQL_TYPE_TIME},
            {"stamp", SQL_TYPE_TIMESTAMP}, {"tags", SQL_VARCHAR},       {"point", SQL_VARCHAR}, {"f64", SQL_DOUBLE}};
        // Checked before the fetch, as the description belongs to the executed statement and needs
        // no row. The array and geography-like columns tags and point are expected as plain
        // SQL_VARCHAR.
        EXPECT_EQ(expected, Columns());
        const std::vector<Row> rows = Rows();
        ASSERT_EQ(2u, rows.size());
        EXPECT_EQ("1", rows[0][0]);
        EXPECT_EQ("42", rows[0][1]);
        // NUMERIC text carries all nine fraction digits, trailing zeros included.
        EXPECT_EQ("12345.678900000", rows[0][2]);
        EXPECT_EQ("1", rows[0][3]);
        EXPECT_EQ("first row", rows[0][4]);
        // Binary data read as SQL_C_CHAR becomes two hexadecimal digits per byte, so these 16
        // characters stand for eight bytes.
        EXPECT_EQ("000162696E617279", rows[0][5]);
        EXPECT_EQ("2024-01-15", rows[0][6]);
        EXPECT_EQ("13:45:30.123456", rows[0][7]);
        EXPECT_EQ("2024-01-15 13:45:30.123456", rows[0][8]);
        // For tags and point the test asks only for a piece of the content, so the exact layout of
        // their text is left open.
        EXPECT_NE(std::string::npos, rows[0][9].find("red"));
        EXPECT_NE(std::string::npos, rows[0][10].find("p1"));
        EXPECT_EQ("3.5", rows[0][11]);
        // Covers legacy_int (1) through stamp (8). The id in column 0 is not NULL, and the last
        // three columns are not checked for this row.
        for (std::size_t c = 1; c < 9; ++c)
        {
            EXPECT_EQ("(null)", rows[1][c]) << c;
        }
    }

    // The same bound buffers filled one row at a time (a rowset of one row) and a rowset at a time
    // (bound arrays, converted in blocks): every byte, length and diagnostic is the same.
    TEST_F(QueryEndToEndTest, BoundArraysHoldTheSameBytesAsRowByRowFetches)
    {
        // One bound column: its C type and the bytes one row takes. The width serves both as the
        // buffer length given to SQLBindCol and as the distance between two rows in the column's
        // array. For SQL_C_WCHAR it counts bytes, not characters.
        struct Binding
        {
            SQLSMALLINT m_cType;
            SQLLEN m_width;
        };
        // In the order of the select list below, 18 entries for 18 columns; a change to one needs
        // the same change to the other. Some widths are exact: 21 bytes hold any INT64 text (a
        // sign, 19 digits, the terminator), 20 bytes just hold 9223372036854775807 with its
        // terminator, and 11 bytes hold a ten-character date.
        const Binding bindings[] = {{SQL_C_SBIGINT, 8},       {SQL_C_SBIGINT, 8},         {SQL_C_DOUBLE, 8},
                                    {SQL_C_DOUBLE, 8},        {SQL_C_CHAR, 24},           {SQL_C_CHAR, 100},
                                    {SQL_C_CHAR, 64},         {SQL_C_WCHAR, 128},         {SQL_C_TYPE_DATE, 6},
                                    {SQL_C_TYPE_TIMESTAMP, 16}, {SQL_C_TYPE_TIMESTAMP, 16}, {SQL_C_CHAR, 12},
                                    {SQL_C_CHAR, 24},         {SQL_C_WCHAR, 40},          {SQL_C_CHAR, 21},
                                    {SQL_C_CHAR, 21},         {SQL_C_CHAR, 20},           {SQL_C_CHAR, 11}};
        // The table has four rows, so rowsets of three end with a partial one that holds a single
        // row. The buffers have room for ROWS rows in both runs.
        constexpr SQLULEN ROWS = 3;
        // FLOAT64 as text is the driver's own conversion: arrays of it take the driver's bulk form.
        // INT64 and DATE as text in room for any of their texts take the service's own texts.
        const std::string sql = "SELECT id, legacy_int, f64, legacy_float, num, bignum, label, label, day, moment, "
                                "stamp, day, f64, legacy_float, id, legacy_int, legacy_int, day FROM `demo.all_types` "
                                "ORDER BY id";
        // Each fetched row: per column its bytes and length, then its diagnostics; and the statuses.
        std::vector<SQLUSMALLINT> rowStatuses;
        // Runs the query with the given rowset size and turns each row into one string, so that
        // two runs can be compared with ==. The statuses go to rowStatuses, which each call
        // overwrites.
        auto read = [&](SQLULEN in_rowsetSize)
        {
            std::vector<std::string> out;
            rowStatuses.clear();
            EXPECT_TRUE(SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_CLOSE)));
            // Bindings outlive the cursor and would still point into the vectors of the previous
            // call, which are gone by now. Both SQLFreeStmt calls also succeed on a fresh
            // statement with nothing to release.
            EXPECT_TRUE(SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_UNBIND)));
            std::vector<std::vector<char>> data;
            std::vector<std::vector<SQLLEN>> lengths;
            for (const Binding& binding : bindings)
            {
                // The buffers start with a known filler and the lengths with -77, which is neither
                // a length nor SQL_NULL_DATA. A length that the driver did not write shows up as
                // "|-77:" in the row's text.
                data.emplace_back(static_cast<std::size_t>(binding.m_width) * ROWS, '\x5a');
                lengths.emplace_back(ROWS, -77);
            }
            SQLUSMALLINT statuses[ROWS] = {};
            SQLULEN fetched = 0;
            // The size is passed by value in the pointer argument. The status array and fetched,
            // by contrast, are real addresses that each fetch writes through, so they have to live
            // until the loop below is over.
            SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(in_rowsetSize), 0);
            SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0);
            SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
            MustRun(sql);
            for (SQLUSMALLINT c = 0; c < std::size(bindings); ++c)
            {
                // Bound by column, the default: row r of a column lies at r * m_width in its data,
                // and its length at index r.
                EXPECT_TRUE(SQL_SUCCEEDED(SQLBindCol(m_stmt, c + 1, bindings[c].m_cType, data[c].data(),
                                                     bindings[c].m_width, lengths[c].data())));
            }
            SQLRETURN rc;
            // With a rowset of one, a row in error makes the whole fetch return SQL_ERROR, while
            // in a larger rowset it is just one row's status. Going on while fetched is above zero
            // lets both runs record such a row in the same way.
            while (SQL_SUCCEEDED(rc = SQLFetch(m_stmt)) || (SQL_ERROR == rc && fetched > 0))
            {
                // The diagnostics of each row, by the row they name.
                std::vector<std::string> rowDiagnostics(ROWS);
                SQLCHAR state[6] = {};
                SQLINTEGER native = 0;
                SQLSMALLINT textLength = 0;
                // Record numbers start at 1 and the loop ends when there is no further record. The
                // records must be read before the next fetch, which discards them. No buffer is
                // given for the message, as only state, row and column are compared.
                for (SQLSMALLINT i = 1; SQL_SUCCEEDED(
                         SQLGetDiagRec(SQL_HANDLE_STMT, m_stmt, i, state, &native, nullptr, 0, &textLength));
                     ++i)
                {
                    SQLLEN row = 0;
                    SQLINTEGER column = 0;
                    SQLGetDiagField(SQL_HANDLE_STMT, m_stmt, i, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
                    SQLGetDiagField(SQL_HANDLE_STMT, m_stmt, i, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
                    // Row numbers count from 1 within the rowset. ODBC uses negative numbers for a
                    // record that belongs to no row or to an unknown one, and those are left out.
                    if ((row >= 1) && (static_cast<SQLULEN>(row) <= ROWS))
                    {
                        // A cut value in the fifth column of a row adds " 01004@5".
                        rowDiagnostics[static_cast<std::size_t>(row - 1)] +=
                            " " + std::string(reinterpret_cast<char*>(state)) + "@" + std::to_string(column);
                    }
                }
                // Only the first fetched entries belong to this rowset. For the last rowset of
                // three that is one row, and the other two entries still hold older data.
                for (SQLULEN r = 0; r < fetched; ++r)
                {
                    std::string row;
                    for (std::size_t c = 0; c < std::size(bindings); ++c)
                    {
                        const SQLLEN length = lengths[c][r];
                        const std::size_t width = static_cast<std::size_t>(bindings[c].m_width);
                        row += "|" + std::to_string(length) + ":";
                        // Text lengths exclude the terminator and, for a cut value, give the full
                        // length. Thus 3.5 with length 3 takes 4 bytes, while a 24-character
                        // number in a 24-byte buffer would take 25 and is limited to 24.
                        const bool text = (SQL_C_CHAR == bindings[c].m_cType) || (SQL_C_WCHAR == bindings[c].m_cType);
                        // Text: what was written, terminator included; fixed types: the whole value.
                        const std::size_t written =
                            text ? std::min(static_cast<std::size_t>(std::max<SQLLEN>(length, 0)) +
                                                ((SQL_C_WCHAR == bindings[c].m_cType) ? 2 : 1),
                                            width)
                                 : width;
                        // For NULL (-1) the text records just the length. The bytes in the buffer
                        // mean nothing then and could differ between the two runs.
                        if (length >= 0)
                        {
                            row.append(data[c].data() + r * width, written);
                        }
                    }
                    out.push_back(row + "|" + rowDiagnostics[r]);
                    rowStatuses.push_back(statuses[r]);
                }
                // 99 is no ODBC row status, so a status that the next fetch fails to write cannot
                // be mistaken for one left from this rowset.
                std::fill(statuses, statuses + ROWS, 99);
            }
            EXPECT_EQ(SQL_NO_DATA, rc) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            return out;
        };
        Connect();
        const std::vector<std::string> rowByRow = read(1);
        // Copied now, because the next call of read clears rowStatuses.
        const std::vector<SQLUSMALLINT> rowByRowStatuses = rowStatuses;
        const std::vector<std::string> arrays = read(ROWS);
        // ASSERT, since the checks below index up to row 3.
        ASSERT_EQ(4u, rowByRow.size());
        EXPECT_EQ(rowByRow, arrays);
        // NUMERIC 99999999999999.999900000 loses a fraction digit in 24 bytes: 01004, and the row
        // says so in its status, one row at a time as in an array.
        EXPECT_NE(std::string::npos, arrays[3].find(" 01004@5"));
        // Four statuses although the rowset has three entries: they are collected over both
        // fetches, the last one from the partial rowset.
        EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS,
                                             SQL_ROW_SUCCESS_WITH_INFO}),
                  rowStatuses);
        EXPECT_EQ(rowStatuses, rowByRowStatuses);
        // The NULL row reads as NULL in every column after its id.
        EXPECT_NE(std::string::npos, rowByRow[2].find("|-1:|-1:"));
        // The label of row 4 is empty, not NULL.
        EXPECT_NE(std::string::npos, rowByRow[3].find("|0:"));
        // FLOAT64 texts, narrow and wide.
        EXPECT_NE(std::string::npos, arrays[0].find(std::string("|3:3.5\0|", 8)));
        // The expected text contains zero bytes, so its length is given explicitly; otherwise the
        // string would end at the first of them. Here 11 counts "|6:", the six characters, the
        // terminator and the closing bar.
        EXPECT_NE(std::string::npos, arrays[1].find(std::string("|6:1e+308\0|", 11)));
        // The text has nine characters, and the terminator follows it: 3 + 9 + 1 + 1 gives 14.
        EXPECT_NE(std::string::npos, arrays[3].find(std::string("|9:-INFINITY\0|", 14)));
        // The wide column has two bytes per character, low byte first. NaN therefore has length 6,
        // and its terminator takes two bytes: 3 + 6 + 2 + 1 gives 12.
        EXPECT_NE(std::string::npos, arrays[3].find(std::string("|6:N\0a\0N\0\0\0|", 12)));
        // INT64 and DATE texts, taken whole or formatted from the value (20 bytes: no room to spare).
        EXPECT_NE(std::string::npos,
                  arrays[3].find(std::string("|19:9223372036854775807\0|19:9223372036854775807\0|10:9999-12-31\0|", 64)));
        // These are the last three columns: legacy_int in 21 bytes, the same value in 20, and the
        // date in 11. Both routes to the INT64 text must agree on -7.
        EXPECT_NE(std::string::npos, arrays[1].find(std::string("|2:-7\0|2:-7\0|10:1970-01-01\0|", 28)));
    }

    // A definition has no row count and reports -1, while INSERT and DELETE report the rows they
    // changed. The table is created and dropped here, so no other test depends on it.
    TEST_F(QueryEndToEndTest, DataChangesCountTheirRowsAndDefinitionsRun)
    {
        Connect();
        MustRun("CREATE TABLE `demo.e2e_counts` (n INT64, s STRING)");
        EXPECT_EQ(-1, RowCount());
        MustRun("INSERT INTO `demo.e2e_counts` VALUES (1, 'a'), (2, 'b'), (3, 'c')");
        EXPECT_EQ(3, RowCount());
        // The comment in front must not hide that this is a data change: the count is still
        // expected. Of the values 1, 2 and 3, two are above 1.
        MustRun("-- a comment first\nDELETE FROM `demo.e2e_counts` WHERE n > 1");
        EXPECT_EQ(2, RowCount());
        MustRun("DROP TABLE `demo.e2e_counts`");
        EXPECT_EQ(-1, RowCount());
    }

    TEST_F(QueryEndToEndTest, ARunningJobIsPolledUntilDoneAndTheTimeOutEndsPolling)
    {
        Connect("Timeout=1;");
        // The service reports the job as running once before it is done, so the query succeeds
        // only if the driver polls again.
        Service().SetRunningPolls(1);
        MustRun("SELECT 7 AS n");
        EXPECT_EQ((std::vector<Row>{{"7"}}), Rows());
        // The cursor has to be closed before the same statement can execute another text.
        SQLFreeStmt(m_stmt, SQL_CLOSE);

        // Far more running answers than fit into the time-out, so that the time-out is what ends
        // the polling.
        Service().SetRunningPolls(1000);
        EXPECT_EQ(SQL_ERROR, Run("SELECT 8 AS n"));
        const std::string diagnostics = DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_EQ("HYT00", DiagnosticState(SQL_HANDLE_STMT, m_stmt));
        EXPECT_NE(std::string::npos, diagnostics.find("Timed out polling the job.")) << diagnostics;
    }

    TEST_F(QueryEndToEndTest, AScriptIsWalkedWithMoreResults)
    {
        // Results come in the order of the script's statements, each with its own column count.
        // Only after the third does SQLMoreResults return SQL_NO_DATA.
        Connect();
        MustRun("SELECT 1 AS a; SELECT 'two' AS b, 'three' AS c; SELECT 4 AS d");
        EXPECT_EQ((std::vector<Row>{{"1"}}), Rows());
        ASSERT_EQ(SQL_SUCCESS, SQLMoreResults(m_stmt));
        EXPECT_EQ((std::vector<Row>{{"two", "three"}}), Rows());
        ASSERT_EQ(SQL_SUCCESS, SQLMoreResults(m_stmt));
        EXPECT_EQ((std::vector<Row>{{"4"}}), Rows());
        EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(m_stmt));
    }

    // Each result of a script describes and reads its own child job: column count, names and types,
    // and rows, whether read cell by cell or into bound arrays several rows at a time.
    TEST_F(QueryEndToEndTest, EachResultOfAScriptReadsItsOwnColumnsAndRows)
    {
        // What one statement of the script must deliver. The three results differ in their number
        // of columns, names and types, so columns or rows carried over from the result before
        // would show.
        struct Result
        {
            std::vector<ColumnType> columns;
            std::vector<Row> rows;
        };
        const std::vector<Result> expected = {
            {{{"customer_id", SQL_BIGINT}, {"name", SQL_VARCHAR}, {"signed_up", SQL_TYPE_DATE}},
             {{"1", "Ada Lovelace", "2021-03-01"}, {"2", "Grace Hopper", "2021-07-15"}, {"3", "Katherine Johnson", "2022-02-02"}}},
            {{{"f64", SQL_DOUBLE}, {"flag", SQL_BIT}}, {{"3.5", "1"}, {"1e+308", "0"}}},
            {{{"order_id", SQL_BIGINT}, {"amount", SQL_NUMERIC}, {"status", SQL_VARCHAR}, {"customer_id", SQL_BIGINT}},
             {{"1001", "250.000000000", "shipped", "1"}}},
        };
        const std::string script =
            "SELECT customer_id, name, signed_up FROM `demo.customers` WHERE customer_id <= 3 ORDER BY customer_id;\n"
            "SELECT f64, flag FROM `demo.all_types` WHERE id IN (1, 2) ORDER BY id;\n"
            "SELECT order_id, amount, status, customer_id FROM `sales.orders` WHERE order_id = 1001";
        constexpr SQLULEN ROWSET = 2;
        // The first pass reads cell by cell through Rows, the second into bound arrays. Both must
        // give the same expected rows.
        for (const bool bound : {false, true})
        {
            // Pages of two rows: the later results are read past their first page too.
            Connect("RowsFetchedPerBlock=2;");
            if (bound)
            {
                // A rowset of two against a first result of three rows gives one full and one
                // partial rowset.
                SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(ROWSET), 0);
            }
            MustRun(script);
            for (std::size_t r = 0; r < expected.size(); ++r)
            {
                const Result& result = expected[r];
                EXPECT_EQ(result.columns, Columns()) << "result " << r;
                const SQLSMALLINT count = static_cast<SQLSMALLINT>(result.columns.size());
                if (!bound)
                {
                    EXPECT_EQ(result.rows, Rows()) << "result " << r;
                }
                else
                {
                    // All columns share one block, two cells per column: with four columns it has
                    // 8 cells, and column 3 starts at index 4. Each cell has exactly 64 bytes,
                    // which matches the buffer length in SQLBindCol, so the driver's step to the
                    // next row lands on the next cell.
                    std::vector<std::array<char, 64>> cells(count * ROWSET);
                    std::vector<SQLLEN> indicators(count * ROWSET);
                    SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
                    SQLULEN fetched = 0;
                    SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
                    for (SQLUSMALLINT c = 1; c <= count; ++c)
                    {
                        // c counts from 1 as ODBC does, while the cells count from 0, hence c - 1.
                        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindCol(m_stmt, c, SQL_C_CHAR, cells[(c - 1) * ROWSET].data(), 64,
                                                             &indicators[(c - 1) * ROWSET])));
                    }
                    std::vector<Row> rows;
                    SQLRETURN rc;
                    while (SQL_SUCCEEDED(rc = SQLFetch(m_stmt)))
                    {
                        for (SQLULEN i = 0; i < fetched; ++i)
                        {
                            Row row;
                            for (SQLUSMALLINT c = 0; c < count; ++c)
                            {
                                // Here c counts from 0, so the index is c * ROWSET + i. The
                                // expected rows contain no NULL, so the text is taken without a
                                // look at the indicators.
                                row.push_back(cells[c * ROWSET + i].data());
                            }
                            rows.push_back(row);
                        }
                    }
                    EXPECT_EQ(SQL_NO_DATA, rc) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
                    EXPECT_EQ(result.rows, rows) << "result " << r;
                    // cells and indicators end with this block, and the next result has other
                    // columns. Without the unbind, the next fetch would write into freed memory.
                    SQLFreeStmt(m_stmt, SQL_UNBIND);
                }
                EXPECT_EQ((r + 1 < expected.size()) ? SQL_SUCCESS : SQL_NO_DATA, SQLMoreResults(m_stmt)) << "result " << r;
            }
            // The second pass connects again on the same m_dbc, which must be disconnected first,
            // and Connect allocates a new statement. Setting m_stmt to null keeps TearDown from
            // freeing it again after the last pass.
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
            SQLDisconnect(m_dbc);
        }
    }

    // Each parameter set of an array is a job of its own with a result of its own: the first result
    // reads the first set's rows, SQLMoreResults moves to the next set's.
    TEST_F(QueryEndToEndTest, ASelectWithAParameterArrayReturnsOneResultPerSet)
    {
        Connect();
        // The OR makes the sets return different numbers of rows: set 1 is (1, "US") and finds
        // customers 1, 2 and 3, set 2 is (4, "XX") and finds only 4, and set 3 is (2, "AT") and
        // finds 2 and 5.
        const char* sql = "SELECT customer_id, name FROM `demo.customers` WHERE customer_id = ? OR country = ? "
                          "ORDER BY customer_id";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
            << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        constexpr SQLULEN SETS = 3;
        SQLBIGINT ids[SETS] = {1, 4, 2};
        // For a fixed-size C type the length is ignored unless it marks NULL, so 0 simply means
        // that a value is present.
        SQLLEN idLengths[SETS] = {0, 0, 0};
        char countries[SETS][4] = {"US", "XX", "AT"};
        SQLLEN countryLengths[SETS] = {SQL_NTS, SQL_NTS, SQL_NTS};
        SQLUSMALLINT statuses[SETS] = {};
        SQLULEN processed = 0;
        // Tells the driver to read this many entries from each bound parameter array, so every
        // array below needs SETS elements.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SETS), 0)));
        SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0);
        SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLBindParameter(m_stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, ids, 0, idLengths)));
        // For character data the buffer length is also the distance between the sets: 4 bytes per
        // country here. For the integers above it may be 0, since the C type fixes the size.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(m_stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, countries,
                                                   sizeof(countries[0]), countryLengths)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(m_stmt))) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_EQ(SETS, processed);
        const std::vector<std::vector<Row>> expected = {
            {{"1", "Ada Lovelace"}, {"2", "Grace Hopper"}, {"3", "Katherine Johnson"}},
            {{"4", "Edsger Dijkstra"}},
            {{"2", "Grace Hopper"}, {"5", "Hedy Lamarr"}},
        };
        // The statuses are already complete after SQLExecute, while the results are walked one by
        // one. Rows reads a set's result to its end before SQLMoreResults moves on.
        for (std::size_t set = 0; set < SETS; ++set)
        {
            EXPECT_EQ(SQL_PARAM_SUCCESS, statuses[set]) << set;
            EXPECT_EQ(expected[set], Rows()) << "set " << set;
            EXPECT_EQ((set + 1 < SETS) ? SQL_SUCCESS : SQL_NO_DATA, SQLMoreResults(m_stmt)) << "set " << set;
        }

        // The first id as a double whose fraction is dropped: that set runs with 1 and a 01S07
        // warning, and its status says so.
        double doubleIds[SETS] = {1.5, 4, 2};
        // Replaces only the first parameter; the countries stay bound from before. No lengths are
        // given, which means that no value is NULL. The statement can execute again without a
        // close, as the last SQLMoreResults returned SQL_NO_DATA and ended its cursor.
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLBindParameter(m_stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_BIGINT, 0, 0, doubleIds, 0, nullptr)));
        ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLExecute(m_stmt)) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_EQ(SETS, processed);
        EXPECT_EQ((std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS_WITH_INFO, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS}),
                  std::vector<SQLUSMALLINT>(statuses, statuses + SETS));
        EXPECT_EQ("01S07", DiagnosticState(SQL_HANDLE_STMT, m_stmt));
        // For parameter arrays the row number in a diagnostic record is the number of the set,
        // counted from 1.
        SQLLEN row = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, m_stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        EXPECT_EQ(1, row);
        // 1.5 runs as 1, so the first set finds the same three customers as before.
        EXPECT_EQ(expected[0], Rows());
        // Two further results are still pending here; the close discards them.
        SQLFreeStmt(m_stmt, SQL_CLOSE);
    }

    TEST_F(QueryEndToEndTest, ACancelFromAnotherThreadCancelsTheRunningJob)
    {
        Connect();
        // So many running answers that the job does not end by itself before the cancel arrives.
        Service().SetRunningPolls(1000000);
        // Emptied before the execution, so the count at the end holds only the cancel sent by this
        // test.
        Service().ClearJournal();
        std::atomic<SQLRETURN> result{SQL_SUCCESS};
        // The execution polls its job, which runs: a cancel now has a job to reach.
        DrovoTest::DriverStepWatch jobRunning(QUERY_JOB_RUNNING_STEP);
        std::thread executing = RunWatched(jobRunning, result, "SELECT 1 AS n");
        // EXPECT and not ASSERT: an ASSERT would leave the test with the thread still joinable,
        // and destroying a joinable std::thread ends the whole process.
        EXPECT_TRUE(jobRunning.WaitFor(QUERY_STEP_WAIT)) << "the execution never polled a running job";
        // SQLCancel is the call that ODBC allows on a statement while another thread is executing
        // on it.
        EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(m_stmt)));
        // Only after the join are the return code and the diagnostics of the executing call final.
        executing.join();

        EXPECT_EQ(SQL_ERROR, result.load());
        EXPECT_EQ("HY008", DiagnosticState(SQL_HANDLE_STMT, m_stmt));
        EXPECT_EQ(1u, Service().Journal(Drovo::Emulator::Route::JobsCancel).size());
    }

    TEST_F(QueryEndToEndTest, ManualCommitRunsTransactionsInTheSession)
    {
        // Transactions need the session: the settings without one are covered by the two tests
        // that follow.
        Connect("EnableSession=1;");
        MustRun("CREATE TABLE `demo.e2e_tx` (n INT64)");
        // Switched off after the CREATE TABLE, so the definition is not part of a transaction.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
            << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        // Value 1 is rolled back and value 2 committed, so the final SELECT must find just 2. The
        // insert after the rollback relies on a new transaction starting without an explicit call.
        MustRun("INSERT INTO `demo.e2e_tx` VALUES (1)");
        ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK))) << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        MustRun("INSERT INTO `demo.e2e_tx` VALUES (2)");
        ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT))) << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        // Back to automatic commit, so the SELECT and the DROP open no transaction that would
        // raise the count below.
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        MustRun("SELECT n FROM `demo.e2e_tx`");
        EXPECT_EQ((std::vector<Row>{{"2"}}), Rows());
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        MustRun("DROP TABLE `demo.e2e_tx`");
        const auto begins = Service().Journal(Drovo::Emulator::Route::JobsInsert);
        std::size_t transactionJobs = 0;
        for (const auto& entry : begins)
        {
            transactionJobs += (std::string::npos != entry.body.find(" transaction;")) ? 1 : 0;
        }
        // Two transactions, each with one job that begins it and one that ends it.
        EXPECT_EQ(4u, transactionJobs);
    }

    // The number of "... transaction;" jobs the service received.
    std::size_t TransactionJobs(const Drovo::Emulator::Emulator& in_service)
    {
        std::size_t count = 0;
        for (const auto& entry : in_service.Journal(Drovo::Emulator::Route::JobsInsert))
        {
            // Looks for the words in the body of each request that inserted a job, so both the
            // beginning and the end of a transaction count.
            count += (std::string::npos != entry.body.find(" transaction;")) ? 1 : 0;
        }
        return count;
    }

    TEST_F(QueryEndToEndTest, WithoutASessionTheConnectionOffersNoTransactions)
    {
        Connect("EnableSession=0;");
        // 99 is no valid answer, so a call that succeeds without writing the value fails the
        // check; SQL_TC_NONE itself is 0.
        SQLUSMALLINT capable = 99;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(m_dbc, SQL_TXN_CAPABLE, &capable, sizeof(capable), nullptr)));
        EXPECT_EQ(SQL_TC_NONE, capable);
        // The refusal must come when manual commit is requested, and automatic commit must stay on
        // afterwards. An application that went on regardless would otherwise expect a rollback to
        // work.
        EXPECT_EQ(SQL_ERROR,
                  SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
        EXPECT_EQ("HYC00", DiagnosticState(SQL_HANDLE_DBC, m_dbc));
        // Starts at 0, which is SQL_AUTOCOMMIT_OFF, so the check passes only if the driver really
        // reports the mode as on.
        SQLUINTEGER autoCommit = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, &autoCommit, 0, nullptr)));
        EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON), autoCommit);
        // Statements run as before, each on its own.
        Service().ClearJournal();
        MustRun("SELECT 3 AS n");
        EXPECT_EQ((std::vector<Row>{{"3"}}), Rows());
        EXPECT_EQ(0u, TransactionJobs(Service()));
    }

    TEST_F(QueryEndToEndTest, IgnoredTransactionsStayNoOpsWithoutASession)
    {
        // With IgnoreTransactions the same request for manual commit is accepted instead of
        // refused, although the connection still reports that it has no transactions.
        Connect("EnableSession=0;IgnoreTransactions=1;");
        SQLUSMALLINT capable = 99;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(m_dbc, SQL_TXN_CAPABLE, &capable, sizeof(capable), nullptr)));
        EXPECT_EQ(SQL_TC_NONE, capable);
        Service().ClearJournal();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
            << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        MustRun("SELECT 4 AS n");
        EXPECT_EQ((std::vector<Row>{{"4"}}), Rows());
        // Both ways to end a transaction report success without sending anything, which the count
        // of zero transaction jobs confirms.
        EXPECT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT)))
            << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK)))
            << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        EXPECT_EQ(0u, TransactionJobs(Service()));
    }

    TEST_F(QueryEndToEndTest, TheEndOfATransactionClosesCursorsAsTheConnectionReports)
    {
        Connect("EnableSession=1;");
        // SQL_CB_CLOSE means that the end of a transaction closes open cursors but keeps prepared
        // statements. The loop further down checks that the driver acts accordingly.
        for (const SQLUSMALLINT info : {SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CURSOR_ROLLBACK_BEHAVIOR})
        {
            SQLUSMALLINT behavior = 99;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(m_dbc, info, &behavior, sizeof(behavior), nullptr)));
            EXPECT_EQ(SQL_CB_CLOSE, behavior) << info;
        }
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
            << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        for (const SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK})
        {
            // Two rows, of which one is fetched, so the cursor is still open when the transaction
            // ends.
            MustRun("SELECT 5 AS n UNION ALL SELECT 6 AS n");
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(m_stmt)) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, completion)))
                << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
            // The driver manager takes the cursor for closed, and so does the driver: the
            // statement runs the next text without a SQLCloseCursor.
            MustRun("SELECT 7 AS n");
            EXPECT_EQ((std::vector<Row>{{"7"}}), Rows()) << completion;
            // Ends the transaction that SELECT 7 started, so the next pass, or the return to
            // automatic commit, begins with none open.
            ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT)));
        }
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }

    TEST_F(QueryEndToEndTest, ACancelWhoseServiceCallFailsLeavesARecordToRead)
    {
        Connect();
        Service().SetRunningPolls(1000000);
        Service().ClearJournal();
        // The cancel request is answered with status 404, as if the service did not know the job.
        // The job itself keeps reporting that it runs.
        Drovo::Emulator::Fault notFound;
        notFound.kind = Drovo::Emulator::Fault::Kind::Status;
        notFound.status = 404;
        notFound.reason = "notFound";
        Service().AddFault(Drovo::Emulator::Route::JobsCancel, notFound);
        std::atomic<SQLRETURN> result{SQL_SUCCESS};
        DrovoTest::DriverStepWatch jobRunning(QUERY_JOB_RUNNING_STEP);
        std::thread executing = RunWatched(jobRunning, result, "SELECT 1 AS n");
        EXPECT_TRUE(jobRunning.WaitFor(QUERY_STEP_WAIT)) << "the execution never polled a running job";
        // The failed service call must reach the caller of SQLCancel as an error with a record,
        // read here before the executing thread is joined.
        EXPECT_EQ(SQL_ERROR, SQLCancel(m_stmt));
        const std::string failure = DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_NE(std::string::npos, failure.find("HY000")) << failure;
        // The running call stops at that cancel all the same: it does not wait on a service that
        // refused to end the job.
        executing.join();
        EXPECT_EQ(SQL_ERROR, result.load());
        // The request is in the journal even though it was answered with a fault, and the driver
        // sent it just once.
        EXPECT_EQ(1u, Service().Journal(Drovo::Emulator::Route::JobsCancel).size());
    }

    TEST_F(QueryEndToEndTest, BoundParametersReachTheServiceAsQueryParameters)
    {
        Connect();
        const char* sql = "SELECT name FROM `demo.customers` WHERE customer_id = ? OR country = ? ORDER BY name";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
            << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        SQLSMALLINT count = 0;
        // The count is available after SQLPrepare, before any parameter is bound.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLNumParams(m_stmt, &count)));
        EXPECT_EQ(2, count);
        // Character values: the dry run's service types (INT64, STRING) go with them.
        char id[8] = "2";
        SQLLEN idLength = SQL_NTS;
        char country[] = "NL";
        SQLLEN countryLength = SQL_NTS;
        // Only the state 07006, a conversion that is not supported, skips the test. Any other
        // failure to bind falls through and shows up in the checks that follow.
        if (!SQL_SUCCEEDED(SQLBindParameter(m_stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, id, 0, &idLength)) &&
            ("07006" == DiagnosticState(SQL_HANDLE_STMT, m_stmt)))
        {
            GTEST_SKIP() << "this build converts no C values into SQL values yet";
        }
        // SQLBindParameter stores the addresses, and the values are read at SQLExecute. That is
        // why id and country can be changed further down without binding again, and why both must
        // stay alive until the last execution.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(m_stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 2, 0, country,
                                                   0, &countryLength)))
            << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(m_stmt))) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_EQ((std::vector<Row>{{"Edsger Dijkstra"}, {"Grace Hopper"}}), Rows());
        // Closes the cursor for the next execution but keeps the prepared text and the bindings.
        SQLFreeStmt(m_stmt, SQL_CLOSE);

        // A re-execution is a new job with the new values, never the previous job's rows.
        std::strcpy(id, "1");
        // Same length as the text before, so it fits the three bytes of country. SQL_NTS lets the
        // driver measure the new texts itself.
        std::strcpy(country, "AT");
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(m_stmt))) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_EQ((std::vector<Row>{{"Ada Lovelace"}, {"Hedy Lamarr"}}), Rows());
    }

    TEST_F(QueryEndToEndTest, AParameterArrayRunsAJobPerSetAndASetThatFailsToConvertFailsAlone)
    {
        Connect();
        // Runs before the size of the parameter set is changed, so it executes once.
        MustRun("CREATE TABLE `demo.e2e_param_sets` (n INT64)");
        SQLUSMALLINT statuses[3] = {};
        SQLULEN processed = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0)));
        // The second value is no number.
        char values[3][4] = {"2", "x", "5"};
        SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(m_stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_BIGINT, 0, 0, values,
                                                   sizeof(values[0]), lengths)))
            << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        // Some sets succeeded and one failed, which makes the result of the whole call a success
        // with information; the statuses tell the sets apart.
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Run("INSERT INTO `demo.e2e_param_sets` VALUES (?)"))
            << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        // The failed set counts as processed too, so this number says how far the driver went, not
        // how many sets succeeded.
        EXPECT_EQ(3u, processed);
        EXPECT_EQ(SQL_PARAM_SUCCESS, statuses[0]);
        EXPECT_EQ(SQL_PARAM_ERROR, statuses[1]);
        EXPECT_EQ(SQL_PARAM_SUCCESS, statuses[2]);
        EXPECT_EQ("22018", DiagnosticState(SQL_HANDLE_STMT, m_stmt));
        SQLLEN row = 0;
        SQLINTEGER column = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, m_stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
        SQLGetDiagField(SQL_HANDLE_STMT, m_stmt, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
        // The record names the set as its row and the parameter as its column: the "x" is in set
        // 2, parameter 1.
        EXPECT_EQ(2, row);
        EXPECT_EQ(1, column);
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        // Closing the cursor keeps parameters and set size. Both have to be reset, or the
        // statements below would run with three sets again.
        SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
        SQLSetStmtAttr(m_stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);

        // Each set that converted ran its own job; the failed one ran none.
        MustRun("SELECT n FROM `demo.e2e_param_sets` ORDER BY n");
        EXPECT_EQ((std::vector<Row>{{"2"}, {"5"}}), Rows());
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        MustRun("DROP TABLE `demo.e2e_param_sets`");
    }

    TEST_F(QueryEndToEndTest, BothDialectsTranslateEscapesAndRun)
    {
        // The same escape must give the same row in either dialect. Each dialect needs its own
        // connection, because it is a connection setting.
        for (const char* dialect : {"SQLDialect=0;", "SQLDialect=1;"})
        {
            Connect(dialect);
            MustRun("SELECT {fn UCASE(name)} AS upper_name FROM `demo.customers` WHERE customer_id = 1");
            EXPECT_EQ((std::vector<Row>{{"ADA LOVELACE"}}), Rows()) << dialect;
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
            SQLDisconnect(m_dbc);
        }
    }

    // The service receives, and SQLNativeSql shows, the dialect's text with no parentheses of the
    // driver's own beyond an operator's operand; the rows prove the text runs.
    TEST_F(QueryEndToEndTest, TheServiceReceivesTheDialectsTextAndSQLNativeSqlShowsIt)
    {
        // m_sent is compared twice, with the text SQLNativeSql returns and with the request the
        // service received, so the two cannot drift apart.
        struct Case
        {
            const char* m_dialect;
            const char* m_query;
            const char* m_sent;
            const char* m_value;
        };
        // Simple arguments are passed on without parentheses, while an argument with an operator
        // keeps them where it becomes an operand: 3 + 5 before %, and 1 + 1 after the minus sign.
        // As the plain length argument of SUBSTR the same 1 + 1 stands without them.
        const Case cases[] = {
            {"SQLDialect=0;", "SELECT {fn SUBSTRING('abc', 1, 2)} AS v", "SELECT SUBSTR('abc',1,2) AS v", "ab"},
            {"SQLDialect=1;", "SELECT {fn SUBSTRING('abc', 1, 2)} AS v", "SELECT SUBSTR('abc',1,2) AS v", "ab"},
            {"SQLDialect=0;", "SELECT {fn UCASE(name)} AS v FROM `demo.customers` WHERE customer_id = 1",
             "SELECT UPPER(name) AS v FROM `demo.customers` WHERE customer_id = 1", "ADA LOVELACE"},
            {"SQLDialect=1;", "SELECT {fn UCASE(name)} AS v FROM `demo.customers` WHERE customer_id = 1",
             "SELECT UPPER(name) AS v FROM `demo.customers` WHERE customer_id = 1", "ADA LOVELACE"},
            {"SQLDialect=0;", "SELECT {fn MOD(3 + 5, 3)} AS v", "SELECT ((3 + 5) % 3) AS v", "2"},
            {"SQLDialect=1;", "SELECT {fn RIGHT('abcdef', 1 + 1)} AS v", "SELECT SUBSTR('abcdef',-(1 + 1),1 + 1) AS v",
             "ef"},
        };
        for (const Case& c : cases)
        {
            Connect(c.m_dialect);
            char native[512] = {};
            SQLINTEGER nativeLength = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLNativeSql(m_dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(c.m_query)),
                                                   SQL_NTS, reinterpret_cast<SQLCHAR*>(native), sizeof(native),
                                                   &nativeLength)))
                << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
            EXPECT_EQ(std::string(c.m_sent), native) << c.m_dialect << c.m_query;
            // The reported length excludes the terminator.
            EXPECT_EQ(static_cast<SQLINTEGER>(std::strlen(c.m_sent)), nativeLength);

            // Cleared after SQLNativeSql, so a match below comes from the execution.
            Service().ClearJournal();
            MustRun(c.m_query);
            EXPECT_EQ((std::vector<Row>{{c.m_value}}), Rows()) << c.m_dialect << c.m_query;
            bool sent = false;
            for (const auto& entry : Service().Journal())
            {
                // The quotes on both sides demand that the text is a complete string value in the
                // request. Anything the driver added before or after it would break the match.
                sent = sent || (std::string::npos != entry.body.find('"' + std::string(c.m_sent) + '"'));
            }
            EXPECT_TRUE(sent) << c.m_dialect << c.m_sent;
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
            SQLDisconnect(m_dbc);
        }
    }

    // An operator beside a translated function, or inside one of its arguments, binds as written.
    TEST_F(QueryEndToEndTest, TranslatedEscapesKeepTheApplicationsPrecedence)
    {
        // Only the value is checked here; wrong grouping shows as a different result, so each
        // query is chosen such that lost parentheses change its value.
        struct Case
        {
            const char* m_dialect;
            const char* m_query;
            const char* m_value;
        };
        // MOD(7, 4) is 3 and 20 / 3 gives 6 in whole numbers; without parentheses, 20 / 7 % 4
        // would give 2. In the second case 8 % 4 is 0, while 3 + 5 % 4 would be 4. In the third,
        // -(1 + 1) starts two characters from the end, while -1 + 1 would be position 0.
        const Case cases[] = {
            {"SQLDialect=0;", "SELECT 20 / {fn MOD(7, 4)} AS v", "6"},
            {"SQLDialect=0;", "SELECT {fn MOD(3 + 5, 4)} AS v", "0"},
            {"SQLDialect=1;", "SELECT {fn RIGHT('abcdef', 1 + 1)} AS v", "ef"},
            {"SQLDialect=1;", "SELECT {fn LEFT('abcdef', 1 + 2)} AS v", "abc"},
        };
        for (const Case& c : cases)
        {
            Connect(c.m_dialect);
            MustRun(c.m_query);
            EXPECT_EQ((std::vector<Row>{{c.m_value}}), Rows()) << c.m_query;
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
            SQLDisconnect(m_dbc);
        }
    }
}
