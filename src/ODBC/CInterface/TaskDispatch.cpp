/*
 * Turns the exception being handled into the handle's diagnostic. It is rethrown to sort it into a
 * support error, an out-of-memory error or a general one, then logged if there is a logger, and
 * posted in place of the handle's earlier records. A failure on the way is traced and swallowed,
 * so nothing leaves the function.
 */
#include "ODBC/CInterface/TaskDispatch.h"

#include "Support/DrovoAbort.h"

#include <cstdlib>
#include <vector>

namespace Drovo::ODBC::TaskDispatchImpl
{
void PostCurrentException(DiagManager& io_diagnostics, Support::ILogger* in_log, const char* in_functionName) noexcept
{
    try
    {
        Support::ErrorException error = [] {
            try
            {
                // Needs an exception in flight: outside a catch handler a bare rethrow ends the
                // process.
                throw;
            }
            catch (const Support::ErrorException& e)
            {
                return e;
            }
            catch (const std::bad_alloc&)
            {
                return Support::ErrorException(Support::DIAG_MEM_ALLOC_ERR, 1, Support::drovo_wstring(u"MemAllocErr"));
            }
            catch (...)
            {
                bool failed = false;
                char* text = Support::drovo_getCurrentExceptionMessageNoFail(&failed);
                const Support::drovo_wstring message((nullptr != text) ? text : "Unknown exception type.");
                // The text is freed only when the lookup reported success, and only after the
                // message was built from it.
                if (!failed)
                {
                    std::free(text);
                }
                return Support::ErrorException(Support::DIAG_GENERAL_ERROR, 1, Support::drovo_wstring(u"GenErr1"),
                                               std::vector<Support::drovo_wstring>{message});
            }
        }();
        if (nullptr != in_log)
        {
            in_log->LogError("", "CInterface", in_functionName, error);
        }
        io_diagnostics.Clear();
        io_diagnostics.PostError(error);
    }
    catch (...)
    {
        Support::Impl::TraceLoggingFailure("LogErrorMessage", __FILE__, __LINE__, "EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
    }
}
}
