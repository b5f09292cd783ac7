// Changing a whole file in one step that readers and crashes see whole: a reader opening it, or a
// process killed in the middle, finds the old content or the new one, never a mix, never a cut;
// save where it must be written in place (below), which a reader may see mixed while it is written
// and which the next change finishes where a kill cut it short.
//
// The path may be a chain of symbolic links (a dotfile linked into a repository, a container's
// mounted configuration); the file changed is the one the chain reaches, and the links stay. The
// path is walked once from descriptors (Tools/filewalk.h), and every step after works relative to
// the folder reached and on the file reached: a link swapped in at the name or at a folder on the way
// after the walk is never followed. The
// new content is written once to a file made unnamed in that file's folder (O_TMPFILE), readable by
// this account alone while it is written; it is flushed, given the file's owner, group, mode and
// extended attributes (an ACL that lets another account in, a security label), and only then given
// a name beside the file, renamed over the file at once, and the folder is flushed. A process killed
// before the name leaves nothing. The name, "<name>.drovo-<inode>-<birth time>" (hexadecimal),
// records the identity the kernel gave the file: one killed between the name and the rename leaves a
// file that RemoveStrandedStages, in a later change, proves the very one a change made (its inode
// and its birth time are those its name records: a copy, a file restored from a backup, or a file
// a user puts at that name has another identity) and removes; nothing ever removes a file by its
// name alone. A file system that makes no unnamed files (NFS) has the content written to
// "<name>.drovo-XXXXXX" from the start, as mkstemp makes it: a change killed there leaves that file,
// which nothing removes.
//
// A rename makes a new file. Where that would change what the file is, the content is written
// instead into the file itself from its start, then cut to its length and flushed:
// - the file has more than one hard link (the other names would keep the old content);
// - the folder cannot be written by this account (a group-writable /etc/odbc.ini of an
//   administrators' group, in a folder only root writes);
// - the file's owner or group cannot be given to a new file by this account (a file the account
//   may write but does not own);
// - an extended attribute of the file cannot be given to the new one;
// - no rename can land on the file (EBUSY, EXDEV): a file mounted on its own (a container's single
//   mounted file, a Kubernetes subPath) or on another mount than its folder.
// Before such a write the room for the new length is reserved where the file system can, so that a
// full disk, a quota or a file size limit fails it with the file unchanged. Content shorter than
// the file is written padded with line ends to the file's length, then cut: a process killed before
// the cut leaves the new content followed by blank lines, never by the old content's tail.
//
// Such a write is not one step: the kernel may stop a killed write between any two of its pages,
// and a reader meanwhile may see the new content's first part with the old content's rest. So that
// a kill cannot leave the file so, a copy goes first: "<name>.drovo-inplace-<inode>-<birth time>",
// made unnamed in the file's folder like a staged file, holding a header (the file's device and
// inode, the two lengths), the old content and the new one, given the file's group and read bits
// (root gives it the file's owner too), so that every account that may write the file through its
// mode can read it, flushed, and only then named (its identity, as a staged file's) and the folder
// flushed. Then a longer content first grows the file with line ends to its length, the content
// goes into the file in chunks of FILE_REPLACE_IN_PLACE_CHUNK, is cut and flushed, and the copy is
// removed. A later change, under the file's turn (RemoveStrandedStages), that finds such a copy of
// an account that may write the file beside a file holding a mix of that very write finishes the
// write from it, then removes it. No copy can be placed in a folder this account cannot
// write, on a file system that makes no unnamed files or tells no birth times (a copy there could
// never be proved), nor where the file size limit is below the two contents together: there the
// content is written in place without one, and a kill during the write leaves the new content's
// first part followed by the old content's rest.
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

#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

namespace Drovo::Support
{
    class WalkedFile;

    // How the file got its content.
    enum class FileReplaceWay
    {
        None,      // it did not: the failure's reason says why
        Renamed,   // a new file with the file's owner, group and mode was renamed over it
        Created,   // there was no file: the new one was linked into place whole
        InPlace,   // written into the file itself (see above for when and how)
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

