// Every secret kind a connection holds or sends, in every form a common encoder gives it, through
// every log, the trace and standard error (LogMaskingSuite.h).
#include "CorvalynLibrary/LogMaskingSuite.h"

namespace
{
    using namespace DrovoTest::LogMasking;

    // Every run of the table: its logs and output hold none of the secrets in any form.
    TEST_F(LogMaskingEndToEndTest, NoSecretReachesAnyLogInAnyForm)
    {
        const Drovo::Emulator::Options& options = Service().Settings();
        const std::string port = std::to_string(m_proxy->Port());
        const std::string dataSourceProxy = "ProxyHost=127.0.0.1;ProxyPort=" + port +
                                            ";ProxyUid=alice;ProxyPwd={" + MASKING_PROXY_PASSWORD + "};";
        const std::string keyPassword = std::string("P12CustomPwd={") + MASKING_KEY_PASSWORD + "};";
        const std::string common = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                                   "};Catalog=demo-project;" + s_emulator->EndpointSettings();
        const auto logged = [this](int in_level)
        {
            return "LogLevel=" + std::to_string(in_level) + ";LogPath=" + s_folder + "/masking-logs;";
        };

        // Each form of user information a ProxyHost may be written with; the password part is
        // the secret.
        const std::pair<std::string, std::string> userInfoForms[] = {
            {"http://bob:HostPwSecret9@127.0.0.1", "HostPwSecret9"},
            {"http://bob:HostPw/Secret9@127.0.0.1", "HostPw/Secret9"},
            {"http://bob:Host#PwSecret9@127.0.0.1", "Host#PwSecret9"},
            {"http://bob:Host?PwSecret9@127.0.0.1", "Host?PwSecret9"},
            {"http://bob:Host%40PwSecret9@127.0.0.1", "Host%40PwSecret9"},
            {"http:/bob:OneSlashSecret9@127.0.0.1", "OneSlashSecret9"},
            {"bob:NoSchemeSecret9@127.0.0.1", "NoSchemeSecret9"},
            {"HTTP://bob:CapitalSecret9@127.0.0.1", "CapitalSecret9"},
            {"http://bob:Ipv6Secret9@[::1]", "Ipv6Secret9"},
            {"http://bob:PortSecret9@127.0.0.1:3128", "PortSecret9"},
            {"bob:PortNoSchemeSecret9@[::1]:3128", "PortNoSchemeSecret9"},
        };
        std::vector<std::string> fromString;
        std::vector<std::string> fromDataSource;
        std::vector<std::string> userInfoSecrets;
        for (std::size_t i = 0; i < std::size(userInfoForms); ++i)
        {
            const auto& [host, secret] = userInfoForms[i];
            const std::string text =
                common + "OAuthMechanism=0;ProxyHost={" + host + "};ProxyPort=" + port + ";" + logged(4 + (i % 3));
            fromString.push_back(text);
            fromDataSource.push_back(MaskingDataSource("MaskingUserInfo" + std::to_string(i), text));
            userInfoSecrets.push_back(secret);
        }

        const std::string echoedBody = R"({"error":"invalid_grant","error_description":"refused"})";
        const std::vector<MaskingRun> runs = {
            {"connection string: data source proxy, key pass phrase, gRPC all",
             6,
             "all",
             "",
             {ProxiedServiceAccount(dataSourceProxy + keyPassword + logged(6))},
             MASKING_FOUR_ROWS,
             true,
             {"Info data", "WRITE DATA", "LogConnectionSettings", "ProxyPwd"}},
            {"odbc.ini: data source proxy, key pass phrase, gRPC tcp",
             5,
             "tcp",
             "",
             {MaskingDataSource("MaskingDataSourceProxy", ProxiedServiceAccount(dataSourceProxy + keyPassword +
                                                                                 logged(5)))},
             MASKING_FOUR_ROWS,
             true,
             {"Info data", "WRITE DATA"}},
            {"environment proxy, gRPC secure_endpoint",
             4,
             "secure_endpoint",
             std::string("http://carol:") + "EnvPw%25Secret5" + "@" + m_proxy->Address() + "/",
             {ProxiedServiceAccount(logged(4))},
             MASKING_FOUR_ROWS,
             true,
             {"Using the environment's proxy"}},
            {"environment proxy, gRPC http_connect and handshaker",
             6,
             "http_connect,handshaker",
             std::string("http://carol:") + "EnvPw%25Secret5" + "@" + m_proxy->Address() + "/",
             {MaskingDataSource("MaskingEnvironmentProxy", ProxiedServiceAccount(logged(6)))},
             MASKING_FOUR_ROWS,
             true,
             {"grpc.http_connect_headers=Proxy-Authorization:"}},
            {"token endpoints that echo the request into their answer's headers",
             6,
             "",
             "",
             {common + "OAuthMechanism=1;ClientId=" + options.clientId + ";ClientSecret=" + options.clientSecret +
                  ";RefreshToken=" + options.refreshToken + ";" + logged(6),
              common + "OAuthMechanism=4;BYOID_AudienceUri=" + options.workforceAudience +
                  ";BYOID_PoolUserProject=demo-project;BYOID_SubjectToken=" + options.subjectToken + ";" +
                  logged(5),
              ServiceAccountConnection(keyPassword + logged(6))},
             "",
             false,
             {"X-Echo", "Set-Cookie"}},
            {"ProxyHost with user information, from the connection string", 6, "", "", fromString, "", false,
             {"ProxyHost"}},
            {"ProxyHost with user information, from odbc.ini", 5, "", "", fromDataSource, "", false, {"ProxyHost"}},
        };

        for (const MaskingRun& run : runs)
        {
            SCOPED_TRACE(run.m_name);
            // The environment's proxy brings credentials of its own.
            if (run.m_environmentProxy.empty())
            {
                m_proxy->RequireCredentials("alice", MASKING_PROXY_PASSWORD);
            }
            else
            {
                m_proxy->RequireCredentials("carol", MASKING_ENV_PASSWORD);
            }
            Service().ClearFaults();
            Service().ClearJournal();
            m_proxy->ClearTunnels();
            if (!run.m_connects)
            {
                Drovo::Emulator::Fault echo;
                echo.kind = Drovo::Emulator::Fault::Kind::EchoRequest;
                echo.status = 400;
                echo.body = echoedBody;
                echo.times = 2;
                echo.headers = {{"WWW-Authenticate", "Bearer error=\"invalid_grant\", error_description=\"{request}\""},
                                {"Set-Cookie", "last={request-decoded}"},
                                {"Location", "https://accounts.example.com/?{request}"},
                                {"X-Echo", "{request-base64}"}};
                Service().AddFault(Route::Token, echo);
                Service().AddFault(Route::StsToken, echo);
            }
            const std::string text = Run(run, s_folder + "/masking-logs");

            std::vector<std::string> secrets = {MASKING_PROXY_PASSWORD, MASKING_ENV_PASSWORD, MASKING_KEY_PASSWORD,
                                                options.clientSecret,   options.refreshToken, options.subjectToken};
            for (const std::string& line : PrivateKeyLines())
            {
                secrets.push_back(line);
            }
            secrets.insert(secrets.end(), userInfoSecrets.begin(), userInfoSecrets.end());
            for (const auto& entry : Service().Journal(Route::Token))
            {
                for (const auto& [name, value] : Drovo::Emulator::ParseForm(entry.body))
                {
                    if ("assertion" == name)
                    {
                        secrets.push_back(value.substr(value.rfind('.') + 1));
                    }
                }
            }
            for (const auto& entry : Service().Journal(Route::JobsQuery))
            {
                const std::string header = entry.Header("Authorization");
                if (0 == header.find("Bearer "))
                {
                    secrets.push_back(header.substr(7));
                }
            }

            const std::size_t connected = [&text]
            {
                std::size_t count = 0;
                for (std::size_t at = text.find("connected rows=4"); std::string::npos != at;
                     at = text.find("connected rows=4", at + 1))
                {
                    ++count;
                }
                return count;
            }();
            EXPECT_EQ(run.m_connects ? run.m_connections.size() : 0u, connected) << text.substr(0, 4000);
            for (const std::string& expected : run.m_loggedTexts)
            {
                EXPECT_NE(std::string::npos, text.find(expected)) << "the logs hold no \"" << expected << "\"";
            }
            for (const std::string& secret : secrets)
            {
                const std::string form = LeakedForm(text, secret);
                EXPECT_EQ("", form) << secret << " is in the logs or the output (" << form << "):\n"
                                    << MaskingContext(text, secret);
            }
        }
    }

