/*
 * Turns the log calls of a data-store logger into finished, masked text and hands that to the
 * subclass's LogMessage. A call first passes IsAdmitted, so a refused one costs no formatting;
 * WriteFormatted then builds the text, WriteMasked hides what must not be logged, and WriteRecord
 * wraps the result as a va_list. The exception overload of LogError joins this path at
 * WriteMasked, and LogFunctionEntrance, whose text is fixed, joins at WriteRecord. Level,
 * namespace and locale come from the constructor or the driver settings, and the setters can
 * replace them later.
 */
#include "DSI/Logging/DSILogger.h"

#include "DSI/Core/DSIDriverServices.h"
#include "DSI/Logging/LoggerSupport.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/LogMasking.h"
#include "Tools/buf.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstring>
#include <strings.h>

namespace Drovo::DSI
{

    using Support::LogLevel;

    namespace
    {

        // The two spellings ParseLogLevel accepts for one level: the word is compared without
        // regard to case, the digit exactly.
        struct LevelName
        {
            const char* m_word;
            const char* m_digit;
        };

        // Indexed by level.
        constexpr std::array<LevelName, 7> s_levelWords = {{
            {"Off", "0"},
            {"Fatal", "1"},
            {"Error", "2"},
            {"Warning", "3"},
            {"Info", "4"},
            {"Debug", "5"},
            {"Trace", "6"},
        }};
        // ParseLogLevel casts a row's index straight to LogLevel, so rows must stand in level
        // order and reach LOG_MAX; a level added without a row stops the build here.
        static_assert(s_levelWords.size() == static_cast<std::size_t>(Support::LOG_MAX) + 1);

        // Shorter names are padded with a space to five characters so that the text after them
        // lines up from one log line to the next.
        constexpr std::array<const char*, 7> s_levelNames = {"OFF  ", "FATAL", "ERROR", "WARN ",
                                                             "INFO ", "DEBUG", "TRACE"};
        // GetLogLevelName checks its argument only against LOG_MAX, so the table must have an
        // entry for that index too.
        static_assert(s_levelNames.size() == static_cast<std::size_t>(Support::LOG_MAX) + 1);

        // Returns its argument so that it can stand in a member initialiser: a bad level aborts
        // before m_logLevel ever holds it.
        LogLevel CheckedLevel(LogLevel in_logLevel)
        {
            if ((in_logLevel < Support::LOG_MIN) || (in_logLevel > Support::LOG_MAX))
            {
                DROVO_ABORT("Assertion Failed: %s", "Invalid Log Level");
            }
            return in_logLevel;
        }

    } // namespace

    // The other two constructors delegate here, so the level check covers all three ways to make a
    // logger.
    DSILogger::DSILogger(LogLevel in_logLevel, const std::string& in_logNamespace, const std::string& in_locale)
        : m_logLevel(CheckedLevel(in_logLevel)), m_logNamespace(in_logNamespace), m_locale(in_locale)
    {
    }

    DSILogger::DSILogger(LogLevel in_logLevel, const std::string& in_logNamespace)
        : DSILogger(in_logLevel, in_logNamespace, DSIDriverServices::ReadSetting("DriverLocale"))
    {
    }

    // A bad "LogLevel" setting cannot trigger the abort in CheckedLevel, because ParseLogLevel
    // clamps numbers and gives LOG_OFF for text it cannot read.
    DSILogger::DSILogger()
        : DSILogger(ParseLogLevel(DSIDriverServices::ReadSetting("LogLevel")),
                    DSIDriverServices::ReadSetting("LogNamespace"), DSIDriverServices::ReadSetting("DriverLocale"))
    {
    }

    DSILogger::~DSILogger() = default;

    std::string DSILogger::GetLocale() const
    {
        return m_locale;
    }

    LogLevel DSILogger::GetLogLevel() const
    {
        // Relaxed order is enough because the level stands alone and publishes no other data; a
        // call running beside SetLogLevel may still be judged by the old level.
        return static_cast<LogLevel>(m_logLevel.load(std::memory_order_relaxed));
    }

