// The GTK view of the setup dialogs under a virtual X display: each dialog opens on a fixture, its
// screenshot is written as a test artifact, and a script acts through the view's own widgets to
// show that what a user types reaches the model. Without an X server the suite skips with a note.
#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/SharedSingletonManager.h"
#include "Driver/Core/KDriver.h"
#include "Driver/Setup/DSLoggingDialog.h"
#include "Driver/Setup/DSSetupException.h"
#include "Driver/Setup/DSTestResultDialog.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KAdvancedDialog.h"
#include "Driver/Setup/KMainDialog.h"
#include "Driver/Setup/KProxyDialog.h"
#include "Driver/Setup/KSetupView.h"
#include "Driver/Setup/KSetupViewPlugin.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/SetupViewPointer.h"
#include "TestSupport/SilentListener.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/XvfbDisplay.h"

#include "Emulator/Emulator.h"
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <dlfcn.h>

namespace
{
    using Drovo::Kevra::KDSNConfiguration;
    using Drovo::Support::drovo_wstring;
    namespace DS = Drovo::DriverSupport;

    class KSetupViewTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            setenv("KEVRA_SETUP_VIEW", KEVRA_SETUP_VIEW_LIBRARY, 1);
            s_display = std::make_unique<DrovoTest::XvfbDisplay>();
            std::filesystem::create_directories(KEVRA_TEST_ARTIFACTS_DIR);
        }

        static void TearDownTestSuite() { s_display.reset(); }

        void SetUp() override
        {
            ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Xvfb));
            ASSERT_TRUE(s_display->Available()) << "Xvfb did not start: the setup view cannot be tested";
            setenv("XDG_CONFIG_HOME", m_folder.Path("config").c_str(), 1);
            m_stderr = std::make_unique<DrovoTest::CapturedStderr>(m_folder.Path("stderr.txt"));
            ASSERT_TRUE(Drovo::Kevra::IsSetupViewAvailable()) << dlerror();
            void* view = ::dlopen(KEVRA_SETUP_VIEW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(nullptr, view);
            m_script = reinterpret_cast<Drovo::Kevra::KSetupViewScriptFunction>(
                ::dlsym(view, Drovo::Kevra::SETUP_VIEW_SCRIPT));
            ASSERT_NE(nullptr, m_script);
            m_configuration.Load(DrovoTest::Attributes(
                {u"DSN=Fixture", u"DESCRIPTION=A data source", u"Catalog=demo-project", u"OAuthMechanism=0",
                 u"Email=reader@demo-project.iam.example.com", u"KeyFilePath=/keys/reader.json",
                 u"ProxyHost=proxy.example", u"ProxyPort=3128"}));
        }

        void TearDown() override
        {
            if (m_stderr)
            {
                // The view reports to the user in its windows, never on the process's standard error.
                EXPECT_EQ("", m_stderr->Release());
            }
        }

        // Where the controls of the dialog are once it is shown; the dialog is then cancelled.
        DrovoTest::SetupViewScreen ScreenOf(DS::IDSDialog& io_dialog, const std::string& in_name)
        {
            DrovoTest::SetupViewPointer pointer([this](const std::string& in_steps) { m_script(in_steps.c_str()); });
            DrovoTest::SetupViewScreen screen;
            std::thread reader(
                [&]
                {
                    screen = pointer.Where();
                    m_script("press 2\n");
                });
            Run(io_dialog, in_name, "");
            reader.join();
            return screen;
        }

        // Loads a service-account data source of the emulator whose endpoint in_key ("CORVALYN",
        // "OAUTH2") is a listener that accepts and never answers; false when the emulator names no such
        // endpoint.
        static bool LoadFrozenDataSource(KDSNConfiguration& io_configuration, DrovoTest::EmulatorLauncher& io_emulator,
                                         const std::string& in_key, const DrovoTest::SilentListener& in_silent,
                                         std::initializer_list<std::u16string> in_extra = {})
        {
            const std::string settings = io_emulator.EndpointSettings();
            const std::size_t open = settings.find('{');
            std::string uris = settings.substr(open + 1, settings.find('}') - open - 1);
            const std::size_t at = uris.find(in_key + "=");
            if (std::string::npos == at)
            {
                return false;
            }
            uris.replace(at, uris.find(',', at) - at, in_key + "=" + in_silent.Url());
            const auto wide = [](const std::string& in_text)
            { return drovo_wstring::CreateFromUTF8(in_text).GetAsPlatformWString(); };
            std::vector<std::u16string> pairs = {
                u"DSN=Frozen", u"OAuthMechanism=0", u"Email=" + wide(io_emulator.Service().Settings().serviceAccountEmail),
                u"KeyFilePath=" + wide(io_emulator.Service().Settings().serviceAccountKeyFile.string()),
                u"TrustedCerts=" + wide(io_emulator.Service().CaFile().string()), u"PrivateServiceConnectUris=" + wide(uris)};
            pairs.insert(pairs.end(), in_extra.begin(), in_extra.end());
            io_configuration.Load(DrovoTest::Attributes(pairs));
            return true;
        }

        static std::string Artifact(const std::string& in_name)
        {
            return std::string(KEVRA_TEST_ARTIFACTS_DIR) + "/" + in_name + ".png";
        }

        // Runs the dialog under the script; the screenshot comes first.
        std::int32_t Run(DS::IDSDialog& io_dialog, const std::string& in_name, const std::string& in_steps)
        {
            const std::string file = Artifact(in_name);
            std::filesystem::remove(file);
            m_script(("capture " + file + "\n" + in_steps).c_str());
            const std::int32_t result = Drovo::Kevra::RunSetupDialog(io_dialog, nullptr);
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
            EXPECT_GT(std::filesystem::file_size(file), 1000u) << file;
            return result;
        }

        std::string Value(const char16_t* in_key) const
        {
            return m_configuration.GetValue(drovo_wstring(in_key)).GetAsUTF8();
        }

        DrovoTest::TempDir m_folder;
        DrovoTest::FakeInstaller m_installer{m_folder.Path("driver.ini")};
        KDSNConfiguration m_configuration{drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true, &m_installer};
        Drovo::Kevra::KSetupViewScriptFunction m_script = nullptr;
        std::unique_ptr<DrovoTest::CapturedStderr> m_stderr;
        static inline std::unique_ptr<DrovoTest::XvfbDisplay> s_display;
    };

    TEST_F(KSetupViewTest, TheMainDialogOpensAndSavesWhatIsTypedIntoIt)
    {
        Drovo::Kevra::KMainDialog dialog(m_configuration);
        const std::int32_t result = Run(dialog, "main-dialog", "text 1007 Typed in the view\npress 1\n");
        EXPECT_EQ(1, result);
        EXPECT_EQ("Typed in the view", m_configuration.GetDescription().GetAsUTF8());
        EXPECT_EQ("/keys/reader.json", [this]
                  {
                      drovo_wstring value;
                      m_configuration.GetDecryptedValue(drovo_wstring(u"KeyFilePath"), value, drovo_wstring(u""));
                      return value.GetAsUTF8();
                  }());
        EXPECT_EQ("", Value(u"KeyFilePath"));
    }

    TEST_F(KSetupViewTest, TheMainDialogOpensItsChildrenThroughTheView)
    {
        Drovo::Kevra::KMainDialog dialog(m_configuration);
        const std::int32_t result =
            Run(dialog, "main-dialog-children",
                "press 1068\ncapture " + Artifact("proxy-dialog") + "\ntext 1019 8080\npress 1\n"
                "press 1003\ncapture " + Artifact("advanced-dialog") + "\npress 2\n"
                "press 1004\ncapture " + Artifact("logging-dialog") + "\npress 2\n"
                "press 2\n");
        EXPECT_EQ(0, result);
        EXPECT_EQ("8080", Value(u"ProxyPort"));
        for (const char* name : {"proxy-dialog", "advanced-dialog", "logging-dialog"})
        {
            EXPECT_TRUE(std::filesystem::exists(Artifact(name))) << name;
        }
    }

    TEST_F(KSetupViewTest, EachDialogOpensAndCancels)
    {
        Drovo::Kevra::KProxyDialog proxy(m_configuration);
        EXPECT_EQ(0, Run(proxy, "proxy-dialog-alone", "press 2\n"));
        Drovo::Kevra::KAdvancedDialog advanced(m_configuration, false);
        EXPECT_EQ(0, Run(advanced, "advanced-dialog-alone", "press 2\n"));
        DS::DSLoggingDialog logging(m_configuration, true, &Drovo::Kevra::IsSecretKey, &Drovo::Kevra::IsDataSourceKey);
        EXPECT_EQ(0, Run(logging, "logging-dialog-with-export", "press 2\n"));
        // No data-store driver runs in this process: the test reports its failure in the window.
        DS::DSTestResultDialog test(m_configuration);
        EXPECT_EQ(1, Run(test, "test-results-dialog", "press 1\n"));
        EXPECT_EQ(0u, test.Control(DS::DSTestResultDialog::RESULT).m_text.find("FAILED!"));
    }

    TEST_F(KSetupViewTest, AFailedOkShowsItsMessageAndTheDialogStaysOpen)
    {
        Drovo::Kevra::KProxyDialog dialog(m_configuration);
        const std::string message = m_folder.Path("message.txt");
        const std::int32_t result =
            Run(dialog, "proxy-dialog-error", "text 1019 70000\npress 1\nexpect-message " + message + "\npress 2\n");
        EXPECT_EQ(0, result);
        std::ifstream stream(message);
        std::string text;
        std::getline(stream, text);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ("3128", Value(u"ProxyPort"));
    }

    TEST_F(KSetupViewTest, EveryLabelShowsItsWholeText)
    {
        Drovo::Kevra::KMainDialog main(m_configuration);
        Drovo::Kevra::KAdvancedDialog advanced(m_configuration, false);
        Drovo::Kevra::KProxyDialog proxy(m_configuration);
        const std::pair<DS::IDSDialog*, const char*> dialogs[] = {
            {&main, "labels-main"}, {&advanced, "labels-advanced"}, {&proxy, "labels-proxy"}};
        for (const auto& [dialog, name] : dialogs)
        {
            const DrovoTest::SetupViewScreen screen = ScreenOf(*dialog, name);
            ASSERT_TRUE(screen.m_complete) << name;
            for (const auto& [id, box] : screen.m_controls)
            {
                EXPECT_TRUE(box.m_whole) << name << ": the text of control " << id << " is cut";
            }
        }
    }

    TEST_F(KSetupViewTest, TheLoggingOptionsSayWhichFieldOkWaitsFor)
    {
        // OK stayed greyed until a Log Path was typed, with nothing on the window that said why.
        // Typed with the keyboard of the virtual display, which has no key for an accented letter.
        const std::string folder = m_folder.Path("journaux");
        std::filesystem::create_directories(folder);
        m_configuration.SetLogLevel(drovo_wstring(u"0"));
        m_configuration.SetLogPath(drovo_wstring(u""));
        m_configuration.SetLogFileCount(drovo_wstring(u"3"));
        m_configuration.SetLogFileSize(drovo_wstring(u"20"));
        DS::DSLoggingDialog dialog(m_configuration, false, &Drovo::Kevra::IsSecretKey, &Drovo::Kevra::IsDataSourceKey);
        // The line under the Log Path field.
        constexpr int waitingLine = 8021;
        const DrovoTest::SetupViewPointer pointer([this](const std::string& in_steps) { m_script(in_steps.c_str()); });
        std::string failure;
        std::promise<void> ended;
        const std::shared_future<void> closed = ended.get_future().share();
        std::thread person(
            [&]
            {
                failure = [&]() -> std::string
                {
                    DrovoTest::SetupViewScreen screen = pointer.Where();
                    if (!screen.m_complete)
                    {
                        return "the dialog did not show";
                    }
                    if (screen.m_controls[waitingLine].m_visible)
                    {
                        return "a line says OK waits while it is offered";
                    }
                    // LOG_INFO, chosen through the list's widget; the window is kept as it then shows.
                    m_script(("select 8014 4\ncapture " + Artifact("logging-dialog-says-why") + "\n").c_str());
                    screen = pointer.Where();
                    if (screen.m_controls[1].m_sensitive)
                    {
                        return "OK is offered without a Log Path";
                    }
                    if (!screen.m_controls.contains(waitingLine) || !screen.m_controls[waitingLine].m_visible)
                    {
                        return "nothing on the window says why OK is disabled";
                    }
                    if (!screen.m_controls[waitingLine].m_whole)
                    {
                        return "the line that says why is cut";
                    }
                    if (!DrovoTest::SetupViewPointer::Click(screen.m_controls[8013]) ||
                        !DrovoTest::SetupViewPointer::Type(folder))
                    {
                        return "xdotool failed";
                    }
                    screen = pointer.Where();
                    if (screen.m_controls[waitingLine].m_visible)
                    {
                        return "the line stays once the Log Path is typed";
                    }
                    if (!screen.m_controls[1].m_sensitive)
                    {
                        return "OK stays disabled with every field filled in";
                    }
                    DrovoTest::SetupViewPointer::Click(screen.m_controls[1]);
                    // OK closes the dialog; one that stays open (a refusal) is cancelled at once.
                    if (std::future_status::ready != closed.wait_for(std::chrono::seconds(30)))
                    {
                        return "OK did not close the dialog";
                    }
                    return std::string();
                }();
                if (!failure.empty())
                {
                    m_script("press 2\n");
                }
            });
        const std::int32_t result = Run(dialog, "logging-dialog-waiting", "");
        ended.set_value();
        person.join();
        EXPECT_EQ("", failure);
        EXPECT_EQ(1, result);
        EXPECT_EQ("4", m_configuration.GetLogLevel().GetAsUTF8());
        EXPECT_EQ(folder, m_configuration.GetLogPath().GetAsUTF8());
    }

    TEST_F(KSetupViewTest, TheArrowsOfTheProjectAndDatasetListsCanAlwaysBePressed)
    {
        // A new data source: both lists are still empty.
        KDSNConfiguration fresh(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 1, true, &m_installer);
        fresh.Load(DrovoTest::Attributes({u"DSN=Fresh", u"OAuthMechanism=0"}));
        Drovo::Kevra::KMainDialog dialog(fresh);
        DrovoTest::SetupViewScreen screen = ScreenOf(dialog, "main-dialog-empty-lists");
        ASSERT_TRUE(screen.m_complete);
        for (const std::int32_t id : {Drovo::Kevra::KMainDialog::CATALOG, Drovo::Kevra::KMainDialog::DATASET})
        {
            ASSERT_TRUE(screen.m_arrows.contains(id)) << id;
            EXPECT_GT(screen.m_arrows[id].m_width, 0) << id;
            EXPECT_TRUE(screen.m_arrows[id].m_sensitive) << id;
        }
    }

    // What a person did who pressed a control that starts a wait on a silent service, then Cancel.
    struct CancelledWait
    {
        std::int32_t m_result = -1;
        // The works alive as the dialog closed.
        std::int32_t m_alive = 0;
        // What the person could not do; empty when every step was taken.
        std::string m_failure;
    };

    // Runs the dialog while a person clicks in_target (a list's arrow, or else a button) and, while
    // the dialog waits for what that started and its window still answers, Cancel. When a step
    // fails, the silent service is closed, which ends the wait, and in_freeSteps close what is open.
    CancelledWait CancelWhileWaiting(Drovo::Kevra::KMainDialog& io_dialog, std::int32_t in_target, bool in_arrow,
                                     DrovoTest::SilentListener& io_silent, const std::string& in_freeSteps,
                                     Drovo::Kevra::KSetupViewScriptFunction in_script)
    {
        DrovoTest::SetupViewPointer pointer([in_script](const std::string& in_steps) { in_script(in_steps.c_str()); });
        CancelledWait outcome;
        std::thread person(
            [&]
            {
                outcome.m_failure = [&]() -> std::string
                {
                    DrovoTest::SetupViewScreen screen = pointer.Where();
                    const auto& targets = in_arrow ? screen.m_arrows : screen.m_controls;
                    if (!screen.m_complete || !targets.contains(in_target) || !targets.at(in_target).m_sensitive)
                    {
                        return "the dialog did not offer control " + std::to_string(in_target);
                    }
                    DrovoTest::SetupViewPointer::Click(targets.at(in_target));
                    // The wait is under way, and the window still answers.
                    const DrovoTest::SetupViewScreen waiting = pointer.WhereWaiting();
                    if (!waiting.m_complete)
                    {
                        return "the window did not answer during the wait";
                    }
                    if (!waiting.m_rows.empty())
                    {
                        return "a list opened before its content came";
                    }
                    DrovoTest::SetupViewPointer::Click(waiting.m_controls.at(DS::DS_IDCANCEL));
                    return std::string();
                }();
                if (!outcome.m_failure.empty())
                {
                    io_silent.Close();
                    in_script(in_freeSteps.c_str());
                }
            });
        // No screenshot: copies of these tests may run side by side.
        outcome.m_result = Drovo::Kevra::RunSetupDialog(io_dialog, nullptr);
        outcome.m_alive = DS::DSCountedWork::CountAlive();
        person.join();
        return outcome;
    }

    TEST_F(KSetupViewTest, CancelClosesTheDialogWhileAListIsFetchedFromAServiceThatNeverAnswers)
    {
        // The service's listing endpoint accepts and never answers (the sign-in goes to the emulator):
        // the wait would last the data source's whole time-out.
        DrovoTest::SilentListener silent;
        ASSERT_TRUE(silent.IsListening());
        DrovoTest::EmulatorLauncher emulator;
        KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true, &m_installer);
        ASSERT_TRUE(LoadFrozenDataSource(configuration, emulator, "CORVALYN", silent));
        Drovo::Kevra::KMainDialog dialog(configuration);
        const CancelledWait outcome =
            CancelWhileWaiting(dialog, Drovo::Kevra::KMainDialog::CATALOG, true, silent, "press 2\n", m_script);
        EXPECT_EQ("", outcome.m_failure);
        EXPECT_EQ(0, outcome.m_result);
        EXPECT_FALSE(dialog.IsBusy());
        // Cancel stopped the listing's transfer: the work ends and what it held is released while the
        // listener still takes connections.
        EXPECT_TRUE(DS::DSCountedWork::WaitUntilNoneAlive(60000));
        silent.Close();
        EXPECT_FALSE(configuration.IsCatalogsLoaded());
    }

    TEST_F(KSetupViewTest, CancelClosesTheDialogWhileTestWaitsForAServiceThatNeverAnswers)
    {
        // The data-store driver runs in this process for this test only, as the installer's entry
        // starts it for a setup request.
        static Drovo::Kevra::KDriverFactory s_factory;
        Drovo::DSI::DSIDriverFactory::SetFactory(&s_factory);
        Drovo::DSI::SharedSingletonManager::Initialize(std::int32_t{2});
        // The token endpoint accepts and never answers: the trial connection would wait for the
        // data source's whole time-out.
        DrovoTest::SilentListener silent;
        ASSERT_TRUE(silent.IsListening());
        DrovoTest::EmulatorLauncher emulator;
        KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true, &m_installer);
        ASSERT_TRUE(LoadFrozenDataSource(configuration, emulator, "OAUTH2", silent, {u"Catalog=demo-project"}));
        Drovo::Kevra::KMainDialog dialog(configuration);
        // On a failed step the connection fails once the service goes: its result window and the
        // dialog are cancelled.
        const CancelledWait outcome =
            CancelWhileWaiting(dialog, Drovo::Kevra::KMainDialog::TEST, false, silent, "press 2\npress 2\n", m_script);
        EXPECT_EQ("", outcome.m_failure);
        EXPECT_EQ(0, outcome.m_result);
        EXPECT_FALSE(dialog.IsBusy());
        // The dialog closed while the connection still waits for the service.
        EXPECT_EQ(1, outcome.m_alive);
        // The abandoned connection ends once the service goes, and releases what it held.
        silent.Close();
        EXPECT_TRUE(DS::DSCountedWork::WaitUntilNoneAlive(60000));
        Drovo::DSI::SharedSingletonManager::Uninitialize();
        EXPECT_EQ(0, Drovo::DSI::SharedSingletonManager::GetInitCount());
    }

    TEST(KSetupViewWithoutDisplayTest, NoDisplayMeansNoDialogAndTheDesignedError)
    {
        const char* display = std::getenv("DISPLAY");
        const std::string saved = (nullptr != display) ? display : "";
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        EXPECT_FALSE(Drovo::Kevra::IsSetupViewAvailable());
        DrovoTest::TempDir folder;
        DrovoTest::FakeInstaller installer(folder.Path("driver.ini"));
        KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true, &installer);
        Drovo::Kevra::KProxyDialog dialog(configuration);
        try
        {
            Drovo::Kevra::RunSetupDialog(dialog, nullptr);
            ADD_FAILURE() << "a dialog ran without a display";
        }
        catch (const DS::DSSetupException& e)
        {
            EXPECT_EQ(0, e.GetCode());
        }
        EXPECT_FALSE(Drovo::Kevra::GetSetupConnectionPrompt().m_canPrompt());
        if (!saved.empty())
        {
            setenv("DISPLAY", saved.c_str(), 1);
        }
    }
}
