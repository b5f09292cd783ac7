// DrovoLocalCredentials: the current user's Kerberos credentials. Handles are acquired on first
// use, one per user principal name (the default handle is the current user's and also sits in
// the table under its name), and released when the object is destroyed. Inbound credentials serve
// a server accepting contexts; outbound ones open client contexts. One thread at a time.
#ifndef DROVO_SUPPORT_SECURITY_DROVOLOCALCREDENTIALS_H
#define DROVO_SUPPORT_SECURITY_DROVOLOCALCREDENTIALS_H

#include "Support/ConnectionSetting.h"
#include "Support/Security/AbstractCredentials.h"
#include "Support/drovo_wstring.h"

#include <map>

namespace Drovo::Support
{
    class DrovoLocalCredentials : public AbstractCredentials
    {
    public:
        DrovoLocalCredentials(ILogger* in_log, SecurityApi* in_securityApi, bool in_isInbound);
        ~DrovoLocalCredentials() override;

        DrovoLocalCredentials(const DrovoLocalCredentials&) = delete;
        DrovoLocalCredentials& operator=(const DrovoLocalCredentials&) = delete;

        AutoPtr<ISecurityContext> GetSecurityContext(const drovo_wstring& in_userPrincipalName,
                                                     const drovo_wstring& in_targetName) override;
        AutoPtr<ISecurityContext> GetSecurityContext(const drovo_wstring& in_targetName) override;
        // The default handle's user.
        drovo_wstring GetName() override;
        // Runs the work on the calling thread: these are the caller's own credentials.
        void* ExecuteAs(IExecuteAsWork& in_work) override;

        // Acquired when absent. A principal the system maps to another user fails with
        // "FailedToAcquireCredentials" and stores nothing.
        CredHandle* GetCredentialHandle(const drovo_wstring& in_userPrincipalName) override;
        CredHandle* GetCredentialHandle() override;

        // The user a handle belongs to, in user-principal form when the system can translate it.
        drovo_wstring GetName(CredHandle* in_credentialHandle);

    private:
        typedef std::map<drovo_wstring, CredHandle*, CaseInsensitiveKeyLess> CredentialTable;

        // in_userPrincipalName null: the current user.
        CredHandle* DelayAcquireCredentials(const drovo_wstring& in_userPrincipalName);

        const bool m_isInbound;
        CredHandle* m_defaultCredentialHandle;
        CredentialTable m_credentials;
    };
}

#endif
