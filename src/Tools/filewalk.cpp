/*
 * Resolves a path part by part into two descriptors, the file's folder and whatever stands at the
 * name, following symbolic links itself so that later steps need not resolve the path again.
 * WalkFilePath fills a WalkedFile, which owns both descriptors along with the link-free path, the
 * stat result and the links met. OpenWalkedFile then turns that result into a readable or writable
 * descriptor and checks that the name still leads to the same inode. LookAgain,
 * MakeTemporaryFileAt and IsWalkedInFolder work relative to a folder descriptor, so they need a
 * walk, or a folder opened by the caller, first. Failures come back as errno values, except from
 * MakeTemporaryFileAt, which returns -1 and leaves errno set.
 */
#include "Tools/filewalk.h"

#include "Tools/filereplace.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <utility>

namespace Drovo::Support
{
    namespace
    {
        // With O_PATH, O_NOFOLLOW does not fail on a symbolic link but yields a descriptor of the
        // link itself, which the walk needs to stat and read it.
        constexpr int WALK_OPEN_FLAGS = O_PATH | O_NOFOLLOW | O_CLOEXEC;

        // Splits at slashes and drops empty parts, so "/a//b/" gives "a" and "b". Leading and
        // final slashes leave no trace in the result, so callers test the text itself for them.
        std::deque<std::string> PathParts(const std::string& in_path)
        {
            std::deque<std::string> parts;
            for (std::size_t start = 0; start <= in_path.size();)
            {
                // find gives npos when no slash is left; the size in its place makes the last part
                // end at the end of the text, and start then passes the size, which ends the loop.
                const std::size_t slash = std::min(in_path.find('/', start), in_path.size());
                if (slash > start)
                {
                    parts.push_back(in_path.substr(start, slash - start));
                }
                start = slash + 1;
            }
            return parts;
        }

        // Repeats an open that a signal interrupted. On any other failure errno is still that of
        // openat, and the callers read it straight away.
        int OpenAt(int in_folder, const char* in_name, int in_flags, mode_t in_mode = 0)
        {
            int fd = -1;
            do
            {
                fd = ::openat(in_folder, in_name, in_flags, in_mode);
            } while ((fd < 0) && (EINTR == errno));
            return fd;
        }

        // Whether the folder in_folder is of the process file system, whose links (/proc/<pid>/fd/<n>)
        // name what they lead to in words of their own.
        bool IsProcessFileSystem(int in_folder)
        {
            struct statfs system = {};
            return (0 == ::fstatfs(in_folder, &system)) && (PROC_SUPER_MAGIC == system.f_type);
        }

        // A descriptor that closes itself, for the folders passed on the way.
        class Held
        {
        public:
            // -1 means nothing is held, so a failed open can be passed in directly and tested with
            // Get().
            explicit Held(int in_fd = -1) : m_fd(in_fd) {}
            ~Held()
            {
                if (m_fd >= 0)
                {
                    ::close(m_fd);
                }
            }
            Held(const Held&) = delete;
            Held& operator=(const Held&) = delete;

            int Get() const { return m_fd; }
            // Closes what was held before and takes ownership of in_fd.
            void Reset(int in_fd)
            {
                if (m_fd >= 0)
                {
                    ::close(m_fd);
                }
                m_fd = in_fd;
            }
            // Gives the descriptor up without closing it; the caller, or the WalkedFile it is
            // stored in, must close it from then on.
            int Release() { return std::exchange(m_fd, -1); }

        private:
            int m_fd;
        };
    }

    WalkedFile::~WalkedFile()
    {
        Reset();
    }

    // The source is left with -1 for both descriptors, so its destructor does not close what this
    // object now owns.
    WalkedFile::WalkedFile(WalkedFile&& io_other) noexcept
        : m_folder(std::exchange(io_other.m_folder, -1)), m_leaf(std::exchange(io_other.m_leaf, -1)),
          m_name(std::move(io_other.m_name)), m_path(std::move(io_other.m_path)), m_info(io_other.m_info),
          m_links(std::move(io_other.m_links))
    {
    }

    WalkedFile& WalkedFile::operator=(WalkedFile&& io_other) noexcept
    {
        // Moving an object onto itself would otherwise close its descriptors in Reset() before
        // they could be taken.
        if (this != &io_other)
        {
            Reset();
            m_folder = std::exchange(io_other.m_folder, -1);
            m_leaf = std::exchange(io_other.m_leaf, -1);
            m_name = std::move(io_other.m_name);
            m_path = std::move(io_other.m_path);
            m_info = io_other.m_info;
            m_links = std::move(io_other.m_links);
        }
        return *this;
    }

