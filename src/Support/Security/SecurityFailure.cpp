#include "Support/Security/SecurityFailure.h"

#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/Exceptions/SupportException.h"

#include <string>

namespace Drovo::Support::SecurityImpl
{
    drovo_wstring StatusText(SecurityApi* in_securityApi, SecurityStatus in_status)
    {
        try
        {
            return in_securityApi->GetStatusText(in_status);
        }
        catch (...)
        {
            return drovo_wstring("Status Code: " + std::to_string(static_cast<std::uint32_t>(in_status)));
        }
    }

    void Throw(SupportErrorType in_error, const drovo_wstring& in_parameter)
    {
        DROVO_THROW(SupportException(SupportError(in_error), std::vector<drovo_wstring>{in_parameter}));
    }

    void Throw(SupportErrorType in_error)
    {
        DROVO_THROW(SupportException(SupportError(in_error)));
    }

    void ThrowInvalidOperation(const char* in_function, const char* in_file, int in_line)
    {
        DROVO_THROW(InvalidOperationException(
            SupportError(DV_ERR_INVALID_OPR),
            std::vector<drovo_wstring>{drovo_wstring(in_function), drovo_wstring(in_file),
                                       drovo_wstring(std::to_string(in_line))}));
    }

    void FreeBuffer(SecurityApi* in_securityApi, void* in_buffer) noexcept
    {
        if (nullptr != in_buffer)
        {
            in_securityApi->FreeContextBuffer(in_buffer);
        }
    }
}
