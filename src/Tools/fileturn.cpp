#include "Tools/fileturn.h"

#include "Support/Step/StepUtilities.h"
#include "Tools/fileacl.h"
#include "Tools/filereplace.h"
#include "Tools/filewalk.h"
#include "Tools/safefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace Drovo::Support
{
    // Who may write the file the turn is for (a file not there yet: this account alone).
    struct TurnFileFacts
    {
        uid_t m_uid;
        gid_t m_gid;
        mode_t m_mode;
        std::vector<FileAclEntry> m_acl; // the file's access control list; empty where it has none
    };

    namespace
    {
        // The most entries a list read here holds: a longer one reads as none.
        constexpr std::size_t TURN_ACL_MOST_ENTRIES = 64;

        // The list of the file in_name in the folder in_folder, through the folder's descriptor where
        // /proc shows it (in_folderPath's name otherwise): never a link met at the name.
        std::vector<FileAclEntry> FileAcl(int in_folder, const std::string& in_folderPath, const std::string& in_name)
        {
            const std::string path = ((0 == access("/proc/self/fd", X_OK)) ? "/proc/self/fd/" + std::to_string(in_folder)
                                                                          : in_folderPath) +
                                     "/" + in_name;
            struct stat info = {};
            if ((0 != fstatat(in_folder, in_name.c_str(), &info, AT_SYMLINK_NOFOLLOW)) || !S_ISREG(info.st_mode))
            {
                return {};
            }
            return ParseFileAcl(ReadFileAclAttribute(path, TURN_ACL_MOST_ENTRIES));
        }

        std::vector<FileAclEntry> DescriptorAcl(int in_fd)
        {
            return ParseFileAcl(ReadFileAclAttribute(in_fd, TURN_ACL_MOST_ENTRIES));
        }

        // The named accounts (FILE_ACL_USER) or groups (FILE_ACL_GROUP) the list lets write, past its
        // mask.
        std::vector<std::uint32_t> AclWriters(const std::vector<FileAclEntry>& in_acl, std::uint16_t in_tag)
        {
            std::uint16_t mask = FILE_ACL_READ_WRITE;
            for (const FileAclEntry& entry : in_acl)
            {
                mask = (FILE_ACL_MASK == entry.m_tag) ? entry.m_rights : mask;
            }
            std::vector<std::uint32_t> writers;
            for (const FileAclEntry& entry : in_acl)
            {
                if ((in_tag == entry.m_tag) && (0 != (entry.m_rights & mask & FILE_ACL_WRITE)))
                {
                    writers.push_back(entry.m_id);
                }
            }
            return writers;
        }

        // A mode whose group class is what the list gives the file's group: with a list, the mode's
        // group bits are its mask, which the named accounts and groups share.
        mode_t WithListsGroupClass(mode_t in_mode, const std::vector<FileAclEntry>& in_acl)
        {
            for (const FileAclEntry& entry : in_acl)
            {
                if (FILE_ACL_GROUP_OBJ == entry.m_tag)
                {
                    return (in_mode & ~mode_t{0070}) | ((static_cast<mode_t>(entry.m_rights) & 07) << 3);
                }
            }
            return in_mode;
        }

        bool Among(const std::vector<std::uint32_t>& in_ids, std::uint32_t in_id)
        {
            return std::find(in_ids.begin(), in_ids.end(), in_id) != in_ids.end();
        }

        // What proves a lock file the driver's own: a line naming the very file it is written in,
        // which only a turn writes (a copy of it, or a file a user made at the lock's name, does not
        // name itself).
        std::string TurnMark(const struct stat& in_lock)
        {
            return "drovo file turn " + std::to_string(static_cast<unsigned long long>(in_lock.st_dev)) + ":" +
                   std::to_string(static_cast<unsigned long long>(in_lock.st_ino)) + "\n";
        }

        bool IsMarked(int in_fd)
        {
            struct stat info = {};
            if (0 != fstat(in_fd, &info))
            {
                return false;
            }
            const std::string mark = TurnMark(info);
            if (static_cast<off_t>(mark.size()) != info.st_size)
            {
                return false;
            }
            std::string read(mark.size(), '\0');
            return (static_cast<ssize_t>(read.size()) == pread(in_fd, read.data(), read.size(), 0)) && (read == mark);
        }

        // The mark written into a lock file this turn made, before anyone else can see it. A file
        // size limit below it (no application has one so small) leaves the file unmarked rather
        // than raise SIGXFSZ: a turn removes the file it made all the same, and only a kill then
        // leaves one no later turn may remove.
        void MarkLockFile(int in_fd)
        {
            struct stat info = {};
            struct rlimit limit = {};
            if (0 != fstat(in_fd, &info))
            {
                return;
            }
            const std::string mark = TurnMark(info);
            if ((0 == getrlimit(RLIMIT_FSIZE, &limit)) && (RLIM_INFINITY != limit.rlim_cur) &&
                (limit.rlim_cur < static_cast<rlim_t>(mark.size())))
            {
                return;
            }
            static_cast<void>(pwrite(in_fd, mark.data(), mark.size(), 0));
        }


        // For each class that may write the file, read and write; nothing for the others.
        mode_t LockModeFor(const TurnFileFacts& in_file)
        {
            mode_t mode = 0;
            mode |= (0 != (in_file.m_mode & S_IWUSR)) ? mode_t{0600} : mode_t{0};
            mode |= (0 != (in_file.m_mode & S_IWGRP)) ? mode_t{0060} : mode_t{0};
            mode |= (0 != (in_file.m_mode & S_IWOTH)) ? mode_t{0006} : mode_t{0};
            return (0 == mode) ? mode_t{0600} : mode;
        }

        // Whether every class a lock file found there lets open it may write the file.
        bool NoMoreOpenThanFile(const struct stat& in_lock, const TurnFileFacts& in_file)
        {
            const mode_t allowed = LockModeFor(in_file);
            const bool groupOk = (0 == (in_lock.st_mode & 0070)) ||
                                 ((in_lock.st_gid == in_file.m_gid) && (0 == (in_lock.st_mode & 0070 & ~allowed)));
            return groupOk && (0 == (in_lock.st_mode & 0007 & ~allowed));
        }

        // Whether a lock file found there can have been made only by a turn of the file's writers:
        // one of this account, root or the file's owner, or, for a file its group may write, one
        // of a member of that group (another administrator of a shared odbc.ini) that has the
        // file's group and opens to no one but the file's writers. Such a member may write the
        // file anyway; a lock anyone else made, or that others may open, is refused.
        bool LockAccepted(const struct stat& in_lock, const TurnFileFacts& in_file)
        {
            if ((in_lock.st_uid == geteuid()) || (0 == in_lock.st_uid) || (in_lock.st_uid == in_file.m_uid) ||
                Among(AclWriters(in_file.m_acl, FILE_ACL_USER), in_lock.st_uid))
            {
                return true;
            }
            return (0 != (in_file.m_mode & S_IWGRP)) && (in_lock.st_gid == in_file.m_gid) &&
                   (0 == (in_lock.st_mode & 07777 & ~LockModeFor(in_file)));
        }

        // Whether the named accounts and groups a lock file's own list lets open it all may write
        // the file.
        bool LockAclWithinWriters(const std::vector<FileAclEntry>& in_lockAcl, const TurnFileFacts& in_file)
        {
            const std::vector<std::uint32_t> users = AclWriters(in_file.m_acl, FILE_ACL_USER);
            const std::vector<std::uint32_t> groups = AclWriters(in_file.m_acl, FILE_ACL_GROUP);
            for (const FileAclEntry& entry : in_lockAcl)
            {
                const bool opens = 0 != (entry.m_rights & FILE_ACL_READ_WRITE);
                const bool ownerWrites = (entry.m_id == in_file.m_uid) && (0 != (in_file.m_mode & S_IWUSR));
                const bool groupWrites = (entry.m_id == in_file.m_gid) && (0 != (in_file.m_mode & S_IWGRP));
                if (opens && (((FILE_ACL_USER == entry.m_tag) && !ownerWrites && !Among(users, entry.m_id)) ||
                              ((FILE_ACL_GROUP == entry.m_tag) && !groupWrites && !Among(groups, entry.m_id))))
                {
                    return false;
                }
            }
            return true;
        }

        // A lock file's list where its file has one: each account and group the file's list lets
        // write may open it, and the file's owner too where another writer made it, so that the
        // writers by the list wait for each other's turns as the file's group does.
        void GiveLockAcl(int in_fd, const TurnFileFacts& in_file)
        {
            if (AclWriters(in_file.m_acl, FILE_ACL_USER).empty() && AclWriters(in_file.m_acl, FILE_ACL_GROUP).empty())
            {
                return;
            }
            struct stat lock = {};
            if (0 != fstat(in_fd, &lock))
            {
                return;
            }
            std::vector<FileAclEntry> entries;
            entries.push_back({FILE_ACL_USER_OBJ, FILE_ACL_READ_WRITE, FILE_ACL_NO_ID});
            std::vector<std::uint32_t> users = AclWriters(in_file.m_acl, FILE_ACL_USER);
            if (0 != (in_file.m_mode & S_IWUSR))
            {
                users.push_back(in_file.m_uid);
            }
            std::sort(users.begin(), users.end());
            users.erase(std::unique(users.begin(), users.end()), users.end());
            for (const std::uint32_t user : users)
            {
                if (user != lock.st_uid)
                {
                    entries.push_back({FILE_ACL_USER, FILE_ACL_READ_WRITE, user});
                }
            }
            const bool groupWrites = (lock.st_gid == in_file.m_gid) && (0 != (lock.st_mode & S_IWGRP));
            entries.push_back(
                {FILE_ACL_GROUP_OBJ, groupWrites ? FILE_ACL_READ_WRITE : std::uint16_t{0}, FILE_ACL_NO_ID});
            std::vector<std::uint32_t> groups = AclWriters(in_file.m_acl, FILE_ACL_GROUP);
            std::sort(groups.begin(), groups.end());
            groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
            for (const std::uint32_t group : groups)
            {
                entries.push_back({FILE_ACL_GROUP, FILE_ACL_READ_WRITE, group});
            }
            entries.push_back({FILE_ACL_MASK, FILE_ACL_READ_WRITE, FILE_ACL_NO_ID});
            const std::uint16_t othersRights =
                (0 != (in_file.m_mode & S_IWOTH)) ? FILE_ACL_READ_WRITE : std::uint16_t{0};
            entries.push_back({FILE_ACL_OTHER, othersRights, FILE_ACL_NO_ID});
            const std::string bytes = FileAclAttribute(entries);
            // A file system that keeps no lists keeps none on the file either.
            static_cast<void>(fsetxattr(in_fd, FILE_ACL_ATTRIBUTE, bytes.data(), bytes.size(), 0));
        }

        // The lock a user's own program takes on the lock file (flock odbc.ini.lock) is a lock of
        // another kind, which the one above does not see: it is taken too. Where the file system
        // has no such locks, the one above stands alone.
        bool TryWholeFileFlock(int in_fd)
        {
            return (0 == flock(in_fd, LOCK_EX | LOCK_NB)) || ((EWOULDBLOCK != errno) && (EINTR != errno));
        }

        // A write lock on the whole file without waiting: 0, EAGAIN while another holds a lock on
        // it (out_holder then names the process when the system tells), EBUSY while another
        // holds a flock on it (a lock file's only: the file itself is not the user's lock), or an
        // errno.
        int TryWriteLock(int in_fd, pid_t& out_holder, bool in_lockFile = true)
        {
            struct flock whole = {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            if (0 == fcntl(in_fd, F_OFD_SETLK, &whole))
            {
                if (!in_lockFile || TryWholeFileFlock(in_fd))
                {
                    return 0;
                }
                whole.l_type = F_UNLCK;
                static_cast<void>(fcntl(in_fd, F_OFD_SETLK, &whole));
                out_holder = 0;
                return EBUSY;
            }
            if ((EAGAIN != errno) && (EACCES != errno))
            {
                return errno;
            }
            struct flock held = {};
            held.l_type = F_WRLCK;
            held.l_whence = SEEK_SET;
            // A lock of a process (F_SETLK) names its process; an open file description lock -1.
            out_holder = ((0 == fcntl(in_fd, F_OFD_GETLK, &held)) && (F_UNLCK != held.l_type) && (held.l_pid > 0))
                             ? held.l_pid
                             : 0;
            return EAGAIN;
        }

        // A read lock on the whole file without waiting: had only while no write lock is held.
        bool TryReadLock(int in_fd)
        {
            struct flock whole = {};
            whole.l_type = F_RDLCK;
            whole.l_whence = SEEK_SET;
            return 0 == fcntl(in_fd, F_OFD_SETLK, &whole);
        }

        bool SameFile(const struct stat& in_a, const struct stat& in_b)
        {
            return (in_a.st_dev == in_b.st_dev) && (in_a.st_ino == in_b.st_ino);
        }

        // Whether the descriptor's file is still the one at in_name in the folder in_folder.
        bool StillNamed(int in_fd, int in_folder, const std::string& in_name)
        {
            struct stat open = {};
            struct stat named = {};
            return (0 == fstat(in_fd, &open)) &&
                   (0 == fstatat(in_folder, in_name.c_str(), &named, AT_SYMLINK_NOFOLLOW)) && SameFile(open, named);
        }

        std::string NameInFolder(const std::string& in_path)
        {
            const std::size_t slash = in_path.rfind('/');
            return (std::string::npos == slash) ? in_path : in_path.substr(slash + 1);
        }

        // A lock file's owner, group and mode as LockModeFor says; a group this account cannot
        // give loses the group's rights.
        void GiveLockRights(int in_fd, const TurnFileFacts& in_file)
        {
            mode_t mode = LockModeFor(in_file);
            if (0 == geteuid())
            {
                static_cast<void>(fchown(in_fd, in_file.m_uid, in_file.m_gid));
            }
            else if ((0 != (mode & 0070)) && (in_file.m_gid != getegid()) && (0 != fchown(in_fd, static_cast<uid_t>(-1), in_file.m_gid)))
            {
                mode &= ~mode_t{0070};
            }
            static_cast<void>(fchmod(in_fd, mode));
            GiveLockAcl(in_fd, in_file);
        }

        // Why what lies at the lock's name is not used, as the driver words a refused file.
        std::string RefusedLockText(const std::string& in_file, const std::string& in_lock, const struct stat& in_info,
                                    SafeFileRefusal in_refusal)
        {
            SafeFileOpening refused;
            refused.m_info = in_info;
            refused.m_refusal = in_refusal;
            return "the turn to change " + in_file + " cannot be taken: its lock " + in_lock + " is refused, as " +
                   SafeFileFailureText(refused);
        }

        constexpr int LOCK_OPEN_FLAGS = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

        // The inode flags of chattr (linux/fs.h, which clashes with sys/mount.h where a unit holds
        // both): the ioctl that reads them, and the marks no account removes a file under.
        constexpr unsigned long READ_INODE_FLAGS = _IOR('f', 1, long);
        constexpr unsigned IMMUTABLE_MARK = 0x00000010;
        constexpr unsigned APPEND_ONLY_MARK = 0x00000020;

        // The inode flags (chattr) of what lies at in_name in the folder, a regular file or a folder
        // (nothing else is opened: a device or FIFO could answer an open); 0 where they cannot be read.
        unsigned LockEntryFlags(int in_folder, const std::string& in_name, const struct stat& in_info)
        {
            if (!S_ISREG(in_info.st_mode) && !S_ISDIR(in_info.st_mode))
            {
                return 0;
            }
            const int fd = openat(in_folder, in_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
            {
                return 0;
            }
            int flags = 0;
            if (0 != ioctl(fd, READ_INODE_FLAGS, &flags))
            {
                flags = 0;
            }
            close(fd);
            return static_cast<unsigned>(flags);
        }

        // What the person can do about what lies at the lock's name (in_name in the folder; in_info:
        // its status, a link's own) that no turn can use: remove it, where this account may, else
        // who may, with a command that removes that kind of thing: a folder goes with what it holds
        // (rm alone leaves a folder), and a file or folder marked immutable or append-only, which no
        // account removes, not even root, goes once root has cleared the mark. In a folder with the
        // sticky bit (a group's shared folder, 3775) only the file's owner, the folder's owner and
        // root remove a file, whatever else the folder lets this account do; elsewhere whoever may
        // write the folder.
        std::string LockRemovalText(int in_folder, const std::string& in_name, const std::string& in_lock,
                                    const struct stat& in_info)
        {
            const std::string remove = (S_ISDIR(in_info.st_mode) ? "rm -r " : "rm ") + in_lock;
            const std::string what = S_ISDIR(in_info.st_mode) ? "remove it with what it holds (" : "remove it (";
            const unsigned flags = LockEntryFlags(in_folder, in_name, in_info);
            if (0 != (flags & (IMMUTABLE_MARK | APPEND_ONLY_MARK)))
            {
                const bool immutable = 0 != (flags & IMMUTABLE_MARK);
                return std::string("it is marked ") + (immutable ? "immutable" : "append-only") +
                       ", which keeps every account, root too, from removing it: root clears the mark and removes it (chattr -" +
                       (immutable ? "i" : "a") + " " + in_lock + " && " + remove + ")";
            }
            struct stat folder = {};
            if (0 != fstat(in_folder, &folder))
            {
                return what + remove + ")";
            }
            const uid_t self = geteuid();
            const bool sticky = 0 != (folder.st_mode & S_ISVTX);
            const bool writes = 0 == faccessat(in_folder, ".", W_OK | X_OK, AT_EACCESS);
            if (writes && (!sticky || (0 == self) || (folder.st_uid == self) || (in_info.st_uid == self)))
            {
                return what + remove + ")";
            }
            std::string who = AccountText(in_info.st_uid);
            if (sticky && (folder.st_uid != in_info.st_uid) && (0 != folder.st_uid))
            {
                who += ", the folder's owner (" + AccountText(folder.st_uid) + ")";
            }
            return std::string("this account cannot remove it (") +
                   (writes ? "its folder has the sticky bit, which leaves a file to its owner"
                           : "it cannot write its folder") +
                   "): " + who + " or root can (" + remove + ")";
        }
    }

    FileTurn::FileTurn(const std::string& in_path, std::chrono::milliseconds in_bound)
    {
        WalkedFile walked;
        if (const int failure = WalkFilePath(in_path, walked); 0 != failure)
        {
            m_file = in_path;
            m_lock = in_path + ".lock";
            Fail(failure, drovo_strerror(failure) + ": " + in_path + " cannot be followed to a file, so its turn cannot be taken");
            return;
        }
        Take(walked, in_bound);
    }

    FileTurn::FileTurn(const WalkedFile& in_file, std::chrono::milliseconds in_bound)
    {
        Take(in_file, in_bound);
    }

    void FileTurn::Take(const WalkedFile& in_file, std::chrono::milliseconds in_bound)
    {
        m_file = in_file.Path();
        m_lockFile = m_file + ".lock";
        m_lock = m_lockFile;
        m_fileName = in_file.Name();
        m_lockName = NameInFolder(m_lockFile);
        // The walked folder, held for the turn's life: every name below is looked up in it.
        m_folder = (in_file.Folder() < 0) ? -1 : fcntl(in_file.Folder(), F_DUPFD_CLOEXEC, 0);
        if (m_folder < 0)
        {
            const int failure = (in_file.Folder() < 0) ? EBADF : errno;
            Fail(failure, drovo_strerror(failure) + ": the folder of " + m_file + " cannot be held, so its turn cannot be taken");
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + in_bound;
        std::chrono::milliseconds pause{1};
        // First the lock file's turn, then, where some writer of the file cannot make a lock file
        // and so takes its turn on the file itself, the file's too.
        bool lockFileHeld = false;
        for (;;)
        {
            const Attempt attempt = lockFileHeld ? TryFileItselfToo() : TryOnce();
            if (Attempt::Failed == attempt)
            {
                Release();
                return;
            }
            if (Attempt::Held == attempt)
            {
                if (lockFileHeld || m_onFileItself || !SomeWriterLacksTheFolder())
                {
                    return;
                }
                lockFileHeld = true;
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
            {
                break;
            }
            if (Attempt::Busy == attempt)
            {
                // Polled: a lock has no wait with a bound. The pause grows to a twentieth of a second.
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
                pause = std::min(pause * 2, std::chrono::milliseconds{50});
            }
        }
        Release();
        std::string holder = "another process";
        if (0 != m_holder)
        {
            holder = "process " + std::to_string(m_holder);
        }
        std::string why = m_flockHeld ? " is held by another process (a flock on it)" : (" is held by " + holder);
        if (m_tooOpen)
        {
            // An older lock file, one left from before the file's rights were narrowed, or the
            // user's own that flock(1) made with the umask's mode: narrowed to the file's writers,
            // it is the same lock (a user's command holding it keeps its turn), and no account
            // that cannot write the file can hold it again. Removed, the next change would make a
            // new one beside a command still running.
            char mode[8];
            std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(m_narrowedMode));
            why += std::string("; it can be opened by accounts that cannot write the file: narrow it (chmod ") + mode +
                   " " + m_lockFile + ")";
        }
        Fail(ETIMEDOUT, "the turn to change " + m_file + " was not had within " + SecondsText(in_bound) +
                            " seconds: its lock " + m_lock + why);
    }

    FileTurn::~FileTurn()
    {
        Release();
        if (m_folder >= 0)
        {
            close(m_folder);
        }
    }

    void FileTurn::Release() noexcept
    {
        if (m_fileItself >= 0)
        {
            close(m_fileItself);
            m_fileItself = -1;
        }
        if (m_descriptor < 0)
        {
            return;
        }
        if (!m_onFileItself)
        {
            // Removed while still locked: a waiter that gets this lock then finds the name gone.
            RemoveLockFile();
            m_madeLockFile = false;
        }
        close(m_descriptor);
        m_descriptor = -1;
    }

    void FileTurn::RemoveLockFile() const noexcept
    {
        // Only a lock file a turn made: one this turn made, or one whose mark a turn wrote (a killed
        // turn's); a file of the user's at the name (the one its own flock uses) stays. While this
        // turn holds the lock on what the name names, no other turn can put another file there (a
        // turn links its new file only where the name is free, and exchanges a file only while no
        // one holds its write lock), so the name checked is the name removed; removed in one step,
        // nothing is left aside for a kill to strand.
        if ((m_madeLockFile || IsMarked(m_descriptor)) && StillNamed(m_descriptor, m_folder, m_lockName))
        {
            unlinkat(m_folder, m_lockName.c_str(), 0);
        }
    }

    bool FileTurn::SomeWriterLacksTheFolder() const
    {
        struct stat file = {};
        struct stat folder = {};
        if ((0 != fstatat(m_folder, m_fileName.c_str(), &file, AT_SYMLINK_NOFOLLOW)) || (0 != fstat(m_folder, &folder)))
        {
            return false;
        }
        const auto grants = [&folder](mode_t in_write, mode_t in_search)
        {
            return (in_write | in_search) == (folder.st_mode & (in_write | in_search));
        };
        const bool othersMakeFiles = grants(S_IWOTH, S_IXOTH);
        const bool ownerMakesFiles = (0 == file.st_uid) || othersMakeFiles ||
                                     ((folder.st_uid == file.st_uid) && grants(S_IWUSR, S_IXUSR)) ||
                                     ((folder.st_gid == file.st_gid) && grants(S_IWGRP, S_IXGRP));
        const bool groupMakesFiles = othersMakeFiles || ((folder.st_gid == file.st_gid) && grants(S_IWGRP, S_IXGRP));
        return ((0 != (file.st_mode & S_IWUSR)) && !ownerMakesFiles) ||
               ((0 != (file.st_mode & S_IWGRP)) && !groupMakesFiles) ||
               ((0 != (file.st_mode & S_IWOTH)) && !othersMakeFiles);
    }

    FileTurn::Attempt FileTurn::TryFileItselfToo()
    {
        const int fd = openat(m_folder, m_fileName.c_str(), LOCK_OPEN_FLAGS);
        if (fd < 0)
        {
            // A file this account cannot open for writing is not changed under this turn anyway.
            return Attempt::Held;
        }
        pid_t holder = 0;
        const int locked = TryWriteLock(fd, holder, false);
        if (0 == locked)
        {
            m_fileItself = fd;
            m_holder = 0;
            return Attempt::Held;
        }
        close(fd);
        if (EAGAIN == locked)
        {
            m_holder = holder;
            m_lock = m_file;
            return Attempt::Busy;
        }
        return Attempt::Held;
    }

    std::string FileTurn::PlantedRemovalText() const
    {
        struct stat there = {};
        return (0 == fstatat(m_folder, m_lockName.c_str(), &there, AT_SYMLINK_NOFOLLOW))
                   ? ": " + LockRemovalText(m_folder, m_lockName, m_lock, there)
                   : std::string();
    }

    FileTurn::Attempt FileTurn::Fail(int in_error, std::string in_text)
    {
        m_error = in_error;
        m_failure = std::move(in_text);
        return Attempt::Failed;
    }

    FileTurn::Attempt FileTurn::TryOnce()
    {
        m_error = 0;
        m_tooOpen = false;
        m_flockHeld = false;
        m_lock = m_lockFile;
        struct stat fileInfo = {};
        TurnFileFacts file{geteuid(), getegid(), 0600, {}};
        if (0 == fstatat(m_folder, m_fileName.c_str(), &fileInfo, AT_SYMLINK_NOFOLLOW))
        {
            file = {fileInfo.st_uid, fileInfo.st_gid, fileInfo.st_mode, FileAcl(m_folder, FolderOfFile(m_file), m_fileName)};
            file.m_mode = WithListsGroupClass(file.m_mode, file.m_acl);
        }
        else if (ENOENT != errno)
        {
            const int failure = errno;
            return Fail(failure, drovo_strerror(failure) + ": " + m_file + " cannot be examined, so its turn cannot be taken");
        }
        const int fd = openat(m_folder, m_lockName.c_str(), LOCK_OPEN_FLAGS);
        if ((fd < 0) && (ENOENT == errno))
        {
            return MakeLockFile(file);
        }
        if (fd < 0)
        {
            const int failure = errno;
            switch (failure)
            {
                case ENOENT:
                    return Attempt::Again;
                case EACCES:
                {
                    // A lock file no turn of this file's writers can have made fails at once. So does
                    // a writer's this account may not open: a turn gives its lock file to every
                    // writer of the file, so this one was made otherwise (by hand, or by a turn
                    // before the file's rights changed), and waiting would not end it. Its holder
                    // may have removed it since the opening was refused: the turn is then at
                    // whatever is there now.
                    StepUtilities::RecordStep(FILE_TURN_STEP_LOOKED);
                    struct stat there = {};
                    if (0 != fstatat(m_folder, m_lockName.c_str(), &there, AT_SYMLINK_NOFOLLOW))
                    {
                        return (ENOENT == errno) ? Attempt::Again
                                                 : Fail(EACCES, "the turn to change " + m_file + " cannot be taken: its lock " +
                                                                    m_lock + " cannot be opened by this account (" +
                                                                    drovo_strerror(EACCES) + ")");
                    }
                    if (S_ISREG(there.st_mode) && !LockAccepted(there, file))
                    {
                        return Fail(EPERM, RefusedLockText(m_file, m_lock, there, SafeFileRefusal::OtherOwner) +
                                               "; it is no lock of a turn of the file's writers: " +
                                               LockRemovalText(m_folder, m_lockName, m_lock, there));
                    }
                    char mode[8];
                    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(there.st_mode & 07777));
                    return Fail(EACCES, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                            " (of account " + std::to_string(there.st_uid) + ", mode " + mode +
                                            ") cannot be opened by this account; if no change of the file is under way, " +
                                            LockRemovalText(m_folder, m_lockName, m_lock, there));
                }
                case ELOOP:
                    return Fail(ELOOP, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                           " is a symbolic link, which is not followed" + PlantedRemovalText());
                case EISDIR:
                    return Fail(EINVAL, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                            " is a folder, not a regular file" + PlantedRemovalText());
                case ENXIO:
                    return Fail(EINVAL, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                            " is not a regular file" + PlantedRemovalText());
                case EPERM:
                    // A file marked immutable or append-only opens for reading alone.
                    return Fail(EPERM, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                           " cannot be opened (" + drovo_strerror(failure) + ")" + PlantedRemovalText());
                default:
                    return Fail(failure, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                             " cannot be opened (" + drovo_strerror(failure) + ")");
            }
        }
        struct stat lockInfo = {};
        if (0 != fstat(fd, &lockInfo))
        {
            const int failure = errno;
            close(fd);
            return Fail(failure, drovo_strerror(failure) + ": the lock " + m_lock + " cannot be examined");
        }
        const bool marked = IsMarked(fd);
        if (!S_ISREG(lockInfo.st_mode) || !LockAccepted(lockInfo, file))
        {
            close(fd);
            return Fail(S_ISREG(lockInfo.st_mode) ? EPERM : EINVAL,
                        RefusedLockText(m_file, m_lock, lockInfo,
                                        S_ISREG(lockInfo.st_mode) ? SafeFileRefusal::OtherOwner : SafeFileRefusal::NotRegular) +
                            "; it is no lock of a turn of the file's writers: " +
                            LockRemovalText(m_folder, m_lockName, m_lock, lockInfo));
        }
        pid_t holder = 0;
        int locked = TryWriteLock(fd, holder);
        if ((0 != locked) && (EAGAIN != locked) && (EBUSY != locked))
        {
            close(fd);
            return Fail(locked, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                    " cannot be locked (" + drovo_strerror(locked) + ")");
        }
        // Wider than the file's writers (an older driver's, or one made before the file's rights
        // were narrowed): a holder of its write lock is waited for as any other, since it may be a
        // turn of a writer; once had, no one else holds it, and a turn's own is gone at the turn's
        // end.
        const std::vector<FileAclEntry> lockAcl = DescriptorAcl(fd);
        struct stat lockClasses = lockInfo;
        lockClasses.st_mode = WithListsGroupClass(lockInfo.st_mode, lockAcl);
        m_tooOpen = !NoMoreOpenThanFile(lockClasses, file) || !LockAclWithinWriters(lockAcl, file);
        m_narrowedMode = lockInfo.st_mode & LockModeFor(file);
        if (0 != locked)
        {
            StepUtilities::RecordStep(FILE_TURN_STEP_LOOKED);
        }
        if (m_tooOpen && (EAGAIN == locked) && TryReadLock(fd))
        {
            // A read lock had where the write lock was refused: either only readers hold it, or its
            // holder let go between the two looks. While this read lock stands no one can take the
            // write lock, so asking for it once more tells the two apart: had, no one held it and it
            // is this turn's as any free lock is (if it is still named).
            locked = TryWriteLock(fd, holder);
            if ((EAGAIN == locked) && !StillNamed(fd, m_folder, m_lockName))
            {
                // Removed by its holder, only readers of the old file left: the turn is at whatever
                // is there now.
                close(fd);
                return Attempt::Again;
            }
            if (EAGAIN == locked)
            {
                m_holder = holder;
                // Only readers hold it (an account that may only read it), and a turn holds a write
                // lock: no turn holds it, and none can take it while this read lock stands. Since
                // any account may have it open, a new one takes the place of a turn's own; a file
                // of someone else's is not the driver's to replace, and no wait would end.
                const Attempt taken =
                    marked ? TakeOverTooOpen(lockInfo, file)
                           : Fail(EACCES, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                              ", which the driver did not make, can be opened by accounts that cannot "
                                              "write the file, and " +
                                              ((0 != holder) ? ("process " + std::to_string(holder)) : std::string("another process")) +
                                              " holds a read lock on it: if no one takes turns with it, " +
                                              LockRemovalText(m_folder, m_lockName, m_lock, lockInfo));
                close(fd);
                return taken;
            }
        }
        if (0 != locked)
        {
            m_holder = holder;
            m_flockHeld = EBUSY == locked;
            close(fd);
            return Attempt::Busy;
        }
        if (!StillNamed(fd, m_folder, m_lockName))
        {
            // Its holder removed it before letting it go: the turn is at whatever is there now.
            close(fd);
            return Attempt::Again;
        }
        if (m_tooOpen && marked)
        {
            // No other account opens it from now on (where it is this account's to narrow); a
            // file of the user's keeps the rights the user gave it.
            static_cast<void>(fchmod(fd, lockInfo.st_mode & LockModeFor(file)));
        }
        m_descriptor = fd;
        m_holder = 0;
        return Attempt::Held;
    }

    FileTurn::Attempt FileTurn::MakeLockFile(const TurnFileFacts& in_file)
    {
        const TurnFileFacts& file = in_file;
        // Made unnamed (or under a name of its own where the file system has no unnamed files),
        // given its owner, group and mode and locked, and only then linked at the lock's name: a
        // writer of the file that opens it finds it with its rights and held, never a file of this
        // account alone, which it would refuse.
        const std::string folder = FolderOfFile(m_lockFile);
        std::string staged;
        int fd = openat(m_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if ((fd < 0) && ((EOPNOTSUPP == errno) || (EISDIR == errno) || (EINVAL == errno)))
        {
            fd = MakeTemporaryFileAt(m_folder, m_lockName + ".", staged);
        }
        if (fd < 0)
        {
            const int failure = errno;
            if ((EACCES == failure) || (EPERM == failure))
            {
                return TryFileItself();
            }
            return Fail(failure, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                     " cannot be made in " + folder + " (" + drovo_strerror(failure) + ")");
        }
        GiveLockRights(fd, file);
        MarkLockFile(fd);
        pid_t ignored = 0;
        int failure = TryWriteLock(fd, ignored);
        if ((0 == failure) && staged.empty())
        {
            const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
            if (0 != linkat(AT_FDCWD, unnamed.c_str(), m_folder, m_lockName.c_str(), AT_SYMLINK_FOLLOW))
            {
                failure = errno;
            }
            if ((0 != failure) && (EEXIST != failure))
            {
                // No /proc to link an unnamed file through: a named one, as on other file systems.
                close(fd);
                fd = MakeTemporaryFileAt(m_folder, m_lockName + ".", staged);
                if (fd < 0)
                {
                    const int stagedFailure = errno;
                    return Fail(stagedFailure, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                                   " cannot be made in " + folder + " (" + drovo_strerror(stagedFailure) + ")");
                }
                GiveLockRights(fd, file);
                MarkLockFile(fd);
                failure = TryWriteLock(fd, ignored);
            }
        }
        if ((0 == failure) && !staged.empty())
        {
            failure = (0 == linkat(m_folder, staged.c_str(), m_folder, m_lockName.c_str(), 0)) ? 0 : errno;
        }
        if (!staged.empty())
        {
            unlinkat(m_folder, staged.c_str(), 0);
        }
        if (0 == failure)
        {
            m_descriptor = fd;
            m_madeLockFile = true;
            m_holder = 0;
            return Attempt::Held;
        }
        close(fd);
        if (EEXIST == failure)
        {
            // Another turn made one first: the turn is at that one.
            return Attempt::Again;
        }
        return Fail(failure, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                 " cannot be made (" + drovo_strerror(failure) + ")");
    }

    FileTurn::Attempt FileTurn::TakeOverTooOpen(const struct stat& in_old, const TurnFileFacts& in_file)
    {
        const TurnFileFacts& file = in_file;
        std::string fresh;
        const int fd = MakeTemporaryFileAt(m_folder, m_lockName + ".", fresh);
        if (fd < 0)
        {
            const int failure = errno;
            return Fail(failure, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                     " can be opened by accounts that cannot write the file, and a new one cannot be "
                                     "made beside it (" + drovo_strerror(failure) + ")");
        }
        GiveLockRights(fd, file);
        MarkLockFile(fd);
        pid_t ignored = 0;
        // The new file is this turn's alone until it is in place, so its lock is had at once. The
        // exchange is checked afterwards: had another turn replaced the old file meanwhile, its
        // file goes back where it was.
        const bool freshLocked = 0 == TryWriteLock(fd, ignored);
        if (freshLocked)
        {
            StepUtilities::RecordStep(FILE_TURN_STEP_LOOKED);
        }
        if (!freshLocked || (0 != renameat2(m_folder, fresh.c_str(), m_folder, m_lockName.c_str(), RENAME_EXCHANGE)))
        {
            const int failure = errno;
            unlinkat(m_folder, fresh.c_str(), 0);
            close(fd);
            if (freshLocked && (ENOENT == failure))
            {
                // Removed meanwhile (its holder's turn ended, or a person removed it): the turn is at
                // whatever is there now.
                return Attempt::Again;
            }
            return Fail(failure, "the turn to change " + m_file + " cannot be taken: its lock " + m_lock +
                                     " can be opened by accounts that cannot write the file and " +
                                     ((0 != m_holder) ? ("process " + std::to_string(m_holder)) : std::string("another process")) +
                                     " holds it; it cannot be replaced (" + drovo_strerror(failure) + "): remove it");
        }
        struct stat swapped = {};
        if ((0 == fstatat(m_folder, fresh.c_str(), &swapped, AT_SYMLINK_NOFOLLOW)) && SameFile(swapped, in_old))
        {
            unlinkat(m_folder, fresh.c_str(), 0);
            m_descriptor = fd;
            m_madeLockFile = true;
            m_holder = 0;
            return Attempt::Held;
        }
        renameat2(m_folder, fresh.c_str(), m_folder, m_lockName.c_str(), RENAME_EXCHANGE);
        unlinkat(m_folder, fresh.c_str(), 0);
        close(fd);
        return Attempt::Again;
    }

    FileTurn::Attempt FileTurn::TryFileItself()
    {
        int fd = openat(m_folder, m_fileName.c_str(), LOCK_OPEN_FLAGS);
        if (fd < 0)
        {
            const int failure = errno;
            if (ENOENT == failure)
            {
                return Fail(EACCES, "the turn to change " + m_file + " cannot be taken: its folder " +
                                        FolderOfFile(m_file) + " cannot be written (" + drovo_strerror(EACCES) + ")");
            }
            return Fail(failure, "the turn to change " + m_file + " cannot be taken: its folder cannot take a lock "
                                 "file and the file itself cannot be opened (" + drovo_strerror(failure) + ")");
        }
        struct stat info = {};
        if ((0 != fstat(fd, &info)) || !S_ISREG(info.st_mode))
        {
            close(fd);
            return Fail(EINVAL, "the turn to change " + m_file + " cannot be taken: it is not a regular file");
        }
        pid_t holder = 0;
        const int locked = TryWriteLock(fd, holder, false);
        if (0 != locked)
        {
            close(fd);
            if (EAGAIN == locked)
            {
                m_holder = holder;
                m_lock = m_file;
                return Attempt::Busy;
            }
            return Fail(locked, "the turn to change " + m_file + " cannot be taken: it cannot be locked (" +
                                    drovo_strerror(locked) + ")");
        }
        m_lock = m_file;
        m_onFileItself = true;
        m_descriptor = fd;
        m_holder = 0;
        return Attempt::Held;
    }
}
