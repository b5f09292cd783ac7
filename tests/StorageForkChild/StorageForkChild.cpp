// The process that reads over the storage read API and then forks, for StorageReadForkEndToEndTest:
// a program of its own, so that each fork copies the driver and gRPC and little else, while the
// emulator answers from the test's process. The parent reads a large result through the unixODBC
// driver manager, then either frees every handle, keeps its connection with a result half read, or
// keeps a thread inside a fetch that the emulator leaves waiting on its row stream; or
// ("rest-only") it reads that result over REST pages and frees its handles, without gRPC. It forks at
// once, or later: after it has read a result over REST pages to its end and ten seconds have passed
// (gRPC's threads have gone idle by then; children forked so waited for ever in their first call,
// while children forked at once crashed). Every child connects anew and reads a large result; the
// first child also forks a grandchild, which does the same.
// Children are waited for with a bound that only detects one that hangs. The parent then reads on:
// the rest of its half-read result, and a large result on a new connection.
//
// With "exit" for the handles it only reads, frees its handles and exits, with the sanitizers' checks
// at exit.
//
// Usage: corvalyn_storage_fork_child <connection string> <freed|held|fetching|rest-only|exit> <at-once|later>
//        <children> [<rows of the large result: 1000 (default), 300000>]
// Standard output: "children forked=<n> hung=<n> failed=<n> in-sanitizer=<n>" and
// "parent failed=<n>". Why a read failed goes to standard error. Exit status: 0 when every child
// and every read of the parent succeeded (but children that wait for ever inside the sanitizer's
// runtime, which TestSupport/ChildProcess.h tells apart, so long as one child read); 1 otherwise;
// 2 when the run could not be set up.
#include "CorvalynLibrary/DriverSteps.h"
#include "TestSupport/ChildProcess.h"

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
    // Only detect a child that hangs, or a fetch that never starts.
    constexpr std::chrono::seconds CHILD_BOUND(120);
    constexpr std::chrono::seconds STEP_BOUND(120);
    std::int64_t LARGE_ROWS = 1000;
    std::string LARGE = "SELECT * FROM `demo-project.bench.rows_1000`";
    // How long "later" waits before it forks.
    constexpr std::chrono::seconds LATER(10);
    // Pages of 100 rows: a result of 1000 rows is large; of 150 rows in pages of 1000, small.
    constexpr const char* STORAGE_SETTINGS = "RowsFetchedPerBlock=100;";
    constexpr const char* REST_SETTINGS = "RowsFetchedPerBlock=1000;HTAPI_ActivationThreshold=1000000;";
    constexpr const char* SMALL = "SELECT * FROM `demo-project.bench.rows_150`";
    // The rows the half-read result and the waiting fetch take before the fork.
    constexpr std::int64_t HALF_READ = 100;

    [[noreturn]] void Fail(const char* in_what)
    {
        std::fprintf(stderr, "storage fork child: %s\n", in_what);
        std::fflush(stderr);
        std::_Exit(2);
    }

    SQLCHAR* Text(const std::string& in_text)
    {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text.c_str()));
    }

    void Report(const char* in_what, SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        SQLCHAR state[6] = {};
        SQLCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(in_type, in_handle, 1, state, &native, message, sizeof(message), &length);
        std::fprintf(stderr, "[%d] %s failed: %s %s\n", static_cast<int>(getpid()), in_what,
                     reinterpret_cast<char*>(state), reinterpret_cast<char*>(message));
        std::fflush(stderr);
    }

    // A connection of its own environment.
    struct Connection
    {
        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;

        bool Open(const std::string& in_connection)
        {
            if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)))
            {
                return false;
            }
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
            if (!SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr, Text(in_connection), SQL_NTS, nullptr, 0, nullptr,
                                                SQL_DRIVER_NOPROMPT)))
            {
                Report("SQLDriverConnect", SQL_HANDLE_DBC, m_dbc);
                return false;
            }
            return true;
        }

        void Close()
        {
            if (SQL_NULL_HDBC != m_dbc)
            {
                SQLDisconnect(m_dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
                m_dbc = SQL_NULL_HDBC;
            }
            if (SQL_NULL_HENV != m_env)
            {
                SQLFreeHandle(SQL_HANDLE_ENV, m_env);
                m_env = SQL_NULL_HENV;
            }
        }
    };

    // Fetches up to in_most rows (all when negative); the rows fetched, or -1 after a failure.
    std::int64_t FetchRows(SQLHSTMT in_stmt, std::int64_t in_most = -1)
    {
        std::int64_t rows = 0;
        while ((in_most < 0) || (rows < in_most))
        {
            const SQLRETURN fetched = SQLFetch(in_stmt);
            if (SQL_NO_DATA == fetched)
            {
                break;
            }
            if (!SQL_SUCCEEDED(fetched))
            {
                Report("SQLFetch", SQL_HANDLE_STMT, in_stmt);
                return -1;
            }
            ++rows;
        }
        return rows;
    }

    // Executes in_sql on a new statement of in_connection; null after a failure.
    SQLHSTMT Execute(const Connection& in_connection, const std::string& in_sql)
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, in_connection.m_dbc, &stmt);
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Text(in_sql), SQL_NTS)))
        {
            Report("SQLExecDirect", SQL_HANDLE_STMT, stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return SQL_NULL_HSTMT;
        }
        return stmt;
    }

    // Whether a new connection with in_connection read in_sql whole: in_rows rows.
    bool ReadWhole(const std::string& in_connection, const std::string& in_sql, std::int64_t in_rows)
    {
        Connection connection;
        bool read = false;
        if (connection.Open(in_connection))
        {
            if (const SQLHSTMT stmt = Execute(connection, in_sql))
            {
                const std::int64_t rows = FetchRows(stmt);
                read = (in_rows == rows);
                if (!read && (0 <= rows))
                {
                    std::fprintf(stderr, "[%d] read %lld rows of %lld\n", static_cast<int>(getpid()),
                                 static_cast<long long>(rows), static_cast<long long>(in_rows));
                }
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            }
        }
        connection.Close();
        return read;
    }

    // A child's life: its own read, and for the first child a grandchild that reads in turn.
    [[noreturn]] void RunChild(const std::string& in_storage, bool in_forkAgain)
    {
        bool passed = ReadWhole(in_storage, LARGE, LARGE_ROWS);
        if (in_forkAgain)
        {
            const pid_t grandchild = fork();
            if (0 == grandchild)
            {
                std::_Exit(ReadWhole(in_storage, LARGE, LARGE_ROWS) ? 0 : 1);
            }
            DrovoTest::ForkChildEnds ends;
            passed = (0 < grandchild) && ends.Wait(grandchild, CHILD_BOUND) && passed;
        }
        // The inherited handles and threads are the parent's: nothing of the process is run down.
        std::_Exit(passed ? 0 : 1);
    }

    using DriverFetchFunction = SQLRETURN (*)(SQLHSTMT);
}

