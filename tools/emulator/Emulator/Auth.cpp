// The OAuth 2.0 token endpoint (jwt-bearer, refresh_token and authorization_code grants), the
// sign-in page that issues authorization codes, and the security token service.

#include "Emulator/Json.h"
#include "Emulator/Service.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <sstream>

namespace Drovo::Emulator
{
    namespace
    {

        // This value is compared with grant_type in Token, while the next one is compared with
        // grantType in StsToken; each must match in full.
        constexpr std::string_view kJwtBearer = "urn:ietf:params:oauth:grant-type:jwt-bearer";
        constexpr std::string_view kTokenExchange = "urn:ietf:params:oauth:grant-type:token-exchange";
        constexpr std::string_view kAccessTokenType = "urn:ietf:params:oauth:token-type:access_token";
        // The type only has to be one of these. It does not change how StsToken then checks the
        // subject token itself.
        constexpr std::string_view kSubjectTokenTypes[] = {
            "urn:ietf:params:oauth:token-type:id_token", "urn:ietf:params:oauth:token-type:jwt",
            "urn:ietf:params:oauth:token-type:saml2", "urn:ietf:params:oauth:token-type:access_token"};

        // Builds the JSON error object that clients of both token endpoints read. Consent does not
        // use it, because a browser shows its errors as a page.
        WireReply OAuthError(int status, std::string_view error, std::string_view description)
        {
            JsonOut out;
            out.Object().Member("error", error).Member("error_description", description).End();
            WireReply reply;
            reply.status = status;
            reply.body = out.Text();
            return reply;
        }

        // Splits the list at white space and compares the end of each word: with the suffix
        // "/write", "a/read b/write" is accepted and "b/write.all" is not. An empty list never
        // matches, whatever the suffix.
        bool HasScope(std::string_view scopes, std::string_view suffix)
        {
            std::istringstream words{std::string(scopes)};
            std::string scope;
            while (words >> scope)
            {
                // The length test must come first: for a shorter scope the subtraction would wrap
                // around and compare would throw out_of_range.
                if (scope.size() >= suffix.size() &&
                    scope.compare(scope.size() - suffix.size(), suffix.size(), suffix) == 0)
                {
                    return true;
                }
            }
            return false;
        }

        // "http://localhost:<port>[/path]" or the same on 127.0.0.1: the only redirects the sign-in page
        // will send a code to.
        bool IsLoopbackRedirect(std::string_view uri)
        {
            // The prefixes end in the colon, so a redirect without a port matches neither and is
            // refused.
            for (std::string_view host : {std::string_view("http://localhost:"), std::string_view("http://127.0.0.1:")})
            {
                if (uri.rfind(host, 0) != 0)
                    continue;
                std::string_view rest = uri.substr(host.size());
                std::size_t digits = 0;
                while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
                    ++digits;
                if (digits == 0 || digits > 5)
                    return false;
                rest.remove_prefix(digits);
                return rest.empty() || rest.front() == '/';
            }
            return false;
        }

    } // namespace

    // The common last step of the three grants in Token, called only after all their checks have
    // passed. It takes m_mutex itself when a refresh token is wanted, so callers must not hold
    // that lock.
    WireReply Service::TokenAnswer(bool withRefreshToken)
    {
        // Read once, so that the token and the expires_in reported for it agree even if the
        // setting changes in between.
        const std::int64_t lifetime = m_tokenLifetimeSeconds.load();
        std::string token = IssueAccessToken(lifetime);
        JsonOut out;
        out.Object()
            .Member("access_token", token)
            .Member("expires_in", lifetime)
            .Member("token_type", "Bearer");
        if (withRefreshToken)
        {
            std::string refresh = "refresh_" + RandomHex(16);
            {
                // Held only for the insertion; GrantRefreshToken looks the token up under the same
                // lock, possibly for another request at the same time.
                std::lock_guard lock(m_mutex);
                m_refreshTokens.insert(refresh);
            }
            out.Member("refresh_token", refresh);
        }
        out.End();
        WireReply reply;
        reply.body = out.Text();
        return reply;
    }

