// User-account authenticators. KUserAuth trades a refresh token (with the OAuth client's id and
// secret) for access tokens. KInteractiveUserAuth adds the browser sign-in: the consent URL, which
// carries a random "state" and a PKCE S256 challenge, and the exchange of the authorization code
// (with its verifier) for a refresh token and a first access token. Every form and query value is
// percent-encoded, so secrets holding "+", "&", "=" or "%" reach the endpoint unchanged.
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_USERACCOUNT_KUSERAUTH_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_USERACCOUNT_KUSERAUTH_H

#include "Driver/KevraAPI/Authentication/KAbstractAuth.h"

#include <set>
#include <string>

namespace Drovo::Kevra::Authentication::UserAccount
{
    class KUserAuth : public KAbstractAuth
    {
    public:
        class Builder : public KAbstractAuth::AbstractBuilder
        {
        public:
            // The token URI starts as the OAUTH2 endpoint of the connection's service URIs.
            Builder(Support::ILogger* in_log, CorvalynApi::V3::KClientSettings in_settings, std::string in_oauth2Uri);
            std::shared_ptr<IAuth> Build() const override;
            Builder& SetClientId(std::string in_clientId);
            Builder& SetClientSecret(std::string in_clientSecret);
            Builder& SetRefreshToken(std::string in_refreshToken);
            // Fills client id, secret and refresh token from an "authorized_user" key (file or JSON
            // text); members absent from the key leave the builder's values as they were.
            Builder& ParseKeyFile(const std::string& in_keyFile);

        protected:
            friend class KUserAuth;
            std::string m_clientId;
            std::string m_clientSecret;
            std::string m_refreshToken;
        };

        explicit KUserAuth(const Builder& in_builder);
        ~KUserAuth() override;

    protected:
        void RefreshCredential() override;
        // client_id, and client_secret unless the client has none.
        KFormPairs ClientPairs() const;

        std::string m_clientId;
        std::string m_clientSecret;
        std::string m_refreshToken;
    };

    class KInteractiveUserAuth : public KUserAuth
    {
    public:
        class Builder : public KUserAuth::Builder
        {
        public:
            // Draws the sign-in's random state and PKCE verifier, shared by every authenticator this
            // builder builds (the one that shows the consent page and the one that trades the code).
            Builder(Support::ILogger* in_log, CorvalynApi::V3::KClientSettings in_settings, std::string in_oauth2Uri,
                    std::string in_accountsUri);
            std::shared_ptr<IAuth> Build() const override;
            Builder& SetAuthCode(std::string in_code);
            Builder& SetAccountsUri(std::string in_uri);
            Builder& SetRedirectUri(std::string in_uri);
            Builder& AddScope(std::string in_scope);
            const std::string& GetState() const { return m_state; }

        private:
            friend class KInteractiveUserAuth;
            std::string m_authCode;
            std::string m_accountsUri;
            std::string m_redirectUri;
            std::set<std::string> m_scopes;
            std::string m_state;
            std::string m_codeVerifier;
        };

        explicit KInteractiveUserAuth(const Builder& in_builder);
        ~KInteractiveUserAuth() override;

        // With a refresh token, the common rule; without one, the authorization-code exchange.
        const KHttpCredentials& GetAuthCredentials(bool in_forceRefresh) override;

        // The accounts URI with "o/oauth2/auth" and the query: response_type, client_id,
        // redirect_uri, scope, state, code_challenge, code_challenge_method=S256.
        std::string GetConsentUrl() const;

        // Trades the authorization code (once) for a refresh token and credentials.
        const KRefreshTokenCredentials& GetCredentialsFromAuthCode();

        const std::string& GetRefreshToken() const { return m_refreshToken; }

    private:
        std::string m_authCode;
        std::string m_accountsUri;
        std::string m_redirectUri;
        std::set<std::string> m_scopes;
        std::string m_state;
        std::string m_codeVerifier;
    };

    // 32 random bytes in unpadded base64url (43 characters): a state or a PKCE verifier.
    std::string MakeRandomToken();

    // The PKCE S256 challenge of a verifier: unpadded base64url of its SHA-256.
    std::string MakeCodeChallenge(const std::string& in_verifier);
}

#endif
