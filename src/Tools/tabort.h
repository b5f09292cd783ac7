// TABORT: the assertion reporter of the Tools library. It writes the reason to standard
// error and to the developer trace, lists the call stack and loaded modules, flushes the C
// streams and ends the process at once with exit code 7. It never returns.
//
//   TABORT("Assertion failed: %s", "my->put + n <= my->size");
#ifndef DROVO_TOOLS_TABORT_H
#define DROVO_TOOLS_TABORT_H

#include <cstdint>

namespace Drovo::Support
{
    class TAbortReporter
    {
    public:
        // Writes "TABORT called at <function>:<line> in <file>: " to standard error.
        TAbortReporter(const char* in_function, const char* in_file, int32_t in_line, const char* in_argText);

        // Writes the formatted reason to the trace (level 1) and to standard error.
        void Print(const char* in_format, ...) __attribute__((format(printf, 2, 3)));

        // Lists the stack and modules, flushes all C streams and ends the process (code 7).
        ~TAbortReporter() noexcept;

        TAbortReporter(const TAbortReporter&) = delete;
        TAbortReporter& operator=(const TAbortReporter&) = delete;

    private:
        const char* m_function;
        const char* m_file;
        int32_t m_line;
        const char* m_argText;
        bool m_printed;
    };

    // Ends the process immediately with the fail-fast exit code 7 after flushing all C streams:
    // no exit handlers, destructors or unwinding run.
    [[noreturn]] void drovo_fail_fast() noexcept;

// The reporter's destructor ends the process; the unreachable marker tells the compiler so.
#define TABORT_NAMED(in_function, ...)                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        {                                                                                                              \
            ::Drovo::Support::TAbortReporter tabortReporter_((in_function), __FILE__, __LINE__, #__VA_ARGS__);         \
            tabortReporter_.Print(__VA_ARGS__);                                                                        \
        }                                                                                                              \
        __builtin_unreachable();                                                                                       \
    } while (0)

#define TABORT(...) TABORT_NAMED(__func__, __VA_ARGS__)
}

#endif
