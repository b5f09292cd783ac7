// A log file that cannot be written stops that log: its lines are dropped, never sent to standard
// error instead (they hold the SQL text, the settings and the paths the file was to keep), and
// standard error gets one line naming the path and the reason, once per path and process. The
// stop holds until the path changes: a refused file is not tried again for every line. Rotation
// looks at every name it is to move or remove before it moves any; a name held by something that
// is not the user's own regular file, or a move that fails, stops the log rather than letting the
// current file grow past its size without bound. A number missing from the series is no trouble:
// it is skipped. The reason on that line is worded here from the errno of the call that failed (the
// folder's making, the write, the listing, the move): this layer has no message files, so the text
// of one of its exceptions would reach the user as an unformatted dump of its key.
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
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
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

            CriticalSection& LogFilesLock()
            {
                static CriticalSection& s_lock = MakeProcessSection("log files", ProcessLockRank::LogFiles);
                return s_lock;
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

            // The line with its "\r\n" in io_line, whose room is kept from line to line: a line is
            // formatted once, and again only when it is longer than any before. 0, else the errno of
            // the formatting.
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

            // Why the rotation must not touch the names from 0 to in_lastNumber, or empty when it
            // may; out_present says which of them are there.
            std::string RotatedNamesRefusal(const drovo_wstring& in_basePath, const drovo_wstring& in_extension,
                                            std::int64_t in_lastNumber, std::vector<bool>& out_present)
            {
                out_present.assign(static_cast<std::size_t>(in_lastNumber) + 1, false);
                for (std::int64_t number = 0; number <= in_lastNumber; ++number)
                {
                    const std::string name =
                        FileHandler::MakeRotatedFileName(in_basePath, number, in_extension).GetAsUTF8();
                    const SafeFileOpening examined = ExamineSafeFile(name.c_str(), SafeFileOwner::User);
                    if ((SafeFileRefusal::None == examined.m_refusal) && (ENOENT == examined.m_error))
                    {
                        continue;
                    }
                    if ((SafeFileRefusal::None != examined.m_refusal) || (0 != examined.m_error))
                    {
                        return "it cannot be rotated, for \"" + name + "\" is not the user's own log: " +
                               SafeFileFailureText(examined);
                    }
                    out_present[static_cast<std::size_t>(number)] = true;
                }
                return std::string();
            }
        }

        FileHandler::FileHandler(const drovo_wstring& in_path, std::uint64_t in_maxFileSize,
                                 std::uint32_t in_maxFileCount)
            : m_openCalled(false), m_maxFileSize(in_maxFileSize), m_maxFileCount(in_maxFileCount), m_lastFileNumber(-1),
              m_lock(LogFilesLock()), m_filePath(in_path), m_fd(-1)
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
            try
            {
                if (!m_stopReason.empty())
                {
                    DROVO_THROW(MakeProductError(
                        SupportMessage::CannotOpenFile,
                        std::vector<drovo_wstring>{m_filePath, drovo_wstring::CreateFromUTF8(m_stopReason)}));
                }
                const std::string path = m_filePath.GetAsUTF8();
                if (path.empty())
                {
                    DROVO_THROW(MakeProductError(SupportMessage::InvalidFileName));
                }
                std::string reason = LogFolderRefusal(path);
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
                    }
                }
                if (!reason.empty())
                {
                    Stop(reason);
                    DROVO_THROW(MakeProductError(
                        SupportMessage::CannotOpenFile,
                        std::vector<drovo_wstring>{m_filePath, drovo_wstring::CreateFromUTF8(reason)}));
                }
            }
            catch (...)
            {
                if (in_throwOnError)
                {
                    throw;
                }
                return false;
            }
            m_openCalled = true;
            DROVO_ASSERT(IsOpen());
            return true;
        }

        void FileHandler::Stop(const std::string& in_reason)
        {
            CloseFile();
            if (!m_stopReason.empty())
            {
                return;
            }
            m_stopReason = in_reason;
            const std::string path = m_filePath.GetAsUTF8();
            SayOnceForPath(path, LogFileNotWrittenLine("log file", path, in_reason));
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

        bool FileHandler::CanWrite()
        {
            CriticalSectionLock lock(m_lock);
            try
            {
                if (!m_stopReason.empty())
                {
                    return false;
                }
                if (!m_openCalled || (m_fd < 0))
                {
                    OpenFile(OPENMODE_APPEND, false);
                }
                return IsOpen();
            }
            catch (...)
            {
                TraceCurrentException();
                return false;
            }
        }

        bool FileHandler::WriteFormattedLine(const char* in_format, va_list in_args, bool in_throwOnError)
        {
            CriticalSectionLock lock(m_lock);
            if (!m_openCalled || (m_fd < 0))
            {
                if (!OpenFile(OPENMODE_APPEND, in_throwOnError))
                {
                    return false;
                }
            }
            int error = FormatLogLine(in_format, in_args, m_line);
            if (0 == error)
            {
                error = WriteWhole(m_fd, m_line);
            }
            struct stat info = {};
            if ((0 == error) && (0 != m_maxFileSize) && (0 != fstat(m_fd, &info)))
            {
                error = errno;
            }
            if (0 != error)
            {
                const std::string reason = drovo_strerror(error);
                Stop(reason);
                if (in_throwOnError)
                {
                    DROVO_THROW(MakeProductError(SupportMessage::IOErrorWContext,
                                                 std::vector<drovo_wstring>{m_filePath, drovo_wstring("write"),
                                                                            drovo_wstring::CreateFromUTF8(reason)}));
                }
                return false;
            }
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
            m_stopReason.clear();
            // The numbering found for the old path says nothing about the new one.
            m_lastFileNumber = -1;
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

        std::int32_t FileHandler::FindOldestExistingFile(const drovo_wstring& in_directory,
                                                         const drovo_wstring& in_baseName,
                                                         const drovo_wstring& in_extension, int& out_error)
        {
            DROVO_ASSERT(!m_filePath.IsEmpty());
            const std::string directory = in_directory.IsEmpty() ? std::string(".") : in_directory.GetAsUTF8();
            DIR* dir = opendir(directory.c_str());
            if (nullptr == dir)
            {
                out_error = errno;
                return 0;
            }
            std::uint32_t highest = 0;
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
                highest = std::max(highest, GetRotationNumber(drovo_wstring::CreateFromUTF8(entry->d_name), in_baseName,
                                                              in_extension));
            }
            closedir(dir);
            out_error = listError;
            return static_cast<std::int32_t>(std::min<std::uint32_t>(highest, INT32_MAX));
        }

        void FileHandler::RotateLogFiles()
        {
            DROVO_ASSERT(m_fd >= 0);
            CloseFile();

            std::string refusal;
            try
            {
                if (m_maxFileCount > 1)
                {
                    drovo_wstring directory;
                    drovo_wstring baseName;
                    drovo_wstring extension;
                    SplitLogPath(directory, baseName, extension);
                    const drovo_wstring basePath = directory + baseName;
                    const std::int64_t highestNumber = static_cast<std::int64_t>(m_maxFileCount) - 1;

                    if (m_lastFileNumber < 0)
                    {
                        int listError = 0;
                        const std::int32_t oldest = FindOldestExistingFile(directory, baseName, extension, listError);
                        if (0 != listError)
                        {
                            refusal = "it cannot be rotated: its folder cannot be listed: " + drovo_strerror(listError);
                        }
                        else
                        {
                            m_lastFileNumber = std::min<std::int64_t>(oldest, highestNumber);
                        }
                    }
                    const bool removeOldest = (m_lastFileNumber == highestNumber);
                    const std::int64_t lastNumber = removeOldest ? m_lastFileNumber : (m_lastFileNumber + 1);

                    // Every name the rotation touches, before it touches any: a name of another
                    // account, a link, a FIFO or a folder in the series stops the log here, with
                    // nothing moved.
                    std::vector<bool> present;
                    if (refusal.empty())
                    {
                        refusal = RotatedNamesRefusal(basePath, extension, lastNumber, present);
                    }
                    if (refusal.empty())
                    {
                        m_lastFileNumber = lastNumber;
                        const std::string oldest = MakeRotatedFileName(basePath, lastNumber, extension).GetAsUTF8();
                        const int removeError = (removeOldest && present[static_cast<std::size_t>(lastNumber)] &&
                                                 (0 != unlink(oldest.c_str())))
                                                    ? errno
                                                    : 0;
                        if ((0 != removeError) && (ENOENT != removeError))
                        {
                            refusal = "it cannot be rotated: \"" + oldest + "\" cannot be removed: " +
                                      drovo_strerror(removeError);
                        }
                        for (std::int64_t number = lastNumber; refusal.empty() && (number >= 1); --number)
                        {
                            // A gap in the series: nothing to move up. The names share one folder,
                            // so a move is a rename.
                            if (present[static_cast<std::size_t>(number - 1)])
                            {
                                const std::string from =
                                    MakeRotatedFileName(basePath, number - 1, extension).GetAsUTF8();
                                const std::string to = MakeRotatedFileName(basePath, number, extension).GetAsUTF8();
                                if (0 != rename(from.c_str(), to.c_str()))
                                {
                                    const int moveError = errno;
                                    refusal = "it cannot be rotated: \"" + from + "\" cannot be moved to \"" + to +
                                              "\": " + drovo_strerror(moveError);
                                }
                            }
                        }
                    }
                }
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
                Stop(refusal);
                return;
            }

            try
            {
                OpenFile(OPENMODE_WRITE_NEW, false);
            }
            catch (...)
            {
                TraceCurrentException();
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
