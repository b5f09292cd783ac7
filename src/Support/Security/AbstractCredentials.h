// AbstractCredentials: the credentials' common part: the logger and the borrowed SecurityApi, and
// the two credential-handle lookups every kind of credentials answers (or refuses).
#ifndef DROVO_SUPPORT_SECURITY_ABSTRACTCREDENTIALS_H
#define DROVO_SUPPORT_SECURITY_ABSTRACTCREDENTIALS_H

#include "Support/Security/ICredentials.h"

namespace Drovo::Support
{
    class ILogger;
    class SecurityApi;
    struct CredHandle;

    class AbstractCredentials : public ICredentials
    {
    public:
        // in_log may be null; neither is owned.
        AbstractCredentials(ILogger* in_log, SecurityApi* in_securityApi);

        virtual CredHandle* GetCredentialHandle(const drovo_wstring& in_userPrincipalName) = 0;
        virtual CredHandle* GetCredentialHandle() = 0;

    protected:
        ILogger* m_log;
        SecurityApi* m_securityApi;
    };
}

#endif
