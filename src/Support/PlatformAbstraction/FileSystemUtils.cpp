// POSIX file-system calls behind FileSystemUtils. Names are passed to the system as UTF-8.
// Folders are created 0700 and copies 0600, and no operation follows a final symbolic link where
// the system lets it choose, because log and spill folders may sit in shared places.
#include "Support/PlatformAbstraction/FileSystemUtils.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/drovo_wstring.h"
#include "Support/drovotools.h"
#include "Tools/safefile.h"
#include "Tools/trace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace Drovo
{
    namespace Support
    {
        namespace
        {
            // Turns an errno value into the text that goes last in the parameters of the errors
            // raised here. It takes the number as an argument, so callers can save errno first and
            // build the other parameters afterwards.
            drovo_wstring ErrorText(int in_errno)
            {
                return drovo_wstring::CreateFromUTF8(drovo_strerror(in_errno));
            }

            // Common exit for failures that carry a message key. Because it is noreturn,
            // CreateDirectoryW and RemoveFile can end with this call and need no return value
            // after it.
            [[noreturn]] void ThrowFileError(SupportMessage in_key, const std::vector<drovo_wstring>& in_parameters)
            {
                DROVO_THROW(MakeProductError(in_key, in_parameters));
            }

            // Closes a directory stream on every path out of a listing.
            class DirCloser
            {
            public:
                // Expects a stream that opendir really returned: the destructor calls closedir
                // without a null check, so test for null before constructing this.
                explicit DirCloser(DIR* in_dir) : m_dir(in_dir) {}
                ~DirCloser() { closedir(m_dir); }
                // A copy would close the same stream twice.
                DirCloser(const DirCloser&) = delete;
                DirCloser& operator=(const DirCloser&) = delete;

            private:
                DIR* m_dir;
            };

            // Owns a descriptor and closes it at scope end; -1 means there is nothing to close.
            // The result of close is dropped, which suits descriptors that were only read from.
            // Where that result matters, close by hand.
            class FdCloser
            {
            public:
                explicit FdCloser(int in_fd) : m_fd(in_fd) {}
                ~FdCloser()
                {
                    if (-1 != m_fd)
                    {
                        close(m_fd);
                    }
                }
                FdCloser(const FdCloser&) = delete;
                FdCloser& operator=(const FdCloser&) = delete;

            private:
                int m_fd;
            };

            // Copies a file to a new destination on another file system and syncs it; errno is
            // kept from the failing step, and a partial destination is removed.
            bool CopyAcrossFileSystems(const std::string& in_source, const std::string& in_destination)
            {
                const int source = open(in_source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                if (-1 == source)
                {
                    return false;
                }
                // Covers the early return below as well as the normal end. The destination gets no
                // such guard, because the result of its close decides whether the copy succeeded.
                FdCloser sourceCloser(source);
                const int dest = open(in_destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                      S_IRUSR | S_IWUSR);
                if (-1 == dest)
                {
                    return false;
                }
                bool ok = true;
                char buffer[65536];
                // One block per pass until read reports the end with 0. A regular file of 100000
                // bytes typically arrives as 65536, then 34464, then 0.
                while (ok)
                {
                    const ssize_t got = read(source, buffer, sizeof(buffer));
                    if (0 == got)
                    {
                        break;
                    }
                    if (got < 0)
                    {
                        // A read interrupted by a signal leaves ok true, so continue simply tries
                        // again. With other errors ok turns false and the loop ends with errno
                        // still holding the cause.
                        ok = (EINTR == errno);
                        continue;
                    }
                    std::size_t done = 0;
                    const int failure = WriteWhole(dest, buffer, static_cast<std::size_t>(got), done);
                    if (0 != failure)
                    {
                        // WriteWhole hands back an error number, so it is stored in errno to make
                        // write failures look like read failures to the code below.
                        errno = failure;
                        ok = false;
                    }
                }
                // After an earlier failure the short circuit skips fsync, which could otherwise
                // overwrite the errno being reported.
                ok = ok && (0 == fsync(dest));
                // Saved here because both close and unlink may change errno before the caller
                // reads it.
                const int savedErrno = errno;
                // close stands on the left of && so that it runs even when ok is already false;
                // swapping the operands would leak the descriptor after a failed copy.
                ok = (0 == close(dest)) && ok;
                if (!ok)
                {
                    unlink(in_destination.c_str());
                    errno = savedErrno;
                }
                return ok;
            }
        }

        bool FileSystemUtils::CreateDirectoryW(const drovo_wstring& in_path)
        {
            const std::string path = in_path.GetAsUTF8();
            if (0 == mkdir(path.c_str(), S_IRWXU))
            {
                return true;
            }
            // Copied at once, since building the exception parameters can run library calls that
            // change errno.
            const int error = errno;
            if (EEXIST == error)
            {
                return false;
            }
            ThrowFileError(SupportMessage::CannotOpenFile, {in_path, ErrorText(error)});
        }

        void FileSystemUtils::CreateParentDirectory(const drovo_wstring& in_filePath)
        {
            drovo_wstring directory;
            drovo_wstring fileName;
            SplitPath(in_filePath, directory, fileName);
            if (!directory.IsEmpty())
            {
                // The result is ignored because an existing directory is as good as a new one. For
                // "/var/x/a.log" only "/var/x/" is created; if "/var" is missing, mkdir fails and
                // the exception passes through to the caller.
                CreateDirectoryW(directory);
            }
        }

        drovo_wstring FileSystemUtils::GetCurrentWorkingDirectory()
        {
            // With a null buffer and size 0, getcwd allocates a buffer large enough for the path,
            // which has to be released with free.
            char* cwd = getcwd(nullptr, 0);
            if (nullptr == cwd)
            {
                throw std::runtime_error("FileSystemUtils::GetCurrentWorkingDirectory(): getcwd failed: " +
                                         drovo_strerror(errno));
            }
            const drovo_wstring result = drovo_wstring::CreateFromUTF8(cwd);
            free(cwd);
            return result;
        }

        bool FileSystemUtils::GetSubdirectories(const drovo_wstring& in_root, std::vector<drovo_wstring>& io_subdirs)
        {
            const std::string root = in_root.GetAsUTF8();
            struct stat info;
            // stat follows links, so a root that is a link to a directory is accepted. A root that
            // cannot be examined, for instance because it does not exist, also returns false
            // instead of raising.
            if ((0 != stat(root.c_str(), &info)) || !S_ISDIR(info.st_mode))
            {
                DROVO_TR4CE(2, "\"%s\" is not a directory", root.c_str());
                return false;
            }
            DIR* dir = opendir(root.c_str());
            if (nullptr == dir)
            {
                ThrowFileError(SupportMessage::GetSubdirectoriesErr, {in_root, ErrorText(errno)});
            }
            DirCloser closer(dir);
            // This descriptor belongs to the stream and is closed by closedir, so it must not be
            // closed separately.
            const int dirFd = dirfd(dir);
            std::vector<drovo_wstring> found;
            for (;;)
            {
                // readdir returns null both at the end and on failure; only errno tells them
                // apart, so it must be cleared before each call.
                errno = 0;
                const dirent* entry = readdir(dir);
                if (nullptr == entry)
                {
                    if (0 != errno)
                    {
                        ThrowFileError(SupportMessage::GetSubdirectoriesErr, {in_root, ErrorText(errno)});
                    }
                    break;
                }
                bool isDirectory = (DT_DIR == entry->d_type);
                // Some file systems do not report the entry type, so it is looked up relative to
                // the open directory. Links are not followed, matching the d_type case, where a
                // link to a directory is no DT_DIR. An entry that cannot be examined, such as one
                // just deleted, is skipped.
                if (DT_UNKNOWN == entry->d_type)
                {
                    struct stat entryInfo;
                    isDirectory = (0 == fstatat(dirFd, entry->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW)) &&
                                  S_ISDIR(entryInfo.st_mode);
                }
                if (!isDirectory)
                {
                    continue;
                }
                const drovo_wstring name = drovo_wstring::CreateFromUTF8(entry->d_name);
                const std::u16string units = name.GetAsPlatformWString();
                if (!IsDotOrDotDot(units.c_str()))
                {
                    found.push_back(name);
                }
            }
            // Appended only once the whole listing succeeded, so a failure leaves the list unchanged.
            io_subdirs.insert(io_subdirs.end(), found.begin(), found.end());
            return true;
        }

        bool FileSystemUtils::RemoveFile(const drovo_wstring& in_fileName)
        {
            const std::string name = in_fileName.GetAsUTF8();
            // unlink removes a symbolic link itself, not its target.
            if (0 == unlink(name.c_str()))
            {
                return true;
            }
            const int error = errno;
            if (ENOENT == error)
            {
                return false;
            }
            ThrowFileError(SupportMessage::RemoveFileError, {in_fileName, ErrorText(error)});
        }

        void FileSystemUtils::RenameFile(const drovo_wstring& in_source, const drovo_wstring& in_destination)
        {
            const std::string source = in_source.GetAsUTF8();
            const std::string destination = in_destination.GetAsUTF8();
            if (0 == rename(source.c_str(), destination.c_str()))
            {
                return;
            }
            int error = errno;
            // rename cannot move a file between file systems and reports EXDEV; only then is the
            // content copied. The source is unlinked only after the copy succeeded, so a failed
            // copy leaves it in place.
            if (EXDEV == error)
            {
                if (CopyAcrossFileSystems(source, destination) && (0 == unlink(source.c_str())))
                {
                    return;
                }
                // EXDEV no longer explains the failure, so the message uses errno as the copy or
                // the unlink left it.
                error = errno;
            }
            ThrowFileError(SupportMessage::RenameFileError, {in_source, in_destination, ErrorText(error)});
        }

        void FileSystemUtils::SplitFilenameExt(const drovo_wstring& in_baseName, drovo_wstring& out_name,
                                               drovo_wstring& out_extension)
        {
            const std::u16string units = in_baseName.GetAsPlatformWString();
            DROVO_ASSERT(std::u16string::npos == units.find(u'/'));
            const std::size_t dot = units.rfind(u'.');
            // "a.log" has its dot at index 1 and stays whole, while "ab.log" gives "ab" and
            // ".log". Only the last dot counts: "a.b.log" gives "a.b" and ".log". A trailing dot,
            // as in "name.", gives the extension ".", which is not null.
            if ((std::u16string::npos == dot) || (dot < 2))
            {
                out_name = in_baseName;
                out_extension.SetNull();
                return;
            }
            out_name = drovo_wstring(units.substr(0, dot));
            out_extension = drovo_wstring(units.substr(dot));
        }

        void FileSystemUtils::SplitPath(const drovo_wstring& in_path, drovo_wstring& out_directory,
                                        drovo_wstring& out_fileName)
        {
            const std::u16string units = in_path.GetAsPlatformWString();
            std::size_t index = units.size();
            // Walks back until the unit before index is a separator, so index is where the file
            // name starts. "/a/b.log" stops at 3 and gives "/a/" and "b.log"; "logs/" stops at
            // once at 5 and gives an empty file name.
            while ((index > 0) && !IsPathSeparator(units[index - 1]))
            {
                --index;
            }
            if (0 == index)
            {
                // The directory is nulled before in_path is read, so out_directory must not be the
                // same object as in_path.
                out_directory.SetNull();
                out_fileName = in_path;
                return;
            }
            out_directory = drovo_wstring(units.substr(0, index));
            out_fileName = drovo_wstring(units.substr(index));
        }

        const drovo_wstring& FileSystemUtils::GetPathSeparator()
        {
            // Built on first use and never destroyed, so the returned reference stays valid even
            // while other static objects are being destroyed at exit.
            static const drovo_wstring& s_separator = *new const drovo_wstring(u"/");
            return s_separator;
        }

        bool FileSystemUtils::IsPathSeparator(char16_t in_char)
        {
            return u'/' == in_char;
        }

        bool FileSystemUtils::IsDotOrDotDot(const char16_t* in_name)
        {
            if ((nullptr == in_name) || (u'.' != in_name[0]))
            {
                return false;
            }
            // Each unit is read only after the one before it proved not to be the terminator, so
            // short names are not overrun. "..." fails at index 2 and counts as an ordinary name.
            return (u'\0' == in_name[1]) || ((u'.' == in_name[1]) && (u'\0' == in_name[2]));
        }
    }
}
