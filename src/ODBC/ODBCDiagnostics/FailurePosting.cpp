/*
 * Turns the exception being handled into an error record and an ODBC return code.
 * PostCurrentException rethrows it to classify it, logs the resulting error and then posts it; a
 * failure on the way leads to a second attempt with a plainer message. No exception leaves that
 * function, so it can end a catch-all at the edge of the layer.
 */
#include "ODBC/ODBCDiagnostics/FailurePosting.h"

#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"
#include "Support/ILogger.h"
#include "Tools/trace.h"

#include <new>

namespace Drovo::ODBC
{
    namespace
    {
        // Swallows its own failures, so a logger that throws cannot keep the error from being
        // posted afterwards.
        void Log(const FailureSite& in_site, const Support::ErrorException& in_error) noexcept
        {
            try
            {
                if (Support::drovo_trace_verbosity() >= 1)
                {
                    Support::Impl::TraceException(in_site.m_function, __FILE__, __LINE__, in_error);
                }
                if (nullptr != in_site.m_log)
                {
                    Support::ErrorException copy(in_error);
                    in_site.m_log->LogError(in_site.m_namespace, in_site.m_class, in_site.m_function, copy);
                }
            }
            catch (...)
            {
                Support::Impl::TraceLoggingFailure(in_site.m_function, __FILE__, __LINE__,
                                                   "EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
            }
        }

        void Post(DiagManager* io_diagnostics, PriorRecords in_prior, const Support::ErrorException& in_error)
        {
            if (nullptr == io_diagnostics)
            {
                return;
            }
            if (PriorRecords::Replace == in_prior)
            {
                // Cleared only once the new error exists, so a failure while building it leaves
                // the earlier records in place for the second attempt.
                io_diagnostics->Clear();
            }
            io_diagnostics->PostError(in_error);
        }
    }

    Support::ErrorException CurrentExceptionAsError()
    {
        try
        {
            // A bare throw with no exception in flight ends the process through std::terminate,
            // hence the need for an enclosing catch block.
            throw;
        }
        catch (const Support::ErrorException& in_exception)
        {
            // Derived types such as NoDataException match here too and are returned as a plain
            // ErrorException copy.
            return in_exception;
        }
        catch (const std::bad_alloc&)
        {
            return Support::MakeError(ODBCMessage::MemAllocErr);
        }
        catch (...)
        {
            return Support::MakeError(ODBCMessage::GenErr1, {Support::GetCurrentExceptionMessage()});
        }
    }

    SQLRETURN PostCurrentException(DiagManager* io_diagnostics, const FailureSite& in_site, PriorRecords in_prior,
                                   NoData in_noData) noexcept
    {
        if (NoData::IsResult == in_noData)
        {
            try
            {
                throw;
            }
            catch (const NoDataException&)
            {
                // Leaves before Log and Post, so earlier records stay even under
                // PriorRecords::Replace.
                return SQL_NO_DATA;
            }
            catch (...)
            {
            }
        }
        try
        {
            // The probe above has finished its handlers, so the caller's exception is current
            // again and can be rethrown a second time.
            const Support::ErrorException error = CurrentExceptionAsError();
            Log(in_site, error);
            Post(io_diagnostics, in_prior, error);
        }
        catch (...)
        {
            try
            {
                // Here the current exception is the failure of the first attempt, so the original
                // is not converted again and a message without arguments is used.
                const Support::ErrorException error = Support::MakeError(ODBCMessage::GenErr);
                Log(in_site, error);
                Post(io_diagnostics, in_prior, error);
            }
            catch (...)
            {
                Support::Impl::TraceLoggingFailure(in_site.m_function, __FILE__, __LINE__,
                                                   "EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
            }
        }
        return SQL_ERROR;
    }
}
