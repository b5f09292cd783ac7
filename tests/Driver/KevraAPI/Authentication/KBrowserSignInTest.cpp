// The browser sign-in against the emulator's sign-in page and token endpoint over TLS on
// 127.0.0.1, with a test browser (libcurl) that follows the consent page's redirect to the
// loopback listener.
#include "Driver/KevraAPI/Authentication/KBrowserSignIn.h"
#include "Driver/KevraAPI/Authentication/TestBrowser.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/RestClientFixture.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"

#include "Emulator/Emulator.h"
#include <gtest/gtest.h>

namespace Drovo::Kevra::Test
{
    namespace
    {
        using namespace std::chrono_literals;
        using Authentication::UserAccount::KInteractiveUserAuth;
        using Drovo::Emulator::Route;

        using DrovoTest::TestBrowser;

        std::string QueryValue(const std::string& in_url, const std::string& in_name)
        {
            // The leading '&' makes the whole name match, so "state" is not found inside a longer
            // name such as "xstate".
            const std::string key = "&" + in_name + "=";
            // The added '&' lets the first parameter match like the others. Without a '?', find
            // returns npos, npos + 1 wraps to 0 and the whole string is searched.
            const std::string query = "&" + in_url.substr(in_url.find('?') + 1);
            const std::size_t start = query.find(key);
            if (std::string::npos == start)
            {
                return std::string();
            }
            // The search starts behind the key, since the key itself begins with '&'.
            const std::size_t end = query.find('&', start + key.size());
            // For the last parameter end is npos; the length is then still far larger than the
            // rest of the string, and substr cuts it at the end.
            return query.substr(start + key.size(), end - start - key.size());
        }

        // The tests share one emulator, started once for the suite, while each test gets its own
        // browser object. What one test leaves in the emulator's journal must therefore be cleared
        // before the next.
        class KBrowserSignInTest : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                s_emulator = std::make_unique<DrovoTest::EmulatorLauncher>(DrovoTest::EmulatorLauncher::Settings{false, false});
            }

            // Destroys the emulator when the last test is done instead of leaving it to static
            // destruction at program exit.
            static void TearDownTestSuite() { s_emulator.reset(); }

            void SetUp() override
            {
                // The tests count journal entries exactly, so requests from an earlier test would
                // break them.
                Service().ClearJournal();
                // The browser is new for each test, so it has to be given the emulator's CA file
                // each time before it connects over TLS.
                m_browser.m_caFile = Service().CaFile().string();
            }

            // Valid only between SetUpTestSuite and TearDownTestSuite, because it dereferences
            // s_emulator without a check.
            static Drovo::Emulator::Emulator& Service() { return s_emulator->Service(); }

            // Sets up a sign-in against the emulator's own addresses. The client secret is always
            // set here; a test for a public client has to clear it afterwards.
            static KInteractiveUserAuth::Builder Builder(const std::string& in_clientId)
            {
                KInteractiveUserAuth::Builder builder(
                    nullptr, CorvalynApi::V3::Test::EmulatorClientSettings(Service(), 30000), Service().BaseUrl(),
                    Service().AccountsUrl());
                builder.SetClientId(in_clientId).SetClientSecret(Service().Settings().clientSecret);
                return builder;
            }

            // Reduces an error to its message key and first parameter text. An error without
            // parameters gives an empty text, so a test fails on the comparison instead of
            // indexing an empty list.
            static std::pair<std::string, std::string> KeyAndText(const Support::ErrorException& in_error)
            {
                return {in_error.GetMessage().GetMessageKey().GetAsUTF8(),
                        in_error.GetParameterTexts().empty() ? std::string()
                                                             : in_error.GetParameterTexts()[0].GetAsUTF8()};
            }