    // Returns the object to its state before a walk. The descriptors are set to -1 after closing,
    // so a second call, or the destructor after it, closes nothing twice.
    void WalkedFile::Reset() noexcept
    {
        if (m_leaf >= 0)
        {
            ::close(m_leaf);
        }
        if (m_folder >= 0)
        {
            ::close(m_folder);
        }
        m_leaf = -1;
        m_folder = -1;
        m_name.clear();
        m_path.clear();
        m_info = {};
        m_links.clear();
    }

    std::string WalkedFile::FolderPath() const
    {
        return FolderOfFile(m_path);
    }

    std::string WalkedFile::DescriptorPath() const
    {
        const int fd = (m_leaf >= 0) ? m_leaf : m_folder;
        // Without a usable /proc the empty answer tells OpenWalkedFile to open by name in the
        // folder instead.
        if ((fd < 0) || (0 != ::access("/proc/self/fd", X_OK)))
        {
            return std::string();
        }
        return "/proc/self/fd/" + std::to_string(fd);
    }

    // The new leaf is opened and examined before the old one is closed, so a failure leaves the
    // earlier leaf and its stat result in place. A symbolic link at the name is taken as the leaf
    // itself, not followed.
    int WalkedFile::LookAgain()
    {
        if (m_folder < 0)
        {
            return EBADF;
        }
        const int fd = OpenAt(m_folder, m_name.c_str(), WALK_OPEN_FLAGS);
        if (fd < 0)
        {
            return errno;
        }
        struct stat info = {};
        if (0 != ::fstat(fd, &info))
        {
            // Saved first, because close may change errno.
            const int failure = errno;
            ::close(fd);
            return failure;
        }
        if (m_leaf >= 0)
        {
            ::close(m_leaf);
        }
        m_leaf = fd;
        m_info = info;
        return 0;
    }