    void DSILogger::SetLocale(const std::string& in_locale)
    {
        m_locale = in_locale;
    }

    void DSILogger::SetLogLevel(LogLevel in_logLevel)
    {
        m_logLevel.store(CheckedLevel(in_logLevel), std::memory_order_relaxed);
    }

    bool DSILogger::IsAdmitted(LogLevel in_logLevel, const char* in_namespace) const
    {
        return LoggerSupport::IsAdmitted(GetLogLevel(), m_logNamespace, in_logLevel, in_namespace);
    }

// Defines one variadic entry point. The va_list is started only after admission, and the catch
// block exists so that va_end also runs when formatting or writing throws; the exception then goes
// on to the caller.
#define DROVO_DSI_LOGGER_ENTRY(in_method, in_level)                                                                    \
    void DSILogger::in_method(const char* in_namespace, const char* in_className, const char* in_functionName,         \
                              const char* in_messageFormat, ...)                                                       \
    {                                                                                                                  \
        if (IsAdmitted(in_level, in_namespace))                                                                        \
        {                                                                                                              \
            va_list args;                                                                                              \
            va_start(args, in_messageFormat);                                                                          \
            try                                                                                                        \
            {                                                                                                          \
                WriteFormatted(in_level, in_namespace, in_className, in_functionName, in_messageFormat, args);         \
            }                                                                                                          \
            catch (...)                                                                                                \
            {                                                                                                          \
                va_end(args);                                                                                          \
                throw;                                                                                                 \
            }                                                                                                          \
            va_end(args);                                                                                              \
        }                                                                                                              \
    }

    // The level given here both decides admission and travels on to LogMessage, so each method
    // name must stay paired with its own level.
    DROVO_DSI_LOGGER_ENTRY(LogFatal, Support::LOG_FATAL)
    DROVO_DSI_LOGGER_ENTRY(LogError, Support::LOG_ERROR)
    DROVO_DSI_LOGGER_ENTRY(LogWarning, Support::LOG_WARNING)
    DROVO_DSI_LOGGER_ENTRY(LogInfo, Support::LOG_INFO)
    DROVO_DSI_LOGGER_ENTRY(LogDebug, Support::LOG_DEBUG)
    DROVO_DSI_LOGGER_ENTRY(LogTrace, Support::LOG_TRACE)

#undef DROVO_DSI_LOGGER_ENTRY

    void DSILogger::WriteRecord(LogLevel in_level, const char* in_namespace, const char* in_className,
                                const char* in_functionName, const char* in_format, ...)
    {
        // LogMessage takes a va_list, which can only be made inside a variadic function; that is
        // why text already finished passes through here with the format "%s".
        va_list args;
        va_start(args, in_format);
        try
        {
            LogMessage(in_level, in_namespace, in_className, in_functionName, in_format, args);
        }
        catch (...)
        {
            va_end(args);
            throw;
        }
        va_end(args);
    }

    void DSILogger::WriteFormatted(LogLevel in_level, const char* in_namespace, const char* in_className,
                                   const char* in_functionName, const char* in_messageFormat, va_list in_args)
    {
        // A record that is its one argument (the log macros pass theirs on through "%s") is masked
        // where it stands: a long statement is not copied on its way to the line.
        Support::LoneStringFormat lone;
        // The format "%s" leaves m_before and m_after empty and takes the short way; "rows: %s"
        // has text before the argument and goes to FormatStringV. That call reads in_args again,
        // so in_args must still stand at the first argument when this test fails. The fields of
        // lone are looked at only after the reader has returned true.
        if (Support::ReadLoneStringFormat(in_messageFormat, in_args, lone) && lone.m_before.empty() &&
            lone.m_after.empty())
        {
            WriteMasked(in_level, in_namespace, in_className, in_functionName, lone.m_argument.data(),
                        lone.m_argument.size());
            return;
        }
        const std::string text = Support::FormatStringV(in_messageFormat, in_args);
        WriteMasked(in_level, in_namespace, in_className, in_functionName, text.c_str(), text.size());
    }

