// The secrets a data source's setup stores: sealed by every request of both installer entries, sent
// as they were given when the entry is used, refused by name where too long to store.
#include "CorvalynLibrary/SetupSuite.h"
#include "Emulator/Wire.h"
#include "TestSupport/ConnectProxy.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/SecretSearch.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::RunShell;
    using DrovoTest::SetupEndToEndTest;
    using DrovoTest::SETUP_SECRET_VALUES;

    // Puts a file back as it was (or takes it away, when there was none) at the end of its life.
    class SetupSettingsFileKept
    {
    public:
        explicit SetupSettingsFileKept(std::string in_file)
            : m_file(std::move(in_file)), m_existed(std::filesystem::exists(m_file))
        {
            std::ifstream stream(m_file, std::ios::binary);
            m_before.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
        ~SetupSettingsFileKept()
        {
            if (m_existed)
            {
                std::ofstream(m_file, std::ios::binary | std::ios::trunc) << m_before;
            }
            else
            {
                std::error_code ignored;
                std::filesystem::remove(m_file, ignored);
            }
        }
        SetupSettingsFileKept(const SetupSettingsFileKept&) = delete;
        SetupSettingsFileKept& operator=(const SetupSettingsFileKept&) = delete;

    private:
        std::string m_file;
        bool m_existed;
        std::string m_before;
    };

    // Every secret the setup stores, and text beyond ASCII, through each request of the installer
    // without a window and both of its entries. The narrow entry carries any character; unixODBC's
    // SQLConfigDataSourceW hands the driver one byte per UTF-16 unit, so its rows keep to Latin-1.
    // A change brings new values over an entry written by hand in clear. The entry is then used: a
    // service-account connect through a proxy that asks for the sealed password, with the key file
    // under a folder whose name is not ASCII and the entry's own log in another; user-account and
    // external-account connects (refused by the service, which was not given these credentials)
    // send the sealed client id, client secret, refresh token and subject token as they were given.
    TEST_F(SetupEndToEndTest, EverySecretIsSealedAndEveryTextBeyondAsciiKeptByEachRequestOfBothEntries)
    {
        struct Road
        {
            const char* m_name;
            WORD m_request;
            bool m_wide;
            std::string m_dsn;
            std::string m_text; // what every value of the row holds beyond ASCII
        };
        const std::string anyText = "ß€日本🙂";
        const std::string latin1 = "ßéÿ";
        const Road roads[] = {
            {"user add, narrow", ODBC_ADD_DSN, false, "Données_日本_🙂", anyText},
            {"user add, wide", ODBC_ADD_DSN, true, "Données_Straße", latin1},
            {"user change, narrow", ODBC_CONFIG_DSN, false, "Änderung_日本_🙂", anyText},
            {"user change, wide", ODBC_CONFIG_DSN, true, "Änderung_Straße", latin1},
            {"system add, narrow", ODBC_ADD_SYS_DSN, false, "Système_日本_🙂", anyText},
            {"system add, wide", ODBC_ADD_SYS_DSN, true, "Système_Straße", latin1},
            {"system change, narrow", ODBC_CONFIG_SYS_DSN, false, "Système_Änderung_€", anyText},
        };
        const Drovo::Emulator::Options& options = Service().Settings();
        // The setup's own log, driver-wide, at the most detailed level while the requests run; the
        // driver-wide settings are put back as they were however the case ends.
        const std::string settingsFile = s_folder + "/corvalyn.ini";
        const std::string setupLogs = s_folder + "/setup-journaux";
        RunShell("rm -rf '" + setupLogs + "' && mkdir -p '" + setupLogs + "'");
        const SetupSettingsFileKept kept(settingsFile);
        std::ofstream(settingsFile) << "[Driver]\nLogLevel=6\nLogPath=" << setupLogs << "\n";
        DrovoTest::ConnectProxy proxy;
        std::size_t setupLogRead = 0;
        int row = 0;
        for (const Road& road : roads)
        {
            SCOPED_TRACE(road.m_name);
            const std::string tag = "r" + std::to_string(++row) + "-" + road.m_text;
            // The key file and the entry's log under folders named beyond ASCII.
            const std::string keyFolder = s_folder + "/clés " + tag;
            const std::string keyFile = keyFolder + "/compte " + road.m_text + ".json";
            const std::string logs = s_folder + "/journaux " + tag;
            RunShell("mkdir -p '" + keyFolder + "' '" + logs + "'");
            std::filesystem::copy_file(options.serviceAccountKeyFile, keyFile,
                                       std::filesystem::copy_options::overwrite_existing);
            const std::string proxyUser = "usér-" + tag;
            std::vector<std::pair<std::string, std::string>> secrets;
            for (const auto& [key, value] : SETUP_SECRET_VALUES)
            {
                secrets.emplace_back(key, std::string(value) + "-" + tag);
            }
            const auto secretOf = [&secrets](const std::string& in_key) -> std::string&
            {
                return std::find_if(secrets.begin(), secrets.end(), [&in_key](const auto& in_pair)
                                    { return in_key == in_pair.first; })
                    ->second;
            };
            secretOf("KeyFilePath") = keyFile;
            proxy.RequireCredentials(proxyUser, secretOf("ProxyPwd"));
            const std::string description = "Entrepôt " + tag;
            const std::string clear = "Catalog=demo-project;" + s_emulator->EndpointSettings() +
                                      "OAuthMechanism=0;Email=" + options.serviceAccountEmail +
                                      ";ProxyHost=127.0.0.1;ProxyPort=" + std::to_string(proxy.Port()) +
                                      ";ProxyUid=" + proxyUser + ";LogLevel=4;LogPath=" + logs + ";";
            std::string attributes = "DSN=" + road.m_dsn + '\0' + "Description=" + description + '\0';
            std::istringstream lines(DrovoTest::OdbcIniLines(clear));
            for (std::string line; std::getline(lines, line);)
            {
                attributes += line.replace(line.find(" = "), 3, "=") + '\0';
            }
            for (const auto& [key, value] : secrets)
            {
                attributes += key + "=" + value + '\0';
            }
            attributes += '\0';
            // A change finds the entry written by hand, its secrets in clear, beyond ASCII too.
            const bool change = (ODBC_CONFIG_DSN == road.m_request) || (ODBC_CONFIG_SYS_DSN == road.m_request);
            std::vector<std::string> oldSecrets;
            if (change)
            {
                std::string handWritten = "[" + road.m_dsn + "]\nDriver = " + DrovoTest::CORVALYN_DRIVER_NAME +
                                          "\nDescription = ancienne " + anyText + "\n";
                for (const auto& [key, value] : SETUP_SECRET_VALUES)
                {
                    oldSecrets.push_back("ancien-" + std::string(value) + "-" + tag + "-" + anyText);
                    handWritten += std::string(key) + " = " + oldSecrets.back() + "\n";
                }
                std::ofstream(s_folder + "/setup-every-secret.tmpl") << handWritten;
                RunShell("odbcinst -i -s " + std::string((ODBC_CONFIG_DSN == road.m_request) ? "-h" : "-l") + " -f '" +
                         s_folder + "/setup-every-secret.tmpl' 2>&1");
                ASSERT_NE(std::string::npos, Section(road.m_dsn).find(oldSecrets.front())) << OdbcIni();
            }
            ASSERT_TRUE(road.m_wide ? ConfigWide(road.m_request, attributes) : Config(road.m_request, attributes))
                << InstallerError().second;

            // odbc.ini: each secret only sealed, in no form in clear; each text byte for byte.
            const std::string ini = OdbcIni();
            ASSERT_FALSE(Section(road.m_dsn).empty()) << ini;
            for (const auto& [key, value] : secrets)
            {
                EXPECT_FALSE(DrovoTest::HoldsSecret(ini, value)) << key << ": " << DrovoTest::LeakedForm(ini, value);
                EXPECT_EQ("", EntryValue(road.m_dsn, key)) << key;
                const std::string sealed = EntryValue(road.m_dsn, key + "_Enc");
                EXPECT_FALSE(sealed.empty() || ("<absent>" == sealed)) << key;
            }
            for (const std::string& old : oldSecrets)
            {
                EXPECT_FALSE(DrovoTest::HoldsSecret(ini, old)) << DrovoTest::LeakedForm(ini, old);
            }
            EXPECT_EQ(description, EntryValue(road.m_dsn, "Description"));
            EXPECT_EQ(proxyUser, EntryValue(road.m_dsn, "ProxyUid"));
            EXPECT_EQ(logs, EntryValue(road.m_dsn, "LogPath"));
            EXPECT_EQ(description, ReadBack(road.m_dsn, "Description"));

            // The entry signs in: the key file by its path, through the proxy with its password.
            std::vector<std::string> diagnostics;
            const auto connect = [&](const std::string& in_extra) -> SQLRETURN
            {
                SQLHENV env = SQL_NULL_HENV;
                SQLHDBC dbc = SQL_NULL_HDBC;
                SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
                SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
                SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
                const std::string text = "DSN=" + road.m_dsn + ";" + in_extra;
                SQLCHAR out[4096] = {};
                SQLSMALLINT length = 0;
                const SQLRETURN rc =
                    SQLDriverConnect(dbc, nullptr, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text.c_str())),
                                     SQL_NTS, out, sizeof(out), &length, SQL_DRIVER_NOPROMPT);
                diagnostics.push_back(DrovoTest::DiagnosticText(SQL_HANDLE_DBC, dbc) +
                                      reinterpret_cast<const char*>(out));
                SQLRETURN queried = rc;
                SQLHSTMT statement = SQL_NULL_HSTMT;
                if (SQL_SUCCEEDED(rc) && (SQL_SUCCESS == SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement)))
                {
                    queried = SQLExecDirect(statement,
                                            const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(
                                                "SELECT name FROM `demo.customers` WHERE customer_id = 2")),
                                            SQL_NTS);
                    diagnostics.push_back(DrovoTest::DiagnosticText(SQL_HANDLE_STMT, statement));
                    SQLFreeHandle(SQL_HANDLE_STMT, statement);
                    SQLDisconnect(dbc);
                }
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                SQLFreeHandle(SQL_HANDLE_ENV, env);
                return queried;
            };
            // The key's sealed text, which is no key (a real key's text is too long to store), is
            // taken out of the entry, so that the key file signs in.
            ASSERT_TRUE(SQLWritePrivateProfileString(road.m_dsn.c_str(), "KeyFile_Enc", nullptr, "odbc.ini"));
            proxy.ClearTunnels();
            EXPECT_TRUE(SQL_SUCCEEDED(connect(""))) << diagnostics.back();
            EXPECT_FALSE(proxy.Tunnels().empty()) << "the connect went round the proxy";

            // The user account's sealed client and refresh token reach the token endpoint as given.
            Service().ClearJournal();
            EXPECT_FALSE(SQL_SUCCEEDED(connect("OAuthMechanism=1;")));
            const auto grants = Service().Journal(Drovo::Emulator::Route::Token);
            ASSERT_FALSE(grants.empty()) << diagnostics.back();
            std::map<std::string, std::string> sent;
            for (const auto& [name, value] : Drovo::Emulator::ParseForm(grants.back().body))
            {
                sent[name] = value;
            }
            EXPECT_EQ(secretOf("ClientId"), sent["client_id"]);
            EXPECT_EQ(secretOf("ClientSecret"), sent["client_secret"]);
            EXPECT_EQ(secretOf("RefreshToken"), sent["refresh_token"]);
            // The external account's sealed subject token, in the exchange's JSON (without a key file,
            // which would describe the account instead).
            ASSERT_TRUE(SQLWritePrivateProfileString(road.m_dsn.c_str(), "KeyFilePath_Enc", nullptr, "odbc.ini"));
            Service().ClearJournal();
            EXPECT_FALSE(SQL_SUCCEEDED(connect("OAuthMechanism=4;BYOID_AudienceUri=" +
                                               options.workforceAudience + ";BYOID_PoolUserProject=demo-project;")));
            const auto exchanges = Service().Journal(Drovo::Emulator::Route::StsToken);
            ASSERT_FALSE(exchanges.empty()) << diagnostics.back();
            EXPECT_TRUE(DrovoTest::HoldsSecret(exchanges.back().body, secretOf("BYOID_SubjectToken")))
                << exchanges.back().body;

            // No log and no diagnostic holds a secret, in any form.
            // The setup's log since the row began, and the connections' own.
            const std::string setupLog = FolderText(setupLogs);
            EXPECT_LT(setupLogRead, setupLog.size()) << "the setup wrote no log";
            const std::string logText = FolderText(logs) + setupLog.substr(std::min(setupLogRead, setupLog.size()));
            setupLogRead = setupLog.size();
            EXPECT_NE(std::string::npos, FolderText(logs).find("Catalog: demo-project"));
            std::string diagnosticText;
            for (const std::string& text : diagnostics)
            {
                diagnosticText += text + "\n";
            }
            for (const auto& [key, value] : secrets)
            {
                EXPECT_FALSE(DrovoTest::HoldsSecret(logText, value)) << key << ": " << DrovoTest::LeakedForm(logText, value);
                EXPECT_FALSE(DrovoTest::HoldsSecret(diagnosticText, value)) << key << ": " << diagnosticText;
            }
        }
    }

    // Where a text holds in_form, with some context, for a failure message.
    std::string MaskingContext(const std::string& in_text, const std::string& in_form)
    {
        const std::size_t at = in_text.find(in_form);
        return (std::string::npos == at) ? std::string() : in_text.substr((at > 300) ? at - 300 : 0, 600);
    }

    // in_value written as a connection string writes it: in braces, each "}" doubled, when it holds
    // a character that would end it.
    std::string ConnectionStringValue(const std::string& in_value)
    {
        if (std::string::npos == in_value.find_first_of(";{}= "))
        {
            return in_value;
        }
        std::string braced = "{";
        for (const char c : in_value)
        {
            braced += c;
            if ('}' == c)
            {
                braced += '}';
            }
        }
        return braced + "}";
    }

    // Before: a request whose attribute list was written like a connection string
    // ("DSN=x;Catalog=demo-project;ClientSecret=s", a slip where NULs are wanted) was refused
    // quoting the whole name, the secret with it, in the installer's error and at ERROR in the
    // driver-wide log ("Data Source Name value cannot be longer than 32 bytes: x;Catalog=...").
    // Each request (add, change, remove) with each secret setting, its value beyond ASCII, the list
    // split at ";" from the data-source name on or from a later pair on: the installer's error, the
    // driver-wide log at LogLevel 6 and standard error (the trace written there) hold no form of
    // the secret, nor of its ASCII part (unixODBC hands installer errors out one byte per character).
    TEST_F(SetupEndToEndTest, ARequestWrittenLikeAConnectionStringShowsNoSecretInItsErrorItsLogOrStandardError)
    {
        const std::string logs = s_folder + "/setup-quoted-logs";
        const std::string settingsFile = s_folder + "/corvalyn.ini";
        RunShell("rm -rf '" + logs + "' && mkdir -p '" + logs + "'");
        const SetupSettingsFileKept kept(settingsFile);
        std::ofstream(settingsFile) << "[Driver]\nLogLevel=6\nLogPath=" << logs << "\n";

        std::vector<std::pair<std::string, std::string>> kinds(std::begin(SETUP_SECRET_VALUES),
                                                                std::end(SETUP_SECRET_VALUES));
        kinds.emplace_back("PWD", "pwd-Passwort");
        kinds.emplace_back("password", "password-Kennwort");
        struct Row
        {
            std::string m_key;
            std::string m_ascii; // the secret's ASCII part, itself a secret
            std::string m_secret;
            int m_request;
            bool m_fromName;
        };
        std::vector<Row> rows;
        const std::string script = s_folder + "/setup-quoted.py";
        std::ofstream(script) << "import ctypes, sys\n"
                                 "installer = ctypes.CDLL('libodbcinst.so.2')\n"
                                 "for line in open(sys.argv[1]).read().split('\\n'):\n"
                                 "    if not line:\n"
                                 "        continue\n"
                                 "    request, path = line.split(' ', 1)\n"
                                 "    result = installer.SQLConfigDataSource(None, int(request), b'"
                              << DrovoTest::CORVALYN_DRIVER_NAME
                              << "', open(path, 'rb').read())\n"
                                 "    code = ctypes.c_uint32()\n"
                                 "    message = ctypes.create_string_buffer(1024)\n"
                                 "    texts = []\n"
                                 "    for number in range(1, 9):\n"
                                 "        if installer.SQLInstallerError(number, ctypes.byref(code), message, 1024, None) != 0:\n"
                                 "            break\n"
                                 "        texts.append('%d %s' % (code.value, message.value.decode('latin-1')))\n"
                                 "    print('row result %d: %s' % (result, ' | '.join(texts)))\n";
        std::string requests;
        for (const int request : {ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN})
        {
            for (const bool fromName : {true, false})
            {
                for (const auto& [key, value] : kinds)
                {
                    const std::string ascii = value + "-r" + std::to_string(rows.size());
                    const std::string secret = ascii + "-日本";
                    const std::string pair = key + "=" + ConnectionStringValue(secret);
                    const std::string list = fromName ? "DSN=x;Catalog=demo-project;" + pair + '\0' + '\0'
                                                      : "DSN=SetupQuoted" + std::string(1, '\0') +
                                                            "Catalog=demo-project;" + pair + '\0' + '\0';
                    requests += std::to_string(request) + " " +
                                AttributeFile("setup-quoted-" + std::to_string(rows.size()), list) + "\n";
                    rows.push_back({key, ascii, secret, request, fromName});
                }
            }
        }
        const std::string list = s_folder + "/setup-quoted.requests";
        std::ofstream(list) << requests;
        const std::string errors = s_folder + "/setup-quoted.stderr";
        const std::string output = RunShell(DrovoTest::SanitizerPreload() + "TR4CE=4 /usr/bin/python3 '" + script +
                                            "' '" + list + "' 2>'" + errors + "'");
        const std::string standardError = RunShell("cat '" + errors + "'");
        const std::string log = FolderText(logs);

        std::vector<std::string> answers;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
        {
            if (0 == line.rfind("row ", 0))
            {
                answers.push_back(line);
            }
        }
        ASSERT_EQ(rows.size(), answers.size()) << output << standardError.substr(0, 4000);
        EXPECT_NE(std::string::npos, log.find("ConfigDSNInternal")) << "the setup wrote no log";
        EXPECT_NE(std::string::npos, standardError.find("ConfigDSNInternal")) << "the trace wrote nothing";
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            const Row& row = rows[i];
            SCOPED_TRACE(row.m_key + ", request " + std::to_string(row.m_request) +
                         (row.m_fromName ? ", from the name on" : ", from a later pair on"));
            if (row.m_fromName)
            {
                // Refused, and saying why with the name masked.
                EXPECT_NE(std::string::npos, answers[i].find("row result 0: 11 ")) << answers[i];
                EXPECT_NE(std::string::npos, answers[i].find("longer than 32 bytes: x;Catalog=demo-project;")) << answers[i];
            }
            // The log and standard error are long: searched for the forms a line of the driver's
            // own writes (as given, or escaped for JSON), the answer in every form.
            for (const std::string& secret : {row.m_secret, row.m_ascii})
            {
                EXPECT_FALSE(DrovoTest::HoldsSecret(answers[i], secret)) << answers[i];
                for (const std::string& form : {secret, DrovoTest::JsonEscaped(secret)})
                {
                    EXPECT_EQ(std::string::npos, log.find(form)) << MaskingContext(log, form);
                    EXPECT_EQ(std::string::npos, standardError.find(form)) << MaskingContext(standardError, form);
                }
            }
        }
        EXPECT_TRUE(Section("x;Catalog=demo-project;").empty());
        RunShell("rm -rf '" + logs + "' '" + errors + "'");
    }

    TEST_F(SetupEndToEndTest, AKeyTooLongToStoreIsRefusedByNameAndADamagedSealedValueIsNamedAtConnect)
    {
        // A service-account key given as its JSON text, about 2,000 characters.
        const std::string json = "{\"type\":\"service_account\",\"private_key\":\"" + std::string(1950, 'k') + "\"}";
        EXPECT_FALSE(Config(ODBC_ADD_DSN, std::string("DSN=SetupLongKey") + '\0' + "KeyFile=" + json + '\0' + '\0'));
        const auto [code, message] = InstallerError();
        EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
        EXPECT_NE(std::string::npos, message.find("KeyFile_Enc")) << message;
        EXPECT_NE(std::string::npos, message.find("KeyFilePath")) << message;
        EXPECT_TRUE(Section("SetupLongKey").empty()) << OdbcIni();

        // A sealed value cut short (odd hexadecimal) by an earlier driver or by hand, of a secret
        // the service-account connection uses (the key's pass phrase); a user account's sealed
        // client secret beside it is not used, and is left alone.
        std::ofstream(s_folder + "/setup-damaged.tmpl")
            << "[SetupDamaged]\nDriver = " << DrovoTest::CORVALYN_DRIVER_NAME << "\n"
            << DrovoTest::OdbcIniLines(ServiceAccountConnection("Catalog=demo-project;"))
            << "P12CustomPwd = \nP12CustomPwd_Enc = 0A1B2C3\nClientSecret = \nClientSecret_Enc = 0A1B2C3\n";
        RunShell("odbcinst -i -s -l -f '" + s_folder + "/setup-damaged.tmpl' 2>&1");
        const std::string output = Query("SetupDamaged");
        EXPECT_NE(std::string::npos, output.find("P12CustomPwd_Enc")) << output;
        EXPECT_EQ(std::string::npos, output.find("ClientSecret_Enc")) << output;
        EXPECT_EQ(std::string::npos, output.find("Grace Hopper")) << output;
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
        EXPECT_EQ("proxy", EntryValue("SetupProxyPlain", "ProxyHost")) << plain;
        EXPECT_EQ("3128", EntryValue("SetupProxyPlain", "ProxyPort")) << plain;
        const std::string user = EntryValue("SetupProxyPlain", "ProxyUid");
        EXPECT_TRUE(user.empty() || ("<absent>" == user)) << plain;

        ASSERT_TRUE(wideAdded) << wideError;
        const std::string sealed = Section("SetupProxyWide");
        EXPECT_EQ("[::1]", EntryValue("SetupProxyWide", "ProxyHost")) << sealed;
        EXPECT_EQ("3128", EntryValue("SetupProxyWide", "ProxyPort")) << sealed;
        EXPECT_EQ("bob", EntryValue("SetupProxyWide", "ProxyUid")) << sealed;
        EXPECT_NE("<absent>", EntryValue("SetupProxyWide", "ProxyPwd_Enc")) << sealed;
        EXPECT_FALSE(EntryValue("SetupProxyWide", "ProxyPwd_Enc").empty()) << sealed;
        EXPECT_EQ(std::string::npos, sealed.find("s3cret")) << sealed;

        ASSERT_TRUE(Config(ODBC_REMOVE_DSN, std::string("DSN=SetupProxyPlain\0\0", 21)));
        ASSERT_TRUE(Config(ODBC_REMOVE_DSN, std::string("DSN=SetupProxyWide\0\0", 20)));
    }
}

