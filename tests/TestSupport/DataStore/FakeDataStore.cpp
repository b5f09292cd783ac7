/*
 * Provides a driver, environment, connection, statement and data engine that act as a
 * DataStoreScript tells them. Each object creates the next one down, and the connection hands its
 * script on by reference, so its statements and engines see changes made during a test and add to
 * the same counters. Many overrides follow one pattern: if the script says nothing about a call,
 * the DSI base class answers it; otherwise the call is counted, recorded or passed to a callback
 * of the script. A connection uses either a script owned by the test or its own copy of a
 * prototype.
 */
#include "TestSupport/DataStore/FakeDataStore.h"
#include "DSI/Interfaces/IStatement.h"
#include "TestSupport/DataStore/CatalogRowsSource.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include "Support/ConnectionSetting.h"
#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"

namespace DrovoTest
{
    using Drovo::Support::AttributeData;
    using Drovo::Support::AutoPtr;
    using Drovo::Support::drovo_wstring;
    namespace DSI = Drovo::DSI;
    namespace Support = Drovo::Support;

    namespace
    {
        // Being [[noreturn]], it can end a branch of Connect or Commit as a throw would.
        [[noreturn]] void ThrowNotSupported()
        {
            DROVO_THROW(DSI::DSIException(Support::DIAG_GENERAL_ERROR, drovo_wstring(u"FuncNotSupported")));
        }
    }

    FakeDataEngine::FakeDataEngine(DSI::IStatement* in_statement, DataStoreScript& io_script)
        : DSI::DSIDataEngine(in_statement), m_script(io_script)
    {
    }

    AutoPtr<DSI::DSIMetadataSource> FakeDataEngine::MakeNewMetadataTable(
        DSI::DSIMetadataTableID in_tableID, const DSI::DSIMetadataRestrictions& in_restrictions,
        const drovo_wstring& in_escapeChar, const drovo_wstring& in_identifierQuote, bool in_filterAsIdentifier)
    {
        // This callback switches the whole catalog path: m_catalogRows set without it has no
        // effect, and the base class answers.
        if (!m_script.m_onCatalogFunction)
        {
            return DSI::DSIDataEngine::MakeNewMetadataTable(in_tableID, in_restrictions, in_escapeChar,
                                                            in_identifierQuote, in_filterAsIdentifier);
        }
        // Runs before any rows are made, so a callback that throws makes the catalog function
        // fail.
        m_script.m_onCatalogFunction();
        if (m_script.m_catalogRows)
        {
            return AutoPtr<DSI::DSIMetadataSource>(
                new CatalogRowsSource(in_restrictions, m_script.m_catalogRows(in_tableID)));
        }
        // With the callback but no rows, the caller gets an empty pointer in place of a source.
        return AutoPtr<DSI::DSIMetadataSource>();
    }

    AutoPtr<DSI::IQueryExecutor> FakeDataEngine::Prepare(const drovo_wstring& in_sql)
    {
        // Checked first, so a refusal wins even when m_onPrepare is set.
        if (m_script.m_refusePrepare)
        {
            DROVO_THROW(Support::ErrorException(Support::DIAG_OPTL_FEAT_NOT_IMPLD, Support::ODBC_ERROR,
                                                drovo_wstring(u"FuncNotSupported")));
        }
        if (m_script.m_onPrepare)
        {
            return m_script.m_onPrepare(*GetParentStatement()->GetParentConnection(), in_sql);
        }
        return DSI::DSIDataEngine::Prepare(in_sql);
    }

    FakeStatement::FakeStatement(DSI::IConnection* in_connection, DataStoreScript& io_script)
        : KeepsCustomProperty<DSI::DSIStatement>(in_connection, true), m_script(io_script)
    {
    }

    AutoPtr<DSI::IDataEngine> FakeStatement::CreateDataEngine()
    {
        return AutoPtr<DSI::IDataEngine>(new FakeDataEngine(this, m_script));
    }

