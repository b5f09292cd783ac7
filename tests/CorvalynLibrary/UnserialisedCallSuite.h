// A suite for calls on one statement from two threads, or from a thread and a child of fork,
// through the driver manager and the driver library against the emulator. The driver is
// registered with Threading = 0, so that the driver manager does not serialise the calls on one
// statement itself. A fetch that a free on another thread may outlive calls the driver's own
// SQLFetch on the driver's handle, as the driver manager would: the driver manager's statement is
// gone once SQLFreeHandle returns.
#ifndef DROVO_TESTS_CORVALYNLIBRARY_UNSERIALISEDCALLSUITE_H
#define DROVO_TESTS_CORVALYNLIBRARY_UNSERIALISEDCALLSUITE_H

#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace DrovoTest
{
    class UnserialisedCallSuite : public CorvalynEmulatorSuite
    {
    protected:
        using DriverFetchFunction = SQLRETURN (*)(SQLHSTMT);

        static void SetUpTestSuite() { StartSuite("", "Threading = 0\n"); }

        void SetUp() override
        {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            Service().SetReadBlockRows(100);
        }

        void TearDown() override
        {
            Service().ClearFaults();
            CloseConnection();
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        }

        // A fresh connection with the service account and in_settings (the previous one closed),
        // with its statement.
        void Connect(const std::string& in_settings)
        {
            CloseConnection();
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
            std::string text = ServiceAccountConnection(in_settings);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                                       SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
                << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt)));
        }

        // The driver's SQLFetch (the driver manager has loaded the driver once a connection was
        // made), and the driver's handle of m_stmt.
        static DriverFetchFunction DriverFetch() { return DriverExport<DriverFetchFunction>("SQLFetch"); }

        SQLHSTMT DriverStatement()
        {
            SQLHANDLE handle = m_stmt;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfo(m_dbc, SQL_DRIVER_HSTMT, &handle, sizeof(handle), nullptr)));
            return handle;
        }

        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;
        SQLHSTMT m_stmt = SQL_NULL_HSTMT;

    private:
        void CloseConnection()
        {
            if (SQL_NULL_HDBC != m_dbc)
            {
                SQLDisconnect(m_dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
                m_dbc = SQL_NULL_HDBC;
            }
        }
    };
}

#endif
