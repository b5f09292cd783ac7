/*
 * Turns a failed assertion into a message on two channels followed by process exit. The
 * constructor writes the location, Print adds the reason, and the destructor adds the stack and
 * ends the process, so the reporter's lifetime is the whole sequence.
 */
#include "Tools/tabort.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "Tools/trace.h"

namespace Drovo::Support
{
    namespace
    {
        // The code of a fatal application exit on the platform this design came from; kept so that
        // scripts watching for it need no change.
        constexpr int FAIL_FAST_EXIT_CODE = 7;
    }

    void drovo_fail_fast() noexcept
    {
        std::fflush(nullptr);
        _exit(FAIL_FAST_EXIT_CODE);
    }

    TAbortReporter::TAbortReporter(const char* in_function, const char* in_file, int32_t in_line,
                                   const char* in_argText)
        : m_function(in_function), m_file(in_file), m_line(in_line), m_argText(in_argText), m_printed(false)
    {
        std::fprintf(stderr, "TABORT called at %s:%d in %s: ", (nullptr != m_function) ? m_function : "?", m_line,
                     (nullptr != m_file) ? m_file : "?");
    }

    void TAbortReporter::Print(const char* in_format, ...)
    {
        va_list args;
        va_start(args, in_format);
        drovo_trace_va(1, m_function, m_file, m_line, in_format, args);
        va_end(args);

        // The first pass has consumed the argument list, so it is started afresh for the second
        // output.
        va_start(args, in_format);
        std::vfprintf(stderr, in_format, args);
        va_end(args);
        std::fputs("\n", stderr);
        m_printed = true;
    }

    TAbortReporter::~TAbortReporter() noexcept
    {
        // Reached without a printed reason when evaluating the arguments of Print threw; the
        // source text of those arguments is shown instead.
        if (!m_printed)
        {
            Print("Exception occurred while attempting to print/trace [%s]", (nullptr != m_argText) ? m_argText : "");
        }
        drovo_trace_stack(1, m_function, m_file, m_line);
        WriteStackTraceToStream(stderr);
        drovo_fail_fast();
    }
}
