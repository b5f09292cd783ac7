// Whether connecting again and again costs memory, through unixODBC and the Corvalyn driver against
// the emulator (in a child process), with a data source of a private odbc.ini (the driver reads its
// section and the "ODBC" section on every connect): connects, runs nothing and disconnects, N times
// (default 20000) in one process. Printed: the resident set size before the first connect, every
// N/10 cycles and at the end, with its growth per cycle after the first tenth (allocator and
// connection pool warm); every N/10 cycles also the allocator's own account of the heap (in use, and
// taken from the system): a leak grows the first, fragmentation only the second. The fixed cost of
// a process and the time to the first row are cases of the fetch benchmark (OdbcFetchBench.cpp).
//
//   corvalyn_odbc_connect_cycle_bench [N]
//
// DROVO_BENCH_DRIVER, when set, names the driver library to load instead of the one built here.

#include "OdbcBenchSupport.h"
#include "OdbcBenchDataSource.h"

#include <sql.h>
#include <sqlext.h>

#include <malloc.h>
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
    using DrovoBench::ResidentKiB;

    // The bytes of live blocks, and what the allocator took from the system for them (the main
    // arena, mapped blocks included).
    void PrintHeap()
    {
        const struct mallinfo2 heap = mallinfo2();
        std::printf("  heap in use %zu KiB of %zu KiB", (heap.uordblks + heap.hblkhd) / 1024,
                    (heap.arena + heap.hblkhd) / 1024);
    }

    std::string RegisterDataSource(const std::string& in_settings)
    {
        return DrovoBench::RegisterBenchDataSource("/tmp/drovo-connect-cycle-" + std::to_string(getpid()), "CycleDsn",
                                                   in_settings);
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
}

int main(int argc, char** argv)
{
    try
    {
        DrovoBench::EmulatorProcess emulator;
        const std::string folder = RegisterDataSource(emulator.m_settings);
        const int result = Cycles((argc > 1) ? std::strtol(argv[1], nullptr, 10) : 20000);
        std::filesystem::remove_all(folder);
        return result;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
