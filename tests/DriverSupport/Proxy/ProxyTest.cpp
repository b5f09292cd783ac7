#include "DriverSupport/Proxy/Proxy.h"

#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/DriverSupportTestSupport.h"
#include "TestSupport/LineLogger.h"

#include <cstdlib>
#include <iterator>

namespace
{
    using namespace Drovo::DriverSupport;
    using DrovoTest::Settings;

    // The proxy variables of the environment, cleared for each test and restored afterwards.
    class ProxyTest : public ::testing::Test
    {
    protected:
        static constexpr const char* VARIABLES[] = {"HTTP_PROXY", "HTTPS_PROXY", "https_proxy", "http_proxy",
                                                    "ALL_PROXY",  "all_proxy",   "NO_PROXY",    "no_proxy"};

        void SetUp() override
        {
            for (const char* name : VARIABLES)
            {
                const char* value = std::getenv(name);
                m_saved.emplace_back(name, (nullptr == value) ? std::optional<std::string>() : std::string(value));
                ::unsetenv(name);
            }
        }
        void TearDown() override
        {
            for (const auto& [name, value] : m_saved)
            {
                value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
            }
        }
        std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
    };

    TEST_F(ProxyTest, TheEnvironmentProxyWinsOverTheConnectionsHostWhenTheSystemProxyIsAsked)
    {
        ::setenv("HTTPS_PROXY", "http://envproxy:3128", 1);
        const auto proxy = Proxy::ReadProxyConnectionSettings(
            Settings({{"UseDefaultSystemProxy", "1"}, {"ProxyHost", "other"}, {"ProxyPort", "1"}}), nullptr);
        ASSERT_TRUE(proxy);
        EXPECT_EQ("envproxy", proxy->GetHost());
        EXPECT_EQ(3128, proxy->GetPort());
        EXPECT_EQ(URI_SCHEME_HTTP, proxy->GetUri().GetScheme());
    }

    TEST_F(ProxyTest, WithoutAnEnvironmentProxyTheHostSettingIsRead)
    {
        const auto proxy = Proxy::ReadProxyConnectionSettings(Settings({{"UseDefaultSystemProxy", "1"},
                                                                        {"ProxyHost", "https://corp/path"},
                                                                        {"ProxyPort", "8443"},
                                                                        {"ProxyUsername", "bob"},
                                                                        {"ProxyPassword", "pw"}}),
                                                              nullptr);
        ASSERT_TRUE(proxy);
        EXPECT_EQ("https://bob:pw@corp:8443/path", proxy->GetProxyUri(true));
        EXPECT_EQ(Proxy::AUTH_USERNAME_PASSWORD, proxy->GetAuthenticationKind());
    }

    TEST_F(ProxyTest, AHostWithoutItsPortOrAUserWithoutAPasswordIsAMissingSetting)
    {
        EXPECT_DS_ERROR(Proxy::ReadProxyConnectionSettings(Settings({{"ProxyHost", "corp"}}), nullptr),
                        "DSIReqSettingNotFound");
        EXPECT_DS_ERROR(Proxy::ReadProxyConnectionSettings(
                            Settings({{"ProxyHost", "corp"}, {"ProxyPort", "80"}, {"ProxyUid", "u"}}), nullptr),
                        "DSIReqSettingNotFound");
        EXPECT_DS_ERROR(
            Proxy::ReadProxyConnectionSettings(Settings({{"ProxyHost", "corp"}, {"ProxyPort", "x"}}), nullptr),
            "DSInvalidPortError");
        EXPECT_FALSE(Proxy::ReadProxyConnectionSettings(Settings({}), nullptr));
    }

    TEST_F(ProxyTest, AnEnvironmentProxyWithAnUnusableSchemeIsRefused)
    {
        ::setenv("HTTPS_PROXY", "socks5://h:1080", 1);
        EXPECT_THROW(Proxy::GetProxyFromEnvironment(), Uri::UnsupportedSchemeError);
    }

