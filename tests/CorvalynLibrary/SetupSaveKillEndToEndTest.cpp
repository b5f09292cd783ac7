// Saves and removals of data sources as applications make them (SQLConfigDataSource in a process
// of its own, with the default signal dispositions, SIGXFSZ included), killed at random moments,
// looked up by other processes while they run, under a file size limit, and on files unixODBC
// cannot read whole. Before, unixODBC rewrote odbc.ini in place once per key: a kill left it empty
// or cut, a lookup meanwhile found no entry, and a size limit killed the application mid-rewrite.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "CorvalynLibrary/SetupSuite.h"
#include "TestSupport/InstalledPackages.h"
#include "TestSupport/LockHolderProcess.h"
#include "TestSupport/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <odbcinstext.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    using DrovoTest::RunShell;

    // The two descriptions the saves alternate between, of different lengths.
    const std::string KILL_SHORT_DESCRIPTION = "short été";
    const std::string KILL_LONG_DESCRIPTION = "a longer description of the target, ünïcödé, " + std::string(120, 'L');

    // "key=value" pairs as an installer attribute list: each ended by a NUL, the list by another.
    std::string KillPairs(std::initializer_list<std::string> in_pairs)
    {
        std::string list;
        for (const std::string& pair : in_pairs)
        {
            list += pair + '\0';
        }
        return list + '\0';
    }

    // A saver child: SQLConfigDataSource in a loop (or once), one line per request: "s" for TRUE,
    // "f <installer message>" for FALSE.
    class SaverChild
    {
    public:
        SaverChild(const std::string& in_command)
        {
            int channel[2] = {-1, -1};
            int input[2] = {-1, -1};
            if ((0 != ::pipe(channel)) || (0 != ::pipe(input)))
            {
                return;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
            posix_spawn_file_actions_addclose(&actions, channel[0]);
            posix_spawn_file_actions_adddup2(&actions, input[0], 0);
            posix_spawn_file_actions_addclose(&actions, input[1]);
            const std::string command = "exec " + in_command;
            const char* arguments[] = {"/bin/sh", "-c", command.c_str(), nullptr};
            if (0 != posix_spawn(&m_pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(arguments), environ))
            {
                m_pid = -1;
            }
            posix_spawn_file_actions_destroy(&actions);
            ::close(channel[1]);
            ::close(input[0]);
            m_out = channel[0];
            m_in = input[1];
        }

        // Writes a line to the child's standard input.
        void Send(const std::string& in_line)
        {
            const std::string line = in_line + "\n";
            static_cast<void>(::write(m_in, line.data(), line.size()));
        }

        ~SaverChild()
        {
            Kill();
            if (m_out >= 0)
            {
                ::close(m_out);
            }
            if (m_in >= 0)
            {
                ::close(m_in);
            }
        }

        SaverChild(const SaverChild&) = delete;
        SaverChild& operator=(const SaverChild&) = delete;

        bool Started() const { return m_pid > 0; }

        // The next line the child writes; "" once it ended. Blocks until then: the child's own state.
        std::string NextLine()
        {
            for (;;)
            {
                const std::size_t feed = m_buffer.find('\n');
                if (std::string::npos != feed)
                {
                    const std::string line = m_buffer.substr(0, feed);
                    m_buffer.erase(0, feed + 1);
                    return line;
                }
                char chunk[512];
                const ssize_t count = ::read(m_out, chunk, sizeof(chunk));
                if (count <= 0)
                {
                    return std::string();
                }
                m_buffer.append(chunk, static_cast<std::size_t>(count));
            }
        }

        // SIGKILL and the child's end.
        void Kill()
        {
            if (m_pid > 0)
            {
                ::kill(m_pid, SIGKILL);
                Wait();
            }
        }

        // How the child ended (waitpid's status).
        int Wait()
        {
            if (m_pid > 0)
            {
                ::waitpid(m_pid, &m_status, 0);
                m_pid = -1;
            }
            return m_status;
        }

    private:
        pid_t m_pid = -1;
        int m_out = -1;
        int m_in = -1;
        int m_status = 0;
        std::string m_buffer;
    };

    class SetupSaveKillEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            StartSuite();
            setenv("XDG_CONFIG_HOME", (s_folder + "/config").c_str(), 1);
            setenv("OMBRIXCORVALYNODBCINI", (s_folder + "/corvalyn.ini").c_str(), 1);
            std::ofstream(s_folder + "/saver.py")
                << "import ctypes, os, resource, signal, sys\n"
                   "driver, stop, limit, once = sys.argv[1].encode(), sys.argv[2], int(sys.argv[3]), sys.argv[4] == "
                   "'1'\n"
                   "requests = [(int(r), open(f, 'rb').read()) for r, f in zip(sys.argv[5::2], sys.argv[6::2])]\n"
                   "# As applications have it: Python itself ignores SIGXFSZ.\n"
                   "signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n"
                   "if limit:\n"
                   "    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))\n"
                   "installer = ctypes.CDLL('libodbcinst.so.2')\n"
                   "def cycle(order):\n"
                   "    for request, text in order:\n"
                   "        if installer.SQLConfigDataSource(None, request, driver, text):\n"
                   "            os.write(1, b's\\n')\n"
                   "        else:\n"
                   "            code, length = ctypes.c_uint32(), ctypes.c_uint16()\n"
                   "            message = ctypes.create_string_buffer(2048)\n"
                   "            installer.SQLInstallerError(1, ctypes.byref(code), message, 2048, "
                   "ctypes.byref(length))\n"
                   "            os.write(1, b'f ' + message.value.replace(b'\\n', b' ') + b'\\n')\n"
                   "if os.environ.get('DROVO_SAVER_SERVE') == '1':\n"
                   "    # One process loads the driver once; each 'go' forks a child that saves until killed.\n"
                   "    cycle(requests)\n"
                   "    os.write(1, b'ready\\n')\n"
                   "    while True:\n"
                   "        words = sys.stdin.readline().split()\n"
                   "        if len(words) != 2 or words[0] != 'go':\n"
                   "            break\n"
                   "        first = int(words[1]) % len(requests)\n"
                   "        pid = os.fork()\n"
                   "        if pid == 0:\n"
                   "            while True:\n"
                   "                cycle(requests[first:] + requests[:first])\n"
                   "        os.write(1, b'pid %d\\n' % pid)\n"
                   "        os.waitpid(pid, 0)\n"
                   "        os.write(1, b'ended\\n')\n"
                   "    sys.exit(0)\n"
                   "while True:\n"
                   "    cycle(requests)\n"
                   "    if once or os.path.exists(stop):\n"
                   "        break\n";
            // The window's OK: the view presses it once the dialog is on screen.
            std::ofstream(s_folder + "/window-saver.py")
                << "import ctypes, os, signal, sys\n"
                   "driver, view, request, attributes = sys.argv[1].encode(), sys.argv[2], int(sys.argv[3]), "
                   "sys.argv[4]\n"
                   "script = sys.argv[5].encode() if len(sys.argv) > 5 else b'press 1\\n'\n"
                   "signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n"
                   "text = open(attributes, 'rb').read()\n"
                   "installer = ctypes.CDLL('libodbcinst.so.2')\n"
                   "ctypes.CDLL(view).KevraSetupViewScript(script)\n"
                   "window = ctypes.c_int(0)\n"
                   "os.write(1, b'r\\n')\n"
                   "if installer.SQLConfigDataSource(ctypes.byref(window), request, driver, text):\n"
                   "    os.write(1, b's\\n')\n"
                   "else:\n"
                   "    os.write(1, b'f\\n')\n";
        }

        // Each case starts where no earlier one left anything beside odbc.ini or the driver-wide
        // file (a failed case's leftovers are its own failure, not the next case's).
        void SetUp() override
        {
            CorvalynEmulatorSuite::SetUp();
            for (const std::string& name : LeftBeside())
            {
                std::filesystem::remove_all(s_folder + "/" + name);
            }
        }

        static std::string OdbcIniPath() { return s_folder + "/odbc.ini"; }

        // The temporary folder of the savers: a save leaves nothing there, killed or not.
        static std::string KillTemporaryFolder()
        {
            const std::string folder = s_folder + "/tmp";
            std::filesystem::create_directories(folder);
            return folder;
        }

        static std::string ReadKillFile(const std::string& in_path)
        {
            std::ifstream stream(in_path, std::ios::binary);
            std::stringstream content;
            content << stream.rdbuf();
            return content.str();
        }

        // An entry no request touches, as a person wrote it: comments, spacing, CRLF on some.
        static std::string UntouchedEntry(int in_number)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "E%03d", in_number);
            const std::string end = (0 == in_number % 3) ? "\r\n" : "\n";
            return "; entry " + std::to_string(in_number) + end + "[" + name + "]" + end +
                   "Driver = " + DrovoTest::CORVALYN_DRIVER_NAME + end + "Catalog=project-" + name + end +
                   "Description =  Grüße " + std::to_string(in_number) + end + "Flag" + end + end;
        }

        // A file of in_entries untouched entries with the target among them.
        static std::vector<std::string> WriteEntries(int in_entries)
        {
            std::vector<std::string> untouched;
            std::string content;
            for (int number = 0; number < in_entries; ++number)
            {
                untouched.push_back(UntouchedEntry(number));
                content += untouched.back();
                if (number == in_entries / 2)
                {
                    content += std::string("[Target]\nDriver=") + DrovoTest::CORVALYN_DRIVER_NAME +
                               "\nCatalog=p\nDescription=" + KILL_SHORT_DESCRIPTION + "\n\n";
                }
            }
            std::ofstream(OdbcIniPath(), std::ios::binary | std::ios::trunc) << content;
            return untouched;
        }

        static std::string KillAttributeFile(const std::string& in_name, const std::string& in_description)
        {
            const std::string file = s_folder + "/" + in_name + ".attributes";
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                << KillPairs({"DSN=Target", "Catalog=p", "Description=" + in_description});
            return file;
        }

        // The saver's command: in_requests ("request attribute-file" pairs) in a loop until the stop
        // file exists, or once.
        static std::string SaverCommand(const std::string& in_requests, bool in_once, std::size_t in_limit = 0)
        {
            return "env TMPDIR='" + KillTemporaryFolder() + "' " + DrovoTest::SanitizerPreload() + "/usr/bin/python3 '" +
                   s_folder + "/saver.py' '" +
                   DrovoTest::CORVALYN_DRIVER_NAME + "' '" + s_folder + "/stop' " + std::to_string(in_limit) +
                   (in_once ? " 1 " : " 0 ") + in_requests;
        }

        // The cycle of requests on the target: changes between the two descriptions, a removal and
        // an add; in_first rotates where a child starts.
        static std::string KillCycle(int in_first)
        {
            const std::string shortFile = KillAttributeFile("short", KILL_SHORT_DESCRIPTION);
            const std::string longFile = KillAttributeFile("long", KILL_LONG_DESCRIPTION);
            const std::string removal = s_folder + "/remove.attributes";
            std::ofstream(removal, std::ios::binary | std::ios::trunc) << KillPairs({"DSN=Target"});
            const std::vector<std::string> steps = {"2 '" + longFile + "'", "2 '" + shortFile + "'",
                                                    "3 '" + removal + "'", "1 '" + longFile + "'"};
            std::string cycle;
            for (std::size_t i = 0; i < steps.size(); ++i)
            {
                cycle += steps[(i + static_cast<std::size_t>(in_first)) % steps.size()] + " ";
            }
            return cycle;
        }

        // What is wrong with odbc.ini after a kill ("" when nothing): it must hold every untouched
        // entry byte for byte, and the target at most once, whole, with one of its descriptions.
        static std::string KillDamage(const std::vector<std::string>& in_untouched)
        {
            const std::string content = ReadKillFile(OdbcIniPath());
            if (content.empty())
            {
                return "odbc.ini is empty or missing";
            }
            if (!content.ends_with('\n'))
            {
                return "odbc.ini is cut: " + content.substr(content.size() - std::min<std::size_t>(content.size(), 60));
            }
            for (const std::string& entry : in_untouched)
            {
                if (std::string::npos == content.find(entry))
                {
                    return "an untouched entry is missing or changed: " + entry.substr(0, 30);
                }
            }
            // The target's lines end as the file's first line does: read without carriage returns.
            std::string lines = content;
            std::erase(lines, '\r');
            const std::size_t target = lines.find("[Target]");
            if (std::string::npos == target)
            {
                return std::string();
            }
            if (std::string::npos != lines.find("[Target]", target + 1))
            {
                return "the target stands twice";
            }
            std::size_t end = lines.find("\n\n", target);
            end = (std::string::npos == end) ? lines.size() : end + 1;
            const std::string block = lines.substr(target, end - target);
            const bool shortOne = std::string::npos != block.find("\nDescription=" + KILL_SHORT_DESCRIPTION + "\n");
            const bool longOne = std::string::npos != block.find("\nDescription=" + KILL_LONG_DESCRIPTION + "\n");
            if ((shortOne == longOne) || (std::string::npos == block.find("\nCatalog=p\n")))
            {
                return "the target is half-written: " + block;
            }
            return std::string();
        }

        // What saves left: beside odbc.ini or the driver-wide settings file (corvalyn.ini), with a
        // name that starts as theirs (their lock files, anything a killed save left), and in the
        // savers' temporary folder.
        static std::vector<std::string> LeftBeside()
        {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(s_folder))
            {
                const std::string name = entry.path().filename().string();
                for (const char* file : {"odbc.ini", "corvalyn.ini"})
                {
                    if (name.starts_with(file) && (file != name))
                    {
                        names.push_back(name);
                    }
                }
            }
            for (const auto& entry : std::filesystem::directory_iterator(KillTemporaryFolder()))
            {
                names.push_back("tmp/" + entry.path().filename().string());
            }
            return names;
        }
    };

    // At least a hundred kills at random moments of silent changes, removals and adds, in a file of
    // 20 entries and one of 120: no file empty, cut or missing an untouched entry; what a killed
    // save left beside the file is gone after the next whole save. The schedule is seeded
    // (DROVO_KILL_SEED to replay one) and printed with every failure.
    TEST_F(SetupSaveKillEndToEndTest, SavesKilledAtRandomMomentsLeaveOdbcIniWhole)
    {
        const char* given = std::getenv("DROVO_KILL_SEED");
        const unsigned seed = (nullptr != given) ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                                 : static_cast<unsigned>(std::random_device()());
        SCOPED_TRACE("DROVO_KILL_SEED=" + std::to_string(seed));
        std::mt19937 random(seed);
        int kills = 0;
        int staged = 0;
        for (const int entries : {20, 120})
        {
            SCOPED_TRACE(std::to_string(entries) + " entries");
            const std::vector<std::string> untouched = WriteEntries(entries);
            // One process loads the driver and forks a saver for each kill: a fresh application per
            // kill without loading the driver each time.
            SaverChild server("env DROVO_SAVER_SERVE=1 " + SaverCommand(KillCycle(0), false));
            ASSERT_TRUE(server.Started());
            for (std::string line = server.NextLine(); "ready" != line; line = server.NextLine())
            {
                ASSERT_EQ("s", line);
            }
            // Starts a saver, whose first request is under way: its pid.
            const auto startSaver = [&server](int in_first) -> pid_t
            {
                server.Send("go " + std::to_string(in_first));
                for (std::string line = server.NextLine(); !line.empty(); line = server.NextLine())
                {
                    if (line.starts_with("pid "))
                    {
                        return static_cast<pid_t>(std::stol(line.substr(4)));
                    }
                    if ("s" != line)
                    {
                        ADD_FAILURE() << "the saver said: " << line;
                    }
                }
                return -1;
            };
            const auto endSaver = [&server](pid_t in_pid)
            {
                ::kill(in_pid, SIGKILL);
                for (std::string line = server.NextLine(); ("ended" != line) && !line.empty(); line = server.NextLine())
                {
                }
            };
            // How long a request takes here: the kills fall within the next two.
            std::chrono::microseconds request{0};
            {
                const pid_t calibration = startSaver(0);
                ASSERT_GT(calibration, 0);
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < 4; ++i)
                {
                    ASSERT_EQ("s", server.NextLine());
                }
                request =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 4;
                endSaver(calibration);
            }
            ASSERT_EQ("", KillDamage(untouched));
            // More kills in the small file, whose requests are quicker.
            const int rounds = (20 == entries) ? 60 : 45;
            for (int round = 0; round < rounds; ++round)
            {
                const auto delay = std::chrono::microseconds(
                    std::uniform_int_distribution<long>(0, 2 * std::max<long>(request.count(), 1000))(random));
                SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(delay.count()) +
                             " µs after its saver started");
                // Each saver starts its cycle at another request: the kills fall in each kind.
                const pid_t saver = startSaver(round);
                ASSERT_GT(saver, 0);
                // The random moment of the kill (no waiting for anything: any moment is one to try).
                std::this_thread::sleep_for(delay);
                endSaver(saver);
                ++kills;
                // Something beside the file: this kill fell between a staged file's name and its rename,
                // or while the save held its turn (its lock file).
                staged += LeftBeside().empty() ? 0 : 1;
                const std::string damage = KillDamage(untouched);
                ASSERT_EQ("", damage) << ReadKillFile(OdbcIniPath());
            }
            server.Send("stop");
            EXPECT_TRUE(WIFEXITED(server.Wait()));
            std::printf("[          ] %d entries: a request takes %ld µs here\n", entries,
                        static_cast<long>(request.count()));
            // One whole save after the last kill settles what the kills left beside the file.
            SaverChild last(SaverCommand(KillCycle(0), true));
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_EQ("s", last.NextLine());
            }
            EXPECT_TRUE(WIFEXITED(last.Wait()));
            EXPECT_EQ("", KillDamage(untouched));
            EXPECT_EQ(std::vector<std::string>{}, LeftBeside());
        }
        EXPECT_GE(kills, 100);
        std::printf("[          ] %d kills, %d of them left something beside the file until the next save\n", kills,
                    staged);
    }

    // The window's OK killed at random moments around its save (the view presses OK as soon as the
    // dialog is on screen): odbc.ini whole every time. Each round starts a dialog, which takes far
    // longer than the save, so these rounds are fewer than the silent ones.
    TEST_F(SetupSaveKillEndToEndTest, TheWindowsOkKilledAtRandomMomentsLeavesOdbcIniWhole)
    {
        ASSERT_EQ("", DrovoTest::MissingPackage(DrovoTest::Package::Xvfb));
        const DrovoTest::XvfbDisplay display;
        ASSERT_TRUE(display.Available()) << "Xvfb did not start: the window cannot be tested";
        const char* given = std::getenv("DROVO_KILL_SEED");
        const unsigned seed = (nullptr != given) ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                                 : static_cast<unsigned>(std::random_device()());
        SCOPED_TRACE("DROVO_KILL_SEED=" + std::to_string(seed));
        std::mt19937 random(seed);
        const std::vector<std::string> untouched = WriteEntries(20);
        const std::string keyFile = s_emulator->Service().Settings().serviceAccountKeyFile.string();
        std::string list =
            "DSN=Target;Catalog=p;OAuthMechanism=0;Email=" + s_emulator->Service().Settings().serviceAccountEmail +
            ";KeyFilePath=" + keyFile + ";";
        std::vector<std::string> pairs;
        for (const std::string& description : {KILL_SHORT_DESCRIPTION, KILL_LONG_DESCRIPTION})
        {
            std::string attributes;
            std::istringstream settings(
                DrovoTest::OdbcIniLines(s_emulator->EndpointSettings() + list + "Description=" + description + ";"));
            for (std::string line; std::getline(settings, line);)
            {
                const std::size_t separator = line.find(" = ");
                attributes += line.substr(0, separator) + "=" + line.substr(separator + 3) + '\0';
            }
            const std::string file = s_folder + "/window-" + std::to_string(pairs.size()) + ".attributes";
            std::ofstream(file, std::ios::binary | std::ios::trunc) << attributes + '\0';
            pairs.push_back(file);
        }
        // Each request changes the number of log files in the Logging Options too, so that its save
        // writes the driver-wide file as well as odbc.ini.
        const auto command = [&pairs](std::size_t in_which, int in_logFiles)
        {
            return "env TMPDIR='" + KillTemporaryFolder() + "' " + DrovoTest::SanitizerPreload() + "/usr/bin/python3 '" +
                   s_folder + "/window-saver.py' '" + DrovoTest::CORVALYN_DRIVER_NAME + "' '" + DROVO_CORVALYN_VIEW +
                   "' 2 '" + pairs[in_which] + "' '" + "press 1004\ntext 8012 " + std::to_string(in_logFiles) +
                   "\npress 1\npress 1\n'";
        };
        // How long a whole request takes, the dialog's start included, from the child's start of it;
        // the save is its last part.
        std::chrono::microseconds shortest = std::chrono::hours(1);
        std::chrono::microseconds longest{0};
        for (std::size_t i = 0; i < 3; ++i)
        {
            SaverChild calibration(command(i % 2, 40 + static_cast<int>(i)));
            ASSERT_EQ("r", calibration.NextLine());
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ("s", calibration.NextLine());
            const auto whole =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            shortest = std::min(shortest, whole);
            longest = std::max(longest, whole);
            calibration.Wait();
        }
        ASSERT_EQ("", KillDamage(untouched));
        // From a little before the quickest OK's save to the slowest request's end.
        const long from = std::max<long>(0, shortest.count() - 400000);
        const long to = longest.count() + 100000;
        constexpr int WINDOW_ROUNDS = 10;
        int landed = 0;
        int staged = 0;
        for (int round = 0; round < WINDOW_ROUNDS; ++round)
        {
            const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(from, to)(random));
            SCOPED_TRACE("window round " + std::to_string(round) + ", killed " + std::to_string(delay.count()) +
                         " µs into the request");
            const std::string before = ReadKillFile(OdbcIniPath());
            SaverChild saver(command(static_cast<std::size_t>(round % 2), 60 + round));
            ASSERT_EQ("r", saver.NextLine());
            std::this_thread::sleep_for(delay);
            saver.Kill();
            ASSERT_EQ("", KillDamage(untouched)) << ReadKillFile(OdbcIniPath());
            landed += (before != ReadKillFile(OdbcIniPath())) ? 1 : 0;
            staged += LeftBeside().empty() ? 0 : 1;
        }
        std::printf("[          ] %d window rounds: the save landed before %d kills, %d left something beside the "
                    "files (a request takes %ld to %ld µs)\n",
                    WINDOW_ROUNDS, landed, staged, static_cast<long>(shortest.count()),
                    static_cast<long>(longest.count()));
        // One whole save after the last kill: both files hold it, and nothing is left beside either
        // file nor in the temporary folder.
        SaverChild last(command(0, 99));
        ASSERT_EQ("r", last.NextLine());
        EXPECT_EQ("s", last.NextLine());
        last.Wait();
        EXPECT_EQ("", KillDamage(untouched));
        EXPECT_NE(std::string::npos, ReadKillFile(s_folder + "/corvalyn.ini").find("LogFileCount=99\n"))
            << ReadKillFile(s_folder + "/corvalyn.ini");
        EXPECT_EQ(std::vector<std::string>{}, LeftBeside());
    }

    // A group-writable system odbc.ini in a folder only root writes (the /etc layout with an
    // administrators' group): a member's system save writes it in place, owner, group and mode kept.
    // Before, the save was refused, the message blaming the file. Root writes every folder, so the
    // layout is made for another account by root, or for this account with a folder it cannot write.
    // Root's file in a folder the member may write is written in place too: a rename would give it
    // to the member.
    TEST_F(SetupSaveKillEndToEndTest, AGroupWritableSystemOdbcIniInAFolderOnlyRootWritesIsSaved)
    {
        const bool isRoot = (0 == ::geteuid());
        struct Case
        {
            const char* m_name;
            bool m_forRoot;
            bool m_folderWritable;
        };
        const Case cases[] = {
            {"this account's folder it cannot write", false, false},
            {"root's folder, the file of root and a group of another account", true, false},
            {"a folder the other account writes, the file of root and its group", true, true},
        };
        std::string skipped;
        // The other account saves in the suite's folder: a build in a folder closed to it (a clone in
        // root's 0700 home) leaves its rows nothing to run on.
        const std::string unreachable = isRoot ? DrovoTest::OtherAccountCannotReach(s_folder) : std::string();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            if (c.m_forRoot != isRoot)
            {
                skipped +=
                    std::string("\n- ") + c.m_name +
                    (isRoot ? ": root writes any folder" : ": only root can give a file to another account's group");
                continue;
            }
            if (c.m_forRoot && !unreachable.empty())
            {
                skipped += std::string("\n- ") + c.m_name + ": " + unreachable;
                continue;
            }
            const std::string etc = s_folder + "/system-etc";
            RunShell("chmod -R u+w '" + etc + "' 2>/dev/null; rm -rf '" + etc + "'");
            std::filesystem::create_directories(etc);
            std::filesystem::copy_file(s_folder + "/odbcinst.ini", etc + "/odbcinst.ini");
            const std::string ini = etc + "/odbc.ini";
            const std::string before = "; the administrators' data sources\n[Kept]\nDriver=x\n";
            std::ofstream(ini, std::ios::binary) << before;
            ::chmod(ini.c_str(), 0664);
            // The group of the file, which the saving account is a member of.
            const gid_t group = c.m_forRoot ? 65533 : ::getegid();
            if (c.m_forRoot)
            {
                ASSERT_EQ(0, ::chown(ini.c_str(), 0, group));
            }
            ::chmod(etc.c_str(), c.m_folderWritable ? 0777 : 0555);
            const std::string attributes = KillAttributeFile("system", "système");
            const std::string account =
                c.m_forRoot ? "setpriv --reuid=65534 --regid=65534 --groups=65533 env HOME=/nonexistent "
                              "XDG_CONFIG_HOME='" +
                                  etc + "/none' "
                            : std::string();
            const std::string output =
                RunShell("ODBCSYSINI='" + etc + "' " + DrovoTest::SanitizerPreload() + account + "/usr/bin/python3 '" +
                         s_folder + "/saver.py' '" + DrovoTest::CORVALYN_DRIVER_NAME + "' '" + s_folder +
                         "/stop' 0 1 4 '" + attributes + "' 2>&1");
            EXPECT_EQ("s\n", output);
            const std::string after = ReadKillFile(ini);
            EXPECT_TRUE(after.starts_with(before)) << after;
            EXPECT_NE(std::string::npos, after.find("\n[Target]\nDriver=")) << after;
            EXPECT_NE(std::string::npos, after.find("\nDescription=système\n")) << after;
            struct stat status = {};
            ASSERT_EQ(0, ::stat(ini.c_str(), &status));
            EXPECT_EQ(0664u, status.st_mode & 07777);
            EXPECT_EQ(c.m_forRoot ? 0u : ::geteuid(), status.st_uid);
            EXPECT_EQ(group, status.st_gid);
            ::chmod(etc.c_str(), 0755);
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(etc))
            {
                names.push_back(entry.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ((std::vector<std::string>{"odbc.ini", "odbcinst.ini"}), names);
        }
        if (!skipped.empty())
        {
            GTEST_SKIP() << "the other cases ran; these cannot exist for this account:" << skipped;
        }
    }

    // 200 lookups of an untouched entry by other processes (odbcinst, through unixODBC) while a
    // child saves, removes and adds the target over and over: none fails.
    TEST_F(SetupSaveKillEndToEndTest, LookupsOfAnUntouchedEntryDuringSavesAllFindIt)
    {
        WriteEntries(20);
        std::filesystem::remove(s_folder + "/stop");
        SaverChild saver(SaverCommand(KillCycle(0), false));
        ASSERT_TRUE(saver.Started());
        ASSERT_EQ("s", saver.NextLine());
        const std::string misses =
            RunShell("for i in $(seq 200); do out=$(odbcinst -q -s -n E007 2>&1); case \"$out\" in *project-E007*) ;; "
                     "*) echo \"miss: $out\";; esac; done");
        std::ofstream(s_folder + "/stop") << "";
        int saves = 1;
        for (std::string line = saver.NextLine(); !line.empty(); line = saver.NextLine())
        {
            EXPECT_EQ("s", line);
            ++saves;
        }
        saver.Wait();
        std::filesystem::remove(s_folder + "/stop");
        EXPECT_EQ("", misses);
        // The lookups ran while requests did (each of the child's cycles is four of them).
        EXPECT_GE(saves, 8);
        std::printf("[          ] %d requests ran during the 200 lookups\n", saves);
    }

    // A file size limit between the file's size and its new size, in an application with the default
    // SIGXFSZ: the application lives, the save answers FALSE with the reason, odbc.ini is whole.
    TEST_F(SetupSaveKillEndToEndTest, AFileSizeLimitBelowTheNewSizeFailsTheSaveAndKillsNothing)
    {
        WriteEntries(20);
        const std::string before = ReadKillFile(OdbcIniPath());
        const std::string growing = KillAttributeFile("growing", KILL_LONG_DESCRIPTION + std::string(400, 'G'));
        for (const std::size_t over : {std::size_t{1}, std::size_t{200}, std::size_t{400}})
        {
            SCOPED_TRACE("a limit " + std::to_string(over) + " bytes over the file's size");
            SaverChild saver(SaverCommand("2 '" + growing + "'", true, before.size() + over));
            const std::string said = saver.NextLine();
            const int status = saver.Wait();
            EXPECT_TRUE(WIFEXITED(status))
                << "the application was ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_TRUE(said.starts_with("f ")) << said;
            EXPECT_NE(std::string::npos, said.find("File too large")) << said;
            EXPECT_NE(std::string::npos, said.find(OdbcIniPath())) << said;
            EXPECT_EQ(before, ReadKillFile(OdbcIniPath()));
            EXPECT_EQ(std::vector<std::string>{}, LeftBeside());
        }
    }

    // Files unixODBC cannot read whole are left as they are, the request answering why and what to
    // do; a hard-linked odbc.ini stays one file under both names.
    TEST_F(SetupSaveKillEndToEndTest, AFileUnixOdbcCannotReadWholeIsNamedAndAHardLinkStays)
    {
        const std::string entry =
            std::string("[Target]\nDriver=") + DrovoTest::CORVALYN_DRIVER_NAME + "\nCatalog=p\n\n";
        const std::string attributes = KillPairs({"DSN=Target", "Catalog=q"});
        struct Case
        {
            const char* m_name;
            std::string m_content;
            std::vector<std::string> m_named;
        };
        const Case cases[] = {
            {"a byte-order mark", "\xEF\xBB\xBF" + entry, {"byte-order mark", "EF BB BF"}},
            {"text before the first entry", "Catalog=x\n" + entry, {"line 1", "before its first entry"}},
            {"a line of another entry longer than unixODBC reads",
             entry + "[Other]\nDriver=x\nDescription=" + std::string(1100, 'o') + "\n",
             {"\"Other\"", "\"Description\"", "999 bytes"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            std::ofstream(OdbcIniPath(), std::ios::binary | std::ios::trunc) << c.m_content;
            EXPECT_FALSE(
                SQLConfigDataSource(nullptr, ODBC_CONFIG_DSN, DrovoTest::CORVALYN_DRIVER_NAME, attributes.c_str()));
            const auto [code, message] = DrovoTest::LastInstallerError();
            EXPECT_EQ(11u, code);
            for (const std::string& named : c.m_named)
            {
                EXPECT_NE(std::string::npos, message.find(named)) << message;
            }
            EXPECT_NE(std::string::npos, message.find(OdbcIniPath())) << message;
            EXPECT_EQ(c.m_content, ReadKillFile(OdbcIniPath()));
        }

        std::ofstream(OdbcIniPath(), std::ios::binary | std::ios::trunc) << "; mine\r\n" << entry;
        const std::string second = s_folder + "/odbc-second-name.ini";
        std::filesystem::remove(second);
        std::filesystem::create_hard_link(OdbcIniPath(), second);
        EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_CONFIG_DSN, DrovoTest::CORVALYN_DRIVER_NAME, attributes.c_str()))
            << DrovoTest::LastInstallerError().second;
        struct stat first = {};
        struct stat other = {};
        ASSERT_EQ(0, ::stat(OdbcIniPath().c_str(), &first));
        ASSERT_EQ(0, ::stat(second.c_str(), &other));
        EXPECT_EQ(first.st_ino, other.st_ino);
        EXPECT_EQ(ReadKillFile(OdbcIniPath()), ReadKillFile(second));
        // The entry where it stood, each line it held with its own line end (the changed one too), the
        // settings it lacked added with the file's.
        EXPECT_TRUE(ReadKillFile(second).starts_with("; mine\r\n[Target]\nDriver=")) << ReadKillFile(second);
        EXPECT_NE(std::string::npos, ReadKillFile(second).find("\nCatalog=q\n")) << ReadKillFile(second);
        EXPECT_NE(std::string::npos, ReadKillFile(second).find("\nAllowLargeResults=0\r\n")) << ReadKillFile(second);
        std::filesystem::remove(second);
    }

    // The application's own profile reads see a saved entry at once: unixODBC keeps what it read for
    // twenty seconds, and only its own writes made it forget.
    TEST_F(SetupSaveKillEndToEndTest, TheApplicationsOwnProfileReadsSeeTheSavedEntryAtOnce)
    {
        WriteEntries(3);
        const auto catalog = []
        {
            char value[256] = {};
            SQLGetPrivateProfileString("Target", "Catalog", "<absent>", value, sizeof(value), "odbc.ini");
            return std::string(value);
        };
        EXPECT_EQ("p", catalog());
        const std::string changed = KillPairs({"DSN=Target", "Catalog=changed-Zürich"});
        ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_CONFIG_DSN, DrovoTest::CORVALYN_DRIVER_NAME, changed.c_str()))
            << DrovoTest::LastInstallerError().second;
        EXPECT_EQ("changed-Zürich", catalog());
        const std::string removal = KillPairs({"DSN=Target"});
        ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, DrovoTest::CORVALYN_DRIVER_NAME, removal.c_str()))
            << DrovoTest::LastInstallerError().second;
        EXPECT_EQ("<absent>", catalog());
    }
}
