// Test double of the data-store connection shared by the connection-layer tests.
#ifndef DROVO_TESTS_ODBC_CONNECTION_FAKEDSICONNECTION_H
#define DROVO_TESTS_ODBC_CONNECTION_FAKEDSICONNECTION_H

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IStatement.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IWarningListener.h"
#include "Support/LocalizableDiagnostic.h"

#include <map>
#include <memory>
#include <string>

namespace Drovo::ODBC::TestSupport
{
    using Support::AttributeData;
    using Support::drovo_wstring;

    // A data-store connection that keeps its properties in maps and records connects, resets
    // and disconnects; a connect fails with an ErrorException while m_failConnect is set.
    class FakeDSIConnection : public DSI::IConnection
    {
    public:
        Support::SharedRef<DSI::DSIMessageSource> GetMessageSource() override { return {}; }
        Support::IWarningListener* GetWarningListener() override { return m_listener; }
        // Kept as a plain pointer: the caller keeps the listener alive or sets nullptr before it
        // goes away.
        void SetWarningListener(Support::IWarningListener* in_listener) override { m_listener = in_listener; }
        const std::map<std::int32_t, drovo_wstring>& GetSettingKeyMap() override { return m_keyMap; }
        // Transactions leave no trace here; neither these calls nor their order can be checked
        // through this class.
        void BeginTransaction() override {}
        void Commit() override {}
        void Rollback() override {}
        void CopyProperties(DSI::DSIConnPropertyMap&) override {}
        // The steps run in a fixed order: count, warning, error record, exception. With
        // m_warnOnConnect and m_failConnect both set, one call raises m_connects to 1, posts the
        // warning and then throws.
        void Connect(const DSI::ConnectionSettingsRequest&) override
        {
            // Counted before anything can fail, so this is the number of attempts, not of
            // successes.
            ++m_connects;
            // Without a listener the record flags have no effect, and the connect goes on as if
            // they were not set.
            if ((nullptr != m_listener) && m_warnOnConnect)
            {
                m_listener->PostWarning(Support::DIAG_OPT_VAL_CHANGED, Support::ODBC_ERROR,
                                        drovo_wstring(u"OptAttrValChangedWarn"), -1, -1);
            }
            // Posting an error record does not end the connect. Unless m_failConnect is set too,
            // the call returns normally, which lets a test tell a record from a failure.
            if ((nullptr != m_listener) && m_errorRecordOnConnect)
            {
                m_listener->PostError(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR, drovo_wstring(u"GenErr"), -1,
                                      -1);
            }
            if (m_failConnect)
            {
                DROVO_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR,
                                                    drovo_wstring(u"ConnectFailed")));
            }
        }
        // Ignores the flags and the counter; only the overload taking a ConnectionSettingsRequest
        // follows them.
        void Connect(const DSI::DSIConnSettingRequestMap&) override {}
        // Counts each call, whether or not a connect came before it, so a test can detect a
        // missing or a repeated disconnect.
        void Disconnect() override { ++m_disconnects; }
        // An empty pointer: tests that need statements cannot get them from this class.
        Support::AutoPtr<DSI::IStatement> CreateStatement() override { return {}; }
        // Throws std::out_of_range for a key that was not stored, unlike GetProperty, which
        // answers nullptr. Store the value before reading it.
        const AttributeData* GetCustomProperty(std::int32_t in_key) override { return m_custom.at(in_key).get(); }
        // The type is fixed, whatever value has been stored under the key.
        Support::AttributeType GetCustomPropertyType(std::int32_t) override { return Support::ATTR_INT32; }
        // Exactly one key counts as custom at a time, though SetCustomProperty stores a value
        // under any key.
        bool IsCustomProperty(std::int32_t in_key) override { return in_key == m_customKey; }
        void SetCustomProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value) override
        {
            m_custom[in_key] = std::move(in_value);
        }
        drovo_wstring GetDataSourceName() override { return drovo_wstring(u"Warehouse"); }
        std::string GetLocale() override { return {}; }
        Support::ILogger* GetLog() override { return nullptr; }
        DSI::IEnvironment* GetParentEnvironment() override { return m_environment; }
        const AttributeData* GetProperty(std::int32_t in_key) override
        {
            // The map keeps ownership. The returned pointer is good until the same key is set
            // again or the connection is destroyed.
            const auto found = m_properties.find(in_key);
            return (m_properties.end() == found) ? nullptr : found->second.get();
        }
        void SetProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value) override
        {
            m_properties[in_key] = std::move(in_value);
        }
        // One flag answers for all keys and values.
        bool IsValueSupported(std::int32_t, const AttributeData*) override { return m_supported; }
        Support::AutoPtr<AttributeData> GetSupportedPropertyValue(std::int32_t, const AttributeData*) override
        {
            // The substitute is a UInt32 of 1 for whatever property is asked about; null says that
            // there is none. Setting m_supported to false and m_substitute to true describes a
            // data store that rejects a value but offers another.
            return m_substitute ? AttributeData::MakeNewAttributeDataFromUInt32(1) : nullptr;
        }
        Support::SqlConverterFactory* GetSqlConverterFactory() override { return nullptr; }
        Support::SqlDataFactory* GetSqlDataFactory() override { return nullptr; }
        Support::SqlDataTypeUtilities* GetSqlDataTypeUtilities() override { return nullptr; }
        // The one factory a test can supply; it stays null until then, and the other factories and
        // utilities are null throughout.
        Support::SqlTypeMetadataFactory* GetTypeMetadataFactory() override { return m_typeMetadataFactory; }
        Support::SqlCDataTypeUtilities* GetSqlCDataTypeUtilities() override { return nullptr; }
        Support::SqlCTypeMetadataFactory* GetSqlCTypeMetadataFactory() override { return nullptr; }
        Support::TypeConversionInfo* GetTypeConversionInfo() override { return nullptr; }
        Support::SqlCDataPool* GetSqlCDataPool() override { return nullptr; }
        bool IsSensitiveAttribute(const drovo_wstring&) override { return false; }
        bool IsCredentialAttribute(const drovo_wstring&) override { return false; }
        // Consistent with the dialog methods below, which return false and leave the response and
        // the request untouched.
        bool CanPrompt(const DSI::ConnectionSettingsRequest&) override { return false; }
        bool PromptDialog(DSI::DSIConnSettingResponseMap&, DSI::ConnectionSettingsRequest&, void*, bool) override
        {
            return false;
        }
        bool PromptDialog(DSI::DSIConnSettingResponseMap&, DSI::DSIConnSettingRequestMap&, void*, bool) override
        {
            return false;
        }
        void SetPromptContext(std::int32_t, void*) override {}
        std::int32_t GetPromptContextCanPrompt() override { return 0; }
        void* GetPromptContextWindow() override { return nullptr; }
        void SetOwner(void*) override {}
        void Reset() override { ++m_resets; }
        // The statement comes back unchanged, so a test can compare output with input directly.
        void ToNativeSql(const drovo_wstring& in_sql, drovo_wstring& out_nativeSql) override { out_nativeSql = in_sql; }
        // Leaves the response as it was passed in, so this data store never asks for a setting.
        void UpdateConnectionSettings(const DSI::ConnectionSettingsRequest&, DSI::DSIConnSettingResponseMap&) override
        {
        }
        void UpdateConnectionSettings(const DSI::DSIConnSettingRequestMap&, DSI::DSIConnSettingResponseMap&) override {}
        void Cancel() override {}
        void ClearCancel() override {}
        void PrepareOutputSettings(DSI::DSIConnSettingRequestMap&) override {}
        bool IsCurrentCatalogValid(const drovo_wstring&) override { return true; }

        std::map<std::int32_t, drovo_wstring> m_keyMap;
        // Owns the values; an entry holding a null value reads the same as a missing one.
        std::map<std::int32_t, std::unique_ptr<AttributeData>> m_properties;
        std::map<std::int32_t, std::unique_ptr<AttributeData>> m_custom;
        std::int32_t m_customKey = 20000;
        bool m_supported = true;
        // Not owned; the test that sets it keeps the factory alive.
        Support::SqlTypeMetadataFactory* m_typeMetadataFactory = nullptr;
        bool m_substitute = false;
        int m_resets = 0;
        int m_connects = 0;
        int m_disconnects = 0;
        // Checked after the records have been posted, so a failing connect can leave records as
        // well.
        bool m_failConnect = false;
        // Records the data store posts during a connect that returns normally.
        bool m_warnOnConnect = false;
        bool m_errorRecordOnConnect = false;
        // Not owned; null means that posted records are dropped.
        Support::IWarningListener* m_listener = nullptr;
        DSI::IEnvironment* m_environment = nullptr;
    };

}

#endif
