// The files the driver writes its logs and its trace to, through isql and the unixODBC driver
// manager against the emulator: the connection log and the driver-wide log in the folder that
// "LogPath" names, and the developer trace that "TR4CE" names. A file another account made there
// before the driver (0666, so that it can read the application's SQL, settings and paths) gets no
// line, and standard error says why; the user's own older 0644 files end 0600. Before, the driver
// appended to any such file as it stood. Whatever else lies at those names (a FIFO, a link, a
// folder, an unwritable folder, a rotated name the rotation cannot take), the connect returns,
// standard error gets one line per file and none of the log. Before, a FIFO held the connect for
// ever and the other kinds poured the whole log onto standard error.
#include "CorvalynLibrary/EmulatorSuite.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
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
        // in_extra: more settings, each "Key=Value;", for the file and the connection string alike.
        static std::string RunLoggedIsql(const std::string& in_folder, std::string& out_errors,
                                         const std::string& in_extra = "")
        {
            const std::string settings = in_folder + ".ini";
            std::string fileLines = in_extra;
            for (char& c : fileLines)
            {
                c = (';' == c) ? '\n' : c;
            }
            std::ofstream(settings) << "[Driver]\nLogLevel=6\nLogPath=" << in_folder << "\n" << fileLines;
            const std::string input = in_folder + ".sql";
            std::ofstream(input) << "SELECT 'logged' AS s\n";
            const std::string errors = in_folder + ".stderr";
            const std::string output =
                RunShell(DrovoTest::SanitizerPreload() + "ASAN_OPTIONS=detect_leaks=0 OMBRIXCORVALYNODBCINI='" +
                         settings + "' TR4CE='1:" + in_folder + "/trace' timeout 300 isql '" +
                         ServiceAccountConnection() + "LogLevel=6;LogPath=" + in_folder + ";" + in_extra +
                         "' -k -v -b < '" + input + "' 2>'" + errors + "'; echo \"isql ended: $?\"");
            out_errors = LogFilesTextOf(errors);
            return output;
        }
    };

    TEST_F(LogFilesEndToEndTest, LogAndTraceFilesOfAnotherAccountGetNoLineAndStandardErrorSaysWhy)
    {
        const DrovoTest::OtherAccountFacts& other = DrovoTest::OtherAccount();
        if (!other.m_unavailable.empty())
        {
            GTEST_SKIP() << other.m_unavailable << "; an ordinary account cannot meet files of another account in a "
                                                   "folder it made";
        }
        const std::string folder = PlantLogFolder("planted-logs", 0666);
        // The shared folder is another account's too, open to everyone.
        ASSERT_EQ(0, chmod(folder.c_str(), 0777));
        ASSERT_EQ(0, chown(folder.c_str(), other.m_uid, other.m_gid));
        for (const char* name : PLANTED_LOG_NAMES)
        {
            ASSERT_EQ(0, chown((folder + "/" + name).c_str(), other.m_uid, other.m_gid)) << name;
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
        EXPECT_NE(std::string::npos, errors.find(DrovoTest::RefusedFileLine("trace file", folder + "/trace.log",
                                                                            "is not written",
                                                                            DrovoTest::OTHER_ACCOUNTS_FILE_REASON)))
            << errors.substr(0, 2000);
        for (const char* name : {PLANTED_LOG_NAMES[0], PLANTED_LOG_NAMES[1]})
        {
            const std::string line = DrovoTest::RefusedFileLine("log file", folder + "/" + name, "is not written",
                                                                DrovoTest::OTHER_ACCOUNTS_FILE_REASON);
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

    // What the table plants at each of the three names (or, for the rotation, at the names the
    // first rotation of each log takes).
    struct PlantedLogCase
    {
        const char* m_name;
        DrovoTest::PlantedKind m_kind;
        bool m_atRotatedNames;
        const char* m_reason; // of the trace and, but for the rotation, of both logs
    };

    const PlantedLogCase PLANTED_LOG_CASES[] = {
        {"the user's FIFOs", DrovoTest::PlantedKind::Fifo, false, "it is a FIFO, not a regular file"},
        {"symbolic links", DrovoTest::PlantedKind::SymbolicLink, false, "it is a symbolic link"},
        {"folders", DrovoTest::PlantedKind::Folder, false, "it is a folder, not a regular file"},
        {"an unwritable log folder", DrovoTest::PlantedKind::UnwritableFolder, false, "Permission denied"},
        {"folders at the rotated names", DrovoTest::PlantedKind::Folder, true, nullptr},
        {"another account's FIFOs", DrovoTest::PlantedKind::OtherAccountsFifo, false,
         "it is a FIFO, not a regular file"},
    };

    TEST_F(LogFilesEndToEndTest, WhateverLiesAtTheLogNamesTheConnectReturnsAndStandardErrorGetsOneLinePerFile)
    {
        DrovoTest::RowsNotTried notTried;
        int index = 0;
        for (const PlantedLogCase& c : PLANTED_LOG_CASES)
        {
            SCOPED_TRACE(c.m_name);
            if (!notTried.Runs(c.m_name, DrovoTest::PlantedKindUnavailable(c.m_kind)))
            {
                continue;
            }
            const std::string folder = s_folder + "/planted-kind-" + std::to_string(index++);
            RunShell("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
            std::vector<std::unique_ptr<DrovoTest::PlantedFile>> planted;
            for (const char* name : PLANTED_LOG_NAMES)
            {
                const std::string path = folder + "/" + name;
                planted.push_back(std::make_unique<DrovoTest::PlantedFile>(
                    c.m_kind, c.m_atRotatedNames ? path.substr(0, path.size() - 4) + ".1.log" : path, "victim\n"));
            }
            const bool rotation = c.m_atRotatedNames;
            std::string errors;
            const std::string output =
                RunLoggedIsql(folder, errors, rotation ? "LogFileSize=2048;LogFileCount=2;" : "");
            for (auto plant = planted.rbegin(); plant != planted.rend(); ++plant)
            {
                (*plant)->RestoreFolder();
            }
            EXPECT_NE(std::string::npos, output.find("logged")) << output << errors.substr(0, 2000);
            EXPECT_NE(std::string::npos, output.find("isql ended: 0")) << output;

            std::vector<std::string> expected;
            if (rotation)
            {
                const std::string log = folder + "/" + PLANTED_LOG_NAMES[0];
                expected.push_back(DrovoTest::RefusedFileLine(
                    "log file", log, "is not written",
                    "it cannot be rotated, for \"%r\" is not the user's own log: it is a folder, not a regular file",
                    log.substr(0, log.size() - 4) + ".1.log"));
                struct stat info;
                ASSERT_EQ(0, stat(log.c_str(), &info));
                EXPECT_LT(info.st_size, 2048 + 4096) << "the connection log grew past its size";
            }
            else if (DrovoTest::PlantedKind::UnwritableFolder == c.m_kind)
            {
                // A folder that refuses every file is said once for the logs, at the first one
                // opened (the driver-wide log): connection logs have a name per connection, and a
                // line each would be a line per connect.
                expected.push_back(DrovoTest::RefusedFileLine(
                    "log file", folder + "/" + PLANTED_LOG_NAMES[1], "is not written", c.m_reason));
                EXPECT_EQ(std::string::npos, errors.find(folder + "/" + PLANTED_LOG_NAMES[0]))
                    << errors.substr(0, 2000);
                expected.push_back(
                    DrovoTest::RefusedFileLine("trace file", folder + "/trace.log", "is not written", c.m_reason));
            }
            else
            {
                for (const char* name : {PLANTED_LOG_NAMES[0], PLANTED_LOG_NAMES[1]})
                {
                    expected.push_back(
                        DrovoTest::RefusedFileLine("log file", folder + "/" + name, "is not written", c.m_reason));
                }
                expected.push_back(
                    DrovoTest::RefusedFileLine("trace file", folder + "/trace.log", "is not written", c.m_reason));
            }
            for (const std::string& line : expected)
            {
                const std::size_t first = errors.find(line);
                EXPECT_NE(std::string::npos, first) << line << errors.substr(0, 2000);
                EXPECT_EQ(std::string::npos, errors.find(line, first + 1)) << line << ": said more than once";
            }
            // None of the log on standard error: not its SQL text, not its lines.
            EXPECT_EQ(std::string::npos, errors.find("SELECT 'logged' AS s")) << errors.substr(0, 2000);
            EXPECT_EQ(std::string::npos, errors.find("Drovo::")) << errors.substr(0, 2000);
            for (const std::unique_ptr<DrovoTest::PlantedFile>& plant : planted)
            {
                if (DrovoTest::PlantedKind::SymbolicLink == c.m_kind)
                {
                    EXPECT_EQ("victim\n", LogFilesTextOf(plant->LinkTarget())) << plant->Path();
                }
            }
            RunShell("rm -rf '" + folder + "'*");
        }
    }
}
