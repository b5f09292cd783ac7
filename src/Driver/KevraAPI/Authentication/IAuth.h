// IAuth: the authenticator a connection builds for its authentication mechanism and hands to its
// client manager. GetAuthCredentials answers the cached credentials unless a refresh is forced or
// they expired, else new ones from the token endpoint; it throws the authentication errors. The
// returned object stays the authenticator's. The client manager serialises the calls.
#ifndef DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_IAUTH_H
#define DROVO_DRIVER_KEVRAAPI_AUTHENTICATION_IAUTH_H

#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHttpCredentials.h"

namespace Drovo::Kevra
{
    class IAuth
    {
    public:
        virtual ~IAuth() = default;
        virtual const CorvalynApi::V3::KHttpCredentials& GetAuthCredentials(bool in_forceRefresh) = 0;
        // Whether expired credentials are refreshed on the next request (true) or handed out until
        // a refresh is forced (false). An authenticator whose credentials never expire ignores it.
        virtual void SetRefreshOnExpiry(bool /*in_refresh*/) {}
    };
}

#endif
