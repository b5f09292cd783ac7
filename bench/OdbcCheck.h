// What benchmark programs that call ODBC share, with nothing beyond the driver manager: a check that
// turns a failed call into an exception carrying the handle's first diagnostic, and a session.
#ifndef DROVO_BENCH_ODBCCHECK_H
#define DROVO_BENCH_ODBCCHECK_H

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace DrovoBench
{
    inline void Check(SQLRETURN in_rc, SQLSMALLINT in_type, SQLHANDLE in_handle, const char* in_what)
    {
        if (SQL_SUCCEEDED(in_rc))
        {
            return;
        }
        SQLCHAR state[6] = {};
        SQLCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(in_type, in_handle, 1, state, &native, text, sizeof text, &length);
        throw std::runtime_error(std::string(in_what) + " failed: [" + reinterpret_cast<char*>(state) + "] " +
                                 reinterpret_cast<char*>(text));
    }

    // An environment (ODBC 3), a connection made with a connection string, and one statement on
    // it; all freed (the connection closed) at the end of the scope.
    struct Session
    {
        SQLHENV m_environment = SQL_NULL_HENV;
        SQLHDBC m_connection = SQL_NULL_HDBC;
        SQLHSTMT m_statement = SQL_NULL_HSTMT;

        explicit Session(const std::string& in_connection)
        {
            SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment);
            SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection);
            std::vector<SQLCHAR> text(in_connection.begin(), in_connection.end());
            text.push_back(0);
            Check(SQLDriverConnect(m_connection, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, m_connection, "SQLDriverConnect");
            Check(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement), SQL_HANDLE_DBC, m_connection,
                  "statement");
        }

        ~Session()
        {
            SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
            SQLDisconnect(m_connection);
            SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
            SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
        }

        void Execute(const std::string& in_sql)
        {
            Check(SQLExecDirect(m_statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())), SQL_NTS),
                  SQL_HANDLE_STMT, m_statement, "SQLExecDirect");
        }

        // False at the end of the result.
        bool Fetch()
        {
            const SQLRETURN rc = SQLFetch(m_statement);
            if (SQL_NO_DATA == rc)
            {
                return false;
            }
            Check(rc, SQL_HANDLE_STMT, m_statement, "SQLFetch");
            return true;
        }

        void Bind(SQLUSMALLINT in_column, SQLSMALLINT in_type, void* out_values, SQLLEN in_width, SQLLEN* out_lengths)
        {
            Check(SQLBindCol(m_statement, in_column, in_type, out_values, in_width, out_lengths), SQL_HANDLE_STMT,
                  m_statement, "SQLBindCol");
        }

        void SetRowset(SQLULEN in_size, SQLULEN* out_fetched)
        {
            Check(SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
                  SQL_HANDLE_STMT, m_statement, "SQL_ATTR_ROW_BIND_TYPE");
            Check(SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(in_size), 0),
                  SQL_HANDLE_STMT, m_statement, "SQL_ATTR_ROW_ARRAY_SIZE");
            Check(SQLSetStmtAttr(m_statement, SQL_ATTR_ROWS_FETCHED_PTR, out_fetched, 0), SQL_HANDLE_STMT, m_statement,
                  "SQL_ATTR_ROWS_FETCHED_PTR");
        }
    };
}

#endif
