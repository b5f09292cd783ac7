// Connection: the object behind one ODBC connection handle. It owns the data-store connection,
// the attributes, the handle's diagnostics, its statements and explicitly allocated application
// descriptors, and the connection's own information values; it keeps the state and transaction
// bookkeeping. Each ODBC method takes the connection lock and a cancel section, clears the
// diagnostics, hands the call to the object of the current state (C2 to C6), and is an error
// boundary: failures are posted on the handle as SQL_ERROR, SQL_SUCCESS becomes
// SQL_SUCCESS_WITH_INFO when the call posted a warning.
#ifndef DROVO_ODBC_CONNECTION_CONNECTION_H
#define DROVO_ODBC_CONNECTION_CONNECTION_H

#include "ODBC/Connection/ConnectionAttributes.h"
#include "ODBC/Connection/ConnectionInfoValues.h"
#include "ODBC/Connection/ConnectionStateManager.h"
#include "ODBC/Connection/ConnectionTransactionManager.h"
#include "ODBC/Driver/HandleLockKinds.h"
#include "ODBC/Environment/IEnvironmentConnection.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/FailurePosting.h"
#include "ODBC/Task/ODBCTaskContainer.h"
#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/ProcessLocks.h"

#include <sql.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::DSI
{
    class IConnection;
}

namespace Drovo::Support
{
    class Variant;
}

namespace Drovo::ODBC
{
    class AppDescriptor;
    class ConnectionSettings;
    class ConnectionState;
    class Environment;
    class Statement;

