// The Corvalyn driver object: its properties, its one driver-wide setting, its environments and the
// log lines of a connect.
#include "Driver/Core/KDriver.h"
#include "Driver/Core/KConnection.h"

#include "DSI/DSITestSupport.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "Driver/Utils/DriverUtils.h"
#include "Driver/Utils/KMessages.h"
#include "Driver/Utils/Factories/KFactories.h"
#include "DriverSupport/Core/DSLogger.h"
#include "DriverSupport/DriverSupportTestSupport.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "TestSupport/MachineKey.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace Drovo::Kevra
{
    namespace
    {
        using Support::drovo_wstring;

        // Each property is read through a typed getter, so the test pins the width each value is
        // published with (16-bit for the encodings and the cursor switch, 32-bit unsigned for the
        // column description) as well as the value itself.
        TEST(KDriverTest, PublishesItsNameVersionEncodingsAndSwitches)
        {
            KDriver driver;
            EXPECT_EQ(DRIVER_VERSION, driver.GetProperty(DSI::DSI_DRIVER_DRIVER_VER)->GetWStringValue()->GetAsUTF8());
            EXPECT_EQ(0, driver.GetProperty(DSI::DSI_DRIVER_DEFAULT_CHAR_ENCODING)->GetInt16Value());
            EXPECT_EQ(1, driver.GetProperty(DSI::DSI_DRIVER_DEFAULT_WCHAR_ENCODING)->GetInt16Value());
            EXPECT_EQ(1, driver.GetProperty(DSI::DSI_DRIVER_CURSOR_SETUP)->GetInt16Value());
            EXPECT_TRUE(driver.KeepTimestampStringFractionZero());
            EXPECT_TRUE(driver.KeepTimeStringFractionZero());
            EXPECT_EQ(0u, driver.GetProperty(DSI::DSI_DRIVER_COLUMN_DESCRIPTION)->GetUInt32Value());
            // The cast gives null for a null pointer and also for any semantics object that is not
            // a KSemantics, so one check covers both that an object is made and that it is the
            // driver's own kind.
            EXPECT_NE(nullptr, dynamic_cast<KSemantics*>(driver.CreateODBCSemantics().Get()));
            EXPECT_NE(nullptr, driver.GetDriverLog());
        }

        // The body is empty because the test keeps no state of its own. The class gives TEST_F a
        // suite name and brings in SetProduct from ProductSettingsTest.
        class KDriverProductTest : public DrovoTest::ProductSettingsTest
        {
        };

        // Before: the messages kept the SDK's vendor whatever the packaging named.
        TEST_F(KDriverProductTest, TheMessagesCarryTheVendorThePackagingNames)
        {
            // Each call builds a new driver and loads the message through it, so the second check
            // sees the product settings as they stand after SetProduct. A driver shared by both
            // checks would not show whether a newly built one picks up the vendor.
            const auto text = []
            {
                KDriver driver;
                drovo_wstring message;
                std::int32_t code = 0;
                driver.GetMessageSource()->LoadMessage("en-US", drovo_wstring(u"KAuthFailGeneral"), K_COMPONENT_ID,
                                                       message, code);
                return message.GetAsUTF8();
            };
            // Comparing the find result with 0 demands the vendor as a prefix: a text with
            // "[Drovo]" further in gives a larger position, and one without it gives npos. The
            // streamed text() runs only when the check fails, so a passing check builds a single
            // driver.
            EXPECT_EQ(0u, text().find("[Drovo]")) << text();
            SetProduct({{"vendor-name", "Acme"}});
            EXPECT_EQ(0u, text().find("[Acme]")) << text();
        }

        TEST(KDriverTest, MaxThreadsLimitsTheFetcherPools)
        {
            // A null setting means MaxThreads is not set at all, which must give the default limit
            // of 8. With "3" the limit must follow the setting and read back as 3.
            const std::pair<const char*, std::int32_t> cases[] = {{nullptr, 8}, {"3", 3}, {"", 8}};
            for (const auto& [setting, limit] : cases)
            {
                // The settings must be in place before the driver is constructed, because the
                // constructor is what reads MaxThreads. Being declared first, they also outlive
                // the driver, and each round starts with a new scope, so the "3" of one case does
                // not carry over to the next.
                DSI::TestSupport::ScopedSettings settings;
                if (nullptr != setting)
                {
                    settings.Set("MaxThreads", setting);
                }
                KDriver driver;
                // The limit is read from the driver-wide setting and not from the driver object,
                // so this shows that constructing a driver updates the shared value, including
                // back to 8 after the case that set 3.
                EXPECT_EQ(limit, GetDriverSetting(MAX_THREADS).GetValue().GetInt32Value())
                    << (setting ? setting : "none");
            }
            // Two ways for the conversion to fail, each with its own message key: text that is no
            // number, and a number out of range. 40000 would fit the 32-bit value the limit is
            // read back as, so the accepted range is narrower than that type.
            for (const auto& [setting, key] :
                 {std::pair{"letters", "StrToNumConvFailed"}, std::pair{"40000", "StrToNumConvFailedOverflow"}})
            {
                DSI::TestSupport::ScopedSettings settings({{"MaxThreads", setting}});
                // Only the constructor runs inside the check, so a bad MaxThreads must stop the
                // driver from being built and not wait until a fetcher pool is needed.
                EXPECT_DS_ERROR(KDriver(), key);
            }
        }

        TEST(KDriverTest, EnvironmentsGiveTheirOdbcBehaviourToTheirConnections)
        {
            KDriver driver;
            // Version 2 must give the older behaviour and both 3 and 380 (ODBC 3.80) the newer
            // one. The 380 case would catch a driver that tests for equality with 3.
            for (const auto& [version, isOdbc3] : {std::pair{2, false}, std::pair{3, true}, std::pair{380, true}})
            {
                // Every version gets its own environment, and the version is set before the
                // connection is created. The flag is then read without any connect, so the
                // connection must have it from its environment by the time CreateConnection
                // returns. The connection is declared after the environment and so is destroyed
                // before it.
                Support::AutoPtr<DSI::IEnvironment> environment = driver.CreateEnvironment();
                environment->SetProperty(DSI::DSI_ENV_ODBC_VERSION,
                                         Support::AttributeData::MakeNewAttributeDataFromInt32(version));
                Support::AutoPtr<DSI::IConnection> connection = environment->CreateConnection();
                EXPECT_EQ(isOdbc3, static_cast<KConnection*>(connection.Get())->GetConnectionSettings().m_isOdbc3)
                    << version;
                // The connection's type services are the driver's, with the connection as flag source.
                auto* converters = dynamic_cast<KSqlConverterFactory*>(connection->GetSqlConverterFactory());
                // A fatal check, because the next statement calls through this pointer. A factory
                // of another type would otherwise end in a null dereference instead of a readable
                // failure.
                ASSERT_NE(nullptr, converters);
                // The connection has to be cast to the flags interface before comparing: an object
                // with several base classes can have a different address for each of them, so the
                // two sides are only comparable as pointers to the same interface.
                EXPECT_EQ(dynamic_cast<Support::IConversionFlagsSource*>(connection.Get()),
                          converters->GetConversionFlagsSource());
                EXPECT_NE(nullptr, dynamic_cast<KSqlDataFactory*>(connection->GetSqlDataFactory()));
            }
        }

        TEST(KDriverTest, AConnectLogsTheHostApplicationToItsConnectionLog)
        {
            // Declared first so that it is destroyed last: the connection, whose log file lies in
            // this folder, is gone before the folder object is.
            DrovoTest::TempDir folder;
            KDriver driver;
            Support::AutoPtr<DSI::IEnvironment> environment = driver.CreateEnvironment();
            Support::AutoPtr<DSI::IConnection> connection = environment->CreateConnection();
            // Runs the same connect at a chosen log level. The key file's private key is just the
            // text "none", and the connect is expected to throw; what matters is what has been
            // logged by then. Only the level differs between the two calls, so a difference in the
            // log comes from it.
            const auto connect = [&](const char* in_level)
            {
                EXPECT_THROW(
                    connection->Connect(DrovoTest::Settings(
                        {{"Catalog", "c"},
                         {"OAuthMechanism", "0"},
                         {"KeyFile",
                          R"({"type":"service_account","private_key":"none","private_key_id":"1","client_email":"a@b.example"})"},
                         {"ActivityId", "activity-7"},
                         {"LogLevel", in_level},
                         {"LogPath", folder.Path().c_str()}})),
                    Support::ErrorException);
            };
            connect("LOG_ERROR");
            // The path is asked for after the first connect, since LogPath reaches the connection
            // with that connect's settings. It is kept for the second connect too, so the test
            // relies on both writing to the same file. The cast to a reference throws
            // std::bad_cast if the log is not a DSLogger.
            const std::string path =
                dynamic_cast<DriverSupport::DSLogger&>(*connection->GetLog()).GetLogFilePath().GetAsUTF8();
            // Opens the file anew on each call, so every check sees what has been written up to
            // that moment. A file that cannot be opened reads as empty text.
            const auto content = [&path]
            {
                std::ifstream stream(path);
                return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
            };
            // At LOG_ERROR the line about the host application must be missing, and after the
            // LOG_WARNING connect below it must be there. Together the two checks fix the level at
            // which it is logged. The order matters because the file is read whole: once the line
            // is written, a check for its absence would fail.
            EXPECT_EQ(std::string::npos, content().find(" loaded the 64-bit driver."));
            connect("LOG_WARNING");
            EXPECT_NE(std::string::npos, content().find(" loaded the 64-bit driver.")) << content();
            // A file log never carries the activity id.
            EXPECT_EQ(std::string::npos, content().find("activity-7"));
        }

        // Each secret in the settings is a distinctive text that would hardly turn up in a log by
        // chance, so a plain search for it is enough to find a leak. The connect fails, and the
        // log is read afterwards with whatever the attempt wrote.
        TEST(KDriverTest, SecretsNeverReachTheConnectionLog)
        {
            DrovoTest::TempDir folder;
            KDriver driver;
            Support::AutoPtr<DSI::IEnvironment> environment = driver.CreateEnvironment();
            Support::AutoPtr<DSI::IConnection> connection = environment->CreateConnection();
            EXPECT_THROW(connection->Connect(DrovoTest::Settings({{"Catalog", "c"},
                                                                  {"OAuthMechanism", "1"},
                                                                  {"ClientId", "id-4a1f"},
                                                                  {"ClientSecret", "secret-9c2e"},
                                                                  {"RefreshToken", "token-77d0"},
                                                                  {"ProxyHost", "proxy.example"},
                                                                  {"ProxyPort", "3128"},
                                                                  {"ProxyUid", "user"},
                                                                  {"ProxyPwd", "proxypwd-51b3"},
                                                                  {"Auth_AccessToken", "access-e8a6"},
                                                                  {"LogLevel", "LOG_TRACE"},
                                                                  {"LogPath", folder.Path().c_str()}})),
                         Support::ErrorException);
            std::ifstream stream(
                dynamic_cast<DriverSupport::DSLogger&>(*connection->GetLog()).GetLogFilePath().GetAsUTF8());
            const std::string log((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            // This has to hold before the searches below mean anything: an empty or missing log
            // would contain no secret either. The line proves that the settings were logged, with
            // the value replaced by asterisks. It is fatal for that reason.
            ASSERT_NE(std::string::npos, log.find("Reading setting: ClientSecret (18) Value: ***")) << log;
            // The client id is held to the same rule as the passwords and tokens, although it only
            // identifies the client.
            for (const char* secret : {"id-4a1f", "secret-9c2e", "token-77d0", "proxypwd-51b3", "access-e8a6"})
            {
                EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
            }
            // The counterpart of the loop above: the proxy host is not a secret and must stay
            // readable, so masking every setting alike would fail here.
            EXPECT_NE(std::string::npos, log.find("proxy.example"));
        }
        // The "_Enc" twins a data source stores, sealed under key files of the test's own: the
        // user's, and the machine's (the connection's codec seals for every user of the machine),
        // which an ordinary account could not make through the driver.
        class KStoredSecretTest : public ::testing::Test
        {
        protected:
            // Both variables are set before the environment and the connection are created, so
            // that the connection's codec finds the test's key files and not those of the account
            // running the test. The driver is a member and is already constructed when SetUp runs.
            void SetUp() override
            {
                ::setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
                ::setenv("DROVO_MACHINE_KEY_FILE", DrovoTest::MakeMachineKey(m_folder.Path("etc/secret.key")).c_str(), 1);
                m_environment = m_driver.CreateEnvironment();
                // The environment hands out a DSI::IConnection. release() gives up the first
                // owner's hold and the unique_ptr takes over, so there is one owner at any time.
                // The static_cast is unchecked and relies on this driver's environments making
                // KConnection objects.
                m_connection.reset(static_cast<KConnection*>(m_environment->CreateConnection().release()));
            }
            void TearDown() override
            {
                // The connection goes first, while the variables that point to its key files are
                // still set and while the environment and the driver it came from still exist.
                m_connection.reset();
                ::unsetenv("XDG_CONFIG_HOME");
                ::unsetenv("DROVO_MACHINE_KEY_FILE");
            }

            // A fresh connection: the set-up reads the secrets a connect left in the property map,
            // which only a connect of the driver manager clears first.
            void RenewConnection()
            {
                // The new connection is created before reset destroys the old one, so both exist
                // for a moment. The environment stays the same.
                m_connection.reset(static_cast<KConnection*>(m_environment->CreateConnection().release()));
            }

            // The order of these members matters: they are destroyed from the last to the first,
            // so the connection goes before its environment, the environment before the driver,
            // and the folder with the key files after all of them.
            DrovoTest::TempDir m_folder;
            KDriver m_driver;
            Support::AutoPtr<DSI::IEnvironment> m_environment;
            std::unique_ptr<KConnection> m_connection;
        };

        // HandleSensitiveSetting gets the plain value by reference and changes it in place. With
        // ProxyPwd empty, the twin is decoded to "proxy-secret"; with ProxyPwd "given", the twin
        // is ignored and the value stays. RefreshToken has no twin in the section, so it stays
        // empty and nothing is reported.
        TEST_F(KStoredSecretTest, ADataSourceSecretIsDecodedOnlyWhenItsPlainValueIsEmpty)
        {
            // Sealed with the codec of the same connection that is later handed to
            // HandleSensitiveSetting, so both directions work with the same key files.
            const std::string stored = m_connection->GetCodec()->Encode("proxy-secret");
            ASSERT_NE(std::string::npos, stored.find("MkkagtwcUbsn"));
            KSemantics semantics;
            const Support::ConnSettingMap section{
                {drovo_wstring("ProxyPwd_Enc"), Support::Variant(drovo_wstring(stored))},
                {drovo_wstring("ClientId_Enc"), Support::Variant(drovo_wstring(""))}};
            struct Case
            {
                const char* m_key;
                const char* m_value;
                const char* m_expected;
            };
            for (const Case& c : {Case{"ProxyPwd", "", "proxy-secret"}, Case{"ProxyPwd", "given", "given"},
                                  Case{"ClientId", "", ""}, Case{"RefreshToken", "", ""}})
            {
                drovo_wstring value(c.m_value);
                semantics.HandleSensitiveSetting(m_connection.get(), drovo_wstring(c.m_key), value, section);
                EXPECT_EQ(c.m_expected, value.GetAsUTF8()) << c.m_key << "=" << c.m_value;
            }
        }

        // Before: a KeyFile_Enc or BYOID_SubjectToken_Enc without its plain setting was never read:
        // the connect asked for KeyFilePath or BYOID_SubjectToken instead.
        TEST_F(KStoredSecretTest, ASealedKeyTextOrSubjectTokenStandsInForItsPlainSetting)
        {
            const std::string key = m_connection->GetCodec()->Encode(
                R"({"type":"service_account","private_key":"none","private_key_id":"1",)"
                R"("client_email":"a@b.example"})");
            const std::string subjectToken = m_connection->GetCodec()->Encode("subject-token-5e1d");
            // Each case holds everything its mechanism needs, except that the one secret is
            // present only as a twin: the key text for mechanism 0, the subject token for
            // mechanism 4. The plain setting is left out altogether, not given as empty.
            const DSI::DSIConnSettingRequestMap cases[] = {
                DrovoTest::Settings({{"Catalog", "c"}, {"OAuthMechanism", "0"}, {"KeyFile_Enc", key.c_str()}}),
                DrovoTest::Settings(
                    {{"Catalog", "c"},
                     {"OAuthMechanism", "4"},
                     {"BYOID_AudienceUri", "//iam.ombrixapis.com/locations/global/workforcePools/p/providers/q"},
                     {"BYOID_PoolUserProject", "p"},
                     {"BYOID_SubjectToken_Enc", subjectToken.c_str()}}),
            };
            for (const DSI::DSIConnSettingRequestMap& settings : cases)
            {
                DSI::DSIConnSettingResponseMap responses;
                m_connection->VerifyConnSettings(settings, responses);
                // A response marked as required is how the verification asks for a missing
                // setting. None may be left here, whatever its name, because the twin has to count
                // as the secret given.
                for (const auto& [name, setting] : responses)
                {
                    EXPECT_FALSE(setting.IsRequired()) << name.GetAsUTF8() << " is asked for";
                }
                // The set-up has to decode the twin to build the authenticator. It does not reject
                // the private key "none", so reaching this point needs no usable key.
                EXPECT_NO_THROW(m_connection->SetupConnection(settings));
                EXPECT_NE(nullptr, m_connection->GetAuthenticator());
            }
        }

        TEST_F(KStoredSecretTest, TheSetUpDecodesAStoredProxyPassword)
        {
            const std::string stored = m_connection->GetCodec()->Encode("proxy-secret");
            m_connection->SetupConnection(DrovoTest::Settings(
                {{"Catalog", "c"},
                 {"OAuthMechanism", "0"},
                 {"KeyFile",
                  R"({"type":"service_account","private_key":"none","private_key_id":"1","client_email":"a@b.example"})"},
                 {"ProxyHost", "proxy.example"},
                 {"ProxyPort", "3128"},
                 {"ProxyUid", "user"},
                 {"ProxyPwd_Enc", stored.c_str()}}));
            // A fatal check, because the password is read through this pointer next. ProxyHost is
            // what makes the set-up build a proxy, and the twin is the only source of its password
            // here.
            ASSERT_NE(nullptr, m_connection->GetConnectionSettings().m_proxy);
            EXPECT_EQ("proxy-secret", m_connection->GetConnectionSettings().m_proxy->GetPassword());
        }

        // Before: a damaged sealed value that a connection string carried (as applications keep the
        // prompt's output string) answered the codec's bare "(2006) Hexadecimal text contains the
        // invalid character 'z'.", while the same value in odbc.ini answered 10706 naming its key;
        // a damaged external-account or client twin was even taken for an absent one. Then a
        // damaged KeyFile_Enc or BYOID_SubjectToken_Enc without its plain setting still asked for
        // KeyFilePath or BYOID_SubjectToken (1403), as did any twin the set-up had no pair for.
        TEST_F(KStoredSecretTest, ADamagedSealedValueIsNamedWhetherOdbcIniOrTheConnectionStringHoldsIt)
        {
            std::string flipped = m_connection->GetCodec()->Encode("/keys/account.json");
            // Exactly one character changes, and it always does: a '0' becomes '1', anything else
            // becomes '0'. The text keeps its length and is still hexadecimal, so it gets past the
            // reading of the digits and must be refused for its content.
            flipped[4] = ('0' == flipped[4]) ? '1' : '0';
            struct Case
            {
                const char* m_key;
                const char* m_mechanism;
                // A setting the case goes without, so that the twin is all there is.
                const char* m_absent;
            };
            // Not hexadecimal, a changed sealed value, hexadecimal of odd length, hexadecimal that
            // was never sealed.
            for (const std::string& damaged : {std::string("zz"), flipped, std::string("abc"), std::string("0123abcd")})
            {
                // Every damaged value is tried with every secret, under a mechanism that uses that
                // secret. KeyFilePath appears under both 0 and 4 because both read it. The last
                // two cases drop KeyFilePath, which could otherwise serve in place of the secret
                // under test.
                for (const Case& c :
                     {Case{"KeyFilePath", "0", nullptr}, Case{"KeyFilePath", "4", nullptr},
                      Case{"ProxyPwd", "0", nullptr}, Case{"ClientId", "1", nullptr},
                      Case{"RefreshToken", "1", nullptr}, Case{"ClientSecret", "1", nullptr},
                      Case{"KeyFile", "0", "KeyFilePath"}, Case{"BYOID_SubjectToken", "4", "KeyFilePath"}})
                {
                    const std::string twin = std::string(c.m_key) + "_Enc";
                    SCOPED_TRACE(twin + "=" + damaged + " with mechanism " + c.m_mechanism);
                    // Runs a call that must fail and checks the error: its key, its state, and its
                    // parameters, where the first is the twin's name and the last is the reason. A
                    // call that returns normally is recorded as a failure.
                    const auto unreadable = [&](const std::function<void()>& in_call)
                    {
                        try
                        {
                            in_call();
                            ADD_FAILURE() << "no error";
                        }
                        catch (const Support::ErrorException& in_error)
                        {
                            // Hexadecimal that was never sealed is opened with the user's key,
                            // which the test has not made: the twin is named with the key file
                            // that is missing and what mends it, as for any unusable key file.
                            const bool keyMissing = ("0123abcd" == damaged);
                            EXPECT_EQ(keyMissing ? "KStoredSecretKeyFileUnusable" : "KStoredSecretUnreadable",
                                      DrovoTest::KeyOf(in_error));
                            EXPECT_EQ(Support::DIAG_GENERAL_ERROR, in_error.GetDiagState());
                            const std::vector<std::string> parameters = DrovoTest::ParametersOf(in_error);
                            // A fatal check inside a lambda leaves only the lambda, so the loops
                            // go on with the next case. It guards the indexed access to the
                            // parameters below.
                            ASSERT_EQ(keyMissing ? 3u : 2u, parameters.size());
                            EXPECT_EQ(twin, parameters[0]);
                            const std::string& reason = parameters.back();
                            // The reason may describe what is wrong but must not quote the stored
                            // text, since the message can end up in logs or on a screen.
                            EXPECT_EQ(std::string::npos, reason.find(damaged));
                            if (keyMissing)
                            {
                                // rfind with position 0 looks for a match only at the very start,
                                // so this is a test for a prefix. The text after it is left open.
                                EXPECT_EQ(0u, reason.rfind("it does not exist. ", 0)) << reason;
                            }
                            else
                            {
                                // The codec's reason without its own "[vendor][component] (code)".
                                EXPECT_NE('[', reason.front()) << reason;
                                EXPECT_NE('(', reason.front()) << reason;
                            }
                        }
                    };
                    // odbc.ini: loading the entry leaves the plain value empty beside the twin,
                    // which the set-up names where it uses the secret.
                    const Support::ConnSettingMap section{
                        {drovo_wstring(twin), Support::Variant(drovo_wstring(damaged))}};
                    drovo_wstring loaded;
                    EXPECT_NO_THROW(KSemantics().HandleSensitiveSetting(m_connection.get(), drovo_wstring(c.m_key),
                                                                        loaded, section));
                    EXPECT_TRUE(loaded.IsEmpty()) << loaded.GetAsUTF8();
                    // The connection string, or odbc.ini without the plain setting: the twin reaches
                    // the connection as it is, first to see what the connect still needs, then to
                    // set it up.
                    DSI::DSIConnSettingRequestMap settings = DrovoTest::Settings(
                        {{"Catalog", "c"},
                         {"OAuthMechanism", c.m_mechanism},
                         {"ProxyHost", "proxy.example"},
                         {"ProxyPort", "3128"},
                         {"ProxyUid", "user"},
                         {"ProxyPwd", "p"},
                         {"ClientId", "i"},
                         {"ClientSecret", "s"},
                         {"RefreshToken", "r"},
                         {"KeyFilePath", "/k"},
                         {"BYOID_AudienceUri", "//iam.ombrixapis.com/locations/global/workforcePools/p/providers/q"},
                         {"BYOID_PoolUserProject", "p"},
                         {"BYOID_SubjectToken", "t"},
                         {c.m_key, ""},
                         {twin.c_str(), damaged.c_str()}});
                    // The settings above list every secret with a usable value and then the case's
                    // own key again with an empty one, so the case depends on the later entry
                    // winning: for ProxyPwd, "" has to replace "p". Removing the absent setting
                    // then closes the last other way to supply the secret.
                    if (nullptr != c.m_absent)
                    {
                        settings.erase(drovo_wstring(c.m_absent));
                    }
                    // The order of the two passes matters. The second one erases the plain key
                    // from the same map, so running it first would leave no empty plain setting
                    // for the other pass to test.
                    for (const bool withPlainKey : {true, false})
                    {
                        SCOPED_TRACE(withPlainKey ? "an empty plain setting" : "no plain setting");
                        RenewConnection();
                        if (!withPlainKey)
                        {
                            settings.erase(drovo_wstring(c.m_key));
                        }
                        // The verification counts the twin as the secret given; the set-up reads it.
                        DSI::DSIConnSettingResponseMap responses;
                        m_connection->VerifyConnSettings(settings, responses);
                        for (const auto& [key, setting] : responses)
                        {
                            // Only the case's own key and the setting it goes without are looked
                            // at; requests for anything else are not judged here. The null test
                            // has to come before the comparison, as most cases have no absent
                            // setting.
                            EXPECT_FALSE(setting.IsRequired() &&
                                         ((key.GetAsUTF8() == c.m_key) ||
                                          ((nullptr != c.m_absent) && (key.GetAsUTF8() == c.m_absent))))
                                << key.GetAsUTF8() << " is asked for";
                        }
                        // The error is expected from the set-up alone. The verification before it
                        // runs outside this check, so an exception there would fail the test.
                        unreadable([&] { m_connection->SetupConnection(settings); });
                    }
                }
            }
        }

        // Before: every sealed twin that stood in for its secret was decoded at set-up (and every
        // one of the entry's secrets as the entry was loaded), used or not: a stale ProxyPwd_Enc
        // without ProxyHost, a subject token's twin on a service-account connection, or a twin of
        // a key no setting has refused the connect with 10706.
        struct SealedUseCase
        {
            // The full key with its "_Enc" ending. The test cuts the ending off to get the plain
            // key, so a name without it would give a wrong key.
            const char* m_twin;
            // Selects which credentials the test fills in: "0" a service-account key text, "1" a
            // client id, client secret and refresh token, and any other value the external-account
            // settings.
            const char* m_mechanism;
            // 0: no proxy; 1: ProxyHost without ProxyUid; 2: ProxyHost with ProxyUid.
            int m_proxy;
            // A setting the case goes without, so that the twin is all there is.
            const char* m_absent;
            // The expected outcome: true when the set-up must fail and name the twin, false when
            // it must succeed without touching it.
            bool m_used;
        };

        TEST_F(KStoredSecretTest, OnlyTheSealedValuesTheConnectionUsesAreDecoded)
        {
            const char* const keyText =
                R"({"type":"service_account","private_key":"none","private_key_id":"1","client_email":"a@b.example"})";
            // The same twin appears on both sides of the table, so the outcome depends on the rest
            // of the connection. KeyFilePath_Enc with mechanism 0 is unused while KeyFile is given
            // and used once KeyFile is taken away; ProxyPwd_Enc counts only with both a proxy host
            // and a user; P12CustomPwd_Enc only with mechanism 0.
            const SealedUseCase cases[] = {
                {"ProxyPwd_Enc", "0", 0, nullptr, false},
                {"ProxyPwd_Enc", "1", 1, nullptr, false},
                {"BYOID_SubjectToken_Enc", "0", 0, nullptr, false},
                {"BYOID_SubjectToken_Enc", "1", 2, nullptr, false},
                {"RefreshToken_Enc", "0", 0, nullptr, false},
                {"ClientId_Enc", "4", 0, nullptr, false},
                {"ClientSecret_Enc", "0", 0, nullptr, false},
                {"KeyFilePath_Enc", "1", 0, nullptr, false},
                {"KeyFilePath_Enc", "0", 0, nullptr, false},
                {"KeyFile_Enc", "1", 0, nullptr, false},
                {"P12CustomPwd_Enc", "1", 0, nullptr, false},
                {"P12CustomPwd_Enc", "4", 0, nullptr, false},
                {"Auth_AccessToken_Enc", "0", 0, nullptr, false},
                {"Bogus_Enc", "0", 2, nullptr, false},
                {"Bogus_Enc", "1", 0, nullptr, false},
                {"Description_Enc", "4", 0, nullptr, false},
                {"ProxyPwd_Enc", "0", 2, nullptr, true},
                {"ProxyPwd_Enc", "4", 2, nullptr, true},
                {"KeyFile_Enc", "0", 0, nullptr, true},
                {"KeyFilePath_Enc", "0", 0, "KeyFile", true},
                {"P12CustomPwd_Enc", "0", 1, nullptr, true},
                {"ClientId_Enc", "1", 0, nullptr, true},
                {"ClientSecret_Enc", "1", 0, nullptr, true},
                {"RefreshToken_Enc", "1", 2, nullptr, true},
                {"KeyFilePath_Enc", "4", 0, nullptr, true},
                {"BYOID_SubjectToken_Enc", "4", 0, nullptr, true},
            };
            for (const SealedUseCase& c : cases)
            {
                const std::string twin = c.m_twin;
                // Drops the four characters of "_Enc": "ProxyPwd_Enc" has 12 characters, and the
                // first 8 give "ProxyPwd".
                const std::string plainKey = twin.substr(0, twin.size() - 4);
                SCOPED_TRACE(twin + " with mechanism " + c.m_mechanism + ", proxy " + std::to_string(c.m_proxy));
                // "zz" is not hexadecimal, so any attempt to decode the twin fails. A set-up that
                // succeeds therefore shows that the twin was left alone.
                DSI::DSIConnSettingRequestMap settings = DrovoTest::Settings({{"Catalog", "c"},
                                                                              {"OAuthMechanism", c.m_mechanism},
                                                                              {twin.c_str(), "zz"}});
                const auto set = [&settings](const char* in_key, const char* in_value)
                { settings.insert_or_assign(drovo_wstring(in_key), Support::Variant(drovo_wstring(in_value))); };
                // The mechanism is a plain character pointer, so one side is made a std::string to
                // compare the text and not the addresses.
                if (std::string("0") == c.m_mechanism)
                {
                    set("KeyFile", keyText);
                }
                else if (std::string("1") == c.m_mechanism)
                {
                    set("ClientId", "i");
                    set("ClientSecret", "s");
                    set("RefreshToken", "r");
                }
                else
                {
                    set("BYOID_AudienceUri", "//iam.ombrixapis.com/locations/global/workforcePools/p/providers/q");
                    set("BYOID_PoolUserProject", "p");
                    set("BYOID_SubjectToken", "t");
                }
                // The levels build on each other: 2 passes both tests and gets host, port, user
                // and password, while 1 stops after host and port.
                if (c.m_proxy > 0)
                {
                    set("ProxyHost", "proxy.example");
                    set("ProxyPort", "3128");
                }
                if (c.m_proxy > 1)
                {
                    set("ProxyUid", "user");
                    set("ProxyPwd", "p");
                }
                // This has to come after the blocks above, which fill in the plain settings. For
                // ClientId_Enc with mechanism 1 they have just set ClientId to "i", and that value
                // would hide the twin. Where the plain key was never set, erasing does nothing.
                settings.erase(drovo_wstring(plainKey));
                if (nullptr != c.m_absent)
                {
                    settings.erase(drovo_wstring(c.m_absent));
                }
                // The connection string, and odbc.ini, whose loading leaves an empty plain value.
                for (const bool withPlainKey : {false, true})
                {
                    SCOPED_TRACE(withPlainKey ? "an empty plain setting" : "no plain setting");
                    RenewConnection();
                    if (withPlainKey)
                    {
                        const Support::ConnSettingMap section{{drovo_wstring(twin), Support::Variant(drovo_wstring("zz"))}};
                        drovo_wstring loaded;
                        EXPECT_NO_THROW(KSemantics().HandleSensitiveSetting(m_connection.get(), drovo_wstring(plainKey),
                                                                            loaded, section));
                        set(plainKey.c_str(), loaded.GetAsUTF8().c_str());
                    }
                    DSI::DSIConnSettingResponseMap responses;
                    // The verification must get through even when the twin is in use and
                    // unreadable. It only notes that the secret is there; naming the damaged value
                    // is left to the set-up.
                    EXPECT_NO_THROW(m_connection->VerifyConnSettings(settings, responses));
                    try
                    {
                        m_connection->SetupConnection(settings);
                        // Reached only when the set-up returned, so a case marked as used fails
                        // here. The exception path below makes the opposite check, and every case
                        // is judged by exactly one of the two.
                        EXPECT_FALSE(c.m_used) << "an unreadable twin in use was not named";
                        EXPECT_NE(nullptr, m_connection->GetAuthenticator());
                    }
                    catch (const Support::ErrorException& in_error)
                    {
                        EXPECT_TRUE(c.m_used) << DrovoTest::KeyOf(in_error);
                        EXPECT_EQ("KStoredSecretUnreadable", DrovoTest::KeyOf(in_error));
                        const std::vector<std::string> parameters = DrovoTest::ParametersOf(in_error);
                        // The first parameter is read next, so an error without parameters has to
                        // stop the test here.
                        ASSERT_FALSE(parameters.empty());
                        EXPECT_EQ(twin, parameters[0]);
                    }
                }
            }
        }
    }
}
