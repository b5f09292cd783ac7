/*
 * Keeps one SecurityApi, the platform's or one supplied by the caller, and lends its raw pointer
 * to each factory.
 */
#include "Support/Security/DrovoSecurity.h"

#include "Support/DrovoAbort.h"
#include "Support/Security/DrovoCredentialFactory.h"
#include "Support/Security/SecurityApi.h"

namespace Drovo::Support
{
    DrovoSecurity::DrovoSecurity() : m_securityApi(SecurityApi::CreatePlatformApi(nullptr)) {}

    DrovoSecurity::DrovoSecurity(AutoPtr<SecurityApi> in_securityApi) : m_securityApi(std::move(in_securityApi))
    {
        DROVO_ASSERT(!m_securityApi.IsNull());
    }

    // Defined here because deleting the owned SecurityApi needs its full definition, which the
    // header only forward-declares.
    DrovoSecurity::~DrovoSecurity() = default;

    AutoPtr<DrovoCredentialFactory> DrovoSecurity::CreateCredentialFactory(ILogger* in_log)
    {
        return AutoPtr<DrovoCredentialFactory>(new DrovoCredentialFactory(in_log, m_securityApi.Get()));
    }

    SecurityApi* DrovoSecurity::GetSecurityApi() const
    {
        return m_securityApi.Get();
    }
}
