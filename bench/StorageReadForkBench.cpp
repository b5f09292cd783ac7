// What an application sees of a large result read in a child of fork against the same read in its
// parent: `SELECT * FROM bench.rows_<N>` (INT64, FLOAT64, STRING, DATE, TIMESTAMP, NUMERIC) through
// the unixODBC driver manager and the Corvalyn driver library, over the storage read API, timed from
// SQLExecDirect to the last SQLFetch, every column bound as text (SQLBindCol, SQL_C_CHAR) and
// fetched a row at a time, as most applications read.
//
// The parent has read a result before (the module is loaded and gRPC runs); each of its measured
// reads is on a new connection, as each child's is. The child is forked from that parent, connects
// (not timed) and reads: its driver cannot use the gRPC it inherited, so its first large result
// starts its helper process, and that start is inside the child's time, as an application meets it.
// Parent and child rounds take turns, so that a busy machine weighs on both alike.
//
// Printed per round: rows/s of the parent and of the child, the child's against its parent's of the
// same round, and CPU in the kernel's own accounting (nanoseconds, not clock ticks): the parent's
// (its gRPC threads included), the child's, and its helper's, which the child reads through the
// helper's CPU-time clock just before it lets the helper go; the helper's is whole, its start
// included. Then the medians, with the least and most. The emulator runs in a process of its own, so
// that no side's CPU counts its work.
//
//   drovo_storage_fork_bench [--rows N] [--rounds N]
// Run it on a Release build without sanitizers (-DDROVO_BUILD_BENCHMARKS=ON), pinned apart from other
// work, e.g. taskset -c 4-7; a quiet machine gives the figure that counts.
#include "OdbcBenchSupport.h"
#include "TestSupport/ProcessTable.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr SQLUSMALLINT COLUMNS = 6;
    constexpr SQLLEN TEXT_WIDTH = 64;

    double CpuSecondsOf(const rusage& in_usage)
    {
        return static_cast<double>(in_usage.ru_utime.tv_sec + in_usage.ru_stime.tv_sec) +
               static_cast<double>(in_usage.ru_utime.tv_usec + in_usage.ru_stime.tv_usec) / 1e6;
    }

    double OwnCpuSeconds()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return CpuSecondsOf(usage);
    }

    // The CPU time of in_process so far, through its CPU-time clock (nanoseconds); -1 when it
    // cannot be read.
    double CpuSecondsOfProcess(pid_t in_process)
    {
        clockid_t clock = 0;
        timespec now{};
        if ((0 != clock_getcpuclockid(in_process, &clock)) || (0 != clock_gettime(clock, &now)))
        {
            return -1.0;
        }
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    // The helper process that serves this reader: a process of the helper program among the
    // children of the children of in_parent (its broker's), one reader at a time. 0 when none.
    pid_t HelperOf(pid_t in_parent)
    {
        for (const pid_t child : DrovoTest::ChildrenOf(in_parent))
        {
            for (const pid_t grandchild : DrovoTest::ChildrenOf(child))
            {
                if (DrovoTest::IsHelperProgram(grandchild))
                {
                    return grandchild;
                }
            }
        }
        return 0;
    }

    struct Reading
    {
        double m_seconds = 0.0;
        double m_cpu = 0.0;
        double m_helperCpu = -1.0;
        long long m_rows = 0;
    };

    // Connects with in_connection and reads in_sql to its last row: the time and CPU from
    // SQLExecDirect on. With in_parent, the helper that served the read is looked up under it and
    // its CPU read before the connection lets it go.
    Reading ReadOnce(const std::string& in_connection, const std::string& in_sql, pid_t in_parent)
    {
        using DrovoBench::Check;
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        std::vector<SQLCHAR> text(in_connection.begin(), in_connection.end());
        text.push_back(0);
        Check(SQLDriverConnect(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "statement");
        char values[COLUMNS][TEXT_WIDTH];
        SQLLEN lengths[COLUMNS];
        Reading reading;
        const double cpu = OwnCpuSeconds();
        const auto start = Clock::now();
        Check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())), SQL_NTS),
              SQL_HANDLE_STMT, stmt, "SQLExecDirect");
        for (SQLUSMALLINT column = 1; column <= COLUMNS; ++column)
        {
            Check(SQLBindCol(stmt, column, SQL_C_CHAR, values[column - 1], TEXT_WIDTH, &lengths[column - 1]),
                  SQL_HANDLE_STMT, stmt, "SQLBindCol");
        }
        for (SQLRETURN rc = SQLFetch(stmt); SQL_NO_DATA != rc; rc = SQLFetch(stmt))
        {
            Check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
            ++reading.m_rows;
        }
        reading.m_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        reading.m_cpu = OwnCpuSeconds() - cpu;
        if (0 != in_parent)
        {
            const pid_t helper = HelperOf(in_parent);
            reading.m_helperCpu = (0 == helper) ? -1.0 : CpuSecondsOfProcess(helper);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return reading;
    }

    // A child of fork of this process reads once; its figures, or rows -1 when it failed.
    Reading ReadInChild(const std::string& in_connection, const std::string& in_sql)
    {
        int report[2];
        if (0 != pipe(report))
        {
            throw std::runtime_error("pipe");
        }
        const pid_t parent = getpid();
        std::fflush(stdout);
        const pid_t child = fork();
        if (0 == child)
        {
            close(report[0]);
            Reading reading;
            try
            {
                reading = ReadOnce(in_connection, in_sql, parent);
            }
            catch (const std::exception& in_error)
            {
                std::fprintf(stderr, "the child's read failed: %s\n", in_error.what());
                reading.m_rows = -1;
            }
            (void)!write(report[1], &reading, sizeof(reading));
            // As a worker of a pool ends: the driver's state is left as it is.
            std::_Exit(0);
        }
        close(report[1]);
        Reading reading;
        reading.m_rows = -1;
        if (sizeof(reading) != read(report[0], &reading, sizeof(reading)))
        {
            reading.m_rows = -1;
        }
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return reading;
    }

    struct Spread
    {
        double m_median;
        double m_least;
        double m_most;
    };

    Spread SpreadOf(std::vector<double> in_values)
    {
        std::sort(in_values.begin(), in_values.end());
        const std::size_t n = in_values.size();
        const double median = (0 == n % 2) ? (in_values[n / 2 - 1] + in_values[n / 2]) / 2 : in_values[n / 2];
        return {median, in_values.front(), in_values.back()};
    }

    long long CountOf(const char* in_text)
    {
        char* end = nullptr;
        double value = std::strtod(in_text, &end);
        if (('k' == *end) || ('K' == *end))
        {
            value *= 1e3;
        }
        else if (('m' == *end) || ('M' == *end))
        {
            value *= 1e6;
        }
        return static_cast<long long>(value);
    }
}

