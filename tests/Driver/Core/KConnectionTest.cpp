// The Corvalyn connection without a service: its information answers, option checks, set-up,
// transactions, attributes and the settings a connect still needs.
#include "Driver/Core/KConnection.h"
#include "Driver/Core/KDriver.h"
#include "Driver/Core/KStatement.h"
#include "Driver/DataEngine/KDataEngine.h"

#include "DSI/DSIDriverTestSupport.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIPropertyUtilities.h"
#include "DriverSupport/Core/DSSslSettings.h"
#include "DriverSupport/DriverSupportTestSupport.h"
#include "DriverSupport/Proxy/Proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <tuple>

namespace Drovo::Kevra
{
    namespace
    {
        using DrovoTest::Settings;
        using Support::AttributeData;
        using Support::drovo_wstring;

        // The driver makes the environment and the environment makes the connection, so each test
        // starts with an unconnected KConnection built along the driver's own path. Tests that
        // need several set-ups build further connections on the same environment.
        class KConnectionTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                m_driver = std::make_unique<KDriver>();
                m_environment = m_driver->CreateEnvironment();
                // CreateConnection hands back an interface pointer. release() gives up its
                // ownership, which m_connection takes over; the cast is unchecked and holds
                // because this driver's environment creates KConnection objects.
                m_connection.reset(static_cast<KConnection*>(m_environment->CreateConnection().release()));
                m_connection->SetWarningListener(&m_listener);
            }

            void TearDown() override
            {
                // The connection goes first, then the environment and the driver that it came
                // from. m_listener is the last member and would be destroyed before the others, so
                // the connection that points to it must be gone by then.
                m_connection.reset();
                m_environment.reset();
                m_driver.reset();
            }

            // The settings of a connect that passes every check up to authentication.
            // A service-account key that passes the checks made when the authenticator is built; its
            // private key is no key, so a connect stops when it signs the assertion.
            static constexpr const char* UNSIGNABLE_KEY =
                R"({"type":"service_account","private_key":"none","private_key_id":"1","client_email":"a@b.example"})";

            // These are the base settings for most tests: a catalog, mechanism 0 and the key
            // above. They are enough for SetupConnection to succeed, while a real Connect still
            // fails when it signs.
            static Drovo::DSI::DSIConnSettingRequestMap
            Valid(std::initializer_list<std::pair<const char*, const char*>> in_extra)
            {
                Drovo::DSI::DSIConnSettingRequestMap settings =
                    Settings({{"Catalog", "demo"}, {"OAuthMechanism", "0"}, {"KeyFile", UNSIGNABLE_KEY}});
                for (const auto& [key, value] : in_extra)
                {
                    // Assignment by key means that an extra setting replaces a base one of the
                    // same name, so Valid({{"OAuthMechanism", "3"}}) has one mechanism, 3, and
                    // keeps the catalog and key.
                    settings[drovo_wstring(key)] = Support::Variant(drovo_wstring(value));
                }
                return settings;
            }

            // The key of what a new connection's set-up raises with these settings; empty when nothing.
            std::string KeyOfSetup(const Drovo::DSI::DSIConnSettingRequestMap& in_settings)
            {
                // Each call uses a connection of its own, so nothing that one case sets can reach
                // the next or the fixture's connection.
                KConnection connection(m_environment.get(), true);
                try
                {
                    // Only the set-up runs, not a connect, so the cases can check options without
                    // authenticating.
                    connection.SetupConnection(in_settings);
                }
                catch (const Support::ErrorException& in_error)
                {
                    // Only the driver's own errors are turned into a key; another exception type
                    // would leave this method and fail the test.
                    return DrovoTest::KeyOf(in_error);
                }
                return "";
            }

            std::string Text(Drovo::DSI::DSIConnPropertyKey in_key)
            {
                const AttributeData* value = m_connection->GetProperty(in_key);
                const drovo_wstring* text = value->GetWStringValue();
                // A missing text and a null text both become "<null>", which keeps them apart from
                // an empty one: before a connect the current catalog is "" while the keywords are
                // "<null>".
                return ((nullptr == text) || text->IsNull()) ? std::string("<null>") : text->GetAsUTF8();
            }

