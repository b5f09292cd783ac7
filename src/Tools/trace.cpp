/*
 * Formats trace lines and appends them to a log file or standard error, as one environment
 * variable directs. That variable is parsed once, under the start lock, into a word whose low
 * eight bits are the verbosity and whose other bits are flags; calls that take a level compare it
 * with that word. Messages are masked and decorated in WriteLine, and these lines, raw writes and
 * integer rows all end in WriteChunk, which takes the optional locks and writes to the shared
 * target. A reset drops the target and returns the word to its uninitialised value, so the next
 * check reads the environment again. A failed write aborts the process.
 */
#include "Tools/trace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "Support/LogMasking.h"
#include "Support/ProcessLocks.h"
#include "Support/drovotools.h"
#include "Tools/buf.h"
#include "Tools/bytecopy.h"
#include "Tools/logfile.h"
#include "Tools/str.h"
#include "Tools/tabort.h"

namespace Drovo::Support
{
    // Zero means tracing is off. The starting value is a constant, so code that runs during the
    // start-up of other files can already test it.
    std::atomic<int32_t> drovo_trace_word{DROVO_TRACE_UNINITIALIZED};

    namespace
    {
        using Drovo::Support::drovo_getenv;

        constexpr const char* TRACE_VARIABLE = "TR4CE";
        constexpr int32_t VERBOSITY_MASK = 0xFF;
        // Bits that separate the message from its decorations with a tab.
        constexpr int32_t TAB_MASK = 0xE600;
        // Counts the terminating zero, so a tag has at most 98 characters.
        constexpr size_t TAG_SIZE = 99;
        constexpr size_t LINE_BUFFER_SIZE = 4096;
        constexpr int32_t INTS_PER_ROW = 16;

        // Pairs a letter of the variable's value with the bit it sets in the trace word. The match
        // is case-sensitive: 't' adds the thread tag, 'T' the clock time.
        struct FlagLetter
        {
            char m_letter;
            int32_t m_bit;
        };
        constexpr FlagLetter FLAG_LETTERS[] = {
            {'f', TR4CE_FLUSH}, {'s', TR4CE_SECONDS}, {'t', TR4CE_THREAD}, {'n', TR4CE_NOFILE},
            {'p', TR4CE_PID},   {'l', TR4CE_LOCK},    {'T', TR4CE_CLOCK},
        };
        static_assert(7 == sizeof(FLAG_LETTERS) / sizeof(FLAG_LETTERS[0]), "one entry per flag letter");

        // Null means there is nowhere to write, and WriteChunk then drops what it is given. The
        // flag and the descriptor below describe this target and are set before it is published.
        std::atomic<FILE*> s_target{nullptr};
        bool s_targetIsFile = false;
        // The descriptor under the file target (its stream has none of its own: see OpenTraceFile).
        int s_targetFd = -1;
        // Set only when the 'l' flag is given and the target is a file. Null makes WriteChunk skip
        // both the mutex and the record lock.
        Support::OrderedMutex* s_lock = nullptr;
        // Zero stands for "not started yet"; the @ decoration prints the seconds elapsed since
        // this moment.
        double s_startTime = 0.0;
        // Static because setvbuf keeps using the memory for as long as the stream is open.
        char s_lineBuffer[LINE_BUFFER_SIZE];

        // Lets WriteLine skip the tag lock when there is no tag. The text itself is read and
        // changed only under that lock.
        std::atomic<bool> s_hasTag{false};
        char s_tag[TAG_SIZE];

        // Made on first use (another file's start-up may trace before this one's) and never
        // destroyed; registered with fork (Support/ProcessLocks.h): a thread may trace
        // while another forks, and the child traces too. The initialisation writes its first line
        // under its lock; the tag is read before a line is written.
        Support::OrderedMutex& InitMutex()
        {
            static Support::OrderedMutex& s_initMutex =
                Support::MakeProcessMutex("trace start", Support::ProcessLockRank::TraceStart);
            return s_initMutex;
        }

        Support::OrderedMutex& TagMutex()
        {
            static Support::OrderedMutex& s_tagMutex =
                Support::MakeProcessMutex("trace tag", Support::ProcessLockRank::Trace);
            return s_tagMutex;
        }

