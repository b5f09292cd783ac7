// Asynchronous execution through the exported functions, on a real environment, connection and
// statement over the test data store, whose connects and catalog functions can be held at a gate
// so that a function is seen while it still runs.
#include "ODBC/CInterface/DriverState.h"
#include "ODBC/CInterface/EntryPoints.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Task/ODBCTask.h"
#include "ODBC/TestDataStore/TestDataStore.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
    namespace EP = Drovo::ODBC::EntryPoints;
    namespace TDS = Drovo::ODBC::TestDataStore;

    std::vector<SQLWCHAR> W(const std::string& in_text)
    {
        std::vector<SQLWCHAR> result(in_text.begin(), in_text.end());
        result.push_back(0);
        return result;
    }

    std::string N(const SQLWCHAR* in_text)
    {
        std::string result;
        for (; 0 != *in_text; ++in_text)
        {
            result.push_back(static_cast<char>(*in_text));
        }
        return result;
    }

    struct Record
    {
        std::string m_state;
        std::string m_message;
    };

    std::vector<Record> Records(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        std::vector<Record> records;
        for (SQLSMALLINT i = 1;; ++i)
        {
            SQLWCHAR state[6] = {};
            SQLWCHAR message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(EP::SQLGetDiagRecW(in_type, in_handle, i, state, &native, message, 512, &length)))
            {
                return records;
            }
            records.push_back({N(state), N(message)});
        }
    }

    std::string States(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        std::string states;
        for (const Record& record : Records(in_type, in_handle))
        {
            states += (states.empty() ? "" : ",") + record.m_state;
        }
        return states;
    }

    int Count(SQLSMALLINT in_type, SQLHANDLE in_handle, const std::string& in_state)
    {
        int count = 0;
        for (const Record& record : Records(in_type, in_handle))
        {
            count += (in_state == record.m_state) ? 1 : 0;
        }
        return count;
    }

    std::string Messages(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        std::string messages;
        for (const Record& record : Records(in_type, in_handle))
        {
            messages += record.m_state + " " + record.m_message + "\n";
        }
        return messages;
    }

    // Waits until the pending task of the object behind the handle (if any) has run on its
    // worker; the task itself stays installed.
    template <typename TObject>
    void WaitForTaskEnd(TObject* in_object)
    {
        if (nullptr != in_object)
        {
            Drovo::ODBC::ODBCTaskContainer::Locked state(*in_object);
            state.WaitForRunningTask();
        }
    }

    void WaitForTaskEnd(SQLHANDLE in_statement)
    {
        Drovo::ODBC::Statement* statement =
            Drovo::ODBC::Driver::GetDriver()->GetStatementHandleMap().GetStatement(in_statement);
        ASSERT_NE(nullptr, statement);
        WaitForTaskEnd(statement);
    }

    class AsyncEntryPointsTest : public ::testing::Test
    {
    protected:
        // Repeats in_call while it answers SQL_STILL_EXECUTING, waiting in between for the tasks
        // pending on the connection and the statement to run.
        template <typename TCall>
        SQLRETURN Poll(TCall&& in_call)
        {
            SQLRETURN result = in_call();
            for (int i = 0; (SQL_STILL_EXECUTING == result) && (i < 100); ++i)
            {
                Drovo::ODBC::Driver* driver = Drovo::ODBC::Driver::GetDriver();
                if (nullptr != m_connection)
                {
                    WaitForTaskEnd(driver->GetConnectionHandleMap().GetConnection(m_connection));
                }
                if (nullptr != m_statement)
                {
                    WaitForTaskEnd(driver->GetStatementHandleMap().GetStatement(m_statement));
                }
                result = in_call();
            }
            return result;
        }

        void SetUp() override
        {
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &m_environment));
            // Asynchronous connection functions belong to ODBC 3.80.
            ASSERT_EQ(SQL_SUCCESS, EP::SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0));
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection));
        }

        void TearDown() override
        {
            TDS::HoldWork(false);
            if (nullptr != m_statement)
            {
                Poll([&] { return EP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement); });
            }
            if (nullptr != m_connection)
            {
                Poll([&] { return EP::SQLDisconnect(m_connection); });
                EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection));
            }
            EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment));
            EXPECT_FALSE(Drovo::ODBC::Driver::HasDriver());
        }

        void EnableConnectionAsync()
        {
            ASSERT_EQ(SQL_SUCCESS,
                      EP::SQLSetConnectAttrW(m_connection, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
                                             reinterpret_cast<SQLPOINTER>(SQL_ASYNC_DBC_ENABLE_ON), SQL_IS_UINTEGER))
                << States(SQL_HANDLE_DBC, m_connection);
        }

        SQLRETURN DriverConnect(SQLWCHAR* out_text, SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length)
        {
            return EP::SQLDriverConnectW(m_connection, nullptr, m_input.data(), SQL_NTS, out_text, in_bufferLength,
                                         out_length, SQL_DRIVER_NOPROMPT);
        }

        void ConnectSynchronously()
        {
            SQLWCHAR out[256] = {};
            SQLSMALLINT length = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(out, 256, &length))) << States(SQL_HANDLE_DBC, m_connection);
        }

        void AllocAsyncStatement()
        {
            ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement))
                << States(SQL_HANDLE_DBC, m_connection);
            ASSERT_EQ(SQL_SUCCESS, EP::SQLSetStmtAttrW(m_statement, SQL_ATTR_ASYNC_ENABLE,
                                                       reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0))
                << States(SQL_HANDLE_STMT, m_statement);
        }

        SQLRETURN TablesW() { return EP::SQLTablesW(m_statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }

        SQLHANDLE m_environment = nullptr;
        SQLHANDLE m_connection = nullptr;
        SQLHANDLE m_statement = nullptr;
        std::vector<SQLWCHAR> m_input = W("DRIVER={Drovo Test};UID=someone;");
    };

    TEST_F(AsyncEntryPointsTest, ConnectionFunctionStillExecutesUntilTheRepeatedCallCollectsIt)
    {
        EnableConnectionAsync();
        TDS::HoldWork(true);
        SQLWCHAR first[256] = {};
        SQLSMALLINT firstLength = -1;
        EXPECT_EQ(SQL_STILL_EXECUTING, DriverConnect(first, 256, &firstLength));
        ASSERT_TRUE(TDS::WaitUntilHeld(1));
        EXPECT_EQ(SQL_STILL_EXECUTING, DriverConnect(first, 256, &firstLength));

        // Another dispatched function is refused while the connect runs, without waiting for it
        // and leaving the connection's diagnostics (the pending function's) alone.
        EXPECT_EQ(SQL_ERROR, EP::SQLDisconnect(m_connection));
        EXPECT_EQ(SQL_ERROR, EP::SQLSetConnectAttrW(m_connection, SQL_ATTR_LOGIN_TIMEOUT,
                                                    reinterpret_cast<SQLPOINTER>(5), SQL_IS_UINTEGER));
        EXPECT_EQ(SQL_ERROR, EP::SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_COMMIT));

        TDS::HoldWork(false);
        EXPECT_EQ("", States(SQL_HANDLE_DBC, m_connection));
        // The collecting call's own buffers receive the outputs.
        SQLWCHAR collected[256] = {};
        SQLSMALLINT collectedLength = -1;
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return DriverConnect(collected, 256, &collectedLength); }))
            << States(SQL_HANDLE_DBC, m_connection);
        const std::string text = N(collected);
        EXPECT_NE(std::string::npos, text.find("UID=someone")) << text;
        EXPECT_EQ(static_cast<SQLSMALLINT>(text.size()), collectedLength);
        EXPECT_EQ(0, first[0]);
        EXPECT_EQ(-1, firstLength);

        // The result was handed out once: the next call is a new connect, which the connected
        // connection refuses; a disconnect now starts and completes asynchronously.
        EXPECT_EQ(SQL_STILL_EXECUTING, DriverConnect(collected, 256, &collectedLength));
        EXPECT_EQ(SQL_ERROR, Poll([&] { return DriverConnect(collected, 256, &collectedLength); }));
        EXPECT_EQ("08002", States(SQL_HANDLE_DBC, m_connection));
        EXPECT_EQ(SQL_STILL_EXECUTING, EP::SQLDisconnect(m_connection));
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return EP::SQLDisconnect(m_connection); }));
    }

    TEST_F(AsyncEntryPointsTest, CollectingWithASmallerBufferTruncatesWithAWarningOfItsOwn)
    {
        struct Case
        {
            SQLSMALLINT m_collectLength;
            SQLRETURN m_result;
            int m_truncationWarnings;
        };
        // The first call's buffer holds the whole output connection string.
        const Case cases[] = {
            {256, SQL_SUCCESS, 0},
            {200, SQL_SUCCESS, 0},
            {6, SQL_SUCCESS_WITH_INFO, 1},
        };
        EnableConnectionAsync();
        for (const Case& c : cases)
        {
            SQLWCHAR first[256] = {};
            SQLSMALLINT firstLength = 0;
            ASSERT_EQ(SQL_STILL_EXECUTING, DriverConnect(first, 256, &firstLength));
            SQLWCHAR collected[256];
            std::fill(std::begin(collected), std::end(collected), SQLWCHAR('#'));
            SQLSMALLINT collectedLength = 0;
            EXPECT_EQ(c.m_result, Poll([&] { return DriverConnect(collected, c.m_collectLength, &collectedLength); }))
                << c.m_collectLength;
            EXPECT_EQ(c.m_truncationWarnings, Count(SQL_HANDLE_DBC, m_connection, "01004"))
                << c.m_collectLength << Messages(SQL_HANDLE_DBC, m_connection);
            // The full length, and the text cut to the collecting buffer with its terminator.
            EXPECT_GT(collectedLength, 6);
            const std::string text = N(collected);
            EXPECT_EQ(std::min<std::size_t>(collectedLength, c.m_collectLength - 1), text.size());
            EXPECT_EQ(SQL_SUCCESS, Poll([&] { return EP::SQLDisconnect(m_connection); }));
        }
    }

    TEST_F(AsyncEntryPointsTest, AttributeChangesAndConnectionTransactionsFollowTheirOwnRules)
    {
        EnableConnectionAsync();
        // Attribute changes never run asynchronously.
        EXPECT_EQ(SQL_SUCCESS, EP::SQLSetConnectAttrW(m_connection, SQL_ATTR_LOGIN_TIMEOUT,
                                                      reinterpret_cast<SQLPOINTER>(5), SQL_IS_UINTEGER));
        SQLCHAR dsn[] = "NoSuchSource";
        // The ANSI connect shares the function with the wide one; it runs asynchronously too.
        EXPECT_EQ(SQL_STILL_EXECUTING, EP::SQLConnect(m_connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0));
        const SQLRETURN connected =
            Poll([&] { return EP::SQLConnectW(m_connection, nullptr, SQL_NTS, nullptr, 0, nullptr, 0); });
        EXPECT_NE(SQL_STILL_EXECUTING, connected);
        if (!SQL_SUCCEEDED(connected))
        {
            ConnectSynchronously();
        }
        EXPECT_EQ(SQL_STILL_EXECUTING, EP::SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_COMMIT));
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return EP::SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_COMMIT); }))
            << States(SQL_HANDLE_DBC, m_connection);

        // Turned off, the same functions run on the calling thread again.
        EXPECT_EQ(SQL_SUCCESS,
                  EP::SQLSetConnectAttrW(m_connection, SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
                                         reinterpret_cast<SQLPOINTER>(SQL_ASYNC_DBC_ENABLE_OFF), SQL_IS_UINTEGER));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_ROLLBACK));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLDisconnect(m_connection));
    }

    TEST_F(AsyncEntryPointsTest, FreeingAConnectionWaitsForItsRunningTask)
    {
        EnableConnectionAsync();
        TDS::HoldWork(true);
        SQLWCHAR out[256] = {};
        SQLSMALLINT length = 0;
        const std::int32_t connectsBefore = TDS::GetConnectCount();
        ASSERT_EQ(SQL_STILL_EXECUTING, DriverConnect(out, 256, &length));
        ASSERT_TRUE(TDS::WaitUntilHeld(1));

        std::atomic<bool> freed{false};
        SQLRETURN freeResult = SQL_ERROR;
        std::thread releaser(
            [&]
            {
                freeResult = EP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
                freed = true;
            });
        // Held in its connect, the task keeps the release waiting.
        EXPECT_FALSE(freed.load());
        TDS::HoldWork(false);
        releaser.join();
        // The release went ahead once the connect had finished, its task with it.
        EXPECT_EQ(SQL_SUCCESS, freeResult);
        const SQLHANDLE freedConnection = m_connection;
        m_connection = nullptr;
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLDisconnect(freedConnection));
        EXPECT_EQ(TDS::GetConnectCount(), connectsBefore + 1);
    }

    TEST_F(AsyncEntryPointsTest, AStatementTaskRefusesOtherFunctionsUntilItsResultIsCollected)
    {
        ConnectSynchronously();
        AllocAsyncStatement();
        std::vector<SQLWCHAR> query = W("SELECT 1");
        ASSERT_EQ(SQL_STILL_EXECUTING, EP::SQLExecDirectW(m_statement, query.data(), SQL_NTS));
        // The running function owns the statement's diagnostics until it ends.
        WaitForTaskEnd(m_statement);
        // Finished, the task stays until its own function collects it: other dispatched
        // functions are refused without a record, attribute changes with HY010 in either form.
        EXPECT_EQ(SQL_ERROR, EP::SQLFetch(m_statement));
        SQLSMALLINT columns = -1;
        EXPECT_EQ(SQL_ERROR, EP::SQLNumResultCols(m_statement, &columns));
        EXPECT_EQ(-1, columns);
        EXPECT_EQ(SQL_ERROR,
                  EP::SQLSetStmtAttrW(m_statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(3), 0));
        EXPECT_EQ("HY010", States(SQL_HANDLE_STMT, m_statement));
        EXPECT_EQ(SQL_ERROR, EP::SQLSetStmtAttr(m_statement, SQL_ATTR_CONCURRENCY,
                                                reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0));
        EXPECT_EQ("HY010", States(SQL_HANDLE_STMT, m_statement));

        // The ANSI form is the same function and collects the wide call's task.
        SQLCHAR narrowQuery[] = "SELECT 1";
        EXPECT_EQ(SQL_ERROR, Poll([&] { return EP::SQLExecDirect(m_statement, narrowQuery, SQL_NTS); }));

        // Counting columns never runs asynchronously; with nothing pending attributes reach the
        // statement again.
        EXPECT_NE(SQL_STILL_EXECUTING, EP::SQLNumResultCols(m_statement, &columns));
        EXPECT_EQ(SQL_SUCCESS,
                  EP::SQLSetStmtAttrW(m_statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(3), 0))
            << Messages(SQL_HANDLE_STMT, m_statement);
        // And the next call of the function starts a new task, whose failure is the only record
        // its collection leaves.
        EXPECT_EQ(SQL_STILL_EXECUTING, EP::SQLExecDirectW(m_statement, query.data(), SQL_NTS));
        EXPECT_EQ(SQL_ERROR, Poll([&] { return EP::SQLExecDirectW(m_statement, query.data(), SQL_NTS); }));
        // The small data store refuses to prepare any query.
        EXPECT_EQ("HYC00", States(SQL_HANDLE_STMT, m_statement)) << Messages(SQL_HANDLE_STMT, m_statement);
    }

    TEST_F(AsyncEntryPointsTest, FreeingAStatementWithATaskReleasesTheConnectionsCount)
    {
        ConnectSynchronously();
        AllocAsyncStatement();
        ASSERT_EQ(SQL_STILL_EXECUTING, EP::SQLColumnsW(m_statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
        // While a statement has a task the connection keeps its attributes.
        EXPECT_EQ(SQL_ERROR, EP::SQLSetConnectAttrW(m_connection, SQL_ATTR_ASYNC_ENABLE,
                                                    reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_OFF), 0));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLFreeHandle(SQL_HANDLE_STMT, m_statement));
        const SQLHANDLE freedStatement = m_statement;
        m_statement = nullptr;
        EXPECT_EQ(SQL_INVALID_HANDLE, EP::SQLColumnsW(freedStatement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
        EXPECT_EQ(SQL_SUCCESS, EP::SQLSetConnectAttrW(m_connection, SQL_ATTR_ASYNC_ENABLE,
                                                      reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_OFF), 0))
            << Messages(SQL_HANDLE_DBC, m_connection);
    }
}
