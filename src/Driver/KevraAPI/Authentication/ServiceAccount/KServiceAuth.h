// The service-account authenticator: signs a JWT assertion (RS256) with the account's private key
// and trades it at the token endpoint for an access token (the JWT-bearer grant). The key comes
// from a JSON key file or its JSON text, read and checked once when the authenticator is built.
// An encrypted private key needs a pass phrase from the caller: there is no built-in one.
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_SERVICEACCOUNT_KSERVICEAUTH_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_SERVICEACCOUNT_KSERVICEAUTH_H

#include "Driver/KevraAPI/Authentication/KAbstractAuth.h"
#include "Driver/Utils/ICodec.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Drovo::Kevra::Authentication::ServiceAccount
{
    // A key whose "type" is not "service_account"; the connection decides what to do with it.
    class KeyFileInvalidAccountTypeException : public std::exception
    {
    public:
        explicit KeyFileInvalidAccountTypeException(std::string in_type) : m_type(std::move(in_type)) {}
        const char* what() const noexcept override { return m_type.c_str(); }

    private:
        std::string m_type;
    };

    struct KJwt
    {
        std::string m_header;
        std::string m_claims;
        std::string m_signature;
        std::string m_assertion;
    };

    // Builds and signs assertions for one key. The private key is parsed for every assertion and
    // freed after signing.
    class KJWTBuilder
    {
    public:
        // in_fields: the key's string members ("client_email", "private_key", "token_uri").
        KJWTBuilder(Support::ILogger* in_log, std::string in_keyPassword, std::string in_scope,
                    const std::string& in_defaultAudience, std::map<std::string, std::string> in_fields);

        // in_now: seconds since 1970-01-01 UTC ("iat"); "exp" is an hour later.
        KJwt BuildJwt(std::int64_t in_now) const;
        const std::string& GetIssuer() const { return m_issuer; }
        // The "aud" claim: the audience with "/token" appended unless it already ends in "token".
        std::string GetAudienceClaim() const;

    private:
        std::string Sign(const std::string& in_input) const;

        Support::ILogger* m_log;
        std::string m_issuer;
        std::string m_keyPassword;
        std::string m_scope;
        std::string m_audience;
        std::string m_privateKey;
        std::shared_ptr<ICodec> m_codec;
        // The key's pass phrase and the lines of its text, masked in every log line while the
        // builder lives.
        Support::LogSecrets m_loggedKey;
    };

    class KServiceAuth : public KAbstractAuth
    {
    public:
        class Builder : public KAbstractAuth::AbstractBuilder
        {
        public:
            // The token URI starts as the OAUTH2 endpoint of the connection's service URIs.
            Builder(Support::ILogger* in_log, CorvalynApi::V3::KClientSettings in_settings, std::string in_oauth2Uri);
            std::shared_ptr<IAuth> Build() const override;
            Builder& SetEmail(std::string in_email);
            Builder& SetKeyFile(std::string in_keyFile);
            // The pass phrase of an encrypted PEM private key (a sensitive setting).
            Builder& SetKeyPassword(std::string in_password);
            Builder& AddScope(std::string in_scope);

        private:
            friend class KServiceAuth;
            std::string m_email;
            std::string m_keyFile;
            std::string m_keyPassword;
            std::set<std::string> m_scopes;
        };

        explicit KServiceAuth(const Builder& in_builder);
        ~KServiceAuth() override;

        const KJWTBuilder& GetJwtBuilder() const { return *m_jwtBuilder; }

    protected:
        void RefreshCredential() override;

    private:
        std::unique_ptr<KJWTBuilder> m_jwtBuilder;
    };
}

#endif