        Support::OrderedMutex& WriteMutex()
        {
            static Support::OrderedMutex& s_writeMutex =
                Support::MakeProcessMutex("trace writes", Support::ProcessLockRank::Trace);
            return s_writeMutex;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::OrderedMutex& s_initMutexAtLoad = InitMutex();
        [[maybe_unused]] Support::OrderedMutex& s_tagMutexAtLoad = TagMutex();
        [[maybe_unused]] Support::OrderedMutex& s_writeMutexAtLoad = WriteMutex();

        // Drops everything above the low eight bits: a word of 300 (0x12C) has verbosity 44
        // (0x2C).
        uint8_t Verbosity(int32_t in_word)
        {
            return static_cast<uint8_t>(in_word & VERBOSITY_MASK);
        }

        // With verbosity 5, levels up to 5 pass and level 6 does not. Verbosity 0 blocks every
        // level, even 0 and negative ones, which the comparison alone would let through.
        bool LevelPasses(int32_t in_level, int32_t in_word)
        {
            const uint8_t verbosity = Verbosity(in_word);
            return (0 != verbosity) && !(in_level > static_cast<int32_t>(verbosity));
        }

        // Folds the upper half of the thread id into the lower half to fit four hex digits. Ids
        // below 65536 stay as they are; 70000 (0x11170) becomes 0x1171. Two large ids may
        // therefore share a tag.
        unsigned ThreadTag()
        {
            const unsigned tid = static_cast<unsigned>(gettid());
            return ((tid >> 16) ^ tid) & 0xFFFF;
        }

        // Returns a pointer into the argument, not a copy: "src/Tools/trace.cpp" gives
        // "trace.cpp", and a name without a slash comes back whole.
        const char* BaseName(const char* in_file)
        {
            if (nullptr == in_file)
            {
                return "?";
            }
            const char* slash = std::strrchr(in_file, '/');
            return (nullptr != slash) ? slash + 1 : in_file;
        }

        // "`anonymous-namespace'::F" reads as "::F".
        const char* ShownFunction(const char* in_function)
        {
            if (nullptr == in_function)
            {
                return "?";
            }
            if ('`' == in_function[0])
            {
                const char* close = std::strstr(in_function, "':");
                if (nullptr != close)
                {
                    return close + 1;
                }
            }
            return in_function;
        }

        // Writes one block to the target, as a unit among threads and processes when locking is
        // on. Every failure ends in drovo_trace_fail, which does not return, so there is no error
        // for callers to handle.
        void WriteChunk(int32_t in_word, const void* in_bytes, size_t in_length, bool in_flush)
        {
            FILE* target = s_target.load(std::memory_order_acquire);
            // The empty block must leave here: fwrite returns 0 for a length of 0, and the test
            // below would take that for a failed write.
            if ((nullptr == target) || (0 == in_length))
            {
                return;
            }
            // Both locks are needed. The record lock belongs to the process and does not keep its
            // own threads apart, so the mutex comes first and is released last.
            if (nullptr != s_lock)
            {
                s_lock->lock();
                drovo_trace_lock_file(true);
            }
            if (1 != std::fwrite(in_bytes, in_length, 1, target))
            {
                drovo_trace_fail("drovo_trace_write", "write to");
            }
            // Flushing needs both the caller's wish and the 'f' flag, and happens before the locks
            // are released.
            if (in_flush && (0 != (in_word & TR4CE_FLUSH)) && (0 != std::fflush(target)))
            {
                drovo_trace_fail("drovo_trace_flush", "flush");
            }
            if (nullptr != s_lock)
            {
                drovo_trace_lock_file(false);
                s_lock->unlock();
            }
        }

        // The trace is a log like the files: its messages pass the one masking of log lines.
        void AppendMaskedMessage(buf* io_line, const char* in_format, va_list in_args)
        {
            try
            {
                const std::string masked = MaskLogText(FormatStringV(in_format, in_args));
                buf_append(io_line, masked.data(), masked.size());
            }
            catch (...)
            {
                drovo_trace_fail("do_drovo_trace_va", "mask");
            }
        }

        void WriteLine(int32_t in_word, const char* in_function, const char* in_file, int32_t in_line, int32_t in_error,
                       bool in_flush, const char* in_format, va_list in_args)
        {
            SavedErrorState saved;
            buf line;
            buf_auto(&line, drovo_buf_default_size);
            if (nullptr == line.data)
            {
                drovo_trace_fail("do_drovo_trace_va", "buf_auto");
            }
            const char* format = (nullptr != in_format) ? in_format : "";
            buf_printf(&line, "%s:%d\t", ShownFunction(in_function), in_line);
            AppendMaskedMessage(&line, format, in_args);

            // The format decides, not the formatted message: "open failed:" gets the name of
            // in_error appended, while "%s" with an argument that ends in a colon does not. An
            // empty format gets no error name and, further down, no newline.
            const size_t formatLength = std::strlen(format);
            if ((0 < formatLength) && ((' ' == format[formatLength - 1]) || (':' == format[formatLength - 1])))
            {
                buf_printf(&line, "%s", errname(in_error));
            }
            const bool hasTag = s_hasTag.load(std::memory_order_acquire);
            if (hasTag || (0 != (in_word & TAB_MASK)))
            {
                buf_append(&line, "\t", 1);
            }
            if (0 != (in_word & TR4CE_CLOCK))
            {
                const time_t now = std::time(nullptr);
                struct tm local;
                if (nullptr != localtime_r(&now, &local))
                {
                    buf_printf(&line, " %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
                }
            }
            if (0 != (in_word & TR4CE_SECONDS))
            {
                buf_printf(&line, " @%.5f", tick_seconds() - s_startTime);
            }
            if (0 != (in_word & TR4CE_THREAD))
            {
                buf_printf(&line, " #%04X", ThreadTag());
            }
            if (0 != (in_word & TR4CE_PID))
            {
                buf_printf(&line, " pid:%u", static_cast<unsigned>(getpid()));
            }
            // The lock keeps drovo_trace_set_tag from replacing the text while it is copied. It is
            // released at the end of this block, before WriteChunk may take the write lock, so the
            // two are not held together.
            if (hasTag)
            {
                std::lock_guard guard(TagMutex());
                buf_printf(&line, " %s", s_tag);
            }
            if (0 == (in_word & TR4CE_NOFILE))
            {
                buf_printf(&line, " %s", BaseName(in_file));
            }
            if (0 < formatLength)
            {
                buf_append(&line, "\n", 1);
            }
            WriteChunk(in_word, buf_rpos(&line), buf_leng(&line), in_flush);
            buf_free(&line);
            saved.Restore();
        }

        void WriteLineV(int32_t in_word, const char* in_function, const char* in_file, int32_t in_line,
                        const char* in_format, ...) __attribute__((format(printf, 5, 6)));
        // Gives Initialize a variable argument list with a word of its own choosing, which it
        // needs because the global word is not yet set when the first line is written. The error
        // is 0 and no flush is asked for.
        void WriteLineV(int32_t in_word, const char* in_function, const char* in_file, int32_t in_line,
                        const char* in_format, ...)
        {
            va_list args;
            va_start(args, in_format);
            WriteLine(in_word, in_function, in_file, in_line, 0, false, in_format, args);
            va_end(args);
        }

        // Ignores case, so "run.LOG" counts as having the ending. The length test comes first
        // because the pointer arithmetic would otherwise start before a short name.
        bool EndsWithLog(const char* in_name)
        {
            const size_t length = std::strlen(in_name);
            return (4 <= length) && (0 == strcasecmp(in_name + length - 4, ".log"));
        }

        // Opens the named trace file for appending, as every log file is: the name comes from the
        // environment and the file may lie in a shared folder. Null with the reason when it fails.
        FILE* OpenTraceFile(const char* in_name, std::string& out_reason, int& out_fd)
        {
            const SafeFileOpening opening = OpenLogFile(in_name, LogFileStart::Append);
            if (!opening.IsOpen())
            {
                out_reason = SafeFileFailureText(opening);
                return nullptr;
            }
            // Its writes are held from raising SIGXFSZ, as every file's the driver writes.
            FILE* file = OpenFileStream(opening.m_fd, "a");
            if (nullptr == file)
            {
                // The reason is taken before close, which may change errno. The descriptor has no
                // stream to own it at this point, so it is closed here.
                out_reason = drovo_strerror(errno);
                close(opening.m_fd);
                return nullptr;
            }
            out_fd = opening.m_fd;
            return file;
        }

        // The target "TR4CE" names after its ':'. False when it names a file that cannot be used:
        // the trace is then off, for standard error in its place would show what the file was to
        // keep; standard error gets the one line that says why.
        bool OpenTarget(const char* in_value)
        {
            // Splits at the first colon, so later ones belong to the name. "5t:run" opens
            // "run.log", "5t:run.LOG" is used as it stands, and an empty name becomes ".log".
            const char* colon = std::strchr(in_value, ':');
            if (nullptr == colon)
            {
                // Success without a target: Initialize finds it still null and chooses standard
                // error.
                return true;
            }
            const char* name = colon + 1;
            std::string fileName(name);
            if (!EndsWithLog(name))
            {
                fileName += ".log";
            }
            std::string reason;
            int fd = -1;
            FILE* file = OpenTraceFile(fileName.c_str(), reason, fd);
            if (nullptr == file)
            {
                std::fputs(LogFileNotWrittenLine("trace file", fileName, reason).c_str(), stderr);
                return false;
            }
            s_targetIsFile = true;
            s_targetFd = fd;
            s_target.store(file, std::memory_order_release);
            return true;
        }

        // Stops at the first character that is not a digit, so "5tT:run" gives 5 and leaves the
        // letters to the caller. Text that does not start with a number gives 0, which turns
        // tracing off.
        int32_t ParseVerbosity(const char* in_value)
        {
            // As atoi reads it (white space, sign, digits), but clamped instead of overflowing.
            const long long number = std::strtoll(in_value, nullptr, 10);
            if (number > INT32_MAX)
            {
                return INT32_MAX;
            }
            if (number < INT32_MIN)
            {
                return INT32_MIN;
            }
            return static_cast<int32_t>(number);
        }

        // Must run under the start lock. It turns a value such as "5tT:run" into the word, the
        // target and the buffering, writes the first line, and publishes the word last. The value
        // is an allocated copy, which is freed on each path that received one.
        void Initialize()
        {
            char* value = drovo_getenv(TRACE_VARIABLE);
            if (nullptr == value)
            {
                drovo_trace_word.store(0, std::memory_order_release);
                return;
            }
            int32_t word = ParseVerbosity(value);
            if (0 == word)
            {
                drovo_trace_word.store(0, std::memory_order_release);
                std::free(value);
                return;
            }
            if (0.0 == s_startTime)
            {
                s_startTime = tick_seconds();
            }
            const char* colon = std::strchr(value, ':');
            // Only the part before the colon is searched, so letters of the file name set no
            // flags: "5t:first.log" turns on the thread tag but neither 'f' nor 's'.
            const size_t flagLength = (nullptr != colon) ? static_cast<size_t>(colon - value) : std::strlen(value);
            for (const FlagLetter& flag : FLAG_LETTERS)
            {
                if (nullptr != std::memchr(value, flag.m_letter, flagLength))
                {
                    word |= flag.m_bit;
                }
            }
            if (nullptr != s_target.load(std::memory_order_acquire))
            {
                drovo_trace_word.store(word, std::memory_order_release);
                std::free(value);
                return;
            }
            // Network paths do not exist as such here: every name is opened as a local file.
            if (!OpenTarget(value))
            {
                drovo_trace_word.store(0, std::memory_order_release);
                std::free(value);
                return;
            }
            if (nullptr == s_target.load(std::memory_order_acquire))
            {
                s_target.store(stderr, std::memory_order_release);
                // Record locks work on the descriptor of the trace file, which standard error does
                // not set. With the bit cleared, s_lock stays null and WriteChunk takes no lock.
                word &= ~TR4CE_LOCK;
            }
            FILE* target = s_target.load(std::memory_order_acquire);
            // The buffering has to be chosen before the first line, as setvbuf must precede other
            // operations on a stream. A locked file is unbuffered, so that no bytes wait in memory
            // after the lock is released and land among those of another process. Locking
            // therefore takes precedence over the line buffering of 'f'.
            if (0 != (word & TR4CE_LOCK))
            {
                s_lock = &WriteMutex();
                std::setvbuf(target, nullptr, _IONBF, 0);
            }
            else if ((0 != (word & TR4CE_FLUSH)) && s_targetIsFile)
            {
                // Standard error keeps its own (unbuffered) mode: it belongs to the host.
                std::setvbuf(target, s_lineBuffer, _IOLBF, sizeof(s_lineBuffer));
            }

            // The first line has fixed decorations: clock and thread are added, while the elapsed
            // seconds, still about zero, and the process id, already in the message, are left out.
            // The lock bit is kept.
            const int32_t startWord = (word & ~(TR4CE_SECONDS | TR4CE_PID)) | TR4CE_CLOCK | TR4CE_THREAD | TR4CE_NOFILE;
            WriteLineV(startWord, "_drovo_trace_check", __FILE__, __LINE__,
                       "Starting to trace with %s=\"%s\" from PID=%d", TRACE_VARIABLE, value,
                       static_cast<int>(getpid()));
            // Stored last and with release order, so that a thread which reads this word with
            // acquire order also sees the target, lock and start time set above.
            drovo_trace_word.store(word, std::memory_order_release);
            std::free(value);
        }

        // Reads "TR4CE" when the library is loaded, before any other thread can call in.
        struct LoadTimeCheck
        {
            LoadTimeCheck()
            {
                // A relaxed read is enough, because _drovo_trace_check looks again under the lock.
                if (DROVO_TRACE_UNINITIALIZED == drovo_trace_word.load(std::memory_order_relaxed))
                {
                    _drovo_trace_check();
                }
            }
        };
        // Defined after the mutex references above, as objects of one file are initialised in the
        // order of their definitions; the locks thus exist before the first line is written.
        const LoadTimeCheck s_loadTimeCheck;
    }

    // Can be called repeatedly and from several threads: a thread that waited for the lock finds
    // the word already set and leaves it alone. The caller's errno is kept, so a trace call may
    // start the initialisation without disturbing the error it is about to report.
    void _drovo_trace_check()
    {
        SavedErrorState saved;
        {
            std::lock_guard guard(InitMutex());
            if (DROVO_TRACE_UNINITIALIZED == drovo_trace_word.load(std::memory_order_acquire))
            {
                Initialize();
            }
        }
        saved.Restore();
    }

    // Undoes the initialisation under the same lock, so that the two cannot overlap.
    void _drovo_trace_reset()
    {
        SavedErrorState saved;
        std::lock_guard guard(InitMutex());
        // The target is taken away before it is closed, so that a later WriteChunk finds null and
        // writes nothing. A file is closed, while standard error is only flushed because the host
        // still uses it.
        FILE* target = s_target.exchange(nullptr);
        if (nullptr != target)
        {
            if (s_targetIsFile)
            {
                std::fclose(target);
            }
            else
            {
                std::fflush(target);
            }
        }
        s_targetIsFile = false;
        s_targetFd = -1;
        s_lock = nullptr;
        s_startTime = 0.0;
        {
            std::lock_guard tagGuard(TagMutex());
            s_tag[0] = '\0';
            s_hasTag.store(false);
        }
        // Comes after the rest of the state is cleared: from here on a check initialises again,
        // and the start lock makes it wait until this function has finished.
        drovo_trace_word.store(DROVO_TRACE_UNINITIALIZED);
        saved.Restore();
    }

    // Tests the level before touching the arguments, which keeps a suppressed trace cheap. The
    // va_list form tests it again because it can also be called directly.
    void drovo_trace(int32_t in_level, const char* in_function, const char* in_file, int32_t in_line,
                     const char* in_format, ...)
    {
        if (!LevelPasses(in_level, drovo_trace_flags()))
        {
            return;
        }
        va_list args;
        va_start(args, in_format);
        drovo_trace_va(in_level, in_function, in_file, in_line, in_format, args);
        va_end(args);
    }

    void drovo_trace_va(int32_t in_level, const char* in_function, const char* in_file, int32_t in_line,
                        const char* in_format, va_list in_args)
    {
        // Captured before anything else can change errno: this value is the error that WriteLine
        // names when the format ends in a space or a colon.
        SavedErrorState saved;
        const int32_t word = drovo_trace_flags();
        if (LevelPasses(in_level, word))
        {
            WriteLine(word, in_function, in_file, in_line, saved.m_errno, true, in_format, in_args);
        }
        saved.Restore();
    }

    // Tests no level, so the caller must have decided that the line is wanted. The error to name
    // comes from the caller too, not from errno.
    void do_drovo_trace_va(const char* in_function, const char* in_file, int32_t in_line, int32_t in_error,
                           bool in_flush, const char* in_format, va_list in_args)
    {
        WriteLine(drovo_trace_flags(), in_function, in_file, in_line, in_error, in_flush, in_format, in_args);
    }

    void do_drovo_trace(const char* in_function, const char* in_file, int32_t in_line, int32_t in_error, bool in_flush,
                        const char* in_format, ...)
    {
        va_list args;
        va_start(args, in_format);
        do_drovo_trace_va(in_function, in_file, in_line, in_error, in_flush, in_format, args);
        va_end(args);
    }

    // The bytes go out exactly as given, without level test, masking, decorations or newline. A
    // caller that wants a line has to supply its end.
    void drovo_trace_write(const void* in_bytes, size_t in_length, bool in_flush)
    {
        SavedErrorState saved;
        WriteChunk(drovo_trace_flags(), in_bytes, in_length, in_flush);
        saved.Restore();
    }

    // Locks or unlocks the file against other processes and needs s_lock to be set; without it the
    // call is fatal. WriteChunk holds that mutex around both calls.
    void drovo_trace_lock_file(bool in_lock)
    {
        if (nullptr == s_lock)
        {
            TABORT("Assertion failed: %s", "drovo_trace_lock");
        }
        // The first byte serves only as a token that cooperating processes agree on; the text is
        // appended elsewhere in the file. The lock is advisory and does not hold back a program
        // that writes without asking for it.
        struct flock range = {};
        range.l_type = in_lock ? F_WRLCK : F_UNLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        range.l_len = 1;
        // Another process holding the byte is an ordinary moment of sharing the file: wait for it
        // rather than end the host application.
        int result = 0;
        // F_SETLKW sleeps until the byte is free, and a signal can interrupt it with EINTR, in
        // which case the request is repeated. Releasing never has to wait, so F_SETLK is enough
        // there.
        do
        {
            result = fcntl(s_targetFd, in_lock ? F_SETLKW : F_SETLK, &range);
        } while ((0 != result) && (EINTR == errno));
        if (0 != result)
        {
            drovo_trace_fail("drovo_trace_lock_file", in_lock ? "lock" : "unlock");
        }
    }

    // Reports to standard error, since the trace itself has just failed, and does not return.
    void drovo_trace_fail(const char* in_operation, const char* in_action)
    {
        // Read first, because fetching the variable could overwrite the error to be reported.
        const int error = errno;
        char* value = drovo_getenv(TRACE_VARIABLE);
        std::fprintf(stderr, "%s: Failed to %s with error %s to tracefile %s, aborting...\n", in_operation, in_action,
                     errname(error), (nullptr != value) ? value : "");
        std::free(value);
        // abort need not write out buffered streams, so they are all flushed before it.
        std::fflush(nullptr);
        std::abort();
    }

    void drovo_trace_stack(int32_t in_level, const char* in_function, const char* in_file, int32_t in_line)
    {
        SavedErrorState saved;
        if (LevelPasses(in_level, drovo_trace_flags()))
        {
            // The text is passed as an argument rather than as the format: a format that ends in a
            // colon would have an error name appended.
            do_drovo_trace(in_function, in_file, in_line, 0, false, "%s", "Current stack trace:");
            WriteStackTrace(nullptr, &WriteStackLineToTrace);
        }
        saved.Restore();
    }

    // Writes a line with the label and the count, and returns the verbosity whether or not the
    // level passed.
    int32_t drovo_tdump(int32_t in_level, const char* in_function, const char* in_file, int32_t in_line,
                        const void* in_bytes, int32_t in_count, const char* in_label)
    {
        const int32_t word = drovo_trace_flags();
        if (!LevelPasses(in_level, word))
        {
            return Verbosity(word);
        }
        SavedErrorState saved;
        const char* label = (nullptr != in_label) ? in_label : "";
        buf shownLabel;
        // The four extra bytes are the two parentheses, the space and the terminating zero. Label
        // "key" becomes "(key) ", six characters plus the zero, which makes seven; with a count of
        // 16 the message is "(key) [16]".
        buf_auto(&shownLabel, std::strlen(label) + 4);
        if (nullptr == shownLabel.data)
        {
            drovo_trace_fail("drovo_tdump", "_malloca");
        }
        if ('\0' != label[0])
        {
            buf_printf(&shownLabel, "(%s) ", label);
        }
        // Appends the single zero byte of the empty literal, so that the buffer can be read as a C
        // string by the %s below.
        buf_append(&shownLabel, "", 1);
        do_drovo_trace(in_function, in_file, in_line, 0, false, "%s[%d]",
                       reinterpret_cast<const char*>(shownLabel.data), in_count);

        // The bytes themselves stay out: a dump of data sent or received may carry a secret in any
        // encoding, so the trace, like the logs, gives its size alone (the line above).
        (void)in_bytes;
        FILE* target = s_target.load(std::memory_order_acquire);
        if ((0 != (word & TR4CE_FLUSH)) && (nullptr != target) && (0 != std::fflush(target)))
        {
            drovo_trace_fail("drovo_trace_flush", "flush");
        }
        buf_free(&shownLabel);
        saved.Restore();
        return Verbosity(word);
    }

    // Writes the numbers in rows of 16 with equal columns, so 40 values give rows of 16, 16 and 8.
    // Each row is a separate WriteChunk call, and lines of other writers may fall between them. A
    // null array or a count that is not positive writes no rows.
    void drovo_tdump_ints(int32_t in_level, const char*, const char*, int32_t, const int32_t* in_values,
                          int32_t in_count)
    {
        const int32_t word = drovo_trace_flags();
        if (!LevelPasses(in_level, word))
        {
            return;
        }
        SavedErrorState saved;
        const int32_t count = ((nullptr != in_values) && (0 < in_count)) ? in_count : 0;
        // OR-ing the values gives a number with the same highest bit as the largest of them, which
        // is all the column width needs.
        uint32_t all = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            all |= static_cast<uint32_t>(in_values[i]);
        }
        int bits = 0;
        // The test of bits comes first because shifting a 32-bit value by 32 is undefined. A
        // negative value sets the top bit and so counts as 32 bits.
        while ((bits < 32) && (0 != (all >> bits)))
        {
            ++bits;
        }
        // Takes 3/10 as the decimal digits per bit. For 5 and 300 the OR is 301, nine bits, and
        // the width is 27 / 10 + 1 = 3. It is a minimum: a longer number widens its column and is
        // not cut.
        const int width = bits * 3 / 10 + 1;
        buf row;
        buf_auto(&row, 512);
        if (nullptr == row.data)
        {
            drovo_trace_fail("drovo_tdump_ints", "buf_auto");
        }
        for (int32_t start = 0; start < count; start += INTS_PER_ROW)
        {
            // Rewinds the buffer so that each row reuses the same storage.
            row.get = row.put = 0;
            buf_append(&row, "\t", 1);
            for (int32_t i = start; (i < count) && (i < start + INTS_PER_ROW); ++i)
            {
                buf_printf(&row, " %*d", width, in_values[i]);
            }
            if (0 != (word & TR4CE_THREAD))
            {
                buf_printf(&row, " #%04X", ThreadTag());
            }
            buf_append(&row, "\n", 1);
            WriteChunk(word, buf_rpos(&row), buf_leng(&row), false);
        }
        FILE* target = s_target.load(std::memory_order_acquire);
        if ((0 != (word & TR4CE_FLUSH)) && (nullptr != target) && (0 != std::fflush(target)))
        {
            drovo_trace_fail("drovo_trace_flush", "flush");
        }
        buf_free(&row);
        saved.Restore();
    }

    // A null or empty tag removes the current one. The new text is prepared in a local array, so
    // the lock is held only for the copy.
    void drovo_trace_set_tag(const char* in_tag)
    {
        char tag[TAG_SIZE] = {};
        const bool hasTag = (nullptr != in_tag) && ('\0' != in_tag[0]);
        if (hasTag)
        {
            // Checked before the tag lock is taken: the fatal report traces, and its line reads the tag.
            bytecopy(tag, sizeof(tag), in_tag, std::strlen(in_tag) + 1);
        }
        std::lock_guard guard(TagMutex());
        // Copies the full array, zero-filled behind the text, so nothing of a longer earlier tag
        // remains. The flag follows, for WriteLine to see only after the text is in place.
        std::memcpy(s_tag, tag, sizeof(s_tag));
        s_hasTag.store(hasTag, std::memory_order_release);
    }

    // Meant for differences, not for dates: the monotonic clock has no fixed origin and does not
    // jump when the system time is set. The value is cut to whole milliseconds, so 12 s and
    // 345678901 ns give 12.345, and the further decimals in a trace line carry no information.
    double tick_seconds()
    {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long milliseconds = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        return static_cast<double>(milliseconds) / 1000.0;
    }
}
