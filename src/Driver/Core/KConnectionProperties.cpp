/*
 * Defines the connection settings and the property objects that carry their values. One table,
 * s_keys, holds a row for each key, and the name lists, the sensitivity lookup and the property
 * map are all derived from it. The names and the defaults are built on first use and then shared
 * unchanged, while CreatePropertyMap makes a new map for every call. Each property stores its
 * default apart from the value that was set, so a reader can ask for the effective value or only
 * for what was given.
 */
#include "Driver/Core/KConnectionProperties.h"

#include "Driver/Utils/KDriverConstants.h"
#include "Driver/Utils/KNameTables.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "Support/Immortal.h"

#include <array>
#include <string_view>

namespace Drovo::Kevra
{
    namespace
    {
        // Describes one setting. The names are views, so they have to refer to literals. An empty
        // m_secondName means that the setting has a single name; EnableHTAPI is an example of a
        // second name, for AllowHtapiForLargeResults.
        struct KeyRow
        {
            KConnectionPropertyKey m_key;
            std::string_view m_firstName;
            std::string_view m_secondName;
            bool m_isSensitive;
        };

        // The position of a row is its key's number, which IsSensitiveConnectionProperty relies on
        // for its lookup. A new key needs a row at the matching place. Rows left out at the end
        // would be zero-filled by the language, and the check below then finds a key that differs
        // from its index.
        constexpr std::array<KeyRow, CONNECTION_PROPERTY_KEY_COUNT> s_keys{{
            {Catalog, "Catalog", {}, false},
            {DefaultStringColumnLength, "DefaultStringColumnLength", {}, false},
            {Driver, "Driver", {}, false},
            {IgnoreTransactions, "IgnoreTransactions", {}, false},
            {ProxyHost, "ProxyHost", {}, false},
            {ProxyPort, "ProxyPort", {}, false},
            {ProxyUid, "ProxyUid", {}, false},
            {ProxyPwd, "ProxyPwd", {}, true},
            {ProxyPwd_Enc, "ProxyPwd_Enc", {}, true},
            {UseWVarChar, "UseWVarChar", {}, false},
            {BYOID_AudienceUri, "BYOID_AudienceUri", {}, false},
            {BYOID_CredentialSource, "BYOID_CredentialSource", {}, false},
            {BYOID_PoolUserProject, "BYOID_PoolUserProject", {}, false},
            {BYOID_SubjectToken, "BYOID_SubjectToken", {}, true},
            {BYOID_SubjectTokenType, "BYOID_SubjectTokenType", {}, false},
            {BYOID_TokenUri, "BYOID_TokenUri", {}, false},
            {ClientId, "ClientId", {}, true},
            {ClientId_Enc, "ClientId_Enc", {}, true},
            {ClientSecret, "ClientSecret", {}, true},
            {ClientSecret_Enc, "ClientSecret_Enc", {}, true},
            {Email, "Email", {}, false},
            {KeyFile, "KeyFile", {}, true},
            {KeyFile_Enc, "KeyFile_Enc", {}, true},
            {KeyFilePath, "KeyFilePath", {}, true},
            {KeyFilePath_Enc, "KeyFilePath_Enc", {}, true},
            {OAuthMechanism, "OAuthMechanism", {}, false},
            {PromptForConsent, "PromptForConsent", {}, false},
            {RefreshToken, "RefreshToken", {}, true},
            {RefreshToken_Enc, "RefreshToken_Enc", {}, true},
            {RequestOmbrixBrelmScope, "RequestOmbrixBrelmScope", {}, false},
            {AdditionalProjects, "AdditionalProjects", {}, false},
            {AllowHtapiForLargeResults, "AllowHtapiForLargeResults", "EnableHTAPI", false},
            {AllowLargeResults, "AllowLargeResults", {}, false},
            {DefaultDataset, "DefaultDataset", {}, false},
            {EnableSession, "EnableSession", {}, false},
            {FilterTablesOnDefaultDataset, "FilterTablesOnDefaultDataset", {}, false},
            {KMSKeyName, "KMSKeyName", {}, false},
            {LargeResultsDatasetId, "LargeResultsDatasetId", {}, false},
            {LargeResultsTempTableExpirationTime, "LargeResultsTempTableExpirationTime", {}, false},
            {PrivateServiceConnectUris, "PrivateServiceConnectUris", {}, false},
            {QueryProperties, "QueryProperties", {}, false},
            {RowsFetchedPerBlock, "RowsFetchedPerBlock", {}, false},
            {SessionLocation, "SessionLocation", {}, false},
            {SQLDialect, "SQLDialect", {}, false},
            {UseDefaultLargeResultsDataset, "UseDefaultLargeResultsDataset", {}, false},
            {UseQueryCache, "UseQueryCache", {}, false},
            {HTAPI_ActivationThreshold, "HTAPI_ActivationThreshold", "HTAPI_MinActivationRatio", false},
            {UnsupportedHTAPIFallback, "UnsupportedHTAPIFallback", {}, false},
            {EnableCurlDebugLogging, "EnableCurlDebugLogging", {}, false},
            {SchemaMode, "SchemaMode", {}, false},
            {Timeout, "Timeout", {}, false},
            {INVALID_KEY, "INVALID_KEY", {}, false},
        }};

