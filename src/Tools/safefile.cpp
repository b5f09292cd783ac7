#include "Tools/safefile.h"

#include "Support/ProcessLocks.h"

#include <fcntl.h>
#include <pthread.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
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

        std::string ModeText(mode_t in_mode)
        {
            char text[8];
            std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(in_mode & 07777));
            return text;
        }

        // getpwuid_r and getgrgid_r with a buffer that grows as they ask: thread-safe, unlike
        // getpwuid, and whole however long the member list of a group is.
        template <typename Entry, typename Lookup>
        bool LookUpEntry(Lookup in_lookup, Entry& out_entry, std::vector<char>& io_buffer)
        {
            io_buffer.resize(1024);
            for (;;)
            {
                Entry* found = nullptr;
                const int error = in_lookup(&out_entry, io_buffer.data(), io_buffer.size(), &found);
                if ((ERANGE == error) && (io_buffer.size() < (1u << 24)))
                {
                    io_buffer.resize(io_buffer.size() * 2);
                    continue;
                }
                return (0 == error) && (nullptr != found);
            }
        }

        bool SystemUser(uid_t in_uid, std::string& out_name, gid_t& out_group)
        {
            passwd entry{};
            std::vector<char> buffer;
            if (!LookUpEntry(
                    [in_uid](passwd* out, char* in_buffer, std::size_t in_size, passwd** out_found)
                    { return getpwuid_r(in_uid, out, in_buffer, in_size, out_found); },
                    entry, buffer))
            {
                return false;
            }
            out_name = entry.pw_name;
            out_group = entry.pw_gid;
            return true;
        }

        bool SystemGroup(gid_t in_gid, std::string& out_name, std::vector<std::string>& out_members)
        {
            group entry{};
            std::vector<char> buffer;
            if (!LookUpEntry(
                    [in_gid](group* out, char* in_buffer, std::size_t in_size, group** out_found)
                    { return getgrgid_r(in_gid, out, in_buffer, in_size, out_found); },
                    entry, buffer))
            {
                return false;
            }
            out_name = entry.gr_name;
            out_members.clear();
            for (char** member = entry.gr_mem; (nullptr != member) && (nullptr != *member); ++member)
            {
                out_members.emplace_back(*member);
            }
            return true;
        }

        // stat of what the links lead to, into io_opening.m_info; false (io_opening failed) when
        // nothing is there or it is neither a regular file nor, when in_pipeToo, a FIFO.
        bool LookThroughLinks(const char* in_path, SafeFileOpening& io_opening, bool in_pipeToo)
        {
            if (0 != stat(in_path, &io_opening.m_info))
            {
                const int error = errno;
                struct stat link{};
                if (((ENOENT == error) || (ELOOP == error)) && (0 == lstat(in_path, &link)) && S_ISLNK(link.st_mode))
                {
                    io_opening.m_info = link;
                    io_opening = Failed(std::move(io_opening), error, SafeFileRefusal::BrokenLink);
                    return false;
                }
                io_opening = Failed(std::move(io_opening), error, SafeFileRefusal::None);
                return false;
            }
            if (!S_ISREG(io_opening.m_info.st_mode) && !(in_pipeToo && S_ISFIFO(io_opening.m_info.st_mode)))
            {
                io_opening = Failed(std::move(io_opening), EINVAL, SafeFileRefusal::NotRegular);
                return false;
            }
            return true;
        }

        // The descriptor fd of a file just opened without blocking, judged from itself: a regular
        // file of an accepted owner (and, for a file that configures, one no other account may
        // write), then made blocking. What it refuses keeps the descriptor in the opening, which
        // Failed closes.
        SafeFileOpening JudgeOpened(SafeFileOpening&& io_opening, int in_fd, SafeFileOwner in_owner,
                                    bool in_othersMustNotWrite)
        {
            io_opening.m_fd = in_fd;
            if (0 != fstat(in_fd, &io_opening.m_info))
            {
                return Failed(std::move(io_opening), errno, SafeFileRefusal::None);
            }
            if (!S_ISREG(io_opening.m_info.st_mode))
            {
                return Failed(std::move(io_opening), EINVAL, SafeFileRefusal::NotRegular);
            }
            if (!OwnerAccepted(io_opening.m_info.st_uid, in_owner))
            {
                return Failed(std::move(io_opening), EPERM, SafeFileRefusal::OtherOwner);
            }
            if (in_othersMustNotWrite && !AnotherAccountMayWrite(io_opening.m_info).empty())
            {
                return Failed(std::move(io_opening), EPERM, SafeFileRefusal::OthersWrite);
            }
            const int status = fcntl(in_fd, F_GETFL);
            if ((-1 == status) || (-1 == fcntl(in_fd, F_SETFL, status & ~O_NONBLOCK)))
            {
                return Failed(std::move(io_opening), errno, SafeFileRefusal::None);
            }
            return std::move(io_opening);
        }

        // The rule of a file read for a credential, on what stands at its end: a regular file or a
        // FIFO (a secrets helper's), the user's or root's (the machine's bundle), that no other
        // account may write. The user's own file or root's, read by others or not, is fine.
        SafeFileRefusal CredentialRefusal(const struct stat& in_info)
        {
            if (!S_ISREG(in_info.st_mode) && !S_ISFIFO(in_info.st_mode))
            {
                return SafeFileRefusal::NotRegular;
            }
            if (!OwnerAccepted(in_info.st_uid, SafeFileOwner::UserOrRoot))
            {
                return SafeFileRefusal::OtherOwner;
            }
            if (!AnotherAccountMayWrite(in_info).empty())
            {
                return SafeFileRefusal::OthersWrite;
            }
            return SafeFileRefusal::None;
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

    namespace
    {
        // Keys marked by SayOnceWhileMarked; never destroyed: a call may log while the exit
        // handlers run.
        std::set<std::string>& MarkedKeys()
        {
            static std::set<std::string>& s_marked = *new std::set<std::string>();
            return s_marked;
        }

        // How many keys are marked: a log's every line asks whether its key is, and is answered
        // without the lock while none is.
        std::atomic<std::size_t> s_markedCount{0};

        void SayLine(const std::string& in_line)
        {
            std::fputs(in_line.c_str(), stderr);
            std::fflush(stderr);
        }
    }

    bool SayOnceWhileMarked(const std::string& in_key, const std::string& in_line)
    {
        {
            const std::lock_guard lock(SaidPathsLock());
            if (!MarkedKeys().insert(in_key).second)
            {
                return false;
            }
            s_markedCount.fetch_add(1, std::memory_order_release);
        }
        SayLine(in_line);
        return true;
    }

    bool AnyKeyMarked() noexcept
    {
        return 0 != s_markedCount.load(std::memory_order_acquire);
    }

    bool SayAndUnmark(const std::string& in_key, const std::string& in_line)
    {
        {
            const std::lock_guard lock(SaidPathsLock());
            if (0 == MarkedKeys().erase(in_key))
            {
                return false;
            }
            s_markedCount.fetch_sub(1, std::memory_order_release);
        }
        SayLine(in_line);
        return true;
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
        SayLine(in_line);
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
        // Each round that ends without a file saw another writer make or move the name (processes
        // rotating one log take turns at it): a few rounds, not one more, before the name is given up.
        constexpr int CREATE_ROUNDS = 16;
        for (int attempt = 0; (-1 == fd) && (attempt < CREATE_ROUNDS); ++attempt)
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
        return JudgeOpened(std::move(opening), fd, in_owner, false);
    }

    const SafeFileAccounts& SafeFileAccounts::System()
    {
        static const SafeFileAccounts s_system{&SystemUser, &SystemGroup};
        return s_system;
    }

    std::string AnotherAccountMayWrite(const struct stat& in_info, const SafeFileAccounts& in_accounts)
    {
        if (0 != (in_info.st_mode & S_IWOTH))
        {
            return "every account may write it (mode " + ModeText(in_info.st_mode) +
                   "); let only its owner write it (chmod go-w)";
        }
        if ((0 == (in_info.st_mode & S_IWGRP)) || (static_cast<uid_t>(0) == in_info.st_uid))
        {
            return std::string();
        }
        std::string groupName;
        std::vector<std::string> members;
        const bool groupKnown = in_accounts.m_group && in_accounts.m_group(in_info.st_gid, groupName, members);
        std::string ownerName;
        gid_t ownerGroup = 0;
        const bool ownerKnown = in_accounts.m_user && in_accounts.m_user(in_info.st_uid, ownerName, ownerGroup);
        if (groupKnown && ownerKnown && (ownerGroup == in_info.st_gid) && (groupName == ownerName) &&
            std::all_of(members.begin(), members.end(),
                        [&ownerName](const std::string& in_member) { return in_member == ownerName; }))
        {
            return std::string();
        }
        const std::string named = groupKnown ? ("\"" + groupName + "\" (gid " + std::to_string(in_info.st_gid) + ")")
                                             : ("gid " + std::to_string(in_info.st_gid));
        return "the accounts of group " + named + " may write it (mode " + ModeText(in_info.st_mode) +
               "); let only its owner write it (chmod g-w)";
    }

    SafeFileOpening OpenSafeFileToRead(const char* in_path, SafeFileOwner in_owner) noexcept
    {
        SafeFileOpening opening;
        if ((nullptr == in_path) || ('\0' == in_path[0]))
        {
            return Failed(std::move(opening), ENOENT, SafeFileRefusal::None);
        }
        // Looked at before it is opened: opening a device has effects of its own (a tape rewinds, a
        // watchdog arms), and what follows the links is checked again on the descriptor.
        if (!LookThroughLinks(in_path, opening, false))
        {
            return opening;
        }
        int fd = -1;
        do
        {
            fd = open(in_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while ((-1 == fd) && (EINTR == errno));
        if (-1 == fd)
        {
            return Failed(std::move(opening), errno, SafeFileRefusal::None);
        }
        return JudgeOpened(std::move(opening), fd, in_owner, true);
    }

    CredentialFileFound FindCredentialFile(const char* in_path) noexcept
    {
        CredentialFileFound found;
        SafeFileOpening& opening = found.m_opening;
        if ((nullptr == in_path) || ('\0' == in_path[0]))
        {
            opening.m_error = ENOENT;
            return found;
        }
        const int walked = WalkFilePath(in_path, found.m_walked);
        if (0 != walked)
        {
            // More links than the system follows: a loop, as the system would say.
            opening.m_error = walked;
            opening.m_refusal = (ELOOP == walked) ? SafeFileRefusal::BrokenLink : SafeFileRefusal::None;
            return found;
        }
        for (const FileWalkLink& link : found.m_walked.Links())
        {
            if (!OwnerAccepted(link.m_owner, SafeFileOwner::UserOrRoot))
            {
                opening.m_error = EPERM;
                opening.m_refusal = SafeFileRefusal::OtherAccountsLink;
                opening.m_link = link.m_link;
                opening.m_linkOwner = link.m_owner;
                return found;
            }
        }
        if (!found.m_walked.Exists())
        {
            opening.m_error = ENOENT;
            opening.m_refusal = found.m_walked.Links().empty() ? SafeFileRefusal::None : SafeFileRefusal::BrokenLink;
            return found;
        }
        opening.m_info = found.m_walked.Info();
        opening.m_refusal = CredentialRefusal(opening.m_info);
        opening.m_error = (SafeFileRefusal::None == opening.m_refusal)         ? 0
                          : (SafeFileRefusal::NotRegular == opening.m_refusal) ? EINVAL
                                                                               : EPERM;
        return found;
    }

    BoundedFileRead ReadBoundedFile(const char* in_path, std::size_t in_maxBytes,
                                    std::chrono::milliseconds in_timeout) noexcept
    {
        return ReadFoundFile(FindCredentialFile(in_path), in_maxBytes, in_timeout);
    }

    BoundedFileRead ReadFoundFile(const CredentialFileFound& in_found, std::size_t in_maxBytes,
                                  std::chrono::milliseconds in_timeout) noexcept
    {
        BoundedFileRead result;
        SafeFileOpening& opening = result.m_opening;
        opening = in_found.m_opening;
        opening.m_fd = -1;
        if (!in_found.Accepted())
        {
            return result;
        }
        if (S_ISREG(opening.m_info.st_mode) && (static_cast<std::uint64_t>(opening.m_info.st_size) > in_maxBytes))
        {
            result.m_limit = BoundedReadLimit::Size;
            return result;
        }
        // The very file walked, through the walk's descriptor; where /proc is not there, by its name
        // in the walked folder, proved the same file below. Non-blocking: a FIFO opens at once
        // without a writer, and every wait below is bounded.
        const WalkedFile& walked = in_found.m_walked;
        const std::string self = walked.DescriptorPath();
        int fd = -1;
        do
        {
            fd = self.empty() ? openat(walked.Folder(), walked.Name().c_str(),
                                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW)
                              : open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while ((-1 == fd) && (EINTR == errno));
        if (-1 == fd)
        {
            opening = Failed(std::move(opening), errno, SafeFileRefusal::None);
            return result;
        }
        opening.m_fd = fd;
        if (0 != fstat(fd, &opening.m_info))
        {
            opening = Failed(std::move(opening), errno, SafeFileRefusal::None);
            return result;
        }
        if (!SameWalkedFile(opening.m_info, walked.Info()))
        {
            // Another file was put at the name since the walk.
            opening = Failed(std::move(opening), ESTALE, SafeFileRefusal::None);
            return result;
        }
        // Judged again on what is open: the mode or owner may have changed since the walk.
        if (const SafeFileRefusal refusal = CredentialRefusal(opening.m_info); SafeFileRefusal::None != refusal)
        {
            opening = Failed(std::move(opening), (SafeFileRefusal::NotRegular == refusal) ? EINVAL : EPERM, refusal);
            return result;
        }
        const bool bounded = (in_timeout.count() > 0);
        const auto deadline = std::chrono::steady_clock::now() + in_timeout;
        std::string content;
        char buffer[65536];
        for (;;)
        {
            int wait = -1;
            if (bounded)
            {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                {
                    result.m_limit = BoundedReadLimit::Time;
                    break;
                }
                wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
            }
            // A FIFO whose writer has not come yet is not readable (nor hung up): the wait holds
            // until one writes, or closes without writing.
            pollfd ready{fd, POLLIN, 0};
            const int polled = poll(&ready, 1, wait);
            if ((polled < 0) && (EINTR != errno))
            {
                opening.m_error = errno;
                break;
            }
            if (polled <= 0)
            {
                continue;
            }
            const std::size_t room = std::min(sizeof(buffer), in_maxBytes + 1 - content.size());
            const ssize_t count = read(fd, buffer, room);
            if (count < 0)
            {
                if ((EINTR == errno) || (EAGAIN == errno))
                {
                    continue;
                }
                opening.m_error = errno;
                break;
            }
            if (0 == count)
            {
                result.m_content = std::move(content);
                break;
            }
            content.append(buffer, static_cast<std::size_t>(count));
            if (content.size() > in_maxBytes)
            {
                result.m_limit = BoundedReadLimit::Size;
                break;
            }
        }
        close(fd);
        opening.m_fd = -1;
        return result;
    }

    std::string SecondsText(std::chrono::milliseconds in_time)
    {
        char seconds[32];
        std::snprintf(seconds, sizeof(seconds), (0 == in_time.count() % 1000) ? "%.0f" : "%.3f",
                      static_cast<double>(in_time.count()) / 1000.0);
        return seconds;
    }

    std::string BoundedReadFailureText(const BoundedFileRead& in_read, std::size_t in_maxBytes,
                                       std::chrono::milliseconds in_timeout)
    {
        switch (in_read.m_limit)
        {
            case BoundedReadLimit::Time:
                return "it did not end within " + SecondsText(in_timeout) +
                       " seconds (the connection's Timeout): a pipe that no one writes, or that is never closed";
            case BoundedReadLimit::Size:
                return "it is longer than " + std::to_string(in_maxBytes) +
                       " bytes, more than any such file holds";
            case BoundedReadLimit::None:
                break;
        }
        return SafeFileFailureText(in_read.m_opening);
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
            case SafeFileRefusal::BrokenLink:
                return (ELOOP == in_opening.m_error) ? "its symbolic links go round in a loop"
                                                     : "it is a symbolic link to nothing";
            case SafeFileRefusal::OthersWrite:
                return AnotherAccountMayWrite(in_opening.m_info);
            case SafeFileRefusal::SeveralLinks:
                return "it has " + std::to_string(in_opening.m_info.st_nlink) +
                       " names (hard links), and another account may read what is written under another one";
            case SafeFileRefusal::OtherAccountsLink:
                return "it is reached through the symbolic link " + in_opening.m_link +
                       ", which belongs to another account (uid " + std::to_string(in_opening.m_linkOwner) +
                       "), not to this user (uid " + std::to_string(geteuid()) + ") or root";
            case SafeFileRefusal::None:
                break;
        }
        char buffer[256];
        // The GNU strerror_r returns its text, which need not be the buffer.
        const std::string text = strerror_r(in_opening.m_error, buffer, sizeof(buffer));
        // Refused for the process's descriptors, not for the file: the limit is named.
        return IsOpenFilesLimit(in_opening.m_error) ? text + ": " + DescribeOpenFilesLimit(in_opening.m_error) : text;
    }

    bool IsOpenFilesLimit(int in_error) noexcept
    {
        return (EMFILE == in_error) || (ENFILE == in_error);
    }

    std::string DescribeOpenFilesLimit(int in_error) noexcept
    {
        try
        {
            if (ENFILE == in_error)
            {
                return "the system has reached its limit on open files (fs.file-max)";
            }
            rlimit files{};
            if ((0 != getrlimit(RLIMIT_NOFILE, &files)) || (RLIM_INFINITY == files.rlim_cur))
            {
                return "this process has reached its limit on open files (RLIMIT_NOFILE, ulimit -n)";
            }
            return "this process has reached its limit on open files (RLIMIT_NOFILE, ulimit -n, is " +
                   std::to_string(files.rlim_cur) + ")";
        }
        catch (...)
        {
            return std::string();
        }
    }

    namespace
    {
        int ReadSystemFileSizeLimit(rlimit* out_limit) noexcept
        {
            return getrlimit(RLIMIT_FSIZE, out_limit);
        }

        std::int64_t CoarseNanoseconds() noexcept
        {
            // The coarse clock is read without entering the kernel.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
            return (static_cast<std::int64_t>(now.tv_sec) * 1000000000) + now.tv_nsec;
        }

        std::atomic<FileSizeLimitReader> s_limitReader{&ReadSystemFileSizeLimit};
        std::atomic<CoarseClockReader> s_coarseClock{&CoarseNanoseconds};

        // The last reading of the limit in one word, so that no thread sees the time of one
        // reading with the answer of another: the coarse time of the reading shifted left by one,
        // the lowest bit set when there was no limit; 0 when there is none to trust (never read,
        // or in a child of fork, whose first write reads afresh).
        std::atomic<std::uint64_t> s_limitReading{0};

        void ForgetFileSizeLimitReading() noexcept
        {
            s_limitReading.store(0, std::memory_order_relaxed);
        }

        // Whether the handler that forgets the reading in a child of fork is in place: a reading
        // is kept only once it is. No lock and no guard of a static: a child forked while another
        // thread registers must not wait for that thread, which it does not have; such a child
        // reads the limit at every write.
        enum class ChildHandler : int
        {
            Missing,
            Registering,
            InPlace,
        };
        std::atomic<ChildHandler> s_childHandler{ChildHandler::Missing};

        bool ChildHandlerInPlace() noexcept
        {
            ChildHandler state = s_childHandler.load(std::memory_order_acquire);
            if ((ChildHandler::Missing == state) &&
                s_childHandler.compare_exchange_strong(state, ChildHandler::Registering, std::memory_order_acq_rel))
            {
                state = (0 == pthread_atfork(nullptr, nullptr, &ForgetFileSizeLimitReading)) ? ChildHandler::InPlace
                                                                                             : ChildHandler::Registering;
                s_childHandler.store(state, std::memory_order_release);
            }
            return ChildHandler::InPlace == state;
        }

        // Whether the process has no file size limit, as read at most once per
        // FILE_SIZE_LIMIT_READING_WINDOW (a log line at the higher levels is written on every call,
        // and one getrlimit per line cost a fifth of the rows read at LogLevel 6 on a virtual
        // machine). A limit set since the reading may be missed within the window: README.md says
        // what then happens.
        bool WithoutFileSizeLimit() noexcept
        {
            const bool keeps = ChildHandlerInPlace();
            const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(s_coarseClock.load()(), 0));
            const std::uint64_t reading = s_limitReading.load(std::memory_order_relaxed);
            const std::uint64_t readAt = reading >> 1;
            const auto window = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(FILE_SIZE_LIMIT_READING_WINDOW).count());
            if (keeps && (0 != reading) && (now >= readAt) && (now - readAt < window))
            {
                return 0 != (reading & 1);
            }
            rlimit limit{};
            const bool unlimited = (0 == s_limitReader.load()(&limit)) && (RLIM_INFINITY == limit.rlim_cur);
            if (keeps)
            {
                // A time of 0 with a limit reads as no reading: it is read afresh next time.
                s_limitReading.store((now << 1) | (unlimited ? 1 : 0), std::memory_order_relaxed);
            }
            return unlimited;
        }
    }

    void SetFileSizeLimitSeams(FileSizeLimitReader in_reader, CoarseClockReader in_clock) noexcept
    {
        s_limitReader.store((nullptr != in_reader) ? in_reader : &ReadSystemFileSizeLimit);
        s_coarseClock.store((nullptr != in_clock) ? in_clock : &CoarseNanoseconds);
        ForgetFileSizeLimitReading();
    }

    FileSizeSignalHold::FileSizeSignalHold() noexcept
    {
        const int error = errno;
        // Without a file size limit no write raises the signal: that case costs no system call,
        // not four changes of the mask.
        m_holding = !WithoutFileSizeLimit();
        if (!m_holding)
        {
            errno = error;
            return;
        }
        sigemptyset(&m_only);
        sigaddset(&m_only, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &m_only, &m_before);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = (0 == sigpending(&pending)) && (1 == sigismember(&pending, SIGXFSZ));
        errno = error;
    }

    FileSizeSignalHold::~FileSizeSignalHold()
    {
        if (!m_holding)
        {
            return;
        }
        const int error = errno;
        sigset_t pending;
        sigemptyset(&pending);
        if (!m_wasPending && (0 == sigpending(&pending)) && (1 == sigismember(&pending, SIGXFSZ)))
        {
            const timespec none = {0, 0};
            while ((-1 == sigtimedwait(&m_only, nullptr, &none)) && (EINTR == errno))
            {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
        errno = error;
    }

    int WriteWhole(int in_fd, const char* in_data, std::size_t in_size, std::size_t& out_written) noexcept
    {
        const FileSizeSignalHold hold;
        out_written = 0;
        while (out_written < in_size)
        {
            const ssize_t count = write(in_fd, in_data + out_written, in_size - out_written);
            if (count < 0)
            {
                if (EINTR == errno)
                {
                    continue;
                }
                return errno;
            }
            if (0 == count)
            {
                return EIO;
            }
            out_written += static_cast<std::size_t>(count);
        }
        return 0;
    }

    int WriteWhole(int in_fd, const std::string& in_content) noexcept
    {
        std::size_t written = 0;
        return WriteWhole(in_fd, in_content.data(), in_content.size(), written);
    }

    namespace
    {
        int StreamDescriptor(void* in_cookie)
        {
            return static_cast<int>(reinterpret_cast<std::intptr_t>(in_cookie));
        }

        ssize_t ReadFileStream(void* in_cookie, char* out_bytes, size_t in_size)
        {
            ssize_t count = -1;
            do
            {
                count = read(StreamDescriptor(in_cookie), out_bytes, in_size);
            } while ((count < 0) && (EINTR == errno));
            return count;
        }

        ssize_t WriteFileStream(void* in_cookie, const char* in_bytes, size_t in_size)
        {
            std::size_t written = 0;
            const int error = WriteWhole(StreamDescriptor(in_cookie), in_bytes, in_size, written);
            if ((0 != error) && (0 == written))
            {
                errno = error;
                return -1;
            }
            return static_cast<ssize_t>(written);
        }

        int SeekFileStream(void* in_cookie, off64_t* io_offset, int in_whence)
        {
            const off64_t at = lseek64(StreamDescriptor(in_cookie), *io_offset, in_whence);
            if (at < 0)
            {
                return -1;
            }
            *io_offset = at;
            return 0;
        }

        int CloseFileStream(void* in_cookie)
        {
            return close(StreamDescriptor(in_cookie));
        }
    }

    std::FILE* OpenFileStream(int in_fd, const char* in_mode) noexcept
    {
        cookie_io_functions_t functions = {};
        functions.read = ReadFileStream;
        functions.write = WriteFileStream;
        functions.seek = SeekFileStream;
        functions.close = CloseFileStream;
        return fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(in_fd)), in_mode, functions);
    }

    int ReadToEnd(int in_fd, std::string& out_content)
    {
        out_content.clear();
        // A regular file's size reserved at once: grown by doubling, a text of tens of MB would be
        // held twice over while it moves.
        struct stat info = {};
        if ((0 == fstat(in_fd, &info)) && S_ISREG(info.st_mode) && (info.st_size > 0))
        {
            out_content.reserve(static_cast<std::size_t>(info.st_size));
        }
        char buffer[8192];
        for (off_t at = 0;;)
        {
            const ssize_t count = pread(in_fd, buffer, sizeof(buffer), at);
            if (count < 0)
            {
                if (EINTR == errno)
                {
                    continue;
                }
                return errno;
            }
            if (0 == count)
            {
                return 0;
            }
            out_content.append(buffer, static_cast<std::size_t>(count));
            at += count;
        }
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
