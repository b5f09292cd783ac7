/*
 * Obtains OAuth access tokens for a user account by posting forms to the token endpoint. The
 * builders gather the client's identity and tokens, and each authenticator copies those strings
 * when it is constructed, so a builder changed afterwards does not affect one already built. A
 * refresh token leads straight to the refresh request. Without one, the user first opens the
 * consent URL, and the code that comes back is exchanged together with the verifier whose
 * challenge that URL carried. The exchange stores its refresh token in the same member the refresh
 * request reads, which is how an interactive sign-in turns into ordinary refreshing.
 */
#include "Driver/KevraAPI/Authentication/UserAccount/KUserAuth.h"

#include "Driver/KevraAPI/Authentication/KKeyText.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>

namespace Drovo::Kevra::Authentication::UserAccount
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";

        // Does not return, which is why ParseKeyFile can dereference its iterator right after
        // testing it against end().
        [[noreturn]] void ThrowKeyOpenFail(const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::OAuthKeyOpenFail, {Support::drovo_wstring(in_reason)}));
        }

        // Unpadded base64url: standard base64 with the two URL-unsafe digits swapped and no "=".
        std::string Base64Url(const unsigned char* in_bytes, std::size_t in_length)
        {
            std::string text;
            DriverSupport::DSEncryptionUtils::Base64Encode(in_bytes, static_cast<std::int32_t>(in_length), text);
            // Cuts from just after the last character that is not "=". For 32 bytes the base64
            // text has 44 characters, the last one "=", so the match is at index 42 and 43
            // characters remain. On empty text the search gives npos, npos + 1 wraps to 0, and the
            // erase does nothing.
            text.erase(text.find_last_not_of('=') + 1);
            std::replace(text.begin(), text.end(), '+', '-');
            std::replace(text.begin(), text.end(), '/', '_');
            return text;
        }
    }

    std::string MakeRandomToken()
    {
        // The size matters: PKCE requires a verifier of 43 to 128 characters, and 32 bytes give
        // exactly 43. A smaller array would make verifiers that a conforming server rejects.
        std::array<unsigned char, 32> bytes{};
        // Any result but 1 means the buffer was not filled with random data. Going on would encode
        // the zeroed array and give every sign-in the same state and verifier.
        if (1 != RAND_bytes(bytes.data(), static_cast<int>(bytes.size())))
        {
            DROVO_THROW(Support::MakeError(KMessage::AuthFail,
                                           {Support::drovo_wstring("no random bytes for the sign-in are available")}));
        }
        return Base64Url(bytes.data(), bytes.size());
    }

    std::string MakeCodeChallenge(const std::string& in_verifier)
    {
        std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
        // Hashes the verifier's text, not the 32 bytes it was encoded from, because the server
        // repeats this over the code_verifier string it receives. The raw digest is encoded, not
        // its hex form.
        SHA256(reinterpret_cast<const unsigned char*>(in_verifier.data()), in_verifier.size(), digest.data());
        return Base64Url(digest.data(), digest.size());
    }

    // ---- KUserAuth ----

    KUserAuth::Builder::Builder(Support::ILogger* in_log, CorvalynApi::V3::KClientSettings in_settings,
                                std::string in_oauth2Uri)
        : AbstractBuilder(in_log, std::move(in_settings))
    {
        m_authType = KAuthType(USER_ACCOUNT);
        m_tokenUri = std::move(in_oauth2Uri);
    }

    std::shared_ptr<IAuth> KUserAuth::Builder::Build() const
    {
        return std::make_shared<KUserAuth>(*this);
    }

    // Returns the base builder type, as do the other setters here. In a chain on an interactive
    // builder, its own setters such as AddScope must therefore come first; Build is virtual and
    // still makes the interactive authenticator.
    KUserAuth::Builder& KUserAuth::Builder::SetClientId(std::string in_clientId)
    {
        m_clientId = std::move(in_clientId);
        return *this;
    }

    KUserAuth::Builder& KUserAuth::Builder::SetClientSecret(std::string in_clientSecret)
    {
        m_clientSecret = std::move(in_clientSecret);
        return *this;
    }

    KUserAuth::Builder& KUserAuth::Builder::SetRefreshToken(std::string in_refreshToken)
    {
        m_refreshToken = std::move(in_refreshToken);
        return *this;
    }

    // The type is checked before anything is copied, so a key with a missing or different type
    // leaves the builder's values alone. Call order decides conflicts: members found in the key
    // replace values set earlier, and setters called later replace those from the key.
    KUserAuth::Builder& KUserAuth::Builder::ParseKeyFile(const std::string& in_keyFile)
    {
        ENTRANCE_LOG(m_log, NS, "KUserAuth::Builder", "ParseKeyFile", "+++++ enter +++++");
        const KKeyText key = ReadKeyText(m_log, in_keyFile, m_settings.m_timeoutMs);
        const auto type = key.m_fields.find(std::string(TokenKeys::TYPE));
        if (type == key.m_fields.end())
        {
            ThrowKeyOpenFail("Unsupported file: no account type key is present.");
        }
        if (TokenKeys::AUTHORIZED_USER != type->second)
        {
            ThrowKeyOpenFail("Unsupported file: unsupported account type '" + type->second + "'.");
        }
        const auto copy = [&key](std::string_view in_name, std::string& out_value)
        {
            const auto member = key.m_fields.find(std::string(in_name));
            if (member != key.m_fields.end())
            {
                // A member that is present but empty still overwrites; an absent one is what keeps
                // the old value.
                out_value = member->second;
            }
        };
        copy(TokenKeys::CLIENT_ID, m_clientId);
        copy(TokenKeys::CLIENT_SECRET, m_clientSecret);
        copy(TokenKeys::REFRESH_TOKEN, m_refreshToken);
        return *this;
    }

    KUserAuth::KUserAuth(const Builder& in_builder)
        : KAbstractAuth(in_builder), m_clientId(in_builder.m_clientId), m_clientSecret(in_builder.m_clientSecret),
          m_refreshToken(in_builder.m_refreshToken)
    {
    }

    KUserAuth::~KUserAuth() = default;

    // Both token requests take their client part from here, so a refresh and a code exchange
    // identify the client in the same way.
    KFormPairs KUserAuth::ClientPairs() const
    {
        KFormPairs pairs{{"client_id", m_clientId}};
        // Without a secret the client is a public one (an installed application): it sends none,
        // and the sign-in's PKCE proves the code exchange instead.
        if (!m_clientSecret.empty())
        {
            pairs.emplace_back("client_secret", m_clientSecret);
        }
        return pairs;
    }

    // Reads m_refreshToken without assigning it, so the next refresh sends the same token again.
    void KUserAuth::RefreshCredential()
    {
        ENTRANCE_LOG(m_log, NS, "KUserAuth", "RefreshCredential", "+++++ enter +++++");
        // Tested before the request is built, so a missing token is reported as such without
        // contacting the endpoint.
        if (m_refreshToken.empty())
        {
            DROVO_THROW(Support::MakeError(KMessage::OAuthNoRefreshToken));
        }
        KAuthTokenRequest request(m_log, CorvalynApi::V3::CONTENT_TYPE_FORM, m_tokenUri,
                                  std::string(TokenKeys::TOKEN_PATH));
        TRACE_LOG(m_log, NS, "KUserAuth", "RefreshCredential", "Sending request to %s.",
                  request.GetCompleteURL().c_str());
        KFormPairs form = ClientPairs();
        form.insert(form.end(),
                    {{"refresh_token", m_refreshToken}, {"grant_type", "refresh_token"}, {"prettyPrint", "false"}});
        request.SetBody(EncodeForm(form));
        request.AddSentSecret(m_clientSecret);
        request.AddSentSecret(m_refreshToken);
        KAuthTokenResponse response(m_log, request);
        Execute(request, response);
        StoreCredentials(response);
    }

    // ---- KInteractiveUserAuth ----

    KInteractiveUserAuth::Builder::Builder(Support::ILogger* in_log, CorvalynApi::V3::KClientSettings in_settings,
                                           std::string in_oauth2Uri, std::string in_accountsUri)
        : KUserAuth::Builder(in_log, std::move(in_settings), std::move(in_oauth2Uri)),
          m_accountsUri(std::move(in_accountsUri)), m_redirectUri(TokenKeys::LOOPBACK_REDIRECT_BASE),
          m_scopes(GetDefaultScopes()), m_state(MakeRandomToken()), m_codeVerifier(MakeRandomToken())
    {
        // The base constructor has already set USER_ACCOUNT, so the type is replaced here in the
        // body. State and verifier come from two separate draws: the state travels openly in the
        // consent URL, and the verifier must not be derivable from it.
        m_authType = KAuthType(USER_ACCOUNT_INTERACTIVE);
    }

    std::shared_ptr<IAuth> KInteractiveUserAuth::Builder::Build() const
    {
        return std::make_shared<KInteractiveUserAuth>(*this);
    }

    // The code must come from a consent page opened with this builder's challenge, since the
    // endpoint checks the verifier sent with the code against that challenge.
    KInteractiveUserAuth::Builder& KInteractiveUserAuth::Builder::SetAuthCode(std::string in_code)
    {
        m_authCode = std::move(in_code);
        return *this;
    }

    KInteractiveUserAuth::Builder& KInteractiveUserAuth::Builder::SetAccountsUri(std::string in_uri)
    {
        m_accountsUri = std::move(in_uri);
        return *this;
    }

    // Set this before building: the consent URL and the code exchange both send it, and OAuth
    // requires the two values to match.
    KInteractiveUserAuth::Builder& KInteractiveUserAuth::Builder::SetRedirectUri(std::string in_uri)
    {
        m_redirectUri = std::move(in_uri);
        return *this;
    }

    // Adds to the default scopes instead of replacing them; the set drops duplicates.
    KInteractiveUserAuth::Builder& KInteractiveUserAuth::Builder::AddScope(std::string in_scope)
    {
        m_scopes.insert(std::move(in_scope));
        return *this;
    }

    KInteractiveUserAuth::KInteractiveUserAuth(const Builder& in_builder)
        : KUserAuth(in_builder), m_authCode(in_builder.m_authCode), m_accountsUri(in_builder.m_accountsUri),
          m_redirectUri(in_builder.m_redirectUri), m_scopes(in_builder.m_scopes), m_state(in_builder.m_state),
          m_codeVerifier(in_builder.m_codeVerifier)
    {
    }

    KInteractiveUserAuth::~KInteractiveUserAuth() = default;

    const KHttpCredentials& KInteractiveUserAuth::GetAuthCredentials(bool in_forceRefresh)
    {
        // Decided anew on each call. The exchange ignores in_forceRefresh, and once it has stored
        // a refresh token, later calls take the common path.
        if (!m_refreshToken.empty())
        {
            return KAbstractAuth::GetAuthCredentials(in_forceRefresh);
        }
        return GetCredentialsFromAuthCode();
    }

    // Makes no request and changes nothing. State and verifier are fixed at construction, so
    // repeated calls give the same URL. The challenge goes out here while the verifier itself is
    // held back for the exchange.
    std::string KInteractiveUserAuth::GetConsentUrl() const
    {
        std::string url = WithPath(m_accountsUri, TokenKeys::AUTHORIZATION_PATH);
        url += '?';
        url += EncodeForm({{"response_type", "code"},
                           {"client_id", m_clientId},
                           {"redirect_uri", m_redirectUri},
                           {"scope", JoinScopes(m_scopes)},
                           {"state", m_state},
                           {"code_challenge", MakeCodeChallenge(m_codeVerifier)},
                           {"code_challenge_method", "S256"}});
        return url;
    }

    const KRefreshTokenCredentials& KInteractiveUserAuth::GetCredentialsFromAuthCode()
    {
        ENTRANCE_LOG(m_log, NS, "KInteractiveUserAuth", "GetCredentialsFromAuthCode", "+++++ enter +++++");
        if (m_authCode.empty())
        {
            DROVO_THROW(Support::MakeError(KMessage::OAuthNoAuthCode));
        }
        KAuthTokenRequest request(m_log, CorvalynApi::V3::CONTENT_TYPE_FORM, m_tokenUri,
                                  std::string(TokenKeys::TOKEN_PATH));
        TRACE_LOG(m_log, NS, "KInteractiveUserAuth", "GetCredentialsFromAuthCode", "Sending request to %s.",
                  request.GetCompleteURL().c_str());
        KFormPairs form{{"code", m_authCode}};
        // Kept in a local because begin() and end() must belong to one container; two calls to
        // ClientPairs would give iterators into two different temporaries.
        const KFormPairs client = ClientPairs();
        form.insert(form.end(), client.begin(), client.end());
        form.insert(form.end(), {{"redirect_uri", m_redirectUri},
                                 {"code_verifier", m_codeVerifier},
                                 {"grant_type", "authorization_code"},
                                 {"prettyPrint", "false"}});
        request.SetBody(EncodeForm(form));
        for (const std::string* secret : {&m_authCode, &m_clientSecret, &m_codeVerifier})
        {
            request.AddSentSecret(*secret);
        }
        KAuthCodeTokenResponse response(m_log, request);
        Execute(request, response);
        auto credentials = std::make_shared<KRefreshTokenCredentials>(response.GetRefreshTokenCredentials());
        // Reached after the exchange has succeeded. If Execute or reading the response throws, the
        // old refresh token and the code are both still in place.
        m_refreshToken = credentials->m_refreshToken;
        // Keeps the object alive after the local pointer goes, which the returned reference
        // depends on. Callers should not hold that reference past the next change of credentials.
        m_credentials = credentials;
        RegisterTokens({credentials->GetToken(), credentials->m_refreshToken});
        // An authorization code works once. Clearing it makes a second direct call fail with
        // OAuthNoAuthCode instead of sending a spent code.
        m_authCode.clear();
        return *credentials;
    }
}
