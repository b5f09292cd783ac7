// The suite of the data-source setup as unixODBC's installer runs it (the Setup*EndToEndTest files):
// one emulator, the driver registered in the process's folder, and the installer requests, the
// odbc.ini reads and the child processes its cases share.
#ifndef DROVO_TESTS_CORVALYNLIBRARY_SETUPSUITE_H
#define DROVO_TESTS_CORVALYNLIBRARY_SETUPSUITE_H

#include "CorvalynLibrary/EmulatorSuite.h"

#include <odbcinstext.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace DrovoTest
{
    // The installer's first error of the last request: its code and message (0 and "" for none).
    inline std::pair<DWORD, std::string> LastInstallerError()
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

        static std::pair<DWORD, std::string> InstallerError() { return LastInstallerError(); }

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
    inline constexpr std::pair<const char*, const char*> SETUP_SECRET_VALUES[] = {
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
}

#endif
