// DSIConnection: the base of the data-store connection. It owns the connection property store
// (defaults from DSIConnDefaultProperties), its own type and conversion services made from the
// driver's utility factory, and the connection-settings map that a concrete connection fills
// while connecting (the base reads "LOCALE" and "DSN" from it). Every operation a driver does not
// override has a defined default: transactions and custom properties fail with
// "FuncNotSupported" / "CustomPropNotFound", the older Connect / UpdateConnectionSettings /
// PromptDialog forms fail with texts that name the newer form.
//
// The connection's lock guards the lazy locale, the C-type factory's encoding and the settings
// map; the property store itself is not locked (the ODBC layer serialises calls).
#ifndef DROVO_DSI_DSICONNECTION_H
#define DROVO_DSI_DSICONNECTION_H

#include "DSI/Interfaces/IConnection.h"
#include "Support/CriticalSection.h"
#include "Support/IConversionFlagsSource.h"

#include <vector>

namespace Drovo::DSI
{
    class DSISqlToCBulkConverterFactory;

    class DSIConnection : public IConnection, public Support::IConversionFlagsSource
    {
    public:
        ~DSIConnection() override;

        // The parent environment's message source.
        Support::SharedRef<DSIMessageSource> GetMessageSource() override;
        Support::IWarningListener* GetWarningListener() override;
        void SetWarningListener(Support::IWarningListener* in_listener) override;

        const std::map<std::int32_t, Support::drovo_wstring>& GetSettingKeyMap() override;

        // Raise DSIException (HY000) "FuncNotSupported".
        void BeginTransaction() override;
        void Commit() override;
        void Rollback() override;

        void CopyProperties(DSIConnPropertyMap& io_properties) override;

        // Calls the map form with the request's settings.
        void Connect(const ConnectionSettingsRequest& in_connSettingsRequest) override;
        // Fails: a connection implements the request form.
        void Connect(const DSIConnSettingRequestMap& in_connectionSettings) override;

        // The base has no custom properties: "CustomPropNotFound" with the key in decimal
        // (SetCustomProperty drops the value first).
        const Support::AttributeData* GetCustomProperty(std::int32_t in_key) override;
        Support::AttributeType GetCustomPropertyType(std::int32_t in_key) override;
        bool IsCustomProperty(std::int32_t in_key) override;
        void SetCustomProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) override;

        // The setting "DSN" of the connection settings, or an empty string.
        Support::drovo_wstring GetDataSourceName() override;
        // "DriverLocale", replaced once by the connection setting "LOCALE" when present.
        std::string GetLocale() override;
        // The driver's log.
        Support::ILogger* GetLog() override;
        IEnvironment* GetParentEnvironment() override;

