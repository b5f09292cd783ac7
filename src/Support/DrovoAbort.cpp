/*
 * Ends the process with a report when the program cannot go on, and supplies two helpers for
 * failing allocations and for reading the current exception's message. The drovo_abort overloads
 * all end in one implementation, which formats the caller's reason first, then builds a header
 * that serves as the format for that reason, sends both to the trace and to stderr, adds stack
 * traces and fails fast. The exception helper lets nothing escape and falls back to fixed texts.
 */
#include "Support/DrovoAbort.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Support/EncodingType.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/drovo_wstring.h"
#include "Tools/buf.h"
#include "Tools/tabort.h"
#include "Tools/trace.h"

namespace Drovo
{
    namespace Support
    {
        namespace
        {
            constexpr const char* ABORT_IMPL_NAME = "`anonymous-namespace'::drovo_abort_impl";
            // Both fallback texts are literals, so returning one needs no memory at the moment
            // when memory may have run out.
            constexpr const char* OUT_OF_MEMORY_TEXT =
                "Out-of-memory occurred in drovo_getCurrentExceptionMessageNoFail() while attempting to get exception "
                "message.";
            constexpr const char* EXCEPTION_TEXT = "Exception occurred in drovo_getCurrentExceptionMessageNoFail() "
                                                   "while attempting to get exception message.";

            // The header becomes a format: a '%' in a function or file name must stay literal.
            void AppendEscaped(buf* io_text, const char* in_text)
            {
                // A name such as "a%b" is stored as "a%%b" and printed as "a%b" again.
                for (const char* p = in_text; '\0' != *p; ++p)
                {
                    buf_append(io_text, p, 1);
                    if ('%' == *p)
                    {
                        buf_append(io_text, p, 1);
                    }
                }
            }

            void drovo_abort_report_va(const char* in_function, const char* in_file, int32_t in_line,
                                       const char* in_format, va_list in_args) noexcept
            {
                // A va_list can be walked only once, and the arguments are needed for both the
                // trace and stderr. The trace gets the copy; in_args is used up by vfprintf, so
                // the caller may do no more than end it.
                va_list traceArgs;
                va_copy(traceArgs, in_args);
                drovo_trace_va(1, in_function, in_file, in_line, in_format, traceArgs);
                va_end(traceArgs);
                std::vfprintf(stderr, in_format, in_args);
                std::fputs("\n", stderr);
            }

            [[noreturn]] void drovo_abort_impl(const char* in_function, const char* in_file, int32_t in_line,
                                               const char* in_format, va_list in_args) noexcept
            {
                buf reason;
                buf_auto(&reason, drovo_buf_default_size / 2);
                buf header;
                buf_auto(&header, drovo_buf_default_size / 2);
                if ((nullptr == reason.data) || (nullptr == header.data))
                {
                    // No memory even for the report: say what can be said without formatting.
                    std::fputs("drovo_abort() called; no memory to format the reason\n", stderr);
                    drovo_fail_fast();
                }
                // The reason is formatted on its own, before the header, so that it later goes in
                // as a plain argument and a "%" in it is not interpreted again. A null format
                // gives an empty reason.
                buf_vprintf(&reason, (nullptr != in_format) ? in_format : "", in_args);
                // Appends the zero byte of the empty literal; the buffer is read as a C string
                // below.
                buf_append(&reason, "", 1);

                // The lengths are counted by hand (26 here, 4 for " at ") and must change with the
                // text.
                buf_append(&header, "drovo_abort() called from ", 26);
                AppendEscaped(&header, (nullptr != in_function) ? in_function : "<UNKNOWN>");
                AppendEscaped(&header, (nullptr != in_function) ? "()" : "");
                buf_append(&header, " at ", 4);
                AppendEscaped(&header, (nullptr != in_file) ? in_file : "?");
                buf_printf(&header, ":%d for reason: %%s", in_line);
                buf_append(&header, "", 1);

                // The location passed here is this function's own; the caller's location is in the
                // header text.
                drovo_abort_report(ABORT_IMPL_NAME, __FILE__, __LINE__,
                                   reinterpret_cast<const char*>(buf_rpos(&header)),
                                   reinterpret_cast<const char*>(buf_rpos(&reason)));
                if (!drovo_trace_is_off())
                {
                    drovo_trace_stack(1, ABORT_IMPL_NAME, __FILE__, __LINE__);
                }
                // Written whether or not the trace is on, so stderr gets a stack in either case.
                WriteStackTraceToStream(stderr);
                drovo_fail_fast();
            }
        }

