// The smallest ODBC application that reads a value: loads the driver through unixODBC, connects
// with the connection string it is given, runs SELECT 1, reads the value and disconnects. It links
// nothing but the driver manager, so the CPU time of its process is the fixed cost an application
// pays for one value (the connect-cycle benchmark's "fixed" run starts it again and again).
//
//   corvalyn_odbc_one_value CONNECTION-STRING   (--none: start and end only)

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>

namespace
{
    bool Check(SQLRETURN in_rc, SQLSMALLINT in_type, SQLHANDLE in_handle, const char* in_what)
    {
        if (SQL_SUCCEEDED(in_rc))
        {
            return true;
        }
        SQLCHAR state[6] = {};
        SQLCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(in_type, in_handle, 1, state, &native, text, sizeof text, &length);
        std::fprintf(stderr, "%s failed: [%s] %s\n", in_what, reinterpret_cast<char*>(state),
                     reinterpret_cast<char*>(text));
        return false;
    }
}

int main(int argc, char** argv)
{
    if ((argc < 2) || (0 == std::strcmp(argv[1], "--none")))
    {
        return (argc < 2) ? 2 : 0;
    }
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    SQLCHAR sql[] = "SELECT 1";
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    const bool read =
        Check(SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR*>(argv[1]), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, connection, "SQLDriverConnect") &&
        Check(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_HANDLE_DBC, connection, "statement") &&
        Check(SQLExecDirect(statement, sql, SQL_NTS), SQL_HANDLE_STMT, statement, "SQLExecDirect") &&
        Check(SQLFetch(statement), SQL_HANDLE_STMT, statement, "SQLFetch") &&
        Check(SQLGetData(statement, 1, SQL_C_SBIGINT, &value, 0, &indicator), SQL_HANDLE_STMT, statement, "SQLGetData");
    if (SQL_NULL_HSTMT != statement)
    {
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
    }
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return (read && (1 == value)) ? 0 : 1;
}
