// Connecting through the unixODBC driver manager and the Corvalyn driver library against the
// emulator: where an external account's subject token goes, and what an application is told
// when a connection string is malformed or very long, when the TLS handshake fails, when a
// secret is missing or its sealed value damaged, or when the token endpoint gives no token.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;
    using Drovo::Emulator::Route;

    class ConnectDiagnosticsEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        void SetUp() override
        {
            Service().ClearFaults();
            Service().ClearJournal();
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
        }

        void TearDown() override
        {
            SQLDisconnect(m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        }

        // SQLDriverConnect (ANSI) with in_text, terminated (SQL_NTS), an output buffer of 1024.
        SQLRETURN Connect(const std::string& in_text, SQLUSMALLINT in_completion = SQL_DRIVER_NOPROMPT)
        {
            SQLCHAR out[1024];
            SQLSMALLINT outLength = 0;
            return SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text.c_str())),
                                    SQL_NTS, out, sizeof(out), &outLength, in_completion);
        }

        // What isql prints (standard output and error) when it connects with in_text and runs
        // nothing.
        static std::string RunIsql(const std::string& in_text)
        {
            const std::string input = s_folder + "/connect-diagnostics-input.sql";
            std::ofstream(input) << "";
            return DrovoTest::RunShell(DrovoTest::SanitizerPreload() + "isql '" + in_text + "' -k -3 -v -b < '" + input +
                                       "' 2>&1");
        }

        // The service-account connection string with the key file setting replaced by in_keySetting.
        static std::string WithKeySetting(const std::string& in_keySetting)
        {
            std::string text = ServiceAccountConnection();
            const std::size_t begin = text.find("KeyFilePath=");
            const std::size_t end = text.find(';', begin);
            return text.replace(begin, end + 1 - begin, in_keySetting);
        }

        std::string Text() const { return DiagnosticText(SQL_HANDLE_DBC, m_dbc); }

        static std::string DriverPart() { return std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "};"; }

        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;
    };

    // Before: without BYOID_TokenUri the subject token went to the public token service, not to
    // the one PrivateServiceConnectUris names (STS=).
    TEST_F(ConnectDiagnosticsEndToEndTest, AnExternalAccountExchangesItsTokenAtTheOverriddenTokenService)
    {
        const Drovo::Emulator::Options& options = Service().Settings();
        const std::string text = DriverPart() + "Catalog=demo-project;" + s_emulator->EndpointSettings() +
                                 "OAuthMechanism=4;BYOID_AudienceUri=" + options.workforceAudience +
                                 ";BYOID_PoolUserProject=demo-project;BYOID_SubjectToken=" + options.subjectToken + ";";
        ASSERT_TRUE(SQL_SUCCEEDED(Connect(text))) << Text();
        const auto exchanges = Service().Journal(Route::StsToken);
        ASSERT_EQ(1u, exchanges.size());
        EXPECT_EQ(200, exchanges[0].status);
        EXPECT_NE(std::string::npos, exchanges[0].body.find(options.subjectToken));
    }

    // Before: "Invalid connection string: %1%." reached the application with its placeholder.
    TEST_F(ConnectDiagnosticsEndToEndTest, AMalformedConnectionStringSaysWhatIsWrong)
    {
        EXPECT_EQ(SQL_ERROR, Connect(DriverPart() + "Catalog={demo-project;"));
        const std::string text = Text();
        EXPECT_EQ("HY000", DiagnosticState(SQL_HANDLE_DBC, m_dbc));
        EXPECT_NE(std::string::npos, text.find("Invalid connection string: the value of Catalog opened with {")) << text;
        EXPECT_NE(std::string::npos, text.find("is not closed")) << text;
        EXPECT_EQ(std::string::npos, text.find("%1%")) << text;
    }

    // Before: any ANSI connection string of 32,768 characters or more failed with "The number %1%
    // does not fit into the target type %2%.".
    TEST_F(ConnectDiagnosticsEndToEndTest, AVeryLongAnsiConnectionStringConnects)
    {
        for (const std::size_t padding : {std::size_t{32768}, std::size_t{70000}})
        {
            SCOPED_TRACE(padding);
            const std::string text = ServiceAccountConnection("Description=" + std::string(padding, 'x') + ";");
            ASSERT_GE(text.size(), padding);
            const SQLRETURN rc = Connect(text);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Text();
            EXPECT_EQ(std::string::npos, Text().find("%1%")) << Text();
            SQLDisconnect(m_dbc);
        }
    }

    // Before: every failed handshake, even with a peer that does not speak TLS, blamed the
    // minimum TLS version.
    TEST_F(ConnectDiagnosticsEndToEndTest, AFailedTlsHandshakeSaysWhatFailed)
    {
        DrovoTest::TempDir folder;
        Drovo::Emulator::Options options;
        options.tls = false;
        options.certificateDirectory = folder.Path("plain");
        Drovo::Emulator::Emulator plain(options);
        plain.Start();
        const std::string plainUrl = "https://localhost:" + std::to_string(plain.Port());
        // The token endpoint is the peer without TLS.
        std::string text = ServiceAccountConnection();
        const std::string oauth = "OAUTH2=" + Service().BaseUrl();
        text.replace(text.find(oauth), oauth.size(), "OAUTH2=" + plainUrl);
        EXPECT_EQ(SQL_ERROR, Connect(text));
        const std::string diagnostics = Text();
        EXPECT_EQ(std::string::npos, diagnostics.find("minimum TLS version")) << diagnostics;
        EXPECT_NE(std::string::npos, diagnostics.find("SSL routines")) << diagnostics;
    }

    // Before: an empty or absent KeyFilePath was reported as "(2012) The required connection
    // setting KeyFilePath_Enc is missing", naming the sealed twin only the setup writes; a sealed
    // value damaged in the connection string answered "(2006) Hexadecimal text contains the
    // invalid character 'z'."; a token endpoint answering 503 gave "Authentication failed: " and
    // nothing after the colon.
    TEST_F(ConnectDiagnosticsEndToEndTest, TheFirstConnectSaysWhatIsMissingDamagedOrRefusedThroughIsql)
    {
        struct Case
        {
            std::string m_text;
            int m_tokenStatus; // 0: the token endpoint answers as it should
            std::vector<std::string> m_said;
            std::vector<std::string> m_unsaid;
        };
        const Case cases[] = {
            {WithKeySetting("KeyFilePath=;"), 0,
             {"[28000]", "(2012) The required connection setting KeyFilePath is missing."},
             {"KeyFilePath_Enc"}},
            {WithKeySetting("KeyFilePath_Enc=zz;"), 0,
             {"[HY000]", "(10706) The protected value stored under KeyFilePath_Enc cannot be read",
              "(Hexadecimal text contains the invalid character 'z'.). Enter the secret again"},
             {"(2006)"}},
            {ServiceAccountConnection(), 503,
             {"[28000]", "(10104) Authentication failed: the token endpoint answered HTTP 503: Scripted failure of "},
             {"Authentication failed: \n", "Authentication failed: [", "BEGIN PRIVATE KEY"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_said.back());
            Service().ClearFaults();
            if (0 != c.m_tokenStatus)
            {
                Drovo::Emulator::Fault fault;
                fault.kind = Drovo::Emulator::Fault::Kind::Status;
                fault.status = c.m_tokenStatus;
                Service().AddFault(Route::Token, fault);
            }
            const std::string output = RunIsql(c.m_text);
            for (const std::string& said : c.m_said)
            {
                EXPECT_NE(std::string::npos, output.find(said)) << said << "\n" << output;
            }
            for (const std::string& unsaid : c.m_unsaid)
            {
                EXPECT_EQ(std::string::npos, output.find(unsaid)) << unsaid << "\n" << output;
            }
            EXPECT_EQ(std::string::npos, output.find("Sanitizer")) << output;
        }
    }

    // Before: without a display the IM008/08001 pair listed "KeyFilePath_Enc" (and "ProxyPwd_Enc",
    // "RefreshToken_Enc") as the missing settings.
    TEST_F(ConnectDiagnosticsEndToEndTest, ThePromptThatCannotBeShownListsTheSecretsAsUsersWriteThem)
    {
        const char* display = std::getenv("DISPLAY");
        const std::string savedDisplay = (nullptr != display) ? display : "";
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        struct Case
        {
            std::string m_text;
            const char* m_missing;
        };
        const Case cases[] = {
            {WithKeySetting(""), "KeyFilePath"},
            {DriverPart() + "Catalog=demo-project;" + s_emulator->EndpointSettings() +
                 "OAuthMechanism=1;ClientId=i;ClientSecret=s;",
             "RefreshToken"},
            {ServiceAccountConnection("ProxyHost=127.0.0.1;ProxyPort=3128;ProxyUid=u;"), "ProxyPwd"},
        };
        for (const Case& c : cases)
        {
            for (const SQLUSMALLINT completion : {SQLUSMALLINT{SQL_DRIVER_COMPLETE}, SQLUSMALLINT{SQL_DRIVER_NOPROMPT}})
            {
                SCOPED_TRACE(std::string(c.m_missing) + (SQL_DRIVER_COMPLETE == completion ? " complete" : " noprompt"));
                EXPECT_EQ(SQL_ERROR, Connect(c.m_text, completion));
                const std::string text = Text();
                if (SQL_DRIVER_COMPLETE == completion)
                {
                    EXPECT_NE(std::string::npos, text.find("IM008")) << text;
                }
                EXPECT_NE(std::string::npos, text.find("08001")) << text;
                EXPECT_NE(std::string::npos, text.find(c.m_missing)) << text;
                EXPECT_EQ(std::string::npos, text.find(std::string(c.m_missing) + "_Enc")) << text;
            }
        }
        if (!savedDisplay.empty())
        {
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        }
    }

    // Before: a refused token exchange of an external account that named no OAuth error read
    // "Authentication failed: " with nothing after it.
    TEST_F(ConnectDiagnosticsEndToEndTest, AnUnavailableTokenExchangeSaysWhatItAnswered)
    {
        const Drovo::Emulator::Options& options = Service().Settings();
        Drovo::Emulator::Fault fault;
        fault.kind = Drovo::Emulator::Fault::Kind::Status;
        fault.status = 503;
        fault.body = "<html><body><h1>503 Service Unavailable</h1></body></html>";
        Service().AddFault(Route::StsToken, fault);
        const std::string text = DriverPart() + "Catalog=demo-project;" + s_emulator->EndpointSettings() +
                                 "OAuthMechanism=4;BYOID_AudienceUri=" + options.workforceAudience +
                                 ";BYOID_PoolUserProject=demo-project;BYOID_SubjectToken=" + options.subjectToken + ";";
        EXPECT_EQ(SQL_ERROR, Connect(text));
        const std::string diagnostics = Text();
        EXPECT_NE(std::string::npos,
                  diagnostics.find("Authentication failed: the token endpoint answered HTTP 503: 503 Service Unavailable"))
            << diagnostics;
        EXPECT_EQ(std::string::npos, diagnostics.find(options.subjectToken)) << diagnostics;
    }
}
