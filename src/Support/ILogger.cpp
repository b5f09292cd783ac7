/*
 * Sends one log call to two sinks, the caller's logger and the driver's trace, and formats the
 * message only when at least one of them will take it. LogAndOrTr4ce asks both sinks first, builds
 * the text once, traces it, then hands it to the logger through a forwarder picked from a table by
 * call kind. LogAndOrTr4ceException follows the same pattern for the current exception. Both use
 * ToTR4CELevel, which folds the log levels into the coarser trace scale. The logger may be null,
 * which leaves only the trace.
 */
#include "Support/ILogger.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Tools/buf.h"
#include "Tools/trace.h"

#include <cerrno>
#include <cstdarg>

namespace Drovo::Support
{
    namespace
    {
        using LogMethod = void (*)(ILogger&, const char*, const char*, const char*, const char*);

        // One forwarder per logger operation: the message is already formatted,
        // so it goes through "%s" and its '%' characters are not read again.
        void ForwardFatal(ILogger& io_log, const char* in_ns, const char* in_class, const char* in_fn,
                          const char* in_msg)
        {
            io_log.LogFatal(in_ns, in_class, in_fn, "%s", in_msg);
        }
        void ForwardError(ILogger& io_log, const char* in_ns, const char* in_class, const char* in_fn,
                          const char* in_msg)
        {
            io_log.LogError(in_ns, in_class, in_fn, "%s", in_msg);
        }
        void ForwardWarning(ILogger& io_log, const char* in_ns, const char* in_class, const char* in_fn,
                            const char* in_msg)
        {
            io_log.LogWarning(in_ns, in_class, in_fn, "%s", in_msg);
        }
        void ForwardInfo(ILogger& io_log, const char* in_ns, const char* in_class, const char* in_fn,
                         const char* in_msg)
        {
            io_log.LogInfo(in_ns, in_class, in_fn, "%s", in_msg);
        }
        void ForwardDebug(ILogger& io_log, const char* in_ns, const char* in_class, const char* in_fn,
                          const char* in_msg)
        {
            io_log.LogDebug(in_ns, in_class, in_fn, "%s", in_msg);
        }
        void ForwardTrace(ILogger& io_log, const char* in_ns, const char* in_class, const char* in_fn,
                          const char* in_msg)
        {
            io_log.LogTrace(in_ns, in_class, in_fn, "%s", in_msg);
        }
        // The logger's entrance operation takes no message, so the text is dropped here;
        // LogAndOrTr4ce can still write it to the trace.
        void ForwardFunctionEntrance(ILogger& io_log, const char* in_ns, const char* in_class, const char* in_fn,
                                     const char* /* in_msg */)
        {
            io_log.LogFunctionEntrance(in_ns, in_class, in_fn);
        }

        // Indexed by call kind.
        constexpr LogMethod LOG_METHODS[] = {
            &ForwardFatal, &ForwardError, &ForwardWarning,          &ForwardInfo,
            &ForwardDebug, &ForwardTrace, &ForwardFunctionEntrance,
        };
        // Checks the number of rows, not their order: the rows must follow the numeric values of
        // the call kinds, because GetLogMethod uses the kind as the index.
        static_assert(LOG_CALL_FUNCTION_ENTRANCE + 1 == sizeof(LOG_METHODS) / sizeof(LOG_METHODS[0]));

        // The logger operation for the call kind (null when the logger would not
        // take it) and the trace level the kind maps to.
        LogMethod GetLogMethod(std::int32_t in_callKind, const ILogger* in_log, std::int32_t& out_traceLevel)
        {
            // Has to come before the lookup: a kind outside this range would index past the table.
            if ((in_callKind < LOG_CALL_FATAL) || (in_callKind > LOG_CALL_FUNCTION_ENTRANCE))
            {
                drovo_abort("`anonymous-namespace'::GetLogMethod", __FILE__, __LINE__, "Invalid enum value %ld",
                            static_cast<long>(in_callKind));
            }
            const LogLevel requiredLevel = Impl::ToLogLevel(in_callKind);
            // Set before the logger is tested, because the caller compares it with the trace
            // verbosity even when it gets null back.
            out_traceLevel = Impl::ToTR4CELevel(requiredLevel);
            if (in_log && (in_log->GetLogLevel() >= requiredLevel))
            {
                return LOG_METHODS[in_callKind];
            }
            return nullptr;
        }

