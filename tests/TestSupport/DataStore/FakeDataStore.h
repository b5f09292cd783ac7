// The scriptable fake data store of the tests: a driver, environment, connection, statement and
// data engine on the data-store base classes. What each answers is decided by a DataStoreScript;
// a hook or answer the script leaves unset leaves the call to the base class, so an unscripted
// fake behaves exactly as the base does. The script also counts and keeps what reached the data
// store. Connections share their script with the statements they create; a script must outlive
// every object that uses it. Counters may be read while other threads count.
#ifndef DROVO_TESTS_TESTSUPPORT_DATASTORE_FAKEDATASTORE_H
#define DROVO_TESTS_TESTSUPPORT_DATASTORE_FAKEDATASTORE_H

#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDataEngine.h"
#include "DSI/Core/DSIDriver.h"
#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/DSIEnvironment.h"
#include "DSI/Core/DSIStatement.h"
#include "Support/ILogger.h"
#include "TestSupport/DataStore/CatalogRowsSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace DrovoTest
{
    class FakeConnection;
    class FakeDriver;

    // A count that threads may raise while a test reads it; copying copies the value, so that a
    // whole script can be reset by assignment.
    class Counter
    {
    public:
        Counter() = default;
        Counter(const Counter& in_other) : m_value(in_other.m_value.load()) {}
        Counter& operator=(const Counter& in_other)
        {
            m_value = in_other.m_value.load();
            return *this;
        }
        Counter& operator++()
        {
            ++m_value;
            return *this;
        }
        operator std::int32_t() const { return m_value.load(); }

    private:
        std::atomic<std::int32_t> m_value{0};
    };

    struct DataStoreScript
    {
        using RequestMap = Drovo::DSI::DSIConnSettingRequestMap;
        using ResponseMap = Drovo::DSI::DSIConnSettingResponseMap;

        // --- Connecting (the map form of Connect). Unless m_acceptsConnect, the base refuses.
        bool m_acceptsConnect = false;
        // Runs first, while the connect function is in progress.
        std::function<void()> m_duringConnect;
        // A connect fails with HY000 "FuncNotSupported" while set, or when its settings hold
        // "FAIL" = "1".
        bool m_failConnect = false;
        // When not empty, a connect with another PWD fails with 28000 "CredentialMissing".
        std::string m_password;
        // Runs once the connect is accepted (to keep its settings, count it, hold it at a gate).
        std::function<void(FakeConnection&, const RequestMap&)> m_onConnected;
        std::function<void()> m_onDisconnect;

        // --- Settings and prompting. Unset: the base's answer.
        // The map form: the keys in m_required that the settings miss are answered as required.
        bool m_answersSettings = false;
        std::vector<std::string> m_required;
        // The request form.
        std::function<void(const RequestMap&, ResponseMap&)> m_onUpdateSettingsRequest;
        std::optional<bool> m_canPrompt;
        // The map form of the dialog: confirms (adding m_dialogValues) or is cancelled.
        bool m_hasDialog = false;
        bool m_dialogConfirms = true;
        std::map<std::string, std::string> m_dialogValues;
        // The request form of the dialog.
        std::function<bool(ResponseMap&, Drovo::DSI::ConnectionSettingsRequest&)> m_onPromptRequest;

        // --- Other connection answers. Unset: the base's.
        std::optional<Drovo::Support::drovo_wstring> m_dataSourceName;
        std::function<bool(const Drovo::Support::drovo_wstring&)> m_isSensitive;
        Drovo::Support::ILogger* m_log = nullptr;
        std::optional<Drovo::Support::drovo_wstring> m_refusedCatalog;
        std::function<void(FakeConnection&)> m_onReset;
        // Transactions are counted (and a commit fails while m_failCommit) instead of refused.
        bool m_keepsTransactions = false;
        bool m_failCommit = false;
        // CreateStatement fails with HY000 "DSIStatementNotCreated".
        bool m_failCreateStatement = false;

        // --- Connection properties. Unset: the base's answers.
        // Whether a value offered for a property is supported.
        std::optional<bool> m_supportsValues;
        // The value the data store offers in place of an unsupported one (empty: none).
        std::function<Drovo::Support::AutoPtr<Drovo::Support::AttributeData>(std::int32_t,
                                                                             const Drovo::Support::AttributeData*)>
            m_substituteValue;
        // Properties the connection answers as having no value (null), whatever it stores; the
        // base raises for a property it does not hold.
        std::set<std::int32_t> m_absentProperties;
        // A driver-defined connection property (signed 32-bit) the connection keeps.
        std::optional<std::int32_t> m_customConnectionKey;
        // The connection's SQL converter factory instead of its own (not owned).
        Drovo::Support::SqlConverterFactory* m_converterFactory = nullptr;

        // --- Statements.
        // Runs before a statement records a cursor name; it may throw.
        std::function<void()> m_onSetCursorName;
        // Prepare fails with HYC00 "FuncNotSupported".
        bool m_refusePrepare = false;
        // When set (and prepare is not refused), makes the executor for the text.
        std::function<Drovo::Support::AutoPtr<Drovo::DSI::IQueryExecutor>(Drovo::DSI::IConnection&,
                                                                          const Drovo::Support::drovo_wstring&)>
            m_onPrepare;
        // While set, catalog functions run it and answer an empty result (unless m_catalogRows
        // answers rows).
        std::function<void()> m_onCatalogFunction;
        // When set, a catalog function answers these rows of its metadata table, before the
        // data-store filters apply: cells as text by column tag (a tag a row lacks reads NULL;
        // SMALLINT and INTEGER columns parse their text).
        std::function<std::vector<CatalogRow>(Drovo::DSI::DSIMetadataTableID)> m_catalogRows;
        // A driver-defined statement property (signed 32-bit) the statements keep.
        std::optional<std::int32_t> m_customStatementKey;

        // --- What reached the data store.
        Counter m_connects;
        Counter m_disconnects;
        Counter m_prompts;
        Counter m_updates;
        Counter m_begins;
        Counter m_commits;
        Counter m_rollbacks;
        Counter m_cancels;
        Counter m_clearCancels;
        Counter m_resets;
        Counter m_statementCancels;
        Counter m_statementClearCancels;
        bool m_lastRequiredOnly = false;
        RequestMap m_lastConnectSettings;
        std::vector<std::string> m_cursorNames;
    };

    // A data-store object that keeps one driver-defined property (signed 32-bit) under the key its
    // script names; while the script names none, custom properties are the base's.
    template <typename Base>
    class KeepsCustomProperty : public Base
    {
    public:
        using Base::Base;

        bool IsCustomProperty(std::int32_t in_key) override
        {
            const std::optional<std::int32_t>& key = CustomKey();
            return key.has_value() ? (*key == in_key) : Base::IsCustomProperty(in_key);
        }

        const Drovo::Support::AttributeData* GetCustomProperty(std::int32_t in_key) override
        {
            return IsCustomProperty(in_key) ? m_custom.Get() : Base::GetCustomProperty(in_key);
        }

        Drovo::Support::AttributeType GetCustomPropertyType(std::int32_t in_key) override
        {
            return IsCustomProperty(in_key) ? Drovo::Support::ATTR_INT32 : Base::GetCustomPropertyType(in_key);
        }

        void SetCustomProperty(std::int32_t in_key,
                               Drovo::Support::AutoPtr<Drovo::Support::AttributeData> in_value) override
        {
            if (!IsCustomProperty(in_key))
            {
                Base::SetCustomProperty(in_key, std::move(in_value));
                return;
            }
            m_custom = std::move(in_value);
        }

    protected:
        // The script's key of the property.
        virtual const std::optional<std::int32_t>& CustomKey() = 0;

    private:
        Drovo::Support::AutoPtr<Drovo::Support::AttributeData> m_custom;
    };

    class FakeDataEngine : public Drovo::DSI::DSIDataEngine
    {
    public:
        FakeDataEngine(Drovo::DSI::IStatement* in_statement, DataStoreScript& io_script);

        using Drovo::DSI::DSIDataEngine::MakeNewMetadataTable;
        Drovo::Support::AutoPtr<Drovo::DSI::DSIMetadataSource> MakeNewMetadataTable(
            Drovo::DSI::DSIMetadataTableID in_tableID, const Drovo::DSI::DSIMetadataRestrictions& in_restrictions,
            const Drovo::Support::drovo_wstring& in_escapeChar, const Drovo::Support::drovo_wstring& in_identifierQuote,
            bool in_filterAsIdentifier) override;

        using Drovo::DSI::DSIDataEngine::Prepare;
        Drovo::Support::AutoPtr<Drovo::DSI::IQueryExecutor>
        Prepare(const Drovo::Support::drovo_wstring& in_sql) override;

    private:
        DataStoreScript& m_script;
    };

    class FakeStatement : public KeepsCustomProperty<Drovo::DSI::DSIStatement>
    {
    public:
        FakeStatement(Drovo::DSI::IConnection* in_connection, DataStoreScript& io_script);

        Drovo::Support::AutoPtr<Drovo::DSI::IDataEngine> CreateDataEngine() override;
        void SetCursorName(const Drovo::Support::drovo_wstring& in_name) override;
        void Cancel() override;
        void ClearCancel() override;

    protected:
        const std::optional<std::int32_t>& CustomKey() override { return m_script.m_customStatementKey; }

    private:
        DataStoreScript& m_script;
    };

    class FakeConnection : public KeepsCustomProperty<Drovo::DSI::DSIConnection>
    {
    public:
        // With a script of its own, or one shared with the test (which must outlive it).
        explicit FakeConnection(Drovo::DSI::IEnvironment* in_environment, bool in_setDefaults = true);
        FakeConnection(Drovo::DSI::IEnvironment* in_environment, DataStoreScript& io_script,
                       bool in_setDefaults = true);
        // With a script of its own, copied from in_prototype.
        FakeConnection(Drovo::DSI::IEnvironment* in_environment, const DataStoreScript* in_prototype);

        DataStoreScript& Script() { return m_script; }

        // Fills the settings the base reads ("DSN", "LOCALE"), as a connect would.
        void SetConnectionSetting(const Drovo::Support::drovo_wstring& in_key, const Drovo::Support::Variant& in_value);
        void KeepConnectionSettings(const Drovo::DSI::DSIConnSettingRequestMap& in_settings);

        using Drovo::DSI::DSIConnection::Connect;
        void Connect(const Drovo::DSI::DSIConnSettingRequestMap& in_settings) override;
        void Disconnect() override;
        Drovo::Support::AutoPtr<Drovo::DSI::IStatement> CreateStatement() override;

        using Drovo::DSI::DSIConnection::UpdateConnectionSettings;
        void UpdateConnectionSettings(const Drovo::DSI::DSIConnSettingRequestMap& in_settings,
                                      Drovo::DSI::DSIConnSettingResponseMap& out_response) override;
        void UpdateConnectionSettings(const Drovo::DSI::ConnectionSettingsRequest& in_request,
                                      Drovo::DSI::DSIConnSettingResponseMap& out_response) override;
        bool CanPrompt(const Drovo::DSI::ConnectionSettingsRequest& in_request) override;
        using Drovo::DSI::DSIConnection::PromptDialog;
        bool PromptDialog(Drovo::DSI::DSIConnSettingResponseMap& io_response,
                          Drovo::DSI::DSIConnSettingRequestMap& io_settings, void* in_parentWindow,
                          bool in_isRequiredOnly) override;
        bool PromptDialog(Drovo::DSI::DSIConnSettingResponseMap& io_response,
                          Drovo::DSI::ConnectionSettingsRequest& io_request, void* in_parentWindow,
                          bool in_isRequiredOnly) override;

        Drovo::Support::drovo_wstring GetDataSourceName() override;
        bool IsSensitiveAttribute(const Drovo::Support::drovo_wstring& in_key) override;
        Drovo::Support::ILogger* GetLog() override;
        bool IsCurrentCatalogValid(const Drovo::Support::drovo_wstring& in_catalog) override;

        const Drovo::Support::AttributeData* GetProperty(std::int32_t in_key) override;
        bool IsValueSupported(std::int32_t in_key, const Drovo::Support::AttributeData* in_value) override;
        Drovo::Support::AutoPtr<Drovo::Support::AttributeData>
        GetSupportedPropertyValue(std::int32_t in_key, const Drovo::Support::AttributeData* in_value) override;
        Drovo::Support::SqlConverterFactory* GetSqlConverterFactory() override;

        void BeginTransaction() override;
        void Commit() override;
        void Rollback() override;
        void Cancel() override;
        void ClearCancel() override;

    protected:
        void DoReset() override;
        const std::optional<std::int32_t>& CustomKey() override { return m_script.m_customConnectionKey; }

    private:
        DataStoreScript m_ownScript;
        DataStoreScript& m_script;
    };

    class FakeEnvironment : public Drovo::DSI::DSIEnvironment
    {
    public:
        // Its connections share in_script when given, else each has its own, a copy of
        // in_prototype when given.
        explicit FakeEnvironment(Drovo::DSI::IDriver* in_driver, DataStoreScript* in_script = nullptr,
                                 const DataStoreScript* in_prototype = nullptr);

        Drovo::Support::AutoPtr<Drovo::DSI::IConnection> CreateConnection() override;

    private:
        DataStoreScript* m_script;
        const DataStoreScript* m_prototype;
    };

    class FakeDriver : public Drovo::DSI::DSIDriver
    {
    public:
        FakeDriver() = default;
        ~FakeDriver() override;

        Drovo::Support::AutoPtr<Drovo::DSI::IEnvironment> CreateEnvironment() override;

        // With a log of its own, the driver log is that one instead of the file logger.
        Drovo::Support::ILogger* GetDriverLog() override;
        Drovo::Support::ThreadCallback GetThreadPoolHook() override { return m_hook; }
        void ShutDown() override;
        void SetSpillFolderPath(const Drovo::Support::drovo_wstring& in_path) override;

        // The script the connections of its environments share; when null, each connection has
        // its own, a copy of m_connectionPrototype when that is set.
        DataStoreScript* m_connectionScript = nullptr;
        const DataStoreScript* m_connectionPrototype = nullptr;
        Drovo::Support::ILogger* m_log = nullptr;
        // Set when the driver is destroyed: that it was, and whether it had been shut down.
        bool* m_destroyed = nullptr;
        bool* m_wasShutDown = nullptr;
        Drovo::Support::ThreadCallback m_hook = nullptr;
        std::atomic<std::int32_t> m_shutDownCount{0};
        std::int32_t m_spillFolderNotifications = 0;
    };

    // A driver, environment and connection of the fake data store sharing one script (a copy of
    // in_script), for a test that holds the data-store connection itself.
    struct FakeStack
    {
        explicit FakeStack(const DataStoreScript& in_script = DataStoreScript(), bool in_setDefaults = true)
            : m_script(in_script), m_environment(&m_driver, &m_script),
              m_connection(&m_environment, m_script, in_setDefaults)
        {
        }

        DataStoreScript m_script;
        FakeDriver m_driver;
        FakeEnvironment m_environment;
        FakeConnection m_connection;
    };

    // Installs itself as the driver factory for its lifetime; makes FakeDrivers and remembers the
    // last one. m_prepare may adjust each driver before start-up sees it.
    class FakeDriverFactory : public Drovo::DSI::IDriverFactory
    {
    public:
        FakeDriverFactory();
        ~FakeDriverFactory() override;

        Drovo::Support::AutoPtr<Drovo::DSI::IDriver> CreateDriver(void*& out_instanceHandle) override;

        std::int32_t m_createCount = 0;
        FakeDriver* m_lastDriver = nullptr;
        bool m_lastDriverDestroyed = false;
        std::function<void(FakeDriver&)> m_prepare;
    };
}

#endif
