// BinaryFile over a POSIX descriptor and a C stream over it (OpenFileStream: its writes raise no
// SIGXFSZ). The descriptor is opened with
// O_CLOEXEC and O_NOFOLLOW and new files get mode 0600, so that a planted symbolic link cannot
// redirect a log or spill file and other users cannot read what the driver writes.
#include "Support/PlatformAbstraction/BinaryFile.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/ILogger.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/PlatformAbstraction/FileSystemUtils.h"
#include "Support/SupportError.h"
#include "Support/drovotools.h"
#include "Tools/safefile.h"
#include "Tools/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <string>
#include <vector>

namespace Drovo
{
    namespace Support
    {
        namespace
        {
            const char* const NS = "Drovo::Support";
            const char* const CLS = "BinaryFile";

            // One row of the table that ties an open mode to both of its forms: the flags for
            // open() and the mode string for the C stream laid over the descriptor. The two must
            // agree on access, because a stream mode asking for more than the descriptor allows
            // cannot work.
            struct OpenModeFacts
            {
                FileOpenMode m_mode;
                // OpenDescriptor adds O_CLOEXEC and O_NOFOLLOW to these for each mode, so they are
                // not repeated in the table.
                int m_flags;
                // Truncation and creation come from m_flags alone. By the time this string is used
                // the file is already open.
                const char* m_streamMode;
            };

            // Descriptor flags and stream mode of each open mode. Read-only opens are non-blocking
            // so that a FIFO given as a file name cannot hang the caller; the flag is cleared after.
            constexpr OpenModeFacts OPEN_MODE_FACTS[] = {
                {OPENMODE_READONLY, O_RDONLY | O_NONBLOCK, "rb"},
                {OPENMODE_WRITE_NEW, O_WRONLY | O_CREAT | O_TRUNC, "wb"},
                {OPENMODE_APPEND, O_WRONLY | O_CREAT | O_APPEND, "ab"},
                {OPENMODE_READWRITE, O_RDWR, "r+b"},
                {OPENMODE_READWRITE_NEW, O_RDWR | O_CREAT | O_TRUNC, "w+b"},
                {OPENMODE_READAPPEND, O_RDWR | O_CREAT | O_APPEND, "a+b"},
                {OPENMODE_SWAP, O_RDWR | O_CREAT | O_TRUNC, "w+b"},
            };
            // Checks the number of rows only, not that each mode appears once. A new mode needs a
            // row here, a new count, and a case in IsOpenedForWrite.
            static_assert(7 == sizeof(OPEN_MODE_FACTS) / sizeof(OPEN_MODE_FACTS[0]), "one entry per open mode");

            // Linear search by mode, so the order of the rows carries no meaning. A value without
            // a row ends in DROVO_INVALID_ENUM.
            const OpenModeFacts& FactsOf(FileOpenMode in_mode)
            {
                for (const OpenModeFacts& facts : OPEN_MODE_FACTS)
                {
                    if (facts.m_mode == in_mode)
                    {
                        return facts;
                    }
                }
                DROVO_INVALID_ENUM(in_mode);
            }

            drovo_wstring Text(const std::string& in_text)
            {
                return drovo_wstring::CreateFromUTF8(in_text);
            }

            // Being noreturn, it lets the callers below go straight on to the case where the check
            // passed, without a return after each call.
            [[noreturn]] void Raise(SupportMessage in_key, const std::vector<drovo_wstring>& in_parameters)
            {
                DROVO_THROW(MakeProductError(in_key, in_parameters));
            }

            // Opens the descriptor for the mode; -1 with errno set on failure.
            int OpenDescriptor(const std::string& in_path, FileOpenMode in_mode)
            {
                // The returned descriptor belongs to the caller, who has to close it or hand it to
                // AttachStream.
                const OpenModeFacts& facts = FactsOf(in_mode);
                int fd = -1;
                do
                {
                    // O_NOFOLLOW makes open() fail when the last component of the path is a
                    // symbolic link; links in the directories before it are still followed. The
                    // permission argument matters only when O_CREAT makes a new file, and the
                    // umask can narrow it further. An open interrupted by a signal is simply tried
                    // again.
                    fd = open(in_path.c_str(), facts.m_flags | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
                } while ((-1 == fd) && (EINTR == errno));
                if ((-1 != fd) && (0 != (facts.m_flags & O_NONBLOCK)))
                {
                    const int flags = fcntl(fd, F_GETFL);
                    // F_SETFL replaces the whole set of status flags, so the current ones are read
                    // first and only O_NONBLOCK is taken out. Left set, it could make later reads
                    // from a FIFO fail with EAGAIN instead of waiting for data.
                    if ((-1 == flags) || (-1 == fcntl(fd, F_SETFL, flags & ~O_NONBLOCK)))
                    {
                        // close() may overwrite errno, and the callers build their message from
                        // it, so the fcntl error is kept across the close.
                        const int error = errno;
                        close(fd);
                        errno = error;
                        return -1;
                    }
                }
                return fd;
            }

            // An empty name counts as relative. The answer only decides whether the working
            // directory is worth logging after a failed open.
            bool IsRelativePath(const drovo_wstring& in_name)
            {
                const std::string name = in_name.GetAsUTF8();
                return name.empty() || ('/' != name[0]);
            }
        }

