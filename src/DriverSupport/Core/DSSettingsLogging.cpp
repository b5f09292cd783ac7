// Logging of a connection's settings and of the calling application.
#include "DriverSupport/Core/DSConnectionUtils.h"

#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "DriverSupport/Proxy/Proxy.h"

#include <openssl/crypto.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        using Support::drovo_wstring;

        const char* const NS = "Drovo::DriverSupport";
        const char* const CLASS = "DSConnectionUtils";

        // Both public logging methods end up here. A value is masked when IsSensitiveSettingName
        // knows its key, when the caller's list holds the key under in_mode, or when
        // Proxy::IsHiddenSettingValue objects to the text.
        void LogEach(Support::ILogger* in_log, const DSConnectionUtils::SettingsMap& in_settings,
                     const std::vector<drovo_wstring>& in_sensitiveNames, Support::CaseFoldMode in_mode)
        {
            for (const auto& [key, value] : in_settings)
            {
                // Asked before the value is turned into text, so no setting is converted or copied
                // while debug logging is off.
                if (!Support::Impl::WillLogOrTr4ce(in_log, Support::LOG_DEBUG))
                {
                    continue;
                }
                // The built-in check runs even if the caller's list is empty, and a hit here skips
                // the list search below.
                bool sensitive = DSConnectionUtils::IsSensitiveSettingName(key);
                for (std::size_t i = 0; !sensitive && (i < in_sensitiveNames.size()); ++i)
                {
                    // A null key is not compared with the list; it stays unmasked by this step.
                    sensitive = !key.IsNull() && (0 == key.Compare(in_sensitiveNames[i], in_mode));
                }
                const drovo_wstring text = value.GetWStringValue();
                // A proxy host the driver refuses is refused at connect, after this line; it may be
                // a password typed into the wrong field, and stays out of the log all the same.
                sensitive = sensitive || Proxy::IsHiddenSettingValue(key, text);
                const std::string shown = sensitive ? std::string("*****") : text.GetAsUTF8();
                // A name is shown only as a person writes one: one holding ";", "{", "}" or "=" is
                // text the parse cut, the rest of a secret typed with a slip.
                const std::string name = key.GetAsUTF8();
                // With a key of "abc;PWD" the semicolon makes isName false and the name is logged
                // as "*****". The limit of 256 counts UTF-8 bytes, not characters.
                const bool isName = (std::string::npos == name.find_first_of(";{}=")) && (name.size() <= 256);
                DEBUG_LOG(in_log, NS, CLASS, "LogConnectionSettings", "%s: %s", isName ? name.c_str() : "*****",
                          shown.c_str());
            }
        }
    }

    const std::vector<std::string>& DSConnectionUtils::GetDefaultSensitiveSettingKeys()
    {
        // Allocated once and not freed, so the returned reference stays valid even for code that
        // logs while static objects are being destroyed.
        static const std::vector<std::string>& names = *new const std::vector<std::string>{
            "PWD", "PASSWORD", "ProxyPWD", "ClientPrivateKeyPWD", "KerberosPassword"};
        return names;
    }

    void DSConnectionUtils::LogCallingApplicationInfo(Support::ILogger* in_log)
    {
        // Leaves early so that the application path is not looked up, nor the line built, when
        // info logging is off.
        if (!Support::Impl::WillLogOrTr4ce(in_log, Support::LOG_INFO))
        {
            return;
        }
        const std::string line = GetHostApplicationPath() + " loaded the 64-bit driver.";
        INFO_LOG(in_log, NS, CLASS, "LogCallingApplicationInfo", "%s", line.c_str());
    }

    // Builds one list from the defaults and the caller's names, then hands it to LogEach. A null
    // in_extraSensitiveNames means no additions. Turning in_includeDefaults off drops only the
    // default list; LogEach still applies its own checks.
    void DSConnectionUtils::LogConnectionSettings(Support::ILogger* in_log, const SettingsMap& in_settings,
                                                  const std::vector<std::string>* in_extraSensitiveNames,
                                                  Support::CaseFoldMode in_mode, bool in_includeDefaults)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "LogConnectionSettings", "unused");
        std::vector<drovo_wstring> names;
        if (in_includeDefaults)
        {
            for (const std::string& name : GetDefaultSensitiveSettingKeys())
            {
                names.push_back(drovo_wstring::CreateFromUTF8(name));
            }
        }
        if (nullptr != in_extraSensitiveNames)
        {
            for (const std::string& name : *in_extraSensitiveNames)
            {
                names.push_back(drovo_wstring::CreateFromUTF8(name));
            }
        }
        LogEach(in_log, in_settings, names, in_mode);
        // OpenSSL_version reports the library loaded at run time, which can differ from the
        // headers the driver was built with.
        DEBUG_LOG(in_log, NS, "DSSSLHelperMethods", "LogSslVersion", "OpenSSL Version: %s",
                  OpenSSL_version(OPENSSL_VERSION));
    }

    // Takes names that are already wide strings and adds no defaults to them, unlike
    // LogConnectionSettings.
    void DSConnectionUtils::LogSettings(Support::ILogger* in_log, const SettingsMap& in_settings,
                                        const std::vector<drovo_wstring>& in_sensitiveNames,
                                        Support::CaseFoldMode in_mode)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "LogSettings", "unused");
        LogEach(in_log, in_settings, in_sensitiveNames, in_mode);
    }
}