    // Picks the grant by the exact grant_type. An empty value is tested after the known ones, so a
    // client that sent none is told so instead of getting the "unsupported" answer.
    WireReply Service::Token(const Parsed& request)
    {
        Pairs form = ParseForm(request.body);
        std::string_view grant = FindPair(form, "grant_type");
        if (grant == kJwtBearer)
            return GrantJwtBearer(form);
        if (grant == "refresh_token")
            return GrantRefreshToken(form);
        if (grant == "authorization_code")
            return GrantAuthorizationCode(form);
        if (grant.empty())
            return OAuthError(400, "invalid_request", "Missing required parameter: grant_type");
        return OAuthError(400, "unsupported_grant_type", "Invalid grant_type: " + std::string(grant));
    }

    // Checks run from the outside in: three parts, their base64, the header, the signature, and
    // only then the claims. No claim is parsed before the signature over it has been verified.
    WireReply Service::GrantJwtBearer(const Pairs& form)
    {
        // Without a key no signature can be verified, so the grant is refused before the assertion
        // is looked at.
        if (!m_serviceAccountKey)
            return OAuthError(400, "invalid_grant", "No service account is configured");
        std::string_view assertion = FindPair(form, "assertion");
        std::size_t first = assertion.find('.');
        // If there is no first dot, the missing result is passed on; npos + 1 would wrap to 0 and
        // search from the start again. The test below then demands exactly two dots: "a.b.c" gives
        // 1 and 3.
        std::size_t second = first == std::string_view::npos ? first : assertion.find('.', first + 1);
        if (second == std::string_view::npos || assertion.find('.', second + 1) != std::string_view::npos)
        {
            return OAuthError(400, "invalid_grant",
                              "Invalid JWT: Token must be a short-lived token and in a reasonable timeframe");
        }
        auto header = Base64DecodeStrict(assertion.substr(0, first));
        // The length leaves out both dots: in "aa.bbb.cc" they stand at 2 and 6, so 6 - 2 - 1 = 3
        // characters are taken.
        auto claims = Base64DecodeStrict(assertion.substr(first + 1, second - first - 1));
        auto signature = Base64DecodeStrict(assertion.substr(second + 1));
        if (!header || !claims || !signature)
        {
            return OAuthError(400, "invalid_grant", "Invalid JWT: the parts are not standard base64 with padding");
        }
        rapidjson::Document headerJson;
        headerJson.Parse(header->c_str(), header->size());
        // The order matters: RapidJSON requires an object for HasMember and an existing member for
        // the index operator, so each test guards the next one.
        if (headerJson.HasParseError() || !headerJson.IsObject() || !headerJson.HasMember("alg") ||
            !headerJson["alg"].IsString() || std::string_view(headerJson["alg"].GetString()) != "RS256")
        {
            return OAuthError(400, "invalid_grant", "Invalid JWT header: alg must be RS256");
        }
        // What is signed is the encoded text of the first two parts with the dot between them, not
        // the decoded JSON, so the slice is taken from the assertion itself.
        if (!VerifyRs256(m_serviceAccountKey.get(), assertion.substr(0, second), *signature))
        {
            return OAuthError(400, "invalid_grant", "Invalid JWT Signature.");
        }
        rapidjson::Document claimsJson;
        claimsJson.Parse(claims->c_str(), claims->size());
        if (claimsJson.HasParseError() || !claimsJson.IsObject())
        {
            return OAuthError(400, "invalid_grant", "Invalid JWT: the claim set is not a JSON object");
        }
        // A claim that is missing or not a string reads as an empty string, so the comparisons
        // below need no separate test for it.
        auto text = [&](const char* name) -> std::string
        {
            auto found = claimsJson.FindMember(name);
            return found != claimsJson.MemberEnd() && found->value.IsString() ? found->value.GetString() : "";
        };
        // Only whole numbers count: 1700000000 is taken, while "1700000000" as a string or
        // 1700000000.5 gives no value, and the time check then refuses the assertion.
        auto number = [&](const char* name) -> std::optional<std::int64_t>
        {
            auto found = claimsJson.FindMember(name);
            if (found == claimsJson.MemberEnd() || !found->value.IsInt64())
                return std::nullopt;
            return found->value.GetInt64();
        };
        // The audience defaults to this service's own token address. The comparison is exact, so a
        // trailing slash is enough to be refused.
        std::string audience = m_options.jwtAudience.empty() ? m_baseUrl + "/token" : m_options.jwtAudience;
        if (text("aud") != audience)
        {
            return OAuthError(400, "invalid_grant",
                              "Invalid JWT: audience \"" + text("aud") + "\" is not \"" + audience + "\"");
        }
        if (text("iss") != m_options.serviceAccountEmail)
            return OAuthError(400, "invalid_grant", "Invalid JWT: unknown issuer");
        if (!HasScope(text("scope"), m_options.requiredScopeSuffix))
        {
            return OAuthError(400, "invalid_scope",
                              "Invalid JWT: the scope does not name " + m_options.requiredScopeSuffix);
        }
        auto iat = number("iat");
        auto exp = number("exp");
        // Uses the system clock because iat and exp are seconds since 1970; a steady clock has no
        // such fixed starting point.
        std::int64_t now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // The tests for missing values come first, since the later ones dereference them. With now
        // = 1000, an iat of 1300 passes and 1301 does not, exp must be at least 1001, and an iat
        // of 1000 allows an exp up to 4600. An old iat needs no test of its own: the 3600 limit
        // and a live exp already bound it.
        if (!iat || !exp || *exp <= now || *iat > now + 300 || *exp - *iat > 3600 || *exp <= *iat)
        {
            return OAuthError(400, "invalid_grant",
                              "Invalid JWT: Token must be a short-lived token (60 minutes) and in a reasonable "
                              "timeframe. Check your iat and exp values in the JWT claim.");
        }
        // No refresh token is given here; the client signs a new assertion when it needs another
        // access token.
        return TokenAnswer(false);
    }

