// Connecting through the unixODBC driver manager and the Corvalyn driver library against the
// emulator: where an external account's subject token goes, and what an application is told
// when a connection string is malformed or very long, when the TLS handshake fails, when a
// secret is missing or its sealed value damaged, or when the token endpoint gives no token.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "Emulator/Wire.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/SecretSearch.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;
    using DrovoTest::HoldsSecret;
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

        // "DSN=<in_name>;" after registering a data source in odbc.ini with the settings of the
        // connection string in_text.
        static std::string DataSource(const std::string& in_name, const std::string& in_text)
        {
            const std::string entry = s_folder + "/" + in_name + ".tmpl";
            std::ofstream(entry) << "[" << in_name << "]\n" << DrovoTest::OdbcIniLines(in_text);
            DrovoTest::RunShell("odbcinst -i -s -l -f '" + entry + "' 2>&1");
            return "DSN=" + in_name + ";";
        }

        struct LoggedConnect
        {
            SQLRETURN m_result;
            std::string m_state;
            std::string m_text;
            std::string m_log;
        };

        // Connects with in_text and the log at level 6 in a folder of its own; the log is read once
        // the connection handle is freed (and a fresh one made for what follows).
        LoggedConnect ConnectWithLog(const std::string& in_text)
        {
            const std::string logs = s_folder + "/connect-diagnostics-logs";
            DrovoTest::RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
            LoggedConnect outcome{Connect(in_text + "LogLevel=6;LogPath=" + logs + ";"), "", "", ""};
            outcome.m_state = DiagnosticState(SQL_HANDLE_DBC, m_dbc);
            outcome.m_text = Text();
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
            outcome.m_log = DrovoTest::RunShell("cat '" + logs + "'/*.log 2>/dev/null");
            DrovoTest::RunShell("rm -rf '" + logs + "'");
            return outcome;
        }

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
            // Before: "(1403) ... settings asked for again: {[KeyFilePath]}" and "{[BYOID_SubjectToken]}".
            {WithKeySetting("KeyFile_Enc=zz;"), 0,
             {"[HY000]", "(10706) The protected value stored under KeyFile_Enc cannot be read"},
             {"[KeyFilePath]", "(1403)"}},
            {WithKeySetting("KeyFile_Enc=abc;"), 0,
             {"[HY000]", "(10706) The protected value stored under KeyFile_Enc cannot be read"},
             {"[KeyFilePath]", "(1403)"}},
            {DriverPart() + "Catalog=demo-project;" + s_emulator->EndpointSettings() +
                 "OAuthMechanism=4;BYOID_AudienceUri=" + Service().Settings().workforceAudience +
                 ";BYOID_PoolUserProject=demo-project;BYOID_SubjectToken_Enc=zz;",
             0,
             {"[HY000]", "(10706) The protected value stored under BYOID_SubjectToken_Enc cannot be read"},
             {"[BYOID_SubjectToken]", "(1403)"}},
            // The same twins in odbc.ini, without their plain settings.
            {DataSource("DamagedKeyFile", WithKeySetting("KeyFile_Enc=abc;")), 0,
             {"[HY000]", "(10706) The protected value stored under KeyFile_Enc cannot be read"},
             {"[KeyFilePath]", "(1403)"}},
            {DataSource("DamagedSubjectToken",
                        DriverPart() + "Catalog=demo-project;" + s_emulator->EndpointSettings() +
                            "OAuthMechanism=4;BYOID_AudienceUri=" + Service().Settings().workforceAudience +
                            ";BYOID_PoolUserProject=demo-project;BYOID_SubjectToken_Enc=0123abcd;"),
             0,
             {"[HY000]", "(10706) The protected value stored under BYOID_SubjectToken_Enc cannot be read"},
             {"[BYOID_SubjectToken]", "(1403)"}},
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

    // Before: a sealed value the connection does not use refused the connect with 10706 all the
    // same: a stale ProxyPwd_Enc without ProxyHost, a subject token's twin on a service-account
    // connection, twins of keys no setting has. Only the twins the connection uses are decoded,
    // from the connection string and from odbc.ini alike.
    TEST_F(ConnectDiagnosticsEndToEndTest, ASealedValueTheConnectionDoesNotUseIsLeftAlone)
    {
        struct Case
        {
            std::string m_text;
            const char* m_usedTwin;
        };
        const Case cases[] = {
            {ServiceAccountConnection("ProxyPwd_Enc=zz;"), nullptr},
            {ServiceAccountConnection("BYOID_SubjectToken_Enc=zz;RefreshToken_Enc=abc;ClientSecret_Enc=zz;"), nullptr},
            {ServiceAccountConnection("Bogus_Enc=zz;Description_Enc=0123abcd;"), nullptr},
            {DataSource("StaleSealedValues",
                        ServiceAccountConnection("ProxyUid=bob;ProxyPwd=;ProxyPwd_Enc=zz;RefreshToken=;"
                                                 "RefreshToken_Enc=abc;BYOID_SubjectToken=;BYOID_SubjectToken_Enc=zz;"
                                                 "Bogus_Enc=zz;")),
             nullptr},
            {ServiceAccountConnection("ProxyHost=127.0.0.1;ProxyPort=9;ProxyUid=bob;ProxyPwd_Enc=zz;"), "ProxyPwd_Enc"},
            {DataSource("UsedSealedProxyPassword",
                        ServiceAccountConnection("ProxyHost=127.0.0.1;ProxyPort=9;ProxyUid=bob;ProxyPwd=;"
                                                 "ProxyPwd_Enc=zz;")),
             "ProxyPwd_Enc"},
            {WithKeySetting("KeyFilePath=;KeyFilePath_Enc=zz;RefreshToken_Enc=zz;"), "KeyFilePath_Enc"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_text);
            const SQLRETURN rc = Connect(c.m_text);
            if (nullptr == c.m_usedTwin)
            {
                EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Text();
                SQLDisconnect(m_dbc);
                continue;
            }
            EXPECT_EQ(SQL_ERROR, rc);
            EXPECT_EQ("HY000", DiagnosticState(SQL_HANDLE_DBC, m_dbc));
            EXPECT_NE(std::string::npos,
                      Text().find(std::string("(10706) The protected value stored under ") + c.m_usedTwin))
                << Text();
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
        // A page that is not JSON is no verdict on the credentials.
        EXPECT_EQ("HY000", DiagnosticState(SQL_HANDLE_DBC, m_dbc)) << diagnostics;
        EXPECT_EQ(std::string::npos, diagnostics.find(options.subjectToken)) << diagnostics;
    }

    // Before: a refusal that quoted the request (error_description, error.message or a string
    // "error" holding it, as endpoints that echo their parameters do) put the whole assertion with
    // its signature, the client secret, the refresh token or the subject token into the 28000
    // message and the level-6 log, and a page that was not JSON was masked only in runs of 24 or
    // more token characters (this 22-character client secret passed).
    TEST_F(ConnectDiagnosticsEndToEndTest, ATokenEndpointThatEchoesTheRequestGetsNoSecretQuoted)
    {
        const Drovo::Emulator::Options& options = Service().Settings();
        const std::string clientSecret = "Kq7+Zr/x&w=1%25Tb~9sVd";
        const std::string refreshToken = "1//0gRt-Ab_Cd+Ef Gh=Ij/Kl9";
        const std::string subjectToken = R"(eyJhbGciOi."sub\ject" tok/en+Zz9_Yy8-Xx7)";
        const std::string common = DriverPart() + "Catalog=demo-project;" + s_emulator->EndpointSettings();
        struct Mechanism
        {
            const char* m_name;
            Route m_route;
            std::string m_text;
            // The secrets the request carried, once it was sent.
            std::function<std::vector<std::string>()> m_secrets;
        };
        const Mechanism mechanisms[] = {
            {"service account", Route::Token, ServiceAccountConnection(),
             [this]
             {
                 const auto sent = Service().Journal(Route::Token);
                 std::string assertion;
                 for (const auto& [name, value] : Drovo::Emulator::ParseForm(sent.empty() ? "" : sent.back().body))
                 {
                     assertion = ("assertion" == name) ? value : assertion;
                 }
                 EXPECT_EQ(2, std::count(assertion.begin(), assertion.end(), '.')) << assertion;
                 return std::vector<std::string>{assertion, assertion.substr(assertion.rfind('.') + 1)};
             }},
            {"user account", Route::Token,
             common + "OAuthMechanism=1;ClientId=" + options.clientId + ";ClientSecret={" + clientSecret +
                 "};RefreshToken={" + refreshToken + "};",
             [&] { return std::vector<std::string>{clientSecret, refreshToken}; }},
            {"external account", Route::StsToken,
             common + "OAuthMechanism=4;BYOID_AudienceUri=" + options.workforceAudience +
                 ";BYOID_PoolUserProject=demo-project;BYOID_SubjectToken={" + subjectToken + "};",
             [&] { return std::vector<std::string>{subjectToken}; }},
        };
        struct Shape
        {
            const char* m_body;
            const char* m_state; // JSON is the endpoint's verdict on the credentials; anything else is not
        };
        const Shape shapes[] = {
            {R"({"error":"invalid_request","error_description":"{request-json}"})", "28000"},
            {R"({"error":"invalid_request","error_description":"bad request: {request-decoded-json}"})", "28000"},
            {R"({"error":{"code":400,"message":"{request-json}","status":"INVALID_ARGUMENT"}})", "28000"},
            {R"({"error":{"code":400,"message":"{request-decoded-json}","status":"INVALID_ARGUMENT"}})", "28000"},
            {R"({"error":"{request-json}"})", "28000"},
            {R"({"error":"{request-decoded-json}","error_description":"{request-base64}"})", "28000"},
            {"Bad request: {request}", "HY000"},
            {"<html><body><h1>400 Bad Request</h1><p>{request-decoded}</p></body></html>", "HY000"},
            {"Bad request, received {request-base64}", "HY000"},
            {"<pre>{request-json}\n{request-decoded-json}</pre>", "HY000"},
        };
        for (const Mechanism& mechanism : mechanisms)
        {
            for (const Shape& shape : shapes)
            {
                SCOPED_TRACE(std::string(mechanism.m_name) + ": " + shape.m_body);
                Service().ClearFaults();
                Service().ClearJournal();
                Drovo::Emulator::Fault fault;
                fault.kind = Drovo::Emulator::Fault::Kind::EchoRequest;
                fault.status = 400;
                fault.body = shape.m_body;
                Service().AddFault(mechanism.m_route, fault);
                const LoggedConnect outcome = ConnectWithLog(mechanism.m_text);
                EXPECT_EQ(SQL_ERROR, outcome.m_result);
                EXPECT_EQ(shape.m_state, outcome.m_state) << outcome.m_text;
                EXPECT_NE(std::string::npos,
                          outcome.m_text.find("Authentication failed: the token endpoint answered HTTP 400"))
                    << outcome.m_text;
                EXPECT_NE(std::string::npos, outcome.m_log.find("the token endpoint answered HTTP 400"))
                    << "the refusal is in the log";
                const std::vector<std::string> secrets = mechanism.m_secrets();
                ASSERT_FALSE(secrets.empty());
                for (const std::string& secret : secrets)
                {
                    ASSERT_FALSE(secret.empty());
                    EXPECT_FALSE(HoldsSecret(outcome.m_text, secret)) << secret << "\n" << outcome.m_text;
                    EXPECT_FALSE(HoldsSecret(outcome.m_log, secret)) << secret << " is in the log";
                }
            }
        }
    }
}

