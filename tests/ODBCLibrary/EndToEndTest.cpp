// The driver end to end through unixODBC: a data source registered with odbcinst in a temporary
// folder, connected by name, a statement allocated, diagnostics read, and isql run against it.
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/OdbcInst.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::RunShell;

    // Registers the test library and the data source "DrovoTest" with odbcinst in a fresh
    // folder and points the driver manager at it.
    class EndToEndTest : public ::testing::Test
    {
    protected:
        // Runs before each test. The folder name carries the process id, so test processes running
        // side by side do not share it, while the tests of one process use the same path one after
        // another.
        void SetUp() override
        {
            const char* base = std::getenv("DROVO_TEST_TMPDIR");
            m_folder = std::string((nullptr != base) ? base : "/tmp") + "/drovo_e2e." + std::to_string(getpid());
            // The two texts are linked by name: the data source's Driver entry repeats the section
            // title "Drovo Test Driver", and that section gives the path of the library. Renaming
            // one without the other would leave the driver manager unable to find the library.
            const std::string registered = DrovoTest::RegisterWithOdbcInst(
                m_folder,
                std::string("[Drovo Test Driver]\nDescription = front-door test build\nDriver = ") +
                    DROVO_TEST_DRIVER_LIBRARY + "\n",
                "[DrovoTest]\nDriver = Drovo Test Driver\nDescription = test\n");
            // Asks odbcinst itself whether it sees the data source, so a broken registration is
            // reported here with its output. A fatal failure in SetUp makes googletest skip the
            // test body.
            const std::string sources = RunShell("odbcinst -q -s 2>&1");
            ASSERT_NE(std::string::npos, sources.find("[DrovoTest]")) << registered << sources;
        }

        // Also takes the scripts and logs that individual tests write.
        std::string m_folder;
    };

    using DrovoTest::SanitizerPreload;

    // Gives the first diagnostic record as "SQLSTATE text", or an empty string when there is none.
    // The state always takes the first five characters, so callers compare substr(0, 5), which is
    // also valid on the empty string and then simply fails to match.
    std::string FirstRecord(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        // Five characters of SQLSTATE and the terminator.
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[512] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN result =
            SQLGetDiagRec(in_type, in_handle, 1, state, &native, message, sizeof(message), &length);
        // A message longer than the buffer gives SQL_SUCCESS_WITH_INFO, which still counts as
        // success here: the text is cut to 511 characters and the state is whole.
        return SQL_SUCCEEDED(result)
                   ? std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message)
                   : std::string();
    }

    TEST_F(EndToEndTest, ConnectsByDataSourceNameAllocatesAStatementAndDisconnects)
    {
        SQLHENV environment = SQL_NULL_HENV;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
        // The version has to be declared before a connection is allocated, otherwise
        // SQLAllocHandle for the connection is refused with a function sequence error.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        SQLHDBC connection = SQL_NULL_HDBC;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));

        SQLCHAR dsn[] = "DrovoTest";
        const SQLRETURN connected = SQLConnect(connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0);
        // Fatal, because everything below needs an open connection. The streamed record is built
        // only when the check fails.
        ASSERT_TRUE(SQL_SUCCEEDED(connected)) << FirstRecord(SQL_HANDLE_DBC, connection);

        SQLHSTMT statement = SQL_NULL_HSTMT;
        const SQLRETURN allocated = SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
        // Not fatal: the connection is still exercised, disconnected and freed below, and the
        // statement is freed only if it came into being.
        EXPECT_TRUE(SQL_SUCCEEDED(allocated)) << FirstRecord(SQL_HANDLE_DBC, connection);

        // A call the connection refuses in its state leaves a record the driver manager reads back.
        SQLCHAR wrong[] = "DSN=DrovoTest;";
        // The handle is already connected, so a second connect is refused with 08002 (connection
        // name in use). The refusal must not harm the open connection, which the successful
        // disconnect below confirms.
        EXPECT_EQ(SQL_ERROR,
                  SQLDriverConnect(connection, nullptr, wrong, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
        EXPECT_EQ("08002", FirstRecord(SQL_HANDLE_DBC, connection).substr(0, 5));

        if (SQL_SUCCEEDED(allocated))
        {
            EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, statement));
        }
        EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(connection));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }

    TEST_F(EndToEndTest, IsqlConnectsToTheDataSource)
    {
        // MissingPackage answers an empty string when the package is there, so a machine without
        // isql fails this test with the answer shown instead of passing it unnoticed.
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Isql));
        const std::string preload = SanitizerPreload();
        // The preload text stands directly before the client's name so that it applies to isql and
        // not to echo. The piped "quit" ends the session, and 2>&1 brings error output into the
        // checked text.
        const std::string output = RunShell("echo quit | " + preload + "isql -v DrovoTest 2>&1");
        EXPECT_NE(std::string::npos, output.find("Connected!")) << output;
    }

    // Repeats in_call while it answers SQL_STILL_EXECUTING, as an application polls; the bound
    // only ends a hung call.
    template <typename TCall>
    SQLRETURN Poll(TCall&& in_call)
    {
        // The steady clock is not moved by changes of the system time. When the limit passes, the
        // caller gets SQL_STILL_EXECUTING back and its check fails, instead of the test run
        // hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        SQLRETURN result = in_call();
        while ((SQL_STILL_EXECUTING == result) && (std::chrono::steady_clock::now() < limit))
        {
            // Gives the processor to other threads between polls. The repeated call must be the
            // same function on the same handle, because that is how ODBC hands over the result of
            // an asynchronous call.
            std::this_thread::yield();
            result = in_call();
        }
        return result;
    }

    TEST_F(EndToEndTest, AsynchronousFunctionsRunThroughTheDriverManager)
    {
        SQLHENV environment = SQL_NULL_HENV;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
        // Declares ODBC 3.80 rather than 3, because asynchronous connection functions came with
        // that version.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0));
        SQLHDBC connection = SQL_NULL_HDBC;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));
        SQLCHAR dsn[] = "DrovoTest";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0)))
            << FirstRecord(SQL_HANDLE_DBC, connection);

        // Connection functions: the first call returns at once, the repeated call collects.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetConnectAttr(connection, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
                                    reinterpret_cast<SQLPOINTER>(SQL_ASYNC_DBC_ENABLE_ON), SQL_IS_UINTEGER))
            << FirstRecord(SQL_HANDLE_DBC, connection);
        // This call starts the commit and has to report that it is still running. The repeats
        // inside Poll then collect its result rather than starting another commit.
        EXPECT_EQ(SQL_STILL_EXECUTING, SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT));
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT); }))
            << FirstRecord(SQL_HANDLE_DBC, connection);

        // Statement functions: while one is pending, another is a function sequence error; the
        // collected failure carries the driver's own record.
        SQLHSTMT statement = SQL_NULL_HSTMT;
        // The allocation is expected to finish in one call even though the connection's functions
        // are now asynchronous, so it is not polled.
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ATTR_ASYNC_ENABLE,
                                              reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0))
            << FirstRecord(SQL_HANDLE_STMT, statement);
        // The test data store does not know this text and refuses it, which gives the asynchronous
        // call a failure to deliver. The array stays alive until the result is collected, since
        // Poll passes the same text again.
        SQLCHAR query[] = "SELECT 1";
        // The refusal is not visible yet: the first call says only that execution has begun, and
        // the error comes with the polled result.
        EXPECT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(statement, query, SQL_NTS));
        // The early fetch is rejected with HY010 but must leave the pending execution alone, so
        // the poll below can still collect that execution's own failure.
        EXPECT_EQ(SQL_ERROR, SQLFetch(statement));
        EXPECT_EQ("HY010", FirstRecord(SQL_HANDLE_STMT, statement).substr(0, 5));
        EXPECT_EQ(SQL_ERROR, Poll([&] { return SQLExecDirect(statement, query, SQL_NTS); }));
        // The "[Drovo]" prefix tells a record made by the driver from one the driver manager made
        // itself, such as a function sequence error.
        EXPECT_NE(std::string::npos, FirstRecord(SQL_HANDLE_STMT, statement).find("[Drovo]"))
            << FirstRecord(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, statement));

        // The connection attribute is still on, so disconnecting is asynchronous too. The handle
        // may be freed only after the poll has seen the disconnect finish.
        EXPECT_EQ(SQL_STILL_EXECUTING, SQLDisconnect(connection));
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLDisconnect(connection); }));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }

    TEST_F(EndToEndTest, IsqlReportsTheDriversErrorForAQueryAndCarriesOn)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Isql));
        // The doubled backslashes reach printf as \n and become line ends there. "help" after the
        // refused query shows that the session goes on. The exit status of a pipeline is that of
        // its last command, so "exit=" reports isql and not printf.
        const std::string output = RunShell("printf 'SELECT 1\\nhelp\\nquit\\n' | " + SanitizerPreload() +
                                            "isql -v DrovoTest 2>&1; echo \"exit=$?\"");
        EXPECT_NE(std::string::npos, output.find("Connected!")) << output;
        EXPECT_NE(std::string::npos, output.find("[ISQL]ERROR")) << output;
        EXPECT_NE(std::string::npos, output.find("[Drovo]")) << output;
        EXPECT_NE(std::string::npos, output.find("exit=0")) << output;
        // Sanitizer reports carry this word in their text, so its absence shows that no such
        // report was printed while the client ran.
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }

    TEST_F(EndToEndTest, IusqlConnectsThroughTheWideFunctions)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Iusql));
        // iusql is the Unicode counterpart of isql, so the same session as in the isql test enters
        // the driver by the functions ending in W.
        const std::string output = RunShell("echo quit | " + SanitizerPreload() + "iusql -v DrovoTest 2>&1");
        EXPECT_NE(std::string::npos, output.find("Connected!")) << output;
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }
    // A connected statement handle of the data source, released with its connection.
    class QueryEndToEndTest : public EndToEndTest
    {
    protected:
        // Extends the registration with an open connection. Each ASSERT leaves this function at
        // the first failure, and handles not reached by then keep their null values, which
        // TearDown tests for.
        void SetUp() override
        {
            EndToEndTest::SetUp();
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment));
            ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                                                 reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection));
            SQLCHAR dsn[] = "DrovoTest";
            ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(m_connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0)));
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
        }

        // Runs after a failed SetUp as well, hence the null checks. The order is fixed by ODBC:
        // the statement goes before its connection, and the connection is disconnected and freed
        // before its environment. Results are ignored, because a test may have stopped half way
        // and a disconnect may then have nothing to do.
        void TearDown() override
        {
            if (SQL_NULL_HSTMT != m_statement)
            {
                SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
            }
            if (SQL_NULL_HDBC != m_connection)
            {
                SQLDisconnect(m_connection);
                SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
            }
            if (SQL_NULL_HENV != m_environment)
            {
                SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
            }
        }

        // Copies the text because ODBC takes a pointer to non-const characters. The copy lives
        // only until this call returns, so the helper suits synchronous execution; an asynchronous
        // statement would be polled with text that no longer exists.
        SQLRETURN ExecDirect(const char* in_text)
        {
            std::string text = in_text;
            return SQLExecDirect(m_statement, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
        }

        std::string Record() { return FirstRecord(SQL_HANDLE_STMT, m_statement); }

        // The null starting values are what lets TearDown tell handles that were allocated from
        // those that never were. A test that frees one of them itself must set it back to null.
        SQLHENV m_environment = SQL_NULL_HENV;
        SQLHDBC m_connection = SQL_NULL_HDBC;
        SQLHSTMT m_statement = SQL_NULL_HSTMT;
    };

    TEST_F(QueryEndToEndTest, ExecDirectDescribesAndFetchesRowWiseRowsets)
    {
        // The answer has three rows, which the row array of two below splits into one full rowset
        // and one partial one.
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("SELECT * FROM people")) << Record();
        SQLSMALLINT columns = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(m_statement, &columns));
        EXPECT_EQ(6, columns);
        SQLCHAR name[32] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        // Columns count from 1, so this describes the third one.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLDescribeCol(m_statement, 3, name, sizeof(name), &nameLength, &type, &size, &digits, &nullable));
        EXPECT_EQ("SCORE", std::string(reinterpret_cast<char*>(name)));
        EXPECT_EQ(SQL_DOUBLE, type);
        SQLLEN numeric = 0;
        // Numeric attributes come back through the last argument and character attributes through
        // the buffer, which is why this call passes no buffer and the SQL_DESC_NAME call passes no
        // numeric target.
        ASSERT_EQ(SQL_SUCCESS, SQLColAttribute(m_statement, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &numeric));
        EXPECT_EQ(SQL_INTEGER, numeric);
        SQLCHAR label[32] = {};
        SQLSMALLINT labelLength = 0;
        ASSERT_EQ(SQL_SUCCESS,
                  SQLColAttribute(m_statement, 2, SQL_DESC_NAME, label, sizeof(label), &labelLength, nullptr));
        EXPECT_EQ("NAME", std::string(reinterpret_cast<char*>(label)));

        // One structure per row of the rowset. With row-wise binding the driver finds row n by
        // adding n times sizeof(Row) to each address bound in rows[0], so every value and its
        // length must sit in the same structure.
        struct Row
        {
            SQLINTEGER m_id;
            SQLLEN m_idLength;
            char m_name[16];
            SQLLEN m_nameLength;
        } rows[2] = {};
        // The driver writes the statuses and the count on each fetch through the pointers set
        // below, so both must live as long as fetches are made on this statement.
        SQLUSMALLINT statuses[2] = {};
        SQLULEN fetched = 0;
        // A nonzero bind type selects row-wise binding, and its value is the stride in bytes. With
        // the default of 0 the driver would treat each bound address as the start of a separate
        // column array and write over neighbouring members.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0));
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_STATUS_PTR, statuses, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(m_statement, 1, SQL_C_SLONG, &rows[0].m_id, 0, &rows[0].m_idLength));
        // The buffer length limits what is written for one row, 15 characters and the terminator
        // here. The step to the next row comes from the bind type.
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(m_statement, 2, SQL_C_CHAR, rows[0].m_name, sizeof(rows[0].m_name),
                                          &rows[0].m_nameLength));
        ASSERT_EQ(SQL_SUCCESS, SQLFetchScroll(m_statement, SQL_FETCH_NEXT, 0)) << Record();
        EXPECT_EQ(2u, fetched);
        EXPECT_EQ(1, rows[0].m_id);
        EXPECT_EQ("ada", std::string(rows[0].m_name));
        EXPECT_EQ(2, rows[1].m_id);
        // For NULL only the indicator is set, so the test looks at the length and not at the name
        // buffer.
        EXPECT_EQ(SQL_NULL_DATA, rows[1].m_nameLength);
        // SQLFetch also moves by whole rowsets: rows 1 and 2 are done, so this one holds row 3
        // alone. That makes the count 1 and marks the second slot SQL_ROW_NOROW; statuses must be
        // read before trusting a slot's contents.
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(m_statement)) << Record();
        EXPECT_EQ(1u, fetched);
        EXPECT_EQ("grace hopper", std::string(rows[0].m_name));
        EXPECT_EQ(SQL_ROW_NOROW, statuses[1]);
        EXPECT_EQ(SQL_NO_DATA, SQLFetch(m_statement));
        // Reaching the end of the rows does not close the cursor. It is still open here, so the
        // close succeeds instead of failing with 24000.
        EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(m_statement));
    }

    TEST_F(QueryEndToEndTest, ColumnWiseArraysAndPreparedExecution)
    {
        SQLCHAR text[] = "SELECT * FROM people";
        ASSERT_EQ(SQL_SUCCESS, SQLPrepare(m_statement, text, SQL_NTS)) << Record();
        SQLSMALLINT columns = 0;
        // Asked before the first execution: a prepared query must already know its columns.
        ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(m_statement, &columns));
        EXPECT_EQ(6, columns);
        double scores[3] = {};
        SQLLEN scoreLengths[3] = {};
        SQLBIGINT bigs[3] = {};
        SQLLEN bigLengths[3] = {};
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
        // The bind type is left at its default, so each column has its own array and the driver
        // steps by the size of the C type. The buffer length of 0 is ignored for such fixed-length
        // types.
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(m_statement, 3, SQL_C_DOUBLE, scores, 0, scoreLengths));
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(m_statement, 4, SQL_C_SBIGINT, bigs, 0, bigLengths));
        // The second round proves that the prepared text, the array size and the bindings all
        // outlast the closing of the cursor. Nothing is bound again in between.
        for (int run = 0; run < 2; ++run)
        {
            ASSERT_EQ(SQL_SUCCESS, SQLExecute(m_statement)) << Record();
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(m_statement)) << Record();
            EXPECT_DOUBLE_EQ(1.5, scores[0]);
            EXPECT_DOUBLE_EQ(3.5, scores[2]);
            // The value lies above 2147483647, the largest 32-bit integer, so a conversion through
            // a narrower type would show.
            EXPECT_EQ(10000000000LL, bigs[0]);
            EXPECT_EQ(-3, bigs[1]);
            ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(m_statement));
            // Still prepared: the columns are described again.
            ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(m_statement, &columns));
            EXPECT_EQ(6, columns);
        }
    }

    // Fetches every row of the current result set as text, cells joined by "|" (NULL as "-").
    std::vector<std::string> FetchText(SQLHSTMT in_statement, SQLSMALLINT in_columns)
    {
        // The loop ends at SQL_NO_DATA and at a fetch error alike; an error therefore shows as
        // missing rows in the caller's comparison.
        std::vector<std::string> rows;
        while (SQL_SUCCEEDED(SQLFetch(in_statement)))
        {
            std::string row;
            for (SQLSMALLINT c = 1; c <= in_columns; ++c)
            {
                // Cleared for every cell, so nothing of an earlier cell can show through. Values
                // longer than 63 characters would be cut.
                char cell[64] = {};
                SQLLEN length = 0;
                SQLGetData(in_statement, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, cell, sizeof(cell), &length);
                // A row of 42 and NULL becomes "42|-". The separator is put before each cell but
                // the first.
                row += std::string((1 == c) ? "" : "|") + ((SQL_NULL_DATA == length) ? "-" : cell);
            }
            rows.push_back(row);
        }
        return rows;
    }

    TEST_F(QueryEndToEndTest, DataAtExecutionInPiecesAndCancelThroughTheDriverManager)
    {
        // Echoes its two parameters as one row, so the fetched text shows exactly what reached the
        // data store.
        SQLCHAR text[] = "ECHO ?, ?";
        ASSERT_EQ(SQL_SUCCESS, SQLPrepare(m_statement, text, SQL_NTS)) << Record();
        // Only the addresses of these two variables matter. They are bound in place of data, and
        // SQLParamData hands them back to say which parameter it wants next.
        SQLINTEGER numberToken = 0;
        char textToken = 't';
        // Both macros give negative values that mean the data comes later through SQLPutData; the
        // second also announces the total, so 64 becomes -164. The driver reads them at execution,
        // so the variables must stay alive until then.
        SQLLEN numberLength = SQL_DATA_AT_EXEC;
        SQLLEN textLength = SQL_LEN_DATA_AT_EXEC(64);
        // SQL_C_DEFAULT takes the C type from the SQL type, so the VARCHAR parameter is sent as
        // characters.
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_VARCHAR, 64, 0,
                                                &textToken, 0, &textLength))
            << Record();
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                &numberToken, 0, &numberLength))
            << Record();

        // Abandoned half way: nothing of it survives.
        ASSERT_EQ(SQL_NEED_DATA, SQLExecute(m_statement)) << Record();
        SQLPOINTER token = nullptr;
        // The token expected first belongs to parameter 2, and parameter 1 follows later. Data
        // must therefore be matched by token and not by parameter number, while the echoed row
        // still lists the values in parameter order.
        ASSERT_EQ(SQL_NEED_DATA, SQLParamData(m_statement, &token));
        EXPECT_EQ(&numberToken, token);
        SQLINTEGER number = 7;
        // An integer has a fixed size, so the length argument of 0 is ignored and the four bytes
        // are taken.
        ASSERT_EQ(SQL_SUCCESS, SQLPutData(m_statement, &number, 0));
        // While the statement waits for data, other functions on it are a sequence error. The wait
        // itself goes on, so SQLCancel still has something to end.
        EXPECT_EQ(SQL_ERROR, SQLFetch(m_statement));
        EXPECT_EQ(SQL_SUCCESS, SQLCancel(m_statement));

        // Starts from the beginning: the number is asked for again, and the final row holds 42 and
        // not the 7 sent before the cancel.
        ASSERT_EQ(SQL_NEED_DATA, SQLExecute(m_statement)) << Record();
        ASSERT_EQ(SQL_NEED_DATA, SQLParamData(m_statement, &token));
        EXPECT_EQ(&numberToken, token);
        number = 42;
        ASSERT_EQ(SQL_SUCCESS, SQLPutData(m_statement, &number, 0));
        ASSERT_EQ(SQL_NEED_DATA, SQLParamData(m_statement, &token));
        EXPECT_EQ(&textToken, token);
        // "café au lait" with the two bytes of the é in different pieces.
        const std::string value = "caf\xc3\xa9 au lait";
        // The pieces are "caf" with the first byte of the é (4 bytes), then its second byte with "
        // a" (3 bytes), then "u lait" from offset 7. The driver has to join the bytes before
        // converting, since neither half of the é is valid alone.
        ASSERT_EQ(SQL_SUCCESS, SQLPutData(m_statement, const_cast<char*>(value.data()), 4));
        ASSERT_EQ(SQL_SUCCESS, SQLPutData(m_statement, const_cast<char*>(value.data()) + 4, 3));
        // SQL_NTS lets the driver find the end itself, which works because data() of a std::string
        // is followed by a terminator.
        ASSERT_EQ(SQL_SUCCESS, SQLPutData(m_statement, const_cast<char*>(value.data()) + 7, SQL_NTS));
        // With no parameter left to ask for, this call runs the statement and returns its result,
        // which is why it expects SQL_SUCCESS and not SQL_NEED_DATA.
        ASSERT_EQ(SQL_SUCCESS, SQLParamData(m_statement, &token)) << Record();
        EXPECT_EQ(std::vector<std::string>{"caf\xc3\xa9 au lait|42"}, FetchText(m_statement, 2));
    }

    TEST_F(QueryEndToEndTest, ParameterArraysBoundColumnWiseAndRowWiseReportEverySet)
    {
        SQLUSMALLINT statuses[3] = {};
        // The second set is to be skipped. It yields no row and the status SQL_PARAM_UNUSED, but
        // it still counts as processed: three sets, two rows.
        SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
        SQLULEN processed = 0;
        // These are statement attributes, so they stay in force for all three executions of this
        // test. SQL_RESET_PARAMS drops the parameter bindings and nothing else.
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0));

        // Column-wise: one array per parameter.
        SQLBIGINT bigs[3] = {-1, 2, 3000000000LL};
        double doubles[3] = {0.5, 1.5, -2.25};
        // The third value is NULL whatever doubles[2] holds, so -2.25 must not appear and the last
        // row reads "3000000000|-".
        SQLLEN doubleIndicators[3] = {0, 0, SQL_NULL_DATA};
        // Without an indicator array no value of this parameter can be NULL, and each one is taken
        // from the array as it stands.
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, bigs,
                                                0, nullptr));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                                doubles, 0, doubleIndicators));
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("ECHO ?, ?")) << Record();
        // The extra parentheses keep the commas of the braced list from being read as separators
        // of the macro's arguments.
        EXPECT_EQ((std::vector<std::string>{"-1|0.5", "3000000000|-"}), FetchText(m_statement, 2));
        EXPECT_EQ(3u, processed);
        EXPECT_EQ(SQL_PARAM_SUCCESS, statuses[0]);
        EXPECT_EQ(SQL_PARAM_UNUSED, statuses[1]);
        EXPECT_EQ(SQL_PARAM_SUCCESS, statuses[2]);
        // Closes the cursor of the echoed rows, without which the next execution would be refused.
        // The bindings need their own reset because the next part binds other types and addresses.
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(m_statement, SQL_CLOSE));
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(m_statement, SQL_RESET_PARAMS));

        // Row-wise: one structure per set.
        struct Set
        {
            // The values and their indicators both advance by sizeof(Set), so the padding the
            // compiler puts between the members does no harm.
            SQLSMALLINT m_small;
            SQLLEN m_smallIndicator;
            float m_real;
            SQLLEN m_realIndicator;
        } sets[3] = {{7, 0, 1.25f, 0}, {8, 0, 2.5f, 0}, {-9, 0, 3.75f, 0}};
        // The operation array is still attached to the statement, so the second set has to be
        // switched on again here.
        operations[1] = SQL_PARAM_PROCEED;
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetStmtAttr(m_statement, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Set)), 0));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 1, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0,
                                                &sets[0].m_small, 0, &sets[0].m_smallIndicator));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 2, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_DOUBLE, 0, 0,
                                                &sets[0].m_real, 0, &sets[0].m_realIndicator));
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("ECHO ?, ?")) << Record();
        // The three float values are exact in binary, so widening them to DOUBLE changes nothing
        // and the text can be compared as it is.
        EXPECT_EQ((std::vector<std::string>{"7|1.25", "8|2.5", "-9|3.75"}), FetchText(m_statement, 2));
        EXPECT_EQ(3u, processed);
        for (const SQLUSMALLINT status : statuses)
        {
            EXPECT_EQ(SQL_PARAM_SUCCESS, status);
        }
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(m_statement, SQL_CLOSE));
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(m_statement, SQL_RESET_PARAMS));

        // Row-wise in a packed structure, as pyodbc lays out its parameter arrays: every value,
        // length and indicator after the first byte is unaligned.
