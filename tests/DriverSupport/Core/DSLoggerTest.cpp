/*
 * Tests how a logger turns its settings into a level, a destination and a file path, and which
 * lines then reach the file. Settings go in through UpdateLogSettings, which may be called again
 * on the same logger, and the tests either query the logger or read its file back. The static
 * parsers for file size and file count are tested on their own; they answer unusable text with a
 * default instead of an error.
 */
#include "DriverSupport/Core/DSLogger.h"

#include "DriverSupport/DriverSupportTestSupport.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "TestSupport/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
    using Drovo::DriverSupport::DSLogger;
    using Drovo::Support::drovo_wstring;
    using DrovoTest::Settings;

    // A missing file gives an empty string, in which no text is found. A check that a line is
    // absent therefore proves something only next to a check that another line is present.
    std::string Content(const std::string& in_path)
    {
        std::ifstream file(in_path);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    TEST(DSLoggerTest, AConnectionsLogSettingsMoveItsFileAndLevel)
    {
        DrovoTest::TempDir folder;
        const std::string path = folder.Path("conn_1.log");
        {
            // The block ends the logger before the file is read, so the checks don't depend on
            // when its lines are flushed.
            DSLogger logger(drovo_wstring("conn_1.log"));
            logger.UpdateLogSettings(Settings({{"LogLevel", "LOG_DEBUG"}, {"LogPath", folder.Path().c_str()}}));
            EXPECT_EQ(Drovo::Support::LOG_DEBUG, logger.GetLogLevel());
            EXPECT_FALSE(logger.IsEtw());
            EXPECT_EQ(path, logger.GetLogFilePath().GetAsUTF8());
            logger.LogDebug("Drovo::DriverSupport", "Test", "Run", "written %d", 1);
            // Trace is more detailed than the debug level set above, so this line must be left
            // out.
            logger.LogTrace("Drovo::DriverSupport", "Test", "Run", "too detailed");
        }
        const std::string content = Content(path);
        EXPECT_NE(std::string::npos, content.find("written 1"));
        EXPECT_EQ(std::string::npos, content.find("too detailed"));
        EXPECT_NE(std::string::npos, content.find("Driver is read-only")) << "the product lines open the log";
    }

    TEST(DSLoggerTest, WithoutALogLevelNothingChanges)
    {
        DSLogger::SetEtwPublisher("00000000-0000-0000-0000-000000000001");
        DSLogger logger(drovo_wstring("unchanged.log"));
        const drovo_wstring before = logger.GetLogFilePath();
        // The type alone is ignored: without a LogLevel entry the whole update has no effect, on
        // the path as well.
        logger.UpdateLogSettings(Settings({{"LogType", "ETW"}}));
        EXPECT_FALSE(logger.IsEtw());
        EXPECT_EQ(before.GetAsUTF8(), logger.GetLogFilePath().GetAsUTF8());
        // With a level present the update is taken up, but "etw" in lower case does not select
        // ETW; the upper-case word below does.
        logger.UpdateLogSettings(
            Settings({{"LogLevel", "2"}, {"LogType", "etw"}, {"LogPath", "/nonexistent-drovo-dir"}}));
        EXPECT_FALSE(logger.IsEtw());
        logger.UpdateLogSettings(Settings({{"LogLevel", "2"}, {"LogType", "ETW"}}));
        EXPECT_TRUE(logger.IsEtw());
        logger.SetActivityId(drovo_wstring("activity-7"));
        // The publisher is static and so shared by all loggers of the process. It is reset here so
        // that later tests don't inherit it.
        DSLogger::SetEtwPublisher(nullptr);
    }

    TEST(DSLoggerTest, TheUserPrefixIsAddedOnceAndDroppedWhenSwitchedOff)
    {
        DrovoTest::TempDir folder;
        DSLogger logger(drovo_wstring("p.log"));
        // For a user named tester and process 42 the expected file name is tester_42_p.log.
        const std::string prefix = Drovo::DriverSupport::GetCurrentUserName() + "_" + std::to_string(::getpid()) + "_";
        logger.UpdateLogSettings(
            Settings({{"LogLevel", "4"}, {"UseLogPrefix", "1"}, {"LogPath", (folder.Path() + "/").c_str()}}));
        EXPECT_EQ(folder.Path(prefix + "p.log"), logger.GetLogFilePath().GetAsUTF8());
        // The same settings again, now without the trailing slash: the path must stay the same,
        // with one separator and one prefix. Building the new name from the already prefixed one
        // would double the prefix.
        logger.UpdateLogSettings(
            Settings({{"LogLevel", "4"}, {"UseLogPrefix", "1"}, {"LogPath", folder.Path().c_str()}}));
        EXPECT_EQ(folder.Path(prefix + "p.log"), logger.GetLogFilePath().GetAsUTF8());
        logger.UpdateLogSettings(Settings({{"LogLevel", "4"}, {"LogPath", folder.Path().c_str()}}));
        EXPECT_EQ(folder.Path("p.log"), logger.GetLogFilePath().GetAsUTF8());
    }

    TEST(DSLoggerTest, TheNamespaceFilterAdmitsOnlyItsPrefix)
    {
        DrovoTest::TempDir folder;
        const std::string path = folder.Path("ns.log");
        {
            DSLogger logger(drovo_wstring("ns.log"));
            logger.UpdateLogSettings(Settings({{"LogLevel", "TRACE"}, {"LogPath", folder.Path().c_str()}}));
            // The filter compares leading characters, not whole namespace names: "Drovo::D" admits
            // Drovo::DriverSupport and shuts out Drovo::Kevra. The TRACE level above ensures that
            // the level drops neither line.
            logger.SetLogNamespace("Drovo::D");
            logger.LogInfo("Drovo::DriverSupport", "C", "F", "kept");
            logger.LogInfo("Drovo::Kevra", "C", "F", "dropped");
        }
        const std::string content = Content(path);
        EXPECT_NE(std::string::npos, content.find("kept"));
        EXPECT_EQ(std::string::npos, content.find("dropped"));
    }

    struct SizeCase
    {
        const char* m_text;
        std::uint64_t m_bytes;
    };

    class LogFileSizeTest : public ::testing::TestWithParam<SizeCase>
    {
    };

    TEST_P(LogFileSizeTest, ReadsTheNumberAndItsUnit)
    {
        EXPECT_EQ(GetParam().m_bytes, DSLogger::ParseLogFileSize(GetParam().m_text)) << GetParam().m_text;
    }

    // Units are powers of 1024, in either case and with or without a "b": 1.5 kb is 1.5 * 1024 =
    // 1536, and 10M is 10 * 1024 * 1024 = 10485760. Negative numbers and texts without a number
    // give the default of 20 * 1024 * 1024 = 20971520, and a size too large for 64 bits is held at
    // the maximum instead of wrapping.
    INSTANTIATE_TEST_SUITE_P(Cases, LogFileSizeTest,
                             ::testing::Values(SizeCase{"10M", 10485760}, SizeCase{"1.5 kb", 1536},
                                               SizeCase{"2G", 2147483648u}, SizeCase{"100", 100},
                                               SizeCase{"100 B ", 100}, SizeCase{"-5", 20971520},
                                               SizeCase{"abc", 20971520}, SizeCase{"", 20971520},
                                               SizeCase{"b", 20971520}, SizeCase{"K", 20971520},
                                               SizeCase{"1e30G", UINT64_MAX}));

    TEST(DSLoggerTest, TheFileCountIsAPositiveNumberOrTheDefault)
    {
        EXPECT_EQ(7, DSLogger::ParseLogFileCount("7"));
        // Zero is refused like text and negative numbers, so a caller gets at least 1.
        EXPECT_EQ(50, DSLogger::ParseLogFileCount("0"));
        EXPECT_EQ(50, DSLogger::ParseLogFileCount("x"));
        EXPECT_EQ(50, DSLogger::ParseLogFileCount(""));
        EXPECT_EQ(50, DSLogger::ParseLogFileCount("-3"));
    }
}
