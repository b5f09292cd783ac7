// DrovoSecurity: the process-wide security service, installed at driver start-up and deleted at
// teardown. It owns the SecurityApi that every credential and context borrows, so it must outlive
// all of them.
#ifndef DROVO_SUPPORT_SECURITY_DROVOSECURITY_H
#define DROVO_SUPPORT_SECURITY_DROVOSECURITY_H

#include "Support/AutoPtr.h"

namespace Drovo::Support
{
    class DrovoCredentialFactory;
    class ILogger;
    class SecurityApi;

    class DrovoSecurity
    {
    public:
        // The platform's SecurityApi; it reaches for a Kerberos library only on first use.
        DrovoSecurity();
        // Takes over in_securityApi (non-null).
        explicit DrovoSecurity(AutoPtr<SecurityApi> in_securityApi);
        ~DrovoSecurity();

        DrovoSecurity(const DrovoSecurity&) = delete;
        DrovoSecurity& operator=(const DrovoSecurity&) = delete;

        // A new factory logging to in_log (may be null), owned by the caller.
        AutoPtr<DrovoCredentialFactory> CreateCredentialFactory(ILogger* in_log);

        SecurityApi* GetSecurityApi() const;

    private:
        AutoPtr<SecurityApi> m_securityApi;
    };
}

#endif