    // A public client is recognized by its id together with the lack of a secret. Sending any
    // secret with that id makes this false.
    bool Service::IsPublicClient(const Pairs& form) const
    {
        return FindPair(form, "client_id") == m_options.publicClientId && FindPair(form, "client_secret").empty();
    }

    // Accepts the configured id only with its matching secret, or else the public client.
    // GrantAuthorizationCode asks IsPublicClient again, because the two kinds have different
    // duties there.
    bool Service::IsKnownClient(const Pairs& form) const
    {
        return (FindPair(form, "client_id") == m_options.clientId &&
                FindPair(form, "client_secret") == m_options.clientSecret) ||
               IsPublicClient(form);
    }

    WireReply Service::GrantRefreshToken(const Pairs& form)
    {
        if (!IsKnownClient(form))
        {
            return OAuthError(401, "invalid_client", "The OAuth client was not found.");
        }
        std::string refresh(FindPair(form, "refresh_token"));
        // Two sources count: the token fixed in the options, which needs no lock, and those handed
        // out by TokenAnswer. Neither is used up here, so the same refresh token works again.
        bool known = refresh == m_options.refreshToken;
        if (!known)
        {
            std::lock_guard lock(m_mutex);
            known = m_refreshTokens.count(refresh) > 0;
        }
        if (!known)
            return OAuthError(400, "invalid_grant", "Token has been expired or revoked.");
        return TokenAnswer(false);
    }

