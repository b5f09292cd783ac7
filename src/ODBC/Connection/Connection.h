// Connection: the object behind one ODBC connection handle. It owns the data-store connection,
// the attributes, the handle's diagnostics and the connection's own information values, keeps
// the state and transaction bookkeeping, and frames each ODBC method: connection lock,
// cleared diagnostics, errors posted on the handle as SQL_ERROR, SQL_SUCCESS_WITH_INFO when
// the call posted a warning.
#ifndef DROVO_ODBC_CONNECTION_CONNECTION_H
#define DROVO_ODBC_CONNECTION_CONNECTION_H

#include "ODBC/Connection/ConnectionAttributes.h"
#include "ODBC/Connection/ConnectionInfoValues.h"
#include "ODBC/Connection/ConnectionStateManager.h"
#include "ODBC/Connection/ConnectionTransactionManager.h"
#include "ODBC/Environment/IEnvironmentConnection.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/Task/ODBCTaskContainer.h"
#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"

#include <sql.h>

#include <cstdint>
#include <memory>

namespace Drovo::DSI
{
    class ConnectionSettingsRequest;
    class IConnection;
}

namespace Drovo::ODBC
{
    class Environment;

    class Connection : public ODBCTaskContainer,
                       public IEnvironmentConnection,
                       public ITransactionHost,
                       public IConnectionAttributesHost
    {
    public:
        // in_dsiConnection must not be null; the connection takes it over.
        Connection(Environment& in_environment, Support::AutoPtr<DSI::IConnection> in_dsiConnection);
        ~Connection() override;

        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        // ---- ODBC methods ----
        SQLRETURN SQLSetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length);
        SQLRETURN SQLGetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                    SQLINTEGER* out_length);
        // SQL_SUCCESS without a data-store call when no transaction is open; a failed end leaves
        // the transaction suspended, so that a later disconnect is allowed.
        SQLRETURN SQLEndTran(SQLSMALLINT in_handleType, SQLSMALLINT in_completionType) override;

        // The connect step: hands the result connection string (DSI_CONN_CONNECTION_STRING) and
        // the request to the data store. After success the connection is connected and the
        // result is SQL_SUCCESS_WITH_INFO when records were posted; after a failure the
        // data-store connection is disconnected, the string property cleared and the error
        // posted: SQL_ERROR.
        SQLRETURN Connect(const Support::drovo_wstring& in_resultConnectionString,
                          const DSI::ConnectionSettingsRequest& in_request);

        // ---- child statements ----
        void OnChildStatementEnteringNeedData();
        void OnChildStatementExitingNeedData();
        void OnChildStatementStartAsync();
        void OnChildStatementFinishAsync();
        void NotifyStatementAllocated() { m_stateManager.NotifyStatementAllocated(); }
        void NotifyStatementFreed(std::int64_t in_count) { m_stateManager.NotifyStatementFreed(in_count); }
        void NotifyCursorOpened() { m_stateManager.NotifyCursorOpened(); }
        void NotifyCursorClosed() { m_stateManager.NotifyCursorClosed(1); }

        // ---- hosts and environment ----
        bool IsInTransaction() override { return m_transactionManager.IsInTransaction(); }
        bool SupportsTransactions() override { return IsTransactionCapable(); }
        bool SupportsMultipleActiveTransactions() override;

        DSI::IConnection& GetDSIConnection() override { return *m_dsiConnection; }
        DiagManager& GetDiagManager() override { return m_diagManager; }
        Support::ILogger* GetLog() override { return m_log; }
        const Support::AttributeData* GetInfoProperty(std::uint16_t in_infoType) override;
        const Support::AttributeData* GetDriverProperty(std::int32_t in_key) override;
        bool HasStatements() override;
        bool IsTransactionCapable() override;
        void BeginDataStoreTransaction() override;
        void CommitDataStoreTransaction() override;
        void RollbackDataStoreTransaction() override;
        void OnEnvironmentTransactionBegin() override;
        void OnEnvironmentTransactionEnd() override;
        void NotifyStatementsOfTransactionEnd(std::int16_t in_completionType, bool in_flag) override;

        ConnectionAttributes& GetAttributes() { return *m_attributes; }
        Environment& GetParentEnvironment() { return m_parentEnvironment; }
        ConnectionStateManager& GetStateManager() { return m_stateManager; }
        ConnectionTransactionManager& GetTransactionManager() { return m_transactionManager; }
        Support::CriticalSection& GetConnectionLock() { return m_connectionLock; }

    private:
        // Posts what escaped a method on the handle and answers SQL_ERROR.
        SQLRETURN PostFailure(const char* in_function);
        SQLRETURN FromWarnings();
        SQLRETURN Adjust(SQLRETURN in_result);

        ConnectionTransactionManager m_transactionManager;
        ConnectionStateManager m_stateManager;
        Support::AutoPtr<DSI::IConnection> m_dsiConnection;
        DiagManager m_diagManager;
        std::unique_ptr<ConnectionAttributes> m_attributes;
        Environment& m_parentEnvironment;
        Support::ILogger* m_log;
        Support::CriticalSection m_connectionLock;
        Support::CriticalSection m_statementsLock;
        std::int64_t m_numStatements = 0;
        std::unique_ptr<ConnectionInfoValues> m_infoValues;
        Support::CriticalSection m_childStatementCountsLock;
        std::uint32_t m_numChildStatementsInAsync = 0;
        std::uint32_t m_numChildStatementsInNeedData = 0;
    };
}

#endif