    void DSILogger::WriteMasked(LogLevel in_level, const char* in_namespace, const char* in_className,
                                const char* in_functionName, const char* in_text, std::size_t in_length)
    {
        // Every record passes the one masking of log lines once it is sure to be written; a text
        // with nothing to mask is written as it stands.
        std::string masked;
        // The pointer refers either to masked or to the caller's text, so masked must live until
        // WriteRecord returns. The record is later read through "%s", which ends at the first NUL
        // and does not use in_length.
        const char* const line =
            Support::MaskLogTextInto(std::string_view(in_text, in_length), masked) ? masked.c_str() : in_text;
        // Passing the line as an argument keeps its percent signs literal: a text such as "50%d"
        // is written as it stands instead of asking for an argument that does not exist.
        WriteRecord(in_level, in_namespace, in_className, in_functionName, "%s", line);
    }

    void DSILogger::LogFunctionEntrance(const char* in_namespace, const char* in_className, const char* in_functionName)
    {
        if (IsAdmitted(Support::LOG_TRACE, in_namespace))
        {
            WriteRecord(Support::LOG_TRACE, in_namespace, in_className, in_functionName, "%s", "+++++ enter +++++");
        }
    }

    void DSILogger::LogError(const char* in_namespace, const char* in_className, const char* in_functionName,
                             Support::ErrorException& in_exception)
    {
        if (!IsAdmitted(Support::LOG_ERROR, in_namespace))
        {
            return;
        }
        // The text is fetched only after admission, so a refused exception costs no message
        // lookup.
        const std::string narrow = LoggerSupport::ExceptionText(in_exception, m_locale);
        WriteMasked(Support::LOG_ERROR, in_namespace, in_className, in_functionName, narrow.c_str(), narrow.size());
    }

    LogLevel DSILogger::ParseLogLevel(const std::string& in_text)
    {
        std::string text = in_text;
        // Requiring more than four characters leaves at least one after the erase: "LOG_INFO"
        // becomes "INFO" and matches row 4, while a bare "LOG_" is kept whole and fails to match
        // any row.
        if ((text.size() > 4) && (0 == strncasecmp(text.c_str(), "LOG_", 4)))
        {
            text.erase(0, 4);
        }
        if (text.empty())
        {
            return Support::LOG_OFF;
        }
        for (std::size_t level = 0; level < s_levelWords.size(); ++level)
        {
            if ((0 == strcasecmp(text.c_str(), s_levelWords[level].m_word)) || (text == s_levelWords[level].m_digit))
            {
                return static_cast<LogLevel>(level);
            }
        }
        try
        {
            // Reached by numbers outside the table and by other spellings. "LOG_9" becomes "9",
            // matches no row and is clamped to LOG_MAX; "-1" gives LOG_MIN. The comparison is made
            // on the integer, so no value outside the range is cast to LogLevel.
            const std::int32_t value = Support::NumberConverter::ConvertStringToInt32(text, true);
            if (value < Support::LOG_MIN)
            {
                return Support::LOG_MIN;
            }
            if (value > Support::LOG_MAX)
            {
                return Support::LOG_MAX;
            }
            return static_cast<LogLevel>(value);
        }
        catch (const Support::ErrorException&)
        {
            // Unreadable text switches logging off rather than failing start-up.
            return Support::LOG_OFF;
        }
    }

    LogLevel DSILogger::ParseLogLevel(const Support::drovo_wstring& in_text)
    {
        return ParseLogLevel(in_text.GetAsUTF8());
    }

    const char* DSILogger::GetLogLevelName(std::int32_t in_logLevel)
    {
        // Takes a plain integer so that any value may be asked about. The test must come before
        // the cast, since a negative number would become a huge index. The returned pointers are
        // string literals that the caller must not free.
        if ((in_logLevel < Support::LOG_MIN) || (in_logLevel > Support::LOG_MAX))
        {
            return "UNKWN";
        }
        return s_levelNames[static_cast<std::size_t>(in_logLevel)];
    }

} // namespace Drovo::DSI
