/*
 * Implements the defaults a data-store connection starts from: a property store, the type and
 * conversion services, and lookups in the connection settings. The constructor stores the default
 * properties and then builds and links the services, since several of them take pointers to
 * earlier ones. Conversion code reaches back through the flag queries, which read the property
 * store on each call. The locale and the application encoding are settled on first use under the
 * connection's lock, so settings must be filled before the locale is asked for. Request forms of
 * connecting, updating and prompting fall through to the map forms, which throw unless a concrete
 * connection overrides one of the two.
 */
#include "DSI/Core/DSIConnection.h"

#include "DSI/Client/DSIDefaultMetadataFilterFactory.h"
#include "DSI/Client/DSISqlToCBulkConverterFactory.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Exceptions/InvalidCatalogException.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "DSI/Properties/DSIConnDefaultProperties.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "Support/DrovoAbort.h"
#include "Support/DrovoSettingReader.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/TypedDataWrapper/UtilityFactory.h"
#include "Tools/trace.h"

using Drovo::Support::AttributeData;
using Drovo::Support::drovo_wstring;
using Drovo::Support::Variant;

namespace Drovo::DSI
{
    namespace
    {
        // The index is the fixed part: GetLocale looks up the key text under it in
        // GetSettingKeyMap, so an override of that map can change the text.
        constexpr std::int32_t LOCALE_SETTING_INDEX = 0;
        constexpr const char16_t* LOCALE_SETTING_KEY = u"LOCALE";
        // Read directly by GetDataSourceName, not through GetSettingKeyMap, so an override of the
        // map has no effect on it.
        constexpr const char16_t* DSN_SETTING_KEY = u"DSN";

        // Gives the locale used until GetLocale finds a connection setting. An empty driver
        // setting and a std::exception from the reader both end in "en-US"; an exception of
        // another type passes through and fails the construction.
        std::string GetInitialLocale()
        {
            try
            {
                const std::string locale = Support::DrovoSettingReader::GetDriverLocale();
                if (!locale.empty())
                {
                    return locale;
                }
            }
            catch (const std::exception&)
            {
                // An unreadable setting leaves the reader's default locale.
            }
            return "en-US";
        }

        [[noreturn]] void ThrowFunctionNotSupported()
        {
            DROVO_THROW(DSIException(DSIMessage::FuncNotSupported));
        }

        // Being noreturn lets GetCustomProperty, which has a result type, end without a return
        // statement.
        [[noreturn]] void ThrowCustomPropertyNotFound(std::int32_t in_key)
        {
            DROVO_THROW(DSIException(DSIMessage::CustomPropNotFoundGeneral,
                                     {Support::NumberConverter::ConvertInt32ToWString(in_key)}));
        }

        // The whole key must match, without regard to case: "pwd" and "Uid" match, "PASSWORD" does
        // not. A driver with other secret keys has to override the two attribute queries that use
        // this.
        bool IsUidOrPwd(const drovo_wstring& in_key)
        {
            return in_key.IsEqualIgnoreCase(drovo_wstring(u"UID")) || in_key.IsEqualIgnoreCase(drovo_wstring(u"PWD"));
        }
    }

