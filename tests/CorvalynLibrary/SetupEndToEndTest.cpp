// The data-source setup as unixODBC's installer runs it: SQLConfigDataSource (and odbcinst) find the
// driver library through its "Setup" key and call ConfigDSN/ConfigDSNW, which write odbc.ini in the
// process's private folder. A data source made that way holds its secrets only in protected form,
// and isql signs in with them against the emulator.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "Driver/Setup/SetupExportList.h"
#include "ODBC/CInterface/ExportList.h"

#include <gtest/gtest.h>

#include <odbcinstext.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::RunShell;

    class SetupEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite();
            // The per-user secret key and the driver-wide settings stay in the private folder; isql,
            // a child, inherits both.
            setenv("XDG_CONFIG_HOME", (s_folder + "/config").c_str(), 1);
            setenv("OMBRIXCORVALYNODBCINI", (s_folder + "/corvalyn.ini").c_str(), 1);
        }

        // The suite's connection settings as installer attributes: "key=value" texts each ended by a
        // NUL, the list ended by another.
        static std::string AttributeList(const std::string& in_dsn, const std::string& in_extra = "")
        {
            std::string list = "DSN=" + in_dsn + '\0';
            std::istringstream lines(DrovoTest::OdbcIniLines(ServiceAccountConnection("Catalog=demo-project;" + in_extra)));
            std::string line;
            while (std::getline(lines, line))
            {
                const std::size_t separator = line.find(" = ");
                list += line.substr(0, separator) + "=" + line.substr(separator + 3) + '\0';
            }
            return list + '\0';
        }

        static std::string OdbcIni()
        {
            std::ifstream stream(s_folder + "/odbc.ini");
            std::stringstream content;
            content << stream.rdbuf();
            return content.str();
        }

        // The entry of one data source in odbc.ini.
        static std::string Section(const std::string& in_dsn)
        {
            const std::string ini = OdbcIni();
            const std::size_t start = ini.find("[" + in_dsn + "]");
            if (std::string::npos == start)
            {
                return std::string();
            }
            const std::size_t end = ini.find("\n[", start);
            return ini.substr(start, (std::string::npos == end) ? std::string::npos : end - start);
        }

        static std::string KeyFile() { return s_emulator->Service().Settings().serviceAccountKeyFile.string(); }

        static std::string Query(const std::string& in_dsn)
        {
            const std::string input = s_folder + "/setup-input.sql";
            std::ofstream(input) << "SELECT name FROM `demo.customers` WHERE customer_id = 2\n";
            return RunShell(DrovoTest::SanitizerPreload() + "isql " + in_dsn + " -v -b -d'|' -c < '" + input +
                            "' 2>&1");
        }

        static std::pair<DWORD, std::string> InstallerError()
        {
            DWORD code = 0;
            char message[SQL_MAX_MESSAGE_LENGTH] = {};
            WORD length = 0;
            if (SQL_SUCCESS != SQLInstallerError(1, &code, message, sizeof(message), &length))
            {
                return {0, std::string()};
            }
            return {code, message};
        }

        static BOOL Config(WORD in_request, const std::string& in_attributes)
        {
            return SQLConfigDataSource(nullptr, in_request, DrovoTest::CORVALYN_DRIVER_NAME, in_attributes.c_str());
        }
    };

    TEST_F(SetupEndToEndTest, AnAddedDataSourceHoldsItsKeyFileOnlyProtectedAndSignsIn)
    {
        ASSERT_TRUE(Config(ODBC_ADD_DSN, AttributeList("SetupAdded"))) << InstallerError().second;
        const std::string section = Section("SetupAdded");
        ASSERT_FALSE(section.empty()) << OdbcIni();
        EXPECT_NE(std::string::npos, section.find("KeyFilePath_Enc")) << section;
        EXPECT_EQ(std::string::npos, section.find(KeyFile())) << section;
        EXPECT_NE(std::string::npos, section.find("Catalog")) << section;

        const std::string output = Query("SetupAdded");
        EXPECT_NE(std::string::npos, output.find("Grace Hopper")) << output;
        EXPECT_EQ(std::string::npos, output.find("ERROR")) << output;
    }

    TEST_F(SetupEndToEndTest, AnOdbcinstEntryIsConfiguredRemovedAndItsSecretMoved)
    {
        std::ofstream(s_folder + "/setup-dsn.tmpl")
            << "[SetupByOdbcinst]\nDriver = " << DrovoTest::CORVALYN_DRIVER_NAME << "\n"
            << DrovoTest::OdbcIniLines(ServiceAccountConnection("Catalog=demo-project;"));
        RunShell("odbcinst -i -s -l -f '" + s_folder + "/setup-dsn.tmpl' 2>&1");
        ASSERT_NE(std::string::npos, Section("SetupByOdbcinst").find(KeyFile())) << OdbcIni();

        ASSERT_TRUE(Config(ODBC_CONFIG_DSN, std::string("DSN=SetupByOdbcinst\0DefaultDataset=demo\0\0", 41)))
            << InstallerError().second;
        const std::string section = Section("SetupByOdbcinst");
        EXPECT_EQ(std::string::npos, section.find(KeyFile())) << section;
        EXPECT_NE(std::string::npos, section.find("KeyFilePath_Enc")) << section;
        EXPECT_NE(std::string::npos, section.find("demo")) << section;
        const std::string output = Query("SetupByOdbcinst");
        EXPECT_NE(std::string::npos, output.find("Grace Hopper")) << output;

        ASSERT_TRUE(Config(ODBC_REMOVE_DSN, std::string("DSN=SetupByOdbcinst\0\0", 21)));
        EXPECT_TRUE(Section("SetupByOdbcinst").empty()) << OdbcIni();
    }

    TEST_F(SetupEndToEndTest, TheWideEntryAddsADataSourceToo)
    {
        const std::string narrow = AttributeList("SetupWide");
        const std::vector<SQLWCHAR> attributes(narrow.begin(), narrow.end());
        const std::string driver = DrovoTest::CORVALYN_DRIVER_NAME;
        std::vector<SQLWCHAR> driverName(driver.begin(), driver.end());
        driverName.push_back(0);
        ASSERT_TRUE(SQLConfigDataSourceW(nullptr, ODBC_ADD_DSN, driverName.data(), attributes.data()))
            << InstallerError().second;
        EXPECT_NE(std::string::npos, Section("SetupWide").find("KeyFilePath_Enc")) << OdbcIni();
    }

    TEST_F(SetupEndToEndTest, ARefusedRequestReportsItsInstallerError)
    {
        EXPECT_FALSE(Config(ODBC_ADD_DSN, std::string("DSN=bad*name\0\0", 15)));
        const auto [code, message] = InstallerError();
        EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
        EXPECT_EQ(0u, message.find("Data Source Name value cannot contain")) << message;
    }

    // The value of one key in an odbc.ini entry; empty when the entry has no such line.
    std::string SetupEntryValue(const std::string& in_section, const std::string& in_key)
    {
        std::istringstream lines(in_section);
        std::string line;
        while (std::getline(lines, line))
        {
            const std::size_t equals = line.find('=');
            if ((std::string::npos == equals) || (line.find_first_not_of(' ') != 0) ||
                (in_key != line.substr(0, line.find_last_not_of(' ', equals - 1) + 1)))
            {
                continue;
            }
            const std::size_t value = line.find_first_not_of(' ', equals + 1);
            return (std::string::npos == value) ? std::string() : line.substr(value);
        }
        return std::string();
    }

    TEST_F(SetupEndToEndTest, ASilentAddStoresTheEnvironmentProxyAsHostAndDigitsPortWithItsPasswordSealed)
    {
        // Only the proxy variable under test is set while the installer runs; nothing connects.
        const char* const variables[] = {"HTTP_PROXY", "HTTPS_PROXY", "https_proxy", "http_proxy",
                                         "ALL_PROXY",  "all_proxy",   "NO_PROXY",    "no_proxy"};
        std::vector<std::pair<const char*, std::optional<std::string>>> saved;
        for (const char* name : variables)
        {
            const char* value = std::getenv(name);
            saved.emplace_back(name, (nullptr == value) ? std::optional<std::string>() : std::string(value));
            unsetenv(name);
        }
        setenv("HTTPS_PROXY", "http://proxy:3128/", 1);
        const bool narrowAdded = Config(ODBC_ADD_DSN, AttributeList("SetupProxyPlain"));
        const std::string narrowError = InstallerError().second;
        setenv("HTTPS_PROXY", "http://bob:s3cret@[::1]:3128/", 1);
        const std::string narrow = AttributeList("SetupProxyWide");
        const std::vector<SQLWCHAR> attributes(narrow.begin(), narrow.end());
        const std::string driver = DrovoTest::CORVALYN_DRIVER_NAME;
        std::vector<SQLWCHAR> driverName(driver.begin(), driver.end());
        driverName.push_back(0);
        const bool wideAdded = SQLConfigDataSourceW(nullptr, ODBC_ADD_DSN, driverName.data(), attributes.data());
        const std::string wideError = InstallerError().second;
        for (const auto& [name, value] : saved)
        {
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        }

        ASSERT_TRUE(narrowAdded) << narrowError;
        const std::string plain = Section("SetupProxyPlain");
        EXPECT_EQ("proxy", SetupEntryValue(plain, "ProxyHost")) << plain;
        EXPECT_EQ("3128", SetupEntryValue(plain, "ProxyPort")) << plain;
        EXPECT_EQ("", SetupEntryValue(plain, "ProxyUid")) << plain;

        ASSERT_TRUE(wideAdded) << wideError;
        const std::string sealed = Section("SetupProxyWide");
        EXPECT_EQ("[::1]", SetupEntryValue(sealed, "ProxyHost")) << sealed;
        EXPECT_EQ("3128", SetupEntryValue(sealed, "ProxyPort")) << sealed;
        EXPECT_EQ("bob", SetupEntryValue(sealed, "ProxyUid")) << sealed;
        EXPECT_FALSE(SetupEntryValue(sealed, "ProxyPwd_Enc").empty()) << sealed;
        EXPECT_EQ(std::string::npos, sealed.find("s3cret")) << sealed;

        ASSERT_TRUE(Config(ODBC_REMOVE_DSN, std::string("DSN=SetupProxyPlain\0\0", 21)));
        ASSERT_TRUE(Config(ODBC_REMOVE_DSN, std::string("DSN=SetupProxyWide\0\0", 20)));
    }

    TEST_F(SetupEndToEndTest, UnixOdbcsPropertyListHoldsTheDriversClearSettings)
    {
        HODBCINSTPROPERTY first = nullptr;
        ASSERT_EQ(ODBCINST_SUCCESS,
                  ODBCINSTConstructProperties(const_cast<char*>(DrovoTest::CORVALYN_DRIVER_NAME), &first));
        std::vector<std::string> names;
        for (HODBCINSTPROPERTY property = first; nullptr != property; property = property->pNext)
        {
            names.emplace_back(property->szName);
        }
        ODBCINSTDestructProperties(&first);
        for (const char* name : {"Name", "Description", "OAuthMechanism", "Catalog", "TrustedCerts"})
        {
            EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name)) << name;
        }
        EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "RefreshToken"));
    }

    TEST(SetupLibraryTest, TheLibraryExportsTheOdbcAndSetupFunctionsAndLinksNoToolkit)
    {
        std::set<std::string> listed;
#define LISTED_ODBC(in_name, in_code) listed.insert(#in_name);
        DROVO_ODBC_EXPORT_LIST(LISTED_ODBC)
#undef LISTED_ODBC
#define LISTED_SETUP(in_name) listed.insert(#in_name);
        KEVRA_SETUP_EXPORT_LIST(LISTED_SETUP)
#undef LISTED_SETUP
        std::set<std::string> exported;
        std::istringstream lines(RunShell(std::string("nm -D --defined-only '") + DROVO_CORVALYN_LIBRARY + "'"));
        std::string address, kind, name;
        while (lines >> address >> kind >> name)
        {
            if (("T" == kind) || ("W" == kind) || ("i" == kind))
            {
                exported.insert(name);
            }
        }
        EXPECT_EQ(listed, exported);
        // The dialogs' toolkit is the view plug-in's alone: an application that only connects never loads it.
        const std::string needed = RunShell(std::string("readelf -d '") + DROVO_CORVALYN_LIBRARY + "'");
        EXPECT_EQ(std::string::npos, needed.find("libgtk")) << needed;
        EXPECT_EQ(std::string::npos, needed.find("libodbcinst")) << needed;
    }
}
