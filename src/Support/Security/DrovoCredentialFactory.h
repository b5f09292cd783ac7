// DrovoCredentialFactory: hands out the current user's credentials and runs the server side of a
// client's token exchange. The first GetAuthenticatedCredentials creates inbound server
// credentials and starts a context; later calls continue it until it is established. A call after
// an established exchange starts a new one. One thread at a time.
#ifndef DROVO_SUPPORT_SECURITY_DROVOCREDENTIALFACTORY_H
#define DROVO_SUPPORT_SECURITY_DROVOCREDENTIALFACTORY_H

#include "Support/Security/ICredentialFactory.h"

namespace Drovo::Support
{
    class DrovoLocalCredentials;
    class ILogger;
    class SecurityApi;
    struct CtxtHandle;

    class DrovoCredentialFactory : public ICredentialFactory
    {
    public:
        // in_log may be null; neither is owned. in_securityApi must outlive the factory and
        // everything it hands out.
        DrovoCredentialFactory(ILogger* in_log, SecurityApi* in_securityApi);
        ~DrovoCredentialFactory() override;

        DrovoCredentialFactory(const DrovoCredentialFactory&) = delete;
        DrovoCredentialFactory& operator=(const DrovoCredentialFactory&) = delete;

        AutoPtr<ICredentials> GetLocalCredentials() override;
        AutoPtr<ICredentials> GetAuthenticatedCredentials(TokenBuffer in_inputToken,
                                                          TokenBuffer& io_outputToken) override;

    private:
        ILogger* m_log;
        SecurityApi* m_securityApi;
        DrovoLocalCredentials* m_serverCredentials;
        // The negotiation in progress; null when none.
        CtxtHandle* m_pendingContext;
    };
}

#endif
