// The transaction and state bookkeeping of a connection, driven through a recording host.
#include "ODBC/Connection/ConnectionStateManager.h"
#include "ODBC/Connection/ConnectionTransactionManager.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/SQLState.h"

#include "ODBC/ODBCDiagTestSupport.h"

#include <gtest/gtest.h>

#include <sql.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using Support::drovo_wstring;
        using Support::ErrorException;
        using Support::SQLState;

        // Stands in for the connection behind the transaction manager. It writes down each
        // data-store call and each notice to the statements, keeps a balance of environment
        // notices, and can be switched to fail or to lack transaction support.
        class RecordingHost : public ITransactionHost
        {
        public:
            // The diagnostics manager receives the address of m_source, so m_source has to be
            // declared before m_diag: members are built in declaration order and destroyed in
            // reverse.
            RecordingHost() : m_diag(&m_source, drovo_wstring(u"srv"), drovo_wstring(u"conn")) {}

            void BeginDataStoreTransaction() override
            {
                // Recorded before the possible throw, so a failed begin still shows up in m_calls.
                // CommitDataStoreTransaction follows the same order.
                m_calls.push_back("begin");
                if (m_failBegin)
                {
                    DROVO_THROW(ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                               drovo_wstring(u"BeginFailed")));
                }
            }
            void CommitDataStoreTransaction() override
            {
                m_calls.push_back("commit");
                // Concerns the commit alone; the rollback of this host has no failure switch.
                if (m_failEnd)
                {
                    DROVO_THROW(ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                               drovo_wstring(u"CommitFailed")));
                }
            }
            void RollbackDataStoreTransaction() override { m_calls.push_back("rollback"); }
            DiagManager& GetDiagManager() override { return m_diag; }
            Support::ILogger* GetLog() override { return nullptr; }
            bool IsTransactionCapable() override { return m_capable; }
            // Begin adds one and end takes one away, so 0 means that each notice of a start has
            // been matched by an end, and 1 that one transaction is open.
            void OnEnvironmentTransactionBegin() override { ++m_environmentOpen; }
            void OnEnvironmentTransactionEnd() override { --m_environmentOpen; }
            void NotifyStatementsOfTransactionEnd(std::int16_t in_completionType, bool in_flag,
                                                  std::uint64_t in_endNumber) override
            {
                // The notice is stored before the callback runs, so an end is already on record if
                // the callback calls back into the manager.
                m_statementEnds.emplace_back(in_completionType, in_flag);
                m_endNumbers.push_back(in_endNumber);
                // Empty in most tests; a test that sets it can act in the middle of the
                // notification.
                if (m_whileTelling)
                {
                    m_whileTelling();
                }
            }

            TestSupport::SpellingMessageSource m_source;
            DiagManager m_diag;
            std::vector<std::string> m_calls;
            // Completion type and flag of each end, in the order told; m_endNumbers holds the
            // matching number at the same index.
            std::vector<std::pair<std::int16_t, bool>> m_statementEnds;
            std::vector<std::uint64_t> m_endNumbers;
            // Runs while the statements are told of an end (as another thread's call would).
            std::function<void()> m_whileTelling;
            int m_environmentOpen = 0;
            bool m_capable = true;
            bool m_failBegin = false;
            bool m_failEnd = false;
        };

        class ConnectionManagersTest : public TestSupport::PlatformTest
        {
        protected:
            // The order of these three members matters: the transaction manager is built on the
            // host and the state manager on the transaction manager, so each must exist before the
            // next and outlive it.
            RecordingHost m_host;
            ConnectionTransactionManager m_transactions{m_host};
            ConnectionStateManager m_states{m_transactions};
        };

        // In autocommit mode the state follows two counters. No statement is C4, one statement C5,
        // and an open cursor lifts it to C6; closing the cursor and freeing the statement walk the
        // same way back.
        TEST_F(ConnectionManagersTest, AutocommitCursorsAndStatementsMoveBetweenC4C5C6)
        {
            EXPECT_EQ(ConnectionStateId::C2, m_states.GetCurrentState());
            m_states.NotifyConnected();
            EXPECT_EQ(ConnectionStateId::C4, m_states.GetCurrentState());
            m_states.NotifyStatementAllocated();
            EXPECT_EQ(ConnectionStateId::C5, m_states.GetCurrentState());
            m_states.NotifyCursorOpened();
            EXPECT_TRUE(m_states.HasOpenCursors());
            EXPECT_EQ(ConnectionStateId::C6, m_states.GetCurrentState());
            // The argument is how many cursors were closed at once; NotifyStatementFreed below
            // takes a count in the same way.
            m_states.NotifyCursorClosed(1);
            EXPECT_EQ(ConnectionStateId::C5, m_states.GetCurrentState());
            m_states.NotifyStatementFreed(1);
            EXPECT_EQ(ConnectionStateId::C4, m_states.GetCurrentState());
        }

        // In manual-commit mode C6 stands for an open transaction, not for an open cursor. The
        // test opens a cursor first and sees C5, then begins a transaction and sees C6.
        TEST_F(ConnectionManagersTest, ManualCommitCursorIsNoTransactionButExecutionStartsOne)
        {
            m_states.NotifyConnected();
            m_transactions.SetAutoCommit(false);
            m_states.NotifyStatementAllocated();
            m_states.NotifyCursorOpened();
            EXPECT_EQ(ConnectionStateId::C5, m_states.GetCurrentState());

            EXPECT_TRUE(m_transactions.BeginTransaction(nullptr));
            EXPECT_EQ(ConnectionStateId::C6, m_states.GetCurrentState());
            EXPECT_EQ(1, m_host.m_environmentOpen);
            // A second statement in the same transaction starts nothing new.
            EXPECT_TRUE(m_transactions.BeginTransaction(nullptr));
            // Two successful begins but one data-store call: the second found the transaction
            // already open.
            EXPECT_EQ(std::vector<std::string>{"begin"}, m_host.m_calls);

            m_transactions.CommitAllTransactions(false);
            // Back to C5 and not C4, because the statement is still allocated.
            EXPECT_EQ(ConnectionStateId::C5, m_states.GetCurrentState());
            EXPECT_EQ(0, m_host.m_environmentOpen);
            EXPECT_EQ((std::vector<std::string>{"begin", "commit"}), m_host.m_calls);
            ASSERT_EQ(1u, m_host.m_statementEnds.size());
            EXPECT_EQ(SQL_COMMIT, m_host.m_statementEnds[0].first);
            // By the time the commit returns the statements have been told, so nothing is left
            // that could hold up the next begin.
            EXPECT_FALSE(m_transactions.IsEndPending());

            EXPECT_TRUE(m_transactions.BeginTransaction(nullptr));
            // The flag is passed through unchanged to the statements; the pair checked below shows
            // it arriving as true next to SQL_ROLLBACK.
            m_transactions.RollbackAllTransactions(true);
            ASSERT_EQ(2u, m_host.m_statementEnds.size());
            EXPECT_EQ(std::make_pair(std::int16_t{SQL_ROLLBACK}, true), m_host.m_statementEnds[1]);
            EXPECT_EQ(SQL_ROLLBACK, m_transactions.GetLastCompletionType());
        }

        // C3 is entered from C2 by a browse that still needs data, and a disconnect ends it
        // without a connection ever having been made.
        TEST_F(ConnectionManagersTest, BrowseNeedDataIsC3UntilDisconnect)
        {
            m_states.NotifyBrowseNeedData();
            EXPECT_EQ(ConnectionStateId::C3, m_states.GetCurrentState());
            m_states.NotifyDisconnected();
            EXPECT_EQ(ConnectionStateId::C2, m_states.GetCurrentState());
            EXPECT_FALSE(m_states.IsBrowseInProgress());
        }

        TEST_F(ConnectionManagersTest, EndingWithoutTransactionMakesNoDataStoreCall)
        {
            // Transaction support is off as well, which shows that with no transaction open both
            // ends return quietly instead of raising HYC00.
            m_host.m_capable = false;
            m_transactions.CommitAllTransactions(false);
            m_transactions.RollbackAllTransactions(false);
            EXPECT_TRUE(m_host.m_calls.empty());
            EXPECT_TRUE(m_host.m_statementEnds.empty());
        }

        TEST_F(ConnectionManagersTest, NoTransactionSupportPostsHYC00ToTheStatement)
        {
            m_transactions.SetAutoCommit(false);
            m_host.m_capable = false;
            // The statement gets a diagnostics manager of its own, so the test can tell which of
            // the two received the record.
            TestSupport::SpellingMessageSource source;
            DiagManager statementDiag(&source, drovo_wstring(u"srv"), drovo_wstring(u"conn"));
            EXPECT_FALSE(m_transactions.BeginTransaction(&statementDiag));
            EXPECT_TRUE(statementDiag.HasSQLState(SQLState("HYC00")));
            // The record goes to the statement alone; the connection's diagnostics stay empty
            // until the call without a statement below.
            EXPECT_EQ(0u, m_host.m_diag.GetRecordCount());
            EXPECT_FALSE(m_transactions.IsInTransaction());
            EXPECT_TRUE(m_host.m_calls.empty());

            // Without a statement the connection's diagnostics get it.
            EXPECT_FALSE(m_transactions.BeginTransaction(nullptr));
            EXPECT_TRUE(m_host.m_diag.HasSQLState(SQLState("HYC00")));
        }

        // A begin that fails in the data store returns false instead of throwing. The error ends
        // up in the diagnostics passed in, and the open flag and the environment balance are as
        // they were before.
        TEST_F(ConnectionManagersTest, FailedDataStoreBeginUndoesBookkeepingAndAllowsANewStart)
        {
            m_transactions.SetAutoCommit(false);
            m_host.m_failBegin = true;
            TestSupport::SpellingMessageSource source;
            DiagManager statementDiag(&source, drovo_wstring(u"srv"), drovo_wstring(u"conn"));
            // An old record, there to show that the begin starts from cleared diagnostics:
            // afterwards the count is 1 and that record is the error.
            statementDiag.PostWarning(Support::DIAG_OPT_VAL_CHANGED, Support::ODBC_ERROR, drovo_wstring(u"Old"), -1,
                                      -1);
            EXPECT_FALSE(m_transactions.BeginTransaction(&statementDiag));
            EXPECT_EQ(1u, statementDiag.GetRecordCount());
            EXPECT_TRUE(statementDiag.HasError());
            EXPECT_FALSE(m_transactions.IsInTransaction());
            EXPECT_EQ(0, m_host.m_environmentOpen);
            // The undone start is not reported to the statements as a rollback.
            EXPECT_TRUE(m_host.m_statementEnds.empty());

            // The undone start leaves nothing pending that would refuse the next one.
            m_host.m_failBegin = false;
            EXPECT_TRUE(m_transactions.BeginTransaction(nullptr));
            EXPECT_TRUE(m_transactions.IsInTransaction());
        }

        TEST_F(ConnectionManagersTest, FailedCommitKeepsTheTransactionAndSuspendedFollowsIt)
        {
            m_transactions.SetAutoCommit(false);
            ASSERT_TRUE(m_transactions.BeginTransaction(nullptr));
            m_host.m_failEnd = true;
            // Unlike a failed begin, a failed commit throws to the caller, and the transaction
            // remains open.
            EXPECT_THROW(m_transactions.CommitAllTransactions(false), ErrorException);
            EXPECT_TRUE(m_transactions.IsInTransaction());
            // The failure alone does not mark the transaction as suspended; the caller does that
            // through SetSuspended.
            EXPECT_FALSE(m_transactions.IsSuspended());
            m_transactions.SetSuspended();
            EXPECT_TRUE(m_transactions.IsSuspended());
            // Suspended only counts while a transaction is open.
            m_transactions.SetInTransaction(false);
            EXPECT_FALSE(m_transactions.IsSuspended());
        }

        TEST_F(ConnectionManagersTest, CommitWithoutTransactionSupportRaisesHYC00)
        {
            m_transactions.SetAutoCommit(false);
            ASSERT_TRUE(m_transactions.BeginTransaction(nullptr));
            // Switched off after the begin, so the commit meets an open transaction on a host that
            // no longer supports one.
            m_host.m_capable = false;
            try
            {
                m_transactions.CommitAllTransactions(false);
                // Without this line a commit that did not throw would let the test pass.
                FAIL() << "commit went through";
            }
            catch (const ErrorException& in_error)
            {
                EXPECT_EQ(Support::DIAG_OPTL_FEAT_NOT_IMPLD, in_error.GetDiagState());
            }
        }

        // Drives the notifications directly, without the data store. The accepted order is begin,
        // then commit or rollback, then telling the statements; an end without a begin, a second
        // begin, and a begin before the statements are told each throw.
        TEST_F(ConnectionManagersTest, ListenerEventsOutOfOrderAreInvalidTransState)
        {
            EXPECT_THROW(m_transactions.NotifyCommit(false), ErrorException);
            EXPECT_THROW(m_transactions.NotifyRollback(false), ErrorException);
            m_transactions.NotifyBegin();
            EXPECT_THROW(m_transactions.NotifyBegin(), ErrorException);
            m_transactions.NotifyCommit(false);
            // The statements have not been told yet.
            EXPECT_THROW(m_transactions.NotifyBegin(), ErrorException);
            m_transactions.NotifyStatementsOfTransactionEnd();
            EXPECT_NO_THROW(m_transactions.NotifyBegin());
        }

        // Before: the statements were told under the manager's lock, and a begin while they were
        // being told was refused (InvalidTransState) for the end still pending.
        TEST_F(ConnectionManagersTest, ATransactionBegunWhileTheStatementsAreToldOfAnEndStaysOpen)
        {
            m_transactions.SetAutoCommit(false);
            ASSERT_TRUE(m_transactions.BeginTransaction(nullptr));
            // Filled inside the callback, since the pending end exists only while the statements
            // are being told and is gone once the commit returns.
            std::optional<PendingTransactionEnd> seen;
            bool begun = false;
            std::uint64_t endCount = 0;
            m_host.m_whileTelling = [&]
            {
                seen = m_transactions.GetPendingEnd();
                // Re-enters the manager from within its own notification. The second argument
                // receives the number of ends so far, here 1, as the commit under way already
                // counts.
                begun = m_transactions.BeginTransaction(nullptr, &endCount);
            };
            m_transactions.CommitAllTransactions(true);
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(SQL_COMMIT, seen->m_completionType);
            EXPECT_TRUE(seen->m_flag);
            EXPECT_EQ(1u, seen->m_number);
            EXPECT_TRUE(begun);
            EXPECT_EQ(1u, endCount);
            // The new transaction is open and counted; the end was told once and is no longer pending.
            EXPECT_TRUE(m_transactions.IsInTransaction());
            EXPECT_EQ(1, m_host.m_environmentOpen);
            // Clearing the finished end must not disturb the transaction begun meanwhile, and
            // beginning it must not make the end be told a second time.
            EXPECT_FALSE(m_transactions.GetPendingEnd().has_value());
            EXPECT_EQ((std::vector<std::string>{"begin", "commit", "begin"}), m_host.m_calls);

            // The next end is numbered on, and told.
            m_host.m_whileTelling = nullptr;
            m_transactions.RollbackAllTransactions(false);
            EXPECT_EQ((std::vector<std::uint64_t>{1, 2}), m_host.m_endNumbers);
            EXPECT_FALSE(m_transactions.IsInTransaction());
            EXPECT_EQ(0, m_host.m_environmentOpen);
        }

        // Each death check runs its call in a child process, so the counters of this process stay
        // at zero throughout. The second argument is a pattern that must match the error output,
        // which ties each death to one particular condition.
        TEST_F(ConnectionManagersTest, CounterMisuseIsFatal)
        {
            EXPECT_DEATH(m_states.NotifyStatementFreed(1), "m_numChildStatements >= in_numFreed");
            EXPECT_DEATH(m_states.NotifyCursorOpened(), "m_numChildStatements");
            // One statement is needed here so that the next check ends at the cursor counter and
            // not at the missing statement.
            m_states.NotifyStatementAllocated();
            EXPECT_DEATH(m_states.NotifyCursorClosed(1), "m_numOpenedCursors >= in_numClosed");
        }
    }
}
