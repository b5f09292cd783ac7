// The suite of the end-to-end masking tests (the LogMasking*EndToEndTest files): secrets in logs, as
// an application behind a proxy meets them. Every secret kind a connection holds or sends
// (ProxyPwd, the environment proxy's password, ClientSecret, RefreshToken, the subject token, the
// key's pass phrase and text, the access token, a ProxyHost written with user information), given
// by the connection string, by odbc.ini or by the environment, must reach no log in any form: the
// connection's log at its LogLevel, the driver-wide log, the developer trace (TR4CE 3), gRPC's own
// trace at every GRPC_TRACE that dumps what it sends, and standard error. The trace and gRPC's
// trace are read once per process, so each setting of the environment runs its connects in a
// pyodbc child process of its own; the emulator and the CONNECT proxy stay in the test process. A
// lower LogLevel writes a subset of the lines of a higher one.
#ifndef DROVO_TESTS_CORVALYNLIBRARY_LOGMASKINGSUITE_H
#define DROVO_TESTS_CORVALYNLIBRARY_LOGMASKINGSUITE_H

#include "CorvalynLibrary/EmulatorSuite.h"
#include "Emulator/Wire.h"
#include "TestSupport/ConnectProxy.h"
#include "TestSupport/EscapeForms.h"
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/OdbcDiagnostics.h"
#include "TestSupport/SecretSearch.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace DrovoTest::LogMasking
{
    using Drovo::Emulator::Route;
    using DrovoTest::ConnectProxy;
    using DrovoTest::LeakedForm;

    // A host name that nothing on this machine resolves but the test's proxy: the storage read
    // road of a large result must go through the proxy.
    inline constexpr const char* MASKING_PROXY_ONLY_HOST = "storage.masking-proxy.test";
    inline constexpr const char* MASKING_LARGE_RESULT = "RowsFetchedPerBlock=1;";
    inline constexpr const char* MASKING_FOUR_ROWS = "SELECT * FROM `demo-project.bench.rows_4`";
    inline constexpr const char* MASKING_PROXY_PASSWORD = "Pr0xyPw/Secret#9";
    inline constexpr const char* MASKING_ENV_PASSWORD = "EnvPw%Secret5";
    inline constexpr const char* MASKING_KEY_PASSWORD = "P12Pass!Secret7";

    // The child: connects with each line of the file, reads the query's rows when one is given,
    // and prints what happened (the diagnostics included: they are searched too).
    inline constexpr const char* MASKING_CHILD_SCRIPT = R"(import sys, pyodbc
query = sys.argv[2] if len(sys.argv) > 2 else ''
for text in open(sys.argv[1]).read().split('\n'):
    if not text:
        continue
    try:
        connection = pyodbc.connect(text, autocommit=True)
        rows = 0
        if query:
            cursor = connection.cursor()
            cursor.execute(query)
            rows = len(cursor.fetchall())
        connection.close()
        print('connected rows=%d' % rows)
    except Exception as error:
        print('failed %s' % error)
)";

    // Where a text holds in_secret, shown with some context, for the failure message.
    inline std::string MaskingContext(const std::string& in_text, const std::string& in_secret)
    {
        const std::size_t at = in_text.find(in_secret);
        if (std::string::npos == at)
        {
            return "";
        }
        const std::size_t from = (at > 300) ? at - 300 : 0;
        return in_text.substr(from, 400);
    }

    // One child process: its environment and its connects.
    struct MaskingRun
    {
        std::string m_name;
        int m_driverLogLevel = 0; // the driver-wide log ("[Driver]" of the configuration file)
        std::string m_grpcTrace;  // GRPC_TRACE, "" for none
        std::string m_environmentProxy; // HTTPS_PROXY, "" for none
        std::vector<std::string> m_connections;
        std::string m_query;
        // What the connects print: every connect connected ("connected rows=4"), or failed.
        bool m_connects = true;
        // Lines the logs must hold, so that a log that stayed empty does not pass.
        std::vector<std::string> m_loggedTexts;
    };

    class LogMaskingEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite("", "", DROVO_CORVALYN_LIBRARY, {MASKING_PROXY_ONLY_HOST});
            std::ofstream(s_folder + "/masking-child.py") << MASKING_CHILD_SCRIPT;
        }

        void SetUp() override
        {
            ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Pyodbc));
            Service().ClearFaults();
            Service().ClearJournal();
            Service().SetReadBlockRows(1);
            m_proxy = std::make_unique<ConnectProxy>(std::vector<std::string>{MASKING_PROXY_ONLY_HOST});
        }

        void TearDown() override { m_proxy.reset(); }

        // The service-account connection with its storage read endpoint named by the proxy-only
        // host, and in_extra.
        static std::string ProxiedServiceAccount(const std::string& in_extra)
        {
            return ReadThroughProxyOnly(ServiceAccountConnection(std::string(MASKING_LARGE_RESULT) + in_extra));
        }

        // in_connection with its storage read endpoint named by the proxy-only host.
        static std::string ReadThroughProxyOnly(std::string connection)
        {
            const std::string local = "READ_API=localhost:";
            const std::size_t at = connection.find(local);
            EXPECT_NE(std::string::npos, at) << connection;
            if (std::string::npos != at)
            {
                connection.replace(at, local.size(), std::string("READ_API=") + MASKING_PROXY_ONLY_HOST + ":");
            }
            return connection;
        }

        // "DSN=<in_name>;" after registering a data source with the settings of in_text.
        static std::string MaskingDataSource(const std::string& in_name, const std::string& in_text)
        {
            return DrovoTest::RegisterDataSource(s_folder, in_name, DrovoTest::CORVALYN_DRIVER_NAME, in_text);
        }

        // Runs the child with its environment; returns what it printed on standard output and
        // standard error, and each log file it left by name.
        std::pair<std::string, std::map<std::string, std::string>> RunApart(const MaskingRun& in_run,
                                                                             const std::string& in_logs)
        {
            DrovoTest::RunShell("rm -rf '" + in_logs + "' && mkdir -p '" + in_logs + "'");
            const std::string settings = in_logs + "/driver.ini";
            std::ofstream(settings) << "[Driver]\nLogLevel=" << in_run.m_driverLogLevel << "\nLogPath=" << in_logs
                                    << "\n";
            const std::string list = in_logs + ".connections";
            {
                std::ofstream file(list);
                for (const std::string& connection : in_run.m_connections)
                {
                    file << connection << "\n";
                }
            }
            std::string environment = "env -u https_proxy -u HTTPS_PROXY -u ALL_PROXY -u all_proxy -u http_proxy "
                                      "-u HTTP_PROXY -u NO_PROXY -u no_proxy -u GRPC_TRACE ";
            environment += "OMBRIXCORVALYNODBCINI='" + settings + "' TR4CE='3:" + in_logs + "/trace' ";
            if (!in_run.m_grpcTrace.empty())
            {
                environment += "GRPC_TRACE=" + in_run.m_grpcTrace + " GRPC_VERBOSITY=DEBUG ";
            }
            if (!in_run.m_environmentProxy.empty())
            {
                environment += "HTTPS_PROXY='" + in_run.m_environmentProxy + "' ";
            }
            const std::string output = DrovoTest::RunShell(
                DrovoTest::SanitizerPreload() + environment + "/usr/bin/python3 '" + s_folder +
                "/masking-child.py' '" + list + "' '" + in_run.m_query + "' 2>&1");
            std::map<std::string, std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(in_logs))
            {
                if (".log" == entry.path().extension())
                {
                    std::ifstream file(entry.path());
                    files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(file),
                                                                   std::istreambuf_iterator<char>());
                }
            }
            DrovoTest::RunShell("rm -rf '" + in_logs + "' '" + list + "'");
            return {output, files};
        }

        // RunApart, every log file joined after the output.
        std::string Run(const MaskingRun& in_run, const std::string& in_logs)
        {
            const auto [output, files] = RunApart(in_run, in_logs);
            std::string logs;
            for (const auto& [name, text] : files)
            {
                logs += text;
            }
            return "== output ==\n" + output + "\n== logs ==\n" + logs;
        }

        // The lines of the key's PEM text (64 base64 digits each) from the emulator's key file.
        static std::vector<std::string> PrivateKeyLines()
        {
            const std::string settings = s_emulator->ServiceAccountSettings();
            const std::size_t at = settings.find("KeyFilePath=") + std::strlen("KeyFilePath=");
            const std::string path = settings.substr(at, settings.find(';', at) - at);
            std::ifstream file(path);
            std::stringstream text;
            text << file.rdbuf();
            std::vector<std::string> lines;
            const std::string json = text.str();
            for (std::size_t start = json.find("\\n"); std::string::npos != start; start = json.find("\\n", start + 2))
            {
                const std::size_t end = json.find("\\n", start + 2);
                const std::string line = json.substr(start + 2, end - start - 2);
                if ((64 == line.size()) && (lines.size() < 4))
                {
                    lines.push_back(line);
                }
            }
            EXPECT_FALSE(lines.empty()) << "the key file holds no PEM lines: " << path;
            return lines;
        }

        std::unique_ptr<ConnectProxy> m_proxy;
    };

    struct SecretRow
    {
        std::string m_what;
        std::string m_secret;
    };

    // A secret of its own for row in_row: every four bytes of it hold the row's three letters, so
    // no run of it is another row's, and a leak is told against the row it came from. No letter
    // is a hexadecimal digit or a vowel: the addresses of a stack and the words of a line are no
    // leak.
    inline std::string SecretOfRow(std::size_t in_row)
    {
        static constexpr char LETTERS[] = "ghjklmnpqrstvwxz";
        const std::string tag{LETTERS[in_row % 16], LETTERS[(in_row / 16) % 16], LETTERS[(in_row / 256) % 16]};
        return tag + "Q" + tag + "Z" + tag + "J";
    }

    // One failure per row of which a run of four bytes stands in in_text.
    inline void ExpectNoRunOfAnySecret(const std::string& in_text, const std::vector<SecretRow>& in_rows)
    {
        const auto word = [](const char* in_bytes)
        {
            std::uint32_t value = 0;
            std::memcpy(&value, in_bytes, sizeof(value));
            return value;
        };
        std::map<std::uint32_t, std::size_t> runs;
        for (std::size_t i = 0; i < in_rows.size(); ++i)
        {
            for (std::size_t at = 0; at + 4 <= in_rows[i].m_secret.size(); ++at)
            {
                runs.emplace(word(in_rows[i].m_secret.data() + at), i);
            }
        }
        std::set<std::size_t> leaked;
        for (std::size_t at = 0; at + 4 <= in_text.size(); ++at)
        {
            const auto found = runs.find(word(in_text.data() + at));
            if ((runs.end() != found) && leaked.insert(found->second).second)
            {
                const std::size_t from = (at > 200) ? at - 200 : 0;
                ADD_FAILURE() << in_rows[found->second].m_what << ": \"" << in_text.substr(at, 4) << "\" of \""
                              << in_rows[found->second].m_secret << "\" is in a line:\n"
                              << in_text.substr(from, 400);
            }
        }
        if (!leaked.empty())
        {
            ADD_FAILURE() << leaked.size() << " of " << in_rows.size() << " secrets leaked";
        }
    }

    // How many times in_needle stands in in_text.
    inline std::size_t TimesWritten(const std::string& in_text, const std::string& in_needle)
    {
        std::size_t count = 0;
        for (std::size_t at = in_text.find(in_needle); std::string::npos != at; at = in_text.find(in_needle, at + 1))
        {
            ++count;
        }
        return count;
    }

    // Every name the driver takes a value for a secret under.
    inline constexpr const char* NEAR_MISS_SECRET_NAMES[] = {
        "ProxyPwd",        "ClientId",          "BYOID_SubjectToken",   "ClientSecret",       "KeyFile",
        "KeyFilePath",     "P12CustomPwd",      "RefreshToken",         "Auth_AccessToken",   "Auth_Client_ID",
        "Auth_Client_Secret", "Auth_RefreshToken", "AuthorizationUrl",  "Auth_BaseRedirectUri",
        "Auth_CompletedRedirectUri", "PWD",     "PASSWORD",             "ClientPrivateKeyPWD", "KerberosPassword"};
}

#endif
