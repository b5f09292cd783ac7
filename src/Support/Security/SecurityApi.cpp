/*
 * Turns a security status into readable text for messages. GetStatusText searches a constant table
 * from the top and falls back to the number itself when no row matches, so each status yields some
 * text. It uses no state of the object, and an implementation can override it.
 */
#include "Support/Security/SecurityApi.h"

#include "Support/drovo_wstring.h"

#include <array>
#include <string>

namespace Drovo::Support
{
    namespace
    {
        struct StatusTextEntry
        {
            SecurityStatus m_status;
            const char* m_text;
        };

        // The texts of the statuses this platform's layer produces.
        constexpr std::array<StatusTextEntry, 15> STATUS_TEXTS = {{
            {SEC_E_OK, "The operation completed successfully."},
            {SEC_I_CONTINUE_NEEDED,
             "The function completed successfully, but must be called again to complete the context."},
            {SEC_I_COMPLETE_NEEDED, "The function completed successfully, but CompleteToken must be called."},
            {SEC_I_COMPLETE_AND_CONTINUE, "The function completed successfully, but both CompleteToken and this "
                                          "function must be called to complete the context."},
            {SEC_E_INVALID_HANDLE, "The handle specified is invalid."},
            {SEC_E_UNSUPPORTED_FUNCTION, "The function requested is not supported."},
            {SEC_E_TARGET_UNKNOWN, "The specified target is unknown or unreachable."},
            {SEC_E_INTERNAL_ERROR, "The security package reported an internal error."},
            {SEC_E_SECPKG_NOT_FOUND, "The requested security package does not exist."},
            {SEC_E_INVALID_TOKEN, "The token supplied to the function is invalid."},
            {SEC_E_LOGON_DENIED, "The logon attempt failed."},
            {SEC_E_UNKNOWN_CREDENTIALS, "The credentials supplied to the package were not recognized."},
            {SEC_E_NO_CREDENTIALS, "No credentials are available in the security package."},
            {SEC_E_CONTEXT_EXPIRED, "The context has expired and can no longer be used."},
            {SEC_E_WRONG_PRINCIPAL, "The target principal name is incorrect."},
        }};
        // The number of rows is written both here and in the array type, so a new row has to
        // change both.
        static_assert(15 == STATUS_TEXTS.size());
    }

    // Compares the whole value, so success and informational statuses are found in the same way as
    // failures.
    drovo_wstring SecurityApi::GetStatusText(SecurityStatus in_status)
    {
        for (const StatusTextEntry& entry : STATUS_TEXTS)
        {
            if (entry.m_status == in_status)
            {
                return drovo_wstring(entry.m_text);
            }
        }
        // The cast keeps failures, which are negative, from printing with a minus sign:
        // 0x80090306, which has no row, gives "Status Code: 2148074246" and not -2146893050.
        return drovo_wstring("Status Code: " + std::to_string(static_cast<std::uint32_t>(in_status)));
    }
}
