// Secrets in logs, as an application behind a proxy meets them: every secret kind a connection
// holds or sends (ProxyPwd, the environment proxy's password, ClientSecret, RefreshToken, the
// subject token, the key's pass phrase and text, the access token, a ProxyHost written with user
// information), given by the connection string, by odbc.ini or by the environment, must reach no
// log in any form: the connection's log at its LogLevel, the driver-wide log, the developer trace
// (TR4CE 3), gRPC's own trace at every GRPC_TRACE that dumps what it sends, and standard error.
// The trace and gRPC's trace are read once per process, so each setting of the environment runs
// its connects in a pyodbc child process of its own; the emulator and the CONNECT proxy stay in the
// test process. A lower LogLevel writes a subset of the lines of a higher one.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "Emulator/Wire.h"
#include "TestSupport/ConnectProxy.h"
#include "TestSupport/EscapeForms.h"
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/SecretSearch.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using Drovo::Emulator::Route;
    using DrovoTest::ConnectProxy;
    using DrovoTest::LeakedForm;

    // A host name that nothing on this machine resolves but the test's proxy: the storage read
    // road of a large result must go through the proxy.
    constexpr const char* MASKING_PROXY_ONLY_HOST = "storage.masking-proxy.test";
    constexpr const char* MASKING_LARGE_RESULT = "RowsFetchedPerBlock=1;";
    constexpr const char* MASKING_FOUR_ROWS = "SELECT * FROM `demo-project.bench.rows_4`";
    constexpr const char* MASKING_PROXY_PASSWORD = "Pr0xyPw/Secret#9";
    constexpr const char* MASKING_ENV_PASSWORD = "EnvPw%Secret5";
    constexpr const char* MASKING_KEY_PASSWORD = "P12Pass!Secret7";

    // The child: connects with each line of the file, reads the query's rows when one is given,
    // and prints what happened (the diagnostics included: they are searched too).
    constexpr const char* MASKING_CHILD_SCRIPT = R"(import sys, pyodbc