        // A missing key raises DSIException "DSIConnPropNotFound" naming the property.
        const Support::AttributeData* GetProperty(std::int32_t in_key) override;
        // in_value must not be null. Outside Reset, a DSI_CONN_CURRENT_CATALOG that
        // IsCurrentCatalogValid refuses is deleted and raises InvalidCatalogException.
        void SetProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) override;
        // False only for DSI_CONN_ACCESS_MODE and DSI_CONN_AUTOCOMMIT with a value other than 0, 1.
        bool IsValueSupported(std::int32_t in_key, const Support::AttributeData* in_value) override;
        Support::AutoPtr<Support::AttributeData>
        GetSupportedPropertyValue(std::int32_t in_key, const Support::AttributeData* in_value) override;

        Support::SqlConverterFactory* GetSqlConverterFactory() override;
        Support::SqlDataFactory* GetSqlDataFactory() override;
        Support::SqlDataTypeUtilities* GetSqlDataTypeUtilities() override;
        Support::SqlTypeMetadataFactory* GetTypeMetadataFactory() override;
        Support::SqlCDataTypeUtilities* GetSqlCDataTypeUtilities() override;
        // Applies DSI_CONN_APP_CHAR_ENCODING to the factory once (again after Reset).
        Support::SqlCTypeMetadataFactory* GetSqlCTypeMetadataFactory() override;
        Support::TypeConversionInfo* GetTypeConversionInfo() override;
        Support::SqlCDataPool* GetSqlCDataPool() override;

        // "UID" and "PWD", without regard to case.
        bool IsSensitiveAttribute(const Support::drovo_wstring& in_key) override;
        bool IsCredentialAttribute(const Support::drovo_wstring& in_key) override;

        bool CanPrompt(const ConnectionSettingsRequest& in_connSettingsRequest) override;
        // Runs the map form on a copy of the request's settings and, when it answers true,
        // writes the copy back into the request.
        bool PromptDialog(DSIConnSettingResponseMap& in_connResponseMap,
                          ConnectionSettingsRequest& io_connSettingsRequest, void* in_parentWindow,
                          bool in_isRequiredOnly) override;
        // Fails: a connection implements the request form.
        bool PromptDialog(DSIConnSettingResponseMap& in_connResponseMap,
                          DSIConnSettingRequestMap& io_connectionSettings, void* in_parentWindow,
                          bool in_isRequiredOnly) override;
        void SetPromptContext(std::int32_t in_canPrompt, void* in_parentWindow) override;
        std::int32_t GetPromptContextCanPrompt() override;
        void* GetPromptContextWindow() override;
        void SetOwner(void* in_owner) override;
        void* GetOwner() const { return m_owner; }

        // Stores every default again (the current-catalog check is skipped), then DoReset.
        // Calling it again from within DoReset ends the process.
        void Reset() override;

        // Copies the text unchanged.
        void ToNativeSql(const Support::drovo_wstring& in_sql, Support::drovo_wstring& out_nativeSql) override;

        void UpdateConnectionSettings(const ConnectionSettingsRequest& in_connSettingsRequest,
                                      DSIConnSettingResponseMap& out_connectionSettings) override;
        void UpdateConnectionSettings(const DSIConnSettingRequestMap& in_connectionSettings,
                                      DSIConnSettingResponseMap& out_connectionSettings) override;

        void Cancel() override;
        void ClearCancel() override;
        void PrepareOutputSettings(DSIConnSettingRequestMap& io_userInputSettings) override;

        // Every catalog is valid in the base.
        bool IsCurrentCatalogValid(const Support::drovo_wstring& in_catalog) override;

        // Made on first use through CreateMetadataFilterFactory under the connection's lock and
        // kept for the connection's life; a hook that yields nothing raises DSIException "GenErr1".
        DSIMetadataFilterFactory* GetMetadataFilterFactory() override;

        // The connection's bulk SQL-to-C converter factory: made on the first call with this
        // connection as its builders' context, then kept (owned) for the connection's life.
        // No lock is taken.
        DSISqlToCBulkConverterFactory* GetSqlToCBulkConverterFactory();

        // Each is true exactly when its connection property is the unsigned 1.
        bool KeepNumStringLeadingZero() override;
        bool TruncateNumStringZero() override;
        bool PadLeadingIntervalField() override;
        bool KeepTimestampStringFractionZero() override;
        bool KeepTimeStringFractionZero() override;

        // ---- Setting checks for connecting connections ----

        // True with out_value pointing into in_settings when the key is present.
        static bool GetSettingFromMap(const Support::drovo_wstring& in_key, const DSIConnSettingRequestMap& in_settings,
                                      const Support::Variant*& out_value);
        // The value, or in_default when the key is absent.
        static Support::Variant GetSettingFromMap(const Support::drovo_wstring& in_key,
                                                  const DSIConnSettingRequestMap& in_settings,
                                                  const Support::Variant& in_default);
        // The value; an absent key raises DSIException (28000) "DSIReqSettingNotFound".
        static const Support::Variant& GetRequiredSetting(const Support::drovo_wstring& in_key,
                                                          const DSIConnSettingRequestMap& in_settings);

        // True when the key is present (and, unless in_allowEmpty, not empty). Otherwise a
        // required / optional entry with the accepted values is put into io_responseMap under the
        // key (replacing one there) and the answer is false.
        static bool VerifyRequiredSetting(const Support::drovo_wstring& in_key,
                                          const DSIConnSettingRequestMap& in_settings,
                                          DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty = false);
        static bool VerifyRequiredSetting(const Support::drovo_wstring& in_key,
                                          const DSIConnSettingRequestMap& in_settings,
                                          const std::vector<Support::Variant>& in_acceptedValues,
                                          DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty = false);
        static bool VerifyOptionalSetting(const Support::drovo_wstring& in_key,
                                          const DSIConnSettingRequestMap& in_settings,
                                          DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty = false);
        static bool VerifyOptionalSetting(const Support::drovo_wstring& in_key,
                                          const DSIConnSettingRequestMap& in_settings,
                                          const std::vector<Support::Variant>& in_acceptedValues,
                                          DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty = false);

    protected:
        // in_environment (not owned) must not be null. With in_setDefaults the default
        // properties are stored; the type services come from the driver's utility factory.
        DSIConnection(IEnvironment* in_environment, bool in_setDefaults = true);

        // The reset work of the concrete connection.
        virtual void DoReset() = 0;

        // The factory hook: a new DSIDefaultMetadataFilterFactory for this connection.
        virtual Support::AutoPtr<DSIMetadataFilterFactory> CreateMetadataFilterFactory();

        // The connection settings that the base reads; a concrete connection fills them.
        DSIConnSettingRequestMap& GetConnectionSettingsMap() { return m_connectionSettings; }
        Support::CriticalSection& GetLock() { return m_lock; }

    private:
        bool IsPropertyOne(std::int32_t in_key);

        static bool VerifySetting(std::int32_t in_settingType, const Support::drovo_wstring& in_key,
                                  const DSIConnSettingRequestMap& in_settings,
                                  const std::vector<Support::Variant>& in_acceptedValues,
                                  DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty);

        IEnvironment* m_environment;
        DSIConnPropertyMap m_properties;
        DSIConnSettingRequestMap m_connectionSettings;
        std::string m_locale;
        bool m_isLocaleResolved;
        Support::IWarningListener* m_warningListener;
        void* m_owner;
        std::int32_t m_promptCanPrompt;
        void* m_promptWindow;
        Support::CriticalSection m_lock;
        Support::AutoPtr<Support::SqlConverterFactory> m_sqlConverterFactory;
        Support::AutoPtr<Support::SqlDataFactory> m_sqlDataFactory;
        Support::AutoPtr<Support::SqlDataTypeUtilities> m_sqlDataTypeUtilities;
        Support::AutoPtr<Support::SqlTypeMetadataFactory> m_sqlTypeMetadataFactory;
        Support::AutoPtr<Support::SqlCDataTypeUtilities> m_sqlCDataTypeUtilities;
        Support::AutoPtr<Support::SqlCTypeMetadataFactory> m_sqlCTypeMetadataFactory;
        Support::AutoPtr<Support::TypeConversionInfo> m_typeConversionInfo;
        Support::AutoPtr<Support::SqlCDataPool> m_sqlCDataPool;
        Support::AutoPtr<DSIMetadataFilterFactory> m_metadataFilterFactory;
        Support::AutoPtr<DSISqlToCBulkConverterFactory> m_sqlToCBulkConverterFactory;
        bool m_isBeingReset;
        bool m_isAppEncodingApplied;
    };
}

#endif