    class Connection : public ODBCTaskContainer,
                       public IEnvironmentConnection,
                       public ITransactionHost,
                       public IConnectionAttributesHost
    {
    public:
        // in_dsiConnection must not be null; the connection takes it over.
        Connection(Environment& in_environment, Support::AutoPtr<DSI::IConnection> in_dsiConnection);
        // Destroys the statements, disconnects a connected data store (a failure is only logged),
        // unregisters and destroys the explicit application descriptors.
        ~Connection() override;

        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        // Made before the fork of which this process is the child. A child may free what it
        // inherited but not use it: the objects behind it (network sessions shared with the parent,
        // locks that the parent's threads held at fork, calls in flight on those threads) are the
        // parent's. Its disconnect only answers SQL_SUCCESS, and the free of it, of its statements
        // and of its descriptors takes the handle out of the maps and leaves the objects in place,
        // unreleased: releasing them would wait for the parent's threads or close the parent's
        // sessions. Their memory stays shared with the parent, copy-on-write, until the child ends.
        bool IsInherited() const override { return m_forkGeneration != Support::GetForkGeneration(); }

        // ---- ODBC methods (wide strings in the driver manager's encoding) ----
        SQLRETURN SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle, SQLHANDLE* out_handle);
        // Frees a statement or an explicit descriptor of this connection.
        SQLRETURN SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle);
        // Posts nothing; no exported function reaches it.
        SQLRETURN SQLCancelHandle();
        SQLRETURN SQLConnectW(SQLWCHAR* in_serverName, SQLSMALLINT in_nameLength1, SQLWCHAR* in_userName,
                              SQLSMALLINT in_nameLength2, SQLWCHAR* in_authentication, SQLSMALLINT in_nameLength3);
        // in_bufferLength and *out_length count characters.
        SQLRETURN SQLDriverConnectW(SQLHWND in_windowHandle, SQLWCHAR* in_connectionString, SQLSMALLINT in_length,
                                    SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                    SQLSMALLINT* out_length, SQLUSMALLINT in_driverCompletion);
        // SQL_NEED_DATA with the request string while settings are missing (state C3).
        SQLRETURN SQLBrowseConnectW(SQLWCHAR* in_connectionString, SQLSMALLINT in_length,
                                    SQLWCHAR* out_connectionString, SQLSMALLINT in_bufferLength,
                                    SQLSMALLINT* out_length);
        // 25000 with an open transaction that is not suspended; closes cursors in autocommit mode.
        SQLRETURN SQLDisconnect();
        // SQL_SUCCESS without a state call when no transaction is open; a failed end leaves the
        // transaction suspended, so that a later disconnect is allowed.
        SQLRETURN SQLEndTran(SQLSMALLINT in_handleType, SQLSMALLINT in_completionType) override;
        SQLRETURN SQLSetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length);
        SQLRETURN SQLGetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                    SQLINTEGER* out_length);
        // Only ErrorException is posted here; other failures reach the caller.
        SQLRETURN SQLGetInfoW(SQLUSMALLINT in_infoType, SQLPOINTER out_value, SQLSMALLINT in_bufferLength,
                              SQLSMALLINT* out_length);
        SQLRETURN SQLGetFunctions(SQLUSMALLINT in_functionId, SQLUSMALLINT* out_supported);
        SQLRETURN SQLNativeSqlW(SQLWCHAR* in_text, SQLINTEGER in_length, SQLWCHAR* out_text, SQLINTEGER in_bufferLength,
                                SQLINTEGER* out_length);

        // ---- services of child statements (connection lock; diagnostics of the connection) ----
        SQLRETURN SQLExecDirectW(Statement& in_statement, SQLWCHAR* in_text, SQLINTEGER in_length);
        SQLRETURN SQLExecute(Statement& in_statement);
        SQLRETURN ExecuteCatalogFunction(Statement& in_statement, std::int32_t in_catalogFunctionId,
                                         const std::vector<Support::Variant>& in_arguments);
        // Throws 34000 "CursorNameTooLong" or 3C000 "DuplicateCursorName"; else the statement
        // stores the name. Called under the statement's own locks, so it takes only the
        // cursor-name lock, never the statement-list lock.
        void SetCursorNameForStatement(const Support::drovo_wstring& in_name, Statement& in_statement);
        // Starts a transaction when manual-commit mode has none; false (error posted on the
        // statement's diagnostics, or the connection's when null) when it could not. The statement
        // then counts as told of every transaction's end so far: what its call does belongs to the
        // transaction it works in now.
        bool BeginTransactionIfNeeded(Statement* in_statement);
        // Under the statement's lock, before a call that may begin a transaction: tells the
        // statement of an end that the other statements are still being told of.
        void TellPendingTransactionEnd(Statement& io_statement);

        // Counters of child statements: an increment at the maximum throws std::overflow_error.
        void OnChildStatementEnteringNeedData();
        void OnChildStatementExitingNeedData();
        void OnChildStatementStartAsync();
        void OnChildStatementFinishAsync();
        void NotifyCursorOpened() { m_stateManager.NotifyCursorOpened(); }
        void NotifyCursorClosed() { m_stateManager.NotifyCursorClosed(1); }

        // ---- services of the state objects ----
        // The connect step: hands the result connection string and a settings request to the data
        // store. A failure anywhere in it leaves the data store disconnected and
        // DSI_CONN_CONNECTION_STRING null before it propagates.
        void Connect(ConnectionSettings& io_settings);
        // Takes the statement over; it must not be in the list yet. With its handle, freeing the
        // statement through the connection also unregisters that handle from the driver.
        void AddStatement(Statement* in_statement, void* in_handle = nullptr);
        // Destroys the statement; internal "InvalidStmt" when it is not one of this connection's.
        // When its free ended a call on another thread, that call's HY008 is posted here.
        void DeleteStatement(Statement* in_statement);
        // The statement added with in_handle, or null: found also once the driver's map no
        // longer has the handle (a free withdraws it first).
        Statement* FindStatement(SQLHANDLE in_handle);
        // The start of a statement's free: withdraws in_handle from the driver's map while it
        // stands for in_statement, one of this connection's, under the statement-list lock, so
        // that a disconnect sees the statement either still there (and withdraws it itself) or
        // claimed by its free (and refuses). False when the handle was withdrawn already (by
        // another free or a disconnect): then this free has no right to the statement.
        bool WithdrawStatementHandle(SQLHANDLE in_handle, Statement* in_statement);
        // SQLAllocHandle(SQL_HANDLE_DESC): a new registered explicit descriptor of this connection.
        void AllocateExplicitAppDescriptor(SQLHANDLE* out_handle);
        // SQLFreeHandle(SQL_HANDLE_DESC): internal "InvalidAppDesc" for an unknown handle, HY017
        // "FreeImplicitAppDesc" for a descriptor the application did not allocate.
        void FreeExplicitAppDescriptor(SQLHANDLE in_handle);
        // The explicit descriptor of this connection with that handle, or null.
        AppDescriptor* FindExplicitAppDescriptor(SQLHANDLE in_handle);
        void AddExplicitAppDescriptor(AppDescriptor* in_descriptor);
        // Destroys the descriptor; internal "InvalidExplAppDesc" when it is not in the list.
        void DeleteExplicitAppDescriptor(AppDescriptor* in_descriptor);
        void DeleteAllStatements();
        void CloseAllCursors();
        void SetDelayedAutocommitOff(bool in_autocommitOff);
        void ApplyDelayedAutocommitSetting();
        void SetStatementAsyncEnabled(bool in_isEnabled);
        // Takes over the browse settings (null drops them).
        void SetSettings(std::unique_ptr<ConnectionSettings> in_settings);
        ConnectionSettings* GetSettings() { return m_settings.get(); }
        // The state object of the current state.
        ConnectionState& GetCurrentState();
        // True while a cancelable connection function runs.
        bool IsExecuting();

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
        void NotifyStatementsOfTransactionEnd(std::int16_t in_completionType, bool in_flag,
                                              std::uint64_t in_endNumber) override;

        ConnectionAttributes& GetAttributes() { return *m_attributes; }
        Environment& GetParentEnvironment() { return m_parentEnvironment; }
        ConnectionStateManager& GetStateManager() { return m_stateManager; }
        ConnectionTransactionManager& GetTransactionManager() { return m_transactionManager; }
        Support::CriticalSection& GetConnectionLock() { return m_connectionLock; }
        Support::CriticalSection& GetStatementsLock() { return m_statementsLock; }
        // Read under GetStatementsLock.
        const std::vector<Statement*>& GetStatements() const { return m_statements; }
        std::uintptr_t GetDefaultQueryTimeout() const { return m_defaultQueryTimeout; }
        // The connection setting "NullStatisticsSortOrder" was 1: SQLStatistics answers NULL in
        // ASC_OR_DESC, for applications that cannot take a sort order there.
        bool NullsStatisticsSortOrder() const { return m_nullsStatisticsSortOrder; }
        void SetDefaultQueryTimeout(std::uintptr_t in_timeout) { m_defaultQueryTimeout = in_timeout; }
        std::int32_t GetAppCharEncoding() const { return m_appCharEncoding; }
        bool IsStatementAsyncEnabled() const { return m_isStatementAsyncEnabled; }
        const std::string& GetLocale() const { return m_locale; }

    private:
        // Hands the data store's narrow and wide data encodings to its type-metadata factory.
        void ApplyDataEncodings();
        class NonCancelableSection;
        class ExecutingSection;

        // The frame of a method on the handle (see ODBCDiagnostics/CallFrame.h); the caller holds
        // the connection lock, the body opens its section.
        template <class TBody>
        SQLRETURN Call(const char* in_function, bool in_logsEntrance, TBody&& in_body);
        template <class TBody>
        SQLRETURN Call(const char* in_function, bool in_logsEntrance, NoData in_noData, TBody&& in_body);
        SQLRETURN FromWarnings();
        SQLRETURN Adjust(SQLRETURN in_result);
        void ClearPendingCancel();
        // What follows every connect function's state operation.
        SQLRETURN ConnectEpilogue(SQLRETURN in_result, bool in_isBrowse, bool in_isConnect);
        void DisconnectAfterFailure(const char* in_function);
        // Withdraws each statement's handle, waits for the calls that found it before, then deletes it.
        void DestroyStatements();
        // The statement handles a disconnect took out of the driver's map.
        using WithdrawnStatements = std::vector<std::pair<void*, Statement*>>;
        // Withdraws the handles of the connection's statements from the driver's map (noting
        // in io_withdrawn those it took), so that a call that comes finds them gone; false when
        // one of the statements has a task pending or a call that found it before, or is being
        // freed on another thread (its free withdrew the handle and needs the connection lock).
        bool WithdrawIdleStatements(WithdrawnStatements& io_withdrawn);
        // Puts back the handles withdrawn of the statements that still exist.
        void RestoreStatementHandles(const WithdrawnStatements& in_withdrawn) noexcept;
        void DestroyExplicitAppDescriptors();

        ConnectionTransactionManager m_transactionManager;
        ConnectionStateManager m_stateManager;
        Support::AutoPtr<DSI::IConnection> m_dsiConnection;
        DiagManager m_diagManager;
        std::unique_ptr<ConnectionAttributes> m_attributes;
        std::unique_ptr<ConnectionSettings> m_settings;
        Environment& m_parentEnvironment;
        Support::ILogger* m_log;
        std::vector<AppDescriptor*> m_explicitAppDescriptors;
        Support::CriticalSection m_connectionLock{HandleLockKinds::CONNECTION_ENTRY};
        Support::CriticalSection m_explicitAppDescriptorsLock{HandleLockKinds::CONNECTION_DESCRIPTORS};
        Support::CriticalSection m_cancelLock{HandleLockKinds::CONNECTION_CANCEL};
        Support::CriticalSection m_statementsLock{HandleLockKinds::CONNECTION_STATEMENTS};
        // A leaf below the statement-list lock: every change of m_statements holds both, so
        // either one is enough to walk the list; it also guards the statements' cursor names.
        Support::CriticalSection m_cursorNamesLock{HandleLockKinds::CONNECTION_CURSOR_NAMES};
        std::vector<Statement*> m_statements;
        std::map<Statement*, void*> m_statementHandles;
        std::unique_ptr<ConnectionInfoValues> m_infoValues;
        std::string m_locale;
        std::uintptr_t m_defaultQueryTimeout = 0;
        bool m_nullsStatisticsSortOrder = false;
        bool m_isExecuting = false;
        std::int32_t m_appCharEncoding;
        std::int32_t m_delayedAutocommitOff = 0;
        Support::CriticalSection m_childStatementCountsLock{HandleLockKinds::CONNECTION_STATEMENT_COUNTS};
        std::uint32_t m_numChildStatementsInAsync = 0;
        std::uint32_t m_numChildStatementsInNeedData = 0;
        bool m_isStatementAsyncEnabled = false;
        bool m_isCancelRequested = false;
        const std::uint64_t m_forkGeneration = Support::GetForkGeneration();
    };
}

#endif
