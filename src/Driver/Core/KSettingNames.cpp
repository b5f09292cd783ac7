#include "Driver/Core/KSettingNames.h"

#include "Driver/Core/KConnectionProperties.h"
#include "Driver/Utils/DriverUtils.h"

#include <string>
#include <vector>

namespace Drovo::Kevra
{
    namespace
    {
        // The names the driver reads besides its properties and their aliases: those of ODBC, the
        // logging, TLS and name-length settings, and what the support layers read.
        constexpr const char* OTHER_READ_SETTING_NAMES[] = {
            "DSN", "DRIVER", "FILEDSN", "SAVEFILE", "UID", "PWD", "Description", "NullStatisticsSortOrder", "LogLevel",
            "LogPath", "LogFileCount", "LogFileSize", "LogNamespace", "LogType", "UseLogPrefix", "SSL", "TrustedCerts",
            "AllowSelfSignedServerCert", "AllowHostNameCNMismatch", "UseSystemTrustStore",
            "IsSystemTrustStoreAlwaysAllowSelfSigned", "AllowInvalidCACert", "CheckCertRevocation",
            "AllowMissingCRLDistributionPoints", "AllowDetailedSSLErrorMessages", "AllowSSlNewErrorMessage",
            "EnableErrorMessageStandardization", "Min_TLS", "TwoWaySSL", "ClientCert", "ClientPrivateKey",
            "ClientPrivateKeyPWD", "MaxCatalogNameLen", "MaxColumnNameLen", "MaxSchemaNameLen", "MaxTableNameLen",
            "LOCALE", "FILEDSNPATH", "ConfigsFromFileDSN", "UserAgentEntry", "ThrowIfInvalidPort",
            "UseDefaultSystemProxy", "DriverConfigTakePrecedence", "DelegationUID", "DelegationUserIDCase",
            "DelegationUserIDLocale"};
    }

    void RegisterDriverSettingNames()
    {
        // A first use: a child of fork that finds it begun by another thread runs it again, and a
        // second registration is ignored.
        static const bool s_registered = []
        {
            std::vector<std::string> read;
            for (const auto& [key, aliases] : GetConnectionPropertyKeyNames())
            {
                if (INVALID_KEY != key)
                {
                    read.insert(read.end(), aliases.begin(), aliases.end());
                }
            }
            read.insert(read.end(), std::begin(OTHER_READ_SETTING_NAMES), std::end(OTHER_READ_SETTING_NAMES));
            Support::RegisterSettingNames(read, SecretSettingNames());
            return true;
        }();
        static_cast<void>(s_registered);
    }

    Support::SettingNameVerdict JudgeDriverSettingName(const Support::drovo_wstring& in_name)
    {
        RegisterDriverSettingNames();
        return Support::JudgeSettingName(in_name);
    }
}