    void FakeStatement::SetCursorName(const drovo_wstring& in_name)
    {
        // The callback runs before the name is stored, so a name it rejects by throwing does not
        // reach m_cursorNames.
        if (m_script.m_onSetCursorName)
        {
            m_script.m_onSetCursorName();
        }
        m_script.m_cursorNames.push_back(in_name.GetAsUTF8());
    }

    void FakeStatement::Cancel()
    {
        // Only counted; unlike FakeConnection::Cancel, it does not go on to the base class.
        ++m_script.m_statementCancels;
    }

    void FakeStatement::ClearCancel()
    {
        ++m_script.m_statementClearCancels;
    }

    // m_script refers to the connection's own script here, so the other methods need not know
    // which constructor was used.
    FakeConnection::FakeConnection(DSI::IEnvironment* in_environment, bool in_setDefaults)
        : KeepsCustomProperty<DSI::DSIConnection>(in_environment, in_setDefaults), m_script(m_ownScript)
    {
    }

    // The script is shared, not copied. It must outlive the connection, and connections given the
    // same script add to the same counters.
    FakeConnection::FakeConnection(DSI::IEnvironment* in_environment, DataStoreScript& io_script, bool in_setDefaults)
        : KeepsCustomProperty<DSI::DSIConnection>(in_environment, in_setDefaults), m_script(io_script)
    {
    }

    // Copies the prototype, so counters are kept per connection and later changes to the prototype
    // do not arrive here. Pointers inside it, such as m_log, still lead to the same objects. A
    // null prototype gives a default script.
    FakeConnection::FakeConnection(DSI::IEnvironment* in_environment, const DataStoreScript* in_prototype)
        : KeepsCustomProperty<DSI::DSIConnection>(in_environment, true),
          m_ownScript((nullptr != in_prototype) ? *in_prototype : DataStoreScript()), m_script(m_ownScript)
    {
    }

    void FakeConnection::SetConnectionSetting(const drovo_wstring& in_key, const Support::Variant& in_value)
    {
        // Held while the settings map changes, here and in KeepConnectionSettings.
        Support::CriticalSectionLock lock(GetLock());
        GetConnectionSettingsMap().insert_or_assign(in_key, in_value);
    }

