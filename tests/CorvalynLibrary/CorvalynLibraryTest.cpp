// The Corvalyn driver library through the unixODBC driver manager, registered with odbcinst in a
// private folder: what it answers before a connection, how it refuses a connect it cannot make,
// and connects to the emulator over TLS on 127.0.0.1 by data source name and by connection string,
// from this process, isql and pyodbc.
#include "TestSupport/Emulator/EmulatorLauncher.h"
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/OdbcInst.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr const char* DRIVER_NAME = "Corvalyn ODBC Driver";

    using DrovoTest::RunShell;

    using DrovoTest::DiagnosticRecords;

    bool HasState(const std::vector<std::string>& in_records, const std::string& in_state)
    {
        for (const std::string& record : in_records)
        {
            if (0 == record.compare(0, in_state.size(), in_state))
            {
                return true;
            }
        }
        return false;
    }

    std::string Joined(const std::vector<std::string>& in_records)
    {
        std::string text;
        for (const std::string& record : in_records)
        {
            text += record + "\n";
        }
        return text;
    }

    // Registers the library under DRIVER_NAME and the data source "CorvalynTest" in a fresh folder,
    // then opens an ODBC 3 environment and a connection.
    class CorvalynLibraryTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_folder = DrovoTest::ProcessOdbcFolder();
            DrovoTest::RegisterWithOdbcInst(
                m_folder,
                std::string("[") + DRIVER_NAME + "]\nDescription = Corvalyn\nDriver = " + DROVO_CORVALYN_LIBRARY + "\n",
                std::string("[CorvalynTest]\nDriver = ") + DRIVER_NAME +
                    "\nCatalog = demo-project\nOAuthMechanism = 1\nClientId = id\nClientSecret = secret\n"
                    "RefreshToken = token\nPrivateServiceConnectUris = OAUTH2=https://127.0.0.1:1\n");

            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment));
            ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                                                 reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection));
        }

        void TearDown() override
        {
            SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
            SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
            RunShell("rm -rf '" + m_folder + "'");
        }

        // A SQLDriverConnect with the given completion; the records of the connection afterwards.
        SQLRETURN DriverConnect(const std::string& in_text, SQLUSMALLINT in_completion)
        {
            std::vector<SQLCHAR> text(in_text.begin(), in_text.end());
            text.push_back(0);
            SQLCHAR out[1024] = {};
            SQLSMALLINT outLength = 0;
            // The driver manager refuses SQL_DRIVER_PROMPT without a parent window; the driver has no
            // dialog on this platform and never uses it.
            return SQLDriverConnect(m_connection, reinterpret_cast<SQLHWND>(&m_window), text.data(), SQL_NTS, out,
                                    sizeof(out), &outLength, in_completion);
        }

        std::string m_folder;
        SQLHENV m_environment = SQL_NULL_HENV;
        SQLHDBC m_connection = SQL_NULL_HDBC;
        int m_window = 0;
    };

    TEST_F(CorvalynLibraryTest, TheDriverManagerListsTheRegisteredDriverAndDataSource)
    {
        SQLCHAR description[256] = {};
        SQLCHAR attributes[1024] = {};
        SQLSMALLINT descriptionLength = 0;
        SQLSMALLINT attributesLength = 0;
        bool found = false;
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        while (SQL_SUCCEEDED(SQLDrivers(m_environment, direction, description, sizeof(description), &descriptionLength,
                                        attributes, sizeof(attributes), &attributesLength)))
        {
            found = found || (std::string(DRIVER_NAME) == reinterpret_cast<char*>(description));
            direction = SQL_FETCH_NEXT;
        }
        EXPECT_TRUE(found);

        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLDataSources(m_environment, SQL_FETCH_FIRST, name, sizeof(name), &nameLength,
                                              description, sizeof(description), &descriptionLength));
        EXPECT_EQ("CorvalynTest", std::string(reinterpret_cast<char*>(name)));
        EXPECT_EQ(DRIVER_NAME, std::string(reinterpret_cast<char*>(description)));
    }

    TEST_F(CorvalynLibraryTest, TheEnvironmentAnswersItsAttributes)
    {
        SQLINTEGER version = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLGetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
        EXPECT_EQ(SQL_OV_ODBC3, version);
        SQLINTEGER outputNts = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLGetEnvAttr(m_environment, SQL_ATTR_OUTPUT_NTS, &outputNts, 0, nullptr));
        EXPECT_EQ(SQL_TRUE, outputNts);

        SQLCHAR odbcVersion[32] = {};
        SQLSMALLINT length = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(m_connection, SQL_ODBC_VER, odbcVersion, sizeof(odbcVersion), &length));
        EXPECT_EQ(std::string("03."), std::string(reinterpret_cast<char*>(odbcVersion)).substr(0, 3));
    }

    // The driver's own answers come from the library once it is loaded for a connect, whether or
    // not the connect succeeds: missing settings are named, and the designed states are reported.
    TEST_F(CorvalynLibraryTest, AConnectWithoutRequiredSettingsNamesThemAndCannotPromptWithoutADisplay)
    {
        // The library prompts with its setup dialog where a display is named.
        const char* display = std::getenv("DISPLAY");
        const std::string savedDisplay = (nullptr != display) ? display : "";
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        const std::string driver = std::string("DRIVER={") + DRIVER_NAME + "};";
        struct Case
        {
            SQLUSMALLINT m_completion;
            const char* m_state;
        };
        for (const Case& c : {Case{SQL_DRIVER_NOPROMPT, "08001"}, Case{SQL_DRIVER_COMPLETE, "IM008"},
                              Case{SQL_DRIVER_PROMPT, "IM008"}, Case{SQL_DRIVER_COMPLETE_REQUIRED, "IM008"}})
        {
            EXPECT_EQ(SQL_ERROR, DriverConnect(driver, c.m_completion)) << c.m_completion;
            const std::vector<std::string> records = DiagnosticRecords(SQL_HANDLE_DBC, m_connection);
            EXPECT_TRUE(HasState(records, c.m_state)) << c.m_completion << "\n" << Joined(records);
            EXPECT_TRUE(HasState(records, "08001")) << Joined(records);
            EXPECT_NE(std::string::npos, Joined(records).find("Catalog")) << Joined(records);
        }
        if (!savedDisplay.empty())
        {
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        }
    }

    TEST_F(CorvalynLibraryTest, ConnectsRefuseBadSettingsWithTheDesignedStates)
    {
        const std::string driver = std::string("DRIVER={") + DRIVER_NAME + "};";
        struct Case
        {
            std::string m_settings;
            const char* m_state;
            const char* m_text;
        };
        const Case cases[] = {
            // Mechanism 3 has no authenticator: refused, never a connection without credentials.
            {"Catalog=p;OAuthMechanism=3;", "28000", "Unknown OAuth mechanism: 3"},
            {"Catalog=p;OAuthMechanism=9;KeyFile=k;", "28000", "Unknown OAuth mechanism: 9"},
            {"Catalog=p;OAuthMechanism=1;RefreshToken=r;", "28000", "There is no default client id"},
            {"Catalog=p;OAuthMechanism=0;KeyFile=k;PrivateServiceConnectUris=CORVALYN=http://127.0.0.1:1;", "HY000",
             "http://127.0.0.1:1"},
            {"Catalog=p;OAuthMechanism=0;KeyFile=k;TrustedCerts=relative/cacerts.pem;", "HY000", "not absolute"},
            {"Catalog=p;OAuthMechanism=0;KeyFile=k;QueryProperties=a=1,a=2;", "HY000", "a"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(SQL_ERROR, DriverConnect(driver + c.m_settings, SQL_DRIVER_NOPROMPT)) << c.m_settings;
            const std::vector<std::string> records = DiagnosticRecords(SQL_HANDLE_DBC, m_connection);
            ASSERT_FALSE(records.empty()) << c.m_settings;
            EXPECT_EQ(c.m_state, records.front().substr(0, 5)) << c.m_settings << "\n" << Joined(records);
            EXPECT_NE(std::string::npos, records.front().find(c.m_text)) << c.m_settings << "\n" << Joined(records);
        }
    }

    TEST_F(CorvalynLibraryTest, ConnectingByDataSourceNameReachesAuthenticationAndFailsThere)
    {
        SQLCHAR dsn[] = "CorvalynTest";
        EXPECT_EQ(SQL_ERROR, SQLConnect(m_connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0));
        const std::vector<std::string> records = DiagnosticRecords(SQL_HANDLE_DBC, m_connection);
        ASSERT_FALSE(records.empty());
        // The refresh-token grant is sent to the data source's token endpoint, where nothing listens:
        // the connection cannot be made.
        EXPECT_EQ("08001", records.front().substr(0, 5)) << Joined(records);
        EXPECT_NE(std::string::npos, records.front().find("Couldn't connect")) << Joined(records);
    }

    // A seeded emulator with a service-account key; the data source "CorvalynEmulator" names it.
    class CorvalynEmulatorTest : public CorvalynLibraryTest
    {
    protected:
        static void SetUpTestSuite() { s_emulator = std::make_unique<DrovoTest::EmulatorLauncher>(); }
        static void TearDownTestSuite() { s_emulator.reset(); }

        void SetUp() override
        {
            CorvalynLibraryTest::SetUp();
            std::ofstream(m_folder + "/dsn.tmpl") << "[CorvalynEmulator]\nDriver = " << DRIVER_NAME << "\n"
                                                  << DrovoTest::OdbcIniLines(ServiceAccount());
            RunShell("odbcinst -i -s -l -f '" + m_folder + "/dsn.tmpl' 2>&1");
        }

        static Drovo::Emulator::Emulator& Service() { return s_emulator->Service(); }

        // "Catalog=…;" and the launcher's settings of the service account.
        static std::string ServiceAccount()
        {
            return "Catalog=demo-project;" + s_emulator->ServiceAccountSettings();
        }

        static inline std::unique_ptr<DrovoTest::EmulatorLauncher> s_emulator;
    };

    TEST_F(CorvalynEmulatorTest, ConnectsByDataSourceNameOverTlsWithTheServiceAccountKey)
    {
        SQLCHAR dsn[] = "CorvalynEmulator";
        const SQLRETURN result = SQLConnect(m_connection, dsn, SQL_NTS, nullptr, 0, nullptr, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(result)) << Joined(DiagnosticRecords(SQL_HANDLE_DBC, m_connection));
        SQLCHAR name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(m_connection, SQL_DATA_SOURCE_NAME, name, sizeof(name), &length));
        EXPECT_EQ("CorvalynEmulator", std::string(reinterpret_cast<char*>(name)));
        EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(m_connection));
        // The service verified the signed assertion and issued the token.
        const auto grants = Service().Journal(Drovo::Emulator::Route::Token);
        ASSERT_FALSE(grants.empty());
        EXPECT_EQ(200, grants.back().status);
    }

    TEST_F(CorvalynEmulatorTest, ConnectsByConnectionStringOverTls)
    {
        const SQLRETURN result =
            DriverConnect(std::string("DRIVER={") + DRIVER_NAME + "};" + ServiceAccount(), SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(result)) << Joined(DiagnosticRecords(SQL_HANDLE_DBC, m_connection));
        EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(m_connection));
    }

    TEST_F(CorvalynEmulatorTest, IsqlAndPyodbcConnect)
    {
        const std::string isql = RunShell("echo quit | " + DrovoTest::SanitizerPreload() +
                                          "isql -v CorvalynEmulator 2>&1");
        EXPECT_NE(std::string::npos, isql.find("Connected!")) << isql;
        EXPECT_EQ(std::string::npos, isql.find("Sanitizer")) << isql;

        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
        std::ofstream(m_folder + "/connect.py")
            << "import pyodbc, sys\n"
               "c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
               "print('connected to', c.getinfo(pyodbc.SQL_DRIVER_NAME))\n"
               "c.close()\n"
               "c = pyodbc.connect('DSN=CorvalynEmulator', autocommit=True)\n"
               "print('connected by name')\n";
        const std::string python =
            RunShell(DrovoTest::SanitizerPreload() + "/usr/bin/python3 '" + m_folder + "/connect.py' 'DRIVER={" +
                     DRIVER_NAME + "};" + ServiceAccount() + "' 2>&1");
        EXPECT_NE(std::string::npos, python.find("connected to libcorvalynodbc.so")) << python;
        EXPECT_NE(std::string::npos, python.find("connected by name")) << python;
        EXPECT_EQ(std::string::npos, python.find("Sanitizer")) << python;
    }

    TEST_F(CorvalynEmulatorTest, ConnectsAreRefusedForAnotherAuthorityAnotherHostAndABadKey)
    {
        // An authority that did not sign the emulator's certificate: another emulator's.
        DrovoTest::EmulatorLauncher other(DrovoTest::EmulatorLauncher::Settings{false, false});
        const std::string badKey = m_folder + "/bad-key.json";
        std::ofstream(badKey) << "-----BEGIN PRIVATE KEY----- not a key";
        const std::string base = Service().BaseUrl();
        const std::string port = std::to_string(Service().Port());
        const std::string otherHost = DrovoTest::OtherLoopbackName();
        const std::string keySettings = "OAuthMechanism=0;Email=" + Service().Settings().serviceAccountEmail +
                                        ";KeyFilePath=" + Service().Settings().serviceAccountKeyFile.string() + ";";
        // Every endpoint at the URL, and the authority file to trust.
        const auto endpoints = [](const std::string& in_url, const std::string& in_caFile)
        {
            return "Catalog=demo-project;PrivateServiceConnectUris={CORVALYN=" + in_url + ",OAUTH2=" + in_url +
                   ",STS=" + in_url + ",ACCOUNTS=" + in_url + "};TrustedCerts=" + in_caFile + ";";
        };
        struct Case
        {
            std::string m_name;
            std::string m_settings;
            const char* m_state;
            const char* m_text;
        };
        std::vector<Case> cases = {
            {"another authority", endpoints(base, other.Service().CaFile().string()) + keySettings, "HY000",
             "certificate"},
            {"a bad key file", endpoints(base, Service().CaFile().string()) + "OAuthMechanism=0;KeyFilePath=" + badKey + ";",
             "28000", "does not hold a JSON object"},
        };
        if (!otherHost.empty())
        {
            cases.push_back({"another host",
                             endpoints("https://" + otherHost + ":" + port, Service().CaFile().string()) + keySettings,
                             "HY000", "host"});
        }
        const std::size_t grantsBefore = Service().Journal(Drovo::Emulator::Route::Token).size();
        for (const Case& c : cases)
        {
            EXPECT_EQ(SQL_ERROR, DriverConnect(std::string("DRIVER={") + DRIVER_NAME + "};" + c.m_settings,
                                               SQL_DRIVER_NOPROMPT))
                << c.m_name;
            const std::vector<std::string> records = DiagnosticRecords(SQL_HANDLE_DBC, m_connection);
            ASSERT_FALSE(records.empty()) << c.m_name;
            EXPECT_EQ(c.m_state, records.front().substr(0, 5)) << c.m_name << "\n" << Joined(records);
            EXPECT_NE(std::string::npos, records.front().find(c.m_text)) << c.m_name << "\n" << Joined(records);
            // The key text never reaches a diagnostic.
            EXPECT_EQ(std::string::npos, Joined(records).find("not a key")) << c.m_name;
        }
        // No credential was ever sent to a server the driver could not verify.
        EXPECT_EQ(grantsBefore, Service().Journal(Drovo::Emulator::Route::Token).size());
    }
}
