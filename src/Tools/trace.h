// The developer trace: a low-level diagnostic channel switched on only by the environment
// variable "TR4CE" ("<verbosity><flag letters>[:<file>]"), read once on first use (or at load).
// Lines go to standard error or to the named file (".log" appended when missing; opened as every
// log file is, Tools/logfile.h). A named file that cannot be used (a link, a FIFO, a folder, a file
// of another account, an unwritable folder) leaves the trace off, with one line on standard error
// that says why; the trace never goes to standard error in its place. Every entry point keeps the
// caller's errno. A failure to write the trace ends the process with a message (drovo_trace_fail).
//
// Callers test the level before building costly arguments: DROVO_TR4CE(2, "x=%d", x).
#ifndef DROVO_TOOLS_TRACE_H
#define DROVO_TOOLS_TRACE_H

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Drovo::Support
{
    // The verbosity word: bits 0-7 the verbosity (0 = off), flag bits above. It holds
    // DROVO_TRACE_UNINITIALIZED until "TR4CE" has been read.
    constexpr int32_t DROVO_TRACE_UNINITIALIZED = 2147483647;
    extern std::atomic<int32_t> drovo_trace_word;

    constexpr int32_t TR4CE_FLUSH = 0x100;     // f: flush after each flushed write
    constexpr int32_t TR4CE_SECONDS = 0x200;   // s: " @%.5f" seconds since start
    constexpr int32_t TR4CE_THREAD = 0x400;    // t: " #%04X" thread tag
    constexpr int32_t TR4CE_NOFILE = 0x800;    // n: no source file base name
    constexpr int32_t TR4CE_PID = 0x1000;      // p: " pid:%u"
    constexpr int32_t TR4CE_LOCK = 0x2000;     // l: unbuffered, serialised, file lock
    constexpr int32_t TR4CE_RESERVED = 0x4000; // never set by a letter
    constexpr int32_t TR4CE_CLOCK = 0x8000;    // T: " %02d:%02d:%02d" local time

    // Reads "TR4CE" and settles the trace state (once; later calls do nothing).
    void _drovo_trace_check();

    // Forgets the trace state (closing a file target) so that the next use reads "TR4CE" again.
    // For tests that run the trace under several settings in one process; not thread-safe.
    void _drovo_trace_reset();

    inline int32_t drovo_trace_flags()
    {
        int32_t word = drovo_trace_word.load(std::memory_order_relaxed);
        if (DROVO_TRACE_UNINITIALIZED == word)
        {
            _drovo_trace_check();
            word = drovo_trace_word.load(std::memory_order_relaxed);
        }
        return word;
    }

    // The verbosity (0 = off), initialising the trace on first use.
    inline uint8_t drovo_trace_verbosity()
    {
        return static_cast<uint8_t>(drovo_trace_flags() & 0xFF);
    }

    // True only once the trace has been initialised and found switched off (the word is 0).
    inline bool drovo_trace_is_off()
    {
        return 0 == drovo_trace_word.load(std::memory_order_relaxed);
    }

    // Saves errno on construction; Restore writes it back.
    struct SavedErrorState
    {
        SavedErrorState() : m_errno(errno) {}
        void Restore() const { errno = m_errno; }
        int32_t m_errno;
    };

    void drovo_trace(int32_t in_level, const char* in_function, const char* in_file, int32_t in_line,
                     const char* in_format, ...) __attribute__((format(printf, 5, 6)));
    void drovo_trace_va(int32_t in_level, const char* in_function, const char* in_file, int32_t in_line,
                        const char* in_format, va_list in_args) __attribute__((format(printf, 5, 0)));

    // Builds and writes one line without a level test; in_error names the errno shown when the
    // format ends with ' ' or ':'.
    void do_drovo_trace_va(const char* in_function, const char* in_file, int32_t in_line, int32_t in_error,
                           bool in_flush, const char* in_format, va_list in_args) __attribute__((format(printf, 6, 0)));
    void do_drovo_trace(const char* in_function, const char* in_file, int32_t in_line, int32_t in_error, bool in_flush,
                        const char* in_format, ...) __attribute__((format(printf, 6, 7)));

    // Writes one chunk to the target (under the locks with the l flag).
    void drovo_trace_write(const void* in_bytes, size_t in_length, bool in_flush);

    // Takes (waiting for another process to let go) or releases the lock on the file's first byte.
    void drovo_trace_lock_file(bool in_lock);

    // The trace's own failure: a message on standard error, then abort.
    [[noreturn]] void drovo_trace_fail(const char* in_operation, const char* in_action);

    // "Current stack trace:" and the stack and module listing, when the level passes.
    void drovo_trace_stack(int32_t in_level, const char* in_function, const char* in_file, int32_t in_line);

    // A dump of memory into the trace as its label and size, never its bytes; returns the verbosity.
    int32_t drovo_tdump(int32_t in_level, const char* in_function, const char* in_file, int32_t in_line,
                        const void* in_bytes, int32_t in_count, const char* in_label);

    // Integers into the trace, sixteen to a row.
    void drovo_tdump_ints(int32_t in_level, const char* in_function, const char* in_file, int32_t in_line,
                          const int32_t* in_values, int32_t in_count);

    // Sets the text appended to every line; 99 characters or more end the process.
    void drovo_trace_set_tag(const char* in_tag);

    // Stack listing: the writer receives the context, a flush request (1 for the closing or an
    // error line), a format and its arguments.
    typedef void (*StackLineWriter)(void* in_context, int32_t in_flush, const char* in_format, ...);
    void WriteStackTrace(void* in_context, StackLineWriter in_writer);
    void WriteStackLineToStream(void* in_context, int32_t in_flush, const char* in_format, ...)
        __attribute__((format(printf, 3, 4)));
    void WriteStackLineToTrace(void* in_context, int32_t in_flush, const char* in_format, ...)
        __attribute__((format(printf, 3, 4)));
    void WriteStackTraceToStream(FILE* io_stream);

    // Milliseconds since boot, as seconds.
    double tick_seconds();

#define DROVO_TR4CE(in_level, ...)                                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        if ((in_level) <= ::Drovo::Support::drovo_trace_verbosity())                                                   \
        {                                                                                                              \
            ::Drovo::Support::drovo_trace((in_level), __func__, __FILE__, __LINE__, __VA_ARGS__);                      \
        }                                                                                                              \
    } while (0)
}

#endif