namespace
{
    using DrovoTest::SetupEndToEndTest;
    using DrovoTest::SETUP_SECRET_VALUES;

    // Before: a setup key written with a blank beside it (" ClientSecret = s", "KeyFilePath =~/k",
    // the way odbc.ini lines are written) was compared with its blanks: unixODBC trimmed it as it
    // wrote the line, and every secret was stored in clear (152 of 152). Each secret kind, through an
    // add and a change, by each of the four setup calls (unixODBC's SQLConfigDataSource and
    // SQLConfigDataSourceW, the driver's ConfigDSN and ConfigDSNW), in one of the blank shapes:
    // sealed, or refused as its tight form is (a password the driver cannot seal); never in clear.
    TEST_F(SetupEndToEndTest, ASetupKeyWrittenWithABlankIsSealedOrRefusedByEveryCall)
    {
        void* library = ::dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, library) << ::dlerror();
        using Narrow = BOOL (*)(void*, WORD, const char*, const char*);
        using Wide = BOOL (*)(void*, WORD, const char16_t*, const char16_t*);
        const auto configDsn = reinterpret_cast<Narrow>(::dlsym(library, "ConfigDSN"));
        const auto configDsnW = reinterpret_cast<Wide>(::dlsym(library, "ConfigDSNW"));
        ASSERT_NE(nullptr, configDsn);
        ASSERT_NE(nullptr, configDsnW);
        const auto wide = [](const std::string& in_ascii) { return std::u16string(in_ascii.begin(), in_ascii.end()); };
        const std::function<BOOL(WORD, const std::string&)> calls[] = {
            [](WORD in_request, const std::string& in_list) { return Config(in_request, in_list); },
            [](WORD in_request, const std::string& in_list) { return ConfigWide(in_request, in_list); },
            [&](WORD in_request, const std::string& in_list)
            { return configDsn(nullptr, in_request, DrovoTest::CORVALYN_DRIVER_NAME, in_list.c_str()); },
            [&](WORD in_request, const std::string& in_list)
            {
                const std::u16string driver = wide(DrovoTest::CORVALYN_DRIVER_NAME);
                return configDsnW(nullptr, in_request, driver.c_str(), wide(in_list).c_str());
            },
        };
        const char* const callNames[] = {"SQLConfigDataSource", "SQLConfigDataSourceW", "ConfigDSN", "ConfigDSNW"};
        std::vector<std::pair<std::string, std::string>> kinds(std::begin(SETUP_SECRET_VALUES),
                                                                std::end(SETUP_SECRET_VALUES));
        kinds.insert(kinds.end(), {{"ClientPrivateKeyPWD", "key-pass-77"},
                                   {"PWD", "pwd-pass-88"},
                                   {"PASSWORD", "password-99"},
                                   {"KerberosPassword", "kerberos-aa"}});
        const std::pair<std::string, std::string> shapes[] = {{" ", " = "}, {"", " ="}, {" ", "="}, {"", "\t= "}};
        int row = 0;
        int inClear = 0;
        for (std::size_t kind = 0; kind < kinds.size(); ++kind)
        {
            const auto& [key, value] = kinds[kind];
            const bool unsealable = (key == "PWD") || (key == "PASSWORD") || (key == "KerberosPassword");
            const std::string sealedKey = key + "_Enc";
            for (std::size_t call = 0; call < std::size(calls); ++call)
            {
                // The add makes the entry the change then changes (a refused add, a plain one).
                const std::string dsn = "SetupBlank" + std::to_string(kind) + "_" + std::to_string(call);
                for (const WORD request : {ODBC_ADD_DSN, ODBC_CONFIG_DSN})
                {
                    const auto& shape = shapes[(kind + call + request) % std::size(shapes)];
                    const std::string secret = value + "-bl" + std::to_string(++row);
                    SCOPED_TRACE("\"" + shape.first + key + shape.second + secret + "\", " + callNames[call] +
                                 ", request " + std::to_string(request));
                    const std::string before = Section(dsn);
                    const BOOL result =
                        calls[call](request, Pairs({"DSN=" + dsn, shape.first + key + shape.second + secret}));
                    const std::string section = Section(dsn);
                    inClear += (std::string::npos != section.find(secret)) ? 1 : 0;
                    EXPECT_EQ(std::string::npos, section.find(secret)) << section;
                    if (unsealable)
                    {
                        EXPECT_FALSE(result);
                        EXPECT_EQ(before, section);
                        if (call < 2)
                        {
                            EXPECT_NE(std::string::npos, InstallerErrorWith("10714").second.find(key))
                                << InstallerErrorWith("10714").second;
                        }
                        if (ODBC_ADD_DSN == request)
                        {
                            ASSERT_TRUE(Config(ODBC_ADD_DSN, Pairs({"DSN=" + dsn, "Catalog=demo-project"})))
                                << InstallerError().second;
                        }
                    }
                    else
                    {
                        EXPECT_TRUE(result);
                        EXPECT_NE("<absent>", EntryValue(dsn, sealedKey)) << section;
                        EXPECT_NE("", EntryValue(dsn, sealedKey)) << section;
                    }
                }
                Config(ODBC_REMOVE_DSN, Pairs({"DSN=" + dsn}));
            }
        }
        EXPECT_EQ(152, row);
        EXPECT_EQ(0, inClear);
    }
}