namespace
{
    // What the README tells applications of the completed connection string: it holds the secrets
    // typed into the connection string in clear (KeyFilePath here, which every log and diagnostic
    // masks), for ODBC gives it back so that the application can connect again with it alone.
    TEST_F(ConnectDiagnosticsEndToEndTest, TheCompletedConnectionStringHoldsTheTypedSecretsToConnectAgain)
    {
        const std::string input = ServiceAccountConnection();
        const std::size_t begin = input.find("KeyFilePath=");
        ASSERT_NE(std::string::npos, begin);
        const std::string keySetting = input.substr(begin, input.find(';', begin) - begin);
        std::vector<SQLCHAR> out(4096, 0);
        SQLSMALLINT outLength = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr,
                                                   reinterpret_cast<SQLCHAR*>(const_cast<char*>(input.c_str())),
                                                   SQL_NTS, out.data(), static_cast<SQLSMALLINT>(out.size()),
                                                   &outLength, SQL_DRIVER_NOPROMPT)))
            << Text();
        const std::string completed(reinterpret_cast<const char*>(out.data()));
        EXPECT_NE(std::string::npos, completed.find(keySetting)) << completed;
        EXPECT_EQ(std::string::npos, completed.find("***")) << completed;

        SQLHDBC again = SQL_NULL_HDBC;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &again)));
        EXPECT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(again, nullptr, out.data(), SQL_NTS, nullptr, 0, nullptr,
                                                   SQL_DRIVER_NOPROMPT)))
            << DiagnosticText(SQL_HANDLE_DBC, again);
        SQLDisconnect(again);
        SQLFreeHandle(SQL_HANDLE_DBC, again);
    }

    // Before: a value whose "{" closed only with a secret setting's own "}" swallowed that setting
    // ("ProxyPort={8080;ProxyPwd={s3cret}"); the secret was never read as a setting, so never
    // masked, and the refusal quoted it: "The text '{8080;ProxyPwd={s3cret' could not be converted
    // to a number." Every secret key name of the driver, swallowed in each shape (in braces of its
    // own, bare up to the closing brace, after a missing ";"): the refusal quotes the text, and
    // neither it nor the connection's log holds the secret.
    TEST_F(ConnectDiagnosticsEndToEndTest, ASecretSettingSwallowedByAnotherValueIsMaskedInTheRefusalAndTheLog)
    {
        const std::string secret = "Sw4llowed-S3cret+9";
        const char* const keys[] = {"ProxyPwd",     "PWD",          "password",     "ClientSecret",
                                    "RefreshToken", "BYOID_SubjectToken", "P12CustomPwd", "Auth_AccessToken",
                                    "Auth_Client_Secret", "KeyFilePath"};
        const struct
        {
            const char* m_name;
            std::string (*m_write)(const std::string& in_key, const std::string& in_secret);
        } shapes[] = {
            {"in braces of its own", [](const std::string& k, const std::string& v) { return "ProxyPort={8080;" + k + "={" + v + "};"; }},
            {"bare up to the closing brace", [](const std::string& k, const std::string& v) { return "ProxyPort={8080;" + k + "=" + v + "};"; }},
            {"after a missing separator", [](const std::string& k, const std::string& v) { return "ProxyPort=8080 " + k + "=" + v + ";"; }},
        };
        const std::string common = ServiceAccountConnection("ProxyHost=127.0.0.1;");
        for (const char* key : keys)
        {
            for (const auto& shape : shapes)
            {
                SCOPED_TRACE(std::string(key) + ", " + shape.m_name);
                const LoggedConnect outcome = ConnectWithLog(common + shape.m_write(key, secret));
                EXPECT_EQ(SQL_ERROR, outcome.m_result);
                EXPECT_NE(std::string::npos, outcome.m_text.find("could not be converted to a number")) << outcome.m_text;
                EXPECT_NE(std::string::npos, outcome.m_text.find(std::string(key) + "=")) << outcome.m_text;
                EXPECT_FALSE(HoldsSecret(outcome.m_text, secret)) << outcome.m_text;
                EXPECT_FALSE(outcome.m_log.empty());
                EXPECT_FALSE(HoldsSecret(outcome.m_log, secret)) << outcome.m_log;
            }
        }
    }
}

