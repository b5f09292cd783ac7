// The typed setting readers of DSConnectionUtils.
#include "DriverSupport/Core/DSConnectionUtils.h"

#include "DSI/Core/DSIConnection.h"
#include "DSI/Exceptions/DSIException.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "DriverSupport/GeneralUtils/DSStringUtils.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "Support/SettingNameJudge.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"

#include <cctype>

namespace Drovo::DriverSupport
{
    namespace
    {
        using Support::drovo_wstring;

        const char* const NS = "Drovo::DriverSupport";
        const char* const CLASS = "DSConnectionUtils";
        // The class name of the debug lines, spelled as readers of existing logs search for it.
        const char* const DEBUG_CLASS = "DSConnecionUtils";
        const char* const MASK = "*****";

        // The driver-wide table is built once, on the first call that asks for it, so the mode
        // passed then decides how its keys compare from that point on. Taking the mode from this
        // one function keeps the callers here in agreement.
        std::int32_t DriverWideMode()
        {
            return drovo_wstring::IsTurkishLocale() ? 1 : 0;
        }

        // The value as it may appear in a log line.
        std::string Shown(const drovo_wstring& in_key, const drovo_wstring& in_value)
        {
            // Either check is enough to mask: the first judges the setting's name alone, the
            // second also sees the value, so a value can be hidden under a name that would
            // otherwise be shown.
            return (DSConnectionUtils::IsSensitiveSettingName(in_key) || Proxy::IsHiddenSettingValue(in_key, in_value))
                       ? std::string(MASK)
                       : in_value.GetAsUTF8();
        }

        std::string Utf8(const drovo_wstring& in_text)
        {
            return in_text.GetAsUTF8();
        }

        // Looks the key, then its aliases, up in one source.
        template <typename Lookup>
        bool ReadWithAliases(const drovo_wstring& in_key, drovo_wstring* out_value,
                             const DSSettingReadOptions& in_options, Support::ILogger* in_log, const char* in_function,
                             const char* in_source, Lookup in_lookup)
        {
            // The lookup must leave out_value untouched when it misses. ReadSettingInternal may
            // already have put a product default there and relies on it surviving failed lookups.
            if (in_lookup(in_key, out_value))
            {
                DEBUG_LOG(in_log, NS, DEBUG_CLASS, in_function, "Successfully read %s from %s.", Utf8(in_key).c_str(),
                          in_source);
                return true;
            }
            DEBUG_LOG(in_log, NS, DEBUG_CLASS, in_function, "%s not available from %s. Trying the aliases if any.",
                      Utf8(in_key).c_str(), in_source);
            // Aliases are tried only after the name itself has missed in this source. They are not
            // followed further: an alias that has aliases of its own is looked up just under its
            // own name.
            const auto found = in_options.m_aliases.find(in_key);
            if (in_options.m_aliases.end() == found)
            {
                DEBUG_LOG(in_log, NS, DEBUG_CLASS, in_function, "No alias available for %s.", Utf8(in_key).c_str());
                return false;
            }
            // The list order is the priority, since the first alias that the source knows ends the
            // search. Log lines here carry names and the source, not the value that was read.
            for (const drovo_wstring& alias : found->second)
            {
                DEBUG_LOG(in_log, NS, DEBUG_CLASS, in_function, "Attempting to read alias %s of %s from %s.",
                          Utf8(alias).c_str(), Utf8(in_key).c_str(), in_source);
                if (in_lookup(alias, out_value))
                {
                    DEBUG_LOG(in_log, NS, DEBUG_CLASS, in_function, "Successfully read alias %s of %s from %s.",
                              Utf8(alias).c_str(), Utf8(in_key).c_str(), in_source);
                    return true;
                }
            }
            return false;
        }

