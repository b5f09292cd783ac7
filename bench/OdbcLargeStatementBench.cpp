// What logging costs an ODBC application that sends a large statement: through unixODBC and the
// Corvalyn driver against the emulator (in a child process), connect, run `SELECT LENGTH('…')` whose
// literal makes the statement N megabytes (default 10), fetch its one row and disconnect, at
// LogLevel 0 and at LogLevel 6 (every line masked and written), in a fresh process each, so that
// the figures are the case's own. With --threads, each number of threads is a case of its own: every
// thread sends the statement on a connection of its own, all threads at once.
//
// Printed per case and run: the CPU seconds of the call itself (SQLExecDirect, the thread's own
// CPU around it, summed over the threads: neither the start-up nor the connect is in it), the CPU
// seconds of the whole process (user and system), its peak resident set size and its resident set
// size after the disconnect; then per number of threads and driver the median call CPU of LogLevel
// 6 over that of LogLevel 0, and the same for the process.
//
//   corvalyn_odbc_large_statement_bench [megabytes] [runs] [--threads 1,8] [--driver label=path]...
//
// Every --driver (or DROVO_BENCH_DRIVER: a path, or label=path,label=path) runs every case; the
// drivers take turns case by case, in reverse order every other run, so that a change of the
// machine's load falls on all of them alike.

#include "OdbcBenchSupport.h"
#include "OdbcBenchDataSource.h"

#include <sql.h>
#include <sqlext.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    using DrovoBench::Check;

    struct Driver
    {
        std::string m_label;
        std::string m_path;
    };

    std::vector<std::string> SplitList(const std::string& in_list)
    {
        std::vector<std::string> items;
        std::size_t start = 0;
        while (start <= in_list.size())
        {
            const std::size_t end = std::min(in_list.find(',', start), in_list.size());
            if (end > start)
            {
                items.push_back(in_list.substr(start, end - start));
            }
            start = end + 1;
        }
        return items;
    }

    void AddDrivers(const std::string& in_list, std::vector<Driver>& io_drivers)
    {
        for (const std::string& each : SplitList(in_list))
        {
            const std::size_t equals = each.find('=');
            io_drivers.push_back((std::string::npos == equals)
                                     ? Driver{"driver" + std::to_string(io_drivers.size() + 1), each}
                                     : Driver{each.substr(0, equals), each.substr(equals + 1)});
        }
    }

    double ThreadCpuSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + (static_cast<double>(now.tv_nsec) / 1e9);
    }

    // One thread's session: connect, then (once every thread has connected) the statement, whose
    // call's CPU goes to out_callSeconds, its row and the disconnect.
    void RunSession(SQLHENV in_environment, const std::string& in_connection, const std::string& in_statement,
                    std::barrier<>& io_start, double& out_callSeconds)
    {
        SQLHDBC connection = SQL_NULL_HDBC;
        SQLHSTMT statement = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_DBC, in_environment, &connection);
        std::string text = in_connection;
        bool arrived = false;
        try
        {
            Check(SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, connection, "SQLDriverConnect");
            SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
            std::string sql = in_statement;
            io_start.arrive_and_wait();
            arrived = true;
            const double before = ThreadCpuSeconds();
            const SQLRETURN executed =
                SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size()));
            out_callSeconds = ThreadCpuSeconds() - before;
            Check(executed, SQL_HANDLE_STMT, statement, "SQLExecDirect");
            SQLBIGINT length = 0;
            Check(SQLFetch(statement), SQL_HANDLE_STMT, statement, "SQLFetch");
            SQLGetData(statement, 1, SQL_C_SBIGINT, &length, 0, nullptr);
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
            SQLDisconnect(connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "%s\n", error.what());
            if (!arrived)
            {
                io_start.arrive_and_drop();
            }
            out_callSeconds = -1;
        }
    }

    // The child's work: in_threads sessions at once. Prints the call CPU of all threads together
    // and the resident set size after the disconnects.
    [[noreturn]] void RunStatement(const std::string& in_connection, const std::string& in_statement, int in_threads)
    {
        SQLHENV environment = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
        SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        std::vector<double> seconds(static_cast<std::size_t>(in_threads), 0.0);
        std::barrier start(in_threads);
        std::vector<std::thread> threads;
        for (int at = 0; at < in_threads; ++at)
        {
            threads.emplace_back(RunSession, environment, std::cref(in_connection), std::cref(in_statement),
                                 std::ref(start), std::ref(seconds[static_cast<std::size_t>(at)]));
        }
        double total = 0;
        bool failed = false;
        for (std::size_t at = 0; at < threads.size(); ++at)
        {
            threads[at].join();
            failed = failed || (seconds[at] < 0);
            total += seconds[at];
        }
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        std::printf("%.6f %ld\n", total, DrovoBench::ResidentKiB());
        std::fflush(stdout);
        _exit(failed ? 1 : 0);
    }

    struct StatementFigures
    {
        double m_callSeconds = 0;
        double m_cpuSeconds = 0;
        long m_peakKiB = 0;
        long m_endKiB = 0;
    };

    StatementFigures RunCase(const std::string& in_connection, const std::string& in_statement, int in_threads)
    {
        int output[2];
        if (0 != pipe(output))
        {
            throw std::runtime_error("pipe");
        }
        const pid_t child = fork();
        if (0 == child)
        {
            close(output[0]);
            dup2(output[1], STDOUT_FILENO);
            RunStatement(in_connection, in_statement, in_threads);
        }
        close(output[1]);
        std::string printed;
        char buffer[256];
        ssize_t count = 0;
        while ((count = read(output[0], buffer, sizeof buffer)) > 0)
        {
            printed.append(buffer, static_cast<std::size_t>(count));
        }
        close(output[0]);
        int status = 0;
        struct rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || (0 != WEXITSTATUS(status)))
        {
            throw std::runtime_error("the statement's process failed");
        }
        StatementFigures figures;
        figures.m_cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
        figures.m_peakKiB = usage.ru_maxrss;
        std::sscanf(printed.c_str(), "%lf %ld", &figures.m_callSeconds, &figures.m_endKiB);
        return figures;
    }

    double MedianOf(std::vector<double> in_values)
    {
        std::sort(in_values.begin(), in_values.end());
        return in_values[in_values.size() / 2];
    }
}

