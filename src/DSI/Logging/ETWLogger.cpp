/*
 * Sends admitted log calls to the system log, one masked line per call, and falls back to standard
 * error when the system log refuses a line. The entry points check level and namespace, pick an
 * event descriptor and pass it with the caller's arguments to LogMessage, which builds the line
 * and gives it to WriteEvent. The system log connection belongs to the whole process: a locked
 * count of living loggers opens it for the first and closes it after the last.
 */
#include "DSI/Logging/ETWLogger.h"

#include "DSI/Core/DSIDriverServices.h"
#include "DSI/Logging/LoggerSupport.h"
#include "DSI/Logging/SystemLog.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/LogMasking.h"
#include "Support/ProcessLocks.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace Drovo::DSI
{

    using Support::LogLevel;

    namespace
    {

        constexpr std::uint64_t EVENT_KEYWORD = 0x8000000000000000ULL;
        constexpr std::uint8_t EVENT_CHANNEL = 16;

        // The debug, info and trace descriptors hold equal values, and the line itself names no
        // level, so records of these three levels look alike in the system log. Error, fatal and
        // warning each have values of their own.
        constexpr ETWEventDescriptor s_debugEvent{0, 0, EVENT_CHANNEL, 4, 0, 0, EVENT_KEYWORD};
        constexpr ETWEventDescriptor s_errorEvent{1, 0, EVENT_CHANNEL, 2, 0, 0, EVENT_KEYWORD};
        constexpr ETWEventDescriptor s_fatalEvent{2, 0, EVENT_CHANNEL, 1, 0, 0, EVENT_KEYWORD};
        constexpr ETWEventDescriptor s_infoEvent{0, 0, EVENT_CHANNEL, 4, 0, 0, EVENT_KEYWORD};
        constexpr ETWEventDescriptor s_traceEvent{0, 0, EVENT_CHANNEL, 4, 0, 0, EVENT_KEYWORD};
        constexpr ETWEventDescriptor s_warningEvent{3, 0, EVENT_CHANNEL, 3, 0, 0, EVENT_KEYWORD};

        // The system log's identity; openlog keeps the pointer.
        constexpr const char* SYSLOG_IDENTITY = "drovo";

        // The lock covers the count together with the opening and closing it decides, so no logger
        // can count itself while another is halfway through either.
        struct Registration
        {
            Support::OrderedMutex m_lock;
            std::int32_t m_loggerCount = 0;
            // Declared after m_lock because it is given a reference to it, and members are
            // constructed in the order of declaration.
            Support::ProcessLock m_lockEntry{"event log registration", Support::ProcessLockRank::LogFiles, m_lock};
        };

        // Never destroyed, and registered with fork (Support/ProcessLocks.h): the event
        // loggers of every handle count themselves here.
        Registration& GetRegistration()
        {
            // The object is left on the heap on purpose: a logger destroyed while the process
            // exits still finds a live lock and count.
            static Registration& s_registration = *new Registration();
            return s_registration;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Registration& s_getRegistrationAtLoad = GetRegistration();

        // Copies a name into text that will serve as a printf format, doubling each percent sign
        // so that it prints as one: "operator%" is stored as "operator%%". A null name adds
        // nothing.
        void AppendEscaped(std::string& io_line, const char* in_text)
        {
            for (const char* p = (nullptr == in_text) ? "" : in_text; '\0' != *p; ++p)
            {
                if ('%' == *p)
                {
                    io_line += '%';
                }
                io_line += *p;
            }
        }

    } // namespace

    // The settings are read before the lock is taken, which keeps that work outside the
    // process-wide lock. ParseLogLevel always yields a level in range, so a bad setting does not
    // stop construction.
    ETWLogger::ETWLogger(const std::string& in_publisherId)
        : m_publisherId(in_publisherId), m_locale(DSIDriverServices::ReadSetting("DriverLocale")),
          m_logNamespace(DSIDriverServices::ReadSetting("LogNamespace")),
          m_logLevel(DSILogger::ParseLogLevel(DSIDriverServices::ReadSetting("LogLevel")))
    {
        Registration& registration = GetRegistration();
        std::lock_guard lock(registration.m_lock);
        // The count rises only after Open has returned, so if opening throws, the failed logger is
        // not counted. With two loggers the count goes 0, 1, 2 and Open runs once, at the first
        // step.
        if (0 == registration.m_loggerCount)
        {
            SystemLog::Open(SYSLOG_IDENTITY);
        }
        ++registration.m_loggerCount;
    }

    ETWLogger::~ETWLogger()
    {
        Registration& registration = GetRegistration();
        std::lock_guard lock(registration.m_lock);
        // Each destructor must match one finished constructor; a count already at zero would go
        // negative here and the later test for zero would no longer mean "last logger".
        DROVO_ASSERT(0 < registration.m_loggerCount);
        --registration.m_loggerCount;
        // Closing stays under the lock, so a logger being constructed at the same moment waits and
        // then opens the log again.
        if (0 == registration.m_loggerCount)
        {
            SystemLog::Close();
        }
    }

    std::int32_t ETWLogger::GetLoggerCount()
    {
        Registration& registration = GetRegistration();
        std::lock_guard lock(registration.m_lock);
        // The number is exact only while the lock is held; another thread may make or destroy a
        // logger before the caller uses it.
        return registration.m_loggerCount;
    }

    std::string ETWLogger::GetLocale() const
    {
        return m_locale;
    }

    LogLevel ETWLogger::GetLogLevel() const
    {
        // The atomic level may be read while another thread sets it; relaxed order suffices, as no
        // other field is read on the strength of it.
        return static_cast<LogLevel>(m_logLevel.load(std::memory_order_relaxed));
    }

    void ETWLogger::SetLocale(const std::string& in_locale)
    {
        m_locale = in_locale;
    }

    void ETWLogger::SetLogLevel(LogLevel in_logLevel)
    {
        // The range is asserted before the store, whereas the level from the settings is brought
        // into range by ParseLogLevel.
        DROVO_ASSERT((Support::LOG_MIN <= in_logLevel) && (in_logLevel <= Support::LOG_MAX));
        m_logLevel.store(in_logLevel, std::memory_order_relaxed);
    }

    void ETWLogger::SetLogNamespace(const std::string& in_logNamespace)
    {
        m_logNamespace = in_logNamespace;
    }

    // This and the five getters below return references to constants with static lifetime, so a
    // caller may keep them beyond the life of the logger.
    const ETWEventDescriptor& ETWLogger::GetDebugEventDescriptor() const
    {
        return s_debugEvent;
    }
    const ETWEventDescriptor& ETWLogger::GetErrorEventDescriptor() const
    {
        return s_errorEvent;
    }
    const ETWEventDescriptor& ETWLogger::GetFatalEventDescriptor() const
    {
        return s_fatalEvent;
    }
    const ETWEventDescriptor& ETWLogger::GetInfoEventDescriptor() const
    {
        return s_infoEvent;
    }
    const ETWEventDescriptor& ETWLogger::GetTraceEventDescriptor() const
    {
        return s_traceEvent;
    }
    const ETWEventDescriptor& ETWLogger::GetWarningEventDescriptor() const
    {
        return s_warningEvent;
    }

    bool ETWLogger::IsAdmitted(LogLevel in_logLevel, const char* in_namespace) const
    {
        // The rule is shared with DSILogger, so one level and namespace setting filters the same
        // calls in both kinds of logger.
        return LoggerSupport::IsAdmitted(GetLogLevel(), m_logNamespace, in_logLevel, in_namespace);
    }

// In this macro in_descriptor is the name of a getter, called only once the call is admitted. The
// catch block pairs va_end with va_start when LogMessage throws, then lets the exception go on.
#define DROVO_ETW_LOGGER_ENTRY(in_method, in_level, in_descriptor)                                                     \
    void ETWLogger::in_method(const char* in_namespace, const char* in_className, const char* in_functionName,         \
                              const char* in_messageFormat, ...)                                                       \
    {                                                                                                                  \
        if (IsAdmitted(in_level, in_namespace))                                                                        \
        {                                                                                                              \
            va_list args;                                                                                              \
            va_start(args, in_messageFormat);                                                                          \
            try                                                                                                        \
            {                                                                                                          \
                LogMessage(in_descriptor(), in_namespace, in_className, in_functionName, in_messageFormat, args);      \
            }                                                                                                          \
            catch (...)                                                                                                \
            {                                                                                                          \
                va_end(args);                                                                                          \
                throw;                                                                                                 \
            }                                                                                                          \
            va_end(args);                                                                                              \
        }                                                                                                              \
    }

    // Each row ties a method to both its admission level and its descriptor; the two must be
    // changed together, or a call would be filtered as one severity and recorded as another.
    DROVO_ETW_LOGGER_ENTRY(LogFatal, Support::LOG_FATAL, GetFatalEventDescriptor)
    DROVO_ETW_LOGGER_ENTRY(LogError, Support::LOG_ERROR, GetErrorEventDescriptor)
    DROVO_ETW_LOGGER_ENTRY(LogWarning, Support::LOG_WARNING, GetWarningEventDescriptor)
    DROVO_ETW_LOGGER_ENTRY(LogInfo, Support::LOG_INFO, GetInfoEventDescriptor)
    DROVO_ETW_LOGGER_ENTRY(LogDebug, Support::LOG_DEBUG, GetDebugEventDescriptor)
    DROVO_ETW_LOGGER_ENTRY(LogTrace, Support::LOG_TRACE, GetTraceEventDescriptor)

#undef DROVO_ETW_LOGGER_ENTRY

    void ETWLogger::LogEvent(const ETWEventDescriptor& in_descriptor, const char* in_namespace,
                             const char* in_className, const char* in_functionName, const char* in_messageFormat, ...)
    {
        // Makes a va_list for LogMessage from loose arguments. It does not test admission, so
        // LogFunctionEntrance and the exception overload of LogError do that before calling it.
        va_list args;
        va_start(args, in_messageFormat);
        try
        {
            LogMessage(in_descriptor, in_namespace, in_className, in_functionName, in_messageFormat, args);
        }
        catch (...)
        {
            va_end(args);
            throw;
        }
        va_end(args);
    }

    void ETWLogger::LogFunctionEntrance(const char* in_namespace, const char* in_className, const char* in_functionName)
    {
        if (IsAdmitted(Support::LOG_TRACE, in_namespace))
        {
            LogEvent(GetTraceEventDescriptor(), in_namespace, in_className, in_functionName, "%s", "+++++ enter +++++");
        }
    }

    void ETWLogger::LogError(const char* in_namespace, const char* in_className, const char* in_functionName,
                             Support::ErrorException& in_exception)
    {
        if (!IsAdmitted(Support::LOG_ERROR, in_namespace))
        {
            return;
        }
        const std::string narrow = LoggerSupport::ExceptionText(in_exception, m_locale);
        // The exception text goes in as an argument of "%s", since a percent sign in it would
        // otherwise be read as a conversion.
        LogEvent(GetErrorEventDescriptor(), in_namespace, in_className, in_functionName, "%s", narrow.c_str());
    }

    // Puts time, thread and function names in front of the caller's format and formats everything
    // in one go, giving for example "Mar 03 09:05:07 4711 Reader::Open done". The namespace is not
    // written; it has served its purpose in the admission test.
    void ETWLogger::LogMessage(const ETWEventDescriptor& in_descriptor, const char* /* in_namespace */,
                               const char* in_className, const char* in_functionName, const char* in_messageFormat,
                               va_list in_args)
    {
        const std::time_t seconds = std::time(nullptr);
        std::tm local{};
        // The reentrant form is needed because several threads may log at once, and localtime
        // would have them share one static result.
        localtime_r(&seconds, &local);
        char stamp[64];
        const std::size_t stampLength = std::strftime(stamp, sizeof(stamp), "%b %d %H:%M:%S", &local);

        std::string format(stamp, stampLength);
        format += ' ';
        format += std::to_string(static_cast<long long>(gettid()));
        format += ' ';
        // The names become part of the format, so they are escaped; a stray conversion in one
        // would consume an argument meant for the caller's text.
        AppendEscaped(format, in_className);
        format += "::";
        AppendEscaped(format, in_functionName);
        format += ' ';
        // Added unescaped, because its conversions are the ones that consume in_args. A null
        // format leaves just the prefix.
        format += (nullptr == in_messageFormat) ? "" : in_messageFormat;

        // A va_list cannot be reused once vsnprintf has read it, so the measuring and the filling
        // pass each work on a copy, and in_args stays with the caller, who ends it.
        va_list measureArgs;
        va_copy(measureArgs, in_args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // With no buffer and size 0, vsnprintf writes nothing and returns the length the text
        // needs without its NUL, or a negative number on an encoding error. In that case line
        // stays empty and the record consists of MESSAGE_PREFIX alone.
        const int length = std::vsnprintf(nullptr, 0, format.c_str(), measureArgs);
        va_end(measureArgs);
        std::string line;
        if (0 < length)
        {
            // One byte more than the measured length holds the NUL: a line of 40 characters needs
            // 41 bytes, and the assign below takes only the 40.
            std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
            va_list fillArgs;
            va_copy(fillArgs, in_args);
            std::vsnprintf(buffer.data(), buffer.size(), format.c_str(), fillArgs);
            va_end(fillArgs);
            line.assign(buffer.data(), static_cast<std::size_t>(length));
        }
#pragma GCC diagnostic pop
        // The system log is a log like the files: the one masking of log lines applies.
        line = Support::MaskLogText(line);

        // Masking has already been done at this point, so the copy sent to standard error hides
        // the same things as the one for the system log. The flush gets the line out even if the
        // process ends right after.
        if (!WriteEvent(in_descriptor, MESSAGE_PREFIX + line))
        {
            std::fputs(MESSAGE_PREFIX, stderr);
            std::fputs(line.c_str(), stderr);
            std::fputs("\n", stderr);
            std::fflush(stderr);
        }
    }

    bool ETWLogger::WriteEvent(const ETWEventDescriptor& in_descriptor, const std::string& in_record)
    {
        // Only m_level of the descriptor reaches the system log. A false result makes LogMessage
        // use standard error.
        return SystemLog::Write(in_descriptor.m_level, in_record.c_str());
    }

} // namespace Drovo::DSI
