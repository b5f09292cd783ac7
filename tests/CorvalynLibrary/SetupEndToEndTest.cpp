// The data-source setup as unixODBC's installer runs it: SQLConfigDataSource (and odbcinst) find the
// driver library through its "Setup" key and call ConfigDSN/ConfigDSNW, which write odbc.ini in the
// process's private folder. A data source made that way holds its secrets only in protected form,
// and isql signs in with them against the emulator.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "Driver/Setup/SetupExportList.h"
#include "Emulator/Wire.h"
#include "ODBC/CInterface/ExportList.h"
#include "TestSupport/ConnectProxy.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/SecretSearch.h"

#include <gtest/gtest.h>

#include <odbcinstext.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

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

        // What a request of account 65534 needs and cannot read ("" when it reads all): in_files, the
        // suite's odbcinst.ini and the driver. A checkout under a home closed to other accounts (mode
        // 0700, as root's) hides them from it, and its request could not even start.
        static std::string UnreadableForTheOtherAccount(const std::vector<std::string>& in_files)
        {
            std::string files = "'" + s_folder + "/odbcinst.ini' '" + DROVO_CORVALYN_LIBRARY + "'";
            for (const std::string& file : in_files)
            {
                files += " '" + file + "'";
            }
            const std::string unreadable =
                RunShell(std::string(OTHER_ACCOUNT) +
                         "/bin/sh -c 'for f do [ -r \"$f\" ] || { echo \"$f\"; break; }; done' sh " + files + " 2>&1");
            return unreadable.substr(0, unreadable.find('\n'));
        }

        static constexpr const char* OTHER_ACCOUNT = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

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

        // UTF-8 text (of the Basic Multilingual Plane) as the UTF-16 units of SQLConfigDataSourceW.
        static std::vector<SQLWCHAR> SetupUtf16(const std::string& in_text)
        {
            std::vector<SQLWCHAR> units;
            for (std::size_t i = 0; i < in_text.size();)
            {
                const auto byte = static_cast<unsigned char>(in_text[i]);
                const std::size_t length = (byte < 0x80) ? 1 : ((byte < 0xE0) ? 2 : 3);
                unsigned int code = (1 == length) ? byte : ((2 == length) ? (byte & 0x1Fu) : (byte & 0x0Fu));
                for (std::size_t k = 1; k < length; ++k)
                {
                    code = (code << 6) | (static_cast<unsigned char>(in_text[i + k]) & 0x3Fu);
                }
                units.push_back(static_cast<SQLWCHAR>(code));
                i += length;
            }
            return units;
        }

        static BOOL ConfigWide(WORD in_request, const std::string& in_attributes)
        {
            std::vector<SQLWCHAR> driver = SetupUtf16(DrovoTest::CORVALYN_DRIVER_NAME);
            driver.push_back(0);
            const std::vector<SQLWCHAR> attributes = SetupUtf16(in_attributes);
            return SQLConfigDataSourceW(nullptr, in_request, driver.data(), attributes.data());
        }

        // The value of one key of a data source's entry as odbc.ini holds it, byte for byte.
        static std::string EntryValue(const std::string& in_dsn, const std::string& in_key)
        {
            std::istringstream lines(Section(in_dsn));
            std::string line;
            while (std::getline(lines, line))
            {
                const std::size_t equals = line.find('=');
                if (std::string::npos == equals)
                {
                    continue;
                }
                std::string key = line.substr(0, equals);
                std::string value = line.substr(equals + 1);
                key.erase(key.find_last_not_of(' ') + 1);
                value.erase(0, value.find_first_not_of(' '));
                if (key == in_key)
                {
                    return value;
                }
            }
            return "<absent>";
        }

        // "key=value" pairs as an installer attribute list.
        static std::string Pairs(std::initializer_list<std::string> in_pairs)
        {
            std::string list;
            for (const std::string& pair : in_pairs)
            {
                list += pair + '\0';
            }
            return list + '\0';
        }

        // Runs the requests in_requests ("request attributes-file" lines, each file an attribute list)
        // in a child python, each child of it one request, with in_limit (when not 0) as the largest file
        // it may write: writes beyond it fail (EFBIG) as they would on a full file system. With
        // in_together the children are all started and have loaded the installer before any of them
        // sends its request. Returns what the children printed: "result <n>" and "error <code> <text>".
        static std::string RunSetupChildren(const std::vector<std::pair<int, std::string>>& in_requests,
                                            std::size_t in_limit, bool in_together)
        {
            const std::string script = s_folder + "/setup-children.py";
            std::ofstream(script)
                << "import ctypes, os, resource, signal, sys\n"
                   "limit, together = int(sys.argv[1]), sys.argv[2] == '1'\n"
                   "requests = [(int(r), f) for r, f in zip(sys.argv[3::2], sys.argv[4::2])]\n"
                   "go_read, go_write = os.pipe()\n"
                   "ready_read, ready_write = os.pipe()\n"
                   "children = []\n"
                   "for request, attributes in requests:\n"
                   "    pid = os.fork()\n"
                   "    if pid == 0:\n"
                   "        os.close(go_write)\n"
                   "        os.close(ready_read)\n"
                   "        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                   "        if limit:\n"
                   "            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))\n"
                   "        installer = ctypes.CDLL('libodbcinst.so.2')\n"
                   "        text = open(attributes, 'rb').read()\n"
                   "        os.write(ready_write, b'r')\n"
                   "        if together:\n"
                   "            os.read(go_read, 1)\n"
                   "        result = installer.SQLConfigDataSource(None, request, b'"
                << DrovoTest::CORVALYN_DRIVER_NAME
                << "', text)\n"
                   "        lines = []\n"
                   "        code = ctypes.c_uint32()\n"
                   "        message = ctypes.create_string_buffer(1024)\n"
                   "        length = ctypes.c_uint16()\n"
                   "        for number in range(1, 9):\n"
                   "            if installer.SQLInstallerError(number, ctypes.byref(code), message, 1024,\n"
                   "                                           ctypes.byref(length)) != 0:\n"
                   "                break\n"
                   "            lines.append('error %d %s' % (code.value, message.value.decode()))\n"
                   "        lines.append('result %d' % result)\n"
                   "        os.write(1, ('\\n'.join(lines) + '\\n').encode())\n"
                   "        os._exit(0)\n"
                   "    children.append(pid)\n"
                   "os.close(go_read)\n"
                   "os.close(ready_write)\n"
                   "ready = 0\n"
                   "while ready < len(requests):\n"
                   "    got = os.read(ready_read, 16)\n"
                   "    if not got:\n"
                   "        break\n"
                   "    ready += len(got)\n"
                   "os.close(go_write)\n"
                   "for pid in children:\n"
                   "    os.waitpid(pid, 0)\n";
            std::string arguments;
            for (const auto& [request, attributes] : in_requests)
            {
                arguments += " " + std::to_string(request) + " '" + attributes + "'";
            }
            return RunShell(DrovoTest::SanitizerPreload() + "/usr/bin/python3 '" + script + "' " +
                            std::to_string(in_limit) + (in_together ? " 1" : " 0") + arguments + " 2>&1");
        }

        static std::string AttributeFile(const std::string& in_name, const std::string& in_list)
        {
            const std::string file = s_folder + "/" + in_name + ".attributes";
            std::ofstream(file, std::ios::binary) << in_list;
            return file;
        }

        // The attribute list without its "TrustedCerts" pair, as a user who chose no trust file gives it.
        static std::string WithoutTrustFile(const std::string& in_list)
        {
            std::string list;
            std::size_t start = 0;
            while (start < in_list.size())
            {
                const std::size_t end = in_list.find('\0', start);
                const std::string pair = in_list.substr(start, end - start);
                if (!pair.empty() && !pair.starts_with("TrustedCerts="))
                {
                    list += pair + '\0';
                }
                start = end + 1;
            }
            return list;
        }

        // What unixODBC's reader gives the driver for a key of a data source.
        static std::string ReadBack(const std::string& in_dsn, const std::string& in_key)
        {
            char value[4096] = {};
            SQLGetPrivateProfileString(in_dsn.c_str(), in_key.c_str(), "<absent>", value, sizeof(value), "odbc.ini");
            return value;
        }

        // The first installer error whose message holds in_text, else the first one.
        static std::pair<DWORD, std::string> InstallerErrorWith(const std::string& in_text)
        {
            std::pair<DWORD, std::string> first{0, std::string()};
            for (WORD index = 1; index <= 8; ++index)
            {
                DWORD code = 0;
                char message[SQL_MAX_MESSAGE_LENGTH] = {};
                WORD length = 0;
                if (SQL_SUCCESS != SQLInstallerError(index, &code, message, sizeof(message), &length))
                {
                    break;
                }
                if (1 == index)
                {
                    first = {code, message};
                }
                if (std::string(message).find(in_text) != std::string::npos)
                {
                    return {code, message};
                }
            }
            return first;
        }

        // Every file under the folder, one after another.
        static std::string FolderText(const std::string& in_folder)
        {
            return RunShell("cat '" + in_folder + "'/* 2>/dev/null");
        }
    };

    // The settings the driver treats as secret, each with a clear value of its own.
    const std::pair<const char*, const char*> SETUP_SECRET_VALUES[] = {
        {"ProxyPwd", "proxy-Grüße"},
        {"ClientId", "client-id-9c1f"},
        {"BYOID_SubjectToken", "subject-token-77ab"},
        {"ClientSecret", "client-secret-4e2d"},
        {"KeyFile", "{\"private_key\":\"k-31d9\"}"},
        {"KeyFilePath", "/keys/service-5a0e.json"},
        {"P12CustomPwd", "p12-pass-phrase-b8c4"},
        {"RefreshToken", "refresh-token-0d6e"},
        {"Auth_AccessToken", "access-token-f3a7"},
        {"Auth_Client_ID", "auth-client-id-12ce"},
        {"Auth_Client_Secret", "auth-client-secret-6b90"},
        {"Auth_RefreshToken", "auth-refresh-token-e45f"},
        {"AuthorizationUrl", "https://sign-in.example/authorize-a1b2"},
        {"Auth_BaseRedirectUri", "http://localhost:7001/redirect-c3d4"},
        {"Auth_CompletedRedirectUri", "http://localhost:7001/done-e5f6"},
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

    TEST_F(SetupEndToEndTest, AChangeKeepsTheDataSourcesOwnLoggingKeys)
    {
        std::ofstream(s_folder + "/setup-logging.tmpl")
            << "[SetupOwnLog]\nDriver = " << DrovoTest::CORVALYN_DRIVER_NAME << "\n"
            << DrovoTest::OdbcIniLines(ServiceAccountConnection("Catalog=demo-project;")) << "LogLevel = 3\n"
            << "LogPath = " << s_folder << "/own-log\nLogFileCount = 4\nLogFileSize = 2\n";
        RunShell("odbcinst -i -s -l -f '" + s_folder + "/setup-logging.tmpl' 2>&1");
        ASSERT_EQ("3", EntryValue("SetupOwnLog", "LogLevel")) << OdbcIni();

        ASSERT_TRUE(Config(ODBC_CONFIG_DSN, std::string("DSN=SetupOwnLog\0DefaultDataset=demo\0\0", 37)))
            << InstallerError().second;
        EXPECT_EQ("demo", EntryValue("SetupOwnLog", "DefaultDataset"));
        EXPECT_EQ("3", EntryValue("SetupOwnLog", "LogLevel")) << Section("SetupOwnLog");
        EXPECT_EQ(s_folder + "/own-log", EntryValue("SetupOwnLog", "LogPath"));
        EXPECT_EQ("4", EntryValue("SetupOwnLog", "LogFileCount"));
        EXPECT_EQ("2", EntryValue("SetupOwnLog", "LogFileSize"));
    }

    TEST_F(SetupEndToEndTest, EachRequestReadsTheDriverWideLoggingValuesAfresh)
    {
        const std::string settings = s_folder + "/corvalyn.ini";
        std::ofstream(settings) << "[Driver]\nLogFileCount=7\n";
        ASSERT_TRUE(Config(ODBC_ADD_DSN, std::string("DSN=SetupWideFirst\0Catalog=demo-project\0\0", 41)))
            << InstallerError().second;
        // Changed between two requests of this process (as the Logging Options of another one would).
        std::ofstream(settings) << "[Driver]\nLogFileCount=9\n";
        ASSERT_TRUE(Config(ODBC_ADD_DSN, std::string("DSN=SetupWideSecond\0Catalog=demo-project\0\0", 42)))
            << InstallerError().second;
        std::ifstream stream(settings);
        std::stringstream content;
        content << stream.rdbuf();
        EXPECT_NE(std::string::npos, content.str().find("LogFileCount=9")) << content.str();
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
        // What the setup used to write: still refused at connect, naming the path.
        if (std::filesystem::is_symlink("/usr/lib/ssl/cert.pem"))
        {
            const std::string output = isql("SetupTrustFrozen");
            EXPECT_NE(std::string::npos, output.find("(10110)")) << output;
            EXPECT_NE(std::string::npos, output.find("/usr/lib/ssl/cert.pem: Filepath is not canonical")) << output;
        }
    }

    TEST_F(SetupEndToEndTest, AControlCharacterIsRefusedByNameThroughBothEntriesAndASealedSecretMayHoldOne)
    {
        // A line break wrote further lines: a clear KeyFilePath the next connect used, or a section.
        struct Case
        {
            const char* m_name;
            bool m_wide;
            std::string m_description;
        };
        const Case cases[] = {
            {"key line, narrow", false, "one\nKeyFilePath=evil.json"},
            {"section, narrow", false, "one\n[Evil]\nDriver=x"},
            {"key line, wide", true, "one\nKeyFilePath=evil.json"},
            {"section, wide", true, "one\n[Evil]\nDriver=x"},
            // unixODBC 2.3 narrows each UTF-16 unit to its low byte: U+2713 arrives as 0x13.
            {"check mark, wide", true, "done \u2713"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const std::string attributes =
                Pairs({"DSN=SetupInjected", "Catalog=demo-project", "Description=" + c.m_description});
            EXPECT_FALSE(c.m_wide ? ConfigWide(ODBC_ADD_DSN, attributes) : Config(ODBC_ADD_DSN, attributes));
            const auto [code, message] = InstallerErrorWith("Description");
            EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
            EXPECT_NE(std::string::npos, message.find("The value of Description holds the control character U+00"))
                << message;
            EXPECT_TRUE(Section("SetupInjected").empty()) << OdbcIni();
            EXPECT_EQ(std::string::npos, OdbcIni().find("[Evil]"));
            EXPECT_EQ(std::string::npos, OdbcIni().find("evil.json"));
        }

        // Sealed, a password with a line break is one hexadecimal line, and opens at connect.
        std::string attributes = AttributeList("SetupSealedBreak");
        attributes.insert(attributes.size() - 1, std::string("ProxyPwd=pass\nword") + '\0');
        ASSERT_TRUE(Config(ODBC_ADD_DSN, attributes)) << InstallerError().second;
        EXPECT_EQ("", EntryValue("SetupSealedBreak", "ProxyPwd"));
        EXPECT_NE("<absent>", EntryValue("SetupSealedBreak", "ProxyPwd_Enc"));
        EXPECT_EQ(std::string::npos, Section("SetupSealedBreak").find("word")) << Section("SetupSealedBreak");
        const std::string output = Query("SetupSealedBreak");
        EXPECT_NE(std::string::npos, output.find("Grace Hopper")) << output;
    }

    TEST_F(SetupEndToEndTest, AKeyBeginningWithABracketIsRefusedByNameThroughBothEntries)
    {
        // Such a request answered TRUE, and unixODBC read the line back as a section, "[Evil]", which it
        // then wrote into odbc.ini as a data source of its own.
        const auto sections = []
        {
            std::istringstream lines(OdbcIni());
            std::vector<std::string> found;
            for (std::string line; std::getline(lines, line);)
            {
                if (line.starts_with("["))
                {
                    found.push_back(line);
                }
            }
            return found;
        };
        struct Case
        {
            const char* m_name;
            bool m_wide;
            std::string m_pair;
            std::string m_key;
        };
        const Case cases[] = {
            {"narrow", false, "[Evil]=x", "[Evil]"},
            {"blanks around the equals sign, narrow", false, "[Evil] = x", "[Evil] "},
            {"blanks before the bracket, narrow", false, "  [Evil]=x", "  [Evil]"},
            {"wide", true, "[Evil]=x", "[Evil]"},
            {"blanks around the equals sign, wide", true, "[Evil] = x", "[Evil] "},
        };
        const std::vector<std::string> before = sections();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const std::string attributes = Pairs({"DSN=SetupBracketKey", "Catalog=demo-project", c.m_pair});
            EXPECT_FALSE(c.m_wide ? ConfigWide(ODBC_ADD_DSN, attributes) : Config(ODBC_ADD_DSN, attributes));
            const auto [code, message] = InstallerErrorWith("(10712)");
            EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
            EXPECT_NE(std::string::npos, message.find("(10712) The setting name \"" + c.m_key + "\" begins with \"[\""))
                << message;
            EXPECT_EQ(before, sections()) << OdbcIni();
        }
    }

    TEST_F(SetupEndToEndTest, TheLongestLineUnixOdbcReadsBackIsStoredWholeAndOneByteMoreIsRefused)
    {
        // unixODBC reads back 999 bytes of "key=value". The check refused two bytes short of that,
        // and a long LogPath was stored cut to what fitted, without a word.
        struct Case
        {
            const char* m_key;
            std::size_t m_length; // of the longest value kept whole
        };
        const Case cases[] = {{"Description", 999 - 12}, {"LogPath", 999 - 8}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_key);
            const std::string longest = "/" + std::string(c.m_length - 1, 'v');
            const std::string key = std::string(c.m_key) + "=";
            ASSERT_TRUE(Config(ODBC_ADD_DSN, Pairs({"DSN=SetupLongest", "Catalog=demo-project", key + longest})))
                << InstallerError().second;
            EXPECT_EQ(longest, ReadBack("SetupLongest", c.m_key));
            ASSERT_TRUE(Config(ODBC_REMOVE_DSN, Pairs({"DSN=SetupLongest"})));

            EXPECT_FALSE(
                Config(ODBC_ADD_DSN, Pairs({"DSN=SetupLongest", "Catalog=demo-project", key + longest + "v"})));
            const auto [code, message] = InstallerErrorWith(c.m_key);
            EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
            EXPECT_NE(std::string::npos,
                      message.find(std::string("(10705) The value of ") + c.m_key + " cannot be stored"))
                << message;
            EXPECT_NE(std::string::npos, message.find("it takes 1000 bytes, and an odbc.ini line holds at most 999"))
                << message;
            EXPECT_TRUE(Section("SetupLongest").empty()) << OdbcIni();
        }
    }

    TEST_F(SetupEndToEndTest, ARefusedRequestNamesItsRealCause)
    {
        struct Case
        {
            const char* m_name;
            std::string m_attributes;
            std::string m_odbcIni; // empty: the suite's
            std::string m_message;
        };
        const std::string folder = s_folder + "/odbc-as-folder";
        RunShell("mkdir -p '" + folder + "'");
        const std::string missing = s_folder + "/no-such-folder/odbc.ini";
        const std::string add = Pairs({"DSN=SetupCause", "Catalog=demo-project"});
        const Case cases[] = {
            {"empty name", Pairs({"DSN=", "Catalog=p"}), "", "Data Source Name value cannot be empty."},
            {"33 bytes", Pairs({"DSN=" + std::string(33, 'n')}), "",
             "Data Source Name value cannot be longer than 32 bytes: " + std::string(33, 'n') + " takes 33 bytes"},
            {"ODBCINI a folder", add, folder,
             "The data source SetupCause cannot be saved: " + folder + " cannot be written (Is a directory)."},
            {"ODBCINI in a missing folder", add, missing,
             "The data source SetupCause cannot be saved: " + missing + " cannot be written (No such file or directory)."},
        };
        const std::string suiteIni = std::getenv("ODBCINI");
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            if (!c.m_odbcIni.empty())
            {
                setenv("ODBCINI", c.m_odbcIni.c_str(), 1);
            }
            const bool added = Config(ODBC_ADD_DSN, c.m_attributes);
            const auto [code, message] = InstallerErrorWith("cannot");
            setenv("ODBCINI", suiteIni.c_str(), 1);
            EXPECT_FALSE(added);
            EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
            EXPECT_NE(std::string::npos, message.find(c.m_message)) << message;
        }

        // Another account, whose odbc.ini this one is (as a read-only file is to its owner).
        if (0 != ::geteuid())
        {
            GTEST_SKIP() << "the other account's request is not tried: only root can run a process as another "
                            "account; the cases above ran";
        }
        const std::string script = s_folder + "/setup-other-account.py";
        std::ofstream(script) << "import ctypes\n"
                                 "installer = ctypes.CDLL('libodbcinst.so.2')\n"
                                 "result = installer.SQLConfigDataSource(None, 1, b'"
                              << DrovoTest::CORVALYN_DRIVER_NAME
                              << "', b'DSN=SetupOtherAccount\\x00Catalog=demo-project\\x00\\x00')\n"
                                 "code = ctypes.c_uint32()\n"
                                 "message = ctypes.create_string_buffer(1024)\n"
                                 "length = ctypes.c_uint16()\n"
                                 "for index in range(1, 9):\n"
                                 "    if installer.SQLInstallerError(index, ctypes.byref(code), message, 1024,\n"
                                 "                                   ctypes.byref(length)) != 0:\n"
                                 "        break\n"
                                 "    print('error', code.value, message.value.decode())\n"
                                 "print('result', result)\n";
        const std::string unreadable = UnreadableForTheOtherAccount({script, suiteIni});
        if (!unreadable.empty())
        {
            GTEST_SKIP() << "the other account's request is not tried: account 65534 cannot read " << unreadable
                         << " (a folder on its way is closed to other accounts); the cases above ran";
        }
        const std::string output =
            RunShell(DrovoTest::SanitizerPreload() + OTHER_ACCOUNT + "/usr/bin/python3 '" + script + "' 2>&1");
        EXPECT_NE(std::string::npos, output.find("result 0")) << output;
        EXPECT_NE(std::string::npos, output.find("error 11 [Drovo][Corvalyn] (10709) The data source SetupOtherAccount "
                                                 "cannot be saved: " + suiteIni + " cannot be written (Permission denied)."))
            << output;
        EXPECT_TRUE(Section("SetupOtherAccount").empty());
    }

    // A removal from an odbc.ini the account cannot write answered only unixODBC's "General installer
    // error", where a change of the same entry names the file and the reason.
    TEST_F(SetupEndToEndTest, ARefusedRemovalNamesTheFileAndTheReasonAsAChangeDoes)
    {
        ASSERT_TRUE(Config(ODBC_ADD_SYS_DSN, AttributeList("SetupSysRemove"))) << InstallerError().second;
        const std::string ini = s_folder + "/odbc.ini";
        const std::string before = OdbcIni();
        // Root writes any file: the requests then run as another account, for which the file is
        // read-only (as a file of mode 0444 is to its owner).
        const bool isRoot = (0 == ::geteuid());
        if (!isRoot)
        {
            ::chmod(ini.c_str(), 0444);
        }
        const std::string script = s_folder + "/setup-removal.py";
        std::ofstream(script) << "import ctypes\n"
                                 "installer = ctypes.CDLL('libodbcinst.so.2')\n"
                                 "for request in (6, 5):\n"
                                 "    result = installer.SQLConfigDataSource(None, request, b'"
                              << DrovoTest::CORVALYN_DRIVER_NAME
                              << "', b'DSN=SetupSysRemove\\x00\\x00')\n"
                                 "    code = ctypes.c_uint32()\n"
                                 "    message = ctypes.create_string_buffer(1024)\n"
                                 "    length = ctypes.c_uint16()\n"
                                 "    for index in range(1, 9):\n"
                                 "        if installer.SQLInstallerError(index, ctypes.byref(code), message, 1024,\n"
                                 "                                       ctypes.byref(length)) != 0:\n"
                                 "            break\n"
                                 "        print('request', request, 'error', code.value, message.value.decode())\n"
                                 "    print('request', request, 'result', result)\n";
        const std::string unreadable = isRoot ? UnreadableForTheOtherAccount({script, ini}) : std::string();
        if (!unreadable.empty())
        {
            GTEST_SKIP() << "the refused removal is not tried: root writes any file, and account 65534, for "
                            "which it would be read-only, cannot read "
                         << unreadable << " (a folder on its way is closed to other accounts)";
        }
        const std::string output = RunShell(DrovoTest::SanitizerPreload() +
                                            (isRoot ? std::string(OTHER_ACCOUNT) : std::string()) +
                                            "/usr/bin/python3 '" + script + "' 2>&1");
        if (!isRoot)
        {
            ::chmod(ini.c_str(), 0644);
        }
        EXPECT_NE(std::string::npos, output.find("request 6 result 0")) << output;
        EXPECT_NE(std::string::npos, output.find("request 6 error 11 [Drovo][Corvalyn] (10723) The data source "
                                                 "SetupSysRemove cannot be removed: " + ini +
                                                 " cannot be written (Permission denied)."))
            << output;
        EXPECT_NE(std::string::npos, output.find("request 5 error 11 [Drovo][Corvalyn] (10709) The data source "
                                                 "SetupSysRemove cannot be saved: " + ini +
                                                 " cannot be written (Permission denied)."))
            << output;
        EXPECT_EQ(before, OdbcIni());
    }

    // With the driver-wide settings in the user's registry hive, one silent change of an unrelated
    // data source made the driver's configuration file with LogLevel=0: logging was off from then on,
    // and every other registry setting of the driver stopped applying.
    TEST_F(SetupEndToEndTest, ASilentChangeKeepsTheDriverReadingItsRegistrySettings)
    {
        const std::string registry = s_folder + "/registry-silent";
        const std::string logs = registry + "/logs";
        RunShell("rm -rf '" + registry + "' && mkdir -p '" + logs + "'");
        const std::string hive = registry + "/HKEY_CURRENT_USER.ini";
        const std::string hiveText = "[SOFTWARE\\Drovo\\Drovo ODBC Driver for Ombrix Corvalyn\\Driver]\nLogLevel = 4\nLogPath = " +
                                     logs + "\nLogNamespace = Drovo::Corvalyn\n";
        std::ofstream(hive) << hiveText;
        const std::string settings = registry + "/drovo.ombrixcorvalynodbc.ini";
        setenv("DROVO_REGISTRY_DIR", registry.c_str(), 1);
        setenv("OMBRIXCORVALYNODBCINI", settings.c_str(), 1);
        ASSERT_TRUE(Config(ODBC_ADD_DSN, AttributeList("SetupRegistryQuery"))) << InstallerError().second;
        const bool changed = Config(ODBC_CONFIG_DSN, Pairs({"DSN=SetupRegistryQuery", "Description=Changed"}));
        const std::string output = RunShell("DROVO_REGISTRY_DIR='" + registry + "' OMBRIXCORVALYNODBCINI='" + settings +
                                            "' " + DrovoTest::SanitizerPreload() + "isql SetupRegistryQuery -v -b 2>&1 </dev/null");
        unsetenv("DROVO_REGISTRY_DIR");
        setenv("OMBRIXCORVALYNODBCINI", (s_folder + "/corvalyn.ini").c_str(), 1);
        EXPECT_TRUE(changed) << InstallerError().second;
        EXPECT_FALSE(std::filesystem::exists(settings));
        std::ifstream stream(hive);
        const std::string written((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // The requests changed no driver-wide value: the hive is as it was written.
        EXPECT_EQ(hiveText, written);
        // The connect logs at the registry's level (INFO lines, no DEBUG ones), filtered by its namespace.
        const std::string log = FolderText(logs);
        EXPECT_NE(std::string::npos, log.find(" INFO ")) << output << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find(" DEBUG ")) << log.substr(0, 2000);
        EXPECT_NE(std::string::npos, log.find("Drovo::Corvalyn")) << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find("Drovo::DriverSupport")) << log.substr(0, 2000);
    }

    // The driver-wide places of one test, put back at its end: no configuration file named, a home
    // and a registry folder of the test's own.
    class SetupDriverWidePlaces
    {
    public:
        SetupDriverWidePlaces(const std::string& in_home, const std::string& in_registry)
        {
            for (const char* name : {"OMBRIXCORVALYNODBCINI", "HOME", "DROVO_REGISTRY_DIR"})
            {
                const char* value = std::getenv(name);
                m_saved.emplace_back(name, (nullptr == value) ? std::optional<std::string>() : std::string(value));
            }
            unsetenv("OMBRIXCORVALYNODBCINI");
            setenv("HOME", in_home.c_str(), 1);
            setenv("DROVO_REGISTRY_DIR", in_registry.c_str(), 1);
        }

        ~SetupDriverWidePlaces()
        {
            for (const auto& [name, value] : m_saved)
            {
                value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
            }
        }

        // The same places for a child's shell line.
        static std::string ForShell(const std::string& in_home, const std::string& in_registry)
        {
            return "env -u OMBRIXCORVALYNODBCINI HOME='" + in_home + "' DROVO_REGISTRY_DIR='" + in_registry + "' ";
        }

    private:
        std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    };

    // A newcomer's first requests, with neither the driver's configuration file nor its registry key
    // present: a silent add and a silent change made the configuration file with LogLevel=0, so the
    // registry file the README shows, written afterwards, gave no log at all.
    TEST_F(SetupEndToEndTest, SilentRequestsMakeNoDriverWideFileSoARegistryWrittenLaterApplies)
    {
        const std::string home = s_folder + "/accueil-é";
        const std::string registry = home + "/registre";
        const std::string logs = registry + "/journaux";
        RunShell("rm -rf '" + home + "' && mkdir -p '" + logs + "'");
        {
            const SetupDriverWidePlaces places(home, registry);
            ASSERT_TRUE(Config(ODBC_ADD_DSN, AttributeList("SetupNewcomer", "ProxyPwd=s3cr€t;\"x;")))
                << InstallerError().second;
            ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=SetupNewcomer", "Description=Première"})))
                << InstallerError().second;
        }
        EXPECT_FALSE(std::filesystem::exists(home + "/drovo.ombrixcorvalynodbc.ini"));
        EXPECT_EQ("journaux\n", RunShell("ls -A '" + registry + "'"));
        std::ofstream(registry + "/HKEY_CURRENT_USER.ini")
            << "[SOFTWARE\\Drovo\\Drovo ODBC Driver for Ombrix Corvalyn\\Driver]\n"
            << "LogLevel        = 4\nLogPath         = " << logs << "\n";
        const std::string output = RunShell(SetupDriverWidePlaces::ForShell(home, registry) +
                                            DrovoTest::SanitizerPreload() + "isql SetupNewcomer -v -b 2>&1 </dev/null");
        const std::string log = FolderText(logs);
        EXPECT_NE(std::string::npos, log.find(" INFO ")) << output << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find(" DEBUG ")) << log.substr(0, 2000);
    }

    // A system data source saved where the driver-wide logging values cannot be written: every save
    // wrote them, so every one failed with 10721 (after an earlier fault, having written the entry and
    // a new secret key first), though it changed nothing driver-wide. The README's set-up without root
    // has the machine's registry hive root's; no account can write a folder where the configuration
    // file belongs.
    TEST_F(SetupEndToEndTest, ASystemSaveThatChangesNoLoggingValueNeedsNoRightToTheirPlace)
    {
        const std::string home = s_folder + "/sans-droits-é";
        RunShell("rm -rf '" + home + "' && mkdir -p '" + home + "/machine' '" + home + "/réglages-dossier' '" + home +
                 "/sans-registre'");
        const std::string hive = home + "/machine/HKEY_LOCAL_MACHINE.ini";
        const std::string hiveText = "[SOFTWARE\\Drovo\\Drovo ODBC Driver for Ombrix Corvalyn\\Driver]\n"
                                     "LogLevel = dword:1\nLogPath = " + home + "/journaux\nLogFileSize = 10M\n";
        std::ofstream(hive) << hiveText;
        // Root's file to this account; root itself writes any file, and must not write this one either.
        ::chmod(hive.c_str(), 0444);
        ::chmod((home + "/machine").c_str(), 0555);
        struct Case
        {
            const char* m_name;
            // The configuration file named (none: the registry is read), the registry's folder, and the
            // file or folder that must stay as it is.
            std::string m_settings;
            std::string m_registry;
            std::string m_watched;
        };
        const Case cases[] = {{"a folder where the configuration file belongs", home + "/réglages-dossier",
                               home + "/sans-registre", home + "/réglages-dossier"},
                              {"a machine hive the account cannot write", "", home + "/machine", hive}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            struct stat before = {};
            ::stat(c.m_watched.c_str(), &before);
            const std::string dsn = c.m_settings.empty() ? "SetupSysHive" : "SetupSysFolder";
            std::vector<std::string> failures;
            {
                const SetupDriverWidePlaces places(home, c.m_registry);
                if (!c.m_settings.empty())
                {
                    setenv("OMBRIXCORVALYNODBCINI", c.m_settings.c_str(), 1);
                }
                for (const WORD request : {WORD{ODBC_ADD_SYS_DSN}, WORD{ODBC_CONFIG_SYS_DSN}})
                {
                    const std::string description = (ODBC_ADD_SYS_DSN == request) ? "Première" : "Änderung";
                    if (!Config(request, AttributeList(dsn, "Description=" + description + ";ProxyPwd=s3cr€t;")))
                    {
                        failures.push_back(std::to_string(request) + ": " + InstallerError().second);
                    }
                }
            }
            EXPECT_EQ(std::vector<std::string>(), failures);
            EXPECT_EQ("Änderung", EntryValue(dsn, "Description")) << Section(dsn);
            struct stat after = {};
            ::stat(c.m_watched.c_str(), &after);
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
            EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
            EXPECT_FALSE(std::filesystem::exists(home + "/drovo.ombrixcorvalynodbc.ini"));
        }
        std::ifstream stream(hive);
        EXPECT_EQ(hiveText, std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>()));
        EXPECT_TRUE(std::filesystem::is_empty(home + "/réglages-dossier"));
        ::chmod((home + "/machine").c_str(), 0755);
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

    // Before: with the file system full, every request answered TRUE, odbc.ini was cut where the file
    // system stopped the rewrite, the entry it replaced was gone and the new one did not connect.
    // unixODBC's writes answer TRUE whatever the file system does: the save reads the file back, and
    // puts it back from the copy it made beside it first, or refuses when that copy cannot be made.
    TEST_F(SetupEndToEndTest, ASaveOnAFullFileSystemFailsWithTheFileAndTheReasonAndLeavesOdbcIniAsItWas)
    {
        ASSERT_TRUE(Config(ODBC_ADD_DSN, AttributeList("SetupFull", "Description=Kept one;")))
            << InstallerError().second;
        const std::string ini = s_folder + "/odbc.ini";
        const std::string link = s_folder + "/odbc-link.ini";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(ini, link);
        struct Case
        {
            const char* m_name;
            int m_request;
            bool m_throughLink;
            // The limit, from the size of odbc.ini: 0 leaves no room for the copy, else the bytes
            // the rewrite may add.
            std::size_t m_room;
            const char* m_reason;
        };
        // Written whole to a file beside it or not at all: the limit stops the new text, odbc.ini unchanged.
        const char* cut = "File too large";
        const char* noCopy = "File too large";
        const Case cases[] = {
            {"a user data source replaced", ODBC_ADD_DSN, false, 8, cut},
            {"a user data source changed", ODBC_CONFIG_DSN, false, 8, cut},
            {"a system data source replaced", ODBC_ADD_SYS_DSN, false, 8, cut},
            {"a system data source changed", ODBC_CONFIG_SYS_DSN, false, 8, cut},
            {"a user data source through a symbolic link", ODBC_ADD_DSN, true, 8, cut},
            {"no room for the copy, user", ODBC_ADD_DSN, false, 0, noCopy},
            {"no room for the copy, system", ODBC_ADD_SYS_DSN, false, 0, noCopy},
        };
        const std::string suiteIni = std::getenv("ODBCINI");
        const std::string attributes =
            AttributeFile("setup-full", AttributeList("SetupFull", "Description=The new one, which does not fit: " +
                                                                std::string(200, 'n') + ";"));
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const std::string before = OdbcIni();
            ASSERT_NE(std::string::npos, Section("SetupFull").find("Kept one")) << before;
            const std::string file = c.m_throughLink ? link : ini;
            setenv("ODBCINI", file.c_str(), 1);
            const std::string output =
                RunSetupChildren({{c.m_request, attributes}}, (0 == c.m_room) ? before.size() / 2 : before.size() + c.m_room,
                                 false);
            setenv("ODBCINI", suiteIni.c_str(), 1);
            EXPECT_NE(std::string::npos, output.find("result 0")) << output;
            EXPECT_NE(std::string::npos, output.find("error 11 [Drovo][Corvalyn] (10709) The data source SetupFull "
                                                     "cannot be saved: " +
                                                     file + " cannot be written (" + c.m_reason))
                << output;
            EXPECT_EQ(before, OdbcIni());
            EXPECT_TRUE(std::filesystem::is_symlink(link));
            for (const auto& entry : std::filesystem::directory_iterator(s_folder))
            {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(!name.starts_with("odbc.ini.") || ("odbc.ini.lock" == name)) << name;
            }
        }
        // Still there, and the data source still signs in.
        const std::string output = Query("SetupFull");
        EXPECT_NE(std::string::npos, output.find("Grace Hopper")) << output;
    }

    // A real full file system, which only root can mount.
    TEST_F(SetupEndToEndTest, ASaveOnAFullTmpfsFailsAndLeavesOdbcIniAsItWas)
    {
        if (0 != ::geteuid())
        {
            GTEST_SKIP() << "no file system is filled: mounting a small tmpfs needs root (the file-size limit of "
                            "ASaveOnAFullFileSystemFailsWithTheFileAndTheReasonAndLeavesOdbcIniAsItWas stands in)";
        }
        const std::string mount = s_folder + "/full-tmpfs";
        std::filesystem::create_directories(mount);
        const std::string mounted = RunShell("mount -t tmpfs -o size=64k,mode=0755 drovo-full '" + mount + "' 2>&1 && echo mounted");
        if (std::string::npos == mounted.find("mounted"))
        {
            GTEST_SKIP() << "no tmpfs can be mounted here: " << mounted;
        }
        const std::string ini = mount + "/odbc.ini";
        const std::string filler = mount + "/filler";
        const std::string suiteIni = std::getenv("ODBCINI");
        struct Case
        {
            const char* m_name;
            // Bytes of the filler given back after the file system is filled: room for the copy only, or none.
            bool m_roomForTheCopy;
            const char* m_reason;
        };
        const Case cases[] = {
            {"room for the copy only", true, "No space left on device"},
            {"no room at all", false, "No space left on device"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            std::filesystem::remove(filler);
            // An entry to replace, the file just short of a whole page, so that the new entry needs one more.
            std::string content = "[SetupTmpfs]\nDriver=" + std::string(DrovoTest::CORVALYN_DRIVER_NAME) + "\nDescription=Kept one\n";
            // In lines unixODBC reads back whole (it cuts a line at 999 bytes).
            content += "[SetupPadding]\n";
            for (int line = 0; content.size() < 3100; ++line)
            {
                content += "Padding" + std::to_string(line) + "=" + std::string(800, 'p') + "\n";
            }
            content += "Last=" + std::string(4000 - content.size() - 6, 'p') + "\n";
            std::ofstream(ini, std::ios::binary) << content;
            RunShell("dd if=/dev/zero of='" + filler + "' bs=4096 2>/dev/null; true");
            if (c.m_roomForTheCopy)
            {
                std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 4096);
            }
            setenv("ODBCINI", ini.c_str(), 1);
            const BOOL saved = Config(ODBC_ADD_DSN, AttributeList("SetupTmpfs", "Description=The new one;"));
            const auto [code, message] = InstallerErrorWith(ini);
            setenv("ODBCINI", suiteIni.c_str(), 1);
            EXPECT_FALSE(saved);
            EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
            EXPECT_NE(std::string::npos, message.find("The data source SetupTmpfs cannot be saved: " + ini +
                                                      " cannot be written (" + c.m_reason))
                << message;
            std::ifstream stream(ini, std::ios::binary);
            EXPECT_EQ(content, std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()));
        }
        RunShell("umount '" + mount + "'");
    }

    // Before: four processes adding one data source each to one odbc.ini all answered TRUE, and the
    // file ended with one to three of them and without an entry it held before (15 of 15 trials).
    TEST_F(SetupEndToEndTest, FourProcessesSavingAtOnceKeepEveryEntryAndTheOlderOnes)
    {
        ASSERT_TRUE(Config(ODBC_ADD_DSN, AttributeList("SetupRaceOlder", "Description=Older one;")))
            << InstallerError().second;
        std::vector<std::string> expected = {"SetupRaceOlder"};
        for (int trial = 0; trial < 20; ++trial)
        {
            SCOPED_TRACE(trial);
            std::vector<std::pair<int, std::string>> requests;
            for (int process = 0; process < 4; ++process)
            {
                const std::string name = "SetupRace" + std::to_string(trial) + "_" + std::to_string(process);
                requests.emplace_back(process % 2 ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN,
                                      AttributeFile(name, Pairs({"DSN=" + name, "Catalog=demo-project"})));
                expected.push_back(name);
            }
            const std::string output = RunSetupChildren(requests, 0, true);
            EXPECT_EQ(4, [&output]
                      {
                          int count = 0;
                          for (std::size_t at = output.find("result 1"); std::string::npos != at;
                               at = output.find("result 1", at + 1))
                          {
                              ++count;
                          }
                          return count;
                      }())
                << output;
            for (const std::string& name : expected)
            {
                EXPECT_NE(std::string::npos, Section(name).find("Driver=" + std::string(DrovoTest::CORVALYN_DRIVER_NAME)))
                    << name << "\n" << OdbcIni();
            }
            if (HasFailure())
            {
                break;
            }
        }
    }

    // Before: two threads of one process adding a data source each: 2 to 4 of 20 answered "General
    // installer error", and an entry went missing.
    // unixODBC's SQLConfigDataSource is not safe on two threads at once itself (it sets libltdl's
    // search path without a lock): the threads call the driver's setup entry as it does.
    TEST_F(SetupEndToEndTest, TwoThreadsSavingAtOnceKeepBothEntries)
    {
        void* library = ::dlopen(DROVO_CORVALYN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, library) << ::dlerror();
        using ConfigDsnFunction = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);
        const auto configDsn = reinterpret_cast<ConfigDsnFunction>(::dlsym(library, "ConfigDSN"));
        ASSERT_NE(nullptr, configDsn);
        std::vector<std::string> expected;
        for (int trial = 0; trial < 20; ++trial)
        {
            SCOPED_TRACE(trial);
            std::barrier start(2);
            BOOL results[2] = {0, 0};
            std::string names[2];
            std::vector<std::thread> threads;
            for (int thread = 0; thread < 2; ++thread)
            {
                names[thread] = "SetupThread" + std::to_string(trial) + "_" + std::to_string(thread);
                expected.push_back(names[thread]);
                threads.emplace_back(
                    [&, thread]
                    {
                        const std::string attributes =
                            Pairs({"DSN=" + names[thread], "Catalog=demo-project"});
                        start.arrive_and_wait();
                        results[thread] = configDsn(nullptr, ODBC_ADD_DSN, DrovoTest::CORVALYN_DRIVER_NAME,
                                                    attributes.c_str());
                    });
            }
            for (std::thread& thread : threads)
            {
                thread.join();
            }
            EXPECT_TRUE(results[0]) << InstallerError().second;
            EXPECT_TRUE(results[1]) << InstallerError().second;
            for (const std::string& name : expected)
            {
                EXPECT_FALSE(Section(name).empty()) << name << "\n" << OdbcIni();
            }
            if (HasFailure())
            {
                break;
            }
        }
        ::dlclose(library);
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