int main(int argc, char** argv)
{
    if ((5 != argc) && (6 != argc))
    {
        Fail("usage: corvalyn_storage_fork_child <connection string> <freed|held|fetching|rest-only|exit> "
             "<at-once|later> <children>");
    }
    const std::string base = argv[1];
    const std::string handles = argv[2];
    const bool later = (std::string("later") == argv[3]);
    const int children = std::atoi(argv[4]);
    if (6 == argc)
    {
        LARGE_ROWS = std::atoll(argv[5]);
        LARGE = "SELECT * FROM `demo-project.bench.rows_" + std::to_string(LARGE_ROWS) + "`";
    }
    const std::string storage = base + STORAGE_SETTINGS;
    int parentFailed = 0;

    Connection first;
    // "rest-only": the parent reads over REST pages alone before the fork, and gRPC is not used.
    if (!first.Open(("rest-only" == handles) ? base + REST_SETTINGS : storage))
    {
        Fail("the parent could not connect");
    }
    SQLHSTMT firstRead = Execute(first, LARGE);
    if ((SQL_NULL_HSTMT == firstRead) || (LARGE_ROWS != FetchRows(firstRead)))
    {
        Fail("the parent's first read failed");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, firstRead);
    if ("exit" == handles)
    {
        // Only the read and the process's ordinary exit, where the leak check runs.
        first.Close();
        std::printf("parent failed=0\n");
        return 0;
    }

    SQLHSTMT held = SQL_NULL_HSTMT;
    std::thread fetcher;
    SQLRETURN fetched = SQL_SUCCESS;
    DrovoTest::DriverStepWatch cancelable("SetCancelable_SQLFetch");
    if (("freed" == handles) || ("rest-only" == handles))
    {
        first.Close();
    }
    else
    {
        held = Execute(first, LARGE);
        if ((SQL_NULL_HSTMT == held) || (HALF_READ != FetchRows(held, HALF_READ)))
        {
            Fail("the parent's half read failed");
        }
        if ("fetching" == handles)
        {
            // The driver's own SQLFetch on its own handle, as the driver manager would call it: the
            // free below comes from another thread while the fetch waits.
            void* library = dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
            const auto fetch =
                (nullptr == library) ? nullptr : reinterpret_cast<DriverFetchFunction>(dlsym(library, "SQLFetch"));
            SQLHANDLE driverStmt = SQL_NULL_HSTMT;
            if ((nullptr == fetch) ||
                !SQL_SUCCEEDED(SQLGetInfo(first.m_dbc, SQL_DRIVER_HSTMT, &(driverStmt = held), sizeof(driverStmt),
                                          nullptr)))
            {
                Fail("the driver's SQLFetch is not there");
            }
            fetcher = std::thread(
                [&, fetch, driverStmt]
                {
                    cancelable.Attach();
                    fetched = fetch(driverStmt);
                    cancelable.Detach();
                });
            if (!cancelable.WaitFor(STEP_BOUND))
            {
                Fail("the fetch never began");
            }
        }
    }
    if (later)
    {
        if (!ReadWhole(base + REST_SETTINGS, SMALL, 150))
        {
            Fail("the parent's read over REST failed");
        }
        std::this_thread::sleep_for(LATER);
    }

    pid_t forked[64] = {};
    const int count = std::min(children, 64);
    for (int index = 0; index < count; ++index)
    {
        forked[index] = fork();
        if (0 == forked[index])
        {
            RunChild(storage, 0 == index);
        }
    }
    DrovoTest::ForkChildEnds ends;
    int made = 0;
    for (int index = 0; index < count; ++index)
    {
        if (0 < forked[index])
        {
            ++made;
            ends.Wait(forked[index], CHILD_BOUND);
        }
    }

    if ("fetching" == handles)
    {
        // The parent's free ends its waiting fetch.
        SQLFreeHandle(SQL_HANDLE_STMT, held);
        held = SQL_NULL_HSTMT;
        fetcher.join();
        if (SQL_ERROR != fetched)
        {
            std::fprintf(stderr, "the waiting fetch answered %d\n", static_cast<int>(fetched));
            ++parentFailed;
        }
    }
    else if (SQL_NULL_HSTMT != held)
    {
        const std::int64_t rest = FetchRows(held);
        if (LARGE_ROWS - HALF_READ != rest)
        {
            std::fprintf(stderr, "the half-read result went on with %lld rows\n", static_cast<long long>(rest));
            ++parentFailed;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, held);
    }
    first.Close();
    parentFailed += ReadWhole(storage, LARGE, LARGE_ROWS) ? 0 : 1;

    std::printf("children forked=%d hung=%d failed=%d in-sanitizer=%d\nparent failed=%d\n", made, ends.m_hung,
                ends.m_failed, ends.m_inSanitizer, parentFailed);
    std::fflush(stdout);
    // A child that waits for ever inside the sanitizer's runtime (TestSupport/ChildProcess.h) is
    // counted on its own, not held against the driver, so long as another one read.
    return ((count == made) && (0 == ends.m_hung) && (0 == ends.m_failed) && (ends.m_inSanitizer < made) &&
            (0 == parentFailed))
               ? 0
               : 1;
}
