// IConnection: the data-store connection that an ODBC connection drives: connect, prompt,
// settings updates, numbered connection properties (DSIConnPropertyKey), transactions and
// statement creation, plus the per-connection type and conversion services.
#ifndef DROVO_DSI_ICONNECTION_H
#define DROVO_DSI_ICONNECTION_H

#include "DSI/Interfaces/IWarningSource.h"
#include "DSI/Properties/ConnectionSettingsRequest.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/SettingNameJudge.h"

#include <cstdint>
#include <map>
#include <string>

namespace Drovo::Support
{
    class ILogger;
    class SqlCDataPool;
    class SqlCDataTypeUtilities;
    class SqlCTypeMetadataFactory;
    class SqlConverterFactory;
    class SqlDataFactory;
    class SqlDataTypeUtilities;
    class SqlTypeMetadataFactory;
    class TypeConversionInfo;
}

namespace Drovo::DSI
{
    class DSIMetadataFilterFactory;
    class IEnvironment;
    class IStatement;

    // Property key to owned value.
    typedef std::map<std::int32_t, Support::AutoPtr<Support::AttributeData>> DSIConnPropertyMap;

    class IConnection : public IWarningSource
    {
    public:
        ~IConnection() override = default;

        // Small numbers to the setting keys the base reads: 0 -> "LOCALE".
        virtual const std::map<std::int32_t, Support::drovo_wstring>& GetSettingKeyMap() = 0;

        virtual void BeginTransaction() = 0;
        virtual void Commit() = 0;
        virtual void Rollback() = 0;

        // Empties io_properties and fills it with clones of every connection property.
        virtual void CopyProperties(DSIConnPropertyMap& io_properties) = 0;

        virtual void Connect(const ConnectionSettingsRequest& in_connSettingsRequest) = 0;
        virtual void Connect(const DSIConnSettingRequestMap& in_connectionSettings) = 0;
        virtual void Disconnect() = 0;

        // A new statement owned by the caller.
        virtual Support::AutoPtr<IStatement> CreateStatement() = 0;

        virtual const Support::AttributeData* GetCustomProperty(std::int32_t in_key) = 0;
        virtual Support::AttributeType GetCustomPropertyType(std::int32_t in_key) = 0;
        virtual bool IsCustomProperty(std::int32_t in_key) = 0;
        virtual void SetCustomProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) = 0;

        virtual Support::drovo_wstring GetDataSourceName() = 0;
        virtual std::string GetLocale() = 0;
        virtual Support::ILogger* GetLog() = 0;
        virtual IEnvironment* GetParentEnvironment() = 0;

