#include "Tools/filereplace.h"

#include "Support/Step/StepUtilities.h"
#include "Support/drovotools.h"
#include "Tools/fileacl.h"
#include "Tools/filewalk.h"
#include "Tools/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

namespace Drovo::Support
{
    namespace
    {
        // The file's content from its start into in_content, cut to its length, flushed. Content
        // shorter than the file is written padded with line ends up to the file's length, and only
        // then cut: a process killed between the write and the cut leaves the new text followed by
        // blank lines, which read as nothing, never by the old text's tail, whose lines a reader
        // would take as keys of the last entry. Content longer than the file first grows the file
        // with line ends (blank lines after the old text) to the content's length: from then on
        // every state a kill can leave is as long as both texts, the new text's first part followed
        // by the rest of the old one so padded (IsInPlaceMix), and a copy that can finish it holds
        // no more than twice the file's length (SettleInPlaceCopy). Written in chunks, a step after
        // each.
        int Overwrite(int in_fd, const std::string& in_content)
        {
            struct stat info = {};
            if (0 != fstat(in_fd, &info))
            {
                return errno;
            }
            std::size_t length = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
            if (in_content.size() > length)
            {
                if (static_cast<off_t>(length) != lseek(in_fd, static_cast<off_t>(length), SEEK_SET))
                {
                    return errno;
                }
                if (const int failure = WriteWhole(in_fd, std::string(in_content.size() - length, '\n')); 0 != failure)
                {
                    return failure;
                }
                length = in_content.size();
            }
            if (0 != lseek(in_fd, 0, SEEK_SET))
            {
                return errno;
            }
            const std::string padded = (in_content.size() < length)
                                           ? in_content + std::string(length - in_content.size(), '\n')
                                           : std::string();
            const std::string& written = padded.empty() ? in_content : padded;
            for (std::size_t at = 0; at < written.size();)
            {
                const std::size_t size = std::min(FILE_REPLACE_IN_PLACE_CHUNK, written.size() - at);
                std::size_t done = 0;
                if (const int failure = WriteWhole(in_fd, written.data() + at, size, done); 0 != failure)
                {
                    return failure;
                }
                at += size;
                StepUtilities::RecordStep(FILE_REPLACE_STEP_CHUNK);
            }
            StepUtilities::RecordStep(FILE_REPLACE_STEP_WRITTEN);
            if (0 != ftruncate(in_fd, static_cast<off_t>(in_content.size())))
            {
                return errno;
            }
            return (0 == fsync(in_fd)) ? 0 : errno;
        }

        // Content beyond the account's file size limit would be cut by the limit (EFBIG): a write in
        // place must not begin then.
        bool BeyondSizeLimit(std::size_t in_size)
        {
            struct rlimit limit = {};
            return (0 == getrlimit(RLIMIT_FSIZE, &limit)) && (RLIM_INFINITY != limit.rlim_cur) &&
                   (static_cast<rlim_t>(in_size) > limit.rlim_cur);
        }

        void FlushFolder(int in_folder)
        {
            const int folder = openat(in_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder >= 0)
            {
                // Some file systems cannot flush a folder (EINVAL); the rename is made all the same.
                static_cast<void>(fsync(folder));
                close(folder);
            }
        }

        bool IsFolderRefusal(int in_error)
        {
            return (EACCES == in_error) || (EPERM == in_error);
        }

        FileReplaceResult Failure(FileReplaceResult&& io_result, int in_error, std::string in_reason)
        {
            io_result.m_way = FileReplaceWay::None;
            io_result.m_error = in_error;
            io_result.m_reason = std::move(in_reason);
            return std::move(io_result);
        }

        std::string Unchanged(int in_error, const std::string& in_file)
        {
            return drovo_strerror(in_error) + "; " + in_file + " is unchanged";
        }

        // The names of a file's extended attributes (its ACL, its security label, user attributes):
        // 0, or the errno; none where the file system keeps none.
        int ListAttributes(int in_fd, std::vector<std::string>& out_names)
        {
            out_names.clear();
            for (;;)
            {
                const ssize_t size = flistxattr(in_fd, nullptr, 0);
                if (size < 0)
                {
                    return ((ENOTSUP == errno) || (EOPNOTSUPP == errno)) ? 0 : errno;
                }
                std::string list(static_cast<std::size_t>(size), '\0');
                const ssize_t got = (0 == size) ? 0 : flistxattr(in_fd, list.data(), list.size());
                if (got < 0)
                {
                    if (ERANGE == errno)
                    {
                        continue; // one was added meanwhile
                    }
                    return errno;
                }
                list.resize(static_cast<std::size_t>(got));
                for (std::size_t at = 0; at < list.size();)
                {
                    const std::size_t end = list.find('\0', at);
                    const std::size_t stop = (std::string::npos == end) ? list.size() : end;
                    if (stop > at)
                    {
                        out_names.push_back(list.substr(at, stop - at));
                    }
                    at = stop + 1;
                }
                return 0;
            }
        }

        // Gives in_to the extended attributes of in_from and no other: an ACL granting another
        // account access, a security label, a user's own attributes stay with the file when a new
        // inode takes its place. After the owner and the mode, which an access ACL is tied to.
        // 0, or the errno of what could not be copied.
        int CopyAttributes(int in_from, int in_to)
        {
            std::vector<std::string> wanted;
            std::vector<std::string> present;
            if (const int failure = ListAttributes(in_from, wanted); 0 != failure)
            {
                return failure;
            }
            if (const int failure = ListAttributes(in_to, present); 0 != failure)
            {
                return failure;
            }
            // What the new file got from its folder (a default ACL) but the file does not have.
            for (const std::string& name : present)
            {
                if ((wanted.end() == std::find(wanted.begin(), wanted.end(), name)) &&
                    (0 != fremovexattr(in_to, name.c_str())) && (ENODATA != errno))
                {
                    return errno;
                }
            }
            for (const std::string& name : wanted)
            {
                std::string value;
                ssize_t got = 0;
                for (;;)
                {
                    const ssize_t size = fgetxattr(in_from, name.c_str(), nullptr, 0);
                    if (size < 0)
                    {
                        got = -1;
                        break;
                    }
                    value.assign(static_cast<std::size_t>(size), '\0');
                    got = (0 == size) ? 0 : fgetxattr(in_from, name.c_str(), value.data(), value.size());
                    if ((got >= 0) || (ERANGE != errno))
                    {
                        break;
                    }
                }
                if (got < 0)
                {
                    if (ENODATA == errno)
                    {
                        continue; // removed meanwhile
                    }
                    return errno;
                }
                if (0 != fsetxattr(in_to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0))
                {
                    return errno;
                }
            }
            return 0;
        }