    // Keeps the folder descriptor and the text in reached in step while pending holds the parts
    // still to go. For "/a/l" with l a link to "../b/f": "a" moves to "/a", l puts "..", "b", "f"
    // into pending, ".." returns to the root, "b" moves to "/b", and "f" becomes the leaf with the
    // path "/b/f".
    int WalkFilePath(const std::string& in_path, WalkedFile& out_file)
    {
        // Every failing return leaves out_file empty. in_path must not refer to out_file's own
        // path, which is cleared here before in_path is read.
        out_file.Reset();
        if (in_path.empty())
        {
            return ENOENT;
        }
        std::deque<std::string> pending = PathParts(in_path);
        // "/" has no parts at all; the other cases name a folder whatever stands there, so they
        // are refused before anything is opened.
        if (pending.empty() || ('/' == in_path.back()) || ("." == pending.back()) || (".." == pending.back()))
        {
            return EISDIR;
        }
        // Free of links and without the final "/"; empty for the root.
        std::string reached;
        Held folder;
        if ('/' == in_path.front())
        {
            folder.Reset(OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        else
        {
            std::string here(PATH_MAX, '\0');
            if (nullptr == ::getcwd(here.data(), here.size()))
            {
                return errno;
            }
            // Assigning from c_str() stops at the first null and so drops the unused rest of the
            // buffer.
            reached = here.c_str();
            if ("/" == reached)
            {
                // The root is kept as empty text so that reached + "/" + part gives "/etc" and not
                // "//etc".
                reached.clear();
            }
            folder.Reset(OpenAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        if (folder.Get() < 0)
        {
            return errno;
        }
        // Counts over the whole walk, not per part, so two links that point at each other end in
        // ELOOP instead of looping for ever.
        int followed = 0;
        std::vector<FileWalkLink> links;
        while (!pending.empty())
        {
            const std::string part = pending.front();
            pending.pop_front();
            // True when nothing follows this part for now; if the part is a link, its target's
            // parts are queued and the last of those takes the role.
            const bool last = pending.empty();
            if ("." == part)
            {
                continue;
            }
            if (".." == part)
            {
                // The folder's own parent, as the kernel keeps it: never a name looked up again.
                const int parent = OpenAt(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (parent < 0)
                {
                    return errno;
                }
                folder.Reset(parent);
                // "/a/b" becomes "/a". At the root reached is empty, rfind finds nothing and the
                // erase removes nothing, which fits the root being its own parent.
                reached.erase(std::min(reached.rfind('/'), reached.size()));
                continue;
            }
            Held here(OpenAt(folder.Get(), part.c_str(), WALK_OPEN_FLAGS));
            if (here.Get() < 0)
            {
                const int failure = errno;
                if ((ENOENT == failure) && last)
                {
                    // Nothing at the name: the file to be made, in this folder.
                    struct stat info = {};
                    if (0 != ::fstat(folder.Get(), &info))
                    {
                        return errno;
                    }
                    out_file.m_info = info;
                    out_file.m_name = part;
                    out_file.m_path = reached + "/" + part;
                    // m_leaf stays -1 from the Reset above, which is how Exists() tells a file
                    // still to be made from one that is there.
                    out_file.m_folder = folder.Release();
                    out_file.m_links = std::move(links);
                    return 0;
                }
                return failure;
            }
            struct stat info = {};
            if (0 != ::fstat(here.Get(), &info))
            {
                // The value is read before here and folder are destroyed, so closing them cannot
                // change what is returned.
                return errno;
            }
            if (S_ISLNK(info.st_mode))
            {
                // Exactly FILE_REPLACE_MOST_LINKS links may be followed; the next one fails.
                if (++followed > FILE_REPLACE_MOST_LINKS)
                {
                    return ELOOP;
                }
                // Only the last part is treated this way; a link of /proc earlier in the path is
                // read as text like any other link.
                if (last && IsProcessFileSystem(folder.Get()))
                {
                    // /proc/<pid>/fd/<n> (/dev/fd/<n>, /dev/stdin: a process substitution's pipe, a
                    // file the process holds open) reads "pipe:[4026]" or a removed file's former
                    // name, which no walk can follow: the system follows it to the very object the
                    // process holds. Looked up a second time, but only the process itself changes
                    // what such a link leads to, and its account is the link's owner noted here.
                    Held object(OpenAt(folder.Get(), part.c_str(), O_PATH | O_CLOEXEC));
                    // Opened without O_NOFOLLOW, so this describes the object behind the link,
                    // while info still describes the link and supplies its owner.
                    struct stat held = {};
                    if ((object.Get() < 0) || (0 != ::fstat(object.Get(), &held)))
                    {
                        return errno;
                    }
                    links.push_back({reached + "/" + part, info.st_uid});
                    out_file.m_info = held;
                    out_file.m_name = part;
                    out_file.m_path = reached + "/" + part;
                    out_file.m_leaf = object.Release();
                    out_file.m_folder = folder.Release();
                    out_file.m_links = std::move(links);
                    return 0;
                }
                // Read from the link's own descriptor: the very link whose owner is noted.
                std::string target(PATH_MAX, '\0');
                // An empty name makes readlinkat read the link that the descriptor itself stands
                // for.
                const ssize_t length = ::readlinkat(here.Get(), "", target.data(), target.size());
                // An empty target is refused here, which also keeps the back() and front() calls
                // below valid.
                if (length <= 0)
                {
                    return (length < 0) ? errno : ENOENT;
                }
                // readlinkat writes no terminating null, so the returned length alone marks the
                // end.
                target.resize(static_cast<std::size_t>(length));
                links.push_back({reached + "/" + part, info.st_uid});
                const std::deque<std::string> parts = PathParts(target);
                // The same rule as for in_path: a final link to "dir/" names a folder. For a link
                // earlier on the way such a target is fine, since more parts follow.
                if (last && (parts.empty() || ('/' == target.back()) || ("." == parts.back()) ||
                             (".." == parts.back())))
                {
                    return EISDIR;
                }
                // The target's parts go before what was left: for "l/f" with l leading to "x/y",
                // pending becomes "x", "y", "f".
                pending.insert(pending.begin(), parts.begin(), parts.end());
                // An absolute target starts again at the root. A relative one goes on from folder,
                // which still is the folder holding the link.
                if ('/' == target.front())
                {
                    const int root = OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                    if (root < 0)
                    {
                        return errno;
                    }
                    folder.Reset(root);
                    reached.clear();
                }
                continue;
            }
            // Whatever is not a link is accepted as the leaf, even a folder or a device;
            // OpenWalkedFile later refuses all but regular files.
            if (last)
            {
                out_file.m_info = info;
                out_file.m_name = part;
                out_file.m_path = reached + "/" + part;
                out_file.m_leaf = here.Release();
                out_file.m_folder = folder.Release();
                out_file.m_links = std::move(links);
                return 0;
            }
            if (!S_ISDIR(info.st_mode))
            {
                return ENOTDIR;
            }
            // The part's descriptor becomes the new folder and the previous folder is closed;
            // reached must grow in the same step.
            folder.Reset(here.Release());
            reached += "/" + part;
        }
        return EISDIR;
    }

    // Draws six random letters for each try and lets O_EXCL decide whether the name is free, so
    // there is no separate check that could go stale.
    int MakeTemporaryFileAt(int in_folder, const std::string& in_stem, std::string& out_name)
    {
        static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            std::string name = in_stem;
            unsigned char random[6] = {};
            if (0 != ::getentropy(random, sizeof(random)))
            {
                return -1;
            }
            for (const unsigned char byte : random)
            {
                // sizeof counts the terminating null, so one is taken off: the index runs from 0
                // to 61 over the 62 letters.
                name += LETTERS[byte % (sizeof(LETTERS) - 1)];
            }
            const int fd = OpenAt(in_folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
            {
                out_name = std::move(name);
                return fd;
            }
            // Only a name already taken is worth another draw; any other error would come again,
            // and errno is left for the caller.
            if (EEXIST != errno)
            {
                return -1;
            }
        }
        errno = EEXIST;
        return -1;
    }

    // An inode number is unique only within its device, so both must match. An open descriptor on
    // one of the files keeps its number from being given to another file meanwhile.
    bool SameWalkedFile(const struct stat& in_a, const struct stat& in_b)
    {
        return (in_a.st_dev == in_b.st_dev) && (in_a.st_ino == in_b.st_ino);
    }

    // in_path is compared with the link-free path, so it must come from an earlier walk's Path().
    // The folder is compared by inode as well, since the same path may lead to another folder by
    // now.
    bool IsWalkedInFolder(const WalkedFile& in_file, int in_folder, const std::string& in_path)
    {
        struct stat walked = {};
        struct stat other = {};
        return (in_file.Folder() >= 0) && (in_folder >= 0) && (in_file.Path() == in_path) &&
               (0 == ::fstat(in_file.Folder(), &walked)) && (0 == ::fstat(in_folder, &other)) &&
               SameWalkedFile(walked, other);
    }

    int OpenWalkedFile(const WalkedFile& in_file, int in_flags, int& out_fd)
    {
        out_fd = -1;
        if (!in_file.Exists())
        {
            return ENOENT;
        }
        // Judged from the walk's stat result, before any open. A link can stand here after
        // LookAgain, which does not follow one.
        if (!S_ISREG(in_file.Info().st_mode))
        {
            return S_ISLNK(in_file.Info().st_mode) ? ELOOP : EINVAL;
        }
        const int flags = (in_flags & ~(O_CREAT | O_TRUNC | O_EXCL)) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        // Through the walked descriptor where /proc shows it: the very inode, never what has been put
        // at the name since (a FIFO or a device is then never opened at all).
        const std::string self = in_file.DescriptorPath();
        // The entry in /proc/self/fd is itself a link, so O_NOFOLLOW has to go there or the open
        // would fail with ELOOP.
        const int fd = self.empty() ? OpenAt(in_file.Folder(), in_file.Name().c_str(), flags)
                                    : OpenAt(AT_FDCWD, self.c_str(), flags & ~O_NOFOLLOW);
        if (fd < 0)
        {
            // ELOOP: a link put at the name since the walk; ENXIO: a FIFO or socket put there.
            const int failure = errno;
            return ((ELOOP == failure) || (ENXIO == failure)) ? ESTALE : failure;
        }
        // Still at its name, the name the caller renames over or writes under.
        struct stat info = {};
        struct stat named = {};
        // Two comparisons: the opened file against the walked one, then the name against the
        // opened file. If another file was renamed over the name since the walk, the open through
        // /proc still reaches the old inode and passes the first, but the name shows the new inode
        // and the result is ESTALE.
        if ((0 != ::fstat(fd, &info)) || !SameWalkedFile(info, in_file.Info()) ||
            (0 != ::fstatat(in_file.Folder(), in_file.Name().c_str(), &named, AT_SYMLINK_NOFOLLOW)) ||
            !SameWalkedFile(named, info))
        {
            ::close(fd);
            return ESTALE;
        }
        // O_NONBLOCK served only to keep the open from waiting; it is cleared even if the caller
        // had it in in_flags.
        const int status = ::fcntl(fd, F_GETFL);
        if (-1 != status)
        {
            ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
        }
        out_fd = fd;
        return 0;
    }
}
