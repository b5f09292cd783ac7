/*
 * Hands both calls, arguments unchanged, to the support layer's one masking function, so equal
 * input gives equal output whichever name is used.
 */
#include "DriverSupport/HTTP/DSCredentialMasking.h"

#include "Support/LogMasking.h"

namespace Drovo::DriverSupport
{
    std::string MaskCredentials(const std::string& in_text, const std::set<std::string>& in_sensitiveNames)
    {
        return Support::MaskCredentialText(in_text, in_sensitiveNames);
    }

    std::string MaskSensitiveHeaders(const std::string& in_text, const std::set<std::string>& in_sensitiveNames)
    {
        return Support::MaskCredentialText(in_text, in_sensitiveNames);
    }
}
