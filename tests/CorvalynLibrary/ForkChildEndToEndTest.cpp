// A child of fork that frees the handles it inherited while a thread of the parent is inside a
// fetch on them, through the unixODBC driver manager and the Corvalyn driver library against the
// emulator, on both roads of a result: REST pages and the storage read stream. The fetch waits on a
// silent peer (the emulator's fault), inside the driver where a close or a free could cancel it
// (the driver's step hook tells when); each child frees the statement, disconnects, frees the
// connection and the environment, and ends. The children are waited for with a bound that only
// detects one that hangs. The parent is unharmed: its own free then ends the fetch, and its
// connection runs the next query.
//
// The parent's fetch calls the driver's own SQLFetch (UnserialisedCallSuite.h). The emulator in this
// process may be answering while a child is copied: in a build with a sanitizer a child
// may then find a lock of the sanitizer's allocator held for ever (TestSupport/ChildProcess.h);
// such a child is told apart by where it waits and counted, not held against the driver.
#include "CorvalynLibrary/DriverSteps.h"
#include "CorvalynLibrary/UnserialisedCallSuite.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
    using Drovo::Emulator::Fault;
    using Drovo::Emulator::Route;
    using DrovoTest::DiagnosticText;

    // Outlasts the test; the emulator ends it early when the parent's free cancels the fetch.
    constexpr std::chrono::milliseconds FORK_STALL = std::chrono::seconds(120);
    constexpr std::chrono::milliseconds FORK_CANCELABLE_WAIT = std::chrono::seconds(60);
    // Only detects a child that hangs.
    constexpr std::chrono::seconds FORK_CHILD_WAIT(120);
    constexpr int FORK_CHILDREN = 50;
    constexpr const char* FORK_FETCH_CANCELABLE = "SetCancelable_SQLFetch";

    SQLCHAR* ForkText(const char* in_text)
    {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text));
    }

    // A fetch blocked on the route's fault in a table of so many rows, read with these settings.
    struct ForkRoadCase
    {
        const char* m_name;
        Route m_route;
        Fault::Kind m_fault;
        int m_status;
        std::int64_t m_tableRows;
        const char* m_settings;
    };

    class ForkChildEndToEndTest : public DrovoTest::UnserialisedCallSuite
    {
    protected:
        // What a child does with what it inherited: true when every free succeeded.
        bool FreeInherited()
        {
            const SQLRETURN results[] = {SQLFreeHandle(SQL_HANDLE_STMT, m_stmt), SQLDisconnect(m_dbc),
                                         SQLFreeHandle(SQL_HANDLE_DBC, m_dbc), SQLFreeHandle(SQL_HANDLE_ENV, m_env)};
            for (const SQLRETURN result : results)
            {
                if (SQL_SUCCESS != result)
                {
                    return false;
                }
            }
            return true;
        }
    };

    // Before: a child that freed a statement or a connection a parent thread was inside waited for
    // ever on that handle's lock, and on the storage road mostly crashed in gRPC, cancelling from
    // the child a call of the parent's.
    TEST_F(ForkChildEndToEndTest, ChildrenFreeTheHandlesAParentThreadIsFetchingOnAndTheParentGoesOn)
    {
        const ForkRoadCase cases[] = {
            {"REST pages", Route::GetQueryResults, Fault::Kind::Delay, 200, 150,
             "RowsFetchedPerBlock=100;HTAPI_ActivationThreshold=1000000;"},
            {"the storage read stream", Route::ReadRows, Fault::Kind::StallStream, 0, 400, "RowsFetchedPerBlock=100;"},
        };
        for (const ForkRoadCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            Service().ClearFaults();
            Fault fault;
            fault.kind = c.m_fault;
            fault.status = c.m_status;
            fault.delay = FORK_STALL;
            Service().AddFault(c.m_route, fault);
            ASSERT_NO_FATAL_FAILURE(Connect(std::string(c.m_settings) + "Timeout=300;"));
            const std::string sql = "SELECT * FROM `demo-project.bench.rows_" + std::to_string(c.m_tableRows) + "`";
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(m_stmt, ForkText(sql.c_str()), SQL_NTS)))
                << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            // The rows before the silence: the first page or block.
            for (int row = 1; row <= 100; ++row)
            {
                ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt))) << row << ": " << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            }
            // The driver manager has loaded the driver now.
            const DriverFetchFunction fetch = DriverFetch();
            ASSERT_NE(nullptr, fetch);
            const SQLHSTMT driverStmt = DriverStatement();

            DrovoTest::DriverStepWatch cancelable(FORK_FETCH_CANCELABLE);
            SQLRETURN fetched = SQL_SUCCESS;
            std::thread fetcher(
                [&]
                {
                    cancelable.Attach();
                    fetched = fetch(driverStmt);
                    cancelable.Detach();
                });
            EXPECT_TRUE(cancelable.WaitFor(FORK_CANCELABLE_WAIT)) << "the fetch never became cancelable";

            DrovoTest::ForkChildEnds ends;
            for (int index = 0; index < FORK_CHILDREN; ++index)
            {
                const pid_t child = fork();
                if (0 == child)
                {
                    _exit(FreeInherited() ? 0 : 1);
                }
                ASSERT_LT(0, child);
                ends.Wait(child, FORK_CHILD_WAIT);
            }
            EXPECT_EQ(0, ends.m_hung) << "children that hung";
            EXPECT_EQ(0, ends.m_failed) << "children that crashed or could not free their handles";
            EXPECT_GT(FORK_CHILDREN, ends.m_inSanitizer) << "children that waited in the sanitizer's runtime";
            if (0 != ends.m_inSanitizer)
            {
                std::printf("%d children of %d waited in the sanitizer's runtime\n", ends.m_inSanitizer, FORK_CHILDREN);
            }

            // The parent's own free ends its fetch (HY008), and its connection goes on.
            EXPECT_TRUE(SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_STMT, m_stmt)));
            m_stmt = SQL_NULL_HSTMT;
            fetcher.join();
            EXPECT_EQ(SQL_ERROR, fetched);
            Service().ClearFaults();
            SQLHSTMT next = SQL_NULL_HSTMT;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &next)));
            EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(next, ForkText(sql.c_str()), SQL_NTS)))
                << DiagnosticText(SQL_HANDLE_STMT, next);
            std::int64_t rows = 0;
            while (SQL_SUCCEEDED(SQLFetch(next)))
            {
                ++rows;
            }
            EXPECT_EQ(c.m_tableRows, rows);
            SQLFreeHandle(SQL_HANDLE_STMT, next);
        }
    }
}
