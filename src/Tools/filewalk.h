// A file's path walked one component at a time from descriptors, so that what is judged is what
// is then read, written, made or removed.
//
// A path checked by name and then used by name is looked up twice: an account that owns a folder
// on the way can swap a symbolic link in between (at the file, or at a folder further up), and the
// write then lands wherever the link points, into a file the check never saw. The walk opens each
// component with O_PATH | O_NOFOLLOW relative to the folder before it, reads each symbolic link it
// meets from its own descriptor (noting the link and its owner, for a caller's rule on whose links
// may be followed where) and goes on along the link's target, as the system would, up to the
// system's own bound. A link of /proc at the end of the path (/dev/fd/<n>: a pipe or file a process
// holds open) names no path: the system follows it, to the object the process holds. What it hands back holds the descriptor of the file's folder and, when
// something is at the name, the descriptor of that very file: every later step works relative to
// them (openat, linkat, renameat, unlinkat on the folder; the write on the file's own descriptor),
// so a link swapped in after the walk is never followed, and a folder moved or replaced after it
// does not redirect anything.
//
// Nothing is opened for reading or writing, and nothing is made: a FIFO, a device or a dangling
// link at the end stays untouched. Any thread; the descriptors are close-on-exec and closed with
// the object.
#ifndef DROVO_TOOLS_FILEWALK_H
#define DROVO_TOOLS_FILEWALK_H

#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace Drovo::Support
{
    // A symbolic link met on the way, and the account that owns it.
    struct FileWalkLink
    {
        std::string m_link; // its path, free of links
        uid_t m_owner = 0;
    };

    class WalkedFile
    {
    public:
        WalkedFile() = default;
        ~WalkedFile();
        WalkedFile(WalkedFile&& io_other) noexcept;
        WalkedFile& operator=(WalkedFile&& io_other) noexcept;
        WalkedFile(const WalkedFile&) = delete;
        WalkedFile& operator=(const WalkedFile&) = delete;

        // The path's folder as reached (O_PATH | O_DIRECTORY), -1 before a walk succeeded.
        int Folder() const { return m_folder; }
        // The file's name in that folder.
        const std::string& Name() const { return m_name; }
        // The file's path free of links, for messages and for what is kept beside it by name.
        const std::string& Path() const { return m_path; }
        // The folder's path free of links.
        std::string FolderPath() const;
        // What stands at the name (O_PATH | O_NOFOLLOW: a regular file, or anything else the caller
        // then refuses), -1 when nothing does.
        int Leaf() const { return m_leaf; }
        bool Exists() const { return m_leaf >= 0; }
        // fstat of the leaf, or of the folder when nothing is at the name.
        const struct stat& Info() const { return m_info; }
        // Every symbolic link followed, in order.
        const std::vector<FileWalkLink>& Links() const { return m_links; }

        // The leaf's path through this process's descriptor table ("/proc/self/fd/<n>"), or of the
        // folder when nothing is at the name: for the calls that take only a path (the system's
        // access judgement, extended attributes), which then reach the very inode walked. Empty where
        // /proc is not mounted.
        std::string DescriptorPath() const;

        // Takes what now stands at the name in the walked folder in place of the leaf (a file made
        // there since the walk): 0, ENOENT when nothing does, or the errno.
        int LookAgain();

    private:
        friend int WalkFilePath(const std::string& in_path, WalkedFile& out_file);
        void Reset() noexcept;

        int m_folder = -1;
        int m_leaf = -1;
        std::string m_name;
        std::string m_path;
        struct stat m_info{};
        std::vector<FileWalkLink> m_links;
    };

    // Walks in_path as above into out_file: 0, or ENOENT (a folder on the way is missing: a missing
    // file at the end is no failure), ENOTDIR, ELOOP past the bound of links, EACCES where a folder
    // cannot be searched, or what the system said. A path ending in "/", ".", or ".." names a folder,
    // not a file: EISDIR.
    int WalkFilePath(const std::string& in_path, WalkedFile& out_file);

    // Opens the walked file for in_flags (O_RDONLY or O_RDWR; O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and
    // O_CLOEXEC are added, never O_CREAT or O_TRUNC) and proves it the very file walked: 0 with the
    // descriptor (blocking again), ENOENT when nothing is at the name, EINVAL for what is not a
    // regular file, ESTALE when the name now holds another file than the one walked (the caller
    // refuses or walks again), or the errno.
    int OpenWalkedFile(const WalkedFile& in_file, int in_flags, int& out_fd);

    // mkstemp's file made in the folder in_folder: "<in_stem>XXXXXX" with the six letters chosen,
    // O_EXCL, 0600, close-on-exec, never through a link. The descriptor with out_name its name in the
    // folder, or -1 with errno.
    int MakeTemporaryFileAt(int in_folder, const std::string& in_stem, std::string& out_name);

    // Whether two stat results name the same file.
    bool SameWalkedFile(const struct stat& in_a, const struct stat& in_b);

    // Whether in_file was walked to the folder in_folder (a descriptor), and to the same name: for a
    // walk made again under a turn taken on an earlier one.
    bool IsWalkedInFolder(const WalkedFile& in_file, int in_folder, const std::string& in_path);
}

#endif