        // The English text of a conversion error, masked for a sensitive setting (the text holds
        // the value).
        std::string ErrorText(const drovo_wstring& in_key, const Support::ErrorException& in_error)
        {
            // The name alone decides here, as the converter's message may quote the text it could
            // not convert.
            if (DSConnectionUtils::IsSensitiveSettingName(in_key))
            {
                return MASK;
            }
            return GetExceptionMessageText(in_error).GetAsUTF8();
        }

        // Shared body of the integer readers and ReadDouble64Setting: fetch the text through
        // ReadSetting, then hand it to in_convert. The conversion finishes before the assignment,
        // so on a miss or a conversion error out_value keeps what the caller put there, which lets
        // callers preset a default and ignore the result.
        template <typename T, typename Convert>
        bool ReadNumber(const drovo_wstring& in_key, const DSConnectionUtils::SettingsMap& in_settings, T* out_value,
                        bool in_isRequired, Support::ILogger* in_log, const DSSettingReadOptions& in_options,
                        drovo_wstring in_alternateKey, const char* in_function, Convert in_convert)
        {
            ENTRANCE_LOG(in_log, NS, CLASS, in_function, "unused");
            drovo_wstring text;
            // This call stays outside the try block, so the exception for a missing required
            // setting reaches the caller whatever m_rethrowConversionErrors says. That option
            // governs conversion errors alone.
            if (!DSConnectionUtils::ReadSetting(in_key, in_settings, &text, in_isRequired, in_log, in_options,
                                                std::move(in_alternateKey)))
            {
                return false;
            }
            try
            {
                *out_value = in_convert(text.GetAsUTF8());
                return true;
            }
            catch (const Support::ErrorException& e)
            {
                // in_isRequired covers absence only. A required setting that is present but cannot
                // be converted, such as "abc" for a number, ends in a warning and false unless the
                // options ask for the error to be rethrown. Exceptions of types other than
                // ErrorException pass through unhandled.
                if (in_options.m_rethrowConversionErrors)
                {
                    throw;
                }
                WARNING_LOG(in_log, NS, CLASS, in_function, "Error occurred while reading setting %s. Error: %s",
                            Utf8(in_key).c_str(), ErrorText(in_key, e).c_str());
                return false;
            }
        }

        // Strips leading spaces and tabs. Text made up only of blanks must be handled apart,
        // because substr with npos as its start would throw std::out_of_range.
        std::string TrimmedLeft(const std::string& in_text)
        {
            const std::size_t start = in_text.find_first_not_of(" \t");
            return (std::string::npos == start) ? std::string() : in_text.substr(start);
        }
    }

    // Assigning through operator[] replaces a list already stored for the name, so aliases a
    // caller added earlier for these two names are lost. The same holds for the two methods below.
    void DSSettingReadOptions::AddDelegationAliases()
    {
        m_aliases[drovo_wstring("DelegationUserIDCase")] = {drovo_wstring("DelegationUIDCase")};
        m_aliases[drovo_wstring("DelegationUserIDLocale")] = {drovo_wstring("DelegationUIDLocale")};
    }

    void DSSettingReadOptions::AddHostAliases()
    {
        m_aliases[drovo_wstring("Host")] = {drovo_wstring("Server")};
    }

    void DSSettingReadOptions::AddSchemaAliases()
    {
        m_aliases[drovo_wstring("Schema")] = {drovo_wstring("Database")};
    }

    // Turns the judge's "may be shown" into "must be masked". Shown and ErrorText both depend on
    // this direction, and reversing it would write the values of sensitive settings to the log.
    bool DSConnectionUtils::IsSensitiveSettingName(const drovo_wstring& in_name)
    {
        return !Support::JudgeSettingName(in_name).IsValueShown();
    }