    // The variables in the order libcurl reads them for an https address; HTTP_PROXY and
    // http_proxy, which libcurl reads for plain http alone, never name the driver's proxy.
    TEST_F(ProxyTest, TheEnvironmentProxyIsTheFirstSetVariableInLibcurlsOrderForHttps)
    {
        const char* const order[] = {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
        for (std::size_t first = 0; first < std::size(order); ++first)
        {
            for (const char* name : VARIABLES)
            {
                ::unsetenv(name);
            }
            ::setenv("HTTP_PROXY", "http://plain-upper:1", 1);
            ::setenv("http_proxy", "http://plain-lower:1", 1);
            for (std::size_t i = first; i < std::size(order); ++i)
            {
                ::setenv(order[i], ("http://" + std::string(order[i]) + ":3128").c_str(), 1);
            }
            for (const auto& proxy : {Proxy::FindEnvironmentProxy(nullptr), Proxy::DetectSystemProxy(),
                                      Proxy::GetDefaultSystemProxy(), Proxy::GetProxyFromEnvironment()})
            {
                ASSERT_TRUE(proxy) << order[first];
                EXPECT_EQ(order[first], proxy->GetHost());
            }
        }
        for (const char* name : VARIABLES)
        {
            ::unsetenv(name);
        }
        ::setenv("HTTP_PROXY", "http://plain-upper:1", 1);
        ::setenv("http_proxy", "http://plain-lower:1", 1);
        EXPECT_FALSE(Proxy::FindEnvironmentProxy(nullptr));
        EXPECT_FALSE(Proxy::GetDefaultSystemProxy());
    }

    TEST_F(ProxyTest, TheSystemProxyIsTheFirstSetVariableReadAsOneUrl)
    {
        ::setenv("HTTPS_PROXY", "http://first:3128/", 1);
        ::setenv("http_proxy", "http://second:8080", 1);
        const auto proxy = Proxy::DetectSystemProxy();
        ASSERT_TRUE(proxy);
        EXPECT_EQ("first", proxy->GetHost());
        EXPECT_EQ(3128, proxy->GetPort());
        ::setenv("HTTPS_PROXY", "http://first;http://second", 1);
        EXPECT_FALSE(Proxy::DetectSystemProxy());
        ::setenv("HTTPS_PROXY", "https://secure", 1);
        ASSERT_TRUE(Proxy::DetectSystemProxy());
        EXPECT_EQ(443, Proxy::DetectSystemProxy()->GetPort());
        ::setenv("NO_PROXY", "*", 1);
        EXPECT_FALSE(Proxy::DetectSystemProxy());
        EXPECT_FALSE(Proxy::FindEnvironmentProxy(nullptr));
        ::unsetenv("HTTPS_PROXY");
        ::unsetenv("http_proxy");
        ::unsetenv("NO_PROXY");
        EXPECT_FALSE(Proxy::GetDefaultSystemProxy());
    }

    // One proxy variable's value as users write it, and what the proxy read from it holds.
    struct ProxyUrlCase
    {
        const char* m_text;
        const char* m_host;
        std::int32_t m_port;
        const char* m_username;
        const char* m_password;
        std::int32_t m_scheme;
    };

    TEST(ProxyUrlTest, AProxyVariableGivesHostDigitsPortAndCredentials)
    {
        const ProxyUrlCase cases[] = {
            {"http://proxy:3128/", "proxy", 3128, "", "", URI_SCHEME_HTTP},
            {"http://proxy:3128", "proxy", 3128, "", "", URI_SCHEME_HTTP},
            {"proxy:3128", "proxy", 3128, "", "", URI_SCHEME_HTTP},
            {"proxy.example.com:3128/", "proxy.example.com", 3128, "", "", URI_SCHEME_HTTP},
            {" http://proxy:3128/\n", "proxy", 3128, "", "", URI_SCHEME_HTTP},
            {"http://proxy:3128/some/path?x=1#f", "proxy", 3128, "", "", URI_SCHEME_HTTP},
            {"http://user:pw@proxy:3128/", "proxy", 3128, "user", "pw", URI_SCHEME_HTTP},
            {"user:pw@proxy:3128", "proxy", 3128, "user", "pw", URI_SCHEME_HTTP},
            {"http://us%65r:p%40ss%3Aword@proxy:8080", "proxy", 8080, "user", "p@ss:word", URI_SCHEME_HTTP},
            {"http://user@proxy:8080", "proxy", 8080, "user", "", URI_SCHEME_HTTP},
            {"http://[::1]:3128", "[::1]", 3128, "", "", URI_SCHEME_HTTP},
            {"[::1]:3128", "[::1]", 3128, "", "", URI_SCHEME_HTTP},
            {"http://u:p@[2001:db8::7]/", "[2001:db8::7]", 1080, "u", "p", URI_SCHEME_HTTP},
            {"10.0.0.1:8080", "10.0.0.1", 8080, "", "", URI_SCHEME_HTTP},
            {"proxy", "proxy", 1080, "", "", URI_SCHEME_HTTP},
            {"http://proxy/", "proxy", 1080, "", "", URI_SCHEME_HTTP},
            {"http://bob:Gr%C3%BC%C3%9Fe%E2%82%AC@proxy", "proxy", 1080, "bob", "Grüße€", URI_SCHEME_HTTP},
            {"https://proxy", "proxy", 443, "", "", URI_SCHEME_HTTPS},
            {"https://proxy:8443/", "proxy", 8443, "", "", URI_SCHEME_HTTPS},
            {"HTTP://Proxy:3128", "Proxy", 3128, "", "", URI_SCHEME_HTTP},
            // A password holding what ends a URL's host: its user information runs to the last "@".
            {"http://bob:Host/Pw9@proxy:3128", "proxy", 3128, "bob", "Host/Pw9", URI_SCHEME_HTTP},
            {"HTTP://bob:Pw#1?x:y@proxy:3128/", "proxy", 3128, "bob", "Pw#1?x:y", URI_SCHEME_HTTP},
            {"bob:Host/Pw9@[::1]:3128", "[::1]", 3128, "bob", "Host/Pw9", URI_SCHEME_HTTP},
        };
        for (const ProxyUrlCase& c : cases)
        {
            const std::shared_ptr<Proxy> proxy = Proxy::ParseProxyUrl(c.m_text);
            ASSERT_TRUE(proxy) << c.m_text;
            EXPECT_EQ(c.m_host, proxy->GetHost()) << c.m_text;
            EXPECT_EQ(c.m_port, proxy->GetPort()) << c.m_text;
            EXPECT_EQ(c.m_username, proxy->GetUsername()) << c.m_text;
            EXPECT_EQ(c.m_password, proxy->GetPassword()) << c.m_text;
            EXPECT_EQ(c.m_scheme, proxy->GetUri().GetScheme()) << c.m_text;
            EXPECT_EQ("", proxy->GetUri().GetPath()) << c.m_text;
            EXPECT_TRUE(proxy->GetUri().GetQuery().empty()) << c.m_text;
        }
    }

    TEST(ProxyUrlTest, AValueThatIsNoProxyUrlIsRefusedWithoutItsCredentials)
    {
        const char* const parseFailures[] = {
            "http://proxy:31x8",
            "http://proxy:99999",
            "http://proxy:0",
            "http://proxy:",
            "http://proxy:1:2",
            "http://",
            "not a proxy",
            "http://first;http://second",
            "http://user:secret@",
            "http://a:secret@b@proxy",
            "http://user:secret@[::1",
            "http://user:secret@pro>xy:3128",
            "http://user:secret@proxy:-1",
            "http://[::1]x:3128",
            // A user or password that decodes to a control character (a line break would become
            // lines of its own wherever the credentials are written).
            "http://bob%0Asecret:pw@proxy:3128",
            "http://bob:secret%0D@proxy",
            "http://bob:secret%00x@proxy",
            "http://bob%7Fsecret@proxy",
            "http://bob:secret%09@proxy",
            // User information that no parse failure may quote.
            "http:/user:secret@proxy:3128",
            "http:user:secret@proxy:3128",
            "http://user:secret%40proxy:3128",
            "http://user:secret/x@proxy:31x8",
            "http://:secret@proxy:3128",
        };
        for (const char* text : parseFailures)
        {
            try
            {
                Proxy::ParseProxyUrl(text);
                ADD_FAILURE() << "accepted: " << text;
            }
            catch (const Uri::ParseException& e)
            {
                EXPECT_EQ(std::string::npos, std::string(e.what()).find("secret")) << e.what();
                EXPECT_EQ(std::string::npos, e.GetUri().find("secret")) << e.GetUri();
            }
        }
        for (const char* text : {"socks5://proxy:1080", "ftp://proxy", "SOCKS5://proxy"})
        {
            EXPECT_THROW(Proxy::ParseProxyUrl(text), Uri::UnsupportedSchemeError) << text;
        }
    }

    TEST_F(ProxyTest, AnUnusableEnvironmentProxyIsLoggedWithoutItsValueAndGivesNone)
    {
        DrovoTest::LineLogger log;
        ::setenv("HTTPS_PROXY", "http://user:secret@proxy:31x8/", 1);
        EXPECT_FALSE(Proxy::FindEnvironmentProxy(&log));
        ASSERT_EQ(1u, log.m_lines.size());
        EXPECT_TRUE(log.AnyLineContains("HTTPS_PROXY")) << log.m_lines[0];
        EXPECT_TRUE(log.AnyLineContains("Port must be a number")) << log.m_lines[0];
        EXPECT_FALSE(log.AnyLineContains("secret")) << log.m_lines[0];

        ::setenv("https_proxy", "http://first:1", 1);
        const auto proxy = Proxy::FindEnvironmentProxy(&log);
        ASSERT_TRUE(proxy);
        EXPECT_EQ("first", proxy->GetHost());
        ::setenv("https_proxy", "socks5://user:secret@h:1080", 1);
        EXPECT_FALSE(Proxy::FindEnvironmentProxy(&log));
        EXPECT_TRUE(log.AnyLineContains("Unsupported scheme: socks5"));
        EXPECT_FALSE(log.AnyLineContains("secret"));

        log.m_lines.clear();
        ::setenv("https_proxy", "http://bob%0Asecret:pw@proxy:3128", 1);
        EXPECT_FALSE(Proxy::FindEnvironmentProxy(&log));
        ASSERT_EQ(1u, log.m_lines.size());
        EXPECT_TRUE(log.AnyLineContains("https_proxy")) << log.m_lines[0];
        EXPECT_TRUE(log.AnyLineContains("control characters")) << log.m_lines[0];
        EXPECT_FALSE(log.AnyLineContains("secret")) << log.m_lines[0];
    }

    TEST(ProxyUrlTest, AnIpv6HostTextNamesNoScheme)
    {
        const Proxy proxy("[::1]", 3128);
        EXPECT_EQ("[::1]", proxy.GetHost());
        EXPECT_EQ("http://[::1]:3128", proxy.GetProxyUri(true));
    }

    // A data source's ProxyHost names a host: credentials written into it are refused without
    // being quoted (they belong in ProxyUid and ProxyPwd), in every form they take: an "@" behind
    // a password holding "/", "#", "?" or "%40" (which a URL parser reads as the end of the host,
    // leaving the password to be read as a port or a path), zero, one or two slashes after a
    // scheme in any letter case, an IPv6 host. So is an IPv6 address without the brackets that
    // keep its colons apart from a port, and any other text that names no proxy host gets a clear
    // message with a fixed reason, never the value.
    // Before: "http://bob:Host/Secret9@proxy.example" raised "invalid stoul argument",
    // "bob:Host/Secret9@proxy.example" "Unsupported scheme: bob", "http:/bob:pw@proxy.example" was
    // taken with its credentials dropped, "HTTP://proxy.example" was an unsupported scheme and
    // "http://proxy.example/a@b" was accepted.
    struct HostSettingCase
    {
        const char* text;
        const char* key;
        const char* host;
        std::int32_t scheme;
    };

    TEST(ProxyHostSettingTest, EveryFormOfUserInformationIsRefusedAndEveryOtherNonHostIsNamedWithoutItsValue)
    {
        const HostSettingCase cases[] = {
            {"proxy.example", "", "proxy.example", URI_SCHEME_HTTP},
            {"http://proxy.example", "", "proxy.example", URI_SCHEME_HTTP},
            {"HTTP://proxy.example", "", "proxy.example", URI_SCHEME_HTTP},
            {"HTTPS://Proxy.Example/", "", "Proxy.Example", URI_SCHEME_HTTPS},
            {"https://proxy.example", "", "proxy.example", URI_SCHEME_HTTPS},
            {"10.0.0.1", "", "10.0.0.1", URI_SCHEME_HTTP},
            {"[::1]", "", "[::1]", URI_SCHEME_HTTP},
            {"https://[fe80::1]", "", "[fe80::1]", URI_SCHEME_HTTPS},
            {"http://[::1]:8080", "", "[::1]", URI_SCHEME_HTTP},
            {"http://proxy.example:8080", "", "proxy.example", URI_SCHEME_HTTP},
            {"http://proxy.example/path?q=1#f", "", "proxy.example", URI_SCHEME_HTTP},
            {"pr\xC3\xB8xy.example", "", "pr\xC3\xB8xy.example", URI_SCHEME_HTTP},
            // User information, in every form.
            {"http://bob:Secret9@127.0.0.1", "DSProxyHostUserInfo", nullptr, 0},
            {"bob:Secret9@127.0.0.1", "DSProxyHostUserInfo", nullptr, 0},
            {"bob@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"http://bob:Host/Secret9@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"bob:Host/Secret9@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"http://bob:Host#Secret9@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"http://bob:Host?Secret9@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"http://bob:Host%40Secret9@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"http://bob:HostSecret9%40proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"http://bob%40corp:Secret9@proxy.example:3128", "DSProxyHostUserInfo", nullptr, 0},
            {"http:/bob:Secret9@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"http:bob:Secret9@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"HTTP://bob:Secret9@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"http://bob:Secret9@[::1]", "DSProxyHostUserInfo", nullptr, 0},
            {"bob:Secret9@[fe80::1]:3128", "DSProxyHostUserInfo", nullptr, 0},
            {"socks5://bob:Secret9@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            {"http://proxy.example/a@Secret9", "DSProxyHostUserInfo", nullptr, 0},
            {"http://@proxy.example", "DSProxyHostUserInfo", nullptr, 0},
            // IPv6 without brackets.
            {"::1", "DSProxyHostIPv6WithoutBrackets", nullptr, 0},
            {"http://fe80::1", "DSProxyHostIPv6WithoutBrackets", nullptr, 0},
            {"fe80::1%eth0", "DSProxyHostIPv6WithoutBrackets", nullptr, 0},
            // Colons, yet no address: a password typed where the host goes.
            {"user:Secret9:word", "DSProxyHostMalformed", nullptr, 0},
            {"http://bob:Secret9:x/", "DSProxyHostMalformed", nullptr, 0},
            // No host, or no proxy's host.
            {"", "DSProxyHostMalformed", nullptr, 0},
            {"http://", "DSProxyHostMalformed", nullptr, 0},
            {"ftp://proxy.example", "DSProxyHostMalformed", nullptr, 0},
            {"socks5://proxy.example", "DSProxyHostMalformed", nullptr, 0},
            {"http:/proxy.example", "DSProxyHostMalformed", nullptr, 0},
            {"http:proxy.example", "DSProxyHostMalformed", nullptr, 0},
            {"proxy.example:3128", "DSProxyHostMalformed", nullptr, 0},
            {"http://proxy.example:31x8", "DSProxyHostMalformed", nullptr, 0},
            {"http://proxy.example:99999", "DSProxyHostMalformed", nullptr, 0},
            {"http://proxy.example:0", "DSProxyHostMalformed", nullptr, 0},
            {"http://proxy.example:", "DSProxyHostMalformed", nullptr, 0},
            {"http://[::1]x", "DSProxyHostMalformed", nullptr, 0},
            {"http://[::1", "DSProxyHostMalformed", nullptr, 0},
            {"my proxy", "DSProxyHostMalformed", nullptr, 0},
            // A password typed where the host goes is named by no part of it.
            {"bob:Secret9", "DSProxyHostMalformed", nullptr, 0},
        };
        for (const HostSettingCase& c : cases)
        {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(std::string("DSProxyHostUserInfo") == c.key, Proxy::HostSettingHoldsUserInfo(c.text));
            if (nullptr != c.host)
            {
                const auto proxy = Proxy::FromHostSetting(c.text, 3128);
                EXPECT_EQ(c.host, proxy->GetHost());
                EXPECT_EQ(3128, proxy->GetPort());
                EXPECT_EQ(c.scheme, proxy->GetUri().GetScheme());
                EXPECT_EQ(Proxy::AUTH_NONE, proxy->GetAuthenticationKind());
                EXPECT_EQ("", proxy->GetUsername());
                continue;
            }
            try
            {
                Proxy::FromHostSetting(c.text, 3128);
                ADD_FAILURE() << "accepted";
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                EXPECT_EQ(c.key, DrovoTest::KeyOf(e));
                EXPECT_EQ(Drovo::Support::DIAG_GENERAL_ERROR, e.GetDiagState());
                const std::vector<std::string> parameters = DrovoTest::ParametersOf(e);
                if (std::string("DSProxyHostIPv6WithoutBrackets") == c.key)
                {
                    // The address alone, never the scheme or whatever follows it.
                    const std::string text = c.text;
                    const std::size_t scheme = text.find("://");
                    const std::string address = (std::string::npos == scheme) ? text : text.substr(scheme + 3);
                    EXPECT_EQ(std::vector<std::string>{address}, parameters);
                    continue;
                }
                EXPECT_EQ((std::string("DSProxyHostUserInfo") == c.key) ? 0u : 1u, parameters.size());
                for (const std::string& parameter : parameters)
                {
                    EXPECT_EQ(std::string::npos, parameter.find("Secret9")) << parameter;
                    EXPECT_EQ(std::string::npos, parameter.find("proxy.example")) << parameter;
                }
            }
        }
    }

    // Before: a settings line masked a ProxyHost only when it held user information as the masking
    // of URLs reads it, and a refused value ("user:pass:word", "bob:TOKEN", "TOKEN@proxy") was
    // shown whole. A line shows a value only when the driver takes it, with nothing past its host
    // and port; every other one, whatever the reason of its refusal, is hidden under any letter
    // case of the key.
    TEST(ProxyHostSettingTest, ASettingsLineShowsOnlyAHostSettingTheDriverTakes)
    {
        const struct
        {
            const char* m_text;
            bool m_shown;
        } cases[] = {
            {"proxy.example", true},
            {"HTTPS://Proxy.Example/", true},
            {"http://[::1]:8080", true},
            {"10.0.0.1", true},
            {"pr\xC3\xB8xy.example", true},
            {"http://proxy.example/path?q=1#f", false},
            {"http://proxy.example/?key=Secret9", false},
            {"http://proxy.example#Secret9", false},
            {"user:pass:word", false},
            {"bob:T0ken9", false},
            {"T0ken9@proxy.example", false},
            {"[::1]:3128:T0ken9", false},
            {"http://bob:Host PwSecret9@127.0.0.1", false},
            {"http://bob:Host\"PwSecret9@127.0.0.1", false},
            {"http://bob:Host'PwSecret9@127.0.0.1", false},
            {"::1", false},
            {"my proxy", false},
            {"", false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.m_text);
            EXPECT_EQ(c.m_shown, Proxy::IsHostSettingShown(c.m_text));
            const Drovo::Support::drovo_wstring value = Drovo::Support::drovo_wstring::CreateFromUTF8(c.m_text);
            for (const char16_t* key : {u"ProxyHost", u"PROXYHOST", u"proxyhost"})
            {
                EXPECT_EQ(!c.m_shown, Proxy::IsHiddenSettingValue(Drovo::Support::drovo_wstring(key), value));
            }
            EXPECT_FALSE(Proxy::IsHiddenSettingValue(Drovo::Support::drovo_wstring(u"ProxyUid"), value));
        }
    }

    // The other readers of a host setting refuse user information the same way.
    TEST_F(ProxyTest, EveryReaderOfAHostSettingRefusesUserInformation)
    {
        for (const char* host : {"http://bob:Host/Secret9@corp", "bob:Host?Secret9@corp", "http:/bob:Secret9@corp"})
        {
            SCOPED_TRACE(host);
            EXPECT_DS_ERROR(Proxy::ReadProxyConnectionSettings(Settings({{"ProxyHost", host}, {"ProxyPort", "80"}}),
                                                               nullptr),
                            "DSProxyHostUserInfo");
            DSHttpProxySettingKeys keys;
            keys.m_useProxyKey = "UseProxy";
            keys.m_hostKey = "ProxyHost";
            keys.m_portKey = "ProxyPort";
            keys.m_isUidRequired = false;
            keys.m_isPwdRequired = false;
            EXPECT_DS_ERROR(DSConnectionUtils::ReadHttpProxy(
                                Settings({{"UseProxy", "1"}, {"ProxyHost", host}, {"ProxyPort", "80"}}), nullptr,
                                keys, DSSettingReadOptions()),
                            "DSProxyHostUserInfo");
        }
        const auto proxy =
            Proxy::ReadProxyConnectionSettings(Settings({{"ProxyHost", "HTTPS://corp"}, {"ProxyPort", "80"}}), nullptr);
        ASSERT_TRUE(proxy);
        EXPECT_EQ(URI_SCHEME_HTTPS, proxy->GetUri().GetScheme());
        EXPECT_EQ("corp", proxy->GetHost());
        EXPECT_DS_ERROR(
            Proxy::ReadProxyConnectionSettings(Settings({{"ProxyHost", "http://corp:x"}, {"ProxyPort", "80"}}), nullptr),
            "DSProxyHostMalformed");
    }

    TEST_F(ProxyTest, NoProxyNamesHostsAndDomains)
    {
        ::setenv("NO_PROXY", "localhost, .internal.example,10.0.0.1", 1);
        EXPECT_TRUE(Proxy::IsHostExcludedFromProxy("localhost"));
        EXPECT_TRUE(Proxy::IsHostExcludedFromProxy("api.Internal.Example"));
        EXPECT_TRUE(Proxy::IsHostExcludedFromProxy("10.0.0.1"));
        EXPECT_FALSE(Proxy::IsHostExcludedFromProxy("notinternal.example"));
        EXPECT_FALSE(Proxy::IsHostExcludedFromProxy("example.com"));
    }

    // The environment's proxy carries the NO_PROXY list read with it, and both roads ask it
    // (Bypasses): one matching for the REST client and the storage read channel.
    TEST_F(ProxyTest, TheEnvironmentProxyBypassesTheHostsOfItsNoProxyList)
    {
        struct BypassCase
        {
            const char* list;
            const char* host;
            bool bypassed;
        };
        const BypassCase cases[] = {
            {"localhost", "localhost", true},
            {"localhost", "LocalHost", true},
            {"LOCALHOST", "localhost", true},
            {".example.com", "example.com", true},
            {".example.com", "api.example.com", true},
            {"example.com", "api.example.com", true},
            {"example.com", "badexample.com", false},
            {"ample.com", "example.com", false},
            {" a.test , b.test ", "b.test", true},
            {"::1", "[::1]", true},
            {"[::1]", "[::1]", true},
            {"10.0.0.1", "10.0.0.10", false},
            {"example.com:443", "example.com", false},
            {",,", "example.com", false},
        };
        for (const BypassCase& c : cases)
        {
            ::setenv("HTTPS_PROXY", "http://proxy:3128", 1);
            ::setenv("NO_PROXY", c.list, 1);
            const auto proxy = Proxy::FindEnvironmentProxy(nullptr);
            ::unsetenv("NO_PROXY");
            ASSERT_TRUE(proxy) << c.list;
            // Read once: a later change of the variable does not change the connection's proxy.
            EXPECT_EQ(c.bypassed, proxy->Bypasses(c.host)) << c.list << " / " << c.host;
            ::setenv("no_proxy", c.list, 1);
            EXPECT_EQ(c.bypassed, Proxy::FindEnvironmentProxy(nullptr)->Bypasses(c.host)) << c.list;
            ::unsetenv("no_proxy");
        }
        ::setenv("NO_PROXY", "*", 1);
        EXPECT_FALSE(Proxy::FindEnvironmentProxy(nullptr));
        // A data source's own proxy is used for every host.
        EXPECT_FALSE(Proxy("proxy", 3128).Bypasses("localhost"));
    }

    struct ConstructionCase
    {
        const char* m_hostText;
        bool m_accepted;
        const char* m_printed;
    };

    class ProxyConstructionTest : public ::testing::TestWithParam<ConstructionCase>
    {
    };

    TEST_P(ProxyConstructionTest, AHostTextNamesAKnownSchemeOrNone)
    {
        const ConstructionCase& c = GetParam();
        if (!c.m_accepted)
        {
            EXPECT_THROW(Proxy(c.m_hostText, 8080), Uri::UnsupportedSchemeError);
            return;
        }
        EXPECT_EQ(c.m_printed, Proxy(c.m_hostText, 8080).GetProxyUri(true));
    }

    INSTANTIATE_TEST_SUITE_P(Cases, ProxyConstructionTest,
                             ::testing::Values(ConstructionCase{"proxy", true, "http://proxy:8080"},
                                               ConstructionCase{"https://proxy", true, "https://proxy:8080"},
                                               ConstructionCase{"u@proxy", true, "http://proxy:8080"},
                                               ConstructionCase{"proxy:3128", false, ""},
                                               ConstructionCase{"ftp://proxy", false, ""}));

    TEST(ProxyKindTest, OnlyCredentialSettersChangeTheKind)
    {
        Proxy proxy("u@proxy", 80);
        EXPECT_EQ(Proxy::AUTH_NONE, proxy.GetAuthenticationKind());
        EXPECT_EQ("http://proxy:80", proxy.GetProxyUri(true));
        proxy.SetPassword("p");
        EXPECT_EQ(Proxy::AUTH_NONE, proxy.GetAuthenticationKind());
        proxy.SetCredentials({"user", "pw"});
        EXPECT_EQ(Proxy::AUTH_USERNAME_PASSWORD, proxy.GetAuthenticationKind());
        EXPECT_EQ("http://user:pw@proxy:80", proxy.GetProxyUri(true));
        EXPECT_EQ("http://proxy:80", proxy.GetProxyUri(false));
        EXPECT_NE(proxy, Proxy("proxy", 80));
    }

    TEST(ProxyKindTest, SchemesAreCheckedByNameAndByCode)
    {
        EXPECT_TRUE(Proxy::IsSupportedScheme("https://"));
        EXPECT_FALSE(Proxy::IsSupportedScheme("HTTP"));
        EXPECT_FALSE(Proxy::IsSupportedScheme("socks5"));
        EXPECT_FALSE(Proxy::IsSupportedScheme(URI_SCHEME_SOCKS5));
        EXPECT_THROW(Proxy("socks5", "h", 1), Uri::UnsupportedSchemeError);
        EXPECT_THROW(Proxy(URI_SCHEME_SOCKS5, "h", 1), Uri::UnsupportedSchemeError);
        EXPECT_THROW(Proxy(9, "h", 1), std::out_of_range);
        EXPECT_EQ(Proxy::AUTH_USERNAME_PASSWORD, Proxy(URI_SCHEME_HTTPS, "u@h", 1).GetAuthenticationKind());
    }

    DSHttpProxySettingKeys ProxyKeys()
    {
        DSHttpProxySettingKeys keys;
        keys.m_uidKey = "ProxyUid";
        keys.m_pwdKey = "ProxyPwd";
        keys.m_encryptedPwdKey = "ProxyPwd_Enc";
        keys.m_isUidRequired = false;
        keys.m_isPwdRequired = false;
        keys.m_useProxyKey = "UseProxy";
        keys.m_hostKey = "ProxyHost";
        keys.m_portKey = "ProxyPort";
        return keys;
    }

    TEST(DSHttpProxySettingsTest, ASwitchPresetOnStillReadsHostAndPort)
    {
        DSHttpProxySettings settings;
        settings.m_useProxy = true;
        DSConnectionUtils::ReadHttpProxySettings(
            settings, Settings({{"ProxyHost", "h"}, {"ProxyPort", "81"}, {"ProxyUid", "u"}, {"ProxyPwd", "p"}}),
            nullptr, ProxyKeys(), DSSettingReadOptions());
        EXPECT_EQ("h", settings.m_host);
        EXPECT_EQ(81, settings.m_port);
        EXPECT_EQ("u", settings.m_username);
        EXPECT_EQ(1, settings.m_authenticationKind);
        DSHttpProxySettings off;
        DSConnectionUtils::ReadHttpProxySettings(off, Settings({{"UseProxy", "0"}, {"ProxyHost", "h"}}), nullptr,
                                                 ProxyKeys(), DSSettingReadOptions());
        EXPECT_EQ("", off.m_host);
        const auto proxy =
            DSConnectionUtils::ReadHttpProxy(Settings({{"UseProxy", "1"}, {"ProxyHost", "h"}, {"ProxyPort", "82"}}),
                                             nullptr, ProxyKeys(), DSSettingReadOptions());
        ASSERT_TRUE(proxy);
        EXPECT_EQ("http://h:82", proxy->GetProxyUri(true));
    }

    TEST(DSHttpProxySettingsTest, AnActiveProxyAsksForItsHostAndPort)
    {
        DSConnectionUtils::ResponseMap responses{Drovo::Support::CaseInsensitiveKeyLess(0)};
        DSConnectionUtils::UpdateHttpProxyConnectionSettings(Settings({{"UseProxy", "1"}}), responses, nullptr,
                                                             ProxyKeys(), DSSettingReadOptions());
        EXPECT_TRUE(responses.at(Drovo::Support::drovo_wstring("ProxyHost")).IsRequired());
        EXPECT_TRUE(responses.at(Drovo::Support::drovo_wstring("ProxyPort")).IsRequired());
        EXPECT_EQ(0u, responses.count(Drovo::Support::drovo_wstring("UseProxy")));
        DSConnectionUtils::ResponseMap idle{Drovo::Support::CaseInsensitiveKeyLess(0)};
        DSConnectionUtils::UpdateHttpProxyConnectionSettings(Settings({}), idle, nullptr, ProxyKeys(),
                                                             DSSettingReadOptions());
        EXPECT_TRUE(idle.at(Drovo::Support::drovo_wstring("UseProxy")).IsOptional());
        EXPECT_EQ(0u, idle.count(Drovo::Support::drovo_wstring("ProxyHost")));
    }
}
