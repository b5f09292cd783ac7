#include "DriverSupport/Proxy/Proxy.h"

#include "DSI/Core/DSIConnection.h"
#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/GeneralUtils/DSStringUtils.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <strings.h>

namespace Drovo::DriverSupport
{
    namespace
    {
        using Support::drovo_wstring;

        const char* const NS = "Drovo::DriverSupport";

        // Each scheme name alone, with ":" and with "://".
        const std::map<std::string, std::int32_t>& ProxySchemeNames()
        {
            static const std::map<std::string, std::int32_t> names = []
            {
                std::map<std::string, std::int32_t> table;
                for (const auto& [name, code] : {std::pair<const char*, std::int32_t>{"http", URI_SCHEME_HTTP},
                                                 {"https", URI_SCHEME_HTTPS},
                                                 {"socks5", URI_SCHEME_SOCKS5}})
                {
                    table[name] = code;
                    table[std::string(name) + ":"] = code;
                    table[std::string(name) + "://"] = code;
                }
                return table;
            }();
            return names;
        }

        const std::set<std::int32_t>& SupportedSchemes()
        {
            static const std::set<std::int32_t> codes = {URI_SCHEME_HTTP, URI_SCHEME_HTTPS};
            return codes;
        }

        std::string Environment(const char* in_name)
        {
            const char* value = std::getenv(in_name);
            return (nullptr == value) ? std::string() : std::string(value);
        }
    }

    Proxy::Proxy()
    {
        m_uri.SetScheme(URI_SCHEME_HTTP);
    }

    Proxy::Proxy(Uri in_uri) : m_uri(std::move(in_uri))
    {
        RecomputeKind();
    }

    Proxy::Proxy(const std::string& in_hostText, std::int32_t in_port)
    {
        m_uri.SetScheme(URI_SCHEME_HTTP);
        ApplyHostText(in_hostText, in_port);
    }

    Proxy::Proxy(const std::string& in_hostText, std::int32_t in_port, ProxyCredentials in_credentials)
        : Proxy(in_hostText, in_port)
    {
        SetCredentials(std::move(in_credentials));
    }

    Proxy::Proxy(const std::string& in_hostText, std::int32_t in_port, std::string in_username, std::string in_password)
        : Proxy(in_hostText, in_port, ProxyCredentials(std::move(in_username), std::move(in_password)))
    {
    }

    Proxy::Proxy(const std::string& in_scheme, const std::string& in_hostText, std::int32_t in_port)
    {
        if (!IsSupportedScheme(in_scheme))
        {
            throw Uri::UnsupportedSchemeError(in_scheme);
        }
        m_uri.SetScheme(ProxySchemeNames().at(in_scheme));
        ApplyHostText(in_hostText, in_port);
    }

    Proxy::Proxy(const std::string& in_scheme, const std::string& in_hostText, std::int32_t in_port,
                 ProxyCredentials in_credentials)
        : Proxy(in_scheme, in_hostText, in_port)
    {
        SetCredentials(std::move(in_credentials));
    }

    Proxy::Proxy(std::int32_t in_scheme, const std::string& in_hostText, std::int32_t in_port)
    {
        if (!IsSupportedScheme(in_scheme))
        {
            throw Uri::UnsupportedSchemeError(Uri::GetSchemeName(in_scheme));
        }
        m_uri.SetScheme(in_scheme);
        ApplyHostText(in_hostText, in_port);
        RecomputeKind();
    }

    Proxy::Proxy(std::int32_t in_scheme, const std::string& in_hostText, std::int32_t in_port,
                 ProxyCredentials in_credentials)
        : Proxy(in_scheme, in_hostText, in_port)
    {
        SetCredentials(std::move(in_credentials));
    }

    void Proxy::ApplyHostText(const std::string& in_hostText, std::int32_t in_port)
    {
        const std::size_t colon = in_hostText.find(':');
        if (std::string::npos != colon)
        {
            m_uri.SetScheme(in_hostText.substr(0, colon));
        }
        UriAuthority authority;
        Uri::ParseAuthority(in_hostText, 0, authority);
        authority.SetPort(in_port);
        m_uri.SetAuthority(std::move(authority));
    }

    void Proxy::RecomputeKind()
    {
        m_authenticationKind = GetUsername().empty() ? AUTH_NONE : AUTH_USERNAME_PASSWORD;
    }

    std::string Proxy::GetProxyUri(bool in_includeCredentials) const
    {
        return m_uri.ToString(in_includeCredentials && (AUTH_USERNAME_PASSWORD == m_authenticationKind));
    }

