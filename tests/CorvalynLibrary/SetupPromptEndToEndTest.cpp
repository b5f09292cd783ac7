// The connection prompt and the data-source setup through the driver manager under a virtual X
// display: SQLDriverConnect with SQL_DRIVER_COMPLETE and a missing setting shows the main setup
// dialog (the driver library loads its view plug-in), SQLConfigDataSource with a window shows it for
// a new data source; the tests complete it through the view, as a script or with the pointer and
// keyboard of the display, and the connect goes on against the emulator, or the entry is written.
// Nothing may reach the process's standard error meanwhile. Without an X server the suite skips
// with a note.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "Emulator/Wire.h"
#include "TestSupport/ConnectProxy.h"
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/MachineKey.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/SecretSearch.h"
#include "TestSupport/SetupViewPointer.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <dlfcn.h>
#include <sys/resource.h>

namespace
{
    class SetupPromptEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite();
            setenv("XDG_CONFIG_HOME", (s_folder + "/config").c_str(), 1);
            s_display = std::make_unique<DrovoTest::XvfbDisplay>();
        }

        static void TearDownTestSuite()
        {
            s_display.reset();
            CorvalynEmulatorSuite::TearDownTestSuite();
        }

        void SetUp() override
        {
            ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Xvfb));
            ASSERT_TRUE(s_display->Available()) << "Xvfb did not start: the connection prompt cannot be tested";
            m_stderr = std::make_unique<DrovoTest::CapturedStderr>(s_folder + "/stderr.txt");
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env));
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc));
        }

        void TearDown() override
        {
            if (SQL_NULL_HANDLE != m_dbc)
            {
                SQLDisconnect(m_dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            }
            if (SQL_NULL_HANDLE != m_env)
            {
                SQLFreeHandle(SQL_HANDLE_ENV, m_env);
            }
            if (m_stderr)
            {
                // GTK, the view and the driver report to the user through the dialog, never here.
                EXPECT_EQ("", m_stderr->Release());
            }
        }

        // Where the mouse-driven tests act: the script of the view, and the steps of a person.
        static DrovoTest::SetupViewPointer Pointer()
        {
            return DrovoTest::SetupViewPointer([](const std::string& in_steps) { Script(in_steps); });
        }

        // What an application hands SQLDriverConnect: the driver, its presets, the emulator's
        // endpoints and the service account, the key file left to the person at the prompt.
        static std::string PromptInput(const std::string& in_presets)
        {
            return std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "};" + in_presets +
                   s_emulator->EndpointSettings() + "OAuthMechanism=0;Email=" +
                   s_emulator->Service().Settings().serviceAccountEmail + ";";
        }

        struct MousePrompt
        {
            SQLRETURN m_result;
            std::string m_completed;
            std::string m_failure; // what the person could not do, empty when every step was taken
        };

        // SQLDriverConnect with a window while a person picks the demo project with the mouse.
        static MousePrompt ConnectPickingWithTheMouse(SQLHDBC in_connection, const std::string& in_input,
                                                      SQLUSMALLINT in_completion)
        {
            std::string failure;
            std::thread person(
                [&failure]
                { failure = PickTheProjectWithTheMouse(s_emulator->Service().Settings().serviceAccountKeyFile.string()); });
            SQLCHAR output[4096] = {};
            SQLSMALLINT length = 0;
            static int s_window = 0;
            const SQLRETURN rc = SQLDriverConnect(in_connection, reinterpret_cast<SQLHWND>(&s_window),
                                                  const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(in_input.c_str())),
                                                  SQL_NTS, output, sizeof(output), &length, in_completion);
            person.join();
            return {rc, reinterpret_cast<const char*>(output), failure};
        }

        // With the pointer and keyboard: types the key file's path into its box, opens the Catalog
        // list with the mouse, picks the demo project, opens the Dataset list and picks the demo
        // dataset, and presses OK. Returns what went wrong, empty
        // when every step was taken; a dialog left open is cancelled.
        static std::string PickTheProjectWithTheMouse(const std::string& in_keyFile)
        {
            const DrovoTest::SetupViewPointer pointer = Pointer();
            const std::string failure = [&]() -> std::string
            {
                DrovoTest::SetupViewScreen screen = pointer.Where();
                if (!screen.m_complete)
                {
                    return "the dialog did not show";
                }
                if (!DrovoTest::SetupViewPointer::Click(screen.m_controls[1058]) ||
                    !DrovoTest::SetupViewPointer::Type(in_keyFile))
                {
                    return "xdotool failed";
                }
                screen = pointer.Where();
                if (!screen.m_arrows.contains(1014) || !screen.m_arrows[1014].m_visible)
                {
                    return "the Catalog list has no arrow";
                }
                DrovoTest::SetupViewPointer::Click(screen.m_arrows[1014]);
                screen = pointer.Where();
                const auto demo = std::find_if(screen.m_rows.begin(), screen.m_rows.end(),
                                               [](const DrovoTest::SetupViewBox& in_row)
                                               { return in_row.m_text.ends_with("    demo-project"); });
                if (screen.m_rows.end() == demo)
                {
                    return "the open Catalog list has no demo project (" + std::to_string(screen.m_rows.size()) +
                           " rows)";
                }
                DrovoTest::SetupViewPointer::Click(*demo);
                // The datasets of the picked project, from the Dataset list opened the same way.
                screen = pointer.Where();
                DrovoTest::SetupViewPointer::Click(screen.m_arrows[1073]);
                screen = pointer.Where();
                const auto dataset = std::find_if(screen.m_rows.begin(), screen.m_rows.end(),
                                                  [](const DrovoTest::SetupViewBox& in_row)
                                                  { return "demo" == in_row.m_text; });
                if (screen.m_rows.end() == dataset)
                {
                    return "the open Dataset list has no demo dataset (" + std::to_string(screen.m_rows.size()) +
                           " rows)";
                }
                DrovoTest::SetupViewPointer::Click(*dataset);
                screen = pointer.Where();
                if (!screen.m_controls[1].m_sensitive)
                {
                    return "OK stays disabled after the pick";
                }
                DrovoTest::SetupViewPointer::Click(screen.m_controls[1]);
                return std::string();
            }();
            if (!failure.empty())
            {
                Script("press 2\n");
            }
            return failure;
        }

        // Hands the steps to the view the driver library loads (the same file, so the same instance).
        // Steps meant to close the dialog end with "end": a dialog they leave open fails the test at
        // once, what it shows on standard error, instead of waiting for a person who never comes.
        static void Script(const std::string& in_steps)
        {
            void* view = ::dlopen(DROVO_CORVALYN_VIEW, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(nullptr, view) << dlerror();
            auto script = reinterpret_cast<void (*)(const char*)>(::dlsym(view, "KevraSetupViewScript"));
            ASSERT_NE(nullptr, script);
            script(in_steps.c_str());
        }

        // What the installer hands the setup entry: the pairs of the settings ("Key=value;"), each
        // ended by a NUL, and a NUL at the end.
        static std::string InstallerAttributes(const std::string& in_settings)
        {
            std::string attributes;
            std::istringstream pairs(DrovoTest::OdbcIniLines(in_settings));
            std::string line;
            while (std::getline(pairs, line))
            {
                const std::size_t separator = line.find(" = ");
                attributes += line.substr(0, separator) + "=" + line.substr(separator + 3) + '\0';
            }
            return attributes + '\0';
        }

        // The data source's section of odbc.ini as written, empty when there is none.
        static std::string Section(const std::string& in_name)
        {
            std::ifstream stream(s_folder + "/odbc.ini");
            const std::string ini((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            const std::size_t start = ini.find("[" + in_name + "]");
            if (std::string::npos == start)
            {
                return std::string();
            }
            return ini.substr(start, ini.find("\n[", start) - start);
        }

        // The service account's settings the person leaves to the dialog: the endpoints and e-mail.
        static std::string AccountSettings()
        {
            return s_emulator->EndpointSettings() + "OAuthMechanism=0;Email=" +
                   s_emulator->Service().Settings().serviceAccountEmail + ";";
        }

        // With the pointer and keyboard, in a new data source's dialog: types the name, the key file
        // and the project, presses OK, and answers the question with Yes or No; after No, presses
        // Cancel. Returns what went wrong, empty when every step was taken.
        static std::string AddUnderTheNameOf(const std::string& in_name, const std::string& in_keyFile, bool in_replace,
                                             std::string& out_question)
        {
            const DrovoTest::SetupViewPointer pointer = Pointer();
            DrovoTest::SetupViewScreen screen = pointer.Where();
            if (!screen.m_complete)
            {
                return "the dialog did not show";
            }
            for (const auto& [id, text] : {std::pair{1006, in_name}, std::pair{1058, in_keyFile},
                                           std::pair{1014, std::string("demo-project")}})
            {
                if (!DrovoTest::SetupViewPointer::Click(screen.m_controls[id]) || !DrovoTest::SetupViewPointer::Type(text))
                {
                    return "xdotool failed";
                }
            }
            screen = pointer.Where();
            if (!screen.m_controls[1].m_sensitive)
            {
                return "OK stays disabled";
            }
            DrovoTest::SetupViewPointer::Click(screen.m_controls[1]);
            const DrovoTest::SetupViewScreen question = pointer.Where();
            if (!question.m_controls.contains(6) || !question.m_controls.contains(7))
            {
                return "no question came";
            }
            // The question's text, recorded by the view before the answer.
            const std::string message = s_folder + "/question.txt";
            Script("expect-message " + message + "\n");
            const DrovoTest::SetupViewScreen recorded = pointer.Where();
            std::ifstream text(message);
            std::getline(text, out_question);
            DrovoTest::SetupViewPointer::Click(recorded.m_controls.at(in_replace ? 6 : 7));
            if (!in_replace)
            {
                screen = pointer.Where();
                if (!screen.m_controls.contains(2) || screen.m_controls.contains(7))
                {
                    return "the dialog closed after No";
                }
                DrovoTest::SetupViewPointer::Click(screen.m_controls[2]);
            }
            return std::string();
        }

        // The person's steps on a thread of their own: what they could not do lands in out_failure,
        // and a dialog they leave open (a message box over it included) is cancelled.
        static std::thread Person(std::function<std::string()> in_steps, std::string& out_failure)
        {
            return std::thread(
                [steps = std::move(in_steps), &out_failure]
                {
                    out_failure = steps();
                    if (!out_failure.empty())
                    {
                        Script("press 2\n");
                    }
                });
        }

        // Clicks in the control in_id and types in_text over what it holds.
        static std::string TypeOver(const DrovoTest::SetupViewPointer& in_pointer, int in_id,
                                    const std::string& in_text)
        {
            const DrovoTest::SetupViewScreen screen = in_pointer.Where();
            if (!screen.m_controls.contains(in_id) ||
                !DrovoTest::SetupViewPointer::Click(screen.m_controls.at(in_id)) ||
                !DrovoTest::SetupViewPointer::Key("ctrl+a") || !DrovoTest::SetupViewPointer::Type(in_text))
            {
                return "could not type into control " + std::to_string(in_id);
            }
            return std::string();
        }

        // Clicks OK, which the dialog refuses: reads the message it shows, answers it, and expects the
        // dialog still open with the keyboard focus on in_field (0: anywhere). Returns what went wrong.
        static std::string PressOkAndReadTheRefusal(const DrovoTest::SetupViewPointer& in_pointer, int in_field,
                                                    std::string& out_message)
        {
            DrovoTest::SetupViewScreen screen = in_pointer.Where();
            if (!screen.m_controls.contains(1) || !screen.m_controls.at(1).m_sensitive)
            {
                return "OK is not offered";
            }
            DrovoTest::SetupViewPointer::Click(screen.m_controls.at(1));
            return ReadTheRefusal(in_pointer, in_field, out_message);
        }

        // Reads the message a refused OK shows, answers it, and expects the dialog still open with the
        // keyboard focus on in_field (0: anywhere). Returns what went wrong.
        static std::string ReadTheRefusal(const DrovoTest::SetupViewPointer& in_pointer, int in_field,
                                          std::string& out_message)
        {
            const DrovoTest::SetupViewScreen box = in_pointer.Where();
            if (!box.m_complete || !box.m_controls.contains(1) || box.m_controls.contains(2))
            {
                return box.m_complete ? "no message came" : "the window closed without a message";
            }
            const std::string file = s_folder + "/refusal.txt";
            Script("expect-message " + file + "\n");
            const DrovoTest::SetupViewScreen recorded = in_pointer.Where();
            std::ifstream stream(file);
            out_message.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
            DrovoTest::SetupViewPointer::Click(recorded.m_controls.at(1));
            const DrovoTest::SetupViewScreen screen = in_pointer.Where();
            if (!screen.m_complete || !screen.m_controls.contains(2))
            {
                return "the window closed after the message";
            }
            if ((0 != in_field) && (in_field != screen.m_focus))
            {
                return "the focus is on control " + std::to_string(screen.m_focus) + ", not on " +
                       std::to_string(in_field);
            }
            return std::string();
        }

        // Clicks OK, which saves and closes the dialog.
        static std::string PressOk(const DrovoTest::SetupViewPointer& in_pointer)
        {
            const DrovoTest::SetupViewScreen screen = in_pointer.Where();
            if (!screen.m_controls.contains(1) || !screen.m_controls.at(1).m_sensitive)
            {
                return "OK is not offered";
            }
            DrovoTest::SetupViewPointer::Click(screen.m_controls.at(1));
            return std::string();
        }

        // Types in_text over control in_field and presses OK, which the dialog refuses with the focus on
        // in_refused; mends that field with the keys in_keys, then in_mend typed, and presses OK again.
        static std::string TypeThenMendTheRefusal(int in_field, const std::string& in_text, int in_refused,
                                                  const std::string& in_keys, const std::string& in_mend,
                                                  std::string& out_message)
        {
            const DrovoTest::SetupViewPointer pointer = Pointer();
            std::string step = TypeOver(pointer, in_field, in_text);
            if (step.empty())
            {
                step = PressOkAndReadTheRefusal(pointer, in_refused, out_message);
            }
            // At once: the focus is on the field to mend.
            if (step.empty() && !(DrovoTest::SetupViewPointer::Key(in_keys) &&
                                  (in_mend.empty() || DrovoTest::SetupViewPointer::Type(in_mend))))
            {
                step = "xdotool failed";
            }
            return step.empty() ? PressOk(pointer) : step;
        }

        static bool SaysAll(const std::string& in_message, std::initializer_list<const char*> in_texts)
        {
            return std::all_of(in_texts.begin(), in_texts.end(),
                               [&in_message](const char* in_text)
                               { return std::string::npos != in_message.find(in_text); });
        }

        SQLHENV m_env = SQL_NULL_HANDLE;
        SQLHDBC m_dbc = SQL_NULL_HANDLE;
        std::unique_ptr<DrovoTest::CapturedStderr> m_stderr;
        static inline std::unique_ptr<DrovoTest::XvfbDisplay> s_display;
    };

    TEST_F(SetupPromptEndToEndTest, CompleteWithAMissingKeyFileShowsTheMainDialogAndConnects)
    {
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        // Captured into this run's own folder (copies of the suite may run side by side), then kept
        // among the test artifacts for a person to look at.
        const DrovoTest::TempDir folder;
        const std::string capture = folder.Path("connection-prompt.png");
        Script("capture " + capture + "\ntext 1058 " + keyFile + "\npress 1\nend\n");

        // The key file is what is missing: the service account's e-mail and the project are given.
        const std::string settings = s_emulator->EndpointSettings();
        const std::string input = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                                  "};Catalog=demo-project;OAuthMechanism=0;Email=" +
                                  s_emulator->Service().Settings().serviceAccountEmail + ";" + settings;
        SQLCHAR output[4096] = {};
        SQLSMALLINT length = 0;
        static int s_window = 0;
        const SQLRETURN rc = SQLDriverConnect(m_dbc, reinterpret_cast<SQLHWND>(&s_window),
                                              const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(input.c_str())),
                                              SQL_NTS, output, sizeof(output), &length, SQL_DRIVER_COMPLETE);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        EXPECT_TRUE(std::filesystem::exists(capture));
        std::error_code kept;
        std::filesystem::create_directories(DROVO_TEST_ARTIFACTS_DIR, kept);
        std::filesystem::copy_file(capture, std::string(DROVO_TEST_ARTIFACTS_DIR) + "/connection-prompt.png",
                                   std::filesystem::copy_options::overwrite_existing, kept);
        const std::string completed(reinterpret_cast<const char*>(output));
        EXPECT_NE(std::string::npos, completed.find("KeyFilePath_Enc")) << completed;
        EXPECT_EQ(std::string::npos, completed.find(keyFile)) << completed;

        SQLHSTMT statement = SQL_NULL_HANDLE;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &statement));
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
            statement, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>("SELECT 1")), SQL_NTS)))
            << DrovoTest::DiagnosticText(SQL_HANDLE_STMT, statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
    }

    TEST_F(SetupPromptEndToEndTest, CancellingThePromptEndsTheConnectWithNoData)
    {
        Script("press 2\n");
        const std::string input = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "};Catalog=demo-project;" +
                                  s_emulator->EndpointSettings();
        static int s_window = 0;
        const SQLRETURN rc = SQLDriverConnect(m_dbc, reinterpret_cast<SQLHWND>(&s_window),
                                              const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(input.c_str())),
                                              SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_PROMPT);
        EXPECT_EQ(SQL_NO_DATA, rc) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, m_dbc);
    }

    TEST_F(SetupPromptEndToEndTest, APromptIsCompletedWithTheMouse)
    {
        // Without a catalog both lists start empty; with one, the Catalog list holds it until the
        // fetch replaces it.
        for (const char* catalog : {"", "Catalog=demo-project;"})
        {
            SCOPED_TRACE(catalog);
            SQLHDBC connection = SQL_NULL_HANDLE;
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, m_env, &connection));
            const auto [rc, completed, failure] =
                ConnectPickingWithTheMouse(connection, PromptInput(catalog), SQL_DRIVER_COMPLETE);
            EXPECT_EQ("", failure);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, connection);
            EXPECT_NE(std::string::npos, completed.find("Catalog=demo-project;")) << completed;
            EXPECT_NE(std::string::npos, completed.find("DefaultDataset=demo;")) << completed;
            SQLHSTMT statement = SQL_NULL_HANDLE;
            if (SQL_SUCCEEDED(rc) && (SQL_SUCCESS == SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)))
            {
                EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
                    statement, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>("SELECT 1")), SQL_NTS)))
                    << DrovoTest::DiagnosticText(SQL_HANDLE_STMT, statement);
                SQLFreeHandle(SQL_HANDLE_STMT, statement);
                SQLDisconnect(connection);
            }
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        }
    }

    TEST_F(SetupPromptEndToEndTest, TheProjectPickedInThePromptWinsOverThePresetOne)
    {
        // The application names the other project and its dataset; the person picks the demo
        // project and its dataset. The connection is made with the pick and says so.
        const auto [rc, completed, failure] = ConnectPickingWithTheMouse(
            m_dbc, PromptInput("Catalog=analytics-project;DefaultDataset=events;"), SQL_DRIVER_PROMPT);
        ASSERT_EQ("", failure);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, m_dbc);

        EXPECT_NE(std::string::npos, completed.find("Catalog=demo-project;")) << completed;
        EXPECT_NE(std::string::npos, completed.find("DefaultDataset=demo;")) << completed;
        EXPECT_EQ(std::string::npos, completed.find("analytics-project")) << completed;
        EXPECT_EQ(std::string::npos, completed.find("DefaultDataset=events")) << completed;

        SQLCHAR catalog[256] = {};
        SQLINTEGER catalogLength = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLGetConnectAttr(m_dbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof(catalog), &catalogLength)))
            << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        EXPECT_STREQ("demo-project", reinterpret_cast<const char*>(catalog));
        // A table named without its project is looked up in the connection's project; only the demo
        // project has this one.
        SQLHSTMT statement = SQL_NULL_HANDLE;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &statement));
        const char* const query = "SELECT COUNT(*) FROM `demo.customers`";
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLExecDirect(statement, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(query)), SQL_NTS)))
            << DrovoTest::DiagnosticText(SQL_HANDLE_STMT, statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);

        // The output string connects again, without a prompt, to the same project.
        SQLHDBC again = SQL_NULL_HANDLE;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, m_env, &again));
        const SQLRETURN reconnected =
            SQLDriverConnect(again, nullptr, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(completed.c_str())),
                             SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        EXPECT_TRUE(SQL_SUCCEEDED(reconnected)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, again);
        if (SQL_SUCCEEDED(reconnected))
        {
            catalog[0] = '\0';
            SQLGetConnectAttr(again, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof(catalog), &catalogLength);
            EXPECT_STREQ("demo-project", reinterpret_cast<const char*>(catalog));
            SQLDisconnect(again);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, again);
    }

    TEST_F(SetupPromptEndToEndTest, AKeyFileTypedInThePromptWinsOverThePresetOne)
    {
        // The application names a key file that is gone; the person types the right one.
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        const std::string gone = s_folder + "/gone-key.json";
        Script("text 1058 " + keyFile + "\npress 1\nend\n");
        const std::string input = PromptInput("Catalog=demo-project;KeyFilePath=" + gone + ";");
        SQLCHAR output[4096] = {};
        SQLSMALLINT length = 0;
        static int s_window = 0;
        const SQLRETURN rc = SQLDriverConnect(m_dbc, reinterpret_cast<SQLHWND>(&s_window),
                                              const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(input.c_str())),
                                              SQL_NTS, output, sizeof(output), &length, SQL_DRIVER_PROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        const std::string completed(reinterpret_cast<const char*>(output));
        EXPECT_EQ(std::string::npos, completed.find(gone)) << completed;
        EXPECT_EQ(std::string::npos, completed.find(keyFile)) << completed;

        // The output string signs in again, without a prompt, with the typed key.
        SQLHDBC again = SQL_NULL_HANDLE;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, m_env, &again));
        const SQLRETURN reconnected =
            SQLDriverConnect(again, nullptr, output, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        EXPECT_TRUE(SQL_SUCCEEDED(reconnected)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, again) << completed;
        if (SQL_SUCCEEDED(reconnected))
        {
            SQLDisconnect(again);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, again);
    }

    TEST_F(SetupPromptEndToEndTest, ANewDataSourceIsCompletedWithTheMouseAndWritten)
    {
        // What the installer hands over: the name, the service's endpoints and the account; the
        // key file and the project are left to the person at the dialog.
        std::string attributes = "DSN=MouseMade";
        attributes += '\0';
        std::istringstream pairs(DrovoTest::OdbcIniLines(s_emulator->EndpointSettings() + "OAuthMechanism=0;Email=" +
                                                         s_emulator->Service().Settings().serviceAccountEmail + ";"));
        std::string line;
        while (std::getline(pairs, line))
        {
            const std::size_t separator = line.find(" = ");
            attributes += line.substr(0, separator) + "=" + line.substr(separator + 3) + '\0';
        }
        attributes += '\0';
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        std::string failure;
        std::thread person([&failure, &keyFile] { failure = PickTheProjectWithTheMouse(keyFile); });
        static int s_window = 0;
        const BOOL written = SQLConfigDataSource(reinterpret_cast<HWND>(&s_window), ODBC_ADD_DSN,
                                                 DrovoTest::CORVALYN_DRIVER_NAME, attributes.c_str());
        person.join();
        EXPECT_EQ("", failure);
        EXPECT_TRUE(written);
        std::ifstream stream(s_folder + "/odbc.ini");
        const std::string ini((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        const std::size_t start = ini.find("[MouseMade]");
        ASSERT_NE(std::string::npos, start) << ini;
        const std::string section = ini.substr(start, ini.find("\n[", start) - start);
        const std::size_t catalog = section.find("\nCatalog");
        ASSERT_NE(std::string::npos, catalog) << section;
        std::string catalogLine = section.substr(catalog + 1, section.find('\n', catalog + 1) - catalog - 1);
        std::erase(catalogLine, ' ');
        EXPECT_EQ("Catalog=demo-project", catalogLine) << section;
        const std::size_t dataset = section.find("\nDefaultDataset");
        ASSERT_NE(std::string::npos, dataset) << section;
        std::string datasetLine = section.substr(dataset + 1, section.find('\n', dataset + 1) - dataset - 1);
        std::erase(datasetLine, ' ');
        EXPECT_EQ("DefaultDataset=demo", datasetLine) << section;
        EXPECT_NE(std::string::npos, section.find("KeyFilePath_Enc")) << section;
        EXPECT_EQ(std::string::npos, section.find(keyFile)) << section;
    }

    TEST_F(SetupPromptEndToEndTest, ANewDataSourceUnderAnExistingNameReplacesItOnlyWhenThePersonSaysSo)
    {
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        // The data source that exists, added without a window.
        ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, DrovoTest::CORVALYN_DRIVER_NAME,
                                        InstallerAttributes("DSN=Keep;Description=Kept one;Catalog=kept-project;" +
                                                            AccountSettings() + "KeyFilePath=" + keyFile + ";")
                                            .c_str()));
        const std::string before = Section("Keep");
        ASSERT_NE(std::string::npos, before.find("Kept one")) << before;

        static int s_window = 0;
        for (const bool replace : {false, true})
        {
            SCOPED_TRACE(replace ? "Yes" : "No");
            std::string failure;
            std::string question;
            std::thread person(
                [&]
                {
                    failure = AddUnderTheNameOf("Keep", keyFile, replace, question);
                    if (!failure.empty())
                    {
                        Script("press 2\n");
                    }
                });
            const BOOL done = SQLConfigDataSource(reinterpret_cast<HWND>(&s_window), ODBC_ADD_DSN,
                                                  DrovoTest::CORVALYN_DRIVER_NAME,
                                                  InstallerAttributes(AccountSettings()).c_str());
            person.join();
            ASSERT_EQ("", failure);
            EXPECT_TRUE(done);
            EXPECT_EQ("A data source named Keep exists. Replace it?", question);
            const std::string after = Section("Keep");
            if (!replace)
            {
                // Kept as it was, its description, project and sealed key included.
                EXPECT_EQ(before, after);
                continue;
            }
            EXPECT_EQ(std::string::npos, after.find("Kept one")) << after;
            EXPECT_NE(std::string::npos, after.find("demo-project")) << after;
            EXPECT_NE(std::string::npos, after.find("KeyFilePath_Enc")) << after;
        }
    }

    TEST_F(SetupPromptEndToEndTest, AltDownOpensTheCatalogListFilledAsTheMouseDoes)
    {
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        std::string failure;
        std::thread person(
            [&failure, &keyFile]
            {
                const DrovoTest::SetupViewPointer pointer = Pointer();
                failure = [&]() -> std::string
                {
                    DrovoTest::SetupViewScreen screen = pointer.Where();
                    if (!screen.m_complete)
                    {
                        return "the dialog did not show";
                    }
                    DrovoTest::SetupViewPointer::Click(screen.m_controls[1058]);
                    DrovoTest::SetupViewPointer::Type(keyFile);
                    // The keyboard focus in the Catalog field, then Alt+Down.
                    DrovoTest::SetupViewPointer::Click(screen.m_controls[1014]);
                    if (!DrovoTest::SetupViewPointer::Key("alt+Down"))
                    {
                        return "xdotool failed";
                    }
                    screen = pointer.Where();
                    const auto demo = std::find_if(screen.m_rows.begin(), screen.m_rows.end(),
                                                   [](const DrovoTest::SetupViewBox& in_row)
                                                   { return in_row.m_text.ends_with("    demo-project"); });
                    if (screen.m_rows.end() == demo)
                    {
                        return "the list opened with Alt+Down has no demo project (" +
                               std::to_string(screen.m_rows.size()) + " rows)";
                    }
                    DrovoTest::SetupViewPointer::Click(*demo);
                    // The Dataset list the same way.
                    screen = pointer.Where();
                    DrovoTest::SetupViewPointer::Click(screen.m_controls[1073]);
                    DrovoTest::SetupViewPointer::Key("alt+Down");
                    screen = pointer.Where();
                    const auto dataset = std::find_if(screen.m_rows.begin(), screen.m_rows.end(),
                                                      [](const DrovoTest::SetupViewBox& in_row)
                                                      { return "demo" == in_row.m_text; });
                    if (screen.m_rows.end() == dataset)
                    {
                        return "the Dataset list opened with Alt+Down has no demo dataset (" +
                               std::to_string(screen.m_rows.size()) + " rows)";
                    }
                    DrovoTest::SetupViewPointer::Click(*dataset);
                    screen = pointer.Where();
                    DrovoTest::SetupViewPointer::Click(screen.m_controls[1]);
                    return std::string();
                }();
                if (!failure.empty())
                {
                    Script("press 2\n");
                }
            });
        SQLCHAR output[4096] = {};
        SQLSMALLINT length = 0;
        static int s_window = 0;
        const std::string input = PromptInput("");
        const SQLRETURN rc = SQLDriverConnect(m_dbc, reinterpret_cast<SQLHWND>(&s_window),
                                              const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(input.c_str())),
                                              SQL_NTS, output, sizeof(output), &length, SQL_DRIVER_COMPLETE);
        person.join();
        EXPECT_EQ("", failure);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        const std::string completed(reinterpret_cast<const char*>(output));
        EXPECT_NE(std::string::npos, completed.find("Catalog=demo-project;")) << completed;
        EXPECT_NE(std::string::npos, completed.find("DefaultDataset=demo;")) << completed;
        // TearDown: nothing (no pixman or Gtk warning) reached the application's standard error.
    }

    TEST_F(SetupPromptEndToEndTest, ThePromptSealsTheKeyFileForAllUsersWhenThePersonChoosesSo)
    {
        // The key file under a folder whose name is not ASCII; the person picks "For All Users".
        const std::string folder = s_folder + "/clé sécurité ✓";
        std::filesystem::create_directories(folder);
        const std::string keyFile = folder + "/compte.json";
        std::filesystem::copy_file(s_emulator->Service().Settings().serviceAccountKeyFile, keyFile,
                                   std::filesystem::copy_options::overwrite_existing);
        setenv("DROVO_MACHINE_KEY_FILE", DrovoTest::MakeMachineKey(s_folder + "/machine.key").c_str(), 1);
        Script("select 1091 0\ntext 1058 " + keyFile + "\npress 1\nend\n");
        const std::string input = PromptInput("Catalog=demo-project;");
        SQLCHAR output[4096] = {};
        SQLSMALLINT length = 0;
        static int s_window = 0;
        const SQLRETURN rc = SQLDriverConnect(m_dbc, reinterpret_cast<SQLHWND>(&s_window),
                                              const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(input.c_str())),
                                              SQL_NTS, output, sizeof(output), &length, SQL_DRIVER_PROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        const std::string completed(reinterpret_cast<const char*>(output));
        const std::size_t sealed = completed.find("KeyFilePath_Enc=");
        ASSERT_NE(std::string::npos, sealed) << completed;
        const std::string value = completed.substr(sealed, completed.find(';', sealed) - sealed);
        EXPECT_TRUE(value.ends_with("CorvalynOdbc")) << value;
        EXPECT_EQ(std::string::npos, completed.find("compte.json")) << completed;

        // The saved string connects again without a prompt.
        SQLHDBC again = SQL_NULL_HANDLE;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, m_env, &again));
        const SQLRETURN reconnected =
            SQLDriverConnect(again, nullptr, output, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        EXPECT_TRUE(SQL_SUCCEEDED(reconnected)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, again);
        if (SQL_SUCCEEDED(reconnected))
        {
            SQLDisconnect(again);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, again);
        unsetenv("DROVO_MACHINE_KEY_FILE");
    }

    TEST_F(SetupPromptEndToEndTest, AnEntryWithATabTheWindowLeavesAloneIsSavedWithTheTypingAndTheTabKept)
    {
        // odbcinst writes a description holding a tab, as another tool may. Before, the dialog refused
        // that untouched value at OK (or closed without a word, the typed catalog lost): no change of
        // the entry could be saved until the person retyped the description. A line the save does not
        // change is now kept as it stands, and the typed catalog is saved.
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        const std::string entry = "[Rapports]\nDriver = " + std::string(DrovoTest::CORVALYN_DRIVER_NAME) +
                                  "\nDescription = Rapports d'été\tEU\nCatalog = ancien-projet\n" +
                                  DrovoTest::OdbcIniLines(AccountSettings() + "KeyFilePath=" + keyFile + ";");
        std::ofstream(s_folder + "/tabbed.tmpl") << entry;
        DrovoTest::RunShell("odbcinst -i -s -h -f '" + s_folder + "/tabbed.tmpl' 2>&1");
        const std::string before = Section("Rapports");
        const std::size_t tabbed = before.find("d'été\tEU");
        ASSERT_NE(std::string::npos, tabbed) << before;
        const std::size_t start = before.rfind('\n', tabbed) + 1;
        const std::string line = before.substr(start, before.find('\n', tabbed) + 1 - start);

        std::string failure;
        std::thread person = Person(
            [&]
            {
                const DrovoTest::SetupViewPointer pointer = Pointer();
                const std::string step = TypeOver(pointer, 1014, "demo-project");
                return step.empty() ? PressOk(pointer) : step;
            },
            failure);
        const std::string attributes = std::string("DSN=Rapports") + '\0' + '\0';
        static int s_window = 0;
        const BOOL saved = SQLConfigDataSource(reinterpret_cast<HWND>(&s_window), ODBC_CONFIG_DSN,
                                               DrovoTest::CORVALYN_DRIVER_NAME, attributes.c_str());
        person.join();
        ASSERT_EQ("", failure);
        EXPECT_TRUE(saved);
        const std::string section = Section("Rapports");
        EXPECT_NE(std::string::npos, section.find("demo-project")) << section;
        EXPECT_NE(std::string::npos, section.find(line)) << section;
    }

    TEST_F(SetupPromptEndToEndTest, AnUnwritableOdbcIniIsToldInTheWindowWhichStaysOpen)
    {
        // The window closed at OK and the request failed; the reason reached only a caller reading
        // SQLInstallerError.
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        const std::string file = s_folder + "/odbc-été.ini";
        std::filesystem::create_directories(file);
        setenv("ODBCINI", file.c_str(), 1);
        std::string failure;
        std::string message;
        std::thread person = Person(
            [&]() -> std::string
            {
                const DrovoTest::SetupViewPointer pointer = Pointer();
                const std::string step = PressOkAndReadTheRefusal(pointer, 0, message);
                if (!step.empty())
                {
                    return step;
                }
                // The cause goes while the window waits: the folder becomes a file, and OK again saves.
                std::filesystem::remove(file);
                std::ofstream(file) << "";
                return PressOk(pointer);
            },
            failure);
        static int s_window = 0;
        const BOOL added =
            SQLConfigDataSource(reinterpret_cast<HWND>(&s_window), ODBC_ADD_DSN, DrovoTest::CORVALYN_DRIVER_NAME,
                                InstallerAttributes("DSN=Entrepôt_EU;Description=Données;Catalog=demo-project;" +
                                                    AccountSettings() + "KeyFilePath=" + keyFile + ";")
                                    .c_str());
        person.join();
        setenv("ODBCINI", (s_folder + "/odbc.ini").c_str(), 1);
        ASSERT_EQ("", failure) << message;
        EXPECT_TRUE(SaysAll(message, {"Entrepôt_EU", file.c_str(), "Is a directory"})) << message;
        EXPECT_TRUE(added);
        std::ifstream stream(file);
        const std::string ini((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, ini.find("[Entrepôt_EU]")) << ini;
    }

    // A path of exactly in_length characters under in_folder, ending in in_file, through folders
    // whose names are not ASCII; the folders are made.
    std::string LongPathUnder(const std::string& in_folder, std::size_t in_length, const std::string& in_file)
    {
        const auto characters = [](const std::string& in_text)
        {
            return static_cast<std::size_t>(std::count_if(in_text.begin(), in_text.end(), [](char c)
                                                          { return 0x80 != (static_cast<unsigned char>(c) & 0xC0); }));
        };
        std::string path = std::filesystem::canonical(in_folder).string();
        const std::string folderName = "autorités-de-confiance-été-✓-";
        // Room left for another folder, a last folder of one character at least, and the file.
        while (characters(path) + 1 + characters(folderName) + 3 + characters(in_file) <= in_length)
        {
            path += "/" + folderName;
        }
        // The last folder takes what is left, one ASCII letter a character.
        path += "/" + std::string(in_length - characters(path) - 1 - characters(in_file) - 1, 'x');
        std::filesystem::create_directories(path);
        path += "/" + in_file;
        EXPECT_EQ(in_length, characters(path)) << path;
        return path;
    }

    // The value of a key (letter case ignored) in a section of odbc.ini; empty when absent.
    std::string LongPasteEntryValue(const std::string& in_section, const std::string& in_key)
    {
        const auto lower = [](std::string in_text)
        {
            std::transform(in_text.begin(), in_text.end(), in_text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return in_text;
        };
        std::istringstream lines(in_section);
        std::string line;
        while (std::getline(lines, line))
        {
            const std::size_t equals = line.find('=');
            std::string key = line.substr(0, equals);
            std::erase(key, ' ');
            if ((std::string::npos != equals) && (lower(in_key) == lower(key)))
            {
                const std::size_t value = line.find_first_not_of(' ', equals + 1);
                return (std::string::npos == value) ? std::string() : line.substr(value);
            }
        }
        return std::string();
    }

    TEST_F(SetupPromptEndToEndTest, LongPastesAreSavedWholeAndAPassedDatasetStaysWhenACatalogIsTyped)
    {
        // Description, Key File Path and Trusted Certificate cut a paste at 260 characters without a
        // word: a 356-character path to the trusted ca.pem was stored as 260 and the connection failed
        // with "Invalid file path". And typing a Catalog cleared the DefaultDataset the request passed.
        const std::string caFile = LongPathUnder(s_folder, 356, "ca.pem");
        std::filesystem::copy_file(s_emulator->Service().CaFile(), caFile);
        const std::string keyFile = LongPathUnder(s_folder, 300, "clé-du-compte.json");
        std::filesystem::copy_file(s_emulator->Service().Settings().serviceAccountKeyFile, keyFile);
        std::string description;
        while (description.size() < 400)
        {
            description += "Entrepôt des rapports d'été ✓ ";
        }
        description += "fin";
        const std::pair<int, std::string> pastes[] = {{1007, description}, {1058, keyFile}, {1063, caFile}};

        std::promise<void> returned;
        const std::shared_future<void> closed = returned.get_future().share();
        std::string failure;
        std::thread person = Person(
            [&]() -> std::string
            {
                const DrovoTest::SetupViewPointer pointer = Pointer();
                for (const auto& [id, text] : pastes)
                {
                    // The clipboard holds the text (another program offers it, as an editor would);
                    // the field's content is selected and the text pasted over it.
                    const std::string file = s_folder + "/clipboard.txt";
                    std::ofstream(file, std::ios::trunc) << text;
                    const std::string owner = DrovoTest::RunShell(
                        "xclip -quiet -selection clipboard '" + file + "' >/dev/null 2>&1 & echo $!");
                    bool offered = false;
                    for (int attempt = 0; (attempt < 200) && !offered; ++attempt)
                    {
                        offered = (text == DrovoTest::RunShell("xclip -o -selection clipboard 2>/dev/null"));
                    }
                    const DrovoTest::SetupViewScreen screen = pointer.Where();
                    const bool pasted = offered && screen.m_controls.contains(id) &&
                                        DrovoTest::SetupViewPointer::Click(screen.m_controls.at(id)) &&
                                        DrovoTest::SetupViewPointer::Key("ctrl+a") &&
                                        DrovoTest::SetupViewPointer::Key("ctrl+v") && pointer.Where().m_complete;
                    DrovoTest::RunShell("kill " + owner + " 2>/dev/null");
                    if (!pasted)
                    {
                        return offered ? "could not paste into control " + std::to_string(id)
                                       : std::string("xclip does not offer the clipboard");
                    }
                }
                std::string step = TypeOver(pointer, 1014, "demo-project");
                if (step.empty())
                {
                    step = PressOk(pointer);
                }
                // OK saves and closes the window; one left open (a refusal) is cancelled at once.
                if (step.empty() && (std::future_status::ready != closed.wait_for(std::chrono::seconds(30))))
                {
                    step = "OK did not close the window";
                }
                return step;
            },
            failure);
        static int s_window = 0;
        const BOOL added = SQLConfigDataSource(
            reinterpret_cast<HWND>(&s_window), ODBC_ADD_DSN, DrovoTest::CORVALYN_DRIVER_NAME,
            InstallerAttributes("DSN=Longue_été;DefaultDataset=demo;" + AccountSettings()).c_str());
        returned.set_value();
        person.join();
        ASSERT_EQ("", failure);
        EXPECT_TRUE(added);
        const std::string section = Section("Longue_été");
        EXPECT_EQ(description, LongPasteEntryValue(section, "Description")) << section;
        EXPECT_EQ(caFile, LongPasteEntryValue(section, "TrustedCerts")) << section;
        EXPECT_EQ("demo", LongPasteEntryValue(section, "DefaultDataset")) << section;
        EXPECT_EQ("demo-project", LongPasteEntryValue(section, "Catalog")) << section;
        EXPECT_NE("", LongPasteEntryValue(section, "KeyFilePath_Enc")) << section;
        EXPECT_EQ(std::string::npos, section.find("clé-du-compte")) << section;

        // The entry connects: the sealed key file and the trusted ca.pem are found by their whole paths,
        // and an unqualified table name is read from the dataset the request passed.
        const std::string input = "DSN=Longue_été;";
        auto* const text = const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(input.c_str()));
        const SQLRETURN connected =
            SQLDriverConnect(m_dbc, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(connected)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        SQLHSTMT statement = SQL_NULL_HANDLE;
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &statement));
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
            statement, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>("SELECT name FROM `customers`")),
            SQL_NTS)))
            << DrovoTest::DiagnosticText(SQL_HANDLE_STMT, statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
    }

    // A system data source saved in the window without opening the Logging Options, where the
    // driver-wide values cannot be written (their file would lie in a folder that does not exist):
    // before, every save wrote the four logging values and failed here with (10721), though the
    // person changed none of them. Now the save changes nothing driver-wide, so it needs no right to
    // their place: the entry is replaced and no driver-wide file or folder is made.
    TEST_F(SetupPromptEndToEndTest, ASystemSaveInTheWindowThatChangesNoLoggingValueWritesNoDriverWideFile)
    {
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, DrovoTest::CORVALYN_DRIVER_NAME,
                                        InstallerAttributes("DSN=SysKeep;Description=Kept one;Catalog=kept-project;" +
                                                            AccountSettings() + "KeyFilePath=" + keyFile + ";")
                                            .c_str()));
        ASSERT_NE(std::string::npos, Section("SysKeep").find("Kept one"));
        const std::string missingFolder = s_folder + "/réglages-absents";
        const std::string settings = missingFolder + "/réglages-système.ini";
        setenv("OMBRIXCORVALYNODBCINI", settings.c_str(), 1);
        std::string failure;
        std::string question;
        std::thread person = Person([&]() -> std::string { return AddUnderTheNameOf("SysKeep", keyFile, true, question); },
                                    failure);
        static int s_window = 0;
        const BOOL done = SQLConfigDataSource(reinterpret_cast<HWND>(&s_window), ODBC_ADD_SYS_DSN,
                                              DrovoTest::CORVALYN_DRIVER_NAME,
                                              InstallerAttributes(AccountSettings()).c_str());
        person.join();
        unsetenv("OMBRIXCORVALYNODBCINI");
        ASSERT_EQ("", failure);
        EXPECT_EQ("A data source named SysKeep exists. Replace it?", question);
        EXPECT_TRUE(done);
        const std::string entry = Section("SysKeep");
        EXPECT_EQ(std::string::npos, entry.find("Kept one")) << entry;
        EXPECT_NE(std::string::npos, entry.find("demo-project")) << entry;
        EXPECT_FALSE(std::filesystem::exists(missingFolder));
    }

    // Before: with the file system full, OK answered success and closed the window, odbc.ini was cut
    // where the file system stopped the rewrite and the replaced entry was gone. A file-size limit of
    // the process stops the rewrite as a full file system does (EFBIG for ENOSPC).
    TEST_F(SetupPromptEndToEndTest, AFullFileSystemAtOkIsToldInTheWindowAndOdbcIniStaysAsItWas)
    {
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        const std::string ini = s_folder + "/odbc.ini";
        const auto odbcIni = [&ini]
        {
            std::ifstream stream(ini, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        };
        for (const WORD request : {WORD{ODBC_ADD_DSN}, WORD{ODBC_ADD_SYS_DSN}})
        {
            SCOPED_TRACE(request);
            ASSERT_TRUE(SQLConfigDataSource(nullptr, request, DrovoTest::CORVALYN_DRIVER_NAME,
                                            InstallerAttributes("DSN=FullKeep;Description=Kept one;Catalog=kept-project;" +
                                                                AccountSettings() + "KeyFilePath=" + keyFile + ";")
                                                .c_str()));
            const std::string before = odbcIni();
            ASSERT_NE(std::string::npos, Section("FullKeep").find("Kept one")) << before;
            std::string failure;
            std::string question;
            std::string message;
            std::thread person = Person(
                [&]() -> std::string
                {
                    std::string step = AddUnderTheNameOf("FullKeep", keyFile, true, question);
                    const DrovoTest::SetupViewPointer pointer = Pointer();
                    if (step.empty())
                    {
                        step = ReadTheRefusal(pointer, 0, message);
                    }
                    if (!step.empty())
                    {
                        return step;
                    }
                    const DrovoTest::SetupViewScreen screen = pointer.Where();
                    DrovoTest::SetupViewPointer::Click(screen.m_controls.at(2));
                    return std::string();
                },
                failure);
            // Room for the copy of odbc.ini, not for the new entry; only while the window is open.
            struct rlimit saved = {};
            ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limited = saved;
            limited.rlim_cur = before.size() + 8;
            ::setrlimit(RLIMIT_FSIZE, &limited);
            static int s_window = 0;
            // The new entry is longer than the one it replaces.
            const BOOL done = SQLConfigDataSource(
                reinterpret_cast<HWND>(&s_window), request, DrovoTest::CORVALYN_DRIVER_NAME,
                InstallerAttributes(AccountSettings() + "Description=" + std::string(200, 'n') + ";").c_str());
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
            person.join();
            ASSERT_EQ("", failure) << message;
            EXPECT_EQ("A data source named FullKeep exists. Replace it?", question);
            EXPECT_TRUE(SaysAll(message, {"FullKeep", ini.c_str(), "(File too large"}))
                << message;
            // Cancelled after the message: the request ends, and odbc.ini is byte for byte as it was.
            EXPECT_TRUE(done);
            EXPECT_EQ(before, odbcIni());
        }
    }

    // With the driver-wide settings in the user's registry hive, a level chosen in the Logging Options
    // goes to that hive: the driver's configuration file, which would hide the whole registry from
    // the driver, is not made, and the registry's other settings still apply at the next connect.
    TEST_F(SetupPromptEndToEndTest, ALevelChosenInTheLoggingOptionsGoesToTheRegistryTheDriverReads)
    {
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        const std::string registry = s_folder + "/registry-dialog";
        const std::string logs = registry + "/logs";
        std::filesystem::remove_all(registry);
        std::filesystem::create_directories(logs);
        const std::string hive = registry + "/HKEY_CURRENT_USER.ini";
        std::ofstream(hive) << "[SOFTWARE\\Drovo\\Drovo ODBC Driver for Ombrix Corvalyn\\Driver]\nLogLevel = 2\n"
                            << "LogPath = " << logs << "\nLogNamespace = Drovo::Corvalyn\n";
        const std::string settings = registry + "/drovo.ombrixcorvalynodbc.ini";
        setenv("DROVO_REGISTRY_DIR", registry.c_str(), 1);
        setenv("OMBRIXCORVALYNODBCINI", settings.c_str(), 1);
        ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, DrovoTest::CORVALYN_DRIVER_NAME,
                                        InstallerAttributes("DSN=RegistryLevel;Catalog=demo-project;" +
                                                            AccountSettings() + "KeyFilePath=" + keyFile + ";")
                                            .c_str()));
        std::string failure;
        std::thread person = Person(
            [&]() -> std::string
            {
                const DrovoTest::SetupViewPointer pointer = Pointer();
                DrovoTest::SetupViewScreen screen = pointer.Where();
                if (!screen.m_complete || !screen.m_controls.contains(1004))
                {
                    return "the dialog has no Logging Options";
                }
                DrovoTest::SetupViewPointer::Click(screen.m_controls.at(1004));
                screen = pointer.Where();
                if (!screen.m_controls.contains(8014))
                {
                    return "the Logging Options did not open";
                }
                DrovoTest::SetupViewPointer::Click(screen.m_controls.at(8014));
                screen = pointer.Where();
                const auto trace = std::find_if(screen.m_rows.begin(), screen.m_rows.end(),
                                                [](const DrovoTest::SetupViewBox& in_row)
                                                { return "LOG_TRACE" == in_row.m_text; });
                if (screen.m_rows.end() == trace)
                {
                    return "the level list has no LOG_TRACE (" + std::to_string(screen.m_rows.size()) + " rows)";
                }
                DrovoTest::SetupViewPointer::Click(*trace);
                screen = pointer.Where();
                DrovoTest::SetupViewPointer::Click(screen.m_controls.at(1));
                screen = pointer.Where();
                if (screen.m_controls.contains(8014))
                {
                    return "the Logging Options stayed open";
                }
                return PressOk(pointer);
            },
            failure);
        static int s_window = 0;
        const BOOL changed = SQLConfigDataSource(reinterpret_cast<HWND>(&s_window), ODBC_CONFIG_DSN,
                                                 DrovoTest::CORVALYN_DRIVER_NAME,
                                                 InstallerAttributes("DSN=RegistryLevel;").c_str());
        person.join();
        const std::string input = registry + "/query.sql";
        std::ofstream(input) << "SELECT name FROM `demo.customers` WHERE customer_id = 2\n";
        const std::string output = DrovoTest::RunShell(DrovoTest::SanitizerPreload() + "isql RegistryLevel -v -b < '" +
                                                       input + "' 2>&1");
        unsetenv("DROVO_REGISTRY_DIR");
        unsetenv("OMBRIXCORVALYNODBCINI");
        ASSERT_EQ("", failure);
        EXPECT_TRUE(changed);
        EXPECT_FALSE(std::filesystem::exists(settings));
        std::ifstream stream(hive);
        const std::string written((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, written.find("LogLevel=sz:6")) << written;
        EXPECT_NE(std::string::npos, output.find("Grace Hopper")) << output;
        // The connect logs at the chosen level (TRACE lines), still filtered by the registry's namespace.
        const std::string log = DrovoTest::RunShell("cat '" + logs + "'/* 2>/dev/null");
        EXPECT_NE(std::string::npos, log.find("TRACE")) << log.substr(0, 2000);
        EXPECT_NE(std::string::npos, log.find("Drovo::Corvalyn")) << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find("Drovo::DriverSupport")) << log.substr(0, 2000);
    }

    TEST_F(SetupPromptEndToEndTest, ANameOfFortyBytesIsRefusedInTheWindowWithItsReason)
    {
        // The field took 32 characters of a longer name, and OK saved the cut name without a word.
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        std::string failure;
        std::string message;
        std::thread person = Person(
            [&]
            {
                return TypeThenMendTheRefusal(1006, "Sales_Reporting_Warehouse_Production_EU1", 1006, "ctrl+a",
                                              "Sales_Reporting_EU1", message);
            },
            failure);
        static int s_window = 0;
        const BOOL added =
            SQLConfigDataSource(reinterpret_cast<HWND>(&s_window), ODBC_ADD_DSN, DrovoTest::CORVALYN_DRIVER_NAME,
                                InstallerAttributes("Description=Données;Catalog=demo-project;" + AccountSettings() +
                                                    "KeyFilePath=" + keyFile + ";")
                                    .c_str());
        person.join();
        ASSERT_EQ("", failure) << message;
        EXPECT_TRUE(SaysAll(message, {"Sales_Reporting_Warehouse_Production_EU1", "32 bytes", "40 bytes"})) << message;
        EXPECT_TRUE(added);
        EXPECT_EQ("", Section("Sales_Reporting_Warehouse_Produc"));
        const std::string section = Section("Sales_Reporting_EU1");
        EXPECT_NE(std::string::npos, section.find("demo-project")) << section;
        EXPECT_NE(std::string::npos, section.find("Données")) << section;
    }

    // The setup window as a person fills it, typing text beyond ASCII and the secrets it takes: the
    // name and description, a key file under a folder named beyond Latin-1, and in the Proxy Options
    // a user and a password holding "€", "日本" and an emoji. A new user data source, a new system
    // data source, a change of an entry that held other secrets, and a user account's refresh token
    // typed in place of the key file. Then the entry is used: the key opens, and the proxy lets the
    // connect through only with the password as typed; the refresh token reaches the token endpoint
    // as typed (which refuses it: the service was not given it).
    TEST_F(SetupPromptEndToEndTest, EverySecretTypedInTheWindowIsSealedAndTypedTextKeptByteExact)
    {
        struct Row
        {
            const char* m_name;
            WORD m_request;
            std::string m_dsn;
            bool m_userAccount;
        };
        const Row rows[] = {
            {"a new user data source", ODBC_ADD_DSN, "Fenêtre_日本_🙂", false},
            {"a new system data source", ODBC_ADD_SYS_DSN, "Fenêtre_système_🙂", false},
            {"a changed user data source", ODBC_CONFIG_DSN, "Fenêtre_changée_€", false},
            {"a new user data source of a user account", ODBC_ADD_DSN, "Fenêtre_jeton_🙂", true},
        };
        const std::string text = "ß€日本🙂";
        DrovoTest::ConnectProxy proxy;
        int number = 0;
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.m_name);
            const std::string tag = "f" + std::to_string(++number) + "-" + text;
            const std::string keyFolder = s_folder + "/clés " + tag;
            std::filesystem::create_directories(keyFolder);
            const std::string keyFile = keyFolder + "/compte " + text + ".json";
            std::filesystem::copy_file(s_emulator->Service().Settings().serviceAccountKeyFile, keyFile,
                                       std::filesystem::copy_options::overwrite_existing);
            const std::string description = "Entrepôt " + tag;
            const std::string proxyUser = "usér-" + tag;
            const std::string password = "pässwört " + tag;
            const std::string refreshToken = "jeton d'accès " + tag;
            // The window has no place for the user account's client: the request brings it.
            const std::string clientId = "client-" + tag;
            const std::string clientSecret = "secret du client " + tag;
            proxy.RequireCredentials(proxyUser, password);
            const bool change = (ODBC_CONFIG_DSN == row.m_request);
            std::vector<std::string> oldSecrets;
            if (change)
            {
                // Made without a window, with another key file's path and another proxy password.
                oldSecrets = {s_folder + "/ancienne-clé-" + tag + ".json", "ancien-mot-de-passe-" + tag};
                ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, DrovoTest::CORVALYN_DRIVER_NAME,
                                                InstallerAttributes("DSN=" + row.m_dsn + ";Description=ancienne;" +
                                                                    "Catalog=demo-project;" + AccountSettings() +
                                                                    "KeyFilePath=" + oldSecrets[0] +
                                                                    ";ProxyHost=127.0.0.1;ProxyPort=1;ProxyUid=x;" +
                                                                    "ProxyPwd=" + oldSecrets[1] + ";")
                                                    .c_str()));
            }
            std::string failure;
            std::thread person = Person(
                [&]() -> std::string
                {
                    const DrovoTest::SetupViewPointer pointer = Pointer();
                    if (row.m_userAccount)
                    {
                        DrovoTest::SetupViewScreen screen = pointer.Where();
                        if (!screen.m_controls.contains(1057) ||
                            !DrovoTest::SetupViewPointer::Click(screen.m_controls.at(1057)))
                        {
                            return "the mechanism list did not open";
                        }
                        screen = pointer.Where();
                        const auto user = std::find_if(screen.m_rows.begin(), screen.m_rows.end(),
                                                       [](const DrovoTest::SetupViewBox& in_row)
                                                       { return "User Authentication" == in_row.m_text; });
                        if (screen.m_rows.end() == user)
                        {
                            return "the mechanism list has no User Authentication";
                        }
                        DrovoTest::SetupViewPointer::Click(*user);
                    }
                    std::vector<std::pair<int, std::string>> fields = {
                        {1007, description},
                        {row.m_userAccount ? 1005 : 1058, row.m_userAccount ? refreshToken : keyFile},
                        {1014, "demo-project"}};
                    if (!change)
                    {
                        fields.insert(fields.begin(), {1006, row.m_dsn});
                    }
                    for (const auto& [id, typed] : fields)
                    {
                        if (const std::string step = TypeOver(pointer, id, typed); !step.empty())
                        {
                            return step;
                        }
                    }
                    DrovoTest::SetupViewScreen screen = pointer.Where();
                    if (!screen.m_controls.contains(1068) || !DrovoTest::SetupViewPointer::Click(screen.m_controls.at(1068)))
                    {
                        return "the Proxy Options did not open";
                    }
                    screen = pointer.Where();
                    if (!screen.m_controls.contains(1016))
                    {
                        return "the Proxy Options did not open";
                    }
                    if (!change)
                    {
                        DrovoTest::SetupViewPointer::Click(screen.m_controls.at(1016));
                    }
                    for (const auto& [id, typed] : {std::pair<int, std::string>{1018, "127.0.0.1"},
                                                    {1019, std::to_string(proxy.Port())},
                                                    {1020, proxyUser},
                                                    {1021, password}})
                    {
                        if (const std::string step = TypeOver(pointer, id, typed); !step.empty())
                        {
                            return step;
                        }
                    }
                    if (const std::string step = PressOk(pointer); !step.empty())
                    {
                        return "Proxy Options: " + step;
                    }
                    screen = pointer.Where();
                    if (screen.m_controls.contains(1016) || !screen.m_controls.contains(1068))
                    {
                        return "the Proxy Options stayed open";
                    }
                    return PressOk(pointer);
                },
                failure);
            static int s_window = 0;
            const std::string given =
                change ? "DSN=" + row.m_dsn + ";"
                       : AccountSettings() + (row.m_userAccount ? "ClientId=" + clientId + ";ClientSecret=" + clientSecret + ";"
                                                                : std::string());
            const BOOL saved = SQLConfigDataSource(reinterpret_cast<HWND>(&s_window), row.m_request,
                                                   DrovoTest::CORVALYN_DRIVER_NAME, InstallerAttributes(given).c_str());
            person.join();
            ASSERT_EQ("", failure);
            ASSERT_TRUE(saved);

            // odbc.ini: the secrets only sealed, the typed text byte for byte.
            std::ifstream stream(s_folder + "/odbc.ini");
            const std::string ini((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            const std::string section = Section(row.m_dsn);
            ASSERT_FALSE(section.empty()) << ini;
            std::vector<std::string> secrets = {row.m_userAccount ? refreshToken : keyFile, password};
            if (row.m_userAccount)
            {
                secrets.insert(secrets.end(), {clientId, clientSecret});
            }
            secrets.insert(secrets.end(), oldSecrets.begin(), oldSecrets.end());
            for (const std::string& secret : secrets)
            {
                EXPECT_FALSE(DrovoTest::HoldsSecret(ini, secret)) << secret << ": " << DrovoTest::LeakedForm(ini, secret);
            }
            EXPECT_EQ(description, LongPasteEntryValue(section, "Description")) << section;
            EXPECT_EQ(proxyUser, LongPasteEntryValue(section, "ProxyUid")) << section;
            EXPECT_EQ("127.0.0.1", LongPasteEntryValue(section, "ProxyHost")) << section;
            std::vector<const char*> sealedKeys = {row.m_userAccount ? "RefreshToken" : "KeyFilePath", "ProxyPwd"};
            if (row.m_userAccount)
            {
                sealedKeys.insert(sealedKeys.end(), {"ClientId", "ClientSecret"});
            }
            for (const char* key : sealedKeys)
            {
                EXPECT_EQ("", LongPasteEntryValue(section, key)) << section;
                EXPECT_NE("", LongPasteEntryValue(section, std::string(key) + "_Enc")) << section;
            }

            // The entry connects through the proxy, which takes only the typed password, with the
            // typed key file; its log and diagnostics hold neither secret.
            const std::string logs = s_folder + "/journaux " + tag;
            std::filesystem::create_directories(logs);
            proxy.ClearTunnels();
            Service().ClearJournal();
            SQLHDBC connection = SQL_NULL_HDBC;
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, m_env, &connection));
            const std::string input = "DSN=" + row.m_dsn + ";LogLevel=6;LogPath=" + logs + ";";
            SQLCHAR output[4096] = {};
            SQLSMALLINT length = 0;
            const SQLRETURN connected =
                SQLDriverConnect(connection, nullptr, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(input.c_str())),
                                 SQL_NTS, output, sizeof(output), &length, SQL_DRIVER_NOPROMPT);
            std::string seen = DrovoTest::DiagnosticText(SQL_HANDLE_DBC, connection) + reinterpret_cast<char*>(output);
            if (row.m_userAccount)
            {
                EXPECT_FALSE(SQL_SUCCEEDED(connected)) << seen;
                const auto grants = Service().Journal(Drovo::Emulator::Route::Token);
                ASSERT_FALSE(grants.empty()) << seen;
                std::map<std::string, std::string> sent;
                for (const auto& [name, value] : Drovo::Emulator::ParseForm(grants.back().body))
                {
                    sent[name] = value;
                }
                EXPECT_EQ(refreshToken, sent["refresh_token"]);
                EXPECT_EQ(clientId, sent["client_id"]);
                EXPECT_EQ(clientSecret, sent["client_secret"]);
            }
            else
            {
                EXPECT_TRUE(SQL_SUCCEEDED(connected)) << seen;
            }
            SQLHSTMT statement = SQL_NULL_HSTMT;
            if (SQL_SUCCEEDED(connected) && (SQL_SUCCESS == SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)))
            {
                EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
                    statement, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>("SELECT name FROM `demo.customers`")),
                    SQL_NTS)))
                    << DrovoTest::DiagnosticText(SQL_HANDLE_STMT, statement);
                seen += DrovoTest::DiagnosticText(SQL_HANDLE_STMT, statement);
                SQLFreeHandle(SQL_HANDLE_STMT, statement);
                SQLDisconnect(connection);
            }
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
            EXPECT_FALSE(proxy.Tunnels().empty()) << "the connect went round the proxy";
            const std::string log = DrovoTest::RunShell("cat '" + logs + "'/* 2>/dev/null");
            EXPECT_NE(std::string::npos, log.find("Catalog: demo-project")) << log.substr(0, 2000);
            for (const std::string& secret : secrets)
            {
                EXPECT_FALSE(DrovoTest::HoldsSecret(log, secret)) << secret << ": " << DrovoTest::LeakedForm(log, secret);
                EXPECT_FALSE(DrovoTest::HoldsSecret(seen, secret)) << secret << ": " << seen;
            }
        }
    }
}
