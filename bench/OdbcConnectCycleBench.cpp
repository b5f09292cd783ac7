// What connecting costs and how soon rows come, through unixODBC and the Corvalyn driver against
// the emulator (in a child process), with a data source of a private odbc.ini (the driver reads its
// section and the "ODBC" section on every connect):
//
//   corvalyn_odbc_connect_cycle_bench [N]
//       connects, runs nothing and disconnects, N times (default 20000) in one process: the
//       resident set size before the first connect, every N/10 cycles and at the end, with its
//       growth per cycle after the first tenth (allocator and connection pool warm); every N/10
//       cycles also the allocator's own account of the heap (in use, and taken from the system):
//       a leak grows the first, fragmentation only the second.
//   corvalyn_odbc_connect_cycle_bench fixed [RUNS]
//       the fixed cost of one process: RUNS fresh processes (default 7) of the one-value program
//       (OdbcOneValue.cpp) each load the driver, connect (service-account sign-in), run SELECT 1,
//       read its row and disconnect; the CPU time of each such process, beside that of the same
//       program when it only starts and ends.
//   corvalyn_odbc_connect_cycle_bench firstrow [RUNS] [ROWS] [rest|storage|both]
//       time to the first row: from the start of SQLExecDirect of `SELECT * FROM bench.rows_ROWS`
//       (default 1000000) to the return of the first SQLFetch, RUNS times (default 7) per road, the
//       roads interleaved, each run on a fresh connection; the rest of the result is not read.
//
// DROVO_BENCH_DRIVER, when set, names the driver library to load instead of the one built here.

#include "OdbcBenchSupport.h"
#include "TestSupport/OdbcInst.h"

