#include "Driver/Setup/DSSetupException.h"

#include "Driver/Setup/DSSetupStrings.h"

#include <array>

namespace Drovo::DriverSupport
{
    namespace
    {
        struct CodeRow
        {
            std::uint32_t m_string;
            std::uint32_t m_installerError;
        };

        // Indexed by code. Codes 6 and 7 are not in string order: the texts were numbered before
        // the codes were.
        constexpr std::array<CodeRow, 10> s_codes{{
            {9102, 3},  // ODBC_ERROR_INVALID_HWND
            {9103, 8},  // ODBC_ERROR_INVALID_KEYWORD_VALUE
            {9104, 7},  // ODBC_ERROR_INVALID_NAME
            {9105, 5},  // ODBC_ERROR_INVALID_REQUEST_TYPE
            {9106, 11}, // ODBC_ERROR_REQUEST_FAILED
            {9107, 11},
            {9110, 19}, // ODBC_ERROR_WRITING_SYSINFO_FAILED
            {9109, 11},
            {9111, 11},
            {9112, 11},
        }};

        // A number no text has: the message of a code outside the table.
        constexpr std::uint32_t NO_STRING = 0;
        constexpr std::uint32_t REQUEST_FAILED = 11;

        bool InTable(std::int32_t in_code)
        {
            return (0 <= in_code) && (static_cast<std::size_t>(in_code) < s_codes.size());
        }
    }

    Support::drovo_wstring DSSetupException::GetErrorMessage() const
    {
        return LoadResourceString(InTable(m_code) ? s_codes[static_cast<std::size_t>(m_code)].m_string : NO_STRING);
    }

    std::uint32_t DSSetupException::GetInstallerErrorCode() const
    {
        return InTable(m_code) ? s_codes[static_cast<std::size_t>(m_code)].m_installerError : REQUEST_FAILED;
    }
}