    // Presence alone counts as found. An entry with an empty value therefore still returns true
    // and ends the search before aliases, the driver-wide settings or an alternate key are tried.
    bool DSConnectionUtils::ReadConnectionSetting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                                  drovo_wstring* out_value)
    {
        const auto found = in_settings.find(in_key);
        if (in_settings.end() == found)
        {
            return false;
        }
        *out_value = found->second.GetWStringValue();
        return true;
    }

    // Adds the alias search to the plain lookup above, still within the connection settings only.
    // Driver-wide settings and product defaults come in at ReadSettingInternal.
    bool DSConnectionUtils::ReadConnectionSetting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                                  drovo_wstring* out_value, const DSSettingReadOptions& in_options,
                                                  Support::ILogger* in_log)
    {
        return ReadWithAliases(in_key, out_value, in_options, in_log, "ReadConnectionSetting", "connection string/DSN",
                               [&in_settings](const drovo_wstring& in_name, drovo_wstring* out_found)
                               { return ReadConnectionSetting(in_name, in_settings, out_found); });
    }

    // Does not check whether driver-wide configurations are enabled; a caller that must respect
    // that switch has to ask IsDriverWideConfigurationEnabled first, as ReadSettingInternal does.
    bool DSConnectionUtils::ReadDriverWideSetting(const drovo_wstring& in_key, drovo_wstring* out_value,
                                                  const DSSettingReadOptions& in_options, Support::ILogger* in_log)
    {
        return ReadWithAliases(
            in_key, out_value, in_options, in_log, "ReadDriverWideSetting", "driver-wide configurations",
            [](const drovo_wstring& in_name, drovo_wstring* out_found)
            {
                drovo_wstring value = DSProductHelper::GetDriverWideSetting(in_name, DriverWideMode());
                // The null string is how the helper reports an absent key. Returning before the
                // assignment keeps a product default already held in out_found.
                if (value.IsNull())
                {
                    return false;
                }
                *out_found = std::move(value);
                return true;
            });
    }

    // The caller's flag can only switch the feature on. When it is false, the product setting may
    // still enable it for the whole driver, but only with the exact text "1"; "true" does not
    // count here.
    bool DSConnectionUtils::IsDriverWideConfigurationEnabled(bool in_flag)
    {
        if (in_flag)
        {
            return true;
        }
        const drovo_wstring& value = DSProductHelper::GetProductSetting(drovo_wstring("UseDriverWideConfigurations"));
        return !value.IsNull() && value.IsEqual(drovo_wstring("1"));
    }

    // Searches the sources in priority order and stops at the first hit. Each source is asked for
    // the name and all its aliases before the next one is tried, so an alias in the first source
    // beats the real name in the second: with "Server" in the connection string and "Host" in the
    // driver-wide settings, a read of "Host" with the host aliases and no driver-wide precedence
    // returns the "Server" value.
    bool DSConnectionUtils::ReadSettingInternal(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                                drovo_wstring* out_value, Support::ILogger* in_log, bool in_isRequired,
                                                const DSSettingReadOptions& in_options)
    {
        bool foundDefault = false;
        if (in_options.m_useProductSettingsAsDefaults)
        {
            // The default is written first and simply overwritten by a later hit. Because a miss
            // leaves out_value alone, it is still there at the end when no source had the key.
            const drovo_wstring& productDefault = DSProductHelper::GetProductSetting(in_key);
            if (!productDefault.IsNull())
            {
                *out_value = productDefault;
                foundDefault = true;
            }
        }
        const bool driverWide = IsDriverWideConfigurationEnabled(in_options.m_useDriverWideConfigurations);
        // Precedence has no effect unless driver-wide configurations are enabled; with them off,
        // only the connection settings are searched.
        const bool driverWideFirst = driverWide && in_options.m_driverConfigTakesPrecedence;
        const std::string key = Utf8(in_key);
        if (driverWideFirst)
        {
            DEBUG_LOG(in_log, NS, DEBUG_CLASS, "ReadSetting", "Reading %s from driver-wide configurations.",
                      key.c_str());
            if (ReadDriverWideSetting(in_key, out_value, in_options, in_log))
            {
                return true;
            }
        }
        else
        {
            DEBUG_LOG(in_log, NS, DEBUG_CLASS, "ReadSetting", "Reading %s from connection string/DSN.", key.c_str());
            if (ReadConnectionSetting(in_key, in_settings, out_value, in_options, in_log))
            {
                return true;
            }
        }
        // The second source is whichever one the first step did not ask. With driver-wide
        // configurations off there is no second source, and the search falls through to the
        // product default.
        if (driverWide)
        {
            if (driverWideFirst)
            {
                DEBUG_LOG(in_log, NS, DEBUG_CLASS, "ReadSetting",
                          "%s not available from driver-wide configurations. Reading it from connection string/DSN.",
                          key.c_str());
                if (ReadConnectionSetting(in_key, in_settings, out_value, in_options, in_log))
                {
                    return true;
                }
            }
            else
            {
                DEBUG_LOG(in_log, NS, DEBUG_CLASS, "ReadSetting",
                          "%s not available from connection string/DSN. Reading it from driver wide configurations.",
                          key.c_str());
                if (ReadDriverWideSetting(in_key, out_value, in_options, in_log))
                {
                    return true;
                }
            }
        }
        // This comes before the required check, so a product default satisfies a required setting
        // and no exception is thrown for it.
        if (foundDefault)
        {
            return true;
        }
        if (in_isRequired)
        {
            DROVO_THROW(DSI::DSIException(DSI::DSIMessage::DSIReqSettingNotFound, {in_key}));
        }
        return false;
    }

    // Tries the primary key in every source, product default included, before it looks at the
    // alternate key. A product default for the primary key thus wins over an explicit connection
    // value stored under the alternate key. A null in_alternateKey means there is none.
    bool DSConnectionUtils::ReadSetting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                        drovo_wstring* out_value, bool in_isRequired, Support::ILogger* in_log,
                                        const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadSetting", "unused");
        const bool hasAlternate = !in_alternateKey.IsNull();
        // The required flag is held back while an alternate key exists. Otherwise a missing
        // primary key would throw here and the alternate would never be tried.
        if (ReadSettingInternal(in_key, in_settings, out_value, in_log, in_isRequired && !hasAlternate, in_options))
        {
            return true;
        }
        if (hasAlternate && ReadSettingInternal(in_alternateKey, in_settings, out_value, in_log, false, in_options))
        {
            return true;
        }
        // Reached only after both keys have missed. Repeating the primary lookup with the required
        // flag set raises the usual exception, which then names the primary key and not the
        // alternate.
        if (in_isRequired && hasAlternate)
        {
            return ReadSettingInternal(in_key, in_settings, out_value, in_log, true, in_options);
        }
        return false;
    }

    // With a settings map this defers to the overload below, which asks the connection settings
    // first. Without one, only the driver-wide settings and the caller's aliases are consulted,
    // even if driver-wide configurations are not enabled. Only the exact text "1" yields true, and
    // an absent key yields false.
    bool DSConnectionUtils::IsDriverConfigTakePrecedence(Support::ILogger* in_log,
                                                         const DSSettingReadOptions& in_options,
                                                         const SettingsMap* in_settings)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "IsDriverConfigTakePrecedence", "unused");
        if (nullptr != in_settings)
        {
            return IsDriverConfigTakePrecedence(*in_settings, in_log, in_options);
        }
        drovo_wstring value;
        return ReadDriverWideSetting(drovo_wstring("DriverConfigTakePrecedence"), &value, in_options, in_log) &&
               value.IsEqual(drovo_wstring("1"));
    }

    bool DSConnectionUtils::IsDriverConfigTakePrecedence(const SettingsMap& in_settings, Support::ILogger* in_log,
                                                         const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "IsDriverConfigTakePrecedence", "unused");
        // The caller's own flags are replaced, since this read decides which source goes first and
        // cannot depend on that answer. Driver-wide settings are switched on, the connection
        // settings are asked before them, and product defaults are left out. Only the aliases are
        // carried over.
        const DSSettingReadOptions options(true, false, in_options.m_aliases, false, false);
        drovo_wstring value;
        return ReadSetting(drovo_wstring("DriverConfigTakePrecedence"), in_settings, &value, false, in_log, options) &&
               value.IsEqual(drovo_wstring("1"));
    }

    // The return value says whether the setting was found, and out_value says what it means. Text
    // such as "yes" or "0" is found, so the result is true while out_value becomes false. When
    // nothing is found out_value is untouched, which ReadPort uses to keep its preset of true.
    bool DSConnectionUtils::ReadBooleanSetting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                               bool* out_value, bool in_isRequired, Support::ILogger* in_log,
                                               const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadBooleanSetting", "unused");
        drovo_wstring text;
        if (!ReadSetting(in_key, in_settings, &text, in_isRequired, in_log, in_options, std::move(in_alternateKey)))
        {
            return false;
        }
        *out_value = text.IsEqual(drovo_wstring("1")) || text.IsEqual(drovo_wstring("true"), false);
        return true;
    }

    // This and the four integer readers after it differ only in target type and converter.
    // ReadNumber supplies the lookup, the handling of conversion errors and the rule that
    // out_value changes on success only.
    bool DSConnectionUtils::ReadInt32Setting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                             std::int32_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                             const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        return ReadNumber(in_key, in_settings, out_value, in_isRequired, in_log, in_options, std::move(in_alternateKey),
                          "ReadInt32Setting",
                          [](const std::string& in_text)
                          { return Support::NumberConverter::ConvertStringToInt32(in_text, true); });
    }

    bool DSConnectionUtils::ReadInt64Setting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                             std::int64_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                             const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        return ReadNumber(in_key, in_settings, out_value, in_isRequired, in_log, in_options, std::move(in_alternateKey),
                          "ReadInt64Setting",
                          [](const std::string& in_text)
                          { return Support::NumberConverter::ConvertStringToInt64(in_text, true); });
    }

    bool DSConnectionUtils::ReadUInt16Setting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                              std::uint16_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                              const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        return ReadNumber(in_key, in_settings, out_value, in_isRequired, in_log, in_options, std::move(in_alternateKey),
                          "ReadUInt16Setting",
                          [](const std::string& in_text)
                          { return Support::NumberConverter::ConvertStringToUInt16(in_text, true); });
    }

    bool DSConnectionUtils::ReadUInt32Setting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                              std::uint32_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                              const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        return ReadNumber(in_key, in_settings, out_value, in_isRequired, in_log, in_options, std::move(in_alternateKey),
                          "ReadUInt32Setting",
                          [](const std::string& in_text)
                          { return Support::NumberConverter::ConvertStringToUInt32(in_text, true); });
    }

    bool DSConnectionUtils::ReadUInt64Setting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                              std::uint64_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                              const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        return ReadNumber(in_key, in_settings, out_value, in_isRequired, in_log, in_options, std::move(in_alternateKey),
                          "ReadUInt64Setting",
                          [](const std::string& in_text)
                          { return Support::NumberConverter::ConvertStringToUInt64(in_text, true); });
    }

    // Follows the same rules as the integer readers, with the real-number converter in place of
    // the integer one.
    bool DSConnectionUtils::ReadDouble64Setting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                                double* out_value, bool in_isRequired, Support::ILogger* in_log,
                                                const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadDouble64Setting", "unused");
        return ReadNumber(in_key, in_settings, out_value, in_isRequired, in_log, in_options, std::move(in_alternateKey),
                          "ReadDouble64Setting",
                          [](const std::string& in_text)
                          { return Support::RealNumberConverter::ConvertStringToDouble(in_text, true); });
    }

    // Unlike the readers built on ReadNumber, this one ignores m_rethrowConversionErrors: whatever
    // the conversion throws is logged at debug level and turned into false. The only exceptions
    // from the reading itself come from ReadSetting, for instance when a required setting is
    // absent.
    bool DSConnectionUtils::ReadUnsignedNativeSetting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                                      std::uint64_t* out_value, bool in_isRequired,
                                                      Support::ILogger* in_log, const DSSettingReadOptions& in_options,
                                                      drovo_wstring in_alternateKey)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadUnsignedNativeSetting", "unused");
        drovo_wstring text;
        if (!ReadSetting(in_key, in_settings, &text, in_isRequired, in_log, in_options, std::move(in_alternateKey)))
        {
            return false;
        }
        // Built before the conversion so that both handlers can log the same, possibly masked,
        // text.
        const std::string shown = Shown(in_key, text);
        try
        {
            *out_value = Support::NumberConverter::ConvertStringToUIntNative(text.GetAsUTF8(), true);
            return true;
        }
        catch (const Support::ErrorException& e)
        {
            DEBUG_LOG(in_log, NS, CLASS, "ReadUnsignedNativeSetting",
                      "Error occurred while trying to convert %s to unsigned native. Error detail: %s", shown.c_str(),
                      ErrorText(in_key, e).c_str());
        }
        catch (...)
        {
            DEBUG_LOG(in_log, NS, CLASS, "ReadUnsignedNativeSetting",
                      "Unknown error occurred while trying to convert %s to unsigned native.", shown.c_str());
        }
        return false;
    }

    // Reads into a local string first, so out_value is replaced only when the setting was found.
    bool DSConnectionUtils::ReadUTF8StringSetting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                                  std::string* out_value, bool in_isRequired, Support::ILogger* in_log,
                                                  const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadUTF8StringSetting", "unused");
        drovo_wstring text;
        if (!ReadSetting(in_key, in_settings, &text, in_isRequired, in_log, in_options, std::move(in_alternateKey)))
        {
            return false;
        }
        *out_value = text.GetAsUTF8();
        return true;
    }

    // Returns true only for a number from 0 to 65535. A missing port follows in_isRequired, while
    // a present but invalid one follows the ThrowIfInvalidPort setting: it either throws
    // InvalidPort or returns false with out_port unchanged, so the caller's preset serves as the
    // default.
    bool DSConnectionUtils::ReadPort(const SettingsMap& in_settings, std::uint16_t* out_port, bool in_isRequired,
                                     Support::ILogger* in_log, const DSSettingReadOptions& in_options,
                                     drovo_wstring in_key)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadPort", "unused");
        drovo_wstring text;
        if (!ReadSetting(in_key, in_settings, &text, in_isRequired, in_log, in_options))
        {
            return false;
        }
        const std::string shown = Shown(in_key, text);
        DEBUG_LOG(in_log, NS, DEBUG_CLASS, "ReadPort", "Port key name: %s. String value read: %s.",
                  Utf8(in_key).c_str(), shown.c_str());
        // Invalid ports throw unless the setting is present and says otherwise. Since
        // ReadBooleanSetting treats everything but "1" and "true" as false, any other text turns
        // the exception off.
        bool throwIfInvalid = true;
        ReadBooleanSetting(drovo_wstring("ThrowIfInvalidPort"), in_settings, &throwIfInvalid, false, in_log,
                           in_options);
        DEBUG_LOG(in_log, NS, DEBUG_CLASS, "ReadPort", "ThrowIfInvalidPort: %s", throwIfInvalid ? "true" : "false");
        try
        {
            // Converting to 64 bits first keeps out-of-range numbers intact for the range test.
            // For example, 70000 is rejected below, whereas a direct cast to 16 bits would turn it
            // into port 4464.
            const std::int64_t port = Support::NumberConverter::ConvertStringToInt64(text.GetAsUTF8(), true);
            if ((port >= 0) && (port <= 65535))
            {
                *out_port = static_cast<std::uint16_t>(port);
                return true;
            }
        }
        catch (const Support::ErrorException& e)
        {
            DEBUG_LOG(in_log, NS, DEBUG_CLASS, "ReadPort",
                      "Error occurred while trying to convert %s to int64. Error detail: %s", shown.c_str(),
                      ErrorText(in_key, e).c_str());
        }
        catch (...)
        {
            DEBUG_LOG(in_log, NS, DEBUG_CLASS, "ReadPort",
                      "Unknown error occurred while trying to convert %s to int64.", shown.c_str());
        }
        // Both an out-of-range number and a failed conversion arrive here. The throw has to stay
        // outside the try block, because the catch-all handler above would otherwise swallow it.
        if (throwIfInvalid)
        {
            DROVO_THROW(Support::MakeError(DSMessage::InvalidPort, {in_key}));
        }
        DEBUG_LOG(in_log, NS, DEBUG_CLASS, "ReadPort", "Invalid value specified for %s. Using default value instead.",
                  Utf8(in_key).c_str());
        return false;
    }

    // Returns the setting's text, changed to upper or lower case if DelegationUserIDCase asks for
    // it, or the initial string when DelegationUID is not set. The two case settings are looked up
    // under their full names, so the shorter spellings work only if the caller's options carry the
    // delegation aliases.
    drovo_wstring DSConnectionUtils::GetDelegationUID(Support::ILogger* in_log, const SettingsMap& in_settings,
                                                      const DSSettingReadOptions& in_options,
                                                      Support::CaseFoldMode in_mode)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "GetDelegationUID", "unused");
        drovo_wstring result;
        if (!ReadSetting(drovo_wstring("DelegationUID"), in_settings, &result, false, in_log, in_options))
        {
            return result;
        }
        drovo_wstring caseText;
        if (!ReadSetting(drovo_wstring("DelegationUserIDCase"), in_settings, &caseText, false, in_log, in_options))
        {
            return result;
        }
        // The preset "0" stands when the locale setting is absent and selects US English case
        // mapping. Any other text selects the default locale's mapping, which matters for
        // languages such as Turkish, where the upper case of "i" is not "I".
        drovo_wstring locale("0");
        ReadSetting(drovo_wstring("DelegationUserIDLocale"), in_settings, &locale, false, in_log, in_options);
        caseText.Trim();
        const Support::CaseMapLocale caseLocale =
            locale.IsEqual(drovo_wstring("0")) ? Support::CASE_MAP_US_ENGLISH : Support::CASE_MAP_DEFAULT_LOCALE;
        // in_mode affects only how the words "Upper" and "Lower" are recognised, not how the
        // identifier is converted. Any other word leaves the identifier as it was read.
        if (caseText.Compare(drovo_wstring("Upper"), in_mode) == 0)
        {
            result.ToUpper(caseLocale);
        }
        else if (caseText.Compare(drovo_wstring("Lower"), in_mode) == 0)
        {
            result.ToLower(caseLocale);
        }
        return result;
    }

    // Decides whether the value can be had from somewhere other than the key itself in
    // in_settings. If so, the key is verified as optional, so a connection is not asked for a
    // setting that the driver-wide settings, an alias or the alternate key already supplies. A key
    // present only in in_settings under its own name takes the required path.
    void DSConnectionUtils::VerifyRequiredSetting(const drovo_wstring& in_key, const SettingsMap& in_settings,
                                                  ResponseMap& io_responses, Support::ILogger* in_log,
                                                  const DSSettingReadOptions& in_options, drovo_wstring in_alternateKey)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "VerifyRequiredSetting", "unused");
        const bool driverWide = IsDriverWideConfigurationEnabled(in_options.m_useDriverWideConfigurations);
        bool available = driverWide && !DSProductHelper::GetDriverWideSetting(in_key, DriverWideMode()).IsNull();
        if (!available)
        {
            const auto aliases = in_options.m_aliases.find(in_key);
            if (in_options.m_aliases.end() != aliases)
            {
                for (const drovo_wstring& alias : aliases->second)
                {
                    // An alias in the connection settings always counts, but one in the
                    // driver-wide settings counts only when those are enabled, matching what
                    // ReadSettingInternal would find.
                    if ((in_settings.end() != in_settings.find(alias)) ||
                        (driverWide && !DSProductHelper::GetDriverWideSetting(alias, DriverWideMode()).IsNull()))
                    {
                        available = true;
                        break;
                    }
                }
            }
        }
        if (!available && !in_alternateKey.IsNull())
        {
            drovo_wstring ignored;
            // The full search is used for the alternate key, with its aliases and, if the options
            // ask for them, product defaults. It is passed as not required because a miss must
            // lead to the verification below, not to an exception.
            available = ReadSettingInternal(in_alternateKey, in_settings, &ignored, in_log, false, in_options);
        }
        if (available)
        {
            DSI::DSIConnection::VerifyOptionalSetting(in_key, in_settings, io_responses, true);
        }
        else
        {
            DSI::DSIConnection::VerifyRequiredSetting(in_key, in_settings, io_responses, true);
        }
    }

    // Copies the settings whose names start with the prefix, compared in upper case, into
    // out_settings as UTF-8. Entries already in out_settings are kept unless a collected name
    // equals theirs. The driver-wide settings are included in every call, whether or not
    // driver-wide configurations are enabled.
    void DSConnectionUtils::ReadSettingsWithPrefix(const SettingsMap& in_settings, const drovo_wstring& in_prefix,
                                                   std::map<std::string, std::string>& out_settings,
                                                   bool in_settingsMapFirst, bool in_lowerCase, bool in_upperCase,
                                                   bool in_stripPrefix)
    {
        drovo_wstring upperPrefix = in_prefix;
        upperPrefix.ToUpper();
        const std::int32_t prefixLength = in_prefix.GetLength();
        auto collect = [&](const auto& in_source)
        {
            for (const auto& [key, value] : in_source)
            {
                drovo_wstring name = drovo_wstring::CreateFromUTF8(TrimmedLeft(key.GetAsUTF8()));
                // A name must be longer than the prefix. This leaves out a key equal to the
                // prefix, which would become an empty name once the prefix is stripped.
                if (name.GetLength() <= prefixLength)
                {
                    continue;
                }
                drovo_wstring upperKey = key;
                upperKey.ToUpper();
                if (!upperKey.StartsWith(upperPrefix))
                {
                    continue;
                }
                if (in_upperCase)
                {
                    name.ToUpper();
                }
                // Runs after the upper-case step, so lower case wins if both flags are set.
                if (in_lowerCase)
                {
                    name.ToLower();
                }
                // Stripping comes last and goes by length. With prefix "http." and both
                // lower-casing and stripping on, "HTTP.Timeout" becomes "http.timeout" and then,
                // from position 5, "timeout".
                if (in_stripPrefix)
                {
                    name = name.Substr(prefixLength);
                }
                // A name collected again replaces the earlier value. The output map compares names
                // exactly, so spellings that differ only in case stay separate entries unless one
                // of the case flags folds them together.
                out_settings[name.GetAsUTF8()] = value.GetWStringValue().GetAsUTF8();
            }
        };
        const DSDriverWideSettings& driverWide = DSProductHelper::GetDriverWideSettings(DriverWideMode());
        // The flag sets the order of collection, and the source collected last wins. With
        // in_settingsMapFirst true, a name held as "1" in in_settings and "2" in the driver-wide
        // settings ends up as "2"; with false it ends up as "1".
        if (in_settingsMapFirst)
        {
            collect(in_settings);
            collect(driverWide);
        }
        else
        {
            collect(driverWide);
            collect(in_settings);
        }
    }
}
