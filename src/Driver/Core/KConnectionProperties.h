// The driver's connection options as typed properties. Each KConnectionPropertyKey accepts one or
// two setting names (tried in order), may be sensitive (never logged in clear) and may have a
// default. A connection owns one shared KConnectionPropertyMap holding a property for every key;
// the property reader fills in the values read from the settings, and the connection set-up reads
// them back as "the set value" (only what the settings gave) or "the value" (else the default).
//
// The name and default tables are constant and may be read from any thread; a property map
// belongs to its connection, whose calls the ODBC layer serialises.
#ifndef DROVO_DRIVER_CORE_KCONNECTIONPROPERTIES_H
#define DROVO_DRIVER_CORE_KCONNECTIONPROPERTIES_H

#include "Driver/Utils/KAbstractEnumType.h"
#include "Support/Variant.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace Drovo::Kevra
{
    enum KConnectionPropertyKey : std::int32_t
    {
        Catalog = 0,
        DefaultStringColumnLength,
        Driver,
        IgnoreTransactions,
        ProxyHost,
        ProxyPort,
        ProxyUid,
        ProxyPwd,
        ProxyPwd_Enc,
        UseWVarChar,
        BYOID_AudienceUri,
        BYOID_CredentialSource,
        BYOID_PoolUserProject,
        BYOID_SubjectToken,
        BYOID_SubjectTokenType,
        BYOID_TokenUri,
        ClientId,
        ClientId_Enc,
        ClientSecret,
        ClientSecret_Enc,
        Email,
        KeyFile,
        KeyFile_Enc,
        KeyFilePath,
        KeyFilePath_Enc,
        OAuthMechanism,
        PromptForConsent,
        RefreshToken,
        RefreshToken_Enc,
        RequestOmbrixBrelmScope,
        AdditionalProjects,
        AllowHtapiForLargeResults,
        AllowLargeResults,
        DefaultDataset,
        EnableSession,
        FilterTablesOnDefaultDataset,
        KMSKeyName,
        LargeResultsDatasetId,
        LargeResultsTempTableExpirationTime,
        PrivateServiceConnectUris,
        QueryProperties,
        RowsFetchedPerBlock,
        SessionLocation,
        SQLDialect,
        UseDefaultLargeResultsDataset,
        UseQueryCache,
        HTAPI_ActivationThreshold,
        UnsupportedHTAPIFallback,
        EnableCurlDebugLogging,
        SchemaMode,
        Timeout,
        // The end marker: it has a name and a property, but nothing uses its value.
        INVALID_KEY
    };

    inline constexpr std::int32_t CONNECTION_PROPERTY_KEY_COUNT = INVALID_KEY + 1;

    // Every key's accepted names, in the order they are tried.
    const std::map<KConnectionPropertyKey, std::list<std::string>>& GetConnectionPropertyKeyNames();
    // The keys that have a table default, with that default.
    const std::map<KConnectionPropertyKey, Support::Variant>& GetConnectionPropertyDefaults();
    // Whether the key's value is never written in clear.
    bool IsSensitiveConnectionProperty(KConnectionPropertyKey in_key);

    class KConfigurationProperty
    {
    public:
        KConfigurationProperty() = default;
        KConfigurationProperty(std::string&& in_name, bool in_isSensitive,
                               std::unique_ptr<Support::Variant> in_default);
        KConfigurationProperty(std::list<std::string>&& in_names, bool in_isSensitive,
                               std::unique_ptr<Support::Variant> in_default);
        KConfigurationProperty(const KConfigurationProperty& in_other);
        KConfigurationProperty(KConfigurationProperty&& io_other) noexcept = default;
        KConfigurationProperty& operator=(KConfigurationProperty in_other) noexcept;
        virtual ~KConfigurationProperty() = default;

        void Swap(KConfigurationProperty& io_other) noexcept;

        // The first accepted name.
        const std::string& GetName() const { return m_names.front(); }
        const std::list<std::string>& GetNames() const { return m_names; }
        bool IsSensitive() const { return m_isSensitive; }

        // The set value, else the default, else the null Variant.
        Support::Variant GetValue() const;
        // Only what the settings gave; the null Variant when nothing was set.
        Support::Variant GetSetValue() const;
        bool HasSetValue() const { return nullptr != m_value; }
        // The default, or the null Variant.
        Support::Variant GetDefaultValue() const;

        void SetValue(const Support::Variant& in_value);
        // Back to no set value: the default shows again.
        void ClearValue() { m_value.reset(); }
        void SetDefaultValue(const Support::Variant& in_value);

    private:
        std::unique_ptr<Support::Variant> m_defaultValue;
        bool m_isSensitive = false;
        std::list<std::string> m_names;
        std::unique_ptr<Support::Variant> m_value;
    };

    class KConnectionProperty : public KConfigurationProperty
    {
    public:
        // The key's names from the name table; a key outside it raises std::out_of_range.
        KConnectionProperty(KConnectionPropertyKey in_key, bool in_isSensitive,
                            std::unique_ptr<Support::Variant> in_default);
    };

    template <typename TKey, typename TProperty>
    class KConfigurationPropertyMap
    {
    public:
        using Map = std::map<TKey, TProperty>;

        // With the key's table default (none when the table has no entry).
        void AddProperty(TKey in_key, bool in_isSensitive)
        {
            const auto& defaults = GetConnectionPropertyDefaults();
            const auto found = defaults.find(in_key);
            AddProperty(in_key, in_isSensitive,
                        (defaults.end() == found) ? nullptr : std::make_unique<Support::Variant>(found->second));
        }

        // A key already present keeps its property.
        void AddProperty(TKey in_key, bool in_isSensitive, std::unique_ptr<Support::Variant> in_default)
        {
            if (m_properties.end() == m_properties.find(in_key))
            {
                m_properties.emplace(in_key, TProperty(in_key, in_isSensitive, std::move(in_default)));
            }
        }

        // A missing key raises std::out_of_range("invalid map<K, T> key").
        TProperty& GetProperty(TKey in_key)
        {
            const auto found = m_properties.find(in_key);
            if (m_properties.end() == found)
            {
                ThrowInvalidMapKey();
            }
            return found->second;
        }

        bool Contains(TKey in_key) const { return m_properties.end() != m_properties.find(in_key); }

        // In key order.
        typename Map::iterator begin() { return m_properties.begin(); }
        typename Map::iterator end() { return m_properties.end(); }
        std::size_t size() const { return m_properties.size(); }

    private:
        Map m_properties;
    };

    using KConnectionPropertyMap = KConfigurationPropertyMap<KConnectionPropertyKey, KConnectionProperty>;

    // A map with every key: the table defaults, the product's default client id and secret (empty
    // unless the packaging sets them; no secret is built in) and an empty large-results dataset.
    std::shared_ptr<KConnectionPropertyMap> CreatePropertyMap();
}

#endif
