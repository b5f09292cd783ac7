// The printf-style half of a test logger: each level's call is formatted here and handed on as
// plain text, so that a test logger only decides what to keep.
#ifndef DROVO_TESTS_TESTSUPPORT_FORMATTINGLOGGER_H
#define DROVO_TESTS_TESTSUPPORT_FORMATTINGLOGGER_H

#include "Support/ILogger.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace DrovoTest
{
    class FormattingLogger : public Drovo::Support::ILogger
    {
    public:
#define DROVO_FORMATTING_LOGGER_CALL(in_method, in_level)                                                              \
    __attribute__((format(printf, 5, 6))) void in_method(const char*, const char*, const char* in_function,            \
                                                         const char* in_format, ...) override                          \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, in_format);                                                                                     \
        Format(in_level, in_function, in_format, args);                                                                \
        va_end(args);                                                                                                  \
    }
        DROVO_FORMATTING_LOGGER_CALL(LogDebug, Drovo::Support::LOG_DEBUG)
        DROVO_FORMATTING_LOGGER_CALL(LogError, Drovo::Support::LOG_ERROR)
        DROVO_FORMATTING_LOGGER_CALL(LogFatal, Drovo::Support::LOG_FATAL)
        DROVO_FORMATTING_LOGGER_CALL(LogInfo, Drovo::Support::LOG_INFO)
        DROVO_FORMATTING_LOGGER_CALL(LogTrace, Drovo::Support::LOG_TRACE)
        DROVO_FORMATTING_LOGGER_CALL(LogWarning, Drovo::Support::LOG_WARNING)
#undef DROVO_FORMATTING_LOGGER_CALL

        // The exception overload of LogError would otherwise be hidden by the formatted one above.
        using Drovo::Support::ILogger::LogError;

    protected:
        // Called once a record is formatted, from whichever thread logged it.
        virtual void Add(Drovo::Support::LogLevel in_level, const char* in_function, const std::string& in_text) = 0;

    private:
        __attribute__((format(printf, 4, 0))) void Format(Drovo::Support::LogLevel in_level, const char* in_function,
                                                          const char* in_format, va_list in_args)
        {
            char text[4096];
            std::vsnprintf(text, sizeof(text), in_format, in_args);
            Add(in_level, in_function, text);
        }
    };
}

#endif