query = sys.argv[2] if len(sys.argv) > 2 else ''
for text in open(sys.argv[1]).read().split('\n'):
    if not text:
        continue
    try:
        connection = pyodbc.connect(text, autocommit=True)
        rows = 0
        if query:
            cursor = connection.cursor()
            cursor.execute(query)
            rows = len(cursor.fetchall())
        connection.close()
        print('connected rows=%d' % rows)
    except Exception as error:
        print('failed %s' % error)
)";

    // Where a text holds in_secret, shown with some context, for the failure message.
    std::string MaskingContext(const std::string& in_text, const std::string& in_secret)
    {
        const std::size_t at = in_text.find(in_secret);
        if (std::string::npos == at)
        {
            return "";
        }
        const std::size_t from = (at > 300) ? at - 300 : 0;
        return in_text.substr(from, 400);
    }

    // One child process: its environment and its connects.
    struct MaskingRun
    {
        std::string m_name;
        int m_driverLogLevel = 0; // the driver-wide log ("[Driver]" of the configuration file)
        std::string m_grpcTrace;  // GRPC_TRACE, "" for none
        std::string m_environmentProxy; // HTTPS_PROXY, "" for none
        std::vector<std::string> m_connections;
        std::string m_query;
        // What the connects print: every connect connected ("connected rows=4"), or failed.
        bool m_connects = true;
        // Lines the logs must hold, so that a log that stayed empty does not pass.
        std::vector<std::string> m_loggedTexts;
    };

    class LogMaskingEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite("", "", DROVO_CORVALYN_LIBRARY, {MASKING_PROXY_ONLY_HOST});
            std::ofstream(s_folder + "/masking-child.py") << MASKING_CHILD_SCRIPT;
        }

        void SetUp() override
        {
            ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
            Service().ClearFaults();
            Service().ClearJournal();
            Service().SetReadBlockRows(1);
            m_proxy = std::make_unique<ConnectProxy>(std::vector<std::string>{MASKING_PROXY_ONLY_HOST});
        }

        void TearDown() override { m_proxy.reset(); }

        // The service-account connection with its storage read endpoint named by the proxy-only
        // host, and in_extra.
        static std::string ProxiedServiceAccount(const std::string& in_extra)
        {
            return ReadThroughProxyOnly(ServiceAccountConnection(std::string(MASKING_LARGE_RESULT) + in_extra));
        }

        // in_connection with its storage read endpoint named by the proxy-only host.
        static std::string ReadThroughProxyOnly(std::string connection)
        {
            const std::string local = "READ_API=localhost:";
            const std::size_t at = connection.find(local);
            EXPECT_NE(std::string::npos, at) << connection;
            if (std::string::npos != at)
            {
                connection.replace(at, local.size(), std::string("READ_API=") + MASKING_PROXY_ONLY_HOST + ":");
            }
            return connection;
        }

        // "DSN=<in_name>;" after registering a data source with the settings of in_text.
        static std::string MaskingDataSource(const std::string& in_name, const std::string& in_text)
        {
            std::string settings = in_text;
            const std::string driver = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "};";
            if (0 == settings.find(driver))
            {
                settings.erase(0, driver.size());
            }
            const std::string entry = s_folder + "/" + in_name + ".tmpl";
            std::ofstream(entry) << "[" << in_name << "]\nDriver = " << DrovoTest::CORVALYN_DRIVER_NAME << "\n"
                                 << DrovoTest::OdbcIniLines(settings);
            DrovoTest::RunShell("odbcinst -i -s -l -f '" + entry + "' 2>&1");
            return "DSN=" + in_name + ";";
        }

        // Runs the child with its environment; returns what it printed on standard output and
        // standard error, and each log file it left by name.
        std::pair<std::string, std::map<std::string, std::string>> RunApart(const MaskingRun& in_run,
                                                                             const std::string& in_logs)
        {
            DrovoTest::RunShell("rm -rf '" + in_logs + "' && mkdir -p '" + in_logs + "'");
            const std::string settings = in_logs + "/driver.ini";
            std::ofstream(settings) << "[Driver]\nLogLevel=" << in_run.m_driverLogLevel << "\nLogPath=" << in_logs
                                    << "\n";
            const std::string list = in_logs + ".connections";
            {
                std::ofstream file(list);
                for (const std::string& connection : in_run.m_connections)
                {
                    file << connection << "\n";
                }
            }
            std::string environment = "env -u https_proxy -u HTTPS_PROXY -u ALL_PROXY -u all_proxy -u http_proxy "
                                      "-u HTTP_PROXY -u NO_PROXY -u no_proxy -u GRPC_TRACE ";
            environment += "OMBRIXCORVALYNODBCINI='" + settings + "' TR4CE='3:" + in_logs + "/trace' ";
            if (!in_run.m_grpcTrace.empty())
            {
                environment += "GRPC_TRACE=" + in_run.m_grpcTrace + " GRPC_VERBOSITY=DEBUG ";
            }
            if (!in_run.m_environmentProxy.empty())
            {
                environment += "HTTPS_PROXY='" + in_run.m_environmentProxy + "' ";
            }
            const std::string output = DrovoTest::RunShell(
                DrovoTest::SanitizerPreload() + environment + "/usr/bin/python3 '" + s_folder +
                "/masking-child.py' '" + list + "' '" + in_run.m_query + "' 2>&1");
            std::map<std::string, std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(in_logs))
            {
                if (".log" == entry.path().extension())
                {
                    std::ifstream file(entry.path());
                    files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(file),
                                                                   std::istreambuf_iterator<char>());
                }
            }
            DrovoTest::RunShell("rm -rf '" + in_logs + "' '" + list + "'");
            return {output, files};
        }

        // RunApart, every log file joined after the output.
        std::string Run(const MaskingRun& in_run, const std::string& in_logs)
        {
            const auto [output, files] = RunApart(in_run, in_logs);
            std::string logs;
            for (const auto& [name, text] : files)
            {
                logs += text;
            }
            return "== output ==\n" + output + "\n== logs ==\n" + logs;
        }

        // The lines of the key's PEM text (64 base64 digits each) from the emulator's key file.
        static std::vector<std::string> PrivateKeyLines()
        {
            const std::string settings = s_emulator->ServiceAccountSettings();
            const std::size_t at = settings.find("KeyFilePath=") + std::strlen("KeyFilePath=");
            const std::string path = settings.substr(at, settings.find(';', at) - at);
            std::ifstream file(path);
            std::stringstream text;
            text << file.rdbuf();
            std::vector<std::string> lines;
            const std::string json = text.str();
            for (std::size_t start = json.find("\\n"); std::string::npos != start; start = json.find("\\n", start + 2))
            {
                const std::size_t end = json.find("\\n", start + 2);
                const std::string line = json.substr(start + 2, end - start - 2);
                if ((64 == line.size()) && (lines.size() < 4))
                {
                    lines.push_back(line);
                }
            }
            EXPECT_FALSE(lines.empty()) << "the key file holds no PEM lines: " << path;
            return lines;
        }

        std::unique_ptr<ConnectProxy> m_proxy;
    };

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

    // Before: a service error that quoted what the driver sent reached the diagnostic in clear,
    // though the logs masked it: a refused query ("(10009) Invalid query: ... Bearer <token>") and
    // a cut storage read ("(10601) ... invalid credentials: Bearer <token>") gave the access token,
    // and the same echo of ProxyPwd or ClientSecret did on half the routes. Every route by which a
    // service's text reaches a diagnostic x every secret of the connection, for a connection that
    // signs in with a refresh token and one that signs in with the service account's key, both
    // through a proxy that wants ProxyPwd: the diagnostic shows the service's text, and no secret
    // in any form. A proxy that refuses the credentials answers no text of its own; its row checks
    // the driver's own text.
    TEST_F(LogMaskingEndToEndTest, NoSecretReachesADiagnosticWhateverRouteQuotesIt)
    {
        const Drovo::Emulator::Options& options = Service().Settings();
        const std::string proxy = "ProxyHost=127.0.0.1;ProxyPort=" + std::to_string(m_proxy->Port()) +
                                  ";ProxyUid=alice;ProxyPwd={" + MASKING_PROXY_PASSWORD + "};";
        m_proxy->RequireCredentials("alice", MASKING_PROXY_PASSWORD);
        const std::string marker = "quoted by the service:";

        enum class DiagnosticAction
        {
            Query,     // a statement's query, its rows read
            Catalog,   // SQLTables over the project's datasets
            Connect,   // a second connect of the same settings
        };
        enum class EchoShape
        {
            RestError,  // the service's JSON error
            TokenError, // the token endpoint's JSON error
            GrpcStatus, // a gRPC status message
            None,       // no text of the service's: the driver's own
        };
        struct DiagnosticRoute
        {
            const char* m_name;
            std::vector<Route> m_routes;
            Drovo::Emulator::Fault::Kind m_kind;
            int m_status;
            EchoShape m_shape;
            DiagnosticAction m_action;
            unsigned m_runningPolls = 0;
            bool m_expireTokens = false;
            bool m_proxyRefuses = false;
        };
        using Kind = Drovo::Emulator::Fault::Kind;
        const std::vector<DiagnosticRoute> routes = {
            {"a refused query", {Route::JobsQuery}, Kind::Status, 400, EchoShape::RestError, DiagnosticAction::Query},
            {"a failed poll of a running job", {Route::GetQueryResults, Route::JobsGet}, Kind::Status, 400,
             EchoShape::RestError, DiagnosticAction::Query, 1},
            {"a refused catalog listing", {Route::DatasetsList, Route::TablesList}, Kind::Status, 403,
             EchoShape::RestError, DiagnosticAction::Catalog},
            {"a refused token refresh", {Route::Token}, Kind::Status, 400, EchoShape::TokenError,
             DiagnosticAction::Query, 0, true},
            {"a refused sign-in", {Route::Token}, Kind::Status, 400, EchoShape::TokenError, DiagnosticAction::Connect},
            {"a refused read session", {Route::CreateReadSession}, Kind::Status, 9, EchoShape::GrpcStatus,
             DiagnosticAction::Query},
            {"a cut read stream", {Route::ReadRows}, Kind::CutStream, 13, EchoShape::GrpcStatus,
             DiagnosticAction::Query},
            {"a proxy that refuses the credentials", {}, Kind::Status, 0, EchoShape::None, DiagnosticAction::Connect, 0,
             false, true},
        };

        const std::string common = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                                   "};Catalog=demo-project;" + s_emulator->EndpointSettings() + MASKING_LARGE_RESULT +
                                   proxy;
        const std::vector<std::string> keyLines = PrivateKeyLines();
        const struct
        {
            const char* m_name;
            std::string m_connection;
            std::vector<std::string> m_secrets; // besides the access token
        } kinds[] = {
            {"signed in with a refresh token",
             ReadThroughProxyOnly(common + "OAuthMechanism=1;ClientId=" + options.clientId + ";ClientSecret={" +
                                  options.clientSecret + "};RefreshToken={" + options.refreshToken + "};"),
             {MASKING_PROXY_PASSWORD, options.clientSecret, options.refreshToken}},
            {"signed in with the service account's key", ProxiedServiceAccount(proxy),
             {MASKING_PROXY_PASSWORD, keyLines.empty() ? std::string("no key line") : keyLines.front()}},
        };

        SQLHENV env = SQL_NULL_HENV;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        const auto connect = [env](const std::string& in_connection, SQLHDBC& out_dbc)
        {
            SQLAllocHandle(SQL_HANDLE_DBC, env, &out_dbc);
            std::string text = in_connection;
            return SQL_SUCCEEDED(SQLDriverConnect(out_dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                                  nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
        };
        // Runs the statement's part of an action; whether all of it succeeded, and the diagnostics
        // of the statement and of its connection.
        const auto runOn = [](SQLHDBC in_dbc, DiagnosticAction in_action, std::string& out_diagnostics)
        {
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_STMT, in_dbc, &stmt);
            SQLRETURN rc = SQL_ERROR;
            if (DiagnosticAction::Catalog == in_action)
            {
                std::string catalog = "demo-project";
                std::string any = "%";
                rc = SQLTables(stmt, reinterpret_cast<SQLCHAR*>(catalog.data()), SQL_NTS,
                               reinterpret_cast<SQLCHAR*>(any.data()), SQL_NTS, reinterpret_cast<SQLCHAR*>(any.data()),
                               SQL_NTS, nullptr, 0);
            }
            else
            {
                std::string query = MASKING_FOUR_ROWS;
                rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(query.data()), SQL_NTS);
            }
            while (SQL_SUCCEEDED(rc))
            {
                rc = SQLFetch(stmt);
            }
            out_diagnostics = DrovoTest::DiagnosticText(SQL_HANDLE_STMT, stmt) +
                              DrovoTest::DiagnosticText(SQL_HANDLE_DBC, in_dbc);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return SQL_NO_DATA == rc;
        };

        for (const auto& kind : kinds)
        {
            SCOPED_TRACE(kind.m_name);
            Service().ClearFaults();
            SQLHDBC dbc = SQL_NULL_HDBC;
            ASSERT_TRUE(connect(kind.m_connection, dbc)) << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, dbc);
            for (const DiagnosticRoute& route : routes)
            {
                SCOPED_TRACE(route.m_name);
                // The access token the connection sends now (a refused refresh leaves the next
                // query to sign in again).
                std::string diagnostics;
                Service().ClearJournal();
                ASSERT_TRUE(runOn(dbc, DiagnosticAction::Query, diagnostics)) << diagnostics;
                const std::string authorization = Service().Journal(Route::JobsQuery).back().Header("Authorization");
                ASSERT_EQ(0u, authorization.find("Bearer ")) << authorization;
                std::vector<std::pair<std::string, std::string>> quotes = {
                    {"Bearer " + authorization.substr(7), authorization.substr(7)}};
                for (const std::string& secret : kind.m_secrets)
                {
                    quotes.emplace_back(secret, secret);
                }
                for (const auto& [quoted, secret] : quotes)
                {
                    const std::string said = marker + " invalid credentials: " + quoted;
                    Service().ClearFaults();
                    for (const Route faulted : route.m_routes)
                    {
                        Drovo::Emulator::Fault fault;
                        fault.kind = route.m_kind;
                        fault.status = route.m_status;
                        fault.times = 100;
                        fault.blocks = 1;
                        switch (route.m_shape)
                        {
                            case EchoShape::RestError:
                                fault.body = R"({"error":{"code":)" + std::to_string(route.m_status) +
                                             R"(,"message":")" + DrovoTest::JsonEscaped(said) +
                                             R"(","status":"INVALID_ARGUMENT","errors":[{"reason":"invalidQuery","message":")" +
                                             DrovoTest::JsonEscaped(said) + R"(","domain":"global"}]}})";
                                break;
                            case EchoShape::TokenError:
                                fault.body = R"({"error":"invalid_grant","error_description":")" +
                                             DrovoTest::JsonEscaped(said) + R"("})";
                                break;
                            case EchoShape::GrpcStatus:
                                fault.body = said;
                                break;
                            case EchoShape::None:
                                break;
                        }
                        Service().AddFault(faulted, fault);
                    }
                    Service().SetRunningPolls(route.m_runningPolls);
                    if (route.m_expireTokens)
                    {
                        Service().ExpireAccessTokens();
                    }
                    if (route.m_proxyRefuses)
                    {
                        m_proxy->RequireCredentials("alice", "another password");
                    }
                    bool succeeded = false;
                    if (DiagnosticAction::Connect == route.m_action)
                    {
                        SQLHDBC second = SQL_NULL_HDBC;
                        succeeded = connect(kind.m_connection, second);
                        diagnostics = DrovoTest::DiagnosticText(SQL_HANDLE_DBC, second);
                        SQLDisconnect(second);
                        SQLFreeHandle(SQL_HANDLE_DBC, second);
                    }
                    else
                    {
                        succeeded = runOn(dbc, route.m_action, diagnostics);
                    }
                    Service().SetRunningPolls(0);
                    Service().ClearFaults();
                    m_proxy->RequireCredentials("alice", MASKING_PROXY_PASSWORD);

                    EXPECT_FALSE(succeeded) << diagnostics;
                    if (EchoShape::None != route.m_shape)
                    {
                        EXPECT_NE(std::string::npos, diagnostics.find(marker)) << diagnostics;
                    }
                    const std::string form = LeakedForm(diagnostics, secret);
                    EXPECT_EQ("", form) << secret << " is in the diagnostic (" << form << "):\n" << diagnostics;
                }
            }
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
}