        // The identity the kernel gave a file when it was made: its inode number and its birth time.
        // No one can give a file another's: a copy, a file restored from a backup, a file a user
        // puts at a name all have their own.
        struct StageIdentity
        {
            unsigned long long m_inode = 0;
            long long m_bornSeconds = 0;
            unsigned m_bornNanoseconds = 0;
            bool m_born = false; // the file system tells birth times
        };

        StageIdentity IdentityOf(int in_dirfd, const char* in_path, int in_flags)
        {
            StageIdentity identity;
            struct statx status = {};
            if (0 == statx(in_dirfd, in_path, in_flags | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &status))
            {
                identity.m_inode = status.stx_ino;
                identity.m_born = (0 != (status.stx_mask & STATX_BTIME));
                identity.m_bornSeconds = status.stx_btime.tv_sec;
                identity.m_bornNanoseconds = status.stx_btime.tv_nsec;
            }
            return identity;
        }

        std::string Hex(unsigned long long in_value)
        {
            char text[24];
            std::snprintf(text, sizeof(text), "%llx", in_value);
            return text;
        }

        // What the name of a staged file adds after the infix: its identity, "<inode>-<born
        // seconds>.<nanoseconds>" in hexadecimal, or "<inode>-0" where the file system keeps no
        // birth time (such a name proves nothing, and nothing removes it).
        std::string IdentityText(const StageIdentity& in_identity)
        {
            return Hex(in_identity.m_inode) + "-" +
                   (in_identity.m_born ? Hex(static_cast<unsigned long long>(in_identity.m_bornSeconds)) + "." +
                                             Hex(in_identity.m_bornNanoseconds)
                                       : std::string("0"));
        }

        // Gives the unnamed file in_fd (O_TMPFILE) the name in_name in the folder in_folder, never
        // replacing a file there (EEXIST). 0, or the errno.
        int LinkUnnamed(int in_fd, int in_folder, const std::string& in_name)
        {
            // With CAP_DAC_READ_SEARCH (root) the descriptor itself; otherwise through /proc.
            if (0 == linkat(in_fd, "", in_folder, in_name.c_str(), AT_EMPTY_PATH))
            {
                return 0;
            }
            if ((ENOENT != errno) && (EPERM != errno))
            {
                return errno;
            }
            const std::string self = "/proc/self/fd/" + std::to_string(in_fd);
            return (0 == linkat(AT_FDCWD, self.c_str(), in_folder, in_name.c_str(), AT_SYMLINK_FOLLOW)) ? 0 : errno;
        }

        // Where a staged file gets its name.
        enum class StageName
        {
            // Beside the file, a name that records the staged file's identity, for a rename over it.
            Beside,
            // The file's own name, never replacing one there (EEXIST): for a file that does not exist.
            AtFile,
        };

        // The new content in a file made unnamed in the folder in_folder (O_TMPFILE), its owner and
        // mode set as asked and the extended attributes of in_from (the file it replaces, -1 for none),
        // flushed, and only then given a name: a process killed before leaves nothing at all, and
        // the only name it can leave (killed between the name and the rename) records the file's
        // identity, so that a later change proves the file the very one a change made before it
        // removes it (RemoveStrandedStages). A file system that makes no unnamed files (NFS, some
        // FUSE file systems) gets it under "<name>.drovo-XXXXXX" from the start, a name that proves
        // nothing: a change killed there leaves it, and nothing removes it. Every name is in_folder's,
        // never looked up from a path.
        // 0, or the errno; nothing is left on failure. out_staged is the name beside the file in the
        // folder (empty for AtFile). out_cannotKeep tells that the file's owner, group or an
        // extended attribute could not be given to the new file (the file is then written in place).
        int Stage(int in_folder, const std::string& in_name, const std::string& in_content, int in_from, uid_t in_uid,
                  gid_t in_gid, mode_t in_mode, StageName in_where, std::string& out_staged, bool& out_cannotKeep)
        {
            out_cannotKeep = false;
            out_staged.clear();
            // Readable by this account alone while it is written, whatever the umask. An unnamed file
            // is named through /proc (a chroot may lack it: the name is then made first).
            int fd = (0 == access("/proc/self/fd", X_OK)) ? openat(in_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)
                                                          : (errno = EOPNOTSUPP, -1);
            const bool unnamed = (fd >= 0);
            std::string named;
            if (!unnamed)
            {
                // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP, EINVAL: a file system without it.
                if ((EISDIR != errno) && (EOPNOTSUPP != errno) && (EINVAL != errno))
                {
                    return errno;
                }
                fd = MakeTemporaryFileAt(in_folder, in_name + FILE_REPLACE_STAGED_INFIX, named);
                if (fd < 0)
                {
                    return errno;
                }
            }
            int failure = 0;
            if (((static_cast<uid_t>(-1) != in_uid) || (static_cast<gid_t>(-1) != in_gid)) &&
                (0 != fchown(fd, in_uid, in_gid)))
            {
                failure = errno;
                out_cannotKeep = (EPERM == failure);
            }
            if (0 == failure)
            {
                // A limit below the size fails the write itself with EFBIG (and a SIGXFSZ, held back).
                failure = WriteWhole(fd, in_content);
            }
            // The mode after the owner: a change of owner clears the set-id bits.
            if ((0 == failure) && (0 != fchmod(fd, in_mode)))
            {
                failure = errno;
            }
            if ((0 == failure) && (in_from >= 0))
            {
                failure = CopyAttributes(in_from, fd);
                out_cannotKeep = (0 != failure);
            }
            if ((0 == failure) && (0 != fsync(fd)))
            {
                failure = errno;
            }
            if ((0 == failure) && unnamed)
            {
                named = (StageName::AtFile == in_where)
                            ? in_name
                            : in_name + FILE_REPLACE_STAGED_INFIX + IdentityText(IdentityOf(fd, "", AT_EMPTY_PATH));
                failure = LinkUnnamed(fd, in_folder, named);
                if (0 != failure)
                {
                    named.clear(); // nothing has that name
                }
            }
            // After fsync a close reports nothing new about the content; a named file's is checked
            // all the same before it is put in place.
            if ((0 != close(fd)) && (0 == failure) && !unnamed)
            {
                failure = errno;
            }
            if ((0 == failure) && !unnamed && (StageName::AtFile == in_where))
            {
                int placed = renameat2(in_folder, named.c_str(), in_folder, in_name.c_str(), RENAME_NOREPLACE);
                if ((0 != placed) && (EINVAL == errno))
                {
                    // A file system without the exclusive rename: a hard link is exclusive too.
                    placed = linkat(in_folder, named.c_str(), in_folder, in_name.c_str(), 0);
                }
                failure = (0 == placed) ? 0 : errno;
                unlinkat(in_folder, named.c_str(), 0);
                named.clear();
            }
            if (0 != failure)
            {
                if (!named.empty() && (!unnamed || (StageName::Beside == in_where)))
                {
                    unlinkat(in_folder, named.c_str(), 0);
                }
                return failure;
            }
            if (StageName::Beside == in_where)
            {
                out_staged = std::move(named);
            }
            return 0;
        }

