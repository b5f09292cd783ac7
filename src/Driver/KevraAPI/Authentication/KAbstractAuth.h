// The authenticators' common ground: a builder fed by the connection, the cached credentials and
// the rule for refreshing them, and the token endpoint's request and answer. Every grant posts one
// request to the token endpoint through the authenticator's own client (no retry, no bearer
// header) and keeps the answer's access token until 30 seconds before it runs out. Refreshes are
// serialised by the caller (the client manager), so nothing here takes a lock.
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KABSTRACTAUTH_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_KABSTRACTAUTH_H

#include "Driver/KevraAPI/Authentication/IAuth.h"
#include "Driver/KevraAPI/Authentication/KSentSecrets.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KApiClient.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"
#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"
#include "Driver/KevraAPI/Helpers/KJson.h"
#include "Driver/Utils/KNameTables.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Drovo::Kevra::Authentication
{
    using CorvalynApi::V3::KHttpCredentials;

    // What an authenticator takes as "now" when it judges expiry; tests move it.
    using KSteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    // Key/value pairs of a form body.
    using KFormPairs = std::vector<std::pair<std::string, std::string>>;

    // Members of a scope set in their sorted order, one blank between them.
    std::string JoinScopes(const std::set<std::string>& in_scopes);

    // "k=v&k=v" with every key and value percent-encoded (all but ASCII letters, digits, "-._~"),
    // so that a secret holding "+", "&", "=" or "%" reaches the endpoint unchanged.
    std::string EncodeForm(const KFormPairs& in_pairs);

    // The URI itself when it already ends in the path, else the URI, one "/" (unless it ends in
    // one) and the path.
    std::string WithPath(const std::string& in_uri, std::string_view in_path);

    // A body that is not JSON, as a message may quote it: markup dropped, white space folded, every
    // run of 24 or more token characters (letters, digits, "-._~+/=") written "***", at most 160
    // bytes followed by "..." when cut. Empty when the body holds nothing else. The body is read
    // only as far as the excerpt reaches; out_sourceLength, when given, says how far.
    std::string ExcerptOfBody(std::string_view in_body, std::size_t* out_sourceLength = nullptr);

    // Why the token endpoint gave no token: "the token endpoint answered HTTP <status>", then ": " and
    // the OAuth "error" with ". error_description: " and its description, or the status name and
    // message of a REST error object (at most 256 bytes of them, followed by "..." when cut); a
    // body that is not JSON (in_document null) is quoted through ExcerptOfBody. A JSON body without
    // an error is never quoted: it may carry tokens. Nothing quoted holds a secret of in_sent (an
    // endpoint may echo the request).
    std::string DescribeTokenRefusal(std::uint16_t in_status, const KJsonDocument* in_document,
                                     std::string_view in_body, const KSentSecrets& in_sent = KSentSecrets());

    // Percent-encodes one value as EncodeForm does.
    using CorvalynApi::V3::PercentEncode;

    class KRefreshTokenCredentials : public KHttpCredentials
    {
    public:
        KRefreshTokenCredentials() : KHttpCredentials(CorvalynApi::V3::CREDENTIALS_NONE, std::string(), 3600) {}
        std::string m_refreshToken;
    };

    // A POST to the token endpoint. The URL is the endpoint itself when it already ends in the
    // path, else the endpoint, one "/" and the path; the REST API's version path is never used.
    class KAuthTokenRequest : public CorvalynApi::V3::KHTTPRequest
    {
    public:
        KAuthTokenRequest(Support::ILogger* in_log, std::int32_t in_option, const std::string& in_tokenUri,
                          const std::string& in_path);
        ~KAuthTokenRequest() override;
        std::string GetCompleteURL() const override;

        // The secrets the body carries; the response built from this request keeps them out of
        // every text it quotes. Added before the response is built.
        void AddSentSecret(std::string_view in_secret) { m_sentSecrets.Add(in_secret); }
        const KSentSecrets& GetSentSecrets() const { return m_sentSecrets; }

    private:
        std::string m_url;
        KSentSecrets m_sentSecrets;
    };

    // The token endpoint's answer: "access_token" and "expires_in" (3600 when absent) on a 200, or
    // "KAuthFail" saying what the endpoint answered (DescribeTokenRefusal): 28000 for a JSON refusal,
    // HY000 for one that is not JSON (a proxy's or a load balancer's error page says nothing about
    // the credentials). A 200 whose body is not JSON raises the parse error (HY000).
    class KAuthTokenResponse : public CorvalynApi::V3::KHTTPResponse
    {
    public:
        KAuthTokenResponse(Support::ILogger* in_log, const KAuthTokenRequest& in_request);
        ~KAuthTokenResponse() override;
        void PostProcess() override;
        void GetCredentials(KHttpCredentials& out_credentials) const { out_credentials = m_credentials; }

    protected:
        KHttpCredentials m_credentials{CorvalynApi::V3::CREDENTIALS_NONE, std::string(), 3600};

    private:
        KSentSecrets m_sentSecrets;
    };

    // The authorization-code answer, which also carries the refresh token.
    class KAuthCodeTokenResponse : public KAuthTokenResponse
    {
    public:
        using KAuthTokenResponse::KAuthTokenResponse;
        void PostProcess() override;
        const KRefreshTokenCredentials& GetRefreshTokenCredentials() const { return m_refreshCredentials; }

    private:
        KRefreshTokenCredentials m_refreshCredentials;
    };

    class KAbstractAuth : public IAuth
    {
    public:
        class AbstractBuilder
        {
        public:
            // in_log (not owned) may be null; the settings give the token client its TLS and time-out.
            AbstractBuilder(Support::ILogger* in_log, CorvalynApi::V3::KClientSettings in_settings);
            virtual ~AbstractBuilder() = default;
            virtual std::shared_ptr<IAuth> Build() const = 0;
            AbstractBuilder& SetRefreshOnExpiry(bool in_refresh);
            AbstractBuilder& SetTokenUri(std::string in_tokenUri);
            AbstractBuilder& SetClock(KSteadyClock in_clock);
            const std::string& GetTokenUri() const { return m_tokenUri; }

        protected:
            friend class KAbstractAuth;
            Support::ILogger* m_log;
            CorvalynApi::V3::KClientSettings m_settings;
            KAuthType m_authType;
            bool m_refreshOnExpiry = true;
            std::string m_tokenUri;
            KSteadyClock m_clock;
        };

        // The newest values the authenticator keeps masked: a service may quote a token or a
        // request's secret long after the connection replaced it (an error that names the token
        // a job was started with, a 401 that quotes the refused one), so they are not let go
        // at a refresh; the bound keeps a connection that refreshes for days from growing the
        // process's list of masked values.
        static constexpr std::size_t KEPT_SECRETS = 64;

        ~KAbstractAuth() override;

        // The cached credentials unless forced or expired (with refresh on expiry); else new ones.
        const KHttpCredentials& GetAuthCredentials(bool in_forceRefresh) override;
        const KAuthType& GetAuthType() const { return m_authType; }
        const std::string& GetTokenUri() const { return m_tokenUri; }
        KAbstractAuth& EnableRefreshOnExpiry();
        void SetRefreshOnExpiry(bool in_refresh) override { m_refreshOnExpiry = in_refresh; }

    protected:
        explicit KAbstractAuth(const AbstractBuilder& in_builder);

        // One exchange with the token endpoint; afterwards m_credentials holds the new token.
        virtual void RefreshCredential() = 0;

        // Posts the request once and parses the answer into the response; raises on refusal.
        void Execute(KAuthTokenRequest& io_request, KAuthTokenResponse& io_response);

        // Copies the response's credentials into m_credentials (created on first use), and
        // registers the new access token with the masking of log lines (RegisterTokens).
        void StoreCredentials(const KAuthTokenResponse& in_response);

        // The tokens the authenticator received (an access token, a refresh token) join what it
        // keeps masked (m_loggedTokens).
        void RegisterTokens(std::initializer_list<std::string_view> in_tokens);

        Support::ILogger* m_log;
        CorvalynApi::V3::KClientSettings m_settings;
        KAuthType m_authType;
        // Switched by the connection's thread while statements' requests read it.
        std::atomic<bool> m_refreshOnExpiry;
        std::string m_tokenUri;
        KSteadyClock m_clock;
        std::unique_ptr<CorvalynApi::V3::KApiClient> m_client;
        std::shared_ptr<KHttpCredentials> m_credentials;
        // Every token received and every secret a token request sent, the newest KEPT_SECRETS.
        Support::LogSecrets m_loggedTokens{KEPT_SECRETS};
    };
}

#endif
