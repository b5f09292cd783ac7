/*
 * Checks how a connection treats the settings it handles for its drivers, from connect through
 * reset, commit and the prompt for missing settings, and which key comparison the locale selects.
 * Each test gets its own driver, environment and connection. Connect runs in the base class, which
 * deals with its own settings and then passes the map to HandleConnect, where the test connection
 * records it. The tests judge the outcome by that record, by connection properties, by the error
 * thrown and by the lines in the driver's log.
 */
#include "DriverSupport/Core/DSCommonConnection.h"

#include "DSI/Core/DSIEnvironment.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/DriverSupportTestSupport.h"
#include "Support/AttributeData.h"
#include "TestSupport/TempDir.h"

#include <unicode/locid.h>

namespace
{
    using namespace Drovo::DriverSupport;
    using Drovo::Support::drovo_wstring;
    using DrovoTest::Settings;

    // Stands in for a concrete driver connection: it records what the base class passes down and
    // adds no behaviour of its own, so what the tests see comes from the base class.
    class TestConnection : public DSCommonConnection
    {
    public:
        explicit TestConnection(Drovo::DSI::IEnvironment* in_environment) : DSCommonConnection(in_environment) {}
        Drovo::Support::AutoPtr<Drovo::DSI::IStatement> CreateStatement() override { return {}; }
        void Disconnect() override {}

        std::vector<std::pair<std::string, std::string>> m_connectedWith;
        std::int32_t m_resets = 0;

    protected:
        void HandleConnect(const Drovo::DSI::DSIConnSettingRequestMap& in_settings) override
        {
            // Cleared first, so after several connects the record shows just the last one that got
            // this far. A connect refused earlier leaves the previous record untouched.
            m_connectedWith.clear();
            for (const auto& [key, value] : in_settings)
            {
                m_connectedWith.emplace_back(key.GetAsUTF8(), value.GetStringValue());
            }
        }
        void HandleDoReset() override { ++m_resets; }
        void HandleUpdateConnectionSettings(const Drovo::DSI::DSIConnSettingRequestMap&,
                                            Drovo::DSI::DSIConnSettingResponseMap&) override
        {
        }
    };

    class TestEnvironment : public Drovo::DSI::DSIEnvironment
    {
    public:
        explicit TestEnvironment(Drovo::DSI::IDriver* in_driver) : DSIEnvironment(in_driver) {}
        Drovo::Support::AutoPtr<Drovo::DSI::IConnection> CreateConnection() override
        {
            return Drovo::Support::AutoPtr<Drovo::DSI::IConnection>(new TestConnection(this));
        }
    };

    class TestDriver : public DSCommonDriver
    {
    public:
        Drovo::Support::AutoPtr<Drovo::DSI::IEnvironment> CreateEnvironment() override
        {
            return Drovo::Support::AutoPtr<Drovo::DSI::IEnvironment>(new TestEnvironment(this));
        }
        // The driver keeps ownership of the log, and the tests read the same object through
        // m_driver.
        Drovo::Support::ILogger* GetDriverLog() override { return &m_log; }
        DrovoTest::LevelLineLogger m_log;
    };