    // What a staged file's name adds to the file's name, before its identity (or mkstemp's six letters).
    inline constexpr const char* FILE_REPLACE_STAGED_INFIX = ".drovo-";
    // What the name of the copy kept during a write in place adds to the file's name, before its identity.
    inline constexpr const char* FILE_REPLACE_IN_PLACE_INFIX = ".drovo-inplace-";
    // The bytes a write in place writes between two of its steps.
    inline constexpr std::size_t FILE_REPLACE_IN_PLACE_CHUNK = 64 * 1024;
    // The longest new content whose write in place, killed while it grew the file to that length,
    // a later change finishes from its copy (the copy is then read whole: both texts). A kill there
    // in a longer write leaves the old content followed by blank lines, which read as nothing.
    inline constexpr std::size_t FILE_REPLACE_IN_PLACE_GROWN_MOST = std::size_t{64} << 20;

    // The steps a write in place records (Support/Step/StepUtilities.h), where a test may stop or
    // end the writing process: the copy is named and flushed, the file as it was; one more chunk is
    // in the file; the whole content is in the file, not yet cut to its length; the file is cut and
    // flushed, the copy still there.
    inline constexpr const char* FILE_REPLACE_STEP_COPY_PLACED = "FileReplace_InPlaceCopyPlaced";
    inline constexpr const char* FILE_REPLACE_STEP_CHUNK = "FileReplace_InPlaceChunk";
    inline constexpr const char* FILE_REPLACE_STEP_WRITTEN = "FileReplace_InPlaceWritten";
    inline constexpr const char* FILE_REPLACE_STEP_FLUSHED = "FileReplace_InPlaceFlushed";

    // The folder of a path ("." for a bare name, "/" for a name in the root).
    std::string FolderOfFile(const std::string& in_path);

    // Replaces the content of the file in_path reaches with in_content, as above. A file that does
    // not exist is made with in_newMode (less nothing: the mode is set, not masked) and this
    // account's owner, linked into place so that a file made meanwhile is never replaced unseen
    // (it is then replaced as an existing one). Refuses, with the file unchanged: a path whose end
    // is not a regular file, a chain past the bound, a file this account cannot write. Any thread.
    FileReplaceResult ReplaceFileWhole(const std::string& in_path, const std::string& in_content,
                                       mode_t in_newMode = 0600);

    // The same for a file the caller walked and judged (its links, its owner): the file changed is
    // the walked one, in the walked folder; a name that holds another file by now (a link or a file
    // swapped in) is refused (ESTALE), or, for the rename, replaced as a name and never followed.
    // A file made at the name since the walk is taken as an existing one (io_file then holds it).
    FileReplaceResult ReplaceWalkedFile(WalkedFile& io_file, const std::string& in_content, mode_t in_newMode = 0600);

    // The files beside in_file (the end of a chain of links, as m_file says) whose names begin with
    // "<name>.drovo-", in either shape above, regular files, oldest first: what a change may have
    // left, and what a user may have named so. Empty when there are none or the folder cannot be
    // read. Lists only: nothing is proved.
    std::vector<std::string> FindStagedFiles(const std::string& in_file);

    // Removes, beside in_file, the staged files a change killed between their name and their rename
    // left, each only once proved the very file a change made (see above); any other file, whatever
    // its name, stays. A copy a write in place left is settled, judged from its descriptor before a
    // byte of it is read: proved a copy, of this account or of one that may write the file as it
    // stands (root, the file's owner, a member of its group where the group may write it, one its
    // ACL lets write it: following it writes nothing that account could not write itself), and no
    // larger than two texts as long as the file and a header, or, for a write killed while it grew
    // the file to the new content's length (its header names the file, whose length lies between
    // the two contents'), than the two texts that write was making (FILE_REPLACE_IN_PLACE_GROWN_MOST
    // at most for the new one). Such a copy is read; where the file
    // holds a mix of that very write (the new content's first part followed by the old content's
    // rest, or the old content grown by blank lines) the write is finished from it; either way it is
    // removed, the file otherwise as it is (another program wrote it since). A larger copy holds
    // nothing to finish: removed unread when it is this account's, else left. A copy of any other
    // account is neither read nor removed. One that this account cannot read though its account may
    // write the file (a file whose mode lets its writers read it gives it to them) fills
    // out_refusal, naming the copy, its account and who may remove it: the caller then leaves the
    // file as it is, and no copy is acted on; unless it has a right no copy is given (a write, run
    // or set-id bit): no write in place placed it, and it is left as any other file. Called under the file's turn, so that no change is between its name and
    // its rename, nor writing in place, meanwhile. The number removed.
    int RemoveStrandedStages(const WalkedFile& in_file, std::string& out_refusal);
    // The same for a path, walked here; a refusal goes to out_refusal when given.
    int RemoveStrandedStages(const std::string& in_file, std::string* out_refusal = nullptr);
}

#endif
