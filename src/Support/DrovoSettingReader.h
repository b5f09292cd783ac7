// The encodings the process reads from its settings: the application's narrow-text encoding and
// the driver manager's wide-character encoding. Driver-wide settings are read one by name through
// ReadSetting, which asks the installed setting source; with none installed every setting reads
// as absent (empty).
#ifndef DROVO_SUPPORT_DROVOSETTINGREADER_H
#define DROVO_SUPPORT_DROVOSETTINGREADER_H

#include "Support/EncodingType.h"

#include <functional>
#include <string>

namespace Drovo::Support
{
    class DrovoSettingReader
    {
    public:
        // Reads one driver-wide setting by name; empty when absent.
        using SettingSource = std::function<std::string(const std::string& in_name)>;

        DrovoSettingReader() = delete;

        // "DROVO_APP_ANSI_ENCODING" from the environment, else the setting "ANSIENCODING".
        // "UTF-16" gives ENC_UTF16_LE, "UTF-32" ENC_UTF32_LE, other names go through
        // ICUUtils::GetEncodingEnum (which throws for unknown names); nothing found gives
        // ENC_INVALID. Each outcome is logged through Platform::LogToStdErr.
        static EncodingType GetAppCharEncoding();

        // The setting "DRIVERMANAGERENCODING" ("UTF-8", "UTF-16" or "UTF-32"); UTF-16LE when it is
        // absent; any other value throws StartupInitException.
        static EncodingType GetDriverManagerEncoding();

        // The setting's value, read under the settings lock; empty when absent.
        static std::string ReadSetting(const std::string& in_name);

        // Installs the source ReadSetting asks (an empty function removes it). The driver-wide
        // settings reader installs itself here once it has loaded the settings.
        static void SetSettingSource(SettingSource in_source);
    };
}

#endif