int main(int argc, char** argv)
{
    try
    {
        std::vector<std::string> positional;
        std::vector<int> threadCounts;
        std::vector<Driver> drivers;
        for (int at = 1; at < argc; ++at)
        {
            const std::string argument = argv[at];
            if ((("--threads" == argument) || ("--driver" == argument)) && (at + 1 < argc))
            {
                const std::string value = argv[++at];
                if ("--driver" == argument)
                {
                    AddDrivers(value, drivers);
                    continue;
                }
                for (const std::string& each : SplitList(value))
                {
                    threadCounts.push_back(std::max(1, std::atoi(each.c_str())));
                }
                continue;
            }
            positional.push_back(argument);
        }
        const long megabytes = (positional.size() > 0) ? std::strtol(positional[0].c_str(), nullptr, 10) : 10;
        const long runs = (positional.size() > 1) ? std::max(1L, std::strtol(positional[1].c_str(), nullptr, 10)) : 3;
        if (threadCounts.empty())
        {
            threadCounts.push_back(1);
        }
        if (drivers.empty())
        {
            const char* other = std::getenv("DROVO_BENCH_DRIVER");
            AddDrivers(((nullptr != other) && ('\0' != *other)) ? other : "this=" DROVO_CORVALYN_LIBRARY, drivers);
        }
        DrovoBench::EmulatorProcess emulator;
        const std::string folder = "/tmp/drovo-large-statement-" + std::to_string(getpid());
        DrovoBench::RegisterBenchDataSource(folder, "StatementDsn", emulator.m_settings);
        // Words and numbers, as the text of a statement holds them.
        std::string literal;
        while (literal.size() < static_cast<std::size_t>(megabytes) * 1000 * 1000)
        {
            literal += "lorem ipsum 12345 dolor_sit amet 3.14159 consectetur ";
        }
        const std::string statement = "SELECT LENGTH('" + literal + "') AS n";
        // By threads, driver and level: the call CPU and the process CPU of each run.
        std::map<std::tuple<int, std::size_t, int>, std::pair<std::vector<double>, std::vector<double>>> figures;
        for (long run = 0; run < runs; ++run)
        {
            for (const int threads : threadCounts)
            {
                for (const int level : {0, 6})
                {
                    for (std::size_t turn = 0; turn < drivers.size(); ++turn)
                    {
                        const std::size_t which = (0 == run % 2) ? turn : drivers.size() - 1 - turn;
                        const Driver& driver = drivers[which];
                        std::filesystem::create_directories(folder + "/logs");
                        const std::string connection = "Driver=" + driver.m_path + ";Catalog=demo-project;" +
                                                       emulator.m_settings + "LogLevel=" + std::to_string(level) +
                                                       ";LogPath=" + folder + "/logs;";
                        const StatementFigures each = RunCase(connection, statement, threads);
                        auto& kept = figures[{threads, which, level}];
                        kept.first.push_back(each.m_callSeconds);
                        kept.second.push_back(each.m_cpuSeconds);
                        std::printf("%-8s threads %d  LogLevel %d  run %ld  call CPU %.2f s  process CPU %.2f s  "
                                    "peak RSS %ld MiB  RSS after disconnect %ld MiB\n",
                                    driver.m_label.c_str(), threads, level, run + 1, each.m_callSeconds,
                                    each.m_cpuSeconds, each.m_peakKiB / 1024, each.m_endKiB / 1024);
                        std::fflush(stdout);
                        std::filesystem::remove_all(folder + "/logs");
                    }
                }
            }
        }
        for (const int threads : threadCounts)
        {
            for (std::size_t which = 0; which < drivers.size(); ++which)
            {
                const auto& off = figures[{threads, which, 0}];
                const auto& on = figures[{threads, which, 6}];
                std::printf("%-8s %ld MB statement, %d thread(s): median call CPU %.2f s at LogLevel 0, %.2f s at "
                            "LogLevel 6: %.2fx; process CPU %.2f s, %.2f s: %.2fx\n",
                            drivers[which].m_label.c_str(), megabytes, threads, MedianOf(off.first),
                            MedianOf(on.first), MedianOf(on.first) / MedianOf(off.first), MedianOf(off.second),
                            MedianOf(on.second), MedianOf(on.second) / MedianOf(off.second));
            }
        }
        std::filesystem::remove_all(folder);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
