// ICredentialFactory: makes credentials: the current user's for client use, and a remote client's
// from the token exchange of a server-side context.
#ifndef DROVO_SUPPORT_SECURITY_ICREDENTIALFACTORY_H
#define DROVO_SUPPORT_SECURITY_ICREDENTIALFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/Security/TokenBuffer.h"

namespace Drovo::Support
{
    class ICredentials;

    class ICredentialFactory
    {
    public:
        virtual ~ICredentialFactory() = default;
        virtual AutoPtr<ICredentials> GetLocalCredentials() = 0;
        // One acceptance step. Null: send io_outputToken to the client and call again with its
        // answer. Non-null: the context is established (io_outputToken may hold a last reply).
        virtual AutoPtr<ICredentials> GetAuthenticatedCredentials(TokenBuffer in_inputToken,
                                                                  TokenBuffer& io_outputToken) = 0;
    };
}

#endif
