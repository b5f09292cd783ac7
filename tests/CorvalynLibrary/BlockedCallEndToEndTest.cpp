// Calls blocked on a silent peer, ended from another thread, through the unixODBC driver manager
// and the Corvalyn driver library against the emulator: closing the cursor or freeing the
// statement while a fetch waits for a result page or a row block returns at once and the fetch
// ends at once, instead of both waiting for the network; a catalog listing whose page never comes
// ends at once on SQLCancel (HY008) and within the time-out without one. Bounds on the monotonic
// clock; the silences last far longer. A fetch is ended once the driver's step hook tells that it
// is cancelable inside the driver: the service falls silent already when the driver's own page and
// stream readers ask for what the fetch will wait for, before the fetch enters the driver.
//
// The fetch that a free may outlive calls the driver's own SQLFetch (UnserialisedCallSuite.h).
#include "CorvalynLibrary/DriverSteps.h"
#include "CorvalynLibrary/UnserialisedCallSuite.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace
{
    using Drovo::Emulator::Fault;
    using Drovo::Emulator::Route;
    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    using BlockedClock = std::chrono::steady_clock;

    // Outlasts every bound here; the emulator ends it early when the driver cancels or goes away.
    constexpr milliseconds BLOCKED_STALL = seconds(20);
    // A cancel reaches a REST exchange at libcurl's next progress call (at least one a second)
    // and a storage read at once; the rest is the work of the calls under the sanitizers, on a
    // machine as busy as four copies of the suite sharing two cores (over 4 s seen there). Well
    // short of the stall, so a call that waits for the silence to end still fails.
    constexpr milliseconds BLOCKED_CANCEL_BOUND = milliseconds(8000);
    // A time-out of a REST exchange is noticed at libcurl's next progress call; the same room
    // for a busy machine, and the time-out and it together still short of the stall.
    constexpr milliseconds BLOCKED_TIMEOUT_MARGIN = milliseconds(8000);
    // How long a test waits for the emulator to begin a silence, or for a fetch to become
    // cancelable in the driver, before it gives up.
    constexpr milliseconds BLOCKED_SILENCE_WAIT = seconds(30);
    // Recorded by a fetch once a close, a free or a cancel from another thread reaches it.
    constexpr const char* BLOCKED_FETCH_CANCELABLE = "SetCancelable_SQLFetch";

    constexpr const char* BLOCKED_REST_PAGES = "RowsFetchedPerBlock=100;HTAPI_ActivationThreshold=1000000;";
    constexpr const char* BLOCKED_STORAGE_PAGES = "RowsFetchedPerBlock=100;";
    constexpr std::int64_t BLOCKED_STORAGE_ROWS = 400;

    Fault BlockedFault(Fault::Kind in_kind, int in_status)
    {
        Fault fault;
        fault.kind = in_kind;
        fault.status = in_status;
        fault.delay = BLOCKED_STALL;
        return fault;
    }

    milliseconds BlockedMs(BlockedClock::duration in_duration)
    {
        return std::chrono::duration_cast<milliseconds>(in_duration);
    }

    SQLCHAR* BlockedText(const char* in_text)
    {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text));
    }

    class BlockedCallEndToEndTest : public DrovoTest::UnserialisedCallSuite
    {
    };

    enum class BlockedCloser
    {
        FreeStmtClose,
        CloseCursor,
        FreeHandle,
    };

    // A fetch blocked on the route's fault in a table of so many rows, ended by the closer.
    struct BlockedCloseCase
    {
        const char* m_name;
        Route m_route;
        Fault m_fault;
        std::int64_t m_tableRows;
        BlockedCloser m_closer;
    };

    SQLRETURN CloseBlockedStatement(BlockedCloser in_closer, SQLHSTMT in_stmt)
    {
        switch (in_closer)
        {
            case BlockedCloser::FreeStmtClose:
                return SQLFreeStmt(in_stmt, SQL_CLOSE);
            case BlockedCloser::CloseCursor:
                return SQLCloseCursor(in_stmt);
            case BlockedCloser::FreeHandle:
                return SQLFreeHandle(SQL_HANDLE_STMT, in_stmt);
        }
        return SQL_ERROR;
    }

    // Before: the close and the free waited on the statement for the fetch, that is for the
    // network, until the silence ended (and the fetch then returned its row).
    TEST_F(BlockedCallEndToEndTest, ClosingOrFreeingTheStatementEndsAFetchWaitingOnASilentPeerAtOnce)
    {
        const Fault silentPage = BlockedFault(Fault::Kind::Delay, 200);
        const Fault halfPage = BlockedFault(Fault::Kind::StallMidBody, 200);
        const Fault stalledStream = BlockedFault(Fault::Kind::StallStream, 0);
        const BlockedCloseCase cases[] = {
            {"SQLFreeStmt(SQL_CLOSE) of a fetch waiting for a silent page", Route::GetQueryResults, silentPage, 150,
             BlockedCloser::FreeStmtClose},
            {"SQLCloseCursor of a fetch waiting for a page that stops half-way", Route::GetQueryResults, halfPage, 150,
             BlockedCloser::CloseCursor},
            {"SQLFreeHandle of a fetch waiting for a silent page", Route::GetQueryResults, silentPage, 150,
             BlockedCloser::FreeHandle},
            {"SQLFreeStmt(SQL_CLOSE) of a fetch waiting on a stalled row stream", Route::ReadRows, stalledStream,
             BLOCKED_STORAGE_ROWS, BlockedCloser::FreeStmtClose},
            {"SQLCloseCursor of a fetch waiting on a stalled row stream", Route::ReadRows, stalledStream,
             BLOCKED_STORAGE_ROWS, BlockedCloser::CloseCursor},
            {"SQLFreeHandle of a fetch waiting on a stalled row stream", Route::ReadRows, stalledStream,
             BLOCKED_STORAGE_ROWS, BlockedCloser::FreeHandle},
        };
        for (const BlockedCloseCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            Service().ClearFaults();
            Service().AddFault(c.m_route, c.m_fault);
            const bool storage = (BLOCKED_STORAGE_ROWS == c.m_tableRows);
            Connect(std::string(storage ? BLOCKED_STORAGE_PAGES : BLOCKED_REST_PAGES) + "Timeout=60;");
            SQLBIGINT id = 0;
            SQLLEN indicator = 0;
            SQLBindCol(m_stmt, 1, SQL_C_SBIGINT, &id, sizeof(id), &indicator);
            const std::string sql = "SELECT * FROM `demo-project.bench.rows_" + std::to_string(c.m_tableRows) + "`";
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(m_stmt, BlockedText(sql.c_str()), SQL_NTS)))
                << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            // The rows before the silence: the first page or block.
            for (std::int64_t row = 1; row <= 100; ++row)
            {
                ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt))) << row << ": " << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
                ASSERT_EQ(row, id);
            }

            const DriverFetchFunction fetch = DriverFetch();
            ASSERT_NE(nullptr, fetch);
            const SQLHSTMT driverStmt = DriverStatement();
            DrovoTest::DriverStepWatch cancelable(BLOCKED_FETCH_CANCELABLE);
            SQLRETURN fetched = SQL_SUCCESS;
            BlockedClock::time_point fetchEnd;
            std::thread fetcher(
                [&]
                {
                    cancelable.Attach();
                    fetched = fetch(driverStmt);
                    fetchEnd = BlockedClock::now();
                    cancelable.Detach();
                });
            EXPECT_TRUE(cancelable.WaitFor(BLOCKED_SILENCE_WAIT)) << "the fetch never became cancelable";

            const BlockedClock::time_point closeStart = BlockedClock::now();
            const SQLRETURN closed = CloseBlockedStatement(c.m_closer, m_stmt);
            const BlockedClock::duration closeTime = BlockedClock::now() - closeStart;
            fetcher.join();

            EXPECT_TRUE(SQL_SUCCEEDED(closed)) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            EXPECT_LE(closeTime, BLOCKED_CANCEL_BOUND) << BlockedMs(closeTime).count() << " ms";
            // Cancelled (HY008), before or while it waited.
            EXPECT_EQ(SQL_ERROR, fetched);
            EXPECT_LE(fetchEnd - closeStart, BLOCKED_CANCEL_BOUND) << BlockedMs(fetchEnd - closeStart).count() << " ms";
            if (BlockedCloser::FreeHandle != c.m_closer)
            {
                // The statement is whole: it runs the next statement.
                Service().ClearFaults();
                ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(m_stmt, BlockedText("SELECT 1"), SQL_NTS)))
                    << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
                EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt)));
                SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            }
            m_stmt = SQL_NULL_HSTMT;
        }
    }

    // The driver's SQLGetDiagRec: the first record's state on a handle of the driver ("" when none).
    std::string BlockedDriverState(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        using GetDiagRec = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                                         SQLSMALLINT, SQLSMALLINT*);
        const auto getDiagRec = DrovoTest::DriverExport<GetDiagRec>("SQLGetDiagRec");
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        return ((nullptr != getDiagRec) &&
                SQL_SUCCEEDED(getDiagRec(in_type, in_handle, 1, state, &native, nullptr, 0, &length)))
                   ? std::string(reinterpret_cast<char*>(state))
                   : std::string();
    }

    // Before: the ended fetch returned SQL_ERROR and, mostly, no record: the close cleared the
    // fetch's records, and the free took them away with the handle.
    TEST_F(BlockedCallEndToEndTest, AFetchThatACloseOrAFreeOnAnotherThreadEndedReportsHY008)
    {
        const Fault silentPage = BlockedFault(Fault::Kind::Delay, 200);
        const Fault stalledStream = BlockedFault(Fault::Kind::StallStream, 0);
        const BlockedCloseCase cases[] = {
            {"SQLFreeStmt(SQL_CLOSE) of a fetch waiting for a silent page", Route::GetQueryResults, silentPage, 150,
             BlockedCloser::FreeStmtClose},
            {"SQLCloseCursor of a fetch waiting on a stalled row stream", Route::ReadRows, stalledStream,
             BLOCKED_STORAGE_ROWS, BlockedCloser::CloseCursor},
            {"SQLFreeHandle of a fetch waiting for a silent page", Route::GetQueryResults, silentPage, 150,
             BlockedCloser::FreeHandle},
            {"SQLFreeHandle of a fetch waiting on a stalled row stream", Route::ReadRows, stalledStream,
             BLOCKED_STORAGE_ROWS, BlockedCloser::FreeHandle},
        };
        for (const BlockedCloseCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            Service().ClearFaults();
            Service().AddFault(c.m_route, c.m_fault);
            const bool storage = (BLOCKED_STORAGE_ROWS == c.m_tableRows);
            Connect(std::string(storage ? BLOCKED_STORAGE_PAGES : BLOCKED_REST_PAGES) + "Timeout=60;");
            const std::string sql = "SELECT * FROM `demo-project.bench.rows_" + std::to_string(c.m_tableRows) + "`";
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(m_stmt, BlockedText(sql.c_str()), SQL_NTS)))
                << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            for (std::int64_t row = 1; row <= 100; ++row)
            {
                ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt))) << row << ": " << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            }
            const bool free = (BlockedCloser::FreeHandle == c.m_closer);
            // A close leaves the statement to the application's fetch through the driver manager;
            // a free takes the driver manager's statement away, so that fetch runs on the driver's.
            const DriverFetchFunction fetch = free ? DriverFetch() : &SQLFetch;
            ASSERT_NE(nullptr, fetch);
            const SQLHSTMT fetchStmt = free ? DriverStatement() : m_stmt;
            SQLHANDLE driverDbc = m_dbc;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(m_dbc, SQL_DRIVER_HDBC, &driverDbc, sizeof(driverDbc), nullptr)));
            DrovoTest::DriverStepWatch cancelable(BLOCKED_FETCH_CANCELABLE);
            SQLRETURN fetched = SQL_SUCCESS;
            std::thread fetcher(
                [&]
                {
                    cancelable.Attach();
                    fetched = fetch(fetchStmt);
                    cancelable.Detach();
                });
            // Inside the driver and cancelable now: the close cancels the fetch, never finds it undone.
            EXPECT_TRUE(cancelable.WaitFor(BLOCKED_SILENCE_WAIT)) << "the fetch never became cancelable";
            const SQLRETURN closed = CloseBlockedStatement(c.m_closer, m_stmt);
            fetcher.join();

            EXPECT_TRUE(SQL_SUCCEEDED(closed));
            EXPECT_EQ(SQL_ERROR, fetched);
            if (free)
            {
                // The statement's handle is gone: the record is on its connection, read through the
                // driver's handle (unixODBC answers a connection's records from its own list, filled
                // only by calls on that connection).
                EXPECT_EQ("HY008", BlockedDriverState(SQL_HANDLE_DBC, driverDbc));
                m_stmt = SQL_NULL_HSTMT;
                continue;
            }
            EXPECT_EQ("HY008", DiagnosticState(SQL_HANDLE_STMT, m_stmt)) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            // The next call on the statement starts afresh.
            Service().ClearFaults();
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(m_stmt, BlockedText("SELECT 1"), SQL_NTS)))
                << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            EXPECT_EQ("", DiagnosticState(SQL_HANDLE_STMT, m_stmt));
            EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt)));
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
        }
    }

    // Before: a SQLCancel that came once the execution was cancelable, but before it had set up its
    // query, reached nothing: the execution ran on and returned its result once the silence ended.
    TEST_F(BlockedCallEndToEndTest, ACancelThatComesAsTheExecutionBecomesCancelableEndsIt)
    {
        Service().ClearFaults();
        Service().AddFault(Route::JobsQuery, BlockedFault(Fault::Kind::Delay, 200));
        Connect("Timeout=60;");
        std::atomic<SQLRETURN> cancelled{SQL_ERROR};
        // The cancel runs while the execution waits at the step, before it goes on.
        DrovoTest::DriverStepWatch cancelable("SetCancelable_SQLExecDirect", [&] { cancelled = SQLCancel(m_stmt); });
        cancelable.Attach();
        const BlockedClock::time_point start = BlockedClock::now();
        const SQLRETURN executed = SQLExecDirect(m_stmt, BlockedText("SELECT 1"), SQL_NTS);
        const BlockedClock::duration executeTime = BlockedClock::now() - start;
        cancelable.Detach();

        EXPECT_TRUE(cancelable.WaitFor(milliseconds(0))) << "the execution never became cancelable";
        EXPECT_TRUE(SQL_SUCCEEDED(cancelled.load()));
        EXPECT_EQ(SQL_ERROR, executed);
        EXPECT_EQ("HY008", DiagnosticState(SQL_HANDLE_STMT, m_stmt)) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_LE(executeTime, BLOCKED_CANCEL_BOUND) << BlockedMs(executeTime).count() << " ms";
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        m_stmt = SQL_NULL_HSTMT;
    }

    // Before: SQLCancel did not reach a catalog listing in flight; the call returned its rows once
    // the silence ended.
    TEST_F(BlockedCallEndToEndTest, ACatalogListingWaitingForASilentPageEndsAtOnceOnCancelAndWithinTheTimeOut)
    {
        enum class Listing
        {
            Tables,
            Columns,
        };
        struct Case
        {
            const char* m_name;
            Route m_route;
            Listing m_listing;
            bool m_cancel; // else the time-out ends it
        };
        const Case cases[] = {
            {"SQLTables waiting for a silent tables.list page, cancelled", Route::TablesList, Listing::Tables, true},
            {"SQLTables waiting for a silent tables.list page", Route::TablesList, Listing::Tables, false},
            {"SQLColumns waiting for a silent tables.get, cancelled", Route::TablesGet, Listing::Columns, true},
            {"SQLColumns waiting for a silent tables.get", Route::TablesGet, Listing::Columns, false},
        };
        constexpr int TIMEOUT_SECONDS = 2;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            Service().ClearFaults();
            Service().AddFault(c.m_route, BlockedFault(Fault::Kind::Delay, 200));
            Connect("Timeout=" + std::to_string(c.m_cancel ? 60 : TIMEOUT_SECONDS) + ";");

            // The catalog call and its fetches, until one fails or the rows end.
            SQLRETURN result = SQL_SUCCESS;
            std::string state;
            BlockedClock::time_point listStart;
            BlockedClock::time_point listEnd;
            std::thread listing(
                [&]
                {
                    listStart = BlockedClock::now();
                    result = (Listing::Tables == c.m_listing)
                                 ? SQLTables(m_stmt, BlockedText("demo-project"), SQL_NTS, BlockedText("sales"),
                                             SQL_NTS, BlockedText("%"), SQL_NTS, nullptr, 0)
                                 : SQLColumns(m_stmt, BlockedText("demo-project"), SQL_NTS, BlockedText("demo"),
                                              SQL_NTS, BlockedText("customers"), SQL_NTS, BlockedText("%"), SQL_NTS);
                    while (SQL_SUCCEEDED(result))
                    {
                        result = SQLFetch(m_stmt);
                    }
                    listEnd = BlockedClock::now();
                    state = DiagnosticState(SQL_HANDLE_STMT, m_stmt);
                });
            BlockedClock::time_point cancelStart;
            if (c.m_cancel)
            {
                EXPECT_TRUE(Service().WaitForSilence(1, BLOCKED_SILENCE_WAIT));
                cancelStart = BlockedClock::now();
                EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(m_stmt))) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            }
            listing.join();

            EXPECT_EQ(SQL_ERROR, result);
            if (c.m_cancel)
            {
                EXPECT_EQ("HY008", state);
                EXPECT_LE(listEnd - cancelStart, BLOCKED_CANCEL_BOUND)
                    << BlockedMs(listEnd - cancelStart).count() << " ms";
            }
            else
            {
                EXPECT_EQ("HYT00", state);
                EXPECT_LE(listEnd - listStart, seconds(TIMEOUT_SECONDS) + BLOCKED_TIMEOUT_MARGIN)
                    << BlockedMs(listEnd - listStart).count() << " ms";
            }
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
        }
    }
}
