// The connection set-up of every connect: options into the property map, the settings record, the
// information properties that depend on the dialect, the endpoint overrides, TLS, the proxy and the
// checks of the authentication options.
#include "Driver/Core/KConnection.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KTransactionClient.h"
#include "Driver/KevraAPI/HighThroughputAPI/IKHighThroughputAPI.h"
#include "Driver/Utils/DriverUtils.h"
#include "Driver/Utils/KCodecs.h"
#include "Driver/Utils/KFilePaths.h"
#include "Driver/Utils/KMessages.h"
#include "Driver/Utils/KNameTables.h"
#include "Driver/Utils/KTextSplit.h"
#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/Core/DSSslSettings.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <vector>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KConnection";
        constexpr std::size_t MAX_SESSION_LOCATION_LENGTH = 50;

        const char* OnOff(bool in_value, const char* in_on, const char* in_off)
        {
            return in_value ? in_on : in_off;
        }

        [[noreturn]] void ThrowMalformedQueryProperties(const std::string& in_text)
        {
            DROVO_THROW(Support::MakeError(KMessage::QueryPropertiesMalformed, {Support::drovo_wstring(in_text)}));
        }

        // The pointer leads into in_settings and is good only while that entry stays in the map.
        // Null means the name is absent; an entry that is present but empty still gives a pointer,
        // so callers who care test IsEmpty as well.
        const Support::Variant* FindSetting(const DSI::DSIConnSettingRequestMap& in_settings, const char16_t* in_key)
        {
            const auto found = in_settings.find(Support::drovo_wstring(in_key));
            return (in_settings.end() == found) ? nullptr : &found->second;
        }

        void SetUInt32Property(KConnection& io_connection, std::int32_t in_key, std::uint32_t in_value)
        {
            io_connection.SetProperty(in_key, Support::AttributeData::MakeNewAttributeDataFromUInt32(in_value));
        }
    }

    // Covers the secrets as they stand in the settings. Those that come out of an encoded twin are
    // added later, by GetSealedSetting or by the property reader, at the moment they are opened.
    void KConnection::RegisterLoggedSecrets(const DSI::DSIConnSettingRequestMap& in_settings)
    {
        // A reconnect may hold other secrets: those of the earlier connect are let go.
        m_loggedSecrets.Clear();
        for (const auto& [key, value] : in_settings)
        {
            // Secrets only: a user name or a key's resource name held so would mask the same text
            // in every line of every connection ("demo" of "demo-project").
            if (!key.IsNull() && IsSecretSettingName(key))
            {
                m_loggedSecrets.Add(value.GetStringValue());
            }
        }
    }

    // Reads the connection's own settings map rather than the property map, so it also serves
    // names without a KConnectionPropertyKey, such as "P12CustomPwd". Unlike GetDecodedSetting it
    // does not raise when neither form is there: the result is then empty and the caller decides
    // what that means.
    std::string KConnection::GetSealedSetting(const char16_t* in_key)
    {
        const DSI::DSIConnSettingRequestMap& settings = GetConnectionSettingsMap();
        const auto plain = settings.find(Support::drovo_wstring(in_key));
        const std::string value = (settings.end() == plain) ? std::string() : plain->second.GetStringValue();
        // The twin's name is the plain name with "_Enc" added: "P12CustomPwd" looks for
        // "P12CustomPwd_Enc".
        const auto twin = settings.find(Support::drovo_wstring(in_key) + Support::drovo_wstring(u"_Enc"));
        // A plain value with text wins over its twin. The test for a missing twin stands before
        // the one that reads it, since the end iterator must not be dereferenced.
        if (!value.empty() || !m_codec || (settings.end() == twin) || twin->second.GetStringValue().empty())
        {
            return value;
        }
        std::string opened = DecodeStoredSecret(*m_codec, twin->first, twin->second.GetStringValue());
        // Added before the text is returned, so that no later log line of the caller can show it.
        m_loggedSecrets.Add(opened);
        return opened;
    }

    // The token's key has no encoded partner in KConnectionPropertyKey, so GetDecodedSetting
    // cannot be used for it; the twin is found by name in the settings map instead.
    std::string KConnection::GetSubjectToken()
    {
        return GetSealedSetting(u"BYOID_SubjectToken");
    }

    // Runs at every connect, so it must replace what an earlier connect left. The settings go into
    // the connection's own map, from there into the property map, and from there into m_settings;
    // the TLS, proxy and authentication steps then add their parts, and the client manager is made
    // from the result. Nothing is rolled back: a step that raises leaves the fields set before it.
    void KConnection::SetupConnection(const DSI::DSIConnSettingRequestMap& in_settings)
    {
        Support::ILogger* const log = GetLog();
        // Must come before the settings are logged on the next line, so that the secrets among
        // them are already known to the log masking.
        RegisterLoggedSecrets(in_settings);
        DriverSupport::DSConnectionUtils::LogConnectionSettings(log, in_settings, &m_sensitiveKeys,
                                                                Support::CASE_FOLD_LOCALE, true);
        DSI::DSIConnSettingRequestMap& ownSettings = GetConnectionSettingsMap();
        // The caller may hand in the connection's own map, which then needs no copy. Otherwise the
        // copy has to be made here, because GetSealedSetting and the steps below read the
        // connection's map and not the argument.
        if (&ownSettings != &in_settings)
        {
            ownSettings = in_settings;
        }
        // Made at the first connect and kept for later ones, together with the codec it was given
        // and the secrets it has opened.
        if (!m_propertyReader)
        {
            m_propertyReader = std::make_unique<KConnectionPropertyReader>(log, m_codec);
        }
        // Everything below reads options through the property map, so no option may be consulted
        // before this call.
        m_propertyReader->ReadSettings(ownSettings, m_propertyMap);
        // What this connect reads may name another endpoint, certificate file or proxy.
        m_settings.m_readChannel = std::make_shared<HighThroughputAPI::KReadChannelSlot>();
        // The set value, else the default. GetProperty raises std::out_of_range for a key the map
        // lacks, so this relies on the map holding a property for every key.
        const auto value = [this](KConnectionPropertyKey in_key)
        {
            return m_propertyMap->GetProperty(in_key).GetValue();
        };
        // Only what the settings gave: used below where a default must not take part. A key
        // without a set value gives the null Variant.
        const auto setValue = [this](KConnectionPropertyKey in_key)
        {
            return m_propertyReader->GetSetting(in_key);
        };

        m_settings.m_enableHtapi = value(AllowHtapiForLargeResults).GetBoolValue();
        INFO_LOG(log, NS, CLASS, "SetupConnection", "HTAPI Enabled: %u", m_settings.m_enableHtapi ? 1U : 0U);
        // Empty means neither a set value nor a default; the record then keeps the number it has,
        // which is 3 in a new record. The other IsEmpty tests in this method work the same way.
        if (!value(HTAPI_ActivationThreshold).IsEmpty())
        {
            m_settings.m_htapiActivationThreshold = value(HTAPI_ActivationThreshold).GetUInt64Value();
            // The cast fits the number to %u and affects the log line alone; the record keeps all
            // 64 bits.
            INFO_LOG(log, NS, CLASS, "SetupConnection", "Ratio of table rows to rows per page to activate HTAPI: %u",
                     static_cast<unsigned>(m_settings.m_htapiActivationThreshold));
        }
        if (!value(RowsFetchedPerBlock).IsEmpty())
        {
            m_settings.m_rowsFetchedPerBlock = value(RowsFetchedPerBlock).GetUInt32Value();
            INFO_LOG(log, NS, CLASS, "SetupConnection", "Rows fetched per block: %u", m_settings.m_rowsFetchedPerBlock);
        }
        if (!value(SQLDialect).IsEmpty())
        {
            // Any number but 0 becomes 1, so a value of 2 means standard SQL. The later tests
            // against 0 and 1 count on the field holding nothing else.
            m_settings.m_sqlDialect = (0 != value(SQLDialect).GetInt16Value()) ? 1 : 0;
            INFO_LOG(log, NS, CLASS, "SetupConnection", "SQL Dialect %s",
                     OnOff(1 == m_settings.m_sqlDialect, "Standard SQL", "Legacy SQL"));
        }

        // Standard SQL always allows large results and offers the wider function sets.
        const bool standard = (1 == m_settings.m_sqlDialect);
        m_settings.m_allowLargeResults = standard || value(AllowLargeResults).GetBoolValue();
        // Written for both dialects, so a reconnect that changes the dialect replaces the earlier
        // answers. In each pair the legacy mask is a subset of the standard one: the numeric
        // masks, for example, differ only in bit 0x1000.
        SetUInt32Property(*this, DSI::DSI_CONN_NUMERIC_FUNCTIONS, standard ? 0x7FFFFF : 0x7FEFFF);
        SetUInt32Property(*this, DSI::DSI_CONN_TIMEDATE_FUNCTIONS, standard ? 0x1FFFFF : 0xFE3FF);
        SetUInt32Property(*this, DSI::DSI_CONN_STRING_FUNCTIONS, standard ? 0x5D7FDF : 0x51FDF);
        SetUInt32Property(*this, DSI::DSI_CONN_TIMEDATE_ADD_INTERVALS, 0x1FE);
        SetUInt32Property(*this, DSI::DSI_CONN_TIMEDATE_DIFF_INTERVALS, standard ? 0x1DE : 0x10);
        INFO_LOG(log, NS, CLASS, "SetupConnection", "Allow Large Results %s",
                 OnOff(m_settings.m_allowLargeResults, "enabled", "disabled"));

        const bool useDefaultDataset = value(UseDefaultLargeResultsDataset).GetBoolValue();
        m_settings.m_largeResultsDatasetId = value(LargeResultsDatasetId).GetStringValue();
        // A dataset the user named wins over the switch: with an id of "tmp" and
        // UseDefaultLargeResultsDataset on, "tmp" stays. With no id and the switch off the field
        // remains empty.
        if (m_settings.m_largeResultsDatasetId.empty() && useDefaultDataset)
        {
            m_settings.m_largeResultsDatasetId = std::string(DEFAULT_LARGE_RESULTS_DATASET);
        }
        if (m_settings.m_largeResultsDatasetId.empty())
        {
            INFO_LOG(log, NS, CLASS, "SetupConnection", "No Large Results Dataset ID provided.");
        }
        else
        {
            INFO_LOG(log, NS, CLASS, "SetupConnection", "Large Results Dataset ID: %s",
                     m_settings.m_largeResultsDatasetId.c_str());
        }
        if (!value(LargeResultsTempTableExpirationTime).IsEmpty())
        {
            m_settings.m_largeResultsTempTableExpirationTime =
                value(LargeResultsTempTableExpirationTime).GetUInt32Value();
            INFO_LOG(log, NS, CLASS, "SetupConnection", "Large Results Temporary Table Expiration Time %u",
                     m_settings.m_largeResultsTempTableExpirationTime);
        }

        m_settings.m_useWVarChar = value(UseWVarChar).GetBoolValue();
        INFO_LOG(log, NS, CLASS, "SetupConnection", "Use SQL_WVARCHAR: %s",
                 OnOff(m_settings.m_useWVarChar, "enabled", "disabled"));
        // The same mask goes to one of the two properties and 0 to the other. Both are written
        // each time, so a reconnect that flips UseWVarChar does not leave conversions on offer for
        // the type no longer used.
        if (m_settings.m_useWVarChar)
        {
            SetUInt32Property(*this, DSI::DSI_CONN_SUPPORTED_SQL_WVARCHAR_CONVERSIONS, 0x3D980);
            SetUInt32Property(*this, DSI::DSI_CONN_SUPPORTED_SQL_VARCHAR_CONVERSIONS, 0);
        }
        else
        {
            SetUInt32Property(*this, DSI::DSI_CONN_SUPPORTED_SQL_VARCHAR_CONVERSIONS, 0x3D980);
            SetUInt32Property(*this, DSI::DSI_CONN_SUPPORTED_SQL_WVARCHAR_CONVERSIONS, 0);
        }

        // Each connect's option alone makes the properties: pairs kept from an earlier connect
        // would refuse a reconnect with its own keys as duplicates.
        m_settings.m_queryProperties.clear();
        ParseQueryProperties(setValue(QueryProperties).GetStringValue());
        // Has to precede SetupSSLCertification, which takes the server host from the parsed URIs.
        m_privateServiceConnectUris->ParseUris(setValue(PrivateServiceConnectUris).GetStringValue());
        // The catalog must come from the settings: a default does not count, and without a set
        // value this raises "DSIReqSettingNotFound" before the proxy and authentication options
        // are looked at.
        m_settings.m_catalog = m_propertyReader->GetRequiredSetting(Catalog).GetStringValue();
        SetupSSLCertification(ownSettings);
        SetupProxy();
        // Null when neither the settings nor the environment name a proxy. A password from the
        // settings is added here too.
        if (m_settings.m_proxy)
        {
            // The environment's proxy brings a password of its own.
            m_loggedSecrets.Add(m_settings.m_proxy->GetPassword());
        }

        m_settings.m_additionalProjects = setValue(AdditionalProjects).GetStringValue();
        if (!m_settings.m_additionalProjects.empty())
        {
            INFO_LOG(log, NS, CLASS, "SetupConnection", "Additional Projects: %s",
                     m_settings.m_additionalProjects.c_str());
        }
        m_settings.m_kmsKeyName = setValue(KMSKeyName).GetStringValue();
        if (!m_settings.m_kmsKeyName.empty())
        {
            INFO_LOG(log, NS, CLASS, "SetupConnection", "Path to CMEK: %s", m_settings.m_kmsKeyName.c_str());
        }
        m_settings.m_useQueryCache = value(UseQueryCache).GetBoolValue();
        INFO_LOG(log, NS, CLASS, "SetupConnection", "Use Query Cache: %s",
                 OnOff(m_settings.m_useQueryCache, "enabled", "disabled"));

        SetProperty(DSI::DSI_CONN_CURRENT_CATALOG, Support::AttributeData::MakeNewAttributeDataFromWString(
                                                       Support::drovo_wstring(m_settings.m_catalog)));
        if (0 == m_settings.m_sqlDialect)
        {
            SetProperty(DSI::DSI_CONN_IDENTIFIER_QUOTE_CHAR,
                        Support::AttributeData::MakeNewAttributeDataFromWString(Support::drovo_wstring(u"")));
        }
        INFO_LOG(log, NS, CLASS, "SetupConnection", "Catalog: %s", m_settings.m_catalog.c_str());

        if (!value(DefaultStringColumnLength).IsEmpty())
        {
            m_settings.m_defaultStringColumnLength = value(DefaultStringColumnLength).GetUInt32Value();
        }
        m_settings.m_defaultDataset = setValue(DefaultDataset).GetStringValue();
        if (!m_settings.m_defaultDataset.empty())
        {
            // The filter works on the default dataset, so its option is read only when one was
            // given.
            m_settings.m_filterTablesOnDefaultDataset = setValue(FilterTablesOnDefaultDataset).GetBoolValue();
        }
        if (!value(Timeout).IsEmpty())
        {
            // Takes seconds and stores milliseconds: 300 becomes 300000. The largest number
            // converted exactly is 4294967; from 4294968 on the field holds UINT32_MAX.
            m_settings.SetTimeoutSeconds(value(Timeout).GetUInt32Value());
            INFO_LOG(log, NS, CLASS, "SetupConnection", "Timeout (ms): %u", m_settings.m_timeoutMs);
        }
        if (!value(SchemaMode).IsEmpty())
        {
            // The option may be a number or a name, and the number is tried first. "-1" gives
            // SCHEMA_ONLY, and 7 is kept as it is and shown as "INVALID". "SCHEMA_ONLY" is no
            // number, so the conversion raises and the handler reads it as a name; there any other
            // text ends up as NO_SCHEMA.
            try
            {
                m_settings.m_schemaMode = KSchemaMode(value(SchemaMode).GetInt16Value());
            }
            catch (const Support::ErrorException&)
            {
                INFO_LOG(log, NS, CLASS, "SetupConnection",
                         "Failed to parse numeric value for schema mode. Parsing string.");
                m_settings.m_schemaMode = KSchemaMode(value(SchemaMode).GetStringValue());
            }
            INFO_LOG(log, NS, CLASS, "SetupConnection", "Schema mode: %s (%lli)",
                     m_settings.m_schemaMode.ToString().c_str(),
                     static_cast<long long>(m_settings.m_schemaMode.GetValue()));
        }

        m_settings.m_enableSession = value(EnableSession).GetBoolValue();
        INFO_LOG(log, NS, CLASS, "SetupConnection", "Session: %s",
                 OnOff(m_settings.m_enableSession, "enabled", "disabled"));
        // The location is looked at only with sessions enabled, so an overlong one does not stop a
        // connect that opens no session.
        if (m_settings.m_enableSession)
        {
            const std::string location = setValue(SessionLocation).GetStringValue();
            // Measured in bytes of the narrow string and checked before the value is stored, so a
            // refused location does not reach the record.
            if (location.size() > MAX_SESSION_LOCATION_LENGTH)
            {
                // A diagnostic rather than the bare text the option's check once threw, so that the
                // application sees the reason in its diagnostic record.
                DROVO_THROW(DSI::DSIException(
                    true, Support::drovo_wstring(u"Session location size should be less that 50 characters."),
                    DSI::DSI_INVALID_ERRORCODE));
            }
            if (!location.empty())
            {
                m_settings.m_sessionLocation = location;
                INFO_LOG(log, NS, CLASS, "SetupConnection", "Session Location: %s", location.c_str());
            }
        }
        m_settings.m_unsupportedHtapiFallback = value(UnsupportedHTAPIFallback).GetBoolValue();
        // The label differs from the option's name: look for this text in a log to find the value
        // of UnsupportedHTAPIFallback.
        INFO_LOG(log, NS, CLASS, "SetupConnection", "Disable HTAPI for Interval Type: %s",
                 OnOff(m_settings.m_unsupportedHtapiFallback, "enabled", "disabled"));
        INFO_LOG(log, NS, CLASS, "SetupConnection", "Ignore transactions: %s",
                 OnOff(AreTransactionsIgnored(), "ON", "OFF"));

        // Comes before the client manager is made, because that takes the m_authenticator built
        // here. It also writes m_requestOmbrixBrelmScope for some mechanisms, so the record is not
        // complete until it returns.
        SetupAuthentication(ownSettings);
        // The client settings are derived from the record at this point, so a new option they
        // depend on must be filled in above this line.
        m_clientManager =
            new CorvalynApi::V3::KClientManager(m_authenticator, CorvalynApi::V3::MakeClientSettings(m_settings), log);
        // Until the connect has authenticated (and made the transaction client) the connection
        // offers no transactions; with "IgnoreTransactions" it never does, and the ODBC layer
        // accepts manual commit without running any.
        m_transactionClient.reset();
        PublishTransactionAnswers(false);
    }

    // Turns "a=1,b=2" into the pairs a to 1 and b to 2, adding them to the record's map. Pairs
    // ahead of a faulty piece are already stored when it raises; the clear in SetupConnection
    // drops them at the next connect.
    void KConnection::ParseQueryProperties(const std::string& in_text)
    {
        if (in_text.empty())
        {
            return;
        }
        // Text without a single equals sign gets the general message on the format, before any
        // splitting. "a=1,b" passes this test and fails in the loop, at the piece "b".
        if (std::string::npos == in_text.find('='))
        {
            ThrowMalformedQueryProperties("Each property must be of the form key=value, and properties must be "
                                          "separated by commas (,)");
        }
        for (const std::string& piece : SplitKeepingEmpty(in_text, ','))
        {
            const std::vector<std::string> parts = SplitKeepingEmpty(piece, '=');
            // Needed because emplace would silently keep the first value. It comes before the
            // shape checks, so "a=1,a" is reported as a duplicate key and not as a missing equals
            // sign.
            if (!parts.empty() && m_settings.m_queryProperties.contains(parts[0]))
            {
                DROVO_THROW(
                    Support::MakeError(KMessage::QueryPropertyKeyDuplicate, {Support::drovo_wstring(parts[0])}));
            }
            if (parts.size() < 2)
            {
                ThrowMalformedQueryProperties("Property not separated by an equals sign (=).");
            }
            // A forgotten comma shows up as a second equals sign in one piece: "a=1 b=2" splits
            // into "a", "1 b" and "2". For the same reason a value cannot contain an equals sign
            // itself: "k=x=y" is refused.
            if (parts.size() > 2)
            {
                ThrowMalformedQueryProperties("Multiple properties not separated by a comma (,).");
            }
            m_settings.m_queryProperties.emplace(parts[0], parts[1]);
        }
    }

    // The TLS options have no KConnectionPropertyKey and are looked up in the settings map by
    // name. It writes into the record's existing TLS settings, so fields it does not touch, such
    // as the revocation recheck, keep their values.
    void KConnection::SetupSSLCertification(const DSI::DSIConnSettingRequestMap& in_settings)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "SetupSSLCertification", "+++++ enter +++++");
        DriverSupport::DSSslSettings& ssl = m_settings.m_sslSettings;
        const Support::Variant* minTls = FindSetting(in_settings, u"Min_TLS");
        // Without a Min_TLS entry the text "2" is parsed in its place, by the same route as a
        // user's value.
        DriverSupport::DSSSLHelperMethods::ParseTlsVersion(
            (nullptr == minTls) ? Support::drovo_wstring(u"2") : minTls->GetWStringValue(), ssl.m_minTls);
        const Support::Variant* systemStore = FindSetting(in_settings, u"UseSystemTrustStore");
        ssl.m_useSystemTrustStore = (nullptr != systemStore) && systemStore->GetBoolValue();
        // Replaces the default host the record was constructed with.
        ssl.m_serverHost = Support::drovo_wstring(m_privateServiceConnectUris->GetServerNameUri());
        // With the system trust store chosen, TrustedCerts is neither validated nor read.
        if (!ssl.m_useSystemTrustStore)
        {
            const Support::Variant* trustedCerts = FindSetting(in_settings, u"TrustedCerts");
            // An entry that is present but empty counts as none, so the default certificate file
            // is used.
            if ((nullptr != trustedCerts) && !trustedCerts->IsEmpty())
            {
                ValidateFilePath(trustedCerts->GetWStringValue());
                ssl.m_trustedCerts = trustedCerts->GetStringValue();
            }
            else
            {
                ssl.m_trustedCerts = DriverSupport::DefaultTrustedCertsFile();
            }
        }
        INFO_LOG(GetLog(), NS, CLASS, "SetupSSLCertification", "Getting certification from: %s %s",
                 OnOff(ssl.m_useSystemTrustStore, "System Trust Store", "CA pem file"), ssl.m_trustedCerts.c_str());
    }

    // Ends with the proxy of the settings, else the environment's, else null. A ProxyHost in the
    // settings keeps the environment's proxy from being looked up at all.
    void KConnection::SetupProxy()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "SetupProxy", "+++++ enter +++++");
        const std::string host = m_propertyReader->GetSetting(ProxyHost).GetStringValue();
        // A reconnect starts from no proxy: the earlier connect's may have named another.
        m_settings.m_proxy.reset();
        if (host.empty())
        {
            // The environment's proxy, read once here and handed to both roads, the REST client
            // and the storage read channel, with the NO_PROXY list read beside it: neither road
            // reads the environment on its own.
            m_settings.m_proxy = DriverSupport::Proxy::FindEnvironmentProxy(GetLog());
            if (m_settings.m_proxy)
            {
                INFO_LOG(GetLog(), NS, CLASS, "SetupProxy", "Using the environment's proxy to %s:%u",
                         m_settings.m_proxy->GetHost().c_str(), static_cast<unsigned>(m_settings.m_proxy->GetPort()));
            }
        }
        else
        {
            const std::uint16_t port = m_propertyReader->GetSetting(ProxyPort).GetUInt16Value();
            // Checked before it is logged: a host written with user information is refused.
            m_settings.m_proxy = DriverSupport::Proxy::FromHostSetting(host, port);
            // The address as the driver took it: what the value held past its host is left out.
            INFO_LOG(GetLog(), NS, CLASS, "SetupProxy", "Using proxy to %s:%u", m_settings.m_proxy->GetHost().c_str(),
                     static_cast<unsigned>(port));
            const std::string user = m_propertyReader->GetSetting(ProxyUid).GetStringValue();
            // A user name makes the password mandatory when there is a codec: with neither
            // ProxyPwd nor its twin, GetDecodedSetting raises and names ProxyPwd. Without a user
            // name the password options are not read.
            if (!user.empty())
            {
                const std::string password =
                    m_propertyReader->GetDecodedSetting(ProxyPwd, ProxyPwd_Enc).GetStringValue();
                m_settings.m_proxy->SetUsername(user);
                m_settings.m_proxy->SetPassword(password);
            }
            // NO_PROXY holds for the data source's proxy too, as libcurl always applied it: a
            // proxy the setup took from the environment keeps the environment's exceptions.
            m_settings.m_proxy->SetNoProxyList(DriverSupport::Proxy::ReadNoProxyList());
        }
        // Done after both branches and also when the proxy is null, so that a reconnect without a
        // proxy does not leave the earlier one in the TLS settings.
        m_settings.m_sslSettings.m_proxy = m_settings.m_proxy;
    }

    // Checks the options the chosen mechanism needs and then builds its authenticator, so a
    // missing option is reported by name before an authenticator exists. Several getters below are
    // called only for the exception they raise, and their results are dropped on purpose.
    void KConnection::SetupAuthentication(const DSI::DSIConnSettingRequestMap& in_settings)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "SetupAuthentication", "+++++ enter +++++");
        const std::int32_t mechanism = m_propertyReader->GetSetting(OAuthMechanism).GetInt32Value();
        // Mechanism 3 has no authenticator, no name and no display name: a connection configured
        // with it could never authenticate, so it is refused as an unknown mechanism.
        if (AUTH_TYPE_3 == mechanism)
        {
            DROVO_THROW(
                Support::MakeError(KMessage::OAuthUnknownMech, {Support::drovo_wstring(std::to_string(mechanism))}));
        }
        // Set before the switch because CheckUserAccountOptions reads it too, to tell the two user
        // account mechanisms apart.
        m_authType = KAuthType(mechanism);
        INFO_LOG(GetLog(), NS, CLASS, "SetupAuthentication", "OAuth Mech: %s",
                 m_authType.GetDisplayName().GetAsUTF8().c_str());

        const bool brelmScope = m_propertyReader->GetSetting(RequestOmbrixBrelmScope).GetBoolValue();
        switch (m_authType.GetValue())
        {
            case SERVICE_ACCOUNT_JWT:
            {
                std::string keyText;
                try
                {
                    keyText = m_propertyReader->GetDecodedSetting(KeyFile, KeyFile_Enc).GetStringValue();
                }
                catch (const DSI::DSIException&)
                {
                    // Neither the key's text nor its sealed twin: the key file's path is required.
                }
                // Reached with empty text in two ways: the getter raised and the handler swallowed
                // it, or there is no codec and the plain value came back empty.
                if (keyText.empty())
                {
                    // Called for its exception: with a codec, and neither form of the path set, it
                    // raises and names KeyFilePath.
                    m_propertyReader->GetDecodedSetting(KeyFilePath, KeyFilePath_Enc);
                }
                m_settings.m_requestOmbrixBrelmScope = brelmScope;
                m_keyPassword = GetSealedSetting(u"P12CustomPwd");
                break;
            }
            // Both user account mechanisms need a client id; they differ only in when a refresh
            // token is required, which the called method decides.
            case USER_ACCOUNT:
            case USER_ACCOUNT_INTERACTIVE:
                CheckUserAccountOptions(in_settings);
                break;
            case EXTERNAL_ACCOUNT:
                m_settings.m_requestOmbrixBrelmScope = brelmScope;
                // The sources are tried in turn: a KeyFile ends the search, then a KeyFilePath or
                // its twin, and only without these must the BYOID_ options describe the account.
                if (m_propertyReader->GetSetting(KeyFile).IsEmpty())
                {
                    try
                    {
                        if (!m_propertyReader->GetDecodedSetting(KeyFilePath, KeyFilePath_Enc).IsEmpty())
                        {
                            // Leaves the whole switch, not just the try block: with a key file
                            // path the BYOID_ checks are skipped and the authenticator is built
                            // next.
                            break;
                        }
                    }
                    catch (const DSI::DSIException&)
                    {
                        // Neither a key file nor its encoded twin: the BYOID_ options describe the account.
                    }
                    m_propertyReader->GetRequiredSetting(BYOID_AudienceUri);
                    // A credential source is enough by itself; the subject token is demanded only
                    // when there is none.
                    if (m_propertyReader->GetSetting(BYOID_CredentialSource).IsEmpty())
                    {
                        INFO_LOG(GetLog(), NS, CLASS, "SetupAuthentication", "Credential source empty. Using %s.",
                                 "BYOID_SubjectToken");
                        // GetSubjectToken also accepts the encoded twin, which GetRequiredSetting
                        // knows nothing about. The latter is therefore asked only once both forms
                        // have come back empty, to raise the error for a token that was not set.
                        if (GetSubjectToken().empty())
                        {
                            m_propertyReader->GetRequiredSetting(BYOID_SubjectToken);
                        }
                    }
                }
                break;
            // Already refused above, so there is nothing to check.
            case AUTH_TYPE_3:
                break;
        }
        m_authenticator = BuildAuthenticator(m_authType);
    }

    std::string KConnection::ResolveClientOption(KConnectionPropertyKey in_plain,
                                                 KConnectionPropertyKey in_encoded) const
    {
        // The plain option or its encoded twin, else the driver-wide setting, else the product's
        // default: a client without an id or a secret cannot sign in.
        std::string resolved;
        try
        {
            resolved = m_propertyReader->GetDecodedSetting(in_plain, in_encoded).GetStringValue();
        }
        catch (const DSI::DSIException&)
        {
            // Looked up under the plain option's name, whichever of the two forms was missing.
            resolved = Support::DrovoSettingReader::ReadSetting(m_propertyMap->GetProperty(in_plain).GetName());
        }
        if (resolved.empty())
        {
            // GetDefaultValue and not GetValue: the set value has had its turn above. The default
            // may be empty as well, so callers must be ready for an empty result.
            resolved = m_propertyMap->GetProperty(in_plain).GetDefaultValue().GetStringValue();
        }
        return resolved;
    }

    void KConnection::CheckUserAccountOptions(const DSI::DSIConnSettingRequestMap&)
    {
        const auto resolve = [this](KConnectionPropertyKey in_plain, KConnectionPropertyKey in_encoded)
        {
            return ResolveClientOption(in_plain, in_encoded);
        };
        // Only tests that an id can be found; the text itself is dropped. It is empty when the
        // options, the driver-wide setting and the default all give nothing.
        if (resolve(ClientId, ClientId_Enc).empty())
        {
            DROVO_THROW(Support::MakeError(
                KMessage::AuthFail,
                {Support::drovo_wstring(
                    "There is no default client id. please specify client id for the user account.")}));
        }
        // No client secret is required: without one the account signs in as a public client, and
        // the service decides whether the client id may do that.
        // Mechanism 2 may sign in through the browser for its refresh token, but only when the
        // application lets the driver prompt: otherwise the token is required.
        if ((USER_ACCOUNT_INTERACTIVE != m_authType.GetValue()) || (0 == GetPromptContextCanPrompt()))
        {
            // Called for its exception, which names RefreshToken. USER_ACCOUNT always comes here;
            // USER_ACCOUNT_INTERACTIVE does so only when GetPromptContextCanPrompt gives 0.
            m_propertyReader->GetDecodedSetting(RefreshToken, RefreshToken_Enc);
        }
    }
}
