// The connection prompt through the driver manager under a virtual X display: SQLDriverConnect
// with SQL_DRIVER_COMPLETE and a missing setting shows the main setup dialog (the driver library
// loads its view plug-in), the test completes it through the view, and the connect goes on with
// the completed settings against the emulator. Without an X server the suite skips with a note.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <filesystem>

#include <dlfcn.h>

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
            if (!s_display->Available())
            {
                GTEST_SKIP() << "NOTE: no X server can run here (Xvfb is missing): the connection prompt is not tested.";
            }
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
        }

        // Hands the steps to the view the driver library loads (the same file, so the same instance).
        static void Script(const std::string& in_steps)
        {
            void* view = ::dlopen(DROVO_CORVALYN_VIEW, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(nullptr, view) << dlerror();
            auto script = reinterpret_cast<void (*)(const char*)>(::dlsym(view, "KevraSetupViewScript"));
            ASSERT_NE(nullptr, script);
            script(in_steps.c_str());
        }

        SQLHENV m_env = SQL_NULL_HANDLE;
        SQLHDBC m_dbc = SQL_NULL_HANDLE;
        static inline std::unique_ptr<DrovoTest::XvfbDisplay> s_display;
    };

    TEST_F(SetupPromptEndToEndTest, CompleteWithAMissingKeyFileShowsTheMainDialogAndConnects)
    {
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        const std::string artifact = std::string(DROVO_TEST_ARTIFACTS_DIR) + "/connection-prompt.png";
        std::filesystem::create_directories(DROVO_TEST_ARTIFACTS_DIR);
        std::filesystem::remove(artifact);
        Script("capture " + artifact + "\ntext 1058 " + keyFile + "\npress 1\n");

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
        EXPECT_TRUE(std::filesystem::exists(artifact));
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
}
