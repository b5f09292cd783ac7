#include "Tools/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace Drovo::Support
{
    namespace
    {
        constexpr mode_t LOG_FILE_MODE = S_IRUSR | S_IWUSR;

        SafeFileOpening FailedAfterOpening(SafeFileOpening&& io_opening, int in_error)
        {
            close(io_opening.m_fd);
            io_opening.m_fd = -1;
            io_opening.m_error = in_error;
            return std::move(io_opening);
        }
    }

    SafeFileOpening OpenLogFile(const char* in_path, LogFileStart in_start) noexcept
    {
        // Never O_TRUNC here: only a file the opening has accepted may be emptied.
        SafeFileOpening opening =
            OpenSafeFile(in_path, O_WRONLY | O_APPEND | O_CREAT, LOG_FILE_MODE, SafeFileOwner::User);
        if (!opening.IsOpen())
        {
            return opening;
        }
        // A second name of the file may lie in a folder another account reads: in a shared sticky
        // folder, where the system does not protect hard links, another account links a file of
        // the user's there under the log's name and reads what is appended.
        if (opening.m_info.st_nlink > 1)
        {
            close(opening.m_fd);
            opening.m_fd = -1;
            opening.m_error = EMLINK;
            opening.m_refusal = SafeFileRefusal::SeveralLinks;
            return opening;
        }
        if (((opening.m_info.st_mode & 07777) != LOG_FILE_MODE) && (0 != fchmod(opening.m_fd, LOG_FILE_MODE)))
        {
            return FailedAfterOpening(std::move(opening), errno);
        }
        if (LogFileStart::Anew == in_start)
        {
            const FileSizeSignalHold hold;
            if (0 != ftruncate(opening.m_fd, 0))
            {
                return FailedAfterOpening(std::move(opening), errno);
            }
        }
        return opening;
    }

    std::string LogFileNotWrittenLine(const char* in_kind, const std::string& in_path, const std::string& in_reason)
    {
        std::string reason = in_reason;
        // The system's and the messages' texts may end with a full stop of their own.
        while (!reason.empty() && ('.' == reason.back()))
        {
            reason.pop_back();
        }
        return std::string("[ODBC] The ") + in_kind + " \"" + in_path + "\" is not written: " + reason + ".\n";
    }
}
