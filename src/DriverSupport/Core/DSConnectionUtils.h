// DSConnectionUtils: static readers of one connection setting by name. A setting comes from the
// connection's merged map (connection string and data source), from the driver-wide settings, or
// from a product setting of the same name as its default; aliases are tried when a name is
// absent. The typed readers convert the text, the setting groups (proxy, TLS, credentials,
// user agent, locale) are read through them, and the settings of a connection are logged here.
//
// Values of sensitive settings (IsSensitiveSettingName) are written as "*****" in every log line.
// No state of their own: any thread, provided the caller's maps do not change during a call.
// A required setting that no source supplies raises DSIException (28000) "DSIReqSettingNotFound".
#ifndef DROVO_DRIVERSUPPORT_CORE_DSCONNECTIONUTILS_H
#define DROVO_DRIVERSUPPORT_CORE_DSCONNECTIONUTILS_H

#include "DSI/Properties/ConnectionSettingsRequest.h"
#include "DriverSupport/Core/DSSettingReadOptions.h"
#include "Support/ILogger.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::DriverSupport
{
    class Proxy;
    struct DSHttpProxySettingKeys;
    struct DSHttpProxySettings;
    struct DSSslSettingKeys;
    struct DSSslSettings;
    struct DSUidPwdSettingKeys;

    class DSConnectionUtils
    {
    public:
        typedef DSI::DSIConnSettingRequestMap SettingsMap;
        typedef DSI::DSIConnSettingResponseMap ResponseMap;
        // User first, then password; UTF-8.
        typedef std::pair<std::string, std::string> Credentials;

        // ---- Typed readers ----

        // True when a value was found and stored. With an alternate key (null: none) the key is
        // read first, then the alternate key; a missing required setting names the key.
        static bool ReadSetting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                Support::drovo_wstring* out_value, bool in_isRequired, Support::ILogger* in_log,
                                const DSSettingReadOptions& in_options,
                                Support::drovo_wstring in_alternateKey = Support::drovo_wstring());
        static bool ReadSettingInternal(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                        Support::drovo_wstring* out_value, Support::ILogger* in_log, bool in_isRequired,
                                        const DSSettingReadOptions& in_options);
        static bool ReadConnectionSetting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                          Support::drovo_wstring* out_value);
        static bool ReadConnectionSetting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                          Support::drovo_wstring* out_value, const DSSettingReadOptions& in_options,
                                          Support::ILogger* in_log);
        static bool ReadDriverWideSetting(const Support::drovo_wstring& in_key, Support::drovo_wstring* out_value,
                                          const DSSettingReadOptions& in_options, Support::ILogger* in_log);
        static bool IsDriverWideConfigurationEnabled(bool in_flag);
        static bool IsDriverConfigTakePrecedence(Support::ILogger* in_log, const DSSettingReadOptions& in_options,
                                                 const SettingsMap* in_settings);
        static bool IsDriverConfigTakePrecedence(const SettingsMap& in_settings, Support::ILogger* in_log,
                                                 const DSSettingReadOptions& in_options);

        // True for "1" or "true" in any case, false for any other text; untouched when absent.
        static bool ReadBooleanSetting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                       bool* out_value, bool in_isRequired, Support::ILogger* in_log,
                                       const DSSettingReadOptions& in_options,
                                       Support::drovo_wstring in_alternateKey = Support::drovo_wstring());
        // True when found and converted; a conversion error is logged (false, output unchanged) or
        // rethrown (m_rethrowConversionErrors).
        static bool ReadInt32Setting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                     std::int32_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                     const DSSettingReadOptions& in_options,
                                     Support::drovo_wstring in_alternateKey = Support::drovo_wstring());
        static bool ReadInt64Setting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                     std::int64_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                     const DSSettingReadOptions& in_options,
                                     Support::drovo_wstring in_alternateKey = Support::drovo_wstring());
        static bool ReadUInt16Setting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                      std::uint16_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                      const DSSettingReadOptions& in_options,
                                      Support::drovo_wstring in_alternateKey = Support::drovo_wstring());
        static bool ReadUInt32Setting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                      std::uint32_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                      const DSSettingReadOptions& in_options,
                                      Support::drovo_wstring in_alternateKey = Support::drovo_wstring());
        static bool ReadUInt64Setting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                      std::uint64_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                      const DSSettingReadOptions& in_options,
                                      Support::drovo_wstring in_alternateKey = Support::drovo_wstring());
        static bool ReadDouble64Setting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                        double* out_value, bool in_isRequired, Support::ILogger* in_log,
                                        const DSSettingReadOptions& in_options,
                                        Support::drovo_wstring in_alternateKey = Support::drovo_wstring());
        // Never rethrows.
        static bool ReadUnsignedNativeSetting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                              std::uint64_t* out_value, bool in_isRequired, Support::ILogger* in_log,
                                              const DSSettingReadOptions& in_options,
                                              Support::drovo_wstring in_alternateKey = Support::drovo_wstring());
        static bool ReadUTF8StringSetting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                          std::string* out_value, bool in_isRequired, Support::ILogger* in_log,
                                          const DSSettingReadOptions& in_options,
                                          Support::drovo_wstring in_alternateKey = Support::drovo_wstring());

        // 0..65535 goes into out_port. Another value raises "DSInvalidPortError" unless the setting
        // "ThrowIfInvalidPort" is false, when it answers false with out_port unchanged.
        static bool ReadPort(const SettingsMap& in_settings, std::uint16_t* out_port, bool in_isRequired,
                             Support::ILogger* in_log, const DSSettingReadOptions& in_options,
                             Support::drovo_wstring in_key);

        // "DelegationUID", upper- or lower-cased by "DelegationUserIDCase"; null when absent.
        static Support::drovo_wstring GetDelegationUID(Support::ILogger* in_log, const SettingsMap& in_settings,
                                                       const DSSettingReadOptions& in_options,
                                                       Support::CaseFoldMode in_mode);

        // Offers the key as optional when it is available elsewhere (driver-wide, an alias, the
        // alternate key), otherwise as required.
        static void VerifyRequiredSetting(const Support::drovo_wstring& in_key, const SettingsMap& in_settings,
                                          ResponseMap& io_responses, Support::ILogger* in_log,
                                          const DSSettingReadOptions& in_options,
                                          Support::drovo_wstring in_alternateKey = Support::drovo_wstring());

        // Every setting whose name begins with the prefix, from both sources, as UTF-8. The
        // source collected second wins a clash: the driver-wide settings when in_settingsMapFirst.
        static void ReadSettingsWithPrefix(const SettingsMap& in_settings, const Support::drovo_wstring& in_prefix,
                                           std::map<std::string, std::string>& out_settings, bool in_settingsMapFirst,
                                           bool in_lowerCase, bool in_upperCase, bool in_stripPrefix);

        // ---- Logging of settings ----

        // The default sensitive names: "PWD", "PASSWORD", "ProxyPWD", "ClientPrivateKeyPWD",
        // "KerberosPassword".
        static const std::vector<std::string>& GetDefaultSensitiveSettingKeys();

        // One LOG_INFO line naming the host executable (in_log must not be null).
        static void LogCallingApplicationInfo(Support::ILogger* in_log);
        // One LOG_DEBUG line per setting ("*****" for sensitive values), then the OpenSSL version.
        static void LogConnectionSettings(Support::ILogger* in_log, const SettingsMap& in_settings,
                                          const std::vector<std::string>* in_extraSensitiveNames,
                                          Support::CaseFoldMode in_mode, bool in_includeDefaults);
        static void LogSettings(Support::ILogger* in_log, const SettingsMap& in_settings,
                                const std::vector<Support::drovo_wstring>& in_sensitiveNames,
                                Support::CaseFoldMode in_mode);

        // ---- Credentials, user agent, locale ----

        static void ReadUidPwdConnectionSettings(const SettingsMap& in_settings, Credentials& out_credentials,
                                                 Support::ILogger* in_log, const DSUidPwdSettingKeys& in_keys,
                                                 const DSSettingReadOptions& in_options);
        // Default keys "UID", "PWD", "EncryptedPWD", both required.
        static void ReadUidPwdConnectionSettings(const SettingsMap& in_settings, Credentials& out_credentials,
                                                 Support::ILogger* in_log);
        static void UpdateUidPwdConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                   const DSUidPwdSettingKeys& in_keys, Support::ILogger* in_log,
                                                   const DSSettingReadOptions& in_options);
        static void UpdateUidPwdConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                   Support::ILogger* in_log);

        // "UserAgentEntry", trimmed and checked; true when the key was found.
        static bool ReadUserAgentSettings(const SettingsMap& in_settings, std::string& out_userAgentEntry,
                                          bool in_isRequired, Support::ILogger* in_log,
                                          const DSSettingReadOptions& in_options);
        // Throws the first violation of the product/version (comment) grammar.
        static void ValidateUserAgentEntry(const std::string& in_entry);

        // Receives the locale text; any object's locale setter, wrapped in a callable.
        typedef std::function<void(const std::string&)> LocaleTarget;

        // "LOCALE" from the map itself: into out_locale, then the target (may be empty or null),
        // the driver-wide "DriverLocale" and the logger, in that order. in_log must not be null.
        static bool ReadLocaleSetting(const SettingsMap& in_settings, const LocaleTarget& in_target,
                                      Support::ILogger* in_log, std::string& out_locale);

        // ---- Proxy ----

        // Stops after the use-proxy key when it is false (absent: the record's value stays).
        static void ReadHttpProxySettings(DSHttpProxySettings& io_settings, const SettingsMap& in_settings,
                                          Support::ILogger* in_log, const DSHttpProxySettingKeys& in_keys,
                                          const DSSettingReadOptions& in_options);
        // A proxy when the use-proxy switch (default from the keys) is on, its host read as
        // Proxy::FromHostSetting reads a "ProxyHost"; empty otherwise.
        static std::shared_ptr<Proxy> ReadHttpProxy(const SettingsMap& in_settings, Support::ILogger* in_log,
                                                    const DSHttpProxySettingKeys& in_keys,
                                                    const DSSettingReadOptions& in_options);
        static void UpdateHttpProxyConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                      Support::ILogger* in_log, const DSHttpProxySettingKeys& in_keys,
                                                      const DSSettingReadOptions& in_options);

        // ---- TLS ----

        // Fields whose keys are absent keep their values. Missing private-key names with two-way
        // TLS raise "DSClientPrivateKeyPropsNeededError".
        static void ReadSslConnectionSettings(const SettingsMap& in_settings, DSSslSettings& io_ssl,
                                              Support::ILogger* in_log, const DSSslSettingKeys& in_keys,
                                              bool in_forceSsl, const DSSettingReadOptions& in_options);
        static void ReadSslConnectionSettings(const SettingsMap& in_settings, DSSslSettings& io_ssl,
                                              Support::ILogger* in_log, bool in_forceSsl,
                                              const DSSettingReadOptions& in_options);
        static void UpdateSslConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                Support::ILogger* in_log, const DSSslSettingKeys& in_keys,
                                                const DSSettingReadOptions& in_options);
        static void UpdateSslConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                Support::ILogger* in_log);
        // The product's "min-tls", then the connection's "Min_TLS"; unchanged when neither is given.
        static void ReadMinTlsConnectionSettings(const SettingsMap& in_settings, std::int32_t& io_minTls,
                                                 Support::ILogger* in_log);

        // True when the name is one whose value is never shown in its settings line: every name but
        // one the judge of a setting's name (Support/SettingNameJudge.h) knows to be harmless.
        static bool IsSensitiveSettingName(const Support::drovo_wstring& in_name);
    };
}

#endif
