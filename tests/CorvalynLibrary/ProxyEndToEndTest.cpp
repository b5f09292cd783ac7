// Connections through an HTTP proxy, as a user behind one meets them: the Corvalyn driver library
// under the unixODBC driver manager, against the emulator over TLS, with a recording CONNECT proxy
// in the test process. The storage read endpoint is named by a host that only the proxy resolves,
// so a large result can be read only when the storage read road goes through the proxy like the
// REST road. The proxy variables of the environment are set per test and restored afterwards.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/ConnectProxy.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using Drovo::Emulator::Route;
    using DrovoTest::ConnectProxy;
    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;

    // A host name that nothing on this machine resolves but the test's proxy.
    constexpr const char* PROXY_ONLY_HOST = "storage.proxy-only.test";
    // Pages of one row: four rows are above the default activation threshold of three pages.
    constexpr const char* LARGE_RESULT_SETTINGS = "RowsFetchedPerBlock=1;";
    constexpr const char* FOUR_ROWS_QUERY = "SELECT * FROM `demo-project.bench.rows_4`";
    constexpr const char* PROXY_VARIABLES[] = {"https_proxy", "HTTPS_PROXY",  "ALL_PROXY", "all_proxy",
                                               "http_proxy",  "HTTP_PROXY",   "NO_PROXY",  "no_proxy",
                                               "grpc_proxy",  "no_grpc_proxy"};

    struct ProxyRunOutcome
    {
        std::string state;
        std::string text;
        std::size_t rows = 0;
    };

    class ProxyEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite("", "", DROVO_CORVALYN_LIBRARY, {PROXY_ONLY_HOST});
        }

        void SetUp() override
        {
            for (const char* name : PROXY_VARIABLES)
            {
                const char* value = std::getenv(name);
                m_savedVariables.emplace_back(name, (nullptr == value) ? std::optional<std::string>()
                                                                       : std::optional<std::string>(value));
                ::unsetenv(name);
            }
            Service().ClearFaults();
            Service().ClearJournal();
            Service().SetReadBlockRows(1);
            m_proxy = std::make_unique<ConnectProxy>(std::vector<std::string>{PROXY_ONLY_HOST});
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        }

        void TearDown() override
        {
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
            m_proxy.reset();
            for (const auto& [name, value] : m_savedVariables)
            {
                value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
            }
        }

        // The service-account connection with its storage read endpoint named by in_readHost.
        static std::string ConnectionReadingFrom(const std::string& in_readHost, const std::string& in_extra)
        {
            std::string connection = ServiceAccountConnection(in_extra);
            const std::string local = "READ_API=localhost:";
            const std::size_t at = connection.find(local);
            EXPECT_NE(std::string::npos, at) << connection;
            if (std::string::npos != at)
            {
                connection.replace(at, local.size(), "READ_API=" + in_readHost + ":");
            }
            return connection;
        }

        // Connects, reads every row of in_sql, disconnects; out_connection, when given, receives
        // the connection string the connect returned.
        ProxyRunOutcome Run(const std::string& in_connection, const std::string& in_sql,
                            std::string* out_connection = nullptr)
        {
            ProxyRunOutcome outcome;
            SQLHDBC dbc = SQL_NULL_HDBC;
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc);
            SQLCHAR returned[4096] = {};
            SQLSMALLINT returnedLength = 0;
            SQLRETURN rc =
                SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_connection.c_str())),
                                 SQL_NTS, returned, sizeof(returned), &returnedLength, SQL_DRIVER_NOPROMPT);
            if (nullptr != out_connection)
            {
                *out_connection = reinterpret_cast<const char*>(returned);
            }
            if (!SQL_SUCCEEDED(rc))
            {
                outcome.state = DiagnosticState(SQL_HANDLE_DBC, dbc);
                outcome.text = DiagnosticText(SQL_HANDLE_DBC, dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                return outcome;
            }
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())), SQL_NTS);
            while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(stmt)))
            {
                ++outcome.rows;
            }
            if (SQL_NO_DATA != rc)
            {
                outcome.state = DiagnosticState(SQL_HANDLE_STMT, stmt);
                outcome.text = DiagnosticText(SQL_HANDLE_STMT, stmt);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            return outcome;
        }

        // The targets the proxy opened tunnels to (status 200), without repeats.
        std::set<std::string> OpenedTunnels() const { return OpenedTunnels(*m_proxy); }

        static std::set<std::string> OpenedTunnels(const ConnectProxy& in_proxy)
        {
            std::set<std::string> targets;
            for (const ConnectProxy::Tunnel& tunnel : in_proxy.Tunnels())
            {
                if (200 == tunnel.status)
                {
                    targets.insert(tunnel.target);
                }
            }
            return targets;
        }

        // The log files of in_folder, read and removed.
        static std::string TakeLogs(const std::string& in_folder)
        {
            const std::string log = DrovoTest::RunShell("cat '" + in_folder + "'/*.log 2>/dev/null");
            DrovoTest::RunShell("rm -rf '" + in_folder + "'");
            return log;
        }

        std::string RestTarget() const
        {
            const std::string base = Service().BaseUrl(); // https://localhost:<port>
            return base.substr(base.find("://") + 3);
        }

        std::string ReadPort() const
        {
            const std::string endpoint = Service().ReadApiEndpoint(); // localhost:<port>
            return endpoint.substr(endpoint.rfind(':') + 1);
        }

        std::string ProxyUrl(const std::string& in_userInfo = "") const
        {
            return "http://" + (in_userInfo.empty() ? std::string() : in_userInfo + "@") + m_proxy->Address() + "/";
        }

        std::unique_ptr<ConnectProxy> m_proxy;
        SQLHENV m_env = SQL_NULL_HENV;
        std::vector<std::pair<const char*, std::optional<std::string>>> m_savedVariables;
    };

    // Behind a proxy that is the only way out, a large result takes both roads through it, the
    // REST calls and the storage read channel, with the proxy's credentials, and at LogLevel 6
    // (libcurl's verbose lines included) the log holds the password in no form. The credentials
    // come from the environment's proxy (a data source without ProxyHost takes it; HTTP_PROXY is
    // read for plain http only, as libcurl does, never for an https service), or from the data
    // source's own ProxyHost/ProxyUid/ProxyPwd, which win over the environment's.
    TEST_F(ProxyEndToEndTest, TheProxyCarriesBothRoadsWithTheCredentialsOfEitherSourceAndNoneInTheLog)
    {
        struct CredentialCase
        {
            const char* source;
            const char* user;
            std::string password;
            // The environment: HTTPS_PROXY's user information ("" for a bare proxy URL) and the
            // other proxy variables, whose proxies must not be used.
            std::string proxyUserInfo;
            std::vector<std::pair<const char*, const char*>> otherVariables;
            // The data source's proxy settings; "<port>" stands for the proxy's port.
            std::string dataSourceProxy;
            // Forms of the password that must not reach the log, besides the clear text and the
            // Basic credentials.
            std::vector<std::string> otherForms;
        };
        const CredentialCase cases[] = {
            {"environment",
             "bob",
             "Grüße€pw",
             "bob:Gr%C3%BC%C3%9Fe%E2%82%ACpw",
             {{"HTTP_PROXY", "http://127.0.0.1:9/"}},
             "",
             {"Gr%C3%BC%C3%9Fe%E2%82%ACpw", "Gr%c3%bc"}},
            {"data source",
             "alice",
             "s3cr%t€Pw",
             "",
             {{"HTTPS_PROXY", "http://127.0.0.1:9/"}},
             "ProxyHost=127.0.0.1;ProxyPort=<port>;ProxyUid=alice;ProxyPwd={s3cr%t€Pw};",
             {"s3cr%25t", "s3cr%t%E2"}},
        };
        for (const CredentialCase& c : cases)
        {
            SCOPED_TRACE(c.source);
            m_proxy->ClearTunnels();
            Service().ClearJournal();
            m_proxy->RequireCredentials(c.user, c.password);
            if (c.dataSourceProxy.empty())
            {
                ::setenv("HTTPS_PROXY", ProxyUrl(c.proxyUserInfo).c_str(), 1);
            }
            for (const auto& [name, value] : c.otherVariables)
            {
                ::setenv(name, value, 1);
            }
            std::string dataSourceProxy = c.dataSourceProxy;
            const std::size_t port = dataSourceProxy.find("<port>");
            if (std::string::npos != port)
            {
                dataSourceProxy.replace(port, 6, std::to_string(m_proxy->Port()));
            }
            const std::string logs = s_folder + "/proxy-credential-logs";
            DrovoTest::RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");

            const ProxyRunOutcome outcome =
                Run(ConnectionReadingFrom(PROXY_ONLY_HOST, std::string(LARGE_RESULT_SETTINGS) + dataSourceProxy +
                                                               "LogLevel=6;LogPath=" + logs + ";"),
                    FOUR_ROWS_QUERY);
            ::unsetenv("HTTPS_PROXY");
            for (const auto& [name, value] : c.otherVariables)
            {
                ::unsetenv(name);
            }
            EXPECT_EQ("", outcome.state) << outcome.text;
            EXPECT_EQ(4u, outcome.rows);
            EXPECT_EQ(1u, Service().Journal(Route::ReadRows).size()) << "the rows took the storage read road";
            const std::set<std::string> tunnels = OpenedTunnels();
            EXPECT_EQ(1u, tunnels.count(RestTarget())) << "the REST road went round the proxy";
            EXPECT_EQ(1u, tunnels.count(std::string(PROXY_ONLY_HOST) + ":" + ReadPort()))
                << "the storage read road went round the proxy";

            const std::string log = DrovoTest::RunShell("cat '" + logs + "'/*.log 2>/dev/null");
            EXPECT_NE(std::string::npos, log.find("Info data")) << "libcurl's verbose lines are in the log";
            std::vector<std::string> secrets = c.otherForms;
            secrets.push_back(c.password);
            secrets.push_back(ConnectProxy::BasicCredentials(c.user, c.password).substr(6));
            for (const std::string& secret : secrets)
            {
                EXPECT_EQ(std::string::npos, log.find(secret)) << "the log holds " << secret;
            }
            DrovoTest::RunShell("rm -rf '" + logs + "'");
        }
    }

    // NO_PROXY decides for both roads alike, by one matching.
    TEST_F(ProxyEndToEndTest, NoProxyKeepsBothRoadsOrNeitherOffTheProxy)
    {
        struct NoProxyCase
        {
            const char* variable;
            const char* list;
            bool proxied;
        };
        const NoProxyCase cases[] = {
            {"NO_PROXY", "localhost", false},
            {"no_proxy", "example.com, LOCALHOST", false},
            {"NO_PROXY", ".localhost", false},
            {"NO_PROXY", "*", false},
            {"NO_PROXY", "example.com,.other.test,host", true},
            {"no_proxy", "calhost", true},
        };
        for (const NoProxyCase& c : cases)
        {
            m_proxy->ClearTunnels();
            ::setenv("HTTPS_PROXY", ProxyUrl().c_str(), 1);
            ::setenv(c.variable, c.list, 1);
            const ProxyRunOutcome outcome = Run(ServiceAccountConnection(LARGE_RESULT_SETTINGS), FOUR_ROWS_QUERY);
            ::unsetenv(c.variable);
            EXPECT_EQ("", outcome.state) << c.list << ": " << outcome.text;
            EXPECT_EQ(4u, outcome.rows) << c.list;
            const std::set<std::string> tunnels = OpenedTunnels();
            EXPECT_EQ(c.proxied ? 1u : 0u, tunnels.count(RestTarget())) << c.list;
            EXPECT_EQ(c.proxied ? 1u : 0u, tunnels.count(Service().ReadApiEndpoint())) << c.list;
        }
    }

    // A proxy that refuses the user name or password is no network fault: the connect says so, as
    // a failure to connect, whether the credentials came from the environment or the data source.
    TEST_F(ProxyEndToEndTest, AProxyThatRefusesTheCredentialsFailsTheConnectSayingSo)
    {
        m_proxy->RequireCredentials("bob", "right");
        ::setenv("HTTPS_PROXY", ProxyUrl("bob:wrong").c_str(), 1);
        const std::string proxySettings =
            "ProxyHost=127.0.0.1;ProxyPort=" + std::to_string(m_proxy->Port()) + ";ProxyUid=bob;ProxyPwd=wrong;";
        for (const std::string& extra : {std::string(), proxySettings})
        {
            const ProxyRunOutcome outcome = Run(ServiceAccountConnection(extra), FOUR_ROWS_QUERY);
            EXPECT_EQ("08001", outcome.state) << extra << ": " << outcome.text;
            EXPECT_NE(std::string::npos, outcome.text.find("The proxy refused the user name or password"))
                << outcome.text;
            EXPECT_EQ(std::string::npos, outcome.text.find("wrong")) << outcome.text;
        }
        ASSERT_FALSE(m_proxy->Tunnels().empty());
        EXPECT_EQ(407, m_proxy->Tunnels().front().status);
    }

    // A proxy variable that is no usable proxy URL is ignored, with one warning naming the
    // variable and not its value: a user name that decodes to a line break never reaches the proxy.
    TEST_F(ProxyEndToEndTest, AnUnusableProxyVariableIsIgnoredWithAWarningThatHidesItsValue)
    {
        ::setenv("HTTPS_PROXY", ProxyUrl("bob%0AInjected:pw").c_str(), 1);
        const std::string logs = s_folder + "/proxy-refused-logs";
        DrovoTest::RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
        const ProxyRunOutcome outcome =
            Run(ServiceAccountConnection("LogLevel=4;LogPath=" + logs + ";"), "SELECT 1 AS one");
        EXPECT_EQ("", outcome.state) << outcome.text;
        EXPECT_TRUE(m_proxy->Tunnels().empty());
        const std::string log = DrovoTest::RunShell("cat '" + logs + "'/*.log 2>/dev/null");
        EXPECT_NE(std::string::npos, log.find("The proxy named by HTTPS_PROXY is not used")) << log.substr(0, 3000);
        EXPECT_EQ(std::string::npos, log.find("Injected"));
        DrovoTest::RunShell("rm -rf '" + logs + "'");
    }

    // A ProxyHost written with user information is refused at connect (11060), before anything
    // reaches the proxy, by a message that says where the credentials go and quotes nothing of the
    // value: neither it, nor the connection string returned, nor the log at LogLevel 6 holds the
    // password in any form. Every form counts: "user:password@host" with a scheme or without, a
    // password holding "/", "#", "?" or "%40", one slash or none after the scheme, a scheme in
    // capitals, an IPv6 host.
    // Before: a password holding "/", "#" or "?" or an "@" written "%40" answered "(1117) General
    // error: invalid stoul argument." or "Unsupported scheme: bob." and the log's settings line
    // held the password; "http:/bob:pw@host" connected with the credentials dropped and the
    // returned connection string held them.
    TEST_F(ProxyEndToEndTest, AProxyHostWithUserInformationIsRefusedWithItsPasswordNowhere)
    {
        const std::string password = "Pr0xy!S3cret";
        m_proxy->RequireCredentials("bob", password);
        struct UserInfoCase
        {
            std::string host;
            // The password as written, and the pieces a parser would cut it into.
            std::vector<std::string> secrets;
        };
        const std::string address = "127.0.0.1";
        const UserInfoCase cases[] = {
            {"http://bob:" + password + "@" + address,
             {password, "Pr0xy%21S3cret", ConnectProxy::BasicCredentials("bob", password).substr(6)}},
            {"bob:" + password + "@" + address,
             {password, "Pr0xy%21S3cret", ConnectProxy::BasicCredentials("bob", password).substr(6)}},
            {"http://bob:HostPw/Secret9@" + address, {"HostPw", "Secret9"}},
            {"bob:HostPw/Secret9@" + address, {"HostPw", "Secret9"}},
            {"http://bob:HostPw#Secret9@" + address, {"HostPw", "Secret9"}},
            {"http://bob:HostPw?Secret9@" + address, {"HostPw", "Secret9"}},
            {"http://bob:HostPw%40Secret9@" + address, {"HostPw", "Secret9"}},
            {"http:/bob:HostPw9@" + address, {"HostPw9"}},
            {"http:bob:HostPw9@" + address, {"HostPw9"}},
            {"HTTP://bob:HostPw9@" + address, {"HostPw9"}},
            {"http://bob:HostPw9@[::1]", {"HostPw9"}},
        };
        for (const UserInfoCase& c : cases)
        {
            SCOPED_TRACE(c.host);
            const std::string logs = s_folder + "/proxy-userinfo-logs";
            DrovoTest::RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
            std::string returned = "untouched";
            const ProxyRunOutcome outcome =
                Run(ServiceAccountConnection("ProxyHost=" + c.host + ";ProxyPort=" + std::to_string(m_proxy->Port()) +
                                             ";LogLevel=6;LogPath=" + logs + ";"),
                    "SELECT 1 AS one", &returned);
            const std::string log = TakeLogs(logs);
            EXPECT_EQ("HY000", outcome.state) << outcome.text;
            EXPECT_NE(std::string::npos, outcome.text.find("(11060)")) << outcome.text;
            EXPECT_NE(std::string::npos, outcome.text.find("ProxyUid")) << outcome.text;
            EXPECT_NE(std::string::npos, outcome.text.find("ProxyPwd")) << outcome.text;
            EXPECT_NE(std::string::npos, log.find("LogConnectionSettings")) << "the connect was logged";
            for (const std::string& secret : c.secrets)
            {
                EXPECT_EQ(std::string::npos, outcome.text.find(secret)) << outcome.text;
                EXPECT_EQ(std::string::npos, returned.find(secret)) << returned;
                EXPECT_EQ(std::string::npos, log.find(secret))
                    << "the log holds " << secret
                    << log.substr(log.find(secret) > 400 ? log.find(secret) - 400 : 0, 600);
            }
        }
        EXPECT_TRUE(m_proxy->Tunnels().empty());
    }

    // A ProxyHost whose scheme is written in capitals carries the connection through the proxy,
    // as HTTPS_PROXY=HTTP://... always did. Before: "Unsupported scheme: HTTP".
    TEST_F(ProxyEndToEndTest, AProxyHostSchemeIsReadWithoutRegardToCase)
    {
        const std::string password = "Gro\xC3\x9F/Pw#9";
        m_proxy->RequireCredentials("bob", password);
        for (const std::string scheme : {"HTTP://", "Http://"})
        {
            SCOPED_TRACE(scheme);
            m_proxy->ClearTunnels();
            const ProxyRunOutcome outcome =
                Run(ServiceAccountConnection("ProxyHost=" + scheme + "127.0.0.1;ProxyPort=" +
                                             std::to_string(m_proxy->Port()) + ";ProxyUid=bob;ProxyPwd={" + password +
                                             "};"),
                    "SELECT 1 AS one");
            EXPECT_EQ("", outcome.state) << outcome.text;
            EXPECT_EQ(1u, outcome.rows);
            EXPECT_EQ(1u, OpenedTunnels().count(RestTarget())) << "the REST road went round the proxy";
        }
    }

    // gRPC's own trace lines, which quote the storage read channel's arguments, the Proxy-
    // Authorization header of its CONNECT included, reach the driver-wide log without the proxy's
    // credentials. gRPC reads GRPC_TRACE once, when it starts: the client is a process of its own.
    TEST_F(ProxyEndToEndTest, GrpcsTraceLinesReachTheDriverLogWithoutTheProxysCredentials)
    {
        const std::string password = "Tr4ce%Pw€";
        const std::string encodedPassword = "Tr4ce%25Pw%E2%82%AC";
        m_proxy->RequireCredentials("carol", password);
        ::setenv("HTTPS_PROXY", ProxyUrl("carol:" + encodedPassword).c_str(), 1);
        const std::string logs = s_folder + "/grpc-trace-logs";
        DrovoTest::RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
        const std::string settings = s_folder + "/grpc-trace.ini";
        std::ofstream(settings) << "[Driver]\nLogLevel=4\nLogPath=" << logs << "\n";
        const std::string input = s_folder + "/grpc-trace.sql";
        std::ofstream(input) << FOUR_ROWS_QUERY << "\n";

        const std::string output = DrovoTest::RunShell(
            "OMBRIXCORVALYNODBCINI='" + settings + "' GRPC_TRACE=handshaker GRPC_VERBOSITY=DEBUG " +
            DrovoTest::SanitizerPreload() + "isql '" + ConnectionReadingFrom(PROXY_ONLY_HOST, LARGE_RESULT_SETTINGS) +
            "' -k -b -3 -d'|' < '" + input + "' 2>&1");
        ::unsetenv("HTTPS_PROXY");
        const std::string log = TakeLogs(logs);
        EXPECT_EQ(1u, OpenedTunnels().count(std::string(PROXY_ONLY_HOST) + ":" + ReadPort())) << output;
        EXPECT_NE(std::string::npos, log.find("grpc.http_connect_headers=Proxy-Authorization:"))
            << "gRPC's trace is not in the driver's log\n"
            << output;
        for (const std::string& secret : {password, encodedPassword, std::string("Tr4ce%Pw"), std::string("Tr4ce%25"),
                                          ConnectProxy::BasicCredentials("carol", password).substr(6)})
        {
            EXPECT_EQ(std::string::npos, log.find(secret)) << "the log holds " << secret;
        }
    }

    // A proxy named by an IPv6 address, by the environment or by the data source, carries both
    // roads: the REST client resolves the service's names to IPv4 addresses only, which must not
    // keep it from the proxy's address. Written without its brackets, the address is refused by a
    // message that says how to write it.
    TEST_F(ProxyEndToEndTest, AProxyOnAnIpv6AddressCarriesBothRoads)
    {
        ConnectProxy proxy({PROXY_ONLY_HOST}, ConnectProxy::Loopback::IPv6);
        const std::string port = std::to_string(proxy.Port());
        struct Ipv6Case
        {
            std::string variable;
            std::string dataSourceProxy;
        };
        const Ipv6Case cases[] = {
            {"http://[::1]:" + port + "/", ""},
            {"", "ProxyHost=[::1];ProxyPort=" + port + ";"},
            {"http://127.0.0.1:9/", "ProxyHost=http://[::1];ProxyPort=" + port + ";"},
        };
        for (const Ipv6Case& c : cases)
        {
            SCOPED_TRACE(c.variable + " " + c.dataSourceProxy);
            proxy.ClearTunnels();
            Service().ClearJournal();
            if (!c.variable.empty())
            {
                ::setenv("HTTPS_PROXY", c.variable.c_str(), 1);
            }
            const ProxyRunOutcome outcome =
                Run(ConnectionReadingFrom(PROXY_ONLY_HOST, std::string(LARGE_RESULT_SETTINGS) + c.dataSourceProxy),
                    FOUR_ROWS_QUERY);
            ::unsetenv("HTTPS_PROXY");
            EXPECT_EQ("", outcome.state) << outcome.text;
            EXPECT_EQ(4u, outcome.rows);
            EXPECT_EQ(1u, Service().Journal(Route::ReadRows).size()) << "the rows took the storage read road";
            const std::set<std::string> tunnels = OpenedTunnels(proxy);
            EXPECT_EQ(1u, tunnels.count(RestTarget())) << "the REST road went round the proxy";
            EXPECT_EQ(1u, tunnels.count(std::string(PROXY_ONLY_HOST) + ":" + ReadPort()))
                << "the storage read road went round the proxy";
        }

        proxy.ClearTunnels();
        const ProxyRunOutcome bare = Run(ServiceAccountConnection("ProxyHost=::1;ProxyPort=" + port + ";"), "SELECT 1");
        EXPECT_EQ("HY000", bare.state) << bare.text;
        EXPECT_NE(std::string::npos, bare.text.find("ProxyHost=[::1]")) << bare.text;
        EXPECT_TRUE(proxy.Tunnels().empty());
    }
}
