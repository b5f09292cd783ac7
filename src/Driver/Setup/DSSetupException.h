// DSSetupException: the failure of a data-source setup step, a code from 0 to 9. The code selects
// a setup text (the message) and the ODBC installer error code that the setup entry posts. It
// carries no diagnostic state: the setup entry and the dialogs report it themselves.
#ifndef DROVO_DRIVER_SETUP_DSSETUPEXCEPTION_H
#define DROVO_DRIVER_SETUP_DSSETUPEXCEPTION_H

#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::DriverSupport
{
    enum class DSSetupError : std::int32_t
    {
        InvalidWindowHandle = 0,
        InvalidKeywordValue = 1,
        InvalidName = 2,
        InvalidRequestType = 3,
        RequestFailed = 4,
        DriverSpecific = 5,
        WritingSettingsFailed = 6,
        InvalidDataSourceName = 7,
        InvalidLogFileCount = 8,
        InvalidLogFileSize = 9
    };

    class DSSetupException
    {
    public:
        explicit DSSetupException(DSSetupError in_code) : m_code(static_cast<std::int32_t>(in_code)) {}
        explicit DSSetupException(std::int32_t in_code) : m_code(in_code) {}
        virtual ~DSSetupException() = default;

        std::int32_t GetCode() const { return m_code; }

        // The setup text of the code ("Error loading the string." for a code outside the table).
        Support::drovo_wstring GetErrorMessage() const;

        // The installer error code of the code; 11 (request failed) for every code not listed.
        std::uint32_t GetInstallerErrorCode() const;

    private:
        std::int32_t m_code;
    };
}

#endif