#pragma pack(push, 1)
        struct PackedSet
        {
            // This single byte shifts what follows: m_integer starts at offset 1 and its indicator
            // at offset 5. Code that read them through ordinary typed pointers would rely on an
            // alignment that is not there.
            SQLCHAR m_tag;
            SQLINTEGER m_integer;
            SQLLEN m_integerIndicator;
            SQLCHAR m_text[3];
            SQLLEN m_textLength;
        };
#pragma pack(pop)
        // The sets differ in how they give a length: "xy" with the count 2, "z" ended by its
        // terminator, and "pq" with the count 1, of which only "p" may arrive. The integer of the
        // second set is NULL, so its 0 is not used.
        PackedSet packed[3] = {{'a', 11, 0, {'x', 'y', 0}, 2},
                               {'b', 0, SQL_NULL_DATA, {'z', 0, 0}, SQL_NTS},
                               {'c', -13, 0, {'p', 'q', 0}, 1}};
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_PARAM_BIND_TYPE,
                                              reinterpret_cast<SQLPOINTER>(sizeof(PackedSet)), 0));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                &packed[0].m_integer, 0, &packed[0].m_integerIndicator));
        // In row-wise binding the buffer length of 3 does not set the step between texts; that is
        // sizeof(PackedSet) from the bind type.
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 2, 0,
                                                packed[0].m_text, sizeof(packed[0].m_text), &packed[0].m_textLength));
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("ECHO ?, ?")) << Record();
        EXPECT_EQ((std::vector<std::string>{"11|xy", "-|z", "-13|p"}), FetchText(m_statement, 2));
        EXPECT_EQ(3u, processed);
    }

    // Every diagnostic record of a statement: its SQLSTATE, parameter-set row and parameter.
    struct SetRecord
    {
        std::string m_state;
        // Counts parameter sets from 1, so the second element of a bound array is reported as 2.
        SQLLEN m_row;
        SQLINTEGER m_column;
    };

    // Collects the records by asking for number 1, 2 and so on until SQLGetDiagRec no longer
    // succeeds; a statement without records gives an empty list. Reading does not remove records,
    // so the statement's diagnostics are unchanged afterwards.
    std::vector<SetRecord> SetRecords(SQLHSTMT in_statement)
    {
        std::vector<SetRecord> records;
        for (SQLSMALLINT number = 1;; ++number)
        {
            SQLCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            // No message buffer is passed, because only the state is wanted here; the text's
            // length alone is reported.
            if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, in_statement, number, state, &native, nullptr, 0, &length)))
            {
                return records;
            }
            // The row and column start at 0 and are then filled in place. The reference stays
            // valid because the vector does not grow again before the next round.
            SetRecord& record = records.emplace_back(SetRecord{reinterpret_cast<char*>(state), 0, 0});
            SQLGetDiagField(SQL_HANDLE_STMT, in_statement, number, SQL_DIAG_ROW_NUMBER, &record.m_row, 0, nullptr);
            SQLGetDiagField(SQL_HANDLE_STMT, in_statement, number, SQL_DIAG_COLUMN_NUMBER, &record.m_column, 0,
                            nullptr);
        }
    }

    TEST_F(QueryEndToEndTest, AParameterSetThatFailsToConvertFailsAloneWithItsRowNumber)
    {
        SQLUSMALLINT statuses[3] = {};
        SQLULEN processed = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(m_statement, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0));

        // Column-wise: a day interval as text, whose second value has more digits than the
        // default leading precision of 2.
        SQL_INTERVAL_STRUCT days[3] = {};
        // 123 needs three digits where two are allowed, so set 2 fails with 22015 (interval field
        // overflow), while 5 and 7 fit.
        const SQLUINTEGER dayValues[3] = {5, 123, 7};
        for (int i = 0; i < 3; ++i)
        {
            days[i].interval_type = SQL_IS_DAY;
            days[i].intval.day_second.day = dayValues[i];
        }
        // The sign is kept apart from the day count, so the third set is minus seven days and is
        // echoed as "-7".
        days[2].interval_sign = SQL_TRUE;
        SQLINTEGER numbers[3] = {1, 2, 3};
        // A column-wise array of whole interval structures: the driver steps by the size of
        // SQL_INTERVAL_STRUCT, and no value can be NULL.
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 1, SQL_PARAM_INPUT, SQL_C_INTERVAL_DAY, SQL_VARCHAR, 10, 0,
                                                days, 0, nullptr));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, numbers,
                                                0, nullptr));
        // One failed set among successful ones makes the whole call a success with information. An
        // application has to read the status array to learn which set was left out.
        ASSERT_EQ(SQL_SUCCESS_WITH_INFO, ExecDirect("ECHO ?, ?")) << Record();
        EXPECT_EQ(3u, processed);
        EXPECT_EQ(SQL_PARAM_SUCCESS, statuses[0]);
        EXPECT_EQ(SQL_PARAM_ERROR, statuses[1]);
        EXPECT_EQ(SQL_PARAM_SUCCESS, statuses[2]);
        std::vector<SetRecord> records = SetRecords(m_statement);
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ("22015", records[0].m_state);
        EXPECT_EQ(2, records[0].m_row);
        EXPECT_EQ(1, records[0].m_column);
        // The failed set leaves no row, so the rows do not line up with the set numbers: the
        // second row belongs to set 3.
        EXPECT_EQ((std::vector<std::string>{"5|1", "-7|3"}), FetchText(m_statement, 2));
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(m_statement, SQL_CLOSE));
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(m_statement, SQL_RESET_PARAMS));

        // Row-wise: seconds into an integer column (a dropped fraction is a warning of its set,
        // which still succeeds) and text that is no number in the second set.
        struct Set
        {
            SQL_INTERVAL_STRUCT m_seconds;
            char m_text[8];
            SQLLEN m_textLength;
        } sets[3] = {};
        const SQLUINTEGER seconds[3] = {12, 7, 9};
        // Only "4x" is not a number. It fails set 2 with 22018, reported for parameter 2, although
        // the seconds value in the same set is good.
        const char* texts[3] = {"40", "4x", "-41"};
        for (int i = 0; i < 3; ++i)
        {
            sets[i].m_seconds.interval_type = SQL_IS_SECOND;
            sets[i].m_seconds.intval.day_second.second = seconds[i];
            std::snprintf(sets[i].m_text, sizeof(sets[i].m_text), "%s", texts[i]);
            sets[i].m_textLength = SQL_NTS;
        }
        // Only the first set has a fraction. INTEGER cannot hold it, so 12 arrives with the
        // warning 01S07 and the set still delivers its row.
        sets[0].m_seconds.intval.day_second.fraction = 500000;
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetStmtAttr(m_statement, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Set)), 0));
        // The indicator is null here although the text has one; each parameter decides separately
        // whether it uses an indicator.
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 1, SQL_PARAM_INPUT, SQL_C_INTERVAL_SECOND, SQL_INTEGER, 0,
                                                0, &sets[0].m_seconds, 0, nullptr));
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(m_statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0,
                                                sets[0].m_text, sizeof(sets[0].m_text), &sets[0].m_textLength));
        ASSERT_EQ(SQL_SUCCESS_WITH_INFO, ExecDirect("ECHO ?, ?")) << Record();
        EXPECT_EQ(3u, processed);
        EXPECT_EQ(SQL_PARAM_SUCCESS_WITH_INFO, statuses[0]) << "its warning is in the diagnostics";
        EXPECT_EQ(SQL_PARAM_ERROR, statuses[1]);
        EXPECT_EQ(SQL_PARAM_SUCCESS, statuses[2]);
        // Two records are expected, in the order of their sets: the warning of set 1 and the error
        // of set 2. Their row numbers are what ties them to the status array.
        records = SetRecords(m_statement);
        ASSERT_EQ(2u, records.size());
        EXPECT_EQ("01S07", records[0].m_state);
        EXPECT_EQ(1, records[0].m_row);
        EXPECT_EQ(1, records[0].m_column);
        EXPECT_EQ("22018", records[1].m_state);
        EXPECT_EQ(2, records[1].m_row);
        EXPECT_EQ(2, records[1].m_column);
        EXPECT_EQ((std::vector<std::string>{"12|40", "9|-41"}), FetchText(m_statement, 2));
        ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(m_statement, SQL_CLOSE));

        // When every set fails, so does the statement.
        for (Set& set : sets)
        {
            // Changes the texts in place. Only the cursor was closed, so the bindings still point
            // into sets and the next execution reads the new values without binding again.
            std::snprintf(set.m_text, sizeof(set.m_text), "%s", "no");
        }
        ASSERT_EQ(SQL_ERROR, ExecDirect("ECHO ?, ?"));
        // Failing sets count as processed, so the count is 3 even though no set succeeded.
        EXPECT_EQ(3u, processed);
        for (const SQLUSMALLINT status : statuses)
        {
            EXPECT_EQ(SQL_PARAM_ERROR, status);
        }
    }

    TEST_F(QueryEndToEndTest, GetDataReturnsCharacterDataInPieces)
    {
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("SELECT * FROM people"));
        // Moves to the third row, whose name is long enough to need several pieces.
        for (int row = 0; row < 3; ++row)
        {
            ASSERT_EQ(SQL_SUCCESS, SQLFetch(m_statement));
        }
        // Four characters and the terminator per call, so the twelve characters of "grace hopper"
        // arrive as "grac", "e ho" and "pper".
        char piece[5] = {};
        SQLLEN length = 0;
        // A buffer of no length only asks for the size. It must not use up any data, since the
        // loop below still expects the value from its first character.
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(m_statement, 2, SQL_C_CHAR, piece, 0, &length));
        std::string whole;
        SQLRETURN result = SQL_SUCCESS_WITH_INFO;
        // SQL_SUCCESS_WITH_INFO means more is left, and the call that delivers the last piece
        // returns SQL_SUCCESS. That gives three calls here: two with information and a final plain
        // success.
        while (SQL_SUCCESS_WITH_INFO == result)
        {
            result = SQLGetData(m_statement, 2, SQL_C_CHAR, piece, sizeof(piece), &length);
            ASSERT_TRUE(SQL_SUCCEEDED(result)) << Record();
            whole += piece;
        }
        EXPECT_EQ("grace hopper", whole);
        // Once a value has been handed over completely, asking for it again gives SQL_NO_DATA and
        // not the value from the start.
        EXPECT_EQ(SQL_NO_DATA, SQLGetData(m_statement, 2, SQL_C_CHAR, piece, sizeof(piece), &length));
        char hex[16] = {};
        // Binary data read as characters becomes two hexadecimal digits per byte. This row's value
        // is empty and not NULL, so the call succeeds with length 0 instead of SQL_NULL_DATA.
        ASSERT_EQ(SQL_SUCCESS, SQLGetData(m_statement, 6, SQL_C_CHAR, hex, sizeof(hex), &length)) << Record();
        EXPECT_EQ(0, length);
    }

    TEST_F(QueryEndToEndTest, RowCountsAndSeveralResults)
    {
        // Starts at a value that none of the checks expects, so a call that leaves it unwritten is
        // noticed.
        SQLLEN count = -1;
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("UPDATE people")) << Record();
        ASSERT_EQ(SQL_SUCCESS, SQLRowCount(m_statement, &count));
        EXPECT_EQ(3, count);
        EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(m_statement));
        // An update that touches no row answers SQL_NO_DATA from the execution itself, as ODBC 3
        // prescribes. That is not an error.
        EXPECT_EQ(SQL_NO_DATA, ExecDirect("UPDATE nobody"));

        // One execution with three results in order: a row count of 2, a result set of six
        // columns, and a row count of 1. SQLMoreResults steps from one to the next and ends with
        // SQL_NO_DATA.
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("BATCH")) << Record();
        ASSERT_EQ(SQL_SUCCESS, SQLRowCount(m_statement, &count));
        EXPECT_EQ(2, count);
        ASSERT_EQ(SQL_SUCCESS, SQLMoreResults(m_statement));
        SQLSMALLINT columns = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(m_statement, &columns));
        EXPECT_EQ(6, columns);
        EXPECT_EQ(SQL_SUCCESS, SQLFetch(m_statement));
        // Leaves the result set after a single fetch, without reading to its end or closing the
        // cursor; moving on must take care of both.
        ASSERT_EQ(SQL_SUCCESS, SQLMoreResults(m_statement));
        ASSERT_EQ(SQL_SUCCESS, SQLRowCount(m_statement, &count));
        EXPECT_EQ(1, count);
        EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(m_statement));

        // No close is needed before this execution, because the SQL_NO_DATA from SQLMoreResults
        // ended the batch. A query without rows still succeeds, and its emptiness shows only at
        // the first fetch.
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("SELECT * FROM empty"));
        EXPECT_EQ(SQL_NO_DATA, SQLFetch(m_statement));
    }

    TEST_F(EndToEndTest, IsqlAndIusqlPrintTheRowsOfAQuery)
    {
        for (const char* client : {"isql", "iusql"})
        {
            // "command -v" prints nothing for an unknown program, so a client that is not
            // installed is passed over here, unlike in the tests that ask MissingPackage.
            if (RunShell(std::string("command -v ") + client).empty())
            {
                continue;
            }
            // iusql copies its input line onto itself, which the string checks of a sanitized
            // run would stop; the driver's own checks stay on.
            const std::string output =
                RunShell("printf 'SELECT * FROM people\\nquit\\n' | " + SanitizerPreload() +
                         ((std::string("iusql") == client) ? "ASAN_OPTIONS=detect_leaks=0:replace_str=0 " : "") +
                         client + " -v -b DrovoTest 2>&1; echo \"exit=$?\"");
            EXPECT_NE(std::string::npos, output.find("grace hopper")) << client << output;
            EXPECT_NE(std::string::npos, output.find("ada")) << client << output;
            EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << client << output;
        }
    }

    TEST_F(EndToEndTest, PyodbcFetchallReturnsRowsOfPythonTypes)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
        // Prints each cell as its Python type and value, so a wrong type mapping shows even where
        // the value looks right. The last line takes the row count of an update through the same
        // connection.
        const std::string script = "import pyodbc\n"
                                   "c = pyodbc.connect('DSN=DrovoTest', autocommit=True)\n"
                                   "rows = c.cursor().execute('SELECT * FROM people').fetchall()\n"
                                   "for r in rows:\n"
                                   "    print('|'.join(type(v).__name__ + '=' + repr(v) for v in r))\n"
                                   "print('rowcount', c.cursor().execute('UPDATE people').rowcount)\n";
        // The unnamed stream is destroyed at the end of this statement, which writes out and
        // closes the file before Python opens it.
        std::ofstream(m_folder + "/fetch.py") << script;
        const std::string output = RunShell(SanitizerPreload() + "/usr/bin/python3 '" + m_folder + "/fetch.py' 2>&1");
        // A prefix of the first row: an INTEGER and a 64-bit value both become int, text becomes
        // str and a DOUBLE becomes float.
        EXPECT_NE(std::string::npos, output.find("int=1|str='ada'|float=1.5|int=10000000000")) << output;
        // The second row holds the NULLs, which have to arrive as None in text and binary columns
        // alike.
        EXPECT_NE(std::string::npos, output.find("int=2|NoneType=None|float=2.5|int=-3|NoneType=None|NoneType=None"))
            << output;
        EXPECT_NE(std::string::npos, output.find("bytes=b'AB'")) << output;
        EXPECT_NE(std::string::npos, output.find("rowcount 3")) << output;
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }

    TEST_F(EndToEndTest, PyodbcParametersReachTheDataStoreConverted)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
        // Text, bytes, a decimal, a boolean and a GUID: pyodbc binds them as SQL_C_WCHAR, SQL_C_BINARY,
        // SQL_C_CHAR, SQL_C_BIT and SQL_C_GUID; executemany sends two parameter sets.
        const std::string script =
            "import decimal, pyodbc, uuid\n"
            "c = pyodbc.connect('DSN=DrovoTest', autocommit=True)\n"
            "cur = c.cursor()\n"
            "cur.execute('RECORD ?, ?, ?, ?, ?', 'hi', b'\\x0a\\x1b', decimal.Decimal('12.5'), True,\n"
            "            uuid.UUID('12345678-9abc-def0-0123-456789abcdef'))\n"
            "cur.executemany('RECORD ?', [('x',), (None,)])\n"
            "cur.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0)])\n"
            "try:\n"
            "    cur.execute('RECORD ?', '12x')\n"
            "except pyodbc.Error as e:\n"
            "    print('refused', e.args[0])\n"
            "print('done')\n";
        std::ofstream(m_folder + "/params.py") << script;
        const std::string log = m_folder + "/driver.log";
        // The log variable is set for the Python process alone, so calls made by the test process
        // itself do not end up in this file.
        const std::string output = RunShell(SanitizerPreload() + "DROVO_TEST_DRIVER_LOG='" + log + "' /usr/bin/python3 '" +
                                            m_folder + "/params.py' 2>&1");
        // Read only after RunShell has returned, when the Python process has ended and written its
        // lines.
        std::ifstream file(log);
        const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, output.find("done")) << output;
        // Values are logged as hexadecimal bytes in memory order, so the bytes 0a and 1b read
        // "0a1b". The same holds for the GUID below: its first three fields are stored
        // little-endian, so 12345678-9abc-def0 reads 78563412, bc9a, f0de, and the last eight
        // bytes keep their order.
        EXPECT_NE(std::string::npos, lines.find("set 1 parameter 2 = 0a1b")) << lines;
        // The decimal arrives as the exact numeric value and the boolean as one byte.
        EXPECT_NE(std::string::npos, lines.find("set 1 parameter 4 = 01")) << lines;
        // The GUID as its sixteen bytes with the validity flag.
        EXPECT_NE(std::string::npos, lines.find("set 1 parameter 5 = 78563412bc9af0de0123456789abcdef01")) << lines;
        // Comes from the second set of executemany, where None has to reach the data store as NULL
        // and not as empty text.
        EXPECT_NE(std::string::npos, lines.find("parameter 1 = NULL")) << lines;
        // Text that is no number, bound to an INTEGER parameter.
        EXPECT_NE(std::string::npos, output.find("refused 22018")) << output;
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }

    // The statement runs in the data store until the cancel from the other thread reaches it.
    TEST_F(QueryEndToEndTest, ACancelFromAnotherThreadStopsTheRunningStatement)
    {
        const std::string log = m_folder + "/cancel.log";
        // The driver appends to its log, and the folder path can be shared by tests of one
        // process. A line left from an earlier run would make the wait below end too early.
        std::remove(log.c_str());
        // Set before the second thread starts and removed after it has been joined, because
        // changing the environment while another thread reads it is a data race.
        setenv("DROVO_TEST_DRIVER_LOG", log.c_str(), 1);
        std::atomic<SQLRETURN> result{SQL_SUCCESS};
        // A plain string is enough, since it is written by the executing thread and read only
        // after join, which orders the two accesses.
        std::string state;
        std::thread executing(
            [&]
            {
                result = ExecDirect("WAIT FOR CANCEL");
                // Read on the executing thread directly after the failure, before another call on
                // the statement can replace its diagnostics.
                state = Record().substr(0, 5);
            });
        // The data store writes this line once the execution is waiting in it.
        const auto logged = [&log]
        {
            // The file is opened afresh on each check, so text appended since the last look is
            // seen. A file that does not exist yet reads as empty.
            std::ifstream file(log);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            return std::string::npos != text.find("waiting for a cancel");
        };
        // The cancel must not go out before the execution has arrived in the data store: it would
        // find nothing to stop, and the statement would then wait with no further cancel coming.
        while (!logged())
        {
            std::this_thread::yield();
        }
        EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(m_statement)));
        // Joins first: the result and the state are complete only once ExecDirect has returned on
        // the other thread.
        executing.join();
        unsetenv("DROVO_TEST_DRIVER_LOG");
        // The cancelled call itself reports the outcome, failing with HY008 (operation cancelled),
        // while SQLCancel on this thread succeeds.
        EXPECT_EQ(SQL_ERROR, result.load());
        EXPECT_EQ("HY008", state);
        // The statement is usable again.
        EXPECT_EQ(SQL_SUCCESS, ExecDirect("SELECT * FROM people")) << Record();
    }

    TEST_F(EndToEndTest, IsqlListsTablesAndColumns)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Isql));
        // "help" alone lists the tables and "help people" the columns of one table, so one session
        // covers both catalog functions.
        const std::string output = RunShell("printf 'help\\nhelp people\\nquit\\n' | " + SanitizerPreload() +
                                            "isql -v -b DrovoTest 2>&1; echo \"exit=$?\"");
        for (const char* expected : {"orders", "people", "| ID", "| NAME", "INTEGER", "VARCHAR", "exit=0"})
        {
            EXPECT_NE(std::string::npos, output.find(expected)) << expected << "\n" << output;
        }
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }

    TEST_F(EndToEndTest, PyodbcCatalogCalls)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
        // In the script, the table names are sorted so that the check does not hang on their
        // order, and index rows without a name are dropped, since SQLStatistics can also return a
        // row about the table itself that names no index.
        std::ofstream(m_folder + "/catalog.py")
            << "import pyodbc\n"
               "c = pyodbc.connect('DSN=DrovoTest', autocommit=True)\n"
               "cur = c.cursor()\n"
               "print('tables', sorted(r.table_name for r in cur.tables(schema='sales')))\n"
               "print('columns', [(r.column_name, r.data_type, r.nullable) for r in cur.columns(table='people')])\n"
               "print('types', [(r.type_name, r.data_type) for r in cur.getTypeInfo()])\n"
               "print('index', [(r.index_name, r.column_name) for r in cur.statistics('people') if r.index_name])\n";
        const std::string output = RunShell(SanitizerPreload() + "/usr/bin/python3 '" + m_folder + "/catalog.py' 2>&1");
        EXPECT_NE(std::string::npos, output.find("tables ['orders', 'people']")) << output;
        // The numbers are ODBC codes: 4 is SQL_INTEGER and 12 is SQL_VARCHAR, and the last number
        // is 0 for a column that refuses NULL and 1 for one that allows it.
        EXPECT_NE(std::string::npos, output.find("columns [('ID', 4, 0), ('NAME', 12, 1)]")) << output;
        EXPECT_NE(std::string::npos, output.find("types [('INTEGER', 4), ('VARCHAR', 12)]")) << output;
        EXPECT_NE(std::string::npos, output.find("index [('people_id', 'ID')]")) << output;
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }

    TEST_F(EndToEndTest, PyodbcSendsParametersOneByOneAndAsArrays)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
        // Plain executemany runs the statement once per tuple, while fast_executemany sends the
        // tuples as one parameter array. The same kind of data thus takes both paths through the
        // driver.
        const std::string script = "import pyodbc\n"
                                   "c = pyodbc.connect('DSN=DrovoTest', autocommit=True)\n"
                                   "cur = c.cursor()\n"
                                   "print('one', cur.execute('ECHO ?, ?', 42, 2.5).fetchall())\n"
                                   "cur.executemany('ECHO ?, ?', [(1, 0.5), (-2, 1.25), (3, 4.0)])\n"
                                   "print('many done')\n"
                                   "cur.fast_executemany = True\n"
                                   "cur.executemany('ECHO ?, ?', [(1, 0.5), (-2, 1.25), (3, 2.0)])\n"
                                   "print('fast done')\n";
        std::ofstream(m_folder + "/params.py") << script;
        const std::string output = RunShell(SanitizerPreload() + "/usr/bin/python3 '" + m_folder + "/params.py' 2>&1");
        // The echo answers text, so the numbers come back as the strings '42' and '2.5'.
        EXPECT_NE(std::string::npos, output.find("one [('42', '2.5')]")) << output;
        EXPECT_NE(std::string::npos, output.find("many done")) << output;
        // Printed only if no exception was raised before it, so this line stands for the success
        // of the array execution.
        EXPECT_NE(std::string::npos, output.find("fast done")) << output;
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }

    // A connection to the test data source whose environment declared in_version, with one
    // statement; everything is freed at the end of the scope.
    struct VersionedSession
    {
        // A constructor cannot use the fatal googletest checks, which return from the function, so
        // the outcome is kept in m_connected. Callers must test it before using the statement,
        // which stays null when the connection failed.
        explicit VersionedSession(SQLINTEGER in_version)
        {
            SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment);
            SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(in_version), 0);
            SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection);
            SQLCHAR dsn[] = "DrovoTest";
            m_connected = SQL_SUCCEEDED(SQLConnect(m_connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0));
            if (m_connected)
            {
                SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement);
            }
        }

        // Releases the handles from the statement up to the environment, and disconnects only if
        // the connect succeeded. A copy of this object would free the same handles a second time,
        // so it is to be used in place or by reference.
        ~VersionedSession()
        {
            if (SQL_NULL_HSTMT != m_statement)
            {
                SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
            }
            if (m_connected)
            {
                SQLDisconnect(m_connection);
            }
            SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
            SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
        }

        SQLRETURN Run(const char* in_sql)
        {
            // The cast only satisfies the ODBC signature, which lacks const for input text; the
            // function does not write to it.
            return SQLExecDirect(m_statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql)), SQL_NTS);
        }

        // The next row's ID; -1 when no row came.
        SQLINTEGER NextId()
        {
            // Strict on purpose of the checks: a fetch with a warning counts as no row too, just
            // like the end of the data or an error.
            if (SQL_SUCCESS != SQLFetch(m_statement))
            {
                return -1;
            }
            SQLINTEGER id = 0;
            SQLLEN length = 0;
            return SQL_SUCCEEDED(SQLGetData(m_statement, 1, SQL_C_SLONG, &id, 0, &length)) ? id : -1;
        }

        SQLHENV m_environment = SQL_NULL_HENV;
        SQLHDBC m_connection = SQL_NULL_HDBC;
        SQLHSTMT m_statement = SQL_NULL_HSTMT;
        bool m_connected = false;
    };

    TEST_F(EndToEndTest, CancelOfAnIdleStatementClosesTheCursorInTheDriverAsInTheDriverManager)
    {
        // unixODBC takes a successful SQLCancel of an idle statement for a close, in ODBC 3 as in
        // ODBC 2 (and keeps an ODBC 2 application's 01S05 to itself): the driver's cursor must be
        // closed too, or the next statement would meet 24000 that no SQLCloseCursor can clear.
        for (const SQLINTEGER version : {SQL_OV_ODBC3, SQL_OV_ODBC2})
        {
            // A new session for each version, because the version is a property of the environment
            // and is declared before the connection is made.
            VersionedSession session(version);
            ASSERT_TRUE(session.m_connected) << FirstRecord(SQL_HANDLE_DBC, session.m_connection);
            ASSERT_TRUE(SQL_SUCCEEDED(session.Run("SELECT * FROM people")))
                << FirstRecord(SQL_HANDLE_STMT, session.m_statement);
            // Leaves the cursor open with rows still unread, which is the state the cancel has to
            // clear.
            ASSERT_EQ(1, session.NextId()) << version;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(session.m_statement))) << version;
            // With the cursor closed there is nothing to fetch from, so the fetch must fail rather
            // than deliver the second row.
            EXPECT_EQ(SQL_ERROR, SQLFetch(session.m_statement)) << version;
            EXPECT_TRUE(SQL_SUCCEEDED(session.Run("SELECT * FROM people")))
                << version << " " << FirstRecord(SQL_HANDLE_STMT, session.m_statement);
            // ID 1 again shows a new cursor from the start, and not the old one carried on at ID
            // 2.
            EXPECT_EQ(1, session.NextId()) << version;
        }
    }
}