#include <sql.h>
#include <sqlext.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using DrovoBench::Check;
    using Clock = std::chrono::steady_clock;

    long ResidentKiB()
    {
        std::ifstream statm("/proc/self/statm");
        long pages = 0;
        long resident = 0;
        statm >> pages >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }

    // The bytes of live blocks, and what the allocator took from the system for them (the main
    // arena, mapped blocks included).
    void PrintHeap()
    {
        const struct mallinfo2 heap = mallinfo2();
        std::printf("  heap in use %zu KiB of %zu KiB", (heap.uordblks + heap.hblkhd) / 1024,
                    (heap.arena + heap.hblkhd) / 1024);
    }

    // odbcinst.ini and odbc.ini in a private folder: the driver, and a data source whose section
    // holds the emulator's settings, one key a line. Child processes inherit the folder through
    // the environment.
    std::string RegisterDataSource(const std::string& in_settings)
    {
        const std::string folder = "/tmp/drovo-connect-cycle-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        // DROVO_BENCH_DRIVER names another build of the driver library, to compare two builds with
        // the same program and emulator.
        const char* other = std::getenv("DROVO_BENCH_DRIVER");
        const std::string driver = ((nullptr != other) && ('\0' != *other)) ? other : DROVO_CORVALYN_LIBRARY;
        std::ofstream(folder + "/odbcinst.ini") << "[Corvalyn]\nDriver = " << driver << "\n";
        std::ofstream dataSources(folder + "/odbc.ini");
        dataSources << "[ODBC]\nTrace = No\n\n[CycleDsn]\nDriver = Corvalyn\nCatalog = demo-project\n";
        dataSources << DrovoTest::OdbcIniLines(in_settings);
        dataSources.close();
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
        return folder;
    }

    struct Summary
    {
        double m_median = 0;
        double m_min = 0;
        double m_max = 0;
    };

    Summary Summarize(std::vector<double> in_values)
    {
        Summary summary;
        if (in_values.empty())
        {
            return summary;
        }
        std::sort(in_values.begin(), in_values.end());
        const std::size_t middle = in_values.size() / 2;
        summary.m_median = (0 == in_values.size() % 2) ? (in_values[middle - 1] + in_values[middle]) / 2
                                                       : in_values[middle];
        summary.m_min = in_values.front();
        summary.m_max = in_values.back();
        return summary;
    }

    void PrintSummary(const char* in_what, const std::vector<double>& in_values, const char* in_unit)
    {
        const Summary summary = Summarize(in_values);
        std::printf("%-28s median %7.2f %s  (min %.2f, max %.2f, %zu runs)\n", in_what, summary.m_median, in_unit,
                    summary.m_min, summary.m_max, in_values.size());
        std::fflush(stdout);
    }

    int Cycles(long in_cycles)
    {
        SQLHENV environment = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
        SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLCHAR text[] = "DSN=CycleDsn;";
        std::printf("start         RSS %ld KiB\n", ResidentKiB());
        const long step = std::max(1L, in_cycles / 10);
        long warm = 0;
        for (long cycle = 1; cycle <= in_cycles; ++cycle)
        {
            SQLHDBC connection = SQL_NULL_HDBC;
            SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
            Check(SQLDriverConnect(connection, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, connection, "SQLDriverConnect");
            SQLDisconnect(connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
            if (0 == cycle % step)
            {
                const long resident = ResidentKiB();
                warm = (step == cycle) ? resident : warm;
                std::printf("cycle %6ld  RSS %ld KiB", cycle, resident);
                PrintHeap();
                std::printf("\n");
                std::fflush(stdout);
            }
        }
        const long grown = ResidentKiB() - warm;
        const double perConnect = (in_cycles > step) ? 1024.0 * static_cast<double>(grown) /
                                                           static_cast<double>(in_cycles - step)
                                                     : 0.0;
        std::printf("RSS grew %ld KiB over %ld cycles after the first %ld: %.1f bytes a connect\n", grown,
                    in_cycles - step, step, perConnect);
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        return 0;
    }

    // Runs the one-value program (with in_argument); the CPU milliseconds its process used.
    double ChildCpuMs(const char* in_argument)
    {
        const pid_t child = fork();
        if (0 == child)
        {
            execl(DROVO_ONE_VALUE_PROGRAM, DROVO_ONE_VALUE_PROGRAM, in_argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if ((child < 0) || (wait4(child, &status, 0, &usage) != child) || !WIFEXITED(status) ||
            (0 != WEXITSTATUS(status)))
        {
            throw std::runtime_error(std::string("the child process ") + in_argument + " failed");
        }
        return 1e3 * static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }

    int FixedCost(int in_runs)
    {
        std::vector<double> empty;
        std::vector<double> oneValue;
        for (int run = 0; run < in_runs; ++run)
        {
            empty.push_back(ChildCpuMs("--none"));
            oneValue.push_back(ChildCpuMs("DSN=CycleDsn;"));
        }
        PrintSummary("process start and end only", empty, "ms CPU");
        PrintSummary("load+connect+SELECT 1+close", oneValue, "ms CPU");
        return 0;
    }

    // Milliseconds from the start of SQLExecDirect to the return of the first SQLFetch.
    double FirstRowMs(const std::string& in_connection, std::uint64_t in_rows)
    {
        const DrovoBench::Session session(in_connection);
        SQLHSTMT statement = session.m_statement;
        const std::string sql = "SELECT * FROM `demo-project.bench.rows_" + std::to_string(in_rows) + "`";
        const Clock::time_point start = Clock::now();
        Check(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
              SQL_HANDLE_STMT, statement, "SQLExecDirect");
        Check(SQLFetch(statement), SQL_HANDLE_STMT, statement, "SQLFetch");
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return milliseconds;
    }

    int FirstRow(int in_runs, std::uint64_t in_rows, const std::string& in_road)
    {
        const std::string base = "DSN=CycleDsn;";
        struct Road
        {
            const char* m_name;
            const char* m_settings;
            std::vector<double> m_figures;
        };
        // REST: an activation threshold no result reaches; storage: the default threshold.
        Road roads[] = {{"rest", "HTAPI_ActivationThreshold=1000000000;", {}}, {"storage", "", {}}};
        for (int run = 0; run < in_runs; ++run)
        {
            for (Road& road : roads)
            {
                if (("both" == in_road) || (road.m_name == in_road))
                {
                    road.m_figures.push_back(FirstRowMs(base + road.m_settings, in_rows));
                }
            }
        }
        for (const Road& road : roads)
        {
            if (!road.m_figures.empty())
            {
                PrintSummary((std::string("first row, ") + road.m_name).c_str(), road.m_figures, "ms");
            }
        }
        return 0;
    }
}

int main(int argc, char** argv)
{
    const std::string command = (argc > 1) ? argv[1] : "";
    try
    {
        DrovoBench::EmulatorProcess emulator;
        const std::string folder = RegisterDataSource(emulator.m_settings);
        int result = 0;
        if ("fixed" == command)
        {
            result = FixedCost((argc > 2) ? std::atoi(argv[2]) : 7);
        }
        else if ("firstrow" == command)
        {
            result = FirstRow((argc > 2) ? std::atoi(argv[2]) : 7,
                              (argc > 3) ? std::strtoull(argv[3], nullptr, 10) : 1000000,
                              (argc > 4) ? argv[4] : "both");
        }
        else
        {
            result = Cycles((argc > 1) ? std::strtol(argv[1], nullptr, 10) : 20000);
        }
        std::filesystem::remove_all(folder);
        return result;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