namespace
{
    std::string TokenBase64(const std::string& in_bytes)
    {
        static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < in_bytes.size(); i += 3)
        {
            std::uint32_t group = static_cast<unsigned char>(in_bytes[i]) << 16;
            group |= (i + 1 < in_bytes.size()) ? static_cast<unsigned char>(in_bytes[i + 1]) << 8 : 0;
            group |= (i + 2 < in_bytes.size()) ? static_cast<unsigned char>(in_bytes[i + 2]) : 0;
            out += DIGITS[(group >> 18) & 63];
            out += DIGITS[(group >> 12) & 63];
            out += (i + 1 < in_bytes.size()) ? DIGITS[(group >> 6) & 63] : '=';
            out += (i + 2 < in_bytes.size()) ? DIGITS[group & 63] : '=';
        }
        return out;
    }

    std::string TokenPercentEncoded(const std::string& in_bytes)
    {
        static constexpr char HEX[] = "0123456789ABCDEF";
        std::string out;
        for (const char c : in_bytes)
        {
            out += {'%', HEX[static_cast<unsigned char>(c) >> 4], HEX[static_cast<unsigned char>(c) & 15]};
        }
        return out;
    }

    // The service's error object, its message in_said.
    std::string ServiceError(int in_code, const std::string& in_status, const std::string& in_reason,
                             const std::string& in_said)
    {
        const std::string message = DrovoTest::JsonEscaped(in_said);
        return R"({"error":{"code":)" + std::to_string(in_code) + R"(,"message":")" + message + R"(","status":")" +
               in_status + R"(","errors":[{"reason":")" + in_reason + R"(","message":")" + message +
               R"(","domain":"global"}]}})";
    }

    // Before: a new token let the one before it go from the masking, so that a service error that
    // quoted the earlier token (the one a job was started with, or the one a 401 refused) showed it
    // in clear in the diagnostic and the connection's log. Each way a connection replaces its
    // token (a 401, the token's expiry at the service, the driver's own early refresh while the
    // service still takes the old one, a 401 whose text quotes the refused token without "Bearer")
    // x the forms the service quotes it in: the diagnostic shows the service's text, and neither it,
    // the connection's log nor the developer trace holds the earlier token in any form. The trace
    // is read once per process: the table runs once more in a run of this test binary of its own
    // with the trace on.
    TEST_F(LogMaskingEndToEndTest, ATokenTheConnectionReplacedStaysMaskedInTheDiagnosticTheLogAndTheTrace)
    {
        const char* const traced = std::getenv("DROVO_REPLACED_TOKEN_TRACE");
        using Kind = Drovo::Emulator::Fault::Kind;
        enum class Road
        {
            Refused,        // a 401 for a token the service no longer takes
            Expired,        // the token ran out at the service
            EarlyRefresh,   // the driver refreshes thirty seconds early; the old token still works
            RefusalQuotes,  // the 401 itself quotes the refused token, without "Bearer"
        };
        const struct
        {
            const char* m_name;
            Road m_road;
        } roads[] = {
            {"a 401", Road::Refused},
            {"the token's expiry", Road::Expired},
            {"the early refresh", Road::EarlyRefresh},
            {"a 401 that quotes the refused token", Road::RefusalQuotes},
        };
        const struct
        {
            const char* m_name;
            std::string (*m_encode)(const std::string&);
        } forms[] = {
            {"clear", [](const std::string& in_token) { return in_token; }},
            {"base64", &TokenBase64},
            {"percent-encoded", &TokenPercentEncoded},
        };
        const std::string marker = "quoted by the service:";
        const std::string logs = s_folder + "/replaced-token-logs";
        std::vector<std::string> earlierTokens;

        SQLHENV env = SQL_NULL_HENV;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        // A query on its own statement: whether it read its rows, and the diagnostics.
        const auto query = [](SQLHDBC in_dbc, std::string& out_diagnostics)
        {
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_STMT, in_dbc, &stmt);
            std::string text = MASKING_FOUR_ROWS;
            SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
            while (SQL_SUCCEEDED(rc))
            {
                rc = SQLFetch(stmt);
            }
            out_diagnostics =
                DrovoTest::DiagnosticText(SQL_HANDLE_STMT, stmt) + DrovoTest::DiagnosticText(SQL_HANDLE_DBC, in_dbc);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return SQL_NO_DATA == rc;
        };
        const auto tokenOfLastQuery = []
        {
            const auto sent = Service().Journal(Route::JobsQuery);
            const std::string authorization = sent.empty() ? std::string() : sent.back().Header("Authorization");
            return (0 == authorization.find("Bearer ")) ? authorization.substr(7) : std::string();
        };
        for (const auto& road : roads)
        {
            for (const auto& form : forms)
            {
                SCOPED_TRACE(std::string(road.m_name) + ", " + form.m_name);
                Service().ClearFaults();
                Service().ClearJournal();
                // A lifetime of thirty seconds is over at once for the driver, and not for the service.
                Service().SetTokenLifetime(std::chrono::seconds((Road::EarlyRefresh == road.m_road) ? 30 : 3600));
                DrovoTest::RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
                SQLHDBC dbc = SQL_NULL_HDBC;
                SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
                std::string connection = ServiceAccountConnection("LogLevel=6;LogPath=" + logs + ";");
                ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                                                           SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
                    << DrovoTest::DiagnosticText(SQL_HANDLE_DBC, dbc);
                std::string diagnostics;
                ASSERT_TRUE(query(dbc, diagnostics)) << diagnostics;
                const std::string earlier = tokenOfLastQuery();
                ASSERT_FALSE(earlier.empty());
                earlierTokens.push_back(earlier);
                const std::string said = marker + " the job ran as " + form.m_encode(earlier);

                Drovo::Emulator::Fault fault;
                fault.kind = Kind::Status;
                fault.times = 100;
                if (Road::RefusalQuotes == road.m_road)
                {
                    // Refused before the refresh and after it: the second refusal is the one shown.
                    fault.status = 401;
                    fault.body = ServiceError(401, "UNAUTHENTICATED", "authError", said);
                    Service().AddFault(Route::JobsQuery, fault);
                }
                else
                {
                    switch (road.m_road)
                    {
                        case Road::Refused:
                        {
                            Drovo::Emulator::Fault refused;
                            refused.kind = Kind::Unauthorized;
                            Service().AddFault(Route::JobsQuery, refused);
                            break;
                        }
                        case Road::Expired:
                            Service().ExpireAccessTokens();
                            break;
                        case Road::EarlyRefresh:
                        case Road::RefusalQuotes:
                            break;
                    }
                    ASSERT_TRUE(query(dbc, diagnostics)) << diagnostics;
                    ASSERT_NE(earlier, tokenOfLastQuery());
                    Service().ClearFaults();
                    fault.status = 400;
                    fault.body = ServiceError(400, "INVALID_ARGUMENT", "invalidQuery", said);
                    Service().AddFault(Route::JobsQuery, fault);
                }
                EXPECT_FALSE(query(dbc, diagnostics));
                Service().ClearFaults();
                Service().SetTokenLifetime(std::chrono::seconds(3600));
                EXPECT_NE(earlier, tokenOfLastQuery());
                EXPECT_NE(std::string::npos, diagnostics.find(marker)) << diagnostics;
                EXPECT_EQ("", LeakedForm(diagnostics, earlier)) << diagnostics;
                SQLDisconnect(dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                const std::string log = DrovoTest::RunShell("cat '" + logs + "'/*.log 2>/dev/null");
                EXPECT_NE(std::string::npos, log.find(marker));
                EXPECT_EQ("", LeakedForm(log, earlier)) << MaskingContext(log, earlier);
            }
        }
        DrovoTest::RunShell("rm -rf '" + logs + "'");
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        if (nullptr != traced)
        {
            const std::string trace = DrovoTest::RunShell(std::string("cat '") + traced + "'/* 2>/dev/null");
            EXPECT_NE(std::string::npos, trace.find(marker));
            for (const std::string& earlier : earlierTokens)
            {
                EXPECT_EQ("", LeakedForm(trace, earlier)) << MaskingContext(trace, earlier);
            }
            return;
        }
        const std::string folder = s_folder + "/replaced-token-trace";
        DrovoTest::RunShell("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
        const std::string run = DrovoTest::RunShell(
            "DROVO_REPLACED_TOKEN_TRACE='" + folder + "' TR4CE='3:" + folder + "/trace' '" +
            std::filesystem::read_symlink("/proc/self/exe").string() +
            "' --gtest_filter=LogMaskingEndToEndTest.ATokenTheConnectionReplacedStaysMaskedInTheDiagnosticTheLogAndTheTrace 2>&1");
        DrovoTest::RunShell("rm -rf '" + folder + "'");
        EXPECT_NE(std::string::npos, run.find("[  PASSED  ] 1 test.")) << run;
    }
}

