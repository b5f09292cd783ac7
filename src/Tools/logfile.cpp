#include "Tools/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Drovo::Support
{
    namespace
    {
        constexpr mode_t LOG_FILE_MODE = S_IRUSR | S_IWUSR;

        LogFileOpening FailedLogFileOpening(int in_fd, int in_error)
        {
            if (-1 != in_fd)
            {
                close(in_fd);
            }
            LogFileOpening opening;
            opening.m_error = in_error;
            return opening;
        }
    }

    LogFileOpening OpenLogFile(const char* in_path, LogFileStart in_start) noexcept
    {
        if ((nullptr == in_path) || ('\0' == in_path[0]))
        {
            return FailedLogFileOpening(-1, ENOENT);
        }
        // Never O_TRUNC here: a file of another account must come out of this untouched, and its
        // owner is only known once it is open.
        int fd = -1;
        do
        {
            fd = open(in_path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, LOG_FILE_MODE);
        } while ((-1 == fd) && (EINTR == errno));
        if (-1 == fd)
        {
            return FailedLogFileOpening(-1, errno);
        }
        struct stat info;
        if (0 != fstat(fd, &info))
        {
            return FailedLogFileOpening(fd, errno);
        }
        if (info.st_uid != geteuid())
        {
            LogFileOpening refused = FailedLogFileOpening(fd, EPERM);
            refused.m_otherOwner = true;
            refused.m_owner = info.st_uid;
            return refused;
        }
        // Only a regular file: the mode of a device or a pipe the user named is not the log's.
        if (S_ISREG(info.st_mode))
        {
            if (((info.st_mode & 07777) != LOG_FILE_MODE) && (0 != fchmod(fd, LOG_FILE_MODE)))
            {
                return FailedLogFileOpening(fd, errno);
            }
            if ((LogFileStart::Anew == in_start) && (0 != ftruncate(fd, 0)))
            {
                return FailedLogFileOpening(fd, errno);
            }
        }
        LogFileOpening opened;
        opened.m_fd = fd;
        return opened;
    }

    std::string LogFileFailureText(const LogFileOpening& in_opening)
    {
        if (in_opening.m_otherOwner)
        {
            return "it belongs to another account (uid " + std::to_string(in_opening.m_owner) +
                   "), not to this user (uid " + std::to_string(geteuid()) + ")";
        }
        char buffer[256];
        // The GNU strerror_r returns its text, which need not be the buffer.
        return strerror_r(in_opening.m_error, buffer, sizeof(buffer));
    }
}