        BinaryFile::BinaryFile(const drovo_wstring& in_filename, FileOpenMode in_openMode, ILogger* in_log,
                               bool in_throwOnError, bool in_restrictToCurrentUser)
            : m_openedForWrite(IsOpenedForWrite(in_openMode)), m_fileName(in_filename), m_fileHandle(-1),
              m_file(nullptr), m_log(in_log), m_errorMode(ERRORMODE_RETURN),
              m_shouldDeleteOnClose(OPENMODE_SWAP == in_openMode), m_isQuiet(false), m_lastTransfer(TRANSFER_NONE)
        {
            // New files are always created 0600, which is what restricting them to the current user
            // asks for; existing files keep their permissions either way.
            (void)in_restrictToCurrentUser;
            // With in_throwOnError false the constructor completes even when the open fails, and
            // the object then holds no stream. Such callers have to check IsOpen before they use
            // the file.
            OpenByName(in_openMode, in_throwOnError);
        }

        // Unlike the constructor that opens by name, this one has no quiet variant: a handle that
        // cannot be adopted makes construction throw. The name is used for messages here, but
        // ReOpen and CloseAndDelete act on it as a path.
        BinaryFile::BinaryFile(const drovo_wstring& in_filename, int in_handle, ILogger* in_log)
            : m_openedForWrite(false), m_fileName(in_filename), m_fileHandle(-1), m_file(nullptr), m_log(in_log),
              m_errorMode(ERRORMODE_RETURN), m_shouldDeleteOnClose(false), m_isQuiet(false),
              m_lastTransfer(TRANSFER_NONE)
        {
            AdoptHandle(in_handle);
        }

        BinaryFile::~BinaryFile()
        {
            // The qualified name makes it plain that this class's Close runs, since virtual
            // dispatch in a destructor no longer reaches a derived override.
            BinaryFile::Close();
        }

        // Opens the file in the order name check, parent directory, descriptor, stream, directory
        // check. Each failure ends in one of two ways: an exception when in_throwOnError is set,
        // otherwise a log line and an object without a stream.
        void BinaryFile::OpenByName(FileOpenMode in_openMode, bool in_throwOnError)
        {
            try
            {
                if (m_fileName.IsEmpty())
                {
                    DROVO_THROW(MakeProductError(SupportMessage::InvalidFileName));
                }
                // Looked up before anything on disk is touched, so an unknown mode creates no
                // directory.
                const OpenModeFacts& facts = FactsOf(in_openMode);
                // Applies to each writing mode, including OPENMODE_READWRITE, which does not
                // create the file itself. A read-only open leaves the file system as it found it.
                if (OPENMODE_READONLY != in_openMode)
                {
                    FileSystemUtils::CreateParentDirectory(m_fileName);
                }

                const std::string path = m_fileName.GetAsUTF8();
                const int fd = OpenDescriptor(path, in_openMode);
                if (-1 == fd)
                {
                    // errno has to be turned into text first, because the logging and the
                    // directory lookup that follow may change it.
                    const std::string errorText = drovo_strerror(errno);
                    ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "BinaryFile", "Failed to open file \"%s\": %s",
                                                 path.c_str(), errorText.c_str());
                    // A relative name means nothing in a log without the directory it was resolved
                    // against.
                    if (IsRelativePath(m_fileName))
                    {
                        try
                        {
                            const std::string cwd = FileSystemUtils::GetCurrentWorkingDirectory().GetAsUTF8();
                            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "BinaryFile", "Current working directory: %s",
                                                         cwd.c_str());
                        }
                        catch (...)
                        {
                            // Only context for the line above.
                        }
                    }
                    if (in_throwOnError)
                    {
                        Raise(SupportMessage::CannotOpenFile, {m_fileName, Text(errorText)});
                    }
                    return;
                }