        // Runs at compile time through the static_assert. Swapping DefaultStringColumnLength and
        // Driver, at indexes 1 and 2, would put key 2 at i = 1, return false and stop the build.
        constexpr bool IsKeyTable()
        {
            for (std::size_t i = 0; i < s_keys.size(); ++i)
            {
                if (static_cast<std::size_t>(s_keys[i].m_key) != i)
                {
                    return false;
                }
            }
            return true;
        }
        static_assert(IsKeyTable(), "one row per key, in key order");
    }

    // Gives the accepted names of each key, with the first name at the front of the list. The map
    // is shared by all callers, who get a reference and not a copy.
    const std::map<KConnectionPropertyKey, std::list<std::string>>& GetConnectionPropertyKeyNames()
    {
        // The lambda runs once, on the first call; the language makes other threads wait until
        // this initialization has finished.
        static const Support::Immortal<std::map<KConnectionPropertyKey, std::list<std::string>>> s_names = []
        {
            std::map<KConnectionPropertyKey, std::list<std::string>> names;
            for (const KeyRow& row : s_keys)
            {
                // The lookup creates the empty list. As the table holds each key once, a list is
                // filled by one row only.
                std::list<std::string>& list = names[row.m_key];
                list.emplace_back(row.m_firstName);
                if (!row.m_secondName.empty())
                {
                    list.emplace_back(row.m_secondName);
                }
            }
            return names;
        }();
        return s_names;
    }

    // Lists the defaults that are fixed in the code; a key without one is simply absent. The
    // defaults of ClientId, ClientSecret and LargeResultsDatasetId are not here, because
    // CreatePropertyMap supplies them itself.
    const std::map<KConnectionPropertyKey, Support::Variant>& GetConnectionPropertyDefaults()
    {
        // The map is allocated once and never deleted, so references to it remain valid while
        // other static objects are destroyed at exit. The integer type is part of each default:
        // SQLDialect holds a std::int16_t and Timeout a std::uint32_t.
        static const std::map<KConnectionPropertyKey, Support::Variant>& s_defaults =
            *new const std::map<KConnectionPropertyKey, Support::Variant>{
                {DefaultStringColumnLength, Support::Variant(std::uint32_t{16384})},
                {IgnoreTransactions, Support::Variant(false)},
                {UseWVarChar, Support::Variant(false)},
                {BYOID_SubjectTokenType, Support::Variant(std::string(DEFAULT_SUBJECT_TOKEN_TYPE))},
                {BYOID_TokenUri, Support::Variant(std::string(DEFAULT_TOKEN_EXCHANGE_URL))},
                {RequestOmbrixBrelmScope, Support::Variant(false)},
                {AllowHtapiForLargeResults, Support::Variant(false)},
                {AllowLargeResults, Support::Variant(false)},
                {EnableSession, Support::Variant(false)},
                {LargeResultsTempTableExpirationTime, Support::Variant(std::uint32_t{3600000})},
                {RowsFetchedPerBlock, Support::Variant(std::uint32_t{100000})},
                {SQLDialect, Support::Variant(std::int16_t{1})},
                {UseDefaultLargeResultsDataset, Support::Variant(false)},
                {UseQueryCache, Support::Variant(true)},
                {HTAPI_ActivationThreshold, Support::Variant(std::uint32_t{3})},
                {UnsupportedHTAPIFallback, Support::Variant(true)},
                {Timeout, Support::Variant(std::uint32_t{300})}};
        return s_defaults;
    }

    bool IsSensitiveConnectionProperty(KConnectionPropertyKey in_key)
    {
        // The key serves directly as the index, which the compile-time check on the table makes
        // correct. A number beyond the table makes at() throw std::out_of_range; INVALID_KEY has a
        // row and gives false.
        return s_keys.at(static_cast<std::size_t>(in_key)).m_isSensitive;
    }

    // Makes a property with a single name. Like the constructor below, it leaves m_value null, so
    // the property starts without a set value; in_default may be null as well, for a property
    // without a default.
    KConfigurationProperty::KConfigurationProperty(std::string&& in_name, bool in_isSensitive,
                                                   std::unique_ptr<Support::Variant> in_default)
        : m_defaultValue(std::move(in_default)), m_isSensitive(in_isSensitive), m_names{std::move(in_name)}
    {
    }

    KConfigurationProperty::KConfigurationProperty(std::list<std::string>&& in_names, bool in_isSensitive,
                                                   std::unique_ptr<Support::Variant> in_default)
        : m_defaultValue(std::move(in_default)), m_isSensitive(in_isSensitive), m_names(std::move(in_names))
    {
    }

