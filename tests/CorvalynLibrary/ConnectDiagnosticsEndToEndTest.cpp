// Connecting through the unixODBC driver manager and the Corvalyn driver library against the
// emulator: where an external account's subject token goes, and what an application is told
// when a connection string is malformed or very long, or when the TLS handshake fails.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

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
        SQLRETURN Connect(const std::string& in_text)
        {
            SQLCHAR out[1024];
            SQLSMALLINT outLength = 0;
            return SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text.c_str())),
                                    SQL_NTS, out, sizeof(out), &outLength, SQL_DRIVER_NOPROMPT);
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
}
