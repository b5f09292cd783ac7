/*
 * Turns failed security calls into text and exceptions, and converts a user name allocated by the
 * security implementation into a drovo_wstring. The functions keep no state and reach the
 * implementation through the SecurityApi pointer they are given. TakeUserName releases its raw
 * buffer through FreeBuffer on both the normal and the throwing path.
 */
#include "Support/Security/SecurityFailure.h"

#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/Exceptions/SupportException.h"

#include <array>
#include <string>

namespace Drovo::Support::SecurityImpl
{
    namespace
    {
        constexpr std::uint32_t TRANSLATED_NAME_CAPACITY = 256;
    }

    drovo_wstring StatusText(SecurityApi* in_securityApi, SecurityStatus in_status)
    {
        try
        {
            return in_securityApi->GetStatusText(in_status);
        }
        catch (...)
        {
            // A second error must not hide the failure being described, so the code itself becomes
            // the text. The cast prints it unsigned: -1 reads 4294967295.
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
        DROVO_THROW(
            InvalidOperationException(SupportError(DV_ERR_INVALID_OPR),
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

    drovo_wstring TakeUserName(SecurityApi* in_securityApi, char16_t* in_rawName)
    {
        drovo_wstring name;
        try
        {
            std::array<char16_t, TRANSLATED_NAME_CAPACITY> translated{};
            std::uint32_t size = TRANSLATED_NAME_CAPACITY;
            if ((nullptr != in_rawName) && in_securityApi->TranslateName(in_rawName, NAME_SAM_COMPATIBLE,
                                                                         NAME_USER_PRINCIPAL, translated.data(), &size))
            {
                // Ends the text inside the array even if the translation filled all 256
                // characters, so building the string cannot read past it.
                translated.back() = u'\0';
                name = drovo_wstring(translated.data());
            }
            else
            {
                // A null name is not translated at all. The raw name has to be read here, before
                // its buffer is released below.
                name = drovo_wstring(nullptr == in_rawName ? u"" : in_rawName);
            }
        }
        catch (...)
        {
            // Building either string can throw, and the raw buffer would leak without this
            // release.
            FreeBuffer(in_securityApi, in_rawName);
            throw;
        }
        FreeBuffer(in_securityApi, in_rawName);
        return name;
    }
}
