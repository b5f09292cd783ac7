// DSILogger: the base of the data-store loggers. It owns the level, the
// namespace filter and the locale, and funnels every admitted call into one
// write primitive, LogMessage, with the message formatted and masked
// (Support/LogMasking.h): no secret reaches a log file by any of its callers. A call is admitted when the logger's level is
// at least the call's level and the logger's namespace is a byte prefix of
// the call's namespace (an empty namespace admits every call).
// Setters replace fields without a lock: callers that change a logger while
// others log through it serialise that themselves.
#ifndef DROVO_DSI_DSILOGGER_H
#define DROVO_DSI_DSILOGGER_H

#include "Support/ILogger.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
}

// The format checks of the log entry points: the format is argument 5 after
// the implicit object argument and the namespace, class and function names.
#define DROVO_DSI_LOG_FORMAT __attribute__((format(printf, 5, 6)))

namespace Drovo::DSI
{

    class DSILogger : public Support::ILogger
    {
    public:
        // A level outside LOG_MIN..LOG_MAX is fatal ("Invalid Log Level").
        DSILogger(Support::LogLevel in_logLevel, const std::string& in_logNamespace, const std::string& in_locale);

        // The locale is the driver-wide setting "DriverLocale" (empty when unset).
        DSILogger(Support::LogLevel in_logLevel, const std::string& in_logNamespace);

        // Level, namespace and locale from "LogLevel", "LogNamespace" and "DriverLocale".
        DSILogger();

        ~DSILogger() override;

        std::string GetLocale() const override;
        Support::LogLevel GetLogLevel() const override;

        DROVO_DSI_LOG_FORMAT void LogDebug(const char* in_namespace, const char* in_className,
                                           const char* in_functionName, const char* in_messageFormat, ...) override;
        DROVO_DSI_LOG_FORMAT void LogError(const char* in_namespace, const char* in_className,
                                           const char* in_functionName, const char* in_messageFormat, ...) override;
        // The exception's message text in the logger's locale, written through "%s".
        void LogError(const char* in_namespace, const char* in_className, const char* in_functionName,
                      Support::ErrorException& in_exception) override;
        DROVO_DSI_LOG_FORMAT void LogFatal(const char* in_namespace, const char* in_className,
                                           const char* in_functionName, const char* in_messageFormat, ...) override;
        // "+++++ enter +++++" at LOG_TRACE.
        void LogFunctionEntrance(const char* in_namespace, const char* in_className,
                                 const char* in_functionName) override;
        DROVO_DSI_LOG_FORMAT void LogInfo(const char* in_namespace, const char* in_className,
                                          const char* in_functionName, const char* in_messageFormat, ...) override;
        DROVO_DSI_LOG_FORMAT void LogTrace(const char* in_namespace, const char* in_className,
                                           const char* in_functionName, const char* in_messageFormat, ...) override;
        DROVO_DSI_LOG_FORMAT void LogWarning(const char* in_namespace, const char* in_className,
                                             const char* in_functionName, const char* in_messageFormat, ...) override;

        void SetLocale(const std::string& in_locale) override;
        // A level outside LOG_MIN..LOG_MAX is fatal.
        void SetLogLevel(Support::LogLevel in_logLevel) override;

        const std::string& GetLogNamespace() const { return m_logNamespace; }
        void SetLogNamespace(const std::string& in_logNamespace) { m_logNamespace = in_logNamespace; }

        // "LOG_" (any case) is dropped from texts longer than 4 characters; then
        // "Off"/"0" .. "Trace"/"6" (any case) give 0..6; other texts are read as a
        // signed 32-bit number clamped to 0..6; empty or unreadable text gives 0.
        static Support::LogLevel ParseLogLevel(const std::string& in_text);
        static Support::LogLevel ParseLogLevel(const Support::drovo_wstring& in_text);

        // The five-character name used in log lines ("WARN ", "INFO ", ...);
        // "UNKWN" for any other value.
        static const char* GetLogLevelName(std::int32_t in_logLevel);

    protected:
        // Writes one admitted record. The format is the caller's.
        __attribute__((format(printf, 6, 0))) virtual void
        LogMessage(Support::LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                   const char* in_functionName, const char* in_messageFormat, va_list in_args) = 0;

        bool IsAdmitted(Support::LogLevel in_logLevel, const char* in_namespace) const;

    private:
        // The caller's format and arguments made into the record's text, then to WriteMasked.
        __attribute__((format(printf, 5, 0))) void
        WriteFormatted(Support::LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                       const char* in_functionName, const char* in_messageFormat, va_list in_args);

        // in_text (in_length bytes and a NUL after them) through the one masking of log lines, then
        // to LogMessage.
        void WriteMasked(Support::LogLevel in_logLevel, const char* in_namespace, const char* in_className,
                         const char* in_functionName, const char* in_text, std::size_t in_length);

        __attribute__((format(printf, 6, 7))) void WriteRecord(Support::LogLevel in_logLevel, const char* in_namespace,
                                                               const char* in_className, const char* in_functionName,
                                                               const char* in_format, ...);

        std::atomic<std::int32_t> m_logLevel;
        std::string m_logNamespace;
        std::string m_locale;
    };

} // namespace Drovo::DSI

#endif