    void FakeConnection::KeepConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings)
    {
        Support::CriticalSectionLock lock(GetLock());
        // Replaces the whole map, so keys missing from in_settings are gone afterwards;
        // SetConnectionSetting touches a single key.
        GetConnectionSettingsMap() = in_settings;
    }

    // The steps run in a fixed order: count and record the attempt, m_duringConnect, the scripted
    // failures, the password check, then m_onConnected. An exception in one step skips all later
    // ones.
    void FakeConnection::Connect(const DSI::DSIConnSettingRequestMap& in_settings)
    {
        if (!m_script.m_acceptsConnect)
        {
            DSI::DSIConnection::Connect(in_settings);
            return;
        }
        // Counted and recorded before anything can fail, so rejected attempts show up in the
        // script as well.
        ++m_script.m_connects;
        m_script.m_lastConnectSettings = in_settings;
        if (m_script.m_duringConnect)
        {
            m_script.m_duringConnect();
        }
        // Lets one connection fail by its own settings, with FAIL set to "1", while m_failConnect
        // fails every connection using the script. The empty default keeps a missing key from
        // matching.
        const Support::Variant fail =
            GetSettingFromMap(drovo_wstring(u"FAIL"), in_settings, Support::Variant(std::string()));
        if (m_script.m_failConnect || ("1" == fail.GetStringValue()))
        {
            ThrowNotSupported();
        }
        // An empty m_password turns the check off.
        if (!m_script.m_password.empty())
        {
            const auto password = in_settings.find(drovo_wstring(u"PWD"));
            // The end test must come first, since the right side reads through the iterator. A
            // missing and a wrong password end in the same error.
            if ((in_settings.end() == password) ||
                (password->second.GetWStringValue().GetAsUTF8() != m_script.m_password))
            {
                DROVO_THROW(Support::ErrorException(Support::DIAG_INVALID_AUTH_SPEC, Support::ODBC_ERROR,
                                                    drovo_wstring(u"CredentialMissing"),
                                                    std::vector<drovo_wstring>{drovo_wstring(u"{[PWD]}")}));
            }
        }
        // Reached only when every check has passed, so the callback sees accepted connections
        // only.
        if (m_script.m_onConnected)
        {
            m_script.m_onConnected(*this, in_settings);
        }
    }

    void FakeConnection::Disconnect()
    {
        // Counted before the callback, so a disconnect that throws is still counted.
        ++m_script.m_disconnects;
        if (m_script.m_onDisconnect)
        {
            m_script.m_onDisconnect();
        }
    }

    AutoPtr<DSI::IStatement> FakeConnection::CreateStatement()
    {
        if (m_script.m_failCreateStatement)
        {
            DROVO_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                                drovo_wstring(u"DSIStatementNotCreated")));
        }
        return AutoPtr<DSI::IStatement>(new FakeStatement(this, m_script));
    }

    void FakeConnection::UpdateConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                                  DSI::DSIConnSettingResponseMap& out_response)
    {
        if (!m_script.m_answersSettings)
        {
            DSI::DSIConnection::UpdateConnectionSettings(in_settings, out_response);
            return;
        }
        // Only missing keys get an entry. With "UID" and "PWD" required and only "UID" given, the
        // response gains one entry, for "PWD".
        for (const std::string& key : m_script.m_required)
        {
            const drovo_wstring wideKey = drovo_wstring::CreateFromUTF8(key);
            if (in_settings.end() == in_settings.find(wideKey))
            {
                Support::ConnectionSetting setting(Support::SETTING_REQUIRED);
                setting.SetLabel(wideKey);
                out_response.insert_or_assign(wideKey, setting);
            }
        }
    }

    void FakeConnection::UpdateConnectionSettings(const DSI::ConnectionSettingsRequest& in_request,
                                                  DSI::DSIConnSettingResponseMap& out_response)
    {
        // This overload depends on its own callback and not on m_answersSettings; m_updates counts
        // only the calls that reach the callback.
        if (!m_script.m_onUpdateSettingsRequest)
        {
            DSI::DSIConnection::UpdateConnectionSettings(in_request, out_response);
            return;
        }
        ++m_script.m_updates;
        m_script.m_onUpdateSettingsRequest(in_request.GetConnectionSettings(), out_response);
    }

    bool FakeConnection::CanPrompt(const DSI::ConnectionSettingsRequest& in_request)
    {
        // The optional has three states: true and false are answers, and no value leaves the
        // decision to the base class.
        return m_script.m_canPrompt.has_value() ? *m_script.m_canPrompt : DSI::DSIConnection::CanPrompt(in_request);
    }

    bool FakeConnection::PromptDialog(DSI::DSIConnSettingResponseMap& io_response,
                                      DSI::DSIConnSettingRequestMap& io_settings, void* in_parentWindow,
                                      bool in_isRequiredOnly)
    {
        if (!m_script.m_hasDialog)
        {
            return DSI::DSIConnection::PromptDialog(io_response, io_settings, in_parentWindow, in_isRequiredOnly);
        }
        // Both PromptDialog overloads add to this counter, and a cancelled dialog counts too.
        ++m_script.m_prompts;
        m_script.m_lastRequiredOnly = in_isRequiredOnly;
        if (!m_script.m_dialogConfirms)
        {
            // Cancelling leaves io_settings as it was.
            return false;
        }
        for (const auto& entry : m_script.m_dialogValues)
        {
            // Typed values replace settings of the same key that were passed in.
            io_settings.insert_or_assign(drovo_wstring::CreateFromUTF8(entry.first),
                                         Support::Variant(drovo_wstring::CreateFromUTF8(entry.second)));
        }
        return true;
    }

    bool FakeConnection::PromptDialog(DSI::DSIConnSettingResponseMap& io_response,
                                      DSI::ConnectionSettingsRequest& io_request, void* in_parentWindow,
                                      bool in_isRequiredOnly)
    {
        if (!m_script.m_onPromptRequest)
        {
            return DSI::DSIConnection::PromptDialog(io_response, io_request, in_parentWindow, in_isRequiredOnly);
        }
        ++m_script.m_prompts;
        m_script.m_lastRequiredOnly = in_isRequiredOnly;
        // The callback may change the response and the request, and its result stands for
        // confirming or cancelling.
        return m_script.m_onPromptRequest(io_response, io_request);
    }

    drovo_wstring FakeConnection::GetDataSourceName()
    {
        // An optional, so that a scripted empty name differs from no scripted name.
        return m_script.m_dataSourceName.has_value() ? *m_script.m_dataSourceName
                                                     : DSI::DSIConnection::GetDataSourceName();
    }

    bool FakeConnection::IsSensitiveAttribute(const drovo_wstring& in_key)
    {
        return m_script.m_isSensitive ? m_script.m_isSensitive(in_key)
                                      : DSI::DSIConnection::IsSensitiveAttribute(in_key);
    }

    Support::ILogger* FakeConnection::GetLog()
    {
        return (nullptr != m_script.m_log) ? m_script.m_log : DSI::DSIConnection::GetLog();
    }

    bool FakeConnection::IsCurrentCatalogValid(const drovo_wstring& in_catalog)
    {
        // Every catalog is valid except the one refused; the base class is not asked.
        return !m_script.m_refusedCatalog.has_value() || (in_catalog != *m_script.m_refusedCatalog);
    }

    const AttributeData* FakeConnection::GetProperty(std::int32_t in_key)
    {
        // A listed key reads as null even if the base class has a value for it.
        return (0 != m_script.m_absentProperties.count(in_key)) ? nullptr : DSI::DSIConnection::GetProperty(in_key);
    }

    bool FakeConnection::IsValueSupported(std::int32_t in_key, const AttributeData* in_value)
    {
        // A scripted answer holds for every key and value alike.
        return m_script.m_supportsValues.has_value() ? *m_script.m_supportsValues
                                                     : DSI::DSIConnection::IsValueSupported(in_key, in_value);
    }

    AutoPtr<AttributeData> FakeConnection::GetSupportedPropertyValue(std::int32_t in_key, const AttributeData* in_value)
    {
        // The callback gets the key and the value asked for, and its result is returned as it is.
        return m_script.m_substituteValue ? m_script.m_substituteValue(in_key, in_value)
                                          : DSI::DSIConnection::GetSupportedPropertyValue(in_key, in_value);
    }

    Support::SqlConverterFactory* FakeConnection::GetSqlConverterFactory()
    {
        return (nullptr != m_script.m_converterFactory) ? m_script.m_converterFactory
                                                        : DSI::DSIConnection::GetSqlConverterFactory();
    }

    void FakeConnection::BeginTransaction()
    {
        // With m_keepsTransactions set, Begin, Commit and Rollback only keep counters and the base
        // class does not take part.
        if (!m_script.m_keepsTransactions)
        {
            DSI::DSIConnection::BeginTransaction();
            return;
        }
        ++m_script.m_begins;
    }

    void FakeConnection::Commit()
    {
        if (!m_script.m_keepsTransactions)
        {
            DSI::DSIConnection::Commit();
            return;
        }
        // Counted before the scripted failure, so m_commits holds attempts and not successes.
        ++m_script.m_commits;
        if (m_script.m_failCommit)
        {
            ThrowNotSupported();
        }
    }

    void FakeConnection::Rollback()
    {
        if (!m_script.m_keepsTransactions)
        {
            DSI::DSIConnection::Rollback();
            return;
        }
        ++m_script.m_rollbacks;
    }

    void FakeConnection::Cancel()
    {
        // Counts the call and then lets the base class do its work, so the real cancel handling
        // stays under test.
        ++m_script.m_cancels;
        DSI::DSIConnection::Cancel();
    }

    void FakeConnection::ClearCancel()
    {
        ++m_script.m_clearCancels;
        DSI::DSIConnection::ClearCancel();
    }

    void FakeConnection::DoReset()
    {
        ++m_script.m_resets;
        if (m_script.m_onReset)
        {
            m_script.m_onReset(*this);
        }
    }

    FakeEnvironment::FakeEnvironment(DSI::IDriver* in_driver, DataStoreScript* in_script,
                                     const DataStoreScript* in_prototype)
        : DSI::DSIEnvironment(in_driver), m_script(in_script), m_prototype(in_prototype)
    {
    }

    AutoPtr<DSI::IConnection> FakeEnvironment::CreateConnection()
    {
        // A shared script takes precedence over a prototype. With neither, the connection starts
        // from a default script.
        if (nullptr != m_script)
        {
            return AutoPtr<DSI::IConnection>(new FakeConnection(this, *m_script));
        }
        return AutoPtr<DSI::IConnection>(new FakeConnection(this, m_prototype));
    }

    // Reports through pointers because the driver's own fields are gone when a test looks. The
    // flags they point to must outlive the driver.
    FakeDriver::~FakeDriver()
    {
        if (nullptr != m_destroyed)
        {
            *m_destroyed = true;
        }
        if (nullptr != m_wasShutDown)
        {
            *m_wasShutDown = IsShutDown();
        }
    }

    AutoPtr<DSI::IEnvironment> FakeDriver::CreateEnvironment()
    {
        // Hands over the pointers as they are now, so setting them on the driver later affects
        // only environments created after that.
        return AutoPtr<DSI::IEnvironment>(new FakeEnvironment(this, m_connectionScript, m_connectionPrototype));
    }

    Support::ILogger* FakeDriver::GetDriverLog()
    {
        return (nullptr != m_log) ? m_log : DSI::DSIDriver::GetDriverLog();
    }

    void FakeDriver::ShutDown()
    {
        // Counts calls, so a test can tell one shutdown from several.
        ++m_shutDownCount;
        DSI::DSIDriver::ShutDown();
    }

    void FakeDriver::SetSpillFolderPath(const drovo_wstring& in_path)
    {
        ++m_spillFolderNotifications;
        DSI::DSIDriver::SetSpillFolderPath(in_path);
    }

    FakeDriverFactory::FakeDriverFactory()
    {
        // Registers this object itself, so it has to stay alive while drivers are being created;
        // the destructor unregisters it.
        DSI::DSIDriverFactory::SetFactory(this);
    }

    FakeDriverFactory::~FakeDriverFactory()
    {
        DSI::DSIDriverFactory::SetFactory(nullptr);
    }

    AutoPtr<DSI::IDriver> FakeDriverFactory::CreateDriver(void*& out_instanceHandle)
    {
        ++m_createCount;
        AutoPtr<FakeDriver> driver(new FakeDriver());
        // A plain pointer next to the owning one: the caller will own the driver, so m_lastDriver
        // may be used only until m_lastDriverDestroyed turns true.
        m_lastDriver = driver.Get();
        m_lastDriver->m_destroyed = &m_lastDriverDestroyed;
        m_lastDriverDestroyed = false;
        // Runs once the driver is wired up but before the caller sees it, which lets a test set
        // its log, script or prototype in time for the first environment.
        if (m_prepare)
        {
            m_prepare(*m_lastDriver);
        }
        // Any non-null address would do as a handle here; it is the address of a counter, not a
        // loaded module.
        out_instanceHandle = &m_createCount;
        return driver;
    }
}
