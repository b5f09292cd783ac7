// ProfileLogger: the entry and exit lines of one ODBC call. Built first in every call body, it
// writes the entry line (function entrance, class "CInterface") through the running driver's
// log and, on destruction, "----- exit -----" at trace level, so every way out of the body is
// logged exactly once. Failures while writing are logged and swallowed: it never throws. The
// function name must have static lifetime (only the pointer is kept).
#ifndef DROVO_ODBC_CINTERFACE_PROFILELOGGER_H
#define DROVO_ODBC_CINTERFACE_PROFILELOGGER_H

#include "Support/ILogger.h"

namespace Drovo::ODBC
{
    class ProfileLogger
    {
    public:
        explicit ProfileLogger(const char* in_functionName) noexcept;
        // With the running driver's log, when the caller has it already. Every exported call
        // builds one, so the level is read once, and with the lines disabled nothing leaves the
        // caller's frame; both lines of a call are written or neither.
        ProfileLogger(const char* in_functionName, Support::ILogger* in_log) noexcept
            : m_functionName(in_functionName), m_log(in_log),
              m_writes(Support::Impl::WillLogOrTr4ce(in_log, Support::LOG_TRACE))
        {
            if (m_writes)
            {
                LogEntrance();
            }
        }

        ~ProfileLogger()
        {
            if (m_writes)
            {
                LogExit();
            }
        }

        ProfileLogger(const ProfileLogger&) = delete;
        ProfileLogger& operator=(const ProfileLogger&) = delete;

    private:
        void LogEntrance() noexcept;
        void LogExit() noexcept;

        const char* m_functionName;
        Support::ILogger* m_log;
        bool m_writes;
    };
}

#endif
