// Changing a whole file in one step that readers and crashes see whole: a reader opening it, or a
// process killed in the middle, finds the old content or the new one, never a mix, never a cut.
//
// The path may be a chain of symbolic links (a dotfile linked into a repository, a container's
// mounted configuration); the file changed is the one the chain reaches, and the links stay. The
// new content is written once to a file beside that file, named "<name>.drovo-XXXXXX" (the file's
// own name, ".drovo-" and six letters or digits, as mkstemp makes them: a name of its own, so that
// nothing the user keeps beside the file, "odbc.ini.backup", is taken for one), made O_EXCL and
// readable by this account alone while it is written; it is flushed, given the file's owner, group,
// mode and extended attributes (an ACL that lets another account in, a security label), renamed
// over the file, and the folder is flushed. A staged file left by a process that died before its
// rename keeps that name and holds the new content of a change that never landed: FindStagedFiles
// lists them for a later change, which decides what to do with them (nothing here removes or reads
// another change's staged file).
//
// A rename makes a new file. Where that would change what the file is, the content is written
// instead into the file itself, whole, in one write from its start, then cut to its length and
// flushed:
// - the file has more than one hard link (the other names would keep the old content);
// - the folder cannot be written by this account (a group-writable /etc/odbc.ini of an
//   administrators' group, in a folder only root writes);
// - the file's owner or group cannot be given to a new file by this account (a file the account
//   may write but does not own);
// - an extended attribute of the file cannot be given to the new one.
// Before such a write the room for the new length is reserved where the file system can, so that a
// full disk, a quota or a file size limit fails it with the file unchanged. Content shorter than
// the file is written padded with line ends to the file's length, then cut: a process killed before
// the cut leaves the new content followed by blank lines, never by the old content's tail.
//
// A full disk, a quota or a file size limit (EFBIG, SIGXFSZ) answers a failure with the file as it
// was and the reason. The writing thread blocks SIGXFSZ while it writes, so that an application
// with the default disposition of SIGXFSZ is not killed by a limit (ulimit -f) below the new size;
// a SIGXFSZ the write raised is consumed, one that was pending before is left for the application.
//
// Not a turn: two processes replacing one file at once each succeed, the later rename winning.
// The caller takes the file's turn first (Tools/fileturn.h) where that matters.
#ifndef DROVO_TOOLS_FILEREPLACE_H
#define DROVO_TOOLS_FILEREPLACE_H

#include "Support/drovotools.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace Drovo::Support
{
    // How the file got its content.
    enum class FileReplaceWay
    {
        None,      // it did not: the failure's reason says why
        Renamed,   // a new file with the file's owner, group and mode was renamed over it
        Created,   // there was no file: the new one was linked into place whole
        InPlace,   // written whole into the file itself (see above for when)
    };

    struct FileReplaceResult
    {
        FileReplaceWay m_way = FileReplaceWay::None;
        int m_error = 0;       // the errno of the failure, 0 on success
        std::string m_reason;  // for the person, on failure: what stood in the way, naming the file or folder
        std::string m_file;    // the file changed: the end of the path's chain of links

        bool Succeeded() const { return FileReplaceWay::None != m_way; }
    };

    // Symbolic links a path may pass through before the file is taken as unreachable (ELOOP), as
    // the kernel's own bound.
    inline constexpr int FILE_REPLACE_MOST_LINKS = 40;

    // The file in_path names once its symbolic links are followed (the last component only, as
    // many times as there are links up to the bound): the path of the file, which need not exist.
    // 0, or ELOOP past the bound, or the errno of a link that cannot be read.
    int FollowFileLinks(const std::string& in_path, std::string& out_file);

    // What a staged file's name adds to the file's name, before mkstemp's six letters or digits.
    inline constexpr const char* FILE_REPLACE_STAGED_INFIX = ".drovo-";

    // The folder of a path ("." for a bare name, "/" for a name in the root).
    std::string FolderOfFile(const std::string& in_path);

    // Replaces the content of the file in_path reaches with in_content, as above. A file that does
    // not exist is made with in_newMode (less nothing: the mode is set, not masked) and this
    // account's owner, linked into place so that a file made meanwhile is never replaced unseen
    // (it is then replaced as an existing one). Refuses, with the file unchanged: a path whose end
    // is not a regular file, a chain past the bound, a file this account cannot write. Any thread.
    FileReplaceResult ReplaceFileWhole(const std::string& in_path, const std::string& in_content,
                                       mode_t in_newMode = 0600);

    // The staged files a change of in_file (the end of a chain of links, as m_file says) may have
    // left beside it, "<folder>/<name>.drovo-XXXXXX", regular files, oldest first. Empty when there
    // are none or the folder cannot be read.
    std::vector<std::string> FindStagedFiles(const std::string& in_file);

    // The regular files beside in_file named "<name>" + in_infix + six letters or digits, as mkstemp
    // completes a name, oldest first: with ".", what an earlier version of the driver left beside a
    // file, which may as well be a file of the user's ("odbc.ini.backup"). Empty when there are none
    // or the folder cannot be read.
    std::vector<std::string> FindNamedBeside(const std::string& in_file, const std::string& in_infix);
}

#endif
