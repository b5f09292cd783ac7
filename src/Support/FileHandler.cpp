// A log file that cannot be written stops that log: its lines are dropped, never sent to standard
// error instead (they hold the SQL text, the settings and the paths the file was to keep), and
// standard error gets one line naming the path and the reason, once per path and process, or once
// per folder and process when nothing is at the name and the folder refuses it (a log folder the
// account cannot write refuses every connection's log alike). The stop holds until the path
// changes: a refused file is not tried again for every line. A write or a size check that fails
// once the log has begun (a volume full for a moment, EIO) only interrupts it: each later line
// tries again, and standard error hears once per file and process when the log is interrupted (however
// many handlers write it) and once when it goes on.
// Rotation lists the folder once and acts on the numbers present, looking at every name it is to
// move or remove before it moves any; a name held by something that is not the user's own regular
// file, or a move that fails, stops the log rather than letting the current file grow past its
// size without bound. Other processes may write and rotate the same file: a name that vanished
// between the look and the move is a gap like a number missing from the series, a move never
// replaces a file (another rotation may have filled the number), and a file that is no longer the
// current one when it is full is not rotated again: the current name is opened instead. The
// reason on each line is worded here from the errno of the call that failed (the folder's making,
// the write, the listing, the move): this layer has no message files, so the text of one of its
// exceptions would reach the user as an unformatted dump of its key.
#include "Support/FileHandler.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/FileSystemUtils.h"
#include "Support/ProcessLocks.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/drovotools.h"
#include "Tools/logfile.h"
#include "Tools/safefile.h"
#include "Tools/trace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Drovo
{
    namespace Support
    {
        namespace
        {
            // Inside a catch block: the exception in flight goes to the developer trace only.
            void TraceCurrentException()
            {
                try
                {
                    Impl::TraceException(__func__, __FILE__, __LINE__,
                                         ErrorException::GetCurrentExceptionAsErrorException());
                }
                catch (...)
                {
                    DROVO_TR4CE(1, "DROVO_ERROR_TRACE(ErrorException::GetCurrentExceptionAsErrorException()) threw!");
                }
            }

            // The log files' locks: a fixed number of them, so that what fork holds does not grow
            // with the connections, and more than one, so that connections writing logs of their
            // own do not wait for one another's writes. A handler keeps the one it is given; a
            // thread holds one of them at a time.
            constexpr std::size_t LOG_FILE_LOCKS = 8;

            CriticalSection& LogFilesLock(std::size_t in_index)
            {
                static CriticalSection* const* const s_locks = []
                {
                    CriticalSection** locks = new CriticalSection*[LOG_FILE_LOCKS];
                    for (std::size_t index = 0; index < LOG_FILE_LOCKS; ++index)
                    {
                        locks[index] = &MakeProcessSection("log files", ProcessLockRank::LogFiles);
                    }
                    return locks;
                }();
                return *s_locks[in_index % LOG_FILE_LOCKS];
            }

            // Made at load as well, so that fork knows them before any thread can hold them.
            [[maybe_unused]] CriticalSection& s_logFilesLocksAtLoad = LogFilesLock(0);

            // The next handler's lock, in turn.
            CriticalSection& NextLogFilesLock()
            {
                static std::atomic<std::size_t> s_next{0};
                return LogFilesLock(s_next.fetch_add(1, std::memory_order_relaxed));
            }

            bool IsBlank(char in_char)
            {
                return ((in_char >= 9) && (in_char <= 13)) || (' ' == in_char);
            }

            void TrimTrailingBlanks(std::string& io_text)
            {
                while (!io_text.empty() && IsBlank(io_text.back()))
                {
                    io_text.pop_back();
                }
            }

            // Why the log's folder cannot be there, or empty when it is (made now, with mode 0700,
            // when its last part was missing). Only the last part is made: a LogPath whose upper
            // folders are missing is a typing error more often than a wish.
            std::string LogFolderRefusal(const std::string& in_path)
            {
                const std::size_t slash = in_path.rfind('/');
                if ((std::string::npos == slash) || (0 == slash))
                {
                    return std::string();
                }
                const std::string folder = in_path.substr(0, slash + 1);
                if (0 == mkdir(folder.c_str(), S_IRWXU))
                {
                    return std::string();
                }
                const int error = errno;
                if (EEXIST == error)
                {
                    return std::string();
                }
                return "its folder \"" + folder + "\" cannot be made: " + drovo_strerror(error);
            }

            // The line with its "\r\n" in io_line: 0, else the errno of the formatting.
            int FormatLogLine(const char* in_format, va_list in_args, std::string& io_line)
            {
                constexpr std::size_t FIRST_ROOM = 512;
                io_line.resize(std::max(io_line.capacity(), FIRST_ROOM));
                va_list copy;
                va_copy(copy, in_args);
                errno = 0;
                const int length = std::vsnprintf(io_line.data(), io_line.size(), in_format, copy);
                va_end(copy);
                if (length < 0)
                {
                    return (0 != errno) ? errno : EINVAL;
                }
                if (static_cast<std::size_t>(length) >= io_line.size())
                {
                    io_line.resize(static_cast<std::size_t>(length) + 1);
                    va_copy(copy, in_args);
                    std::vsnprintf(io_line.data(), io_line.size(), in_format, copy);
                    va_end(copy);
                }
                io_line.resize(static_cast<std::size_t>(length));
                io_line += "\r\n";
                return 0;
            }

            // Moves in_from to in_to unless something is there: 0, else the errno (EEXIST when
            // in_to is taken). A file system that cannot refuse to replace gets the plain move.
            int MoveWithoutReplacing(const std::string& in_from, const std::string& in_to)
            {
                if (0 == renameat2(AT_FDCWD, in_from.c_str(), AT_FDCWD, in_to.c_str(), RENAME_NOREPLACE))
                {
                    return 0;
                }
                const int error = errno;
                if ((EINVAL != error) && (ENOSYS != error))
                {
                    return error;
                }
                return (0 == rename(in_from.c_str(), in_to.c_str())) ? 0 : errno;
            }

            // The rotation numbers from 1 to in_highest that names in the folder carry, from one
            // listing: 0, else the listing's errno.
            int ListRotationNumbers(const drovo_wstring& in_directory, const drovo_wstring& in_baseName,
                                    const drovo_wstring& in_extension, std::int64_t in_highest,
                                    std::vector<std::int64_t>& out_numbers)
            {
                const std::string directory = in_directory.IsEmpty() ? std::string(".") : in_directory.GetAsUTF8();
                const std::string base = in_baseName.GetAsUTF8() + ".";
                DIR* dir = opendir(directory.c_str());
                if (nullptr == dir)
                {
                    return errno;
                }
                int listError = 0;
                for (;;)
                {
                    errno = 0;
                    const dirent* entry = readdir(dir);
                    if (nullptr == entry)
                    {
                        listError = errno;
                        break;
                    }
                    // Most names of a shared folder are not the log's: they are passed over before
                    // any conversion.
                    if (0 != std::strncmp(entry->d_name, base.c_str(), base.size()))
                    {
                        continue;
                    }
                    const std::int64_t number = FileHandler::GetRotationNumber(
                        drovo_wstring::CreateFromUTF8(entry->d_name), in_baseName, in_extension);
                    if ((0 != number) && (number <= in_highest))
                    {
                        out_numbers.push_back(number);
                    }
                }
                closedir(dir);
                return listError;
            }

            // The key under which standard error hears of a stop once: the path, or for a folder
            // that refused a name where nothing is, the folder and the reason.
            std::string StopKey(const std::string& in_path, const std::string& in_reason, bool in_folderRefused)
            {
                if (!in_folderRefused)
                {
                    return in_path;
                }
                const std::size_t slash = in_path.rfind('/');
                const std::string folder =
                    (std::string::npos == slash) ? std::string("./") : in_path.substr(0, slash + 1);
                return folder + '\n' + in_reason;
            }

            // Whether nothing is at in_path: an open that failed there was refused by the folder.
            bool NothingAt(const std::string& in_path)
            {
                struct stat info = {};
                return (0 != lstat(in_path.c_str(), &info)) && (ENOENT == errno);
            }

            // Thread-local formatting room is kept between lines up to this size; a longer line's
            // room is given back once it is written.
            constexpr std::size_t KEPT_ROOM = 64 * 1024;
        }

        FileHandler::FileHandler(const drovo_wstring& in_path, std::uint64_t in_maxFileSize,
                                 std::uint32_t in_maxFileCount)
            : m_openCalled(false), m_cutLine(false), m_maxFileSize(in_maxFileSize), m_maxFileCount(in_maxFileCount),
              m_lock(NextLogFilesLock()), m_filePath(in_path), m_fd(-1)
        {
            if (0 == in_maxFileCount)
            {
                DROVO_THROW(InvalidArgumentException(
                    SupportError(DV_ERR_INVALID_ARG),
                    std::vector<drovo_wstring>{drovo_wstring(__FILE__), drovo_wstring(std::to_string(__LINE__))}));
            }
        }

        FileHandler::~FileHandler()
        {
            CloseFile();
        }

        bool FileHandler::IsOpen() const
        {
            return m_openCalled && (m_fd >= 0);
        }

        bool FileHandler::OpenFile(FileOpenMode in_mode, bool in_throwOnError)
        {
            DROVO_ASSERT((OPENMODE_APPEND == in_mode) || (OPENMODE_WRITE_NEW == in_mode));
            CloseFile();
            // Raised only when the caller asks for it: a refused log is met by every line of every
            // handler that writes it.
            std::string reason = m_stopReason;
            if (reason.empty())
            {
                const std::string path = m_filePath.GetAsUTF8();
                if (path.empty())
                {
                    if (in_throwOnError)
                    {
                        DROVO_THROW(MakeProductError(SupportMessage::InvalidFileName));
                    }
                    return false;
                }
                reason = LogFolderRefusal(path);
                bool folderRefused = !reason.empty();
                if (reason.empty())
                {
                    const SafeFileOpening opening = OpenLogFile(
                        path.c_str(), (OPENMODE_APPEND == in_mode) ? LogFileStart::Append : LogFileStart::Anew);
                    if (opening.IsOpen())
                    {
                        m_fd = opening.m_fd;
                    }
                    else
                    {
                        reason = SafeFileFailureText(opening);
                        folderRefused = (SafeFileRefusal::None == opening.m_refusal) && NothingAt(path);
                    }
                }
                if (!reason.empty())
                {
                    Stop(reason, folderRefused);
                }
            }
            if (!reason.empty())
            {
                if (in_throwOnError)
                {
                    DROVO_THROW(MakeProductError(
                        SupportMessage::CannotOpenFile,
                        std::vector<drovo_wstring>{m_filePath, drovo_wstring::CreateFromUTF8(reason)}));
                }
                return false;
            }
            m_openCalled = true;
            DROVO_ASSERT(IsOpen());
            return true;
        }

        bool FileHandler::Reopen()
        {
            DROVO_ASSERT(m_fd < 0);
            const std::string path = m_filePath.GetAsUTF8();
            std::string reason = LogFolderRefusal(path);
            if (reason.empty())
            {
                const SafeFileOpening opening = OpenLogFile(path.c_str(), LogFileStart::Append);
                if (opening.IsOpen())
                {
                    m_fd = opening.m_fd;
                    return true;
                }
                reason = SafeFileFailureText(opening);
                if (SafeFileRefusal::None != opening.m_refusal)
                {
                    // Something that is not the user's own log took the name: that does not pass.
                    Stop(reason, false);
                    return false;
                }
            }
            Interrupt(reason);
            return false;
        }

        void FileHandler::Stop(const std::string& in_reason, bool in_folderRefused)
        {
            CloseFile();
            if (!m_stopReason.empty())
            {
                return;
            }
            m_stopReason = in_reason;
            const std::string path = m_filePath.GetAsUTF8();
            SayOnceForPath(StopKey(path, in_reason, in_folderRefused),
                           LogFileNotWrittenLine("log file", path, in_reason));
        }

        void FileHandler::Interrupt(const std::string& in_reason)
        {
            if (!m_interruption.empty())
            {
                return;
            }
            m_interruption = in_reason;
            // Once per file and process while it lasts: every connection's handler of the driver-wide
            // log meets the same full volume.
            const std::string path = m_filePath.GetAsUTF8();
            SayOnceWhileMarked(path, LogFileNotWrittenLine("log file", path, in_reason + "; later lines try again"));
        }

        void FileHandler::Resume()
        {
            // The handler that was told of the interruption may be gone (a connection's): any
            // handler of the file that writes again says so.
            if (m_interruption.empty() && !AnyKeyMarked())
            {
                return;
            }
            m_interruption.clear();
            const std::string path = m_filePath.GetAsUTF8();
            SayAndUnmark(path, "[ODBC] The log file \"" + path + "\" is written again.\n");
        }

        void FileHandler::CloseFile()
        {
            if (m_fd >= 0)
            {
                close(m_fd);
                m_fd = -1;
            }
            DROVO_ASSERT(!IsOpen());
        }

        bool FileHandler::IsStopped()
        {
            CriticalSectionLock lock(m_lock);
            return !m_stopReason.empty();
        }

        bool FileHandler::IsInterrupted()
        {
            CriticalSectionLock lock(m_lock);
            return !m_interruption.empty();
        }

        bool FileHandler::CanWrite()
        {
            CriticalSectionLock lock(m_lock);
            try
            {
                if (!m_stopReason.empty())
                {
                    return false;
                }
                if (!m_openCalled)
                {
                    return OpenFile(OPENMODE_APPEND, false);
                }
                // Open, or interrupted: the next line tries again.
                return true;
            }
            catch (...)
            {
                TraceCurrentException();
                return false;
            }
        }

        bool FileHandler::WriteFormattedLine(const char* in_format, va_list in_args, bool in_throwOnError)
        {
            // Formatted outside the lock, in the thread's own room.
            thread_local std::string t_line;
            const int error = FormatLogLine(in_format, in_args, t_line);
            if (0 != error)
            {
                if (in_throwOnError)
                {
                    DROVO_THROW(MakeProductError(
                        SupportMessage::IOErrorWContext,
                        std::vector<drovo_wstring>{m_filePath, drovo_wstring("format"),
                                                   drovo_wstring::CreateFromUTF8(drovo_strerror(error))}));
                }
                return false;
            }
            bool written = false;
            try
            {
                written = WriteLine(t_line, in_throwOnError);
            }
            catch (...)
            {
                if (t_line.capacity() > KEPT_ROOM)
                {
                    std::string().swap(t_line);
                }
                throw;
            }
            if (t_line.capacity() > KEPT_ROOM)
            {
                std::string().swap(t_line);
            }
            return written;
        }

        bool FileHandler::WriteLine(const std::string& in_line, bool in_throwOnError)
        {
            CriticalSectionLock lock(m_lock);
            if (!m_stopReason.empty() && !in_throwOnError)
            {
                return false;
            }
            if (!m_openCalled)
            {
                if (!OpenFile(OPENMODE_APPEND, in_throwOnError))
                {
                    return false;
                }
            }
            else if ((m_fd < 0) && (!m_stopReason.empty() || !Reopen()))
            {
                if (in_throwOnError)
                {
                    const std::string& reason = m_stopReason.empty() ? m_interruption : m_stopReason;
                    DROVO_THROW(MakeProductError(
                        SupportMessage::CannotOpenFile,
                        std::vector<drovo_wstring>{m_filePath, drovo_wstring::CreateFromUTF8(reason)}));
                }
                return false;
            }
            std::size_t written = 0;
            int error = 0;
            if (m_cutLine)
            {
                // The line a failed write cut short is ended first, so that this one stands alone.
                error = WriteWhole(m_fd, "\r\n", 2, written);
                m_cutLine = (0 != error);
            }
            if (0 == error)
            {
                error = WriteWhole(m_fd, in_line.data(), in_line.size(), written);
                m_cutLine = (0 != error) && (0 != written);
            }
            if (0 != error)
            {
                const std::string reason = drovo_strerror(error);
                Interrupt(reason);
                if (in_throwOnError)
                {
                    DROVO_THROW(MakeProductError(SupportMessage::IOErrorWContext,
                                                 std::vector<drovo_wstring>{m_filePath, drovo_wstring("write"),
                                                                            drovo_wstring::CreateFromUTF8(reason)}));
                }
                return false;
            }
            struct stat info = {};
            if ((0 != m_maxFileSize) && (0 != fstat(m_fd, &info)))
            {
                // The line is in; whether the file is full is not known until a later line asks again.
                Interrupt("its size cannot be read: " + drovo_strerror(errno));
                return true;
            }
            Resume();
            if ((0 != m_maxFileSize) && (static_cast<std::uint64_t>(info.st_size) >= m_maxFileSize))
            {
                RotateLogFiles();
            }
            return true;
        }

        void FileHandler::SetFilePath(const drovo_wstring& in_path)
        {
            CriticalSectionLock lock(m_lock);
            m_filePath = in_path;
            m_openCalled = false;
            m_cutLine = false;
            m_stopReason.clear();
            m_interruption.clear();
        }

        void FileHandler::SplitLogPath(drovo_wstring& out_directory, drovo_wstring& out_baseName,
                                       drovo_wstring& out_extension)
        {
            drovo_wstring fileName;
            FileSystemUtils::SplitPath(m_filePath, out_directory, fileName);
            FileSystemUtils::SplitFilenameExt(fileName, out_baseName, out_extension);
        }

        drovo_wstring FileHandler::MakeRotatedFileName(const drovo_wstring& in_basePath, std::int64_t in_number,
                                                       const drovo_wstring& in_extension)
        {
            drovo_wstring result(in_basePath);
            if (0 != in_number)
            {
                // Appended to a dot, not added to a literal: g++ 12 warns wrongly (-Wrestrict) on
                // "." + std::string at -O2.
                std::string suffix(1, '.');
                suffix += std::to_string(in_number);
                result += drovo_wstring(suffix);
            }
            result += in_extension;
            return result;
        }

        std::uint32_t FileHandler::GetRotationNumber(const drovo_wstring& in_listedName,
                                                     const drovo_wstring& in_baseName,
                                                     const drovo_wstring& in_extension)
        {
            // A rotated name is exactly base "." digits extension; this holds with and without an
            // extension, so numbered files of extension-less names are found after a restart too.
            const std::u16string listed = in_listedName.GetAsPlatformWString();
            const std::u16string base = in_baseName.GetAsPlatformWString() + u".";
            const std::u16string extension = in_extension.GetAsPlatformWString();
            if ((listed.size() <= base.size() + extension.size()) || (0 != listed.compare(0, base.size(), base)) ||
                (0 != listed.compare(listed.size() - extension.size(), extension.size(), extension)))
            {
                return 0;
            }
            const std::u16string digits = listed.substr(base.size(), listed.size() - base.size() - extension.size());
            for (const char16_t unit : digits)
            {
                if ((unit < u'0') || (unit > u'9'))
                {
                    return 0;
                }
            }
            try
            {
                return NumberConverter::ConvertWStringToUInt32(drovo_wstring(digits), false);
            }
            catch (const ErrorException&)
            {
                return 0;
            }
        }

        std::string FileHandler::MoveRotatedFiles()
        {
            if (m_maxFileCount <= 1)
            {
                return std::string();
            }
            drovo_wstring directory;
            drovo_wstring baseName;
            drovo_wstring extension;
            SplitLogPath(directory, baseName, extension);
            const drovo_wstring basePath = directory + baseName;
            const std::int64_t highest = static_cast<std::int64_t>(m_maxFileCount) - 1;

            // One listing: a rotation costs what the files present cost, however high their
            // numbers and the count. Numbers above the count are not the series': they stay.
            std::vector<std::int64_t> numbers{0};
            const int listError = ListRotationNumbers(directory, baseName, extension, highest, numbers);
            if (0 != listError)
            {
                return "it cannot be rotated: its folder cannot be listed: " + drovo_strerror(listError);
            }
            std::sort(numbers.begin(), numbers.end(), std::greater<std::int64_t>());
            numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

            // Every name the rotation moves or removes, before it touches any: a name of another
            // account, a link, a FIFO or a folder in the series stops the log here, with nothing
            // moved. A name that is gone by now is a gap.
            std::vector<std::int64_t> present;
            for (const std::int64_t number : numbers)
            {
                const std::string name = MakeRotatedFileName(basePath, number, extension).GetAsUTF8();
                const SafeFileOpening examined = ExamineSafeFile(name.c_str(), SafeFileOwner::User);
                if ((SafeFileRefusal::None == examined.m_refusal) && (ENOENT == examined.m_error))
                {
                    continue;
                }
                if ((SafeFileRefusal::None != examined.m_refusal) || (0 != examined.m_error))
                {
                    return "it cannot be rotated, for \"" + name +
                           "\" is not the user's own log: " + SafeFileFailureText(examined);
                }
                present.push_back(number);
            }

            // Highest first, each to the next number. Another process rotating the same log at the
            // same time may have moved a name first (ENOENT: a gap) or filled the next number
            // (EEXIST: both stay); neither stops the log, and no move replaces a file.
            for (const std::int64_t number : present)
            {
                const std::string from = MakeRotatedFileName(basePath, number, extension).GetAsUTF8();
                if (highest == number)
                {
                    if ((0 != unlink(from.c_str())) && (ENOENT != errno))
                    {
                        return "it cannot be rotated: \"" + from + "\" cannot be removed: " + drovo_strerror(errno);
                    }
                    continue;
                }
                const std::string to = MakeRotatedFileName(basePath, number + 1, extension).GetAsUTF8();
                const int moveError = MoveWithoutReplacing(from, to);
                if ((0 != moveError) && (ENOENT != moveError) && (EEXIST != moveError))
                {
                    return "it cannot be rotated: \"" + from + "\" cannot be moved to \"" + to +
                           "\": " + drovo_strerror(moveError);
                }
            }
            return std::string();
        }

        void FileHandler::RotateLogFiles()
        {
            DROVO_ASSERT(m_fd >= 0);
            // Whether the full file is still the current one: another writer of the path (another
            // process, or another handler of this one) may have rotated it first, and the name then
            // holds a newer file, or for a moment nothing. Only the current file is rotated;
            // otherwise the name is opened again, and the lines go on where the others' go.
            const std::string path = m_filePath.GetAsUTF8();
            struct stat held = {};
            struct stat named = {};
            const bool current = (0 == fstat(m_fd, &held)) && (0 == lstat(path.c_str(), &named)) &&
                                 (held.st_dev == named.st_dev) && (held.st_ino == named.st_ino);
            CloseFile();
            if (!current)
            {
                Reopen();
                return;
            }

            std::string refusal;
            try
            {
                refusal = MoveRotatedFiles();
            }
            catch (...)
            {
                // Only the names' conversions are left to raise (out of memory, say): their text is
                // for the developer trace, not for the line on standard error.
                TraceCurrentException();
                refusal = "it cannot be rotated: an internal error (the developer trace, TR4CE, shows it)";
            }
            if (!refusal.empty())
            {
                Stop(refusal, false);
                return;
            }
            if (1 < m_maxFileCount)
            {
                // The current name is free, or another writer made it anew already: it is appended
                // to, never emptied, so that no line of theirs is lost.
                Reopen();
                return;
            }
            // A count of one starts the same file again, empty.
            const SafeFileOpening opening = OpenLogFile(path.c_str(), LogFileStart::Anew);
            if (opening.IsOpen())
            {
                m_fd = opening.m_fd;
            }
            else if (SafeFileRefusal::None != opening.m_refusal)
            {
                Stop(SafeFileFailureText(opening), false);
            }
            else
            {
                Interrupt(SafeFileFailureText(opening));
            }
        }

        std::uint32_t FileHandler::ParseLogFileCount(const std::string& in_text, std::uint32_t in_default)
        {
            if (in_text.empty())
            {
                return in_default;
            }
            try
            {
                const std::uint32_t count = NumberConverter::ConvertStringToUInt32(in_text, true);
                return (0 == count) ? in_default : count;
            }
            catch (const ErrorException&)
            {
                return in_default;
            }
        }

        std::uint64_t FileHandler::ParseLogFileSize(const std::string& in_text, std::uint64_t in_default)
        {
            std::string text(in_text);
            TrimTrailingBlanks(text);
            if (text.empty())
            {
                return in_default;
            }
            if (('b' == text.back()) || ('B' == text.back()))
            {
                text.pop_back();
                if (text.empty())
                {
                    return in_default;
                }
            }
            std::uint64_t multiplier = 1;
            switch (text.back())
            {
                case 'K':
                case 'k':
                    multiplier = 1024ULL;
                    break;
                case 'M':
                case 'm':
                    multiplier = 1024ULL * 1024ULL;
                    break;
                case 'G':
                case 'g':
                    multiplier = 1024ULL * 1024ULL * 1024ULL;
                    break;
                default:
                    break;
            }
            if (1 != multiplier)
            {
                text.pop_back();
                TrimTrailingBlanks(text);
                if (text.empty())
                {
                    return in_default;
                }
            }

            double value = 0.0;
            try
            {
                value =
                    RealNumberConverter::ConvertStringToFloatingPoint<double>(text.c_str(), text.size(), true, nullptr);
            }
            catch (const ErrorException&)
            {
                return in_default;
            }
            if (IsNaN(value) || (value < 0.0))
            {
                return in_default;
            }
            // The multiplier is a power of two, so the product is exact until it leaves the range; and
            // no double lies between UINT64_MAX and 2^64, so "greater than UINT64_MAX / multiplier" is
            // "product at least 2^64", which also keeps the conversion below defined.
            const double product = value * static_cast<double>(multiplier);
            constexpr double TWO_TO_THE_64 = 18446744073709551616.0;
            if (product >= TWO_TO_THE_64)
            {
                return UINT64_MAX;
            }
            return static_cast<std::uint64_t>(product);
        }
    }
}
