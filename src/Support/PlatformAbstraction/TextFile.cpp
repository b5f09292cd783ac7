// TextFile: line reading and formatted writing straight on the BinaryFile's C stream, and the
// whole-file lock as a flock() advisory lock on its descriptor. flock belongs to the open file,
// so two TextFile objects exclude each other even inside one process, and it works on read-only
// descriptors, as an exclusive lock on a configuration file needs.
#include "Support/PlatformAbstraction/TextFile.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/ILogger.h"
#include "Support/drovotools.h"
#include "Tools/trace.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Drovo
{
    namespace Support
    {
        namespace
        {
            const char* const NS = "Drovo::Support";
            const char* const CLS = "TextFile";

            // Message parameters are drovo_wstring, so error texts, fixed reasons and numbers held
            // in UTF-8 strings are converted here on their way into MakeProductError.
            drovo_wstring Text(const std::string& in_text)
            {
                return drovo_wstring::CreateFromUTF8(in_text);
            }

            // Makes a text safe to quote in a message: backslash, double quote, line feed, carriage return.
            std::string Escape(const std::string& in_text)
            {
                // The input length is only a lower bound, because each escaped character becomes
                // two: the three characters a"b come out as the four characters a\"b, and a line
                // feed becomes a backslash followed by the letter n.
                std::string result;
                result.reserve(in_text.size());
                for (const char c : in_text)
                {
                    switch (c)
                    {
                        case '\\':
                            result += "\\\\";
                            break;
                        case '"':
                            result += "\\\"";
                            break;
                        case '\n':
                            result += "\\n";
                            break;
                        case '\r':
                            result += "\\r";
                            break;
                        default:
                            result += c;
                            break;
                    }
                }
                return result;
            }

            // Runs flock() again for as long as a signal interrupts it, which can happen while
            // LOCK_EX waits for another holder. errno is looked at only after a failure, since a
            // successful call doesn't reset it. When the result is not 0, errno still holds the
            // reason for the caller to report.
            int FlockRetrying(int in_fd, int in_operation)
            {
                int rc = 0;
                do
                {
                    rc = flock(in_fd, in_operation);
                } while ((0 != rc) && (EINTR == errno));
                return rc;
            }
        }

        // Writes the message to the file's logger and the trace, then raises ProductException.
#define TEXTFILE_LOG_AND_THROW(in_function, in_key, in_parameters, ...)                                                \
    do                                                                                                                 \
    {                                                                                                                  \
        ERROR_LOG_SWALLOW_EXCEPTIONS(m_file.GetLogger(), NS, CLS, in_function, __VA_ARGS__);                           \
        DROVO_THROW(MakeProductError(in_key, in_parameters));                                                          \
    } while (0)

        // Only a file opened read-only goes through CheckDataSource, which works on the open
        // descriptor and therefore needs IsOpen() to hold first. When the check fails, the object
        // either ends up closed or the constructor throws, depending on in_throwOnError.
        TextFile::TextFile(const drovo_wstring& in_fileName, FileOpenMode in_openMode, ILogger* in_log,
                           bool in_throwOnError, bool in_restrictToCurrentUser)
            : m_file(in_fileName, in_openMode, in_log, in_throwOnError, in_restrictToCurrentUser), m_isLocked(false)
        {
            if ((OPENMODE_READONLY == in_openMode) && m_file.IsOpen())
            {
                CheckDataSource(in_throwOnError);
            }
        }

        // Takes an already open descriptor together with the name used in messages.
        // CheckDataSource is not run for it, and the object starts out unlocked even if the
        // descriptor already carries a flock() lock.
        TextFile::TextFile(const drovo_wstring& in_fileName, int in_handle, ILogger* in_log)
            : m_file(in_fileName, in_handle, in_log), m_isLocked(false)
        {
        }

        // An exception leaving a destructor would end the process through std::terminate without
        // saying why, so it is caught here and turned into an abort that carries its message. A
        // caller who wants to handle a failing close must call Close() before the object is
        // destroyed.
        TextFile::~TextFile()
        {
            try
            {
                Close();
            }
            catch (...)
            {
                bool failed = false;
                char* message = drovo_getCurrentExceptionMessageNoFail(&failed);
                DROVO_ABORT("Closing text file failed: %s", message);
            }
        }

        // Accepts only a regular file of at most MAX_SOURCE_FILE_SIZE bytes; a file of exactly
        // that size passes. The first test that fails puts its text into reason, and an empty
        // reason means the file was accepted.
        void TextFile::CheckDataSource(bool in_throwOnError)
        {
            struct stat info;
            std::string reason;
            // Asking the open descriptor instead of the path means the answer concerns the very
            // file that will be read, even if the name has since been given to another one.
            if (0 != fstat(m_file.GetHandle(), &info))
            {
                reason = "fstat() failed: " + drovo_strerror(errno);
            }
            else if (!S_ISREG(info.st_mode))
            {
                reason = "not a regular file";
            }
            else if (info.st_size > MAX_SOURCE_FILE_SIZE)
            {
                reason = "larger than " + std::to_string(MAX_SOURCE_FILE_SIZE) + " bytes";
            }
            if (reason.empty())
            {
                return;
            }
            // Closed before the outcome is reported, so with in_throwOnError false the rejected
            // file shows up to the caller as one that is not open, with the reason only in the
            // log.
            m_file.Close();
            const std::string name = m_file.GetName().GetAsUTF8();
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_file.GetLogger(), NS, CLS, "TextFile", "Failed to open file \"%s\": %s",
                                         name.c_str(), reason.c_str());
            if (in_throwOnError)
            {
                DROVO_THROW(MakeProductError(SupportMessage::CannotOpenFile,
                                             std::vector<drovo_wstring>{m_file.GetName(), Text(reason)}));
            }
        }

        // Gives up a held lock before reopening and does not take it again, so a caller who still
        // needs exclusion must call LockFile() afterwards. The unlock runs in throwing mode: if it
        // fails, the exception leaves before m_file.ReOpen() is reached and the current file stays
        // open.
        bool TextFile::ReOpen(FileOpenMode in_openMode)
        {
            if (m_isLocked && m_file.IsOpen())
            {
                DoUnlockFile(false);
            }
            return m_file.ReOpen(in_openMode);
        }

        // Refuses every size: the file is left as it is, the refusal is logged and the result is
        // -1, with no exception raised on purpose.
        std::int64_t TextFile::Extend(std::int64_t in_size)
        {
            (void)in_size;
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_file.GetLogger(), NS, CLS, "Extend",
                                         "Cannot simply extend text file \"%s\" as it expects padding characters.",
                                         m_file.GetName().GetAsUTF8().c_str());
            return -1;
        }

        void TextFile::Close()
        {
            if (m_file.IsOpen())
            {
                // The unlock has to come before the close, because both its flush and its flock()
                // call need the open file. EnsureFileUnlocked() aborts the process if the lock
                // cannot be released.
                if (m_isLocked)
                {
                    EnsureFileUnlocked();
                }
                m_file.Close();
            }
            // A descriptor that went away under a lock (a failed reopen) took the lock with it.
            m_isLocked = false;
        }

        // Gathers one line from as many fgets() calls as it takes and strips its "\n" or "\r\n".
        // An empty line gives true with an empty out_line; false means the end of the file was
        // reached with nothing gathered. A last line without a line end is still returned with
        // true, and the call after it returns false.
        bool TextFile::ReadLine(std::string& out_line)
        {
            out_line.clear();
            std::FILE* stream = m_file.GetStream();
            if (nullptr == stream)
            {
                const std::string name = m_file.GetName().GetAsUTF8();
                TEXTFILE_LOG_AND_THROW(
                    "ReadLine", SupportMessage::IOErrorWContext,
                    (std::vector<drovo_wstring>{m_file.GetName(), Text("fgets"), Text("File is not open")}),
                    "File \"%s\" is not open!", name.c_str());
            }
            // On a C stream open for both reading and writing, input may not directly follow
            // output without a flush or a reposition in between. The file is therefore told the
            // direction before each use: true here, false in WriteFormattedString().
            m_file.PrepareStreamFor(true);
            ILogger* const log = m_file.GetLogger();
            // One fgets() call delivers at most 4095 bytes plus the terminating zero. A line of
            // 5000 characters and "\n" thus arrives as 4095 and then 906 bytes, and the loop joins
            // them.
            char buffer[4096];
            for (;;)
            {
                // At the end of the file fgets() returns null and leaves the buffer untouched.
                // Without this reset the previous piece would be appended a second time, for
                // instance when the last line is exactly 4095 bytes long and has no line end.
                buffer[0] = '\0';
                if (nullptr == fgets(buffer, sizeof(buffer), stream))
                {
                    // A null result means either a read error or the end of the file. Only the
                    // error throws; the end of the file falls through with an empty piece and is
                    // settled by the feof() test below.
                    if (ferror(stream))
                    {
                        // The error text is taken first because later calls may change errno. The
                        // stream's error flag stays set until cleared, so leaving it would make a
                        // later end of file look like a failure.
                        const std::string errorText = drovo_strerror(errno);
                        clearerr(stream);
                        const std::string name = m_file.GetName().GetAsUTF8();
                        TEXTFILE_LOG_AND_THROW(
                            "ReadLine", SupportMessage::IOErrorWContext,
                            (std::vector<drovo_wstring>{m_file.GetName(), Text("fgets"), Text(errorText)}),
                            "fgets() failed on \"%s\": %s", name.c_str(), errorText.c_str());
                    }
                    DEBUG_LOG_SWALLOW_EXCEPTIONS(log, NS, CLS, "ReadLine", "Nothing was read on \"%s\", but no error.",
                                                 m_file.GetName().GetAsUTF8().c_str());
                }
                const std::size_t length = strlen(buffer);
                DEBUG_LOG_SWALLOW_EXCEPTIONS(log, NS, CLS, "ReadLine", "Read %zu bytes on \"%s\", but no error.",
                                             length, m_file.GetName().GetAsUTF8().c_str());
                out_line.append(buffer, length);
                // While reading, the line end ("\r\n" at most) may still be part of the text.
                if (out_line.size() > MAX_LINE_LENGTH + 2)
                {
                    ThrowLineTooLong(out_line);
                }
                // fgets() stops right after a "\n", so reaching the end of the file here means the
                // gathered text has no line end to strip. The two bytes of allowance no longer
                // apply and the exact limit is checked.
                if (feof(stream))
                {
                    if (out_line.size() > MAX_LINE_LENGTH)
                    {
                        ThrowLineTooLong(out_line);
                    }
                    return !out_line.empty();
                }
                if (!out_line.empty() && ('\n' == out_line.back()))
                {
                    out_line.pop_back();
                    // A "\r" is dropped only directly before the "\n"; one elsewhere in the line,
                    // or at the end of a last line without "\n", stays in the text.
                    if (!out_line.empty() && ('\r' == out_line.back()))
                    {
                        out_line.pop_back();
                    }
                    // The earlier check lets two extra bytes through for "\r\n". A line of
                    // MAX_LINE_LENGTH + 1 bytes ended by "\n" alone totals MAX_LINE_LENGTH + 2 and
                    // passes there, so it is caught here once the line end is gone.
                    if (out_line.size() > MAX_LINE_LENGTH)
                    {
                        ThrowLineTooLong(out_line);
                    }
                    return true;
                }
            }
        }

        // Does not return. The caller's string is emptied so that no cut-off line can be taken for
        // a whole one. The stream stays where reading stopped, so a further ReadLine() would not
        // necessarily start at the beginning of a line.
        void TextFile::ThrowLineTooLong(std::string& io_line)
        {
            io_line.clear();
            const std::string name = m_file.GetName().GetAsUTF8();
            const std::string reason = "Line longer than " + std::to_string(MAX_LINE_LENGTH) + " bytes";
            TEXTFILE_LOG_AND_THROW("ReadLine", SupportMessage::IOErrorWContext,
                                   (std::vector<drovo_wstring>{m_file.GetName(), Text("ReadLine"), Text(reason)}),
                                   "%s on \"%s\"", reason.c_str(), name.c_str());
        }

        // The other WriteString() overloads and all the WriteLine() overloads end up here, so the
        // rule that a write is complete or raises an exception is kept in this one place.
        void TextFile::WriteString(const void* in_data, std::uint64_t in_length)
        {
            if (0 == in_length)
            {
                // Nothing to write; the binary file would report a zero-size write as an error line.
                return;
            }
            ExceptionEnabler enabler(*this);
            const std::int64_t written = m_file.Write(WriteBuffer(in_data, in_length));
            // The sign is tested before the cast, since -1 would turn into a huge unsigned number.
            // If 10 bytes were asked for and 4 written, the exception names 10 and 4; a negative
            // result is reported as 0 written.
            if ((written < 0) || (static_cast<std::uint64_t>(written) != in_length))
            {
                DROVO_THROW(MakeProductError(
                    SupportMessage::TextFileShortWrite,
                    std::vector<drovo_wstring>{Text("WriteString"), m_file.GetName(), Text(std::to_string(in_length)),
                                               Text(std::to_string(written < 0 ? 0 : written))}));
            }
        }

        void TextFile::WriteString(const std::string& in_string)
        {
            WriteString(in_string.data(), in_string.size());
        }

        // A null pointer counts as an empty text and writes nothing, so WriteLine() with a null
        // pointer still puts out a bare line end.
        void TextFile::WriteString(const char* in_string)
        {
            if (nullptr != in_string)
            {
                WriteString(in_string, strlen(in_string));
            }
        }

        void TextFile::WriteString(const drovo_wstring& in_string)
        {
            WriteString(in_string.GetAsPlatformString());
        }

        // The text and its line end are two separate writes. If the second one fails, the text is
        // already in the file without its line end when the exception reaches the caller.
        void TextFile::WriteLine(const void* in_data, std::uint64_t in_length)
        {
            WriteString(in_data, in_length);
            WriteLine();
        }

        void TextFile::WriteLine(const std::string& in_string)
        {
            WriteString(in_string);
            WriteLine();
        }

        void TextFile::WriteLine(const char* in_string)
        {
            WriteString(in_string);
            WriteLine();
        }

        void TextFile::WriteLine(const drovo_wstring& in_string)
        {
            WriteString(in_string);
            WriteLine();
        }

        // The line end is "\r\n" whatever the platform, so "ab" takes four bytes in the file;
        // ReadLine() removes both characters again. The explicit length 2 leaves out the literal's
        // terminating zero.
        void TextFile::WriteLine()
        {
            WriteString("\r\n", 2);
        }

        // Formats straight into the C stream and returns the number of bytes produced, where 0 is
        // a valid result; no line end is added. A percent sign meant literally must be doubled in
        // the format, whereas WriteString() takes its text as it is. in_args is used up by the
        // call, and va_end stays the caller's duty.
        std::int32_t TextFile::WriteFormattedString(const char* in_format, va_list in_args)
        {
            DROVO_ASSERT(in_format);
            std::FILE* stream = m_file.GetStream();
            if (nullptr == stream)
            {
                const std::string name = m_file.GetName().GetAsUTF8();
                TEXTFILE_LOG_AND_THROW("WriteFormattedString", SupportMessage::VFPrintFError,
                                       (std::vector<drovo_wstring>{Text(Escape(name)), Text("File is not open")}),
                                       "File \"%s\" is not open!", name.c_str());
            }
            m_file.PrepareStreamFor(false);
            // The stream may buffer the output, so a good result does not prove that the bytes
            // have reached the file; a write error can still surface at a later flush or close.
            const int written = vfprintf(stream, in_format, in_args);
            if (written >= 0)
            {
                return written;
            }
            // errno is turned into text before clearerr() and the string work below can change it.
            // Clearing the flag keeps this failure from being reported again by a later operation
            // on the stream.
            const std::string errorText = Escape(drovo_strerror(errno));
            clearerr(stream);
            const std::string name = Escape(m_file.GetName().GetAsUTF8());
            TEXTFILE_LOG_AND_THROW("WriteFormattedString", SupportMessage::VFPrintFError,
                                   (std::vector<drovo_wstring>{Text(name), Text(errorText)}),
                                   "vfprintf(\"%s\", \"%s\", in_varArgs) failed: %s", name.c_str(), in_format,
                                   errorText.c_str());
        }

        std::int32_t TextFile::WriteFormattedString(const std::string& in_format, va_list in_args)
        {
            return WriteFormattedString(in_format.c_str(), in_args);
        }

        std::int32_t TextFile::WriteFormattedString(const char* in_format, ...)
        {
            va_list args;
            va_start(args, in_format);
            try
            {
                // Passing a va_list selects the overload that takes one, because an exact match
                // ranks above the ellipsis; this call therefore does not recurse into itself.
                const std::int32_t written = WriteFormattedString(in_format, args);
                va_end(args);
                return written;
            }
            catch (...)
            {
                // va_end must run in the function that called va_start, on the failing path too,
                // which is why the exception is caught and rethrown instead of simply passing
                // through.
                va_end(args);
                DROVO_TR4CE(1, "Rethrowing current exception");
                throw;
            }
        }

        // Waits without a time limit until no one else holds the lock. Locks do not nest: flock()
        // would quietly grant a second request on the same descriptor, so m_isLocked is checked
        // first and a repeated call throws.
        void TextFile::LockFile()
        {
            const std::string name = m_file.GetName().GetAsUTF8();
            if (m_isLocked)
            {
                TEXTFILE_LOG_AND_THROW(
                    "LockFile", SupportMessage::IOErrorWContext,
                    (std::vector<drovo_wstring>{m_file.GetName(), Text("Drovo::Support::TextFile::LockFile"),
                                                Text("Already locked!")}),
                    "\"%s\" already locked!", name.c_str());
            }
            if (0 != FlockRetrying(m_file.GetHandle(), LOCK_EX))
            {
                const std::string errorText = drovo_strerror(errno);
                TEXTFILE_LOG_AND_THROW("LockFile", SupportMessage::IOErrorWContext,
                                       (std::vector<drovo_wstring>{m_file.GetName(), Text("flock"), Text(errorText)}),
                                       "flock(LOCK_EX) failed on \"%s\": %s", name.c_str(), errorText.c_str());
            }
            // Set only once flock() has succeeded, so a failed attempt leaves the object unlocked
            // and Close() will not try to release a lock it doesn't have.
            m_isLocked = true;
        }

        // in_abortOnError chooses how failures end. With false, as ReOpen() uses it, they are
        // thrown. With true, as EnsureFileUnlocked() uses it, a missing lock or a failed flock()
        // aborts the process, while a failed flush is only logged and the unlock goes on.
        void TextFile::DoUnlockFile(bool in_abortOnError)
        {
            const std::string name = m_file.GetName().GetAsUTF8();
            if (!m_isLocked)
            {
                if (in_abortOnError)
                {
                    DROVO_ABORT("\"%s\" not locked!", name.c_str());
                }
                TEXTFILE_LOG_AND_THROW(
                    "DoUnlockFile", SupportMessage::IOErrorWContext,
                    (std::vector<drovo_wstring>{m_file.GetName(), Text("Drovo::Support::TextFile::DoUnlockFile"),
                                                Text("Not locked!")}),
                    "\"%s\" not locked!", name.c_str());
            }
            try
            {
                // Other processes that take the lock next must see everything written under it.
                m_file.Flush();
            }
            catch (...)
            {
                // In throwing mode a failed flush leaves the lock held and m_isLocked true, so the
                // caller can still react while other lockers are kept out.
                if (!in_abortOnError)
                {
                    DROVO_TR4CE(1, "Rethrowing current exception");
                    throw;
                }
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_file.GetLogger(), NS, CLS, "DoUnlockFile");
            }
            // Releasing explicitly does more than closing would: a descriptor duplicated by dup()
            // or fork() shares the lock and would keep it alive after this one is closed, while
            // LOCK_UN through any of them ends it.
            if (0 != FlockRetrying(m_file.GetHandle(), LOCK_UN))
            {
                const std::string errorText = drovo_strerror(errno);
                if (in_abortOnError)
                {
                    DROVO_ABORT("flock(LOCK_UN) on \"%s\" failed: %s", name.c_str(), errorText.c_str());
                }
                TEXTFILE_LOG_AND_THROW("DoUnlockFile", SupportMessage::IOErrorWContext,
                                       (std::vector<drovo_wstring>{m_file.GetName(), Text("flock"), Text(errorText)}),
                                       "flock(LOCK_UN) on \"%s\" failed: %s", name.c_str(), errorText.c_str());
            }
            m_isLocked = false;
        }

        // Lets Close() drop the lock without having to deal with an exception: it returns at once
        // when nothing is locked, and otherwise the lock is released or the process aborts. The
        // catch covers what DoUnlockFile() does not turn into an abort itself, such as a failed
        // allocation while building a message.
        void TextFile::EnsureFileUnlocked()
        {
            if (!m_isLocked)
            {
                return;
            }
            try
            {
                DoUnlockFile(true);
            }
            catch (...)
            {
                bool failed = false;
                char* message = drovo_getCurrentExceptionMessageNoFail(&failed);
                DROVO_ABORT("Failed to unlock file \"%s\": %s", m_file.GetName().GetAsUTF8().c_str(), message);
            }
        }

#undef TEXTFILE_LOG_AND_THROW
    }
}
