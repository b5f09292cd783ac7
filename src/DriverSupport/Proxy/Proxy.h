// Proxy: one HTTP proxy: a URI (scheme, host, port, user name, password) and whether it carries
// credentials (authentication kind 1) or not (0). Shared (std::shared_ptr) between a connection
// and the clients that use it; set up while it is built, only read afterwards.
//
// Where a proxy comes from: the connection's settings ("UseDefaultSystemProxy", "ProxyHost",
// "ProxyPort", "ProxyUid"/"ProxyUsername", "ProxyPwd"/"ProxyPassword"), or the system's proxy,
// which on this platform is the environment alone: the first set one of "https_proxy",
// "HTTPS_PROXY", "ALL_PROXY", "all_proxy" (libcurl's order for an https address; the service is
// reached over https only, so "HTTP_PROXY"/"http_proxy" are not read), read by ParseProxyUrl, the
// one reading of a proxy URL. "NO_PROXY" (else "no_proxy") of "*" means none; any other list
// travels with the proxy (Bypasses; a connection gives it to its own proxy too), so that every
// road of a connection skips the proxy for the same hosts. No proxy auto-configuration script is ever fetched or run.
#ifndef DROVO_DRIVERSUPPORT_PROXY_PROXY_H
#define DROVO_DRIVERSUPPORT_PROXY_PROXY_H

