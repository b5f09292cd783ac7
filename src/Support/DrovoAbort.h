// The fatal path of the Support layer and the allocation check. drovo_abort writes
// "drovo_abort() called from <function>() at <file>:<line> for reason: <reason>" to standard
// error and the trace, lists the stack and modules, flushes the C streams and ends the process
// with exit code 7. Assertions guard programming errors, never input.
#ifndef DROVO_SUPPORT_DROVOABORT_H
#define DROVO_SUPPORT_DROVOABORT_H

#include <cstdint>
#include <new>
#include <string>

namespace Drovo
{
    namespace Support
    {
        // in_function may be null ("<UNKNOWN>").
        [[noreturn]] void drovo_abort(const char* in_function, const char* in_file, int32_t in_line,
                                      const char* in_format, ...) noexcept __attribute__((format(printf, 4, 5)));

        [[deprecated("Use drovo_abort(function, file, line, format, ...)")]] [[noreturn]] void
        drovo_abort(const char* in_file, int32_t in_line, const char* in_format, ...) noexcept;

        [[deprecated("Use drovo_abort(function, file, line, format, ...)")]] [[noreturn]] void
        drovo_abort(const char* in_file, int32_t in_line, const std::string& in_reason) noexcept;

        // One trace line at level 1 and the same text plus "\n" on standard error.
        void drovo_abort_report(const char* in_function, const char* in_file, int32_t in_line, const char* in_format,
                                ...) noexcept __attribute__((format(printf, 4, 5)));

        // Inside a catch block only: the text of the exception in flight. Never throws. When
        // *out_failed (if given) is false the result is a heap copy to release with free; when it
        // is true the result is a fixed text that must not be released.
        char* drovo_getCurrentExceptionMessageNoFail(bool* out_failed) noexcept;

        // Traces the failure and throws std::bad_alloc.
        [[noreturn]] void drovo_report_alloc_failure();

        // Returns in_pointer, or throws std::bad_alloc (after a trace line) when it is null.
        template <typename T>
        inline T* drovo_check_alloc(T* in_pointer)
        {
            if (nullptr == in_pointer)
            {
                drovo_report_alloc_failure();
            }
            return in_pointer;
        }
    }
}

#define DROVO_ABORT(...) ::Drovo::Support::drovo_abort(__func__, __FILE__, __LINE__, __VA_ARGS__)

#define DROVO_ASSERT_NAMED(in_function, in_expression)                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(in_expression))                                                                                          \
        {                                                                                                              \
            ::Drovo::Support::drovo_abort((in_function), __FILE__, __LINE__, "Assertion Failed: %s", #in_expression);  \
        }                                                                                                              \
    } while (0)

#define DROVO_ASSERT(in_expression) DROVO_ASSERT_NAMED(__func__, in_expression)

// An enumeration value outside its range is fatal.
#define DROVO_INVALID_ENUM(in_value)                                                                                   \
    ::Drovo::Support::drovo_abort(__func__, __FILE__, __LINE__, "Invalid enum value %ld", static_cast<long>(in_value))

#endif
