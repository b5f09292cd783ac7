// The files the driver writes its logs and its trace to, through isql and the unixODBC driver
// manager against the emulator: the connection log and the driver-wide log in the folder that
// "LogPath" names, and the developer trace that "TR4CE" names. A file another account made there
// before the driver (0666, so that it can read the application's SQL, settings and paths) gets no
// line, and standard error says why; the user's own older 0644 files end 0600. Before, the driver
// appended to any such file as it stood.
#include "CorvalynLibrary/EmulatorSuite.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::RunShell;

    // The files a connect with logging on writes: the first connection log of the process, the
    // driver-wide log, and the trace (whose name "TR4CE" gives without ".log").
    const char* const PLANTED_LOG_NAMES[] = {"drovoodbcdriverforombrixcorvalyn_connection_0.log",
                                             "drovoodbcdriverforombrixcorvalyn.log", "trace.log"};

    std::string LogFilesTextOf(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    mode_t LogFilesModeOf(const std::string& in_path)
    {
        struct stat info;
        return (0 == stat(in_path.c_str(), &info)) ? (info.st_mode & 07777) : 0;
    }

    class LogFilesEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        // A fresh folder for the logs, with each planted file holding "planted\n" in in_mode.
        static std::string PlantLogFolder(const std::string& in_name, mode_t in_mode)
        {
            const std::string folder = s_folder + "/" + in_name;
            RunShell("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
            for (const char* name : PLANTED_LOG_NAMES)
            {
                const std::string path = folder + "/" + name;
                std::ofstream(path) << "planted\n";
                EXPECT_EQ(0, chmod(path.c_str(), in_mode)) << path;
            }
            return folder;
        }

        // isql connects with logging at its most verbose into in_folder (driver-wide settings and
        // connection string alike) and the trace into in_folder/trace.log, and runs one query.
        // What isql printed; standard error in out_errors.
        static std::string RunLoggedIsql(const std::string& in_folder, std::string& out_errors)
        {
            const std::string settings = in_folder + ".ini";
            std::ofstream(settings) << "[Driver]\nLogLevel=6\nLogPath=" << in_folder << "\n";
            const std::string input = in_folder + ".sql";
            std::ofstream(input) << "SELECT 'logged' AS s\n";
            const std::string errors = in_folder + ".stderr";
            const std::string output =
                RunShell(DrovoTest::SanitizerPreload() + "ASAN_OPTIONS=detect_leaks=0 OMBRIXCORVALYNODBCINI='" +
                         settings + "' TR4CE='1:" + in_folder + "/trace' isql '" + ServiceAccountConnection() +
                         "LogLevel=6;LogPath=" + in_folder + ";' -k -v -b < '" + input + "' 2>'" + errors + "'");
            out_errors = LogFilesTextOf(errors);
            return output;
        }
    };

    TEST_F(LogFilesEndToEndTest, LogAndTraceFilesOfAnotherAccountGetNoLineAndStandardErrorSaysWhy)
    {
        if (0 != geteuid())
        {
            GTEST_SKIP() << "only root can give files to another account (chown); an ordinary account cannot "
                            "meet files of another account in a folder it made";
        }
        const std::string folder = PlantLogFolder("planted-logs", 0666);
        // The shared folder is another account's too, open to everyone.
        ASSERT_EQ(0, chmod(folder.c_str(), 0777));
        ASSERT_EQ(0, chown(folder.c_str(), 65534, 65534));
        for (const char* name : PLANTED_LOG_NAMES)
        {
            ASSERT_EQ(0, chown((folder + "/" + name).c_str(), 65534, 65534)) << name;
        }
        std::string errors;
        const std::string output = RunLoggedIsql(folder, errors);
        EXPECT_NE(std::string::npos, output.find("logged")) << output << errors.substr(0, 2000);
        for (const char* name : PLANTED_LOG_NAMES)
        {
            const std::string path = folder + "/" + name;
            EXPECT_EQ("planted\n", LogFilesTextOf(path)) << name;
            EXPECT_EQ(0666u, LogFilesModeOf(path)) << name;
        }
        const std::string reason = ": it belongs to another account (uid 65534), not to this user (uid 0)";
        EXPECT_NE(std::string::npos, errors.find("Failed to open \"" + folder +
                                                 "/trace.log\" for TR4CE, reverting to stderr" + reason + "\n"))
            << errors.substr(0, 2000);
        for (const char* name : {PLANTED_LOG_NAMES[0], PLANTED_LOG_NAMES[1]})
        {
            const std::string line =
                "[ODBC] The log file \"" + folder + "/" + name + "\" is not written" + reason + ".\n";
            const std::size_t first = errors.find(line);
            EXPECT_NE(std::string::npos, first) << name << "\n" << errors.substr(0, 2000);
            EXPECT_EQ(std::string::npos, errors.find(line, first + 1)) << name << ": said more than once";
        }
        // The refused logs' lines are dropped, not poured onto standard error instead.
        EXPECT_EQ(std::string::npos, errors.find("SELECT 'logged' AS s")) << errors.substr(0, 2000);
        RunShell("rm -rf '" + folder + "'*");
    }

    TEST_F(LogFilesEndToEndTest, TheUsersOwnOlderLogAndTraceFilesAreContinuedAndMadeOwnerOnly)
    {
        const std::string folder = PlantLogFolder("own-logs", 0644);
        std::string errors;
        const std::string output = RunLoggedIsql(folder, errors);
        EXPECT_NE(std::string::npos, output.find("logged")) << output << errors.substr(0, 2000);
        for (const char* name : PLANTED_LOG_NAMES)
        {
            const std::string path = folder + "/" + name;
            const std::string text = LogFilesTextOf(path);
            EXPECT_EQ(0u, text.find("planted\n")) << name;
            EXPECT_LT(std::string("planted\n").size(), text.size()) << name << ": nothing was written";
            EXPECT_EQ(0600u, LogFilesModeOf(path)) << name;
        }
        EXPECT_NE(std::string::npos, LogFilesTextOf(folder + "/" + PLANTED_LOG_NAMES[0]).find("SELECT 'logged' AS s"));
        EXPECT_EQ(std::string::npos, errors.find("is not written")) << errors.substr(0, 2000);
        RunShell("rm -rf '" + folder + "'*");
    }
}
