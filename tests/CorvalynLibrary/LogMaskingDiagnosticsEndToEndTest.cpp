// Secrets in what the application is told: every route that quotes a text into a diagnostic, and
// the tokens a connection replaced (LogMaskingSuite.h).
#include "CorvalynLibrary/LogMaskingSuite.h"

namespace
{
    using namespace DrovoTest::LogMasking;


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