        // Releases a formatting buffer on every exit path.
        class BufRelease
        {
        public:
            explicit BufRelease(buf& io_buffer) : m_buffer(io_buffer) {}
            ~BufRelease() { buf_free(&m_buffer); }
            BufRelease(const BufRelease&) = delete;
            BufRelease& operator=(const BufRelease&) = delete;

        private:
            // Only a reference, so the guard must be declared after its buffer and be destroyed
            // before it.
            buf& m_buffer;
        };
    }

    namespace Impl
    {
        // The file and line passed on are those of this function, whoever called it, so
        // in_function is what tells the reader where the bad value turned up.
        void AbortInvalidLogEnum(const char* in_function, std::int32_t in_value)
        {
            drovo_abort(in_function, __FILE__, __LINE__, "Invalid enum value %ld", static_cast<long>(in_value));
        }

        // Some levels share a number, so the verbosity cannot let fatal through without error, or
        // info without debug. At verbosity 2, errors (1) and warnings (2) are traced, while info
        // (3) and trace (4) are not.
        std::int32_t ToTR4CELevel(LogLevel in_logLevel)
        {
            switch (in_logLevel)
            {
                case LOG_OFF:
                    return 0;
                case LOG_FATAL:
                case LOG_ERROR:
                    return 1;
                case LOG_WARNING:
                    return 2;
                case LOG_INFO:
                case LOG_DEBUG:
                    return 3;
                case LOG_TRACE:
                    return 4;
            }
            // Reached by an integer cast to LogLevel that matches none of the cases; the switch
            // has no default.
            drovo_abort("Drovo::Support::Impl::ToTR4CELevel", __FILE__, __LINE__, "Invalid enum value %ld",
                        static_cast<long>(in_logLevel));
        }

        bool WillTr4ceSlow(LogLevel in_logLevel)
        {
            const std::int32_t traceLevel = ToTR4CELevel(in_logLevel);
            // LOG_OFF maps to 0, and at verbosity 0 the comparison 0 >= 0 would hold, so level 0
            // is ruled out first.
            return (0 != traceLevel) && (static_cast<std::int32_t>(drovo_trace_verbosity()) >= traceLevel);
        }

        void LogAndOrTr4ce(ILogger* in_log, std::int32_t in_callKind, bool in_allowTrace, const char* in_file,
                           const char* in_namespace, const char* in_className, const char* in_functionName,
                           std::int32_t in_line, const char* in_messageFormat, ...)
        {
            if (!(in_file && in_namespace && in_className && in_functionName && in_messageFormat))
            {
                drovo_abort("Drovo::Support::Impl::LogAndOrTr4ce", __FILE__, __LINE__, "Assertion Failed: %s",
                            "in_file && in_namespace && in_className && in_functionName && in_messageFormat");
            }

            // Captured before the sinks are consulted and restored after both have run, so that a
            // log call placed between a failing operation and the reading of its error does not
            // change what the caller sees.
            const SavedErrorState savedErrors;
            std::int32_t traceLevel = 0;
            const LogMethod logMethod = GetLogMethod(in_callKind, in_log, traceLevel);
            // in_allowTrace silences the trace alone; the logger is still served.
            const bool willTrace = in_allowTrace && (static_cast<std::int32_t>(drovo_trace_verbosity()) >= traceLevel);
            if (!willTrace && !logMethod)
            {
                return;
            }

            buf message{};
            buf_auto(&message, drovo_buf_default_size / 2);
            if (!message.data)
            {
                drovo_report_alloc_failure();
            }
            // Stands before the formatting and the sinks, so the buffer is freed even if one of
            // them throws.
            const BufRelease release(message);

            // A message that is its one argument (a statement, a body) is passed on where it
            // stands, never copied.
            const char* text = nullptr;
            va_list args;
            va_start(args, in_messageFormat);
            LoneStringFormat lone;
            // The format "%s" has nothing before or after its argument, so text points straight at
            // the caller's string. A format such as "rows: %s" has text before it and is written
            // into the buffer instead. Either way text is only borrowed: it must not be used after
            // this call returns.
            if (ReadLoneStringFormat(in_messageFormat, args, lone) && lone.m_before.empty() && lone.m_after.empty())
            {
                text = lone.m_argument.data();
            }
            else
            {
                buf_vprintf(&message, in_messageFormat, args);
                // Makes room for one more byte, since the terminator goes just past the formatted
                // text, where the buffer may be full.
                buf_fit(&message, 1);
                *buf_wpos(&message) = '\0';
                text = reinterpret_cast<const char*>(buf_rpos(&message));
            }
            va_end(args);

            if (willTrace)
            {
                drovo_trace(traceLevel, in_functionName, in_file, in_line, "%s", text);
            }
            if (logMethod)
            {
                logMethod(*in_log, in_namespace, in_className, in_functionName, text);
            }
            savedErrors.Restore();
        }

