// ISecurityContext: the client side of an authentication exchange. GetToken gives the first token
// to send; each UpdateToken takes the server's reply (taken over and wiped) and gives the next,
// empty once the context is established. The two options must be set before the first token.
#ifndef DROVO_SUPPORT_SECURITY_ISECURITYCONTEXT_H
#define DROVO_SUPPORT_SECURITY_ISECURITYCONTEXT_H

#include "Support/Security/TokenBuffer.h"

namespace Drovo::Support
{
    class ISecurityContext
    {
    public:
        virtual ~ISecurityContext() = default;
        virtual TokenBuffer GetToken() = 0;
        virtual TokenBuffer UpdateToken(TokenBuffer in_inputToken) = 0;
        virtual void SetRequestMutualAuthentication(bool in_request) = 0;
        virtual bool GetRequestMutualAuthentication() = 0;
        virtual void SetRequestDelegation(bool in_request) = 0;
        virtual bool GetRequestDelegation() = 0;
    };
}

#endif