namespace
{
    struct SecretRow
    {
        std::string m_what;
        std::string m_secret;
    };

    // A secret of its own for row in_row: every four bytes of it hold the row's three letters, so
    // no run of it is another row's, and a leak is told against the row it came from. No letter
    // is a hexadecimal digit or a vowel: the addresses of a stack and the words of a line are no
    // leak.
    std::string SecretOfRow(std::size_t in_row)
    {
        static constexpr char LETTERS[] = "ghjklmnpqrstvwxz";
        const std::string tag{LETTERS[in_row % 16], LETTERS[(in_row / 16) % 16], LETTERS[(in_row / 256) % 16]};
        return tag + "Q" + tag + "Z" + tag + "J";
    }

    // One failure per row of which a run of four bytes stands in in_text.
    void ExpectNoRunOfAnySecret(const std::string& in_text, const std::vector<SecretRow>& in_rows)
    {
        const auto word = [](const char* in_bytes)
        {
            std::uint32_t value = 0;
            std::memcpy(&value, in_bytes, sizeof(value));
            return value;
        };
        std::map<std::uint32_t, std::size_t> runs;
        for (std::size_t i = 0; i < in_rows.size(); ++i)
        {
            for (std::size_t at = 0; at + 4 <= in_rows[i].m_secret.size(); ++at)
            {
                runs.emplace(word(in_rows[i].m_secret.data() + at), i);
            }
        }
        std::set<std::size_t> leaked;
        for (std::size_t at = 0; at + 4 <= in_text.size(); ++at)
        {
            const auto found = runs.find(word(in_text.data() + at));
            if ((runs.end() != found) && leaked.insert(found->second).second)
            {
                const std::size_t from = (at > 200) ? at - 200 : 0;
                ADD_FAILURE() << in_rows[found->second].m_what << ": \"" << in_text.substr(at, 4) << "\" of \""
                              << in_rows[found->second].m_secret << "\" is in a line:\n"
                              << in_text.substr(from, 400);
            }
        }
        if (!leaked.empty())
        {
            ADD_FAILURE() << leaked.size() << " of " << in_rows.size() << " secrets leaked";
        }
    }

