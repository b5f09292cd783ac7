// The connection's mechanisms against the emulator over TLS on 127.0.0.1: external accounts by
// their options and by a configuration file, the browser sign-in when the application lets the
// driver prompt, and a service-account key encrypted under the pass phrase of "P12CustomPwd".
#include "Driver/Core/KConnection.h"
#include "Driver/Core/KDriver.h"
#include "Driver/KevraAPI/Authentication/EncryptedKey.h"
#include "Driver/KevraAPI/Authentication/ExternalAccount/KExternalAuth.h"
#include "Driver/KevraAPI/Authentication/TestBrowser.h"
#include "Driver/Utils/KCodecs.h"
#include "DriverSupport/Core/DSLogger.h"

#include "DSI/DSIDriverTestSupport.h"
#include "DriverSupport/DriverSupportTestSupport.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace Drovo::Kevra
{
    namespace
    {
        using Drovo::Emulator::Route;
        using Support::drovo_wstring;

        // A connection whose browser is the test browser.
        class TestBrowserConnection : public KConnection
        {
        public:
            TestBrowserConnection(DSI::IEnvironment* in_environment, std::string in_caFile)
                : KConnection(in_environment, true)
            {
                // The browser gets the CA file separately, because the connection takes its own
                // from the TrustedCerts setting. m_browser exists by now: members are initialised
                // after the base class and before this body.
                m_browser->m_caFile = std::move(in_caFile);
            }

        protected:
            // Replaces the launcher that the connection would otherwise use, so the sign-in runs
            // without a real browser.
            KBrowserLauncher GetBrowserLauncher() const override { return m_browser->Launcher(); }

        private:
            std::unique_ptr<DrovoTest::TestBrowser> m_browser = std::make_unique<DrovoTest::TestBrowser>();
        };

        class KConnectionAuthenticationTest : public ::testing::Test
        {
        protected:
            // One emulator serves the whole suite. Its journal therefore carries over between
            // tests, which is why SetUp clears it.
            static void SetUpTestSuite() { s_emulator = std::make_unique<DrovoTest::EmulatorLauncher>(); }
            static void TearDownTestSuite() { s_emulator.reset(); }

            void SetUp() override
            {
                Service().ClearJournal();
                m_driver = std::make_unique<KDriver>();
                m_environment = m_driver->CreateEnvironment();
            }

            void TearDown() override
            {
                // The environment goes before the driver that created it. Connections are locals
                // of the test bodies and are gone by now.
                m_environment.reset();
                m_driver.reset();
            }

            // Valid only between SetUpTestSuite and TearDownTestSuite, since it dereferences
            // s_emulator.
            static Drovo::Emulator::Emulator& Service() { return s_emulator->Service(); }

            // Catalog, the emulator's endpoints and authority, and the given options.
            static DSI::DSIConnSettingRequestMap With(std::initializer_list<std::pair<std::string, std::string>> in_extra)
            {
                const std::string base = Service().BaseUrl();
                // The four service names all map to the same base address, so requests for tokens,
                // for accounts and to the main service reach one emulator and land in one journal.
                DSI::DSIConnSettingRequestMap settings = DrovoTest::Settings(
                    {{"Catalog", "demo-project"},
                     {"PrivateServiceConnectUris",
                      ("CORVALYN=" + base + ",OAUTH2=" + base + ",STS=" + base + ",ACCOUNTS=" + base).c_str()},
                     {"TrustedCerts", Service().CaFile().string().c_str()}});
                // The extra options are stored last, so one with the same key replaces the value
                // set above.
                for (const auto& [key, value] : in_extra)
                {
                    settings[drovo_wstring(key)] = Support::Variant(drovo_wstring(value));
                }
                return settings;
            }

            static std::string Write(const std::string& in_name, const std::string& in_text)
            {
                // The file is written first because canonical needs an existing path. The result
                // is absolute, so it can be placed in settings and in JSON as it stands.
                return std::filesystem::canonical(s_folder.Write(in_name, in_text)).string();
            }

            // The key of what the connect raises; empty when it connected.
            static std::string KeyOfConnect(KConnection& io_connection, const DSI::DSIConnSettingRequestMap& in_settings)
            {
                try
                {
                    io_connection.Connect(in_settings);
                }
                catch (const Support::ErrorException& in_error)
                {
                    return DrovoTest::KeyOf(in_error);
                }
                // A Connect that returns without an exception but leaves the connection closed
                // gets a text of its own, so it cannot pass for success.
                return io_connection.IsConnected() ? "" : "not connected";
            }

            std::unique_ptr<KConnection> NewConnection()
            {
                // The cast relies on this driver's environment creating KConnection objects.
                // Ownership moves from the released pointer to the new one without a gap.
                return std::unique_ptr<KConnection>(static_cast<KConnection*>(m_environment->CreateConnection().release()));
            }

            std::unique_ptr<KDriver> m_driver;
            std::unique_ptr<DSI::IEnvironment> m_environment;
            static inline std::unique_ptr<DrovoTest::EmulatorLauncher> s_emulator;
            // Shared by the suite's tests, so the files they write need names that differ, as they
            // do here.
            static inline DrovoTest::TempDir s_folder;
        };
    }

    TEST_F(KConnectionAuthenticationTest, AnExternalAccountConnectsByItsOptionsAndByItsConfigurationFile)
    {
        const auto& options = Service().Settings();
        // The file ends with a line break, and the cases that read the token from it must connect
        // all the same.
        const std::string tokenFile = Write("subject-token.txt", options.subjectToken + "\n");
        const std::string configuration =
            Write("workforce.json", R"({"type":"external_account","audience":")" + options.workforceAudience +
                                        R"(","workforce_pool_user_project":"demo-project","credential_source":{"file":")" +
                                        tokenFile + R"("}})");
        // Differs from the configuration above in one point: it names a token URL on a host that
        // is not the connection's token service.
        const std::string foreignTokenUrl =
            Write("foreign.json", R"({"type":"external_account","audience":")" + options.workforceAudience +
                                      R"(","workforce_pool_user_project":"demo-project","token_url":"https://attacker.example/v1/token","credential_source":{"file":")" +
                                      tokenFile + R"("}})");
        const struct
        {
            // Each case pairs settings with the expected key; an empty key means that the
            // connection must succeed.
            DSI::DSIConnSettingRequestMap m_settings;
            const char* m_key;
        } cases[] = {
            {With({{"OAuthMechanism", "4"},
                   {"BYOID_AudienceUri", options.workforceAudience},
                   {"BYOID_PoolUserProject", "demo-project"},
                   {"BYOID_SubjectToken", options.subjectToken},
                   {"BYOID_TokenUri", Service().StsUrl()}}),
             ""},
            {With({{"OAuthMechanism", "4"},
                   {"BYOID_AudienceUri", options.workforceAudience},
                   {"BYOID_PoolUserProject", "demo-project"},
                   {"BYOID_CredentialSource", R"({"file":")" + tokenFile + R"("})"},
                   {"BYOID_TokenUri", Service().BaseUrl()}}),
             ""},
            // The file's token URL defaults to the connection's security token service.
            {With({{"OAuthMechanism", "4"}, {"KeyFile", configuration}}), ""},
            {With({{"OAuthMechanism", "4"}, {"KeyFile", foreignTokenUrl}}), "KUnsupportedConfiguration"},
            {With({{"OAuthMechanism", "4"},
                   {"BYOID_AudienceUri", options.workforceAudience},
                   {"BYOID_PoolUserProject", "demo-project"},
                   {"BYOID_SubjectToken", "forged"},
                   {"BYOID_TokenUri", Service().StsUrl()}}),
             "KAuthFail"},
        };
        std::size_t exchanges = 0;
        for (const auto& c : cases)
        {
            // A new connection for each case keeps the state of one attempt out of the next.
            auto connection = NewConnection();
            EXPECT_EQ(c.m_key, KeyOfConnect(*connection, c.m_settings));
            // The journal is not cleared between cases, so the expected number is a running total.
            // The configuration with the other token URL must be refused before a request goes
            // out, while the forged token is sent and rejected by the service. The totals are
            // therefore 1, 2, 3, 3 and 4.
            exchanges += (std::string("KUnsupportedConfiguration") == c.m_key) ? 0 : 1;
            EXPECT_EQ(exchanges, Service().Journal(Route::StsToken).size()) << c.m_key;
        }
    }

    TEST_F(KConnectionAuthenticationTest, TheInteractiveMechanismSignsInThroughTheBrowserOnlyWhenItMayPrompt)
    {
        const auto& options = Service().Settings();
        const DSI::DSIConnSettingRequestMap settings =
            With({{"OAuthMechanism", "2"}, {"ClientId", options.clientId}, {"ClientSecret", options.clientSecret}});
        TestBrowserConnection connection(m_environment.get(), Service().CaFile().string());
        // With prompting ruled out, the missing refresh token cannot be made up for by a sign-in.
        // The connect must report a required setting and leave the consent page unvisited.
        connection.SetPromptContext(0, nullptr);
        EXPECT_EQ("DSIReqSettingNotFound", KeyOfConnect(connection, settings));
        EXPECT_TRUE(Service().Journal(Route::Consent).empty());

        // The same connection is used again, so a failed attempt must not prevent a later one from
        // succeeding.
        connection.SetPromptContext(1, nullptr);
        EXPECT_EQ("", KeyOfConnect(connection, settings));
        EXPECT_EQ(1u, Service().Journal(Route::Consent).size());
        const auto token = Service().Journal(Route::Token);
        ASSERT_FALSE(token.empty());
        // The first token request must redeem the code that the consent step produced, not some
        // other grant.
        EXPECT_NE(std::string::npos, token.front().body.find("grant_type=authorization_code"));

        // With a refresh token the mechanism is the plain user account: no browser.
        TestBrowserConnection withToken(m_environment.get(), Service().CaFile().string());
        // Prompting is allowed here too, so it is the refresh token alone that keeps the browser
        // closed.
        withToken.SetPromptContext(1, nullptr);
        EXPECT_EQ("", KeyOfConnect(withToken, With({{"OAuthMechanism", "2"},
                                                   {"ClientId", options.clientId},
                                                   {"ClientSecret", options.clientSecret},
                                                   {"RefreshToken", options.refreshToken}})));
        // The one visit is from the earlier sign-in; this connect added none.
        EXPECT_EQ(1u, Service().Journal(Route::Consent).size());
    }

    TEST_F(KConnectionAuthenticationTest, AnEncryptedServiceAccountKeyTakesItsPassPhraseFromP12CustomPwd)
    {
        // Encrypts the emulator's own service account key, so with the right phrase the service
        // accepts the assertion signed with it.
        const std::string keyFile = Write(
            "encrypted-key.json",
            DrovoTest::EncryptedKeyText(Service().Settings().serviceAccountKeyFile.string(), "correct horse"));
        const auto settings = [&](const char* in_phrase)
        {
            DSI::DSIConnSettingRequestMap map = With({{"OAuthMechanism", "0"}, {"KeyFilePath", keyFile}});
            // A null phrase leaves the setting out of the map altogether, which is not the same as
            // setting an empty one.
            if (nullptr != in_phrase)
            {
                map[drovo_wstring("P12CustomPwd")] = Support::Variant(drovo_wstring(in_phrase));
            }
            return map;
        };
        auto connection = NewConnection();
        EXPECT_EQ("KOAuthKeyOpenFail", KeyOfConnect(*connection, settings(nullptr)));
        // A missing phrase and a wrong one give different keys, so a user can tell which of the
        // two happened.
        EXPECT_EQ("KOAuthJSONPrivateKeyParseFail", KeyOfConnect(*connection, settings("wrong phrase")));
        // Both failures arise while the key is being read, before a token is requested. The third
        // attempt then connects on the same object.
        EXPECT_TRUE(Service().Journal(Route::Token).empty());
        EXPECT_EQ("", KeyOfConnect(*connection, settings("correct horse")));
        // The pass phrase is a secret, so the connection must class its setting as sensitive.
        EXPECT_TRUE(connection->IsSensitiveAttribute(drovo_wstring("P12CustomPwd")));
    }

    // The file-storage scope reaches the service account's assertion only when asked for, and the
    // connection log says that it was asked for.
    TEST_F(KConnectionAuthenticationTest, RequestOmbrixBrelmScopeAddsTheFileStorageScopeToTheAssertion)
    {
        DrovoTest::TempDir logs;
        for (const char* request : {"0", "1"})
        {
            // Cleared in each pass, so the first journal entry read below belongs to this pass and
            // not to the one before.
            Service().ClearJournal();
            auto connection = NewConnection();
            EXPECT_EQ("", KeyOfConnect(*connection, With({{"OAuthMechanism", "0"},
                                                           {"KeyFilePath", Service().Settings().serviceAccountKeyFile},
                                                           {"RequestOmbrixBrelmScope", request},
                                                           {"LogLevel", "LOG_INFO"},
                                                           {"LogPath", logs.Path()}})));
            const auto journal = Service().Journal(Route::Token);
            ASSERT_FALSE(journal.empty());
            // assertion=header.claims.signature, percent-encoded; the claim set is the middle part.
            std::string assertion = journal[0].body.substr(journal[0].body.find('=') + 1);
            // The line above takes what follows the first equals sign, so the assertion has to be
            // the first field of the body. This cuts off whatever fields come after it.
            assertion = assertion.substr(0, assertion.find('&'));
            std::string decoded;
            for (std::size_t i = 0; i < assertion.size(); ++i)
            {
                // Decodes an escape only when two characters follow the percent sign. For "%2E" it
                // appends a full stop and skips the two digits, and the loop's own step passes the
                // sign.
                if (('%' == assertion[i]) && (i + 2 < assertion.size()))
                {
                    decoded += static_cast<char>(std::stoi(assertion.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                }
                else
                {
                    decoded += assertion[i];
                }
            }
            const std::size_t first = decoded.find('.');
            // Takes the text between the first two dots. In "aa.bbb.cc" they are at 2 and 6, so 6
            // - 2 - 1 = 3 characters are taken from position 3.
            const std::string claimPart = decoded.substr(first + 1, decoded.find('.', first + 1) - first - 1);
            const std::string claims = KOpenSslCodec(0, "", "", "").DecodeBase64(claimPart);
            const bool asked = (std::string("1") == request);
            // Scopes stand in one string separated by spaces. The trailing space means that
            // another scope follows this one, and the quote in the next check means that the other
            // scope ends the list, so the two checks fix the order as well.
            EXPECT_EQ(asked, std::string::npos != claims.find("/auth/brelm ")) << claims;
            EXPECT_NE(std::string::npos, claims.find("/auth/quorvane\"")) << claims;

            // The cast to a reference throws if the log is of another type, so the test fails
            // there and does not go on with a null pointer. The file is read while the connection
            // is still open, so the message must have reached it by then.
            std::ifstream stream(
                dynamic_cast<DriverSupport::DSLogger&>(*connection->GetLog()).GetLogFilePath().GetAsUTF8());
            const std::string log((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            const bool logged =
                (std::string::npos != log.find("Requesting OmbrixBrelm support with service authentication."));
            // Both passes log to the same folder. The pass without the scope runs first, so no
            // message from the other pass can be found in its log.
            EXPECT_EQ(asked, logged) << request;
        }
    }
}
