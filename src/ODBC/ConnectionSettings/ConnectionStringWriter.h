// The tokens of ODBC connection strings and the writers of the two strings the driver hands back:
// the browse-connect request (what SQLBrowseConnect still needs) and the completed connection
// string. Also the profile names the settings are read from.
#ifndef DROVO_ODBC_CONNECTIONSETTINGS_CONNECTIONSTRINGWRITER_H
#define DROVO_ODBC_CONNECTIONSETTINGS_CONNECTIONSTRINGWRITER_H

#include "Support/drovo_wstring.h"

#include <utility>
#include <vector>

namespace Drovo::ODBC
{
    inline constexpr const char16_t* CS_DRIVER_KEY = u"DRIVER";
    inline constexpr const char16_t* CS_DSN_KEY = u"DSN";
    inline constexpr const char16_t* CS_KEY_VALUE_SEPARATOR = u"=";
    inline constexpr const char16_t* CS_PAIR_TERMINATOR = u";";
    inline constexpr const char16_t* CS_OPEN_BRACE = u"{";
    inline constexpr const char16_t* CS_CLOSE_BRACE = u"}";
    inline constexpr const char16_t* CS_ESCAPED_CLOSE_BRACE = u"}}";
    inline constexpr const char16_t* CS_VALUE_SEPARATOR = u",";
    inline constexpr const char16_t* CS_LABEL_SEPARATOR = u":";
    inline constexpr const char16_t* CS_OPTIONAL_MARK = u"*";
    inline constexpr const char16_t* CS_UNKNOWN_VALUE = u"?";

    // Profiles read through the installer library, and the driver-wide section of odbc.ini.
    inline constexpr const char16_t* ODBC_INI_FILE = u"odbc.ini";
    inline constexpr const char16_t* ODBCINST_INI_FILE = u"odbcinst.ini";
    inline constexpr const char16_t* ODBC_SECTION = u"ODBC";

    // One setting of a browse request: "*" when optional, the key, ":" and the label when there
    // is one, "=", then the single allowed value or "{" the values joined by "," "}", then ";".
    Support::drovo_wstring WriteBrowseRequestEntry(const Support::drovo_wstring& in_key,
                                                   const Support::drovo_wstring& in_label, bool in_isOptional,
                                                   const std::vector<Support::drovo_wstring>& in_allowedValues);

    // key "=" value ";" per setting, with the DRIVER pair (when asked) and then the DSN pair first;
    // the keys are recognised ignoring case.
    Support::drovo_wstring WriteResultConnectionString(
        const std::vector<std::pair<Support::drovo_wstring, Support::drovo_wstring>>& in_settings,
        bool in_includeDriver);
}

#endif
