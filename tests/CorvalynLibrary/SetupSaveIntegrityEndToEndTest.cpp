// A save of odbc.ini that the file system cuts short, or that other processes and threads make at the
// same time, loses no entry: the file stays as it was or holds every entry.
#include "CorvalynLibrary/SetupSuite.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
    using DrovoTest::RunShell;
    using DrovoTest::SetupEndToEndTest;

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
    // The first requests of a process, from two of its threads at once, for an account new to the
    // driver (no odbc.ini and no secret key yet), each adding a data source with secrets through the
    // setup entry as unixODBC's installer calls it: forty such pairs, each with an account's files of
    // its own, in a process of their own. Every request lands, each pair's odbc.ini holds both entries
    // with their secrets sealed with the one key the pair made, and they open at a connect. The
    // process ends without a sanitizer report: under ThreadSanitizer both threads' first calls wrote
    // and read the folder unixODBC finds for the system's files on its first use, together.
    TEST_F(SetupEndToEndTest, TwoThreadsFirstRequestsOfAProcessForANewAccountBothLand)
    {
        const std::string folder = s_folder + "/first-requests";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The service account's settings, with secrets (KeyFilePath is sealed), after each pair's name.
        const std::string list = AttributeList("Unnamed");
        std::ofstream(folder + "/attributes", std::ios::binary) << list.substr(list.find('\0') + 1);
        const std::string script = folder + "/pairs.py";
        std::ofstream(script)
            << "import ctypes, os, sys, threading\n"
               "library, folder, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
               "setup = ctypes.CDLL(library)\n"
               "setup.ConfigDSN.argtypes = [ctypes.c_void_p, ctypes.c_uint16, ctypes.c_char_p, ctypes.c_char_p]\n"
               "rest = open(folder + '/attributes', 'rb').read()\n"
               "refused = 0\n"
               "for pair in range(pairs):\n"
               "    home = '%s/pair%d' % (folder, pair)\n"
               "    os.makedirs(home)\n"
               "    os.environ['XDG_CONFIG_HOME'] = home + '/config'\n"
               "    os.environ['ODBCINI'] = home + '/odbc.ini'\n"
               "    start = threading.Barrier(2)\n"
               "    results = [0, 0]\n"
               "    def request(index):\n"
               "        name = ('DSN=Pair%d_%d' % (pair, index)).encode()\n"
               "        start.wait()\n"
               "        results[index] = setup.ConfigDSN(None, 1, b'"
            << DrovoTest::CORVALYN_DRIVER_NAME
            << "', name + b'\\0' + rest)\n"
               "    threads = [threading.Thread(target=request, args=(i,)) for i in range(2)]\n"
               "    [thread.start() for thread in threads]\n"
               "    [thread.join() for thread in threads]\n"
               "    refused += results.count(0)\n"
               "print('refused %d of %d' % (refused, 2 * pairs))\n";
        constexpr int pairs = 40;
        const std::string output = RunShell(DrovoTest::SanitizerPreload() + "/usr/bin/python3 '" + script + "' '" +
                                            DROVO_CORVALYN_LIBRARY + "' '" + folder + "' " + std::to_string(pairs) +
                                            " 2>&1; echo \"exit $?\"");
        EXPECT_NE(std::string::npos, output.find("refused 0 of " + std::to_string(2 * pairs) + "\nexit 0"))
            << output;
        for (int pair = 0; pair < pairs; ++pair)
        {
            const std::string home = folder + "/pair" + std::to_string(pair);
            const std::string text = DrovoTest::FileContentIfAny(home + "/odbc.ini").value_or("");
            for (int thread = 0; thread < 2; ++thread)
            {
                const std::string name = "[Pair" + std::to_string(pair) + "_" + std::to_string(thread) + "]\n";
                const std::size_t at = text.find(name);
                ASSERT_NE(std::string::npos, at) << name << text;
                const std::string entry = text.substr(at, text.find("\n[", at) - at);
                EXPECT_NE(std::string::npos, entry.find("\nKeyFilePath_Enc=")) << entry;
                EXPECT_EQ(std::string::npos, entry.find(KeyFile())) << entry;
            }
            EXPECT_EQ(32u, std::filesystem::file_size(home + "/config/drovo/secret.key"));
        }
        // The secrets of a pair open at a connect of each of its data sources.
        std::ofstream(folder + "/query.sql") << "SELECT name FROM `demo.customers` WHERE customer_id = 2\n";
        for (const char* name : {"Pair0_0", "Pair0_1"})
        {
            const std::string query =
                RunShell("ODBCINI='" + folder + "/pair0/odbc.ini' XDG_CONFIG_HOME='" + folder + "/pair0/config' " +
                         DrovoTest::SanitizerPreload() + "isql " + name + " -v -b -d'|' -c < '" + folder +
                         "/query.sql' 2>&1");
            EXPECT_NE(std::string::npos, query.find("Grace Hopper")) << name << "\n" << query;
        }
    }

    // Two processes of one account change one data source at once, each a setting of its own
    // (Catalog and DefaultDataset), a hundred times. Before: each request read the entry before its
    // turn at the save and wrote the whole entry back, over the other's change: both answered TRUE
    // and one change was gone in about one trial of ten. Now a save writes only what its request
    // changed, on the text it reads in its turn, and both changes land.
    TEST_F(SetupEndToEndTest, TwoProcessesChangingOneDataSourceAtOnceBothLand)
    {
        ASSERT_TRUE(Config(ODBC_ADD_DSN, Pairs({"DSN=SetupChangeRace", "Catalog=start", "DefaultDataset=start"})))
            << InstallerError().second;
        const std::string script = s_folder + "/change-race.py";
        // Each child loads the driver once and answers each "go" with one request; the parent lets both
        // go at once and, once both answered, reads the entry back.
        std::ofstream(script)
            << "import ctypes, os, sys\n"
               "library, ini, trials = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
               "keys = ['Catalog', 'DefaultDataset']\n"
               "pipes = []\n"
               "for child, key in enumerate(keys):\n"
               "    go_read, go_write = os.pipe()\n"
               "    done_read, done_write = os.pipe()\n"
               "    if os.fork() == 0:\n"
               "        driver = ctypes.CDLL(library)\n"
               "        for trial in range(trials):\n"
               "            if os.read(go_read, 1) != b'g':\n"
               "                os._exit(1)\n"
               "            pairs = b'DSN=SetupChangeRace\\0' + ('%s=v%d_%d' % (key, child, trial)).encode() + b'\\0\\0'\n"
               "            result = driver.ConfigDSN(None, 2, b'"
            << DrovoTest::CORVALYN_DRIVER_NAME
            << "', pairs)\n"
               "            os.write(done_write, b'1' if result else b'0')\n"
               "        os._exit(0)\n"
               "    pipes.append((go_write, done_read))\n"
               "def entry():\n"
               "    values, inside = {}, False\n"
               "    for line in open(ini, 'rb').read().decode('utf-8', 'replace').splitlines():\n"
               "        text = line.strip()\n"
               "        if text.startswith('['):\n"
               "            inside = text == '[SetupChangeRace]'\n"
               "        elif inside and '=' in text:\n"
               "            key, value = text.split('=', 1)\n"
               "            values.setdefault(key.strip(), value.strip())\n"
               "    return values\n"
               "for trial in range(trials):\n"
               "    for go, done in pipes:\n"
               "        os.write(go, b'g')\n"
               "    results = [os.read(done, 1) for go, done in pipes]\n"
               "    values = entry()\n"
               "    for child, key in enumerate(keys):\n"
               "        expected = 'v%d_%d' % (child, trial)\n"
               "        if results[child] == b'1' and values.get(key) != expected:\n"
               "            print('trial %d: %s is %s after a TRUE for %s' % (trial, key, values.get(key), expected))\n"
               "        if results[child] != b'1':\n"
               "            print('trial %d: the request for %s answered %s' % (trial, key, results[child]))\n"
               "for go, done in pipes:\n"
               "    os.close(go)\n"
               "for child in keys:\n"
               "    os.wait()\n"
               "print('trials done')\n";
        const std::string output = RunShell(DrovoTest::SanitizerPreload() + "/usr/bin/python3 '" + script + "' '" +
                                            DROVO_CORVALYN_LIBRARY + "' '" + s_folder + "/odbc.ini' 100 2>&1");
        EXPECT_NE(std::string::npos, output.find("trials done")) << output;
        EXPECT_EQ(std::string::npos, output.find("after a TRUE")) << output;
        // A refusal would name why; none is expected of two changes of two settings.
        EXPECT_EQ(std::string::npos, output.find("answered")) << output;
    }
}