namespace
{
    // Before: a secret found by key name was masked only while the driver's connection handle
    // lived, and unixODBC frees that handle after a failed SQLDriverConnect and at SQLDisconnect,
    // while the application's handle lives on: a later refusal on it that quoted the secret (typed
    // into another setting) showed it in clear. After each first step on the application's handle
    // (a refused connect whose string swallowed the secret, a refused connect that gave it well
    // formed, a connect and its disconnect), a connect refused quoting the secret shows it in
    // neither its diagnostic nor its log.
    TEST_F(ConnectDiagnosticsEndToEndTest, ASecretFoundByKeyNameStaysMaskedAfterUnixOdbcFreesTheDriversHandle)
    {
        const struct
        {
            const char* m_name;
            std::string (*m_first)(const std::string& in_secret);
            bool m_connects;
        } steps[] = {
            {"a refused connect that swallowed it",
             [](const std::string& s) { return ServiceAccountConnection("ProxyHost=127.0.0.1;ProxyPort={8080;ProxyPwd={" + s + "};"); },
             false},
            {"a refused connect that gave it well formed",
             [](const std::string& s) { return DriverPart() + "ClientSecret={" + s + "};"; }, false},
            {"a connect and its disconnect",
             [](const std::string& s) { return ServiceAccountConnection("ClientSecret={" + s + "};"); }, true},
        };
        int row = 0;
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.m_name);
            const std::string secret = "Held-Fr33d-" + std::to_string(++row) + "-Schlüssel";
            const SQLRETURN first = Connect(step.m_first(secret));
            ASSERT_EQ(step.m_connects, SQL_SUCCEEDED(first)) << Text();
            if (SQL_SUCCEEDED(first))
            {
                ASSERT_TRUE(SQL_SUCCEEDED(SQLDisconnect(m_dbc)));
            }
            // The same application handle; the secret typed where a port is wanted.
            const LoggedConnect outcome =
                ConnectWithLog(ServiceAccountConnection("ProxyHost=127.0.0.1;ProxyPort=" + secret + ";"));
            EXPECT_EQ(SQL_ERROR, outcome.m_result);
            EXPECT_NE(std::string::npos, outcome.m_text.find("could not be converted to a number")) << outcome.m_text;
            EXPECT_FALSE(HoldsSecret(outcome.m_text, secret)) << outcome.m_text;
            EXPECT_FALSE(outcome.m_log.empty());
            EXPECT_FALSE(HoldsSecret(outcome.m_log, secret)) << DrovoTest::LeakedForm(outcome.m_log, secret);
        }
    }
}

