/*
 * Sends log calls through the front end and checks that the two sinks, an ILogger object and the
 * developer trace, are served by separate thresholds. A test first brings the trace into a known
 * state with TraceCapture or TraceOff, then builds a TestLogger at some level, makes the call, and
 * compares the recorded LogCall entries with the text in the trace file. The trace is steered by
 * the TR4CE environment variable and process-wide state, so the set-up must come before the call
 * and two of these tests must not overlap in one process. A logger that is given the capture also
 * stores the trace text of that moment, which shows the order of the sinks.
 */
#include "Support/ILogger.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "TestSupport/TempDir.h"
#include "Tools/trace.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Drovo::Support;

namespace
{
    // Writes at most 1023 characters and the terminator, so a longer message is cut. The argument
    // list is used up here; the caller still has to end it and must not read it again.
    std::string Format(const char* in_format, va_list in_args)
    {
        char text[1024];
        vsnprintf(text, sizeof(text), in_format, in_args);
        return text;
    }

    // A file that can't be opened gives an empty string, so a missing trace file reads as no
    // output.
    std::string ReadFile(const std::string& in_path)
    {
        std::ifstream file(in_path);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    // Runs the developer trace into a private file for one test.
    class TraceCapture
    {
    public:
        // The verbosity is the leading part of the variable's value: "4" gives "4fn:" followed by
        // the path.
        explicit TraceCapture(const std::string& in_verbosity)
        {
            m_path = m_folder.Path("trace.log");
            // n: no file names, f: flushed, so the file can be read at once.
            const std::string value = in_verbosity + "fn:" + m_path;
            // The last argument replaces a value that is already set, so a trace setting from the
            // surrounding shell has no influence on the test.
            setenv("TR4CE", value.c_str(), 1);
            // The variable is set before these two calls so that they work from the new value. The
            // check runs here, not at the first log call, so that the start line is already in the
            // file when its length is taken below.
            _drovo_trace_reset();
            _drovo_trace_check();
            m_start = ReadFile(m_path).size();
        }

        // The variable is removed before the reset, so the trace state that follows can't be built
        // from this test's path. The file is deleted after the reset, while m_folder still exists.
        ~TraceCapture()
        {
            unsetenv("TR4CE");
            _drovo_trace_reset();
            std::remove(m_path.c_str());
        }

        // What the trace wrote after the start line.
        std::string Text() const { return ReadFile(m_path).substr(m_start); }

    private:
        DrovoTest::TempDir m_folder;
        std::string m_path;
        // Byte offset where the test's own output begins. Text() cuts there, and substr would
        // throw if the file had become shorter than this.
        std::size_t m_start = 0;
    };

    // Counterpart of TraceCapture for tests that need a silent trace. The reset at the end keeps
    // state built during the test from reaching the next one.
    struct TraceOff
    {
        TraceOff()
        {
            unsetenv("TR4CE");
            _drovo_trace_reset();
        }
        ~TraceOff() { _drovo_trace_reset(); }
    };

    struct LogCall
    {
        std::string m_operation;
        std::string m_function;
        std::string m_message;
        // The trace text at the moment the logger was called, or empty when the logger was given
        // no capture.
        std::string m_traceAtCall;
    };

    // Stores calls and does no filtering of its own: GetLogLevel only reports the level. A record
    // above that level would therefore show that the front end let the call through.
    class TestLogger : public ILogger
    {
    public:
        explicit TestLogger(LogLevel in_level, const TraceCapture* in_trace = nullptr)
            : m_level(in_level), m_trace(in_trace)
        {
        }

        std::string GetLocale() const override { return m_locale; }
        LogLevel GetLogLevel() const override { return m_level; }
        void SetLocale(const std::string& in_locale) override { m_locale = in_locale; }
        void SetLogLevel(LogLevel in_level) override { m_level = in_level; }

// One body serves the six printf-style methods. The method name is turned into a string, so the
// recorded operation is exactly the name of the method that was reached.
#define DROVO_TEST_LOG_METHOD(in_name)                                                                                 \
    void in_name(const char* in_ns, const char* in_class, const char* in_fn, const char* in_format, ...) override      \
    {                                                                                                                  \
        (void)in_ns;                                                                                                   \
        (void)in_class;                                                                                                \
        va_list args;                                                                                                  \
        va_start(args, in_format);                                                                                     \
        Record(#in_name, in_fn, Format(in_format, args));                                                              \
        va_end(args);                                                                                                  \
    }
        DROVO_TEST_LOG_METHOD(LogDebug)
        DROVO_TEST_LOG_METHOD(LogError)
        DROVO_TEST_LOG_METHOD(LogFatal)
        DROVO_TEST_LOG_METHOD(LogInfo)
        DROVO_TEST_LOG_METHOD(LogTrace)
        DROVO_TEST_LOG_METHOD(LogWarning)
#undef DROVO_TEST_LOG_METHOD

        void LogError(const char*, const char*, const char* in_fn, ErrorException& in_exception) override
        {
            // Recorded under a different name from the printf-style LogError, so a test can tell
            // which overload was called.
            Record("LogErrorException", in_fn, in_exception.GetMessageText().GetAsUTF8());
        }

        void LogFunctionEntrance(const char*, const char*, const char* in_fn) override
        {
            Record("LogFunctionEntrance", in_fn, "");
        }

        std::vector<LogCall> m_calls;
        // Makes LogInfo throw while the other methods go on working, so a failure in LogInfo can
        // still be logged through the exception overload.
        bool m_throwOnInfo = false;

    private:
        void Record(const char* in_operation, const char* in_fn, const std::string& in_message)
        {
            // The check comes before the entry is added, so a call that throws leaves no record.
            if (m_throwOnInfo && (std::string("LogInfo") == in_operation))
            {
                throw std::runtime_error("logger broke");
            }
            m_calls.push_back({in_operation, in_fn, in_message, m_trace ? m_trace->Text() : std::string()});
        }

        LogLevel m_level;
        // Not owned. The capture has to outlive the logger, because Record reads the trace file
        // through it.
        const TraceCapture* m_trace;
        std::string m_locale;
    };
}

TEST(LoggingFrontEndTest, LevelMappings)
{
    // The index is the call kind. Kinds 5 and 6 both map to LOG_TRACE.
    const LogLevel expectedLevels[] = {LOG_FATAL, LOG_ERROR, LOG_WARNING, LOG_INFO, LOG_DEBUG, LOG_TRACE, LOG_TRACE};
    for (std::int32_t kind = 0; kind <= 6; ++kind)
    {
        EXPECT_EQ(expectedLevels[kind], Impl::ToLogLevel(kind)) << "kind " << kind;
    }
    // The index is the logger level, starting at LOG_OFF. The trace has fewer steps: verbosity 1
    // covers levels 1 and 2, and verbosity 3 covers levels 4 and 5.
    const std::int32_t expectedTrace[] = {0, 1, 1, 2, 3, 3, 4};
    for (std::int32_t level = LOG_OFF; level <= LOG_TRACE; ++level)
    {
        EXPECT_EQ(expectedTrace[level], Impl::ToTR4CELevel(static_cast<LogLevel>(level))) << "level " << level;
    }
}

TEST(LoggingFrontEndTest, RoutesEachCallByLoggerLevelAndTraceVerbosity)
{
    struct Case
    {
        const char* m_trace; // verbosity, "" for off
        int m_loggerLevel;   // -1 for no logger
        LogCallKind m_kind;
        const char* m_expectedOperation; // "" when the logger must not be called
        bool m_expectTrace;
    };
    // The rows vary one sink against the other. With trace "4" and a LOG_WARNING logger, a debug
    // call reaches the trace alone; with trace "3" and a LOG_TRACE logger, a trace call reaches
    // the logger alone, since it needs verbosity 4. With trace "2" and LOG_OFF, an info call needs
    // 3 and reaches neither.
    const Case cases[] = {
        {"", -1, LOG_CALL_FATAL, "", false},
        {"1", -1, LOG_CALL_FATAL, "", true},
        {"1", -1, LOG_CALL_ERROR, "", true},
        {"1", -1, LOG_CALL_WARNING, "", false},
        {"4", LOG_WARNING, LOG_CALL_DEBUG, "", true},
        {"4", LOG_WARNING, LOG_CALL_WARNING, "LogWarning", true},
        {"", LOG_INFO, LOG_CALL_INFO, "LogInfo", false},
        {"", LOG_INFO, LOG_CALL_DEBUG, "", false},
        {"2", LOG_OFF, LOG_CALL_INFO, "", false},
        {"", LOG_FATAL, LOG_CALL_FATAL, "LogFatal", false},
        {"", LOG_ERROR, LOG_CALL_ERROR, "LogError", false},
        {"", LOG_DEBUG, LOG_CALL_DEBUG, "LogDebug", false},
        {"", LOG_TRACE, LOG_CALL_TRACE, "LogTrace", false},
        {"3", LOG_TRACE, LOG_CALL_TRACE, "LogTrace", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("trace '") + c.m_trace + "' logger " + std::to_string(c.m_loggerLevel) + " kind " +
                     std::to_string(c.m_kind));
        // One of the two guards is filled per row. Both go at the end of the loop body, so the
        // next row starts from a fresh trace state.
        std::unique_ptr<TraceCapture> trace;
        std::unique_ptr<TraceOff> off;
        if ('\0' == c.m_trace[0])
        {
            off = std::make_unique<TraceOff>();
        }
        else
        {
            trace = std::make_unique<TraceCapture>(c.m_trace);
        }
        std::unique_ptr<TestLogger> logger;
        // A level of -1 leaves the pointer null, and the front end is then called without a
        // logger.
        if (c.m_loggerLevel >= 0)
        {
            logger = std::make_unique<TestLogger>(static_cast<LogLevel>(c.m_loggerLevel));
        }

        Impl::LogAndOrTr4ce(logger.get(), c.m_kind, true, "file.cpp", "Ns", "Cls", "Fn", 12, "value=%d", 42);

        if (logger)
        {
            if ('\0' == c.m_expectedOperation[0])
            {
                EXPECT_TRUE(logger->m_calls.empty());
            }
            else
            {
                // Stops the test here on a wrong count, because the lines below read the first
                // entry.
                ASSERT_EQ(1u, logger->m_calls.size());
                EXPECT_EQ(c.m_expectedOperation, logger->m_calls[0].m_operation);
                EXPECT_EQ("value=42", logger->m_calls[0].m_message);
                EXPECT_EQ("Fn", logger->m_calls[0].m_function);
            }
        }
        if (trace)
        {
            const std::string text = trace->Text();
            // Compares two booleans, so a line that should be missing is checked as strictly as
            // one that should be there. The pattern is function, line, tab and formatted text.
            EXPECT_EQ(c.m_expectTrace, std::string::npos != text.find("Fn:12\tvalue=42")) << text;
        }
    }
}

TEST(LoggingFrontEndTest, TraceLineComesFirstAndTextIsFormattedOnce)
{
    TraceCapture trace("4");
    TestLogger logger(LOG_TRACE, &trace);

    // The argument itself contains "%d". If the finished text were used as a format again, that
    // part would be replaced and both comparisons below would fail.
    Impl::LogAndOrTr4ce(&logger, LOG_CALL_INFO, true, "file.cpp", "Ns", "Cls", "Fn", 7, "%s", "100%d done");

    ASSERT_EQ(1u, logger.m_calls.size());
    EXPECT_EQ("100%d done", logger.m_calls[0].m_message);
    // This text was read from inside the logger call, so finding the line proves that the trace
    // was written first.
    EXPECT_NE(std::string::npos, logger.m_calls[0].m_traceAtCall.find("Fn:7\t100%d done"));
}

TEST(LoggingFrontEndTest, FunctionEntranceReachesLoggerWithoutMessageAndTraceWithIt)
{
    TraceCapture trace("4");
    TestLogger logger(LOG_TRACE);
    ENTRANCE_LOG(&logger, "Ns", "Cls", "Enter", "arg=%s", "x");

    ASSERT_EQ(1u, logger.m_calls.size());
    EXPECT_EQ("LogFunctionEntrance", logger.m_calls[0].m_operation);
    EXPECT_EQ("", logger.m_calls[0].m_message);
    // The macro call passes no line number, so the search stops at the colon after the function
    // name.
    EXPECT_NE(std::string::npos, trace.Text().find("Enter:"));
    EXPECT_NE(std::string::npos, trace.Text().find("arg=x"));
}

TEST(LoggingFrontEndTest, TraceNotAllowedLeavesTraceUntouched)
{
    TraceCapture trace("4");
    TestLogger logger(LOG_TRACE);
    // Verbosity 4 would admit an error, so the false argument alone keeps it out of the trace. The
    // logger is still called.
    Impl::LogAndOrTr4ce(&logger, LOG_CALL_ERROR, false, "file.cpp", "Ns", "Cls", "Fn", 3, "quiet");
    EXPECT_EQ(1u, logger.m_calls.size());
    EXPECT_EQ(std::string::npos, trace.Text().find("quiet"));
}

TEST(LoggingFrontEndTest, WillLogAndWillTr4ceAnswerEachHalf)
{
    TraceCapture trace("2");
    TestLogger logger(LOG_INFO);
    EXPECT_TRUE(Impl::WillLog(&logger, LOG_INFO));
    EXPECT_FALSE(Impl::WillLog(&logger, LOG_DEBUG));
    EXPECT_FALSE(Impl::WillLog(nullptr, LOG_FATAL));
    EXPECT_TRUE(Impl::WillTr4ce(LOG_WARNING));
    EXPECT_FALSE(Impl::WillTr4ce(LOG_INFO));
    // LOG_OFF maps to verbosity 0, which is below 2, yet it is not a level a message can have, so
    // the answer is no.
    EXPECT_FALSE(Impl::WillTr4ce(LOG_OFF));
    // One willing sink is enough: here the trace takes the error without a logger, and in the next
    // line the logger takes the info call that the trace refuses.
    EXPECT_TRUE(Impl::WillLogOrTr4ce(nullptr, LOG_ERROR));
    EXPECT_TRUE(Impl::WillLogOrTr4ce(&logger, LOG_INFO));
    EXPECT_FALSE(Impl::WillLogOrTr4ce(&logger, LOG_TRACE));
}

TEST(LoggingFrontEndTest, ExceptionInFlightGoesToLoggerAndTrace)
{
    TraceCapture trace("1");
    TestLogger logger(LOG_ERROR);
    try
    {
        throw std::runtime_error("disk on fire");
    }
    catch (...)
    {
        // No exception is passed in. The function works on the one being handled, so it has to be
        // called from inside a catch block.
        Impl::LogAndOrTr4ceException(&logger, "file.cpp", "Ns", "Cls", "Catcher", 99);
    }
    ASSERT_EQ(1u, logger.m_calls.size());
    EXPECT_EQ("LogErrorException", logger.m_calls[0].m_operation);
    EXPECT_EQ("disk on fire", logger.m_calls[0].m_message);
    EXPECT_NE(std::string::npos, trace.Text().find("Catcher:99\tException: disk on fire"));
}

TEST(LoggingFrontEndTest, ExceptionIsNotLoggedWhenNeitherSinkTakesErrors)
{
    TraceOff off;
    TestLogger logger(LOG_FATAL);
    try
    {
        throw std::runtime_error("ignored");
    }
    catch (...)
    {
        Impl::LogAndOrTr4ceException(&logger, "file.cpp", "Ns", "Cls", "Catcher", 1);
    }
    EXPECT_TRUE(logger.m_calls.empty());

    // LogException hands the exception to the logger regardless of kind.
    Impl::LogException(&logger, LOG_CALL_DEBUG, false, "f", "Ns", "Cls", "Direct", 1,
                       ErrorException(DIAG_GENERAL_ERROR, SUPPORT_ERROR, drovo_wstring("SomeKey")));
    ASSERT_EQ(1u, logger.m_calls.size());
    EXPECT_EQ("Direct", logger.m_calls[0].m_function);
    // With a null logger the call has nothing to deliver to; the test passes if it simply returns.
    Impl::LogException(nullptr, LOG_CALL_DEBUG, false, "f", "Ns", "Cls", "Direct", 1,
                       ErrorException(DIAG_GENERAL_ERROR, SUPPORT_ERROR, drovo_wstring("SomeKey")));
}

TEST(LoggingFrontEndTest, SwallowingStatementLogsTheLoggersOwnFailure)
{
    TraceOff off;
    TestLogger logger(LOG_TRACE);
    logger.m_throwOnInfo = true;
    // LogInfo throws inside Record, the statement catches that and reports it through the
    // exception overload. This is why one entry is expected, and not two.
    EXPECT_NO_THROW(INFO_LOG_SWALLOW_EXCEPTIONS(&logger, "Ns", "Cls", "Fn", "line %d", 1));
    ASSERT_EQ(1u, logger.m_calls.size());
    EXPECT_EQ("LogErrorException", logger.m_calls[0].m_operation);
    EXPECT_EQ("logger broke", logger.m_calls[0].m_message);

    // Without the guard the logger's exception reaches the caller unchanged.
    EXPECT_THROW(INFO_LOG(&logger, "Ns", "Cls", "Fn", "line %d", 2), std::runtime_error);
}
