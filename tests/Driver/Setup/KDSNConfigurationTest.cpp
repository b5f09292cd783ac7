#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KDSNConfiguration.h"
#include "Driver/Utils/KCodecs.h"
#include "DriverSupport/Core/DSSslSettings.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/MachineKey.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    using Drovo::DriverSupport::DSDefaultList;
    using Drovo::Kevra::KDSNConfiguration;
    using Drovo::Support::drovo_wstring;

    using DrovoTest::U8;
    using DrovoTest::W;

    // Keeps the per-user secret key and the environment's proxy inside the test.
    class KDSNConfigurationTest : public ::testing::Test
    {
    protected:
        KDSNConfigurationTest() : m_installer(m_folder.Path("driver.ini"))
        {
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
            for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "https_proxy", "http_proxy", "ALL_PROXY", "all_proxy",
                                     "no_proxy", "NO_PROXY"})
            {
                unsetenv(name);
            }
        }

        std::unique_ptr<KDSNConfiguration> Make(std::int32_t in_type = 1)
        {
            return std::make_unique<KDSNConfiguration>(W(u"Corvalyn ODBC Driver"), nullptr, in_type, true,
                                                       &m_installer);
        }

        static std::string Decrypted(KDSNConfiguration& in_configuration, const char16_t* in_key)
        {
            drovo_wstring value;
            in_configuration.GetDecryptedValue(W(in_key), value, W(u"<default>"));
            return U8(value);
        }

        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
    };

    TEST_F(KDSNConfigurationTest, ANewDataSourceHoldsTheDriverAndSslDefaults)
    {
        auto configuration = Make();
        configuration->Load(DrovoTest::Attributes({u"DSN=a"}));
        const std::pair<const char16_t*, const char*> expected[] = {
            {u"AllowLargeResults", "0"},
            {u"LargeResultsTempTableExpirationTime", "3600000"},
            {u"SQLDialect", "1"},
            {u"DefaultStringColumnLength", "16384"},
            {u"RowsFetchedPerBlock", "100000"},
            {u"Timeout", "300"},
            {u"SSL", "0"},
            {u"AllowHostNameCNMismatch", "0"},
            {u"AllowSelfSignedServerCert", "0"},
            {u"UseSystemTrustStore", "0"},
            {u"CheckCertRevocation", "1"},
            {u"AllowInvalidCACert", "0"},
            {u"Min_TLS", "1.2"},
        };
        for (const auto& [key, value] : expected)
        {
            EXPECT_EQ(value, U8(configuration->GetValue(W(key)))) << U8(W(key));
        }
        // Resolved at connect, never frozen into the entry.
        EXPECT_FALSE(configuration->HasKey(W(u"TrustedCerts")));
        EXPECT_FALSE(configuration->HasKey(W(u"ProxyHost")));
    }

    TEST_F(KDSNConfigurationTest, ADriverWideSettingReplacesADefaultButNotAStoredValue)
    {
        m_folder.Write("driver.ini", "[Driver]\nTimeout=60\nSQLDialect=0\n");
        m_installer.m_sections[u"a"] = {{u"SQLDialect", u"1"}};
        auto configuration = Make();
        configuration->Load(DrovoTest::Attributes({u"DSN=a"}));
        EXPECT_EQ("60", U8(configuration->GetValue(W(u"Timeout"))));
        EXPECT_EQ("1", U8(configuration->GetValue(W(u"SQLDialect"))));
    }

    TEST_F(KDSNConfigurationTest, ASecretReadsPlainFirstThenItsProtectedTwinThenTheDefault)
    {
        auto configuration = Make();
        configuration->SetValue(W(u"RefreshToken"), W(u"plain"));
        configuration->SetValue(W(u"RefreshToken_Enc"), W(u"00FF"));
        EXPECT_EQ("plain", Decrypted(*configuration, u"RefreshToken"));

        configuration->StoreSecret(W(u"RefreshToken"), W(u"token-1"));
        EXPECT_EQ("", U8(configuration->GetValue(W(u"RefreshToken"))));
        EXPECT_NE(std::string::npos, U8(configuration->GetValue(W(u"RefreshToken_Enc"))).find_first_not_of("0"));
        EXPECT_EQ("token-1", Decrypted(*configuration, u"RefreshToken"));

        configuration->SetValue(W(u"RefreshToken_Enc"), W(u"not hexadecimal"));
        EXPECT_EQ("<default>", Decrypted(*configuration, u"RefreshToken"));
        configuration->SetValue(W(u"RefreshToken_Enc"), W(u""));
        EXPECT_EQ("<default>", Decrypted(*configuration, u"RefreshToken"));
    }

    TEST_F(KDSNConfigurationTest, SavingMovesEveryPlainSecretIntoItsProtectedTwin)
    {
        auto configuration = Make();
        configuration->Load(DrovoTest::Attributes({u"DSN=a", u"ClientSecret=s3cret", u"ProxyPwd=pw", u"Catalog=p"}));
        configuration->Save();
        EXPECT_EQ(u"", *m_installer.Value(u"a", u"ClientSecret"));
        EXPECT_EQ(u"", *m_installer.Value(u"a", u"ProxyPwd"));
        const std::u16string stored = *m_installer.Value(u"a", u"ClientSecret_Enc");
        EXPECT_FALSE(stored.empty());
        // Per user by default: the machine-wide marker is absent, and the connection's codec reads it.
        EXPECT_FALSE(U8(W(stored)).ends_with("CorvalynOdbc"));
        Drovo::Kevra::KWinDpapiCodec::Factory factory(1);
        factory.SetSuffix("MkkagtwcUbsn");
        EXPECT_EQ("s3cret", factory.CreateCodec()->Decode(U8(W(stored))));

        for (const auto& [key, value] : m_installer.m_sections[u"a"])
        {
            EXPECT_EQ(std::u16string::npos, value.find(u"s3cret"));
            EXPECT_EQ(std::u16string::npos, value.find(u"pw"));
        }
    }

    TEST_F(KDSNConfigurationTest, EverySettingTheDriverMasksIsSealedByAnAddAndByAChange)
    {
        // The plain value of each secret is its name in reverse with a non-ASCII tail, beyond Latin-1
        // and beyond the 16-bit plane too: unique, found in the entry only if it were left in clear,
        // and read back byte for byte.
        const auto plainOf = [](std::string_view in_key)
        { return std::string(in_key.rbegin(), in_key.rend()) + "-Grüße€日本🙂"; };
        for (const std::int32_t type : {1, 2})
        {
            m_installer.m_sections.clear();
            std::u16string attributes = u"DSN=a";
            attributes += u'\0';
            for (const std::string_view key : Drovo::Kevra::SECRET_SETTING_KEYS)
            {
                const std::u16string pair = drovo_wstring::CreateFromUTF8(std::string(key) + "=" + plainOf(key))
                                                .GetAsPlatformWString();
                if (2 == type)
                {
                    // A change of an entry written by hand with every secret in clear.
                    const std::size_t equals = pair.find(u'=');
                    m_installer.m_sections[u"a"].emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
                }
                else
                {
                    attributes += pair;
                    attributes += u'\0';
                }
            }
            auto configuration = Make(type);
            configuration->Load(W(attributes));
            configuration->Save();
            for (const std::string_view key : Drovo::Kevra::SECRET_SETTING_KEYS)
            {
                const std::u16string name = drovo_wstring::CreateFromUTF8(std::string(key)).GetAsPlatformWString();
                ASSERT_NE(nullptr, m_installer.Value(u"a", name)) << key;
                EXPECT_EQ(u"", *m_installer.Value(u"a", name)) << key;
                ASSERT_NE(nullptr, m_installer.Value(u"a", name + u"_Enc")) << key;
                // What the connection reads back.
                Drovo::Kevra::KWinDpapiCodec::Factory factory(1);
                factory.SetSuffix("MkkagtwcUbsn");
                EXPECT_EQ(plainOf(key), factory.CreateCodec()->Decode(U8(W(*m_installer.Value(u"a", name + u"_Enc")))))
                    << key;
                for (const auto& [stored, value] : m_installer.m_sections[u"a"])
                {
                    EXPECT_EQ(std::string::npos, U8(W(value)).find(plainOf(key))) << key;
                }
            }
        }
    }

    TEST_F(KDSNConfigurationTest, AValueTheEntryCannotHoldWholeIsRefusedByNameAndNothingIsWritten)
    {
        // unixODBC reads back 999 bytes of a "key=value" line. The check counted " = " and refused
        // values two bytes short of that, and passed over the data source's own logging keys, so
        // a long LogPath was stored cut.
        const std::u16string json = u"{\"private_key\":\"" + std::u16string(2000, u'k') + u"\"}";
        struct Case
        {
            const char* m_name;
            std::u16string m_key;
            std::u16string m_value;
            const char* m_refusedKey; // null: stored whole
        };
        const Case cases[] = {
            {"longest description", u"DESCRIPTION", std::u16string(999 - 12, u'd'), nullptr},
            {"one byte more", u"DESCRIPTION", std::u16string(999 - 11, u'd'), "DESCRIPTION"},
            {"longest multi-byte", u"DESCRIPTION", std::u16string((999 - 12) / 2, u'\u00FC') + u"x", nullptr},
            {"longest log path", u"LogPath", u"/" + std::u16string(999 - 8 - 1, u'l'), nullptr},
            {"log path of 1,500", u"LogPath", u"/" + std::u16string(1499, u'l'), "LogPath"},
            {"key as JSON, sealed", u"KeyFile", json, "KeyFile_Enc"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            m_installer.m_sections.clear();
            auto configuration = Make();
            configuration->Load(DrovoTest::Attributes({u"DSN=a", c.m_key + u"=" + c.m_value}));
            if (nullptr == c.m_refusedKey)
            {
                configuration->Save();
                ASSERT_NE(nullptr, m_installer.Value(u"a", c.m_key));
                EXPECT_EQ(c.m_value, *m_installer.Value(u"a", c.m_key));
                continue;
            }
            try
            {
                configuration->Save();
                ADD_FAILURE() << "a cut value was reported as saved";
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                ASSERT_EQ(3u, e.GetParameterTexts().size());
                EXPECT_EQ(c.m_refusedKey, U8(e.GetParameterTexts()[0]));
                EXPECT_EQ("999", U8(e.GetParameterTexts()[2]));
            }
            EXPECT_EQ(0u, m_installer.m_sections.count(u"a"));
        }
    }

    TEST_F(KDSNConfigurationTest, AChangeNeverAddsATrustFileTheEntryLacked)
    {
        // A change of an unrelated key added the trust file resolved at the time, and the entry
        // stopped following SSL_CERT_FILE or a "cacerts.pem" placed beside the library.
        struct Case
        {
            const char* m_name;
            std::int32_t m_type;
            const char16_t* m_stored;    // the entry's trust file; null: none
            const char16_t* m_requested; // the request's; null: none
            const char16_t* m_expected;  // null: absent
        };
        const Case cases[] = {
            {"change without", 2, nullptr, nullptr, nullptr},
            {"change keeps a chosen one", 2, u"/etc/ca/one.pem", nullptr, u"/etc/ca/one.pem"},
            {"change to another", 2, u"/etc/ca/one.pem", u"/etc/ca/two.pem", u"/etc/ca/two.pem"},
            {"add without", 1, nullptr, nullptr, nullptr},
            {"add with", 1, nullptr, u"/etc/ca/two.pem", u"/etc/ca/two.pem"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            m_installer.m_sections.clear();
            if (2 == c.m_type)
            {
                m_installer.m_sections[u"a"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"}};
                if (nullptr != c.m_stored)
                {
                    m_installer.m_sections[u"a"].emplace_back(u"TrustedCerts", c.m_stored);
                }
            }
            auto configuration = Make(c.m_type);
            configuration->Load((nullptr == c.m_requested)
                                    ? DrovoTest::Attributes({u"DSN=a", u"DefaultDataset=sales"})
                                    : DrovoTest::Attributes({u"DSN=a", u"DefaultDataset=sales",
                                                             std::u16string(u"TrustedCerts=") + c.m_requested}));
            configuration->Save();
            EXPECT_EQ(u"sales", *m_installer.Value(u"a", u"DefaultDataset"));
            const std::u16string* trusted = m_installer.Value(u"a", u"TrustedCerts");
            if (nullptr == c.m_expected)
            {
                EXPECT_EQ(nullptr, trusted) << U8(W(*trusted));
            }
            else
            {
                ASSERT_NE(nullptr, trusted);
                EXPECT_EQ(c.m_expected, *trusted);
            }
        }
    }

    TEST_F(KDSNConfigurationTest, AMachineWideSecretOfTheSetupReadsThroughTheConnectionsCodec)
    {
        // The connection knew only its own tag and could not read what the setup stored for every user.
        setenv("DROVO_MACHINE_KEY_FILE", DrovoTest::MakeMachineKey(m_folder.Path("machine.key")).c_str(), 1);
        auto configuration = Make();
        configuration->SetEncryptForAllUsers(true);
        configuration->StoreSecret(W(u"RefreshToken"), W(u"machine-token"));
        const std::string stored = U8(configuration->GetValue(W(u"RefreshToken_Enc")));
        EXPECT_TRUE(stored.ends_with("CorvalynOdbc")) << stored;
        Drovo::Kevra::KWinDpapiCodec::Factory factory(1);
        factory.SetSuffix("MkkagtwcUbsn");
        EXPECT_EQ("machine-token", factory.CreateCodec()->Decode(stored));
        unsetenv("DROVO_MACHINE_KEY_FILE");
    }

    TEST_F(KDSNConfigurationTest, AConnectionPromptKeepsItsSecretsAsTheyAre)
    {
        auto configuration = Make(0);
        configuration->SetValue(W(u"ClientSecret"), W(u"s3cret"));
        configuration->FinalizeBeforeSave();
        EXPECT_EQ("s3cret", U8(configuration->GetValue(W(u"ClientSecret"))));
        EXPECT_FALSE(configuration->HasKey(W(u"ClientSecret_Enc")));
    }

    // Before: the pass phrase of the client key, which the driver reads, was dropped by every save.
    // It is sealed as the other secrets are, and opens again as it was given.
    TEST_F(KDSNConfigurationTest, AClientKeyPasswordIsSavedSealed)
    {
        for (const std::int32_t type : {1, 2})
        {
            SCOPED_TRACE(type);
            auto configuration = Make(type);
            configuration->SetValue(W(u"ClientPrivateKeyPWD"), W(u"k3y-pass phrase"));
            configuration->SetValue(W(u"EncryptedClientPrivateKeyPWD"), W(u"y"));
            configuration->FinalizeBeforeSave();
            EXPECT_EQ("", U8(configuration->GetValue(W(u"ClientPrivateKeyPWD"))));
            const std::string sealed = U8(configuration->GetValue(W(u"ClientPrivateKeyPWD_Enc")));
            EXPECT_FALSE(sealed.empty());
            EXPECT_EQ(std::string::npos, sealed.find("k3y-pass"));
            EXPECT_FALSE(configuration->HasKey(W(u"EncryptedClientPrivateKeyPWD")));
            EXPECT_EQ("k3y-pass phrase", Decrypted(*configuration, u"ClientPrivateKeyPWD"));
        }
    }

    TEST_F(KDSNConfigurationTest, TheLastSslChoiceIsRememberedOnlyForZeroOrOne)
    {
        auto configuration = Make();
        configuration->Load(DrovoTest::Attributes({u"DSN=a", u"SSL=1"}));
        configuration->GetSSLConfiguration().SetSsl(W(u"0"), false);
        configuration->GetSSLConfiguration().LoadLastUserSelectedSslConfig();
        EXPECT_EQ("1", U8(configuration->GetValue(W(u"SSL"))));

        auto other = Make();
        other->Load(DrovoTest::Attributes({u"DSN=a", u"SSL=true"}));
        other->GetSSLConfiguration().LoadLastUserSelectedSslConfig();
        EXPECT_EQ("0", U8(other->GetValue(W(u"SSL"))));
    }

    TEST(KProxyListTest, OnlyHttpsQualifiedEntriesAndKnownSchemesGiveProxyDefaults)
    {
        struct Case
        {
            const char* m_list;
            std::vector<std::pair<std::string, std::string>> m_pairs;
        };
        const Case cases[] = {
            {"http=web:80;https=secure:8443", {{"8443", "secure"}}},
            {"proxyhost", {{"1080", "proxyhost"}}},
            {"https://proxyhost", {{"443", "https://proxyhost"}}},
            {"http://proxyhost:3128", {{"3128", "http://proxyhost"}}},
            {"socks://proxyhost:1080", {}},
            {"", {}},
            {" a:1 \t b:2 ", {{"1", "a"}, {"2", "b"}}},
        };
        for (const Case& c : cases)
        {
            DSDefaultList defaults;
            Drovo::Kevra::ParseProxyList(c.m_list, defaults);
            ASSERT_EQ(c.m_pairs.size() * 2, defaults.size()) << c.m_list;
            for (std::size_t i = 0; i < c.m_pairs.size(); ++i)
            {
                EXPECT_EQ("ProxyPort", U8(defaults[2 * i].first));
                EXPECT_EQ(c.m_pairs[i].first, U8(defaults[2 * i].second)) << c.m_list;
                EXPECT_EQ("ProxyHost", U8(defaults[2 * i + 1].first));
                EXPECT_EQ(c.m_pairs[i].second, U8(defaults[2 * i + 1].second)) << c.m_list;
            }
        }
    }

    // An environment proxy value and the proxy defaults a new data source takes from it; an empty
    // host means no proxy default at all.
    struct EnvironmentProxyDefaultsCase
    {
        const char* m_value;
        const char* m_host;
        const char* m_port;
        const char* m_user;
        const char* m_password;
    };

    TEST_F(KDSNConfigurationTest, TheEnvironmentProxyGivesAHostAndADigitsOnlyPort)
    {
        const EnvironmentProxyDefaultsCase cases[] = {
            {"http://proxy:3128/", "proxy", "3128", "", ""},
            {"proxy:3128", "proxy", "3128", "", ""},
            {"http://proxy:3128/a/path?q=1", "proxy", "3128", "", ""},
            {"http://user:pw@proxy.example:3128/", "proxy.example", "3128", "user", "pw"},
            {"[::1]:3128", "[::1]", "3128", "", ""},
            {"http://proxy", "proxy", "1080", "", ""},
            // A user that decodes to a line break would be written into odbc.ini as lines of its own.
            {"http://bob%0Aevil:pw@proxy:3128", "", "", "", ""},
            {"https://proxy/", "proxy", "443", "", ""},
            {"http://proxy:3128x", "", "", "", ""},
            {"socks5://proxy:1080", "", "", "", ""},
            {"::::", "", "", "", ""},
        };
        for (const EnvironmentProxyDefaultsCase& c : cases)
        {
            setenv("HTTPS_PROXY", c.m_value, 1);
            auto configuration = Make();
            configuration->Load(DrovoTest::Attributes({u"DSN=a"}));
            if ('\0' == c.m_host[0])
            {
                EXPECT_FALSE(configuration->HasKey(W(u"ProxyHost"))) << c.m_value;
                EXPECT_FALSE(configuration->HasKey(W(u"ProxyPort"))) << c.m_value;
                continue;
            }
            EXPECT_EQ(c.m_host, U8(configuration->GetValue(W(u"ProxyHost")))) << c.m_value;
            EXPECT_EQ(c.m_port, U8(configuration->GetValue(W(u"ProxyPort")))) << c.m_value;
            EXPECT_EQ(c.m_user, U8(configuration->GetValue(W(u"ProxyUid")))) << c.m_value;
            EXPECT_EQ(('\0' == c.m_user[0]) ? "<default>" : c.m_password, Decrypted(*configuration, u"ProxyPwd"))
                << c.m_value;
            EXPECT_NO_THROW(configuration->GetProxyPort()) << c.m_value;
        }
        setenv("no_proxy", "*", 1);
        auto bypassed = Make();
        bypassed->Load(DrovoTest::Attributes({u"DSN=a"}));
        EXPECT_FALSE(bypassed->HasKey(W(u"ProxyHost")));
    }

    TEST_F(KDSNConfigurationTest, TheEnvironmentProxysCredentialsGoOnlyToThatProxyAndAreSavedSealed)
    {
        setenv("HTTPS_PROXY", "http://user:s3cret@proxy:3128/", 1);
        auto added = Make();
        added->Load(DrovoTest::Attributes({u"DSN=a"}));
        EXPECT_EQ("user", U8(added->GetValue(W(u"ProxyUid"))));
        EXPECT_EQ("s3cret", Decrypted(*added, u"ProxyPwd"));
        added->Save();
        const auto saved = [this](const char16_t* in_key)
        {
            const std::u16string* value = m_installer.Value(u"a", in_key);
            return (nullptr == value) ? std::string("<none>") : U8(W(*value));
        };
        EXPECT_EQ("proxy", saved(u"ProxyHost"));
        EXPECT_EQ("3128", saved(u"ProxyPort"));
        EXPECT_EQ("user", saved(u"ProxyUid"));
        EXPECT_NE("", saved(u"ProxyPwd_Enc"));
        EXPECT_NE("<none>", saved(u"ProxyPwd_Enc"));
        for (const auto& [key, value] : m_installer.m_sections[u"a"])
        {
            EXPECT_EQ(std::u16string::npos, value.find(u"s3cret")) << U8(W(key));
        }

        // A data source with a proxy of its own, or with its own password for this one, keeps it.
        m_installer.m_sections[u"other"] = {{u"ProxyHost", u"corp"}, {u"ProxyPort", u"8080"}};
        auto other = Make(2);
        other->Load(DrovoTest::Attributes({u"DSN=other"}));
        EXPECT_EQ("corp", U8(other->GetValue(W(u"ProxyHost"))));
        EXPECT_EQ("", U8(other->GetValue(W(u"ProxyUid"))));
        EXPECT_EQ("<default>", Decrypted(*other, u"ProxyPwd"));
        setenv("HTTPS_PROXY", "http://user:changed@proxy:3128/", 1);
        auto stored = Make(2);
        stored->Load(DrovoTest::Attributes({u"DSN=a", u"ProxyUid="}));
        EXPECT_EQ("", U8(stored->GetValue(W(u"ProxyUid"))));
        EXPECT_EQ("s3cret", Decrypted(*stored, u"ProxyPwd"));
        EXPECT_EQ("", U8(stored->GetValue(W(u"ProxyPwd"))));

        // A connection prompt: the environment's proxy unless the connection names another.
        auto prompt = Make(0);
        prompt->Load(Drovo::DriverSupport::DSAttributeMap{Drovo::Support::CaseInsensitiveKeyLess(0)}, true);
        EXPECT_EQ("proxy", U8(prompt->GetValue(W(u"ProxyHost"))));
        EXPECT_EQ(3128, prompt->GetProxyPort());
        EXPECT_EQ("user", U8(prompt->GetValue(W(u"ProxyUid"))));
        Drovo::DriverSupport::DSAttributeMap settings{Drovo::Support::CaseInsensitiveKeyLess(0)};
        settings.emplace(W(u"ProxyHost"), Drovo::Support::Variant(W(u"corp")));
        auto named = Make(0);
        named->Load(settings, true);
        EXPECT_EQ("", U8(named->GetValue(W(u"ProxyUid"))));
        EXPECT_EQ("", U8(named->GetValue(W(u"ProxyPwd"))));
    }

    TEST_F(KDSNConfigurationTest, AProxyPortThatDoesNotReadIsReported)
    {
        auto configuration = Make();
        for (const char16_t* bad : {u"3128/", u"", u"0", u"65536", u"port"})
        {
            configuration->SetValue(W(u"ProxyPort"), W(bad));
            try
            {
                configuration->GetProxyPort();
                ADD_FAILURE() << U8(W(bad));
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                EXPECT_EQ("KInvalidPort", e.GetMessageKeyOrText().GetAsUTF8());
            }
        }
        configuration->SetValue(W(u"ProxyPort"), W(u"3128"));
        EXPECT_EQ(3128, configuration->GetProxyPort());
    }

    TEST_F(KDSNConfigurationTest, CheckedSettersStoreOnlyNumbersThatRead)
    {
        auto configuration = Make();
        configuration->SetRowsFetchedPerBlock(W(u"500"));
        for (const char16_t* bad : {u"-1", u"abc", u"", u"4294967296"})
        {
            EXPECT_THROW(configuration->SetRowsFetchedPerBlock(W(bad)), Drovo::Support::ErrorException);
        }
        EXPECT_EQ("500", U8(configuration->GetValue(W(u"RowsFetchedPerBlock"))));
        try
        {
            configuration->SetRowsFetchedPerBlock(W(u"x"));
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ("KInvalidRowsPerBlock", e.GetMessageKeyOrText().GetAsUTF8());
        }
        EXPECT_THROW(configuration->SetProxyPort(W(u"65536")), Drovo::Support::ErrorException);
        configuration->SetProxyPort(W(u"8080"));
        EXPECT_EQ("8080", U8(configuration->GetValue(W(u"ProxyPort"))));
        EXPECT_THROW(configuration->SetLargeResultsTempTableExpirationTime(W(u"")), Drovo::Support::ErrorException);
        EXPECT_THROW(configuration->SetTimeout(W(u"1.5")), Drovo::Support::ErrorException);
        configuration->SetSQLDialect(0);
        EXPECT_EQ("0", U8(configuration->GetValue(W(u"SQLDialect"))));
    }

    TEST(KSecretKeyTest, SecretsAndTheirTwinsAreKnownInAnyLetterCase)
    {
        for (const char16_t* key : {u"ClientSecret", u"clientsecret_enc", u"KEYFILE", u"ProxyPwd_Enc", u"RefreshToken"})
        {
            EXPECT_TRUE(Drovo::Kevra::IsSecretKey(W(key))) << U8(W(key));
        }
        for (const char16_t* key : {u"Catalog", u"ProxyUid", u"_Enc", u"Email"})
        {
            EXPECT_FALSE(Drovo::Kevra::IsSecretKey(W(key))) << U8(W(key));
        }
    }
}