        // The copy kept while a write in place is under way (see the header): this line, then the
        // file's device and inode and the two lengths, then the old content and the new one.
        constexpr const char* IN_PLACE_COPY_MAGIC = "drovo in-place copy 1\n";

        struct InPlaceCopy
        {
            int m_fd = -1;     // -1: none was placed
            int m_folder = -1; // the file's folder, where the copy is named (not owned)
            std::string m_name;
        };

        // Failures of the copy's unnamed file that mean no copy can ever be placed there: a folder
        // this account cannot write, a file system without unnamed files.
        bool NoCopyPossible(int in_error)
        {
            return (EACCES == in_error) || (EPERM == in_error) || (EROFS == in_error) || (EISDIR == in_error) ||
                   (EOPNOTSUPP == in_error) || (EINVAL == in_error);
        }

        // The most entries of the file's access ACL read to judge a copy's account, or its group's
        // rights: a longer one reads as none (what a 1 KiB attribute holds), and the mode alone then
        // counts.
        constexpr std::size_t IN_PLACE_ACL_MOST_ENTRIES = 127;

        // Whether the file's own group may read the file in_file (in_info: its status): its mode's
        // group class, or, where an access ACL sets that class to its mask, the group's own entry
        // within the mask.
        bool FileGroupReads(int in_file, const struct stat& in_info)
        {
            const std::vector<FileAclEntry> acl =
                ParseFileAcl(ReadFileAclAttribute(in_file, IN_PLACE_ACL_MOST_ENTRIES));
            std::uint16_t group = (in_info.st_mode & S_IRWXG) >> 3;
            std::uint16_t mask = 7;
            for (const FileAclEntry& entry : acl)
            {
                group = (FILE_ACL_GROUP_OBJ == entry.m_tag) ? entry.m_rights : group;
                mask = (FILE_ACL_MASK == entry.m_tag) ? entry.m_rights : mask;
            }
            return 0 != (group & mask & 4);
        }

        // Makes the copy in_fd readable by those who may read the file in_file (in_info: its status)
        // through its mode, and by no one else, so that any account that may write the file (its
        // owner, a member of its group, root) can finish a write this one leaves cut short: the
        // file's group, read for the file's group and for others as the file gives them read, never
        // a write bit; root gives it to the file's owner too, whose own copy it then is. A group this
        // account cannot give (one it is not in) is not given, nor then the group's read. The copy
        // holds nothing those readers cannot read in the file. An account only the file's ACL lets
        // write it may be unable to read the copy: its change then refuses (RemoveStrandedStages).
        // 0, or the errno.
        int GiveCopyToWriters(int in_fd, int in_file, const struct stat& in_info)
        {
            struct stat made = {};
            if (0 != fstat(in_fd, &made))
            {
                return errno;
            }
            bool groupGiven = (made.st_gid == in_info.st_gid);
            if (0 == geteuid())
            {
                groupGiven = (0 == fchown(in_fd, in_info.st_uid, in_info.st_gid)) || groupGiven;
            }
            else if (!groupGiven)
            {
                groupGiven = (0 == fchown(in_fd, static_cast<uid_t>(-1), in_info.st_gid));
            }
            const mode_t mode = S_IRUSR | (in_info.st_mode & S_IROTH) |
                                ((groupGiven && FileGroupReads(in_file, in_info)) ? S_IRGRP : mode_t{0});
            return (0 == fchmod(in_fd, mode)) ? 0 : errno;
        }

        // Places the copy beside the file in_name of the folder in_folder (in_file, in_info: the file,
        // open, and its status): 0 with out_copy, or 0 with none where no copy can be placed, or the
        // errno that must fail the write (a full disk: the file is then unchanged). Like a staged
        // file, it has no name until it is whole and flushed, and then one that records its identity.
        int PlaceInPlaceCopy(int in_folder, const std::string& in_name, int in_file, const struct stat& in_info,
                             const std::string& in_old, const std::string& in_new, InPlaceCopy& out_copy)
        {
            if (0 != access("/proc/self/fd", X_OK))
            {
                return 0; // an unnamed file could not be named (a chroot without /proc)
            }
            const int fd = openat(in_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd < 0)
            {
                const int failure = errno;
                return NoCopyPossible(failure) ? 0 : failure;
            }
            const StageIdentity identity = IdentityOf(fd, "", AT_EMPTY_PATH);
            char header[96];
            std::snprintf(header, sizeof(header), "%llx %llx %zu %zu\n", static_cast<unsigned long long>(in_info.st_dev),
                          static_cast<unsigned long long>(in_info.st_ino), in_old.size(), in_new.size());
            const std::string text = IN_PLACE_COPY_MAGIC + std::string(header) + in_old + in_new;
            // A copy that could never be proved would never be removed; one beyond the size limit
            // would fail a write the file itself has room for.
            if (!identity.m_born || (0 == identity.m_inode) || BeyondSizeLimit(text.size()))
            {
                close(fd);
                return 0;
            }
            int failure = WriteWhole(fd, text);
            if (0 == failure)
            {
                failure = GiveCopyToWriters(fd, in_file, in_info);
            }
            if ((0 == failure) && (0 != fsync(fd)))
            {
                failure = errno;
            }
            std::string name = in_name + FILE_REPLACE_IN_PLACE_INFIX + IdentityText(identity);
            if (0 == failure)
            {
                failure = LinkUnnamed(fd, in_folder, name);
            }
            if (0 != failure)
            {
                close(fd);
                return failure;
            }
            FlushFolder(in_folder);
            out_copy.m_fd = fd;
            out_copy.m_folder = in_folder;
            out_copy.m_name = std::move(name);
            StepUtilities::RecordStep(FILE_REPLACE_STEP_COPY_PLACED);
            return 0;
        }

