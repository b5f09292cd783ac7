// The authenticators against the emulator's token endpoint over TLS on 127.0.0.1: the service
// account's signed assertion, the refresh-token and authorization-code grants, the token cache
// (under a clock the test moves) and the endpoint's refusals.
#include "Driver/KevraAPI/Authentication/EncryptedKey.h"
#include "Driver/KevraAPI/Authentication/KAbstractAuth.h"
#include "Driver/KevraAPI/Authentication/KSentSecrets.h"
#include "Driver/KevraAPI/Authentication/ServiceAccount/KServiceAuth.h"
#include "Driver/KevraAPI/Authentication/UserAccount/KUserAuth.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/RestClientFixture.h"
#include "Driver/Utils/KCodecs.h"
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "Support/LogMasking.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/SecretSearch.h"
#include "TestSupport/TempDir.h"

#include "Emulator/Emulator.h"
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace Drovo::Kevra::Authentication::Test
{
    namespace
    {
        using CorvalynApi::V3::KClientSettings;
        using Drovo::Emulator::Fault;
        using Drovo::Emulator::Route;
        using ServiceAccount::KServiceAuth;
        using Support::ErrorException;
        using UserAccount::KInteractiveUserAuth;
        using UserAccount::KUserAuth;

        // A secret that a form body without percent-encoding would mangle.
        const std::string SECRET = "s3cr+t&x=1%25 y";

        std::string KeyOf(const ErrorException& in_error)
        {
            return in_error.GetMessage().GetMessageKey().GetAsUTF8();
        }

        std::string FirstParameter(const ErrorException& in_error)
        {
            return in_error.GetParameterTexts().empty() ? std::string() : in_error.GetParameterTexts()[0].GetAsUTF8();
        }

        std::string ReadFile(const std::filesystem::path& in_path)
        {
            std::ifstream file(in_path);
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }

        std::string QueryValue(const std::string& in_url, const std::string& in_name)
        {
            const std::size_t query = in_url.find('?');
            std::stringstream pairs(in_url.substr(query + 1));
            std::string pair;
            while (std::getline(pairs, pair, '&'))
            {
                if (0 == pair.rfind(in_name + "=", 0))
                {
                    int length = 0;
                    char* decoded = curl_easy_unescape(nullptr, pair.c_str() + in_name.size() + 1, 0, &length);
                    std::string value(decoded, static_cast<std::size_t>(length));
                    curl_free(decoded);
                    return value;
                }
            }
            return std::string();
        }

        // Test time: the real steady clock moved on by m_offset.
        struct MovableClock
        {
            std::chrono::seconds m_offset{0};
            KSteadyClock Clock()
            {
                return [this]
                {
                    return std::chrono::steady_clock::now() + m_offset;
                };
            }
        };

        class KAuthenticationTest : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                s_folder = std::make_unique<DrovoTest::TempDir>();
                Drovo::Emulator::Options options;
                options.certificateDirectory = s_folder->Path("tls");
                options.serviceAccountKeyFile = s_folder->Path("service-account.json");
                options.clientSecret = SECRET;
                s_emulator = std::make_unique<Drovo::Emulator::Emulator>(options);
                s_emulator->Start();
            }

            static void TearDownTestSuite()
            {
                s_emulator.reset();
                s_folder.reset();
            }

            void SetUp() override
            {
                Service().ClearFaults();
                Service().ClearJournal();
            }

            static Drovo::Emulator::Emulator& Service() { return *s_emulator; }

            static KClientSettings Settings()
            {
                return CorvalynApi::V3::Test::EmulatorClientSettings(Service(), 30000);
            }

            static std::string KeyFilePath() { return Service().Settings().serviceAccountKeyFile.string(); }

            KServiceAuth::Builder ServiceBuilder(const std::string& in_keyFile)
            {
                KServiceAuth::Builder builder(nullptr, Settings(), Service().BaseUrl());
                builder.SetKeyFile(in_keyFile);
                return builder;
            }

            KUserAuth::Builder UserBuilder(const std::string& in_secret = SECRET)
            {
                KUserAuth::Builder builder(nullptr, Settings(), Service().BaseUrl());
                builder.SetClientId(Service().Settings().clientId).SetClientSecret(in_secret);
                builder.SetRefreshToken(Service().Settings().refreshToken);
                builder.SetClock(m_clock.Clock());
                return builder;
            }

            static std::size_t TokenCalls() { return Service().Journal(Route::Token).size(); }

            // Writes a key file of the given JSON text and answers its path.
            std::string WriteKey(const std::string& in_name, const std::string& in_text)
            {
                return s_folder->Write(in_name, in_text);
            }

            static inline std::unique_ptr<DrovoTest::TempDir> s_folder;
            static inline std::unique_ptr<Drovo::Emulator::Emulator> s_emulator;
            MovableClock m_clock;
        };

        // ---- Shared pieces ----

        TEST(KAuthPiecesTest, FormValuesArePercentEncodedSoSecretsSurvive)
        {
            EXPECT_EQ("client_secret=s3cr%2Bt%26x%3D1%2525%20y&grant_type=refresh_token",
                      EncodeForm({{"client_secret", SECRET}, {"grant_type", "refresh_token"}}));
            EXPECT_EQ("AZaz09-._~%2F%3A%C3%A9", PercentEncode("AZaz09-._~/:\xC3\xA9"));
            EXPECT_EQ("", EncodeForm({}));
        }

        TEST(KAuthPiecesTest, ScopesJoinInSortedOrderWithSingleBlanks)
        {
            EXPECT_EQ("", JoinScopes({}));
            EXPECT_EQ("a", JoinScopes({"a"}));
            EXPECT_EQ("https://x/a https://x/b", JoinScopes({"https://x/b", "https://x/a"}));
        }

        TEST(KAuthPiecesTest, TheTokenUrlGetsThePathOnlyWhenItLacksIt)
        {
            const struct
            {
                const char* m_uri;
                const char* m_path;
                const char* m_expected;
            } cases[] = {
                {"https://h", "token", "https://h/token"},
                {"https://h/", "token", "https://h/token"},
                {"https://h/token", "token", "https://h/token"},
                {"https://h/oauth2token", "token", "https://h/oauth2token"},
                {"https://sts.h", "v1/token", "https://sts.h/v1/token"},
                {"https://sts.h/v1/token", "v1/token", "https://sts.h/v1/token"},
            };
            for (const auto& c : cases)
            {
                KAuthTokenRequest request(nullptr, CorvalynApi::V3::CONTENT_TYPE_FORM, c.m_uri, c.m_path);
                EXPECT_EQ(c.m_expected, request.GetCompleteURL()) << c.m_uri;
            }
        }

        TEST(KAuthPiecesTest, ThePkceChallengeIsTheBase64UrlOfTheVerifiersSha256)
        {
            // As `openssl dgst -sha256 -binary | base64` with "+/" as "-_" and no padding gives it.
            EXPECT_EQ("A2OmUpGMyGiNzs9JDYPCfXIpnsfHWfKBB56jlW4VR-s",
                      UserAccount::MakeCodeChallenge("dBjftJeZ4CVP-mB92K9uhbUJU3I-c1mQbH6WbX9dZNc"));
            const std::string first = UserAccount::MakeRandomToken();
            EXPECT_EQ(43u, first.size());
            EXPECT_NE(first, UserAccount::MakeRandomToken());
            EXPECT_EQ(std::string::npos, first.find_first_of("+/="));
        }

        // Before: nothing removed a secret from a quoted refusal. Each row is a text an endpoint may
        // answer, holding a secret of the request in one of the forms an echo gives it.
        TEST(KAuthPiecesTest, SentSecretsLeaveQuotedTextInEveryEchoedForm)
        {
            const std::string secret = "Kq7+Zr/x&w=1%25Tb~9sV d\"q";
            // A signature in base64url, as a JWT carries it.
            const std::string signature = "aB-cD_eF0123456789-_xyzXYZ";
            KSentSecrets sent;
            sent.Add(secret);
            sent.Add(signature);
            sent.Add("");
            const auto base64 = [](const std::string& in_bytes)
            {
                std::string text;
                DriverSupport::DSEncryptionUtils::Base64Encode(reinterpret_cast<const unsigned char*>(in_bytes.data()),
                                                               static_cast<std::int32_t>(in_bytes.size()), text);
                return text;
            };
            const auto urlAlphabet = [](std::string in_text)
            {
                std::replace(in_text.begin(), in_text.end(), '+', '-');
                std::replace(in_text.begin(), in_text.end(), '/', '_');
                return in_text;
            };
            std::string lowerHex = PercentEncode(secret);
            for (std::size_t at = lowerHex.find('%'); std::string::npos != at; at = lowerHex.find('%', at + 1))
            {
                lowerHex[at + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerHex[at + 1])));
                lowerHex[at + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerHex[at + 2])));
            }
            std::string plusForBlank = PercentEncode(secret);
            plusForBlank.replace(plusForBlank.find("%20"), 3, "+");
            const std::string forms[] = {
                secret,
                PercentEncode(secret),
                lowerHex,
                plusForBlank,
                R"(Kq7+Zr/x&w=1%25Tb~9sV d\"q)",            // in a JSON string
                R"(Kq7\u002BZr\/x\u0026w=1%25Tb~9sV d\"q)", // escaped further by another writer
                "Kq7+Zr/x&amp;w=1%25Tb~9sV d&quot;q",       // in HTML
                "Kq7&#43;Zr&#x2F;x&amp;w=1%25Tb~9sV d&#34;q",
                base64(secret),
                base64("assertion=" + PercentEncode(secret) + "&grant_type=x"),
                base64("{\"subjectToken\":\"" + secret + "\"}"),
                urlAlphabet(base64("ab" + secret + "cd")),
                signature,
                "aB+cD/eF0123456789+/xyzXYZ", // the other alphabet
                base64("x" + signature),
            };
            for (const std::string& form : forms)
            {
                const std::string quoted = sent.Remove("before " + form + " after");
                EXPECT_EQ(0u, quoted.find("before ")) << form << " -> " << quoted;
                EXPECT_NE(std::string::npos, quoted.find("***")) << form << " -> " << quoted;
                EXPECT_EQ(std::string::npos, quoted.find(form)) << form << " -> " << quoted;
                EXPECT_EQ(std::string::npos, quoted.find("Tb~9")) << form << " -> " << quoted;
                EXPECT_EQ(std::string::npos, quoted.find("0123456789")) << form << " -> " << quoted;
            }
            EXPECT_EQ("invalid_grant: Bad Request", sent.Remove("invalid_grant: Bad Request"));
            EXPECT_EQ("a ***, *** b", sent.Remove("a " + secret + ", " + signature + " b"));
            EXPECT_EQ("text", KSentSecrets().Remove("text"));
        }

        // Before: a JSON refusal was quoted whole, however long.
        TEST(KAuthPiecesTest, AQuotedJsonRefusalIsBoundedAndHoldsNoSentSecret)
        {
            KSentSecrets sent;
            sent.Add("refresh-9f1c");
            const struct
            {
                std::string m_body;
                std::string m_expected;
            } cases[] = {
                {R"({"error":"invalid_grant","error_description":"refresh_token=refresh-9f1c is revoked"})",
                 "the token endpoint answered HTTP 400: invalid_grant. error_description: refresh_token=*** is "
                 "revoked"},
                {R"({"error":{"message":"bad refresh-9f1c","status":"INVALID_ARGUMENT"}})",
                 "the token endpoint answered HTTP 400: bad *** (INVALID_ARGUMENT)"},
                {R"({"error":")" + std::string(300, 'e') + R"("})",
                 "the token endpoint answered HTTP 400: " + std::string(256, 'e') + "..."},
                {"grant refresh-9f1c refused", "the token endpoint answered HTTP 400: grant *** refused"},
            };
            for (const auto& c : cases)
            {
                KJsonDocument document;
                document.Parse(c.m_body.data(), c.m_body.size());
                EXPECT_EQ(c.m_expected,
                          DescribeTokenRefusal(400, document.HasParseError() ? nullptr : &document, c.m_body, sent));
            }
        }

        // Before: the whole of a page that is not JSON was searched for the sent secrets (several
        // bytes of work memory per byte), however little of it the message quotes. Only the part
        // that can reach the excerpt is searched now; a secret that straddles its end, and
        // secrets whose removal lets the excerpt reach further, still stay out of the message.
        TEST(KAuthPiecesTest, ALargeRefusalPageIsSearchedOnlyAsFarAsItsExcerptReaches)
        {
            const std::string secret = "Kq7+Zr/x&w=1%25TbSecret";
            std::string filler;
            while (filler.size() < 4 * 1024 * 1024)
            {
                filler += "lorem ipsum dolor sit amet ";
            }
            struct LargePageCase
            {
                std::string m_body;
                std::string m_expectedStart;
            };
            // The excerpt's text ends about 160 bytes in: a secret written there is cut by the
            // excerpt, not by the search.
            std::string head = "<html><body><h1>400 Bad Request</h1><p>";
            for (int i = 0; i < 40; ++i)
            {
                head += "ab ";
            }
            std::string manySecrets;
            for (int i = 0; i < 200; ++i)
            {
                manySecrets += secret + " ";
            }
            const LargePageCase cases[] = {
                {"<html><body><h1>400 Bad Request</h1><p>" + secret + " " + filler + secret + "</p>",
                 "the token endpoint answered HTTP 400: 400 Bad Request *** lorem ipsum"},
                {head + secret + " " + filler, "the token endpoint answered HTTP 400: 400 Bad Request ab ab"},
                {"<p>" + manySecrets + filler, "the token endpoint answered HTTP 400: *** *** *** ***"},
            };
            for (const LargePageCase& c : cases)
            {
                KSentSecrets sent;
                sent.Add(secret);
                const std::string message = DescribeTokenRefusal(400, nullptr, c.m_body, sent);
                EXPECT_EQ(0u, message.find(c.m_expectedStart)) << message;
                EXPECT_EQ(std::string::npos, message.find("Kq7")) << message;
                EXPECT_EQ(std::string::npos, message.find("TbSecret")) << message;
                EXPECT_LT(sent.SearchedBytes(), 64u * 1024u) << "of a page of " << c.m_body.size() << " bytes";
            }
        }

        // Before: the error a JSON refusal names was searched whole, twice (for the sent and for
        // the registered secrets), though the message quotes at most 256 bytes of it. Only what can
        // reach the quote is searched now; a secret written in escapes across the quote's end, or
        // in front of it, stays out of the message.
        TEST(KAuthPiecesTest, ALargeJsonRefusalIsSearchedOnlyAsFarAsItsQuoteReaches)
        {
            const std::string secret = "Jq7+Zr/x&w=1TbSecret";
            std::string octal;
            for (const char c : secret)
            {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\\\%03o", static_cast<unsigned char>(c));
                octal += escape;
            }
            std::string filler;
            while (filler.size() < 4 * 1024 * 1024)
            {
                filler += "lorem ipsum dolor sit amet ";
            }
            const std::string starts[] = {"", std::string(200, 'e') + " ", std::string(250, 'e') + " "};
            for (const std::string& start : starts)
            {
                KSentSecrets sent;
                sent.Add(secret);
                const std::string body = R"({"error":"invalid_client","error_description":")" + start + octal + " " +
                                         secret + " " + filler + octal + R"("})";
                KJsonDocument document;
                document.Parse(body.data(), body.size());
                ASSERT_FALSE(document.HasParseError());
                const std::string message = DescribeTokenRefusal(400, &document, body, sent);
                EXPECT_EQ(0u, message.find("the token endpoint answered HTTP 400: invalid_client. error_description: "))
                    << message;
                EXPECT_EQ(std::string::npos, message.find("\\1")) << message;
                EXPECT_EQ(std::string::npos, message.find("TbSecret")) << message;
                EXPECT_LT(sent.SearchedBytes(), 64u * 1024u) << "of an error of " << body.size() << " bytes";
            }
        }

        // ---- Service account ----

        TEST_F(KAuthenticationTest, AServiceAccountKeyFileAuthenticatesWithASignedAssertion)
        {
            auto auth = ServiceBuilder(KeyFilePath()).Build();
            const KHttpCredentials& credentials = auth->GetAuthCredentials(false);
            EXPECT_EQ(CorvalynApi::V3::CREDENTIALS_BEARER, credentials.GetKind());
            EXPECT_FALSE(credentials.GetToken().empty());
            const auto journal = Service().Journal(Route::Token);
            ASSERT_EQ(1u, journal.size());
            EXPECT_EQ(200, journal[0].status);
            EXPECT_EQ(0u, journal[0].body.find("assertion="));
            EXPECT_NE(
                std::string::npos,
                journal[0].body.find("&grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&prettyPrint=false"));
            EXPECT_EQ("", journal[0].Header("Authorization"));
        }

        TEST_F(KAuthenticationTest, TheKeyMayBeGivenAsItsJsonText)
        {
            auto auth = ServiceBuilder(ReadFile(KeyFilePath())).Build();
            EXPECT_FALSE(auth->GetAuthCredentials(false).GetToken().empty());
            EXPECT_EQ(200, Service().Journal(Route::Token).at(0).status);
        }

        TEST_F(KAuthenticationTest, TheClaimSetHoldsAudExpIatIssScopeInOrder)
        {
            KServiceAuth::Builder builder = ServiceBuilder(KeyFilePath());
            builder.AddScope(std::string(FILE_STORAGE_SCOPE));
            KServiceAuth auth(builder);
            const ServiceAccount::KJwt jwt = auth.GetJwtBuilder().BuildJwt(1700000000);
            KOpenSslCodec codec(0, "", "", "");
            EXPECT_EQ(R"({"alg":"RS256","typ":"JWT"})", codec.DecodeBase64(jwt.m_header));
            const std::string expected =
                R"({"aud":")" + auth.GetJwtBuilder().GetAudienceClaim() +
                R"(","exp":1700003600,"iat":1700000000,"iss":")" + Service().Settings().serviceAccountEmail +
                R"(","scope":"https://www.ombrixapis.com/auth/brelm https://www.ombrixapis.com/auth/quorvane"})";
            EXPECT_EQ(expected, codec.DecodeBase64(jwt.m_claims));
            EXPECT_EQ(jwt.m_header + "." + jwt.m_claims + "." + jwt.m_signature, jwt.m_assertion);
            EXPECT_EQ(256u, codec.DecodeBase64(jwt.m_signature).size());
        }

        TEST_F(KAuthenticationTest, UnusableKeysAreRefusedWithoutQuotingTheKey)
        {
            const std::string key = ReadFile(KeyFilePath());
            const std::string noType = R"({"private_key":"x","private_key_id":"1","client_email":"a@b"})";
            const std::string noPrivateKey = R"({"type":"service_account","private_key_id":"1","client_email":"a@b"})";
            const struct
            {
                std::string m_name;
                std::string m_keyFile;
                std::string m_key;
                std::string m_parameter;
            } cases[] = {
                {"not json", "-----BEGIN PRIVATE KEY----- secret", "KOAuthKeyOpenFail",
                 "the key is neither a readable file nor valid JSON"},
                {"missing file", "/no/such/key.json", "KOAuthKeyOpenFail",
                 "the key is neither a readable file nor valid JSON"},
                {"p12", WriteKey("key.P12", "x"), "KOAuthKeyOpenFail",
                 "P12 key file is not supported in this version."},
                {"other extension", WriteKey("key.txt", key), "KOAuthKeyOpenFail",
                 "Unsupported key file type: .txt; KeyFilePath takes a key file whose name ends in .json"},
                // Before: "Unsupported key file type: ", with nothing after the colon.
                {"no ending", WriteKey("sa-key", key), "KOAuthKeyOpenFail",
                 "Unsupported key file type: its name has no ending; KeyFilePath takes a key file whose name ends in "
                 ".json"},
                {"a secrets helper's FIFO named for what it is", WriteKey("key.fifo", key), "KOAuthKeyOpenFail",
                 "Unsupported key file type: .fifo; KeyFilePath takes a key file whose name ends in .json"},
                {"no type", noType, "KOAuthJSONKeyIncorrectType", ""},
                {"no private key", noPrivateKey, "KOAuthServiceAccountError", ""},
            };
            for (const auto& c : cases)
            {
                try
                {
                    ServiceBuilder(c.m_keyFile).Build();
                    ADD_FAILURE() << c.m_name;
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ(c.m_key, KeyOf(e)) << c.m_name;
                    EXPECT_EQ(Support::DIAG_INVALID_AUTH_SPEC, e.GetDiagState()) << c.m_name;
                    EXPECT_EQ(c.m_parameter, FirstParameter(e)) << c.m_name;
                }
            }
            EXPECT_EQ(0u, TokenCalls());
        }

        TEST_F(KAuthenticationTest, AKeyOfAnotherAccountTypeIsHandedBackWithItsType)
        {
            try
            {
                ServiceBuilder(R"({"type":"authorized_user","client_id":"c"})").Build();
                ADD_FAILURE();
            }
            catch (const ServiceAccount::KeyFileInvalidAccountTypeException& e)
            {
                EXPECT_STREQ("authorized_user", e.what());
            }
        }

        TEST_F(KAuthenticationTest, AnEncryptedPrivateKeyNeedsAPassPhrase)
        {
            // The emulator's key, re-written as encrypted PEM under a pass phrase.
            const std::string phrase = "correct horse";
            const std::string encrypted = DrovoTest::EncryptedKeyText(KeyFilePath(), phrase);

            auto auth = ServiceBuilder(encrypted).Build();
            try
            {
                auth->GetAuthCredentials(false);
                ADD_FAILURE();
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("KOAuthKeyOpenFail", KeyOf(e));
                EXPECT_EQ("the private key is encrypted and no pass phrase was given", FirstParameter(e));
            }
            EXPECT_EQ(0u, TokenCalls());

            KServiceAuth::Builder builder = ServiceBuilder(encrypted);
            builder.SetKeyPassword(phrase);
            EXPECT_FALSE(builder.Build()->GetAuthCredentials(false).GetToken().empty());
            EXPECT_EQ(200, Service().Journal(Route::Token).at(0).status);
        }

        // ---- User account ----

        TEST_F(KAuthenticationTest, ARefreshTokenAuthenticatesAndItsSecretSurvivesTheForm)
        {
            auto auth = UserBuilder().Build();
            EXPECT_FALSE(auth->GetAuthCredentials(false).GetToken().empty());
            const auto journal = Service().Journal(Route::Token);
            ASSERT_EQ(1u, journal.size());
            EXPECT_EQ(200, journal[0].status);
            EXPECT_EQ("client_id=emulator-client-id&client_secret=s3cr%2Bt%26x%3D1%2525%20y"
                      "&refresh_token=emulator-refresh-token&grant_type=refresh_token&prettyPrint=false",
                      journal[0].body);
        }

        TEST_F(KAuthenticationTest, TokensAreCachedUntilThirtySecondsBeforeTheyExpire)
        {
            auto auth = UserBuilder().Build();
            const std::string first = auth->GetAuthCredentials(false).GetToken();
            m_clock.m_offset = std::chrono::seconds(3560);
            EXPECT_EQ(first, auth->GetAuthCredentials(false).GetToken());
            EXPECT_EQ(1u, TokenCalls());
            m_clock.m_offset = std::chrono::seconds(3571);
            const std::string second = auth->GetAuthCredentials(false).GetToken();
            EXPECT_NE(first, second);
            EXPECT_EQ(2u, TokenCalls());
            auth->GetAuthCredentials(true);
            EXPECT_EQ(3u, TokenCalls());
        }

        // The forms in which a service quotes a token: as it was sent, base64-encoded, and with
        // every byte percent-encoded.
        std::vector<std::string> QuotedForms(const std::string& in_token)
        {
            std::string base64(4 * ((in_token.size() + 2) / 3) + 1, '\0');
            base64.resize(static_cast<std::size_t>(
                EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                reinterpret_cast<const unsigned char*>(in_token.data()), static_cast<int>(in_token.size()))));
            std::string percent;
            for (const char c : in_token)
            {
                char escape[4];
                std::snprintf(escape, sizeof(escape), "%%%02X", static_cast<unsigned char>(c));
                percent += escape;
            }
            return {in_token, base64, percent};
        }

        // Before: every new token let the ones before it go from the masking, so that a service
        // error quoting the token a job had been started with (or a 401 quoting the refused one)
        // reached the log and the diagnostic in clear. Whatever replaced it (a forced refresh after
        // a 401, its expiry, the early refresh thirty seconds before it), a token once sent stays
        // masked in every form; only the newest KEPT_SECRETS are kept, the oldest going first.
        TEST_F(KAuthenticationTest, EveryTokenReceivedStaysMaskedAfterItIsReplacedUpToTheBound)
        {
            const struct
            {
                const char* m_name;
                std::chrono::seconds m_moved; // the clock's move before the next token is asked for
                bool m_forced;
            } roads[] = {
                {"a forced refresh (a 401)", std::chrono::seconds(0), true},
                {"its expiry", std::chrono::hours(2), false},
                {"the early refresh", std::chrono::seconds(3575), false},
            };
            for (const auto& road : roads)
            {
                SCOPED_TRACE(road.m_name);
                m_clock.m_offset = std::chrono::seconds(0);
                auto auth = UserBuilder().Build();
                const std::string first = auth->GetAuthCredentials(false).GetToken();
                m_clock.m_offset += road.m_moved;
                const std::string second = auth->GetAuthCredentials(road.m_forced).GetToken();
                ASSERT_NE(first, second);
                for (const std::string& form : QuotedForms(first))
                {
                    // A base64 run keeps the padding that carries no bit of the token.
                    const std::string masked = Support::MaskLogText("quoted: " + form + " end");
                    EXPECT_EQ(0u, masked.find("quoted: ***")) << masked;
                    EXPECT_EQ("", DrovoTest::LeakedForm(masked, first)) << masked;
                }
                EXPECT_EQ("quoted: *** end", Support::MaskLogText("quoted: " + second + " end"));
            }

            auto auth = UserBuilder().Build();
            std::vector<std::string> tokens;
            for (std::size_t i = 0; i < KAbstractAuth::KEPT_SECRETS + 1; ++i)
            {
                tokens.push_back(auth->GetAuthCredentials(true).GetToken());
            }
            // What each request sent (the client secret, the refresh token) was sent again and
            // again: it counts as new and pushes out the oldest tokens.
            EXPECT_EQ("x " + tokens[0] + " y", Support::MaskLogText("x " + tokens[0] + " y"));
            for (std::size_t i = 3; i < tokens.size(); ++i)
            {
                EXPECT_EQ("x *** y", Support::MaskLogText("x " + tokens[i] + " y")) << i;
            }
            EXPECT_EQ("x *** y", Support::MaskLogText("x " + Service().Settings().refreshToken + " y"));
            auth.reset();
            EXPECT_EQ("x " + tokens.back() + " y", Support::MaskLogText("x " + tokens.back() + " y"));
        }

        TEST_F(KAuthenticationTest, WithoutRefreshOnExpiryTheFirstTokenIsKeptUntilForced)
        {
            KUserAuth::Builder builder = UserBuilder();
            builder.SetRefreshOnExpiry(false);
            auto auth = builder.Build();
            const std::string first = auth->GetAuthCredentials(false).GetToken();
            m_clock.m_offset = std::chrono::hours(2);
            EXPECT_EQ(first, auth->GetAuthCredentials(false).GetToken());
            EXPECT_EQ(1u, TokenCalls());
            EXPECT_NE(first, auth->GetAuthCredentials(true).GetToken());
        }

        TEST_F(KAuthenticationTest, ARestCallAnswered401RefreshesTheTokenOnce)
        {
            std::shared_ptr<IAuth> auth = UserBuilder().Build();
            Support::SharedRef<CorvalynApi::V3::KClientManager> manager(
                new CorvalynApi::V3::KClientManager(auth, Settings(), nullptr));
            struct ProjectsRequest : CorvalynApi::V3::KHTTPRequest
            {
                ProjectsRequest()
                    : KHTTPRequest(nullptr, DriverSupport::HTTP_REQUEST_GET, CorvalynApi::V3::CONTENT_TYPE_ANY, "", "")
                {
                    AddPrettyPrintParameter();
                }
                void BuildApiEndpoint(std::ostream& out_stream) const override { out_stream << "projects"; }
            };
            {
                ProjectsRequest request;
                CorvalynApi::V3::KHTTPResponse response(nullptr, request);
                EXPECT_TRUE(manager->ExecuteRetriable(request, response));
            }
            EXPECT_EQ(1u, TokenCalls());
            Service().ExpireAccessTokens();
            ProjectsRequest request;
            CorvalynApi::V3::KHTTPResponse response(nullptr, request);
            EXPECT_TRUE(manager->ExecuteRetriable(request, response));
            EXPECT_EQ(2u, TokenCalls());
            const auto calls = Service().Journal(Route::ProjectsList);
            ASSERT_EQ(3u, calls.size());
            EXPECT_EQ(401, calls[1].status);
            EXPECT_EQ(200, calls[2].status);
        }

        // Before: a refusal whose JSON named no OAuth error (an overloaded endpoint's 503 answers
        // the REST error object) read "Authentication failed: " with nothing after the colon, and
        // an error page that is not JSON was reported as a JSON parse error. Then such a page (a
        // proxy's or a load balancer's 502 or 503) answered 28000, the state of wrong credentials,
        // so that an application could ask the user for a password again: only a JSON refusal is
        // the endpoint's verdict on the credentials.
        TEST_F(KAuthenticationTest, RefusalsSayWhatTheEndpointAnsweredAndOnlyJsonOnesBlameTheCredentials)
        {
            const std::string token(40, 'T');
            constexpr Support::DiagState CREDENTIALS = Support::DIAG_INVALID_AUTH_SPEC;
            constexpr Support::DiagState GENERAL = Support::DIAG_GENERAL_ERROR;
            const struct
            {
                int m_status;
                std::string m_body;
                std::string m_parameter;
                Support::DiagState m_state;
            } cases[] = {
                {400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})",
                 "the token endpoint answered HTTP 400: invalid_grant. error_description: Token has been revoked.",
                 CREDENTIALS},
                {400, R"({"error":"invalid_client"})", "the token endpoint answered HTTP 400: invalid_client",
                 CREDENTIALS},
                {400, R"({"error_description":"Bad request."})",
                 "the token endpoint answered HTTP 400: error_description: Bad request.", CREDENTIALS},
                {400, R"({})", "the token endpoint answered HTTP 400 with a JSON body that names no error",
                 CREDENTIALS},
                // The emulator's own error object, as a scripted 503 answers it.
                {503, "", "the token endpoint answered HTTP 503: Scripted failure of ", CREDENTIALS},
                {503, R"({"error":{"code":503,"message":"Backend overloaded.","status":"UNAVAILABLE"}})",
                 "the token endpoint answered HTTP 503: Backend overloaded. (UNAVAILABLE)", CREDENTIALS},
                // A JSON body without an error is never quoted: it may hold a token.
                {503, R"({"access_token":")" + token + R"("})",
                 "the token endpoint answered HTTP 503 with a JSON body that names no error", CREDENTIALS},
                {200, R"({"refresh_token":")" + token + R"("})",
                 "the token endpoint answered HTTP 200 without an access_token", CREDENTIALS},
                {502, " ", "the token endpoint answered HTTP 502 with an empty body", GENERAL},
                {503,
                 "<html><head><title>503 Service Unavailable</title></head>\n<body><h1>Service\tUnavailable</h1>"
                 "<p>echo: " +
                     token + "</p></body></html>",
                 "the token endpoint answered HTTP 503: 503 Service Unavailable Service Unavailable echo: ***",
                 GENERAL},
                {502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
                 "the token endpoint answered HTTP 502: 502 Bad Gateway", GENERAL},
                {500, "<html>oops</html>", "the token endpoint answered HTTP 500: oops", GENERAL},
                {401, "Unauthorized", "the token endpoint answered HTTP 401: Unauthorized", GENERAL},
                {503, std::string(400, 'x') + " tail", "the token endpoint answered HTTP 503: ***", GENERAL},
                {503, std::string(300, '.') + " ", "the token endpoint answered HTTP 503: ***", GENERAL},
                {503, "upstream connect error " + std::string(200, '!'),
                 "the token endpoint answered HTTP 503: upstream connect error " + std::string(137, '!') + "...",
                 GENERAL},
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.m_body);
                Service().ClearFaults();
                Fault fault;
                fault.kind = Fault::Kind::Status;
                fault.status = c.m_status;
                fault.body = c.m_body;
                Service().AddFault(Route::Token, fault);
                try
                {
                    UserBuilder().Build()->GetAuthCredentials(false);
                    ADD_FAILURE();
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ("KAuthFail", KeyOf(e));
                    EXPECT_EQ(c.m_state, e.GetDiagState());
                    EXPECT_EQ(0u, FirstParameter(e).find(c.m_parameter)) << FirstParameter(e);
                    EXPECT_EQ(std::string::npos, FirstParameter(e).find(token)) << FirstParameter(e);
                }
            }
        }

        // Every grant reads its answer the same way: the service account's, the refresh token's.
        TEST_F(KAuthenticationTest, EveryGrantSaysWhatAnUnavailableEndpointAnswered)
        {
            const std::function<void()> grants[] = {
                [this] { ServiceBuilder(KeyFilePath()).Build()->GetAuthCredentials(false); },
                [this] { UserBuilder().Build()->GetAuthCredentials(false); },
            };
            for (const auto& grant : grants)
            {
                Service().ClearFaults();
                Fault fault;
                fault.kind = Fault::Kind::Status;
                fault.status = 503;
                Service().AddFault(Route::Token, fault);
                try
                {
                    grant();
                    ADD_FAILURE();
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ("KAuthFail", KeyOf(e));
                    EXPECT_EQ(0u, FirstParameter(e).find("the token endpoint answered HTTP 503: Scripted failure of "))
                        << FirstParameter(e);
                }
            }
        }

        TEST_F(KAuthenticationTest, AWrongSecretIsRefusedByTheEndpoint)
        {
            try
            {
                UserBuilder("emulator-client-secret").Build()->GetAuthCredentials(false);
                ADD_FAILURE();
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("KAuthFail", KeyOf(e));
                EXPECT_NE(std::string::npos, FirstParameter(e).find("invalid_client")) << FirstParameter(e);
            }
        }

        TEST_F(KAuthenticationTest, MalformedAnswersFailWithoutCredentials)
        {
            const struct
            {
                int m_status;
                std::string m_body;
                std::string m_key;
            } cases[] = {
                {200, " ", "DSkParseErrorDocumentEmpty"},
                {200, "<html>oops</html>", "DSkParseErrorValueInvalid"},
                {200, R"({"expires_in":3600})", "KAuthFail"},
                {200, R"({"access_token":7})", "KAuthFail"},
                {200, R"({"access_token":"t","expires_in":"soon"})", "KAuthFail"},
            };
            for (const auto& c : cases)
            {
                Service().ClearFaults();
                Fault fault;
                fault.kind = Fault::Kind::Status;
                fault.status = c.m_status;
                fault.body = c.m_body;
                Service().AddFault(Route::Token, fault);
                try
                {
                    UserBuilder().Build()->GetAuthCredentials(false);
                    ADD_FAILURE() << c.m_body;
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ(c.m_key, KeyOf(e)) << c.m_body;
                }
            }
        }

        TEST_F(KAuthenticationTest, NoRefreshTokenIsRefusedBeforeAnythingIsSent)
        {
            KUserAuth::Builder builder = UserBuilder();
            builder.SetRefreshToken("");
            try
            {
                builder.Build()->GetAuthCredentials(false);
                ADD_FAILURE();
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("KOAuthNoRefreshToken", KeyOf(e));
            }
            EXPECT_EQ(0u, TokenCalls());
        }

        TEST_F(KAuthenticationTest, AnAuthorizedUserKeyFillsTheBuilder)
        {
            KUserAuth::Builder builder(nullptr, Settings(), Service().BaseUrl());
            builder.SetClientSecret(SECRET);
            builder.ParseKeyFile(
                R"({"type":"authorized_user","client_id":"emulator-client-id","refresh_token":"emulator-refresh-token"})");
            EXPECT_FALSE(builder.Build()->GetAuthCredentials(false).GetToken().empty());

            const struct
            {
                std::string m_key;
                std::string m_parameter;
            } cases[] = {
                {R"({"client_id":"c"})", "Unsupported file: no account type key is present."},
                {R"({"type":"service_account"})", "Unsupported file: unsupported account type 'service_account'."},
            };
            for (const auto& c : cases)
            {
                try
                {
                    builder.ParseKeyFile(c.m_key);
                    ADD_FAILURE() << c.m_key;
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ("KOAuthKeyOpenFail", KeyOf(e));
                    EXPECT_EQ(c.m_parameter, FirstParameter(e));
                }
            }
        }

        // ---- Browser sign-in (authorization code) ----

        // A "browser" that opens the consent URL and answers where the page redirects to.
        std::string FollowConsent(const std::string& in_url, const std::string& in_caFile)
        {
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, in_url.c_str());
            curl_easy_setopt(curl, CURLOPT_CAINFO, in_caFile.c_str());
            curl_easy_setopt(
                curl, CURLOPT_WRITEFUNCTION,
                +[](char*, size_t in_size, size_t in_count, void*) { return in_size * in_count; });
            std::string location;
            if (CURLE_OK == curl_easy_perform(curl))
            {
                char* redirect = nullptr;
                curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect);
                location = redirect ? redirect : "";
            }
            curl_easy_cleanup(curl);
            return location;
        }

        TEST_F(KAuthenticationTest, TheConsentUrlCarriesEncodedValuesStateAndPkce)
        {
            KInteractiveUserAuth::Builder builder(nullptr, Settings(), Service().BaseUrl(),
                                                  "https://accounts.example/");
            builder.SetClientId("id&x=1").SetClientSecret(SECRET);
            builder.SetRedirectUri("http://localhost:4711");
            KInteractiveUserAuth auth(builder);
            const std::string url = auth.GetConsentUrl();
            EXPECT_EQ(0u, url.find("https://accounts.example/o/oauth2/auth?response_type=code&client_id=id%26x%3D1"
                                   "&redirect_uri=http%3A%2F%2Flocalhost%3A4711&scope=https%3A%2F%2Fwww.ombrixapis.com"
                                   "%2Fauth%2Fquorvane&state="))
                << url;
            EXPECT_EQ(builder.GetState(), QueryValue(url, "state"));
            EXPECT_EQ("S256", QueryValue(url, "code_challenge_method"));
            EXPECT_EQ(43u, QueryValue(url, "code_challenge").size());

            KInteractiveUserAuth::Builder again(nullptr, Settings(), Service().BaseUrl(), "https://a/o/oauth2/auth");
            EXPECT_EQ(0u,
                      KInteractiveUserAuth(again).GetConsentUrl().find("https://a/o/oauth2/auth?response_type=code&"));
        }

        TEST_F(KAuthenticationTest, TheBrowserSignInTradesTheCodeWithItsVerifierForARefreshToken)
        {
            KInteractiveUserAuth::Builder builder(nullptr, Settings(), Service().BaseUrl(), Service().BaseUrl());
            builder.SetClientId(Service().Settings().clientId).SetClientSecret(SECRET);
            builder.SetRedirectUri("http://localhost:4711");
            const std::string consent =
                std::static_pointer_cast<KInteractiveUserAuth>(builder.Build())->GetConsentUrl();

            const std::string redirect = FollowConsent(consent, Service().CaFile().string());
            ASSERT_EQ(0u, redirect.find("http://localhost:4711")) << redirect;
            EXPECT_EQ(builder.GetState(), QueryValue(redirect, "state"));
            const std::string code = QueryValue(redirect, "code");
            ASSERT_FALSE(code.empty());

            builder.SetAuthCode(code);
            auto auth = std::static_pointer_cast<KInteractiveUserAuth>(builder.Build());
            const std::string first = auth->GetAuthCredentials(false).GetToken();
            EXPECT_FALSE(first.empty());
            EXPECT_FALSE(auth->GetRefreshToken().empty());
            const auto journal = Service().Journal(Route::Token);
            ASSERT_EQ(1u, journal.size());
            EXPECT_EQ(200, journal[0].status);
            EXPECT_NE(std::string::npos, journal[0].body.find("&code_verifier="));
            EXPECT_NE(std::string::npos, journal[0].body.find("&grant_type=authorization_code&prettyPrint=false"));

            // Later refreshes use the refresh token the code brought.
            EXPECT_NE(first, auth->GetAuthCredentials(true).GetToken());
            EXPECT_NE(std::string::npos, Service().Journal(Route::Token).at(1).body.find("grant_type=refresh_token"));
        }

        TEST_F(KAuthenticationTest, ACodeExchangedWithTheWrongVerifierIsRefused)
        {
            KInteractiveUserAuth::Builder builder(nullptr, Settings(), Service().BaseUrl(), Service().BaseUrl());
            builder.SetClientId(Service().Settings().clientId).SetClientSecret(SECRET);
            builder.SetRedirectUri("http://localhost:4711");
            const std::string consent =
                std::static_pointer_cast<KInteractiveUserAuth>(builder.Build())->GetConsentUrl();
            const std::string code = QueryValue(FollowConsent(consent, Service().CaFile().string()), "code");
            ASSERT_FALSE(code.empty());

            // Another builder draws another verifier.
            KInteractiveUserAuth::Builder other(nullptr, Settings(), Service().BaseUrl(), Service().BaseUrl());
            other.SetClientId(Service().Settings().clientId).SetClientSecret(SECRET);
            other.SetRedirectUri("http://localhost:4711").SetAuthCode(code);
            EXPECT_THROW(other.Build()->GetAuthCredentials(false), ErrorException);
            try
            {
                KInteractiveUserAuth::Builder none(nullptr, Settings(), Service().BaseUrl(), Service().BaseUrl());
                none.Build()->GetAuthCredentials(false);
                ADD_FAILURE();
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ("KOAuthNoAuthCode", KeyOf(e));
            }
        }
    }
}
