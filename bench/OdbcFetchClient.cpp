// One case of corvalyn_odbc_fetch_bench, run in a process of its own so that its figures (peak
// RSS, library loading) are an ODBC application's alone: this program links the driver manager
// and nothing else, and loads the driver through it.
//
//   corvalyn_odbc_fetch_client <a|b|c|d> <rows> <connection string> [threads]
//       reads bench.rows_<rows> in that mode (see OdbcFetchBench.cpp) and prints one line:
//       "figures <rows> <seconds from SQLExecDirect to the end> <CPU seconds meanwhile>
//        <seconds from SQLExecDirect to the first SQLFetch returning>"
//       With more than one thread, each thread connects on its own connection (all of them before
//       the clock starts), then all read the result at once: the figures are of all the rows read,
//       from the start to the last thread's end (the first row: the slowest thread's).
//   corvalyn_odbc_fetch_client f <connection string>
//       connects, runs SELECT 1, fetches its row and disconnects (the fixed cost of a session)
//   corvalyn_odbc_fetch_client idle
//       does nothing: the cost of a process that loads the same libraries
//
// Under callgrind (DROVO_BENCH_WRAP="valgrind --tool=callgrind ..."), a read dumps its counts right
// before SQLExecDirect and right after the last SQLFetch, so the second dump holds the fetch loop
// alone, all threads included (the pages and row blocks fetched ahead); outside valgrind the two
// requests are a few instructions.

#include "OdbcCheck.h"

#include <sql.h>
#include <sqlext.h>