                AttachStream(fd, facts.m_streamMode);
                DROVO_ASSERT(!in_throwOnError || ((-1 != m_fileHandle) && m_file));
                // Runs after AttachStream because it needs m_fileHandle. If it throws, the handler
                // below closes the stream that has just been attached.
                ThrowIfDirectory();
                DEBUG_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "BinaryFile", "Opened file \"%s\" with openmode=%s",
                                             path.c_str(), ToString(in_openMode));
            }
            catch (...)
            {
                // The destructor does not run for an object whose constructor throws, so the
                // stream must be released here or the descriptor would leak. When nothing was
                // attached yet this does nothing beyond resetting the fields.
                CloseStream();
                if (in_throwOnError)
                {
                    DROVO_TR4CE(1, "Rethrowing current exception");
                    throw;
                }
                const std::string message = GetCurrentExceptionMessage().GetAsUTF8();
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "BinaryFile", "Failed to open file \"%s\": %s",
                                             m_fileName.GetAsUTF8().c_str(), message.c_str());
            }
        }

        // Works on a duplicate, so the caller keeps in_handle and still has to close it. Both
        // descriptors refer to one open file and share its offset and status flags: reading
        // through this object also moves the position the caller sees.
        void BinaryFile::AdoptHandle(int in_handle)
        {
            // F_GETFL does two jobs: it fails for a number that is not an open descriptor, and it
            // yields the access mode and append flag needed further down.
            const int flags = (in_handle < 0) ? -1 : fcntl(in_handle, F_GETFL);
            if (-1 == flags)
            {
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "BinaryFile", "Invalid handle %d for file \"%s\"",
                                             in_handle, m_fileName.GetAsUTF8().c_str());
                Raise(SupportMessage::CannotOpenFile, {m_fileName, Text("Handle must be valid.")});
            }
            // The access mode is a small value and not a set of bits, with O_RDONLY being 0 on the
            // usual platforms, so it has to be masked out and compared as a whole.
            const int access = flags & O_ACCMODE;
            m_openedForWrite = (O_RDONLY != access);

            // Close-on-exec is set in the same step as the duplication. With a separate call, a
            // process started by another thread in between could inherit the descriptor.
            const int duplicate = fcntl(in_handle, F_DUPFD_CLOEXEC, 0);
            if (-1 == duplicate)
            {
                const std::string errorText = drovo_strerror(errno);
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "BinaryFile", "dup failed on \"%s\": %s",
                                             m_fileName.GetAsUTF8().c_str(), errorText.c_str());
                Raise(SupportMessage::CannotOpenFile, {m_fileName, Text("dup() failed: " + errorText)});
            }

            // The stream never truncates; the mode only has to agree with the descriptor's access.
            const bool append = (0 != (flags & O_APPEND));
            // Picks the stream mode from the descriptor's own flags. A handle opened with O_RDWR |
            // O_APPEND gets "a+b", one with O_WRONLY alone gets "wb", and a read-only one keeps
            // "rb".
            const char* streamMode = "rb";
            if (O_RDWR == access)
            {
                streamMode = append ? "a+b" : "r+b";
            }
            else if (O_WRONLY == access)
            {
                streamMode = append ? "ab" : "wb";
            }
            AttachStream(duplicate, streamMode);
            try
            {
                // The duplicate is already attached here, so a refusal has to close it before the
                // constructor is left. The caller's handle stays open.
                ThrowIfDirectory();
            }
            catch (...)
            {
                CloseStream();
                DROVO_TR4CE(1, "Rethrowing current exception");
                throw;
            }
            DEBUG_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "BinaryFile", "Opened file \"%s\" (from handle)",
                                         m_fileName.GetAsUTF8().c_str());
        }

        // Takes ownership of in_fd: on success it is closed through the stream, and on failure it
        // is closed here before the exception leaves. Callers must not close it themselves in
        // either case. The fields are set only once the stream exists, so a failure leaves them
        // untouched.
        void BinaryFile::AttachStream(int in_fd, const char* in_streamMode)
        {
            if (-1 == in_fd)
            {
                Raise(SupportMessage::CannotOpenFile, {m_fileName, Text("in_handle was an invalid descriptor.")});
            }
            std::FILE* stream = OpenFileStream(in_fd, in_streamMode);
            if (nullptr == stream)
            {
                // Read before the close below, which may replace errno.
                const std::string errorText = drovo_strerror(errno);
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "BinaryFile", "OpenFileStream(%d, \"%s\") > NULL: %s", in_fd,
                                             in_streamMode, errorText.c_str());
                close(in_fd);
                Raise(SupportMessage::CannotOpenFile, {m_fileName, Text("OpenFileStream() failed.")});
            }
            m_file = stream;
            m_fileHandle = in_fd;
            m_lastTransfer = TRANSFER_NONE;
        }

        // open() accepts a directory for reading, so the failure would otherwise show up only at
        // the first read. Nothing is closed here; both callers do that in their handlers.
        void BinaryFile::ThrowIfDirectory()
        {
            struct stat info;
            if (0 != fstat(m_fileHandle, &info))
            {
                const std::string errorText = drovo_strerror(errno);
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "BinaryFile",
                                             "fstat failed on descriptor %d (file \"%s\"): %s", m_fileHandle,
                                             m_fileName.GetAsUTF8().c_str(), errorText.c_str());
                Raise(SupportMessage::CannotOpenFile, {m_fileName, Text("fstat() failed: " + errorText)});
            }
            if (S_ISDIR(info.st_mode))
            {
                Raise(SupportMessage::CannotOpenFileIsDir, {m_fileName});
            }
        }

        // Closes the stream if there is one, and the bare descriptor only if there is not. The
        // stream owns its descriptor, so closing both would close the number twice and could hit a
        // file another thread has just opened under it. The reset fields make a second call
        // harmless.
        void BinaryFile::CloseStream()
        {
            if (nullptr != m_file)
            {
                fclose(m_file);
            }
            else if (-1 != m_fileHandle)
            {
                close(m_fileHandle);
            }
            m_file = nullptr;
            m_fileHandle = -1;
            m_lastTransfer = TRANSFER_NONE;
        }

        // Returns only in ERRORMODE_RETURN, and callers follow it with their own failure value.
        void BinaryFile::ReportNotOpen(const char* in_operation)
        {
            if (ERRORMODE_THROW == m_errorMode)
            {
                Raise(SupportMessage::BinaryFileNotOpen, {Text(NS), Text(CLS), Text(in_operation), m_fileName});
            }
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, in_operation, "File \"%s\" is not open!",
                                         m_fileName.GetAsUTF8().c_str());
        }

        // C requires a positioning call when a stream opened for update changes from writing to
        // reading, or from reading to writing before the end of the file. Two reads in a row need
        // none; a write followed by a read gets one. AttachStream, CloseStream, ReOpen and a
        // successful Seek set the state back to TRANSFER_NONE, after which either direction may
        // start directly.
        void BinaryFile::PrepareStreamFor(bool in_isRead)
        {
            if (nullptr == m_file)
            {
                return;
            }
            const LastTransfer wanted = in_isRead ? TRANSFER_READ : TRANSFER_WRITE;
            if ((TRANSFER_NONE != m_lastTransfer) && (wanted != m_lastTransfer))
            {
                // A zero move is the positioning call the C stream needs between directions.
                fseeko(m_file, 0, SEEK_CUR);
            }
            m_lastTransfer = wanted;
        }

        // The constructor uses the answer before the file is opened and ReOpen before the old
        // stream is closed, so a value outside the enumeration is caught while nothing has changed
        // yet.
        bool BinaryFile::IsOpenedForWrite(FileOpenMode in_openMode)
        {
            switch (in_openMode)
            {
                case OPENMODE_READONLY:
                    return false;
                case OPENMODE_WRITE_NEW:
                case OPENMODE_APPEND:
                case OPENMODE_READWRITE:
                case OPENMODE_READWRITE_NEW:
                case OPENMODE_READAPPEND:
                case OPENMODE_SWAP:
                    return true;
            }
            DROVO_INVALID_ENUM(in_openMode);
        }

        // Shared checks for a read or write on an IFile; the namespace and class names only label
        // the messages. True means the caller may go on, but it covers two cases: a positive size
        // on an open file, and a size of zero. The zero case is accepted without asking whether
        // the file is open, so callers must return before they touch the stream.
        bool BinaryFile::DoRWParamChecks(IFile& in_file, ILogger* in_log, const void* in_buffer, std::int64_t in_size,
                                         bool in_isForRead, bool in_isQuiet, const char* in_namespace,
                                         const char* in_class)
        {
            const char* const operation = in_isForRead ? "Read" : "Write";
            if (!in_isQuiet)
            {
                DROVO_TR4CE(3, "Caller is %s::%s", in_namespace, in_class);
                // The character completes the parameter name in the trace line: 'o' gives
                // io_buffer for a read, 'n' gives in_buffer for a write.
                TRACE_LOG_SWALLOW_EXCEPTIONS(in_log, in_namespace, in_class, operation,
                                             "i%c_buffer=%p in_size=%lld on \"%s\"", in_isForRead ? 'o' : 'n',
                                             in_buffer, static_cast<long long>(in_size),
                                             in_file.GetName().GetAsUTF8().c_str());
            }
            const bool throwing = (ERRORMODE_THROW == in_file.GetErrorMode());
            // Tested ahead of the size, so a null buffer is refused even when zero bytes are asked
            // for.
            if (nullptr == in_buffer)
            {
                if (throwing)
                {
                    Raise(SupportMessage::BinaryFileRWNullBuffer,
                          {Text(in_namespace), Text(in_class), Text(operation), in_file.GetName()});
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(in_log, in_namespace, in_class, operation, "!in_buffer on \"%s\"",
                                             in_file.GetName().GetAsUTF8().c_str());
                return false;
            }
            if (in_size > 0)
            {
                if (in_file.IsOpen())
                {
                    return true;
                }
                if (throwing)
                {
                    Raise(SupportMessage::BinaryFileNotOpen,
                          {Text(in_namespace), Text(in_class), Text(operation), in_file.GetName()});
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(in_log, in_namespace, in_class, operation, "File \"%s\" is not open!",
                                             in_file.GetName().GetAsUTF8().c_str());
                return false;
            }
            if ((in_size < 0) && throwing)
            {
                Raise(SupportMessage::BinaryFileNegSize, {Text(in_namespace), Text(in_class), Text(operation),
                                                          in_file.GetName(), Text(std::to_string(in_size))});
            }
            ERROR_LOG_SWALLOW_EXCEPTIONS(in_log, in_namespace, in_class, operation, "in_size(%lld) <= 0 on \"%s\"",
                                         static_cast<long long>(in_size), in_file.GetName().GetAsUTF8().c_str());
            // Reached with a size of zero in either error mode, and with a negative size only in
            // ERRORMODE_RETURN. Zero yields true and a negative size false, after the same log
            // line.
            return 0 == in_size;
        }

        bool BinaryFile::DoRWParamChecks(const void* in_buffer, std::int64_t in_size, bool in_isForRead,
                                         const char* in_namespace, const char* in_class)
        {
            return DoRWParamChecks(*this, m_log, in_buffer, in_size, in_isForRead, m_isQuiet, in_namespace, in_class);
        }

        // Returns the number of bytes read, which may be less than the buffer holds. With 10 bytes
        // left in the file and a buffer of 16, the first call returns 10 and the next one 0. The
        // value -1 means the checks refused the call; a read error in ERRORMODE_RETURN is logged
        // and returns the bytes that did arrive.
        std::int64_t BinaryFile::Read(ReadBuffer& io_readBuffer)
        {
            // A size beyond the signed range cannot describe real memory; it fails as a negative size.
            const std::int64_t size = static_cast<std::int64_t>(io_readBuffer.size());
            if (!DoRWParamChecks(io_readBuffer.data(), size, true, NS, CLS))
            {
                return -1;
            }
            if (0 == size)
            {
                return 0;
            }
            PrepareStreamFor(true);
            const std::size_t count = fread(io_readBuffer.data(), 1, io_readBuffer.size(), m_file);
            // fread reports a short count both for an error and for the end of the file, and only
            // the stream's indicators tell them apart.
            if (count < io_readBuffer.size())
            {
                if (ferror(m_file))
                {
                    const std::string errorText = drovo_strerror(errno);
                    clearerr(m_file);
                    if (ERRORMODE_THROW == m_errorMode)
                    {
                        Raise(SupportMessage::BinaryFileRWError,
                              {Text("Read"), Text(std::to_string(io_readBuffer.size())), m_fileName, Text(errorText)});
                    }
                    ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "Read",
                                                 "fread(%" PRIu64 ") returned %zu on \"%s\": %s", io_readBuffer.size(),
                                                 count, m_fileName.GetAsUTF8().c_str(), errorText.c_str());
                }
                else
                {
                    DROVO_ASSERT(feof(m_file));
                    // The end-of-file indicator is sticky. Clearing it lets a later read try
                    // again, for instance after the file has grown.
                    clearerr(m_file);
                    if (!m_isQuiet)
                    {
                        DROVO_TR4CE(4, "EOF on \"%s\"", m_fileName.GetAsUTF8().c_str());
                    }
                }
            }
            if (!m_isQuiet)
            {
                DROVO_TR4CE(3, "ret=%zu on \"%s\"", count, m_fileName.GetAsUTF8().c_str());
            }
            return static_cast<std::int64_t>(count);
        }

        // Returns the number of bytes the stream accepted. They may still sit in its buffer, so an
        // error from the device can surface as late as Flush. As with Read, -1 stands for a
        // refused call, and a failed write in ERRORMODE_RETURN gives the shorter count.
        std::int64_t BinaryFile::Write(const WriteBuffer& in_writeBuffer)
        {
            const std::int64_t size = static_cast<std::int64_t>(in_writeBuffer.size());
            if (!DoRWParamChecks(in_writeBuffer.data(), size, false, NS, CLS))
            {
                return -1;
            }
            if (0 == size)
            {
                return 0;
            }
            PrepareStreamFor(false);
            const std::size_t count = fwrite(in_writeBuffer.data(), 1, in_writeBuffer.size(), m_file);
            // Writing has no counterpart to the end of a file, so a short count here can only be
            // an error.
            if (count < in_writeBuffer.size())
            {
                DROVO_ASSERT(ferror(m_file));
                const std::string errorText = drovo_strerror(errno);
                clearerr(m_file);
                if (ERRORMODE_THROW == m_errorMode)
                {
                    Raise(SupportMessage::BinaryFileRWError,
                          {Text("Write"), Text(std::to_string(in_writeBuffer.size())), m_fileName, Text(errorText)});
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "Write", "fwrite(%" PRIu64 ") returned %zu on \"%s\": %s",
                                             in_writeBuffer.size(), count, m_fileName.GetAsUTF8().c_str(),
                                             errorText.c_str());
            }
            if (!m_isQuiet)
            {
                DROVO_TR4CE(3, "ret=%zu on \"%s\"", count, m_fileName.GetAsUTF8().c_str());
            }
            return static_cast<std::int64_t>(count);
        }

        // Moves the position and returns the new one as measured from the start of the file, or -1
        // on failure in ERRORMODE_RETURN. From position 100, an offset of 10 gives 110 with
        // DIRECTION_FORWARD and 90 with DIRECTION_BACKWARD.
        std::int64_t BinaryFile::Seek(std::int64_t in_offset, SeekDirection in_direction)
        {
            if (!IsOpen())
            {
                ReportNotOpen("Seek");
                return -1;
            }
            int whence = SEEK_SET;
            off_t offset = in_offset;
            // Stays false when the value matches no case, which keeps an invalid direction from
            // being taken for the SEEK_SET default above.
            bool known = false;
            switch (in_direction)
            {
                case DIRECTION_FORWARD:
                    whence = SEEK_CUR;
                    known = true;
                    break;
                case DIRECTION_BACKWARD:
                    // The smallest 64-bit value has no positive counterpart, and negating it would
                    // overflow, which is undefined for signed integers. It is therefore refused
                    // before the negation below.
                    if (INT64_MIN == in_offset)
                    {
                        if (ERRORMODE_THROW == m_errorMode)
                        {
                            Raise(SupportMessage::BinaryFileSeekCannotNegateINT64MIN,
                                  {Text("Drovo::Support::BinaryFile"), Text(std::to_string(INT64_MIN))});
                        }
                        ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "Seek",
                                                     "BinaryFile::Seek( %lld, DIRECTION_BACKWARD) (called on file "
                                                     "\"%s\") is not supported, as the "
                                                     "negation of %lld is not a valid drovo_int64",
                                                     static_cast<long long>(in_offset), m_fileName.GetAsUTF8().c_str(),
                                                     static_cast<long long>(in_offset));
                        return -1;
                    }
                    offset = -in_offset;
                    whence = SEEK_CUR;
                    known = true;
                    break;
                case DIRECTION_FROM_BEGINNING:
                    whence = SEEK_SET;
                    known = true;
                    break;
                case DIRECTION_FROM_END:
                    // The offset is passed on with its sign, so -10 lands ten bytes before the end
                    // and 0 on the end itself.
                    whence = SEEK_END;
                    known = true;
                    break;
            }
            if (!known)
            {
                DROVO_INVALID_ENUM(in_direction);
            }
            if (0 != fseeko(m_file, offset, whence))
            {
                const std::string errorText = drovo_strerror(errno);
                clearerr(m_file);
                const char* whenceText =
                    (SEEK_SET == whence) ? "SEEK_SET" : ((SEEK_CUR == whence) ? "SEEK_CUR" : "SEEK_END");
                if (ERRORMODE_THROW == m_errorMode)
                {
                    Raise(
                        SupportMessage::BinaryFileSeekError,
                        {Text("Seek"), m_fileName, Text(std::to_string(in_offset)), Text(whenceText), Text(errorText)});
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "Seek", "fseeko(% lld, %s) on \"%s\" failed: %s",
                                             static_cast<long long>(offset), whenceText, m_fileName.GetAsUTF8().c_str(),
                                             errorText.c_str());
                return -1;
            }
            // The move just made already serves as the positioning call between directions, so the
            // next Read or Write needs no extra one. After a failed seek the old state is kept.
            m_lastTransfer = TRANSFER_NONE;
            return GetPosition();
        }

        // ftello reports the position as the stream's user sees it, with buffered data taken into
        // account; the descriptor's own offset can differ from it.
        std::int64_t BinaryFile::GetPosition()
        {
            if (!IsOpen())
            {
                ReportNotOpen("GetPosition");
                return -1;
            }
            const off_t position = ftello(m_file);
            if (position < 0)
            {
                const std::string errorText = drovo_strerror(errno);
                clearerr(m_file);
                if (ERRORMODE_THROW == m_errorMode)
                {
                    Raise(SupportMessage::BinaryFileGetPosError, {m_fileName, Text(errorText)});
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "GetPosition", "ftello() failed on \"%s\": %s",
                                             m_fileName.GetAsUTF8().c_str(), errorText.c_str());
                return -1;
            }
            return position;
        }

        // Hands buffered output to the kernel without asking for it to reach the disk. A closed
        // file and a failed fflush throw whatever the error mode is, so callers in
        // ERRORMODE_RETURN have to expect exceptions from here, and from Extend, which calls it.
        void BinaryFile::Flush()
        {
            if (!IsOpen())
            {
                Raise(SupportMessage::BinaryFileNotOpen, {Text(NS), Text(CLS), Text("Flush"), m_fileName});
            }
            if (!m_openedForWrite)
            {
                DROVO_TR4CE(2, "No need to flush read-only file...");
                return;
            }
            if (0 != fflush(m_file))
            {
                const std::string errorText = drovo_strerror(errno);
                clearerr(m_file);
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "Flush", "fflush failed on \"%s\": %s",
                                             m_fileName.GetAsUTF8().c_str(), errorText.c_str());
                Raise(SupportMessage::IOErrorWContext, {m_fileName, Text("fflush"), Text(errorText)});
            }
        }

        // Sets the file size through the descriptor, bypassing the stream, so callers flush first.
        // A larger size grows the file with zero bytes, which is what Extend relies on. The error
        // mode is a parameter because TruncateAtCurrent wants the failure returned and raises its
        // own exception.
        bool BinaryFile::TruncateDescriptor(std::int64_t in_size, const char* in_operation, ErrorMode in_mode)
        {
            int rc = 0;
            // ftruncate beyond the process's file size limit can raise SIGXFSZ. The hold is
            // declared outside the loop so that it spans the retries as well.
            const FileSizeSignalHold hold;
            do
            {
                rc = ftruncate(m_fileHandle, in_size);
            } while ((0 != rc) && (EINTR == errno));
            if (0 == rc)
            {
                return true;
            }
            const std::string errorText = drovo_strerror(errno);
            if (ERRORMODE_THROW == in_mode)
            {
                Raise(SupportMessage::BinaryFileSetEndOfFileError, {m_fileName, Text(in_operation), Text(errorText)});
            }
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, in_operation, "ftruncate(%lld) on \"%s\" failed: %s",
                                         static_cast<long long>(in_size), m_fileName.GetAsUTF8().c_str(),
                                         errorText.c_str());
            return false;
        }

        // Grows the file to in_size bytes and never shrinks it. A successful call leaves the
        // position at the start of the file, not where it was before. With 100 bytes in the file,
        // 4096 grows it and returns 4096, 100 returns 100 without touching the size, and 50 is
        // refused.
        std::int64_t BinaryFile::Extend(std::int64_t in_size)
        {
            if (in_size < 0)
            {
                if (ERRORMODE_THROW == m_errorMode)
                {
                    Raise(SupportMessage::BinaryFileNegSize,
                          {Text(NS), Text(CLS), Text("Extend"), m_fileName, Text(std::to_string(in_size))});
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "Extend", "in_size = %lld < 0 on \"%s\"",
                                             static_cast<long long>(in_size), m_fileName.GetAsUTF8().c_str());
                return -1;
            }
            if (!IsOpen())
            {
                ReportNotOpen("Extend");
                return -1;
            }
            // Output still in the stream buffer belongs to the file's size, so it is written out
            // before the size is measured and changed.
            Flush();
            // The offset of the end of the file is its current size.
            const std::int64_t currentSize = Seek(0, DIRECTION_FROM_END);
            if (currentSize < 0)
            {
                return -1;
            }
            if (in_size < currentSize)
            {
                if (ERRORMODE_THROW == m_errorMode)
                {
                    Raise(SupportMessage::BinaryFileExtendTooSmall,
                          {Text("Drovo::Support::BinaryFile"), Text(std::to_string(in_size)), m_fileName,
                           Text(std::to_string(currentSize))});
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "Extend", "in_size(%lld) < size(%lld) for file \"%s\"",
                                             static_cast<long long>(in_size), static_cast<long long>(currentSize),
                                             m_fileName.GetAsUTF8().c_str());
                return -1;
            }
            if (Seek(0, DIRECTION_FROM_BEGINNING) < 0)
            {
                return -1;
            }
            if (in_size == currentSize)
            {
                return in_size;
            }
            return TruncateDescriptor(in_size, "Extend", m_errorMode) ? in_size : -1;
        }

        // Cuts the file at the stream position: with 1000 bytes and the position at 600, the last
        // 400 go. The file must be open, and failures are thrown regardless of the error mode.
        void BinaryFile::TruncateAtCurrent()
        {
            DROVO_ASSERT(IsOpen());
            // Has to come before the cut, since bytes still buffered would otherwise be written
            // afterwards and could make the file grow again.
            Flush();
            ExceptionEnabler enabler(*this);
            // The result goes to the truncation unchecked, so a failure has to leave as an
            // exception and not as -1. That is why the enabler is set up first.
            const std::int64_t position = GetPosition();
            if (!TruncateDescriptor(position, "TruncateAtCurrent", ERRORMODE_RETURN))
            {
                DROVO_THROW(MakeError(SupportMessage::CannotClearFile));
            }
        }

        // Rewinds and then cuts at position 0. The enabler covers the Seek as well, because a
        // rewind that failed unnoticed would cut the file at its old position.
        void BinaryFile::Clear()
        {
            ExceptionEnabler enabler(*this);
            Seek(0, DIRECTION_FROM_BEGINNING);
            TruncateAtCurrent();
        }

        // Asks the descriptor and so leaves the stream position alone. It throws on failure in
        // both error modes, and callers need no check for -1.
        std::int64_t BinaryFile::GetSize()
        {
            if (!IsOpen())
            {
                Raise(SupportMessage::BinaryFileNotOpen, {Text(NS), Text(CLS), Text("GetSize"), m_fileName});
            }
            struct stat info;
            if (0 != fstat(m_fileHandle, &info))
            {
                Raise(SupportMessage::BinaryFileGetSizeError, {m_fileName, Text(drovo_strerror(errno))});
            }
            return info.st_size;
        }

        // May be called again on a closed file, where it does nothing; the destructor and
        // CloseAndDelete depend on that.
        void BinaryFile::Close()
        {
            if (!IsOpen())
            {
                return;
            }
            // The verbosity is tested first so that the name is not converted to UTF-8 for a trace
            // line nobody will see.
            if (2 <= drovo_trace_verbosity())
            {
                DROVO_TR4CE(2, "Closing file \"%s\"", m_fileName.GetAsUTF8().c_str());
            }
            CloseStream();
            if (m_shouldDeleteOnClose)
            {
                // A swap file lives only while it is open.
                const std::string path = m_fileName.GetAsUTF8();
                // A swap file that is already gone is the wanted result, so ENOENT is not
                // reported.
                if ((0 != unlink(path.c_str())) && (ENOENT != errno))
                {
                    DROVO_TR4CE(1, "unlink(\"%s\") of swap file failed: %s", path.c_str(),
                                drovo_strerror(errno).c_str());
                }
            }
        }

        // Deletes by name, and does so even when the file was closed before the call. A failed
        // deletion is logged and not thrown, so the caller learns of it only from the log.
        void BinaryFile::CloseAndDelete()
        {
            Close();
            // For a swap file the deletion is part of Close, and a second unlink could remove a
            // new file that has since taken the name.
            if (m_shouldDeleteOnClose)
            {
                return;
            }
            try
            {
                const std::string path = m_fileName.GetAsUTF8();
                if (0 != unlink(path.c_str()))
                {
                    const std::string errorText = drovo_strerror(errno);
                    ERROR_LOG(m_log, NS, CLS, "CloseAndDelete", "Failed to delete \"%s\", unlink() failed: %s",
                              path.c_str(), errorText.c_str());
                }
            }
            catch (...)
            {
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "CloseAndDelete");
            }
        }

        // Opens the file again by its name, not through the old descriptor, so a relative name is
        // resolved against the working directory of this moment. The flags of the new mode apply
        // in full: OPENMODE_WRITE_NEW empties the file. True means the object is ready in the new
        // mode.
        bool BinaryFile::ReOpen(FileOpenMode in_openMode)
        {
            if (!IsOpen())
            {
                ReportNotOpen("ReOpen");
                return false;
            }
            // Closing a swap file ends its life, so it cannot be closed and opened again with its
            // contents kept.
            if (m_shouldDeleteOnClose)
            {
                if (ERRORMODE_THROW == m_errorMode)
                {
                    Raise(SupportMessage::BinaryFileReOpenSwapFile, {m_fileName});
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "ReOpen", "m_shouldDeleteOnClose on \"%s\"",
                                             m_fileName.GetAsUTF8().c_str());
                return false;
            }
            // Both lookups come before the close, so an invalid mode is found while the old stream
            // is still attached.
            const bool forWrite = IsOpenedForWrite(in_openMode);
            const char* streamMode = FactsOf(in_openMode).m_streamMode;

            // The old stream goes first, as a reopen in place would do; whatever happens next, this
            // object never touches it again, and after a failure it holds no stream at all.
            CloseStream();
            const std::string path = m_fileName.GetAsUTF8();
            const int fd = OpenDescriptor(path, in_openMode);
            std::FILE* stream = (-1 == fd) ? nullptr : OpenFileStream(fd, streamMode);
            if (nullptr == stream)
            {
                // Holds the error of whichever step failed, open or stream creation, and is read
                // before close() can change errno.
                const std::string errorText = drovo_strerror(errno);
                if (-1 != fd)
                {
                    close(fd);
                }
                if (ERRORMODE_THROW == m_errorMode)
                {
                    Raise(SupportMessage::FreopenFailed, {m_fileName, Text(streamMode), Text(errorText)});
                }
                ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLS, "ReOpen", "freopen(\"%s\", \"%s\") failed: %s",
                                             path.c_str(), streamMode, errorText.c_str());
                return false;
            }
            m_file = stream;
            m_fileHandle = fd;
            // Flush goes by this flag, so it has to follow the new mode: a file reopened for
            // writing would otherwise never be flushed.
            m_openedForWrite = forWrite;
            m_lastTransfer = TRANSFER_NONE;
            return true;
        }

        // Chooses between throwing and returning a failure value for Read, Write, Seek,
        // GetPosition, Extend and ReOpen. A value outside the enumeration throws and leaves the
        // current mode in place.
        void BinaryFile::SetErrorMode(ErrorMode in_mode)
        {
            switch (in_mode)
            {
                case ERRORMODE_RETURN:
                case ERRORMODE_THROW:
                    m_errorMode = in_mode;
                    return;
            }
            DROVO_THROW(
                InvalidArgumentException(SupportError(DV_ERR_INVALID_ARG),
                                         std::vector<drovo_wstring>{Text(__FILE__), Text(std::to_string(__LINE__))}));
        }
    }
}
