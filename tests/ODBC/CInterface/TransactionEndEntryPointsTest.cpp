// A transaction's end (SQLEndTran on the connection or on the environment) on one thread and, on
// another, a statement's call that begins a transaction under the statement's lock (SQLMoreResults,
// SQLPrepare), on one connection in manual-commit mode over the test data store. Neither call takes
// the connection's entry lock (the driver skips it for them by default), so nothing but the order of
// the transaction manager's lock and the statements' locks keeps the two apart. Each row holds the
// statement's call at its step before the manager's lock (holding the statement's lock) and the end
// at its step before it tells the statements, then lets both go: both must end. The rows run in a
// death-test child with an alarm, so that a deadlock fails the test rather than hanging the suite.
#include "ODBC/CInterface/EntryPoints.h"
#include "ODBC/EntryPointsTestSupport.h"
#include "TestSupport/ForkWithLockHeld.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace
{
    namespace EndEP = Drovo::ODBC::EntryPoints;

    // Far beyond what the rows take; only a deadlock reaches it.
    constexpr unsigned int TRANSACTION_END_ALARM_SECONDS = 120;

    enum class TransactionEndBeginner
    {
        // SQLMoreResults on the statement whose result is open.
        MoreResults,
        // SQLPrepare on the connection's other statement.
        Prepare,
    };

    struct TransactionEndRow
    {
        const char* m_what;
        TransactionEndBeginner m_beginner;
        SQLSMALLINT m_endHandleType;
    };

    constexpr TransactionEndRow TRANSACTION_END_ROWS[] = {
        {"SQLMoreResults beside SQLEndTran(SQL_HANDLE_DBC)", TransactionEndBeginner::MoreResults, SQL_HANDLE_DBC},
        {"SQLMoreResults beside SQLEndTran(SQL_HANDLE_ENV)", TransactionEndBeginner::MoreResults, SQL_HANDLE_ENV},
        {"SQLPrepare beside SQLEndTran(SQL_HANDLE_DBC)", TransactionEndBeginner::Prepare, SQL_HANDLE_DBC},
        {"SQLPrepare beside SQLEndTran(SQL_HANDLE_ENV)", TransactionEndBeginner::Prepare, SQL_HANDLE_ENV},
    };

    // A failed check of the child, said on its standard error (the parent shows it).
    bool TransactionEndCheck(bool in_holds, const char* in_what)
    {
        if (!in_holds)
        {
            std::fprintf(stderr, "failed: %s\n", in_what);
        }
        return in_holds;
    }

    // The row, in the child: true when both calls ended as they should.
    bool TransactionEndRunRow(const TransactionEndRow& in_row)
    {
        SQLHANDLE environment = SQL_NULL_HANDLE;
        SQLHANDLE connection = SQL_NULL_HANDLE;
        SQLHANDLE statement = SQL_NULL_HANDLE;
        SQLHANDLE other = SQL_NULL_HANDLE;
        SQLCHAR input[] = "DRIVER={Drovo Test};UID=someone;TXN=1;";
        SQLCHAR output[256] = {};
        SQLSMALLINT length = 0;
        SQLUSMALLINT commitBehavior = 0;
        SQLCHAR query[] = "SELECT * FROM people";
        if (!TransactionEndCheck(
                (SQL_SUCCESS == DrovoTest::NewEntryPointsEnvironment(environment)) &&
                    (SQL_SUCCESS == EndEP::SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection)) &&
                    SQL_SUCCEEDED(EndEP::SQLDriverConnect(connection, nullptr, input, SQL_NTS, output, 256, &length,
                                                          SQL_DRIVER_NOPROMPT)) &&
                    (SQL_SUCCESS == EndEP::SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)) &&
                    (SQL_SUCCESS == EndEP::SQLAllocHandle(SQL_HANDLE_STMT, connection, &other)) &&
                    (SQL_SUCCESS == EndEP::SQLGetInfo(connection, SQL_CURSOR_COMMIT_BEHAVIOR, &commitBehavior,
                                                      sizeof(commitBehavior), nullptr)) &&
                    (SQL_SUCCESS == EndEP::SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                                                             reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)) &&
                    // Begins the transaction the end ends, and leaves a result open.
                    (SQL_SUCCESS == EndEP::SQLExecDirect(statement, query, SQL_NTS)),
                "the handles and the open transaction"))
        {
            return false;
        }

        const DrovoTest::ForkStepKey key;
        SQLRETURN begun = SQL_ERROR;
        SQLRETURN ended = SQL_ERROR;
        bool held = false;
        {
            DrovoTest::ForkHeldCall beginner(key, "TakeTransactionLock_BeginTransaction",
                                             [&]
                                             {
                                                 SQLCHAR text[] = "SELECT * FROM people";
                                                 begun = (TransactionEndBeginner::MoreResults == in_row.m_beginner)
                                                             ? EndEP::SQLMoreResults(statement)
                                                             : EndEP::SQLPrepare(other, text, SQL_NTS);
                                             });
            DrovoTest::ForkHeldCall ender(key, "TellStatements_EndTransaction",
                                          [&]
                                          {
                                              ended = EndEP::SQLEndTran(
                                                  in_row.m_endHandleType,
                                                  (SQL_HANDLE_ENV == in_row.m_endHandleType) ? environment : connection,
                                                  SQL_COMMIT);
                                          });
            held = beginner.IsHeld() && ender.IsHeld();
            beginner.Release();
            ender.Release();
            beginner.Join();
            ender.Join();
        }

        bool done =
            TransactionEndCheck(held, "both calls held at their steps") &&
            TransactionEndCheck(SQL_SUCCESS == ended, "the end") &&
            TransactionEndCheck((TransactionEndBeginner::MoreResults == in_row.m_beginner) ? (SQL_NO_DATA == begun)
                                                                                           : (SQL_SUCCESS == begun),
                                "the statement's call");
        if (TransactionEndBeginner::Prepare == in_row.m_beginner)
        {
            // The statement whose result belonged to the ended transaction was told of the end.
            const SQLRETURN fetched = EndEP::SQLFetch(statement);
            done = TransactionEndCheck((SQL_CB_PRESERVE == commitBehavior) ? SQL_SUCCEEDED(fetched)
                                                                           : (SQL_ERROR == fetched),
                                       "the cursor after the commit") &&
                   done;
            // The prepared statement belongs to the transaction its preparation began: it runs.
            done = TransactionEndCheck(SQL_SUCCESS == EndEP::SQLExecute(other), "the prepared statement") && done;
        }
        // Whatever the statement's call began is ended, and the handles go as an application frees them.
        done = TransactionEndCheck(SQL_SUCCESS == EndEP::SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK),
                                   "the last end") &&
               done;
        done = TransactionEndCheck((SQL_SUCCESS == EndEP::SQLFreeHandle(SQL_HANDLE_STMT, other)) &&
                                       (SQL_SUCCESS == EndEP::SQLFreeHandle(SQL_HANDLE_STMT, statement)) &&
                                       (SQL_SUCCESS == EndEP::SQLDisconnect(connection)) &&
                                       (SQL_SUCCESS == EndEP::SQLFreeHandle(SQL_HANDLE_DBC, connection)) &&
                                       (SQL_SUCCESS == EndEP::SQLFreeHandle(SQL_HANDLE_ENV, environment)),
                                   "the handles' release") &&
               done;
        return done;
    }

    // Before: the end held the transaction manager's lock while it took the statements' locks, and
    // the statement's call held its lock while it took the manager's: each waited for the other.
    TEST(TransactionEndEntryPointsTest, AnEndAndAStatementCallThatBeginsATransactionBothEnd)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // One child for every row (each on handles of its own): a row that fails says so by name.
        EXPECT_EXIT(
            {
                alarm(TRANSACTION_END_ALARM_SECONDS);
                bool done = true;
                for (const TransactionEndRow& row : TRANSACTION_END_ROWS)
                {
                    std::fprintf(stderr, "row: %s\n", row.m_what);
                    done = TransactionEndCheck(TransactionEndRunRow(row), row.m_what) && done;
                }
                _exit(done ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
