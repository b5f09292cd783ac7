// Reads of a statement's descriptors on one thread while another thread frees the statement,
// through the unixODBC driver manager at its default threading and the Corvalyn driver library
// against the emulator. Every read either ends before the statement's descriptors go or answers
// SQL_INVALID_HANDLE; none reads freed memory (the sanitizers report it) and the connection
// serves on.
//
// The reads call the driver's own SQLGetDescField on the driver's descriptor handles, as the
// driver manager would: the driver manager's descriptor is gone once SQLFreeHandle returns, and
// only the driver's side is under test.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>

namespace
{
    using DrovoTest::DiagnosticText;
    using DrovoTest::DriverExport;
    using RaceGetDescField = SQLRETURN (*)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
    using RaceGetStmtAttr = SQLRETURN (*)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);

    // Each round frees one statement while its descriptors are read; the release build used to die
    // within 90 rounds.
    constexpr int DESCRIPTOR_RACE_ROUNDS = 300;

    class DescriptorRaceEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
            const std::string text = ServiceAccountConnection();
            ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr,
                                                       reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                                       SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
                << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        }

        void TearDown() override
        {
            SQLDisconnect(m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        }

        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;
    };

    TEST_F(DescriptorRaceEndToEndTest, ReadsOfAStatementsDescriptorsRacingItsFreeEndOrFindTheHandleGone)
    {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        // Loads the driver, for its exports.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &statement)));
        const auto getDescField = DriverExport<RaceGetDescField>("SQLGetDescField");
        const auto getStmtAttr = DriverExport<RaceGetStmtAttr>("SQLGetStmtAttr");
        ASSERT_NE(nullptr, getDescField);
        ASSERT_NE(nullptr, getStmtAttr);
        for (int round = 0; round < DESCRIPTOR_RACE_ROUNDS; ++round)
        {
            SCOPED_TRACE("round " + std::to_string(round));
            if (SQL_NULL_HSTMT == statement)
            {
                ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &statement)));
            }
            SQLHANDLE driverStatement = statement;
            ASSERT_TRUE(SQL_SUCCEEDED(
                SQLGetInfo(m_dbc, SQL_DRIVER_HSTMT, &driverStatement, sizeof(driverStatement), nullptr)));
            SQLHDESC rowDescriptor = SQL_NULL_HDESC;
            SQLHDESC parameterDescriptor = SQL_NULL_HDESC;
            ASSERT_EQ(SQL_SUCCESS,
                      getStmtAttr(driverStatement, SQL_ATTR_APP_ROW_DESC, &rowDescriptor, SQL_IS_POINTER, nullptr));
            ASSERT_EQ(SQL_SUCCESS, getStmtAttr(driverStatement, SQL_ATTR_IMP_PARAM_DESC, &parameterDescriptor,
                                               SQL_IS_POINTER, nullptr));
            std::latch reading(1);
            std::atomic<int> unexpected{0};
            std::thread reader(
                [&]
                {
                    bool first = true;
                    for (;;)
                    {
                        SQLULEN arraySize = 0;
                        SQLSMALLINT count = -1;
                        const SQLRETURN row =
                            getDescField(rowDescriptor, 0, SQL_DESC_ARRAY_SIZE, &arraySize, 0, nullptr);
                        const SQLRETURN implementation =
                            getDescField(parameterDescriptor, 0, SQL_DESC_COUNT, &count, 0, nullptr);
                        if (first)
                        {
                            first = false;
                            reading.count_down();
                        }
                        if ((SQL_INVALID_HANDLE == row) || (SQL_INVALID_HANDLE == implementation))
                        {
                            return;
                        }
                        if ((SQL_SUCCESS != row) || (SQL_SUCCESS != implementation) || (1 != arraySize) ||
                            (0 != count))
                        {
                            ++unexpected;
                        }
                    }
                });
            reading.wait();
            EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, statement));
            statement = SQL_NULL_HSTMT;
            reader.join();
            EXPECT_EQ(0, unexpected.load());
        }
        // The connection serves on.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &statement)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 7")),
                                                SQL_NTS)))
            << DiagnosticText(SQL_HANDLE_STMT, statement);
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
        SQLINTEGER value = 0;
        SQLLEN length = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &length));
        EXPECT_EQ(7, value);
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, statement));
    }
}