#include "DSI/Properties/ConnectionSettingsRequest.h"
#include "DriverSupport/Core/DSUidPwdSettingKeys.h"
#include "DriverSupport/HTTP/Uri.h"
#include "Support/ILogger.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Drovo::DriverSupport
{
    // User name and password.
    typedef std::pair<std::string, std::string> ProxyCredentials;

    class Proxy
    {
    public:
        static constexpr std::uint32_t AUTH_NONE = 0;
        static constexpr std::uint32_t AUTH_USERNAME_PASSWORD = 1;

        // Scheme http, no credentials.
        Proxy();
        // The URI's scheme; the kind follows its user name.
        explicit Proxy(Uri in_uri);
        // in_hostText is read as an authority; a name before its first ":" is the scheme and must be
        // known to Uri. The port replaces the authority's; credentials, when given, replace its
        // user and password (and decide the kind).
        Proxy(const std::string& in_hostText, std::int32_t in_port);
        Proxy(const std::string& in_hostText, std::int32_t in_port, ProxyCredentials in_credentials);
        Proxy(const std::string& in_hostText, std::int32_t in_port, std::string in_username, std::string in_password);
        // The scheme must be one a proxy supports ("http", "https", with or without "://").
        Proxy(const std::string& in_scheme, const std::string& in_hostText, std::int32_t in_port);
        Proxy(const std::string& in_scheme, const std::string& in_hostText, std::int32_t in_port,
              ProxyCredentials in_credentials);
        Proxy(std::int32_t in_scheme, const std::string& in_hostText, std::int32_t in_port);
        Proxy(std::int32_t in_scheme, const std::string& in_hostText, std::int32_t in_port,
              ProxyCredentials in_credentials);

        const std::string& GetHost() const { return m_uri.GetAuthority().GetHost(); }
        std::int32_t GetPort() const { return m_uri.GetAuthority().GetPort(); }
        const std::string& GetUsername() const { return m_uri.GetAuthority().GetUsername(); }
        const std::string& GetPassword() const { return m_uri.GetAuthority().GetPassword(); }
        std::uint32_t GetAuthenticationKind() const { return m_authenticationKind; }
        const Uri& GetUri() const { return m_uri; }
        // User information only when asked for and the kind is 1.
        std::string GetProxyUri(bool in_includeCredentials) const;

        void SetUsername(std::string in_username);
        // The kind is left as it is.
        void SetPassword(std::string in_password);
        void SetCredentials(ProxyCredentials in_credentials);

        bool operator==(const Proxy& in_other) const;
        bool operator!=(const Proxy& in_other) const { return !(*this == in_other); }

        static bool IsSupportedScheme(const std::string& in_scheme);
        static bool IsSupportedScheme(std::int32_t in_scheme);

        // The proxy a data source's "ProxyHost" names, on in_port: a host name, an IPv4 address or
        // a bracketed IPv6 address, with an optional "http://" or "https://" before it (in any
        // letter case; a port after a scheme and host is passed over, whatever follows the host is
        // ignored). User information, as HostSettingHoldsUserInfo finds it, raises
        // "DSProxyHostUserInfo", which quotes nothing of the value (credentials are "ProxyUid" and
        // "ProxyPwd"); an IPv6 address without its brackets ("::1") raises
        // "DSProxyHostIPv6WithoutBrackets"; any other text that names no proxy host raises
        // "DSProxyHostMalformed" with a fixed reason, never the value. Kind 0.
        static std::shared_ptr<Proxy> FromHostSetting(const std::string& in_hostText, std::int32_t in_port);
        // True when a "ProxyHost" value, or a proxy URL, holds user information: any "@" after the
        // scheme (wherever a "/", "?", "#" or "%40" sits in the password, with zero, one or two
        // slashes after a scheme in any letter case), or a "%40" without one. Such a "ProxyHost" is
        // refused, and every log of the settings shows it masked, like a password. The one reading
        // of user information: ParseProxyUrl cuts it off the same way before parsing the rest.
        static bool HostSettingHoldsUserInfo(const std::string& in_hostText);
        // Whether a log line or the trace may show a "ProxyHost" value: only one FromHostSetting
        // takes, with nothing after its host and port but a "/". Every message that refuses a value
        // quotes none of it (an IPv6 address without brackets only its address), and a value
        // refused for any reason ("user:pass:word", "bob:TOKEN", "TOKEN@proxy", a password holding
        // a blank or a quote) may be a secret typed into the wrong field: the settings lines show
        // it as a password. The one judgement of every line that shows a "ProxyHost".
        static bool IsHostSettingShown(const std::string& in_hostText);
        // True when in_key is "ProxyHost" (in any letter case) and IsHostSettingShown refuses
        // in_value: the judge of hidden setting values (DSI/Core/HiddenSettingValues.h) of every
        // settings line.
        static bool IsHiddenSettingValue(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value);
        // From the connection's settings, the environment or the system; empty for none.
        static std::shared_ptr<Proxy> ReadProxyConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                                                  Support::ILogger* in_log);
        // GetProxyFromEnvironment, else DetectSystemProxy.
        static std::shared_ptr<Proxy> GetDefaultSystemProxy();
        // The environment's proxy as FindEnvironmentProxy finds it, but a value that is no usable
        // proxy URL raises ParseProxyUrl's exception.
        static std::shared_ptr<Proxy> GetProxyFromEnvironment();
        // The system's proxy configuration: FindEnvironmentProxy without a log.
        static std::shared_ptr<Proxy> DetectSystemProxy();
        // One proxy URL as a proxy variable holds it ("http://proxy:3128/", "proxy:3128",
        // "http://user:pw@[::1]:3128"). No scheme means http; path, query and fragment are dropped;
        // a URL without a port takes the proxy's default (http 1080, https 443, as libcurl); user
        // information (everything between the scheme and the last "@", found as
        // HostSettingHoldsUserInfo finds it), percent-decoded, becomes the credentials: the user
        // name up to its first ":", the password after it; it must hold no further "@" and must not
        // decode to a control character. The host must be a name, an IPv4 address or a bracketed IPv6 literal (kept
        // with its brackets), the port digits only, 1 to 65535. Raises Uri::ParseException, whose
        // URI text never carries the credentials, or Uri::UnsupportedSchemeError for any scheme but
        // http and https (the driver's clients speak to HTTP proxies only).
        static std::shared_ptr<Proxy> ParseProxyUrl(const std::string& in_text);
        // The proxy of the environment: the first set one of "https_proxy", "HTTPS_PROXY",
        // "ALL_PROXY", "all_proxy", read by ParseProxyUrl, carrying the NO_PROXY list read with it.
        // None when "NO_PROXY"/"no_proxy" is "*", and none, with a warning naming the variable and
        // the reason (never its value), when that value is no usable proxy URL. Never raises a
        // parse failure.
        static std::shared_ptr<Proxy> FindEnvironmentProxy(Support::ILogger* in_log);
        // True when "NO_PROXY" (else "no_proxy") names the host, as Bypasses matches.
        static bool IsHostExcludedFromProxy(const std::string& in_host);

        // True when the NO_PROXY list this proxy was read with names in_host: "*", the host itself
        // (letter case aside, an IPv6 literal with or without brackets), or a domain it lies in
        // (an entry with or without a leading "."). Entries carry no ports and no address ranges.
        // A proxy given no list bypasses nothing.
        bool Bypasses(const std::string& in_host) const;
        void SetNoProxyList(std::string in_list) { m_noProxy = std::move(in_list); }
        // "NO_PROXY", else "no_proxy", as it stands.
        static std::string ReadNoProxyList();

    private:
        // A host text that begins with "[" is an IPv6 literal and names no scheme.
        void ApplyHostText(const std::string& in_hostText, std::int32_t in_port);
        void RecomputeKind();

        Uri m_uri;
        std::uint32_t m_authenticationKind = AUTH_NONE;
        std::string m_noProxy;
    };

    // The proxy settings of a connection as a plain record.
    struct DSHttpProxySettings
    {
        std::string m_username;
        std::string m_password;
        std::string m_host;
        std::uint16_t m_port = 0;
        std::int32_t m_authenticationKind = 0;
        bool m_useProxy = false;
    };

    // The names of the proxy settings; the UID/PWD part names the proxy's user and password.
    struct DSHttpProxySettingKeys : public DSUidPwdSettingKeys
    {
        Support::drovo_wstring m_useProxyKey;
        Support::drovo_wstring m_hostKey;
        Support::drovo_wstring m_portKey;
        bool m_useProxyDefault = false;
    };
}

#endif
