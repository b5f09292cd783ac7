// External accounts: a token from an outside identity provider (the subject token) is exchanged
// at the security token service for an access token. The builder collects the configuration (an
// external-account credential file, the same JSON as text, or the connection's BYOID_ options),
// decides the identity pool's kind from the audience and builds the workforce authenticator, the
// only kind supported.
//
// The subject token goes wherever "token_url" points, and a configuration file may name any URL:
// the builder accepts only an https URL whose host and port are those of the connection's security
// token service, or of a token URL the connection itself was configured with (TrustTokenUrl).
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_EXTERNALACCOUNT_KEXTERNALAUTH_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_EXTERNALACCOUNT_KEXTERNALAUTH_H

#include "Driver/KevraAPI/Authentication/KAbstractAuth.h"
#include "Driver/KevraAPI/Helpers/KJson.h"

#include <map>
#include <set>
#include <string>

namespace Drovo::Kevra::Authentication::ExternalAccount
{
    // The host of the identity and access management service named in pool audiences.
    inline constexpr std::string_view IAM_HOST = "iam.ombrixapis.com";

    enum KPoolType : std::int32_t
    {
        WORKFORCE_POOL = 0,
        WORKLOAD_POOL = 1,
        UNUSABLE_POOL = 2
    };

    // True when the audience names a workforce (or workload) identity pool's provider.
    bool IsWorkforcePool(const std::string& in_audience);
    bool IsWorkloadPool(const std::string& in_audience);

    // "host:port" of an https URL in lower case, port 443 when none is written; empty for any
    // other scheme, or for a URL that carries user information.
    std::string HttpsAuthority(const std::string& in_url);

    class KExternalAuth : public KAbstractAuth
    {
    public:
        class Builder : public KAbstractAuth::AbstractBuilder
        {
        public:
            // "token_url" starts as the connection's security token service, which is also the
            // first trusted token host.
            Builder(Support::ILogger* in_log, CorvalynApi::V3::KClientSettings in_settings, std::string in_stsUri);

            // Refuses a workload pool ("Workload is not currently supported."), a wrong "type" or
            // an audience of neither kind ("Invalid BYOID configuration."), a missing audience or
            // pool user project, and a token URL that is not a trusted https URL.
            std::shared_ptr<IAuth> Build() const override;

            Builder& SetAudience(std::string in_audience);
            Builder& SetWorkforcePoolUserProject(std::string in_project);
            Builder& SetSubjectTokenType(std::string in_type);
            Builder& SetTokenUrl(std::string in_url);
            Builder& SetType(std::string in_type);
            Builder& SetProperty(const std::string& in_key, std::string in_value);
            // Raises "KAuthFail" (HY000) when the text is not a JSON object.
            Builder& SetCredentialSource(const std::string& in_json);
            Builder& SetSubjectToken(std::string in_token);
            Builder& AddScope(std::string in_scope);
            // A token URL the connection was configured with (not one from a file): its host is
            // trusted too.
            Builder& TrustTokenUrl(const std::string& in_url);

            // An existing path must end in ".json" and hold the JSON; a text that names no file is
            // the JSON itself. Every top-level member is stored: strings as they are, other values
            // as compact JSON.
            Builder& ParseConfiguration(const std::string& in_fileOrJson);

            // The pool kind of the configuration; raises the missing-property error.
            KPoolType GetPoolType() const;

            const std::map<std::string, std::string>& GetConfiguration() const { return m_configuration; }
            const std::set<std::string>& GetScopes() const { return m_scopes; }

        protected:
            friend class KExternalAuth;
            std::map<std::string, std::string> m_configuration;
            std::string m_subjectToken;
            std::set<std::string> m_scopes;
            std::set<std::string> m_trustedTokenAuthorities;
        };

        ~KExternalAuth() override;

    protected:
        explicit KExternalAuth(const Builder& in_builder);

        std::string m_audience;
        KJsonDocument m_credentialSource;
        std::string m_credentialSourceText;
        std::set<std::string> m_scopes;
        std::string m_subjectToken;
        std::string m_subjectTokenType;
    };
}

#endif