    // Redeems a code stored by Consent. The values sent with it must repeat what was stored then,
    // so the code alone is not enough.
    WireReply Service::GrantAuthorizationCode(const Pairs& form)
    {
        if (!IsKnownClient(form))
        {
            return OAuthError(401, "invalid_client", "The OAuth client was not found.");
        }
        AuthCode code;
        {
            // Finding, copying and erasing happen under one lock, so of two requests with the same
            // code only one gets it. The code is gone before the checks below, so a failed attempt
            // uses it up too. The lock has to end with this block, because TokenAnswer(true) takes
            // it again.
            std::lock_guard lock(m_mutex);
            auto found = m_authCodes.find(std::string(FindPair(form, "code")));
            if (found == m_authCodes.end())
                return OAuthError(400, "invalid_grant", "Malformed auth code.");
            code = found->second;
            m_authCodes.erase(found); // a code is good for one exchange
        }
        // Measured on the steady clock, as in Consent, so setting the system time neither shortens
        // nor extends a code's ten minutes.
        if (code.expiry < std::chrono::steady_clock::now())
            return OAuthError(400, "invalid_grant", "Auth code has expired.");
        if (code.clientId != FindPair(form, "client_id"))
            return OAuthError(400, "invalid_grant", "Auth code was issued to another client.");
        if (code.redirectUri != FindPair(form, "redirect_uri"))
            return OAuthError(400, "redirect_uri_mismatch", "Bad Request");
        // Consent accepts a request without a challenge from either client, so this rule is
        // applied here, where it is known whether a secret was sent.
        if (code.challenge.empty() && IsPublicClient(form))
            return OAuthError(400, "invalid_grant", "A client without a secret must use PKCE.");
        if (!code.challenge.empty())
        {
            std::string_view verifier = FindPair(form, "code_verifier");
            if (verifier.empty())
                return OAuthError(400, "invalid_grant", "Missing code verifier.");
            // For S256 the stored challenge is the base64url form of the verifier's SHA-256 hash;
            // otherwise it is the verifier itself. Consent stores "plain" when no method was
            // named, so that case takes the second branch.
            std::string expected =
                code.challengeMethod == "S256" ? Base64UrlEncode(Sha256(verifier)) : std::string(verifier);
            if (expected != code.challenge)
                return OAuthError(400, "invalid_grant", "Invalid code verifier.");
        }
        // The one grant that hands out a refresh token, which GrantRefreshToken accepts from then
        // on.
        return TokenAnswer(true);
    }

    // Checks the whole request first and only then creates a code, so a refused request leaves
    // nothing behind in m_authCodes.
    WireReply Service::Consent(const Parsed& request)
    {
        const Pairs& query = request.query;
        std::string_view redirect = FindPair(query, "redirect_uri");
        WireReply reply;
        reply.contentType = "text/html; charset=UTF-8";
        // Answers with an error page and never with a redirect, since the redirect address may be
        // the very thing refused. The reason goes into the HTML as it is, so pass only fixed text.
        auto refuse = [&](std::string_view why)
        {
            reply.status = 400;
            reply.body = "<!DOCTYPE html><html><body><h1>400. That is an error.</h1><p>" + std::string(why) +
                         "</p></body></html>";
            return reply;
        };
        if (FindPair(query, "response_type") != "code")
            return refuse("response_type must be code");
        if (FindPair(query, "client_id") != m_options.clientId &&
            FindPair(query, "client_id") != m_options.publicClientId)
            return refuse("The OAuth client was not found.");
        if (!IsLoopbackRedirect(redirect))
            return refuse("redirect_uri must be a loopback address (http://localhost:port)");
        if (!HasScope(FindPair(query, "scope"), m_options.requiredScopeSuffix))
            return refuse("The scope is missing or invalid.");
        std::string_view method = FindPair(query, "code_challenge_method");
        std::string_view challenge = FindPair(query, "code_challenge");
        // The method matters only together with a challenge. A challenge without a method is
        // allowed and is stored as "plain" below.
        if (!challenge.empty() && !method.empty() && method != "S256" && method != "plain")
        {
            return refuse("Unsupported code_challenge_method");
        }
        std::string code = "code_" + RandomHex(16);
        {
            std::lock_guard lock(m_mutex);
            // Keeps the values that GrantAuthorizationCode compares later. The challenge may be
            // empty, which means that the client asked for no PKCE.
            m_authCodes[code] = AuthCode{std::string(FindPair(query, "client_id")), std::string(redirect),
                                         std::string(challenge), method.empty() ? "plain" : std::string(method),
                                         std::chrono::steady_clock::now() + std::chrono::minutes(10)};
        }
        std::string location = std::string(redirect) + (redirect.find('?') == std::string_view::npos ? "?" : "&") +
                               "code=" + PercentEncode(code);
        // Asks whether the parameter was sent, not whether it has text, so an empty state is
        // returned to the application as well.
        if (HasPair(query, "state"))
            location += "&state=" + PercentEncode(FindPair(query, "state"));
        // The consent is given at once: the page sends the browser on to the application's listener.
        reply.status = 302;
        reply.headers.emplace_back("Location", location);
        reply.body = "<!DOCTYPE html><html><body>Signed in to the Corvalyn emulator. Continue to <a href=\"" +
                     location + "\">the application</a>.</body></html>";
        return reply;
    }