    void Proxy::SetUsername(std::string in_username)
    {
        m_uri.GetAuthority().SetUsername(std::move(in_username));
        RecomputeKind();
    }

    void Proxy::SetPassword(std::string in_password)
    {
        m_uri.GetAuthority().SetPassword(std::move(in_password));
    }

    void Proxy::SetCredentials(ProxyCredentials in_credentials)
    {
        m_uri.GetAuthority().SetUserInfo(std::move(in_credentials));
        RecomputeKind();
    }

    bool Proxy::operator==(const Proxy& in_other) const
    {
        return (m_authenticationKind == in_other.m_authenticationKind) && (m_uri == in_other.m_uri);
    }

    bool Proxy::IsSupportedScheme(const std::string& in_scheme)
    {
        const auto found = ProxySchemeNames().find(in_scheme);
        return (ProxySchemeNames().end() != found) && IsSupportedScheme(found->second);
    }

    bool Proxy::IsSupportedScheme(std::int32_t in_scheme)
    {
        return 0 != SupportedSchemes().count(in_scheme);
    }

    std::shared_ptr<Proxy> Proxy::ReadProxyConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                                              Support::ILogger* in_log)
    {
        ENTRANCE_LOG(in_log, NS, "Proxy", "ReadProxyConnectionSettings", "unused");
        DSSettingAliasMap aliases;
        aliases[drovo_wstring("ProxyUid")] = {drovo_wstring("ProxyUsername")};
        aliases[drovo_wstring("ProxyPwd")] = {drovo_wstring("ProxyPassword")};
        const DSSettingReadOptions options(false, false, aliases, false, false);

        std::shared_ptr<Proxy> proxy;
        bool useSystemProxy = false;
        if (DSConnectionUtils::ReadBooleanSetting(drovo_wstring("UseDefaultSystemProxy"), in_settings, &useSystemProxy,
                                                  false, in_log, options) &&
            useSystemProxy)
        {
            proxy = GetDefaultSystemProxy();
        }
        std::string host;
        if (!proxy && DSConnectionUtils::ReadUTF8StringSetting(drovo_wstring("ProxyHost"), in_settings, &host, false,
                                                               in_log, options))
        {
            const drovo_wstring portKey("ProxyPort");
            Uri uri = Uri::Parse(host);
            std::uint32_t port = 0;
            // A port that is no number, or no port at all for a socket, is refused rather than
            // leaving the proxy on an arbitrary port.
            if (!DSConnectionUtils::ReadUInt32Setting(portKey, in_settings, &port, true, in_log, options) ||
                (port > 65535))
            {
                DROVO_THROW(Support::MakeError(DSMessage::InvalidPort, {portKey}));
            }
            uri.SetAuthority(UriAuthority(uri.GetAuthority().GetHost(), static_cast<std::int32_t>(port)));
            proxy = std::make_shared<Proxy>(std::move(uri));
        }
        if (proxy && proxy->GetUsername().empty())
        {
            std::string user;
            if (DSConnectionUtils::ReadUTF8StringSetting(drovo_wstring("ProxyUid"), in_settings, &user, false, in_log,
                                                         options))
            {
                std::string password;
                DSConnectionUtils::ReadUTF8StringSetting(drovo_wstring("ProxyPwd"), in_settings, &password, true,
                                                         in_log, options);
                proxy->SetUsername(std::move(user));
                proxy->SetPassword(std::move(password));
            }
        }
        return proxy;
    }

    std::shared_ptr<Proxy> Proxy::GetDefaultSystemProxy()
    {
        std::shared_ptr<Proxy> proxy = GetProxyFromEnvironment();
        return proxy ? proxy : DetectSystemProxy();
    }

    std::shared_ptr<Proxy> Proxy::GetProxyFromEnvironment()
    {
        const std::string text = Environment("HTTP_PROXY");
        if (text.empty())
        {
            return nullptr;
        }
        Uri uri = Uri::Parse(text);
        if (!IsSupportedScheme(uri.GetScheme()))
        {
            throw Uri::UnsupportedSchemeError(Uri::GetSchemeName(uri.GetScheme()));
        }
        return std::make_shared<Proxy>(std::move(uri));
    }

    std::shared_ptr<Proxy> Proxy::DetectSystemProxy()
    {
        if ("*" == TrimWhiteSpace(Environment("NO_PROXY")) || "*" == TrimWhiteSpace(Environment("no_proxy")))
        {
            return nullptr;
        }
        std::string list;
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "http_proxy", "ALL_PROXY", "all_proxy"})
        {
            list = Environment(name);
            if (!list.empty())
            {
                break;
            }
        }
        std::shared_ptr<Proxy> proxy;
        std::size_t start = 0;
        while (start < list.size())
        {
            const std::size_t end = list.find_first_of("\t\r\n ;", start);
            const std::string token = list.substr(start, (std::string::npos == end) ? std::string::npos : end - start);
            start = (std::string::npos == end) ? list.size() : end + 1;
            if (token.empty())
            {
                continue;
            }
            Uri uri = Uri::Parse(token);
            if (uri.GetAuthority().GetHost().empty())
            {
                continue;
            }
            if (0 == uri.GetAuthority().GetPort())
            {
                uri.SetAuthority(UriAuthority(uri.GetAuthority().GetHost(), 8080));
            }
            proxy = std::make_shared<Proxy>(std::move(uri));
        }
        return proxy;
    }

    bool Proxy::IsHostExcludedFromProxy(const std::string& in_host)
    {
        std::string list = Environment("NO_PROXY");
        if (list.empty())
        {
            list = Environment("no_proxy");
        }
        const std::string host = ToLowerAscii(in_host);
        std::size_t start = 0;
        while (start <= list.size())
        {
            std::size_t end = list.find(',', start);
            if (std::string::npos == end)
            {
                end = list.size();
            }
            std::string entry = ToLowerAscii(TrimWhiteSpace(list.substr(start, end - start)));
            start = end + 1;
            if ("*" == entry)
            {
                return true;
            }
            if (!entry.empty() && ('.' == entry[0]))
            {
                entry.erase(0, 1);
            }
            if (entry.empty())
            {
                continue;
            }
            if ((host == entry) ||
                ((host.size() > entry.size()) && (0 == host.compare(host.size() - entry.size(), entry.size(), entry)) &&
                 ('.' == host[host.size() - entry.size() - 1])))
            {
                return true;
            }
        }
        return false;
    }

    void DSConnectionUtils::ReadHttpProxySettings(DSHttpProxySettings& io_settings, const SettingsMap& in_settings,
                                                  Support::ILogger* in_log, const DSHttpProxySettingKeys& in_keys,
                                                  const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(in_log, NS, "DSConnectionUtils", "ReadHttpProxySettings", "unused");
        ReadBooleanSetting(in_keys.m_useProxyKey, in_settings, &io_settings.m_useProxy, false, in_log, in_options);
        if (!io_settings.m_useProxy)
        {
            return;
        }
        ReadUTF8StringSetting(in_keys.m_hostKey, in_settings, &io_settings.m_host, true, in_log, in_options);
        ReadPort(in_settings, &io_settings.m_port, true, in_log, in_options, in_keys.m_portKey);
        Credentials credentials(io_settings.m_username, io_settings.m_password);
        ReadUidPwdConnectionSettings(in_settings, credentials, in_log, in_keys, in_options);
        io_settings.m_username = std::move(credentials.first);
        io_settings.m_password = std::move(credentials.second);
        if (!io_settings.m_username.empty())
        {
            io_settings.m_authenticationKind = 1;
        }
    }

    std::shared_ptr<Proxy> DSConnectionUtils::ReadHttpProxy(const SettingsMap& in_settings, Support::ILogger* in_log,
                                                            const DSHttpProxySettingKeys& in_keys,
                                                            const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(in_log, NS, "DSConnectionUtils", "ReadHttpProxy", "unused");
        DSHttpProxySettings settings;
        settings.m_useProxy = in_keys.m_useProxyDefault;
        ReadHttpProxySettings(settings, in_settings, in_log, in_keys, in_options);
        if (!settings.m_useProxy)
        {
            return nullptr;
        }
        return std::make_shared<Proxy>(
            settings.m_host, settings.m_port,
            ProxyCredentials(std::move(settings.m_username), std::move(settings.m_password)));
    }

    void DSConnectionUtils::UpdateHttpProxyConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                              Support::ILogger* in_log,
                                                              const DSHttpProxySettingKeys& in_keys,
                                                              const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(in_log, NS, "DSConnectionUtils", "UpdateHttpProxyConnectionSettings", "unused");
        DSI::DSIConnection::VerifyOptionalSetting(in_keys.m_useProxyKey, in_settings, io_responses, true);
        bool useProxy = false;
        ReadBooleanSetting(in_keys.m_useProxyKey, in_settings, &useProxy, false, in_log, in_options);
        if (useProxy)
        {
            VerifyRequiredSetting(in_keys.m_hostKey, in_settings, io_responses, in_log, in_options);
            VerifyRequiredSetting(in_keys.m_portKey, in_settings, io_responses, in_log, in_options);
        }
        UpdateUidPwdConnectionSettings(in_settings, io_responses, in_keys, in_log, DSSettingReadOptions());
    }
}
