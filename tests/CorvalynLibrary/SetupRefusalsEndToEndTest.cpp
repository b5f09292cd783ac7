// What the setup refuses and how it says so: control characters, keys unixODBC would misread, lines
// too long to read back (given, or written by hand), entries written twice, and requests the file system or the account's rights turn down.
#include "CorvalynLibrary/SetupSuite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using DrovoTest::RunShell;
    using DrovoTest::SetupEndToEndTest;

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
        // A key is named as odbc.ini would hold it: without the blanks beside it.
        const Case cases[] = {
            {"narrow", false, "[Evil]=x", "[Evil]"},
            {"blanks around the equals sign, narrow", false, "[Evil] = x", "[Evil]"},
            {"blanks before the bracket, narrow", false, "  [Evil]=x", "[Evil]"},
            {"wide", true, "[Evil]=x", "[Evil]"},
            {"blanks around the equals sign, wide", true, "[Evil] = x", "[Evil]"},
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

    // A change of an entry holding a hand-written line longer than unixODBC reads whole wrote the line
    // back cut and answered TRUE; a change of an entry written twice dropped the later one's lines.
    // Now the first is refused naming the key, through both entries, the file kept; the second changes
    // the entry unixODBC reads and keeps the later one, and its removal is refused naming the lines.
    TEST_F(SetupEndToEndTest, AHandWrittenLongLineOrRepeatedEntryIsNamedOrKeptThroughBothEntries)
    {
        const std::string ini = s_folder + "/odbc.ini";
        // unixODBC keeps what it read for a while: a write of a file of its own makes it read afresh.
        const auto handWritten = [&ini](const std::string& in_text)
        {
            std::ofstream(ini, std::ios::app) << in_text;
            SQLWritePrivateProfileString("Scratch", "Key", "Value", (s_folder + "/setup-scratch.ini").c_str());
        };
        ASSERT_TRUE(Config(ODBC_ADD_DSN, Pairs({"DSN=SetupHandCut", "Catalog=demo-project"})))
            << InstallerError().second;
        // The entry is the file's last: the line is one of its keys, 1000 bytes long.
        handWritten("Note=" + std::string(995, 'n') + "\n");
        const std::string before = OdbcIni();
        for (const bool wide : {false, true})
        {
            SCOPED_TRACE(wide ? "SQLConfigDataSourceW" : "SQLConfigDataSource");
            const std::string attributes = Pairs({"DSN=SetupHandCut", "Catalog=ventes-été"});
            EXPECT_FALSE(wide ? ConfigWide(ODBC_CONFIG_DSN, attributes) : Config(ODBC_CONFIG_DSN, attributes));
            const auto [code, message] = InstallerErrorWith("(10726)");
            EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
            for (const char* named : {"the entry \"SetupHandCut\" holds the key \"Note\"", "1000 bytes", "999",
                                      "Shorten that line"})
            {
                EXPECT_NE(std::string::npos, message.find(named)) << message;
            }
            EXPECT_EQ(before, OdbcIni());
        }
        // A removal takes the entry whole, the line with it.
        ASSERT_TRUE(Config(ODBC_REMOVE_DSN, Pairs({"DSN=SetupHandCut"}))) << InstallerError().second;
        EXPECT_EQ("", Section("SetupHandCut")) << OdbcIni();

        ASSERT_TRUE(Config(ODBC_ADD_DSN, Pairs({"DSN=SetupTwice", "Catalog=demo-project"})))
            << InstallerError().second;
        const std::string later = "[SetupTwice]\nCatalog=later\nOnlyLater=kept\n";
        handWritten(later);
        ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=SetupTwice", "Catalog=ventes-été"})))
            << InstallerError().second;
        ASSERT_TRUE(ConfigWide(ODBC_CONFIG_DSN, Pairs({"DSN=SetupTwice", "Description=Zürich"})))
            << InstallerError().second;
        EXPECT_EQ("ventes-été", ReadBack("SetupTwice", "Catalog"));
        EXPECT_EQ("Zürich", ReadBack("SetupTwice", "Description"));
        const std::string twice = OdbcIni();
        EXPECT_TRUE(twice.ends_with("\n" + later)) << twice;
        EXPECT_FALSE(Config(ODBC_REMOVE_DSN, Pairs({"DSN=SetupTwice"})));
        const auto [code, message] = InstallerErrorWith("(10726)");
        EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
        EXPECT_NE(std::string::npos, message.find("the entry \"SetupTwice\" stands in it 2 times")) << message;
        EXPECT_EQ(twice, OdbcIni());
        // The person merges them; the removal then lands.
        std::ofstream(ini, std::ios::trunc) << twice.substr(0, twice.size() - later.size());
        SQLWritePrivateProfileString("Scratch", "Key", "Value", (s_folder + "/setup-scratch.ini").c_str());
        ASSERT_TRUE(Config(ODBC_REMOVE_DSN, Pairs({"DSN=SetupTwice"}))) << InstallerError().second;
        EXPECT_EQ("", Section("SetupTwice")) << OdbcIni();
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

    // unixODBC's profile read opens odbc.ini for appending: root's request through another account's
    // dangling link at the odbc.ini it names (its ~/.odbc.ini under root's sudo with that account's
    // HOME) made an empty file of root's where the link pointed. Every request is refused first.
    TEST_F(SetupEndToEndTest, APlantedDanglingLinkMakesNoFileWhereItPoints)
    {
        if (0 != ::geteuid())
        {
            GTEST_SKIP() << "another account's link needs root to make: an ordinary account's own link is followed";
        }
        const std::string home = s_folder + "/planted-home";
        const std::string etc = s_folder + "/planted-etc";
        RunShell("mkdir -p '" + home + "' '" + etc + "'");
        const std::string link = home + "/.odbc.ini";
        const std::string pointedAt = etc + "/nologin";
        ASSERT_EQ(0, ::symlink(pointedAt.c_str(), link.c_str()));
        ASSERT_EQ(0, ::lchown(link.c_str(), 65534, 65534));
        ASSERT_EQ(0, ::chown(home.c_str(), 65534, 65534));
        const std::string suiteIni = std::getenv("ODBCINI");
        setenv("ODBCINI", link.c_str(), 1);
        for (const WORD request : {WORD{ODBC_ADD_DSN}, WORD{ODBC_CONFIG_DSN}, WORD{ODBC_REMOVE_DSN}})
        {
            SCOPED_TRACE(request);
            const bool done = Config(request, Pairs({"DSN=SetupPlanted", "Catalog=p"}));
            // The message names four paths: longer than SQL_MAX_MESSAGE_LENGTH, read whole.
            DWORD code = 0;
            std::string message(4096, '\0');
            WORD length = 0;
            const RETCODE read = SQLInstallerError(1, &code, message.data(), static_cast<WORD>(message.size()), &length);
            EXPECT_TRUE(SQL_SUCCEEDED(read));
            message.resize(std::min<std::size_t>(length, message.size() - 1));
            EXPECT_EQ(static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED), code);
            EXPECT_FALSE(done);
            EXPECT_NE(std::string::npos, message.find(link)) << message;
            EXPECT_NE(std::string::npos, message.find("reached through the symbolic link " + link + " of")) << message;
            struct stat info = {};
            EXPECT_NE(0, ::lstat(pointedAt.c_str(), &info)) << pointedAt << " was made";
        }
        setenv("ODBCINI", suiteIni.c_str(), 1);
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
}