    // Virtual calls made from here reach this class's versions, because the derived part does not
    // exist yet. An override of SetProperty or IsCurrentCatalogValid therefore has no say in the
    // defaults stored now.
    DSIConnection::DSIConnection(IEnvironment* in_environment, bool in_setDefaults)
        : m_environment(in_environment), m_locale(GetInitialLocale()), m_isLocaleResolved(false),
          m_warningListener(nullptr), m_owner(nullptr), m_promptCanPrompt(0), m_promptWindow(nullptr),
          m_isBeingReset(false), m_isAppEncodingApplied(false)
    {
        DROVO_ASSERT(m_environment);
        try
        {
            IDriver* driver = m_environment->GetParentDriver();
            DROVO_ASSERT(nullptr != driver);
            // Without the defaults the store starts empty, and GetProperty throws for each key
            // until it is set. That also holds for the conversion flags and for the encoding read
            // by GetSqlCTypeMetadataFactory.
            if (in_setDefaults)
            {
                DSIConnDefaultProperties::SetDefaultProperties(this, driver);
            }

            // The utility factory lives only to the end of this block, while the services it makes
            // are kept by the connection.
            Support::AutoPtr<Support::UtilityFactory> utilityFactory = driver->CreateUtilityFactory();
            DROVO_ASSERT(!utilityFactory.IsNull());
            m_sqlConverterFactory = utilityFactory->CreateSqlConverterFactory();
            // The converter factory gets this object as its source of flags, which are answered
            // from the properties when asked and not copied here.
            m_sqlConverterFactory->SetConversionFlagsSource(this);
            m_sqlDataFactory = utilityFactory->CreateSqlDataFactory();
            m_sqlDataTypeUtilities = utilityFactory->CreateSqlDataTypeUtilities();
            m_sqlTypeMetadataFactory = utilityFactory->CreateSqlTypeMetadataFactory();
            m_sqlTypeMetadataFactory->SetOwner(this);
            m_sqlCDataTypeUtilities = utilityFactory->CreateSqlCDataTypeUtilities();
            m_sqlCTypeMetadataFactory = utilityFactory->CreateSqlCTypeMetadataFactory();

            // A first value, the application encoding that holds for the process.
            // GetSqlCTypeMetadataFactory replaces it with the connection property on its first
            // call.
            m_sqlCTypeMetadataFactory->SetEncoding(drovo_wstring::GetAppCharEncoding());
            // Utilities already set in the type metadata factory are kept; only a factory without
            // them gets the connection's own. The connection stays the owner, as Get hands over a
            // plain pointer. The C-type factory below is treated alike.
            if (nullptr == m_sqlTypeMetadataFactory->GetSqlDataTypeUtilities())
            {
                m_sqlTypeMetadataFactory->SetSqlDataTypeUtilities(m_sqlDataTypeUtilities.Get());
            }
            if (nullptr == m_sqlCTypeMetadataFactory->GetCDataTypeUtilities())
            {
                m_sqlCTypeMetadataFactory->SetCDataTypeUtilities(m_sqlCDataTypeUtilities.Get());
            }

            // The conversion information and the converter factory refer to each other. The
            // information takes the finished factory in its constructor, so the link back can be
            // set only afterwards.
            m_typeConversionInfo.Attach(new Support::TypeConversionInfo(
                m_sqlCDataTypeUtilities.Get(), m_sqlDataTypeUtilities.Get(), m_sqlConverterFactory.Get()));
            m_sqlConverterFactory->SetTypeConversionInfo(m_typeConversionInfo.Get());

            // Comes last because the pool works on the C-type factory, which by now has its
            // encoding and utilities.
            m_sqlCDataPool.Attach(new Support::SqlCDataPool(m_sqlCTypeMetadataFactory.Get()));
        }
        catch (...)
        {
            // The destructor does not run for an object whose constructor throws, so the
            // properties are dropped here; members already built are destroyed by the language.
            m_properties.clear();
            throw;
        }
    }

    DSIConnection::~DSIConnection()
    {
        m_properties.clear();
        m_metadataFilterFactory.Reset();
        // The pool's holders use the C-type factory, and the factories use the conversion
        // information and the utilities: the dependants go first.
        m_sqlCDataPool.Reset();
        m_typeConversionInfo.Reset();
        m_sqlCTypeMetadataFactory.Reset();
        m_sqlCDataTypeUtilities.Reset();
        m_sqlTypeMetadataFactory.Reset();
        m_sqlDataTypeUtilities.Reset();
        m_sqlDataFactory.Reset();
        m_sqlConverterFactory.Reset();
    }

    Support::SharedRef<DSIMessageSource> DSIConnection::GetMessageSource()
    {
        DROVO_ASSERT(m_environment);
        return m_environment->GetMessageSource();
    }

    Support::IWarningListener* DSIConnection::GetWarningListener()
    {
        return m_warningListener;
    }

    // The listener is only remembered: the connection does not delete it, so it must live as long
    // as it is set. Null takes it away.
    void DSIConnection::SetWarningListener(Support::IWarningListener* in_listener)
    {
        m_warningListener = in_listener;
    }

