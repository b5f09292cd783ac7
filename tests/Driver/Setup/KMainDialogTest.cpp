#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/SharedSingletonManager.h"
#include "Driver/Core/KDriver.h"
#include "Driver/KevraAPI/Authentication/TestBrowser.h"
#include "Driver/Setup/DSTestResultDialog.h"
#include "Driver/Setup/FakeDialogPort.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KMainDialog.h"
#include "DriverSupport/Core/DSSslSettings.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"
#include "TestSupport/TempDir.h"

#include "Emulator/Emulator.h"
#include <gtest/gtest.h>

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

        static std::string Value(const KDSNConfiguration& in_configuration, const char16_t* in_key)
        {
            return in_configuration.GetValue(drovo_wstring(in_key)).GetAsUTF8();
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
        // A prompt stores nothing, so it does not ask how stored secrets are protected.
        EXPECT_FALSE(dialog->Control(D::ENCRYPT).m_visible);
        EXPECT_FALSE(dialog->Control(D::ENCRYPT_LABEL).m_visible);
        EXPECT_FALSE(dialog->Control(DS::DS_IDOK).m_enabled);
        m_port.Type(*dialog, D::REFRESH_TOKEN, "tok");
        EXPECT_TRUE(dialog->Control(DS::DS_IDOK).m_enabled);
        m_port.Press(*dialog, DS::DS_IDOK);
        EXPECT_TRUE(dialog->IsEnded());
        EXPECT_EQ("tok", Secret(*configuration, u"RefreshToken"));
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
        EXPECT_EQ("a", configuration->GetDSN().GetAsUTF8());
        EXPECT_EQ("old", configuration->GetDescription().GetAsUTF8());
        EXPECT_FALSE(configuration->HasKey(drovo_wstring(u"RefreshToken_Enc")));

        // Test with the same name runs no test.
        m_port.Press(*dialog, D::TEST);
        EXPECT_EQ(2u, m_port.m_messages.size());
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
        EXPECT_EQ(Drovo::DriverSupport::DefaultTrustedCertsFile(), dialog->Control(D::TRUSTED_CERTS).m_text);
        m_port.Check(*dialog, D::SYSTEM_TRUST_STORE, true);
        EXPECT_FALSE(dialog->Control(D::TRUSTED_CERTS).m_enabled);
        EXPECT_FALSE(dialog->Control(D::TRUSTED_CERTS_BROWSE).m_enabled);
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
        std::unique_ptr<KDSNConfiguration> ServiceConfiguration(std::initializer_list<std::u16string> in_pairs)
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
            auto configuration = std::make_unique<KDSNConfiguration>(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2,
                                                                     true, &m_installer);
            configuration->Load(drovo_wstring(text));
            return configuration;
        }

        // A data source that signs in with the emulator's service account.
        std::unique_ptr<KDSNConfiguration> ServiceAccountConfiguration()
        {
            const auto text = [](const std::string& in_text)
            { return drovo_wstring::CreateFromUTF8(in_text).GetAsPlatformWString(); };
            return ServiceConfiguration({u"DSN=a", u"Catalog=demo-project", u"OAuthMechanism=0",
                                         u"Email=" + text(Service().Settings().serviceAccountEmail),
                                         u"KeyFilePath=" + text(Service().Settings().serviceAccountKeyFile.string())});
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
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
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
        dialog->Command(D::DATASET, DS::DS_CBN_DROPDOWN, m_port);
        ASSERT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
        const std::vector<std::string>& datasets = dialog->Control(D::DATASET).m_items;
        EXPECT_NE(datasets.end(), std::find(datasets.begin(), datasets.end(), "demo"));

        // Refused credentials: the error shows and the list stays as it was.
        m_port.Select(*dialog, D::MECHANISM, D::USER_AUTHENTICATION);
        m_port.Type(*dialog, D::REFRESH_TOKEN, "refused-token");
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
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
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
        ASSERT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
        EXPECT_FALSE(dialog->Control(D::CATALOG).m_items.empty());
        EXPECT_EQ("demo-project", dialog->Control(D::CATALOG).m_text);
        EXPECT_EQ("typed_dataset", dialog->Control(D::DATASET).m_text);
        EXPECT_TRUE(dialog->Control(DS::DS_IDOK).m_enabled);

        // A picked item is still the choice after another fetch that holds it.
        m_port.Select(*dialog, D::CATALOG, 0);
        const std::string picked = dialog->Control(D::CATALOG).m_text;
        m_port.Select(*dialog, D::MECHANISM, D::SERVICE_AUTHENTICATION);
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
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
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
        dialog->Command(D::DATASET, DS::DS_CBN_DROPDOWN, m_port);
        ASSERT_TRUE(m_port.m_messages.empty()) << m_port.m_messages[0].m_text;
        EXPECT_TRUE(dialog->Control(D::CATALOG).m_items.empty());
        EXPECT_EQ("No projects are visible to these credentials.", dialog->Control(D::CATALOG).m_emptyListText);
        EXPECT_TRUE(dialog->Control(D::DATASET).m_items.empty());
        EXPECT_EQ("No datasets are in this project.", dialog->Control(D::DATASET).m_emptyListText);

        // Refused credentials: the box shows the error and the list a line that says it failed.
        m_port.Select(*dialog, D::MECHANISM, D::USER_AUTHENTICATION);
        m_port.Type(*dialog, D::REFRESH_TOKEN, "refused-token");
        dialog->Command(D::CATALOG, DS::DS_CBN_DROPDOWN, m_port);
        EXPECT_EQ(1u, m_port.m_messages.size());
        EXPECT_EQ("The projects could not be listed.", dialog->Control(D::CATALOG).m_emptyListText);
        EXPECT_EQ("project-without-datasets", dialog->Control(D::CATALOG).m_text);
    }
}
