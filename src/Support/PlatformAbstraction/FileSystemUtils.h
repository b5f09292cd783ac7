#ifndef DROVO_SUPPORT_FILESYSTEMUTILS_H
#define DROVO_SUPPORT_FILESYSTEMUTILS_H

#include <vector>

namespace Drovo
{
    namespace Support
    {
        class drovo_wstring;

        /// Stateless file-system helpers. Failures raise ProductException (SUPPORT_ERROR) whose
        /// parameters are the paths involved and the system's error text. The path separator is "/".
        /// Folders are created with mode 0700.
        class FileSystemUtils
        {
        public:
            /// Creates one directory: true when created, false when it already existed;
            /// any other failure raises "CannotOpenFile" (path, error text).
            static bool CreateDirectoryW(const drovo_wstring& in_path);

            /// Creates the directory part of the path (up to and including its last separator), one
            /// level only; nothing when the path has no directory part.
            static void CreateParentDirectory(const drovo_wstring& in_filePath);

            /// The process's current directory; raises std::runtime_error on failure.
            static drovo_wstring GetCurrentWorkingDirectory();

            /// Appends the names of the subdirectories of in_root (not "." or ".."); false when
            /// in_root is not a directory. A listing failure raises "GetSubdirectoriesErr".
            static bool GetSubdirectories(const drovo_wstring& in_root, std::vector<drovo_wstring>& io_subdirs);

            /// Deletes the file: true when deleted, false when it did not exist; other failures raise
            /// "RemoveFileError" (name, error text).
            static bool RemoveFile(const drovo_wstring& in_fileName);

            /// Moves the file, replacing the destination, also across file systems, and makes it
            /// durable before returning; failure raises "RenameFileError" (source, destination, text).
            static void RenameFile(const drovo_wstring& in_source, const drovo_wstring& in_destination);

            /// Splits a base name (no separator; one is a broken invariant) at its last ".": driver.log
            /// gives driver and .log. No dot, or the last dot at index 0 or 1, gives the whole name and
            /// a null extension.
            static void SplitFilenameExt(const drovo_wstring& in_baseName, drovo_wstring& out_name,
                                         drovo_wstring& out_extension);

            /// Splits after the last separator: the directory keeps the separator; no separator gives a
            /// null directory and the whole path as the file name.
            static void SplitPath(const drovo_wstring& in_path, drovo_wstring& out_directory,
                                  drovo_wstring& out_fileName);

            /// The string "/".
            static const drovo_wstring& GetPathSeparator();

            static bool IsPathSeparator(char16_t in_char);

            /// True for the directory entries "." and "..".
            static bool IsDotOrDotDot(const char16_t* in_name);
        };
    }
}

#endif
