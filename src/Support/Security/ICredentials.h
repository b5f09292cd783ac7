// ICredentials: a user's credentials: opens client security contexts towards a target, names the
// user and runs work on the user's behalf.
#ifndef DROVO_SUPPORT_SECURITY_ICREDENTIALS_H
#define DROVO_SUPPORT_SECURITY_ICREDENTIALS_H

#include "Support/AutoPtr.h"

namespace Drovo::Support
{
    class drovo_wstring;
    class ISecurityContext;

    // Work run by ExecuteAs; Run's result is handed back to ExecuteAs's caller.
    class IExecuteAsWork
    {
    public:
        virtual ~IExecuteAsWork() = default;
        virtual void* Run() = 0;
    };

    class ICredentials
    {
    public:
        virtual ~ICredentials() = default;
        // A context for in_targetName with the credentials of in_userPrincipalName.
        virtual AutoPtr<ISecurityContext> GetSecurityContext(const drovo_wstring& in_userPrincipalName,
                                                             const drovo_wstring& in_targetName) = 0;
        // A context for in_targetName with the default credentials.
        virtual AutoPtr<ISecurityContext> GetSecurityContext(const drovo_wstring& in_targetName) = 0;
        virtual drovo_wstring GetName() = 0;
        virtual void* ExecuteAs(IExecuteAsWork& in_work) = 0;
    };
}

#endif