    const std::map<std::int32_t, drovo_wstring>& DSIConnection::GetSettingKeyMap()
    {
        // The map is created once and deliberately stays allocated, so the reference remains valid
        // even while other static objects are being destroyed at exit.
        static const std::map<std::int32_t, drovo_wstring>& s_settingKeys =
            *new const std::map<std::int32_t, drovo_wstring>{{LOCALE_SETTING_INDEX, drovo_wstring(LOCALE_SETTING_KEY)}};
        return s_settingKeys;
    }

    void DSIConnection::BeginTransaction()
    {
        ThrowFunctionNotSupported();
    }
    void DSIConnection::Commit()
    {
        ThrowFunctionNotSupported();
    }
    void DSIConnection::Rollback()
    {
        ThrowFunctionNotSupported();
    }

    // The caller gets clones, so changing or deleting them leaves the connection alone. Old
    // content of io_properties is dropped first; otherwise emplace would keep an old value under
    // an equal key.
    void DSIConnection::CopyProperties(DSIConnPropertyMap& io_properties)
    {
        io_properties.clear();
        for (const auto& entry : m_properties)
        {
            io_properties.emplace(entry.first, entry.second->Clone());
        }
    }

    // Reached when the concrete connection does not override this form. One that overrides only
    // the map form still works through this call; one that overrides neither ends in the exception
    // below.
    void DSIConnection::Connect(const ConnectionSettingsRequest& in_connSettingsRequest)
    {
        Connect(in_connSettingsRequest.GetConnectionSettings());
    }

    void DSIConnection::Connect(const DSIConnSettingRequestMap& /* in_connectionSettings */)
    {
        DROVO_THROW(DSIException(Support::DIAG_GENERAL_ERROR,
                                 Support::LocalizableDiagnostic(
                                     drovo_wstring(u"Connect(const ConnectionSettingsRequest& in_connSettingsRequest) "
                                                   u"must be implemented"),
                                     DSI_INVALID_ERRORCODE)));
    }

    const AttributeData* DSIConnection::GetCustomProperty(std::int32_t in_key)
    {
        ThrowCustomPropertyNotFound(in_key);
    }

    // Asks the virtual GetCustomProperty, so a driver that overrides only that one gets the type
    // as well. In the base the call throws before a type is read.
    Support::AttributeType DSIConnection::GetCustomPropertyType(std::int32_t in_key)
    {
        return GetCustomProperty(in_key)->GetAttributeType();
    }

    bool DSIConnection::IsCustomProperty(std::int32_t /* in_key */)
    {
        return false;
    }

