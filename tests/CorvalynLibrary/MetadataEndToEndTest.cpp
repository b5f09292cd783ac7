// Catalog functions through the unixODBC driver manager and the Corvalyn driver library against the
// emulator on 127.0.0.1 over TLS: SQLTables in its catalog, schema, table-type and table forms
// (patterns, escapes, SQL_ATTR_METADATA_ID, a table-type list, the default dataset), SQLColumns,
// SQLProcedures, SQLProcedureColumns, SQLGetTypeInfo, the catalog functions that answer no rows,
// ODBC 2 column names, a listing of many pages closed half-way, a listed table of a type the
// driver does not know, the parameter-array answers of SQLGetInfo, and the same calls from pyodbc.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // ODBC declares its input text as non-const SQLCHAR*, so the cast drops const and copies
    // nothing; use the result for input arguments only. A null pointer passes through as null,
    // which Tables relies on for arguments left out.
    SQLCHAR* Text(const char* in_text)
    {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text));
    }

    // Gives a test its own environment, connection and statement, while the service behind them is
    // shared by the whole suite. What a test changes in the service, such as a fault or a schema,
    // therefore reaches later tests unless it is undone.
    class MetadataEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        // googletest runs this once, before the first test of the suite. StartSuite comes first
        // because the script below needs a running service.
        static void SetUpTestSuite()
        {
            StartSuite();
            // The numbers start at 10 so that the names t10 to t21 have the same width and sort as
            // text in the order of their numbers. From 0 on, "t10" would sort before "t2", and the
            // paging tests, which expect t10, t11 and t12 first, would need other names.
            std::string script = "CREATE SCHEMA `demo-project.many`;";
            for (int i = 0; i < 12; ++i)
            {
                script += " CREATE TABLE `demo-project.many.t" + std::to_string(10 + i) + "` (id INT64);";
            }
            Service().Execute("demo-project", script);
        }

        void TearDown() override
        {
            // Handles go from child to parent: statement, connection, environment. The driver
            // manager refuses to free a parent that still has children. The null checks cover a
            // test that stopped before or inside Connect.
            if (SQL_NULL_HSTMT != m_stmt)
            {
                SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            }
            if (SQL_NULL_HDBC != m_dbc)
            {
                // A connection handle can be freed only once it is disconnected. After a failed
                // SQLDriverConnect this call returns an error, which is ignored, and the handle is
                // still freed.
                SQLDisconnect(m_dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            }
            if (SQL_NULL_HENV != m_env)
            {
                SQLFreeHandle(SQL_HANDLE_ENV, m_env);
            }
        }

        // Callers write each extra setting with its own leading semicolon, as in
        // ";RowsFetchedPerBlock=1".
        static std::string ConnectionText(const std::string& in_extra)
        {
            return ServiceAccountConnection(in_extra);
        }

        // A failed ASSERT returns from this method only, not from the test that called it, and
        // needs the void return type. The test then goes on with m_stmt still null, and its own
        // checks fail in turn.
        void Connect(const std::string& in_extra = "", SQLULEN in_version = SQL_OV_ODBC3)
        {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            // The version must be set before a connection is allocated, or the driver manager
            // rejects the allocation. The attribute is an integer that travels in the pointer
            // argument itself.
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(in_version), 0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
            const std::string text = ConnectionText(in_extra);
            SQLCHAR out[2048];
            SQLSMALLINT outLength = 0;
            // SQL_DRIVER_NOPROMPT makes an incomplete connection text an error instead of a
            // dialog, so no window handle is needed. The completed text in the out buffer is not
            // read.
            ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr, Text(text.c_str()), SQL_NTS, out, sizeof(out),
                                                       &outLength, SQL_DRIVER_NOPROMPT)))
                << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, m_dbc);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt)));
        }

        // The given columns of every row, joined by "|"; NULL reads "-".
        std::vector<std::string> Fetch(const std::vector<SQLUSMALLINT>& in_columns, std::size_t in_limit = 100000)
        {
            // Works on whatever result is open on m_stmt and reads on from the current row.
            // Callers list the columns in ascending order, the order that ODBC lets a driver
            // insist on for SQLGetData.
            std::vector<std::string> rows;
            // The limit is tested before SQLFetch, so with a limit of 3 no fourth row is asked for
            // and the cursor stays open in mid-listing. An error ends the loop just as the end of
            // the rows does, so the tests that must tell them apart call SQLFetch themselves.
            while ((rows.size() < in_limit) && SQL_SUCCEEDED(SQLFetch(m_stmt)))
            {
                std::string row;
                for (SQLUSMALLINT column : in_columns)
                {
                    // Holds 511 characters and the terminator; SQLGetData cuts longer text. For
                    // NULL it reports through the indicator and supplies no text, which is why the
                    // indicator decides below.
                    char cell[512] = {};
                    SQLLEN indicator = 0;
                    SQLGetData(m_stmt, column, SQL_C_CHAR, cell, sizeof(cell), &indicator);
                    // A NULL gets a visible mark so that it can't pass for an empty string: a
                    // schema row without a catalog reads "-|sales".
                    row += (row.empty() ? "" : "|") + ((SQL_NULL_DATA == indicator) ? std::string("-") : std::string(cell));
                }
                rows.push_back(row);
            }
            return rows;
        }

        // Needs an open result, but no fetched row. The zeroed buffer turns a failed call into an
        // empty name, which then fails the caller's comparison.
        std::string ColumnName(SQLUSMALLINT in_column)
        {
            SQLCHAR name[128] = {};
            SQLSMALLINT length = 0;
            SQLColAttribute(m_stmt, in_column, SQL_DESC_NAME, name, sizeof(name), &length, nullptr);
            return reinterpret_cast<char*>(name);
        }

        // Null and "" differ here: null leaves an argument unrestricted, while "" is a value of
        // its own and is part of the special forms that list catalogs, schemas or table types.
        void Tables(const char* in_catalog, const char* in_schema, const char* in_table, const char* in_types)
        {
            // SQLTables on a statement with an open cursor is an invalid cursor state, so the
            // former result goes first. With no cursor open, SQL_CLOSE does nothing, so the first
            // call of a test passes through here too.
            SQLFreeStmt(m_stmt, SQL_CLOSE);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(m_stmt, Text(in_catalog), in_catalog ? SQL_NTS : 0, Text(in_schema),
                                                in_schema ? SQL_NTS : 0, Text(in_table), in_table ? SQL_NTS : 0,
                                                Text(in_types), in_types ? SQL_NTS : 0)))
                << DrovoTest::DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        }

        // The null starting values tell TearDown how far Connect got.
        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;
        SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    };

    TEST_F(MetadataEndToEndTest, SQLTablesAnswersItsCatalogSchemaAndTableTypeForms)
    {
        Connect();
        // The special forms need "%" in one argument and empty strings in the other names; a null
        // there would not select them.
        Tables(SQL_ALL_CATALOGS, "", "", nullptr);
        EXPECT_EQ((std::vector<std::string>{"analytics-project", "demo-project"}), Fetch({1}));
        Tables("", SQL_ALL_SCHEMAS, "", nullptr);
        // The expected rows are not in alphabetical order overall: events stands before bench. The
        // schema many comes from SetUpTestSuite, and a schema left behind by another test would
        // break this exact list.
        EXPECT_EQ((std::vector<std::string>{"-|events", "-|bench", "-|demo", "-|many", "-|sales"}), Fetch({1, 2}));
        Tables("", "", "", SQL_ALL_TABLE_TYPES);
        EXPECT_EQ((std::vector<std::string>{"TABLE", "VIEW", "EXTERNAL", "MATERIALIZED_VIEW", "SNAPSHOT"}), Fetch({4}));
    }

    TEST_F(MetadataEndToEndTest, SQLTablesListsTablesByPatternsEscapesAndTypes)
    {
        Connect();
        Tables(nullptr, "sal%", "order%", nullptr);
        // '_' sorts before 's' in ASCII, so order_totals comes before orders. Column 5 is REMARKS,
        // expected here to hold the same text as the catalog.
        EXPECT_EQ((std::vector<std::string>{"demo-project|sales|order_totals|VIEW|demo-project",
                                            "demo-project|sales|orders|TABLE|demo-project"}),
                  Fetch({1, 2, 3, 4, 5}));
        // The driver receives order\_t%, where the backslash makes the underscore a plain
        // character. If the backslash were matched literally, order_totals would not be found.
        Tables(nullptr, nullptr, "order\\_t%", nullptr);
        EXPECT_EQ((std::vector<std::string>{"order_totals"}), Fetch({3}));
        // The type list takes quoted names. orders is a TABLE and drops out, which leaves the
        // view.
        Tables(nullptr, "sales", nullptr, "'VIEW'");
        EXPECT_EQ((std::vector<std::string>{"order_totals"}), Fetch({3}));
        Tables("analytics-project", "%", "p%", "'TABLE','VIEW'");
        EXPECT_EQ((std::vector<std::string>{"analytics-project|page_views"}), Fetch({1, 3}));

        // As identifiers, '%' and '_' are plain characters.
        SQLSetStmtAttr(m_stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0);
        // With SQL_ATTR_METADATA_ID on, ODBC does not accept null for the schema and table names,
        // so they are spelled out. The attribute stays set on the statement, which is why these
        // calls come last.
        Tables("demo-project", "sales", "order_totals", nullptr);
        EXPECT_EQ((std::vector<std::string>{"order_totals"}), Fetch({3}));
        // The same text matched two tables as a pattern above; as an identifier it names none.
        Tables("demo-project", "sales", "order%", nullptr);
        EXPECT_TRUE(Fetch({3}).empty());
    }

    // A table of a type newer than the driver is left out: it would carry a type that no
    // SQL_ALL_TABLE_TYPES answer offers and no type list can ask for.
    TEST_F(MetadataEndToEndTest, SQLTablesLeavesOutATableOfATypeTheDriverDoesNotKnow)
    {
        Connect();
        // The fault answers the table listing with this body in place of the service's own tables.
        // It names no next page, so the listing ends with these two entries.
        Drovo::Emulator::Fault page;
        page.kind = Drovo::Emulator::Fault::Kind::Status;
        page.status = 200;
        page.body = R"({"tables":[)"
                    R"({"tableReference":{"projectId":"demo-project","datasetId":"sales","tableId":"orders"},"type":"TABLE"},)"
                    R"({"tableReference":{"projectId":"demo-project","datasetId":"sales","tableId":"orders_lake"},)"
                    R"("type":"LAKE_TABLE"}]})";
        Service().AddFault(Drovo::Emulator::Route::TablesList, page);
        Tables("demo-project", "sales", "%", nullptr);
        // The rows are read before the fault is cleared, so that pages fetched during the reading
        // would meet it too.
        const std::vector<std::string> rows = Fetch({3, 4});
        Service().ClearFaults();
        EXPECT_EQ((std::vector<std::string>{"orders|TABLE"}), rows);
    }

    // Each parameter set runs as its own job: a row count and a result per set.
    TEST_F(MetadataEndToEndTest, ParameterArraysAnswerARowCountAndAResultPerSet)
    {
        Connect();
        SQLUINTEGER value = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(m_dbc, SQL_PARAM_ARRAY_ROW_COUNTS, &value, sizeof(value), nullptr)));
        EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_PARC_BATCH), value);
        // Both expected constants have the value 1. Without the reset, a second call that left
        // value untouched would still pass.
        value = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(m_dbc, SQL_PARAM_ARRAY_SELECTS, &value, sizeof(value), nullptr)));
        EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_PAS_BATCH), value);
    }

    TEST_F(MetadataEndToEndTest, TheDefaultDatasetAndOdbc2NamesShapeTheTables)
    {
        // The schema argument below is null, so it is the two dataset settings that confine the
        // listing to demo. The ODBC 2 names follow from the version given to the environment:
        // TABLE_QUALIFIER stands for TABLE_CAT, TABLE_OWNER for TABLE_SCHEM.
        Connect(";DefaultDataset=demo;FilterTablesOnDefaultDataset=1", SQL_OV_ODBC2);
        Tables(nullptr, nullptr, "%", nullptr);
        EXPECT_EQ("TABLE_QUALIFIER", ColumnName(1));
        EXPECT_EQ("TABLE_OWNER", ColumnName(2));
        EXPECT_EQ((std::vector<std::string>{"demo|all_types", "demo|customers"}), Fetch({2, 3}));
    }

    TEST_F(MetadataEndToEndTest, SQLColumnsDescribesEachColumn)
    {
        Connect();
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLColumns(m_stmt, Text("demo-project"), SQL_NTS, Text("demo"), SQL_NTS,
                                             Text("customers"), SQL_NTS, Text("%"), SQL_NTS)))
            << DrovoTest::DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_EQ("COLUMN_SIZE", ColumnName(7));
        // The columns are name, data type, size, buffer length, ordinal position and IS_NULLABLE.
        const std::vector<std::string> rows = Fetch({4, 5, 7, 8, 17, 18});
        // This has to stop the test on an empty result, since front() on an empty vector is
        // undefined.
        ASSERT_FALSE(rows.empty());
        // rfind with position 0 matches only at the start, so this is a prefix test that leaves
        // IS_NULLABLE open. The prefix reads as SQL_BIGINT (-5), 19 digits, buffer length 20,
        // first column.
        EXPECT_EQ(0u, rows.front().rfind("customer_id|-5|19|20|1|", 0)) << rows.front();
    }

    TEST_F(MetadataEndToEndTest, ProceduresAndTheirArguments)
    {
        Connect();
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        // Columns 4 and 5 are the counts of input and output parameters. refund_order shows 3 and
        // 2, five in all against the four arguments listed below, which fits one argument that
        // goes both ways.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLProcedures(m_stmt, nullptr, 0, nullptr, 0, Text("%"), SQL_NTS)));
        // Without a catalog argument the connection's catalog is listed.
        EXPECT_EQ((std::vector<std::string>{"sales|net_price|2|0", "sales|refund_order|3|2"}), Fetch({2, 3, 4, 5}));
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLProcedureColumns(m_stmt, nullptr, 0, Text("sales"), SQL_NTS, Text("refund%"), SQL_NTS, Text("%"), SQL_NTS)));
        // Column 18 is the ordinal position, counted from 1. The pattern "refund%" keeps the
        // arguments of net_price out.
        EXPECT_EQ((std::vector<std::string>{"order_id|1", "reason|2", "refunded|3", "note|4"}), Fetch({4, 18}));
    }

    TEST_F(MetadataEndToEndTest, TypeInfoAndTheFunctionsWithoutRows)
    {
        Connect(";SQLDialect=0");
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(m_stmt, SQL_ALL_TYPES)));
        // The count belongs to this connection's settings: the pyodbc test connects without
        // SQLDialect=0 and expects 16 types.
        EXPECT_EQ(12u, Fetch({1}).size());
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(m_stmt, SQL_TYPE_TIMESTAMP)));
        // 93 is SQL_TYPE_TIMESTAMP. Two of the service's types map to it, so asking for one ODBC
        // type can give more than one row.
        EXPECT_EQ((std::vector<std::string>{"TIMESTAMP|93", "DATETIME|93"}), Fetch({1, 2}));

        SQLFreeStmt(m_stmt, SQL_CLOSE);
        // These calls must succeed and open a result that has no rows, rather than fail as
        // unsupported. Even an empty result leaves a cursor open, hence the SQL_CLOSE before the
        // next call.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLPrimaryKeys(m_stmt, nullptr, 0, Text("sales"), SQL_NTS, Text("orders"), SQL_NTS)));
        EXPECT_TRUE(Fetch({1}).empty());
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLStatistics(m_stmt, nullptr, 0, Text("sales"), SQL_NTS, Text("orders"), SQL_NTS,
                                                SQL_INDEX_ALL, SQL_QUICK)));
        EXPECT_TRUE(Fetch({1}).empty());
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        // Only the primary key side is given, so this asks for foreign keys in other tables that
        // refer to orders.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLForeignKeys(m_stmt, nullptr, 0, Text("sales"), SQL_NTS, Text("orders"), SQL_NTS,
                                                 nullptr, 0, nullptr, 0, nullptr, 0)));
        EXPECT_TRUE(Fetch({1}).empty());
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSpecialColumns(m_stmt, SQL_BEST_ROWID, nullptr, 0, Text("sales"), SQL_NTS,
                                                    Text("orders"), SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE)));
        EXPECT_TRUE(Fetch({1}).empty());
    }

    TEST_F(MetadataEndToEndTest, AListingOfManyPagesClosedHalfWayLeavesTheStatementUsable)
    {
        // A block of one row spreads the twelve tables over many small pages, so that most of the
        // listing is still unread when the cursor closes.
        Connect(";RowsFetchedPerBlock=1");
        // The second round shows that the close left nothing behind: the listing starts again at
        // t10 and does not go on at t13.
        for (int round = 0; round < 2; ++round)
        {
            Tables("demo-project", "many", "%", nullptr);
            EXPECT_EQ((std::vector<std::string>{"t10", "t11", "t12"}), Fetch({3}, 3));
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFreeStmt(m_stmt, SQL_CLOSE)));
        }
        // A full read after the two broken-off ones must still give all twelve tables.
        Tables("demo-project", "many", "%", nullptr);
        EXPECT_EQ(12u, Fetch({3}).size());
    }

    // A listing whose empty second page points back at its first ("page-0") fails before a table
    // comes twice: the application gets the first page's tables, then HY000.
    TEST_F(MetadataEndToEndTest, SQLTablesOverAListingThatGoesBackToItsFirstPageFailsBeforeATableComesTwice)
    {
        // With two tables a page, the first page holds t10 and t11, the names expected at the end.
        Connect(";RowsFetchedPerBlock=2");
        Drovo::Emulator::Fault rewind;
        rewind.kind = Drovo::Emulator::Fault::Kind::Status;
        rewind.status = 200;
        rewind.body = R"({"nextPageToken":"page-0"})";
        // The first request gets the service's own answer; the fault replaces the second.
        rewind.call = 2;
        Service().AddFault(Drovo::Emulator::Route::TablesList, rewind);
        // Called directly and not through Tables, because the error may come from SQLTables or
        // from a later SQLFetch. rc carries the outcome of either into the loop and the checks
        // after it.
        SQLRETURN rc = SQLTables(m_stmt, Text("demo-project"), SQL_NTS, Text("many"), SQL_NTS, Text("%"), SQL_NTS,
                                 nullptr, 0);
        std::vector<std::string> names;
        while (SQL_SUCCEEDED(rc))
        {
            rc = SQLFetch(m_stmt);
            if (SQL_SUCCEEDED(rc))
            {
                char name[128] = {};
                SQLLEN indicator = 0;
                SQLGetData(m_stmt, 3, SQL_C_CHAR, name, sizeof(name), &indicator);
                names.emplace_back(name);
            }
        }
        Service().ClearFaults();
        EXPECT_EQ((std::vector<std::string>{"t10", "t11"}), names) << "no table twice";
        // SQL_NO_DATA would mean that the listing ended quietly after two of twelve tables, and
        // the application would take it for complete.
        ASSERT_NE(SQL_NO_DATA, rc);
        // The diagnostics belong to the last call on the statement, so no other call on m_stmt may
        // come between the failed one and these checks.
        EXPECT_EQ("HY000", DrovoTest::DiagnosticState(SQL_HANDLE_STMT, m_stmt));
        EXPECT_NE(std::string::npos, DrovoTest::DiagnosticText(SQL_HANDLE_STMT, m_stmt).find("went back to a page already read"))
            << DrovoTest::DiagnosticText(SQL_HANDLE_STMT, m_stmt);
    }

    // A first page that names itself as next (once: "page-0" is the first page, which was asked for
    // without a token) leads back to itself: the application gets its tables once, then HY000.
    TEST_F(MetadataEndToEndTest, SQLTablesOverAFirstPageThatLeadsBackToItselfFailsBeforeATableComesTwice)
    {
        Connect(";RowsFetchedPerBlock=2");
        Drovo::Emulator::Fault rewind;
        rewind.kind = Drovo::Emulator::Fault::Kind::RewindToken;
        // Here the first answer is the altered one, and it keeps its tables: t10 and t11 are still
        // expected once.
        rewind.call = 1;
        Service().AddFault(Drovo::Emulator::Route::TablesList, rewind);
        SQLRETURN rc = SQLTables(m_stmt, Text("demo-project"), SQL_NTS, Text("many"), SQL_NTS, Text("%"), SQL_NTS,
                                 nullptr, 0);
        std::vector<std::string> names;
        while (SQL_SUCCEEDED(rc))
        {
            rc = SQLFetch(m_stmt);
            if (SQL_SUCCEEDED(rc))
            {
                char name[128] = {};
                SQLLEN indicator = 0;
                SQLGetData(m_stmt, 3, SQL_C_CHAR, name, sizeof(name), &indicator);
                names.emplace_back(name);
            }
        }
        Service().ClearFaults();
        // Following the token would read the first page again and give t10, t11, t10, t11.
        EXPECT_EQ((std::vector<std::string>{"t10", "t11"}), names) << "no table twice";
        ASSERT_NE(SQL_NO_DATA, rc);
        EXPECT_EQ("HY000", DrovoTest::DiagnosticState(SQL_HANDLE_STMT, m_stmt));
        EXPECT_NE(std::string::npos, DrovoTest::DiagnosticText(SQL_HANDLE_STMT, m_stmt).find("went back to a page already read"))
            << DrovoTest::DiagnosticText(SQL_HANDLE_STMT, m_stmt);
    }

    // A service leaves an empty list out of a page: SQLProcedures goes on to the page it names. The
    // second page of six routines, two a page, answers no list and names the third.
    TEST_F(MetadataEndToEndTest, SQLProceduresGoesOnPastAPageThatLeavesItsListOut)
    {
        // The schema is made here and dropped below, not set up for the suite, because other tests
        // compare exact lists: the schemas of SQLTables and the routines of the whole catalog.
        std::string script = "CREATE SCHEMA `demo-project.six`;";
        for (int i = 0; i < 6; ++i)
        {
            script += " CREATE FUNCTION `demo-project.six.f" + std::to_string(i) + "`(x INT64) RETURNS INT64 AS (x + 1);";
        }
        Service().Execute("demo-project", script);
        Connect(";RowsFetchedPerBlock=2");
        Drovo::Emulator::Fault empty;
        empty.kind = Drovo::Emulator::Fault::Kind::Status;
        empty.status = 200;
        // The number in the token is a routine's position, not a page count: "page-4" leads to f4
        // and f5. f2 and f3 would have been on the replaced second page, so they are missing from
        // the expected names.
        empty.body = R"({"nextPageToken":"page-4"})";
        empty.call = 2;
        Service().AddFault(Drovo::Emulator::Route::RoutinesList, empty);
        // Cleared after Connect, so that the count below covers the requests of this listing
        // alone.
        Service().ClearJournal();
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        const SQLRETURN rc = SQLProcedures(m_stmt, nullptr, 0, Text("six"), SQL_NTS, Text("%"), SQL_NTS);
        // Read at once, since the fetches that follow would replace the statement's diagnostics.
        const std::string diagnostics = DrovoTest::DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        const std::vector<std::string> names = SQL_SUCCEEDED(rc) ? Fetch({3}) : std::vector<std::string>();
        // Counted after the rows are read, because pages may be requested while fetching. The
        // three calls are f0 and f1, the page without a list, then f4 and f5.
        const std::size_t calls = Service().Journal(Drovo::Emulator::Route::RoutinesList).size();
        Service().ClearFaults();
        Service().Execute("demo-project", "DROP SCHEMA `demo-project.six` CASCADE;");
        // The first ASSERT after the schema is created stands behind the clean-up: a failed one
        // leaves the test body at once and would skip ClearFaults and DROP SCHEMA.
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagnostics;
        EXPECT_EQ((std::vector<std::string>{"f0", "f1", "f4", "f5"}), names);
        EXPECT_EQ(3u, calls);
    }

    TEST_F(MetadataEndToEndTest, PyodbcCatalogCalls)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
        // The unnamed stream is destroyed at the end of this statement, which writes out and
        // closes the script before python3 opens it.
        std::ofstream(s_folder + "/catalog.py")
            << "import pyodbc, sys\n"
               "c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
               "cur = c.cursor()\n"
               "print('tables', [r.table_name for r in cur.tables(schema='sales')])\n"
               "print('columns', [(r.column_name, r.data_type) for r in cur.columns(table='orders')][:2])\n"
               "print('procedures', [r.procedure_name for r in cur.procedures(schema='sales')])\n"
               "print('arguments', [r.column_name for r in cur.procedureColumns(procedure='purge_before', catalog='analytics-project')])\n"
               "print('types', len(cur.getTypeInfo().fetchall()))\n"
               "print('keys', cur.primaryKeys('orders', schema='sales').fetchall())\n";
        // The connection text is one argument in single quotes, so it must not contain a single
        // quote itself. 2>&1 brings Python tracebacks and sanitizer reports into output, where the
        // checks below can see and print them.
        const std::string output = DrovoTest::RunShell(DrovoTest::SanitizerPreload() + "/usr/bin/python3 '" + s_folder +
                                                       "/catalog.py' '" + ConnectionText("") + "' 2>&1");
        EXPECT_NE(std::string::npos, output.find("tables ['order_totals', 'orders']")) << output;
        // The script prints the first two columns; the check stops after the first, so the second
        // is left open.
        EXPECT_NE(std::string::npos, output.find("columns [('order_id', -5)")) << output;
        EXPECT_NE(std::string::npos, output.find("procedures ['net_price', 'refund_order']")) << output;
        // purge_before is looked up with its catalog named, because a call without one lists the
        // connection's own catalog.
        EXPECT_NE(std::string::npos, output.find("arguments ['cutoff']")) << output;
        EXPECT_NE(std::string::npos, output.find("types 16")) << output;
        EXPECT_NE(std::string::npos, output.find("keys []")) << output;
        // Reports of the compiler sanitizers carry this word in their names, as in
        // AddressSanitizer, so a memory error fails the test even if the printed lists are right.
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }
}