        void drovo_abort_report(const char* in_function, const char* in_file, int32_t in_line, const char* in_format,
                                ...) noexcept
        {
            va_list args;
            va_start(args, in_format);
            drovo_abort_report_va(in_function, in_file, in_line, in_format, args);
            va_end(args);
        }

        void drovo_abort(const char* in_function, const char* in_file, int32_t in_line, const char* in_format,
                         ...) noexcept
        {
            va_list args;
            va_start(args, in_format);
            // No va_end follows because the implementation does not return.
            drovo_abort_impl(in_function, in_file, in_line, in_format, args);
        }

        void drovo_abort(const char* in_file, int32_t in_line, const char* in_format, ...) noexcept
        {
            drovo_abort_report(
                "drovo_abort", __FILE__, __LINE__, "%s",
                "drovo_abort(const char*, int, const char*) deprecated in 10.1.17. Use drovo_abort(const "
                "char*, const char*, const char*, int, const char*, ...) instead.");
            va_list args;
            va_start(args, in_format);
            // Without a function name the header reads "<UNKNOWN>" and omits the "()".
            drovo_abort_impl(nullptr, in_file, in_line, in_format, args);
        }

        void drovo_abort(const char* in_file, int32_t in_line, const std::string& in_reason) noexcept
        {
            drovo_abort_report(
                "drovo_abort", __FILE__, __LINE__, "%s",
                "drovo_abort(const char*, int, const drovo_string&) deprecated in 10.0. Use drovo_abort(const "
                "char*, const char*, const char*, int, const char*, ...) instead.");
            // The reason travels as an argument of "%s", so a "%" in it stays literal.
            drovo_abort(nullptr, in_file, in_line, "%s", in_reason.c_str());
        }

        // Traces before throwing, and only when the trace is on. It is not noexcept like its
        // neighbours, as the bad_alloc must reach the caller.
        void drovo_report_alloc_failure()
        {
            if (!drovo_trace_is_off())
            {
                drovo_trace(1, "Drovo::Support::drovo_check_alloc", __FILE__, __LINE__, "Throwing: %s",
                            "std::bad_alloc()");
                drovo_trace_stack(1, "Drovo::Support::drovo_check_alloc", __FILE__, __LINE__);
            }
            throw std::bad_alloc();
        }

        // On success the result is a strdup copy, to be released with free(); on failure it is a
        // literal that must be neither freed nor written to. Only out_failed tells the two apart,
        // so a caller that passes null cannot know whether to free.
        char* drovo_getCurrentExceptionMessageNoFail(bool* out_failed) noexcept
        {
            if (nullptr != out_failed)
            {
                *out_failed = false;
            }
            bool outOfMemory = false;
            try
            {
                const std::string message = GetCurrentExceptionMessage().GetAsAnsiString(ENC_UTF8);
                char* copy = strdup(message.c_str());
                if (nullptr != copy)
                {
                    return copy;
                }
                // strdup signals lack of memory by null, not by an exception, so this joins the
                // bad_alloc path by hand.
                outOfMemory = true;
            }
            catch (const std::bad_alloc&)
            {
                outOfMemory = true;
            }
            catch (...)
            {
                if (!drovo_trace_is_off())
                {
                    // Describing the second exception may itself throw, and leaving a noexcept
                    // function that way would terminate the process; the inner handler traces a
                    // fixed text instead.
                    try
                    {
                        Impl::TraceException("drovo_getCurrentExceptionMessageNoFail", __FILE__, __LINE__,
                                             ErrorException::GetCurrentExceptionAsErrorException());
                    }
                    catch (...)
                    {
                        drovo_trace(1, "drovo_getCurrentExceptionMessageNoFail", __FILE__, __LINE__, "%s",
                                    "DROVO_ERROR_TRACE(ErrorException::GetCurrentExceptionAsErrorException()) threw!");
                    }
                }
            }
            if (nullptr != out_failed)
            {
                *out_failed = true;
            }
            return const_cast<char*>(outOfMemory ? OUT_OF_MEMORY_TEXT : EXCEPTION_TEXT);
        }
    }
}