    void DSIConnection::SetCustomProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value)
    {
        in_value.Reset();
        ThrowCustomPropertyNotFound(in_key);
    }

    drovo_wstring DSIConnection::GetDataSourceName()
    {
        // The lock is held until the result has been built, because value points into the settings
        // map and not to a copy.
        Support::CriticalSectionLock lock(m_lock);
        const Variant* value = nullptr;
        if (GetSettingFromMap(drovo_wstring(DSN_SETTING_KEY), m_connectionSettings, value))
        {
            return value->GetWStringValue();
        }
        return drovo_wstring(u"");
    }

    std::string DSIConnection::GetLocale()
    {
        Support::CriticalSectionLock lock(m_lock);
        // The search is done once. With "de-DE" under the locale key the initial "en-US" is
        // replaced; without the key it stays.
        if (!m_isLocaleResolved)
        {
            const auto& keys = GetSettingKeyMap();
            const auto key = keys.find(LOCALE_SETTING_INDEX);
            const Variant* value = nullptr;
            if ((keys.end() != key) && GetSettingFromMap(key->second, m_connectionSettings, value))
            {
                m_locale = value->GetStringValue();
            }
            // Set even when the setting is absent, so settings filled after the first call no
            // longer change the locale, and Reset does not clear the flag. If reading the value
            // throws, the flag stays false and the next call searches again.
            m_isLocaleResolved = true;
        }
        return m_locale;
    }

    Support::ILogger* DSIConnection::GetLog()
    {
        DROVO_ASSERT(m_environment);
        return m_environment->GetParentDriver()->GetDriverLog();
    }

    IEnvironment* DSIConnection::GetParentEnvironment()
    {
        DROVO_ASSERT(m_environment);
        return m_environment;
    }

    // The store keeps ownership. The pointer must not be held across a SetProperty or Reset, which
    // can replace the object under the same key.
    const AttributeData* DSIConnection::GetProperty(std::int32_t in_key)
    {
        const auto found = m_properties.find(in_key);
        if (m_properties.end() == found)
        {
            DROVO_THROW(DSIException(DSIMessage::DSIConnPropNotFound, {DSIConnProperties::GetPropertyName(in_key)}));
        }
        return found->second.Get();
    }

    void DSIConnection::SetProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value)
    {
        DROVO_ASSERT(in_value);
        Support::AutoPtr<AttributeData> value(std::move(in_value));
        // The check comes before the store is touched, so a refused catalog leaves the previous
        // one in force. While Reset runs the check is off, also for values that DoReset stores.
        if (!m_isBeingReset && (DSI_CONN_CURRENT_CATALOG == in_key))
        {
            const drovo_wstring catalog = value->ToString();
            if (!IsCurrentCatalogValid(catalog))
            {
                DROVO_THROW(InvalidCatalogException(DSIMessage::InvalidCurrentCatalog, {catalog}));
            }
        }
        m_properties.insert_or_assign(in_key, std::move(value));
    }

    bool DSIConnection::IsValueSupported(std::int32_t in_key, const AttributeData* in_value)
    {
        // Other keys are accepted without looking at the value, which may then be null. For the
        // two switches the value is needed: 1 is supported, 2 is not.
        if ((DSI_CONN_ACCESS_MODE != in_key) && (DSI_CONN_AUTOCOMMIT != in_key))
        {
            return true;
        }
        DROVO_ASSERT(in_value);
        const std::uint64_t value = in_value->GetUIntNativeValue();
        return (0 == value) || (1 == value);
    }

    Support::AutoPtr<AttributeData> DSIConnection::GetSupportedPropertyValue(std::int32_t /* in_key */,
                                                                             const AttributeData* /* in_value */)
    {
        // The base knows no replacement for a refused value.
        return nullptr;
    }

    Support::SqlConverterFactory* DSIConnection::GetSqlConverterFactory()
    {
        return m_sqlConverterFactory.Get();
    }
    Support::SqlDataFactory* DSIConnection::GetSqlDataFactory()
    {
        return m_sqlDataFactory.Get();
    }
    Support::SqlDataTypeUtilities* DSIConnection::GetSqlDataTypeUtilities()
    {
        return m_sqlDataTypeUtilities.Get();
    }
    Support::SqlTypeMetadataFactory* DSIConnection::GetTypeMetadataFactory()
    {
        return m_sqlTypeMetadataFactory.Get();
    }
    Support::SqlCDataTypeUtilities* DSIConnection::GetSqlCDataTypeUtilities()
    {
        return m_sqlCDataTypeUtilities.Get();
    }

    Support::SqlCTypeMetadataFactory* DSIConnection::GetSqlCTypeMetadataFactory()
    {
        Support::CriticalSectionLock lock(m_lock);
        // A change of the encoding property after the first call takes effect only after Reset has
        // cleared this flag. The flag is set last, so a missing property throws and leaves the
        // work for the next call.
        if (!m_isAppEncodingApplied)
        {
            m_sqlCTypeMetadataFactory->SetEncoding(
                static_cast<Support::EncodingType>(GetProperty(DSI_CONN_APP_CHAR_ENCODING)->GetInt16Value()));
            m_isAppEncodingApplied = true;
        }
        return m_sqlCTypeMetadataFactory.Get();
    }

    Support::TypeConversionInfo* DSIConnection::GetTypeConversionInfo()
    {
        return m_typeConversionInfo.Get();
    }
    Support::SqlCDataPool* DSIConnection::GetSqlCDataPool()
    {
        return m_sqlCDataPool.Get();
    }

    bool DSIConnection::IsSensitiveAttribute(const drovo_wstring& in_key)
    {
        return IsUidOrPwd(in_key);
    }
    bool DSIConnection::IsCredentialAttribute(const drovo_wstring& in_key)
    {
        return IsUidOrPwd(in_key);
    }

    // The base answer is fixed and does not look at the context stored by SetPromptContext.
    bool DSIConnection::CanPrompt(const ConnectionSettingsRequest& /* in_connSettingsRequest */)
    {
        return true;
    }

    bool DSIConnection::PromptDialog(DSIConnSettingResponseMap& in_connResponseMap,
                                     ConnectionSettingsRequest& io_connSettingsRequest, void* in_parentWindow,
                                     bool in_isRequiredOnly)
    {
        DROVO_TR4CE(2, "Default Impl.");
        // The map form works on this copy, so the request keeps its settings when the dialog
        // answers false or throws. The response map is passed straight through and has no such
        // protection.
        DSIConnSettingRequestMap settings(io_connSettingsRequest.GetConnectionSettings());
        const bool result = PromptDialog(in_connResponseMap, settings, in_parentWindow, in_isRequiredOnly);
        DROVO_TR4CE(2, "Old PromptDialog() returned %s", result ? "True" : "False");
        if (result)
        {
            for (const auto& entry : settings)
            {
                io_connSettingsRequest.SetConnectionSetting(entry.first, entry.second);
            }
        }
        return result;
    }

    bool DSIConnection::PromptDialog(DSIConnSettingResponseMap& /* in_connResponseMap */,
                                     DSIConnSettingRequestMap& /* io_connectionSettings */, void* /* in_parentWindow */,
                                     bool /* in_isRequiredOnly */)
    {
        DROVO_THROW(DSIException(
            Support::DIAG_GENERAL_ERROR,
            Support::LocalizableDiagnostic(drovo_wstring(u"Drovo::DSI::IConnection::PromptDialog not implemented"),
                                           DSI_INVALID_ERRORCODE)));
    }

    void DSIConnection::SetPromptContext(std::int32_t in_canPrompt, void* in_parentWindow)
    {
        m_promptCanPrompt = in_canPrompt;
        m_promptWindow = in_parentWindow;
    }

    std::int32_t DSIConnection::GetPromptContextCanPrompt()
    {
        return m_promptCanPrompt;
    }
    void* DSIConnection::GetPromptContextWindow()
    {
        return m_promptWindow;
    }
    void DSIConnection::SetOwner(void* in_owner)
    {
        m_owner = in_owner;
    }

    void DSIConnection::Reset()
    {
        // Reset must not be nested: the inner call would switch the catalog check back on while
        // the outer one is still storing values.
        DROVO_ASSERT(!m_isBeingReset);
        m_isBeingReset = true;
        {
            // The lock covers only the flag and is released before the driver's DoReset runs,
            // which is therefore not called with it held.
            Support::CriticalSectionLock lock(m_lock);
            m_isAppEncodingApplied = false;
        }
        try
        {
            // The defaults go in first, so DoReset sees them and can override them. The connection
            // settings and the resolved locale are left as they are.
            DSIConnDefaultProperties::SetDefaultProperties(this, GetParentEnvironment()->GetParentDriver());
            DoReset();
        }
        catch (...)
        {
            // Without this a failed reset would leave the catalog check off and trip the assertion
            // on the next Reset. Defaults stored before the failure remain.
            m_isBeingReset = false;
            throw;
        }
        m_isBeingReset = false;
    }

    void DSIConnection::ToNativeSql(const drovo_wstring& in_sql, drovo_wstring& out_nativeSql)
    {
        out_nativeSql = in_sql;
    }

    // Works like Connect: a concrete connection overrides this form or the map form, and with
    // neither the call ends in the exception below.
    void DSIConnection::UpdateConnectionSettings(const ConnectionSettingsRequest& in_connSettingsRequest,
                                                 DSIConnSettingResponseMap& out_connectionSettings)
    {
        UpdateConnectionSettings(in_connSettingsRequest.GetConnectionSettings(), out_connectionSettings);
    }

    void DSIConnection::UpdateConnectionSettings(const DSIConnSettingRequestMap& /* in_connectionSettings */,
                                                 DSIConnSettingResponseMap& /* out_connectionSettings */)
    {
        DROVO_THROW(DSIException(
            Support::DIAG_GENERAL_ERROR,
            Support::LocalizableDiagnostic(
                drovo_wstring(u"UpdateConnectionSettings(const ConnectionSettingsRequest& in_connectionSettingsHelper, "
                              u"DSIConnSettingResponseMap& out_connectionSettings) must be implemented"),
                DSI_INVALID_ERRORCODE)));
    }

    // Does nothing in the base, so work in progress runs on unless the concrete connection
    // overrides it.
    void DSIConnection::Cancel() {}
    void DSIConnection::ClearCancel() {}
    void DSIConnection::PrepareOutputSettings(DSIConnSettingRequestMap& /* io_userInputSettings */) {}

    bool DSIConnection::IsCurrentCatalogValid(const drovo_wstring& /* in_catalog */)
    {
        return true;
    }

    // A value of 2 counts as false, just like 0, but a property that is missing altogether raises
    // the exception of GetProperty.
    bool DSIConnection::IsPropertyOne(std::int32_t in_key)
    {
        return 1 == GetProperty(in_key)->GetUInt32Value();
    }

    bool DSIConnection::KeepNumStringLeadingZero()
    {
        return IsPropertyOne(DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO);
    }
    bool DSIConnection::TruncateNumStringZero()
    {
        return IsPropertyOne(DSI_CONN_TRUNCATE_NUMSTRING_ZERO);
    }
    bool DSIConnection::PadLeadingIntervalField()
    {
        return IsPropertyOne(DSI_CONN_PAD_LEADING_INTERVAL_FIELD);
    }
    bool DSIConnection::KeepTimestampStringFractionZero()
    {
        return IsPropertyOne(DSI_CONN_KEEP_TIMESTAMPSTRING_FRACTION_ZERO);
    }
    bool DSIConnection::KeepTimeStringFractionZero()
    {
        return IsPropertyOne(DSI_CONN_KEEP_TIMESTRING_FRACTION_ZERO);
    }

    // On false out_value is left unchanged, so callers here start it at nullptr. On true it is
    // valid only while the entry stays in in_settings.
    bool DSIConnection::GetSettingFromMap(const drovo_wstring& in_key, const DSIConnSettingRequestMap& in_settings,
                                          const Variant*& out_value)
    {
        const auto found = in_settings.find(in_key);
        if (in_settings.end() == found)
        {
            return false;
        }
        out_value = &found->second;
        return true;
    }

    // Returns a copy, so a temporary may be passed as in_default. A key that is present with an
    // empty value yields that empty value, not the default.
    Variant DSIConnection::GetSettingFromMap(const drovo_wstring& in_key, const DSIConnSettingRequestMap& in_settings,
                                             const Variant& in_default)
    {
        const Variant* value = nullptr;
        return GetSettingFromMap(in_key, in_settings, value) ? *value : in_default;
    }

    // Only absence counts as an error: an empty value is returned as it is. The reference points
    // into in_settings and must not outlive the entry.
    const Variant& DSIConnection::GetRequiredSetting(const drovo_wstring& in_key,
                                                     const DSIConnSettingRequestMap& in_settings)
    {
        const Variant* value = nullptr;
        if (!GetSettingFromMap(in_key, in_settings, value))
        {
            DROVO_THROW(DSIException(DSIMessage::DSIReqSettingNotFound, {in_key}));
        }
        return *value;
    }

    // Shared by the four public checks. The accepted values are only listed in the response entry;
    // the value given is not compared with them. False from an optional check means just that the
    // setting is to be asked for, and the caller decides whether to go on.
    bool DSIConnection::VerifySetting(std::int32_t in_settingType, const drovo_wstring& in_key,
                                      const DSIConnSettingRequestMap& in_settings,
                                      const std::vector<Variant>& in_acceptedValues,
                                      DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty)
    {
        const Variant* value = nullptr;
        // The lookup must come first, since value is null until it succeeds. A key present with ""
        // passes when in_allowEmpty is true and is reported as missing otherwise. A true result
        // leaves io_responseMap untouched, including an entry already under the key.
        if (GetSettingFromMap(in_key, in_settings, value) && (in_allowEmpty || !value->GetStringValue().empty()))
        {
            return true;
        }
        Support::ConnectionSetting entry(in_settingType);
        entry.SetLabel(in_key);
        entry.SetEmptyValueAccepted(in_allowEmpty);
        for (const Variant& accepted : in_acceptedValues)
        {
            entry.AddValue(accepted);
        }
        // Assignment would keep the old entry's empty-value flag: the entry is replaced whole.
        io_responseMap.erase(in_key);
        // emplace does not overwrite an existing key, so it stores the new entry only because the
        // old one has just been erased.
        io_responseMap.emplace(in_key, entry);
        return false;
    }

    bool DSIConnection::VerifyRequiredSetting(const drovo_wstring& in_key, const DSIConnSettingRequestMap& in_settings,
                                              DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty)
    {
        return VerifySetting(Support::SETTING_REQUIRED, in_key, in_settings, {}, io_responseMap, in_allowEmpty);
    }

    bool DSIConnection::VerifyRequiredSetting(const drovo_wstring& in_key, const DSIConnSettingRequestMap& in_settings,
                                              const std::vector<Variant>& in_acceptedValues,
                                              DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty)
    {
        return VerifySetting(Support::SETTING_REQUIRED, in_key, in_settings, in_acceptedValues, io_responseMap,
                             in_allowEmpty);
    }

    bool DSIConnection::VerifyOptionalSetting(const drovo_wstring& in_key, const DSIConnSettingRequestMap& in_settings,
                                              DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty)
    {
        return VerifySetting(Support::SETTING_OPTIONAL, in_key, in_settings, {}, io_responseMap, in_allowEmpty);
    }

    bool DSIConnection::VerifyOptionalSetting(const drovo_wstring& in_key, const DSIConnSettingRequestMap& in_settings,
                                              const std::vector<Variant>& in_acceptedValues,
                                              DSIConnSettingResponseMap& io_responseMap, bool in_allowEmpty)
    {
        return VerifySetting(Support::SETTING_OPTIONAL, in_key, in_settings, in_acceptedValues, io_responseMap,
                             in_allowEmpty);
    }

    DSIMetadataFilterFactory* DSIConnection::GetMetadataFilterFactory()
    {
        // The lock makes concurrent first callers share one factory. The creation hook runs with
        // it held.
        Support::CriticalSectionLock lock(m_lock);
        if (nullptr == m_metadataFilterFactory.Get())
        {
            m_metadataFilterFactory = CreateMetadataFilterFactory();
        }
        // When the hook yields null the member stays null, so each later call asks the hook again
        // before it throws.
        if (nullptr == m_metadataFilterFactory.Get())
        {
            DROVO_THROW(DSIException(DSIMessage::GenErr1,
                                     std::vector<drovo_wstring>{drovo_wstring(
                                         u"Drovo::DSI::DSIConnection::GetMetadataFilterFactory returned NULL")}));
        }
        return m_metadataFilterFactory.Get();
    }

    DSISqlToCBulkConverterFactory* DSIConnection::GetSqlToCBulkConverterFactory()
    {
        // The test and the creation are not guarded, so callers must not make the first call from
        // two threads at once.
        if (m_sqlToCBulkConverterFactory.IsNull())
        {
            m_sqlToCBulkConverterFactory =
                Support::AutoPtr<DSISqlToCBulkConverterFactory>(new DSISqlToCBulkConverterFactory(*this));
        }
        return m_sqlToCBulkConverterFactory.Get();
    }

    // An override takes effect only if it is in place before the first GetMetadataFilterFactory,
    // whose result is kept. Ownership of the new factory passes to the connection.
    Support::AutoPtr<DSIMetadataFilterFactory> DSIConnection::CreateMetadataFilterFactory()
    {
        return Support::AutoPtr<DSIMetadataFilterFactory>(new DSIDefaultMetadataFilterFactory(this));
    }
}
