/*
 * Writes the entry and exit lines of an API call to the driver's log without letting a logging
 * failure reach the caller. Both methods fall back in the same order: the log line, then a report
 * of the exception, then a bare trace.
 */
#include "ODBC/CInterface/ProfileLogger.h"

#include "ODBC/Driver/Driver.h"
#include "Support/ILogger.h"
#include "Tools/trace.h"

namespace Drovo::ODBC
{
    // A driver must exist here, since its log is fetched without a null test. LogExit reuses this
    // pointer, so the log has to outlive the exit line.
    ProfileLogger::ProfileLogger(const char* in_functionName) noexcept
        : m_functionName(in_functionName), m_log(Driver::GetDriverUnlocked()->GetLog()), m_writes(true)
    {
        LogEntrance();
    }

    void ProfileLogger::LogEntrance() noexcept
    {
        try
        {
            ENTRANCE_LOG(m_log, "", "CInterface", m_functionName, "unused");
        }
        catch (...)
        {
            // Reporting can throw as well, and an exception leaving a noexcept function would
            // terminate the process.
            try
            {
                Support::Impl::LogAndOrTr4ceException(m_log, __FILE__, "", "CInterface", m_functionName, __LINE__);
            }
            catch (...)
            {
                if (!Support::drovo_trace_is_off())
                {
                    Support::Impl::TraceLoggingFailure("`anonymous-namespace'::ProfileLogger::ProfileLogger", __FILE__,
                                                       __LINE__, "ENTRANCE_LOG_SWALLOW_EXCEPTIONS.");
                }
            }
        }
    }

    void ProfileLogger::LogExit() noexcept
    {
        try
        {
            TRACE_LOG(m_log, "", "CInterface", m_functionName, "----- exit -----");
        }
        catch (...)
        {
            try
            {
                Support::Impl::LogAndOrTr4ceException(m_log, __FILE__, "", "CInterface", m_functionName, __LINE__);
            }
            catch (...)
            {
                // With tracing off, the failure is dropped silently.
                if (!Support::drovo_trace_is_off())
                {
                    Support::Impl::TraceLoggingFailure("`anonymous-namespace'::ProfileLogger::~ProfileLogger", __FILE__,
                                                       __LINE__, "TRACE_LOG");
                }
            }
        }
    }
}
