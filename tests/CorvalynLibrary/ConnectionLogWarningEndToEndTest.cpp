// The WARNING that names a setting the driver does not read and the one it resembles
// ("DefaultDatset", "DefaultDataset"), in the log of the connection it was written for: a connection
// given its own LogLevel and LogPath (in the connection string or in its data source, the way to log
// one connection) opens that log as it connects, after its settings were read. Before, the line went
// only where the driver-wide settings sent the connection's lines then: with driver-wide logging
// off, to no file at all. Through isql and the unixODBC driver manager against the emulator.
#include "CorvalynLibrary/EmulatorSuite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using DrovoTest::RunShell;

    // Typos of settings the driver reads, each with the setting it resembles.
    const std::pair<const char*, const char*> WARNED_TYPOS[] = {{"DefaultDatset", "DefaultDataset"},
                                                                {"Timout", "Timeout"},
                                                                {"SQLDialet", "SQLDialect"},
                                                                {"AllowLargeResult", "AllowLargeResults"},
                                                                {"Catalgo", "Catalog"},
                                                                {"RowsFetchedPerBlok", "RowsFetchedPerBlock"},
                                                                {"UseQueryCach", "UseQueryCache"}};

    std::string WarnedTypoSettings()
    {
        std::string settings;
        for (const auto& [typo, resembled] : WARNED_TYPOS)
        {
            settings += std::string(typo) + "=1;";
        }
        return settings;
    }

    std::string WarningOf(const std::string& in_typo, const std::string& in_resembled)
    {
        return "The setting \"" + in_typo + "\" is not read by the driver: it resembles \"" + in_resembled + "\"";
    }

    std::size_t CountOf(const std::string& in_text, const std::string& in_part)
    {
        std::size_t count = 0;
        for (std::size_t at = in_text.find(in_part); std::string::npos != at; at = in_text.find(in_part, at + 1))
        {
            ++count;
        }
        return count;
    }

    class ConnectionLogWarningEndToEndTest : public DrovoTest::CorvalynEmulatorSuite
    {
    protected:
        // Every file of a folder, one after another ("" for none).
        static std::string FolderLogText(const std::string& in_folder)
        {
            std::string text;
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(in_folder, ignored))
            {
                std::ifstream stream(entry.path(), std::ios::binary);
                std::ostringstream content;
                content << stream.rdbuf();
                text += content.str();
            }
            return text;
        }

        // isql connects with in_connection (-k) and runs one query, the driver-wide settings those
        // of in_driverWide ("[Driver]" lines). What isql printed.
        static std::string RunIsql(const std::string& in_name, const std::string& in_connection,
                                   const std::string& in_driverWide)
        {
            const std::string settings = s_folder + "/" + in_name + ".ini";
            std::ofstream(settings) << "[Driver]\n" << in_driverWide;
            const std::string input = s_folder + "/" + in_name + ".sql";
            std::ofstream(input) << "SELECT 'warned' AS s\n";
            return RunShell(DrovoTest::SanitizerPreload() + "OMBRIXCORVALYNODBCINI='" + settings +
                            "' timeout 300 isql '" + in_connection + "' -k -v -b < '" + input + "' 2>&1");
        }

        static std::string FreshFolder(const std::string& in_name)
        {
            const std::string folder = s_folder + "/" + in_name;
            RunShell("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
            return folder;
        }

        // A data source of the driver with the service account and in_settings ("Key=Value;" ...).
        static std::string DataSource(const std::string& in_name, const std::string& in_settings)
        {
            return DrovoTest::RegisterDataSource(s_folder, in_name, DrovoTest::CORVALYN_DRIVER_NAME,
                                                 ServiceAccountConnection(in_settings));
        }

        // Each typo's WARNING in_times in in_log, naming the setting it resembles.
        static void ExpectWarnings(const std::string& in_log, std::size_t in_times, int& io_found)
        {
            for (const auto& [typo, resembled] : WARNED_TYPOS)
            {
                const std::size_t times = CountOf(in_log, WarningOf(typo, resembled));
                io_found += (times > 0) ? 1 : 0;
                EXPECT_EQ(in_times, times) << typo << "\n" << in_log.substr(0, 3000);
            }
        }
    };

    // With driver-wide logging off, a connection logged by its own LogLevel and LogPath, given in the
    // connection string and in its data source: each typo's WARNING once in that connection's log.
    TEST_F(ConnectionLogWarningEndToEndTest, TheWarningOfATypoIsInTheConnectionsOwnLog)
    {
        int found = 0;
        {
            SCOPED_TRACE("LogLevel and LogPath in the connection string");
            const std::string logs = FreshFolder("warning-string-logs");
            const std::string output = RunIsql(
                "warning-string", ServiceAccountConnection(WarnedTypoSettings() + "LogLevel=3;LogPath=" + logs + ";"),
                "LogLevel=0\n");
            EXPECT_NE(std::string::npos, output.find("warned")) << output;
            ExpectWarnings(FolderLogText(logs), 1, found);
        }
        {
            SCOPED_TRACE("LogLevel and LogPath in the data source");
            const std::string logs = FreshFolder("warning-dsn-logs");
            const std::string dsn = DataSource("WarningOwnLog", "LogLevel=3;LogPath=" + logs + ";");
            const std::string output = RunIsql("warning-dsn", dsn + WarnedTypoSettings(), "LogLevel=0\n");
            EXPECT_NE(std::string::npos, output.find("warned")) << output;
            ExpectWarnings(FolderLogText(logs), 1, found);
        }
        EXPECT_EQ(2 * static_cast<int>(std::size(WARNED_TYPOS)), found);
    }

    // A connection whose lines went to the driver-wide place before its own log opened: its own log
    // gets the WARNING too, and one log file that is both gets it once.
    TEST_F(ConnectionLogWarningEndToEndTest, TheWarningIsWrittenOnceToEachLogItBelongsIn)
    {
        int found = 0;
        const std::string wide = FreshFolder("warning-wide-logs");
        const std::string own = FreshFolder("warning-own-logs");
        const std::string output =
            RunIsql("warning-two", ServiceAccountConnection(WarnedTypoSettings() + "LogLevel=4;LogPath=" + own + ";"),
                    "LogLevel=3\nLogPath=" + wide + "\n");
        EXPECT_NE(std::string::npos, output.find("warned")) << output;
        ExpectWarnings(FolderLogText(wide), 1, found);
        ExpectWarnings(FolderLogText(own), 1, found);

        const std::string shared = FreshFolder("warning-shared-logs");
        const std::string again =
            RunIsql("warning-shared",
                    ServiceAccountConnection(WarnedTypoSettings() + "LogLevel=4;LogPath=" + shared + "/./;"),
                    "LogLevel=3\nLogPath=" + shared + "\n");
        EXPECT_NE(std::string::npos, again.find("warned")) << again;
        ExpectWarnings(FolderLogText(shared), 1, found);
        EXPECT_EQ(3 * static_cast<int>(std::size(WARNED_TYPOS)), found);
    }

    // Without a LogLevel of its own the connection logs where the driver-wide settings say, and the
    // WARNING is there once.
    TEST_F(ConnectionLogWarningEndToEndTest, AConnectionWithoutItsOwnLogLevelHasTheWarningInTheDriverWidePlace)
    {
        int found = 0;
        const std::string wide = FreshFolder("warning-only-wide-logs");
        const std::string output =
            RunIsql("warning-only-wide", ServiceAccountConnection(WarnedTypoSettings()), "LogLevel=3\nLogPath=" + wide + "\n");
        EXPECT_NE(std::string::npos, output.find("warned")) << output;
        ExpectWarnings(FolderLogText(wide), 1, found);
        EXPECT_EQ(static_cast<int>(std::size(WARNED_TYPOS)), found);
    }
}
