/*
 * Keeps one connection's transaction flags in step with its data store, its environment and its
 * statements. A statement's call enters through BeginTransaction, which does nothing in autocommit
 * mode or inside a transaction. Ending runs in two phases: under the lock the data store commits
 * or rolls back and the end is recorded with a number, then the lock is released and the
 * statements are told. The number lets a later end be told from the one just handled.
 */
#include "ODBC/Connection/ConnectionTransactionManager.h"

#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/Step/StepUtilities.h"

#include <sql.h>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        // A separate message from the InvalidTransState that refuses a disconnect in C6: this one
        // reports transaction events that arrive out of order.
        [[noreturn]] void ThrowInvalidTransState()
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidTransStateGeneral));
        }

        [[noreturn]] void ThrowTransNotSupported()
        {
            DROVO_THROW(MakeError(ODBCMessage::TransNotSupported));
        }
    }

    // The rollback value only gives GetLastCompletionType a defined answer before the first end.
    ConnectionTransactionManager::ConnectionTransactionManager(ITransactionHost& in_connection)
        : m_connection(in_connection), m_lastCompletionType(SQL_ROLLBACK)
    {
    }

    ConnectionTransactionManager::~ConnectionTransactionManager() = default;

    bool ConnectionTransactionManager::BeginTransaction(DiagManager* in_statementDiag, std::uint64_t* out_endCount)
    {
        // Where a test holds a statement's call that begins a transaction, under the statement's lock.
        Support::StepUtilities::RecordStep("TakeTransactionLock_BeginTransaction");
        CriticalSectionLock lock(m_lock);
        // Read under the same lock as the decision below, so no end can slip in between. If two
        // transactions have ended so far, the caller receives 2, and the end of the one it now
        // works in will be number 3.
        if (nullptr != out_endCount)
        {
            *out_endCount = m_endCount;
        }
        // True means that the caller may go on, not that a transaction was started: under
        // autocommit none is opened here.
        if (m_isInTransaction || m_isAutoCommit)
        {
            return true;
        }
        m_isSuspended = false;

        DiagManager& target = (nullptr != in_statementDiag) ? *in_statementDiag : m_connection.GetDiagManager();
        if (!m_connection.IsTransactionCapable())
        {
            PostErrorRow(target, ODBCMessage::TransNotSupported);
            return false;
        }

        // Tells the two failures apart: when the environment refuses there is nothing to undo, but
        // when the data store fails the registration and the flag must be taken back.
        bool begun = false;
        try
        {
            // As NotifyBegin, but that an end whose statements are still being told does not
            // refuse it: the statement that begins was told first (or its call counts as told).
            m_connection.OnEnvironmentTransactionBegin();
            m_isInTransaction = true;
            begun = true;
            m_connection.BeginDataStoreTransaction();
        }
        catch (const ErrorException& in_exception)
        {
            if (nullptr != in_statementDiag)
            {
                // A statement's diagnostics are emptied so that they hold just this error. The
                // connection's own are only added to, as other records may be there.
                in_statementDiag->Clear();
            }
            target.PostError(in_exception);
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_connection.GetLog(), "Drovo::ODBC", "Connection", "BeginTransaction", "%s",
                                         in_exception.what());
            // NotifyEnd is not used for this, since it would raise the end count and have the
            // statements told of an end that never took place.
            if (begun)
            {
                // Only the bookkeeping is undone: the data store never started the transaction, and
                // an end still being told stays as it was.
                m_connection.OnEnvironmentTransactionEnd();
                m_isInTransaction = false;
            }
            return false;
        }
        return true;
    }

    void ConnectionTransactionManager::EndTransaction(std::int16_t in_completionType, bool in_flag)
    {
        {
            // The lock is taken again inside NotifyEnd on the same thread, so it has to be
            // reentrant. The inner block releases it before the statements are told, because a
            // statement's call holds its own lock while waiting for this one.
            CriticalSectionLock lock(m_lock);
            if (!m_isInTransaction)
            {
                return;
            }
            if (!m_connection.IsTransactionCapable())
            {
                ThrowTransNotSupported();
            }
            if (SQL_COMMIT == in_completionType)
            {
                // The data store goes first: if it throws, NotifyCommit is not reached and the
                // transaction still counts as open. The rollback branch keeps the same order.
                m_connection.CommitDataStoreTransaction();
                NotifyCommit(in_flag);
            }
            else
            {
                m_connection.RollbackDataStoreTransaction();
                NotifyRollback(in_flag);
            }
        }
        NotifyStatementsOfTransactionEnd();
    }

    void ConnectionTransactionManager::CommitAllTransactions(bool in_flag)
    {
        EndTransaction(SQL_COMMIT, in_flag);
    }

    void ConnectionTransactionManager::RollbackAllTransactions(bool in_flag)
    {
        EndTransaction(SQL_ROLLBACK, in_flag);
    }

    void ConnectionTransactionManager::NotifyBegin()
    {
        CriticalSectionLock lock(m_lock);
        // Stricter than BeginTransaction, which accepts a pending end because the beginning
        // statement has already been told of it.
        if (m_isInTransaction || m_isEndPending)
        {
            ThrowInvalidTransState();
        }
        m_connection.OnEnvironmentTransactionBegin();
        m_isInTransaction = true;
    }

    void ConnectionTransactionManager::NotifyEnd(std::int16_t in_completionType, bool in_flag)
    {
        CriticalSectionLock lock(m_lock);
        if (!m_isInTransaction)
        {
            ThrowInvalidTransState();
        }
        m_connection.OnEnvironmentTransactionEnd();
        m_isInTransaction = false;
        // There is room for one pending end. If another comes before this one is cleared, its
        // completion type, flag and number replace these.
        m_isEndPending = true;
        ++m_endCount;
        m_lastCompletionType = in_completionType;
        m_statementFlag = in_flag;
    }

    void ConnectionTransactionManager::NotifyCommit(bool in_flag)
    {
        NotifyEnd(SQL_COMMIT, in_flag);
    }

    void ConnectionTransactionManager::NotifyRollback(bool in_flag)
    {
        NotifyEnd(SQL_ROLLBACK, in_flag);
    }

    void ConnectionTransactionManager::NotifyStatementsOfTransactionEnd()
    {
        const std::optional<PendingTransactionEnd> end = GetPendingEnd();
        if (!end)
        {
            return;
        }
        // If the telling throws, the end stays pending.
        m_connection.NotifyStatementsOfTransactionEnd(end->m_completionType, end->m_flag, end->m_number);
        CriticalSectionLock lock(m_lock);
        // While end 4 is being told, another thread may begin a transaction and end it as number
        // 5. The numbers then differ, and the pending mark is kept for end 5.
        if (end->m_number == m_endCount)
        {
            m_isEndPending = false;
        }
    }

    std::optional<PendingTransactionEnd> ConnectionTransactionManager::GetPendingEnd()
    {
        CriticalSectionLock lock(m_lock);
        if (!m_isEndPending)
        {
            return std::nullopt;
        }
        // All three values are copied under one lock, so they describe the same end.
        return PendingTransactionEnd{m_lastCompletionType, m_statementFlag, m_endCount};
    }

    bool ConnectionTransactionManager::IsAutoCommit()
    {
        CriticalSectionLock lock(m_lock);
        return m_isAutoCommit;
    }

    bool ConnectionTransactionManager::IsInTransaction()
    {
        CriticalSectionLock lock(m_lock);
        return m_isInTransaction;
    }

    // Two separate reads could pair values from different moments, and ConnectionStateManager
    // would derive a state that never existed.
    std::pair<bool, bool> ConnectionTransactionManager::GetTransactionFlags()
    {
        CriticalSectionLock lock(m_lock);
        return {m_isInTransaction, m_isAutoCommit};
    }

    bool ConnectionTransactionManager::IsSuspended()
    {
        CriticalSectionLock lock(m_lock);
        // NotifyEnd does not clear the mark, so the open-transaction test keeps an old one from
        // showing once the transaction is over.
        return m_isInTransaction && m_isSuspended;
    }

    bool ConnectionTransactionManager::IsEndPending()
    {
        CriticalSectionLock lock(m_lock);
        return m_isEndPending;
    }

    std::int16_t ConnectionTransactionManager::GetLastCompletionType()
    {
        CriticalSectionLock lock(m_lock);
        return m_lastCompletionType;
    }

    // Changes the mode only. A transaction already open stays open, which is why C6 commits before
    // it switches autocommit on.
    void ConnectionTransactionManager::SetAutoCommit(bool in_autoCommit)
    {
        CriticalSectionLock lock(m_lock);
        m_isAutoCommit = in_autoCommit;
    }

    // Sets the bare flag: the environment is not informed, no end is counted and no statement is
    // told, unlike NotifyBegin and NotifyEnd.
    void ConnectionTransactionManager::SetInTransaction(bool in_inTransaction)
    {
        CriticalSectionLock lock(m_lock);
        m_isInTransaction = in_inTransaction;
    }

    void ConnectionTransactionManager::SetSuspended()
    {
        CriticalSectionLock lock(m_lock);
        m_isSuspended = true;
    }

    void ConnectionTransactionManager::ClearSuspended()
    {
        CriticalSectionLock lock(m_lock);
        m_isSuspended = false;
    }
}