#include <sys/resource.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(in_reason) ((void)(in_reason))
#endif

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using DrovoBench::Check;
    using Clock = std::chrono::steady_clock;

    constexpr SQLULEN ROWSET = 1000;
    constexpr SQLLEN TEXT_WIDTH = 80;
    constexpr int COLUMNS = 6;

    double Seconds(Clock::duration in_duration)
    {
        return std::chrono::duration<double>(in_duration).count();
    }

    double ProcessCpuSeconds()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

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

    // The buffers of modes a, b and d: column-wise arrays of `in_rowset` rows.
    struct BoundColumns
    {
        std::vector<char> m_text;
        std::vector<SQLBIGINT> m_ids;
        std::vector<double> m_values;
        std::vector<SQL_DATE_STRUCT> m_dates;
        std::vector<SQL_TIMESTAMP_STRUCT> m_stamps;
        std::vector<SQLLEN> m_lengths;
        SQLULEN m_fetched = 0;

        BoundColumns(Session& io_session, SQLULEN in_rowset, bool in_native)
            : m_text(in_rowset * TEXT_WIDTH * COLUMNS), m_ids(in_rowset), m_values(in_rowset), m_dates(in_rowset),
              m_stamps(in_rowset), m_lengths(in_rowset * COLUMNS)
        {
            io_session.SetRowset(in_rowset, &m_fetched);
            for (SQLUSMALLINT column = 1; column <= COLUMNS; ++column)
            {
                SQLLEN* lengths = m_lengths.data() + (column - 1) * in_rowset;
                char* text = m_text.data() + (column - 1) * in_rowset * TEXT_WIDTH;
                if (!in_native || (3 == column) || (6 == column))
                {
                    io_session.Bind(column, SQL_C_CHAR, text, TEXT_WIDTH, lengths);
                }
            }
            if (in_native)
            {
                io_session.Bind(1, SQL_C_SBIGINT, m_ids.data(), 0, m_lengths.data());
                io_session.Bind(2, SQL_C_DOUBLE, m_values.data(), 0, m_lengths.data() + in_rowset);
                io_session.Bind(4, SQL_C_TYPE_DATE, m_dates.data(), 0, m_lengths.data() + 3 * in_rowset);
                io_session.Bind(5, SQL_C_TYPE_TIMESTAMP, m_stamps.data(), 0, m_lengths.data() + 4 * in_rowset);
            }
        }
    };

    struct FetchFigures
    {
        std::uint64_t m_rows = 0;
        double m_wallSeconds = 0;
        double m_cpuSeconds = 0;
        double m_firstRowSeconds = 0;
    };

    // Executes the SELECT of bench.rows_<in_rows> and reads it in in_mode: the rows read, and in
    // out_firstRowSeconds the time from in_start to the first SQLFetch returning.
    std::uint64_t ReadResult(Session& io_session, std::uint64_t in_rows, char in_mode, Clock::time_point in_start,
                             double& out_firstRowSeconds)
    {
        std::optional<BoundColumns> bound;
        if ('c' != in_mode)
        {
            bound.emplace(io_session, (('b' == in_mode) || ('d' == in_mode)) ? ROWSET : 1, 'd' == in_mode);
        }
        const std::string sql = "SELECT * FROM `demo-project.bench.rows_" + std::to_string(in_rows) + "`";
        char cell[TEXT_WIDTH];
        SQLLEN length = 0;
        std::uint64_t rows = 0;
        io_session.Execute(sql);
        while (io_session.Fetch())
        {
            if (0 == rows)
            {
                out_firstRowSeconds = Seconds(Clock::now() - in_start);
            }
            if (!bound)
            {
                for (SQLUSMALLINT column = 1; column <= COLUMNS; ++column)
                {
                    Check(SQLGetData(io_session.m_statement, column, SQL_C_CHAR, cell, sizeof cell, &length),
                          SQL_HANDLE_STMT, io_session.m_statement, "SQLGetData");
                }
                ++rows;
            }
            else
            {
                rows += bound->m_fetched;
            }
        }
        if (rows != in_rows)
        {
            throw std::runtime_error("read " + std::to_string(rows) + " rows of " + std::to_string(in_rows));
        }
        return rows;
    }

    FetchFigures FetchAll(Session& io_session, std::uint64_t in_rows, char in_mode)
    {
        FetchFigures figures;
        const double cpuBefore = ProcessCpuSeconds();
        CALLGRIND_DUMP_STATS_AT("before the fetch loop");
        const Clock::time_point start = Clock::now();
        figures.m_rows = ReadResult(io_session, in_rows, in_mode, start, figures.m_firstRowSeconds);
        figures.m_wallSeconds = Seconds(Clock::now() - start);
        figures.m_cpuSeconds = ProcessCpuSeconds() - cpuBefore;
        CALLGRIND_DUMP_STATS_AT("the fetch loop");
        return figures;
    }

    // in_threads connections, each read by a thread of its own, all starting together.
    FetchFigures FetchInThreads(const std::string& in_connection, std::uint64_t in_rows, char in_mode,
                                int in_threads)
    {
        std::vector<std::unique_ptr<Session>> sessions;
        for (int thread = 0; thread < in_threads; ++thread)
        {
            sessions.push_back(std::make_unique<Session>(in_connection));
        }
        std::latch start(1);
        Clock::time_point startTime;
        std::vector<double> firstRows(static_cast<std::size_t>(in_threads), 0.0);
        std::vector<std::string> failures(static_cast<std::size_t>(in_threads));
        std::vector<std::thread> readers;
        for (int thread = 0; thread < in_threads; ++thread)
        {
            readers.emplace_back(
                [&, thread]
                {
                    const std::size_t at = static_cast<std::size_t>(thread);
                    start.wait();
                    try
                    {
                        ReadResult(*sessions[at], in_rows, in_mode, startTime, firstRows[at]);
                    }
                    catch (const std::exception& error)
                    {
                        failures[at] = error.what();
                    }
                });
        }
        FetchFigures figures;
        const double cpuBefore = ProcessCpuSeconds();
        CALLGRIND_DUMP_STATS_AT("before the fetch loop");
        startTime = Clock::now();
        start.count_down();
        for (std::thread& reader : readers)
        {
            reader.join();
        }
        figures.m_wallSeconds = Seconds(Clock::now() - startTime);
        figures.m_cpuSeconds = ProcessCpuSeconds() - cpuBefore;
        CALLGRIND_DUMP_STATS_AT("the fetch loop");
        for (const std::string& failure : failures)
        {
            if (!failure.empty())
            {
                throw std::runtime_error(failure);
            }
        }
        figures.m_rows = in_rows * static_cast<std::uint64_t>(in_threads);
        for (const double first : firstRows)
        {
            figures.m_firstRowSeconds = std::max(figures.m_firstRowSeconds, first);
        }
        return figures;
    }

    int Run(const std::vector<std::string>& in_arguments)
    {
        const std::string& what = in_arguments.at(0);
        if ("idle" == what)
        {
            return 0;
        }
        if ("f" == what)
        {
            Session session(in_arguments.at(1));
            session.Execute("SELECT 1");
            char cell[TEXT_WIDTH];
            SQLLEN length = 0;
            if (!session.Fetch())
            {
                throw std::runtime_error("SELECT 1 returned no row");
            }
            Check(SQLGetData(session.m_statement, 1, SQL_C_CHAR, cell, sizeof cell, &length), SQL_HANDLE_STMT,
                  session.m_statement, "SQLGetData");
            return 0;
        }
        const std::uint64_t rows = std::strtoull(in_arguments.at(1).c_str(), nullptr, 10);
        const int threads = (in_arguments.size() > 3) ? std::max(1, std::atoi(in_arguments.at(3).c_str())) : 1;
        FetchFigures figures;
        if (1 == threads)
        {
            Session session(in_arguments.at(2));
            figures = FetchAll(session, rows, what.at(0));
        }
        else
        {
            figures = FetchInThreads(in_arguments.at(2), rows, what.at(0), threads);
        }
        std::printf("figures %llu %.6f %.6f %.6f\n", static_cast<unsigned long long>(figures.m_rows),
                    figures.m_wallSeconds, figures.m_cpuSeconds, figures.m_firstRowSeconds);
        return 0;
    }
}

int main(int argc, char** argv)
{
    try
    {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "corvalyn_odbc_fetch_client: %s\n", error.what());
        return 1;
    }
}
