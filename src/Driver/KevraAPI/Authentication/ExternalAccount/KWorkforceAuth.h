// The workforce-pool authenticator: at each refresh it reads the subject token from its
// credential source (a file, read anew every time so that a rewritten token is picked up) or
// takes the one it was given, and exchanges it at the security token service (RFC 8693, a JSON
// body, no authorization header, one attempt). The subject token is never logged.
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_EXTERNALACCOUNT_KWORKFORCEAUTH_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_EXTERNALACCOUNT_KWORKFORCEAUTH_H

#include "Driver/KevraAPI/Authentication/ExternalAccount/KExternalAuth.h"

#include <set>
#include <string>

namespace Drovo::Kevra::Authentication::ExternalAccount
{
    // A token-exchange request: a POST whose body is a JSON document.
    class KExternalAccountTokenRequest : public KAuthTokenRequest
    {
    public:
        KExternalAccountTokenRequest(Support::ILogger* in_log, const std::string& in_tokenUri,
                                     const std::string& in_path);
        ~KExternalAccountTokenRequest() override;

        // Makes the body an object with audience, grantType, requestedTokenType, scope,
        // subjectToken and subjectTokenType, in this order.
        void BuildTokenRequestBodyBase(const std::string& in_audience, const std::set<std::string>& in_scopes,
                                       const std::string& in_subjectToken, const std::string& in_subjectTokenType);

    protected:
        KJsonDocument m_body;
    };

    // The workforce exchange at "v1/token": the base body plus "options", the compact JSON text
    // {"userProject":…} as a string.
    class KWorkforceTokenRequest : public KExternalAccountTokenRequest
    {
    public:
        KWorkforceTokenRequest(Support::ILogger* in_log, const std::string& in_tokenUri);
        ~KWorkforceTokenRequest() override;

        void BuildWorkforceTokenRequestBody(const std::string& in_audience, const std::set<std::string>& in_scopes,
                                            const std::string& in_subjectToken,
                                            const std::string& in_subjectTokenType,
                                            const std::string& in_workforcePoolUserProject);
    };

    class KWorkforceAuth : public KExternalAuth
    {
    public:
        explicit KWorkforceAuth(const KExternalAuth::Builder& in_builder);
        ~KWorkforceAuth() override;

        // The subject token of the credential source's file, or the one given; raises when there
        // is neither, for a "url" source, a "json" format and a refused path.
        const std::string& GetNextSubjectToken();

        // The file's lines joined without their line ends; "json" is refused after reading. A file
        // that cannot be read (KCredentialFile.h: refused, not there) raises "KInvalidFile" naming it
        // and the reason.
        std::string GetSubjectTokenFromFile(const std::string& in_path, SubjectTokenFormat in_format) const;
        [[noreturn]] void GetSubjectTokenFromUrl(const std::string& in_url, SubjectTokenFormat in_format) const;

        // One exchange; m_credentials holds its access token afterwards.
        void RequestAccessToken();

    protected:
        void RefreshCredential() override;

    private:
        std::string m_workforcePoolUserProject;
    };
}

#endif