    class DSCommonConnectionTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Each object receives a raw pointer to the one made before it, so they are built from
            // the driver down.
            m_driver = std::make_unique<TestDriver>();
            m_environment = std::make_unique<TestEnvironment>(m_driver.get());
            m_connection = std::make_unique<TestConnection>(m_environment.get());
        }
        void TearDown() override
        {
            // Released in the opposite order, so that no object outlives the one it points to or
            // the log inside the driver.
            m_connection.reset();
            m_environment.reset();
            m_driver.reset();
        }

        // Expects a connect to be refused by the base class with the given message key and
        // parameters. Use it before a connect has succeeded in the same test: the final check
        // takes an empty record as proof that HandleConnect was not reached, and an earlier
        // success would have filled it.
        void ExpectConnectError(const Drovo::DSI::DSIConnSettingRequestMap& in_settings, const char* in_key,
                                const std::vector<std::string>& in_parameters)
        {
            try
            {
                m_connection->Connect(in_settings);
                ADD_FAILURE() << "the connect succeeded";
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                EXPECT_EQ(in_key, DrovoTest::KeyOf(e));
                EXPECT_EQ(DS_COMPONENT_ID, e.GetComponentId());
                EXPECT_EQ(in_parameters, DrovoTest::ParametersOf(e));
            }
            EXPECT_TRUE(m_connection->m_connectedWith.empty());
        }

        std::uint32_t Property(std::int32_t in_key) { return m_connection->GetProperty(in_key)->GetUInt32Value(); }

        bool Logged(const std::string& in_text) { return m_driver->m_log.AnyLineContains(in_text); }

        std::unique_ptr<TestDriver> m_driver;
        std::unique_ptr<TestEnvironment> m_environment;
        std::unique_ptr<TestConnection> m_connection;
    };

    // The setting holds the name of another setting, and the error reports what that one resolved
    // to: "Timeout" gives the parameters Timeout and 30. The blanks around " Missing " are trimmed
    // before the lookup, so both the error and the log show the bare name.
    TEST_F(DSCommonConnectionTest, ConfigValToTestFailsTheConnectWithTheResolvedValue)
    {
        ExpectConnectError(Settings({{"ConfigValToTest", "Timeout"}, {"Timeout", "30"}}), "DSConfigValTest",
                           {"Timeout", "30"});
        ExpectConnectError(Settings({{"ConfigValToTest", " Missing "}}), "DSTestConfigNotPassedInError", {"Missing"});
        EXPECT_TRUE(Logged("The configuration, Missing, was passed in via the ConfigValToTest configuration."));
    }

    // For these names the error carries the name alone. The lower-case "pwd" shows that the match
    // ignores case.
    TEST_F(DSCommonConnectionTest, ConfigValToTestNeverShowsASensitiveValue)
    {
        for (const char* name : {"PWD", "ProxyPassword", "ClientSecret", "RefreshToken", "pwd"})
        {
            ExpectConnectError(Settings({{"ConfigValToTest", name}, {name, "hunter2"}}),
                               "DSSensitiveConfigUsedInTestError", {name});
        }
        // The value must stay out of the log as well. The scan comes after the loop, so it covers
        // the lines of all five attempts.
        for (const std::string& line : m_driver->m_log.m_lines)
        {
            EXPECT_EQ(std::string::npos, line.find("hunter2")) << line;
        }
    }

    // Blanks trim to nothing, so there is no setting to report and the connect goes on. The record
    // is not empty because it contains ConfigValToTest itself.
    TEST_F(DSCommonConnectionTest, ABlankConfigValToTestConnectsAndSaysSo)
    {
        m_connection->Connect(Settings({{"ConfigValToTest", "   "}}));
        EXPECT_FALSE(m_connection->m_connectedWith.empty());
        EXPECT_TRUE(Logged("An empty string was passed in via the ConfigValToTest configuration."));
    }

    TEST_F(DSCommonConnectionTest, NameLengthsThatParseBecomePropertiesAndOthersAreLogged)
    {
        // Taken before the first connect, so the comparison below does not depend on what the
        // default is.
        const std::uint32_t before = Property(Drovo::DSI::DSI_CONN_MAX_TABLE_NAME_LEN);
        // One value is a well-formed number that is refused, the other is no number. Both are
        // logged, and the connect succeeds all the same.
        m_connection->Connect(Settings({{"MaxTableNameLen", "70000"}, {"MaxColumnNameLen", "abc"}}));
        EXPECT_EQ(before, Property(Drovo::DSI::DSI_CONN_MAX_TABLE_NAME_LEN));
        EXPECT_TRUE(Logged("Invalid max table name length value 70000. Error:"));
        EXPECT_TRUE(Logged("Invalid max column name length value abc. Error:"));
        m_connection->Connect(Settings({{"MaxTableNameLen", "128"}, {"MaxCatalogNameLen", "64"}}));
        EXPECT_EQ(128u, Property(Drovo::DSI::DSI_CONN_MAX_TABLE_NAME_LEN));
        EXPECT_EQ(64u, Property(Drovo::DSI::DSI_CONN_MAX_CATALOG_NAME_LEN));
        // A reset restores the defaults and then the lengths read at connect.
        m_connection->Reset();
        EXPECT_EQ(1, m_connection->m_resets);
        EXPECT_EQ(128u, Property(Drovo::DSI::DSI_CONN_MAX_TABLE_NAME_LEN));
    }

    // The setting is read again on each connect, so the second one on the same connection turns
    // the behaviour off. "TRUE" counts as true and "yes" does not, after which Commit raises an
    // error. The semantics object has to give the same answer as the connection each time.
    TEST_F(DSCommonConnectionTest, IgnoredTransactionsMakeCommitANoOp)
    {
        m_connection->Connect(Settings({{"IgnoreTransactions", "TRUE"}}));
        EXPECT_NO_THROW(m_connection->Commit());
        EXPECT_NO_THROW(m_connection->BeginTransaction());
        Drovo::Support::AutoPtr<Drovo::DSI::ODBCSemantics> semantics = m_driver->CreateODBCSemantics();
        EXPECT_TRUE(semantics->ShouldIgnoreTransactions(m_connection.get()));
        m_connection->Connect(Settings({{"IgnoreTransactions", "yes"}}));
        EXPECT_DS_ERROR(m_connection->Commit(), "FuncNotSupported");
        EXPECT_FALSE(semantics->ShouldIgnoreTransactions(m_connection.get()));
    }

    // For the names listed in ConfigsFromFileDSN the file wins over the caller: Catalog changes
    // from "fromcaller" to "fromfile". Timeout is listed but absent from the file, so the caller's
    // 5 stays. The list allows a blank after the comma.
    TEST_F(DSCommonConnectionTest, NamedSettingsComeFromTheFileDataSource)
    {
        DrovoTest::TempDir folder;
        const std::string path = folder.Write("x.dsn", "[ODBC]\nCatalog=fromfile\nOther=ignored\n");
        m_connection->Connect(Settings({{"ConfigsFromFileDSN", "Catalog, Timeout"},
                                        {"FILEDSN", path.c_str()},
                                        {"Catalog", "fromcaller"},
                                        {"Timeout", "5"}}));
        const auto& seen = m_connection->m_connectedWith;
        // Both halves are spelled as std::string because the pair has to match the element type of
        // the record.
        EXPECT_NE(seen.end(),
                  std::find(seen.begin(), seen.end(), std::make_pair(std::string("Catalog"), std::string("fromfile"))));
        EXPECT_NE(seen.end(),
                  std::find(seen.begin(), seen.end(), std::make_pair(std::string("Timeout"), std::string("5"))));
        EXPECT_TRUE(Logged("The configuration, Catalog, can be found in the file DSN."));
        EXPECT_TRUE(Logged("The configuration, Timeout, cannot be found in the file DSN."));
    }

    // A FILEDSN that is present but blank is reported as invalid, although a FILEDSNPATH is given.
    // Without FILEDSN the path is used, and a file that cannot be opened is logged without failing
    // the connect. The two paths differ, so the second message cannot come from the first connect.
    TEST_F(DSCommonConnectionTest, ABlankFileDataSourceReadsNoFile)
    {
        m_connection->Connect(
            Settings({{"ConfigsFromFileDSN", "Catalog"}, {"FILEDSN", " "}, {"FILEDSNPATH", "/nonexistent.dsn"}}));
        EXPECT_TRUE(Logged("Unable to read a valid value for FILEDSN"));
        m_connection->Connect(Settings({{"ConfigsFromFileDSN", "Catalog"}, {"FILEDSNPATH", "/nonexistent-drovo.dsn"}}));
        EXPECT_TRUE(Logged("Unable to open the file DSN /nonexistent-drovo.dsn."));
    }

    // A setting that was supplied, even with an empty value, is not asked for again; four others
    // are still offered.
    TEST_F(DSCommonConnectionTest, AnUpdateOffersTheCommonSettingsAsOptional)
    {
        Drovo::DSI::DSIConnSettingResponseMap responses{Drovo::Support::CaseInsensitiveKeyLess(0)};
        m_connection->UpdateConnectionSettings(Settings({{"MaxTableNameLen", ""}}), responses);
        EXPECT_EQ(4u, responses.size());
        EXPECT_EQ(0u, responses.count(drovo_wstring("MaxTableNameLen")));
        EXPECT_TRUE(responses.at(drovo_wstring("IgnoreTransactions")).IsOptional());
    }

    // The user name is treated as sensitive along with the passwords, and case does not matter.
    // Timeout is the counterexample, which guards against a check that accepts every name.
    TEST_F(DSCommonConnectionTest, SensitiveAttributesCoverTheListAndSecretLookingNames)
    {
        for (const char* key :
             {"pwd", "Password", "ProxyPWD", "ClientPrivateKeyPWD", "KerberosPassword", "UID", "X_Enc"})
        {
            EXPECT_TRUE(m_connection->IsSensitiveAttribute(drovo_wstring(key))) << key;
        }
        EXPECT_FALSE(m_connection->IsSensitiveAttribute(drovo_wstring("Timeout")));
    }

    // In Turkish and Azerbaijani the capital of "i" is a dotted letter and not "I", so "uid" and
    // "UID" match differently there. The language alone decides, as "az" without a country shows.
    TEST_F(DSCommonConnectionTest, KeysCompareTheTurkicWayOnlyUnderATurkicLocale)
    {
        Drovo::Support::AutoPtr<Drovo::DSI::ODBCSemantics> semantics = m_driver->CreateODBCSemantics();
        ASSERT_NE(nullptr, dynamic_cast<DSODBCSemantics*>(semantics.Get()));
        // The ICU default locale belongs to the whole process, so it is saved here and put back at
        // the end. The checks in between use EXPECT, which carries on after a failure and so still
        // reaches the restore.
        const icu::Locale previous = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
        EXPECT_EQ(1, semantics->GetSettingsCompareMode(m_connection.get()));
        icu::Locale::setDefault(icu::Locale("az"), status);
        EXPECT_TRUE(IsTurkicLocale());
        icu::Locale::setDefault(icu::Locale("de", "DE"), status);
        EXPECT_EQ(0, semantics->GetSettingsCompareMode(m_connection.get()));
        icu::Locale::setDefault(previous, status);
    }
}
