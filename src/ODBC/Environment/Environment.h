// Environment: the object behind an ODBC environment handle. It owns its data-store
// environment, its connections, diagnostics, attributes and current state, counts the
// transactions open on its connections, and carries out the environment-level ODBC calls. Each
// ODBC method clears the diagnostics, runs the current state's operation under the connection
// lock and is an error boundary: failures are posted and answered with SQL_ERROR.
//
// The connection lock is one for every environment (fork takes it), so nothing that waits on the
// service runs under it: an environment-wide SQLEndTran takes its list under the lock, marks each
// connection as being ended, and ends them outside it; a free of a connection that an end still
// has to visit waits, holding no lock, until the end is done with it (bounded by the connection's
// own commit, that is by its Timeout); a connection leaves the list under the lock but is
// destroyed outside it.
#ifndef DROVO_ODBC_ENVIRONMENT_ENVIRONMENT_H
#define DROVO_ODBC_ENVIRONMENT_ENVIRONMENT_H

#include "ODBC/Environment/IEnvironmentConnection.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/SharedRef.h"

#include <sql.h>

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace Drovo::DSI
{
    class IEnvironment;
    class DSIMessageSource;
}

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::ODBC
{
    class EnvironmentAttributes;
    class EnvironmentState;

    class Environment
    {
    public:
        explicit Environment(Support::AutoPtr<DSI::IEnvironment> in_dsiEnvironment);
        ~Environment();

        Environment(const Environment&) = delete;
        Environment& operator=(const Environment&) = delete;

        // The process's connection maker (not owned); none installed makes SQLAllocHandle of a
        // connection fail with HY000 "ConnFactoryNotSet".
        static void SetConnectionFactory(IConnectionFactory* in_factory);
        static IConnectionFactory* GetConnectionFactory();

        SQLRETURN SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle, SQLHANDLE* out_handle);
        SQLRETURN SQLEndTran(SQLSMALLINT in_completionType);
        SQLRETURN SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle);
        SQLRETURN SQLGetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                SQLINTEGER* out_length);
        SQLRETURN SQLSetEnvAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length);

        Support::SharedRef<DSI::DSIMessageSource> GetMessageSource();
        EnvironmentAttributes& GetAttributes() { return *m_attributes; }
        DiagManager& GetDiagManager() { return m_diagManager; }
        Support::ILogger* GetLog() { return m_log; }
        DSI::IEnvironment& GetDSIEnvironment() { return *m_dsiEnvironment; }
        // 1 (no connection) or 2.
        int GetStateNumber() const;

        // Used by the states, under the connection lock.
        void AddConnection(void* in_handle, std::unique_ptr<IEnvironmentConnection> in_connection);
        // Marks the connection of in_handle as leaving and hands it over, to be destroyed outside
        // the lock; null when it is not one of this environment's (or leaves already). No end of
        // the environment may still have to visit it (SQLFreeHandle waits for that first).
        std::unique_ptr<IEnvironmentConnection> DetachConnection(void* in_handle);
        // The connections in the list, those leaving included.
        std::size_t GetConnectionCount() const { return m_connections.size(); }

        // Open-transaction count, kept by the connections' transaction managers.
        void BeginTransaction(IEnvironmentConnection& in_connection);
        void EndTransaction();
        std::int32_t GetOpenTransactionCount();

        // Every connection in a transaction is ended, in allocation order, whatever the others
        // answered; the worst return code comes back (SQL_SUCCESS when none was in one).
        SQLRETURN CommitAllConnections();
        SQLRETURN RollbackAllConnections();

    private:
        struct OwnedConnection
        {
            void* m_handle;
            // Null while the connection leaves (destroyed outside the lock, then erased).
            std::unique_ptr<IEnvironmentConnection> m_connection;
            // The ends of the environment that still have to visit the connection, counted in the
            // process of m_endsGeneration only: a child of fork has none of its parent's threads.
            std::uint32_t m_ends = 0;
            std::uint64_t m_endsGeneration = 0;
        };

        SQLRETURN EndAllConnections(SQLSMALLINT in_completionType);
        OwnedConnection* FindConnection(void* in_handle);
        static bool IsBeingEnded(const OwnedConnection& in_owned);
        // Under the connection lock: an end is done with the connection; a free that waits for it
        // is woken.
        void FinishEnding(OwnedConnection& io_owned);
        // The second half of a free, outside the lock: the connection is destroyed, its handle
        // given back to the factory, and it leaves the list.
        void DisposeConnection(void* in_handle, std::unique_ptr<IEnvironmentConnection> in_connection);
        // Destroys the connection, or forgets it when a child of fork inherited it.
        static void ForgetOrDestroy(std::unique_ptr<IEnvironmentConnection> in_connection);
        void InstallState(std::unique_ptr<EnvironmentState> in_state);
        // The frame of a method on the handle (see ODBCDiagnostics/CallFrame.h); a NoDataException
        // answers SQL_NO_DATA.
        template <class TBody>
        SQLRETURN Call(const char* in_function, TBody&& in_body);

        Support::AutoPtr<DSI::IEnvironment> m_dsiEnvironment;
        std::int32_t m_openTransactionCount = 0;
        // An environment's calls come from any thread (pyodbc shares one among all its
        // connections), so fork takes its locks, that a child finds them free: the transaction
        // lock, the connection list's and the diagnostics' are those of every environment, one of
        // each kind (Support/ProcessLocks.h).
        Support::CriticalSection& m_transactionLock;
        std::unique_ptr<EnvironmentState> m_state;
        Support::ILogger* m_log;
        Support::SharedRef<DSI::DSIMessageSource> m_messageSource;
        DiagManager m_diagManager;
        std::unique_ptr<EnvironmentAttributes> m_attributes;
        Support::CriticalSection& m_connectionLock;
        // A list: an end holds its entries while others come and go.
        std::list<OwnedConnection> m_connections;
        // Advanced whenever an end is done with a connection; a free that waits for one sleeps on
        // it, holding no lock.
        std::atomic<std::uint32_t> m_endingsDone{0};
    };
}

#endif