    // Copies the values and not just the pointers, so that changing one property leaves the other
    // alone. A null pointer stays null, which keeps "not set" distinct from a set value that
    // happens to be empty.
    KConfigurationProperty::KConfigurationProperty(const KConfigurationProperty& in_other)
        : m_defaultValue(in_other.m_defaultValue ? std::make_unique<Support::Variant>(*in_other.m_defaultValue)
                                                 : nullptr),
          m_isSensitive(in_other.m_isSensitive), m_names(in_other.m_names),
          m_value(in_other.m_value ? std::make_unique<Support::Variant>(*in_other.m_value) : nullptr)
    {
    }

    // The parameter is already a copy, made before the body runs. If copying throws, this object
    // has not been touched; otherwise the swap cannot fail, and the old contents go away with the
    // parameter. Assigning a property to itself works too.
    KConfigurationProperty& KConfigurationProperty::operator=(KConfigurationProperty in_other) noexcept
    {
        Swap(in_other);
        return *this;
    }

    // Assignment rests on this method, so a new member has to be added here as well as in the copy
    // constructor; otherwise it would keep its old value after an assignment.
    void KConfigurationProperty::Swap(KConfigurationProperty& io_other) noexcept
    {
        std::swap(m_defaultValue, io_other.m_defaultValue);
        std::swap(m_isSensitive, io_other.m_isSensitive);
        std::swap(m_names, io_other.m_names);
        std::swap(m_value, io_other.m_value);
    }

    // Gives the effective value: the set value, else the default, else an empty Variant. With a
    // default of 300 and a set value of 60 it returns 60, and GetDefaultValue still returns 300.
    Support::Variant KConfigurationProperty::GetValue() const
    {
        if (m_value)
        {
            return *m_value;
        }
        return GetDefaultValue();
    }

    // Leaves the default out, so an empty Variant comes back when nothing was set, even if a
    // default exists.
    Support::Variant KConfigurationProperty::GetSetValue() const
    {
        return m_value ? *m_value : Support::Variant();
    }

    Support::Variant KConfigurationProperty::GetDefaultValue() const
    {
        return m_defaultValue ? *m_defaultValue : Support::Variant();
    }

    void KConfigurationProperty::SetValue(const Support::Variant& in_value)
    {
        // The new Variant is built before the old one is released, so in_value may refer to the
        // value held now. Setting a value equal to the default still marks the property as set.
        m_value = std::make_unique<Support::Variant>(in_value);
    }

    void KConfigurationProperty::SetDefaultValue(const Support::Variant& in_value)
    {
        // Leaves m_value alone, so the effective value changes only for a property that has none
        // set.
        m_defaultValue = std::make_unique<Support::Variant>(in_value);
    }

    // The base class needs the names before this constructor's body can run, so a lambda called in
    // the initializer looks them up.
    KConnectionProperty::KConnectionProperty(KConnectionPropertyKey in_key, bool in_isSensitive,
                                             std::unique_ptr<Support::Variant> in_default)
        : KConfigurationProperty(
              [in_key]
              {
                  const auto& names = GetConnectionPropertyKeyNames();
                  const auto found = names.find(in_key);
                  if (names.end() == found)
                  {
                      // Stops the construction for a key without names; the line after it reads
                      // the entry and depends on this check.
                      ThrowInvalidMapKey();
                  }
                  // Makes a copy, since the base takes the list by rvalue reference and moves from
                  // it, while the shared map must stay intact.
                  return std::list<std::string>(found->second);
              }(),
              in_isSensitive, std::move(in_default))
    {
    }

    // Builds a fresh map with one property per table row, including INVALID_KEY. Three keys are
    // given an explicit default here; the others are added by key and sensitivity alone.
    std::shared_ptr<KConnectionPropertyMap> CreatePropertyMap()
    {
        auto map = std::make_shared<KConnectionPropertyMap>();
        // Reads a default from the product settings. A null setting becomes an empty string, so
        // the property always receives a default object and its GetValue never gives an empty
        // Variant.
        const auto productDefault = [](std::u16string_view in_key)
        {
            const Support::drovo_wstring& value = DriverSupport::DSProductHelper::GetProductSetting(
                Support::drovo_wstring(in_key.data(), static_cast<std::int32_t>(in_key.size())));
            return std::make_unique<Support::Variant>(value.IsNull() ? std::string() : value.GetAsUTF8());
        };
        for (const KeyRow& row : s_keys)
        {
            if (ClientId == row.m_key)
            {
                map->AddProperty(row.m_key, row.m_isSensitive, productDefault(PRODUCT_DEFAULT_CLIENT_ID));
            }
            else if (ClientSecret == row.m_key)
            {
                map->AddProperty(row.m_key, row.m_isSensitive, productDefault(PRODUCT_DEFAULT_CLIENT_SECRET));
            }
            else if (LargeResultsDatasetId == row.m_key)
            {
                // Empty, not the default dataset name: the set-up substitutes that itself.
                map->AddProperty(row.m_key, row.m_isSensitive, std::make_unique<Support::Variant>(std::string()));
            }
            else
            {
                map->AddProperty(row.m_key, row.m_isSensitive);
            }
        }
        return map;
    }
}