    // Before: a token endpoint that echoed the request through a common encoder other than the few
    // spellings the masking knew (Python's json.dumps and quote(), Go's JSON, a four-character
    // secret in base64 at any offset) put the client secret into a logged header line and into the
    // diagnostic that quotes its text body; one that quoted the key's PEM lines in a JSON
    // error_description put them into the diagnostic, and the line its cut fell in kept most of
    // its characters in the log. An e-mail address (the service account's Email setting) is no
    // user information, and its settings line shows it.
    TEST_F(LogMaskingEndToEndTest, AnEchoThroughACommonEncoderReachesNeitherTheLogNorTheDiagnostic)
    {
        const Drovo::Emulator::Options& options = Service().Settings();
        const std::string common = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                                   "};Catalog=demo-project;" + s_emulator->EndpointSettings();
        const std::string logged = "LogLevel=6;LogPath=" + s_folder + "/masking-logs;";
        const std::string clientSecrets[] = {"Qz7k", "p\xC3\xA4ssw\xC3\xB6rd9", "Cs/9/Red+x", "a<b>&c9x"};

        struct EchoRun
        {
            const char* m_name;
            std::vector<std::string> m_connections;
            Drovo::Emulator::Fault m_fault;
            std::vector<std::string> m_secrets;
            // What the run must show, so that a run that wrote nothing does not pass.
            std::vector<std::string> m_shown;
        };
        std::vector<EchoRun> runs;

        EchoRun encoders{"a client secret echoed through common encoders", {}, {}, {}, {}};
        for (const std::string& secret : clientSecrets)
        {
            encoders.m_connections.push_back(common + "OAuthMechanism=1;ClientId=" + options.clientId +
                                             ";ClientSecret={" + secret + "};RefreshToken=" + options.refreshToken +
                                             ";" + logged);
            encoders.m_secrets.push_back(secret);
        }
        encoders.m_fault.kind = Drovo::Emulator::Fault::Kind::EchoRequest;
        encoders.m_fault.status = 400;
        encoders.m_fault.times = 100;
        encoders.m_fault.body = "refused {request-decoded-pyjson} {request-decoded-gojson} {request-decoded-quote}";
        encoders.m_fault.headers = {{"X-Echo-Base64", "{request-base64}"},
                                    {"X-Echo-Python", "{request-decoded-pyjson}"},
                                    {"X-Echo-Go", "{request-decoded-gojson}"},
                                    {"X-Echo-Quote", "{request-decoded-quote}"}};
        encoders.m_shown = {"X-Echo-Base64", "X-Echo-Python", "X-Echo-Go", "X-Echo-Quote",
                            "the token endpoint answered HTTP 400: refused client_id="};
        runs.push_back(encoders);

        EchoRun key{"the key's lines quoted in a JSON error_description", {ServiceAccountConnection(logged)}, {}, {}, {}};
        std::string description = "the key was refused:";
        for (const std::string& line : PrivateKeyLines())
        {
            description += "\\n" + line;
            key.m_secrets.push_back(line);
        }
        key.m_fault.kind = Drovo::Emulator::Fault::Kind::Status;
        key.m_fault.status = 400;
        key.m_fault.times = 100;
        key.m_fault.body = R"({"error":"invalid_grant","error_description":")" + description + R"("})";
        key.m_shown = {"error_description: the key was refused:",
                       "setting: \"Email\" = \"" + options.serviceAccountEmail + "\""};
        runs.push_back(key);

        for (const EchoRun& run : runs)
        {
            SCOPED_TRACE(run.m_name);
            Service().ClearFaults();
            Service().AddFault(Route::Token, run.m_fault);
            MaskingRun child;
            child.m_name = run.m_name;
            child.m_connections = run.m_connections;
            const std::string text = Run(child, s_folder + "/masking-logs");
            EXPECT_EQ(std::string::npos, text.find("connected rows=")) << text.substr(0, 4000);
            for (const std::string& shown : run.m_shown)
            {
                EXPECT_NE(std::string::npos, text.find(shown)) << "the logs hold no \"" << shown << "\"";
            }
            for (const std::string& secret : run.m_secrets)
            {
                const std::string form = LeakedForm(text, secret);
                EXPECT_EQ("", form) << secret << " is in the logs or the output (" << form << "):\n"
                                    << MaskingContext(text, secret);
                // A cut line keeps no long piece of itself.
                if (secret.size() > 32)
                {
                    for (const std::string& piece : {secret.substr(0, 24), secret.substr(secret.size() - 24)})
                    {
                        EXPECT_EQ(std::string::npos, text.find(piece))
                            << "a piece of " << secret << " is in the logs or the output:\n"
                            << MaskingContext(text, piece);
                    }
                }
            }
        }
        Service().ClearFaults();
    }

