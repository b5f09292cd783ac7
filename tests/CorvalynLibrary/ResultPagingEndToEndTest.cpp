// Results read page by page over REST, and block by block over the storage read API, through the
// unixODBC driver manager and the Corvalyn driver library against the emulator: the emulator's
// scripted faults each end in a correct retry (every row once, in order) or a clear SQLSTATE, never
// a crash, a hang, or rows lost or repeated; a peer that stalls never holds a call past the
// connection's time-out, and SQLCancel ends a call blocked on one at once; and large results
// written to a destination table in their dataset come back whole.
#include "CorvalynLibrary/DriverSteps.h"
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Pages of 100 rows, and a threshold that keeps a result off the storage read API: the faults
    // of the REST pages.
    constexpr const char* REST_PAGES = "RowsFetchedPerBlock=100;HTAPI_ActivationThreshold=1000000;";
    // A result of this many rows in pages of 100 goes to the storage read API (at the default
    // threshold of three pages).
    constexpr std::int64_t STORAGE_ROWS = 400;
    constexpr const char* STORAGE_PAGES = "RowsFetchedPerBlock=100;";

    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;
    using Drovo::Emulator::Fault;
    using Drovo::Emulator::Route;

    // What a query over the generated table came to: its rows' ids checked as they arrive (the
    // table's ids run 1, 2, 3, … in page order), or the SQLSTATE and text it failed with.
    struct Outcome
    {
        std::int64_t rows = 0;
        bool inOrder = true; // every id is the one after the previous: none lost, none repeated
        std::string state;   // empty: the query and every fetch succeeded
        std::string text;
        // On the monotonic clock: the call that ended the run (the connect, the execution or the
        // last fetch), and SQLFreeHandle of the statement after it.
        std::chrono::steady_clock::duration lastCall{};
        std::chrono::steady_clock::duration freeCall{};
    };

    // Run's in_cancelAfterRows: no cancel, or a cancel of the execution itself.
    constexpr std::int64_t NO_CANCEL = -2;
    constexpr std::int64_t CANCEL_EXECUTION = -1;

    // Sends one SQLCancel for the statement from a thread of its own once the call that follows its
    // construction on this thread is cancelable inside the driver (the driver records in_step
    // there), and never once Stop ran (a SQLCancel with no call running closes the cursor).
    class Canceller
    {
    public:
        Canceller(SQLHSTMT in_stmt, const char* in_step) : m_cancelable(in_step)
        {
            m_cancelable.Attach();
            m_thread = std::thread(
                [this, in_stmt]
                {
                    if (m_cancelable.WaitFor(std::chrono::seconds(30)))
                    {
                        SQLCancel(in_stmt);
                    }
                });
        }
        ~Canceller() { Stop(); }
        void Stop()
        {
            m_cancelable.Detach();
            m_cancelable.Close();
            if (m_thread.joinable())
            {
                m_thread.join();
            }
        }

    private:
        DrovoTest::DriverStepWatch m_cancelable;
        std::thread m_thread;
    };

    template <typename Call>
    SQLRETURN Timed(std::chrono::steady_clock::duration& out_duration, Call in_call)
    {
        const auto start = std::chrono::steady_clock::now();
        const SQLRETURN rc = in_call();
        out_duration = std::chrono::steady_clock::now() - start;
        return rc;
    }

    class ResultPagingEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        }

        void TearDown() override
        {
            Service().ClearFaults();
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        }

        // Connects with the service account and in_extra settings, runs in_sql and fetches every
        // row. in_afterFirstRow runs once the first row is in (for a fault in the middle). Unless
        // in_cancelAfterRows is NO_CANCEL, a Canceller runs beside the execution (CANCEL_EXECUTION)
        // or beside the fetch after that many rows.
        Outcome Run(const std::string& in_extra, const std::string& in_sql,
                    const std::function<void()>& in_afterFirstRow = {}, std::int64_t in_cancelAfterRows = NO_CANCEL)
        {
            Outcome outcome;
            SQLHDBC dbc = SQL_NULL_HDBC;
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc);
            const std::string text = ServiceAccountConnection(in_extra);
            SQLRETURN rc = Timed(outcome.lastCall,
                                 [&]
                                 {
                                     return SQLDriverConnect(dbc, nullptr,
                                                             reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                                             SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
                                 });
            if (!SQL_SUCCEEDED(rc))
            {
                outcome.state = DiagnosticState(SQL_HANDLE_DBC, dbc);
                outcome.text = DiagnosticText(SQL_HANDLE_DBC, dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                return outcome;
            }
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            SQLBIGINT id = 0;
            SQLLEN indicator = 0;
            SQLBindCol(stmt, 1, SQL_C_SBIGINT, &id, sizeof(id), &indicator);
            std::unique_ptr<Canceller> canceller;
            if (CANCEL_EXECUTION == in_cancelAfterRows)
            {
                canceller = std::make_unique<Canceller>(stmt, "SetCancelable_SQLExecDirect");
            }
            rc = Timed(outcome.lastCall,
                       [&]
                       {
                           return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())),
                                                SQL_NTS);
                       });
            canceller.reset();
            while (SQL_SUCCEEDED(rc))
            {
                if (outcome.rows == in_cancelAfterRows)
                {
                    canceller = std::make_unique<Canceller>(stmt, "SetCancelable_SQLFetch");
                }
                rc = Timed(outcome.lastCall, [&] { return SQLFetch(stmt); });
                canceller.reset();
                if (!SQL_SUCCEEDED(rc))
                {
                    break;
                }
                outcome.inOrder = outcome.inOrder && (SQL_NULL_DATA != indicator) && (id == outcome.rows + 1);
                ++outcome.rows;
                if ((1 == outcome.rows) && in_afterFirstRow)
                {
                    in_afterFirstRow();
                }
            }
            if (SQL_NO_DATA != rc)
            {
                outcome.state = DiagnosticState(SQL_HANDLE_STMT, stmt);
                outcome.text = DiagnosticText(SQL_HANDLE_STMT, stmt);
            }
            Timed(outcome.freeCall, [&] { return SQLFreeHandle(SQL_HANDLE_STMT, stmt); });
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            return outcome;
        }

        // The journal, a line per request (route, status answered, page token), for failure messages.
        static std::string Routes()
        {
            std::string text;
            for (const auto& entry : Service().Journal())
            {
                text += std::string(Drovo::Emulator::RouteName(entry.route)) + " " + std::to_string(entry.status) + " " +
                        entry.Query("pageToken") + "\n";
            }
            return text;
        }

        // How long a connect takes when nothing stalls: the work a stalled connect does besides
        // waiting for the silent peer.
        std::chrono::steady_clock::duration ConnectTime()
        {
            SQLHDBC dbc = SQL_NULL_HDBC;
            SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc);
            const std::string text = ServiceAccountConnection();
            std::chrono::steady_clock::duration duration{};
            const SQLRETURN rc = Timed(duration,
                                       [&]
                                       {
                                           return SQLDriverConnect(
                                               dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                               SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
                                       });
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << DiagnosticText(SQL_HANDLE_DBC, dbc);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            return duration;
        }

        SQLHENV m_env = SQL_NULL_HENV;
    };

    Fault Make(Fault::Kind in_kind, int in_status, unsigned in_call, unsigned in_times, std::string in_reason = "",
               std::string in_body = "", std::chrono::milliseconds in_delay = std::chrono::milliseconds(0))
    {
        Fault fault;
        fault.kind = in_kind;
        fault.status = in_status;
        fault.call = in_call;
        fault.times = in_times;
        fault.reason = std::move(in_reason);
        fault.body = std::move(in_body);
        fault.delay = in_delay;
        return fault;
    }

    Fault WithBlocks(Fault in_fault, unsigned in_blocks)
    {
        in_fault.blocks = in_blocks;
        return in_fault;
    }

    std::size_t Count(const std::vector<Drovo::Emulator::JournalEntry>& in_entries, int in_status)
    {
        std::size_t count = 0;
        for (const auto& entry : in_entries)
        {
            count += (in_status == entry.status) ? 1 : 0;
        }
        return count;
    }

    // The storage streams refused as UNAUTHENTICATED (16) right after a stream that was not: a
    // refusal of the token that replaced a refused one asks for no other.
    std::size_t RenewedTokenRefusals(const std::vector<Drovo::Emulator::JournalEntry>& in_reads)
    {
        std::size_t refusals = 0;
        int previous = 0;
        for (const auto& read : in_reads)
        {
            refusals += ((16 == read.status) && (16 != previous)) ? 1 : 0;
            previous = read.status;
        }
        return refusals;
    }

    std::vector<int> JournalStatuses(const std::vector<Drovo::Emulator::JournalEntry>& in_entries)
    {
        std::vector<int> statuses;
        for (const auto& entry : in_entries)
        {
            statuses.push_back(entry.status);
        }
        return statuses;
    }

    // A storage read that outlives the token it began with: the stream cut after the token ran out
    // is refused as UNAUTHENTICATED, and opened again with the connection's next token at the first
    // row not delivered, so every row comes once, in order. The pause is the emulator's: its token
    // lifetime, and a stream silent past it before it is cut; or every token expired at once.
    TEST_F(ResultPagingEndToEndTest, AStorageReadThatOutlivesItsTokenResumesWithANewOne)
    {
        struct Case
        {
            const char* m_name;
            std::chrono::seconds m_lifetime;
            Fault m_fault;
            bool m_expireTokensAfterFirstRow;
        };
        const Case cases[] = {
            // The silence outlasts a token issued at the connect: the execution takes far less.
            {"a read paused past the token's lifetime, then cut", std::chrono::seconds(2),
             Make(Fault::Kind::StallStream, 14, 1, 1, "", "", std::chrono::milliseconds(2500)), false},
            {"tokens expired in the middle of the read, then a cut", std::chrono::seconds(3600),
             WithBlocks(Make(Fault::Kind::CutStream, 14, 1, 1), 2), true},
        };
        Service().SetReadBlockRows(100);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            Service().ClearFaults();
            Service().ClearJournal();
            Service().SetTokenLifetime(c.m_lifetime);
            Service().AddFault(Route::ReadRows, c.m_fault);
            const Outcome outcome =
                Run(STORAGE_PAGES, "SELECT * FROM `demo-project.bench.rows_" + std::to_string(STORAGE_ROWS) + "`",
                    c.m_expireTokensAfterFirstRow ? std::function<void()>([] { Service().ExpireAccessTokens(); })
                                                  : std::function<void()>());
            Service().SetTokenLifetime(std::chrono::seconds(3600));
            EXPECT_EQ(STORAGE_ROWS, outcome.rows) << outcome.text << Routes();
            EXPECT_TRUE(outcome.inOrder) << "a row lost or repeated\n" << Routes();
            EXPECT_EQ("", outcome.state) << outcome.text;
            // Cut, refused, and read to its end with the new token.
            EXPECT_EQ((std::vector<int>{14, 16, 0}), JournalStatuses(Service().Journal(Route::ReadRows))) << Routes();
        }
    }

    // A job still running at jobs.query: its first page comes from jobs.getQueryResults, asked for
    // without a token. When that page leads back to itself ("page-0" names it), the application gets
    // its rows once, then HY000, and no row after it.
    TEST_F(ResultPagingEndToEndTest, AFirstPageFromGetQueryResultsThatLeadsBackToItselfFailsBeforeARowComesTwice)
    {
        Service().ClearFaults();
        Service().ClearJournal();
        Service().SetRunningPolls(1);
        // The first poll answers that the job runs; the second brings the first page.
        Service().AddFault(Route::GetQueryResults, Make(Fault::Kind::RewindToken, 200, 2, 2));
        const Outcome outcome = Run(REST_PAGES, "SELECT * FROM `demo-project.bench.rows_250`");
        Service().SetRunningPolls(0);
        Service().ClearFaults();
        EXPECT_EQ(100, outcome.rows) << outcome.text << Routes();
        EXPECT_TRUE(outcome.inOrder) << "a row repeated\n" << Routes();
        EXPECT_EQ("HY000", outcome.state) << outcome.text;
        EXPECT_NE(std::string::npos, outcome.text.find("went back to a page already read")) << outcome.text;
    }

    TEST_F(ResultPagingEndToEndTest, EachScriptedFaultEndsInACorrectRetryOrAClearState)
    {
        using K = Fault::Kind;
        struct Case
        {
            const char* m_name;
            Route m_route;
            Fault m_fault;
            std::int64_t m_tableRows; // of `bench.rows_N`; on REST pages the first page comes with the query
            bool m_expireTokensAfterFirstRow;
            const char* m_settings; // of the connection, besides the pages
            std::int64_t m_rows;  // delivered, in order
            const char* m_state;  // "" when every fetch succeeded
            const char* m_text;   // in the diagnostics
            std::size_t m_calls;  // of the faulted route (0: not counted)
        };
        const char* html = "<html><body>Internal error</body></html>";
        const Case cases[] = {
            {"a 503 burst on the query is retried with back-off", Route::JobsQuery,
             Make(K::Status, 503, 1, 2, "backendError"), 350, false, "", 350, "", "", 3},
            {"a 503 on a later page is retried once", Route::GetQueryResults,
             Make(K::Status, 503, 1, 1, "backendError"), 150, false, "", 150, "", "", 2},
            // A result page is retried on 500 and 503 like every other call, up to five server errors.
            {"a 500 burst with an HTML body on a later page is retried", Route::GetQueryResults,
             Make(K::Status, 500, 1, 2, "", html), 150, false, "", 150, "", "", 3},
            {"two 503s on a later page are retried", Route::GetQueryResults, Make(K::Status, 503, 1, 2, "backendError"),
             150, false, "", 150, "", "", 3},
            {"500s that last on a later page fail after five server errors", Route::GetQueryResults,
             Make(K::Status, 500, 1, 100, "", html), 150, false, "", 100, "HY000", "HTTP status 500", 5},
            {"429 on the query is refused at once", Route::JobsQuery, Make(K::Status, 429, 1, 1, "rateLimitExceeded"),
             150, false, "", 0, "HY000", "HTTP status 429 (reason: rateLimitExceeded)", 1},
            {"429 on a later page is retried once", Route::GetQueryResults,
             Make(K::Status, 429, 1, 1, "rateLimitExceeded"), 150, false, "", 150, "", "", 2},
            {"a quota refusal that lasts ends the query", Route::JobsQuery,
             Make(K::Status, 403, 1, 100, "quotaExceeded"), 150, false, "Timeout=1;", 0, "HYT00", "Error Code:403", 0},
            {"a stalled page is waited for", Route::GetQueryResults,
             Make(K::Delay, 200, 1, 1, "", "", std::chrono::milliseconds(300)), 350, false, "", 350, "", "", 3},
            {"a truncated page is fetched again", Route::GetQueryResults, Make(K::TruncatedBody, 200, 1, 1), 150,
             false, "", 150, "", "", 2},
            {"a page truncated twice is fetched a third time", Route::GetQueryResults, Make(K::TruncatedBody, 200, 1, 2),
             150, false, "", 150, "", "", 3},
            {"a page truncated three times fails", Route::GetQueryResults, Make(K::TruncatedBody, 200, 1, 3), 150, false,
             "", 100, "HY000", "lacks a comma or a closing bracket", 3},
            {"an HTML page answered 200 is fetched again", Route::GetQueryResults, Make(K::NonJsonBody, 200, 1, 1),
             150, false, "", 150, "", "", 2},
            // A page can simply be asked for again: a cut answer is, like one that does not parse.
            {"a connection dropped in the middle of a page is fetched again", Route::GetQueryResults,
             Make(K::DropMidBody, 200, 1, 1), 150, false, "", 150, "", "", 2},
            {"a page cut three times fails", Route::GetQueryResults, Make(K::DropMidBody, 200, 1, 3), 150, false, "",
             100, "08S01", "partial", 3},
            {"a page that stops half-way and stays silent a while is fetched again", Route::GetQueryResults,
             Make(K::StallMidBody, 200, 1, 1, "", "", std::chrono::milliseconds(300)), 150, false, "", 150, "", "", 2},
            // The result's total bounds what is served.
            {"a listing whose page token rewinds fails before a row comes twice", Route::GetQueryResults,
             Make(K::RewindToken, 200, 1, 1), 250, false, "", 200, "HY000", "went back to a page already read", 0},
            // "page-0" names the first page, which came with the query.
            {"an empty page pointing back at the first page fails before a row comes twice", Route::GetQueryResults,
             Make(K::Status, 200, 1, 1, "",
                  R"({"kind":"corvalyn#getQueryResultsResponse","jobComplete":true,"totalRows":"250","pageToken":"page-0"})"),
             250, false, "", 100, "HY000", "went back to a page already read", 0},
            {"a listing that ends before the result's total fails", Route::GetQueryResults,
             Make(K::Status, 200, 1, 1, "",
                  R"({"kind":"corvalyn#getQueryResultsResponse","jobComplete":true,"totalRows":"250"})"),
             250, false, "", 100, "HY000", "hold 100 rows, but the result has 250", 1},
            {"a query whose answer the connection dropped is sent again under its request id", Route::JobsQuery,
             Make(K::DropMidBody, 200, 1, 1), 150, false, "", 150, "", "", 2},
            {"a 401 on a later page refreshes the token", Route::GetQueryResults, Make(K::Unauthorized, 401, 1, 1), 350,
             false, "", 350, "", "", 4},
            {"tokens that expire in the middle of a query are refreshed", Route::Unknown, Fault(), 350, true, "", 350, "",
             "", 0},
            // Results on the storage read API, in blocks of 100 rows.
            // A stream that broke off is opened again at the first row not delivered: every row once.
            {"a storage stream cut after its first block resumes at the next row", Route::ReadRows,
             Make(K::CutStream, 14, 1, 1), STORAGE_ROWS, false, "", STORAGE_ROWS, "", "", 2},
            {"a storage stream reset after two blocks resumes at the next row", Route::ReadRows,
             WithBlocks(Make(K::CutStream, 13, 1, 1, "", "Received RST_STREAM with error code 2"), 2), STORAGE_ROWS,
             false, "", STORAGE_ROWS, "", "", 2},
            // What ends a read for good says so in ODBC's terms: a lost connection is 08S01, an
            // expired deadline HYT00.
            {"a storage stream that breaks off at once six times fails as a lost connection", Route::ReadRows,
             WithBlocks(Make(K::CutStream, 14, 1, 6), 0), STORAGE_ROWS, false, "", 0, "08S01", "UNAVAILABLE", 6},
            {"a storage stream reset six times fails as a lost connection", Route::ReadRows,
             WithBlocks(Make(K::CutStream, 13, 1, 6, "", "Received RST_STREAM with error code 2"), 0), STORAGE_ROWS,
             false, "", 0, "08S01", "INTERNAL", 6},
            {"a storage stream ended by an expired deadline fails as a time-out", Route::ReadRows,
             Make(K::CutStream, 4, 1, 1), STORAGE_ROWS, false, "", 100, "HYT00", "DEADLINE_EXCEEDED", 1},
            {"a storage stream that stalls mid-way for less than the time-out is waited for", Route::ReadRows,
             Make(K::StallStream, 0, 1, 1, "", "", std::chrono::milliseconds(300)), STORAGE_ROWS, false, "",
             STORAGE_ROWS, "", "", 1},
            {"an empty block in the storage stream is passed over", Route::ReadRows, Make(K::EmptyBlock, 14, 1, 1),
             STORAGE_ROWS, false, "", STORAGE_ROWS, "", "", 1},
            {"a read session refused for want of permission ends the query", Route::CreateReadSession,
             Make(K::Status, 7, 1, 1), STORAGE_ROWS, false, "", 0, "HY000", "denied permission", 1},
            {"an unavailable read session is asked for again", Route::CreateReadSession, Make(K::Status, 14, 1, 1),
             STORAGE_ROWS, false, "", STORAGE_ROWS, "", "", 2},
            {"a read session unavailable six times in a row ends the query as a lost connection",
             Route::CreateReadSession, Make(K::Status, 14, 1, 6), STORAGE_ROWS, false, "", 0, "08S01",
             "storage read API failed", 6},
            // A refused token is replaced once: a refusal of the new one ends the query.
            {"a storage stream refused as unauthenticated resumes with a new token", Route::ReadRows,
             Make(K::Unauthorized, 16, 1, 1), STORAGE_ROWS, false, "", STORAGE_ROWS, "", "", 2},
            {"a storage stream that refuses the new token too ends the query", Route::ReadRows,
             Make(K::Unauthorized, 16, 1, 2), STORAGE_ROWS, false, "", 0, "HY000", "UNAUTHENTICATED", 2},
            {"a stalled storage stream is waited for", Route::ReadRows,
             Make(K::Delay, 0, 1, 1, "", "", std::chrono::milliseconds(300)), STORAGE_ROWS, false, "", STORAGE_ROWS,
             "", "", 1},
            {"tokens that expire while the storage stream is open do not end it", Route::Unknown, Fault(),
             STORAGE_ROWS, true, "", STORAGE_ROWS, "", "", 0},
        };
        Service().SetReadBlockRows(100);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            Service().ClearFaults();
            Service().ClearJournal();
            if (Route::Unknown != c.m_route)
            {
                Service().AddFault(c.m_route, c.m_fault);
            }
            const bool storage = (STORAGE_ROWS == c.m_tableRows);
            const Outcome outcome =
                Run(std::string(storage ? STORAGE_PAGES : REST_PAGES) + c.m_settings, "SELECT * FROM `demo-project.bench.rows_" + std::to_string(c.m_tableRows) + "`",
                    c.m_expireTokensAfterFirstRow ? std::function<void()>([] { Service().ExpireAccessTokens(); })
                                                  : std::function<void()>());
            EXPECT_EQ(c.m_rows, outcome.rows) << outcome.text << Routes();
            EXPECT_TRUE(outcome.inOrder) << Routes();
            EXPECT_EQ(c.m_state, outcome.state) << outcome.text << Routes();
            EXPECT_NE(std::string::npos, outcome.text.find(c.m_text)) << outcome.text;
            if (0 != c.m_calls)
            {
                EXPECT_EQ(c.m_calls, Service().Journal(c.m_route).size()) << Routes();
            }
            // Every refusal of a token was followed by a new grant, and nothing else asked for one.
            EXPECT_EQ(1 + Count(Service().Journal(), 401) + RenewedTokenRefusals(Service().Journal(Route::ReadRows)),
                      Service().Journal(Route::Token).size())
                << Routes();
        }
    }

    // A peer that goes silent holds no call past the connection's time-out, on either road and at
    // every step (sign-in, execution, a result page, the read session, the row stream), and
    // SQLCancel from another thread ends a call blocked on one at once; the statement is then freed
    // without waiting for the network. Bounds on the monotonic clock; the silences last far longer.
    TEST_F(ResultPagingEndToEndTest, EachStallEndsWithinTheTimeOutAndACancelEndsItAtOnce)
    {
        using K = Fault::Kind;
        using std::chrono::milliseconds;
        using std::chrono::seconds;
        // A stall outlasts every bound here; the emulator ends it early when the driver goes away.
        constexpr milliseconds STALL = seconds(20);
        // libcurl calls back about once a second while a peer is silent; the storage read watchdog
        // wakes to the millisecond. The margins also hold the work of the call before the stall
        // (a connect's, under the sanitizers) on a machine as busy as four copies of the suite
        // sharing two cores (over 4 s seen there); with the time-out they stay short of the stall.
        constexpr milliseconds REST_MARGIN = milliseconds(8000);
        constexpr milliseconds STORAGE_MARGIN = milliseconds(6000);
        // A cancel is noticed at libcurl's next progress call (at least one a second) or at once;
        // the same room for a busy machine.
        constexpr milliseconds CANCEL_BOUND = milliseconds(8000);
        struct Case
        {
            const char* m_name;
            Route m_route;
            Fault m_fault;
            std::int64_t m_tableRows;
            int m_timeoutSeconds;
            std::int64_t m_cancelAfterRows; // NO_CANCEL: the time-out ends the call
            std::int64_t m_rows;            // delivered before the call that ends, in order
            std::vector<std::string> m_states;
            milliseconds m_bound; // of the call that ends the run
        };
        // A lost connection's and an expired time-out's states are being aligned with ODBC's
        // (08S01, HYT00) apart from this: either is accepted for the REST road.
        const std::vector<std::string> restTimeOut = {"HYT00", "HY000", "08S01"};
        const std::vector<std::string> timeOut = {"HYT00"};
        const std::vector<std::string> cancelled = {"HY008"};
        const milliseconds connect = std::chrono::duration_cast<milliseconds>(ConnectTime());
        const Case cases[] = {
            {"a silent token endpoint", Route::Token, Make(K::Delay, 200, 1, 1, "", "", STALL), 150, 2, NO_CANCEL, 0,
             restTimeOut, seconds(2) + REST_MARGIN + connect},
            {"a silent execution", Route::JobsQuery, Make(K::Delay, 200, 1, 1, "", "", STALL), 150, 2, NO_CANCEL, 0,
             restTimeOut, seconds(2) + REST_MARGIN},
            {"a silent result page", Route::GetQueryResults, Make(K::Delay, 200, 1, 1, "", "", STALL), 150, 2,
             NO_CANCEL, 100, restTimeOut, seconds(2) + REST_MARGIN},
            {"a result page that stops half-way", Route::GetQueryResults, Make(K::StallMidBody, 200, 1, 1, "", "", STALL),
             150, 2, NO_CANCEL, 100, restTimeOut, seconds(2) + REST_MARGIN},
            {"a silent read session", Route::CreateReadSession, Make(K::Delay, 0, 1, 1, "", "", STALL), STORAGE_ROWS, 2,
             NO_CANCEL, 0, timeOut, seconds(2) + STORAGE_MARGIN},
            {"a silent row stream", Route::ReadRows, Make(K::Delay, 0, 1, 1, "", "", STALL), STORAGE_ROWS, 2, NO_CANCEL,
             0, timeOut, seconds(2) + STORAGE_MARGIN},
            {"a row stream that stalls mid-way", Route::ReadRows, Make(K::StallStream, 0, 1, 1, "", "", STALL),
             STORAGE_ROWS, 2, NO_CANCEL, 100, timeOut, seconds(2) + STORAGE_MARGIN},
            {"a cancel of a silent execution", Route::JobsQuery, Make(K::Delay, 200, 1, 1, "", "", STALL), 150, 60,
             CANCEL_EXECUTION, 0, cancelled, CANCEL_BOUND},
            {"a cancel of a fetch waiting for a silent page", Route::GetQueryResults,
             Make(K::Delay, 200, 1, 1, "", "", STALL), 150, 60, 100, 100, cancelled, CANCEL_BOUND},
            {"a cancel of a fetch waiting for a page that stops half-way", Route::GetQueryResults,
             Make(K::StallMidBody, 200, 1, 1, "", "", STALL), 150, 60, 100, 100, cancelled, CANCEL_BOUND},
            {"a cancel of a fetch waiting for a silent read session", Route::CreateReadSession,
             Make(K::Delay, 0, 1, 1, "", "", STALL), STORAGE_ROWS, 60, 0, 0, cancelled, CANCEL_BOUND},
            {"a cancel of a fetch waiting on a stalled row stream", Route::ReadRows,
             Make(K::StallStream, 0, 1, 1, "", "", STALL), STORAGE_ROWS, 60, 100, 100, cancelled, CANCEL_BOUND},
        };
        Service().SetReadBlockRows(100);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            Service().ClearFaults();
            Service().ClearJournal();
            Service().AddFault(c.m_route, c.m_fault);
            const bool storage = (STORAGE_ROWS == c.m_tableRows);
            const std::string settings = std::string(storage ? STORAGE_PAGES : REST_PAGES) +
                                         "Timeout=" + std::to_string(c.m_timeoutSeconds) + ";";
            const Outcome outcome = Run(settings,
                                        "SELECT * FROM `demo-project.bench.rows_" + std::to_string(c.m_tableRows) + "`",
                                        {}, c.m_cancelAfterRows);
            EXPECT_EQ(c.m_rows, outcome.rows) << outcome.text << Routes();
            EXPECT_TRUE(outcome.inOrder) << Routes();
            EXPECT_NE(c.m_states.end(), std::find(c.m_states.begin(), c.m_states.end(), outcome.state))
                << outcome.state << ": " << outcome.text;
            EXPECT_LE(outcome.lastCall, c.m_bound)
                << std::chrono::duration_cast<milliseconds>(outcome.lastCall).count() << " ms\n"
                << outcome.text << "\n"
                << Routes();
            EXPECT_LE(outcome.freeCall, REST_MARGIN)
                << "freeing the statement took "
                << std::chrono::duration_cast<milliseconds>(outcome.freeCall).count() << " ms";
        }
        Service().ClearFaults();
    }

    // Both ways of naming the dataset of large results, in both dialects: the job writes its rows
    // into a fresh table there (the default dataset is made on first use), and the rows come back
    // page by page, a later page's failure retried once.
    TEST_F(ResultPagingEndToEndTest, LargeResultsGoThroughADestinationTableInTheirDataset)
    {
        struct Case
        {
            const char* m_settings;
            const char* m_dataset;
            std::size_t m_datasetsMade;
        };
        const Case cases[] = {
            {"LargeResultsDatasetId=sales;", "sales", 0},
            {"UseDefaultLargeResultsDataset=1;", "_cvodbc_temp_tables", 1},
            {"SQLDialect=0;AllowLargeResults=1;LargeResultsDatasetId=sales;", "sales", 0},
        };
        const std::string query = "SELECT * FROM `demo-project.bench.rows_250`";
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_settings);
            Service().ClearJournal();
            const std::string settings = std::string(REST_PAGES) + c.m_settings;
            const Outcome first = Run(settings, query);
            EXPECT_EQ(250, first.rows) << first.text << Routes();
            EXPECT_TRUE(first.inOrder);
            EXPECT_EQ("", first.state) << first.text;
            const std::size_t pages = Service().Journal(Route::GetQueryResults).size();
            EXPECT_EQ(3u, pages) << Routes();

            // The first answer of the job is its first page; the second call is a later page.
            Service().AddFault(Route::GetQueryResults, Make(Fault::Kind::Status, 503, 2, 1, "backendError"));
            const Outcome retried = Run(settings, query);
            Service().ClearFaults();
            EXPECT_EQ(250, retried.rows) << retried.text << Routes();
            EXPECT_TRUE(retried.inOrder);
            EXPECT_EQ("", retried.state) << retried.text;
            EXPECT_EQ(pages + 4, Service().Journal(Route::GetQueryResults).size()) << Routes();

            const std::string destination = std::string("\"destinationTable\":{\"projectId\":\"demo-project\",\"datasetId\":\"") +
                                            c.m_dataset + "\",\"tableId\":\"";
            std::size_t runs = 0;
            for (const auto& job : Service().Journal(Route::JobsInsert))
            {
                EXPECT_NE(std::string::npos, job.body.find(destination)) << job.body;
                EXPECT_NE(std::string::npos, job.body.find("\"writeDisposition\":\"WRITE_TRUNCATE\"")) << job.body;
                runs += ((200 == job.status) && (std::string::npos != job.body.find("\"dryRun\":false"))) ? 1 : 0;
            }
            EXPECT_EQ(2u, runs) << Routes();
            EXPECT_TRUE(Service().Journal(Route::JobsQuery).empty()) << Routes();
            EXPECT_EQ(c.m_datasetsMade, Service().Journal(Route::DatasetsInsert).size()) << Routes();
        }
    }
}