namespace
{
    // Through unixODBC: a statement's record read field by field at the buffer lengths where a
    // 16-bit length turns over, against SQLGetDiagRec's text of the same record. Before: the
    // narrow fields failed (SQL_ERROR, nothing) from 16,383 bytes up.
    //
    // unixODBC 2.3.11 reads a record with the driver's function of the character width the
    // connection was made with, and converts for the other width itself, badly: on a connection
    // made narrow (SQLConnect), SQLGetDiagFieldW calls the driver's SQLGetDiagField into a buffer
    // of its own and never copies the text into the application's (success, the narrow length,
    // an empty buffer); on one made wide (SQLDriverConnectW), SQLGetDiagField hands the driver's
    // SQLGetDiagFieldW (BufferLength + 1) x 2 as a 16-bit length, negative from 16,383 up and 0
    // at 32,767. The driver answers each form right, as these rows show for the form the driver
    // manager calls straight through; the converting forms are the driver manager's.
    TEST_F(QueryEndToEndTest, DiagnosticFieldsThroughTheDriverManagerAnswerAtEveryBufferLength)
    {
        for (const bool wideConnection : {false, true})
        {
            SCOPED_TRACE(wideConnection ? "connected wide" : "connected narrow");
            // SetUp has already connected, so the statement and the connection are taken down and
            // the same connection handle is connected again in the wanted width.
            ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, m_statement));
            // Keeps TearDown from freeing the handle a second time if one of the checks below ends
            // the test before a new statement exists.
            m_statement = SQL_NULL_HSTMT;
            ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(m_connection));
            if (wideConnection)
            {
                const std::u16string dsn = u"DSN=DrovoTest;";
                // Copies into the driver manager's own character type. The iterator range leaves
                // out the terminator, which SQL_NTS needs, so it is added by hand.
                std::vector<SQLWCHAR> input(dsn.begin(), dsn.end());
                input.push_back(0);
                ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnectW(m_connection, nullptr, input.data(), SQL_NTS, nullptr, 0,
                                                            nullptr, SQL_DRIVER_NOPROMPT)));
            }
            else
            {
                SQLCHAR dsn[] = "DrovoTest";
                ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(m_connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0)));
            }
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
            // Execution of an unknown text is refused, which leaves the record that all the reads
            // below examine. No other statement call may replace it in between.
            ASSERT_EQ(SQL_ERROR, ExecDirect("SELECT 1"));

            // The record's state and text as SQLGetDiagRec gives them, in both widths.
            SQLCHAR state[6] = {};
            SQLINTEGER native = 0;
            std::vector<SQLCHAR> message(1024, 0);
            SQLSMALLINT messageLength = 0;
            ASSERT_EQ(SQL_SUCCESS, SQLGetDiagRec(SQL_HANDLE_STMT, m_statement, 1, state, &native, message.data(),
                                                 static_cast<SQLSMALLINT>(message.size()), &messageLength));
            const std::string text(reinterpret_cast<const char*>(message.data()));
            // The reported length must equal the text up to the terminator, which also shows that
            // the buffer was large enough for the whole message.
            ASSERT_EQ(static_cast<std::size_t>(messageLength), text.size());
            ASSERT_FALSE(text.empty());
            SQLWCHAR wideState[6] = {};
            std::vector<SQLWCHAR> wideMessage(1024, 0);
            SQLSMALLINT wideLength = 0;
            ASSERT_EQ(SQL_SUCCESS, SQLGetDiagRecW(SQL_HANDLE_STMT, m_statement, 1, wideState, &native,
                                                  wideMessage.data(), static_cast<SQLSMALLINT>(wideMessage.size()),
                                                  &wideLength));
            // Widens the narrow text character by character, which is right only for ASCII; a
            // message with other characters would not compare equal here.
            ASSERT_EQ(std::u16string(text.begin(), text.end()),
                      std::u16string(reinterpret_cast<const char16_t*>(wideMessage.data())));
            const std::string stateText(reinterpret_cast<const char*>(state));
            ASSERT_EQ(std::u16string(stateText.begin(), stateText.end()),
                      std::u16string(reinterpret_cast<const char16_t*>(wideState)));

            for (const auto& [identifier, expected] :
                 {std::pair<SQLSMALLINT, std::string>{SQL_DIAG_MESSAGE_TEXT, text}, {SQL_DIAG_SQLSTATE, stateText}})
            {
                // 16,383 and 16,384 lie on either side of the point where twice the length no
                // longer fits a signed 16-bit number; 32,767 is the largest length that can be
                // passed.
                for (const SQLSMALLINT length : {SQLSMALLINT{1}, SQLSMALLINT{64}, SQLSMALLINT{16382},
                                                 SQLSMALLINT{16383}, SQLSMALLINT{16384}, SQLSMALLINT{32766},
                                                 SQLSMALLINT{32767}})
                {
                    SCOPED_TRACE("field " + std::to_string(identifier) + ", BufferLength " + std::to_string(length));
                    const std::int64_t characters = static_cast<std::int64_t>(expected.size());
                    // Room in characters, the terminator included; the buffer is one unit longer
                    // than its length says, to see that nothing is written past it.
                    const std::int64_t room = wideConnection ? length / 2 : length;
                    // One unit of the room goes to the terminator. With a narrow length of 1
                    // nothing of the text is kept; with a wide length of 64 the room is 32
                    // characters, so a five-character SQLSTATE is kept whole. For a room of 0 this
                    // is -1 and is not used, as that case leaves the loop early.
                    const std::int64_t kept = std::min<std::int64_t>(characters, room - 1);
                    SQLSMALLINT reported = -1;
                    if (wideConnection)
                    {
                        // For a length of 16,383 the room is 8,191 characters and the buffer has
                        // 8,192 units. The fill value is not zero, so both a missing terminator
                        // and a write into the spare unit can be seen.
                        std::vector<SQLWCHAR> buffer(static_cast<std::size_t>(length) / 2 + 1, 0xCCCC);
                        // Plain success needs room for the text and its terminator. A room exactly
                        // equal to the number of characters is already a truncation.
                        EXPECT_EQ((room > characters) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO,
                                  SQLGetDiagFieldW(SQL_HANDLE_STMT, m_statement, 1, identifier, buffer.data(), length,
                                                   &reported));
                        // The length is reported in bytes and for the whole text, even when the
                        // copy was cut: 10 for a SQLSTATE of five characters.
                        EXPECT_EQ(2 * characters, reported);
                        if (0 == room)
                        {
                            // A wide buffer of one byte has no room, and what lands in it is the
                            // driver manager's (it writes half a terminator for SQL_DIAG_SQLSTATE).
                            continue;
                        }
                        // Without a terminator this finds the end of the buffer, and the
                        // comparison below then fails on the fill values.
                        const auto end = std::find(buffer.begin(), buffer.end(), SQLWCHAR{0});
                        EXPECT_EQ(std::u16string(expected.begin(), expected.begin() + kept),
                                  std::u16string(buffer.begin(), end));
                        EXPECT_EQ(0xCCCC, buffer.back());
                    }
                    else
                    {
                        // The same layout in bytes: one spare unit after the stated length. Units
                        // and bytes are the same here, so the room equals the length.
                        std::vector<SQLCHAR> buffer(static_cast<std::size_t>(length) + 1, 0xCC);
                        EXPECT_EQ((room > characters) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO,
                                  SQLGetDiagField(SQL_HANDLE_STMT, m_statement, 1, identifier, buffer.data(), length,
                                                  &reported));
                        // The full length again, so an application can learn from a cut answer how
                        // large a buffer it needs.
                        EXPECT_EQ(characters, reported);
                        const auto end = std::find(buffer.begin(), buffer.end(), SQLCHAR{0});
                        EXPECT_EQ(expected.substr(0, static_cast<std::size_t>(kept)), std::string(buffer.begin(), end));
                        EXPECT_EQ(0xCC, buffer.back());
                    }
                }
            }
        }
    }
}