int main(int argc, char** argv)
{
    long long rows = 300000;
    int rounds = 10;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (0 == std::strcmp("--rows", argv[i]))
        {
            rows = CountOf(argv[i + 1]);
        }
        else if (0 == std::strcmp("--rounds", argv[i]))
        {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        }
        else
        {
            std::fprintf(stderr, "usage: drovo_storage_fork_bench [--rows N] [--rounds N]\n");
            return 2;
        }
    }
    try
    {
        // Before anything else: the emulator shares nothing with the readers.
        DrovoBench::EmulatorProcess emulator;
        const std::string connection = std::string("Driver=") + DROVO_CORVALYN_LIBRARY +
                                       ";Catalog=demo-project;" + emulator.m_settings;
        const std::string sql = "SELECT * FROM `demo-project.bench.rows_" + std::to_string(rows) + "`";
        // The parent's gRPC runs, as it does in an application that forks its workers after it read.
        if (ReadOnce(connection, sql, 0).m_rows != rows)
        {
            throw std::runtime_error("the parent's first read came short");
        }
        std::printf("%lld rows, %d rounds; from SQLExecDirect to the last row, columns bound as text\n", rows, rounds);
        std::printf("%5s %14s %14s %7s %11s %11s %11s\n", "round", "parent rows/s", "child rows/s", "ratio",
                    "parent cpu", "child cpu", "helper cpu");
        std::vector<double> parentRates;
        std::vector<double> childRates;
        std::vector<double> ratios;
        std::vector<double> parentCpu;
        std::vector<double> childCpu;
        std::vector<double> helperCpu;
        for (int round = 0; round < rounds; ++round)
        {
            // Turns: every other round the child reads first.
            Reading parent;
            Reading child;
            if (0 == round % 2)
            {
                parent = ReadOnce(connection, sql, 0);
                child = ReadInChild(connection, sql);
            }
            else
            {
                child = ReadInChild(connection, sql);
                parent = ReadOnce(connection, sql, 0);
            }
            if ((parent.m_rows != rows) || (child.m_rows != rows))
            {
                throw std::runtime_error("a read came short in round " + std::to_string(round + 1));
            }
            parentRates.push_back(static_cast<double>(rows) / parent.m_seconds);
            childRates.push_back(static_cast<double>(rows) / child.m_seconds);
            ratios.push_back(childRates.back() / parentRates.back());
            parentCpu.push_back(parent.m_cpu * 1e3);
            childCpu.push_back(child.m_cpu * 1e3);
            helperCpu.push_back(child.m_helperCpu * 1e3);
            std::printf("%5d %14.0f %14.0f %7.3f %8.1f ms %8.1f ms %8.1f ms\n", round + 1, parentRates.back(),
                        childRates.back(), ratios.back(), parentCpu.back(), childCpu.back(), helperCpu.back());
            std::fflush(stdout);
        }
        const auto show = [](const char* in_name, const std::vector<double>& in_values, const char* in_format)
        {
            const Spread spread = SpreadOf(in_values);
            std::printf("%-30s", in_name);
            std::printf(in_format, spread.m_median, spread.m_least, spread.m_most);
            std::printf("\n");
        };
        std::printf("\nmedian (least-most) of %d rounds\n", rounds);
        show("parent rows/s", parentRates, "%.0f (%.0f-%.0f)");
        show("child rows/s", childRates, "%.0f (%.0f-%.0f)");
        show("child / parent, by round", ratios, "%.3f (%.3f-%.3f)");
        show("parent CPU ms", parentCpu, "%.1f (%.1f-%.1f)");
        show("child CPU ms", childCpu, "%.1f (%.1f-%.1f)");
        show("helper CPU ms (its start in)", helperCpu, "%.1f (%.1f-%.1f)");
    }
    catch (const std::exception& in_error)
    {
        std::fprintf(stderr, "drovo_storage_fork_bench: %s\n", in_error.what());
        return 1;
    }
    return 0;
}
