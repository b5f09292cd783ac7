#pragma once
// Logger interface and the logging front end. Every log line goes through
// Impl::LogAndOrTr4ce, which decides before formatting whether the logger
// (when its level admits the call) and/or the developer trace (when its
// verbosity admits the mapped level) take the line, formats it once and hands
// the finished text to both, trace first. Use the *_LOG macros at call sites.

#include "Tools/trace.h"

#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class ErrorException;

    // A logger writes a call when its own level is at least the call's level.
    enum LogLevel : std::int32_t
    {
        LOG_OFF = 0,
        LOG_FATAL = 1,
        LOG_ERROR = 2,
        LOG_WARNING = 3,
        LOG_INFO = 4,
        LOG_DEBUG = 5,
        LOG_TRACE = 6,

        LOG_MIN = LOG_OFF,
        LOG_MAX = LOG_TRACE
    };

    // Which logger operation a log statement asks for.
    enum LogCallKind : std::int32_t
    {
        LOG_CALL_FATAL = 0,
        LOG_CALL_ERROR = 1,
        LOG_CALL_WARNING = 2,
        LOG_CALL_INFO = 3,
        LOG_CALL_DEBUG = 4,
        LOG_CALL_TRACE = 5,
        LOG_CALL_FUNCTION_ENTRANCE = 6
    };

    // Implemented by the data-store layer's loggers. Every text argument is a
    // NUL-terminated narrow string; each logger applies its own level.
    class ILogger
    {
    public:
        virtual ~ILogger() = default;

        virtual std::string GetLocale() const = 0;

        // Called before every log line: must be cheap.
        virtual LogLevel GetLogLevel() const = 0;

        virtual void LogDebug(const char* in_namespace, const char* in_className, const char* in_functionName,
                              const char* in_messageFormat, ...) __attribute__((format(printf, 5, 6))) = 0;

        virtual void LogError(const char* in_namespace, const char* in_className, const char* in_functionName,
                              const char* in_messageFormat, ...) __attribute__((format(printf, 5, 6))) = 0;

        virtual void LogError(const char* in_namespace, const char* in_className, const char* in_functionName,
                              ErrorException& in_exception) = 0;

        virtual void LogFatal(const char* in_namespace, const char* in_className, const char* in_functionName,
                              const char* in_messageFormat, ...) __attribute__((format(printf, 5, 6))) = 0;

        // Entry into a function; carries no message.
        virtual void LogFunctionEntrance(const char* in_namespace, const char* in_className,
                                         const char* in_functionName) = 0;

        virtual void LogInfo(const char* in_namespace, const char* in_className, const char* in_functionName,
                             const char* in_messageFormat, ...) __attribute__((format(printf, 5, 6))) = 0;

        virtual void LogTrace(const char* in_namespace, const char* in_className, const char* in_functionName,
                              const char* in_messageFormat, ...) __attribute__((format(printf, 5, 6))) = 0;

        virtual void LogWarning(const char* in_namespace, const char* in_className, const char* in_functionName,
                                const char* in_messageFormat, ...) __attribute__((format(printf, 5, 6))) = 0;

        virtual void SetLocale(const std::string& in_locale) = 0;

        virtual void SetLogLevel(LogLevel in_logLevel) = 0;
    };

    namespace Impl
    {
        // Ends the process: a call kind or level outside its enumeration.
        [[noreturn]] void AbortInvalidLogEnum(const char* in_function, std::int32_t in_value);

        // Trace half when the trace may be on (or is not read yet).
        bool WillTr4ceSlow(LogLevel in_logLevel);

        // Every exported call passes several log statements whose lines are almost always
        // disabled, so the answer "no line" is inline: a virtual level read and one relaxed load of
        // the trace word, no call into the logging front end.

        // Call kind to the level a logger needs: 0..4 -> LOG_FATAL..LOG_DEBUG,
        // 5 and 6 -> LOG_TRACE. Other values end the process.
        inline LogLevel ToLogLevel(std::int32_t in_callKind)
        {
            switch (static_cast<LogCallKind>(in_callKind))
            {
                case LOG_CALL_FATAL:
                    return LOG_FATAL;
                case LOG_CALL_ERROR:
                    return LOG_ERROR;
                case LOG_CALL_WARNING:
                    return LOG_WARNING;
                case LOG_CALL_INFO:
                    return LOG_INFO;
                case LOG_CALL_DEBUG:
                    return LOG_DEBUG;
                case LOG_CALL_TRACE:
                case LOG_CALL_FUNCTION_ENTRANCE:
                    return LOG_TRACE;
            }
            AbortInvalidLogEnum("Drovo::Support::Impl::ToLogLevel", in_callKind);
        }

        // Level to trace verbosity: OFF 0, FATAL/ERROR 1, WARNING 2,
        // INFO/DEBUG 3, TRACE 4. Other values end the process.
        std::int32_t ToTR4CELevel(LogLevel in_logLevel);

        // Logger half: non-null logger whose level is at least in_logLevel.
        inline bool WillLog(const ILogger* in_log, LogLevel in_logLevel)
        {
            return (nullptr != in_log) && (in_log->GetLogLevel() >= in_logLevel);
        }

        // Trace half: mapped verbosity non-zero and admitted by the trace.
        inline bool WillTr4ce(LogLevel in_logLevel)
        {
            // 0: the trace has been read and is off.
            return (0 != drovo_trace_word.load(std::memory_order_relaxed)) && WillTr4ceSlow(in_logLevel);
        }

        // Whether a line at in_logLevel would be written anywhere; lets callers
        // skip building expensive arguments.
        inline bool WillLogOrTr4ce(const ILogger* in_log, LogLevel in_logLevel)
        {
            return WillLog(in_log, in_logLevel) || WillTr4ce(in_logLevel);
        }

        // The central log call. in_log may be null; the text arguments may not.
        // Keeps the caller's errno. Throws only what formatting or a sink throws.
        void LogAndOrTr4ce(ILogger* in_log, std::int32_t in_callKind, bool in_allowTrace, const char* in_file,
                           const char* in_namespace, const char* in_className, const char* in_functionName,
                           std::int32_t in_line, const char* in_messageFormat, ...)
            __attribute__((format(printf, 9, 10)));

        // Hands the exception to the logger's exception operation when the
        // logger is non-null.
        void LogException(ILogger* in_log, std::int32_t in_callKind, bool in_allowTrace, const char* in_file,
                          const char* in_namespace, const char* in_className, const char* in_functionName,
                          std::int32_t in_line, ErrorException in_exception);

        // "Exception: %s" at trace level 1 with the exception's message text.
        void TraceException(const char* in_functionName, const char* in_file, std::int32_t in_line,
                            const ErrorException& in_exception);

        // Inside a catch block: logs and traces the exception in flight.
        void LogAndOrTr4ceException(ILogger* in_log, const char* in_file, const char* in_namespace,
                                    const char* in_className, const char* in_functionName, std::int32_t in_line);

        // A developer-trace line at level 1.
        void Tr4ce(const char* in_functionName, const char* in_file, std::int32_t in_line, const char* in_messageFormat,
                   ...) __attribute__((format(printf, 4, 5)));

        // Trace line written when a guarded log statement failed and logging
        // that failure failed too: "Exception thrown during <in_what>".
        void TraceLoggingFailure(const char* in_functionName, const char* in_file, std::int32_t in_line,
                                 const char* in_what) noexcept;
    }
}

