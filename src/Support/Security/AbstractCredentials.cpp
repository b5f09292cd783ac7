/*
 * Stores the borrowed pointers for derived credentials, checking neither for null.
 */
#include "Support/Security/AbstractCredentials.h"

namespace Drovo::Support
{
    AbstractCredentials::AbstractCredentials(ILogger* in_log, SecurityApi* in_securityApi)
        : m_log(in_log), m_securityApi(in_securityApi)
    {
    }
}