    // Takes JSON with camel-case names where Token takes a form, but answers with the snake-case
    // members of OAuth. Each check returns its own error, so the order decides which one a request
    // with several mistakes gets.
    WireReply Service::StsToken(const Parsed& request)
    {
        std::string_view contentType = FindPair(request.headers, "Content-Type", true);
        // Compares only the beginning, so "application/json; charset=utf-8" is accepted too.
        if (contentType.rfind("application/json", 0) != 0)
        {
            return OAuthError(400, "invalid_request", "The request body must be JSON (Content-Type: application/json)");
        }
        rapidjson::Document body;
        body.Parse(request.body.c_str(), request.body.size());
        if (body.HasParseError() || !body.IsObject())
            return OAuthError(400, "invalid_request", "Invalid JSON payload received.");
        // As with the claims of an assertion, a member that is absent or not a string reads as
        // empty.
        auto text = [&](const char* name) -> std::string
        {
            auto found = body.FindMember(name);
            return found != body.MemberEnd() && found->value.IsString() ? found->value.GetString() : "";
        };
        if (text("grantType") != kTokenExchange)
            return OAuthError(400, "unsupported_grant_type", "Invalid grantType.");
        if (text("requestedTokenType") != kAccessTokenType)
            return OAuthError(400, "invalid_request", "Invalid requestedTokenType.");
        std::string subjectType = text("subjectTokenType");
        if (std::find(std::begin(kSubjectTokenTypes), std::end(kSubjectTokenTypes), std::string_view(subjectType)) ==
            std::end(kSubjectTokenTypes))
        {
            return OAuthError(400, "invalid_request", "Invalid subjectTokenType.");
        }
        if (text("audience") != m_options.workforceAudience)
        {
            return OAuthError(400, "invalid_target",
                              "The target service indicated by the \"audience\" parameters is invalid.");
        }
        if (!HasScope(text("scope"), m_options.requiredScopeSuffix))
            return OAuthError(400, "invalid_scope", "Invalid scope.");
        // Compared with the one configured token as plain text, whatever subject type was named;
        // it is not decoded, even if the type says JWT.
        if (text("subjectToken") != m_options.subjectToken)
        {
            return OAuthError(400, "invalid_grant", "The subject token is invalid or has expired.");
        }
        // The member is optional, but when present it must be a string that itself holds a JSON
        // object, hence the second parse. "{}" in quotes passes; a nested object reads as empty
        // text, fails to parse and is refused.
        if (body.HasMember("options"))
        {
            rapidjson::Document options;
            std::string raw = text("options");
            options.Parse(raw.c_str(), raw.size());
            if (options.HasParseError() || !options.IsObject())
                return OAuthError(400, "invalid_request", "Invalid options.");
        }
        // Builds its own reply instead of using TokenAnswer, because it must also name
        // issued_token_type. As there, the lifetime is read once for both the token and
        // expires_in.
        const std::int64_t lifetime = m_tokenLifetimeSeconds.load();
        std::string token = IssueAccessToken(lifetime);
        JsonOut out;
        out.Object()
            .Member("access_token", token)
            .Member("issued_token_type", kAccessTokenType)
            .Member("token_type", "Bearer")
            .Member("expires_in", lifetime)
            .End();
        WireReply reply;
        reply.body = out.Text();
        return reply;
    }

} // namespace Drovo::Emulator