// One log statement: skips everything when neither the logger nor the trace
// would take the line.
#define DROVO_LOG_STATEMENT(in_kind, in_log, in_namespace, in_className, in_functionName, ...)                         \
    do                                                                                                                 \
    {                                                                                                                  \
        ::Drovo::Support::ILogger* const drovoLogTarget_ = (in_log);                                                   \
        if (::Drovo::Support::Impl::WillLogOrTr4ce(drovoLogTarget_, ::Drovo::Support::Impl::ToLogLevel(in_kind)))      \
        {                                                                                                              \
            ::Drovo::Support::Impl::LogAndOrTr4ce(drovoLogTarget_, (in_kind), true, __FILE__, (in_namespace),          \
                                                  (in_className), (in_functionName), __LINE__, __VA_ARGS__);           \
        }                                                                                                              \
    } while (0)

#define FATAL_LOG(in_log, in_ns, in_class, in_fn, ...)                                                                 \
    DROVO_LOG_STATEMENT(::Drovo::Support::LOG_CALL_FATAL, in_log, in_ns, in_class, in_fn, __VA_ARGS__)
#define ERROR_LOG(in_log, in_ns, in_class, in_fn, ...)                                                                 \
    DROVO_LOG_STATEMENT(::Drovo::Support::LOG_CALL_ERROR, in_log, in_ns, in_class, in_fn, __VA_ARGS__)
