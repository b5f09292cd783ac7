// DrovoAuthenticatedCredentials: a remote client's credentials, held as the server-side context
// accepted from its tokens (owned, deleted on destruction). They name the client and run work
// while impersonating it; they cannot open contexts of their own.
#ifndef DROVO_SUPPORT_SECURITY_DROVOAUTHENTICATEDCREDENTIALS_H
#define DROVO_SUPPORT_SECURITY_DROVOAUTHENTICATEDCREDENTIALS_H

#include "Support/Security/AbstractCredentials.h"

namespace Drovo::Support
{
    struct CtxtHandle;

    class DrovoAuthenticatedCredentials : public AbstractCredentials
    {
    public:
        // Takes over in_acceptedContext (allocated with new).
        DrovoAuthenticatedCredentials(ILogger* in_log, SecurityApi* in_securityApi, CtxtHandle* in_acceptedContext);
        ~DrovoAuthenticatedCredentials() override;

        DrovoAuthenticatedCredentials(const DrovoAuthenticatedCredentials&) = delete;
        DrovoAuthenticatedCredentials& operator=(const DrovoAuthenticatedCredentials&) = delete;

        // Both forms throw InvalidOperationException.
        AutoPtr<ISecurityContext> GetSecurityContext(const drovo_wstring& in_userPrincipalName,
                                                     const drovo_wstring& in_targetName) override;
        AutoPtr<ISecurityContext> GetSecurityContext(const drovo_wstring& in_targetName) override;
        // The client's name.
        drovo_wstring GetName() override;
        // Impersonation ends when the work returns or throws.
        void* ExecuteAs(IExecuteAsWork& in_work) override;

        // Both forms throw InvalidOperationException.
        CredHandle* GetCredentialHandle(const drovo_wstring& in_userPrincipalName) override;
        CredHandle* GetCredentialHandle() override;

    private:
        CtxtHandle* m_acceptedContext;
    };
}

#endif
