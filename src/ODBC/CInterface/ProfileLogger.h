// ProfileLogger: the entry and exit lines of one ODBC call. Built first in every call body, it
// writes the entry line (function entrance, class "CInterface") through the running driver's
// log and, on destruction, "----- exit -----" at trace level, so every way out of the body is
// logged exactly once. Failures while writing are logged and swallowed: it never throws. The
// function name must have static lifetime (only the pointer is kept).
#ifndef DROVO_ODBC_CINTERFACE_PROFILELOGGER_H
#define DROVO_ODBC_CINTERFACE_PROFILELOGGER_H

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::ODBC
{
    class ProfileLogger
    {
    public:
        explicit ProfileLogger(const char* in_functionName) noexcept;
        ~ProfileLogger();

        ProfileLogger(const ProfileLogger&) = delete;
        ProfileLogger& operator=(const ProfileLogger&) = delete;

    private:
        const char* m_functionName;
        Support::ILogger* m_log;
    };
}

#endif