        // Removes the name in_name of the folder in_folder when it still names the open file in_fd:
        // true when nothing is left at it.
        bool RemoveIfStillNamed(int in_folder, const std::string& in_name, int in_fd)
        {
            struct stat named = {};
            struct stat opened = {};
            return (0 == fstat(in_fd, &opened)) &&
                   (0 == fstatat(in_folder, in_name.c_str(), &named, AT_SYMLINK_NOFOLLOW)) &&
                   SameWalkedFile(named, opened) && (0 == unlinkat(in_folder, in_name.c_str(), 0));
        }

        // Ends the copy: removed once the write in place it kept has ended, either way (in_remove),
        // left for a later change otherwise.
        void EndInPlaceCopy(InPlaceCopy& io_copy, bool in_remove)
        {
            if (io_copy.m_fd < 0)
            {
                return;
            }
            if (in_remove)
            {
                static_cast<void>(RemoveIfStillNamed(io_copy.m_folder, io_copy.m_name, io_copy.m_fd));
            }
            close(io_copy.m_fd);
            io_copy.m_fd = -1;
        }

        // Whether in_text is what this very write in place, from in_old to in_new, can leave before
        // its cut, and neither text itself. With L the longer text's length, and each text padded
        // with line ends to L (Overwrite): the old text followed by part of the padding (a kill
        // while the file grew), or L bytes, the padded new text's first part followed by the padded
        // old text's rest. Nothing looser: a text another program wrote since, whatever bytes it
        // shares with either, is not one, and stays.
        bool IsInPlaceMix(const std::string& in_text, const std::string& in_old, const std::string& in_new)
        {
            const std::size_t longer = std::max(in_old.size(), in_new.size());
            if ((in_text.size() < in_old.size()) || (in_text.size() > longer) || (in_text == in_old) ||
                (in_text == in_new))
            {
                return false;
            }
            const auto padded = [](const std::string& in_of, std::size_t in_at)
            {
                return (in_at < in_of.size()) ? in_of[in_at] : '\n';
            };
            std::size_t at = 0;
            if (in_text.size() == longer)
            {
                while ((at < longer) && (in_text[at] == padded(in_new, at)))
                {
                    ++at;
                }
            }
            for (; at < in_text.size(); ++at)
            {
                if (in_text[at] != padded(in_old, at))
                {
                    return false;
                }
            }
            return true;
        }

        // The copy's header from its first bytes in_start, for a copy of in_size bytes in all: false
        // when it is not a copy's, or its lengths are not the copy's. out_body: where the old content
        // begins.
        bool ParseInPlaceHeader(const std::string& in_start, std::size_t in_size, unsigned long long& out_device,
                                unsigned long long& out_inode, std::size_t& out_oldSize, std::size_t& out_body)
        {
            const std::size_t magic = std::char_traits<char>::length(IN_PLACE_COPY_MAGIC);
            const std::size_t end = in_start.find('\n', magic);
            if (!in_start.starts_with(IN_PLACE_COPY_MAGIC) || (std::string::npos == end))
            {
                return false;
            }
            const std::string header = in_start.substr(magic, end - magic);
            std::size_t newSize = 0;
            int consumed = 0;
            out_body = end + 1;
            return (4 == std::sscanf(header.c_str(), "%llx %llx %zu %zu%n", &out_device, &out_inode, &out_oldSize,
                                     &newSize, &consumed)) &&
                   (static_cast<std::size_t>(consumed) == header.size()) && (out_body <= in_size) &&
                   (out_oldSize <= in_size - out_body) && (newSize == in_size - out_body - out_oldSize);
        }

        // The copy's header and contents, from its whole text: false when it is not a copy's.
        bool ParseInPlaceCopy(const std::string& in_text, unsigned long long& out_device, unsigned long long& out_inode,
                              std::string& out_old, std::string& out_new)
        {
            std::size_t oldSize = 0;
            std::size_t body = 0;
            if (!ParseInPlaceHeader(in_text, in_text.size(), out_device, out_inode, oldSize, body))
            {
                return false;
            }
            out_old = in_text.substr(body, oldSize);
            out_new = in_text.substr(body + oldSize);
            return true;
        }

        // The most a copy's first two lines (the mark and the header) take.
        constexpr std::size_t IN_PLACE_COPY_HEADER_MOST = 128;

        // Up to in_most bytes of an open file from its start into out_content: 0, EFBIG when it holds
        // more (nothing is kept), or the errno of the read that failed.
        int ReadAtMost(int in_fd, std::size_t in_most, std::string& out_content)
        {
            out_content.clear();
            char buffer[65536];
            for (off_t at = 0;;)
            {
                const ssize_t got = pread(in_fd, buffer, sizeof(buffer), at);
                if (got < 0)
                {
                    if (EINTR == errno)
                    {
                        continue;
                    }
                    return errno;
                }
                if (0 == got)
                {
                    return 0;
                }
                if (out_content.size() + static_cast<std::size_t>(got) > in_most)
                {
                    out_content.clear();
                    return EFBIG;
                }
                out_content.append(buffer, static_cast<std::size_t>(got));
                at += got;
            }
        }

