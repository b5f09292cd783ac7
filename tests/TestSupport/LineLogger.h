// A test logger that keeps every formatted line, at every level, as "<function>: <text>", so a
// test can look for what the code under test wrote. Exception records and function entrances are
// dropped; a logger that wants them too overrides those two calls.
#ifndef DROVO_TESTS_TESTSUPPORT_LINELOGGER_H
#define DROVO_TESTS_TESTSUPPORT_LINELOGGER_H

#include "TestSupport/FormattingLogger.h"

#include <string>
#include <vector>

namespace DrovoTest
{
    class LineLogger : public FormattingLogger
    {
    public:
        std::string GetLocale() const override { return "en-US"; }
        Drovo::Support::LogLevel GetLogLevel() const override { return Drovo::Support::LOG_TRACE; }
        void SetLocale(const std::string&) override {}
        void SetLogLevel(Drovo::Support::LogLevel) override {}

        using FormattingLogger::LogError;
        void LogError(const char*, const char*, const char*, Drovo::Support::ErrorException&) override {}
        void LogFunctionEntrance(const char*, const char*, const char*) override {}

        bool AnyLineContains(const std::string& in_text) const
        {
            for (const std::string& line : m_lines)
            {
                if (std::string::npos != line.find(in_text))
                {
                    return true;
                }
            }
            return false;
        }

        std::vector<std::string> m_lines;

    protected:
        void Add(Drovo::Support::LogLevel, const char* in_function, const std::string& in_text) override
        {
            m_lines.push_back(std::string(in_function) + ": " + in_text);
        }
    };
}

#endif
