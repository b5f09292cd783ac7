// What logging costs an ODBC application that sends a large statement: through unixODBC and the
// Corvalyn driver against the emulator (in a child process), connect, run `SELECT LENGTH('…')` whose
// literal makes the statement N megabytes (default 10), fetch its one row and disconnect, once at
// LogLevel 0 and once at LogLevel 6 (every line masked and written), in a fresh process each, so
// that the figures are the case's own. Printed per case and run: the CPU seconds of the process
// (user and system), its peak resident set size and its resident set size after the disconnect;
// then the median CPU of LogLevel 6 over that of LogLevel 0.
//
//   corvalyn_odbc_large_statement_bench [megabytes] [runs]
//
// DROVO_BENCH_DRIVER, when set, names the driver library to load instead of the one built here.

#include "OdbcBenchSupport.h"
#include "OdbcBenchDataSource.h"

#include <sql.h>
#include <sqlext.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using DrovoBench::Check;

    std::string RegisterStatementDataSource(const std::string& in_settings)
    {
        const std::string folder = "/tmp/drovo-large-statement-" + std::to_string(getpid());
        std::filesystem::create_directories(folder + "/logs");
        return DrovoBench::RegisterBenchDataSource(folder, "StatementDsn", in_settings);
    }

    // The child's work: one connect, the statement, its row, the disconnect. Prints the resident
    // set size after the disconnect.
    [[noreturn]] void RunStatement(const std::string& in_connection, const std::string& in_statement)
    {
        try
        {
            SQLHENV environment = SQL_NULL_HENV;
            SQLHDBC connection = SQL_NULL_HDBC;
            SQLHSTMT statement = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
            SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
            std::string text = in_connection;
            Check(SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, connection, "SQLDriverConnect");
            SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
            std::string sql = in_statement;
            Check(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size())),
                  SQL_HANDLE_STMT, statement, "SQLExecDirect");
            SQLBIGINT length = 0;
            Check(SQLFetch(statement), SQL_HANDLE_STMT, statement, "SQLFetch");
            SQLGetData(statement, 1, SQL_C_SBIGINT, &length, 0, nullptr);
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
            SQLDisconnect(connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
            std::printf("%lld %ld\n", static_cast<long long>(length), DrovoBench::ResidentKiB());
            std::fflush(stdout);
            _exit(0);
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "%s\n", error.what());
            _exit(1);
        }
    }

    struct StatementFigures
    {
        double m_cpuSeconds = 0;
        long m_peakKiB = 0;
        long m_endKiB = 0;
    };

    StatementFigures RunCase(const std::string& in_connection, const std::string& in_statement)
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
            RunStatement(in_connection, in_statement);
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
        long long length = 0;
        std::sscanf(printed.c_str(), "%lld %ld", &length, &figures.m_endKiB);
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
        const long megabytes = (argc > 1) ? std::strtol(argv[1], nullptr, 10) : 10;
        const long runs = (argc > 2) ? std::max(1L, std::strtol(argv[2], nullptr, 10)) : 3;
        DrovoBench::EmulatorProcess emulator;
        const std::string folder = RegisterStatementDataSource(emulator.m_settings);
        // Words and numbers, as the text of a statement holds them.
        std::string literal;
        while (literal.size() < static_cast<std::size_t>(megabytes) * 1000 * 1000)
        {
            literal += "lorem ipsum 12345 dolor_sit amet 3.14159 consectetur ";
        }
        const std::string statement = "SELECT LENGTH('" + literal + "') AS n";
        std::vector<double> cpu[2];
        for (long run = 0; run < runs; ++run)
        {
            for (const int level : {0, 6})
            {
                const std::string connection = "DSN=StatementDsn;LogLevel=" + std::to_string(level) +
                                               ";LogPath=" + folder + "/logs;";
                const StatementFigures figures = RunCase(connection, statement);
                cpu[(0 == level) ? 0 : 1].push_back(figures.m_cpuSeconds);
                std::printf("LogLevel %d  run %ld  CPU %.2f s  peak RSS %ld MiB  RSS after disconnect %ld MiB\n", level,
                            run + 1, figures.m_cpuSeconds, figures.m_peakKiB / 1024, figures.m_endKiB / 1024);
                std::fflush(stdout);
                std::filesystem::remove_all(folder + "/logs");
                std::filesystem::create_directories(folder + "/logs");
            }
        }
        std::printf("%ld MB statement: median CPU %.2f s at LogLevel 0, %.2f s at LogLevel 6: %.2fx\n", megabytes,
                    MedianOf(cpu[0]), MedianOf(cpu[1]), MedianOf(cpu[1]) / MedianOf(cpu[0]));
        std::filesystem::remove_all(folder);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