    // Before: a secret mistyped in a connection string was cut by the parse, and its rest became
    // settings of their own that the settings lines logged in clear: an undoubled "}" in braces
    // ("ClientSecret={Ab}cdEFGH12};Timeout=60" logged "cdEFGH12};Timeout: 60"), a ";" and "="
    // unbraced ("ProxyPwd=Pa;ss=word99" logged "ss: word99"). Each name a secret is given under, in
    // each shape a mistyped secret takes (and a secret setting inside another setting's braced
    // value), its text beyond ASCII: no run of four bytes of the secret, as meant, stands in any
    // line of the connection's log at LogLevel 6, the driver-wide log at LogLevel 6, the
    // developer trace, or what the application was told.
    TEST_F(LogMaskingEndToEndTest, AMistypedSecretLeavesNoPartOfItselfInAnyLogLine)
    {
        const char* const names[] = {"ProxyPwd",          "ClientId",          "BYOID_SubjectToken",
                                     "ClientSecret",      "KeyFile",           "KeyFilePath",
                                     "P12CustomPwd",      "RefreshToken",      "Auth_AccessToken",
                                     "Auth_Client_ID",    "Auth_Client_Secret", "Auth_RefreshToken",
                                     "AuthorizationUrl",  "Auth_BaseRedirectUri", "Auth_CompletedRedirectUri",
                                     "PWD",               "password"};
        // How the secret is written (in_tag makes it one of its own) and the secret as meant.
        struct Shape
        {
            const char* m_name;
            std::string (*m_written)(const std::string& in_name, const std::string& in_tag);
            std::string (*m_meant)(const std::string& in_tag);
        };
        const Shape shapes[] = {
            {"an undoubled } in braces",
             [](const std::string& n, const std::string& t) { return n + "={Qx}Ty7Vb" + t + "Wz9ü};Timeout=60;"; },
             [](const std::string& t) { return "Qx}Ty7Vb" + t + "Wz9ü"; }},
            {"a ; and = unbraced", [](const std::string& n, const std::string& t) { return n + "=Pq;Zs=Wo7Rd" + t + "ßé;"; },
             [](const std::string& t) { return "Pq;Zs=Wo7Rd" + t + "ßé"; }},
            {"an = then a ; unbraced",
             [](const std::string& n, const std::string& t) { return n + "=Pq=Zs;Wo7=Rd" + t + "ü;"; },
             [](const std::string& t) { return "Pq=Zs;Wo7=Rd" + t + "ü"; }},
            {"an undoubled } before an =",
             [](const std::string& n, const std::string& t) { return n + "={Qx}Ty=7Vb" + t + "Wz};"; },
             [](const std::string& t) { return "Qx}Ty=7Vb" + t + "Wz"; }},
            {"an undoubled } before a ; and an =",
             [](const std::string& n, const std::string& t) { return n + "={Ab}c;Ty=7Vb" + t + "Qü};"; },
             [](const std::string& t) { return "Ab}c;Ty=7Vb" + t + "Qü"; }},
            {"inside another setting's braced value",
             [](const std::string& n, const std::string& t) { return "Description={note " + n + "=Se7Cr" + t + "Vü};"; },
             [](const std::string& t) { return "Se7Cr" + t + "Vü"; }},
        };
        const std::string logs = s_folder + "/mistyped-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        std::vector<SecretRow> rows;
        MaskingRun child;
        child.m_name = "mistyped secrets";
        child.m_driverLogLevel = 6;
        for (const Shape& shape : shapes)
        {
            for (const char* name : names)
            {
                const std::size_t n = rows.size();
                const std::string tag = std::string("Kj") + static_cast<char>('a' + n % 26) +
                                        static_cast<char>('a' + n / 26);
                child.m_connections.push_back(ServiceAccountConnection(shape.m_written(name, tag) + logged));
                rows.push_back({std::string(shape.m_name) + ", " + name, shape.m_meant(tag)});
            }
        }
        const auto [output, files] = RunApart(child, logs);
        std::string text = output;
        for (const auto& [file, content] : files)
        {
            text += content;
        }
        // The settings the driver reads are logged as they are, the mistyped strings' too.
        EXPECT_NE(std::string::npos, text.find("ConnString setting: \"Catalog\" = \"demo-project\""))
            << "the settings lines were not logged";
        EXPECT_NE(std::string::npos, text.find("LogConnectionSettings")) << "the settings were not logged";

        ExpectNoRunOfAnySecret(text, rows);
        for (const SecretRow& row : rows)
        {
            EXPECT_EQ("", LeakedForm(output, row.m_secret)) << row.m_what;
        }
    }
}

