// What masking the log lines of a large statement costs the call that sends it: through unixODBC
// and the Corvalyn driver against the emulator (in a child process), each thread connects once, then
// runs `SELECT LENGTH('…')` whose literal makes the statement 10 megabytes (DROVO_BENCH_MEGABYTES sets
// another size) again and again, at LogLevel 0 (nothing written) and at LogLevel 6 (every line that
// quotes the statement masked and written), on 1 and on 8 threads at once.
//
// The time of an iteration is the CPU the thread spent in SQLExecDirect alone (neither the connect
// nor the fetch); with 8 threads, the mean of the threads'. At the end, per number of threads, the
// call CPU at LogLevel 6 over that at LogLevel 0.
//
//   corvalyn_odbc_log_masking_bench [Google Benchmark options]
//
// DROVO_BENCH_DRIVER names another build of the driver library: the same program then measures that
// build, to compare two builds case by case.

#include "OdbcBenchDataSource.h"
#include "OdbcBenchSupport.h"
#include "OdbcCheck.h"

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
    struct MaskingBenchState
    {
        SQLHENV m_environment = SQL_NULL_HENV;
        std::string m_folder;
        std::string m_statement;
    };

    MaskingBenchState& TheState()
    {
        static MaskingBenchState state;
        return state;
    }

    double ThreadCpuSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + (static_cast<double>(now.tv_nsec) / 1e9);
    }

    void LargeStatement(benchmark::State& io_state)
    {
        const MaskingBenchState& shared = TheState();
        const auto level = io_state.range(0);
        const std::string logs = shared.m_folder + "/logs-" + std::to_string(level) + "-" +
                                 std::to_string(io_state.threads()) + "-" + std::to_string(io_state.thread_index());
        std::filesystem::create_directories(logs);
        const std::string connection =
            "DSN=MaskingDsn;LogLevel=" + std::to_string(level) + ";LogPath=" + logs + ";";
        SQLHDBC handle = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_DBC, shared.m_environment, &handle);
        SQLHSTMT statement = SQL_NULL_HSTMT;
        try
        {
            std::string text = connection;
            DrovoBench::Check(SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                              SQL_HANDLE_DBC, handle, "SQLDriverConnect");
            SQLAllocHandle(SQL_HANDLE_STMT, handle, &statement);
            std::string sql = shared.m_statement;
            for (auto _ : io_state)
            {
                const double before = ThreadCpuSeconds();
                const SQLRETURN executed = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(sql.data()),
                                                         static_cast<SQLINTEGER>(sql.size()));
                io_state.SetIterationTime(ThreadCpuSeconds() - before);
                DrovoBench::Check(executed, SQL_HANDLE_STMT, statement, "SQLExecDirect");
                SQLBIGINT length = 0;
                DrovoBench::Check(SQLFetch(statement), SQL_HANDLE_STMT, statement, "SQLFetch");
                SQLGetData(statement, 1, SQL_C_SBIGINT, &length, 0, nullptr);
                SQLFreeStmt(statement, SQL_CLOSE);
                benchmark::DoNotOptimize(length);
            }
        }
        catch (const std::exception& error)
        {
            io_state.SkipWithError(error.what());
        }
        if (SQL_NULL_HSTMT != statement)
        {
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
        }
        SQLDisconnect(handle);
        SQLFreeHandle(SQL_HANDLE_DBC, handle);
        std::filesystem::remove_all(logs);
    }

    // Each statement takes a good part of a second: a few iterations are enough, and the log of
    // each case stays small.
    BENCHMARK(LargeStatement)
        ->ArgName("LogLevel")
        ->Arg(0)
        ->Arg(6)
        ->Threads(1)
        ->Threads(8)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

    // The console's lines, and the mean call CPU of each case for the ratios at the end.
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns(const std::vector<Run>& in_runs) override
        {
            ConsoleReporter::ReportRuns(in_runs);
            for (const Run& run : in_runs)
            {
                if (run.error_occurred || (run.run_type != Run::RT_Iteration))
                {
                    continue;
                }
                const bool logged = (std::string::npos != run.run_name.args.find("LogLevel:6"));
                auto& sums = m_seconds[{run.threads, logged}];
                // The manual time of a case of several threads comes divided by their number.
                sums.first += run.GetAdjustedRealTime() * static_cast<double>(run.threads);
                sums.second += 1;
            }
        }

        void PrintRatios() const
        {
            for (const auto& [key, sums] : m_seconds)
            {
                const auto off = m_seconds.find({key.first, false});
                if (!key.second || (m_seconds.end() == off))
                {
                    continue;
                }
                const double logged = sums.first / sums.second;
                const double unlogged = off->second.first / off->second.second;
                std::printf("%lld thread(s): call CPU %.1f ms at LogLevel 0, %.1f ms at LogLevel 6: %.2fx\n",
                            static_cast<long long>(key.first), unlogged, logged, logged / unlogged);
            }
        }

    private:
        std::map<std::pair<std::int64_t, bool>, std::pair<double, int>> m_seconds;
    };
}

int main(int argc, char** argv)
{
    try
    {
        benchmark::Initialize(&argc, argv);
        // Before any thread: the emulator runs in a child of fork.
        DrovoBench::EmulatorProcess emulator;
        MaskingBenchState& state = TheState();
        state.m_folder = "/tmp/drovo-log-masking-" + std::to_string(getpid());
        DrovoBench::RegisterBenchDataSource(state.m_folder, "MaskingDsn", emulator.m_settings);
        const char* size = std::getenv("DROVO_BENCH_MEGABYTES");
        const long megabytes = (nullptr != size) ? std::max(1L, std::strtol(size, nullptr, 10)) : 10;
        // Words and numbers, as the text of a statement holds them.
        std::string literal;
        while (literal.size() < static_cast<std::size_t>(megabytes) * 1000 * 1000)
        {
            literal += "lorem ipsum 12345 dolor_sit amet 3.14159 consectetur ";
        }
        state.m_statement = "SELECT LENGTH('" + literal + "') AS n";
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &state.m_environment);
        SQLSetEnvAttr(state.m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintRatios();
        SQLFreeHandle(SQL_HANDLE_ENV, state.m_environment);
        std::filesystem::remove_all(state.m_folder);
        benchmark::Shutdown();
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
