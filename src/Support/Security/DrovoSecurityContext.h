// DrovoSecurityContext: the client side of a Kerberos context over a credential handle that
// belongs to the DrovoLocalCredentials that made it (and must outlive it). GetToken (or an
// UpdateToken with an empty input) starts a new context; UpdateToken with the server's reply
// continues it; an empty result means established. One thread at a time.
#ifndef DROVO_SUPPORT_SECURITY_DROVOSECURITYCONTEXT_H
#define DROVO_SUPPORT_SECURITY_DROVOSECURITYCONTEXT_H

#include "Support/Security/ISecurityContext.h"
#include "Support/drovo_wstring.h"

namespace Drovo::Support
{
    class ILogger;
    class SecurityApi;
    struct CredHandle;
    struct CtxtHandle;

    class DrovoSecurityContext : public ISecurityContext
    {
    public:
        // in_log may be null; nothing is owned but a copy of the target name.
        DrovoSecurityContext(ILogger* in_log, SecurityApi* in_securityApi, CredHandle* in_credentialHandle,
                             const drovo_wstring& in_targetName);
        ~DrovoSecurityContext() override;

        DrovoSecurityContext(const DrovoSecurityContext&) = delete;
        DrovoSecurityContext& operator=(const DrovoSecurityContext&) = delete;

        TokenBuffer GetToken() override;
        // A non-empty input before any context exists is refused with InvalidOperationException.
        TokenBuffer UpdateToken(TokenBuffer in_inputToken) override;
        // Refused with "SecurityContextInProgress" once a context exists.
        void SetRequestMutualAuthentication(bool in_request) override;
        bool GetRequestMutualAuthentication() override;
        void SetRequestDelegation(bool in_request) override;
        bool GetRequestDelegation() override;

    private:
        void DeleteContext() noexcept;

        ILogger* m_log;
        SecurityApi* m_securityApi;
        CredHandle* m_credentialHandle;
        drovo_wstring m_targetName;
        CtxtHandle* m_context;
        bool m_requestMutualAuthentication;
        bool m_requestDelegation;
    };
}

#endif
