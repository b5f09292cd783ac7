/*
 * Works out a connection's ODBC state on request from two flags and two counters, together with
 * the transaction flags of the transaction manager. The Notify methods change the flags and
 * counters as connects, browses, statements and cursors come and go, and GetCurrentState combines
 * them. One lock guards all four fields and is held only for the length of each access. Counts
 * must be reported in order: a statement's cursor is closed before the statement is counted as
 * freed.
 */
#include "ODBC/Connection/ConnectionStateManager.h"

#include "ODBC/Connection/ConnectionTransactionManager.h"
#include "Support/DrovoAbort.h"

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;

    ConnectionStateManager::ConnectionStateManager(ConnectionTransactionManager& in_transactionManager)
        : m_transactionManager(in_transactionManager)
    {
    }

    // The two locks are held one after the other, so the result is a snapshot that another thread
    // may outdate. In autocommit mode, 2 statements with 1 open cursor give C6, closing the cursor
    // gives C5, and freeing both statements gives C4. In manual-commit mode an open cursor without
    // a transaction gives C5.
    ConnectionStateId ConnectionStateManager::GetCurrentState()
    {
        // The transaction flags are read before the state lock is taken: statements tell this
        // manager of their cursors under their own locks, and the transaction manager tells
        // statements of a transaction's end under its lock, so this lock must stay a leaf.
        const auto [inTransaction, autoCommit] = m_transactionManager.GetTransactionFlags();
        CriticalSectionLock lock(m_lock);
        if (!m_isConnected)
        {
            return m_isBrowseInProgress ? ConnectionStateId::C3 : ConnectionStateId::C2;
        }
        // In autocommit mode an open cursor counts as a transaction in progress.
        if (inTransaction || (autoCommit && (m_numOpenedCursors > 0)))
        {
            return ConnectionStateId::C6;
        }
        return (m_numChildStatements > 0) ? ConnectionStateId::C5 : ConnectionStateId::C4;
    }

    // The browse flag is left as it is, since GetCurrentState does not look at it while connected.
    void ConnectionStateManager::NotifyConnected()
    {
        CriticalSectionLock lock(m_lock);
        m_isConnected = true;
    }

    // The counters are not reset here; they fall only through the freed and closed notifications.
    void ConnectionStateManager::NotifyDisconnected()
    {
        CriticalSectionLock lock(m_lock);
        m_isConnected = false;
        m_isBrowseInProgress = false;
    }

    void ConnectionStateManager::NotifyBrowseNeedData()
    {
        CriticalSectionLock lock(m_lock);
        m_isBrowseInProgress = true;
    }

    void ConnectionStateManager::NotifyStatementAllocated()
    {
        CriticalSectionLock lock(m_lock);
        ++m_numChildStatements;
    }

    void ConnectionStateManager::NotifyStatementFreed(std::int64_t in_numFreed)
    {
        CriticalSectionLock lock(m_lock);
        DROVO_ASSERT(m_numChildStatements >= in_numFreed);
        m_numChildStatements -= in_numFreed;
    }

    void ConnectionStateManager::NotifyCursorOpened()
    {
        CriticalSectionLock lock(m_lock);
        DROVO_ASSERT(m_numChildStatements);
        ++m_numOpenedCursors;
    }

    // With 1 statement and 1 cursor, freeing the statement first leaves 0 statements, and closing
    // 1 cursor then fails the first assertion.
    void ConnectionStateManager::NotifyCursorClosed(std::int64_t in_numClosed)
    {
        CriticalSectionLock lock(m_lock);
        DROVO_ASSERT(m_numChildStatements >= in_numClosed);
        DROVO_ASSERT(m_numOpenedCursors >= in_numClosed);
        m_numOpenedCursors -= in_numClosed;
    }

    bool ConnectionStateManager::IsConnected()
    {
        CriticalSectionLock lock(m_lock);
        return m_isConnected;
    }

    bool ConnectionStateManager::IsBrowseInProgress()
    {
        CriticalSectionLock lock(m_lock);
        return m_isBrowseInProgress;
    }

    // Counts cursors in either commit mode, unlike GetCurrentState, which weighs them only under
    // autocommit.
    bool ConnectionStateManager::HasOpenCursors()
    {
        CriticalSectionLock lock(m_lock);
        return m_numOpenedCursors > 0;
    }

    std::int64_t ConnectionStateManager::GetNumChildStatements()
    {
        CriticalSectionLock lock(m_lock);
        return m_numChildStatements;
    }
}