            std::unique_ptr<KDriver> m_driver;
            Support::AutoPtr<Drovo::DSI::IEnvironment> m_environment;
            std::unique_ptr<KConnection> m_connection;
            Drovo::DSI::TestSupport::CountingWarningListener m_listener;
        };

        TEST_F(KConnectionTest, AnswersTheDriversInformationBeforeAConnect)
        {
            using namespace Drovo::DSI;
            // Some of these answers change with the set-up: the current catalog becomes the
            // configured one, and the quote character becomes empty when SQLDialect is 0. The
            // tests of the settings record check those later values.
            const std::pair<DSIConnPropertyKey, const char*> texts[] = {
                {DSI_CONN_DBMS_NAME, "Corvalyn"},        {DSI_CONN_DBMS_VER, "2"},
                {DSI_CONN_CATALOG_TERM, "project"},      {DSI_CONN_SCHEMA_TERM, "dataset"},
                {DSI_CONN_SERVER_NAME, "Ombrix"},        {DSI_CONN_IDENTIFIER_QUOTE_CHAR, "`"},
                {DSI_CONN_TABLE_TERM, "table"},          {DSI_CONN_CATALOG_NAME_SEPARATOR, "."},
                {DSI_CONN_CURRENT_CATALOG, ""},          {DSI_CONN_KEYWORDS, "<null>"},
                {DSI_CONN_SPECIAL_CHARACTERS, "<null>"}, {DSI_CONN_DATA_SOURCE_READ_ONLY, "N"}};
            for (const auto& [key, text] : texts)
            {
                EXPECT_EQ(text, Text(key)) << key;
            }
            // The hexadecimal values are bit masks and are compared whole, so a bit added by
            // mistake fails as well as one lost.
            const std::pair<DSIConnPropertyKey, std::uint32_t> numbers[] = {
                // No transactions, so no isolation level applies.
                {DSI_CONN_TXN_ISOLATION_OPTION, 0},
                {DSI_CONN_DEFAULT_TXN_ISOLATION, 0},
                {DSI_CONN_TRANSACTION_ISOLATION, 8},
                {DSI_CONN_SQL92_STRING_FUNCTIONS, 0xCF},
                {DSI_CONN_SUPPORTED_SQL_DATE_CONVERSIONS, 0x28100},
                {DSI_CONN_AUTOCOMMIT, 1}};
            for (const auto& [key, number] : numbers)
            {
                EXPECT_EQ(number, m_connection->GetProperty(key)->GetUInt32Value()) << key;
            }
            // The getter has to match the width of the stored attribute: this one and the
            // transaction capability are 16 bits wide, the ones above 32.
            EXPECT_EQ(1024, m_connection->GetProperty(DSI_CONN_MAX_TABLE_NAME_LEN)->GetUInt16Value());
            // No transaction client exists: the connection reports no transactions.
            EXPECT_EQ(DSI_TC_NONE, m_connection->GetProperty(DSI_CONN_TXN_CAPABLE)->GetUInt16Value());
            // This holds on a connection that has been given no settings at all.
            EXPECT_TRUE(m_connection->GetConnectionSettings().m_isOdbc3);
        }

        TEST_F(KConnectionTest, SecretSettingNamesAreSensitive)
        {
            // "pwd" and "refreshtoken" show that case is ignored. Sensitive is wider than secret:
            // UID is sensitive here, but IsSecretSettingName answers false for it in the next
            // test.
            const std::pair<const char*, bool> cases[] = {
                {"UID", true},
                {"pwd", true},
                {"ClientSecret", true},
                {"refreshtoken", true},
                {"KeyFilePath", true},
                {"Auth_AccessToken", true},
                {"AuthorizationUrl", true},
                // The driver-support predicate: any name that looks like a secret.
                {"ClientSecret_Enc", true},
                {"BYOID_SubjectToken", true},
                {"MyApiKey", true},
                {"Catalog", false},
                {"OAuthMechanism", false},
                {"Email", false},
                {"ProxyHost", false}};
            for (const auto& [key, sensitive] : cases)
            {
                EXPECT_EQ(sensitive, m_connection->IsSensitiveAttribute(drovo_wstring(key))) << key;
            }
        }

        // One table says what is a secret: its names, their sealed twins, a near miss of one of a
        // name the driver does not read, and such a name holding a secret's word. A setting the
        // driver reads for something else is none, whatever its name holds (a user name, a key's
        // resource name, a token service's address): its value is not held for other lines. A
        // near miss of a harmless setting is answered with that setting, so a log can name it.
        TEST_F(KConnectionTest, OneTableSaysWhichSettingsAreSecretsAndWhichNameANearMissMeant)
        {
            // The third member is the setting that a misspelt name is taken for. An empty one
            // leaves the resemblance unchecked in the loop, as for "client_secret", where only the
            // verdict on secrecy counts.
            const std::tuple<const char*, bool, const char*> cases[] = {
                {"ClientSecret", true, ""},
                {"PWD", true, ""},
                {"KerberosPassword", true, ""},
                {"ClientPrivateKeyPWD", true, ""},
                {"ClientSecret_Enc", true, ""},
                {"ClientSecrte", true, "ClientSecret"},
                {"ProxyPdw", true, "ProxyPwd"},
                {"RefreshTokne", true, "RefreshToken"},
                {"K3yFilePath", true, "KeyFilePath"},
                {"PDW", true, "PWD"},
                {"client_secret", true, ""},
                {"Auth_Client_1D", true, "Auth_Client_ID"},
                {"MyApiKey", true, ""},
                {"UID", false, ""},
                {"KMSKeyName", false, ""},
                {"BYOID_TokenUri", false, ""},
                {"BYOID_SubjectTokenType", false, ""},
                {"ClientPrivateKey", false, ""},
                {"Catalog", false, ""},
                {"DefaultDatset", false, "DefaultDataset"},
                {"Default_Dataset", false, "DefaultDataset"},
                {"APP", false, ""},
                {"ss", false, ""}};
            for (const auto& [key, secret, resembled] : cases)
            {
                // A near miss inherits the verdict of the name it resembles: "ClientSecrte" is a
                // secret because ClientSecret is, and "DefaultDatset" is none because
                // DefaultDataset is none.
                EXPECT_EQ(secret, m_connection->IsSecretSettingName(drovo_wstring(key))) << key;
                if ('\0' != resembled[0])
                {
                    // Case is ignored here, so the spelling in which the connection keeps the name
                    // does not matter.
                    EXPECT_TRUE(m_connection->ResembledSettingName(drovo_wstring(key))
                                    .IsEqualIgnoreCase(drovo_wstring(resembled)))
                        << key;
                }
            }
            // A null answer means that nothing is resembled. Two letters are not enough for a
            // match, and a name that is itself a known setting is not reported as a near miss.
            EXPECT_TRUE(m_connection->ResembledSettingName(drovo_wstring("ss")).IsNull());
            EXPECT_TRUE(m_connection->ResembledSettingName(drovo_wstring("Catalog")).IsNull());
        }

        TEST_F(KConnectionTest, OnlySerializableIsolationIsTaken)
        {
            using namespace Drovo::DSI;
            // 8 is serializable in ODBC's numbering and already the current value, so setting it
            // is accepted without a warning.
            m_connection->SetProperty(DSI_CONN_TRANSACTION_ISOLATION, AttributeData::MakeNewAttributeDataFromUInt32(8));
            EXPECT_EQ(0, m_listener.m_warnings);
            // These are the three weaker ODBC levels. Each is accepted but replaced by 8 with one
            // warning, which gives the three counted after the loop.
            for (const std::uint32_t limited : {1u, 2u, 4u})
            {
                m_connection->SetProperty(DSI_CONN_TRANSACTION_ISOLATION,
                                          AttributeData::MakeNewAttributeDataFromUInt32(limited));
                EXPECT_EQ(8u, m_connection->GetProperty(DSI_CONN_TRANSACTION_ISOLATION)->GetUInt32Value()) << limited;
            }
            EXPECT_EQ(3, m_listener.m_warnings);
            try
            {
                // 3 is the bits 1 and 2 together and so not a single level. It is refused with an
                // error instead of being raised to 8 like the weaker levels.
                m_connection->SetProperty(DSI_CONN_TRANSACTION_ISOLATION,
                                          AttributeData::MakeNewAttributeDataFromUInt32(3));
                ADD_FAILURE();
            }
            catch (const Support::ErrorException& in_error)
            {
                EXPECT_EQ("InvalidAttrVal", DrovoTest::KeyOf(in_error));
                EXPECT_EQ(Support::DIAG_INVALID_ATTR_VAL, in_error.GetDiagState());
            }
        }

        TEST_F(KConnectionTest, RefreshModelOneSwitchesAutomaticRefreshOff)
        {
            using namespace Drovo::DSI;
            // Automatic refresh is on before anything is set, so model 1 has something to switch
            // off.
            EXPECT_TRUE(m_connection->GetConnectionSettings().m_autoRefresh);
            m_connection->SetProperty(DSI_CONN_REFRESH_MODEL, AttributeData::MakeNewAttributeDataFromInt16(1));
            EXPECT_FALSE(m_connection->GetConnectionSettings().m_autoRefresh);
            // The model reads back as it was given, besides changing the flag in the settings.
            EXPECT_EQ(1, m_connection->GetProperty(DSI_CONN_REFRESH_MODEL)->GetInt16Value());
            m_connection->SetProperty(DSI_CONN_REFRESH_MODEL, AttributeData::MakeNewAttributeDataFromInt16(0));
            EXPECT_TRUE(m_connection->GetConnectionSettings().m_autoRefresh);
        }

        TEST_F(KConnectionTest, IgnoredTransactionsSucceedDoingNothingAndOthersAreRefused)
        {
            // The connect stops at authentication, after the common connection read the option.
            EXPECT_THROW(m_connection->Connect(Valid({{"IgnoreTransactions", "1"}})), Support::ErrorException);
            // The option must be in effect although the connect failed, since the three calls that
            // follow depend on it.
            EXPECT_TRUE(m_connection->AreTransactionsIgnored());
            EXPECT_NO_THROW(m_connection->BeginTransaction());
            EXPECT_NO_THROW(m_connection->Commit());
            EXPECT_NO_THROW(m_connection->Rollback());

            // The same connection reads the option again, so this connect takes back the 1 of the
            // first.
            EXPECT_THROW(m_connection->Connect(Valid({{"IgnoreTransactions", "0"}})), Support::ErrorException);
            EXPECT_EQ(Drovo::DSI::DSI_TC_NONE,
                      m_connection->GetProperty(Drovo::DSI::DSI_CONN_TXN_CAPABLE)->GetUInt16Value());
            // The three operations have the same signature, so one loop over member pointers
            // checks that each is refused with the same error.
            for (void (KConnection::*operation)() :
                 {&KConnection::BeginTransaction, &KConnection::Commit, &KConnection::Rollback})
            {
                try
                {
                    (m_connection.get()->*operation)();
                    ADD_FAILURE();
                }
                catch (const Support::ErrorException& in_error)
                {
                    EXPECT_EQ("TransNotSupported", DrovoTest::KeyOf(in_error));
                    EXPECT_EQ(Support::DIAG_OPTL_FEAT_NOT_IMPLD, in_error.GetDiagState());
                }
            }
        }

        TEST_F(KConnectionTest, AConnectEndsAtAuthenticationAndNeverPrompts)
        {
            // Even with no settings at all, when everything is missing, the connection offers no
            // prompt.
            EXPECT_FALSE(m_connection->CanPrompt(Drovo::DSI::ConnectionSettingsRequest(Settings({}))));
            try
            {
                // The key in these settings is well-formed JSON and passes the set-up. Its private
                // key is the text "none", so the error comes only when the assertion has to be
                // signed.
                m_connection->Connect(Valid({}));
                ADD_FAILURE();
            }
            catch (const Support::ErrorException& in_error)
            {
                EXPECT_EQ("KOAuthJSONPrivateKeyParseFail", DrovoTest::KeyOf(in_error));
                EXPECT_EQ(Support::DIAG_INVALID_AUTH_SPEC, in_error.GetDiagState());
            }
            // A connect that throws must not leave the connection marked as connected.
            EXPECT_FALSE(m_connection->IsConnected());
        }

        TEST_F(KConnectionTest, MechanismsWithoutAnAuthenticatorAreRefused)
        {
            // 3, 5 and -1 are read as numbers and then match no mechanism; "abc" fails earlier, at
            // the conversion, and so has a different key.
            const std::pair<const char*, const char*> cases[] = {{"3", "KOAuthUnknownMech"},
                                                                 {"5", "KOAuthUnknownMech"},
                                                                 {"-1", "KOAuthUnknownMech"},
                                                                 {"abc", "StrToNumConvFailed"}};
            for (const auto& [mechanism, key] : cases)
            {
                EXPECT_EQ(key, KeyOfSetup(Valid({{"OAuthMechanism", mechanism}}))) << mechanism;
            }
            Drovo::DSI::DSIConnSettingRequestMap noMechanism = Valid({});
            // Valid can replace a setting but not leave one out, so the mechanism is erased from
            // the finished map.
            noMechanism.erase(drovo_wstring("OAuthMechanism"));
            // The test settles only that a missing mechanism stops the set-up, not which error
            // says so.
            EXPECT_NE("", KeyOfSetup(noMechanism));
        }

        TEST_F(KConnectionTest, MechanismOptionsAreCheckedBeforeAnyAuthenticatorIsBuilt)
        {
            // The string has to live as long as the cases are being built, because they take its
            // c_str().
            const std::string audience =
                "//iam.ombrixapis.com/locations/global/workforcePools/pool/providers/provider";
            const char* WORKFORCE_AUDIENCE = audience.c_str();
            // These cases are written out in full and not made with Valid, whose KeyFile would
            // otherwise be present in each. Mechanism 1 needs an id, a secret and a refresh token;
            // 2 accepts a missing secret; 4 needs an audience with a subject token or a credential
            // source, or a KeyFile instead. An empty key means that the set-up succeeded.
            const std::pair<Drovo::DSI::DSIConnSettingRequestMap, const char*> cases[] = {
                {Settings({{"Catalog", "c"}, {"OAuthMechanism", "0"}, {"KeyFilePath", UNSIGNABLE_KEY}}), ""},
                {Settings({{"Catalog", "c"},
                           {"OAuthMechanism", "1"},
                           {"ClientId", "i"},
                           {"ClientSecret", "s"},
                           {"RefreshToken", "r"}}),
                 ""},
                {Settings({{"Catalog", "c"}, {"OAuthMechanism", "1"}, {"ClientId", "i"}, {"ClientSecret", "s"}}),
                 "DSIReqSettingNotFound"},
                {Settings({{"Catalog", "c"}, {"OAuthMechanism", "1"}, {"ClientSecret", "s"}, {"RefreshToken", "r"}}),
                 "KAuthFail"},
                // Without a client secret the account is a public client.
                {Settings({{"Catalog", "c"}, {"OAuthMechanism", "2"}, {"ClientId", "i"}, {"RefreshToken", "r"}}),
                 ""},
                {Settings({{"Catalog", "c"},
                           {"OAuthMechanism", "4"},
                           {"BYOID_AudienceUri", WORKFORCE_AUDIENCE},
                           {"BYOID_PoolUserProject", "p"},
                           {"BYOID_SubjectToken", "t"}}),
                 ""},
                // Built, and refused by the external-account builder.
                {Settings({{"Catalog", "c"},
                           {"OAuthMechanism", "4"},
                           {"BYOID_AudienceUri", "a"},
                           {"BYOID_SubjectToken", "t"}}),
                 "KUnsupportedConfiguration"},
                {Settings({{"Catalog", "c"}, {"OAuthMechanism", "4"}, {"BYOID_AudienceUri", "a"}}),
                 "DSIReqSettingNotFound"},
                {Settings({{"Catalog", "c"},
                           {"OAuthMechanism", "4"},
                           {"BYOID_AudienceUri", WORKFORCE_AUDIENCE},
                           {"BYOID_PoolUserProject", "p"},
                           {"BYOID_CredentialSource", "{}"}}),
                 ""},
                {Settings({{"Catalog", "c"}, {"OAuthMechanism", "4"}}), "DSIReqSettingNotFound"},
                // No such file: the text is the configuration, and it is no JSON.
                {Settings({{"Catalog", "c"}, {"OAuthMechanism", "4"}, {"KeyFile", "/cfg.json"}}), "KInvalidFile"},
            };
            for (const auto& [settings, key] : cases)
            {
                EXPECT_EQ(key, KeyOfSetup(settings));
            }
        }

        // Without ProxyHost the connection reads the environment's proxy once, with NO_PROXY, and
        // hands that one proxy to both roads; a ProxyHost wins and keeps NO_PROXY.
        TEST_F(KConnectionTest, TheSetUpTakesTheEnvironmentsProxyWhenTheDataSourceNamesNone)
        {
            // The environment belongs to the whole process, so its values are kept and put back at
            // the end. The optional tells a variable that was not set from one that was set to
            // nothing.
            std::vector<std::pair<const char*, std::optional<std::string>>> saved;
            // Both spellings are cleared, so that a proxy configured on the machine running the
            // test cannot win over the values set below.
            for (const char* name : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"})
            {
                // The text is copied into a string before the variable is removed, because the
                // pointer from getenv may not stay valid after that.
                const char* value = std::getenv(name);
                saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
                ::unsetenv(name);
            }
            ::setenv("HTTPS_PROXY", "http://bob:pw@envproxy:3128", 1);
            ::setenv("NO_PROXY", ".internal.example", 1);
            m_connection->SetupConnection(Valid({}));
            // This is a reference to the connection's live record, so the checks after the second
            // set-up see its new values without asking again.
            const KConnectionSettings& settings = m_connection->GetConnectionSettings();
            ASSERT_NE(nullptr, settings.m_proxy);
            EXPECT_EQ("envproxy", settings.m_proxy->GetHost());
            EXPECT_EQ(3128, settings.m_proxy->GetPort());
            EXPECT_EQ("pw", settings.m_proxy->GetPassword());
            // The entry starts with a dot and covers hosts below that domain, so
            // api.internal.example goes direct. localhost is not in the list and gets no exception
            // of its own.
            EXPECT_TRUE(settings.m_proxy->Bypasses("api.internal.example"));
            EXPECT_FALSE(settings.m_proxy->Bypasses("localhost"));
            // The pointers themselves are compared: both places share one proxy object, not two
            // with equal contents.
            EXPECT_EQ(settings.m_proxy, settings.m_sslSettings.m_proxy);

            // HTTPS_PROXY is still set at this point, so the new host shows that the data source's
            // own proxy wins, while the exceptions from NO_PROXY carry over to it.
            m_connection->SetupConnection(Valid({{"ProxyHost", "own.example"}, {"ProxyPort", "8080"}}));
            ASSERT_NE(nullptr, settings.m_proxy);
            EXPECT_EQ("own.example", settings.m_proxy->GetHost());
            EXPECT_TRUE(settings.m_proxy->Bypasses("api.internal.example"));
            for (const auto& [name, value] : saved)
            {
                // A variable that did not exist before is removed again instead of being left as
                // an empty one.
                value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
            }
        }

        TEST_F(KConnectionTest, TheSetUpFillsTheSettingsRecord)
        {
            // Fifty characters is the longest session location that is accepted; the test of bad
            // options shows that 51 is refused.
            m_connection->SetupConnection(Valid({{"SQLDialect", "0"},
                                                 {"UseDefaultLargeResultsDataset", "1"},
                                                 {"Timeout", "60"},
                                                 {"SchemaMode", "SCHEMA_ONLY"},
                                                 {"RowsFetchedPerBlock", "500"},
                                                 {"EnableSession", "1"},
                                                 {"SessionLocation", std::string(50, 'l').c_str()},
                                                 {"DefaultDataset", "ds"},
                                                 {"FilterTablesOnDefaultDataset", "1"},
                                                 {"UseWVarChar", "1"},
                                                 {"ProxyHost", "proxy.example"},
                                                 {"ProxyPort", "3128"}}));
            // SetupConnection alone fills the record: no connect is made and no service is needed.
            const KConnectionSettings& settings = m_connection->GetConnectionSettings();
            EXPECT_EQ("demo", settings.m_catalog);
            EXPECT_EQ(0, settings.m_sqlDialect);
            // With dialect 0 large results are off unless asked for, even though a dataset for
            // them is chosen on the next line.
            EXPECT_FALSE(settings.m_allowLargeResults);
            // LargeResultsDatasetId was not given, so UseDefaultLargeResultsDataset supplies this
            // built-in name. A given dataset would win over it.
            EXPECT_EQ("_cvodbc_temp_tables", settings.m_largeResultsDatasetId);
            // The option is in seconds and the record in milliseconds: 60 times 1000.
            EXPECT_EQ(60000u, settings.m_timeoutMs);
            EXPECT_EQ(SCHEMA_ONLY, settings.m_schemaMode.GetValue());
            EXPECT_EQ(500u, settings.m_rowsFetchedPerBlock);
            EXPECT_EQ(std::string(50, 'l'), settings.m_sessionLocation);
            EXPECT_TRUE(settings.m_filterTablesOnDefaultDataset);
            EXPECT_TRUE(settings.m_useWVarChar);
            ASSERT_NE(nullptr, settings.m_proxy);
            // A proxy from the data source is shared between the two places just like one from the
            // environment.
            EXPECT_EQ(settings.m_proxy, settings.m_sslSettings.m_proxy);
            // No endpoint was configured, so the host comes from the table of default endpoints.
            EXPECT_EQ(drovo_wstring(DEFAULT_SERVICE_ENDPOINTS[SERVER_NAME].data()),
                      settings.m_sslSettings.m_serverHost);
            // Without TrustedCerts and without the system store, the default certificate file is
            // used.
            EXPECT_EQ(Drovo::DriverSupport::DefaultTrustedCertsFile(), settings.m_sslSettings.m_trustedCerts);
            using namespace Drovo::DSI;
            // Dialect 0 has no quote character, whereas the same question before any set-up is
            // answered with a backquote.
            EXPECT_EQ("", Text(DSI_CONN_IDENTIFIER_QUOTE_CHAR));
            EXPECT_EQ("demo", Text(DSI_CONN_CURRENT_CATALOG));
            // The mask is 0x7FFFFF without 0x1000, that is the lowest 23 bits except bit 12.
            EXPECT_EQ(0x7FEFFFu, m_connection->GetProperty(DSI_CONN_NUMERIC_FUNCTIONS)->GetUInt32Value());
            EXPECT_EQ(0x3D980u,
                      m_connection->GetProperty(DSI_CONN_SUPPORTED_SQL_WVARCHAR_CONVERSIONS)->GetUInt32Value());
            // UseWVarChar moves the character conversions to the wide type: the mask above is
            // filled and the one for the narrow type becomes zero, so the two are not both
            // offered.
            EXPECT_EQ(0u, m_connection->GetProperty(DSI_CONN_SUPPORTED_SQL_VARCHAR_CONVERSIONS)->GetUInt32Value());
        }

        // Before: the seconds were multiplied into 32 bits of milliseconds and wrapped, so 4294968
        // seconds became a wait of 704 ms.
        TEST_F(KConnectionTest, TheTimeoutInSecondsBecomesMillisecondsWithoutWrapping)
        {
            // The largest 32-bit value is 4294967295. 4294967 seconds make 4294967000 milliseconds
            // and still fit; one second more makes 4294968000, which does not, and is held at the
            // maximum. 0 stays 0.
            const std::pair<const char*, std::uint32_t> cases[] = {
                {"0", 0u},
                {"60", 60000u},
                {"4294967", 4294967000u},
                {"4294968", std::numeric_limits<std::uint32_t>::max()},
                {"4294967295", std::numeric_limits<std::uint32_t>::max()},
            };
            for (const auto& [seconds, milliseconds] : cases)
            {
                // A new connection for each case, so that no timeout is left over from the case
                // before.
                KConnection connection(m_environment.get(), true);
                connection.SetupConnection(Valid({{"Timeout", seconds}}));
                EXPECT_EQ(milliseconds, connection.GetConnectionSettings().m_timeoutMs) << seconds;
            }
        }

        TEST_F(KConnectionTest, StandardSqlAllowsLargeResultsAndAGivenDatasetWins)
        {
            // Several rules meet here: dialect 5 is taken as 1, the given dataset "mine" wins
            // although the default one is also asked for, and the schema mode -1 means the same as
            // the text SCHEMA_ONLY.
            m_connection->SetupConnection(Valid({{"SQLDialect", "5"},
                                                 {"UseDefaultLargeResultsDataset", "1"},
                                                 {"LargeResultsDatasetId", "mine"},
                                                 {"SchemaMode", "-1"}}));
            const KConnectionSettings& settings = m_connection->GetConnectionSettings();
            EXPECT_EQ(1, settings.m_sqlDialect);
            // AllowLargeResults is not among the settings. With dialect 1 large results are
            // allowed without it, unlike with dialect 0 in the test of the settings record.
            EXPECT_TRUE(settings.m_allowLargeResults);
            EXPECT_EQ("mine", settings.m_largeResultsDatasetId);
            EXPECT_EQ(SCHEMA_ONLY, settings.m_schemaMode.GetValue());
            EXPECT_EQ("`", Text(Drovo::DSI::DSI_CONN_IDENTIFIER_QUOTE_CHAR));
            EXPECT_EQ(0x5D7FDFu, m_connection->GetProperty(Drovo::DSI::DSI_CONN_STRING_FUNCTIONS)->GetUInt32Value());
        }

        TEST_F(KConnectionTest, BadOptionsStopTheSetUp)
        {
            // Several options matter only together with another. A proxy host needs a port that is
            // a number, and a proxy user needs a password. The length of the session location
            // counts only with EnableSession 1, and TrustedCerts is not looked at when the system
            // store is used. The pairs of cases that differ in one setting show this.
            const std::pair<Drovo::DSI::DSIConnSettingRequestMap, const char*> cases[] = {
                {Settings({{"OAuthMechanism", "0"}, {"KeyFile", UNSIGNABLE_KEY}}), "DSIReqSettingNotFound"},
                {Valid({{"Timeout", "soon"}}), "StrToNumConvFailed"},
                {Valid({{"ProxyHost", "proxy.example"}}), "StrToNumConvFailed"},
                {Valid({{"ProxyHost", "proxy.example"}, {"ProxyPort", "1"}, {"ProxyUid", "u"}}),
                 "DSIReqSettingNotFound"},
                {Valid({{"ProxyHost", "proxy.example"}, {"ProxyPort", "1"}, {"ProxyUid", "u"}, {"ProxyPwd", "p"}}), ""},
                {Valid({{"EnableSession", "1"}, {"SessionLocation", std::string(51, 'l').c_str()}}),
                 "Session location size should be less that 50 characters."},
                {Valid({{"EnableSession", "0"}, {"SessionLocation", std::string(51, 'l').c_str()}}), ""},
                {Valid({{"TrustedCerts", "certs/cacerts.pem"}}), "KInvalidFile"},
                {Valid({{"UseSystemTrustStore", "1"}, {"TrustedCerts", "certs/cacerts.pem"}}), ""},
                {Valid({{"PrivateServiceConnectUris", "OAUTH2=http://plain.example"}}), "KInvalidUrl"},
            };
            for (const auto& [settings, key] : cases)
            {
                // For the session location the expected key is the message text itself, because
                // that is what KeyOf returns for this error.
                EXPECT_EQ(key, KeyOfSetup(settings));
            }
        }

        TEST_F(KConnectionTest, QueryPropertiesAreParsedAsTheyStand)
        {
            // m_pairs is what the settings hold afterwards, also when parsing failed. m_key and
            // m_parameter describe the error and are empty when none is expected.
            struct Case
            {
                const char* m_text;
                std::map<std::string, std::string> m_pairs;
                const char* m_key;
                const char* m_parameter;
            };
            // Pairs are stored as they are read, so a failure keeps the ones before it: "a=1,b"
            // stores a and then fails on b. Spaces are not trimmed, so " a" keeps its blank. A
            // second "=" before a comma means a missing comma, as in "a=1 b=2". A repeated name
            // fails and the first value stays.
            const Case cases[] = {
                {"a=1,b=2", {{"a", "1"}, {"b", "2"}}, "", ""},
                {"a=1;b=2", {}, "KQueryPropertiesMalformed", "Multiple properties not separated by a comma (,)."},
                {" a=1", {{" a", "1"}}, "", ""},
                {"a=", {{"a", ""}}, "", ""},
                {"a=1 b=2", {}, "KQueryPropertiesMalformed", "Multiple properties not separated by a comma (,)."},
                {"a=1,b", {{"a", "1"}}, "KQueryPropertiesMalformed", "Property not separated by an equals sign (=)."},
                {"a=1,", {{"a", "1"}}, "KQueryPropertiesMalformed", "Property not separated by an equals sign (=)."},
                {"a=1,a=2", {{"a", "1"}}, "KQueryPropertyKeyDuplicate", "a"},
                {"abc",
                 {},
                 "KQueryPropertiesMalformed",
                 "Each property must be of the form key=value, and properties must be separated by commas (,)"},
            };
            for (const Case& c : cases)
            {
                // Parsing adds to the pairs already held, and a name met twice is an error, so
                // each case needs a connection without any.
                KConnection connection(m_environment.get(), true);
                std::string key;
                std::vector<std::string> parameters;
                try
                {
                    connection.ParseQueryProperties(c.m_text);
                }
                catch (const Support::ErrorException& in_error)
                {
                    key = DrovoTest::KeyOf(in_error);
                    parameters = DrovoTest::ParametersOf(in_error);
                }
                EXPECT_EQ(c.m_key, key) << c.m_text;
                // Without an error there are no parameters, while the expected vector would still
                // hold one empty string, so the comparison is made only after an error.
                if (!key.empty())
                {
                    EXPECT_EQ(std::vector<std::string>{c.m_parameter}, parameters) << c.m_text;
                }
                // This stands outside the catch, so the stored pairs are also checked after a
                // failure.
                EXPECT_EQ(c.m_pairs, connection.GetConnectionSettings().m_queryProperties) << c.m_text;
            }
        }

        TEST_F(KConnectionTest, VerificationAsksForWhatAConnectStillNeeds)
        {
            // m_required must match exactly. m_asked must be among the answers, required or
            // optional, and m_notAsked must be absent from them.
            struct Case
            {
                Drovo::DSI::DSIConnSettingRequestMap m_settings;
                std::set<std::string> m_required;
                std::set<std::string> m_asked;
                std::set<std::string> m_notAsked;
            };
            // What is asked follows from what is given. ProxyPort appears only once a ProxyHost is
            // there, and key settings only once a mechanism is. The mechanism "abc" is treated
            // like 0. For mechanism 4 an empty KeyFile counts as none, so the BYOID settings are
            // asked for; a filled one makes them unnecessary. A sealed twin meets the need for its
            // secret. Dialect 1 without large results drops their options, while dialect 0 still
            // asks for them.
            const Case cases[] = {
                {Settings({}),
                 {"Catalog", "OAuthMechanism"},
                 {"Driver", "ProxyHost", "LargeResultsDatasetId", "UseDefaultLargeResultsDataset",
                  "AllowHtapiForLargeResults", "Timeout", "SQLDialect"},
                 {"LargeResultsTempTableExpirationTime", "ProxyPort", "KeyFile", "Email"}},
                {Settings({{"OAuthMechanism", "0"}, {"KeyFilePath", "/k"}}),
                 {"Catalog"},
                 {"Email", "P12CustomPwd"},
                 {"KeyFilePath_Enc"}},
                // A missing secret is listed as the user writes it, never as its sealed twin.
                {Settings({{"OAuthMechanism", "0"}}), {"Catalog", "KeyFilePath"}, {"KeyFile"}, {"KeyFilePath_Enc"}},
                {Settings({{"OAuthMechanism", "abc"}}), {"Catalog", "KeyFilePath"}, {}, {"KeyFilePath_Enc"}},
                {Settings({{"OAuthMechanism", "0"}, {"KeyFilePath_Enc", "ABCD"}}), {"Catalog"}, {}, {}},
                {Settings({{"OAuthMechanism", "1"}}),
                 {"Catalog", "RefreshToken"},
                 {"ClientId", "ClientSecret"},
                 {"RefreshToken_Enc"}},
                {Settings({{"OAuthMechanism", "1"}, {"RefreshToken_Enc", "ABCD"}}), {"Catalog"}, {}, {}},
                {Settings({{"OAuthMechanism", "2"}}), {"Catalog"}, {"RefreshToken"}, {"RefreshToken_Enc"}},
                {Settings({{"OAuthMechanism", "1"}, {"RefreshToken", "r"}}), {"Catalog"}, {}, {"RefreshToken_Enc"}},
                {Settings({{"OAuthMechanism", "4"}, {"KeyFile", ""}}),
                 {"Catalog", "BYOID_AudienceUri", "BYOID_PoolUserProject", "BYOID_SubjectToken"},
                 {"BYOID_TokenUri"},
                 {}},
                {Settings({{"OAuthMechanism", "4"}, {"KeyFile", "/k"}}), {"Catalog"}, {}, {"BYOID_AudienceUri"}},
                {Settings({{"ProxyHost", "h"}, {"ProxyUid", "u"}}),
                 {"Catalog", "OAuthMechanism", "ProxyPort", "ProxyPwd"},
                 {},
                 {"ProxyPwd_Enc"}},
                {Settings({{"ProxyHost", "h"}, {"ProxyPort", "1"}, {"ProxyUid", "u"}, {"ProxyPwd_Enc", "ABCD"}}),
                 {"Catalog", "OAuthMechanism"},
                 {},
                 {"ProxyPwd_Enc"}},
                {Settings({{"SQLDialect", "1"}, {"AllowLargeResults", "0"}}),
                 {"Catalog", "OAuthMechanism"},
                 {},
                 {"LargeResultsDatasetId", "AllowHtapiForLargeResults"}},
                {Settings({{"SQLDialect", "0"}, {"AllowLargeResults", "0"}, {"UseDefaultLargeResultsDataset", "0"}}),
                 {"Catalog", "OAuthMechanism"},
                 {"LargeResultsDatasetId", "LargeResultsTempTableExpirationTime", "AllowHtapiForLargeResults"},
                 {}},
            };
            for (const Case& c : cases)
            {
                // The answers are written into a new map for each case, so one case's questions do
                // not count for the next.
                Drovo::DSI::DSIConnSettingResponseMap responses;
                m_connection->VerifyConnSettings(c.m_settings, responses);
                std::set<std::string> required;
                for (const auto& [key, setting] : responses)
                {
                    // Optional settings are in the answers too, so the required ones are picked
                    // out before the comparison.
                    if (setting.IsRequired())
                    {
                        required.insert(key.GetAsUTF8());
                    }
                }
                EXPECT_EQ(c.m_required, required);
                for (const std::string& asked : c.m_asked)
                {
                    EXPECT_TRUE(responses.contains(drovo_wstring(asked))) << asked;
                }
                for (const std::string& notAsked : c.m_notAsked)
                {
                    // An unwanted question fails even if it is only optional, since a user would
                    // still see it.
                    EXPECT_FALSE(responses.contains(drovo_wstring(notAsked))) << notAsked;
                }
            }
        }

        TEST_F(KConnectionTest, TlsSettingsComeFromTheSettingsMap)
        {
            struct Case
            {
                Drovo::DSI::DSIConnSettingRequestMap m_settings;
                std::int32_t m_minTls;
                bool m_systemStore;
            };
            // TLS 1.2 is the lowest version unless the settings say otherwise: "1.1" lowers it,
            // and a text that is no version leaves it at 1.2 without an error.
            const Case cases[] = {{Valid({}), DriverSupport::DS_TLS_1_2, false},
                                  {Valid({{"Min_TLS", "1.1"}}), DriverSupport::DS_TLS_1_1, false},
                                  {Valid({{"Min_TLS", "bogus"}}), DriverSupport::DS_TLS_1_2, false},
                                  {Valid({{"UseSystemTrustStore", "1"}}), DriverSupport::DS_TLS_1_2, true}};
            for (const Case& c : cases)
            {
                KConnection connection(m_environment.get(), true);
                connection.SetupConnection(c.m_settings);
                const DriverSupport::DSSslSettings& ssl = connection.GetConnectionSettings().m_sslSettings;
                EXPECT_EQ(c.m_minTls, ssl.m_minTls);
                EXPECT_EQ(c.m_systemStore, ssl.m_useSystemTrustStore);
                // The certificate file and the system store exclude each other, so the path is
                // empty exactly when the store is in use.
                EXPECT_EQ(c.m_systemStore, ssl.m_trustedCerts.empty());
                EXPECT_TRUE(ssl.m_ssl);
            }
        }
        // An authenticator with a fixed token, standing in for the authentication layer's.
        class FixedAuth : public IAuth
        {
        public:
            explicit FixedAuth(std::string in_token) : m_credentials(0, std::move(in_token), 3600) {}
            const CorvalynApi::V3::KHttpCredentials& GetAuthCredentials(bool in_forceRefresh) override
            {
                // Only forced calls are counted, so a test can tell a refresh from a plain request
                // for the current credentials.
                m_forcedRefreshes += in_forceRefresh ? 1 : 0;
                // The reference points into this object and is good only as long as the
                // authenticator lives.
                return m_credentials;
            }
            void SetRefreshOnExpiry(bool in_refresh) override { m_refreshOnExpiry = in_refresh; }
            CorvalynApi::V3::KHttpCredentials m_credentials;
            std::int32_t m_forcedRefreshes = 0;
            // The authenticator starts out refreshing, so a test that sees false knows that the
            // connection switched it off.
            bool m_refreshOnExpiry = true;
        };

        // A connection whose builder step yields the given authenticator for every mechanism.
        class BuiltAuthConnection : public KConnection
        {
        public:
            using KConnection::KConnection;
            // The test chooses what the next connect receives. A null pointer stands for a
            // mechanism that builds nothing.
            std::shared_ptr<IAuth> m_next;

        protected:
            // Only this step is replaced. The option checks, the client manager and the connected
            // state are still those of KConnection, so they are what the tests exercise.
            std::shared_ptr<IAuth> BuildAuthenticator(const KAuthType&) override { return m_next; }
        };

        TEST_F(KConnectionTest, AConnectAuthenticatesThroughTheClientManagerAndNeverReusesCredentials)
        {
            BuiltAuthConnection connection(m_environment.get(), true);
            // The test keeps its own share of the authenticator, so it can read the counters after
            // the connect.
            auto auth = std::make_shared<FixedAuth>("token-1");
            connection.m_next = auth;
            connection.Connect(Valid({}));
            EXPECT_TRUE(connection.IsConnected());
            // A connect asks for credentials once with a forced refresh, so that it starts with
            // fresh ones and not with some kept from earlier.
            EXPECT_EQ(1, auth->m_forcedRefreshes);
            // The later lines use the client manager, so the test stops here if the connect made
            // none.
            ASSERT_FALSE(connection.GetClientManager().IsNull());
            // Statements share the connection's settings, session and client manager.
            Support::AutoPtr<Drovo::DSI::IStatement> statement = connection.CreateStatement();
            auto* kStatement = dynamic_cast<KStatement*>(statement.Get());
            ASSERT_NE(nullptr, kStatement);
            EXPECT_EQ(connection.GetClientManager().Get(), kStatement->GetClientManager().Get());
            // Addresses are compared, not contents: the statement refers to the connection's own
            // record and sees later changes to it. It must therefore not outlive the connection.
            EXPECT_EQ(&connection.GetConnectionSettings(), &kStatement->GetConnectionSettings());
            EXPECT_EQ(&connection.GetSessionState(), &kStatement->GetSessionState());
            // The ODBC layer names the client interface of every environment it builds.
            m_environment->SetProperty(Drovo::DSI::DSI_ENV_CLIENT_INTERFACE,
                                       Support::AttributeData::MakeNewAttributeDataFromInt32(0));
            Support::AutoPtr<Drovo::DSI::IDataEngine> engine = kStatement->CreateDataEngine();
            auto* kEngine = dynamic_cast<KDataEngine*>(engine.Get());
            ASSERT_NE(nullptr, kEngine);
            // The engine is given the same two objects in turn, so connection, statement and
            // engine work on one record and one client manager.
            EXPECT_EQ(&connection.GetConnectionSettings(), &kEngine->GetConnectionSettings());
            EXPECT_EQ(connection.GetClientManager().Get(), kEngine->GetClientManager().Get());
            // The engine is released before the statement that made it, and both before the
            // disconnect, because they use what the connection owns.
            engine.reset();
            statement.reset();
            connection.Disconnect();
            EXPECT_FALSE(connection.IsConnected());

            // A reconnect whose mechanism builds nothing does not go on with the earlier authenticator.
            EXPECT_DS_ERROR(connection.Connect(Valid({{"OAuthMechanism", "3"}})), "KOAuthUnknownMech");
            // m_next still holds the first authenticator here. The unknown mechanism is therefore
            // refused outside the replaced build step, and the connection must have let go of the
            // old authenticator by then.
            EXPECT_EQ(nullptr, connection.GetAuthenticator());
            // Now the mechanism is known but the build step yields nothing, which is reported as a
            // general authentication failure.
            connection.m_next = nullptr;
            EXPECT_DS_ERROR(connection.Connect(Valid({})), "KAuthFailGeneral");
            EXPECT_FALSE(connection.IsConnected());

            // Credentials without a token are a failed authentication.
            connection.m_next = std::make_shared<FixedAuth>("");
            EXPECT_DS_ERROR(connection.Connect(Valid({})), "KAuthFailGeneral");
            EXPECT_FALSE(connection.IsConnected());
        }

        // Before: a secret that only the earlier connect named stayed in the property map, so a
        // reconnect without a key or refresh token signed in with the previous connect's.
        TEST_F(KConnectionTest, AReconnectSignsInOnlyWithTheSecretsItsOwnSettingsName)
        {
            BuiltAuthConnection connection(m_environment.get(), true);
            // The build step succeeds whatever the settings hold, so an error in the second
            // connect can only come from the check for the missing secret.
            connection.m_next = std::make_shared<FixedAuth>("token-1");
            using Map = Drovo::DSI::DSIConnSettingRequestMap;
            // Each case holds a complete connect, the same connect without one secret, and the
            // name that the error must give. In the first case both key settings are missing and
            // KeyFilePath is the one named.
            const std::tuple<Map, Map, const char*> cases[] = {
                {Valid({}), Settings({{"Catalog", "demo"}, {"OAuthMechanism", "0"}}), "KeyFilePath"},
                {Settings({{"Catalog", "demo"},
                           {"OAuthMechanism", "1"},
                           {"ClientId", "i"},
                           {"ClientSecret", "s"},
                           {"RefreshToken", "r"}}),
                 Settings({{"Catalog", "demo"}, {"OAuthMechanism", "1"}, {"ClientId", "i"}, {"ClientSecret", "s"}}),
                 "RefreshToken"},
                {Valid({{"ProxyHost", "proxy.example"}, {"ProxyPort", "1"}, {"ProxyUid", "u"}, {"ProxyPwd", "p"}}),
                 Valid({{"ProxyHost", "proxy.example"}, {"ProxyPort", "1"}, {"ProxyUid", "u"}}), "ProxyPwd"},
            };
            for (const auto& [first, second, missing] : cases)
            {
                connection.Connect(first);
                // The second half proves nothing unless the first connect really took the secret
                // in, so the test stops here if it failed.
                ASSERT_TRUE(connection.IsConnected()) << missing;
                connection.Disconnect();
                try
                {
                    // The same connection object is used again on purpose: a plain option such as
                    // Timeout may stay in the property map between reads, but a secret may not.
                    connection.Connect(second);
                    ADD_FAILURE() << missing;
                }
                catch (const Support::ErrorException& in_error)
                {
                    EXPECT_EQ("DSIReqSettingNotFound", DrovoTest::KeyOf(in_error));
                    // The error carries exactly one parameter, the clear name of the secret and
                    // not that of its sealed twin.
                    EXPECT_EQ(std::vector<std::string>{missing}, DrovoTest::ParametersOf(in_error));
                }
                EXPECT_FALSE(connection.IsConnected()) << missing;
            }
        }

        // Before: the pairs of the first connect stayed, so a reconnect of the same handle with the
        // same option failed with "KQueryPropertyKeyDuplicate".
        TEST_F(KConnectionTest, AReconnectTakesTheQueryPropertiesOfItsOwnOption)
        {
            BuiltAuthConnection connection(m_environment.get(), true);
            connection.m_next = std::make_shared<FixedAuth>("token-1");
            // The same option twice shows that a repeat is no duplicate. The third connect then
            // shows that the pairs are replaced and not merged: a is gone and b is 3.
            const std::pair<const char*, std::map<std::string, std::string>> connects[] = {
                {"a=1,b=2", {{"a", "1"}, {"b", "2"}}},
                {"a=1,b=2", {{"a", "1"}, {"b", "2"}}},
                {"b=3", {{"b", "3"}}},
            };
            for (const auto& [option, pairs] : connects)
            {
                // The option reaches the parser through a full connect here, whereas the parser's
                // own test calls ParseQueryProperties directly.
                EXPECT_NO_THROW(connection.Connect(Valid({{"QueryProperties", option}}))) << option;
                EXPECT_TRUE(connection.IsConnected()) << option;
                EXPECT_EQ(pairs, connection.GetConnectionSettings().m_queryProperties) << option;
                // The connection has to be closed before the next turn connects the same object
                // again.
                connection.Disconnect();
            }
        }
    
        // Before: the refresh model 1 only reached authenticators built later, so the connected
        // one went on refreshing; -1 did nothing.
        TEST_F(KConnectionTest, RefreshModelsReachTheConnectedAuthenticator)
        {
            using namespace Drovo::DSI;
            BuiltAuthConnection connection(m_environment.get(), true);
            // This connection is not the fixture's, so the listener has to be set on it separately
            // for its warnings to be counted.
            connection.SetWarningListener(&m_listener);
            auto auth = std::make_shared<FixedAuth>("token-1");
            connection.m_next = auth;
            // Not connected: -1 has nothing to refresh.
            connection.SetProperty(DSI_CONN_REFRESH_MODEL, AttributeData::MakeNewAttributeDataFromInt16(-1));
            EXPECT_EQ(0, m_listener.m_warnings);
            connection.Connect(Valid({}));
            ASSERT_TRUE(connection.IsConnected());
            // The connect has already forced a refresh, so the count is kept here and only the
            // increase is checked later.
            const std::int32_t refreshesAtConnect = auth->m_forcedRefreshes;

            connection.SetProperty(DSI_CONN_REFRESH_MODEL, AttributeData::MakeNewAttributeDataFromInt16(1));
            // The change reaches the authenticator that is already in use, not just the flag in
            // the settings.
            EXPECT_FALSE(auth->m_refreshOnExpiry);
            connection.SetProperty(DSI_CONN_REFRESH_MODEL, AttributeData::MakeNewAttributeDataFromInt16(0));
            EXPECT_TRUE(auth->m_refreshOnExpiry);

            connection.SetProperty(DSI_CONN_REFRESH_MODEL, AttributeData::MakeNewAttributeDataFromInt16(-1));
            // -1 is a single action: it refreshes once at the moment it is set, whereas 0 and 1
            // switch the automatic refresh.
            EXPECT_EQ(refreshesAtConnect + 1, auth->m_forcedRefreshes);
            // The three settings made while connected raise one warning between them; the -1
            // before the connect raised none.
            EXPECT_EQ(1, m_listener.m_warnings);
            // -1 is kept as the current model and reads back, although it asked for one refresh
            // and not for a lasting state.
            EXPECT_EQ(-1, connection.GetProperty(DSI_CONN_REFRESH_MODEL)->GetInt16Value());
        }
    }
}
