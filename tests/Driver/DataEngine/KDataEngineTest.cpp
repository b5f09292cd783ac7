/*
 * Prepares SQL through a real driver, environment, connection and statement, and checks the
 * resulting executor without ever executing it. The fixture builds that chain for each test, and
 * the tests change the connection's own settings in place before they call PrepareDirect. They
 * then look at the executor's dynamic type, at the query text in its context, or at the lines that
 * the statement's logger has gathered. The settings and the log live as long as the fixture, so
 * values set in one round of a loop remain until the next round overwrites them.
 */
#include "Driver/DataEngine/KDataEngine.h"

#include "DSI/Core/DSIDataEngine.h"
#include "Driver/Core/KConnection.h"
#include "Driver/Core/KDriver.h"
#include "Driver/Core/KStatement.h"
#include "Driver/DataEngine/QueryEngine/V1/QueryExecutors/KAbstractQueryExecutor.h"
#include "Support/AttributeData.h"
#include "TestSupport/FormattingLogger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace QueryEngine::V1;

        // Keeps log lines in memory together with their levels, so that a test can ask how openly
        // a given text was logged.
        class LevelLogger : public DrovoTest::FormattingLogger
        {
        public:
            std::string GetLocale() const override { return "en-US"; }
            // Reports the trace level, so that code which asks for the level before it builds a
            // line does not leave out the debug lines the tests look for.
            Support::LogLevel GetLogLevel() const override { return Support::LOG_TRACE; }
            void SetLocale(const std::string&) override {}
            void SetLogLevel(Support::LogLevel) override {}
            using FormattingLogger::LogError;
            // Declaring this overload would hide the base's other LogError forms, hence the
            // using-declaration above. Errors passed as exceptions are not recorded, so
            // MostSevereWith cannot see them.
            void LogError(const char*, const char*, const char*, Support::ErrorException&) override {}
            void LogFunctionEntrance(const char*, const char*, const char*) override {}

            // The most severe level (lowest number) of a line holding in_text; LOG_OFF when none does.
            Support::LogLevel MostSevereWith(const std::string& in_text) const
            {
                // LOG_OFF also stands for "nothing found yet": the first matching line is taken
                // whatever its level, and after that only a lower number replaces it. A text
                // logged at debug and again at info gives info.
                Support::LogLevel level = Support::LOG_OFF;
                for (const auto& [lineLevel, text] : m_lines)
                {
                    if ((std::string::npos != text.find(in_text)) && ((Support::LOG_OFF == level) || (lineLevel < level)))
                    {
                        level = lineLevel;
                    }
                }
                return level;
            }

        protected:
            void Add(Support::LogLevel in_level, const char*, const std::string& in_text) override
            {
                m_lines.emplace_back(in_level, in_text);
            }

        private:
            std::vector<std::pair<Support::LogLevel, std::string>> m_lines;
        };

        class LoggedStatement : public KStatement
        {
        public:
            // The connection hands out its settings as const while KStatement wants them writable,
            // so the cast passes on the same object and not a copy. m_log is set after the base
            // constructor has run, so GetLog here has no part in that construction.
            LoggedStatement(KConnection* in_connection, Support::ILogger* in_log)
                : KStatement(in_connection, const_cast<KConnectionSettings*>(&in_connection->GetConnectionSettings()),
                             &in_connection->GetSessionState(), in_connection->GetClientManager()),
                  m_log(in_log)
            {
            }
            Support::ILogger* GetLog() override { return m_log; }

        private:
            // Not owned; the fixture keeps the logger alive longer than the statement.
            Support::ILogger* m_log;
        };

        class KDataEngineTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                m_driver = std::make_unique<KDriver>();
                m_environment = m_driver->CreateEnvironment();
                // The property is set before the environment is asked for a connection.
                m_environment->SetProperty(DSI::DSI_ENV_CLIENT_INTERFACE,
                                           Support::AttributeData::MakeNewAttributeDataFromInt32(0));
                // Ownership moves from the returned pointer to the unique_ptr. The static_cast is
                // unchecked and relies on KDriver's environment creating a KConnection.
                m_connection.reset(static_cast<KConnection*>(m_environment->CreateConnection().release()));
                m_statement = std::make_unique<LoggedStatement>(m_connection.get(), &m_log);
            }

            void TearDown() override
            {
                // Released in the reverse order of creation, because the statement was built on
                // pointers taken from the connection, which in turn came from the environment and
                // the driver.
                m_statement.reset();
                m_connection.reset();
                m_environment.reset();
                m_driver.reset();
            }

            // Gives write access to the settings object the connection itself uses, so a change
            // reaches the next Prepare and ToNativeSql without reconnecting.
            KConnectionSettings& Settings() { return const_cast<KConnectionSettings&>(m_connection->GetConnectionSettings()); }

            // A direct execution: the executors make no request before Execute.
            Support::AutoPtr<DSI::IQueryExecutor> PrepareDirect(const char* in_sql)
            {
                // The engine lives only until this function returns, while the executor is used
                // afterwards, so the executor must not depend on it.
                KDataEngine engine(m_statement.get(), &Settings(), &m_connection->GetSessionState(),
                                   m_connection->GetClientManager());
                engine.SetDirectExecute();
                return engine.Prepare(Support::drovo_wstring(in_sql));
            }

            std::unique_ptr<KDriver> m_driver;
            Support::AutoPtr<DSI::IEnvironment> m_environment;
            std::unique_ptr<KConnection> m_connection;
            // Declared before m_statement, which points to it, so it is destroyed later.
            LevelLogger m_log;
            std::unique_ptr<LoggedStatement> m_statement;
        };

        TEST_F(KDataEngineTest, TheSchemaModeThenTheDialectChooseTheExecutor)
        {
            struct Case
            {
                std::int32_t dialect;
                std::int32_t schemaMode;
                const char* expected;
            };
            // With schema mode 0 the dialect decides, 1 giving standard and 0 legacy; with -1 the
            // schema executor is chosen in both dialects.
            for (const Case& c : {Case{1, 0, "standard"}, Case{0, 0, "legacy"}, Case{0, -1, "schema"},
                                  Case{1, -1, "schema"}})
            {
                Settings().m_sqlDialect = c.dialect;
                Settings().m_schemaMode = KSchemaMode(c.schemaMode);
                Support::AutoPtr<DSI::IQueryExecutor> executor = PrepareDirect("SELECT 1");
                // A null executor fails every cast too and ends as "none", which no row expects.
                const std::string kind = (nullptr != dynamic_cast<KSchemaOnlyQueryExecutor*>(executor.Get()))
                                             ? "schema"
                                             : (nullptr != dynamic_cast<KStandardQueryExecutor*>(executor.Get()))
                                                   ? "standard"
                                                   : (nullptr != dynamic_cast<KLegacyQueryExecutor*>(executor.Get()))
                                                         ? "legacy"
                                                         : "none";
                EXPECT_EQ(c.expected, kind) << c.dialect << " " << c.schemaMode;
            }
        }

        TEST_F(KDataEngineTest, EscapesAreTranslatedForTheDialectAndTheTextIsLoggedOnlyAtDebug)
        {
            for (const std::int32_t dialect : {1, 0})
            {
                Settings().m_sqlDialect = dialect;
                Support::AutoPtr<DSI::IQueryExecutor> executor =
                    PrepareDirect("SELECT {fn UCASE('the-secret-literal')} AS u");
                const std::string& sent = static_cast<KAbstractQueryExecutor*>(executor.Get())->GetContext().query;
                EXPECT_EQ(std::string::npos, sent.find("{fn")) << sent;
                EXPECT_NE(std::string::npos, sent.find("UPPER")) << sent;
            }
            // Checked once both dialects have run, over the lines of both. Equality proves two
            // things: the text was logged at least once, as LOG_OFF would come back otherwise, and
            // no line at a more severe level holds it.
            EXPECT_EQ(Support::LOG_DEBUG, m_log.MostSevereWith("the-secret-literal"));
            EXPECT_EQ(Support::LOG_DEBUG, m_log.MostSevereWith("Query after escape:"));
        }

        // The text a prepare sends in each dialect, which users read again in the job history and
        // in SQLNativeSql: the dialect's own text, parenthesised only where an operator could bind
        // differently.
        TEST_F(KDataEngineTest, TheSentTextIsTheDialectsTextAndNativeSqlShowsTheSame)
        {
            struct Case
            {
                std::int32_t m_dialect;
                const char* m_input;
                const char* m_sent;
            };
            // The texts are compared character for character, spaces included. Weeks become days
            // times 7, so "n + 1" needs its parentheses: with n = 2, (n + 1)*7 is 21 but n + 1*7
            // is 9. MOD needs them likewise: for a = 10, b = 4, c = 3, (a - b) % c is 0, while a -
            // b % c is 9. A plain function argument, as in TAN(a - b), gets none. TIMESTAMPDIFF
            // also swaps its operands, since DATE_DIFF takes the later date first.
            const Case cases[] = {
                {1, "SELECT {fn SUBSTRING('abc',1,2)}", "SELECT SUBSTR('abc',1,2)"},
                {0, "SELECT {fn SUBSTRING('abc',1,2)}", "SELECT SUBSTR('abc',1,2)"},
                {1, "SELECT {fn LEFT(name, 2)} FROM t WHERE d = {d '2020-01-31'}",
                 "SELECT SUBSTR(name,1,2) FROM t WHERE d = DATE '2020-01-31'"},
                {0, "SELECT {fn LEFT(name, 2)} FROM t WHERE d = {d '2020-01-31'}",
                 "SELECT LEFT(name,2) FROM t WHERE d = CAST ('2020-01-31' AS DATE )"},
                {1, "SELECT {fn UCASE({fn LCASE(s)})}, {fn CONVERT(x, SQL_BIGINT)}",
                 "SELECT UPPER(LOWER(s)), CAST(x AS INT64)"},
                {0, "SELECT {fn UCASE({fn LCASE(s)})}, {fn POWER(x, 2)}", "SELECT UPPER(LOWER(s)), POW(x,2)"},
                {1, "SELECT 1 - {fn TIMESTAMPDIFF(SQL_TSI_DAY, a, b)}",
                 "SELECT 1 - DATE_DIFF(CAST(b AS DATE),CAST(a AS DATE),DAY)"},
                {1, "SELECT {fn TIMESTAMPADD(SQL_TSI_HOUR, n + 1, ts)}",
                 "SELECT TIMESTAMP_ADD(CAST(ts AS TIMESTAMP),INTERVAL (n + 1) HOUR)"},
                {0, "SELECT {fn TIMESTAMPADD(SQL_TSI_WEEK, n + 1, d)}",
                 "SELECT DATE_ADD(CAST(d AS TIMESTAMP),(n + 1)*7,\"DAY\")"},
                {1, "SELECT 7 - {fn COT(a - b)}", "SELECT 7 - (1/TAN(a - b))"},
                {0, "SELECT 7 - {fn MOD(a - b, c)}", "SELECT 7 - ((a - b) % c)"},
            };
            for (const Case& c : cases)
            {
                Settings().m_sqlDialect = c.m_dialect;
                Support::AutoPtr<DSI::IQueryExecutor> executor = PrepareDirect(c.m_input);
                EXPECT_EQ(c.m_sent, static_cast<KAbstractQueryExecutor*>(executor.Get())->GetContext().query)
                    << c.m_input;
                Support::drovo_wstring native;
                // Translates the same input through the connection, without a statement or an
                // executor, under the dialect just set; both routes must agree.
                m_connection->ToNativeSql(Support::drovo_wstring(c.m_input), native);
                EXPECT_EQ(c.m_sent, native.GetAsUTF8()) << c.m_input;
            }
        }
    }
}
