// DSSettingReadOptions: how a DSConnectionUtils reader finds a setting: the aliases tried when a
// name is absent (looked up exactly and case-sensitively, unlike the settings map), whether the
// driver-wide settings are consulted and which source goes first, whether numeric conversion
// errors are rethrown, and whether a product setting of the same name is the default.
#ifndef DROVO_DRIVERSUPPORT_CORE_DSSETTINGREADOPTIONS_H
#define DROVO_DRIVERSUPPORT_CORE_DSSETTINGREADOPTIONS_H

#include "Support/drovo_wstring.h"

#include <map>
#include <vector>

namespace Drovo::DriverSupport
{
    typedef std::map<Support::drovo_wstring, std::vector<Support::drovo_wstring>> DSSettingAliasMap;

    struct DSSettingReadOptions
    {
        DSSettingReadOptions() = default;
        DSSettingReadOptions(bool in_useDriverWideConfigurations, bool in_driverConfigTakesPrecedence,
                             const DSSettingAliasMap& in_aliases, bool in_rethrowConversionErrors,
                             bool in_useProductSettingsAsDefaults)
            : m_aliases(in_aliases), m_useDriverWideConfigurations(in_useDriverWideConfigurations),
              m_driverConfigTakesPrecedence(in_driverConfigTakesPrecedence),
              m_rethrowConversionErrors(in_rethrowConversionErrors),
              m_useProductSettingsAsDefaults(in_useProductSettingsAsDefaults)
        {
        }

        // "DelegationUserIDCase" -> "DelegationUIDCase", "DelegationUserIDLocale" ->
        // "DelegationUIDLocale".
        void AddDelegationAliases();
        // "Host" -> "Server".
        void AddHostAliases();
        // "Schema" -> "Database".
        void AddSchemaAliases();

        DSSettingAliasMap m_aliases;
        bool m_useDriverWideConfigurations = false;
        bool m_driverConfigTakesPrecedence = false;
        bool m_rethrowConversionErrors = false;
        bool m_useProductSettingsAsDefaults = false;
    };
}

#endif
