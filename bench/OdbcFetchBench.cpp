// How fast an ODBC application reads a large result through unixODBC and the Corvalyn driver:
// `SELECT * FROM bench.rows_<N>` (INT64, FLOAT64, STRING, DATE, TIMESTAMP, NUMERIC) from the
// emulator over TLS, read once with column-wise bound arrays of 1,000 rows and once row by row with
// SQLGetData. The emulator runs in a child process, so the CPU time and peak RSS printed are the
// client's alone (driver manager, driver and application). The road is the REST pages (an
// activation threshold no result reaches) or the storage read API (the default threshold: a result
// of more than three pages of 100,000 rows reads Avro row blocks over gRPC).
//
//   corvalyn_odbc_fetch_bench [N] [bound|getdata|both] [rest|storage|both]   (default: 1000000 both both)

#include "OdbcBenchSupport.h"

#include <sql.h>
#include <sqlext.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using DrovoBench::Check;
    using Clock = std::chrono::steady_clock;

    constexpr SQLULEN ROWSET = 1000;
    constexpr SQLLEN TEXT_WIDTH = 64;

    double Seconds(Clock::duration in_duration)
    {
        return std::chrono::duration<double>(in_duration).count();
    }

    double CpuSeconds()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    long PeakRssKiB()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    struct Figures
    {
        std::uint64_t m_rows = 0;
        double m_executeSeconds = 0;
        double m_firstRowSeconds = 0;
        double m_wallSeconds = 0;
        double m_cpuSeconds = 0;
    };

    // Column-wise arrays of ROWSET rows, one SQLFetch per rowset.
    void FetchBound(SQLHSTMT in_statement, Figures& io_figures, Clock::time_point in_executed)
    {
        std::vector<SQLBIGINT> ids(ROWSET);
        std::vector<double> values(ROWSET);
        std::vector<char> names(ROWSET * TEXT_WIDTH);
        std::vector<SQL_DATE_STRUCT> dates(ROWSET);
        std::vector<SQL_TIMESTAMP_STRUCT> stamps(ROWSET);
        std::vector<char> numerics(ROWSET * TEXT_WIDTH);
        std::vector<SQLLEN> indicators(ROWSET * 6);
        SQLULEN fetched = 0;
        Check(SQLSetStmtAttr(in_statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
              SQL_HANDLE_STMT, in_statement, "SQL_ATTR_ROW_BIND_TYPE");
        Check(SQLSetStmtAttr(in_statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(ROWSET), 0),
              SQL_HANDLE_STMT, in_statement, "SQL_ATTR_ROW_ARRAY_SIZE");
        Check(SQLSetStmtAttr(in_statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, in_statement,
              "SQL_ATTR_ROWS_FETCHED_PTR");
        SQLLEN* indicator = indicators.data();
        Check(SQLBindCol(in_statement, 1, SQL_C_SBIGINT, ids.data(), 0, indicator), SQL_HANDLE_STMT, in_statement, "bind 1");
        Check(SQLBindCol(in_statement, 2, SQL_C_DOUBLE, values.data(), 0, indicator + ROWSET), SQL_HANDLE_STMT,
              in_statement, "bind 2");
        Check(SQLBindCol(in_statement, 3, SQL_C_CHAR, names.data(), TEXT_WIDTH, indicator + 2 * ROWSET), SQL_HANDLE_STMT,
              in_statement, "bind 3");
        Check(SQLBindCol(in_statement, 4, SQL_C_TYPE_DATE, dates.data(), 0, indicator + 3 * ROWSET), SQL_HANDLE_STMT,
              in_statement, "bind 4");
        Check(SQLBindCol(in_statement, 5, SQL_C_TYPE_TIMESTAMP, stamps.data(), 0, indicator + 4 * ROWSET),
              SQL_HANDLE_STMT, in_statement, "bind 5");
        Check(SQLBindCol(in_statement, 6, SQL_C_CHAR, numerics.data(), TEXT_WIDTH, indicator + 5 * ROWSET),
              SQL_HANDLE_STMT, in_statement, "bind 6");
        std::int64_t checksum = 0;
        for (;;)
        {
            const SQLRETURN rc = SQLFetch(in_statement);
            if (SQL_NO_DATA == rc)
            {
                break;
            }
            Check(rc, SQL_HANDLE_STMT, in_statement, "SQLFetch");
            if (0 == io_figures.m_rows)
            {
                io_figures.m_firstRowSeconds = Seconds(Clock::now() - in_executed);
            }
            io_figures.m_rows += fetched;
            checksum += ids[fetched - 1];
        }
        std::printf("  (checksum %lld)\n", static_cast<long long>(checksum));
    }

    // One row per SQLFetch, every column through SQLGetData.
    void FetchGetData(SQLHSTMT in_statement, Figures& io_figures, Clock::time_point in_executed)
    {
        SQLBIGINT id = 0;
        double value = 0;
        char name[TEXT_WIDTH];
        SQL_DATE_STRUCT date{};
        SQL_TIMESTAMP_STRUCT stamp{};
        char numeric[TEXT_WIDTH];
        SQLLEN indicator = 0;
        std::int64_t checksum = 0;
        for (;;)
        {
            const SQLRETURN rc = SQLFetch(in_statement);
            if (SQL_NO_DATA == rc)
            {
                break;
            }
            Check(rc, SQL_HANDLE_STMT, in_statement, "SQLFetch");
            Check(SQLGetData(in_statement, 1, SQL_C_SBIGINT, &id, 0, &indicator), SQL_HANDLE_STMT, in_statement, "get 1");
            Check(SQLGetData(in_statement, 2, SQL_C_DOUBLE, &value, 0, &indicator), SQL_HANDLE_STMT, in_statement, "get 2");
            Check(SQLGetData(in_statement, 3, SQL_C_CHAR, name, sizeof name, &indicator), SQL_HANDLE_STMT, in_statement,
                  "get 3");
            Check(SQLGetData(in_statement, 4, SQL_C_TYPE_DATE, &date, 0, &indicator), SQL_HANDLE_STMT, in_statement,
                  "get 4");
            Check(SQLGetData(in_statement, 5, SQL_C_TYPE_TIMESTAMP, &stamp, 0, &indicator), SQL_HANDLE_STMT,
                  in_statement, "get 5");
            Check(SQLGetData(in_statement, 6, SQL_C_CHAR, numeric, sizeof numeric, &indicator), SQL_HANDLE_STMT,
                  in_statement, "get 6");
            if (0 == io_figures.m_rows)
            {
                io_figures.m_firstRowSeconds = Seconds(Clock::now() - in_executed);
            }
            ++io_figures.m_rows;
            checksum += id;
        }
        std::printf("  (checksum %lld)\n", static_cast<long long>(checksum));
    }

    Figures Run(const std::string& in_connection, std::uint64_t in_rows, bool in_bound)
    {
        SQLHENV environment = SQL_NULL_HENV;
        SQLHDBC connection = SQL_NULL_HDBC;
        SQLHSTMT statement = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
        SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
        std::vector<SQLCHAR> text(in_connection.begin(), in_connection.end());
        text.push_back(0);
        Check(SQLDriverConnect(connection, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, connection, "SQLDriverConnect");
        Check(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_HANDLE_DBC, connection, "statement");
        const std::string sql = "SELECT * FROM `demo-project.bench.rows_" + std::to_string(in_rows) + "`";
        Check(SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
              SQL_HANDLE_STMT, statement, "SQLPrepare");

        Figures figures;
        const double cpuBefore = CpuSeconds();
        const Clock::time_point start = Clock::now();
        Check(SQLExecute(statement), SQL_HANDLE_STMT, statement, "SQLExecute");
        const Clock::time_point executed = Clock::now();
        figures.m_executeSeconds = Seconds(executed - start);
        if (in_bound)
        {
            FetchBound(statement, figures, executed);
        }
        else
        {
            FetchGetData(statement, figures, executed);
        }
        figures.m_wallSeconds = Seconds(Clock::now() - start);
        figures.m_cpuSeconds = CpuSeconds() - cpuBefore;
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        SQLDisconnect(connection);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        return figures;
    }

    void Print(const char* in_mode, const Figures& in_figures)
    {
        const double millions = static_cast<double>(in_figures.m_rows) / 1e6;
        std::printf("%-16s rows %llu  wall %.3f s  %.0f rows/s  client CPU %.3f s per million rows  "
                    "SQLExecute %.1f ms  first row after SQLExecute %.1f ms  peak RSS %ld MiB\n",
                    in_mode, static_cast<unsigned long long>(in_figures.m_rows), in_figures.m_wallSeconds,
                    static_cast<double>(in_figures.m_rows) / in_figures.m_wallSeconds,
                    (millions > 0) ? in_figures.m_cpuSeconds / millions : 0.0, in_figures.m_executeSeconds * 1e3,
                    in_figures.m_firstRowSeconds * 1e3, PeakRssKiB() / 1024);
        std::fflush(stdout);
    }
}

int main(int argc, char** argv)
{
    const std::uint64_t rows = (argc > 1) ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::string mode = (argc > 2) ? argv[2] : "both";
    const std::string road = (argc > 3) ? argv[3] : "both";
    try
    {
        DrovoBench::EmulatorProcess emulator;
        const std::string base =
            std::string("Driver=") + DROVO_CORVALYN_LIBRARY + ";Catalog=demo-project;" + emulator.m_settings;
        struct Road
        {
            const char* name;
            const char* settings;
        };
        const Road roads[] = {{"rest", "HTAPI_ActivationThreshold=1000000000;"}, {"storage", ""}};
        for (const Road& each : roads)
        {
            if (("both" != road) && (each.name != road))
            {
                continue;
            }
            const std::string connection = base + each.settings;
            if (("both" == mode) || ("bound" == mode))
            {
                Print((std::string(each.name) + " bound").c_str(), Run(connection, rows, true));
            }
            if (("both" == mode) || ("getdata" == mode))
            {
                Print((std::string(each.name) + " getdata").c_str(), Run(connection, rows, false));
            }
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "corvalyn_odbc_fetch_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
