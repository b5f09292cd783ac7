#include "DriverSupport/Proxy/Proxy.h"

#include "DSI/Core/DSIConnection.h"
#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/GeneralUtils/DSStringUtils.h"
#include "Support/Immortal.h"
#include "Support/TypedDataWrapper/ConversionFunctors/HexTextToBinary.h"

#include <arpa/inet.h>

#include <algorithm>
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
            static const Support::Immortal<std::map<std::string, std::int32_t>> names = []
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
            static const std::set<std::int32_t>& codes =
                *new const std::set<std::int32_t>{URI_SCHEME_HTTP, URI_SCHEME_HTTPS};
            return codes;
        }

        std::string Environment(const char* in_name)
        {
            const char* value = std::getenv(in_name);
            return (nullptr == value) ? std::string() : std::string(value);
        }

        // The proxy variables in the order libcurl reads them for an https address. The service is
        // only ever reached over https, so "HTTP_PROXY" and "http_proxy", which libcurl reads for
        // plain http alone, name no proxy of the driver's.
        constexpr const char* PROXY_VARIABLES[] = {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};

        // A proxy URL without a port: libcurl's defaults, 1080 for an http proxy, 443 for https.
        constexpr std::int32_t HTTP_PROXY_DEFAULT_PORT = 1080;
        constexpr std::int32_t HTTPS_PROXY_DEFAULT_PORT = 443;

        // "NO_PROXY", else "no_proxy" (as libcurl reads them).
        std::string NoProxyList()
        {
            const std::string upper = Environment("NO_PROXY");
            return upper.empty() ? Environment("no_proxy") : upper;
        }

        // A host as NO_PROXY entries name it: lower case, an IPv6 literal without its brackets.
        std::string NoProxyForm(const std::string& in_host)
        {
            std::string host = ToLowerAscii(TrimWhiteSpace(in_host));
            if ((host.size() >= 2) && ('[' == host.front()) && (']' == host.back()))
            {
                host = host.substr(1, host.size() - 2);
            }
            return host;
        }

        // One matching for every road: "*" alone matches every host; an entry matches the host
        // itself and, with or without a leading ".", every name below it. No ports, no ranges.
        bool ListNamesHost(const std::string& in_list, const std::string& in_host)
        {
            const std::string host = NoProxyForm(in_host);
            std::size_t start = 0;
            while (start <= in_list.size())
            {
                std::size_t end = in_list.find(',', start);
                if (std::string::npos == end)
                {
                    end = in_list.size();
                }
                std::string entry = NoProxyForm(in_list.substr(start, end - start));
                start = end + 1;
                if ("*" == entry)
                {
                    return true;
                }
                if (!entry.empty() && ('.' == entry[0]))
                {
                    entry.erase(0, 1);
                }
                if (entry.empty() || host.empty())
                {
                    continue;
                }
                if ((host == entry) || ((host.size() > entry.size()) &&
                                        (0 == host.compare(host.size() - entry.size(), entry.size(), entry)) &&
                                        ('.' == host[host.size() - entry.size() - 1])))
                {
                    return true;
                }
            }
            return false;
        }

        // A user name or password that decodes to a control character would be written as it
        // stands wherever the proxy's credentials go (an odbc.ini line, a header): no proxy.
        bool HoldsControlCharacter(const std::string& in_text)
        {
            for (const char c : in_text)
            {
                const auto byte = static_cast<unsigned char>(c);
                if ((byte < 0x20) || (0x7F == byte))
                {
                    return true;
                }
            }
            return false;
        }

        // A proxy URL or a "ProxyHost" value cut where its user information lies.
        struct ProxyUrlParts
        {
            // Lower case, without its ":"; empty when the text names no scheme.
            std::string m_scheme;
            // ":", ":/" or "://" as written after the scheme; empty without one.
            std::string m_marks;
            // Present when the text holds user information, even an empty one ("@host").
            std::optional<std::string> m_userInfo;
            // Host, port and whatever follows them.
            std::string m_rest;
        };

        bool IsSchemeName(const std::string& in_name)
        {
            if (in_name.empty() || !std::isalpha(static_cast<unsigned char>(in_name[0])))
            {
                return false;
            }
            return std::all_of(in_name.begin(), in_name.end(),
                               [](char c)
                               {
                                   return std::isalnum(static_cast<unsigned char>(c)) || ('+' == c) || ('-' == c) ||
                                          ('.' == c);
                               });
        }

        // The one reading of where user information lies, made before anything parses a port or
        // a scheme or logs the value. A scheme is a name before ":" that a "/" follows, or one the
        // URI type knows ("http:bob:pw@h"), in any letter case; "bob:pw@h" and "proxy:3128" name
        // none. The user information runs from after the scheme's marks to the last "@" of the
        // text, so that a "/", "?", "#" or "%40" in a password never ends it early (where a URL
        // parser would end the authority, and read the password as a port or a path). A text
        // without "@" that holds "%40" (an "@" written encoded, which no host holds) is taken as
        // all user information: it is neither parsed nor shown.
        ProxyUrlParts SplitProxyUrl(const std::string& in_text)
        {
            ProxyUrlParts parts;
            std::size_t start = 0;
            const std::size_t colon = in_text.find(':');
            if ((std::string::npos != colon) && IsSchemeName(in_text.substr(0, colon)))
            {
                const std::string name = ToLowerAscii(in_text.substr(0, colon));
                std::int32_t code = URI_SCHEME_NONE;
                const bool slash = (colon + 1 < in_text.size()) && ('/' == in_text[colon + 1]);
                if (slash || Uri::LookUpSchemeCode(name, code))
                {
                    std::size_t end = colon + 1;
                    while ((end < in_text.size()) && (end < colon + 3) && ('/' == in_text[end]))
                    {
                        ++end;
                    }
                    parts.m_scheme = name;
                    parts.m_marks = in_text.substr(colon, end - colon);
                    start = end;
                }
            }
            const std::size_t at = in_text.rfind('@');
            if ((std::string::npos != at) && (at >= start))
            {
                parts.m_userInfo = in_text.substr(start, at - start);
                parts.m_rest = in_text.substr(at + 1);
                return parts;
            }
            const std::string rest = in_text.substr(start);
            if (std::string::npos != ToLowerAscii(rest).find("%40"))
            {
                parts.m_userInfo = rest;
                return parts;
            }
            parts.m_rest = rest;
            return parts;
        }

        // Where the authority of a URL with "://" begins and ends.
        std::pair<std::size_t, std::size_t> AuthorityBounds(const std::string& in_url)
        {
            const std::size_t separator = in_url.find("://");
            const std::size_t begin = (std::string::npos == separator) ? 0 : separator + 3;
            const std::size_t end = in_url.find_first_of("/?#", begin);
            return {begin, (std::string::npos == end) ? in_url.size() : end};
        }

        // The text as it may be shown or logged: its user information left out.
        std::string WithoutUserInfo(const ProxyUrlParts& in_parts)
        {
            return in_parts.m_scheme + in_parts.m_marks + in_parts.m_rest;
        }

        // "%40" and the like as the bytes they stand for; a "%" without two hex digits stays.
        std::string PercentDecoded(const std::string& in_text)
        {
            std::string decoded;
            decoded.reserve(in_text.size());
            for (std::size_t i = 0; i < in_text.size(); ++i)
            {
                if (('%' == in_text[i]) && (i + 2 < in_text.size()) && (Support::HexDigitValue(in_text[i + 1]) >= 0) &&
                    (Support::HexDigitValue(in_text[i + 2]) >= 0))
                {
                    decoded += static_cast<char>(Support::HexDigitValue(in_text[i + 1]) * 16 +
                                                 Support::HexDigitValue(in_text[i + 2]));
                    i += 2;
                    continue;
                }
                decoded += in_text[i];
            }
            return decoded;
        }

        bool IsHostCharacter(char in_character)
        {
            return std::isalnum(static_cast<unsigned char>(in_character)) || ('-' == in_character) ||
                   ('.' == in_character) || ('_' == in_character);
        }

        // A host name, an IPv4 address, or a bracketed IPv6 literal (with an optional zone). With
        // in_internationalName a name may hold UTF-8 letters, which libcurl converts itself.
        bool IsProxyHost(const std::string& in_host, bool in_internationalName = false)
        {
            if (in_host.empty())
            {
                return false;
            }
            if ('[' != in_host.front())
            {
                for (const char c : in_host)
                {
                    if (!IsHostCharacter(c) && !(in_internationalName && (static_cast<unsigned char>(c) >= 0x80)))
                    {
                        return false;
                    }
                }
                return true;
            }
            if ((in_host.size() < 4) || (']' != in_host.back()) ||
                (std::string::npos == in_host.find(':')))
            {
                return false;
            }
            for (std::size_t i = 1; i + 1 < in_host.size(); ++i)
            {
                if (!IsHostCharacter(in_host[i]) && (':' != in_host[i]) && ('%' != in_host[i]))
                {
                    return false;
                }
            }
            return true;
        }

        // The parser reads a port leniently ("31x" as 31, "h:1:2" as no port): a proxy's port is
        // taken only when the authority after the host is nothing or ":" and digits.
        bool HasStrictPort(const std::string& in_url, const UriAuthority& in_authority)
        {
            const auto [begin, end] = AuthorityBounds(in_url);
            std::string hostAndPort = in_url.substr(begin, end - begin);
            const std::size_t at = hostAndPort.rfind('@');
            if (std::string::npos != at)
            {
                hostAndPort.erase(0, at + 1);
            }
            if (0 != hostAndPort.compare(0, in_authority.GetHost().size(), in_authority.GetHost()))
            {
                return false;
            }
            const std::string port = hostAndPort.substr(in_authority.GetHost().size());
            if (port.empty())
            {
                return true;
            }
            if ((port.size() < 2) || (port.size() > 6) || (':' != port[0]))
            {
                return false;
            }
            for (std::size_t i = 1; i < port.size(); ++i)
            {
                if (!std::isdigit(static_cast<unsigned char>(port[i])))
                {
                    return false;
                }
            }
            return (in_authority.GetPort() >= 1) && (in_authority.GetPort() <= 65535);
        }

        // An IPv6 address written without its brackets, with an optional zone ("fe80::1%eth0").
        bool IsUnbracketedIPv6(const std::string& in_text)
        {
            const std::string address = in_text.substr(0, in_text.find('%'));
            in6_addr parsed{};
            return 1 == ::inet_pton(AF_INET6, address.c_str(), &parsed);
        }

        // A "ProxyHost" that names no proxy host. The reasons are fixed texts: a value that is no
        // host may still be a password typed into the wrong field, so it is never quoted.
        [[noreturn]] void RefuseHostSetting(const char* in_reason)
        {
            DROVO_THROW(Support::MakeError(DSMessage::ProxyHostMalformed, {drovo_wstring(in_reason)}));
        }

        // Why a proxy variable is not used, for the log: the parser's reasons are fixed texts and
        // a scheme is logged only when it reads as one, so no credential reaches the log.
        std::string RefusalReason(const AbstractTranslatableException& in_error)
        {
            if (const auto* parse = dynamic_cast<const Uri::ParseException*>(&in_error))
            {
                return parse->GetReason();
            }
            if (const auto* scheme = dynamic_cast<const Uri::UnsupportedSchemeError*>(&in_error))
            {
                for (const char c : scheme->GetScheme())
                {
                    if (!std::isalnum(static_cast<unsigned char>(c)) && ('+' != c) && ('-' != c) && ('.' != c))
                    {
                        return "Unsupported scheme.";
                    }
                }
                return scheme->BuildMessage() + ".";
            }
            return "Not a proxy URL.";
        }

        // The first set proxy variable read by ParseProxyUrl, carrying the NO_PROXY list of the same
        // moment; none when NO_PROXY is "*". With in_raise its parse failures pass; without, they
        // give none and one warning naming the variable, never its value.
        std::shared_ptr<Proxy> FirstProxyVariable(Support::ILogger* in_log, bool in_raise)
        {
            const std::string noProxy = NoProxyList();
            if ("*" == TrimWhiteSpace(noProxy))
            {
                return nullptr;
            }
            for (const char* name : PROXY_VARIABLES)
            {
                const std::string value = Environment(name);
                if (TrimWhiteSpace(value).empty())
                {
                    continue;
                }
                std::shared_ptr<Proxy> proxy;
                try
                {
                    proxy = Proxy::ParseProxyUrl(value);
                }
                catch (const AbstractTranslatableException& e)
                {
                    if (in_raise)
                    {
                        throw;
                    }
                    WARNING_LOG(in_log, NS, "Proxy", "FindEnvironmentProxy", "The proxy named by %s is not used: %s",
                                name, RefusalReason(e).c_str());
                    return nullptr;
                }
                proxy->SetNoProxyList(noProxy);
                return proxy;
            }
            return nullptr;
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
        if ((std::string::npos != colon) && (0 != in_hostText.rfind('[', 0)))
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

    bool Proxy::HostSettingHoldsUserInfo(const std::string& in_hostText)
    {
        return SplitProxyUrl(in_hostText).m_userInfo.has_value();
    }

    bool Proxy::IsHostSettingShown(const std::string& in_hostText)
    {
        const ProxyUrlParts parts = SplitProxyUrl(in_hostText);
        const std::size_t after = parts.m_rest.find_first_of("/?#");
        if (parts.m_userInfo || ((std::string::npos != after) && (after + 1 != parts.m_rest.size())) ||
            ((std::string::npos != after) && ('/' != parts.m_rest[after])))
        {
            return false;
        }
        try
        {
            FromHostSetting(in_hostText, 1);
            return true;
        }
        catch (...)
        {
            // Whatever the refusal, the value is not shown.
            return false;
        }
    }

    bool Proxy::IsHiddenSettingValue(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value)
    {
        return !in_key.IsNull() && in_key.IsEqualIgnoreCase(Support::drovo_wstring(u"ProxyHost")) &&
               !IsHostSettingShown(in_value.GetAsUTF8());
    }

    std::shared_ptr<Proxy> Proxy::FromHostSetting(const std::string& in_hostText, std::int32_t in_port)
    {
        const ProxyUrlParts parts = SplitProxyUrl(in_hostText);
        if (parts.m_userInfo)
        {
            // A password written here would reach neither the proxy nor any log, yet would stay
            // in the data source in the clear, where ProxyPwd is stored sealed.
            DROVO_THROW(Support::MakeError(DSMessage::ProxyHostUserInfo));
        }
        std::int32_t scheme = URI_SCHEME_HTTP;
        if (!parts.m_scheme.empty())
        {
            if (!Uri::LookUpSchemeCode(parts.m_scheme, scheme) || !IsSupportedScheme(scheme))
            {
                RefuseHostSetting("it names a scheme other than http or https.");
            }
            if ("://" != parts.m_marks)
            {
                RefuseHostSetting("its scheme is not followed by \"://\".");
            }
        }
        // What follows the host (a path, a query) was never part of a proxy's address.
        const std::string authority = parts.m_rest.substr(0, parts.m_rest.find_first_of("/?#"));
        std::string host = authority;
        std::string port;
        if (!authority.empty() && ('[' == authority.front()))
        {
            const std::size_t close = authority.find(']');
            host = authority.substr(0, (std::string::npos == close) ? authority.size() : close + 1);
            port = authority.substr(host.size());
        }
        else if (std::count(authority.begin(), authority.end(), ':') > 1)
        {
            // Quoted only when it is an IPv6 address: "user:pass:word" is a password typed into
            // the wrong field, and is named by no part of it, like every other refusal here.
            if (!IsUnbracketedIPv6(authority))
            {
                RefuseHostSetting("it holds more than one \":\" and is no IPv6 address.");
            }
            DROVO_THROW(Support::MakeError(DSMessage::ProxyHostIPv6WithoutBrackets,
                                           {drovo_wstring::CreateFromUTF8(authority)}));
        }
        else if (std::string::npos != authority.find(':'))
        {
            host = authority.substr(0, authority.find(':'));
            port = authority.substr(host.size());
        }
        if (host.empty())
        {
            RefuseHostSetting("it names no host.");
        }
        if (!IsProxyHost(host, true))
        {
            RefuseHostSetting("its host holds a character that no host name or IP address holds.");
        }
        if (!port.empty())
        {
            // ProxyPort gives the port; one written after a scheme and host is passed over, as it
            // always was, but it must still read as a port.
            const std::string digits = port.substr(1);
            const bool allDigits = std::all_of(digits.begin(), digits.end(),
                                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
            if ((':' != port[0]) || digits.empty() || (digits.size() > 5) || !allDigits ||
                (std::stoul(digits) < 1) || (std::stoul(digits) > 65535))
            {
                RefuseHostSetting("what follows its host is no port from 1 to 65535.");
            }
            if (parts.m_scheme.empty())
            {
                RefuseHostSetting("it holds a port, which belongs in ProxyPort.");
            }
        }
        Uri uri;
        uri.SetScheme(scheme);
        uri.SetAuthority(UriAuthority(host, in_port));
        return std::make_shared<Proxy>(std::move(uri));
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
            const ProxyUrlParts parts = SplitProxyUrl(host);
            if (parts.m_userInfo)
            {
                DROVO_THROW(Support::MakeError(DSMessage::ProxyHostUserInfo));
            }
            Uri uri;
            try
            {
                // The scheme in any letter case; the text holds no user information to show.
                uri = Uri::Parse(WithoutUserInfo(parts));
            }
            catch (const std::logic_error&)
            {
                // The parser's port conversion: no digits, or beyond 32 bits.
                DROVO_THROW(Support::MakeError(DSMessage::ProxyHostMalformed,
                                               {drovo_wstring("what follows its host is no port from 1 to 65535.")}));
            }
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
        return FirstProxyVariable(nullptr, true);
    }

    std::shared_ptr<Proxy> Proxy::DetectSystemProxy()
    {
        return FirstProxyVariable(nullptr, false);
    }

    std::shared_ptr<Proxy> Proxy::FindEnvironmentProxy(Support::ILogger* in_log)
    {
        return FirstProxyVariable(in_log, false);
    }

    std::string Proxy::ReadNoProxyList()
    {
        return NoProxyList();
    }

    bool Proxy::Bypasses(const std::string& in_host) const
    {
        return !m_noProxy.empty() && ListNamesHost(m_noProxy, in_host);
    }

    std::shared_ptr<Proxy> Proxy::ParseProxyUrl(const std::string& in_text)
    {
        const std::string text = TrimWhiteSpace(in_text);
        // As curl and wget read these variables: a value without a scheme names an http proxy, and
        // a scheme is read in any letter case. The user information is cut off before the rest is
        // parsed, so that no failure can quote it.
        ProxyUrlParts parts = SplitProxyUrl(text);
        if (parts.m_scheme.empty())
        {
            parts.m_scheme = "http";
            parts.m_marks = "://";
        }
        const std::string url = WithoutUserInfo(parts);
        std::string username;
        std::string password;
        if (parts.m_userInfo)
        {
            if (std::string::npos != parts.m_userInfo->find('@'))
            {
                throw Uri::ParseException(url, "Authority separator `@` specified, but too many authority strings.");
            }
            const std::size_t colon = parts.m_userInfo->find(':');
            username = parts.m_userInfo->substr(0, colon);
            password = (std::string::npos == colon) ? std::string() : parts.m_userInfo->substr(colon + 1);
            if (username.empty() && !password.empty())
            {
                throw Uri::ParseException(url, "Userinfo separator `:` specified, but missing username.");
            }
        }
        Uri parsed;
        try
        {
            parsed = Uri::Parse(url);
        }
        catch (const std::logic_error&)
        {
            // The parser's port conversion: no digits, or beyond 32 bits.
            throw Uri::ParseException(url, "Port must be a number from 1 to 65535.");
        }
        if (!IsSupportedScheme(parsed.GetScheme()))
        {
            throw Uri::UnsupportedSchemeError(Uri::GetSchemeName(parsed.GetScheme()));
        }
        const UriAuthority& authority = parsed.GetAuthority();
        if (!IsProxyHost(authority.GetHost()))
        {
            throw Uri::ParseException(url, "Host must be a name or an IP address.");
        }
        if (!HasStrictPort(url, authority))
        {
            throw Uri::ParseException(url, "Port must be a number from 1 to 65535.");
        }
        const std::int32_t port = (0 != authority.GetPort())                 ? authority.GetPort()
                                  : (URI_SCHEME_HTTPS == parsed.GetScheme()) ? HTTPS_PROXY_DEFAULT_PORT
                                                                             : HTTP_PROXY_DEFAULT_PORT;
        username = PercentDecoded(username);
        password = PercentDecoded(password);
        if (HoldsControlCharacter(username) || HoldsControlCharacter(password))
        {
            throw Uri::ParseException(url, "User name and password must not hold control characters.");
        }
        Uri uri;
        uri.SetScheme(parsed.GetScheme());
        uri.SetAuthority(
            UriAuthority(authority.GetHost(), port, UriAuthority::UserInfo(std::move(username), std::move(password))));
        return std::make_shared<Proxy>(std::move(uri));
    }

    bool Proxy::IsHostExcludedFromProxy(const std::string& in_host)
    {
        return ListNamesHost(NoProxyList(), in_host);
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
        // The host setting is read as a "ProxyHost" is: one with user information is refused.
        std::shared_ptr<Proxy> proxy = Proxy::FromHostSetting(settings.m_host, settings.m_port);
        proxy->SetCredentials(ProxyCredentials(std::move(settings.m_username), std::move(settings.m_password)));
        return proxy;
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
