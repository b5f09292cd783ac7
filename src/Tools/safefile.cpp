#include "Tools/safefile.h"

#include "Support/ProcessLocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace Drovo::Support
{
    namespace
    {
        SafeFileOpening Failed(SafeFileOpening&& io_opening, int in_error, SafeFileRefusal in_refusal)
        {
            if (-1 != io_opening.m_fd)
            {
                close(io_opening.m_fd);
                io_opening.m_fd = -1;
            }
            io_opening.m_error = in_error;
            io_opening.m_refusal = in_refusal;
            return std::move(io_opening);
        }

        bool OwnerAccepted(uid_t in_owner, SafeFileOwner in_rule)
        {
            switch (in_rule)
            {
                case SafeFileOwner::User:
                    return in_owner == geteuid();
                case SafeFileOwner::UserOrRoot:
                    return (in_owner == geteuid()) || (static_cast<uid_t>(0) == in_owner);
            }
            return false;
        }

        const char* KindName(mode_t in_mode)
        {
            if (S_ISFIFO(in_mode))
            {
                return "a FIFO";
            }
            if (S_ISDIR(in_mode))
            {
                return "a folder";
            }
            if (S_ISCHR(in_mode) || S_ISBLK(in_mode))
            {
                return "a device";
            }
            if (S_ISSOCK(in_mode))
            {
                return "a socket";
            }
            return "a file of another kind";
        }

        // Never destroyed: a call may log while the exit handlers run.
        OrderedMutex& SaidPathsLock()
        {
            static OrderedMutex& s_saidLock = MakeProcessMutex("refused files", ProcessLockRank::Innermost);
            return s_saidLock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] OrderedMutex& s_saidPathsLockAtLoad = SaidPathsLock();
    }

    bool SayOnceForPath(const std::string& in_path, const std::string& in_line)
    {
        static std::set<std::string>& s_saidPaths = *new std::set<std::string>();
        {
            const std::lock_guard lock(SaidPathsLock());
            if (!s_saidPaths.insert(in_path).second)
            {
                return false;
            }
        }
        std::fputs(in_line.c_str(), stderr);
        std::fflush(stderr);
        return true;
    }

    SafeFileOpening OpenSafeFile(const char* in_path, int in_flags, mode_t in_createMode,
                                 SafeFileOwner in_owner) noexcept
    {
        SafeFileOpening opening;
        if ((nullptr == in_path) || ('\0' == in_path[0]))
        {
            return Failed(std::move(opening), ENOENT, SafeFileRefusal::None);
        }
        const int flags = (in_flags & ~O_TRUNC) | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
        const bool mayCreate = (0 != (flags & O_CREAT));
        int fd = -1;
        for (int attempt = 0; (-1 == fd) && (attempt < 2); ++attempt)
        {
            // Whether O_CREAT made the file: first try without it, then create exclusively, so
            // that a caller can tell a file it made from one that was there (and remove only its
            // own). A file that appears in between is opened on the next round.
            do
            {
                fd = open(in_path, mayCreate ? (flags & ~(O_CREAT | O_EXCL)) : flags);
            } while ((-1 == fd) && (EINTR == errno));
            if ((-1 != fd) || !mayCreate || (ENOENT != errno))
            {
                if ((-1 != fd) && (0 != (flags & O_EXCL)))
                {
                    // The caller wanted a new file, and one is there.
                    close(fd);
                    fd = -1;
                    errno = EEXIST;
                }
                break;
            }
            do
            {
                fd = open(in_path, flags | O_EXCL, in_createMode);
            } while ((-1 == fd) && (EINTR == errno));
            opening.m_created = (-1 != fd);
            if ((-1 == fd) && ((EEXIST != errno) || (0 != (flags & O_EXCL))))
            {
                break;
            }
        }
        if (-1 == fd)
        {
            const int error = errno;
            // O_NOFOLLOW answers ELOOP for a link in the last component; ENXIO is a FIFO without a
            // reader opened for writing, or a socket.
            if (ELOOP == error)
            {
                return Failed(std::move(opening), error, SafeFileRefusal::SymbolicLink);
            }
            if ((ENXIO == error) || (EISDIR == error))
            {
                struct stat info{};
                if (0 == lstat(in_path, &info))
                {
                    opening.m_info = info;
                    return Failed(std::move(opening), EINVAL, SafeFileRefusal::NotRegular);
                }
            }
            return Failed(std::move(opening), error, SafeFileRefusal::None);
        }
        opening.m_fd = fd;
        if (0 != fstat(fd, &opening.m_info))
        {
            return Failed(std::move(opening), errno, SafeFileRefusal::None);
        }
        if (!S_ISREG(opening.m_info.st_mode))
        {
            return Failed(std::move(opening), EINVAL, SafeFileRefusal::NotRegular);
        }
        if (!OwnerAccepted(opening.m_info.st_uid, in_owner))
        {
            return Failed(std::move(opening), EPERM, SafeFileRefusal::OtherOwner);
        }
        const int status = fcntl(fd, F_GETFL);
        if ((-1 == status) || (-1 == fcntl(fd, F_SETFL, status & ~O_NONBLOCK)))
        {
            return Failed(std::move(opening), errno, SafeFileRefusal::None);
        }
        return opening;
    }

    SafeFileOpening ExamineSafeFile(const char* in_path, SafeFileOwner in_owner) noexcept
    {
        SafeFileOpening examined;
        if ((nullptr == in_path) || ('\0' == in_path[0]))
        {
            return Failed(std::move(examined), ENOENT, SafeFileRefusal::None);
        }
        if (0 != lstat(in_path, &examined.m_info))
        {
            return Failed(std::move(examined), errno, SafeFileRefusal::None);
        }
        if (S_ISLNK(examined.m_info.st_mode))
        {
            return Failed(std::move(examined), ELOOP, SafeFileRefusal::SymbolicLink);
        }
        if (!S_ISREG(examined.m_info.st_mode))
        {
            return Failed(std::move(examined), EINVAL, SafeFileRefusal::NotRegular);
        }
        if (!OwnerAccepted(examined.m_info.st_uid, in_owner))
        {
            return Failed(std::move(examined), EPERM, SafeFileRefusal::OtherOwner);
        }
        return examined;
    }

    std::string SafeFileFailureText(const SafeFileOpening& in_opening)
    {
        switch (in_opening.m_refusal)
        {
            case SafeFileRefusal::SymbolicLink:
                return "it is a symbolic link";
            case SafeFileRefusal::NotRegular:
                return std::string("it is ") + KindName(in_opening.m_info.st_mode) + ", not a regular file";
            case SafeFileRefusal::OtherOwner:
                return "it belongs to another account (uid " + std::to_string(in_opening.m_info.st_uid) +
                       "), not to this user (uid " + std::to_string(geteuid()) + ")";
            case SafeFileRefusal::None:
                break;
        }
        char buffer[256];
        // The GNU strerror_r returns its text, which need not be the buffer.
        return strerror_r(in_opening.m_error, buffer, sizeof(buffer));
    }

    int WriteWhole(int in_fd, const std::string& in_content) noexcept
    {
        std::size_t written = 0;
        while (written < in_content.size())
        {
            const ssize_t count = write(in_fd, in_content.data() + written, in_content.size() - written);
            if (count < 0)
            {
                if (EINTR == errno)
                {
                    continue;
                }
                return errno;
            }
            written += static_cast<std::size_t>(count);
        }
        return 0;
    }

    int WriteDurablyAndClose(int in_fd, const std::string& in_content, int in_failure) noexcept
    {
        int failure = in_failure;
        if (0 == failure)
        {
            failure = WriteWhole(in_fd, in_content);
        }
        if ((0 == failure) && (0 != fsync(in_fd)))
        {
            failure = errno;
        }
        if ((0 != close(in_fd)) && (0 == failure))
        {
            failure = errno;
        }
        return failure;
    }
}
