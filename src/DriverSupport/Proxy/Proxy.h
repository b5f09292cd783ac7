// Proxy: one HTTP proxy: a URI (scheme, host, port, user name, password) and whether it carries
// credentials (authentication kind 1) or not (0). Shared (std::shared_ptr) between a connection
// and the clients that use it; set up while it is built, only read afterwards.
//
// Where a proxy comes from: the connection's settings ("UseDefaultSystemProxy", "ProxyHost",
// "ProxyPort", "ProxyUid"/"ProxyUsername", "ProxyPwd"/"ProxyPassword"), the environment variable
// "HTTP_PROXY", or the system's proxy configuration, which on this platform is the environment
// alone ("HTTPS_PROXY", "https_proxy", "http_proxy", "ALL_PROXY", "all_proxy"; "NO_PROXY" of "*"
// means none). Every proxy variable is read by ParseProxyUrl, the one reading of a proxy URL.
// No proxy auto-configuration script is ever fetched or run.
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

        // From the connection's settings, the environment or the system; empty for none.
        static std::shared_ptr<Proxy> ReadProxyConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                                                  Support::ILogger* in_log);
        // "HTTP_PROXY", else the system's configuration.
        static std::shared_ptr<Proxy> GetDefaultSystemProxy();
        // "HTTP_PROXY" read by ParseProxyUrl, whose exceptions pass; none when it is unset or empty.
        static std::shared_ptr<Proxy> GetProxyFromEnvironment();
        // The system's proxy configuration: the first set one of the other proxy variables, read as
        // FindEnvironmentProxy reads them.
        static std::shared_ptr<Proxy> DetectSystemProxy();
        // One proxy URL as a proxy variable holds it ("http://proxy:3128/", "proxy:3128",
        // "http://user:pw@[::1]:3128"). No scheme means http; path, query and fragment are dropped;
        // a URL without a port takes its scheme's (http 80, https 443); user information,
        // percent-decoded, becomes the credentials. The host must be a name, an IPv4 address or a
        // bracketed IPv6 literal (kept with its brackets), the port digits only, 1 to 65535.
        // Raises Uri::ParseException, whose URI text never carries the credentials, or
        // Uri::UnsupportedSchemeError for any scheme but http and https (the driver's clients speak
        // to HTTP proxies only).
        static std::shared_ptr<Proxy> ParseProxyUrl(const std::string& in_text);
        // The proxy of the environment: the first set one of "HTTP_PROXY", "HTTPS_PROXY",
        // "https_proxy", "http_proxy", "ALL_PROXY", "all_proxy", read by ParseProxyUrl. None when
        // "NO_PROXY"/"no_proxy" is "*", and none, with a warning naming the variable and the reason
        // (never its value), when that value is no usable proxy URL. Never raises a parse failure.
        static std::shared_ptr<Proxy> FindEnvironmentProxy(Support::ILogger* in_log);
        // True when "NO_PROXY"/"no_proxy" names the host: "*", the host itself, or a domain suffix.
        static bool IsHostExcludedFromProxy(const std::string& in_host);

    private:
        // A host text that begins with "[" is an IPv6 literal and names no scheme.
        void ApplyHostText(const std::string& in_hostText, std::int32_t in_port);
        void RecomputeKind();

        Uri m_uri;
        std::uint32_t m_authenticationKind = AUTH_NONE;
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
