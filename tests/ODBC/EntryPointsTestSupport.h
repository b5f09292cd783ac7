// Handles made through the driver's entry points over the test data store, for the suites that
// call the entry points straight (not through a driver manager).
#ifndef DROVO_TESTS_ODBC_ENTRYPOINTSTESTSUPPORT_H
#define DROVO_TESTS_ODBC_ENTRYPOINTSTESTSUPPORT_H

#include "ODBC/CInterface/EntryPoints.h"

#include <gtest/gtest.h>

#include <sqlext.h>

namespace DrovoTest
{
    // An environment for ODBC 3: SQL_SUCCESS, or the result of the step that failed.
    inline SQLRETURN NewEntryPointsEnvironment(SQLHANDLE& out_environment)
    {
        const SQLRETURN result = Drovo::ODBC::EntryPoints::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &out_environment);
        if (SQL_SUCCESS == result)
        {
            return Drovo::ODBC::EntryPoints::SQLSetEnvAttr(out_environment, SQL_ATTR_ODBC_VERSION,
                                                           reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        }
        return result;
    }

    // An environment with a connection to the test data store and a statement with a result (the
    // table "people"); a failing step fails the test fatally (call under ASSERT_NO_FATAL_FAILURE),
    // and the handles made before it are left to the caller to free.
    inline void OpenEntryPointsQuery(SQLHANDLE& out_environment, SQLHANDLE& out_connection, SQLHANDLE& out_statement)
    {
        namespace EP = Drovo::ODBC::EntryPoints;
        ASSERT_EQ(SQL_SUCCESS, NewEntryPointsEnvironment(out_environment));
        ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_DBC, out_environment, &out_connection));
        SQLCHAR input[] = "DRIVER={Drovo Test};UID=someone;";
        SQLCHAR output[256] = {};
        SQLSMALLINT length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(
            EP::SQLDriverConnect(out_connection, nullptr, input, SQL_NTS, output, 256, &length, SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQL_SUCCESS, EP::SQLAllocHandle(SQL_HANDLE_STMT, out_connection, &out_statement));
        SQLCHAR query[] = "SELECT * FROM people";
        ASSERT_EQ(SQL_SUCCESS, EP::SQLExecDirect(out_statement, query, SQL_NTS));
    }
}

#endif
