// ConnectionStateManager: counts a connection's statements and open cursors and keeps its
// connect flags; the ODBC connection state (C2 to C6) is derived from these and the transaction
// flags on every request and stored nowhere else.
#ifndef DROVO_ODBC_CONNECTION_CONNECTIONSTATEMANAGER_H
#define DROVO_ODBC_CONNECTION_CONNECTIONSTATEMANAGER_H

#include "ODBC/Driver/HandleLockKinds.h"
#include "Support/CriticalSection.h"

#include <cstdint>

namespace Drovo::ODBC
{
    class ConnectionTransactionManager;

    // The ODBC connection states a connection handle can be in.
    enum class ConnectionStateId : std::int32_t
    {
        C2 = 2, // allocated, not connected
        C3 = 3, // browse connection in progress
        C4 = 4, // connected, no statement
        C5 = 5, // connected, statements, no transaction
        C6 = 6  // connected, transaction in progress
    };

    class ConnectionStateManager
    {
    public:
        explicit ConnectionStateManager(ConnectionTransactionManager& in_transactionManager);

        ConnectionStateManager(const ConnectionStateManager&) = delete;
        ConnectionStateManager& operator=(const ConnectionStateManager&) = delete;

        // Takes the transaction manager's lock while holding its own.
        ConnectionStateId GetCurrentState();

        void NotifyConnected();
        // Also ends a browse in progress.
        void NotifyDisconnected();
        void NotifyBrowseNeedData();

        void NotifyStatementAllocated();
        // Freeing more statements than exist is a fatal assertion.
        void NotifyStatementFreed(std::int64_t in_numFreed);
        // Opening a cursor without a statement is a fatal assertion.
        void NotifyCursorOpened();
        // Closing more cursors than statements or than open cursors is a fatal assertion.
        void NotifyCursorClosed(std::int64_t in_numClosed);

        bool IsConnected();
        bool IsBrowseInProgress();
        bool HasOpenCursors();
        std::int64_t GetNumChildStatements();

    private:
        Support::CriticalSection m_lock{HandleLockKinds::CONNECTION_STATE};
        ConnectionTransactionManager& m_transactionManager;
        std::int64_t m_numChildStatements = 0;
        std::int64_t m_numOpenedCursors = 0;
        bool m_isConnected = false;
        bool m_isBrowseInProgress = false;
    };
}

#endif
