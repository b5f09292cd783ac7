// Time-outs and the states they end in, through the unixODBC driver manager and the Corvalyn
// driver library against the emulator: a job that never finishes ends with HYT00 within the
// connection's time-out plus one poll; a service that refuses the connection is 08001 while the
// connection is made and 08S01 once it is; a data change whose answer does not come within the
// time-out says that it may have run. Bounds on the monotonic clock.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/OdbcDiagnostics.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace
{
    using Drovo::Emulator::Fault;
    using Drovo::Emulator::Route;
    using DrovoTest::DiagnosticState;
    using DrovoTest::DiagnosticText;
    using TimeOutClock = std::chrono::steady_clock;
    using std::chrono::milliseconds;

    // The time-out of these connections: short, so that the suite stays quick.
    constexpr int TIME_OUT_SECONDS = 2;
    // One poll of the emulator, which answers at once, and the work of the calls under the
    // sanitizers. A pause that overshoots the time-out by a back-off step takes at least 1.2 s
    // more (the step after 1.75 s of polling is 2 s, less its 15 per cent of jitter).
    constexpr milliseconds TIME_OUT_ONE_POLL = milliseconds(1000);

    SQLCHAR* TimeOutText(const char* in_text)
    {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text));
    }

    long long TimeOutMs(TimeOutClock::duration in_duration)
    {
        return static_cast<long long>(std::chrono::duration_cast<milliseconds>(in_duration).count());
    }

    // A port of 127.0.0.1 on which nothing listens: bound by the system, then let go.
    int ClosedLocalPort()
    {
        const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socketFd < 0)
        {
            return 0;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        int port = 0;
        if ((0 == ::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address))) &&
            (0 == ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length)))
        {
            port = ntohs(address.sin_port);
        }
        ::close(socketFd);
        return port;
    }

    class TimeOutAndStateEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        void SetUp() override
        {
            Service().ClearFaults();
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
        }

        void TearDown() override
        {
            Service().ClearFaults();
            Service().SetRunningPolls(0);
            if (SQL_NULL_HSTMT != m_stmt)
            {
                SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            }
            SQLDisconnect(m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        }

        SQLRETURN TimeOutConnect(const std::string& in_text)
        {
            return SQLDriverConnect(m_dbc, nullptr, TimeOutText(in_text.c_str()), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
        }

        // Connected with the time-out, with a statement.
        void ConnectWithTimeOut()
        {
            const std::string text = ServiceAccountConnection("Timeout=" + std::to_string(TIME_OUT_SECONDS) + ";");
            ASSERT_TRUE(SQL_SUCCEEDED(TimeOutConnect(text))) << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt)));
        }

        // The service account's connection with the REST and token endpoints given apart.
        static std::string ConnectionWithEndpoints(const std::string& in_rest, const std::string& in_token)
        {
            const std::string base = Service().BaseUrl();
            const Drovo::Emulator::Options& options = Service().Settings();
            return std::string("Driver={") + DrovoTest::CORVALYN_DRIVER_NAME +
                   "};Catalog=demo-project;PrivateServiceConnectUris={CORVALYN=" + in_rest + ",OAUTH2=" + in_token +
                   ",STS=" + base + ",ACCOUNTS=" + Service().AccountsUrl() + ",READ_API=" +
                   Service().ReadApiEndpoint() + "};TrustedCerts=" + Service().CaFile().string() +
                   ";OAuthMechanism=0;Email=" + options.serviceAccountEmail +
                   ";KeyFilePath=" + options.serviceAccountKeyFile.string() + ";Timeout=" +
                   std::to_string(TIME_OUT_SECONDS) + ";";
        }

        SQLHENV m_env = SQL_NULL_HENV;
        SQLHDBC m_dbc = SQL_NULL_HDBC;
        SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    };

    // Before: the pause after the last poll in time was the next back-off step whole: the
    // time-out of 2 s came after 3.2 to 4.3 s.
    TEST_F(TimeOutAndStateEndToEndTest, AJobThatNeverFinishesEndsWithHYT00WithinTheTimeOutPlusOnePoll)
    {
        ConnectWithTimeOut();
        Service().SetRunningPolls(1000000);

        const TimeOutClock::time_point start = TimeOutClock::now();
        const SQLRETURN result = SQLExecDirect(m_stmt, TimeOutText("SELECT 1"), SQL_NTS);
        const TimeOutClock::duration elapsed = TimeOutClock::now() - start;

        EXPECT_EQ(SQL_ERROR, result);
        EXPECT_EQ("HYT00", DiagnosticState(SQL_HANDLE_STMT, m_stmt)) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_GE(elapsed, std::chrono::seconds(TIME_OUT_SECONDS)) << TimeOutMs(elapsed) << " ms";
        EXPECT_LE(elapsed, std::chrono::seconds(TIME_OUT_SECONDS) + TIME_OUT_ONE_POLL) << TimeOutMs(elapsed) << " ms";
    }

    // Before: both were HY000 "(10002) Corvalyn API error: Couldn't connect to server".
    TEST_F(TimeOutAndStateEndToEndTest, AServiceThatRefusesTheConnectionIs08001AtTheConnectAnd08S01AfterIt)
    {
        const int closedPort = ClosedLocalPort();
        ASSERT_NE(0, closedPort);
        const std::string closed = "https://localhost:" + std::to_string(closedPort);

        // The token endpoint refuses: the connection cannot be made.
        EXPECT_EQ(SQL_ERROR, TimeOutConnect(ConnectionWithEndpoints(Service().BaseUrl(), closed)));
        EXPECT_EQ("08001", DiagnosticState(SQL_HANDLE_DBC, m_dbc)) << DiagnosticText(SQL_HANDLE_DBC, m_dbc);

        // The connect asks only for a token; the REST endpoint refuses the statement.
        ASSERT_TRUE(SQL_SUCCEEDED(TimeOutConnect(ConnectionWithEndpoints(closed, Service().BaseUrl()))))
            << DiagnosticText(SQL_HANDLE_DBC, m_dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt)));
        EXPECT_EQ(SQL_ERROR, SQLExecDirect(m_stmt, TimeOutText("SELECT 1"), SQL_NTS));
        EXPECT_EQ("08S01", DiagnosticState(SQL_HANDLE_STMT, m_stmt)) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        const std::string text = DiagnosticText(SQL_HANDLE_STMT, m_stmt);
        EXPECT_EQ(std::string::npos, text.find("may have run")) << text;
    }

    // Before: only HYT00 "Timeout was reached" (or "Timed out polling the job."): nothing told
    // the application that the row may be in.
    TEST_F(TimeOutAndStateEndToEndTest, ADataChangeThatTimesOutAfterItWasSentSaysItMayHaveRun)
    {
        Drovo::Emulator::Emulator& service = Service();
        service.Execute("demo-project", "DROP TABLE IF EXISTS `demo.time_out_changes`");
        service.Execute("demo-project", "CREATE TABLE `demo.time_out_changes` (n INT64)");
        enum class Silence
        {
            Answer, // the service holds the answer to the statement itself
            Job,    // the job runs on beyond the time-out
        };
        for (const Silence silence : {Silence::Answer, Silence::Job})
        {
            SCOPED_TRACE(Silence::Answer == silence ? "the answer is held" : "the job runs on");
            if (Silence::Answer == silence)
            {
                Fault held;
                held.kind = Fault::Kind::Delay;
                held.status = 200;
                held.delay = std::chrono::seconds(20);
                held.times = 2; // the data change, then the query
                service.AddFault(Route::JobsQuery, held);
            }
            else
            {
                service.SetRunningPolls(1000000);
            }
            ConnectWithTimeOut();

            EXPECT_EQ(SQL_ERROR,
                      SQLExecDirect(m_stmt, TimeOutText("INSERT INTO `demo.time_out_changes` (n) VALUES (1)"), SQL_NTS));
            EXPECT_EQ("HYT00", DiagnosticState(SQL_HANDLE_STMT, m_stmt)) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            const std::string text = DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            EXPECT_NE(std::string::npos, text.find("the statement may have run")) << text;

            // A query that times out changes nothing, and says nothing of the kind.
            EXPECT_EQ(SQL_ERROR, SQLExecDirect(m_stmt, TimeOutText("SELECT 1"), SQL_NTS));
            EXPECT_EQ("HYT00", DiagnosticState(SQL_HANDLE_STMT, m_stmt)) << DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            const std::string queryText = DiagnosticText(SQL_HANDLE_STMT, m_stmt);
            EXPECT_EQ(std::string::npos, queryText.find("may have run")) << queryText;

            service.ClearFaults();
            service.SetRunningPolls(0);
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
            SQLDisconnect(m_dbc);
        }
    }
}