        // The call kind is not consulted: the exception goes to the logger as an error, and
        // nothing is traced here.
        void LogException(ILogger* in_log, std::int32_t /* in_callKind */, bool /* in_allowTrace */,
                          const char* /* in_file */, const char* in_namespace, const char* in_className,
                          const char* in_functionName, std::int32_t /* in_line */, ErrorException in_exception)
        {
            if (in_log)
            {
                in_log->LogError(in_namespace, in_className, in_functionName, in_exception);
            }
        }

        void TraceException(const char* in_functionName, const char* in_file, std::int32_t in_line,
                            const ErrorException& in_exception)
        {
            // Held in a local so that the pointer from c_str() stays valid through the trace call.
            const std::string text = in_exception.GetMessageText().GetAsAnsiString(ENC_UTF8);
            drovo_trace(1, in_functionName, in_file, in_line, "Exception: %s", text.c_str());
        }

        void LogAndOrTr4ceException(ILogger* in_log, const char* in_file, const char* in_namespace,
                                    const char* in_className, const char* in_functionName, std::int32_t in_line)
        {
            // A level above LOG_FATAL is one that includes errors. If the logger does not take
            // them and the verbosity is below 1, the trace level of LOG_ERROR, the function leaves
            // before it pays for converting the exception.
            const bool loggerTakesErrors = in_log && (in_log->GetLogLevel() > LOG_FATAL);
            if (!loggerTakesErrors && (drovo_trace_verbosity() < ToTR4CELevel(LOG_ERROR)))
            {
                return;
            }

            // The exception is not a parameter but is fetched as the current one, so this function
            // has to be called from inside a catch handler.
            ErrorException exception = ErrorException::GetCurrentExceptionAsErrorException(0);
            // Tested again because the logger alone may have carried the call past the early
            // return, with the verbosity at 0.
            if (drovo_trace_verbosity() >= 1)
            {
                TraceException(in_functionName, in_file, in_line, exception);
            }
            if (in_log)
            {
                in_log->LogError(in_namespace, in_className, in_functionName, exception);
            }
        }

        void Tr4ce(const char* in_functionName, const char* in_file, std::int32_t in_line, const char* in_messageFormat,
                   ...)
        {
            va_list args;
            va_start(args, in_messageFormat);
            // Uses trace level 1, the level of errors, whatever the message says.
            drovo_trace_va(1, in_functionName, in_file, in_line, in_messageFormat, args);
            va_end(args);
        }

        void TraceLoggingFailure(const char* in_functionName, const char* in_file, std::int32_t in_line,
                                 const char* in_what) noexcept
        {
            // Reports to the trace only, since the logger may be the very thing that threw. As the
            // function is noexcept, a handler can call it without a second exception escaping; one
            // raised inside would terminate the process.
            if (!drovo_trace_is_off())
            {
                drovo_trace(1, in_functionName, in_file, in_line, "Exception thrown during %s", in_what);
            }
        }
    }
}
