/*
 * Exercises the level parsing and filtering of the loggers, then follows log calls to where their
 * text ends up: a file in a temporary folder, captured standard error, or a list of recorded
 * events. File loggers are built either with explicit level, namespace, size and count, or from
 * driver-wide settings, which have to be in place before the logger is constructed. The ETW tests
 * replace the final write with a recording one, so the filtering and line building ahead of it run
 * as usual. Files are mostly read back while the logger is still alive, so a line must have
 * reached the file when its log call returns.
 */
#include "DSI/DSITestSupport.h"
#include "DSI/Logging/DSIFileLogger.h"
#include "DSI/Logging/ETWLogger.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace Drovo::DSI
{
    namespace
    {

        using Support::drovo_wstring;
        using Support::LogLevel;
        using TestSupport::ReadWholeFile;
        using TestSupport::TempFolder;

        // Each text goes through both the narrow and the wide overload, which must agree. Names
        // are accepted in either case, with or without the "LOG_" prefix.
        TEST(DSILoggerTest, ParseLogLevel)
        {
            // Numbers outside the range go to its nearer end: "42" gives LOG_TRACE and "-3" gives
            // LOG_OFF. "99999999999" does not fit in 32 bits and gives LOG_OFF, not the top level.
            // In "LOG_2" the prefix is dropped and the digit read as a number, giving LOG_ERROR.
            const struct
            {
                const char* m_text;
                LogLevel m_level;
            } cases[] = {
                {"log_debug", Support::LOG_DEBUG}, {"DEBUG", Support::LOG_DEBUG}, {"5", Support::LOG_DEBUG},
                {"LOG_", Support::LOG_OFF},        {"42", Support::LOG_TRACE},    {"-3", Support::LOG_OFF},
                {"abc", Support::LOG_OFF},         {"", Support::LOG_OFF},        {"Warning", Support::LOG_WARNING},
                {"LOG_TRACE", Support::LOG_TRACE}, {"fatal", Support::LOG_FATAL}, {"LOG_2", Support::LOG_ERROR},
                {"99999999999", Support::LOG_OFF},
            };
            for (const auto& c : cases)
            {
                EXPECT_EQ(c.m_level, DSILogger::ParseLogLevel(std::string(c.m_text))) << c.m_text;
                EXPECT_EQ(c.m_level, DSILogger::ParseLogLevel(drovo_wstring(c.m_text))) << c.m_text;
            }
        }

        // The names are padded to five characters, so the text after the level lines up in the
        // log. Valid levels run from 0 to 6, and a number on either side of that gives "UNKWN"
        // instead of reading outside the names.
        TEST(DSILoggerTest, LevelNames)
        {
            EXPECT_STREQ("OFF  ", DSILogger::GetLogLevelName(0));
            EXPECT_STREQ("WARN ", DSILogger::GetLogLevelName(3));
            EXPECT_STREQ("INFO ", DSILogger::GetLogLevelName(4));
            EXPECT_STREQ("TRACE", DSILogger::GetLogLevelName(6));
            EXPECT_STREQ("UNKWN", DSILogger::GetLogLevelName(7));
            EXPECT_STREQ("UNKWN", DSILogger::GetLogLevelName(-1));
        }

        // 7 is one above the highest level. The constructor runs in a child process, which must
        // die with the given text on its standard error, so the test process itself goes on.
        TEST(DSILoggerDeathTest, LevelOutsideRangeIsFatal)
        {
            EXPECT_DEATH(DSIFileLogger(drovo_wstring("/dev/null"), static_cast<LogLevel>(7), "", 100, 1),
                         "Invalid Log Level");
        }

        TEST(DSILoggerTest, SettingsGiveLevelNamespaceAndLocale)
        {
            TestSupport::ScopedSettings settings(
                {{"LogLevel", "LOG_INFO"}, {"LogNamespace", "Drovo::DSI"}, {"DriverLocale", "fr-FR"}});
            TempFolder folder;
            // The folder exists only now, so its path is added separately, but still before the
            // logger is constructed, since the one-argument constructor takes its values from the
            // settings.
            settings.Set("LogPath", folder.Path());
            DSIFileLogger logger(drovo_wstring("driver.log"));
            EXPECT_EQ(Support::LOG_INFO, logger.GetLogLevel());
            EXPECT_EQ("Drovo::DSI", logger.GetLogNamespace());
            EXPECT_EQ("fr-FR", logger.GetLocale());
        }

        // The framework builds a new fixture object for each test, so every test starts with an
        // empty folder. Loggers are locals of the test body and are destroyed before the folder
        // is.
        class DSIFileLoggerTest : public testing::Test
        {
        protected:
            std::string LogPath() const { return m_folder.Path() + "/test.log"; }
            std::string Contents() const { return ReadWholeFile(LogPath()); }

            TempFolder m_folder;
        };

        TEST_F(DSIFileLoggerTest, WritesOnlyAdmittedLevels)
        {
            // The size of 1 << 20 is 1,048,576 bytes, far more than these lines need, so no
            // rotation can move text out of the file being read.
            DSIFileLogger logger(drovo_wstring(LogPath()), Support::LOG_WARNING, "", 1 << 20, 2);
            logger.LogError("Drovo::DSI", "C", "F", "error %d", 1);
            logger.LogWarning("Drovo::DSI", "C", "F", "warning %s", "two");
            logger.LogInfo("Drovo::DSI", "C", "F", "info");
            logger.LogTrace("Drovo::DSI", "C", "F", "trace");
            // Dropped, because an entrance counts as trace and the logger still stands at warning.
            // The same call is admitted after SetLogLevel, which shows that the level is looked at
            // on each call.
            logger.LogFunctionEntrance("Drovo::DSI", "C", "F");
            logger.SetLogLevel(Support::LOG_TRACE);
            logger.LogFunctionEntrance("Drovo::DSI", "C", "Entered");

            const std::string text = Contents();
            EXPECT_NE(std::string::npos, text.find("ERROR"));
            EXPECT_NE(std::string::npos, text.find("error 1"));
            EXPECT_NE(std::string::npos, text.find("warning two"));
            // The search is case-sensitive, so the level names "INFO" and "TRACE" cannot match.
            // That matters for the next check, as the admitted entrance line is itself at trace
            // level.
            EXPECT_EQ(std::string::npos, text.find("info"));
            EXPECT_EQ(std::string::npos, text.find("trace"));
            EXPECT_NE(std::string::npos, text.find("Drovo::DSI::C::Entered: +++++ enter +++++"));
            // One entrance line holds ten plus signs, so 10 / 10 gives 1. Had the earlier entrance
            // been written too, the result would be 20 / 10 = 2.
            EXPECT_EQ(1u, static_cast<std::size_t>(std::count(text.begin(), text.end(), '+')) / 10);
        }

        // The logger's namespace has to be the start of the call's namespace: "Drovo::DSI" admits
        // "Drovo::DSI::Client" but not "Drovo::ODBC".
        TEST_F(DSIFileLoggerTest, NamespaceFilterIsAPrefixTest)
        {
            const struct
            {
                const char* m_loggerNamespace;
                const char* m_callNamespace;
                bool m_written;
            } cases[] = {
                {"Drovo::DSI", "Drovo::DSI", true},
                {"Drovo::DSI", "Drovo::DSI::Client", true},
                {"Drovo::DSI", "Drovo::ODBC", false},
                {"", "Drovo::ODBC", true},
                {"", "Drovo::DSI", true},
            };
            for (const auto& c : cases)
            {
                // Removes the previous row's file, so its marker cannot count for this row. For a
                // row that writes nothing the file may be absent, which reads as empty and
                // contains no marker.
                std::filesystem::remove(LogPath());
                DSIFileLogger logger(drovo_wstring(LogPath()), Support::LOG_TRACE, c.m_loggerNamespace, 1 << 20, 2);
                logger.LogInfo(c.m_callNamespace, "C", "F", "marker");
                EXPECT_EQ(c.m_written, std::string::npos != Contents().find("marker"))
                    << c.m_loggerNamespace << " / " << c.m_callNamespace;
            }
        }

        TEST_F(DSIFileLoggerTest, LineLayout)
        {
            DSIFileLogger logger(drovo_wstring(LogPath()), Support::LOG_TRACE, "", 1 << 20, 2);
            logger.LogInfo("Drovo::DSI", "Klass", "Func", "value=%d", 42);
            const std::string text = Contents();
            // The two spaces after INFO are the padding of the five-character name and the
            // separator. The whole file has to match, so a second line or stray text fails the
            // test, while either kind of line end is accepted.
            const std::regex layout(
                R"(^[A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2}\.\d{3} INFO  \d+ Drovo::DSI::Klass::Func: value=42\r?\n$)");
            EXPECT_TRUE(std::regex_match(text, layout)) << text;
        }

        TEST_F(DSIFileLoggerTest, PercentSignsInNamesAndOutsideTextStayLiteral)
        {
            DSIFileLogger logger(drovo_wstring(LogPath()), Support::LOG_TRACE, "", 1 << 20, 2);
            // The names must be put into the line as plain text: used as a format, "%n" would make
            // the formatter write through an argument that was never passed. The message comes in
            // as the argument of "%s", so its own "%d" must not be expanded either.
            logger.LogInfo("Drovo::DSI", "C%s", "F%n", "%s", "100% %d done");
            EXPECT_NE(std::string::npos, Contents().find("Drovo::DSI::C%s::F%n: 100% %d done"));
        }

        TEST_F(DSIFileLoggerTest, RotatesThroughTheFileHandler)
        {
            // Each line takes at least 75 bytes, so 40 lines come to 3,000 or more, well over the
            // 900 that three files of 300 bytes hold. The log must therefore rotate several times
            // and drop its oldest files.
            DSIFileLogger logger(drovo_wstring(LogPath()), Support::LOG_TRACE, "", 300, 3);
            for (int line = 0; line < 40; ++line)
            {
                logger.LogInfo("Drovo::DSI", "C", "F", "line %02d of the rotation test", line);
            }
            EXPECT_TRUE(std::filesystem::exists(LogPath()));
            EXPECT_TRUE(std::filesystem::exists(m_folder.Path() + "/test.1.log"));
            // The newest line is in the current file or, when it filled that file, in the newest old one.
            EXPECT_NE(std::string::npos, (Contents() + ReadWholeFile(m_folder.Path() + "/test.1.log")).find("line 39"));
            EXPECT_EQ(std::string::npos, Contents().find("line 00"));
            std::size_t files = 0;
            // Nothing but the logger writes to this folder, so counting its entries counts the log
            // files. The limit of 3 includes the current file, which leaves room for two old ones.
            for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            {
                (void)entry;
                ++files;
            }
            EXPECT_LE(files, 3u);
        }

        TEST_F(DSIFileLoggerTest, SetFilePathMovesLaterLines)
        {
            DSIFileLogger logger(drovo_wstring(LogPath()), Support::LOG_TRACE, "", 1 << 20, 2);
            logger.LogInfo("Drovo::DSI", "C", "F", "first");
            const std::string other = m_folder.Path() + "/other.log";
            // The path changes on a live logger: the first line stays in the old file and the next
            // one opens the new file.
            logger.SetFilePath(drovo_wstring(other));
            logger.LogInfo("Drovo::DSI", "C", "F", "second");
            EXPECT_EQ(std::string::npos, Contents().find("second"));
            EXPECT_NE(std::string::npos, ReadWholeFile(other).find("second"));
        }

        // The log's lines never go to standard error in the file's place: one line says why the
        // file is not written. Before, every line went there.
        TEST_F(DSIFileLoggerTest, UnwritableFileStopsTheLogWithOneLineOnStandardError)
        {
            const std::string path = m_folder.Path() + "/missing/dir/x.log";
            // The logger is built before anything stands in the way of its path, and the capture
            // begins after the obstacle is in place, so the captured line must come from the log
            // calls and not from the constructor.
            DSIFileLogger logger(drovo_wstring(path), Support::LOG_TRACE, "", 1 << 20, 2);
            std::filesystem::create_directories(m_folder.Path() + "/missing");
            // A plain file where the folder should be: the log file cannot be created.
            std::ofstream(m_folder.Path() + "/missing/dir") << "not a folder";
            testing::internal::CaptureStderr();
            logger.LogError("Drovo::DSI", "C", "F", "fallback %s", "line");
            logger.LogError("Drovo::DSI", "C", "F", "fallback %s", "again");
            const std::string captured = testing::internal::GetCapturedStderr();
            // Position 0 means nothing may come before this line. The reason after the colon is
            // left open; the checks below require a single line that holds none of the logged
            // text.
            EXPECT_EQ(0u, captured.find("[ODBC] The log file \"" + path + "\" is not written: ")) << captured;
            EXPECT_EQ(1, std::count(captured.begin(), captured.end(), '\n')) << captured;
            EXPECT_EQ(std::string::npos, captured.find("fallback")) << captured;
        }

        // A folder with a trailing slash and one without must give the same path, so a LogPath
        // setting may be written either way.
        TEST(DSIFileLoggerPathTest, FolderAndFileNameAreJoinedWithOneSeparator)
        {
            EXPECT_EQ(drovo_wstring("/var/log/driver.log"),
                      DSIFileLogger::JoinLogPath("/var/log", drovo_wstring("driver.log")));
            EXPECT_EQ(drovo_wstring("/var/log/driver.log"),
                      DSIFileLogger::JoinLogPath("/var/log/", drovo_wstring("driver.log")));
            EXPECT_EQ(drovo_wstring("driver.log"), DSIFileLogger::JoinLogPath("", drovo_wstring("driver.log")));
        }

        TEST(DSIFileLoggerPathTest, SettingsLoggerWritesInsideTheLogFolder)
        {
            TempFolder folder;
            // "4" is the numeric form of the info level, so the LogInfo call below is just
            // admitted.
            TestSupport::ScopedSettings settings({{"LogLevel", "4"}});
            settings.Set("LogPath", folder.Path());
            {
                // The inner block destroys the logger before the file is read, while the settings
                // and the folder outlive it.
                DSIFileLogger logger(drovo_wstring("driver.log"));
                logger.LogInfo("Drovo::DSI", "C", "F", "inside");
            }
            EXPECT_NE(std::string::npos, ReadWholeFile(folder.Path() + "/driver.log").find("inside"));
        }

        TEST(DSILoggerTest, ExceptionRecordsUseTheInstalledMessageSource)
        {
            TempFolder folder;
            const std::string path = folder.Path() + "/e.log";
            DSIFileLogger logger(drovo_wstring(path), Support::LOG_ERROR, "", 1 << 20, 2);
            // The exception carries ready-made text and this test installs no message source. The
            // "%s" must reach the file as it is, which shows that the text is not used as a format
            // string.
            Support::ErrorException preformatted(drovo_wstring(u"plain %s text"), 7);
            logger.LogError("Drovo::DSI", "C", "F", preformatted);
            EXPECT_NE(std::string::npos, ReadWholeFile(path).find("plain %s text"));
        }

        // Captures records instead of handing them to the system log.
        class RecordingETWLogger : public ETWLogger
        {
        public:
            RecordingETWLogger() : ETWLogger("00000000-0000-0000-0000-000000000000") {}

            std::vector<std::pair<ETWEventDescriptor, std::string>> m_events;
            // The result WriteEvent reports. False stands for a system log that refuses the event,
            // which makes the logger turn to standard error.
            bool m_accept = true;

        protected:
            bool WriteEvent(const ETWEventDescriptor& in_descriptor, const std::string& in_record) override
            {
                // The event is recorded before the answer is given, so refused events appear in
                // the list too.
                m_events.emplace_back(in_descriptor, in_record);
                return m_accept;
            }
        };

        TEST(ETWLoggerTest, RecordsCarryEventIdsAndTheLineText)
        {
            // RecordingETWLogger takes no level of its own, so the setting must be made first for
            // the entrance record to be admitted.
            TestSupport::ScopedSettings settings({{"LogLevel", "TRACE"}});
            RecordingETWLogger logger;
            logger.LogWarning("Drovo::DSI", "Klass", "Func", "value=%d", 3);
            logger.LogError("Drovo::DSI", "Klass", "Func", "bad");
            logger.LogFunctionEntrance("Drovo::DSI", "Klass", "Func");
            ASSERT_EQ(3u, logger.m_events.size());
            // The events are in call order: warning, error, entrance. The id and the level are
            // separate values, which the error shows: its id is 1 and its level is 2, while the
            // warning has 3 for both.
            EXPECT_EQ(3, logger.m_events[0].first.m_id);
            EXPECT_EQ(3, logger.m_events[0].first.m_level);
            EXPECT_EQ(1, logger.m_events[1].first.m_id);
            EXPECT_EQ(2, logger.m_events[1].first.m_level);
            EXPECT_EQ(0, logger.m_events[2].first.m_id);
            EXPECT_EQ(0x8000000000000000ULL, logger.m_events[0].first.m_keyword);
            // Unlike a file line, this record starts with the identifier given to the constructor
            // and has no milliseconds, level name, namespace or line end.
            const std::regex layout(
                R"(^00000000-0000-0000-0000-000000000000:[A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2} \d+ Klass::Func value=3$)");
            EXPECT_TRUE(std::regex_match(logger.m_events[0].second, layout)) << logger.m_events[0].second;
        }

        TEST(ETWLoggerTest, FiltersByLevelAndNamespaceAndFallsBackToStandardError)
        {
            TestSupport::ScopedSettings settings({{"LogLevel", "WARNING"}, {"LogNamespace", "Drovo::DSI"}});
            RecordingETWLogger logger;
            logger.LogInfo("Drovo::DSI", "C", "F", "dropped by level");
            // An error passes the warning level, so only the namespace can be what drops this
            // call.
            logger.LogError("Drovo::ODBC", "C", "F", "dropped by namespace");
            EXPECT_TRUE(logger.m_events.empty());

            // From here on WriteEvent refuses, so the formatted record must appear on standard
            // error, starting with the logger's identifier and ending in a line feed that the
            // event text itself does not have.
            logger.m_accept = false;
            testing::internal::CaptureStderr();
            logger.LogError("Drovo::DSI", "C", "F", "to %s", "stderr");
            const std::string captured = testing::internal::GetCapturedStderr();
            EXPECT_EQ(0u, captured.find("00000000-0000-0000-0000-000000000000:"));
            EXPECT_NE(std::string::npos, captured.find("C::F to stderr\n"));
        }

        TEST(ETWLoggerTest, SystemLogIsOpenedOnceForAllLiveLoggers)
        {
            // The count is shared by the whole process, so the test compares with its starting
            // value rather than with zero.
            const std::int32_t before = ETWLogger::GetLoggerCount();
            {
                ETWLogger first("a");
                {
                    // The nested blocks end the second logger first, so the count goes from before
                    // + 2 to before + 1 and back to before. A constructor or destructor that
                    // failed to adjust it would show at one of these steps.
                    ETWLogger second("b");
                    EXPECT_EQ(before + 2, ETWLogger::GetLoggerCount());
                }
                EXPECT_EQ(before + 1, ETWLogger::GetLoggerCount());
            }
            EXPECT_EQ(before, ETWLogger::GetLoggerCount());
        }

    } // namespace
} // namespace Drovo::DSI
