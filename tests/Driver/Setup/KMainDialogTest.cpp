#include "Driver/Setup/KMainDialog.h"
#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Core/SharedSingletonManager.h"
#include "Driver/Core/KDriver.h"
#include "Driver/KevraAPI/Authentication/TestBrowser.h"
#include "Driver/Setup/DSTestResultDialog.h"
#include "Driver/Setup/FakeDialogPort.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KAdvancedDialog.h"
#include "Driver/Setup/KProxyDialog.h"
#include "Driver/Utils/KFilePaths.h"
#include "DriverSupport/Core/DSSslSettings.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"
#include "TestSupport/LineLogger.h"
#include "TestSupport/MachineKey.h"
#include "TestSupport/SilentListener.h"
#include "TestSupport/TempDir.h"

#include "Emulator/Emulator.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
    using Drovo::Kevra::KDSNConfiguration;
    using Drovo::Kevra::KMainDialog;
    using Drovo::Support::drovo_wstring;
    namespace DS = Drovo::DriverSupport;
    using D = KMainDialog;

    class KMainDialogTest : public ::testing::Test
    {
    protected:
        KMainDialogTest() : m_installer(m_folder.Path("driver.ini"))
        {
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
        }

        std::unique_ptr<KDSNConfiguration> Configuration(std::int32_t in_type,
                                                         std::initializer_list<std::u16string> in_pairs)
        {
            auto configuration = std::make_unique<KDSNConfiguration>(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr,
                                                                     in_type, true, &m_installer);
            configuration->Load(DrovoTest::Attributes(in_pairs));
            return configuration;
        }

        std::unique_ptr<KMainDialog> Open(KDSNConfiguration& io_configuration)
        {
            auto dialog = std::make_unique<KMainDialog>(io_configuration);
            dialog->Start(m_port);
            return dialog;
        }

        // A window over io_configuration, a new entry that OK saves, started with a name, a key file
        // and a catalog typed, all beyond ASCII.
        std::unique_ptr<KMainDialog> OpenWithANewEntryTyped(KDSNConfiguration& io_configuration)
        {
            auto dialog = std::make_unique<KMainDialog>(io_configuration);
            dialog->SetSaveAction([&io_configuration] { io_configuration.Save(); });
            dialog->Start(m_port);
            m_port.Type(*dialog, D::DSN, "Entrepôt");
            m_port.Type(*dialog, D::KEY_FILE, "/clés/compte.json");
            m_port.Type(*dialog, D::CATALOG, "ventes-été");
            return dialog;
        }

        static std::string Value(const KDSNConfiguration& in_configuration, const char16_t* in_key)
        {
            return in_configuration.GetValue(drovo_wstring(in_key)).GetAsUTF8();
        }

        // The stored entry in_name, opened in in_dialog: a catalog typed and OK pressed, which the save
        // refuses. The window stays open with one message (returned), the typing is kept and neither
        // the entry nor the configuration changed.
        std::string TypeACatalogAndPressRefusedOk(KMainDialog& io_dialog, KDSNConfiguration& io_configuration,
                                                  const std::u16string& in_name)
        {
            const DrovoTest::FakeInstaller::Section stored = m_installer.m_sections[in_name];
            io_dialog.SetSaveAction([&io_configuration] { io_configuration.Save(); });
            io_dialog.Start(m_port);
            m_port.Type(io_dialog, D::CATALOG, "ventes-été");
            m_port.Press(io_dialog, DS::DS_IDOK);

            EXPECT_FALSE(io_dialog.IsEnded());
            EXPECT_EQ(1u, m_port.m_messages.size());
            EXPECT_EQ("ventes-été", io_dialog.Control(D::CATALOG).m_text);
            EXPECT_EQ(stored, m_installer.m_sections[in_name]);
            EXPECT_EQ("ancien-projet", Value(io_configuration, u"Catalog"));
            return m_port.m_messages.empty() ? std::string() : m_port.m_messages.back().m_text;
        }

        // The file a connection trusts without a choice, as the dialog hints it: resolved, since a
        // connection refuses a path through a link (OpenSSL's default file is one on Debian).
        static std::string ResolvedDefaultTrustFile()
        {
            const std::string file = Drovo::DriverSupport::DefaultTrustedCertsFile();
            std::error_code error;
            const std::filesystem::path resolved = std::filesystem::canonical(file, error);
            return error ? file : resolved.string();
        }

        static std::string Secret(KDSNConfiguration& io_configuration, const char16_t* in_key)
        {
            drovo_wstring value;
            io_configuration.GetDecryptedValue(drovo_wstring(in_key), value, drovo_wstring(u"<none>"));
            return value.GetAsUTF8();
        }

        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer;
        DrovoTest::FakeDialogPort m_port;
    };

    TEST_F(KMainDialogTest, TheStoredMechanismSelectsItsEntryAndOkWritesItsValue)
    {
        const std::tuple<const char16_t*, std::int32_t, const char*> cases[] = {
            {u"OAuthMechanism=1", D::USER_AUTHENTICATION, "2"},
            {u"OAuthMechanism=2", D::USER_AUTHENTICATION, "2"},
            {u"OAuthMechanism=3", D::SERVICE_AUTHENTICATION, "0"},
            {u"OAuthMechanism=x", D::SERVICE_AUTHENTICATION, "0"},
            {u"OAuthMechanism=4", D::EXTERNAL_AUTHENTICATION, "4"}};
        for (const auto& [pair, index, written] : cases)
        {
            auto configuration =
                Configuration(2, {u"DSN=a", pair, u"Catalog=p", u"RefreshToken=t", u"KeyFilePath=/k.json"});
            auto dialog = Open(*configuration);
            EXPECT_EQ(index, dialog->Control(D::MECHANISM).m_selected) << drovo_wstring(pair).GetAsUTF8();
            EXPECT_EQ("User Authentication", dialog->Control(D::MECHANISM).m_items[0]);
            m_port.Press(*dialog, DS::DS_IDOK);
            ASSERT_TRUE(dialog->IsEnded());
            EXPECT_EQ(written, Value(*configuration, u"OAuthMechanism"));
        }
    }

    TEST_F(KMainDialogTest, TheControlsOfTheMechanismAreShown)
    {
        auto configuration = Configuration(1, {u"DSN=a", u"OAuthMechanism=2"});
        auto dialog = Open(*configuration);
        EXPECT_TRUE(dialog->Control(D::SIGN_IN).m_visible);
        EXPECT_TRUE(dialog->Control(D::REFRESH_TOKEN).m_visible);
        EXPECT_FALSE(dialog->Control(D::EMAIL).m_visible);
        EXPECT_FALSE(dialog->Control(D::KEY_FILE).m_visible);
        m_port.Select(*dialog, D::MECHANISM, D::EXTERNAL_AUTHENTICATION);
        EXPECT_FALSE(dialog->Control(D::SIGN_IN).m_visible);
        EXPECT_FALSE(dialog->Control(D::EMAIL).m_visible);
        EXPECT_TRUE(dialog->Control(D::KEY_FILE).m_visible);
        EXPECT_EQ("Config File Path:", dialog->Control(D::KEY_FILE_LABEL).m_text);
        m_port.Select(*dialog, D::MECHANISM, D::SERVICE_AUTHENTICATION);
        EXPECT_TRUE(dialog->Control(D::EMAIL).m_visible);
        EXPECT_EQ("Key File Path:", dialog->Control(D::KEY_FILE_LABEL).m_text);
    }

    TEST_F(KMainDialogTest, TheEncryptionChoiceFollowsTheStoredSecrets)
    {
        auto fresh = Configuration(1, {u"DSN=a"});
        EXPECT_EQ(1, Open(*fresh)->Control(D::ENCRYPT).m_selected);
        EXPECT_EQ("For Current User Only", Open(*fresh)->Control(D::ENCRYPT).m_items[1]);
        auto machine = Configuration(2, {u"DSN=a", u"RefreshToken_Enc=ABCDCorvalynOdbc", u"KeyFilePath_Enc="});
        EXPECT_EQ(0, Open(*machine)->Control(D::ENCRYPT).m_selected);
        EXPECT_TRUE(machine->IsEncryptForAllUsers());
    }

    TEST_F(KMainDialogTest, OkNeedsCredentialsACatalogAndAName)
    {
        auto configuration = Configuration(1, {u"OAuthMechanism=0", u"Email=e@x"});
        auto dialog = Open(*configuration);
        EXPECT_TRUE(dialog->Control(D::BRELM_SCOPE).m_checked == false);
        EXPECT_FALSE(dialog->Control(DS::DS_IDOK).m_enabled);
        m_port.Type(*dialog, D::KEY_FILE, "/keys/k.json");
        m_port.Type(*dialog, D::DSN, "named");
        EXPECT_FALSE(dialog->Control(DS::DS_IDOK).m_enabled);
        // A project id typed into the catalog box names the catalog as well as a picked item.
        m_port.Type(*dialog, D::CATALOG, " typed-id ");
        EXPECT_TRUE(dialog->Control(DS::DS_IDOK).m_enabled);
        EXPECT_TRUE(dialog->Control(D::TEST).m_enabled);
        m_port.Type(*dialog, D::CATALOG, "  ");
        EXPECT_FALSE(dialog->Control(DS::DS_IDOK).m_enabled);
        EXPECT_FALSE(dialog->Control(D::TEST).m_enabled);
        m_port.Type(*dialog, D::CATALOG, "typed-id");
        m_port.Press(*dialog, DS::DS_IDOK);
        ASSERT_TRUE(dialog->IsEnded());
        EXPECT_EQ("typed-id", Value(*configuration, u"Catalog"));
        EXPECT_EQ("named", configuration->GetDSN().GetAsUTF8());
        EXPECT_EQ("", Value(*configuration, u"KeyFilePath"));
        EXPECT_EQ("/keys/k.json", Secret(*configuration, u"KeyFilePath"));
    }

    TEST_F(KMainDialogTest, AConnectionPromptNeedsNoNameAndHasNoTestOrLogging)
    {
        auto configuration = std::make_unique<KDSNConfiguration>(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 0,
                                                                 false, &m_installer);
        DS::DSAttributeMap settings{Drovo::Support::CaseInsensitiveKeyLess(0)};
        settings.emplace(drovo_wstring(u"OAuthMechanism"), Drovo::Support::Variant(drovo_wstring(u"2")));
        settings.emplace(drovo_wstring(u"Catalog"), Drovo::Support::Variant(drovo_wstring(u"proj")));
        configuration->Load(settings, true);
        auto dialog = Open(*configuration);
        EXPECT_NE(std::string::npos, dialog->GetCaption().find("Connection Dialog"));
        EXPECT_FALSE(dialog->Control(D::TEST).m_visible);
        EXPECT_FALSE(dialog->Control(D::LOGGING).m_visible);
        EXPECT_FALSE(dialog->Control(D::ADVANCED).m_enabled);
        EXPECT_FALSE(dialog->Control(D::DSN).m_enabled);
        EXPECT_FALSE(dialog->Control(DS::DS_IDOK).m_enabled);
        m_port.Type(*dialog, D::REFRESH_TOKEN, "tok");
        EXPECT_TRUE(dialog->Control(DS::DS_IDOK).m_enabled);
        m_port.Press(*dialog, DS::DS_IDOK);
        EXPECT_TRUE(dialog->IsEnded());
        EXPECT_EQ("tok", Secret(*configuration, u"RefreshToken"));
    }

    TEST_F(KMainDialogTest, ThePromptAsksHowTheSecretsItSealsAreProtected)
    {
        // The prompt seals the key file path and the refresh token into the connection string the
        // application saves: the user chooses their protection there too.
        setenv("DROVO_MACHINE_KEY_FILE", DrovoTest::MakeMachineKey(m_folder.Path("machine.key")).c_str(), 1);
        for (const auto& [mechanism, secret, control] :
             {std::tuple{u"0", u"KeyFilePath_Enc", D::KEY_FILE}, std::tuple{u"2", u"RefreshToken_Enc", D::REFRESH_TOKEN}})
        {
            auto configuration = std::make_unique<KDSNConfiguration>(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr,
                                                                     0, false, &m_installer);
            DS::DSAttributeMap settings{Drovo::Support::CaseInsensitiveKeyLess(0)};
            settings.emplace(drovo_wstring(u"OAuthMechanism"), Drovo::Support::Variant(drovo_wstring(mechanism)));
            settings.emplace(drovo_wstring(u"Catalog"), Drovo::Support::Variant(drovo_wstring(u"proj")));
            configuration->Load(settings, true);
            auto dialog = Open(*configuration);
            EXPECT_TRUE(dialog->Control(D::ENCRYPT).m_visible);
            EXPECT_TRUE(dialog->Control(D::ENCRYPT_LABEL).m_visible);
            EXPECT_TRUE(dialog->Control(D::ENCRYPT).m_enabled);
            ASSERT_EQ(1, dialog->Control(D::ENCRYPT).m_selected);
            m_port.Select(*dialog, D::ENCRYPT, 0);
            m_port.Type(*dialog, control, "/keys/ünïcode key.json");
            m_port.Press(*dialog, DS::DS_IDOK);
            ASSERT_TRUE(dialog->IsEnded()) << (m_port.m_messages.empty() ? "" : m_port.m_messages[0].m_text);
            EXPECT_TRUE(Value(*configuration, secret).ends_with("CorvalynOdbc")) << Value(*configuration, secret);
            // Only sealed: the plain value the application's string would carry is empty.
            const std::u16string plain(secret, std::char_traits<char16_t>::length(secret) - 4);
            EXPECT_EQ("", Value(*configuration, plain.c_str()));
        }
        unsetenv("DROVO_MACHINE_KEY_FILE");
    }

    TEST_F(KMainDialogTest, TheDataSourceSetupAsksHowSecretsAreProtected)
    {
        for (const std::int32_t type : {1, 2})
        {
            auto configuration = Configuration(type, {u"DSN=a"});
            auto dialog = Open(*configuration);
            EXPECT_TRUE(dialog->Control(D::ENCRYPT).m_visible) << type;
            EXPECT_TRUE(dialog->Control(D::ENCRYPT_LABEL).m_visible) << type;
        }
    }

    TEST_F(KMainDialogTest, TheMinimumTlsListFallsBackToTheDefaultForAnUnofferedChoice)
    {
        const std::pair<const char16_t*, std::int32_t> cases[] = {
            {u"Min_TLS=unrestricted", 2}, {u"Min_TLS=2", 2}, {u"Min_TLS=1.0", 0}, {u"Min_TLS=1", 1}};
        for (const auto& [pair, index] : cases)
        {
            auto configuration = Configuration(2, {u"DSN=a", pair});
            auto dialog = Open(*configuration);
            EXPECT_EQ(index, dialog->Control(D::MIN_TLS).m_selected) << drovo_wstring(pair).GetAsUTF8();
        }
    }

    TEST_F(KMainDialogTest, SecretsAreStoredExactlyAsTypedAndOnlyProtected)
    {
        auto configuration = Configuration(2, {u"DSN=a", u"OAuthMechanism=2", u"Catalog=p", u"ClientSecret=cs"});
        auto dialog = Open(*configuration);
        // A trimmed token is another token: blanks typed or pasted around a secret stay.
        m_port.Type(*dialog, D::REFRESH_TOKEN, " tok ");
        m_port.Press(*dialog, DS::DS_IDOK);
        ASSERT_TRUE(dialog->IsEnded());
        EXPECT_EQ("", Value(*configuration, u"RefreshToken"));
        EXPECT_EQ(" tok ", Secret(*configuration, u"RefreshToken"));
        EXPECT_EQ("", Value(*configuration, u"ClientSecret"));
        EXPECT_EQ("cs", Secret(*configuration, u"ClientSecret"));
        EXPECT_FALSE(configuration->HasKey(drovo_wstring(u"ClientId_Enc")));
    }

    TEST_F(KMainDialogTest, AFailedOkShowsTheErrorAndChangesNothing)
    {
        auto configuration = Configuration(1, {u"DSN=a", u"OAuthMechanism=2", u"Catalog=p", u"DESCRIPTION=old"});
        auto dialog = Open(*configuration);
        m_port.Type(*dialog, D::DESCRIPTION, "new");
        m_port.Type(*dialog, D::REFRESH_TOKEN, "tok");
        m_port.Type(*dialog, D::DSN, "bad*name");
        m_port.Press(*dialog, DS::DS_IDOK);
        EXPECT_FALSE(dialog->IsEnded());
        ASSERT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ(0u, m_port.m_messages[0].m_text.find("Data Source Name value cannot contain"));
        EXPECT_EQ(D::DSN, dialog->TakeFocus());
        EXPECT_EQ("a", configuration->GetDSN().GetAsUTF8());
        EXPECT_EQ("old", configuration->GetDescription().GetAsUTF8());
        EXPECT_FALSE(configuration->HasKey(drovo_wstring(u"RefreshToken_Enc")));

        // Test with the same name runs no test.
        m_port.Press(*dialog, D::TEST);
        EXPECT_EQ(2u, m_port.m_messages.size());
        EXPECT_EQ(D::DSN, dialog->TakeFocus());
        EXPECT_TRUE(m_port.m_children.empty());
    }

    TEST_F(KMainDialogTest, ASecretThatCannotBeProtectedLeavesEveryValueAsItWas)
    {
        // The name and description stored before the failing secret were once kept.
        auto configuration = Configuration(1, {u"DSN=a", u"OAuthMechanism=2", u"Catalog=p", u"DESCRIPTION=old"});
        auto dialog = Open(*configuration);
        m_port.Type(*dialog, D::DSN, "renamed");
        m_port.Type(*dialog, D::DESCRIPTION, "new");
        m_port.Type(*dialog, D::REFRESH_TOKEN, "tok");
        setenv("XDG_CONFIG_HOME", m_folder.Write("not-a-folder", "x").c_str(), 1);
        m_port.Press(*dialog, DS::DS_IDOK);
        EXPECT_FALSE(dialog->IsEnded());
        ASSERT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ("a", configuration->GetDSN().GetAsUTF8());
        EXPECT_EQ("old", configuration->GetDescription().GetAsUTF8());
        EXPECT_FALSE(configuration->HasKey(drovo_wstring(u"RefreshToken_Enc")));
    }

    TEST_F(KMainDialogTest, TheButtonsOpenTheirDialogsOnTheConfiguration)
    {
        auto configuration = Configuration(2, {u"DSN=a", u"Catalog=p", u"OAuthMechanism=2", u"RefreshToken=t"});
        auto dialog = Open(*configuration);
        m_port.m_childScripts.push_back([](DS::IDSDialog& io_proxy, DrovoTest::FakeDialogPort& io_port)
                                        {
                                            io_port.Check(io_proxy, 1016, true);
                                            io_port.Type(io_proxy, 1018, "proxy");
                                            io_port.Type(io_proxy, 1019, "3128");
                                            io_port.Press(io_proxy, DS::DS_IDOK);
                                        });
        m_port.Press(*dialog, D::PROXY);
        m_port.Press(*dialog, D::ADVANCED);
        m_port.Press(*dialog, D::LOGGING);
        EXPECT_EQ((std::vector<std::int32_t>{103, 102, 9109}), m_port.m_children);
        EXPECT_EQ("proxy", Value(*configuration, u"ProxyHost"));

        const std::unique_ptr<Drovo::Kevra::KConnectionSettings> settings = dialog->GetKevraSettings();
        ASSERT_NE(nullptr, settings->m_proxy);
        EXPECT_EQ(3128, settings->m_proxy->GetPort());
        // A port that does not read is reported rather than replaced by an arbitrary one.
        configuration->SetValue(drovo_wstring(u"ProxyPort"), drovo_wstring(u"3128/"));
        EXPECT_THROW(dialog->GetKevraSettings(), Drovo::Support::ErrorException);
        // So is a host written with credentials, as the connection would refuse it.
        configuration->SetValue(drovo_wstring(u"ProxyPort"), drovo_wstring(u"3128"));
        configuration->SetValue(drovo_wstring(u"ProxyHost"), drovo_wstring(u"http://bob:s3cret@proxy"));
        EXPECT_THROW(dialog->GetKevraSettings(), Drovo::Support::ErrorException);
    }

    TEST_F(KMainDialogTest, BrowsingFillsTheKeyFileAndTheTrustedCertificates)
    {
        auto configuration = Configuration(2, {u"DSN=a", u"OAuthMechanism=0"});
        auto dialog = Open(*configuration);
        m_port.m_files = {std::string("/keys/a.json"), std::nullopt};
        m_port.Press(*dialog, D::KEY_FILE_BROWSE);
        m_port.Press(*dialog, D::TRUSTED_CERTS_BROWSE);
        EXPECT_EQ("/keys/a.json", dialog->Control(D::KEY_FILE).m_text);
        EXPECT_EQ("JSON (.json)|*.json", m_port.m_picks[0].m_filter);
        EXPECT_EQ("PEM(*.pem)|*.pem", m_port.m_picks[1].m_filter);
        // A cancelled pick leaves the field empty; the default shows only as its hint.
        EXPECT_EQ("", dialog->Control(D::TRUSTED_CERTS).m_text);
        EXPECT_EQ(ResolvedDefaultTrustFile(), dialog->Control(D::TRUSTED_CERTS).m_placeholder);
        m_port.Check(*dialog, D::SYSTEM_TRUST_STORE, true);
        EXPECT_FALSE(dialog->Control(D::TRUSTED_CERTS).m_enabled);
        EXPECT_FALSE(dialog->Control(D::TRUSTED_CERTS_BROWSE).m_enabled);
    }

    TEST_F(KMainDialogTest, TheTrustFileIsStoredOnlyWhenChosenAndTheDefaultIsOnlyAHint)
    {
        const std::string hint = ResolvedDefaultTrustFile();
        EXPECT_FALSE(std::filesystem::is_symlink(hint)) << hint;
        // A new data source saved without a choice gets no trust file: the default stays a hint.
        auto fresh = Configuration(1, {u"DSN=fresh", u"OAuthMechanism=0", u"Catalog=p", u"Email=a@b.c",
                                       u"KeyFilePath=/k.json"});
        auto added = Open(*fresh);
        EXPECT_EQ("", added->Control(D::TRUSTED_CERTS).m_text);
        EXPECT_EQ(hint, added->Control(D::TRUSTED_CERTS).m_placeholder);
        m_port.Press(*added, DS::DS_IDOK);
        ASSERT_TRUE(added->IsEnded());
        EXPECT_FALSE(fresh->HasKey(drovo_wstring(u"TrustedCerts")));

        // A chosen file is kept; clearing it stores an empty value, so the old file goes.
        auto chosen = Configuration(2, {u"DSN=chosen", u"OAuthMechanism=0", u"Catalog=p", u"Email=a@b.c",
                                        u"KeyFilePath=/k.json", u"TrustedCerts=/certs/ca.pem"});
        auto kept = Open(*chosen);
        EXPECT_EQ("/certs/ca.pem", kept->Control(D::TRUSTED_CERTS).m_text);
        m_port.Press(*kept, DS::DS_IDOK);
        EXPECT_EQ("/certs/ca.pem", Value(*chosen, u"TrustedCerts"));
        auto cleared = Open(*chosen);
        m_port.Type(*cleared, D::TRUSTED_CERTS, "");
        m_port.Press(*cleared, DS::DS_IDOK);
        ASSERT_TRUE(cleared->IsEnded());
        EXPECT_TRUE(chosen->HasKey(drovo_wstring(u"TrustedCerts")));
        EXPECT_EQ("", Value(*chosen, u"TrustedCerts"));
    }

    TEST_F(KMainDialogTest, ANewDataSourceReplacesAnExistingOneOnlyWhenTheUserSaysSo)
    {
        // The stored entry the dialog's add would rewrite.
        m_installer.WriteDSNToIni(u"Keep", u"Corvalyn ODBC Driver");
        m_installer.WritePrivateProfileString(u"Keep", u"Description", u"kept");
        m_installer.WritePrivateProfileString(u"Keep", u"Catalog", u"kept-project");
        auto configuration = Configuration(1, {u"OAuthMechanism=0", u"Email=e@x"});
        auto dialog = Open(*configuration);
        m_port.Type(*dialog, D::KEY_FILE, "/keys/k.json");
        m_port.Type(*dialog, D::CATALOG, "new-project");
        m_port.Type(*dialog, D::DSN, "Keep");

        // No: the entry stays as it is, and the dialog stays open for another name.
        m_port.m_answers = {false};
        m_port.Press(*dialog, DS::DS_IDOK);
        ASSERT_EQ(1u, m_port.m_questions.size());
        EXPECT_EQ("A data source named Keep exists. Replace it?", m_port.m_questions[0].m_text);
        EXPECT_FALSE(dialog->IsEnded());
        EXPECT_TRUE(dialog->Control(D::DSN).m_enabled);
        EXPECT_EQ("", configuration->GetDSN().GetAsUTF8());
        EXPECT_EQ("", Value(*configuration, u"Catalog"));

        // Another name that no data source has: no question.
        m_port.Type(*dialog, D::DSN, "Fresh");
        m_port.Press(*dialog, DS::DS_IDOK);
        EXPECT_EQ(1u, m_port.m_questions.size());
        ASSERT_TRUE(dialog->IsEnded());
        EXPECT_EQ("Fresh", configuration->GetDSN().GetAsUTF8());

        // Yes: the add goes on under the name.
        auto again = Configuration(1, {u"OAuthMechanism=0", u"Email=e@x"});
        auto second = Open(*again);
        m_port.Type(*second, D::KEY_FILE, "/keys/k.json");
        m_port.Type(*second, D::CATALOG, "new-project");
        m_port.Type(*second, D::DSN, "Keep");
        m_port.m_answers = {true};
        m_port.Press(*second, DS::DS_IDOK);
        EXPECT_EQ(2u, m_port.m_questions.size());
        ASSERT_TRUE(second->IsEnded());
        EXPECT_EQ("Keep", again->GetDSN().GetAsUTF8());

        // An existing data source edited under its own name is not a replacement.
        auto existing = Configuration(2, {u"DSN=Keep"});
        auto edit = Open(*existing);
        m_port.Type(*edit, D::KEY_FILE, "/keys/k.json");
        m_port.Press(*edit, DS::DS_IDOK);
        EXPECT_TRUE(edit->IsEnded());
        EXPECT_EQ(2u, m_port.m_questions.size());
    }

    TEST_F(KMainDialogTest, ACatalogIsStoredAsTypedAndAPickedRowAsItsProjectId)
    {
        // Typed text, blanks and all; a stored name shown as the list's only row is not a fetched row.
        const std::pair<const char*, const char*> typed[] = {
            {"Demo Project", "Demo Project"}, {" Demo Project ", "Demo Project"}, {"demo-project", "demo-project"},
            {"Ünïcode Prøject", "Ünïcode Prøject"}};
        for (const auto& [text, stored] : typed)
        {
            auto configuration = Configuration(2, {u"DSN=a", u"OAuthMechanism=0", u"KeyFilePath=/k.json"});
            auto dialog = Open(*configuration);
            m_port.Type(*dialog, D::CATALOG, text);
            m_port.Press(*dialog, DS::DS_IDOK);
            ASSERT_TRUE(dialog->IsEnded()) << text;
            EXPECT_EQ(stored, Value(*configuration, u"Catalog")) << text;
        }
        auto kept = Configuration(2, {u"DSN=a", u"OAuthMechanism=0", u"KeyFilePath=/k.json", u"Catalog=Demo Project"});
        auto reopened = Open(*kept);
        m_port.Press(*reopened, DS::DS_IDOK);
        EXPECT_EQ("Demo Project", Value(*kept, u"Catalog"));

        // A row of the fetched list: its friendly name, four blanks and the project id.
        auto configuration = Configuration(2, {u"DSN=a", u"OAuthMechanism=0", u"KeyFilePath=/k.json"});
        auto dialog = Open(*configuration);
        dialog->Control(D::CATALOG).m_items = {"Demo Project    demo-project", "Other    other-project"};
        m_port.Select(*dialog, D::CATALOG, 0);
        m_port.Press(*dialog, DS::DS_IDOK);
        ASSERT_TRUE(dialog->IsEnded());
        EXPECT_EQ("demo-project", Value(*configuration, u"Catalog"));
    }

    bool MainDialogMessageNames(const std::string& in_message, std::initializer_list<const char*> in_texts)
    {
        return std::all_of(in_texts.begin(), in_texts.end(),
                           [&in_message](const char* in_text)
                           { return std::string::npos != in_message.find(in_text); });
    }

    // The data-store driver while it lives, as the setup entry starts it for a request: the dialog's
    // messages then name what they report (their texts are beside the driver library, not here).
    class MainDialogDriverScope
    {
    public:
        MainDialogDriverScope()
        {
            static Drovo::Kevra::KDriverFactory s_factory;
            Drovo::DSI::DSIDriverFactory::SetFactory(&s_factory);
            Drovo::DSI::SharedSingletonManager::Initialize(std::int32_t{2});
        }
        ~MainDialogDriverScope() { Drovo::DSI::SharedSingletonManager::Uninitialize(); }
        MainDialogDriverScope(const MainDialogDriverScope&) = delete;
        MainDialogDriverScope& operator=(const MainDialogDriverScope&) = delete;
    };

    TEST_F(KMainDialogTest, AnEntryValueTheSaveRefusesIsShownInTheWindowOnItsFieldAndTheTypingIsKept)
    {
        // Another tool wrote a tab into the description. Before, the save refused that untouched
        // value, and no change of the entry could be saved; a value the save leaves as it stood is
        // now kept as it stands, and only what is typed is judged.
        m_installer.m_sections[u"Rapports"] = {{u"Driver", u"Corvalyn ODBC Driver"},
                                               {u"Description", u"Rapports d'été\tEU"},
                                               {u"Catalog", u"ancien-projet"},
                                               {u"OAuthMechanism", u"0"},
                                               {u"KeyFilePath", u"/clés/compte.json"}};
        const MainDialogDriverScope driver;
        {
            auto configuration = Configuration(2, {u"DSN=Rapports"});
            KMainDialog dialog(*configuration);
            dialog.SetSaveAction([&configuration] { configuration->Save(); });
            dialog.Start(m_port);
            m_port.Type(dialog, D::CATALOG, "ventes-été");
            m_port.Press(dialog, DS::DS_IDOK);
            ASSERT_TRUE(dialog.IsEnded()) << (m_port.m_messages.empty() ? "" : m_port.m_messages.back().m_text);
            EXPECT_EQ(u"ventes-été", *m_installer.Value(u"Rapports", u"Catalog"));
            EXPECT_EQ(u"Rapports d'été\tEU", *m_installer.Value(u"Rapports", u"Description"));
        }

        // A tab typed into the description is refused on its field, the window open, the typing kept.
        m_port.m_messages.clear();
        const DrovoTest::FakeInstaller::Section stored = m_installer.m_sections[u"Rapports"];
        auto configuration = Configuration(2, {u"DSN=Rapports"});
        KMainDialog dialog(*configuration);
        dialog.SetSaveAction([&configuration] { configuration->Save(); });
        dialog.Start(m_port);
        m_port.Type(dialog, D::DESCRIPTION, "Rapports d'été\tEU\tFR");
        m_port.Press(dialog, DS::DS_IDOK);
        EXPECT_FALSE(dialog.IsEnded());
        ASSERT_EQ(1u, m_port.m_messages.size());
        EXPECT_TRUE(MainDialogMessageNames(m_port.m_messages.back().m_text, {"Description", "U+0009"}))
            << m_port.m_messages.back().m_text;
        EXPECT_EQ(D::DESCRIPTION, dialog.TakeFocus());
        EXPECT_EQ("Rapports d'été\tEU\tFR", dialog.Control(D::DESCRIPTION).m_text);
        EXPECT_EQ(stored, m_installer.m_sections[u"Rapports"]);

        // Mended in the window: the next OK saves the mended value.
        m_port.Type(dialog, D::DESCRIPTION, "Rapports d'été EU");
        m_port.Press(dialog, DS::DS_IDOK);
        ASSERT_TRUE(dialog.IsEnded()) << m_port.m_messages.back().m_text;
        EXPECT_EQ(1, dialog.GetResult());
        EXPECT_EQ(u"ventes-été", *m_installer.Value(u"Rapports", u"Catalog"));
        EXPECT_EQ(u"Rapports d'été EU", *m_installer.Value(u"Rapports", u"Description"));
        EXPECT_EQ(u"", *m_installer.Value(u"Rapports", u"KeyFilePath"));
        EXPECT_FALSE(m_installer.Value(u"Rapports", u"KeyFilePath_Enc")->empty());
    }

    TEST_F(KMainDialogTest, EveryRefusalAtTheSaveIsShownInTheWindowWhichStaysOpen)
    {
        // Each closed the window at OK; the refusal reached only a caller reading the installer's
        // errors, and a pasted long name was cut to 32 characters and saved under that name.
        const std::string folder = m_folder.Path("odbc.ini-dossier");
        std::filesystem::create_directories(folder);
        const std::string longName = "Sales_Reporting_Warehouse_Production_EU1";
        const MainDialogDriverScope driver;
        struct Case
        {
            const char* m_name;
            std::u16string m_description;
            std::string m_typedName;
            bool m_unwritable;
            std::initializer_list<const char*> m_named;
            std::int32_t m_field;
        };
        const Case cases[] = {
            {"an odbc.ini that is a folder", u"Entrepôt", "Entrepôt", true, {"Is a directory", "odbc.ini-dossier"}, 0},
            {"a line break in a given value",
             u"one\ntwo",
             "Entrepôt",
             false,
             {"Description", "U+000A"},
             D::DESCRIPTION},
            {"a name of 40 bytes",
             u"Entrepôt",
             longName,
             false,
             {"Sales_Reporting_Warehouse_Production_EU1", "40 bytes"},
             D::DSN},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            m_port.m_messages.clear();
            m_installer.m_sections.clear();
            m_installer.m_failWriteDsn = c.m_unwritable;
            m_installer.m_dataSourceFile = c.m_unwritable ? folder : m_folder.Path("odbc.ini");
            auto configuration =
                Configuration(1, {u"Description=" + c.m_description, u"OAuthMechanism=0", u"Email=e@x.example"});
            KMainDialog dialog(*configuration);
            dialog.SetSaveAction([&configuration] { configuration->Save(); });
            dialog.Start(m_port);
            m_port.Type(dialog, D::DSN, c.m_typedName);
            m_port.Type(dialog, D::KEY_FILE, "/clés/compte.json");
            m_port.Type(dialog, D::CATALOG, "ventes-été");
            m_port.Press(dialog, DS::DS_IDOK);

            EXPECT_FALSE(dialog.IsEnded());
            ASSERT_EQ(1u, m_port.m_messages.size());
            EXPECT_EQ("DSN Configuration Error", m_port.m_messages[0].m_caption);
            EXPECT_TRUE(MainDialogMessageNames(m_port.m_messages[0].m_text, c.m_named)) << m_port.m_messages[0].m_text;
            EXPECT_EQ(c.m_field, dialog.TakeFocus());
            // Everything typed is still there, the name whole; nothing is stored.
            EXPECT_EQ(c.m_typedName, dialog.Control(D::DSN).m_text);
            EXPECT_EQ("ventes-été", dialog.Control(D::CATALOG).m_text);
            EXPECT_EQ("/clés/compte.json", dialog.Control(D::KEY_FILE).m_text);
            EXPECT_TRUE(m_installer.m_sections.empty());
            EXPECT_EQ("", configuration->GetDSN().GetAsUTF8());
            EXPECT_EQ("", Value(*configuration, u"Catalog"));
        }
    }

    // Before: OK stored a ProxyHost holding a password in clear in the entry (another tool, or an
    // older driver, had written it). The save refuses it as the connect does: the window stays
    // open with the message, which quotes nothing of the value, and the entry is as it was.
    TEST_F(KMainDialogTest, AProxyHostWithUserInformationIsRefusedAtOkAndTheEntryIsAsItWas)
    {
        m_installer.m_sections[u"Entrepôt"] = {{u"Driver", u"Corvalyn ODBC Driver"},
                                               {u"Catalog", u"ancien-projet"},
                                               {u"OAuthMechanism", u"0"},
                                               {u"KeyFilePath", u"/clés/compte.json"},
                                               {u"ProxyHost", u"http://bob:Mot/dePässe9@proxy.example"},
                                               {u"ProxyPort", u"3128"}};
        const MainDialogDriverScope driver;
        auto configuration = Configuration(2, {u"DSN=Entrepôt"});
        KMainDialog dialog(*configuration);
        const std::string message = TypeACatalogAndPressRefusedOk(dialog, *configuration, u"Entrepôt");
        // The text when the driver's message files are found, else its key.
        EXPECT_TRUE(MainDialogMessageNames(message, {"ProxyHost", "ProxyUid", "ProxyPwd"}) ||
                    MainDialogMessageNames(message, {"DSProxyHostUserInfo"}))
            << message;
        for (const char* secret : {"Mot", "Pässe9", "bob"})
        {
            EXPECT_EQ(std::string::npos, message.find(secret)) << message;
        }
    }

    // A paste of in_count characters, few of them ASCII-only: what a long path or description brings.
    std::string LongFieldPaste(std::size_t in_count)
    {
        const std::u16string pattern = u"Entrepôt-été/données✓";
        std::u16string text;
        while (text.size() < in_count)
        {
            text += pattern[text.size() % pattern.size()];
        }
        return drovo_wstring(text).GetAsUTF8();
    }

    // A text field of a setup dialog: the dialog it is on (opened from the main dialog's button;
    // 0: the main dialog), its control, the setting it edits and whether it is a secret (stored
    // only protected).
    struct LongTextField
    {
        std::int32_t m_opener;
        std::int32_t m_id;
        const char16_t* m_key;
        bool m_secret;
    };

    constexpr LongTextField s_longTextFields[] = {
        {0, D::DESCRIPTION, u"DESCRIPTION", false},
        {0, D::EMAIL, u"Email", false},
        {0, D::KEY_FILE, u"KeyFilePath", true},
        {0, D::REFRESH_TOKEN, u"RefreshToken", true},
        {0, D::TRUSTED_CERTS, u"TrustedCerts", false},
        {0, D::CATALOG, u"Catalog", false},
        {0, D::DATASET, u"DefaultDataset", false},
        {D::PROXY, Drovo::Kevra::KProxyDialog::HOST, u"ProxyHost", false},
        {D::PROXY, Drovo::Kevra::KProxyDialog::USER, u"ProxyUid", false},
        {D::PROXY, Drovo::Kevra::KProxyDialog::PASSWORD, u"ProxyPwd", true},
        {D::ADVANCED, Drovo::Kevra::KAdvancedDialog::DATASET, u"LargeResultsDatasetId", false},
        {D::ADVANCED, Drovo::Kevra::KAdvancedDialog::KMS_KEY, u"KMSKeyName", false},
        {D::ADVANCED, Drovo::Kevra::KAdvancedDialog::SESSION_LOCATION, u"SessionLocation", false},
        {D::ADVANCED, Drovo::Kevra::KAdvancedDialog::ADDITIONAL_PROJECTS, u"AdditionalProjects", false},
        {D::ADVANCED, Drovo::Kevra::KAdvancedDialog::QUERY_PROPERTIES, u"QueryProperties", false},
    };

    TEST_F(KMainDialogTest, NoFieldCutsAPasteAndOnlyTheSaveRefusesWhatARequestWithoutAWindowIsRefused)
    {
        // Description, Key File Path and Trusted Certificate cut what was pasted or loaded at 260
        // characters and saved the rest without a word; the same entry made without a window was
        // stored whole. Every text field of the setup now takes any length, and what odbc.ini
        // cannot hold is refused at OK with the message a request without a window gets.
        const MainDialogDriverScope driver;
        const std::string fits = LongFieldPaste(300);
        const std::string tooLong = LongFieldPaste(1000);
        for (const LongTextField& field : s_longTextFields)
        {
            const std::u16string key(field.m_key);
            const std::u16string mechanism = (D::REFRESH_TOKEN == field.m_id) ? u"2" : u"0";
            // The settings of a data source that saves, the field's own among them when given.
            const auto attributes = [&](const std::string& in_value, bool in_given)
            {
                std::vector<std::u16string> pairs;
                for (const std::u16string& pair :
                     {std::u16string(u"DSN=Longue"), u"OAuthMechanism=" + mechanism,
                      std::u16string(u"Email=e@x.example"), std::u16string(u"KeyFilePath=/clés/c.json"),
                      std::u16string(u"RefreshToken=jeton"), std::u16string(u"Catalog=ventes-été"),
                      std::u16string(u"UseDefaultLargeResultsDataset=0"), std::u16string(u"ProxyHost=proxy.example"),
                      std::u16string(u"ProxyPort=3128")})
                {
                    if (!in_given || !pair.starts_with(key + u"="))
                    {
                        pairs.push_back(pair);
                    }
                }
                if (in_given)
                {
                    pairs.push_back(key + u"=" + drovo_wstring::CreateFromUTF8(in_value).GetAsPlatformWString());
                }
                return DrovoTest::Attributes(std::span<const std::u16string>(pairs));
            };
            // Typed (pasted) into the field, or given by the request and saved untouched.
            for (const bool given : {false, true})
            {
                for (const std::string* value : {&fits, &tooLong})
                {
                    SCOPED_TRACE(drovo_wstring(key).GetAsUTF8() + (given ? " given, " : " typed, ") +
                                 std::to_string(value->size()) + " bytes");
                    // Each case on its own: a failed assertion ends only its case.
                    [&]
                    {
                        m_port.m_messages.clear();
                        m_port.m_childScripts.clear();
                        m_installer.m_sections.clear();
                        auto configuration = std::make_unique<KDSNConfiguration>(drovo_wstring(u"Corvalyn ODBC Driver"),
                                                                                 nullptr, 1, true, &m_installer);
                        configuration->Load(attributes(*value, given));
                        KMainDialog dialog(*configuration);
                        dialog.SetSaveAction([&configuration] { configuration->Save(); });
                        dialog.Start(m_port);
                        if (0 == field.m_opener)
                        {
                            if (given)
                            {
                                EXPECT_EQ(*value, dialog.Control(field.m_id).m_text);
                            }
                            else
                            {
                                m_port.Type(dialog, field.m_id, *value);
                            }
                        }
                        else
                        {
                            const std::string typed = given ? std::string() : *value;
                            m_port.m_childScripts.push_back(
                                [&field, &typed, given, &value](DS::IDSDialog& io_child,
                                                                DrovoTest::FakeDialogPort& io_port)
                                {
                                    if (given)
                                    {
                                        EXPECT_EQ(*value, io_child.Control(field.m_id).m_text);
                                    }
                                    else
                                    {
                                        io_port.Type(io_child, field.m_id, typed);
                                    }
                                    io_port.Press(io_child, DS::DS_IDOK);
                                });
                            m_port.Press(dialog, field.m_opener);
                            ASSERT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
                            ASSERT_TRUE(m_port.m_childScripts.empty());
                        }
                        m_port.Press(dialog, DS::DS_IDOK);

                        // What a request without a window does with the same value.
                        std::string silentRefusal;
                        {
                            DrovoTest::FakeInstaller silentInstaller(m_folder.Path("silent.ini"));
                            KDSNConfiguration silent(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 1, true,
                                                     &silentInstaller);
                            silent.Load(attributes(*value, true));
                            try
                            {
                                silent.Save();
                            }
                            catch (const Drovo::Support::ErrorException& e)
                            {
                                silentRefusal = DS::GetExceptionMessage(e);
                            }
                        }
                        if (silentRefusal.empty())
                        {
                            ASSERT_TRUE(dialog.IsEnded())
                                << (m_port.m_messages.empty() ? "" : m_port.m_messages[0].m_text);
                            if (field.m_secret)
                            {
                                // Stored only protected.
                                EXPECT_EQ(*value, Secret(*configuration, field.m_key));
                                const std::u16string* plain = m_installer.Value(u"Longue", key);
                                EXPECT_TRUE((nullptr == plain) || plain->empty());
                            }
                            else
                            {
                                ASSERT_NE(nullptr, m_installer.Value(u"Longue", key));
                                EXPECT_EQ(*value, drovo_wstring(*m_installer.Value(u"Longue", key)).GetAsUTF8());
                            }
                            return;
                        }
                        // Refused as without a window, by the same message; the window stays open with the
                        // value whole, and nothing is written.
                        EXPECT_EQ(tooLong, *value);
                        EXPECT_FALSE(dialog.IsEnded());
                        ASSERT_EQ(1u, m_port.m_messages.size());
                        EXPECT_EQ(silentRefusal, m_port.m_messages[0].m_text);
                        EXPECT_TRUE(m_installer.m_sections.empty());
                        if (0 == field.m_opener)
                        {
                            EXPECT_EQ(*value, dialog.Control(field.m_id).m_text);
                            EXPECT_EQ(field.m_id, dialog.TakeFocus());
                        }
                    }();
                }
            }
        }
    }

    TEST_F(KMainDialogTest, APromptTakesAFieldOfAnyLengthWhole)
    {
        // The prompt saves nothing: a connection takes a setting of any length, and so does its window.
        const std::string value = LongFieldPaste(1200);
        for (const auto& [id, key] : {std::pair{D::EMAIL, u"Email"}, std::pair{D::KEY_FILE, u"KeyFilePath"},
                                      std::pair{D::TRUSTED_CERTS, u"TrustedCerts"}, std::pair{D::CATALOG, u"Catalog"},
                                      std::pair{D::DATASET, u"DefaultDataset"}})
        {
            SCOPED_TRACE(drovo_wstring(key).GetAsUTF8());
            auto configuration = std::make_unique<KDSNConfiguration>(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr,
                                                                     0, false, &m_installer);
            DS::DSAttributeMap settings{Drovo::Support::CaseInsensitiveKeyLess(0)};
            settings.emplace(drovo_wstring(u"OAuthMechanism"), Drovo::Support::Variant(drovo_wstring(u"0")));
            settings.emplace(drovo_wstring(u"KeyFilePath"), Drovo::Support::Variant(drovo_wstring(u"/k.json")));
            settings.emplace(drovo_wstring(u"Catalog"), Drovo::Support::Variant(drovo_wstring(u"proj")));
            configuration->Load(settings, true);
            auto dialog = Open(*configuration);
            m_port.Type(*dialog, id, value);
            m_port.Press(*dialog, DS::DS_IDOK);
            ASSERT_TRUE(dialog->IsEnded()) << (m_port.m_messages.empty() ? "" : m_port.m_messages[0].m_text);
            EXPECT_EQ(value, (D::KEY_FILE == id) ? Secret(*configuration, key) : Value(*configuration, key));
        }
    }

    TEST_F(KMainDialogTest, AValueStaysUntilTheUserChangesItsOwnField)
    {
        // An ADD whose request passed DefaultDataset=demo: typing a Catalog cleared the dataset, which
        // the user had to type again. The same for a dataset typed or picked, and for both fields
        // after a new sign-in.
        auto configuration =
            Configuration(1, {u"DSN=a", u"OAuthMechanism=0", u"KeyFilePath=/k.json", u"DefaultDataset=démo"});
        auto dialog = Open(*configuration);
        EXPECT_EQ("démo", dialog->Control(D::DATASET).m_text);
        m_port.Type(*dialog, D::CATALOG, "ventes-été");
        EXPECT_EQ("démo", dialog->Control(D::DATASET).m_text);
        // A dataset picked from a fetched list stays too, though the list's rows were another project's.
        dialog->Control(D::DATASET).m_items = {"autre", "démo_2"};
        m_port.Select(*dialog, D::DATASET, 1);
        dialog->Control(D::CATALOG).m_items = {"Ventes    ventes-été", "Autre    autre-projet"};
        m_port.Select(*dialog, D::CATALOG, 1);
        EXPECT_EQ("démo_2", dialog->Control(D::DATASET).m_text);
        EXPECT_TRUE(dialog->Control(D::DATASET).m_items.empty());
        m_port.Press(*dialog, DS::DS_IDOK);
        ASSERT_TRUE(dialog->IsEnded()) << (m_port.m_messages.empty() ? "" : m_port.m_messages[0].m_text);
        EXPECT_EQ("autre-projet", Value(*configuration, u"Catalog"));
        EXPECT_EQ("démo_2", Value(*configuration, u"DefaultDataset"));

        // Changing the mechanism, the trust store or the encryption leaves every field as it was.
        auto other = Configuration(1, {u"DSN=a", u"OAuthMechanism=0", u"KeyFilePath=/k.json", u"Email=e@x.example",
                                       u"Catalog=ventes-été", u"DefaultDataset=démo", u"TrustedCerts=/ca/é.pem"});
        auto again = Open(*other);
        m_port.Select(*again, D::MECHANISM, D::USER_AUTHENTICATION);
        m_port.Select(*again, D::MECHANISM, D::SERVICE_AUTHENTICATION);
        m_port.Check(*again, D::SYSTEM_TRUST_STORE, true);
        m_port.Check(*again, D::SYSTEM_TRUST_STORE, false);
        m_port.Select(*again, D::ENCRYPT, 0);
        for (const auto& [id, text] : {std::pair{D::CATALOG, "ventes-été"}, std::pair{D::DATASET, "démo"},
                                       std::pair{D::KEY_FILE, "/k.json"}, std::pair{D::EMAIL, "e@x.example"},
                                       std::pair{D::TRUSTED_CERTS, "/ca/é.pem"}})
        {
            EXPECT_EQ(text, again->Control(id).m_text) << id;
        }
    }

    TEST_F(KMainDialogTest, ASignInThatBringsNoTokenLeavesTheFieldsAsTheyWere)
    {
        // A sign-in whose browser could not open emptied the refresh token the request passed, and the
        // project and dataset with it.
        auto configuration = Configuration(2, {u"DSN=a", u"OAuthMechanism=2", u"RefreshToken=jeton-donné",
                                               u"Catalog=ventes-été", u"DefaultDataset=démo"});
        auto dialog = Open(*configuration);
        m_port.m_onOpenUrl = [](const std::string&) { return false; };
        m_port.Press(*dialog, D::SIGN_IN);
        ASSERT_EQ(1u, m_port.m_urls.size());
        ASSERT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ("jeton-donné", dialog->Control(D::REFRESH_TOKEN).m_text);
        EXPECT_EQ("ventes-été", dialog->Control(D::CATALOG).m_text);
        EXPECT_EQ("démo", dialog->Control(D::DATASET).m_text);
        m_port.Press(*dialog, DS::DS_IDOK);
        ASSERT_TRUE(dialog->IsEnded()) << m_port.m_messages.back().m_text;
        EXPECT_EQ("jeton-donné", Secret(*configuration, u"RefreshToken"));
    }

    TEST_F(KMainDialogTest, LoggingValuesThatCannotBeWrittenRefuseASystemSaveAndAreToldAfterAUserSave)
    {
        // A system save wrote the entry and then failed without naming the file; a user save closed
        // the window as if the logging values were saved too.
        const std::string settings = m_folder.Path("réglages-dossier");
        std::filesystem::create_directories(settings);
        m_installer.m_settingsFile = settings;
        const MainDialogDriverScope driver;
        for (const std::uint16_t mode : {std::uint16_t{2}, std::uint16_t{1}})
        {
            const bool isSystem = (2 == mode);
            SCOPED_TRACE(isSystem ? "system" : "user");
            m_port.m_messages.clear();
            m_installer.m_sections.clear();
            m_installer.m_configMode = mode;
            auto configuration = Configuration(1, {u"OAuthMechanism=0", u"Email=e@x.example"});
            const auto dialog = OpenWithANewEntryTyped(*configuration);
            // Only a logging value the person changes is written where the driver reads it.
            const std::string logs = m_folder.Path("journaux-é");
            std::filesystem::create_directories(logs);
            m_port.m_childScripts.push_back([logs](DS::IDSDialog& io_logging, DrovoTest::FakeDialogPort& io_port)
                                            {
                                                io_port.Select(io_logging, 8014, 4);
                                                io_port.Type(io_logging, 8013, logs);
                                                io_port.Press(io_logging, DS::DS_IDOK);
                                            });
            m_port.Press(*dialog, D::LOGGING);
            m_port.Press(*dialog, DS::DS_IDOK);

            ASSERT_EQ(1u, m_port.m_messages.size());
            const std::string& text = m_port.m_messages[0].m_text;
            EXPECT_TRUE(MainDialogMessageNames(text, {"Entrepôt", "réglages-dossier", "Is a directory"})) << text;
            EXPECT_EQ(DS::DSMessageKind::Warning, m_port.m_messages[0].m_kind);
            EXPECT_EQ(!isSystem, dialog->IsEnded());
            if (isSystem)
            {
                EXPECT_TRUE(MainDialogMessageNames(text, {"KDriverSettingsNotWritable"}) ||
                            MainDialogMessageNames(text, {"(10721)", "Nothing was saved"}))
                    << text;
                EXPECT_TRUE(m_installer.m_sections.empty());
                // The key that sealing the typed key file made stays whole: another setup may have
                // sealed with it since.
                EXPECT_EQ(32u, std::filesystem::file_size(m_folder.Path("config/drovo/secret.key")));
                EXPECT_EQ("ventes-été", dialog->Control(D::CATALOG).m_text);
            }
            else
            {
                EXPECT_TRUE(MainDialogMessageNames(text, {"KLoggingValuesNotSaved"}) ||
                            MainDialogMessageNames(text, {"(10722)", "was saved, but"}))
                    << text;
                EXPECT_NE(nullptr, m_installer.Value(u"Entrepôt", u"Catalog"));
            }
        }
    }

    // A password line the stored entry holds (a template's PWD) blocks no OK: the entry is saved with
    // its key file sealed, the line kept as it stood, and the window says so before it goes.
    TEST_F(KMainDialogTest, APasswordLineTheEntryHoldsIsKeptAndToldAfterTheSave)
    {
        const MainDialogDriverScope driver;
        m_installer.m_sections[u"a"] = {{u"Driver", u"Corvalyn ODBC Driver"}, {u"Catalog", u"p"},
                                        {u"OAuthMechanism", u"0"},          {u"Email", u"e@x.example"},
                                        {u"KeyFilePath", u"/k/Cl34r.json"}, {u"PWD", u"T3mpl4te"}};
        auto configuration = Configuration(2, {u"DSN=a"});
        KMainDialog dialog(*configuration);
        dialog.SetSaveAction([&configuration] { configuration->Save(); });
        dialog.Start(m_port);
        m_port.Type(dialog, D::CATALOG, "ventes");
        m_port.Press(dialog, DS::DS_IDOK);

        ASSERT_TRUE(dialog.IsEnded()) << (m_port.m_messages.empty() ? "" : m_port.m_messages[0].m_text);
        ASSERT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ(DS::DSMessageKind::Warning, m_port.m_messages[0].m_kind);
        EXPECT_TRUE(MainDialogMessageNames(m_port.m_messages[0].m_text, {"PWD", "in clear"})) << m_port.m_messages[0].m_text;
        EXPECT_EQ(u"T3mpl4te", *m_installer.Value(u"a", u"PWD"));
        EXPECT_EQ(u"ventes", *m_installer.Value(u"a", u"Catalog"));
        EXPECT_EQ(u"", *m_installer.Value(u"a", u"KeyFilePath"));
    }

    TEST_F(KMainDialogTest, OkWithTheLoggingValuesAsShownSavesWithoutTouchingTheDriverWideSettings)
    {
        // Every OK wrote the four logging values: a place the account cannot write refused every
        // system save and warned after every user save, and with no place present OK made the
        // configuration file that then hid the registry from the driver.
        const std::string unwritable = m_folder.Path("réglages-dossier");
        std::filesystem::create_directories(unwritable);
        const std::string absent = m_folder.Path("maison/drovo.ombrixcorvalynodbc.ini");
        std::filesystem::create_directories(m_folder.Path("maison"));
        const MainDialogDriverScope driver;
        const std::pair<const char*, DS::DSDriverSettingsPlace> places[] = {
            {"a folder where the settings file belongs",
             {DS::DSDriverSettingsSource::ConfigurationFile, unwritable, "Driver"}},
            {"neither place present", {DS::DSDriverSettingsSource::Nowhere, absent, "Driver"}}};
        for (const auto& [name, place] : places)
        {
            for (const std::uint16_t mode : {std::uint16_t{2}, std::uint16_t{1}})
            {
                for (const bool openLogging : {false, true})
                {
                    SCOPED_TRACE(std::string(name) + ((2 == mode) ? ", system" : ", user") +
                                 (openLogging ? ", Logging Options confirmed unchanged" : ""));
                    m_port.m_messages.clear();
                    m_installer.m_sections.clear();
                    m_installer.m_configMode = mode;
                    m_installer.m_settingsPlace = place;
                    auto configuration = Configuration(1, {u"OAuthMechanism=0", u"Email=e@x.example"});
                    const auto dialog = OpenWithANewEntryTyped(*configuration);
                    if (openLogging)
                    {
                        m_port.m_childScripts.push_back([](DS::IDSDialog& io_logging, DrovoTest::FakeDialogPort& io_port)
                                                        { io_port.Press(io_logging, DS::DS_IDOK); });
                        m_port.Press(*dialog, D::LOGGING);
                    }
                    m_port.Press(*dialog, DS::DS_IDOK);

                    EXPECT_TRUE(m_port.m_messages.empty())
                        << (m_port.m_messages.empty() ? std::string() : m_port.m_messages[0].m_text);
                    EXPECT_TRUE(dialog->IsEnded());
                    EXPECT_NE(nullptr, m_installer.Value(u"Entrepôt", u"Catalog"));
                    EXPECT_TRUE(std::filesystem::is_empty(unwritable));
                    EXPECT_FALSE(std::filesystem::exists(absent));
                }
            }
        }
    }

    TEST_F(KMainDialogTest, TheTrustedCertificateHintIsAPathAConnectionTakesWhenTyped)
    {
        // OpenSSL's default file is a link: typed as the hint showed it, the connection refused it as
        // not canonical.
        const std::string target = m_folder.Write("autorités/racines.pem", "-----BEGIN CERTIFICATE-----\n");
        const std::string link = m_folder.Path("ssl/cert.pem");
        std::filesystem::create_directories(m_folder.Path("ssl"));
        std::filesystem::create_symlink(target, link);
        const char* saved = std::getenv("SSL_CERT_FILE");
        const std::string previous = (nullptr != saved) ? saved : "";
        setenv("SSL_CERT_FILE", link.c_str(), 1);
        const std::string hint = [this]
        {
            auto configuration = Configuration(1, {u"DSN=a", u"OAuthMechanism=0"});
            return Open(*configuration)->Control(D::TRUSTED_CERTS).m_placeholder;
        }();
        const std::string resolved = Drovo::DriverSupport::DefaultTrustedCertsFile();
        if (nullptr == saved)
        {
            unsetenv("SSL_CERT_FILE");
        }
        else
        {
            setenv("SSL_CERT_FILE", previous.c_str(), 1);
        }
        ASSERT_EQ(link, resolved) << "the default file is not the one SSL_CERT_FILE names";
        EXPECT_EQ(target, hint);
        EXPECT_NO_THROW(Drovo::Kevra::ValidateFilePath(drovo_wstring::CreateFromUTF8(hint)));
    }

    // The dialog against the emulator: the test connection, the browser sign-in and the lists.
    class KMainDialogServiceTest : public KMainDialogTest
    {
    protected:
        static void SetUpTestSuite()
        {
            s_emulator = std::make_unique<DrovoTest::EmulatorLauncher>();
            static Drovo::Kevra::KDriverFactory s_factory;
            Drovo::DSI::DSIDriverFactory::SetFactory(&s_factory);
            Drovo::DSI::SharedSingletonManager::Initialize(std::int32_t{2});
        }

        static void TearDownTestSuite()
        {
            Drovo::DSI::SharedSingletonManager::Uninitialize();
            s_emulator.reset();
        }

        static Drovo::Emulator::Emulator& Service() { return s_emulator->Service(); }

        // The emulator's endpoints and authority as data-source attributes.
        std::unique_ptr<KDSNConfiguration> ServiceConfiguration(std::initializer_list<std::u16string> in_pairs,
                                                                Drovo::Support::ILogger* in_log = nullptr)
        {
            std::vector<std::u16string> pairs(in_pairs);
            const std::string settings = s_emulator->EndpointSettings();
            const std::size_t open = settings.find('{');
            const std::size_t close = settings.find('}');
            pairs.push_back(u"PrivateServiceConnectUris=" +
                            drovo_wstring::CreateFromUTF8(settings.substr(open + 1, close - open - 1)).GetAsPlatformWString());
            pairs.push_back(u"TrustedCerts=" + drovo_wstring::CreateFromUTF8(Service().CaFile().string()).GetAsPlatformWString());
            pairs.push_back(u"ClientId=" + drovo_wstring::CreateFromUTF8(Service().Settings().clientId).GetAsPlatformWString());
            pairs.push_back(u"ClientSecret=" +
                            drovo_wstring::CreateFromUTF8(Service().Settings().clientSecret).GetAsPlatformWString());
            std::u16string text;
            for (const std::u16string& pair : pairs)
            {
                text += pair + u'\0';
            }
            auto configuration = std::make_unique<KDSNConfiguration>(drovo_wstring(u"Corvalyn ODBC Driver"), in_log, 2,
                                                                     true, &m_installer);
            configuration->Load(drovo_wstring(text));
            return configuration;
        }

        // A data source that signs in with the emulator's service account.
        std::unique_ptr<KDSNConfiguration> ServiceAccountConfiguration(Drovo::Support::ILogger* in_log = nullptr)
        {
            const auto text = [](const std::string& in_text)
            { return drovo_wstring::CreateFromUTF8(in_text).GetAsPlatformWString(); };
            return ServiceConfiguration({u"DSN=a", u"Catalog=demo-project", u"OAuthMechanism=0",
                                         u"Email=" + text(Service().Settings().serviceAccountEmail),
                                         u"KeyFilePath=" + text(Service().Settings().serviceAccountKeyFile.string())},
                                        in_log);
        }

        // The setup request returns and releases the process's singletons, as the installer's entry
        // does, while an abandoned work still runs: the work keeps them up.
        static void EndTheSetupRequest()
        {
            Drovo::DSI::SharedSingletonManager::Uninitialize();
            EXPECT_EQ(1, Drovo::DSI::SharedSingletonManager::GetInitCount());
            EXPECT_NE(nullptr, Drovo::DSI::DSIDriverSingleton::GetInstance());
        }

        // The abandoned work's end releases the singletons last; then the suite starts them again.
        static void ReleaseLast(std::shared_ptr<DS::IDSBackgroundWork>& io_work)
        {
            io_work.reset();
            EXPECT_EQ(0, Drovo::DSI::SharedSingletonManager::GetInitCount());
            EXPECT_EQ(nullptr, Drovo::DSI::DSIDriverSingleton::GetInstance());
            EXPECT_TRUE(DS::DSCountedWork::WaitUntilNoneAlive(0));
            Drovo::DSI::SharedSingletonManager::Initialize(std::int32_t{2});
        }

        // The same data source, signing in at a token endpoint that accepts and never answers.
        std::unique_ptr<KDSNConfiguration> SilentSignInConfiguration(const DrovoTest::SilentListener& in_silent,
                                                                     Drovo::Support::ILogger* in_log = nullptr)
        {
            auto configuration = ServiceAccountConfiguration(in_log);
            std::string uris = Value(*configuration, u"PrivateServiceConnectUris");
            const std::size_t at = uris.find("OAUTH2=");
            EXPECT_NE(std::string::npos, at) << uris;
            uris.replace(at, uris.find(',', at) - at, "OAUTH2=" + in_silent.Url());
            configuration->SetValue(drovo_wstring(u"PrivateServiceConnectUris"), drovo_wstring::CreateFromUTF8(uris));
            return configuration;
        }

        static inline std::unique_ptr<DrovoTest::EmulatorLauncher> s_emulator;
    };

    TEST_F(KMainDialogServiceTest, TestConnectsToTheServiceAndShowsTheDriversVersions)
    {
        auto configuration = ServiceAccountConfiguration();
        auto dialog = Open(*configuration);
        std::string result;
        m_port.m_childScripts.push_back([&result](DS::IDSDialog& io_child, DrovoTest::FakeDialogPort&)
                                        { result = io_child.Control(DS::DSTestResultDialog::RESULT).m_text; });
        m_port.Press(*dialog, D::TEST);
        m_port.RunWorks(*dialog);
        ASSERT_EQ((std::vector<std::int32_t>{133}), m_port.m_children);
        EXPECT_EQ(0u, result.find("SUCCESS! \r\n\r\nSuccessfully connected to data source!\r\n\r\nODBC Version: "))
            << result;
        EXPECT_NE(std::string::npos, result.find("\r\nBitness: 64-bit\r\nLocale: ")) << result;
        EXPECT_FALSE(m_port.m_waiting);
        EXPECT_GE(m_port.m_waitCalls, 1);
        // After a test the plain values stay beside the protected ones; an OK blanks them.
        EXPECT_NE("", Value(*configuration, u"KeyFilePath_Enc"));
    }

    TEST_F(KMainDialogServiceTest, AFailedTestShowsTheFailureAndTheMessage)
    {
        auto configuration = ServiceConfiguration(
            {u"DSN=a", u"Catalog=demo-project", u"OAuthMechanism=0", u"Email=nobody@x", u"KeyFilePath=/no/such/key.json"});
        auto dialog = Open(*configuration);
        std::string result;
        m_port.m_childScripts.push_back([&result](DS::IDSDialog& io_child, DrovoTest::FakeDialogPort&)
                                        { result = io_child.Control(DS::DSTestResultDialog::RESULT).m_text; });
        m_port.Press(*dialog, D::TEST);
        m_port.RunWorks(*dialog);
        EXPECT_EQ(0u, result.find("FAILED!\r\n\r\n")) << result;
        EXPECT_GT(result.size(), std::string("FAILED!\r\n\r\n").size());
        EXPECT_EQ(std::string::npos, result.find("ODBC Version"));
    }

    TEST_F(KMainDialogServiceTest, SignInPutsANewRefreshTokenInItsBox)
    {
        auto configuration = ServiceConfiguration({u"DSN=a", u"Catalog=demo-project", u"OAuthMechanism=2"});
        auto dialog = Open(*configuration);
        m_port.Type(*dialog, D::REFRESH_TOKEN, "old-token");
        DrovoTest::TestBrowser browser;
        browser.m_caFile = Service().CaFile().string();
        m_port.m_onOpenUrl = [&browser](const std::string& in_url)
        {
            browser.Open(in_url);
            return true;
        };
        m_port.Press(*dialog, D::SIGN_IN);
        ASSERT_EQ(1u, m_port.m_urls.size()) << (m_port.m_messages.empty() ? "" : m_port.m_messages[0].m_text);
        EXPECT_NE(std::string::npos, m_port.m_urls[0].find("redirect_uri="));
        const std::string token = dialog->Control(D::REFRESH_TOKEN).m_text;
        EXPECT_FALSE(token.empty());
        EXPECT_NE("old-token", token);
        EXPECT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
    }

    TEST_F(KMainDialogServiceTest, TheListsAreFetchedOnceUntilTheMechanismChanges)
    {
        auto configuration = ServiceAccountConfiguration();
        auto dialog = Open(*configuration);
        m_port.DropDown(*dialog, D::CATALOG);
        ASSERT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
        const std::vector<std::string> projects = dialog->Control(D::CATALOG).m_items;
        ASSERT_FALSE(projects.empty());
        EXPECT_TRUE(configuration->IsCatalogsLoaded());
        std::int32_t demo = -1;
        for (std::size_t i = 0; i < projects.size(); ++i)
        {
            if (projects[i].ends_with("    demo-project"))
            {
                demo = static_cast<std::int32_t>(i);
            }
        }
        ASSERT_GE(demo, 0);
        m_port.Select(*dialog, D::CATALOG, demo);
        m_port.DropDown(*dialog, D::DATASET);
        ASSERT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
        const std::vector<std::string>& datasets = dialog->Control(D::DATASET).m_items;
        EXPECT_NE(datasets.end(), std::find(datasets.begin(), datasets.end(), "demo"));

        // Refused credentials: the error shows and the list stays as it was.
        m_port.Select(*dialog, D::MECHANISM, D::USER_AUTHENTICATION);
        m_port.Type(*dialog, D::REFRESH_TOKEN, "refused-token");
        m_port.DropDown(*dialog, D::CATALOG);
        EXPECT_EQ(1u, m_port.m_messages.size());
        EXPECT_FALSE(configuration->IsCatalogsLoaded());
        EXPECT_FALSE(m_port.m_waiting);
    }

    TEST_F(KMainDialogServiceTest, AFetchedListKeepsWhatWasTypedAndSaysWhyItIsEmpty)
    {
        auto configuration = ServiceAccountConfiguration();
        auto dialog = Open(*configuration);
        // Typed before the list was ever opened: the fetch keeps it, and OK takes it.
        m_port.Type(*dialog, D::CATALOG, "demo-project");
        m_port.Type(*dialog, D::DATASET, "typed_dataset");
        m_port.DropDown(*dialog, D::CATALOG);
        ASSERT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
        EXPECT_FALSE(dialog->Control(D::CATALOG).m_items.empty());
        EXPECT_EQ("demo-project", dialog->Control(D::CATALOG).m_text);
        EXPECT_EQ("typed_dataset", dialog->Control(D::DATASET).m_text);
        EXPECT_TRUE(dialog->Control(DS::DS_IDOK).m_enabled);

        // A picked item is still the choice after another fetch that holds it.
        m_port.Select(*dialog, D::CATALOG, 0);
        const std::string picked = dialog->Control(D::CATALOG).m_text;
        m_port.Select(*dialog, D::MECHANISM, D::SERVICE_AUTHENTICATION);
        m_port.DropDown(*dialog, D::CATALOG);
        EXPECT_EQ(0, dialog->Control(D::CATALOG).m_selected);
        EXPECT_EQ(picked, dialog->Control(D::CATALOG).m_text);

        // Listings without entries: the open list says so instead of opening empty.
        using Drovo::Emulator::Fault;
        using Drovo::Emulator::Route;
        Fault noProjects;
        noProjects.status = 200;
        noProjects.body = R"({"kind":"corvalyn#projectList","projects":[],"totalItems":0})";
        Service().AddFault(Route::ProjectsList, noProjects);
        Fault noDatasets;
        noDatasets.status = 200;
        noDatasets.body = R"({"kind":"corvalyn#datasetList","datasets":[]})";
        Service().AddFault(Route::DatasetsList, noDatasets);
        m_port.Type(*dialog, D::CATALOG, "project-without-datasets");
        m_port.Select(*dialog, D::MECHANISM, D::SERVICE_AUTHENTICATION);
        m_port.DropDown(*dialog, D::CATALOG);
        m_port.DropDown(*dialog, D::DATASET);
        ASSERT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
        EXPECT_TRUE(dialog->Control(D::CATALOG).m_items.empty());
        EXPECT_EQ("No projects are visible to these credentials.", dialog->Control(D::CATALOG).m_emptyListText);
        EXPECT_TRUE(dialog->Control(D::DATASET).m_items.empty());
        EXPECT_EQ("No datasets are in this project.", dialog->Control(D::DATASET).m_emptyListText);

        // Refused credentials: the box shows the error and the list a line that says it failed.
        m_port.Select(*dialog, D::MECHANISM, D::USER_AUTHENTICATION);
        m_port.Type(*dialog, D::REFRESH_TOKEN, "refused-token");
        m_port.DropDown(*dialog, D::CATALOG);
        EXPECT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ("The projects could not be listed.", dialog->Control(D::CATALOG).m_emptyListText);
        EXPECT_EQ("project-without-datasets", dialog->Control(D::CATALOG).m_text);
    }

    // Keeps every line a driver thread logs and lets the test wait for one.
    class AwaitedLineLogger : public DrovoTest::LineLogger
    {
    public:
        // True once a line holds the text; false when none did within the bound against a hung test.
        bool Await(const std::string& in_text)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            return m_added.wait_for(lock, std::chrono::seconds(60), [&] { return AnyLineContains(in_text); });
        }

    protected:
        void Add(Drovo::Support::LogLevel in_level, const char* in_function, const std::string& in_text) override
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            LineLogger::Add(in_level, in_function, in_text);
            m_added.notify_all();
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_added;
    };

    TEST_F(KMainDialogServiceTest, AListingWaitsOffTheDialogsThreadAndCancelStopsItsTransfer)
    {
        // The service's listing endpoint accepts and never answers; the sign-in goes to the emulator.
        DrovoTest::SilentListener silent;
        ASSERT_TRUE(silent.IsListening());
        AwaitedLineLogger log;
        auto configuration = ServiceAccountConfiguration(&log);
        std::string uris = Value(*configuration, u"PrivateServiceConnectUris");
        const std::size_t at = uris.find("CORVALYN=");
        ASSERT_NE(std::string::npos, at) << uris;
        uris.replace(at, uris.find(',', at) - at, "CORVALYN=" + silent.Url());
        configuration->SetValue(drovo_wstring(u"PrivateServiceConnectUris"), drovo_wstring::CreateFromUTF8(uris));
        auto dialog = Open(*configuration);

        // The drop-down returns at once: the dialog waits, with the wait cursor, for one listing.
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
        EXPECT_TRUE(dialog->IsBusy());
        EXPECT_TRUE(m_port.m_waiting);
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
        ASSERT_EQ(1u, m_port.m_works.size());
        const std::shared_ptr<DS::IDSBackgroundWork> work = m_port.m_works.front();
        m_port.m_works.clear();
        std::thread runner([work] { work->Run(); });
        ASSERT_TRUE(log.Await("Sending request to " + silent.Url())) << "the listing never went out";

        // Cancel: the dialog ends at once, and the listing's transfer stops without the service.
        m_port.Press(*dialog, DS::DS_IDCANCEL);
        EXPECT_TRUE(dialog->IsEnded());
        EXPECT_EQ(0, dialog->GetResult());
        EXPECT_FALSE(dialog->IsBusy());
        EXPECT_FALSE(m_port.m_waiting);
        runner.join();
        // Handed back late, the cancelled work changes nothing.
        dialog->WorkDone(work, m_port);
        EXPECT_EQ((std::vector<std::string>{"demo-project"}), dialog->Control(D::CATALOG).m_items);
        EXPECT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
        EXPECT_FALSE(configuration->IsCatalogsLoaded());
    }

    TEST_F(KMainDialogServiceTest, TheUserCancelsTheWaitAndTheDialogGoesOn)
    {
        auto configuration = ServiceAccountConfiguration();
        auto dialog = Open(*configuration);
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
        ASSERT_TRUE(dialog->IsBusy());
        ASSERT_EQ(1u, m_port.m_works.size());
        dialog->CancelWork(m_port);
        EXPECT_FALSE(dialog->IsBusy());
        EXPECT_FALSE(m_port.m_waiting);
        EXPECT_FALSE(dialog->IsEnded());
        // The cancelled listing, run to its end anyway, is not taken.
        m_port.RunWorks(*dialog);
        EXPECT_FALSE(configuration->IsCatalogsLoaded());
        // The next drop-down lists again.
        m_port.DropDown(*dialog, D::CATALOG);
        EXPECT_TRUE(configuration->IsCatalogsLoaded());
        EXPECT_GT(dialog->Control(D::CATALOG).m_items.size(), 1u);
        // A listing for credentials changed meanwhile is cancelled.
        m_port.DropDown(*dialog, D::DATASET);
        m_port.Type(*dialog, D::CATALOG, "other-project");
        dialog->Command(D::DATASET, DS::DS_CBN_DROPDOWN, m_port);
        ASSERT_TRUE(dialog->IsBusy());
        m_port.Select(*dialog, D::MECHANISM, D::SERVICE_AUTHENTICATION);
        EXPECT_FALSE(dialog->IsBusy());
        m_port.RunWorks(*dialog);
        EXPECT_TRUE(dialog->Control(D::DATASET).m_items.empty());
    }

    TEST_F(KMainDialogServiceTest, TheTestWaitsOffTheDialogsThreadAndCancelClosesTheDialog)
    {
        DrovoTest::SilentListener silent;
        ASSERT_TRUE(silent.IsListening());
        const std::int32_t held = Drovo::DSI::SharedSingletonManager::GetInitCount();
        auto configuration = SilentSignInConfiguration(silent);
        auto dialog = Open(*configuration);

        // Test returns at once: the dialog waits, with the wait cursor, for the trial connection.
        m_port.Press(*dialog, D::TEST);
        EXPECT_TRUE(dialog->IsBusy());
        EXPECT_TRUE(m_port.m_waiting);
        ASSERT_EQ(1u, m_port.m_works.size());
        const std::shared_ptr<DS::IDSBackgroundWork> stopped = m_port.m_works.front();
        m_port.m_works.clear();
        std::thread stoppedRunner([stopped] { stopped->Run(); });

        // The user stops the wait (Escape): the dialog goes on, and Test starts a new connection.
        dialog->CancelWork(m_port);
        EXPECT_FALSE(dialog->IsBusy());
        EXPECT_FALSE(m_port.m_waiting);
        EXPECT_FALSE(dialog->IsEnded());
        m_port.Press(*dialog, D::TEST);
        EXPECT_TRUE(dialog->IsBusy());
        ASSERT_EQ(1u, m_port.m_works.size());
        const std::shared_ptr<DS::IDSBackgroundWork> cancelled = m_port.m_works.front();
        m_port.m_works.clear();
        std::thread cancelledRunner([cancelled] { cancelled->Run(); });

        // Cancel ends the dialog at once while both connections still wait; each holds the driver
        // it connects through for as long as it lives.
        m_port.Press(*dialog, DS::DS_IDCANCEL);
        EXPECT_TRUE(dialog->IsEnded());
        EXPECT_EQ(0, dialog->GetResult());
        EXPECT_FALSE(dialog->IsBusy());
        EXPECT_FALSE(m_port.m_waiting);
        EXPECT_EQ(held + 2, Drovo::DSI::SharedSingletonManager::GetInitCount());

        // The service goes: both connections fail, and handed back late neither opens a window.
        silent.Close();
        stoppedRunner.join();
        cancelledRunner.join();
        dialog->WorkDone(stopped, m_port);
        dialog->WorkDone(cancelled, m_port);
        EXPECT_TRUE(m_port.m_children.empty());
        EXPECT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
        dialog.reset();
        configuration.reset();
        EXPECT_EQ(held + 2, Drovo::DSI::SharedSingletonManager::GetInitCount());
    }

    TEST_F(KMainDialogServiceTest, AnAbandonedTestKeepsTheDriverAfterTheSetupRequestEnded)
    {
        DrovoTest::SilentListener silent;
        ASSERT_TRUE(silent.IsListening());
        ASSERT_EQ(1, Drovo::DSI::SharedSingletonManager::GetInitCount());
        auto configuration = SilentSignInConfiguration(silent);
        auto dialog = Open(*configuration);
        m_port.Press(*dialog, D::TEST);
        ASSERT_EQ(1u, m_port.m_works.size());
        std::shared_ptr<DS::IDSBackgroundWork> work = m_port.m_works.front();
        m_port.m_works.clear();
        m_port.Press(*dialog, DS::DS_IDCANCEL);
        ASSERT_TRUE(dialog->IsEnded());
        dialog.reset();
        configuration.reset();

        // The setup request returns while the abandoned connection runs: the connection keeps them.
        std::thread runner([work] { work->Run(); });
        EndTheSetupRequest();
        silent.Close();
        runner.join();
        ReleaseLast(work);
    }

    TEST_F(KMainDialogServiceTest, AnAbandonedListingEndsWithinItsTimeOutAndKeepsTheDriverAfterTheSetupRequestEnded)
    {
        // The listing signed in with a wait of 300 s whatever the data source's Timeout, and held
        // nothing of the process: the setup request ending first deleted the driver under it.
        constexpr std::int32_t TIME_OUT_SECONDS = 3;
        // Room for a busy machine between the sign-in's time-out and the listing's end.
        constexpr auto ROOM = std::chrono::seconds(7);
        DrovoTest::SilentListener silent;
        ASSERT_TRUE(silent.IsListening());
        ASSERT_EQ(1, Drovo::DSI::SharedSingletonManager::GetInitCount());
        AwaitedLineLogger log;
        auto configuration = SilentSignInConfiguration(silent, &log);
        configuration->SetValue(drovo_wstring(u"Timeout"), drovo_wstring::CreateFromUTF8(std::to_string(TIME_OUT_SECONDS)));
        auto dialog = Open(*configuration);
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
        ASSERT_EQ(1u, m_port.m_works.size());
        std::shared_ptr<DS::IDSBackgroundWork> work = m_port.m_works.front();
        m_port.m_works.clear();
        const auto start = std::chrono::steady_clock::now();
        std::promise<void> ran;
        std::future<void> ended = ran.get_future();
        std::thread runner(
            [listing = work.get(), &ran]
            {
                listing->Run();
                ran.set_value();
            });
        ASSERT_TRUE(log.Await("Sending request to " + silent.Url())) << "the sign-in never went out";

        // Escape would only stop the wait; Cancel ends the dialog, and the setup request then
        // returns while the listing still signs in: the listing keeps the singletons.
        m_port.Press(*dialog, DS::DS_IDCANCEL);
        ASSERT_TRUE(dialog->IsEnded());
        dialog.reset();
        configuration.reset();
        EndTheSetupRequest();

        // The service never answers: the sign-in gives up after the data source's time-out.
        const bool endedInTime =
            (std::future_status::ready == ended.wait_for(std::chrono::seconds(TIME_OUT_SECONDS) + ROOM));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(endedInTime) << "the abandoned listing still waits after "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
        EXPECT_GE(elapsed, std::chrono::seconds(TIME_OUT_SECONDS));
        // Else the service goes, so that the test ends.
        silent.Close();
        runner.join();
        ReleaseLast(work);
    }
}