        // With the copy read (in_text, at most the bound SettleInPlaceCopies set) from an account
        // that may write the file: finishes the write it kept where the file holds a mix of its two
        // contents (IsInPlaceMix). True when the copy has served (the write is finished, or there is
        // nothing left to finish: it never began, it ended, another file took the name, or another
        // program wrote the file since, whose text stays) and may go.
        bool FinishFromCopy(const WalkedFile& in_file, const std::string& in_text)
        {
            unsigned long long device = 0;
            unsigned long long inode = 0;
            std::string old;
            std::string wanted;
            if (!ParseInPlaceCopy(in_text, device, inode, old, wanted))
            {
                return false;
            }
            int fd = -1;
            if (const int failure = OpenWalkedFile(in_file, O_RDWR, fd); 0 != failure)
            {
                return ENOENT == failure; // gone: nothing to finish
            }
            struct stat info = {};
            std::string text;
            bool served = false;
            if (0 == fstat(fd, &info))
            {
                if ((static_cast<unsigned long long>(info.st_dev) != device) ||
                    (static_cast<unsigned long long>(info.st_ino) != inode))
                {
                    served = true; // another file took the name since: the write it kept is moot
                }
                else if (0 == ReadToEnd(fd, text))
                {
                    const FileSizeSignalHold hold;
                    served = !IsInPlaceMix(text, old, wanted) || (0 == Overwrite(fd, wanted));
                }
            }
            close(fd);
            return served;
        }

        // What a copy's header says, and where its old content begins.
        struct CopyHeader
        {
            unsigned long long m_device = 0;
            unsigned long long m_inode = 0;
            std::size_t m_oldSize = 0;
            std::size_t m_newSize = 0;
        };

        // Whether the open copy in_fd begins with a copy's header whose lengths are its size
        // (out_header: what it says): its first IN_PLACE_COPY_HEADER_MOST bytes are read, no more.
        bool ReadWholeCopyHeader(int in_fd, CopyHeader& out_header)
        {
            struct stat info = {};
            std::string start(IN_PLACE_COPY_HEADER_MOST, '\0');
            ssize_t got = -1;
            do
            {
                got = pread(in_fd, start.data(), start.size(), 0);
            } while ((got < 0) && (EINTR == errno));
            std::size_t body = 0;
            if ((got < 0) || (0 != fstat(in_fd, &info)))
            {
                return false;
            }
            start.resize(static_cast<std::size_t>(got));
            const std::size_t size = static_cast<std::size_t>(info.st_size);
            if (!ParseInPlaceHeader(start, size, out_header.m_device, out_header.m_inode, out_header.m_oldSize, body))
            {
                return false;
            }
            out_header.m_newSize = size - body - out_header.m_oldSize;
            return true;
        }

        bool IsWholeCopyHeader(int in_fd)
        {
            CopyHeader header;
            return ReadWholeCopyHeader(in_fd, header);
        }

        // Whether the copy open at in_fd, larger than twice the file (in_file: its status now), is
        // one of a write in place into that very file killed while it grew the file to the new
        // content's length: its header names the file, whose length lies between the old content's
        // and the new one's, and the new content is within FILE_REPLACE_IN_PLACE_GROWN_MOST. Such a
        // copy is as long as the two texts the write was making, not twice the file as it stands
        // (the old text and part of the padding), and it finishes the write.
        bool IsCopyOfAGrowingWrite(int in_fd, const struct stat& in_file)
        {
            CopyHeader header;
            const std::size_t length = static_cast<std::size_t>(std::max<off_t>(in_file.st_size, 0));
            return ReadWholeCopyHeader(in_fd, header) &&
                   (static_cast<unsigned long long>(in_file.st_dev) == header.m_device) &&
                   (static_cast<unsigned long long>(in_file.st_ino) == header.m_inode) &&
                   (header.m_oldSize <= length) && (length < header.m_newSize) &&
                   (header.m_newSize <= FILE_REPLACE_IN_PLACE_GROWN_MOST);
        }

        // What a settlement does with one copy, judged from its descriptor before a byte of it is read.
        enum class CopyVerdict
        {
            Leave,   // not proved a copy, or of an account that may not write the file: never read
            Read,    // read whole, and settled by what it holds
            Outsize, // larger than any copy that can finish the file: only its header is read
            Refuse,  // of an account that may write the file, but this one cannot read it
        };

        struct JudgedCopy
        {
            std::string m_name;
            int m_path = -1; // O_PATH, the copy judged
            int m_fd = -1;   // open to read, for Read and Outsize
            int m_error = 0; // why it could not be opened to read, for Refuse
            CopyVerdict m_verdict = CopyVerdict::Leave;
            off_t m_most = 0; // the most of it read, for Read
        };

        // Whether a file at a copy's name has the rights a save gives its copy (GiveCopyToWriters):
        // read for its owner, for its group and others at most read, never a write, run or set-id
        // bit. A file with any other (a person's own, made 0600 by the umask) was never placed by a
        // save, holds no write a kill cut short, and no save waits for it.
        bool HasCopysRights(const struct stat& in_info)
        {
            return (0 != (in_info.st_mode & S_IRUSR)) && (0 == (in_info.st_mode & 07777 & ~mode_t{0444}));
        }

