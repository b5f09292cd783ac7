// ETWLogger: the event-trace logger. On this platform its records go to the
// system log (syslog) under the identity "drovo", with the same event ids,
// levels and line text as event tracing would carry; when the system log does
// not take the record's priority, the record goes to standard error.
// The first live logger opens the system log, the last one closes it.
#ifndef DROVO_DSI_ETWLOGGER_H
#define DROVO_DSI_ETWLOGGER_H

#include "DSI/Logging/DSILogger.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

namespace Drovo::DSI
{

    // One kind of event record. Levels follow event tracing: 1 critical,
    // 2 error, 3 warning, 4 informational.
    struct ETWEventDescriptor
    {
        std::uint16_t m_id;
        std::uint8_t m_version;
        std::uint8_t m_channel;
        std::uint8_t m_level;
        std::uint8_t m_opcode;
        std::uint16_t m_task;
        std::uint64_t m_keyword;
    };

    class ETWLogger : public Support::ILogger
    {
    public:
        // in_publisherId names the provider (a GUID in text form); it is kept for
        // the record prefix of the upper layers and does not change the identity.
        // Locale, namespace and level come from "DriverLocale", "LogNamespace"
        // and "LogLevel".
        explicit ETWLogger(const std::string& in_publisherId);
        ~ETWLogger() override;

        std::string GetLocale() const override;
        Support::LogLevel GetLogLevel() const override;

        DROVO_DSI_LOG_FORMAT void LogDebug(const char* in_namespace, const char* in_className,
                                           const char* in_functionName, const char* in_messageFormat, ...) override;
        DROVO_DSI_LOG_FORMAT void LogError(const char* in_namespace, const char* in_className,
                                           const char* in_functionName, const char* in_messageFormat, ...) override;
        void LogError(const char* in_namespace, const char* in_className, const char* in_functionName,
                      Support::ErrorException& in_exception) override;
        DROVO_DSI_LOG_FORMAT void LogFatal(const char* in_namespace, const char* in_className,
                                           const char* in_functionName, const char* in_messageFormat, ...) override;
        void LogFunctionEntrance(const char* in_namespace, const char* in_className,
                                 const char* in_functionName) override;
        DROVO_DSI_LOG_FORMAT void LogInfo(const char* in_namespace, const char* in_className,
                                          const char* in_functionName, const char* in_messageFormat, ...) override;
        DROVO_DSI_LOG_FORMAT void LogTrace(const char* in_namespace, const char* in_className,
                                           const char* in_functionName, const char* in_messageFormat, ...) override;
        DROVO_DSI_LOG_FORMAT void LogWarning(const char* in_namespace, const char* in_className,
                                             const char* in_functionName, const char* in_messageFormat, ...) override;

        void SetLocale(const std::string& in_locale) override;
        void SetLogLevel(Support::LogLevel in_logLevel) override;
        virtual void SetLogNamespace(const std::string& in_logNamespace);

        virtual const ETWEventDescriptor& GetDebugEventDescriptor() const;
        virtual const ETWEventDescriptor& GetErrorEventDescriptor() const;
        virtual const ETWEventDescriptor& GetFatalEventDescriptor() const;
        virtual const ETWEventDescriptor& GetInfoEventDescriptor() const;
        virtual const ETWEventDescriptor& GetTraceEventDescriptor() const;
        virtual const ETWEventDescriptor& GetWarningEventDescriptor() const;

        // Live loggers of the process (for start-up checks and tests).
        static std::int32_t GetLoggerCount();

        // The prefix put in front of every record.
        static constexpr const char* MESSAGE_PREFIX = "00000000-0000-0000-0000-000000000000:";

    protected:
        // Builds "<time> <thread id> <class>::<function> <text>" and writes it.
        __attribute__((format(printf, 6, 0))) virtual void
        LogMessage(const ETWEventDescriptor& in_descriptor, const char* in_namespace, const char* in_className,
                   const char* in_functionName, const char* in_messageFormat, va_list in_args);

        // Hands one finished record (prefix included) to the system log; false
        // when the system log does not take the descriptor's priority.
        virtual bool WriteEvent(const ETWEventDescriptor& in_descriptor, const std::string& in_record);

    private:
        __attribute__((format(printf, 6, 7))) void LogEvent(const ETWEventDescriptor& in_descriptor,
                                                            const char* in_namespace, const char* in_className,
                                                            const char* in_functionName, const char* in_messageFormat,
                                                            ...);
        bool IsAdmitted(Support::LogLevel in_logLevel, const char* in_namespace) const;

        std::string m_publisherId;
        std::string m_locale;
        std::string m_logNamespace;
        std::atomic<std::int32_t> m_logLevel;
    };

} // namespace Drovo::DSI

#endif
