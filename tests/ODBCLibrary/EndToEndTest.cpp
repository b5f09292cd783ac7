// The driver end to end through unixODBC: a data source registered with odbcinst in a temporary
// folder, connected by name, a statement allocated, diagnostics read, and isql run against it.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace
{
    std::string RunShell(const std::string& in_command)
    {
        std::string output;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(in_command.c_str(), "r"), pclose);
        if (!pipe)
        {
            return output;
        }
        char buffer[4096];
        std::size_t read = 0;
        while (0 < (read = std::fread(buffer, 1, sizeof(buffer), pipe.get())))
        {
            output.append(buffer, read);
        }
        return output;
    }

    // Registers the test library and the data source "DrovoTest" with odbcinst in a fresh
    // folder and points the driver manager at it.
    class EndToEndTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const char* base = std::getenv("DROVO_TEST_TMPDIR");
            m_folder = std::string((nullptr != base) ? base : "/tmp") + "/drovo_e2e." + std::to_string(getpid());
            RunShell("rm -rf '" + m_folder + "' && mkdir -p '" + m_folder + "'");
            std::ofstream(m_folder + "/odbcinst.ini") << "";
            std::ofstream(m_folder + "/odbc.ini") << "";
            std::ofstream(m_folder + "/driver.tmpl")
                << "[Drovo Test Driver]\nDescription = front-door test build\nDriver = " << DROVO_TEST_DRIVER_LIBRARY
                << "\n";
            std::ofstream(m_folder + "/dsn.tmpl") << "[DrovoTest]\nDriver = Drovo Test Driver\nDescription = test\n";
            setenv("ODBCSYSINI", m_folder.c_str(), 1);
            setenv("ODBCINI", (m_folder + "/odbc.ini").c_str(), 1);
            const std::string driver = RunShell("odbcinst -i -d -f '" + m_folder + "/driver.tmpl' 2>&1");
            const std::string dsn = RunShell("odbcinst -i -s -l -f '" + m_folder + "/dsn.tmpl' 2>&1");
            const std::string sources = RunShell("odbcinst -q -s 2>&1");
            ASSERT_NE(std::string::npos, sources.find("[DrovoTest]")) << driver << dsn << sources;
        }

        std::string m_folder;
    };

    // A sanitized driver needs its run time in a client that was not built with it.
    std::string SanitizerPreload()
    {
#if defined(__SANITIZE_ADDRESS__)
        return "LD_PRELOAD=\"$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)\" "
               "ASAN_OPTIONS=detect_leaks=0 ";
#elif defined(__SANITIZE_THREAD__)
        return "LD_PRELOAD=\"$(gcc -print-file-name=libtsan.so)\" ";
#else
        return "";
#endif
    }

    std::string FirstRecord(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[512] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN result =
            SQLGetDiagRec(in_type, in_handle, 1, state, &native, message, sizeof(message), &length);
        return SQL_SUCCEEDED(result) ? std::string(reinterpret_cast<char*>(state)) + " " +
                                           reinterpret_cast<char*>(message)
                                     : std::string();
    }

    TEST_F(EndToEndTest, ConnectsByDataSourceNameAllocatesAStatementAndDisconnects)
    {
        SQLHENV environment = SQL_NULL_HENV;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        SQLHDBC connection = SQL_NULL_HDBC;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));

        SQLCHAR dsn[] = "DrovoTest";
        const SQLRETURN connected = SQLConnect(connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(connected)) << FirstRecord(SQL_HANDLE_DBC, connection);

        SQLHSTMT statement = SQL_NULL_HSTMT;
        const SQLRETURN allocated = SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
        EXPECT_TRUE(SQL_SUCCEEDED(allocated)) << FirstRecord(SQL_HANDLE_DBC, connection);

        // A call the connection refuses in its state leaves a record the driver manager reads back.
        SQLCHAR wrong[] = "DSN=DrovoTest;";
        EXPECT_EQ(SQL_ERROR, SQLDriverConnect(connection, nullptr, wrong, SQL_NTS, nullptr, 0, nullptr,
                                              SQL_DRIVER_NOPROMPT));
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
        if (RunShell("command -v isql").empty())
        {
            GTEST_SKIP() << "isql is not installed";
        }
        const std::string preload = SanitizerPreload();
        const std::string output = RunShell("echo quit | " + preload + "isql -v DrovoTest 2>&1");
        EXPECT_NE(std::string::npos, output.find("Connected!")) << output;
    }

    // Repeats in_call while it answers SQL_STILL_EXECUTING, as an application polls; the bound
    // only ends a hung call.
    template <typename TCall>
    SQLRETURN Poll(TCall&& in_call)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        SQLRETURN result = in_call();
        while ((SQL_STILL_EXECUTING == result) && (std::chrono::steady_clock::now() < limit))
        {
            std::this_thread::yield();
            result = in_call();
        }
        return result;
    }

    TEST_F(EndToEndTest, AsynchronousFunctionsRunThroughTheDriverManager)
    {
        SQLHENV environment = SQL_NULL_HENV;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
        ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                                             reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0));
        SQLHDBC connection = SQL_NULL_HDBC;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));
        SQLCHAR dsn[] = "DrovoTest";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0)))
            << FirstRecord(SQL_HANDLE_DBC, connection);

        // Connection functions: the first call returns at once, the repeated call collects.
        ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(connection, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
                                                 reinterpret_cast<SQLPOINTER>(SQL_ASYNC_DBC_ENABLE_ON),
                                                 SQL_IS_UINTEGER))
            << FirstRecord(SQL_HANDLE_DBC, connection);
        EXPECT_EQ(SQL_STILL_EXECUTING, SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT));
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT); }))
            << FirstRecord(SQL_HANDLE_DBC, connection);

        // Statement functions: while one is pending, another is a function sequence error; the
        // collected failure carries the driver's own record.
        SQLHSTMT statement = SQL_NULL_HSTMT;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement));
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(statement, SQL_ATTR_ASYNC_ENABLE,
                                              reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0))
            << FirstRecord(SQL_HANDLE_STMT, statement);
        SQLCHAR query[] = "SELECT 1";
        EXPECT_EQ(SQL_STILL_EXECUTING, SQLExecDirect(statement, query, SQL_NTS));
        EXPECT_EQ(SQL_ERROR, SQLFetch(statement));
        EXPECT_EQ("HY010", FirstRecord(SQL_HANDLE_STMT, statement).substr(0, 5));
        EXPECT_EQ(SQL_ERROR, Poll([&] { return SQLExecDirect(statement, query, SQL_NTS); }));
        EXPECT_NE(std::string::npos, FirstRecord(SQL_HANDLE_STMT, statement).find("[Drovo]"))
            << FirstRecord(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, statement));

        EXPECT_EQ(SQL_STILL_EXECUTING, SQLDisconnect(connection));
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return SQLDisconnect(connection); }));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
    }


    TEST_F(EndToEndTest, IsqlReportsTheDriversErrorForAQueryAndCarriesOn)
    {
        if (RunShell("command -v isql").empty())
        {
            GTEST_SKIP() << "isql is not installed";
        }
        const std::string output =
            RunShell("printf 'SELECT 1\\nhelp\\nquit\\n' | " + SanitizerPreload() + "isql -v DrovoTest 2>&1; echo \"exit=$?\"");
        EXPECT_NE(std::string::npos, output.find("Connected!")) << output;
        EXPECT_NE(std::string::npos, output.find("[ISQL]ERROR")) << output;
        EXPECT_NE(std::string::npos, output.find("[Drovo]")) << output;
        EXPECT_NE(std::string::npos, output.find("exit=0")) << output;
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }

    TEST_F(EndToEndTest, IusqlConnectsThroughTheWideFunctions)
    {
        if (RunShell("command -v iusql").empty())
        {
            GTEST_SKIP() << "iusql is not installed";
        }
        const std::string output = RunShell("echo quit | " + SanitizerPreload() + "iusql -v DrovoTest 2>&1");
        EXPECT_NE(std::string::npos, output.find("Connected!")) << output;
        EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
    }
}
