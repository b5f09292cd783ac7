// Catalog functions that run, through the exported functions on a connected statement of the
// test data store: the results carry the ODBC column names and fetch like a query's; a catalog
// function follows a closed query on the same statement and is refused while a cursor is open;
// one that fails after SQLPrepare leaves nothing prepared; and the connection setting
// "NullStatisticsSortOrder" decides whether SQLStatistics reports its sort order.
#include "ODBC/CInterface/EntryPoints.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    namespace EP = Drovo::ODBC::EntryPoints;

    // Widens each char to one SQLWCHAR unit without any decoding, so it is right for ASCII text.
    // The zero added at the end is what lets callers pass SQL_NTS as the length. The vector owns
    // the buffer, so it must live until the call that reads it returns.
    std::vector<SQLWCHAR> W(const std::string& in_text)
    {
        std::vector<SQLWCHAR> units(in_text.begin(), in_text.end());
        units.push_back(0);
        return units;
    }

    // The length counts SQLWCHAR units, not bytes, and no terminator is looked for. Each unit is
    // cut down to one char, which again suits ASCII only.
    std::string Narrow(const SQLWCHAR* in_text, std::size_t in_length)
    {
        return std::string(in_text, in_text + in_length);
    }

    // Holds one environment, connection and statement handle per test. SetUp prepares only the
    // environment; a test has to call Connect before it uses a helper that works on m_statement,
    // because the connection settings differ between tests.
    class CatalogResultsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // ODBC requires the version to be declared on the environment before a connection
            // handle can be allocated from it, so both steps come before any Connect.
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &m_environment));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        }

        // Releases children before parents: statement, connection link, connection handle,
        // environment. ODBC refuses to free an environment that still has connections, so the last
        // check also shows that the connection handle was released.
        void TearDown() override
        {
            // A statement exists only after a successful connect, so a non-null handle also tells
            // that there is a link to disconnect.
            if (nullptr != m_statement)
            {
                EP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
                EP::SQLDisconnect(m_connection);
            }
            if (nullptr != m_connection)
            {
                EP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
            }
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment));
        }

        // The extra settings are appended as they are to the connection string, so each one brings
        // its own closing semicolon, as in "NullStatisticsSortOrder=1;".
        void Connect(const std::string& in_extraSettings = "")
        {
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection));
            std::vector<SQLWCHAR> input = W("DRIVER={Drovo Test};UID=someone;" + in_extraSettings);
            SQLWCHAR out[512] = {};
            SQLSMALLINT length = 0;
            // Success with information is accepted here, as connecting may post warnings. The
            // output size of 512 is counted in characters, not bytes.
            ASSERT_TRUE(SQL_SUCCEEDED(EP::SQLDriverConnectW(m_connection, nullptr, input.data(), SQL_NTS, out, 512,
                                                            &length, SQL_DRIVER_NOPROMPT)));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement));
        }

        // Gives the first diagnostic record of the statement as "SSSSS message", so substr(0, 5)
        // yields the bare SQLSTATE. Read it directly after the call in question, since the next
        // ODBC call on the handle replaces its diagnostics.
        std::string State()
        {
            SQLWCHAR state[6] = {};
            SQLWCHAR message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            EP::SQLGetDiagRecW(SQL_HANDLE_STMT, m_statement, 1, state, &native, message, 512, &length);
            return Narrow(state, 5) + " " + Narrow(message, static_cast<std::size_t>(length));
        }

        // Describes the open result set without moving its cursor, so it can run before the rows
        // are fetched. Failures are reported with EXPECT because the ASSERT macros cannot be used
        // in a function that returns a value.
        std::vector<std::string> ColumnNames()
        {
            SQLSMALLINT count = 0;
            EXPECT_EQ(SQL_SUCCESS, EP::SQLNumResultCols(m_statement, &count));
            std::vector<std::string> names;
            for (SQLUSMALLINT column = 1; column <= count; ++column)
            {
                SQLWCHAR name[128] = {};
                SQLSMALLINT length = 0;
                SQLSMALLINT type = 0;
                SQLULEN size = 0;
                SQLSMALLINT digits = 0;
                SQLSMALLINT nullable = 0;
                EXPECT_EQ(SQL_SUCCESS, EP::SQLDescribeColW(m_statement, column, name, 128, &length, &type, &size,
                                                           &digits, &nullable));
                names.push_back(Narrow(name, static_cast<std::size_t>(length)));
            }
            return names;
        }

        // The text of one column of every remaining row ("NULL" for a null cell).
        std::vector<std::string> FetchColumn(SQLUSMALLINT in_column)
        {
            std::vector<std::string> cells;
            SQLRETURN result = SQL_SUCCESS;
            // Any result other than plain success ends the loop, and it is kept so that the check
            // below can tell the end of the rows from an error.
            while (SQL_SUCCESS == (result = EP::SQLFetch(m_statement)))
            {
                SQLCHAR text[256] = {};
                SQLLEN indicator = 0;
                EXPECT_TRUE(
                    SQL_SUCCEEDED(EP::SQLGetData(m_statement, in_column, SQL_C_CHAR, text, sizeof(text), &indicator)))
                    << State();
                // For a null cell SQLGetData reports only the indicator and leaves the text buffer
                // alone, so the indicator must be looked at first.
                cells.push_back((SQL_NULL_DATA == indicator) ? std::string("NULL")
                                                             : std::string(reinterpret_cast<char*>(text)));
            }
            // Reaching the end does not close the cursor. Callers that want to run something else
            // on the statement close it themselves.
            EXPECT_EQ(SQL_NO_DATA, result) << State();
            return cells;
        }

        // Filters by table name alone; catalog and schema are null and so do not restrict the
        // search. The name is a search pattern, so "%" matches every table.
        SQLRETURN Tables(const char* in_table)
        {
            std::vector<SQLWCHAR> table = W(in_table);
            return EP::SQLTablesW(m_statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0);
        }

        SQLRETURN ExecDirect(const std::string& in_text)
        {
            std::vector<SQLWCHAR> text = W(in_text);
            return EP::SQLExecDirectW(m_statement, text.data(), SQL_NTS);
        }

        SQLHANDLE m_environment = nullptr;
        SQLHANDLE m_connection = nullptr;
        // Set last by Connect. TearDown relies on null meaning there is nothing to disconnect.
        SQLHANDLE m_statement = nullptr;
    };

    TEST_F(CatalogResultsTest, CatalogFunctionsAnswerRowsUnderTheirOdbcColumnNames)
    {
        Connect();
        struct Case
        {
            const char* m_name;
            std::function<SQLRETURN(SQLHSTMT)> m_call;
            // Compared with the leading columns only; the result may have more.
            std::vector<std::string> m_firstColumns;
            // Counts from 1, as ODBC columns do.
            SQLUSMALLINT m_column;
            // Expected text of that column for the whole result, in the order the rows arrive.
            std::vector<std::string> m_cells;
        };
        const Case cases[] = {
            {"SQLTables",
             [](SQLHSTMT in_statement)
             {
                 std::vector<SQLWCHAR> table = W("%");
                 return EP::SQLTablesW(in_statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0);
             },
             {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
             3,
             {"orders", "people"}},
            {"SQLTables, one table",
             [](SQLHSTMT in_statement)
             {
                 std::vector<SQLWCHAR> table = W("peo%");
                 return EP::SQLTablesW(in_statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0);
             },
             {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME"},
             3,
             {"people"}},
            {"SQLColumns",
             [](SQLHSTMT in_statement)
             {
                 std::vector<SQLWCHAR> table = W("people");
                 return EP::SQLColumnsW(in_statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0);
             },
             {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME"},
             4,
             {"ID", "NAME"}},
            {"SQLColumns, data types",
             [](SQLHSTMT in_statement)
             {
                 // The same call as the case before, read at DATA_TYPE instead of COLUMN_NAME: 4
                 // is SQL_INTEGER for ID and 12 is SQL_VARCHAR for NAME.
                 std::vector<SQLWCHAR> table = W("people");
                 return EP::SQLColumnsW(in_statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0);
             },
             {"TABLE_CAT"},
             5,
             {"4", "12"}},
            {"SQLGetTypeInfo",
             [](SQLHSTMT in_statement) { return EP::SQLGetTypeInfoW(in_statement, SQL_ALL_TYPES); },
             {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE"},
             1,
             {"INTEGER", "VARCHAR"}},
            {"SQLGetTypeInfo, one type",
             [](SQLHSTMT in_statement) { return EP::SQLGetTypeInfoW(in_statement, SQL_VARCHAR); },
             {"TYPE_NAME"},
             1,
             {"VARCHAR"}},
        };
        for (const Case& c : cases)
        {
            ASSERT_EQ(SQL_SUCCESS, c.m_call(m_statement)) << c.m_name << ": " << State();
            const std::vector<std::string> names = ColumnNames();
            // Must stop the test on failure, because the range built next would run past the end
            // of a shorter list.
            ASSERT_GE(names.size(), c.m_firstColumns.size()) << c.m_name;
            EXPECT_EQ(c.m_firstColumns,
                      std::vector<std::string>(names.begin(), names.begin() + c.m_firstColumns.size()))
                << c.m_name;
            EXPECT_EQ(c.m_cells, FetchColumn(c.m_column)) << c.m_name;
            // All cases share one statement, and the next catalog call would be refused while this
            // cursor is open.
            EXPECT_EQ(SQL_SUCCESS, EP::SQLCloseCursor(m_statement)) << c.m_name;
        }
    }

    TEST_F(CatalogResultsTest, ACatalogFunctionFollowsAClosedQueryAndNeverAnOpenCursor)
    {
        Connect();
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("SELECT * FROM people")) << State();
        // Fetching one row leaves the cursor open in the middle of the result, which is the state
        // the catalog call must refuse with 24000, invalid cursor state.
        ASSERT_EQ(SQL_SUCCESS, EP::SQLFetch(m_statement));
        EXPECT_EQ(SQL_ERROR, Tables("%"));
        EXPECT_EQ("24000", State().substr(0, 5));

        // Succeeds only if a cursor is open, so it also shows that the refused call left the
        // query's cursor in place.
        ASSERT_EQ(SQL_SUCCESS, EP::SQLCloseCursor(m_statement));
        ASSERT_EQ(SQL_SUCCESS, Tables("%")) << State();
        EXPECT_EQ(5, static_cast<int>(ColumnNames().size()));
        EXPECT_EQ((std::vector<std::string>{"orders", "people"}), FetchColumn(3));

        // After a row count (no cursor) the catalog function replaces the executed statement.
        ASSERT_EQ(SQL_SUCCESS, EP::SQLCloseCursor(m_statement));
        ASSERT_EQ(SQL_SUCCESS, ExecDirect("UPDATE people")) << State();
        ASSERT_EQ(SQL_SUCCESS, Tables("orders")) << State();
        EXPECT_EQ((std::vector<std::string>{"orders"}), FetchColumn(3));
    }

    TEST_F(CatalogResultsTest, ACatalogFunctionOnAPreparedStatementReplacesIt)
    {
        Connect();
        // The temporary vector lives to the end of the full expression, so its buffer is valid
        // throughout the call.
        ASSERT_EQ(SQL_SUCCESS, EP::SQLPrepareW(m_statement, W("SELECT * FROM people").data(), SQL_NTS)) << State();
        // No close is needed first: preparing a statement opens no cursor.
        ASSERT_EQ(SQL_SUCCESS, Tables("people")) << State();
        EXPECT_EQ((std::vector<std::string>{"people"}), FetchColumn(3));
        // The prepared statement is gone: closing the catalog cursor leaves nothing to execute.
        ASSERT_EQ(SQL_SUCCESS, EP::SQLCloseCursor(m_statement));
        // HY010 is the function sequence error, given here because nothing is prepared any more.
        EXPECT_EQ(SQL_ERROR, EP::SQLExecute(m_statement));
        EXPECT_EQ("HY010", State().substr(0, 5));

        // A catalog function that fails on a prepared statement leaves nothing prepared either.
        ASSERT_EQ(SQL_SUCCESS, EP::SQLPrepareW(m_statement, W("SELECT * FROM people").data(), SQL_NTS)) << State();
        // SQLPrimaryKeys needs a table name, so the null one fails with HY009. The failure comes
        // too late to keep the prepared query, as the execute after it shows.
        EXPECT_EQ(SQL_ERROR, EP::SQLPrimaryKeysW(m_statement, nullptr, 0, nullptr, 0, nullptr, 0));
        EXPECT_EQ("HY009", State().substr(0, 5));
        EXPECT_EQ(SQL_ERROR, EP::SQLExecute(m_statement));
        EXPECT_EQ("HY010", State().substr(0, 5));
    }

    TEST_F(CatalogResultsTest, NullStatisticsSortOrderDecidesWhetherTheSortOrderIsReported)
    {
        struct Case
        {
            const char* m_settings;
            std::vector<std::string> m_sortOrder;
        };
        // Leaving the setting out gives the same result as 0; only 1 turns the sort order into a
        // null.
        const Case cases[] = {
            {"", {"A"}},
            {"NullStatisticsSortOrder=0;", {"A"}},
            {"NullStatisticsSortOrder=1;", {"NULL"}},
        };
        for (const Case& c : cases)
        {
            // The setting travels in the connection string, so every case needs a connection of
            // its own.
            Connect(c.m_settings);
            std::vector<SQLWCHAR> table = W("people");
            ASSERT_EQ(SQL_SUCCESS, EP::SQLStatisticsW(m_statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS,
                                                      SQL_INDEX_ALL, SQL_QUICK))
                << c.m_settings << ": " << State();
            const std::vector<std::string> names = ColumnNames();
            // Guards names[9], the tenth column, which is bound below as column 10 because ODBC
            // counts from 1.
            ASSERT_LE(10u, names.size());
            EXPECT_EQ("ASC_OR_DESC", names[9]);
            // Bound, so that a bulk rowset could not carry the sort order past the setting.
            SQLCHAR sortOrder[8] = {};
            SQLLEN sortOrderIndicator = 0;
            SQLCHAR column[64] = {};
            SQLLEN columnIndicator = 0;
            ASSERT_EQ(SQL_SUCCESS,
                      EP::SQLBindCol(m_statement, 10, SQL_C_CHAR, sortOrder, sizeof(sortOrder), &sortOrderIndicator));
            ASSERT_EQ(SQL_SUCCESS,
                      EP::SQLBindCol(m_statement, 9, SQL_C_CHAR, column, sizeof(column), &columnIndicator));
            std::vector<std::string> sortOrders;
            // Each fetch overwrites the bound buffers and indicators, so the values are copied out
            // before the next one.
            while (SQL_SUCCESS == EP::SQLFetch(m_statement))
            {
                EXPECT_EQ("ID", std::string(reinterpret_cast<char*>(column))) << c.m_settings;
                sortOrders.push_back((SQL_NULL_DATA == sortOrderIndicator)
                                         ? std::string("NULL")
                                         : std::string(reinterpret_cast<char*>(sortOrder)));
            }
            EXPECT_EQ(c.m_sortOrder, sortOrders) << c.m_settings;
            // Repeats the order of TearDown inside the loop. Setting the handles to null keeps
            // TearDown from freeing them twice, while a case that stops early leaves them set for
            // TearDown to release.
            EP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
            m_statement = nullptr;
            EP::SQLDisconnect(m_connection);
            EP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
            m_connection = nullptr;
        }
    }
}
