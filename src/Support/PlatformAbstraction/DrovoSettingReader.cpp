// The encoding settings and the one-setting seam that the driver-wide settings reader fills.
#include "Support/PlatformAbstraction/DrovoSettingReader.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/PlatformAbstraction/ICUUtils.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/drovo_wstring.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace Drovo::Support
{
namespace
{
    struct SettingsState
    {
        std::recursive_mutex m_lock;   // recursive: a source may read other settings
        DrovoSettingReader::SettingSource m_source;
    };

    // The state is a function-local static, so it is built on the first call, even one made from
    // another static's initializer, and C++11 makes that construction thread-safe.
    SettingsState& GetSettingsState()
    {
        static SettingsState s_state;
        return s_state;
    }

    std::string ReadEnvironment(const char* in_name)
    {
        // The result of drovo_getenv is owned here and released with free, so it is copied into a
        // string before the pointer goes out of scope.
        std::unique_ptr<char, decltype(&std::free)> value(drovo_getenv(in_name), &std::free);
        // An unset variable and one set to nothing both give an empty string.
        return (nullptr == value) ? std::string() : std::string(value.get());
    }
}

EncodingType DrovoSettingReader::GetAppCharEncoding()
{
    std::string value = ReadEnvironment("DROVO_APP_ANSI_ENCODING");
    // The environment wins; ANSIENCODING is read only when the variable is unset or empty.
    if (value.empty())
    {
        value = ReadSetting("ANSIENCODING");
    }
    if (value.empty())
    {
        Platform::LogToStdErr("DrovoSettingReader::GetAppCharEncoding(): Failed to read setting.");
        return ENC_INVALID;
    }
    // The match is exact and case-sensitive: "utf-16" skips this branch and goes to
    // ICUUtils::GetEncodingEnum below.
    if ("UTF-16" == value)
    {
        Platform::LogToStdErr("DrovoSettingReader::GetAppCharEncoding(): UTF-16LE");
        return ENC_UTF16_LE;
    }
    if ("UTF-32" == value)
    {
        Platform::LogToStdErr("DrovoSettingReader::GetAppCharEncoding(): UTF-32LE");
        return ENC_UTF32_LE;
    }
    const EncodingType encoding = ICUUtils::GetEncodingEnum(value);
    Platform::LogToStdErr(std::string("DrovoSettingReader::GetAppCharEncoding(): ") + ICUUtils::GetEncoding(encoding));
    return encoding;
}

EncodingType DrovoSettingReader::GetDriverManagerEncoding()
{
    const std::string value = ReadSetting("DRIVERMANAGERENCODING");
    // Unlike GetAppCharEncoding, which returns ENC_INVALID, a missing value here has a usable
    // default.
    if (value.empty())
    {
        Platform::LogToStdErr(
            "DrovoSettingReader::GetDriverManagerEncoding(): DriverManagerEncoding setting not loaded, "
            "using default: UTF-16_LE.");
        return ENC_UTF16_LE;
    }
    if ("UTF-8" == value)
    {
        return ENC_UTF8;
    }
    if ("UTF-16" == value)
    {
        return ENC_UTF16_LE;
    }
    if ("UTF-32" == value)
    {
        return ENC_UTF32_LE;
    }
    // Just the three exact spellings above are accepted, so "utf-8" or "UTF-16LE" ends here with
    // an exception.
    const drovo_wstring message = drovo_wstring::CreateFromUTF8(
        "DrovoSettingReader::GetDriverManagerEncoding(): \"" + value + "\" is not a legal encoding.");
    DROVO_THROW(StartupInitException(LocalizableDiagnostic(message, 0)));
}

std::string DrovoSettingReader::ReadSetting(const std::string& in_name)
{
    SettingsState& state = GetSettingsState();
    std::lock_guard<std::recursive_mutex> guard(state.m_lock);
    // The source runs with the lock held, so it must not wait for another thread that reads
    // settings. With no source installed the result is empty, which both getters treat as not set.
    return state.m_source ? state.m_source(in_name) : std::string();
}

void DrovoSettingReader::SetSettingSource(SettingSource in_source)
{
    SettingsState& state = GetSettingsState();
    std::lock_guard<std::recursive_mutex> guard(state.m_lock);
    // The lock makes the swap wait for a read in progress on another thread.
    state.m_source = std::move(in_source);
}
}