namespace
{
    // What the README tells applications of unixODBC's SQLGetDiagFieldW after a narrow connect,
    // which writes up to twice BufferLength bytes: a record read with SQLGetDiagRecW, or with
    // SQLGetDiagFieldW into a buffer twice the size its BufferLength says, is whole or cut where
    // it should be, and nothing lands past the buffer, at every length.
    TEST_F(ConnectDiagnosticsEndToEndTest, TheReadmesSafeReadsOfADiagnosticAfterANarrowConnectStayWithinTheBuffer)
    {
        ASSERT_EQ(SQL_ERROR, Connect(DriverPart() + "Catalog={demo-project;"));
        // The record's text as the narrow call gives it.
        SQLCHAR narrowState[6] = {};
        SQLINTEGER narrowNative = 0;
        std::vector<SQLCHAR> narrow(4096, 0);
        SQLSMALLINT narrowLength = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLGetDiagRec(SQL_HANDLE_DBC, m_dbc, 1, narrowState, &narrowNative, narrow.data(),
                                             static_cast<SQLSMALLINT>(narrow.size()), &narrowLength));
        const std::string message(reinterpret_cast<const char*>(narrow.data()), static_cast<std::size_t>(narrowLength));
        ASSERT_FALSE(message.empty());
        const std::u16string whole(message.begin(), message.end());
        const std::u16string state = u"HY000";
        constexpr SQLWCHAR GUARD = 0xCCCC;
        const auto characters = static_cast<SQLSMALLINT>(whole.size());
        for (const SQLSMALLINT room : {SQLSMALLINT{1}, SQLSMALLINT{2}, SQLSMALLINT{8}, SQLSMALLINT(characters - 1),
                                       characters, SQLSMALLINT(characters + 1), SQLSMALLINT{1024}})
        {
            SCOPED_TRACE("room for " + std::to_string(room) + " characters");
            const std::u16string kept = whole.substr(0, static_cast<std::size_t>(room - 1));
            // SQLGetDiagRecW: BufferLength in characters.
            std::vector<SQLWCHAR> buffer(static_cast<std::size_t>(room) + 16, GUARD);
            SQLWCHAR sqlState[6] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = -1;
            EXPECT_EQ((room > characters) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO,
                      SQLGetDiagRecW(SQL_HANDLE_DBC, m_dbc, 1, sqlState, &native, buffer.data(), room, &length));
            EXPECT_EQ(characters, length);
            EXPECT_EQ(state, std::u16string(sqlState, sqlState + 5));
            EXPECT_EQ(kept, std::u16string(buffer.data(), buffer.data() + kept.size()));
            EXPECT_EQ(0, buffer[kept.size()]);
            EXPECT_TRUE(std::all_of(buffer.begin() + room, buffer.end(), [](SQLWCHAR c) { return GUARD == c; }));

            // SQLGetDiagFieldW: BufferLength in bytes, half the buffer's size.
            for (const SQLSMALLINT field : {SQLSMALLINT{SQL_DIAG_MESSAGE_TEXT}, SQLSMALLINT{SQL_DIAG_SQLSTATE}})
            {
                SCOPED_TRACE("field " + std::to_string(field));
                const std::u16string expected = (SQL_DIAG_SQLSTATE == field) ? state : whole;
                std::vector<SQLWCHAR> twice(static_cast<std::size_t>(room) + 16, GUARD);
                length = -1;
                const SQLRETURN rc =
                    SQLGetDiagFieldW(SQL_HANDLE_DBC, m_dbc, 1, field, twice.data(), room, &length);
                EXPECT_TRUE(SQL_SUCCEEDED(rc));
                EXPECT_EQ(static_cast<SQLSMALLINT>(2 * expected.size()), length);
                const auto end = std::find(twice.begin(), twice.begin() + room, SQLWCHAR{0});
                ASSERT_NE(twice.begin() + room, end) << "no terminator within twice the length";
                EXPECT_EQ(expected.substr(0, static_cast<std::size_t>(end - twice.begin())),
                          std::u16string(twice.begin(), end));
                EXPECT_TRUE(std::all_of(twice.begin() + room, twice.end(), [](SQLWCHAR c) { return GUARD == c; }));
            }
        }
    }
}
