// The token grants: jwt-bearer against the generated service-account key, refresh_token,
// authorization_code through the sign-in page (state and PKCE), and the token exchange service.

#include "EmulatorFixture.h"

#include "Emulator/Crypto.h"
#include "Emulator/Wire.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace Drovo::Emulator::Testing
{
    namespace
    {

        // Drives the emulator's token endpoints over HTTP and checks both the status and the OAuth
        // error code of its answers. The helpers build the inputs: one loads the generated
        // service-account key, one writes a claim set, one signs it into a JWT, and one posts a
        // form body to /token. Most tests walk a table of named cases in which a row departs from
        // a good request in one respect. Where a grant succeeds, several tests go on to use the
        // returned token in a further request, so a token that is issued but not honoured also
        // fails.
        class AuthTest : public EmulatorTest
        {
        protected:
            // Sends the body exactly as the caller built it, so callers must percent-encode values
            // that can hold form characters before joining them with "&" and "=".
            Answer Form(const std::string& body)
            {
                return m_client->Request("POST", "/token", body, "application/x-www-form-urlencoded", false);
            }

            // Reads the key file named in the running service's settings, so the tests sign with
            // the same key a client would load. Both out parameters are optional and are filled
            // from the same JSON document. The returned pointer owns the key; it is null when the
            // PEM text can't be parsed, which callers must check before signing.
            PKeyPtr ServiceAccountKey(std::string* email = nullptr, std::string* tokenUri = nullptr)
            {
                std::ifstream file(Service().Settings().serviceAccountKeyFile);
                std::stringstream text;
                text << file.rdbuf();
                rapidjson::Document key;
                key.Parse(text.str().c_str());
                if (email)
                    *email = key["client_email"].GetString();
                if (tokenUri)
                    *tokenUri = key["token_uri"].GetString();
                // The length -1 makes OpenSSL measure the string up to its terminator. The BIO
                // reads the document's memory in place without copying it, so it has to be freed
                // while key is still alive.
                BIO* bio = BIO_new_mem_buf(key["private_key"].GetString(), -1);
                EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
                BIO_free(bio);
                return PKeyPtr(pkey);
            }

            // Builds header.claims.signature, where the signature covers the encoded text of the
            // first two parts, not the raw JSON. Signing is RS256 whatever the header says, so a
            // caller can pass a header naming another algorithm and still get a genuine RSA
            // signature beneath it.
            std::string Assertion(EVP_PKEY* key, const std::string& claims,
                                  const std::string& header = "{\"alg\":\"RS256\",\"typ\":\"JWT\"}")
            {
                std::string signingInput = Base64Encode(header) + "." + Base64Encode(claims);
                return signingInput + "." + Base64Encode(SignRs256(key, signingInput));
            }

            // Joins the values into JSON without escaping, so they must not contain quotes or
            // backslashes. Times are Unix seconds, and scope may hold several scopes separated by
            // spaces.
            std::string Claims(const std::string& aud, long long iat, long long exp, const std::string& iss,
                               const std::string& scope)
            {
                return "{\"aud\":\"" + aud + "\",\"exp\":" + std::to_string(exp) + ",\"iat\":" + std::to_string(iat) +
                       ",\"iss\":\"" + iss + "\",\"scope\":\"" + scope + "\"}";
            }
        };

        // The scope the grants here depend on: a jwt-bearer assertion that lists only a different
        // scope is expected to end in invalid_scope.
        constexpr const char* kScope = "https://www.example.com/auth/quorvane";

        // Signature, audience, issuer, lifetime and algorithm problems must all come back as
        // invalid_grant; only the missing scope has its own code, invalid_scope.
        TEST_F(AuthTest, JwtBearerGrantVerifiesSignatureAndClaims)
        {
            std::string email;
            std::string audience;
            PKeyPtr key = ServiceAccountKey(&email, &audience);
            // Stops the test here because key.get() is passed to the signing code for nearly every
            // row below.
            ASSERT_TRUE(key);
            // The key file's token_uri becomes the aud claim, so it has to equal the URL the
            // service reports for itself.
            EXPECT_EQ(Service().TokenUrl(), audience);
            // A real RSA key that isn't the one in the key file, giving a properly made signature
            // that must fail only because the key differs.
            PKeyPtr stranger = MakeRsaKey();
            // One clock reading serves all rows, so the distances between iat and exp are exact
            // however long the table takes to build.
            long long now = static_cast<long long>(std::time(nullptr));
            struct Case
            {
                const char* name;
                std::string assertion;
                long status;
                std::string error;
            };
            // Two scopes in one claim, with the required one second: a check that compared the
            // whole claim with kScope would refuse this valid assertion.
            const std::string good =
                Claims(audience, now, now + 3600, email, std::string("https://www.example.com/auth/brelm ") + kScope);
            // The time rows isolate one rule each. "expired" runs from now - 7200 to now - 3600,
            // the same 3600-second span as the valid row, so only its end in the past can be at
            // fault. "too long-lived" is current but spans 7200 seconds, twice the accepted row.
            const Case cases[] = {
                {"valid", Assertion(key.get(), good), 200, ""},
                {"signed by another key", Assertion(stranger.get(), good), 400, "invalid_grant"},
                {"wrong audience",
                 Assertion(key.get(), Claims("https://elsewhere/token", now, now + 3600, email, kScope)), 400,
                 "invalid_grant"},
                {"unknown issuer", Assertion(key.get(), Claims(audience, now, now + 3600, "other@example.com", kScope)),
                 400, "invalid_grant"},
                {"scope missing",
                 Assertion(key.get(), Claims(audience, now, now + 3600, email, "https://www.example.com/auth/brelm")),
                 400, "invalid_scope"},
                {"expired", Assertion(key.get(), Claims(audience, now - 7200, now - 3600, email, kScope)), 400,
                 "invalid_grant"},
                {"too long-lived", Assertion(key.get(), Claims(audience, now, now + 7200, email, kScope)), 400,
                 "invalid_grant"},
                {"not RS256", Assertion(key.get(), good, "{\"alg\":\"HS256\",\"typ\":\"JWT\"}"), 400, "invalid_grant"},
                {"url-safe base64",
                 Base64UrlEncode("{\"alg\":\"RS256\",\"typ\":\"JWT\"}") + "." + Base64UrlEncode(good) + ".AAAA", 400,
                 "invalid_grant"},
                {"not a JWT", "abc", 400, "invalid_grant"},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                // The assertion needs percent-encoding because standard base64 can contain "+",
                // "/" and "=", and a form parser would turn a bare "+" into a space and so corrupt
                // the signature. In the grant type, %3A is the encoded colon of the URN.
                Answer answer = Form("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" +
                                     PercentEncode(c.assertion) + "&prettyPrint=false");
                EXPECT_EQ(c.status, answer.status) << answer.body;
                auto json = answer.Json();
                if (c.status == 200)
                {
                    EXPECT_EQ("3600", At(json, "expires_in"));
                    // Installs the new token on the client so that the REST call below shows it is
                    // accepted, not merely returned.
                    m_client->SetToken(At(json, "access_token"));
                    EXPECT_EQ(200, m_client->Get(Rest("projects?prettyPrint=false")).status);
                }
                else
                {
                    EXPECT_EQ(c.error, At(json, "error"));
                    EXPECT_NE("<missing>", At(json, "error_description"));
                }
            }
        }

        // Splits failures in two: bad client credentials give 401 invalid_client, while a bad
        // refresh token from a valid client gives 400 invalid_grant.
        TEST_F(AuthTest, RefreshTokenGrantChecksClientAndToken)
        {
            const Options& options = Service().Settings();
            struct Case
            {
                const char* name;
                std::string clientId, secret, refresh;
                long status;
                std::string error;
            };
            // The row with form characters appends "&x=+%" to the valid token. If the encoded "&"
            // were treated as a separator, the value would be cut back to the valid token and
            // wrongly answered with 200. The public client is accepted with an empty secret but
            // refused when it sends one, and the confidential client is refused when its secret is
            // empty.
            const Case cases[] = {
                {"configured values", options.clientId, options.clientSecret, options.refreshToken, 200, ""},
                {"wrong secret", options.clientId, "nope", options.refreshToken, 401, "invalid_client"},
                {"unknown client", "someone", options.clientSecret, options.refreshToken, 401, "invalid_client"},
                {"revoked token", options.clientId, options.clientSecret, "old-token", 400, "invalid_grant"},
                {"token holding form characters", options.clientId, options.clientSecret,
                 options.refreshToken + "&x=+%", 400, "invalid_grant"},
                {"public client without a secret", options.publicClientId, "", options.refreshToken, 200, ""},
                {"public client with a secret", options.publicClientId, "s", options.refreshToken, 401,
                 "invalid_client"},
                {"confidential client without its secret", options.clientId, "", options.refreshToken, 401,
                 "invalid_client"},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                // client_secret is sent in every row, so "without a secret" here means an empty
                // value, not an absent field.
                Answer answer =
                    Form("client_id=" + PercentEncode(c.clientId) + "&client_secret=" + PercentEncode(c.secret) +
                         "&refresh_token=" + PercentEncode(c.refresh) + "&grant_type=refresh_token&prettyPrint=false");
                EXPECT_EQ(c.status, answer.status) << answer.body;
                auto json = answer.Json();
                if (c.status == 200)
                {
                    EXPECT_NE("<missing>", At(json, "access_token"));
                    // A refresh returns an access token only; the caller goes on using the refresh
                    // token it already holds.
                    EXPECT_EQ("<missing>", At(json, "refresh_token"));
                }
                else
                {
                    EXPECT_EQ(c.error, At(json, "error"));
                }
            }
            // Carries no client credentials at all, so the answer must name the grant type as the
            // problem rather than the client.
            Answer unsupported = Form("grant_type=password&prettyPrint=false");
            EXPECT_EQ("unsupported_grant_type", At(unsupported.Json(), "error"));
        }

        // Runs the whole code flow twice, first with state and a wrong verifier, then without
        // state and with the right one, and ends with authorization requests that must be refused.
        TEST_F(AuthTest, SignInPageIssuesCodesForTheLoopbackListenerWithStateAndPkce)
        {
            const Options& options = Service().Settings();
            std::string verifier = "a-verifier-with-enough-entropy-0123456789-abcdefghijklmnop";
            // The S256 transform of PKCE: the page receives only this hash, and the exchange later
            // reveals the verifier for the service to hash and compare. Its URL-safe alphabet lets
            // it go into the query without percent-encoding.
            std::string challenge = Base64UrlEncode(Sha256(verifier));
            std::string redirect = "http://localhost:50123";
            // Made of characters that have a meaning in a query string, so it returns intact only
            // if it is decoded on the way in and encoded again in the redirect.
            std::string state = "st&te=+%";
            Answer page = m_client->Request(
                "GET",
                "/o/oauth2/auth?response_type=code&client_id=" + PercentEncode(options.clientId) +
                    "&redirect_uri=" + PercentEncode(redirect) + "&scope=" + PercentEncode(kScope) +
                    "&state=" + PercentEncode(state) + "&code_challenge=" + challenge + "&code_challenge_method=S256",
                "", "", false);
            ASSERT_EQ(302, page.status) << page.body;
            std::string location = page.Header("Location");
            // rfind with position 0 is a prefix test. It pins the redirect to the requested
            // listener and port, with code as the first query parameter, before the query is taken
            // apart below.
            ASSERT_EQ(0u, location.rfind(redirect + "?code=", 0)) << location;
            Pairs redirected = ParseForm(location.substr(location.find('?') + 1));
            EXPECT_EQ(state, std::string(FindPair(redirected, "state")));
            std::string code(FindPair(redirected, "code"));

            // Captures by reference, so after code is reassigned below the same lambda sends the
            // new one.
            auto exchange = [&](const std::string& extra)
            {
                return Form("code=" + PercentEncode(code) + "&client_id=" + PercentEncode(options.clientId) +
                            "&client_secret=" + PercentEncode(options.clientSecret) + "&redirect_uri=" +
                            PercentEncode(redirect) + extra + "&grant_type=authorization_code&prettyPrint=false");
            };
            EXPECT_EQ(400, exchange("&code_verifier=wrong").status); // a failed exchange spends the code
            // Fetches a fresh code for the successful path, this time leaving state out of the
            // request.
            page =
                m_client->Request("GET",
                                  "/o/oauth2/auth?response_type=code&client_id=" + PercentEncode(options.clientId) +
                                      "&redirect_uri=" + PercentEncode(redirect) + "&scope=" + PercentEncode(kScope) +
                                      "&code_challenge=" + challenge + "&code_challenge_method=S256",
                                  "", "", false);
            location = page.Header("Location");
            // The parsed list is a temporary that lives until the end of this statement, so the
            // value is made into a std::string of its own here.
            code = std::string(FindPair(ParseForm(location.substr(location.find('?') + 1)), "code"));
            // With no state in the request, the redirect must not add one, not even an empty one.
            EXPECT_FALSE(HasPair(ParseForm(location.substr(location.find('?') + 1)), "state"));
            Answer granted = exchange("&code_verifier=" + verifier);
            ASSERT_EQ(200, granted.status) << granted.body;
            auto json = granted.Json();
            std::string refresh = At(json, "refresh_token");
            EXPECT_NE("<missing>", refresh);
            EXPECT_EQ(400, exchange("&code_verifier=" + verifier).status); // codes are single-use
            // The refresh token from the code grant has to work in the refresh_token grant too,
            // with the same client.
            Answer refreshed = Form("client_id=" + PercentEncode(options.clientId) + "&client_secret=" +
                                    PercentEncode(options.clientSecret) + "&refresh_token=" + PercentEncode(refresh) +
                                    "&grant_type=refresh_token&prettyPrint=false");
            EXPECT_EQ(200, refreshed.status);

            const std::pair<const char*, std::string> refusals[] = {
                {"remote redirect", "/o/oauth2/auth?response_type=code&client_id=" + options.clientId +
                                        "&redirect_uri=https%3A%2F%2Fevil.example.com&scope=" + PercentEncode(kScope)},
                {"unknown client", "/o/oauth2/auth?response_type=code&client_id=x&redirect_uri=" +
                                       PercentEncode(redirect) + "&scope=" + PercentEncode(kScope)},
                {"no scope", "/o/oauth2/auth?response_type=code&client_id=" + options.clientId +
                                 "&redirect_uri=" + PercentEncode(redirect)},
                {"loopback look-alike", "/o/oauth2/auth?response_type=code&client_id=" + options.clientId +
                                            "&redirect_uri=" + PercentEncode("http://localhost:80@evil.example.com") +
                                            "&scope=" + PercentEncode(kScope)},
            };
            for (const auto& [name, target] : refusals)
            {
                SCOPED_TRACE(name);
                EXPECT_EQ(400, m_client->Request("GET", target, "", "", false).status);
            }
        }

        // A client without a secret may obtain a code without PKCE, but exchanging that code must
        // fail; with a challenge and the matching verifier it succeeds.
        TEST_F(AuthTest, APublicClientMustProveItsCodeWithPkce)
        {
            const Options& options = Service().Settings();
            const std::string redirect = "http://localhost:50124";
            const std::string verifier = "another-verifier-with-enough-entropy-0123456789-abcdefghijk";
            // Returns a new code on each call; in_pkce is appended to the query as given, and an
            // empty string requests a code with no challenge.
            auto code = [&](const std::string& in_pkce)
            {
                Answer page = m_client->Request("GET",
                                                "/o/oauth2/auth?response_type=code&client_id=" +
                                                    PercentEncode(options.publicClientId) + "&redirect_uri=" +
                                                    PercentEncode(redirect) + "&scope=" + PercentEncode(kScope) +
                                                    in_pkce,
                                                "", "", false);
                // EXPECT rather than ASSERT, because the ASSERT macros return without a value and
                // can't be used in a lambda that returns a string.
                EXPECT_EQ(302, page.status) << page.body;
                const std::string location = page.Header("Location");
                return std::string(FindPair(ParseForm(location.substr(location.find('?') + 1)), "code"));
            };
            // Leaves client_secret out altogether, unlike the refresh test, which sends it empty
            // for the public client.
            auto exchange = [&](const std::string& in_code, const std::string& in_extra)
            {
                return Form("code=" + PercentEncode(in_code) + "&client_id=" + PercentEncode(options.publicClientId) +
                            "&redirect_uri=" + PercentEncode(redirect) + in_extra +
                            "&grant_type=authorization_code&prettyPrint=false");
            };
            // The sign-in page still answers 302 here, so the refusal comes at the exchange, as
            // invalid_grant.
            Answer refused = exchange(code(""), "");
            EXPECT_EQ(400, refused.status);
            EXPECT_EQ("invalid_grant", At(refused.Json(), "error"));
            const std::string challenge = Base64UrlEncode(Sha256(verifier));
            Answer granted =
                exchange(code("&code_challenge=" + challenge + "&code_challenge_method=S256"), "&code_verifier=" + verifier);
            EXPECT_EQ(200, granted.status) << granted.body;
        }

        // The exchange takes a JSON body at /v1/token, in contrast to the form posts of the other
        // grants.
        TEST_F(AuthTest, TokenExchangeAcceptsTheConfiguredWorkforceAudienceAndSubjectToken)
        {
            const Options& options = Service().Settings();
            // The options member is a JSON string that itself contains JSON, hence the double
            // escaping: on the wire it reads "{\"userProject\":\"demo-project\"}". The three
            // varying values go through Quote instead of being joined in bare.
            auto body = [&](const std::string& audience, const std::string& subject, const std::string& scope)
            {
                return "{\"audience\":" + Quote(audience) +
                       ",\"grantType\":\"urn:ietf:params:oauth:grant-type:token-exchange\",\"requestedTokenType\":"
                       "\"urn:ietf:params:oauth:token-type:access_token\",\"scope\":" +
                       Quote(scope) + ",\"subjectToken\":" + Quote(subject) +
                       ",\"subjectTokenType\":\"urn:ietf:params:oauth:token-type:id_token\",\"options\":"
                       "\"{\\\"userProject\\\":\\\"demo-project\\\"}\"}";
            };
            struct Case
            {
                const char* name;
                std::string body;
                std::string contentType;
                long status;
                std::string error;
            };
            // Each kind of mistake has its own error code: audience gives invalid_target, subject
            // token invalid_grant, scope invalid_scope. The "form body" row sends the same JSON as
            // the accepted row, so the content type alone must cause invalid_request. "no scope"
            // sends an empty string, not an absent member.
            const Case cases[] = {
                {"configured", body(options.workforceAudience, options.subjectToken, kScope), "application/json", 200,
                 ""},
                {"other audience",
                 body("//iam.example.com/projects/1/locations/global/workloadIdentityPools/p/providers/q",
                      options.subjectToken, kScope),
                 "application/json", 400, "invalid_target"},
                {"bad subject token", body(options.workforceAudience, "forged", kScope), "application/json", 400,
                 "invalid_grant"},
                {"no scope", body(options.workforceAudience, options.subjectToken, ""), "application/json", 400,
                 "invalid_scope"},
                {"form body", body(options.workforceAudience, options.subjectToken, kScope),
                 "application/x-www-form-urlencoded", 400, "invalid_request"},
                {"not JSON", "{", "application/json", 400, "invalid_request"},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                Answer answer = m_client->Request("POST", "/v1/token", c.body, c.contentType, false);
                EXPECT_EQ(c.status, answer.status) << answer.body;
                auto json = answer.Json();
                if (c.status == 200)
                {
                    EXPECT_EQ("3600", At(json, "expires_in"));
                    // As with the jwt-bearer grant, the token has to open a REST call before the
                    // case counts as passed.
                    m_client->SetToken(At(json, "access_token"));
                    EXPECT_EQ(200, m_client->Get(Rest("projects")).status);
                }
                else
                {
                    EXPECT_EQ(c.error, At(json, "error"));
                }
            }
        }

    } // namespace
} // namespace Drovo::Emulator::Testing