        // The stored value, still owned by the connection.
        virtual const Support::AttributeData* GetProperty(std::int32_t in_key) = 0;
        // in_value is consumed whether or not the call succeeds.
        virtual void SetProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) = 0;
        // False when in_value is not acceptable for the property.
        virtual bool IsValueSupported(std::int32_t in_key, const Support::AttributeData* in_value) = 0;
        // An acceptable replacement for an unsupported value, or empty.
        virtual Support::AutoPtr<Support::AttributeData>
        GetSupportedPropertyValue(std::int32_t in_key, const Support::AttributeData* in_value) = 0;

        // The connection's own type and conversion services; owned by the connection.
        virtual Support::SqlConverterFactory* GetSqlConverterFactory() = 0;
        virtual Support::SqlDataFactory* GetSqlDataFactory() = 0;
        virtual Support::SqlDataTypeUtilities* GetSqlDataTypeUtilities() = 0;
        virtual Support::SqlTypeMetadataFactory* GetTypeMetadataFactory() = 0;
        virtual Support::SqlCDataTypeUtilities* GetSqlCDataTypeUtilities() = 0;
        virtual Support::SqlCTypeMetadataFactory* GetSqlCTypeMetadataFactory() = 0;
        virtual Support::TypeConversionInfo* GetTypeConversionInfo() = 0;
        virtual Support::SqlCDataPool* GetSqlCDataPool() = 0;

        // Values of these setting keys must not be logged / are credentials.
        virtual bool IsSensitiveAttribute(const Support::drovo_wstring& in_key) = 0;
        virtual bool IsCredentialAttribute(const Support::drovo_wstring& in_key) = 0;
        // Whether the data store reads a setting of this name (letter case ignored). In a
        // connection string that holds a secret setting, a name it does not read may be the rest
        // of a secret the parse cut where its writer meant otherwise; the connection's settings
        // keep such a name and its value out of the logs. Every name, unless the data store says.
        virtual bool IsKnownSettingName(const Support::drovo_wstring&) { return true; }
        // Whether a setting of this name holds a secret: its value is held masked in every line
        // and diagnostic of the process, not only where its name stands. A near miss of a secret's
        // name is one (its writer meant the secret). Every sensitive name, unless the data store
        // says.
        virtual bool IsSecretSettingName(const Support::drovo_wstring& in_key) { return IsSensitiveAttribute(in_key); }
        // For a name the data store does not read: the name of the setting it reads that this one
        // is a near miss of, so that a log can say which was meant; null for none.
        virtual Support::drovo_wstring ResembledSettingName(const Support::drovo_wstring&)
        {
            return Support::drovo_wstring();
        }
        // What a setting of this name is (Support/SettingNameJudge.h): whether its value may be
        // shown, is held masked in every line, is stored sealed. A data store with a table of its
        // settings answers from the one judge; by default the answer is made of the three above.
        virtual Support::SettingNameVerdict JudgeSettingName(const Support::drovo_wstring& in_key)
        {
            Support::SettingNameVerdict verdict;
            if (IsSecretSettingName(in_key))
            {
                verdict.m_kind = Support::SettingNameKind::Secret;
            }
            else if (IsKnownSettingName(in_key))
            {
                verdict.m_kind = Support::SettingNameKind::Read;
            }
            else
            {
                verdict = Support::JudgeSettingName(in_key);
                const Support::drovo_wstring resembled = ResembledSettingName(in_key);
                if (!resembled.IsNull() && !verdict.IsSecret())
                {
                    verdict.m_kind = Support::SettingNameKind::NearRead;
                    verdict.m_name = resembled.GetAsUTF8();
                }
            }
            return verdict;
        }

        // Prompting: whether a dialog may be shown; the dialog itself (true unless cancelled).
        virtual bool CanPrompt(const ConnectionSettingsRequest& in_connSettingsRequest) = 0;
        virtual bool PromptDialog(DSIConnSettingResponseMap& in_connResponseMap,
                                  ConnectionSettingsRequest& io_connSettingsRequest, void* in_parentWindow,
                                  bool in_isRequiredOnly) = 0;
        virtual bool PromptDialog(DSIConnSettingResponseMap& in_connResponseMap,
                                  DSIConnSettingRequestMap& io_connectionSettings, void* in_parentWindow,
                                  bool in_isRequiredOnly) = 0;
        // Records whether prompting is allowed and the parent window for a later dialog.
        virtual void SetPromptContext(std::int32_t in_canPrompt, void* in_parentWindow) = 0;
        virtual std::int32_t GetPromptContextCanPrompt() = 0;
        virtual void* GetPromptContextWindow() = 0;

        // The ODBC object that owns this connection (not owned).
        virtual void SetOwner(void* in_owner) = 0;

        // Every property back to its default.
        virtual void Reset() = 0;

        virtual void ToNativeSql(const Support::drovo_wstring& in_sql, Support::drovo_wstring& out_nativeSql) = 0;

        virtual void UpdateConnectionSettings(const ConnectionSettingsRequest& in_connSettingsRequest,
                                              DSIConnSettingResponseMap& out_connectionSettings) = 0;
        virtual void UpdateConnectionSettings(const DSIConnSettingRequestMap& in_connectionSettings,
                                              DSIConnSettingResponseMap& out_connectionSettings) = 0;

        // Cancellation of a connection-level operation, and a hook before the output connection
        // string is built.
        virtual void Cancel() = 0;
        virtual void ClearCancel() = 0;
        virtual void PrepareOutputSettings(DSIConnSettingRequestMap& io_userInputSettings) = 0;

        virtual bool IsCurrentCatalogValid(const Support::drovo_wstring& in_catalog) = 0;

        // The connection's factory of catalog filters, owned by the connection; null when the
        // connection offers none (DSIConnection always has one).
        virtual DSIMetadataFilterFactory* GetMetadataFilterFactory() { return nullptr; }

    protected:
        IConnection() = default;
        IConnection(const IConnection&) = delete;
        IConnection& operator=(const IConnection&) = delete;
    };
}

#endif