#define WARNING_LOG(in_log, in_ns, in_class, in_fn, ...)                                                               \
    DROVO_LOG_STATEMENT(::Drovo::Support::LOG_CALL_WARNING, in_log, in_ns, in_class, in_fn, __VA_ARGS__)
#define INFO_LOG(in_log, in_ns, in_class, in_fn, ...)                                                                  \
    DROVO_LOG_STATEMENT(::Drovo::Support::LOG_CALL_INFO, in_log, in_ns, in_class, in_fn, __VA_ARGS__)
#define DEBUG_LOG(in_log, in_ns, in_class, in_fn, ...)                                                                 \
    DROVO_LOG_STATEMENT(::Drovo::Support::LOG_CALL_DEBUG, in_log, in_ns, in_class, in_fn, __VA_ARGS__)
#define TRACE_LOG(in_log, in_ns, in_class, in_fn, ...)                                                                 \
    DROVO_LOG_STATEMENT(::Drovo::Support::LOG_CALL_TRACE, in_log, in_ns, in_class, in_fn, __VA_ARGS__)
#define ENTRANCE_LOG(in_log, in_ns, in_class, in_fn, ...)                                                              \
    DROVO_LOG_STATEMENT(::Drovo::Support::LOG_CALL_FUNCTION_ENTRANCE, in_log, in_ns, in_class, in_fn, __VA_ARGS__)

// A log statement that never throws: a failure is logged as the exception in
// flight; if that fails too, the trace gets "Exception thrown during <name>".
#define DROVO_LOG_SWALLOW_EXCEPTIONS(in_name, in_statement, in_log, in_ns, in_class, in_fn, ...)                       \
    do                                                                                                                 \
    {                                                                                                                  \
        try                                                                                                            \
        {                                                                                                              \
            in_statement(in_log, in_ns, in_class, in_fn, __VA_ARGS__);                                                 \
        }                                                                                                              \
        catch (...)                                                                                                    \
        {                                                                                                              \
            try                                                                                                        \
            {                                                                                                          \
                ::Drovo::Support::Impl::LogAndOrTr4ceException((in_log), __FILE__, (in_ns), (in_class), (in_fn),       \
                                                               __LINE__);                                              \
            }                                                                                                          \
            catch (...)                                                                                                \
            {                                                                                                          \
                ::Drovo::Support::Impl::TraceLoggingFailure(__func__, __FILE__, __LINE__, in_name);                    \
            }                                                                                                          \
        }                                                                                                              \
    } while (0)

#define ERROR_LOG_SWALLOW_EXCEPTIONS(...) DROVO_LOG_SWALLOW_EXCEPTIONS("ERROR_LOG", ERROR_LOG, __VA_ARGS__)
#define WARNING_LOG_SWALLOW_EXCEPTIONS(...) DROVO_LOG_SWALLOW_EXCEPTIONS("WARNING_LOG", WARNING_LOG, __VA_ARGS__)
#define INFO_LOG_SWALLOW_EXCEPTIONS(...) DROVO_LOG_SWALLOW_EXCEPTIONS("INFO_LOG", INFO_LOG, __VA_ARGS__)
#define DEBUG_LOG_SWALLOW_EXCEPTIONS(...) DROVO_LOG_SWALLOW_EXCEPTIONS("DEBUG_LOG", DEBUG_LOG, __VA_ARGS__)
#define TRACE_LOG_SWALLOW_EXCEPTIONS(...) DROVO_LOG_SWALLOW_EXCEPTIONS("TRACE_LOG", TRACE_LOG, __VA_ARGS__)
#define ENTRANCE_LOG_SWALLOW_EXCEPTIONS(...) DROVO_LOG_SWALLOW_EXCEPTIONS("ENTRANCE_LOG", ENTRANCE_LOG, __VA_ARGS__)

// Inside a catch block: logs the exception in flight and never throws; a
// failure leaves "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS."
// in the trace.
#define EXCEPTION_LOG_SWALLOW_EXCEPTIONS(in_log, in_ns, in_class, in_fn)                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        try                                                                                                            \
        {                                                                                                              \
            ::Drovo::Support::Impl::LogAndOrTr4ceException((in_log), __FILE__, (in_ns), (in_class), (in_fn),           \
                                                           __LINE__);                                                  \
        }                                                                                                              \
        catch (...)                                                                                                    \
        {                                                                                                              \
            ::Drovo::Support::Impl::TraceLoggingFailure(__func__, __FILE__, __LINE__,                                  \
                                                        "EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");                          \
        }                                                                                                              \
    } while (0)
