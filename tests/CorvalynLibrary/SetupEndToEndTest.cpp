// The data-source setup as unixODBC's installer runs it: SQLConfigDataSource (and odbcinst) find the
// driver library through its "Setup" key and call ConfigDSN/ConfigDSNW, which write odbc.ini in the
// process's private folder. A data source made that way holds its secrets only in protected form,
// and isql signs in with them against the emulator.
#include "CorvalynLibrary/SetupSuite.h"
#include "Driver/Setup/SetupExportList.h"
#include "ODBC/CInterface/ExportList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::RunShell;
    using DrovoTest::SetupEndToEndTest;
    using DrovoTest::SETUP_SECRET_VALUES;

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

    // Before: a template entry holding a password line (PWD, PASSWORD, KerberosPassword: another
    // driver's habit, or written by hand) refused the README's sealing step, and every other change,
    // with 10714, leaving its KeyFilePath in clear. The change now seals the key file, keeps the line
    // as it stood (the driver does not read it) and the data source signs in.
    TEST_F(SetupEndToEndTest, TheSealingStepOfATemplateWithAPasswordLineSealsItsSecretsAndKeepsTheLine)
    {
        for (const std::string key : {"PWD", "PASSWORD", "KerberosPassword"})
        {
            SCOPED_TRACE(key);
            const std::string dsn = "SetupTemplate" + key;
            std::ofstream(s_folder + "/setup-template.tmpl")
                << "[" << dsn << "]\nDriver = " << DrovoTest::CORVALYN_DRIVER_NAME << "\n"
                << DrovoTest::OdbcIniLines(ServiceAccountConnection("Catalog=demo-project;")) << key
                << " = T3mpl4te-pass\n";
            RunShell("odbcinst -i -s -l -f '" + s_folder + "/setup-template.tmpl' 2>&1");
            ASSERT_NE(std::string::npos, Section(dsn).find(KeyFile())) << OdbcIni();
            ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=" + dsn}))) << InstallerError().second;
            const std::string section = Section(dsn);
            EXPECT_EQ(std::string::npos, section.find(KeyFile())) << section;
            EXPECT_NE("", EntryValue(dsn, "KeyFilePath_Enc")) << section;
            EXPECT_EQ("T3mpl4te-pass", ReadBack(dsn, key)) << section;
            // A change of something else saves too.
            ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=" + dsn, "DefaultDataset=demo"})))
                << InstallerError().second;
            EXPECT_EQ("demo", ReadBack(dsn, "DefaultDataset"));
            const std::string output = Query(dsn);
            EXPECT_NE(std::string::npos, output.find("Grace Hopper")) << output;
            // A request that gives the password itself is still refused.
            EXPECT_FALSE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=" + dsn, key + "=other"})));
            EXPECT_NE(std::string::npos, InstallerErrorWith("10714").second.find(key)) << InstallerError().second;
            ASSERT_TRUE(Config(ODBC_REMOVE_DSN, Pairs({"DSN=" + dsn})));
        }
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

    // A refusal quotes what it refuses as it was given: the installer's narrow error text, which
    // odbcinst and the administrators show, carries it in UTF-8 whole.
    TEST_F(SetupEndToEndTest, ARefusalQuotesTextBeyondAsciiWhole)
    {
        std::string longName;
        for (int i = 0; i < 10; ++i)
        {
            longName += "日本";
        }
        const struct
        {
            std::string m_attributes;
            std::string m_quoted;
        } cases[] = {
            {"DSN=" + longName + std::string("\0\0", 2), longName + " takes 60 bytes"},
            {std::string("DSN=SetupQuoted\0Clé 🙂=a\tb\0\0", 31), "The value of Clé 🙂 holds"},
            {std::string("DSN=SetupQuoted\0[Évil ü]=x\0\0", 30), "\"[Évil ü]\""},
        };
        for (const auto& testCase : cases)
        {
            EXPECT_FALSE(Config(ODBC_ADD_DSN, testCase.m_attributes)) << testCase.m_quoted;
            const auto [code, message] = InstallerError();
            EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code) << message;
            EXPECT_NE(std::string::npos, message.find(testCase.m_quoted)) << message;
        }
        EXPECT_EQ("", Section("SetupQuoted"));
    }

    TEST_F(SetupEndToEndTest, ValuesBeyondAsciiAreStoredAsUtf8ByBothEntriesAndReachTheConnection)
    {
        setenv("LANG", "C.UTF-8", 1);
        // unixODBC's SQLConfigDataSourceW hands the driver one byte per UTF-16 unit: what it can
        // carry (up to U+00FF) must arrive as it was given; the narrow call carries any character.
        const std::string common = "Zürich, Genève, Malmö";
        const std::string description = common + " ✓";
        const std::string logs = s_folder + "/utf8-logs";
        RunShell("mkdir -p '" + logs + "'");
        // A data source with its own log, so that the connection shows the settings it read.
        const std::string extra = "ProxyPwd=Grüße;LogLevel=4;LogPath=" + logs + ";";
        ASSERT_TRUE(Config(ODBC_ADD_DSN, AttributeList("SetupUtf8Narrow", extra + "Description=" + description + ";")))
            << InstallerError().second;
        ASSERT_TRUE(ConfigWide(ODBC_ADD_DSN, AttributeList("SetupUtf8Wide", extra + "Description=" + common + ";")))
            << InstallerError().second;
        EXPECT_EQ(description, EntryValue("SetupUtf8Narrow", "Description"));
        EXPECT_EQ(common, EntryValue("SetupUtf8Wide", "Description"));
        for (const char* dsn : {"SetupUtf8Narrow", "SetupUtf8Wide"})
        {
            EXPECT_EQ("4", EntryValue(dsn, "LogLevel")) << dsn;
            EXPECT_EQ(std::string::npos, Section(dsn).find("Grüße")) << dsn;
        }

        // The password sealed with its umlaut opens at connect (a secret that does not open fails
        // the connect, naming its key), and the logging keys the request brought give the
        // connection its own log.
        const std::string output = Query("SetupUtf8Narrow");
        EXPECT_NE(std::string::npos, output.find("Grace Hopper")) << output;
        EXPECT_EQ(std::string::npos, output.find("ProxyPwd")) << output;
        const std::string log = FolderText(logs);
        EXPECT_NE(std::string::npos, log.find("Catalog: demo-project")) << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find("Grüße"));
    }

    TEST_F(SetupEndToEndTest, TheFirstRequestOfAProcessTakesNonAsciiValuesThroughTheNarrowEntry)
    {
        // A fresh process whose first call into the driver is the setup request (this one has
        // long started the driver's text encodings).
        const std::string script = s_folder + "/setup-fresh.py";
        std::ofstream(script) << "import ctypes\n"
                                 "installer = ctypes.CDLL('libodbcinst.so.2')\n"
                                 "result = installer.SQLConfigDataSource(None, 1, b'"
                              << DrovoTest::CORVALYN_DRIVER_NAME
                              << "', b'DSN=SetupFresh\\x00Catalog=demo-project\\x00"
                                 "Description=Z\\xc3\\xbcrich office\\x00ProxyPwd=Gr\\xc3\\xbc\\xc3\\x9fe\\x00\\x00')\n"
                                 "print('result', result)\n";
        const std::string output =
            RunShell(DrovoTest::SanitizerPreload() + "LANG=C.UTF-8 /usr/bin/python3 '" + script + "' 2>&1");
        EXPECT_NE(std::string::npos, output.find("result 1")) << output;
        EXPECT_EQ("Zürich office", EntryValue("SetupFresh", "Description")) << OdbcIni();
        EXPECT_EQ("", EntryValue("SetupFresh", "ProxyPwd"));
        EXPECT_NE("<absent>", EntryValue("SetupFresh", "ProxyPwd_Enc"));
    }

    TEST_F(SetupEndToEndTest, NoSecretIsLeftInClearByAnAddOrByAChangeOfAHandWrittenEntry)
    {
        std::string attributes = std::string("DSN=SetupSecretsAdded") + '\0';
        std::string handWritten = std::string("[SetupSecretsByHand]\nDriver = ") + DrovoTest::CORVALYN_DRIVER_NAME + "\n";
        for (const auto& [key, value] : SETUP_SECRET_VALUES)
        {
            attributes += std::string(key) + "=" + value + '\0';
            handWritten += std::string(key) + " = " + value + "\n";
        }
        ASSERT_TRUE(Config(ODBC_ADD_DSN, attributes + '\0')) << InstallerError().second;
        std::ofstream(s_folder + "/setup-secrets.tmpl") << handWritten;
        RunShell("odbcinst -i -s -l -f '" + s_folder + "/setup-secrets.tmpl' 2>&1");
        ASSERT_NE(std::string::npos, Section("SetupSecretsByHand").find("refresh-token-0d6e")) << OdbcIni();
        ASSERT_TRUE(Config(ODBC_CONFIG_DSN, std::string("DSN=SetupSecretsByHand\0\0", 24)))
            << InstallerError().second;

        for (const char* dsn : {"SetupSecretsAdded", "SetupSecretsByHand"})
        {
            const std::string section = Section(dsn);
            for (const auto& [key, value] : SETUP_SECRET_VALUES)
            {
                EXPECT_EQ(std::string::npos, section.find(value)) << dsn << ": " << key;
                EXPECT_EQ("", EntryValue(dsn, key)) << dsn << ": " << key;
                EXPECT_NE("", EntryValue(dsn, std::string(key) + "_Enc")) << dsn << ": " << key;
                EXPECT_NE("<absent>", EntryValue(dsn, std::string(key) + "_Enc")) << dsn << ": " << key;
            }
        }
    }

    // The variables by which these machines name trust files, which a user's Debian does not set.
    const char* const TRUST_VARIABLES[] = {
        "SSL_CERT_FILE",   "SSL_CERT_DIR",        "CURL_CA_BUNDLE",     "GRPC_DEFAULT_SSL_ROOTS_FILE_PATH",
        "REQUESTS_CA_BUNDLE", "NODE_EXTRA_CA_CERTS", "GIT_SSL_CAINFO",  "CLOUDSDK_CORE_CUSTOM_CA_CERTS_FILE",
        "NIX_SSL_CERT_FILE",  "PIP_CERT",           "AWS_CA_BUNDLE",    "HTTPLIB2_CA_CERTS",
    };

    // Unsets the trust variables in this process (the setup runs in it) for its life.
    class StockTrustEnvironment
    {
    public:
        StockTrustEnvironment()
        {
            for (const char* name : TRUST_VARIABLES)
            {
                const char* value = std::getenv(name);
                m_saved.emplace_back(name, (nullptr == value) ? std::optional<std::string>() : std::string(value));
                unsetenv(name);
            }
        }
        ~StockTrustEnvironment()
        {
            for (const auto& [name, value] : m_saved)
            {
                value ? setenv(name, value->c_str(), 1) : unsetenv(name);
            }
        }
        StockTrustEnvironment(const StockTrustEnvironment&) = delete;
        StockTrustEnvironment& operator=(const StockTrustEnvironment&) = delete;

    private:
        std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
    };

    TEST_F(SetupEndToEndTest, TheSetupNamesATrustFileOnlyWhenChosenAndItsDataSourcesConnect)
    {
        // Without SSL_CERT_FILE the setup wrote OpenSSL's default file into every entry, on Debian
        // the symbolic link /usr/lib/ssl/cert.pem, and every connect failed with 10110.
        const std::string handWritten = std::string("Driver = ") + DrovoTest::CORVALYN_DRIVER_NAME + "\n" +
                                        DrovoTest::OdbcIniLines(ServiceAccountConnection("Catalog=demo-project;"));
        std::string withoutTrust;
        std::istringstream lines(handWritten);
        for (std::string line; std::getline(lines, line);)
        {
            withoutTrust += line.starts_with("TrustedCerts") ? "" : line + "\n";
        }
        std::ofstream(s_folder + "/setup-trust.tmpl") << "[SetupTrustByHand]\n" << withoutTrust
                                                      << "[SetupTrustFrozen]\n" << withoutTrust
                                                      << "TrustedCerts = /usr/lib/ssl/cert.pem\n";
        RunShell("odbcinst -i -s -l -f '" + s_folder + "/setup-trust.tmpl' 2>&1");
        ASSERT_EQ("<absent>", EntryValue("SetupTrustByHand", "TrustedCerts")) << OdbcIni();
        {
            const StockTrustEnvironment stock;
            ASSERT_TRUE(Config(ODBC_ADD_DSN, WithoutTrustFile(AttributeList("SetupTrustNarrow")) + '\0'))
                << InstallerError().second;
            ASSERT_TRUE(ConfigWide(ODBC_ADD_DSN, WithoutTrustFile(AttributeList("SetupTrustWide")) + '\0'))
                << InstallerError().second;
            ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=SetupTrustByHand", "DefaultDataset=sales"})))
                << InstallerError().second;
            // A trust file the user chose is kept as chosen.
            ASSERT_TRUE(Config(ODBC_ADD_DSN, AttributeList("SetupTrustChosen"))) << InstallerError().second;
        }
        EXPECT_EQ("sales", EntryValue("SetupTrustByHand", "DefaultDataset"));
        EXPECT_EQ(Service().CaFile().string(), EntryValue("SetupTrustChosen", "TrustedCerts"));

        // The emulator's authority reaches a connection the way the README gives for a data source
        // without "TrustedCerts": as the platform's bundle named by SSL_CERT_FILE, here for isql only.
        std::string stockChild = DrovoTest::SanitizerPreload() + "env";
        for (const char* name : TRUST_VARIABLES)
        {
            stockChild += std::string(" -u ") + name;
        }
        const std::string input = s_folder + "/setup-trust.sql";
        std::ofstream(input) << "SELECT name FROM `demo.customers` WHERE customer_id = 2\n";
        const auto isql = [&](const std::string& in_dsn)
        {
            return RunShell(stockChild + " SSL_CERT_FILE='" + Service().CaFile().string() + "' isql " + in_dsn +
                            " -v -b -d'|' -c < '" + input + "' 2>&1");
        };
        for (const char* dsn : {"SetupTrustNarrow", "SetupTrustWide", "SetupTrustByHand"})
        {
            SCOPED_TRACE(dsn);
            EXPECT_EQ("<absent>", EntryValue(dsn, "TrustedCerts")) << Section(dsn);
            const std::string output = isql(dsn);
            EXPECT_NE(std::string::npos, output.find("Grace Hopper")) << output;
        }
        // What the setup used to write: a link of root's to root's bundle, read at connect (it was
        // refused as "not canonical"), which trusts only the machine's authorities, not the emulator's.
        if (std::filesystem::is_symlink("/usr/lib/ssl/cert.pem") && std::filesystem::exists("/usr/lib/ssl/cert.pem"))
        {
            const std::string output = isql("SetupTrustFrozen");
            EXPECT_NE(std::string::npos, output.find("(11057)")) << output;
            EXPECT_EQ(std::string::npos, output.find("Filepath is not canonical")) << output;
        }
    }

    TEST_F(SetupEndToEndTest, UnixOdbcsPropertyListHoldsTheDriversClearSettings)
    {
        HODBCINSTPROPERTY first = nullptr;
        ASSERT_EQ(ODBCINST_SUCCESS,
                  ODBCINSTConstructProperties(const_cast<char*>(DrovoTest::CORVALYN_DRIVER_NAME), &first));
        std::vector<std::string> names;
        std::string minTls;
        for (HODBCINSTPROPERTY property = first; nullptr != property; property = property->pNext)
        {
            names.emplace_back(property->szName);
            if (names.back() == "Min_TLS")
            {
                minTls = property->szValue;
            }
        }
        // The same default as the dialog's and a silent request's.
        EXPECT_EQ("1.2", minTls);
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