    // A connection handle whose first connect opened its log at LogLevel 4 or more, and failed
    // (the token endpoint refused the sign-in) or succeeded and was closed: the settings lines of
    // its next connect, which names no log of its own, go to the handle's log, masked. A
    // ProxyHost's user information was written there in clear. unixODBC gives the driver a new
    // handle at each connect; an application that links the driver itself keeps its handle, so
    // the test calls the driver's own exports (the driver manager's connection keeps it loaded).
    TEST_F(LogMaskingEndToEndTest, ASecondConnectOnALoggedHandleWritesItsSettingsMasked)
    {
        using AllocHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
        using SetEnvAttr = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
        using DriverConnect = SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                            SQLSMALLINT*, SQLUSMALLINT);
        using Disconnect = SQLRETURN (*)(SQLHDBC);
        using FreeHandle = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);

        SQLHENV managerEnv = SQL_NULL_HENV;
        SQLHDBC managerDbc = SQL_NULL_HDBC;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &managerEnv)));
        SQLSetEnvAttr(managerEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, managerEnv, &managerDbc)));
        std::string plain = ServiceAccountConnection();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(managerDbc, nullptr, reinterpret_cast<SQLCHAR*>(plain.data()),
                                                   SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, managerDbc);
        const auto allocHandle = DrovoTest::DriverExport<AllocHandle>("SQLAllocHandle");
        const auto setEnvAttr = DrovoTest::DriverExport<SetEnvAttr>("SQLSetEnvAttr");
        const auto driverConnect = DrovoTest::DriverExport<DriverConnect>("SQLDriverConnect");
        const auto disconnect = DrovoTest::DriverExport<Disconnect>("SQLDisconnect");
        const auto freeHandle = DrovoTest::DriverExport<FreeHandle>("SQLFreeHandle");
        ASSERT_TRUE(allocHandle && setEnvAttr && driverConnect && disconnect && freeHandle);

        const std::string hostSecret = "SecondConnectHostSecret9";
        const std::string second = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                                   "};Catalog=demo-project;" + s_emulator->EndpointSettings() +
                                   "OAuthMechanism=0;ProxyHost={http://bob:" + hostSecret +
                                   "@127.0.0.1};ProxyPort=3128;ProxyUid=alice;ProxyPwd={" + MASKING_PROXY_PASSWORD +
                                   "};P12CustomPwd={" + MASKING_KEY_PASSWORD + "};";
        for (const bool firstSucceeds : {false, true})
        {
            for (const int level : {4, 6})
            {
                SCOPED_TRACE(std::string(firstSucceeds ? "the first connect succeeded" : "the first connect failed") +
                             " at LogLevel " + std::to_string(level));
                const std::string logs = s_folder + "/masking-second-connect";
                DrovoTest::RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
                Service().ClearFaults();
                if (!firstSucceeds)
                {
                    Drovo::Emulator::Fault refused;
                    refused.kind = Drovo::Emulator::Fault::Kind::Status;
                    refused.status = 400;
                    refused.body = R"({"error":"invalid_grant","error_description":"refused"})";
                    refused.times = 1;
                    Service().AddFault(Route::Token, refused);
                }

                SQLHANDLE env = SQL_NULL_HANDLE;
                SQLHANDLE dbc = SQL_NULL_HANDLE;
                ASSERT_TRUE(SQL_SUCCEEDED(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
                setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
                ASSERT_TRUE(SQL_SUCCEEDED(allocHandle(SQL_HANDLE_DBC, env, &dbc)));
                std::string first =
                    ServiceAccountConnection("LogLevel=" + std::to_string(level) + ";LogPath=" + logs + ";");
                EXPECT_EQ(firstSucceeds, SQL_SUCCEEDED(driverConnect(dbc, nullptr,
                                                                     reinterpret_cast<SQLCHAR*>(first.data()), SQL_NTS,
                                                                     nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
                disconnect(dbc);
                // Refused (a ProxyHost holding user information) once its settings were read.
                std::string text = second;
                EXPECT_FALSE(SQL_SUCCEEDED(driverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                                         SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
                disconnect(dbc);
                freeHandle(SQL_HANDLE_DBC, dbc);
                freeHandle(SQL_HANDLE_ENV, env);

                std::string logged;
                for (const auto& entry : std::filesystem::directory_iterator(logs))
                {
                    std::ifstream file(entry.path());
                    logged.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
                }
                // The second connect's settings lines were written, or the search below proves nothing.
                EXPECT_NE(std::string::npos, logged.find("setting: \"ProxyHost\"")) << logged.substr(0, 3000);
                for (const std::string& secret :
                     {hostSecret, std::string(MASKING_PROXY_PASSWORD), std::string(MASKING_KEY_PASSWORD)})
                {
                    const std::string form = LeakedForm(logged, secret);
                    EXPECT_EQ("", form) << secret << " is in the log (" << form << "):\n"
                                        << MaskingContext(logged, secret);
                }
            }
        }
        SQLDisconnect(managerDbc);
        SQLFreeHandle(SQL_HANDLE_DBC, managerDbc);
        SQLFreeHandle(SQL_HANDLE_ENV, managerEnv);
    }

    // Before: a token endpoint that echoed the client secret as a run of octal escapes, "\x" of
    // every byte, "\U00000051", "&#" references without ";" or with more than seven digits, or hex
    // bytes with "-", ", " or "0x" between them, kept it in the diagnostic (a JSON
    // error_description) and in the log (a header of its answer), four-character secrets included.
    // Every notation of the table × every secret of 4 to 17 characters: each connect is refused
    // with its own echo, and neither the diagnostics nor any log nor the trace holds the secret.
    TEST_F(LogMaskingEndToEndTest, ASecretEchoedAsOneCharacterEscapesReachesNeitherTheDiagnosticNorTheLog)
    {
        const Drovo::Emulator::Options& options = Service().Settings();
        const std::string common = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                                   "};Catalog=demo-project;" + s_emulator->EndpointSettings();
        const std::string logged = "LogLevel=6;LogPath=" + s_folder + "/masking-logs;";
        const std::vector<DrovoTest::EscapeForm>& forms = DrovoTest::OneCharacterEscapeForms();
        for (const std::string& secret : DrovoTest::EscapeTableSecrets())
        {
            SCOPED_TRACE(secret);
            Service().ClearFaults();
            Service().ClearJournal();
            MaskingRun run;
            run.m_name = secret;
            run.m_driverLogLevel = 6;
            std::vector<std::string> encoded;
            for (std::size_t k = 0; k < forms.size(); ++k)
            {
                encoded.push_back(forms[k].m_encode(secret));
                // The k-th connect's requests to the token endpoint (a refused refresh is asked
                // twice) echo the secret in the k-th notation.
                Drovo::Emulator::Fault echo;
                echo.kind = Drovo::Emulator::Fault::Kind::EchoRequest;
                echo.status = 400;
                echo.call = static_cast<unsigned>((2 * k) + 1);
                echo.times = 2;
                echo.body = R"({"error":"invalid_client","error_description":"refused )" +
                            DrovoTest::JsonEscaped(encoded.back()) + R"( here"})";
                echo.headers = {{"X-Echo-Escaped", "was " + encoded.back() + " here"}};
                Service().AddFault(Route::Token, echo);
                run.m_connections.push_back(common + "OAuthMechanism=1;ClientId=" + options.clientId +
                                            ";ClientSecret={" + secret + "};RefreshToken=" + options.refreshToken +
                                            ";" + logged);
            }
            const std::string text = Run(run, s_folder + "/masking-logs");
            EXPECT_EQ(2 * forms.size(), Service().Journal(Route::Token).size());
            const std::string output = text.substr(0, text.find("== logs =="));
            std::size_t refused = 0;
            for (std::size_t at = output.find("error_description: refused *** here"); std::string::npos != at;
                 at = output.find("error_description: refused *** here", at + 1))
            {
                ++refused;
            }
            // Each connect's diagnostic quotes its echo with the secret masked, and each logged
            // header too.
            EXPECT_EQ(forms.size(), refused) << output.substr(0, 6000);
            EXPECT_NE(std::string::npos, text.find("X-Echo-Escaped: was *** here")) << text.substr(0, 6000);
            for (std::size_t k = 0; k < forms.size(); ++k)
            {
                EXPECT_EQ(std::string::npos, text.find(encoded[k]))
                    << forms[k].m_name << ": " << encoded[k] << " is in the logs or the output:\n"
                    << MaskingContext(text, encoded[k]);
            }
            const std::string form = LeakedForm(text, secret);
            EXPECT_EQ("", form) << secret << " is in the logs or the output (" << form << "):\n"
                                << MaskingContext(text, secret);
        }
        Service().ClearFaults();
    }

    // Before: since "name@host" stopped counting as user information, a ProxyHost the driver
    // refuses ("user:pass:word", "bob:TOKEN", "TOKEN@proxy.example", "[::1]:3128:TOKEN") was written
    // whole into the driver-wide log at LogLevel 4, though its message says the driver neither
    // sends nor logs it; a ProxyHost password holding a blank or a quote was in clear in the trace
    // and the driver-wide log. Each refused form, from the connection string and from odbc.ini,
    // at LogLevel 4 and 6, with a log of the connection's own and in the driver-wide log: no
    // connection log, no driver-wide log and no trace holds any of it, while each of them shows the
    // setting; an address the driver takes is shown as it stands.
    TEST_F(LogMaskingEndToEndTest, ARefusedProxyHostReachesNoLogAndNoTrace)
    {
        const std::string common = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                                   "};Catalog=demo-project;" + s_emulator->EndpointSettings() + "OAuthMechanism=0;";
        // Each value, and the secret it holds.
        const std::pair<std::string, std::string> refused[] = {
            {"user:pass:word", "pass:word"},
            {"bob:T0kenOfBob7", "T0kenOfBob7"},
            {"T0kenAtProxy7@proxy.example", "T0kenAtProxy7"},
            {"[::1]:3128:T0kenAfterPort7", "T0kenAfterPort7"},
            {"http://bob:Host PwSecret9@127.0.0.1", "PwSecret9"},
            {"http://bob:Host\"QuotedSecret9@127.0.0.1", "QuotedSecret9"},
            {"http://bob:Host'ApostropheSecret9@127.0.0.1", "ApostropheSecret9"},
            {"http://127.0.0.1/?key=PathSecret9", "PathSecret9"},
        };
        const std::string shownHost = "proxy-shown.example";
        for (const int level : {4, 6})
        {
            SCOPED_TRACE("LogLevel " + std::to_string(level));
            const std::string logged =
                "LogLevel=" + std::to_string(level) + ";LogPath=" + s_folder + "/masking-proxy-logs;";
            MaskingRun run;
            run.m_name = "refused ProxyHost values";
            run.m_driverLogLevel = level;
            for (std::size_t i = 0; i < std::size(refused); ++i)
            {
                const std::string text = common + "ProxyHost={" + refused[i].first + "};ProxyPort=3128;";
                run.m_connections.push_back(text + logged);
                run.m_connections.push_back(text);
                run.m_connections.push_back(MaskingDataSource(
                    "MaskingRefusedProxy" + std::to_string(level) + "_" + std::to_string(i), text + logged));
            }
            // Taken, and refused later for want of a proxy there: the address is shown.
            const std::string shown = common + "ProxyHost=" + shownHost + ";ProxyPort=3128;Timeout=1;";
            run.m_connections.push_back(shown + logged);
            run.m_connections.push_back(shown);
            const auto [output, files] = RunApart(run, s_folder + "/masking-proxy-logs");
            std::map<std::string, std::string> kinds;
            for (const auto& [name, text] : files)
            {
                const std::string kind = ("trace.log" == name)                           ? "the trace"
                                         : (std::string::npos != name.find("_connection_")) ? "a connection log"
                                                                                           : "the driver-wide log";
                kinds[kind] += text;
            }
            kinds["the diagnostics"] = output;
            ASSERT_EQ(4u, kinds.size()) << "logs written: " << files.size();
            for (const auto& [kind, text] : kinds)
            {
                SCOPED_TRACE(kind);
                // The settings lines go to the connections' logs (a connection without a log of
                // its own opens one at the driver-wide level) and to the trace.
                if (("the diagnostics" != kind) && ("the driver-wide log" != kind))
                {
                    EXPECT_NE(std::string::npos, text.find("\"ProxyHost\" = \"***\"")) << text.substr(0, 3000);
                    EXPECT_NE(std::string::npos, text.find("\"ProxyHost\" = \"" + shownHost + "\""))
                        << text.substr(0, 3000);
                }
                for (const auto& [value, secret] : refused)
                {
                    const std::string form = LeakedForm(text, secret);
                    EXPECT_EQ("", form) << value << ": " << secret << " is there (" << form << "):\n"
                                        << MaskingContext(text, secret);
                }
            }
        }
    }
}