namespace
{
    // Every name the driver takes a value for a secret under.
    constexpr const char* NEAR_MISS_SECRET_NAMES[] = {
        "ProxyPwd",        "ClientId",          "BYOID_SubjectToken",   "ClientSecret",       "KeyFile",
        "KeyFilePath",     "P12CustomPwd",      "RefreshToken",         "Auth_AccessToken",   "Auth_Client_ID",
        "Auth_Client_Secret", "Auth_RefreshToken", "AuthorizationUrl",  "Auth_BaseRedirectUri",
        "Auth_CompletedRedirectUri", "PWD",     "PASSWORD",             "ClientPrivateKeyPWD", "KerberosPassword"};

    // Lower-cased, "_" dropped.
    std::string NearMissFolded(const std::string& in_name)
    {
        std::string folded;
        for (const char c : in_name)
        {
            if ('_' != c)
            {
                folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        return folded;
    }

    // Whether a name holds a word that makes any setting's value masked by its name alone.
    bool HoldsSecretWord(const std::string& in_name)
    {
        const std::string folded = NearMissFolded(in_name);
        for (const char* word : {"pwd", "password", "secret", "token", "key"})
        {
            if (std::string::npos != folded.find(word))
            {
                return true;
            }
        }
        return false;
    }

    // The single-edit typos of a secret's name (a letter less, swapped, changed or more) that hold
    // no word that masks a name (a name without one: every typo), at most in_most of them spread
    // over the name.
    std::vector<std::string> NearMissesOf(const std::string& in_name, std::size_t in_most)
    {
        const auto changed = [](char in_char)
        {
            switch (std::tolower(static_cast<unsigned char>(in_char)))
            {
                case 'e': return '3';
                case 'o': return '0';
                case 'i': return '1';
                case 'x': return 'q';
                default: return 'x';
            }
        };
        std::vector<std::string> typos;
        for (std::size_t at = 0; at < in_name.size(); ++at)
        {
            std::string less = in_name;
            less.erase(at, 1);
            std::string swapped = in_name;
            if (at + 1 < in_name.size())
            {
                std::swap(swapped[at], swapped[at + 1]);
            }
            std::string other = in_name;
            other[at] = changed(in_name[at]);
            std::string more = in_name;
            more.insert(at + 1, 1, (at % 2) ? 'e' : 'r');
            for (const std::string& typo : {less, swapped, other, more})
            {
                if ((NearMissFolded(typo) != NearMissFolded(in_name)) && !HoldsSecretWord(typo) &&
                    (typos.end() == std::find(typos.begin(), typos.end(), typo)))
                {
                    typos.push_back(typo);
                }
            }
        }
        std::vector<std::string> spread;
        for (std::size_t i = 0; (i < in_most) && (i < typos.size()); ++i)
        {
            spread.push_back(typos[i * typos.size() / std::min(in_most, typos.size())]);
        }
        return spread;
    }

    // How many times in_needle stands in in_text.
    std::size_t TimesWritten(const std::string& in_text, const std::string& in_needle)
    {
        std::size_t count = 0;
        for (std::size_t at = in_text.find(in_needle); std::string::npos != at; at = in_text.find(in_needle, at + 1))
        {
            ++count;
        }
        return count;
    }

    // Before: where the string held no secret of a correctly written name, a secret given under a
    // near miss of its name that lost the word masking it ("ClientSecrte", "ProxyPdw", "K3yFilePath",
    // "PDW") was logged whole at INFO and in the trace. Every secret name × its typos (at least
    // 360), alone in the string and beside another secret, the settings read and refused without a
    // sign-in; the typos users were seen to make also through a whole connect (alone, with the key
    // in the data source; beside KeyFilePath; written into a data source's entry): no run of four
    // bytes of the secret in any log line, the trace or what the application was told.
    TEST_F(LogMaskingEndToEndTest, ASecretUnderANearMissOfItsNameIsMaskedInEveryLine)
    {
        const std::string logs = s_folder + "/near-miss-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        const std::string seen[] = {"ClientSecrte", "ProxyPdw", "RefreshTokne", "K3yFilePath", "PDW"};
        std::vector<std::string> typos(std::begin(seen), std::end(seen));
        for (const char* name : NEAR_MISS_SECRET_NAMES)
        {
            for (const std::string& typo : NearMissesOf(name, 27))
            {
                if (typos.end() == std::find(typos.begin(), typos.end(), typo))
                {
                    typos.push_back(typo);
                }
            }
        }
        EXPECT_LE(360u, typos.size());
        std::vector<SecretRow> rows;
        // The typos read and refused, each line in the connection's log and the trace; the whole
        // connects also write the driver-wide log.
        MaskingRun child;
        child.m_name = "near misses of secret names";
        MaskingRun connects;
        connects.m_name = "near misses through a connect";
        connects.m_driverLogLevel = 6;
        const std::string driver = std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "};";
        const std::string other = "Ot8Hr9Sq4Xv";
        rows.push_back({"the other secret", other});
        for (const std::string& typo : typos)
        {
            for (const bool beside : {false, true})
            {
                const std::string secret = SecretOfRow(rows.size());
                child.m_connections.push_back(driver + (beside ? "ClientSecret=" + other + ";" : "") + typo + "=" +
                                              secret + ";" + logged);
                rows.push_back({typo + (beside ? " beside ClientSecret" : " alone"), secret});
            }
        }
        const std::string dataSource = MaskingDataSource("MaskingNearMiss", ServiceAccountConnection());
        for (std::size_t i = 0; i < std::size(seen); ++i)
        {
            const std::string secret = SecretOfRow(rows.size());
            const std::string setting = seen[i] + "=" + secret + ";";
            connects.m_connections.push_back(dataSource + setting + logged);
            connects.m_connections.push_back(ServiceAccountConnection(setting + logged));
            connects.m_connections.push_back(
                MaskingDataSource("MaskingNearMissEntry" + std::to_string(i), ServiceAccountConnection(setting)) +
                logged);
            rows.push_back({seen[i] + " through a connect", secret});
        }
        std::string text;
        for (const MaskingRun* run : {&child, &connects})
        {
            const auto [output, files] = RunApart(*run, logs);
            text += output;
            for (const auto& [file, content] : files)
            {
                text += content;
            }
            if (run == &connects)
            {
                EXPECT_EQ(3 * std::size(seen), TimesWritten(output, "connected rows=0")) << output.substr(0, 2000);
            }
        }
        EXPECT_NE(std::string::npos, text.find("ConnString setting: \"K3yFilePath\" = \"***\"")) << "the name is shown";
        EXPECT_NE(std::string::npos, text.find("MaskingNearMissEntry3 setting: \"K3yFilePath\" = \"***\""));
        ExpectNoRunOfAnySecret(text, rows);
    }

    // Before: a secret cut by an undoubled "}" or a stray ";", with a "{" left open further on,
    // was refused (3075) quoting the name the parse read, which held the rest of the secret: "the
    // value of cdEF...}};Description opened with {". Each secret name, each slip, the "{" left
    // open in the next setting or in one after it: the refusal names no text of the secret, in the
    // diagnostic, the connection's log and the trace, and still names the setting left open.
    TEST_F(LogMaskingEndToEndTest, ARefusalOfTwoSlipsQuotesNoPartOfASecret)
    {
        const std::string logs = s_folder + "/two-slip-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        struct Slip
        {
            const char* m_name;
            std::string (*m_written)(const std::string& in_name, const std::string& in_secret);
        };
        const Slip slips[] = {
            {"an undoubled } then a { left open next",
             [](const std::string& n, const std::string& s) { return n + "={Qx}" + s + "};Description={note;"; }},
            {"a stray ; then a { left open next",
             [](const std::string& n, const std::string& s) { return n + "=Qx;" + s + ";Description={note;"; }},
            {"an undoubled } then a { left open later",
             [](const std::string& n, const std::string& s)
             { return n + "={Qx}" + s + "};Timeout=60;Description={note;"; }},
            {"a stray ; and = then a { left open later",
             [](const std::string& n, const std::string& s) { return n + "=Qx;" + s + "=Vw;Description={note;"; }},
        };
        std::vector<SecretRow> rows;
        MaskingRun child;
        child.m_name = "two slips";
        child.m_connects = false;
        for (const Slip& slip : slips)
        {
            for (const char* name : NEAR_MISS_SECRET_NAMES)
            {
                const std::string secret = SecretOfRow(rows.size());
                child.m_connections.push_back(
                    std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME + "};" + logged + "Catalog=demo-project;" +
                    slip.m_written(name, secret));
                rows.push_back({std::string(slip.m_name) + ", " + name, secret});
            }
        }
        const auto [output, files] = RunApart(child, logs);
        std::string text = output;
        for (const auto& [file, content] : files)
        {
            text += content;
        }
        EXPECT_NE(std::string::npos, output.find("the value of Description opened with {")) << output.substr(0, 2000);
        EXPECT_EQ(std::string::npos, output.find("connected")) << output.substr(0, 2000);
        ExpectNoRunOfAnySecret(text, rows);
    }

    // Before: with any secret setting in the string (every service-account string holds
    // KeyFilePath) every setting the driver does not read was logged as "***" = "***": a typo in a
    // harmless setting could not be found. What may be a piece of a secret stays masked (the
    // rest of a secret cut by a slip, a near miss of a secret's name); the rest is named, and a near
    // miss of a setting the driver reads is named once at WARNING with the setting it resembles.
    TEST_F(LogMaskingEndToEndTest, ATypoInAHarmlessSettingIsNamedBesideASecret)
    {
        const std::string logs = s_folder + "/named-logs";
        const std::string logged = "LogLevel=6;LogPath=" + logs + ";";
        const std::string piece = "Pc7Rest" + SecretOfRow(7);
        MaskingRun child;
        child.m_name = "named settings";
        child.m_driverLogLevel = 6;
        child.m_connections = {ServiceAccountConnection("DefaultDatset=sales;APP=myreport;Trusted_Connection=yes;" +
                                                        logged),
                               ServiceAccountConnection("ProxyPwd=Pq;Zs=" + piece + ";Timeout=60;MyOwnSetting=shown;" + logged)};
        const auto [output, files] = RunApart(child, logs);
        std::string log;
        for (const auto& [file, content] : files)
        {
            if ("trace.log" != file)
            {
                log += content;
            }
        }
        EXPECT_EQ(2u, TimesWritten(output, "connected rows=0")) << output;
        const std::string warning =
            "The setting \"DefaultDatset\" is not read by the driver: it resembles \"DefaultDataset\"";
        EXPECT_EQ(1u, TimesWritten(log, warning)) << log.substr(0, 3000);
        for (const char* named : {"\"DefaultDatset\" = \"sales\"", "\"APP\" = \"myreport\"",
                                  "\"Trusted_Connection\" = \"yes\""})
        {
            EXPECT_NE(std::string::npos, log.find(named)) << named;
        }
        // After a secret, up to a setting of a known name, a setting the driver does not read may be
        // the secret's rest; a later one is named.
        EXPECT_EQ(std::string::npos, log.find("Pc7Rest")) << MaskingContext(log, "Pc7Rest");
        EXPECT_NE(std::string::npos, log.find("\"***\" = \"***\""));
        EXPECT_NE(std::string::npos, log.find("\"MyOwnSetting\" = \"shown\""));
    }

    // Before: the values held for the whole process took those of every setting whose name holds
    // "key" or "token", and UID: after one connection with UID=demo, a later connection of the same
    // process that holds no such value logged "Catalog: ***-project". Only secrets are held
    // beyond their connection.
    TEST_F(LogMaskingEndToEndTest, ALaterConnectionShowsWhatAnEarlierOnesHarmlessSettingsHeld)
    {
        const std::string logs = s_folder + "/held-logs";
        for (const char* setting : {"UID", "KMSKeyName", "BYOID_TokenUri", "BYOID_SubjectTokenType"})
        {
            SCOPED_TRACE(setting);
            MaskingRun child;
            child.m_name = setting;
            // The first writes no log of its own: what the second's log shows is its own.
            child.m_connections = {ServiceAccountConnection(std::string(setting) + "=demo;"),
                                   ServiceAccountConnection("LogLevel=6;LogPath=" + logs + ";")};
            const auto [output, files] = RunApart(child, logs);
            // The trace is the process's: it holds the first connection's lines too.
            std::string log;
            for (const auto& [file, content] : files)
            {
                log += ("trace.log" == file) ? "" : content;
            }
            EXPECT_EQ(2u, TimesWritten(output, "connected rows=0")) << output;
            EXPECT_NE(std::string::npos, log.find("demo-project"));
            EXPECT_EQ(std::string::npos, log.find("***-project")) << MaskingContext(log, "***-project");
        }
    }

    // Before: the pieces of a mistyped secret were masked in the settings lines only: a statement
    // that named one, and the service's refusal quoting it ("no such column: ..."), showed it in
    // the statement's lines and the diagnostic. Masked there as a held secret is.
    TEST_F(LogMaskingEndToEndTest, APieceOfAMistypedSecretIsMaskedInStatementLinesAndDiagnostics)
    {
        const std::string logs = s_folder + "/piece-logs";
        const std::string piece = "Of7Th8Zq9Wv";
        MaskingRun child;
        child.m_name = "a piece in a statement";
        child.m_driverLogLevel = 6;
        child.m_connections = {ServiceAccountConnection("ProxyPwd=Pq;Zs=" + piece + ";LogLevel=6;LogPath=" + logs + ";")};
        child.m_query = "SELECT " + piece + " FROM `demo-project.demo.customers`";
        const auto [output, files] = RunApart(child, logs);
        std::string text = output;
        for (const auto& [file, content] : files)
        {
            text += content;
        }
        EXPECT_NE(std::string::npos, output.find("no such column")) << output;
        ExpectNoRunOfAnySecret(text, {{"a piece in a statement", piece}});
    }
}
