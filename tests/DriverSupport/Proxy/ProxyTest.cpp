#include "DriverSupport/Proxy/Proxy.h"

#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/DriverSupportTestSupport.h"

#include <cstdlib>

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
        ::setenv("HTTP_PROXY", "http://envproxy:3128", 1);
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
        ::setenv("HTTP_PROXY", "socks5://h:1080", 1);
        EXPECT_THROW(Proxy::GetProxyFromEnvironment(), Uri::UnsupportedSchemeError);
    }

    TEST_F(ProxyTest, TheSystemProxyListGivesItsLastUsableEntryWithPort8080ByDefault)
    {
        ::setenv("HTTPS_PROXY", "http://first:1;http://second", 1);
        const auto proxy = Proxy::DetectSystemProxy();
        ASSERT_TRUE(proxy);
        EXPECT_EQ("second", proxy->GetHost());
        EXPECT_EQ(8080, proxy->GetPort());
        ::setenv("NO_PROXY", "*", 1);
        EXPECT_FALSE(Proxy::DetectSystemProxy());
        ::unsetenv("HTTPS_PROXY");
        ::unsetenv("NO_PROXY");
        EXPECT_FALSE(Proxy::GetDefaultSystemProxy());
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