        // Judges the copy in_name beside the walked file (in_identity: what its name records) on
        // the descriptor opened, before anything reads it: proved a copy (its identity is the one its
        // name records); of this account, or of one that may write the file as it stands (root, the
        // file's owner, a member of its group where the group may write it, one its ACL lets write
        // it), so that following it writes nothing that account could not write itself; and whether
        // it is larger than a copy that can finish the file can be. in_file: the file's status now,
        // null when it is gone; in_acl: its access ACL.
        JudgedCopy JudgeInPlaceCopy(const WalkedFile& in_walked, const std::string& in_name,
                                    const std::string& in_identity, const struct stat* in_file,
                                    const std::string& in_acl)
        {
            JudgedCopy judged;
            judged.m_name = in_name;
            judged.m_path = openat(in_walked.Folder(), in_name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (judged.m_path < 0)
            {
                return judged;
            }
            struct stat info = {};
            const StageIdentity found = IdentityOf(judged.m_path, "", AT_EMPTY_PATH);
            if ((0 != fstat(judged.m_path, &info)) || !S_ISREG(info.st_mode) || !found.m_born || (0 == found.m_inode) ||
                (IdentityText(found) != in_identity))
            {
                return judged;
            }
            const bool own = (info.st_uid == geteuid());
            if (!own && ((nullptr == in_file) ||
                         !AccountMay(info.st_uid, *in_file, S_IWOTH, SafeFileAccounts::System(), in_acl)))
            {
                return judged;
            }
            // Overwrite makes every mix as long as both texts: a copy that can finish the file holds
            // two texts no longer than it.
            const bool outsize = (nullptr == in_file) || (info.st_size > static_cast<off_t>(IN_PLACE_COPY_HEADER_MOST) +
                                                                             2 * std::max<off_t>(in_file->st_size, 0));
            judged.m_fd =
                openat(in_walked.Folder(), in_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            if (judged.m_fd < 0)
            {
                // One that cannot finish the file may stay unread; so may one with rights no save
                // gives its copy.
                judged.m_error = errno;
                judged.m_verdict =
                    (!outsize && HasCopysRights(info) && ((EACCES == errno) || (EPERM == errno))) ? CopyVerdict::Refuse
                                                                                                 : CopyVerdict::Leave;
                return judged;
            }
            struct stat opened = {};
            if (!((0 == fstat(judged.m_fd, &opened)) && SameWalkedFile(opened, info)))
            {
                return judged;
            }
            // One larger than twice the file may yet be of a write killed while it grew the file:
            // judged by the length that write was making, its header read first.
            const bool growing = outsize && (nullptr != in_file) && IsCopyOfAGrowingWrite(judged.m_fd, *in_file);
            judged.m_verdict = (outsize && !growing) ? CopyVerdict::Outsize : CopyVerdict::Read;
            judged.m_most = growing ? opened.st_size
                                    : static_cast<off_t>(IN_PLACE_COPY_HEADER_MOST) +
                                          2 * std::max<off_t>((nullptr == in_file) ? 0 : in_file->st_size, 0);
            return judged;
        }

        // Why a save must leave the file as it is: a copy in_copy of the account in_owner that this
        // account cannot read.
        std::string UnreadableCopyText(const WalkedFile& in_file, const std::string& in_copy, uid_t in_owner,
                                       int in_error)
        {
            const std::string folder = in_file.FolderPath();
            return AccountText(in_owner) +
                   " left a write in place cut short, and this account cannot read the copy "
                   "it kept, " +
                   (("/" == folder) ? std::string() : folder) + "/" + in_copy + " (" + drovo_strerror(in_error) +
                   "): " + in_file.Path() +
                   " is left as it is until a save of that account or of root finishes that write and removes "
                   "the copy; a save leaves a file at that name that is no copy a save made, and then that "
                   "account or root may remove it";
        }

        // Settles the copies in_copies (names beside the walked file, each with the identity its name
        // records): every one judged before any is acted on, so that a copy this account cannot read
        // leaves the file as it is (out_refusal) rather than let another's text stand for it. The
        // number removed.
        int SettleInPlaceCopies(const WalkedFile& in_file,
                                const std::vector<std::pair<std::string, std::string>>& in_copies,
                                std::string& out_refusal)
        {
            if (in_copies.empty())
            {
                return 0;
            }
            struct stat fileInfo = {};
            const bool exists =
                in_file.Exists() && (0 == fstat(in_file.Leaf(), &fileInfo)) && S_ISREG(fileInfo.st_mode);
            const std::string judged = in_file.DescriptorPath();
            const std::string acl =
                (exists && !judged.empty()) ? ReadFileAclAttribute(judged, IN_PLACE_ACL_MOST_ENTRIES) : std::string();
            std::vector<JudgedCopy> copies;
            for (const auto& [name, identity] : in_copies)
            {
                copies.push_back(JudgeInPlaceCopy(in_file, name, identity, exists ? &fileInfo : nullptr, acl));
                if ((CopyVerdict::Refuse == copies.back().m_verdict) && out_refusal.empty())
                {
                    struct stat info = {};
                    static_cast<void>(fstat(copies.back().m_path, &info));
                    out_refusal = UnreadableCopyText(in_file, name, info.st_uid, copies.back().m_error);
                }
            }
            int removed = 0;
            for (JudgedCopy& copy : copies)
            {
                bool served = false;
                if ((CopyVerdict::Read == copy.m_verdict) && out_refusal.empty())
                {
                    std::string text;
                    served = (0 == ReadAtMost(copy.m_fd, static_cast<std::size_t>(copy.m_most), text)) &&
                             FinishFromCopy(in_file, text);
                }
                else if (CopyVerdict::Outsize == copy.m_verdict)
                {
                    // Nothing in it can finish the file as it stands: it goes once its header proves
                    // it a copy of its size; anything else at its name stays.
                    served = IsWholeCopyHeader(copy.m_fd);
                }
                if (served && RemoveIfStillNamed(in_file.Folder(), copy.m_name, copy.m_path))
                {
                    ++removed;
                }
                for (const int fd : {copy.m_fd, copy.m_path})
                {
                    if (fd >= 0)
                    {
                        close(fd);
                    }
                }
            }
            return removed;
        }

        FileReplaceResult WriteInPlace(FileReplaceResult&& io_result, int in_folder, const std::string& in_name, int in_fd,
                                       const std::string& in_content)
        {
            const std::string& file = io_result.m_file;
            std::string old;
            if (const int failure = ReadToEnd(in_fd, old); 0 != failure)
            {
                return Failure(std::move(io_result), failure, Unchanged(failure, file));
            }
            const FileSizeSignalHold hold;
            if (BeyondSizeLimit(in_content.size()))
            {
                return Failure(std::move(io_result), EFBIG, Unchanged(EFBIG, file));
            }
            if (in_content.size() > old.size())
            {
                // The room first, so that a full disk or a quota fails before a byte changes. A file
                // system that cannot reserve (EOPNOTSUPP) is written all the same, and put back below
                // if the write fails.
                int reserved = 0;
                do
                {
                    reserved = fallocate(in_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(in_content.size()));
                } while ((0 != reserved) && (EINTR == errno));
                if ((0 != reserved) && (EOPNOTSUPP != errno) && (ENOSYS != errno))
                {
                    const int failure = errno;
                    return Failure(std::move(io_result), failure, Unchanged(failure, file));
                }
            }
            // The copy that lets a later change finish the write a kill cuts short (see the header).
            struct stat info = {};
            if (0 != fstat(in_fd, &info))
            {
                const int failure = errno;
                return Failure(std::move(io_result), failure, Unchanged(failure, file));
            }
            InPlaceCopy copy;
            if (const int failure = PlaceInPlaceCopy(in_folder, in_name, in_fd, info, old, in_content, copy);
                0 != failure)
            {
                return Failure(std::move(io_result), failure, Unchanged(failure, file));
            }
            const int failure = Overwrite(in_fd, in_content);
            if (0 == failure)
            {
                StepUtilities::RecordStep(FILE_REPLACE_STEP_FLUSHED);
                EndInPlaceCopy(copy, true);
                io_result.m_way = FileReplaceWay::InPlace;
                return std::move(io_result);
            }
            if (0 == Overwrite(in_fd, old))
            {
                EndInPlaceCopy(copy, true);
                return Failure(std::move(io_result), failure, Unchanged(failure, file));
            }
            // The copy stays: the next change in the file's turn finishes the write from it.
            EndInPlaceCopy(copy, false);
            return Failure(std::move(io_result), failure,
                           drovo_strerror(failure) + "; " + file +
                               " was written in place and could not be put back as it was");
        }
    }

    std::string FolderOfFile(const std::string& in_path)
    {
        const std::size_t slash = in_path.rfind('/');
        if (std::string::npos == slash)
        {
            return ".";
        }
        return (0 == slash) ? std::string("/") : in_path.substr(0, slash);
    }

    int FollowFileLinks(const std::string& in_path, std::string& out_file)
    {
        std::string path = in_path;
        for (int step = 0; step <= FILE_REPLACE_MOST_LINKS; ++step)
        {
            struct stat status = {};
            if ((0 != lstat(path.c_str(), &status)) || !S_ISLNK(status.st_mode))
            {
                out_file = path;
                return 0;
            }
            if (FILE_REPLACE_MOST_LINKS == step)
            {
                break;
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = readlink(path.c_str(), target.data(), target.size());
            if (length <= 0)
            {
                return (length < 0) ? errno : ENOENT;
            }
            target.resize(static_cast<std::size_t>(length));
            path = ('/' == target.front()) ? target : (FolderOfFile(path) + "/" + target);
        }
        return ELOOP;
    }

    FileReplaceResult ReplaceFileWhole(const std::string& in_path, const std::string& in_content, mode_t in_newMode)
    {
        FileReplaceResult result;
        if (in_path.empty())
        {
            return Failure(std::move(result), ENOENT, drovo_strerror(ENOENT));
        }
        WalkedFile walked;
        if (const int failure = WalkFilePath(in_path, walked); 0 != failure)
        {
            result.m_file = in_path;
            return Failure(std::move(result), failure,
                           (IsFolderRefusal(failure) || (ENOENT == failure) || (ENOTDIR == failure))
                               ? (drovo_strerror(failure) + ": the folder of " + in_path + " cannot be reached")
                               : (drovo_strerror(failure) + ": " + in_path + " cannot be followed to a file"));
        }
        return ReplaceWalkedFile(walked, in_content, in_newMode);
    }

    FileReplaceResult ReplaceWalkedFile(WalkedFile& io_file, const std::string& in_content, mode_t in_newMode)
    {
        // Between the caller's judgement of the walked file and its change: where a test swaps a name.
        StepUtilities::RecordStep("FileReplace_Walked");
        FileReplaceResult result;
        result.m_file = io_file.Path();
        const std::string& file = result.m_file;
        const int folder = io_file.Folder();
        const std::string& name = io_file.Name();
        if (folder < 0)
        {
            return Failure(std::move(result), EBADF, Unchanged(EBADF, file));
        }
        // Twice at most: a file made in the folder between the walk and the link is then replaced as
        // an existing one.
        for (int round = 0; round < 2; ++round)
        {
            if (!io_file.Exists())
            {
                std::string staged;
                bool cannotKeep = false;
                const int failure = Stage(folder, name, in_content, -1, static_cast<uid_t>(-1), static_cast<gid_t>(-1),
                                          in_newMode & 07777, StageName::AtFile, staged, cannotKeep);
                if (EEXIST == failure)
                {
                    // Made meanwhile: replaced as an existing one, if it is a regular file.
                    if (const int again = io_file.LookAgain(); 0 != again)
                    {
                        return Failure(std::move(result), again, drovo_strerror(again) + ": " + file + " was not made");
                    }
                    continue;
                }
                if (0 != failure)
                {
                    return Failure(std::move(result), failure,
                                   IsFolderRefusal(failure)
                                       ? ("its folder " + io_file.FolderPath() + " cannot be written (" +
                                          drovo_strerror(failure) + ")")
                                       : (drovo_strerror(failure) + "; " + file + " was not made"));
                }
                FlushFolder(folder);
                result.m_way = FileReplaceWay::Created;
                return result;
            }
            if (S_ISLNK(io_file.Info().st_mode))
            {
                return Failure(std::move(result), ELOOP, file + " became a symbolic link; it is unchanged");
            }
            if (!S_ISREG(io_file.Info().st_mode))
            {
                return Failure(std::move(result), S_ISDIR(io_file.Info().st_mode) ? EISDIR : EINVAL,
                               file + " is not a regular file; it is unchanged");
            }
            int fd = -1;
            if (const int failure = OpenWalkedFile(io_file, O_RDWR, fd); 0 != failure)
            {
                if (ESTALE == failure)
                {
                    return Failure(std::move(result), failure,
                                   file + " was replaced by another file while it was being changed; it is unchanged");
                }
                return Failure(std::move(result), failure, drovo_strerror(failure) + ": " + file + " cannot be written");
            }
            struct stat info = {};
            if (0 != fstat(fd, &info))
            {
                const int failure = errno;
                close(fd);
                return Failure(std::move(result), failure, Unchanged(failure, file));
            }
            // A rename gives the file a new inode of its own: not for a file whose other names would
            // keep the old content, nor for one whose owner this account cannot give.
            const bool root = (0 == geteuid());
            const bool inPlace = (info.st_nlink > 1) || (!root && (info.st_uid != geteuid()));
            if (!inPlace)
            {
                std::string staged;
                bool cannotKeep = false;
                const bool sameGroup = (info.st_gid == getegid());
                const int failure = Stage(folder, name, in_content, fd, root ? info.st_uid : static_cast<uid_t>(-1),
                                          (root || !sameGroup) ? info.st_gid : static_cast<gid_t>(-1),
                                          info.st_mode & 07777, StageName::Beside, staged, cannotKeep);
                if ((0 != failure) && !cannotKeep && !IsFolderRefusal(failure))
                {
                    close(fd);
                    return Failure(std::move(result), failure, Unchanged(failure, file));
                }
                if (0 == failure)
                {
                    // In the walked folder: whatever was put at the name since (a link to another
                    // file) is replaced as a name, never followed.
                    const int renameFailure =
                        (0 == renameat(folder, staged.c_str(), folder, name.c_str())) ? 0 : errno;
                    if (0 == renameFailure)
                    {
                        close(fd);
                        FlushFolder(folder);
                        result.m_way = FileReplaceWay::Renamed;
                        return result;
                    }
                    unlinkat(folder, staged.c_str(), 0);
                    // EBUSY: the file is a mount point of its own (a container's single mounted
                    // file, a Kubernetes subPath); EXDEV: the file lies on another mount than its
                    // folder. No rename can ever land there: in the file itself.
                    if ((EBUSY != renameFailure) && (EXDEV != renameFailure))
                    {
                        close(fd);
                        return Failure(std::move(result), renameFailure, Unchanged(renameFailure, file));
                    }
                }
                // The folder refuses a new file, the group or an extended attribute cannot be given
                // to one, or no rename lands on the file: in the file itself.
            }
            result = WriteInPlace(std::move(result), folder, name, fd, in_content);
            close(fd);
            return result;
        }
        return Failure(std::move(result), EEXIST,
                       drovo_strerror(EEXIST) + ": " + file + " keeps appearing and vanishing");
    }

    namespace
    {
        // The staged files beside the walked file, oldest first: their names in its folder.
        std::vector<std::string> StagedNames(const WalkedFile& in_file)
        {
            const std::string stem = in_file.Name() + FILE_REPLACE_STAGED_INFIX;
            const int listed = (in_file.Folder() < 0) ? -1 : openat(in_file.Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (listed < 0)
            {
                return {};
            }
            DIR* listing = fdopendir(listed);
            if (nullptr == listing)
            {
                close(listed);
                return {};
            }
            std::vector<std::pair<timespec, std::string>> found;
            while (const dirent* entry = readdir(listing))
            {
                const std::string entryName = entry->d_name;
                if ((entryName.size() <= stem.size()) || !entryName.starts_with(stem))
                {
                    continue;
                }
                struct stat info = {};
                if ((0 == fstatat(in_file.Folder(), entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW)) &&
                    S_ISREG(info.st_mode))
                {
                    found.emplace_back(info.st_mtim, entryName);
                }
            }
            closedir(listing);
            std::sort(found.begin(), found.end(),
                      [](const auto& in_a, const auto& in_b)
                      {
                          return std::tie(in_a.first.tv_sec, in_a.first.tv_nsec, in_a.second) <
                                 std::tie(in_b.first.tv_sec, in_b.first.tv_nsec, in_b.second);
                      });
            std::vector<std::string> names;
            for (auto& entry : found)
            {
                names.push_back(std::move(entry.second));
            }
            return names;
        }

        // Whether the file in_name in in_folder is the very one a change staged: its name ends in
        // the identity it was given (IdentityText, with a birth time), and the file has that identity.
        bool IsProvenStage(int in_folder, const std::string& in_name, std::size_t in_identityAt)
        {
            const std::string text = in_name.substr(in_identityAt);
            for (const char c : text)
            {
                if ((0 == std::isxdigit(static_cast<unsigned char>(c))) && ('-' != c) && ('.' != c))
                {
                    return false;
                }
            }
            const StageIdentity found = IdentityOf(in_folder, in_name.c_str(), AT_SYMLINK_NOFOLLOW);
            struct stat info = {};
            return found.m_born && (0 != found.m_inode) &&
                   (0 == fstatat(in_folder, in_name.c_str(), &info, AT_SYMLINK_NOFOLLOW)) && S_ISREG(info.st_mode) &&
                   (IdentityText(found) == text);
        }
    }

    std::vector<std::string> FindStagedFiles(const std::string& in_file)
    {
        WalkedFile walked;
        if (0 != WalkFilePath(in_file, walked))
        {
            return {};
        }
        const bool bare = (std::string::npos == in_file.find('/'));
        const std::string folder = walked.FolderPath();
        std::vector<std::string> paths;
        for (const std::string& name : StagedNames(walked))
        {
            paths.push_back(bare ? name : (("/" == folder ? std::string() : folder) + "/" + name));
        }
        return paths;
    }

    int RemoveStrandedStages(const WalkedFile& in_file, std::string& out_refusal)
    {
        out_refusal.clear();
        const std::size_t identityAt = in_file.Name().size() + std::char_traits<char>::length(FILE_REPLACE_STAGED_INFIX);
        const std::string copyMark = std::string(FILE_REPLACE_IN_PLACE_INFIX).substr(
            std::char_traits<char>::length(FILE_REPLACE_STAGED_INFIX));
        int removed = 0;
        std::vector<std::pair<std::string, std::string>> copies;
        for (const std::string& staged : StagedNames(in_file))
        {
            if (0 == staged.compare(identityAt, copyMark.size(), copyMark))
            {
                copies.emplace_back(staged, staged.substr(identityAt + copyMark.size()));
            }
            else if (IsProvenStage(in_file.Folder(), staged, identityAt) &&
                     (0 == unlinkat(in_file.Folder(), staged.c_str(), 0)))
            {
                ++removed;
            }
        }
        return removed + SettleInPlaceCopies(in_file, copies, out_refusal);
    }

    int RemoveStrandedStages(const std::string& in_file, std::string* out_refusal)
    {
        WalkedFile walked;
        std::string refusal;
        const int removed = (0 == WalkFilePath(in_file, walked)) ? RemoveStrandedStages(walked, refusal) : 0;
        if (nullptr != out_refusal)
        {
            *out_refusal = std::move(refusal);
        }
        return removed;
    }
}
