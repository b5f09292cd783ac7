// Environment: the object behind an ODBC environment handle. It owns its data-store
// environment, its connections, diagnostics, attributes and current state, counts the
// transactions open on its connections, and carries out the environment-level ODBC calls. Each
// ODBC method clears the diagnostics, runs the current state's operation under the connection
// lock and is an error boundary: failures are posted and answered with SQL_ERROR.
#ifndef DROVO_ODBC_ENVIRONMENT_ENVIRONMENT_H
#define DROVO_ODBC_ENVIRONMENT_ENVIRONMENT_H

#include "ODBC/Environment/IEnvironmentConnection.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/SharedRef.h"

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
        // Erases and destroys the connection of in_handle, then gives the handle back to the
        // factory; false when it is not one of this environment's. The handle's map slot may be
        // empty already (a free withdraws it before it waits for the calls on it).
        bool RemoveConnection(void* in_handle);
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
            std::unique_ptr<IEnvironmentConnection> m_connection;
        };

        SQLRETURN EndAllConnections(SQLSMALLINT in_completionType);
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
        std::vector<OwnedConnection> m_connections;
    };
}

#endif