            TestBrowser m_browser;
            static inline std::unique_ptr<DrovoTest::EmulatorLauncher> s_emulator;
        };
    }

    TEST_F(KBrowserSignInTest, TheTestBrowserFollowsTheConsentRedirectAndTheCodeBecomesARefreshToken)
    {
        KInteractiveUserAuth::Builder builder = Builder(Service().Settings().clientId);
        builder.AddScope(std::string(FILE_STORAGE_SCOPE));
        const KSignInResult result = SignInWithBrowser(nullptr, builder, m_browser.Launcher());
        EXPECT_FALSE(result.m_refreshToken.empty());
        // Fatal on failure, as the next line dereferences the authenticator.
        ASSERT_NE(nullptr, result.m_authenticator);
        // Passing false must be served by the token from the sign-in: the journal check below
        // allows one token request in all.
        EXPECT_FALSE(result.m_authenticator->GetAuthCredentials(false).GetToken().empty());
        EXPECT_EQ(200, m_browser.m_lastStatus);
        EXPECT_NE(std::string::npos, m_browser.m_lastPage.find("Thank you for using Drovo's ODBC Driver")) << m_browser.m_lastPage;

        // The consent page was asked with this sign-in's state and a PKCE S256 challenge, and the
        // redirect went to the listener's loopback port.
        const auto consent = Service().Journal(Route::Consent);
        ASSERT_EQ(1u, consent.size());
        // The builder still holds the state after the sign-in, so it can be compared with what the
        // page received.
        EXPECT_EQ(builder.GetState(), consent[0].Query("state"));
        EXPECT_EQ("S256", consent[0].Query("code_challenge_method"));
        // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character, unpadded base64url
        // needs 43 characters.
        EXPECT_EQ(43u, consent[0].Query("code_challenge").size());
        // The address the listener binds, not a name that may resolve to another.
        EXPECT_EQ(0u, consent[0].Query("redirect_uri").find("http://127.0.0.1:")) << consent[0].Query("redirect_uri");
        // Only one scope was added above; the other comes from the sign-in code. The comparison
        // also fixes their order and the single space between them.
        EXPECT_EQ("https://www.ombrixapis.com/auth/brelm https://www.ombrixapis.com/auth/quorvane",
                  consent[0].Query("scope"));
        // The emulator checks the verifier against the challenge; the exchange was accepted.
        const auto token = Service().Journal(Route::Token);
        ASSERT_EQ(1u, token.size());
        EXPECT_EQ(200, token[0].status);
        EXPECT_NE(std::string::npos, token[0].body.find("grant_type=authorization_code"));
        EXPECT_NE(std::string::npos, token[0].body.find("code_verifier="));
    }

    TEST_F(KBrowserSignInTest, AClientWithoutASecretSignsInAsAPublicClientAndRefreshes)
    {
        KInteractiveUserAuth::Builder builder = Builder(Service().Settings().publicClientId);
        // Replaces the secret that Builder() has set.
        builder.SetClientSecret(std::string());
        const KSignInResult result = SignInWithBrowser(nullptr, builder, m_browser.Launcher());
        ASSERT_NE(nullptr, result.m_authenticator);
        const std::string first = result.m_authenticator->GetAuthCredentials(false).GetToken();
        EXPECT_FALSE(first.empty());
        // Passing true forces a refresh, which must yield a different access token and accounts
        // for the second token request below.
        EXPECT_NE(first, result.m_authenticator->GetAuthCredentials(true).GetToken());

        // The code exchange (proved by PKCE) and the refresh went without a client_secret.
        const auto token = Service().Journal(Route::Token);
        ASSERT_EQ(2u, token.size());
        EXPECT_NE(std::string::npos, token[0].body.find("grant_type=authorization_code"));
        EXPECT_NE(std::string::npos, token[1].body.find("grant_type=refresh_token"));
        for (const auto& request : token)
        {
            EXPECT_EQ(200, request.status) << request.body;
            // The parameter name itself must be absent; an empty client_secret would fail too.
            EXPECT_EQ(std::string::npos, request.body.find("client_secret")) << request.body;
            EXPECT_NE(std::string::npos, request.body.find("client_id=" + Service().Settings().publicClientId));
        }
    }

    TEST_F(KBrowserSignInTest, ABrowserThatCannotBeOpenedEndsTheSignInWithTheConsentUrl)
    {
        KInteractiveUserAuth::Builder builder = Builder(Service().Settings().clientId);
        std::string opened;
        // Stands in for a browser that fails to start: it keeps the address and reports the
        // failure before returning. The captured string outlives the sign-in call.
        const KBrowserLauncher noBrowser = [&opened](const std::string& in_url, std::function<void()> in_cannotOpen)
        {
            opened = in_url;
            in_cannotOpen();
        };
        try
        {
            SignInWithBrowser(nullptr, builder, noBrowser);
            // Reached only if the sign-in returns without throwing, which would otherwise let the
            // test pass unnoticed.
            ADD_FAILURE();
        }
        catch (const Support::ErrorException& in_error)
        {
            const auto [key, text] = KeyAndText(in_error);
            EXPECT_EQ("KAPIErr", key);
            EXPECT_EQ(Support::DIAG_GENERAL_ERROR, in_error.GetDiagState());
            // The message must carry the very address the launcher received, so that the user can
            // continue by hand.
            EXPECT_EQ("The browser could not be opened to sign in. Open this address in a browser to sign in: " +
                          opened,
                      text);
            EXPECT_EQ(0u, opened.find(Service().AccountsUrl() + "/o/oauth2/auth?response_type=code&client_id="));
        }
        // Without a consent there is no code to exchange, so the token endpoint must not have been
        // called.
        EXPECT_TRUE(Service().Journal(Route::Token).empty());
    }

    // Before: a sign-in the browser never completed ended, after two minutes, in a socket
    // shut-down failure; it now says that it timed out.
    TEST_F(KBrowserSignInTest, ASignInThatNeverCompletesSaysItTimedOut)
    {
        // The sign-in page refuses an unknown client, so the browser never reaches the listener.
        KInteractiveUserAuth::Builder builder = Builder("unknown-client");
        KListenerLimits limits;
        // Shortens the wait for the browser so that the test ends quickly; the other limits keep
        // their defaults.
        limits.m_signIn = 300ms;
        try
        {
            SignInWithBrowser(nullptr, builder, m_browser.Launcher(), limits);
            ADD_FAILURE();
        }
        catch (const Support::ErrorException& in_error)
        {
            const auto [key, text] = KeyAndText(in_error);
            EXPECT_EQ("KAPIErr", key);
            EXPECT_NE(std::string::npos, text.find("sign-in timed out")) << text;
        }
        // Shows that the browser did reach the sign-in page and was refused there, so the timeout
        // does not come from a launcher that did nothing.
        EXPECT_EQ(400, m_browser.m_lastStatus);
        EXPECT_FALSE(QueryValue(m_browser.m_opened, "state").empty());
        EXPECT_TRUE(Service().Journal(Route::Token).empty());
    }
}
