// ConnectionTransactionManager: the transaction bookkeeping of one connection: autocommit mode,
// whether a transaction is in progress, starting one before a statement runs in manual-commit
// mode, committing or rolling back, and telling the statements once a transaction has ended.
// Every operation runs under the manager's own lock, but for the telling of the statements: a
// statement's call takes the manager's lock under its own to begin a transaction, so the manager
// never takes a statement's lock under its own. An end the statements are still to be told of is
// recorded, numbered, until they all have been; a statement's call that begins a transaction
// meanwhile is told of it first (each statement is told of an end once), or, when the end came
// during the call, counts as told: what the call leaves belongs to the transaction it began.
#ifndef DROVO_ODBC_CONNECTION_CONNECTIONTRANSACTIONMANAGER_H
#define DROVO_ODBC_CONNECTION_CONNECTIONTRANSACTIONMANAGER_H

#include "ODBC/Driver/HandleLockKinds.h"
#include "Support/CriticalSection.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::ODBC
{
    class DiagManager;

    // What the transaction manager needs of the connection that owns it.
    class ITransactionHost
    {
    public:
        virtual ~ITransactionHost() = default;

        // The data-store connection's BeginTransaction, Commit and Rollback.
        virtual void BeginDataStoreTransaction() = 0;
        virtual void CommitDataStoreTransaction() = 0;
        virtual void RollbackDataStoreTransaction() = 0;
        virtual DiagManager& GetDiagManager() = 0;
        // May be null.
        virtual Support::ILogger* GetLog() = 0;
        // SQL_TXN_CAPABLE is not SQL_TC_NONE.
        virtual bool IsTransactionCapable() = 0;
        // Registers an open transaction with the environment; may throw
        // ("MultipleTransNotSupported", "TransNotSupported").
        virtual void OnEnvironmentTransactionBegin() = 0;
        virtual void OnEnvironmentTransactionEnd() = 0;
        // Tells each statement, in list order, under the statement-list lock, of the end numbered
        // in_endNumber (a statement already told of it, or of a later one, is passed over). Called
        // without the manager's lock.
        virtual void NotifyStatementsOfTransactionEnd(std::int16_t in_completionType, bool in_flag,
                                                      std::uint64_t in_endNumber) = 0;
    };

    // An end of a transaction that the statements are still to be told of. Ends are numbered from 1.
    struct PendingTransactionEnd
    {
        std::int16_t m_completionType;
        bool m_flag;
        std::uint64_t m_number;
    };

    class ConnectionTransactionManager
    {
    public:
        explicit ConnectionTransactionManager(ITransactionHost& in_connection);
        virtual ~ConnectionTransactionManager();

        ConnectionTransactionManager(const ConnectionTransactionManager&) = delete;
        ConnectionTransactionManager& operator=(const ConnectionTransactionManager&) = delete;

        // Starts a transaction when manual-commit mode has none yet, even while the statements are
        // still being told of the last end. False when it could not be started: the error is then
        // posted to in_statementDiag when given, else to the connection's diagnostics. On success
        // out_endCount (when given) receives the number of the last end before the transaction
        // the caller now works in.
        bool BeginTransaction(DiagManager* in_statementDiag, std::uint64_t* out_endCount = nullptr);

        // No-ops without a transaction; HYC00 "TransNotSupported" without transaction support.
        // A failure of the data store leaves the transaction in progress and propagates.
        void CommitAllTransactions(bool in_flag);
        void RollbackAllTransactions(bool in_flag);

        // Listener operations of the data-store connection's transaction events.
        // HY000 "InvalidTransState" when a transaction is already open or an end is pending.
        virtual void NotifyBegin();
        // HY000 "InvalidTransState" when no transaction is open.
        virtual void NotifyCommit(bool in_flag);
        virtual void NotifyRollback(bool in_flag);

        // Tells the statements of a pending end (outside the manager's lock), then clears it unless
        // another end came meanwhile.
        void NotifyStatementsOfTransactionEnd();
        // The end the statements are still to be told of, if any.
        std::optional<PendingTransactionEnd> GetPendingEnd();

        bool IsAutoCommit();
        bool IsInTransaction();
        // (in transaction, autocommit), read together.
        std::pair<bool, bool> GetTransactionFlags();
        // A transaction is in progress and the last attempt to end it failed.
        bool IsSuspended();
        bool IsEndPending();
        std::int16_t GetLastCompletionType();

        void SetAutoCommit(bool in_autoCommit);
        void SetInTransaction(bool in_inTransaction);
        void SetSuspended();
        void ClearSuspended();

    private:
        void EndTransaction(std::int16_t in_completionType, bool in_flag);
        void NotifyEnd(std::int16_t in_completionType, bool in_flag);

        Support::CriticalSection m_lock{HandleLockKinds::CONNECTION_TRANSACTION};
        ITransactionHost& m_connection;
        std::int16_t m_lastCompletionType;
        bool m_isAutoCommit = true;
        bool m_isInTransaction = false;
        bool m_isEndPending = false;
        // The number of ends so far: the last one's number.
        std::uint64_t m_endCount = 0;
        bool m_statementFlag = false;
        bool m_isSuspended = false;
    };
}

#endif
