#include "Driver/Setup/FakeDialogPort.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KProxyDialog.h"
#include "TestSupport/MachineKey.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    using Drovo::Kevra::KDSNConfiguration;
    using Drovo::Kevra::KProxyDialog;
    using Drovo::Support::drovo_wstring;
    namespace DS = Drovo::DriverSupport;

    class KProxyDialogTest : public ::testing::Test
    {
    protected:
        KProxyDialogTest()
            : m_installer(m_folder.Path("driver.ini")),
              m_configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true, &m_installer)
        {
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
        }

        std::string Value(const char16_t* in_key) const
        {
            return m_configuration.GetValue(drovo_wstring(in_key)).GetAsUTF8();
        }

        void Set(const char16_t* in_key, const char16_t* in_value)
        {
            m_configuration.SetValue(drovo_wstring(in_key), drovo_wstring(in_value));
        }

        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
        KDSNConfiguration m_configuration;
        DrovoTest::FakeDialogPort m_port;
    };

    TEST_F(KProxyDialogTest, WithoutAHostTheBoxIsClearedAndTheEditsEmptyAndDisabled)
    {
        Set(u"ProxyPort", u"8080");
        Set(u"ProxyUid", u"user");
        KProxyDialog dialog(m_configuration);
        dialog.Start(m_port);
        EXPECT_EQ("Proxy Options", dialog.GetCaption());
        EXPECT_FALSE(dialog.Control(KProxyDialog::USE_PROXY).m_checked);
        for (const std::int32_t id : {KProxyDialog::HOST, KProxyDialog::PORT, KProxyDialog::USER, KProxyDialog::PASSWORD})
        {
            EXPECT_EQ("", dialog.Control(id).m_text);
            EXPECT_FALSE(dialog.Control(id).m_enabled);
        }
        EXPECT_TRUE(dialog.Control(DS::DS_IDOK).m_enabled);
        EXPECT_TRUE(m_port.m_messages.empty());
    }

    TEST_F(KProxyDialogTest, AStoredProtectedPasswordIsShownDecrypted)
    {
        Set(u"ProxyHost", u"proxy.local");
        Set(u"ProxyPort", u"3128");
        m_configuration.StoreSecret(drovo_wstring(u"ProxyPwd"), drovo_wstring(u"p@ss"));
        KProxyDialog dialog(m_configuration);
        dialog.Start(m_port);
        EXPECT_TRUE(dialog.Control(KProxyDialog::USE_PROXY).m_checked);
        EXPECT_EQ("proxy.local", dialog.Control(KProxyDialog::HOST).m_text);
        EXPECT_EQ("p@ss", dialog.Control(KProxyDialog::PASSWORD).m_text);

        Set(u"ProxyPwd_Enc", u"damaged");
        KProxyDialog damaged(m_configuration);
        damaged.Start(m_port);
        EXPECT_EQ("", damaged.Control(KProxyDialog::PASSWORD).m_text);
    }

    TEST_F(KProxyDialogTest, TheEnvironmentsProxyOpensCheckedAndOkKeepsIt)
    {
        // A trailing slash on the variable once left "3128/" in the digits-only port box, and OK
        // could only report an invalid port.
        for (const char* name : {"HTTP_PROXY", "https_proxy", "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY",
                                 "no_proxy"})
        {
            unsetenv(name);
        }
        setenv("HTTPS_PROXY", "http://bob:s3cret@proxy:3128/", 1);
        m_configuration.Load(DrovoTest::Attributes({u"DSN=a"}));
        unsetenv("HTTPS_PROXY");
        KProxyDialog dialog(m_configuration);
        dialog.Start(m_port);
        EXPECT_TRUE(dialog.Control(KProxyDialog::USE_PROXY).m_checked);
        EXPECT_EQ("proxy", dialog.Control(KProxyDialog::HOST).m_text);
        EXPECT_EQ("3128", dialog.Control(KProxyDialog::PORT).m_text);
        EXPECT_EQ("bob", dialog.Control(KProxyDialog::USER).m_text);
        EXPECT_EQ("s3cret", dialog.Control(KProxyDialog::PASSWORD).m_text);
        m_port.Press(dialog, DS::DS_IDOK);
        ASSERT_TRUE(dialog.IsEnded()) << (m_port.m_messages.empty() ? "" : m_port.m_messages[0].m_text);
        EXPECT_EQ("3128", Value(u"ProxyPort"));
        EXPECT_EQ("", Value(u"ProxyPwd"));
        EXPECT_FALSE(Value(u"ProxyPwd_Enc").empty());
    }

    TEST_F(KProxyDialogTest, OkNeedsAHostAndAPortOnceTheBoxIsChecked)
    {
        KProxyDialog dialog(m_configuration);
        dialog.Start(m_port);
        m_port.Check(dialog, KProxyDialog::USE_PROXY, true);
        EXPECT_FALSE(dialog.Control(DS::DS_IDOK).m_enabled);
        m_port.Type(dialog, KProxyDialog::HOST, "   ");
        m_port.Type(dialog, KProxyDialog::PORT, "8080");
        EXPECT_FALSE(dialog.Control(DS::DS_IDOK).m_enabled);
        m_port.Type(dialog, KProxyDialog::HOST, "proxy");
        EXPECT_TRUE(dialog.Control(DS::DS_IDOK).m_enabled);
    }

    TEST_F(KProxyDialogTest, OkStoresThePasswordOnlyProtectedAndExactlyAsTyped)
    {
        KProxyDialog dialog(m_configuration);
        dialog.Start(m_port);
        m_port.Check(dialog, KProxyDialog::USE_PROXY, true);
        m_port.Type(dialog, KProxyDialog::HOST, " proxy ");
        m_port.Type(dialog, KProxyDialog::PORT, "3128");
        m_port.Type(dialog, KProxyDialog::USER, "me");
        // Blanks can be part of a password: it was trimmed before, and the stored secret changed.
        m_port.Type(dialog, KProxyDialog::PASSWORD, " secret ");
        m_port.Press(dialog, DS::DS_IDOK);
        ASSERT_TRUE(dialog.IsEnded());
        EXPECT_EQ(1, dialog.GetResult());
        EXPECT_EQ("proxy", Value(u"ProxyHost"));
        EXPECT_EQ("3128", Value(u"ProxyPort"));
        EXPECT_EQ("me", Value(u"ProxyUid"));
        EXPECT_EQ("", Value(u"ProxyPwd"));
        EXPECT_NE("", Value(u"ProxyPwd_Enc"));
        drovo_wstring password;
        m_configuration.GetDecryptedValue(drovo_wstring(u"ProxyPwd"), password, drovo_wstring(u""));
        EXPECT_EQ(" secret ", password.GetAsUTF8());
    }

    TEST_F(KProxyDialogTest, ForAllUsersTheProtectedPasswordCarriesTheMarker)
    {
        m_configuration.SetEncryptForAllUsers(true);
        setenv("DROVO_MACHINE_KEY_FILE", DrovoTest::MakeMachineKey(m_folder.Path("machine.key")).c_str(), 1);
        KProxyDialog dialog(m_configuration);
        dialog.Start(m_port);
        m_port.Check(dialog, KProxyDialog::USE_PROXY, true);
        m_port.Type(dialog, KProxyDialog::HOST, "proxy");
        m_port.Type(dialog, KProxyDialog::PORT, "3128");
        m_port.Type(dialog, KProxyDialog::PASSWORD, "pw");
        m_port.Press(dialog, DS::DS_IDOK);
        unsetenv("DROVO_MACHINE_KEY_FILE");
        ASSERT_TRUE(dialog.IsEnded()) << (m_port.m_messages.empty() ? "" : m_port.m_messages[0].m_text);
        EXPECT_TRUE(Value(u"ProxyPwd_Enc").ends_with("CorvalynOdbc"));
    }

    TEST_F(KProxyDialogTest, ClearingTheBoxStoresNoProxy)
    {
        Set(u"ProxyHost", u"proxy");
        Set(u"ProxyPort", u"3128");
        Set(u"ProxyUid", u"me");
        Set(u"ProxyPwd_Enc", u"AB");
        KProxyDialog dialog(m_configuration);
        dialog.Start(m_port);
        m_port.Check(dialog, KProxyDialog::USE_PROXY, false);
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_EQ("", Value(u"ProxyHost"));
        EXPECT_EQ("0", Value(u"ProxyPort"));
        EXPECT_EQ("", Value(u"ProxyUid"));
        EXPECT_EQ("", Value(u"ProxyPwd_Enc"));
        KProxyDialog reopened(m_configuration);
        reopened.Start(m_port);
        EXPECT_FALSE(reopened.Control(KProxyDialog::USE_PROXY).m_checked);
    }

    TEST_F(KProxyDialogTest, AFailedOkShowsTheErrorAndChangesNothing)
    {
        // A refused port once left the new host stored: the proxy half changed.
        Set(u"ProxyHost", u"old");
        Set(u"ProxyPort", u"1");
        KProxyDialog dialog(m_configuration);
        dialog.Start(m_port);
        m_port.Type(dialog, KProxyDialog::HOST, "new");
        m_port.Type(dialog, KProxyDialog::PORT, "70000");
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_FALSE(dialog.IsEnded());
        ASSERT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ("DSN Configuration Error", m_port.m_messages[0].m_caption);
        EXPECT_EQ(DS::DSMessageKind::Warning, m_port.m_messages[0].m_kind);
        EXPECT_EQ("old", Value(u"ProxyHost"));
        EXPECT_EQ("1", Value(u"ProxyPort"));
    }

    TEST_F(KProxyDialogTest, CancelLeavesTheConfigurationUntouched)
    {
        KProxyDialog dialog(m_configuration);
        dialog.Start(m_port);
        m_port.Check(dialog, KProxyDialog::USE_PROXY, true);
        m_port.Type(dialog, KProxyDialog::HOST, "proxy");
        m_port.Press(dialog, DS::DS_IDCANCEL);
        EXPECT_EQ(0, dialog.GetResult());
        EXPECT_FALSE(m_configuration.HasKey(drovo_wstring(u"ProxyHost")));
        EXPECT_FALSE(dialog.Command(9999, 0, m_port));
    }

    TEST_F(KProxyDialogTest, APortOutsideOneTo65535IsRefusedWithTheRange)
    {
        // Port 0 once passed and the connection then went to 1080 without a word.
        const std::pair<const char*, bool> cases[] = {{"0", false},    {"00", false},   {"65536", false},
                                                      {"70000", false}, {"8o80", false}, {"1", true},
                                                      {"65535", true},  {"3128", true}};
        for (const auto& [port, accepted] : cases)
        {
            Set(u"ProxyHost", u"old");
            Set(u"ProxyPort", u"8080");
            m_port.m_messages.clear();
            KProxyDialog dialog(m_configuration);
            dialog.Start(m_port);
            m_port.Type(dialog, KProxyDialog::HOST, "proxy.local");
            m_port.Type(dialog, KProxyDialog::PORT, port);
            m_port.Press(dialog, DS::DS_IDOK);
            EXPECT_EQ(accepted, dialog.IsEnded()) << port;
            if (accepted)
            {
                EXPECT_EQ(port, Value(u"ProxyPort"));
                EXPECT_EQ("proxy.local", Value(u"ProxyHost"));
                continue;
            }
            ASSERT_EQ(1u, m_port.m_messages.size()) << port;
            EXPECT_EQ(std::string("Invalid proxy port: ") + port + ". The port must be a number from 1 to 65535.",
                      m_port.m_messages[0].m_text);
            EXPECT_EQ("8080", Value(u"ProxyPort")) << port;
            EXPECT_EQ("old", Value(u"ProxyHost")) << port;
        }
    }
}
