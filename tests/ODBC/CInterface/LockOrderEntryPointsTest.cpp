// The lock order against the calls that take the handles' locks together with the environments'
// (Support/ProcessLocks.h, ODBC/Driver/HandleLockKinds.h). A debug build checks every take of an
// ordered lock against the table and aborts on one against it, naming both locks. Each row drives
// real calls over the test data store in a child of its own that must end cleanly, so that a call
// which takes a lock against the table fails its row, with the line that names the two locks.
#include "DSI/Core/SharedSingletonManager.h"
#include "ODBC/CInterface/EntryPoints.h"
#include "ODBC/Driver/HandleLockKinds.h"
#include "ODBC/EntryPointsTestSupport.h"
#include "Support/CriticalSection.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace
{
    namespace LockEP = Drovo::ODBC::EntryPoints;

    // The handles of one row, freed in turn as an application frees them.
    struct LockOrderHandles
    {
        SQLHANDLE m_environment = SQL_NULL_HANDLE;
        SQLHANDLE m_connection = SQL_NULL_HANDLE;
        SQLHANDLE m_statement = SQL_NULL_HANDLE;
        SQLHANDLE m_otherStatement = SQL_NULL_HANDLE;
        SQLHANDLE m_descriptor = SQL_NULL_HANDLE;

        // An environment and a connection to the test data store (which keeps transactions), with
        // two statements.
        bool Open()
        {
            SQLCHAR input[] = "DRIVER={Drovo Test};UID=someone;TXN=1;";
            SQLCHAR output[256] = {};
            SQLSMALLINT length = 0;
            return (SQL_SUCCESS == DrovoTest::NewEntryPointsEnvironment(m_environment)) &&
                   (SQL_SUCCESS == LockEP::SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection)) &&
                   SQL_SUCCEEDED(LockEP::SQLDriverConnect(m_connection, nullptr, input, SQL_NTS, output, 256, &length,
                                                          SQL_DRIVER_NOPROMPT)) &&
                   (SQL_SUCCESS == LockEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement)) &&
                   (SQL_SUCCESS == LockEP::SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_otherStatement));
        }

        bool Close()
        {
            bool closed = true;
            for (SQLHANDLE* handle : {&m_descriptor, &m_otherStatement, &m_statement})
            {
                if (SQL_NULL_HANDLE != *handle)
                {
                    const SQLSMALLINT type = (handle == &m_descriptor) ? SQL_HANDLE_DESC : SQL_HANDLE_STMT;
                    closed = (SQL_SUCCESS == LockEP::SQLFreeHandle(type, *handle)) && closed;
                }
            }
            closed = (SQL_SUCCESS == LockEP::SQLDisconnect(m_connection)) && closed;
            closed = (SQL_SUCCESS == LockEP::SQLFreeHandle(SQL_HANDLE_DBC, m_connection)) && closed;
            return (SQL_SUCCESS == LockEP::SQLFreeHandle(SQL_HANDLE_ENV, m_environment)) && closed;
        }
    };

    // A step of a row: a failing one says which, on the child's standard error.
    bool LockOrderStep(SQLRETURN in_result, const char* in_step)
    {
        if (!SQL_SUCCEEDED(in_result))
        {
            std::fprintf(stderr, "failed: %s (%d)\n", in_step, static_cast<int>(in_result));
        }
        return SQL_SUCCEEDED(in_result);
    }

    bool LockOrderExecute(SQLHANDLE in_statement, const char* in_text)
    {
        std::string text(in_text);
        const bool done = SQL_SUCCEEDED(
            LockEP::SQLExecDirect(in_statement, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS));
        return (SQL_SUCCESS == LockEP::SQLFreeStmt(in_statement, SQL_CLOSE)) && done;
    }

    struct LockOrderRow
    {
        const char* m_what;
        std::function<bool(LockOrderHandles&)> m_calls;
    };

    const LockOrderRow LOCK_ORDER_ROWS[] = {
        {"transactions begun by statements and ended on the environment and on the connection",
         [](LockOrderHandles& io_handles)
         {
             return (SQL_SUCCESS == LockEP::SQLSetConnectAttr(io_handles.m_connection, SQL_ATTR_AUTOCOMMIT,
                                                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)) &&
                    LockOrderExecute(io_handles.m_statement, "UPDATE people") &&
                    LockOrderExecute(io_handles.m_otherStatement, "UPDATE people") &&
                    (SQL_SUCCESS == LockEP::SQLEndTran(SQL_HANDLE_ENV, io_handles.m_environment, SQL_COMMIT)) &&
                    LockOrderExecute(io_handles.m_statement, "UPDATE people") &&
                    (SQL_SUCCESS == LockEP::SQLEndTran(SQL_HANDLE_DBC, io_handles.m_connection, SQL_ROLLBACK)) &&
                    (SQL_SUCCESS == LockEP::SQLSetConnectAttr(io_handles.m_connection, SQL_ATTR_AUTOCOMMIT,
                                                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0));
         }},
        {"statement calls that begin a transaction under the statement's lock, and the ends of what they began",
         [](LockOrderHandles& io_handles)
         {
             SQLCHAR query[] = "SELECT * FROM people";
             SQLCHAR prepared[] = "UPDATE people";
             return LockOrderStep(LockEP::SQLSetConnectAttr(io_handles.m_connection, SQL_ATTR_AUTOCOMMIT,
                                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                                  "manual commit") &&
                    LockOrderStep(LockEP::SQLExecDirect(io_handles.m_statement, query, SQL_NTS), "query") &&
                    // Each end tells the statements: the one with the open result, then the other.
                    LockOrderStep(LockEP::SQLEndTran(SQL_HANDLE_DBC, io_handles.m_connection, SQL_COMMIT),
                                  "commit") &&
                    (SQL_ERROR == LockEP::SQLFetch(io_handles.m_statement)) &&
                    LockOrderStep(LockEP::SQLFreeStmt(io_handles.m_statement, SQL_CLOSE), "close") &&
                    LockOrderStep(LockEP::SQLExecDirect(io_handles.m_statement, query, SQL_NTS), "query again") &&
                    (SQL_NO_DATA == LockEP::SQLMoreResults(io_handles.m_statement)) &&
                    LockOrderStep(LockEP::SQLEndTran(SQL_HANDLE_ENV, io_handles.m_environment, SQL_COMMIT),
                                  "commit of the environment") &&
                    LockOrderStep(LockEP::SQLPrepare(io_handles.m_otherStatement, prepared, SQL_NTS), "prepare") &&
                    LockOrderStep(LockEP::SQLEndTran(SQL_HANDLE_DBC, io_handles.m_connection, SQL_ROLLBACK),
                                  "rollback") &&
                    LockOrderStep(LockEP::SQLSetConnectAttr(io_handles.m_connection, SQL_ATTR_AUTOCOMMIT,
                                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                                  "autocommit");
         }},
        {"environment attributes set and read while the environment has a connection, and read by it",
         [](LockOrderHandles& io_handles)
         {
             SQLINTEGER version = 0;
             SQLUSMALLINT supported = 0;
             // Refused (HY010) once a connection exists, after the environment's state is read.
             return (SQL_ERROR == LockEP::SQLSetEnvAttr(io_handles.m_environment, SQL_ATTR_OUTPUT_NTS,
                                                        reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0)) &&
                    (SQL_SUCCESS ==
                     LockEP::SQLGetEnvAttr(io_handles.m_environment, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr)) &&
                    (SQL_SUCCESS == LockEP::SQLGetFunctions(io_handles.m_connection, SQL_API_SQLTABLES, &supported)) &&
                    (SQL_TRUE == supported);
         }},
        {"statement calls that read the environment's attributes",
         [](LockOrderHandles& io_handles)
         {
             SQLCHAR catalog[] = "proj";
             SQLCHAR table[] = "people";
             const bool tables = SQL_SUCCEEDED(LockEP::SQLTables(io_handles.m_statement, catalog, SQL_NTS, nullptr, 0,
                                                                 table, SQL_NTS, nullptr, 0));
             return (SQL_SUCCESS == LockEP::SQLFreeStmt(io_handles.m_statement, SQL_CLOSE)) && tables;
         }},
        {"descriptor copies between statements' and explicit descriptors",
         [](LockOrderHandles& io_handles)
         {
             SQLHANDLE rowDescriptor = SQL_NULL_HANDLE;
             SQLHANDLE otherParameterDescriptor = SQL_NULL_HANDLE;
             return LockOrderStep(
                        LockEP::SQLAllocHandle(SQL_HANDLE_DESC, io_handles.m_connection, &io_handles.m_descriptor),
                        "allocate") &&
                    LockOrderStep(LockEP::SQLGetStmtAttr(io_handles.m_statement, SQL_ATTR_APP_ROW_DESC,
                                                         &rowDescriptor, 0, nullptr),
                                  "row descriptor") &&
                    LockOrderStep(LockEP::SQLGetStmtAttr(io_handles.m_otherStatement, SQL_ATTR_APP_PARAM_DESC,
                                                         &otherParameterDescriptor, 0, nullptr),
                                  "parameter descriptor") &&
                    LockOrderStep(LockEP::SQLCopyDesc(rowDescriptor, io_handles.m_descriptor), "to the explicit") &&
                    LockOrderStep(LockEP::SQLCopyDesc(io_handles.m_descriptor, rowDescriptor), "from the explicit") &&
                    // Two statements' locks, in address order.
                    LockOrderStep(LockEP::SQLCopyDesc(rowDescriptor, otherParameterDescriptor), "between statements") &&
                    LockOrderStep(LockEP::SQLCopyDesc(otherParameterDescriptor, rowDescriptor), "and back") &&
                    LockOrderStep(LockEP::SQLSetStmtAttr(io_handles.m_otherStatement, SQL_ATTR_APP_ROW_DESC,
                                                         io_handles.m_descriptor, 0),
                                  "used by a statement");
         }},
        {"the setup's hold on the shared singletons, taken by a connection's prompt under its entry lock",
         [](LockOrderHandles&)
         {
             // The connection is up, so the singletons are: the hold is counted, then released.
             Drovo::Support::CriticalSection entry(Drovo::ODBC::HandleLockKinds::CONNECTION_ENTRY);
             const Drovo::Support::CriticalSectionLock held(entry);
             if (!Drovo::DSI::SharedSingletonManager::Retain())
             {
                 return false;
             }
             Drovo::DSI::SharedSingletonManager::Uninitialize();
             return true;
         }},
    };

    // Before: the handles' locks were prose in the table that nothing checked, and two rows of the
    // environments' locks said the opposite of what these calls do.
    TEST(LockOrderEntryPointsTest, CallsThatTakeHandleAndEnvironmentLocksTogetherFollowTheTable)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        for (const LockOrderRow& row : LOCK_ORDER_ROWS)
        {
            EXPECT_EXIT(
                {
                    LockOrderHandles handles;
                    const bool done = handles.Open() && row.m_calls(handles);
                    _exit((handles.Close() && done) ? 0 : 1);
                },
                ::testing::ExitedWithCode(0), "")
                << row.m_what;
        }
    }

    // The kinds' places are the order HandleLockKinds.h lists them in, which its prose gives: the
    // ranks never go back, and within a rank the places rise from 0 one by one.
    TEST(LockOrderEntryPointsTest, TheHandleLockKindsPlacesFollowTheirListing)
    {
        const Drovo::Support::HandleLockKind* before = nullptr;
        for (const Drovo::Support::HandleLockKind* kind : Drovo::ODBC::HandleLockKinds::ALL_IN_LISTED_ORDER)
        {
            const bool sameRank = (nullptr != before) && (before->GetRankNumber() == kind->GetRankNumber());
            EXPECT_TRUE((nullptr == before) || (before->GetRankNumber() <= kind->GetRankNumber())) << kind->GetName();
            EXPECT_EQ(sameRank ? before->GetPlace() + 1 : 0, kind->GetPlace()) << kind->GetName();
            before = kind;
        }
    }

    // The check itself: a handle lock taken under one of a later rank aborts, naming both; handle
    // locks of one rank nest in the order of their kinds' places, and two of one kind only where the
    // kind allows it, in address order.
    TEST(LockOrderEntryPointsTest, AHandleLockTakenAgainstTheTableAborts)
    {
#ifdef NDEBUG
        GTEST_SKIP() << "release builds do not check the lock order";
#else
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        namespace Kinds = Drovo::ODBC::HandleLockKinds;
        Drovo::Support::CriticalSection connection(Kinds::CONNECTION_ENTRY);
        Drovo::Support::CriticalSection statement(Kinds::STATEMENT_ENTRY);
        Drovo::Support::CriticalSection transaction(Kinds::CONNECTION_TRANSACTION);
        Drovo::Support::CriticalSection cursorNames(Kinds::CONNECTION_CURSOR_NAMES);
        Drovo::Support::CriticalSection statements(Kinds::CONNECTION_STATEMENTS);
        Drovo::Support::CriticalSection otherStatements(Kinds::CONNECTION_STATEMENTS);
        // Two statements' entry locks, the lower address first.
        Drovo::Support::CriticalSection statementPair[2] = {Drovo::Support::CriticalSection(Kinds::STATEMENT_ENTRY),
                                                            Drovo::Support::CriticalSection(Kinds::STATEMENT_ENTRY)};
        {
            const Drovo::Support::CriticalSectionLock outer(connection);
            const Drovo::Support::CriticalSectionLock list(statements);
            const Drovo::Support::CriticalSectionLock inner(statement);
            const Drovo::Support::CriticalSectionLock sameRank(transaction);
            const Drovo::Support::CriticalSectionLock leaf(cursorNames);
        }
        {
            const Drovo::Support::CriticalSectionLock lower(statementPair[0]);
            const Drovo::Support::CriticalSectionLock higher(statementPair[1]);
        }
        // Each row: a lock held, one taken under it against the order, and the line that names both.
        const struct
        {
            Drovo::Support::CriticalSection* m_held;
            Drovo::Support::CriticalSection* m_taken;
            const char* m_line;
        } breaches[] = {
            {&statement, &connection,
             "Lock order broken: 'a connection's entry points' \\(rank ConnectionHandle\\) is taken while 'a "
             "statement's entry points' \\(rank StatementHandle\\) is held"},
            {&cursorNames, &statement, "Lock order broken: 'a statement's entry points'"},
            // The deadlock of a transaction's end and a statement's call that begins a transaction:
            // the manager is taken under a statement's lock, so a statement's lock (or the statement
            // list) is never taken under the manager's.
            {&transaction, &statement,
             "Lock order broken: 'a statement's entry points' \\(rank StatementHandle\\) is taken while 'a "
             "connection's transaction manager' \\(rank StatementHandle\\) is held"},
            {&transaction, &statements,
             "Lock order broken: 'a connection's statement list' \\(rank StatementHandle\\) is taken while 'a "
             "connection's transaction manager' \\(rank StatementHandle\\) is held"},
            {&statement, &statements,
             "Lock order broken: 'a connection's statement list' \\(rank StatementHandle\\) is taken while 'a "
             "statement's entry points' \\(rank StatementHandle\\) is held"},
            // Two locks of one kind: against address order, and of a kind that never nests.
            {&statementPair[1], &statementPair[0],
             "Lock order broken: 'a statement's entry points' \\(rank StatementHandle\\) is taken while 'a "
             "statement's entry points' \\(rank StatementHandle\\) is held"},
            {&statements, &otherStatements,
             "Lock order broken: 'a connection's statement list' \\(rank StatementHandle\\) is taken while 'a "
             "connection's statement list' \\(rank StatementHandle\\) is held"},
        };
        for (const auto& breach : breaches)
        {
            EXPECT_DEATH(
                {
                    const Drovo::Support::CriticalSectionLock held(*breach.m_held);
                    const Drovo::Support::CriticalSectionLock taken(*breach.m_taken);
                },
                breach.m_line);
        }
#endif
    }
}
